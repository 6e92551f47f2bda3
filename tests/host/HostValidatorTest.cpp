#include <gtest/gtest.h>

#include "AudioThread.h"
#include "CaseNames.h"
#include "ContainerWriter.h"
#include "HostFixture.h"
#include "HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <random>

// What a strict validator does to an instrument before a host trusts it, run
// against the built VST3 and LV2 bundles through JUCE's own hosting.
namespace
{
    class HostCheck : public ::testing::TestWithParam<HostedFormat>
    {
    protected:
        HostedInstall install { GetParam(), [this] (const juce::File& data) { HostFixture::install (GetParam(), data); } };
    };

    std::string formatName (const ::testing::TestParamInfo<HostedFormat>& info) { return info.param.label; }

    // What a host's idle time and playback do between a user's actions: blocks
    // that carry parameter changes across, and the message loop that carries
    // the plug-in's notifications back.
    void settle (juce::AudioPluginInstance& plugin)
    {
        renderOffline (plugin, 48000.0, { 512 }, {}, 2048);
        pumpMessages (100);
        renderOffline (plugin, 48000.0, { 512 }, {}, 2048);
    }
}

TEST_P (HostCheck, OpensAndClosesRepeatedlyAndEachInstancePlays)
{
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto first = install.instantiate();
        ASSERT_NE (first, nullptr);

        // Every other round a second instance lives beside the first, as in a
        // session with two tracks of the instrument.
        auto second = round % 2 == 1 ? install.instantiate() : nullptr;

        for (auto* plugin : { first.get(), second.get() })
        {
            if (plugin == nullptr)
                continue;

            plugin->prepareToPlay (48000.0, 512);
            juce::AudioBuffer<float> buffer (2, 512);
            bool sounded = false;
            for (int block = 0; block < 4; ++block)
            {
                juce::MidiBuffer midi;
                if (block == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60 + round, 1.0f), 0);
                plugin->processBlock (buffer, midi);
                ASSERT_TRUE (allFinite (buffer));
                sounded = sounded || buffer.getMagnitude (0, 512) > 0.0f;
            }
            EXPECT_TRUE (sounded);
            plugin->releaseResources();
        }

        // Closed in the other order from opening, and one while still prepared.
        if (round == 3)
            first.reset();
    }
}

// Offline, every refill lands before it is read and events keep their sample
// positions, so one input gives one output whatever the host's block sizes:
// single frames, the largest blocks, and sizes that change every block with
// zero-length blocks among them.
struct BlockCase
{
    const char* name;
    std::vector<int> sizes;
};

TEST_P (HostCheck, OutputIsFiniteAndIndependentOfBlockSizeAtEveryRate)
{
    const std::vector<BlockCase> blockCases {
        { "one frame", { 1 } },
        { "4096 frames", { 4096 } },
        { "varying with empty blocks", { 13, 0, 480, 1, 4096, 0, 77, 2048, 333 } },
    };

    auto plugin = install.instantiate();
    ASSERT_NE (plugin, nullptr);

    for (const auto program : { HostFixture::whole, HostFixture::streamed })
    {
        ASSERT_TRUE (HostFixture::selectProgram (*plugin, program));

        for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        {
            SCOPED_TRACE ("program " + std::to_string (program) + " at " + std::to_string ((int) rate) + " Hz");
            const auto phrase = chordPhrase (rate);
            const auto frames = (juce::int64) (0.8 * rate);

            const auto reference = renderOffline (*plugin, rate, { 512 }, phrase, frames);
            ASSERT_TRUE (allFinite (reference));
            ASSERT_GT (peakOf (reference), 0.05f);

            for (const auto& c : blockCases)
            {
                SCOPED_TRACE (c.name);
                const auto out = renderOffline (*plugin, rate, c.sizes, phrase, frames);
                ASSERT_TRUE (allFinite (out));
                EXPECT_EQ (out, reference);
            }
        }
    }
}

// Every parameter, the wrappers' own included, set to random values from the
// message thread while the audio thread plays notes.
TEST_P (HostCheck, FuzzedParametersWhileRenderingKeepTheOutputFinite)
{
    auto plugin = install.instantiate();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (HostFixture::selectProgram (*plugin, HostFixture::streamed));
    plugin->prepareToPlay (48000.0, 256);
    AudioThread audio (*plugin);

    std::mt19937 random (12);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto& parameters = plugin->getParameters();

    for (int round = 0; round < 60; ++round)
    {
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (unit (random));

        // Now and then a value at either end of its range.
        if (round % 10 == 0)
            for (auto* parameter : parameters)
                parameter->setValueNotifyingHost (round % 20 == 0 ? 0.0f : 1.0f);

        audio.waitForBlocks (2);
    }

    audio.stop();
    plugin->releaseResources();

    EXPECT_FALSE (audio.hadNonFinite());
    EXPECT_GT (audio.blocks(), 100);
}

