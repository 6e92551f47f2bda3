#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "CollectingReporter.h"
#include "ContainerWriter.h"
#include "EditorSnapshot.h"
#include "TempFolder.h"
#include "ToolRunner.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

// vh-render as a user runs it, checked against the processor played directly.
namespace
{
    // Two patches: a plain tone, and one that picks among three takes at random and
    // streams them, the two things that could make renders differ from run to run.
    const char* const setupXml = R"(<?xml version="1.0"?>
<Instrument>
  <Sounds>
    <Sound name="tone"><SoundElement sample="tone" velocityRangeFrom="0" velocityRangeTo="1"/></Sound>
    <Sound name="takes"><SoundElement roundRobinType="RANDOM" velocityRangeFrom="0" velocityRangeTo="1">
      <Sample name="take1"/><Sample name="take2"/><Sample name="take3"/></SoundElement></Sound>
  </Sounds>
  <Patches>
    <Patch name="Tone"><Setup numVoices="4"/><AHDSREnvelope sustainDb="0" releaseTime="0.1"/>
      <Sounds><Sound name="tone" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/></Sounds></Patch>
    <Patch name="Takes"><Setup numVoices="8"/><AHDSREnvelope sustainDb="0" releaseTime="0.05"/>
      <Dfd dfd="true" numRingBuffers="16" preloadFrames="1024" loadFrames="1024" loadAtFramesLeft="512"/>
      <Sounds><Sound name="takes" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/></Sounds></Patch>
  </Patches>
</Instrument>)";

    // A sine at hz with amplitude 0.4, plus its third harmonic with amplitude 0.1 times harmonics.
    // The three takes use 0, 1 and 2 and so differ in content, which makes a different random pick
    // visible in the output. The peak stays within 0.4 + 0.2 = 0.6, below full scale.
    std::vector<float> wave (int frames, float hz, float harmonics)
    {
        std::vector<float> v ((size_t) frames);
        for (int i = 0; i < frames; ++i)
        {
            const float t = (float) i / 44100.0f;
            v[(size_t) i] = 0.4f * std::sin (6.2831853f * hz * t) + 0.1f * harmonics * std::sin (6.2831853f * 3.0f * hz * t);
        }
        return v;
    }

    // ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper: the
    // calling test carries on.
    void writeContainer (const juce::File& folder)
    {
        ContainerWriter writer;
        writer.addSetupXml (setupXml);
        // The pitch of 261.6 Hz is that of MIDI note 60, the centerNote in the setup. The takes
        // are 20000 frames long against a preload of 1024, so playing one through needs reads
        // beyond the preloaded part.
        writer.addSamples ({ ContainerWriter::makeSample ("tone", wave (44100, 261.6f, 1.0f), 24),
                             ContainerWriter::makeSample ("take1", wave (20000, 261.6f, 0.0f), 16),
                             ContainerWriter::makeSample ("take2", wave (20000, 261.6f, 1.0f), 16),
                             ContainerWriter::makeSample ("take3", wave (20000, 261.6f, 2.0f), 16) });
        ASSERT_TRUE (writer.writeTo (folder.getChildFile ("Vormak_Halvic.bin")));
    }

    // Track 0 holds the tempo map: 120 bpm, and 60 bpm from beat 2 on. Track 1 holds the
    // notes; with 960 ticks a beat, tick 1440 is 0.5 s + 0.5 s = 1.0 s in.
    void writeMidi (const juce::File& file, const std::vector<std::pair<int, int>>& notesAtTicks)
    {
        juce::MidiMessageSequence tempo, notes;
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 960);

        for (const auto& [tick, note] : notesAtTicks)
        {
            // The cast selects the overload that takes a velocity from 0 to 127; the other one
            // takes a float from 0 to 1.
            notes.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), tick);
            notes.addEvent (juce::MidiMessage::noteOff (1, note), tick + 240);
        }

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        midi.addTrack (tempo);
        midi.addTrack (notes);
        juce::FileOutputStream out (file);
        // JUCE opens an existing file for appending, so the stream is rewound and cut to make the
        // new contents replace the old.
        out.setPosition (0);
        out.truncate();
        ASSERT_TRUE (midi.writeTo (out));
    }

    // The order is relied on elsewhere: tests overwrite index 5, the output path, and index 11,
    // the bit depth. New options belong at the end, or those indices have to move with them.
    juce::StringArray renderArgs (const TempFolder& t, const juce::String& out)
    {
        return { "--data", t.getFolder().getFullPathName(), "--midi", t.getChildFile ("in.mid").getFullPathName(),
                 "--out", t.getChildFile (out).getFullPathName(), "--rate", "48000", "--block", "256",
                 "--bits", "32", "--tail", "0.5" };
    }
}

