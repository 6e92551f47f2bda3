#include "container/BinAudioFormatReader.h"

#include "Limits.h"
#include "container/SampleBinSample.h"

#include <cstring>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 // Settled at compile time, so the SSE2 loops need no run-time check, unlike the SSSE3 ones.
 #define VH_SSE2 1
#else
 #define VH_SSE2 0
#endif

// Byte shuffles (SSSE3) rearrange 24- and 32-bit frames four at a time; they are not
// part of the x86-64 baseline, so they are compiled for that one function and chosen
// at run time.
#if VH_SSE2 && (defined (__GNUC__) || defined (__clang__))
 #include <tmmintrin.h>
 #define VH_SSSE3 1
#else
 #define VH_SSSE3 0
#endif

// The base class deletes the stream it is given, so it gets null and the shared stream is kept
// only in this class's own member.
BinAudioFormatReader::BinAudioFormatReader (SampleBinSample* s, juce::InputStream* in)
    : juce::AudioFormatReader (nullptr, "BIN file"),
      sample (s),
      stream (in)
{
    if (sample != nullptr)
    {
        sampleRate = (double) sample->sampleRate;
        // Clamped before the cast, since a negative depth such as -8 would turn into 4294967288 as
        // unsigned.
        bitsPerSample = (unsigned int) juce::jmax (0, sample->bitsPerSample);
        lengthInSamples = (juce::int64) sample->lengthInSamples;
        numChannels = (unsigned int) juce::jmax (0, sample->numChannels);
        // The record has no separate float flag here: 32-bit data is taken as floating point.
        usesFloatingPointData = sample->bitsPerSample == 32;
    }
}

BinAudioFormatReader::~BinAudioFormatReader() = default;

bool BinAudioFormatReader::isDecodableBitDepth (int bits) noexcept
{
    // Must list the same depths as the switches in copySampleData and convertMonoBigEndian,
    // because readSamples and the mapped reader's creation use it as their gate.
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

namespace
{
   #if VH_SSSE3
    bool hasSsse3() noexcept
    {
        static const bool has = __builtin_cpu_supports ("ssse3");
        return has;
    }

    // Converts whole groups of four frames while 16 bytes can be loaded without
    // reading past the source; returns the frames done.
    __attribute__ ((target ("ssse3")))
    int shuffleBigEndianFrames (juce::uint32* d, const juce::uint8* s, int numSamples, int bytesPerFrame) noexcept
    {
        // An index of -1 writes a zero byte, which becomes the low byte of each little-endian
        // word: the 24-bit frame 12 34 56 is stored as 00 56 34 12, that is 0x12345600.
        const auto mask = bytesPerFrame == 3
                            ? _mm_setr_epi8 (-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9)
                            : _mm_setr_epi8 (3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
        int i = 0;

        // A 24-bit pass uses 12 bytes but loads 16, so the bound counts bytes, not frames. With 8
        // frames (24 bytes) the pass at frame 4 would need byte 28, so the loop stops and returns
        // 4.
        for (; (juce::int64) i * bytesPerFrame + 16 <= (juce::int64) numSamples * bytesPerFrame; i += 4)
        {
            const auto x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + (size_t) i * (size_t) bytesPerFrame));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + i), _mm_shuffle_epi8 (x, mask));
        }

        return i;
    }
   #endif

    inline juce::uint32 loadBigEndian32 (const juce::uint8* s) noexcept
    {
        juce::uint32 w;
        // Copied rather than dereferenced, because 24-bit data puts these words at addresses that
        // need not be multiples of four.
        std::memcpy (&w, s, 4);
        return juce::ByteOrder::swapIfLittleEndian (w);
    }
}

