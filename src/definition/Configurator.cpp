#include "definition/Configurator.h"

#include "definition/InstrumentSchema.h"
#include "definition/KeyName.h"
#include "definition/ModulationReader.h"
#include "definition/SetupXml.h"

#include <algorithm>
#include <climits>
#include <cstdint>

using SetupXml::ElementReader;
namespace Schema = InstrumentSchema;

namespace
{
// Applies the patch's transposition. Saturates instead of overflowing, so an
// absurd key number stays out of the MIDI range rather than wrapping into it.
int displace (int key, int semitones)
{
    // The sum is made in 64 bits because overflow of a signed int is undefined in C++, while two
    // ints always fit here. Key 60 with -12 gives 48; key 2147483647 with 12 gives 2147483659,
    // which is cut back to 2147483647.
    const auto sum = (int64_t) key + (int64_t) semitones;
    return (int) juce::jlimit ((int64_t) INT_MIN, (int64_t) INT_MAX, sum);
}

// Text that matches neither keyword reads as OFF, the first entry of the attribute's list in
// InstrumentSchema. The other keyword functions here follow the same rule, so a changed fallback
// must be changed in both places.
int roundRobinTypeFromKeyword (const juce::String& keyword)
{
    if (keyword == "CYCLE")  return SoundElementDefinition::CYCLE;
    if (keyword == "RANDOM") return SoundElementDefinition::RANDOM;
    return SoundElementDefinition::OFF;
}

// A keyword added to the schema table alone would still read as VELOCITY; it needs its own line
// here too.
int pressureModeFromKeyword (const juce::String& keyword)
{
    if (keyword == "PRESSUREABS")         return PatchDefinition::PRESSUREABS;
    if (keyword == "VELOCITYPRESSUREABS") return PatchDefinition::VELOCITYPRESSUREABS;
    return PatchDefinition::VELOCITY;
}

// The schema lists two spellings for the off state, "OFF" and "PITCHWHEEL_OFF". Neither is tested
// here, as both reach the last return.
PatchDefinition::PITCHWHEELMODE pitchWheelModeFromKeyword (const juce::String& keyword)
{
    if (keyword == "CONTINUOUS")          return PatchDefinition::CONTINUOUS;
    if (keyword == "SEMITONES")           return PatchDefinition::SEMITONES;
    if (keyword == "SEMITONES_RETRIGGER") return PatchDefinition::SEMITONES_RETRIGGER;
    return PatchDefinition::PITCHWHEEL_OFF;
}

PatchDefinition::LEGATOMODE legatoModeFromKeyword (const juce::String& keyword)
{
    return keyword == "SIMPLE" ? PatchDefinition::SIMPLE : PatchDefinition::LEGATO_OFF;
}

// These keywords are lower case, unlike the others, and the comparison is exact: "Sustain" reads
// as NONE.
int loopModeFromKeyword (const juce::String& keyword)
{
    if (keyword == "continuous") return SampleLoop::CONTINUOUS;
    if (keyword == "sustain")    return SampleLoop::SUSTAIN;
    return SampleLoop::NONE;
}

// The loop attributes of a SoundElement (for its "sample") or a Sample, checked
// against the sample's length when it is known (-1 otherwise). A loop that cannot
// play is reported and read as none, so the sample plays through as without it.
SampleLoop readLoop (const ElementReader& e, const std::string& sampleName, int length)
{
    using Severity = SetupXml::Finding::Severity;

    SampleLoop loop;
    loop.mode = loopModeFromKeyword (e.keyword ("loopMode"));
    loop.start = e.integer ("loopStart");
    loop.end = e.integer ("loopEnd");
    loop.crossfade = e.integer ("loopCrossfade");
    const bool pointsGiven = e.has ("loopStart") || e.has ("loopEnd") || e.has ("loopCrossfade");

    if (! loop.isOn())
    {
        if (pointsGiven)
            e.report (Severity::warning, e.has ("loopStart") ? "loopStart" : (e.has ("loopEnd") ? "loopEnd" : "loopCrossfade"),
                      "loop points play only with loopMode=\"continuous\" or \"sustain\": this sample does not loop");
        return loop;
    }

    const auto points = "the loop from loopStart=\"" + juce::String (loop.start) + "\" to loopEnd=\"" + juce::String (loop.end) + "\"";

    if (! (loop.start >= 0 && loop.start < loop.end))
    {
        e.report (Severity::warning, e.has ("loopEnd") ? "loopEnd" : "loopMode",
                  points + " holds no frames (0 <= loopStart < loopEnd): it is ignored");
        return {};
    }

    if (length >= 0 && ! loop.fits (length))
    {
        e.report (Severity::warning, "loopEnd",
                  points + " ends past the last frame (" + juce::String (length - 1) + ") of the sample "
                      + juce::String (sampleName).quoted() + ": it is ignored");
        return {};
    }

    const int longest = std::min (loop.start, loop.end - loop.start + 1);

    if (loop.crossfade < 0)
    {
        e.report (Severity::warning, "loopCrossfade", "loopCrossfade=\"" + juce::String (loop.crossfade)
                                                          + "\" is below 0: the loop is not cross-faded");
        loop.crossfade = 0;
    }
    else if (loop.crossfade > longest)
    {
        e.report (Severity::note, "loopCrossfade",
                  "loopCrossfade=\"" + juce::String (loop.crossfade) + "\" is longer than the frames before the loop or the loop itself: "
                      + juce::String (longest) + " frames are cross-faded");
    }

    return loop;
}

// Everything but "SIMPLELEGATO" is a SOUNDSET, and addKeyswitchDefinition lists the names of that
// type separately, so a misspelt type also adds a sound set name.
KeyswitchDefinition::KEYSWITCHTYPE keyswitchTypeFromKeyword (const juce::String& keyword)
{
    return keyword == "SIMPLELEGATO" ? KeyswitchDefinition::SIMPLELEGATO : KeyswitchDefinition::SOUNDSET;
}

// A curve that does not read plays as the linear one, and is reported.
VelocityCurve readVelocityCurve (const ElementReader& e)
{
    std::string problem;
    auto curve = VelocityCurve::parse (e.text ("velocityCurve"), problem);

    if (! problem.empty())
        e.report (SetupXml::Finding::Severity::error, "velocityCurve",
                  "velocityCurve=" + juce::String (e.text ("velocityCurve")).quoted() + ": " + juce::String (problem)
                      + "; the plug-in plays it as \"linear\"");

    return curve;
}

void readSetup (PatchDefinition& patch, const ElementReader& setup)
{
    patch.numVoices = setup.integer ("numVoices");
    patch.gainDb = setup.real ("gainDb");
    patch.pan = setup.real ("pan");
    patch.tuneSt = setup.integer ("tuneSt");
    patch.tune = setup.real ("tune");
    patch.veloSens = setup.real ("veloSens");
    patch.velocityCurve = readVelocityCurve (setup);
    patch.monophonic = setup.boolean ("monophonic");
}

void readLayers (PatchDefinition& patch, const ElementReader& layers)
{
    for (const auto& layer : layers.all (Schema::layer))
    {
        const int nr = layer.integer ("nr");
        const auto gainDb = layer.real ("gainDb");

        if (nr >= 0 && nr < PatchDefinition::numLayerGains)
            patch.layerGainDb[(size_t) nr] = gainDb;
        else
            layer.report (SetupXml::Finding::Severity::warning, "nr",
                          "nr=\"" + juce::String (nr) + "\" is not a layer (0 to " + juce::String (PatchDefinition::numLayerGains - 1)
                              + "): this <Layer> is ignored");
    }
}

void readPressure (PatchDefinition& patch, const ElementReader& pressure)
{
    patch.pressureMode = pressureModeFromKeyword (pressure.keyword ("mode"));
    patch.pressureController = pressure.integer ("controller");
}

void readPitchwheel (PatchDefinition& patch, const ElementReader& wheel)
{
    const auto mode = pitchWheelModeFromKeyword (wheel.keyword ("mode"));
    const int range = wheel.integer ("rangeSt");
    const auto release = wheel.real ("releaseTime");
    const auto offset = wheel.real ("offsetTime");
    const auto attack = wheel.real ("attackTime");
    patch.setPitchWheelDefinition (mode, range, release, offset, attack);
}

void readLegato (PatchDefinition& patch, const ElementReader& legato)
{
    const auto mode = legatoModeFromKeyword (legato.keyword ("mode"));
    const auto release = legato.real ("releaseTime");
    const auto offset = legato.real ("offsetTime");
    const auto attack = legato.real ("attackTime");
    patch.setLegatoDefinition (mode, release, offset, attack);
}

void readDfd (PatchDefinition& patch, const ElementReader& dfd)
{
    const bool enabled = dfd.boolean ("dfd");
    const int numRingBuffers = dfd.integer ("numRingBuffers");
    const int preloadFrames = dfd.integer ("preloadFrames");
    const int loadFrames = dfd.integer ("loadFrames");
    const int loadAtFramesLeft = dfd.integer ("loadAtFramesLeft");
    patch.setDfd (enabled, numRingBuffers, preloadFrames, loadFrames, loadAtFramesLeft);
}

int curveFromKeyword (const juce::String& keyword)
{
    return keyword == "exponential" ? AHDSREnvelopeDefinition::EXPONENTIAL : AHDSREnvelopeDefinition::LINEAR;
}

AHDSREnvelopeDefinition readEnvelope (const ElementReader& envelope)
{
    AHDSREnvelopeDefinition e;
    e.offsetTime = envelope.real ("offsetTime");
    e.attackTime = envelope.real ("attackTime");
    e.holdTime = envelope.real ("holdTime");
    e.decayTime = envelope.real ("decayTime");
    e.sustainDb = envelope.real ("sustainDb");
    e.releaseTime = envelope.real ("releaseTime");
    e.attackCurve = curveFromKeyword (envelope.keyword ("attackCurve"));
    e.decayCurve = curveFromKeyword (envelope.keyword ("decayCurve"));
    e.releaseCurve = curveFromKeyword (envelope.keyword ("releaseCurve"));
    return e;
}


// Keyswitch "key" values are positions inside the (displaced) range, so only
// the range itself moves with the transposition. A key in both the keyswitch
// range and a play range the patch gives only switches; the default play range
// (every key) marks the keyboard and overlaps any keyswitch range.
void readKeyswitches (PatchDefinition& patch, const ElementReader& keyswitches, int transposition, bool playRangeGiven)
{
    const int from = keyswitches.integer ("rangeFromKey");
    const int to = keyswitches.integer ("rangeToKey");
    keyswitches.checkOrder ("rangeFromKey", from, "rangeToKey", to, "key");
    patch.keyswitchRangeFrom = displace (from, transposition);
    patch.keyswitchRangeTo = displace (to, transposition);

    if (playRangeGiven && from >= 0 && from <= to && patch.keyswitchRangeFrom <= patch.playRangeTo
        && patch.keyswitchRangeTo >= patch.playRangeFrom)
        keyswitches.report (SetupXml::Finding::Severity::error, nullptr,
                            "the keyswitch range " + KeyName::numbered (patch.keyswitchRangeFrom) + " to "
                                + KeyName::numbered (patch.keyswitchRangeTo) + " overlaps the play range "
                                + KeyName::numbered (patch.playRangeFrom) + " to " + KeyName::numbered (patch.playRangeTo)
                                + ": keys in both only switch");

    for (const auto& keyswitch : keyswitches.all (Schema::keyswitch))
    {
        const auto type = keyswitchTypeFromKeyword (keyswitch.keyword ("type"));
        auto name = keyswitch.text ("name");
        const int key = keyswitch.integer ("key");
        const bool permanent = keyswitch.boolean ("permanent");
        const int parameter = keyswitch.integer ("parameter");
        patch.addKeyswitchDefinition (std::move (name), key, permanent, type, parameter);
    }
}

void readKeyGroups (PatchDefinition& patch, const ElementReader& keyGroups, int transposition)
{
    for (const auto& group : keyGroups.all (Schema::keyGroup))
    {
        auto name = group.text ("name");
        const bool mono = group.boolean ("mono");
        const int from = group.integer ("rangeFromKey");
        const int to = group.integer ("rangeToKey");
        group.checkOrder ("rangeFromKey", from, "rangeToKey", to, "key");
        const auto gainDb = group.real ("gainDb");
        const auto pan = group.real ("pan");
        const int tuneSt = group.integer ("tuneSt");
        const auto fineTuneSemitones = group.real ("tuneCt");
        const auto bevel = group.real ("bevel");
        patch.addKeyGroup (std::move (name), mono, displace (from, transposition), displace (to, transposition),
                           gainDb, pan, tuneSt, fineTuneSemitones, bevel);
    }
}

// The patch's choke groups by name, in the order they are first named.
class ChokeGroups
{
public:
    explicit ChokeGroups (std::vector<std::string>& patchNames) : names (patchNames) {}

