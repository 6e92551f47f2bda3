#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <string>
#include <vector>

// Writes small SoundFont 2 files for the importer's tests: presets,
// instruments, zones with any generators, modulators, mono and stereo samples,
// 16 or 24 bits. It writes what it is given, also what a careful editor would
// refuse (an index out of range, an empty instrument), and tells where each
// chunk's data lies so that tests can damage the bytes.
struct SoundFontWriter
{
    struct Generator
    {
        int number;
        int amount;   // written as 16 bits: signed values and (low | high << 8) ranges alike
    };

    static Generator range (int number, int low, int high) { return { number, low | (high << 8) }; }

    struct Modulator
    {
        int source, destination, amount, amountSource = 0, transform = 0;
    };

    struct Zone
    {
        std::vector<Generator> generators;
        int target = -1;           // instrument (preset zones) or sample (instrument zones); -1: a global zone
        int numModulators = 0;     // each a velocity-to-filter modulator
        std::vector<Modulator> modulators {};   // after those
    };

    struct Preset
    {
        std::string name;
        int program = 0;
        int bank = 0;
        std::vector<Zone> zones;
    };

    struct Instrument
    {
        std::string name;
        std::vector<Zone> zones;
    };

    struct Sample
    {
        std::string name;
        std::vector<int> frames;      // 16-bit values, or 24-bit ones when the font has 24 bits
        int sampleRate = 44100;
        int originalPitch = 60;
        int pitchCorrection = 0;
        int loopStart = 0;            // frames from the sample's start; loopEnd is the first frame after the loop
        int loopEnd = 0;
        int type = 1;                 // 1 mono, 2 right, 4 left, 0x8001 ROM
        int link = 0;
    };

    std::string name = "Test font";
    std::string engineer, copyright, comment;
    bool with24Bits = false;
    std::vector<Sample> samples;
    std::vector<Instrument> instruments;
    std::vector<Preset> presets;

    // Where each chunk's data begins in the bytes last written ("smpl", "shdr", ...).
    std::map<std::string, size_t> dataOffsets;

