#include "definition/Configurator.h"

#include "definition/SetupXml.h"

#include <algorithm>
#include <climits>
#include <cstdint>

using namespace SetupXml;

namespace
{
// Applies the patch's transposition. Saturates instead of overflowing, so an
// absurd key number stays out of the MIDI range rather than wrapping into it.
int displace (int key, int semitones)
{
    const auto sum = (int64_t) key + (int64_t) semitones;
    return (int) juce::jlimit ((int64_t) INT_MIN, (int64_t) INT_MAX, sum);
}

int roundRobinTypeFromKeyword (const juce::String& keyword)
{
    if (keyword == "CYCLE")  return SoundElementDefinition::CYCLE;
    if (keyword == "RANDOM") return SoundElementDefinition::RANDOM;
    return SoundElementDefinition::OFF;
}

int pressureModeFromKeyword (const juce::String& keyword)
{
    if (keyword == "PRESSUREABS")         return PatchDefinition::PRESSUREABS;
    if (keyword == "VELOCITYPRESSUREABS") return PatchDefinition::VELOCITYPRESSUREABS;
    return PatchDefinition::VELOCITY;
}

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

KeyswitchDefinition::KEYSWITCHTYPE keyswitchTypeFromKeyword (const juce::String& keyword)
{
    return keyword == "SIMPLELEGATO" ? KeyswitchDefinition::SIMPLELEGATO : KeyswitchDefinition::SOUNDSET;
}

void readSetup (PatchDefinition& patch, const juce::XmlElement& setup)
{
    patch.numVoices = intAttribute (setup, "numVoices", 8);
    patch.gainDb = realAttribute (setup, "gainDb", 0.0);
    patch.pan = realAttribute (setup, "pan", 0.0);
    patch.tuneSt = intAttribute (setup, "tuneSt", 0);
    patch.tune = realAttribute (setup, "tune", 0.0);
    patch.veloSens = realAttribute (setup, "veloSens", 0.75);
    patch.monophonic = boolAttribute (setup, "monophonic", false);
}

void readLayers (PatchDefinition& patch, const juce::XmlElement& layers)
{
    for (auto* layer : layers.getChildIterator())
    {
        if (! hasName (*layer, "Layer"))
            continue;

        const int nr = intAttribute (*layer, "nr", 0);

        if (nr >= 0 && nr < PatchDefinition::numLayerGains)
            patch.layerGainDb[(size_t) nr] = realAttribute (*layer, "gainDb", 0.0);
    }
}

void readPressure (PatchDefinition& patch, const juce::XmlElement& pressure)
{
    patch.pressureMode = pressureModeFromKeyword (pressure.getStringAttribute ("mode"));
    patch.pressureController = intAttribute (pressure, "controller", 0);
}

void readPitchwheel (PatchDefinition& patch, const juce::XmlElement& wheel)
{
    patch.setPitchWheelDefinition (pitchWheelModeFromKeyword (wheel.getStringAttribute ("mode")),
                                   intAttribute (wheel, "rangeSt", 12),
                                   realAttribute (wheel, "releaseTime", 0.0),
                                   realAttribute (wheel, "offsetTime", 0.0),
                                   realAttribute (wheel, "attackTime", 0.0));
}

void readLegato (PatchDefinition& patch, const juce::XmlElement& legato)
{
    patch.setLegatoDefinition (legatoModeFromKeyword (legato.getStringAttribute ("mode")),
                               realAttribute (legato, "releaseTime", 0.0),
                               realAttribute (legato, "offsetTime", 0.0),
                               realAttribute (legato, "attackTime", 0.0));
}

void readDfd (PatchDefinition& patch, const juce::XmlElement& dfd)
{
    patch.setDfd (boolAttribute (dfd, "dfd", false),
                  intAttribute (dfd, "numRingBuffers", 0),
                  intAttribute (dfd, "preloadFrames", 44100),
                  intAttribute (dfd, "loadFrames", 22050),
                  intAttribute (dfd, "loadAtFramesLeft", 11025));
}

void readEnvelope (PatchDefinition& patch, const juce::XmlElement& envelope)
{
    patch.setEnvelopeDefinition (realAttribute (envelope, "offsetTime", 0.0),
                                 realAttribute (envelope, "attackTime", 0.0),
                                 realAttribute (envelope, "holdTime", 0.0),
                                 realAttribute (envelope, "decayTime", 0.0),
                                 realAttribute (envelope, "sustainDb", 0.0),
                                 realAttribute (envelope, "releaseTime", 0.0));
}

// Keyswitch "key" values are positions inside the (displaced) range, so only
// the range itself moves with the transposition.
void readKeyswitches (PatchDefinition& patch, const juce::XmlElement& keyswitches, int transposition)
{
    patch.keyswitchRangeFrom = displace (intAttribute (keyswitches, "rangeFromKey", -1), transposition);
    patch.keyswitchRangeTo = displace (intAttribute (keyswitches, "rangeToKey", -1), transposition);

    for (auto* keyswitch : keyswitches.getChildIterator())
    {
        if (! hasName (*keyswitch, "Keyswitch"))
            continue;

        patch.addKeyswitchDefinition (stringAttribute (*keyswitch, "name"),
                                      intAttribute (*keyswitch, "key", -1),
                                      boolAttribute (*keyswitch, "permanent", false),
                                      keyswitchTypeFromKeyword (keyswitch->getStringAttribute ("type")),
                                      intAttribute (*keyswitch, "parameter", -1));
    }
}

void readKeyGroups (PatchDefinition& patch, const juce::XmlElement& keyGroups, int transposition)
{
    for (auto* group : keyGroups.getChildIterator())
    {
        if (! hasName (*group, "KeyGroup"))
            continue;

        patch.addKeyGroup (stringAttribute (*group, "name"),
                           boolAttribute (*group, "mono", false),
                           displace (intAttribute (*group, "rangeFromKey", 0), transposition),
                           displace (intAttribute (*group, "rangeToKey", 127), transposition),
                           realAttribute (*group, "gainDb", 0.0),
                           realAttribute (*group, "pan", 0.0),
                           intAttribute (*group, "tuneSt", 0),
                           realAttribute (*group, "tuneCt", 0.0),
                           realAttribute (*group, "bevel", 0.0));
    }
}

// Placements copy pool sounds as the pool stands now, so a sound pooled later
// in the document is not found (the placement is skipped, like an unknown name).
void readPlacements (PatchDefinition& patch, const juce::XmlElement& sounds, int transposition,
                     const PatchBank& bank)
{
    for (auto* placement : sounds.getChildIterator())
    {
        if (! hasName (*placement, "Sound"))
            continue;

        const auto* pooled = bank.getSoundDefinitionAt (stringAttribute (*placement, "name"));

        if (pooled == nullptr)
            continue;

        SoundDefinition sound (*pooled);
        sound.set (displace (intAttribute (*placement, "noteRangeFrom", -1), transposition),
                   displace (intAttribute (*placement, "noteRangeTo", -1), transposition),
                   displace (intAttribute (*placement, "centerNote", -1), transposition),
                   realAttribute (*placement, "gainDb", 0.0),
                   intAttribute (*placement, "tuneSt", 0),
                   realAttribute (*placement, "tuneCt", 0.0),
                   realAttribute (*placement, "pan", 0.0),
                   intAttribute (*placement, "layer", 0),
                   intAttribute (*placement, "soundSet", 0),
                   boolAttribute (*placement, "oneShot", false));
        patch.addSoundDefinition (sound);
    }
}
} // namespace

