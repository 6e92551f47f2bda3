/*
 * Reads a SoundFont 2 file's structure into memory and leaves its audio on disk until readFrames
 * asks for it. The constructor does all the parsing: readChunks splits the file into its lists,
 * then readInfo, readSampleData and readHydra each take one. Sample data has to come before the
 * hydra, whose sample headers are checked against the number of frames found. File access goes
 * through readBytes on the one open stream, which moves its position. Damage throws ImportError
 * with a byte offset, while chunks that can be left out are noted in remarks.
 */
#include "SoundFontFile.h"

#include "SoundFontGenerators.h"

#include <cstring>
#include <limits>

namespace
{
// Sizes of the hydra's records, as SoundFont 2 lays them out.
constexpr int presetHeaderBytes = 38;
// A bag is two 16-bit indices: its first generator at byte 0 and its first modulator at byte 2.
// Where it ends is told only by the next bag.
constexpr int bagBytes = 4;
constexpr int modulatorBytes = 10;
constexpr int generatorBytes = 4;
constexpr int instrumentHeaderBytes = 22;
constexpr int sampleHeaderBytes = 46;

// The hydra's records point at each other with 16-bit indices, so no part can
// use more records than this; a larger part is damage, and is refused before
// it is read into memory.
constexpr juce::int64 maxHydraRecords = 65536;

// INFO strings beyond these lengths are cut: 256 bytes for the short ones and
// 64 KiB for the comment, the longest SoundFont 2 allows.
constexpr juce::int64 maxInfoBytes = 256;
constexpr juce::int64 maxCommentBytes = 65536;

// Put together byte by byte, low byte first, so neither the host's byte order nor alignment
// matters: 0x34 0x12 gives 0x1234. The caller makes sure that the bytes are there.
juce::uint16 u16 (const juce::uint8* p) { return (juce::uint16) (p[0] | (p[1] << 8)); }
// Each byte is widened before the shift, since a top byte of 0x80 or more shifted by 24 would not
// fit a signed int.
juce::uint32 u32 (const juce::uint8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }

// A fixed-size or zero-ended text field: up to its first zero byte, control
// characters dropped (line breaks kept where asked). Bytes above 127 are taken
// as UTF-8 when they form it, as newer editors write, and otherwise as
// Latin-1, which the editors that wrote most older fonts used.
std::string text (const juce::uint8* p, size_t size, bool keepLineBreaks = false)
{
    std::string bytes;

    // The size limit matters for name fields, where all 20 bytes may be in use with no zero byte
    // after them.
    for (size_t i = 0; i < size && p[i] != 0; ++i)
        if ((p[i] >= 0x20 && p[i] != 0x7f) || (p[i] == '\n' && keepLineBreaks))
            bytes += (char) p[i];

    if (juce::CharPointer_UTF8::isValidString (bytes.c_str(), (int) bytes.size()))
        return juce::String::fromUTF8 (bytes.c_str(), (int) bytes.size()).trim().toStdString();

    // Latin-1 bytes from 0x80 up become two UTF-8 bytes: 0xfc gives 0xc3 0xbc, as 0xfc >> 6 is 3
    // and 0xfc & 0x3f is 0x3c.
    std::string out;
    for (const auto c : bytes)
    {
        const auto b = (juce::uint8) c;
        if (b < 0x80)
        {
            out += c;
        }
        else
        {
            out += (char) (0xc0 | (b >> 6));
            out += (char) (0x80 | (b & 0x3f));
        }
    }

    return juce::String::fromUTF8 (out.c_str(), (int) out.size()).trim().toStdString();
}

std::string inQuotes (const std::string& s) { return "\"" + s + "\""; }
}

// Says where a chunk lies without holding its data. For LIST chunks the position and size are both
// moved past the type, so dataPosition + size is the end of the data for either kind.
struct SoundFontFile::Chunk
{
    std::string id;
    std::string listType;          // for LIST chunks
    juce::int64 headerPosition = 0;
    juce::int64 dataPosition = 0;  // after the LIST type for LIST chunks
    juce::int64 size = 0;          // of the data from dataPosition on
};

