#include "AllocationCounter.h"
#include "ContainerWriter.h"
#include "ParameterHost.h"
#include "WrittenBin.h"
#include "definition/PatchDefinition.h"
#include "engine/XFadeSamplerSound.h"
#include "engine/XFadeSamplerVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using Sample = ContainerWriter::Sample;

// 32-bit float frames keep every value exact through the container.
Sample constant (const std::string& name, float value, int frames, int rate)
{
    return ContainerWriter::makeSample (name, std::vector<float> ((size_t) frames, value), 32, rate);
}

// Frame i holds i / 1024, so an interpolated read returns its position / 1024.
Sample ramp (const std::string& name, int frames, int rate)
{
    std::vector<float> values ((size_t) frames);

    for (int i = 0; i < frames; ++i)
        values[(size_t) i] = (float) i / 1024.0f;

    return ContainerWriter::makeSample (name, values, 32, rate);
}

SoundElementDefinition layer (const std::string& sampleName, float from, float to, float xTo = -1.0f)
{
    SoundElementDefinition e;
    e.sampleNames = { sampleName };
    e.velocityRangeFrom = from;
    e.velocityRangeTo = to;
    e.xFadeVelocityTo = xTo;
    return e;
}

SoundDefinition soundOf (std::vector<SoundElementDefinition> elements, int centerNote = 60)
{
    SoundDefinition s;
    s.soundElementDefinitions = std::move (elements);
    s.noteRangeFrom = 0;
    s.noteRangeTo = 127;
    s.centerNote = centerNote;
    return s;
}

// A synthesiser that lets tests start and stop voices the way the sampler does.
struct TestSynth : juce::Synthesiser
{
    using juce::Synthesiser::startVoice;
    using juce::Synthesiser::stopVoice;
};

// Voices, sounds and parameters around a container written in code. The
// envelope starts flat (full level from the first sample, no release) and
// velocity does not scale the level, so outputs show the voice's own maths.
struct VoiceRig
{
    explicit VoiceRig (std::vector<Sample> samples, double outputRate = 48000.0, int numVoices = 1)
        : written (ContainerWriter().addSamples (std::move (samples)))
    {
        *p.attackT = 0.0f;
        *p.holdT = 0.0f;
        *p.decayT = 0.0f;
        *p.sustainDb = 1.0f;
        *p.releaseT = 0.0f;
        *p.veloSens = 0.0f;

        for (int i = 0; i < numVoices; ++i)
            voices.push_back (static_cast<XFadeSamplerVoice*> (synth.addVoice (new XFadeSamplerVoice (&p, &written.bin, nullptr))));

        synth.setCurrentPlaybackSampleRate (outputRate);
    }

    XFadeSamplerSound* addSound (const SoundDefinition& definition)
    {
        definitions.push_back (std::make_unique<SoundDefinition> (definition));
        auto* sound = new XFadeSamplerSound (definitions.back().get(), &written.bin, missing);
        synth.addSound (sound);
        return sound;
    }

    // The sampler's order: key group, clear, the caller's preparations
    // (key-group values, overrides), start, cross-fade.
    void play (XFadeSamplerSound* sound, int note, float velocity,
               const std::function<void (XFadeSamplerVoice&)>& prepare = {}, int voiceIndex = 0)
    {
        auto& v = *voices[(size_t) voiceIndex];
        v.setKeyGroup (nullptr);
        v.clear();
        v.pitchNote = note;

        if (prepare)
            prepare (v);

        synth.startVoice (&v, sound, 1, note, velocity);
        v.calcXFade (velocity);
    }

    // Renders one block through the voice into a buffer pre-filled with fill.
    juce::AudioBuffer<float> render (int numSamples, int numChannels = 2, float fill = 0.0f, int voiceIndex = 0)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), fill, numSamples);

        voices[(size_t) voiceIndex]->renderNextBlock (buffer, 0, numSamples);
        return buffer;
    }

    XFadeSamplerVoice& voice (int index = 0) { return *voices[(size_t) index]; }

    WrittenBin written;
    ParameterHost host;
    PluginParameters& p = host.parameters;
    TestSynth synth;
    std::vector<XFadeSamplerVoice*> voices;
    std::vector<std::unique_ptr<SoundDefinition>> definitions;
    std::string missing;
};

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}

float semitones (float st) { return (float) std::exp2 ((double) st / 12.0); }
} // namespace

// --- Pitch ------------------------------------------------------------------

struct PitchCase
{
    const char* what;
    int sampleRate;
    int pitchNote, centerNote;
    int tuneSt;
    float tune, soundTuneCt;
    int keyGroupTuneSt;
    float keyGroupTune;
    float expectedIncrement;
};

class XFadeSamplerVoicePitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P (XFadeSamplerVoicePitch, IncrementFollowsRateRatioAndTuningSum)
{
    const auto& c = GetParam();
    VoiceRig rig ({ constant ("s", 0.5f, 64, c.sampleRate) });
    *rig.p.tuneSt = c.tuneSt;
    *rig.p.tune = c.tune;
    auto definition = soundOf ({ layer ("s", 0.0f, 1.0f) }, c.centerNote);
    definition.tuneCt = c.soundTuneCt;
    auto* sound = rig.addSound (definition);

