#pragma once

#include "parameters/PluginParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The 109 parameters without the instrument around them: a do-nothing
// processor that owns them, so engine tests can drive voices and the sampler
// with real parameter objects and set values through their assignment
// operators as the host and the processor do.
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost() { parameters.createIn (*this); }

    PluginParameters parameters;

    const juce::String getName() const override                 { return "ParameterHost"; }
    void prepareToPlay (double, int) override                    {}
    void releaseResources() override                             {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override                 { return 0.0; }
    bool acceptsMidi() const override                            { return true; }
    bool producesMidi() const override                           { return false; }
    juce::AudioProcessorEditor* createEditor() override          { return nullptr; }
    bool hasEditor() const override                              { return false; }
    int getNumPrograms() override                                { return 1; }
    int getCurrentProgram() override                             { return 0; }
    void setCurrentProgram (int) override                        {}
    const juce::String getProgramName (int) override             { return {}; }
    void changeProgramName (int, const juce::String&) override   {}
    void getStateInformation (juce::MemoryBlock&) override       {}
    void setStateInformation (const void*, int) override         {}
};
