#include "engine/SampleLoader.h"

#include "container/SampleBin.h"
#include "Limits.h"

#include <algorithm>
#include <thread>
#include <utility>

SampleLoader::SampleLoader() : juce::ThreadPoolJob ("SampleLoader")
{
    addListener (this);
}

SampleLoader::~SampleLoader()
{
    removeListener (this);
}

void SampleLoader::prepare (int maxQueuedLoads)
{
    // A FIFO of n slots holds n - 1 entries.
    const int slots = juce::jmax (1, maxQueuedLoads) + 1;
    queue.assign ((size_t) slots, {});
    fifo.setTotalSize (slots);
    fifo.reset();
}

void SampleLoader::discardQueued() noexcept
{
    // A wake-up held for the loads dropped here is left as it is: the audio
    // thread owns it, and a post for an empty queue only wakes the job once.
    QueuedLoad next;

    while (popQueued (next))
    {
        auto expected = (int) DFDRingBuffer::Half::queued;
        next.ring->halves[(size_t) next.half].state.compare_exchange_strong (expected, DFDRingBuffer::Half::idle,
                                                                           std::memory_order_acq_rel);
    }
}

bool SampleLoader::queueLoad (DFDRingBuffer& ring, int half, SampleBinSample& sample, int block,
                              juce::int64 sourceStart, double samplesUntilRead) noexcept
{
    auto& h = ring.halves[(size_t) half];

    if (h.state.load (std::memory_order_acquire) != DFDRingBuffer::Half::idle || fifo.getFreeSpace() < 1)
        return false;

    h.sample = &sample;
    h.block = block;
    h.note = ring.currentNote();
    h.sourceStart = sourceStart;
    // Whatever block the half held is being replaced; nothing may read it now.
    h.loaded.store (DFDRingBuffer::nothingLoaded, std::memory_order_relaxed);
    h.state.store (DFDRingBuffer::Half::queued, std::memory_order_release);

    {
        // The entry is there for the loader once the scope has ended.
        const auto scope = fifo.write (1);
        if (scope.blockSize1 > 0)
            queue[(size_t) scope.startIndex1] = { &ring, half };
    }

    if (! holdingWakeUps)
    {
        // The job takes every queued load once woken, held ones too.
        wakeUpHeld = false;
        wakeIfSleeping();
        return true;
    }

    // Half the time before the frames are read is left to the loader, so a
    // pitch raised meanwhile, or a slow read, still lands in time.
    const auto by = heldBlockStart + (juce::int64) std::max (0.0, std::min (samplesUntilRead * 0.5, 1.0e15));
    wakeUpBy = wakeUpHeld ? std::min (wakeUpBy, by) : by;
    wakeUpHeld = true;
    return true;
}

void SampleLoader::wakeIfSleeping() noexcept
{
    // Only a job that has gone to sleep needs a post. The fence pairs with the
    // job's: either the job sees the queued entry or this sees the job's flag.
    std::atomic_thread_fence (std::memory_order_seq_cst);

    if (sleeping.exchange (false))
    {
        counts->wakeUps.fetch_add (1, std::memory_order_relaxed);
        wakeUp.post();
    }
}

void SampleLoader::releaseWakeUps (juce::int64 nextChanceEnd) noexcept
{
    holdingWakeUps = false;

    if (! wakeUpHeld)
        return;

    // A job still awake takes the held loads without a post: the fence pairs
    // with the one it passes before it sleeps.
    std::atomic_thread_fence (std::memory_order_seq_cst);

    if (! sleeping.load() || wakeUpBy < nextChanceEnd || fifo.getFreeSpace() < fifo.getNumReady())
        wakeForHeldLoads();
}

void SampleLoader::wakeForHeldLoads() noexcept
{
    if (std::exchange (wakeUpHeld, false))
        wakeIfSleeping();
}

bool SampleLoader::popQueued (QueuedLoad& next) noexcept
{
    const auto scope = fifo.read (1);

    if (scope.blockSize1 < 1)
        return false;

    next = queue[(size_t) scope.startIndex1];
    return true;
}