    rig.play (sound, 64, 1.0f, [&] (XFadeSamplerVoice& v)
    {
        v.pitchNote = c.pitchNote;
        v.setKeyGroupParams (1.0f, 0.0f, c.keyGroupTuneSt, c.keyGroupTune, 1.0f);
    });

    ASSERT_EQ (rig.voice().getElementPlayData().size(), 1u);
    EXPECT_NEAR (rig.voice().getElementPlayData()[0].increment, c.expectedIncrement, 1.0e-6f * c.expectedIncrement);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, XFadeSamplerVoicePitch,
    ::testing::Values (
        PitchCase { "own rate at centre", 48000, 60, 60, 0, 0.0f, 0.0f, 0, 0.0f, 1.0f },
        PitchCase { "44.1 kHz at 48 kHz", 44100, 60, 60, 0, 0.0f, 0.0f, 0, 0.0f, 0.91875f },
        PitchCase { "44.1 kHz an octave up", 44100, 72, 60, 0, 0.0f, 0.0f, 0, 0.0f, 1.8375f },
        PitchCase { "an octave down", 48000, 48, 60, 0, 0.0f, 0.0f, 0, 0.0f, 0.5f },
        PitchCase { "tuneSt 1 + tune 0.5 + 50 cents", 48000, 60, 60, 1, 0.5f, 50.0f, 0, 0.0f, semitones (2.0f) },
        PitchCase { "key group tuning joins the sum", 48000, 60, 60, 3, 0.0f, 0.0f, -5, 0.25f, semitones (-1.75f) },
        PitchCase { "pitch note, not the played key", 48000, 62, 60, 0, 0.0f, 0.0f, 0, 0.0f, semitones (2.0f) },
        PitchCase { "centre note -1", 48000, 0, -1, 0, 0.0f, 0.0f, 0, 0.0f, semitones (1.0f) }));

TEST (XFadeSamplerVoice, Plays44100HzSampleAt48000HzWithLinearInterpolation)
{
    VoiceRig rig ({ ramp ("r", 2048, 44100) });
    auto* sound = rig.addSound (soundOf ({ layer ("r", 0.0f, 1.0f) }));
    rig.play (sound, 60, 1.0f);

    const auto out = rig.render (1000);

    for (int s = 0; s < 1000; ++s)
    {
        const float expected = (float) s * 0.91875f / 1024.0f;
        ASSERT_NEAR (out.getSample (0, s), expected, 2.0e-5f) << "sample " << s;
        ASSERT_EQ (out.getSample (1, s), out.getSample (0, s)) << "a mono sample feeds both sides";
    }
}

struct WheelCase
{
    int wheel, range;
    float expectedSemitones;
};

class XFadeSamplerVoiceWheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P (XFadeSamplerVoiceWheel, BendsTheIncrementOfEveryEntry)
{
    const auto& c = GetParam();
    VoiceRig rig ({ constant ("a", 0.5f, 64, 48000), constant ("b", 0.5f, 64, 44100) });
    *rig.p.pitchWheelRange = c.range;
    auto* sound = rig.addSound (soundOf ({ layer ("a", 0.0f, 0.5f), layer ("b", 0.5f, 1.0f) }));
    rig.play (sound, 60, 1.0f);

    rig.voice().pitchWheelMoved (c.wheel);

    const auto& entries = rig.voice().getElementPlayData();
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_FLOAT_EQ (entries[0].increment, semitones (c.expectedSemitones));
    EXPECT_FLOAT_EQ (entries[1].increment, 0.91875f * semitones (c.expectedSemitones));
    EXPECT_EQ (entries[0].position, 0.0f) << "the wheel moves no read position";
}

INSTANTIATE_TEST_SUITE_P (Cases, XFadeSamplerVoiceWheel,
                          ::testing::Values (WheelCase { 16383, 2, 2.0f }, WheelCase { 0, 2, -2.0f },
                                             WheelCase { 8192, 2, 0.0f }, WheelCase { 8192 + 4096, 12, 12.0f * 4096.0f / 8191.0f },
                                             WheelCase { 16383, 0, 0.0f }));

TEST (XFadeSamplerVoice, IgnoresTheWheelWithoutASound)
{
    VoiceRig rig ({});
    rig.voice().pitchWheelMoved (0);
    EXPECT_TRUE (rig.voice().getElementPlayData().empty());
}

// --- Start offset -----------------------------------------------------------

TEST (XFadeSamplerVoice, StartOffsetFromParameterOrOverrideInWholeFrames)
{
    VoiceRig rig ({ ramp ("r", 44110, 44100) });
    auto* sound = rig.addSound (soundOf ({ layer ("r", 0.0f, 1.0f) }));

    *rig.p.offsetT = 0.5f;
    rig.play (sound, 60, 1.0f);
    EXPECT_EQ (rig.voice().getElementPlayData()[0].position, 22050.0f);

    const auto out = rig.render (1);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 22050.0f / 1024.0f);

    rig.play (sound, 60, 1.0f, [] (XFadeSamplerVoice& v) { v.offsetTimeOverride = 0.25f; });
    EXPECT_EQ (rig.voice().getElementPlayData()[0].position, 11025.0f) << "the override wins";
    EXPECT_EQ (rig.voice().offsetTimeOverride, -1.0f) << "and is used up";

    rig.play (sound, 60, 1.0f, [] (XFadeSamplerVoice& v) { v.offsetTimeOverride = 0.0f; });
    EXPECT_EQ (rig.voice().getElementPlayData()[0].position, 0.0f) << "an override of 0 is an override";
}

