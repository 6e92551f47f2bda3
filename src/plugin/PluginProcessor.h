#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "container/SampleBin.h"
#include "definition/PatchBank.h"
#include "engine/SampleLoader.h"
#include "engine/Sampler.h"
#include "plugin/ErrorReporter.h"
#include "parameters/PluginParameters.h"
#include "plugin/LoadingError.h"

#include <atomic>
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
// audio thread. A patch change builds the patch whole off the audio thread
// while the patch before it plays on, and publishes it to the sampler, which
// takes it up at its next block: the audio thread never waits for a patch. A
// program chosen on the audio thread (hosts change programs there too) or by
// a MIDI program change is only requested there; the message thread makes the
// change, and an offline render completes it before its next block.
class CorvaneAudioProcessor : public juce::AudioProcessor,
                              private juce::Timer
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
    // What the streamed patches' loaders have counted, over every patch played.
    const SampleLoader::Counts& getStreamingCounts() const noexcept { return streamingCounts; }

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
    // Outlives the sampler, whose patches' loaders count into it.
    SampleLoader::Counts streamingCounts;
    Sampler sampler;
    SampleBin sampleBin;
    PatchBank patchBank;
    PatchDefinition* currentPatch = nullptr;
    std::atomic<int> currentPatchIndex { -1 };
    // A program asked for on the audio thread, not yet changed to; -1: none.
    std::atomic<int> requestedProgram { -1 };
    // The thread the last block was rendered on.
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr };
    // Patch changes come from the message thread, from whatever thread a host
    // restores state or picks programs on, and from the timer: one at a time.
    // Everything that publishes, frees or walks the sampler's published
    // patches holds it. The audio thread never takes it.
    juce::CriticalSection patchChangeLock;
    // Set by the message thread once it has made a requested change, for an
    // offline render that waits for it.
    juce::WaitableEvent requestedProgramDone;
    bool uiConfigurationReadable = false;
    juce::ListenerList<Listener> listeners;

    PluginParameters parameters;

    void createParameters();
    bool loadSampleBin();
    // Makes the program current, building its patch; the way every change goes.
    void changeProgram (int index);
    void setPatch (PatchDefinition* patch);
    void detachPatch();
    // Message thread: makes a requested program change, frees retired patches.
    void timerCallback() override;
    // An offline block makes a requested change before it renders.
    void completeRequestedProgramChange();
    void writePatchValues (const PatchDefinition& patch);
    void showError (const juce::String& title, const juce::String& message);
    juce::String describeSearchedFolders() const;
    void waitForTimerCallbackInFlight();

    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) noexcept;
    juce::AudioBuffer<float> floatScratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneAudioProcessor)
};
