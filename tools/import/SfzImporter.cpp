#include "Importers.h"
#include "SfzArticulation.h"
#include "SfzParser.h"
#include "SourceLoop.h"
#include "Limits.h"
#include "container/AudioWriterCompat.h"
#include "definition/Articulation.h"
#include "definition/KeyName.h"
#include "engine/VelocityToGainMapper.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <functional>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

// SFZ regions become the setup document's terms in three steps: each region is
// read into the values the engine knows (RegionInfo), regions that differ only
// in velocity range or round-robin slot are gathered into one sound, and the
// sounds are placed on the keyboard, on layers of their own where they would
// otherwise cut each other off.

namespace
{
// The velocity cross-fade of a region, in MIDI velocities. It is part of the key that decides
// which regions share a layer, so two regions with different fades become different layers even
// when their lovel and hivel agree.
struct Xfade
{
    // Writing either opcode of a pair sets its flag, and the bound left out keeps the default
    // below: xfout_lovel=100 alone fades from 100 to 127.
    bool inPresent = false, outPresent = false;
    int inLo = 0, inHi = 0, outLo = 127, outHi = 127;
    bool operator< (const Xfade& o) const
    {
        // Compares all six fields. A field left out here would let regions that differ in it fall
        // into one layer, and the fade of the first would stand for both.
        return std::tie (inPresent, outPresent, inLo, inHi, outLo, outHi)
             < std::tie (o.inPresent, o.outPresent, o.inLo, o.inHi, o.outLo, o.outHi);
    }
};

// What decides where and how a sound is placed; regions equal in all of it
// share a sound.
struct PlacementKey
{
    int lokey = 0, hikey = 127, center = 60, tuneSt = 0;
    float tuneCt = 0.0f, pan = 0.0f, rtDecay = 0.0f;
    int swLast = -1;
    bool oneShot = false, release = false;
    int articulation = 0;        // the placement's own envelope, modulation and chokes (SfzMapper::articulations)
    int ownLayer = -1;           // a cross-fading layer played as a sound of its own, with its fade as the velocity curve

    auto tied() const { return std::tie (lokey, hikey, center, tuneSt, tuneCt, pan, rtDecay, swLast, oneShot, release, articulation, ownLayer); }
    bool operator< (const PlacementKey& o) const { return tied() < o.tied(); }
};

struct RegionInfo
{
    const SfzRegion* region = nullptr;
    PlacementKey placement;
    int lovel = 0, hivel = 127;
    Xfade xfade;
    int slotKind = 0;            // 0 none, 1 sequence (CYCLE), 2 random
    float slot = 0.0f;           // seq_position or lorand
    float randWidth = 0.0f;
    int sample = -1;             // index into the instrument's samples
    float gainDb = 0.0f;
    SampleLoop loop;
    SfzArticulation articulation;
    std::string chokeNode;       // the mono key group (polyphony=1) this region joins, or empty
    std::string chokeGroup;      // the choke groups of its placement
    std::string chokedBy;
    std::string label;
    int swLo = -1, swHi = -1, swDefault = -1;
    std::string swLabel;

    // Velocity to level as SFZ reads it (amp_velcurve_N points, amp_veltrack),
    // a gain factor for each MIDI velocity, and the document's text for it.
    std::array<float, 128> velocityLevels {};
    std::string velocityCurve = "square";

    // Controllers the engine follows live: a cutoff controller (cutoff_onccN:
    // the controller, its depth in cents at full value), and the vibrato depth
    // in cents the modulation wheel adds (pitchlfo_depth_oncc1, lfoN_pitch_oncc1).
    int cutoffCC = -1;
    float cutoffCCDepth = 0.0f;
    float modWheelVibrato = -1.0f;   // -1: the source gives the wheel no vibrato

    double keytrack = 100.0;         // pitch_keytrack: cents per key
};

// An opcode that a MIDI controller drives: "<target>_onccN" (also SFZ 1's
// "<target>_ccN" and "<target>ccN"), the curve it follows ("<target>_curveccN"),
// its smoothing ("_smoothccN", "_stepccN"), and the region's own switches:
// loccN / hiccN, and on_loccN / on_hiccN (a region a controller triggers).
struct ControllerOpcode
{
    enum Kind { depth, curve, smoothing, low, high, trigger } kind;
    std::string target;
    int cc;
};

std::optional<ControllerOpcode> controllerOpcode (const std::string& name)
{
    auto digits = name.size();
    while (digits > 0 && std::isdigit ((unsigned char) name[digits - 1]))
        --digits;

    if (digits == name.size() || name.size() - digits > 3 || digits < 3 || name.compare (digits - 2, 2, "cc") != 0)
        return std::nullopt;

    const int cc = std::stoi (name.substr (digits));
    const auto prefix = name.substr (0, digits - 2);
    const auto endsWith = [&] (const std::string& tail) { return prefix.size() > tail.size() && prefix.compare (prefix.size() - tail.size(), tail.size(), tail) == 0; };
    const auto without = [&] (const std::string& tail) { return prefix.substr (0, prefix.size() - tail.size()); };

    if (cc > 127 || prefix.empty() || prefix == "set_" || prefix == "label_" || prefix == "set_hd")
        return std::nullopt;
    if (prefix == "lo")
        return ControllerOpcode { ControllerOpcode::low, {}, cc };
    if (prefix == "hi")
        return ControllerOpcode { ControllerOpcode::high, {}, cc };
    if (prefix == "on_lo" || prefix == "on_hi" || prefix == "start_lo" || prefix == "start_hi")
        return ControllerOpcode { ControllerOpcode::trigger, {}, cc };
    if (endsWith ("_on"))
        return ControllerOpcode { ControllerOpcode::depth, without ("_on"), cc };
    if (endsWith ("_curve"))
        return ControllerOpcode { ControllerOpcode::curve, without ("_curve"), cc };
    if (endsWith ("_smooth") || endsWith ("_step"))
        return ControllerOpcode { ControllerOpcode::smoothing, without (endsWith ("_step") ? "_step" : "_smooth"), cc };
    if (endsWith ("_"))
        return ControllerOpcode { ControllerOpcode::depth, without ("_"), cc };
    return ControllerOpcode { ControllerOpcode::depth, prefix, cc };
}

// SFZ 1 spells some targets otherwise; one name for each here.
std::string controllerTarget (const std::string& target)
{
    if (target == "gain")
        return "volume";
    if (target == "pitch")
        return "tune";
    if (target.rfind ("ampeg_", 0) == 0 && target.size() > 6 && target.back() != '_')
        return target;
    if (target == "pitchlfo_depth" || (target.rfind ("lfo", 0) == 0 && target.size() > 6 && target.compare (target.size() - 6, 6, "_pitch") == 0))
        return "vibrato";
    return target;
}

// What a placement plays with beyond its sound: its own envelope and
// modulation where they differ from the patch's, and its choke groups.
struct PlacedArticulation
{
    std::optional<ImportedEnvelope> envelope;
    ModulationDefinition modulation;
    std::string chokeGroup, chokedBy;
    float chokeTime = 0.005f;
};

struct SampleSource
{
    juce::File file;
    juce::int64 offset = 0;
    juce::int64 end = -1;        // last frame kept, -1 for the file's end
    juce::int64 lead = 0;        // frames of silence before the first: the region's delay
    double width = 100.0;        // a stereo sample's width, 100 as recorded
    juce::File staged;           // the trimmed copy, when offset or end trim the file
};

std::string shortName (const juce::File& file)
{
    return file.getFileNameWithoutExtension().toStdString();
}

bool parseNumber (const std::string& text, double& value)
{
    return SfzParser::parseNumber (text, value);
}

// Placements are checked against each other for the layers they need; this
// keeps that quadratic pass short. Real libraries place far fewer.
constexpr size_t maxPlacements = 20000;
// Regions on the same keys and velocities that sound at once (microphones,
// stacked layers); each needs a layer of its own.
constexpr int maxStacked = 128;

// The document's velocity:level points for a table of levels, leaving out
// points that lie on the line between their neighbours.
std::string velocityPoints (const std::array<float, 128>& levels)
{
    std::string text;
    int last = 0;

    for (int v = 0; v < 128; ++v)
    {
        if (v > 0 && v < 127)
        {
            const auto predicted = levels[(size_t) last] + (levels[(size_t) v + 1] - levels[(size_t) last]) * (float) (v - last) / (float) (v + 1 - last);
            if (std::abs (predicted - levels[(size_t) v]) < 1.0e-4f)
                continue;
        }

        text += (text.empty() ? "" : " ") + std::to_string (v) + ":" + juce::String (levels[(size_t) v], 4).toStdString();
        last = v;
    }

    return text;
}

class SfzMapper
{
public:
    // Keeps the staging pointer, not a copy, so the caller's File must live until run() returns.
    // Null means that no trimmed copies can be written.
    SfzMapper (const juce::File& sfz, const juce::File* staging) : sfzFile (sfz), stagingFolder (staging) {}

    ImportedInstrument run()
    {
        out.report.countIn ("region", "regions");
        const auto document = SfzParser::parse (sfzFile);
        controllerStart = document.controllerStart;
        curves = document.curves;

        for (const auto& [feature, where] : document.unmapped)
            unmapped (feature, where);

        std::vector<RegionInfo> regions;

        int kept = 0;

        for (const auto& region : document.regions)
            if (auto info = readRegion (region))
                addTracked (regions, std::move (*info)), ++kept;

        if (regions.empty())
            throw ImportError (sfzFile.getFileName().toStdString() + ": no region to play: "
                               + (document.regions.empty() ? std::string ("the text and the files it includes hold no <region>")
                                                           : "all " + std::to_string (document.regions.size()) + " regions are left out")
                               + (out.report.unmapped().empty() ? std::string() : "; what was not mapped:\n" + out.report.text().trimEnd().toStdString()));

        out.name = shortName (sfzFile);
        out.origin = sfzFile.getFileName().toStdString();
        out.about = { out.name, "Imported from " + out.origin };
        out.report.imported ("regions", kept);

        nameSamples();
        build (regions);
        return std::move (out);
    }

private:
    const juce::File sfzFile;
    const juce::File* stagingFolder;
    ImportedInstrument out;
    std::set<std::pair<std::string, std::string>> reported;
    std::map<int, double> controllerStart;
    // A delay is silence written into a copy of its sample: bounded per region
    // and per import, so that a hostile text cannot fill the disk with it.
    static constexpr double maxDelay = 10.0;
    static constexpr juce::int64 maxSilence = 48000LL * 600;
    juce::int64 silenceWritten = 0;
    std::map<int, std::map<int, double>> curves;