const SoundFontFile::Generator* SoundFontFile::Zone::find (int number) const noexcept
{
    // A generator given twice in a zone counts with its last value.
    for (auto g = generators.rbegin(); g != generators.rend(); ++g)
        if (g->number == number)
            return &*g;
    return nullptr;
}

// Returns the error instead of throwing it, so that the throw stands at the place of the check and
// the compiler sees that the path ends there.
ImportError SoundFontFile::errorAt (juce::int64 byteOffset, const std::string& what) const
{
    return ImportError (file.getFullPathName().toStdString() + ": byte " + std::to_string (byteOffset) + ": " + what);
}

SoundFontFile::~SoundFontFile() = default;

// Throws when the file cannot be opened or its structure is damaged, so an object that exists has
// been parsed to the end. The stream stays open for readFrames.
SoundFontFile::SoundFontFile (const juce::File& sourceFile) : file (sourceFile)
{
    stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
        throw ImportError (file.getFullPathName().toStdString() + ": cannot be read: " + stream->getStatus().getErrorMessage().toStdString());

    fileSize = stream->getTotalLength();

    // Twelve bytes hold the RIFF id, the 32-bit size and the form type, which are read together
    // next.
    if (fileSize < 12)
        throw errorAt (0, "truncated: " + std::to_string (fileSize) + " bytes, too short for the RIFF header of a SoundFont 2 file");

    const auto head = readBytes (0, 12);

    if (std::memcmp (head.data(), "RIFF", 4) != 0 || std::memcmp (head.data() + 8, "sfbk", 4) != 0)
        throw errorAt (0, "not a SoundFont 2 file (no RIFF \"sfbk\" header)");

    // Kept in 64 bits so that adding 8 to a size near 4 GiB does not wrap around and slip past the
    // check below.
    const juce::int64 riffSize = u32 (head.data() + 4);

    if (8 + riffSize > fileSize)
        throw errorAt (4, "the RIFF chunk claims " + std::to_string (riffSize) + " bytes, past the end of the file ("
                              + std::to_string (fileSize - 8) + " bytes follow its header): the file is truncated or damaged");

    // These point into top, which therefore has to stay unchanged until the lists have been read.
    const Chunk* infoList = nullptr;
    const Chunk* sampleList = nullptr;
    const Chunk* hydraList = nullptr;
    // The walk ends where the RIFF chunk ends, not where the file does, so bytes after it are
    // ignored.
    const auto top = readChunks (12, 8 + riffSize, "RIFF chunk");

    // The first list of each type is used, and a second one ends up in the remarks with the
    // unknown chunks.
    for (const auto& chunk : top)
    {
        if (chunk.id == "LIST" && chunk.listType == "INFO" && infoList == nullptr)
            infoList = &chunk;
        else if (chunk.id == "LIST" && chunk.listType == "sdta" && sampleList == nullptr)
            sampleList = &chunk;
        else if (chunk.id == "LIST" && chunk.listType == "pdta" && hydraList == nullptr)
            hydraList = &chunk;
        else
            remarks.push_back ("chunk \"" + chunk.id + (chunk.listType.empty() ? "" : " " + chunk.listType)
                               + "\" at byte " + std::to_string (chunk.headerPosition) + " passed over");
    }

    // Only this list is required. Without INFO the descriptions stay unset, and without sdta the
    // file can still describe ROM samples.
    if (hydraList == nullptr)
        throw errorAt (12, "no \"pdta\" list: the file holds no presets, instruments or sample headers");

    if (infoList != nullptr)
        readInfo (*infoList);

    // Has to run before readHydra, which compares sample positions with the frame count set here.
    if (sampleList != nullptr)
        readSampleData (*sampleList);

    readHydra (*hydraList);
}

