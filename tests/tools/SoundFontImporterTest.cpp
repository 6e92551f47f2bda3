#include <gtest/gtest.h>

#include "CaseNames.h"
#include "Importers.h"
#include "SoundFontGenerators.h"
#include "SoundFontWriter.h"
#include "TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

// SoundFont 2 files written by the tests, imported into the shared model: what
// each preset, zone and generator becomes, what is reported, and how damaged
// files are refused.
namespace
{
namespace G = SoundFontGenerators;
using W = SoundFontWriter;

// Frames that differ from sample to sample and use the whole 16-bit range.
std::vector<int> frames (int count, int seed, int bits = 16)
{
    // Each value steps by 7919 modulo the full range, which is then moved down to be signed. At 16
    // bits and seed 1, frame 0 is 104729 % 65536 - 32768 = 6425 and frame 1 is 14344. As 7919 is
    // odd, no value repeats within 65536 frames, so a file that starts one frame off cannot match.
    // The product is computed in int, so counts must stay below about 270000.
    std::vector<int> out;
    const int full = 1 << (bits - 1);
    for (int i = 0; i < count; ++i)
        out.push_back ((int) ((i * 7919 + seed * 104729) % (2 * full)) - full);
    return out;
}

// The seed sets the starting value, so samples with different seeds hold different audio and a
// mix-up between them shows. Frames are made at 16 bits; a 24-bit test replaces them afterwards.
W::Sample sample (const std::string& name, int count, int seed, int originalPitch = 60)
{
    W::Sample s;
    s.name = name;
    s.frames = frames (count, seed);
    s.originalPitch = originalPitch;
    return s;
}

// A font of one preset playing one instrument.
W fontOf (std::vector<W::Sample> samples, std::vector<W::Zone> instrumentZones, std::vector<W::Generator> presetGenerators = {})
{
    // The last field of a zone is an index: into the samples for an instrument zone, into the
    // instruments for a preset zone. The 0 given to the preset's zone therefore plays "Inst", and
    // tests that add instruments or presets count on from there.
    W font;
    font.samples = std::move (samples);
    font.instruments.push_back ({ "Inst", std::move (instrumentZones) });
    font.presets.push_back ({ "Preset", 0, 0, { W::Zone { std::move (presetGenerators), 0 } } });
    return font;
}

// The frames of a channel of a WAV file as 32-bit integers with the sample in the top
// bits, and its depth.
std::vector<int> framesOf (const juce::File& file, int& bits, int channel = 0)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr || channel >= (int) reader->numChannels)
        return {};
    bits = (int) reader->bitsPerSample;
    std::vector<int> out ((size_t) reader->lengthInSamples), other (out.size());
    int* channels[] = { channel == 0 ? out.data() : other.data(), channel == 1 ? out.data() : other.data() };
    reader->read (channels, juce::jmin (2, (int) reader->numChannels), 0, (int) out.size(), false);
    return out;
}

// The levels in dB a placement gives the left and the right side, as the
// engine's linear balance plays its gain and pan (-200 for silence).
std::pair<float, float> sides (const ImportedPlacement& p)
{
    const auto side = [&] (float balance) { return balance <= 0.0f ? -200.0f : p.gainDb + 20.0f * std::log10 (balance); };
    return { side (p.pan > 0.0f ? 1.0f - p.pan : 1.0f), side (p.pan < 0.0f ? 1.0f + p.pan : 1.0f) };
}

// Takes the half-open range from..to and scales it to match framesOf(): a shift of 16 for 16-bit
// data, 8 for 24-bit. It multiplies instead of using << because the values can be negative; the
// lowest, -32768 * 65536, still fits an int exactly.
std::vector<int> shifted (const std::vector<int>& values, size_t from, size_t to, int shift)
{
    std::vector<int> out;
    for (auto i = from; i < to; ++i)
        out.push_back (values[i] * (1 << shift));
    return out;
}

// Gives each test its own temporary folder, with the source font beside the staging folder and not
// in it, so whatever is found in staging came from the importer.
class SoundFontImporter : public ::testing::Test
{
protected:
    // Staging must exist before the importer is called, so it is created here. An ImportError
    // passes through to the test, which is how the refusal tests see it.
    ImportedInstrument import (W& font)
    {
        const auto file = font.write (folder.getChildFile ("test.sf2"));
        staging.createDirectory();
        return Importers::importSoundFont (file, staging);
    }

    // Returns the first match by reference into the instrument, so the instrument must outlive the
    // result.
    const ImportedSound& sound (const ImportedInstrument& instrument, const std::string& name)
    {
        for (const auto& s : instrument.sounds)
            if (s.name == name)
                return s;
        ADD_FAILURE() << "no sound " << name;
        static ImportedSound none;
        return none;
    }

    // Works like sound(), for sample files; the empty result on a miss has to be static for the
    // same reason.
    const ImportedSampleFile& sampleFile (const ImportedInstrument& instrument, const std::string& name)
    {
        for (const auto& s : instrument.samples)
            if (s.name == name)
                return s;
        ADD_FAILURE() << "no sample " << name;
        static ImportedSampleFile none;
        return none;
    }

    // The places an unmapped feature whose name holds `feature` was reported at, joined.
    static std::string reported (const ImportedInstrument& instrument, const std::string& feature)
    {
        // Each place ends in a newline, so a test can compare the whole string to prove that
        // exactly one place was reported, or search it for one place among several. An empty
        // string means that no feature name matched.
        std::string places;
        for (const auto& [name, where] : instrument.report.unmapped())
            if (name.find (feature) != std::string::npos)
                for (const auto& w : where)
                    places += w + "\n";
        return places;
    }

    TempFolder folder;
    // Initialised from folder, so it has to stay declared after it: members are built in
    // declaration order.
    juce::File staging = folder.getChildFile ("staging");
};

