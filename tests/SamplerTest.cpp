#include "ContainerWriter.h"
#include "EngineRig.h"
#include "Limits.h"
#include "definition/PatchDefinition.h"
#include "engine/Sampler.h"
#include "engine/VelocityToGainMapper.h"
#include "engine/XFadeSamplerSound.h"
#include "engine/XFadeSamplerVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// Equal to the rate of the test samples, so at key 60 a voice moves one sample frame per output
// frame. Times in seconds turn into frames the same way everywhere: 0.25 s is frame 12000.
constexpr double outputRate = 48000.0;
constexpr int channel = 1;

// One second of a constant at the output rate, in 32-bit float so values stay
// exact; three more for round robin.
std::vector<ContainerWriter::Sample> testSamples()
{
    std::vector<ContainerWriter::Sample> samples;
    // All four have the same content and differ only in name, so round-robin tests tell them apart
    // by the name of the sample and not by their level.
    for (const char* name : { "dc", "rr0", "rr1", "rr2" })
        samples.push_back (ContainerWriter::makeSample (name, std::vector<float> (48000, 0.5f), 32, 48000));
    return samples;
}

SoundDefinition soundOf (int from, int to, int layer = 0, int soundSet = 0, std::vector<std::string> names = { "dc" },
                         int roundRobin = SoundElementDefinition::OFF)
{
    // Builds a sound that covers every velocity. The fixed 60 in the set call is the key at which
    // the sample plays at its own pitch, and the expected increments in the pitch tests count from
    // it.
    SoundElementDefinition element;
    element.sampleNames = std::move (names);
    element.velocityRangeFrom = 0.0f;
    element.velocityRangeTo = 1.0f;
    element.roundRobinType = roundRobin;

    SoundDefinition sound;
    sound.set (from, to, 60, 0.0f, 0, 0.0f, 0.0f, layer, soundSet, false);
    sound.addSoundElementDefinition (element);
    return sound;
}

// Two layers cross-faded over velocity, as velLayers="2" generates them.
SoundDefinition crossFadedSound()
{
    SoundDefinition sound;
    sound.set ("xf", true);
    sound.set (0, 127, 60, 0.0f, 0, 0.0f, 0.0f, 0, 0, false);
    for (int c = 0; c < 2; ++c)
    {
        // The first element covers velocity 0 to 0.5 and fades until 1.0; the second covers 0.5 to
        // 1.0 with its fade set to end at 1.5. At 0.75 both sound at half weight, which makes any
        // shift of the cross-fade visible in both gains.
        SoundElementDefinition element;
        element.sampleNames = { "dc" };
        element.velocityRangeFrom = (float) c / 2.0f;
        element.velocityRangeTo = (float) (c + 1) / 2.0f;
        element.xFadeVelocityTo = (float) (c + 2) / 2.0f;
        sound.addSoundElementDefinition (element);
    }
    return sound;
}

// The engine rig with eight voices on the test samples. The envelope is flat
// (full level at once, no release) unless a test changes it.
struct SamplerRig : EngineRig
{
    explicit SamplerRig (int numVoices = 8) : EngineRig (testSamples(), outputRate, numVoices) {}

    void build()
    {
        // Adds one check to the base class: a sample name that the patch uses but the container
        // lacks fails here with its name, and not later as a note that mysteriously does not
        // sound.
        EngineRig::build();
        EXPECT_TRUE (missing.empty()) << missing;
    }
};

using Notes = std::vector<std::pair<int, bool>>;
} // namespace

//==============================================================================
TEST (Sampler, DetachedSamplerIgnoresEveryEvent)
{
    SamplerRig rig;
    rig.patch.addSoundDefinition (soundOf (0, 127));
    rig.build();
    // The voices and sounds were set up by build, so it is the missing patch alone that makes the
    // events fall flat.
    rig.sampler.setPatchDefinition (nullptr);

    rig.sampler.noteOn (channel, 60, 1.0f);
    rig.sampler.handlePitchWheel (channel, 16383);
    EXPECT_TRUE (rig.notes().empty());
    // The count is 0 although the rig has eight voices; with a patch attached, the same call
    // returns the number of voices, as the next test shows.
    EXPECT_EQ (rig.sampler.killAllNotes (0), 0);
}

TEST (Sampler, KillAllNotesStopsEveryVoiceAtOnce)
{
    SamplerRig rig (4);
    *rig.p.releaseT = 1.0f;
    rig.patch.addSoundDefinition (soundOf (0, 127));
    rig.build();

    rig.sampler.noteOn (channel, 60, 1.0f);
    rig.sampler.noteOn (channel, 62, 1.0f);
    // Key 62 goes into its release while 60 stays held. The release of one second keeps it listed,
    // so the kill is tried on a voice of each kind.
    rig.sampler.noteOff (channel, 62, 0.0f, true);
    ASSERT_EQ (rig.notes(), (Notes { { 60, false }, { 62, true } }));

    // The result counts the voices of the sampler, four here, and not the two that were playing.
    // Neither note gets the one-second release it would have after a note-off.
    EXPECT_EQ (rig.sampler.killAllNotes (0), 4);
    EXPECT_TRUE (rig.notes().empty());
}

TEST (Sampler, EveryVoiceSoundsHoweverManyTheSamplerHolds)
{
    // Beyond the count the sampler reserves room for, its record of which
    // voices sound moves; the voices added before and after must all play.
    const auto levelOf = [] (int numVoices)
    {
        SamplerRig rig (numVoices);
        rig.patch.addSoundDefinition (soundOf (0, 127));
        rig.build();
        // Spreads the notes over the 16 channels and then over the keys, so no two share both: i =
        // 17 is key 1 on channel 2. Otherwise a later note would replace an earlier one and fewer
        // voices would sound.
        for (int i = 0; i < numVoices; ++i)
            rig.sampler.noteOn (1 + i % 16, i / 16, 1.0f);
        EXPECT_EQ ((int) rig.notes().size(), numVoices);
        // The samples are constant, so the pitch of a key does not change its level, and the
        // voices simply add up.
        return rig.render (64).getSample (0, 32);
    };

    const int many = Limits::maxVoices + 4;
    // The sum must be the level of one voice times their number, with a tolerance that grows with
    // that number. A single voice left out would miss by a whole level.
    EXPECT_NEAR (levelOf (many), (float) many * levelOf (1), 1e-4f * (float) many * std::abs (levelOf (1)));
}

TEST (Sampler, KeyGroupsOwnTheirNotesUpToTheTwelfth)
{
    SamplerRig rig;
    rig.patch.addKeyGroup ("low", false, 10, 20, 0, 0, 0, 0, 0);
    rig.patch.addKeyGroup ("overlap", false, 18, 25, 0, 0, 0, 0, 0);
    rig.patch.addKeyGroup ("reversed", false, 40, 30, 0, 0, 0, 0, 0);
    rig.patch.addKeyGroup ("wide", false, -5, 200, 0, 0, 0, 0, 0);
    // Indices 4 to 11 get one key each, 104 to 111, so that the group expected for such a key is
    // the key minus 100. That fills the twelve places, and the group added after them is the
    // thirteenth.
    for (int k = 4; k < 12; ++k)
        rig.patch.addKeyGroup ("g" + std::to_string (k), false, 100 + k, 100 + k, 0, 0, 0, 0, 0);
    rig.patch.addKeyGroup ("thirteenth", false, 0, 5, 0, 0, 0, 0, 0);
    rig.build();

    // note, key group
    const std::vector<std::pair<int, int>> cases = {
        { 0, 3 }, { 10, 3 }, { 127, 3 }, { 104, 4 }, { 111, 11 }, { 112, 3 }, { -1, -1 }, { 128, -1 },
    };
    // Where ranges overlap the later group wins, so key 10 goes to the wide one, index 3, and not
    // to 0. Key 0 also lies in the thirteenth group, which must not count. Notes -1 and 128 have
    // no group although the wide range of -5 to 200 includes them.
    for (const auto& [note, group] : cases)
        EXPECT_EQ (rig.sampler.getKeyGroupOfNote (note), group) << "note " << note;

    // Without the wide group, the overlap wins where ranges meet and the
    // reversed and thirteenth groups take nothing.
    rig.patch.keyGroups[3].rangeFromKey = 0;
    rig.patch.keyGroups[3].rangeToKey = -1;
    // The patch is handed over again after the edit, so that the sampler takes up the changed
    // ranges.
    rig.sampler.setPatchDefinition (&rig.patch);
    // Key 18 lies in both low ranges and goes to the later one, while 25 shows that the upper end
    // belongs to the range. Key 35 lies between the ends of the reversed group and 3 in the
    // thirteenth, and both stay without a group.
    const std::vector<std::pair<int, int>> narrow = { { 10, 0 }, { 18, 1 }, { 25, 1 }, { 35, -1 }, { 3, -1 } };
    for (const auto& [note, group] : narrow)
        EXPECT_EQ (rig.sampler.getKeyGroupOfNote (note), group) << "note " << note;
}

