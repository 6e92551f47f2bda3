#pragma once

// What a voice's filter does: the response and its order.
struct VoiceFilterShape
{
    enum class Type { lowpass, highpass, bandpass, notch };
    Type type = Type::lowpass;
    int poles = 2;   // 2 or 4
};

// A voice's filter: a topology-preserving state-variable filter (trapezoidal
// integrators, the cutoff prewarped), so that its response follows the analog
// prototype's up to well past half of Nyquist and it stays stable however
// fast its cutoff moves. With s the frequency over the cutoff and
// Q = 10^(resonance / 20) / sqrt 2 (0 dB is Butterworth):
//   lowpass 1 / (s^2 + s/Q + 1), highpass s^2 / (...), bandpass (s/Q) / (...)
//   (unity at the cutoff), notch (s^2 + 1) / (...);
// 4 poles are two such sections in series.
//
// The cutoff moves from where the previous block left it to the new one over
// each block, in steps of a few samples along an even line in pitch, which no
// ear tells from a glide. A cutoff above what the rate can hold plays as
// just below Nyquist (the lowpass then passes the whole band); resonance is
// held to 0..40 dB; anything that is not a number plays as the filter open.
//
// Audio thread for reset and process: neither allocates or locks.
class VoiceFilter
{
public:
    // Sets the response and the output rate and clears the state.
    void prepare (VoiceFilterShape shape, double sampleRate) noexcept;
    // Clears the state, keeping shape and rate: the next block starts at its
    // own cutoff and resonance.
    void reset() noexcept;
    // Filters n samples in place; right is null for one channel.
    void process (float* left, float* right, int n, float cutoffHz, float resonanceDb) noexcept;

    static constexpr float maxResonanceDb = 40.0f;

private:
    struct State
    {
        float ic1 = 0.0f, ic2 = 0.0f;
    };

    struct Coefficients
    {
        float g = 0.0f, k = 0.0f;
    };

    Coefficients coefficientsFor (float cutoffHz, float resonanceDb) const noexcept;
    template <int sections, VoiceFilterShape::Type type>
    void run (float* left, float* right, int n, Coefficients from, Coefficients to) noexcept;

    VoiceFilterShape shape;
    double rate = 44100.0;
    bool started = false;
    Coefficients last;
    State states[2][2];   // channel, section
};
