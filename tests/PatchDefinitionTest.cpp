#include <gtest/gtest.h>

#include "definition/PatchDefinition.h"

#include <climits>
#include <functional>
#include <stdexcept>

namespace
{
// Builds a sound with one element that names one sample. Only the name and the cross-fade flag are
// set, so the placement fields keep their defaults, such as -1 for noteRangeFrom.
SoundDefinition poolSound (const std::string& name, bool xFade, const std::string& sample)
{
    SoundDefinition sound;
    sound.set (name, xFade);
    SoundElementDefinition element;
    element.sampleNames.push_back (sample);
    sound.addSoundElementDefinition (element);
    return sound;
}

PatchDefinition namedPatch (const std::string& name, int numVoices)
{
    PatchDefinition patch;
    patch.setName (name);
    patch.numVoices = numVoices;
    return patch;
}
} // namespace

TEST (PatchDefinition, EnumerationValuesAreFixed)
{
    // These numbers are shared with host parameters and stored states.
    EXPECT_EQ ((int) KeyswitchDefinition::SOUNDSET, 0);
    EXPECT_EQ ((int) KeyswitchDefinition::SIMPLELEGATO, 1);
    EXPECT_EQ ((int) PatchDefinition::SEMITONES_RETRIGGER, 3);
    EXPECT_EQ ((int) PatchDefinition::SIMPLE, 1);
    EXPECT_EQ ((int) PatchDefinition::VELOCITYPRESSUREABS, 2);
    EXPECT_EQ ((int) SoundElementDefinition::RANDOM, 2);
}

TEST (SoundDefinition, PlacementSetterMapsArgumentsToTheirFields)
{
    // The argument order differs from the field order, so every value is distinct.
    SoundDefinition s;
    s.set (36, 60, 48, -3.5f, 2, 25.0f, -0.5f, 3, 1, true);

    EXPECT_EQ (s.noteRangeFrom, 36);
    EXPECT_EQ (s.noteRangeTo, 60);
    EXPECT_EQ (s.centerNote, 48);
    EXPECT_FLOAT_EQ (s.gainDb, -3.5f);
    EXPECT_EQ (s.tuneSt, 2);
    EXPECT_FLOAT_EQ (s.fineTuneCents, 25.0f);
    EXPECT_FLOAT_EQ (s.pan, -0.5f);
    EXPECT_EQ (s.layer, 3);
    EXPECT_EQ (s.soundSet, 1);
    EXPECT_TRUE (s.oneShot);
}

TEST (PatchDefinition, DfdSetterMapsArgumentsToTheirFields)
{
    PatchDefinition p;
    // Four integers in a row: ring buffers, preload frames, load frames, and the frames left at
    // which to load.
    p.setDfd (true, 7, 1000, 200, 30);

    EXPECT_TRUE (p.dfd);
    EXPECT_EQ (p.numRingBuffers, 7);
    EXPECT_EQ (p.preloadFrames, 1000);
    EXPECT_EQ (p.loadFrames, 200);
    EXPECT_EQ (p.loadAtFramesLeft, 30);
}

TEST (PatchDefinition, CopyIsIndependentOfItsSource)
{
    PatchDefinition source;
    source.addSoundDefinition (poolSound ("piano", true, "p1"));
    source.addKeyswitchDefinition ("Soft", 0, false, KeyswitchDefinition::SOUNDSET, 0);
    source.layerGainDb[2] = -6.0f;

    PatchDefinition copy (source);
    // The change goes down to a sample name inside an element inside a sound, so a copy that
    // shared either level with its source would alter the source too.
    copy.getSoundDefinitionAt (0)->soundElementDefinitions[0].sampleNames[0] = "changed";
    copy.getSoundDefinitionAt (0)->noteRangeFrom = 10;
    copy.addKeyswitchDefinition ("Hard", 1, false, KeyswitchDefinition::SOUNDSET, 1);
    copy.layerGainDb[2] = 0.0f;

    EXPECT_EQ (source.getSoundDefinitionAt (0)->soundElementDefinitions[0].sampleNames[0], "p1");
    EXPECT_EQ (source.getSoundDefinitionAt (0)->noteRangeFrom, -1);
    // Only "Soft" is listed here, as "Hard" was added to the copy. The list of sound set names
    // must be copied along with the keyswitches it is built from.
    EXPECT_EQ (source.soundSetNames.size(), 1);
    EXPECT_FLOAT_EQ (source.layerGainDb[2], -6.0f);

    // Assignment is checked apart from the copy constructor, because a class may implement the two
    // separately.
    PatchDefinition assigned;
    assigned = source;
    EXPECT_EQ (assigned.getSoundDefinitionAt (0)->soundElementDefinitions[0].sampleNames[0], "p1");
    EXPECT_EQ (assigned.soundSetNames, source.soundSetNames);
}

