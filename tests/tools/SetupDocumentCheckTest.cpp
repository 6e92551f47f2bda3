#include <gtest/gtest.h>

#include "CaseNames.h"
#include "SetupDocumentCheck.h"
#include "definition/Configurator.h"
#include "definition/KeyName.h"
#include "definition/PatchBank.h"
#include "editor/UIConfigurationReader.h"

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using Severity = SetupXml::Finding::Severity;

namespace
{
// A pool with one sound on sample "a", and one patch; each part may be replaced.
std::string document (const std::string& pool, const std::string& patch, const std::string& ui = "")
{
    return "<Instrument>\n"
           "  <Sounds>\n"
           "    " + pool + "\n"
           "  </Sounds>\n"
           "  <Patches>\n"
           "    <Patch name=\"P\">\n"
           "      <Setup/>\n"
           "      " + patch + "\n"
           "    </Patch>\n"
           "  </Patches>\n"
           "  " + ui + "\n"
           "</Instrument>\n";
}

// Has to stay above checkCases, as does placement: the table's rows copy both strings during the
// initialisation of globals, which runs in order of definition within a file. The sound uses
// sample "a" alone, so "b" stays unused unless a row names it.
const std::string pool = R"(<Sound name="s" velLayers="1"><SoundElement sample="a"/></Sound>)";
// Both ends of the range are given because a missing noteRangeTo counts as -1, which would put
// noteRangeFrom above it and add an error of its own.
const std::string placement = R"(<Sounds><Sound name="s" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/></Sounds>)";

std::string withPatch (const std::string& patch) { return document (pool, patch); }
// Keeps the sound "s" placed, so a replaced pool has to define a sound of that name or the
// placement gets a finding too.
std::string withPool (const std::string& poolPart) { return document (poolPart, placement); }

// The pool, and patches whose whole content is given (no Setup of their own).
std::string withPatches (const std::vector<std::string>& patches)
{
    std::string text = "<Instrument>\n  <Sounds>\n    " + pool + "\n  </Sounds>\n  <Patches>\n";

    for (const auto& p : patches)
        text += "    " + p + "\n";

    return text + "  </Patches>\n</Instrument>\n";
}

// Lengths are in frames, so the last frame is 999 for "a" and 499 for "b". The rows about loops
// past the end use loopEnd 1000 and 500, exactly one too far.
const SetupXml::SampleLengths samples { { "a", 1000 }, { "b", 500 } };
const std::set<std::string> pictures { "knob" };

// One row of the table: a document, and the one finding that must be among those reported for it.
struct CheckCase
{
    // Shown when a case fails and, passed through CaseNames::name, part of the test's name, so two
    // rows should not share it.
    const char* name;
    std::string text;
    // The finding lies where this text first begins in the document (at its
    // end when empty).
    std::string at;
    // Also settles the verdict on the whole document: a row that expects a warning or a note must
    // not cause an error anywhere in its text.
    Severity severity;
    // Parts of the message, which must all occur in the same finding; their order does not matter.
    std::vector<std::string> words;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CheckCase. Without it a failure would print the raw bytes of the struct.
void PrintTo (const CheckCase& c, std::ostream* os) { *os << c.name; }

TextPosition positionOf (const std::string& text, const std::string& at)
{
    // Only the first match counts, so a row's text must be long enough to pass over earlier ones:
    // "<Setup numVoices" skips the plain <Setup/> of the base document.
    const auto offset = at.empty() ? text.size() : text.find (at);
    // EXPECT and not ASSERT, because ASSERT returns without a value and compiles only in functions
    // returning void.
    EXPECT_NE (offset, std::string::npos) << at;
    const auto lineStart = text.rfind ('\n', offset);
    const auto line = 1 + (int) std::count (text.begin(), text.begin() + (long) offset, '\n');
    // On the first line there is no line break to the left, so the offset itself gives the column:
    // offset 0 is column 1.
    return { line, (int) (offset - (lineStart == std::string::npos ? 0 : lineStart + 1)) + 1 };
}

const std::vector<CheckCase> checkCases {
    { "element not closed", withPatch ("<Sounds>\n    </Sundos>"), "Sundos>", Severity::error,
      { "</Sundos> does not close", "<Sounds> (line 8)" } },
    { "text ends early", "<Instrument>\n  <Patches>\n", "", Severity::error, { "ends before <Patches> (line 2)" } },
    { "unquoted value", withPatch ("<Legato mode=SIMPLE/>"), "SIMPLE", Severity::error, { "without quotes" } },
    { "not UTF-8", withPatch ("<KeyGroups><KeyGroup name=\"caf\xe9\"/></KeyGroups>"), "\xe9", Severity::error,
      { "not UTF-8", "E9" } },
    { "root of another name", "<Setup/>", "<Setup/>", Severity::error, { "root element is <Setup>" } },
    { "unknown element", withPatch ("<AHDSREnvelop attackTime=\"1\"/>"), "<AHDSREnvelop", Severity::error,
      { "unknown element <AHDSREnvelop> in <Patch>", "did you mean AHDSREnvelope?" } },
    { "unknown attribute", withPatch ("<Sounds><Sound name=\"s\" noteRangeFrm=\"0\"/></Sounds>"), "noteRangeFrm",
      Severity::error, { "unknown attribute \"noteRangeFrm\" in <Sound>", "did you mean noteRangeFrom?" } },
    { "attribute name in other case", withPatch ("<AHDSREnvelope sustaindb=\"-3\"/>"), "sustaindb", Severity::error,
      { "did you mean sustainDb?" } },
    { "not a whole number", withPatch ("<Pressure controller=\"C4\"/>"), "controller",
      Severity::error, { "controller=\"C4\" is not a whole number", "reads it as 0", "default is 0" } },
    { "neither a key number nor a note name", withPatch ("<Sounds><Sound name=\"s\" centerNote=\"H3\"/></Sounds>"), "centerNote",
      Severity::error, { "centerNote=\"H3\" is not a key number or a note name such as C4, F#3 or Eb2", "reads it as 0", "default is -1" } },
    { "not a number", withPatch ("<AHDSREnvelope releaseTime=\"0,5\"/>"), "releaseTime", Severity::error,
      { "releaseTime=\"0,5\" is not a number", "reads it as 0", "default is 0" } },
    { "not true or false", withPatch ("<Sounds><Sound name=\"s\" oneShot=\"yes please\"/></Sounds>"), "oneShot",
      Severity::error, { "oneShot=\"yes please\" is not true or false", "reads it as true", "default is false" } },
    { "keyword in other case", withPool ("<Sound name=\"s\"><SoundElement roundRobinType=\"cycle\"/></Sound>"),
      "roundRobinType", Severity::error, { "\"cycle\" is not one of OFF, CYCLE, RANDOM", "default, OFF" } },
    { "not a colour", document (pool, placement, "<UI><LookAndFeels><LookAndFeel textButtonColour=\"beige\"/></LookAndFeels></UI>"),
      "textButtonColour", Severity::error, { "not a hexadecimal colour", "reads it as 0x00000bee" } },
    { "key above 127", withPatch ("<Sounds><Sound name=\"s\" noteRangeTo=\"200\"/></Sounds>"), "noteRangeTo",
      Severity::error, { "noteRangeTo=\"200\" is not a key", "keys are 0 (C-1) to 127 (G9)" } },
    { "note name above the keys", withPatch ("<Sounds><Sound name=\"s\" noteRangeTo=\"G#9\"/></Sounds>"), "noteRangeTo",
      Severity::error, { "noteRangeTo=\"G#9\" (key 128) is not a key" } },
    { "velocity above 1", withPool ("<Sound name=\"s\"><SoundElement velocityRangeTo=\"100\" sample=\"a\"/></Sound>"),
      "velocityRangeTo", Severity::error, { "velocityRangeTo=\"100\"", "0 to 1" } },
    // Values the plug-in holds to a range play as the bound they pass.
    { "value above its range", withPatch ("<Pitchwheel rangeSt=\"48\"/>" + placement), "rangeSt", Severity::warning,
      { "rangeSt=\"48\" lies outside 0 to 24 semitones", "plays it as 24" } },
    { "value below its range", withPatch ("<Layers><Layer nr=\"1\" gainDb=\"-80.5\"/></Layers>" + placement), "gainDb", Severity::warning,
      { "gainDb=\"-80.5\" lies outside -60 to 12 dB", "plays it as -60" } },
    { "value above its only bound", withPatch ("<AHDSREnvelope sustainDb=\"3\"/>" + placement), "sustainDb", Severity::warning,
      { "sustainDb=\"3\" lies above 0 dB", "plays it as 0" } },
    { "velocity curve that does not read", withPatch ("<Sounds><Sound name=\"s\" velocityCurve=\"0:0 loud\"/></Sounds>"),
      "velocityCurve", Severity::error, { "\"loud\" is not a velocity:level point", "plays it as \"linear\"" } },
    { "choke group of one member", withPatch (R"(<Sounds><Sound name="s" noteRangeFrom="0" noteRangeTo="1" chokeGroup="hats"/></Sounds>)"),
      "chokeGroup", Severity::warning, { "the choke group \"hats\" has this placement alone" } },
    { "choke group no placement belongs to", withPatch (R"(<Sounds><Sound name="s" noteRangeFrom="0" noteRangeTo="1" chokedBy="hatz"/></Sounds>)"),
      "chokedBy", Severity::warning, { "no placement of this patch belongs to the choke group \"hatz\"" } },
    { "key range upside down", withPatch ("<KeyGroups><KeyGroup rangeFromKey=\"72\" rangeToKey=\"60\"/></KeyGroups>"),
      "rangeFromKey", Severity::error, { "rangeFromKey 72 (C5) is above rangeToKey 60 (C4)" } },
    { "note range with its end missing", withPatch ("<Sounds><Sound name=\"s\" noteRangeFrom=\"60\"/></Sounds>"),
      "noteRangeFrom", Severity::error, { "noteRangeFrom 60 (C4) is above noteRangeTo -1, its default" } },
    { "keyswitches inside the play range",
      "<Instrument><Patches>\n<Patch name=\"P\" rangeFromKey=\"36\"><Keyswitches rangeFromKey=\"40\" rangeToKey=\"41\"/></Patch>"
      "</Patches></Instrument>", "<Keyswitches", Severity::error, { "keyswitch range 40 (E2) to 41 (F2) overlaps the play range 36 (C2) to 127 (G9)" } },
    { "sample not among the samples", withPool ("<Sound name=\"s\"><SoundElement><Sample name=\"c\"/></SoundElement></Sound>"),
      "name=\"c\"", Severity::error, { "the sample \"c\" is not among the samples" } },
    { "sample name misspelt", withPool ("<Sound name=\"s\" velLayers=\"1\"><SoundElement sample=\"A\"/></Sound>"),
      "sample=", Severity::error, { "the sample \"A\" is not among the samples: did you mean \"a\"?" } },
    // Mistakes that leave a patch, or part of it, silent.
    { "patch without a setup", withPatches ({ "<Patch name=\"P\">" + placement + "</Patch>" }), "<Patch name", Severity::error,
      { "the patch \"P\" has no <Setup>", "no voices", "an empty <Setup/> gives it 8" } },
    { "patch of no voices", withPatches ({ "<Patch name=\"P\"><Setup numVoices=\"0\"/>" + placement + "</Patch>" }), "numVoices",
      Severity::error, { "numVoices=\"0\" gives the patch \"P\" no voices" } },
    { "sound without velLayers or ranges",
      document (pool + R"(<Sound name="t"><SoundElement sample="b"/></Sound>)",
                R"(<Sounds><Sound name="s" noteRangeFrom="0" noteRangeTo="59"/><Sound name="t" noteRangeFrom="60" noteRangeTo="127"/></Sounds>)"),
      "<Sound name=\"t\"", Severity::warning, { "the sound \"t\" has no velLayers", "sounds at no velocity", "velLayers=\"1\"" } },
    { "velLayers above the elements", withPool (R"(<Sound name="s" velLayers="4"><SoundElement sample="a"/><SoundElement sample="b"/></Sound>)"),
      "velLayers", Severity::warning, { "4 velocity slots", "fills 2 with 2 elements", "MIDI velocities 64 to 127 find none" } },
    { "velLayers below the elements", withPool (R"(<Sound name="s" velLayers="1"><SoundElement sample="a"/><SoundElement sample="b"/></Sound>)"),
      "velLayers", Severity::warning, { "makes 1 velocity slot,", "elements in 2 places: those past place 1 are never played" } },
    { "placement without keys", withPatch (R"(<Sounds><Sound name="s" noteRangeFrom="0" noteRangeTo="127"/><Sound name="s" layer="1"/></Sounds>)"),
      "<Sound name=\"s\" layer", Severity::warning, { "gives no noteRangeFrom and noteRangeTo: it plays no key" } },
    { "keyswitches over played keys",
      withPatch (R"(<Keyswitches rangeFromKey="36" rangeToKey="37"><Keyswitch name="a" key="0" parameter="0"/></Keyswitches>)" + placement),
      "<Keyswitches", Severity::warning, { "keyswitch range 36 to 37 lies over keys 36 to 37", "at line 8", "only switch" } },
    { "two placements of one layer on the same notes",
      withPatch (R"(<Sounds><Sound name="s" noteRangeFrom="0" noteRangeTo="64"/><Sound name="s" noteRangeFrom="60" noteRangeTo="127"/></Sounds>)"),
      "<Sound name=\"s\" noteRangeFrom=\"60", Severity::warning,
      { "share layer 0 on keys 60 to 64 at MIDI velocities 1 to 127", "both sound" } },
    { "two patches of one name",
      withPatches ({ "<Patch name=\"P\"><Setup/>" + placement + "</Patch>", "<Patch name=\"P\" rangeFromKey=\"0\"><Setup/>" + placement + "</Patch>" }),
      "name=\"P\" rangeFromKey", Severity::warning, { "the patch at line 6 is named \"P\" too" } },
    { "patch placing nothing", withPatches ({ "<Patch name=\"P\"><Setup/></Patch>" }), "<Patch name", Severity::error,
      { "no key of the patch \"P\" sounds at any velocity: it places no sound" } },
    { "patch whose sounds play no key", withPatch (R"(<Sounds><Sound name="s"/></Sounds>)"), "<Patch name", Severity::error,
      { "no key of the patch \"P\" sounds", "cover no key" } },
    { "patch whose sounds sound at no velocity", document (R"(<Sound name="s"><SoundElement sample="a" velocityRangeFrom="0.5" velocityRangeTo="0.5"/></Sound>)", placement),
      "<Patch name", Severity::error, { "no key of the patch \"P\" sounds", "at no velocity" } },
    { "loop past the sample's end", withPool (R"(<Sound name="s" velLayers="1"><SoundElement sample="a" loopMode="sustain" loopStart="10" loopEnd="1000"/></Sound>)"),
      "loopEnd", Severity::warning, { "ends past the last frame (999) of the sample \"a\"", "ignored" } },
    { "loop of a take past its end", withPool (R"(<Sound name="s" velLayers="1"><SoundElement sample="a"><Sample name="b" loopMode="continuous" loopStart="0" loopEnd="500"/></SoundElement></Sound>)"),
      "loopEnd=\"500", Severity::warning, { "(499) of the sample \"b\"" } },
    { "loop holding no frames", withPool (R"(<Sound name="s" velLayers="1"><SoundElement sample="a" loopMode="sustain" loopStart="20" loopEnd="20"/></Sound>)"),
      "loopEnd", Severity::warning, { "holds no frames" } },
    { "loop points without a mode", withPool (R"(<Sound name="s" velLayers="1"><SoundElement sample="a" loopStart="20" loopEnd="90"/></Sound>)"),
      "loopStart", Severity::warning, { "play only with loopMode" } },
    { "cross-fade longer than the frames before the loop", withPool (R"(<Sound name="s" velLayers="1"><SoundElement sample="a" loopMode="sustain" loopStart="20" loopEnd="90" loopCrossfade="50"/></Sound>)"),
      "loopCrossfade", Severity::note, { "20 frames are cross-faded" } },
    { "loop of a one-shot placement", document (R"(<Sound name="s" velLayers="1"><SoundElement sample="a" loopMode="continuous" loopStart="20" loopEnd="90"/></Sound>)",
      R"(<Sounds><Sound name="s" noteRangeFrom="0" noteRangeTo="127" centerNote="60" oneShot="true"/></Sounds>)"),
      "oneShot", Severity::warning, { "the loops are ignored" } },
    { "trigger of no kind it knows", withPatch (R"(<Sounds><Sound name="s" noteRangeFrom="0" noteRangeTo="127" trigger="Release"/></Sounds>)"),
      "trigger", Severity::error, { "Release" } },
    { "sound placed but not defined", withPatch ("<Sounds><Sound name=\"s\" noteRangeFrom=\"0\" noteRangeTo=\"127\"/><Sound name=\"t\"/></Sounds>"), "name=\"t\"", Severity::warning,
      { "the sound \"t\" is not defined", "will lack it" } },
    { "picture missing", document (pool, placement, "<UI><LookAndFeels><LookAndFeel toggleImage=\"switch\"/></LookAndFeels></UI>"),
      "toggleImage", Severity::error, { "the picture \"switch\" is not among the pictures" } },
    { "sample never used", withPatch (placement), "<Instrument>", Severity::warning, { "the sample \"b\" is not used" } },
    { "section given twice", withPatch ("<Setup numVoices=\"3\"/>" + placement), "<Setup numVoices", Severity::warning,
      { "only the first <Setup> in <Patch> is read" } },
    { "editor element of no name it knows", document (pool, placement, "<UI><Element name=\"SlGian\"/></UI>"), "name=\"SlGian\"",
      Severity::warning, { "no element \"SlGian\"", "did you mean SlGain?" } },
    { "byte-order mark", "\xef\xbb\xbf<Instrument/>", "\xef", Severity::note, { "byte-order mark", "skipped" } },
    { "bare document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE Instrument>\n<Instrument/>", "<!DOCTYPE", Severity::note,
      { "<!DOCTYPE Instrument> is ignored" } },
    { "document type with declarations",
      "<!DOCTYPE Instrument [\n<!ENTITY p \"<Patch/>\">\n]>\n<Instrument><Patches>&p;</Patches></Instrument>", "<!DOCTYPE",
      Severity::error, { "declarations in [ ] is refused" } },
    { "document type naming an outside file", "<!DOCTYPE Instrument SYSTEM \"http://example.com/x.dtd\">\n<Instrument/>",
      "<!DOCTYPE", Severity::error, { "names an outside file is refused" } },
    { "undeclared entity", withPatch ("<Keyswitches><Keyswitch name=\"a &nbsp; b\"/></Keyswitches>"), "&nbsp;",
      Severity::error, { "unknown entity", "&amp;" } },
    // Filters, LFOs and controllers that play as nothing, or not as meant.
    { "filter of neither 2 nor 4 poles", withPatch ("<Filter cutoff=\"500\" poles=\"3\"/>" + placement), "poles", Severity::error,
      { "poles=\"3\" is neither 2 nor 4", "plays it as 2" } },
    { "lowpass that nothing moves from its highest cutoff", withPatch ("<Filter resonance=\"0\"/>" + placement), "<Filter",
      Severity::warning, { "a lowpass <Filter> at its highest cutoff, 20000 Hz", "changes nothing and costs a filter" } },
    { "pool sound's highpass that nothing moves from its lowest cutoff",
      withPool (R"(<Sound name="s" velLayers="1"><SoundElement sample="a"/><Filter type="highpass" cutoff="2"/></Sound>)"), "<Filter",
      Severity::warning, { "a highpass <Filter> at its lowest cutoff, 10 Hz" } },
    { "filter envelope without depth", withPatch ("<Filter cutoff=\"500\" decay=\"2\" sustain=\"20\"/>" + placement), "decay",
      Severity::warning, { "decay=\"2\" shapes the filter envelope", "depth is 0", "does nothing" } },
    { "vibrato without depth, the wheel switched off",
      withPatch ("<Controllers modWheelToVibrato=\"0\"/><Vibrato rate=\"6\"/>" + placement), "<Vibrato", Severity::warning,
      { "this <Vibrato> has no depth", "its modWheelToVibrato is 0", "moves nothing" } },
    { "vibrato without depth, the wheel read as pressure",
      withPatch ("<Pressure mode=\"PRESSUREABS\" controller=\"1\"/><Vibrato depth=\"0\"/>" + placement), "depth", Severity::warning,
      { "the modulation wheel adds none in the patch \"P\" (its <Pressure> reads the wheel)" } },
    { "vibrato of rate 0", withPatch ("<Vibrato rate=\"0\" depth=\"20\"/>" + placement), "rate", Severity::warning,
      { "rate=\"0\" holds the vibrato's wave at its start", "moves nothing" } },
    { "LFO without depths", withPatch (R"(<Sounds><Sound name="s" noteRangeFrom="0" noteRangeTo="127"><Lfo rate="2"/></Sound></Sounds>)"),
      "<Lfo", Severity::warning, { "this <Lfo> gives no toPitch, toCutoff or toLevel: it moves nothing" } },
    { "LFO moving the cutoff of no filter", withPatch ("<Lfo toCutoff=\"1200\" toPitch=\"5\"/>" + placement), "toCutoff",
      Severity::warning, { "toCutoff=\"1200\" moves a filter's cutoff", "the sound \"s\" has no filter in the patch \"P\"" } },
    { "wheel vibrato without a vibrato", withPatch ("<Controllers modWheelToVibrato=\"80\"/>" + placement), "modWheelToVibrato",
      Severity::warning, { "no sound of the patch \"P\" has one" } },
    { "cutoff depth without a controller", withPatch ("<Filter cutoff=\"500\"/><Controllers cutoffCCDepth=\"1200\"/>" + placement),
      "cutoffCCDepth", Severity::warning, { "cutoffCCDepth=\"1200\" is the depth of the controller cutoffCC names, and it names none" } },
    { "cutoff controller without a depth", withPatch ("<Filter cutoff=\"500\"/><Controllers cutoffCC=\"74\"/>" + placement),
      "cutoffCC", Severity::warning, { "cutoffCC=\"74\" moves the cutoff by cutoffCCDepth cents, and cutoffCCDepth is 0" } },
    { "cutoff controller without filters", withPatch ("<Controllers cutoffCC=\"74\" cutoffCCDepth=\"1200\"/>" + placement),
      "cutoffCC", Severity::warning, { "no sound of the patch \"P\" has a filter: it moves nothing" } },
    { "cutoff controller read as pressure",
      withPatch ("<Pressure mode=\"VELOCITYPRESSUREABS\" controller=\"2\"/><Filter cutoff=\"500\"/>"
                 "<Controllers cutoffCC=\"2\" cutoffCCDepth=\"1200\"/>" + placement),
      "cutoffCC", Severity::warning, { "the controller the patch's <Pressure> reads", "the cutoff does not follow it" } },
};

// A cutoff controller that every keyboard sends for a meaning of its own.
CheckCase standardCutoffController (int cc, const char* meaning)
{
    const auto number = std::to_string (cc);
    return { "cutoff controller that is CC", withPatch ("<Filter cutoff=\"500\"/><Vibrato depth=\"5\"/><Controllers cutoffCC=\"" + number
                                                        + "\" cutoffCCDepth=\"-600\"/>" + placement),
             "cutoffCC", Severity::warning, { "cutoffCC=\"" + number + "\" is " + meaning + " (CC " + number + ")" } };
}

const std::vector<CheckCase> standardControllerCases {
    standardCutoffController (1, "the modulation wheel"),
    standardCutoffController (7, "volume"),
    standardCutoffController (10, "pan"),
    standardCutoffController (11, "expression"),
    standardCutoffController (64, "the sustain pedal"),
    standardCutoffController (66, "the sostenuto pedal"),
    standardCutoffController (121, "reset all controllers"),
};

class SetupCheckFindings : public ::testing::TestWithParam<CheckCase> {};
} // namespace

TEST_P (SetupCheckFindings, PointAtTheMistake)
{
    const auto& c = GetParam();
    // Samples and pictures are both handed over, since the rows about missing names and loop ends
    // need something to compare with.
    const auto report = SetupDocumentCheck::check (c.text, &samples, &pictures);
    // Used in failure messages only, to show everything the checker said.
    const auto lines = report.lines ("setup.xml").joinIntoString ("\n");

    // A byte-order mark is skipped before any counting: the text starts after it.
    const auto expected = c.severity == Severity::note && c.at == "\xef" ? TextPosition {} : positionOf (c.text, c.at);

    // Searches instead of expecting a single finding, because a row may cause others: nearly any
    // document that leaves sample "b" out also earns the warning about it.
    const auto found = std::find_if (report.findings.begin(), report.findings.end(), [&] (const SetupXml::Finding& f)
    {
        // Place, severity and words have to match in one and the same finding; a right message at
        // the wrong column does not count.
        return f.where.line == expected.line && f.where.column == expected.column && f.severity == c.severity
               && std::all_of (c.words.begin(), c.words.end(), [&f] (const std::string& w) { return f.message.contains (w); });
    });

    EXPECT_NE (found, report.findings.end()) << "expected " << SetupXml::severityName (c.severity) << " at " << expected.line
                                             << ":" << expected.column << "\n" << lines;
    // Works in both directions: error rows must fail the document, while warnings and notes must
    // leave it passing.
    EXPECT_EQ (report.hasErrors(), c.severity == Severity::error) << lines;
}

// GoogleTest accepts only letters, digits and underscores in these names, which is why the spaced
// row names are converted.
INSTANTIATE_TEST_SUITE_P (EachKindOfMistake, SetupCheckFindings, ::testing::ValuesIn (checkCases),
                          [] (const auto& testCase) { return CaseNames::name (testCase.param.name); });

INSTANTIATE_TEST_SUITE_P (StandardControllers, SetupCheckFindings, ::testing::ValuesIn (standardControllerCases),
                          [] (const auto& testCase) { return CaseNames::name (testCase.param.words.front()); });

TEST (SetupDocumentCheck, AWellMadeDocumentHasNothingToSay)
{
    const auto report = SetupDocumentCheck::check (withPatch (placement), &samples, &pictures);
    // One finding remains because samples lists "b" while the pool uses "a" alone. The assertion
    // stops the test here if the list is empty, before element 0 is read.
    ASSERT_EQ (report.findings.size(), 1u) << report.lines ("setup.xml").joinIntoString ("\n");
    EXPECT_TRUE (report.findings[0].message.contains ("\"b\" is not used"));
}

// Layouts that sound together or stay apart on purpose draw no finding:
// velocity layers over overlapping keys, the hard-panned halves of a stereo
// recording on one layer, sound sets, release samples over their notes, and
// keyswitches beside the keys played.
TEST (SetupDocumentCheck, SaysNothingOfWhatSoundsOnPurpose)
{
    const auto text = document (R"(<Sound name="soft"><SoundElement sample="a" velocityRangeFrom="0" velocityRangeTo="0.5"/></Sound>
    <Sound name="loud" velLayers="2"><Dummy/><SoundElement sample="b"/></Sound>)",
        R"(<Keyswitches rangeFromKey="24" rangeToKey="25"><Keyswitch name="one" key="0" parameter="0"/><Keyswitch name="two" key="1" parameter="1"/></Keyswitches>
      <Sounds><Sound name="soft" noteRangeFrom="36" noteRangeTo="72"/><Sound name="loud" noteRangeFrom="48" noteRangeTo="96"/>
      <Sound name="soft" noteRangeFrom="73" noteRangeTo="84" pan="-1"/><Sound name="soft" noteRangeFrom="73" noteRangeTo="84" pan="1"/>
      <Sound name="loud" noteRangeFrom="36" noteRangeTo="96" soundSet="1"/><Sound name="loud" noteRangeFrom="36" noteRangeTo="96" trigger="release"/></Sounds>)");
    const auto report = SetupDocumentCheck::check (text, &samples, &pictures);
    const auto lines = report.lines ("setup.xml").joinIntoString ("\n");

