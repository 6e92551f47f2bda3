#include "plugin/DataFolder.h"

juce::String DataFolder::fileName (const char* extension)
{
    // The product's name, set once in the build, names its files too.
    return juce::String (JucePlugin_Name) + "." + extension;
}

juce::Array<juce::File> DataFolder::candidates (const juce::File& applicationFile)
{
    auto folder = applicationFile.getParentDirectory();

    // X.lv2/X.so: the bundle first, the folder holding it as for the other formats.
    if (folder.hasFileExtension ("lv2"))
        return { folder, folder.getParentDirectory() };

    // X.vst3/Contents/<architecture>/X.so
    const auto contents = folder.getParentDirectory();
    if (contents.getFileName() == "Contents" && contents.getParentDirectory().hasFileExtension ("vst3"))
        return { contents.getParentDirectory().getParentDirectory() };

    return { folder };
}

juce::File DataFolder::locate (const juce::File& applicationFile)
{
    const auto folders = candidates (applicationFile);

    for (const auto& folder : folders)
        if (folder.getChildFile (fileName ("bin")).existsAsFile())
            return folder;

    return folders.getLast();
}
