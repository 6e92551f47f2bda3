#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "ContainerListing.h"
#include "ContainerPacker.h"
#include "TempFolder.h"
#include "container/SampleBin.h"

#include <juce_graphics/juce_graphics.h>

#include <ostream>

namespace
{
    const char* const twoToneSetup = R"(<?xml version="1.0"?>
<Instrument>
  <Sounds>
    <Sound name="tones" velLayers="2"><SoundElement sample="a"/><SoundElement><Sample name="sub/b"/></SoundElement></Sound>
  </Sounds>
  <Patches><Patch name="P"><Setup/><Sounds><Sound name="tones" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/></Sounds></Patch></Patches>
</Instrument>)";

    juce::MemoryBlock pngBytes (int w, int h)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        image.clear (image.getBounds(), juce::Colours::orange);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    // A folder with a setup document, a samples folder and an output path.
    struct PackFolder
    {
        // Must stay the first member, since the paths below are initialised from it.
        TempFolder temp;
        juce::File setup { temp.getChildFile ("setup.xml") };
        juce::File samples { temp.getChildFile ("samples") };
        // Only a path at first. A test that wants pictures creates the folder, and pack passes it
        // on only if it exists.
        juce::File images { temp.getChildFile ("images") };
        juce::File output { temp.getChildFile ("out/Vormak_Halvic.bin") };

        PackFolder()
        {
            samples.createDirectory();
            // The packer does not create the output folder itself but reports it as missing, so it
            // has to be there for the other tests.
            output.getParentDirectory().createDirectory();
        }

        // Writes 300 frames at 44100 Hz below the samples folder, as AIFF if the name ends in
        // ".aiff" and as WAV otherwise. A failed ASSERT_TRUE leaves only this function: the test
        // is marked as failed but goes on.
        void writeWav (const juce::String& relative, int channels = 1, int bits = 16)
        {
            juce::WavAudioFormat wav;
            juce::AiffAudioFormat aiff;
            // Both branches need the common base type, as the two format classes do not convert to
            // each other; the cast on one of them brings that about.
            juce::AudioFormat& format = relative.endsWith (".aiff") ? (juce::AudioFormat&) aiff : wav;
            ASSERT_TRUE (AudioFixtures::write (samples.getChildFile (relative), format, AudioFixtures::signal (channels, 300), bits));
        }

        ContainerPacker::Outcome pack (const juce::String& setupText, bool split = false)
        {
            // The null line ending leaves the text's own line breaks alone, and no byte order mark
            // is written. The container's copy can then be compared with the original text, and
            // line numbers in messages match it.
            setup.replaceWithText (setupText, false, false, nullptr);
            ContainerPacker::Options options;
            options.setup = setup;
            options.samples = samples;
            options.output = output;
            options.splitChannels = split;
            if (images.isDirectory())
                options.images = images;
            return ContainerPacker::pack (options);
        }
    };

    // One source format and the depth its samples should have in the container.
    struct SourceCase
    {
        const char* label;
        const char* extension;
        int sourceBits;
        int storedBits;
        bool exact;   // integer depths kept as they are decode to exactly the source's values
    };

    // GoogleTest prints a failing case's parameter through this; without it the message would show
    // the raw bytes of the struct.
    std::ostream& operator<< (std::ostream& os, const SourceCase& c) { return os << c.label; }

    // An extension not listed here falls through to Ogg Vorbis.
    std::unique_ptr<juce::AudioFormat> formatFor (const juce::String& extension)
    {
        if (extension == ".wav")  return std::make_unique<juce::WavAudioFormat>();
        if (extension == ".aiff") return std::make_unique<juce::AiffAudioFormat>();
        if (extension == ".flac") return std::make_unique<juce::FlacAudioFormat>();
        return std::make_unique<juce::OggVorbisAudioFormat>();
    }

    class PackedSourceTest : public ::testing::TestWithParam<SourceCase> {};
}

