#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "Importers.h"
#include "InstrumentWriter.h"
#include "SetupDocumentCheck.h"
#include "SoundFontWriter.h"
#include "TempFolder.h"
#include "ToolRunner.h"

#include "container/SampleBin.h"
#include "definition/Configurator.h"
#include "definition/PatchBank.h"
#include "definition/ScreenedXml.h"

#include <map>
#include <set>
#include <tuple>

namespace
{
    // A kit of two instruments, the second stereo; `broken` names a file the folder lacks.
    juce::File writeKit (const juce::File& folder, bool broken = false)
    {
        juce::WavAudioFormat wav;
        AudioFixtures::write (folder.getChildFile ("kick.wav"), wav, AudioFixtures::signal (1, 4410, 1), 16);
        AudioFixtures::write (folder.getChildFile ("hats/open.wav"), wav, AudioFixtures::signal (2, 4410, 2), 24);
        const auto file = folder.getChildFile ("drumkit.xml");
        file.replaceWithText (juce::String ("<drumkit_info><name>Two</name><instrumentList>\n")
                              + "<instrument><name>Kick</name><layer><filename>kick.wav</filename></layer></instrument>\n"
                              + "<instrument><name>Open hat</name><pan_L>0.5</pan_L><layer><filename>"
                              + (broken ? "hats/gone.wav" : "hats/open.wav") + "</filename></layer></instrument>\n"
                              + "</instrumentList></drumkit_info>\n");
        return file;
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        // Takes files and folders, without going into subfolders. The search promises no order, so
        // the names are sorted, ignoring case; expected lists must follow that order, with
        // "samples" before a name starting with a capital V.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());

        names.sort (true);
        return names;
    }

    // The distinct lowest keys of the first patch's placements, in ascending order. The set folds
    // the two halves of a stereo sound into one key. A document that does not parse or lacks one
    // of the nested elements gives an empty list, so callers must not take an empty list for a
    // good import.
    std::vector<int> placedKeys (const juce::File& document)
    {
        std::set<int> keys;

        if (auto xml = juce::XmlDocument::parse (document))
            if (auto* patches = xml->getChildByName ("Patches"))
                if (auto* patch = patches->getChildByName ("Patch"))
                    if (auto* sounds = patch->getChildByName ("Sounds"))
                        for (auto* s : sounds->getChildIterator())
                            keys.insert (s->getIntAttribute ("noteRangeFrom"));

        return { keys.begin(), keys.end() };
    }

    // Each placed key's choke group ("" for none).
    std::map<int, juce::String> chokeGroupsOf (const juce::File& document)
    {
        std::map<int, juce::String> groups;

        if (auto xml = juce::XmlDocument::parse (document))
            if (auto* patches = xml->getChildByName ("Patches"))
                if (auto* patch = patches->getChildByName ("Patch"))
                    if (auto* sounds = patch->getChildByName ("Sounds"))
                        for (auto* s : sounds->getChildIterator())
                            groups[s->getIntAttribute ("noteRangeFrom")] = s->getStringAttribute ("chokeGroup");

        return groups;
    }

    // Renders `notes` (key, velocity, seconds) through the data folder at 44.1 kHz.
    juce::AudioBuffer<float> render (const juce::File& data, const std::vector<std::tuple<int, int, double>>& notes, const TempFolder& temp)
    {
        juce::MidiMessageSequence sequence;

        for (const auto& [key, velocity, at] : notes)
        {
            sequence.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity), 1920.0 * at);
            sequence.addEvent (juce::MidiMessage::noteOff (1, key), 1920.0 * (at + 0.05));
        }

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);   // 120 bpm: 1920 ticks a second
        midi.addTrack (sequence);
        const auto midiFile = temp.getChildFile ("notes.mid");
        {
            juce::FileOutputStream stream (midiFile);
            midi.writeTo (stream);
        }

        const auto wav = temp.getChildFile ("notes.wav");
        const auto run = runTool (VH_RENDER, { "--data", data.getFullPathName(), "--midi", midiFile.getFullPathName(),
                                               "--out", wav.getFullPathName(), "--rate", "44100", "--tail", "1" });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return AudioFixtures::read (wav);
    }

    float peakOf (const juce::AudioBuffer<float>& audio, double from, double to)
    {
        const int a = std::max (0, (int) (from * 44100.0)), b = std::min (audio.getNumSamples(), (int) (to * 44100.0));
        float p = 0.0f;

        for (int ch = 0; ch < audio.getNumChannels() && b > a; ++ch)
            p = std::max (p, audio.getMagnitude (ch, a, b - a));

        return p;
    }
}

// Every place of an unmapped feature is in the report file; the terminal's
// summary shows each feature's counts and first places and says where the
// rest are. A place counts the regions it affects (1 unless said).
TEST (ImportReport, ListsEveryPlaceAndCountsWhatEachAffects)
{
    ImportReport report;
    report.countIn ("region", "regions");
    report.notMapped ("opcode cutoff", "a.sfz:3");

    for (int line = 1; line <= 2000; ++line)
        report.notMapped ("opcode fil_type", "a.sfz:" + std::to_string (line), line == 7 ? 30 : 1);

    report.notMapped ("header <effect>", "a.sfz:1", 0);

    const auto text = report.text();
    EXPECT_TRUE (text.contains ("  opcode cutoff (1x): a.sfz:3\n")) << text;
    EXPECT_TRUE (text.contains ("  opcode fil_type (2000x, 2029 regions): a.sfz:1, ")) << text;
    EXPECT_TRUE (text.contains (", a.sfz:7 (30 regions), a.sfz:8,")) << text;
    EXPECT_TRUE (text.contains (", a.sfz:2000\n")) << "every place";
    EXPECT_TRUE (text.contains ("  header <effect> (1x, 0 regions): a.sfz:1 (0 regions)\n")) << text;
    EXPECT_FALSE (text.contains ("more")) << text;
    EXPECT_EQ (report.affected ("opcode fil_type"), 2029);
    EXPECT_EQ (report.unmapped().at ("opcode fil_type").size(), 2000u);

    const auto summary = report.summary ("/out/import-report.txt");
    EXPECT_TRUE (summary.contains ("  opcode fil_type (2000x, 2029 regions): a.sfz:1, a.sfz:2, a.sfz:3, a.sfz:4, a.sfz:5, and 1995 more\n")) << summary;
    EXPECT_TRUE (summary.contains ("  opcode cutoff (1x): a.sfz:3\n")) << summary;
    EXPECT_TRUE (summary.contains ("Every place is listed in /out/import-report.txt")) << summary;
    EXPECT_LT (summary.length(), 1000);

    ImportReport small;
    small.notMapped ("modulators", "preset \"Piano\"");
    EXPECT_EQ (small.summary ("/out/import-report.txt"), small.text()) << "nothing to leave for the file";
}

