#include "plugin/PluginProcessor.h"

#include "Limits.h"
#include "editor/PluginEditor.h"
#include "Decibels.h"
#include "engine/LoadedPatch.h"
#include "engine/XFadeSamplerSound.h"
#include "engine/XFadeSamplerVoice.h"
#include "plugin/AlertErrorReporter.h"
#include "plugin/DataFolder.h"
#include "plugin/InstrumentLoader.h"
#include "plugin/PluginIdentity.h"
#include "plugin/PluginState.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

namespace
{
juce::String toJuceString (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// A setup document can carry "nan" as a number; a parameter must never hold
// one, so such a value falls back to the parameter's default.
void assign (juce::AudioParameterFloat& parameter, float value)
{
    if (std::isnan (value))
        value = parameter.convertFrom0to1 (static_cast<juce::AudioProcessorParameter&> (parameter).getDefaultValue());
    parameter = value;
}

} // namespace

//==============================================================================
CorvaneAudioProcessor::CorvaneAudioProcessor()
    : CorvaneAudioProcessor (DataFolder::locate (juce::File::getSpecialLocation (juce::File::currentApplicationFile)),
                             std::make_unique<AlertErrorReporter>())
{
}

CorvaneAudioProcessor::CorvaneAudioProcessor (const juce::File& dataFolderToUse,
                                              std::unique_ptr<ErrorReporter> reporterToUse)
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      reporter (reporterToUse != nullptr ? std::move (reporterToUse) : std::make_unique<AlertErrorReporter>()),
      sampler (&parameters)
{
    dataFolder = dataFolderToUse.getFullPathName();

    createParameters();
    loadSampleBin();
    changeProgram (0);

    // Often enough that a requested program sounds soon after the request.
    startTimer (Limits::programRequestPollMilliseconds);
}

CorvaneAudioProcessor::~CorvaneAudioProcessor()
{
    stopTimer();
    waitForTimerCallbackInFlight();
    // Every patch goes, its loader first, while the parameters its voices
    // read still exist.
    sampler.dropPatches();
    patchBank.clear();
}

void CorvaneAudioProcessor::waitForTimerCallbackInFlight()
{
    // Hosts destroy plug-ins on threads of their own (a VST3 host that lets
    // go of the controller last does so without the message thread's lock),
    // and stopping a timer from another thread does not wait for a callback
    // already running, which may be building a patch. The message thread
    // handles one message at a time, so once it grants its lock, that
    // callback is over.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager())
        return;

    const juce::MessageManagerLock lock;
}

juce::String CorvaneAudioProcessor::describeSearchedFolders() const
{
    // An LV2 instance looked in its bundle as well; say so, or a user who put the
    // container there would be told only about the other folder.
    if (wrapperType != wrapperType_LV2)
        return dataFolder;

    juce::StringArray folders;
    for (const auto& folder : DataFolder::candidates (juce::File::getSpecialLocation (juce::File::currentApplicationFile)))
        folders.add (folder.getFullPathName());

    return folders.joinIntoString (" or ");
}

//==============================================================================
void CorvaneAudioProcessor::createParameters()
{
    parameters.createIn (*this);
}

juce::StringArray CorvaneAudioProcessor::getControllersStringArray()
{
    return PluginParameters::controllerNames();
}

void CorvaneAudioProcessor::showError (const juce::String& title, const juce::String& message)
{
    reporter->report (title, message);
}

//==============================================================================
bool CorvaneAudioProcessor::loadSampleBin()
{
    InstrumentLoader loader (dataFolder, sampleBin, patchBank);

    try
    {
        loader.openContainer (describeSearchedFolders());
        loader.readSetupDocument();
        loader.readPatches();
        loader.readLooseBackground();
        uiConfigurationReadable = true;
    }
    catch (const LoadingError& error)
    {
        showError (error.title, error.message);
        return false;
    }

    return true;
}

//==============================================================================
void CorvaneAudioProcessor::addListener (Listener* listener)
{
    listeners.add (listener);
}

void CorvaneAudioProcessor::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void CorvaneAudioProcessor::reloadPatches()
{
    const juce::ScopedLock sl (patchChangeLock);
    InstrumentLoader loader (dataFolder, sampleBin, patchBank);

    try
    {
        loader.requireReadyContainer();

        const std::string name = currentPatch != nullptr ? currentPatch->name : std::string();

        // Clearing the bank destroys the definitions an editor may show; the
        // patch playing has a copy of its own and plays on until the patch
        // read again takes its place.
        currentPatch = nullptr;
        currentPatchIndex = -1;
        listeners.call ([] (Listener& l) { l.patchChanged(); });

        patchBank.clear();
        loader.readSetupDocument();
        loader.readPatches();

        auto lookupName = name;
        const int index = patchBank.getPatchDefinitionNdx (lookupName);
        if (index >= 0)
            changeProgram (index);
        else
            detachPatch();
    }
    catch (const LoadingError& error)
    {
        detachPatch();
        showError (error.title, error.message);
    }
}

void CorvaneAudioProcessor::reloadUI()
{
    InstrumentLoader loader (dataFolder, sampleBin, patchBank);

    try
    {
        loader.requireReadyContainer();
    }
    catch (const LoadingError& error)
    {
        showError (error.title, error.message);
        return;
    }

    // Only an open editor is reloaded. When the document no longer reads,
    // its window stays empty until the document reads again.
    if (listeners.isEmpty())
        return;

    uiConfigurationReadable = false;

    try
    {
        loader.readLooseBackground();
        loader.readSetupDocument();
        loader.checkEditorHalf();
        uiConfigurationReadable = true;
    }
    catch (const LoadingError& error)
    {
        showError (error.title, error.message);
    }

    listeners.call ([] (Listener& l) { l.backgroundChanged(); });
    listeners.call ([] (Listener& l) { l.uiConfigurationChanged(); });
}

//==============================================================================
int CorvaneAudioProcessor::getNumPrograms()
{
    return patchBank.getNrOfPatchDefinitions();
}

int CorvaneAudioProcessor::getCurrentProgram()
{
    const int requested = requestedProgram.load (std::memory_order_acquire);
    return requested >= 0 ? requested : currentPatchIndex.load();
}

void CorvaneAudioProcessor::setCurrentProgram (int index)
{
    if (index < 0)
        return;

    // Hosts change programs on their audio thread too, where no patch may be
    // built: there the change is only asked for. (A thread that renders and
    // is the message thread as well is an offline render's, which may wait.)
    if (juce::Thread::getCurrentThreadId() == audioThread.load (std::memory_order_relaxed)
        && ! juce::MessageManager::existsAndIsCurrentThread())
    {
        requestedProgram.store (index, std::memory_order_release);
        return;
    }

    const juce::ScopedLock sl (patchChangeLock);
    requestedProgram.store (-1, std::memory_order_release);
    changeProgram (index);
}

void CorvaneAudioProcessor::changeProgram (int index)
{
    const juce::ScopedLock sl (patchChangeLock);

    if (index < 0 || index == currentPatchIndex)
        return;

    auto* patch = patchBank.getPatchDefinitionAt (index);

    try
    {
        setPatch (patch);
        // Before the listeners hear of it, so that they read the new program.
        currentPatchIndex = index;
        *parameters.soundSet = 0;
        listeners.call ([] (Listener& l) { l.patchChanged(); });
    }
    catch (const LoadingError& error)
    {
        showError (error.title, error.message);
    }
    catch (const std::bad_alloc&)
    {
        showError ("Out of memory", "Try to free memory and reload");
    }
}

void CorvaneAudioProcessor::timerCallback()
{
    const juce::ScopedLock sl (patchChangeLock);

    // The request stands until its patch is published, so a render waiting
    // for it goes on only then; a newer request made meanwhile stays.
    int requested = requestedProgram.load (std::memory_order_acquire);

    if (requested >= 0)
    {
        changeProgram (requested);
        requestedProgram.compare_exchange_strong (requested, -1, std::memory_order_acq_rel);
        requestedProgramDone.signal();
    }

    sampler.collectRetired();
}

void CorvaneAudioProcessor::completeRequestedProgramChange()
{
    if (requestedProgram.load (std::memory_order_acquire) < 0)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        timerCallback();
        return;
    }

