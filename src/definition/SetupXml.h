#pragma once

#include "definition/ScreenedXml.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What both readers of the setup document share: the screened parse of the
// whole document, the tables of the names each element may carry, and the
// attribute readers. Element names match without regard to case, attribute
// names and keywords exactly; a missing attribute gives the default.
//
// Reading never depends on findings: a value that is not of its attribute's
// type still reads the way the framework's conversions read it (leading
// digits, first letter of a true/false), so a document plays the same whether
// or not anybody looks at what is wrong with it. The findings only say so, at
// the line and column of the mistake; the plug-in reads without collecting
// them, vh-pack --check prints them.
//
// Stateless apart from the findings they are handed; callable from any thread.
namespace SetupXml
{
// The kinds of attribute value. Keys are MIDI note numbers (0 to 127),
// velocities fractions of full velocity (0 to 1).
enum class Type { text, integer, key, real, velocity, boolean, keyword, colour };

// One attribute of one element, declared once: the readers take its default
// from here, the checker its type and range, the host parameters that mirror
// it their range, the importers' writer what it may leave out, and the
// reference's test what its tables must say.
struct Attribute
{
    const char* name;
    Type type;
    // What a missing attribute reads as: the number of a numeric, key,
    // velocity or true/false attribute (true is 1), the text of the others
    // (a keyword attribute's first keyword).
    double number = 0.0;
    std::string text = {};
    // What its numbers count ("dB", "s", "frames"), empty when they are plain.
    const char* unit = "";
    // The range the plug-in holds a value to (a value beyond a bound plays
    // as the bound), where it holds one.
    std::optional<double> low = {}, high = {};
    // The values a keyword may take; any other text reads as the first.
    std::vector<const char*> keywords = {};

    Attribute within (double lowest, double highest) const;
    Attribute atLeast (double lowest) const;
    Attribute atMost (double highest) const;

    // The default as a document would write it: "8", "0.75", "false", "none".
    juce::String fallbackText() const;
};

// The records of each kind, with their defaults.
Attribute text (const char* name, const char* fallback = "", const char* unit = "");
Attribute integer (const char* name, int fallback, const char* unit = "");
Attribute key (const char* name, int fallback);
Attribute real (const char* name, double fallback, const char* unit = "");
Attribute velocity (const char* name, double fallback);
Attribute boolean (const char* name, bool fallback);
Attribute keyword (const char* name, std::vector<const char*> keywords);
Attribute colour (const char* name, const char* fallback, const char* unit = "ARGB");

// The names one element may carry. An element of the same name may stand in
// more than one place with different attributes (a pool "Sound" and a placed
// one), so each place has a table of its own.
struct Element
{
    const char* name;
    std::vector<Attribute> attributes;
    std::vector<const Element*> children = {};
    // Child sections the other half of the setup reads: known, not read here.
    std::vector<const char*> readElsewhere = {};
    // Elements inside are part of the text (a licence line), not markup to read.
    bool textOnly = false;

    const Attribute* findAttribute (const juce::String& attributeName) const;
    // The record of an attribute the table declares; asking for another is a
    // fault of the code asking (asserted; an empty record is returned).
    const Attribute& operator[] (const char* attributeName) const;
};

struct Finding
{
    enum class Severity { note, warning, error };

    Severity severity;
    TextPosition where;
    juce::String message;

    // "line 3, column 7: message", as the plug-in shows a refusal.
    juce::String describe() const;
};

const char* severityName (Finding::Severity severity);

// The samples a document may name, with their lengths in frames.
using SampleLengths = std::map<std::string, int>;

// Collects what the readers find, once each, and the samples they name.
class Findings
{
public:
    // With samples, every sample a sound names is looked up among them, and
    // its loops are checked against its length.
    explicit Findings (const SampleLengths* samplesToCheck = nullptr) : samples (samplesToCheck) {}

    void add (Finding finding);
    // In document order.
    std::vector<Finding> sorted() const;
    bool hasErrors() const;

    const SampleLengths* samples;
    std::set<std::string> samplesUsed;

private:
    std::vector<Finding> all;
};

// The setup document, screened and parsed: refused when the text is not an XML
// document whose root is "Instrument".
class Document
{
public:
    explicit Document (const std::string& text);

    const juce::XmlElement* getRoot() const noexcept { return refused.has_value() ? nullptr : xml.getRoot(); }
    const ScreenedXml& getXml() const noexcept { return xml; }
    const std::optional<Finding>& refusal() const noexcept { return refused; }
    // What was met and passed over: a byte-order mark, a bare document type declaration.
    std::vector<Finding> notes() const;

private:
    ScreenedXml xml;
    std::optional<Finding> refused;
};

// The framework's tag comparison (hasTagName) ignores case as well, but it
// also asserts on a case mismatch in debug builds; the setup document is
// allowed to differ in case, so compare without the assertion.
inline bool hasName (const juce::XmlElement& element, const char* name)
{
    return element.getTagName().equalsIgnoreCase (name);
}

// The known name nearest to a misspelt one, or empty when none is near.
juce::String nearestName (const juce::String& name, const juce::StringArray& known);

// One element being read against its table. Each value is read as the
// framework reads it; a value not of its attribute's type, or out of its
// range, is reported with what it reads as and the default.
class ElementReader
{
public:
    // Reports the element's unknown attributes and child elements. Without
    // findings nothing is reported, and a reader may work on an element of
    // any tree.
    ElementReader (const juce::XmlElement& element, const Element& table, const ScreenedXml* xml, Findings* findings);

    const juce::XmlElement& xml() const noexcept { return element; }

    // Each value as the framework reads it, or the table's default when the
    // attribute is missing.
    std::string text (const char* name) const;
    int integer (const char* name) const;
    float real (const char* name) const;
    bool boolean (const char* name) const;
    juce::String keyword (const char* name) const;
    juce::uint32 colour (const char* name) const;
    bool has (const char* name) const { return element.hasAttribute (name); }

    // The child of the table's child kind: the first one only (a repeated one
    // is reported as ignored), or all of them in document order.
    std::optional<ElementReader> first (const Element& childTable) const;
    std::vector<ElementReader> all (const Element& childTable) const;
    // A child this reader picked itself.
    ElementReader child (const juce::XmlElement& childElement, const Element& childTable) const;

    // Reports a range whose start lies above its end (start and end as read).
    void checkOrder (const char* startName, double start, const char* endName, double end, const char* what) const;
    // Reports a sample name the findings' samples lack, and counts it as used.
    // Returns the sample's length in frames, or -1 when it is not known.
    int checkSample (const char* attributeName, const std::string& sampleName) const;

    void report (Finding::Severity severity, const char* attributeName, const juce::String& message) const;

private:
    const Attribute& attribute (const char* name) const;
    void checkValue (const Attribute& a, const juce::String& read, bool wellFormed, const juce::String& typeWords) const;
    void checkRange (const Attribute& a, double value) const;
    void checkNames() const;
    juce::String nearestSample (const std::string& sampleName) const;

    const juce::XmlElement& element;
    const Element& table;
    const ScreenedXml* positions;
    Findings* findings;
};

// The root of a parsed document read against one half's table.
ElementReader readRoot (const Document& document, const Element& rootTable, Findings* findings);
} // namespace SetupXml
