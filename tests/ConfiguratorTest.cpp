#include <gtest/gtest.h>

#include "definition/Configurator.h"

#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

namespace
{
// Uses a new Configurator for each call, so what one read leaves for the next can only be in the
// bank.
bool read (const std::string& xml, PatchBank& bank)
{
    Configurator configurator;
    return configurator.configurePatchBankFromXML (xml, bank);
}

// A failed read is recorded but does not stop the caller, because googletest's ASSERT macros work
// only in functions that return void. The bank comes back either way, so callers check its size
// before indexing.
PatchBank readOrFail (const std::string& xml)
{
    PatchBank bank;
    EXPECT_TRUE (read (xml, bank)) << xml;
    return bank;
}

// A document with a small pool and one patch holding the given attributes and sections.
std::string documentWithPatch (const std::string& patchAttributes, const std::string& patchBody)
{
    // The pool stands before the patches because a placement can only copy a sound that was read
    // earlier. The patch attributes go inside the opening tag and need no leading space.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<Instrument>
  <Sounds>
    <Sound name="piano" xFade="1">
      <SoundElement velocityRangeFrom="0" velocityRangeTo="0.5" xFadeVelocityTo="0.75" sample="p_soft"/>
      <SoundElement velocityRangeFrom="0.5" velocityRangeTo="1" sample="p_hard" roundRobinType="CYCLE">
        <Sample name="p_hard2"/>
      </SoundElement>
    </Sound>
  </Sounds>
  <Patches>
    <Patch name="Test" )" + patchAttributes + ">" + patchBody + R"(</Patch>
  </Patches>
</Instrument>)";
}

PatchDefinition readPatch (const std::string& patchAttributes, const std::string& patchBody)
{
    const auto bank = readOrFail (documentWithPatch (patchAttributes, patchBody));
    EXPECT_EQ (bank.getNrOfPatchDefinitions(), 1);
    // Falls back to a default patch when the count is wrong, so a failure shows up as mismatched
    // values and not as an access outside the list.
    return bank.getNrOfPatchDefinitions() == 1 ? bank.patchDefinitions[0] : PatchDefinition();
}

SoundDefinition readPoolSound (const std::string& soundXml)
{
    const auto bank = readOrFail ("<Instrument><Sounds>" + soundXml + "</Sounds></Instrument>");
    EXPECT_EQ (bank.soundDefinitions.size(), 1u);
    // The pool is keyed by name, so the single sound is taken from its first entry; an empty pool
    // gives a default sound instead.
    return bank.soundDefinitions.empty() ? SoundDefinition() : bank.soundDefinitions.begin()->second;
}
} // namespace

TEST (Configurator, ReadsEverySectionOfAPatch)
{
    const auto p = readPatch (R"(rangeFromKey="21" rangeToKey="108")", R"(
      <Setup numVoices="24" gainDb="-3.5" pan="0.25" tuneSt="-2" tune="0.1" veloSens="0.5" monophonic="true"/>
      <Layers><Layer nr="0" gainDb="-1"/><Layer nr="3" gainDb="-4"/></Layers>
      <Pressure mode="VELOCITYPRESSUREABS" controller="11"/>
      <Pitchwheel mode="SEMITONES_RETRIGGER" rangeSt="2" releaseTime="0.1" offsetTime="0.2" attackTime="0.3"/>
      <Legato mode="SIMPLE" releaseTime="0.4" offsetTime="0.5" attackTime="0.6"/>
      <Dfd dfd="1" numRingBuffers="32" preloadFrames="8192" loadFrames="4096" loadAtFramesLeft="1024"/>
      <AHDSREnvelope offsetTime="0.01" attackTime="0.02" holdTime="0.03" decayTime="0.04" sustainDb="-6" releaseTime="0.5"/>
      <Keyswitches rangeFromKey="24" rangeToKey="27">
        <Keyswitch type="SOUNDSET" name="Sustain" key="0" permanent="true" parameter="0"/>
        <Keyswitch type="SIMPLELEGATO" name="Legato" key="2"/>
        <Keyswitch name="Staccato" key="1" parameter="1"/>
      </Keyswitches>
      <KeyGroups>
        <KeyGroup name="Low" mono="yes" rangeFromKey="21" rangeToKey="59" gainDb="-2" pan="-0.5" tuneSt="1" tuneCt="0.25" bevel="0.1"/>
        <KeyGroup name="High"/>
      </KeyGroups>
      <Sounds>
        <Sound name="piano" noteRangeFrom="21" noteRangeTo="108" centerNote="60" gainDb="-1.5"
               tuneSt="3" tuneCt="12" pan="0.75" layer="2" soundSet="1" oneShot="1"/>
      </Sounds>)");

    EXPECT_EQ (p.name, "Test");
    EXPECT_EQ (p.playRangeFrom, 21);
    EXPECT_EQ (p.playRangeTo, 108);

    EXPECT_EQ (p.numVoices, 24);
    EXPECT_FLOAT_EQ (p.gainDb, -3.5f);
    EXPECT_FLOAT_EQ (p.pan, 0.25f);
    EXPECT_EQ (p.tuneSt, -2);
    EXPECT_FLOAT_EQ (p.tune, 0.1f);
    EXPECT_FLOAT_EQ (p.veloSens, 0.5f);
    EXPECT_TRUE (p.monophonic);

    EXPECT_EQ (p.layerGainDb, (std::vector<float> { -1.0f, 0.0f, 0.0f, -4.0f }));

    EXPECT_EQ (p.pressureMode, PatchDefinition::VELOCITYPRESSUREABS);
    EXPECT_EQ (p.pressureController, 11);

    EXPECT_EQ (p.pitchWheelMode, PatchDefinition::SEMITONES_RETRIGGER);
    EXPECT_EQ (p.pitchWheelRange, 2);
    EXPECT_FLOAT_EQ (p.pitchWheelReleaseTime, 0.1f);
    EXPECT_FLOAT_EQ (p.pitchWheelOffsetTime, 0.2f);
    EXPECT_FLOAT_EQ (p.pitchWheelAttackTime, 0.3f);

    EXPECT_EQ (p.legatoMode, PatchDefinition::SIMPLE);
    EXPECT_FLOAT_EQ (p.legatoReleaseTime, 0.4f);
    EXPECT_FLOAT_EQ (p.legatoOffsetTime, 0.5f);
    EXPECT_FLOAT_EQ (p.legatoAttackTime, 0.6f);

    EXPECT_TRUE (p.dfd);
    EXPECT_EQ (p.numRingBuffers, 32);
    EXPECT_EQ (p.preloadFrames, 8192);
    EXPECT_EQ (p.loadFrames, 4096);
    EXPECT_EQ (p.loadAtFramesLeft, 1024);

    const auto& env = p.envelopeDefinition;
    EXPECT_FLOAT_EQ (env.offsetTime, 0.01f);
    EXPECT_FLOAT_EQ (env.attackTime, 0.02f);
    EXPECT_FLOAT_EQ (env.holdTime, 0.03f);
    EXPECT_FLOAT_EQ (env.decayTime, 0.04f);
    EXPECT_FLOAT_EQ (env.sustainDb, -6.0f);
    EXPECT_FLOAT_EQ (env.releaseTime, 0.5f);

    EXPECT_EQ (p.keyswitchRangeFrom, 24);
    EXPECT_EQ (p.keyswitchRangeTo, 27);
    ASSERT_EQ (p.keyswitchDefinitions.size(), 3u);
    EXPECT_TRUE (p.keyswitchDefinitions[0].permanent);
    EXPECT_EQ (p.keyswitchDefinitions[1].type, KeyswitchDefinition::SIMPLELEGATO);
    EXPECT_EQ (p.keyswitchDefinitions[1].key, 2);
    EXPECT_EQ (p.keyswitchDefinitions[1].parameter, -1);
    EXPECT_FALSE (p.keyswitchDefinitions[1].permanent);
    EXPECT_EQ (p.keyswitchDefinitions[2].type, KeyswitchDefinition::SOUNDSET);
    EXPECT_EQ (p.keyswitchDefinitions[2].parameter, 1);
    EXPECT_EQ (p.soundSetNames, juce::StringArray ({ "Sustain", "Staccato" }));

    ASSERT_EQ (p.keyGroups.size(), 2u);
    const auto& low = p.keyGroups[0];
    EXPECT_EQ (low.name, "Low");
    EXPECT_TRUE (low.mono);
    EXPECT_EQ (low.rangeFromKey, 21);
    EXPECT_EQ (low.rangeToKey, 59);
    EXPECT_FLOAT_EQ (low.gainDb, -2.0f);
    EXPECT_FLOAT_EQ (low.pan, -0.5f);
    EXPECT_EQ (low.tuneSt, 1);
    EXPECT_FLOAT_EQ (low.fineTuneSemitones, 0.25f);
    EXPECT_FLOAT_EQ (low.bevel, 0.1f);
    const auto& high = p.keyGroups[1];
    EXPECT_FALSE (high.mono);
    EXPECT_EQ (high.rangeFromKey, 0);
    EXPECT_EQ (high.rangeToKey, 127);

    ASSERT_EQ (p.getNrOfSoundDefinitions(), 1);
    const auto& s = p.soundDefinitions[0];
    EXPECT_EQ (s.name, "piano");
    EXPECT_TRUE (s.xFade);
    EXPECT_EQ (s.soundElementDefinitions.size(), 2u);
    EXPECT_EQ (s.noteRangeFrom, 21);
    EXPECT_EQ (s.noteRangeTo, 108);
    EXPECT_EQ (s.centerNote, 60);
    EXPECT_FLOAT_EQ (s.gainDb, -1.5f);
    EXPECT_EQ (s.tuneSt, 3);
    EXPECT_FLOAT_EQ (s.fineTuneCents, 12.0f);
    EXPECT_FLOAT_EQ (s.pan, 0.75f);
    EXPECT_EQ (s.layer, 2);
    EXPECT_EQ (s.soundSet, 1);
    EXPECT_TRUE (s.oneShot);
}