//==============================================================================
namespace
{
// Keyswitch range 24..28: four keyswitches on its first keys, the fifth key is empty.
void addKeyswitches (PatchDefinition& patch)
{
    // A keyswitch's key is the start of the range plus its second argument, so the four sit on 24
    // to 27. The true or false after it decides whether the change stays when the key goes up.
    // Sound-set keyswitches name their set at the end; the legato ones have none and pass -1.
    patch.keyswitchRangeFrom = 24;
    patch.keyswitchRangeTo = 28;
    patch.addKeyswitchDefinition ("set1 momentary", 0, false, KeyswitchDefinition::SOUNDSET, 1);
    patch.addKeyswitchDefinition ("set2 permanent", 1, true, KeyswitchDefinition::SOUNDSET, 2);
    patch.addKeyswitchDefinition ("legato momentary", 2, false, KeyswitchDefinition::SIMPLELEGATO, -1);
    patch.addKeyswitchDefinition ("legato toggle", 3, true, KeyswitchDefinition::SIMPLELEGATO, -1);
}
} // namespace

TEST (Sampler, KeyswitchActionsOnKeyDownAndKeyUp)
{
    // Sound set and legato mode expected after key down and after key up. Checking both at each
    // step also catches a keyswitch that changes the value it should leave alone.
    struct Case
    {
        int key;
        int setAfterDown, setAfterUp;
        int legatoAfterDown, legatoAfterUp;
    };
    const Case cases[] = {
        { 24, 1, 0, 0, 0 },   // momentary sound set
        { 25, 2, 2, 0, 0 },   // permanent sound set
        { 26, 0, 0, 1, 0 },   // momentary legato
        { 27, 0, 0, 1, 1 },   // permanent legato: toggles on
        { 28, 0, 0, 0, 0 },   // key in the range without a keyswitch
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // Each key gets a rig of its own, since a permanent keyswitch would carry its change into
        // the next case.
        SamplerRig rig;
        addKeyswitches (rig.patch);
        rig.patch.addSoundDefinition (soundOf (0, 127));
        rig.build();

        rig.sampler.noteOn (channel, c.key, 1.0f);
        // Without this step the parameters would still show the old values. The sampler's own
        // getCurrentSoundSet has to agree with the parameter after it.
        rig.publishKeyswitches();
        EXPECT_EQ (rig.p.soundSet->get(), c.setAfterDown);
        EXPECT_EQ (rig.sampler.getCurrentSoundSet(), c.setAfterDown);
        EXPECT_EQ (rig.p.legatoMode->getIndex(), c.legatoAfterDown);
        EXPECT_TRUE (rig.notes().empty()) << "a keyswitch key never sounds";

        rig.sampler.noteOff (channel, c.key, 0.0f, true);
        rig.publishKeyswitches();
        EXPECT_EQ (rig.p.soundSet->get(), c.setAfterUp);
        EXPECT_EQ (rig.sampler.getCurrentSoundSet(), c.setAfterUp);
        EXPECT_EQ (rig.p.legatoMode->getIndex(), c.legatoAfterUp);
    }

    // The permanent legato keyswitch toggles back off.
    SamplerRig rig;
    addKeyswitches (rig.patch);
    rig.build();
    // Each round presses and lets go of key 27, and the mode changes once per round. If the
    // note-off toggled as well, the second change would undo the first and every round would end
    // where it started.
    for (int expected : { 1, 0, 1 })
    {
        rig.sampler.noteOn (channel, 27, 1.0f);
        rig.sampler.noteOff (channel, 27, 0.0f, true);
        rig.publishKeyswitches();
        EXPECT_EQ (rig.p.legatoMode->getIndex(), expected);
    }
}

TEST (Sampler, KeyswitchesReportTheirChangesAndPlayByThemUntilTaken)
{
    SamplerRig rig;
    addKeyswitches (rig.patch);
    rig.patch.addSoundDefinition (soundOf (0, 127, 0, 0));
    rig.patch.addSoundDefinition (soundOf (0, 127, 0, 1));
    rig.build();
    auto* setOne = rig.sampler.getSound (1);
    *rig.p.monoMode = true;
    *rig.p.legatoOffsetT = 0.25f;   // frame 12000

    // One block: sound set 1 held, legato toggled on, then a note struck twice.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (channel, 24, 1.0f), 0);
    midi.addEvent (juce::MidiMessage::noteOn (channel, 27, 1.0f), 1);
    midi.addEvent (juce::MidiMessage::noteOn (channel, 60, 1.0f), 2);
    midi.addEvent (juce::MidiMessage::noteOn (channel, 60, 1.0f), 3);
    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    rig.sampler.renderNextBlock (buffer, midi, 0, 16);

    EXPECT_EQ (rig.p.soundSet->get(), 0) << "the sampler writes no parameter";
    EXPECT_EQ (rig.p.legatoMode->getIndex(), (int) PatchDefinition::LEGATO_OFF);
    EXPECT_EQ (rig.sampler.getKeyswitchReport().soundSet, 1);
    EXPECT_EQ (rig.sampler.getKeyswitchReport().legatoMode, (int) PatchDefinition::SIMPLE);

    // The later notes of the block played by the pending changes.
    ASSERT_EQ (rig.sounding().size(), 1u);
    auto& second = *rig.soundingOn (60);
    EXPECT_EQ (second.getCurrentSound(), setOne);
    const float position = (float) second.getElementPlayData()[0].frame();
    EXPECT_GE (position, 12000.0f) << "a legato start";
    EXPECT_LT (position, 12016.0f);

    // Taken once; the parameter leads again afterwards.
    const auto report = rig.sampler.takeKeyswitchReport();
    EXPECT_EQ (report.soundSet, 1);
    EXPECT_EQ (report.legatoMode, (int) PatchDefinition::SIMPLE);
    EXPECT_TRUE (rig.sampler.takeKeyswitchReport().isEmpty());
    rig.sampler.noteOn (channel, 67, 1.0f);
    EXPECT_EQ (rig.soundingOn (67)->getCurrentSound(), rig.sampler.getSound (0));

    // A set beyond the parameter's range is reported as the parameter will
    // hold it, which is what the next note plays.
    rig.patch.addKeyswitchDefinition ("set far", 4, true, KeyswitchDefinition::SOUNDSET, 300);
    rig.sampler.noteOn (channel, 28, 1.0f);
    EXPECT_EQ (rig.sampler.getKeyswitchReport().soundSet, 127);

    // A patch change drops a change not yet taken.
    rig.sampler.noteOn (channel, 25, 1.0f);
    ASSERT_FALSE (rig.sampler.getKeyswitchReport().isEmpty());
    rig.sampler.setPatchDefinition (&rig.patch);
    EXPECT_TRUE (rig.sampler.getKeyswitchReport().isEmpty());
}

TEST (Sampler, SoundSetSelectsWhichSoundsPlay)
{
    SamplerRig rig;
    addKeyswitches (rig.patch);
    rig.patch.addSoundDefinition (soundOf (0, 127, 0, 0));
    rig.patch.addSoundDefinition (soundOf (0, 127, 0, 1));
    rig.build();
    auto* setZero = rig.sampler.getSound (0);
    auto* setOne = rig.sampler.getSound (1);

    rig.sampler.noteOn (channel, 24, 1.0f);   // hold sound set 1
    rig.sampler.noteOn (channel, 60, 1.0f);
    ASSERT_NE (rig.soundingOn (60), nullptr);
    EXPECT_EQ (rig.soundingOn (60)->getCurrentSound(), setOne);

    rig.sampler.noteOff (channel, 24, 0.0f, true);
    rig.sampler.noteOn (channel, 62, 1.0f);
    ASSERT_NE (rig.soundingOn (62), nullptr);
    EXPECT_EQ (rig.soundingOn (62)->getCurrentSound(), setZero);

    // Once the keyswitch's change is written after the block, the parameter
    // leads: the host can select a set without a keyswitch.
    rig.publishKeyswitches();
    *rig.p.soundSet = 1;
    rig.sampler.noteOn (channel, 64, 1.0f);
    ASSERT_NE (rig.soundingOn (64), nullptr);
    EXPECT_EQ (rig.soundingOn (64)->getCurrentSound(), setOne);

    // A set without sounds plays nothing.
    *rig.p.soundSet = 5;
    rig.sampler.noteOn (channel, 66, 1.0f);
    EXPECT_EQ (rig.soundingOn (66), nullptr);
}

