#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "CaseNames.h"
#include "Importers.h"
#include "RecordingMapper.h"
#include "RecordingName.h"
#include "TempFolder.h"
#include "ToolRunner.h"

#include <cmath>
#include <map>

using Velocity = RecordingName::Velocity;

namespace
{
// --- What a file name says ---------------------------------------------------------

struct NameCase
{
    const char* path;
    int octaveOffset;
    std::string instrument;
    std::optional<int> key;
    Velocity velocityKind;
    int velocity;
    std::optional<int> take;
    std::string problem = {};   // words the problem holds, or none
};

void PrintTo (const NameCase& c, std::ostream* os) { *os << c.path; }

const std::vector<NameCase> nameCases {
    { "Piano_C3_vel1_rr1", 0, "Piano", 48, Velocity::value, 1, 1 },
    { "Cello-A#2-ff-2", 0, "Cello", 46, Velocity::dynamic, 7, 2 },
    { "kick_v3", 0, "kick", std::nullopt, Velocity::layer, 3, std::nullopt },
    { "60_127", 0, "", 60, Velocity::value, 127, std::nullopt },
    { "Grand Piano C4 v2", 0, "Grand Piano", 60, Velocity::layer, 2, std::nullopt },
    { "harp.c#4.pp", 0, "harp", 61, Velocity::dynamic, 2, std::nullopt },
    { "Db2", 0, "", 37, Velocity::none, 0, std::nullopt },
    { "Flute-bb3-mf", 0, "Flute", 58, Velocity::dynamic, 5, std::nullopt },
    { "bass_C-1_rr2", 0, "bass", 0, Velocity::none, 0, 2 },
    { "bass-C#-1", 0, "bass", 1, Velocity::none, 0, std::nullopt },
    { "bass Eb-1 f", 0, "bass", 3, Velocity::dynamic, 6, std::nullopt },
    { "bass_Bb-1", 0, "bass", 10, Velocity::none, 0, std::nullopt },
    { "PIANO_C3_V1_RR2", 0, "PIANO", 48, Velocity::layer, 1, 2 },
    { "Pad_Cs4_velocity100", 0, "Pad", 61, Velocity::value, 100, std::nullopt },
    { "Strings/Violin/Violin_G3_p_3", 0, "Violin", 55, Velocity::dynamic, 3, 3 },
    { "Piano/pp/C3", 0, "Piano", 48, Velocity::dynamic, 2, std::nullopt },
    { "Steinway 2 C3", 0, "Steinway 2", 48, Velocity::none, 0, std::nullopt },
    { "kick_v3_2", 0, "kick", std::nullopt, Velocity::layer, 3, 2 },
    { "Piano_C10", 0, "Piano C10", std::nullopt, Velocity::none, 0, std::nullopt },
    // Libraries that call key 60 C3.
    { "Piano_C3", 1, "Piano", 60, Velocity::none, 0, std::nullopt },
    { "Piano_C-2", 1, "Piano", 0, Velocity::none, 0, std::nullopt },
    // What is said twice is not read.
    { "Piano_C3_D3", 0, "Piano", 50, Velocity::none, 0, std::nullopt, "more than one note (C3, D3)" },
    { "Piano_C3_v1_vel64", 0, "Piano", 48, Velocity::value, 64, std::nullopt, "more than one velocity" },
    { "60_100_2_5", 0, "", 60, Velocity::value, 100, 2, "more numbers than a note, a velocity and a take (5 besides)" },
    { "Piano_C3_200", 0, "Piano", 48, Velocity::value, 200, std::nullopt, "not a MIDI velocity" },
};

class FileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P (FileNames, SayTheNoteVelocityAndTake)
{
    const auto& c = GetParam();
    const auto name = RecordingName::parse (c.path, c.octaveOffset);

    EXPECT_EQ (name.instrument, c.instrument);
    EXPECT_EQ (name.key, c.key);
    EXPECT_EQ (name.take, c.take);
    EXPECT_EQ (name.velocityKind, c.velocityKind);

    if (c.velocityKind != Velocity::none)
    {
        EXPECT_EQ (name.velocity, c.velocity);
    }

