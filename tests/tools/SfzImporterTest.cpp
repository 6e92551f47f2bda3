#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "CaseNames.h"
#include "Importers.h"
#include "SfzArticulation.h"
#include "TempFolder.h"
#include "definition/Articulation.h"
#include "engine/VelocityToGainMapper.h"

#include <cmath>

// The SFZ importer on small texts and tiny WAV files written here: what the
// instrument it returns holds, what its report lists, and the errors damaged
// sources give.
namespace
{
// A folder with the sfz texts and samples of one case.
struct SfzFolder
{
    // Sample paths, sfz texts and the staging folder are all resolved against this folder, so a
    // case writes "samples/x.wav" and refers to it by the same relative path.
    TempFolder temp;

    // Writes 16-bit audio at 44100 Hz. The rate matters to tests that give times in seconds, such
    // as loop_crossfade, and the metadata is how a loop gets into the file.
    juce::File wav (const juce::String& path, int channels = 1, int frames = 1000, const juce::StringPairArray& metadata = {})
    {
        juce::WavAudioFormat format;
        const auto file = temp.getChildFile (path);
        EXPECT_TRUE (AudioFixtures::write (file, format, AudioFixtures::signal (channels, frames), 16, 44100.0, 0, metadata));
        return file;
    }

    // Goes through juce::String, so it suits plain text only. Tests about odd encodings or binary
    // data write their bytes with replaceWithData.
    juce::File text (const juce::String& path, const juce::String& body)
    {
        const auto file = temp.getChildFile (path);
        // Lets a case name a file in folders that do not exist yet, such as
        // programs/toms/toms.sfz.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (body);
        return file;
    }

    ImportedInstrument import (const juce::String& path = "a.sfz")
    {
        // Trimmed copies of samples go to "staging" inside the same folder;
        // OffsetPlaysATrimmedCopy checks that they land there and also imports without it.
        return Importers::importSfz (temp.getChildFile (path), temp.getChildFile ("staging"));
    }

    // Only ImportError is caught. Another exception type leaves the function and fails the test,
    // so a damaged source must be turned into an ImportError to pass.
    std::string error (const juce::String& path = "a.sfz")
    {
        try
        {
            import (path);
        }
        catch (const ImportError& e)
        {
            return e.what();
        }
        // Makes an import that wrongly succeeds fail the caller's search with a readable text
        // instead of an empty string.
        return "(no error)";
    }
};

const ImportedSound& sound (const ImportedInstrument& in, const std::string& name)
{
    for (const auto& s : in.sounds)
        if (s.name == name)
            return s;

    // Static because the function returns a reference, which must outlive the call even when no
    // sound matches. The failure is recorded and the test carries on.
    static ImportedSound none;
    ADD_FAILURE() << "no sound " << name;
    return none;
}

std::vector<std::string> soundNames (const ImportedInstrument& in)
{
    std::vector<std::string> names;
    for (const auto& s : in.sounds)
        names.push_back (s.name);
    return names;
}

const std::vector<ImportedPlacement>& placements (const ImportedInstrument& in)
{
    // Looks at the first patch only; at() throws if the import returned none.
    return in.patches.at (0).placements;
}

// Builds the metadata under the keys JUCE's WAV writer uses for sample loops. Both points are
// frame numbers, and the end is the last frame of the loop: 500 and 1499 make a loop of 1000
// frames.
juce::StringPairArray wavLoop (int start, int end)
{
    juce::StringPairArray m;
    m.set ("NumSampleLoops", "1");
    m.set ("Loop0Type", "0");
    m.set ("Loop0Start", juce::String (start));
    m.set ("Loop0End", juce::String (end));
    return m;
}

// The places the report lists for a feature, joined: "a.sfz:3, a.sfz:7".
std::string placesOf (const ImportedInstrument& in, const std::string& feature)
{
    // The feature must match the report's wording exactly, as it is the key of the map. Rewording
    // a report line therefore means changing the tests that name it.
    const auto& all = in.report.unmapped();
    const auto found = all.find (feature);
    // A missing feature gives a text that can equal no list of places, so the comparison fails and
    // says why.
    if (found == all.end())
        return "(not reported)";
    std::string out;
    for (const auto& place : found->second)
        out += (out.empty() ? "" : ", ") + place;
    return out;
}
}

//==============================================================================
// Where one region lands on the keyboard and how it is placed.

struct PlacementCase
{
    const char* what;
    const char* sfz;             // the sample is a.wav
    // Key numbers with c4 as 60, and both ends of the range belong to it.
    int from, to, center;
    // gainDb is the total the listener gets, pan runs from -1 to 1 where sfz counts to 100, and
    // tuneCt is in cents.
    float gainDb, pan, tuneCt;
    int tuneSt;
};

// Prints the case's description in failures; GoogleTest looks for it in the namespace of
// PlacementCase.
void PrintTo (const PlacementCase& c, std::ostream* os) { *os << c.what; }

class SfzPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P (SfzPlacement, MatchesTable)
{
    const auto c = GetParam();
    SfzFolder folder;
    folder.wav ("a.wav");
    folder.text ("a.sfz", c.sfz);
    const auto in = folder.import();

    // Stops the test unless there is exactly one placement, since the lines below read element 0.
    ASSERT_EQ (placements (in).size(), 1u) << in.report.text();
    const auto& p = placements (in)[0];
    EXPECT_EQ (p.noteFrom, c.from);
    EXPECT_EQ (p.noteTo, c.to);
    EXPECT_EQ (p.centerNote, c.center);
    // A region's volume may end up on the sound's layer or on its placement, so the two are added
    // and the split between them is left open.
    EXPECT_NEAR (in.sounds.at (0).layers.at (0).gainDb + p.gainDb, c.gainDb, 0.01);
    EXPECT_NEAR (p.pan, c.pan, 1e-4);
    EXPECT_NEAR (p.tuneCt, c.tuneCt, 1e-4);
    EXPECT_EQ (p.tuneSt, c.tuneSt);
    // A table row may use only opcodes that carry over in full; one reported as unmapped fails
    // here even if all the numbers are right.
    EXPECT_TRUE (in.report.unmapped().empty()) << in.report.text();
}

INSTANTIATE_TEST_SUITE_P (Table, SfzPlacement, ::testing::Values (
    PlacementCase { "defaults", "<region> sample=a.wav", 0, 127, 60, 0, 0, 0, 0 },
    PlacementCase { "key sets range and center", "<region> sample=a.wav key=38", 38, 38, 38, 0, 0, 0, 0 },
    PlacementCase { "note names", "<region> sample=a.wav lokey=c4 hikey=F#4 pitch_keycenter=db4", 60, 66, 61, 0, 0, 0, 0 },
    PlacementCase { "note name of octave -1", "<region> sample=a.wav lokey=c-1 hikey=b3", 0, 59, 60, 0, 0, 0, 0 },
    PlacementCase { "octave and note offsets shift later keys", "<control> octave_offset=1 note_offset=-2\n<region> sample=a.wav key=c3",
                    58, 58, 58, 0, 0, 0, 0 },
    PlacementCase { "region inherits group, master and global", "<global> volume=-3 <master> pan=50 <group> lokey=40 hikey=50\n<region> sample=a.wav",
                    40, 50, 60, -3, 0.5f, 0, 0 },
    PlacementCase { "region overrides its group", "<group> lokey=40 hikey=50 pan=-20\n<region> sample=a.wav hikey=45 pan=30", 40, 45, 60, 0, 0.3f, 0, 0 },
    PlacementCase { "key on the region overrides an inherited range", "<group> lokey=40 hikey=50\n<region> sample=a.wav key=62", 62, 62, 62, 0, 0, 0, 0 },
    PlacementCase { "a new group forgets the last one", "<group> lokey=40 hikey=50\n<group> pan=0\n<region> sample=a.wav", 0, 127, 60, 0, 0, 0, 0 },
    PlacementCase { "volume and amplitude add in dB", "<region> sample=a.wav volume=-6 amplitude=50", 0, 127, 60, -12.0206f, 0, 0, 0 },
    PlacementCase { "tune in cents, transpose in semitones", "<region> sample=a.wav tune=-35 transpose=12", 0, 127, 60, 0, 0, -35, 12 },
    PlacementCase { "pitch_keytrack=0 on one key plays the recorded pitch", "<region> sample=a.wav key=36 pitch_keycenter=60 pitch_keytrack=0",
                    36, 36, 36, 0, 0, 0, 0 },
    PlacementCase { "group, master and global volume add to volume",
                    "<global> global_volume=-1 <master> master_volume=-2 <group> group_volume=-3\n<region> sample=a.wav volume=-4",
                    0, 127, 60, -10, 0, 0, 0 },
    PlacementCase { "pitch_keytrack on one key tunes the key as SFZ pitches it", "<region> sample=a.wav key=62 pitch_keycenter=60 pitch_keytrack=50",
                    62, 62, 62, 0, 0, 0, 1 },
    PlacementCase { "defines substitute", "#define $KEY 41\n#define $KEYS 50\n<region> sample=a.wav lokey=$KEY hikey=$KEYS", 41, 50, 60, 0, 0, 0, 0 },
    PlacementCase { "comments of both kinds", "// a comment <region> key=1\n<region> /* key=2\n still a comment */ sample=a.wav // key=3", 0, 127, 60, 0, 0, 0, 0 }),
    CaseNames::FromWhat());

//==============================================================================

TEST (SfzImporter, ReadsPathsAsLibrariesWriteThem)
{
    SfzFolder folder;
    folder.wav ("samples/Kick Drum.WAV");
    folder.wav ("samples/snare/hit.wav");
    folder.wav ("programs/hat.wav");
    folder.text ("programs/toms/toms.sfz", "<region> sample=../../samples/snare/hit.wav key=45\n");
    // Spaces in a path, backslashes, another case, a default_path, and an
    // included file whose paths start from its own folder.
    folder.text ("programs/kit.sfz", "<control> default_path=..\\samples\\\n"
                                     "<region> sample=kick drum.wav key=36 volume=-1\n"
                                     "<region> sample=SNARE\\hit.wav key=38\n"
                                     "<control> default_path=\n"
                                     "<region> sample=hat.wav key=42\n"
                                     "#include \"toms/toms.sfz\"\n");
    const auto in = folder.import ("programs/kit.sfz");

    // Four regions but three samples: the snare is reached as SNARE\hit.wav and again through the
    // included file's ../../ path, and both spellings must resolve to one file.
    ASSERT_EQ (in.samples.size(), 3u) << in.report.text();
    std::set<std::string> names;
    for (const auto& s : in.samples)
        names.insert (s.name);
    // Names follow the spelling on disk, "Kick Drum" and not the text's "kick drum", without the
    // extension. Collected in a set because their order is not what is tested.
    EXPECT_EQ (names, (std::set<std::string> { "programs/hat", "samples/Kick Drum", "samples/snare/hit" }));
    EXPECT_EQ (placements (in).size(), 4u);
    // The instrument is named after the sfz file, without folder or extension.
    EXPECT_EQ (in.name, "kit");
    // The origin comment names the included file's line.
    bool includedOrigin = false;
    for (const auto& s : in.sounds)
        includedOrigin |= s.origin.find ("toms/toms.sfz:1") != std::string::npos;
    EXPECT_TRUE (includedOrigin);
}

