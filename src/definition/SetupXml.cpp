#include "definition/SetupXml.h"

#include "definition/KeyName.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <tuple>

namespace SetupXml
{
namespace
{
// Far deeper than any setup document goes (about six levels), yet shallow
// enough that the framework frees the element tree without running out of stack.
constexpr int maxSetupNesting = 64;

// The pattern must cover the whole text, not just a part, so "12x" is not a whole number although
// it begins with one.
bool matchesPattern (const juce::String& text, const char* pattern)
{
    return std::regex_match (text.toStdString(), std::regex (pattern));
}

// The strict forms of each type; anything else still reads, by the
// framework's lenient rules, but is reported.
bool isWholeNumber (const juce::String& s) { return matchesPattern (s.trim(), "[+-]?[0-9]+"); }
// Accepts "5.", ".5" and "1e-3", but not a lone "." or a comma as in "1,5".
bool isDecimal (const juce::String& s)     { return matchesPattern (s.trim(), "[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?"); }
// At most eight digits, since the value is held in 32 bits.
bool isColour (const juce::String& s)      { return matchesPattern (s.trim(), "(#|0[xX])?[0-9a-fA-F]{1,8}"); }

// Case and surrounding white space do not matter, so " Yes " passes, while "on" is reported.
bool isTrueOrFalse (const juce::String& s)
{
    const auto t = s.trim().toLowerCase();
    return t == "true" || t == "false" || t == "yes" || t == "no" || t == "1" || t == "0";
}

// Padded to eight digits so that a zero first byte stays visible: 0x336699 is shown as 0x00336699.
juce::String hexColour (juce::uint32 value)
{
    return "0x" + juce::String::toHexString ((int) value).paddedLeft ('0', 8);
}

// The number of single-character insertions, deletions and replacements that turn a into b,
// ignoring case. One row of the usual table is enough: after round i, row[j] is the distance from
// the first i characters of a to the first j of b. For "ab" and "b" the row goes from 0 1 to 1 1
// to 2 1, so the distance is 1.
int editDistance (const juce::String& a, const juce::String& b)
{
    std::vector<int> row ((size_t) b.length() + 1);

    for (size_t j = 0; j < row.size(); ++j)
        row[j] = (int) j;

    for (int i = 1; i <= a.length(); ++i)
    {
        // Keeps the previous round's value for j - 1, which the loop is about to overwrite in row.
        int diagonal = row[0];
        row[0] = i;

        for (int j = 1; j <= b.length(); ++j)
        {
            const int above = row[(size_t) j];
            const bool same = juce::CharacterFunctions::toLowerCase (a[i - 1]) == juce::CharacterFunctions::toLowerCase (b[j - 1]);
            row[(size_t) j] = std::min ({ above + 1, row[(size_t) j - 1] + 1, diagonal + (same ? 0 : 1) });
            diagonal = above;
        }
    }

    return row.back();
}

juce::String didYouMean (const juce::String& name, const juce::StringArray& known)
{
    const auto nearest = nearestName (name, known);
    return nearest.isEmpty() ? juce::String (": it is ignored") : ": did you mean " + nearest + "?";
}

juce::String tag (const juce::String& name)
{
    return "<" + name + ">";
}

// A number as a document writes it: whole numbers without a decimal point.
juce::String plainNumber (double value)
{
    if (value == std::floor (value) && std::abs (value) < 1.0e15)
        return juce::String ((juce::int64) value);

    return juce::String (value);
}
} // namespace

Attribute Attribute::within (double lowest, double highest) const
{
    auto a = *this;
    a.low = lowest;
    a.high = highest;
    return a;
}

Attribute Attribute::atLeast (double lowest) const
{
    auto a = *this;
    a.low = lowest;
    return a;
}

Attribute Attribute::atMost (double highest) const
{
    auto a = *this;
    a.high = highest;
    return a;
}

juce::String Attribute::fallbackText() const
{
    switch (type)
    {
        case Type::integer:
        case Type::key:
        case Type::real:
        case Type::velocity: return plainNumber (number);
        case Type::boolean:  return number != 0.0 ? "true" : "false";
        case Type::text:
        case Type::keyword:
        case Type::colour:   break;
    }

    return text;
}

Attribute text (const char* name, const char* fallback, const char* unit)
{
    return { name, Type::text, 0.0, fallback, unit };
}

Attribute integer (const char* name, int fallback, const char* unit)
{
    return { name, Type::integer, (double) fallback, {}, unit };
}

Attribute key (const char* name, int fallback)
{
    return { name, Type::key, (double) fallback, {}, "key" };
}

Attribute real (const char* name, double fallback, const char* unit)
{
    return { name, Type::real, fallback, {}, unit };
}

Attribute velocity (const char* name, double fallback)
{
    return { name, Type::velocity, fallback, {}, "velocity" };
}

Attribute boolean (const char* name, bool fallback)
{
    return { name, Type::boolean, fallback ? 1.0 : 0.0 };
}

Attribute keyword (const char* name, std::vector<const char*> keywords)
{
    jassert (! keywords.empty());
    Attribute a { name, Type::keyword, 0.0, keywords.front() };
    a.keywords = std::move (keywords);
    return a;
}

Attribute colour (const char* name, const char* fallback, const char* unit)
{
    return { name, Type::colour, 0.0, fallback, unit };
}

// Compares names exactly, including case. The pointer leads into this table's own list, so it
// holds as long as the table does.
const Attribute* Element::findAttribute (const juce::String& attributeName) const
{
    for (const auto& a : attributes)
        if (attributeName == a.name)
            return &a;

    return nullptr;
}

const Attribute& Element::operator[] (const char* attributeName) const
{
    if (const auto* a = findAttribute (attributeName))
        return *a;

    static const Attribute unlisted { "", Type::text };
    jassertfalse;
    return unlisted;
}

juce::String Finding::describe() const
{
    return "line " + juce::String (where.line) + ", column " + juce::String (where.column) + ": " + message;
}

const char* severityName (Finding::Severity severity)
{
    switch (severity)
    {
        case Finding::Severity::note:    return "note";
        case Finding::Severity::warning: return "warning";
        case Finding::Severity::error:   return "error";
    }

    // Reached only by a value outside the enumeration, which is then treated as the gravest kind.
    return "error";
}

void Findings::add (Finding finding)
{
    // Both halves of the setup read the root, so both may find the same thing.
    const auto same = [&finding] (const Finding& f)
    {
        // The place is part of the comparison, so the same message at two places is kept twice.
        // This also absorbs the repeats that come from making more than one reader for the same
        // element.
        return f.severity == finding.severity && f.where.line == finding.where.line
               && f.where.column == finding.where.column && f.message == finding.message;
    };

    if (std::none_of (all.begin(), all.end(), same))
        all.push_back (std::move (finding));
}

std::vector<Finding> Findings::sorted() const
{
    auto result = all;
    std::stable_sort (result.begin(), result.end(), [] (const Finding& a, const Finding& b)
    {
        return std::tie (a.where.line, a.where.column) < std::tie (b.where.line, b.where.column);
    });
    return result;
}

bool Findings::hasErrors() const
{
    return std::any_of (all.begin(), all.end(), [] (const Finding& f) { return f.severity == Finding::Severity::error; });
}

Document::Document (const std::string& text)
    : xml (ScreenedXml::parse (text, maxSetupNesting))
{
    if (const auto* root = xml.getRoot())
    {
        // With a wrong root the parsed tree is still there, so a root that is not null does not
        // mean the document was accepted. Callers have to look at refusal() as well.
        if (! hasName (*root, "Instrument"))
            refused = Finding { Finding::Severity::error, xml.positionOf (*root),
                                "the root element is " + tag (root->getTagName()) + ", not <Instrument>" };
    }
    else
    {
        refused = Finding { Finding::Severity::error, xml.refusal().where, xml.refusal().message };
    }
}

std::vector<Finding> Document::notes() const
{
    std::vector<Finding> result;

    for (const auto& note : xml.getNotes())
        result.push_back ({ Finding::Severity::note, note.where, note.message });

    return result;
}

// Returns the closest known name, or an empty string when none is near enough. Among equally close
// names the first in the list wins.
juce::String nearestName (const juce::String& name, const juce::StringArray& known)
{
    juce::String best;
    // One more than the largest distance accepted, because the comparison below is strict. A name
    // of 5 characters may differ by 2, one of 12 by 4.
    int bestDistance = std::max (2, name.length() / 3) + 1;

    for (const auto& candidate : known)
    {
        const int distance = editDistance (name, candidate);

        if (distance < bestDistance)
        {
            best = candidate;
            bestDistance = distance;
        }
    }

    return best;
}

// Names are checked as soon as a reader is made, so an element for which no reader is ever made
// gets no check of its attributes and children. The reader keeps the pointers to the positions and
// findings, which must outlive it.
ElementReader::ElementReader (const juce::XmlElement& e, const Element& t, const ScreenedXml* xml, Findings* f)
    : element (e), table (t), positions (xml), findings (f)
{
    if (findings != nullptr)
        checkNames();
}

void ElementReader::checkNames() const
{
    juce::StringArray knownAttributes;
    for (const auto& a : table.attributes)
        knownAttributes.add (a.name);

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);

