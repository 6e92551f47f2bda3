#pragma once

#include <juce_core/juce_core.h>

// Describes a samples folder as vh-pack would pack it: one line per sample record
// (the names SampleFolder gives, channel suffixes included), with its rate, stored
// depth and length, and, where the source file carries a loop, the loop
// attributes to paste into the setup document. A container keeps no source-file
// metadata, so the loops can only be read here, before packing.
class SampleFolderListing
{
public:
    struct Outcome
    {
        juce::String text;
        juce::StringArray errors;     // what would stop vh-pack from packing the folder
        juce::StringArray warnings;
    };

    static Outcome describe (const juce::File& folder, bool splitChannels);
};
