#include "AllocationCounter.h"
#include "CaseNames.h"
#include "ContainerWriter.h"
#include "EngineRig.h"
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
    // The same value in each frame makes interpolation between frames invisible, so a level read
    // from the output is the value times the gains, whatever the pitch.
    return ContainerWriter::makeSample (name, std::vector<float> ((size_t) frames, value), 32, rate);
}

// Frame i holds i / 1024, so an interpolated read returns its position / 1024.
Sample ramp (const std::string& name, int frames, int rate)
{
    std::vector<float> values ((size_t) frames);

    // Dividing by a power of two is exact in float for the frame counts used here, which is what
    // allows some tests to compare with EXPECT_EQ.
    for (int i = 0; i < frames; ++i)
        values[(size_t) i] = (float) i / 1024.0f;

    return ContainerWriter::makeSample (name, values, 32, rate);
}

// Without xTo the cross-fade bound stays at -1; tests that switch xFade on through TwoLayers pass
// it explicitly.
SoundElementDefinition layer (const std::string& sampleName, float from, float to, float xTo = -1.0f)
{
    SoundElementDefinition e;
    e.sampleNames = { sampleName };
    e.velocityRangeFrom = from;
    e.velocityRangeTo = to;
    e.xFadeVelocityTo = xTo;
    return e;
}

// The full note range lets a test play any key without the sound dropping out of range. With the
// default centre note, key 60 plays untransposed, so the increment is just the sample's rate over
// the output rate.
SoundDefinition soundOf (std::vector<SoundElementDefinition> elements, int centerNote = 60)
{
    SoundDefinition s;
    s.soundElementDefinitions = std::move (elements);
    s.noteRangeFrom = 0;
    s.noteRangeTo = 127;
    s.centerNote = centerNote;
    return s;
}

// Fails on the first infinity or NaN in any channel; a buffer with no samples counts as finite.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}

// Frequency ratio of an interval: 12 gives 2, -12 gives 0.5. The power is taken in double and
// rounded once, so expected values carry little error of their own.
float semitones (float st) { return (float) std::exp2 ((double) st / 12.0); }
} // namespace

// --- Pitch ------------------------------------------------------------------

struct PitchCase
{
    const char* what;
    int sampleRate;
    // The transposition is pitchNote minus centerNote in semitones; the key handed to play is a
    // different number on purpose.
    int pitchNote, centerNote;
    int tuneSt;
    // The two units differ: tune is in semitones with a fraction, soundTuneCt in cents, so 50 here
    // weighs as much as 0.5 there.
    float tune, soundTuneCt;
    int soundTuneSt;
    int keyGroupTuneSt;
    float keyGroupTune;
    float expectedIncrement;
};

// GoogleTest finds this overload by argument type and uses it to show the parameter in failure
// messages instead of raw bytes.
static void PrintTo (const PitchCase& c, std::ostream* os) { *os << c.what << " -> increment " << c.expectedIncrement; }

class XFadeSamplerVoicePitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P (XFadeSamplerVoicePitch, IncrementFollowsRateRatioAndTuningSum)
{
    const auto& c = GetParam();
    EngineRig rig ({ constant ("s", 0.5f, 64, c.sampleRate) });
    *rig.p.tuneSt = c.tuneSt;
    *rig.p.tune = c.tune;
    auto definition = soundOf ({ layer ("s", 0.0f, 1.0f) }, c.centerNote);
    definition.fineTuneCents = c.soundTuneCt;
    definition.tuneSt = c.soundTuneSt;
    auto* sound = rig.addSound (definition);

    rig.play (sound, 64, 1.0f, [&] (VoiceStart& v)
    {
        v.pitchNote = c.pitchNote;
        v.keyGroupValues = KeyGroupValues { 1.0f, 0.0f, c.keyGroupTuneSt, c.keyGroupTune, 1.0f };
    });

    ASSERT_EQ (rig.voice().getElementPlayData().size(), 1u);
    EXPECT_NEAR (rig.voice().getElementPlayData()[0].increment, c.expectedIncrement, 1.0e-6f * c.expectedIncrement);
}

// All tuning terms add up in semitones before one conversion to a ratio, which is then multiplied
// by the rate ratio. 44100 / 48000 = 0.91875, and an octave up doubles it to 1.8375. In the last
// case 62 - 60 = 2, plus 1, 0.25, 0.25 (25 cents), -7, 2 and 0.5 makes -1 semitone.
INSTANTIATE_TEST_SUITE_P (
    Cases, XFadeSamplerVoicePitch,
    ::testing::Values (
        PitchCase { "own rate at centre", 48000, 60, 60, 0, 0.0f, 0.0f, 0, 0, 0.0f, 1.0f },
        PitchCase { "44.1 kHz at 48 kHz", 44100, 60, 60, 0, 0.0f, 0.0f, 0, 0, 0.0f, 0.91875f },
        PitchCase { "44.1 kHz an octave up", 44100, 72, 60, 0, 0.0f, 0.0f, 0, 0, 0.0f, 1.8375f },
        PitchCase { "an octave down", 48000, 48, 60, 0, 0.0f, 0.0f, 0, 0, 0.0f, 0.5f },
        PitchCase { "tuneSt 1 + tune 0.5 + 50 cents", 48000, 60, 60, 1, 0.5f, 50.0f, 0, 0, 0.0f, semitones (2.0f) },
        PitchCase { "key group tuning joins the sum", 48000, 60, 60, 3, 0.0f, 0.0f, 0, -5, 0.25f, semitones (-1.75f) },
        PitchCase { "pitch note, not the played key", 48000, 62, 60, 0, 0.0f, 0.0f, 0, 0, 0.0f, semitones (2.0f) },
        PitchCase { "centre note -1", 48000, 0, -1, 0, 0.0f, 0.0f, 0, 0, 0.0f, semitones (1.0f) },
        // A placement's whole semitones: its octave up doubles the rate, and
        // it stands for the same pitch as 1200 cents.
        PitchCase { "placement tuneSt 12 an octave up", 48000, 60, 60, 0, 0.0f, 0.0f, 12, 0, 0.0f, 2.0f },
        PitchCase { "placement tuneSt cancels 1200 cents", 48000, 60, 60, 0, 0.0f, 1200.0f, -12, 0, 0.0f, 1.0f },
        PitchCase { "placement tuneSt adds to every other term", 48000, 62, 60, 1, 0.25f, 25.0f, -7, 2, 0.5f, semitones (-1.0f) }),
    CaseNames::FromWhat {});

TEST (XFadeSamplerVoice, Plays44100HzSampleAt48000HzWithLinearInterpolation)
{
    EngineRig rig ({ ramp ("r", 2048, 44100) });
    auto* sound = rig.addSound (soundOf ({ layer ("r", 0.0f, 1.0f) }));
    rig.play (sound, 60, 1.0f);

    const auto out = rig.renderVoice (1000);

    // Read positions move in steps of 2^-13 frames, which keeps the pitch
    // within a tenth of a cent: the ramp's value may lag by as much.
    for (int s = 0; s < 1000; ++s)
    {
        const float expected = (float) s * 0.91875f / 1024.0f;
        ASSERT_NEAR (out.getSample (0, s), expected, 2.0e-6f + expected * 6.0e-5f) << "sample " << s;
        ASSERT_EQ (out.getSample (1, s), out.getSample (0, s)) << "a mono sample feeds both sides";
    }
}

