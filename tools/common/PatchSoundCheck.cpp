#include "PatchSoundCheck.h"

#include "Limits.h"
#include "definition/InstrumentSchema.h"
#include "engine/VelocityToGainMapper.h"

#include <algorithm>
#include <bitset>
#include <map>
#include <set>
#include <tuple>

namespace
{
using SetupXml::Finding;
using Severity = Finding::Severity;
namespace Schema = InstrumentSchema;

constexpr int highestKey = 127;

// The MIDI velocities (1 to 127, by index) at which a sound sounds, by the
// engine's own law: some element that has a sample and a weight at that
// velocity. Levels are left aside: writing -100 dB is how a document switches
// a sound off, not a mistake.
using Velocities = std::bitset<128>;

Velocities velocitiesOf (const SoundDefinition& sound)
{
    Velocities sounding;
    const auto& elements = sound.soundElementDefinitions;
    const size_t played = std::min (elements.size(), (size_t) Limits::maxSoundElements);

    for (int velocity = 1; velocity <= highestKey; ++velocity)
    {
        const float x = (float) velocity / 127.0f;

        for (size_t e = 0; e < played; ++e)
        {
            const auto& element = elements[e];

            if (! element.sampleNames.empty()
                && VelocityToGainMapper::layerWeight (sound.xFade, x, x, element.velocityRangeFrom, element.velocityRangeTo,
                                                      element.xFadeVelocityTo) > 0.0f)
            {
                sounding.set ((size_t) velocity);
                break;
            }
        }
    }

    return sounding;
}

juce::String velocitySpan (const Velocities& v)
{
    int low = 0, high = 0;

    for (int i = 1; i <= highestKey; ++i)
        if (v[(size_t) i])
            high = i, low = low == 0 ? i : low;

    return low == high ? "MIDI velocity " + juce::String (low) : "MIDI velocities " + juce::String (low) + " to " + juce::String (high);
}

juce::String keySpan (int low, int high)
{
    return low == high ? "key " + juce::String (low) : "keys " + juce::String (low) + " to " + juce::String (high);
}

const juce::XmlElement* firstChild (const juce::XmlElement& parent, const SetupXml::Element& table)
{
    for (auto* child : parent.getChildIterator())
        if (SetupXml::hasName (*child, table.name))
            return child;

    return nullptr;
}

// A placement as read, with the element it was read from.
struct Placed
{
    const juce::XmlElement* element;
    const SoundDefinition* sound;
    Velocities velocities;
    int order;   // in the document

    int lowKey() const { return std::max (0, sound->noteRangeFrom); }
    int highKey() const { return std::min (highestKey, sound->noteRangeTo); }
    bool playsKeys() const { return lowKey() <= highKey(); }
};

class Checker
{
public:
    Checker (const ScreenedXml& parsed, SetupXml::Findings& f) : xml (parsed), findings (f) {}

    void poolSound (const juce::XmlElement& element, const SoundDefinition& sound)
    {
        const int velLayers = element.getIntAttribute ("velLayers", 0);
        const auto sounding = velocitiesOf (sound);

        if (velLayers <= 0)
        {
            if (sound.soundElementDefinitions.empty() || sounding.any())
                return;

            // Without velLayers, an element's range is its own: 0 to 0 when it gives none.
            bool rangesGiven = false;

            for (auto* child : element.getChildIterator())
                rangesGiven = rangesGiven || child->hasAttribute ("velocityRangeFrom") || child->hasAttribute ("velocityRangeTo");

            if (! rangesGiven)
                add (Severity::warning, element, nullptr,
                     "the sound " + quoted (sound.name) + " has no velLayers and its elements give no velocity range: "
                         "it sounds at no velocity (give velLayers=\"" + juce::String ((int) sound.soundElementDefinitions.size())
                         + "\", or each element velocityRangeFrom and velocityRangeTo)");
            return;
        }

        // With velLayers, the element in the n-th child place answers the n-th
        // of velLayers equal slots: too few elements leave the top slots silent,
        // too many are never reached. The sound's envelope, filter and LFOs
        // take no place, as the reader counts.
        int places = 0, lastElementPlace = -1;

        for (auto* child : element.getChildIterator())
        {
            if (Schema::setsHowASoundPlays (*child))
                continue;

            if (SetupXml::hasName (*child, Schema::soundElement.name))
                lastElementPlace = places;

            ++places;
        }

        const int elements = (int) sound.soundElementDefinitions.size();
        const auto count = juce::String (velLayers);
        const auto slots = "velLayers=\"" + count + "\" makes " + count + (velLayers == 1 ? " velocity slot" : " velocity slots");

        if (lastElementPlace + 1 < velLayers)
        {
            const int silentFrom = firstSilentAbove (sounding);
            add (Severity::warning, element, "velLayers",
                 slots + ", but the sound " + quoted (sound.name) + " fills "
                     + juce::String (lastElementPlace + 1) + " with " + juce::String (elements) + " element" + (elements == 1 ? "" : "s")
                     + (silentFrom <= highestKey ? ": MIDI velocities " + juce::String (silentFrom) + " to 127 find none and play nothing"
                                                 : juce::String (": the empty slots play nothing")));
        }
        else if (lastElementPlace >= velLayers)
        {
            add (Severity::warning, element, "velLayers",
                 slots + ", but the sound " + quoted (sound.name) + " has elements in " + juce::String (lastElementPlace + 1)
                     + " places: those past place " + count + " are never played");
        }
    }

