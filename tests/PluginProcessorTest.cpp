#include <gtest/gtest.h>

#include "ProcessorFixture.h"

namespace
{
juce::String keyGroups (int count)
{
    juce::String xml;
    for (int k = 0; k < count; ++k)
        xml << "<KeyGroup name=\"g" << k << "\" mono=\"" << (k % 2 == 0 ? "true" : "false")
            << "\" rangeFromKey=\"" << k << "\" rangeToKey=\"" << k
            << "\" gainDb=\"" << (k == 12 ? -6 : 6) << "\" pan=\"" << (k == 12 ? "-0.9" : "0.5")
            << "\" tuneSt=\"" << k << "\" tuneCt=\"" << (k == 11 ? "0.75" : "0.25")
            << "\" bevel=\"-0.5\"/>";
    return xml;
}

// Three programs; the third shares the first one's name.
const juce::String setupDocument =
    "<Instrument>"
    "<Sounds><Sound name=\"Piano\"><SoundElement sample=\"p1\"/></Sound></Sounds>"
    "<Patches>"
    "<Patch name=\"First\">"
    "<Setup numVoices=\"4\" gainDb=\"-6\" pan=\"0.25\" tuneSt=\"3\" tune=\"0.1\" veloSens=\"0.5\" monophonic=\"true\"/>"
    "<Layers><Layer nr=\"1\" gainDb=\"6\"/><Layer nr=\"2\" gainDb=\"-100\"/><Layer nr=\"3\" gainDb=\"40\"/></Layers>"
    "<Pressure mode=\"VELOCITYPRESSUREABS\" controller=\"11\"/>"
    "<Pitchwheel mode=\"SEMITONES_RETRIGGER\" rangeSt=\"2\" releaseTime=\"0.01\" offsetTime=\"0.02\" attackTime=\"0.03\"/>"
    "<Legato mode=\"SIMPLE\" releaseTime=\"0.04\" offsetTime=\"0.05\" attackTime=\"0.06\"/>"
    "<Dfd dfd=\"true\" numRingBuffers=\"2\" preloadFrames=\"2048\" loadFrames=\"1024\" loadAtFramesLeft=\"512\"/>"
    "<AHDSREnvelope offsetTime=\"0.1\" attackTime=\"0.2\" holdTime=\"0.3\" decayTime=\"0.4\" sustainDb=\"-6\" releaseTime=\"0.5\"/>"
    "<KeyGroups>" + keyGroups (13) + "</KeyGroups>"
    "<Sounds><Sound name=\"Piano\" noteRangeFrom=\"0\" noteRangeTo=\"127\" centerNote=\"60\"/></Sounds>"
    "</Patch>"
    "<Patch name=\"Second\"><Setup gainDb=\"30\" pan=\"nan\" tuneSt=\"-40\"/>"
    "<AHDSREnvelope sustainDb=\"-120\"/></Patch>"
    "<Patch name=\"First\"><Setup gainDb=\"-20\"/></Patch>"
    "</Patches>"
    "</Instrument>";

float gainOfDb (float dB)
{
    return std::pow (10.0f, dB * 0.05f);
}

class ProcessorTest : public ::testing::Test
{
protected:
    ProcessorTest()
    {
        fixture.writeBin (setupDocument, { "p1" });
        processor = fixture.makeProcessor();
    }

    ProcessorFixture fixture;
    std::unique_ptr<CorvaneAudioProcessor> processor;
};
} // namespace

//==============================================================================
TEST (ProcessorHost, ReportsWhatTheHostAsksFor)
{
    ProcessorFixture fixture;
    auto processor = fixture.makeProcessor();

    EXPECT_EQ (processor->getName(), "Vormak_Halvic");
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_FALSE (processor->supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor->getBusCount (true), 0);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor->getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST (ProcessorHost, AcceptsOnlyMonoOrStereoMainOutput)
{
    ProcessorFixture fixture;
    auto processor = fixture.makeProcessor();

    const std::pair<juce::AudioChannelSet, bool> cases[] = {
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::quadraphonic(), false },
        { juce::AudioChannelSet::disabled(), false },
    };

    for (const auto& [set, accepted] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), accepted) << set.getDescription();
    }
}

