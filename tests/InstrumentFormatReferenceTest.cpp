#include <gtest/gtest.h>

#include "definition/Configurator.h"
#include "definition/InstrumentSchema.h"
#include "definition/KeyName.h"
#include "definition/PatchBank.h"
#include "editor/EditorElements.h"
#include "editor/EditorSchema.h"
#include "editor/UIConfigurationReader.h"

#include <cmath>
#include <map>
#include <regex>
#include <set>

// The reference for instrument makers (docs/instrument-format.md) against the
// names the readers read through: every element and attribute they accept is
// documented, and everything documented is accepted. Elements of one name in
// several places (a pool "Sound" and a placed one) are compared by name, their
// attributes together.
namespace
{
using Names = std::map<std::string, std::set<std::string>>;   // element -> its attributes

void collect (const SetupXml::Element& table, Names& names)
{
    auto& attributes = names[table.name];

    for (const auto& a : table.attributes)
        attributes.insert (a.name);

    for (const auto* child : table.children)
        collect (*child, names);
}

Names acceptedNames()
{
    Names names;
    collect (InstrumentSchema::root, names);
    collect (EditorSchema::root, names);
    return names;
}

juce::StringArray referenceLines()
{
    const juce::File reference (VH_FORMAT_REFERENCE);
    EXPECT_TRUE (reference.existsAsFile()) << VH_FORMAT_REFERENCE;
    return juce::StringArray::fromLines (reference.loadFileAsString());
}

// The lines of one section, from its heading to the next one of its level.
juce::StringArray section (const juce::StringArray& lines, const juce::String& heading)
{
    juce::StringArray result;
    bool inside = false;

    for (const auto& line : lines)
    {
        if (line.startsWith ("## "))
            inside = line.startsWith (heading);
        else if (inside)
            result.add (line);
    }

    return result;
}

std::set<std::string> backticked (const juce::String& text, const char* pattern)
{
    std::set<std::string> names;
    const std::regex name (std::string ("`(") + pattern + ")`");
    const auto s = text.toStdString();

    for (auto it = std::sregex_iterator (s.begin(), s.end(), name); it != std::sregex_iterator(); ++it)
        names.insert ((*it)[1]);

    return names;
}

// The attribute tables: a header "| `Element` attribute | ...", then a row per
// attribute of its name, type, default, range and meaning; the default and
// range cells of every documented attribute, element by element.
struct Row
{
    std::string fallback, range;
};
using Rows = std::map<std::string, std::map<std::string, Row>>;

Rows documentedRows (const juce::StringArray& lines)
{
    Rows rows;
    std::map<std::string, Row>* current = nullptr;
    const std::regex header (R"(^\| `(\w+)` attribute \|.*)");
    const std::regex row (R"(^\| `(\w+)` \|[^|]*\|([^|]*)\|([^|]*)\|.*)");

    for (const auto& line : lines)
    {
        const auto s = line.toStdString();
        std::smatch match;

        if (std::regex_match (s, match, header))
            current = &rows[match[1]];
        else if (current != nullptr && std::regex_match (s, match, row))
            (*current)[match[1]] = { juce::String (match[2].str()).trim().toStdString(), juce::String (match[3].str()).trim().toStdString() };
        else if (! line.startsWith ("|"))
            current = nullptr;
    }

    return rows;
}

// The names of the documented attributes, element by element.
Names documentedAttributes (const juce::StringArray& lines)
{
    Names names;

    for (const auto& [element, rows] : documentedRows (lines))
        for (const auto& [attribute, row] : rows)
            names[element].insert (attribute);

    return names;
}

// A default as the reference writes it, reduced to compare with a record's:
// no emphasis, quotes, remarks in parentheses, case or blanks; "empty" and
// "none" are an empty text.
juce::String comparable (const juce::String& cell, SetupXml::Type type)
{
    auto s = cell.replace ("**", "").replace ("\"", "").upToFirstOccurrenceOf (" (", false, false)
                 .toLowerCase().removeCharacters (" ");

    if (type == SetupXml::Type::text && (s == "empty" || s == "none"))
        return {};

    return s;
}

void collectRecords (const SetupXml::Element& table, std::map<std::string, std::map<std::string, const SetupXml::Attribute*>>& records)
{
    for (const auto& a : table.attributes)
        records[table.name][a.name] = &a;

    for (const auto* child : table.children)
        collectRecords (*child, records);
}

std::set<std::string> keysOf (const Names& names)
{
    std::set<std::string> keys;
    for (const auto& [name, attributes] : names)
        keys.insert (name);
    return keys;
}
} // namespace

TEST (InstrumentFormatReference, ListsEveryElementTheReadersAccept)
{
    const auto quickReference = section (referenceLines(), "## 23.").joinIntoString ("\n");
    EXPECT_EQ (backticked (quickReference, "[A-Z][A-Za-z]+"), keysOf (acceptedNames()));
}

TEST (InstrumentFormatReference, DocumentsExactlyTheAttributesTheReadersAccept)
{
    const auto accepted = acceptedNames();
    const auto documented = documentedAttributes (referenceLines());

    for (const auto& [element, attributes] : accepted)
    {
        const auto found = documented.find (element);
        const auto& listed = found != documented.end() ? found->second : std::set<std::string> {};
        EXPECT_EQ (listed, attributes) << element;
    }

    for (const auto& [element, attributes] : documented)
        EXPECT_EQ (accepted.count (element), 1u) << element << " is documented but not read";
}