// Packs one source file per case and checks that the container gives back the same rate, depth,
// length and sample values as decoding the source directly.
TEST_P (PackedSourceTest, DecodesFromTheContainerToItsSource)
{
    const auto& c = GetParam();
    PackFolder f;
    const auto source = f.samples.getChildFile (juce::String ("sub/b") + c.extension);
    auto format = formatFor (c.extension);
    // The rate of 48000 differs from the 44100 that the helpers use by default, so the check on
    // the sample's rate below would notice a fixed value.
    ASSERT_TRUE (AudioFixtures::write (source, *format, AudioFixtures::signal (1, 5000), c.sourceBits, 48000.0, 5));
    // The document also refers to "a", and a missing sample would make the packing fail.
    f.writeWav ("a.wav");

    const auto outcome = f.pack (twoToneSetup);
    ASSERT_TRUE (outcome.ok) << outcome.errors.joinIntoString ("\n");

    SampleBin bin;
    ASSERT_TRUE (bin.open (f.output.getFullPathName().toStdString()));
    bin.read();
    ASSERT_TRUE (bin.isReady());
    EXPECT_EQ (bin.getSetupXml(), twoToneSetup);

    auto* sample = bin.getSample ("sub/b");
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->sampleRate, 48000);
    EXPECT_EQ (sample->bitsPerSample, c.storedBits);

    // The truth is the source file read back, not the generated signal. Rounding to 8 bits or the
    // losses of Ogg are then already in the expected values, and only what packing adds can show
    // as a difference.
    const auto expected = AudioFixtures::read (source);
    // An assertion rather than an expectation, because the loop below uses this length to index
    // the sample's buffer.
    ASSERT_EQ (sample->lengthInSamples, expected.getNumSamples());
    bin.loadAudioData (sample);

    for (int i = 0; i < expected.getNumSamples(); ++i)
    {
        const auto got = sample->buffer->getSample (0, i);

        // One step at 24 bits is 1/2^23, so the tolerance of 1/2^22 is two steps. That leaves room
        // for rounding and for a clipped peak, since the largest 24-bit value lies one step below
        // 1.0.
        if (c.exact)
            ASSERT_EQ (got, expected.getSample (0, i)) << "frame " << i;
        else
            // Decoded Ogg may overshoot full scale; 24-bit storage clips it.
            ASSERT_NEAR (got, juce::jlimit (-1.0f, 1.0f, expected.getSample (0, i)), 1.0f / (1 << 22)) << "frame " << i;
    }
}

