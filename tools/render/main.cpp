// vh-render: plays a MIDI file through the instrument in a data folder, without a
// host, into a WAV file; paints the editor into a PNG, with a rendering or alone.

#include "CommandLine.h"
#include "EditorSnapshot.h"
#include "MidiFileEvents.h"
#include "OfflineRenderer.h"
#include "StderrReporter.h"
#include "container/AudioWriterCompat.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace
{
    const char* const usage =
        "usage: vh-render --data DIR --midi IN.mid --out OUT.wav [--program N | --patch NAME]\n"
        "                 [--rate 48000] [--block 512] [--bits 16|24|32] [--tail SECONDS]\n"
        "                 [--state FILE] [--snapshot EDITOR.png [--scale 1|2|3|4]]\n"
        "       vh-render --data DIR --snapshot EDITOR.png [--scale 1|2|3|4] [--program N | --patch NAME] [--state FILE]\n";

    // Prints the message and returns 1, so run can report and leave in one statement. Bad option
    // values found by readSettings also end here, while main returns 2 for a command line it
    // refuses itself.
    int fail (const juce::String& message)
    {
        std::cerr << "vh-render: " << message << '\n';
        return 1;
    }

    // Does not test whether the option was given: main guarantees --data, --midi and --out, and
    // callers ask has() before using it for --state or --snapshot.
    juce::File fileArgument (const CommandLine& cl, const juce::String& name)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (cl.get (name));
    }

    // A saved state as the host keeps it (the framework's binary form), or its XML.
    bool restoreState (CorvaneAudioProcessor& processor, const juce::File& file, juce::String& error)
    {
        juce::MemoryBlock bytes;

        // An empty file is refused too, which is what makes reading the first byte below valid.
        if (! file.existsAsFile() || ! file.loadFileAsData (bytes) || bytes.isEmpty())
        {
            error = file.getFullPathName() + ": cannot be read";
            return false;
        }

        // The first byte alone decides the form: '<' means XML text, anything else is passed on as
        // the binary form.
        if (static_cast<const char*> (bytes.getData())[0] == '<')
        {
            const auto xml = juce::parseXML (bytes.toString());

            if (xml == nullptr)
            {
                error = file.getFullPathName() + ": not a saved state";
                return false;
            }

            // The parsed tree no longer needs the text, so the same block can be emptied and
            // refilled with the binary form that setStateInformation expects.
            bytes.reset();
            juce::AudioProcessor::copyXmlToBinary (*xml, bytes);
        }

        // This call returns nothing, so true means the state was handed over, not that the
        // processor accepted it.
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
        return true;
    }

    // A character device or a pipe, which cannot be replaced by renaming a file onto it.
    bool isDevice (const juce::File& file)
    {
        // The error_code overload reports failure without throwing. A target that does not exist
        // yet gives false and so takes the route through a temporary file.
        std::error_code error;
        const auto status = std::filesystem::status (std::filesystem::u8path (file.getFullPathName().toStdString()), error);
        return ! error && (std::filesystem::is_character_file (status) || std::filesystem::is_fifo (status));
    }

    // A data folder whose container is missing or damaged still has an
    // editor to show, as the plug-in has.
    int snapshot (CorvaneAudioProcessor& processor, const juce::File& png, int scale)
    {
        juce::String error;

        if (! EditorSnapshot::write (processor, png, error, (float) scale))
            return fail ("snapshot: " + error);

        std::cout << png.getFullPathName() << "\n";
        return 0;
    }

    struct Settings
    {
        OfflineRenderer::Settings render;
        int bits = 24;
        int program = -1;
        int scale = 1;
    };

    bool readSettings (const CommandLine& cl, Settings& s, juce::String& error)
    {
        if (! cl.getDouble ("--rate", s.render.sampleRate) || s.render.sampleRate < 8000.0 || s.render.sampleRate > 384000.0)
            error = "--rate must be a sample rate from 8000 to 384000";
        else if (! cl.getInt ("--block", s.render.blockSize) || s.render.blockSize < 1 || s.render.blockSize > 65536)
            error = "--block must be a block size from 1 to 65536";
        else if (! cl.getInt ("--bits", s.bits) || (s.bits != 16 && s.bits != 24 && s.bits != 32))
            error = "--bits must be 16, 24 or 32";
        else if (! cl.getDouble ("--tail", s.render.tailSeconds) || s.render.tailSeconds < 0.0 || s.render.tailSeconds > 3600.0)
            error = "--tail must be a number of seconds from 0 to 3600";
        else if (! cl.getInt ("--program", s.program) || (cl.has ("--program") && s.program < 0))
            error = "--program must be a program number from 0";
        else if (cl.has ("--program") && cl.has ("--patch"))
            error = "give --program or --patch, not both";
        else if (! cl.getInt ("--scale", s.scale) || s.scale < 1 || s.scale > (int) EditorSnapshot::maxScale)
            error = "--scale must be a display scale from 1 to " + juce::String ((int) EditorSnapshot::maxScale);
        else if (cl.has ("--scale") && ! cl.has ("--snapshot"))
            error = "--scale is the snapshot's: give --snapshot too";

        return error.isEmpty();
    }

    // With neither option this succeeds without touching the processor, keeping the program it
    // started with or the one a restored state brought. Names must match exactly, including case,
    // and the first of several equal names is taken.
    bool selectPatch (CorvaneAudioProcessor& processor, const CommandLine& cl, const Settings& s, juce::String& error)
    {
        if (cl.has ("--patch"))
        {
            const auto name = cl.get ("--patch");

            for (int i = 0; i < processor.getNumPrograms(); ++i)
            {
                if (processor.getProgramName (i) == name)
                {
                    processor.setCurrentProgram (i);
                    return true;
                }
            }

            error = "no patch is named " + name.quoted();
            return false;
        }

        if (s.program >= 0)
        {
            // Programs count from 0: with 8 programs, 7 is the last one accepted and 8 gives the
            // error.
            if (s.program >= processor.getNumPrograms())
            {
                error = "program " + juce::String (s.program) + " does not exist (the instrument has "
                        + juce::String (processor.getNumPrograms()) + ")";
                return false;
            }

            processor.setCurrentProgram (s.program);
        }

        return true;
    }

    int run (const CommandLine& cl)
    {
        Settings settings;
        juce::String error;

        if (! readSettings (cl, settings, error))
            return fail (error);

        const auto dataFolder = fileArgument (cl, "--data");
        const auto midiFile = fileArgument (cl, "--midi");
        const auto outFile = fileArgument (cl, "--out");
        // Without a MIDI file only the editor is painted.
        const bool rendering = cl.has ("--midi");

        if (! dataFolder.isDirectory())
            return fail (dataFolder.getFullPathName() + ": not a folder");

        juce::MidiMessageSequence events;
        if (rendering && ! MidiFileEvents::load (midiFile, events, error))
            return fail (error);

        if (rendering && (outFile.isDirectory() || ! outFile.getParentDirectory().isDirectory()))
            return fail (outFile.getFullPathName() + ": cannot be written");

        if (cl.has ("--snapshot"))
            if (const auto png = fileArgument (cl, "--snapshot"); png.isDirectory() || ! png.getParentDirectory().isDirectory())
                return fail (png.getFullPathName() + ": cannot be written");

        auto reporter = std::make_unique<StderrReporter>();
        CorvaneAudioProcessor processor (dataFolder, std::move (reporter));

        if (cl.has ("--state") && ! restoreState (processor, fileArgument (cl, "--state"), error))
            return fail (error);

        if (! selectPatch (processor, cl, settings, error))
            return fail (error);

        if (! rendering)
            return snapshot (processor, fileArgument (cl, "--snapshot"), settings.scale);

        if (processor.getCurrentPatch() == nullptr)
            return fail ("no patch is current in " + dataFolder.getFullPathName() + "; nothing to render");

        const auto patchName = processor.getProgramName (processor.getCurrentProgram());

        // Written beside the target and renamed when complete, so a failed render
        // leaves no partial file under the target's name. A device or pipe (such as
        // /dev/null for a long soak) is written in place.
        const bool toDevice = isDevice (outFile);
        juce::TemporaryFile temp (outFile, juce::TemporaryFile::useHiddenFile);
        auto stream = std::make_unique<juce::FileOutputStream> (toDevice ? outFile : temp.getFile());

        if (! stream->openedOk())
            return fail (outFile.getFullPathName() + ": cannot be written");

        juce::WavAudioFormat wav;
        auto writer = createAudioWriter (wav, stream, settings.render.sampleRate, 2, settings.bits);

        if (writer == nullptr)
            return fail (outFile.getFullPathName() + ": cannot be written as a WAV file");

        OfflineRenderer::Stats stats;
        const bool rendered = OfflineRenderer::render (processor, events, settings.render,
            [&writer] (const juce::AudioBuffer<float>& block, int frames)
            { return writer->writeFromAudioSampleBuffer (block, 0, frames); }, stats);

        writer.reset();   // finishes the header and closes the file

        if (! rendered || (! toDevice && ! temp.overwriteTargetFileWithTemporary()))
            return fail (outFile.getFullPathName() + ": cannot be written");

        const auto seconds = (double) stats.numFrames / settings.render.sampleRate;
        std::cout << outFile.getFullPathName() << "\n"
                  << "  patch:    " << patchName << "\n"
                  << "  duration: " << juce::String (seconds, 2) << " s\n"
                  << "  peak:     " << OfflineRenderer::toDecibelText (stats.peak) << "\n"
                  << "  rms:      " << OfflineRenderer::toDecibelText (stats.rms) << "\n"
                  << "  voices:   " << stats.maxVoices << " at most\n"
                  << "  late:     " << processor.getStreamingCounts().lateReads.load() << " reads\n"
                  << "  invalid:  " << stats.nonFinite << " samples\n"
                  << "  speed:    " << juce::String (seconds / juce::jmax (1.0e-6, stats.secondsTaken), 1)
                  << " x real time\n";

        if (cl.has ("--snapshot"))
            return snapshot (processor, fileArgument (cl, "--snapshot"), settings.scale);

        return 0;
    }
}

int main (int argc, char** argv)
{
    const CommandLine cl (CommandLine::fromMain (argc, argv),
                          { "--data", "--midi", "--out", "--program", "--patch", "--rate", "--block",
                            "--bits", "--tail", "--state", "--snapshot", "--scale" },
                          { "--help", "-h" });

    if (! cl.isValid())
    {
        std::cerr << "vh-render: " << cl.getError() << '\n' << usage;
        return 2;
    }

    if (cl.has ("--help") || cl.has ("-h"))
    {
        std::cout << usage;
        return 0;
    }

    // A picture of the editor needs no rendering; a rendering needs both files.
    const bool snapshotOnly = cl.has ("--snapshot") && ! cl.has ("--midi") && ! cl.has ("--out");

    if (! cl.has ("--data") || (! snapshotOnly && (! cl.has ("--midi") || ! cl.has ("--out"))))
    {
        std::cerr << "vh-render: --data, --midi and --out are needed (or --data and --snapshot for the editor alone)\n" << usage;
        return 2;
    }

    // The processor, its parameters and the editor expect the framework initialised,
    // as inside a host.
    juce::ScopedJuceInitialiser_GUI juce;
    return run (cl);
}
