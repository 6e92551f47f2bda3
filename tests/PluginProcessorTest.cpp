#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "ExactCompare.h"
#include "ProcessorFixture.h"
#include "Limits.h"

#include <atomic>
#include <cmath>
#include <thread>

#if JUCE_LINUX
 #include <sys/inotify.h>
 #include <unistd.h>
#endif

namespace
{
// Writes groups that cover one key each: group k holds key k, and the even ones are mono. Group
// 11, the last to have parameters, gets a tune beyond the range. Group 12 gets a gain and pan of
// its own, so that its values would stand out if they ended up in another group's parameters.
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

// A decibel value divided by 20 is the power of ten: -6 gives about 0.501 and 6 about 1.995.
float gainOfDb (float dB)
{
    return std::pow (10.0f, dB * 0.05f);
}

class ProcessorTest : public ::testing::Test
{
protected:
    ProcessorTest()
    {
        // The container must exist before the next line, because making the processor already
        // loads it and selects program 0.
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
    // The folder is empty, so these answers must not depend on a loaded instrument.
    ProcessorFixture fixture;
    auto processor = fixture.makeProcessor();

    EXPECT_EQ (processor->getName(), "Vormak_Halvic");
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_FALSE (processor->supportsDoublePrecisionProcessing());
    // An instrument takes no audio in, so there is a single stereo output bus and no input bus.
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
        // The layout has just this one output bus and no input. A disabled output is refused as
        // well, so the processor can count on one or two channels.
        layout.outputBuses.add (set);
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), accepted) << set.getDescription();
    }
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
    // Runs before the processor is made, as the files it writes are read during construction.
    std::function<void (ProcessorFixture&)> prepare;
    // A function and not a plain list, because some messages contain the path of the folder, which
    // is known only once the fixture exists.
    std::function<std::vector<ReportedError> (const ProcessorFixture&)> expected;
    int programs;
};

// For the cases that must load without a report. Its signature fits the table's expected column.
std::vector<ReportedError> none (const ProcessorFixture&) { return {}; }