std::vector<juce::uint8> SoundFontFile::readBytes (juce::int64 position, juce::int64 count)
{
    // Callers have checked the range against the chunks, and the chunks against
    // the file; this is the last line, for a file that shrinks while it is read.
    if (position < 0 || count < 0 || count > std::numeric_limits<int>::max() || position + count > fileSize)
        throw errorAt (position, "truncated: " + std::to_string (count) + " bytes to read, " + std::to_string (juce::jmax ((juce::int64) 0, fileSize - position)) + " left in the file");

    // The result has exactly count bytes or the call throws, so callers can index up to the count
    // they asked for without checking for a short read.
    std::vector<juce::uint8> bytes ((size_t) count);

    if (count > 0 && (! stream->setPosition (position) || stream->read (bytes.data(), (int) count) != (int) count))
        throw errorAt (position, "truncated: could not read " + std::to_string (count) + " bytes");

    return bytes;
}

// Lists the chunks between begin and end without reading their contents, apart from the type of a
// LIST. The name in where serves the error messages only.
std::vector<SoundFontFile::Chunk> SoundFontFile::readChunks (juce::int64 begin, juce::int64 end, const char* where)
{
    std::vector<Chunk> chunks;
    juce::int64 position = begin;

    // A single byte left over is the pad byte of an odd-sized chunk some writers
    // count in the enclosing size and some do not.
    while (end - position > 1)
    {
        if (end - position < 8)
            throw errorAt (position, "truncated: " + std::to_string (end - position) + " bytes left in the " + where + ", too few for a chunk header");

        const auto header = readBytes (position, 8);
        Chunk chunk;
        chunk.id = std::string ((const char*) header.data(), 4);
        chunk.headerPosition = position;
        chunk.dataPosition = position + 8;
        chunk.size = u32 (header.data() + 4);

        // Keeps ids printable for errors and remarks. Where char is signed, bytes above 127 are
        // negative and the first test catches them.
        for (auto& c : chunk.id)
            if (c < 0x20 || c > 0x7e)
                c = '?';

        // Measured against the enclosing chunk, not the file, so a chunk cannot reach into its
        // parent's neighbour.
        if (chunk.dataPosition + chunk.size > end)
            throw errorAt (position + 4, "chunk \"" + chunk.id + "\" claims " + std::to_string (chunk.size) + " bytes, past the end of the "
                                             + where + " (" + std::to_string (end - chunk.dataPosition) + " bytes left)");

        if (chunk.id == "LIST")
        {
            if (chunk.size < 4)
                throw errorAt (position + 4, "LIST chunk of " + std::to_string (chunk.size) + " bytes, too short for its type");

            const auto type = readBytes (chunk.dataPosition, 4);
            chunk.listType = std::string ((const char*) type.data(), 4);
            // The type is counted in the chunk's size, so both fields move by 4 and the end stays
            // put: a LIST at 12 of size 100 has its data at 24 with size 96, and the next chunk is
            // at 120.
            chunk.dataPosition += 4;
            chunk.size -= 4;
        }

        chunks.push_back (chunk);
        // Chunks start at even distances, so an odd size is followed by a pad byte: data at 108 of
        // size 5 puts the next header at 114. If the pad byte is not there, position lands one
        // past end, and the signed difference in the loop condition still ends the loop.
        position = chunk.dataPosition + chunk.size + (chunk.size & 1);
    }

    return chunks;
}

