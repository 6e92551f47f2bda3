#include "TempFolder.h"

TempFolder::TempFolder()
    // ctest runs test processes side by side: a unique name keeps two of them from
    // picking, and later deleting, the same folder.
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("vh-test-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}