TEST (SfzImporter, DirectivesStandAnywhereOnALine)
{
    SfzFolder folder;
    folder.wav ("a.wav");
    folder.wav ("C#4.wav");
    folder.text ("inc/one.sfz", "<region> sample=a.wav");
    // A define's value is one token and the line goes on after it; an include
    // after an opcode ends the opcode's value; a '#' inside a value is part of it.
    folder.text ("inc/two.sfz", "<group> key=40 #include \"inc/one.sfz\"\n"
                                "<group> #define $K 50 lokey=$K hikey=52 #define $P 30\n"
                                "<region> sample=a.wav pan=$P\n"
                                "#define $N 70 <region> sample=C#4.wav key=$N\n");
    // A program of #include lines only.
    folder.text ("a.sfz", "#include \"inc/two.sfz\"\n");
    const auto in = folder.import();

    const auto& p = placements (in);
    ASSERT_EQ (p.size(), 3u) << in.report.text();
    EXPECT_EQ (std::make_pair (p[0].noteFrom, p[0].noteTo), std::make_pair (40, 40));
    EXPECT_EQ (std::make_pair (p[1].noteFrom, p[1].noteTo), std::make_pair (50, 52));
    EXPECT_FLOAT_EQ (p[1].pan, 0.3f);
    EXPECT_EQ (p[2].noteFrom, 70);
    EXPECT_EQ (in.samples.back().name, "C#4");
    EXPECT_TRUE (in.report.unmapped().empty()) << in.report.text();
}

TEST (SfzImporter, ReadsOlderTextEncodings)
{
    // A byte-order mark, lines ended by CR alone or by CR LF, and a Latin-1 comment.
    SfzFolder folder;
    folder.wav ("a.wav");
    const char text[] = "\xEF\xBB\xBF// caf\xE9\r<region> sample=a.wav key=60\r\n<region> sample=a.wav key=62\r";
    // The terminating NUL is dropped with the - 1, as a NUL byte makes the importer reject a text
    // as binary.
    folder.temp.getChildFile ("a.sfz").replaceWithData (text, sizeof (text) - 1);
    const auto in = folder.import();

    ASSERT_EQ (placements (in).size(), 2u);
    EXPECT_EQ (placements (in)[1].noteFrom, 62);
    EXPECT_EQ (in.sounds[1].origin, "<region> at a.sfz:3");
}

TEST (SfzImporter, VelocityLayersSwitchAndCrossFade)
{
    SfzFolder folder;
    for (auto n : { "p", "mf", "f" })
        folder.wav (juce::String (n) + ".wav");

    folder.text ("a.sfz", "<group> key=60\n"
                          "<region> sample=p.wav hivel=40 volume=-6\n"
                          "<region> sample=mf.wav lovel=41 hivel=100\n"
                          "<region> sample=f.wav lovel=101\n");
    auto in = folder.import();
    ASSERT_EQ (in.sounds.size(), 1u);
    const auto& layers = in.sounds[0].layers;
    ASSERT_EQ (layers.size(), 3u);
    EXPECT_FALSE (in.sounds[0].xFade);
    // Bounds lie half-way between steps, so that velocity 40 is the soft layer's
    // and 41 the middle one's however the bounds are rounded.
    EXPECT_FLOAT_EQ (layers[0].velocityFrom, 0.5f / 127.0f);
    EXPECT_FLOAT_EQ (layers[0].velocityTo, 40.5f / 127.0f);
    EXPECT_FLOAT_EQ (layers[1].velocityFrom, 40.5f / 127.0f);
    EXPECT_FLOAT_EQ (layers[1].velocityTo, 100.5f / 127.0f);
    EXPECT_FLOAT_EQ (layers[2].velocityTo, 1.0f);
    EXPECT_FLOAT_EQ (layers[0].gainDb, -6.0f);
    EXPECT_EQ (layers[2].takes.at (0).sample, "f");

    // A linear cross-fade in two layers is what the engine does: nothing approximated.
    folder.text ("a.sfz", "<group> key=60 xf_velcurve=gain\n"
                          "<region> sample=p.wav xfout_lovel=1 xfout_hivel=127\n"
                          "<region> sample=f.wav xfin_lovel=1 xfin_hivel=127\n");
    in = folder.import();
    ASSERT_EQ (in.sounds.size(), 1u);
    EXPECT_TRUE (in.sounds[0].xFade);
    ASSERT_EQ (in.sounds[0].layers.size(), 2u);
    const auto& soft = in.sounds[0].layers[1].takes[0].sample == "p" ? in.sounds[0].layers[1] : in.sounds[0].layers[0];
    EXPECT_FLOAT_EQ (soft.velocityTo, 1.0f / 127.0f);
    EXPECT_FLOAT_EQ (soft.xFadeTo, 1.0f);
    EXPECT_TRUE (in.report.unmapped().empty()) << in.report.text();

    EXPECT_TRUE (placements (in).at (0).velocityCurve.empty());
}

// The level a placement's velocity curve (or its patch's) gives MIDI velocity
// v, as the engine plays it.
double levelAt (const ImportedPlacement& p, const ImportedPatch& patch, int v)
{
    std::string problem;
    const auto& text = ! p.velocityCurve.empty() ? p.velocityCurve : ! patch.velocityCurve.empty() ? patch.velocityCurve : "linear";
    const auto curve = VelocityCurve::parse (text, problem);
    EXPECT_EQ (problem, "") << text;
    return curve.kind == VelocityCurve::LINEAR ? VelocityToGainMapper::velocityToGain (patch.veloSens, v / 127.0f)
                                               : VelocityToGainMapper::curveToGain (curve, v / 127.0f);
}

TEST (SfzImporter, CrossFadesTheEngineCannotFollowFadeByTheirVelocityCurves)
{
    SfzFolder folder;
    folder.wav ("p.wav");
    folder.wav ("f.wav");

    // SFZ's default equal-power fade: each layer its own sound, switching on
    // the velocities it sounds at, with the square root of its share in its
    // curve, over SFZ's square law of velocity.
    folder.text ("a.sfz", "<group> key=60\n"
                          "<region> sample=p.wav xfout_lovel=1 xfout_hivel=127\n"
                          "<region> sample=f.wav xfin_lovel=1 xfin_hivel=127\n");
    auto in = folder.import();
    ASSERT_EQ (in.sounds.size(), 2u);

    for (const auto& p : placements (in))
    {
        const auto& s = sound (in, p.sound);
        EXPECT_FALSE (s.xFade);
        ASSERT_EQ (s.layers.size(), 1u);
        const bool soft = s.layers[0].takes.at (0).sample == "p";
        EXPECT_FLOAT_EQ (s.layers[0].velocityFrom, soft ? 0.5f / 127.0f : 1.5f / 127.0f);
        EXPECT_FLOAT_EQ (s.layers[0].velocityTo, soft ? 126.5f / 127.0f : 1.0f);

        for (int v : { 1, 2, 10, 32, 64, 100, 126, 127 })
        {
            const auto share = soft ? (127.0 - v) / 126.0 : (v - 1.0) / 126.0;
            const auto level = std::sqrt (share) * std::pow (v / 127.0, 2.0);
            EXPECT_NEAR (levelAt (p, in.patches.at (0), v), level, 2.0e-3) << p.sound << " at velocity " << v << ": " << p.velocityCurve;
        }
    }

    EXPECT_NE (placements (in)[0].layer, placements (in)[1].layer) << "they sound together";
    EXPECT_TRUE (in.report.unmapped().empty()) << in.report.text();

    // A plateau between fading in and out, at gain: the curve rises, holds and falls.
    folder.text ("a.sfz", "<region> sample=p.wav key=60 xf_velcurve=gain xfin_lovel=20 xfin_hivel=40 xfout_lovel=90 xfout_hivel=110\n");
    in = folder.import();
    ASSERT_EQ (placements (in).size(), 1u);
    const auto& p = placements (in)[0];
    for (const auto& [v, share] : std::vector<std::pair<int, double>> { { 21, 0.05 }, { 30, 0.5 }, { 60, 1.0 }, { 100, 0.5 }, { 109, 0.05 } })
        EXPECT_NEAR (levelAt (p, in.patches.at (0), v), share * std::pow (v / 127.0, 2.0), 2.0e-3) << v;
    EXPECT_FLOAT_EQ (in.sounds.at (0).layers.at (0).velocityFrom, 20.5f / 127.0f);
    EXPECT_FLOAT_EQ (in.sounds.at (0).layers.at (0).velocityTo, 109.5f / 127.0f);
    EXPECT_TRUE (in.report.unmapped().empty()) << in.report.text();
}

