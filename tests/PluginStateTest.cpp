#include <gtest/gtest.h>

#include "ProcessorFixture.h"
#include "plugin/PluginState.h"

namespace
{
// Alpha is program 0 and Beta program 1. Gain is given in decibels but held as a factor: -6 dB
// becomes 10^(-6/20), about 0.501. The two patches differ in gain and pan, so loading the wrong
// one shows up in the values.
const juce::String setupDocument =
    "<Instrument><Patches>"
    "<Patch name=\"Alpha\"><Setup gainDb=\"-6\" pan=\"-0.5\"/></Patch>"
    "<Patch name=\"Beta\"><Setup gainDb=\"6\" pan=\"0.5\"/>"
    "<Pressure mode=\"PRESSUREABS\" controller=\"2\"/></Patch>"
    "</Patches></Instrument>";

// A state as the build before the filter offsets wrote it (layout 2): the
// second patch, the gain, the release and key group 4's pan moved.
const char* const stateBeforeFilterOffsets = R"(<?xml version="1.0" encoding="UTF-8"?>
<MYPLUGINSETTINGS patch="Beta" gain="0.2082159072160721" pan="0.75" tuneSt="0.5" tune="0.5"
    veloSens="0.375" bevel="0.5" offsetT="0.0" attackT="0.0" holdT="0.0" decayT="0.0" sustainDb="1.0"
    releaseT="0.1000000014901161" layer0GainDb="0.2510004937648773" layer1GainDb="0.2510004937648773"
    layer2GainDb="0.2510004937648773" layer3GainDb="0.2510004937648773" kg0Mono="0.0"
    kg0GainDb="0.06309572607278824" kg0Pan="0.5" kg0TuneSt="0.5" kg0Tune="0.5" kg0Bevel="0.5"
    kg1Mono="0.0" kg1GainDb="0.06309572607278824" kg1Pan="0.5" kg1TuneSt="0.5" kg1Tune="0.5"
    kg1Bevel="0.5" kg2Mono="0.0" kg2GainDb="0.06309572607278824" kg2Pan="0.5" kg2TuneSt="0.5"
    kg2Tune="0.5" kg2Bevel="0.5" kg3Mono="0.0" kg3GainDb="0.06309572607278824" kg3Pan="0.5"
    kg3TuneSt="0.5" kg3Tune="0.5" kg3Bevel="0.5" kg4Mono="0.0" kg4GainDb="0.06309572607278824"
    kg4Pan="0.3499999940395355" kg4TuneSt="0.5" kg4Tune="0.5" kg4Bevel="0.5" kg5Mono="0.0"
    kg5GainDb="0.06309572607278824" kg5Pan="0.5" kg5TuneSt="0.5" kg5Tune="0.5" kg5Bevel="0.5"
    kg6Mono="0.0" kg6GainDb="0.06309572607278824" kg6Pan="0.5" kg6TuneSt="0.5" kg6Tune="0.5"
    kg6Bevel="0.5" kg7Mono="0.0" kg7GainDb="0.06309572607278824" kg7Pan="0.5" kg7TuneSt="0.5"
    kg7Tune="0.5" kg7Bevel="0.5" kg8Mono="0.0" kg8GainDb="0.06309572607278824" kg8Pan="0.5"
    kg8TuneSt="0.5" kg8Tune="0.5" kg8Bevel="0.5" kg9Mono="0.0" kg9GainDb="0.06309572607278824"
    kg9Pan="0.5" kg9TuneSt="0.5" kg9Tune="0.5" kg9Bevel="0.5" kg10Mono="0.0"
    kg10GainDb="0.06309572607278824" kg10Pan="0.5" kg10TuneSt="0.5" kg10Tune="0.5" kg10Bevel="0.5"
    kg11Mono="0.0" kg11GainDb="0.06309572607278824" kg11Pan="0.5" kg11TuneSt="0.5" kg11Tune="0.5"
    kg11Bevel="0.5" pressureMode="0.5" pressureController="0.015748031437397" pitchWheelMode="0.0"
    pitchWheelRange="0.5" pitchWheelRetriggerReleaseT="0.0" pitchWheelRetriggerOffsetT="0.0"
    pitchWheelRetriggerAttackT="0.0" legatoMode="0.0" legatoReleaseT="0.0" legatoOffsetT="0.0"
    legatoAttackT="0.0" ksRangeShift="0.5" plRangeShift="0.5" monoMode="0.0" soundSet="0.0" dfd="0.0"
    dfdPreloadFrames="0.0" dfdLoadFrames="0.0" dfdLoadAtFramesLeft="0.0" stateVersion="2"/>)";