    void patch (const juce::XmlElement& element, const PatchDefinition& patch, const std::set<std::string>& pooled)
    {
        voices (element, patch);

        const auto placed = placements (element, patch, pooled);
        const auto* keyswitches = firstChild (element, Schema::keyswitches);
        const int switchLow = std::max (0, patch.keyswitchRangeFrom);
        const int switchHigh = std::min (highestKey, patch.keyswitchRangeTo);
        const bool switches = keyswitches != nullptr && switchLow <= switchHigh;

        for (const auto& p : placed)
            if (! p.element->hasAttribute ("noteRangeFrom") && ! p.element->hasAttribute ("noteRangeTo"))
                add (Severity::warning, *p.element, nullptr,
                     "the placement of " + quoted (p.sound->name) + " gives no noteRangeFrom and noteRangeTo: it plays "
                         + (p.playsKeys() ? "only " + keySpan (p.lowKey(), p.highKey()) : juce::String ("no key")));

        if (switches)
            keyswitchesOverPlayedKeys (element, *keyswitches, patch, placed, switchLow, switchHigh);

        layerOverlaps (placed);
        streaming (element, patch, placed);

        if (const auto why = PatchSoundCheck::whyNothingSounds (patch); why.isNotEmpty())
            add (Severity::error, element, nullptr, "no key of the patch " + quoted (patch.name) + " sounds at any velocity: " + why);
    }

    void duplicateName (const juce::XmlElement& element, const std::string& name, const juce::XmlElement& first)
    {
        add (Severity::warning, element, element.hasAttribute ("name") ? "name" : nullptr,
             "the patch at line " + juce::String (xml.positionOf (first).line) + " is named " + quoted (name)
                 + " too: a host lists two programs of one name, and choosing a patch by its name finds the first");
    }

private:
    static juce::String quoted (const std::string& s) { return juce::String (s).quoted(); }

    static int firstSilentAbove (const Velocities& v)
    {
        int silentFrom = highestKey + 1;

        while (silentFrom > 1 && ! v[(size_t) silentFrom - 1])
            --silentFrom;

        return silentFrom;
    }

    void voices (const juce::XmlElement& element, const PatchDefinition& patch)
    {
        const auto* setup = firstChild (element, Schema::setup);

        if (setup == nullptr)
            add (Severity::error, element, nullptr,
                 "the patch " + quoted (patch.name) + " has no <Setup>, so it gets no voices and plays nothing "
                     "(an empty <Setup/> gives it " + Schema::setup["numVoices"].fallbackText() + ")");
        else if (patch.numVoices < 1)
            add (Severity::error, *setup, setup->hasAttribute ("numVoices") ? "numVoices" : nullptr,
                 "numVoices=\"" + juce::String (patch.numVoices) + "\" gives the patch " + quoted (patch.name)
                     + " no voices: it plays nothing");
    }

    // The placements read into the patch: those naming a sound pooled before it.
    static std::vector<Placed> placements (const juce::XmlElement& element, const PatchDefinition& patch,
                                           const std::set<std::string>& pooled)
    {
        std::vector<Placed> placed;
        const auto* sounds = firstChild (element, Schema::placements);

        if (sounds == nullptr)
            return placed;

        for (auto* p : sounds->getChildIterator())
        {
            if (! SetupXml::hasName (*p, Schema::placement.name) || pooled.count (p->getStringAttribute ("name").toStdString()) == 0)
                continue;

            if (placed.size() >= patch.soundDefinitions.size())
                break;

            const auto& sound = patch.soundDefinitions[placed.size()];
            placed.push_back ({ p, &sound, velocitiesOf (sound), (int) placed.size() });
        }

        return placed;
    }