TEST (SfzImporter, RoundRobinsAndStackedRegions)
{
    SfzFolder folder;
    for (auto n : { "a1", "a2", "a3", "b1", "b2", "room" })
        folder.wav (juce::String (n) + ".wav");

    folder.text ("a.sfz", "<group> key=38 seq_length=3\n"
                          "<region> sample=a3.wav seq_position=3\n"
                          "<region> sample=a1.wav seq_position=1\n"
                          "<region> sample=a2.wav seq_position=2\n"
                          "<group> key=40\n"
                          "<region> sample=b1.wav lorand=0 hirand=0.5\n"
                          "<region> sample=b2.wav lorand=0.5 hirand=1\n"
                          // Sounds together with the snare: a layer of its own.
                          "<region> sample=room.wav key=38 volume=-10\n");
    const auto in = folder.import();
    // The sounds are the three-step cycle on key 38, the random pair on key 40 and the room, whose
    // own key=38 overrides the 40 of its group.
    ASSERT_EQ (in.sounds.size(), 3u) << in.report.text();

    const auto& seq = in.sounds[0].layers.at (0);
    EXPECT_EQ (seq.roundRobin, SoundElementDefinition::CYCLE);
    // The regions stand in the text as 3, 1, 2, and the takes have to come out by seq_position.
    ASSERT_EQ (seq.takes.size(), 3u);
    EXPECT_EQ (seq.takes[0].sample, "a1");
    EXPECT_EQ (seq.takes[2].sample, "a3");

    // Touching lorand and hirand ranges, 0 to 0.5 and 0.5 to 1, are read as a random choice
    // between two takes.
    EXPECT_EQ (in.sounds[1].layers.at (0).roundRobin, SoundElementDefinition::RANDOM);
    EXPECT_EQ (in.sounds[1].layers.at (0).takes.size(), 2u);

    ASSERT_EQ (placements (in).size(), 3u);
    // Two placements on one key need different layers to sound together, while ranges that never
    // meet can share one.
    EXPECT_NE (placements (in)[0].layer, placements (in)[2].layer) << "snare and room share key 38";
    EXPECT_EQ (placements (in)[0].layer, placements (in)[1].layer) << "keys 38 and 40 never meet";
    // Counts one for each set of alternating takes, not one for each take: the cycle and the
    // random pair.
    EXPECT_EQ (in.report.importedCounts().at ("round robins"), 2);
    EXPECT_TRUE (in.report.unmapped().empty()) << in.report.text();
}

TEST (SfzImporter, KeyswitchesBecomeSoundSets)
{
    SfzFolder folder;
    folder.wav ("sus.wav");
    folder.wav ("pizz.wav");
    folder.wav ("noise.wav");
    folder.text ("a.sfz", "<global> sw_lokey=c1 sw_hikey=d1 sw_default=c#1\n"
                          "<group> sw_last=c1 sw_label=Sustain\n<region> sample=sus.wav lokey=20 hikey=80\n"
                          "<group> sw_last=c#1 sw_label=Pizzicato\n<region> sample=pizz.wav lokey=48 hikey=80\n"
                          "<group>\n<region> sample=noise.wav key=90\n");
    const auto in = folder.import();
    const auto& patch = in.patches.at (0);

    // With c4 as 60, c1 is 24 and d1 is 26.
    EXPECT_EQ (patch.keyswitchFromKey, 24);
    EXPECT_EQ (patch.keyswitchToKey, 26);
    ASSERT_EQ (patch.keyswitches.size(), 2u);
    // sw_default's set is set 0, which a patch starts in.
    EXPECT_EQ (patch.keyswitches[0].name, "Pizzicato");
    // Keys are counted from keyswitchFromKey: c#1 is 25, so 25 - 24 = 1, and c1 is 0. The set
    // numbers run the other way here because the default, c#1, takes set 0.
    EXPECT_EQ (patch.keyswitches[0].key, 1);
    EXPECT_EQ (patch.keyswitches[0].soundSet, 0);
    EXPECT_EQ (patch.keyswitches[1].key, 0);
    EXPECT_EQ (patch.keyswitches[1].soundSet, 1);

    // Gathers the placements by sound, since one sound may be split over several ranges or
    // repeated in several sets.
    std::map<std::string, std::vector<std::tuple<int, int, int>>> where;   // sound -> (set, from, to)
    for (const auto& p : patch.placements)
        where[p.sound].emplace_back (p.soundSet, p.noteFrom, p.noteTo);

    // Their placements add up to five: two for the sustain, one for the pizzicato and two for the
    // noise. The pizzicato starts at key 48, above the switches, and needs no split.
    ASSERT_EQ (where.size(), 3u);
    // The sustain's range gave up the keyswitch keys; the noise sounds in both sets.
    EXPECT_EQ (where.begin()->second.size() + std::next (where.begin())->second.size() + std::next (where.begin(), 2)->second.size(), 5u);
    for (const auto& [name, places] : where)
    {
        // Tests whether the name starts with the sample's name; the importer adds the key range
        // after it.
        if (name.rfind ("sus", 0) == 0)
        {
            // Keys 20 to 80 without the switches 24 to 26 leave 20 to 23 and 27 to 80, both in set
            // 1, the sustain's.
            EXPECT_EQ (places, (std::vector<std::tuple<int, int, int>> { { 1, 20, 23 }, { 1, 27, 80 } }));
        }
        if (name.rfind ("noise", 0) == 0)
        {
            // A region without sw_last sounds whichever switch is down, so it is placed once in
            // each set.
            EXPECT_EQ (places, (std::vector<std::tuple<int, int, int>> { { 0, 90, 90 }, { 1, 90, 90 } }));
        }
    }
}

const ImportedPlacement& placementOn (const ImportedInstrument& in, int key)
{
    for (const auto& p : placements (in))
        if (p.noteFrom <= key && key <= p.noteTo)
            return p;

    static ImportedPlacement none;
    ADD_FAILURE() << "no placement on key " << key;
    return none;
}

TEST (SfzImporter, GroupsAndOffByBecomeOneWayChokeGroups)
{
    SfzFolder folder;
    folder.wav ("h.wav");

    // Closed and pedal hat end the open one, and not each other: each gets a
    // group of its own keys, which the open hat is choked by.
    folder.text ("a.sfz", "<group> group=1\n<region> sample=h.wav key=42\n<region> sample=h.wav key=44\n"
                          "<group> group=2 off_by=1 off_mode=normal ampeg_release=0.3\n<region> sample=h.wav key=46\n");
    auto in = folder.import();
    EXPECT_EQ (placementOn (in, 42).chokeGroup, "group1-42");
    EXPECT_EQ (placementOn (in, 44).chokeGroup, "group1-44");
    EXPECT_EQ (placementOn (in, 42).chokedBy, "");
    EXPECT_EQ (placementOn (in, 46).chokeGroup, "") << "no off_by names group 2";
    EXPECT_EQ (placementOn (in, 46).chokedBy, "group1-42 group1-44");
    EXPECT_FLOAT_EQ (placementOn (in, 46).chokeTime, 0.3f) << "off_mode=normal fades over the release as written";
    EXPECT_FLOAT_EQ (placementOn (in, 42).chokeTime, 0.005f);
    EXPECT_TRUE (in.patches.at (0).keyGroups.empty());
    EXPECT_TRUE (in.report.unmapped().empty()) << in.report.text();

    // A group that ends its own notes is one group; off_time sets the fade;
    // off_by=3 alongside ends a region on any key.
    folder.text ("a.sfz", "<group> group=1 off_by=1 off_time=0.02\n<region> sample=h.wav key=42\n<region> sample=h.wav lokey=46 hikey=47\n"
                          "<group> group=3\n<region> sample=h.wav key=30\n"
                          "<group> off_by=3\n<region> sample=h.wav key=80\n"
                          "<group> off_by=9\n<region> sample=h.wav key=90\n"
                          "<group> group=5 off_by=5\n<region> sample=h.wav key=70\n");
    in = folder.import();
    EXPECT_EQ (placementOn (in, 42).chokeGroup, "group1");
    EXPECT_EQ (placementOn (in, 46).chokeGroup, "group1");
    EXPECT_EQ (placementOn (in, 46).chokedBy, "");
    EXPECT_FLOAT_EQ (placementOn (in, 46).chokeTime, 0.02f);
    EXPECT_EQ (placementOn (in, 30).chokeGroup, "group3");
    EXPECT_EQ (placementOn (in, 80).chokedBy, "group3");
    EXPECT_EQ (placementOn (in, 90).chokedBy, "");
    EXPECT_EQ (placesOf (in, "off_by naming a group no region belongs to"), "a.sfz:9");
    EXPECT_EQ (placementOn (in, 70).chokeGroup, "") << "alone, it would cut only what a key struck again cuts";
    EXPECT_EQ (placesOf (in, "off_by its own group on a region of several keys (its notes on different keys sound on together)"), "a.sfz:3");
}

TEST (SfzImporter, PolyphonyOneBecomesAMonoKeyGroupWhereItFits)
{
    SfzFolder folder;
    folder.wav ("t.wav");
    folder.text ("a.sfz", "<group> polyphony=1\n<region> sample=t.wav lokey=60 hikey=64\n"
                          "<group>\n<region> sample=t.wav key=50\n");
    auto in = folder.import();
    const auto& groups = in.patches.at (0).keyGroups;
    ASSERT_EQ (groups.size(), 1u) << in.report.text();
    EXPECT_TRUE (groups[0].mono);
    EXPECT_EQ (std::make_pair (groups[0].fromKey, groups[0].toKey), std::make_pair (60, 64));
    EXPECT_TRUE (in.report.unmapped().empty()) << in.report.text();

    // A sound inside its keys would be choked with it: reported, no key group.
    folder.text ("a.sfz", "<group> polyphony=1\n<region> sample=t.wav lokey=60 hikey=64\n"
                          "<group>\n<region> sample=t.wav key=62\n");
    in = folder.import();
    EXPECT_TRUE (in.patches.at (0).keyGroups.empty());
    EXPECT_EQ (placesOf (in, "polyphony=1 on keys other sounds share"), "a.sfz:2");
}

