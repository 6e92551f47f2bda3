#pragma once

#include "container/RingBufferPool.h"
#include "container/SampleBinSample.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// The open Vormak_Halvic.bin container: its directory (pictures, setup text, sample
// table), the decoded sample data of the current patch and the direct-from-disk
// ring-buffer pool.
//
// Threads: open, read, the loose-file loads, loadAudioData, resetAudioBuffers and
// setupDfd run on the message thread while no block is rendered. requestRingBuffer and
// returnRingBuffer run on the audio thread. Loader jobs only read through a sample's
// own memory-mapped reader, never through binStream.
class SampleBin
{
public:
    SampleBin();
    ~SampleBin();

    bool open (std::string path);
    void read();

    SampleBinSample* getSample (std::string name);
    juce::Image* getImage (std::string name);

    bool loadBackgroundFromFile (std::string path);
    bool loadSetupXMLFromFile (std::string path);

    // Decodes a sample whole, or only its first preloadFrames frames plus a mapped
    // reader when direct-from-disk streams it. Throws std::bad_alloc when memory runs out.
    void loadAudioData (SampleBinSample* sample);

    // Float frames are played as they are stored, so a NaN or infinity in a
    // container would reach the host's mix; they decode as silence instead.
    static void silenceNonFinite (float* frames, int count) noexcept;

    // Releases every decoded buffer and reader. The caller makes sure no loader job is
    // still queued or running on a reader or buffer released here.
    void resetAudioBuffers();

    // Message thread, with no load in flight and no ring lent. Throws std::bad_alloc
    // for a pool beyond Limits::maxRingBufferBytes.
    void setupDfd (bool enabled, int numRingBuffers, int preloadFrames, int loadFrames, int loadAtFramesLeft)
    {
        rings.setup (enabled, numRingBuffers, preloadFrames, loadFrames, loadAtFramesLeft);
    }

    void createRingBuffers()                                { rings.createRingBuffers(); }
    DFDRingBuffer* requestRingBuffer() noexcept             { return rings.lend(); }
    void returnRingBuffer (DFDRingBuffer* ringBuffer) noexcept { rings.takeBack (ringBuffer); }

    using DfdSettings = ::DfdSettings;

    bool isReady() const noexcept                           { return ready; }
    bool isOpen() const noexcept                            { return binStream != nullptr; }
    const std::string& getPath() const noexcept             { return binPath; }
    const std::string& getSetupXml() const noexcept         { return setupXml; }
    const juce::Image& getBackground() const noexcept       { return background; }
    const std::map<std::string, juce::Image>& getImages() const noexcept { return images; }
    std::vector<SampleBinSample>& getSamples() noexcept     { return samples; }
    const std::vector<SampleBinSample>& getSamples() const noexcept { return samples; }
    const DfdSettings& getDfdSettings() const noexcept      { return rings.getSettings(); }
    const std::vector<std::unique_ptr<DFDRingBuffer>>& getRingBuffers() const noexcept { return rings.getRingBuffers(); }

private:
    bool readSampleTable();

    std::string setupXml;
    juce::Image background;
    std::map<std::string, juce::Image> images;
    std::string binPath;
    std::vector<SampleBinSample> samples;
    bool ready = false;
    std::unique_ptr<juce::FileInputStream> binStream;
    std::unique_ptr<juce::File> binFile;
    RingBufferPool rings;

    JUCE_DECLARE_NON_COPYABLE (SampleBin)
};
