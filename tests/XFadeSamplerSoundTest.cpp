/*
 * Checks how a sampler sound is built from its definition and a container of samples, which notes
 * it answers, and which sample an element hands out for a note. The tests write a small container,
 * describe elements with the helpers below, and construct the sound, which resolves sample names,
 * loads the data and appends unknown names to a caller's string. The definition, the container and
 * the sound are tied by pointers, so the tests declare the sound last and it is destroyed first.
 * Round robin is tested after construction, since each element carries its own index from one pick
 * to the next.
 */
#include "CaseNames.h"
#include "ContainerWriter.h"
#include "WrittenBin.h"
#include "definition/SoundDefinition.h"
#include "engine/XFadeSamplerSound.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// A container holding four short samples "a" to "d".
ContainerWriter fourSamples()
{
    ContainerWriter writer;
    // The lengths differ and the bit depths cover 16, 24 and 32, so the length check after loading
    // runs on more than one storage format.
    writer.addSamples ({ ContainerWriter::makeSample ("a", { 0.1f, 0.2f }, 16),
                         ContainerWriter::makeSample ("b", { 0.3f, 0.4f, 0.5f }, 16),
                         ContainerWriter::makeSample ("c", { 0.6f }, 24),
                         ContainerWriter::makeSample ("d", { 0.7f, 0.8f }, 32) });
    return writer;
}

SoundElementDefinition element (std::vector<std::string> names, int roundRobin)
{
    SoundElementDefinition e;
    e.sampleNames = std::move (names);
    e.roundRobinType = roundRobin;
    return e;
}

SoundDefinition sound (std::vector<SoundElementDefinition> elements)
{
    SoundDefinition s;
    s.soundElementDefinitions = std::move (elements);
    return s;
}

// Keeps the element's order, which the expected lists rely on, and follows each pointer without a
// null check: a missing sample has to be left out of the list, not held as null.
std::vector<std::string> namesOf (const XFadeSamplerSoundElement& e)
{
    std::vector<std::string> names;

    for (auto* sample : e.samples)
        names.push_back (sample->name);

    return names;
}

using Names = std::vector<std::string>;
} // namespace

// --- Resolution and missing samples -------------------------------------

struct ResolutionCase
{
    const char* what;
    std::vector<SoundElementDefinition> elements;
    // An outer {} means no elements at all, while { {} } means one element that resolved nothing.
    std::vector<Names> expectedSamples;   // per element
    // One name per line in element order, each ended by a newline, with repeats kept.
    std::string expectedMissing;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of ResolutionCase;
// failures then show the description instead of raw bytes.
static void PrintTo (const ResolutionCase& c, std::ostream* os) { *os << c.what; }

class XFadeSamplerSoundResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P (XFadeSamplerSoundResolution, ResolvesLoadsAndReportsPerElement)
{
    const auto& c = GetParam();
    WrittenBin w (fourSamples());
    ASSERT_TRUE (w.bin.isReady());

    SoundDefinition definition = sound (c.elements);
    // Starts with text in it, so that a constructor which overwrote or cleared the string would be
    // noticed.
    std::string missing = "earlier\n";
    XFadeSamplerSound s (&definition, &w.bin, missing);

    EXPECT_EQ (s.definition, &definition);
    // Has to stop the test on a mismatch, because the loop below indexes the expectations by the
    // sound's own element count.
    ASSERT_EQ (s.elements.size(), c.expectedSamples.size()) << "one element per definition, also empty ones";

    for (size_t e = 0; e < s.elements.size(); ++e)
    {
        EXPECT_EQ (namesOf (s.elements[e]), c.expectedSamples[e]) << "element " << e;
        EXPECT_EQ (s.elements[e].roundRobinType, c.elements[e].roundRobinType);
        // -1 stands for no pick yet: a cycle steps forward before it picks, so its first note gets
        // index 0.
        EXPECT_EQ (s.elements[e].roundRobinIndex, -1);

        for (auto* sample : s.elements[e].samples)
        {
            ASSERT_NE (sample->buffer, nullptr) << sample->name << " was resolved but not loaded";
            EXPECT_EQ (sample->buffer->getNumSamples(), sample->lengthInSamples);
        }
    }

    EXPECT_EQ (missing, "earlier\n" + c.expectedMissing) << "the buffer is only appended to";
    EXPECT_EQ (s.allSamplesLoaded, c.expectedMissing.empty());

    int loaded = 0;

    for (auto& sample : w.bin.getSamples())
        loaded += sample.buffer != nullptr ? 1 : 0;

    int resolved = 0;

    for (auto& names : c.expectedSamples)
        resolved += (int) names.size();

