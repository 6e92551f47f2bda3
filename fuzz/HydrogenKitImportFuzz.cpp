// A Hydrogen kit's drumkit.xml, as anyone may publish one: read by the
// importer, which must either refuse it with an ImportError or give an
// instrument whose setup document the checker accepts without an error (a kit
// of which nothing would play is refused by the writer, with an ImportError).
// The samples it may name are two tiny WAV files written once: "a.wav" (mono)
// and "b.wav" (stereo); any other name is a missing file.

#include "FuzzSupport.h"
#include "Importers.h"
#include "InstrumentWriter.h"
#include "SetupDocumentCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
    // Removed when the run ends.
    struct KitFolder
    {
        ~KitFolder() { folder.deleteRecursively(); }
        juce::File folder;
    } kit;

    const juce::File& kitFolder = kit.folder;

    void writeWav (const juce::File& file, int numChannels)
    {
        juce::AudioBuffer<float> buffer (numChannels, 64);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.3f * (float) i));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100.0, (unsigned int) numChannels, 16, {}, 0));

        if (writer == nullptr)
            std::abort();

        out.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto kitFile = kitFolder.getChildFile ("drumkit.xml");

    if (! kitFile.replaceWithData (data, size) && size > 0)
        std::abort();

    try
    {
        const auto instrument = Importers::importHydrogenKit (kitFile);
        SetupXml::SampleLengths lengths;

        for (const auto& s : instrument.samples)
            lengths[s.name] = (int) s.numFrames;

        // A kit that plays nothing is refused as such before writing.
        const auto document = InstrumentWriter::document (instrument, "fuzz");
        InstrumentWriter::checkPlays (instrument, document);
        const auto report = SetupDocumentCheck::check (document, &lengths, nullptr);

        if (report.hasErrors())
            std::abort();

        instrument.report.text();
    }
    catch (const ImportError&)
    {
    }

    return 0;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialiseFramework();
    kit.folder = juce::File::createTempFile ("hydrogen-kit-fuzz");
    kitFolder.createDirectory();
    writeWav (kitFolder.getChildFile ("a.wav"), 1);
    writeWav (kitFolder.getChildFile ("b.wav"), 2);
    return 0;
}