TEST (Configurator, ReadsAPoolSoundAndItsLayers)
{
    const auto bank = readOrFail (documentWithPatch ("", ""));
    const auto* s = bank.getSoundDefinitionAt ("piano");
    ASSERT_NE (s, nullptr);
    EXPECT_TRUE (s->xFade);
    // Pool sounds are not placed.
    EXPECT_EQ (s->noteRangeFrom, -1);
    EXPECT_EQ (s->noteRangeTo, -1);

    ASSERT_EQ (s->soundElementDefinitions.size(), 2u);
    const auto& soft = s->soundElementDefinitions[0];
    EXPECT_FLOAT_EQ (soft.velocityRangeFrom, 0.0f);
    EXPECT_FLOAT_EQ (soft.velocityRangeTo, 0.5f);
    EXPECT_FLOAT_EQ (soft.xFadeVelocityTo, 0.75f);
    EXPECT_EQ (soft.roundRobinType, SoundElementDefinition::OFF);
    EXPECT_EQ (soft.sampleNames, std::vector<std::string> { "p_soft" });

    const auto& hard = s->soundElementDefinitions[1];
    EXPECT_FLOAT_EQ (hard.xFadeVelocityTo, 0.0f);   // a missing real reads as 0, not the model's -1
    EXPECT_EQ (hard.roundRobinType, SoundElementDefinition::CYCLE);
    // The sample attribute comes first and the nested Sample children follow it.
    EXPECT_EQ (hard.sampleNames, (std::vector<std::string> { "p_hard", "p_hard2" }));
}

// An absent section leaves the values PatchDefinition starts with. These differ from what an empty
// section gives, which the next test checks.
TEST (Configurator, MissingSectionsKeepTheModelDefaults)
{
    const auto p = readPatch ("", "");
    const PatchDefinition model;

    EXPECT_EQ (p.numVoices, 0);
    EXPECT_FLOAT_EQ (p.veloSens, 1.0f);
    EXPECT_EQ (p.pressureController, 1);
    EXPECT_FALSE (p.dfd);
    EXPECT_EQ (p.preloadFrames + p.numRingBuffers + p.loadFrames + p.loadAtFramesLeft, 0);
    EXPECT_EQ (p.keyswitchRangeFrom, -1);
    EXPECT_EQ (p.keyswitchRangeTo, -1);
    EXPECT_EQ (p.playRangeFrom, 0);
    EXPECT_EQ (p.playRangeTo, 127);
    EXPECT_EQ (p.pitchWheelRange, model.pitchWheelRange);
    EXPECT_EQ (p.getNrOfSoundDefinitions(), 0);
}

// A section that is present but empty is still read, and its missing attributes take the reader's
// defaults. Compared with an absent section, numVoices goes from 0 to 8, veloSens from 1 to 0.75,
// pressureController from 1 to 0 and preloadFrames from 0 to 44100.
TEST (Configurator, EmptySectionsTakeTheReaderDefaults)
{
    const auto p = readPatch ("", "<Setup/><Pressure/><Pitchwheel/><Legato/><Dfd/><AHDSREnvelope/><Keyswitches/>");

    EXPECT_EQ (p.numVoices, 8);
    EXPECT_FLOAT_EQ (p.veloSens, 0.75f);
    EXPECT_FALSE (p.monophonic);
    EXPECT_EQ (p.pressureMode, PatchDefinition::VELOCITY);
    EXPECT_EQ (p.pressureController, 0);
    EXPECT_EQ (p.pitchWheelMode, PatchDefinition::PITCHWHEEL_OFF);
    EXPECT_EQ (p.pitchWheelRange, 12);
    EXPECT_EQ (p.legatoMode, PatchDefinition::LEGATO_OFF);
    EXPECT_FALSE (p.dfd);
    EXPECT_EQ (p.numRingBuffers, 0);
    EXPECT_EQ (p.preloadFrames, 44100);
    EXPECT_EQ (p.loadFrames, 22050);
    EXPECT_EQ (p.loadAtFramesLeft, 11025);
    EXPECT_EQ (p.keyswitchRangeFrom, -1);
    EXPECT_EQ (p.keyswitchRangeTo, -1);
}

// Defaults apply to each attribute by itself: giving one does not change what its missing
// neighbours read as.
TEST (Configurator, PartialSectionsKeepTheirOtherDefaults)
{
    const auto wheel = readPatch ("", R"(<Pitchwheel rangeSt="7"/>)");
    EXPECT_EQ (wheel.pitchWheelMode, PatchDefinition::PITCHWHEEL_OFF);
    EXPECT_EQ (wheel.pitchWheelRange, 7);

    const auto dfd = readPatch ("", R"(<Dfd dfd="true"/>)");
    EXPECT_TRUE (dfd.dfd);
    EXPECT_EQ (dfd.numRingBuffers, 0);
    EXPECT_EQ (dfd.preloadFrames, 44100);
    EXPECT_EQ (dfd.loadFrames, 22050);
    EXPECT_EQ (dfd.loadAtFramesLeft, 11025);

    const auto pressure = readPatch ("", R"(<Pressure mode="PRESSUREABS"/>)");
    EXPECT_EQ (pressure.pressureMode, PatchDefinition::PRESSUREABS);
    EXPECT_EQ (pressure.pressureController, 0);
}

