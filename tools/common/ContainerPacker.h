#pragma once

#include "ContainerWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Packs a setup document, a folder of audio files and pictures into a container, after
// checking that they fit together (check runs those checks alone). Nothing is written while any check fails, and the
// container appears under its name only once it is complete: it is written to a
// temporary file beside the output and renamed.
class ContainerPacker
{
public:
    struct Options
    {
        juce::File setup;
        juce::File samples;
        juce::File background;   // optional
        juce::File images;       // optional: every PNG below it becomes a named picture
        juce::File output;
        bool splitChannels = false;
    };

    struct Outcome
    {
        bool ok = false;
        juce::StringArray errors;
        juce::StringArray warnings;
        // The setup document's findings, one complete line each ("setup.xml:3:7: error: ...").
        juce::StringArray setupFindings;
        bool setupHasErrors = false;
        int numSamples = 0;
        int numPictures = 0;
        juce::int64 bytesWritten = 0;
    };

    static Outcome pack (const Options& options, const ContainerWriter::Progress& progress = {});
    // The checks packing runs first, and nothing written: the setup document on
    // its own, and against the samples and pictures when their folders are given.
    static Outcome check (const Options& options);
};