// Values are normalised to 0..1 and kept in parameter order, so an entry can be looked up by
// getParameterIndex().
std::vector<float> valuesOf (CorvaneAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

juce::MemoryBlock stateOf (CorvaneAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Adds the binary framing that setStateInformation expects, so a test can load XML it built or
// altered by hand.
juce::MemoryBlock wrap (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

void restore (CorvaneAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Two processors on one data folder, as a host reopening a project has.
class StateTest : public ::testing::Test
{
protected:
    // The bin has to be on disk before the processors are made, since the tests count on both
    // starting with Alpha current.
    StateTest()
    {
        fixture.writeBin (setupDocument);
        saver = fixture.makeProcessor();
        loader = fixture.makeProcessor();
    }

    // Declared first, so it is destroyed after both processors.
    ProcessorFixture fixture;
    std::unique_ptr<CorvaneAudioProcessor> saver;
    std::unique_ptr<CorvaneAudioProcessor> loader;
};
} // namespace

TEST_F (StateTest, SavedElementHoldsThePatchAndEveryParameter)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (*saver).getData(), (int) stateOf (*saver).getSize());

    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MYPLUGINSETTINGS");
    ASSERT_EQ (xml->getNumAttributes(), 111);
    EXPECT_EQ (xml->getAttributeName (0), "patch");
    EXPECT_EQ (xml->getAttributeValue (0), "Alpha");
    EXPECT_EQ (xml->getAttributeName (1), "gain");
    EXPECT_EQ (xml->getAttributeName (107), "dfdLoadAtFramesLeft");
    EXPECT_EQ (xml->getAttributeName (108), "cutoff");
    EXPECT_EQ (xml->getAttributeName (109), "resonance");
    EXPECT_EQ (xml->getAttributeName (110), "stateVersion");
    EXPECT_EQ (PluginState::version (*xml), PluginState::currentVersion);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("pan"), 0.25);   // -0.5 normalised
    EXPECT_EQ (xml->getNumChildElements(), 0);
}

TEST_F (StateTest, RoundTripRestoresProgramAndEveryValue)
{
    saver->setCurrentProgram (1);
    auto& p = saver->getPluginParameters();
    *p.gain = 3.3f;
    *p.soundSet = 3;
    *p.kgPan[4] = -0.3f;
    *p.pressureController = 64;
    *p.monoMode = true;
    *p.dfdLoadFrames = 3000;
    *p.cutoff = -1200.0f;
    *p.resonance = 6.0f;

    restore (*loader, stateOf (*saver));

    EXPECT_TRUE (fixture.reports.empty());
    EXPECT_EQ (loader->getCurrentProgram(), 1);
    EXPECT_EQ (loader->getCurrentPatch()->name, "Beta");
    EXPECT_EQ (valuesOf (*loader), valuesOf (*saver));
    EXPECT_EQ (loader->getPluginParameters().soundSet->get(), 3);
    EXPECT_EQ (loader->getPluginParameters().pressureController->getCurrentChoiceName(), "064-Damper Pedat (Sustain)");
    EXPECT_FLOAT_EQ (loader->getPluginParameters().cutoff->get(), -1200.0f);
    EXPECT_FLOAT_EQ (loader->getPluginParameters().resonance->get(), 6.0f);
}

// A project saved before the filter offsets existed sounded without them: it
// restores them to none, wherever this instance had them, and everything it
// holds as it was saved.
TEST_F (StateTest, StateOfTheLayoutBeforeTheFilterOffsetsRestoresThemToTheirDefaults)
{
    const auto xml = juce::parseXML (stateBeforeFilterOffsets);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (PluginState::version (*xml), 2);
    auto& p = loader->getPluginParameters();

    for (const bool withVersion : { true, false })
    {
        SCOPED_TRACE (withVersion ? "layout 2" : "no version");
        auto stored = *xml;
        if (! withVersion)
            stored.removeAttribute ("stateVersion");
        *p.cutoff = 2400.0f;
        *p.resonance = -12.0f;

        restore (*loader, wrap (stored));

        EXPECT_EQ (loader->getCurrentPatch()->name, "Beta");
        EXPECT_FLOAT_EQ (p.cutoff->get(), 0.0f);
        EXPECT_FLOAT_EQ (p.resonance->get(), 0.0f);
        EXPECT_FLOAT_EQ (p.gain->get(), 3.3f);
        EXPECT_FLOAT_EQ (p.releaseT->get(), 2.0f);
        EXPECT_FLOAT_EQ (p.kgPan[4]->get(), -0.3f);
    }

    // Saved again, the state holds the offsets in the current layout.
    const auto resaved = stateOf (*loader);
    const auto again = juce::AudioProcessor::getXmlFromBinary (resaved.getData(), (int) resaved.getSize());
    EXPECT_EQ (PluginState::version (*again), PluginState::currentVersion);
    EXPECT_DOUBLE_EQ (again->getDoubleAttribute ("cutoff", -1.0), 0.5);
    EXPECT_DOUBLE_EQ (again->getDoubleAttribute ("resonance", -1.0), 0.5);
}

