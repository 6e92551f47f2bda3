#include "ModulationCheck.h"

#include "definition/InstrumentSchema.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
using SetupXml::Finding;
using Severity = Finding::Severity;
namespace Schema = InstrumentSchema;

const juce::XmlElement* firstChild (const juce::XmlElement* parent, const SetupXml::Element& table)
{
    if (parent != nullptr)
        for (auto* child : parent->getChildIterator())
            if (SetupXml::hasName (*child, table.name))
                return child;

    return nullptr;
}

juce::String quoted (const std::string& s) { return juce::String (s).quoted(); }

// An attribute as the document writes it: name="value".
juce::String written (const juce::XmlElement& element, const char* attribute)
{
    return juce::String (attribute) + "=" + element.getStringAttribute (attribute).quoted();
}

// A placement as read, with the element it was read from and its pool sound's.
struct Placed
{
    const juce::XmlElement* element;
    const juce::XmlElement* pooled;
    const SoundDefinition* sound;
};

// The element a placed sound's filter or LFO of one kind was read from: the
// nearest place that gives one. Whether a farther place gives one too says
// whether the nearer stands over it.
struct Source
{
    const juce::XmlElement* element = nullptr;
    bool standsOverAnother = false;
};

Source sourceOf (const SetupXml::Element& kind, const Placed& placed, const juce::XmlElement& patch)
{
    const juce::XmlElement* const places[] = { firstChild (placed.element, kind), firstChild (placed.pooled, kind), firstChild (&patch, kind) };

    const auto* end = std::end (places);
    const auto nearest = std::find_if (std::begin (places), end, [] (const juce::XmlElement* e) { return e != nullptr; });

    if (nearest == end)
        return {};

    return { *nearest, std::any_of (nearest + 1, end, [] (const juce::XmlElement* e) { return e != nullptr; }) };
}

// The vibrato the modulation wheel adds at full travel: none where the
// patch's pressure reads the wheel, which then keeps that meaning alone.
float wheelVibrato (const PatchDefinition& patch)
{
    const bool wheelIsPressure = patch.pressureMode != PatchDefinition::VELOCITY && patch.pressureController == 1;
    return wheelIsPressure ? 0.0f : patch.controllers.modWheelToVibrato;
}

class Checker
{
public:
    Checker (const ScreenedXml& parsed, SetupXml::Findings& f) : xml (parsed), findings (f) {}

    void patch (const juce::XmlElement& element, const PatchDefinition& patch,
                const std::map<std::string, const juce::XmlElement*>& pooled)
    {
        bool anyFilter = false, anyVibrato = false;

        for (const auto& p : placements (element, patch, pooled))
        {
            const auto& m = p.sound->modulation;
            anyFilter = anyFilter || m.filter.has_value();
            anyVibrato = anyVibrato || m.vibrato.has_value();

            if (m.filter)
                filter (sourceOf (Schema::filter, p, element), *m.filter, m.lfo, patch.controllers);

            if (m.vibrato)
                vibrato (sourceOf (Schema::vibrato, p, element), *m.vibrato, patch);

            if (m.lfo)
                lfo (sourceOf (Schema::lfo, p, element), *m.lfo, m.filter.has_value(), *p.sound, patch);
        }

        if (const auto* c = firstChild (&element, Schema::controllers))
            controllers (*c, patch, anyFilter, anyVibrato);
    }

private:
    // The placements read into the patch: those naming a sound pooled before it.
    static std::vector<Placed> placements (const juce::XmlElement& element, const PatchDefinition& patch,
                                           const std::map<std::string, const juce::XmlElement*>& pooled)
    {
        std::vector<Placed> placed;

        if (const auto* sounds = firstChild (&element, Schema::placements))
        {
            for (auto* p : sounds->getChildIterator())
            {
                if (! SetupXml::hasName (*p, Schema::placement.name) || placed.size() >= patch.soundDefinitions.size())
                    continue;

                const auto found = pooled.find (p->getStringAttribute ("name").toStdString());

                if (found != pooled.end())
                    placed.push_back ({ p, found->second, &patch.soundDefinitions[placed.size()] });
            }
        }

        return placed;
    }

