#pragma once

#include "container/ContainerFile.h"
#include "container/DecodedSampleCache.h"
#include "container/RingBufferPool.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The instrument's sample data as the rest of the plug-in sees it: the open container
// (ContainerFile), the decoded samples of the current patch (DecodedSampleCache) and
// the direct-from-disk ring pool (RingBufferPool). They are owned together because each
// load decodes with the streaming settings the pool holds, into records the file owns.
//
// Threads: open, read, the loose-file loads, loadAudioData, resetAudioBuffers and
// setupDfd run on the message thread while no block is rendered. requestRingBuffer and
// returnRingBuffer run on the audio thread. Loader jobs only read through a sample's
// own memory-mapped reader, never through the container's shared stream.
class SampleBin
{
public:
    SampleBin() = default;

    using DfdSettings = ::DfdSettings;

    bool open (std::string path)                            { return file.open (path); }
    void read()                                             { file.read(); }

    // The samples of this container for one patch: the same file and sample table,
    // with decoded frames and rings of its own, so a patch can be decoded while
    // another plays. Message thread. Throws std::bad_alloc when memory runs out.
    std::unique_ptr<SampleBin> copyForPatch() const
    {
        auto copy = std::make_unique<SampleBin>();
        copy->file.openSampleTableOf (file);
        return copy;
    }

    SampleBinSample* getSample (std::string name)           { return file.getSample (name); }
    juce::Image* getImage (std::string name)                { return file.getImage (name); }

    bool loadBackgroundFromFile (std::string path)          { return file.loadBackgroundFromFile (path); }
    bool loadSetupXMLFromFile (std::string path)            { return file.loadSetupXMLFromFile (path); }

    // Decoded whole, or as a preload with a mapped reader when the current streaming
    // settings stream it. Throws std::bad_alloc when memory runs out.
    // framesInMemory: frames from the start that stay in memory even when the rest
    // streams (a loop's frames, which the voice reads over and over).
    void loadAudioData (SampleBinSample* sample, int framesInMemory = 0) { decoded.load (sample, rings.getSettings(), framesInMemory); }
    void resetAudioBuffers()                                { decoded.releaseAll(); }

    static void silenceNonFinite (float* frames, int count) noexcept { DecodedSampleCache::silenceNonFinite (frames, count); }

    // Message thread, with no load in flight and no ring lent. Throws std::bad_alloc
    // for a pool beyond Limits::maxRingBufferBytes.
    void setupDfd (bool enabled, int numRingBuffers, int preloadFrames, int loadFrames, int loadAtFramesLeft)
    {
        rings.setup (enabled, numRingBuffers, preloadFrames, loadFrames, loadAtFramesLeft, widestFrameFormat(),
                     mostChannels());
    }

    void createRingBuffers()                                { rings.createRingBuffers(); }
    DFDRingBuffer* requestRingBuffer (FrameFormat frames = FrameFormat::float32, int channels = 1) noexcept
    {
        return rings.lend (frames, channels);
    }
    void returnRingBuffer (DFDRingBuffer* ringBuffer) noexcept { rings.takeBack (ringBuffer); }

    bool isReady() const noexcept                           { return file.isReady(); }
    const std::string& getRefusal() const noexcept          { return file.getRefusal(); }
    bool isOpen() const noexcept                            { return file.isOpen(); }
    const std::string& getPath() const noexcept             { return file.getPath(); }
    const std::string& getSetupXml() const noexcept         { return file.getSetupXml(); }
    const juce::Image& getBackground() const noexcept       { return file.getBackground(); }
    const std::map<std::string, juce::Image>& getImages() const noexcept { return file.getImages(); }
    std::vector<SampleBinSample>& getSamples() noexcept     { return file.getSamples(); }
    const std::vector<SampleBinSample>& getSamples() const noexcept { return file.getSamples(); }
    const DfdSettings& getDfdSettings() const noexcept      { return rings.getSettings(); }
    const std::vector<std::unique_ptr<DFDRingBuffer>>& getRingBuffers() const noexcept { return rings.getRingBuffers(); }

private:
    // Rings hold 16-bit frames when every sample of the container is held so: half the
    // memory of float rings for the libraries most instruments are made from.
    FrameFormat widestFrameFormat() const noexcept
    {
        for (const auto& sample : file.getSamples())
            if (sample.getFrameFormat() == FrameFormat::float32)
                return FrameFormat::float32;

        return file.getSamples().empty() ? FrameFormat::float32 : FrameFormat::int16;
    }

    // Rings have a second channel only where a stereo sample may stream through them,
    // so a mono instrument's pool takes no more memory than before.
    int mostChannels() const noexcept
    {
        int most = 1;

        for (const auto& sample : file.getSamples())
            most = juce::jmax (most, sample.numChannels);

        return most;
    }

    ContainerFile file;
    DecodedSampleCache decoded { file };
    RingBufferPool rings;

    JUCE_DECLARE_NON_COPYABLE (SampleBin)
};