    // Entry i describes out.samples[i]; addSample appends to both together.
    std::vector<SampleSource> sources;            // parallel to out.samples
    std::map<std::string, int> sampleIndex;       // source key -> index
    // probe() hands out references into this map. They stay valid while more files are added
    // because std::map does not move its entries.
    std::map<juce::File, AudioFileFacts> facts;
    juce::AudioFormatManager formats;

    // Once for each region a feature is met in: an opcode of a <group>
    // header is listed once, where it is written, with the regions it reaches.
    void unmapped (const std::string& feature, const std::string& where)
    {
        if (reported.insert ({ feature, where }).second)
            out.report.notMapped (feature, where);
        else
            out.report.alsoAffects (feature, where);
    }

    //==========================================================================
    // One region

    // pitch_keytrack other than 100 cents per key: a placement on each key,
    // centred there and tuned to the pitch SFZ gives that key, so that every
    // key sounds as the source says (0 plays the recorded pitch on all).
    static void addTracked (std::vector<RegionInfo>& regions, RegionInfo info)
    {
        if (info.keytrack == 100.0)
        {
            regions.push_back (std::move (info));
            return;
        }

        const auto& p = info.placement;

        for (int k = p.lokey; k <= p.hikey; ++k)
        {
            auto onKey = info;
            onKey.placement.lokey = onKey.placement.hikey = onKey.placement.center = k;
            const auto cents = p.tuneSt * 100.0 + p.tuneCt + (k - p.center) * info.keytrack;
            onKey.placement.tuneSt = (int) std::lround (cents / 100.0);
            onKey.placement.tuneCt = (float) (cents - onKey.placement.tuneSt * 100.0);
            regions.push_back (std::move (onKey));
        }
    }

    bool number (const SfzOpcode& op, double& value, double lo, double hi)
    {
        // lo and hi are both allowed values. When this fails, the rejected number may be left in
        // value, and the caller's earlier setting stays in force because it assigns only after
        // true.
        if (parseNumber (op.value, value) && value >= lo && value <= hi)
            return true;

        // Cutting the value to 40 characters keeps an overlong opcode from swamping the report.
        unmapped ("value " + op.name + "=" + op.value.substr (0, 40) + " (not a number from " + juce::String (lo).toStdString()
                  + " to " + juce::String (hi).toStdString() + ")", op.where);
        return false;
    }

    // Reads a key number or name and adds the opcode's note shift before checking the range: key
    // 120 with a shift of 12 is 132 and is refused. value is left alone on failure.
    bool key (const SfzOpcode& op, int& value, int lo = 0)
    {
        int k = 0;

        if (SfzParser::parseKey (op.value, k))
        {
            k += op.noteShift;

            if (k >= lo && k <= 127)
            {
                value = k;
                return true;
            }
        }

        unmapped ("value " + op.name + "=" + op.value.substr (0, 40) + " (not a key from 0 to 127)", op.where);
        return false;
    }

    double startOf (int cc) const
    {
        const auto found = controllerStart.find (cc);
        return found != controllerStart.end() ? found->second : 0.0;
    }

    // A curve's value at controller value c (0..127): a <curve> of that index,
    // or one of SFZ's built-in curves (0 rises 0 to 1, 1 from -1 to 1, 2 falls
    // 1 to 0, 3 from 1 to -1, 4 rises as the square, 5 as the square root, 6
    // falls as the square root).
    double curveValue (int index, double c, const SfzOpcode& op)
    {
        const auto x = std::clamp (c / 127.0, 0.0, 1.0);

        if (const auto found = curves.find (index); found != curves.end())
        {
            auto points = found->second;
            points.emplace (0, 0.0);
            points.emplace (127, 1.0);
            const auto above = points.lower_bound ((int) std::ceil (c));
            if (above == points.begin())
                return above->second;
            const auto below = std::prev (above);
            if (above == points.end() || above->first == below->first)
                return below->second;
            return below->second + (above->second - below->second) * (c - below->first) / (above->first - below->first);
        }

        switch (index)
        {
            case 0:  return x;
            case 1:  return 2.0 * x - 1.0;
            case 2:  return 1.0 - x;
            case 3:  return 1.0 - 2.0 * x;
            case 4:  return x * x;
            case 5:  return std::sqrt (x);
            case 6:  return std::sqrt (1.0 - x);
            default: break;
        }

        unmapped ("curve " + std::to_string (index) + " that no <curve> defines (read as curve 0)", op.where);
        return x;
    }

    // Controllers the engine follows as it plays: the level by CC 7 and 11, the
    // balance by CC 10. Opcodes that move those by them are the engine's own.
    static bool followedLive (const std::string& target, int cc)
    {
        return ((target == "amplitude" || target == "volume") && (cc == 7 || cc == 11)) || (target == "pan" && cc == 10);
    }

    // SFZ's velocity-to-level law: amp_velcurve_N points (levels at velocity
    // N, straight lines between, 0 at velocity 0 and 1 at 127 unless written),
    // or (velocity / 127)^2 without any; then amp_veltrack (percent) mixes it
    // with full level.
    static void velocityLaw (RegionInfo& info, const std::map<int, double>& points, double veltrack)
    {
        std::map<int, double> all = points;
        all.emplace (0, 0.0);
        all.emplace (127, 1.0);

        for (int v = 0; v < 128; ++v)
        {
            double curve = 0.0;

            if (points.empty())
            {
                curve = (v / 127.0) * (v / 127.0);
            }
            else
            {
                const auto above = all.lower_bound (v);
                const auto below = above->first == v ? above : std::prev (above);
                curve = above == below ? above->second
                                       : below->second + (above->second - below->second) * (v - below->first) / (above->first - below->first);
            }

            const auto t = veltrack / 100.0;
            info.velocityLevels[(size_t) v] = (float) std::clamp (t >= 0.0 ? 1.0 - t + t * curve : 1.0 + t * curve, 0.0, 1.0);
        }

        info.velocityCurve = points.empty() && veltrack == 100.0 ? "square" : velocityPoints (info.velocityLevels);
    }

    using Controlled = std::map<std::tuple<int, std::string, int>, std::pair<const SfzOpcode*, ControllerOpcode>>;

    // The opcodes controllers drive, at the controllers' start values: what
    // the engine follows live is left to it (level by CC 7 and 11, balance by
    // CC 10, the wheel's vibrato, one cutoff controller); everything else is
    // fixed at where its controller starts, and reported, since moving the
    // controller moves nothing here. False when the region is left out.
    // The stages' shares that controllers add, onto the region's own, held to
    // the ranges SFZ gives the opcodes (100 s, 100 %). An exponential stage's
    // share takes the same factor as its written time.
    static void addControllersToEnvelope (ImportedEnvelope& envelope, const double* shares)
    {
        const auto seconds = [] (float& time, double share, bool exponential)
        {
            const double factor = exponential ? SfzCurves::exponentialTimeFactor : 1.0;
            if (share != 0.0)
                time = (float) std::clamp ((double) time + share * factor, 0.0, 100.0 * factor);
        };

        using Curve = ImportedEnvelope::Curve;
        seconds (envelope.attackTime, shares[0], envelope.attackCurve == Curve::exponential);
        seconds (envelope.holdTime, shares[1], false);
        seconds (envelope.decayTime, shares[2], envelope.decayCurve == Curve::exponential);
        seconds (envelope.releaseTime, shares[4], envelope.releaseCurve == Curve::exponential);

        if (shares[3] != 0.0)
        {
            const double percent = std::clamp (100.0 * std::pow (10.0, envelope.sustainDb / 20.0) + shares[3], 0.0, 100.0);
            envelope.sustainDb = percent <= 0.0 ? -200.0f : SfzCurves::levelToDb (percent / 100.0);
        }
    }

    bool readControllers (const SfzRegion& region, RegionInfo& info, const Controlled& controlled, double& volume,
                          double& amplitude, double& offset, double& delay, double& width, double* ampeg)
    {
        std::map<int, std::pair<double, double>> ranges;   // controller -> loccN, hiccN
        std::map<int, const SfzOpcode*> rangeOps;

        const auto curveOf = [&] (const std::string& target, int cc)
        {
            const auto found = controlled.find ({ (int) ControllerOpcode::curve, target, cc });
            double index = 0.0;
            if (found == controlled.end() || ! number (*found->second.first, index, 0, 255))
                return 0;
            return (int) index;
        };

        static const std::set<std::string> fixedTargets { "amplitude", "volume", "pan", "width", "tune", "offset", "delay" };
        static const std::map<std::string, int> envelopeStage { { "ampeg_attack", 0 }, { "ampeg_hold", 1 }, { "ampeg_decay", 2 },
                                                                { "ampeg_sustain", 3 }, { "ampeg_release", 4 } };

        for (const auto& [id, entry] : controlled)
        {
            const auto& [op, c] = entry;
            const auto& target = std::get<1> (id);
            double depth = 0.0;

            if (c.kind == ControllerOpcode::low || c.kind == ControllerOpcode::high)
            {
                if (number (*op, depth, 0, 127))
                {
                    auto& range = ranges.try_emplace (c.cc, 0.0, 127.0).first->second;
                    (c.kind == ControllerOpcode::low ? range.first : range.second) = depth;
                    rangeOps[c.cc] = op;
                }
                continue;
            }

            if (c.kind == ControllerOpcode::trigger)
            {
                unmapped ("region that a controller triggers (on_locc/on_hicc: left out)", op->where);
                return false;
            }

            if (c.kind != ControllerOpcode::depth || ! number (*op, depth, -1.0e6, 1.0e6))
                continue;   // curves and smoothing are read with their depth

            const auto start = startOf (c.cc);
            const auto valueAtStart = [&, op = op, cc = c.cc] { return depth * curveValue (curveOf (target, cc), start, *op); };

            if (followedLive (target, c.cc))
                continue;

            if (target == "vibrato" && c.cc == 1)
            {
                info.modWheelVibrato = (float) std::clamp (depth, 0.0, 1200.0);
                continue;
            }

            if (target == "cutoff" && c.cc != 1 && c.cc != 7 && c.cc != 10 && c.cc != 11)
            {
                info.cutoffCC = c.cc;
                info.cutoffCCDepth = (float) std::clamp (depth, -9600.0, 9600.0);
                if (start != 0.0)
                    unmapped ("cutoff controller that starts away from 0 (the engine's starts at 0)", op->where);
                continue;
            }

            bool fixed = true;
            const auto value = envelopeStage.count (target) > 0 || fixedTargets.count (target) > 0 ? valueAtStart() : 0.0;

            if (target == "amplitude")                  amplitude *= std::clamp (value / 100.0, 0.0, 1.0);
            else if (target == "volume")                volume += value;
            else if (target == "pan")                   info.placement.pan = (float) std::clamp (info.placement.pan + value / 100.0, -1.0, 1.0);
            else if (target == "width")                 width += value;
            else if (target == "tune")                  info.placement.tuneCt += (float) value;
            else if (target == "offset")                offset = std::max (0.0, std::floor (offset + value));
            else if (target == "delay")                 delay = std::max (0.0, delay + value);
            else if (envelopeStage.count (target) > 0)  ampeg[envelopeStage.at (target)] += value;
            else                                        fixed = false;

            unmapped (fixed ? "opcode " + op->name + " (fixed at the controller's start value)" : "opcode " + op->name, op->where);
        }

        // Within the ranges the opcodes themselves allow.
        volume = std::clamp (volume, -144.0, 48.0);
        info.placement.tuneCt = std::clamp (info.placement.tuneCt, -9600.0f, 9600.0f);

        for (const auto& [cc, range] : ranges)
        {
            const auto start = startOf (cc);

            if (start < range.first || start > range.second)
            {
                unmapped ("region that controller " + std::to_string (cc) + " switches off at its start value (left out)", region.where);
                return false;
            }

            if (range.first > 0.0 || range.second < 127.0)
                unmapped ("locc/hicc (the region plays at the controller's start value; moving it switches nothing)", rangeOps[cc]->where);
        }

        return true;
    }

