/*
 * Writes a small container for processor tests, leaving out the setup entry when the document is
 * empty but writing the sample table even without samples.
 */
#include "ProcessorFixture.h"

void ProcessorFixture::writeBin (const juce::String& setupXml, const std::vector<std::string>& sampleNames) const
{
    std::vector<ContainerWriter::Sample> samples;
    for (const auto& name : sampleNames)
        samples.push_back (ContainerWriter::makeSample (name, { 0.0f, 0.25f, 0.5f, 0.25f }, 16));

    ContainerWriter writer;
    if (setupXml.isNotEmpty())
        writer.addSetupXml (setupXml);
    writer.addSamples (std::move (samples));
    writeBin (writer);
}