TEST (PatchDefinition, SoundAtIndexOutsideTheSoundsThrows)
{
    PatchDefinition p;
    p.addSoundDefinition (poolSound ("a", false, "a1"));
    p.addSoundDefinition (poolSound ("a", false, "a1"));   // duplicates are allowed in a patch

    EXPECT_EQ (p.getNrOfSoundDefinitions(), 2);
    EXPECT_NO_THROW (p.getSoundDefinitionAt (1));
    // With two sounds the valid indices are 0 and 1. Both the first index past the end and a
    // negative one must throw, unlike the bank's patch lookup, which returns null.
    EXPECT_THROW (p.getSoundDefinitionAt (2), std::out_of_range);
    EXPECT_THROW (p.getSoundDefinitionAt (-1), std::out_of_range);
}

TEST (PatchDefinition, OnlySoundSetKeyswitchesAreListedAsSoundSets)
{
    PatchDefinition p;
    p.addKeyswitchDefinition ("Sustain", 0, true, KeyswitchDefinition::SOUNDSET, 0);
    p.addKeyswitchDefinition ("Legato", 1, false, KeyswitchDefinition::SIMPLELEGATO, -1);
    p.addKeyswitchDefinition ("Staccato", 2, true, KeyswitchDefinition::SOUNDSET, 1);

    // The type is deliberately not set here. The name still appears among the sound sets below,
    // which fixes SOUNDSET as the default type of a keyswitch.
    KeyswitchDefinition pizzicato;
    pizzicato.name = "Pizzicato";
    pizzicato.key = 3;
    pizzicato.parameter = 2;
    p.addKeyswitchDefinition (pizzicato);

    // Stops the test before index 1 is read below if a keyswitch was not stored.
    ASSERT_EQ (p.keyswitchDefinitions.size(), 4u);
    // The names keep the order in which they were added, and "Legato" leaves no gap, so a position
    // in this list is not an index into keyswitchDefinitions.
    EXPECT_EQ (p.soundSetNames, juce::StringArray ({ "Sustain", "Staccato", "Pizzicato" }));

    const auto& legato = p.keyswitchDefinitions[1];
    EXPECT_EQ (legato.name, "Legato");
    EXPECT_EQ (legato.key, 1);
    EXPECT_FALSE (legato.permanent);
    EXPECT_EQ (legato.type, KeyswitchDefinition::SIMPLELEGATO);
    EXPECT_EQ (legato.parameter, -1);
}