TEST_F (SoundFontImporter, ZonesBecomePlacedSoundsWithVelocityLayers)
{
    W font = fontOf ({ sample ("low soft", 300, 1, 48), sample ("low loud", 300, 2, 48), sample ("high", 200, 3, 72) },
                     { W::Zone { { W::range (G::keyRange, 0, 59), W::range (G::velRange, 0, 63), { G::overridingRootKey, 47 } }, 0 },
                       W::Zone { { W::range (G::keyRange, 0, 59), W::range (G::velRange, 64, 127), { G::overridingRootKey, 47 },
                                   { G::initialAttenuation, 60 } }, 1 },
                       W::Zone { { W::range (G::keyRange, 60, 127), { G::coarseTune, 1 }, { G::fineTune, -20 } }, 2 } });
    font.samples[2].pitchCorrection = 5;
    font.presets[0].name = "Grand";
    font.engineer = "Zo\xc3\xab Maker";   // UTF-8, as newer editors write
    font.copyright = "\xa9 CC0";           // Latin-1, as older ones did
    font.comment = "Recorded in one take.\nSecond line.";

    const auto instrument = import (font);

    EXPECT_EQ (instrument.name, "Test font");
    const std::vector<std::string> about { "Test font", "Engineer: Zo\xc3\xab Maker", "Copyright: \xc2\xa9 CC0", "Recorded in one take.", "Second line.",
                                           "Imported from test.sf2" };
    EXPECT_EQ (instrument.about, about);

    ASSERT_EQ (instrument.patches.size(), 1u);
    const auto& patch = instrument.patches[0];
    EXPECT_EQ (patch.name, "Grand");
    EXPECT_EQ (patch.velocityCurve, "square");   // SoundFont 2's velocity to level: (velocity / 127) squared
    ASSERT_EQ (patch.placements.size(), 2u);

    // The two velocity zones on the low keys share one placement: one sound, two layers.
    const auto& low = patch.placements[0];
    EXPECT_EQ (std::tie (low.noteFrom, low.noteTo, low.centerNote, low.tuneSt, low.layer), std::make_tuple (0, 59, 47, 0, 0));
    const auto& lowSound = sound (instrument, low.sound);
    ASSERT_EQ (lowSound.layers.size(), 2u);
    EXPECT_EQ (lowSound.layers[0].gainDb, 0.0f);
    EXPECT_FLOAT_EQ (lowSound.layers[1].gainDb, -2.4f);   // 60 cB, of which FluidSynth plays 0.4
    EXPECT_EQ (sampleFile (instrument, lowSound.layers[1].takes[0].sample).numFrames, 300);

    // MIDI velocity 63 plays the soft layer only, 64 the loud one only: the engine
    // takes a layer when from < velocity / 127 <= to.
    const auto plays = [] (const ImportedLayer& l, int velocity) { const float v = (float) velocity / 127.0f; return l.velocityFrom < v && v <= l.velocityTo; };
    EXPECT_TRUE (plays (lowSound.layers[0], 1) && plays (lowSound.layers[0], 63) && ! plays (lowSound.layers[0], 64));
    EXPECT_TRUE (plays (lowSound.layers[1], 64) && plays (lowSound.layers[1], 127) && ! plays (lowSound.layers[1], 63));

    // Coarse 1, fine -20 and the sample's correction of 5 cents: 85 cents, the nearest semitone and what is left.
    const auto& high = patch.placements[1];
    EXPECT_EQ (std::tie (high.noteFrom, high.noteTo, high.centerNote, high.tuneSt, high.layer), std::make_tuple (60, 127, 72, 1, 0));
    EXPECT_FLOAT_EQ (high.tuneCt, -15.0f);

    // Every sample's frames, exactly, in a 16-bit WAV file at its rate.
    ASSERT_EQ (instrument.samples.size(), 3u);
    for (size_t n = 0; n < 3; ++n)
    {
        const auto& file = sampleFile (instrument, font.samples[n].name);
        int bits = 0;
        EXPECT_EQ (framesOf (file.file, bits), shifted (font.samples[n].frames, 0, font.samples[n].frames.size(), 16)) << file.name;
        EXPECT_EQ (bits, 16);
        EXPECT_EQ (file.sampleRate, 44100.0);
        EXPECT_TRUE (file.file.isAChildOf (staging));
    }

    const auto& counts = instrument.report.importedCounts();
    EXPECT_EQ (counts.at ("patches"), 1);
    EXPECT_EQ (counts.at ("sounds"), 2);
    EXPECT_EQ (counts.at ("layers"), 3);
    EXPECT_EQ (counts.at ("samples"), 3);
    EXPECT_TRUE (instrument.report.unmapped().empty()) << instrument.report.text();
}

TEST_F (SoundFontImporter, PresetGeneratorsAddToInstrumentOnesAndNarrowTheirRanges)
{
    W font = fontOf ({ sample ("lead", 100, 1) },
                     { W::Zone { { { G::fineTune, 5 }, { G::pan, -100 }, { G::initialAttenuation, 20 } } },   // global zone
                       W::Zone { { W::range (G::keyRange, 40, 80), { G::fineTune, 7 } }, 0 } },
                     { W::range (G::keyRange, 50, 100), { G::coarseTune, 2 }, { G::initialAttenuation, 30 }, { G::pan, 200 },
                       { G::startAddrsOffset, 4 } });
    font.presets[0].zones.insert (font.presets[0].zones.begin(), W::Zone { { { G::fineTune, 10 } } });   // the preset's global zone
    // Presets whose attenuation lies below the instrument's raise the level, as FluidSynth does, by at most 4.5 dB.
    for (const auto& [name, attenuation] : { std::make_pair ("Louder", -70), std::make_pair ("Loudest", -500) })
        font.presets.push_back ({ name, (int) font.presets.size(), 0, { W::Zone { { { G::initialAttenuation, attenuation }, { G::pan, 200 } }, 0 } } });

    const auto instrument = import (font);

    ASSERT_EQ (instrument.patches.size(), 3u);
    ASSERT_EQ (instrument.patches[0].placements.size(), 1u);
    const auto& p = instrument.patches[0].placements[0];
    EXPECT_EQ (std::tie (p.noteFrom, p.noteTo, p.centerNote, p.tuneSt), std::make_tuple (50, 80, 60, 2));
    EXPECT_FLOAT_EQ (p.tuneCt, 17.0f);     // 10 from the preset, 7 overriding the instrument's 5
    // 20 + 30 centibels at 0.4 dB each, on a zone panned -100 + 200 tenths of a
    // percent: FluidSynth's sine law gives pan 100 -1.60 dB left and +1.17 dB right of the middle.
    EXPECT_NEAR (sides (p).first, -2.0f - 1.60f, 0.01f);
    EXPECT_NEAR (sides (p).second, -2.0f + 1.17f, 0.01f);
    EXPECT_NEAR (sides (instrument.patches[1].placements.at (0)).first, 2.0f - 1.60f, 0.01f);   // 20 - 70 cB
    EXPECT_NEAR (sides (instrument.patches[2].placements.at (0)).first, 4.5f - 1.60f, 0.01f);

    // A sample offset is the instrument's to give: in a preset zone it is reported and the sample stays whole.
    EXPECT_NE (reported (instrument, "startAddrsOffset in a preset zone").find ("preset \"Preset\" (bank 0, program 0) zone 2"), std::string::npos)
        << instrument.report.text();
    EXPECT_EQ (instrument.samples.at (0).numFrames, 100);
}

