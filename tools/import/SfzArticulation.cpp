#include "SfzArticulation.h"

#include "Limits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// The engine's ranges, which an imported value is held within.
constexpr double maxStageSeconds = Limits::maxEnvelopeSeconds;
constexpr double maxFilterCents = Limits::maxCutoffCents;
constexpr double maxLfoRate = Limits::maxLfoHz;

enum class Kind { number, text, key };

struct OpcodeRange
{
    const char* name;
    Kind kind;
    double lo, hi;
};

// The opcodes read here, with the values SFZ allows for them.
const OpcodeRange opcodes[] = {
    { "ampeg_delay", Kind::number, 0, 100 },        { "ampeg_start", Kind::number, 0, 100 },
    { "ampeg_attack", Kind::number, 0, 100 },       { "ampeg_hold", Kind::number, 0, 100 },
    { "ampeg_decay", Kind::number, 0, 100 },        { "ampeg_sustain", Kind::number, 0, 100 },
    { "ampeg_release", Kind::number, 0, 100 },
    { "ampeg_vel2delay", Kind::number, -100, 100 }, { "ampeg_vel2attack", Kind::number, -100, 100 },
    { "ampeg_vel2hold", Kind::number, -100, 100 },  { "ampeg_vel2decay", Kind::number, -100, 100 },
    { "ampeg_vel2sustain", Kind::number, -100, 100 }, { "ampeg_vel2release", Kind::number, -100, 100 },
    { "fil_type", Kind::text, 0, 0 },               { "filtype", Kind::text, 0, 0 },
    { "cutoff", Kind::number, 0, 100000 },          { "resonance", Kind::number, 0, 40 },
    { "fil_keytrack", Kind::number, 0, 1200 },      { "fil_keycenter", Kind::key, 0, 127 },
    { "fil_veltrack", Kind::number, -9600, 9600 },
    { "fileg_delay", Kind::number, 0, 100 },        { "fileg_start", Kind::number, 0, 100 },
    { "fileg_attack", Kind::number, 0, 100 },       { "fileg_hold", Kind::number, 0, 100 },
    { "fileg_decay", Kind::number, 0, 100 },        { "fileg_sustain", Kind::number, 0, 100 },
    { "fileg_release", Kind::number, 0, 100 },      { "fileg_depth", Kind::number, -12000, 12000 },
    { "amplfo_freq", Kind::number, 0, 100 },        { "amplfo_depth", Kind::number, -24, 24 },
    { "amplfo_delay", Kind::number, 0, 100 },       { "amplfo_fade", Kind::number, 0, 100 },
    { "pitchlfo_freq", Kind::number, 0, 100 },      { "pitchlfo_depth", Kind::number, -1200, 1200 },
    { "pitchlfo_delay", Kind::number, 0, 100 },     { "pitchlfo_fade", Kind::number, 0, 100 },
    { "pitchlfo_depthcc1", Kind::number, -1200, 1200 },
    { "fillfo_freq", Kind::number, 0, 100 },        { "fillfo_depth", Kind::number, -1200, 1200 },
    { "fillfo_delay", Kind::number, 0, 100 },       { "fillfo_fade", Kind::number, 0, 100 },
    { "group", Kind::number, -2147483647.0, 2147483647.0 },
    { "polyphony_group", Kind::number, -2147483647.0, 2147483647.0 },
    { "off_by", Kind::number, -2147483647.0, 2147483647.0 },
    { "offby", Kind::number, -2147483647.0, 2147483647.0 },
    { "off_mode", Kind::text, 0, 0 },               { "off_time", Kind::number, 0, 100 },
    { "polyphony", Kind::number, 1, 1e6 },
    { "xf_velcurve", Kind::text, 0, 0 },
};

