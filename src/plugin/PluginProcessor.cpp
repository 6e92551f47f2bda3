#include "plugin/PluginProcessor.h"

#include "definition/Configurator.h"
#include "definition/XmlParseGuard.h"
#include "editor/PluginEditor.h"
#include "engine/Decibels.h"
#include "Limits.h"
#include "engine/XFadeSamplerSound.h"
#include "engine/XFadeSamplerVoice.h"
#include "plugin/AlertErrorReporter.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

namespace
{
const juce::String pluginName ("Vormak_Halvic");
const juce::String stateTag ("MYPLUGINSETTINGS");
const juce::Identifier patchAttribute ("patch");
// Saved state is one element; anything nested deeper is not ours.
constexpr int maxStateNesting = 16;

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

// A saved value as written by getStateInformation, or nothing when the
// attribute is missing or is not a plain decimal number (state from a host is
// outside input). Values are held to the normalised range.
std::optional<float> readNormalisedValue (const juce::XmlElement& xml, const juce::String& id)
{
    const auto text = xml.getStringAttribute (id).trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE") || ! text.containsAnyOf ("0123456789"))
        return std::nullopt;

    const double value = text.getDoubleValue();
    if (! std::isfinite (value))
        return std::nullopt;

    return (float) juce::jlimit (0.0, 1.0, value);
}
} // namespace

//==============================================================================
CorvaneAudioProcessor::CorvaneAudioProcessor()
    : CorvaneAudioProcessor (locateDataFolder (juce::File::getSpecialLocation (juce::File::currentApplicationFile)),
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
    editor = nullptr;
    currentPatchIndex = -1;
    currentPatch = nullptr;

    dataFolder = dataFolderToUse.getFullPathName();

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
    uiConfig.cleanup();
}

juce::Array<juce::File> CorvaneAudioProcessor::dataFolderCandidates (const juce::File& applicationFile)
{
    auto folder = applicationFile.getParentDirectory();

    // X.lv2/X.so. LV2 hosts take every entry of an LV2 folder for a bundle and
    // complain about a container lying beside one, so the bundle itself is
    // searched first; the folder holding it still works as for the other formats.
    if (folder.hasFileExtension ("lv2"))
        return { folder, folder.getParentDirectory() };

    // X.vst3/Contents/<architecture>/X.so
    const auto contents = folder.getParentDirectory();
    if (contents.getFileName() == "Contents" && contents.getParentDirectory().hasFileExtension ("vst3"))
        return { contents.getParentDirectory().getParentDirectory() };

    return { folder };
}

juce::File CorvaneAudioProcessor::locateDataFolder (const juce::File& applicationFile)
{
    const auto candidates = dataFolderCandidates (applicationFile);

    for (const auto& folder : candidates)
        if (folder.getChildFile (pluginName + ".bin").existsAsFile())
            return folder;

    return candidates.getLast();
}

juce::String CorvaneAudioProcessor::describeSearchedFolders() const
{
    // An LV2 instance looked in its bundle as well; say so, or a user who put the
    // container there would be told only about the other folder.
    if (wrapperType != wrapperType_LV2)
        return dataFolder;

    juce::StringArray folders;
    for (const auto& folder : dataFolderCandidates (juce::File::getSpecialLocation (juce::File::currentApplicationFile)))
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
    const auto name = pluginName + ".bin";
    const auto path = dataFolder + "/" + name;

    try
    {
        if (! sampleBin.open (path.toStdString()))
            throw LoadingError (path, "Could not open bin file.\n Place " + name + " into " + describeSearchedFolders());

        sampleBin.read();
        if (! sampleBin.isReady())
            throw LoadingError ("SampleBin", "Bin not ready.");

        loadPatches();
        loadUIConfiguration();
    }
    catch (const LoadingError& error)
    {
        showError (error.title, error.message);
        return false;
    }

    return true;
}

// A loose setup document beside the container takes the place of the one
// inside it.
void CorvaneAudioProcessor::loadSetupXmlFile()
{
    const auto xmlPath = dataFolder + "/" + pluginName + ".xml";
    if (juce::File (xmlPath).existsAsFile() && ! sampleBin.loadSetupXMLFromFile (xmlPath.toStdString()))
        throw LoadingError ("Config file", "Could not load configuration file.");
}

bool CorvaneAudioProcessor::loadPatches()
{
    loadSetupXmlFile();

    if (sampleBin.getSetupXml().empty())
        throw LoadingError ("SampleBin", "No configuration available in bin.");

    Configurator configurator;
    if (configurator.configurePatchBankFromXML (sampleBin.getSetupXml(), patchBank))
        return true;

    patchBank.clear();
    throw LoadingError ("SampleBin", "Could not load patch configuration.");
}