TEST (RenderProgram, RendersANoteAsTheProcessorPlaysIt)
{
    TempFolder t;
    writeContainer (t.getFolder());
    writeMidi (t.getChildFile ("in.mid"), { { 1440, 64 } });

    const auto run = runTool (VH_RENDER, renderArgs (t, "out.wav"));
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("voices:   1 at most")) << run.output;

    const auto rendered = AudioFixtures::read (t.getChildFile ("out.wav"));
    ASSERT_EQ (rendered.getNumChannels(), 2);

    // The same note through the processor, started at 1.0 s, released 0.25 s later
    // (240 ticks at 60 bpm), in blocks of 256, then the tail.
    std::vector<ReportedError> reports;
    // The list of reports is declared before the processor, so it outlives the reporter that fills
    // it. It must be empty after construction, or the reference would come from an instrument that
    // failed to load.
    CorvaneAudioProcessor processor (t.getFolder(), std::make_unique<CollectingReporter> (reports));
    ASSERT_TRUE (reports.empty());
    processor.setNonRealtime (true);
    processor.prepareToPlay (48000.0, 256);

    const int noteOn = 48000, noteOff = 48000 + 12000;
    // The render runs through the frame of the note-off, hence the 1, and then for the 0.5 s tail
    // of 24000 frames: 60000 + 1 + 24000 = 84001.
    const int total = noteOff + 1 + 24000;
    ASSERT_EQ (rendered.getNumSamples(), total);
    juce::AudioBuffer<float> block (2, 256);

    // Events go in at their offset within the block: the note-on at 48000 falls in the block
    // starting at 47872, offset 128, and the note-off at 60000 in the one at 59904, offset 96. The
    // last block starts at 83968, and only 33 of its frames belong to the render.
    for (int pos = 0; pos < total; pos += 256)
    {
        juce::MidiBuffer midi;
        if (noteOn >= pos && noteOn < pos + 256) midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), noteOn - pos);
        if (noteOff >= pos && noteOff < pos + 256) midi.addEvent (juce::MidiMessage::noteOff (1, 64), noteOff - pos);
        block.clear();
        processor.processBlock (block, midi);

        // Samples are compared for equality, with no tolerance, which the 32-bit output allows.
        // The assertion stops at the first difference, since one wrong frame would usually be
        // followed by thousands.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < juce::jmin (256, total - pos); ++i)
                ASSERT_EQ (rendered.getSample (ch, pos + i), block.getSample (ch, i)) << "channel " << ch << " frame " << pos + i;
    }

    // Exact silence up to the note-on, then an audible level within the next 0.1 s. Without the
    // second check, two silent renders would agree and pass.
    EXPECT_EQ (rendered.getMagnitude (0, 0, noteOn), 0.0f);
    EXPECT_GT (rendered.getMagnitude (0, noteOn, 4800), 0.1f);
}

