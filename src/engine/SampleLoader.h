#pragma once

#include "container/DFDRingBuffer.h"
#include "engine/WakeUpSignal.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

struct SampleBinSample;

// The loader thread's job ("SampleLoader"): fills the ring halves that voices queue,
// reading through each streamed sample's memory-mapped reader, so that the audio
// thread never touches the file.
//
// Voices hand over a half through a single-producer, single-consumer queue and wake
// the job with a semaphore post when it sleeps: queuing takes no lock and allocates
// nothing. Waking a sleeping thread is a system call on the audio thread, so while
// the sampler renders, wake-ups are held back for as long as the loads allow: a load
// queued there says how many output samples pass before its frames are read, and the
// job is woken once half of them have passed (or the queue is half full), for every
// load queued by then. The job runs on the processor's one-thread pool while a
// streamed patch is set and sleeps whenever the queue is empty; asking it to stop
// wakes it too.
//
// Offline renders (the host's non-real-time mode) must not play a half that has not
// loaded, so there the audio thread loads the frames it needs itself, taking over a
// load still queued or waiting for one the loader is running.
//
// Threads: prepare and discardQueued on the message thread while the job is not
// running; queueLoad, loadNow, setNonRealtime and addLateReads on the audio thread;
// runJob on the loader thread.
class SampleLoader : public juce::ThreadPoolJob,
                     private juce::Thread::Listener
{
public:
    SampleLoader();
    ~SampleLoader() override;

    // Room for this many queued loads.
    void prepare (int maxQueuedLoads);
    // Drops the loads still queued once the job has stopped, leaving their halves idle.
    void discardQueued() noexcept;

    // Queues a load of one block of a sample into a ring half, whose frames are read
    // samplesUntilRead output samples from the start of the block being rendered
    // (0 or less: at once). False when the half still has a load in flight or the
    // queue is full: the caller tries again later.
    bool queueLoad (DFDRingBuffer& ring, int half, SampleBinSample& sample, int block,
                    juce::int64 sourceStart, double samplesUntilRead) noexcept;

    // Returns once the half holds the block, loading it on the calling thread unless
    // the loader is already doing so.
    void loadNow (DFDRingBuffer& ring, int half, SampleBinSample& sample, int block,
                  juce::int64 sourceStart) noexcept;

    // While held (by the sampler, over a block of voices from output sample
    // blockStart on, on a count of samples that only grows), loads queued do not
    // wake the job on their own: when the hold ends, the job is woken if a load
    // queued now or in an earlier block would otherwise be read before half its
    // samples have passed, counting a block like this one to the next chance.
    // Outside a hold every queued load wakes the job. Audio thread.
    class WakeUpsHeld
    {
    public:
        WakeUpsHeld (SampleLoader* loaderToHold, juce::int64 blockStart, int numSamples) noexcept
            : loader (loaderToHold), nextChanceEnd (blockStart + 2 * (juce::int64) numSamples)
        {
            if (loader != nullptr)
            {
                loader->holdingWakeUps = true;
                loader->heldBlockStart = blockStart;
            }
        }

        ~WakeUpsHeld()
        {
            if (loader != nullptr)
                loader->releaseWakeUps (nextChanceEnd);
        }

    private:
        SampleLoader* loader;
        juce::int64 nextChanceEnd;   // the end of a block like this one after it
        JUCE_DECLARE_NON_COPYABLE (WakeUpsHeld)
    };

    // Wakes the job for the loads whose wake-up is held, if any. Audio thread.
    void wakeForHeldLoads() noexcept;
    // Loads are queued that the job has not been woken for yet. Audio thread.
    bool hasWakeUpHeld() const noexcept   { return wakeUpHeld; }

    void setNonRealtime (bool isNonRealtime) noexcept   { nonRealtime.store (isNonRealtime, std::memory_order_relaxed); }
    bool isNonRealtime() const noexcept                 { return nonRealtime.load (std::memory_order_relaxed); }

    // Output samples that read frames of a half that had not loaded in time; they
    // play silence instead of whatever the ring held before.
    void addLateReads (int count) noexcept   { counts->lateReads.fetch_add ((std::uint64_t) count, std::memory_order_relaxed); }
    std::uint64_t getLateReads() const noexcept   { return counts->lateReads.load (std::memory_order_relaxed); }

    // Loads finished by the loader thread (not counting those an offline render did).
    std::uint64_t getCompletedLoads() const noexcept   { return counts->completedLoads.load (std::memory_order_relaxed); }
    // Posts that woke the job from its sleep for queued loads.
    std::uint64_t getWakeUps() const noexcept   { return counts->wakeUps.load (std::memory_order_relaxed); }

    // What the loaders of an instance have counted, over all the patches it played.
    struct Counts
    {
        std::atomic<std::uint64_t> lateReads { 0 };
        std::atomic<std::uint64_t> completedLoads { 0 };
        std::atomic<std::uint64_t> wakeUps { 0 };
    };

    // Counts into another loader's record from now on instead of its own; the
    // record outlives the loader. Message thread, before the loader is used.
    void countInto (Counts& shared) noexcept   { counts = &shared; }

    // A pause between the pieces of every load, in milliseconds: tests use it to
    // keep loads in flight while they change what the loads depend on.
    void setPieceDelayForTesting (int milliseconds) noexcept   { pieceDelayMs.store (milliseconds); }

    JobStatus runJob() override;

private:
    void exitSignalSent() override   { wakeUp.post(); }

    struct QueuedLoad
    {
        DFDRingBuffer* ring = nullptr;
        int half = 0;
    };

    // Copies the half's block into the ring piece by piece and publishes it. A load
    // whose note no longer owns the ring gives up, unpublished, at its next piece; an
    // interruptible one also as soon as the job is asked to stop.
    void load (DFDRingBuffer& ring, int half, bool interruptible) noexcept;
    bool popQueued (QueuedLoad& next) noexcept;
    void wakeIfSleeping() noexcept;
    void releaseWakeUps (juce::int64 nextChanceEnd) noexcept;

    std::vector<QueuedLoad> queue;
    juce::AbstractFifo fifo { 2 };
    WakeUpSignal wakeUp;
    std::atomic<bool> sleeping { false };   // the job waits, or is about to, for a post
    // Audio thread only, as are the rest of the held wake-up's state.
    bool holdingWakeUps = false;
    juce::int64 heldBlockStart = 0;
    bool wakeUpHeld = false;                // a queued load waits for its wake-up
    juce::int64 wakeUpBy = 0;               // the output sample by which it must be woken
    std::atomic<bool> nonRealtime { false };
    Counts ownCounts;
    Counts* counts = &ownCounts;
    std::atomic<int> pieceDelayMs { 0 };

    JUCE_DECLARE_NON_COPYABLE (SampleLoader)
};