TEST (Sampler, RangeShiftsMoveKeyswitchesAndPlayedNotes)
{
    // The ranges and shifts of one case, the key that is pressed, and the note that should sound.
    struct Case
    {
        const char* what;
        int ksFrom, ksTo, ksShift, plShift;
        int key;
        int playedNote;   // -1: swallowed as a keyswitch key
    };
    // The keyswitch shift is added to its range: 24..28 plus 12 is 36..40, and the -1..-1 of a
    // patch without keyswitches becomes 0..0 with a shift of 1. The play shift is subtracted from
    // the key: 72 - 12 = 60, 5 - 12 is held at 0, and 120 + 12 at 127. Key 26 with a play shift of
    // -12 shows the order, as the keyswitch test comes first and uses the key as pressed.
    const Case cases[] = {
        { "no keyswitch range, no shift", -1, -1, 0, 0, 0, 0 },
        { "no keyswitch range shifted onto key 0", -1, -1, 1, 0, 0, -1 },
        { "keyswitch range shifted up", 24, 28, 12, 0, 36, -1 },
        { "key left by the keyswitch shift plays", 24, 28, 12, 0, 24, 24 },
        { "play shift down an octave", -1, -1, 0, 12, 72, 60 },
        { "play shift clamps at the bottom", -1, -1, 0, 12, 5, 0 },
        { "play shift clamps at the top", -1, -1, 0, -12, 120, 127 },
        { "keyswitch keys are not play-shifted", 24, 28, 0, -12, 26, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SamplerRig rig;
        rig.patch.keyswitchRangeFrom = c.ksFrom;
        rig.patch.keyswitchRangeTo = c.ksTo;
        rig.patch.addSoundDefinition (soundOf (0, 127));
        rig.build();
        *rig.p.ksRangeShift = c.ksShift;
        *rig.p.plRangeShift = c.plShift;

        rig.sampler.noteOn (channel, c.key, 1.0f);
        if (c.playedNote < 0)
        {
            EXPECT_TRUE (rig.notes().empty());
            continue;
        }

        ASSERT_EQ (rig.notes(), (Notes { { c.playedNote, false } }));
        EXPECT_EQ (rig.sounding()[0]->getStart().pitchNote, c.playedNote);

        // The note-off of the same key finds the shifted note.
        rig.sampler.noteOff (channel, c.key, 0.0f, true);
        // The note-off carries the key that was pressed, so it has to undergo the same shift and
        // clamping as the note-on, or the note would hang. That matters most for the clamped
        // cases, where the key cannot be worked back from the note.
        EXPECT_TRUE (rig.sounding().empty());
    }
}

//==============================================================================
TEST (Sampler, ReStruckNoteReplacesOnlyItsOwnLayer)
{
    SamplerRig rig;
    *rig.p.releaseT = 1.0f;
    // The layers lie in different sound sets, so the parameter chooses which one a strike starts
    // while both stay on the same key and channel.
    rig.patch.addSoundDefinition (soundOf (0, 127, 0, 0));   // layer 0, set 0
    rig.patch.addSoundDefinition (soundOf (0, 127, 1, 1));   // layer 1, set 1
    rig.build();

    *rig.p.soundSet = 1;
    rig.sampler.noteOn (channel, 60, 1.0f);   // layer 1
    *rig.p.soundSet = 0;
    rig.sampler.noteOn (channel, 60, 1.0f);   // layer 0
    ASSERT_EQ (rig.sounding().size(), 2u) << "another layer on the key keeps sounding";

    rig.sampler.noteOn (channel, 60, 1.0f);   // layer 0 again
    ASSERT_EQ (rig.sounding().size(), 2u);
    std::vector<int> soundingLayers;
    for (auto* v : rig.sounding())
        soundingLayers.push_back (v->getLayerNumber());
    // The order in which voices were taken does not matter here, only that one voice of each layer
    // is left.
    std::sort (soundingLayers.begin(), soundingLayers.end());
    EXPECT_EQ (soundingLayers, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (rig.notes().size(), 3u) << "the replaced voice fades out";

    // A different channel is another player: nothing is replaced.
    rig.sampler.noteOn (2, 60, 1.0f);
    // The two voices of channel 1 stay and the one on channel 2 joins them.
    EXPECT_EQ (rig.sounding().size(), 3u);
}

TEST (Sampler, PlacementsOfOneLayerOnANoteSoundTogetherAndAreReplacedTogether)
{
    SamplerRig rig;
    *rig.p.releaseT = 1.0f;
    rig.patch.addSoundDefinition (soundOf (50, 70));
    rig.patch.addSoundDefinition (soundOf (60, 60));
    rig.build();

    rig.sampler.noteOn (channel, 60, 1.0f);
    EXPECT_EQ (rig.notes(), (Notes { { 60, false }, { 60, false } }))
        << "a note-on never ends a voice it started itself";

    rig.sampler.noteOn (channel, 60, 1.0f);
    EXPECT_EQ (rig.sounding().size(), 2u);
    EXPECT_EQ (rig.notes().size(), 4u) << "the key struck again replaces both earlier voices, which fade out";
}

namespace
{
// A placement of one layer over a run of keys whose only layer sounds for
// velocities in (from, to], as importers write velocity splits.
SoundDefinition velocitySplit (int fromKey, int toKey, float from, float to)
{
    auto sound = soundOf (fromKey, toKey);
    sound.soundElementDefinitions[0].velocityRangeFrom = from;
    sound.soundElementDefinitions[0].velocityRangeTo = to;
    return sound;
}

struct SplitShape
{
    const char* name;
    std::vector<SoundDefinition> placements;
    int fromKey, toKey;
};

std::vector<SplitShape> splitShapes()
{
    return {
        // Velocity layers placed over key ranges that overlap, all on layer 0.
        { "OverlappingKeyRanges", { velocitySplit (40, 70, 0.0f, 0.5f), velocitySplit (55, 90, 0.5f, 1.0f),
                                    velocitySplit (40, 54, 0.5f, 1.0f), velocitySplit (71, 90, 0.0f, 0.5f) }, 40, 90 },
        // Three velocity splits over the whole keyboard, as a piano's zones.
        { "VelocitySplits", { velocitySplit (0, 127, 0.0f, 0.3f), velocitySplit (0, 127, 0.3f, 0.7f),
                              velocitySplit (0, 127, 0.7f, 1.0f) }, 0, 127 },
    };
}
} // namespace

TEST (Sampler, VelocitySplitsSoundOnEveryKeyAndVelocityWithOnlyTheVoicesThatSound)
{
    for (const auto& shape : splitShapes())
    {
        SamplerRig rig (4);
        for (const auto& placement : shape.placements)
            rig.patch.addSoundDefinition (placement);
        rig.build();

        for (int key = shape.fromKey; key <= shape.toKey; ++key)
        {
            for (int velocity : { 1, 38, 64, 89, 127 })
            {
                rig.sampler.noteOn (channel, key, (float) velocity / 127.0f);
                const auto block = rig.render (64);

                EXPECT_EQ (rig.notes().size(), 1u) << shape.name << " key " << key << " velocity " << velocity;
                EXPECT_GT (block.getMagnitude (0, 0, 64), 0.0f) << shape.name << " key " << key << " velocity " << velocity;
                rig.sampler.killAllNotes (0);
            }
        }
    }
}

TEST (Sampler, APlacementSilentAtTheVelocityTakesNoVoiceUnlessPressureMayRaiseIt)
{
    for (int mode : { (int) PatchDefinition::VELOCITY, (int) PatchDefinition::PRESSUREABS,
                      (int) PatchDefinition::VELOCITYPRESSUREABS })
    {
        SamplerRig rig (2);
        rig.patch.addSoundDefinition (velocitySplit (0, 127, 0.5f, 1.0f));
        rig.build();
        *rig.p.pressureMode = mode;

        rig.sampler.noteOn (channel, 60, 0.25f);
        EXPECT_EQ (rig.notes().size(), mode == PatchDefinition::VELOCITY ? 0u : 1u) << "pressure mode " << mode;
    }

    // Cross-fades count: the fade above a layer's range still sounds.
    SamplerRig rig (2);
    rig.patch.addSoundDefinition (crossFadedSound());
    rig.build();
    rig.sampler.noteOn (channel, 60, 0.99f);
    EXPECT_EQ (rig.notes().size(), 1u);
}

//==============================================================================
namespace
{
// A patch whose second note of a legato phrase is easy to recognise: the
// legato offset moves the start frame, the legato attack replaces a shorter
// one, and the releases differ.
void setTimes (SamplerRig& rig)
{
    *rig.p.releaseT = 0.5f;                  // 24000 samples
    *rig.p.legatoMode = PatchDefinition::SIMPLE;
    *rig.p.legatoReleaseT = 0.01f;           // 480 samples
    *rig.p.legatoOffsetT = 0.25f;            // frame 12000
    *rig.p.legatoAttackT = 0.1f;
}

float startFrame (XFadeSamplerVoice& v) { return (float) v.getElementPlayData().at (0).frame(); }
float attackTime (XFadeSamplerVoice& v) { return v.getEnvelope().envParameters.times.at (0); }
} // namespace

TEST (Sampler, GlobalMonoLegatoStartsTheNextNoteWithLegatoTimes)
{
    SamplerRig rig;
    rig.patch.addSoundDefinition (soundOf (0, 127));
    rig.build();
    // Set after build and before the first note, since a voice takes its times when it starts.
    setTimes (rig);
    *rig.p.monoMode = true;

    rig.sampler.noteOn (channel, 60, 1.0f);
    ASSERT_NE (rig.soundingOn (60), nullptr);
    // Nothing was sounding before this note, so it starts plainly although legato is on: from
    // frame 0 and with the patch's own attack.
    EXPECT_EQ (startFrame (*rig.soundingOn (60)), 0.0f);
    EXPECT_EQ (attackTime (*rig.soundingOn (60)), 0.0f);

    rig.sampler.noteOn (channel, 64, 1.0f);
    ASSERT_EQ (rig.sounding().size(), 1u);
    auto& second = *rig.soundingOn (64);
    EXPECT_EQ (startFrame (second), 12000.0f);
    EXPECT_FLOAT_EQ (attackTime (second), 0.1f);

    // Global mono keeps the released note's own release time.
    rig.sampler.noteOff (channel, 64, 0.0f, false);
    const int rendered = rig.samplesUntilSilent();
    EXPECT_GE (rendered, 24000);

    // Other channels are other players.
    rig.sampler.noteOn (channel, 60, 1.0f);
    rig.sampler.noteOn (2, 62, 1.0f);
    EXPECT_EQ (rig.sounding().size(), 2u);

    // Without legato the mono note starts plainly.
    *rig.p.legatoMode = PatchDefinition::LEGATO_OFF;
    // Key 60 is still held on this channel when 67 comes, so the note does replace another one,
    // and the start at frame 0 is due to the legato mode alone.
    rig.sampler.noteOn (channel, 67, 1.0f);
    ASSERT_NE (rig.soundingOn (67), nullptr);
    EXPECT_EQ (startFrame (*rig.soundingOn (67)), 0.0f);
}

TEST (Sampler, KeyGroupMonoReleasesOnlyItsGroupWithTheLegatoRelease)
{
    SamplerRig rig;
    rig.patch.addKeyGroup ("mono", true, 60, 71, 0, 0, 0, 0, 0);
    rig.patch.addKeyGroup ("poly", false, 72, 83, 0, 0, 0, 0, 0);
    rig.patch.addSoundDefinition (soundOf (0, 127));
    rig.build();
    setTimes (rig);
    *rig.p.kgMono[0] = true;

    // Three notes that the mono group must leave alone: one outside every group and two in a group
    // without mono. They are held before the mono notes start, so a release that reached too far
    // would take them along.
    rig.sampler.noteOn (channel, 50, 1.0f);   // outside any group
    rig.sampler.noteOn (channel, 72, 1.0f);   // poly group
    rig.sampler.noteOn (channel, 74, 1.0f);
    rig.sampler.noteOn (channel, 60, 1.0f);   // mono group
    EXPECT_EQ (startFrame (*rig.soundingOn (60)), 0.0f) << "nothing released yet, so no legato";
    rig.sampler.noteOn (channel, 64, 1.0f);

    EXPECT_EQ (rig.soundingOn (60), nullptr);
    for (int key : { 50, 72, 74, 64 })
        EXPECT_NE (rig.soundingOn (key), nullptr) << key;
    EXPECT_EQ (startFrame (*rig.soundingOn (64)), 12000.0f);
    EXPECT_FLOAT_EQ (attackTime (*rig.soundingOn (64)), 0.1f);

    // The released group note fades with the legato release, 480 samples.
    rig.sampler.killAllNotes (0);
    rig.sampler.noteOn (channel, 60, 1.0f);
    rig.sampler.noteOn (channel, 62, 1.0f);
    // Cutting key 62 at once leaves the fading 60 as the only voice, so the time until silence
    // measures its release and nothing else.
    rig.sampler.noteOff (channel, 62, 0.0f, false);
    ASSERT_EQ (rig.notes(), (Notes { { 60, true } }));
    const int rendered = rig.samplesUntilSilent();
    // 0.01 s is 480 samples. The upper bound leaves 16 more for measuring, far below the 24000 of
    // the patch's own release.
    EXPECT_GE (rendered, 480);
    EXPECT_LE (rendered, 496);

    // With the group's mono switch off its notes overlap.
    *rig.p.kgMono[0] = false;
    rig.sampler.noteOn (channel, 60, 1.0f);
    rig.sampler.noteOn (channel, 62, 1.0f);
    EXPECT_EQ (rig.sounding().size(), 2u);
}

TEST (Sampler, KeyGroupParametersReachTheVoice)
{
    SamplerRig rig;
    rig.patch.addKeyGroup ("g", false, 60, 70, 0, 0, 0, 0, 0);
    rig.patch.addSoundDefinition (soundOf (0, 127));
    rig.build();
    *rig.p.kgGain[0] = 0.5f;
    *rig.p.kgPan[0] = -0.25f;
    *rig.p.kgTuneSt[0] = 3;
    *rig.p.kgTune[0] = 0.25f;
    *rig.p.kgBevel[0] = -1.0f;   // the low end of the group silent, the top at full level

    rig.sampler.noteOn (channel, 70, 1.0f);
    rig.sampler.noteOn (channel, 50, 1.0f);
    auto& inGroup = *rig.soundingOn (70);
    auto& outside = *rig.soundingOn (50);

    EXPECT_EQ (inGroup.getStart().keyGroup, &rig.patch.keyGroups[0]);
    EXPECT_EQ (inGroup.getStart().keyGroupValues.gain, rig.p.kgGain[0]->get());
    EXPECT_FLOAT_EQ (inGroup.getStart().keyGroupValues.gain, 0.5f);
    EXPECT_FLOAT_EQ (inGroup.getStart().keyGroupValues.pan, -0.25f);
    EXPECT_EQ (inGroup.getStart().keyGroupValues.tuneSt, 3);
    EXPECT_FLOAT_EQ (inGroup.getStart().keyGroupValues.tune, 0.25f);
    EXPECT_EQ (inGroup.getStart().keyGroupValues.bevelGain, VelocityToGainMapper::bevelToGain (60, 70, 70, -1.0f));

    EXPECT_EQ (outside.getStart().keyGroup, nullptr);
    EXPECT_EQ (outside.getStart().keyGroupValues.gain, 1.0f);
    EXPECT_EQ (outside.getStart().keyGroupValues.tuneSt, 0);
    EXPECT_EQ (outside.getStart().keyGroupValues.bevelGain, 1.0f);
}

//==============================================================================
TEST (Sampler, WheelValuesAndSemitoneOffsets)
{
    // wheel, range, semitones
    const std::vector<std::tuple<int, int, int>> toSemitones = {
        { 8192, 12, 0 }, { 8874, 12, 0 }, { 8875, 12, 1 }, { 16383, 12, 12 }, { 0, 12, -12 },
        { 7510, 12, 0 }, { 7509, 12, -1 }, { 16383, 2, 2 }, { 0, 0, 0 }, { 16383, 0, 0 },
    };
    // Fractions are dropped toward zero. 8874 is 682 steps above the centre of 8192, and 682 * 12
    // / 8191 is 0.999, so the offset stays 0; one step more gives 1.0006 and so 1. Downward, 7510
    // still gives 0 and 7509 gives -1. With a range of 0 every position gives 0.
    for (const auto& [wheel, range, semitones] : toSemitones)
        EXPECT_EQ (Sampler::semitoneOffsetOfWheel (wheel, range), semitones) << wheel << " range " << range;

    // semitones, range, wheel
    const std::vector<std::tuple<int, int, int>> toWheel = {
        { 0, 12, 8192 }, { 1, 12, 8874 }, { 12, 12, 16383 }, { -12, 12, 0 }, { -1, 12, 7509 }, { 1, 0, 8192 },
    };
    // Going back drops the fraction too: one semitone of twelve is 682.58 steps, which becomes
    // 8874 upward and 7509 downward. The two functions are therefore not exact inverses, as 8874
    // converts back to 0 semitones. A range of 0 gives the centre, where a plain division would be
    // by zero.
    for (const auto& [semitones, range, wheel] : toWheel)
        EXPECT_EQ (Sampler::wheelValueOfSemitoneOffset (semitones, range), wheel) << semitones << " range " << range;
}

TEST (Sampler, PitchWheelModes)
{
    const float unbent = 1.0f;   // a 48 kHz sample at its centre note
    const float semitone = (float) std::exp2 (1.0 / 12.0);
    // The wheel value of one semitone (8874) bends a hair less than one.
    const float semitoneByWheel = (float) std::exp2 ((682.0f / 8191.0f * 12.0f) / 12.0f);

    // The increment is the number of sample frames per output frame, so 1 is the recorded pitch
    // and 2 an octave higher.
    struct Case
    {
        int mode;
        int wheel;
        float held, later;   // increments of the held note and of a note struck after the move
    };
    // Full wheel doubles the increment, so the range in effect is 12 semitones. In the semitone
    // mode the wheel is first reduced to a whole step and then sent on as that step's own wheel
    // value, so 8875 bends like 8874. With retriggering the note starts again one key higher,
    // which gives the exact semitone.
    const Case cases[] = {
        { PatchDefinition::PITCHWHEEL_OFF, 16383, unbent, unbent },
        { PatchDefinition::CONTINUOUS, 16383, 2.0f, 2.0f },
        { PatchDefinition::SEMITONES, 8874, unbent, unbent },   // offset stays 0: nothing is sent
        { PatchDefinition::SEMITONES, 8875, semitoneByWheel, semitoneByWheel },
        { PatchDefinition::SEMITONES_RETRIGGER, 8875, semitone, semitone },   // restarted, not bent
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " wheel " << c.wheel);
        SamplerRig rig;
        rig.patch.addSoundDefinition (soundOf (0, 127));
        rig.build();
        *rig.p.pitchWheelMode = c.mode;

        rig.sampler.noteOn (channel, 60, 1.0f);
        rig.sampler.handlePitchWheel (channel, c.wheel);
        ASSERT_EQ (rig.sounding().size(), 1u);
        EXPECT_FLOAT_EQ (rig.sounding()[0]->getElementPlayData()[0].increment, c.held);

        // Strikes the same key after the wheel has moved. The new voice replaces the held one, so
        // there is still one to look at, and it must start at the pitch the wheel already has.
        rig.sampler.noteOn (channel, 60, 1.0f);
        ASSERT_EQ (rig.sounding().size(), 1u);
        EXPECT_FLOAT_EQ (rig.sounding()[0]->getElementPlayData()[0].increment, c.later);
    }
}

TEST (Sampler, SemitoneRetriggerRestartsHeldNotesOnly)
{
    SamplerRig rig;
    rig.patch.addKeyGroup ("g", true, 60, 61, 0, 0, 0, 0, 0);
    rig.patch.addSoundDefinition (soundOf (0, 127));
    rig.build();
    *rig.p.pitchWheelMode = PatchDefinition::SEMITONES_RETRIGGER;
    *rig.p.pitchWheelRange = 12;
    *rig.p.releaseT = 1.0f;
    *rig.p.pitchWheelRetriggerReleaseT = 0.01f;
    *rig.p.pitchWheelRetriggerOffsetT = 0.125f;   // frame 6000
    *rig.p.pitchWheelRetriggerAttackT = 0.05f;
    *rig.p.kgGain[0] = 0.5f;

    rig.sampler.noteOn (channel, 60, 0.75f);
    rig.sampler.noteOn (channel, 64, 1.0f);
    rig.sampler.noteOn (channel, 67, 1.0f);
    rig.sampler.noteOff (channel, 67, 0.0f, true);   // in its release: not restarted
    rig.sampler.noteOn (2, 69, 1.0f);                // other channel: not restarted

    const auto beforeStep = rig.notes();
    rig.sampler.handlePitchWheel (channel, 8874);   // offset still 0: nothing restarts
    EXPECT_EQ (rig.notes(), beforeStep);

    rig.sampler.handlePitchWheel (channel, 8875);   // +1 semitone

    struct Expected { int key; int pitchNote; float velocity; float gain; };
    for (const auto& e : { Expected { 60, 61, 0.75f, 0.5f }, Expected { 64, 65, 1.0f, 1.0f } })
    {
        SCOPED_TRACE (e.key);
        auto* v = rig.soundingOn (e.key);
        ASSERT_NE (v, nullptr);
        EXPECT_EQ (v->getStart().pitchNote, e.pitchNote);
        EXPECT_EQ (v->getNoteVelocity(), e.velocity);
        EXPECT_FLOAT_EQ (v->getStart().keyGroupValues.gain, e.gain);
        EXPECT_EQ (startFrame (*v), 6000.0f);
        EXPECT_FLOAT_EQ (attackTime (*v), 0.05f);
        EXPECT_FLOAT_EQ (v->getElementPlayData()[0].increment, (float) std::exp2 ((e.pitchNote - 60) / 12.0));
    }
    EXPECT_EQ (rig.soundingOn (67), nullptr);
    ASSERT_NE (rig.soundingOn (69), nullptr);
    EXPECT_EQ (rig.soundingOn (69)->getStart().pitchNote, 69);

    // The restarted note still belongs to its mono key group.
    EXPECT_EQ (rig.soundingOn (60)->getStart().keyGroup, &rig.patch.keyGroups[0]);
    *rig.p.kgMono[0] = true;
    rig.sampler.noteOn (channel, 61, 1.0f);
    EXPECT_EQ (rig.soundingOn (60), nullptr);

    // A note started now sounds at key plus offset; its note-off finds it by key.
    rig.sampler.noteOn (channel, 72, 1.0f);
    ASSERT_NE (rig.soundingOn (72), nullptr);
    EXPECT_EQ (rig.soundingOn (72)->getStart().pitchNote, 73);
    rig.sampler.noteOff (channel, 64, 0.0f, true);
    EXPECT_EQ (rig.soundingOn (64), nullptr);

    // The old voices fade with the retrigger release (480 samples), far
    // sooner than the patch's one second.
    rig.sampler.killAllNotes (0);
    rig.sampler.noteOn (channel, 64, 1.0f);
    rig.sampler.handlePitchWheel (channel, 8192);
    ASSERT_EQ (rig.notes().size(), 2u);
    rig.render (496);
    EXPECT_EQ (rig.notes(), (Notes { { 64, false } }));
}

TEST (Sampler, RetriggerSkipsNotesNoSoundCoversAfterTheShift)
{
    SamplerRig rig;
    // The range ends at 64, so one semitone up keeps the lower of the two notes inside and pushes
    // the upper one out.
    rig.patch.addSoundDefinition (soundOf (60, 64));
    rig.build();
    *rig.p.pitchWheelMode = PatchDefinition::SEMITONES_RETRIGGER;
    *rig.p.pitchWheelRetriggerReleaseT = 0.0f;

    rig.sampler.noteOn (channel, 60, 1.0f);
    rig.sampler.noteOn (channel, 64, 1.0f);
    rig.sampler.handlePitchWheel (channel, 8875);

    // 64 + 1 lies outside the sound: that note is let go; 60 + 1 restarts.
    ASSERT_EQ (rig.sounding().size(), 1u);
    EXPECT_EQ (rig.sounding()[0]->getCurrentlyPlayingNote(), 60);
    EXPECT_EQ (rig.sounding()[0]->getStart().pitchNote, 61);
}

//==============================================================================
TEST (Sampler, PressureControllerModes)
{
    // Weights of the two generated layers for a cross-fade position x.
    const auto low = [] (float x) { return x <= 0.5f ? x / 0.5f : 1.0f - (x - 0.5f) / 0.5f; };
    // Up to 0.5 only the low layer sounds, rising to full level; above it the two trade places and
    // add up to 1. At 0.75 both are 0.5, and at 76 / 127 = 0.598 the low one is 0.803 and the high
    // one 0.197.
    const auto high = [] (float x) { return x <= 0.5f ? 0.0f : (x - 0.5f) / 0.5f; };

    struct Case
    {
        const char* what;
        int mode;
        std::vector<int> before, after;   // controller values before and after the note-on
        float position;                   // where the cross-fade of a note at velocity 0.75 ends up
    };
    // In catch-up mode the pressure takes over only when it meets or crosses the note's velocity
    // of 0.75. From below, 64 / 127 = 0.504 is not enough and 127 is. From above, 110 / 127 =
    // 0.866 still waits and 76 / 127 = 0.598 has crossed it. The value from before the note-on
    // counts as the starting side, which is why the last two rows send 127 first.
    const Case cases[] = {
        { "velocity mode leaves the controller to the framework", PatchDefinition::VELOCITY, { 127 }, { 0 }, 0.75f },
        { "absolute pressure sets new notes", PatchDefinition::PRESSUREABS, { 127 }, {}, 1.0f },
        { "absolute pressure follows at once", PatchDefinition::PRESSUREABS, {}, { 127, 76 }, 76.0f / 127.0f },
        { "catch-up waits until pressure reaches the velocity", PatchDefinition::VELOCITYPRESSUREABS, {}, { 64 }, 0.75f },
        { "catch-up takes over once reached", PatchDefinition::VELOCITYPRESSUREABS, {}, { 64, 127 }, 1.0f },
        { "caught pressure follows down", PatchDefinition::VELOCITYPRESSUREABS, {}, { 127, 76 }, 76.0f / 127.0f },
        { "catch-down waits above the velocity", PatchDefinition::VELOCITYPRESSUREABS, { 127 }, { 110 }, 0.75f },
        { "catch-down takes over once reached", PatchDefinition::VELOCITYPRESSUREABS, { 127 }, { 110, 76 }, 76.0f / 127.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SamplerRig rig;
        rig.patch.addSoundDefinition (crossFadedSound());
        rig.build();
        *rig.p.pressureMode = c.mode;
        *rig.p.pressureController = 11;

        // No note sounds yet, so the sampler has to remember the value for the notes to come.
        for (int value : c.before)
            rig.sampler.handleController (channel, 11, value);
        rig.sampler.noteOn (channel, 60, 0.75f);
        auto& v = *rig.soundingOn (60);
        for (int value : c.after)
            rig.sampler.handleController (channel, 11, value);

        const auto& entries = v.getElementPlayData();
        ASSERT_EQ (entries.size(), 2u);
        EXPECT_NEAR (entries[0].currentGain, low (c.position), 1.0e-6f);
        EXPECT_NEAR (entries[1].currentGain, high (c.position), 1.0e-6f);
    }
}

TEST (Sampler, PressureSetsTheCrossFadeOfNewNotesAndOtherControllersPassOn)
{
    SamplerRig rig;
    rig.patch.addSoundDefinition (crossFadedSound());
    rig.build();
    *rig.p.pressureMode = PatchDefinition::PRESSUREABS;
    *rig.p.pressureController = 11;

    rig.sampler.handleController (channel, 11, 127);
    // The velocity of 0.25 would put the low layer at 0.5 and the high one at 0. The pressure of
    // 127 reverses that, so the gains show which of the two was used.
    rig.sampler.noteOn (channel, 60, 0.25f);
    const auto& entries = rig.soundingOn (60)->getElementPlayData();
    EXPECT_FLOAT_EQ (entries[0].currentGain, 0.0f);
    EXPECT_FLOAT_EQ (entries[1].currentGain, 1.0f);

    // The sustain pedal is not the pressure controller: the framework keeps
    // the note through its note-off.
    rig.sampler.handleController (channel, 64, 127);
    rig.sampler.noteOff (channel, 60, 0.0f, true);
    EXPECT_NE (rig.soundingOn (60), nullptr);
    rig.sampler.handleController (channel, 64, 0);
    EXPECT_EQ (rig.soundingOn (60), nullptr);
}

//==============================================================================
TEST (Sampler, RoundRobinWalksTheSamplesNoteByNote)
{
    SamplerRig rig;
    rig.patch.addSoundDefinition (soundOf (0, 127, 0, 0, { "rr0", "rr1", "rr2" }, SoundElementDefinition::CYCLE));
    rig.build();

    std::vector<std::string> played;
    for (int note = 0; note < 7; ++note)
    {
        // Each note is on another key, yet the samples follow one another without a gap. The place
        // in the cycle belongs to the sound and not to the key, and the seventh note is back at
        // the first sample.
        rig.sampler.noteOn (channel, 60 + note, 1.0f);
        played.push_back (rig.soundingOn (60 + note)->getElementPlayData()[0].sample->name);
        rig.sampler.noteOff (channel, 60 + note, 0.0f, false);
    }
    EXPECT_EQ (played, (std::vector<std::string> { "rr0", "rr1", "rr2", "rr0", "rr1", "rr2", "rr0" }));
}

TEST (Sampler, RandomRoundRobinDrawsFromTheInstancesOwnSeededGenerator)
{
    const auto randomRig = []
    {
        // Held by pointer, so the rig can be returned and kept without being moved.
        auto rig = std::make_unique<SamplerRig>();
        rig->patch.addSoundDefinition (soundOf (0, 127, 0, 0, { "rr0", "rr1", "rr2" }, SoundElementDefinition::RANDOM));
        rig->build();
        return rig;
    };
    // The samples a run of notes plays.
    const auto draw = [] (SamplerRig& rig, int notes)
    {
        std::vector<std::string> played;
        for (int n = 0; n < notes; ++n)
        {
            // One note at a time: it is struck, the name of its sample is noted, and it is cut off
            // without a release. No earlier voice is left on the key when the next note is looked
            // up.
            rig.sampler.noteOn (channel, 60, 1.0f);
            played.push_back (rig.soundingOn (60)->getElementPlayData()[0].sample->name);
            rig.sampler.noteOff (channel, 60, 0.0f, false);
        }
        return played;
    };

    auto a = randomRig();
    auto b = randomRig();
    a->sampler.setRandomSeed (7);
    // Forty draws from three samples make it practically impossible that two unrelated sequences
    // agree, so the checks for inequality below do not fail by chance.
    const auto seven = draw (*a, 40);
    ASSERT_EQ (std::set<std::string> (seven.begin(), seven.end()).size(), 3u) << "every sample gets its turn";

    // Seeding and drawing from one instance leaves the other's sequence alone.
    a->sampler.setRandomSeed (7);
    std::vector<std::string> interleaved;
    for (int n = 0; n < 40; ++n)
    {
        // Draws from one rig singly, with the other seeded and drawn twice in between. If both
        // used one generator, the sequence would come out different from the one drawn in a single
        // run.
        interleaved.push_back (draw (*a, 1).front());
        b->sampler.setRandomSeed (n);
        draw (*b, 2);
    }
    EXPECT_EQ (interleaved, seven);

    // The same seed gives the same sequence on another instance, another seed another one.
    b->sampler.setRandomSeed (7);
    EXPECT_EQ (draw (*b, 40), seven);
    a->sampler.setRandomSeed (8);
    EXPECT_NE (draw (*a, 40), seven);

    // Unseeded instances do not share a sequence either.
    EXPECT_NE (draw (*randomRig(), 40), draw (*randomRig(), 40));
}

TEST (Sampler, NoFreeVoiceStealsOrSkips)
{
    SamplerRig rig (2);
    rig.patch.addSoundDefinition (soundOf (0, 127));
    rig.build();

    // Three notes for two voices. The third has to take a voice from a note that is still held,
    // since none has been let go.
    for (int key : { 60, 62, 64 })
        rig.sampler.noteOn (channel, key, 1.0f);
    EXPECT_EQ (rig.sounding().size(), 2u);
    EXPECT_NE (rig.soundingOn (64), nullptr) << "the newest note takes the oldest voice";

    // Both voices are busy and stealing is off, so the note is dropped without a sound.
    rig.sampler.setNoteStealingEnabled (false);
    rig.sampler.noteOn (channel, 66, 1.0f);
    EXPECT_EQ (rig.soundingOn (66), nullptr);
}

// --- Release sounds ------------------------------------------------------------------

namespace
{
// A sound on key 60 whose notes start when the key is let go.
SoundDefinition releaseSound (float decayDbPerSecond, int soundSet = 0, int layer = 1)
{
    // Made on layer 1 by default, so that it does not replace the struck note, which is on layer 0
    // of the same key. It uses another sample of the same level.
    auto sound = soundOf (60, 60, layer, soundSet, { "rr0" });
    sound.releaseTrigger = true;
    sound.releaseDecayDb = decayDbPerSecond;
    return sound;
}

// Release sounds playing and not fading out.
std::vector<XFadeSamplerVoice*> releaseSounds (EngineRig& rig)
{
    // Goes through all voices and keeps those started by a key going up. A release sound that has
    // been choked but is still fading is left out, so the count drops at the moment of the choke
    // and nothing needs to be rendered first.
    std::vector<XFadeSamplerVoice*> found;
    for (int v = 0; v < rig.sampler.getNumVoices(); ++v)
        if (rig.voice (v).isVoiceActive() && rig.voice (v).getStart().releaseTrigger && ! rig.voice (v).isReleasing())
            found.push_back (&rig.voice (v));
    return found;
}

int countReleaseSounds (EngineRig& rig) { return (int) releaseSounds (rig).size(); }
} // namespace

TEST (Sampler, AReleaseSoundStartsOnKeyUpQuieterForEverySecondHeld)
{
    // Held for nothing, half a second and two seconds, which at 12 dB per second makes 0, 6 and 24
    // dB. The last is longer than the one-second sample, so the time held must go on counting past
    // the sample's end.
    for (const int heldSamples : { 0, 24000, 96000 })
    {
        SamplerRig rig;
        rig.patch.addSoundDefinition (soundOf (0, 127));
        rig.patch.addSoundDefinition (releaseSound (12.0f));
        rig.build();

        rig.sampler.noteOn (channel, 60, 0.8f);
        ASSERT_EQ (countReleaseSounds (rig), 0) << "nothing sounds from the release placement while the key is down";

        // Renders in blocks of 4800, so the time held has to add up over several calls: 5 blocks
        // for 24000 samples and 20 for 96000.
        for (int done = 0; done < heldSamples; done += 4800)
            rig.render (4800);

        // The velocity of the note-off is set to 0.3, unlike the 0.8 of the note-on, so that it
        // shows which one the release sound takes.
        rig.sampler.noteOff (channel, 60, 0.3f, true);
        ASSERT_EQ (countReleaseSounds (rig), 1);
        EXPECT_EQ (releaseSounds (rig)[0]->getNoteVelocity(), 0.8f) << "the release plays at the note-on's velocity";

        // 12 dB for every second held; the struck note has ended (no release time).
        const auto out = rig.render (64);
        // After half a second the level is 0.5 * 10^(-6/20) = 0.2506, after two seconds 0.5 *
        // 10^(-24/20) = 0.0315. The last frame of the block is measured.
        const double seconds = heldSamples / outputRate;
        EXPECT_NEAR (out.getSample (0, 63), 0.5 * std::pow (10.0, -12.0 * seconds / 20.0), 1.0e-6) << heldSamples;

        // Neither a later note-off of the key nor a re-struck key ends it.
        rig.sampler.noteOn (channel, 60, 0.8f);
        rig.sampler.noteOff (channel, 60, 0.0f, true);
        // Pressing and lifting the pedal with no key waiting must not start a third release sound.
        rig.sampler.handleSustainPedal (channel, true);
        rig.sampler.handleSustainPedal (channel, false);
        EXPECT_EQ (countReleaseSounds (rig), 2) << "the first release sound goes on beside the second";
    }
}

TEST (Sampler, AReleaseSoundWaitsForTheSustainPedalThatHoldsTheNote)
{
    SamplerRig rig;
    rig.patch.addSoundDefinition (soundOf (0, 127));
    rig.patch.addSoundDefinition (releaseSound (0.0f));
    rig.build();

    rig.sampler.noteOn (channel, 60, 1.0f);
    // The pedal goes down while the key is still held, so the note-off that follows is only
    // remembered, and both the end of the note and the start of its release sound are put off
    // until the pedal lifts.
    rig.sampler.handleSustainPedal (channel, true);
    rig.sampler.noteOff (channel, 60, 0.0f, true);
    EXPECT_EQ (countReleaseSounds (rig), 0);
    EXPECT_EQ (rig.sounding().size(), 1u) << "the pedal holds the struck note";

    rig.sampler.handleSustainPedal (channel, false);
    EXPECT_EQ (countReleaseSounds (rig), 1);
    EXPECT_EQ (rig.sounding().size(), 1u) << "the struck note is let go; only its release sound plays on";

    // A key struck again while the pedal waits is down when the pedal lifts: no release yet.
    rig.sampler.handleSustainPedal (channel, true);
    // The strike under the pedal and its note-off leave a release waiting, and the next strike has
    // to cancel it, because the key is down again. The count of 1 is the release sound from
    // before, which goes on since nothing is rendered in this test.
    rig.sampler.noteOn (channel, 60, 1.0f);
    rig.sampler.noteOff (channel, 60, 0.0f, true);
    rig.sampler.noteOn (channel, 60, 1.0f);
    rig.sampler.handleSustainPedal (channel, false);
    EXPECT_EQ (countReleaseSounds (rig), 1);
    rig.sampler.noteOff (channel, 60, 0.0f, true);
    EXPECT_EQ (countReleaseSounds (rig), 2);
}

TEST (Sampler, AReleaseSoundBelongsToTheSoundSetItsNoteWasStruckIn)
{
    SamplerRig rig;
    addKeyswitches (rig.patch);
    rig.patch.addSoundDefinition (soundOf (0, 127, 0, 0));
    rig.patch.addSoundDefinition (soundOf (0, 127, 0, 1));
    rig.patch.addSoundDefinition (releaseSound (0.0f, 1));
    rig.build();

    rig.sampler.noteOn (channel, 60, 1.0f);   // set 0
    rig.sampler.noteOff (channel, 60, 0.0f, true);
    EXPECT_EQ (countReleaseSounds (rig), 0) << "the release sound is in set 1 only";

    rig.sampler.noteOn (channel, 24, 1.0f);   // hold sound set 1
    rig.sampler.noteOn (channel, 60, 1.0f);
    // The keyswitch goes up before the note does, so the current set is 0 again at the note-off.
    // The release sound in set 1 can only be found if the note remembers the set it was struck in.
    rig.sampler.noteOff (channel, 24, 0.0f, true);
    rig.sampler.noteOff (channel, 60, 0.0f, true);
    EXPECT_EQ (countReleaseSounds (rig), 1) << "struck in set 1, released after the switch went back";
}

TEST (Sampler, AMonoKeyGroupChokesReleaseSoundsAndAllNotesOffEndsThem)
{
    SamplerRig rig;
    rig.patch.addSoundDefinition (soundOf (0, 127));
    rig.patch.addSoundDefinition (releaseSound (0.0f));
    rig.patch.addKeyGroup ("hats", true, 60, 62, 0.0f, 0.0f, 0, 0.0f, 0.0f);
    // The release sound covers key 60 only, while the group reaches up to 62. Key 62 can therefore
    // choke it without having a release sound of its own to blur the count.
    rig.build();
    *rig.p.kgMono[0] = true;

    rig.sampler.noteOn (channel, 60, 1.0f);
    rig.sampler.noteOff (channel, 60, 0.0f, true);
    ASSERT_EQ (countReleaseSounds (rig), 1);
    // The release sound belongs to the group of the key that started it, although that key is
    // already up.
    rig.sampler.noteOn (channel, 62, 1.0f);
    EXPECT_EQ (countReleaseSounds (rig), 0) << "a new note of the group chokes it";
    EXPECT_NE (rig.soundingOn (62), nullptr);

    rig.sampler.noteOff (channel, 62, 0.0f, true);
    rig.sampler.noteOn (channel, 60, 1.0f);
    rig.sampler.noteOff (channel, 60, 0.0f, true);
    ASSERT_EQ (countReleaseSounds (rig), 1);
    // Channel 0 means all channels. The tail-off is allowed, so a voice could still fade, but none
    // may count as a sounding release any more, and ending the notes must not start new release
    // sounds.
    rig.sampler.allNotesOff (0, true);
    EXPECT_EQ (countReleaseSounds (rig), 0);
}

//==============================================================================
namespace
{
struct TimedNote
{
    int frame;
    int key;
};

// Renders the notes through the sampler's MIDI, in blocks of blockSize, each
// note-on placed at its frame inside its block.
juce::AudioBuffer<float> renderTimedNotes (const std::vector<TimedNote>& notes, int blockSize, int totalFrames)
{
    std::vector<ContainerWriter::Sample> samples;
    std::vector<float> ramp (4800);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) ((int) i % 97 - 48) / 64.0f;
    samples.push_back (ContainerWriter::makeSample ("ramp", ramp, 32, 48000));

    EngineRig rig (samples, outputRate, 8);
    rig.patch.addSoundDefinition (soundOf (0, 127, 0, 0, { "ramp" }));
    rig.build();
    EXPECT_TRUE (rig.missing.empty()) << rig.missing;

    juce::AudioBuffer<float> out (2, totalFrames);
    out.clear();

    for (int blockStart = 0; blockStart < totalFrames; blockStart += blockSize)
    {
        const int n = std::min (blockSize, totalFrames - blockStart);
        juce::MidiBuffer midi;
        for (const auto& note : notes)
            if (note.frame >= blockStart && note.frame < blockStart + n)
                midi.addEvent (juce::MidiMessage::noteOn (channel, note.key, (juce::uint8) 100), note.frame - blockStart);

        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, blockStart, n);
        rig.sampler.renderNextBlock (block, midi, 0, n);
    }

    return out;
}
} // namespace

