#include "Importers.h"
#include "InstrumentWriter.h"
#include "SoundFontFile.h"
#include "SoundFontGenerators.h"

#include "Limits.h"
#include "container/AudioWriterCompat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

// A SoundFont 2 file in the setup document's terms: each preset a patch, each
// zone a placement of a sound whose velocity layers are the zones sharing its
// keys, root, tuning and articulation, with its own envelope, filter and LFOs
// where they differ from its patch's, each sample (as far as the zones'
// offsets reach) a WAV file of the staging folder. Where SoundFont 2 leaves
// room, the import plays as FluidSynth does (levels, pan, the filter's level,
// the fastest release, the exclusive class's cut). What the engine has no
// counterpart for is reported where it occurs.
namespace
{
namespace G = SoundFontGenerators;
using Values = std::array<int, G::count>;

// Frames copied per read from the font into a WAV file.
constexpr int extractPieceFrames = 65536;

// Envelope times the engine takes, in seconds.
constexpr float maxEnvelopeSeconds = (float) Limits::maxEnvelopeSeconds;

// A preset's zones are the product of its zones and its instruments' zones,
// so a small hostile file can ask for millions of them. These caps lie far
// above any real font (a whole General MIDI set has some ten thousand zones in
// all) and bound the time and memory an import may take.
constexpr int maxZonesPerPatch = 16384;
constexpr int maxZonesInAll = 250000;
constexpr int maxPlacementsPerPatch = 8192;

// Zones may cut one sample into many by their offsets, each cut a file of its
// own: all files together may hold this many times the font's frames (plus a
// little, for tiny fonts) before the import stops as hostile.
constexpr juce::int64 maxExtractedPerFontFrame = 8;
constexpr juce::int64 extraExtractedFrames = 1 << 20;

// A patch's voices: enough for this many notes on each layer its placements
// stack (and one more layer's worth), a quarter of what the engine allows at most.
constexpr int voicesPerLayer = 32;
constexpr int maxPatchVoices = Limits::maxVoices / 2;

std::string inQuotes (const std::string& s) { return "\"" + s + "\""; }

// The name of a stereo sample made of two halves: what their names share,
// without the separator before the side ("Piano C4 L" and "Piano C4 R" make
// "Piano C4", "Pad(L)" and "Pad(R)" make "Pad"), or the left half's name when
// they share nothing.
std::string stereoName (const std::string& left, const std::string& right)
{
    size_t shared = 0;
    while (shared < left.size() && shared < right.size() && left[shared] == right[shared])
        ++shared;

    auto name = juce::String (left.substr (0, shared)).trimCharactersAtEnd (" -_.([{");
    return name.isEmpty() ? left : name.toStdString();
}

// Key and velocity ranges, instrument and sample numbers are unsigned; the other
// amounts are signed.
int amountOf (const SoundFontFile::Generator& g)
{
    switch (g.number)
    {
        case G::keyRange: case G::velRange: case G::instrument: case G::sampleID: return g.amount;
        default: return g.value();
    }
}

Values instrumentDefaults()
{
    Values v {};
    for (int n = 0; n < G::count; ++n)
        v[(size_t) n] = G::instrumentDefault (n);
    return v;
}

// Preset zones add to the instrument's values, so theirs start at 0 (full ranges aside).
Values presetDefaults()
{
    Values v {};
    v[G::keyRange] = v[G::velRange] = G::instrumentDefault (G::keyRange);
    return v;
}

void apply (Values& values, const SoundFontFile::Zone& zone)
{
    for (const auto& g : zone.generators)
        if (g.number >= 0 && g.number < G::count)
            values[(size_t) g.number] = amountOf (g);
}

bool emptyRange (const Values& values)
{
    for (const auto range : { G::keyRange, G::velRange })
        if ((values[(size_t) range] & 0xff) > ((values[(size_t) range] >> 8) & 0xff))
            return true;
    return false;
}

bool isGlobal (const SoundFontFile::Zone& zone, int terminalGenerator)
{
    return zone.find (terminalGenerator) == nullptr;
}

float timecentsToSeconds (int timecents, bool& held)
{
    // -12000 (about 1 ms) is SoundFont 2's "no time" default; anything at or below it is none.
    if (timecents <= -12000)
        return 0.0f;

    const auto seconds = (float) std::pow (2.0, timecents / 1200.0);
    held = held || seconds > maxEnvelopeSeconds;
    return juce::jmin (seconds, maxEnvelopeSeconds);
}

// How FluidSynth, the player SoundFont 2 fonts are made and heard with,
// plays what SoundFont 2 leaves open (each measured on it):
// - initialAttenuation lowers a note by 0.4 dB per centibel, not 1;
constexpr float attenuationDbPerCentibel = 0.04f;
// - a negative one (a preset's, say, below its instrument's) raises the level,
//   a note's attenuation and velocity together by at most 4.5 dB;
constexpr float maxAttenuationBoostDb = 4.5f;
// - a key-up never fades faster than 2^(-7200 / 1200) s, whatever the release;
constexpr float minimumReleaseSeconds = 0.015625f;
// - a note cut by its exclusive class falls about 108 dB a second. The engine's
//   choke is a straight fade: over 0.13 s it lies at least as far down as that
//   fall 100 ms after the cut (-11 dB), and is silent by the time it is 30 dB down.
constexpr float exclusiveClassChokeSeconds = 0.13f;
// - a resonant filter lowers its pass band by half the resonance's decibels;
constexpr float passBandDbPerResonanceDb = -0.5f;
// - the modulation envelope's attack is SoundFont 2's convex curve, 1 + 40/96
//   log10 (t / T), half-way up after 6 % of its time. The engine's attacks are
//   straight lines or concave: the straight line nearest to that curve (least
//   squares over the attack and as long again) rises in 0.26 of the time.
constexpr float convexAttackAsLinear = 0.26f;

// Times that follow the key (keynumToVolEnvHold and the like) are worked out
// for runs of keys that each stray at most this far from their run's middle:
// 50 timecents, 3 % of the time.
constexpr int keyScalingToleranceTimecents = 50;

// The engine's ranges for what modulates a note.
constexpr float maxLfoHz = (float) Limits::maxLfoHz;
constexpr int maxVibratoCents = (int) Limits::maxPitchCents;
constexpr int maxCutoffCents = (int) Limits::maxCutoffCents;
constexpr float maxLfoLevelDb = (float) Limits::maxLfoLevelDb;
constexpr float maxResonanceDb = (float) Limits::maxResonanceDb;

// SoundFont 2 counts frequencies in cents above 8.176 Hz (MIDI key 0).
double absoluteCentsToHz (int cents) { return 8.176 * std::pow (2.0, cents / 1200.0); }

juce::String describe (const ImportedEnvelope& e)
{
    return "attack " + juce::String (e.attackTime, 3) + " s, hold " + juce::String (e.holdTime, 3) + " s, decay "
         + juce::String (e.decayTime, 3) + " s, sustain " + juce::String (e.sustainDb, 1) + " dB, release "
         + juce::String (e.releaseTime, 3) + " s";
}

// Every value of a part as text: two parts alike have the same text.
juce::String describe (const std::optional<FilterDefinition>& f)
{
    if (! f)
        return "no filter";
    return "filter " + juce::String (f->cutoff, 2) + " " + juce::String (f->resonanceDb, 2) + " " + juce::String (f->attack, 4) + " "
         + juce::String (f->hold, 4) + " " + juce::String (f->decay, 4) + " " + juce::String (f->sustain, 4) + " "
         + juce::String (f->release, 4) + " " + juce::String (f->depth, 1);
}

juce::String describe (const std::optional<VibratoDefinition>& v)
{
    return ! v ? juce::String ("no vibrato")
               : "vibrato " + juce::String (v->rate, 4) + " " + juce::String (v->delay, 4) + " " + juce::String (v->depth, 1);
}

juce::String describe (const std::optional<LfoDefinition>& l)
{
    return ! l ? juce::String ("no lfo")
               : "lfo " + juce::String (l->rate, 4) + " " + juce::String (l->delay, 4) + " " + juce::String (l->toPitch, 1) + " "
                     + juce::String (l->toCutoff, 1) + " " + juce::String (l->toLevel, 2);
}

// FluidSynth pans a mono zone by the sine law: at pan p (-1 to 1) the left
// side has cos ((p + 1) pi / 4) and the right sin ((p + 1) pi / 4), 3 dB down
// each in the middle, full on one side at the edge. The engine's pan is a
// linear balance that leaves the middle at full level on both sides: a
// placement's gain and balance give the same two levels, 3 dB up so that a
// centred zone keeps its level. A stereo sample plays each half on its own
// side at full level, 3 dB above a centred mono zone, as in FluidSynth.
std::pair<float, float> placementPan (int pan, bool stereo)
{
    constexpr float quarterPi = juce::MathConstants<float>::pi / 4.0f;
    const float up = juce::MathConstants<float>::sqrt2;

    if (stereo)
        return { juce::Decibels::gainToDecibels (up), 0.0f };

    if (pan == 0)
        return { 0.0f, 0.0f };   // exactly, where rounding would leave a trace

    const auto p = (float) pan / 500.0f;
    const auto left = up * std::cos ((p + 1.0f) * quarterPi), right = up * std::sin ((p + 1.0f) * quarterPi);
    const auto louder = juce::jmax (left, right);
    // The quieter side's share of the louder one, as a balance towards the louder.
    const auto balance = 1.0f - juce::jmin (left, right) / louder;
    return { juce::Decibels::gainToDecibels (louder), p >= 0.0f ? balance : -balance };
}

// What a zone plays with besides its samples: its volume envelope, filter and
// LFOs, as worked out for one key, and what its filter takes off its level.
struct Articulation
{
    ImportedEnvelope envelope;
    ModulationDefinition modulation;
    float gainDb = 0.0f;