bool Configurator::configurePatchBankFromXML (const std::string& xml, PatchBank& bank)
{
    const auto root = parseInstrumentDocument (xml);

    if (root == nullptr)
        return false;

    for (auto* section : root->getChildIterator())
    {
        if (hasName (*section, "Sounds"))
            createSoundDefinitionsFromXML (section, bank);
        else if (hasName (*section, "Patches"))
            createPatchDefinitionsFromXML (section, bank);
    }

    return true;
}

void Configurator::createSoundDefinitionsFromXML (const juce::XmlElement* sounds, PatchBank& bank)
{
    if (sounds == nullptr)
        return;

    for (auto* sound : sounds->getChildIterator())
    {
        if (! hasName (*sound, "Sound"))
            continue;

        SoundDefinition definition;
        createSoundDefinitionFromXML (definition, sound);
        bank.addSoundDefinition (definition);
    }
}

void Configurator::createPatchDefinitionsFromXML (const juce::XmlElement* patches, PatchBank& bank)
{
    if (patches == nullptr)
        return;

    for (auto* patch : patches->getChildIterator())
    {
        if (! hasName (*patch, "Patch"))
            continue;

        PatchDefinition definition;
        createPatchDefinitionFromXML (definition, patch, bank);
        bank.addPatchDefinition (definition);
    }
}