    // Offline, waiting is allowed and a bounce must not depend on timing; a
    // message thread that does not answer (it may be waiting for the render)
    // leaves the change to a later block.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) Limits::offlineProgramChangeWaitMilliseconds;

    while (requestedProgram.load (std::memory_order_acquire) >= 0)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= giveUpAt)
            break;
        requestedProgramDone.wait ((int) (giveUpAt - now));
    }
}

const juce::String CorvaneAudioProcessor::getProgramName (int index)
{
    if (auto* patch = patchBank.getPatchDefinitionAt (index))
        return toJuceString (patch->name);
    return {};
}

void CorvaneAudioProcessor::changeProgramName (int, const juce::String&)
{
}

void CorvaneAudioProcessor::detachPatch()
{
    std::string unused;
    sampler.publish (LoadedPatch::build (nullptr, sampleBin, parameters, sampler.getSampleRate(), streamingCounts, unused));
    currentPatch = nullptr;
}

void CorvaneAudioProcessor::setPatch (PatchDefinition* patch)
{
    if (currentPatch != nullptr && patch != nullptr && currentPatch->name == patch->name)
        return;

    // The patch before plays on while this one is built; one that fails to
    // load leaves none current.
    if (! sampleBin.isReady())
    {
        detachPatch();
        showError ("No instrument loaded", "The patch cannot be played: " + DataFolder::fileName ("bin") + " did not load.");
        return;
    }

    if (patch == nullptr)
    {
        detachPatch();
        return;
    }

    try
    {
        std::string missingSamples = "Samples not loaded:\n\n";
        auto loaded = LoadedPatch::build (patch, sampleBin, parameters, sampler.getSampleRate(), streamingCounts,
                                          missingSamples);
        if (loaded == nullptr)
        {
            detachPatch();
            showError ("Samples missing", toJuceString (missingSamples));
            return;
        }

        writePatchValues (*patch);
        sampler.publish (std::move (loaded));
        currentPatch = patch;
    }
    catch (const LoadingError& error)
    {
        detachPatch();
        showError (error.title, error.message);
    }
    catch (const std::bad_alloc&)
    {
        detachPatch();
        showError ("", "Out of memory");
    }
}