    std::string text() const
    {
        return (describe (envelope) + "|" + describe (modulation.filter) + "|" + describe (modulation.vibrato) + "|"
                + describe (modulation.lfo) + "|" + juce::String (gainDb, 3)).toStdString();
    }
};

// A zone of a preset as it sounds: a preset zone's values laid over an
// instrument zone's.
struct ZoneSound
{
    std::string where;
    int keyLo = 0, keyHi = 127;
    ImportedLayer layer;      // one take, its velocity range and gain
    int velLo = 0;
};

// Zones that can share one placement: the same preset zone, keys, root,
// tuning, pan, exclusive class and articulation. Their velocity ranges become
// the layers of one sound.
struct PlacementKey
{
    int presetZone, keyLo, keyHi, rootKey, cents, scaleTuning, pan, exclusiveClass;
    bool stereo;
    std::string articulation;
    auto tied() const { return std::tie (presetZone, keyLo, keyHi, rootKey, cents, scaleTuning, pan, exclusiveClass, stereo, articulation); }
    bool operator< (const PlacementKey& other) const { return tied() < other.tied(); }
};

// SoundFont 2's default modulators, which every zone has unless a modulator
// of its own with the same source, destination, amount source and transform
// replaces one, and whether the import carries each over.
struct DefaultModulator
{
    juce::uint16 source, destination, amountSource;
    int amount;
    bool carried;
};

constexpr DefaultModulator modWheelToVibrato { 0x0081, G::vibLfoToPitch, 0, 50, true };
constexpr DefaultModulator defaultModulators[] = {
    { 0x0502, G::initialAttenuation, 0, 960, true },       // velocity: the square velocity curve
    { 0x0102, G::initialFilterFc, 0, -2400, false },       // velocity, which FluidSynth leaves out
    { 0x000d, G::vibLfoToPitch, 0, 50, false },            // channel pressure
    modWheelToVibrato,
    { 0x0582, G::initialAttenuation, 0, 960, true },       // CC 7
    { 0x028a, G::pan, 0, 1000, true },                     // CC 10
    { 0x058b, G::initialAttenuation, 0, 960, true },       // CC 11
    { 0x00db, G::reverbEffectsSend, 0, 200, false },       // CC 91
    { 0x00dd, G::chorusEffectsSend, 0, 200, false },       // CC 93
    { 0x020e, G::fineTune, 0x0010, 12700, false },         // pitch wheel, by its sensitivity
};

bool sameRoute (const SoundFontFile::Modulator& m, const DefaultModulator& d)
{
    return m.source == d.source && m.destination == d.destination && m.amountSource == d.amountSource && m.transform == 0;
}

// The amount a zone gives a default modulator's route: its own modulator's,
// else its global zone's, else `otherwise`.
int routeAmount (const SoundFontFile::Zone* zone, const SoundFontFile::Zone* global, const DefaultModulator& d, int otherwise)
{
    for (const auto* z : { zone, global })
        if (z != nullptr)
            for (const auto& m : z->modulators)
                if (sameRoute (m, d))
                    return m.amount;
    return otherwise;
}

// The zone of a stereo sample's right half that plays in its left half's zone.
struct RightHalf
{
    int sample = -1;   // none
    int pan = 0;       // the zone's, preset zone's added
};

class SoundFontImport
{
public:
    SoundFontImport (const juce::File& source, const juce::File& staging)
        : font (source), stagingFolder (staging), sourceFile (source) {}

