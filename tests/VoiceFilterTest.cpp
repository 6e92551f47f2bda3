#include "engine/VoiceFilter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Type = VoiceFilterShape::Type;

// |H| of the analog prototype at frequency ratio w (the frequency over the
// cutoff), in dB: 2-pole sections, squared for 4 poles.
double prototypeDb (Type type, int poles, double w, double resonanceDb)
{
    const double q = std::pow (10.0, resonanceDb / 20.0) / std::sqrt (2.0);
    const std::complex<double> s (0.0, w);
    const auto denominator = s * s + s / q + 1.0;
    std::complex<double> h;

    switch (type)
    {
        case Type::lowpass:  h = 1.0 / denominator; break;
        case Type::highpass: h = s * s / denominator; break;
        case Type::bandpass: h = (s / q) / denominator; break;
        case Type::notch:    h = (s * s + 1.0) / denominator; break;
    }

    return (poles == 4 ? 40.0 : 20.0) * std::log10 (std::max (std::abs (h), 1.0e-30));
}

// The gain of the filter for a sine of a frequency, in steady state, in dB:
// the sine's level after a second of settling, through blocks of an odd size.
double measuredDb (VoiceFilterShape shape, double rate, double cutoff, double resonanceDb, double hz, bool stereo = false)
{
    VoiceFilter filter;
    filter.prepare (shape, rate);
    const int settle = (int) rate, measure = (int) rate / 2;
    std::vector<float> left ((size_t) (settle + measure)), right (left.size());
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);

    for (int done = 0; done < (int) left.size();)
    {
        const int n = std::min (251, (int) left.size() - done);
        filter.process (left.data() + done, stereo ? right.data() + done : nullptr, n, (float) cutoff, (float) resonanceDb);
        done += n;
    }

    double in = 0.0, out = 0.0;
    for (int i = settle; i < settle + measure; ++i)
    {
        const double x = std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);
        in += x * x;
        out += (double) left[(size_t) i] * left[(size_t) i];
    }
    return 10.0 * std::log10 (std::max (out, 1.0e-300) / in);
}
} // namespace

// The response follows the analog prototype within 0.5 dB wherever the
// prototype is above -30 dB, up to a quarter of the rate, for cutoffs up to
// about a fiftieth of the rate; above that the bilinear transform's warping
// bends the slope further before a quarter of the rate (0.7 dB two octaves
// above a 1.2 kHz lowpass at 44.1 kHz, as a sample-by-sample filter of the
// same design gives too).
TEST (VoiceFilter, MagnitudeResponseMatchesTheAnalogPrototype)
{
    struct Setting
    {
        Type type;
        int poles;
        double rate, cutoff, resonanceDb;
    };

    const Setting settings[] = {
        { Type::lowpass, 2, 48000.0, 1000.0, 0.0 },   { Type::lowpass, 2, 44100.0, 600.0, 12.0 },
        { Type::lowpass, 4, 96000.0, 2000.0, 3.0 },   { Type::lowpass, 2, 48000.0, 200.0, 30.0 },
        { Type::highpass, 2, 48000.0, 1000.0, 0.0 },  { Type::highpass, 4, 44100.0, 500.0, 6.0 },
        { Type::bandpass, 2, 96000.0, 1500.0, 10.0 }, { Type::bandpass, 4, 96000.0, 1000.0, 0.0 },
        { Type::notch, 2, 48000.0, 1500.0, 0.0 },     { Type::notch, 4, 44100.0, 800.0, 6.0 },
    };

    for (const auto& s : settings)
    {
        const std::string name = std::to_string ((int) s.type) + " poles " + std::to_string (s.poles) + " at "
                               + std::to_string ((int) s.cutoff) + " Hz, " + std::to_string ((int) s.resonanceDb) + " dB, "
                               + std::to_string ((int) s.rate);
        SCOPED_TRACE (name);

        for (double ratio : { 0.1, 0.25, 0.5, 0.8, 0.95, 1.0, 1.05, 1.25, 2.0, 4.0, 8.0 })
        {
            const double hz = s.cutoff * ratio;
            if (hz > s.rate / 4.0)
                continue;

            const double expected = prototypeDb (s.type, s.poles, ratio, s.resonanceDb);
            if (expected < -30.0)
                continue;

            EXPECT_NEAR (measuredDb ({ s.type, s.poles }, s.rate, s.cutoff, s.resonanceDb, hz), expected, 0.5)
                << "at " << hz << " Hz";
        }
    }
}

