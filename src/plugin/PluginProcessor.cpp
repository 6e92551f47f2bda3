#include "plugin/PluginProcessor.h"

CorvaneAudioProcessor::CorvaneAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

CorvaneAudioProcessor::~CorvaneAudioProcessor() = default;

const juce::String CorvaneAudioProcessor::getName() const { return "Vormak_Halvic"; }
void CorvaneAudioProcessor::prepareToPlay (double, int) {}
void CorvaneAudioProcessor::releaseResources() {}
void CorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { buffer.clear(); }
void CorvaneAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) { buffer.clear(); }
double CorvaneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool CorvaneAudioProcessor::acceptsMidi() const { return true; }
bool CorvaneAudioProcessor::producesMidi() const { return false; }
juce::AudioProcessorEditor* CorvaneAudioProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }
bool CorvaneAudioProcessor::hasEditor() const { return true; }
int CorvaneAudioProcessor::getNumPrograms() { return 0; }
int CorvaneAudioProcessor::getCurrentProgram() { return -1; }
void CorvaneAudioProcessor::setCurrentProgram (int) {}
const juce::String CorvaneAudioProcessor::getProgramName (int) { return {}; }
void CorvaneAudioProcessor::changeProgramName (int, const juce::String&) {}
void CorvaneAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void CorvaneAudioProcessor::setStateInformation (const void*, int) {}

bool CorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneAudioProcessor();
}