    ImportedInstrument run();

private:
    void readInfo();
    void importPreset (const SoundFontFile::Preset& preset);
    void reportZone (const SoundFontFile::Zone& zone, bool presetLevel, const std::string& where);
    bool zoneSound (const Values& presetValues, const Values& instrumentValues, const std::string& where,
                    const RightHalf& rightHalf, PlacementKey& key, ZoneSound& sound);
    std::vector<int> stereoPartners (const SoundFontFile::Instrument& instrument) const;
    bool halvesMatch (int leftIndex, int rightIndex) const;
    std::string extract (int sampleIndex, int rightHalfIndex, juce::int64 start, juce::int64 end);
    std::string poolSound (std::vector<ZoneSound>& zones, float& placementGainDb);
    void assignLayers (ImportedPatch& patch);
    Articulation articulation (const Values& presetValues, const Values& instrumentValues, double key, const std::string& where);
    std::vector<std::pair<int, int>> keyRuns (const Values& presetValues, const Values& instrumentValues, int keyLo, int keyHi, const std::string& where);
    void shareArticulation (ImportedPatch& patch);
    void wheelVibrato (ImportedPatch& patch, const std::map<int, int>& depths, const std::string& where);
    // A zone placed over runs of keys is worked out once a run: its report once.
    void notMappedOnce (const std::string& feature, const std::string& where);
    static std::string unique (std::string name, std::set<std::string>& taken);

    SoundFontFile font;
    juce::File stagingFolder;
    juce::File sourceFile;
    ImportedInstrument result;