// The second-generation LFOs' opcodes read here: lfoN_<what>.
const OpcodeRange lfoOpcodes[] = {
    { "freq", Kind::number, 0, 100 },       { "delay", Kind::number, 0, 100 },
    { "fade", Kind::number, 0, 100 },       { "pitch", Kind::number, -9600, 9600 },
    { "cutoff", Kind::number, -9600, 9600 }, { "cutoff1", Kind::number, -9600, 9600 },
    { "volume", Kind::number, -144, 144 },  { "wave", Kind::number, 0, 100 },
    { "pitch_oncc1", Kind::number, -9600, 9600 },
};

std::string numberText (double value)
{
    return juce::String (value).toStdString();
}

// One LFO of the source: the first-generation amplfo/pitchlfo/fillfo or an lfoN.
struct LfoSource
{
    std::string where;    // where its first opcode was written
    std::string name;     // "pitchlfo", "lfo2", ...
    double rate = 0.0, delay = 0.0, fade = 0.0;
    double pitch = 0.0, cutoff = 0.0, level = 0.0;
    std::optional<double> wheel;   // cents of pitch the modulation wheel adds

    bool movesPitchOnly() const { return cutoff == 0.0 && level == 0.0 && (pitch != 0.0 || wheel.has_value()); }
    bool movesAnything() const { return rate > 0.0 && (pitch != 0.0 || cutoff != 0.0 || level != 0.0 || wheel.has_value()); }
};
}

double SfzArticulationReader::get (const std::string& name, double fallback) const
{
    const auto found = values.find (name);
    return found != values.end() ? found->second.number : fallback;
}

const std::string& SfzArticulationReader::where (const std::string& name) const
{
    static const std::string nowhere;
    auto found = values.find (name);

    // A stage that only its velocity opcode moved: where that was written.
    if (const auto underscore = name.find ('_'); found == values.end() && underscore != std::string::npos)
        found = values.find (name.substr (0, underscore + 1) + "vel2" + name.substr (underscore + 1));

    return found != values.end() ? found->second.op->where : nowhere;
}

bool SfzArticulationReader::take (const SfzOpcode& op)
{
    const auto range = std::find_if (std::begin (opcodes), std::end (opcodes), [&] (const auto& r) { return op.name == r.name; });

    if (range == std::end (opcodes))
        return takeLfoV2 (op);

    Value value;
    value.op = &op;
    value.text = op.value;

    if (range->kind == Kind::key)
    {
        int key = 0;
        if (! SfzParser::parseKey (op.value, key) || key + op.noteShift < 0 || key + op.noteShift > 127)
        {
            report ("value " + op.name + "=" + op.value.substr (0, 40) + " (not a key from 0 to 127)", op.where);
            return true;
        }
        value.number = key + op.noteShift;
    }
    else if (range->kind == Kind::number
             && ! (SfzParser::parseNumber (op.value, value.number) && value.number >= range->lo && value.number <= range->hi))
    {
        report ("value " + op.name + "=" + op.value.substr (0, 40) + " (not a number from " + numberText (range->lo) + " to "
                    + numberText (range->hi) + ")",
                op.where);
        return true;
    }

    values[op.name] = value;
    return true;
}

bool SfzArticulationReader::takeLfoV2 (const SfzOpcode& op)
{
    const auto& n = op.name;

    if (n.size() < 5 || n.compare (0, 3, "lfo") != 0)
        return false;

    size_t digits = 3;
    while (digits < n.size() && std::isdigit ((unsigned char) n[digits]))
        ++digits;

    if (digits == 3 || digits > 5 || digits >= n.size() || n[digits] != '_')
        return false;

    const auto what = n.substr (digits + 1);
    const auto range = std::find_if (std::begin (lfoOpcodes), std::end (lfoOpcodes), [&] (const auto& r) { return what == r.name; });

    if (range == std::end (lfoOpcodes))
        return false;

    Value value;
    value.op = &op;

    if (! (SfzParser::parseNumber (op.value, value.number) && value.number >= range->lo && value.number <= range->hi))
    {
        report ("value " + n + "=" + op.value.substr (0, 40) + " (not a number from " + numberText (range->lo) + " to "
                    + numberText (range->hi) + ")",
                op.where);
        return true;
    }

    // cutoff1 is the first filter's, which is the only one.
    values[what == "cutoff1" ? n.substr (0, digits + 1) + "cutoff" : n] = value;
    return true;
}