    std::optional<RegionInfo> readRegion (const SfzRegion& region)
    {
        RegionInfo info;
        info.region = &region;
        auto& p = info.placement;

        const SfzOpcode* sampleOp = nullptr;
        std::optional<int> lokey, hikey, center;
        double volume = 0.0, amplitude = 100.0, offset = 0.0, end = -1.0;
        std::string loopMode, trigger;
        std::optional<double> loopStart, loopEnd;
        double loopCrossfade = 0.0;
        const SfzOpcode* keytrackOp = nullptr;
        const SfzOpcode* centerFromSample = nullptr;
        const SfzOpcode* seqLengthOp = nullptr;
        double lorand = 0.0, hirand = 1.0;
        bool randGiven = false, seqGiven = false;
        double seqPosition = 1.0;
        SfzArticulationReader articulation ([this] (const std::string& feature, const std::string& where) { unmapped (feature, where); });
        double v = 0.0;
        // Opcodes a controller drives, the last of each kind, target and controller.
        std::map<std::tuple<int, std::string, int>, std::pair<const SfzOpcode*, ControllerOpcode>> controlled;
        std::map<int, double> velocityPoints;
        double veltrack = 100.0, width = 100.0, delay = 0.0;
        // What controllers at their start values add to the envelope's stages
        // (ampeg_attack_onccN ...): seconds, and percent of sustain.
        double ampeg[5] = { 0.0, 0.0, 0.0, 0.0, 0.0 };
        std::map<std::string, double> outerVolume, outerAmplitude;   // group_, master_, global_

        for (const auto& op : region.opcodes)
        {
            const auto& n = op.name;
            int k = 0;

            if (n == "sample")                       sampleOp = &op;
            else if (n == "key")                     { if (key (op, k)) lokey = hikey = center = k; }
            else if (n == "lokey")                   { if (key (op, k)) lokey = k; }
            else if (n == "hikey")                   { if (key (op, k)) hikey = k; }
            else if (n == "pitch_keycenter")
            {
                if (op.value == "sample")
                    centerFromSample = &op, center.reset();
                else if (key (op, k))
                    center = k, centerFromSample = nullptr;
            }
            else if (n == "pitch_keytrack")          { if (number (op, v, -1200, 1200)) keytrackOp = v != 100.0 ? &op : nullptr; }
            else if (n == "lovel")                   { if (number (op, v, 0, 127)) info.lovel = (int) v; }
            else if (n == "hivel")                   { if (number (op, v, 0, 127)) info.hivel = (int) v; }
            else if (n == "xfin_lovel")              { if (number (op, v, 0, 127)) info.xfade.inLo = (int) v, info.xfade.inPresent = true; }
            else if (n == "xfin_hivel")              { if (number (op, v, 0, 127)) info.xfade.inHi = (int) v, info.xfade.inPresent = true; }
            else if (n == "xfout_lovel")             { if (number (op, v, 0, 127)) info.xfade.outLo = (int) v, info.xfade.outPresent = true; }
            else if (n == "xfout_hivel")             { if (number (op, v, 0, 127)) info.xfade.outHi = (int) v, info.xfade.outPresent = true; }
            else if (n == "seq_length")              { if (number (op, v, 1, 100)) seqLengthOp = &op; }
            else if (n == "seq_position")            { if (number (op, v, 1, 100)) seqPosition = v, seqGiven = true; }
            else if (n == "lorand")                  { if (number (op, v, 0, 1)) lorand = v, randGiven = true; }
            else if (n == "hirand")                  { if (number (op, v, 0, 1)) hirand = v, randGiven = true; }
            else if (n == "sw_lokey")                { if (key (op, k)) info.swLo = k; }
            else if (n == "sw_hikey")                { if (key (op, k)) info.swHi = k; }
            else if (n == "sw_last")                 { if (key (op, k)) p.swLast = k; }
            else if (n == "sw_default")              { if (key (op, k)) info.swDefault = k; }
            else if (n == "sw_label")                info.swLabel = op.value;
            else if (n == "trigger")                 trigger = op.value;
            else if (n == "rt_decay")                { if (number (op, v, 0, 200)) p.rtDecay = (float) v; }
            else if (n == "volume")                  { if (number (op, v, -144, 48)) volume = v; }
            else if (n == "amplitude")               { if (number (op, v, 0, 100)) amplitude = v; }
            else if (n == "pan")                     { if (number (op, v, -100, 100)) p.pan = (float) (v / 100.0); }
            else if (n == "tune")                    { if (number (op, v, -9600, 9600)) p.tuneCt = (float) v; }
            else if (n == "transpose")               { if (number (op, v, -127, 127)) p.tuneSt = (int) v; }
            else if (n == "offset")                  { if (number (op, v, 0, 4294967295.0)) offset = std::floor (v); }
            else if (n == "end")                     { if (number (op, v, -1, 4294967295.0)) end = std::floor (v); }
            else if (n == "loop_mode" || n == "loopmode")
                                                     loopMode = op.value;
            else if (n == "loop_start" || n == "loopstart")
                                                     { if (number (op, v, 0, 4294967295.0)) loopStart = std::floor (v); }
            else if (n == "loop_end" || n == "loopend")
                                                     { if (number (op, v, 0, 4294967295.0)) loopEnd = std::floor (v); }
            else if (n == "loop_crossfade")          { if (number (op, v, 0, 60)) loopCrossfade = v; }
            else if (n == "region_label" || n == "group_label" || n == "master_label" || n == "global_label")
                                                     info.label = op.value;
            else if (articulation.take (op))         {}
            else if (n == "group_volume" || n == "master_volume" || n == "global_volume")
                                                     { if (number (op, v, -144, 48)) outerVolume[n] = v; }
            else if (n == "group_amplitude" || n == "master_amplitude" || n == "global_amplitude")
                                                     { if (number (op, v, 0, 100)) outerAmplitude[n] = v; }
            else if (n == "amp_veltrack")            { if (number (op, v, -100, 100)) veltrack = v; }
            else if (n.rfind ("amp_velcurve_", 0) == 0)
            {
                const auto at = juce::String (n.substr (13));
                if (at.isEmpty() || at.length() > 3 || ! at.containsOnly ("0123456789") || at.getIntValue() > 127)
                    unmapped ("opcode " + n, op.where);
                else if (number (op, v, 0, 1))
                    velocityPoints[at.getIntValue()] = v;
            }
            else if (n == "width")                   { if (number (op, v, -100, 100)) width = v; }
            else if (n == "delay")                   { if (number (op, v, 0, 100)) delay = v; }
            else if (const auto c = controllerOpcode (n))
                                                     controlled[{ (int) c->kind, controllerTarget (c->target), c->cc }] = { &op, *c };
            else                                     unmapped ("opcode " + n, op.where);
        }

        if (! readControllers (region, info, controlled, volume, amplitude, offset, delay, width, ampeg))
            return std::nullopt;

        for (const auto& [name, dB] : outerVolume)
            volume += dB;
        for (const auto& [name, percent] : outerAmplitude)
            amplitude *= percent / 100.0;

        velocityLaw (info, velocityPoints, veltrack);

        // The last of each applies, like every other opcode, and the report needs it once.
        if (const auto* op = region.find ("trigger"))
        {
            if (trigger == "release")
                p.release = true;
            else if (trigger == "release_key")
                p.release = true, unmapped ("value trigger=release_key (played as release: sounds at pedal up when the pedal holds the note)", op->where);
            else if (trigger != "attack")
                unmapped ("value trigger=" + trigger.substr (0, 40) + " (played as attack)", op->where);
        }

        if (p.rtDecay > 0.0f && ! p.release)
            p.rtDecay = 0.0f;   // SFZ applies it to release regions only

        if (sampleOp == nullptr)
        {
            unmapped ("region without a sample (left out)", region.where);
            return std::nullopt;
        }

        if (sampleOp->value.empty() || sampleOp->value[0] == '*')
        {
            unmapped ("generated sample " + sampleOp->value.substr (0, 40) + " (left out)", sampleOp->where);
            return std::nullopt;
        }

        p.lokey = lokey.value_or (0);
        p.hikey = hikey.value_or (127);

        if (p.lokey > p.hikey || info.lovel > info.hivel || info.hivel == 0)
        {
            unmapped ("region that no key or velocity plays (left out)", region.where);
            return std::nullopt;
        }

        const auto file = resolveSample (region, *sampleOp);
        const auto& fileFacts = probe (file, sampleOp->where);

        if (fileFacts.numChannels > 2)
        {
            unmapped ("sample of " + std::to_string (fileFacts.numChannels) + " channels (left out)", sampleOp->where);
            return std::nullopt;
        }

        if (centerFromSample != nullptr)
            center = std::clamp (fileFacts.metadata.getValue ("MidiUnityNote", "60").getIntValue(), 0, 127);

        p.center = center.value_or (60);

        if (keytrackOp != nullptr)
            parseNumber (keytrackOp->value, info.keytrack);


        info.gainDb = (float) volume + SfzCurves::levelToDb (amplitude / 100.0);

        // Round robin.
        if (seqLengthOp != nullptr || seqGiven)
        {
            info.slotKind = 1;
            info.slot = (float) seqPosition;

            if (randGiven)
                unmapped ("lorand/hirand together with seq_position (the sequence is used)", region.where);
        }
        else if (randGiven)
        {
            if (hirand <= lorand)
            {
                unmapped ("region whose lorand/hirand range is empty (left out)", region.where);
                return std::nullopt;
            }

            info.slotKind = 2;
            info.slot = (float) lorand;
            info.randWidth = (float) (hirand - lorand);
        }

        // How it plays: envelope, filter, LFOs, chokes.
        info.articulation = articulation.finish (info.lovel, info.hivel);
        addControllersToEnvelope (info.articulation.envelope, ampeg);


        if (info.articulation.polyphonyOne)
            info.chokeNode = info.articulation.group != 0 ? "group " + std::to_string (info.articulation.group)
                           : ! region.groupWhere.empty() ? "<group> at " + region.groupWhere : "<region> at " + region.where;

        // The sample and its loop.
        if (offset >= (double) fileFacts.numFrames || (end >= 0.0 && end < offset))
        {
            unmapped ("offset or end that leaves no frame of the sample (left out)", region.where);
            return std::nullopt;
        }

        SampleSource source { file, (juce::int64) offset, end < 0.0 || end >= (double) fileFacts.numFrames - 1 ? -1 : (juce::int64) end, 0, 100.0, {} };
        // A stereo sample narrowed (or swapped) by width plays a copy mixed so;
        // a mono sample has no width.
        if (fileFacts.numChannels == 2)
            source.width = std::clamp (width, -100.0, 100.0);
        // A note's delay is silence before the sample in the copy it plays:
        // the engine starts every note at once.
        if (delay > maxDelay)
        {
            unmapped ("delay beyond " + std::to_string ((int) maxDelay) + " s (delayed by " + std::to_string ((int) maxDelay) + " s)", region.where);
            delay = maxDelay;
        }

        source.lead = (juce::int64) std::llround (delay * fileFacts.sampleRate);

        if ((source.offset > 0 || source.end >= 0 || source.lead > 0 || source.width != 100.0) && stagingFolder == nullptr)
        {
            unmapped ("opcode offset, end, delay or width (no staging folder for a trimmed copy)", region.where);
            source.offset = 0, source.end = -1, source.lead = 0, source.width = 100.0;
        }

        const auto frames = (source.end >= 0 ? source.end + 1 : fileFacts.numFrames) - source.offset + source.lead;
        info.sample = addSample (source, fileFacts.numChannels, frames, fileFacts.sampleRate, sampleOp->where);

        if (loopMode == "one_shot")
        {
            p.oneShot = true;
        }
        else if (loopMode == "loop_continuous" || loopMode == "loop_sustain" || (loopMode.empty() && ! p.release))
        {
            std::optional<SourceLoop> carried;

            if (! loopStart.has_value() || ! loopEnd.has_value())
                carried = SourceLoop::fromMetadata (fileFacts.metadata, fileFacts.numFrames).loop;

            const bool explicitMode = ! loopMode.empty();

            // Loop points, written or carried by the file, loop the sample
            // unless a loop_mode says otherwise.
            if (explicitMode || carried.has_value() || loopEnd.has_value())
            {
                const auto* where = region.find ("loop_mode") ? region.find ("loop_mode") : region.find ("loopmode");
                const auto place = where != nullptr ? where->where : region.where;
                const auto shift = (double) source.lead - (double) source.offset;
                const auto startFrame = loopStart.value_or (carried ? (double) carried->start : 0.0) + shift;
                const auto endFrame = loopEnd.has_value() ? *loopEnd + shift
                                    : carried.has_value() ? (double) carried->end + shift : -1.0;

                if (! loopEnd.has_value() && ! carried.has_value())
                {
                    unmapped ("loop_mode without loop_end, and the file carries no loop (played without a loop)", place);
                }
                else if (! (0.0 <= startFrame && startFrame < endFrame && endFrame < (double) frames))
                {
                    unmapped ("loop that does not lie inside the sample after offset/end (played without a loop)", place);
                }
                else if (p.release)
                {
                    unmapped ("loop on a release region (release samples play once)", place);
                }
                else
                {
                    info.loop.mode = loopMode == "loop_sustain" ? SampleLoop::SUSTAIN : SampleLoop::CONTINUOUS;
                    info.loop.start = (int) startFrame;
                    info.loop.end = (int) endFrame;
                    info.loop.crossfade = (int) std::lround (loopCrossfade * fileFacts.sampleRate);
                }
            }
        }
        else if (! loopMode.empty() && loopMode != "no_loop")
        {
            const auto* op = region.find ("loop_mode") ? region.find ("loop_mode") : region.find ("loopmode");
            unmapped ("value loop_mode=" + loopMode.substr (0, 40) + " (played without a loop)", op->where);
        }

        return info;
    }

