#pragma once

#include <juce_core/juce_core.h>

// Describes a container: its directory in file order, its pictures and its sample
// table, and checks it the way the plug-in will use it: the sample table must be
// reached, every sample's data must lie inside the file, and the setup document must
// fit the samples and pictures held.
class ContainerListing
{
public:
    struct Outcome
    {
        juce::String text;
        juce::StringArray problems;   // empty for a container the plug-in can use
        juce::StringArray warnings;
        // The stored setup document's findings, one complete line each ("setup.xml:3:7: error: ...").
        juce::StringArray setupFindings;
    };

    static Outcome describe (const juce::File& container);
};
