// Decoding throughput of SampleBin::loadAudioData against a plain read of the same
// bytes from the same file. Both run interleaved in every iteration, so drift on a
// shared machine hits them alike; the "ratio" counter is decode time / read time.
// Goal: ratio <= 2.
//
// residentAudioMemory: the resident memory the peer benchmark's in-memory patch
// (eight 16-bit tones of 20 s at 44.1 kHz) takes once loaded, against the same
// frames held as 32-bit floats, as every sample was before 16-bit data kept their
// width. Goal: at most 0.55.

#include "ContainerWriter.h"
#include "TempFolder.h"
#include "container/SampleBin.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#if defined(__GLIBC__)
 #include <malloc.h>
#endif
#include <string>
#include <vector>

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

namespace
{
    // Resident bytes of this process (Linux); 0 where the system does not say.
    double residentBytes()
    {
        std::ifstream statm ("/proc/self/statm");
        double pages = 0.0, resident = 0.0;
        statm >> pages >> resident;
        return resident * (double) juce::SystemStats::getPageSize();
    }

    void residentAudioMemory (benchmark::State& state)
    {
       #if defined(__GLIBC__)
        // Large blocks get pages of their own and give them back when freed, so
        // what a load adds to the resident set is what it holds, not a reuse of
        // pages the set-up freed.
        mallopt (M_MMAP_THRESHOLD, 128 * 1024);
       #endif

        constexpr int rate = 44100, frames = 20 * rate;
        std::vector<ContainerWriter::Sample> tones;

        for (int j = 0; j < 8; ++j)
        {
            std::vector<float> values ((size_t) frames);
            const double w = 2.0 * juce::MathConstants<double>::pi * 440.0 * std::pow (2.0, (32 + 12 * j - 69) / 12.0) / rate;
            for (int i = 0; i < frames; ++i)
                values[(size_t) i] = (float) (0.35 * std::sin (w * i) + 0.1 * std::sin (2.0 * w * i + 0.5));
            tones.push_back (ContainerWriter::makeSample ("tone" + std::to_string (j), values, 16, rate));
        }

        TempFolder folder;
        const auto file = folder.getChildFile ("Vormak_Halvic.bin");
        ContainerWriter().addSetupXml ("<Instrument/>").addSamples (tones).writeTo (file);
        SampleBin bin;
        bin.open (file.getFullPathName().toStdString());
        bin.read();

        double held = 0.0, asFloats = 0.0;

        for (auto _ : state)
        {
            bin.resetAudioBuffers();
            const double before = residentBytes();
            for (auto& sample : bin.getSamples())
                bin.loadAudioData (&sample);
            held = residentBytes() - before;

            // The same frames as floats, every page written.
            std::vector<juce::AudioBuffer<float>> floats;
            const double beforeFloats = residentBytes();
            for (auto& sample : bin.getSamples())
            {
                auto& buffer = floats.emplace_back (1, sample.lengthInSamples);
                for (int i = 0; i < sample.lengthInSamples; ++i)
                    buffer.setSample (0, i, sample.buffer->getSample (0, i));
            }
            asFloats = residentBytes() - beforeFloats;
        }

        state.counters["held_MiB"] = held / (1024.0 * 1024.0);
        state.counters["as_floats_MiB"] = asFloats / (1024.0 * 1024.0);
        state.counters["ratio"] = asFloats > 0.0 ? held / asFloats : 0.0;
    }
}

BENCHMARK (residentAudioMemory)->Iterations (1)->Unit (benchmark::kMillisecond);

BENCHMARK (loadAudioDataAgainstPlainRead)->ArgName ("bits")->Arg (16)->Arg (24)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