// --- Cross-fade and layer choice ----------------------------------------------

namespace
{
// Two layers generated for two velocity layers: layer c spans c/2 to (c+1)/2
// and fades out until (c+2)/2. Their samples hold 0.25 and 0.5.
struct TwoLayers
{
    explicit TwoLayers (bool xFade)
    {
        auto definition = xFade ? soundOf ({ layer ("low", 0.0f, 0.5f, 1.0f), layer ("high", 0.5f, 1.0f, 1.5f) })
                                : soundOf ({ layer ("low", 0.0f, 0.5f), layer ("high", 0.5f, 1.0f) });
        definition.xFade = xFade;
        sound = rig.addSound (definition);
    }

    float gain (int entry) { return rig.voice().getElementPlayData()[(size_t) entry].currentGain; }

    VoiceRig rig { { constant ("low", 0.25f, 4096, 48000), constant ("high", 0.5f, 4096, 48000) } };
    XFadeSamplerSound* sound = nullptr;
};
} // namespace

struct XFadeCase
{
    float velocity;
    float lowWeight, highWeight;
    int first, last;
};

class XFadeSamplerVoiceXFade : public ::testing::TestWithParam<XFadeCase> {};

TEST_P (XFadeSamplerVoiceXFade, NeighbouringLayersShareTheVelocity)
{
    const auto& c = GetParam();
    TwoLayers layers (true);
    layers.rig.play (layers.sound, 60, c.velocity);

    EXPECT_NEAR (layers.gain (0), c.lowWeight, 1.0e-6f);
    EXPECT_NEAR (layers.gain (1), c.highWeight, 1.0e-6f);
    EXPECT_EQ (layers.rig.voice().getFirstActiveElement(), c.first);
    EXPECT_EQ (layers.rig.voice().getLastActiveElement(), c.last);

    const auto out = layers.rig.render (4);
    EXPECT_NEAR (out.getSample (0, 3), c.lowWeight * 0.25f + c.highWeight * 0.5f, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Cases, XFadeSamplerVoiceXFade,
                          ::testing::Values (XFadeCase { 0.75f, 0.5f, 0.5f, 0, 1 },
                                             XFadeCase { 0.25f, 0.5f, 0.0f, 0, 0 },
                                             XFadeCase { 1.0f, 0.0f, 1.0f, 1, 1 },
                                             XFadeCase { 0.5f, 1.0f, 0.0f, 0, 0 },
                                             XFadeCase { 0.6f, 0.8f, 0.2f, 0, 1 }));

TEST (XFadeSamplerVoice, VelocityGainScalesTheCrossFadeWeights)
{
    TwoLayers layers (true);
    *layers.rig.p.veloSens = 1.0f;
    layers.rig.play (layers.sound, 60, 0.75f);

    EXPECT_FLOAT_EQ (layers.rig.voice().getVelocityGain(), 0.75f);
    EXPECT_FLOAT_EQ (layers.gain (0), 0.5f * 0.75f);
    EXPECT_FLOAT_EQ (layers.gain (1), 0.5f * 0.75f);
}

struct LayerChoiceCase
{
    float velocity;
    int chosen;   // -1: none
};

class XFadeSamplerVoiceLayerChoice : public ::testing::TestWithParam<LayerChoiceCase> {};

TEST_P (XFadeSamplerVoiceLayerChoice, LowerBoundExclusiveUpperBoundInclusive)
{
    const auto& c = GetParam();
    TwoLayers layers (false);
    layers.rig.play (layers.sound, 60, c.velocity);

    EXPECT_EQ (layers.gain (0), c.chosen == 0 ? 1.0f : 0.0f);
    EXPECT_EQ (layers.gain (1), c.chosen == 1 ? 1.0f : 0.0f);
    EXPECT_EQ (layers.rig.voice().getFirstActiveElement(), c.chosen);
    EXPECT_EQ (layers.rig.voice().getLastActiveElement(), c.chosen);

    const auto out = layers.rig.render (2, 2, 3.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 1), 3.0f + (c.chosen == 0 ? 0.25f : c.chosen == 1 ? 0.5f : 0.0f));
}

INSTANTIATE_TEST_SUITE_P (Cases, XFadeSamplerVoiceLayerChoice,
                          ::testing::Values (LayerChoiceCase { 0.5f, 0 }, LayerChoiceCase { 0.5001f, 1 },
                                             LayerChoiceCase { 1.0f, 1 }, LayerChoiceCase { 0.0f, -1 },
                                             LayerChoiceCase { 0.01f, 0 }));

TEST (XFadeSamplerVoice, WithoutCrossFadeThePressureSetsOnlyTheVelocityGain)
{
    TwoLayers layers (false);
    *layers.rig.p.veloSens = 1.0f;
    layers.rig.play (layers.sound, 60, 0.3f);
    layers.rig.voice().calcXFade (0.9f);

    EXPECT_FLOAT_EQ (layers.gain (0), 0.9f) << "layer chosen by the note velocity 0.3";
    EXPECT_EQ (layers.gain (1), 0.0f);
}

