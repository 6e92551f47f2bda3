#pragma once

#include "container/SampleBinSample.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// The open Vormak_Halvic.bin file: its directory (pictures, setup text, and the sample
// table in one of the layouts SampleTableLayout describes), the loose setup document
// and background that may stand in for the container's, and the readers that decode a
// record's frames from the file.
//
// Threads: open, read and the loose-file loads run on the message thread while no
// block is rendered; so do createReader and mapWholeSample, since every reader made by
// createReader shares the one open stream. The records' table is filled only by read,
// so pointers into it stay valid for the life of the file. Loader jobs never come here:
// they read through the mapped reader a record already holds.
class ContainerFile
{
public:
    ContainerFile() = default;

    bool open (const std::string& path);
    void read();

    // Opens the file another instance has read and takes a copy of its sample
    // table, without anything decoded: a patch decodes into records of its own
    // while the patch before it still plays from the original's. The pictures
    // and the setup text stay with the original.
    void openSampleTableOf (const ContainerFile& original);

    SampleBinSample* getSample (const std::string& name);
    juce::Image* getImage (const std::string& name);

    bool loadBackgroundFromFile (const std::string& path);
    bool loadSetupXMLFromFile (const std::string& path);

    // A reader of the record's frames through the container's shared stream, or null
    // when the record cannot be decoded.
    std::unique_ptr<juce::AudioFormatReader> createReader (SampleBinSample& sample);

    // A reader over a memory mapping of every frame of the record, or null. A partial
    // mapping is no use: loader jobs cannot fall back to the shared stream for the
    // frames it lacks.
    std::unique_ptr<MemoryMappedBinReader> mapWholeSample (SampleBinSample& sample);

    bool isReady() const noexcept                           { return ready; }
    // Why a container that is not ready was refused, when that is known to be other
    // than damage (a layout of a later version); empty otherwise.
    const std::string& getRefusal() const noexcept          { return refusal; }
    bool isOpen() const noexcept                            { return binStream != nullptr; }
    const std::string& getPath() const noexcept             { return binPath; }
    const std::string& getSetupXml() const noexcept         { return setupXml; }
    const juce::Image& getBackground() const noexcept       { return background; }
    const std::map<std::string, juce::Image>& getImages() const noexcept { return images; }
    std::vector<SampleBinSample>& getSamples() noexcept     { return samples; }
    const std::vector<SampleBinSample>& getSamples() const noexcept { return samples; }

private:
    std::string setupXml;
    juce::Image background;
    std::map<std::string, juce::Image> images;
    std::string binPath;
    bool ready = false;
    std::string refusal;
    std::unique_ptr<juce::File> binFile;
    std::unique_ptr<juce::FileInputStream> binStream;

    // Declared after the file and the stream, so the records' mapped readers are
    // released before the file object they were made from.
    std::vector<SampleBinSample> samples;

    JUCE_DECLARE_NON_COPYABLE (ContainerFile)
};