TEST (ProcessorDataFolder, WalksOutOfPluginBundles)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/home/u/.vst3/Vormak_Halvic.vst3/Contents/x86_64-linux/Vormak_Halvic.so", "/home/u/.vst3" },
        { "/home/u/.lv2/Vormak_Halvic.lv2/Vormak_Halvic.so", "/home/u/.lv2" },
        { "/opt/vh/Standalone/Vormak_Halvic", "/opt/vh/Standalone" },
        // Only a real bundle is walked out of.
        { "/opt/Contents/bin/Vormak_Halvic", "/opt/Contents/bin" },
    };

    for (const auto& [applicationFile, expected] : cases)
        EXPECT_EQ (CorvaneAudioProcessor::locateDataFolder (juce::File (applicationFile)).getFullPathName(), expected);
}

TEST (ProcessorDataFolder, ExplicitFolderIsUsedAsGiven)
{
    ProcessorFixture fixture;
    auto processor = fixture.makeProcessor();
    EXPECT_EQ (processor->getDataFolder(), fixture.folder().getFullPathName());
}

//==============================================================================
namespace
{
struct LoadingCase
{
    const char* what;
    std::function<void (ProcessorFixture&)> prepare;
    std::function<std::vector<ReportedError> (const ProcessorFixture&)> expected;
    int programs;
};

std::vector<ReportedError> none (const ProcessorFixture&) { return {}; }

const std::vector<LoadingCase> loadingCases = {
    { "no container",
      [] (ProcessorFixture&) {},
      [] (const ProcessorFixture& f) {
          const auto folder = f.folder().getFullPathName();
          return std::vector<ReportedError> {
              { folder + "/Vormak_Halvic.bin",
                "Could not open bin file.\n Place Vormak_Halvic.bin into " + folder },
              { "SampleBin", "Bin not ready setting patch." } };
      },
      0 },
    { "container without sample table",
      [] (ProcessorFixture& f) { f.writeBin (ContainerWriter().addRawInt (0)); },
      [] (const ProcessorFixture&) {
          return std::vector<ReportedError> { { "SampleBin", "Bin not ready." },
                                              { "SampleBin", "Bin not ready setting patch." } };
      },
      0 },
    { "no setup document",
      [] (ProcessorFixture& f) { f.writeBin ("", {}); },
      [] (const ProcessorFixture&) {
          return std::vector<ReportedError> { { "SampleBin", "No configuration available in bin." } };
      },
      0 },
    { "empty loose setup document",
      [] (ProcessorFixture& f) { f.writeBin (setupDocument, { "p1" }); f.looseXmlFile().create(); },
      [] (const ProcessorFixture&) {
          return std::vector<ReportedError> { { "Config file", "Could not load configuration file." } };
      },
      0 },
    { "setup text that is not XML",
      [] (ProcessorFixture& f) { f.writeBin ("this is not xml", {}); },
      [] (const ProcessorFixture&) {
          return std::vector<ReportedError> { { "SampleBin", "Could not load patch configuration." } };
      },
      0 },
    { "root that is not an instrument",
      [] (ProcessorFixture& f) { f.writeBin ("<Setup><Patches><Patch name=\"x\"/></Patches></Setup>", {}); },
      [] (const ProcessorFixture&) {
          return std::vector<ReportedError> { { "SampleBin", "Could not load patch configuration." } };
      },
      0 },
    { "loose background that is no picture still counts as loaded",
      [] (ProcessorFixture& f) { f.writeBin (setupDocument, { "p1" }); f.loosePngFile().replaceWithText ("no png"); },
      none,
      3 },
    { "loose setup document replaces the container's",
      [] (ProcessorFixture& f) {
          f.writeBin ("this is not xml", {});
          f.looseXmlFile().replaceWithText ("<Instrument><Patches><Patch name=\"Loose\"/></Patches></Instrument>");
      },
      none,
      1 },
};
} // namespace

TEST (ProcessorLoading, ReportsEachFailureWithItsTitleAndMessage)
{
    for (const auto& c : loadingCases)
    {
        SCOPED_TRACE (c.what);
        ProcessorFixture fixture;
        c.prepare (fixture);
        auto processor = fixture.makeProcessor();

        EXPECT_EQ (fixture.reports, c.expected (fixture));
        EXPECT_EQ (processor->getNumPrograms(), c.programs);
        EXPECT_EQ (processor->getCurrentPatch() != nullptr, c.programs > 0);

        // Whatever failed, the plug-in keeps running silent.
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        processor->prepareToPlay (44100.0, 64);
        processor->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    }
}

