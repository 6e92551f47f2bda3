#include <gtest/gtest.h>

#include "ContainerWriter.h"
#include "Limits.h"
#include "HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

// Loads the built plug-in bundles through JUCE's own VST3 and LV2 hosts, the way a
// host on this platform does: each bundle is copied into a fresh folder with a
// container beside it (or, for LV2, inside the bundle), so the plug-in must find its
// data from where its library lies.
namespace
{
    const char* const setupXml = R"(<?xml version="1.0"?>
<Instrument>
  <Sounds>
    <Sound name="tone"><SoundElement sample="tone" velocityRangeFrom="0" velocityRangeTo="1"/></Sound>
  </Sounds>
  <Patches>
    <Patch name="First"><Setup numVoices="4"/><Sounds><Sound name="tone" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/></Sounds></Patch>
    <Patch name="Second"><Setup numVoices="2"/><Sounds><Sound name="tone" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/></Sounds></Patch>
  </Patches>
</Instrument>)";

    void writeFixtureContainer (const juce::File& folder)
    {
        std::vector<float> tone (4410);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 441.0f * (float) i / 44100.0f);

        ContainerWriter writer;
        writer.addSetupXml (setupXml);
        writer.addSamples ({ ContainerWriter::makeSample ("tone", tone, 16) });
        ASSERT_TRUE (writer.writeTo (folder.getChildFile ("Vormak_Halvic.bin")));
    }

    class HostedPluginTest : public ::testing::TestWithParam<HostedFormat> {};
}

TEST_P (HostedPluginTest, LoadsFromItsBundleAndFindsItsContainer)
{
    HostedInstall install (GetParam(), writeFixtureContainer);
    auto plugin = install.instantiate();
    ASSERT_NE (plugin, nullptr);

    const auto& description = install.getDescription();
    EXPECT_EQ (description.name, "Vormak_Halvic");
    if (juce::String (GetParam().label) == "VST3")   // LV2 descriptions carry no version
    {
        EXPECT_EQ (description.version, "0.9.0");
    }
    EXPECT_TRUE (description.isInstrument);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    // The programs come from the container found beside the bundle. JUCE's LV2
    // host lists as programs the presets written into the bundle's manifest
    // when it was built, not the processor's own programs, so only VST3 shows
    // the container's patches here.
    if (juce::String (GetParam().label) == "VST3")
    {
        ASSERT_EQ (plugin->getNumPrograms(), 2);
        EXPECT_EQ (plugin->getProgramName (0), "First");
        EXPECT_EQ (plugin->getProgramName (1), "Second");
    }

    // The wrappers may add parameters of their own (bypass, MIDI controller stand-ins)
    // after ours; the plug-in's own parameters come first, in table order.
    const auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), Limits::numParameters);

    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    plugin->processBlock (buffer, midi);

    // The first patch's tone sounds on both channels through the wrapper.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));

        EXPECT_GT (buffer.getMagnitude (ch, 0, buffer.getNumSamples()), 0.1f) << "channel " << ch;
    }

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Bundles, HostedPluginTest,
                          ::testing::Values (HostedFormat { "VST3", VH_VST3_BUNDLE, true, false },
                                             HostedFormat { "LV2", VH_LV2_BUNDLE, false, false },
                                             HostedFormat { "LV2ContainerInBundle", VH_LV2_BUNDLE, false, true }),
                          [] (const auto& testCase) { return std::string (testCase.param.label); });

// A host's offline render of a streamed patch: every refill lands before it is
// read, so a long note equals the same note held whole, sample for sample.
TEST (HostedStreaming, AnOfflineRenderOfALongStreamedNoteEqualsTheNoteHeldWhole)
{
    const char* const document = R"(<Instrument>
  <Sounds><Sound name="long"><SoundElement sample="long" velocityRangeFrom="0" velocityRangeTo="1"/></Sound></Sounds>
  <Patches>
    <Patch name="Streamed"><Setup numVoices="4" veloSens="0"/><AHDSREnvelope attackTime="0" sustainDb="0" releaseTime="0"/>
      <Dfd dfd="true" numRingBuffers="4" preloadFrames="1024" loadFrames="1024" loadAtFramesLeft="512"/>
      <Sounds><Sound name="long" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/></Sounds></Patch>
    <Patch name="Whole"><Setup numVoices="4" veloSens="0"/><AHDSREnvelope attackTime="0" sustainDb="0" releaseTime="0"/>
      <Sounds><Sound name="long" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/></Sounds></Patch>
  </Patches>
</Instrument>)";

    std::vector<float> long24 (30000);
    for (size_t i = 0; i < long24.size(); ++i)
        long24[i] = 0.5f * std::sin (0.05f * (float) i) + 0.25f * std::sin (0.0007f * (float) i);

    const auto writeContainer = [&] (const juce::File& folder)
    {
        ContainerWriter writer;
        writer.addSetupXml (document);
        writer.addSamples ({ ContainerWriter::makeSample ("long", long24, 24) });
        ASSERT_TRUE (writer.writeTo (folder.getChildFile ("Vormak_Halvic.bin")));
    };

    HostedInstall install (hostedFormats()[0], writeContainer);
    auto plugin = install.instantiate (48000.0, 500);
    ASSERT_NE (plugin, nullptr);

    const std::vector<TimedMidi> note { { 0, juce::MidiMessage::noteOn (1, 62, 1.0f) } };
    const auto renderNote = [&] (int program)
    {
        plugin->setCurrentProgram (program);
        return renderOffline (*plugin, 48000.0, { 500 }, note, 35000);
    };

    const auto streamed = renderNote (0);
    const auto whole = renderNote (1);
    EXPECT_EQ (streamed, whole);
    EXPECT_GT (std::abs (streamed[20000]), 0.0f) << "far past the preload, the note still sounds";
}
