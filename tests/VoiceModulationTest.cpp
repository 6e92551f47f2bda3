#include "ContainerWriter.h"
#include "EngineRig.h"
#include "definition/PatchDefinition.h"
#include "engine/ChannelControllers.h"
#include "engine/VoiceModulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double outputRate = 48000.0;
constexpr int channel = 1;
// A sine of 20 frames a period: its zero crossings show the pitch closely.
constexpr double sineHz = 2400.0;

std::vector<ContainerWriter::Sample> modulationSamples()
{
    std::vector<float> sine (4 * 48000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * sineHz * (double) i / 48000.0);

    return { ContainerWriter::makeSample ("dc", std::vector<float> (4 * 48000, 0.5f), 32, 48000),
             ContainerWriter::makeSample ("sine", sine, 32, 48000) };
}

SoundDefinition placed (const char* sample, int key = 60)
{
    SoundElementDefinition element;
    element.sampleNames = { sample };
    element.velocityRangeFrom = 0.0f;
    element.velocityRangeTo = 1.0f;

    SoundDefinition sound;
    sound.set (key, key, key, 0.0f, 0, 0.0f, 0.0f, 0, 0, false);
    sound.addSoundElementDefinition (element);
    return sound;
}

struct ModulationRig : EngineRig
{
    explicit ModulationRig (const SoundDefinition& sound) : EngineRig (modulationSamples(), outputRate, 4)
    {
        patch.addSoundDefinition (sound);
        build();
        EXPECT_TRUE (missing.empty()) << missing;
    }

    // A block with one controller event at a frame.
    juce::AudioBuffer<float> renderWithController (int numSamples, int controller, int value, int atFrame,
                                                   int onChannel = channel)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (onChannel, controller, value), atFrame);
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        sampler.renderNextBlock (buffer, midi, 0, numSamples);
        return buffer;
    }
};

// The pitch of each period of a rendered sine, in cents from the sample's
// own, and the time (in frames) of the period's middle.
struct PitchTrack
{
    std::vector<double> cents, at;
};