const std::vector<LoadingCase> loadingCases = {
    { "no container",
      [] (ProcessorFixture&) {},
      [] (const ProcessorFixture& f) {
          // Two reports are expected, in this order: first why the file did not open, then that no
          // patch can be played. A damaged container is followed by the same second report.
          const auto folder = f.folder().getFullPathName();
          return std::vector<ReportedError> {
              { folder + "/Vormak_Halvic.bin",
                "Could not open bin file.\n Place Vormak_Halvic.bin into " + folder },
              { "No instrument loaded", "The patch cannot be played: Vormak_Halvic.bin did not load." } };
      },
      0 },
    { "container without sample table",
      [] (ProcessorFixture& f) { f.writeBin (ContainerWriter().addRawInt (0)); },
      [] (const ProcessorFixture&) {
          return std::vector<ReportedError> { { "Instrument file damaged", "Vormak_Halvic.bin could not be read: it is damaged or not an instrument file." },
                                              { "No instrument loaded", "The patch cannot be played: Vormak_Halvic.bin did not load." } };
      },
      0 },
    { "container of a later version",
      [] (ProcessorFixture& f) { f.writeBin (ContainerWriter().addRawName ("samples.v3").addRawInt (4).addRawInt (0)); },
      [] (const ProcessorFixture&) {
          return std::vector<ReportedError> { { "Instrument file too new", "Vormak_Halvic.bin could not be read: it was made for a later "
                                                "version of the plug-in (its sample table has layout 3; this version reads layouts 1 to 2)." },
                                              { "No instrument loaded", "The patch cannot be played: Vormak_Halvic.bin did not load." } };
      },
      0 },
    { "no setup document",
      [] (ProcessorFixture& f) { f.writeBin ("", {}); },
      [] (const ProcessorFixture&) {
          return std::vector<ReportedError> { { "Instrument setup missing", "No configuration available in bin." } };
      },
      0 },
    { "empty loose setup document",
      [] (ProcessorFixture& f) { f.writeBin (setupDocument, { "p1" }); f.looseXmlFile().create(); },
      [] (const ProcessorFixture&) {
          // A loose file that exists but is empty does not fall back to the container's document,
          // though that one is valid here: no program is loaded.
          return std::vector<ReportedError> { { "Config file", "Could not load configuration file." } };
      },
      0 },
    { "setup text that is not XML",
      [] (ProcessorFixture& f) { f.writeBin ("this is not xml", {}); },
      [] (const ProcessorFixture&) {
          return std::vector<ReportedError> { { "Instrument setup unreadable", "Could not load patch configuration.\n"
                                                "setup.xml in Vormak_Halvic.bin, line 1, column 1: the text here is not XML syntax" } };
      },
      0 },
    { "root that is not an instrument",
      [] (ProcessorFixture& f) { f.writeBin ("<Setup><Patches><Patch name=\"x\"/></Patches></Setup>", {}); },
      [] (const ProcessorFixture&) {
          return std::vector<ReportedError> { { "Instrument setup unreadable", "Could not load patch configuration.\n"
                                                "setup.xml in Vormak_Halvic.bin, line 1, column 1: the root element is <Setup>, not <Instrument>" } };
      },
      0 },
    { "loose document that breaks off, named with its line",
      [] (ProcessorFixture& f) { f.writeBin (setupDocument, { "p1" }); f.looseXmlFile().replaceWithText ("<Instrument>\n <Patches>\n"); },
      [] (const ProcessorFixture&) {
          return std::vector<ReportedError> { { "Instrument setup unreadable", "Could not load patch configuration.\n"
                                                "Vormak_Halvic.xml, line 3, column 1: the text ends before <Patches> (line 2) is closed" } };
      },
      0 },
    // Saved by editors that mark UTF-8, or declared without an internal subset.
    { "byte-order mark and bare document type in the container",
      [] (ProcessorFixture& f) { f.writeBin (juce::String::fromUTF8 ("\xef\xbb\xbf<!DOCTYPE Instrument>\n") + setupDocument, { "p1" }); },
      none,
      3 },
    { "byte-order mark in the loose document",
      [] (ProcessorFixture& f) {
          // The container's own document has no patches, so the three programs can come only from
          // the loose one.
          f.writeBin ("<Instrument/>", { "p1" });
          f.looseXmlFile().replaceWithText (juce::String::fromUTF8 ("\xef\xbb\xbf") + setupDocument);
      },
      none,
      3 },
    { "loose background that is no picture still counts as loaded",
      [] (ProcessorFixture& f) { f.writeBin (setupDocument, { "p1" }); f.loosePngFile().replaceWithText ("no png"); },
      none,
      3 },
    { "loose setup document replaces the container's",
      [] (ProcessorFixture& f) {
          // The container's text would be reported if it were parsed. An empty report list shows
          // that the loose document replaces it before parsing.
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
        // Order matters: prepare the files, make the processor, then compare, because the reports
        // are collected while it is being built.
        c.prepare (fixture);
        auto processor = fixture.makeProcessor();

        EXPECT_EQ (fixture.reports, c.expected (fixture));
        EXPECT_EQ (processor->getNumPrograms(), c.programs);
        // There is a current patch exactly when a program was loaded, so after a failure callers
        // must be ready for null.
        EXPECT_EQ (processor->getCurrentPatch() != nullptr, c.programs > 0);

        // Whatever failed, the plug-in keeps running silent.
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        // A failed load must not stop the host's usual sequence of preparing and then processing,
        // even with a note in the block.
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

#if JUCE_LINUX
// Counts the times a file is opened, as the kernel sees them (through Linux's
// inotify, which other systems do not have).
class OpenCounter
{
public:
    // The descriptor must be opened before the watch is added to it, which holds because it is
    // declared first. Without blocking, a read of an empty queue returns at once and does not hang
    // the test.
    explicit OpenCounter (const juce::File& file)
        : fd (inotify_init1 (IN_NONBLOCK)),
          watch (inotify_add_watch (fd, file.getFullPathName().toRawUTF8(), IN_OPEN))
    {
    }

    // Closing the descriptor also removes its watch.
    ~OpenCounter() { ::close (fd); }

    // False if either step failed. The test checks this first, since a counter without a watch
    // would report 0 opens.
    bool isWatching() const { return fd >= 0 && watch >= 0; }

    // Reads the queue until it is empty and adds up the open events, so the next call counts only
    // what happens after this one.
    int opensSinceLastCall()
    {
        int opens = 0;
        // The kernel writes event structures into these bytes, so the buffer needs their
        // alignment.
        alignas (inotify_event) char buffer[4096];

        // An empty queue gives -1, which ends the outer loop. Events vary in length: each is a
        // header followed by a name of len bytes, so the inner loop has to step over both to land
        // on the next header.
        for (auto n = ::read (fd, buffer, sizeof (buffer)); n > 0; n = ::read (fd, buffer, sizeof (buffer)))
            for (char* p = buffer; p < buffer + n; p += sizeof (inotify_event) + reinterpret_cast<inotify_event*> (p)->len)
                opens += (reinterpret_cast<inotify_event*> (p)->mask & IN_OPEN) != 0 ? 1 : 0;

        return opens;
    }

private:
    int fd;
    int watch;
};

TEST (ProcessorLoading, TheLooseSetupDocumentIsReadOncePerLoad)
{
    ProcessorFixture fixture;
    fixture.writeBin (setupDocument, { "p1" });
    fixture.looseXmlFile().replaceWithText ("<Instrument><Patches><Patch name=\"Loose\"/></Patches><UI/></Instrument>");
    // Created after the file is written, because a watch needs an existing path and because the
    // write itself must not be counted.
    OpenCounter opens (fixture.looseXmlFile());
    ASSERT_TRUE (opens.isWatching());

    auto processor = fixture.makeProcessor();
    EXPECT_EQ (opens.opensSinceLastCall(), 1) << "while loading";

    // The count was reset by the call above, so this expects one fresh read for the reload and not
    // one left over from loading.
    processor->reloadPatches();
    EXPECT_EQ (opens.opensSinceLastCall(), 1) << "on reload-patches";
    EXPECT_TRUE (fixture.reports.empty());
}
#endif

TEST (ProcessorLoading, ReloadCommandsNeedAReadyContainer)
{
    ProcessorFixture fixture;
    auto processor = fixture.makeProcessor();
    // Drops the reports from the failed load, so that only those of the two commands remain.
    fixture.reports.clear();

    processor->reloadPatches();
    processor->reloadUI();

    // One report per command: neither stays silent, and neither tries to load the container again.
    const std::vector<ReportedError> expected { { "No instrument loaded", "Vormak_Halvic.bin is not loaded, so there is nothing to reload." },
                                                { "No instrument loaded", "Vormak_Halvic.bin is not loaded, so there is nothing to reload." } };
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
    ProcessorFixture::takeUpPatch (*processor);
    ASSERT_NE (processor->getSampler().getPatchDefinition(), nullptr);
    EXPECT_EQ (processor->getSampler().getPatchDefinition()->name, "First");
}

TEST_F (ProcessorTest, PatchChangeWritesThePatchValues)
{
    const auto& p = processor->getPluginParameters();

    const std::pair<juce::RangedAudioParameter*, float> floats[] = {
        { p.gain, gainOfDb (-6.0f) },
        { p.pan, 0.25f },
        { p.tune, 0.1f },
        { p.veloSens, 0.5f },
        { p.layerGain[0], 1.0f },
        { p.layerGain[1], gainOfDb (6.0f) },
        { p.layerGain[2], 0.001f },       // -100 dB is silence, held to the minimum
        { p.layerGain[3], 3.9810719f },   // +40 dB, held to the maximum
        { p.offsetT, 0.1f },
        { p.attackT, 0.2f },
        { p.holdT, 0.3f },
        { p.decayT, 0.4f },
        { p.sustainLevel, gainOfDb (-6.0f) },
        { p.releaseT, 0.5f },
        { p.pitchWheelRetriggerReleaseT, 0.01f },
        { p.pitchWheelRetriggerOffsetT, 0.02f },
        { p.pitchWheelRetriggerAttackT, 0.03f },
        { p.legatoReleaseT, 0.04f },
        { p.legatoOffsetT, 0.05f },
        { p.legatoAttackT, 0.06f },
        // The twelfth key group; the thirteenth has no parameters.
        { p.kgGain[11], gainOfDb (6.0f) },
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
    ProcessorFixture::takeUpPatch (*processor);
    EXPECT_EQ (processor->getSampler().getKeyGroupOfNote (11), 11);
    EXPECT_EQ (processor->getSampler().getKeyGroupOfNote (12), -1);
}

TEST_F (ProcessorTest, PatchChangeClampsAndResetsShiftsAndSoundSet)
{
    auto& p = processor->getPluginParameters();
    *p.soundSet = 5;
    *p.ksRangeShift = 7;
    *p.plRangeShift = -7;
    *p.pan = -0.75f;

    processor->setCurrentProgram (1);

    EXPECT_TRUE (fixture.reports.empty());
    EXPECT_EQ (processor->getCurrentProgram(), 1);
    EXPECT_EQ (processor->getCurrentPatch()->name, "Second");
    EXPECT_FLOAT_EQ (p.gain->get(), 15.848933f);   // +30 dB
    EXPECT_FLOAT_EQ (p.sustainLevel->get(), 0.0f);    // -120 dB is silence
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

TEST_F (ProcessorTest, PatchChangeLeavesTheFilterOffsetsAsThePlayerSetThem)
{
    auto& p = processor->getPluginParameters();
    *p.cutoff = -2400.0f;
    *p.resonance = 9.0f;

    for (const int program : { 1, 0 })
    {
        processor->setCurrentProgram (program);
        EXPECT_EQ (processor->getCurrentProgram(), program);
        EXPECT_FLOAT_EQ (p.cutoff->get(), -2400.0f);
        EXPECT_FLOAT_EQ (p.resonance->get(), 9.0f);
    }
}

TEST_F (ProcessorTest, SelectingTheCurrentProgramAgainChangesNothing)
{
    auto& p = processor->getPluginParameters();
    *p.gain = 2.0f;
    *p.soundSet = 4;

    // Neither call may do anything: 0 is already current, and -1 is ignored and does not clear the
    // patch. Otherwise the edits made above would be overwritten by the patch's values.
    processor->setCurrentProgram (0);
    processor->setCurrentProgram (-1);

    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (p.gain->get(), 2.0f);
    EXPECT_EQ (p.soundSet->get(), 4);
}

TEST_F (ProcessorTest, ProgramWithTheCurrentPatchNameRebuildsNothing)
{
    auto& p = processor->getPluginParameters();
    // Remembered so that the check below can tell that the same patch object stays in use and was
    // not replaced by an equal one.
    auto* first = processor->getCurrentPatch();
    *p.gain = 2.0f;
    *p.soundSet = 4;

    // Programs 0 and 2 are both named "First". The change is decided by name, so the patch and its
    // parameters stay while the program index moves and the sound set goes back to 0.
    processor->setCurrentProgram (2);

    EXPECT_EQ (processor->getCurrentProgram(), 2);
    EXPECT_EQ (processor->getCurrentPatch(), first);
    EXPECT_FLOAT_EQ (p.gain->get(), 2.0f);   // the third patch's -20 dB is not written
    EXPECT_EQ (p.soundSet->get(), 0);
}

TEST_F (ProcessorTest, OutOfMemoryAfterThePatchChangeIsReportedAndTheIndexKept)
{
    // A host's parameter listener that runs out of memory while the program
    // change resets the sound set, after the patch itself was settled.
    struct ExhaustedHost : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { throw std::bad_alloc(); }
        void parameterGestureChanged (int, bool) override {}
    } host;

    // The sound set must be something other than 0 for the reset to change it and call the
    // listener. It is set before the listener is added, or this assignment would already throw.
    auto& p = processor->getPluginParameters();
    *p.soundSet = 4;
    p.soundSet->addListener (&host);

    processor->setCurrentProgram (2);   // same patch name: nothing is rebuilt
    // The listener is local and the processor outlives it, so it must be removed before the test
    // returns.
    p.soundSet->removeListener (&host);

    const std::vector<ReportedError> expected { { "Out of memory", "Try to free memory and reload" } };
    EXPECT_EQ (fixture.reports, expected);
    // The change counts as made although its last step failed: the index is the new one, and the
    // patch is still there.
    EXPECT_EQ (processor->getCurrentProgram(), 2);
    EXPECT_NE (processor->getCurrentPatch(), nullptr);
}

TEST_F (ProcessorTest, ProgramBeyondTheBankLeavesNoPatch)
{
    // There are only three programs. Unlike -1, an index past the end is taken over: it becomes
    // current without a report, and both processor and sampler are left without a patch.
    processor->setCurrentProgram (7);

    EXPECT_TRUE (fixture.reports.empty());
    EXPECT_EQ (processor->getCurrentProgram(), 7);
    EXPECT_EQ (processor->getCurrentPatch(), nullptr);
    EXPECT_EQ (processor->getSampler().getPatchDefinition(), nullptr);

    // The state without a patch is not final, and a valid program loads as usual.
    processor->setCurrentProgram (1);
    EXPECT_EQ (processor->getCurrentPatch()->name, "Second");
}

TEST_F (ProcessorTest, ReloadPatchesReselectsTheCurrentPatchByName)
{
    processor->setCurrentProgram (1);
    // The loose document now takes the container's place. It gives "Second" a gain of -6 dB where
    // the container had 30, so the gain shows that the patch was written again.
    fixture.looseXmlFile().replaceWithText (
        "<Instrument><Patches><Patch name=\"New\"/><Patch name=\"Second\"><Setup gainDb=\"-6\"/></Patch></Patches></Instrument>");

    processor->reloadPatches();

    EXPECT_TRUE (fixture.reports.empty());
    EXPECT_EQ (processor->getNumPrograms(), 2);
    EXPECT_EQ (processor->getCurrentProgram(), 1);
    ASSERT_NE (processor->getCurrentPatch(), nullptr);
    // The reload refills the bank, so the pointer must be the one to the new patch and not one
    // kept from before.
    EXPECT_EQ (processor->getCurrentPatch(), processor->getPatchBank().getPatchDefinitionAt (1));
    EXPECT_FLOAT_EQ (processor->getPluginParameters().gain->get(), gainOfDb (-6.0f));
}

TEST_F (ProcessorTest, ReloadWithoutTheCurrentPatchLeavesNoneSelected)
{
    fixture.looseXmlFile().replaceWithText ("<Instrument><Patches><Patch name=\"Other\"/></Patches></Instrument>");

    processor->reloadPatches();

    EXPECT_TRUE (fixture.reports.empty());
    EXPECT_EQ (processor->getNumPrograms(), 1);
    // No patch is named "First" any more. The index becomes -1 and no other patch is chosen, so
    // the sampler must let go of the old patch too.
    EXPECT_EQ (processor->getCurrentProgram(), -1);
    EXPECT_EQ (processor->getCurrentPatch(), nullptr);
    EXPECT_EQ (processor->getSampler().getPatchDefinition(), nullptr);

    // Possible because the index is -1 after the reload. Had it stayed 0, this would count as
    // selecting the current program and do nothing.
    processor->setCurrentProgram (0);
    EXPECT_EQ (processor->getCurrentPatch()->name, "Other");
}

TEST_F (ProcessorTest, ReloadOfARejectedDocumentEmptiesTheBank)
{
    fixture.looseXmlFile().replaceWithText ("not xml");

    // The old patches do not survive a document that cannot be read: the bank is emptied, and the
    // user is told the line and column.
    processor->reloadPatches();

    const std::vector<ReportedError> expected { { "Instrument setup unreadable", "Could not load patch configuration.\n"
                                                  "Vormak_Halvic.xml, line 1, column 1: the text here is not XML syntax" } };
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
    // Filled with 0.5 so that a block which only added to the buffer, without clearing it first,
    // would not come out silent.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 32);

    // A note from the on-screen keyboard has to be in the state before the block runs. The block
    // then merges it into the MIDI buffer it was given, which is why that buffer holds one event
    // afterwards.
    processor->getKeyboardState().noteOn (1, 64, 0.5f);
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
    // Goes through the overload for double, which must also clear its output and pass the host's
    // notes to the keyboard, although the processor says it does not support double precision.
    processor->processBlock (doubles, hostMidi);
    EXPECT_TRUE (processor->getKeyboardState().isNoteOn (2, 70));
    EXPECT_EQ (doubles.getMagnitude (0, 32), 0.0);

    processor->releaseResources();
    // Releasing the resources also lifts held keys. The mask has one bit for each of the 16
    // channels.
    EXPECT_FALSE (processor->getKeyboardState().isNoteOnForChannels (0xffff, 70));
}

TEST_F (ProcessorTest, EveryPatchStreamsThroughALoaderOfItsOwnAndIsFreedOnceLetGo)
{
    juce::AudioBuffer<float> buffer (2, 32);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    auto* firstLoader = processor->getSampler().getPlayingLoader();
    ASSERT_NE (firstLoader, nullptr);

    // Many changes between two blocks: only the last is taken up.
    for (int i = 0; i < 10; ++i)
        processor->setCurrentProgram (i % 2 == 0 ? 1 : 0);
    processor->setCurrentProgram (1);
    EXPECT_EQ (processor->getSampler().getNumPublishedPatches(), 2);

    processor->processBlock (buffer, midi);
    EXPECT_NE (processor->getSampler().getPlayingLoader(), firstLoader);
    EXPECT_EQ (processor->getSampler().getPatchDefinition()->name, "Second");

    // The patch let go is freed on the message thread.
    processor->getSampler().collectRetired();
    EXPECT_EQ (processor->getSampler().getNumPublishedPatches(), 1);
}

//==============================================================================
namespace
{
// A 16-bit ramp whose frame i holds i / 256 exactly, recorded at the output
// rate, so a note at the centre reads it frame by frame.
constexpr int rampFrames = 256;
// Equal to the sample's own rate, so the centre note advances by exactly one frame per output
// sample.
constexpr double playRate = 48000.0;

// The ramp rises from 0 to 255 / 256. An output value times 256 is therefore the frame that was
// read, which lets tests compare samples exactly.
ContainerWriter::Sample rampSample()
{
    std::vector<float> values (rampFrames);
    for (int i = 0; i < rampFrames; ++i)
        values[(size_t) i] = (float) i / 256.0f;
    return ContainerWriter::makeSample ("ramp", values, 16, 48000);
}

// The voice count is passed as text so that values outside any sensible range can be written into
// the document as they are.
juce::String voicesPatch (const char* name, const char* numVoices)
{
    return juce::String ("<Patch name=\"") + name + "\"><Setup numVoices=\"" + numVoices + "\"/>"
           "<Sounds><Sound name=\"Ramp\" noteRangeFrom=\"0\" noteRangeTo=\"127\" centerNote=\"60\"/></Sounds></Patch>";
}

// "Play" is neutral: no attack or release and no effect of velocity, so output equals sample times
// pan. "Busy" uses layers, a mono group, legato, a keyswitch, pressure and the wheel together.
// "Broken" has one complete sound and one whose samples are partly absent. The last three differ
// only in their voice count.
const juce::String playbackDocument =
    "<Instrument>"
    "<Sounds>"
    "<Sound name=\"Ramp\"><SoundElement sample=\"ramp\" velocityRangeFrom=\"0\" velocityRangeTo=\"1\"/></Sound>"
    "<Sound name=\"Layers\" xFade=\"true\" velLayers=\"2\"><SoundElement sample=\"ramp\"/><SoundElement sample=\"ramp\"/></Sound>"
    "<Sound name=\"Gone\"><SoundElement sample=\"missingA\"/><SoundElement sample=\"ramp\"/><SoundElement sample=\"missingB\"/></Sound>"
    "</Sounds>"
    "<Patches>"
    "<Patch name=\"Play\">"
    "<Setup numVoices=\"4\" gainDb=\"0\" pan=\"0.5\" veloSens=\"0\"/>"
    "<AHDSREnvelope attackTime=\"0\" sustainDb=\"0\" releaseTime=\"0\"/>"
    "<Sounds><Sound name=\"Ramp\" noteRangeFrom=\"0\" noteRangeTo=\"127\" centerNote=\"60\"/></Sounds>"
    "</Patch>"
    "<Patch name=\"Busy\">"
    "<Setup numVoices=\"3\" veloSens=\"1.5\" monophonic=\"false\"/>"
    "<AHDSREnvelope attackTime=\"0.001\" holdTime=\"0.001\" decayTime=\"0.001\" sustainDb=\"-6\" releaseTime=\"0.002\"/>"
    "<Pressure mode=\"VELOCITYPRESSUREABS\" controller=\"1\"/>"
    "<Pitchwheel mode=\"CONTINUOUS\" rangeSt=\"2\"/>"
    "<Legato mode=\"SIMPLE\" releaseTime=\"0.001\" offsetTime=\"0.0001\" attackTime=\"0.002\"/>"
    "<KeyGroups><KeyGroup name=\"mono\" mono=\"true\" rangeFromKey=\"60\" rangeToKey=\"65\" bevel=\"0.5\"/></KeyGroups>"
    "<Keyswitches rangeFromKey=\"24\" rangeToKey=\"25\"><Keyswitch name=\"alt\" key=\"0\" type=\"SOUNDSET\" parameter=\"1\"/></Keyswitches>"
    "<Sounds><Sound name=\"Layers\" noteRangeFrom=\"0\" noteRangeTo=\"127\" centerNote=\"60\"/>"
    "<Sound name=\"Ramp\" noteRangeFrom=\"40\" noteRangeTo=\"80\" centerNote=\"55\" layer=\"1\" soundSet=\"1\"/></Sounds>"
    "</Patch>"
    "<Patch name=\"Broken\"><Setup numVoices=\"4\"/>"
    "<Sounds><Sound name=\"Ramp\" noteRangeFrom=\"0\" noteRangeTo=\"127\" centerNote=\"60\"/>"
    "<Sound name=\"Gone\" noteRangeFrom=\"0\" noteRangeTo=\"127\" centerNote=\"60\"/></Sounds>"
    "</Patch>"
    + voicesPatch ("NoVoices", "0") + voicesPatch ("ManyVoices", "10000") + voicesPatch ("NegativeVoices", "-3")
    + "</Patches>"
    "</Instrument>";

// The values are program indices, so their order must be that of the patches in the document
// above.
enum PlaybackProgram { play, busy, broken, noVoices, manyVoices, negativeVoices };

// Starts with the "Play" patch selected and the processor prepared, so a test can process blocks
// right away.
class PlaybackTest : public ::testing::Test
{
protected:
    PlaybackTest()
    {
        fixture.writeBin (ContainerWriter().addSetupXml (playbackDocument).addSamples ({ rampSample() }));
        processor = fixture.makeProcessor();
        // 512 is the largest block announced here. The tests on this fixture keep their buffers
        // within it.
        processor->prepareToPlay (playRate, 512);
    }

    ProcessorFixture fixture;
    std::unique_ptr<CorvaneAudioProcessor> processor;
};
} // namespace

TEST_F (PlaybackTest, ANotePlaysTheSampleThroughProcessBlock)
{
    ASSERT_TRUE (fixture.reports.empty());
    ASSERT_EQ (processor->getCurrentPatch()->name, "Play");

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 8);
    processor->processBlock (buffer, midi);

    // Flat envelope, unit gains, velocity without effect; the patch pan of
    // 0.5 halves the left side.
    for (int i = 0; i < 128; ++i)
    {
        // The note starts at sample 8 of the block, so sample 8 reads frame 0 and sample 127 reads
        // frame 119.
        const float expected = i < 8 ? 0.0f : (float) (i - 8) / 256.0f;
        ASSERT_EQ (buffer.getSample (0, i), expected * 0.5f) << i;
        ASSERT_EQ (buffer.getSample (1, i), expected) << i;
    }

    // The next block goes on where the last one stopped; the note-off at 10
    // ends it at once (release 0).
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 10);
    processor->processBlock (buffer, midi);
    // Frame 120 follows the 119 that ended the first block. The last audible value is 129 / 256 at
    // sample 9, as the note-off at 10 takes effect on its own sample.
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (buffer.getSample (1, i), i < 10 ? (float) (120 + i) / 256.0f : 0.0f) << i;
}

TEST_F (PlaybackTest, MissingSamplesAreListedAndNothingPlays)
{
    processor->setCurrentProgram (broken);

    const std::vector<ReportedError> expected { { "Samples missing", "Samples not loaded:\n\nmissingA\nmissingB\n" } };
    EXPECT_EQ (fixture.reports, expected);
    EXPECT_EQ (processor->getCurrentPatch(), nullptr);
    EXPECT_EQ (processor->getCurrentProgram(), (int) broken);
    ProcessorFixture::takeUpPatch (*processor);
    EXPECT_EQ (processor->getSampler().getPatchDefinition(), nullptr);
    EXPECT_EQ (processor->getSampler().getNumSounds(), 0);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);

    // A good patch afterwards plays again.
    processor->setCurrentProgram (play);
    EXPECT_NE (processor->getCurrentPatch(), nullptr);
    ProcessorFixture::takeUpPatch (*processor);
    EXPECT_EQ (processor->getSampler().getNumSounds(), 1);
}

TEST (ProcessorPatchChange, ExhaustedMemoryIsReportedAndLeavesNoPatch)
{
    if (! AllocationCounter::available)
        GTEST_SKIP() << "allocation failures are not injected in sanitiser builds";

    // The second patch needs a 4 MB float buffer for its one long sample.
    ProcessorFixture fixture;
    // The short sample has 100 frames and the long one 1 << 20. At 4 bytes per float the long one
    // needs 4 MB, far more than the size given to the injector below.
    ContainerWriter writer;
    writer.addSetupXml ("<Instrument><Sounds>"
                        "<Sound name=\"short\"><SoundElement sample=\"s\" velocityRangeTo=\"1\"/></Sound>"
                        "<Sound name=\"long\"><SoundElement sample=\"l\" velocityRangeTo=\"1\"/></Sound>"
                        "</Sounds><Patches>"
                        "<Patch name=\"Short\"><Setup/><Sounds><Sound name=\"short\" noteRangeFrom=\"0\" noteRangeTo=\"127\" centerNote=\"60\"/></Sounds></Patch>"
                        "<Patch name=\"Long\"><Setup/><Sounds><Sound name=\"long\" noteRangeFrom=\"0\" noteRangeTo=\"127\" centerNote=\"60\"/></Sounds></Patch>"
                        "</Patches></Instrument>");
    writer.addSamples ({ ContainerWriter::makeSample ("s", std::vector<float> (100, 0.5f), 16),
                         ContainerWriter::makeSample ("l", std::vector<float> (1 << 20, 0.5f), 16) });
    fixture.writeBin (writer);

    auto processor = fixture.makeProcessor();
    // Shows that the first patch loaded, so the null patch further down is a result of the failed
    // change.
    ASSERT_NE (processor->getCurrentPatch(), nullptr);

    {
        // Lives only inside this block. The vectors and strings built for the comparisons below
        // must be able to allocate again.
        AllocationFailureInjector noMemory (1 << 20);
        processor->setCurrentProgram (1);
    }

    const std::vector<ReportedError> expected { { "", "Out of memory" } };
    EXPECT_EQ (fixture.reports, expected);
    // After the failure not even the former patch is kept: processor and sampler both end up
    // without one.
    EXPECT_EQ (processor->getCurrentPatch(), nullptr);
    EXPECT_EQ (processor->getSampler().getPatchDefinition(), nullptr);

    // With memory back, the same patch loads.
    processor->setCurrentProgram (0);
    // The step through program 0 is needed, because selecting the program that is already current
    // does nothing and would not try the load again.
    processor->setCurrentProgram (1);
    ASSERT_NE (processor->getCurrentPatch(), nullptr);
    EXPECT_EQ (processor->getCurrentPatch()->name, "Long");
}

TEST_F (PlaybackTest, VoiceCountsFromTheDocumentAreHeldToASaneRange)
{
    // program, voices
    const std::vector<std::pair<int, int>> cases = {
        { play, 4 }, { busy, 3 }, { noVoices, 0 }, { manyVoices, Limits::maxVoices }, { negativeVoices, 0 },
    };
    for (const auto& [program, voices] : cases)
    {
        SCOPED_TRACE (program);
        processor->setCurrentProgram (program);
        ASSERT_NE (processor->getCurrentPatch(), nullptr);
        ProcessorFixture::takeUpPatch (*processor, 512);
        EXPECT_EQ (processor->getSampler().getNumVoices(), voices);

        // Playing more notes than voices neither crashes nor goes wild.
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        for (int note = 50; note < 70; ++note)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), note - 50);
        processor->processBlock (buffer, midi);
        EXPECT_LE (buffer.getMagnitude (1, 0, 64), (float) voices * 2.0f);
        EXPECT_EQ (exactlyEquals (buffer.getMagnitude (0, 64), 0.0f), voices == 0);
    }
    EXPECT_EQ (Limits::maxVoices, 512);
}

