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
    setup.replaceWithText (R"(<Instrument><Sounds><Sound name="kick" velLayers="1"><SoundElement sample="kick/soft"/></Sound></Sounds>
<Patches><Patch name="Kit"><Setup/><Sounds><Sound name="kick" noteRangeFrom="36" noteRangeTo="36" centerNote="36"/></Sounds></Patch></Patches></Instrument>)");
    const auto out = temp.getChildFile ("Vormak_Halvic.bin");

    const auto packed = runTool (VH_PACK, { "--setup", setup.getFullPathName(), "--samples", samples.getFullPathName(),
                                            "-o", out.getFullPathName() });
    ASSERT_EQ (packed.exitCode, 0) << packed.output;
    EXPECT_TRUE (packed.output.contains ("1 samples")) << packed.output;

    const auto listed = runTool (VH_PACK, { "--list", out.getFullPathName() });
    EXPECT_EQ (listed.exitCode, 0) << listed.output;
    EXPECT_TRUE (listed.output.contains ("kick/soft")) << listed.output;
    EXPECT_TRUE (listed.output.contains ("keys 36 (C2) to 36 (C2)")) << listed.output;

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

    // The line breaks and indentation are part of the test, because the findings are matched by
    // line and column. In the fourth line, 4 spaces, <Sounds> (8), "<Sound " (7), name="kick" (11)
    // and a space fill columns 1 to 31, so the misspelt noteRangeFrm starts at column 32, hence
    // 4:32. Any edit ahead of that attribute moves the expected position.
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
    // The count does not descend into subfolders, so kick.flac in samples is left out and the one
    // file is kit.xml itself.
    EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFiles), 1) << "a check writes nothing";

    const auto out = temp.getChildFile ("Vormak_Halvic.bin");
    // Packing meets the same error at the same position as the check did, and it must stop before
    // the output file is created.
    const auto refused = runTool (VH_PACK, { "--setup", setup.getFullPathName(), "--samples", samples.getFullPathName(),
                                             "-o", out.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_TRUE (refused.output.contains ("kit.xml:4:32: error: unknown attribute")) << refused.output;
    EXPECT_FALSE (out.exists());

    // The three bytes are the UTF-8 byte-order mark, written ahead of the document type.
    // Correcting the attribute name in the same step removes the only error, which leaves just the
    // notes to report.
    setup.replaceWithText (juce::String::fromUTF8 ("\xef\xbb\xbf<!DOCTYPE Instrument>\n") + body.replace ("noteRangeFrm", "noteRangeFrom"));
    const auto clean = runTool (VH_PACK, { "--check", "--setup", setup.getFullPathName(), "--samples", samples.getFullPathName() });
    // Notes alone leave the status at 0. Both are placed at 1:1, so the mark does not take up a
    // column of its own.
    EXPECT_EQ (clean.exitCode, 0) << clean.output;
    EXPECT_TRUE (clean.output.contains ("kit.xml:1:1: note: the byte-order mark")) << clean.output;
    EXPECT_TRUE (clean.output.contains ("kit.xml:1:1: note: the document type declaration <!DOCTYPE Instrument> is ignored")) << clean.output;

    const auto packed = runTool (VH_PACK, { "--setup", setup.getFullPathName(), "--samples", samples.getFullPathName(),
                                            "-o", out.getFullPathName() });
    EXPECT_EQ (packed.exitCode, 0) << packed.output;
    EXPECT_TRUE (out.existsAsFile());
}

// --list-samples on a folder as an instrument maker fills it: every record the
// packer would make, and the loops of WAV and AIFF files as attributes to paste,
// read back through the framework's own readers from files its writers made.
TEST (PackProgram, ListsSampleFoldersWithTheirLoops)
{
    TempFolder temp;
    const auto samples = temp.getChildFile ("samples");
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

    juce::StringPairArray smpl;
    smpl.set ("MidiUnityNote", "60");
    smpl.set ("NumSampleLoops", "1");
    smpl.set ("Loop0Type", "0");
    smpl.set ("Loop0Start", "1000");
    smpl.set ("Loop0End", "4000");   // the loop's last frame
    ASSERT_TRUE (AudioFixtures::write (samples.getChildFile ("organ/c3.wav"), wav, AudioFixtures::signal (1, 4410), 24, 44100.0, 0, smpl));
    ASSERT_TRUE (AudioFixtures::write (samples.getChildFile ("pad.wav"), wav, AudioFixtures::signal (2, 4410), 16, 48000.0, 0, smpl));

    // An AIFF sustain loop from the marker before frame 100 to the marker before frame 2100.
    juce::StringPairArray inst;
    inst.set ("NumCuePoints", "2");
    inst.set ("Cue0Identifier", "1");
    inst.set ("Cue0Offset", "100");
    inst.set ("Cue1Identifier", "2");
    inst.set ("Cue1Offset", "2100");
    inst.set ("MidiUnityNote", "60");
    inst.set ("Loop0Type", "1");
    inst.set ("Loop0StartIdentifier", "1");
    inst.set ("Loop0EndIdentifier", "2");
    ASSERT_TRUE (AudioFixtures::write (samples.getChildFile ("choir.aiff"), aiff, AudioFixtures::signal (1, 3000), 16, 44100.0, 0, inst));

    // A loop that ends past the file: reported, not offered.
    smpl.set ("Loop0End", "9000");
    ASSERT_TRUE (AudioFixtures::write (samples.getChildFile ("broken.wav"), wav, AudioFixtures::signal (1, 4410), 16, 44100.0, 0, smpl));
    ASSERT_TRUE (AudioFixtures::write (samples.getChildFile ("kick.flac"), flac, AudioFixtures::signal (1, 441), 16));

    const auto listed = runTool (VH_PACK, { "--list-samples", samples.getFullPathName(), "--split-channels" });
    ASSERT_EQ (listed.exitCode, 0) << listed.output;

    const auto lines = juce::StringArray::fromLines (listed.output);
    const auto lineOf = [&lines] (const juce::String& name)
    {
        for (const auto& line : lines)
            if (line.startsWith ("  " + name + " "))
                return line.trimEnd();
        return juce::String();
    };

    EXPECT_TRUE (lines.contains ("Samples (6):")) << listed.output;
    EXPECT_TRUE (lineOf ("organ/c3").endsWith (R"(44100    24       4410     0.100  loopMode="continuous" loopStart="1000" loopEnd="4000")"))
        << listed.output;
    EXPECT_TRUE (lineOf ("pad.L").endsWith (R"(48000    16       4410     0.092  loopMode="continuous" loopStart="1000" loopEnd="4000")"))
        << listed.output;
    EXPECT_TRUE (lineOf ("pad.R").endsWith (R"(loopMode="continuous" loopStart="1000" loopEnd="4000")")) << listed.output;
    EXPECT_TRUE (lineOf ("choir").endsWith (R"(loopMode="sustain" loopStart="100" loopEnd="2099")")) << listed.output;
    EXPECT_TRUE (lineOf ("kick").endsWith ("441     0.010")) << listed.output;
    EXPECT_TRUE (lineOf ("broken").endsWith ("4410     0.100")) << listed.output;
    EXPECT_TRUE (listed.output.contains ("(the file's loop (frames 1000 to 9000) does not lie inside the sample's 4410 frames"))
        << listed.output;

    // Without --split-channels a stereo file is one sample of two channels.
    const auto whole = runTool (VH_PACK, { "--list-samples", samples.getFullPathName() });
    ASSERT_EQ (whole.exitCode, 0) << whole.output;
    EXPECT_TRUE (whole.output.contains ("Samples (5):")) << whole.output;
    // A sample's line with its columns one space apart.
    const auto fieldsOf = [&whole] (const juce::String& name)
    {
        for (auto line : juce::StringArray::fromLines (whole.output))
        {
            if (! line.startsWith ("  " + name + " "))
                continue;

            while (line.contains ("  "))
                line = line.replace ("  ", " ");

            return line.trim();
        }
        return juce::String();
    };
    EXPECT_EQ (fieldsOf ("pad"), R"(pad 2 48000 16 4410 0.092 loopMode="continuous" loopStart="1000" loopEnd="4000")") << whole.output;
    EXPECT_EQ (fieldsOf ("kick"), "kick 1 44100 16 441 0.010") << whole.output;

    // The packer's refusals are the listing's: a file of more than two channels
    // without --split-channels.
    ASSERT_TRUE (AudioFixtures::write (samples.getChildFile ("room.wav"), wav, AudioFixtures::signal (4, 441), 16));
    const auto refused = runTool (VH_PACK, { "--list-samples", samples.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_TRUE (refused.output.contains ("error: " + samples.getChildFile ("room.wav").getFullPathName() + ": has 4 channels"))
        << refused.output;

    const auto notAFolder = runTool (VH_PACK, { "--list-samples", temp.getChildFile ("missing").getFullPathName() });
    EXPECT_EQ (notAFolder.exitCode, 1) << notAFolder.output;

    const auto both = runTool (VH_PACK, { "--list", "x.bin", "--list-samples", samples.getFullPathName() });
    EXPECT_EQ (both.exitCode, 2) << both.output;
}
