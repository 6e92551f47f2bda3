#include "plugin/PluginState.h"

#include "definition/ScreenedXml.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
const juce::String stateTag ("MYPLUGINSETTINGS");
const juce::Identifier patchAttribute ("patch");
const juce::Identifier versionAttribute ("stateVersion");
// Saved state is one element; anything nested deeper is not ours.
constexpr int maxStateNesting = 16;

// Parameters added after the first layout, with the layout that first held
// them. A state of an earlier layout was saved when they did not exist yet,
// and sounded as their defaults do; it restores them to their defaults rather
// than leaving them wherever this instance had them.
struct AddedParameter
{
    const char* id;
    int version;
};

constexpr AddedParameter addedParameters[] = {
    { "cutoff", 3 },
    { "resonance", 3 },
};

// The layout that first held the parameter: 1 for those it always held.
int versionAdding (const juce::String& id)
{
    for (const auto& added : addedParameters)
        if (id == added.id)
            return added.version;
    return 1;
}

// A saved value as written by write, or nothing when the attribute is missing
// or is not a plain decimal number. Values are held to the normalised range.
std::optional<float> readNormalisedValue (const juce::XmlElement& xml, const juce::String& id)
{
    const auto text = xml.getStringAttribute (id).trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE") || ! text.containsAnyOf ("0123456789"))
        return std::nullopt;

    const double value = text.getDoubleValue();
    if (! std::isfinite (value))
        return std::nullopt;

    return (float) juce::jlimit (0.0, 1.0, value);
}

template <typename Function>
void forEachParameterWithID (const juce::Array<juce::AudioProcessorParameter*>& parameters, Function&& function)
{
    for (auto* parameter : parameters)
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            function (*parameter, withId->paramID);
}
} // namespace

void PluginState::write (const std::optional<juce::String>& patchName, const juce::Array<juce::AudioProcessorParameter*>& parameters,
                         juce::MemoryBlock& destData)
{
    juce::XmlElement xml (stateTag);

    if (patchName.has_value())
        xml.setAttribute (patchAttribute, *patchName);

    forEachParameterWithID (parameters, [&xml] (juce::AudioProcessorParameter& parameter, const juce::String& id)
    {
        xml.setAttribute (juce::Identifier (id), (double) parameter.getValue());
    });

    // Last, so the patch and the parameters keep the places states have
    // always had them in.
    xml.setAttribute (versionAttribute, currentVersion);

    juce::AudioProcessor::copyXmlToBinary (xml, destData);
}

// The framework's wrapped form (getXmlFromBinary): a magic number and the
// text's length, little-endian, then the text.
std::unique_ptr<juce::XmlElement> PluginState::read (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data) + 8;
    const auto stored = juce::ByteOrder::littleEndianInt (bytes - 4);
    auto xml = ScreenedXml::parse (bytes, std::min ((size_t) (sizeInBytes - 8), (size_t) stored), maxStateNesting).releaseRoot();

    if (xml == nullptr || xml->getTagName() != stateTag)
        return nullptr;

    return xml;
}

juce::String PluginState::patchName (const juce::XmlElement& state)
{
    return state.getStringAttribute (patchAttribute);
}

int PluginState::version (const juce::XmlElement& state)
{
    return std::max (1, state.getIntAttribute (versionAttribute, 1));
}

void PluginState::restoreValues (const juce::XmlElement& state, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    const int stateVersion = version (state);

    forEachParameterWithID (parameters, [&state, stateVersion] (juce::AudioProcessorParameter& parameter, const juce::String& id)
    {
        if (const auto value = readNormalisedValue (state, id))
            parameter.setValueNotifyingHost (*value);
        else if (stateVersion < versionAdding (id))
            parameter.setValueNotifyingHost (parameter.getDefaultValue());
    });
}
