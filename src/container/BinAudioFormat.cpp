#include "container/BinAudioFormat.h"

#include "container/BinAudioFormatReader.h"
#include "container/MemoryMappedBinReader.h"
#include "container/SampleBinSample.h"

BinAudioFormat::BinAudioFormat (SampleBinSample* s)
    : juce::AudioFormat ("BIN file", juce::StringArray (juce::String (".bin"))),
      sample (s)
{
}

BinAudioFormat::~BinAudioFormat() = default;

juce::Array<int> BinAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000 };
}

juce::Array<int> BinAudioFormat::getPossibleBitDepths()
{
    return { 8, 16, 24, 32 };
}

bool BinAudioFormat::canDoStereo() { return true; }
bool BinAudioFormat::canDoMono()   { return true; }

juce::AudioFormatReader* BinAudioFormat::createReaderFor (juce::InputStream* stream, bool)
{
    // Looser than the mapped path: a 12-bit record still gets a reader here, and its readSamples
    // then yields silence.
    if (sample == nullptr || stream == nullptr
        || sample->sampleRate <= 0 || sample->bitsPerSample < 8 || sample->numChannels <= 0)
        return nullptr;

    return new BinAudioFormatReader (sample, stream);
}

MemoryMappedBinReader* BinAudioFormat::createMemoryMappedReader (const juce::File& file)
{
    std::unique_ptr<juce::FileInputStream> check (file.createInputStream());

    if (check == nullptr)
        return nullptr;

    // A mapping can only stream what the converters understand; anything else is
    // better held in memory as silence than streamed as undecoded bytes.
    if (sample == nullptr || sample->lengthInSamples <= 0 || sample->sampleRate <= 0
        || sample->numChannels < 1 || sample->numChannels > 2
        || ! BinAudioFormatReader::isDecodableBitDepth (sample->bitsPerSample))
        return nullptr;

    const BinAudioFormatReader details (sample, nullptr);
    // A stereo sample's frames are interleaved: a frame holds both channels.
    const int bytesPerFrame = sample->bitsPerSample / 8 * sample->numChannels;

    return new MemoryMappedBinReader (file, details, (juce::int64) sample->dataOffset,
                                      (juce::int64) bytesPerFrame * sample->lengthInSamples,
                                      bytesPerFrame);
}

#if JUCE_MAJOR_VERSION >= 8
std::unique_ptr<juce::AudioFormatWriter> BinAudioFormat::createWriterFor (std::unique_ptr<juce::OutputStream>&,
                                                                          const juce::AudioFormatWriterOptions&)
{
    return nullptr;
}
#else
juce::AudioFormatWriter* BinAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                          const juce::StringPairArray&, int)
{
    return nullptr;
}
#endif