    void keyswitchesOverPlayedKeys (const juce::XmlElement& patchElement, const juce::XmlElement& keyswitches,
                                    const PatchDefinition& patch, const std::vector<Placed>& placed, int switchLow, int switchHigh)
    {
        // The reader already calls an overlap with a play range the patch gives an error.
        const bool playRangeGiven = patchElement.hasAttribute ("rangeFromKey") || patchElement.hasAttribute ("rangeToKey");

        if (playRangeGiven && patch.keyswitchRangeFrom <= patch.playRangeTo && patch.keyswitchRangeTo >= patch.playRangeFrom)
            return;

        int low = highestKey + 1, high = -1;
        const Placed* first = nullptr;

        for (const auto& p : placed)
        {
            const int from = std::max (switchLow, p.lowKey()), to = std::min (switchHigh, p.highKey());

            if (from > to || ! p.velocities.any())
                continue;

            low = std::min (low, from);
            high = std::max (high, to);
            first = first != nullptr ? first : &p;
        }

        if (first == nullptr)
            return;

        add (Severity::warning, keyswitches, nullptr,
             "the keyswitch range " + juce::String (switchLow) + " to " + juce::String (switchHigh) + " lies over " + keySpan (low, high)
                 + " that the patch's sounds play (the placement of " + quoted (first->sound->name) + " at line "
                 + juce::String (xml.positionOf (*first->element).line) + " among them): struck, those keys only switch");
    }

    // Two placements of one layer and sound set on the same notes both sound
    // on each of them. The halves of a stereo recording, hard left and hard
    // right, are meant to.
    void layerOverlaps (const std::vector<Placed>& placed)
    {
        std::map<std::tuple<int, int, bool>, std::vector<const Placed*>> groups;

        for (const auto& p : placed)
            if (p.playsKeys() && p.velocities.any())
                groups[{ p.sound->layer, p.sound->soundSet, p.sound->releaseTrigger }].push_back (&p);

        for (auto& [group, members] : groups)
        {
            std::sort (members.begin(), members.end(), [] (const Placed* a, const Placed* b)
                       { return std::tie (a->sound->noteRangeFrom, a->order) < std::tie (b->sound->noteRangeFrom, b->order); });
            std::set<int> reported;

            for (size_t i = 0; i < members.size(); ++i)
            {
                for (size_t j = i + 1; j < members.size() && members[j]->lowKey() <= members[i]->highKey(); ++j)
                {
                    const auto* a = members[i]->order < members[j]->order ? members[i] : members[j];
                    const auto* b = a == members[i] ? members[j] : members[i];
                    const auto both = a->velocities & b->velocities;
                    const bool stereoPair = std::min (a->sound->pan, b->sound->pan) <= -1.0f && std::max (a->sound->pan, b->sound->pan) >= 1.0f;

                    if (both.none() || stereoPair || reported.count (b->order) != 0)
                        continue;

                    reported.insert (b->order);
                    add (Severity::warning, *b->element, nullptr,
                         "the placement of " + quoted (b->sound->name) + " and that of " + quoted (a->sound->name) + " at line "
                             + juce::String (xml.positionOf (*a->element).line) + " share layer " + juce::String (std::get<0> (group))
                             + " on " + keySpan (std::max (a->lowKey(), b->lowKey()), std::min (a->highKey(), b->highKey()))
                             + " at " + velocitySpan (both) + ": both sound on every such note (to play one or the other, "
                             "give them keys or velocities apart)");
                }
            }
        }
    }