TEST (Configurator, TranspositionMovesEveryPatchKeyButKeyswitchPositions)
{
    const auto p = readPatch (R"(displaceSemiTones="12")", R"(
      <Keyswitches><Keyswitch name="A" key="3"/></Keyswitches>
      <KeyGroups><KeyGroup name="All"/></KeyGroups>
      <Sounds><Sound name="piano"/><Sound name="piano" noteRangeFrom="0" noteRangeTo="10" centerNote="5"/></Sounds>)");

    // The play range moves from 0-127 to 12-139; the upper end is not held to 127.
    EXPECT_EQ (p.playRangeFrom, 12);
    EXPECT_EQ (p.playRangeTo, 139);
    // The default of -1 is moved like any other key: -1 + 12 = 11. The same happens below to the
    // range and centre note of the placement that gives none.
    EXPECT_EQ (p.keyswitchRangeFrom, 11);
    EXPECT_EQ (p.keyswitchRangeTo, 11);
    // A keyswitch's own key stays at 3, while the range around the keyswitches moves.
    EXPECT_EQ (p.keyswitchDefinitions.at (0).key, 3);
    EXPECT_EQ (p.keyGroups.at (0).rangeFromKey, 12);
    EXPECT_EQ (p.keyGroups.at (0).rangeToKey, 139);

    ASSERT_EQ (p.getNrOfSoundDefinitions(), 2);
    EXPECT_EQ (p.soundDefinitions[0].noteRangeFrom, 11);
    EXPECT_EQ (p.soundDefinitions[0].noteRangeTo, 11);
    EXPECT_EQ (p.soundDefinitions[0].centerNote, 11);
    // All three notes of a placement move together: 0, 10 and 5 become 12, 22 and 17.
    EXPECT_EQ (p.soundDefinitions[1].noteRangeFrom, 12);
    EXPECT_EQ (p.soundDefinitions[1].noteRangeTo, 22);
    EXPECT_EQ (p.soundDefinitions[1].centerNote, 17);

    // A negative shift works the same way on a given and on a default key: 30 - 5 = 25 and 127 - 5
    // = 122.
    const auto down = readPatch (R"(displaceSemiTones="-5" rangeFromKey="30")", "");
    EXPECT_EQ (down.playRangeFrom, 25);
    EXPECT_EQ (down.playRangeTo, 122);
}

TEST (Configurator, UnplacedRangeDefaultsToMinusOne)
{
    const auto p = readPatch ("", R"(<Sounds><Sound name="piano"/></Sounds>)");
    ASSERT_EQ (p.getNrOfSoundDefinitions(), 1);
    EXPECT_EQ (p.soundDefinitions[0].noteRangeFrom, -1);
    EXPECT_EQ (p.soundDefinitions[0].noteRangeTo, -1);
    EXPECT_EQ (p.soundDefinitions[0].centerNote, -1);
}

// One pool sound and the velocity values its elements must get. Each inner array is one element,
// in document order, so the length of the list also fixes how many elements are expected.
struct VelocityLayout
{
    // Becomes part of the test's name through the generator below, so it must be unique and hold
    // only letters and digits.
    const char* name;
    const char* soundXml;
    std::vector<std::array<float, 3>> expected;   // from, to, fade-to per element
};

// Lets googletest print the XML of a failing case instead of the raw bytes of the struct. It is
// found by argument lookup, so it has to stay in the namespace of VelocityLayout.
static void PrintTo (const VelocityLayout& c, std::ostream* os) { *os << c.soundXml; }

class ConfiguratorVelocityLayers : public ::testing::TestWithParam<VelocityLayout> {};

