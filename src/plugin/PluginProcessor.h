#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "container/SampleBin.h"
#include "definition/PatchBank.h"
#include "engine/SampleLoader.h"
#include "engine/Sampler.h"
#include "plugin/ErrorReporter.h"
#include "parameters/PluginParameters.h"
#include "plugin/LoadingError.h"

#include <memory>
#include <string>

// The object the host talks to. It owns the parameters, the sampler, the
// sample container, the patch bank and the direct-from-disk loader thread,
// runs the loading sequence and turns host programs into patches. It knows no
// window: an editor listens to it and reads what it shows from it (the
// current patch, the setup document, the pictures, the parameters and the
// on-screen keyboard's state).
//
// Threads: construction, destruction, programs, state, reloads, listeners and
// their announcements run on the message thread; processBlock runs on the
// audio thread. A patch change holds the sampler's lock while it detaches and
// attaches the patch, so a block is never rendered against a half-changed
// sampler.
class CorvaneAudioProcessor : public juce::AudioProcessor
{
public:
    // Told, on the message thread and at once, when what an editor shows has
    // changed.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The current patch changed; it may now be none.
        virtual void patchChanged() {}
        // The setup document was read again for the editor (the reload-UI
        // command). When its editor half no longer reads, there is nothing
        // to show until it reads again (isUIConfigurationReadable).
        virtual void uiConfigurationChanged() {}
        // The background picture was loaded again.
        virtual void backgroundChanged() {}
    };

    // The plug-in: data next to the installed bundle, failures in warning boxes.
    CorvaneAudioProcessor();
    // Tests and tools: data from the given folder, failures to the given reporter.
    CorvaneAudioProcessor (const juce::File& dataFolderToUse, std::unique_ptr<ErrorReporter> reporterToUse);
    ~CorvaneAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Editor commands, message thread. Failures are reported, never thrown.
    // reloadUI reads the document again only while an editor listens.
    void reloadPatches();
    void reloadUI();

    // Beside the framework's own listeners, which hosts use.
    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    juce::StringArray getControllersStringArray();

    const juce::String& getDataFolder() const noexcept { return dataFolder; }
    PatchDefinition* getCurrentPatch() const noexcept { return currentPatch; }
    SampleBin& getSampleBin() noexcept { return sampleBin; }
    PatchBank& getPatchBank() noexcept { return patchBank; }
    Sampler& getSampler() noexcept { return sampler; }
    // Random round robin repeats itself after the same seed (offline renders).
    void seedRandom (juce::int64 seed) { sampler.setRandomSeed (seed); }
    juce::ThreadPool& getLoaderPool() noexcept { return *loaderPool; }
    SampleLoader& getSampleLoader() noexcept { return sampleLoader; }

    // What an editor shows. The setup document holds the editor's half too;
    // it is worth reading only while isUIConfigurationReadable is true.
    const std::string& getSetupDocument() const noexcept { return sampleBin.getSetupXml(); }
    bool isUIConfigurationReadable() const noexcept { return uiConfigurationReadable; }
    const juce::Image& getBackground() const noexcept { return sampleBin.getBackground(); }
    juce::Image* getPicture (const std::string& name) { return sampleBin.getImage (name); }

    // The host parameters; the editor binds its controls to these.
    PluginParameters& getPluginParameters() noexcept { return parameters; }
    // The on-screen keyboard's state, merged into every block's MIDI; the
    // editor's keyboard drives it.
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }

private:
    // Declared first so it outlives every member that could report.
    std::unique_ptr<ErrorReporter> reporter;
    juce::MidiKeyboardState keyboardState;

    // Declaration order is construction order: the sampler only stores the
    // address of parameters, and loaderPool, destroyed first, ends every
    // loader job before the buffers it writes into go away.
    juce::String dataFolder;
    Sampler sampler;
    SampleBin sampleBin;
    PatchBank patchBank;
    PatchDefinition* currentPatch = nullptr;
    int currentPatchIndex = -1;
    bool uiConfigurationReadable = false;
    juce::ListenerList<Listener> listeners;

    PluginParameters parameters;

    // The loader's job outlives the pool that runs it.
    SampleLoader sampleLoader;
    std::unique_ptr<juce::ThreadPool> loaderPool;

    void createParameters();
    bool loadSampleBin();
    void setPatch (PatchDefinition* patch);
    void stopLoader();
    void detachPatch();
    void writePatchValues (const PatchDefinition& patch);
    void showError (const juce::String& title, const juce::String& message);
    juce::String describeSearchedFolders() const;

    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) noexcept;
    juce::AudioBuffer<float> floatScratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneAudioProcessor)
};