TEST (SfzImporter, LoopsFromOpcodesAndFromTheFile)
{
    SfzFolder folder;
    folder.wav ("plain.wav", 1, 2000);
    folder.wav ("looped.wav", 1, 2000, wavLoop (500, 1499));
    // Each region has its own key, so sound number i below is the region on line i + 1.
    folder.text ("a.sfz", "<region> sample=plain.wav key=60 loop_mode=loop_sustain loop_start=100 loop_end=1099 loop_crossfade=0.001\n"
                          "<region> sample=looped.wav key=61 loop_mode=loop_continuous\n"
                          "<region> sample=looped.wav key=62\n"
                          "<region> sample=looped.wav key=63 loop_mode=no_loop\n"
                          "<region> sample=looped.wav key=64 loop_mode=one_shot\n"
                          "<region> sample=plain.wav key=65 loop_mode=loop_continuous\n"
                          "<region> sample=plain.wav key=66 loop_start=10 loop_end=500\n");
    const auto in = folder.import();
    ASSERT_EQ (in.sounds.size(), 7u);

    // Reads the loop of the only take in a region's only layer; the index follows the order of the
    // text.
    const auto loopOf = [&] (size_t i) { return in.sounds[i].layers.at (0).takes.at (0).loop; };
    EXPECT_EQ (loopOf (0).mode, SampleLoop::SUSTAIN);
    // The cross-fade is given in seconds and stored in frames: 0.001 * 44100 = 44.1, which becomes
    // 44.
    EXPECT_EQ (std::make_tuple (loopOf (0).start, loopOf (0).end, loopOf (0).crossfade), std::make_tuple (100, 1099, 44));
    EXPECT_EQ (loopOf (1).mode, SampleLoop::CONTINUOUS);
    EXPECT_EQ (std::make_pair (loopOf (1).start, loopOf (1).end), std::make_pair (500, 1499));
    EXPECT_EQ (loopOf (2).mode, SampleLoop::CONTINUOUS) << "SFZ loops a sample that carries a loop unless told otherwise";
    // An explicit no_loop or one_shot wins over the loop stored in the file.
    EXPECT_EQ (loopOf (3).mode, SampleLoop::NONE);
    EXPECT_EQ (loopOf (4).mode, SampleLoop::NONE);
    // one_shot turns into a flag on the placement, as it is about how the note ends and not about
    // the sample.
    EXPECT_TRUE (placements (in)[4].oneShot);
    // plain.wav holds no loop and the region gives no points, so there is nothing to loop; the
    // sample plays through and the report says so.
    EXPECT_EQ (loopOf (5).mode, SampleLoop::NONE);
    EXPECT_EQ (placesOf (in, "loop_mode without loop_end, and the file carries no loop (played without a loop)"), "a.sfz:6");
    EXPECT_EQ (loopOf (6).mode, SampleLoop::CONTINUOUS) << "points without a mode loop, as the SFZ default for a looped sample";
    EXPECT_EQ (std::make_pair (loopOf (6).start, loopOf (6).end), std::make_pair (10, 500));
    // The regions on keys 60, 61, 62 and 66 keep a loop. The two that turned it off and the one
    // without points are not counted.
    EXPECT_EQ (in.report.importedCounts().at ("loops"), 4);
}

// SFZ's exponential stages fall 78.2 dB in their time, the engine's 100 dB.
constexpr float exponentialTime = 100.0f / 78.17f;

TEST (SfzImporter, ReleaseTriggersAndEnvelopesOfTheirOwn)
{
    SfzFolder folder;
    folder.wav ("note.wav");
    folder.wav ("thump.wav");
    folder.text ("a.sfz", "<global> ampeg_attack=0.01 ampeg_sustain=50 ampeg_release=0.4\n"
                          "<region> sample=note.wav lokey=60 hikey=61\n"
                          "<region> sample=note.wav lokey=62 hikey=63\n"
                          "<region> sample=note.wav lokey=64 hikey=65 ampeg_release=2\n"
                          "<region> sample=thump.wav lokey=60 hikey=65 trigger=release rt_decay=6\n");
    const auto in = folder.import();
    const auto& patch = in.patches.at (0);

    EXPECT_FLOAT_EQ (patch.envelope.attackTime, 0.01f);
    EXPECT_EQ (patch.envelope.attackCurve, ImportedEnvelope::Curve::linear);
    EXPECT_FLOAT_EQ (patch.envelope.releaseTime, 0.4f * exponentialTime);
    EXPECT_EQ (patch.envelope.releaseCurve, ImportedEnvelope::Curve::exponential);
    EXPECT_EQ (patch.envelope.decayCurve, ImportedEnvelope::Curve::exponential);
    EXPECT_NEAR (patch.envelope.sustainDb, -6.0206f, 1e-3);

    ASSERT_EQ (patch.placements.size(), 4u);
    EXPECT_FALSE (patch.placements[0].envelope.has_value()) << "the patch's";
    ASSERT_TRUE (patch.placements[2].envelope.has_value());
    EXPECT_FLOAT_EQ (patch.placements[2].envelope->releaseTime, 2.0f * exponentialTime);
    EXPECT_FLOAT_EQ (patch.placements[2].envelope->attackTime, 0.01f);
    EXPECT_TRUE (in.report.unmapped().empty()) << in.report.text();

    const auto& release = patch.placements[3];
    EXPECT_TRUE (release.releaseTrigger);
    EXPECT_FLOAT_EQ (release.releaseDecayDb, 6.0f);
    EXPECT_FALSE (patch.placements[0].releaseTrigger);
    EXPECT_EQ (in.report.importedCounts().at ("release samples"), 1);
}

struct EnvelopeCase
{
    const char* what;
    const char* opcodes;       // of a region on key 60
    float attack, hold, decay, sustainDb, release;
    const char* reported;      // a feature the report lists, or empty
};

void PrintTo (const EnvelopeCase& c, std::ostream* os) { *os << c.what; }

class SfzEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P (SfzEnvelope, MatchesTable)
{
    const auto c = GetParam();
    SfzFolder folder;
    folder.wav ("a.wav");
    folder.text ("a.sfz", juce::String ("<region> sample=a.wav key=60 ") + c.opcodes + "\n");
    const auto in = folder.import();
    const auto& e = in.patches.at (0).envelope;

    EXPECT_NEAR (e.attackTime, c.attack, 1e-5);
    EXPECT_NEAR (e.holdTime, c.hold, 1e-5);
    EXPECT_NEAR (e.decayTime, c.decay, 1e-4);
    EXPECT_NEAR (e.sustainDb, c.sustainDb, 1e-3);
    EXPECT_NEAR (e.releaseTime, c.release, 1e-4);

    if (*c.reported != 0)
    {
        EXPECT_EQ (placesOf (in, c.reported), "a.sfz:1") << in.report.text();
    }
    else
    {
        EXPECT_TRUE (in.report.unmapped().empty()) << in.report.text();
    }
}

INSTANTIATE_TEST_SUITE_P (
    SfzImporter, SfzEnvelope,
    ::testing::Values (
        EnvelopeCase { "SFZ's defaults", "", 0, 0, 0, 0, 0.001f * exponentialTime, "" },
        EnvelopeCase { "every stage", "ampeg_attack=0.2 ampeg_hold=0.1 ampeg_decay=1.5 ampeg_sustain=10 ampeg_release=3",
                       0.2f, 0.1f, 1.5f * exponentialTime, -20, 3 * exponentialTime, "" },
        EnvelopeCase { "no sustain: the decay ends the note", "ampeg_decay=2 ampeg_sustain=0", 0, 0, 2 * exponentialTime, -200,
                       0.001f * exponentialTime, "" },
        EnvelopeCase { "velocity adds to the stages at the region's one velocity",
                       "lovel=127 ampeg_attack=0.1 ampeg_vel2attack=0.5 ampeg_vel2release=-0.5 ampeg_release=1 ampeg_vel2sustain=-50",
                       0.6f, 0, 0, -6.0206f, 0.5f * exponentialTime, "" },
        EnvelopeCase { "velocity over a range is taken at its middle", "lovel=1 hivel=127 ampeg_vel2hold=1.27", 0, 0.64f, 0, 0,
                       0.001f * exponentialTime, "opcode ampeg_vel2hold (taken at velocity 64, the middle of the region's)" },
        EnvelopeCase { "a start at full level has no attack", "ampeg_start=100 ampeg_attack=1", 0, 0, 0, 0, 0.001f * exponentialTime, "" },
        EnvelopeCase { "a start part-way rises from silence", "ampeg_start=50 ampeg_attack=1", 1, 0, 0, 0, 0.001f * exponentialTime,
                       "opcode ampeg_start (the attack rises from silence)" },
        EnvelopeCase { "a delay is not had", "ampeg_delay=0.5", 0, 0, 0, 0, 0.001f * exponentialTime,
                       "opcode ampeg_delay (the envelope starts with the note)" },
        EnvelopeCase { "a release past the engine's 20 s", "ampeg_release=30", 0, 0, 0, 0, 20,
                       "ampeg_release longer than 15.63 s (the engine's stages last at most 20 s)" },
        EnvelopeCase { "velocity alone taking the release past it", "lovel=127 ampeg_vel2release=30", 0, 0, 0, 0, 20,
                       "ampeg_release longer than 15.63 s (the engine's stages last at most 20 s)" }));

TEST (SfzImporter, AStereoSampleIsOneSoundPlacedOnceWithItsPanAsTheBalance)
{
    SfzFolder folder;
    folder.wav ("wide.wav", 2);
    folder.text ("a.sfz", "<region> sample=wide.wav key=60 pan=50\n");
    const auto in = folder.import();

    ASSERT_EQ (in.samples.size(), 1u);
    EXPECT_EQ (in.samples[0].numChannels, 2);
    EXPECT_EQ (soundNames (in), (std::vector<std::string> { "wide C4" }));
    EXPECT_EQ (sound (in, "wide C4").layers.at (0).takes.at (0).sample, "wide");
    EXPECT_EQ (in.report.importedCounts().at ("stereo samples"), 1);

    // pan=50 is a balance, the left side at half level and the right untouched, as
    // the engine's pan of a stereo sample is.
    const auto& p = placements (in);
    ASSERT_EQ (p.size(), 1u);
    EXPECT_EQ (p[0].pan, 0.5f);
    EXPECT_EQ (p[0].gainDb, 0.0f);
    EXPECT_EQ (in.patches.at (0).numVoices, 64) << "a stereo note takes one voice";
}

TEST (SfzImporter, OffsetPlaysATrimmedCopy)
{
    SfzFolder folder;
    const auto source = folder.wav ("long.wav", 1, 3000, wavLoop (1000, 2499));
    folder.text ("a.sfz", "<region> sample=long.wav key=60 offset=400\n<region> sample=long.wav key=61 offset=400 end=1999 loop_mode=no_loop\n"
                          "<region> sample=long.wav key=62\n");
    const auto in = folder.import();
    ASSERT_EQ (in.samples.size(), 3u);

    const auto original = AudioFixtures::read (source);
    const auto& trimmed = in.samples[0];
    EXPECT_EQ (trimmed.name, "long-from400");
    EXPECT_EQ (trimmed.numFrames, 2600);
    EXPECT_TRUE (trimmed.file.isAChildOf (folder.temp.getChildFile ("staging")));
    const auto copy = AudioFixtures::read (trimmed.file);
    ASSERT_EQ (copy.getNumSamples(), 2600);
    for (int i : { 0, 1, 2599 })
        EXPECT_FLOAT_EQ (copy.getSample (0, i), original.getSample (0, i + 400)) << i;

    // The file's loop moves with the start.
    const auto& loop = in.sounds[0].layers[0].takes[0].loop;
    EXPECT_EQ (std::make_pair (loop.start, loop.end), std::make_pair (600, 2099));
    EXPECT_EQ (in.samples[1].numFrames, 1600);
    EXPECT_EQ (in.samples[2].file, source);

    // Without a staging folder there is nowhere to trim: reported, the whole file plays.
    const auto plain = Importers::importSfz (folder.temp.getChildFile ("a.sfz"));
    EXPECT_EQ (plain.samples.size(), 1u);
    EXPECT_EQ (placesOf (plain, "opcode offset, end, delay or width (no staging folder for a trimmed copy)"), "a.sfz:1, a.sfz:2");
}