TEST_F (PlaybackTest, PlayingAllocatesNothingAfterAWarmUp)
{
    if (! AllocationCounter::available)
        GTEST_SKIP() << "allocations are not counted in sanitiser builds";

    processor->setCurrentProgram (busy);
    ASSERT_TRUE (fixture.reports.empty());

    // A phrase that starts, sounds, steals, releases and ends notes in every
    // way the patch allows: two layers, a mono key group with legato, a
    // keyswitch, pressure and the wheel.
    std::vector<juce::MidiBuffer> blocks (12);
    // Block b moves its notes up by b, so keys and voices change from block to block. With at most
    // three voices in this patch, the many note-ons force some to be taken over.
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        auto& midi = blocks[b];
        const int base = 40 + (int) b;
        midi.addEvent (juce::MidiMessage::noteOn (1, base, 0.3f), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, base + 12, 0.9f), 5);
        // Cycles through keys 60 to 65 of the mono group. These notes get no note-off of their
        // own, so the next one can meet a note that is still held, as legato needs.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (int) b % 6, 0.7f), 9);   // mono key group
        midi.addEvent (juce::MidiMessage::noteOn (1, 24, 1.0f), 12);                // keyswitch down
        midi.addEvent (juce::MidiMessage::noteOn (1, base + 7, 1.0f), 13);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (int) b * 10), 20);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, (int) b * 1000), 30);
        midi.addEvent (juce::MidiMessage::noteOff (1, 24), 40);
        midi.addEvent (juce::MidiMessage::noteOff (1, base), 50 + (int) b);
        midi.addEvent (juce::MidiMessage::noteOff (1, base + 12), 300);
        midi.addEvent (juce::MidiMessage::noteOff (1, base + 7), 400);
    }
    juce::AudioBuffer<float> buffer (2, 512);

    // Warm-up: the first notes of a voice may size what they keep.
    for (auto& midi : blocks)
    {
        // A copy, because processing can add events to the buffer it is given, and the second pass
        // must play the same phrase.
        juce::MidiBuffer copy (midi);
        processor->processBlock (buffer, copy);
    }

    // Copied before counting starts, so that the copies' own allocations are not included.
    std::vector<juce::MidiBuffer> copies (blocks);
    long long allocations = 0;
    for (auto& midi : copies)
    {
        // A new counter for each block, created just before processing, so that little but the
        // block itself is measured.
        AllocationCounter counter;
        processor->processBlock (buffer, midi);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
    // Silence would allocate nothing either, so the phrase must be heard for the zero above to
    // mean anything.
    EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f) << "the phrase sounds";
}