    // The index of a group, or -1 past the groups a patch may have (reported).
    int indexOf (const std::string& name, const ElementReader& where, const char* attribute)
    {
        const auto found = std::find (names.begin(), names.end(), name);

        if (found != names.end())
            return (int) (found - names.begin());

        if ((int) names.size() >= Limits::maxChokeGroups)
        {
            where.report (SetupXml::Finding::Severity::warning, attribute,
                          "the choke group " + juce::String (name).quoted() + " is one more than the "
                              + juce::String (Limits::maxChokeGroups) + " a patch may have: it is ignored");
            return -1;
        }

        names.push_back (name);
        return (int) names.size() - 1;
    }

private:
    std::vector<std::string>& names;
};

void readChokes (SoundDefinition& sound, const ElementReader& placement, ChokeGroups& groups)
{
    sound.chokeTime = placement.real ("chokeTime");

    if (const auto name = placement.text ("chokeGroup"); ! name.empty())
        sound.chokeGroup = groups.indexOf (name, placement, "chokeGroup");

    juce::StringArray cutters;
    cutters.addTokens (juce::String::fromUTF8 (placement.text ("chokedBy").c_str()), " ,", "");
    cutters.removeEmptyStrings();
    sound.chokedBy = 0;

    for (const auto& cutter : cutters)
        if (const int group = groups.indexOf (cutter.toStdString(), placement, "chokedBy"); group >= 0)
            sound.chokedBy |= std::uint64_t { 1 } << group;
}

// A group of one member cuts nothing, and one nobody belongs to cuts nobody:
// both are a name that went astray.
void checkChokeGroups (const PatchDefinition& patch, const std::vector<ElementReader>& placements,
                       const std::vector<int>& placedSound)
{
    for (int g = 0; g < (int) patch.chokeGroupNames.size(); ++g)
    {
        int members = 0;
        int firstMember = -1, firstCutOff = -1;

        for (size_t p = 0; p < placements.size(); ++p)
        {
            if (placedSound[p] < 0)
                continue;

            const auto& sound = patch.soundDefinitions[(size_t) placedSound[p]];

            if (sound.chokeGroup == g)
            {
                if (members++ == 0)
                    firstMember = (int) p;
            }
            else if (sound.isChokedBy (g) && firstCutOff < 0)
            {
                firstCutOff = (int) p;
            }
        }

        const auto name = juce::String (patch.chokeGroupNames[(size_t) g]).quoted();

        if (members == 0 && firstCutOff >= 0)
            placements[(size_t) firstCutOff].report (SetupXml::Finding::Severity::warning, "chokedBy",
                                                     "no placement of this patch belongs to the choke group " + name
                                                         + ": nothing cuts this one");
        else if (members == 1 && firstCutOff < 0)
            placements[(size_t) firstMember].report (SetupXml::Finding::Severity::warning, "chokeGroup",
                                                     "the choke group " + name + " has this placement alone: it cuts nothing");
    }
}

// Placements copy pool sounds as the pool stands now, so a sound pooled later
// in the document is not found (the placement is skipped, like an unknown name).
void readPlacements (PatchDefinition& patch, const ElementReader& sounds, int transposition, const PatchBank& bank)
{
    ChokeGroups chokeGroups (patch.chokeGroupNames);
    const auto placements = sounds.all (Schema::placement);
    std::vector<int> placedSound (placements.size(), -1);

    for (size_t p = 0; p < placements.size(); ++p)
    {
        const auto& placement = placements[p];
        const auto name = placement.text ("name");
        const int from = placement.integer ("noteRangeFrom");
        const int to = placement.integer ("noteRangeTo");
        placement.checkOrder ("noteRangeFrom", from, "noteRangeTo", to, "key");
        const int centerNote = placement.integer ("centerNote");
        const auto gainDb = placement.real ("gainDb");
        const int tuneSt = placement.integer ("tuneSt");
        const auto fineTuneCents = placement.real ("tuneCt");
        const auto pan = placement.real ("pan");
        const int layer = placement.integer ("layer");
        const int soundSet = placement.integer ("soundSet");
        const bool oneShot = placement.boolean ("oneShot");
        const bool releaseTrigger = placement.keyword ("trigger") == "release";
        const auto releaseDecayDb = placement.real ("releaseDecayDb");

        const auto* pooled = bank.getSoundDefinitionAt (name);

        if (pooled == nullptr)
        {
            placement.report (SetupXml::Finding::Severity::warning, "name",
                              "the sound " + juce::String (name).quoted()
                                  + " is not defined in a <Sounds> pool before this patch: the patch will lack it");
            continue;
        }

        SoundDefinition sound (*pooled);
        sound.set (displace (from, transposition), displace (to, transposition), displace (centerNote, transposition),
                   gainDb, tuneSt, fineTuneCents, pan, layer, soundSet, oneShot);
        sound.releaseTrigger = releaseTrigger;
        sound.releaseDecayDb = releaseDecayDb;
        sound.velocityCurve = placement.has ("velocityCurve") ? readVelocityCurve (placement) : patch.velocityCurve;
        readChokes (sound, placement, chokeGroups);

        if (auto e = placement.first (Schema::envelope))
            sound.envelope = readEnvelope (*e);

        // Each kind on its own: the placement's, else its pool sound's, else its patch's.
        sound.modulation = ModulationReader::read (placement).over (sound.modulation).over (patch.modulation);

        if ((oneShot || releaseTrigger) && sound.hasLoops())
            placement.report (SetupXml::Finding::Severity::warning, oneShot ? "oneShot" : "trigger",
                              "the sound " + juce::String (name).quoted() + " loops, but a "
                                  + (oneShot ? "one-shot" : "release") + " placement plays its samples through: the loops are ignored");

        placedSound[p] = patch.getNrOfSoundDefinitions();
        patch.addSoundDefinition (sound);
    }

    checkChokeGroups (patch, placements, placedSound);
}

void readSound (SoundDefinition& definition, const ElementReader& sound)
{
    definition.set (sound.text ("name"), sound.boolean ("xFade"));

    const int velLayers = sound.integer ("velLayers");
    const double layerWidth = velLayers > 0 ? 1.0 / velLayers : 0.0;

    if (auto e = sound.first (Schema::envelope))
        definition.envelope = readEnvelope (*e);

    definition.modulation = ModulationReader::read (sound);

    // The position counts every child but the sound's envelope, filter and
    // LFOs, not only the elements, so the layout of the document decides which
    // velocity slot an element gets.
    int position = 0;

    for (auto* child : sound.xml().getChildIterator())
    {
        if (Schema::setsHowASoundPlays (*child))
            continue;

        if (SetupXml::hasName (*child, Schema::soundElement.name))
        {
            const auto e = sound.child (*child, Schema::soundElement);
            SoundElementDefinition element;
            element.velocityRangeFrom = e.real ("velocityRangeFrom");
            element.velocityRangeTo = e.real ("velocityRangeTo");
            element.xFadeVelocityTo = e.real ("xFadeVelocityTo");

            if (velLayers > 0)
            {
                const double fadeTo = (position + 2) * layerWidth;
                element.velocityRangeFrom = (float) (position * layerWidth);
                element.velocityRangeTo = (float) ((position + 1) * layerWidth);
                element.xFadeVelocityTo = fadeTo > 1.0 ? 1.0f : (float) fadeTo;
            }
            else
            {
                e.checkOrder ("velocityRangeFrom", element.velocityRangeFrom, "velocityRangeTo", element.velocityRangeTo,
                              "velocity");
            }

            element.gainDb = e.real ("gainDb");
            element.roundRobinType = roundRobinTypeFromKeyword (e.keyword ("roundRobinType"));

            const auto firstSample = e.text ("sample");

            if (! firstSample.empty())
            {
                const int length = e.checkSample ("sample", firstSample);
                element.sampleNames.push_back (firstSample);
                element.sampleLoops.push_back (readLoop (e, firstSample, length));
            }
            else if (e.has ("loopMode"))
            {
                e.report (SetupXml::Finding::Severity::warning, "loopMode",
                          "the loop of a <SoundElement> is its \"sample\"'s, and it names none: give each <Sample> its own loop");
            }

            for (const auto& sample : e.all (Schema::sample))
            {
                auto sampleName = sample.text ("name");

                if (sampleName.empty())
                    continue;

                const int length = sample.checkSample ("name", sampleName);
                element.sampleLoops.push_back (readLoop (sample, sampleName, length));
                element.sampleNames.push_back (std::move (sampleName));
            }

            definition.addSoundElementDefinition (element);
        }

        ++position;
    }
}

void readPatch (PatchDefinition& definition, const ElementReader& patch, const PatchBank& bank)
{
    definition.setName (patch.text ("name"));
    const int transposition = patch.integer ("displaceSemiTones");
    const int from = patch.integer ("rangeFromKey");
    const int to = patch.integer ("rangeToKey");
    patch.checkOrder ("rangeFromKey", from, "rangeToKey", to, "key");
    definition.playRangeFrom = displace (from, transposition);
    definition.playRangeTo = displace (to, transposition);
    const bool playRangeGiven = patch.has ("rangeFromKey") || patch.has ("rangeToKey");

    // Each section counts once; a repeated section is ignored.
    if (auto e = patch.first (Schema::setup))        readSetup (definition, *e);
    if (auto e = patch.first (Schema::layers))       readLayers (definition, *e);
    if (auto e = patch.first (Schema::pressure))     readPressure (definition, *e);
    if (auto e = patch.first (Schema::pitchwheel))   readPitchwheel (definition, *e);
    if (auto e = patch.first (Schema::legato))       readLegato (definition, *e);
    if (auto e = patch.first (Schema::dfd))          readDfd (definition, *e);
    if (auto e = patch.first (Schema::envelope))     definition.envelopeDefinition = readEnvelope (*e);
    if (auto e = patch.first (Schema::controllers))  definition.controllers = ModulationReader::readControllers (*e);
    // Before the placements, which fall back on the patch's.
    definition.modulation = ModulationReader::read (patch);
    if (auto e = patch.first (Schema::keyswitches))  readKeyswitches (definition, *e, transposition, playRangeGiven);
    if (auto e = patch.first (Schema::keyGroups))    readKeyGroups (definition, *e, transposition);
    if (auto e = patch.first (Schema::placements))   readPlacements (definition, *e, transposition, bank);
}
} // namespace

