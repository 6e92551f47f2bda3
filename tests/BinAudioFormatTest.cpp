/*
 * Builds sample records and byte images by hand and checks what BinAudioFormat and its stream and
 * memory-mapped readers make of them. Expected values come from small helpers that left-justify a
 * sample in 32 bits and scale it, without using the reader code. The first tests go through a
 * whole written container, later ones drive the readers directly with short, cut or unusable data,
 * and the last compare the sample converters with the framework's own. Where silence is expected,
 * the destination starts out non-zero, so a skipped frame cannot pass for a silent one.
 */
#include "ContainerWriter.h"
#include "TempFolder.h"
#include "WrittenBin.h"
#include "container/AudioWriterCompat.h"
#include "container/BinAudioFormat.h"
#include "container/BinAudioFormatReader.h"
#include "container/MemoryMappedBinReader.h"
#include "container/SampleBin.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace
{
    // The framework's fixed-to-float step, in the same single precision.
    float fixedToFloat (juce::int64 leftJustified)
    {
        // The argument must already fit 32 bits with the sample's top bit at bit 31. A 16-bit 0001
        // is passed as 65536 and gives 65536 / 2^31 = 2^-15.
        return (float) (int) leftJustified * (1.0f / (float) 0x7fffffff);
    }

    float floatFromBits (juce::uint32 bits)
    {
        float f;
        // Copying the bytes is well defined, where reading the integer through a float pointer
        // would break the aliasing rules.
        std::memcpy (&f, &bits, 4);
        return f;
    }

    juce::MemoryBlock bigEndian (const std::vector<int>& values, int bytesPerFrame)
    {
        juce::MemoryBlock out;

        for (auto v : values)
            for (int b = bytesPerFrame; --b >= 0;)
            {
                // Shifting the unsigned form keeps the two's complement bytes of negative values:
                // -2 in two bytes becomes ff fe. Bits above bytesPerFrame are dropped, so a value
                // must fit its width.
                const auto byte = (juce::uint8) ((juce::uint32) v >> (8 * b));
                out.append (&byte, 1);
            }

        return out;
    }

    // A mono record made without a container. The offset counts bytes, not frames, and the readers
    // keep using the record, so it has to outlive them.
    SampleBinSample record (int bits, int length, int dataOffset = 0, int rate = 44100)
    {
        SampleBinSample s;
        s.sampleRate = rate;
        s.bitsPerSample = bits;
        s.lengthInSamples = length;
        s.dataOffset = dataOffset;
        s.numChannels = 1;
        return s;
    }

    // Reads through any reader into ints prefilled with a pattern, so untouched frames show.
    std::vector<int> readInts (juce::AudioFormatReader& reader, juce::int64 start, int numFrames, bool* ok = nullptr)
    {
        std::vector<int> out ((size_t) numFrames, 0x55555555);
        int* dest[] = { out.data() };
        const bool result = reader.readSamples (dest, 1, 0, start, numFrames);

        if (ok != nullptr)
            *ok = result;

        return out;
    }

    // An input stream that records its own deletion.
    struct TrackedStream : juce::MemoryInputStream
    {
        TrackedStream (const juce::MemoryBlock& b, bool& deletedFlag)
            : juce::MemoryInputStream (b, false), deleted (deletedFlag) {}
        ~TrackedStream() override { deleted = true; }
        // Refers to the caller's flag, because a member of the stream itself could not be read
        // after the deletion.
        bool& deleted;
    };
}

// One frame of raw big-endian bytes and the float it must decode to. The label is also the
// sample's name in the container, by which the test finds it again.
struct DecodeCase
{
    const char* label;
    int bits;
    // The list only points at its bytes. They live as long as the case because each case is
    // initialised in place; a copied case would still refer to the original's bytes.
    std::initializer_list<unsigned char> bytes;
    float expected;
};