TEST (ProcessorLoading, LooseSetupDocumentNamesThePrograms)
{
    ProcessorFixture fixture;
    fixture.writeBin (setupDocument, { "p1" });
    fixture.looseXmlFile().replaceWithText ("<Instrument><Patches><Patch name=\"Loose\"/></Patches></Instrument>");
    auto processor = fixture.makeProcessor();

    ASSERT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getProgramName (0), "Loose");
}

TEST (ProcessorLoading, ReloadCommandsNeedAReadyContainer)
{
    ProcessorFixture fixture;
    auto processor = fixture.makeProcessor();
    fixture.reports.clear();

    processor->reloadPatches();
    processor->reloadUI();

    const std::vector<ReportedError> expected { { "SampleBin", "SampleBin is not ready." },
                                                { "SampleBin", "SampleBin is not ready." } };
    EXPECT_EQ (fixture.reports, expected);
}

//==============================================================================
TEST_F (ProcessorTest, OneProgramPerPatchNamedAfterIt)
{
    EXPECT_TRUE (fixture.reports.empty());
    ASSERT_EQ (processor->getNumPrograms(), 3);
    EXPECT_EQ (processor->getProgramName (0), "First");
    EXPECT_EQ (processor->getProgramName (1), "Second");
    EXPECT_EQ (processor->getProgramName (2), "First");
    EXPECT_EQ (processor->getProgramName (-1), "");
    EXPECT_EQ (processor->getProgramName (3), "");

    processor->changeProgramName (0, "Renamed");
    EXPECT_EQ (processor->getProgramName (0), "First");

    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getCurrentPatch(), processor->getPatchBank().getPatchDefinitionAt (0));
    EXPECT_EQ (processor->getSampler().getPatchDefinition(), processor->getCurrentPatch());
}

TEST_F (ProcessorTest, PatchChangeWritesThePatchValues)
{
    const auto& p = processor->parameters;

    const std::pair<juce::RangedAudioParameter*, float> floats[] = {
        { p.gain, gainOfDb (-6.0f) },
        { p.pan, 0.25f },
        { p.tune, 0.1f },
        { p.veloSens, 0.5f },
        { p.layerGainDb[0], 1.0f },
        { p.layerGainDb[1], gainOfDb (6.0f) },
        { p.layerGainDb[2], 0.001f },       // -100 dB is silence, held to the minimum
        { p.layerGainDb[3], 3.9810719f },   // +40 dB, held to the maximum
        { p.offsetT, 0.1f },
        { p.attackT, 0.2f },
        { p.holdT, 0.3f },
        { p.decayT, 0.4f },
        { p.sustainDb, gainOfDb (-6.0f) },
        { p.releaseT, 0.5f },
        { p.pitchWheelRetriggerReleaseT, 0.01f },
        { p.pitchWheelRetriggerOffsetT, 0.02f },
        { p.pitchWheelRetriggerAttackT, 0.03f },
        { p.legatoReleaseT, 0.04f },
        { p.legatoOffsetT, 0.05f },
        { p.legatoAttackT, 0.06f },
        // The twelfth key group; the thirteenth has no parameters.
        { p.kgGainDb[11], gainOfDb (6.0f) },
        { p.kgPan[11], 0.5f },
        { p.kgTune[11], 0.5f },             // 0.75 semitones, held to the range
        { p.kgTune[3], 0.25f },             // fine tune of a key group is not scaled
        { p.kgBevel[11], -0.5f },
    };
    for (const auto& [parameter, expected] : floats)
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getValue()), expected) << parameter->paramID;

    EXPECT_EQ (p.tuneSt->get(), 3);
    EXPECT_EQ (p.kgTuneSt[11]->get(), 11);
    EXPECT_TRUE (p.kgMono[10]->get());
    EXPECT_FALSE (p.kgMono[11]->get());
    EXPECT_EQ (p.pressureMode->getIndex(), 2);
    EXPECT_EQ (p.pressureController->getIndex(), 11);
    EXPECT_EQ (p.pitchWheelMode->getCurrentChoiceName(), "St Retrigger");
    EXPECT_EQ (p.pitchWheelRange->get(), 2);
    EXPECT_EQ (p.legatoMode->getIndex(), 1);
    EXPECT_TRUE (p.monoMode->get());
    EXPECT_TRUE (p.dfd->get());
    EXPECT_EQ (p.dfdPreloadFrames->get(), 2048);
    EXPECT_EQ (p.dfdLoadFrames->get(), 1024);
    EXPECT_EQ (p.dfdLoadAtFramesLeft->get(), 512);

    // Only the first twelve key groups reach the sampler.
    EXPECT_EQ (processor->getSampler().getKeyGroupOfNote (11), 11);
    EXPECT_EQ (processor->getSampler().getKeyGroupOfNote (12), -1);
}