// One row of the loop table: the generators of a single instrument zone and what must come out of
// them.
struct LoopCase
{
    const char* what;
    std::vector<W::Generator> generators;
    // The end is exclusive here, unlike loopEnd below: 0 and 1000 mean the whole sample.
    int first, end;                         // the frames of the source sample the file holds
    int mode, loopStart, loopEnd;           // the take's loop: end inclusive, relative to the file
    bool reported;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LoopCase. Without it a failure would print the raw bytes of the struct.
void PrintTo (const LoopCase& c, std::ostream* os) { *os << c.what; }

class SoundFontLoops : public SoundFontImporter, public ::testing::WithParamInterface<LoopCase> {};

// The source sample: 1000 frames with a loop over frames 100 to 899.
TEST_P (SoundFontLoops, OffsetsMoveTheFramesAndTheLoop)
{
    const auto& c = GetParam();
    auto s = sample ("tone", 1000, 4);
    s.loopStart = 100;
    // The font's loop end is one past the last looped frame, while the model's is the last frame
    // itself, so an unmoved loop comes out as 100 to 899.
    s.loopEnd = 900;
    W font = fontOf ({ s }, { W::Zone { c.generators, 0 } });

    const auto instrument = import (font);

    ASSERT_EQ (instrument.samples.size(), 1u);
    int bits = 0;
    EXPECT_EQ (framesOf (instrument.samples[0].file, bits), shifted (s.frames, (size_t) c.first, (size_t) c.end, 16));
    const auto& loop = instrument.sounds.at (0).layers.at (0).takes.at (0).loop;
    EXPECT_EQ (std::tie (loop.mode, loop.start, loop.end), std::tie (c.mode, c.loopStart, c.loopEnd));
    EXPECT_EQ (! reported (instrument, "loops outside").empty(), c.reported) << instrument.report.text();
}

// In the row that moves everything, the file holds frames 10 to 979; the loop starts at 100 + 5 -
// 10 = 95 and ends at 900 - 50 - 1 - 10 = 839. In the coarse row the start is 32768 - 32700 = 68,
// the loop start 100 - 32768 + 32767 = 99, and both loop ends drop by 68 to 31 and 831. In the
// last row the sample ends at 800, before the loop does. The descriptions become test names, which
// GoogleTest needs to be unique.
INSTANTIATE_TEST_SUITE_P (Table, SoundFontLoops, ::testing::Values (
    LoopCase { "mode 0 plays without the loop", { { G::sampleModes, 0 } }, 0, 1000, SampleLoop::NONE, 0, 0, false },
    LoopCase { "mode 1 loops continuously", { { G::sampleModes, 1 } }, 0, 1000, SampleLoop::CONTINUOUS, 100, 899, false },
    LoopCase { "mode 2 counts as no loop", { { G::sampleModes, 2 } }, 0, 1000, SampleLoop::NONE, 0, 0, false },
    LoopCase { "mode 3 loops while held", { { G::sampleModes, 3 } }, 0, 1000, SampleLoop::SUSTAIN, 100, 899, false },
    LoopCase { "offsets move the ends and the loop",
               { { G::sampleModes, 1 }, { G::startAddrsOffset, 10 }, { G::endAddrsOffset, -20 }, { G::startloopAddrsOffset, 5 },
                 { G::endloopAddrsOffset, -50 } }, 10, 980, SampleLoop::CONTINUOUS, 95, 839, false },
    LoopCase { "coarse offsets count 32768 frames",
               { { G::sampleModes, 3 }, { G::startAddrsCoarseOffset, 1 }, { G::startAddrsOffset, -32700 },
                 { G::startloopAddrsCoarseOffset, -1 }, { G::startloopAddrsOffset, 32767 } }, 68, 1000, SampleLoop::SUSTAIN, 31, 831, false },
    LoopCase { "a loop cut off by the end offset is dropped", { { G::sampleModes, 1 }, { G::endAddrsOffset, -200 } },
               0, 800, SampleLoop::NONE, 0, 0, true }),
    [] (const auto& testCase) { return CaseNames::name (testCase.param.what); });

TEST_F (SoundFontImporter, TwentyFourBitFontsGiveTwentyFourBitFiles)
{
    W font = fontOf ({ sample ("deep", 500, 5) }, { W::Zone { {}, 0 } });
    font.with24Bits = true;
    // Replaces the 16-bit frames with the same number of 24-bit ones, whose low bytes vary, so an
    // import that dropped the low 8 bits would fail the comparison.
    font.samples[0].frames = frames (500, 5, 24);

    const auto instrument = import (font);

    int bits = 0;
    EXPECT_EQ (framesOf (instrument.samples.at (0).file, bits), shifted (font.samples[0].frames, 0, 500, 8));
    EXPECT_EQ (bits, 24);
}

TEST_F (SoundFontImporter, EachZoneKeepsItsOwnVolumeEnvelope)
{
    // attack 1 s, hold 0.5 s, decay 2 s for 100 dB, sustain 6 dB down, release 0.25 s.
    const std::vector<W::Generator> envelope { { G::attackVolEnv, 0 }, { G::holdVolEnv, -1200 }, { G::decayVolEnv, 1200 },
                                               { G::sustainVolEnv, 60 }, { G::releaseVolEnv, -2400 } };
    auto a = envelope, b = envelope;
    a.push_back (W::range (G::keyRange, 0, 40));
    b.push_back (W::range (G::keyRange, 41, 80));
    // Key 60 keeps its decay; each key lower lengthens it by 200 timecents, each higher shortens it.
    W font = fontOf ({ sample ("s", 100, 1) }, { W::Zone { a, 0 }, W::Zone { b, 0 },
                                                  W::Zone { { W::range (G::keyRange, 81, 127) }, 0 },
                                                  W::Zone { { W::range (G::keyRange, 58, 62), { G::decayVolEnv, 0 }, { G::keynumToVolEnvDecay, 200 } }, 0 } });

    // A second preset, whose values add to the instrument's: a sustain of 1000 cB
    // or more is silence, reached after the whole decay (1200 + 2400 timecents,
    // 8 s), and an attack longer than the engine's 20 s is held to them.
    font.presets.push_back ({ "Pluck", 1, 0, { W::Zone { { { G::sustainVolEnv, 1000 }, { G::decayVolEnv, 2400 }, { G::attackVolEnv, 8000 } }, 0 } } });

    const auto instrument = import (font);

    ASSERT_EQ (instrument.patches.size(), 2u);
    const auto& patch = instrument.patches[0];
    const auto& e = patch.envelope;
    EXPECT_FLOAT_EQ (e.attackTime, 1.0f);
    EXPECT_FLOAT_EQ (e.holdTime, 0.5f);
    EXPECT_FLOAT_EQ (e.decayTime, 2.0f);   // the time for 100 dB: the engine's exponential decay
    EXPECT_FLOAT_EQ (e.sustainDb, -6.0f);
    EXPECT_FLOAT_EQ (e.releaseTime, 0.25f);
    EXPECT_EQ (std::make_tuple (e.attackCurve, e.decayCurve, e.releaseCurve),
               std::make_tuple (ImportedEnvelope::Curve::linear, ImportedEnvelope::Curve::exponential, ImportedEnvelope::Curve::exponential));

    // The patch has the envelope of the first two zones, which leave theirs to
    // it; the third has SoundFont 2's defaults (none but a release of at least
    // FluidSynth's 15.6 ms), and the key-scaled one a decay for each key.
    ASSERT_EQ (patch.placements.size(), 8u);
    EXPECT_FALSE (patch.placements[0].envelope.has_value());
    EXPECT_FALSE (patch.placements[1].envelope.has_value());
    ASSERT_TRUE (patch.placements[2].envelope.has_value());
    EXPECT_EQ (patch.placements[2].envelope->attackTime, 0.0f);
    EXPECT_FLOAT_EQ (patch.placements[2].envelope->releaseTime, 0.015625f);
    for (int key = 58; key <= 62; ++key)
    {
        const auto& p = patch.placements[(size_t) (3 + key - 58)];
        EXPECT_EQ (std::make_tuple (p.noteFrom, p.noteTo), std::make_tuple (key, key));
        ASSERT_TRUE (p.envelope.has_value());
        EXPECT_NEAR (p.envelope->decayTime, std::pow (2.0f, (60 - key) / 6.0f), 1e-5f) << key;
    }
    EXPECT_EQ (instrument.report.unmapped().size(), 1u) << "only the second preset's long attack: " << instrument.report.text();

    const auto& pluck = instrument.patches[1].envelope;
    EXPECT_FLOAT_EQ (pluck.sustainDb, -200.0f);
    EXPECT_NEAR (pluck.decayTime, 8.0f, 1e-5f);
    EXPECT_FLOAT_EQ (pluck.attackTime, 20.0f);
    EXPECT_FALSE (reported (instrument, "over 20 s").empty());
}

TEST_F (SoundFontImporter, KeyScaledTimesFollowRunsOfKeysWithinTheirTolerance)
{
    // 20 timecents a key: runs of 6 keys stray at most 50 timecents from their middle.
    W font = fontOf ({ sample ("s", 100, 1) }, { W::Zone { { W::range (G::keyRange, 48, 71), { G::holdVolEnv, 0 }, { G::keynumToVolEnvHold, 20 } }, 0 } });

    const auto instrument = import (font);

    const auto& placements = instrument.patches.at (0).placements;
    ASSERT_EQ (placements.size(), 4u);
    for (const auto& p : placements)
    {
        EXPECT_EQ (p.noteTo - p.noteFrom, 5);
        for (int key = p.noteFrom; key <= p.noteTo; ++key)
        {
            const auto own = std::pow (2.0, 20.0 * (60 - key) / 1200.0);
            const auto hold = p.envelope ? p.envelope->holdTime : instrument.patches[0].envelope.holdTime;
            EXPECT_LE (std::abs (1200.0 * std::log2 (hold / own)), 50.0 + 1e-3) << key;
        }
    }
}

// The halves of a stereo sample that an instrument plays alike (zones that
// differ in the half and its pan only), hard left and hard right, become one
// stereo sample: one sound, placed once with its balance in the middle, its
// channels the halves' frames exactly. Any other half sounds alone where its
// zone's pan puts it, as FluidSynth plays it: halves that cannot be one (of
// two lengths here), halves in the middle, a half whose partner is not played.
TEST_F (SoundFontImporter, StereoHalvesPlayedAlikeBecomeOneStereoSample)
{
    std::vector<W::Sample> samples { sample ("pad L", 200, 1), sample ("pad R", 200, 2), sample ("odd L", 200, 3), sample ("odd R", 150, 4) };
    for (int pair : { 0, 2 })
    {
        samples[(size_t) pair].type = 4;
        samples[(size_t) pair].link = pair + 1;
        samples[(size_t) pair + 1].type = 2;
        samples[(size_t) pair + 1].link = pair;
    }

    const auto keys = W::range (G::keyRange, 36, 96);
    W font = fontOf (samples, { W::Zone { { keys, { G::pan, -500 } }, 0 }, W::Zone { { keys, { G::pan, 500 } }, 1 } });
    font.instruments.push_back ({ "Odd", { W::Zone { { keys, { G::pan, -500 } }, 2 }, W::Zone { { keys, { G::pan, 500 } }, 3 } } });
    font.instruments.push_back ({ "Half", { W::Zone { { { G::pan, 100 } }, 0 } } });
    font.instruments.push_back ({ "Middle", { W::Zone { { keys }, 0 }, W::Zone { { keys }, 1 } } });
    font.presets.push_back ({ "Odd", 1, 0, { W::Zone { {}, 1 } } });
    font.presets.push_back ({ "Half", 2, 0, { W::Zone { {}, 2 } } });
    font.presets.push_back ({ "Middle", 3, 0, { W::Zone { {}, 3 } } });

    const auto instrument = import (font);
    ASSERT_EQ (instrument.patches.size(), 4u);

    const auto& placements = instrument.patches[0].placements;
    ASSERT_EQ (placements.size(), 1u);
    EXPECT_EQ (placements[0].pan, 0.0f);
    const auto& take = sound (instrument, placements[0].sound).layers.at (0).takes.at (0);
    EXPECT_EQ (take.sample, "pad");

    const auto pad = std::find_if (instrument.samples.begin(), instrument.samples.end(), [] (const auto& f) { return f.name == "pad"; });
    ASSERT_NE (pad, instrument.samples.end());
    EXPECT_EQ (pad->numChannels, 2);
    EXPECT_EQ (pad->numFrames, 200);
    int bits = 0;
    EXPECT_EQ (framesOf (pad->file, bits, 0), shifted (samples[0].frames, 0, 200, 16));
    EXPECT_EQ (framesOf (pad->file, bits, 1), shifted (samples[1].frames, 0, 200, 16));
    EXPECT_EQ (instrument.report.importedCounts().at ("stereo samples (a left and a right half)"), 1);

    const auto& odd = instrument.patches[1].placements;
    ASSERT_EQ (odd.size(), 2u);
    EXPECT_EQ (std::make_tuple (odd[0].pan, odd[1].pan), std::make_tuple (-1.0f, 1.0f));
    // Each half full on its side, as the stereo sample's channels are: 3 dB above a centred mono zone.
    EXPECT_NEAR (odd[0].gainDb, 3.01f, 0.01f);
    EXPECT_NEAR (placements[0].gainDb, 3.01f, 0.01f);
    EXPECT_NE (odd[0].layer, odd[1].layer);
    EXPECT_EQ (sound (instrument, odd[0].sound).layers.at (0).takes.at (0).sample, "odd L");
    EXPECT_EQ (sound (instrument, odd[1].sound).layers.at (0).takes.at (0).sample, "odd R");

    EXPECT_NEAR (sides (instrument.patches[2].placements.at (0)).first, -1.60f, 0.01f);
    // Both halves in the middle, at full velocity: two layers of one sound that sound together.
    const auto& middle = instrument.patches[3].placements;
    ASSERT_EQ (middle.size(), 1u);
    EXPECT_EQ (std::make_tuple (middle[0].pan, middle[0].gainDb), std::make_tuple (0.0f, 0.0f));
    EXPECT_EQ (sound (instrument, middle[0].sound).layers.size(), 2u);
    EXPECT_EQ (instrument.report.importedCounts().at ("stereo halves played alone, where their zone's pan puts them"), 5);
    EXPECT_TRUE (instrument.report.unmapped().empty()) << instrument.report.text();
    EXPECT_EQ (instrument.report.text().indexOf ("in no imported zone"), -1) << instrument.report.text();
}

TEST_F (SoundFontImporter, ScaleTuningPlacesKeyByKey)
{
    // With 50 cents a key, a placement that follows the keyboard by whole semitones cannot cover
    // several keys, so each key gets its own.
    W font = fontOf ({ sample ("s", 100, 1) },
                     { W::Zone { { W::range (G::keyRange, 60, 62), { G::scaleTuning, 50 } }, 0 },
                       // A drum zone on key 36 with a root of 60 that no key moves plays at the sample's own pitch.
                       W::Zone { { W::range (G::keyRange, 36, 36), { G::scaleTuning, 0 } }, 0 } });

    const auto instrument = import (font);

    const auto& placements = instrument.patches.at (0).placements;
    ASSERT_EQ (placements.size(), 4u);
    // Each placement is centred on its own key, and its tuning holds the distance from the root.
    // Key 61 is 50 cents above root 60, written as 1 semitone less 50 cents; key 62 is 100 cents,
    // exactly 1 semitone. Placements follow zone order, so key 36 comes last.
    const std::vector<std::tuple<int, int, int, float>> expected { { 60, 60, 0, 0.0f }, { 61, 61, 1, -50.0f }, { 62, 62, 1, 0.0f }, { 36, 36, 0, 0.0f } };
    for (size_t n = 0; n < 4; ++n)
        EXPECT_EQ (std::make_tuple (placements[n].noteFrom, placements[n].centerNote, placements[n].tuneSt, placements[n].tuneCt), expected[n]) << n;
}

TEST_F (SoundFontImporter, ExclusiveClassesBecomeChokeGroupsOverAnyKeys)
{
    const auto on = [] (int key, int cls) {
        std::vector<W::Generator> g { W::range (G::keyRange, key, key) };
        if (cls != 0)
            g.push_back ({ G::exclusiveClass, cls });
        return W::Zone { g, 0 };
    };
    // Hats on 42, 44 and 46 with toms between them; a class on 49 to 51.
    W font = fontOf ({ sample ("hit", 100, 1) }, { on (42, 1), on (43, 0), on (44, 1), on (45, 0), on (46, 1),
                                                    W::Zone { { W::range (G::keyRange, 49, 51), { G::exclusiveClass, 2 } }, 0 } });

    const auto instrument = import (font);

    const auto& patch = instrument.patches.at (0);
    EXPECT_TRUE (patch.keyGroups.empty());
    std::vector<std::tuple<int, std::string>> groups;
    for (const auto& p : patch.placements)
    {
        groups.push_back ({ p.noteFrom, p.chokeGroup });
        if (! p.chokeGroup.empty())
        {
            EXPECT_FLOAT_EQ (p.chokeTime, 0.13f);   // at 100 ms at least as far down as FluidSynth's cut
        }
    }
    const std::vector<std::tuple<int, std::string>> expected { { 42, "1" }, { 43, "" }, { 44, "1" }, { 45, "" }, { 46, "1" }, { 49, "2" } };
    EXPECT_EQ (groups, expected);
    EXPECT_TRUE (instrument.report.unmapped().empty()) << instrument.report.text();
}

TEST_F (SoundFontImporter, FilterModulationEnvelopeAndLfosBecomeThePlacementsModulation)
{
    W font = fontOf ({ sample ("s", 100, 1) },
                     { W::Zone { { W::range (G::keyRange, 0, 40), { G::initialFilterFc, 9000 }, { G::initialFilterQ, 100 },
                                   { G::modEnvToFilterFc, -2400 }, { G::attackModEnv, -1200 }, { G::decayModEnv, 0 },
                                   { G::sustainModEnv, 250 }, { G::releaseModEnv, 1200 },
                                   { G::freqVibLFO, 1200 }, { G::delayVibLFO, -1200 }, { G::vibLfoToPitch, -30 },
                                   { G::freqModLFO, 0 }, { G::delayModLFO, 0 }, { G::modLfoToPitch, 20 }, { G::modLfoToFilterFc, 600 },
                                   { G::modLfoToVolume, 30 } }, 0 },
                       W::Zone { { W::range (G::keyRange, 41, 80) }, 0 },
                       // A resonance on the open filter: no filter, but FluidSynth's lower level.
                       W::Zone { { W::range (G::keyRange, 81, 100), { G::initialFilterQ, 60 } }, 0 },
                       // Open (13500 cents), but the LFO moves it: a filter at 19.9 kHz.
                       W::Zone { { W::range (G::keyRange, 101, 127), { G::modLfoToFilterFc, -1200 } }, 0 } });

    const auto instrument = import (font);
    const auto& patch = instrument.patches.at (0);
    ASSERT_EQ (patch.placements.size(), 4u);

    // The plain zones' part is the patch's: no filter, no LFO, and a vibrato of
    // no depth at SoundFont 2's 8.176 Hz, for the modulation wheel to deepen.
    EXPECT_FALSE (patch.modulation.filter.has_value());
    EXPECT_FALSE (patch.modulation.lfo.has_value());
    ASSERT_TRUE (patch.modulation.vibrato.has_value());
    EXPECT_NEAR (patch.modulation.vibrato->rate, 8.176f, 1e-3f);
    EXPECT_EQ (patch.modulation.vibrato->depth, 0.0f);
    EXPECT_FALSE (patch.controllers.has_value());   // the wheel's 50 cents, CC 7, 11 and 10: the engine's defaults
    EXPECT_FALSE (patch.placements[1].modulation.any());

    const auto& m = patch.placements[0].modulation;
    ASSERT_TRUE (m.filter && m.vibrato && m.lfo);
    EXPECT_EQ (std::make_tuple (m.filter->type, m.filter->poles), std::make_tuple ((int) FilterDefinition::LOWPASS, 2));
    EXPECT_NEAR (m.filter->cutoff, 1480.0f, 0.1f);   // 9000 cents above 8.176 Hz
    EXPECT_FLOAT_EQ (m.filter->resonanceDb, 10.0f);
    EXPECT_EQ (m.filter->velocityTrack, 0.0f);       // FluidSynth leaves velocity to cutoff out
    // The envelope's decay counts from full level to 0 in SoundFont 2, its
    // release (as the engine's) at that pace from wherever it is.
    EXPECT_FLOAT_EQ (m.filter->attack, 0.26f * 0.5f);   // the straight line nearest to FluidSynth's convex attack
    EXPECT_FLOAT_EQ (m.filter->decay, 0.25f);
    EXPECT_FLOAT_EQ (m.filter->sustain, 0.75f);
    EXPECT_FLOAT_EQ (m.filter->release, 2.0f);
    EXPECT_EQ (m.filter->depth, -2400.0f);
    EXPECT_NEAR (m.vibrato->rate, 16.352f, 1e-3f);
    EXPECT_FLOAT_EQ (m.vibrato->delay, 0.5f);
    EXPECT_EQ (m.vibrato->depth, 30.0f);
    EXPECT_NEAR (m.lfo->rate, 8.176f, 1e-3f);
    EXPECT_FLOAT_EQ (m.lfo->delay, 1.0f);
    EXPECT_EQ (std::make_tuple (m.lfo->toPitch, m.lfo->toCutoff, m.lfo->toLevel), std::make_tuple (20.0f, 600.0f, 3.0f));
    // FluidSynth's resonance takes half its decibels off the pass band.
    const auto level = [&] (size_t n) { return sound (instrument, patch.placements[n].sound).layers.at (0).gainDb + patch.placements[n].gainDb; };
    EXPECT_FLOAT_EQ (level (0), -5.0f);
    EXPECT_FLOAT_EQ (level (2), -3.0f);
    EXPECT_FALSE (patch.placements[2].modulation.filter.has_value());

    const auto& moved = patch.placements[3].modulation;
    ASSERT_TRUE (moved.filter && moved.lfo);
    EXPECT_NEAR (moved.filter->cutoff, 19912.0f, 1.0f);
    EXPECT_EQ (moved.lfo->toCutoff, -1200.0f);
    EXPECT_TRUE (instrument.report.unmapped().empty()) << instrument.report.text();
}

// Zones of one key split by velocity and played otherwise become placements of
// their own, each sound holding only its zone's velocities: a note takes a
// voice of the placement whose velocities it falls in, none of the other's.
TEST_F (SoundFontImporter, ZonesOutsideANotesVelocityHaveNoLayerForIt)
{
    W font = fontOf ({ sample ("soft", 100, 1), sample ("loud", 100, 2) },
                     { W::Zone { { W::range (G::velRange, 0, 63), { G::releaseVolEnv, 0 } }, 0 },
                       W::Zone { { W::range (G::velRange, 64, 127) }, 1 } });

    const auto instrument = import (font);

    const auto& placements = instrument.patches.at (0).placements;
    ASSERT_EQ (placements.size(), 2u);
    EXPECT_NE (placements[0].layer, placements[1].layer);
    const auto& soft = sound (instrument, placements[0].sound).layers;
    const auto& loud = sound (instrument, placements[1].sound).layers;
    ASSERT_EQ (soft.size(), 1u);
    ASSERT_EQ (loud.size(), 1u);
    EXPECT_FLOAT_EQ (soft[0].velocityTo, 63.5f / 127.0f);
    EXPECT_FLOAT_EQ (loud[0].velocityFrom, 63.5f / 127.0f);
    EXPECT_FLOAT_EQ (loud[0].velocityTo, 1.0f);
}

TEST_F (SoundFontImporter, PatchesComeInBankAndProgramOrderWithOverlapsOnTheirOwnLayers)
{
    W font = fontOf ({ sample ("s", 100, 1) }, { W::Zone { {}, 0 } });
    // The numbers after the name are program, then bank. The presets are listed out of order on
    // purpose: sorted by bank and then program, "Keys" on program 2 comes first, "Keys" on program
    // 5 next and "Bells" in bank 1 last.
    font.presets = { { "Bells", 0, 1, { W::Zone { {}, 0 } } },
                     { "Keys", 5, 0, { W::Zone { {}, 0 } } },
                     { "Keys", 2, 0, { W::Zone { { W::range (G::keyRange, 0, 70) }, 0 }, W::Zone { { W::range (G::keyRange, 60, 127) }, 0 },
                                       W::Zone { { W::range (G::keyRange, 71, 127) }, 0 } } } };

    const auto instrument = import (font);

    ASSERT_EQ (instrument.patches.size(), 3u);
    EXPECT_EQ (instrument.patches[0].name, "Keys");
    // Only the later of two equal names gets the suffix; the first keeps its plain name.
    EXPECT_EQ (instrument.patches[1].name, "Keys (bank 0 program 5)");
    EXPECT_EQ (instrument.patches[2].name, "Bells");

    // 0-70 and 60-127 overlap; 71-127 fits beside 0-70 on its layer.
    std::vector<int> layers;
    for (const auto& p : instrument.patches[0].placements)
        layers.push_back (p.layer);
    EXPECT_EQ (layers, (std::vector<int> { 0, 1, 0 }));

    // One sample, one sound content (layers of the same sample and velocities): shared by every placement.
    EXPECT_EQ (instrument.samples.size(), 1u);
    EXPECT_EQ (instrument.sounds.size(), 1u);
}

TEST_F (SoundFontImporter, SampleNamesBecomeUniqueNamesWithoutFolders)
{
    // Each sample has a key of its own, so all three are used and imported.
    W font = fontOf ({ sample ("../a/b", 10, 1), sample ("../a/b", 10, 2), sample ("", 10, 3) },
                     { W::Zone { { W::range (G::keyRange, 0, 0) }, 0 }, W::Zone { { W::range (G::keyRange, 1, 1) }, 1 },
                       W::Zone { { W::range (G::keyRange, 2, 2) }, 2 } });

    const auto instrument = import (font);

    std::vector<std::string> names;
    for (const auto& s : instrument.samples)
        names.push_back (s.name);
    // Names become file names, so slashes and leading dots must not survive to lead out of the
    // folder. The second "../a/b" gets a number to stay apart from the first, and the empty name
    // is replaced by one made from the sample's index, 2.
    EXPECT_EQ (names, (std::vector<std::string> { "-a-b", "-a-b 2", "sample 2" }));
}

TEST_F (SoundFontImporter, ReportsWhatItCannotMapWithItsPlace)
{
    auto rom = sample ("rom piano", 10, 1);
    rom.type = 0x8001;
    W font = fontOf ({ sample ("s", 100, 1), rom },
                     { W::Zone { { { G::modEnvToPitch, 2000 }, { G::reverbEffectsSend, 50 }, { G::delayVolEnv, 0 } }, 0, 2 },
                       W::Zone { { W::range (G::keyRange, 0, 10), { G::delayVolEnv, -12000 } }, 0 },   // the default: nothing to report
                       W::Zone { { W::range (G::keyRange, 11, 20) }, 1 } });

    const auto instrument = import (font);

    EXPECT_EQ (instrument.report.unmapped().at ("modulators").size(), 2u);
    EXPECT_NE (reported (instrument, "modulators").find ("instrument \"Inst\" zone 1: modulator from source 0x0502 to initialFilterFc"), std::string::npos);
    EXPECT_EQ (reported (instrument, "generator modEnvToPitch"), "instrument \"Inst\" zone 1\n");
    EXPECT_EQ (reported (instrument, "generator reverbEffectsSend"), "instrument \"Inst\" zone 1\n");
    EXPECT_EQ (reported (instrument, "generator delayVolEnv"), "instrument \"Inst\" zone 1\n");
    EXPECT_NE (reported (instrument, "ROM samples").find ("zone 3 (sample \"rom piano\")"), std::string::npos);
    EXPECT_EQ (instrument.samples.size(), 1u);
    EXPECT_TRUE (instrument.report.text().contains ("modulators (2x)")) << instrument.report.text();
}

// Modulators that change nothing pass without a word (switching off channel
// pressure's vibrato, which the import leaves out anyway, among them); one that sets the
// modulation wheel's vibrato (CC 1 to vibLfoToPitch, replacing SoundFont 2's
// default of 50 cents) becomes the patch's controller; any other is reported.
TEST_F (SoundFontImporter, ModulatorsThatChangeNothingOrSetTheWheelAreCarriedOver)
{
    const W::Modulator wheelOff { 0x0081, G::vibLfoToPitch, 0 }, panAsDefault { 0x028a, G::pan, 1000 },
        nothing { 0x0102, G::initialFilterFc, 0, 0x0d02 }, pressureOff { 0x000d, G::vibLfoToPitch, 0 },
        wheelToModLfo { 0x0081, G::modLfoToPitch, -10 };
    W font = fontOf ({ sample ("s", 100, 1) }, { W::Zone { {}, -1, 0, { wheelOff } },   // the global zone's, for every zone
                                                  W::Zone { { W::range (G::keyRange, 0, 59) }, 0, 0, { panAsDefault, nothing, pressureOff } },
                                                  W::Zone { { W::range (G::keyRange, 60, 127) }, 0, 0, { wheelToModLfo } } });
    // A second preset whose zone gives the wheel 30 cents more than its instrument's 0.
    font.presets.push_back ({ "Wheel", 1, 0, { W::Zone { {}, 0, 0, { W::Modulator { 0x0081, G::vibLfoToPitch, 30 } } } } });

    const auto instrument = import (font);

    ASSERT_EQ (instrument.patches.size(), 2u);
    ASSERT_TRUE (instrument.patches[0].controllers.has_value());
    EXPECT_EQ (instrument.patches[0].controllers->modWheelToVibrato, 0.0f);
    ASSERT_TRUE (instrument.patches[1].controllers.has_value());
    EXPECT_EQ (instrument.patches[1].controllers->modWheelToVibrato, 30.0f);
    EXPECT_EQ (reported (instrument, "modulators"), "instrument \"Inst\" zone 3: modulator from source 0x0081 to modLfoToPitch\n")
        << instrument.report.text();
}

// Small files that would make a huge instrument: every preset zone times every
// zone of its instrument, or one sample cut into many files by offsets.
TEST_F (SoundFontImporter, HostileFontsAreRefusedBeforeTheyGrow)
{
    // 130 preset zones times 130 instrument zones make 16900, just over the limit of 16384, from a
    // font with only 260 zones.
    W multiplied = fontOf ({ sample ("s", 10, 1) }, std::vector<W::Zone> (130, W::Zone { {}, 0 }));
    multiplied.presets[0].zones = std::vector<W::Zone> (130, W::Zone { {}, 0 });
    // The inner catch checks the message and throws again, because EXPECT_THROW has to see the
    // exception itself.
    EXPECT_THROW ({
        try { import (multiplied); }
        catch (const ImportError& e) { EXPECT_NE (std::string (e.what()).find ("more than 16384 zones"), std::string::npos) << e.what(); throw; }
    }, ImportError);

    // Each zone starts one frame later than the last, so no two can share a file. Seventy cuts of
    // a 20000-frame sample would write 1397585 frames, almost 70 times the source.
    std::vector<W::Zone> cuts;
    for (int offset = 0; offset < 70; ++offset)
        cuts.push_back (W::Zone { { W::range (G::keyRange, offset, offset), { G::startAddrsOffset, offset } }, 0 });
    W cut = fontOf ({ sample ("long", 20000, 1) }, cuts);
    EXPECT_THROW ({
        try { import (cut); }
        catch (const ImportError& e) { EXPECT_NE (std::string (e.what()).find ("cut the samples into more than 8 times"), std::string::npos) << e.what(); throw; }
    }, ImportError);
}

// Damaged and hostile files: an error naming the file and the byte, nothing written.
struct DamageCase
{
    const char* what;
    // Changes the font's bytes in place. The map gives, by chunk name, where that chunk's data
    // starts, so its size field is the four bytes before.
    std::function<void (std::string& bytes, std::map<std::string, size_t>& at)> damage;
    // A function, not a number, because the offset depends on the layout of the font, which is
    // known only once the test has built it.
    std::function<size_t (std::map<std::string, size_t>& at)> byte;
    const char* message;
};

void PrintTo (const DamageCase& c, std::ostream* os) { *os << c.what; }

// Writes little-endian, as RIFF does: 0x01020304 is stored as 04 03 02 01. All four bytes must
// already exist in the string, since it does not grow.
void put32 (std::string& bytes, size_t at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
}

class SoundFontDamage : public SoundFontImporter, public ::testing::WithParamInterface<DamageCase> {};

TEST_P (SoundFontDamage, IsRefusedWithTheByteOffset)
{
    const auto& c = GetParam();
    // The table's byte positions and messages depend on this font: two samples of 100 frames and
    // two instrument zones with no generators beyond their sample index. Changing it means working
    // the rows out again.
    W font = fontOf ({ sample ("a", 100, 1), sample ("b", 100, 2) }, { W::Zone { {}, 0 }, W::Zone { {}, 1 } });
    // Built before dataOffsets is used, as those offsets are positions within these bytes.
    const auto block = font.bytes();
    std::string bytes ((const char*) block.getData(), block.getSize());
    c.damage (bytes, font.dataOffsets);
    const auto file = folder.getChildFile ("damaged.sf2");
    file.replaceWithData (bytes.data(), bytes.size());   // which removes the file for no bytes
    // Brings the file back for the empty case, so that the importer meets a file of no bytes and
    // not a missing one.
    file.create();
    staging.createDirectory();

    try
    {
        Importers::importSoundFont (file, staging);
        // Reached only if nothing was thrown; FAIL also returns, so the staging check below is
        // then skipped.
        FAIL() << "imported";
    }
    catch (const ImportError& e)
    {
        const std::string message = e.what();
        const auto expected = file.getFullPathName().toStdString() + ": byte " + std::to_string (c.byte (font.dataOffsets)) + ": ";
        // rfind with position 0 tests for a prefix: the message must begin with the full path and
        // the exact byte, not just contain them.
        EXPECT_EQ (message.rfind (expected, 0), 0u) << message;
        EXPECT_NE (message.find (c.message), std::string::npos) << message;
    }

    EXPECT_EQ (staging.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Each row breaks one rule and keeps the others. 47 * 46 is still a whole number of records, so
// only the list's end is overrun. An inst record has its bag index after 20 bytes of name, and +
// 22 reaches the second record. ibag records take 4 bytes and their generator indices run 0, 1, 2;
// setting the middle one to 3 makes the last, at + 8, go back. The second sample starts at frame
// 146, after 100 frames and 46 of padding, and two such blocks make 292.
INSTANTIATE_TEST_SUITE_P (Table, SoundFontDamage, ::testing::Values (
    DamageCase { "not a SoundFont", [] (auto& b, auto&) { b = std::string ("RIFF\4\0\0\0WAVE", 12); }, [] (auto&) { return 0; }, "not a SoundFont 2 file" },
    DamageCase { "empty file", [] (auto& b, auto&) { b.clear(); }, [] (auto&) { return 0; }, "truncated" },
    DamageCase { "RIFF size past the end", [] (auto& b, auto&) { put32 (b, 4, (juce::uint32) b.size()); }, [] (auto&) { return 4; },
                 "past the end of the file" },
    DamageCase { "file cut short", [] (auto& b, auto& at) { b.resize (at["pgen"]); }, [] (auto&) { return 4; }, "truncated" },
    DamageCase { "chunk size past its list", [] (auto& b, auto& at) { put32 (b, at["shdr"] - 4, 47 * 46); },
                 [] (auto& at) { return at["shdr"] - 4; }, "past the end of the pdta list" },
    DamageCase { "hydra chunk of part records", [] (auto& b, auto& at) {
                     // shdr ends 8 bytes early, in the middle of a record; an empty chunk of another kind fills the list.
                     put32 (b, at["shdr"] - 4, 3 * 46 - 8);
                     // The size becomes 130, two records and 38 bytes. The 8 bytes freed hold a
                     // chunk name and a size of zero, so the list still adds up. The length given
                     // to std::string is needed, or it would stop at the first zero byte.
                     b.replace (at["shdr"] + 3 * 46 - 8, 8, std::string ("junk\0\0\0\0", 8)); },
                 [] (auto& at) { return at["shdr"] - 4; }, "records of 46 bytes" },
    DamageCase { "sample index out of range", [] (auto& b, auto& at) { b[at["igen"] + 2] = 7; },
                 [] (auto& at) { return at["igen"] + 2; }, "sampleID 7 out of range" },
    DamageCase { "bag index out of range", [] (auto& b, auto& at) { b[at["inst"] + 22 + 20] = 9; },
                 [] (auto& at) { return at["inst"] + 22 + 20; }, "bag index 9 out of range" },
    DamageCase { "bag index going back", [] (auto& b, auto& at) { b[at["ibag"] + 4] = 3; },
                 [] (auto& at) { return at["ibag"] + 8; }, "goes back" },
    DamageCase { "a 4 GB sample", [] (auto& b, auto& at) { put32 (b, at["shdr"] + 46 + 24, 0xffffffffu); },
                 [] (auto& at) { return at["shdr"] + 46 + 20; }, "claims frames 146 to 4294967295, outside the 292 frames of smpl" }),
    [] (const auto& testCase) { return CaseNames::name (testCase.param.what); });
}