TEST_F (PlaybackTest, ProgramChangesWhileBlocksRender)
{
    // Shared between the audio thread and this one, hence atomic.
    std::atomic<bool> stop { false };
    std::atomic<bool> nonFinite { false };
    std::atomic<int> blocksRendered { 0 };

    // Plays the part of the host's audio thread. It refers to the test's local variables, so it
    // must be joined before they go out of scope.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        int note = 40;
        while (! stop)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, note - 3), 32);
            // Climbs from key 40 to 80 and starts over. Each block ends the note begun three
            // blocks earlier, so several notes are sounding whenever the program changes.
            note = note < 80 ? note + 1 : 40;
            processor->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        nonFinite = true;
            ++blocksRendered;
        }
    });

    for (int i = 0; i < 40; ++i)
    {
        processor->setCurrentProgram (i % 2 == 0 ? busy : play);
        // Holds the next change back until rendering has kept pace, for example 78 blocks before
        // the last round ends. Without this wait all forty changes could be over before the audio
        // thread had done much.
        while (blocksRendered < 2 * i)
            std::this_thread::yield();
    }

    stop = true;
    // The flag must be set before joining, or the thread would never leave its loop. After the
    // join the results can be read without a race.
    audio.join();
    EXPECT_FALSE (nonFinite);
    EXPECT_TRUE (fixture.reports.empty());
    // Even rounds select "Busy" and odd ones "Play". The last round is 39, so "Play" is left.
    EXPECT_EQ (processor->getCurrentPatch()->name, "Play");
}

