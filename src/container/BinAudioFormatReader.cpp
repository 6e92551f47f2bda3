#include "container/BinAudioFormatReader.h"

#include "container/ContainerLimits.h"
#include "container/SampleBin.h"

#include <cstring>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define VH_SSE2 1
#else
 #define VH_SSE2 0
#endif

BinAudioFormatReader::BinAudioFormatReader (SampleBinSample* s, juce::InputStream* in)
    : juce::AudioFormatReader (nullptr, "BIN file"),
      sample (s),
      stream (in)
{
    if (sample != nullptr)
    {
        sampleRate = (double) sample->sampleRate;
        bitsPerSample = (unsigned int) juce::jmax (0, sample->bitsPerSample);
        lengthInSamples = (juce::int64) sample->lengthInSamples;
        numChannels = (unsigned int) juce::jmax (0, sample->numChannels);
        usesFloatingPointData = sample->bitsPerSample == 32;
    }
}

BinAudioFormatReader::~BinAudioFormatReader() = default;

bool BinAudioFormatReader::isDecodableBitDepth (int bits) noexcept
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

namespace
{
    inline juce::uint32 loadBigEndian32 (const juce::uint8* s) noexcept
    {
        juce::uint32 w;
        std::memcpy (&w, s, 4);
        return juce::ByteOrder::swapIfLittleEndian (w);
    }
}

bool BinAudioFormatReader::convertMonoBigEndian (unsigned int bits, int* dest, const void* source, int numSamples) noexcept
{
    const auto* s = static_cast<const juce::uint8*> (source);
    auto* d = reinterpret_cast<juce::uint32*> (dest);
    int i = 0;

    switch (bits)
    {
        case 8:
           #if VH_SSE2
            // Interleaving zero bytes below each value left-justifies it in its 32 bits.
            for (const auto zero = _mm_setzero_si128(); i + 16 <= numSamples; i += 16)
            {
                const auto x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + i));
                const auto lo = _mm_unpacklo_epi8 (zero, x), hi = _mm_unpackhi_epi8 (zero, x);
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + i),      _mm_unpacklo_epi16 (zero, lo));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + i + 4),  _mm_unpackhi_epi16 (zero, lo));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + i + 8),  _mm_unpacklo_epi16 (zero, hi));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + i + 12), _mm_unpackhi_epi16 (zero, hi));
            }
           #endif
            for (; i < numSamples; ++i)
                d[i] = (juce::uint32) s[i] << 24;
            return true;

        case 16:
           #if VH_SSE2
            // Swap each pair to native order, then put it in the high half of its 32 bits.
            for (const auto zero = _mm_setzero_si128(); i + 8 <= numSamples; i += 8)
            {
                auto x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + 2 * i));
                x = _mm_or_si128 (_mm_slli_epi16 (x, 8), _mm_srli_epi16 (x, 8));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + i),     _mm_unpacklo_epi16 (zero, x));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + i + 4), _mm_unpackhi_epi16 (zero, x));
            }
           #endif
            for (; i < numSamples; ++i)
                d[i] = ((juce::uint32) s[2 * i] << 24) | ((juce::uint32) s[2 * i + 1] << 16);
            return true;

        case 24:
            // A 4-byte load takes one byte of the next frame, masked off; the last frame
            // is assembled bytewise so nothing past the source is touched.
            for (; i + 1 < numSamples; ++i)
                d[i] = loadBigEndian32 (s + 3 * i) & 0xffffff00u;

            for (; i < numSamples; ++i)
                d[i] = ((juce::uint32) s[3 * i] << 24) | ((juce::uint32) s[3 * i + 1] << 16) | ((juce::uint32) s[3 * i + 2] << 8);
            return true;

        case 32:
            for (; i < numSamples; ++i)
                d[i] = loadBigEndian32 (s + 4 * i);
            return true;

        default:
            return false;
    }
}

void BinAudioFormatReader::clearChannels (int* const* destSamples, int numDestChannels,
                                          int startOffsetInDestBuffer, int numSamples) noexcept
{
    for (int i = 0; i < numDestChannels; ++i)
        if (destSamples[i] != nullptr)
            juce::zeromem (destSamples[i] + startOffsetInDestBuffer, sizeof (int) * (size_t) numSamples);
}

bool BinAudioFormatReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                        juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    const int bytesPerFrame = (int) bitsPerSample / 8 * (int) numChannels;

    // Without a stream or a depth the converters know there is nothing to decode, and
    // the caller still gets defined (silent) frames.
    if (stream == nullptr || sample == nullptr || bytesPerFrame <= 0 || ! isDecodableBitDepth ((int) bitsPerSample))
    {
        clearChannels (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);
        return true;
    }

    char chunk[ContainerLimits::readChunkBytes];
    const int framesPerChunk = ContainerLimits::readChunkBytes / bytesPerFrame;

    juce::int64 filePos = (juce::int64) sample->dataOffset + startSampleInFile * bytesPerFrame;
    stream->setPosition (juce::jmax ((juce::int64) 0, filePos));

    while (numSamples > 0)
    {
        const int frames = juce::jmin (framesPerChunk, numSamples);
        const int bytesWanted = frames * bytesPerFrame;
        int bytesDone = 0;

        // Bytes before the start of the file do not exist; they decode as silence.
        if (filePos < 0)
        {
            bytesDone = (int) juce::jmin ((juce::int64) bytesWanted, -filePos);
            std::memset (chunk, 0, (size_t) bytesDone);
        }

        if (bytesDone < bytesWanted)
        {
            const int got = stream->read (chunk + bytesDone, bytesWanted - bytesDone);
            bytesDone += juce::jmax (0, got);
        }

        if (bytesDone < bytesWanted)
            std::memset (chunk + bytesDone, 0, (size_t) (bytesWanted - bytesDone));

        copySampleData<juce::AudioData::BigEndian> (bitsPerSample, usesFloatingPointData,
                                                    destSamples, startOffsetInDestBuffer, numDestChannels,
                                                    chunk, (int) numChannels, frames);

        startOffsetInDestBuffer += frames;
        numSamples -= frames;
        filePos += bytesWanted;
    }

    return true;
}