    if (c.problem.empty())
    {
        EXPECT_TRUE (name.problem.empty()) << name.problem;
    }
    else
    {
        EXPECT_NE (name.problem.find (c.problem), std::string::npos) << name.problem;
    }
}

INSTANTIATE_TEST_SUITE_P (Spellings, FileNames, ::testing::ValuesIn (nameCases),
                          [] (const auto& testCase) { return CaseNames::name (testCase.param.path) + "_" + std::to_string (testCase.index); });

TEST (RecordingName, KeysAreNamedAsFilesSpellThem)
{
    EXPECT_EQ (RecordingName::keyName (60), "C4");
    EXPECT_EQ (RecordingName::keyName (0), "C-1");
    EXPECT_EQ (RecordingName::keyName (61), "C#4");
    EXPECT_EQ (RecordingName::keyName (127), "G9");

    for (int key = 0; key <= 127; ++key)
        EXPECT_EQ (RecordingName::keyOfNoteName (RecordingName::keyName (key)), key);

    EXPECT_EQ (RecordingName::keyOfNoteName ("G#9"), std::nullopt) << "key 128";
    EXPECT_EQ (RecordingName::keyOfNoteName ("H3"), std::nullopt);
}

// --- How files are laid out --------------------------------------------------------

Recording recording (const std::string& path, std::optional<int> fileRoot = std::nullopt, int numChannels = 1)
{
    Recording r;
    r.path = path + ".wav";
    r.name = RecordingName::parse (path);
    r.fileRoot = fileRoot;
    r.numChannels = numChannels;
    r.numFrames = 1000;
    r.sampleRate = 44100.0;
    return r;
}

// What the mapping says of each file: "root keys velocities take", or "out: why".
std::map<std::string, std::string> mapped (const std::vector<Recording>& recordings,
                                           RecordingMapper::Spread spread = RecordingMapper::Spread::nearest)
{
    const auto mapping = RecordingMapper::map (recordings, spread, "Folder");
    std::map<std::string, std::string> result;

    for (const auto& p : mapping.placed)
        result[recordings[p.recording].path] = p.instrument + " " + std::to_string (p.root) + " " + std::to_string (p.lowKey) + "-"
                                               + std::to_string (p.highKey) + " " + std::to_string (p.lowVelocity) + "-"
                                               + std::to_string (p.highVelocity) + " " + std::to_string (p.take) + "/" + std::to_string (p.takes);

    for (const auto& l : mapping.leftOut)
        result[recordings[l.recording].path] = "out: " + l.why;

    return result;
}

TEST (RecordingMapper, SpreadsTheKeysBetweenTheRoots)
{
    const std::vector<Recording> roots { recording ("Pno_C3"), recording ("Pno_E3"), recording ("Pno_C4") };
    using Spread = RecordingMapper::Spread;

    const std::map<Spread, std::vector<std::string>> expected {
        // Half-way between C3 and E3, key 50 goes to the root above.
        { Spread::nearest, { "Pno 48 0-49 1-127 1/1", "Pno 52 50-55 1-127 1/1", "Pno 60 56-127 1-127 1/1" } },
        { Spread::up, { "Pno 48 48-51 1-127 1/1", "Pno 52 52-59 1-127 1/1", "Pno 60 60-127 1-127 1/1" } },
        { Spread::down, { "Pno 48 0-48 1-127 1/1", "Pno 52 49-52 1-127 1/1", "Pno 60 53-60 1-127 1/1" } },
        { Spread::none, { "Pno 48 48-48 1-127 1/1", "Pno 52 52-52 1-127 1/1", "Pno 60 60-60 1-127 1/1" } },
    };

    for (const auto& [spread, rows] : expected)
    {
        const auto result = mapped (roots, spread);
        EXPECT_EQ (result.at ("Pno_C3.wav"), rows[0]);
        EXPECT_EQ (result.at ("Pno_E3.wav"), rows[1]);
        EXPECT_EQ (result.at ("Pno_C4.wav"), rows[2]);
    }
}

// Velocity layers by their markers' order, split evenly, or at the MIDI
// velocities they mark; a root lacking a layer leaves its velocities to its
// neighbour below; takes cycle in their order.
TEST (RecordingMapper, SortsVelocitiesAndTakes)
{
    const auto layers = mapped ({ recording ("A_C3_v1_rr2"), recording ("A_C3_v1_rr1"), recording ("A_C3_v2"), recording ("A_C3_v3"),
                                  recording ("A_E3_v1"), recording ("A_E3_v3") });
    EXPECT_EQ (layers.at ("A_C3_v1_rr1.wav"), "A 48 0-49 1-42 1/2");
    EXPECT_EQ (layers.at ("A_C3_v1_rr2.wav"), "A 48 0-49 1-42 2/2");
    EXPECT_EQ (layers.at ("A_C3_v2.wav"), "A 48 0-49 43-84 1/1");
    EXPECT_EQ (layers.at ("A_C3_v3.wav"), "A 48 0-49 85-127 1/1");
    EXPECT_EQ (layers.at ("A_E3_v1.wav"), "A 52 50-127 1-84 1/1");
    EXPECT_EQ (layers.at ("A_E3_v3.wav"), "A 52 50-127 85-127 1/1");

    const auto dynamics = mapped ({ recording ("B_C3_ff"), recording ("B_C3_pp"), recording ("B_C3_mf") });
    EXPECT_EQ (dynamics.at ("B_C3_pp.wav"), "B 48 0-127 1-42 1/1");
    EXPECT_EQ (dynamics.at ("B_C3_mf.wav"), "B 48 0-127 43-84 1/1");
    EXPECT_EQ (dynamics.at ("B_C3_ff.wav"), "B 48 0-127 85-127 1/1");

    const auto values = mapped ({ recording ("60_40"), recording ("60_100"), recording ("62_127") });
    EXPECT_EQ (values.at ("60_40.wav"), "Folder 60 0-60 1-40 1/1");
    EXPECT_EQ (values.at ("60_100.wav"), "Folder 60 0-60 41-127 1/1");
    EXPECT_EQ (values.at ("62_127.wav"), "Folder 62 61-127 1-127 1/1");

    // Numbers 1, 2, 3 count layers.
    const auto counted = mapped ({ recording ("C_C3_vel1"), recording ("C_C3_vel2"), recording ("C_C3_vel3") });
    EXPECT_EQ (counted.at ("C_C3_vel2.wav"), "C 48 0-127 43-84 1/1");
}

// The file's own root wins over its name; instruments are told apart by
// their words, whatever their case; what cannot be placed is left out with
// the reason, never guessed.
TEST (RecordingMapper, LeavesOutWhatTheNamesDoNotTell)
{
    const auto result = mapped ({
        recording ("Pno_C3_v1"), recording ("pno_c3_v1"),      // the same root, velocity and take
        recording ("Pno_D3_v1", 62), recording ("Pno_D3_v2", 62),   // the files' own root, not the name's D3 (50)
        recording ("Pno_E3"), recording ("Pno_E3_v1"),         // a velocity among files with one
        recording ("Pno_G3_v1"), recording ("Pno_G3_v2"), recording ("Pno_G3_pp"),   // another kind
        recording ("kick_v3"), recording ("snare", 38),       // no note; a root from the file alone
        recording ("Pno_A3_A4"), recording ("Pno_B3", std::nullopt, 4),
    });

    EXPECT_EQ (result.at ("Pno_C3_v1.wav"), "out: it claims the same root, C3 (48), velocity, v1, and take, 1, as pno_c3_v1.wav");
    EXPECT_EQ (result.at ("pno_c3_v1.wav"), "out: it claims the same root, C3 (48), velocity, v1, and take, 1, as Pno_C3_v1.wav");
    EXPECT_EQ (result.at ("Pno_D3_v1.wav"), "Pno 62 59-127 1-63 1/1");
    EXPECT_EQ (result.at ("Pno_D3_v2.wav"), "Pno 62 59-127 64-127 1/1");
    EXPECT_EQ (result.at ("Pno_E3.wav"), "out: it gives no velocity, while other files of \"Pno\" on E3 (52) do (as \"v1\")");
    EXPECT_EQ (result.at ("Pno_E3_v1.wav"), "Pno 52 0-53 1-127 1/1");
    EXPECT_EQ (result.at ("Pno_G3_v1.wav"), "Pno 55 54-58 1-63 1/1");
    EXPECT_NE (result.at ("Pno_G3_pp.wav").find ("is a dynamic, while the other files of \"Pno\" give a layer number"), std::string::npos);
    EXPECT_EQ (result.at ("kick_v3.wav"), "out: its name gives no note, and the file no root key");
    EXPECT_EQ (result.at ("snare.wav"), "snare 38 0-127 1-127 1/1");
    EXPECT_NE (result.at ("Pno_A3_A4.wav").find ("cannot be read: it names more than one note"), std::string::npos);
    EXPECT_NE (result.at ("Pno_B3.wav").find ("has 4 channels"), std::string::npos);
}
} // namespace

