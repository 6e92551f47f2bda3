#pragma once

#include "ImportedInstrument.h"
#include "SfzParser.h"

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// How an SFZ region plays beyond its sample and keys: its amplitude envelope,
// its filter and the filter's envelope, its LFOs, its choke group and the
// curve of its velocity cross-fade, in the terms of the setup document.
//
// SFZ players run the decay and release of their envelopes evenly in
// decibels, and count an exponential stage's time as the fall by a factor of
// e^9 (about 78 dB, where the level has sunk into the noise of a recording);
// the engine counts 100 dB. A stage keeps the source's slope, so it reaches
// any level (the audible floor included) when the source's does: the
// engine's time is the written one times 100 / 78.2.
struct SfzArticulation
{
    ImportedEnvelope envelope;
    ModulationDefinition modulation;

    // Cents of vibrato the modulation wheel adds (pitchlfo_depthcc1,
    // lfoN_pitch_oncc1): set only on a region with a vibrato.
    std::optional<float> modWheelToVibrato;

    // group and off_by, 0 for none (SFZ's default group); off_mode and
    // off_time give how fast an off_by cut fades.
    int group = 0;
    int offBy = 0;
    float chokeTime = 0.005f;
    bool polyphonyOne = false;    // polyphony=1: the group's notes cut each other

    // xf_velcurve: SFZ cross-fades at equal power unless it says "gain".
    bool equalPowerCrossFade = true;
};

namespace SfzCurves
{
// The factor from an SFZ player's exponential stage time to the engine's.
constexpr double sourceFallDb = 78.17;   // 20 log10 (e^9)
constexpr double exponentialTimeFactor = 100.0 / sourceFallDb;

// A level factor in decibels; 10^-5 and below is silence (-100 dB).
inline float levelToDb (double linear)
{
    return linear <= 1.0e-5 ? -100.0f : (float) (20.0 * std::log10 (linear));
}
}

// Reads the opcodes of one region that say how it plays. take() is offered
// every opcode in turn and keeps the ones it knows; finish() gives the
// articulation at the region's velocities and reports, through the callback,
// every part that the engine cannot play as the source does.
class SfzArticulationReader
{
public:
    using Report = std::function<void (const std::string& feature, const std::string& where)>;

    explicit SfzArticulationReader (Report reportUnmapped) : report (std::move (reportUnmapped)) {}

    // False for an opcode this reader does not know. A value that does not
    // read is reported and ignored.
    bool take (const SfzOpcode& op);

    // lovel..hivel: the region's velocities, at which the velocity-dependent
    // envelope opcodes (ampeg_vel2*) are evaluated.
    SfzArticulation finish (int lovel, int hivel);

private:
    struct Value
    {
        double number = 0.0;
        std::string text;
        const SfzOpcode* op = nullptr;
    };

    Report report;
    std::map<std::string, Value> values;   // by opcode name, the last one written

    bool has (const std::string& name) const { return values.count (name) > 0; }
    double get (const std::string& name, double fallback) const;
    const std::string& where (const std::string& name) const;

    bool takeLfoV2 (const SfzOpcode& op);

    void readEnvelope (SfzArticulation& a, int lovel, int hivel);
    void readFilter (SfzArticulation& a);
    void readLfos (SfzArticulation& a);
    void readChoke (SfzArticulation& a);

    float stageTime (const std::string& name, double seconds);
};
