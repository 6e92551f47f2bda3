#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "CaseNames.h"
#include "Importers.h"
#include "TempFolder.h"

#include <functional>
#include <set>

// Hydrogen kits written by the tests: a drumkit.xml and small WAV files beside it.
namespace
{
    // Every use builds its own kit, so a case can overwrite drumkit.xml or add files without
    // another case seeing it. The WAV files are there from construction, but drumkit.xml exists
    // only once write() has run or the test has put one there itself.
    struct Kit
    {
        Kit()
        {
            juce::WavAudioFormat wav;
            AudioFixtures::write (folder().getChildFile ("mono.wav"), wav, AudioFixtures::signal (1, 2205, 1), 16);
            AudioFixtures::write (folder().getChildFile ("mono2.wav"), wav, AudioFixtures::signal (1, 2205, 2), 16);
            AudioFixtures::write (folder().getChildFile ("stereo.wav"), wav, AudioFixtures::signal (2, 2205, 3), 16);
        }

        juce::File folder() const { return temp.getChildFile ("kit"); }

        // `body` is what <drumkit_info> holds.
        juce::File write (const juce::String& body) const
        {
            const auto file = folder().getChildFile ("drumkit.xml");
            file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<drumkit_info xmlns=\"http://www.hydrogen-music.org/drumkit\">\n" + body + "\n</drumkit_info>\n");
            return file;
        }