// The document the writer makes is what the checker accepts, whatever the
// source's names hold: markup characters, "--" in comments, control characters
// and bytes that are not UTF-8 come out escaped or replaced, and names survive
// a round trip through the parser.
TEST (InstrumentWriter, WritesADocumentTheCheckerAccepts)
{
    // The escape for byte 1 must be followed by something that is not a hex digit, here a space,
    // or the compiler would read that character as part of the escape.
    const std::string awkward = "A <b> & \"c\" -- d\x01 e\xff";
    ImportedInstrument instrument;
    instrument.name = awkward;
    // XML forbids a double hyphen inside a comment and a hyphen right before its end; this origin
    // has both.
    instrument.origin = "/kits/odd--name-";
    instrument.about = { awkward, "by someone -- with dashes" };
    instrument.samples.push_back ({ "drums/a", juce::File(), 2, 100, 44100.0 });

    ImportedSound sound;
    sound.name = awkward;
    sound.origin = "line 3 -- of the source -";
    ImportedLayer layer;
    // The takes name the channels of the one two-channel sample above. The loop from 10 to 50 with
    // a crossfade of 4 fits inside its 100 frames.
    layer.takes = { { "drums/a.L", {} }, { "drums/a.R", { SampleLoop::SUSTAIN, 10, 50, 4 } } };
    layer.roundRobin = SoundElementDefinition::CYCLE;
    layer.velocityFrom = 0.25f;
    layer.gainDb = -3.5f;
    sound.layers.push_back (layer);
    instrument.sounds.push_back (sound);

    ImportedPatch patch;
    patch.name = awkward;
    patch.keyswitchFromKey = 24;
    patch.keyswitchToKey = 25;
    patch.keyswitches.push_back ({ "Set <1>", 1, 1, true });
    patch.keyGroups.push_back ({ "Hats & co", true, 42, 46 });
    patch.chokeReleaseTime = 0.05f;
    ImportedPlacement p;
    // Placements refer to sounds by name, so this must be the same string as the sound's, awkward
    // characters included.
    p.sound = awkward;
    p.noteFrom = 40;
    p.noteTo = 50;
    p.centerNote = 45;
    p.soundSet = 1;
    p.tuneCt = -12.5f;
    patch.placements.push_back (p);
    instrument.patches.push_back (patch);

    const auto document = InstrumentWriter::document (instrument, "test");
    // The lengths are keyed by channel name, the form the takes use, and not by the name of the
    // two-channel sample.
    const SetupXml::SampleLengths lengths { { "drums/a.L", 100 }, { "drums/a.R", 100 } };
    const auto report = SetupDocumentCheck::check (document, &lengths, nullptr);
    EXPECT_FALSE (report.hasErrors()) << report.lines ("doc.xml").joinIntoString ("\n") << "\n" << document;

    const auto parsed = ScreenedXml::parse (document, 32);
    // Asserted, because the next line goes through the root.
    ASSERT_NE (parsed.getRoot(), nullptr) << document;
    const auto* pooled = parsed.getRoot()->getChildByName ("Sounds")->getChildByName ("Sound");
    // Markup and hyphens come back unchanged. The control character has become a space, which
    // gives two in a row, and the invalid byte a question mark.
    EXPECT_EQ (pooled->getStringAttribute ("name"), juce::String::fromUTF8 ("A <b> & \"c\" -- d  e?"));
    EXPECT_TRUE (juce::String (document).contains ("<Legato mode=\"SIMPLE\" releaseTime=\"0.05\"/>")) << document;
    EXPECT_TRUE (juce::String (document).contains ("loopMode=\"sustain\" loopStart=\"10\" loopEnd=\"50\" loopCrossfade=\"4\"")) << document;
}

