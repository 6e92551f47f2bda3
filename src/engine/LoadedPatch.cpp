#include "engine/LoadedPatch.h"

#include "Limits.h"

void SamplerPatch::linkLookaheads()
{
    lookahead.resize (voices.size());

    for (size_t v = 0; v < voices.size(); ++v)
        voices[v]->setLookahead (&lookahead[v]);
}

std::unique_ptr<LoadedPatch> LoadedPatch::build (const PatchDefinition* patch, const SampleBin& instrument,
                                                 PluginParameters& parameters, double sampleRate,
                                                 SampleLoader::Counts& streamingCounts, std::string& missingSamples)
{
    std::unique_ptr<LoadedPatch> loaded (new LoadedPatch());

    if (patch == nullptr)
        return loaded;

    loaded->ownDefinition = *patch;
    loaded->definition = &loaded->ownDefinition;
    const auto& definition = loaded->ownDefinition;

    loaded->samples = instrument.copyForPatch();
    auto& samples = *loaded->samples;
    samples.setupDfd (definition.dfd, definition.numRingBuffers, definition.preloadFrames, definition.loadFrames,
                      definition.loadAtFramesLeft);

    // Each ring half has at most one load in flight; an offline render that
    // takes a queued load over can leave its entry behind once more.
    loaded->ownLoader.prepare (4 * (int) samples.getRingBuffers().size());
    loaded->ownLoader.countInto (streamingCounts);
    loaded->loader = &loaded->ownLoader;

    bool allLoaded = true;

    for (int i = 0; i < definition.getNrOfSoundDefinitions(); ++i)
    {
        XFadeSamplerSound::Ptr sound (new XFadeSamplerSound (definition.getSoundDefinitionAt (i), &samples, missingSamples));
        sound->setPatchEnvelope (definition.envelopeDefinition);

        if (sound->allSamplesLoaded)
            loaded->sounds.push_back (sound);
        else
            allLoaded = false;
    }

    if (! allLoaded)
        return nullptr;

    // A count from the document outside 0..Limits::maxVoices is held to that range.
    const int numVoices = juce::jlimit (0, Limits::maxVoices, definition.numVoices);
    loaded->voices.reserve ((size_t) numVoices);

    for (int v = 0; v < numVoices; ++v)
    {
        auto voice = std::make_unique<XFadeSamplerVoice> (&parameters, &samples, &loaded->ownLoader);
        voice->setCurrentPlaybackSampleRate (sampleRate);
        loaded->voices.push_back (std::move (voice));
    }

    loaded->linkLookaheads();

    if (samples.getDfdSettings().enabled)
    {
        loaded->loaderPool = std::make_unique<juce::ThreadPool> (1);
        loaded->loaderPool->addJob (&loaded->ownLoader, false);
    }

    return loaded;
}

LoadedPatch::~LoadedPatch()
{
    // The loader job writes into the rings the voices lent it: it ends first,
    // then the voices and sounds go while the samples they point into remain.
    loaderPool.reset();
    voices.clear();
    sounds.clear();
}
