/*
 * Synthesises the organ's looped tone and a separate key release noise. render first rounds the
 * period to whole frames and derives the loop from it, then sums partials, noise and envelope
 * frame by frame and scales the result to a fixed peak. Wind gives both functions seeded noise, so
 * equal arguments give equal samples.
 */
#include "OrganTone.h"

#include <cmath>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Drawbars as multiples of the sub-octave: 16', 8', 5 1/3', 4', 2 2/3', 2'.
    constexpr struct { int multiple; double level; } partials[] = {
        { 1, 0.55 }, { 2, 1.0 }, { 3, 0.45 }, { 4, 0.5 }, { 6, 0.25 }, { 8, 0.3 }
    };

    // Low-passed noise, the same for every build.
    struct Wind
    {
        juce::Random random;
        double state = 0.0;

        explicit Wind (int seed) : random (seed) {}

        // A one-pole low-pass over white noise: a smaller smoothing value gives a darker and
        // quieter result.
        double next (double smoothing)
        {
            state += smoothing * ((random.nextDouble() * 2.0 - 1.0) - state);
            return state;
        }
    };
}

juce::AudioBuffer<float> OrganTone::render (int midiNote, double sampleRate, double seconds, Loop& loop)
{
    const int numFrames = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> out (1, numFrames);
    auto* data = out.getWritePointer (0);

    const double subOctave = 0.5 * 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
    const int period = (int) std::lround (sampleRate / subOctave);

    // Loop from 0.2 s, a whole number of periods, ending before the last 0.18 s.
    loop.start = (int) (0.2 * sampleRate);
    loop.crossfade = 2048;
    // For note 60 at 44.1 kHz and one second, the period is 337 frames, 27342 frames are available
    // from 8820 on, and 81 periods fit, so the loop ends at 36116. The length must leave room for
    // at least one period.
    const int periods = (int) ((seconds - 0.18) * sampleRate - loop.start) / period;
    loop.end = loop.start + periods * period - 1;

    const double attack = 0.025, chiff = 0.04;
    const int tailFrames = numFrames - (loop.end + 1);
    Wind wind (midiNote), chiffNoise (midiNote + 1000);

    for (int i = 0; i < numFrames; ++i)
    {
        const double t = i / sampleRate;
        double tone = 0.0;

        for (const auto& p : partials)
            if (p.multiple * subOctave < 0.45 * sampleRate)
                tone += p.level * std::sin (twoPi * (double) ((juce::int64) p.multiple * i % period) / period);

        double gain = t < attack ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * t / attack) : 1.0;

        // The fade starts just after the loop and reaches zero on the last frame, so looped frames
        // keep their full gain.
        if (i > loop.end)
            gain *= 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * (i - loop.end) / tailFrames);

        double noise = 0.04 * wind.next (0.05);

        if (t < chiff)
            noise += 0.25 * (1.0 - t / chiff) * chiffNoise.next (0.3);

        data[i] = (float) (gain * (tone + noise));
    }

    const auto peak = out.getMagnitude (0, 0, numFrames);
    if (peak > 0.0f)
        out.applyGain (0.5f / peak);

    return out;
}

juce::AudioBuffer<float> OrganTone::keyUp (double sampleRate)
{
    const int numFrames = (int) (0.5 * sampleRate);
    juce::AudioBuffer<float> out (1, numFrames);
    auto* data = out.getWritePointer (0);
    Wind click (7), air (8);

    for (int i = 0; i < numFrames; ++i)
    {
        const double t = i / sampleRate;
        const double thump = 0.5 * std::exp (-t / 0.03) * std::sin (twoPi * 90.0 * t);
        const double snap = std::exp (-t / 0.0015) * click.next (0.8);
        const double breath = 1.5 * std::exp (-t / 0.15) * air.next (0.15);
        // The breath is still audible after half a second, so the last 20 ms are faded out.
        const double fadeOut = juce::jmin (1.0, (numFrames - i) / (0.02 * sampleRate));
        data[i] = (float) (fadeOut * (thump + snap + breath));
    }

    const auto peak = out.getMagnitude (0, 0, numFrames);
    if (peak > 0.0f)
        out.applyGain (0.6f / peak);

    return out;
}