TEST (BinAudioFormat, DecodesEveryBitDepthBigEndianToFullScaleFloats)
{
    const DecodeCase cases[] = {
        { "16 7fff",    16, { 0x7f, 0xff },             fixedToFloat (32767LL * 65536) },
        { "16 8000",    16, { 0x80, 0x00 },             fixedToFloat (INT_MIN) },
        { "16 0001",    16, { 0x00, 0x01 },             fixedToFloat (65536) },
        { "16 fffe",    16, { 0xff, 0xfe },             fixedToFloat (-2 * 65536) },
        { "8 80",        8, { 0x80 },                   fixedToFloat (INT_MIN) },
        { "8 7f",        8, { 0x7f },                   fixedToFloat (127LL * 16777216) },
        { "8 00",        8, { 0x00 },                   0.0f },
        { "24 7fffff",  24, { 0x7f, 0xff, 0xff },       fixedToFloat (8388607LL * 256) },
        { "24 800000",  24, { 0x80, 0x00, 0x00 },       fixedToFloat (INT_MIN) },
        { "24 000001",  24, { 0x00, 0x00, 0x01 },       fixedToFloat (256) },
        { "24 ffffff",  24, { 0xff, 0xff, 0xff },       fixedToFloat (-256) },
        { "32 1.0",     32, { 0x3f, 0x80, 0x00, 0x00 }, 1.0f },
        { "32 -2.0",    32, { 0xc0, 0x00, 0x00, 0x00 }, -2.0f },   // float data are not scaled or clipped
        { "32 third",   32, { 0x3e, 0xaa, 0xaa, 0xab }, floatFromBits (0x3eaaaaab) },
    };

    std::vector<ContainerWriter::Sample> samples;

    for (const auto& c : cases)
        samples.push_back (ContainerWriter::makeRawSample (c.label, c.bytes, c.bits));

    WrittenBin w (ContainerWriter().addSamples (std::move (samples)));
    ASSERT_TRUE (w.bin.isReady());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto* s = w.bin.getSample (c.label);
        ASSERT_NE (s, nullptr);
        w.bin.loadAudioData (s);
        ASSERT_EQ (s->buffer->getNumSamples(), 1);
        // Compared exactly, without a tolerance, since the expected value went through the same
        // single-precision scaling.
        EXPECT_EQ (s->buffer->getSample (0, 0), c.expected);
    }

    // In single precision 1/2147483647 rounds to 2^-31, so integer full scale lands on
    // exact fractions: 7F FF just under 1, 80 00 exactly -1, 8-bit 7F exactly 127/128.
    EXPECT_LT (cases[0].expected, 1.0f);
    EXPECT_EQ (cases[1].expected, -1.0f);
    EXPECT_EQ (cases[5].expected, 127.0f / 128.0f);
}

TEST (BinAudioFormat, LongSamplesDecodeAcrossChunkBoundaries)
{
    // 5000 frames span three 1920-frame chunks at 24 bits and two 2880-frame chunks at 16.
    for (int bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        const int bytesPerFrame = bits / 8;
        const int maxValue = (1 << (bits - 1)) - 1;
        std::vector<int> values;

        // The remainder keeps values between -maxValue and maxValue - 1; at 16 bits, i = 1 gives
        // 7919 - 32767 = -24848. Neighbouring frames differ widely, so a frame lost or repeated at
        // a chunk seam shows. The largest product, 4999 * 7919 = 39587081, fits an int.
        for (int i = 0; i < 5000; ++i)
            values.push_back ((i * 7919) % (2 * maxValue) - maxValue);

        ContainerWriter::Sample s;
        s.name = "ramp";
        s.bitsPerSample = bits;
        s.data = bigEndian (values, bytesPerFrame);

        WrittenBin w (ContainerWriter().addEntry ("notes.txt", "abc", 3).addSamples ({ s }));
        auto* sample = w.bin.getSample ("ramp");
        ASSERT_NE (sample, nullptr);
        w.bin.loadAudioData (sample);
        ASSERT_EQ (sample->buffer->getNumSamples(), 5000);

        // The factor 2^(32 - bits) left-justifies the value: 65536 at 16 bits, 256 at 24. It is a
        // multiplication because the values can be negative. The assertion ends the test at the
        // first wrong frame instead of reporting thousands.
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ (sample->buffer->getSample (0, i), fixedToFloat ((juce::int64) values[(size_t) i] * ((juce::int64) 1 << (32 - bits)))) << i;
    }
}