TEST (Sampler, EveryNoteStartsAtItsOwnFrameHoweverCloseTheNotesLie)
{
    // 1, 2, 5, 13 and 31 frames apart, inside one block of 64 and of 512.
    std::vector<TimedNote> notes;
    int frame = 130;
    int key = 60;
    for (int gap : { 0, 1, 2, 5, 13, 31 })
    {
        frame += gap;
        notes.push_back ({ frame, key++ });
    }

    constexpr int totalFrames = 1024;

    for (int blockSize : { 7, 64, 512 })
    {
        juce::AudioBuffer<float> summed (2, totalFrames);
        summed.clear();
        for (const auto& note : notes)
        {
            const auto alone = renderTimedNotes ({ note }, blockSize, totalFrames);
            EXPECT_EQ (alone.getMagnitude (0, 0, note.frame), 0.0f) << "nothing before a note's frame";
            EXPECT_NE (alone.getSample (0, note.frame), 0.0f) << "a note sounds from its frame on";
            for (int c = 0; c < 2; ++c)
                summed.addFrom (c, 0, alone, c, 0, totalFrames);
        }

        const auto together = renderTimedNotes (notes, blockSize, totalFrames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < totalFrames; ++i)
                ASSERT_EQ (together.getSample (c, i), summed.getSample (c, i))
                    << "block size " << blockSize << ", channel " << c << ", frame " << i;
    }
}