    // With no ring buffer, every streamed sample is silent; which samples
    // stream is known only with the samples' lengths.
    void streaming (const juce::XmlElement& patchElement, const PatchDefinition& patch, const std::vector<Placed>& placed)
    {
        if (! patch.dfd || patch.numRingBuffers > 0)
            return;

        const auto* dfd = firstChild (patchElement, Schema::dfd);

        if (dfd == nullptr)
            return;

        const auto* attribute = dfd->hasAttribute ("numRingBuffers") ? "numRingBuffers" : "dfd";
        const auto start = "streaming is on without ring buffers (numRingBuffers=\"" + juce::String (patch.numRingBuffers) + "\"): ";

        if (findings.samples == nullptr)
        {
            add (Severity::warning, *dfd, attribute,
                 start + "every sample longer than preloadFrames + 2 x loadFrames plays nothing; give numRingBuffers (voices x elements)");
            return;
        }

        const juce::int64 preload = std::max (patch.preloadFrames, Limits::minPreloadFrames);
        const juce::int64 load = std::clamp (patch.loadFrames, Limits::minLoadFrames, Limits::maxLoadFrames);
        int numStreamed = 0, numWhole = 0;

        for (const auto& p : placed)
        {
            for (const auto& element : p.sound->soundElementDefinitions)
            {
                for (size_t i = 0; i < element.sampleNames.size(); ++i)
                {
                    const auto found = findings.samples->find (element.sampleNames[i]);

                    if (found == findings.samples->end())
                        continue;

                    const auto& loop = i < element.sampleLoops.size() ? element.sampleLoops[i] : SampleLoop();
                    const juce::int64 inMemory = std::max (preload, (juce::int64) (loop.isOn() ? loop.end + 1 : 0));
                    ++((juce::int64) found->second > inMemory + 2 * load ? numStreamed : numWhole);
                }
            }
        }

        if (numStreamed == 0)
            return;

        add (numWhole == 0 ? Severity::error : Severity::warning, *dfd, attribute,
             start + juce::String (numStreamed) + " of the patch's " + juce::String (numStreamed + numWhole)
                 + " sample plays stream and play nothing; give numRingBuffers (voices x elements)");
    }

    void add (Severity severity, const juce::XmlElement& element, const char* attribute, const juce::String& message)
    {
        findings.add ({ severity, attribute != nullptr ? xml.positionOf (element, attribute) : xml.positionOf (element), message });
    }

    const ScreenedXml& xml;
    SetupXml::Findings& findings;
};
} // namespace

juce::String PatchSoundCheck::whyNothingSounds (const PatchDefinition& patch)
{
    // Every key as the sampler meets it: a keyswitch key only switches. The
    // keyswitch range is -1 to -1 where the patch has none.
    const int switchLow = std::max (0, patch.keyswitchRangeFrom);
    const int switchHigh = std::min (highestKey, patch.keyswitchRangeTo);
    bool coversKeys = false, soundsAtAll = false;

    for (const auto& sound : patch.soundDefinitions)
    {
        const int low = std::max (0, sound.noteRangeFrom), high = std::min (highestKey, sound.noteRangeTo);
        const bool sounds = velocitiesOf (sound).any();
        coversKeys = coversKeys || low <= high;
        soundsAtAll = soundsAtAll || sounds;

        for (int key = low; sounds && key <= high; ++key)
            if (key < switchLow || key > switchHigh)
                return {};
    }

    if (patch.soundDefinitions.empty())
        return "it places no sound";

    if (! coversKeys)
        return "its placements cover no key";

    if (! soundsAtAll)
        return "the sounds it places sound at no velocity";

    return "the keys its sounds play, where they sound, are all keyswitch keys";
}

void PatchSoundCheck::check (const SetupXml::Document& document, const PatchBank& bank, SetupXml::Findings& findings)
{
    const auto* root = document.getRoot();

    if (root == nullptr)
        return;

    // The reader's walk: pool sounds as they are pooled (the first of a name
    // counts), each patch seeing the pool as it stands when it is read.
    Checker checker (document.getXml(), findings);
    std::set<std::string> pooled;
    std::map<std::string, const juce::XmlElement*> patchNames;
    size_t patchIndex = 0;

    for (auto* section : root->getChildIterator())
    {
        if (SetupXml::hasName (*section, Schema::pool.name))
        {
            for (auto* sound : section->getChildIterator())
            {
                if (! SetupXml::hasName (*sound, Schema::poolSound.name))
                    continue;

                const auto name = sound->getStringAttribute ("name").toStdString();

                if (pooled.insert (name).second)
                    if (const auto* definition = bank.getSoundDefinitionAt (name))
                        checker.poolSound (*sound, *definition);
            }
        }
        else if (SetupXml::hasName (*section, Schema::patches.name))
        {
            for (auto* patch : section->getChildIterator())
            {
                if (! SetupXml::hasName (*patch, Schema::patch.name) || patchIndex >= bank.patchDefinitions.size())
                    continue;

                const auto& definition = bank.patchDefinitions[patchIndex++];
                checker.patch (*patch, definition, pooled);

                if (const auto [it, fresh] = patchNames.emplace (definition.name, patch); ! fresh)
                    checker.duplicateName (*patch, definition.name, *it->second);
            }
        }
    }
}
