#include "plugin/PluginProcessor.h"

#include "Limits.h"
#include "editor/PluginEditor.h"
#include "engine/Decibels.h"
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
      sampler (&parameters),
      loaderPool (std::make_unique<juce::ThreadPool> (1))
{
    currentPatchIndex = -1;
    currentPatch = nullptr;

    dataFolder = dataFolderToUse.getFullPathName();
    sampler.setSampleLoader (&sampleLoader);

    createParameters();
    loadSampleBin();
    setCurrentProgram (0);
}

CorvaneAudioProcessor::~CorvaneAudioProcessor()
{
    // Loader jobs write into the container's buffers for the voices: end
    // them first. Then drop the sounds and voices while the definitions and
    // the container they point into still exist.
    loaderPool.reset();
    detachPatch();
    sampler.clearVoices();

    patchBank.clear();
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
    InstrumentLoader loader (dataFolder, sampleBin, patchBank);

    try
    {
        loader.requireReadyContainer();

        const std::string name = currentPatch != nullptr ? currentPatch->name : std::string();

        // Clearing the bank destroys the definitions the sampler and its
        // sounds point into, and that an editor may show.
        detachPatch();
        currentPatchIndex = -1;
        listeners.call ([] (Listener& l) { l.patchChanged(); });

        patchBank.clear();
        loader.readSetupDocument();
        loader.readPatches();

        auto lookupName = name;
        const int index = patchBank.getPatchDefinitionNdx (lookupName);
        if (index >= 0)
            setCurrentProgram (index);
    }
    catch (const LoadingError& error)
    {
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
    return currentPatchIndex;
}

void CorvaneAudioProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index == currentPatchIndex)
        return;

    auto* patch = patchBank.getPatchDefinitionAt (index);

    try
    {
        setPatch (patch);
        listeners.call ([] (Listener& l) { l.patchChanged(); });
        currentPatchIndex = index;
        *parameters.soundSet = 0;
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
    const juce::ScopedLock sl (sampler.getLock());
    sampler.killAllNotes (0);
    sampler.clearSounds();
    sampler.setPatchDefinition (nullptr);
    currentPatch = nullptr;
}

void CorvaneAudioProcessor::stopLoader()
{
    loaderPool->removeAllJobs (true, -1);
    sampleLoader.discardQueued();
}

void CorvaneAudioProcessor::setPatch (PatchDefinition* patch)
{
    if (currentPatch != nullptr && patch != nullptr && currentPatch->name == patch->name)
        return;

    detachPatch();

    std::string missingSamples = "Samples not loaded:\n\n";

    if (! sampleBin.isReady())
    {
        showError ("No instrument loaded", "The patch cannot be played: " + DataFolder::fileName ("bin") + " did not load.");
        return;
    }

    if (patch == nullptr)
        return;

    try
    {
        // Loads for the voices just stopped read through the sample readers
        // that resetAudioBuffers releases and write into rings that setupDfd
        // may release: stop the loader and wait for it, however long its
        // current piece takes, then drop what is still queued.
        stopLoader();
        sampleBin.resetAudioBuffers();
        sampleBin.setupDfd (patch->dfd, patch->numRingBuffers, patch->preloadFrames,
                            patch->loadFrames, patch->loadAtFramesLeft);
        // Each ring half has at most one load in flight; an offline render that
        // takes a queued load over can leave its entry behind once more.
        sampleLoader.prepare (4 * (int) sampleBin.getRingBuffers().size());

        bool allLoaded = true;
        for (int i = 0; i < patch->getNrOfSoundDefinitions(); ++i)
        {
            XFadeSamplerSound::Ptr sound (
                new XFadeSamplerSound (patch->getSoundDefinitionAt (i), &sampleBin, missingSamples));
            if (sound->allSamplesLoaded)
                sampler.addSound (sound);
            else
                allLoaded = false;
        }

        if (! allLoaded)
        {
            showError ("Samples missing", toJuceString (missingSamples));
            return;
        }

        writePatchValues (*patch);

        // Voices are made before the lock is taken, so a block waits only
        // for them to be handed over; a count from the document outside
        // 0..Limits::maxVoices is held to that range.
        std::vector<std::unique_ptr<XFadeSamplerVoice>> newVoices ((size_t) juce::jlimit (0, Limits::maxVoices, patch->numVoices));
        for (auto& voice : newVoices)
            voice = std::make_unique<XFadeSamplerVoice> (&parameters, &sampleBin, &sampleLoader);

        {
            const juce::ScopedLock sl (sampler.getLock());
            sampler.setPatchDefinition (patch);
            sampler.clearVoices();
            for (auto& voice : newVoices)
                sampler.addVoice (std::move (voice));
        }

        currentPatch = patch;

        if (sampleBin.getDfdSettings().enabled)
            loaderPool->addJob (&sampleLoader, false);
    }
    catch (const LoadingError& error)
    {
        showError (error.title, error.message);
    }
    catch (const std::bad_alloc&)
    {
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
        assign (*p.layerGainDb[(size_t) n], decibelsToGain (patch.getLayerGainDb (n)));

    // Key groups beyond the twelfth have no parameters.
    const size_t groups = std::min (patch.keyGroups.size(), (size_t) PluginParameters::numKeyGroups);
    for (size_t k = 0; k < groups; ++k)
    {
        const auto& group = patch.keyGroups[k];
        *p.kgMono[k] = group.mono;
        assign (*p.kgGainDb[k], decibelsToGain (group.gainDb));
        assign (*p.kgPan[k], group.pan);
        *p.kgTuneSt[k] = group.tuneSt;
        // A key group's fine tune is already in semitones.
        assign (*p.kgTune[k], group.tuneCt);
        assign (*p.kgBevel[k], group.bevel);
    }

    const auto& envelope = patch.envelopeDefinition;
    assign (*p.offsetT, envelope.offsetTime);
    assign (*p.attackT, envelope.attackTime);
    assign (*p.holdT, envelope.holdTime);
    assign (*p.decayT, envelope.decayTime);
    assign (*p.sustainDb, decibelsToGain (envelope.sustainDb));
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
}

//==============================================================================
const juce::String CorvaneAudioProcessor::getName() const
{
    return PluginIdentity::name();
}

void CorvaneAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    sampler.setCurrentPlaybackSampleRate (sampleRate);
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

    // With no input bus the output channels may hold whatever the host left
    // in them; the voices only add, so start from silence.
    buffer.clear();

    // An offline render must be exact, so its voices load what they read
    // before reading it.
    sampleLoader.setNonRealtime (isNonRealtime());

    // The hosts' wrappers reserve room in the block's MIDI buffer, so the few
    // on-screen keyboard events fit without allocating.
    keyboardState.processNextMidiBuffer (midiMessages, 0, numSamples, true);
    sampler.renderNextBlock (buffer, midiMessages, 0, numSamples);
    // Keyswitches change host parameters; the host hears of it here, after the block.
    sampler.takeKeyswitchReport().writeTo (parameters);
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
        setCurrentProgram (index);
    }

    PluginState::restoreValues (*state, getParameters());
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneAudioProcessor();
}