    void filter (const Source& source, const FilterDefinition& f, const std::optional<LfoDefinition>& lfo,
                 const ControllersDefinition& controllers)
    {
        const auto& e = *source.element;

        if (f.depth == 0.0f)
            for (const auto* shape : { "attack", "hold", "decay", "sustain", "release", "attackCurve", "decayCurve", "releaseCurve" })
                if (e.hasAttribute (shape))
                {
                    add (e, shape, written (e, shape) + " shapes the filter envelope, which moves the cutoff by depth cents, and depth is 0: "
                                       "the envelope does nothing");
                    break;
                }

        if (source.standsOverAnother)
            return;

        if (const auto why = letsEverythingThrough (f, lfo, controllers); why.isNotEmpty())
            add (e, nullptr, why + ": it changes nothing and costs a filter on every voice");
    }

    // A lowpass at its highest cutoff, or a highpass at its lowest, that
    // nothing moves into the band: it lets every frequency through.
    static juce::String letsEverythingThrough (const FilterDefinition& f, const std::optional<LfoDefinition>& lfo,
                                               const ControllersDefinition& c)
    {
        const bool lfoMoves = lfo.has_value() && lfo->rate > 0.0f && lfo->toCutoff != 0.0f;

        if (f.resonanceDb > 0.0f || f.keyTrack != 0.0f || lfoMoves)
            return {};

        const float controller = c.cutoffCC >= 0 ? c.cutoffCCDepth : 0.0f;
        const auto& cutoff = Schema::filter["cutoff"];

        if (f.type == FilterDefinition::LOWPASS && f.cutoff >= *cutoff.high && f.velocityTrack >= 0.0f && f.depth >= 0.0f
            && controller >= 0.0f)
            return "a lowpass <Filter> at its highest cutoff, " + juce::String ((int) *cutoff.high) + " Hz, that nothing moves down lets every frequency through";

        if (f.type == FilterDefinition::HIGHPASS && f.cutoff <= *cutoff.low && f.velocityTrack <= 0.0f && f.depth <= 0.0f
            && controller <= 0.0f)
            return "a highpass <Filter> at its lowest cutoff, " + juce::String ((int) *cutoff.low) + " Hz, that nothing moves up lets every frequency through";

        return {};
    }

    void vibrato (const Source& source, const VibratoDefinition& v, const PatchDefinition& patch)
    {
        const auto& e = *source.element;

        if (source.standsOverAnother)
            return;

        if (v.rate <= 0.0f)
        {
            add (e, "rate", written (e, "rate") + " holds the vibrato's wave at its start, where it is 0: this <Vibrato> moves nothing");
        }
        else if (v.depth == 0.0f && wheelVibrato (patch) <= 0.0f)
        {
            const auto why = patch.controllers.modWheelToVibrato <= 0.0f ? juce::String ("its modWheelToVibrato is 0")
                                                                          : juce::String ("its <Pressure> reads the wheel");
            add (e, e.hasAttribute ("depth") ? "depth" : nullptr,
                 "this <Vibrato> has no depth, and the modulation wheel adds none in the patch " + quoted (patch.name) + " (" + why
                     + "): it moves nothing");
        }
    }

    void lfo (const Source& source, const LfoDefinition& l, bool hasFilter, const SoundDefinition& sound, const PatchDefinition& patch)
    {
        const auto& e = *source.element;

        if (l.toCutoff != 0.0f && ! hasFilter)
            add (e, "toCutoff", written (e, "toCutoff") + " moves a filter's cutoff, and the sound " + quoted (sound.name)
                                    + " has no filter in the patch " + quoted (patch.name) + ": there it moves nothing");

        if (source.standsOverAnother)
            return;

        if (l.rate <= 0.0f)
            add (e, "rate", written (e, "rate") + " holds the LFO's wave at its start, where it is 0: this <Lfo> moves nothing");
        else if (l.toPitch == 0.0f && l.toCutoff == 0.0f && l.toLevel == 0.0f)
            add (e, nullptr, "this <Lfo> gives no toPitch, toCutoff or toLevel: it moves nothing");
    }