TEST (VoiceFilter, StaysFiniteAtMaximumResonanceForAMinuteOfNoiseAndAtAnySetting)
{
    juce::Random random (7);

    for (double rate : { 8000.0, 192000.0 })
        for (Type type : { Type::lowpass, Type::highpass, Type::bandpass, Type::notch })
        {
            SCOPED_TRACE (std::to_string ((int) type) + " at " + std::to_string ((int) rate));
            VoiceFilter filter;
            filter.prepare ({ type, 4 }, rate);
            std::vector<float> block (256);
            float largest = 0.0f;

            for (int done = 0; done < (int) (60.0 * rate); done += 256)
            {
                for (auto& x : block)
                    x = random.nextFloat() * 2.0f - 1.0f;

                // The cutoff sweeps across the band, past Nyquist too.
                const auto cutoff = (float) (20.0 * std::pow (2.0, 14.0 * (0.5 + 0.5 * std::sin ((double) done / rate))));
                filter.process (block.data(), nullptr, 256, cutoff, VoiceFilter::maxResonanceDb);

                for (float x : block)
                    largest = std::max (largest, std::abs (x));
                ASSERT_TRUE (std::isfinite (largest));
            }

            EXPECT_LT (largest, 1.0e4f);
        }

    // Settings that are not numbers, or far out, play as something finite;
    // an input of infinities spoils its own block only.
    VoiceFilter filter;
    filter.prepare ({ Type::lowpass, 2 }, 48000.0);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    for (const auto& [cutoff, resonance] : { std::pair { nan, nan }, std::pair { inf, -inf }, std::pair { -5.0f, 1.0e9f },
                                            std::pair { 1.0e12f, 0.0f } })
    {
        std::vector<float> block (64, 0.5f);
        filter.process (block.data(), nullptr, 64, cutoff, resonance);
        for (float x : block)
            EXPECT_TRUE (std::isfinite (x));
    }

    std::vector<float> spoilt (64, inf);
    filter.process (spoilt.data(), nullptr, 64, 1000.0f, 0.0f);
    std::vector<float> after (64, 0.5f);
    filter.process (after.data(), nullptr, 64, 1000.0f, 0.0f);
    for (float x : after)
        EXPECT_TRUE (std::isfinite (x));
}

TEST (VoiceFilter, StereoFiltersEachChannelAsMonoAndResetClearsTheState)
{
    const VoiceFilterShape shape { Type::lowpass, 4 };
    EXPECT_EQ (measuredDb (shape, 48000.0, 1000.0, 6.0, 700.0, true), measuredDb (shape, 48000.0, 1000.0, 6.0, 700.0, false));

    VoiceFilter filter;
    filter.prepare (shape, 48000.0);
    std::vector<float> block (64, 1.0f);
    filter.process (block.data(), nullptr, 64, 1000.0f, 0.0f);
    filter.reset();
    std::vector<float> silence (64, 0.0f);
    filter.process (silence.data(), nullptr, 64, 1000.0f, 0.0f);
    EXPECT_EQ (*std::max_element (silence.begin(), silence.end()), 0.0f) << "no ringing from before the reset";
}

// A cutoff moving over a block glides: a sine through a lowpass whose cutoff
// sweeps four octaves in 50 ms changes level smoothly, with no jump between
// neighbouring samples beyond what the sine itself moves.
TEST (VoiceFilter, AMovingCutoffGlidesWithoutSteps)
{
    VoiceFilter filter;
    filter.prepare ({ Type::lowpass, 2 }, 48000.0);
    const double hz = 1000.0;
    std::vector<float> x (4800);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / 48000.0);

    for (int done = 0; done < 4800; done += 32)
        filter.process (x.data() + done, nullptr, 32, (float) (250.0 * std::pow (2.0, 4.0 * done / 2400.0)), 0.0f);

    // The sine's largest step from sample to sample is 2 pi hz / rate.
    const double sineStep = 2.0 * juce::MathConstants<double>::pi * hz / 48000.0;
    float largest = 0.0f;
    for (size_t i = 1; i < x.size(); ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    EXPECT_LT (largest, 1.05 * sineStep);
}

// A cutoff within 3.5 cents of the setting playing plays as that setting, so
// a slow sweep costs no new coefficients every block; the moves add up, and
// once they pass that the filter follows.
TEST (VoiceFilter, ACutoffAHairAwayPlaysAsTheSettingPlaying)
{
    const auto render = [] (std::initializer_list<float> cutoffs)
    {
        VoiceFilter filter;
        filter.prepare ({ Type::lowpass, 2 }, 48000.0);
        std::vector<float> out;
        int i = 0;
        for (const float cutoff : cutoffs)
        {
            std::vector<float> block (64);
            for (auto& x : block)
                x = (float) std::sin (0.05 * i++);
            filter.process (block.data(), nullptr, 64, cutoff, 0.0f);
            out.insert (out.end(), block.begin(), block.end());
        }
        return out;
    };

    const auto steady = render ({ 1000.0f, 1000.0f, 1000.0f, 1000.0f });
    EXPECT_EQ (render ({ 1000.0f, 1000.5f, 1001.0f, 1001.5f }), steady) << "within 0.2 % of 1000 Hz";

    const auto followed = render ({ 1000.0f, 1000.5f, 1001.0f, 1003.0f });
    EXPECT_EQ (std::vector<float> (followed.begin(), followed.begin() + 192), std::vector<float> (steady.begin(), steady.begin() + 192));
    EXPECT_NE (followed, steady) << "3 Hz away, the moves have added up to more";
}