    // (sample, its right half or -1, first, end frame) -> container name
    std::map<std::tuple<int, int, juce::int64, juce::int64>, std::string> extracted;
    std::map<std::string, std::string> soundsByContent;
    std::set<std::string> sampleNames, soundNames, patchNames;
    std::set<int> reportedInstruments;
    std::set<std::string> reportedOnce;
    std::set<int> usedInstruments;
    std::set<int> usedSamples;
    int zonesInAll = 0;
    juce::int64 framesExtracted = 0;
};

std::string SoundFontImport::unique (std::string name, std::set<std::string>& taken)
{
    if (taken.insert (name).second)
        return name;

    for (int n = 2;; ++n)
        if (auto candidate = name + " " + std::to_string (n); taken.insert (candidate).second)
            return candidate;
}

void SoundFontImport::readInfo()
{
    const auto& info = font.getInfo();
    result.name = ! info.name.empty() ? info.name : sourceFile.getFileNameWithoutExtension().toStdString();
    result.origin = sourceFile.getFileName().toStdString() + (info.version.empty() ? "" : " (SoundFont " + info.version + ")");

    result.about.push_back (result.name);
    const std::pair<const char*, const std::string*> lines[] = {
        { "Engineer: ", &info.engineer }, { "Copyright: ", &info.copyright }, { "Product: ", &info.product },
        { "Created: ", &info.date }
    };
    for (const auto& [label, value] : lines)
        if (! value->empty())
            result.about.push_back (label + *value);

    for (const auto& line : juce::StringArray::fromLines (info.comment))
        if (line.trim().isNotEmpty())
            result.about.push_back (line.trim().toStdString());

    result.about.push_back ("Imported from " + sourceFile.getFileName().toStdString());

    for (const auto& remark : font.getRemarks())
        result.report.note (remark);
}

void SoundFontImport::reportZone (const SoundFontFile::Zone& zone, bool presetLevel, const std::string& where)
{
    for (const auto& g : zone.generators)
    {
        if (g.number >= G::count || std::string (G::name (g.number)).rfind ("unused", 0) == 0
            || std::string (G::name (g.number)).rfind ("reserved", 0) == 0)
            result.report.notMapped ("generator " + std::to_string (g.number) + " (not defined by SoundFont 2)", where);
        else if (! presetLevel && g.number == G::instrument)
            result.report.notMapped ("generator instrument in an instrument zone (SoundFont 2 allows it in preset zones only)", where);
        else if (presetLevel && G::instrumentOnly (g.number))
            result.report.notMapped (std::string ("generator ") + G::name (g.number) + " in a preset zone (SoundFont 2 allows it in instrument zones only)", where);
        else if (! G::mapped (g.number) && amountOf (g) != (presetLevel ? 0 : G::instrumentDefault (g.number)))
            result.report.notMapped (std::string ("generator ") + G::name (g.number), where);
    }

    if (zone.ignoredGenerators > 0)
        result.report.notMapped ("generators after a zone's instrument or sample (SoundFont 2 ignores them)", where);

    for (const auto& m : zone.modulators)
    {
        // What changes nothing needs no word: a default modulator's route at
        // its own amount, a default the import leaves out switched off, a
        // route of no amount that replaces no default. The modulation wheel's
        // vibrato is the patch's controller (see importPreset); a default
        // route of another amount is reported.
        const auto* replaced = std::find_if (std::begin (defaultModulators), std::end (defaultModulators),
                                             [&] (const auto& d) { return sameRoute (m, d); });
        const bool isDefault = replaced != std::end (defaultModulators);
        if (isDefault ? replaced->amount == m.amount || sameRoute (m, modWheelToVibrato) || (! replaced->carried && m.amount == 0)
                      : m.amount == 0)
        {
            result.report.imported ("modulators that change nothing or set the modulation wheel's vibrato");
            continue;
        }

        juce::String route = "modulator from source 0x" + juce::String::toHexString ((int) m.source).paddedLeft ('0', 4) + " to ";
        route += (m.destination & 0x8000) != 0 ? juce::String ("another modulator")
                                               : juce::String (G::name (m.destination));
        result.report.notMapped ("modulators", where + ": " + route.toStdString());
    }
}

ImportedInstrument SoundFontImport::run()
{
    result.report.countIn ("zone", "zones");
    readInfo();

    // Programs in bank and program order, as a host lists them.
    std::vector<const SoundFontFile::Preset*> order;
    for (const auto& preset : font.getPresets())
        order.push_back (&preset);
    std::stable_sort (order.begin(), order.end(), [] (auto* a, auto* b)
                      { return std::tie (a->bank, a->program) < std::tie (b->bank, b->program); });

    for (const auto* preset : order)
        importPreset (*preset);

    if (result.patches.empty())
        throw ImportError (sourceFile.getFullPathName().toStdString() + ": no preset of the file plays a sample");

    const auto unusedInstruments = (int) (font.getInstruments().size() - usedInstruments.size());
    if (unusedInstruments > 0)
        result.report.note (std::to_string (unusedInstruments) + " instrument(s) of the file are in no preset and were not imported");

    int unusedSamples = 0;
    for (size_t i = 0; i < font.getSamples().size(); ++i)
        if (usedSamples.count ((int) i) == 0)
            ++unusedSamples;
    if (unusedSamples > 0)
        result.report.note (std::to_string (unusedSamples) + " sample(s) of the file are in no imported zone and were not imported");

    result.report.note ("SoundFont 2's default modulators: velocity to level is the patches' square velocity curve, the "
                        "modulation wheel, volume, expression and pan are the engine's own controllers; velocity to filter "
                        "is left out, as FluidSynth leaves it out; channel pressure to vibrato, the pitch wheel (2 semitones) "
                        "and reverb and chorus (CC 91, CC 93) are not carried over");
    return std::move (result);
}

void SoundFontImport::importPreset (const SoundFontFile::Preset& preset)
{
    const auto presetWhere = "preset " + inQuotes (preset.name) + " (bank " + std::to_string (preset.bank) + ", program "
                           + std::to_string (preset.program) + ")";
    ImportedPatch patch;
    // SoundFont 2's default modulator lowers a note by 960 cB times a concave
    // curve of the velocity, which works out at a level of (velocity / 127)
    // squared, and FluidSynth plays it so (within 0.3 dB from velocity 4 up).
    patch.velocityCurve = "square";
    patch.name = preset.name.empty() ? "Bank " + std::to_string (preset.bank) + " program " + std::to_string (preset.program) : preset.name;
    patch.origin = presetWhere;

    Values presetGlobal = presetDefaults();
    // Zones alike but for their velocities, and what they play with.
    struct Group
    {
        std::vector<ZoneSound> zones;
        Articulation articulation;
    };
    std::map<PlacementKey, Group> groups;
    std::vector<PlacementKey> groupOrder;
    int zonesInPatch = 0;
    // The modulation wheel's vibrato depth of each zone, in cents: how many zones have each.
    std::map<int, int> wheelDepths;
    const auto* presetGlobalZone = ! preset.zones.empty() && isGlobal (preset.zones[0], G::instrument) ? &preset.zones[0] : nullptr;

    for (size_t pz = 0; pz < preset.zones.size(); ++pz)
    {
        const auto& presetZone = preset.zones[pz];
        const bool global = isGlobal (presetZone, G::instrument);
        const auto zoneWhere = presetWhere + (global && pz == 0 ? " global zone" : " zone " + std::to_string (pz + 1));
        reportZone (presetZone, true, zoneWhere);

        if (global)
        {
            if (pz == 0)
                apply (presetGlobal, presetZone);
            else
                result.report.notMapped ("preset zones without an instrument (SoundFont 2 ignores them)", zoneWhere);
            continue;
        }

        Values presetValues = presetGlobal;
        apply (presetValues, presetZone);

        if (emptyRange (presetValues))
        {
            result.report.notMapped ("zones with an empty key or velocity range (left out)", zoneWhere);
            continue;
        }
        const auto instrumentIndex = presetValues[G::instrument];
        const auto& instrument = font.getInstruments()[(size_t) instrumentIndex];
        const bool firstUse = reportedInstruments.insert (instrumentIndex).second;
        usedInstruments.insert (instrumentIndex);

        Values instrumentGlobal = instrumentDefaults();
        const auto* instrumentGlobalZone = ! instrument.zones.empty() && isGlobal (instrument.zones[0], G::sampleID) ? &instrument.zones[0] : nullptr;

        // Zones playing the two halves of a stereo sample alike become one zone
        // of a stereo sample, which the left half's zone stands for.
        const auto partners = stereoPartners (instrument);

        for (size_t iz = 0; iz < instrument.zones.size(); ++iz)
        {
            const auto& instrumentZone = instrument.zones[iz];
            const bool instrumentZoneGlobal = isGlobal (instrumentZone, G::sampleID);
            const auto instrumentWhere = "instrument " + inQuotes (instrument.name)
                                       + (instrumentZoneGlobal && iz == 0 ? " global zone" : " zone " + std::to_string (iz + 1));

            if (firstUse)
                reportZone (instrumentZone, false, instrumentWhere);

            if (instrumentZoneGlobal)
            {
                if (iz == 0)
                    apply (instrumentGlobal, instrumentZone);
                else if (firstUse)
                    result.report.notMapped ("instrument zones without a sample (SoundFont 2 ignores them)", instrumentWhere);
                continue;
            }

            // The right half of a pair plays in its left half's zone.
            if (std::find (partners.begin(), partners.end(), (int) iz) != partners.end())
                continue;

            Values instrumentValues = instrumentGlobal;
            apply (instrumentValues, instrumentZone);

            PlacementKey key {};
            ZoneSound sound;
            key.presetZone = (int) pz;
            RightHalf rightHalf;

            if (const int partnerZone = partners[iz]; partnerZone >= 0)
            {
                Values rightValues = instrumentGlobal;
                apply (rightValues, instrument.zones[(size_t) partnerZone]);
                rightHalf = { rightValues[G::sampleID], juce::jlimit (-500, 500, presetValues[G::pan] + rightValues[G::pan]) };
            }

            if (! zoneSound (presetValues, instrumentValues, presetWhere + ", " + instrumentWhere, rightHalf, key, sound))
                continue;

            const auto where = presetWhere + ", " + instrumentWhere;
            ++wheelDepths[routeAmount (&instrumentZone, instrumentGlobalZone, modWheelToVibrato, modWheelToVibrato.amount)
                          + routeAmount (&presetZone, presetGlobalZone, modWheelToVibrato, 0)];
            for (const auto& [from, to] : keyRuns (presetValues, instrumentValues, key.keyLo, key.keyHi, where))
            {
                if (zonesInPatch >= maxZonesPerPatch)
                    throw font.errorAt (preset.offset, presetWhere + " makes more than " + std::to_string (maxZonesPerPatch)
                                                           + " zones of its instruments' zones: the file is damaged or hostile");

                if (++zonesInAll > maxZonesInAll)
                    throw font.errorAt (preset.offset, "the presets up to " + presetWhere + " make more than " + std::to_string (maxZonesInAll)
                                                           + " zones of their instruments' zones: the file is damaged or hostile");
                ++zonesInPatch;

                auto run = key;
                auto runSound = sound;
                run.keyLo = runSound.keyLo = from;
                run.keyHi = runSound.keyHi = to;
                auto a = articulation (presetValues, instrumentValues, (from + to) / 2.0, where);
                run.articulation = a.text();
                runSound.layer.gainDb += a.gainDb;

                auto& group = groups[run];
                if (group.zones.empty())
                    groupOrder.push_back (run);
                group.articulation = std::move (a);
                group.zones.push_back (std::move (runSound));
            }
        }
    }

    int zonesKeyByKey = 0;

    for (const auto& key : groupOrder)
    {
        auto& group = groups[key];
        float gainDb = 0.0f;
        const auto soundName = poolSound (group.zones, gainDb);
        // Not a structured binding: the lambda below captures these.
        const auto panned = placementPan (key.pan, key.stereo);
        const auto panGainDb = panned.first, pan = panned.second;

        // Cents to semitones and the cents left over, nearest semitone first.
        const auto placeOn = [&] (int from, int to, int centerNote, int cents)
        {
            if ((int) patch.placements.size() >= maxPlacementsPerPatch)
                throw font.errorAt (preset.offset, presetWhere + " places its sounds more than " + std::to_string (maxPlacementsPerPatch)
                                                       + " times, more than a patch may take: the file is damaged or hostile");

            ImportedPlacement placement;
            placement.sound = soundName;
            placement.noteFrom = from;
            placement.noteTo = to;
            placement.centerNote = centerNote;
            placement.gainDb = gainDb + panGainDb;
            placement.tuneSt = (int) std::lround (cents / 100.0);
            placement.tuneCt = (float) (cents - 100 * placement.tuneSt);
            placement.pan = pan;
            placement.envelope = group.articulation.envelope;
            placement.modulation = group.articulation.modulation;

            if (key.exclusiveClass != 0)
            {
                placement.chokeGroup = std::to_string (key.exclusiveClass);
                placement.chokeTime = exclusiveClassChokeSeconds;
            }
            patch.placements.push_back (placement);
            result.report.imported ("placements");
        };

        if (key.scaleTuning == 100)
        {
            placeOn (key.keyLo, key.keyHi, key.rootKey, key.cents);
        }
        else
        {
            // Keys that move the pitch by other than a semitone: each key placed on
            // its own, its pitch step folded into the tuning.
            for (int k = key.keyLo; k <= key.keyHi; ++k)
                placeOn (k, k, k, key.cents + (k - key.rootKey) * key.scaleTuning);

            if (key.keyLo != key.keyHi)
                ++zonesKeyByKey;
        }
    }

    if (zonesKeyByKey > 0)
        result.report.note (presetWhere + ": " + std::to_string (zonesKeyByKey) + " sound(s) with a scaleTuning other than 100 placed key by key");

    if (patch.placements.empty())
    {
        result.report.note (presetWhere + " plays no sample: not imported");
        return;
    }

    assignLayers (patch);
    shareArticulation (patch);
    wheelVibrato (patch, wheelDepths, presetWhere);

    if (! patchNames.insert (patch.name).second)
    {
        patch.name = unique (patch.name + " (bank " + std::to_string (preset.bank) + " program " + std::to_string (preset.program) + ")", patchNames);
        result.report.note ("two presets are named " + inQuotes (preset.name) + ": the later one is " + inQuotes (patch.name));
    }

    result.patches.push_back (std::move (patch));
    result.report.imported ("patches");
}

std::vector<int> SoundFontImport::stereoPartners (const SoundFontFile::Instrument& instrument) const
{
    const auto& zones = instrument.zones;
    std::vector<int> partners (zones.size(), -1);
    std::vector<bool> taken (zones.size(), false);

    // Every generator alike but the sample and the pan: a zone's own
    // generators, since both zones share the global zone's.
    const auto values = [&] (size_t z)
    {
        Values v {};
        apply (v, zones[z]);
        v[G::sampleID] = v[G::pan] = 0;
        return v;
    };

    // FluidSynth plays each half where its zone's pan puts it, whatever the
    // sample's side: as one stereo sample only when that is hard left and
    // hard right.
    Values global {};
    if (! zones.empty() && isGlobal (zones[0], G::sampleID))
        apply (global, zones[0]);
    const auto panOf = [&] (size_t z)
    {
        const auto* own = zones[z].find (G::pan);
        return own != nullptr ? own->value() : global[G::pan];
    };

    for (size_t l = 0; l < zones.size(); ++l)
    {
        const auto* leftId = zones[l].find (G::sampleID);

        if (leftId == nullptr || leftId->amount >= font.getSamples().size())
            continue;

        const auto& left = font.getSamples()[leftId->amount];

        if ((left.type & SoundFontFile::leftSample) == 0)
            continue;

        for (size_t r = 0; r < zones.size(); ++r)
        {
            const auto* rightId = zones[r].find (G::sampleID);

            if (r == l || taken[r] || rightId == nullptr || rightId->amount != left.link
                || ! halvesMatch (leftId->amount, rightId->amount) || values (l) != values (r) || panOf (l) > -500 || panOf (r) < 500)
                continue;

            partners[l] = (int) r;
            taken[r] = true;
            break;
        }
    }

    return partners;
}

bool SoundFontImport::halvesMatch (int leftIndex, int rightIndex) const
{
    const auto& samples = font.getSamples();

    if (rightIndex < 0 || (size_t) rightIndex >= samples.size())
        return false;

    const auto& left = samples[(size_t) leftIndex];
    const auto& right = samples[(size_t) rightIndex];

    // One stereo sample has one rate, one length and one loop for both channels.
    return (right.type & SoundFontFile::rightSample) != 0 && ! left.isRom() && ! right.isRom()
        && left.sampleRate == right.sampleRate && left.end - left.start == right.end - right.start
        && left.loopStart - left.start == right.loopStart - right.start && left.loopEnd - left.start == right.loopEnd - right.start;
}

bool SoundFontImport::zoneSound (const Values& p, const Values& i, const std::string& where,
                                 const RightHalf& rightHalf, PlacementKey& key, ZoneSound& sound)
{
    const auto sum = [&] (int number) { return p[(size_t) number] + i[(size_t) number]; };
    const auto low = [] (int range) { return range & 0xff; };
    const auto high = [] (int range) { return (range >> 8) & 0xff; };

    sound.where = where;
    key.keyLo = juce::jmax (low (p[G::keyRange]), low (i[G::keyRange]));
    key.keyHi = juce::jmin (high (p[G::keyRange]), high (i[G::keyRange]), 127);
    sound.velLo = juce::jmax (low (p[G::velRange]), low (i[G::velRange]));
    const int velHi = juce::jmin (high (p[G::velRange]), high (i[G::velRange]), 127);

    // A zone whose own range is empty is a mistake worth reporting; a preset
    // zone that narrows some of its instrument's zones to nothing is how
    // presets pick the part of an instrument they play.
    if (emptyRange (i))
        result.report.notMapped ("zones with an empty key or velocity range (left out)", where);

    if (key.keyLo > key.keyHi || sound.velLo > velHi)
        return false;

    const auto sampleIndex = i[G::sampleID];
    const auto& sample = font.getSamples()[(size_t) sampleIndex];
    usedSamples.insert (sampleIndex);

    if (sample.isRom())
    {
        result.report.notMapped ("ROM samples (in a sound chip's memory, not in the file)", where + " (sample " + inQuotes (sample.name) + ")");
        return false;
    }

    if (sample.sampleRate < 1 || sample.sampleRate > 1000000)
        throw font.errorAt (sample.offset + 36, "sample " + inQuotes (sample.name) + " has a sample rate of " + std::to_string (sample.sampleRate) + " Hz");

    // Offsets move the sample's ends and loop points, in frames.
    const auto offset = [&] (int fine, int coarse) { return (juce::int64) i[(size_t) fine] + 32768 * (juce::int64) i[(size_t) coarse]; };
    auto start = sample.start + offset (G::startAddrsOffset, G::startAddrsCoarseOffset);
    auto end = sample.end + offset (G::endAddrsOffset, G::endAddrsCoarseOffset);

    if (start < sample.start || end > sample.end)
    {
        result.report.notMapped ("sample offsets beyond the sample's own frames (held to them)", where);
        start = juce::jlimit (sample.start, sample.end, start);
        end = juce::jlimit (sample.start, sample.end, end);
    }

    if (end - start < 1)
    {
        result.report.notMapped ("zones whose sample has no frames (left out)", where);
        return false;
    }

    ImportedTake take;
    take.sample = extract (sampleIndex, rightHalf.sample, start, end);
    const auto modes = i[G::sampleModes] & 3;

    if (modes == 1 || modes == 3)
    {
        // SoundFont 2's loop end is the first frame after the loop; ours is its last.
        take.loop.mode = modes == 1 ? SampleLoop::CONTINUOUS : SampleLoop::SUSTAIN;
        const auto loopStart = sample.loopStart + offset (G::startloopAddrsOffset, G::startloopAddrsCoarseOffset) - start;
        const auto loopEnd = sample.loopEnd + offset (G::endloopAddrsOffset, G::endloopAddrsCoarseOffset) - 1 - start;

        if (loopStart >= 0 && loopStart < loopEnd && loopEnd < end - start)
        {
            take.loop.start = (int) loopStart;
            take.loop.end = (int) loopEnd;
        }
        else
        {
            take.loop = {};
            result.report.notMapped ("loops outside their sample's frames (played without the loop)", where);
        }
    }

    sound.layer.takes.push_back (take);
    sound.layer.velocityFrom = sound.velLo <= 1 ? 0.0f : ((float) sound.velLo - 0.5f) / 127.0f;
    sound.layer.velocityTo = velHi >= 127 ? 1.0f : ((float) velHi + 0.5f) / 127.0f;
    sound.layer.gainDb = juce::jmin (maxAttenuationBoostDb, -attenuationDbPerCentibel * (float) juce::jmin (1440, sum (G::initialAttenuation)));

    // Root key: the zone's own, else the sample's pitch; 255 marks an unpitched sample.
    key.rootKey = i[G::overridingRootKey];
    if (key.rootKey < 0 || key.rootKey > 127)
    {
        key.rootKey = sample.originalPitch <= 127 ? sample.originalPitch : 60;

        if (sample.originalPitch > 127 && sample.originalPitch != 255)
            result.report.notMapped ("sample pitches above 127 other than 255 (played as 60)", "sample " + inQuotes (sample.name));
    }

    key.cents = juce::jlimit (-120, 120, sum (G::coarseTune)) * 100 + juce::jlimit (-99, 99, sum (G::fineTune)) + sample.pitchCorrection;
    key.scaleTuning = juce::jlimit (0, 1200, sum (G::scaleTuning));
    key.pan = juce::jlimit (-500, 500, sum (G::pan));

    // The halves of a stereo sample that zones play alike, hard left and hard
    // right, sound as one stereo sample, each channel on its side. Any other
    // half sounds alone where its zone puts it, as FluidSynth plays it (a
    // sample's side moves nothing there).
    const auto side = sample.type & (SoundFontFile::leftSample | SoundFontFile::rightSample);
    if (rightHalf.sample >= 0)
    {
        usedSamples.insert (rightHalf.sample);

        if (key.pan != -500 || rightHalf.pan != 500)
            result.report.notMapped ("a preset's pan on a stereo sample (played at full width)", where);
        key.pan = 0;
    }
    else if (side != 0)
    {
        result.report.imported ("stereo halves played alone, where their zone's pan puts them");
    }
    else if ((sample.type & SoundFontFile::linkedSample) != 0)
    {
        result.report.notMapped ("linked samples of more than two channels (each played as mono)", where + " (sample " + inQuotes (sample.name) + ")");
    }

    key.exclusiveClass = i[G::exclusiveClass];
    key.stereo = rightHalf.sample >= 0;
    sound.keyLo = key.keyLo;
    sound.keyHi = key.keyHi;
    return true;
}

std::string SoundFontImport::extract (int sampleIndex, int rightHalfIndex, juce::int64 start, juce::int64 end)
{
    const auto found = extracted.find ({ sampleIndex, rightHalfIndex, start, end });
    if (found != extracted.end())
        return found->second;

    const auto& sample = font.getSamples()[(size_t) sampleIndex];
    const auto* rightHalf = rightHalfIndex >= 0 ? &font.getSamples()[(size_t) rightHalfIndex] : nullptr;
    const int numChannels = rightHalf != nullptr ? 2 : 1;
    framesExtracted += (end - start) * numChannels;

    if (framesExtracted > maxExtractedPerFontFrame * font.getNumSampleFrames() + extraExtractedFrames)
        throw font.errorAt (sample.offset, "the zones' sample offsets cut the samples into more than "
                                               + std::to_string (maxExtractedPerFontFrame) + " times the font's frames: the file is damaged or hostile");

    // One part of a container path: a SoundFont sample name is no path, so its
    // slashes are no folders.
    auto name = InstrumentWriter::sampleName (juce::String (rightHalf != nullptr ? stereoName (sample.name, rightHalf->name) : sample.name)
                                                  .replaceCharacters ("/\\", "--").toStdString());
    if (name.empty())
        name = "sample " + std::to_string (sampleIndex);
    name = unique (name, sampleNames);

    const auto file = stagingFolder.getChildFile ("sf2-sample-" + juce::String ((int) extracted.size() + 1) + ".wav");
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        throw ImportError (file.getFullPathName().toStdString() + ": cannot be written");

    juce::WavAudioFormat wav;
    const int bits = font.has24BitFrames() ? 24 : 16;
    auto writer = createAudioWriter (wav, stream, (double) sample.sampleRate, numChannels, bits);
    if (writer == nullptr)
        throw ImportError (file.getFullPathName().toStdString() + ": cannot be written as a " + std::to_string (bits) + "-bit WAV file");

    // The right half's frames lie as far into it as the left's into the left.
    const auto rightOffset = rightHalf != nullptr ? rightHalf->start - sample.start : 0;
    std::vector<int> frames ((size_t) juce::jmin ((juce::int64) extractPieceFrames, end - start)), rightFrames;
    if (rightHalf != nullptr)
        rightFrames.resize (frames.size());

    for (auto position = start; position < end;)
    {
        const auto count = (int) juce::jmin ((juce::int64) frames.size(), end - position);
        font.readFrames (position, count, frames.data());
        if (rightHalf != nullptr)
            font.readFrames (position + rightOffset, count, rightFrames.data());
        const int* channels[] = { frames.data(), rightHalf != nullptr ? rightFrames.data() : nullptr, nullptr };

        if (! writer->write (channels, count))
            throw ImportError (file.getFullPathName().toStdString() + ": writing failed");

        position += count;
    }

    writer.reset();

    ImportedSampleFile imported;
    imported.name = name;
    imported.file = file;
    imported.numChannels = numChannels;
    imported.numFrames = end - start;
    imported.sampleRate = (double) sample.sampleRate;
    result.samples.push_back (imported);
    result.report.imported ("samples");

    if (rightHalf != nullptr)
        result.report.imported ("stereo samples (a left and a right half)");

    extracted[{ sampleIndex, rightHalfIndex, start, end }] = name;
    return name;
}

std::string SoundFontImport::poolSound (std::vector<ZoneSound>& zones, float& placementGainDb)
{
    std::stable_sort (zones.begin(), zones.end(), [] (const auto& a, const auto& b) { return a.velLo < b.velLo; });

    // A level all layers share goes to the placement, so that presets which
    // differ only in it share their sounds.
    bool sameGain = true;
    for (const auto& z : zones)
        sameGain = sameGain && z.layer.gainDb == zones.front().layer.gainDb;
    placementGainDb = sameGain ? zones.front().layer.gainDb : 0.0f;

    ImportedSound sound;
    juce::String content;
    std::string origin;

    for (const auto& z : zones)
    {
        auto layer = z.layer;
        if (sameGain)
            layer.gainDb = 0.0f;

        const auto& take = layer.takes.front();
        content << take.sample << "|" << take.loop.mode << "|" << take.loop.start << "|" << take.loop.end << "|"
                << layer.velocityFrom << "|" << layer.velocityTo << "|" << layer.gainDb << "\n";
        sound.layers.push_back (layer);
        origin += (origin.empty() ? "" : "; ") + z.where;
    }

    const auto existing = soundsByContent.find (content.toStdString());
    if (existing != soundsByContent.end())
        return existing->second;

    // Named after its first sample, which is how a user of the font knows it;
    // not after its instrument, since presets of other instruments that sound
    // the same share it.
    auto name = sound.layers.front().takes.front().sample;

    sound.name = unique (name, soundNames);
    sound.origin = origin;
    soundsByContent[content.toStdString()] = sound.name;

    result.report.imported ("sounds");
    result.report.imported ("layers", (int) sound.layers.size());
    for (const auto& layer : sound.layers)
        if (layer.takes.front().loop.isOn())
            result.report.imported ("loops");

    result.sounds.push_back (std::move (sound));
    return result.sounds.back().name;
}

void SoundFontImport::assignLayers (ImportedPatch& patch)
{
    // Placements that share a key sound together only on different layers (a
    // key struck again ends its note of the same layer): each takes the lowest
    // layer whose placements all lie below its keys.
    std::vector<size_t> order (patch.placements.size());
    for (size_t n = 0; n < order.size(); ++n)
        order[n] = n;
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b)
                      { return patch.placements[a].noteFrom < patch.placements[b].noteFrom; });

    std::vector<int> highestKeyOfLayer;
    for (auto n : order)
    {
        auto& placement = patch.placements[n];
        size_t layer = 0;
        while (layer < highestKeyOfLayer.size() && highestKeyOfLayer[layer] >= placement.noteFrom)
            ++layer;

        if (layer == highestKeyOfLayer.size())
            highestKeyOfLayer.push_back (-1);

        highestKeyOfLayer[layer] = placement.noteTo;
        placement.layer = (int) layer;
    }

    patch.numVoices = juce::jmin (maxPatchVoices, voicesPerLayer * ((int) highestKeyOfLayer.size() + 1));
}