    void controllers (const juce::XmlElement& e, const PatchDefinition& patch, bool anyFilter, bool anyVibrato)
    {
        const auto& c = patch.controllers;
        const auto name = quoted (patch.name);

        if (e.hasAttribute ("modWheelToVibrato") && c.modWheelToVibrato > 0.0f && ! anyVibrato)
            add (e, "modWheelToVibrato", "the modulation wheel deepens the vibrato of the sounds that have a <Vibrato>, and no sound of the patch "
                                             + name + " has one: it moves nothing");

        if (c.cutoffCC < 0)
        {
            if (c.cutoffCCDepth != 0.0f)
                add (e, "cutoffCCDepth", written (e, "cutoffCCDepth") + " is the depth of the controller cutoffCC names, and it names none: "
                                             "nothing moves the cutoff");
            return;
        }

        const auto cc = written (e, "cutoffCC");

        if (c.cutoffCCDepth == 0.0f)
            add (e, "cutoffCC", cc + " moves the cutoff by cutoffCCDepth cents, and cutoffCCDepth is 0: the controller moves nothing");
        else if (! anyFilter)
            add (e, "cutoffCC", cc + " moves the cutoff of the patch's filters, and no sound of the patch " + name
                                    + " has a filter: it moves nothing");
        else if (patch.pressureMode != PatchDefinition::VELOCITY && patch.pressureController == c.cutoffCC)
            add (e, "cutoffCC", cc + " is the controller the patch's <Pressure> reads, which keeps that meaning alone: the cutoff does not follow it");
        else if (const auto meaning = standardMeaning (c.cutoffCC, patch, anyVibrato); meaning.isNotEmpty())
            add (e, "cutoffCC", cc + " is " + meaning);
    }

    // What a controller every keyboard sends already does in the patch, or
    // nothing where the patch has switched that meaning off.
    static juce::String standardMeaning (int cc, const PatchDefinition& patch, bool anyVibrato)
    {
        const auto& c = patch.controllers;

        switch (cc)
        {
            case 1:   return wheelVibrato (patch) > 0.0f && anyVibrato
                                 ? "the modulation wheel (CC 1), which adds vibrato here: the wheel does both (modWheelToVibrato=\"0\" frees it)" : "";
            case 7:   return c.volume ? "volume (CC 7), which the patch follows: the controller does both (volume=\"false\" frees it)" : "";
            case 10:  return c.pan ? "pan (CC 10), which the patch follows: the controller does both (pan=\"false\" frees it)" : "";
            case 11:  return c.expression ? "expression (CC 11), which the patch follows: the controller does both (expression=\"false\" frees it)" : "";
            case 64:  return "the sustain pedal (CC 64), which holds notes: the pedal does both";
            case 66:  return "the sostenuto pedal (CC 66), which holds notes: the pedal does both";
            case 121: return "reset all controllers (CC 121), which keyboards send once to reset the others, not as a value that moves";
            default:  return {};
        }
    }

    void add (const juce::XmlElement& element, const char* attribute, const juce::String& message)
    {
        findings.add ({ Severity::warning, attribute != nullptr ? xml.positionOf (element, attribute) : xml.positionOf (element), message });
    }

    const ScreenedXml& xml;
    SetupXml::Findings& findings;
};
} // namespace

void ModulationCheck::check (const SetupXml::Document& document, const PatchBank& bank, SetupXml::Findings& findings)
{
    const auto* root = document.getRoot();

    if (root == nullptr)
        return;

    // The reader's walk: the first pool sound of a name counts, and each patch
    // sees the pool as it stands when the patch is read.
    Checker checker (document.getXml(), findings);
    std::map<std::string, const juce::XmlElement*> pooled;
    size_t patchIndex = 0;

    for (auto* section : root->getChildIterator())
    {
        if (SetupXml::hasName (*section, Schema::pool.name))
        {
            for (auto* sound : section->getChildIterator())
                if (SetupXml::hasName (*sound, Schema::poolSound.name))
                    pooled.emplace (sound->getStringAttribute ("name").toStdString(), sound);
        }
        else if (SetupXml::hasName (*section, Schema::patches.name))
        {
            for (auto* patch : section->getChildIterator())
                if (SetupXml::hasName (*patch, Schema::patch.name) && patchIndex < bank.patchDefinitions.size())
                    checker.patch (*patch, bank.patchDefinitions[patchIndex++], pooled);
        }
    }
}
