#pragma once

#include "ImportedInstrument.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

// A SoundFont 2 file as its RIFF chunks hold it: the INFO strings, where the
// sample frames lie (smpl, and sm24 for 24-bit fonts), and the "hydra" of
// presets, instruments, zones and sample headers, with every index between
// them checked.
//
// The file is untrusted. Every size and count it claims is checked against the
// bytes that are really there before anything is read or allocated, so a
// damaged or hostile file gives an ImportError naming the file and the byte
// offset of the first thing that does not fit, never a crash or a huge
// allocation. Only the hydra is held in memory; sample frames are read from
// the file when they are asked for.
class SoundFontFile
{
public:
    struct Generator
    {
        int number = 0;
        juce::uint16 amount = 0;
        juce::int64 offset = 0;   // of the record, for reports

        int value() const noexcept { return (int) (juce::int16) amount; }   // most generators are signed
        int low() const noexcept { return amount & 0xff; }                 // key and velocity ranges
        int high() const noexcept { return amount >> 8; }
    };

    struct Modulator
    {
        juce::uint16 source = 0;
        juce::uint16 destination = 0;
        juce::int16 amount = 0;
        juce::uint16 amountSource = 0;
        juce::uint16 transform = 0;
    };

    // One bag of a preset or instrument. The generators stop at the zone's
    // instrument or sampleID, which SoundFont 2 makes the last one that counts.
    struct Zone
    {
        std::vector<Generator> generators;
        std::vector<Modulator> modulators;
        int ignoredGenerators = 0;   // records after the instrument or sampleID
        juce::int64 offset = 0;      // of the bag record

        const Generator* find (int number) const noexcept;
    };

    struct Preset
    {
        std::string name;
        int program = 0;
        int bank = 0;
        std::vector<Zone> zones;
        juce::int64 offset = 0;
    };

    struct Instrument
    {
        std::string name;
        std::vector<Zone> zones;
        juce::int64 offset = 0;
    };

    enum SampleType
    {
        monoSample = 1,
        rightSample = 2,
        leftSample = 4,
        linkedSample = 8,
        romFlag = 0x8000
    };

    struct SampleHeader
    {
        std::string name;
        juce::int64 start = 0, end = 0, loopStart = 0, loopEnd = 0;   // frames of smpl; end and loopEnd are past the last
        juce::int64 sampleRate = 0;
        int originalPitch = 60;
        int pitchCorrection = 0;   // cents
        int link = 0;
        int type = monoSample;
        juce::int64 offset = 0;    // of the record

        bool isRom() const noexcept { return (type & romFlag) != 0; }
    };

    struct Info
    {
        std::string version, soundEngine, name, romName, romVersion, date, engineer, product, copyright, comment, software;
    };

    // Reads and checks the file. Throws ImportError at the first thing that
    // does not fit.
    explicit SoundFontFile (const juce::File& file);
    ~SoundFontFile();

    const Info& getInfo() const noexcept { return info; }
    const std::vector<Preset>& getPresets() const noexcept { return presets; }
    const std::vector<Instrument>& getInstruments() const noexcept { return instruments; }
    const std::vector<SampleHeader>& getSamples() const noexcept { return samples; }

    juce::int64 getNumSampleFrames() const noexcept { return numFrames; }
    bool has24BitFrames() const noexcept { return sm24Position >= 0; }

    // Things the reader met and passed over (chunks it does not know, an sm24
    // chunk of the wrong size), for the import report.
    const std::vector<std::string>& getRemarks() const noexcept { return remarks; }

    // Frames [firstFrame, firstFrame + count) of the font's sample data as
    // 32-bit integers with the sample in the top bits, as the framework's
    // writers take them. Throws ImportError when they are not all in the file.
    void readFrames (juce::int64 firstFrame, int count, int* destination);

    // "file: byte N: what", the form of every error about this file.
    ImportError errorAt (juce::int64 byteOffset, const std::string& what) const;

    // A sample takes at most this many frames (about 6 hours at 48 kHz), so that
    // every frame index fits the int the setup document and the engine count in.
    static constexpr juce::int64 maxSampleFrames = juce::int64 (1) << 30;

private:
    struct Chunk;

    std::vector<Chunk> readChunks (juce::int64 begin, juce::int64 end, const char* where);
    void readInfo (const Chunk& list);
    void readSampleData (const Chunk& list);
    void readHydra (const Chunk& list);
    std::vector<juce::uint8> readBytes (juce::int64 position, juce::int64 count);

    juce::File file;
    std::unique_ptr<juce::FileInputStream> stream;
    juce::int64 fileSize = 0;

    Info info;
    std::vector<Preset> presets;
    std::vector<Instrument> instruments;
    std::vector<SampleHeader> samples;
    std::vector<std::string> remarks;

    juce::int64 smplPosition = -1;
    juce::int64 sm24Position = -1;
    juce::int64 numFrames = 0;
};