// --- vh-import on a folder, as a user runs it ------------------------------------------

namespace
{
constexpr double rate = 44100.0;

// A tone of its own per file, so that a render tells which file sounded.
void writeTone (const juce::File& file, double leftHz, double rightHz = 0.0)
{
    const int channels = rightHz > 0.0 ? 2 : 1;
    juce::AudioBuffer<float> tone (channels, (int) (0.6 * rate));

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (ch == 0 ? leftHz : rightHz) * i / rate));

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;
    const auto extension = file.getFileExtension();
    juce::AudioFormat& format = extension == ".flac" ? (juce::AudioFormat&) flac : extension == ".aif" ? (juce::AudioFormat&) aiff : wav;
    ASSERT_TRUE (AudioFixtures::write (file, format, tone, 16, rate));
}

// The pitch of a channel between two moments, from its rising zero crossings.
double pitchOf (const juce::AudioBuffer<float>& audio, int channel, double from, double to)
{
    const int a = (int) (from * rate), b = std::min (audio.getNumSamples(), (int) (to * rate));
    int crossings = 0;

    for (int i = a + 1; i < b; ++i)
        if (audio.getSample (channel, i - 1) < 0.0f && audio.getSample (channel, i) >= 0.0f)
            ++crossings;

    return crossings * rate / std::max (1, b - a);
}