TEST (XFadeSamplerVoice, ASilentVoiceIsFreedWhenReleased)
{
    TwoLayers layers (false);
    layers.rig.play (layers.sound, 60, 0.0f);   // below every layer
    layers.rig.render (8);
    EXPECT_TRUE (layers.rig.voice().isVoiceActive()) << "the key is still held";

    layers.rig.voice().stopNote (0.0f, true);
    const auto out = layers.rig.render (8, 2, 1.0f);
    EXPECT_FALSE (layers.rig.voice().isVoiceActive());
    EXPECT_EQ (out.getSample (0, 0), 1.0f);
}

// --- Pressure ---------------------------------------------------------------

TEST (XFadeSamplerVoice, PressureModesVisitEveryEntry)
{
    TwoLayers layers (true);
    *layers.rig.p.pressureMode = 1;   // "Pressure Abs"
    layers.rig.play (layers.sound, 60, 0.25f);

    EXPECT_EQ (layers.gain (1), 0.0f);
    EXPECT_EQ (layers.rig.voice().getFirstActiveElement(), 0);
    EXPECT_EQ (layers.rig.voice().getLastActiveElement(), 1);

    layers.rig.render (10);
    EXPECT_EQ (layers.rig.voice().getElementPlayData()[1].position, 10.0f) << "a silent entry still moves on";

    layers.rig.voice().pressureMoved (1.0f);
    EXPECT_FLOAT_EQ (layers.gain (0), 0.0f);
    EXPECT_FLOAT_EQ (layers.gain (1), 1.0f);
}

struct CatchCase
{
    const char* what;
    bool up;
    std::vector<float> pressures;
    std::vector<float> lowWeights;   // after each pressure; note velocity 0.6 gives 0.8
};

class XFadeSamplerVoiceCatch : public ::testing::TestWithParam<CatchCase> {};

TEST_P (XFadeSamplerVoiceCatch, PressureTakesOverOnceItMeetsTheVelocity)
{
    const auto& c = GetParam();
    TwoLayers layers (true);
    *layers.rig.p.pressureMode = 2;
    layers.rig.play (layers.sound, 60, 0.6f);

    for (size_t i = 0; i < c.pressures.size(); ++i)
    {
        if (c.up)
            layers.rig.voice().pressureCatchUp (c.pressures[i]);
        else
            layers.rig.voice().pressureCatchDown (c.pressures[i]);

        EXPECT_NEAR (layers.gain (0), c.lowWeights[i], 1.0e-6f) << "after pressure " << c.pressures[i];
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, XFadeSamplerVoiceCatch,
    ::testing::Values (
        CatchCase { "up: below is ignored until reached", true, { 0.4f, 0.55f, 0.7f, 0.2f }, { 0.8f, 0.8f, 0.6f, 0.4f } },
        CatchCase { "up: the velocity itself catches", true, { 0.6f, 0.1f }, { 0.8f, 0.2f } },
        CatchCase { "down: above is ignored until reached", false, { 0.8f, 0.65f, 0.5f, 0.9f }, { 0.8f, 0.8f, 1.0f, 0.2f } }));

// --- Gains, pan and output ------------------------------------------------------

struct PanCase
{
    float soundPan, pan, keyGroupPan;
    float left, right;
};

class XFadeSamplerVoicePan : public ::testing::TestWithParam<PanCase> {};

TEST_P (XFadeSamplerVoicePan, LinearBalanceAndMonoFoldDown)
{
    const auto& c = GetParam();
    VoiceRig rig ({ constant ("one", 1.0f, 64, 48000) });
    *rig.p.pan = c.pan;
    auto definition = soundOf ({ layer ("one", 0.0f, 1.0f) });
    definition.pan = c.soundPan;
    auto* sound = rig.addSound (definition);
    const auto prepare = [&] (XFadeSamplerVoice& v) { v.setKeyGroupParams (1.0f, c.keyGroupPan, 0, 0.0f, 1.0f); };

    rig.play (sound, 60, 1.0f, prepare);
    const auto stereo = rig.render (3);
    EXPECT_FLOAT_EQ (stereo.getSample (0, 2), c.left);
    EXPECT_FLOAT_EQ (stereo.getSample (1, 2), c.right);

    rig.play (sound, 60, 1.0f, prepare);
    const auto mono = rig.render (3, 1);
    EXPECT_FLOAT_EQ (mono.getSample (0, 2), (c.left + c.right) * 0.5f);
}

INSTANTIATE_TEST_SUITE_P (Cases, XFadeSamplerVoicePan,
                          ::testing::Values (PanCase { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f },
                                             PanCase { 0.5f, 0.0f, 0.0f, 0.5f, 1.0f },
                                             PanCase { -0.25f, 0.0f, 0.0f, 1.0f, 0.75f },
                                             PanCase { 0.0f, 0.5f, 0.0f, 0.5f, 1.0f },
                                             PanCase { 0.5f, -0.5f, -0.5f, 0.5f, 0.0f },
                                             PanCase { -0.5f, -1.0f, 0.0f, 1.0f, 0.0f },
                                             PanCase { 0.0f, 1.0f, 1.0f, 0.0f, 1.0f }));

struct GainCase
{
    const char* what;
    int soundLayer;
    float expected;
};

class XFadeSamplerVoiceGain : public ::testing::TestWithParam<GainCase> {};

TEST_P (XFadeSamplerVoiceGain, MultipliesMasterLayerKeyGroupBevelSoundElementAndVelocity)
{
    const auto& c = GetParam();
    VoiceRig rig ({ constant ("half", 0.5f, 64, 48000) });
    *rig.p.gain = 2.0f;
    *rig.p.veloSens = 1.0f;
    const float layerGains[] = { 0.5f, 0.25f, 2.0f, 3.0f };

    for (int l = 0; l < 4; ++l)
        *rig.p.layerGainDb[(size_t) l] = layerGains[l];

    auto element = layer ("half", 0.0f, 1.0f);
    element.gainDb = -20.0f;
    auto definition = soundOf ({ element });
    definition.gainDb = 20.0f;
    definition.layer = c.soundLayer;
    auto* sound = rig.addSound (definition);

    rig.play (sound, 60, 0.5f, [] (XFadeSamplerVoice& v) { v.setKeyGroupParams (3.0f, 0.0f, 0, 0.0f, 0.5f); });
    const auto out = rig.render (2);

    // gain 2 x key group 3 x bevel 0.5 x sound 10 x element 0.1 x velocity 0.5 x sample 0.5
    EXPECT_NEAR (out.getSample (0, 1), c.expected, 1.0e-5f);
    EXPECT_NEAR (out.getSample (1, 1), c.expected, 1.0e-5f);
    EXPECT_EQ (rig.voice().getLayerNumber(), c.soundLayer);
    EXPECT_TRUE (rig.voice().isPlayingLayer (c.soundLayer));
}

INSTANTIATE_TEST_SUITE_P (Cases, XFadeSamplerVoiceGain,
                          ::testing::Values (GainCase { "layer 0", 0, 0.75f * 0.5f },
                                             GainCase { "layer 3", 3, 0.75f * 3.0f },
                                             GainCase { "layer 4 has no parameter: unity", 4, 0.75f },
                                             GainCase { "negative layer: unity", -1, 0.75f }));

TEST (XFadeSamplerVoice, AddsIntoTheBlockFromItsStartSample)
{
    VoiceRig rig ({ constant ("one", 1.0f, 64, 48000) });
    auto* sound = rig.addSound (soundOf ({ layer ("one", 0.0f, 1.0f) }));
    rig.play (sound, 60, 1.0f);

    juce::AudioBuffer<float> buffer (2, 10);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.25f, 10);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.25f, 10);
    rig.voice().renderNextBlock (buffer, 3, 4);

    for (int s = 0; s < 10; ++s)
    {
        const bool written = s >= 3 && s < 7;
        EXPECT_EQ (buffer.getSample (0, s), written ? 1.25f : 0.25f) << s;
        EXPECT_EQ (buffer.getSample (1, s), written ? 0.75f : -0.25f) << s;
    }
}

