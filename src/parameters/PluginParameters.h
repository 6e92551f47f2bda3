#pragma once

#include "Limits.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <vector>

// The pointers through which the sampler, the voices and the editor reach the
// host parameters. The parameter objects belong to the processor base; this
// bundle only refers to them.
//
// Threads: filled once on the message thread while the processor is built,
// read afterwards from every thread. Values are single floats inside the
// parameter objects and are read and written without locks.
struct PluginParameters
{
    static constexpr int numLayers = Limits::numLayers;
    static constexpr int numKeyGroups = Limits::numKeyGroups;
    static constexpr int numParameters = Limits::numParameters;

    PluginParameters() = default;

    juce::AudioParameterFloat* gain = nullptr;
    juce::AudioParameterFloat* pan = nullptr;
    juce::AudioParameterInt* tuneSt = nullptr;
    juce::AudioParameterFloat* tune = nullptr;
    juce::AudioParameterFloat* veloSens = nullptr;
    juce::AudioParameterFloat* bevel = nullptr;
    juce::AudioParameterInt* ksRangeShift = nullptr;
    juce::AudioParameterInt* plRangeShift = nullptr;
    juce::AudioParameterFloat* offsetT = nullptr;
    juce::AudioParameterFloat* attackT = nullptr;
    juce::AudioParameterFloat* holdT = nullptr;
    juce::AudioParameterFloat* decayT = nullptr;
    juce::AudioParameterFloat* sustainLevel = nullptr;
    juce::AudioParameterFloat* releaseT = nullptr;
    std::array<juce::AudioParameterFloat*, numLayers> layerGain {};
    std::vector<juce::AudioParameterBool*> kgMono;
    std::vector<juce::AudioParameterFloat*> kgGain;
    std::vector<juce::AudioParameterFloat*> kgPan;
    std::vector<juce::AudioParameterInt*> kgTuneSt;
    std::vector<juce::AudioParameterFloat*> kgTune;
    std::vector<juce::AudioParameterFloat*> kgBevel;
    juce::AudioParameterChoice* pressureMode = nullptr;
    juce::AudioParameterChoice* pressureController = nullptr;
    juce::AudioParameterChoice* pitchWheelMode = nullptr;
    juce::AudioParameterInt* pitchWheelRange = nullptr;
    juce::AudioParameterFloat* pitchWheelRetriggerReleaseT = nullptr;
    juce::AudioParameterFloat* pitchWheelRetriggerOffsetT = nullptr;
    juce::AudioParameterFloat* pitchWheelRetriggerAttackT = nullptr;
    juce::AudioParameterChoice* legatoMode = nullptr;
    juce::AudioParameterFloat* legatoReleaseT = nullptr;
    juce::AudioParameterFloat* legatoOffsetT = nullptr;
    juce::AudioParameterFloat* legatoAttackT = nullptr;
    juce::AudioParameterBool* monoMode = nullptr;
    juce::AudioParameterInt* soundSet = nullptr;
    juce::AudioParameterBool* dfd = nullptr;
    juce::AudioParameterInt* dfdPreloadFrames = nullptr;
    juce::AudioParameterInt* dfdLoadFrames = nullptr;
    juce::AudioParameterInt* dfdLoadAtFramesLeft = nullptr;
    // Offsets the player lays over every filter of the instrument: cents
    // added to each filter's cutoff, decibels added to its resonance.
    juce::AudioParameterFloat* cutoff = nullptr;
    juce::AudioParameterFloat* resonance = nullptr;

    // Creates the 109 parameters in host index order, registering each with
    // the owner the moment it is made (the registration order is the host
    // index) and keeping a pointer to it here. Called once per bundle.
    void createIn (juce::AudioProcessor& owner);

    // The 128 MIDI controller names, in controller-number order; the choices
    // of the pressure controller parameter.
    static juce::StringArray controllerNames();
};
