#include "plugin/DataFolder.h"

#include "plugin/PluginIdentity.h"

namespace
{
using DataFolder::PathStyle;

// Paths as text in one system's style, so that the rule below gives the same
// answer for a Windows path whichever system evaluates it.
class PathText
{
public:
    PathText (juce::String pathToUse, PathStyle styleToUse)
        : path (std::move (pathToUse)), style (styleToUse)
    {
    }

    const juce::String& toString() const noexcept { return path; }

    juce::String name() const { return path.substring (lastSeparator() + 1); }

    // Case is ignored, as the framework's File::hasFileExtension does: Windows
    // and macOS file names are not case-sensitive.
    bool hasExtension (const char* extension) const
    {
        return name().endsWithIgnoreCase (juce::String (".") + extension);
    }

    // The root ("/", "C:\") is its own parent, as for the framework's File.
    PathText parent() const
    {
        const auto separator = lastSeparator();
        if (separator < 0)
            return *this;

        auto folder = path.substring (0, separator);
        if (folder.isEmpty() || (style == PathStyle::windows && folder.endsWithChar (':')))
            folder = path.substring (0, separator + 1);

        return { folder, style };
    }

private:
    int lastSeparator() const
    {
        return path.lastIndexOfAnyOf (style == PathStyle::windows ? "\\/" : "/");
    }

    juce::String path;
    PathStyle style;
};

// X.vst3, X.component (an Audio Unit) and X.app (a macOS program) keep their
// binary in Contents/<architecture>/: Contents/x86_64-linux,
// Contents/x86_64-win, Contents/MacOS.
bool isBundleWithContents (const PathText& folder)
{
    return folder.hasExtension ("vst3") || folder.hasExtension ("component") || folder.hasExtension ("app");
}
} // namespace

DataFolder::PathStyle DataFolder::nativePathStyle() noexcept
{
   #if JUCE_WINDOWS
    return PathStyle::windows;
   #else
    return PathStyle::posix;
   #endif
}

juce::String DataFolder::fileName (const char* extension)
{
    // The plug-in's name names its files too, so instruments built side by
    // side each find their own.
    return juce::String (PluginIdentity::name()) + "." + extension;
}

juce::StringArray DataFolder::candidatePaths (const juce::String& applicationPath, PathStyle style)
{
    const auto folder = PathText (applicationPath, style).parent();

    // X.lv2/X.so: the bundle first, the folder holding it as for the other formats.
    if (folder.hasExtension ("lv2"))
        return { folder.toString(), folder.parent().toString() };

    // X.vst3/Contents/<architecture>/X: the folder holding the bundle.
    const auto contents = folder.parent();
    const auto bundle = contents.parent();
    if (contents.name() == "Contents" && isBundleWithContents (bundle))
        return { bundle.parent().toString() };

    // A program, or a bundle as the framework reports it on macOS: its folder.
    return { folder.toString() };
}

juce::Array<juce::File> DataFolder::candidates (const juce::File& applicationFile)
{
    juce::Array<juce::File> folders;
    for (const auto& path : candidatePaths (applicationFile.getFullPathName(), nativePathStyle()))
        folders.add (juce::File (path));

    return folders;
}

juce::File DataFolder::locate (const juce::File& applicationFile)
{
    const auto folders = candidates (applicationFile);

    for (const auto& folder : folders)
        if (folder.getChildFile (fileName ("bin")).existsAsFile())
            return folder;

    return folders.getLast();
}