// For an unsupported depth dest is left untouched, so a caller must check the result before using
// it.
bool BinAudioFormatReader::convertMonoBigEndianToInt16 (unsigned int bits, std::int16_t* dest, const void* source,
                                                        int numSamples) noexcept
{
    const auto* s = static_cast<const juce::uint8*> (source);
    int i = 0;

    if (bits == 16)
    {
       #if VH_SSE2
        // Swap each pair to native order.
        for (; i + 8 <= numSamples; i += 8)
        {
            const auto x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + 2 * (size_t) i));
            // Bytes 12 34 load as 0x3412 and become 0x1200 | 0x0034. The right shift has to be the
            // logical one, or a low byte of 0x80 and above would smear ones over the high byte.
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i), _mm_or_si128 (_mm_slli_epi16 (x, 8), _mm_srli_epi16 (x, 8)));
        }
       #endif
        for (; i < numSamples; ++i)
            dest[i] = (std::int16_t) (juce::uint16) ((s[2 * (size_t) i] << 8) | s[2 * (size_t) i + 1]);
        return true;
    }

    if (bits == 8)
    {
        // The source bytes are signed: 0x80 becomes -32768 and 0x7F becomes 32512.
        for (; i < numSamples; ++i)
            dest[i] = (std::int16_t) (juce::uint16) (s[i] << 8);
        return true;
    }

    return false;
}

bool BinAudioFormatReader::convertStereoBigEndianToInt16 (unsigned int bits, std::int16_t* left, std::int16_t* right,
                                                          const void* source, int numSamples) noexcept
{
    const auto* s = static_cast<const juce::uint8*> (source);

    if (bits == 16)
    {
        for (int i = 0; i < numSamples; ++i, s += 4)
        {
            left[i] = (std::int16_t) (juce::uint16) ((s[0] << 8) | s[1]);
            right[i] = (std::int16_t) (juce::uint16) ((s[2] << 8) | s[3]);
        }
        return true;
    }

    if (bits == 8)
    {
        for (int i = 0; i < numSamples; ++i, s += 2)
        {
            left[i] = (std::int16_t) (juce::uint16) (s[0] << 8);
            right[i] = (std::int16_t) (juce::uint16) (s[1] << 8);
        }
        return true;
    }

    return false;
}

bool BinAudioFormatReader::convertMonoBigEndian (unsigned int bits, int* dest, const void* source, int numSamples) noexcept
{
    const auto* s = static_cast<const juce::uint8*> (source);
    // Working unsigned lets the top byte be shifted into the sign bit without signed overflow.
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
                // Two rounds of interleaving widen each byte: 0x7F becomes 0x7F00 here and
                // 0x7F000000 in the stores below.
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
                auto x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + 2 * (size_t) i));
                x = _mm_or_si128 (_mm_slli_epi16 (x, 8), _mm_srli_epi16 (x, 8));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + i),     _mm_unpacklo_epi16 (zero, x));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + i + 4), _mm_unpackhi_epi16 (zero, x));
            }
           #endif
            for (; i < numSamples; ++i)
                d[i] = ((juce::uint32) s[2 * (size_t) i] << 24) | ((juce::uint32) s[2 * (size_t) i + 1] << 16);
            return true;

        case 24:
           #if VH_SSSE3
            // Leaves at most five frames, which the word loop and the byte loop below finish from
            // the returned index.
            if (hasSsse3())
                i = shuffleBigEndianFrames (d, s, numSamples, 3);
           #endif

            // Four frames are exactly three 32-bit words; reassembling them from word
            // loads halves the work of going byte by byte.
            for (; i + 4 <= numSamples; i += 4)
            {
                const auto w0 = loadBigEndian32 (s + 3 * (size_t) i);
                const auto w1 = loadBigEndian32 (s + 3 * (size_t) i + 4);
                const auto w2 = loadBigEndian32 (s + 3 * (size_t) i + 8);
                // With source bytes 01 to 0C the words are 01020304, 05060708 and 090A0B0C, and
                // the four results are 01020300, 04050600, 07080900 and 0A0B0C00. Frames two and
                // three straddle a word boundary, hence the two-part expressions.
                d[i]     = w0 & 0xffffff00u;
                d[i + 1] = (w0 << 24) | ((w1 >> 8) & 0x00ffff00u);
                d[i + 2] = (w1 << 16) | ((w2 >> 16) & 0x0000ff00u);
                d[i + 3] = w2 << 8;
            }

            for (; i < numSamples; ++i)
                d[i] = ((juce::uint32) s[3 * (size_t) i] << 24) | ((juce::uint32) s[3 * (size_t) i + 1] << 16) | ((juce::uint32) s[3 * (size_t) i + 2] << 8);
            return true;

        // Only the byte order changes, so the same code serves float and integer data.
        case 32:
           #if VH_SSSE3
            if (hasSsse3())
                i = shuffleBigEndianFrames (d, s, numSamples, 4);
           #endif

            for (; i < numSamples; ++i)
                d[i] = loadBigEndian32 (s + 4 * (size_t) i);
            return true;

        default:
            // Nothing has been written at this point; copySampleData then falls through to its own
            // switch, which clears the channels.
            return false;
    }
}

