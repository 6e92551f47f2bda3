#pragma once

#include "ContainerWriter.h"
#include "TempFolder.h"
#include "container/SampleBin.h"

// A container written to a temporary file, opened and read by a SampleBin, as the
// processor's loading sequence does it.
struct WrittenBin
{
    explicit WrittenBin (const juce::MemoryBlock& bytes)
    {
        file.replaceWithData (bytes.getData(), bytes.getSize());
        opened = bin.open (file.getFullPathName().toStdString());
        bin.read();
    }

    explicit WrittenBin (const ContainerWriter& writer) : WrittenBin (writer.build()) {}

    TempFolder folder;
    juce::File file { folder.getChildFile ("Vormak_Halvic.bin") };
    SampleBin bin;
    bool opened = false;
};