// A state of the current layout that lacks a value keeps the instance's, as
// every parameter a state lacks does.
TEST_F (StateTest, StateOfTheCurrentLayoutWithoutTheOffsetsKeepsThem)
{
    juce::XmlElement xml ("MYPLUGINSETTINGS");
    xml.setAttribute ("stateVersion", PluginState::currentVersion);
    xml.setAttribute ("resonance", 0.25);
    *loader->getPluginParameters().cutoff = 2400.0f;

    restore (*loader, wrap (xml));

    EXPECT_FLOAT_EQ (loader->getPluginParameters().cutoff->get(), 2400.0f);
    EXPECT_FLOAT_EQ (loader->getPluginParameters().resonance->get(), -20.0f);
}

TEST_F (StateTest, StatesWithoutAVersionOrOfALaterOneRestoreAsTheyAlwaysDid)
{
    saver->setCurrentProgram (1);
    *saver->getPluginParameters().gain = 3.3f;
    *saver->getPluginParameters().kgPan[4] = -0.3f;
    const auto saved = stateOf (*saver);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());

    for (const auto& version : { juce::String(), juce::String ("7") })
    {
        auto loaderOfVersion = fixture.makeProcessor();
        auto stored = *xml;
        if (version.isEmpty())
            stored.removeAttribute ("stateVersion");
        else
            stored.setAttribute ("stateVersion", version);
        EXPECT_EQ (PluginState::version (stored), version.isEmpty() ? 1 : 7);

        restore (*loaderOfVersion, wrap (stored));

        EXPECT_EQ (loaderOfVersion->getCurrentProgram(), 1) << version;
        EXPECT_EQ (valuesOf (*loaderOfVersion), valuesOf (*saver)) << version;
    }
}

TEST_F (StateTest, StateOfTheCurrentPatchRestoresValuesOnly)
{
    *saver->getPluginParameters().gain = 0.5f;
    // Compared by address below, so swapping in an equal patch object elsewhere in memory also
    // fails.
    auto* patchBefore = loader->getCurrentPatch();

    restore (*loader, stateOf (*saver));

    EXPECT_EQ (loader->getCurrentPatch(), patchBefore);
    EXPECT_FLOAT_EQ (loader->getPluginParameters().gain->get(), 0.5f);
}

TEST_F (StateTest, StateWhosePatchIsGoneChangesNothing)
{
    saver->setCurrentProgram (1);
    *saver->getPluginParameters().gain = 0.5f;
    auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (*saver).getData(), (int) stateOf (*saver).getSize());
    // No patch in the bin has this name, as when a patch was deleted after the project was saved.
    xml->setAttribute ("patch", "Gamma");
    const auto before = valuesOf (*loader);

    restore (*loader, wrap (*xml));

    EXPECT_EQ (loader->getCurrentProgram(), 0);
    EXPECT_EQ (valuesOf (*loader), before);
}

TEST_F (StateTest, StateWithoutPatchRestoresValuesAndKeepsTheProgram)
{
    juce::XmlElement xml ("MYPLUGINSETTINGS");
    // Attributes hold normalised values: with a range of 0 to 127, 2/127 comes back as 2.
    xml.setAttribute ("soundSet", 2.0 / 127.0);
    xml.setAttribute ("pan", 1.0);

    restore (*loader, wrap (xml));

    EXPECT_EQ (loader->getCurrentProgram(), 0);
    EXPECT_EQ (loader->getPluginParameters().soundSet->get(), 2);
    EXPECT_FLOAT_EQ (loader->getPluginParameters().pan->get(), 1.0f);
    // Missing attributes keep the values the patch wrote.
    EXPECT_FLOAT_EQ (loader->getPluginParameters().gain->get(), std::pow (10.0f, -0.3f));
}

