// Decoding throughput of SampleBin::loadAudioData against a plain read of the same
// bytes from the same file. Both run interleaved in every iteration, so drift on a
// shared machine hits them alike; the "ratio" counter is decode time / read time.
// Goal: ratio <= 2.

#include "ContainerWriter.h"
#include "TempFolder.h"
#include "container/SampleBin.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
    constexpr int bytesPerSample = 4 * 1024 * 1024;

    struct Fixture
    {
        explicit Fixture (int bits)
        {
            const int frames = bytesPerSample / (bits / 8);
            std::vector<float> values ((size_t) frames);

            for (int i = 0; i < frames; ++i)
                values[(size_t) i] = 0.8f * std::sin ((float) i * 0.0123f);

            ContainerWriter().addSetupXml ("<Instrument/>")
                             .addSamples ({ ContainerWriter::makeSample ("s", values, bits) })
                             .writeTo (file);

            bin.open (file.getFullPathName().toStdString());
            bin.read();
            sample = bin.getSample ("s");
            plainStream = std::make_unique<juce::FileInputStream> (file);
            plainBlock.setSize ((size_t) frames * (size_t) (bits / 8));
        }

        TempFolder folder;
        juce::File file { folder.getChildFile ("Vormak_Halvic.bin") };
        SampleBin bin;
        SampleBinSample* sample = nullptr;
        std::unique_ptr<juce::FileInputStream> plainStream;
        juce::MemoryBlock plainBlock;
    };

    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    void loadAudioDataAgainstPlainRead (benchmark::State& state)
    {
        Fixture f ((int) state.range (0));

        if (f.sample == nullptr)
        {
            state.SkipWithError ("container not readable");
            return;
        }

        double readSeconds = 0, decodeSeconds = 0, floorSeconds = 0;

        for (auto _ : state)
        {
            auto t0 = Clock::now();
            f.plainStream->setPosition (f.sample->dataOffset);
            f.plainStream->read (f.plainBlock.getData(), (int) f.plainBlock.getSize());
            benchmark::DoNotOptimize (f.plainBlock.getData());
            readSeconds += secondsSince (t0);

            f.bin.resetAudioBuffers();
            t0 = Clock::now();
            f.bin.loadAudioData (f.sample);
            benchmark::DoNotOptimize (f.sample->buffer->getReadPointer (0));
            decodeSeconds += secondsSince (t0);

            // The floor of any load: a fresh float buffer of the same size, written once.
            f.bin.resetAudioBuffers();
            t0 = Clock::now();
            {
                juce::AudioBuffer<float> fresh (1, f.sample->lengthInSamples);
                fresh.clear();
                benchmark::DoNotOptimize (fresh.getReadPointer (0));
            }
            floorSeconds += secondsSince (t0);
        }

        const auto bytes = (double) f.plainBlock.getSize() * (double) state.iterations();
        state.counters["read_MBps"] = bytes / readSeconds / 1.0e6;
        state.counters["decode_MBps"] = bytes / decodeSeconds / 1.0e6;
        state.counters["ratio"] = decodeSeconds / readSeconds;
        state.counters["alloc_write_ratio"] = floorSeconds / readSeconds;
    }
}

BENCHMARK (loadAudioDataAgainstPlainRead)->ArgName ("bits")->Arg (16)->Arg (24)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