void Configurator::createSoundDefinitionFromXML (SoundDefinition& definition, const juce::XmlElement* sound)
{
    if (sound == nullptr)
        return;

    definition.set (stringAttribute (*sound, "name"), boolAttribute (*sound, "xFade", false));

    const int velLayers = intAttribute (*sound, "velLayers", 0);
    const double layerWidth = velLayers > 0 ? 1.0 / velLayers : 0.0;

    // The position counts every child, not only the elements, so the layout
    // of the document decides which velocity slot an element gets.
    int position = 0;

    for (auto* child : sound->getChildIterator())
    {
        if (hasName (*child, "SoundElement"))
        {
            SoundElementDefinition element;
            element.velocityRangeFrom = realAttribute (*child, "velocityRangeFrom", 0.0);
            element.velocityRangeTo = realAttribute (*child, "velocityRangeTo", 0.0);
            element.xFadeVelocityTo = realAttribute (*child, "xFadeVelocityTo", 0.0);

            if (velLayers > 0)
            {
                const double fadeTo = (position + 2) * layerWidth;
                element.velocityRangeFrom = (float) (position * layerWidth);
                element.velocityRangeTo = (float) ((position + 1) * layerWidth);
                element.xFadeVelocityTo = fadeTo > 1.0 ? 1.0f : (float) fadeTo;
            }

            element.gainDb = realAttribute (*child, "gainDb", 0.0);
            element.roundRobinType = roundRobinTypeFromKeyword (child->getStringAttribute ("roundRobinType"));

            const auto firstSample = stringAttribute (*child, "sample");

            if (! firstSample.empty())
                element.sampleNames.push_back (firstSample);

            for (auto* sample : child->getChildIterator())
            {
                if (! hasName (*sample, "Sample"))
                    continue;

                auto sampleName = stringAttribute (*sample, "name");

                if (! sampleName.empty())
                    element.sampleNames.push_back (std::move (sampleName));
            }

            definition.addSoundElementDefinition (element);
        }

        ++position;
    }
}

void Configurator::createPatchDefinitionFromXML (PatchDefinition& definition, const juce::XmlElement* patch,
                                                 const PatchBank& bank)
{
    if (patch == nullptr)
        return;

    definition.setName (stringAttribute (*patch, "name"));
    const int transposition = intAttribute (*patch, "displaceSemiTones", 0);
    definition.playRangeFrom = displace (intAttribute (*patch, "rangeFromKey", 0), transposition);
    definition.playRangeTo = displace (intAttribute (*patch, "rangeToKey", 127), transposition);

    // Each section counts once; a repeated section is ignored.
    if (auto* e = firstChildNamed (*patch, "Setup"))          readSetup (definition, *e);
    if (auto* e = firstChildNamed (*patch, "Layers"))         readLayers (definition, *e);
    if (auto* e = firstChildNamed (*patch, "Pressure"))       readPressure (definition, *e);
    if (auto* e = firstChildNamed (*patch, "Pitchwheel"))     readPitchwheel (definition, *e);
    if (auto* e = firstChildNamed (*patch, "Legato"))         readLegato (definition, *e);
    if (auto* e = firstChildNamed (*patch, "Dfd"))            readDfd (definition, *e);
    if (auto* e = firstChildNamed (*patch, "AHDSREnvelope"))  readEnvelope (definition, *e);
    if (auto* e = firstChildNamed (*patch, "Keyswitches"))    readKeyswitches (definition, *e, transposition);
    if (auto* e = firstChildNamed (*patch, "KeyGroups"))      readKeyGroups (definition, *e, transposition);
    if (auto* e = firstChildNamed (*patch, "Sounds"))         readPlacements (definition, *e, transposition, bank);
}