        // Attribute names must match in case too, but the suggestion ignores case: "Name" is
        // unknown where the table has "name", and the message then suggests "name".
        if (table.findAttribute (name) == nullptr)
            report (Finding::Severity::error, name.toRawUTF8(),
                    "unknown attribute \"" + name + "\" in " + tag (table.name) + didYouMean (name, knownAttributes));
    }

    // The attributes of such an element have been checked by now; just its children are left
    // alone.
    if (table.textOnly)
        return;

    juce::StringArray knownChildren;
    for (const auto* c : table.children)
        knownChildren.add (c->name);
    // Names another reader handles count as known here, so they are not reported as mistakes.
    for (const auto* other : table.readElsewhere)
        knownChildren.add (other);

    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            continue;

        const auto name = child->getTagName();

        // Element names are compared without regard to case, unlike attribute names above.
        if (! knownChildren.contains (name, true))
            findings->add ({ Finding::Severity::error, positions != nullptr ? positions->positionOf (*child) : TextPosition {},
                             "unknown element " + tag (name) + " in " + tag (table.name) + didYouMean (name, knownChildren) });
    }
}

void ElementReader::report (Finding::Severity severity, const char* attributeName, const juce::String& message) const
{
    if (findings == nullptr)
        return;

    TextPosition where;

    if (positions != nullptr)
        where = attributeName != nullptr ? positions->positionOf (element, attributeName) : positions->positionOf (element);

    findings->add ({ severity, where, message });
}

