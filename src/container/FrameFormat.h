#pragma once

#include <cstdint>

// How a sample's frames are held in memory and in the rings it streams through.
// 8- and 16-bit data stay 16-bit integers, half the memory of floats and no loss;
// 24- and 32-bit data are held as 32-bit floats, which hold 24 bits exactly.
// Reading converts a 16-bit frame v to v / 32768, the same float the framework's
// decoders make of it (a power-of-two scale: exact).
enum class FrameFormat : std::uint8_t { int16, float32 };   // one byte: it shares a voice's hottest cache line

inline FrameFormat frameFormatFor (int bitsPerSample) noexcept
{
    return bitsPerSample == 8 || bitsPerSample == 16 ? FrameFormat::int16 : FrameFormat::float32;
}

inline int bytesPerFrame (FrameFormat format) noexcept
{
    return format == FrameFormat::int16 ? 2 : 4;
}

inline float frameValue (float frame) noexcept           { return frame; }
inline float frameValue (std::int16_t frame) noexcept    { return (float) frame * (1.0f / 32768.0f); }