    // The <Dummy/> child takes the first velocity slot, which is the point of it here.
    ASSERT_EQ (report.findings.size(), 1u) << lines;
    EXPECT_TRUE (lines.contains ("unknown element <Dummy>")) << lines;
}

// A filter or LFO that does nothing may take a farther one away from its
// sound; the wheel deepens a vibrato of no depth of its own; a filter moved
// from the edge of the band by anything is at work; a standard controller
// the patch has freed may move the cutoff; and the settings of a pool sound
// take no velocity slot.
TEST (SetupDocumentCheck, SaysNothingOfFiltersAndLfosThatWorkOrStandAside)
{
    const auto text = document (R"(<Sound name="s" velLayers="2"><AHDSREnvelope releaseTime="1"/><Filter cutoff="800"/><Lfo toPitch="10"/>
      <SoundElement sample="a"/><Vibrato depth="10"/><SoundElement sample="b"/></Sound>)",
        R"(<Filter velocityTrack="-2400"/><Lfo toLevel="-3"/><Vibrato/><Controllers volume="false" cutoffCC="7" cutoffCCDepth="1200"/>
      <Sounds>
        <Sound name="s" noteRangeFrom="0" noteRangeTo="20"><Filter/><Lfo/><Vibrato/></Sound>
        <Sound name="s" noteRangeFrom="21" noteRangeTo="40" layer="1"><Filter type="highpass" cutoff="10" depth="2400"/></Sound>
        <Sound name="s" noteRangeFrom="41" noteRangeTo="60" layer="2"><Filter/><Lfo toCutoff="-300"/></Sound>
      </Sounds>)");
    const auto report = SetupDocumentCheck::check (text, &samples, &pictures);
    EXPECT_TRUE (report.findings.empty()) << report.lines ("setup.xml").joinIntoString ("\n");

    const auto wheelOnly = withPatch ("<Vibrato rate=\"5.5\"/><Filter cutoff=\"20000\" keyTrack=\"-50\"/>" + placement);
    const auto lines = SetupDocumentCheck::check (wheelOnly, &samples, &pictures).lines ("setup.xml");
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].contains ("\"b\" is not used")) << lines[0];
}