// What an import gives each placement and patch of its own (envelope with
// curves, velocity curve, choke group, filter, LFOs, controllers) reads back
// as the player reads it, and a placement without any writes as before.
TEST (InstrumentWriter, WritesThePlacementsAndPatchsArticulation)
{
    ImportedInstrument instrument;
    instrument.samples.push_back ({ "a", juce::File(), 1, 100, 44100.0 });
    ImportedSound sound;
    sound.name = "s";
    ImportedLayer layer;
    layer.takes = { { "a", {} } };
    sound.layers.push_back (layer);
    instrument.sounds.push_back (sound);

    ImportedPatch patch;
    patch.name = "P";
    patch.velocityCurve = "square";
    VibratoDefinition vibrato;
    vibrato.rate = 5.5f;
    vibrato.depth = 12.0f;
    vibrato.delay = 0.25f;
    patch.modulation.vibrato = vibrato;
    ControllersDefinition controllers;
    controllers.pan = false;
    controllers.cutoffCC = 74;
    controllers.cutoffCCDepth = 2400.0f;
    patch.controllers = controllers;

    ImportedPlacement plain;
    plain.sound = "s";
    plain.noteFrom = plain.noteTo = 36;
    patch.placements.push_back (plain);

    ImportedPlacement shaped = plain;
    shaped.noteFrom = shaped.noteTo = 42;
    ImportedEnvelope envelope;
    envelope.decayTime = 1.5f;
    envelope.sustainDb = -100.0f;
    envelope.releaseTime = 0.7f;
    envelope.decayCurve = envelope.releaseCurve = ImportedEnvelope::Curve::exponential;
    shaped.envelope = envelope;
    shaped.velocityCurve = "0:0 64:0.3 127:1";
    shaped.chokeGroup = "hats";
    shaped.chokedBy = "pedal";
    shaped.chokeTime = 0.02f;
    FilterDefinition filter;
    filter.type = FilterDefinition::HIGHPASS;
    filter.poles = 4;
    filter.cutoff = 800.0f;
    filter.resonanceDb = 6.0f;
    filter.velocityTrack = 1200.0f;
    filter.decay = 0.4f;
    filter.sustain = 0.25f;
    filter.depth = -2400.0f;
    shaped.modulation.filter = filter;
    LfoDefinition lfo;
    lfo.rate = 2.0f;
    lfo.toLevel = -3.0f;
    shaped.modulation.lfo = lfo;
    patch.placements.push_back (shaped);

    ImportedPlacement pedal = plain;
    pedal.noteFrom = pedal.noteTo = 44;
    pedal.chokeGroup = "pedal";
    patch.placements.push_back (pedal);
    instrument.patches.push_back (patch);

    const auto document = InstrumentWriter::document (instrument, "test");
    const SetupXml::SampleLengths lengths { { "a", 100 } };
    const auto report = SetupDocumentCheck::check (document, &lengths, nullptr);
    EXPECT_FALSE (report.hasErrors()) << report.lines ("doc.xml").joinIntoString ("\n") << "\n" << document;
    EXPECT_TRUE (juce::String (document).contains ("<Sound name=\"s\" noteRangeFrom=\"36\" noteRangeTo=\"36\" centerNote=\"60\"/>")) << document;

    PatchBank bank;
    ASSERT_TRUE (Configurator().configurePatchBankFromXML (document, bank)) << document;
    const auto& played = *bank.getPatchDefinitionAt (0);
    EXPECT_EQ (played.velocityCurve.kind, VelocityCurve::SQUARE);
    ASSERT_TRUE (played.modulation.vibrato.has_value());
    EXPECT_FLOAT_EQ (played.modulation.vibrato->rate, 5.5f);
    EXPECT_FLOAT_EQ (played.modulation.vibrato->depth, 12.0f);
    EXPECT_FLOAT_EQ (played.modulation.vibrato->delay, 0.25f);
    EXPECT_FALSE (played.controllers.pan);
    EXPECT_TRUE (played.controllers.volume);
    EXPECT_EQ (played.controllers.cutoffCC, 74);
    EXPECT_FLOAT_EQ (played.controllers.cutoffCCDepth, 2400.0f);

    ASSERT_EQ (played.soundDefinitions.size(), 3u);
    const auto& first = played.soundDefinitions[0];
    EXPECT_FALSE (first.envelope.has_value());
    EXPECT_EQ (first.chokeGroup, -1);
    EXPECT_FALSE (first.modulation.filter.has_value());

    const auto& hat = played.soundDefinitions[1];
    ASSERT_TRUE (hat.envelope.has_value());
    EXPECT_FLOAT_EQ (hat.envelope->decayTime, 1.5f);
    EXPECT_FLOAT_EQ (hat.envelope->releaseTime, 0.7f);
    EXPECT_EQ (hat.envelope->attackCurve, AHDSREnvelopeDefinition::LINEAR);
    EXPECT_EQ (hat.envelope->decayCurve, AHDSREnvelopeDefinition::EXPONENTIAL);
    EXPECT_EQ (hat.envelope->releaseCurve, AHDSREnvelopeDefinition::EXPONENTIAL);
    EXPECT_EQ (hat.velocityCurve.kind, VelocityCurve::POINTS);
    EXPECT_FLOAT_EQ (hat.chokeTime, 0.02f);
    EXPECT_GE (hat.chokeGroup, 0);
    EXPECT_TRUE (hat.isChokedBy (played.soundDefinitions[2].chokeGroup));
    ASSERT_TRUE (hat.modulation.filter.has_value());
    const auto& f = *hat.modulation.filter;
    EXPECT_EQ (f.type, FilterDefinition::HIGHPASS);
    EXPECT_EQ (f.poles, 4);
    EXPECT_FLOAT_EQ (f.cutoff, 800.0f);
    EXPECT_FLOAT_EQ (f.resonanceDb, 6.0f);
    EXPECT_FLOAT_EQ (f.velocityTrack, 1200.0f);
    EXPECT_FLOAT_EQ (f.decay, 0.4f);
    EXPECT_FLOAT_EQ (f.sustain, 0.25f);
    EXPECT_FLOAT_EQ (f.depth, -2400.0f);
    ASSERT_TRUE (hat.modulation.lfo.has_value());
    EXPECT_FLOAT_EQ (hat.modulation.lfo->toLevel, -3.0f);
    ASSERT_TRUE (hat.modulation.vibrato.has_value()) << "the patch's vibrato, as the placement has none";
}