const Attribute& ElementReader::attribute (const char* name) const
{
    if (const auto* a = table.findAttribute (name))
        return *a;

    // A reader asking for a name its table lacks would make the checker call
    // the attribute unknown while the plug-in reads it; the tests' documents
    // meet this finding.
    static const Attribute unlisted { "", Type::text };
    jassertfalse;
    report (Finding::Severity::error, nullptr,
            juce::String ("the reader of ") + tag (table.name) + " asks for \"" + name + "\", which its table lacks");
    // The entry is static so that the returned reference stays valid. Its text type means the
    // readers apply no key or velocity range to the value.
    return unlisted;
}

void ElementReader::checkValue (const Attribute& a, const juce::String& read, bool wellFormed, const juce::String& typeWords) const
{
    if (findings == nullptr || wellFormed || ! element.hasAttribute (a.name))
        return;

    report (Finding::Severity::error, a.name,
            juce::String (a.name) + "=" + element.getStringAttribute (a.name).quoted() + " is not " + typeWords
                + ": the plug-in reads it as " + read + " (the default is " + a.fallbackText() + ")");
}

// Called for a well-formed value the document gives.
void ElementReader::checkRange (const Attribute& a, double value) const
{
    const bool below = a.low.has_value() && value < *a.low;
    const bool above = a.high.has_value() && value > *a.high;

    if (! (below || above))
        return;

    const auto bound = below ? *a.low : *a.high;
    const juce::String units = *a.unit != 0 ? juce::String (" ") + a.unit : juce::String();
    const auto where = a.low.has_value() && a.high.has_value()
                           ? "outside " + plainNumber (*a.low) + " to " + plainNumber (*a.high) + units
                           : (below ? "below " : "above ") + plainNumber (bound) + units;

    report (Finding::Severity::warning, a.name,
            juce::String (a.name) + "=\"" + plainNumber (value) + "\" lies " + where + ": the plug-in plays it as "
                + plainNumber (bound));
}