TEST (RenderProgram, RendersTheSameBytesEveryTimeStreamedAndRandomIncluded)
{
    TempFolder t;
    writeContainer (t.getFolder());
    std::vector<std::pair<int, int>> notes;
    // Steps of 7 modulo 24 visit each note from 48 to 71 once. Starting every 120 ticks and
    // lasting 240, neighbouring notes overlap, so several voices stream at the same time.
    for (int i = 0; i < 24; ++i)
        notes.push_back ({ i * 120, 48 + (i * 7) % 24 });
    writeMidi (t.getChildFile ("in.mid"), notes);

    auto args = renderArgs (t, "a.wav");
    // Only the Takes patch has the random choice and the streaming that this test is about.
    args.addArray ({ "--patch", "Takes" });
    const auto first = runTool (VH_RENDER, args);
    ASSERT_EQ (first.exitCode, 0) << first.output;

    // Every processor seeds its round-robin generator from the system's entropy: a
    // second run would differ unless the renderer reseeds it.
    args.set (5, t.getChildFile ("b.wav").getFullPathName());
    const auto second = runTool (VH_RENDER, args);
    ASSERT_EQ (second.exitCode, 0) << second.output;

    juce::MemoryBlock a, b;
    t.getChildFile ("a.wav").loadFileAsData (a);
    t.getChildFile ("b.wav").loadFileAsData (b);
    // Equal files prove little if both are empty or silent, so the size and the level in the first
    // second are checked as well.
    EXPECT_GT (a.getSize(), 100000u);
    EXPECT_TRUE (a == b);
    EXPECT_GT (AudioFixtures::read (t.getChildFile ("a.wav")).getMagnitude (0, 0, 48000), 0.1f);
}