// The labels become part of the test names, so they must be unique and hold only characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P (Sources, PackedSourceTest,
    ::testing::Values (SourceCase { "Wav8", ".wav", 8, 8, true },
                       SourceCase { "Wav16", ".wav", 16, 16, true },
                       SourceCase { "Wav24", ".wav", 24, 24, true },
                       SourceCase { "WavFloat32", ".wav", 32, 32, true },
                       SourceCase { "Aiff16", ".aiff", 16, 16, true },
                       SourceCase { "Flac24", ".flac", 24, 24, true },
                       SourceCase { "OggBecomes24Bit", ".ogg", 16, 24, false }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

TEST (ContainerPacker, FilesOfMoreThanTwoChannelsAreRefusedUnlessSplit)
{
    PackFolder f;
    f.writeWav ("a.wav");
    f.writeWav ("sub/b.wav", 2, 24);
    f.writeWav ("quad.wav", 4);

    auto refused = f.pack (twoToneSetup);
    EXPECT_FALSE (refused.ok);
    EXPECT_FALSE (f.output.exists());
    EXPECT_TRUE (refused.errors.joinIntoString ("\n").contains ("quad.wav: has 4 channels")) << refused.errors.joinIntoString ("\n");
    EXPECT_FALSE (refused.errors.joinIntoString ("\n").contains ("sub/b.wav")) << "a stereo file is one sample";

    // Split, each channel is a record of its own; the document must then name them.
    const auto splitSetup = juce::String (twoToneSetup).replace ("\"sub/b\"", "\"sub/b.L\"/><Sample name=\"sub/b.R\"");
    const auto split = f.pack (splitSetup, true);
    ASSERT_TRUE (split.ok) << split.errors.joinIntoString ("\n");

    SampleBin bin;
    bin.open (f.output.getFullPathName().toStdString());
    bin.read();
    const auto source = AudioFixtures::read (f.samples.getChildFile ("sub/b.wav"));

    for (const auto& [name, channel] : { std::pair<std::string, int> { "sub/b.L", 0 }, { "sub/b.R", 1 } })
    {
        auto* s = bin.getSample (name);
        ASSERT_NE (s, nullptr) << name;
        EXPECT_EQ (s->bitsPerSample, 24);
        bin.loadAudioData (s);

        for (int i = 0; i < source.getNumSamples(); ++i)
            ASSERT_EQ (s->buffer->getSample (0, i), source.getSample (channel, i)) << name << " frame " << i;
    }

    for (const auto* name : { "quad.1", "quad.2", "quad.3", "quad.4" })
        EXPECT_NE (bin.getSample (name), nullptr) << name;
}

// A stereo file packs as one sample of two channels, each exactly as the file
// holds it, beside the mono samples; the listing reads the container back with
// every record's channels.
TEST (ContainerPacker, StereoFilesPackAsStereoSamplesAndListWithTheirChannels)
{
    PackFolder f;
    f.writeWav ("a.wav", 1, 24);
    f.writeWav ("sub/b.wav", 2, 16);
    const auto packed = f.pack (twoToneSetup);
    ASSERT_TRUE (packed.ok) << packed.errors.joinIntoString ("\n") << packed.setupFindings.joinIntoString ("\n");
    EXPECT_EQ (packed.numSamples, 2);

    SampleBin bin;
    bin.open (f.output.getFullPathName().toStdString());
    bin.read();
    ASSERT_TRUE (bin.isReady());
    auto* stereo = bin.getSample ("sub/b");
    ASSERT_NE (stereo, nullptr);
    EXPECT_EQ (stereo->numChannels, 2);
    EXPECT_EQ (stereo->bitsPerSample, 16);
    EXPECT_EQ (stereo->lengthInSamples, 300);
    EXPECT_EQ (bin.getSample ("a")->numChannels, 1);

    bin.loadAudioData (stereo);
    const auto source = AudioFixtures::read (f.samples.getChildFile ("sub/b.wav"));
    ASSERT_EQ (stereo->buffer->getNumChannels(), 2);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < source.getNumSamples(); ++i)
            ASSERT_EQ (stereo->buffer->getSample (channel, i), source.getSample (channel, i)) << "channel " << channel << " frame " << i;

    const auto listing = ContainerListing::describe (f.output);
    EXPECT_TRUE (listing.problems.isEmpty()) << listing.problems.joinIntoString ("\n");
    EXPECT_TRUE (listing.text.contains ("  samples.v2  (2 records)")) << listing.text;
    const auto lines = juce::StringArray::fromLines (listing.text);
    const auto fields = [&] (const juce::String& name)
    {
        for (const auto& line : lines)
            if (line.startsWith ("  " + name + " "))
                return juce::StringArray::fromTokens (line, true);
        return juce::StringArray();
    };
    auto b = fields ("sub/b");
    b.removeEmptyStrings();
    EXPECT_EQ (b, juce::StringArray ({ "sub/b", "2", "44100", "16", "300", "0.007" })) << listing.text;

    // Data cut short are found for the whole frame of both channels.
    juce::MemoryBlock bytes;
    f.output.loadFileAsData (bytes);
    bytes.setSize (bytes.getSize() - 2);
    f.output.replaceWithData (bytes.getData(), bytes.getSize());
    EXPECT_TRUE (ContainerListing::describe (f.output).problems.joinIntoString ("\n").contains ("sample \"sub/b\": data from byte"));
}