struct WheelCase
{
    int wheel, range;
    float expectedSemitones;
};

static void PrintTo (const WheelCase& c, std::ostream* os)
{
    *os << "wheel " << c.wheel << ", range " << c.range << " st -> " << c.expectedSemitones << " st";
}

class XFadeSamplerVoiceWheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P (XFadeSamplerVoiceWheel, BendsTheIncrementOfEveryEntry)
{
    const auto& c = GetParam();
    EngineRig rig ({ constant ("a", 0.5f, 64, 48000), constant ("b", 0.5f, 64, 44100) });
    *rig.p.pitchWheelRange = c.range;
    auto* sound = rig.addSound (soundOf ({ layer ("a", 0.0f, 0.5f), layer ("b", 0.5f, 1.0f) }));
    rig.play (sound, 60, 1.0f);

    rig.voice().pitchWheelMoved (c.wheel);

    const auto& entries = rig.voice().getElementPlayData();
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_FLOAT_EQ (entries[0].increment, semitones (c.expectedSemitones));
    EXPECT_FLOAT_EQ (entries[1].increment, 0.91875f * semitones (c.expectedSemitones));
    EXPECT_EQ (entries[0].frame(), 0.0) << "the wheel moves no read position";
}

// The centre is 8192, with 8192 steps below it and 8191 above, and both ends reach the full range.
// Wheel 12288 is 4096 steps up, so with range 12 it bends 12 x 4096 / 8191, slightly over 6
// semitones. A range of 0 leaves the pitch alone even at full deflection.
INSTANTIATE_TEST_SUITE_P (Cases, XFadeSamplerVoiceWheel,
                          ::testing::Values (WheelCase { 16383, 2, 2.0f }, WheelCase { 0, 2, -2.0f },
                                             WheelCase { 8192, 2, 0.0f }, WheelCase { 8192 + 4096, 12, 12.0f * 4096.0f / 8191.0f },
                                             WheelCase { 16383, 0, 0.0f }),
                          [] (const auto& testCase)
                          {
                              // The range belongs in the name because wheel 16383 occurs twice,
                              // and GoogleTest demands unique names within a suite.
                              return CaseNames::name ("wheel " + std::to_string (testCase.param.wheel) + " range "
                                                      + std::to_string (testCase.param.range));
                          });

TEST (XFadeSamplerVoice, IgnoresTheWheelWithoutASound)
{
    // A rig without samples or sounds leaves the voice with nothing to bend; the call has to
    // return without creating entries.
    EngineRig rig ({});
    rig.voice().pitchWheelMoved (0);
    EXPECT_TRUE (rig.voice().getElementPlayData().empty());
}

// --- Start offset -----------------------------------------------------------

TEST (XFadeSamplerVoice, StartOffsetFromParameterOrOverrideInWholeFrames)
{
    EngineRig rig ({ ramp ("r", 44110, 44100) });
    auto* sound = rig.addSound (soundOf ({ layer ("r", 0.0f, 1.0f) }));

    *rig.p.offsetT = 0.5f;
    rig.play (sound, 60, 1.0f);
    EXPECT_EQ (rig.voice().getElementPlayData()[0].frame(), 22050.0);

    const auto out = rig.renderVoice (1);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 22050.0f / 1024.0f);

    rig.play (sound, 60, 1.0f, [] (VoiceStart& v) { v.offsetTimeOverride = 0.25f; });
    EXPECT_EQ (rig.voice().getElementPlayData()[0].frame(), 11025.0) << "the override wins";
    EXPECT_EQ (rig.voice().getStart().offsetTimeOverride, -1.0f) << "and is used up";

    rig.play (sound, 60, 1.0f, [] (VoiceStart& v) { v.offsetTimeOverride = 0.0f; });
    EXPECT_EQ (rig.voice().getElementPlayData()[0].frame(), 0.0) << "an override of 0 is an override";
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
        // The upper layer fades out towards 1.5, beyond the highest velocity, so it still has full
        // weight at velocity 1. The variant without cross-fade keeps the same ranges and leaves
        // the fade bound at its default.
        auto definition = xFade ? soundOf ({ layer ("low", 0.0f, 0.5f, 1.0f), layer ("high", 0.5f, 1.0f, 1.5f) })
                                : soundOf ({ layer ("low", 0.0f, 0.5f), layer ("high", 0.5f, 1.0f) });
        definition.xFade = xFade;
        sound = rig.addSound (definition);
    }

    // Reads the entry's gain as last computed, which includes the velocity gain as well as the
    // layer weight. A note must have been started first, or there is no entry to index.
    float gain (int entry) { return rig.voice().getElementPlayData()[(size_t) entry].currentGain; }

    // The default initialiser builds the rig before the constructor's body runs, and the body
    // needs it to add the sound.
    EngineRig rig { { constant ("low", 0.25f, 4096, 48000), constant ("high", 0.5f, 4096, 48000) } };
    XFadeSamplerSound* sound = nullptr;
};
} // namespace

struct XFadeCase
{
    float velocity;
    float lowWeight, highWeight;
    // Indices of the first and last layer expected to be visited while rendering; layers whose
    // weight is 0 at the edges are left out.
    int first, last;
};

static void PrintTo (const XFadeCase& c, std::ostream* os)
{
    *os << "velocity " << c.velocity << " -> low " << c.lowWeight << ", high " << c.highWeight << ", active layers "
        << c.first << ".." << c.last;
}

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

    // The output is the weighted sum of both constants: at velocity 0.75 it is 0.5 x 0.25 + 0.5 x
    // 0.5 = 0.375. Both layers must therefore reach the buffer, not just have the right gains
    // stored.
    const auto out = layers.rig.renderVoice (4);
    EXPECT_NEAR (out.getSample (0, 3), c.lowWeight * 0.25f + c.highWeight * 0.5f, 1.0e-6f);
}

// Inside its own range a layer rises linearly, and above it falls to its fade bound. At 0.6 the
// low layer has 1 - (0.6 - 0.5) / 0.5 = 0.8 and the high one (0.6 - 0.5) / 0.5 = 0.2. At 0.25 the
// low layer is halfway up its rise, at 0.5. The boundary 0.5 belongs to the low layer alone.
INSTANTIATE_TEST_SUITE_P (Cases, XFadeSamplerVoiceXFade,
                          ::testing::Values (XFadeCase { 0.75f, 0.5f, 0.5f, 0, 1 },
                                             XFadeCase { 0.25f, 0.5f, 0.0f, 0, 0 },
                                             XFadeCase { 1.0f, 0.0f, 1.0f, 1, 1 },
                                             XFadeCase { 0.5f, 1.0f, 0.0f, 0, 0 },
                                             XFadeCase { 0.6f, 0.8f, 0.2f, 0, 1 }),
                          [] (const auto& testCase) { return CaseNames::name ("velocity " + CaseNames::text (testCase.param.velocity)); });

