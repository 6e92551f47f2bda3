#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

// What both readers of the setup document share: the screened parse of the
// whole document and the attribute readers. Element names match without
// regard to case, attribute names exactly; a missing attribute gives the
// default.
//
// Stateless; callable from any thread.
namespace SetupXml
{
// The root of the setup document, or null when the text is not an XML
// document whose root is "Instrument", or is built to exhaust the framework's
// parser (see XmlParseGuard).
std::unique_ptr<juce::XmlElement> parseInstrumentDocument (const std::string& xml);

// The framework's tag comparison (hasTagName) ignores case as well, but it
// also asserts on a case mismatch in debug builds; the setup document is
// allowed to differ in case, so compare without the assertion.
inline bool hasName (const juce::XmlElement& element, const char* name)
{
    return element.getTagName().equalsIgnoreCase (name);
}

inline const juce::XmlElement* firstChildNamed (const juce::XmlElement& parent, const char* name)
{
    for (auto* child : parent.getChildIterator())
        if (hasName (*child, name))
            return child;

    return nullptr;
}

inline std::string stringAttribute (const juce::XmlElement& e, const char* name)
{
    return e.getStringAttribute (name).toStdString();
}

inline int intAttribute (const juce::XmlElement& e, const char* name, int defaultValue)
{
    return e.getIntAttribute (name, defaultValue);
}

inline float realAttribute (const juce::XmlElement& e, const char* name, double defaultValue)
{
    return (float) e.getDoubleAttribute (name, defaultValue);
}

inline bool boolAttribute (const juce::XmlElement& e, const char* name, bool defaultValue)
{
    return e.getBoolAttribute (name, defaultValue);
}
} // namespace SetupXml