        TempFolder temp;
    };

    juce::String instruments (const juce::String& list)
    {
        return "<name>Test kit</name>\n<instrumentList>\n" + list + "\n</instrumentList>";
    }

    // The defaults describe a layer that changes nothing: the full velocity range, a gain factor
    // of 1 and no pitch shift. Gain is a linear factor here while imported values are in decibels,
    // so 0.5 comes back as about -6.02 dB.
    juce::String layer (const char* file, double min = 0.0, double max = 1.0, double gain = 1.0, double pitch = 0.0)
    {
        return juce::String ("<layer><filename>") + file + "</filename><min>" + juce::String (min) + "</min><max>"
               + juce::String (max) + "</max><gain>" + juce::String (gain) + "</gain><pitch>" + juce::String (pitch) + "</pitch></layer>";
    }

    // Returns a reference in every case, so a missing name cannot stop the test at once: it
    // records a failure and hands out a static default object, which outlives the call.
    // Comparisons after that see the default's values, so the first failure message is the one to
    // read.
    const ImportedSound& sound (const ImportedInstrument& i, const std::string& name)
    {
        for (const auto& s : i.sounds)
            if (s.name == name)
                return s;

        ADD_FAILURE() << "no sound " << name;
        static const ImportedSound none;
        return none;
    }

    // Looks only at the first patch; at(0) throws if there is none, which gtest reports as a
    // failed test. A sound placed more than once yields its first placement.
    const ImportedPlacement& placement (const ImportedInstrument& i, const std::string& soundName)
    {
        for (const auto& p : i.patches.at (0).placements)
            if (p.sound == soundName)
                return p;

        ADD_FAILURE() << "no placement of " << soundName;
        static const ImportedPlacement none;
        return none;
    }

    bool reported (const ImportedInstrument& i, const std::string& featurePart)
    {
        for (const auto& [feature, places] : i.report.unmapped())
            if (feature.find (featurePart) != std::string::npos)
                return true;

        return false;
    }

    struct KitCase
    {
        const char* name;
        juce::String body;
        std::function<void (const ImportedInstrument&)> check;
    };

    // gtest finds this through the argument's namespace and uses it to show the parameter. Without
    // it the struct would be printed as raw bytes.
    void PrintTo (const KitCase& c, std::ostream* os) { *os << c.name; }

    const std::vector<KitCase> kitCases {
        { "keys follow the position in the list, not midiOutNote",
          instruments ("<instrument><name>Kick</name><midiOutNote>60</midiOutNote>" + layer ("mono.wav") + "</instrument>"
                       "<instrument><name>Empty</name></instrument>"
                       "<instrument><name>Snare</name>" + layer ("mono2.wav") + "</instrument>"),
          [] (const ImportedInstrument& i)
          {
              ASSERT_EQ (i.patches.size(), 1u);
              // Three instruments give two placements: the empty one has no sound but still takes
              // up its position. Kick comes first and gets key 36, Empty uses up 37 and Snare
              // lands on 38. The midiOutNote of 60 has no effect.
              ASSERT_EQ (i.patches[0].placements.size(), 2u);
              const auto& kick = placement (i, "Kick");
              EXPECT_EQ (kick.noteFrom, 36);
              EXPECT_EQ (kick.noteTo, 36);
              EXPECT_EQ (kick.centerNote, 36);
              EXPECT_TRUE (kick.oneShot);
              EXPECT_EQ (placement (i, "Snare").noteFrom, 38);
              EXPECT_EQ (i.samples.size(), 2u);
              ASSERT_EQ (i.report.notes().size(), 1u);
              EXPECT_NE (i.report.notes()[0].find ("Empty"), std::string::npos);
          } },

        { "layers keep their ranges and gains, volume and gain set the level",
          instruments ("<instrument><name>Snare</name><volume>0.5</volume><gain>2</gain>"
                       + layer ("mono.wav", 0.0, 0.45, 0.5) + layer ("mono2.wav", 0.5, 1.0, 2.0) + "</instrument>"),
          [] (const ImportedInstrument& i)
          {
              const auto& s = sound (i, "Snare");
              ASSERT_EQ (s.layers.size(), 2u);
              EXPECT_FLOAT_EQ (s.layers[0].velocityFrom, 0.0f);
              EXPECT_FLOAT_EQ (s.layers[0].velocityTo, 0.45f);
              ASSERT_EQ (i.report.notes().size(), 1u) << "the velocities between the ranges";
              // On the 127 scale the first range ends at 0.45 * 127 = 57.15 and the second starts
              // at 0.5 * 127 = 63.5, so the whole velocities 58 to 63 belong to neither.
              EXPECT_NE (i.report.notes()[0].find ("velocities 58-63 "), std::string::npos) << i.report.notes()[0];
              EXPECT_NEAR (s.layers[0].gainDb, -6.0206f, 1e-3f);
              EXPECT_FLOAT_EQ (s.layers[1].velocityFrom, 0.5f);
              EXPECT_FLOAT_EQ (s.layers[1].velocityTo, 1.0f);
              EXPECT_NEAR (s.layers[1].gainDb, 6.0206f, 1e-3f);
              // Volume 0.5 times gain 2 is 1, which is 0 dB. The instrument's own level goes to
              // the placement, while the layer gains stay in the layers.
              EXPECT_NEAR (placement (i, "Snare").gainDb, 0.0f, 1e-4f);
              EXPECT_FLOAT_EQ (i.patches[0].veloSens, 1.0f);
          } },

        { "pan_L and pan_R become a balance and a level",
          instruments ("<instrument><name>Right</name><pan_L>0.5</pan_L><pan_R>1</pan_R>" + layer ("mono.wav") + "</instrument>"
                       "<instrument><name>Left</name><pan_L>1</pan_L><pan_R>0.25</pan_R>" + layer ("mono.wav") + "</instrument>"
                       "<instrument><name>Quiet</name><pan_L>0.5</pan_L><pan_R>0.5</pan_R>" + layer ("mono.wav") + "</instrument>"
                       "<instrument><name>Newer</name><pan>-0.5</pan>" + layer ("mono.wav") + "</instrument>"),
          [] (const ImportedInstrument& i)
          {
              // The louder side sets the level and the quieter one the balance. Right has 0.5
              // against 1: level 1 is 0 dB and the pan is 1 - 0.5 = 0.5. Left has 1 against 0.25,
              // giving -(1 - 0.25) = -0.75.
              EXPECT_FLOAT_EQ (placement (i, "Right").pan, 0.5f);
              EXPECT_NEAR (placement (i, "Right").gainDb, 0.0f, 1e-4f);
              EXPECT_FLOAT_EQ (placement (i, "Left").pan, -0.75f);
              EXPECT_FLOAT_EQ (placement (i, "Quiet").pan, 0.0f);
              EXPECT_NEAR (placement (i, "Quiet").gainDb, -6.0206f, 1e-3f);
              EXPECT_FLOAT_EQ (placement (i, "Newer").pan, -0.5f);
              EXPECT_TRUE (reported (i, "pan law"));
          } },

        { "instrument and layer pitch tune the placement, differing layer pitches split the sound",
          instruments ("<instrument><name>Tom</name><pitch>1</pitch>" + layer ("mono.wav", 0, 1, 1, 0.5) + "</instrument>"
                       "<instrument><name>Two</name>" + layer ("mono.wav", 0, 0.5, 1, 0) + layer ("mono2.wav", 0.5, 1, 1, -3) + "</instrument>"),
          [] (const ImportedInstrument& i)
          {
              // 1 from the instrument and 0.5 from the layer add up to 1.5 semitones, stored as 2
              // semitones less 50 cents.
              EXPECT_EQ (placement (i, "Tom").tuneSt, 2);
              EXPECT_NEAR (placement (i, "Tom").tuneCt, -50.0f, 1e-3f);
              // Tuning belongs to the placement, so layers of different pitch cannot share one
              // sound. The layer at pitch 0 keeps the instrument's name and the one at -3 gets its
              // pitch added to it.
              const auto& plain = placement (i, "Two");
              const auto& low = placement (i, "Two (pitch -3.00)");
              EXPECT_EQ (plain.tuneSt, 0);
              EXPECT_EQ (low.tuneSt, -3);
              EXPECT_EQ (low.noteFrom, 37);
              EXPECT_NE (plain.layer, low.layer) << "both halves of a hit must sound together";
              EXPECT_FLOAT_EQ (sound (i, "Two (pitch -3.00)").layers.at (0).velocityFrom, 0.5f);
          } },

        { "mute groups become choke groups on any keys, fading over the cut instrument's release",
          instruments ("<instrument><name>Closed</name><muteGroup>0</muteGroup>" + layer ("mono.wav") + "</instrument>"
                       "<instrument><name>Between</name><muteGroup>-1</muteGroup>" + layer ("mono.wav") + "</instrument>"
                       "<instrument><name>Open</name><muteGroup>0</muteGroup><Release>4410</Release>" + layer ("mono2.wav") + "</instrument>"
                       "<instrument><name>Long</name><muteGroup>0</muteGroup><Release>88200</Release>" + layer ("mono2.wav") + "</instrument>"
                       "<instrument><name>Lonely</name><muteGroup>3</muteGroup>" + layer ("mono.wav") + "</instrument>"
                       "<instrument><name>Hi-hat pedal</name>" + layer ("mono.wav") + "</instrument>"
                       "<instrument><name>Open HH</name>" + layer ("mono.wav") + "</instrument>"),
          [] (const ImportedInstrument& i)
          {
              EXPECT_TRUE (i.patches[0].keyGroups.empty());
              EXPECT_EQ (i.patches[0].chokeReleaseTime, 0.0f);
              EXPECT_EQ (placement (i, "Closed").chokeGroup, "mute group 0");
              EXPECT_EQ (placement (i, "Open").chokeGroup, "mute group 0");
              EXPECT_EQ (placement (i, "Between").chokeGroup, "");
              EXPECT_NEAR (placement (i, "Closed").chokeTime, 1000.0f / 44100.0f, 1e-6f) << "Hydrogen's default release";
              EXPECT_NEAR (placement (i, "Open").chokeTime, 0.1f, 1e-6f);
              EXPECT_FLOAT_EQ (placement (i, "Long").chokeTime, 1.0f) << "the engine's longest fade";
              EXPECT_TRUE (reported (i, "mute-group releases over 1 s"));
              EXPECT_EQ (placement (i, "Lonely").chokeGroup, "") << "a group of one chokes nothing";
              EXPECT_EQ (placement (i, "Open HH").chokeGroup, "") << "the kit's own groups decide, not the names";
              EXPECT_EQ (i.report.importedCounts().at ("choke groups"), 1);
          } },


        { "the most common ADSR is the patch's, the others the placements' own, with Hydrogen's curves",
          instruments ("<instrument><name>A</name><Attack>441</Attack><Decay>0</Decay><Sustain>1</Sustain><Release>22050</Release>" + layer ("mono.wav") + "</instrument>"
                       "<instrument><name>B</name><Attack>441</Attack><Decay>0</Decay><Sustain>1</Sustain><Release>22050</Release>" + layer ("mono.wav") + "</instrument>"
                       "<instrument><name>Half</name><Attack>0</Attack><Decay>4410</Decay><Sustain>0.1</Sustain><Release>4410</Release>" + layer ("mono.wav") + "</instrument>"
                       "<instrument><name>Gated</name><Decay>8820</Decay><Sustain>0</Sustain>" + layer ("mono.wav") + "</instrument>"
                       "<instrument><name>Slow</name><Decay>220500</Decay><Sustain>0.5</Sustain>" + layer ("mono.wav") + "</instrument>"),
          [] (const ImportedInstrument& i)
          {
              const auto& env = i.patches[0].envelope;
              EXPECT_NEAR (env.attackTime, 0.01f, 1e-6f);
              EXPECT_NEAR (env.releaseTime, 0.5f, 1e-6f);
              EXPECT_FLOAT_EQ (env.sustainDb, 0.0f);
              EXPECT_EQ (env.attackCurve, ImportedEnvelope::Curve::linear);
              EXPECT_EQ (env.decayCurve, ImportedEnvelope::Curve::exponential);
              EXPECT_EQ (env.releaseCurve, ImportedEnvelope::Curve::exponential);
              EXPECT_FALSE (placement (i, "A").envelope.has_value());
              EXPECT_FALSE (placement (i, "B").envelope.has_value());

              ASSERT_TRUE (placement (i, "Half").envelope.has_value());
              const auto& half = *placement (i, "Half").envelope;
              EXPECT_NEAR (half.sustainDb, -20.0f, 1e-3f);
              EXPECT_NEAR (half.decayTime, 0.5f, 1e-4f) << "falls the 20 dB to its sustain in Hydrogen's 0.1 s";
              EXPECT_NEAR (half.releaseTime, 0.1f, 1e-6f);
              EXPECT_EQ (half.releaseCurve, ImportedEnvelope::Curve::exponential);

              ASSERT_TRUE (placement (i, "Gated").envelope.has_value());
              EXPECT_NEAR (placement (i, "Gated").envelope->decayTime, 0.2f, 1e-6f);
              EXPECT_LT (placement (i, "Gated").envelope->sustainDb, -144.0f) << "the hit dies away while the key is held";

              // 6 dB in 5 s would take 83 s evenly in dB: a straight line of Hydrogen's time instead.
              ASSERT_TRUE (placement (i, "Slow").envelope.has_value());
              EXPECT_NEAR (placement (i, "Slow").envelope->decayTime, 5.0f, 1e-5f);
              EXPECT_EQ (placement (i, "Slow").envelope->decayCurve, ImportedEnvelope::Curve::linear);
              EXPECT_FALSE (reported (i, "ADSR")) << i.report.text();
          } },

        { "a stereo file is a stereo sample of one sound, placed once, the kit's pan its balance",
          instruments ("<instrument><name>Crash</name><pan_L>0.5</pan_L><pan_R>1</pan_R>" + layer ("stereo.wav", 0, 0.5) + layer ("mono.wav", 0.5, 1) + "</instrument>"),
          [] (const ImportedInstrument& i)
          {
              ASSERT_EQ (i.samples.size(), 2u);
              EXPECT_EQ (i.samples[0].name, "stereo");
              EXPECT_EQ (i.samples[0].numChannels, 2);
              ASSERT_EQ (i.sounds.size(), 1u);
              EXPECT_EQ (sound (i, "Crash").layers.at (0).takes.at (0).sample, "stereo");
              EXPECT_EQ (sound (i, "Crash").layers.at (1).takes.at (0).sample, "mono") << "mono and stereo layers share the sound";
              ASSERT_EQ (i.patches.at (0).placements.size(), 1u);
              const auto& crash = placement (i, "Crash");
              EXPECT_FLOAT_EQ (crash.pan, 0.5f) << "the left side at half the right's level";
              EXPECT_NEAR (crash.gainDb, 0.0f, 1e-4f);
              EXPECT_EQ (i.report.importedCounts().at ("stereo samples"), 1);
          } },

        { "layers inside instrument components and the oldest single-file layout",
          "<name>Test kit</name><componentList><drumkitComponent><id>0</id><name>Main</name><volume>0.5</volume></drumkitComponent></componentList>"
          "<instrumentList>"
          "<instrument><name>Newer</name><instrumentComponent><component_id>0</component_id><gain>1</gain>" + layer ("mono.wav") + "</instrumentComponent></instrument>"
          "<instrument><id>1</id><filename>mono2.wav</filename><name>Oldest</name><volume>1</volume></instrument>"
          "</instrumentList>",
          [] (const ImportedInstrument& i)
          {
              // The volume of 0.5 stands in the kit's component list and applies through component
              // id 0. With a gain of 1 it gives 0.5, or -6.02 dB.
              EXPECT_NEAR (placement (i, "Newer").gainDb, -6.0206f, 1e-3f);
              EXPECT_EQ (placement (i, "Oldest").noteFrom, 37);
              EXPECT_EQ (sound (i, "Oldest").layers.at (0).takes.at (0).sample, "mono2");
          } },

        { "round robin and random selection make the layers of a velocity range takes of one layer",
          instruments ("<instrument><name>Clap</name><sampleSelectionAlgo>ROUND_ROBIN</sampleSelectionAlgo>"
                       + layer ("mono.wav", 0, 0.5) + layer ("mono2.wav", 0, 0.5) + layer ("stereo.wav", 0.5, 1) + "</instrument>"
                       "<instrument><name>Shaker</name><sampleSelectionAlgo>RANDOM</sampleSelectionAlgo>"
                       + layer ("mono.wav") + layer ("mono2.wav", 0, 1, 0.5) + "</instrument>"
                       "<instrument><name>Older</name><sampleSelectionAlg>ROUND_ROBIN</sampleSelectionAlg>"
                       + layer ("mono.wav") + layer ("mono2.wav", 0, 1, 1, 2) + "</instrument>"),
          [] (const ImportedInstrument& i)
          {
              const auto& clap = sound (i, "Clap");
              ASSERT_EQ (clap.layers.size(), 2u);
              EXPECT_EQ (clap.layers[0].roundRobin, SoundElementDefinition::CYCLE);
              ASSERT_EQ (clap.layers[0].takes.size(), 2u);
              EXPECT_EQ (clap.layers[0].takes[1].sample, "mono2");
              EXPECT_EQ (clap.layers[1].takes.size(), 1u);
              EXPECT_EQ (clap.layers[1].roundRobin, SoundElementDefinition::OFF);
              ASSERT_EQ (sound (i, "Shaker").layers.size(), 1u);
              EXPECT_EQ (sound (i, "Shaker").layers[0].roundRobin, SoundElementDefinition::RANDOM);
              EXPECT_EQ (sound (i, "Older").layers.at (0).takes.size(), 2u);
              EXPECT_EQ (i.sounds.size(), 3u) << "takes of another pitch stay in the round robin, not in a sound of their own";
              EXPECT_EQ (i.report.importedCounts().at ("round robins"), 3);
              EXPECT_TRUE (reported (i, "layer gains differing within a round robin"));
              EXPECT_TRUE (reported (i, "layer pitches differing within a round robin"));
          } },

        { "overlapping layers sound as Hydrogen chooses them: by velocity the first, in a round robin all that hold it",
          instruments ("<instrument><name>Velocity</name><sampleSelectionAlgo>VELOCITY</sampleSelectionAlgo>"
                       + layer ("mono.wav", 0, 0.6) + layer ("mono2.wav", 0.4, 1) + layer ("stereo.wav", 0.7, 0.8) + "</instrument>"
                       "<instrument><name>Cycle</name><sampleSelectionAlgo>ROUND_ROBIN</sampleSelectionAlgo>"
                       + layer ("mono.wav", 0, 0.6) + layer ("mono2.wav", 0.4, 1) + "</instrument>"),
          [] (const ImportedInstrument& i)
          {
              const auto& velocity = sound (i, "Velocity");
              ASSERT_EQ (velocity.layers.size(), 2u);
              EXPECT_FLOAT_EQ (velocity.layers[0].velocityTo, 0.6f);
              EXPECT_FLOAT_EQ (velocity.layers[1].velocityFrom, 0.6f);
              EXPECT_FLOAT_EQ (velocity.layers[1].velocityTo, 1.0f);
              EXPECT_EQ (velocity.layers[1].takes.at (0).sample, "mono2");
              ASSERT_EQ (i.report.notes().size(), 1u);
              EXPECT_NE (i.report.notes()[0].find ("stereo.wav"), std::string::npos) << i.report.notes()[0];

              const auto& cycle = sound (i, "Cycle");
              ASSERT_EQ (cycle.layers.size(), 3u);
              EXPECT_FLOAT_EQ (cycle.layers[1].velocityFrom, 0.4f);
              EXPECT_FLOAT_EQ (cycle.layers[1].velocityTo, 0.6f);
              EXPECT_EQ (cycle.layers[1].takes.size(), 2u);
              EXPECT_EQ (cycle.layers[1].roundRobin, SoundElementDefinition::CYCLE);
              EXPECT_EQ (cycle.layers[2].takes.size(), 1u);
          } },

        { "instruments of one name get sounds of names of their own",
          instruments ("<instrument><name>Hat</name>" + layer ("stereo.wav") + "</instrument>"
                       "<instrument><name>Hat</name>" + layer ("mono.wav") + "</instrument>"),
          [] (const ImportedInstrument& i)
          {
              std::set<std::string> names;
              for (const auto& s : i.sounds)
                  EXPECT_TRUE (names.insert (s.name).second) << s.name;
              EXPECT_EQ (placement (i, "Hat").noteFrom, 36);
              EXPECT_EQ (placement (i, "Hat 2").noteFrom, 37);
          } },

        { "features the engine lacks are reported with their places",
          instruments ("<instrument><name>Hat</name><randomPitchFactor>0.3</randomPitchFactor><filterActive>true</filterActive>"
                       "<filterCutoff>0.4</filterCutoff><FX1Level>0.5</FX1Level><FX2Level>0.5</FX2Level><frobnicate>1</frobnicate>"
                       + layer ("mono.wav", 0, 0.5) + layer ("mono2.wav", 0.5, 1) + "</instrument>"
                       "<instrument><name>Kick</name>" + layer ("mono.wav") + "</instrument>") + "<mixer/>",
          [] (const ImportedInstrument& i)
          {
              EXPECT_TRUE (reported (i, "random pitch"));
              EXPECT_TRUE (reported (i, "filter"));
              EXPECT_TRUE (reported (i, "effect sends"));
              EXPECT_TRUE (reported (i, "<frobnicate>"));
              EXPECT_EQ (i.report.unmapped().at ("effect sends (FX1Level to FX4Level)").size(), 1u);
              EXPECT_EQ (i.report.affected ("random pitch (randomPitchFactor)"), 2) << "each of the instrument's layers";
              EXPECT_EQ (i.report.affected ("kit element <mixer>"), 3) << "every layer of the kit";
              EXPECT_NE (i.report.text().indexOf ("drumkit.xml:"), -1) << i.report.text();
          } },

        { "name, author, licence and the info without its markup make the about text",
          "<name>Stage &amp; Studio</name><author>A. Drummer</author><license>CC0</license>"
          "<info>&lt;html>&lt;head>&lt;style>p { x }&lt;/style>&lt;/head>&lt;body>&lt;p>First line&lt;/p>&lt;p>Fish &amp;amp; chips&lt;/p>&lt;/body>&lt;/html></info>"
          "<instrumentList><instrument><name>Kick</name>" + layer ("mono.wav") + "</instrument></instrumentList>",
          [] (const ImportedInstrument& i)
          {
              EXPECT_EQ (i.name, "Stage & Studio");
              EXPECT_EQ (i.patches[0].name, "Stage & Studio");
              // The info text is decoded twice: XML turns the doubly escaped ampersand into an
              // HTML entity, and removing the HTML turns that into a plain one. Each paragraph
              // becomes a line, the style block's text is dropped, and an empty line parts the
              // info from the fields above it.
              const std::vector<std::string> expected { "Stage & Studio", "by A. Drummer", "Licence: CC0", "", "First line", "Fish & chips" };
              EXPECT_EQ (i.about, expected);
          } },
    };

    class HydrogenKitMapping : public testing::TestWithParam<KitCase> {};
}