TEST (BinAudioFormat, FormatDescribesTheContainerAndNeverWrites)
{
    auto s = record (16, 10);
    BinAudioFormat format (&s);

    EXPECT_EQ (format.getFormatName(), "BIN file");
    EXPECT_EQ (format.getFileExtensions(), juce::StringArray (juce::String (".bin")));
    EXPECT_EQ (format.getPossibleBitDepths(), juce::Array<int> ({ 8, 16, 24, 32 }));
    EXPECT_EQ (format.getPossibleSampleRates(),
               juce::Array<int> ({ 8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000 }));
    EXPECT_TRUE (format.canDoMono());
    EXPECT_TRUE (format.canDoStereo());

    auto out = std::make_unique<juce::MemoryOutputStream>();
    // A refused writer must leave the stream with the caller, so the pointer has to be still set
    // afterwards.
    EXPECT_EQ (createAudioWriter (format, out, 44100.0, 1, 16), nullptr);
    EXPECT_NE (out, nullptr);
}

TEST (BinAudioFormat, ReaderTakesItsPropertiesFromTheRecord)
{
    // An empty stream is enough, as no frame is read; the length of 1234 can then only come from
    // the record.
    juce::MemoryInputStream in (nullptr, 0, false);

    for (int bits : { 8, 16, 24, 32 })
    {
        auto s = record (bits, 1234, 0, 48000);
        // The format is a temporary that is gone after this statement, so the reader has to work
        // without it. The record and the stream both outlive the reader.
        std::unique_ptr<juce::AudioFormatReader> reader (BinAudioFormat (&s).createReaderFor (&in, false));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "BIN file");
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->bitsPerSample, (unsigned int) bits);
        EXPECT_EQ (reader->lengthInSamples, 1234);
        EXPECT_EQ (reader->numChannels, 1u);
        EXPECT_EQ (reader->usesFloatingPointData, bits == 32);
        EXPECT_EQ (reader->input, nullptr);   // the shared stream is never owned
    }
}

TEST (BinAudioFormat, UnusableRecordsGetNoReaderAndTheStreamIsKept)
{
    struct Case { const char* label; int rate, bits, channels; };
    const Case cases[] = { { "rate 0", 0, 16, 1 }, { "negative rate", -44100, 16, 1 },
                           { "4 bits", 44100, 4, 1 }, { "no channel", 44100, 16, 0 } };

    const juce::MemoryBlock bytes (16, true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto s = record (c.bits, 8, 0, c.rate);
        s.numChannels = c.channels;
        bool deleted = false;
        auto* stream = new TrackedStream (bytes, deleted);

        // Passing true asks for the stream to be deleted on failure. The format must not do so,
        // because the stream is shared; the test therefore still owns it and deletes it below.
        EXPECT_EQ (BinAudioFormat (&s).createReaderFor (stream, true), nullptr);
        EXPECT_FALSE (deleted);
        delete stream;
    }

    juce::MemoryInputStream in (bytes, false);
    // A format without a record answers with null as well.
    EXPECT_EQ (BinAudioFormat (nullptr).createReaderFor (&in, false), nullptr);
}

TEST (BinAudioFormat, StreamReaderZerosPastTheSampleAndPastTheFile)
{
    // Frames 0 and 1 whole, frame 2 cut after one byte, frame 3 missing entirely.
    const juce::MemoryBlock bytes (bigEndian ({ 0x1234, -2 }, 2));
    juce::MemoryBlock cut (bytes);
    const juce::uint8 half = 0xab;
    cut.append (&half, 1);

    auto s = record (16, 4);
    juce::MemoryInputStream in (cut, false);
    BinAudioFormatReader reader (&s, &in);

    // Two frames past the sample's end as well.
    const auto got = readInts (reader, 0, 6);
    // The cut frame keeps its single byte as the high byte and gets zero for the low one: 0xab00
    // left-justified is 0xab000000. Frame 3 is inside the record's four frames but past the file;
    // frames 4 and 5 are past both.
    EXPECT_EQ (got, (std::vector<int> { 0x1234 << 16, -2 * 65536, (int) 0xab000000, 0, 0, 0 }));

    // A start beyond the sample yields only zeros.
    EXPECT_EQ (readInts (reader, 10, 3), (std::vector<int> (3, 0)));
}

