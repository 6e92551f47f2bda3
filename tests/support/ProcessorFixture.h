#pragma once

#include "CollectingReporter.h"
#include "ContainerWriter.h"
#include "TempFolder.h"
#include "plugin/PluginProcessor.h"

#include <memory>
#include <ostream>
#include <vector>

// A data folder made by a test (container and loose files) and processors
// built on it, with every failure they report collected in `reports`.
class ProcessorFixture
{
public:
    const juce::File& folder() const { return data.getFolder(); }
    juce::File binFile() const { return data.getChildFile ("Vormak_Halvic.bin"); }
    juce::File looseXmlFile() const { return data.getChildFile ("Vormak_Halvic.xml"); }
    juce::File loosePngFile() const { return data.getChildFile ("Vormak_Halvic.png"); }

    void writeBin (const ContainerWriter& writer) const { writer.writeTo (binFile()); }

    // A container holding the setup document and the named samples, each a
    // short 16-bit ramp.
    void writeBin (const juce::String& setupXml, const std::vector<std::string>& sampleNames = {}) const;

    std::unique_ptr<CorvaneAudioProcessor> makeProcessor()
    {
        return std::make_unique<CorvaneAudioProcessor> (folder(), std::make_unique<CollectingReporter> (reports));
    }

    // A block without notes, of no frames unless given: the sampler takes up
    // the patch published last, as the next block a host renders would (and,
    // given enough frames, the notes of the patch before fade out).
    static void takeUpPatch (CorvaneAudioProcessor& processor, int frames = 0)
    {
        juce::AudioBuffer<float> none (2, frames);
        juce::MidiBuffer midi;
        processor.processBlock (none, midi);
    }

    std::vector<ReportedError> reports;

private:
    TempFolder data;
};

inline std::ostream& operator<< (std::ostream& os, const ReportedError& e)
{
    return os << "{\"" << e.title << "\", \"" << e.message << "\"}";
}
