#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

// The plug-in's saved state, as hosts store it in their projects: one
// element naming the current patch and the version of its layout, with every
// parameter's normalised value as an attribute named by its ID, in the
// framework's wrapped binary form.
//
// Stateless; message thread (the host saves and restores there).
namespace PluginState
{
// The layout this build writes. States without a version were written before
// versions were (layout 1) and read as they always were; a later layout is
// read for what this build knows of it, parameters by ID. Layout 3 added the
// cutoff and resonance offsets.
constexpr int currentVersion = 3;


// Without a patch name when no patch is current.
void write (const std::optional<juce::String>& patchName, const juce::Array<juce::AudioProcessorParameter*>& parameters,
            juce::MemoryBlock& destData);

// The saved element, or null when the data is not a state this plug-in wrote.
// A host's project is outside input, so its text is screened as a setup
// document is before it is parsed.
std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes);

// The patch the state names; empty when it names none.
juce::String patchName (const juce::XmlElement& state);

// The layout the state was written in: 1 for a state without a version.
int version (const juce::XmlElement& state);

// Sets, notifying the host, every parameter the state holds a usable value
// for. A parameter of a later layout than the state's, which it cannot hold,
// takes its default; the others keep theirs.
void restoreValues (const juce::XmlElement& state, const juce::Array<juce::AudioProcessorParameter*>& parameters);
} // namespace PluginState