TEST_F (ProcessorTest, PatchChangeClampsAndResetsShiftsAndSoundSet)
{
    auto& p = processor->parameters;
    *p.soundSet = 5;
    *p.ksRangeShift = 7;
    *p.plRangeShift = -7;
    *p.pan = -0.75f;

    processor->setCurrentProgram (1);

    EXPECT_TRUE (fixture.reports.empty());
    EXPECT_EQ (processor->getCurrentProgram(), 1);
    EXPECT_EQ (processor->getCurrentPatch()->name, "Second");
    EXPECT_FLOAT_EQ (p.gain->get(), 15.848933f);   // +30 dB
    EXPECT_FLOAT_EQ (p.sustainDb->get(), 0.0f);    // -120 dB is silence
    EXPECT_FLOAT_EQ (p.pan->get(), 0.0f);          // "nan" gives the default
    EXPECT_EQ (p.tuneSt->get(), -24);
    EXPECT_EQ (p.soundSet->get(), 0);
    EXPECT_EQ (p.ksRangeShift->get(), 0);
    EXPECT_EQ (p.plRangeShift->get(), 0);
    // No "Dfd": direct-from-disk off and the frame counts held to their minimum.
    EXPECT_FALSE (p.dfd->get());
    EXPECT_EQ (p.dfdPreloadFrames->get(), 1024);
    EXPECT_EQ (p.dfdLoadAtFramesLeft->get(), 512);
    // Model defaults of a patch without those sections.
    EXPECT_EQ (p.pitchWheelMode->getCurrentChoiceName(), "Off");
    EXPECT_EQ (p.pressureController->getIndex(), 1);
    EXPECT_FLOAT_EQ (p.veloSens->get(), 0.75f);
}

TEST_F (ProcessorTest, SelectingTheCurrentProgramAgainChangesNothing)
{
    auto& p = processor->parameters;
    *p.gain = 2.0f;
    *p.soundSet = 4;

    processor->setCurrentProgram (0);
    processor->setCurrentProgram (-1);

    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (p.gain->get(), 2.0f);
    EXPECT_EQ (p.soundSet->get(), 4);
}

TEST_F (ProcessorTest, ProgramWithTheCurrentPatchNameRebuildsNothing)
{
    auto& p = processor->parameters;
    auto* first = processor->getCurrentPatch();
    *p.gain = 2.0f;
    *p.soundSet = 4;

    processor->setCurrentProgram (2);

    EXPECT_EQ (processor->getCurrentProgram(), 2);
    EXPECT_EQ (processor->getCurrentPatch(), first);
    EXPECT_FLOAT_EQ (p.gain->get(), 2.0f);   // the third patch's -20 dB is not written
    EXPECT_EQ (p.soundSet->get(), 0);
}

TEST_F (ProcessorTest, ProgramBeyondTheBankLeavesNoPatch)
{
    processor->setCurrentProgram (7);

    EXPECT_TRUE (fixture.reports.empty());
    EXPECT_EQ (processor->getCurrentProgram(), 7);
    EXPECT_EQ (processor->getCurrentPatch(), nullptr);
    EXPECT_EQ (processor->getSampler().getPatchDefinition(), nullptr);

    processor->setCurrentProgram (1);
    EXPECT_EQ (processor->getCurrentPatch()->name, "Second");
}