// An exponential stage of the source as the engine's time, within the
// engine's range.
float SfzArticulationReader::stageTime (const std::string& name, double seconds)
{
    const auto time = seconds * SfzCurves::exponentialTimeFactor;

    if (time > maxStageSeconds)
    {
        report (name + " longer than " + juce::String (maxStageSeconds / SfzCurves::exponentialTimeFactor, 2).toStdString()
                    + " s (the engine's stages last at most 20 s)",
                where (name));
        return (float) maxStageSeconds;
    }

    return (float) time;
}

SfzArticulation SfzArticulationReader::finish (int lovel, int hivel)
{
    SfzArticulation a;
    readEnvelope (a, lovel, hivel);
    readFilter (a);
    readLfos (a);
    readChoke (a);

    // Without a cutoff the source has no filter for an LFO to move.
    if (auto& lfo = a.modulation.lfo; lfo.has_value() && ! a.modulation.filter.has_value())
    {
        lfo->toCutoff = 0.0f;
        if (lfo->toPitch == 0.0f && lfo->toLevel == 0.0f)
            lfo.reset();
    }

    if (has ("xf_velcurve"))
    {
        const auto& curve = values["xf_velcurve"].text;
        if (curve == "gain")
            a.equalPowerCrossFade = false;
        else if (curve != "power")
            report ("value xf_velcurve=" + curve.substr (0, 40) + " (played as power)", where ("xf_velcurve"));
    }

    return a;
}

void SfzArticulationReader::readEnvelope (SfzArticulation& a, int lovel, int hivel)
{
    // ampeg_vel2* add their value times velocity / 127: one velocity stands
    // for the region's range, its middle.
    const int velocity = (lovel + hivel + 1) / 2;

    const auto stage = [&] (const std::string& name, double fallback, double lo, double hi)
    {
        auto value = get ("ampeg_" + name, fallback);

        if (has ("ampeg_vel2" + name))
        {
            value += get ("ampeg_vel2" + name, 0.0) * velocity / 127.0;
            if (lovel != hivel)
                report ("opcode ampeg_vel2" + name + " (taken at velocity " + std::to_string (velocity) + ", the middle of the region's)",
                        where ("ampeg_vel2" + name));
        }

        return std::clamp (value, lo, hi);
    };

    auto& e = a.envelope;
    const auto attack = stage ("attack", 0.0, 0.0, 100.0);
    const auto start = get ("ampeg_start", 0.0);

    if (stage ("delay", 0.0, 0.0, 100.0) > 0.0)
        report ("opcode ampeg_delay (the envelope starts with the note)", where (has ("ampeg_delay") ? "ampeg_delay" : "ampeg_vel2delay"));

    // The attack rises from silence here; from ampeg_start's level there.
    if (start >= 100.0)
        e.attackTime = 0.0f;
    else
    {
        e.attackTime = (float) std::min (attack, maxStageSeconds);
        if (start > 0.0 && attack > 0.0)
            report ("opcode ampeg_start (the attack rises from silence)", where ("ampeg_start"));
    }

    if (attack > maxStageSeconds)
        report ("ampeg_attack longer than 20 s (the engine's stages last at most 20 s)", where ("ampeg_attack"));

    e.holdTime = (float) std::min (stage ("hold", 0.0, 0.0, 100.0), maxStageSeconds);
    e.decayTime = stageTime ("ampeg_decay", stage ("decay", 0.0, 0.0, 100.0));
    const auto sustain = stage ("sustain", 100.0, 0.0, 100.0);
    e.sustainDb = sustain <= 0.0 ? -200.0f : SfzCurves::levelToDb (sustain / 100.0);
    e.releaseTime = stageTime ("ampeg_release", stage ("release", 0.001, 0.0, 100.0));
    e.decayCurve = ImportedEnvelope::Curve::exponential;
    e.releaseCurve = ImportedEnvelope::Curve::exponential;
}

