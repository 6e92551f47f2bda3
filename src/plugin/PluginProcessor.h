#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "container/SampleBin.h"
#include "definition/PatchDefinition.h"
#include "editor/UIConfiguration.h"
#include "engine/SampleLoader.h"
#include "engine/Sampler.h"
#include "plugin/ErrorReporter.h"
#include "parameters/PluginParameters.h"

#include <memory>

class CorvaneAudioProcessorEditor;

// A failure of the loading sequence or of a patch change, with the title and
// message the user is shown.
class LoadingError
{
public:
    LoadingError (juce::String titleToShow, juce::String messageToShow)
        : title (std::move (titleToShow)), message (std::move (messageToShow)) {}

    juce::String title;
    juce::String message;
};

// The object the host talks to. It owns the parameters, the sampler, the
// sample container, the patch bank, the editor's configuration and the
// direct-from-disk loader thread, runs the loading sequence and turns host
// programs into patches.
//
// Threads: construction, destruction, programs, state, reloads and the editor
// run on the message thread; processBlock runs on the audio thread. A patch
// change holds the sampler's lock while it detaches and attaches the patch,
// so a block is never rendered against a half-changed sampler.
class CorvaneAudioProcessor : public juce::AudioProcessor
{
public:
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
    void reloadPatches();
    void reloadUI();

    juce::StringArray getControllersStringArray();

    // Called by a closing editor, so that no patch change or reload reaches it.
    void editorDestroyed (CorvaneAudioProcessorEditor* closingEditor) noexcept;

    // The folder in which the data files of a plug-in whose code lies in
    // applicationFile are looked up: the folder holding the installed bundle
    // (X.vst3, X.lv2, X.component), or the executable's folder otherwise. An
    // LV2 bundle is itself searched first: the first candidate that holds the
    // container wins, and without one the last candidate is used.
    static juce::File locateDataFolder (const juce::File& applicationFile);
    static juce::Array<juce::File> dataFolderCandidates (const juce::File& applicationFile);

    const juce::String& getDataFolder() const noexcept { return dataFolder; }
    PatchDefinition* getCurrentPatch() const noexcept { return currentPatch; }
    SampleBin& getSampleBin() noexcept { return sampleBin; }
    PatchBank& getPatchBank() noexcept { return patchBank; }
    UIConfig& getUIConfig() noexcept { return uiConfig; }
    Sampler& getSampler() noexcept { return sampler; }
    // Random round robin repeats itself after the same seed (offline renders).
    void seedRandom (juce::int64 seed) { sampler.setRandomSeed (seed); }
    juce::ThreadPool& getLoaderPool() noexcept { return *loaderPool; }
    SampleLoader& getSampleLoader() noexcept { return sampleLoader; }

private:
    // Declared first so it outlives every member that could report.
    std::unique_ptr<ErrorReporter> reporter;

public:
    // The on-screen keyboard's state, merged into every block's MIDI; the
    // editor's keyboard drives it.
    juce::MidiKeyboardState keyboardState;

private:
    // Declaration order is construction order: the sampler only stores the
    // address of parameters, and loaderPool, destroyed first, ends every
    // loader job before the buffers it writes into go away.
    juce::String dataFolder;
    // The open editor, cleared by editorDestroyed when it closes.
    CorvaneAudioProcessorEditor* editor = nullptr;
    Sampler sampler;
    SampleBin sampleBin;
    PatchBank patchBank;
    UIConfig uiConfig;
    PatchDefinition* currentPatch = nullptr;
    int currentPatchIndex = -1;

public:
    // The host parameters; the editor binds its controls to these fields.
    PluginParameters parameters;

private:
    // The loader's job outlives the pool that runs it.
    SampleLoader sampleLoader;
    std::unique_ptr<juce::ThreadPool> loaderPool;

    void createParameters();
    bool loadSampleBin();
    bool loadPatches();
    bool loadUIConfiguration();
    void loadSetupXmlFile();
    void setPatch (PatchDefinition* patch);
    void stopLoader();
    static std::unique_ptr<juce::XmlElement> parseStateXml (const void* data, int sizeInBytes);
    void detachPatch();
    void writePatchValues (const PatchDefinition& patch);
    void showError (const juce::String& title, const juce::String& message);
    juce::String describeSearchedFolders() const;

    template <typename Sample>
    void renderBlock (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midiMessages) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneAudioProcessor)
};