TEST (XFadeSamplerVoice, VelocityGainScalesTheCrossFadeWeights)
{
    TwoLayers layers (true);
    *layers.rig.p.veloSens = 1.0f;
    // With full velocity sensitivity the velocity counts twice: it sets the weights of 0.5 each
    // and also a gain of 0.75, giving 0.375 per layer.
    layers.rig.play (layers.sound, 60, 0.75f);

    EXPECT_FLOAT_EQ (layers.rig.voice().getVelocityGain(), 0.75f);
    EXPECT_FLOAT_EQ (layers.gain (0), 0.5f * 0.75f);
    EXPECT_FLOAT_EQ (layers.gain (1), 0.5f * 0.75f);
}

struct LayerChoiceCase
{
    float velocity;
    // Expected as both the first and the last visited entry, since without cross-fade at most one
    // layer plays here.
    int chosen;   // -1: none
};

static void PrintTo (const LayerChoiceCase& c, std::ostream* os)
{
    *os << "velocity " << c.velocity << " -> ";

    if (c.chosen < 0)
        *os << "no layer";
    else
        *os << "layer " << c.chosen;
}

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

    // The third argument is the value the buffer holds beforehand. Rendering over 3 shows that the
    // voice adds its signal, and that with no layer chosen it leaves the buffer as it was.
    const auto out = layers.rig.renderVoice (2, 2, 3.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 1), 3.0f + (c.chosen == 0 ? 0.25f : c.chosen == 1 ? 0.5f : 0.0f));
}

// 0.5 lies on the shared boundary and goes to the lower layer, 0.5001 to the upper. Velocity 0 is
// not above the lowest bound, so no layer takes it.
INSTANTIATE_TEST_SUITE_P (Cases, XFadeSamplerVoiceLayerChoice,
                          ::testing::Values (LayerChoiceCase { 0.5f, 0 }, LayerChoiceCase { 0.5001f, 1 },
                                             LayerChoiceCase { 1.0f, 1 }, LayerChoiceCase { 0.0f, -1 },
                                             LayerChoiceCase { 0.01f, 0 }),
                          [] (const auto& testCase) { return CaseNames::name ("velocity " + CaseNames::text (testCase.param.velocity)); });

TEST (XFadeSamplerVoice, WithoutCrossFadeThePressureSetsOnlyTheVelocityGain)
{
    TwoLayers layers (false);
    *layers.rig.p.veloSens = 1.0f;
    layers.rig.play (layers.sound, 60, 0.3f);
    // 0.9 would pick the upper layer if the choice were made again. The lower layer has to stay,
    // with only its velocity gain moving from 0.3 to 0.9.
    layers.rig.voice().calcXFade (0.9f);

    EXPECT_FLOAT_EQ (layers.gain (0), 0.9f) << "layer chosen by the note velocity 0.3";
    EXPECT_EQ (layers.gain (1), 0.0f);
}

TEST (XFadeSamplerVoice, ASilentVoiceIsFreedWhenReleased)
{
    TwoLayers layers (false);
    layers.rig.play (layers.sound, 60, 0.0f);   // below every layer
    // Having no audible entry must not end the note by itself; the voice stays taken until the key
    // goes up.
    layers.rig.renderVoice (8);
    EXPECT_TRUE (layers.rig.voice().isVoiceActive()) << "the key is still held";

    // The second argument allows a tail-off. With nothing to fade, the next render frees the voice
    // and the buffer keeps its value.
    layers.rig.voice().stopNote (0.0f, true);
    const auto out = layers.rig.renderVoice (8, 2, 1.0f);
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

    layers.rig.renderVoice (10);
    EXPECT_EQ (layers.rig.voice().getElementPlayData()[1].frame(), 10.0) << "a silent entry still moves on";

    layers.rig.voice().pressureMoved (1.0f);
    EXPECT_FLOAT_EQ (layers.gain (0), 0.0f);
    EXPECT_FLOAT_EQ (layers.gain (1), 1.0f);
}

struct CatchCase
{
    const char* what;
    // Chooses which of the two catch methods receives the pressures: up waits for them to rise to
    // the velocity, down for them to fall to it.
    bool up;
    std::vector<float> pressures;
    std::vector<float> lowWeights;   // after each pressure; note velocity 0.6 gives 0.8
};

static void PrintTo (const CatchCase& c, std::ostream* os) { *os << c.what; }

class XFadeSamplerVoiceCatch : public ::testing::TestWithParam<CatchCase> {};

TEST_P (XFadeSamplerVoiceCatch, PressureTakesOverOnceItMeetsTheVelocity)
{
    const auto& c = GetParam();
    TwoLayers layers (true);
    *layers.rig.p.pressureMode = 2;
    layers.rig.play (layers.sound, 60, 0.6f);

    // The same voice gets the whole sequence, because whether the pressure has caught is state
    // that must persist from one call to the next.
    for (size_t i = 0; i < c.pressures.size(); ++i)
    {
        if (c.up)
            layers.rig.voice().pressureCatchUp (c.pressures[i]);
        else
            layers.rig.voice().pressureCatchDown (c.pressures[i]);

        EXPECT_NEAR (layers.gain (0), c.lowWeights[i], 1.0e-6f) << "after pressure " << c.pressures[i];
    }
}

// In the first case 0.4 and 0.55 are below the velocity 0.6 and change nothing. 0.7 catches and
// gives 1 - 0.2 / 0.5 = 0.6; from then on even 0.2 is followed, giving 0.2 / 0.5 = 0.4. In the
// second, 0.6 leaves the gain at 0.8 either way, so only the following 0.1, giving 0.2, proves
// that equality catches.
INSTANTIATE_TEST_SUITE_P (
    Cases, XFadeSamplerVoiceCatch,
    ::testing::Values (
        CatchCase { "up: below is ignored until reached", true, { 0.4f, 0.55f, 0.7f, 0.2f }, { 0.8f, 0.8f, 0.6f, 0.4f } },
        CatchCase { "up: the velocity itself catches", true, { 0.6f, 0.1f }, { 0.8f, 0.2f } },
        CatchCase { "down: above is ignored until reached", false, { 0.8f, 0.65f, 0.5f, 0.9f }, { 0.8f, 0.8f, 1.0f, 0.2f } }),
    CaseNames::FromWhat {});

// --- Gains, pan and output ------------------------------------------------------

struct PanCase
{
    float soundPan, pan, keyGroupPan;
    float left, right;
};

static void PrintTo (const PanCase& c, std::ostream* os)
{
    *os << "sound pan " << c.soundPan << ", pan " << c.pan << ", key group pan " << c.keyGroupPan << " -> left "
        << c.left << ", right " << c.right;
}

class XFadeSamplerVoicePan : public ::testing::TestWithParam<PanCase> {};