bool CorvaneAudioProcessor::loadUIConfiguration()
{
    const auto pngPath = dataFolder + "/" + pluginName + ".png";
    if (juce::File (pngPath).existsAsFile() && ! sampleBin.loadBackgroundFromFile (pngPath.toStdString()))
        throw LoadingError ("SampleBin", "Could not load background file.");

    loadSetupXmlFile();

    if (sampleBin.getSetupXml().empty())
        throw LoadingError ("SampleBin", "No configuration available in bin.");

    Configurator configurator;
    if (configurator.configureUIElementsFromXML (sampleBin.getSetupXml(), &sampleBin, uiConfig))
        return true;

    uiConfig.cleanup();
    throw LoadingError ("SampleBin", "Could not load ui configuration.");
}

//==============================================================================
void CorvaneAudioProcessor::reloadPatches()
{
    try
    {
        if (! sampleBin.isReady())
            throw LoadingError ("SampleBin", "SampleBin is not ready.");

        const std::string name = currentPatch != nullptr ? currentPatch->name : std::string();

        // Clearing the bank destroys the definitions the sampler and its
        // sounds point into.
        detachPatch();
        currentPatchIndex = -1;
        if (editor != nullptr)
            editor->setPatchDefinition (nullptr);

        patchBank.clear();
        loadPatches();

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
    try
    {
        if (! sampleBin.isReady())
            throw LoadingError ("SampleBin", "SampleBin is not ready.");

        // Only an open editor is reloaded. Its elements go before the looks
        // they use are destroyed; when the document no longer reads, the
        // window stays empty until it is opened again.
        if (editor != nullptr)
        {
            editor->removeUIElements();
            uiConfig.cleanup();
            loadUIConfiguration();
            editor->setBackgroundImg (&sampleBin.getBackground());
            editor->recreateUIElements (&uiConfig);
        }
    }
    catch (const LoadingError& error)
    {
        showError (error.title, error.message);
    }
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
        if (editor != nullptr)
            editor->setPatchDefinition (currentPatch);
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
        showError ("SampleBin", "Bin not ready setting patch.");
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
            juce::ReferenceCountedObjectPtr<XFadeSamplerSound> sound (
                new XFadeSamplerSound (patch->getSoundDefinitionAt (i), &sampleBin, missingSamples));
            if (sound->allSamplesLoaded)
                sampler.addSound (sound.get());
            else
                allLoaded = false;
        }

        if (! allLoaded)
        {
            showError ("SampleBin is corrupted", toJuceString (missingSamples));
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
                sampler.addVoice (voice.release());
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
    return pluginName;
}

void CorvaneAudioProcessor::prepareToPlay (double sampleRate, int)
{
    sampler.setCurrentPlaybackSampleRate (sampleRate);
    keyboardState.reset();
}

void CorvaneAudioProcessor::releaseResources()
{
    keyboardState.reset();
}

template <typename Sample>
void CorvaneAudioProcessor::renderBlock (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midiMessages) noexcept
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
    renderBlock (buffer, midiMessages);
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
    auto* newEditor = new CorvaneAudioProcessorEditor (*this, &uiConfig);
    editor = newEditor;
    newEditor->setBackgroundImg (&sampleBin.getBackground());
    newEditor->setPatchDefinition (currentPatch);
    return newEditor;
}

void CorvaneAudioProcessor::editorDestroyed (CorvaneAudioProcessorEditor* closingEditor) noexcept
{
    if (editor == closingEditor)
        editor = nullptr;
}

bool CorvaneAudioProcessor::hasEditor() const
{
    return true;
}

//==============================================================================
void CorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml (stateTag);

    if (currentPatch != nullptr)
        xml.setAttribute (patchAttribute, toJuceString (currentPatch->name));

    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            xml.setAttribute (juce::Identifier (withId->paramID), (double) parameter->getValue());

    copyXmlToBinary (xml, destData);
}

// The framework's wrapped form (getXmlFromBinary): a magic number and the
// text's length, little-endian, then the text. A host's project is outside
// input, so its text is screened as a setup document is before it is parsed.
std::unique_ptr<juce::XmlElement> CorvaneAudioProcessor::parseStateXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data) + 8;
    const auto stored = juce::ByteOrder::littleEndianInt (bytes - 4);
    return XmlParseGuard::parse (bytes, std::min ((size_t) (sizeInBytes - 8), (size_t) stored), maxStateNesting);
}

void CorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = parseStateXml (data, sizeInBytes);
    if (xml == nullptr || xml->getTagName() != stateTag)
        return;

    const auto name = xml->getStringAttribute (patchAttribute).toStdString();
    if (! name.empty() && (currentPatch == nullptr || currentPatch->name != name))
    {
        auto lookupName = name;
        const int index = patchBank.getPatchDefinitionNdx (lookupName);
        if (index < 0)
            return;
        setCurrentProgram (index);
    }

    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (const auto value = readNormalisedValue (*xml, withId->paramID))
                parameter->setValueNotifyingHost (*value);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneAudioProcessor();
}
