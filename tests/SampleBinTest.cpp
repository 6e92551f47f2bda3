#include "ContainerWriter.h"
#include "TempFolder.h"
#include "WrittenBin.h"
#include "Limits.h"
#include "container/SampleBin.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

namespace
{
    // Encodes a fully transparent picture, as the image is cleared on creation. The tests tell
    // pictures apart by their size alone, so each picture that must be recognised gets a width of
    // its own.
    juce::MemoryBlock pngBytes (int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    // A sine scaled by a factor that climbs from 1/7 to 1 and starts over every seven frames, so
    // neighbouring frames differ clearly and a read that is off by one frame shows up. The peak of
    // 0.9 stays below full scale, so the conversion to 16 bits does not clip.
    std::vector<float> testSignal (int numFrames)
    {
        std::vector<float> v ((size_t) numFrames);

        for (int i = 0; i < numFrames; ++i)
            v[(size_t) i] = 0.9f * std::sin ((float) i * 0.01f) * (float) ((i % 7) + 1) / 7.0f;

        return v;
    }

    std::string path (const juce::File& f) { return f.getFullPathName().toStdString(); }
}

TEST (SampleBin, StartsEmptyWithStreamingOff)
{
    SampleBin bin;
    EXPECT_FALSE (bin.isReady());
    EXPECT_TRUE (bin.getSetupXml().empty());
    EXPECT_TRUE (bin.getBackground().isNull());
    EXPECT_FALSE (bin.getDfdSettings().enabled);
    EXPECT_EQ (bin.getDfdSettings().preloadFrames, -1);
    EXPECT_EQ (bin.getDfdSettings().loadFrames, 0);
    EXPECT_EQ (bin.getDfdSettings().numRingBuffers, 0);
    EXPECT_EQ (bin.getDfdSettings().loadAtFramesLeft, 0);
    EXPECT_FALSE (bin.isOpen());

    // Reading before any open must return quietly and leave the bin in the state checked above.
    bin.read();   // without a file
    EXPECT_FALSE (bin.isReady());
}

TEST (SampleBin, ReadsPicturesSetupTextAndTheSampleTable)
{
    // Lengths follow from the byte counts: six bytes of 24-bit mono are two frames, one byte at 8
    // bits is one frame, and the duplicate's two bytes at 16 bits are one frame.
    auto first = ContainerWriter::makeRawSample ("piano C4", { 1, 2, 3, 4, 5, 6 }, 24, 22050);
    auto second = ContainerWriter::makeRawSample ("piano D4", { 9 }, 8, 48000);
    auto duplicate = ContainerWriter::makeRawSample ("piano C4", { 7, 7 }, 16);

    ContainerWriter writer;
    // The order of entries is part of the test. The second logo.png must win over the first, and
    // the last setup text comes after the sample table, where reading has already ended.
    // "strip.png.old" must still count as a picture although its name goes on after ".png".
    writer.addEntry ("notes.txt", "skip me", 7)
          .addEntry ("background.png", pngBytes (40, 30))
          .addEntry ("logo.png", pngBytes (5, 5))
          .addEntry ("strip.png.old", pngBytes (6, 2))
          .addSetupXml ("<Instrument/>")
          .addEntry ("logo.png", pngBytes (8, 9))
          .addEntry ("broken.png", "not a picture", 13)
          .addSamples ({ first, second, duplicate })
          .addSetupXml ("<Late/>");

    WrittenBin w (writer);
    ASSERT_TRUE (w.opened);
    ASSERT_TRUE (w.bin.isReady());
    EXPECT_EQ (w.bin.getPath(), path (w.file));

    EXPECT_EQ (w.bin.getBackground().getWidth(), 40);
    // The three are logo, strip and broken. The two logo entries share one place, the background
    // is kept apart from the named pictures, and notes.txt is no picture.
    EXPECT_EQ (w.bin.getImages().size(), 3u);
    EXPECT_EQ (w.bin.getImage ("background"), nullptr);
    ASSERT_NE (w.bin.getImage ("logo"), nullptr);
    EXPECT_EQ (w.bin.getImage ("logo")->getWidth(), 8) << "a later picture replaces the earlier one";
    ASSERT_NE (w.bin.getImage ("strip"), nullptr);
    EXPECT_EQ (w.bin.getImage ("strip")->getWidth(), 6);
    EXPECT_EQ (w.bin.getImage ("logo.png"), nullptr);
    ASSERT_NE (w.bin.getImage ("broken"), nullptr) << "bytes that do not decode store a null picture";
    EXPECT_TRUE (w.bin.getImage ("broken")->isNull());

    EXPECT_EQ (w.bin.getSetupXml(), "<Instrument/>") << "setup text after the sample table is never read";

    ASSERT_EQ (w.bin.getSamples().size(), 3u);
    const auto& s = w.bin.getSamples()[0];
    EXPECT_EQ (s.name, "piano C4");
    EXPECT_EQ (s.sampleRate, 22050);
    EXPECT_EQ (s.lengthInSamples, 2);
    EXPECT_EQ (s.bitsPerSample, 24);
    EXPECT_EQ (s.numChannels, 1);
    // The table holds descriptions only. Until loadAudioData is called a sample has neither a
    // buffer nor a reader, so code that walks the table cannot count on audio being there.
    EXPECT_EQ (s.buffer, nullptr);
    EXPECT_EQ (s.reader, nullptr);
    EXPECT_FALSE (s.streamed);

    // The data offset points at the record's bytes in the file.
    juce::MemoryBlock fileBytes;
    w.file.loadFileAsData (fileBytes);
    EXPECT_EQ (fileBytes[(size_t) s.dataOffset + 3], 4);
    EXPECT_EQ (fileBytes[(size_t) w.bin.getSamples()[1].dataOffset], 9);

    // Comparing addresses shows that the lookup returns the table's own element and not a copy, so
    // what is loaded through the pointer is seen by everyone who uses the table.
    EXPECT_EQ (w.bin.getSample ("piano C4"), &w.bin.getSamples()[0]) << "the first of two equal names";
    EXPECT_EQ (w.bin.getSample ("piano D4"), &w.bin.getSamples()[1]);
    EXPECT_EQ (w.bin.getSample ("piano"), nullptr);
}

TEST (SampleBin, ZeroBytesEndEntryNamesAndSetupTextButNotSampleNames)
{
    // The lengths are given by hand because a string built from a plain literal would stop at the
    // zero: four characters of text, the zero and seven more make 12. The same holds for the three
    // bytes of the sample name and the 16 of the knob entry.
    const std::string cutText ("<A/>\0garbage", 12);
    const std::string zeroName ("a\0b", 3);

    ContainerWriter writer;
    // Two setup entries stand before the sample table. The later one replaces the earlier, and its
    // text is cut at the zero, so "<A/>" is left.
    writer.addSetupXml ("<First/>")
          .addEntry ("setup.xml", cutText.data(), cutText.size())
          .addEntry (std::string ("knob.png\0ignored", 16), pngBytes (3, 3))
          .addSamples ({ ContainerWriter::makeRawSample (zeroName, { 1 }, 8) });

    WrittenBin w (writer);
    ASSERT_TRUE (w.bin.isReady());
    EXPECT_EQ (w.bin.getSetupXml(), "<A/>");
    EXPECT_NE (w.bin.getImage ("knob"), nullptr);
    ASSERT_EQ (w.bin.getSamples().size(), 1u);
    EXPECT_EQ (w.bin.getSamples()[0].name, zeroName);
    // Sample names are compared over their whole length. If the zero ended the name, "a" would
    // find the sample and two names that differ only after a zero would fall together.
    EXPECT_EQ (w.bin.getSample ("a"), nullptr);
    EXPECT_NE (w.bin.getSample (zeroName), nullptr);
}

TEST (SampleBin, EmptySampleTableStillMakesTheContainerReady)
{
    // A negative record count means the same as zero: no records, but a sample table was found,
    // and that is what makes the bin ready.
    for (int count : { 0, -3 })
    {
        WrittenBin w (ContainerWriter().addRawName ("samples").addRawInt (count));
        EXPECT_TRUE (w.bin.isReady()) << count;
        EXPECT_TRUE (w.bin.getSamples().empty());
    }

    WrittenBin empty (ContainerWriter().addSamples ({}));
    EXPECT_TRUE (empty.bin.isReady());
}

// Damaged containers: none may crash, hang or allocate more than the file holds; every
// one ends not ready with no sample table, except where a length means "nothing".
TEST (SampleBin, DamagedDirectoriesEndNotReady)
{
    // Writes one table record by hand. The stated name length is separate from the bytes that
    // follow, so the two can disagree, which is how the negative and huge name lengths below are
    // made.
    const auto record = [] (ContainerWriter& w, int nameLength, const std::string& name)
    {
        w.addRawInt (nameLength).addRaw (name.data(), name.size());
        for (int v : { 44100, 1, 16, 0 })
            w.addRawInt (v);
    };

    // One damaged container: build writes its bytes into a fresh writer, and ready is what isReady
    // must say afterwards. The label goes into the failure message, since the cases share the same
    // checks.
    struct Case
    {
        const char* label;
        std::function<void (ContainerWriter&)> build;
        bool ready;
    };

    // Several huge lengths are followed by a valid, empty sample table. A reader that shrugged off
    // the bad length and read on would find that table and report ready, so the false in those
    // rows proves that reading stopped. Signs matter by place: a negative name length ends the
    // directory, while a negative payload length counts as an empty payload and reading goes on,
    // hence the one true at the end.
    const Case cases[] = {
        { "empty file",               [] (ContainerWriter&) {}, false },
        { "first length zero",        [] (ContainerWriter& w) { w.addRawInt (0); }, false },
        { "first length negative",    [] (ContainerWriter& w) { w.addRawInt (-1).addRaw ("samples", 7); }, false },
        { "three bytes only",         [] (ContainerWriter& w) { w.addRaw ("\x07\x00\x00", 3); }, false },
        { "huge name length",         [] (ContainerWriter& w) { w.addRawInt (INT_MAX).addRaw ("samples", 7); }, false },
        { "name cut by the end",      [] (ContainerWriter& w) { w.addRawInt (20).addRaw ("samp", 4); }, false },
        { "no sample table",          [] (ContainerWriter& w) { w.addSetupXml ("<X/>"); }, false },
        { "later length negative",    [] (ContainerWriter& w) { w.addSetupXml ("<X/>").addRawInt (-7).addSamples ({}); }, false },
        { "huge payload",             [] (ContainerWriter& w) { w.addRawName ("notes.txt").addRawInt (INT_MAX).addSamples ({}); }, false },
        { "huge picture payload",     [] (ContainerWriter& w) { w.addRawName ("logo.png").addRawInt (INT_MAX).addSamples ({}); }, false },
        { "huge setup payload",       [] (ContainerWriter& w) { w.addRawName ("setup.xml").addRawInt (INT_MAX).addSamples ({}); }, false },
        { "payload cut by the end",   [] (ContainerWriter& w) { w.addRawName ("notes.txt").addRawInt (100).addRaw ("0123456789", 10); }, false },
        { "huge record count",        [&] (ContainerWriter& w) { w.addRawName ("samples").addRawInt (INT_MAX); record (w, 1, "a"); }, false },
        { "fewer records than count", [&] (ContainerWriter& w) { w.addRawName ("samples").addRawInt (3); record (w, 1, "a"); }, false },
        { "record name negative",     [&] (ContainerWriter& w) { w.addRawName ("samples").addRawInt (1); record (w, -4, ""); }, false },
        { "record name huge",         [&] (ContainerWriter& w) { w.addRawName ("samples").addRawInt (1); record (w, INT_MAX, "a"); }, false },
        { "record cut in its fields", [] (ContainerWriter& w) { w.addRawName ("samples").addRawInt (1).addRawInt (1).addRaw ("a", 1).addRawInt (44100); }, false },
        { "negative payload is empty", [] (ContainerWriter& w) { w.addRawName ("notes.txt").addRawInt (-5).addSamples ({}); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ContainerWriter writer;
        c.build (writer);
        WrittenBin w (writer);
        EXPECT_EQ (w.bin.isReady(), c.ready);
        // This holds for the ready case too, because its sample table is written without records.
        // It also shows that a table cut short leaves none of its complete records behind, as in
        // the row with one record where three are announced.
        EXPECT_TRUE (w.bin.getSamples().empty());
    }

    // Entries before the damage stay as read.
    ContainerWriter writer;
    writer.addSetupXml ("<Kept/>").addRawName ("notes.txt").addRawInt (INT_MAX);
    WrittenBin w (writer);
    EXPECT_FALSE (w.bin.isReady());
    EXPECT_EQ (w.bin.getSetupXml(), "<Kept/>");
}

// Records are outside input too. A record's length is limited, when the table is read,
// to the frames the file really holds from its data offset: buffers are sized from
// that length (so a bogus 2^31-frame record costs at most what the file can fill), and
// voices, which play a buffer for the record's length, stay inside it. Data that cannot
// be decoded leave a silent buffer of that length.
TEST (SampleBin, RecordsAreBoundedByTheFileAndUndecodableDataAreSilent)
{
    // Big-endian 16-bit frames: 0x4000 is 16384, and 16384 / 32768 gives the 0.5 that is expected
    // from each sounding frame.
    const std::initializer_list<unsigned char> fourFrames { 0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x40, 0x00 };

    // An empty length or offset keeps what the writer works out itself; a value replaces only that
    // field of the record, while the eight data bytes stay the same.
    struct Case
    {
        const char* label;
        int bits, rate;
        std::optional<int> length, offset;
        int expectedLength;
        bool silent;
    };

    // The expected length is the smaller of the stated length and the frames that fit. INT_MAX
    // frames of two bytes shrink to 4, as eight bytes are left. At 12 bits eight frames must fit
    // in the same eight bytes, so such a frame counts as one byte, not one and a half. At 2^30
    // bits a single frame is far larger than the file, so none fits. A sample rate of 0 keeps its
    // length but gives silence.
    const Case cases[] = {
        { "sound record",         16, 44100, {},            {},          4, false },
        { "length far too long",  16, 44100, INT_MAX,       {},          4, false },
        { "negative length",      16, 44100, -10,           {},          0, true },
        { "offset past the end",  16, 44100, {},            1000000000,  0, true },
        { "negative offset",      16, 44100, {},            -8,          0, true },
        { "sample rate 0",        16, 0,     {},            {},          4, true },
        { "12 bits",              12, 44100, 8,             {},          8, true },
        { "0 bits",               0,  44100, 8,             {},          8, true },
        { "absurd bit depth",     1 << 30, 44100, 8,        {},          0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto s = ContainerWriter::makeRawSample ("s", fourFrames, c.bits, c.rate);
        s.lengthOverride = c.length;
        s.dataOffsetOverride = c.offset;

        WrittenBin w (ContainerWriter().addSamples ({ s }));
        ASSERT_TRUE (w.bin.isReady());
        auto* sample = w.bin.getSample ("s");
        EXPECT_EQ (sample->lengthInSamples, c.expectedLength);

        w.bin.loadAudioData (sample);
        // Even a record cut down to no frames gets a buffer, with one channel and zero samples, so
        // a caller that has loaded a sample need not treat null as a special case.
        ASSERT_NE (sample->buffer, nullptr);
        ASSERT_EQ (sample->buffer->getNumSamples(), c.expectedLength);
        EXPECT_EQ (sample->buffer->getNumChannels(), 1);

        for (int i = 0; i < c.expectedLength; ++i)
            EXPECT_EQ (sample->buffer->getSample (0, i), c.silent ? 0.0f : 0.5f) << i;
    }
}

TEST (SampleBin, OpenFailsForNothingToRead)
{
    TempFolder tmp;
    struct Case { const char* label; std::string path; };
    const Case cases[] = { { "empty path", "" },
                           { "missing file", path (tmp.getChildFile ("missing.bin")) },
                           { "a folder", path (tmp.getFolder()) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SampleBin bin;
        EXPECT_FALSE (bin.open (c.path));
        // The path is kept even though opening failed, so the caller can still say which file was
        // asked for.
        EXPECT_EQ (bin.getPath(), c.path);
        bin.read();
        EXPECT_FALSE (bin.isReady());
    }
}

// Loading loose text returns true only if text was taken over. Each failing call must leave the
// container's text in place, which is why "<FromBin/>" is checked again after the failures.
TEST (SampleBin, LooseSetupTextReplacesTheContainersOnlyWhenItHasContent)
{
    WrittenBin w (ContainerWriter().addSetupXml ("<FromBin/>").addSamples ({}));
    const auto xml = w.folder.getChildFile ("Vormak_Halvic.xml");

    EXPECT_FALSE (w.bin.loadSetupXMLFromFile (path (xml)));
    EXPECT_FALSE (w.bin.loadSetupXMLFromFile (""));

    // Creates a file of zero bytes. It exists and can be opened, but an empty text must not wipe
    // out the one that came with the container.
    xml.create();
    EXPECT_FALSE (w.bin.loadSetupXMLFromFile (path (xml)));
    EXPECT_EQ (w.bin.getSetupXml(), "<FromBin/>");

    // A folder opens as a stream on some systems, but there is no text in it.
    EXPECT_FALSE (w.bin.loadSetupXMLFromFile (path (w.folder.getFolder())));
    EXPECT_EQ (w.bin.getSetupXml(), "<FromBin/>");

    // The bytes c3 b6 are one accented letter in UTF-8. The wrapper tells JUCE the encoding, and
    // the check below expects the same two bytes back, so the text must pass through unchanged.
    xml.replaceWithText (juce::CharPointer_UTF8 ("<Loose name=\"K\xc3\xb6rper\"/>"));
    EXPECT_TRUE (w.bin.loadSetupXMLFromFile (path (xml)));
    EXPECT_EQ (w.bin.getSetupXml(), "<Loose name=\"K\xc3\xb6rper\"/>");
}

// The return value tells whether the file could be read, not whether it held a picture. The widths
// 4, 12 and 20 show which picture is held at each step.
TEST (SampleBin, LooseBackgroundIsReadAfreshEachTimeAndCountsAsLoadedEvenWhenItIsNoImage)
{
    WrittenBin w (ContainerWriter().addEntry ("background.png", pngBytes (4, 4)).addSamples ({}));
    const auto png = w.folder.getChildFile ("Vormak_Halvic.png");

    // The file does not exist yet, so the call fails and the container's background stays.
    EXPECT_FALSE (w.bin.loadBackgroundFromFile (path (png)));
    EXPECT_EQ (w.bin.getBackground().getWidth(), 4);

    const auto bytes = pngBytes (12, 7);
    png.replaceWithData (bytes.getData(), bytes.getSize());
    EXPECT_TRUE (w.bin.loadBackgroundFromFile (path (png)));
    EXPECT_EQ (w.bin.getBackground().getWidth(), 12);

    // A reload after the file was edited shows the new picture, not the one held before.
    const auto edited = pngBytes (20, 5);
    // The path stays the same and only the content changes. A loader that caches by path, as
    // juce::ImageCache does for files, would hand back the picture of width 12 here.
    png.replaceWithData (edited.getData(), edited.getSize());
    EXPECT_TRUE (w.bin.loadBackgroundFromFile (path (png)));
    EXPECT_EQ (w.bin.getBackground().getWidth(), 20);

    const auto notAnImage = w.folder.getChildFile ("other.png");
    notAnImage.replaceWithText ("not a picture");
    EXPECT_TRUE (w.bin.loadBackgroundFromFile (path (notAnImage)));
    // Unlike a missing file, a file that does not decode does replace the background, here with a
    // null picture.
    EXPECT_TRUE (w.bin.getBackground().isNull());
}

TEST (SampleBin, LongSamplesStreamAboveThePreloadPlusTwoRefills)
{
    // The limit is the preload plus two loads: 44100 + 2 * 22050 = 88200 frames. One sample has
    // exactly that many and is held whole; the other has one more and streams.
    const auto signal = testSignal (88201);
    std::vector<float> shorter (signal.begin(), signal.end() - 1);

    WrittenBin w (ContainerWriter().addSamples ({ ContainerWriter::makeSample ("held", shorter, 16),
                                                  ContainerWriter::makeSample ("streamed", signal, 16) }));
    auto* held = w.bin.getSample ("held");
    auto* streamed = w.bin.getSample ("streamed");

    w.bin.setupDfd (true, 2, 44100, 22050, 11025);
    w.bin.loadAudioData (held);
    w.bin.loadAudioData (streamed);

    // A container of 16-bit samples streams through 16-bit rings, which no float
    // sample may borrow.
    ASSERT_EQ (w.bin.getRingBuffers().size(), 2u);
    EXPECT_EQ (w.bin.getRingBuffers()[0]->getFormat(), FrameFormat::int16);
    EXPECT_EQ (w.bin.requestRingBuffer (FrameFormat::float32), nullptr);

    EXPECT_FALSE (held->streamed);
    EXPECT_EQ (held->reader, nullptr);
    EXPECT_EQ (held->buffer->getNumSamples(), 88200);
    EXPECT_EQ (held->buffer->getFormat(), FrameFormat::int16);
    EXPECT_EQ (held->buffer->getSizeInBytes(), 88200u * 2u) << "16-bit data stay 16-bit in memory";

    ASSERT_TRUE (streamed->streamed);
    ASSERT_NE (streamed->reader, nullptr);
    EXPECT_EQ (streamed->buffer->getNumSamples(), 44100);
    // The mapping covers the sample from its first frame, not just the part after the preload, so
    // the reader can be asked for any frame.
    EXPECT_EQ (streamed->reader->getMappedSection(), juce::Range<juce::int64> (0, 88201));

    // A second load leaves the loaded data alone.
    auto* buffer = streamed->buffer.get();
    static_cast<std::int16_t*> (buffer->getWritePointer (0))[0] = 1234;
    w.bin.loadAudioData (streamed);
    EXPECT_EQ (streamed->buffer.get(), buffer);
    EXPECT_EQ (streamed->buffer->getSample (0, 0), 1234.0f / 32768.0f);

    // A loop further in keeps its frames in memory: the sample loads again,
    // holding them, and streams only what follows when enough is left to stream.
    w.bin.loadAudioData (streamed, 40000);
    EXPECT_EQ (streamed->buffer.get(), buffer) << "the preload already holds the loop";
    w.bin.loadAudioData (streamed, 44101);
    EXPECT_FALSE (streamed->streamed) << "too little past the loop to stream";
    EXPECT_EQ (streamed->buffer->getNumSamples(), 88201);
    EXPECT_EQ (streamed->buffer->getSample (0, 0), signal[0]);
    // The sample is now held whole, so the buffers are dropped before the smaller preload can take
    // effect. With 30000 frames kept, 58201 remain, more than the 44100 of two loads, and the
    // sample streams with a buffer of 30000.
    w.bin.resetAudioBuffers();
    w.bin.setupDfd (true, 2, 20000, 22050, 11025);
    w.bin.loadAudioData (streamed);
    w.bin.loadAudioData (streamed, 30000);
    ASSERT_TRUE (streamed->streamed);
    EXPECT_EQ (streamed->buffer->getNumSamples(), 30000);
    w.bin.resetAudioBuffers();
    w.bin.setupDfd (true, 2, 44100, 22050, 11025);
    w.bin.loadAudioData (streamed);

    // Streaming through the mapping from any frame gives what the whole-file decode
    // gives, as floats and as the 16-bit frames the rings hold; past the end, zeros.
    juce::AudioBuffer<float> viaMapping (1, 88201);
    ASSERT_TRUE (streamed->reader->read (&viaMapping, 0, 30000, 0, true, false));
    ASSERT_TRUE (streamed->reader->read (&viaMapping, 30000, 58201, 30000, true, false));
    // Filled with 77 and 100 frames too long, so a frame that the reader skips stays visible. The
    // second read asks for 58201 + 100 frames from 30000 on, and the surplus must come back as
    // zeros instead of making the read fail.
    std::vector<std::int16_t> asInt16 (88201 + 100, 77);
    ASSERT_TRUE (streamed->reader->readInt16 (asInt16.data(), 0, 30000));
    ASSERT_TRUE (streamed->reader->readInt16 (asInt16.data() + 30000, 30000, 58201 + 100));
    std::vector<std::int16_t> outside (64, 77);
    ASSERT_TRUE (streamed->reader->readInt16 (outside.data(), 88201 + 1000, 32));
    ASSERT_TRUE (streamed->reader->readInt16 (outside.data() + 32, -1000, 32));
    EXPECT_TRUE (std::all_of (outside.begin(), outside.end(), [] (std::int16_t v) { return v == 0; })) << "before the start and past the end";

    w.bin.resetAudioBuffers();
    EXPECT_EQ (streamed->buffer, nullptr);
    EXPECT_EQ (streamed->reader, nullptr);
    EXPECT_FALSE (streamed->streamed);

    // With streaming off the sample is decoded whole whatever its length, which gives the
    // reference for the frames read through the mapping above.
    w.bin.setupDfd (false, 0, 0, 0, 0);
    w.bin.loadAudioData (streamed);
    EXPECT_FALSE (streamed->streamed);
    EXPECT_EQ (streamed->reader, nullptr);
    ASSERT_EQ (streamed->buffer->getNumSamples(), 88201);

    for (int i = 0; i < 88201; ++i)
    {
        // The two streamed forms must equal the whole decode exactly, or a note would jump where
        // it passes from the preload to a ring. Only the comparison with the original signal
        // allows one 16-bit step, for the rounding when it was written.
        ASSERT_EQ (viaMapping.getSample (0, i), streamed->buffer->getSample (0, i)) << i;
        ASSERT_EQ (frameValue (asInt16[(size_t) i]), streamed->buffer->getSample (0, i)) << i;
        ASSERT_NEAR (streamed->buffer->getSample (0, i), signal[(size_t) i], 1.0f / 32768.0f) << i;
    }

    EXPECT_TRUE (std::all_of (asInt16.begin() + 88201, asInt16.end(), [] (std::int16_t v) { return v == 0; }));
}

TEST (SampleBin, UnmappableSamplesAreHeldWhole)
{
    // A bit depth the converters do not know cannot be streamed; it is held whole, silent.
    auto s = ContainerWriter::makeRawSample ("odd", {}, 12);
    // 5000 zero bytes count as 5000 frames here. That is more than the 1024 + 2 * 1024 = 3072 from
    // which a sample would stream, so it is the bit depth and not the length that keeps it in
    // memory.
    s.data.setSize (5000, true);
    WrittenBin w (ContainerWriter().addSamples ({ s }));
    w.bin.setupDfd (true, 1, 1024, 1024, 512);

    auto* sample = w.bin.getSample ("odd");
    w.bin.loadAudioData (sample);
    EXPECT_FALSE (sample->streamed);
    EXPECT_EQ (sample->reader, nullptr);
    EXPECT_EQ (sample->buffer->getNumSamples(), 5000);
}

TEST (SampleBin, DfdSetupRaisesMinimumsAndFillsThePool)
{
    SampleBin bin;
    // Each size lies below its minimum and is raised: 500 and 600 to 1024, 100 to 512. The ring
    // count is taken as given.
    bin.setupDfd (true, 4, 500, 600, 100);
    EXPECT_TRUE (bin.getDfdSettings().enabled);
    EXPECT_EQ (bin.getDfdSettings().preloadFrames, 1024);
    EXPECT_EQ (bin.getDfdSettings().loadFrames, 1024);
    EXPECT_EQ (bin.getDfdSettings().loadAtFramesLeft, 512);
    EXPECT_EQ (bin.getDfdSettings().numRingBuffers, 4);
    ASSERT_EQ (bin.getRingBuffers().size(), 4u);

    for (auto& r : bin.getRingBuffers())
    {
        EXPECT_TRUE (r->isFree);
        // A ring holds two loads of 1024 frames, one for each half. With no sample in the bin the
        // format is float, and there is no right channel.
        EXPECT_EQ (r->getNumFrames(), 2048);
        EXPECT_EQ (r->getFormat(), FrameFormat::float32);
        EXPECT_NE (r->left, nullptr);
        EXPECT_EQ (r->right, nullptr);
        for (auto& half : r->halves)
        {
            // A new ring must claim no block at all, so that a voice cannot take its empty memory
            // for loaded audio.
            EXPECT_EQ (half.requestedBlock, -1);
            EXPECT_EQ (half.loaded.load(), DFDRingBuffer::nothingLoaded);
            EXPECT_EQ (half.state.load(), DFDRingBuffer::Half::idle);
        }
    }

    // Switching off puts the settings back to those of a new bin and ignores the sizes passed
    // along.
    bin.setupDfd (false, 9, 50000, 50000, 5000);
    EXPECT_FALSE (bin.getDfdSettings().enabled);
    EXPECT_EQ (bin.getDfdSettings().preloadFrames, -1);
    EXPECT_EQ (bin.getDfdSettings().loadFrames, 0);
    EXPECT_EQ (bin.getDfdSettings().numRingBuffers, 0);
    EXPECT_EQ (bin.getDfdSettings().loadAtFramesLeft, 0);
    EXPECT_EQ (bin.getRingBuffers().size(), 4u) << "switching off leaves the pool";

    // The document's load size is outside input: a ring of two loads must still be
    // an int number of frames.
    bin.setupDfd (true, 0, 44100, INT_MAX, 11025);
    EXPECT_LE (2 * (juce::int64) bin.getDfdSettings().loadFrames, (juce::int64) INT_MAX);
    EXPECT_EQ (bin.requestRingBuffer(), nullptr);

    // A pool the machine could not hold is refused where it can be reported,
    // before any of it is made; the ring count has a ceiling of its own.
    EXPECT_THROW (bin.setupDfd (true, 4, 44100, INT_MAX, 11025), std::bad_alloc);
    EXPECT_THROW (bin.setupDfd (true, INT_MAX, 44100, 22050, 11025), std::bad_alloc);
    // The limited count is already stored when the call throws, so after a refusal the settings
    // show what was tried and not the previous set-up.
    EXPECT_EQ (bin.getDfdSettings().numRingBuffers, Limits::maxRingBuffers);
}

TEST (SampleBin, RingBuffersAreLentInOrderAndComeBackClean)
{
    SampleBin bin;
    bin.setupDfd (true, 2, 44100, 22050, 11025);

    auto* a = bin.requestRingBuffer();
    auto* b = bin.requestRingBuffer();
    // Rings are lent from the front of the pool, and the returned pointer is the pool's own ring,
    // so the bin stays the owner. With both out, a request gives null and the caller must cope
    // without a ring.
    EXPECT_EQ (a, bin.getRingBuffers()[0].get());
    EXPECT_EQ (b, bin.getRingBuffers()[1].get());
    EXPECT_FALSE (a->isFree);
    EXPECT_EQ (bin.requestRingBuffer(), nullptr);

    // A returned ring holds another note's audio: nothing of it may be read again.
    a->halves[0].requestedBlock = 3;
    a->halves[1].block = 4;
    a->halves[1].note = a->currentNote();
    a->publish (a->halves[1]);
    ASSERT_TRUE (a->holds (1, 4));
    bin.returnRingBuffer (a);
    EXPECT_TRUE (a->isFree);
    EXPECT_EQ (a->halves[0].requestedBlock, -1);
    EXPECT_FALSE (a->holds (1, 4));

    // A ring whose last note's load is still queued is lent all the same, and that
    // load is called off; one still running is left to stop by itself. A quiet
    // ring goes first.
    a->halves[1].state = DFDRingBuffer::Half::queued;
    EXPECT_EQ (bin.requestRingBuffer(), a);
    EXPECT_EQ (a->halves[1].state.load(), DFDRingBuffer::Half::idle);

    bin.returnRingBuffer (a);
    bin.returnRingBuffer (b);
    // The first ring is still loading, so the second goes out before it although it stands later
    // in the pool. When only the loading ring is left it is lent as well, with its state
    // untouched.
    a->halves[0].state = DFDRingBuffer::Half::loading;
    EXPECT_EQ (bin.requestRingBuffer(), b);
    EXPECT_EQ (bin.requestRingBuffer(), a);
    EXPECT_EQ (a->halves[0].state.load(), DFDRingBuffer::Half::loading);
    // No loader runs in this test, so the state is set back by hand.
    a->halves[0].state = DFDRingBuffer::Half::idle;

    // A later set-up keeps the rings of its length and drops the others, so
    // changing programs back and forth never grows the pool.
    bin.returnRingBuffer (a);
    bin.returnRingBuffer (b);
    // Halving the load size changes the ring length from 44100 to 22050 frames, so neither old
    // ring fits and both leave the pool. The pointers to them must not be used from here on.
    bin.setupDfd (true, 1, 44100, 11025, 11025);
    ASSERT_EQ (bin.getRingBuffers().size(), 1u);
    EXPECT_EQ (bin.getRingBuffers()[0]->getNumFrames(), 22050);
    auto* c = bin.requestRingBuffer();
    EXPECT_EQ (c, bin.getRingBuffers()[0].get());
    EXPECT_EQ (bin.requestRingBuffer(), nullptr);

    bin.returnRingBuffer (c);
    // Alternates between three rings and one and ends on one, as the last i is 99. The pool must
    // shrink each time, and it must be the ring at the front that survives.
    for (int i = 0; i < 100; ++i)
        bin.setupDfd (true, i % 2 == 0 ? 3 : 1, 44100, 11025, 11025);
    ASSERT_EQ (bin.getRingBuffers().size(), 1u);
    EXPECT_EQ (bin.getRingBuffers()[0].get(), c) << "a ring of the right length is reused";

    bin.setupDfd (false, 0, 0, 0, 0);
    EXPECT_EQ (bin.requestRingBuffer(), nullptr);
}

TEST (SampleBin, FloatFramesThatAreNotNumbersDecodeAsSilence)
{
    // NaN, +infinity, 1.0 and -infinity, big-endian.
    WrittenBin w (ContainerWriter().addSamples ({ ContainerWriter::makeRawSample (
        "odd", { 0x7f, 0xc0, 0, 0, 0x7f, 0x80, 0, 0, 0x3f, 0x80, 0, 0, 0xff, 0x80, 0, 0 }, 32) }));
    // The sixteen bytes are four 32-bit frames. The 1.0 between the bad values has to survive,
    // which shows that each frame is judged by itself and that one bad value does not silence the
    // sample.
    ASSERT_TRUE (w.bin.isReady());

    auto* sample = w.bin.getSample ("odd");
    w.bin.loadAudioData (sample);
    ASSERT_EQ (sample->buffer->getNumSamples(), 4);
    EXPECT_EQ (sample->buffer->getSample (0, 0), 0.0f);
    EXPECT_EQ (sample->buffer->getSample (0, 1), 0.0f);
    EXPECT_EQ (sample->buffer->getSample (0, 2), 1.0f);
    EXPECT_EQ (sample->buffer->getSample (0, 3), 0.0f);
}

// A table holding a stereo sample: every record keeps its channel count, and a stereo
// sample's interleaved frames decode into two channels, at every stored depth, whole
// or streamed (the preload, and the mapping as the loader reads it).
TEST (SampleBin, StereoSamplesDecodeIntoTwoChannelsAtEveryDepth)
{
    // Values every depth holds exactly, different on each side.
    const std::vector<float> left { 0.25f, -0.5f, 0.75f, -1.0f, 0.125f, 0.0f };
    const std::vector<float> right { -0.25f, 0.5f, 0.0f, 0.5f, -0.125f, 0.875f };

    for (int bits : { 8, 16, 24, 32 })
    {
        SCOPED_TRACE (bits);
        WrittenBin w (ContainerWriter().addSamples ({ ContainerWriter::makeSample ("mono", left, bits),
                                                      ContainerWriter::makeStereoSample ("stereo", left, right, bits, 48000) }));
        ASSERT_TRUE (w.bin.isReady());
        auto* mono = w.bin.getSample ("mono");
        auto* stereo = w.bin.getSample ("stereo");
        ASSERT_NE (stereo, nullptr);
        EXPECT_EQ (mono->numChannels, 1);
        EXPECT_EQ (stereo->numChannels, 2);
        EXPECT_EQ (stereo->lengthInSamples, 6) << "a frame is both channels";
        EXPECT_EQ (stereo->sampleRate, 48000);

        w.bin.loadAudioData (mono);
        w.bin.loadAudioData (stereo);
        ASSERT_EQ (stereo->buffer->getNumChannels(), 2);
        EXPECT_EQ (stereo->buffer->getFormat(), frameFormatFor (bits));

        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ (mono->buffer->getSample (0, i), left[(size_t) i]) << i;
            EXPECT_EQ (stereo->buffer->getSample (0, i), left[(size_t) i]) << i;
            EXPECT_EQ (stereo->buffer->getSample (1, i), right[(size_t) i]) << i;
        }
    }

    // Streamed: the preload in memory, the rest through the mapping, as floats and as
    // 16-bit frames; the pool's rings get a second channel for it.
    std::vector<float> longLeft (5000), longRight (5000);
    for (size_t i = 0; i < longLeft.size(); ++i)
    {
        longLeft[i] = (float) (int) (i % 200) / 256.0f;
        longRight[i] = -(float) (int) (i % 300) / 512.0f;
    }

    for (int bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        WrittenBin w (ContainerWriter().addSamples ({ ContainerWriter::makeStereoSample ("long", longLeft, longRight, bits) }));
        w.bin.setupDfd (true, 1, 1024, 1024, 512);
        ASSERT_EQ (w.bin.getRingBuffers().size(), 1u);
        EXPECT_EQ (w.bin.getRingBuffers()[0]->getNumChannels(), 2);

        auto* sample = w.bin.getSample ("long");
        w.bin.loadAudioData (sample);
        ASSERT_TRUE (sample->streamed);
        ASSERT_EQ (sample->buffer->getNumSamples(), 1024);
        EXPECT_EQ (sample->buffer->getSample (1, 1000), longRight[1000]);

        juce::AudioBuffer<float> viaMapping (2, 5000);
        ASSERT_TRUE (sample->reader->read (&viaMapping, 0, 5000, 0, true, true));
        std::vector<std::int16_t> l16 (5000), r16 (5000);
        EXPECT_EQ (sample->reader->readInt16 (l16.data(), r16.data(), 0, 5000), bits == 16);
        EXPECT_FALSE (sample->reader->readInt16 (l16.data(), 0, 5000)) << "a stereo sample needs both destinations";

        for (int i = 0; i < 5000; ++i)
        {
            ASSERT_EQ (viaMapping.getSample (0, i), longLeft[(size_t) i]) << i;
            ASSERT_EQ (viaMapping.getSample (1, i), longRight[(size_t) i]) << i;

            if (bits == 16)
            {
                ASSERT_EQ (frameValue (l16[(size_t) i]), longLeft[(size_t) i]) << i;
                ASSERT_EQ (frameValue (r16[(size_t) i]), longRight[(size_t) i]) << i;
            }
        }
    }
}

// A stereo sample's table is an entry of another name, which builds that read only
// mono tables skip by its byte count as they skip any entry they do not know, to end
// their directory at the 0 after it: walked their way, the container has no sample
// table at all, so they report it damaged instead of playing it.
TEST (SampleBin, AStereoTableIsAnEntryThatMonoOnlyReadersSkipToTheEndOfTheDirectory)
{
    const std::vector<float> frames { 0.5f, -0.5f };
    const auto bytes = ContainerWriter().addSetupXml ("<Instrument/>")
                                        .addSamples ({ ContainerWriter::makeSample ("m", frames, 16),
                                                       ContainerWriter::makeStereoSample ("s", frames, frames, 16) })
                                        .build();

    juce::MemoryInputStream in (bytes, false);
    juce::StringArray names;

    for (int nameLength = in.readInt(); nameLength > 0 && ! in.isExhausted(); nameLength = in.readInt())
    {
        juce::MemoryBlock name;
        in.readIntoMemoryBlock (name, nameLength);
        names.add (name.toString());
        ASSERT_NE (names.strings.getLast(), "samples") << "a mono-only reader would take this for its table";
        const int payload = in.readInt();
        ASSERT_TRUE (payload >= 0 && in.setPosition (in.getPosition() + payload));
    }

    EXPECT_EQ (names, juce::StringArray ({ "setup.xml", "samples.v2" }));
    EXPECT_LT (in.getPosition(), (juce::int64) bytes.getSize()) << "the directory ends before the sample data";

    WrittenBin w (bytes);
    ASSERT_TRUE (w.bin.isReady());
    EXPECT_EQ (w.bin.getSamples().size(), 2u);
    EXPECT_EQ (w.bin.getSetupXml(), "<Instrument/>");
}

// A table of a layout this build does not know is refused with the reason, not as
// damage; a stereo table that lies is damage.
TEST (SampleBin, LaterLayoutsAreRefusedAndDamagedStereoTablesEndNotReady)
{
    for (const char* later : { "samples.v3", "samples.v12" })
    {
        WrittenBin w (ContainerWriter().addRawName (later).addRawInt (4).addRawInt (0));
        EXPECT_FALSE (w.bin.isReady()) << later;
        EXPECT_NE (w.bin.getRefusal().find ("later version"), std::string::npos) << w.bin.getRefusal();
    }

    // Names that are no table are skipped like any unknown entry.
    for (const char* other : { "samples.v1", "samples.vx", "samples.v" })
    {
        WrittenBin w (ContainerWriter().addRawName (other).addRawInt (0).addSamples ({}));
        EXPECT_TRUE (w.bin.isReady()) << other;
        EXPECT_TRUE (w.bin.getRefusal().empty());
    }

    const auto stereoTable = [] (int payloadBytes, int count, int channels)
    {
        ContainerWriter w;
        w.addRawName ("samples.v2").addRawInt (payloadBytes).addRawInt (count);
        w.addRawName ("s");
        for (int v : { 44100, 1, 16, 0, channels })
            w.addRawInt (v);
        return w.addRawInt (0);
    };

    struct Case { const char* label; ContainerWriter writer; bool ready; };
    const Case cases[] = {
        { "sound",                      stereoTable (4 + 25, 1, 2), true },
        { "no channel",                 stereoTable (4 + 25, 1, 0), false },
        { "three channels",             stereoTable (4 + 25, 1, 3), false },
        { "record past the byte count", stereoTable (4 + 20, 1, 2), false },
        { "byte count past the end",    stereoTable (1000, 1, 2), false },
        { "negative byte count",        stereoTable (-1, 1, 2), false },
        { "count past the byte count",  stereoTable (4 + 25, 2, 2), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        WrittenBin w (c.writer);
        EXPECT_EQ (w.bin.isReady(), c.ready);
        EXPECT_TRUE (w.bin.getRefusal().empty());
        EXPECT_EQ (w.bin.getSamples().size(), c.ready ? 1u : 0u);
    }
}