TEST_F (StateTest, UnreadableStateIsIgnored)
{
    const auto valid = stateOf (*saver);
    // The header still announces the full length, though half of the block is gone.
    juce::MemoryBlock truncated (valid.getData(), valid.getSize() / 2);
    juce::MemoryBlock random (4096);
    // The fixed seed gives the same bytes on every run.
    juce::Random rng (42);
    rng.fillBitsRandomly (random.getData(), random.getSize());

    juce::XmlElement otherPlugin ("OTHERPLUGIN");
    otherPlugin.setAttribute ("gain", 1.0);
    juce::XmlElement lowerCase ("mypluginsettings");
    lowerCase.setAttribute ("gain", 1.0);

    // A valid header whose text ends in the lead byte of a four-byte UTF-8 character.
    juce::MemoryBlock cut;
    // Eight header bytes, with a little-endian length of 6, then six bytes of text make 14. The
    // size is passed explicitly because the header contains zeros.
    cut.append ("\x56\x43\x32\x21\x06\x00\x00\x00<a b=\xf0", 14);

    // The framework's framing around any text, as a host stores it.
    const auto framed = [] (const std::string& text)
    {
        juce::MemoryBlock block;
        block.append ("\x56\x43\x32\x21", 4);
        // The length is stored little-endian on any machine. No terminating zero follows the text.
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size());
        block.append (&length, 4);
        block.append (text.data(), text.size());
        return block;
    };

    // The framework's parser recurses once per level (deep nesting overflows
    // the stack) and, on broken UTF-8, can search past the end of the text
    // for good.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";

    // The malformed case has the right tag and a gain, so accepting it would change a value. Its
    // 0xee announces a three-byte character, but "?>" follows directly.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "nested a hundred thousand deep", framed (deep) },
        { "malformed UTF-8", framed ("<MYPLUGINSETTINGS gain=\"1\"><?x \xee?>\xee?></MYPLUGINSETTINGS>") },
        { "empty", {} },
        { "random bytes", random },
        { "truncated", truncated },
        { "another plug-in's element", wrap (otherPlugin) },
        { "tag in other case", wrap (lowerCase) },
        { "cut inside a character", cut },
    };

    const auto before = valuesOf (*loader);
    // All cases share one loader, so a change made by one would also fail those after it.
    for (const auto& [what, block] : cases)
    {
        SCOPED_TRACE (what);
        restore (*loader, block);
        EXPECT_EQ (valuesOf (*loader), before);
        EXPECT_EQ (loader->getCurrentProgram(), 0);
    }
    // A null pointer with a non-zero size must be ignored too.
    loader->setStateInformation (nullptr, 100);
    EXPECT_EQ (valuesOf (*loader), before);
    EXPECT_TRUE (fixture.reports.empty());
}

TEST_F (StateTest, ValuesThatAreNotNumbersAreSkippedAndOthersHeldToRange)
{
    const auto before = valuesOf (*loader);

    juce::XmlElement xml ("MYPLUGINSETTINGS");
    // The first five must be skipped: plain text, two non-finite values, an empty string and a
    // number too large for a double.
    xml.setAttribute ("gain", "loud");
    xml.setAttribute ("pan", "nan");
    xml.setAttribute ("tune", "inf");
    xml.setAttribute ("tuneSt", "");
    xml.setAttribute ("holdT", "1e999");
    // These are numbers and get applied: 5 is held to 1, the top of the range (2.0), -3 is held to
    // 0, and 0.7 snaps to the choice at index 2.
    xml.setAttribute ("veloSens", "5");
    xml.setAttribute ("soundSet", "-3");
    xml.setAttribute ("pitchWheelMode", "0.7");

    restore (*loader, wrap (xml));

    const auto& p = loader->getPluginParameters();
    // The casts give the list one element type, as the parameters are of different classes.
    for (auto* parameter : { (juce::AudioProcessorParameter*) p.gain, (juce::AudioProcessorParameter*) p.pan,
                             (juce::AudioProcessorParameter*) p.tune, (juce::AudioProcessorParameter*) p.tuneSt,
                             (juce::AudioProcessorParameter*) p.holdT })
        EXPECT_EQ (parameter->getValue(), before[(size_t) parameter->getParameterIndex()]);

    EXPECT_FLOAT_EQ (p.veloSens->get(), 2.0f);
    EXPECT_EQ (p.soundSet->get(), 0);
    EXPECT_EQ (p.pitchWheelMode->getIndex(), 2);

    // Also catches a stored NaN, since every comparison with it is false.
    for (auto* parameter : loader->getParameters())
    {
        EXPECT_GE (parameter->getValue(), 0.0f);
        EXPECT_LE (parameter->getValue(), 1.0f);
    }
}

TEST (PluginState, NoCurrentPatchWritesNoPatchAttribute)
{
    ProcessorFixture fixture;
    auto processor = fixture.makeProcessor();
    *processor->getPluginParameters().gain = 2.0f;

    juce::MemoryBlock block;
    processor->getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("patch"));
    EXPECT_EQ (xml->getNumAttributes(), 110) << "the parameters and the version";

    auto other = fixture.makeProcessor();
    other->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (other->getPluginParameters().gain->get(), 2.0f);
}
