#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "TempFolder.h"
#include "ToolRunner.h"

// vh-pack as a user runs it: exit codes, messages and the files it leaves.
TEST (PackProgram, PacksListsAndRefuses)
{
    TempFolder temp;
    const auto samples = temp.getChildFile ("samples");
    juce::FlacAudioFormat flac;
    ASSERT_TRUE (AudioFixtures::write (samples.getChildFile ("kick/soft.flac"), flac, AudioFixtures::signal (1, 4410), 16));

    const auto setup = temp.getChildFile ("setup.xml");
    setup.replaceWithText (R"(<Instrument><Sounds><Sound name="kick"><SoundElement sample="kick/soft"/></Sound></Sounds>
<Patches><Patch name="Kit"><Setup/><Sounds><Sound name="kick" noteRangeFrom="36" noteRangeTo="36" centerNote="36"/></Sounds></Patch></Patches></Instrument>)");
    const auto out = temp.getChildFile ("Vormak_Halvic.bin");

    const auto packed = runTool (VH_PACK, { "--setup", setup.getFullPathName(), "--samples", samples.getFullPathName(),
                                            "-o", out.getFullPathName() });
    ASSERT_EQ (packed.exitCode, 0) << packed.output;
    EXPECT_TRUE (packed.output.contains ("1 samples")) << packed.output;

    const auto listed = runTool (VH_PACK, { "--list", out.getFullPathName() });
    EXPECT_EQ (listed.exitCode, 0) << listed.output;
    EXPECT_TRUE (listed.output.contains ("kick/soft")) << listed.output;

    // A reference to a sample the folder lacks: named, non-zero, nothing written.
    setup.replaceWithText (setup.loadFileAsString().replace ("kick/soft", "kick/hard"));
    const auto other = temp.getChildFile ("other.bin");
    const auto refused = runTool (VH_PACK, { "--setup", setup.getFullPathName(), "--samples", samples.getFullPathName(),
                                             "-o", other.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_TRUE (refused.output.contains ("\"kick/hard\"")) << refused.output;
    EXPECT_FALSE (other.exists());

    // Not a container: the listing fails.
    const auto notABin = runTool (VH_PACK, { "--list", setup.getFullPathName() });
    EXPECT_NE (notABin.exitCode, 0) << notABin.output;

    const auto misspelt = runTool (VH_PACK, { "--setpu", setup.getFullPathName() });
    EXPECT_EQ (misspelt.exitCode, 2) << misspelt.output;
    EXPECT_TRUE (misspelt.output.contains ("--setpu")) << misspelt.output;
}

// --check as an instrument maker runs it: one line per finding in the form
// editors jump to, status 1 on an error, nothing written; a document saved with
// a byte-order mark and a bare document type checks clean apart from notes, and packs.
TEST (PackProgram, ChecksWithoutWriting)
{
    TempFolder temp;
    const auto samples = temp.getChildFile ("samples");
    juce::FlacAudioFormat flac;
    ASSERT_TRUE (AudioFixtures::write (samples.getChildFile ("kick.flac"), flac, AudioFixtures::signal (1, 441), 16));

    const juce::String body = "<Instrument>\n"
                              "  <Sounds><Sound name=\"kick\" velLayers=\"1\"><SoundElement sample=\"kick\"/></Sound></Sounds>\n"
                              "  <Patches><Patch name=\"Kit\"><Setup/>\n"
                              "    <Sounds><Sound name=\"kick\" noteRangeFrm=\"36\" noteRangeTo=\"36\" centerNote=\"36\"/></Sounds>\n"
                              "  </Patch></Patches>\n"
                              "</Instrument>\n";
    const auto setup = temp.getChildFile ("kit.xml");
    setup.replaceWithText (body);

    const auto checked = runTool (VH_PACK, { "--check", "--setup", setup.getFullPathName(), "--samples", samples.getFullPathName() });
    EXPECT_EQ (checked.exitCode, 1) << checked.output;
    EXPECT_TRUE (checked.output.contains ("kit.xml:4:32: error: unknown attribute \"noteRangeFrm\" in <Sound>: did you mean noteRangeFrom?"))
        << checked.output;
    EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFiles), 1) << "a check writes nothing";

    const auto out = temp.getChildFile ("Vormak_Halvic.bin");
    const auto refused = runTool (VH_PACK, { "--setup", setup.getFullPathName(), "--samples", samples.getFullPathName(),
                                             "-o", out.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_TRUE (refused.output.contains ("kit.xml:4:32: error: unknown attribute")) << refused.output;
    EXPECT_FALSE (out.exists());

    setup.replaceWithText (juce::String::fromUTF8 ("\xef\xbb\xbf<!DOCTYPE Instrument>\n") + body.replace ("noteRangeFrm", "noteRangeFrom"));
    const auto clean = runTool (VH_PACK, { "--check", "--setup", setup.getFullPathName(), "--samples", samples.getFullPathName() });
    EXPECT_EQ (clean.exitCode, 0) << clean.output;
    EXPECT_TRUE (clean.output.contains ("kit.xml:1:1: note: the byte-order mark")) << clean.output;
    EXPECT_TRUE (clean.output.contains ("kit.xml:1:1: note: the document type declaration <!DOCTYPE Instrument> is ignored")) << clean.output;

    const auto packed = runTool (VH_PACK, { "--setup", setup.getFullPathName(), "--samples", samples.getFullPathName(),
                                            "-o", out.getFullPathName() });
    EXPECT_EQ (packed.exitCode, 0) << packed.output;
    EXPECT_TRUE (out.existsAsFile());
}