TEST (PatchDefinition, LayerGainOutsideTheFourLayersIsZero)
{
    PatchDefinition p;
    p.layerGainDb = { -1.0f, -2.0f, -3.0f, -4.0f };

    // -1 and 4 lie just outside the valid layers 0 to 3. The far values make sure that no index,
    // however large or negative, reaches the array.
    const struct { int layer; float expected; } cases[] = {
        { -1, 0.0f }, { 0, -1.0f }, { 3, -4.0f }, { 4, 0.0f }, { 1000, 0.0f }, { INT_MIN, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (p.getLayerGainDb (c.layer), c.expected) << "layer " << c.layer;
}

TEST (PatchBank, FirstPooledSoundOfANameWins)
{
    PatchBank bank;
    bank.addSoundDefinition (poolSound ("strings", true, "first"));
    // The second sound differs in both its flag and its sample, so the checks below can tell that
    // it was dropped whole and not merged into the first.
    bank.addSoundDefinition (poolSound ("strings", false, "second"));

    ASSERT_EQ (bank.soundDefinitions.size(), 1u);
    const auto* s = bank.getSoundDefinitionAt ("strings");
    ASSERT_NE (s, nullptr);
    EXPECT_TRUE (s->xFade);
    EXPECT_EQ (s->soundElementDefinitions[0].sampleNames[0], "first");
    // Names are matched with regard to case, so "Strings" does not find "strings".
    EXPECT_EQ (bank.getSoundDefinitionAt ("Strings"), nullptr);
}

TEST (PatchBank, PatchesAreFoundByIndexAndFirstExactName)
{
    PatchBank bank;
    bank.addPatchDefinition (namedPatch ("Piano", 8));
    bank.addPatchDefinition (namedPatch ("Organ", 4));
    // Unlike sounds, patches of the same name are all kept. A search by name finds index 0, so
    // this one can be reached only by its index, 2.
    bank.addPatchDefinition (namedPatch ("Piano", 16));

    EXPECT_EQ (bank.getNrOfPatchDefinitions(), 3);
    EXPECT_EQ (bank.getPatchDefinitionNdx ("Piano"), 0);
    EXPECT_EQ (bank.getPatchDefinitionNdx ("Organ"), 1);
    EXPECT_EQ (bank.getPatchDefinitionNdx ("piano"), -1);
    EXPECT_EQ (bank.getPatchDefinitionAt (2)->numVoices, 16);
    EXPECT_EQ (bank.getPatchDefinitionAt (-1), nullptr);
    EXPECT_EQ (bank.getPatchDefinitionAt (3), nullptr);

    bank.addSoundDefinition (poolSound ("x", false, "x1"));
    // Clearing must empty both the patches and the pooled sounds. A sound left behind would win
    // over a new one of the same name when the bank is filled again.
    bank.clear();
    EXPECT_EQ (bank.getNrOfPatchDefinitions(), 0);
    EXPECT_EQ (bank.getPatchDefinitionAt (0), nullptr);
    EXPECT_EQ (bank.getSoundDefinitionAt ("x"), nullptr);
}

TEST (PatchBank, AddingCopiesSoThePoolIsIndependentOfTheCaller)
{
    PatchBank bank;
    auto sound = poolSound ("bass", false, "b1");
    bank.addSoundDefinition (sound);
    // The caller's objects are changed only after they were added, so a bank that kept a reference
    // to them would show the change below.
    sound.soundElementDefinitions.clear();

    auto patch = namedPatch ("Bass", 2);
    bank.addPatchDefinition (patch);
    patch.numVoices = 99;

    EXPECT_EQ (bank.getSoundDefinitionAt ("bass")->soundElementDefinitions.size(), 1u);
    EXPECT_EQ (bank.getPatchDefinitionAt (0)->numVoices, 2);
}

// A filter anywhere counts: in a pool sound, a patch, or one placement of a
// later patch.
TEST (PatchBank, HasAFilterWhereverOneIsGiven)
{
    const auto bankWith = [] (const std::function<void (PatchBank&)>& give)
    {
        PatchBank bank;
        bank.addSoundDefinition (poolSound ("pad", false, "p1"));
        bank.addPatchDefinition (namedPatch ("First", 4));
        auto second = namedPatch ("Second", 4);
        second.addSoundDefinition (poolSound ("pad", false, "p1"));
        second.addSoundDefinition (poolSound ("lead", false, "l1"));
        bank.addPatchDefinition (second);
        give (bank);
        return bank;
    };

    const std::pair<const char*, std::function<void (PatchBank&)>> cases[] = {
        { "pool sound", [] (PatchBank& b) { b.getSoundDefinitionAt ("pad")->modulation.filter = FilterDefinition {}; } },
        { "patch", [] (PatchBank& b) { b.getPatchDefinitionAt (0)->modulation.filter = FilterDefinition {}; } },
        { "placement", [] (PatchBank& b) { b.getPatchDefinitionAt (1)->getSoundDefinitionAt (1)->modulation.filter = FilterDefinition {}; } },
    };

    EXPECT_FALSE (bankWith ([] (PatchBank&) {}).hasAnyFilter());
    EXPECT_FALSE (bankWith ([] (PatchBank& b) { b.getPatchDefinitionAt (1)->modulation.lfo = LfoDefinition {}; }).hasAnyFilter())
        << "an LFO alone is no filter";
    for (const auto& [where, give] : cases)
        EXPECT_TRUE (bankWith (give).hasAnyFilter()) << where;
    EXPECT_FALSE (PatchBank().hasAnyFilter());
}