    //==========================================================================
    // Samples

    // A path as written, resolved as players resolve it: from the folder of
    // the file that was opened (through <control>'s default_path), then, for
    // libraries written for older players, from the folder of the file that
    // names it and from the one that set default_path. Backslashes read as
    // folder separators, and names are compared without case where the exact
    // name is missing, since libraries made on other systems mix the two.
    juce::File resolveSample (const SfzRegion& region, const SfzOpcode& op)
    {
        const auto path = juce::String (op.value).replaceCharacter ('\\', '/');
        const auto withDefault = [&] (const juce::File& folder)
        {
            return region.defaultPath.isNotEmpty() ? folder.getChildFile (region.defaultPath) : folder;
        };

        std::vector<juce::File> bases { withDefault (sfzFile.getParentDirectory()), withDefault (op.file.getParentDirectory()) };
        if (region.defaultPath.isNotEmpty())
            bases.push_back (withDefault (region.defaultPathFile.getParentDirectory()));

        std::optional<juce::File> found;

        for (const auto& base : bases)
            if ((found = lookUp (base, path)))
                break;

        const auto file = found.value_or (bases.front().getChildFile (path));

        if (! file.existsAsFile())
            throw ImportError (op.where + ": sample file not found: " + file.getFullPathName().toStdString());

        if (! SfzParser::isRegularFile (file))
            throw ImportError (op.where + ": sample " + file.getFullPathName().toStdString() + " is not a plain file");

        return file;
    }

    static std::optional<juce::File> lookUp (const juce::File& base, const juce::String& path)
    {
        if (const auto exact = base.getChildFile (path); exact.exists())
            return exact;

        auto folder = path.startsWithChar ('/') ? juce::File ("/") : base;

        for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
        {
            if (part.isEmpty() || part == ".")
                continue;

            if (part == "..")
            {
                folder = folder.getParentDirectory();
                continue;
            }

            auto next = folder.getChildFile (part);

            if (! next.exists() && folder.isDirectory())
            {
                int looked = 0;
                for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
                {
                    if (++looked > 100000)
                        break;
                    if (entry.getFile().getFileName().equalsIgnoreCase (part))
                    {
                        next = entry.getFile();
                        break;
                    }
                }
            }

            if (! next.exists())
                return std::nullopt;

            folder = next;
        }

        return folder;
    }

    // Reads a file's facts once however many regions use it, and checks them before anything
    // relies on them. Failures throw with the place of the opcode in front and are not cached.
    const AudioFileFacts& probe (const juce::File& file, const std::string& where)
    {
        if (auto found = facts.find (file); found != facts.end())
            return found->second;

        AudioFileFacts f;

        try
        {
            f = probeAudioFile (file);
        }
        catch (const ImportError& e)
        {
            throw ImportError (where + ": " + e.what());
        }

        if (f.numChannels < 1 || f.numFrames < 1 || f.sampleRate <= 0.0)
            throw ImportError (where + ": " + file.getFullPathName().toStdString() + ": no audio in the file");

        // Loop points are stored as int, and so are the frame numbers behind them, which this
        // limit makes possible.
        if (f.numFrames > INT_MAX)
            throw ImportError (where + ": " + file.getFullPathName().toStdString() + ": " + std::to_string (f.numFrames)
                               + " frames, more than a sample of the container holds (" + std::to_string (INT_MAX) + ")");

        // A header may claim any length (a data chunk "past the end" of a
        // damaged file); uncompressed audio needs at least a byte per sample,
        // compressed audio rarely packs more than a few thousand into one.
        const auto bytes = file.getSize();
        const bool uncompressed = file.hasFileExtension ("wav;aif;aiff;aifc;wave");

        // A stereo WAV file of 500000 bytes whose header claims 1000000 frames would need at least
        // 2000000 bytes and is refused. The product is formed in double so that an absurd frame
        // count cannot overflow it.
        if ((double) f.numFrames * f.numChannels > (double) bytes * (uncompressed ? 1.0 : 4096.0))
            throw ImportError (where + ": " + file.getFullPathName().toStdString() + ": its header claims " + std::to_string (f.numFrames)
                               + " frames, but the file holds only " + std::to_string (bytes) + " bytes (a damaged or truncated file)");

        return facts.emplace (file, std::move (f)).first->second;
    }

    int addSample (SampleSource source, int numChannels, juce::int64 frames, double rate, const std::string& where)
    {
        const auto id = source.file.getFullPathName().toStdString() + "#" + std::to_string (source.offset) + "#" + std::to_string (source.end)
                      + "#" + std::to_string (source.lead) + "#" + std::to_string (source.width);

        if (auto found = sampleIndex.find (id); found != sampleIndex.end())
            return found->second;

        silenceWritten += source.lead;

        if (silenceWritten > maxSilence)
            throw ImportError (where + ": the regions' delays need more than " + std::to_string (maxSilence)
                               + " frames of silence in their copies of the samples");

        if (source.offset > 0 || source.end >= 0 || source.lead > 0 || source.width != 100.0)
            source.staged = writeTrimmed (source, where);

        ImportedSampleFile sample;
        sample.file = source.file;
        sample.numChannels = numChannels;
        sample.numFrames = frames;
        sample.sampleRate = rate;
        out.samples.push_back (sample);
        sources.push_back (source);
        return sampleIndex[id] = (int) out.samples.size() - 1;
    }

