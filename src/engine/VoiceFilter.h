#pragma once

#include <array>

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
// A recursion sample after sample waits on its own previous result at every
// step. Instead each section, being linear, is written as a state-space
// system (state' = A state + B x, y = C state + D x) and runs eight samples at
// a time: their outputs follow from the state and the eight inputs through a
// few fixed matrices, made once for each setting, side by side in vector
// lanes. 4 poles run the block through the section twice, each time with a
// state of its own. The cutoff moves from where the previous block left it
// in steps of at most 32 samples, evenly in pitch, which no ear tells from a
// glide; a move of less than 3.5 cents waits until the moves add up to more.
//
// A cutoff above what the rate can hold plays as just below Nyquist (the
// lowpass then passes the whole band); resonance is held to 0..40 dB;
// anything that is not a number plays as the filter open.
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
    static constexpr int lanes = 8;

    // The matrices of one setting of a 2-pole section; the state is padded
    // to four values, for whole vectors.
    struct Matrices
    {
        // One sample: state' = a state + b x, y = c state + d x.
        std::array<std::array<float, 2>, 2> a {};
        std::array<float, 2> b {}, c {};
        float d = 0.0f;
        // Eight samples: y[j] = sum_m fromState[m][j] state[m] + sum_i fromInput[i][j] x[i],
        // state'[r] = sum_m stateFromState[m][r] state[m] + sum_i stateFromInput[i][r] x[i].
        std::array<std::array<float, lanes>, 2> fromState {};
        std::array<std::array<float, lanes>, lanes> fromInput {};
        std::array<std::array<float, 4>, 2> stateFromState {};
        std::array<std::array<float, 4>, lanes> stateFromInput {};
    };

    using State = std::array<float, 4>;

private:
    struct Setting
    {
        float g = -1.0f, k = 0.0f;   // g < 0: none yet
    };

    Setting settingFor (float cutoffHz, float resonanceDb) noexcept;
    void make (Setting setting) noexcept;

    VoiceFilterShape shape;
    double rate = 44100.0;
    Setting last;         // where the previous block ended
    float lastCutoffHz = 0.0f, lastResonanceDb = 0.0f;   // what it was asked for
    float settingCutoffHz = 0.0f, settingResonanceDb = 0.0f;   // what `last` was made from
    // How far a cutoff asked for may lie from the setting playing and still
    // play as it: 0.2 % (3.5 cents), and a fiftieth of a decibel of resonance.
    static constexpr float holdCutoffRatio = 0.002f;
    static constexpr float holdResonanceDb = 0.02f;
    Setting made;         // what the matrices are for
    Matrices matrices;
    std::array<std::array<State, 2>, 2> states {};   // by channel, then section
    // The resonance the last k was made from, so a steady one costs no pow.
    float kResonanceDb = -1.0f;
    float k = 0.0f;
};
