/*
 * Checks how loop metadata from WAV and AIFF files becomes a setup document's loop attributes,
 * with one row of a table for each case. A row's metadata is written as text, metadataFrom turns
 * it into key and value pairs, and SourceLoop::fromMetadata reads these together with the sample's
 * length. The test then compares the loop found and the remarks separately, because a loop can be
 * kept with a remark, refused with one, or be absent without one.
 */
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "SourceLoop.h"

// The loop read from a source file's metadata, as the framework's WAV and AIFF
// readers report it, in the terms a setup document takes.
namespace
{
struct LoopCase
{
    const char* what;
    const char* metadata;     // "key=value" pairs separated by spaces
    // Length of the sample that the loop must fit in. Frames count from 0, so with 50000 frames a
    // loop may end at 49999 but not at 50000.
    juce::int64 numFrames;
    const char* attributes;   // empty when no loop is found
    const char* remark;       // a part of the one remark expected, or empty for none
};

// GoogleTest finds this function by argument lookup, so it must stay in the namespace of LoopCase.
// Without it a failure would show the struct's raw bytes.
void PrintTo (const LoopCase& c, std::ostream* os) { *os << c.what; }

juce::StringPairArray metadataFrom (const char* text)
{
    juce::StringPairArray values;

    // Splits at every space, so neither a key nor a value can contain one. AIFF_MARKERS ends with
    // a space for this reason: the row's own text is joined directly to it. An empty text gives no
    // pairs, and a repeated key keeps its last value.
    for (const auto& pair : juce::StringArray::fromTokens (text, " ", ""))
        values.set (pair.upToFirstOccurrenceOf ("=", false, false), pair.fromFirstOccurrenceOf ("=", false, false));

    return values;
}

// Two markers at frames 1000 and 3000 of an AIFF file, with its INST chunk's loop fields.
#define AIFF_MARKERS "NumCuePoints=2 Cue0Identifier=1 Cue0Offset=1000 Cue1Identifier=2 Cue1Offset=3000 NumSampleLoops=2 "

class SourceLoopFromMetadata : public ::testing::TestWithParam<LoopCase> {};

TEST_P (SourceLoopFromMetadata, MatchesTable)
{
    const auto c = GetParam();
    const auto found = SourceLoop::fromMetadata (metadataFrom (c.metadata), c.numFrames);

    // A missing loop is compared as an empty string. Otherwise the whole text must match,
    // including the order of the attributes and the spaces between them.
    EXPECT_EQ (found.loop.has_value() ? found.loop->attributes() : juce::String(), juce::String (c.attributes));

    // An empty remark has to be a case of its own: every string contains the empty string, so the
    // search below would accept any remark.
    if (*c.remark == 0)
    {
        EXPECT_TRUE (found.remarks.isEmpty()) << found.remarks.joinIntoString ("\n");
    }
    else
    {
        // ASSERT ends this case when the count is wrong, so the remark is read only when there is
        // exactly one.
        ASSERT_EQ (found.remarks.size(), 1) << found.remarks.joinIntoString ("\n");
        EXPECT_TRUE (found.remarks[0].contains (c.remark)) << found.remarks[0];
    }
}

// The AIFF rows show the change of convention: markers at 1000 and 3000 give loopStart 1000 and
// loopEnd 2999, since the end marker lies before frame 3000. With only 2000 frames the same
// markers are refused, and the remark quotes the converted end, 2999. The row ending at 4294967295
// expects that number in its remark unchanged, which fails if the value is narrowed to 32 signed
// bits on the way.
INSTANTIATE_TEST_SUITE_P (Table, SourceLoopFromMetadata, ::testing::Values (
    // WAV "smpl": the end is the loop's last frame and is printed as it stands.
    LoopCase { "wav forward loop", "NumSampleLoops=1 Loop0Type=0 Loop0Start=1200 Loop0End=45011", 50000,
               R"(loopMode="continuous" loopStart="1200" loopEnd="45011")", "" },
    LoopCase { "wav loop over the whole sample", "NumSampleLoops=1 Loop0Type=0 Loop0Start=0 Loop0End=49999", 50000,
               R"(loopMode="continuous" loopStart="0" loopEnd="49999")", "" },
    LoopCase { "wav loop ending past the sample", "NumSampleLoops=1 Loop0Type=0 Loop0Start=0 Loop0End=50000", 50000,
               "", "does not lie inside the sample's 50000 frames" },
    LoopCase { "wav loop of one frame", "NumSampleLoops=1 Loop0Type=0 Loop0Start=700 Loop0End=700", 50000,
               "", "frames 700 to 700" },
    LoopCase { "wav loop beyond the int range", "NumSampleLoops=1 Loop0Type=0 Loop0Start=10 Loop0End=4294967295", 50000,
               "", "4294967295" },
    LoopCase { "wav ping-pong loop", "NumSampleLoops=1 Loop0Type=1 Loop0Start=10 Loop0End=20", 100,
               R"(loopMode="continuous" loopStart="10" loopEnd="20")", "forward and backward" },
    LoopCase { "wav loop played a number of times", "NumSampleLoops=1 Loop0Type=0 Loop0Start=10 Loop0End=20 Loop0PlayCount=3", 100,
               R"(loopMode="continuous" loopStart="10" loopEnd="20")", "plays 3 times" },
    LoopCase { "wav two loops", "NumSampleLoops=2 Loop0Type=0 Loop0Start=10 Loop0End=20 Loop1Type=0 Loop1Start=30 Loop1End=40", 100,
               R"(loopMode="continuous" loopStart="10" loopEnd="20")", "holds 2 loops" },
    LoopCase { "wav smpl chunk without loops", "NumSampleLoops=0 MidiUnityNote=60", 100, "", "" },
    LoopCase { "no metadata", "", 100, "", "" },

    // AIFF: loops between markers; a marker lies before the frame it names.
    LoopCase { "aiff sustain loop", AIFF_MARKERS "Loop0Type=1 Loop0StartIdentifier=1 Loop0EndIdentifier=2 Loop1Type=0", 5000,
               R"(loopMode="sustain" loopStart="1000" loopEnd="2999")", "" },
    LoopCase { "aiff release loop alone", AIFF_MARKERS "Loop0Type=0 Loop0StartIdentifier=0 Loop0EndIdentifier=0 Loop1Type=1 Loop1StartIdentifier=1 Loop1EndIdentifier=2", 5000,
               R"(loopMode="continuous" loopStart="1000" loopEnd="2999")", "" },
    LoopCase { "aiff sustain and release loops", AIFF_MARKERS "Loop0Type=1 Loop0StartIdentifier=1 Loop0EndIdentifier=2 "
                                                              "Loop1Type=1 Loop1StartIdentifier=1 Loop1EndIdentifier=2", 5000,
               R"(loopMode="sustain" loopStart="1000" loopEnd="2999")", "release loop is left out" },
    LoopCase { "aiff ping-pong sustain loop", AIFF_MARKERS "Loop0Type=2 Loop0StartIdentifier=1 Loop0EndIdentifier=2 Loop1Type=0", 5000,
               R"(loopMode="sustain" loopStart="1000" loopEnd="2999")", "sustain loop plays forward and backward" },
    LoopCase { "aiff without loops", AIFF_MARKERS "Loop0Type=0 Loop0StartIdentifier=1 Loop0EndIdentifier=2 Loop1Type=0", 5000, "", "" },
    LoopCase { "aiff loop naming a missing marker", AIFF_MARKERS "Loop0Type=1 Loop0StartIdentifier=1 Loop0EndIdentifier=7 Loop1Type=0", 5000,
               "", "names a marker the file lacks" },
    LoopCase { "aiff loop past a short sample", AIFF_MARKERS "Loop0Type=1 Loop0StartIdentifier=1 Loop0EndIdentifier=2 Loop1Type=0", 2000,
               "", "frames 1000 to 2999" }),
    CaseNames::FromWhat());
} // namespace