void SfzArticulationReader::readFilter (SfzArticulation& a)
{
    // SFZ filters only where a cutoff is given.
    if (! has ("cutoff"))
        return;

    struct TypeMapping
    {
        const char* name;
        int type, poles;
        const char* approximation;   // what differs, or nullptr where it plays as the source
    };

    static const TypeMapping types[] = {
        { "lpf_2p", FilterDefinition::LOWPASS, 2, nullptr },      { "hpf_2p", FilterDefinition::HIGHPASS, 2, nullptr },
        { "bpf_2p", FilterDefinition::BANDPASS, 2, nullptr },     { "brf_2p", FilterDefinition::NOTCH, 2, nullptr },
        { "lpf_2p_sv", FilterDefinition::LOWPASS, 2, nullptr },   { "hpf_2p_sv", FilterDefinition::HIGHPASS, 2, nullptr },
        { "bpf_2p_sv", FilterDefinition::BANDPASS, 2, nullptr },  { "brf_2p_sv", FilterDefinition::NOTCH, 2, nullptr },
        { "lpf_4p", FilterDefinition::LOWPASS, 4, nullptr },      { "hpf_4p", FilterDefinition::HIGHPASS, 4, nullptr },
        { "lpf_1p", FilterDefinition::LOWPASS, 2, "a 2-pole lowpass: 12 dB per octave, not 6" },
        { "hpf_1p", FilterDefinition::HIGHPASS, 2, "a 2-pole highpass: 12 dB per octave, not 6" },
        { "bpf_1p", FilterDefinition::BANDPASS, 2, "a 2-pole bandpass" },
        { "brf_1p", FilterDefinition::NOTCH, 2, "a 2-pole notch" },
        { "lpf_6p", FilterDefinition::LOWPASS, 4, "a 4-pole lowpass: 24 dB per octave, not 36" },
        { "hpf_6p", FilterDefinition::HIGHPASS, 4, "a 4-pole highpass: 24 dB per octave, not 36" },
    };

    const auto* typeName = has ("fil_type") ? "fil_type" : has ("filtype") ? "filtype" : nullptr;
    const std::string type = typeName != nullptr ? values[typeName].text : "lpf_2p";
    const auto mapping = std::find_if (std::begin (types), std::end (types), [&] (const auto& t) { return type == t.name; });

    if (mapping == std::end (types))
    {
        report ("value " + std::string (typeName) + "=" + type.substr (0, 40) + " (played unfiltered)", where (typeName));
        return;
    }

    if (mapping->approximation != nullptr)
        report ("value " + std::string (typeName) + "=" + type + " (" + mapping->approximation + ")", where (typeName));

    FilterDefinition f;
    f.type = mapping->type;
    f.poles = mapping->poles;

    const auto cutoff = get ("cutoff", 20000.0);
    if (cutoff < 10.0 || cutoff > 20000.0)
        report ("cutoff outside 10 to 20000 Hz (held at the nearer end)", where ("cutoff"));
    f.cutoff = (float) std::clamp (cutoff, 10.0, 20000.0);

    // A one-pole filter of the source has no resonance.
    f.resonanceDb = std::string (mapping->name).find ("_1p") != std::string::npos ? 0.0f : (float) get ("resonance", 0.0);
    f.keyTrack = (float) get ("fil_keytrack", 0.0);
    f.keyCenter = (int) get ("fil_keycenter", 60.0);
    f.velocityTrack = (float) get ("fil_veltrack", 0.0);

    const auto depth = get ("fileg_depth", 0.0);

    if (depth != 0.0)
    {
        if (std::abs (depth) > maxFilterCents)
            report ("fileg_depth beyond 9600 cents (held at 9600)", where ("fileg_depth"));

        if (get ("fileg_delay", 0.0) > 0.0)
            report ("opcode fileg_delay (the filter envelope starts with the note)", where ("fileg_delay"));

        const auto attack = get ("fileg_attack", 0.0);
        const auto start = get ("fileg_start", 0.0);
        if (start > 0.0 && start < 100.0 && attack > 0.0)
            report ("opcode fileg_start (the filter envelope rises from 0)", where ("fileg_start"));

        f.depth = (float) std::clamp (depth, -maxFilterCents, maxFilterCents);
        f.attack = start >= 100.0 ? 0.0f : (float) std::min (attack, maxStageSeconds);
        f.hold = (float) std::min (get ("fileg_hold", 0.0), maxStageSeconds);
        f.decay = stageTime ("fileg_decay", get ("fileg_decay", 0.0));
        f.sustain = (float) (get ("fileg_sustain", 0.0) / 100.0);
        f.release = stageTime ("fileg_release", get ("fileg_release", 0.0));
        f.decayCurve = AHDSREnvelopeDefinition::EXPONENTIAL;
        f.releaseCurve = AHDSREnvelopeDefinition::EXPONENTIAL;
    }

    a.modulation.filter = f;
}

