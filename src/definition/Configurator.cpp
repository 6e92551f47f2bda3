#include "definition/Configurator.h"

#include "container/SampleBin.h"
#include "definition/XmlParseGuard.h"
#include "editor/MyLookAndFeel.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{
// Far deeper than any setup document goes (about six levels), yet shallow
// enough that the framework's recursive parser cannot run out of stack.
constexpr int maxSetupNesting = 64;

// The framework's tag comparison (hasTagName) ignores case as well, but it
// also asserts on a case mismatch in debug builds; the setup document is
// allowed to differ in case, so compare without the assertion.
bool hasName (const juce::XmlElement& element, const char* name)
{
    return element.getTagName().equalsIgnoreCase (name);
}

const juce::XmlElement* firstChildNamed (const juce::XmlElement& parent, const char* name)
{
    for (auto* child : parent.getChildIterator())
        if (hasName (*child, name))
            return child;

    return nullptr;
}

std::string stringAttribute (const juce::XmlElement& e, const char* name)
{
    return e.getStringAttribute (name).toStdString();
}

int intAttribute (const juce::XmlElement& e, const char* name, int defaultValue)
{
    return e.getIntAttribute (name, defaultValue);
}

float realAttribute (const juce::XmlElement& e, const char* name, double defaultValue)
{
    return (float) e.getDoubleAttribute (name, defaultValue);
}

bool boolAttribute (const juce::XmlElement& e, const char* name, bool defaultValue)
{
    return e.getBoolAttribute (name, defaultValue);
}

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

std::unique_ptr<juce::XmlElement> Configurator::parseInstrumentDocument (const std::string& xml)
{
    auto root = XmlParseGuard::parse (xml.data(), xml.size(), maxSetupNesting);

    if (root == nullptr || ! hasName (*root, "Instrument"))
        return nullptr;

    return root;
}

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

//==============================================================================
// The editor's half of the document.

namespace
{
juce::Colour colourAttribute (const juce::XmlElement& e, const char* name, const char* defaultValue)
{
    // Hex digits only: a "0x" or "#" prefix is skipped, and of more than
    // eight digits the last eight count.
    return juce::Colour ((juce::uint32) e.getStringAttribute (name, defaultValue).getHexValue32());
}

void readLicence (UIConfig& config, const juce::XmlElement& infos)
{
    // Text between the tags is not an element.
    const juce::XmlElement* licence = nullptr;
    for (auto* child : infos.getChildIterator())
    {
        if (! child->isTextElement())
        {
            licence = child;
            break;
        }
    }

    if (licence == nullptr || ! hasName (*licence, "Licence"))
        return;

    juce::String text;

    for (auto* line : licence->getChildIterator())
        if (hasName (*line, "Line"))
            text << line->getAllSubText() << "\n";

    config.aboutText = text.toStdString();
}

void readWindow (UIConfig& config, const juce::XmlElement& ui)
{
    config.w = intAttribute (ui, "w", 640);
    config.h = intAttribute (ui, "h", 400);
    config.showBackground = boolAttribute (ui, "showBackground", true);
    config.showReloadPatchesButton = boolAttribute (ui, "showReloadPatchesButton", false);
    config.showReloadUIButton = boolAttribute (ui, "showReloadUIButton", false);
}

void readAbout (UIConfig& config, const juce::XmlElement& about)
{
    config.aboutX = intAttribute (about, "x", 0);
    config.aboutY = intAttribute (about, "y", 0);
    config.aboutW = intAttribute (about, "w", 0);
    config.aboutH = intAttribute (about, "h", 0);
}

// A strip is set only when its frame size and picture are usable; the frame
// count is the number of whole frames the picture holds.
void readLook (UIConfig& config, SampleBin* bin, const juce::XmlElement& e)
{
    auto look = std::make_unique<MyLookAndFeel>();

    const auto name = e.getStringAttribute ("name", "default").toStdString();
    const int rotaryWidth = intAttribute (e, "rotarySliderWidth", 0);
    const int rotaryHeight = intAttribute (e, "rotarySliderHeight", 0);
    const int toggleWidth = intAttribute (e, "toggleButtonWidth", 0);

    auto comboBoxBackground = colourAttribute (e, "comboBoxBackgroundColour", "0xa0cbb78a");
    auto popupMenuBackground = colourAttribute (e, "popupMenuBackgroundColour", "0xa0cbb78a");
    auto textButton = colourAttribute (e, "textButtonColour", "0xa0cbb78a");
    auto textBoxBackground = colourAttribute (e, "textBoxBackgroundColour", "0x1000200");
    auto textBoxText = colourAttribute (e, "textBoxTextColour", "0x1000201");
    auto textBoxTextEdit = colourAttribute (e, "textBoxTextEditColour", "0xff000000");
    auto textBoxHighlight = colourAttribute (e, "textBoxHighlightColour", "0x1000202");
    auto textBoxHighlightedText = colourAttribute (e, "textBoxHighlightedTextColour", "0x1000203");
    auto textBoxOutline = colourAttribute (e, "textBoxOutlineColour", "0x1000205");
    auto textBoxFocusedOutline = colourAttribute (e, "textBoxFocusedOutlineColour", "0x1000206");
    auto textBoxShadow = colourAttribute (e, "textBoxShadowColour", "0x1000207");

    const auto sliderImage = stringAttribute (e, "sliderImage");
    const auto toggleImage = stringAttribute (e, "toggleImage");

    if (bin != nullptr)
    {
        auto* image = bin->getImage (sliderImage);

        if (rotaryHeight > 0 && rotaryWidth > 0 && image != nullptr && image->getHeight() > 0)
            look->setRotarySliderKnobManImage (image, rotaryWidth, rotaryHeight, image->getHeight() / rotaryHeight);

        image = bin->getImage (toggleImage);

        if (toggleWidth > 0 && image != nullptr && image->getHeight() > 0)
            look->setToggleButtonKnobManImage (image, toggleWidth, toggleWidth, image->getHeight() / toggleWidth);
    }

    look->setColours (textBoxBackground, textBoxText, textBoxTextEdit, textBoxHighlight,
                      textBoxHighlightedText, textBoxOutline, textBoxFocusedOutline, textBoxShadow,
                      comboBoxBackground, popupMenuBackground, textButton);

    config.addLookAndFeel (name, std::move (look));
}
} // namespace