//==============================================================================
namespace
{
// A one-shot of the dc sample on one key, in a choke group or cut by one.
SoundDefinition hat (int key, int group, std::uint64_t chokedBy = 0, float chokeTime = 0.005f)
{
    auto sound = soundOf (key, key);
    sound.oneShot = true;
    sound.chokeGroup = group;
    sound.chokedBy = chokedBy;
    sound.chokeTime = chokeTime;
    return sound;
}

float peak (const juce::AudioBuffer<float>& block, int from, int to)
{
    float most = 0.0f;
    for (int i = from; i < to; ++i)
        most = std::max (most, std::abs (block.getSample (0, i)));
    return most;
}
} // namespace

TEST (Sampler, ANoteOfAChokeGroupCutsTheOtherMembersOnAnyKeyWithAClickFreeFade)
{
    SamplerRig rig;
    rig.patch.chokeGroupNames = { "hats", "crash" };
    rig.patch.addSoundDefinition (hat (42, 0));                       // closed
    rig.patch.addSoundDefinition (hat (46, 0, 0, 0.01f));             // open, cut over 10 ms
    rig.patch.addSoundDefinition (hat (49, -1, std::uint64_t { 1 } << 1));   // a crash the grab cuts
    rig.patch.addSoundDefinition (hat (50, 1));                       // the grab
    rig.patch.addSoundDefinition (hat (43, -1));                      // a tom between the hats
    rig.build();

    rig.sampler.noteOn (channel, 46, 1.0f);
    rig.sampler.noteOn (channel, 43, 1.0f);
    rig.sampler.noteOn (channel, 49, 1.0f);
    rig.render (64);

    rig.sampler.noteOn (channel, 42, 1.0f);
    EXPECT_TRUE (rig.soundingOn (46) == nullptr) << "the open hat is cut";
    EXPECT_NE (rig.soundingOn (42), nullptr);
    EXPECT_NE (rig.soundingOn (43), nullptr) << "a sound of no group is left alone";
    EXPECT_NE (rig.soundingOn (49), nullptr);

    // Each sounding note adds the same constant: the closed hat, the tom and
    // the crash stay, the open hat falls to nothing over 480 samples in even
    // steps, without a jump (a release leaves out the sample on which it
    // reaches 0, so its last step is two).
    const float each = rig.render (1).getSample (0, 0) / 4.0f;
    const auto block = rig.render (960);
    float largestStep = 0.0f;
    for (int i = 1; i < 960; ++i)
        largestStep = std::max (largestStep, std::abs (block.getSample (0, i) - block.getSample (0, i - 1)));
    EXPECT_LT (largestStep, 2.01f * each / 480.0f) << "no click";
    EXPECT_NEAR (peak (block, 480, 960), 3.0f * each, 1.0e-5f) << "the open hat is silent after its choke time";

    // A one-way choke: the crash cut by the grab does not cut it.
    rig.sampler.noteOn (channel, 50, 1.0f);
    rig.render (480);
    EXPECT_TRUE (rig.soundingOn (49) == nullptr);
    rig.sampler.noteOn (channel, 49, 1.0f);
    EXPECT_NE (rig.soundingOn (50), nullptr);
}