    // The container has no start point per placement, so a region that starts
    // (or ends) inside its file gets a copy holding just the frames it plays.
    juce::File writeTrimmed (const SampleSource& source, const std::string& where)
    {
        if (formats.getNumKnownFormats() == 0)
            formats.registerBasicFormats();

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source.file));

        if (reader == nullptr)
            throw ImportError (where + ": cannot read " + source.file.getFullPathName().toStdString());

        const auto last = source.end >= 0 ? source.end : reader->lengthInSamples - 1;
        const auto count = last - source.offset + 1;
        const auto copy = stagingFolder->getChildFile ("sfz-trimmed").getNonexistentChildFile (
            source.file.getFileNameWithoutExtension() + "-from" + juce::String (source.offset), ".wav", false);
        copy.getParentDirectory().createDirectory();

        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (copy);
        const int bits = reader->usesFloatingPointData ? 32 : juce::jlimit (8, 24, (int) reader->bitsPerSample);

        if (stream->failedToOpen())
            throw ImportError (where + ": cannot write " + copy.getFullPathName().toStdString());

        auto writer = createAudioWriter (wav, stream, reader->sampleRate, (int) reader->numChannels, bits == 32 ? 32 : (bits <= 8 ? 8 : bits <= 16 ? 16 : 24));

        if (writer != nullptr && source.lead > 0)
        {
            juce::AudioBuffer<float> silence ((int) reader->numChannels, 4096);
            silence.clear();
            for (auto left = source.lead; left > 0; left -= silence.getNumSamples())
                if (! writer->writeFromAudioSampleBuffer (silence, 0, (int) std::min<juce::int64> (left, silence.getNumSamples())))
                    throw ImportError (where + ": cannot write the trimmed copy " + copy.getFullPathName().toStdString());
        }

        if (writer == nullptr || ! (source.width == 100.0 ? writer->writeFromAudioReader (*reader, source.offset, count)
                                                          : writeNarrowed (*reader, *writer, source, count)))
            throw ImportError (where + ": cannot write the trimmed copy " + copy.getFullPathName().toStdString());

        return copy;
    }

    // SFZ's width of a stereo sample: each side keeps (1 + w) / 2 of itself and
    // takes (1 - w) / 2 of the other (w = width / 100), so 0 is both sides'
    // mean on both, and -100 swaps them. Never louder than the louder side.
    static bool writeNarrowed (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer, const SampleSource& source, juce::int64 count)
    {
        const auto w = (float) (std::clamp (source.width, -100.0, 100.0) / 100.0);
        const auto own = (1.0f + w) * 0.5f, other = (1.0f - w) * 0.5f;
        juce::AudioBuffer<float> block (2, 8192);

        for (juce::int64 done = 0; done < count;)
        {
            const auto n = (int) std::min<juce::int64> (count - done, block.getNumSamples());

            if (! reader.read (&block, 0, n, source.offset + done, true, true))
                return false;

            auto* left = block.getWritePointer (0);
            auto* right = block.getWritePointer (1);

            for (int i = 0; i < n; ++i)
            {
                const auto l = left[i], r = right[i];
                left[i] = own * l + other * r;
                right[i] = own * r + other * l;
            }

            if (! writer.writeFromAudioSampleBuffer (block, 0, n))
                return false;

            done += n;
        }

        return true;
    }

    // Container names: the path below the folder all originals share, without
    // extension; a trimmed copy takes its original's name and where it starts.
    void nameSamples()
    {
        std::optional<juce::File> common;

        for (size_t i = 0; i < sources.size(); ++i)
        {
            auto folder = sources[i].file.getParentDirectory();

            if (! common.has_value())
                common = folder;
            else
                while (*common != folder && ! folder.isAChildOf (*common) && common->getParentDirectory() != *common)
                    common = common->getParentDirectory();
        }

        std::set<std::string> used;

        for (size_t i = 0; i < sources.size(); ++i)
        {
            const auto& file = sources[i].file;
            auto name = (file.getParentDirectory() == *common ? juce::String() : file.getParentDirectory().getRelativePathFrom (*common) + "/")
                          .replaceCharacter ('\\', '/')
                      + file.getFileNameWithoutExtension();

            if (sources[i].offset > 0)
                name << "-from" << sources[i].offset;
            if (sources[i].end >= 0)
                name << "-to" << sources[i].end;
            if (sources[i].lead > 0)
                name << "-after" << sources[i].lead;
            if (sources[i].width != 100.0)
                name << "-width" << (sources[i].width == std::floor (sources[i].width) ? juce::String ((int) sources[i].width)
                                                                                        : juce::String (sources[i].width, 2));

            auto unique = name.toStdString();
            for (int n = 2; ! used.insert (unique).second; ++n)
                unique = name.toStdString() + "~" + std::to_string (n);

            out.samples[i].name = unique;
            out.samples[i].file = sources[i].staged == juce::File() ? sources[i].file : sources[i].staged;
        }

        out.report.imported ("samples", (int) out.samples.size());

        if (const auto stereo = std::count_if (out.samples.begin(), out.samples.end(), [] (const auto& f) { return f.numChannels == 2; }))
            out.report.imported ("stereo samples", (int) stereo);
    }

    //==========================================================================
    // Sounds, placements, keyswitches and key groups of the one patch

    void build (std::vector<RegionInfo>& regions);
    std::optional<ControllersDefinition> controllersOf (const std::vector<RegionInfo>& regions, const ImportedPatch& patch);
    void assignChokeGroups (std::vector<RegionInfo>& regions);
    void articulate (std::vector<RegionInfo>& regions, ImportedPatch& patch);

    std::vector<PlacedArticulation> articulations;   // PlacementKey::articulation indexes these
};

//==============================================================================

struct LayerKey
{
    // What makes a velocity layer of a sound. Ordering by lovel first means that walking a
    // bucket's layers goes from soft to loud.
    int lovel, hivel;
    Xfade xfade;
    bool operator< (const LayerKey& o) const
    {
        return std::tie (lovel, hivel, xfade) < std::tie (o.lovel, o.hivel, o.xfade);
    }
};

struct Bucket
{
    PlacementKey placement;
    int stack = 0;
    std::map<LayerKey, std::vector<const RegionInfo*>> layers;
    bool xfade = false;
    bool fadeByCurve = false;    // its one layer's fade is the placement's velocity curve
};

// The weight SFZ gives a region at velocity v: straight lines in amplitude
// (xf_velcurve=gain), or the square roots of them, so that two layers
// fading across each other keep their power (power, the default).
double sfzWeight (const RegionInfo& r, int v)
{
    if (v < std::max (r.lovel, 1) || v > r.hivel)
        return 0.0;

    double w = 1.0;
    const auto& x = r.xfade;

    const auto shape = [&] (double fraction) { return r.articulation.equalPowerCrossFade ? std::sqrt (fraction) : fraction; };

    if (x.inPresent && x.inHi > x.inLo)
        w *= v <= x.inLo ? 0.0 : v >= x.inHi ? 1.0 : shape ((double) (v - x.inLo) / (x.inHi - x.inLo));
    if (x.outPresent && x.outHi > x.outLo)
        w *= v >= x.outHi ? 0.0 : v <= x.outLo ? 1.0 : shape ((double) (x.outHi - v) / (x.outHi - x.outLo));

    return w;
}

// The engine's weight for an element of a cross-fading sound, in MIDI steps.
double engineWeight (int from, int to, int fadeTo, int v)
{
    // from is excluded and to included, so the weight is already above 0 one step after from and
    // reaches 1 at to. The conditions themselves rule out a division by zero.
    if (v > from && v <= to)
        return (double) (v - from) / (to - from);
    if (v > to && v <= fadeTo)
        return 1.0 - (double) (v - to) / (fadeTo - to);
    return 0.0;
}

// The engine's cross-fade for a region's layer: it rises from `from` to
// `to` and falls straight to `fadeTo` (MIDI velocities). True where that is
// the source's fade at every velocity.
bool engineCrossFade (const RegionInfo& r, int& from, int& to, int& fadeTo)
{
    const auto& x = r.xfade;
    const auto lo = std::max (r.lovel, 1);
    from = x.inPresent && x.inHi > x.inLo ? x.inLo : lo - 1;
    to = x.inPresent && x.inHi > x.inLo ? x.inHi : lo;
    fadeTo = x.outPresent && x.outHi > x.outLo ? std::max (x.outHi, to) : to;

    for (int vel = 1; vel <= 127; ++vel)
        if (std::abs (sfzWeight (r, vel) - engineWeight (from, to, fadeTo, vel)) >= 1.0e-3)
            return false;

    return true;
}

// The level a velocity curve of the document gives MIDI velocity v.
double curveLevel (const ImportedVelocityCurve& text, float veloSens, int v)
{
    std::string problem;
    const auto curve = VelocityCurve::parse (text.empty() ? "linear" : text, problem);
    const auto value = (float) v / 127.0f;
    return curve.kind == VelocityCurve::LINEAR ? VelocityToGainMapper::velocityToGain (veloSens, value)
                                               : VelocityToGainMapper::curveToGain (curve, value);
}

// A cross-fading layer the engine's fade cannot follow, as a velocity curve
// of its placement: the source's weight times the level the placement's
// curve gave, at the velocities where the straight lines between points
// would miss it.
ImportedVelocityCurve fadeCurve (const RegionInfo& r, const ImportedVelocityCurve& base, float veloSens)
{
    std::vector<double> level (128);
    for (int v = 0; v <= 127; ++v)
        level[(size_t) v] = sfzWeight (r, v) * curveLevel (base, veloSens, v);

    constexpr double tolerance = 0.001;
    std::vector<int> kept { 0 };

    for (int v = 1; v <= 127; ++v)
    {
        const int anchor = kept.back();
        bool fits = true;

        // Could the line from the anchor to the velocity after v stand for v?
        if (v < 127)
            for (int u = anchor + 1; u <= v && fits; ++u)
                fits = std::abs (level[(size_t) anchor] + (level[(size_t) v + 1] - level[(size_t) anchor]) * (u - anchor) / (v + 1 - anchor)
                                 - level[(size_t) u])
                    < tolerance;

        if (! fits || v == 127)
            kept.push_back (v);
    }

    std::string text;
    for (int v : kept)
    {
        char point[32];
        std::snprintf (point, sizeof (point), "%s%d:%.5g", text.empty() ? "" : " ", v, level[(size_t) v]);
        text += point;
    }
    return text;
}