// Which samples stream is known only with their lengths: without them the
// missing ring buffers are a warning; with them, an error when every sample of
// the patch streams and nothing when none does.
TEST (SetupDocumentCheck, StreamingWithoutRingBuffersSilencesTheLongSamples)
{
    const auto text = withPatch ("<Dfd dfd=\"true\" preloadFrames=\"2048\" loadFrames=\"1024\"/>" + placement);
    const auto at = positionOf (text, "dfd=");
    const SetupXml::SampleLengths longOnes { { "a", 100000 } }, shortOnes { { "a", 4000 } };

    const auto severityOf = [&] (const SetupXml::SampleLengths* lengths) -> std::optional<Severity>
    {
        for (const auto& f : SetupDocumentCheck::check (text, lengths, nullptr).findings)
            if (f.message.contains ("streaming is on without ring buffers"))
            {
                EXPECT_EQ (std::tie (f.where.line, f.where.column), std::tie (at.line, at.column)) << f.message;
                return f.severity;
            }

        return std::nullopt;
    };

    EXPECT_EQ (severityOf (nullptr), Severity::warning);
    EXPECT_EQ (severityOf (&longOnes), Severity::error);
    EXPECT_EQ (severityOf (&shortOnes), std::nullopt);
}

TEST (SetupDocumentCheck, FindingsLeaveWhatThePlugInReadsAsItWas)
{
    // Values the checker objects to still read the framework's lenient way.
    const auto text = withPatch (R"(<Sounds><Sound name="s" noteRangeFrom="12abc" noteRangeTo="200" centerNote="H3" oneShot="yes please" tuneCt="0,5"/></Sounds>)");
    const SetupXml::Document document (text);
    SetupXml::Findings findings;

    PatchBank checked, played;
    ASSERT_TRUE (Configurator().configurePatchBank (document, checked, &findings));
    ASSERT_TRUE (Configurator().configurePatchBankFromXML (text, played));
    EXPECT_TRUE (findings.hasErrors());

    const auto& a = checked.patchDefinitions.at (0).soundDefinitions.at (0);
    const auto& b = played.patchDefinitions.at (0).soundDefinitions.at (0);
    EXPECT_EQ (a.noteRangeFrom, 12);
    EXPECT_EQ (a.centerNote, 0);
    EXPECT_TRUE (a.oneShot);
    EXPECT_FLOAT_EQ (a.fineTuneCents, 0.0f);
    EXPECT_EQ (std::tie (a.noteRangeFrom, a.noteRangeTo, a.centerNote, a.oneShot),
               std::tie (b.noteRangeFrom, b.noteRangeTo, b.centerNote, b.oneShot));
}

