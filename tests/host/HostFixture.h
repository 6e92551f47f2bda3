#pragma once

#include "HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The instrument the host checks load: a patch held whole and a patch that
// streams from disk, with envelopes that let every note end inside a render.
namespace HostFixture
{
    enum Program { whole = 0, streamed = 1 };

    // The editor the instrument opens: the one the editor lays out itself for
    // a document without a "UI" section, or a maker's own, as the demo's is.
    enum class Window { generated, makers };

    // Selects a fixture patch by its name, as a user picks a preset. JUCE's LV2
    // host lists presets in the order its RDF store returns them, which is not
    // always the plug-in's program order, so an index alone may name the other
    // patch. False when the host shows no program of that name.
    bool selectProgram (juce::AudioPluginInstance& plugin, Program program);

    void writeContainer (const juce::File& dataFolder, Window window = Window::generated);

    // As a user installs it: the container in place and, for LV2, the bundle's
    // preset list rewritten from it, so that the host sees every patch as a program.
    void install (const HostedFormat& format, const juce::File& dataFolder, Window window = Window::generated);

    // The plug-in's own parameters: the wrappers add theirs after these.
    constexpr int numOwnParameters = 109;
}