TEST (ContainerPacker, MissingReferencesFailWithTheirNamesAndWriteNothing)
{
    PackFolder f;
    f.writeWav ("a.wav");
    f.images.createDirectory();
    ASSERT_TRUE (f.images.getChildFile ("knob.png").replaceWithData (pngBytes (8, 16).getData(), pngBytes (8, 16).getSize()));

    // An earlier container at the output path must survive a failed pack untouched.
    f.output.replaceWithText ("earlier");

    const auto setup = juce::String (twoToneSetup).replace ("</Instrument>",
        "<UI><LookAndFeels><LookAndFeel name=\"knobs\" sliderImage=\"knob\" toggleImage=\"switch\"/></LookAndFeels></UI></Instrument>");
    const auto outcome = f.pack (setup);

    EXPECT_FALSE (outcome.ok);
    const auto errors = outcome.setupFindings.joinIntoString ("\n");
    EXPECT_TRUE (errors.contains ("setup.xml:4:87: error: the sample \"sub/b\" is not among the samples")) << errors;
    EXPECT_TRUE (errors.contains ("error: the picture \"switch\" is not among the pictures")) << errors;
    EXPECT_FALSE (errors.contains ("\"knob\"")) << errors;
    EXPECT_EQ (f.output.loadFileAsString(), "earlier");
    EXPECT_EQ (f.output.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (f.output.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
        << "no temporary file may be left behind";
}

// A library of files of more than two channels packed without
// --split-channels is one mistake: one error naming the option, and the
// document's names of the channels are not each reported missing besides. A
// bare name of a stereo file packed split is answered with its two channels.
TEST (ContainerPacker, ManyChannelFilesWithoutSplittingAreOneMistake)
{
    PackFolder f;
    f.writeWav ("kick.wav");
    for (const auto* name : { "hat.wav", "snare.wav", "toms/low.wav" })
        f.writeWav (name, 3);

    const auto setup = juce::String (R"(<Instrument><Sounds>
<Sound name="kit" velLayers="1"><SoundElement sample="kick"><Sample name="hat.1"/><Sample name="hat.2"/><Sample name="hat.3"/>
<Sample name="snare.1"/><Sample name="snare.2"/><Sample name="snare.3"/><Sample name="toms/low.1"/><Sample name="toms/low.2"/>
<Sample name="toms/low.3"/></SoundElement></Sound></Sounds>
<Patches><Patch name="P"><Setup/><Sounds><Sound name="kit" noteRangeFrom="36" noteRangeTo="48"/></Sounds></Patch></Patches>
</Instrument>)");
    const auto refused = f.pack (setup);

    EXPECT_FALSE (refused.ok);
    ASSERT_EQ (refused.errors.size(), 1) << refused.errors.joinIntoString ("\n");
    const auto error = refused.errors[0];
    EXPECT_TRUE (error.startsWith ("3 files have more than two channels") && error.contains ("--split-channels")) << error;
    EXPECT_TRUE (error.contains ("toms/low.wav: has 3 channels")) << error;
    EXPECT_TRUE (refused.setupFindings.isEmpty()) << refused.setupFindings.joinIntoString ("\n");

    EXPECT_TRUE (f.pack (setup, true).ok);

    PackFolder stereo;
    stereo.writeWav ("pad.wav", 2);
    const auto bare = stereo.pack (R"(<Instrument><Sounds><Sound name="pad" velLayers="1"><SoundElement sample="pad"/></Sound></Sounds>
<Patches><Patch name="P"><Setup/><Sounds><Sound name="pad" noteRangeFrom="36" noteRangeTo="48"/></Sounds></Patch></Patches>
</Instrument>)", true);
    EXPECT_TRUE (bare.setupFindings.joinIntoString ("\n").contains ("the sample \"pad\" is not among the samples: did you mean \"pad.L\" and \"pad.R\"?"))
        << bare.setupFindings.joinIntoString ("\n");
}

TEST (ContainerPacker, UnusedSamplesAndUnknownPlacementsAreOnlyWarnings)
{
    PackFolder f;
    f.writeWav ("a.wav");
    f.writeWav ("sub/b.wav");
    f.writeWav ("spare.wav");
    f.samples.getChildFile ("notes.txt").replaceWithText ("not audio");

    const auto setup = juce::String (twoToneSetup).replace ("</Sounds></Patch>", "<Sound name=\"tonez\"/></Sounds></Patch>");
    // The replacement above adds a placement of "tonez" to the patch. No sound has that name,
    // while the valid placement of "tones" stays.
    const auto outcome = f.pack (setup);

    ASSERT_TRUE (outcome.ok) << outcome.errors.joinIntoString ("\n");
    const auto findings = outcome.setupFindings.joinIntoString ("\n");
    EXPECT_TRUE (findings.contains ("warning: the sample \"spare\" is not used")) << findings;
    EXPECT_TRUE (findings.contains ("warning: the sound \"tonez\" is not defined")) << findings;
    // The stray text file is reported among the file warnings, whereas the two messages above are
    // findings on the document.
    EXPECT_TRUE (outcome.warnings.joinIntoString ("\n").contains ("notes.txt: not an audio file"));
}

TEST (ContainerPacker, BadInputIsNamedAndLeavesNoOutput)
{
    // Each case prepares a fresh folder, and may move the output path as well, then names a
    // fragment that must appear among the messages.
    struct Case
    {
        const char* label;
        std::function<void (PackFolder&)> arrange;
        juce::String setup;
        const char* expectedError;
    };

    // Positions count from 1: "<Instrument><Sounds>" is 20 characters long, so the error at its
    // end is reported at 1:21. Two files share a name when only their extensions differ, because
    // samples are named without them.
    const std::vector<Case> cases {
        { "unreadable audio", [] (PackFolder& f) { f.samples.getChildFile ("sub/b.wav").create(); f.samples.getChildFile ("sub/b.wav").replaceWithText ("RIFF nonsense"); },
          twoToneSetup, "sub/b.wav: unreadable or unsupported audio file" },
        { "setup that does not parse", [] (PackFolder& f) { f.writeWav ("sub/b.wav"); },
          "<Instrument><Sounds>", "setup.xml:1:21: error: the text ends before <Sounds> (line 1) is closed" },
        { "setup with another root", [] (PackFolder& f) { f.writeWav ("sub/b.wav"); },
          "<Setup/>", "setup.xml:1:1: error: the root element is <Setup>, not <Instrument>" },
        { "two files, one name", [] (PackFolder& f) { f.writeWav ("sub/b.wav"); f.writeWav ("sub/b.aiff"); },
          twoToneSetup, "gives the sample name \"sub/b\"" },
        { "a header claiming 4 GB", [] (PackFolder& f)
          {
              // A WAV header claiming almost 4 GB of 16-bit frames, followed by 100 bytes.
              juce::MemoryOutputStream huge;
              // The integers are written lowest byte first, as RIFF requires. The data size of
              // 0xffffff00 bytes comes to 2147483520 frames of 2 bytes, while only 50 frames
              // follow, so the claim has to be checked against the file's real size.
              huge.write ("RIFF", 4); huge.writeInt ((int) 0xfffffff0u); huge.write ("WAVEfmt ", 8);
              huge.writeInt (16); huge.writeShort (1); huge.writeShort (1); huge.writeInt (44100); huge.writeInt (88200);
              huge.writeShort (2); huge.writeShort (16); huge.write ("data", 4); huge.writeInt ((int) 0xffffff00u);
              huge.writeRepeatedByte (0, 100);
              // create also makes the missing "sub" folder, which replaceWithData would not do.
              f.samples.getChildFile ("sub/b.wav").create();
              f.samples.getChildFile ("sub/b.wav").replaceWithData (huge.getData(), huge.getDataSize());
          },
          twoToneSetup, "sub/b.wav: its header claims" },
        { "output folder missing", [] (PackFolder& f) { f.writeWav ("sub/b.wav"); f.output = f.temp.getChildFile ("nowhere/x.bin"); },
          twoToneSetup, "nowhere/x.bin: the folder it would go into does not exist" },
    };

    for (const auto& c : cases)
    {
        PackFolder f;
        // "a" is present in each case, so it cannot be the cause of a failure; only what arrange
        // does, or the document, can be.
        f.writeWav ("a.wav");
        c.arrange (f);
        const auto outcome = f.pack (c.setup);

        EXPECT_FALSE (outcome.ok) << c.label;
        // A problem may concern a file or the document, so both lists are searched.
        const auto problems = outcome.errors.joinIntoString ("\n") + "\n" + outcome.setupFindings.joinIntoString ("\n");
        EXPECT_TRUE (problems.contains (c.expectedError)) << c.label << ": " << problems;
        EXPECT_FALSE (f.output.exists()) << c.label;
    }
}

TEST (ContainerListing, DescribesWhatWasPacked)
{
    PackFolder f;
    f.writeWav ("a.wav", 1, 24);
    f.writeWav ("sub/b.wav", 1, 8);
    f.images.createDirectory();
    const auto png = pngBytes (40, 80);
    f.images.getChildFile ("strips/toggle.png").create();
    f.images.getChildFile ("strips/toggle.png").replaceWithData (png.getData(), png.getSize());

    const auto outcome = f.pack (twoToneSetup);
    ASSERT_TRUE (outcome.ok) << outcome.errors.joinIntoString ("\n");

    const auto listing = ContainerListing::describe (f.output);
    EXPECT_TRUE (listing.problems.isEmpty()) << listing.problems.joinIntoString ("\n");

    const auto lines = juce::StringArray::fromLines (listing.text);
    const auto lineOf = [&] (const juce::String& start)
    {
        for (const auto& l : lines)
            if (l.trimStart().startsWith (start))
                return l;
        return juce::String();
    };

    EXPECT_TRUE (lineOf ("strips/toggle ").contains ("40 x 80")) << listing.text;
    EXPECT_TRUE (listing.text.contains ("  setup.xml  (")) << listing.text;
    const auto tokens = [] (const juce::String& line)
    {
        auto t = juce::StringArray::fromTokens (line, " ", "");
        t.removeEmptyStrings();
        return t;
    };
    const auto a = tokens (lineOf ("a "));
    const auto b = tokens (lineOf ("sub/b "));
    EXPECT_EQ (a, juce::StringArray ({ "a", "1", "44100", "24", "300", "0.007" })) << listing.text;
    EXPECT_EQ (b, juce::StringArray ({ "sub/b", "1", "44100", "8", "300", "0.007" })) << listing.text;
}

TEST (ContainerListing, ReportsContainersThePlugInCannotUse)
{
    TempFolder temp;
    const auto file = temp.getChildFile ("Vormak_Halvic.bin");

    // No sample table: the directory ends at once.
    ContainerWriter().addSetupXml (twoToneSetup).writeTo (file);
    EXPECT_TRUE (ContainerListing::describe (file).problems.joinIntoString ("\n").contains ("no sample table"));

    // A record whose data run past the end of the file.
    auto lying = ContainerWriter::makeSample ("a", { 0.1f, 0.2f }, 16);
    lying.lengthOverride = 1000;
    ContainerWriter().addSetupXml (twoToneSetup)
                     .addSamples ({ lying, ContainerWriter::makeSample ("sub/b", { 0.1f }, 16) })
                     .writeTo (file);
    const auto listing = ContainerListing::describe (file);
    const auto broken = listing.problems.joinIntoString ("\n");
    SCOPED_TRACE (listing.text);
    EXPECT_TRUE (broken.contains ("sample \"a\": data from byte")) << broken;
    EXPECT_FALSE (broken.contains ("\"sub/b\"")) << broken;

    EXPECT_FALSE (ContainerListing::describe (temp.getChildFile ("absent.bin")).problems.isEmpty());

    // A table of a later layout: named in the directory, and the reason given.
    ContainerWriter().addSetupXml (twoToneSetup).addRawName ("samples.v3").addRawInt (4).addRawInt (0).writeTo (file);
    const auto later = ContainerListing::describe (file);
    EXPECT_TRUE (later.text.contains ("samples.v3  (a later layout)")) << later.text;
    EXPECT_TRUE (later.problems.joinIntoString ("\n").contains ("made for a later version")) << later.problems.joinIntoString ("\n");
}