TEST_P (XFadeSamplerVoicePan, LinearBalanceAndMonoFoldDown)
{
    const auto& c = GetParam();
    EngineRig rig ({ constant ("one", 1.0f, 64, 48000) });
    *rig.p.pan = c.pan;
    auto definition = soundOf ({ layer ("one", 0.0f, 1.0f) });
    definition.pan = c.soundPan;
    auto* sound = rig.addSound (definition);
    const auto prepare = [&] (VoiceStart& v) { v.keyGroupValues = KeyGroupValues { 1.0f, c.keyGroupPan, 0, 0.0f, 1.0f }; };

    rig.play (sound, 60, 1.0f, prepare);
    const auto stereo = rig.renderVoice (3);
    EXPECT_FLOAT_EQ (stereo.getSample (0, 2), c.left);
    EXPECT_FLOAT_EQ (stereo.getSample (1, 2), c.right);

    rig.play (sound, 60, 1.0f, prepare);
    const auto mono = rig.renderVoice (3, 1);
    EXPECT_FLOAT_EQ (mono.getSample (0, 2), (c.left + c.right) * 0.5f);

    // A stereo sample's pan is a balance: each channel keeps to its own side, scaled
    // there as a mono sample is, and a channel turned fully down is not moved across.
    EngineRig stereoRig ({ ContainerWriter::makeStereoSample ("two", std::vector<float> (64, 0.5f),
                                                              std::vector<float> (64, 0.25f), 32, 48000) });
    *stereoRig.p.pan = c.pan;
    definition.soundElementDefinitions = { layer ("two", 0.0f, 1.0f) };
    auto* stereoSound = stereoRig.addSound (definition);

    stereoRig.play (stereoSound, 60, 1.0f, prepare);
    const auto balanced = stereoRig.renderVoice (3);
    EXPECT_FLOAT_EQ (balanced.getSample (0, 2), 0.5f * c.left);
    EXPECT_FLOAT_EQ (balanced.getSample (1, 2), 0.25f * c.right);

    stereoRig.play (stereoSound, 60, 1.0f, prepare);
    const auto folded = stereoRig.renderVoice (3, 1);
    EXPECT_FLOAT_EQ (folded.getSample (0, 2), (0.5f * c.left + 0.25f * c.right) * 0.5f);
}

// A pan to one side lowers the other and leaves its own at 1. The parameter and the key-group pan
// are added and limited to -1..1, then the sound's pan multiplies on top. For 0.5, -0.5, -0.5 the
// sum is -1, which silences the right, while the sound's 0.5 halves the left: 0.5 and 0. Adding
// all three would instead give 1 and 0.5.
INSTANTIATE_TEST_SUITE_P (Cases, XFadeSamplerVoicePan,
                          ::testing::Values (PanCase { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f },
                                             PanCase { 0.5f, 0.0f, 0.0f, 0.5f, 1.0f },
                                             PanCase { -0.25f, 0.0f, 0.0f, 1.0f, 0.75f },
                                             PanCase { 0.0f, 0.5f, 0.0f, 0.5f, 1.0f },
                                             PanCase { 0.5f, -0.5f, -0.5f, 0.5f, 0.0f },
                                             PanCase { -0.5f, -1.0f, 0.0f, 1.0f, 0.0f },
                                             PanCase { 0.0f, 1.0f, 1.0f, 0.0f, 1.0f }),
                          [] (const auto& testCase)
                          {
                              const auto& c = testCase.param;
                              return CaseNames::name ("sound " + CaseNames::text (c.soundPan) + " pan " + CaseNames::text (c.pan)
                                                      + " key group " + CaseNames::text (c.keyGroupPan));
                          });

struct GainCase
{
    const char* what;
    int soundLayer;
    float expected;
};

static void PrintTo (const GainCase& c, std::ostream* os) { *os << c.what << " -> " << c.expected; }

class XFadeSamplerVoiceGain : public ::testing::TestWithParam<GainCase> {};

TEST_P (XFadeSamplerVoiceGain, MultipliesMasterLayerKeyGroupBevelSoundElementAndVelocity)
{
    const auto& c = GetParam();
    EngineRig rig ({ constant ("half", 0.5f, 64, 48000) });
    *rig.p.gain = 2.0f;
    *rig.p.veloSens = 1.0f;
    const float layerGains[] = { 0.5f, 0.25f, 2.0f, 3.0f };

    for (int l = 0; l < 4; ++l)
        *rig.p.layerGain[(size_t) l] = layerGains[l];

    auto element = layer ("half", 0.0f, 1.0f);
    element.gainDb = -20.0f;
    auto definition = soundOf ({ element });
    definition.gainDb = 20.0f;
    definition.layer = c.soundLayer;
    auto* sound = rig.addSound (definition);

    rig.play (sound, 60, 0.5f, [] (VoiceStart& v) { v.keyGroupValues = KeyGroupValues { 3.0f, 0.0f, 0, 0.0f, 0.5f }; });
    const auto out = rig.renderVoice (2);

    // gain 2 x key group 3 x bevel 0.5 x sound 10 x element 0.1 x velocity 0.5 x sample 0.5
    EXPECT_NEAR (out.getSample (0, 1), c.expected, 1.0e-5f);
    EXPECT_NEAR (out.getSample (1, 1), c.expected, 1.0e-5f);
    EXPECT_EQ (rig.voice().getLayerNumber(), c.soundLayer);
    EXPECT_TRUE (rig.voice().isPlayingLayer (c.soundLayer));
}

// The common product is 2 x 3 x 0.5 x 10 x 0.1 x 0.5 x 0.5 = 0.75, then times the layer's factor.
// There are four layer parameters, so 4 and -1 lie outside and must use 1 rather than index past
// them.
INSTANTIATE_TEST_SUITE_P (Cases, XFadeSamplerVoiceGain,
                          ::testing::Values (GainCase { "layer 0", 0, 0.75f * 0.5f },
                                             GainCase { "layer 3", 3, 0.75f * 3.0f },
                                             GainCase { "layer 4 has no parameter: unity", 4, 0.75f },
                                             GainCase { "negative layer: unity", -1, 0.75f }),
                          CaseNames::FromWhat {});

TEST (XFadeSamplerVoice, AddsIntoTheBlockFromItsStartSample)
{
    EngineRig rig ({ constant ("one", 1.0f, 64, 48000) });
    auto* sound = rig.addSound (soundOf ({ layer ("one", 0.0f, 1.0f) }));
    rig.play (sound, 60, 1.0f);

    juce::AudioBuffer<float> buffer (2, 10);
    // The channels start with opposite signs, so overwriting instead of adding, or mixing up the
    // sides, would show.
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.25f, 10);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.25f, 10);
    // Start 3 and length 4 cover samples 3 to 6; the ones on either side must keep their fill.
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
    EngineRig rig ({ ramp ("r", 4096, 48000) });
    auto* sound = rig.addSound (soundOf ({ layer ("r", 0.0f, 1.0f) }));
    rig.play (sound, 60, 1.0f);

    // Three full chunks and a remainder exercise both the repeated pass and the short last one.
    // The ramp must have more frames than n, or the note would end before the last comparison.
    const int n = Limits::voiceRenderChunk * 3 + 17;
    const auto out = rig.renderVoice (n);

    // At the sample's own rate positions are whole numbers and ramp values exact, so a frame lost
    // or repeated at a chunk border breaks the equality.
    for (int s = 0; s < n; ++s)
        ASSERT_EQ (out.getSample (0, s), (float) s / 1024.0f) << s;
}

