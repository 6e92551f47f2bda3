#include "FlacMetadata.h"

#include <cstring>
#include <optional>

namespace
{
constexpr int streamInfoBlock = 0, applicationBlock = 2, vorbisCommentBlock = 4;
// Real files hold a handful of blocks of a few kilobytes; pictures are the largest.
constexpr int maxBlocks = 1024;

juce::uint32 littleEndian32 (const juce::MemoryBlock& data, size_t at)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (data.getData()) + at);
}

// A WAV "smpl" chunk's body: nine words, then 24 bytes per loop.
void readSmpl (const juce::MemoryBlock& data, size_t at, size_t size, juce::StringPairArray& out)
{
    if (size < 36)
        return;

    out.set ("MidiUnityNote", juce::String (littleEndian32 (data, at + 12) & 0x7f));
    const auto loops = littleEndian32 (data, at + 28);

    if (loops == 0 || size < 36 + 24)
        return;

    const auto loop = at + 36;
    out.set ("NumSampleLoops", juce::String ((juce::int64) std::min<juce::uint32> (loops, (juce::uint32) ((size - 36) / 24))));
    out.set ("Loop0Type", juce::String ((juce::int64) littleEndian32 (data, loop + 4)));
    out.set ("Loop0Start", juce::String ((juce::int64) littleEndian32 (data, loop + 8)));
    out.set ("Loop0End", juce::String ((juce::int64) littleEndian32 (data, loop + 12)));
    out.set ("Loop0PlayCount", juce::String ((juce::int64) littleEndian32 (data, loop + 20)));
}

// The RIFF chunks of a "riff" block: the file's header ("RIFF", size, "WAVE")
// in the first, then whole chunks; "data" comes without its audio.
void readRiffBlock (const juce::MemoryBlock& data, juce::StringPairArray& out)
{
    size_t at = 4;   // past the application id

    if (data.getSize() >= at + 12 && std::memcmp (static_cast<const char*> (data.getData()) + at, "RIFF", 4) == 0)
        at += 12;

    while (at + 8 <= data.getSize())
    {
        const auto* id = static_cast<const char*> (data.getData()) + at;
        const auto size = (size_t) littleEndian32 (data, at + 4);
        const auto body = at + 8;
        const auto available = std::min (size, data.getSize() - body);

        if (std::memcmp (id, "smpl", 4) == 0)
            readSmpl (data, body, available, out);

        if (size > data.getSize() - body)
            break;

        at = body + size + (size & 1);
    }
}

void readVorbisComments (const juce::MemoryBlock& data, juce::StringPairArray& comments)
{
    size_t at = 0;
    const auto field = [&] () -> std::optional<juce::String>
    {
        if (at + 4 > data.getSize())
            return std::nullopt;
        const auto length = (size_t) littleEndian32 (data, at);
        at += 4;
        if (length > data.getSize() - at)
            return std::nullopt;
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (data.getData()) + at, (int) length);
        at += length;
        return text;
    };

    if (! field().has_value() || at + 4 > data.getSize())   // the vendor string
        return;

    const auto count = littleEndian32 (data, at);
    at += 4;

    for (juce::uint32 i = 0; i < count; ++i)
    {
        const auto comment = field();
        if (! comment.has_value())
            return;
        if (comment->containsChar ('='))
            comments.set (comment->upToFirstOccurrenceOf ("=", false, false).toUpperCase(), comment->fromFirstOccurrenceOf ("=", false, false).trim());
    }
}
}

juce::StringPairArray FlacMetadata::read (const juce::File& file)
{
    juce::FileInputStream in (file);
    return in.openedOk() ? read (in) : juce::StringPairArray();
}

juce::StringPairArray FlacMetadata::read (juce::InputStream& in)
{
    juce::StringPairArray out, comments;
    char magic[4] {};

    if (in.read (magic, 4) != 4 || std::memcmp (magic, "fLaC", 4) != 0)
        return out;

    for (int block = 0; block < maxBlocks; ++block)
    {
        unsigned char header[4] {};
        if (in.read (header, 4) != 4)
            break;

        const bool last = (header[0] & 0x80) != 0;
        const int type = header[0] & 0x7f;
        const auto length = ((juce::int64) header[1] << 16) | ((juce::int64) header[2] << 8) | header[3];
        const auto remaining = in.getTotalLength() >= 0 ? in.getTotalLength() - in.getPosition() : length;

        if (length > remaining || (block == 0 && type != streamInfoBlock))
            break;

        if (type == applicationBlock || type == vorbisCommentBlock)
        {
            juce::MemoryBlock data;
            if (in.readIntoMemoryBlock (data, (ssize_t) length) != (size_t) length)
                break;

            if (type == vorbisCommentBlock)
                readVorbisComments (data, comments);
            else if (data.getSize() >= 4 && std::memcmp (data.getData(), "riff", 4) == 0)
                readRiffBlock (data, out);
        }
        else if (! in.setPosition (in.getPosition() + length))
        {
            break;
        }

        if (last)
            break;
    }

    if (! out.containsKey ("Loop0Start") && comments.containsKey ("LOOPSTART") && comments.containsKey ("LOOPLENGTH"))
    {
        const auto start = comments["LOOPSTART"].getLargeIntValue();
        const auto length = comments["LOOPLENGTH"].getLargeIntValue();

        if (comments["LOOPSTART"].containsOnly ("0123456789") && comments["LOOPLENGTH"].containsOnly ("0123456789") && length > 0)
        {
            out.set ("NumSampleLoops", "1");
            out.set ("Loop0Type", "0");
            out.set ("Loop0Start", juce::String (start));
            out.set ("Loop0End", juce::String (start + length - 1));
        }
    }

    return out;
}