    juce::MemoryBlock bytes()
    {
        dataOffsets.clear();
        std::string info;
        info += chunk ("ifil", le16 (2) + le16 (with24Bits ? 4 : 1));
        info += chunk ("isng", zstr ("EMU8000"));
        info += chunk ("INAM", zstr (name));
        if (! engineer.empty()) info += chunk ("IENG", zstr (engineer));
        if (! copyright.empty()) info += chunk ("ICOP", zstr (copyright));
        if (! comment.empty()) info += chunk ("ICMT", zstr (comment));

        // Each sample is followed by 46 frames of silence, as SoundFont 2 asks.
        std::string smpl, sm24;
        std::vector<std::array<size_t, 2>> bounds;
        for (const auto& s : samples)
        {
            const size_t start = smpl.size() / 2;
            for (auto f : s.frames)
            {
                smpl += le16 (with24Bits ? f >> 8 : f);
                sm24 += (char) (with24Bits ? f & 0xff : 0);
            }
            smpl += std::string (46 * 2, '\0');
            sm24 += std::string (46, '\0');
            bounds.push_back ({ start, start + s.frames.size() });
        }
        if (sm24.size() % 2 != 0)
            sm24 += '\0';

        std::string phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
        const auto zones = [] (const std::vector<Zone>& list, int targetGenerator, std::string& bag, std::string& mod, std::string& gen)
        {
            for (const auto& z : list)
            {
                bag += le16 ((int) gen.size() / 4) + le16 ((int) mod.size() / 10);
                for (const auto& g : z.generators)
                    gen += le16 (g.number) + le16 (g.amount);
                if (z.target >= 0)
                    gen += le16 (targetGenerator) + le16 (z.target);
                for (int m = 0; m < z.numModulators; ++m)
                    mod += le16 (0x0502) + le16 (8) + le16 (-2400) + le16 (0) + le16 (0);
                for (const auto& m : z.modulators)
                    mod += le16 (m.source) + le16 (m.destination) + le16 (m.amount) + le16 (m.amountSource) + le16 (m.transform);
            }
        };

        for (const auto& p : presets)
        {
            phdr += fixed (p.name, 20) + le16 (p.program) + le16 (p.bank) + le16 ((int) pbag.size() / 4) + std::string (12, '\0');
            zones (p.zones, 41, pbag, pmod, pgen);
        }
        phdr += fixed ("EOP", 20) + le16 (0) + le16 (0) + le16 ((int) pbag.size() / 4) + std::string (12, '\0');
        pbag += le16 ((int) pgen.size() / 4) + le16 ((int) pmod.size() / 10);
        pmod += std::string (10, '\0');
        pgen += std::string (4, '\0');

        for (const auto& i : instruments)
        {
            inst += fixed (i.name, 20) + le16 ((int) ibag.size() / 4);
            zones (i.zones, 53, ibag, imod, igen);
        }
        inst += fixed ("EOI", 20) + le16 ((int) ibag.size() / 4);
        ibag += le16 ((int) igen.size() / 4) + le16 ((int) imod.size() / 10);
        imod += std::string (10, '\0');
        igen += std::string (4, '\0');

        for (size_t n = 0; n < samples.size(); ++n)
        {
            const auto& s = samples[n];
            const auto start = (juce::uint32) bounds[n][0];
            shdr += fixed (s.name, 20) + le32 (start) + le32 ((juce::uint32) bounds[n][1]) + le32 (start + (juce::uint32) s.loopStart)
                  + le32 (start + (juce::uint32) s.loopEnd) + le32 ((juce::uint32) s.sampleRate) + (char) s.originalPitch
                  + (char) s.pitchCorrection + le16 (s.link) + le16 (s.type);
        }
        shdr += fixed ("EOS", 20) + std::string (26, '\0');

        // The offsets of the chunks' data, worked out as they are laid end to end below.
        std::string sdta = chunk ("smpl", smpl) + (with24Bits ? chunk ("sm24", sm24) : std::string());
        const std::pair<const char*, const std::string*> hydra[] = { { "phdr", &phdr }, { "pbag", &pbag }, { "pmod", &pmod },
                                                                     { "pgen", &pgen }, { "inst", &inst }, { "ibag", &ibag },
                                                                     { "imod", &imod }, { "igen", &igen }, { "shdr", &shdr } };
        std::string pdta;
        const size_t pdtaData = 12 + 12 + info.size() + 12 + sdta.size() + 12;
        for (const auto& [id, data] : hydra)
        {
            dataOffsets[id] = pdtaData + pdta.size() + 8;
            pdta += chunk (id, *data);
        }
        dataOffsets["smpl"] = 12 + 12 + info.size() + 12 + 8;

        const auto body = std::string ("sfbk") + list ("INFO", info) + list ("sdta", sdta) + list ("pdta", pdta);
        const auto all = std::string ("RIFF") + le32 ((juce::uint32) body.size()) + body;
        return juce::MemoryBlock (all.data(), all.size());
    }

    juce::File write (const juce::File& file)
    {
        const auto data = bytes();
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    }

private:
    static std::string le16 (int v) { return { (char) (v & 0xff), (char) ((v >> 8) & 0xff) }; }
    static std::string le32 (juce::uint32 v) { return le16 ((int) (v & 0xffff)) + le16 ((int) (v >> 16)); }
    static std::string fixed (const std::string& s, size_t size) { auto out = s.substr (0, size); out.resize (size, '\0'); return out; }
    static std::string zstr (const std::string& s) { auto out = s + '\0'; if (out.size() % 2 != 0) out += '\0'; return out; }
    static std::string chunk (const std::string& id, const std::string& data)
    {
        return id + le32 ((juce::uint32) data.size()) + data + (data.size() % 2 != 0 ? std::string (1, '\0') : std::string());
    }
    static std::string list (const std::string& type, const std::string& data) { return chunk ("LIST", type + data); }
};