void SoundFontImport::wheelVibrato (ImportedPatch& patch, const std::map<int, int>& depths, const std::string& where)
{
    // The engine's wheel adds one depth to every sound of a patch: the one
    // most zones have. Fonts set it to 0 to keep the wheel from a sound.
    const auto most = std::max_element (depths.begin(), depths.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });
    if (most == depths.end())
        return;

    if (depths.size() > 1)
        result.report.notMapped ("modulation wheel vibrato depths that differ between a preset's zones (the patch takes the one most have)", where);

    if (most->first != modWheelToVibrato.amount)
    {
        patch.controllers = ControllersDefinition {};
        patch.controllers->modWheelToVibrato = (float) juce::jmin (maxVibratoCents, std::abs (most->first));
    }
}

void SoundFontImport::notMappedOnce (const std::string& feature, const std::string& where)
{
    if (reportedOnce.insert (feature + "\n" + where).second)
        result.report.notMapped (feature, where);
}

std::vector<std::pair<int, int>> SoundFontImport::keyRuns (const Values& p, const Values& i, int keyLo, int keyHi, const std::string& where)
{
    // Times that follow the key change by the same timecents from key to key:
    // runs short enough that none strays further than the tolerance from the
    // time at the run's middle, where it is worked out.
    int perKey = 0;
    for (const auto number : { G::keynumToVolEnvHold, G::keynumToVolEnvDecay, G::keynumToModEnvHold, G::keynumToModEnvDecay })
        perKey = juce::jmax (perKey, std::abs (p[(size_t) number] + i[(size_t) number]));

    const int length = perKey == 0 ? 128 : 1 + 2 * keyScalingToleranceTimecents / perKey;
    std::vector<std::pair<int, int>> runs;
    for (int from = keyLo; from <= keyHi; from += length)
        runs.push_back ({ from, juce::jmin (keyHi, from + length - 1) });

    if (runs.size() > 1)
        result.report.note (where + ": envelope times that follow the key, placed over " + std::to_string (runs.size())
                            + " runs of keys, each time within " + std::to_string (keyScalingToleranceTimecents)
                            + " timecents (3 %) of the key's own");
    return runs;
}