    // An upper bound, since a sample shared by two elements counts twice as resolved but loads
    // once. The loop above already proves that the resolved ones are loaded. With { "gone", "a" }
    // and round robin off, resolved is 0, so loading "a" anyway would fail here.
    EXPECT_LE (loaded, resolved) << "only resolved samples are loaded";
}

// With round robin off, later names are neither resolved nor reported: "missing1" and "missing2"
// are absent from the container, yet the expected report is empty. The other modes look up each
// name, and one that is not found leaves no gap, so "a" moves up to index 1 in { "c", "nope", "a"
// }.
INSTANTIATE_TEST_SUITE_P (
    Cases, XFadeSamplerSoundResolution,
    ::testing::Values (
        ResolutionCase { "off element resolves only its first name",
                         { element ({ "b", "missing1", "missing2" }, SoundElementDefinition::OFF) },
                         { { "b" } }, "" },
        ResolutionCase { "off element whose first name is missing",
                         { element ({ "gone", "a" }, SoundElementDefinition::OFF) },
                         { {} }, "gone\n" },
        ResolutionCase { "cycle keeps the found names in order and reports the rest",
                         { element ({ "c", "nope", "a" }, SoundElementDefinition::CYCLE) },
                         { { "c", "a" } }, "nope\n" },
        ResolutionCase { "random resolves all names",
                         { element ({ "d", "b" }, SoundElementDefinition::RANDOM) },
                         { { "d", "b" } }, "" },
        ResolutionCase { "a name missing from two elements is listed twice",
                         { element ({ "x" }, SoundElementDefinition::OFF),
                           element ({ "a", "x" }, SoundElementDefinition::CYCLE) },
                         { {}, { "a" } }, "x\nx\n" },
        ResolutionCase { "an element without names is kept and reports nothing",
                         { element ({}, SoundElementDefinition::OFF),
                           element ({}, SoundElementDefinition::CYCLE),
                           element ({ "a" }, SoundElementDefinition::OFF) },
                         { {}, {}, { "a" } }, "" },
        ResolutionCase { "names match exactly", { element ({ "A", "a " }, SoundElementDefinition::CYCLE) },
                         { {} }, "A\na \n" },
        ResolutionCase { "a sound without elements", {}, {}, "" }),
    CaseNames::FromWhat {});

TEST (XFadeSamplerSound, ASampleSharedByElementsAndSoundsLoadsOnce)
{
    WrittenBin w (fourSamples());
    SoundDefinition definition = sound ({ element ({ "b" }, SoundElementDefinition::OFF),
                                          element ({ "b", "a" }, SoundElementDefinition::CYCLE) });
    std::string missing;
    XFadeSamplerSound first (&definition, &w.bin, missing);
    // Taken between the two constructions, so that a reload by the second sound would show as a
    // different address.
    const auto* buffer = w.bin.getSample ("b")->buffer.get();
    XFadeSamplerSound second (&definition, &w.bin, missing);

    EXPECT_EQ (first.elements[0].samples[0], first.elements[1].samples[0]);
    EXPECT_EQ (second.elements[0].samples[0], w.bin.getSample ("b"));
    EXPECT_EQ (w.bin.getSample ("b")->buffer.get(), buffer) << "already loaded data stay as they are";
    EXPECT_TRUE (missing.empty());
}

// --- Which notes a sound plays ------------------------------------------

TEST (XFadeSamplerSound, AppliesToNotesOfItsRangeInItsSoundSet)
{
    SoundDefinition definition;
    definition.noteRangeFrom = 40;
    definition.noteRangeTo = 40;
    definition.soundSet = 2;
    std::string missing;
    // No container is needed here, as the definition has no elements and so no names to look up.
    XFadeSamplerSound s (&definition, nullptr, missing);

    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (s.appliesToNote (note), note == 40) << note;

    EXPECT_TRUE (s.appliesTo (2, 40));
    EXPECT_FALSE (s.appliesTo (0, 40)) << "right note, other sound set";
    EXPECT_FALSE (s.appliesTo (2, 41));
    EXPECT_TRUE (s.appliesToChannel (1));
    EXPECT_TRUE (s.appliesToChannel (16));

    // Changed after the sound was built: the range is read through the definition pointer at each
    // call, not copied. Both ends belong to it, so 10 and 20 play while 9 and 21 do not.
    definition.noteRangeFrom = 10;
    definition.noteRangeTo = 20;
    EXPECT_TRUE (s.appliesToNote (10));
    EXPECT_TRUE (s.appliesToNote (20));
    EXPECT_FALSE (s.appliesToNote (9));
    EXPECT_FALSE (s.appliesToNote (21));
}

TEST (XFadeSamplerSound, AnUnplacedSoundPlaysNoMidiNote)
{
    SoundDefinition definition;   // range -1 to -1
    std::string missing;
    XFadeSamplerSound s (&definition, nullptr, missing);

    // The range -1 to -1 holds just the note -1, which lies below the MIDI notes 0 to 127.
    for (int note = 0; note < 128; ++note)
        EXPECT_FALSE (s.appliesTo (0, note)) << note;
}

// --- Round robin ----------------------------------------------------------

namespace
{
// The sample indices an element hands out for a run of notes.
std::vector<int> chosenIndices (XFadeSamplerSoundElement& e, int notes, juce::Random random = juce::Random (1))
{
    std::vector<int> indices;

    for (int n = 0; n < notes; ++n)
    {
        // The element is taken by reference, so its round robin index moves on, while the
        // generator is a copy and the caller's stays untouched. A pick that is null or not in the
        // element's list is recorded as -1.
        auto* chosen = e.chooseSample (random);
        int index = -1;

        for (size_t i = 0; i < e.samples.size(); ++i)
            if (e.samples[i] == chosen)
                index = (int) i;

        indices.push_back (index);
    }

    return indices;
}
} // namespace

TEST (XFadeSamplerSound, CycleWalksTheSamplesInOrderAndWraps)
{
    WrittenBin w (fourSamples());
    SoundDefinition definition = sound ({ element ({ "a", "b", "c" }, SoundElementDefinition::CYCLE),
                                          element ({ "d" }, SoundElementDefinition::CYCLE) });
    std::string missing;
    XFadeSamplerSound s (&definition, &w.bin, missing);

    // Seven notes over three samples make two full rounds and one more pick, so the index ends at
    // 0.
    EXPECT_EQ (chosenIndices (s.elements[0], 7), (std::vector<int> { 0, 1, 2, 0, 1, 2, 0 }));
    EXPECT_EQ (s.elements[0].roundRobinIndex, 0);
    // A lone sample wraps at each note; the index still leaves -1 for 0.
    EXPECT_EQ (chosenIndices (s.elements[1], 3), (std::vector<int> { 0, 0, 0 }));
    EXPECT_EQ (s.elements[1].roundRobinIndex, 0);
}

TEST (XFadeSamplerSound, OffAlwaysGivesTheFirstSampleAndLeavesTheIndexAlone)
{
    WrittenBin w (fourSamples());
    SoundDefinition definition = sound ({ element ({ "c", "a" }, SoundElementDefinition::OFF) });
    std::string missing;
    XFadeSamplerSound s (&definition, &w.bin, missing);

    EXPECT_EQ (chosenIndices (s.elements[0], 3), (std::vector<int> { 0, 0, 0 }));
    EXPECT_EQ (s.elements[0].roundRobinIndex, -1);
}

TEST (XFadeSamplerSound, RandomDrawsFromTheGivenGenerator)
{
    WrittenBin w (fourSamples());
    SoundDefinition definition = sound ({ element ({ "a", "b", "c", "d" }, SoundElementDefinition::RANDOM) });
    std::string missing;
    XFadeSamplerSound s (&definition, &w.bin, missing);

    // Seeded like the generator passed below, so both give the same sequence. The lists agree only
    // if each pick draws once, with the element's 4 samples as the bound; an extra draw would
    // shift what follows.
    juce::Random reference (1234);
    std::vector<int> expected;

    for (int n = 0; n < 20; ++n)
        expected.push_back (reference.nextInt (4));

    EXPECT_EQ (chosenIndices (s.elements[0], 20, juce::Random (1234)), expected);
    EXPECT_EQ (s.elements[0].roundRobinIndex, expected.back());
}

TEST (XFadeSamplerSound, AnElementWithoutSamplesYieldsNone)
{
    // One element has no names and the other a name that cannot be found. Both end up with an
    // empty list, where no index is valid, so cycle and random alike have to give null.
    SoundDefinition definition = sound ({ element ({}, SoundElementDefinition::CYCLE),
                                          element ({ "missing" }, SoundElementDefinition::RANDOM) });
    std::string missing;
    // Without a container, a name counts as missing: it is reported and clears allSamplesLoaded.
    XFadeSamplerSound s (&definition, nullptr, missing);

    juce::Random random;
    EXPECT_EQ (s.elements[0].chooseSample (random), nullptr);
    EXPECT_EQ (s.elements[1].chooseSample (random), nullptr);
    EXPECT_EQ (missing, "missing\n");
    EXPECT_FALSE (s.allSamplesLoaded);
}