std::string ElementReader::text (const char* name) const
{
    const auto& a = attribute (name);
    return element.getStringAttribute (name, a.text).toStdString();
}

int ElementReader::integer (const char* name) const
{
    const auto& a = attribute (name);
    const auto written = element.getStringAttribute (name);
    // A key may be written as its note name; anything else reads by the
    // framework's rule for numbers.
    const auto named = a.type == Type::key ? KeyName::parse (written) : std::nullopt;
    const int value = named.has_value() ? *named : element.getIntAttribute (name, (int) a.number);

    if (findings != nullptr && element.hasAttribute (name))
    {
        const bool wellFormed = named.has_value() || isWholeNumber (written);
        checkValue (a, juce::String (value), wellFormed,
                    a.type == Type::key ? "a key number or a note name such as C4, F#3 or Eb2" : "a whole number");

        if (wellFormed && a.type == Type::key && (value < KeyName::lowestKey || value > KeyName::highestKey))
            report (Finding::Severity::error, name,
                    juce::String (name) + "=" + written.quoted() + (named.has_value() ? " (key " + juce::String (value) + ")" : juce::String())
                        + " is not a key: keys are " + KeyName::numbered (KeyName::lowestKey) + " to "
                        + KeyName::numbered (KeyName::highestKey));
        else if (wellFormed)
            checkRange (a, value);
    }

    return value;
}

float ElementReader::real (const char* name) const
{
    const auto& a = attribute (name);
    const auto value = element.getDoubleAttribute (name, a.number);

    if (findings != nullptr && element.hasAttribute (name))
    {
        const bool wellFormed = isDecimal (element.getStringAttribute (name));
        checkValue (a, juce::String (value), wellFormed, "a number");

        if (wellFormed && a.type == Type::velocity && (value < 0.0 || value > 1.0))
            report (Finding::Severity::error, name,
                    juce::String (name) + "=\"" + juce::String (value) + "\" is not a velocity: velocities are 0 to 1");
        else if (wellFormed)
            checkRange (a, value);
    }

    return (float) value;
}

bool ElementReader::boolean (const char* name) const
{
    const auto& a = attribute (name);
    const bool value = element.getBoolAttribute (name, a.number != 0.0);

    if (findings != nullptr)
        checkValue (a, value ? "true" : "false", isTrueOrFalse (element.getStringAttribute (name)), "true or false");

    return value;
}

juce::String ElementReader::keyword (const char* name) const
{
    const auto& a = attribute (name);
    const auto value = element.getStringAttribute (name, a.text);

    if (findings != nullptr && element.hasAttribute (name)
        && std::none_of (a.keywords.begin(), a.keywords.end(), [&value] (const char* k) { return value == k; }))
    {
        juce::StringArray keywords;
        for (const auto* k : a.keywords)
            keywords.add (k);

        report (Finding::Severity::error, name,
                juce::String (name) + "=" + value.quoted() + " is not one of " + keywords.joinIntoString (", ")
                    + " (written exactly so): the plug-in reads it as the default, " + a.fallbackText());
    }

    return value;
}

juce::uint32 ElementReader::colour (const char* name) const
{
    const auto& a = attribute (name);
    const auto value = (juce::uint32) element.getStringAttribute (name, a.text).getHexValue32();

    if (findings != nullptr)
        checkValue (a, hexColour (value), isColour (element.getStringAttribute (name)), "a hexadecimal colour such as 0xff336699");

    return value;
}