Articulation SoundFontImport::articulation (const Values& p, const Values& i, double key, const std::string& where)
{
    const auto sum = [&] (int number) { return p[(size_t) number] + i[(size_t) number]; };
    // SoundFont 2 leaves a key-scaled time as it is on key 60 and shortens it
    // by the amount per key above.
    const auto scaled = [&] (int time, int perKey, int longest)
    { return juce::jmin (longest, (int) std::lround (sum (time) + sum (perKey) * (60.0 - key))); };
    bool held = false;
    const auto seconds = [&] (int timecents, int longest) { return timecentsToSeconds (juce::jmin (longest, timecents), held); };
    const auto lfoHz = [] (int cents) { return (float) juce::jmin ((double) maxLfoHz, absoluteCentsToHz (juce::jlimit (-16000, 4500, cents))); };
    const auto limited = [&] (int value, int limit, const char* what)
    {
        if (std::abs (value) > limit)
            notMappedOnce (std::string (what) + " beyond the engine's " + std::to_string (limit) + " cents (held to them)", where);
        return (float) juce::jlimit (-limit, limit, value);
    };

    Articulation a;

    // The volume envelope: the attack a straight line in level, as SoundFont 2
    // has it; the decay and release fall 100 dB in their time, which is the
    // engine's exponential curve exactly.
    auto& e = a.envelope;
    const auto sustain = juce::jlimit (0, 1440, sum (G::sustainVolEnv));
    e.attackTime = seconds (sum (G::attackVolEnv), 8000);
    e.holdTime = seconds (scaled (G::holdVolEnv, G::keynumToVolEnvHold, 5000), 5000);
    e.decayTime = seconds (scaled (G::decayVolEnv, G::keynumToVolEnvDecay, 8000), 8000);
    // 100 dB down is silence to SoundFont 2: the decay then ends the note.
    e.sustainDb = sustain >= 1000 ? -200.0f : -(float) sustain / 10.0f;
    e.releaseTime = juce::jmax (minimumReleaseSeconds, seconds (sum (G::releaseVolEnv), 8000));
    e.decayCurve = e.releaseCurve = ImportedEnvelope::Curve::exponential;

    // The filter: a 2-pole lowpass, present where it takes anything away or
    // something moves it. 13500 cents (19.9 kHz) is SoundFont 2's open filter.
    const auto fc = juce::jlimit (1500, 13500, sum (G::initialFilterFc));
    const auto envToCutoff = sum (G::modEnvToFilterFc);
    const auto lfoToCutoff = sum (G::modLfoToFilterFc);
    // initialFilterQ is the peak above the pass band in centibels, as the
    // engine's resonance is in decibels. FluidSynth lowers the level by half
    // of it even where the filter is open.
    const auto q = (float) juce::jlimit (0, 960, sum (G::initialFilterQ)) / 10.0f;
    a.gainDb = passBandDbPerResonanceDb * q;

    if (fc < 13500 || envToCutoff != 0 || lfoToCutoff != 0)
    {
        FilterDefinition f;
        f.cutoff = (float) absoluteCentsToHz (fc);
        if (q > maxResonanceDb)
            notMappedOnce ("filter resonance above the engine's 40 dB (held to it)", where);
        f.resonanceDb = juce::jmin (maxResonanceDb, q);

        if (envToCutoff != 0)
        {
            // The modulation envelope moves in straight lines; SoundFont 2
            // counts its decay as the time from full level to 0, the engine
            // from full level to the sustain. Both fall in the release at
            // the pace of full level in its time, from wherever they are.
            const auto modSustain = 1.0f - (float) juce::jlimit (0, 1000, sum (G::sustainModEnv)) / 1000.0f;
            f.attack = convexAttackAsLinear * seconds (sum (G::attackModEnv), 8000);
            f.hold = seconds (scaled (G::holdModEnv, G::keynumToModEnvHold, 5000), 5000);
            f.decay = seconds (scaled (G::decayModEnv, G::keynumToModEnvDecay, 8000), 8000) * (1.0f - modSustain);
            f.sustain = modSustain;
            f.release = seconds (sum (G::releaseModEnv), 8000);
            f.depth = limited (envToCutoff, maxCutoffCents, "modEnvToFilterFc");
        }

        a.modulation.filter = f;
    }

    // The vibrato LFO, always: SoundFont 2's modulation wheel deepens it, and
    // the engine's wheel only reaches sounds that have one.
    VibratoDefinition vibrato;
    vibrato.rate = lfoHz (sum (G::freqVibLFO));
    vibrato.delay = seconds (sum (G::delayVibLFO), 5000);
    // A negative depth is the same wave half a period on: the same vibrato.
    vibrato.depth = std::abs (limited (sum (G::vibLfoToPitch), maxVibratoCents, "vibLfoToPitch"));
    a.modulation.vibrato = vibrato;

    // The modulation LFO, where it moves anything.
    const auto lfoToPitch = sum (G::modLfoToPitch), lfoToVolume = sum (G::modLfoToVolume);
    if (lfoToPitch != 0 || lfoToCutoff != 0 || lfoToVolume != 0)
    {
        LfoDefinition lfo;
        lfo.rate = lfoHz (sum (G::freqModLFO));
        lfo.delay = seconds (sum (G::delayModLFO), 5000);
        lfo.toPitch = limited (lfoToPitch, maxVibratoCents, "modLfoToPitch");
        lfo.toCutoff = limited (lfoToCutoff, maxCutoffCents, "modLfoToFilterFc");
        if (std::abs (lfoToVolume) > (int) (maxLfoLevelDb * 10.0f))
            notMappedOnce ("modLfoToVolume beyond the engine's 24 dB (held to them)", where);
        lfo.toLevel = juce::jlimit (-maxLfoLevelDb, maxLfoLevelDb, (float) lfoToVolume / 10.0f);
        a.modulation.lfo = lfo;
    }

    if (held)
        notMappedOnce ("envelope and LFO times over 20 s (held to 20 s)", where);

    return a;
}

