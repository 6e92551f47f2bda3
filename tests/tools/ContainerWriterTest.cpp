#include <gtest/gtest.h>

#include "ContainerWriter.h"

#include <cstring>

// The sizes a packer checks before writing: samples streamed from their sources are
// measured, not held, so containers far beyond the format's reach can be refused
// without ever touching their data.
TEST (ContainerWriter, MeasuresContainersBeyondTheOffsetLimit)
{
    const auto streamed = [] (const std::string& name, int frames)
    {
        ContainerWriter::Sample s;
        s.name = name;
        s.bitsPerSample = 32;
        s.numFrames = frames;
        s.writeFrames = [] (juce::OutputStream&) { ADD_FAILURE() << "measuring must not write"; return false; };
        return s;
    };

    // 4 + 7 + 4 bytes of "samples" entry, then one 21-byte record per one-letter name.
    ContainerWriter one;
    one.addSamples ({ streamed ("a", 500000000) });
    EXPECT_EQ (one.getLargestDataOffset(), 15 + 21);
    EXPECT_EQ (one.getTotalSize(), 15 + 21 + 2000000000LL);

    // The second sample would start past 2 GiB: its offset cannot be written.
    ContainerWriter two;
    two.addSamples ({ streamed ("a", 600000000), streamed ("b", 10) });
    EXPECT_EQ (two.getLargestDataOffset(), 15 + 42 + 2400000000LL);
    EXPECT_GT (two.getLargestDataOffset(), ContainerWriter::maxDataOffset);
}

TEST (ContainerWriter, StreamedFramesMustMatchTheirCount)
{
    // A source that delivers fewer frames than it promised would shift every later
    // sample's data away from its recorded offset: the write fails instead.
    ContainerWriter::Sample s;
    s.name = "short";
    s.bitsPerSample = 16;
    s.numFrames = 4;
    s.writeFrames = [] (juce::OutputStream& out) { return out.writeShort (1) && out.writeShort (2); };

    ContainerWriter writer;
    writer.addSamples ({ s });
    juce::MemoryOutputStream out;
    EXPECT_FALSE (writer.writeTo (out));
}

// Containers of mono samples keep the layout every build reads, byte for byte.
TEST (ContainerWriter, MonoTablesKeepTheirLayout)
{
    ContainerWriter writer;
    writer.addSamples ({ ContainerWriter::makeRawSample ("a", { 0x7f, 0x80 }, 8) });
    const auto bytes = writer.build();

    const unsigned char expected[] = {
        7, 0, 0, 0, 's', 'a', 'm', 'p', 'l', 'e', 's',   // the entry's name
        1, 0, 0, 0,                                        // one record
        1, 0, 0, 0, 'a',                                   // its name
        0x44, 0xac, 0, 0,                                  // 44100 Hz
        2, 0, 0, 0,                                        // two frames
        8, 0, 0, 0,                                        // of 8 bits
        36, 0, 0, 0,                                       // from byte 36 on
        0x7f, 0x80
    };

    ASSERT_EQ (bytes.getSize(), sizeof (expected));
    EXPECT_EQ (std::memcmp (bytes.getData(), expected, sizeof (expected)), 0);
    EXPECT_EQ (writer.getTotalSize(), (juce::int64) sizeof (expected));
}

// One stereo sample moves the whole table to the layout with channel counts; the
// sizes a packer checks before writing count both channels.
TEST (ContainerWriter, AStereoSampleWritesTheTableWithChannels)
{
    ContainerWriter::Sample streamed;
    streamed.name = "b";
    streamed.bitsPerSample = 24;
    streamed.numChannels = 2;
    streamed.numFrames = 1000;
    streamed.writeFrames = [] (juce::OutputStream& out) { return out.writeRepeatedByte (0, 6000); };

    ContainerWriter writer;
    writer.addSamples ({ ContainerWriter::makeRawSample ("a", { 0x7f, 0x80 }, 8), streamed });
    EXPECT_EQ (ContainerWriter::layoutFor ({ ContainerWriter::makeRawSample ("a", {}, 8) }), 1);

    // "samples.v2", its byte count and record count, two records of 25 bytes, the 0 after it.
    const juce::int64 directory = 4 + 10 + 4 + 4 + 2 * 25 + 4;
    EXPECT_EQ (writer.getLargestDataOffset(), directory + 2);
    EXPECT_EQ (writer.getTotalSize(), directory + 2 + 6000);

    const auto bytes = writer.build();
    ASSERT_EQ ((juce::int64) bytes.getSize(), writer.getTotalSize());
    juce::MemoryInputStream in (bytes, false);
    in.setPosition (14);
    EXPECT_EQ (in.readInt(), 4 + 2 * 25) << "older builds skip the table by this count";
    EXPECT_EQ (in.readInt(), 2);
    in.setPosition (14 + 4 + 4 + 25 + 4 + 1 + 8);
    EXPECT_EQ (in.readInt(), 24);
    EXPECT_EQ (in.readInt(), (int) directory + 2) << "the second sample's data follow the first's";
    EXPECT_EQ (in.readInt(), 2);
    EXPECT_EQ (in.readInt(), 0) << "the directory ends after the table";
}