// Gives a reader for the first matching child, or nothing if there is none.
std::optional<ElementReader> ElementReader::first (const Element& childTable) const
{
    std::optional<ElementReader> found;

    for (auto* c : element.getChildIterator())
    {
        if (! hasName (*c, childTable.name))
            continue;

        // The loop goes on after the first match just to warn about further ones. No reader is
        // made for those, so their own contents are not checked.
        if (! found.has_value())
            found.emplace (child (*c, childTable));
        else if (findings != nullptr)
            findings->add ({ Finding::Severity::warning, positions != nullptr ? positions->positionOf (*c) : TextPosition {},
                             "only the first " + tag (childTable.name) + " in " + tag (table.name)
                                 + " is read; this one is ignored" });
    }

    return found;
}

// Keeps document order. Each reader checks its element's names when it is made, so calling this
// also checks the matching children.
std::vector<ElementReader> ElementReader::all (const Element& childTable) const
{
    std::vector<ElementReader> result;

    for (auto* c : element.getChildIterator())
        if (hasName (*c, childTable.name))
            result.push_back (child (*c, childTable));

    return result;
}

// Passes on the positions and findings, so a child reader checks exactly when its parent does.
ElementReader ElementReader::child (const juce::XmlElement& childElement, const Element& childTable) const
{
    return ElementReader (childElement, childTable, positions, findings);
}

void ElementReader::checkOrder (const char* startName, double start, const char* endName, double end, const char* what) const
{
    if (start <= end || (! has (startName) && ! has (endName)))
        return;

    const auto* startRecord = table.findAttribute (startName);
    const auto endNote = has (endName) ? juce::String() : juce::String (", its default");

    // Keys are quoted with their names, as a document may write them.
    if (startRecord != nullptr && startRecord->type == Type::key)
    {
        report (Finding::Severity::error, has (startName) ? startName : endName,
                juce::String (startName) + " " + KeyName::numbered ((int) start) + " is above " + endName + " "
                    + KeyName::numbered ((int) end) + endNote + ": the range holds no " + what);
        return;
    }

    report (Finding::Severity::error, has (startName) ? startName : endName,
            juce::String (startName) + " (" + juce::String (start) + ") is above " + endName + " ("
                + juce::String (end) + endNote + "): the range holds no " + what);
}

// A stereo file's channels are samples of their own, so its bare name is
// answered with both; any other name with the nearest one.
juce::String ElementReader::nearestSample (const std::string& sampleName) const
{
    const auto& known = *findings->samples;

    if (known.count (sampleName + ".L") != 0 && known.count (sampleName + ".R") != 0)
        return ": did you mean " + juce::String (sampleName + ".L").quoted() + " and " + juce::String (sampleName + ".R").quoted()
               + "? (each channel of a stereo file is a sample of its own)";

    juce::StringArray names;
    for (const auto& [name, length] : known)
        names.add (name);

    const auto nearest = nearestName (sampleName, names);
    return nearest.isEmpty() ? juce::String() : ": did you mean " + nearest.quoted() + "?";
}

int ElementReader::checkSample (const char* attributeName, const std::string& sampleName) const
{
    if (findings == nullptr || findings->samples == nullptr)
        return -1;

    findings->samplesUsed.insert (sampleName);
    const auto found = findings->samples->find (sampleName);

    if (found == findings->samples->end())
    {
        report (Finding::Severity::error, attributeName,
                "the sample " + juce::String (sampleName).quoted() + " is not among the samples" + nearestSample (sampleName));
        return -1;
    }

    return found->second;
}

ElementReader readRoot (const Document& document, const Element& rootTable, Findings* findings)
{
    // The caller must have ruled out a refusal first. The assertion speaks up only in debug
    // builds, and the next line dereferences the root. The reader refers to the document's tree
    // and positions, so the document must outlive it and the readers made from it.
    jassert (document.getRoot() != nullptr && ! document.refusal().has_value());
    return ElementReader (*document.getRoot(), rootTable, &document.getXml(), findings);
}
} // namespace SetupXml