TEST (XFadeSamplerVoice, BlockSizesDoNotChangeTheSamples)
{
    // Attack, hold, decay to a sustain, then a release: whichever way the
    // blocks cut through the stages, the samples are the same.
    const auto renderInBlocks = [] (float sustain, int blockSize)
    {
        EngineRig rig ({ ramp ("r", 4096, 44100) });
        *rig.p.attackT = 0.001f;
        *rig.p.holdT = 0.0005f;
        *rig.p.decayT = 0.002f;
        *rig.p.sustainLevel = sustain;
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
                const auto out = rig.renderVoice (std::min (blockSize, 600 - done));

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
// samplesAt1024 (4) is 4 / 1024 s, which at slowRate is 4 samples with no rounding, so envelope
// steps can be predicted one by one.
constexpr float samplesAt1024 (int k) { return (float) k / 1024.0f; }
} // namespace

struct ReleaseCase
{
    const char* what;
    float releaseT;
    float releaseOverride;   // -1: none
    bool oneShot;
    // The list also fixes how many samples are written: those past its end must still hold the
    // buffer's fill value.
    std::vector<float> expected;   // written after the tail-off, then untouched
};

static void PrintTo (const ReleaseCase& c, std::ostream* os) { *os << c.what; }

class XFadeSamplerVoiceRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P (XFadeSamplerVoiceRelease, FadesFromTheFrozenLevelAndFreesTheVoice)
{
    const auto& c = GetParam();
    EngineRig rig ({ constant ("one", 1.0f, 64, 1024) }, slowRate);
    *rig.p.releaseT = c.releaseT;
    auto definition = soundOf ({ layer ("one", 0.0f, 1.0f) });
    definition.oneShot = c.oneShot;
    auto* sound = rig.addSound (definition);
    rig.play (sound, 60, 1.0f);
    rig.renderVoice (4);

    rig.voice().setReleaseTimeOverride (c.releaseOverride);
    rig.voice().stopNote (0.0f, true);
    EXPECT_TRUE (rig.voice().isReleasing());
    EXPECT_EQ (rig.voice().getReleaseTimeOverride(), -1.0f);

    const auto out = rig.renderVoice (8, 2, 7.0f);

    for (int s = 0; s < 8; ++s)
    {
        const float expected = 7.0f + (s < (int) c.expected.size() ? c.expected[(size_t) s] : 0.0f);
        EXPECT_FLOAT_EQ (out.getSample (0, s), expected) << "sample " << s;
    }

    EXPECT_EQ (rig.voice().isVoiceActive(), c.oneShot && c.releaseOverride < 0.0f);
}

// Over 4 samples the level drops by a quarter each time. 1, 0.75 and 0.5 are written, and the step
// that completes the release ends the note without writing. By the same rule 2 samples write one
// value. For a one-shot it is the override, not releaseT, that brings about a fade.
INSTANTIATE_TEST_SUITE_P (
    Cases, XFadeSamplerVoiceRelease,
    ::testing::Values (
        ReleaseCase { "4 samples", samplesAt1024 (4), -1.0f, false, { 1.0f, 0.75f, 0.5f } },
        ReleaseCase { "0 s ends on the next sample, unwritten", 0.0f, -1.0f, false, {} },
        ReleaseCase { "override replaces releaseT", samplesAt1024 (4), samplesAt1024 (2), false, { 1.0f } },
        ReleaseCase { "one-shot keeps playing", samplesAt1024 (4), -1.0f, true, { 1, 1, 1, 1, 1, 1, 1, 1 } },
        ReleaseCase { "override fades a one-shot too", samplesAt1024 (4), samplesAt1024 (2), true, { 1.0f } }),
    CaseNames::FromWhat {});

TEST (XFadeSamplerVoice, ANoteEndingMidBlockWritesItsLastSampleWithTheEnvelope)
{
    // 10 frames read 2.5 frames per output sample: positions 0, 2.5, 5, 7.5,
    // then past the end. Frame i holds i + 1; the attack rises in quarters.
    std::vector<float> values;

    for (int i = 0; i < 10; ++i)
        values.push_back ((float) (i + 1));

    // 2560 / 1024 gives the increment of 2.5 at the centre note.
    EngineRig rig ({ ContainerWriter::makeSample ("short", values, 32, 2560) }, slowRate);
    *rig.p.attackT = samplesAt1024 (3);
    auto* sound = rig.addSound (soundOf ({ layer ("short", 0.0f, 1.0f) }));
    rig.play (sound, 60, 1.0f);

    const auto out = rig.renderVoice (8, 2, 100.0f);
    // Position 2.5 lies between frames 2 and 3, holding 3 and 4, hence 3.5; 7.5 gives 8.5.
    // Position 10 is past the last frame, 9, so nothing more is added. The fourth sample must get
    // its envelope level of 1 even though the note ends right after it.
    const float expected[] = { 1.0f * 0.25f, 3.5f * 0.5f, 6.0f * 0.75f, 8.5f * 1.0f, 0, 0, 0, 0 };

    for (int s = 0; s < 8; ++s)
        EXPECT_FLOAT_EQ (out.getSample (0, s), 100.0f + expected[s]) << s;

    EXPECT_FALSE (rig.voice().isVoiceActive());
    // Reaching the end clears the sound and the layer number in the same render, without a stop
    // call, so the voice can be handed out again.
    EXPECT_EQ (rig.voice().getCurrentSound(), nullptr);
    EXPECT_EQ (rig.voice().getLayerNumber(), -1);

    rig.play (sound, 60, 1.0f);
    EXPECT_TRUE (rig.voice().isVoiceActive()) << "free for the next note";
}

TEST (XFadeSamplerVoice, LayersOutsideTheVisitedRangeDoNotKeepAOneShotAlive)
{
    // The lower layer would last 4096 samples, the upper one 8.
    EngineRig rig ({ constant ("long", 0.5f, 4096, 1024), constant ("short", 0.5f, 8, 1024) }, slowRate);
    auto definition = soundOf ({ layer ("long", 0.0f, 0.5f), layer ("short", 0.5f, 1.0f) });
    definition.oneShot = true;
    auto* sound = rig.addSound (definition);
    rig.play (sound, 60, 1.0f);   // the short upper layer only
    // For a one-shot the tail-off starts no fade, so the voice's end depends on its samples
    // running out.
    rig.voice().stopNote (0.0f, true);

    // 16 samples outlast the short layer. If the unvisited long entry counted as still playing,
    // the voice would stay taken.
    rig.renderVoice (16);
    EXPECT_FALSE (rig.voice().isVoiceActive());
}

TEST (XFadeSamplerVoice, AHardStopFreesTheVoiceAtOnce)
{
    EngineRig rig ({ constant ("one", 1.0f, 64, 48000) });
    auto definition = soundOf ({ layer ("one", 0.0f, 1.0f) });
    definition.layer = 2;
    auto* sound = rig.addSound (definition);
    rig.play (sound, 60, 1.0f);
    EXPECT_TRUE (rig.voice().isPlayingLayer (2));

    // Left pending so that the stop has something to discard; otherwise it would shape the release
    // of a later note.
    rig.voice().setReleaseTimeOverride (1.0f);
    // False means no tail-off: the state is cleared inside this call, with no render needed.
    rig.voice().stopNote (0.0f, false);

    EXPECT_FALSE (rig.voice().isVoiceActive());
    EXPECT_FALSE (rig.voice().isPlayingLayer (2));
    EXPECT_EQ (rig.voice().getLayerNumber(), -1);
    EXPECT_EQ (rig.voice().getReleaseTimeOverride(), -1.0f);

    const auto out = rig.renderVoice (4, 2, 0.5f);
    EXPECT_EQ (out.getSample (0, 0), 0.5f);
}

// --- What the sampler relies on ---------------------------------------------------

TEST (XFadeSamplerVoice, TakesItsStartWholeAndAReusedVoiceForgetsTheLastOne)
{
    EngineRig rig ({ constant ("one", 1.0f, 64, 48000) });
    auto* sound = rig.addSound (soundOf ({ layer ("one", 0.0f, 1.0f) }));
    KeyGroupDefinition group;
    auto& v = rig.voice();

    rig.play (sound, 64, 0.7f, [&] (VoiceStart& start)
    {
        start.keyGroup = &group;
        start.keyGroupValues = KeyGroupValues { 2.0f, 0.5f, 3, 0.25f, 0.5f };
        start.pitchNote = 70;
    });

    EXPECT_EQ (v.getStart().keyGroup, &group);
    EXPECT_EQ (v.getStart().keyGroupValues.tuneSt, 3);
    EXPECT_EQ (v.getStart().pitchNote, 70);
    EXPECT_FLOAT_EQ (v.getNoteVelocity(), 0.7f);
    EXPECT_EQ (v.getCurrentSound(), sound);
    EXPECT_FALSE (v.isReleasing());

    // The next note without a key group plays with neutral key-group values,
    // not the last note's.
    rig.play (sound, 60, 1.0f);
    EXPECT_EQ (v.getStart().keyGroup, nullptr);
    EXPECT_EQ (v.getStart().keyGroupValues.gain, 1.0f);
    EXPECT_EQ (v.getStart().keyGroupValues.tuneSt, 0);
}

TEST (XFadeSamplerVoice, AnAttackOverrideLengthensTheAttackAndIsUsedUp)
{
    EngineRig rig ({ constant ("one", 1.0f, 64, 1024) }, slowRate);
    *rig.p.attackT = samplesAt1024 (1);
    auto* sound = rig.addSound (soundOf ({ layer ("one", 0.0f, 1.0f) }));

    // 3 samples are longer than the parameter's 1, so the override applies and is reset to 0, its
    // value for none.
    rig.play (sound, 60, 1.0f, [] (VoiceStart& v) { v.attackTimeOverride = samplesAt1024 (3); });
    EXPECT_EQ (rig.voice().getStart().attackTimeOverride, 0.0f);
    auto out = rig.renderVoice (4);
    // An attack of k samples rises in steps of 1 / (k + 1) and its first output is already one
    // step up: k = 3 gives 0.25, then 1 at sample 3.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.25f);
    EXPECT_FLOAT_EQ (out.getSample (0, 3), 1.0f);

    *rig.p.attackT = samplesAt1024 (7);
    // The override can only lengthen the attack; 3 is below the parameter's 7, so the parameter
    // wins.
    rig.play (sound, 60, 1.0f, [] (VoiceStart& v) { v.attackTimeOverride = samplesAt1024 (3); });
    EXPECT_EQ (rig.voice().getStart().attackTimeOverride, samplesAt1024 (3)) << "a shorter override is ignored and stays";
    out = rig.renderVoice (1);
    // With k = 7 the first step is 1/8; the ignored override would have given 0.25.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.125f);
}

TEST (XFadeSamplerVoice, CycleRoundRobinAcrossVoices)
{
    // Two voices, so that successive notes can be started on different ones.
    EngineRig rig ({ constant ("a", 0.1f, 64, 48000), constant ("b", 0.2f, 64, 48000), constant ("c", 0.3f, 64, 48000) },
                  48000.0, 2);
    auto element = layer ("a", 0.0f, 1.0f);
    element.sampleNames = { "a", "b", "c" };
    element.roundRobinType = SoundElementDefinition::CYCLE;
    auto* sound = rig.addSound (soundOf ({ element }));

    std::vector<float> heard;

    for (int n = 0; n < 7; ++n)
    {
        // Voices alternate 0, 1, 0, 1 while the samples must run a, b, c. A counter kept per voice
        // would give a, a, b, b instead.
        rig.play (sound, 60, 1.0f, {}, n % 2);
        heard.push_back (rig.renderVoice (1, 2, 0.0f, n % 2).getSample (0, 0));
    }

    EXPECT_EQ (heard, (std::vector<float> { 0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f, 0.1f }));
}

// --- Bad input from the setup document ------------------------------------------------

struct BadInputCase
{
    const char* what;
    // Applied to a valid one-layer definition just before the sound is added, so each case differs
    // from a working setup in one respect.
    std::function<void (SoundDefinition&)> edit;
    // Says whether any signal must come out: a harmful value is either neutralised with the note
    // still heard, or mutes the element. Silence alone would not pass the sounding cases.
    bool expectSilence;
};

static void PrintTo (const BadInputCase& c, std::ostream* os) { *os << c.what << (c.expectSilence ? ", silent" : ", sounding"); }

class XFadeSamplerVoiceBadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P (XFadeSamplerVoiceBadInput, StaysFiniteAndInsideTheSamples)
{
    const auto& c = GetParam();
    EngineRig rig ({ constant ("one", 1.0f, 300, 48000), constant ("empty", 0.0f, 0, 48000),
                    constant ("norate", 1.0f, 300, 0) });
    auto definition = soundOf ({ layer ("one", 0.0f, 1.0f) });
    c.edit (definition);
    auto* sound = rig.addSound (definition);

    // Stereo and mono output both get the same input, as their mixing differs.
    for (int channels : { 2, 1 })
    {
        rig.play (sound, 60, 0.8f);
        // Bending on top of an extreme tuning pushes the increment further, so the limit has to
        // hold after the start as well.
        rig.voice().pitchWheelMoved (16383);
        // Longer than one render chunk and, at normal pitch, longer than the 300 frames, so the
        // note runs over its end inside the call.
        const auto out = rig.renderVoice (Limits::voiceRenderChunk + 300, channels);
        EXPECT_TRUE (allFinite (out));

        if (c.expectSilence)
            EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
        else
            EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.0f);

        rig.voice().stopNote (0.0f, true);
        rig.renderVoice (64, channels);
        // Holds for voices already freed by the end of the sample and for those still playing,
        // such as with tuning far down.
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
        BadInputCase { "tuning far up", [] (SoundDefinition& s) { s.fineTuneCents = 1.0e30f; }, false },
        BadInputCase { "tuning far down", [] (SoundDefinition& s) { s.fineTuneCents = -1.0e30f; }, false },
        BadInputCase { "tuning not a number", [] (SoundDefinition& s) { s.fineTuneCents = std::numeric_limits<float>::quiet_NaN(); }, false },
        BadInputCase { "huge gains", [] (SoundDefinition& s) { s.gainDb = 1.0e30f; s.soundElementDefinitions[0].gainDb = 1.0e30f; }, false },
        BadInputCase { "huge sound pan", [] (SoundDefinition& s) { s.pan = 1.0e30f; }, false },
        BadInputCase { "cross-fade bounds without range",
                       [] (SoundDefinition& s) { s.xFade = true;
                                                 s.soundElementDefinitions[0].velocityRangeFrom = -std::numeric_limits<float>::infinity();
                                                 s.soundElementDefinitions[0].xFadeVelocityTo = std::numeric_limits<float>::quiet_NaN(); }, true }),
    CaseNames::FromWhat {});