void CorvaneAudioProcessor::writePatchValues (const PatchDefinition& patch)
{
    auto& p = parameters;

    *p.dfd = patch.dfd;
    *p.dfdPreloadFrames = patch.preloadFrames;
    *p.dfdLoadFrames = patch.loadFrames;
    *p.dfdLoadAtFramesLeft = patch.loadAtFramesLeft;
    assign (*p.gain, decibelsToGain (patch.gainDb));
    assign (*p.pan, patch.pan);
    *p.tuneSt = patch.tuneSt;
    assign (*p.tune, patch.tune);
    assign (*p.veloSens, patch.veloSens);

    for (int n = 0; n < PluginParameters::numLayers; ++n)
        assign (*p.layerGain[(size_t) n], decibelsToGain (patch.getLayerGainDb (n)));

    // Key groups beyond the twelfth have no parameters.
    const size_t groups = std::min (patch.keyGroups.size(), (size_t) PluginParameters::numKeyGroups);
    for (size_t k = 0; k < groups; ++k)
    {
        const auto& group = patch.keyGroups[k];
        *p.kgMono[k] = group.mono;
        assign (*p.kgGain[k], decibelsToGain (group.gainDb));
        assign (*p.kgPan[k], group.pan);
        *p.kgTuneSt[k] = group.tuneSt;
        // A key group's fine tune is already in semitones.
        assign (*p.kgTune[k], group.fineTuneSemitones);
        assign (*p.kgBevel[k], group.bevel);
    }

    const auto& envelope = patch.envelopeDefinition;
    assign (*p.offsetT, envelope.offsetTime);
    assign (*p.attackT, envelope.attackTime);
    assign (*p.holdT, envelope.holdTime);
    assign (*p.decayT, envelope.decayTime);
    assign (*p.sustainLevel, decibelsToGain (envelope.sustainDb));
    assign (*p.releaseT, envelope.releaseTime);

    *p.pressureMode = (int) patch.pressureMode;
    *p.pressureController = patch.pressureController;

    *p.pitchWheelMode = (int) patch.pitchWheelMode;
    *p.pitchWheelRange = patch.pitchWheelRange;
    assign (*p.pitchWheelRetriggerReleaseT, patch.pitchWheelReleaseTime);
    assign (*p.pitchWheelRetriggerOffsetT, patch.pitchWheelOffsetTime);
    assign (*p.pitchWheelRetriggerAttackT, patch.pitchWheelAttackTime);

    *p.legatoMode = (int) patch.legatoMode;
    assign (*p.legatoReleaseT, patch.legatoReleaseTime);
    assign (*p.legatoOffsetT, patch.legatoOffsetTime);
    assign (*p.legatoAttackT, patch.legatoAttackTime);

    *p.ksRangeShift = 0;
    *p.plRangeShift = 0;
    *p.monoMode = patch.monophonic;

    // The cutoff and resonance offsets are no patch's values: they lie over
    // every filter of the instrument, so a patch change leaves them as the
    // player set them.
}