TEST (XFadeSamplerVoice, RendersBlocksLongerThanItsScratchInPieces)
{
    VoiceRig rig ({ ramp ("r", 4096, 48000) });
    auto* sound = rig.addSound (soundOf ({ layer ("r", 0.0f, 1.0f) }));
    rig.play (sound, 60, 1.0f);

    const int n = Limits::voiceRenderChunk * 3 + 17;
    const auto out = rig.render (n);

    for (int s = 0; s < n; ++s)
        ASSERT_EQ (out.getSample (0, s), (float) s / 1024.0f) << s;
}

TEST (XFadeSamplerVoice, BlockSizesDoNotChangeTheSamples)
{
    // Attack, hold, decay to a sustain, then a release: whichever way the
    // blocks cut through the stages, the samples are the same.
    const auto renderInBlocks = [] (float sustain, int blockSize)
    {
        VoiceRig rig ({ ramp ("r", 4096, 44100) });
        *rig.p.attackT = 0.001f;
        *rig.p.holdT = 0.0005f;
        *rig.p.decayT = 0.002f;
        *rig.p.sustainDb = sustain;
        *rig.p.releaseT = 0.003f;
        auto* sound = rig.addSound (soundOf ({ layer ("r", 0.0f, 1.0f) }));
        rig.play (sound, 60, 1.0f);

        std::vector<float> samples;
        bool activeWhenReleased = false;

        for (int segment = 0; segment < 2; ++segment)
        {
            if (segment == 1)
            {
                activeWhenReleased = rig.voice().isVoiceActive();
                rig.voice().stopNote (0.0f, true);
            }

            for (int done = 0; done < 600; done += blockSize)
            {
                const auto out = rig.render (std::min (blockSize, 600 - done));

                for (int s = 0; s < out.getNumSamples(); ++s)
                    samples.push_back (out.getSample (0, s));
            }
        }

        return std::make_tuple (samples, activeWhenReleased, rig.voice().isVoiceActive());
    };

    for (float sustain : { 0.5f, 0.0f })
    {
        const auto reference = renderInBlocks (sustain, 600);
        EXPECT_EQ (std::get<1> (reference), sustain > 0.0f) << "a silent sustain ends the note by itself";
        EXPECT_FALSE (std::get<2> (reference)) << "the release has ended the note";

        for (int blockSize : { 1, 7, 100, 256 })
            EXPECT_EQ (renderInBlocks (sustain, blockSize), reference) << "sustain " << sustain << ", blocks of " << blockSize;
    }
}