TEST (SfzImporter, ReportsEveryUnmappedFeatureWithItsPlace)
{
    SfzFolder folder;
    folder.wav ("a.wav");
    folder.text ("inc.sfz", "<region> sample=a.wav key=61 pitcheg_attack=1\n");
    folder.text ("a.sfz", "<control> hint_ram_based=1\n"
                          "<global> lochan=1\n"
                          "<group> fil_gain=3 lfo1_phase=0.5\n"
                          "<region> sample=a.wav key=60 frobnicate=3\n"
                          "<region> sample=a.wav key=62 trigger=first\n"
                          "<effect> type=reverb\n"
                          "#include \"inc.sfz\"\n"
                          "<region> sample=*sine key=70\n"
                          "<region> sample=a.wav lokey=x hikey=70\n");
    const auto in = folder.import();

    EXPECT_EQ (placesOf (in, "opcode hint_ram_based in <control>"), "a.sfz:1");
    EXPECT_EQ (placesOf (in, "opcode lochan"), "a.sfz:2") << "an inherited opcode is listed once, where it is written";
    EXPECT_EQ (placesOf (in, "opcode fil_gain"), "a.sfz:3");
    EXPECT_EQ (placesOf (in, "opcode lfo1_phase"), "a.sfz:3");
    EXPECT_EQ (placesOf (in, "opcode frobnicate"), "a.sfz:4");
    EXPECT_EQ (placesOf (in, "value trigger=first (played as attack)"), "a.sfz:5");
    EXPECT_EQ (placesOf (in, "header <effect>"), "a.sfz:6");
    EXPECT_EQ (placesOf (in, "opcode pitcheg_attack"), "inc.sfz:1");
    EXPECT_EQ (placesOf (in, "generated sample *sine (left out)"), "a.sfz:8");
    EXPECT_EQ (placesOf (in, "value lokey=x (not a key from 0 to 127)"), "a.sfz:9");
    // Written once in the <group>, it reaches the five regions after it.
    EXPECT_TRUE (in.report.text().contains ("opcode fil_gain (1x, 5 regions): a.sfz:3 (5 regions)")) << in.report.text();
    EXPECT_TRUE (in.report.text().contains ("opcode frobnicate (1x): a.sfz:4")) << in.report.text();
}

//==============================================================================
// Damaged and hostile sources: an ImportError naming the file and line.

struct ErrorCase
{
    const char* what;
    const char* sfz;
    const char* other;      // a second file b.sfz, or empty
    // Rows that give just "a.sfz:1: " fix the place and leave the wording of the reason open.
    const char* message;    // a part of the message
};

void PrintTo (const ErrorCase& c, std::ostream* os) { *os << c.what; }

class SfzErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P (SfzErrors, NameFileAndLine)
{
    const auto c = GetParam();
    SfzFolder folder;
    folder.wav ("a.wav");
    // Written as bytes so that \xff and \xfe arrive unchanged. strlen ends at the first NUL, so a
    // text with NUL bytes cannot be a row here and is tested separately below.
    folder.temp.getChildFile ("a.sfz").replaceWithData (c.sfz, strlen (c.sfz));
    // b.sfz exists only if the row gives it a text; the row where a sample is not audio uses it as
    // a file that is there but holds no sound.
    if (*c.other != 0)
        folder.text ("b.sfz", c.other);

