#pragma once

#include "plugin/LoadingError.h"

#include <juce_core/juce_core.h>

class PatchBank;
class SampleBin;

namespace SetupXml { class Document; }

// The loading steps of an instrument's data folder: the container, the loose
// setup document and background beside it (which take the place of those in
// the container, so that an instrument maker can edit them and reload), and
// the instrument half of the setup document. Each step throws a LoadingError
// that says, in the player's words, what failed.
//
// Threads: message thread, while no patch uses the container or the bank.
class InstrumentLoader
{
public:
    InstrumentLoader (const juce::String& dataFolder, SampleBin& bin, PatchBank& bank);

    // Opens and reads the container; searchedFolders names where it was looked for.
    void openContainer (const juce::String& searchedFolders);
    void requireReadyContainer() const;

    // The loose setup document, when there is one, replaces the container's;
    // either way there must be a document.
    void readSetupDocument();
    void readLooseBackground();

    // Fills the bank from the setup document; a document that does not read
    // leaves the bank empty, and the message says where and why it was refused.
    void readPatches();
    // The editor reads its half of the document itself; this says whether it can.
    void checkEditorHalf() const;

private:
    juce::File fileBeside (const char* extension) const;
    juce::String whereRefused (const SetupXml::Document& document) const;

    juce::String dataFolder;
    SampleBin& sampleBin;
    PatchBank& patchBank;
    // Which text the setup document came from, for messages that point into it.
    juce::String setupSource;
};