void SfzArticulationReader::readLfos (SfzArticulation& a)
{
    std::vector<LfoSource> sources;

    // The first generation: one LFO each for level, pitch and cutoff.
    for (const auto* name : { "pitchlfo", "amplfo", "fillfo" })
    {
        const std::string n = name;
        LfoSource s;
        s.name = n;
        s.rate = get (n + "_freq", 0.0);
        s.delay = get (n + "_delay", 0.0);
        s.fade = get (n + "_fade", 0.0);
        const auto depth = get (n + "_depth", 0.0);
        (n == "pitchlfo" ? s.pitch : n == "amplfo" ? s.level : s.cutoff) = depth;

        if (n == "pitchlfo" && has ("pitchlfo_depthcc1"))
            s.wheel = get ("pitchlfo_depthcc1", 0.0);

        for (const auto* part : { "_freq", "_depth", "_delay", "_fade", "_depthcc1" })
            if (s.where.empty() && has (n + part))
                s.where = where (n + part);

        if (! s.where.empty())
            sources.push_back (s);
    }

    // The second generation: lfoN_*, in the order of N.
    std::map<int, LfoSource> numbered;

    for (const auto& [name, value] : values)
    {
        if (name.compare (0, 3, "lfo") != 0)
            continue;

        const auto underscore = name.find ('_');
        const int index = std::atoi (name.substr (3, underscore - 3).c_str());
        const auto what = name.substr (underscore + 1);
        auto& s = numbered[index];
        s.name = name.substr (0, underscore);

        if (s.where.empty())
            s.where = value.op->where;

        if (what == "freq")             s.rate = value.number;
        else if (what == "delay")       s.delay = value.number;
        else if (what == "fade")        s.fade = value.number;
        else if (what == "pitch")       s.pitch = value.number;
        else if (what == "cutoff")      s.cutoff = value.number;
        else if (what == "volume")      s.level = value.number;
        else if (what == "pitch_oncc1") s.wheel = value.number;
        else if (what == "wave")
        {
            // 0 is a triangle and 1 a sine, which the engine's triangle stands for.
            if (value.number != 0.0 && value.number != 1.0)
                report ("value " + name + "=" + numberText (value.number)
                            + " (a wave other than triangle or sine: played as a triangle)",
                        value.op->where);
        }
    }

    for (const auto& [index, s] : numbered)
        sources.push_back (s);

    // The vibrato takes the first LFO that moves the pitch alone; the second
    // LFO takes the others that share its rate, delay and fade.
    for (const auto& s : sources)
    {
        if (! s.movesAnything())
            continue;

        if (s.movesPitchOnly() && ! a.modulation.vibrato.has_value())
        {
            VibratoDefinition v;
            v.rate = (float) std::min (s.rate, maxLfoRate);
            v.delay = (float) std::min (s.delay, maxStageSeconds);
            v.fade = (float) std::min (s.fade, maxStageSeconds);
            v.depth = (float) std::min (std::abs (s.pitch), Limits::maxPitchCents);
            a.modulation.vibrato = v;

            if (s.pitch < 0.0)
                report (s.name + " of negative depth (the vibrato starts upwards)", s.where);

            if (s.wheel.has_value())
                a.modWheelToVibrato = (float) std::clamp (*s.wheel, 0.0, Limits::maxPitchCents);

            if (s.rate > maxLfoRate || s.delay > maxStageSeconds || s.fade > maxStageSeconds || std::abs (s.pitch) > Limits::maxPitchCents
                || (s.wheel.has_value() && *s.wheel < 0.0))
                report (s.name + " beyond the vibrato's range (50 Hz, 20 s, 1200 cents upwards)", s.where);
            continue;
        }

        if (! a.modulation.lfo.has_value())
        {
            LfoDefinition l;
            l.rate = (float) std::min (s.rate, maxLfoRate);
            l.delay = (float) std::min (s.delay, maxStageSeconds);
            l.fade = (float) std::min (s.fade, maxStageSeconds);
            l.toPitch = 0.0f;
            a.modulation.lfo = l;

            if (s.rate > maxLfoRate || s.delay > maxStageSeconds || s.fade > maxStageSeconds)
                report (s.name + " beyond the LFO's range (50 Hz, 20 s)", s.where);
        }
        else if (a.modulation.lfo->rate != (float) std::min (s.rate, maxLfoRate)
                 || a.modulation.lfo->delay != (float) std::min (s.delay, maxStageSeconds)
                 || a.modulation.lfo->fade != (float) std::min (s.fade, maxStageSeconds))
        {
            report (s.name + " beside another LFO of another rate, delay or fade (left out: one LFO moves pitch, cutoff and level)", s.where);
            continue;
        }

        auto& l = *a.modulation.lfo;
        const auto add = [&] (float& target, double value, double limit, const char* what)
        {
            if (value == 0.0)
                return;
            if (target != 0.0f)
                report (s.name + " moving the " + what + " that another LFO moves (left out)", s.where);
            else
                target = (float) std::clamp (value, -limit, limit);
            if (std::abs (value) > limit)
                report (s.name + " moving the " + what + " beyond the LFO's range (held at its end)", s.where);
        };

        add (l.toPitch, s.pitch, Limits::maxPitchCents, "pitch");
        add (l.toCutoff, s.cutoff, maxFilterCents, "cutoff");
        add (l.toLevel, s.level, Limits::maxLfoLevelDb, "level");

        if (s.wheel.has_value())
            report (s.name + " pitch by the modulation wheel on an LFO that also moves cutoff or level (the wheel adds to the vibrato only)", s.where);
    }
}

void SfzArticulationReader::readChoke (SfzArticulation& a)
{
    a.group = (int) get ("group", get ("polyphony_group", 0.0));
    a.offBy = (int) get ("off_by", get ("offby", 0.0));

    if (has ("polyphony"))
    {
        if (get ("polyphony", 0.0) == 1.0)
            a.polyphonyOne = true;
        else
            report ("opcode polyphony above 1", where ("polyphony"));
    }

    // How an off_by cut fades: fast (SFZ's default), as the region's release,
    // or over off_time.
    const std::string mode = has ("off_mode") ? values["off_mode"].text : "fast";
    double seconds = 0.005;

    if (has ("off_time"))
        seconds = get ("off_time", 0.0);
    else if (mode == "normal")
        seconds = get ("ampeg_release", 0.001);
    else if (mode != "fast" && mode != "time")
        report ("value off_mode=" + mode.substr (0, 40) + " (played as fast)", where ("off_mode"));

    if (a.offBy != 0 && seconds > Limits::maxChokeSeconds)
        report ("off_by fade longer than 1 s (held at 1 s)", where (has ("off_time") ? "off_time" : "ampeg_release"));

    a.chokeTime = (float) std::clamp (seconds, 0.0, Limits::maxChokeSeconds);
}
