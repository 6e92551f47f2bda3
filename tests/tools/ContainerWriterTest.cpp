#include <gtest/gtest.h>

#include "ContainerWriter.h"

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