juce::File writeMidi (const juce::File& file, const std::vector<std::pair<int, int>>& notes, double spacing)
{
    juce::MidiMessageSequence sequence;

    for (size_t i = 0; i < notes.size(); ++i)
    {
        const double start = spacing * (double) i + 0.1;   // seconds; 1920 ticks a second below
        sequence.addEvent (juce::MidiMessage::noteOn (1, notes[i].first, (juce::uint8) notes[i].second), 1920.0 * start);
        sequence.addEvent (juce::MidiMessage::noteOff (1, notes[i].first), 1920.0 * (start + 0.2));
    }

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (sequence);
    juce::FileOutputStream stream (file);
    midi.writeTo (stream);
    return file;
}
}

// A folder of mono and stereo recordings, in folders and formats of their own,
// becomes an instrument that plays each layer and each take where its name put
// it, the stereo file's channels on their sides.
TEST (RecordingImportProgram, PlaysEachLayerAndTakeWhereItsNameSaysIt)
{
    TempFolder temp;
    const auto folder = temp.getChildFile ("Organ");
    writeTone (folder.getChildFile ("low/Organ_C3_v1_rr1.wav"), 220.0);
    writeTone (folder.getChildFile ("low/Organ_C3_v1_rr2.flac"), 330.0);
    writeTone (folder.getChildFile ("low/Organ-C3-v2-rr1.wav"), 440.0);
    writeTone (folder.getChildFile ("low/organ c3 v2 rr2.aif"), 550.0);
    writeTone (folder.getChildFile ("Organ.G3.v1.wav"), 660.0);
    writeTone (folder.getChildFile ("Organ_G3_v2.wav"), 770.0, 880.0);

    const auto out = temp.getChildFile ("out");
    const auto run = runTool (VH_IMPORT, { folder.getFullPathName(), "-o", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("files: 6")) << run.output;
    EXPECT_TRUE (run.output.contains ("stereo files: 1")) << run.output;
    EXPECT_TRUE (out.getChildFile ("Vormak_Halvic.xml").loadFileAsString().contains ("<Patch name=\"Organ\">"));

    // Each layer twice: its takes, in turn.
    const std::vector<std::pair<int, int>> notes { { 48, 40 }, { 48, 40 }, { 48, 100 }, { 48, 100 }, { 55, 40 }, { 55, 100 } };
    constexpr double spacing = 0.7;
    const auto midi = writeMidi (temp.getChildFile ("notes.mid"), notes, spacing);
    const auto wav = temp.getChildFile ("notes.wav");
    const auto render = runTool (VH_RENDER, { "--data", out.getFullPathName(), "--midi", midi.getFullPathName(), "--out", wav.getFullPathName(),
                                              "--rate", "44100", "--tail", "1" });
    ASSERT_EQ (render.exitCode, 0) << render.output;
    const auto audio = AudioFixtures::read (wav);
    ASSERT_EQ (audio.getNumChannels(), 2);

    std::vector<long> left, right;

    for (size_t i = 0; i < notes.size(); ++i)
    {
        const double start = spacing * (double) i + 0.1;
        left.push_back (std::lround (pitchOf (audio, 0, start + 0.03, start + 0.18) / 110.0));
        right.push_back (std::lround (pitchOf (audio, 1, start + 0.03, start + 0.18) / 110.0));
    }

    // In multiples of 110 Hz: the soft takes 2 and 3, the loud ones 4 and 5, then G3 soft, and loud in stereo.
    EXPECT_EQ (std::set<long> (left.begin(), left.begin() + 2), (std::set<long> { 2, 3 }));
    EXPECT_EQ (std::set<long> (left.begin() + 2, left.begin() + 4), (std::set<long> { 4, 5 }));
    EXPECT_EQ (std::vector<long> (left.begin(), left.begin() + 4), std::vector<long> (right.begin(), right.begin() + 4));
    EXPECT_EQ (left[4], 6);
    EXPECT_EQ (right[4], 6);
    EXPECT_EQ (left[5], 7);
    EXPECT_EQ (right[5], 8);
}

// What the names do not tell is shown before anything is written, and named
// after: a dry run prints the mapping and writes nothing; the import leaves
// the files out, says so, and refuses a folder where nothing maps.
TEST (RecordingImportProgram, ShowsAndReportsWhatItLeavesOut)
{
    TempFolder temp;
    const auto folder = temp.getChildFile ("Pads");
    writeTone (folder.getChildFile ("Pad_C3.wav"), 220.0);
    writeTone (folder.getChildFile ("pad-c3.flac"), 330.0);
    writeTone (folder.getChildFile ("Pad_G3.wav"), 440.0);
    writeTone (folder.getChildFile ("room tone.wav"), 550.0);
    folder.getChildFile ("notes.txt").replaceWithText ("recorded in the hall");
    const auto out = temp.getChildFile ("out");

    const auto dry = runTool (VH_IMPORT, { folder.getFullPathName(), "--dry-run", "--spread", "up" });
    ASSERT_EQ (dry.exitCode, 0) << dry.output;
    const auto lines = juce::StringArray::fromLines (dry.output);
    EXPECT_TRUE (lines[0].startsWith ("file") && lines[0].contains ("root") && lines[0].contains ("velocities")) << dry.output;
    EXPECT_TRUE (lines[1].startsWith ("Pad_G3.wav") && lines[1].contains ("G3 (55)") && lines[1].contains ("G3..G9 (55-127)")) << dry.output;
    EXPECT_TRUE (dry.output.contains ("Left out (3):")) << dry.output;
    EXPECT_TRUE (dry.output.contains ("pad-c3.flac: it claims the same root, C3 (48)")) << dry.output;
    EXPECT_TRUE (dry.output.contains ("room tone.wav: its name gives no note")) << dry.output;
    EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "a dry run writes nothing";

    const auto run = runTool (VH_IMPORT, { folder.getFullPathName(), "-o", out.getFullPathName(), "--name", "Hall pad" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("vh-import: left out 3 files")) << run.output;
    const auto report = out.getChildFile ("import-report.txt").loadFileAsString();
    EXPECT_TRUE (report.contains ("Note: Pad_C3.wav left out: it claims the same root")) << report;
    EXPECT_TRUE (report.contains ("files that are not audio (skipped) (1x): notes.txt")) << report;
    EXPECT_TRUE (out.getChildFile ("Vormak_Halvic.xml").loadFileAsString().contains (
        "<Sound name=\"Pad G3\" noteRangeFrom=\"0\" noteRangeTo=\"127\" centerNote=\"55\"/>"));
    EXPECT_TRUE (out.getChildFile ("Vormak_Halvic.xml").loadFileAsString().contains ("<Patch name=\"Hall pad\">"));

    const auto nothing = temp.getChildFile ("nothing");
    writeTone (nothing.getChildFile ("room tone.wav"), 220.0);
    const auto refused = runTool (VH_IMPORT, { nothing.getFullPathName(), "-o", temp.getChildFile ("none").getFullPathName() });
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_TRUE (refused.output.contains ("no file's name places it on a key") && refused.output.contains ("nothing written")) << refused.output;
    EXPECT_FALSE (temp.getChildFile ("none").exists());

    EXPECT_EQ (runTool (VH_IMPORT, { folder.getFullPathName(), "-o", out.getFullPathName(), "--spread", "sideways" }).exitCode, 2);
    EXPECT_EQ (runTool (VH_IMPORT, { folder.getFullPathName(), "--dry-run", "--octave-offset", "one" }).exitCode, 2);
    const auto sfz = temp.getChildFile ("one.sfz");
    sfz.replaceWithText ("<region> sample=Pads/Pad_G3.wav\n");
    EXPECT_EQ (runTool (VH_IMPORT, { sfz.getFullPathName(), "-o", temp.getChildFile ("sfz").getFullPathName(), "--octave-offset", "1" }).exitCode, 2);
}

// A WAV file's "smpl" chunk and an AIFF file's "INST" chunk say the root and the
// loop themselves; they win over the name, and the report says where they differ.
TEST (RecordingFolderImport, TheFilesOwnRootAndLoopWinOverTheName)
{
    TempFolder temp;
    const auto folder = temp.getChildFile ("Choir");
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;

    juce::StringPairArray smpl;
    smpl.set ("MidiUnityNote", "62");
    smpl.set ("NumSampleLoops", "1");
    smpl.set ("Loop0Type", "0");
    smpl.set ("Loop0Start", "100");
    smpl.set ("Loop0End", "3999");
    ASSERT_TRUE (AudioFixtures::write (folder.getChildFile ("Choir_C3.wav"), wav, AudioFixtures::signal (1, 4410), 16, rate, 0, smpl));

    juce::StringPairArray inst;
    inst.set ("MidiUnityNote", "72");
    inst.set ("NumCuePoints", "2");
    inst.set ("Cue0Identifier", "1");
    inst.set ("Cue0Offset", "200");
    inst.set ("Cue1Identifier", "2");
    inst.set ("Cue1Offset", "2200");
    inst.set ("Loop0Type", "1");
    inst.set ("Loop0StartIdentifier", "1");
    inst.set ("Loop0EndIdentifier", "2");
    ASSERT_TRUE (AudioFixtures::write (folder.getChildFile ("Choir soprano.aiff"), aiff, AudioFixtures::signal (1, 3000), 16, rate, 0, inst));

    const auto imported = Importers::importRecordings (folder).instrument;
    ASSERT_EQ (imported.patches.size(), 2u) << imported.report.text();

    // In the files' order: "Choir soprano" before "Choir_C3".
    const auto& choir = imported.patches[1].placements.at (0);
    EXPECT_EQ (choir.sound, "Choir D4");
    EXPECT_EQ (choir.centerNote, 62);
    const auto& soprano = imported.patches[0].placements.at (0);
    EXPECT_EQ (soprano.sound, "Choir soprano C5");
    EXPECT_EQ (soprano.centerNote, 72);

    const auto& wavLoop = imported.sounds.at (1).layers.at (0).takes.at (0).loop;
    EXPECT_EQ (std::tie (wavLoop.mode, wavLoop.start, wavLoop.end), std::make_tuple ((int) SampleLoop::CONTINUOUS, 100, 3999));
    const auto& aiffLoop = imported.sounds.at (0).layers.at (0).takes.at (0).loop;
    EXPECT_EQ (std::tie (aiffLoop.mode, aiffLoop.start, aiffLoop.end), std::make_tuple ((int) SampleLoop::SUSTAIN, 200, 2199));

    const auto report = imported.report.text();
    EXPECT_TRUE (report.contains ("Choir_C3.wav: the file's own root key is D4 (62), its name says C3 (48); the file's is used")) << report;
    EXPECT_TRUE (report.contains ("loops: 2")) << report;
}