TEST (RenderProgram, BadInputIsNamedAndLeavesNoOutput)
{
    // One way to spoil a working set-up. arrange receives the folder and arguments after both are
    // complete and breaks a single thing; expected is a part of the message that must result.
    struct Case
    {
        const char* label;
        std::function<void (TempFolder&, juce::StringArray&)> arrange;
        const char* expected;
    };

    // Programs count from 0, so with two patches 2 is the first number out of range. Index 5 is
    // the output path and index 11 the value of --bits, as laid out in renderArgs.
    const std::vector<Case> cases {
        { "not a MIDI file", [] (TempFolder& t, juce::StringArray&) { t.getChildFile ("in.mid").replaceWithText ("MThd? no"); },
          "in.mid: not a standard MIDI file" },
        { "no container", [] (TempFolder& t, juce::StringArray&) { t.getChildFile ("Vormak_Halvic.bin").deleteFile(); },
          "Could not open bin file." },
        { "unknown patch", [] (TempFolder&, juce::StringArray& args) { args.addArray ({ "--patch", "Nope" }); },
          "no patch is named \"Nope\"" },
        { "program out of range", [] (TempFolder&, juce::StringArray& args) { args.addArray ({ "--program", "2" }); },
          "program 2 does not exist" },
        { "output folder missing", [] (TempFolder& t, juce::StringArray& args) { args.set (5, t.getChildFile ("no/out.wav").getFullPathName()); },
          "no/out.wav: cannot be written" },
        { "bad bit depth", [] (TempFolder&, juce::StringArray& args) { args.set (11, "20"); },
          "--bits must be 16, 24 or 32" },
    };

    for (const auto& c : cases)
    {
        // A fresh folder for each case, so that a deleted container or an overwritten MIDI file
        // does not carry over into the next.
        TempFolder t;
        writeContainer (t.getFolder());
        writeMidi (t.getChildFile ("in.mid"), { { 0, 60 } });
        auto args = renderArgs (t, "out.wav");
        c.arrange (t, args);

        const auto run = runTool (VH_RENDER, args);
        // Expectations instead of assertions let the remaining cases run after a failure, and the
        // label tells which case it was.
        EXPECT_NE (run.exitCode, 0) << c.label;
        EXPECT_TRUE (run.output.contains (c.expected)) << c.label << ": " << run.output;
        EXPECT_EQ (t.getFolder().getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 0) << c.label;
        // The pattern matches names that begin with a dot, which is how a leftover temporary file
        // would show up beside the output.
        EXPECT_EQ (t.getFolder().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << c.label << ": temporary file left";
    }
}

TEST (RenderProgram, PaintsTheEditorIntoAPicture)
{
    TempFolder t;
    writeContainer (t.getFolder());
    writeMidi (t.getChildFile ("in.mid"), { { 0, 60 } });
    auto args = renderArgs (t, "out.wav");
    args.addArray ({ "--snapshot", t.getChildFile ("editor.png").getFullPathName() });

    const auto run = runTool (VH_RENDER, args);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto image = juce::ImageFileFormat::loadFrom (t.getChildFile ("editor.png"));
    ASSERT_TRUE (image.isValid());

    std::vector<ReportedError> reports;
    CorvaneAudioProcessor processor (t.getFolder(), std::make_unique<CollectingReporter> (reports));
    // The caller owns the editor. Declared after the processor, it is destroyed first, as JUCE
    // requires of an editor and its processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (image.getWidth(), editor->getWidth());
    EXPECT_EQ (image.getHeight(), editor->getHeight());

    // The picture is the editor as it paints itself here, its controls set.
    if (auto* ours = dynamic_cast<CorvaneAudioProcessorEditor*> (editor.get()))
        ours->getUIUpdateTimer().timerCallback();
    // The timer callback is called by hand because no message loop runs here to fire it before the
    // snapshot. Scale 1.0 gives one image pixel per editor pixel, so both pictures share their
    // coordinates.
    const auto expected = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    int differing = 0;
    // Looks at every third pixel in both directions, about one in nine. Differences are counted,
    // so a failure shows how far the pictures diverge and not just that they do.
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            differing += image.getPixelAt (x, y).getARGB() != expected.getPixelAt (x, y).getARGB() ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

// The editor alone, as the README paints the pictures of its windows: no MIDI
// file, no rendering, the patch chosen and the display scale given.
TEST (RenderProgram, PaintsTheEditorAloneAtADisplayScale)
{
    TempFolder t;
    writeContainer (t.getFolder());
    const auto png = t.getChildFile ("editor.png");

    const auto run = runTool (VH_RENDER, { "--data", t.getFolder().getFullPathName(), "--patch", "Takes",
                                           "--snapshot", png.getFullPathName(), "--scale", "2" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (t.getFolder().getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 0);

    std::vector<ReportedError> reports;
    CorvaneAudioProcessor processor (t.getFolder(), std::make_unique<CollectingReporter> (reports));
    processor.setCurrentProgram (1);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    const auto expected = EditorSnapshot::paint (*editor, 2.0f);
    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getBounds(), expected.getBounds());
    EXPECT_EQ (image.getWidth(), 2 * editor->getWidth());

    // The second patch's name is in the list: the picture is of that patch.
    int differing = 0;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            differing += image.getPixelAt (x, y).getARGB() != expected.getPixelAt (x, y).getARGB() ? 1 : 0;
    EXPECT_EQ (differing, 0);
    processor.editorBeingDeleted (editor.get());

    struct Refusal { juce::StringArray args; const char* expected; };
    const Refusal refusals[] = {
        { { "--data", t.getFolder().getFullPathName() }, "--data and --snapshot for the editor alone" },
        { { "--data", t.getFolder().getFullPathName(), "--snapshot", png.getFullPathName(), "--scale", "8" }, "--scale must be" },
        { { "--data", t.getFolder().getFullPathName(), "--midi", "in.mid", "--out", "out.wav", "--scale", "2" }, "give --snapshot too" },
    };

    for (const auto& r : refusals)
    {
        const auto refused = runTool (VH_RENDER, r.args);
        EXPECT_NE (refused.exitCode, 0) << r.expected;
        EXPECT_TRUE (refused.output.contains (r.expected)) << refused.output;
    }
}

TEST (RenderProgram, StartsFromASavedStateInEitherForm)
{
    TempFolder t;
    writeContainer (t.getFolder());
    writeMidi (t.getChildFile ("in.mid"), { { 0, 60 } });

    // A state saved with the second patch current.
    juce::MemoryBlock state;
    {
        std::vector<ReportedError> reports;
        CorvaneAudioProcessor processor (t.getFolder(), std::make_unique<CollectingReporter> (reports));
        // Programs count from 0, so this selects Takes. The processor is gone once the block ends,
        // and only the saved bytes remain for the tool.
        processor.setCurrentProgram (1);
        processor.getStateInformation (state);
    }

    t.getChildFile ("state.bin").replaceWithData (state.getData(), state.getSize());
    // getXmlFromBinary undoes JUCE's copyXmlToBinary and returns null for any other data, so this
    // line depends on the processor saving its state in that form.
    t.getChildFile ("state.xml").replaceWithText (juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())->toString());

    // Both rounds write to out.wav, so the second also shows that an existing output does not stop
    // a render.
    for (const auto* file : { "state.bin", "state.xml" })
    {
        auto args = renderArgs (t, "out.wav");
        args.addArray ({ "--state", t.getChildFile (file).getFullPathName() });
        const auto run = runTool (VH_RENDER, args);
        EXPECT_EQ (run.exitCode, 0) << file << ": " << run.output;
        // No --patch is passed, so the name Takes in the report has to come from the state file.
        EXPECT_TRUE (run.output.contains ("patch:    Takes")) << file << ": " << run.output;
    }
}

// A long run's output can go to a device; the report still says whether any read
// came late and whether any sample was not a number.
TEST (RenderProgram, WritesIntoADeviceAndReportsLateReadsAndInvalidSamples)
{
    TempFolder t;
    writeContainer (t.getFolder());
    writeMidi (t.getChildFile ("in.mid"), { { 0, 60 }, { 100, 64 }, { 200, 67 } });

    auto args = renderArgs (t, "unused.wav");
    // The value is found through its option here, not by a fixed index. The path exists only on
    // Unix-like systems, and the check at the end confirms that the replaced name was never
    // written.
    args.set (args.indexOf ("--out") + 1, "/dev/null");
    const auto run = runTool (VH_RENDER, args);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("late:     0 reads")) << run.output;
    EXPECT_TRUE (run.output.contains ("invalid:  0 samples")) << run.output;
    EXPECT_FALSE (t.getChildFile ("unused.wav").exists());
}

// The soak's input: the same seed gives the same file, another seed another one,
// and it is dense enough to keep many voices busy.
TEST (SoakMidiProgram, WritesReproducibleDenseMidi)
{
    TempFolder t;
    // Runs the generator and returns the file's bytes. It uses EXPECT because ASSERT cannot be
    // used in a lambda that returns a value.
    const auto generate = [&t] (const juce::String& name, const juce::String& seed)
    {
        const auto run = runTool (VH_SOAK_MIDI, { "--seconds", "30", "--seed", seed, "-o", t.getChildFile (name).getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        juce::MemoryBlock bytes;
        t.getChildFile (name).loadFileAsData (bytes);
        return bytes;
    };

    const auto first = generate ("a.mid", "7");
    EXPECT_EQ (generate ("b.mid", "7"), first);
    EXPECT_NE (generate ("c.mid", "8"), first);

    juce::FileInputStream in (t.getChildFile ("a.mid"));
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    // Timestamps are in ticks until this call, and the 30-second limit below needs seconds.
    midi.convertTimestampTicksToSeconds();
    // With a single track, the loop below sees every event. The reference taken next points into
    // midi, which has to stay alive as long as it is used.
    ASSERT_EQ (midi.getNumTracks(), 1);

    const auto& events = *midi.getTrack (0);
    int noteOns = 0, sounding = 0, mostSounding = 0;
    for (const auto* e : events)
    {
        // By JUCE's defaults a note-on with velocity 0 counts as a note-off, so it lowers the
        // number of sounding notes and is not taken for a new one.
        if (e->message.isNoteOn())
            ++noteOns, mostSounding = juce::jmax (mostSounding, ++sounding);
        else if (e->message.isNoteOff())
            --sounding;
        // Covers note-offs too, so no note may ring past the requested length. The small margin
        // absorbs rounding in the conversion to seconds.
        EXPECT_LE (e->message.getTimeStamp(), 30.0 + 1.0e-6);
    }
    // More than 600 notes in 30 seconds, an average above 20 a second.
    EXPECT_GT (noteOns, 30 * 20);
    EXPECT_GT (mostSounding, 32) << "enough overlap to take every voice of a patch";
}