TEST (InstrumentFormatReference, NamesEveryEditorElement)
{
    std::set<std::string> known;
    for (const auto& e : editorElements())
        known.insert (e.name);

    const auto names = section (referenceLines(), "## 22.").joinIntoString ("\n");
    EXPECT_EQ (backticked (names, "(Lb|Sl|Bu|Cb|Co)[A-Za-z0-9]+|patchList|[a-z]+(Knob|Label)"), known);
}

// A document with every element and attribute of the tables, each with a
// value of its type, reads without a finding: the readers ask for no name
// their tables lack, and accept every name the tables hold.
TEST (InstrumentFormatReference, EveryTabledNameReadsWithoutAFinding)
{
    std::function<void (const SetupXml::Element&, juce::String&)> write = [&write] (const SetupXml::Element& table, juce::String& out)
    {
        out << "<" << table.name;

        for (const auto& a : table.attributes)
        {
            using T = SetupXml::Type;
            juce::String value;
            switch (a.type)
            {
                // A curve is text of its own grammar.
                case T::text:     value = juce::String (a.name) == "velocityCurve" ? "square" : "s"; break;
                // A filter has 2 poles or 4.
                case T::integer:  value = juce::String (a.name) == "poles" ? "4" : "1"; break;
                // Keyswitches below the play range, so that the two do not overlap.
                case T::key:      value = juce::String (table.name) == "Keyswitches" ? "10" : "60"; break;
                case T::real:
                case T::velocity: value = "0.5"; break;
                case T::boolean:  value = "true"; break;
                case T::keyword:  value = a.keywords.front(); break;
                case T::colour:   value = "0xff102030"; break;
            }
            out << " " << a.name << "=\"" << value << "\"";
        }

        out << ">";
        for (const auto* child : table.children)
            write (*child, out);
        out << "</" << table.name << ">\n";
    };

    juce::String instrument, editor;
    write (InstrumentSchema::root, instrument);
    write (EditorSchema::root, editor);

    // Both halves under one root.
    const auto text = instrument.upToLastOccurrenceOf ("</Instrument>", false, false)
                      + editor.fromFirstOccurrenceOf ("<Instrument>", false, false);
    const SetupXml::Document document (text.toStdString());
    ASSERT_FALSE (document.refusal().has_value()) << document.refusal()->describe();

    SetupXml::Findings findings;
    PatchBank bank;
    UIConfig ui;
    Configurator().configurePatchBank (document, bank, &findings);
    UIConfigurationReader().configureUI (document, nullptr, ui, &findings);

    juce::StringArray errors;
    for (const auto& f : findings.sorted())
        if (f.severity == SetupXml::Finding::Severity::error)
            errors.add (f.describe());

    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n") << "\n" << text;
    EXPECT_EQ (bank.getNrOfPatchDefinitions(), 1);
}

// The tables say what the records say: each attribute's default, the bounds
// of the range the plug-in holds it to, and its unit.
TEST (InstrumentFormatReference, DocumentsEachAttributesDefaultRangeAndUnitAsItsRecordHasThem)
{
    std::map<std::string, std::map<std::string, const SetupXml::Attribute*>> records;
    collectRecords (InstrumentSchema::root, records);
    collectRecords (EditorSchema::root, records);
    const auto rows = documentedRows (referenceLines());

    for (const auto& [element, attributes] : records)
    {
        for (const auto& [name, record] : attributes)
        {
            SCOPED_TRACE (element + " " + name);
            const auto table = rows.find (element);
            const auto found = table != rows.end() ? table->second.find (name) : std::map<std::string, Row>::const_iterator {};

            if (table == rows.end() || found == table->second.end())
            {
                ADD_FAILURE() << "not documented";
                continue;
            }

            const auto& row = found->second;
            EXPECT_EQ (comparable (row.fallback, record->type), record->fallbackText().toLowerCase().removeCharacters (" "))
                << "the reference's default: " << row.fallback;

            const auto range = juce::String (row.range).replace (juce::String::fromUTF8 ("\xe2\x80\x93"), "-");
            const auto written = [] (double bound) { return bound == std::floor (bound) ? juce::String ((int) bound) : juce::String (bound); };

            for (const auto& bound : { record->low, record->high })
            {
                if (bound.has_value())
                {
                    EXPECT_TRUE (range.contains (written (*bound))) << "the reference's range: " << row.range << " lacks " << *bound;
                }
            }

            if (*record->unit != 0)
            {
                EXPECT_TRUE (std::regex_search (row.range, std::regex (std::string ("\\b") + record->unit + "\\b")))
                    << "the reference's unit: " << row.range << " lacks " << record->unit;
            }
        }
    }
}

// Wherever the reference pairs a key with its name ("60 (C4)", "\"C-1\" is 0"),
// the name is the one the readers read as that key.
TEST (InstrumentFormatReference, NamesKeysAsTheReadersReadThem)
{
    const auto text = referenceLines().joinIntoString ("\n").toStdString();
    const std::regex numberThenName (R"(\b([0-9]+) \(([A-G][#b]?-?[0-9])\))");
    const std::regex nameThenNumber (R"x("([A-G][#b]?-?[0-9])" is ([0-9]+)\b)x");
    int pairs = 0;

    for (auto it = std::sregex_iterator (text.begin(), text.end(), numberThenName); it != std::sregex_iterator(); ++it, ++pairs)
        EXPECT_EQ (KeyName::parse ((*it)[2].str()), std::stoi ((*it)[1].str())) << (*it)[0].str();

    for (auto it = std::sregex_iterator (text.begin(), text.end(), nameThenNumber); it != std::sregex_iterator(); ++it, ++pairs)
        EXPECT_EQ (KeyName::parse ((*it)[1].str()), std::stoi ((*it)[2].str())) << (*it)[0].str();

    EXPECT_GE (pairs, 5);
}
