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
// a damaged file leaves nothing behind; an exclusive class chokes across keys.
#ifdef VH_IMPORT
namespace
{
// 4410 frames of a 441 Hz tone (100 frames a period), looped over 30 whole periods.
SoundFontWriter::Sample loopedTone (const char* name, double level, int type, int link)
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
    return s;
}

bool writeMidi (const juce::File& file, const std::vector<std::tuple<int, double, double>>& notes)
{
    // 120 bpm, 960 ticks a quarter: 1920 ticks a second.
    juce::MidiMessageSequence sequence;
    for (const auto& [key, on, off] : notes)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 127), on * 1920.0);
        sequence.addEvent (juce::MidiMessage::noteOff (1, key), off * 1920.0);
    }
    sequence.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (sequence);
    juce::FileOutputStream stream (file);
    return stream.openedOk() && midi.writeTo (stream);
}
}

TEST (SoundFontImportProgram, ImportsAFontThatPlaysAndRefusesADamagedOne)
{
    namespace G = SoundFontGenerators;
    TempFolder temp;

    // The right half at half the level of the left.
    SoundFontWriter font;
    font.samples = { loopedTone ("tone L", 0.5, 4, 1), loopedTone ("tone R", 0.25, 2, 0) };
    font.instruments.push_back ({ "Tone", { SoundFontWriter::Zone { { { G::sampleModes, 1 }, { G::releaseVolEnv, -3600 } } },
                                            SoundFontWriter::Zone { { { G::pan, -500 } }, 0 }, SoundFontWriter::Zone { { { G::pan, 500 } }, 1 } } });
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
    ASSERT_TRUE (writeMidi (temp.getChildFile ("held.mid"), { { 69, 0.0, 2.0 } }));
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

// An open hat (key 46, hard left) and a closed one (42, hard right) of one
// exclusive class, with a tom between them (44, hard right, an octave up):
// the closed hat cuts the open one within FluidSynth's fall, the tom it
// leaves alone.
TEST (SoundFontImportProgram, AnExclusiveClassChokesAcrossKeys)
{
    namespace G = SoundFontGenerators;
    using W = SoundFontWriter;
    TempFolder temp;

    W font;
    font.samples = { loopedTone ("hit", 0.2, 1, 0) };   // two at once stay below full scale
    const auto on = [] (int key, int root, int pan, int cls) {
        std::vector<W::Generator> g { W::range (G::keyRange, key, key), { G::overridingRootKey, root }, { G::sampleModes, 1 }, { G::pan, pan } };
        if (cls != 0)
            g.push_back ({ G::exclusiveClass, cls });
        return W::Zone { g, 0 };
    };
    font.instruments.push_back ({ "Kit", { on (46, 46, -500, 1), on (44, 32, 500, 0), on (42, 42, 500, 1) } });
    font.presets.push_back ({ "Kit", 0, 128, { W::Zone { {}, 0 } } });
    const auto source = font.write (temp.getChildFile ("kit.sf2"));

    const auto out = temp.getChildFile ("out");
    const auto run = runTool (VH_IMPORT, { source.getFullPathName(), "-o", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Open hat and tom from 0 s, the closed hat at 0.5 s, all let go at 1 s.
    ASSERT_TRUE (writeMidi (temp.getChildFile ("hats.mid"), { { 46, 0.0, 1.0 }, { 44, 0.0, 1.0 }, { 42, 0.5, 1.0 } }));
    const auto wav = temp.getChildFile ("hats.wav");
    const auto render = runTool (VH_RENDER, { "--data", out.getFullPathName(), "--midi", temp.getChildFile ("hats.mid").getFullPathName(),
                                              "--out", wav.getFullPathName(), "--rate", "44100", "--tail", "0.5" });
    ASSERT_EQ (render.exitCode, 0) << render.output;
    const auto audio = AudioFixtures::read (wav);
    ASSERT_GT (audio.getNumSamples(), 44100);

    const auto rms = [&] (int channel, double from, double length) { return audio.getRMSLevel (channel, (int) (from * 44100), (int) (length * 44100)); };
    const auto openHat = rms (0, 0.4, 0.05);
    EXPECT_GT (openHat, 0.1f);   // 0.2 full on its side: 3 dB above the middle
    // 100 ms after the cut at least 11 dB down (FluidSynth's fall), gone by 0.15 s.
    EXPECT_LT (rms (0, 0.6, 0.005), openHat * 0.282f);
    EXPECT_LT (rms (0, 0.65, 0.05), openHat * 1.0e-3f);
    // The tom and the closed hat, of one level and other pitches, add their powers.
    EXPECT_NEAR (rms (1, 0.7, 0.05) / rms (1, 0.4, 0.05), std::sqrt (2.0f), 0.05f) << "the tom sounds on";
}
#else
TEST (SoundFontImportProgram, ImportsAFontThatPlaysAndRefusesADamagedOne)
{
    GTEST_SKIP() << "vh-import is not built in this tree yet";
}
TEST (SoundFontImportProgram, AnExclusiveClassChokesAcrossKeys)
{
    GTEST_SKIP() << "vh-import is not built in this tree yet";
}
#endif