// The plug-in and the checker read with the same reader, so they must accept
// and refuse the same documents: the fuzzing seeds and this file's documents.
TEST (SetupDocumentCheck, RefusesExactlyWhatThePlugInRefuses)
{
    std::vector<std::string> texts;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (VH_SETUP_CORPUS), false, "*", juce::File::findFiles))
    {
        juce::MemoryBlock bytes;
        entry.getFile().loadFileAsData (bytes);
        texts.emplace_back (static_cast<const char*> (bytes.getData()), bytes.getSize());
    }

    ASSERT_GE (texts.size(), 4u);

    for (const auto* cases : { &checkCases, &standardControllerCases })
        for (const auto& c : *cases)
            texts.push_back (c.text);

    for (const auto& text : texts)
    {
        PatchBank bank;
        UIConfig ui;
        const bool patchesRead = Configurator().configurePatchBankFromXML (text, bank);
        const bool editorRead = UIConfigurationReader().configureUIElementsFromXML (text, nullptr, ui);
        const auto report = SetupDocumentCheck::check (text, nullptr, nullptr);

        EXPECT_EQ (patchesRead, ! report.refused) << text.substr (0, 200);
        EXPECT_EQ (editorRead, ! report.refused) << text.substr (0, 200);
    }
}

// Note names read as their keys whether or not anybody collects findings, and
// every key a finding names reads back, under that name, as the same key.
TEST (SetupDocumentCheck, NoteNamesReadAsTheirKeysAndFindingsNameKeysAsTheyRead)
{
    const auto named = withPatch (R"(<KeyGroups><KeyGroup rangeFromKey="Eb2" rangeToKey="c4"/></KeyGroups>)"
                                  R"(<Sounds><Sound name="s" noteRangeFrom="C-1" noteRangeTo="G9" centerNote="F#3"/></Sounds>)");
    const SetupXml::Document document (named);
    SetupXml::Findings findings;
    PatchBank checked, played;
    ASSERT_TRUE (Configurator().configurePatchBank (document, checked, &findings));
    ASSERT_TRUE (Configurator().configurePatchBankFromXML (named, played));
    EXPECT_FALSE (findings.hasErrors()) << SetupDocumentCheck::check (named, nullptr, nullptr).lines ("setup.xml").joinIntoString ("\n");

    for (const auto* bank : { &checked, &played })
    {
        const auto& patch = bank->patchDefinitions.at (0);
        const auto& s = patch.soundDefinitions.at (0);
        EXPECT_EQ (std::tie (s.noteRangeFrom, s.noteRangeTo, s.centerNote), std::make_tuple (0, 127, 54));
        EXPECT_EQ (std::tie (patch.keyGroups.at (0).rangeFromKey, patch.keyGroups.at (0).rangeToKey), std::make_tuple (39, 60));
    }

    const auto wrong = withPatch (R"(<KeyGroups><KeyGroup rangeFromKey="C5" rangeToKey="B3"/></KeyGroups>)"
                                  R"(<Sounds><Sound name="s" noteRangeFrom="0" noteRangeTo="130" centerNote="60"/></Sounds>)");
    const auto lines = SetupDocumentCheck::check (wrong, nullptr, nullptr).lines ("setup.xml").joinIntoString ("\n").toStdString();
    const std::regex quoted (R"((-?[0-9]+) \(([A-G]#?-?[0-9])\))");
    int keysNamed = 0;

    for (auto it = std::sregex_iterator (lines.begin(), lines.end(), quoted); it != std::sregex_iterator(); ++it, ++keysNamed)
        EXPECT_EQ (KeyName::parse ((*it)[2].str()), std::stoi ((*it)[1].str())) << (*it)[0].str();

    // 72 (C5) and 59 (B3) for the group; 0 (C-1) and 127 (G9) bound the keys.
    EXPECT_EQ (keysNamed, 4) << lines;
}