// A source that yields nothing to play is refused as such, naming the source
// and with what was not mapped, rather than as a document the checker
// refuses; one whose levels switch its sounds off is written.
TEST (InstrumentWriter, RefusesAnInstrumentOfWhichNothingPlays)
{
    ImportedInstrument instrument;
    instrument.origin = "kit.sfz";
    instrument.samples.push_back ({ "a", juce::File(), 1, 100, 44100.0 });
    instrument.report.notMapped ("region that no key or velocity plays (left out)", "kit.sfz:3");

    ImportedSound sound;
    sound.name = "s";
    ImportedLayer layer;
    layer.takes = { { "a", {} } };
    layer.velocityFrom = layer.velocityTo = 0.5f;
    sound.layers.push_back (layer);
    instrument.sounds.push_back (sound);

    ImportedPatch patch;
    patch.name = "P";
    ImportedPlacement p;
    p.sound = "s";
    patch.placements.push_back (p);
    instrument.patches.push_back (patch);

    try
    {
        InstrumentWriter::checkPlays (instrument, InstrumentWriter::document (instrument, "test"));
        ADD_FAILURE() << "a patch that sounds at no velocity was accepted";
    }
    catch (const ImportError& e)
    {
        const juce::String message (e.what());
        EXPECT_TRUE (message.startsWith ("kit.sfz: nothing of it plays in the patch \"P\" (the sounds it places sound at no velocity)")) << message;
        EXPECT_TRUE (message.contains ("region that no key or velocity plays (left out) (1x): kit.sfz:3")) << message;
    }

    instrument.sounds[0].layers[0].velocityFrom = 0.0f;
    instrument.sounds[0].layers[0].gainDb = -144.0f;   // silent, yet above the level that switches a sound off
    const auto document = InstrumentWriter::document (instrument, "test");
    EXPECT_NO_THROW (InstrumentWriter::checkPlays (instrument, document));
    const SetupXml::SampleLengths lengths { { "a", 100 } };
    EXPECT_FALSE (SetupDocumentCheck::check (document, &lengths, nullptr).hasErrors()) << document;
}

TEST (InstrumentWriter, SampleNamesStayInsideTheContainer)
{
    // Steps to a parent folder are dropped rather than resolved, so only the part after them is
    // left.
    EXPECT_EQ (InstrumentWriter::sampleName ("../../etc/passwd"), "etc/passwd");
    // Backslashes count as separators, a leading dot is removed from a folder's name and the colon
    // becomes an underscore.
    EXPECT_EQ (InstrumentWriter::sampleName ("kit\\.hidden/snare: 1"), "kit/hidden/snare_ 1");
    EXPECT_EQ (InstrumentWriter::sampleName ("/abs//a/./b"), "abs/a/b");
    // Nothing is left when the name held only such steps, so callers have to expect an empty
    // result.
    EXPECT_EQ (InstrumentWriter::sampleName (".."), "");
}