std::string keyName (int key)
{
    return KeyName::of (key).toStdString();
}

// A placement's velocity law: its regions' (one text when they agree), or,
// where its velocity layers follow laws of their own, each velocity at the
// level of the layer that plays it.
std::string velocityCurveOf (const Bucket& b)
{
    std::set<std::string> texts;
    const RegionInfo* first = nullptr;

    for (const auto& [lk, rs] : b.layers)
        for (const auto* r : rs)
            texts.insert (r->velocityCurve), first = first != nullptr ? first : r;

    if (texts.size() == 1)
        return *texts.begin();

    auto levels = first->velocityLevels;

    for (int v = 1; v < 128; ++v)
        for (const auto& [lk, rs] : b.layers)
            if (v >= lk.lovel && v <= lk.hivel)
            {
                levels[(size_t) v] = rs.front()->velocityLevels[(size_t) v];
                break;
            }

    return velocityPoints (levels);
}


// Texts that tell articulations apart: equal texts, equal articulations.
struct KeyText
{
    std::string text;

    KeyText& operator<< (double value)
    {
        char buffer[32];
        std::snprintf (buffer, sizeof (buffer), "%.9g ", value);
        text += buffer;
        return *this;
    }
};

std::string envelopeText (const ImportedEnvelope& e)
{
    return (KeyText() << e.offsetTime << e.attackTime << e.holdTime << e.decayTime << e.sustainDb << e.releaseTime
                      << (int) e.attackCurve << (int) e.decayCurve << (int) e.releaseCurve).text;
}

std::string filterText (const std::optional<FilterDefinition>& f)
{
    if (! f.has_value())
        return "none";
    return (KeyText() << f->type << f->poles << f->cutoff << f->resonanceDb << f->keyTrack << f->keyCenter << f->velocityTrack
                      << f->attack << f->hold << f->decay << f->sustain << f->release << f->attackCurve << f->decayCurve
                      << f->releaseCurve << f->depth).text;
}

std::string vibratoText (const std::optional<VibratoDefinition>& v)
{
    return v.has_value() ? (KeyText() << v->rate << v->delay << v->fade << v->depth).text : "none";
}

std::string lfoText (const std::optional<LfoDefinition>& l)
{
    return l.has_value() ? (KeyText() << l->rate << l->delay << l->fade << l->toPitch << l->toCutoff << l->toLevel).text : "none";
}

// The most frequent of the texts, and whether all are the same.
std::pair<std::string, bool> mostCommon (const std::vector<std::string>& texts)
{
    std::map<std::string, int> counts;
    for (const auto& t : texts)
        ++counts[t];
    if (counts.empty())
        return { {}, true };
    const auto top = std::max_element (counts.begin(), counts.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });
    return { top->first, counts.size() == 1 };
}

// SFZ's chokes go one way: a note of group G ends the notes of every region
// whose off_by is G, and belonging to G alone ends nothing. The engine's
// choke group cuts its other members, and chokedBy names groups that cut a
// placement one way. So the regions of a group that some off_by names join
// the engine's group "groupG", and a region whose off_by names another
// group is choked by it. Where G's own notes must not cut some of its
// members (their off_by is not G), each key range of those members gets a
// group of its own, "groupG-lo-hi", as far as the patch's 64 groups go.
void SfzMapper::assignChokeGroups (std::vector<RegionInfo>& regions)
{
    std::set<int> groups, named, selfChoking;
    std::map<int, std::set<std::pair<int, int>>> apart;   // group -> key ranges of members its notes must not cut

    for (const auto& r : regions)
    {
        if (r.articulation.group != 0)
            groups.insert (r.articulation.group);
        if (r.articulation.offBy != 0)
            named.insert (r.articulation.offBy);
    }

    for (const auto& r : regions)
    {
        const auto g = r.articulation.group;
        if (named.count (g) == 0)
            continue;
        if (r.articulation.offBy == g)
            selfChoking.insert (g);
        else
            apart[g].insert ({ r.placement.lokey, r.placement.hikey });
    }

    const auto name = [] (int g) { return "group" + std::to_string (g); };
    const auto rangeName = [&] (int g, std::pair<int, int> keys)
    {
        return name (g) + "-" + std::to_string (keys.first) + (keys.first != keys.second ? "-" + std::to_string (keys.second) : "");
    };

    // The groups whose members are split by keys, while the patch has names to spare.
    std::set<int> split;
    int namesUsed = 0;

    for (int g : named)
    {
        if (groups.count (g) == 0)
            continue;

        const auto ranges = (int) apart[g].size();
        const bool needsSplit = ranges >= 2 || (ranges == 1 && selfChoking.count (g) > 0);

        if (needsSplit && namesUsed + ranges + 1 <= Limits::maxChokeGroups)
        {
            split.insert (g);
            namesUsed += ranges + (selfChoking.count (g) > 0 ? 1 : 0);
        }
        else
        {
            namesUsed += 1;
        }
    }

    for (auto& r : regions)
    {
        const auto g = r.articulation.group;
        const auto h = r.articulation.offBy;

        if (named.count (g) > 0)
        {
            r.chokeGroup = split.count (g) > 0 && h != g ? rangeName (g, { r.placement.lokey, r.placement.hikey }) : name (g);

            if (split.count (g) == 0 && h != g && apart[g].size() + selfChoking.count (g) > 1)
                unmapped ("group whose notes cut its regions of another off_by (SFZ cuts only the off_by=" + std::to_string (g)
                              + " ones; past the patch's 64 choke groups)",
                          r.region->where);
        }

        if (h == 0)
            continue;

        if (h == g && r.placement.lokey != r.placement.hikey)
            unmapped ("off_by its own group on a region of several keys (its notes on different keys sound on together)", r.region->where);

        if (groups.count (h) == 0)
        {
            unmapped ("off_by naming a group no region belongs to", r.region->where);
            continue;
        }

        std::vector<std::string> cutters;

        if (split.count (h) > 0)
        {
            for (const auto& keys : apart[h])
                cutters.push_back (rangeName (h, keys));
            if (selfChoking.count (h) > 0)
                cutters.push_back (name (h));
        }
        else
        {
            cutters.push_back (name (h));
        }

        for (const auto& c : cutters)
            if (c != r.chokeGroup)
                r.chokedBy += (r.chokedBy.empty() ? "" : " ") + c;
    }
}

// The envelope most regions use is the patch's, and so is a filter, a
// vibrato or an LFO that all regions agree on; each placement keeps what
// differs from them.
void SfzMapper::articulate (std::vector<RegionInfo>& regions, ImportedPatch& patch)
{
    std::vector<std::string> envelopes, filters, vibratos, lfos, wheels;

    for (const auto& r : regions)
    {
        const auto& m = r.articulation.modulation;
        envelopes.push_back (envelopeText (r.articulation.envelope));
        filters.push_back (filterText (m.filter));
        vibratos.push_back (vibratoText (m.vibrato));
        lfos.push_back (lfoText (m.lfo));
        if (m.vibrato.has_value())
            wheels.push_back ((KeyText() << r.articulation.modWheelToVibrato.value_or (0.0f)).text);
    }

    const auto [commonEnvelope, oneEnvelope] = mostCommon (envelopes);
    const bool oneFilter = mostCommon (filters).second, oneVibrato = mostCommon (vibratos).second, oneLfo = mostCommon (lfos).second;
    const auto commonWheel = mostCommon (wheels).first;

    for (size_t i = 0; i < regions.size(); ++i)
    {
        if (envelopes[i] == commonEnvelope)
        {
            patch.envelope = regions[i].articulation.envelope;
            break;
        }
    }

    if (! regions.empty())
    {
        const auto& m = regions.front().articulation.modulation;
        if (oneFilter)
            patch.modulation.filter = m.filter;
        if (oneVibrato)
            patch.modulation.vibrato = m.vibrato;
        if (oneLfo)
            patch.modulation.lfo = m.lfo;
    }

    // The modulation wheel adds the patch's depth to every vibrato; SFZ adds a
    // region's own (none unless it says).
    if (! wheels.empty())
    {
        ControllersDefinition controllers;
        controllers.modWheelToVibrato = (float) std::atof (commonWheel.c_str());
        patch.controllers = controllers;
    }

    std::map<std::string, int> known;
    articulations.clear();

    for (size_t i = 0; i < regions.size(); ++i)
    {
        auto& r = regions[i];
        const auto& a = r.articulation;

        if (a.modulation.vibrato.has_value() && (KeyText() << a.modWheelToVibrato.value_or (0.0f)).text != commonWheel)
            unmapped ("modulation wheel vibrato (pitchlfo_depthcc1, lfoN_pitch_oncc1) other than the patch's (one depth per patch)",
                      r.region->where);

        PlacedArticulation placed;
        if (! oneEnvelope && envelopes[i] != commonEnvelope)
            placed.envelope = a.envelope;
        if (! oneFilter)
            placed.modulation.filter = a.modulation.filter;
        if (! oneVibrato)
            placed.modulation.vibrato = a.modulation.vibrato;
        if (! oneLfo)
            placed.modulation.lfo = a.modulation.lfo;
        placed.chokeGroup = r.chokeGroup;
        placed.chokedBy = r.chokedBy;
        if (! r.chokeGroup.empty() || ! r.chokedBy.empty())
            placed.chokeTime = a.chokeTime;

        const auto text = (placed.envelope ? envelopeText (*placed.envelope) : "patch") + "|" + filterText (placed.modulation.filter) + "|"
                        + vibratoText (placed.modulation.vibrato) + "|" + lfoText (placed.modulation.lfo) + "|" + placed.chokeGroup + "|"
                        + placed.chokedBy + "|" + (KeyText() << placed.chokeTime).text;

        auto [it, isNew] = known.try_emplace (text, (int) articulations.size());
        if (isNew)
            articulations.push_back (placed);
        r.placement.articulation = it->second;
    }

    // Round-robin takes are the takes of one layer, which has one
    // articulation: the first take's.
    std::map<std::tuple<PlacementKey, int, int, Xfade>, int> layerArticulation;
    for (auto& r : regions)
    {
        if (r.slotKind == 0)
            continue;

        auto key = r.placement;
        key.articulation = 0;
        const auto [it, isNew] = layerArticulation.try_emplace (std::make_tuple (key, r.lovel, r.hivel, r.xfade), r.placement.articulation);

        if (! isNew && it->second != r.placement.articulation)
        {
            unmapped ("round-robin take whose envelope, filter, LFO or choke differs from its first take's (it plays the first's)",
                      r.region->where);
            r.placement.articulation = it->second;
        }
    }

    if (! oneEnvelope)
        out.report.imported ("envelopes of their own", (int) std::count_if (articulations.begin(), articulations.end(),
                                                                            [] (const auto& p) { return p.envelope.has_value(); }));
}