TEST_P (HydrogenKitMapping, MapsTheKit)
{
    Kit kit;
    const auto file = kit.write (GetParam().body);
    // The folder is passed, not the file: the importer has to find drumkit.xml in it, and origin
    // shows the full path it found.
    const auto instrument = Importers::importHydrogenKit (kit.folder());
    EXPECT_EQ (instrument.origin, file.getFullPathName().toStdString());
    GetParam().check (instrument);
}

// gtest allows only letters, digits and underscores in these names and needs each to be unique, so
// the sentences go through CaseNames::name first.
INSTANTIATE_TEST_SUITE_P (Cases, HydrogenKitMapping, testing::ValuesIn (kitCases),
                          [] (const testing::TestParamInfo<KitCase>& c) { return CaseNames::name (c.param.name); });

// Damaged kits: an ImportError naming the file and the line, never a crash.
TEST (HydrogenKitImport, RefusesDamagedKitsNamingWhere)
{
    const juce::String valid = instruments ("<instrument><name>Kick</name>" + layer ("mono.wav") + "</instrument>");

    struct Case
    {
        const char* what;
        juce::String body;
        std::vector<std::string> inMessage;
    };

    const std::vector<Case> cases {
        { "a missing sample file", instruments ("<instrument><name>Kick</name>" + layer ("mono.wav") + "</instrument>\n"
                                                "<instrument><name>Snare</name>\n" + layer ("gone.wav") + "</instrument>"),
          { "drumkit.xml:7:", "\"Snare\"", "gone.wav", "does not exist" } },
        { "a truncated file", valid, { "drumkit.xml:" } },
        { "a number that is not one", instruments ("<instrument><name>Kick</name>\n<volume>loud</volume>" + layer ("mono.wav") + "</instrument>"),
          { "drumkit.xml:6:", "<volume>", "\"loud\"" } },
        { "a file that is not audio", instruments ("<instrument><name>Kick</name>" + layer ("notes.wav") + "</instrument>"),
          { "drumkit.xml:5:", "notes.wav", "not an audio file" } },
        { "a sample whose header claims 4 GB", instruments ("<instrument><name>Big</name>" + layer ("huge.wav") + "</instrument>"),
          { "drumkit.xml:5:", "\"Big\"", "huge.wav", "truncated or damaged" } },
        { "no instrument with a sample", instruments ("<instrument><name>Kick</name></instrument>"), { "no instrument with a sample" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Kit kit;
        kit.folder().getChildFile ("notes.wav").replaceWithText ("not audio at all");
        {
            // A WAV header claiming almost 4 GB of 16-bit frames, followed by 100 bytes.
            juce::MemoryOutputStream huge;
            huge.write ("RIFF", 4); huge.writeInt ((int) 0xfffffff0u); huge.write ("WAVEfmt ", 8);
            huge.writeInt (16); huge.writeShort (1); huge.writeShort (1); huge.writeInt (44100); huge.writeInt (88200);
            // Two bytes a frame, 16 bits a sample. The data size 0xffffff00 is 4294967040 bytes,
            // or 2147483520 frames, just below the largest 32-bit int, so the claimed frame count
            // still fits an int and is contradicted only by the file's real length.
            huge.writeShort (2); huge.writeShort (16); huge.write ("data", 4); huge.writeInt ((int) 0xffffff00u);
            huge.writeRepeatedByte (0, 100);
            kit.folder().getChildFile ("huge.wav").replaceWithData (huge.getData(), huge.getDataSize());
        }
        auto file = kit.write (c.body);

        // The label doubles as the switch, so it must match the entry in the list. Removing the
        // second half of the text cuts off the closing tags, and it has to happen after write()
        // has made the file.
        if (juce::String (c.what) == "a truncated file")
            file.replaceWithText (file.loadFileAsString().dropLastCharacters (file.loadFileAsString().length() / 2));

        try
        {
            Importers::importHydrogenKit (file);
            ADD_FAILURE() << "imported";
        }
        catch (const ImportError& e)
        {
            const std::string message = e.what();
            EXPECT_NE (message.find (file.getFullPathName().toStdString()), std::string::npos) << message;

            for (const auto& part : c.inMessage)
                EXPECT_NE (message.find (part), std::string::npos) << part << " in: " << message;
        }
    }

    Kit kit;
    // Well-formed XML with a different root element, so it is refused for its content and not for
    // broken syntax.
    kit.folder().getChildFile ("drumkit.xml").replaceWithText ("<song><name>x</name></song>");
    EXPECT_THROW (Importers::importHydrogenKit (kit.folder()), ImportError);
    EXPECT_THROW (Importers::importHydrogenKit (kit.temp.getChildFile ("nowhere")), ImportError);
}
