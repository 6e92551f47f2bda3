#include "EngineRig.h"

EngineRig::EngineRig (std::vector<ContainerWriter::Sample> samples, double outputRate, int numVoices)
    : written (ContainerWriter().addSamples (std::move (samples)))
{
    *p.attackT = 0.0f;
    *p.holdT = 0.0f;
    *p.decayT = 0.0f;
    *p.sustainLevel = 1.0f;
    *p.releaseT = 0.0f;
    *p.veloSens = 0.0f;

    sampler.setCurrentPlaybackSampleRate (outputRate);
    sampler.setSampleLoader (&loader);
    for (int i = 0; i < numVoices; ++i)
        sampler.addVoice (std::make_unique<XFadeSamplerVoice> (&p, &written.bin, &loader));
}

EngineRig::~EngineRig()
{
    // Destroying the pool stops the loader job and waits for it, so this comes before the voices
    // and sounds it may be loading for are deleted.
    loaderPool.reset();

    // Voices and sounds point into the container and the definitions.
    sampler.clearVoices();
    // The definitions are declared after the sampler and so are destroyed before it; sounds left
    // until then would outlive them.
    sampler.clearSounds();
}

XFadeSamplerSound* EngineRig::addSound (const SoundDefinition& definition)
{
    // Each definition has its own allocation, so the pointer a sound holds stays valid when the
    // vector grows.
    definitions.push_back (std::make_unique<SoundDefinition> (definition));
    return sampler.addSound (new XFadeSamplerSound (definitions.back().get(), &written.bin, missing));
}

void EngineRig::stream (int numRings, int preloadFrames, int loadFrames, int loadAtFramesLeft)
{
    written.bin.setupDfd (true, numRings, preloadFrames, loadFrames, loadAtFramesLeft);
    // The parameters below repeat the numbers given to the container, because play reads them from
    // there into each voice's start values.
    loader.prepare (4 * numRings);
    *p.dfd = true;
    *p.dfdPreloadFrames = preloadFrames;
    *p.dfdLoadFrames = loadFrames;
    *p.dfdLoadAtFramesLeft = loadAtFramesLeft;
}

void EngineRig::startLoader()
{
    loaderPool = std::make_unique<juce::ThreadPool> (1);
    // The false keeps ownership with the rig: the pool must not delete the loader, which is a
    // member.
    loaderPool->addJob (&loader, false);
}

void EngineRig::waitForLoads (HeldLoads heldLoads)
{
    // With a wake-up left held, the queued loads would stay in flight and the loop below would not
    // end, so that case returns at once.
    if (heldLoads == HeldLoads::woken)
        loader.wakeForHeldLoads();
    else if (loader.hasWakeUpHeld())
        return;

    // There is no time limit: a load in flight ends only if startLoader has been called.
    for (;;)
    {
        bool busy = false;
        for (auto& ring : written.bin.getRingBuffers())
            busy = busy || ring->hasLoadInFlight();

        if (! busy)
            return;

        juce::Thread::sleep (1);
    }
}

void EngineRig::build()
{
    for (auto& definition : patch.soundDefinitions)
        sampler.addSound (new XFadeSamplerSound (&definition, &written.bin, missing))->setPatchEnvelope (patch.envelopeDefinition);

    sampler.setPatchDefinition (&patch);
}

void EngineRig::play (XFadeSamplerSound* sound, int note, float velocity,
                      const std::function<void (VoiceStart&)>& prepare, int voiceIndex)
{
    VoiceStart start;
    start.pitchNote = note;
    start.streaming = { p.dfd->get(), p.dfdPreloadFrames->get(), p.dfdLoadFrames->get(), p.dfdLoadAtFramesLeft->get() };

    if (prepare)
        prepare (start);

    voice (voiceIndex).startNote ({ sound, 1, note, velocity, start, ++notesPlayed, false, velocity });
}

juce::AudioBuffer<float> EngineRig::renderVoice (int numSamples, int numChannels, float fill, int voiceIndex)
{
    // The buffer's memory starts undefined. A fill other than zero lets a test tell output added
    // to the buffer from output that replaced it.
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), fill, numSamples);

    voice (voiceIndex).renderNextBlock (buffer, 0, numSamples);
    return buffer;
}

juce::AudioBuffer<float> EngineRig::render (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    sampler.renderNextBlock (buffer, juce::MidiBuffer(), 0, numSamples);
    return buffer;
}

void EngineRig::publishKeyswitches()
{
    sampler.takeKeyswitchReport().writeTo (p);
}

int EngineRig::samplesUntilSilent (int cap)
{
    // Counts in blocks of 16, so a voice ending after 20 samples gives 32, and a cap of 100 can
    // give 112. Reaching the cap means a voice may still be active.
    int rendered = 0;
    while (! notes().empty() && rendered < cap)
    {
        render (16);
        rendered += 16;
    }
    return rendered;
}

XFadeSamplerVoice& EngineRig::voice (int index)
{
    return *sampler.getVoice (index);
}

std::vector<std::pair<int, bool>> EngineRig::notes()
{
    std::vector<std::pair<int, bool>> result;
    for (int i = 0; i < sampler.getNumVoices(); ++i)
        if (voice (i).isVoiceActive())
            result.emplace_back (voice (i).getCurrentlyPlayingNote(), voice (i).isReleasing());
    return result;
}

std::vector<XFadeSamplerVoice*> EngineRig::sounding()
{
    std::vector<XFadeSamplerVoice*> result;
    for (int i = 0; i < sampler.getNumVoices(); ++i)
        if (voice (i).isVoiceActive() && ! voice (i).isReleasing())
            result.push_back (&voice (i));
    return result;
}

// With several voices on the key the lowest index wins; a key whose voices are all releasing gives
// null.
XFadeSamplerVoice* EngineRig::soundingOn (int key)
{
    for (auto* v : sounding())
        if (v->getCurrentlyPlayingNote() == key)
            return v;
    return nullptr;
}
