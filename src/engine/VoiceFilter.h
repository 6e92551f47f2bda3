#pragma once

// What a voice's filter does: the response and its order.
struct VoiceFilterShape
{
    enum class Type { lowpass, highpass, bandpass, notch };
    Type type = Type::lowpass;
    int poles = 2;   // 2 or 4
};

// A state-variable filter per voice (placeholder: a plain per-sample
// topology-preserving recursion).
class VoiceFilter
{
public:
    void prepare (VoiceFilterShape shape, double sampleRate) noexcept;
    void reset() noexcept;
    void process (float* left, float* right, int n, float cutoffHz, float resonanceDb) noexcept;

private:
    struct Section { float ic1 = 0.0f, ic2 = 0.0f; };
    VoiceFilterShape shape;
    double rate = 44100.0;
    float lastCutoff = -1.0f;
    float lastResonance = 0.0f;
    Section sections[2][2];
};
