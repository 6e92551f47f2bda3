#pragma once

#include "definition/SetupXml.h"

#include <juce_core/juce_core.h>

#include <set>
#include <string>
#include <vector>

// Checks a setup document with the plug-in's own readers, both halves, with
// the findings collected: where the document is refused, names and values
// that are not what the readers know, and, when they are given, samples and
// pictures the document names that are missing or that it never uses, and
// what leaves a patch silent or doubled (PatchSoundCheck), and filters, LFOs
// and controllers that play as nothing or surprise (ModulationCheck). What
// the plug-in passes over silently (a placement of a sound the pool lacks,
// unused samples) comes back as a warning; what it met and skipped (a
// byte-order mark, a bare document type declaration) as a note.
class SetupDocumentCheck
{
public:
    struct Report
    {
        std::vector<SetupXml::Finding> findings;   // in document order
        bool refused = false;                       // the plug-in would not load the document at all

        bool hasErrors() const;
        // One line per finding, as compilers write them: "FILE:LINE:COLUMN: error: message".
        juce::StringArray lines (const juce::String& fileName) const;
    };

    // Null sets are not checked against. Loops are checked against the
    // samples' lengths.
    static Report check (const std::string& setupXml,
                         const SetupXml::SampleLengths* samples,
                         const std::set<std::string>* pictureKeys);
};