// vh-import as a user runs it: the three files, the report printed and saved,
// an earlier import replaced, and nothing at all left behind when it fails.
TEST (ImportProgram, WritesTheFolderOrNothing)
{
    TempFolder temp;
    const auto kit = temp.getChildFile ("kit");
    writeKit (kit);
    const auto out = temp.getChildFile ("out");

    const auto run = runTool (VH_IMPORT, { kit.getFullPathName(), "-o", out.getFullPathName(), "--name", "My kit" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (namesIn (out), juce::StringArray ({ "import-report.txt", "Vormak_Halvic.bin", "Vormak_Halvic.xml" }));
    EXPECT_EQ (namesIn (temp.getFolder()), juce::StringArray ({ "kit", "out" })) << "nothing staged stays behind";

    const auto report = out.getChildFile ("import-report.txt").loadFileAsString();
    EXPECT_TRUE (report.contains ("instruments: 2")) << report;
    EXPECT_TRUE (run.output.contains (report)) << run.output;

    const auto document = out.getChildFile ("Vormak_Halvic.xml").loadFileAsString();
    EXPECT_TRUE (document.contains ("<Patch name=\"My kit\">")) << document;
    EXPECT_TRUE (document.contains ("<!-- Imported from " + kit.getChildFile ("drumkit.xml").getFullPathName())) << document;

    const auto listed = runTool (VH_PACK, { "--list", out.getChildFile ("Vormak_Halvic.bin").getFullPathName() });
    EXPECT_EQ (listed.exitCode, 0) << listed.output;
    EXPECT_TRUE (listed.output.contains ("Samples (2):")) << listed.output;
    EXPECT_TRUE (juce::StringArray::fromLines (listed.output).indexOf ("  hats/open" + juce::String::repeatedString (" ", 31)
                                                                        + "        2    44100    24       4410     0.100") >= 0)
        << "the stereo file is one sample of two channels: " << listed.output;
    EXPECT_TRUE (document.contains ("<Sound name=\"Open hat\"")) << document;
    EXPECT_FALSE (document.contains ("Open hat.L")) << document;

    // Again into the same folder: an earlier import is replaced.
    const auto again = runTool (VH_IMPORT, { kit.getChildFile ("drumkit.xml").getFullPathName(), "-o", out.getFullPathName() });
    EXPECT_EQ (again.exitCode, 0) << again.output;
    EXPECT_TRUE (out.getChildFile ("Vormak_Halvic.xml").loadFileAsString().contains ("<Patch name=\"Two\">"));

    // A folder holding anything else is refused and left as it was.
    const auto mine = temp.getChildFile ("mine");
    mine.getChildFile ("notes.txt").create();
    const auto refused = runTool (VH_IMPORT, { kit.getFullPathName(), "-o", mine.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_TRUE (refused.output.contains ("notes.txt")) << refused.output;
    EXPECT_EQ (namesIn (mine), juce::StringArray ({ "notes.txt" }));

    // A kit naming a missing file: the kit file and instrument named, no folder made.
    const auto broken = temp.getChildFile ("broken");
    writeKit (broken, true);
    const auto failed = runTool (VH_IMPORT, { broken.getFullPathName(), "-o", temp.getChildFile ("new").getFullPathName() });
    EXPECT_EQ (failed.exitCode, 1) << failed.output;
    EXPECT_TRUE (failed.output.contains (broken.getChildFile ("drumkit.xml").getFullPathName() + ":3:")) << failed.output;
    EXPECT_TRUE (failed.output.contains ("\"Open hat\"")) << failed.output;
    EXPECT_EQ (namesIn (temp.getFolder()), juce::StringArray ({ "broken", "kit", "mine", "out" }));

    const auto unknown = runTool (VH_IMPORT, { temp.getChildFile ("mine/notes.txt").getFullPathName(), "-o", temp.getChildFile ("x").getFullPathName() });
    EXPECT_EQ (unknown.exitCode, 1) << unknown.output;
    EXPECT_EQ (runTool (VH_IMPORT, { kit.getFullPathName() }).exitCode, 2);

    // An SFZ text that yields no region to play: refused, saying why, and nothing written.
    const auto empty = temp.getChildFile ("empty.sfz");
    temp.getChildFile ("inc.sfz").replaceWithText ("<control> default_path=samples/\n<group> key=40\n");
    empty.replaceWithText ("#include \"inc.sfz\"\n");
    const auto nothing = runTool (VH_IMPORT, { empty.getFullPathName(), "-o", temp.getChildFile ("e").getFullPathName() });
    EXPECT_EQ (nothing.exitCode, 1) << nothing.output;
    EXPECT_TRUE (nothing.output.contains ("empty.sfz: no region to play: the text and the files it includes hold no <region>")) << nothing.output;
    EXPECT_FALSE (temp.getChildFile ("e").exists());
}

// --leave-out-missing: an instrument naming any file the kit lacks is left out
// whole (its present files too, so the container holds no sample nothing
// plays), on its own key, and named in the report and on stderr; the other
// instruments keep their keys. Only kits take the flag.
TEST (ImportProgram, LeavesOutInstrumentsWithMissingFilesWhenAsked)
{
    TempFolder temp;
    const auto kit = temp.getChildFile ("kit");
    juce::WavAudioFormat wav;
    AudioFixtures::write (kit.getChildFile ("kick.wav"), wav, AudioFixtures::signal (1, 4410, 1), 16);
    AudioFixtures::write (kit.getChildFile ("hats/open.wav"), wav, AudioFixtures::signal (2, 4410, 2), 16);
    AudioFixtures::write (kit.getChildFile ("snare.wav"), wav, AudioFixtures::signal (1, 4410, 3), 16);
    kit.getChildFile ("drumkit.xml").replaceWithText (
        "<drumkit_info><name>Gaps</name><componentList><drumkitComponent><id>0</id></drumkitComponent></componentList>\n"
        "<instrumentList>\n"
        "<instrument><name>Kick</name><layer><filename>kick.wav</filename></layer></instrument>\n"
        "<instrument><name>Open hat</name><layer><filename>hats/open.wav</filename><max>0.5</max></layer>\n"
        "  <layer><filename>hats/gone.wav</filename><min>0.5</min></layer></instrument>\n"
        "<instrument><name>Crash</name><instrumentComponent><component_id>0</component_id>\n"
        "  <layer><filename>crash.flac</filename></layer></instrumentComponent></instrument>\n"
        "<instrument><name>Snare</name><layer><filename>snare.wav</filename></layer></instrument>\n"
        "</instrumentList></drumkit_info>\n");

    const auto out = temp.getChildFile ("out");
    const auto run = runTool (VH_IMPORT, { kit.getFullPathName(), "-o", out.getFullPathName(), "--leave-out-missing" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (placedKeys (out.getChildFile ("Vormak_Halvic.xml")), std::vector<int> ({ 36, 39 }));

    const auto report = out.getChildFile ("import-report.txt").loadFileAsString();
    EXPECT_TRUE (report.contains (juce::String (Importers::instrumentsLeftOut) + " (2x, 3 layers): drumkit.xml:4 (\"Open hat\") (2 layers), drumkit.xml:6 (\"Crash\")")) << report;
    EXPECT_TRUE (report.contains ("\"Open hat\" on key 37 (C#2) left out, its key silent: hats/gone.wav is missing")) << report;
    EXPECT_TRUE (report.contains ("\"Crash\" on key 38 (D2) left out, its key silent: crash.flac is missing")) << report;
    EXPECT_TRUE (run.output.contains ("vh-import: left out 2 instruments whose sample files are missing")) << run.output;

    const auto listed = runTool (VH_PACK, { "--list", out.getChildFile ("Vormak_Halvic.bin").getFullPathName() });
    EXPECT_TRUE (listed.output.contains ("Samples (2):")) << listed.output;
    EXPECT_FALSE (listed.output.contains ("hats/open")) << listed.output;

    juce::File sfz = temp.getChildFile ("one.sfz");
    sfz.replaceWithText ("<region> sample=kit/kick.wav\n");
    const auto refused = runTool (VH_IMPORT, { sfz.getFullPathName(), "-o", temp.getChildFile ("sfz").getFullPathName(), "--leave-out-missing" });
    EXPECT_EQ (refused.exitCode, 2) << refused.output;
    EXPECT_TRUE (refused.output.contains ("applies to Hydrogen kits")) << refused.output;
}

// Played through the engine, a round robin sounds one take a hit, in turn, as
// Hydrogen plays it (not all its takes at once), and a hit of a mute group
// cuts the other members' notes.
TEST (ImportProgram, AKitPlaysOneTakeOfItsRoundRobinAHitAndItsMuteGroupsChoke)
{
    TempFolder temp;
    const auto kit = temp.getChildFile ("kit");
    juce::WavAudioFormat wav;
    juce::String kick;

    for (int take = 1; take <= 4; ++take)
    {
        AudioFixtures::write (kit.getChildFile ("kick" + juce::String (take) + ".wav"), wav, AudioFixtures::signal (1, 13230, take), 16);
        kick << "<layer><filename>kick" << take << ".wav</filename><min>0</min><max>1</max></layer>";
    }

    AudioFixtures::write (kit.getChildFile ("closed.wav"), wav, AudioFixtures::signal (1, 2205, 5), 16);
    AudioFixtures::write (kit.getChildFile ("open.wav"), wav, AudioFixtures::signal (1, 66150, 6), 16);
    kit.getChildFile ("drumkit.xml").replaceWithText (
        "<drumkit_info><name>Turns</name><instrumentList>\n"
        "<instrument><name>Kick</name><sampleSelectionAlgo>ROUND_ROBIN</sampleSelectionAlgo>" + kick + "</instrument>\n"
        "<instrument><name>Closed</name><muteGroup>0</muteGroup><layer><filename>closed.wav</filename></layer></instrument>\n"
        "<instrument><name>Open</name><muteGroup>0</muteGroup><layer><filename>open.wav</filename></layer></instrument>\n"
        "<instrument><name>One take</name><layer><filename>kick1.wav</filename></layer></instrument>\n"
        "</instrumentList></drumkit_info>\n");

    const auto out = temp.getChildFile ("out");
    const auto run = runTool (VH_IMPORT, { kit.getFullPathName(), "-o", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Soft hits, so that takes sounding together would not be hidden by clipping.
    const auto audio = render (out, { { 36, 40, 0.5 }, { 36, 40, 1.5 }, { 36, 40, 2.5 }, { 36, 40, 3.5 }, { 39, 40, 4.5 },
                                      { 38, 127, 5.0 }, { 37, 127, 5.5 }, { 38, 127, 7.0 } }, temp);
    ASSERT_GT (audio.getNumSamples(), (int) (8.0 * 44100.0));

    const float takePeak = peakOf (audio, 4.5, 4.8);
    ASSERT_GT (takePeak, 0.05f);
    ASSERT_LT (takePeak, 0.5f);

    for (const double hit : { 0.5, 1.5, 2.5, 3.5 })
    {
        EXPECT_GT (peakOf (audio, hit, hit + 0.3), 0.7f * takePeak) << "hit at " << hit;
        EXPECT_LT (peakOf (audio, hit, hit + 0.3), 1.2f * takePeak) << "hit at " << hit << ": more than one take sounds";
    }

    // The second hit plays another take than the first.
    float difference = 0.0f;

    for (int i = 0; i < 4410; ++i)
        difference = std::max (difference, std::abs (audio.getSample (0, 22050 + i) - audio.getSample (0, 66150 + i)));

    EXPECT_GT (difference, 0.1f);

    EXPECT_GT (peakOf (audio, 5.3, 5.5), 0.3f) << "the open hat rings";
    EXPECT_LT (peakOf (audio, 5.6, 6.4), 1.0e-3f) << "the closed hat choked it";
    EXPECT_GT (peakOf (audio, 7.6, 8.0), 0.3f) << "unchoked, it rings on";
}

// --stage: the document, the report and the samples folder, which vh-pack
// packs as they are; an earlier staged import is replaced, a hand-made
// instrument's folder is not, and a failed import leaves nothing. A SoundFont's
// samples, written to a folder the import removes, are copied rather than linked.
TEST (ImportProgram, StagesAnImportForPackingLater)
{
    TempFolder temp;
    const auto kit = temp.getChildFile ("kit");
    writeKit (kit);
    const auto staged = temp.getChildFile ("staged");

    auto packs = [&temp] (const juce::File& folder, const juce::String& sample)
    {
        const auto bin = temp.getChildFile ("packed.bin");
        const auto pack = runTool (VH_PACK, { "--setup", folder.getChildFile ("Vormak_Halvic.xml").getFullPathName(), "--samples",
                                              folder.getChildFile ("samples").getFullPathName(), "-o", bin.getFullPathName() });
        const auto listed = runTool (VH_PACK, { "--list", bin.getFullPathName() });
        bin.deleteFile();
        return pack.exitCode == 0 && pack.output.contains ("warning") == false && listed.exitCode == 0 && listed.output.contains (sample);
    };

    for (int take = 0; take < 2; ++take)   // the second replaces the first
    {
        const auto run = runTool (VH_IMPORT, { kit.getFullPathName(), "--stage", staged.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (namesIn (staged), juce::StringArray ({ "import-report.txt", "samples", "Vormak_Halvic.xml" }));
        EXPECT_TRUE (staged.getChildFile ("samples/hats/open.wav").existsAsFile());
        EXPECT_TRUE (packs (staged, "hats/open "));
        EXPECT_EQ (namesIn (temp.getFolder()), juce::StringArray ({ "kit", "staged" })) << "nothing staged stays behind";
    }

    // A hand-made instrument (a document and its samples, no import report) is not an earlier import.
    const auto mine = temp.getChildFile ("mine");
    ASSERT_TRUE (mine.getChildFile ("samples").createDirectory());
    mine.getChildFile ("Vormak_Halvic.xml").replaceWithText ("<Instrument/>");
    mine.getChildFile ("samples/a.wav").replaceWithText ("mine");
    const auto refused = runTool (VH_IMPORT, { kit.getFullPathName(), "--stage", mine.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_EQ (mine.getChildFile ("Vormak_Halvic.xml").loadFileAsString(), "<Instrument/>");
    EXPECT_EQ (mine.getChildFile ("samples/a.wav").loadFileAsString(), "mine");

    // A packed import does not take a staged folder's place, nor the other way round in one command.
    EXPECT_EQ (runTool (VH_IMPORT, { kit.getFullPathName(), "-o", staged.getFullPathName() }).exitCode, 1);
    EXPECT_EQ (runTool (VH_IMPORT, { kit.getFullPathName(), "-o", temp.getChildFile ("a").getFullPathName(),
                                     "--stage", temp.getChildFile ("b").getFullPathName() }).exitCode, 2);

    const auto broken = temp.getChildFile ("broken");
    writeKit (broken, true);
    EXPECT_EQ (runTool (VH_IMPORT, { broken.getFullPathName(), "--stage", temp.getChildFile ("new").getFullPathName() }).exitCode, 1);
    EXPECT_EQ (namesIn (temp.getFolder()), juce::StringArray ({ "broken", "kit", "mine", "staged" }));

    SoundFontWriter font;
    SoundFontWriter::Sample tone;
    tone.name = "tone";
    tone.frames.assign (2205, 0);
    for (size_t i = 0; i < tone.frames.size(); ++i)
        tone.frames[i] = (int) (8000.0 * std::sin ((double) i * 0.1));
    font.samples.push_back (tone);
    font.instruments.push_back ({ "Tone", { SoundFontWriter::Zone { {}, 0 } } });
    font.presets.push_back ({ "Tone", 0, 0, { SoundFontWriter::Zone { {}, 0 } } });
    const auto sf2 = font.write (temp.getChildFile ("tone.sf2"));
    const auto stagedFont = temp.getChildFile ("font");
    const auto run = runTool (VH_IMPORT, { sf2.getFullPathName(), "--stage", stagedFont.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (packs (stagedFont, "tone"));
    EXPECT_EQ (namesIn (temp.getFolder()), juce::StringArray ({ "broken", "font", "kit", "mine", "staged", "tone.sf2" }));
}

// Every kit Debian installs imports, and every instrument of it sounds when
// its key is struck (one render per kit, the hits far apart, each found by the
// level it adds over the moment before it).
TEST (ImportProgram, ImportsAndPlaysTheInstalledHydrogenKits)
{
    const juce::File kits ("/usr/share/hydrogen/data/drumkits");

    if (! kits.isDirectory())
        GTEST_SKIP() << kits.getFullPathName() << " is absent (Debian's hydrogen-drumkits)";

    for (const auto& kit : kits.findChildFiles (juce::File::findDirectories, false, "*"))
    {
        SCOPED_TRACE (kit.getFileName());
        TempFolder temp;
        const auto out = temp.getChildFile ("out");
        auto run = runTool (VH_IMPORT, { kit.getFullPathName(), "-o", out.getFullPathName() }, 600000);

        if (run.exitCode != 0 && run.output.contains ("does not exist"))
        {
            // Debian's copy of a kit may lack a file its drumkit.xml names: then
            // the error must say so, and the file must really be missing. The
            // rest of the kit then imports and plays with --leave-out-missing,
            // as the demo imports its drums.
            const auto missing = run.output.fromFirstOccurrenceOf ("does not exist (", false, false).upToFirstOccurrenceOf (")", false, false);
            EXPECT_FALSE (juce::File (missing).exists()) << run.output;
            std::cout << "[ note     ] " << kit.getFileName() << ": " << run.output.upToFirstOccurrenceOf ("\n", false, false) << "\n";
            run = runTool (VH_IMPORT, { kit.getFullPathName(), "-o", out.getFullPathName(), "--leave-out-missing" }, 600000);
            EXPECT_TRUE (run.output.contains (juce::File (missing).getFileName() + " is missing")) << run.output;
        }

        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto keys = placedKeys (out.getChildFile ("Vormak_Halvic.xml"));
        ASSERT_FALSE (keys.empty());

        // VariBreaks' first hats share a mute group and choke each other; the
        // kits without mute groups choke nothing, as in Hydrogen (their hats
        // ring on together); the kicks choke nothing.
        {
            const auto groups = chokeGroupsOf (out.getChildFile ("Vormak_Halvic.xml"));

            if (kit.getFileName() == "VariBreaks")
                for (const int key : { 45, 46, 47 })
                {
                    EXPECT_NE (groups.at (key), "") << "key " << key;
                    EXPECT_EQ (groups.at (key), groups.at (45)) << "key " << key;
                }

            if (kit.getFileName() == "ColomboAcousticDrumkit")
            {
                EXPECT_EQ (groups.at (46), "") << "a kit without mute groups";
            }

            EXPECT_EQ (groups.at (36), "");
        }

        // A kit's stereo files are stereo samples, each as many frames as its file.
        {
            SampleBin bin;
            ASSERT_TRUE (bin.open (out.getChildFile ("Vormak_Halvic.bin").getFullPathName().toStdString()));
            bin.read();
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            int stereoFiles = 0, stereoSamples = 0;

            for (const auto& file : kit.findChildFiles (juce::File::findFiles, true, "*.wav;*.flac;*.aif;*.aiff;*.ogg"))
                if (const auto reader = openAudioFile (file, formats); reader != nullptr)
                    stereoFiles += reader->numChannels == 2 ? 1 : 0;

            for (const auto& sample : bin.getSamples())
                stereoSamples += sample.numChannels == 2 ? 1 : 0;

            EXPECT_EQ (stereoSamples > 0, stereoFiles > 0) << stereoSamples << " stereo samples from " << stereoFiles << " stereo files";
            EXPECT_LE (stereoSamples, stereoFiles);
        }

        constexpr double rate = 44100.0, spacing = 4.0;
        juce::MidiMessageSequence notes;

        for (size_t i = 0; i < keys.size(); ++i)
        {
            notes.addEvent (juce::MidiMessage::noteOn (1, keys[i], (juce::uint8) 110), 960.0 * 2.0 * (spacing * (double) i + 0.5));
            notes.addEvent (juce::MidiMessage::noteOff (1, keys[i]), 960.0 * 2.0 * (spacing * (double) i + 0.6));
        }

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);   // 120 bpm: 1920 ticks a second
        midi.addTrack (notes);
        {
            juce::FileOutputStream stream (temp.getChildFile ("hits.mid"));
            ASSERT_TRUE (midi.writeTo (stream));
        }

        const auto wav = temp.getChildFile ("hits.wav");
        const auto render = runTool (VH_RENDER, { "--data", out.getFullPathName(), "--midi", temp.getChildFile ("hits.mid").getFullPathName(),
                                                  "--out", wav.getFullPathName(), "--rate", "44100", "--tail", "1" }, 600000);
        ASSERT_EQ (render.exitCode, 0) << render.output;
        const auto audio = AudioFixtures::read (wav);

        auto peak = [&audio] (double from, double to)
        {
            float p = 0.0f;
            const int a = std::max (0, (int) (from * rate)), b = std::min (audio.getNumSamples(), (int) (to * rate));

            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                if (b > a)
                    p = std::max (p, audio.getMagnitude (ch, a, b - a));

            return p;
        };

        for (size_t i = 0; i < keys.size(); ++i)
        {
            const double t = spacing * (double) i + 0.5;
            const float before = peak (t - 0.05, t), after = peak (t, t + 0.2);
            EXPECT_GT (after, std::max (1.0e-4f, 1.2f * before)) << "key " << keys[i];
        }
    }
}

// An SFZ kit through vh-import and vh-render: the closed hat's note cuts the
// open hat on another key, a held note's release falls at the source's
// slope, 78.2 dB in the release time, and two layers of one tone that
// cross-fade at equal power sum to sqrt(2) times the tone half-way.
TEST (ImportProgram, AnSfzKitPlaysItsChokesAndReleasesAtTheSourcesPace)
{
    TempFolder temp;
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> tone (1, (int) (3.0 * rate)), tick (1, 2205);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / (float) rate));
    tick.clear();
    tick.setSample (0, 0, 0.5f);

    juce::WavAudioFormat wav;
    ASSERT_TRUE (AudioFixtures::write (temp.getChildFile ("tone.wav"), wav, tone, 24));
    ASSERT_TRUE (AudioFixtures::write (temp.getChildFile ("tick.wav"), wav, tick, 24));
    temp.getChildFile ("kit.sfz").replaceWithText ("<group> loop_mode=one_shot\n"
                                                   "<region> sample=tick.wav key=42 group=1\n"
                                                   "<region> sample=tone.wav key=46 group=2 off_by=1\n"
                                                   "<group> loop_mode=no_loop ampeg_release=0.5\n"
                                                   "<region> sample=tone.wav key=60\n"
                                                   "<group> loop_mode=no_loop lokey=72 hikey=73 pitch_keycenter=72\n"
                                                   "<region> sample=tone.wav xfout_lovel=1 xfout_hivel=127 hikey=72\n"
                                                   "<region> sample=tone.wav xfin_lovel=1 xfin_hivel=127 hikey=72\n"
                                                   "<region> sample=tone.wav lokey=73 pitch_keycenter=73\n");
    const auto out = temp.getChildFile ("out");
    const auto run = runTool (VH_IMPORT, { temp.getChildFile ("kit.sfz").getFullPathName(), "-o", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Not mapped: nothing")) << run.output;

    // 120 bpm at 960 ticks a quarter: 1920 ticks a second.
    juce::MidiMessageSequence notes;
    const auto at = [] (double seconds) { return seconds * 1920.0; };
    notes.addEvent (juce::MidiMessage::noteOn (1, 46, (juce::uint8) 127), at (0.0));
    notes.addEvent (juce::MidiMessage::noteOff (1, 46), at (0.1));
    notes.addEvent (juce::MidiMessage::noteOn (1, 42, (juce::uint8) 127), at (1.0));
    notes.addEvent (juce::MidiMessage::noteOff (1, 42), at (1.1));
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), at (2.0));
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), at (3.0));

    for (int key : { 72, 73 })
        for (int velocity : { 64, 127 })
        {
            const auto start = 4.0 + (key - 72) * 2.0 + (velocity == 127 ? 1.0 : 0.0);
            notes.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity), at (start));
            notes.addEvent (juce::MidiMessage::noteOff (1, key), at (start + 0.5));
        }

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (notes);
    {
        juce::FileOutputStream stream (temp.getChildFile ("notes.mid"));
        ASSERT_TRUE (midi.writeTo (stream));
    }

    const auto rendered = temp.getChildFile ("notes.wav");
    const auto render = runTool (VH_RENDER, { "--data", out.getFullPathName(), "--midi", temp.getChildFile ("notes.mid").getFullPathName(),
                                              "--out", rendered.getFullPathName(), "--rate", "44100", "--tail", "1" });
    ASSERT_EQ (render.exitCode, 0) << render.output;
    const auto audio = AudioFixtures::read (rendered);

    const auto rms = [&audio] (double from, double to)
    {
        const int a = (int) (from * rate), n = (int) ((to - from) * rate);
        return a + n <= audio.getNumSamples() ? audio.getRMSLevel (0, a, n) : -1.0f;
    };

    EXPECT_GT (rms (0.5, 0.9), 0.1f) << "the open hat rings on after its key is let go";
    EXPECT_LT (rms (1.1, 1.5), 1.0e-4f) << "the closed hat has cut it";

    // 0.25 s into a release of 0.5 s the source has fallen 39 dB.
    const auto held = rms (2.8, 2.95), released = rms (3.24, 3.26);
    ASSERT_GT (held, 0.1f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (released / held), -78.17f * 0.25f / 0.5f, 2.0f);

    // Whatever level velocity 64 gives the plain tone (key 73), the two
    // cross-faded layers (key 72) give sqrt(2) times it; at 127 the loud one alone.
    const auto plain = rms (6.1, 6.4) / rms (7.1, 7.4), faded = rms (4.1, 4.4) / rms (5.1, 5.4);
    EXPECT_NEAR (faded / plain, std::sqrt (2.0f), 0.03f) << faded << " against " << plain;
}