TEST (ProcessorStreamedPatch, ALongSampleSoundsToItsEnd)
{
    // Longer than the preload and two loads at their smallest, so the patch's
    // streaming settings would stream it.
    constexpr int frames = 1024 + 2 * 1024 + 1000;
    // The sample has 4072 frames, with 1024 preloaded and 1024 per load, so reaching its end takes
    // more than one load. Envelope and velocity are neutral, which leaves the constant 0.25
    // unchanged at the output.
    const juce::String document =
        "<Instrument><Sounds><Sound name=\"Long\"><SoundElement sample=\"long\" velocityRangeFrom=\"0\" velocityRangeTo=\"1\"/></Sound></Sounds>"
        "<Patches><Patch name=\"Streamed\"><Setup numVoices=\"2\" veloSens=\"0\"/>"
        "<AHDSREnvelope attackTime=\"0\" sustainDb=\"0\" releaseTime=\"0\"/>"
        "<Dfd dfd=\"true\" numRingBuffers=\"4\" preloadFrames=\"1024\" loadFrames=\"1024\" loadAtFramesLeft=\"512\"/>"
        "<Sounds><Sound name=\"Long\" noteRangeFrom=\"0\" noteRangeTo=\"127\" centerNote=\"60\"/></Sounds>"
        "</Patch></Patches></Instrument>";

    ProcessorFixture fixture;
    fixture.writeBin (ContainerWriter().addSetupXml (document).addSamples (
        { ContainerWriter::makeSample ("long", std::vector<float> (frames, 0.25f), 16, 48000) }));
    auto processor = fixture.makeProcessor();
    ASSERT_TRUE (fixture.reports.empty());
    // Offline, so every refill lands before it is read however fast the blocks come.
    processor->setNonRealtime (true);
    processor->prepareToPlay (playRate, 256);

    // The last frame is only ever the right point of an interpolation, so the
    // note sounds for one frame less than the sample holds.
    int sounding = 0, wrong = 0;
    juce::AudioBuffer<float> buffer (2, 256);
    // Runs at least 512 samples past the end of the sample: 18 blocks of 256 make 4608, so a note
    // that failed to stop would be counted as well.
    for (int block = 0; block * 256 < frames + 512; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        processor->processBlock (buffer, midi);

        for (int i = 0; i < 256; ++i)
        {
            const float value = buffer.getSample (1, i);
            sounding += ! exactlyEquals (value, 0.0f) ? 1 : 0;
            // Only silence and exactly 0.25 are right. A late or misplaced refill could show up as
            // another value here or as too few sounding samples in the other count.
            wrong += ! exactlyEquals (value, 0.0f) && ! exactlyEquals (value, 0.25f) ? 1 : 0;
        }
    }

    // 4071 of the 4072 frames. Both a gap in the middle and a note that ends early or late would
    // change this number.
    EXPECT_EQ (sounding, frames - 1);
    EXPECT_EQ (wrong, 0);
}