// The temporary document lives until the call returns, so the readers can refer to it throughout.
// No findings are collected on this path.
bool Configurator::configurePatchBankFromXML (const std::string& xml, PatchBank& bank)
{
    return configurePatchBank (SetupXml::Document (xml), bank);
}

bool Configurator::configurePatchBank (const SetupXml::Document& document, PatchBank& bank, SetupXml::Findings* findings)
{
    if (document.getRoot() == nullptr)
        return false;

    // The one place where findings enters; the read functions have no such parameter and report
    // through the reader they are given.
    const auto root = SetupXml::readRoot (document, Schema::root, findings);

    // A single pass in document order. Several pool or patch sections are allowed and each is
    // read, unlike the sections inside a patch.
    for (auto* section : root.xml().getChildIterator())
    {
        if (SetupXml::hasName (*section, Schema::pool.name))
        {
            for (const auto& sound : root.child (*section, Schema::pool).all (Schema::poolSound))
            {
                SoundDefinition definition;
                readSound (definition, sound);
                // The bank keeps the first sound of a name, so a second one is still read, and its
                // problems reported, but then dropped.
                bank.addSoundDefinition (definition);
            }
        }
        else if (SetupXml::hasName (*section, Schema::patches.name))
        {
            for (const auto& patch : root.child (*section, Schema::patches).all (Schema::patch))
            {
                PatchDefinition definition;
                readPatch (definition, patch, bank);
                bank.addPatchDefinition (definition);
            }
        }
    }

    return true;
}