void SfzMapper::build (std::vector<RegionInfo>& regions)
{
    auto& report = out.report;

    // Keyswitches: each sw_last key selects a sound set, sw_default's first.
    std::set<int> switchKeys;
    int swFrom = INT_MAX, swTo = INT_MIN, swDefault = -1;
    std::map<int, std::string> swLabels;

    for (const auto& r : regions)
    {
        if (r.placement.swLast >= 0)
        {
            switchKeys.insert (r.placement.swLast);
            swFrom = std::min (swFrom, r.placement.swLast);
            swTo = std::max (swTo, r.placement.swLast);
            if (! r.swLabel.empty())
                swLabels.emplace (r.placement.swLast, r.swLabel);
        }
        if (r.swLo >= 0)
            swFrom = std::min (swFrom, r.swLo);
        if (r.swHi >= 0)
            swTo = std::max (swTo, r.swHi);
        if (r.swDefault >= 0)
            swDefault = r.swDefault;
    }

    std::map<int, int> soundSetOf;   // sw_last key -> sound set

    if (switchKeys.empty() && swFrom != INT_MAX)
        for (const auto& r : regions)
            if (r.swLo >= 0 || r.swHi >= 0 || r.swDefault >= 0)
                unmapped ("sw_lokey/sw_hikey/sw_default without sw_last", r.region->where);

    if (! switchKeys.empty())
    {
        if (switchKeys.count (swDefault) > 0)
            soundSetOf[swDefault] = 0;
        else
            report.note ("no sw_default names a keyswitch of the regions: the set of the lowest one, "
                         + keyName (*switchKeys.begin()) + ", plays until a keyswitch is pressed (SFZ plays none of them)");

        for (int k : switchKeys)
            soundSetOf.emplace (k, (int) soundSetOf.size());
    }

    ImportedPatch patch;
    patch.name = out.name;
    patch.origin = out.origin;

    assignChokeGroups (regions);
    articulate (regions, patch);

    // Layers whose cross-fade the engine's cannot follow become sounds of
    // their own, each with its fade as its velocity curve.
    std::map<std::tuple<int, int, Xfade>, int> ownLayers;
    for (auto& r : regions)
    {
        int from = 0, to = 0, fadeTo = 0;
        if ((r.xfade.inPresent || r.xfade.outPresent) && ! engineCrossFade (r, from, to, fadeTo))
            r.placement.ownLayer = ownLayers.try_emplace (std::make_tuple (r.lovel, r.hivel, r.xfade), (int) ownLayers.size()).first->second;
    }

    // Gather regions into sounds. A region whose layer and round-robin slot are
    // taken already sounds together with the first one, so it starts a sound of
    // its own, to be placed on another layer.
    // Per layer of a placement, the stacks: each holds the round-robin kind of
    // its takes and the slots they fill (a region without round robin fills all).
    std::map<std::pair<PlacementKey, LayerKey>, std::vector<std::pair<int, std::set<float>>>> slotsTaken;
    std::map<std::pair<PlacementKey, int>, Bucket> buckets;
    std::vector<std::pair<PlacementKey, int>> bucketOrder;

    for (const auto& r : regions)
    {
        LayerKey layerKey { r.lovel, r.hivel, r.xfade };
        auto& stacks = slotsTaken[{ r.placement, layerKey }];
        int stack = 0;

        while (stack < (int) stacks.size()
               && (r.slotKind == 0 || stacks[(size_t) stack].first != r.slotKind || stacks[(size_t) stack].second.count (r.slot) > 0))
            ++stack;

        if (stack == (int) stacks.size())
        {
            if (stack >= maxStacked)
                throw ImportError (r.region->where + ": more than " + std::to_string (maxStacked)
                                   + " regions sound together on the same keys and velocities");
            stacks.push_back ({ r.slotKind, {} });
        }

        stacks[(size_t) stack].second.insert (r.slot);

        const auto id = std::make_pair (r.placement, stack);
        auto [it, isNew] = buckets.try_emplace (id);

        if (isNew)
        {
            it->second.placement = r.placement;
            it->second.stack = stack;
            bucketOrder.push_back (id);
        }

        it->second.layers[layerKey].push_back (&r);
        it->second.fadeByCurve = r.placement.ownLayer >= 0;
        it->second.xfade |= (r.xfade.inPresent || r.xfade.outPresent) && ! it->second.fadeByCurve;
    }

    std::set<std::string> soundNames;

    const auto soundName = [&] (const Bucket& b)
    {
        const auto* first = b.layers.rbegin()->second.front();
        std::string base = ! first->label.empty() ? first->label
                                                   : shortName (sources[(size_t) first->sample].file);
        base += " " + keyName (b.placement.lokey);
        if (b.placement.lokey != b.placement.hikey)
            base += "-" + keyName (b.placement.hikey);
        if (b.placement.release)
            base += " release";
        auto name = base;
        for (int n = 2; soundNames.count (name) > 0; ++n)
            name = base + " " + std::to_string (n);
        soundNames.insert (name);
        return name;
    };

    struct Placed
    {
        ImportedPlacement placement;
        int velFrom, velTo;
    };
    std::vector<Placed> placed;
    int roundRobins = 0, loops = 0, layerCount = 0;

    for (const auto& id : bucketOrder)
    {
        const auto& b = buckets.at (id);
        const auto name = soundName (b);
        const auto* firstRegion = b.layers.begin()->second.front();

        std::string origin = firstRegion->region->where;
        if (! firstRegion->region->groupWhere.empty())
            origin = "<group> at " + firstRegion->region->groupWhere + ", <region> at " + origin;
        else
            origin = "<region> at " + origin;

        size_t regionCount = 0;
        for (const auto& [lk, rs] : b.layers)
            regionCount += rs.size();
        if (regionCount > 1)
            origin += " and " + std::to_string (regionCount - 1) + " more";

        int velFrom = 127, velTo = 0;

        ImportedSound sound;
        sound.name = name;
        sound.origin = origin;
        sound.xFade = b.xfade;

        for (const auto& [lk, rs] : b.layers)
        {
            auto sorted = rs;
            std::stable_sort (sorted.begin(), sorted.end(), [] (const auto* a, const auto* c) { return a->slot < c->slot; });

            ImportedLayer layer;
            layer.gainDb = sorted.front()->gainDb;

            for (const auto* r : sorted)
            {
                const auto& file = out.samples[(size_t) r->sample];
                layer.takes.push_back ({ file.name, r->loop });
                loops += r->loop.isOn();

                if (r->gainDb != layer.gainDb)
                    report.note (r->region->where + ": a round-robin take's volume differs from its first take's; the layer takes the first's");
            }

            if (sorted.size() > 1)
            {
                layer.roundRobin = sorted.front()->slotKind == 2 ? SoundElementDefinition::RANDOM : SoundElementDefinition::CYCLE;

                if (sorted.front()->slotKind == 0)
                    report.note (sorted.front()->region->where + ": regions on one key and velocity without seq_position or lorand; played in turn");

                if (layer.roundRobin == SoundElementDefinition::RANDOM)
                    for (const auto* r : sorted)
                        if (std::abs (r->randWidth - sorted.front()->randWidth) > 1.0e-4f)
                            unmapped ("lorand/hirand ranges of unequal width (each take is equally likely here)", r->region->where);
            }

            auto lo = std::max (lk.lovel, 1);
            auto hi = lk.hivel;

            // A fade by the velocity curve: the layer spans the velocities it sounds at.
            if (b.fadeByCurve)
            {
                while (lo < hi && sfzWeight (*sorted.front(), lo) <= 0.0)
                    ++lo;
                while (hi > lo && sfzWeight (*sorted.front(), hi) <= 0.0)
                    --hi;
            }

            velFrom = std::min (velFrom, lo);
            velTo = std::max (velTo, hi);

            if (! b.xfade)
            {
                // Half-way between velocity steps: the note's velocity is a
                // float from the framework and the document prints the bounds
                // as decimals, and neither rounding may move a step across.
                layer.velocityFrom = std::max (0.0f, ((float) lo - 0.5f) / 127.0f);
                layer.velocityTo = std::min (1.0f, ((float) hi + 0.5f) / 127.0f);
            }
            else
            {
                // The engine's fade is the source's here (else the layer fades by its curve).
                int from = 0, to = 0, fadeTo = 0;
                engineCrossFade (*sorted.front(), from, to, fadeTo);
                layer.velocityFrom = (float) from / 127.0f;
                layer.velocityTo = (float) to / 127.0f;
                layer.xFadeTo = (float) fadeTo / 127.0f;
            }

            ++layerCount;
            roundRobins += sorted.size() > 1;

            sound.layers.push_back (std::move (layer));
        }

        out.sounds.push_back (std::move (sound));

        // Placements: one per sound set it belongs to.
        std::vector<int> sets;
        if (soundSetOf.empty())
            sets.push_back (0);
        else if (b.placement.swLast >= 0)
            sets.push_back (soundSetOf.count (b.placement.swLast) ? soundSetOf[b.placement.swLast] : 0);
        else
            for (const auto& [k, set] : soundSetOf)
                sets.push_back (set);

        std::sort (sets.begin(), sets.end());
        const auto curve = velocityCurveOf (b);

        for (int set : sets)
        {
            ImportedPlacement pl;
            pl.sound = name;
            pl.noteFrom = b.placement.lokey;
            pl.noteTo = b.placement.hikey;
            pl.centerNote = b.placement.center;
            pl.tuneSt = b.placement.tuneSt;
            pl.tuneCt = b.placement.tuneCt;
            pl.soundSet = set;
            pl.oneShot = b.placement.oneShot;
            pl.releaseTrigger = b.placement.release;
            pl.releaseDecayDb = b.placement.rtDecay;

            // SFZ's pan of a stereo sample is a balance, as the engine's is.
            pl.pan = b.placement.pan;
            pl.velocityCurve = curve;

            const auto& articulation = articulations[(size_t) b.placement.articulation];
            pl.envelope = articulation.envelope;
            pl.modulation = articulation.modulation;
            pl.chokeGroup = articulation.chokeGroup;
            pl.chokedBy = articulation.chokedBy;
            pl.chokeTime = articulation.chokeTime;

            if (b.fadeByCurve)
                pl.velocityCurve = fadeCurve (*firstRegion, pl.velocityCurve.empty() ? patch.velocityCurve : pl.velocityCurve, patch.veloSens);

            placed.push_back ({ pl, velFrom, velTo });
        }

    }

    // Keyswitch keys play nothing: placements give them up.
    if (! soundSetOf.empty())
    {
        patch.keyswitchFromKey = swFrom;
        patch.keyswitchToKey = swTo;

        for (const auto& [k, set] : soundSetOf)
        {
            ImportedKeyswitch ks;
            ks.key = k - swFrom;
            ks.soundSet = set;
            ks.name = swLabels.count (k) ? swLabels[k] : keyName (k);
            patch.keyswitches.push_back (ks);
        }

        std::sort (patch.keyswitches.begin(), patch.keyswitches.end(), [] (const auto& a, const auto& c) { return a.soundSet < c.soundSet; });
        report.imported ("keyswitches", (int) patch.keyswitches.size());

        std::vector<Placed> kept;
        for (auto p : placed)
        {
            const auto& pl = p.placement;
            if (pl.noteTo < swFrom || pl.noteFrom > swTo)
            {
                kept.push_back (p);
                continue;
            }

            report.note ("the sound \"" + pl.sound + "\" gives up keys " + KeyName::numbered (std::max (pl.noteFrom, swFrom)).toStdString() + " to "
                         + KeyName::numbered (std::min (pl.noteTo, swTo)).toStdString() + " to the keyswitch range");
            if (pl.noteFrom < swFrom)
            {
                auto below = p;
                below.placement.noteTo = swFrom - 1;
                kept.push_back (below);
            }
            if (pl.noteTo > swTo)
            {
                auto above = p;
                above.placement.noteFrom = swTo + 1;
                kept.push_back (above);
            }
        }
        placed = std::move (kept);
    }

    if (placed.size() > maxPlacements)
        throw ImportError (sfzFile.getFileName().toStdString() + ": more than " + std::to_string (maxPlacements)
                           + " placements of sounds on keys; split the instrument");

    // Layers: placements that can sound on the same key at the same velocity
    // in the same sound set must not share a layer, or one would cut the other.
    for (size_t i = 0; i < placed.size(); ++i)
    {
        std::set<int> taken;
        for (size_t j = 0; j < i; ++j)
        {
            const auto& a = placed[i];
            const auto& c = placed[j];
            if (a.placement.soundSet == c.placement.soundSet
                && a.placement.noteFrom <= c.placement.noteTo && c.placement.noteFrom <= a.placement.noteTo
                && a.velFrom <= c.velTo && c.velFrom <= a.velTo)
                taken.insert (c.placement.layer);
        }
        int layer = 0;
        while (taken.count (layer) > 0)
            ++layer;
        placed[i].placement.layer = layer;
    }

    if (const auto top = std::max_element (placed.begin(), placed.end(), [] (const auto& x, const auto& y) { return x.placement.layer < y.placement.layer; });
        top != placed.end() && top->placement.layer >= Limits::numLayers)
        report.note ("sounds that play together take layers 0 to " + std::to_string (top->placement.layer) + "; layers from "
                     + std::to_string (Limits::numLayers) + " on have no level control of their own");

    // One velocity law for all placements is the patch's.
    if (! placed.empty()
        && std::all_of (placed.begin(), placed.end(), [&] (const auto& p) { return p.placement.velocityCurve == placed.front().placement.velocityCurve; }))
    {
        patch.velocityCurve = placed.front().placement.velocityCurve;
        for (auto& p : placed)
            p.placement.velocityCurve.clear();
    }

    for (const auto& p : placed)
    {
        patch.placements.push_back (p.placement);
        if (p.placement.releaseTrigger)
            report.imported ("release samples");
    }

    // A group of one placement that nothing else names cuts only the
    // placement's own notes of the key struck again, which every placement
    // does anyway.
    std::map<std::string, int> members, cut;
    for (const auto& p : patch.placements)
    {
        ++members[p.chokeGroup];
        juce::StringArray names;
        names.addTokens (juce::String (p.chokedBy), " ", "");
        for (const auto& n : names)
            ++cut[n.toStdString()];
    }
    for (auto& p : patch.placements)
        if (! p.chokeGroup.empty() && members[p.chokeGroup] == 1 && cut.count (p.chokeGroup) == 0)
            p.chokeGroup.clear();

    // polyphony=1: the group's notes end each other, on any of its keys,
    // which a mono key group does when those keys form a range no other
    // sound uses.
    // Who sounds on each key: a choking component's root, or "" for anything
    // else. A key with two owners cannot lie in a key group.
    std::vector<std::set<std::string>> owners (128);
    std::map<std::string, std::pair<int, int>> span;   // root -> keys
    std::map<std::string, std::string> firstPlace;    // root -> a region of it

    for (const auto& r : regions)
    {
        auto owner = std::string();
        if (! r.chokeNode.empty())
            owner = r.chokeNode;

        for (int k = r.placement.lokey; k <= r.placement.hikey; ++k)
            if (owners[(size_t) k].size() < 2)
                owners[(size_t) k].insert (owner);

        if (! owner.empty())
        {
            auto [it, isNew] = span.try_emplace (owner, r.placement.lokey, r.placement.hikey);
            it->second = { std::min (it->second.first, r.placement.lokey), std::max (it->second.second, r.placement.hikey) };
            firstPlace.emplace (owner, r.region->where);
        }
    }

    for (const auto& [root, keys] : span)
    {
        bool fits = true;
        for (int k = keys.first; k <= keys.second; ++k)
            fits &= owners[(size_t) k].empty() || owners[(size_t) k] == std::set<std::string> { root };

        if (! fits || (int) patch.keyGroups.size() >= Limits::numKeyGroups)
        {
            unmapped (fits ? "polyphony=1 group beyond the 12 key groups of a patch" : "polyphony=1 on keys other sounds share",
                      firstPlace[root]);
            continue;
        }

        ImportedKeyGroup kg;
        kg.name = root;
        kg.mono = true;
        kg.fromKey = keys.first;
        kg.toKey = keys.second;
        patch.keyGroups.push_back (kg);
    }

    if (! patch.keyGroups.empty())
        report.imported ("key groups", (int) patch.keyGroups.size());

    report.imported ("sounds", (int) out.sounds.size());
    report.imported ("layers", layerCount);
    if (roundRobins > 0)
        report.imported ("round robins", roundRobins);
    if (loops > 0)
        report.imported ("loops", loops);
    report.imported ("placements", (int) patch.placements.size());
    report.imported ("patches");

    patch.numVoices = 64;
    patch.controllers = controllersOf (regions, patch);
    out.patches.push_back (std::move (patch));
}