void SampleLoader::loadNow (DFDRingBuffer& ring, int half, SampleBinSample& sample, int block,
                            juce::int64 sourceStart) noexcept
{
    auto& h = ring.halves[(size_t) half];

    for (;;)
    {
        auto state = h.state.load (std::memory_order_acquire);

        if (state == DFDRingBuffer::Half::loading)
        {
            // The loader is in the middle of this half (or of an earlier note's load,
            // which stops at its next piece); it finishes without waiting for anything
            // on this thread.
            std::this_thread::yield();
            continue;
        }

        if (state == DFDRingBuffer::Half::idle && ring.holds (half, block))
            return;

        // Idle with another block, or queued: take it over. The loader skips a
        // queued entry whose half is no longer queued when it gets to it.
        if (h.state.compare_exchange_weak (state, DFDRingBuffer::Half::loading, std::memory_order_acq_rel))
        {
            h.sample = &sample;
            h.block = block;
            h.note = ring.currentNote();
            h.sourceStart = sourceStart;
            h.requestedBlock = block;
            h.loaded.store (DFDRingBuffer::nothingLoaded, std::memory_order_relaxed);
            load (ring, half, false);
            h.state.store (DFDRingBuffer::Half::idle, std::memory_order_release);
            return;
        }
    }
}

void SampleLoader::load (DFDRingBuffer& ring, int half, bool interruptible) noexcept
{
    auto& h = ring.halves[(size_t) half];
    auto* reader = h.sample != nullptr ? h.sample->reader.get() : nullptr;

    // A sample whose audio data were released has nothing to load.
    if (reader == nullptr)
        return;

    const int halfLength = ring.getHalfLength();
    const int ringOffset = half * halfLength;
    // Lending gives a stereo sample a ring of two channels only; a ring without
    // the second keeps to the first.
    const bool stereo = h.sample->numChannels > 1 && ring.getNumChannels() > 1;
    const int channels = stereo ? 2 : 1;

    for (int done = 0; done < halfLength; done += Limits::decodePieceFrames)
    {
        if ((interruptible && shouldExit()) || ring.currentNote() != h.note)
            return;

        if (const int delay = pieceDelayMs.load(); delay > 0)
            juce::Thread::sleep (delay);

        const int count = juce::jmin (Limits::decodePieceFrames, halfLength - done);

        // Frames past the sample's end arrive as zeros; frames the reader cannot
        // deliver are silence rather than what the ring held before. A stereo
        // sample's second channel goes into the ring's second.
        if (h.sample->getFrameFormat() == FrameFormat::int16)
        {
            std::int16_t* frames[] = { ring.left16 + ringOffset + done, stereo ? ring.right16 + ringOffset + done : nullptr };
            if (! reader->readInt16 (frames[0], frames[1], h.sourceStart + done, count))
                for (int c = 0; c < channels; ++c)
                    std::fill (frames[c], frames[c] + count, (std::int16_t) 0);
        }
        else
        {
            float* frames[] = { ring.left + ringOffset + done, stereo ? ring.right + ringOffset + done : nullptr };
            const bool read = reader->read (frames, channels, h.sourceStart + done, count);

            for (int c = 0; c < channels; ++c)
            {
                if (! read)
                    juce::FloatVectorOperations::clear (frames[c], count);
                else if (reader->usesFloatingPointData)
                    SampleBin::silenceNonFinite (frames[c], count);
            }
        }
    }

    ring.publish (h);
}

juce::ThreadPoolJob::JobStatus SampleLoader::runJob()
{
    while (! shouldExit())
    {
        QueuedLoad next;

        if (! popQueued (next))
        {
            // Said before the queue is looked at again: a load queued after the
            // look sees the flag and posts. A post that finds the job awake
            // after all only makes one wait return early.
            sleeping.store (true);
            std::atomic_thread_fence (std::memory_order_seq_cst);

            if (fifo.getNumReady() == 0)
                wakeUp.wait();

            continue;
        }

        auto& h = next.ring->halves[(size_t) next.half];
        auto expected = (int) DFDRingBuffer::Half::queued;

        // An offline render may have taken the load over already.
        if (! h.state.compare_exchange_strong (expected, DFDRingBuffer::Half::loading, std::memory_order_acq_rel))
            continue;

        load (*next.ring, next.half, true);

        // A load cut short by a stop or by its note's end publishes nothing and is not
        // counted.
        if (h.loaded.load (std::memory_order_relaxed) == DFDRingBuffer::tagOf (h.note, h.block))
            counts->completedLoads.fetch_add (1, std::memory_order_relaxed);

        h.state.store (DFDRingBuffer::Half::idle, std::memory_order_release);
    }

    return jobHasFinished;
}
