/*
 * Builds a pad sample by adding harmonics of three detuned voices, then shapes the sum with an
 * envelope and scales it to a peak that depends on the layer. One seeded generator supplies the
 * detuning, vibrato and phases in sequence, so adding or moving a draw changes what follows it.
 */
#include "PadTone.h"

#include <cmath>

juce::AudioBuffer<float> PadTone::render (int midiNote, bool bright, int variant, double sampleRate, double seconds)
{
    const int numFrames = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> out (1, numFrames);
    out.clear();

    juce::Random random (1000 * midiNote + 10 * variant + (bright ? 1 : 0));
    const double fundamental = 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
    const double nyquist = 0.45 * sampleRate;
    const double rolloff = bright ? 1.0 : 1.9;   // harmonic n has amplitude 1 / n^rolloff
    const double twoPi = juce::MathConstants<double>::twoPi;

    auto* data = out.getWritePointer (0);

    // Three voices, detuned by a few cents each way, each a sum of harmonics.
    for (int voice = 0; voice < 3; ++voice)
    {
        // Variant 0 spreads the outer voices 5 cents either way and variant 1 spreads them 7, plus
        // up to 1 cent of random offset.
        const double cents = (voice - 1) * (5.0 + 2.0 * variant) + random.nextDouble() * 2.0 - 1.0;
        const double f = fundamental * std::pow (2.0, cents / 1200.0);
        const double vibratoRate = 4.6 + 0.4 * random.nextDouble();
        const double vibratoDepth = 0.0025;

        // The frequency limit prevents aliasing: at 44.1 kHz, note 90 stops after 13 harmonics.
        for (int h = 1; f * h < nyquist && h <= (bright ? 28 : 14); ++h)
        {
            const double amplitude = 1.0 / std::pow ((double) h, rolloff);
            double phase = random.nextDouble() * twoPi;
            const double vibratoPhase = random.nextDouble() * twoPi;

            for (int i = 0; i < numFrames; ++i)
            {
                const double t = i / sampleRate;
                const double wobble = 1.0 + vibratoDepth * std::sin (twoPi * vibratoRate * t + vibratoPhase);
                // The vibrato changes the frequency from frame to frame, so the phase is
                // accumulated rather than calculated from t.
                phase += twoPi * f * h * wobble / sampleRate;
                data[i] += (float) (amplitude * std::sin (phase));
            }
        }
    }

    // Swell in, breathe a little, and fade the last half second so the sample never
    // ends on a click.
    const double attack = 0.35, fadeOut = 0.5;

    for (int i = 0; i < numFrames; ++i)
    {
        const double t = i / sampleRate;
        double gain = t < attack ? std::sin (0.5 * juce::MathConstants<double>::pi * t / attack) : 1.0;
        gain *= 1.0 - 0.08 * std::sin (twoPi * 0.3 * t);
        gain *= juce::jmin (1.0, (seconds - t) / fadeOut);
        data[i] *= (float) gain;
    }

    const auto peak = out.getMagnitude (0, 0, numFrames);
    if (peak > 0.0f)
        out.applyGain ((bright ? 0.7f : 0.45f) / peak);

    return out;
}