TEST (XFadeSamplerVoice, AStartOffsetPastTheEndEndsTheNoteAtOnce)
{
    EngineRig rig ({ constant ("one", 1.0f, 100, 48000) });
    *rig.p.offsetT = 20.0f;
    auto* sound = rig.addSound (soundOf ({ layer ("one", 0.0f, 1.0f) }));
    rig.play (sound, 60, 1.0f);

    // 20 s is 960000 frames into a sample of 100. The first render frees the voice and the fill of
    // 0.5 stays untouched.
    const auto out = rig.renderVoice (16, 2, 0.5f);
    EXPECT_FALSE (rig.voice().isVoiceActive());
    EXPECT_EQ (out.getMagnitude (0, 16), 0.5f);
}

// --- Real time ------------------------------------------------------------------------

TEST (XFadeSamplerVoice, NotesStartSoundAndStopWithoutAllocatingAfterWarmUp)
{
    if (! AllocationCounter::available)
        GTEST_SKIP() << "allocations are not counted in sanitiser builds";

    EngineRig rig ({ constant ("a", 0.5f, 48000, 44100), constant ("b", 0.25f, 48000, 48000), ramp ("c", 300, 48000) },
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
            rig.play (sound, 50 + n, 0.3f + 0.08f * (float) n, [] (VoiceStart& v) { v.attackTimeOverride = 0.002f; }, n % 4);
            rig.voice (n % 4).pitchWheelMoved (9000 + 100 * n);
            rig.voice (n % 4).pressureCatchUp (0.9f);
            rig.sampler.renderNextBlock (buffer, noMidi, 0, 512);

            if (n % 2 == 1)
                rig.voice ((n - 1) % 4).stopNote (0.0f, true);
        }

        for (int block = 0; block < 8; ++block)
            rig.sampler.renderNextBlock (buffer, noMidi, 0, 512);

        for (int v = 0; v < 4; ++v)
            rig.voice (v).stopNote (0.0f, false);
    };

    session();   // warm-up

    AllocationCounter allocations;
    session();
    EXPECT_EQ (allocations.count(), 0);
}

