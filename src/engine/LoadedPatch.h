#pragma once

#include "container/SampleBin.h"
#include "definition/PatchDefinition.h"
#include "engine/SampleLoader.h"
#include "engine/XFadeSamplerSound.h"
#include "engine/XFadeSamplerVoice.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

struct PluginParameters;

// What the sampler plays: a patch's definition (none while detached), its
// sounds and voices, the voices' lookaheads in voice order, and the loader
// their streamed samples load through.
struct SamplerPatch
{
    const PatchDefinition* definition = nullptr;
    std::vector<XFadeSamplerSound::Ptr> sounds;
    std::vector<std::unique_ptr<XFadeSamplerVoice>> voices;
    std::vector<VoiceLookahead> lookahead;
    SampleLoader* loader = nullptr;

    // Gives every voice its lookahead; call once the voices are all there.
    void linkLookaheads();
};

// A patch made ready to play, whole: its own copy of the definition, its
// samples decoded for it alone with its own rings, and a loader thread of its
// own while it streams, so it can be built while another patch plays and
// freed once the sampler has let it go, without touching anything that patch
// uses.
//
// Threads: built and destroyed on the message thread. Once handed to the
// sampler, only the audio thread plays it (and its loader thread fills its
// rings) until the sampler retires it. Destruction stops its loader first.
class LoadedPatch : public SamplerPatch
{
public:
    // Decodes every sample of the patch's sounds, with the patch's streaming
    // settings, and makes its voices at the given output rate. The names of
    // samples the container lacks are appended to missingSamples, one a line,
    // and null is returned. With no patch the result plays nothing (a sampler
    // detached). Throws std::bad_alloc when memory runs out.
    static std::unique_ptr<LoadedPatch> build (const PatchDefinition* patch, const SampleBin& instrument,
                                               PluginParameters& parameters, double sampleRate,
                                               SampleLoader::Counts& streamingCounts, std::string& missingSamples);

    ~LoadedPatch();

    // Whether its samples stream (it then has a loader thread).
    bool streams() const noexcept { return loaderPool != nullptr; }

private:
    LoadedPatch() = default;

    PatchDefinition ownDefinition;
    std::unique_ptr<SampleBin> samples;
    SampleLoader ownLoader;
    // Declared last so it is destroyed first: its job writes into the rings.
    std::unique_ptr<juce::ThreadPool> loaderPool;

    JUCE_DECLARE_NON_COPYABLE (LoadedPatch)
};