// The controllers the engine follows for the patch: the cutoff controller its
// regions name (one per patch), and the vibrato the modulation wheel adds.
// The wheel's depth is the articulation's where the source routes the wheel
// to a pitch LFO (pitchlfo_depthcc1, lfoN_pitch_oncc1), else what a
// controller opcode gives the vibrato (pitchlfo_depth_oncc1), else none,
// since SFZ players add vibrato from the wheel only where the source says so.
std::optional<ControllersDefinition> SfzMapper::controllersOf (const std::vector<RegionInfo>& regions, const ImportedPatch& patch)
{
    ControllersDefinition c = patch.controllers.value_or (ControllersDefinition());
    const bool wheelGiven = patch.controllers.has_value();
    const RegionInfo* cutoffFrom = nullptr;
    const RegionInfo* wheelFrom = nullptr;

    for (const auto& r : regions)
    {
        if (r.cutoffCC >= 0 && cutoffFrom == nullptr)
            cutoffFrom = &r, c.cutoffCC = r.cutoffCC, c.cutoffCCDepth = r.cutoffCCDepth;
        else if (r.cutoffCC >= 0 && (r.cutoffCC != c.cutoffCC || r.cutoffCCDepth != c.cutoffCCDepth))
            unmapped ("cutoff controller or depth other than the patch's (one per patch)", r.region->where);

        if (r.modWheelVibrato < 0.0f)
            continue;

        if (wheelGiven)
            unmapped ("modulation wheel vibrato by a controller opcode beside the pitch LFO's own depth (the LFO's is used)", r.region->where);
        else if (wheelFrom == nullptr)
            wheelFrom = &r, c.modWheelToVibrato = r.modWheelVibrato;
        else if (r.modWheelVibrato != c.modWheelToVibrato)
            unmapped ("modulation wheel vibrato other than the patch's (one per patch)", r.region->where);
    }

    bool vibrato = patch.modulation.vibrato.has_value();
    for (const auto& p : patch.placements)
        vibrato |= p.modulation.vibrato.has_value();

    if (! wheelGiven && wheelFrom == nullptr && vibrato)
        c.modWheelToVibrato = 0.0f;

    const ControllersDefinition defaults;
    if (! wheelGiven && c.cutoffCC == defaults.cutoffCC && c.modWheelToVibrato == defaults.modWheelToVibrato)
        return std::nullopt;

    return c;
}
}

// Imports without a staging folder: regions with an offset or end play the whole file instead, and
// the report says so.
ImportedInstrument Importers::importSfz (const juce::File& sfzFile)
{
    return SfzMapper (sfzFile, nullptr).run();
}

// Imports with trimmed copies written to a folder named sfz-trimmed below the given one. The
// returned instrument refers to these files, so they must remain until its samples have been read.
ImportedInstrument Importers::importSfz (const juce::File& sfzFile, const juce::File& stagingFolder)
{
    return SfzMapper (sfzFile, &stagingFolder).run();
}