// --- Loops ----------------------------------------------------------------------------

namespace
{
SoundElementDefinition loopedLayer (const std::string& sampleName, SampleLoop loop)
{
    auto element = layer (sampleName, 0.0f, 1.0f);
    // One loop in the element, which covers all velocities above 0, so the looped sample is the
    // only thing heard.
    element.sampleLoops = { loop };
    return element;
}
} // namespace

TEST (XFadeSamplerVoice, ALoopedSineHeldTenSecondsStaysAPureToneAtItsPitch)
{
    // 441 Hz at 44.1 kHz: 100 frames a period. Half a second of tone with a
    // loop of ten whole periods in its middle, played at 48 kHz.
    constexpr int rate = 44100;
    constexpr double hz = 441.0;
    std::vector<float> sine ((size_t) rate / 2);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate));

    EngineRig rig ({ ContainerWriter::makeSample ("sine", sine, 32, rate) }, 48000.0);
    // Both loop ends are inclusive: 10000 to 10999 is 1000 frames, ten periods of 100, so the wave
    // continues in phase at the wrap. Ten seconds need 441000 frames, which takes several hundred
    // wraps.
    auto* sound = rig.addSound (soundOf ({ loopedLayer ("sine", { SampleLoop::CONTINUOUS, 10000, 10999, 0 }) }));
    rig.play (sound, 60, 1.0f);

    // The steepest step of the tone itself, sampled at 48 kHz.
    const double ownStep = 0.5 * 2.0 * juce::MathConstants<double>::pi * hz / 48000.0;
    double largestStep = 0.0;
    // Kept across blocks, so a jump between the last sample of one block and the first of the next
    // is measured too.
    float previous = 0.0f;
    int crossingsInLastSecond = 0;
    constexpr int blocks = 10 * 48000 / 480;

    for (int b = 0; b < blocks; ++b)
    {
        const auto out = rig.renderVoice (480);
        double blockPeak = 0.0;

        for (int s = 0; s < 480; ++s)
        {
            const float v = out.getSample (0, s);
            blockPeak = std::max (blockPeak, (double) std::abs (v));

            // The very first sample has no real predecessor and is skipped.
            if (b > 0 || s > 0)
                largestStep = std::max (largestStep, (double) std::abs (v - previous));

            // The last 100 blocks of 480 samples are one second, and counting upward zero
            // crossings in it gives the frequency in Hz. Drift in the read position would show as
            // a different count.
            if (b >= blocks - 100 && previous < 0.0f && v >= 0.0f)
                ++crossingsInLastSecond;

            previous = v;
        }

        // A block holds about 4.4 periods, so each one has to come close to the peak of 0.5.
        ASSERT_GT (blockPeak, 0.49) << "no gap: block " << b;
    }

    EXPECT_TRUE (rig.voice().isVoiceActive());
    // A jump at the wrap would exceed the steepest slope of the sine; 1 % is left for
    // interpolation and rounding.
    EXPECT_LT (largestStep, ownStep * 1.01) << "no click at the wrap";
    EXPECT_NEAR (crossingsInLastSecond, 441, 1) << "the pitch after ten seconds";
}