    const auto message = folder.error();
    EXPECT_NE (message.find (c.message), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P (Table, SfzErrors, ::testing::Values (
    ErrorCase { "missing sample", "<region> key=1\n\n<region> sample=gone.wav", "", "a.sfz:3: sample file not found" },
    ErrorCase { "sample that is not audio", "<region> sample=b.sfz", "<region>", "a.sfz:1: " },
    ErrorCase { "include loop", "<region> sample=a.wav\n#include \"b.sfz\"", "\n#include \"a.sfz\"", "b.sfz:2: #include loop" },
    ErrorCase { "file including itself", "#include \"a.sfz\"", "", "a.sfz:1: #include loop" },
    ErrorCase { "missing include", "\n#include \"nowhere.sfz\"", "", "a.sfz:2: the included file" },
    ErrorCase { "include without quotes", "#include b.sfz", "", "a.sfz:1: #include needs a file name in quotes" },
    ErrorCase { "header without its end", "<region> sample=a.wav\n<reg", "", "a.sfz:2: header \"<reg\" lacks its closing '>'" },
    ErrorCase { "text that is no opcode", "<region> sample=a.wav\nkey 60", "", "a.sfz:2: expected a <header> or opcode=value" },
    ErrorCase { "binary data", "<region>\nRIFF\x01\x02\x03\xff\xfe", "", "a.sfz:2: expected a <header> or opcode=value" },
    ErrorCase { "text without regions", "<control> set_cc1=3\n#include \"b.sfz\"", "<group> key=3",
                "a.sfz: no region to play: the text and the files it includes hold no <region>" },
    ErrorCase { "every region left out", "<region> sample=*sine\n<region> key=1", "", "a.sfz: no region to play: all 2 regions are left out" },
    ErrorCase { "define growing without end", "#define $A aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n"
                "#define $B $A$A$A$A$A$A$A$A$A$A$A$A$A$A$A$A\n#define $C $B$B$B$B$B$B$B$B$B$B$B$B$B$B$B$B\n"
                "#define $D $C$C$C$C$C$C$C$C$C$C$C$C$C$C$C$C\n<region> sample=$D", "", "through #define" }),
    CaseNames::FromWhat());

TEST (SfzImporter, DeepIncludesAndDamagedSamplesFail)
{
    SfzFolder folder;
    folder.wav ("a.wav");
    // Twenty files that each include the next. No file comes up twice, so the check for loops
    // stays quiet and only the limit on depth can end the import.
    for (int i = 0; i < 20; ++i)
        folder.text ("d" + juce::String (i) + ".sfz", "#include \"d" + juce::String (i + 1) + ".sfz\"\n");
    // The chain ends in a valid region, which leaves the nesting as the only possible cause of the
    // error.
    folder.text ("d20.sfz", "<region> sample=a.wav\n");
    EXPECT_NE (folder.error ("d0.sfz").find ("nested deeper than"), std::string::npos);

    // A file with NUL bytes is no text at all.
    const char binary[] = "<region> sample=a.wav\nRIFF\0\0\0\0WAVE";
    // sizeof keeps the NUL bytes in the middle, and the - 1 drops only the one that ends the
    // literal.
    folder.temp.getChildFile ("a.sfz").replaceWithData (binary, sizeof (binary) - 1);
    EXPECT_NE (folder.error().find ("a.sfz:2: not SFZ text (binary data)"), std::string::npos) << folder.error();

    // A WAV cut short inside its header, and one whose data chunk claims more than the file holds.
    const auto whole = folder.temp.getChildFile ("a.wav");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    folder.temp.getChildFile ("cut.wav").replaceWithData (bytes.getData(), 30);
    folder.text ("a.sfz", "<region> sample=cut.wav\n");
    EXPECT_NE (folder.error().find ("a.sfz:1: "), std::string::npos) << folder.error();

    // Headers whose data chunk claims 4 GB of a file of a few hundred bytes.
    const auto claiming = [&] (int bits)
    {
        // JUCE writes these integers in little-endian order, which is what a RIFF file needs. The
        // header is built by hand because a regular writer would enter the true sizes.
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4), out.writeInt (-1), out.write ("WAVEfmt ", 8), out.writeInt (16);
        // Format 1 is PCM, followed by one channel, the sample rate and the bytes per second.
        out.writeShort (1), out.writeShort (1), out.writeInt (44100), out.writeInt (44100 * bits / 8);
        out.writeShort ((short) (bits / 8)), out.writeShort ((short) bits);
        // The data chunk claims 0xfffffffe = 4294967294 bytes, though only 200 follow.
        out.write ("data", 4), out.writeInt ((int) 0xfffffffe);
        for (int i = 0; i < 200; ++i)
            out.writeByte ((char) i);
        folder.temp.getChildFile ("huge.wav").replaceWithData (out.getData(), out.getDataSize());
        folder.text ("a.sfz", "<region> sample=huge.wav\n");
        return folder.error();
    };

    EXPECT_NE (claiming (8).find ("a.sfz:1: "), std::string::npos);
    // With 8 bits and one channel a frame is one byte, so the frames equal the claimed bytes. The
    // number exceeds a 32-bit signed int, where it would turn into -2.
    EXPECT_NE (claiming (8).find ("huge.wav: its header claims 4294967294 frames"), std::string::npos) << claiming (8);
    // Two bytes a frame halve the claim to 2147483647, the largest value such an int can hold, so
    // a check for overflow alone would let it pass.
    EXPECT_NE (claiming (16).find ("huge.wav: its header claims 2147483647 frames"), std::string::npos) << claiming (16);
}

TEST (SfzImporter, ReadsFlacAiffAndOggSamples)
{
    SfzFolder folder;
    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;
    juce::OggVorbisAudioFormat ogg;
    ASSERT_TRUE (AudioFixtures::write (folder.temp.getChildFile ("f.flac"), flac, AudioFixtures::signal (1, 700), 16));
    ASSERT_TRUE (AudioFixtures::write (folder.temp.getChildFile ("a.aiff"), aiff, AudioFixtures::signal (2, 800), 24));
    ASSERT_TRUE (AudioFixtures::write (folder.temp.getChildFile ("o.ogg"), ogg, AudioFixtures::signal (1, 4410), 16));
    folder.text ("a.sfz", "<region> sample=f.flac key=60\n<region> sample=a.aiff key=61\n<region> sample=o.ogg key=62\n");
    const auto in = folder.import();

    ASSERT_EQ (in.samples.size(), 3u);
    EXPECT_EQ (in.samples[0].numFrames, 700);
    EXPECT_EQ (in.samples[1].numChannels, 2);
    EXPECT_EQ (in.samples[1].numFrames, 800);
    EXPECT_GT (in.samples[2].numFrames, 0);
    EXPECT_EQ (placements (in).size(), 3u) << "the stereo AIFF is placed once";
}

// A FLAC file written by the framework, with metadata blocks of ours after its
// own: the loop and root note that encoders and tagging tools keep there.
void writeFlacWith (const juce::File& file, const std::vector<std::pair<int, juce::MemoryBlock>>& blocks)
{
    juce::FlacAudioFormat flac;
    ASSERT_TRUE (AudioFixtures::write (file, flac, AudioFixtures::signal (1, 1000), 16));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* data = static_cast<unsigned char*> (bytes.getData());

    size_t at = 4;
    for (;;)
    {
        const bool last = (data[at] & 0x80) != 0;
        const auto length = ((size_t) data[at + 1] << 16) | ((size_t) data[at + 2] << 8) | data[at + 3];
        if (last)
        {
            data[at] &= 0x7f;
            at += 4 + length;
            break;
        }
        at += 4 + length;
    }

    juce::MemoryOutputStream out;
    out.write (data, at);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto& [type, body] = blocks[i];
        out.writeByte ((char) (type | (i + 1 == blocks.size() ? 0x80 : 0)));
        out.writeByte ((char) (body.getSize() >> 16)), out.writeByte ((char) (body.getSize() >> 8)), out.writeByte ((char) body.getSize());
        out.write (body.getData(), body.getSize());
    }
    out.write (data + at, bytes.getSize() - at);
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

TEST (SfzImporter, ReadsLoopsAndRootNotesOfFlacFiles)
{
    SfzFolder folder;

    // RIFF chunks kept by the encoder: the header, "fmt " and "smpl" (root note 50, a loop of frames 100 to 599).
    juce::MemoryOutputStream riff;
    riff.write ("riff", 4);
    riff.write ("RIFF", 4), riff.writeInt (0), riff.write ("WAVE", 4);
    riff.write ("fmt ", 4), riff.writeInt (16);
    for (int i = 0; i < 4; ++i)
        riff.writeInt (0);
    riff.write ("smpl", 4), riff.writeInt (36 + 24);
    for (const int word : { 0, 0, 22675, 50, 0, 0, 0, 1, 0, /* loop */ 0, 0, 100, 599, 0, 0 })
        riff.writeInt (word);

    // Vorbis comments a tagging tool wrote: a loop of 300 frames from 200.
    juce::MemoryOutputStream comments;
    comments.writeInt (6), comments.write ("tagger", 6), comments.writeInt (3);
    for (const juce::String c : { "TITLE=pad", "LOOPSTART=200", "looplength=300" })
        comments.writeInt ((int) c.getNumBytesAsUTF8()), comments.write (c.toRawUTF8(), c.getNumBytesAsUTF8());

    writeFlacWith (folder.temp.getChildFile ("kept.flac"), { { 2, riff.getMemoryBlock() } });
    writeFlacWith (folder.temp.getChildFile ("tagged.flac"), { { 4, comments.getMemoryBlock() }, { 1, juce::MemoryBlock (16, true) } });
    // A block that claims more than the file holds carries nothing, and breaks nothing.
    juce::MemoryBlock damaged (12);
    std::memcpy (damaged.getData(), "riffsmpl\xff\xff\xff\x7f", 12);
    writeFlacWith (folder.temp.getChildFile ("damaged.flac"), { { 2, damaged } });

    folder.text ("a.sfz", "<region> sample=kept.flac lokey=40 hikey=60 pitch_keycenter=sample\n"
                          "<region> sample=tagged.flac key=61\n<region> sample=damaged.flac key=62\n");
    const auto in = folder.import();
    ASSERT_EQ (placements (in).size(), 3u) << in.report.text();

    const auto loopOf = [&] (size_t i) { return in.sounds.at (i).layers.at (0).takes.at (0).loop; };
    EXPECT_EQ (placements (in)[0].centerNote, 50);
    EXPECT_EQ (loopOf (0).mode, SampleLoop::CONTINUOUS);
    EXPECT_EQ (std::make_pair (loopOf (0).start, loopOf (0).end), std::make_pair (100, 599));
    EXPECT_EQ (std::make_pair (loopOf (1).start, loopOf (1).end), std::make_pair (200, 499));
    EXPECT_EQ (loopOf (2).mode, SampleLoop::NONE);
    EXPECT_EQ (in.samples.at (0).numFrames, 1000) << "the audio reads as before";
}

TEST (SfzImporter, NamesSoundsAndSamplesReadably)
{
    // Regions with equal keys and values but other velocities come out as one
    // sound; names stay unique and readable.
    SfzFolder folder;
    folder.wav ("C4.wav");
    folder.wav ("sub/C4.wav");
    folder.text ("a.sfz", "<region> sample=C4.wav lokey=55 hikey=65 pitch_keycenter=60\n"
                          "<region> sample=sub/C4.wav lokey=66 hikey=70 pitch_keycenter=60\n"
                          "<region> sample=C4.wav key=72 pan=10\n<region> sample=C4.wav key=72 pan=-10\n");
    const auto in = folder.import();
    // A sound is called after its sample and its keys: 55 to 65 is G3-F4, 66 to 70 is F#4-A#4 and
    // 72 is C5. The folder is left out, and the two regions on key 72, which differ in pan, are
    // told apart by a number.
    EXPECT_EQ (soundNames (in), (std::vector<std::string> { "C4 G3-F4", "C4 F#4-A#4", "C4 C5", "C4 C5 2" }));
    // Sample names keep the folder, since two files called C4.wav would otherwise have the same
    // name.
    EXPECT_EQ (in.samples[1].name, "sub/C4");
}

//==============================================================================
// A published library, as its author publishes it: its programs #include their
// mappings and name their samples from the folder of the program that is
// opened, and every hit is a round robin that plays its takes in turn.

TEST (SfzImporter, ImportsEveryProgramOfAPublishedLibrary)
{
    const auto programs = juce::File (VH_SHARED_SFZ).getChildFile ("body_percussion/Programs");

    if (! programs.isDirectory())
        GTEST_SKIP() << programs.getFullPathName() << " is absent";

    const auto files = programs.findChildFiles (juce::File::findFiles, false, "*.sfz");
    ASSERT_FALSE (files.isEmpty());

    for (const auto& program : files)
    {
        SCOPED_TRACE (program.getFileName());
        const auto in = Importers::importSfz (program);
        const auto& patch = in.patches.at (0);

        std::set<int> keys;
        size_t takes = 0;
        for (const auto& p : patch.placements)
            for (int k = p.noteFrom; k <= p.noteTo; ++k)
                keys.insert (k);
        EXPECT_EQ (keys.size(), 26u);
        EXPECT_EQ (*keys.begin(), 36);

        for (const auto& s : in.sounds)
        {
            for (const auto& layer : s.layers)
            {
                EXPECT_EQ (layer.roundRobin, SoundElementDefinition::CYCLE) << s.name;
                EXPECT_GE (layer.takes.size(), 4u) << s.name;
                takes += layer.takes.size();
            }
        }
        EXPECT_EQ (takes, 356u) << "every region is a take";

        // The soft hand clap cycles its four recordings three times over, in seq_position order.
        const auto clap = std::find_if (in.sounds.begin(), in.sounds.end(), [] (const auto& s) { return s.name.rfind ("handclap", 0) == 0; });
        ASSERT_NE (clap, in.sounds.end());
        const auto& soft = clap->layers.at (0);
        ASSERT_EQ (soft.takes.size(), 12u);
        for (size_t i = 0; i < 12; ++i)
            EXPECT_EQ (soft.takes[i].sample, "handclap_vl1_rr" + std::to_string (i % 4 + 1)) << i;
    }
}

//==============================================================================
// Controllers at the values they start from, velocity laws, levels and timing.

TEST (SfzImporter, ControllersPlayAtTheirStartValues)
{
    SfzFolder folder;
    folder.wav ("a.wav");
    folder.text ("a.sfz", "<control> set_cc20=127 set_cc21=64 set_hdcc22=0.5 label_cc20=Level\n"
                          "<curve> curve_index=7 v000=0 v064=1\n"
                          "<global> ampeg_release_oncc22=2\n"
                          "<region> sample=a.wav key=60 amplitude_oncc20=50\n"
                          "<region> sample=a.wav key=61 volume_oncc21=-12 volume_curvecc21=7\n"
                          "<region> sample=a.wav key=62 tune_cc20=100 pan_oncc21=-100 pan_curvecc21=1\n"
                          "<region> sample=a.wav key=63 amplitude_oncc7=100 pan_oncc10=100 volume_oncc11=6\n"
                          "<region> sample=a.wav key=64 locc20=0 hicc20=100\n"
                          "<region> sample=a.wav key=65 locc21=60 hicc21=70\n"
                          "<region> sample=a.wav key=66 cutoff_oncc74=2400\n"
                          "<region> sample=a.wav key=67 on_locc64=64\n");
    const auto in = folder.import();

    std::map<int, const ImportedPlacement*> onKey;
    for (const auto& p : placements (in))
        onKey[p.noteFrom] = &p;
    ASSERT_EQ (onKey.size(), 6u) << in.report.text();
    const auto gainOf = [&] (int key) { return sound (in, onKey.at (key)->sound).layers.at (0).gainDb + onKey.at (key)->gainDb; };

    EXPECT_NEAR (gainOf (60), -6.0206f, 1e-3) << "amplitude 50 % at the controller's full start value";
    EXPECT_NEAR (gainOf (61), -12.0f, 1e-3) << "a <curve> at its own point";
    EXPECT_NEAR (onKey.at (62)->tuneCt, 100.0f, 1e-3) << "SFZ 1's tune_ccN";
    EXPECT_NEAR (onKey.at (62)->pan, -(2.0f * 64.0f / 127.0f - 1.0f), 1e-4) << "built-in curve 1 runs from -1 to 1";
    // Level by CC 7 and 11 and balance by CC 10 are the engine's own: nothing fixed.
    EXPECT_NEAR (gainOf (63), 0.0f, 1e-4);
    EXPECT_EQ (onKey.at (63)->pan, 0.0f);
    EXPECT_EQ (onKey.count (64), 0u);
    EXPECT_EQ (onKey.count (67), 0u);
    // The release falls in decibels at the source's slope (SfzCurves).
    EXPECT_NEAR (in.patches[0].envelope.releaseTime, 1.001 * SfzCurves::exponentialTimeFactor, 1e-4) << "set_hdcc22=0.5 moves the release half its depth";
    ASSERT_TRUE (in.patches[0].controllers.has_value());
    EXPECT_EQ (in.patches[0].controllers->cutoffCC, 74);
    EXPECT_FLOAT_EQ (in.patches[0].controllers->cutoffCCDepth, 2400.0f);

    EXPECT_EQ (placesOf (in, "region that controller 20 switches off at its start value (left out)"), "a.sfz:8");
    EXPECT_EQ (placesOf (in, "locc/hicc (the region plays at the controller's start value; moving it switches nothing)"), "a.sfz:9");
    EXPECT_EQ (placesOf (in, "region that a controller triggers (on_locc/on_hicc: left out)"), "a.sfz:11");
    EXPECT_EQ (placesOf (in, "opcode amplitude_oncc20 (fixed at the controller's start value)"), "a.sfz:4");
    EXPECT_EQ (placesOf (in, "opcode ampeg_release_oncc22 (fixed at the controller's start value)"), "a.sfz:3");
    EXPECT_EQ (placesOf (in, "opcode amplitude_oncc7 (fixed at the controller's start value)"), "(not reported)");
}

TEST (SfzImporter, VelocityFollowsSfzsCurves)
{
    SfzFolder folder;
    folder.wav ("p.wav");
    folder.wav ("f.wav");

    // Plain regions: SFZ's own square law, for the whole patch.
    folder.text ("a.sfz", "<region> sample=p.wav key=60\n<region> sample=f.wav key=62\n");
    auto in = folder.import();
    EXPECT_EQ (in.patches[0].velocityCurve, "square");
    EXPECT_EQ (placements (in)[0].velocityCurve, "");

    // Layers of one key with laws of their own: each velocity at the level of
    // the layer that plays it; another key follows no velocity at all.
    folder.text ("a.sfz", "<region> sample=p.wav key=60 hivel=63 amp_velcurve_63=1\n<region> sample=f.wav key=60 lovel=64\n"
                          "<region> sample=f.wav key=62 amp_veltrack=0\n");
    in = folder.import();
    EXPECT_EQ (in.patches[0].velocityCurve, "");
    ASSERT_EQ (placements (in).size(), 2u);
    const auto& layered = placements (in)[0].velocityCurve;
    EXPECT_EQ (layered.rfind ("0:0.0000 63:1.0000 64:0.2540 ", 0), 0u) << layered;
    EXPECT_NE (layered.find (" 127:1.0000"), std::string::npos) << layered;
    EXPECT_EQ (placements (in)[1].velocityCurve, "0:1.0000 127:1.0000");
    EXPECT_TRUE (in.report.unmapped().empty()) << in.report.text();
}

TEST (SfzImporter, LevelsAndTimingAsSfzPlaysThem)
{
    SfzFolder folder;
    const auto mono = folder.wav ("a.wav", 1, 1000, wavLoop (100, 899));
    const auto wide = folder.wav ("wide.wav", 2);
    // A bass recorded with 70 ms of silence before each note, which the
    // source skips through a controller's start value.
    auto bass = AudioFixtures::signal (1, 5000);
    bass.clear (0, 0, 3087);
    juce::WavAudioFormat wav;
    ASSERT_TRUE (AudioFixtures::write (folder.temp.getChildFile ("bass.wav"), wav, bass, 16));

    folder.text ("a.sfz", "<control> set_cc70=127\n"
                          "<region> sample=bass.wav key=40 offset_oncc70=3087\n"
                          "<region> sample=a.wav key=50 delay=0.01\n"
                          "<region> sample=a.wav lokey=60 hikey=62 pitch_keytrack=50\n"
                          "<region> sample=wide.wav key=70 width=0\n"
                          "<region> sample=wide.wav key=72 width=-100\n"
                          "<region> sample=a.wav key=71 width=0\n");
    const auto in = folder.import();

    const auto sampleOf = [&] (int key) -> const ImportedSampleFile&
    {
        for (const auto& p : placements (in))
            if (p.noteFrom == key)
                for (const auto& f : in.samples)
                    if (f.name == sound (in, p.sound).layers.at (0).takes.at (0).sample)
                        return f;
        static ImportedSampleFile none;
        ADD_FAILURE() << "nothing on key " << key;
        return none;
    };

    const auto trimmedBass = AudioFixtures::read (sampleOf (40).file);
    ASSERT_EQ (trimmedBass.getNumSamples(), 5000 - 3087);
    EXPECT_NE (trimmedBass.getSample (0, 0), 0.0f) << "the note starts on time";

    // The delay is silence before the sample, and its loop moves with it.
    const auto& delayed = sampleOf (50);
    EXPECT_EQ (delayed.name, "a-after441");
    const auto delayedAudio = AudioFixtures::read (delayed.file);
    ASSERT_EQ (delayedAudio.getNumSamples(), 1441);
    EXPECT_EQ (delayedAudio.getMagnitude (0, 0, 441), 0.0f);
    EXPECT_FLOAT_EQ (delayedAudio.getSample (0, 441), AudioFixtures::read (mono).getSample (0, 0));
    for (const auto& p : placements (in))
    {
        if (p.noteFrom == 50)
        {
            EXPECT_EQ (sound (in, p.sound).layers[0].takes[0].loop.start, 541);
        }
    }

    // Half a semitone per key over three keys: each key on its own, tuned to SFZ's pitch there.
    std::vector<std::tuple<int, int, long>> tracked;   // key, centre, cents above the recorded pitch
    for (const auto& p : placements (in))
        if (p.noteFrom >= 60 && p.noteFrom <= 62)
            tracked.emplace_back (p.noteFrom, p.centerNote, std::lround (p.tuneSt * 100 + p.tuneCt));
    std::sort (tracked.begin(), tracked.end());
    EXPECT_EQ (tracked, (std::vector<std::tuple<int, int, long>> { { 60, 60, 0 }, { 61, 61, 50 }, { 62, 62, 100 } }));

    // Width mixes a stereo sample's sides: 0 is their mean on both, -100 swaps them; a mono sample has none.
    const auto original = AudioFixtures::read (wide);
    const auto narrowed = AudioFixtures::read (sampleOf (70).file);
    const auto swapped = AudioFixtures::read (sampleOf (72).file);
    EXPECT_EQ (sampleOf (70).name, "wide-width0");
    ASSERT_EQ (narrowed.getNumSamples(), original.getNumSamples());
    for (int i : { 0, 10, 999 })
    {
        const auto mean = 0.5f * (original.getSample (0, i) + original.getSample (1, i));
        EXPECT_NEAR (narrowed.getSample (0, i), mean, 1.0e-4f) << i;
        EXPECT_NEAR (narrowed.getSample (1, i), mean, 1.0e-4f) << i;
        EXPECT_NEAR (swapped.getSample (0, i), original.getSample (1, i), 1.0e-4f) << i;
    }
    EXPECT_EQ (sampleOf (71).file, mono);
    EXPECT_TRUE (in.report.unmapped().size() == 1) << in.report.text();
    EXPECT_EQ (placesOf (in, "opcode offset_oncc70 (fixed at the controller's start value)"), "a.sfz:2");
}

//==============================================================================
// Filters and LFOs: one region's opcodes, and the patch's part where all agree.

struct FilterCase
{
    const char* what;
    const char* opcodes;       // of a region on key 60
    bool filtered;
    int type, poles;
    float cutoff, resonanceDb, keyTrack;
    int keyCenter;
    float velocityTrack, depth, attack, decay, sustain, release;
    const char* reported;      // a feature the report lists, or empty
};

void PrintTo (const FilterCase& c, std::ostream* os) { *os << c.what; }

class SfzFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P (SfzFilter, MatchesTable)
{
    const auto c = GetParam();
    SfzFolder folder;
    folder.wav ("a.wav");
    folder.text ("a.sfz", juce::String ("<region> sample=a.wav key=60 ") + c.opcodes + "\n");
    const auto in = folder.import();
    const auto& filter = in.patches.at (0).modulation.filter;