//==============================================================================
const juce::String CorvaneAudioProcessor::getName() const
{
    return PluginIdentity::name();
}

void CorvaneAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The new rate reaches every published patch's voices: not while a patch
    // change on another thread publishes or frees one.
    const juce::ScopedLock sl (patchChangeLock);
    sampler.prepareToPlay (sampleRate, samplesPerBlock);
    keyboardState.reset();
    // Double-precision blocks are rendered in single precision first.
    floatScratch.setSize (2, std::max (1, samplesPerBlock));
}

void CorvaneAudioProcessor::releaseResources()
{
    keyboardState.reset();
}

void CorvaneAudioProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) noexcept
{
    const int numSamples = buffer.getNumSamples();
    audioThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    // With no input bus the output channels may hold whatever the host left
    // in them; the voices only add, so start from silence.
    buffer.clear();

    // An offline render must be exact, so its voices load what they read
    // before reading it, and a program asked for is in place first.
    if (isNonRealtime())
        completeRequestedProgramChange();

    sampler.setNonRealtime (isNonRealtime());

    // The hosts' wrappers reserve room in the block's MIDI buffer, so the few
    // on-screen keyboard events fit without allocating.
    keyboardState.processNextMidiBuffer (midiMessages, 0, numSamples, true);
    sampler.renderNextBlock (buffer, midiMessages, 0, numSamples);
    // Keyswitches change host parameters; the host hears of it here, after the block.
    sampler.takeKeyswitchReport().writeTo (parameters);

    // A MIDI program change picks the host's program of that number.
    if (const int program = sampler.takeProgramChange(); program >= 0)
        requestedProgram.store (program, std::memory_order_release);
}

void CorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    renderBlock (buffer, midiMessages);
}

void CorvaneAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midiMessages)
{
    // Hosts are told single precision is what the plug-in renders; a host
    // that asks for doubles anyway gets the same floats, widened. The scratch
    // grows only past the block size the host promised.
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (floatScratch.getNumChannels() < numChannels || floatScratch.getNumSamples() < numSamples)
        floatScratch.setSize (std::max (numChannels, floatScratch.getNumChannels()),
                              std::max (numSamples, floatScratch.getNumSamples()), false, false, true);

    juce::AudioBuffer<float> block (floatScratch.getArrayOfWritePointers(), numChannels, numSamples);
    renderBlock (block, midiMessages);

    for (int c = 0; c < numChannels; ++c)
    {
        const float* from = block.getReadPointer (c);
        double* to = buffer.getWritePointer (c);
        for (int i = 0; i < numSamples; ++i)
            to[i] = (double) from[i];
    }
}

double CorvaneAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool CorvaneAudioProcessor::acceptsMidi() const
{
    return true;
}

bool CorvaneAudioProcessor::producesMidi() const
{
    return false;
}

bool CorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* CorvaneAudioProcessor::createEditor()
{
    return new CorvaneAudioProcessorEditor (*this);
}

bool CorvaneAudioProcessor::hasEditor() const
{
    return true;
}

//==============================================================================
void CorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    std::optional<juce::String> patchName;
    if (currentPatch != nullptr)
        patchName = toJuceString (currentPatch->name);

    PluginState::write (patchName, getParameters(), destData);
}

void CorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const juce::ScopedLock sl (patchChangeLock);
    const auto state = PluginState::read (data, sizeInBytes);
    if (state == nullptr)
        return;

    const auto name = PluginState::patchName (*state).toStdString();
    if (! name.empty() && (currentPatch == nullptr || currentPatch->name != name))
    {
        auto lookupName = name;
        const int index = patchBank.getPatchDefinitionNdx (lookupName);
        if (index < 0)
            return;
        // Made here, on whatever thread restores, so the values below land on
        // the restored patch rather than being overwritten by it later.
        changeProgram (index);
    }

    PluginState::restoreValues (*state, getParameters());
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneAudioProcessor();
}
