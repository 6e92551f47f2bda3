// vh-demo-assets: makes the demo instrument's generated material.
//   vh-demo-assets OUTDIR            pad and organ samples (OUTDIR/samples), film
//                                    strips (OUTDIR/images) and the background
//                                    (OUTDIR/background.png)
//   vh-demo-assets --midi F          the demo piece as a standard MIDI file
//   vh-demo-assets --organ-midi F    the Organ patch's piece
//   vh-demo-assets --join OUT A B    A, a second of silence and B as one WAV file
//   vh-demo-assets --level F FROM TO the RMS level of F from FROM to TO seconds
//   vh-demo-assets --side F FROM TO  the same of its side signal, (left - right) / 2

#include "DemoArtwork.h"
#include "DemoSong.h"
#include "OrganSong.h"
#include "OrganTone.h"
#include "PadTone.h"
#include "container/AudioWriterCompat.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    // Pad roots every seven semitones from G3, so no note is shifted by more than
    // three and a half semitones from its sample.
    constexpr int padRoots[] = { 55, 62, 69, 76, 83, 90 };
    constexpr double sampleRate = 44100.0;
    constexpr double padSeconds = 6.0;

    // Organ roots an octave apart; one second each, held longer by their loops.
    constexpr int organRoots[] = { 48, 60, 72 };
    constexpr double organSeconds = 1.0;

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }

    bool writeAudio (juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, const juce::File& file,
                     double rate, int bits, const juce::StringPairArray& metadata = {})
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return false;

        auto writer = createAudioWriter (format, stream, rate, audio.getNumChannels(), bits, 0, metadata);
        if (writer == nullptr)
            return false;

        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    bool writeWav (const juce::AudioBuffer<float>& audio, const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return writeAudio (wav, audio, file, sampleRate, 24);
    }

    // AIFF, because its instrument chunk has a sustain loop: the loop travels in
    // the file, as a sample editor leaves it, and vh-pack --list-samples reads it
    // back as the attributes the setup document holds. A marker lies before the
    // frame it names, so the loop's end marker comes after its last frame.
    bool writeOrganTone (int root, const juce::File& file)
    {
        OrganTone::Loop loop;
        const auto audio = OrganTone::render (root, sampleRate, organSeconds, loop);

        juce::StringPairArray metadata;
        metadata.set ("NumCuePoints", "2");
        metadata.set ("Cue0Identifier", "1");
        metadata.set ("Cue0Offset", juce::String (loop.start));
        metadata.set ("Cue1Identifier", "2");
        metadata.set ("Cue1Offset", juce::String (loop.end + 1));
        metadata.set ("MidiUnityNote", juce::String (root));
        metadata.set ("Loop0Type", "1");
        metadata.set ("Loop0StartIdentifier", "1");
        metadata.set ("Loop0EndIdentifier", "2");

        juce::AiffAudioFormat aiff;
        return writeAudio (aiff, audio, file, sampleRate, 24, metadata);
    }

    bool writeAssets (const juce::File& out)
    {
        bool ok = true;

        for (const auto root : padRoots)
            for (const bool bright : { false, true })
                for (int variant = 0; variant < 2; ++variant)
                {
                    const auto name = juce::String (bright ? "loud_" : "soft_") + juce::String (root) + (variant == 0 ? "_a" : "_b");
                    ok = ok && writeWav (PadTone::render (root, bright, variant, sampleRate, padSeconds),
                                         out.getChildFile ("samples/pad/" + name + ".wav"));
                }

        for (const auto root : organRoots)
            ok = ok && writeOrganTone (root, out.getChildFile ("samples/organ/tone_" + juce::String (root) + ".aiff"));

        ok = ok && writeWav (OrganTone::keyUp (sampleRate), out.getChildFile ("samples/organ/key_up.wav"));

        ok = ok && writePng (DemoArtwork::knobStrip (48, 64), out.getChildFile ("images/knob.png"));
        ok = ok && writePng (DemoArtwork::toggleStrip (32), out.getChildFile ("images/toggle.png"));
        ok = ok && writePng (DemoArtwork::background (902, 470), out.getChildFile ("background.png"));
        return ok;
    }

    bool writeMidi (const juce::MidiFile& midi, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && midi.writeTo (out);
    }

    struct Audio
    {
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        int bits = 0;
    };

    bool readAudio (const juce::File& file, Audio& audio)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
            return false;

        audio.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        audio.rate = reader->sampleRate;
        audio.bits = (int) reader->bitsPerSample;
        return reader->read (&audio.buffer, 0, audio.buffer.getNumSamples(), 0, true, true);
    }

    // The two renderings of the demo in one file, for a listener to hear both patches.
    int join (const juce::File& out, const juce::File& first, const juce::File& second)
    {
        Audio a, b;

        if (! readAudio (first, a) || ! readAudio (second, b))
        {
            std::cerr << "vh-demo-assets: cannot read " << first.getFullPathName() << " or " << second.getFullPathName() << "\n";
            return 1;
        }

        if (a.rate != b.rate || a.buffer.getNumChannels() != b.buffer.getNumChannels())
        {
            std::cerr << "vh-demo-assets: the two files differ in sample rate or channels\n";
            return 1;
        }

        const int gap = (int) a.rate;
        const int length = a.buffer.getNumSamples() + gap + b.buffer.getNumSamples();
        juce::AudioBuffer<float> joined (a.buffer.getNumChannels(), length);
        joined.clear();

        for (int ch = 0; ch < joined.getNumChannels(); ++ch)
        {
            joined.copyFrom (ch, 0, a.buffer, ch, 0, a.buffer.getNumSamples());
            joined.copyFrom (ch, a.buffer.getNumSamples() + gap, b.buffer, ch, 0, b.buffer.getNumSamples());
        }

        juce::WavAudioFormat wav;
        if (! writeAudio (wav, joined, out, a.rate, a.bits))
        {
            std::cerr << "vh-demo-assets: " << out.getFullPathName() << ": cannot be written\n";
            return 1;
        }

        return 0;
    }

    // A MIDI file of single notes, each "KEY@SECONDS", struck at velocity 100
    // on channel 10 and let go 0.1 s later: the demo's checks play the kit's
    // pieces alone and together with it.
    int notes (const juce::File& file, const juce::StringArray& notesToPlay)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);

        for (const auto& note : notesToPlay)
        {
            const int key = note.upToFirstOccurrenceOf ("@", false, false).getIntValue();
            const double ticks = note.fromFirstOccurrenceOf ("@", false, false).getDoubleValue() * 960.0;

            if (! note.containsChar ('@') || key < 0 || key > 127 || ticks < 0.0)
            {
                std::cerr << "vh-demo-assets: " << note << " is not KEY@SECONDS\n";
                return 2;
            }

            track.addEvent (juce::MidiMessage::noteOn (10, key, (juce::uint8) 100), ticks);
            track.addEvent (juce::MidiMessage::noteOff (10, key), ticks + 96.0);
        }

        track.sort();
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);

        if (! writeMidi (midi, file))
        {
            std::cerr << "vh-demo-assets: " << file.getFullPathName() << ": cannot be written\n";
            return 1;
        }

        return 0;
    }

    double decibelsOf (double sum, int count)
    {
        const auto rms = std::sqrt (sum / (double) juce::jmax (1, count));
        return rms > 1.0e-10 ? 20.0 * std::log10 (rms) : -200.0;
    }

    // The RMS of what one file holds beyond another over a stretch, in dBFS:
    // a render of two notes less the render of one of them alone is the
    // other one, as it sounded beside the first.
    int residual (const juce::File& file, const juce::File& less, double from, double to)
    {
        Audio a, b;

        if (! readAudio (file, a) || ! readAudio (less, b) || a.rate != b.rate
            || a.buffer.getNumChannels() != b.buffer.getNumChannels())
        {
            std::cerr << "vh-demo-assets: cannot read " << file.getFullPathName() << " and " << less.getFullPathName()
                      << " as two files of one rate and channel count\n";
            return 1;
        }

        const int length = juce::jmin (a.buffer.getNumSamples(), b.buffer.getNumSamples());
        const int start = juce::jlimit (0, length, (int) (from * a.rate));
        const int end = juce::jlimit (start, length, (int) (to * a.rate));
        double sum = 0.0;

        for (int ch = 0; ch < a.buffer.getNumChannels(); ++ch)
            for (int i = start; i < end; ++i)
                sum += juce::square ((double) a.buffer.getSample (ch, i) - (double) b.buffer.getSample (ch, i));

        std::cout << juce::String (decibelsOf (sum, (end - start) * a.buffer.getNumChannels()), 1) << "\n";
        return 0;
    }

    // The RMS of every channel together over a stretch of a file, in dBFS
    // (-200 for silence), for the demo's checks to listen at given moments;
    // or of the side signal, (left - right) / 2, which is silence for
    // anything mono, however it is panned across the two channels.
    int level (const juce::File& file, double from, double to, bool side)
    {
        Audio a;

        if (! readAudio (file, a))
        {
            std::cerr << "vh-demo-assets: cannot read " << file.getFullPathName() << "\n";
            return 1;
        }

        const int start = juce::jlimit (0, a.buffer.getNumSamples(), (int) (from * a.rate));
        const int end = juce::jlimit (start, a.buffer.getNumSamples(), (int) (to * a.rate));
        double sum = 0.0;
        const int channels = side ? 1 : a.buffer.getNumChannels();

        if (side && a.buffer.getNumChannels() == 2)
            for (int i = start; i < end; ++i)
                sum += juce::square (0.5 * ((double) a.buffer.getSample (0, i) - (double) a.buffer.getSample (1, i)));

        if (! side)
            for (int ch = 0; ch < a.buffer.getNumChannels(); ++ch)
                for (int i = start; i < end; ++i)
                    sum += juce::square ((double) a.buffer.getSample (ch, i));

        std::cout << juce::String (decibelsOf (sum, (end - start) * channels), 1) << "\n";
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;   // fonts and image codecs

    const auto fileAt = [argv] (int i) { return juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]); };
    const juce::String mode (argc > 1 ? argv[1] : "");

    if (argc == 3 && (mode == "--midi" || mode == "--organ-midi"))
    {
        const auto file = fileAt (2);
        if (! writeMidi (mode == "--midi" ? DemoSong::make() : OrganSong::make(), file))
        {
            std::cerr << "vh-demo-assets: " << file.getFullPathName() << ": cannot be written\n";
            return 1;
        }
        return 0;
    }

    if (argc == 5 && mode == "--join")
        return join (fileAt (2), fileAt (3), fileAt (4));

    if (argc == 5 && (mode == "--level" || mode == "--side"))
        return level (fileAt (2), juce::String (argv[3]).getDoubleValue(), juce::String (argv[4]).getDoubleValue(), mode == "--side");

    if (argc >= 4 && mode == "--notes")
        return notes (fileAt (2), juce::StringArray (argv + 3, argc - 3));

    if (argc == 6 && mode == "--residual")
        return residual (fileAt (2), fileAt (3), juce::String (argv[4]).getDoubleValue(), juce::String (argv[5]).getDoubleValue());

    if (argc != 2 || mode.startsWith ("--"))
    {
        std::cerr << "usage: vh-demo-assets OUTDIR | --midi FILE.mid | --organ-midi FILE.mid\n"
                     "                      | --join OUT.wav FIRST.wav SECOND.wav | --level FILE.wav FROM TO\n"
                     "                      | --side FILE.wav FROM TO | --notes FILE.mid KEY@SECONDS...\n"
                     "                      | --residual FILE.wav LESS.wav FROM TO\n";
        return 2;
    }

    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! writeAssets (out))
    {
        std::cerr << "vh-demo-assets: cannot write into " << out.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
