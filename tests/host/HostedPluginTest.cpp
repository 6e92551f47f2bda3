#include <gtest/gtest.h>

#include "ContainerWriter.h"
#include "Limits.h"
#include "TempFolder.h"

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

    struct HostedFormat
    {
        const char* label;
        const char* bundlePath;
        bool containerInBundle = false;   // LV2: inside the bundle instead of beside it
    };

    class HostedPluginTest : public ::testing::TestWithParam<HostedFormat>
    {
    protected:
        std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& installFolder)
        {
            const auto built = juce::File (GetParam().bundlePath).getLinkedTarget();
            const auto installed = installFolder.getChildFile (built.getFileName());
            EXPECT_TRUE (built.copyDirectoryTo (installed)) << built.getFullPathName();
            writeFixtureContainer (GetParam().containerInBundle ? installed : installFolder);

            juce::OwnedArray<juce::PluginDescription> found;
            std::unique_ptr<juce::AudioPluginFormat> format;

            if (juce::String (GetParam().label) == "VST3")
            {
                format = std::make_unique<juce::VST3PluginFormat>();
                format->findAllTypesForFile (found, installed.getFullPathName());
            }
            else
            {
                format = std::make_unique<juce::LV2PluginFormat>();
                format->searchPathsForPlugins (juce::FileSearchPath (installFolder.getFullPathName()), true, false);
                format->findAllTypesForFile (found, VH_LV2_URI);
            }

            if (found.isEmpty())
                return nullptr;

            description = *found[0];
            juce::String error;
            auto instance = format->createInstanceFromDescription (description, 48000.0, 512, error);
            EXPECT_TRUE (error.isEmpty()) << error;
            keepFormatAlive = std::move (format);
            return instance;
        }

        juce::PluginDescription description;
        std::unique_ptr<juce::AudioPluginFormat> keepFormatAlive;
    };
}

TEST_P (HostedPluginTest, LoadsFromItsBundleAndFindsItsContainer)
{
    TempFolder install;
    auto plugin = load (install.getFolder());
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (description.name, "Vormak_Halvic");
    if (juce::String (GetParam().label) == "VST3")   // LV2 descriptions carry no version
        EXPECT_EQ (description.version, "0.9.0");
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
                          ::testing::Values (HostedFormat { "VST3", VH_VST3_BUNDLE },
                                             HostedFormat { "LV2", VH_LV2_BUNDLE },
                                             HostedFormat { "LV2ContainerInBundle", VH_LV2_BUNDLE, true }),
                          [] (const auto& info) { return std::string (info.param.label); });