// --- Release and the end of a note --------------------------------------------------

namespace
{
// At 1024 Hz, times of k/1024 s are exact in binary: k samples.
constexpr double slowRate = 1024.0;
constexpr float samplesAt1024 (int k) { return (float) k / 1024.0f; }
} // namespace

struct ReleaseCase
{
    const char* what;
    float releaseT;
    float releaseOverride;   // -1: none
    bool oneShot;
    std::vector<float> expected;   // written after the tail-off, then untouched
};

class XFadeSamplerVoiceRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P (XFadeSamplerVoiceRelease, FadesFromTheFrozenLevelAndFreesTheVoice)
{
    const auto& c = GetParam();
    VoiceRig rig ({ constant ("one", 1.0f, 64, 1024) }, slowRate);
    *rig.p.releaseT = c.releaseT;
    auto definition = soundOf ({ layer ("one", 0.0f, 1.0f) });
    definition.oneShot = c.oneShot;
    auto* sound = rig.addSound (definition);
    rig.play (sound, 60, 1.0f);
    rig.render (4);

    rig.voice().releaseTimeOverride = c.releaseOverride;
    rig.synth.stopVoice (&rig.voice(), 0.0f, true);
    EXPECT_TRUE (rig.voice().releasing);
    EXPECT_EQ (rig.voice().releaseTimeOverride, -1.0f);

    const auto out = rig.render (8, 2, 7.0f);

    for (int s = 0; s < 8; ++s)
    {
        const float expected = 7.0f + (s < (int) c.expected.size() ? c.expected[(size_t) s] : 0.0f);
        EXPECT_FLOAT_EQ (out.getSample (0, s), expected) << "sample " << s;
    }

    EXPECT_EQ (rig.voice().isVoiceActive(), c.oneShot && c.releaseOverride < 0.0f);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, XFadeSamplerVoiceRelease,
    ::testing::Values (
        ReleaseCase { "4 samples", samplesAt1024 (4), -1.0f, false, { 1.0f, 0.75f, 0.5f } },
        ReleaseCase { "0 s ends on the next sample, unwritten", 0.0f, -1.0f, false, {} },
        ReleaseCase { "override replaces releaseT", samplesAt1024 (4), samplesAt1024 (2), false, { 1.0f } },
        ReleaseCase { "one-shot keeps playing", samplesAt1024 (4), -1.0f, true, { 1, 1, 1, 1, 1, 1, 1, 1 } },
        ReleaseCase { "override fades a one-shot too", samplesAt1024 (4), samplesAt1024 (2), true, { 1.0f } }));

TEST (XFadeSamplerVoice, ANoteEndingMidBlockWritesItsLastSampleWithTheEnvelope)
{
    // 10 frames read 2.5 frames per output sample: positions 0, 2.5, 5, 7.5,
    // then past the end. Frame i holds i + 1; the attack rises in quarters.
    std::vector<float> values;

    for (int i = 0; i < 10; ++i)
        values.push_back ((float) (i + 1));

    VoiceRig rig ({ ContainerWriter::makeSample ("short", values, 32, 2560) }, slowRate);
    *rig.p.attackT = samplesAt1024 (3);
    auto* sound = rig.addSound (soundOf ({ layer ("short", 0.0f, 1.0f) }));
    rig.play (sound, 60, 1.0f);

    const auto out = rig.render (8, 2, 100.0f);
    const float expected[] = { 1.0f * 0.25f, 3.5f * 0.5f, 6.0f * 0.75f, 8.5f * 1.0f, 0, 0, 0, 0 };

    for (int s = 0; s < 8; ++s)
        EXPECT_FLOAT_EQ (out.getSample (0, s), 100.0f + expected[s]) << s;

    EXPECT_FALSE (rig.voice().isVoiceActive());
    EXPECT_EQ (rig.voice().currentSound, nullptr);
    EXPECT_EQ (rig.voice().getLayerNumber(), -1);

    rig.play (sound, 60, 1.0f);
    EXPECT_TRUE (rig.voice().isVoiceActive()) << "free for the next note";
}

TEST (XFadeSamplerVoice, LayersOutsideTheVisitedRangeDoNotKeepAOneShotAlive)
{
    VoiceRig rig ({ constant ("long", 0.5f, 4096, 1024), constant ("short", 0.5f, 8, 1024) }, slowRate);
    auto definition = soundOf ({ layer ("long", 0.0f, 0.5f), layer ("short", 0.5f, 1.0f) });
    definition.oneShot = true;
    auto* sound = rig.addSound (definition);
    rig.play (sound, 60, 1.0f);   // the short upper layer only
    rig.voice().stopNote (0.0f, true);

    rig.render (16);
    EXPECT_FALSE (rig.voice().isVoiceActive());
}

TEST (XFadeSamplerVoice, AHardStopFreesTheVoiceAtOnce)
{
    VoiceRig rig ({ constant ("one", 1.0f, 64, 48000) });
    auto definition = soundOf ({ layer ("one", 0.0f, 1.0f) });
    definition.layer = 2;
    auto* sound = rig.addSound (definition);
    rig.play (sound, 60, 1.0f);
    EXPECT_TRUE (rig.voice().isPlayingLayer (2));

    rig.voice().releaseTimeOverride = 1.0f;
    rig.voice().stopNote (0.0f, false);

    EXPECT_FALSE (rig.voice().isVoiceActive());
    EXPECT_FALSE (rig.voice().isPlayingLayer (2));
    EXPECT_EQ (rig.voice().getLayerNumber(), -1);
    EXPECT_EQ (rig.voice().releaseTimeOverride, -1.0f);

    const auto out = rig.render (4, 2, 0.5f);
    EXPECT_EQ (out.getSample (0, 0), 0.5f);
}