bool Configurator::configureUIElementsFromXML (const std::string& xml, SampleBin* bin, UIConfig& config)
{
    const auto root = parseInstrumentDocument (xml);

    if (root == nullptr)
        return false;

    for (auto* section : root->getChildIterator())
    {
        if (hasName (*section, "Infos"))
        {
            readLicence (config, *section);
        }
        else if (hasName (*section, "UI"))
        {
            readWindow (config, *section);

            for (auto* child : section->getChildIterator())
            {
                if (hasName (*child, "Element"))
                {
                    auto element = createElementConfigFromXML (child);

                    if (! element.name.empty())
                        config.addElementConfig (element);
                }
                else if (hasName (*child, "About"))
                {
                    readAbout (config, *child);
                }
                else if (hasName (*child, "LookAndFeels"))
                {
                    for (auto* look : child->getChildIterator())
                        if (hasName (*look, "LookAndFeel"))
                            readLook (config, bin, *look);
                }
            }
        }
    }

    return true;
}

UIElementConfig Configurator::createElementConfigFromXML (const juce::XmlElement* element)
{
    UIElementConfig config;

    if (element == nullptr || ! hasName (*element, "Element"))
        return config;

    config.name = stringAttribute (*element, "name");
    config.x = intAttribute (*element, "x", -1);
    config.y = intAttribute (*element, "y", -1);
    config.w = intAttribute (*element, "w", -1);
    config.h = intAttribute (*element, "h", -1);
    config.sizeX = intAttribute (*element, "sizeX", -1);
    config.sizeY = intAttribute (*element, "sizeY", -1);
    config.param = stringAttribute (*element, "param");
    // Shown only when the document says so.
    config.visible = boolAttribute (*element, "visible", false);
    config.showTextBox = boolAttribute (*element, "showTextBox", false);
    config.lookAndFeel = stringAttribute (*element, "lookAndFeel");
    return config;
}