TEST (Sampler, MembersOfAChokeGroupOneKeyStartsSoundTogether)
{
    SamplerRig rig;
    rig.patch.chokeGroupNames = { "hats" };
    rig.patch.addSoundDefinition (hat (46, 0));
    rig.patch.addSoundDefinition (hat (46, 0));
    rig.patch.soundDefinitions.back().layer = 1;
    rig.build();

    rig.sampler.noteOn (channel, 46, 1.0f);
    EXPECT_EQ (rig.sounding().size(), 2u);
    EXPECT_NEAR (rig.render (64).getSample (0, 10), 1.0f, 1.0e-6f);
}

// A sound with an envelope of its own plays with it beside the sounds that
// play with their patch's, and the host's release moves both in proportion.
TEST (Sampler, ASoundsOwnEnvelopeSoundsAsWrittenAndFollowsThePatchsParameters)
{
    const auto releaseOf = [] (int key, float patchRelease, float parameterRelease)
    {
        SamplerRig rig;
        rig.patch.envelopeDefinition.releaseTime = patchRelease;
        rig.patch.addSoundDefinition (soundOf (60, 60));
        auto ownRelease = soundOf (61, 61);
        ownRelease.envelope = AHDSREnvelopeDefinition();
        ownRelease.envelope->releaseTime = 0.4f;
        rig.patch.addSoundDefinition (ownRelease);
        rig.build();
        *rig.p.releaseT = parameterRelease;

        rig.sampler.noteOn (channel, key, 1.0f);
        rig.render (64);
        rig.sampler.noteOff (channel, key, 0.0f, true);
        return rig.samplesUntilSilent (100000) / 48000.0;
    };

    EXPECT_NEAR (releaseOf (60, 0.1f, 0.1f), 0.1, 0.001) << "the patch's";
    EXPECT_NEAR (releaseOf (61, 0.1f, 0.1f), 0.4, 0.001) << "its own";
    EXPECT_NEAR (releaseOf (60, 0.1f, 0.2f), 0.2, 0.001);
    EXPECT_NEAR (releaseOf (61, 0.1f, 0.2f), 0.8, 0.001) << "twice the patch's release doubles the sound's";
    EXPECT_NEAR (releaseOf (61, 0.0f, 0.2f), 0.6, 0.001) << "a patch release of 0 gives no proportion: the change adds on";
}
