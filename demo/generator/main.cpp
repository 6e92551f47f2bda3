// vh-demo-assets: makes the demo instrument's generated material.
//   vh-demo-assets OUTDIR     pad samples (OUTDIR/samples/pad), film strips
//                             (OUTDIR/images) and the background (OUTDIR/background.png)
//   vh-demo-assets --midi F   the demo piece as a standard MIDI file

#include "DemoArtwork.h"
#include "DemoSong.h"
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

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }

    bool writeWav (const juce::AudioBuffer<float>& audio, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return false;

        juce::WavAudioFormat wav;
        auto writer = createAudioWriter (wav, stream, sampleRate, 1, 24);
        if (writer == nullptr)
            return false;

        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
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

        ok = ok && writePng (DemoArtwork::knobStrip (48, 64), out.getChildFile ("images/knob.png"));
        ok = ok && writePng (DemoArtwork::toggleStrip (32), out.getChildFile ("images/toggle.png"));
        ok = ok && writePng (DemoArtwork::background (780, 470), out.getChildFile ("background.png"));
        return ok;
    }

    bool writeMidi (const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && DemoSong::make().writeTo (out);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;   // fonts and image codecs

    if (argc == 3 && juce::String (argv[1]) == "--midi")
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
        if (! writeMidi (file))
        {
            std::cerr << "vh-demo-assets: " << file.getFullPathName() << ": cannot be written\n";
            return 1;
        }
        return 0;
    }

    if (argc != 2)
    {
        std::cerr << "usage: vh-demo-assets OUTDIR | --midi FILE.mid\n";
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