    ASSERT_EQ (filter.has_value(), c.filtered) << in.report.text();

    if (filter.has_value())
    {
        EXPECT_EQ (filter->type, c.type);
        EXPECT_EQ (filter->poles, c.poles);
        EXPECT_FLOAT_EQ (filter->cutoff, c.cutoff);
        EXPECT_FLOAT_EQ (filter->resonanceDb, c.resonanceDb);
        EXPECT_FLOAT_EQ (filter->keyTrack, c.keyTrack);
        EXPECT_EQ (filter->keyCenter, c.keyCenter);
        EXPECT_FLOAT_EQ (filter->velocityTrack, c.velocityTrack);
        EXPECT_FLOAT_EQ (filter->depth, c.depth);
        EXPECT_NEAR (filter->attack, c.attack, 1e-5);
        EXPECT_NEAR (filter->decay, c.decay, 1e-4);
        EXPECT_NEAR (filter->sustain, c.sustain, 1e-5);
        EXPECT_NEAR (filter->release, c.release, 1e-4);
        EXPECT_EQ (filter->decayCurve, c.depth != 0.0f ? AHDSREnvelopeDefinition::EXPONENTIAL : AHDSREnvelopeDefinition::LINEAR);
    }

    if (*c.reported != 0)
    {
        EXPECT_EQ (placesOf (in, c.reported), "a.sfz:1") << in.report.text();
    }
    else
    {
        EXPECT_TRUE (in.report.unmapped().empty()) << in.report.text();
    }
}

constexpr int lowpass = FilterDefinition::LOWPASS, highpass = FilterDefinition::HIGHPASS, bandpass = FilterDefinition::BANDPASS,
              notch = FilterDefinition::NOTCH;

INSTANTIATE_TEST_SUITE_P (
    SfzImporter, SfzFilter,
    ::testing::Values (
        FilterCase { "no cutoff, no filter", "fil_type=hpf_2p resonance=6", false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, "" },
        FilterCase { "SFZ's default type is a 2-pole lowpass", "cutoff=800 resonance=6", true, lowpass, 2, 800, 6, 0, 60, 0, 0, 0, 0, 1, 0, "" },
        FilterCase { "tracking the key and the velocity", "fil_type=hpf_4p cutoff=200 fil_keytrack=50 fil_keycenter=c3 fil_veltrack=-2400",
                     true, highpass, 4, 200, 0, 50, 48, -2400, 0, 0, 0, 1, 0, "" },
        FilterCase { "a bandpass", "fil_type=bpf_2p cutoff=1000", true, bandpass, 2, 1000, 0, 0, 60, 0, 0, 0, 0, 1, 0, "" },
        FilterCase { "a notch", "fil_type=brf_2p_sv cutoff=1000", true, notch, 2, 1000, 0, 0, 60, 0, 0, 0, 0, 1, 0, "" },
        FilterCase { "a one-pole filter plays as two, without resonance", "fil_type=lpf_1p cutoff=500 resonance=10", true, lowpass, 2, 500,
                     0, 0, 60, 0, 0, 0, 0, 1, 0, "value fil_type=lpf_1p (a 2-pole lowpass: 12 dB per octave, not 6)" },
        FilterCase { "a type the engine lacks plays unfiltered", "fil_type=pkf_2p cutoff=500", false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                     "value fil_type=pkf_2p (played unfiltered)" },
        FilterCase { "a cutoff above the engine's", "cutoff=22000", true, lowpass, 2, 20000, 0, 0, 60, 0, 0, 0, 0, 1, 0,
                     "cutoff outside 10 to 20000 Hz (held at the nearer end)" },
        FilterCase { "the filter envelope", "cutoff=300 fileg_attack=0.5 fileg_decay=1 fileg_sustain=40 fileg_release=2 fileg_depth=3600",
                     true, lowpass, 2, 300, 0, 0, 60, 0, 3600, 0.5f, 1 * exponentialTime, 0.4f, 2 * exponentialTime, "" },
        FilterCase { "an envelope of no depth is none", "cutoff=300 fileg_attack=0.5", true, lowpass, 2, 300, 0, 0, 60, 0, 0, 0, 0, 1, 0, "" },
        FilterCase { "a filter envelope's delay", "cutoff=300 fileg_depth=1200 fileg_delay=1", true, lowpass, 2, 300, 0, 0, 60, 0, 1200, 0,
                     0, 0, 0, "opcode fileg_delay (the filter envelope starts with the note)" }));

struct LfoCase
{
    const char* what;
    const char* opcodes;       // of a region on key 60
    bool vibrato;
    float vibratoRate, vibratoDepth, vibratoDelay, vibratoFade;
    bool lfo;
    float lfoRate, toPitch, toCutoff, toLevel;
    float wheel;               // the patch's modWheelToVibrato, -1 for no Controllers
    const char* reported;      // a feature the report lists, or empty
};

void PrintTo (const LfoCase& c, std::ostream* os) { *os << c.what; }

class SfzLfo : public ::testing::TestWithParam<LfoCase> {};

TEST_P (SfzLfo, MatchesTable)
{
    const auto c = GetParam();
    SfzFolder folder;
    folder.wav ("a.wav");
    folder.text ("a.sfz", juce::String ("<region> sample=a.wav key=60 ") + c.opcodes + "\n");
    const auto in = folder.import();
    const auto& patch = in.patches.at (0);
    const auto& m = patch.modulation;

    ASSERT_EQ (m.vibrato.has_value(), c.vibrato) << in.report.text();
    if (m.vibrato.has_value())
    {
        EXPECT_FLOAT_EQ (m.vibrato->rate, c.vibratoRate);
        EXPECT_FLOAT_EQ (m.vibrato->depth, c.vibratoDepth);
        EXPECT_FLOAT_EQ (m.vibrato->delay, c.vibratoDelay);
        EXPECT_FLOAT_EQ (m.vibrato->fade, c.vibratoFade);
    }

    ASSERT_EQ (m.lfo.has_value(), c.lfo) << in.report.text();
    if (m.lfo.has_value())
    {
        EXPECT_FLOAT_EQ (m.lfo->rate, c.lfoRate);
        EXPECT_FLOAT_EQ (m.lfo->toPitch, c.toPitch);
        EXPECT_FLOAT_EQ (m.lfo->toCutoff, c.toCutoff);
        EXPECT_FLOAT_EQ (m.lfo->toLevel, c.toLevel);
    }

    ASSERT_EQ (patch.controllers.has_value(), c.wheel >= 0.0f);
    EXPECT_FLOAT_EQ (patch.controllers.value_or (ControllersDefinition {}).modWheelToVibrato, c.wheel >= 0.0f ? c.wheel : 50.0f);

    if (*c.reported != 0)
    {
        EXPECT_EQ (placesOf (in, c.reported), "a.sfz:1") << in.report.text();
    }
    else
    {
        EXPECT_TRUE (in.report.unmapped().empty()) << in.report.text();
    }
}

INSTANTIATE_TEST_SUITE_P (
    SfzImporter, SfzLfo,
    ::testing::Values (
        LfoCase { "a pitch LFO is the vibrato; the wheel adds none unless it says", "pitchlfo_freq=5.5 pitchlfo_depth=20 pitchlfo_delay=0.3 pitchlfo_fade=0.8",
                  true, 5.5f, 20, 0.3f, 0.8f, false, 0, 0, 0, 0, 0, "" },
        LfoCase { "the wheel's depth", "pitchlfo_freq=5 pitchlfo_depthcc1=40", true, 5, 0, 0, 0, false, 0, 0, 0, 0, 40, "" },
        LfoCase { "an LFO of no rate moves nothing", "pitchlfo_depth=20", false, 0, 0, 0, 0, false, 0, 0, 0, 0, -1, "" },
        LfoCase { "level and cutoff of one rate share the second LFO", "cutoff=1000 amplfo_freq=2 amplfo_depth=-3 fillfo_freq=2 fillfo_depth=600", false,
                  0, 0, 0, 0, true, 2, 0, 600, -3, -1, "" },
        LfoCase { "a second rate is left out", "amplfo_freq=2 amplfo_depth=3 fillfo_freq=4 fillfo_depth=600", false, 0, 0, 0, 0, true, 2, 0,
                  0, 3, -1, "fillfo beside another LFO of another rate, delay or fade (left out: one LFO moves pitch, cutoff and level)" },
        LfoCase { "numbered LFOs: pitch alone is the vibrato, the rest the second LFO",
                  "cutoff=1000 lfo1_freq=6 lfo1_pitch=15 lfo1_pitch_oncc1=30 lfo2_freq=0.5 lfo2_cutoff=1200 lfo2_volume=2 lfo2_wave=1", true, 6, 15, 0, 0,
                  true, 0.5f, 0, 1200, 2, 30, "" },
        LfoCase { "numbered LFOs moving one target twice", "cutoff=1000 lfo1_freq=1 lfo1_cutoff=100 lfo2_freq=1 lfo2_cutoff=200", false, 0, 0, 0, 0,
                  true, 1, 0, 100, 0, -1, "lfo2 moving the cutoff that another LFO moves (left out)" },
        LfoCase { "without a filter the cutoff moves nothing, as in the source", "lfo1_freq=1 lfo1_cutoff=100 lfo1_volume=1",
                  false, 0, 0, 0, 0, true, 1, 0, 0, 1, -1, "" },
        LfoCase { "a square wave plays as a triangle", "lfo3_freq=1 lfo3_volume=3 lfo3_wave=3", false, 0, 0, 0, 0, true, 1, 0, 0, 3, -1,
                  "value lfo3_wave=3 (a wave other than triangle or sine: played as a triangle)" },
        LfoCase { "a second pitch LFO goes on the second LFO", "pitchlfo_freq=5 pitchlfo_depth=10 lfo1_freq=0.2 lfo1_pitch=-30", true, 5,
                  10, 0, 0, true, 0.2f, -30, 0, 0, 0, "" }));

TEST (SfzImporter, FiltersAndLfosOfThePatchOrOfEachPlacement)
{
    SfzFolder folder;
    folder.wav ("a.wav");

    // Regions that agree give the patch their filter and LFO; so the placements need none.
    folder.text ("a.sfz", "<global> cutoff=900 amplfo_freq=3 amplfo_depth=1\n<region> sample=a.wav key=60\n<region> sample=a.wav key=62\n");
    auto in = folder.import();
    ASSERT_TRUE (in.patches.at (0).modulation.filter.has_value());
    EXPECT_TRUE (in.patches.at (0).modulation.lfo.has_value());
    for (const auto& p : placements (in))
        EXPECT_FALSE (p.modulation.any());

    // Regions that differ keep their own, and one without keeps none.
    folder.text ("a.sfz", "<region> sample=a.wav key=60 cutoff=900\n<region> sample=a.wav key=62 cutoff=2000\n"
                          "<region> sample=a.wav key=64\n");
    in = folder.import();
    EXPECT_FALSE (in.patches.at (0).modulation.filter.has_value());
    ASSERT_TRUE (placementOn (in, 60).modulation.filter.has_value());
    EXPECT_FLOAT_EQ (placementOn (in, 60).modulation.filter->cutoff, 900.0f);
    ASSERT_TRUE (placementOn (in, 62).modulation.filter.has_value());
    EXPECT_FLOAT_EQ (placementOn (in, 62).modulation.filter->cutoff, 2000.0f);
    EXPECT_FALSE (placementOn (in, 64).modulation.filter.has_value());

    // Velocity layers of different filters are sounds of their own on the same keys.
    folder.text ("a.sfz", "<region> sample=a.wav key=60 hivel=64 cutoff=500\n<region> sample=a.wav key=60 lovel=65 cutoff=5000\n");
    in = folder.import();
    ASSERT_EQ (placements (in).size(), 2u);
    EXPECT_FLOAT_EQ (placements (in)[0].modulation.filter->cutoff, 500.0f);
    EXPECT_FLOAT_EQ (placements (in)[1].modulation.filter->cutoff, 5000.0f);
    EXPECT_EQ (placements (in)[0].layer, placements (in)[1].layer) << "their velocities do not overlap";

    // Round-robin takes stay the takes of one layer, which plays the first take's.
    folder.text ("a.sfz", "<group> key=60 seq_length=2\n<region> sample=a.wav seq_position=1 cutoff=500\n"
                          "<region> sample=a.wav seq_position=2 cutoff=800\n");
    in = folder.import();
    ASSERT_EQ (in.sounds.size(), 1u);
    EXPECT_EQ (in.sounds[0].layers.at (0).takes.size(), 2u);
    EXPECT_FLOAT_EQ (in.patches.at (0).modulation.filter.value_or (placements (in).at (0).modulation.filter.value()).cutoff, 500.0f);
    EXPECT_EQ (placesOf (in, "round-robin take whose envelope, filter, LFO or choke differs from its first take's (it plays the first's)"), "a.sfz:3");
}
