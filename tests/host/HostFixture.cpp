#include "HostFixture.h"

#include "ContainerWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Whole stays first, because a check takes a fresh instance's state as that patch's state.
    const char* const document = R"(<?xml version="1.0"?>
<Instrument>
  <Sounds>
    <Sound name="tone"><SoundElement sample="tone" velocityRangeFrom="0" velocityRangeTo="1"/></Sound>
    <Sound name="long"><SoundElement sample="long" velocityRangeFrom="0" velocityRangeTo="1"/></Sound>
  </Sounds>
  <Patches>
    <Patch name="Whole"><Setup numVoices="8" veloSens="0.5"/>
      <AHDSREnvelope attackTime="0.002" decayTime="0.1" sustainDb="-6" releaseTime="0.05"/>
      <Sounds><Sound name="tone" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/></Sounds></Patch>
    <Patch name="Streamed"><Setup numVoices="8" gainDb="-3"/>
      <AHDSREnvelope attackTime="0.001" sustainDb="0" releaseTime="0.03"/>
      <Dfd dfd="true" numRingBuffers="16" preloadFrames="1024" loadFrames="1024" loadAtFramesLeft="512"/>
      <Sounds><Sound name="long" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/></Sounds></Patch>
  </Patches>
)";

    // A maker's window with a knob, the patch list and the keyboard, in a look of its own.
    const char* const makersWindow = R"(  <UI w="500" h="320" showBackground="false">
    <LookAndFeels><LookAndFeel name="plain" comboBoxBackgroundColour="0xfffaf4ea" textButtonColour="0xffe07a2f"/></LookAndFeels>
    <Element name="SlGain" x="20" y="20" w="64" h="80" visible="true" showTextBox="true" lookAndFeel="plain"/>
    <Element name="patchList" x="120" y="20" w="200" h="24" visible="true" lookAndFeel="plain"/>
    <Element name="CoMidiKeyboard" x="0" y="200" w="500" h="120" visible="true"/>
  </UI>
)";
}

void HostFixture::writeContainer (const juce::File& dataFolder, Window window)
{
    std::vector<float> tone (44100), longTone (88200);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 441.0f * (float) i / 44100.0f);
    for (size_t i = 0; i < longTone.size(); ++i)
        longTone[i] = 0.4f * std::sin (0.05f * (float) i) + 0.2f * std::sin (0.0007f * (float) i);

    ContainerWriter writer;
    writer.addSetupXml (juce::String (document) + (window == Window::makers ? makersWindow : "") + "</Instrument>");
    writer.addSamples ({ ContainerWriter::makeSample ("tone", tone, 16),
                         ContainerWriter::makeSample ("long", longTone, 24) });
    ASSERT_TRUE (writer.writeTo (dataFolder.getChildFile ("Vormak_Halvic.bin")));
}

bool HostFixture::selectProgram (juce::AudioPluginInstance& plugin, Program program)
{
    const juce::String name = program == streamed ? "Streamed" : "Whole";

    for (int index = 0; index < plugin.getNumPrograms(); ++index)
    {
        if (plugin.getProgramName (index) == name)
        {
            plugin.setCurrentProgram (index);
            // A host that did not take the change gives false too.
            return plugin.getCurrentProgram() == index;
        }
    }

    return false;
}

void HostFixture::install (const HostedFormat& format, const juce::File& dataFolder, Window window)
{
    writeContainer (dataFolder, window);

    if (format.isVst3)
        return;

    juce::ChildProcess presets;
    ASSERT_TRUE (presets.start (juce::StringArray { "bash", VH_LV2_PRESETS_SCRIPT,
                                                    dataFolder.getFullPathName(), VH_BUILD_DIR }));
    const auto output = presets.readAllProcessOutput();
    ASSERT_EQ (presets.getExitCode(), 0u) << output;
}