// --- What the sampler relies on ---------------------------------------------------

TEST (XFadeSamplerVoice, ClearResetsNoteValuesButKeepsTheKeyGroup)
{
    VoiceRig rig ({ constant ("one", 1.0f, 64, 48000) });
    auto* sound = rig.addSound (soundOf ({ layer ("one", 0.0f, 1.0f) }));
    KeyGroupDefinition group;
    auto& v = rig.voice();

    rig.play (sound, 64, 0.7f);
    v.setKeyGroup (&group);
    v.setKeyGroupParams (2.0f, 0.5f, 3, 0.25f, 0.5f);
    v.pitchNote = 70;
    v.offsetTimeOverride = v.attackTimeOverride = v.releaseTimeOverride = 1.0f;
    v.clear();

    EXPECT_EQ (v.keyGroup, &group);
    EXPECT_EQ (v.pitchNote, -1);
    EXPECT_EQ (v.noteNumber, -1);
    EXPECT_EQ (v.noteVelocity, 0.0f);
    EXPECT_EQ (v.offsetTimeOverride, -1.0f);
    EXPECT_EQ (v.attackTimeOverride, -1.0f);
    EXPECT_EQ (v.releaseTimeOverride, -1.0f);
    EXPECT_EQ (v.keyGroupGain, 1.0f);
    EXPECT_EQ (v.keyGroupPan, 0.0f);
    EXPECT_EQ (v.keyGroupTuneSt, 0);
    EXPECT_EQ (v.keyGroupTune, 0.0f);
    EXPECT_EQ (v.keyGroupBevelGain, 1.0f);
    EXPECT_FALSE (v.isPlayingLayer (0));
    EXPECT_EQ (v.getElementPlayData().size(), 1u) << "play data stay for giving back ring buffers";

    rig.play (sound, 64, 0.7f);
    EXPECT_EQ (v.noteNumber, 64);
    EXPECT_FLOAT_EQ (v.noteVelocity, 0.7f);
    EXPECT_EQ (v.currentSound, sound);
    EXPECT_FALSE (v.releasing);
    EXPECT_TRUE (v.canPlaySound (sound));
}

TEST (XFadeSamplerVoice, AnAttackOverrideLengthensTheAttackAndIsUsedUp)
{
    VoiceRig rig ({ constant ("one", 1.0f, 64, 1024) }, slowRate);
    *rig.p.attackT = samplesAt1024 (1);
    auto* sound = rig.addSound (soundOf ({ layer ("one", 0.0f, 1.0f) }));

    rig.play (sound, 60, 1.0f, [] (XFadeSamplerVoice& v) { v.attackTimeOverride = samplesAt1024 (3); });
    EXPECT_EQ (rig.voice().attackTimeOverride, 0.0f);
    auto out = rig.render (4);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.25f);
    EXPECT_FLOAT_EQ (out.getSample (0, 3), 1.0f);

    *rig.p.attackT = samplesAt1024 (7);
    rig.play (sound, 60, 1.0f, [] (XFadeSamplerVoice& v) { v.attackTimeOverride = samplesAt1024 (3); });
    EXPECT_EQ (rig.voice().attackTimeOverride, samplesAt1024 (3)) << "a shorter override is ignored and stays";
    out = rig.render (1);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.125f);
}

TEST (XFadeSamplerVoice, CycleRoundRobinAcrossVoices)
{
    VoiceRig rig ({ constant ("a", 0.1f, 64, 48000), constant ("b", 0.2f, 64, 48000), constant ("c", 0.3f, 64, 48000) },
                  48000.0, 2);
    auto element = layer ("a", 0.0f, 1.0f);
    element.sampleNames = { "a", "b", "c" };
    element.roundRobinType = SoundElementDefinition::CYCLE;
    auto* sound = rig.addSound (soundOf ({ element }));

    std::vector<float> heard;

    for (int n = 0; n < 7; ++n)
    {
        rig.play (sound, 60, 1.0f, {}, n % 2);
        heard.push_back (rig.render (1, 2, 0.0f, n % 2).getSample (0, 0));
    }

    EXPECT_EQ (heard, (std::vector<float> { 0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f, 0.1f }));
}

// --- Bad input from the setup document ------------------------------------------------

struct BadInputCase
{
    const char* what;
    std::function<void (SoundDefinition&)> edit;
    bool expectSilence;
};

class XFadeSamplerVoiceBadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P (XFadeSamplerVoiceBadInput, StaysFiniteAndInsideTheSamples)
{
    const auto& c = GetParam();
    VoiceRig rig ({ constant ("one", 1.0f, 300, 48000), constant ("empty", 0.0f, 0, 48000),
                    constant ("norate", 1.0f, 300, 0) });
    auto definition = soundOf ({ layer ("one", 0.0f, 1.0f) });
    c.edit (definition);
    auto* sound = rig.addSound (definition);