TEST (ProcessorKeyswitches, AKeyswitchReachesTheHostParametersAfterTheBlock)
{
    ProcessorFixture fixture;
    // The keyswitch range starts at note 24, so key 0 is note 24 and selects sound set 3, while
    // key 1 is note 25 and toggles legato. Both are permanent and last beyond the release of the
    // key.
    fixture.writeBin ("<Instrument><Sounds><Sound name=\"Ramp\"><SoundElement sample=\"ramp\" velocityRangeTo=\"1\"/></Sound></Sounds>"
                      "<Patches><Patch name=\"Switches\"><Setup numVoices=\"2\"/>"
                      "<Keyswitches rangeFromKey=\"24\" rangeToKey=\"25\">"
                      "<Keyswitch name=\"set\" key=\"0\" type=\"SOUNDSET\" parameter=\"3\" permanent=\"true\"/>"
                      "<Keyswitch name=\"legato\" key=\"1\" type=\"SIMPLELEGATO\" permanent=\"true\"/></Keyswitches>"
                      "<Sounds><Sound name=\"Ramp\" noteRangeFrom=\"40\" noteRangeTo=\"80\" centerNote=\"60\"/></Sounds>"
                      "</Patch></Patches></Instrument>",
                      { "ramp" });
    auto processor = fixture.makeProcessor();
    ASSERT_TRUE (fixture.reports.empty());
    processor->prepareToPlay (playRate, 64);
    auto& p = processor->getPluginParameters();

    // A host hears each changed parameter once.
    struct Host : juce::AudioProcessorParameter::Listener
    {
        // Notes down the index of each parameter that changes, which shows the order of the
        // changes and any repeats.
        void parameterValueChanged (int index, float) override { changed.push_back (index); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<int> changed;
    } host;
    p.soundSet->addListener (&host);
    p.legatoMode->addListener (&host);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 24, 1.0f), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 25, 1.0f), 5);
    // Letting go of the key must not undo a permanent keyswitch, so legato is still on after the
    // block.
    midi.addEvent (juce::MidiMessage::noteOff (1, 25), 6);
    processor->processBlock (buffer, midi);

    EXPECT_EQ (p.soundSet->get(), 3);
    EXPECT_EQ (p.legatoMode->getIndex(), 1);
    // One notification for each parameter, the sound set before legato, in the order the keys were
    // pressed and not in that of the parameter indices, which are 102 and 95.
    EXPECT_EQ (host.changed, (std::vector<int> { p.soundSet->getParameterIndex(), p.legatoMode->getParameterIndex() }));
    // The sampler only notes what a keyswitch changed, and the processor passes it on to the
    // parameters. The report has to be emptied in doing so, or the next block would deliver it
    // again.
    EXPECT_TRUE (processor->getSampler().getKeyswitchReport().isEmpty()) << "the processor took the report";

    // The toggle turns legato off again in a later block; the set stays.
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 25, 1.0f), 10);
    processor->processBlock (buffer, midi);
    // A second press of the same permanent key switches the mode back, while the sound set, whose
    // key was not pressed again, keeps its value.
    EXPECT_EQ (p.legatoMode->getIndex(), 0);
    EXPECT_EQ (p.soundSet->get(), 3);

    // The listener was created after the processor and is destroyed before it, so it must be
    // unhooked first.
    p.soundSet->removeListener (&host);
    p.legatoMode->removeListener (&host);
}
