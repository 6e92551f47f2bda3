#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <string>

// Checks a setup document against the samples and pictures a container holds, before
// anything is written: the patch half must be accepted by the same reader the plug-in
// uses, every sample a sound names must exist, and every picture a look names must
// exist. What the plug-in would silently pass over (a placement of a sound the pool
// lacks, samples no sound uses, a document without patches) comes back as warnings.
class SetupDocumentCheck
{
public:
    struct Findings
    {
        juce::StringArray errors;
        juce::StringArray warnings;
    };

    static Findings check (const std::string& setupXml,
                           const std::set<std::string>& sampleNames,
                           const std::set<std::string>& pictureKeys);
};