// Text that is too long is cut, not refused, as only the permitted length is read. When a chunk
// appears twice, the later one replaces the earlier.
void SoundFontFile::readInfo (const Chunk& list)
{
    for (const auto& chunk : readChunks (list.dataPosition, list.dataPosition + list.size, "INFO list"))
    {
        const bool comment = chunk.id == "ICMT";
        const auto bytes = readBytes (chunk.dataPosition, juce::jmin (chunk.size, comment ? maxCommentBytes : maxInfoBytes));

        if (chunk.id == "ifil" || chunk.id == "iver")
        {
            // A longer version chunk is accepted and its first four bytes are used. The bytes 2 0
            // 4 0 give "2.4", with no zero added to the minor number.
            if (bytes.size() < 4)
                throw errorAt (chunk.headerPosition + 4, "version chunk \"" + chunk.id + "\" of " + std::to_string (chunk.size) + " bytes; it takes 4");

            (chunk.id == "ifil" ? info.version : info.romVersion) = std::to_string (u16 (bytes.data())) + "." + std::to_string (u16 (bytes.data() + 2));
            continue;
        }

        const auto value = text (bytes.data(), bytes.size(), comment);

        if (chunk.id == "isng") info.soundEngine = value;
        else if (chunk.id == "INAM") info.name = value;
        else if (chunk.id == "irom") info.romName = value;
        else if (chunk.id == "ICRD") info.date = value;
        else if (chunk.id == "IENG") info.engineer = value;
        else if (chunk.id == "IPRD") info.product = value;
        else if (chunk.id == "ICOP") info.copyright = value;
        else if (chunk.id == "ICMT") info.comment = value;
        else if (chunk.id == "ISFT") info.software = value;
        else remarks.push_back ("INFO chunk \"" + chunk.id + "\" passed over");
    }
}

// Notes where the 16-bit words and the optional low bytes lie, without loading either. A negative
// smplPosition means that no smpl chunk has been met.
void SoundFontFile::readSampleData (const Chunk& list)
{
    const Chunk* sm24 = nullptr;

    const auto chunks = readChunks (list.dataPosition, list.dataPosition + list.size, "sdta list");

    for (const auto& chunk : chunks)
    {
        if (chunk.id == "smpl" && smplPosition < 0)
        {
            smplPosition = chunk.dataPosition;
            // Each frame is a 16-bit word, so a stray odd byte at the end makes no frame.
            numFrames = chunk.size / 2;
        }
        else if (chunk.id == "sm24" && sm24 == nullptr)
        {
            sm24 = &chunk;
        }
        else
        {
            remarks.push_back ("sdta chunk \"" + chunk.id + "\" passed over");
        }
    }

    // sm24 holds one byte per frame of smpl, padded to an even size; one of any
    // other size belongs to some other frames, and SoundFont 2 has it ignored.
    if (sm24 != nullptr)
    {
        // Decided after the loop because sm24 may stand before smpl. For 1001 frames a size of
        // 1001 or 1002 is accepted, for 1000 frames only 1000.
        if (smplPosition >= 0 && (sm24->size == numFrames || sm24->size == numFrames + (numFrames & 1)))
            sm24Position = sm24->dataPosition;
        else
            remarks.push_back ("sm24 chunk of " + std::to_string (sm24->size) + " bytes for " + std::to_string (numFrames)
                               + " frames ignored: the samples are imported with 16 bits");
    }
}

// Fills destination, which must have room for count values, with samples scaled to the full range
// of a 32-bit int. Sixteen-bit data leaves the low 16 bits zero, 24-bit data the low 8.
void SoundFontFile::readFrames (juce::int64 firstFrame, int count, int* destination)
{
    if (firstFrame < 0 || count < 0 || firstFrame + count > numFrames)
        throw errorAt (smplPosition, "frames " + std::to_string (firstFrame) + " to " + std::to_string (firstFrame + count)
                                         + " asked for, outside the " + std::to_string (numFrames) + " frames of smpl");

    // The count is widened before it is doubled, so a large count cannot overflow int on the way
    // to readBytes.
    const auto words = readBytes (smplPosition + 2 * firstFrame, 2 * (juce::int64) count);

    // The step through int16 brings in the sign, and multiplying avoids shifting a negative
    // number: the word 0x8000 becomes -32768 * 65536, the lowest int.
    for (int i = 0; i < count; ++i)
        destination[i] = (int) (juce::int16) u16 (words.data() + 2 * i) * 65536;

    if (sm24Position >= 0)
    {
        const auto low = readBytes (sm24Position + firstFrame, count);

        // The extra byte fills bits 8 to 15, which the multiplication left zero, so OR works for
        // negative samples too: word 0xFFFF with low byte 0x80 gives 0xFFFF8000, or -32768.
        for (int i = 0; i < count; ++i)
            destination[i] |= (int) low[(size_t) i] << 8;
    }
}

