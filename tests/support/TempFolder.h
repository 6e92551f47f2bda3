#pragma once

#include <juce_core/juce_core.h>

// A fresh folder under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& getFolder() const noexcept { return folder; }
    juce::File getChildFile (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};