TEST (XFadeSamplerVoice, ASustainLoopPlaysTheTailAfterTheReleaseAndAContinuousOneDoesNot)
{
    // 0.25 up to the loop's end, 0.75 after it.
    std::vector<float> frames (1000, 0.25f);
    // Frame 200 is the first after the inclusive loop end 199, so any 0.75 in the output proves
    // that the loop was left.
    std::fill (frames.begin() + 200, frames.end(), 0.75f);

    for (const int mode : { SampleLoop::SUSTAIN, SampleLoop::CONTINUOUS })
    {
        EngineRig rig ({ ContainerWriter::makeSample ("s", frames, 32, 48000) }, 48000.0);
        *rig.p.releaseT = 1.0f;
        auto* sound = rig.addSound (soundOf ({ loopedLayer ("s", { mode, 100, 199, 0 }) }));
        rig.play (sound, 60, 1.0f);

        // 5000 samples are five times the sample's length, so only a working loop can fill them.
        // Equal minimum and maximum mean that each one is 0.25.
        const auto held = rig.renderVoice (5000);
        EXPECT_EQ (held.findMinMax (0, 0, 5000), juce::Range<float> (0.25f, 0.25f)) << "held, the loop never reaches frame 200";

        rig.voice().stopNote (0.0f, true);
        // The release of 1 s is 48000 samples, so the fade has barely begun here. The tail is
        // reached within 100 samples at a level near 0.75, and at most 900 frames remain, fewer
        // than the 2000 rendered.
        const auto released = rig.renderVoice (2000);
        // Unscaled by the release's fade, the tail's 0.75 shows as a rise.
        const float latest = released.getSample (0, 1999);

        if (mode == SampleLoop::SUSTAIN)
        {
            EXPECT_GT (released.findMinMax (0, 0, 2000).getEnd(), 0.7f);
            EXPECT_FALSE (rig.voice().isVoiceActive()) << "the tail ends with the sample";
        }
        else
        {
            // The fade can only lower 0.25, so a higher peak would mean frames from behind the
            // loop.
            EXPECT_LE (released.findMinMax (0, 0, 2000).getEnd(), 0.25f);
            EXPECT_TRUE (rig.voice().isVoiceActive()) << "the loop goes on through the release";
            EXPECT_GT (latest, 0.0f);
        }
    }
}

TEST (XFadeSamplerVoice, TheLoopsCrossFadedFramesFollowTheFormulaAndTheWrapIsSeamless)
{
    // At the sample's own rate every output sample is one frame.
    std::vector<float> frames (600);
    // 0.37 radians per frame does not repeat over a whole number of frames and the offset breaks
    // the symmetry, so reading a neighbouring frame gives a clearly different value.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = std::sin (0.37f * (float) i) * 0.8f + 0.1f;

    // The loop spans 100 frames and the fade covers its last 40, frames 360 to 399. The loop's
    // start must leave at least as many frames before it, since the fade blends them in.
    constexpr int loopStart = 300, loopEnd = 399, fade = 40;
    EngineRig rig ({ ContainerWriter::makeSample ("n", frames, 32, 44100) }, 44100.0);
    auto* sound = rig.addSound (soundOf ({ loopedLayer ("n", { SampleLoop::CONTINUOUS, loopStart, loopEnd, fade }) }));
    rig.play (sound, 60, 1.0f);
    const auto out = rig.renderVoice (1000);

    // The frame index walks as the voice should: straight to 399, then back to 300 again and
    // again.
    for (int s = 0, frame = 0; s < 1000; ++s, frame = frame == loopEnd ? loopStart : frame + 1)
    {
        float expected = frames[(size_t) frame];

        if (frame > loopEnd - fade)
        {
            // The weight goes from 1/40 at frame 360 to 40/40 at frame 399. Each frame blends with
            // the one a loop length earlier, so 360 meets 260 and 399 becomes frame 299 entirely,
            // which leads straight into 300.
            const float w = (float) (frame - (loopEnd - fade + 1) + 1) / (float) fade;
            expected = frames[(size_t) frame] * (1.0f - w) + frames[(size_t) (frame - (loopEnd - loopStart + 1))] * w;
        }

        // The comparison is exact, so the expected value must be computed in the same order of
        // float operations as the engine uses.
        ASSERT_EQ (out.getSample (0, s), expected) << "sample " << s << ", frame " << frame;
    }

    // The loop's last frame has become the one before its start.
    EXPECT_EQ (out.getSample (0, loopEnd), frames[loopStart - 1]);
}

TEST (XFadeSamplerVoice, LoopsThatDoNotFitTheSampleAndOneShotsPlayThrough)
{
    const std::vector<float> frames (300, 0.5f);

    struct Case { const char* what; SampleLoop loop; bool oneShot; };
    // The sample's last frame is 299, so an end of 300 misses by one. The one-shot's loop would
    // fit; it is the placement that rules it out.
    const Case cases[] = {
        { "end past the sample", { SampleLoop::CONTINUOUS, 100, 300, 0 }, false },
        { "start after end", { SampleLoop::CONTINUOUS, 200, 100, 0 }, false },
        { "negative start", { SampleLoop::CONTINUOUS, -5, 100, 0 }, false },
        { "one-shot placement", { SampleLoop::CONTINUOUS, 100, 199, 0 }, true },
    };

    for (const auto& c : cases)
    {
        EngineRig rig ({ ContainerWriter::makeSample ("s", frames, 32, 48000) }, 48000.0);
        auto definition = soundOf ({ loopedLayer ("s", c.loop) });
        definition.oneShot = c.oneShot;
        auto* sound = rig.addSound (definition);
        rig.play (sound, 60, 1.0f);
        // 400 samples are more than the 300 frames. With the loop in force the voice would still
        // be active; without it the note ends by itself, with no stop call.
        rig.renderVoice (400);
        EXPECT_FALSE (rig.voice().isVoiceActive()) << c.what;
    }
}

// A note keeps its pitch however long it sounds: a sample at 44.1 kHz played
// at 48 kHz, whose read position is seconds into the sample, plays at the
// pitch it starts at (counted from the sample's start, the position's float
// steps would have grown to a sixty-fourth of a frame by 6 s, the note 24
// cents flat).
TEST (XFadeSamplerVoice, ALongNoteKeepsItsPitch)
{
    constexpr double hz = 441.0;
    std::vector<float> sine (9 * 44100);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / 44100.0);

    EngineRig rig ({ ContainerWriter::makeSample ("sine", sine, 32, 44100) }, 48000.0, 1);
    SoundElementDefinition element;
    element.sampleNames = { "sine" };
    element.velocityRangeFrom = 0.0f;
    element.velocityRangeTo = 1.0f;
    SoundDefinition sound;
    sound.set (60, 60, 60, 0.0f, 0, 0.0f, 0.0f, 0, 0, false);
    sound.addSoundElementDefinition (element);
    rig.patch.addSoundDefinition (sound);
    rig.build();
    rig.sampler.noteOn (1, 60, 1.0f);

    for (int second = 0; second < 8; ++second)
    {
        const auto block = rig.render (48000);
        const float* x = block.getReadPointer (0);
        std::vector<double> crossings;
        for (int i = 1; i < block.getNumSamples(); ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
                crossings.push_back ((double) (i - 1) + (double) x[i - 1] / (double) (x[i - 1] - x[i]));

        ASSERT_GT (crossings.size(), 400u);
        const double measured = 48000.0 * (double) (crossings.size() - 1) / (crossings.back() - crossings.front());
        EXPECT_NEAR (1200.0 * std::log2 (measured / hz), 0.0, 0.12) << "second " << second;
    }
}
