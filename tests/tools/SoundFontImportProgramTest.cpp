#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "SoundFontGenerators.h"
#include "SoundFontWriter.h"
#include "TempFolder.h"
#include "ToolRunner.h"

#include <cmath>

// A SoundFont 2 file through vh-import and vh-render as a user runs them: a
// looped stereo tone comes out as a data folder that holds a note for as long
// as the key is down, as one stereo sample with its halves on their own sides;
// a damaged file leaves nothing behind.
#ifdef VH_IMPORT
TEST (SoundFontImportProgram, ImportsAFontThatPlaysAndRefusesADamagedOne)
{
    namespace G = SoundFontGenerators;
    TempFolder temp;

    // 4410 frames of a 441 Hz tone (100 frames a period), looped over 30 whole
    // periods; the right half at half the level of the left.
    SoundFontWriter font;
    for (const auto& [name, level, type, link] : { std::make_tuple ("tone L", 0.5, 4, 1), std::make_tuple ("tone R", 0.25, 2, 0) })
    {
        SoundFontWriter::Sample s;
        s.name = name;
        for (int i = 0; i < 4410; ++i)
            s.frames.push_back ((int) std::lround (32767.0 * level * std::sin (2.0 * juce::MathConstants<double>::pi * i / 100.0)));
        s.originalPitch = 69;
        s.loopStart = 1000;
        s.loopEnd = 4000;
        s.type = type;
        s.link = link;
        font.samples.push_back (s);
    }
    font.instruments.push_back ({ "Tone", { SoundFontWriter::Zone { { { G::sampleModes, 1 }, { G::releaseVolEnv, -3600 } } },
                                            SoundFontWriter::Zone { {}, 0 }, SoundFontWriter::Zone { {}, 1 } } });
    font.presets.push_back ({ "Tone", 0, 0, { SoundFontWriter::Zone { {}, 0 } } });
    const auto source = font.write (temp.getChildFile ("tone.sf2"));

    const auto out = temp.getChildFile ("out");
    const auto run = runTool (VH_IMPORT, { source.getFullPathName(), "-o", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (out.getChildFile ("Vormak_Halvic.bin").existsAsFile());
    const auto report = out.getChildFile ("import-report.txt").loadFileAsString();
    EXPECT_TRUE (report.contains ("loops: 1")) << report;
    EXPECT_TRUE (report.contains ("stereo samples (a left and a right half): 1")) << report;

    // Key 69 held for two seconds, twenty times the tone's length.
    juce::MidiMessageSequence notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 0.0);
    notes.addEvent (juce::MidiMessage::noteOff (1, 69), 3840.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);   // 120 bpm: 1920 ticks a second
    midi.addTrack (notes);
    {
        juce::FileOutputStream stream (temp.getChildFile ("held.mid"));
        ASSERT_TRUE (midi.writeTo (stream));
    }

    const auto wav = temp.getChildFile ("held.wav");
    const auto render = runTool (VH_RENDER, { "--data", out.getFullPathName(), "--midi", temp.getChildFile ("held.mid").getFullPathName(),
                                              "--out", wav.getFullPathName(), "--rate", "44100", "--tail", "1" });
    ASSERT_EQ (render.exitCode, 0) << render.output;
    const auto audio = AudioFixtures::read (wav);
    ASSERT_EQ (audio.getNumChannels(), 2);
    ASSERT_GT (audio.getNumSamples(), 3 * 44100);

    const auto left = audio.getMagnitude (0, 44100, 22050), right = audio.getMagnitude (1, 44100, 22050);
    EXPECT_GT (left, 0.1f) << "the loop holds the note a second in";
    EXPECT_NEAR (right / left, 0.5f, 0.05f) << "each half on its own side";
    EXPECT_LT (audio.getMagnitude (0, (int) (2.9 * 44100), 4410), 1.0e-4f) << "the release ends it";

    // The same font with its RIFF size past the end: an error at byte 4, no folder.
    auto bytes = font.bytes();
    static_cast<juce::uint8*> (bytes.getData())[7] = 0x7f;
    source.replaceWithData (bytes.getData(), bytes.getSize());
    const auto damaged = temp.getChildFile ("damaged");
    const auto refused = runTool (VH_IMPORT, { source.getFullPathName(), "-o", damaged.getFullPathName() });
    EXPECT_NE (refused.exitCode, 0);
    EXPECT_TRUE (refused.output.contains ("tone.sf2: byte 4: ")) << refused.output;
    EXPECT_FALSE (damaged.exists());
}
#else
TEST (SoundFontImportProgram, ImportsAFontThatPlaysAndRefusesADamagedOne)
{
    GTEST_SKIP() << "vh-import is not built in this tree yet";
}
#endif