    for (int channels : { 2, 1 })
    {
        rig.play (sound, 60, 0.8f);
        rig.voice().pitchWheelMoved (16383);
        const auto out = rig.render (Limits::voiceRenderChunk + 300, channels);
        EXPECT_TRUE (allFinite (out));

        if (c.expectSilence)
            EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
        else
            EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.0f);

        rig.voice().stopNote (0.0f, true);
        rig.render (64, channels);
        EXPECT_FALSE (rig.voice().isVoiceActive()) << "released with a zero release time";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, XFadeSamplerVoiceBadInput,
    ::testing::Values (
        BadInputCase { "no elements", [] (SoundDefinition& s) { s.soundElementDefinitions.clear(); }, true },
        BadInputCase { "an element without samples",
                       [] (SoundDefinition& s) { s.soundElementDefinitions.insert (s.soundElementDefinitions.begin(), layer ("", 0.0f, 1.0f));
                                                 s.soundElementDefinitions[0].sampleNames.clear(); }, false },
        BadInputCase { "centre note -1", [] (SoundDefinition& s) { s.centerNote = -1; }, false },
        BadInputCase { "layer 9", [] (SoundDefinition& s) { s.layer = 9; }, false },
        BadInputCase { "a zero-length sample", [] (SoundDefinition& s) { s.soundElementDefinitions[0].sampleNames = { "empty" }; }, true },
        BadInputCase { "a sample without rate", [] (SoundDefinition& s) { s.soundElementDefinitions[0].sampleNames = { "norate" }; }, true },
        BadInputCase { "tuning far up", [] (SoundDefinition& s) { s.tuneCt = 1.0e30f; }, false },
        BadInputCase { "tuning far down", [] (SoundDefinition& s) { s.tuneCt = -1.0e30f; }, false },
        BadInputCase { "tuning not a number", [] (SoundDefinition& s) { s.tuneCt = std::numeric_limits<float>::quiet_NaN(); }, false },
        BadInputCase { "huge gains", [] (SoundDefinition& s) { s.gainDb = 1.0e30f; s.soundElementDefinitions[0].gainDb = 1.0e30f; }, false },
        BadInputCase { "huge sound pan", [] (SoundDefinition& s) { s.pan = 1.0e30f; }, false },
        BadInputCase { "cross-fade bounds without range",
                       [] (SoundDefinition& s) { s.xFade = true;
                                                 s.soundElementDefinitions[0].velocityRangeFrom = -std::numeric_limits<float>::infinity();
                                                 s.soundElementDefinitions[0].xFadeVelocityTo = std::numeric_limits<float>::quiet_NaN(); }, true }));

TEST (XFadeSamplerVoice, AStartOffsetPastTheEndEndsTheNoteAtOnce)
{
    VoiceRig rig ({ constant ("one", 1.0f, 100, 48000) });
    *rig.p.offsetT = 20.0f;
    auto* sound = rig.addSound (soundOf ({ layer ("one", 0.0f, 1.0f) }));
    rig.play (sound, 60, 1.0f);

    const auto out = rig.render (16, 2, 0.5f);
    EXPECT_FALSE (rig.voice().isVoiceActive());
    EXPECT_EQ (out.getMagnitude (0, 16), 0.5f);
}

// --- Real time ------------------------------------------------------------------------

TEST (XFadeSamplerVoice, NotesStartSoundAndStopWithoutAllocatingAfterWarmUp)
{
    if (! AllocationCounter::available)
        GTEST_SKIP() << "allocations are not counted in sanitiser builds";

    VoiceRig rig ({ constant ("a", 0.5f, 48000, 44100), constant ("b", 0.25f, 48000, 48000), ramp ("c", 300, 48000) },
                  48000.0, 4);
    auto a = layer ("a", 0.0f, 0.5f, 1.0f);
    auto b = layer ("b", 0.5f, 1.0f, 1.5f);
    b.sampleNames = { "b", "c" };
    b.roundRobinType = SoundElementDefinition::RANDOM;
    auto definition = soundOf ({ a, b });
    definition.xFade = true;
    auto* sound = rig.addSound (definition);
    *rig.p.releaseT = 0.001f;
    *rig.p.pressureMode = 2;

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer noMidi;

    const auto session = [&]
    {
        for (int n = 0; n < 8; ++n)
        {
            rig.play (sound, 50 + n, 0.3f + 0.08f * (float) n, [] (XFadeSamplerVoice& v) { v.attackTimeOverride = 0.002f; }, n % 4);
            rig.voices[(size_t) (n % 4)]->pitchWheelMoved (9000 + 100 * n);
            rig.voices[(size_t) (n % 4)]->pressureCatchUp (0.9f);
            rig.synth.renderNextBlock (buffer, noMidi, 0, 512);

            if (n % 2 == 1)
                rig.synth.stopVoice (rig.voices[(size_t) ((n - 1) % 4)], 0.0f, true);
        }

        for (int block = 0; block < 8; ++block)
            rig.synth.renderNextBlock (buffer, noMidi, 0, 512);

        for (auto* v : rig.voices)
            v->stopNote (0.0f, false);
    };

    session();   // warm-up

    AllocationCounter allocations;
    session();
    EXPECT_EQ (allocations.count(), 0);
}