// The value most of the items give, by its text; the first of them on a tie.
template <typename Value, typename Items, typename Get>
Value mostCommon (const Items& items, Get get)
{
    std::map<juce::String, int> counts;
    Value most {};
    int highest = 0;
    for (const auto& item : items)
    {
        const auto value = get (item);
        if (const auto count = ++counts[describe (value)]; count > highest)
        {
            highest = count;
            most = value;
        }
    }
    return most;
}

void SoundFontImport::shareArticulation (ImportedPatch& patch)
{
    // The patch takes what most of its placements play with; each placement
    // keeps its own only where it differs.
    patch.envelope = mostCommon<ImportedEnvelope> (patch.placements, [] (const auto& p) { return *p.envelope; });
    patch.modulation.filter = mostCommon<std::optional<FilterDefinition>> (patch.placements, [] (const auto& p) { return p.modulation.filter; });
    patch.modulation.vibrato = mostCommon<std::optional<VibratoDefinition>> (patch.placements, [] (const auto& p) { return p.modulation.vibrato; });
    patch.modulation.lfo = mostCommon<std::optional<LfoDefinition>> (patch.placements, [] (const auto& p) { return p.modulation.lfo; });

    for (auto& p : patch.placements)
    {
        if (*p.envelope == patch.envelope)
            p.envelope.reset();

        // A part a placement lacks is its patch's: one without a filter or an
        // LFO under a patch that has one gets one that changes nothing.
        auto& m = p.modulation;
        if (describe (m.filter) == describe (patch.modulation.filter))
            m.filter.reset();
        else if (! m.filter)
            m.filter = FilterDefinition {};

        if (describe (m.vibrato) == describe (patch.modulation.vibrato))
            m.vibrato.reset();

        if (describe (m.lfo) == describe (patch.modulation.lfo))
            m.lfo.reset();
        else if (! m.lfo)
            m.lfo = LfoDefinition {};
    }
}
}

ImportedInstrument Importers::importSoundFont (const juce::File& sf2File, const juce::File& stagingFolder)
{
    return SoundFontImport (sf2File, stagingFolder).run();
}