TEST_F (ProcessorTest, ReloadPatchesReselectsTheCurrentPatchByName)
{
    processor->setCurrentProgram (1);
    fixture.looseXmlFile().replaceWithText (
        "<Instrument><Patches><Patch name=\"New\"/><Patch name=\"Second\"><Setup gainDb=\"-6\"/></Patch></Patches></Instrument>");

    processor->reloadPatches();

    EXPECT_TRUE (fixture.reports.empty());
    EXPECT_EQ (processor->getNumPrograms(), 2);
    EXPECT_EQ (processor->getCurrentProgram(), 1);
    ASSERT_NE (processor->getCurrentPatch(), nullptr);
    EXPECT_EQ (processor->getCurrentPatch(), processor->getPatchBank().getPatchDefinitionAt (1));
    EXPECT_FLOAT_EQ (processor->parameters.gain->get(), gainOfDb (-6.0f));
}

TEST_F (ProcessorTest, ReloadWithoutTheCurrentPatchLeavesNoneSelected)
{
    fixture.looseXmlFile().replaceWithText ("<Instrument><Patches><Patch name=\"Other\"/></Patches></Instrument>");

    processor->reloadPatches();

    EXPECT_TRUE (fixture.reports.empty());
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), -1);
    EXPECT_EQ (processor->getCurrentPatch(), nullptr);
    EXPECT_EQ (processor->getSampler().getPatchDefinition(), nullptr);

    processor->setCurrentProgram (0);
    EXPECT_EQ (processor->getCurrentPatch()->name, "Other");
}

TEST_F (ProcessorTest, ReloadOfARejectedDocumentEmptiesTheBank)
{
    fixture.looseXmlFile().replaceWithText ("not xml");

    processor->reloadPatches();

    const std::vector<ReportedError> expected { { "SampleBin", "Could not load patch configuration." } };
    EXPECT_EQ (fixture.reports, expected);
    EXPECT_EQ (processor->getNumPrograms(), 0);
    EXPECT_EQ (processor->getCurrentPatch(), nullptr);
    EXPECT_EQ (processor->getCurrentProgram(), -1);
}

//==============================================================================
TEST_F (ProcessorTest, BlocksStartSilentAndTakeTheKeyboardsNotes)
{
    processor->prepareToPlay (48000.0, 32);
    EXPECT_EQ (processor->getSampler().getSampleRate(), 48000.0);

    // The host may hand over output channels that still hold old data.
    juce::AudioBuffer<float> buffer (2, 32);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 32);

    processor->keyboardState.noteOn (1, 64, 0.5f);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (0, 32), 0.0f);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_TRUE ((*midi.begin()).getMessage().isNoteOn());
    EXPECT_EQ ((*midi.begin()).getMessage().getNoteNumber(), 64);

    // Notes from the host show on the on-screen keyboard.
    juce::AudioBuffer<double> doubles (2, 32);
    doubles.clear();
    juce::MidiBuffer hostMidi;
    hostMidi.addEvent (juce::MidiMessage::noteOn (2, 70, 1.0f), 3);
    processor->processBlock (doubles, hostMidi);
    EXPECT_TRUE (processor->keyboardState.isNoteOn (2, 70));
    EXPECT_EQ (doubles.getMagnitude (0, 32), 0.0);

    processor->releaseResources();
    EXPECT_FALSE (processor->keyboardState.isNoteOnForChannels (0xffff, 70));
}

TEST_F (ProcessorTest, PatchChangeEndsPendingLoaderJobsFirst)
{
    // Stands in for a direct-from-disk refill of a voice of the old patch.
    struct RefillJob : juce::ThreadPoolJob
    {
        RefillJob() : juce::ThreadPoolJob ("refill") {}
        JobStatus runJob() override
        {
            started.signal();
            while (! shouldExit())
                juce::Thread::sleep (1);
            exited = true;
            return jobHasFinished;
        }
        juce::WaitableEvent started;
        std::atomic<bool> exited { false };
    };

    RefillJob job;
    processor->getLoaderPool().addJob (&job, false);
    ASSERT_TRUE (job.started.wait (5000));

    processor->setCurrentProgram (1);

    EXPECT_TRUE (job.exited);
    EXPECT_EQ (processor->getLoaderPool().getNumJobs(), 0);
}