// A host's project: a program chosen from the host, then parameters moved; the
// saved state restored into a fresh instance gives the same patch, values and audio.
TEST_P (HostCheck, StateRestoredIntoAFreshInstanceGivesTheSamePatchValuesAndAudio)
{
    auto original = install.instantiate();
    ASSERT_NE (original, nullptr);
    ASSERT_TRUE (HostFixture::selectProgram (*original, HostFixture::streamed));
    settle (*original);

    // Continuous parameters, so the values the host sets are the values kept.
    const std::vector<std::pair<juce::String, float>> moves { { "Gain", 0.3f }, { "Attack", 0.02f }, { "Release", 0.1f },
                                                              { "Pan", 0.8f }, { "Tune", 0.6f },
                                                              { "Cutoff", 0.7f }, { "Resonance", 0.2f } };
    const auto find = [] (juce::AudioPluginInstance& plugin, const juce::String& name) -> juce::AudioProcessorParameter*
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (64) == name)
                return parameter;
        ADD_FAILURE() << "no parameter " << name;
        return nullptr;
    };

    for (const auto& [name, value] : moves)
        if (auto* parameter = find (*original, name))
            parameter->setValueNotifyingHost (value);

    settle (*original);

    juce::MemoryBlock state;
    original->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto restored = install.instantiate();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    settle (*restored);

    // JUCE's VST3 host follows the plug-in's program; its LV2 host only knows the
    // presets it applied itself, so there the patch shows in the state and the audio.
    if (GetParam().isVst3)
    {
        EXPECT_EQ (restored->getProgramName (restored->getCurrentProgram()), "Streamed");
    }

    for (const auto& [name, value] : moves)
    {
        if (auto* parameter = find (*restored, name))
        {
            EXPECT_NEAR (parameter->getValue(), value, 1.0e-6f) << name;
        }
    }

    // The restored instance saves what it was given: patch name and every value.
    juce::MemoryBlock resaved;
    restored->getStateInformation (resaved);
    EXPECT_EQ (resaved, state);

    const auto rate = 48000.0;
    const auto phrase = chordPhrase (rate);
    const auto frames = (juce::int64) (0.8 * rate);
    const auto expected = renderOffline (*original, rate, { 512 }, phrase, frames);
    const auto heard = renderOffline (*restored, rate, { 512 }, phrase, frames);
    ASSERT_GT (peakOf (expected), 0.05f);
    EXPECT_EQ (heard, expected);

    // And it is the streamed patch that sounds, not the first one with moved values.
    auto fresh = install.instantiate();
    ASSERT_NE (fresh, nullptr);
    for (const auto& [name, value] : moves)
        if (auto* parameter = find (*fresh, name))
            parameter->setValueNotifyingHost (value);
    settle (*fresh);
    EXPECT_NE (renderOffline (*fresh, rate, { 512 }, phrase, frames), expected);
}

// Program changes and state restores come from the message thread while the
// audio thread keeps rendering: neither may crash, hang or deadlock the other.
TEST_P (HostCheck, ProgramChangesAndStateRestoresWhileRendering)
{
    auto plugin = install.instantiate();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getNumPrograms(), 2);

    juce::MemoryBlock wholeState, streamedState;
    plugin->getStateInformation (wholeState);
    ASSERT_TRUE (HostFixture::selectProgram (*plugin, HostFixture::streamed));
    plugin->getStateInformation (streamedState);

    plugin->prepareToPlay (48000.0, 256);
    AudioThread audio (*plugin);

    for (int round = 0; round < 24; ++round)
    {
        if (round % 3 == 2)
        {
            const auto& state = round % 2 == 0 ? wholeState : streamedState;
            plugin->setStateInformation (state.getData(), (int) state.getSize());
        }
        else
        {
            plugin->setCurrentProgram (round % 2);
        }

        audio.waitForBlocks (3);
    }

    audio.stop();
    plugin->releaseResources();

    EXPECT_FALSE (audio.hadNonFinite());
    EXPECT_TRUE (audio.sounded());
}

INSTANTIATE_TEST_SUITE_P (Bundles, HostCheck, ::testing::ValuesIn (hostedFormats()), formatName);

// A container that is missing or damaged in any way the reader can meet: the host
// still gets an instance, it plays silence, and the failure, reported where no
// display exists, never waits for anyone to dismiss a box.
namespace
{
    struct DamageCase
    {
        const char* name;
        std::function<void (const juce::File& bin)> write;
        // A cut file reads as zeros past its end, so what is left of a sample
        // still plays; every other damage leaves no patch.
        bool silent = true;
    };

    void writeBytes (const juce::File& bin, const juce::MemoryBlock& bytes) { bin.replaceWithData (bytes.getData(), bytes.getSize()); }