TEST_P (ConfiguratorVelocityLayers, ElementsGetTheirVelocityRanges)
{
    const auto& layout = GetParam();
    const auto sound = readPoolSound (layout.soundXml);

    // Must stop the test on a mismatch, since the loop indexes the elements by the expected count.
    ASSERT_EQ (sound.soundElementDefinitions.size(), layout.expected.size());

    for (size_t i = 0; i < layout.expected.size(); ++i)
    {
        const auto& e = sound.soundElementDefinitions[i];
        EXPECT_FLOAT_EQ (e.velocityRangeFrom, layout.expected[i][0]) << "element " << i;
        EXPECT_FLOAT_EQ (e.velocityRangeTo, layout.expected[i][1]) << "element " << i;
        EXPECT_FLOAT_EQ (e.xFadeVelocityTo, layout.expected[i][2]) << "element " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Layouts, ConfiguratorVelocityLayers,
    ::testing::Values (
        VelocityLayout { "FourLayers",
                         R"(<Sound name="s" velLayers="4"><SoundElement/><SoundElement/><SoundElement/><SoundElement/></Sound>)",
                         { { 0.0f, 0.25f, 0.5f }, { 0.25f, 0.5f, 0.75f }, { 0.5f, 0.75f, 1.0f }, { 0.75f, 1.0f, 1.0f } } },
        VelocityLayout { "ThreeLayers",
                         R"(<Sound name="s" velLayers="3"><SoundElement/><SoundElement/><SoundElement/></Sound>)",
                         { { 0.0f, 1.0f / 3, 2.0f / 3 }, { 1.0f / 3, 2.0f / 3, 1.0f }, { 2.0f / 3, 1.0f, 1.0f } } },
        VelocityLayout { "ForeignChildShiftsLaterElements",
                         R"(<Sound name="s" velLayers="4"><SoundElement/><Comment/><SoundElement/><SoundElement/></Sound>)",
                         { { 0.0f, 0.25f, 0.5f }, { 0.5f, 0.75f, 1.0f }, { 0.75f, 1.0f, 1.0f } } },
        VelocityLayout { "LayerCountOverridesAttributes",
                         R"(<Sound name="s" velLayers="2"><SoundElement velocityRangeFrom="0.9" velocityRangeTo="0.9" xFadeVelocityTo="0.9"/></Sound>)",
                         { { 0.0f, 0.5f, 1.0f } } },
        VelocityLayout { "WithoutLayerCountAttributesCount",
                         R"(<Sound name="s"><SoundElement velocityRangeFrom="0.2" velocityRangeTo="0.6" xFadeVelocityTo="0.8"/><SoundElement/></Sound>)",
                         { { 0.2f, 0.6f, 0.8f }, { 0.0f, 0.0f, 0.0f } } },
        VelocityLayout { "EnvelopeFilterAndLfosTakeNoSlot",
                         R"(<Sound name="s" velLayers="2"><Filter/><SoundElement/><Vibrato/><AHDSREnvelope/><Lfo/><SoundElement/></Sound>)",
                         { { 0.0f, 0.5f, 1.0f }, { 0.5f, 1.0f, 1.0f } } },
        VelocityLayout { "NegativeLayerCountIsIgnored",
                         R"(<Sound name="s" velLayers="-2"><SoundElement velocityRangeTo="0.4"/></Sound>)",
                         { { 0.0f, 0.4f, 0.0f } } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Configurator, SampleNamesComeFromTheAttributeThenTheChildrenSkippingEmptyOnes)
{
    const auto sound = readPoolSound (R"(
      <Sound name="s">
        <SoundElement sample="a"><Sample name="b"/><Sample name=""/><Sample/><Other name="x"/><SAMPLE name="c"/></SoundElement>
        <SoundElement sample=""/>
        <SoundElement sample=""><Sample name="only"/></SoundElement>
      </Sound>)");

    ASSERT_EQ (sound.soundElementDefinitions.size(), 3u);
    // The empty name, the missing name and the foreign element add nothing. SAMPLE still counts,
    // because element names match in any case.
    EXPECT_EQ (sound.soundElementDefinitions[0].sampleNames, (std::vector<std::string> { "a", "b", "c" }));
    // An empty sample attribute gives an empty list, not a list holding one empty name.
    EXPECT_TRUE (sound.soundElementDefinitions[1].sampleNames.empty());
    EXPECT_EQ (sound.soundElementDefinitions[2].sampleNames, std::vector<std::string> { "only" });
}

struct KeywordCase
{
    const char* name;
    const char* patchBody;
    // Picks the field to check and returns it as an int, so that one table can cover several enum
    // types.
    std::function<int (const PatchDefinition&)> field;
    int expected;
};

// Shows the fragment and the expected number when a case fails; a std::function has no readable
// form of its own.
static void PrintTo (const KeywordCase& c, std::ostream* os) { *os << c.patchBody << " -> " << c.expected; }

class ConfiguratorKeywords : public ::testing::TestWithParam<KeywordCase> {};

TEST_P (ConfiguratorKeywords, KeywordsMatchExactlyAndFallBackToTheZeroMember)
{
    const auto& c = GetParam();
    // The patch is a temporary that lives until the end of this statement, long enough for the
    // field function to read it by reference.
    EXPECT_EQ (c.field (readPatch ("", c.patchBody)), c.expected);
}

namespace
{
int pressureMode (const PatchDefinition& p) { return p.pressureMode; }
int wheelMode (const PatchDefinition& p)    { return p.pitchWheelMode; }
int legatoMode (const PatchDefinition& p)   { return p.legatoMode; }
// Uses at(), so a document that yields no keyswitch ends in an exception that googletest reports
// as a failure.
int keyswitchType (const PatchDefinition& p) { return p.keyswitchDefinitions.at (0).type; }
} // namespace

// Keywords are compared whole and as written: lower case, a longer word or a leading space all
// give the fallback. Attribute names are case-sensitive too, so Mode is not mode and counts as
// missing, unlike element names, which match in any case.
INSTANTIATE_TEST_SUITE_P (
    Modes, ConfiguratorKeywords,
    ::testing::Values (
        KeywordCase { "PressureAbs", R"(<Pressure mode="PRESSUREABS"/>)", pressureMode, PatchDefinition::PRESSUREABS },
        KeywordCase { "PressureLowerCase", R"(<Pressure mode="pressureabs"/>)", pressureMode, PatchDefinition::VELOCITY },
        KeywordCase { "PressureUnknown", R"(<Pressure mode="VELOCITY_AND_MORE"/>)", pressureMode, PatchDefinition::VELOCITY },
        KeywordCase { "WheelContinuous", R"(<Pitchwheel mode="CONTINUOUS"/>)", wheelMode, PatchDefinition::CONTINUOUS },
        KeywordCase { "WheelSemitones", R"(<Pitchwheel mode="SEMITONES"/>)", wheelMode, PatchDefinition::SEMITONES },
        KeywordCase { "WheelPadded", R"(<Pitchwheel mode=" SEMITONES"/>)", wheelMode, PatchDefinition::PITCHWHEEL_OFF },
        KeywordCase { "LegatoSimple", R"(<Legato mode="SIMPLE"/>)", legatoMode, PatchDefinition::SIMPLE },
        KeywordCase { "LegatoMixedCase", R"(<Legato mode="Simple"/>)", legatoMode, PatchDefinition::LEGATO_OFF },
        KeywordCase { "KeyswitchLegato", R"(<Keyswitches><Keyswitch type="SIMPLELEGATO"/></Keyswitches>)", keyswitchType, KeyswitchDefinition::SIMPLELEGATO },
        KeywordCase { "KeyswitchLowerCase", R"(<Keyswitches><Keyswitch type="simplelegato"/></Keyswitches>)", keyswitchType, KeyswitchDefinition::SOUNDSET },
        KeywordCase { "AttributeNameCaseMatters", R"(<Legato Mode="SIMPLE"/>)", legatoMode, PatchDefinition::LEGATO_OFF }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Configurator, RoundRobinKeywordsMatchExactly)
{
    const struct { const char* keyword; int expected; } cases[] = {
        { "CYCLE", SoundElementDefinition::CYCLE },
        { "RANDOM", SoundElementDefinition::RANDOM },
        { "cycle", SoundElementDefinition::OFF },
        { "Random", SoundElementDefinition::OFF },
        { "", SoundElementDefinition::OFF },
    };

    for (const auto& c : cases)
    {
        // The first literal ends with the attribute's opening quote and the second begins with its
        // closing one, so the keyword lands between them.
        const auto sound = readPoolSound (std::string (R"(<Sound name="s"><SoundElement roundRobinType=")")
                                          + c.keyword + R"("/></Sound>)");
        ASSERT_EQ (sound.soundElementDefinitions.size(), 1u);
        EXPECT_EQ (sound.soundElementDefinitions[0].roundRobinType, c.expected) << c.keyword;
    }
}

TEST (Configurator, AttributeTextConvertsByTheFrameworksRules)
{
    // Numbers are read up to the first character that does not fit, so "12abc" gives 12 and "abc"
    // gives 0. A flag looks only at the first character after leading space, which is why " yes"
    // and "T" are true and "on" is false. An empty attribute is present and reads as 0, while the
    // wrongly capitalised ones in the last row count as missing and leave numVoices at its default
    // of 8.
    const struct { const char* attributes; int numVoices; float gainDb; bool monophonic; } cases[] = {
        { R"(numVoices="12abc" gainDb="-2.5dB" monophonic=" yes")", 12, -2.5f, true },
        { R"(numVoices="abc" gainDb="loud" monophonic="on")", 0, 0.0f, false },
        { R"(numVoices=" -3" gainDb="1e1" monophonic="T")", -3, 10.0f, true },
        { R"(numVoices="" gainDb="" monophonic="")", 0, 0.0f, false },
        { R"(NumVoices="3" GainDb="-9" Monophonic="1")", 8, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        const auto p = readPatch ("", std::string ("<Setup ") + c.attributes + "/>");
        EXPECT_EQ (p.numVoices, c.numVoices) << c.attributes;
        EXPECT_FLOAT_EQ (p.gainDb, c.gainDb) << c.attributes;
        EXPECT_EQ (p.monophonic, c.monophonic) << c.attributes;
    }
}

TEST (Configurator, LayerNumbersOutsideTheFourLayersAreIgnoredAndLaterOnesOverwrite)
{
    const auto p = readPatch ("", R"(
      <Layers>
        <Layer nr="4" gainDb="-40"/>
        <Layer nr="-1" gainDb="-41"/>
        <Layer nr="1" gainDb="-5"/>
        <Layer nr="1" gainDb="-7"/>
        <Layer gainDb="-2"/>
        <Gain nr="2" gainDb="-3"/>
      </Layers>)");

    // Numbers 4 and -1 are dropped. Layer 1 is given twice and keeps the later -7, the entry
    // without a number goes to layer 0, and the Gain element is not a Layer, so layer 2 stays at
    // 0.
    EXPECT_EQ (p.layerGainDb, (std::vector<float> { -2.0f, -7.0f, 0.0f, 0.0f }));
}

// Holds for the sections inside a patch. Directly under the root, repeated Sounds and Patches
// sections are all read, as the tests after this one show.
TEST (Configurator, OnlyTheFirstSectionOfANameCounts)
{
    const auto p = readPatch ("", R"(
      <Setup numVoices="4"/><Setup numVoices="16"/>
      <Keyswitches><Keyswitch name="A"/></Keyswitches><Keyswitches><Keyswitch name="B"/></Keyswitches>
      <Sounds><Sound name="piano"/></Sounds><Sounds><Sound name="piano"/></Sounds>)");

    EXPECT_EQ (p.numVoices, 4);
    EXPECT_EQ (p.soundSetNames, juce::StringArray ({ "A" }));
    EXPECT_EQ (p.getNrOfSoundDefinitions(), 1);
}

TEST (Configurator, PlacementsCopyOnlySoundsPooledBeforeThePatch)
{
    const auto bank = readOrFail (R"(
      <Instrument>
        <Sounds><Sound name="early"><SoundElement sample="e"/></Sound></Sounds>
        <Patches>
          <Patch name="P">
            <Sounds>
              <Sound name="late"/>
              <Sound name="missing"/>
              <Sound name="early" noteRangeFrom="0" noteRangeTo="59" soundSet="0"/>
              <Sound name="EARLY"/>
              <Sound name="early" noteRangeFrom="60" noteRangeTo="127" soundSet="1"/>
            </Sounds>
          </Patch>
        </Patches>
        <Sounds><Sound name="late"><SoundElement sample="l"/></Sound></Sounds>
      </Instrument>)");

    ASSERT_EQ (bank.getNrOfPatchDefinitions(), 1);
    const auto& p = bank.patchDefinitions[0];
    // Five placements leave two. "late" is pooled only after the patch, "missing" never is, and
    // "EARLY" fails because sound names are compared with their case. The two that remain place
    // the same pool sound in different ranges.
    ASSERT_EQ (p.getNrOfSoundDefinitions(), 2);
    EXPECT_EQ (p.soundDefinitions[0].noteRangeTo, 59);
    EXPECT_EQ (p.soundDefinitions[1].noteRangeFrom, 60);
    EXPECT_EQ (p.soundDefinitions[1].soundSet, 1);
    // Each placement carries the pool sound's elements with it.
    EXPECT_EQ (p.soundDefinitions[1].soundElementDefinitions.at (0).sampleNames.at (0), "e");

    // The later pool section still fills the pool; the pool's copy stays unplaced.
    ASSERT_NE (bank.getSoundDefinitionAt ("late"), nullptr);
    EXPECT_EQ (bank.getSoundDefinitionAt ("early")->noteRangeFrom, -1);
}

TEST (Configurator, DuplicatePoolSoundsKeepTheFirstAndPatchesKeepDocumentOrder)
{
    const auto bank = readOrFail (R"(
      <Instrument>
        <Sounds><Sound name="s" xFade="1"><SoundElement sample="first"/></Sound></Sounds>
        <Sounds><Sound name="s"><SoundElement sample="second"/></Sound></Sounds>
        <Patches><Patch name="A"/><Patch name="B"/></Patches>
        <Patches><Patch name="A"/><NotAPatch name="X"/></Patches>
      </Instrument>)");

    // The second "s" is ignored completely: neither its samples nor its missing cross-fade reach
    // the first one.
    ASSERT_EQ (bank.soundDefinitions.size(), 1u);
    EXPECT_TRUE (bank.getSoundDefinitionAt ("s")->xFade);
    EXPECT_EQ (bank.getSoundDefinitionAt ("s")->soundElementDefinitions.at (0).sampleNames.at (0), "first");

    // Patches are kept even when their names repeat, so both "A" entries stay and only NotAPatch
    // is left out. A lookup by name then finds the first, at index 0.
    ASSERT_EQ (bank.getNrOfPatchDefinitions(), 3);
    EXPECT_EQ (bank.patchDefinitions[1].name, "B");
    EXPECT_EQ (bank.getPatchDefinitionNdx ("A"), 0);
}

// Nothing clears the bank before a read. Patches pile up, while the pool keeps one sound for each
// name, so a caller who wants only the new document has to pass an empty bank.
TEST (Configurator, ReadingIntoAFilledBankAppends)
{
    const auto xml = documentWithPatch ("", "");
    PatchBank bank;
    ASSERT_TRUE (read (xml, bank));
    ASSERT_TRUE (read (xml, bank));

    EXPECT_EQ (bank.getNrOfPatchDefinitions(), 2);
    EXPECT_EQ (bank.soundDefinitions.size(), 1u);
}

TEST (Configurator, DocumentRootAndElementNameRules)
{
    // Being accepted and holding patches are separate matters: a well-formed document with the
    // right root is accepted even when it has none. The root and section names match in any case,
    // but sections count only directly under the root.
    const struct { const char* name; const char* xml; bool accepted; int patches; } cases[] = {
        { "lower-case root", R"(<instrument><patches><patch name="a"/></patches></instrument>)", true, 1 },
        { "mixed-case sections", R"(<INSTRUMENT><Patches><PATCH name="a"><setup/></PATCH></Patches></INSTRUMENT>)", true, 1 },
        { "no children", R"(<Instrument/>)", true, 0 },
        { "only other sections", R"(<Instrument><Infos/><UI/></Instrument>)", true, 0 },
        { "patches nested too deep", R"(<Instrument><UI><Patches><Patch/></Patches></UI></Instrument>)", true, 0 },
        { "other root", R"(<Setup><Patches><Patch/></Patches></Setup>)", false, 0 },
        { "not XML", "this is not a setup document", false, 0 },
        { "empty text", "", false, 0 },
        { "truncated", R"(<Instrument><Patches><Patch name="a">)", false, 0 },
        { "unclosed quote", R"(<Instrument><Patches><Patch name="a/></Patches></Instrument>)", false, 0 },
        { "UTF-8 text", "<Instrument><Patches><Patch name=\"K\xc3\xb6rper\"/></Patches></Instrument>", true, 1 },
        // The framework's reader would step over the '?>' that ends the
        // instruction after a lead byte that claims two more bytes, and search
        // on past it; found by fuzzing, where such text kept it busy for good.
        { "malformed UTF-8", "<Instrument><Patches><Patch name=\"a\"/></Patches><?x \xee?>\xee?></Instrument>", false, 0 },
        { "lone continuation byte", "<Instrument><Patches><Patch name=\"\x90\"/></Patches></Instrument>", false, 0 },
    };

    for (const auto& c : cases)
    {
        // A new bank for each case, because reads append and the patch count would otherwise add
        // up.
        PatchBank bank;
        EXPECT_EQ (read (c.xml, bank), c.accepted) << c.name;
        EXPECT_EQ (bank.getNrOfPatchDefinitions(), c.patches) << c.name;
    }

    // A mixed-case section is read, not just tolerated.
    const auto bank = readOrFail (cases[1].xml);
    // An ignored setup element would leave numVoices at 0; the 8 comes from reading an empty one.
    EXPECT_EQ (bank.patchDefinitions.at (0).numVoices, 8);
}

TEST (Configurator, RejectedTextLeavesTheBankUnchanged)
{
    PatchBank bank = readOrFail (documentWithPatch ("", ""));

    // The texts fail at different points: no XML at all, well-formed XML with another root, the
    // right root cut short, and bytes that are not UTF-8. The last one ends at its zero byte when
    // it becomes a string, leaving ff, fe and '<'.
    for (const char* bad : { "not xml at all", "<Setup/>", "<Instrument><Patches>", "\xff\xfe<\x00" })
    {
        EXPECT_FALSE (read (bad, bank)) << bad;
        // The bank starts with one patch and one pool sound, so both a partial addition and a
        // clearing would change the counts.
        EXPECT_EQ (bank.getNrOfPatchDefinitions(), 1);
        EXPECT_EQ (bank.soundDefinitions.size(), 1u);
    }
}

TEST (Configurator, ExtremeNumbersAreStoredWithoutOverflow)
{
    const auto p = readPatch (R"(displaceSemiTones="2147483647" rangeFromKey="-5")", R"(
      <Setup numVoices="99999999999999999999" gainDb="1e400"/>
      <Keyswitches rangeFromKey="2147483647"/>
      <KeyGroups><KeyGroup rangeFromKey="-2147483647" rangeToKey="-1"/></KeyGroups>
      <Sounds><Sound name="piano" noteRangeFrom="100" noteRangeTo="-100" layer="-7"/></Sounds>)");

    // The sum -5 + INT_MAX still fits and is stored as it is. For the upper end, 127 + INT_MAX
    // does not fit and is held at INT_MAX instead of wrapping to a negative key.
    EXPECT_EQ (p.playRangeFrom, INT_MAX - 5);
    EXPECT_EQ (p.playRangeTo, INT_MAX);
    EXPECT_EQ (p.keyswitchRangeFrom, INT_MAX);
    // 1e400 is beyond what a float can hold and is stored as infinity, so code that uses the gain
    // cannot count on a finite value.
    EXPECT_TRUE (std::isinf (p.gainDb));
    ASSERT_EQ (p.getNrOfSoundDefinitions(), 1);
    EXPECT_EQ (p.soundDefinitions[0].noteRangeFrom, INT_MAX);
    // The layer number is stored unchecked; getLayerGainDb is what copes with it, answering 0 dB
    // for a layer that does not exist.
    EXPECT_EQ (p.soundDefinitions[0].layer, -7);
    EXPECT_FLOAT_EQ (p.getLayerGainDb (p.soundDefinitions[0].layer), 0.0f);

    const auto sound = readPoolSound (R"(<Sound name="s" velLayers="2147483647"><SoundElement/><SoundElement/></Sound>)");
    ASSERT_EQ (sound.soundElementDefinitions.size(), 2u);
    // The second element starts at 1/2147483647, about 4.7e-10, and fades until three times that.
    // Whole-number division would give 0 here, and adding to the layer count as an int could
    // overflow.
    EXPECT_GT (sound.soundElementDefinitions[1].velocityRangeFrom, 0.0f);
    EXPECT_LT (sound.soundElementDefinitions[1].xFadeVelocityTo, 1e-8f);
}

TEST (Configurator, TextBuiltToExhaustTheParserIsRejected)
{
    // 200000 nested levels that are never closed. A parser that calls itself for each level could
    // run out of stack before it noticed the missing end tags.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<Instrument>";

    // Expanding this entity would turn plain text into a Patch element, so the document must be
    // refused and not come back with a patch named x.
    const char* declaredEntityHoldingMarkup = R"(<?xml version="1.0"?>
<!DOCTYPE Instrument [ <!ENTITY patch "<Patch name='x'/>"> ]>
<Instrument><Patches>&patch;</Patches></Instrument>)";

    // Here the markup stands between the ampersand and the semicolon, where an entity's name
    // belongs, and nothing declares it.
    const char* undeclaredEntityHoldingMarkup = R"(<Instrument><Patches>&<Patch name='x'/><Patch name='y'/>;</Patches></Instrument>)";

    for (const auto& text : { deep, std::string (declaredEntityHoldingMarkup), std::string (undeclaredEntityHoldingMarkup) })
    {
        PatchBank bank;
        // Only the start of the text goes into the message, as the deep one is 2.4 million
        // characters long.
        EXPECT_FALSE (read (text, bank)) << text.substr (0, 80);
        EXPECT_EQ (bank.getNrOfPatchDefinitions(), 0);
    }

    // Predefined and character references are ordinary text; an undeclared
    // entity is not XML, and is refused rather than kept as text.
    PatchBank undeclared;
    EXPECT_FALSE (read (R"(<Instrument><Patches><Patch name="a &nbsp; b"/></Patches></Instrument>)", undeclared));
    const auto bank = readOrFail (R"(<Instrument><Patches><Patch name="A &amp; B &#x263A; &#65;&lt;"/></Patches></Instrument>)");
    // The character references become real characters: 263A is the three bytes e2 98 ba, and 65 is
    // the letter A. The expected text is marked as UTF-8 because it holds bytes outside ASCII.
    EXPECT_EQ (bank.patchDefinitions.at (0).name, juce::String (juce::CharPointer_UTF8 ("A & B \xe2\x98\xba A<")).toStdString());
}

// A sound plays with its placement's envelope, else its pool sound's, else
// its patch's; a placement's velocity curve, else its patch's; its choke
// groups are the patch's, by name.
TEST (Configurator, ReadsEachSoundsArticulation)
{
    const auto bank = readOrFail (R"(
      <Instrument>
        <Sounds>
          <Sound name="ring" velLayers="2">
            <AHDSREnvelope releaseTime="1.5" releaseCurve="exponential"/>
            <SoundElement sample="soft"/>
            <SoundElement sample="hard"/>
          </Sound>
          <Sound name="plain"><SoundElement sample="p"/></Sound>
        </Sounds>
        <Patches>
          <Patch name="P">
            <Setup velocityCurve="square"/>
            <AHDSREnvelope releaseTime="0.2" decayCurve="exponential"/>
            <Sounds>
              <Sound name="ring" noteRangeFrom="0" noteRangeTo="10" chokeGroup="hats"/>
              <Sound name="ring" noteRangeFrom="11" noteRangeTo="20" chokeGroup="hats" chokeTime="0.02">
                <AHDSREnvelope decayTime="3"/>
              </Sound>
              <Sound name="plain" noteRangeFrom="21" noteRangeTo="30" velocityCurve="0:0 64:0.2 127:1"
                     chokedBy="crash hats" chokeGroup="ride"/>
            </Sounds>
          </Patch>
        </Patches>
      </Instrument>)");

    const auto& patch = bank.patchDefinitions.at (0);
    EXPECT_EQ (patch.envelopeDefinition.decayCurve, AHDSREnvelopeDefinition::EXPONENTIAL);
    EXPECT_EQ (patch.envelopeDefinition.releaseCurve, AHDSREnvelopeDefinition::LINEAR);
    const auto& pooled = patch.soundDefinitions.at (0);
    const auto& own = patch.soundDefinitions.at (1);
    const auto& plain = patch.soundDefinitions.at (2);

    ASSERT_TRUE (pooled.envelope.has_value());
    EXPECT_FLOAT_EQ (pooled.envelope->releaseTime, 1.5f);
    EXPECT_EQ (pooled.envelope->releaseCurve, AHDSREnvelopeDefinition::EXPONENTIAL);
    ASSERT_TRUE (own.envelope.has_value());
    EXPECT_FLOAT_EQ (own.envelope->decayTime, 3.0f);
    EXPECT_FLOAT_EQ (own.envelope->releaseTime, 0.0f) << "a placement's envelope replaces its pool sound's whole";
    EXPECT_FALSE (plain.envelope.has_value());

    // The envelope takes no velocity slot: the two elements still split the velocities.
    EXPECT_FLOAT_EQ (pooled.soundElementDefinitions.at (1).velocityRangeFrom, 0.5f);

    EXPECT_EQ (pooled.velocityCurve.kind, VelocityCurve::SQUARE);
    ASSERT_EQ (plain.velocityCurve.kind, VelocityCurve::POINTS);
    EXPECT_EQ (plain.velocityCurve.points.size(), 3u);

    EXPECT_EQ (patch.chokeGroupNames, (std::vector<std::string> { "hats", "ride", "crash" }));
    EXPECT_EQ (pooled.chokeGroup, 0);
    EXPECT_FLOAT_EQ (pooled.chokeTime, 0.005f);
    EXPECT_FLOAT_EQ (own.chokeTime, 0.02f);
    EXPECT_EQ (plain.chokeGroup, 1);
    EXPECT_EQ (plain.chokedBy, (std::uint64_t) 0b101);
    EXPECT_TRUE (plain.isChokedBy (0));
    EXPECT_TRUE (plain.isChokedBy (1));
    EXPECT_TRUE (plain.isChokedBy (2));
    EXPECT_FALSE (pooled.isChokedBy (1));
}

namespace
{
// A pool of one sound, "s", with the given children, and one patch with the
// given body placing it where the body says.
PatchBank readModulation (const std::string& poolChildren, const std::string& patchBody)
{
    return readOrFail (R"(<Instrument><Sounds><Sound name="s" velLayers="1"><SoundElement sample="a"/>)" + poolChildren
                       + R"(</Sound></Sounds><Patches><Patch name="P"><Setup/>)" + patchBody + "</Patch></Patches></Instrument>");
}
} // namespace

TEST (Configurator, ReadsEveryAttributeOfTheFilterLfosAndControllers)
{
    const auto bank = readModulation (R"(
      <Filter type="bandpass" poles="4" cutoff="800" resonance="6" keyTrack="50" keyCenter="F#3" velocityTrack="2400"
              attack="0.1" hold="0.2" decay="0.3" sustain="25" release="0.4"
              attackCurve="exponential" decayCurve="linear" releaseCurve="exponential" depth="-1200"/>
      <Vibrato rate="5.5" depth="30" delay="0.25" fade="1.5"/>
      <Lfo rate="0.5" delay="1" fade="2" toPitch="-10" toCutoff="600" toLevel="-3"/>)",
        R"(<Controllers modWheelToVibrato="80" volume="false" expression="no" pan="0" cutoffCC="74" cutoffCCDepth="-2400"/>
           <Sounds><Sound name="s" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/></Sounds>)");

    const auto& m = bank.getSoundDefinitionAt ("s")->modulation;
    ASSERT_TRUE (m.filter && m.vibrato && m.lfo);
    const auto& f = *m.filter;
    EXPECT_EQ (f.type, FilterDefinition::BANDPASS);
    EXPECT_EQ (f.poles, 4);
    EXPECT_FLOAT_EQ (f.cutoff, 800.0f);
    EXPECT_FLOAT_EQ (f.resonanceDb, 6.0f);
    EXPECT_FLOAT_EQ (f.keyTrack, 50.0f);
    EXPECT_EQ (f.keyCenter, 54);
    EXPECT_FLOAT_EQ (f.velocityTrack, 2400.0f);
    EXPECT_FLOAT_EQ (f.attack, 0.1f);
    EXPECT_FLOAT_EQ (f.hold, 0.2f);
    EXPECT_FLOAT_EQ (f.decay, 0.3f);
    EXPECT_FLOAT_EQ (f.sustain, 0.25f) << "the document's percent, as a fraction";
    EXPECT_FLOAT_EQ (f.release, 0.4f);
    EXPECT_EQ (f.attackCurve, AHDSREnvelopeDefinition::EXPONENTIAL);
    EXPECT_EQ (f.decayCurve, AHDSREnvelopeDefinition::LINEAR);
    EXPECT_EQ (f.releaseCurve, AHDSREnvelopeDefinition::EXPONENTIAL);
    EXPECT_FLOAT_EQ (f.depth, -1200.0f);

    EXPECT_FLOAT_EQ (m.vibrato->rate, 5.5f);
    EXPECT_FLOAT_EQ (m.vibrato->depth, 30.0f);
    EXPECT_FLOAT_EQ (m.vibrato->delay, 0.25f);
    EXPECT_FLOAT_EQ (m.vibrato->fade, 1.5f);

    EXPECT_FLOAT_EQ (m.lfo->rate, 0.5f);
    EXPECT_FLOAT_EQ (m.lfo->delay, 1.0f);
    EXPECT_FLOAT_EQ (m.lfo->fade, 2.0f);
    EXPECT_FLOAT_EQ (m.lfo->toPitch, -10.0f);
    EXPECT_FLOAT_EQ (m.lfo->toCutoff, 600.0f);
    EXPECT_FLOAT_EQ (m.lfo->toLevel, -3.0f);

    const auto& c = bank.patchDefinitions.at (0).controllers;
    EXPECT_FLOAT_EQ (c.modWheelToVibrato, 80.0f);
    EXPECT_FALSE (c.volume);
    EXPECT_FALSE (c.expression);
    EXPECT_FALSE (c.pan);
    EXPECT_EQ (c.cutoffCC, 74);
    EXPECT_FLOAT_EQ (c.cutoffCCDepth, -2400.0f);
}

// Empty elements give the records' defaults, which are the model's; a
// document without them has none of them, and controllers at their defaults.
TEST (Configurator, EmptyElementsTakeTheDefaultsAndMissingOnesGiveNone)
{
    const auto placed = R"(<Sounds><Sound name="s" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/></Sounds>)";
    const auto given = readModulation ("", std::string ("<Filter/><Vibrato/><Lfo/><Controllers/>") + placed);
    const auto& m = given.patchDefinitions.at (0).modulation;
    ASSERT_TRUE (m.filter && m.vibrato && m.lfo);

    const FilterDefinition filter;
    const auto fields = [] (const FilterDefinition& f)
    {
        return std::make_tuple (f.type, f.poles, f.cutoff, f.resonanceDb, f.keyTrack, f.keyCenter, f.velocityTrack, f.attack, f.hold,
                                f.decay, f.sustain, f.release, f.attackCurve, f.decayCurve, f.releaseCurve, f.depth);
    };
    EXPECT_EQ (fields (*m.filter), fields (filter));
    EXPECT_FLOAT_EQ (m.filter->cutoff, 20000.0f);
    EXPECT_FLOAT_EQ (m.filter->sustain, 1.0f);

    const LfoDefinition lfo;
    EXPECT_EQ (std::tie (m.vibrato->rate, m.vibrato->depth, m.vibrato->delay, m.vibrato->fade), std::make_tuple (5.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ (std::tie (m.lfo->rate, m.lfo->delay, m.lfo->fade, m.lfo->toPitch, m.lfo->toCutoff, m.lfo->toLevel),
               std::tie (lfo.rate, lfo.delay, lfo.fade, lfo.toPitch, lfo.toCutoff, lfo.toLevel));

    const auto controllerFields = [] (const ControllersDefinition& c)
    { return std::make_tuple (c.modWheelToVibrato, c.volume, c.expression, c.pan, c.cutoffCC, c.cutoffCCDepth); };
    const ControllersDefinition controllers;
    EXPECT_EQ (controllerFields (given.patchDefinitions.at (0).controllers), controllerFields (controllers));
    EXPECT_EQ (controllerFields (controllers), std::make_tuple (50.0f, true, true, true, -1, 0.0f));

    const auto none = readModulation ("", placed);
    const auto& patch = none.patchDefinitions.at (0);
    EXPECT_FALSE (patch.modulation.any());
    EXPECT_FALSE (none.getSoundDefinitionAt ("s")->modulation.any());
    EXPECT_FALSE (patch.soundDefinitions.at (0).modulation.any());
    EXPECT_EQ (controllerFields (patch.controllers), controllerFields (controllers));
}

// Each kind on its own: a placement's, else its pool sound's, else its
// patch's, wherever the patch's elements stand among its sections.
TEST (Configurator, TheNearestFilterAndLfosWinEachKindOnItsOwn)
{
    const auto bank = readOrFail (R"(
      <Instrument>
        <Sounds>
          <Sound name="own" velLayers="1"><SoundElement sample="a"/><Filter cutoff="200"/><Vibrato rate="2"/></Sound>
          <Sound name="plain" velLayers="1"><SoundElement sample="b"/></Sound>
        </Sounds>
        <Patches>
          <Patch name="P">
            <Setup/>
            <Sounds>
              <Sound name="own" noteRangeFrom="0" noteRangeTo="10"><Filter cutoff="300"/></Sound>
              <Sound name="own" noteRangeFrom="11" noteRangeTo="20"><Lfo rate="3"/></Sound>
              <Sound name="plain" noteRangeFrom="21" noteRangeTo="30"/>
            </Sounds>
            <Filter cutoff="100"/>
            <Filter cutoff="999"/>
            <Vibrato rate="1"/>
            <Lfo rate="1"/>
          </Patch>
          <Patch name="Q"><Setup/><Sounds><Sound name="own" noteRangeFrom="0" noteRangeTo="127"/></Sounds></Patch>
        </Patches>
      </Instrument>)");

    struct Expected { float cutoff, vibratoRate; std::optional<float> lfoRate; };
    const auto check = [] (const SoundDefinition& s, const Expected& e, const char* which)
    {
        SCOPED_TRACE (which);
        ASSERT_TRUE (s.modulation.filter && s.modulation.vibrato);
        EXPECT_FLOAT_EQ (s.modulation.filter->cutoff, e.cutoff);
        EXPECT_FLOAT_EQ (s.modulation.vibrato->rate, e.vibratoRate);
        ASSERT_EQ (s.modulation.lfo.has_value(), e.lfoRate.has_value());
        if (e.lfoRate)
        {
            EXPECT_FLOAT_EQ (s.modulation.lfo->rate, *e.lfoRate);
        }
    };

    const auto& p = bank.patchDefinitions.at (0);
    check (p.soundDefinitions.at (0), { 300.0f, 2.0f, 1.0f }, "the placement's filter over its pool sound's");
    check (p.soundDefinitions.at (1), { 200.0f, 2.0f, 3.0f }, "the placement's LFO, its pool sound's filter and vibrato");
    check (p.soundDefinitions.at (2), { 100.0f, 1.0f, 1.0f }, "the patch's, the first of each kind");
    check (bank.patchDefinitions.at (1).soundDefinitions.at (0), { 200.0f, 2.0f, std::nullopt }, "a patch without any");

    // The patch keeps its own, the pool sound its own.
    ASSERT_TRUE (p.modulation.filter);
    EXPECT_FLOAT_EQ (p.modulation.filter->cutoff, 100.0f);
    EXPECT_FALSE (bank.getSoundDefinitionAt ("own")->modulation.lfo.has_value());
    EXPECT_FALSE (bank.patchDefinitions.at (1).modulation.any());
}

// What the records' ranges and the poles say a value plays as, the model
// holds; a keyword of another spelling is the first.
TEST (Configurator, ModulationValuesAreHeldToWhatThePlugInPlays)
{
    const struct { const char* element; std::function<double (const PatchDefinition&)> field; double expected; } cases[] = {
        { R"(<Filter cutoff="5"/>)", [] (const PatchDefinition& p) { return p.modulation.filter->cutoff; }, 10.0 },
        { R"(<Filter cutoff="1e400"/>)", [] (const PatchDefinition& p) { return p.modulation.filter->cutoff; }, 20000.0 },
        { R"(<Filter resonance="-3"/>)", [] (const PatchDefinition& p) { return p.modulation.filter->resonanceDb; }, 0.0 },
        { R"(<Filter sustain="150"/>)", [] (const PatchDefinition& p) { return p.modulation.filter->sustain; }, 1.0 },
        { R"(<Filter depth="-20000"/>)", [] (const PatchDefinition& p) { return p.modulation.filter->depth; }, -9600.0 },
        { R"(<Filter poles="3"/>)", [] (const PatchDefinition& p) { return p.modulation.filter->poles; }, 2.0 },
        { R"(<Filter poles="four"/>)", [] (const PatchDefinition& p) { return p.modulation.filter->poles; }, 2.0 },
        { R"(<Filter type="Notch"/>)", [] (const PatchDefinition& p) { return p.modulation.filter->type; }, FilterDefinition::LOWPASS },
        { R"(<Filter type="notch"/>)", [] (const PatchDefinition& p) { return p.modulation.filter->type; }, FilterDefinition::NOTCH },
        { R"(<Filter keyCenter="C-1"/>)", [] (const PatchDefinition& p) { return p.modulation.filter->keyCenter; }, 0.0 },
        { R"(<Filter keyCenter="Eb2"/>)", [] (const PatchDefinition& p) { return p.modulation.filter->keyCenter; }, 39.0 },
        { R"(<Filter keyCenter="72"/>)", [] (const PatchDefinition& p) { return p.modulation.filter->keyCenter; }, 72.0 },
        { R"(<Vibrato rate="-1" depth="5000"/>)", [] (const PatchDefinition& p) { return p.modulation.vibrato->rate + p.modulation.vibrato->depth; }, 1200.0 },
        { R"(<Lfo toLevel="-60"/>)", [] (const PatchDefinition& p) { return p.modulation.lfo->toLevel; }, -24.0 },
        { R"(<Controllers cutoffCC="200"/>)", [] (const PatchDefinition& p) { return p.controllers.cutoffCC; }, 127.0 },
        { R"(<Controllers cutoffCC="-7"/>)", [] (const PatchDefinition& p) { return p.controllers.cutoffCC; }, -1.0 },
        { R"(<Controllers modWheelToVibrato="-50"/>)", [] (const PatchDefinition& p) { return p.controllers.modWheelToVibrato; }, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ ((float) c.field (readPatch ("", c.element)), (float) c.expected) << c.element;
}