PitchTrack pitchOf (const juce::AudioBuffer<float>& block)
{
    std::vector<double> crossings;
    const float* x = block.getReadPointer (0);

    for (int i = 1; i < block.getNumSamples(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back ((double) (i - 1) + (double) x[i - 1] / (double) (x[i - 1] - x[i]));

    PitchTrack track;
    for (size_t k = 1; k < crossings.size(); ++k)
    {
        const double hz = outputRate / (crossings[k] - crossings[k - 1]);
        track.cents.push_back (1200.0 * std::log2 (hz / sineHz));
        track.at.push_back (0.5 * (crossings[k] + crossings[k - 1]));
    }
    return track;
}
} // namespace

// Volume and expression scale the level by the square of their values,
// pan moves the balance, each from the event's own frame on, gliding there
// without a jump; reset all controllers puts them back at rest.
TEST (ChannelControllersInTheVoice, EachControllerTakesEffectAtItsFrameAndGlides)
{
    struct Case
    {
        const char* name;
        int controller;
        int value;
        float left, right;   // the levels reached, of 0.5 at rest
    };

    const float half = (64.0f / 127.0f) * (64.0f / 127.0f);
    const Case cases[] = {
        { "volume", 7, 64, 0.5f * half, 0.5f * half },
        { "expression", 11, 64, 0.5f * half, 0.5f * half },
        { "pan right", 10, 127, 0.0f, 0.5f },
        { "pan left", 10, 0, 0.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulationRig rig (placed ("dc"));
        rig.sampler.noteOn (channel, 60, 1.0f);
        const auto block = rig.renderWithController (1024, c.controller, c.value, 100);

        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (block.getSample (0, i), 0.5f) << "nothing changes before the event, frame " << i;

        EXPECT_NE (block.getSample (0, 100) + block.getSample (1, 100), 1.0f) << "the glide starts at the event";
        EXPECT_NEAR (block.getSample (0, 1023), c.left, 1.0e-6f);
        EXPECT_NEAR (block.getSample (1, 1023), c.right, 1.0e-6f);

        float largestStep = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 1; i < 1024; ++i)
                largestStep = std::max (largestStep, std::abs (block.getSample (ch, i) - block.getSample (ch, i - 1)));
        EXPECT_LT (largestStep, 0.5f / 200.0f) << "a glide of about 240 frames, in even steps";

        const auto reset = rig.renderWithController (1024, 121, 0, 0);
        EXPECT_NEAR (reset.getSample (0, 1023), 0.5f, 1.0e-6f);
        EXPECT_NEAR (reset.getSample (1, 1023), 0.5f, 1.0e-6f);
    }
}

TEST (ChannelControllersInTheVoice, APatchThatSwitchesAControllerOffIgnoresItAndChannelsKeepTheirOwn)
{
    ModulationRig rig (placed ("dc"));
    rig.patch.controllers.volume = false;   // the voices read the patch's switches at their note start
    rig.sampler.noteOn (channel, 60, 1.0f);
    EXPECT_EQ (rig.renderWithController (1024, 7, 0, 0).getSample (0, 1023), 0.5f);

    rig.patch.controllers.volume = true;
    rig.sampler.noteOn (channel, 60, 1.0f);
    EXPECT_NEAR (rig.render (16).getSample (0, 15), 0.0f, 1.0e-6f) << "the channel's volume was kept at 0";
    rig.renderWithController (16, 7, 127, 0);
    EXPECT_NEAR (rig.render (1024).getSample (0, 1023), 0.5f, 1.0e-6f);
    EXPECT_NEAR (rig.renderWithController (1024, 7, 0, 0, 2).getSample (0, 1023), 0.5f, 1.0e-6f)
        << "channel 2's volume leaves channel 1's notes alone";
}

// The vibrato moves the pitch by its depth either way at its rate; the
// modulation wheel adds its cents to the depth.
TEST (VibratoInTheVoice, PitchDeviationAndRateAreAsWritten)
{
    struct Case
    {
        const char* name;
        float depth;
        int wheel;
        float expected;
    };

    const Case cases[] = {
        { "vibrato alone", 50.0f, 0, 50.0f },
        { "wheel alone, 50 cents at full wheel", 0.0f, 127, 50.0f },
        { "both", 30.0f, 127, 80.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The wheel deepens a sound's vibrato: one of no depth, the wheel alone moves.
        auto sound = placed ("sine");
        sound.modulation.vibrato = VibratoDefinition();
        sound.modulation.vibrato->rate = 5.0f;
        sound.modulation.vibrato->depth = c.depth;

        ModulationRig rig (sound);
        rig.sampler.noteOn (channel, 60, 1.0f);
        auto first = rig.renderWithController (256, 1, c.wheel, 0);   // the wheel's glide, and the note starting
        const auto block = rig.render (48000);
        const auto track = pitchOf (block);
        ASSERT_GT (track.cents.size(), 1000u);

        const auto [low, high] = std::minmax_element (track.cents.begin(), track.cents.end());
        EXPECT_NEAR (*high, c.expected, 0.01 * c.expected);
        EXPECT_NEAR (*low, -c.expected, 0.01 * c.expected);

        // The rate: the upward passes through the note's own pitch.
        std::vector<double> passes;
        for (size_t k = 1; k < track.cents.size(); ++k)
            if (track.cents[k - 1] < 0.0 && track.cents[k] >= 0.0)
                passes.push_back (track.at[k]);
        ASSERT_GE (passes.size(), 4u);
        const double rate = outputRate * (double) (passes.size() - 1) / (passes.back() - passes.front());
        EXPECT_NEAR (rate, 5.0, 0.05);
    }
}

TEST (VibratoInTheVoice, DelayAndFadeBringItIn)
{
    ModulationDefinition definition;
    definition.vibrato = VibratoDefinition();
    definition.vibrato->rate = 5.0f;
    definition.vibrato->depth = 100.0f;
    definition.vibrato->delay = 0.25f;
    definition.vibrato->fade = 0.5f;
    VoiceModulation modulation;
    modulation.start (definition, nullptr, 60, 1.0f, outputRate);

    // The largest deviation between two times, in seconds.
    const auto largestBetween = [&modulation] (double from, double to)
    {
        float most = 0.0f;
        for (double frame = from * outputRate; frame < to * outputRate; frame += 1.0)
            most = std::max (most, std::abs (modulation.pitchCentsAt (frame, 0.0f)));
        return most;
    };

    EXPECT_EQ (largestBetween (0.0, 0.25), 0.0f) << "silent through the delay";
    EXPECT_NEAR (modulation.pitchCentsAt (0.3 * outputRate, 0.0f), 100.0f * 0.1f, 0.01f)
        << "a tenth into the fade, at the wave's first top";
    EXPECT_NEAR (largestBetween (0.45, 0.5), 100.0f * 0.5f, 0.1f) << "half-way through the fade, at a top";
    EXPECT_NEAR (largestBetween (0.75, 2.0), 100.0f, 0.01f) << "full depth after the fade";
    EXPECT_NEAR (modulation.pitchCentsAt (0.95 * outputRate, 0.0f), 0.0f, 0.01f) << "the wave passes 0 each half period";
    EXPECT_NEAR (modulation.pitchCentsAt (1.0 * outputRate, 0.0f), -100.0f, 0.01f) << "and falls from it";
}

// The second LFO moves the level by its dB either way.
TEST (LfoInTheVoice, LevelSwingsByItsDecibels)
{
    auto sound = placed ("dc");
    sound.modulation.lfo = LfoDefinition();
    sound.modulation.lfo->rate = 4.0f;
    sound.modulation.lfo->toLevel = 6.0f;
    ModulationRig rig (sound);
    rig.sampler.noteOn (channel, 60, 1.0f);
    const auto block = rig.render (24000);
    const float* x = block.getReadPointer (0);
    const auto [low, high] = std::minmax_element (x, x + 24000);
    // Within what the 32-frame steps cut off the wave's tops.
    EXPECT_NEAR (*high, 0.5f * std::pow (10.0f, 6.0f / 20.0f), 5.0e-3f);
    EXPECT_NEAR (*low, 0.5f * std::pow (10.0f, -6.0f / 20.0f), 5.0e-3f);
}

// The cutoff follows the key and the velocity by the cents written, and the
// filter envelope sweeps it as written, through its release.
TEST (FilterModulation, KeyAndVelocityTrackingAndTheEnvelopeMoveTheCutoffByTheirCents)
{
    FilterDefinition filter;
    filter.cutoff = 500.0f;
    filter.keyTrack = 50.0f;
    filter.keyCenter = 60;
    filter.velocityTrack = 1200.0f;
    ModulationDefinition definition;
    definition.filter = filter;
    const ChannelControllers::Segment rest = ChannelControllers::atRest();

    const auto cutoffFor = [&] (int key, float velocity)
    {
        VoiceModulation modulation;
        modulation.start (definition, nullptr, key, velocity, outputRate);
        return modulation.step (32, rest, {}).cutoffHz;
    };

    const float base = cutoffFor (60, 0.0f);
    EXPECT_NEAR (base, 500.0f, 0.01f);
    EXPECT_NEAR (cutoffFor (84, 0.0f) / base, std::exp2 (24.0f * 50.0f / 1200.0f), 1.0e-4f);
    EXPECT_NEAR (cutoffFor (48, 0.0f) / base, std::exp2 (-12.0f * 50.0f / 1200.0f), 1.0e-4f);
    EXPECT_NEAR (cutoffFor (60, 0.5f) / base, std::exp2 (0.5f), 1.0e-4f);
    EXPECT_NEAR (cutoffFor (60, 1.0f) / base, 2.0f, 1.0e-4f);

    // The host's shift comes on top.
    VoiceModulation shifted;
    shifted.start (definition, nullptr, 60, 0.0f, outputRate);
    EXPECT_NEAR (shifted.step (32, rest, { -1200.0f, 3.0f }).cutoffHz, 250.0f, 0.01f);

    // The patch's cutoff controller moves it by its depth times its value,
    // from the controller's glide on.
    ControllersDefinition controllers;
    controllers.cutoffCC = 74;
    controllers.cutoffCCDepth = -1200.0f;
    ChannelControllers channels;
    channels.setSampleRate (outputRate);
    VoiceModulation followed;
    followed.start (definition, &controllers, 60, 0.0f, outputRate);
    channels.set (channel, ChannelControllers::cutoff, 127);
    float cutoffHz = 0.0f;
    for (int done = 0; done < 480; done += 32)
    {
        channels.beginSegment (32);
        cutoffHz = followed.step (32, channels.segmentOf (channel), {}).cutoffHz;
        channels.endSegment();
    }
    EXPECT_NEAR (cutoffHz, 250.0f, 0.01f);

    // The envelope: 2400 cents at full level, a 0.1 s attack, a 0.2 s decay
    // to 50 %, a 0.1 s release.
    definition.filter->keyTrack = definition.filter->velocityTrack = 0.0f;
    definition.filter->depth = 2400.0f;
    definition.filter->attack = 0.1f;
    definition.filter->decay = 0.2f;
    definition.filter->sustain = 0.5f;
    definition.filter->release = 0.1f;
    VoiceModulation modulation;
    modulation.start (definition, nullptr, 60, 1.0f, outputRate);

    const auto centsAfter = [&] (int frames)
    {
        float hz = 0.0f;
        for (int done = 0; done < frames; done += 32)
            hz = modulation.step (32, rest, {}).cutoffHz;
        return 1200.0f * std::log2 (hz / 500.0f);
    };

    EXPECT_NEAR (centsAfter (2400), 1200.0f, 20.0f) << "half-way up the attack";
    EXPECT_NEAR (centsAfter (2400), 2400.0f, 20.0f) << "the attack's top";
    EXPECT_NEAR (centsAfter (4800), 1800.0f, 20.0f) << "half-way down the decay";
    EXPECT_NEAR (centsAfter (9600), 1200.0f, 1.0f) << "the sustain";
    modulation.release();
    EXPECT_NEAR (centsAfter (2400), 600.0f, 20.0f) << "half-way through the release";
    EXPECT_NEAR (centsAfter (4800), 0.0f, 1.0f) << "the release's end";
}

// A lowpass through the voice takes a tone above its cutoff down by the
// amount of its 2-pole response; without a filter the tone plays as ever.
TEST (FilterModulation, AVoicesFilterShapesWhatItPlays)
{
    const auto rmsOf = [] (const juce::AudioBuffer<float>& block, int from)
    {
        double sum = 0.0;
        for (int i = from; i < block.getNumSamples(); ++i)
            sum += (double) block.getSample (0, i) * block.getSample (0, i);
        return std::sqrt (sum / (double) (block.getNumSamples() - from));
    };

    ModulationRig plain (placed ("sine"));
    plain.sampler.noteOn (channel, 60, 1.0f);
    const double open = rmsOf (plain.render (9600), 4800);

    auto sound = placed ("sine");
    sound.modulation.filter = FilterDefinition();
    sound.modulation.filter->cutoff = (float) sineHz / 4.0f;
    ModulationRig filtered (sound);
    filtered.sampler.noteOn (channel, 60, 1.0f);
    const double closed = rmsOf (filtered.render (9600), 4800);

    // |H| of 1 / (s^2 + s / Q + 1) at four times the cutoff, Q = 1 / sqrt 2,
    // with the bilinear transform's warping at 48 kHz.
    const double w = std::tan (juce::MathConstants<double>::pi * sineHz / outputRate)
                   / std::tan (juce::MathConstants<double>::pi * sineHz / 4.0 / outputRate);
    const double expected = 1.0 / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + 2.0 * w * w);
    EXPECT_NEAR (20.0 * std::log10 (closed / open), 20.0 * std::log10 (expected), 0.5);

    // The host's Cutoff shifts it: two octaves up, the tone sits at the
    // cutoff, 3 dB down.
    ModulationRig shifted (sound);
    *shifted.p.cutoff = 2400.0f;
    shifted.sampler.noteOn (channel, 60, 1.0f);
    EXPECT_NEAR (20.0 * std::log10 (rmsOf (shifted.render (9600), 4800) / open), -3.01, 0.5);
}
