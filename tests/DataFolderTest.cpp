/*
 * Checks where the plugin looks for its data, starting from the path of the running binary or
 * bundle. The parameterised tests treat paths as plain text through candidatePaths(), with the
 * path style passed in, so the rules for each system can be checked on any machine. The later
 * tests call locate(), which works on real files and picks one of those candidates by where the
 * container lies. They therefore depend on the machine's own path style or build their folders in
 * a TempFolder.
 */
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "TempFolder.h"
#include "plugin/DataFolder.h"

namespace
{
using DataFolder::PathStyle;

struct PathCase
{
    // Holds spaces and hyphens, which GoogleTest does not allow in test names, so CaseNames::name
    // converts it when the cases are registered.
    const char* label;
    PathStyle style;
    const char* applicationPath;
    // In search order. The LV2 cases have two entries, the bundle itself and then the folder
    // around it; the others have one.
    std::vector<const char*> expected;
};

void PrintTo (const PathCase& c, std::ostream* os)
{
    *os << c.label << ": " << c.applicationPath;
}

// The folders in search order as one line, which a failure prints readably.
juce::String searched (const juce::String& applicationPath, PathStyle style)
{
    return DataFolder::candidatePaths (applicationPath, style).joinIntoString (" | ");
}

class DataFolderPaths : public ::testing::TestWithParam<PathCase> {};

// The path is followed upwards. For the Linux VST3, the folders x86_64-linux, Contents and the
// .vst3 bundle are left behind, which gives /home/u/.vst3. A folder named Contents is not enough:
// under /opt/Contents/bin no bundle encloses it, so the binary's own folder is the answer. On
// Windows the bundle's ending may be in capitals, forward slashes separate too, and a drive's root
// keeps its backslash.
TEST_P (DataFolderPaths, FindsTheFoldersOfEachFormatAndSystem)
{
    const auto& c = GetParam();
    // Both sides are joined the same way, so a wrong order or a surplus folder fails as well as a
    // wrong name.
    EXPECT_EQ (searched (c.applicationPath, c.style),
               juce::StringArray (c.expected.data(), (int) c.expected.size()).joinIntoString (" | "));
}

// The application paths are those the framework reports on each system: the
// binary inside the bundle on Linux and Windows, the bundle itself on macOS
// (whose binary path is accepted as well).
INSTANTIATE_TEST_SUITE_P (Systems, DataFolderPaths, ::testing::Values (
    PathCase { "Linux VST3", PathStyle::posix,
               "/home/u/.vst3/Vormak_Halvic.vst3/Contents/x86_64-linux/Vormak_Halvic.so", { "/home/u/.vst3" } },
    PathCase { "Linux LV2", PathStyle::posix,
               "/home/u/.lv2/Vormak_Halvic.lv2/Vormak_Halvic.so", { "/home/u/.lv2/Vormak_Halvic.lv2", "/home/u/.lv2" } },
    PathCase { "Linux Standalone", PathStyle::posix, "/opt/vh/Vormak_Halvic", { "/opt/vh" } },
    PathCase { "Linux Contents folder that is no bundle", PathStyle::posix,
               "/opt/Contents/bin/Vormak_Halvic", { "/opt/Contents/bin" } },
    PathCase { "program at the root", PathStyle::posix, "/Vormak_Halvic", { "/" } },

    PathCase { "macOS AU bundle", PathStyle::posix,
               "/Users/u/Library/Audio/Plug-Ins/Components/Vormak_Halvic.component",
               { "/Users/u/Library/Audio/Plug-Ins/Components" } },
    PathCase { "macOS AU binary", PathStyle::posix,
               "/Users/u/Library/Audio/Plug-Ins/Components/Vormak_Halvic.component/Contents/MacOS/Vormak_Halvic",
               { "/Users/u/Library/Audio/Plug-Ins/Components" } },
    PathCase { "macOS VST3 bundle", PathStyle::posix,
               "/Users/u/Library/Audio/Plug-Ins/VST3/Vormak_Halvic.vst3", { "/Users/u/Library/Audio/Plug-Ins/VST3" } },
    PathCase { "macOS VST3 binary", PathStyle::posix,
               "/Users/u/Library/Audio/Plug-Ins/VST3/Vormak_Halvic.vst3/Contents/MacOS/Vormak_Halvic",
               { "/Users/u/Library/Audio/Plug-Ins/VST3" } },
    PathCase { "macOS LV2", PathStyle::posix,
               "/Users/u/Library/Audio/Plug-Ins/LV2/Vormak_Halvic.lv2/libVormak_Halvic.so",
               { "/Users/u/Library/Audio/Plug-Ins/LV2/Vormak_Halvic.lv2", "/Users/u/Library/Audio/Plug-Ins/LV2" } },
    PathCase { "macOS Standalone binary", PathStyle::posix,
               "/Applications/Vormak_Halvic.app/Contents/MacOS/Vormak_Halvic", { "/Applications" } },

    PathCase { "Windows VST3 bundle", PathStyle::windows,
               R"(C:\Program Files\Common Files\VST3\Vormak_Halvic.vst3\Contents\x86_64-win\Vormak_Halvic.vst3)",
               { R"(C:\Program Files\Common Files\VST3)" } },
    PathCase { "Windows VST3 bundle in capitals", PathStyle::windows,
               R"(C:\Program Files\Common Files\VST3\VORMAK_HALVIC.VST3\Contents\arm64-win\VORMAK_HALVIC.VST3)",
               { R"(C:\Program Files\Common Files\VST3)" } },
    PathCase { "Windows single-file VST3", PathStyle::windows,
               R"(C:\Program Files\Common Files\VST3\Vormak_Halvic.vst3)", { R"(C:\Program Files\Common Files\VST3)" } },
    PathCase { "Windows LV2", PathStyle::windows,
               R"(C:\Program Files\Common Files\LV2\Vormak_Halvic.lv2\Vormak_Halvic.dll)",
               { R"(C:\Program Files\Common Files\LV2\Vormak_Halvic.lv2)", R"(C:\Program Files\Common Files\LV2)" } },
    PathCase { "Windows Standalone", PathStyle::windows,
               R"(D:\Instruments\Vormak_Halvic.exe)", { R"(D:\Instruments)" } },
    PathCase { "Windows Standalone with forward slashes", PathStyle::windows,
               "D:/Instruments/Vormak_Halvic.exe", { "D:/Instruments" } },
    PathCase { "Windows program at a drive's root", PathStyle::windows, R"(C:\Vormak_Halvic.exe)", { R"(C:\)" } }),
    [] (const auto& testCase) { return CaseNames::name (testCase.param.label); });

// Only the slashes split here, so everything after /opt/ is one file name, although with
// backslashes as separators it would look like a binary inside a VST3 bundle.
TEST (DataFolder, BackslashesAreNoSeparatorsOnPosixSystems)
{
    // A Linux or macOS file name may hold a backslash; it never splits the path.
    EXPECT_EQ (searched (R"(/opt/a\b.vst3\Contents\x\X)", PathStyle::posix), "/opt");
}

TEST (DataFolder, WalksOutOfPluginBundles)
{
    // juce::File reads paths by the rules of the system it runs on, so these cannot be tried under
    // Windows.
    if (DataFolder::nativePathStyle() != PathStyle::posix)
        GTEST_SKIP() << "these are Linux paths; the rule's other systems are checked as text above";

    // The files need not exist. With no container inside the LV2 bundle, the answer is the folder
    // around it, as in the "neither" case of the next test.
    const std::pair<const char*, const char*> cases[] = {
        { "/home/u/.vst3/Vormak_Halvic.vst3/Contents/x86_64-linux/Vormak_Halvic.so", "/home/u/.vst3" },
        { "/home/u/.lv2/Vormak_Halvic.lv2/Vormak_Halvic.so", "/home/u/.lv2" },
        { "/opt/vh/Standalone/Vormak_Halvic", "/opt/vh/Standalone" },
        // Only a real bundle is walked out of.
        { "/opt/Contents/bin/Vormak_Halvic", "/opt/Contents/bin" },
    };

    for (const auto& [applicationFile, expected] : cases)
        EXPECT_EQ (DataFolder::locate (juce::File (applicationFile)).getFullPathName(), expected);
}

TEST (DataFolder, AnLv2BundleHoldingTheContainerIsItsOwnDataFolder)
{
    // Where the container lies decides: inside the bundle first, else beside it.
    struct Case { const char* label; bool inside; bool beside; const char* expected; };
    // When both places hold a container the bundle wins, and when neither does the outer folder is
    // still returned, so the caller gets a folder and not an error.
    const Case cases[] = {
        { "inside only", true, false, "lv2/X.lv2" },
        { "beside only", false, true, "lv2" },
        { "both", true, true, "lv2/X.lv2" },
        { "neither", false, false, "lv2" },
    };

    for (const auto& c : cases)
    {
        // A new folder for each case, since a container left by an earlier one would change the
        // result of the next.
        TempFolder temp;
        const auto bundle = temp.getChildFile ("lv2/X.lv2");
        // Creates the missing parent lv2 along with the bundle.
        bundle.createDirectory();
        // An empty file will do, because the choice rests on the container being there and not on
        // its content.
        if (c.inside) bundle.getChildFile ("Vormak_Halvic.bin").create();
        if (c.beside) bundle.getSiblingFile ("Vormak_Halvic.bin").create();

        // X.so is never created; its path alone tells locate() which bundle it belongs to.
        EXPECT_EQ (DataFolder::locate (bundle.getChildFile ("X.so")),
                   temp.getChildFile (c.expected)) << c.label;
    }

    // The other formats never look inside their bundle.
    TempFolder temp;
    const auto vst3 = temp.getChildFile ("X.vst3/Contents/x86_64-linux");
    vst3.createDirectory();
    // The container lies right beside the binary, where an LV2 bundle's would be found. For a VST3
    // the expected answer is still the folder that holds X.vst3, three levels above the binary's
    // own.
    vst3.getChildFile ("Vormak_Halvic.bin").create();
    EXPECT_EQ (DataFolder::locate (vst3.getChildFile ("X.so")), temp.getFolder());
}
} // namespace