TEST (BinAudioFormat, UndecodableDataReadAsSilenceNotStaleMemory)
{
    const juce::MemoryBlock bytes (64, true);

    struct Case { const char* label; int bits; int offset; };
    const Case cases[] = { { "12 bits", 12, 0 }, { "40 bits", 40, 0 }, { "offset before the file", 16, -1000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::MemoryBlock filled (64);
        // The file's bytes are non-zero and so is the pattern readInts puts in the destination.
        // Zeros can therefore only appear if the reader writes them itself.
        filled.fillWith (0x7f);
        juce::MemoryInputStream in (filled, false);
        auto s = record (c.bits, 8, c.offset);
        // Built directly instead of through the format, so that the reader's own handling of a bad
        // record is what gets tested.
        BinAudioFormatReader reader (&s, &in);
        EXPECT_EQ (readInts (reader, 0, 8), (std::vector<int> (8, 0)));
    }
}

TEST (BinAudioFormat, MemoryMappedReaderDecodesOnlyFromItsMapping)
{
    TempFolder tmp;
    const auto file = tmp.getChildFile ("data.bin");
    const std::vector<int> values { 100, -100, 32767, -32768, 0, 7 };
    const auto bytes = bigEndian (values, 2);
    file.replaceWithData (bytes.getData(), bytes.getSize());

    auto s = record (16, (int) values.size());
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader (BinAudioFormat (&s).createMemoryMappedReader (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);

    bool ok = true;
    readInts (*reader, 0, 2, &ok);
    EXPECT_FALSE (ok) << "nothing is mapped yet";

    ASSERT_TRUE (reader->mapEntireFile());
    // The section is counted in frames: 12 bytes at two bytes a frame make 0 to 6.
    EXPECT_EQ (reader->getMappedSection(), juce::Range<juce::int64> (0, 6));

    // Frames past the sample's end are zeros, not a refusal.
    const auto got = readInts (*reader, 2, 6, &ok);
    EXPECT_TRUE (ok);
    EXPECT_EQ (got, (std::vector<int> { 32767 << 16, INT_MIN, 0, 7 << 16, 0, 0 }));

    float frame = 1.0f;
    reader->getSample (2, &frame);
    EXPECT_EQ (frame, fixedToFloat (32767LL << 16));
    reader->getSample (6, &frame);
    EXPECT_EQ (frame, 0.0f);

    juce::Range<float> level;
    // A request for 100 frames is held to the six there are. The lowest, -32768, gives -1, and the
    // highest, 32767, about 0.99997, hence the tolerance. A range starting at frame 6 holds
    // nothing and gives an empty level.
    reader->readMaxLevels (0, 100, &level, 1);
    EXPECT_NEAR (level.getStart(), -1.0f, 1.0e-4f);
    EXPECT_NEAR (level.getEnd(), 1.0f, 1.0e-4f);
    reader->readMaxLevels (6, 10, &level, 1);
    EXPECT_TRUE (level.isEmpty());
}

TEST (BinAudioFormat, MemoryMappedReaderNeverReadsBeyondTheFile)
{
    TempFolder tmp;
    const auto file = tmp.getChildFile ("data.bin");
    const auto bytes = bigEndian ({ 1, 2, 3, 4 }, 2);
    file.replaceWithData (bytes.getData(), bytes.getSize());

    // A record claiming 100 frames from the file's last frame on.
    auto s = record (16, 100, 6);
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader (BinAudioFormat (&s).createMemoryMappedReader (file));
    ASSERT_NE (reader, nullptr);
    reader->mapEntireFile();
    // The record starts at byte 6 of an 8-byte file, so only one two-byte frame can be mapped,
    // whatever length it claims.
    EXPECT_EQ (reader->getMappedSection(), juce::Range<juce::int64> (0, 1));

    bool ok = true;
    EXPECT_EQ (readInts (*reader, 0, 1, &ok), (std::vector<int> { 4 << 16 }));
    EXPECT_TRUE (ok);
    // Frame 1 is inside the claimed 100 frames but not in the mapping, so the read is refused;
    // only frames past the record's own end are filled with zeros.
    readInts (*reader, 0, 2, &ok);
    EXPECT_FALSE (ok);

    float frame = 1.0f;
    // getSample has no result to report a refusal with, so an unmapped frame comes back as zero.
    reader->getSample (50, &frame);
    EXPECT_EQ (frame, 0.0f);
}

TEST (BinAudioFormat, NoMemoryMappedReaderForWhatCannotBeStreamed)
{
    TempFolder tmp;
    const auto file = tmp.getChildFile ("data.bin");
    // Ten bytes are enough for four frames at 16 or 12 bits, so the record, not a short file, must
    // be what causes the refusal.
    file.replaceWithText ("0123456789");

    struct Case { const char* label; SampleBinSample s; juce::File f; };
    Case cases[] = { { "missing file", record (16, 4), tmp.getChildFile ("none.bin") },
                     { "length 0", record (16, 0), file },
                     { "negative length", record (16, -5), file },
                     { "rate 0", record (16, 4, 0, 0), file },
                     { "12 bits", record (12, 4), file } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (BinAudioFormat (&c.s).createMemoryMappedReader (c.f), nullptr);
    }
}

// The framework's own converters, which the reader's mono fast path must reproduce.
struct FrameworkConverters : juce::AudioFormatReader
{
    using juce::AudioFormatReader::ReadHelper;
};

TEST (BinAudioFormat, MonoConversionMatchesTheFrameworkConvertersBitForBit)
{
    // Odd frame counts exercise the tails after the vector loops.
    juce::Random random (1234);
    const int numFrames = 1001;
    juce::MemoryBlock source ((size_t) numFrames * 4);

    for (size_t i = 0; i < source.getSize(); ++i)
        source[i] = (char) random.nextInt (256);

    using BE = juce::AudioData::BigEndian;

    for (int bits : { 8, 16, 24, 32 })
    {
        for (bool isFloat : { false, true })
        {
            if (isFloat && bits != 32)
                continue;

            SCOPED_TRACE (juce::String (bits) + (isFloat ? " float" : " int"));
            // Both buffers start with the same pattern, and conversion begins at index 3. A write
            // to the first three entries by one converter alone would make the buffers differ.
            std::vector<int> expected ((size_t) numFrames + 3, 0x11111111), got (expected);
            // Float results are also written through int pointers, so the comparison is of bit
            // patterns. Random bytes can form NaNs, which would never compare equal as floats.
            int* e[] = { expected.data() };
            int* g[] = { got.data() };

            switch (bits)
            {
                case 8:  FrameworkConverters::ReadHelper<juce::AudioData::Int32, juce::AudioData::Int8,  BE>::read (e, 3, 1, source.getData(), 1, numFrames); break;
                case 16: FrameworkConverters::ReadHelper<juce::AudioData::Int32, juce::AudioData::Int16, BE>::read (e, 3, 1, source.getData(), 1, numFrames); break;
                case 24: FrameworkConverters::ReadHelper<juce::AudioData::Int32, juce::AudioData::Int24, BE>::read (e, 3, 1, source.getData(), 1, numFrames); break;
                default:
                    if (isFloat)
                        FrameworkConverters::ReadHelper<juce::AudioData::Float32, juce::AudioData::Float32, BE>::read (e, 3, 1, source.getData(), 1, numFrames);
                    else
                        FrameworkConverters::ReadHelper<juce::AudioData::Int32, juce::AudioData::Int32, BE>::read (e, 3, 1, source.getData(), 1, numFrames);
                    break;
            }

            BinAudioFormatReader::copySampleData<BE> ((unsigned int) bits, isFloat, g, 3, 1, source.getData(), 1, numFrames);
            EXPECT_EQ (got, expected);
        }
    }
}

TEST (BinAudioFormat, InterleavedConversionSkipsNullAndZerosSurplusChannels)
{
    const auto source = bigEndian ({ 1, 2, 3, 4 }, 2);   // two frames of two channels
    std::vector<int> left (2, 9), extra (2, 9);
    int* dest[] = { left.data(), nullptr, extra.data() };

    // Channel 0 takes values 1 and 3, every second one. The null entry drops channel 1, and the
    // third destination has no source channel, so it is cleared.
    BinAudioFormatReader::copySampleData<juce::AudioData::BigEndian> (16, false, dest, 0, 3, source.getData(), 2, 2);
    EXPECT_EQ (left, (std::vector<int> { 1 << 16, 3 << 16 }));
    EXPECT_EQ (extra, (std::vector<int> { 0, 0 }));

    // A depth the converters do not know leaves silence.
    std::vector<int> mono (2, 9);
    int* monoDest[] = { mono.data() };
    BinAudioFormatReader::copySampleData<juce::AudioData::BigEndian> (12, false, monoDest, 0, 1, source.getData(), 1, 2);
    EXPECT_EQ (mono, (std::vector<int> { 0, 0 }));
}