    juce::MemoryBlock goodContainer()
    {
        TempFolder scratch;
        HostFixture::writeContainer (scratch.getFolder());
        juce::MemoryBlock bytes;
        scratch.getChildFile ("Vormak_Halvic.bin").loadFileAsData (bytes);
        return bytes;
    }

    juce::MemoryBlock cut (juce::MemoryBlock bytes, size_t size) { bytes.setSize (size); return bytes; }

    const std::vector<DamageCase> damageCases {
        { "missing", [] (const juce::File&) {} },
        { "empty", [] (const juce::File& bin) { bin.create(); } },
        { "noise", [] (const juce::File& bin) {
              juce::MemoryBlock bytes (4096);
              std::mt19937 random (3);
              for (size_t i = 0; i < bytes.getSize(); ++i) bytes[i] = (char) random();
              writeBytes (bin, bytes); } },
        { "cut inside the directory", [] (const juce::File& bin) { writeBytes (bin, cut (goodContainer(), 40)); } },
        { "cut inside the first sample's data", [] (const juce::File& bin) {
              // The fixture's samples take 2 * 44100 + 3 * 88200 bytes after the directory.
              const auto whole = goodContainer();
              writeBytes (bin, cut (whole, whole.getSize() - 2 * 44100 - 3 * 88200 + 1000)); },
          false },
        { "setup that is not a document", [] (const juce::File& bin) {
              ContainerWriter().addSetupXml ("<Instrument><Patches>").addSamples ({}).writeTo (bin); } },
        { "patch naming a sample the container lacks", [] (const juce::File& bin) {
              ContainerWriter()
                  .addSetupXml (R"(<Instrument><Sounds><Sound name="s"><SoundElement sample="gone"/></Sound></Sounds>
                      <Patches><Patch name="P"><Sounds><Sound name="s" noteRangeFrom="0" noteRangeTo="127"/></Sounds></Patch></Patches></Instrument>)")
                  .addSamples ({ ContainerWriter::makeSample ("other", std::vector<float> (100, 0.5f), 16) })
                  .writeTo (bin); } },
        { "sample records that lie about their data", [] (const juce::File& bin) {
              auto sample = ContainerWriter::makeSample ("tone", std::vector<float> (1000, 0.5f), 16);
              sample.lengthOverride = 0x7ffffff0;
              sample.dataOffsetOverride = 0x7fff0000;
              ContainerWriter()
                  .addSetupXml (R"(<Instrument><Sounds><Sound name="s"><SoundElement sample="tone"/></Sound></Sounds>
                      <Patches><Patch name="P"><Sounds><Sound name="s" noteRangeFrom="0" noteRangeTo="127"/></Sounds></Patch></Patches></Instrument>)")
                  .addSamples ({ sample })
                  .writeTo (bin); } },
        { "directory entry longer than the file", [] (const juce::File& bin) {
              ContainerWriter().addRawName ("setup").addRawInt (0x7fffffff).addRaw ("<Inst", 5).writeTo (bin); } },
        { "a folder in its place", [] (const juce::File& bin) { bin.createDirectory(); } },
    };

    struct DamageParam
    {
        HostedFormat format;
        DamageCase damage;
    };

    void PrintTo (const DamageParam& p, std::ostream* os) { *os << p.format.label << ", " << p.damage.name; }

    std::vector<DamageParam> damageParams()
    {
        std::vector<DamageParam> all;
        for (const auto& format : hostedFormats())
            for (const auto& damage : damageCases)
                all.push_back ({ format, damage });
        return all;
    }

    class HostDamagedContainer : public ::testing::TestWithParam<DamageParam> {};
}

TEST_P (HostDamagedContainer, InstantiatesAndPlaysSilenceWithoutWaitingOnABox)
{
    HostedInstall install (GetParam().format, [] (const juce::File& data)
                           { GetParam().damage.write (data.getChildFile ("Vormak_Halvic.bin")); });

    auto plugin = install.instantiate();
    ASSERT_NE (plugin, nullptr);

    // Whatever the plug-in queued for the message loop runs now; a box that
    // waited for a click would hang here.
    pumpMessages (50);

    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 4; ++block)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block * 5, 1.0f), block * 100);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 512);
        plugin->processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer));
        if (GetParam().damage.silent)
        {
            EXPECT_EQ (buffer.getMagnitude (0, 0, 512), 0.0f);
            EXPECT_EQ (buffer.getMagnitude (1, 0, 512), 0.0f);
        }
    }

    // Program requests and state from a project made with a working container.
    plugin->setCurrentProgram (1);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Containers, HostDamagedContainer, ::testing::ValuesIn (damageParams()),
                          [] (const auto& testCase)
                          { return CaseNames::name (std::string (testCase.param.format.label) + " " + testCase.param.damage.name); });