// Works in stages: find the nine parts, load them whole, check the indices between them, and only
// then build presets, instruments and samples. The building loops follow indices without testing
// them again, so they depend on the checks having run first.
void SoundFontFile::readHydra (const Chunk& list)
{
    // The order here, in recordBytes and in the enum further down has to agree, because a part is
    // known by its position in all three.
    const char* const names[] = { "phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr" };
    const int recordBytes[] = { presetHeaderBytes, bagBytes, modulatorBytes, generatorBytes, instrumentHeaderBytes,
                                bagBytes, modulatorBytes, generatorBytes, sampleHeaderBytes };
    const Chunk* found[9] = {};

    const auto chunks = readChunks (list.dataPosition, list.dataPosition + list.size, "pdta list");

    for (const auto& chunk : chunks)
    {
        bool known = false;

        for (int i = 0; i < 9; ++i)
        {
            if (chunk.id == names[i])
            {
                known = true;
                if (found[i] == nullptr)
                    found[i] = &chunk;
                else
                    remarks.push_back (std::string ("a second \"") + names[i] + "\" chunk at byte " + std::to_string (chunk.headerPosition) + " passed over");
            }
        }

        if (! known)
            remarks.push_back ("pdta chunk \"" + chunk.id + "\" passed over");
    }

    // Every part of the hydra holds whole records and at least its terminal one.
    std::vector<juce::uint8> data[9];
    // Includes the terminal record, so a part with n usable entries counts n + 1.
    juce::int64 counts[9] = {};

    for (int i = 0; i < 9; ++i)
    {
        if (found[i] == nullptr)
            throw errorAt (list.headerPosition, std::string ("the pdta list has no \"") + names[i] + "\" chunk");

        const auto& chunk = *found[i];

        // For example, an shdr of 92 bytes holds two records of 46, which means one sample and the
        // terminal record.
        if (chunk.size % recordBytes[i] != 0 || chunk.size < recordBytes[i])
            throw errorAt (chunk.headerPosition + 4, std::string ("chunk \"") + names[i] + "\" of " + std::to_string (chunk.size)
                                                         + " bytes; it holds records of " + std::to_string (recordBytes[i]) + " bytes, the last one a terminal record");

        // Done before the read below, so even the part with the largest records takes no more than
        // 65536 * 46 = 3014656 bytes.
        if (chunk.size / recordBytes[i] > maxHydraRecords)
            throw errorAt (chunk.headerPosition + 4, std::string ("chunk \"") + names[i] + "\" claims " + std::to_string (chunk.size / recordBytes[i])
                                                         + " records, more than the " + std::to_string (maxHydraRecords) + " SoundFont 2 can index");

        data[i] = readBytes (chunk.dataPosition, chunk.size);
        counts[i] = chunk.size / recordBytes[i];
    }

    // offsetOf gives a position in the file for messages, record a pointer into the loaded bytes.
    // Neither checks the index.
    const auto offsetOf = [&] (int part, juce::int64 index) { return found[part]->dataPosition + index * recordBytes[part]; };
    const auto record = [&] (int part, juce::int64 index) { return data[part].data() + index * recordBytes[part]; };

    // A run of indices into the next part: each at most the next, the last one
    // no further than the records there are.
    const auto checkIndices = [&] (int part, int fieldOffset, int target, const char* what)
    {
        // An index equal to the target's count is allowed, since it can mark the end of a run that
        // reaches the last record. As indices do not go back, a run's end cannot lie before its
        // start.
        for (juce::int64 i = 0; i < counts[part]; ++i)
        {
            const auto index = u16 (record (part, i) + fieldOffset);

            if (index > counts[target])
                throw errorAt (offsetOf (part, i) + fieldOffset, std::string (names[part]) + " record " + std::to_string (i) + ": " + what + " index "
                                                                      + std::to_string (index) + " out of range (" + names[target] + " has " + std::to_string (counts[target]) + " records)");

            if (i + 1 < counts[part] && index > u16 (record (part, i + 1) + fieldOffset))
                throw errorAt (offsetOf (part, i + 1) + fieldOffset, std::string (names[part]) + " record " + std::to_string (i + 1) + ": " + what
                                                                          + " index " + std::to_string (u16 (record (part, i + 1) + fieldOffset)) + " goes back before the previous record's " + std::to_string (index));
        }
    };

    enum { phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr };
    checkIndices (phdr, 24, pbag, "bag");
    checkIndices (pbag, 0, pgen, "generator");
    checkIndices (pbag, 2, pmod, "modulator");
    checkIndices (inst, 20, ibag, "bag");
    checkIndices (ibag, 0, igen, "generator");
    checkIndices (ibag, 2, imod, "modulator");

    // The last header's bag is the terminal bag; its generators and modulators end the previous bag's.
    if (u16 (record (phdr, counts[phdr] - 1) + 24) >= counts[pbag])
        throw errorAt (offsetOf (phdr, counts[phdr] - 1) + 24, "the terminal preset's bag index is out of range (pbag has " + std::to_string (counts[pbag]) + " records)");
    // zonesOf reads the bag after the last one of a run, so the end index must itself be a record.
    // Since the indices do not go back, testing the terminal header covers all the headers before
    // it.
    if (u16 (record (inst, counts[inst] - 1) + 20) >= counts[ibag])
        throw errorAt (offsetOf (inst, counts[inst] - 1) + 20, "the terminal instrument's bag index is out of range (ibag has " + std::to_string (counts[ibag]) + " records)");

    // Builds the zones for the bags from firstBag up to but not including endBag, and an empty run
    // gives no zones. Each bag ends where the next begins: with generator indices 0, 3 and 7, the
    // first zone takes generators 0 to 2 and the second 3 to 6.
    const auto zonesOf = [&] (int bags, int gens, int mods, int terminalGenerator, juce::int64 referenceCount,
                              juce::int64 firstBag, juce::int64 endBag)
    {
        std::vector<Zone> zones;

        for (auto b = firstBag; b < endBag; ++b)
        {
            Zone zone;
            zone.offset = offsetOf (bags, b);
            const auto firstGen = u16 (record (bags, b)), endGen = u16 (record (bags, b + 1));
            const auto firstMod = u16 (record (bags, b) + 2), endMod = u16 (record (bags, b + 1) + 2);
            bool ended = false;

            for (juce::int64 g = firstGen; g < endGen; ++g)
            {
                // Generators after the one that names the instrument or sample are counted but not
                // stored, so the terminal generator, where there is one, is the last in
                // zone.generators.
                if (ended)
                {
                    ++zone.ignoredGenerators;
                    continue;
                }

                Generator generator;
                generator.number = u16 (record (gens, g));
                generator.amount = u16 (record (gens, g) + 2);
                generator.offset = offsetOf (gens, g);

                // With three inst records there are two instruments, so the amounts 0 and 1 pass
                // and 2 is refused. A zone without this generator is kept and raises no error
                // here.
                if (generator.number == terminalGenerator)
                {
                    ended = true;

                    // The terminal records of inst and shdr are no instrument or sample.
                    if (generator.amount >= referenceCount - 1)
                        throw errorAt (generator.offset + 2, std::string (names[gens]) + " record " + std::to_string (g) + ": "
                                                                 + SoundFontGenerators::name (terminalGenerator) + " " + std::to_string (generator.amount)
                                                                 + " out of range (there are " + std::to_string (referenceCount - 1) + ")");
                }

                zone.generators.push_back (generator);
            }

            // The five fields are 16 bits each, and only the third is signed. The terminal
            // generator has no effect on modulators, which are all kept.
            for (juce::int64 m = firstMod; m < endMod; ++m)
            {
                const auto* r = record (mods, m);
                zone.modulators.push_back ({ u16 (r), u16 (r + 2), (juce::int16) u16 (r + 4), u16 (r + 6), u16 (r + 8) });
            }

            zones.push_back (std::move (zone));
        }

        return zones;
    };

    // Stops before the terminal record, which is no preset but still gives the last preset its
    // end: r + presetHeaderBytes + 24 is the bag index of the following record.
    for (juce::int64 i = 0; i + 1 < counts[phdr]; ++i)
    {
        const auto* r = record (phdr, i);
        Preset preset;
        preset.name = text (r, 20);
        preset.program = u16 (r + 20);
        preset.bank = u16 (r + 22);
        preset.offset = offsetOf (phdr, i);
        preset.zones = zonesOf (pbag, pgen, pmod, SoundFontGenerators::instrument, counts[inst], u16 (r + 24), u16 (r + presetHeaderBytes + 24));
        presets.push_back (std::move (preset));
    }

    // No record before the terminal one is skipped, so an instrument's place in the vector equals
    // the number that preset generators refer to.
    for (juce::int64 i = 0; i + 1 < counts[inst]; ++i)
    {
        const auto* r = record (inst, i);
        Instrument instrument;
        instrument.name = text (r, 20);
        instrument.offset = offsetOf (inst, i);
        instrument.zones = zonesOf (ibag, igen, imod, SoundFontGenerators::sampleID, counts[shdr], u16 (r + 20), u16 (r + instrumentHeaderBytes + 20));
        instruments.push_back (std::move (instrument));
    }

    // ROM samples are stored like the others, because leaving one out would shift the numbers that
    // the instruments' sampleID generators use.
    for (juce::int64 i = 0; i + 1 < counts[shdr]; ++i)
    {
        const auto* r = record (shdr, i);
        SampleHeader sample;
        sample.name = text (r, 20);
        // Positions count frames from the start of smpl, and end lies one past the last frame: a
        // sample from 100 to 150 has 50 frames.
        sample.start = u32 (r + 20);
        sample.end = u32 (r + 24);
        sample.loopStart = u32 (r + 28);
        sample.loopEnd = u32 (r + 32);
        sample.sampleRate = u32 (r + 36);
        sample.originalPitch = r[40];
        // A signed byte, so 0xF6 is -10.
        sample.pitchCorrection = (juce::int8) r[41];
        sample.link = u16 (r + 42);
        sample.type = u16 (r + 44);
        sample.offset = offsetOf (shdr, i);

        // ROM samples lie in a sound chip's memory, not in this file.
        if (! sample.isRom())
        {
            // An end equal to the start passes as an empty sample, and an end equal to numFrames
            // as one that reaches the last frame. This test comes first so that the length
            // computed below it cannot be negative.
            if (sample.end < sample.start || sample.end > numFrames)
                throw errorAt (sample.offset + 20, "sample " + inQuotes (sample.name) + " claims frames " + std::to_string (sample.start) + " to "
                                                        + std::to_string (sample.end) + ", outside the " + std::to_string (numFrames) + " frames of smpl");

            if (sample.end - sample.start > maxSampleFrames)
                throw errorAt (sample.offset + 20, "sample " + inQuotes (sample.name) + " claims " + std::to_string (sample.end - sample.start)
                                                        + " frames, more than the " + std::to_string (maxSampleFrames) + " a sample may have");
        }

        samples.push_back (std::move (sample));
    }
}