void BinAudioFormatReader::clearChannels (int* const* destSamples, int numDestChannels,
                                          int startOffsetInDestBuffer, int numSamples) noexcept
{
    // A count of zero is normal: copySampleData passes numDestChannels - 1 after filling a single
    // mono channel.
    for (int i = 0; i < numDestChannels; ++i)
        if (destSamples[i] != nullptr)
            juce::zeromem (destSamples[i] + startOffsetInDestBuffer, sizeof (int) * (size_t) numSamples);
}

bool BinAudioFormatReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                        juce::int64 startSampleInFile, int numSamples)
{
    // Also reduces numSamples, which it takes by reference. With a length of 1000, a request for
    // 256 frames from 900 drops to 100, and one from 1200 goes negative and ends at the check
    // below.
    clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    // Zero for a depth under 8 bits or no channels; the test below must therefore come before the
    // division that sizes a chunk.
    const int bytesPerFrame = (int) bitsPerSample / 8 * (int) numChannels;

    // Without a stream or a depth the converters know there is nothing to decode, and
    // the caller still gets defined (silent) frames.
    if (stream == nullptr || sample == nullptr || bytesPerFrame <= 0 || ! isDecodableBitDepth ((int) bitsPerSample))
    {
        clearChannels (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);
        return true;
    }

    char chunk[Limits::readChunkBytes];
    // Rounded down to whole frames, so no frame is split between two reads.
    const int framesPerChunk = Limits::readChunkBytes / bytesPerFrame;

    juce::int64 filePos = (juce::int64) sample->dataOffset + startSampleInFile * bytesPerFrame;
    // The only seek: later reads continue where the last one stopped, so nothing else may move the
    // shared stream during this call.
    stream->setPosition (juce::jmax ((juce::int64) 0, filePos));

    while (numSamples > 0)
    {
        const int frames = juce::jmin (framesPerChunk, numSamples);
        const int bytesWanted = frames * bytesPerFrame;
        int bytesDone = 0;

        // Bytes before the start of the file do not exist; they decode as silence.
        if (filePos < 0)
        {
            // At position -6 with 300 bytes wanted, six zeros are written and the other 294 bytes
            // are read from the start of the file. At -1000 the whole chunk is zeros and the
            // stream stays at 0.
            bytesDone = (int) juce::jmin ((juce::int64) bytesWanted, -filePos);
            std::memset (chunk, 0, (size_t) bytesDone);
        }

        if (bytesDone < bytesWanted)
        {
            const int got = stream->read (chunk + bytesDone, bytesWanted - bytesDone);
            bytesDone += juce::jmax (0, got);
        }

        // The buffer is reused between passes, so after a short or failed read its tail would
        // otherwise replay bytes of the previous chunk.
        if (bytesDone < bytesWanted)
            std::memset (chunk + bytesDone, 0, (size_t) (bytesWanted - bytesDone));

        copySampleData<juce::AudioData::BigEndian> (bitsPerSample, usesFloatingPointData,
                                                    destSamples, startOffsetInDestBuffer, numDestChannels,
                                                    chunk, (int) numChannels, frames);

        startOffsetInDestBuffer += frames;
        numSamples -= frames;
        // Advances by the bytes wanted, even after a short read, to keep the position in step with
        // the frames delivered.
        filePos += bytesWanted;
    }

    return true;
}
