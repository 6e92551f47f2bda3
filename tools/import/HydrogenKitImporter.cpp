// Hydrogen drum kits: a drumkit.xml naming the kit's instruments and, for each,
// its velocity layers of audio files. Two layouts occur: the layers directly
// inside <instrument> (the oldest kits hold a single <filename> there), and
// since components came in, inside <instrumentComponent> elements, one per
// microphone or part, all of which sound together.
//
// How the kit maps: one patch; instrument number n of the list (from 0) plays
// on key 36 + n, as Hydrogen maps MIDI input; its layers become the velocity
// layers of a sound, with their ranges and gains, chosen as Hydrogen chooses
// (the first whose range holds the velocity, or in a round robin or at
// random among all that hold it); volume, gain and the component gains become
// the placement's level, pan_L/pan_R (or pan) its balance (of a stereo file's
// two channels as of a mono file), pitch its tuning; mute groups become choke
// groups; each instrument's ADSR (counted in frames at 44.1 kHz: 1000 is the
// usual release, 100000 a long one) its placements' envelope, the most common
// one the patch's.

#include "Importers.h"
#include "InstrumentWriter.h"

#include "Limits.h"
#include "definition/KeyName.h"
#include "definition/ScreenedXml.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{
    // drumkit.xml files are tens of kilobytes; a larger one is not a kit.
    constexpr juce::int64 maxKitFileBytes = 16 * 1024 * 1024;
    constexpr int maxNesting = 32;
    // Hydrogen maps MIDI input from this key on.
    constexpr int firstKey = 36;
    // Hydrogen's envelope counts frames at its engine's rate.
    constexpr double envelopeFrameRate = 44100.0;
    // The envelope parameters' range.
    constexpr double maxEnvelopeSeconds = Limits::maxEnvelopeSeconds;
    // A sustain of nothing: below the engine's audible floor, so the note ends.
    constexpr float silentSustainDb = -200.0f;
    // Hydrogen cuts a note of no release at once; the engine's shortest fade
    // that does not click.
    constexpr double minChokeSeconds = 0.001;
    // Lines of the kit's info kept for the about box.
    constexpr int maxInfoLines = 60;
    // Counted in characters; plainText wraps a longer line at a space, so text moves to the next
    // line instead of being lost.
    constexpr int maxInfoLineLength = 100;
    // Counted in UTF-8 bytes and applied before markup is stripped, so a heavily formatted info
    // may yield far less text than this.
    constexpr size_t maxInfoBytes = 64 * 1024;
    // Layer pitches closer than this (in semitones) count as one tuning.
    constexpr double samePitch = 0.0005;

    // The level in dB of a linear amplitude factor; silence is held at a floor
    // far below anything audible.
    float levelToDb (double gain)
    {
        constexpr float silenceDb = -144.0f;
        return gain > 0.0 ? std::max (silenceDb, (float) (20.0 * std::log10 (gain))) : silenceDb;
    }

    // One velocity layer as the kit gives it, with values already clamped by addLayer. The
    // defaults describe a bare <filename> of the oldest kits: all velocities, unity gain, no
    // tuning. An empty sample name tells the caller to skip the layer.
    struct Layer
    {
        juce::File file;
        std::string sample;          // the sample's name in the container
        double min = 0.0, max = 1.0, gain = 1.0, pitch = 0.0;
        int line = 0;
    };

    // An instrument's ADSR in the kit's own units. It is converted to seconds and decibels only
    // once chooseEnvelope has picked one for the patch, so that equal envelopes compare exactly
    // and differing ones can be reported in the numbers the kit holds.
    struct Envelope
    {
        double attack = 0.0, decay = 0.0, sustain = 1.0, release = 1000.0;   // Hydrogen's frames and factor
        auto key() const { return std::make_tuple (attack, decay, sustain, release); }
    };

    // A velocity range of a sound and the layers Hydrogen chooses from there:
    // one, or the takes of a round robin.
    struct Element
    {
        float from = 0.0f, to = 1.0f;
        std::vector<Layer> layers;
    };

    // An instrument as placed: what the patch as a whole settles afterwards.
    struct PlacedInstrument
    {
        std::string name, where;
        Envelope envelope;
        int muteGroup = -1;
        size_t firstPlacement = 0, endPlacement = 0;
        int layers = 0;
    };

    class KitReader
    {
    public:
        // The document and the instrument are held by reference and must outlive the reader; the
        // report is the one inside the instrument, so notes and results travel together.
        KitReader (const juce::File& kitFile, const ScreenedXml& parsed, ImportedInstrument& out, Importers::MissingSamples missing)
            : file (kitFile), folder (kitFile.getParentDirectory()), xml (parsed), instrument (out), report (out.report),
              missingSamples (missing)
        {
        }

        void read (const juce::XmlElement& root)
        {
            report.countIn ("layer", "layers");
            readAbout (root);
            readComponents (root);

            const auto* list = root.getChildByName ("instrumentList");

            if (list == nullptr)
                fail (root, "the kit has no <instrumentList>");

            ImportedPatch patch;
            patch.name = instrument.name;
            patch.origin = "the kit " + quoted (instrument.name) + " (" + file.getFileName().toStdString() + ")";
            patch.veloSens = 1.0f;   // Hydrogen scales a hit's level by its velocity

            int position = 0;

            for (const auto* element : list->getChildIterator())
            {
                if (element->isTextElement())
                    continue;

                if (! element->hasTagName ("instrument"))
                {
                    kitWide.push_back ({ "kit element <" + element->getTagName().toStdString() + "> in <instrumentList>", where (*element) });
                    continue;
                }

                readInstrument (*element, position++, patch);
            }

            if (patch.placements.empty())
                fail (*list, "the kit has no instrument with a sample (that is not muted)");

            chooseEnvelopes (patch);
            makeChokeGroups (patch);

            // What the kit as a whole has affects every layer it plays.
            for (const auto& [feature, place] : kitWide)
                report.notMapped (feature, place, totalLayers);

            if (! emptyInstruments.empty())
            {
                constexpr int listed = 20;
                const int count = (int) emptyInstruments.size();
                auto names = juce::StringArray (emptyInstruments.data(), std::min (count, listed)).joinIntoString (", ");

                if (count > listed)
                    names << ", and " << (count - listed) << " more";

                report.note (std::to_string (count) + " instruments without samples keep their keys silent: " + names.toStdString());
            }

            // Every one is named, however many: leaving instruments out is never silent.
            for (const auto& line : leftOut)
                report.note (line);

            report.imported ("patches");
            instrument.patches.push_back (std::move (patch));
        }

    private:
        //======================================================================
        // Places and values

        std::string where (const juce::XmlElement& e) const
        {
            // The place is given as file name and line, short enough for a report; fail uses the
            // full path and the column as well. The element must belong to the document the reader
            // was given, as its position is looked up there.
            return file.getFileName().toStdString() + ":" + std::to_string (xml.positionOf (e).line);
        }

        std::string where (const juce::XmlElement& e, const std::string& instrumentName) const
        {
            return where (e) + " (" + quoted (instrumentName) + ")";
        }

        static std::string quoted (const std::string& s) { return "\"" + s + "\""; }

        // Ends the whole import by throwing, and never returns, so callers need no code for the
        // case after it. Use the report instead for things the kit can do without.
        [[noreturn]] void fail (const juce::XmlElement& e, const std::string& message) const
        {
            const auto p = xml.positionOf (e);
            throw ImportError (file.getFullPathName().toStdString() + ":" + std::to_string (p.line) + ":"
                               + std::to_string (p.column) + ": " + message);
        }

        // Gives an empty string both for a missing element and for an empty one; callers that must
        // tell the two apart look the child up themselves.
        static juce::String text (const juce::XmlElement& parent, const char* tag)
        {
            const auto* e = parent.getChildByName (tag);
            return e != nullptr ? e->getAllSubText().trim() : juce::String();
        }

        // Reads a numeric child element. A missing or blank element gives the fallback, while text
        // that is no number fails the import with its position, so a damaged kit is not imported
        // with values made up. Ranges are left to the caller, which clamps as the parameter needs.
        double number (const juce::XmlElement& parent, const char* tag, double fallback) const
        {
            const auto* e = parent.getChildByName (tag);

            if (e == nullptr)
                return fallback;

            const auto t = e->getAllSubText().trim();

            if (t.isEmpty())
                return fallback;

            const double v = t.getDoubleValue();

            // The characters are checked because getDoubleValue stops at the first one it cannot
            // use: "12abc" would otherwise pass as 12. The bound of 1.0e9 keeps the result within
            // the range of an int, which the casts for component ids and mute groups rely on.
            if (! t.containsOnly ("+-.0123456789eE") || ! std::isfinite (v) || std::abs (v) > 1.0e9)
                fail (*e, "<" + std::string (tag) + "> holds " + t.quoted().toStdString() + ", not a number");

            return v;
        }

        // Anything but "true" in any letter case counts as false, including a missing element, so
        // each flag defaults to off.
        static bool flag (const juce::XmlElement& parent, const char* tag)
        {
            return text (parent, tag).equalsIgnoreCase ("true");
        }

        //======================================================================
        // The kit

        void readAbout (const juce::XmlElement& root)
        {
            instrument.name = text (root, "name").toStdString();

            if (instrument.name.empty())
                instrument.name = file.getParentDirectory().getFileName().toStdString();

            instrument.about.push_back (instrument.name);

            if (const auto author = text (root, "author"); author.isNotEmpty())
                instrument.about.push_back ("by " + author.toStdString());

            for (const char* tag : { "license", "licence" })
                if (const auto licence = text (root, tag); licence.isNotEmpty())
                    instrument.about.push_back ("Licence: " + licence.toStdString());

            const auto info = plainText (text (root, "info"));

            if (! info.isEmpty())
                instrument.about.push_back ("");

            for (const auto& line : info)
                instrument.about.push_back (line.toStdString());

            for (const auto* e : root.getChildIterator())
            {
                const auto tag = e->getTagName();

                if (e->isTextElement() || tag == "name" || tag == "author" || tag == "license" || tag == "licence"
                    || tag == "info" || tag == "instrumentList" || tag == "componentList")
                    continue;

                // Versions of the file and its kit say nothing about its sound.
                if (tag == "formatVersion" || tag == "userVersion")
                    continue;

                kitWide.push_back ({ "kit element <" + tag.toStdString() + ">", where (*e) });
            }
        }

        // The kit's info is often rich text from Hydrogen's editor: markup and
        // style sheets are dropped, paragraphs and breaks become lines.
        static juce::StringArray plainText (const juce::String& info)
        {
            // Only the start of a long info is kept, cut between characters;
            // markup is ASCII, so bytes suffice to find it.
            std::string s = info.toStdString();

            if (s.size() > maxInfoBytes)
            {
                // The byte at the cut is the first one dropped. While it is a UTF-8 continuation
                // byte (binary 10xxxxxx) the cut would fall inside a character, so it moves back
                // to that character's first byte and the whole character goes.
                size_t cut = maxInfoBytes;

                while (cut > 0 && (s[cut] & 0xc0) == 0x80)
                    --cut;

                s.resize (cut);
            }

            // Lower-casing byte by byte keeps the length, so an index found in this copy is valid
            // in the original too. Tags are matched here in any letter case, while the text is
            // copied from the original.
            std::string lower (s);
            std::transform (lower.begin(), lower.end(), lower.begin(), [] (char c) { return (char) std::tolower ((unsigned char) c); });
            // Without one of these tags the info counts as plain text and each "<" in it is kept:
            // "velocity < 64" must not lose its end.
            const bool markup = lower.find ("<html") != std::string::npos || lower.find ("<body") != std::string::npos
                             || lower.find ("<p>") != std::string::npos || lower.find ("<p ") != std::string::npos
                             || lower.find ("<br") != std::string::npos;
            std::string text;

            for (size_t i = 0; i < s.size();)
            {
                if (! markup || s[i] != '<')
                {
                    text += s[i++];
                    continue;
                }

                // The content of a head or style element is text to the loop but not to a reader.
                // The index jumps to the closing tag, which is then dropped like any other tag
                // below; without a closing tag it jumps to the end, and the search for ">" finds
                // nothing and ends the loop.
                for (const auto& [open, close] : { std::pair ("<head", "</head>"), std::pair ("<style", "</style>") })
                {
                    if (lower.compare (i, strlen (open), open) == 0)
                    {
                        const auto e = lower.find (close, i);
                        i = e == std::string::npos ? s.size() : e;
                        break;
                    }
                }

                const auto end = s.find ('>', i);

                // A tag that is never closed, perhaps because the text was cut, takes the rest of
                // the text with it.
                if (end == std::string::npos)
                    break;

                // The start of the tag suffices, as only prefixes are compared: "br" also matches
                // "br/" and "br />", and "/h" matches the end of a heading of any level. Surplus
                // line breaks do no harm, since doubled blank lines are removed further down.
                const auto tag = lower.substr (i + 1, std::min<size_t> (end - i - 1, 8));

                for (const char* lineEnd : { "br", "/p", "/li", "/h", "/div" })
                    if (tag.rfind (lineEnd, 0) == 0)
                    {
                        text += '\n';
                        break;
                    }

                i = end + 1;
            }

            auto out = juce::String::fromUTF8 (text.data(), (int) text.size());

            // The ampersand has to come last. Done first, the escaped text "&amp;lt;" would turn
            // into "&lt;" and then into "<", though the author had written out the entity itself.
            if (markup)
                out = out.replace ("&nbsp;", " ").replace ("&lt;", "<").replace ("&gt;", ">").replace ("&quot;", "\"")
                         .replace ("&#39;", "'").replace ("&amp;", "&");

            juce::StringArray lines;
            lines.addLines (out);

            // Long paragraphs are wrapped at spaces, as the about box shows lines as they are.
            juce::StringArray wrapped;

            for (auto l : lines)
            {
                l = l.trim();

                while (l.length() > maxInfoLineLength)
                {
                    // The last space within the first 100 characters is the place to break; a word
                    // longer than that is cut hard at 100. The cut is at least 1 either way, so
                    // each round shortens the line and the loop ends.
                    int cut = l.substring (0, maxInfoLineLength).lastIndexOfChar (' ');
                    cut = cut > 0 ? cut : maxInfoLineLength;
                    wrapped.add (l.substring (0, cut).trimEnd());
                    l = l.substring (cut).trimStart();
                }

                wrapped.add (l);
            }

            lines = wrapped;

            // No blank lines at either end, and none doubled.
            for (int i = lines.size(); --i >= 0;)
                if (lines[i].isEmpty() && (i == 0 || i == lines.size() - 1 || lines[i - 1].isEmpty()))
                    lines.remove (i);

            while (lines.size() > maxInfoLines)
                lines.remove (lines.size() - 1);

            return lines;
        }

        // Components (microphones, parts) with a volume each.
        void readComponents (const juce::XmlElement& root)
        {
            // Maps a component's id to its name and volume. If an id occurs twice, the later entry
            // replaces the earlier one. Kits without a component list leave the map empty, and
            // readLayers then uses the component's own gain alone.
            if (const auto* list = root.getChildByName ("componentList"))
                for (const auto* c : list->getChildIterator())
                    if (c->hasTagName ("drumkitComponent"))
                        components[(int) number (*c, "id", 0)] = { text (*c, "name").toStdString(), number (*c, "volume", 1.0) };
        }

        //======================================================================
        // One instrument

        void readInstrument (const juce::XmlElement& e, int position, ImportedPatch& patch)
        {
            auto name = text (e, "name").toStdString();

            if (name.empty())
                name = "Instrument " + std::to_string (position + 1);

            const int key = firstKey + position;
            const auto here = where (e, name);

            if (key > 127)
            {
                report.notMapped ("instruments beyond key 127 (Hydrogen's input maps only 92 instruments)", here, layersIn (e));
                return;
            }

            // Hydrogen plays a muted instrument silently; kits mark their spare
            // slots so, often with a placeholder sample.
            if (flag (e, "isMuted"))
            {
                report.notMapped ("instruments muted in the kit (isMuted): not placed", here, layersIn (e));
                return;
            }

            // Checked before any layer is read, so that an instrument left out
            // adds no samples to the container.
            if (missingSamples == Importers::MissingSamples::leaveOut)
            {
                if (const auto missing = missingFiles (e); ! missing.isEmpty())
                {
                    report.notMapped (Importers::instrumentsLeftOut, here, layersIn (e));
                    leftOut.push_back ("instrument " + quoted (name) + " on key " + KeyName::numbered (key).toStdString() + " left out, its key silent: "
                                       + missing.joinIntoString (", ").toStdString() + (missing.size() > 1 ? " are" : " is")
                                       + " missing from " + folder.getFullPathName().toStdString());
                    return;
                }
            }

            const auto layerSources = readLayers (e, name);

            bool any = false;

            for (const auto& source : layerSources)
                any = any || ! source.layers.empty();

            if (! any)
            {
                emptyInstruments.push_back (name);
                return;
            }

            int layerCount = 0;

            for (const auto& source : layerSources)
                layerCount += (int) source.layers.size();

            totalLayers += layerCount;
            reportUnmapped (e, name, layerCount);
            report.imported ("instruments");

            Envelope env;
            env.attack = std::max (0.0, number (e, "Attack", 0.0));
            env.decay = std::max (0.0, number (e, "Decay", 0.0));
            env.sustain = std::clamp (number (e, "Sustain", 1.0), 0.0, 1.0);
            env.release = std::max (0.0, number (e, "Release", 1000.0));

            // Level and balance: the fader, the gain, then the sides.
            double level = std::max (0.0, number (e, "volume", 1.0)) * std::max (0.0, number (e, "gain", 1.0));
            double balance = 0.0;

            if (e.getChildByName ("pan") != nullptr)
            {
                balance = std::clamp (number (e, "pan", 0.0), -1.0, 1.0);

                if (balance != 0.0)
                    report.notMapped ("pan law (the kit's pan is taken as a linear balance)", here, layerCount);
            }
            else
            {
                const double left = std::clamp (number (e, "pan_L", 1.0), 0.0, 1.0);
                const double right = std::clamp (number (e, "pan_R", 1.0), 0.0, 1.0);
                const double louder = std::max (left, right);

                // Each side's factor over the louder side's is exactly a balance.
                if (louder > 0.0)
                    balance = left < right ? 1.0 - left / louder : -(1.0 - right / louder);

                level *= louder;
            }

            const double pitch = std::clamp (number (e, "pitchOffset", number (e, "pitch", 0.0)), -48.0, 48.0);
            const int group = (int) number (e, "muteGroup", -1.0);
            const bool oneShot = ! flag (e, "isStopNote");
            const int selection = selectionOf (e, here, layerCount);
            const size_t firstPlacement = patch.placements.size();
            int layerNumber = 0;

            for (const auto& source : layerSources)
            {
                const auto elements = chooseLayers (source.layers, selection, name, here);

                for (const auto& tuning : byPitch (elements))
                {
                    ImportedSound sound;
                    sound.name = uniqueSoundName (name + source.label + tuning.label);
                    sound.origin = "instrument " + std::to_string (position) + " " + quoted (name) + source.label + tuning.label
                                   + " of " + file.getFileName().toStdString() + ", line " + std::to_string (xml.positionOf (e).line)
                                   + ": key " + KeyName::numbered (key).toStdString();

                    for (const auto& element : tuning.elements)
                    {
                        ImportedLayer layer;
                        layer.velocityFrom = element.from;
                        layer.velocityTo = element.to;
                        layer.gainDb = levelToDb (element.layers.front().gain);

                        for (const auto& l : element.layers)
                            layer.takes.push_back ({ l.sample, {} });

                        if (layer.takes.size() > 1)
                        {
                            layer.roundRobin = selection;
                            report.imported ("round robins");
                        }

                        sound.layers.push_back (layer);
                    }

                    report.imported ("layers", (int) sound.layers.size());
                    report.imported ("sounds");
                    noteVelocityGaps (sound, name);

                    ImportedPlacement p;
                    p.sound = sound.name;
                    p.noteFrom = p.noteTo = p.centerNote = key;
                    p.gainDb = levelToDb (level * source.gain);
                    const double totalPitch = pitch + tuning.pitch;
                    p.tuneSt = (int) std::lround (totalPitch);
                    p.tuneCt = (float) ((totalPitch - p.tuneSt) * 100.0);
                    p.pan = (float) balance;
                    p.oneShot = oneShot;
                    p.layer = layerNumber;

                    // A stereo layer plays both channels in one voice; the kit's
                    // pan is the balance it takes, as for a mono layer.
                    instrument.sounds.push_back (std::move (sound));
                    patch.placements.push_back (p);
                    layerNumber += 1;
                }
            }

            instruments.push_back ({ name, here, env, group, firstPlacement, patch.placements.size(), layerCount });
        }

        // Hydrogen's sample selection, per instrument: VELOCITY (the default)
        // plays the first layer whose range holds the velocity; ROUND_ROBIN and
        // RANDOM one of all the layers whose range holds it, in turn or at
        // random. Hydrogen writes sampleSelectionAlgo; some kits have
        // sampleSelectionAlg.
        int selectionOf (const juce::XmlElement& e, const std::string& here, int layerCount)
        {
            auto algorithm = text (e, "sampleSelectionAlgo");

            if (algorithm.isEmpty())
                algorithm = text (e, "sampleSelectionAlg");

            if (algorithm == "ROUND_ROBIN")
                return SoundElementDefinition::CYCLE;

            if (algorithm == "RANDOM")
                return SoundElementDefinition::RANDOM;

            if (algorithm.isNotEmpty() && algorithm != "VELOCITY")
                report.notMapped ("sample selection " + algorithm.toStdString() + " (layers chosen by velocity)", here, layerCount);

            return SoundElementDefinition::OFF;
        }

        // The engine sounds every element whose range holds the velocity, where
        // Hydrogen sounds one layer of a component: so the velocities are cut
        // where any layer's range starts or ends, each piece gets the layers
        // Hydrogen chooses from there (the first only, by velocity; all of
        // them, in a round robin or at random), and neighbouring pieces with
        // the same choice join again. Layers that do not overlap keep their
        // ranges as they are.
        std::vector<Element> chooseLayers (const std::vector<Layer>& layers, int selection, const std::string& name, const std::string& here)
        {
            std::vector<double> edges;

            for (const auto& l : layers)
            {
                edges.push_back (std::min (l.min, l.max));
                edges.push_back (std::max (l.min, l.max));
            }

            std::sort (edges.begin(), edges.end());
            edges.erase (std::unique (edges.begin(), edges.end()), edges.end());

            std::vector<Element> elements;
            std::vector<std::vector<size_t>> chosen;
            std::vector<bool> sounds (layers.size(), false);
            int gainsDiffer = 0, pitchesDiffer = 0;   // takes whose gain or pitch is not their layer's first

            for (size_t i = 0; i + 1 < edges.size(); ++i)
            {
                const double middle = 0.5 * (edges[i] + edges[i + 1]);
                std::vector<size_t> choice;

                for (size_t n = 0; n < layers.size(); ++n)
                    if (std::min (layers[n].min, layers[n].max) < middle && middle < std::max (layers[n].min, layers[n].max))
                        if (selection != SoundElementDefinition::OFF || choice.empty())
                            choice.push_back (n);

                if (choice.empty())
                    continue;

                if (! chosen.empty() && chosen.back() == choice && elements.back().to == (float) edges[i])
                {
                    elements.back().to = (float) edges[i + 1];
                    continue;
                }

                Element element;
                element.from = (float) edges[i];
                element.to = (float) edges[i + 1];

                for (const auto n : choice)
                {
                    element.layers.push_back (layers[n]);
                    sounds[n] = true;
                }

                const auto& first = element.layers.front();

                for (size_t t = 1; t < element.layers.size(); ++t)
                {
                    gainsDiffer += std::abs (levelToDb (element.layers[t].gain) - levelToDb (first.gain)) > 0.01f ? 1 : 0;
                    pitchesDiffer += std::abs (element.layers[t].pitch - first.pitch) >= samePitch ? 1 : 0;
                }

                elements.push_back (std::move (element));
                chosen.push_back (std::move (choice));
            }

            // A take plays with its layer's gain and its sound's tuning.
            if (gainsDiffer > 0)
                report.notMapped ("layer gains differing within a round robin (the first layer's is used)", here, gainsDiffer);

            if (pitchesDiffer > 0)
                report.notMapped ("layer pitches differing within a round robin (the first layer's is used)", here, pitchesDiffer);

            for (size_t n = 0; n < layers.size(); ++n)
                if (! sounds[n])
                    report.note ("instrument " + quoted (name) + ": the layer of " + layers[n].file.getFileName().toStdString()
                                 + " (line " + std::to_string (layers[n].line) + ") never sounds: "
                                 + (std::min (layers[n].min, layers[n].max) == std::max (layers[n].min, layers[n].max)
                                        ? std::string ("its velocity range is empty")
                                        : std::string ("layers before it cover its velocities, and Hydrogen plays the first layer whose range holds the velocity")));

            return elements;
        }

        // The layers an instrument (or a component) names, read or not: its
        // own, its components', or the oldest kits' single file.
        static int layersIn (const juce::XmlElement& e)
        {
            int n = e.getChildByName ("filename") != nullptr ? 1 : 0;

            for (const auto* c : e.getChildIterator())
                n += c->hasTagName ("layer") ? 1 : c->hasTagName ("instrumentComponent") ? layersIn (*c) : 0;

            return n;
        }

        // Where a file a kit names lies: kits name theirs from their own folder.
        juce::File sampleFile (const juce::String& fileName) const { return folder.getChildFile (fileName); }

        // The files the instrument names (its own, its layers', its
        // components' layers') that the kit's folder lacks.
        juce::StringArray missingFiles (const juce::XmlElement& e) const
        {
            juce::StringArray missing;

            // A blank file name does not count as missing; readLayers deals with that. The places
            // checked here must stay the same as those readLayers reads from, or a missing file
            // would get as far as readLayerFile and end the import although the caller asked to
            // leave instruments out.
            auto check = [&] (const juce::XmlElement& holder)
            {
                if (const auto* f = holder.getChildByName ("filename"))
                    if (const auto name = f->getAllSubText().trim(); name.isNotEmpty() && ! sampleFile (name).existsAsFile())
                        missing.addIfNotAlreadyThere (name);
            };

            check (e);

            for (const auto* c : e.getChildIterator())
            {
                if (c->hasTagName ("layer"))
                    check (*c);
                else if (c->hasTagName ("instrumentComponent"))
                    for (const auto* l : c->getChildIterator())
                        if (l->hasTagName ("layer"))
                            check (*l);
            }

            return missing;
        }

        // Layers that share a gain and a name suffix: those directly in the instrument, or those
        // of one component. All sources of an instrument sound together, whereas velocity chooses
        // among the layers within one.
        struct LayerSource
        {
            std::string label;       // " (component)", or empty
            double gain = 1.0;
            std::vector<Layer> layers;
        };

        std::vector<LayerSource> readLayers (const juce::XmlElement& e, const std::string& name)
        {
            std::vector<LayerSource> sources;
            LayerSource direct;

            // The oldest kits: one file, all velocities.
            if (const auto* f = e.getChildByName ("filename"))
                if (auto l = readLayerFile (*f, f->getAllSubText().trim(), name); l.sample.size() > 0)
                    direct.layers.push_back (l);

            for (const auto* c : e.getChildIterator())
                if (c->hasTagName ("layer"))
                    addLayer (*c, name, direct.layers);

            if (! direct.layers.empty())
                sources.push_back (std::move (direct));

            for (const auto* c : e.getChildIterator())
            {
                if (! c->hasTagName ("instrumentComponent"))
                    continue;

                LayerSource source;
                const int id = (int) number (*c, "component_id", 0);
                source.gain = std::max (0.0, number (*c, "gain", 1.0));

                if (const auto it = components.find (id); it != components.end())
                {
                    source.gain *= std::max (0.0, it->second.second);

                    if (components.size() > 1 && ! it->second.first.empty())
                        source.label = " (" + it->second.first + ")";
                }

                if (components.size() > 1 && source.label.empty())
                    source.label = " (component " + std::to_string (id) + ")";

                for (const auto* l : c->getChildIterator())
                    if (l->hasTagName ("layer"))
                        addLayer (*l, name, source.layers);
                    else if (! l->isTextElement() && ! l->hasTagName ("component_id") && ! l->hasTagName ("gain"))
                        report.notMapped ("component element <" + l->getTagName().toStdString() + ">", where (*l, name), layersIn (*c));

                if (! source.layers.empty())
                    sources.push_back (std::move (source));
            }

            return sources;
        }

        // Appends one <layer> if its file can be used. Otherwise the list stays as it is and the
        // reason is in the report, except that a file which does not exist fails the import in
        // readLayerFile.
        void addLayer (const juce::XmlElement& l, const std::string& name, std::vector<Layer>& layers)
        {
            const auto* f = l.getChildByName ("filename");

            if (f == nullptr || f->getAllSubText().trim().isEmpty())
            {
                report.notMapped ("layers without a file", where (l, name));
                return;
            }

            auto layer = readLayerFile (*f, f->getAllSubText().trim(), name);

            if (layer.sample.empty())
                return;

            // Limits lie in 0 to 1, as Hydrogen's velocities do. A layer without them answers all
            // velocities.
            layer.min = std::clamp (number (l, "min", 0.0), 0.0, 1.0);
            layer.max = std::clamp (number (l, "max", 1.0), 0.0, 1.0);
            layer.gain = std::max (0.0, number (l, "gain", 1.0));
            layer.pitch = std::clamp (number (l, "pitch", 0.0), -48.0, 48.0);

            for (const auto* c : l.getChildIterator())
            {
                const auto tag = c->getTagName();

                if (! c->isTextElement() && tag != "filename" && tag != "min" && tag != "max" && tag != "gain" && tag != "pitch")
                    report.notMapped ("layer element <" + tag.toStdString() + ">", where (*c, name));
            }

            if ((int) layers.size() >= Limits::maxSoundElements)
            {
                report.notMapped ("layers beyond " + std::to_string (Limits::maxSoundElements) + " in one instrument", where (l, name));
                return;
            }

            layers.push_back (layer);
        }

        // The file a layer names, resolved from the kit's folder, probed once and
        // added to the samples. An empty sample name: the layer is skipped (and reported).
        Layer readLayerFile (const juce::XmlElement& at, const juce::String& fileName, const std::string& name)
        {
            Layer layer;
            layer.line = xml.positionOf (at).line;
            layer.file = sampleFile (fileName);

            if (! layer.file.existsAsFile())
                fail (at, "instrument " + quoted (name) + ": the sample file " + fileName.quoted().toStdString() + " does not exist ("
                          + layer.file.getFullPathName().toStdString() + ")");

            const auto path = layer.file.getFullPathName().toStdString();

            if (const auto it = samplesByPath.find (path); it != samplesByPath.end())
            {
                layer.sample = it->second;
                return layer;
            }

            AudioFileFacts facts;

            try
            {
                facts = probeAudioFile (layer.file);
            }
            catch (const ImportError& error)
            {
                fail (at, "instrument " + quoted (name) + ": " + error.what());
            }

            if (facts.numFrames > std::numeric_limits<int>::max())
                fail (at, "instrument " + quoted (name) + ": " + path + " is longer than a sample can be ("
                          + std::to_string (std::numeric_limits<int>::max()) + " frames)");

            if (facts.numChannels < 1 || facts.numChannels > 2 || facts.numFrames <= 0 || facts.sampleRate <= 0.0)
            {
                report.notMapped ("samples that are empty or have more than two channels", where (at, name) + " " + fileName.toStdString());
                return layer;
            }

            auto relative = layer.file.getRelativePathFrom (folder).toStdString();
            relative = relative.substr (0, relative.size() - (size_t) layer.file.getFileExtension().length());
            auto sampleName = InstrumentWriter::sampleName (relative);

            if (sampleName.empty())
                sampleName = "sample";

            for (int n = 2; isTaken (sampleNames, sampleName); ++n)
                sampleName = InstrumentWriter::sampleName (relative) + " " + std::to_string (n);

            take (sampleNames, sampleName);
            samplesByPath[path] = sampleName;
            instrument.samples.push_back ({ sampleName, layer.file, facts.numChannels, facts.numFrames, facts.sampleRate });
            report.imported ("samples");

            if (facts.numChannels == 2)
                report.imported ("stereo samples");

            layer.sample = sampleName;
            return layer;
        }

        struct Tuning
        {
            double pitch = 0.0;
            std::string label;
            std::vector<Element> elements;
        };

        // The engine tunes a placement, not a layer: layers of different pitch
        // become sounds of their own, placed on the same key with their tuning.
        // A round robin's takes play at its first layer's pitch.
        static std::vector<Tuning> byPitch (const std::vector<Element>& elements)
        {
            std::vector<Tuning> tunings;

            for (const auto& element : elements)
            {
                const double pitch = element.layers.front().pitch;
                auto it = std::find_if (tunings.begin(), tunings.end(), [&] (const Tuning& t) { return std::abs (t.pitch - pitch) < samePitch; });

                if (it == tunings.end())
                {
                    tunings.push_back ({ pitch, {}, {} });
                    it = tunings.end() - 1;
                }

                it->elements.push_back (element);
            }

            // The first keeps the instrument's name.
            for (size_t i = 1; i < tunings.size(); ++i)
                tunings[i].label = " (pitch " + juce::String (tunings[i].pitch, 2).toStdString() + ")";

            return tunings;
        }

        // Kits often leave velocities between their layers' ranges; such hits
        // are silent there as here, which the report says.
        void noteVelocityGaps (const ImportedSound& sound, const std::string& name)
        {
            std::string gaps;
            int runStart = -1;

            // Walks through the MIDI velocities and gathers the uncovered ones into runs. Value
            // 128 is no velocity; it counts as covered so that a run reaching 127 is closed and
            // written as well.
            for (int v = 1; v <= 128; ++v)
            {
                const float velocity = (float) v / 127.0f;
                bool covered = v == 128;

                // A range excludes its lower limit and includes its upper one, so adjoining layers
                // do not overlap. With layers 0 to 0.5 and 0.6 to 1, velocity 63 (0.496) is
                // covered, 64 (0.504) to 76 (0.598) are not, and 77 (0.606) is again: the note
                // says "64-76".
                for (const auto& l : sound.layers)
                    covered = covered || (velocity > l.velocityFrom && velocity <= l.velocityTo);

                if (! covered && runStart < 0)
                    runStart = v;

                if (covered && runStart >= 0)
                {
                    gaps += (gaps.empty() ? "" : ", ") + std::to_string (runStart) + (v - 1 > runStart ? "-" + std::to_string (v - 1) : "");
                    runStart = -1;
                }
            }

            if (! gaps.empty())
                report.note ("instrument " + quoted (name) + ": no layer answers MIDI velocities " + gaps + " (the kit's ranges leave them out)");
        }

        static bool isTaken (const std::set<std::string>& names, const std::string& name)
        {
            return names.count (name) != 0;
        }

        static void take (std::set<std::string>& names, const std::string& name)
        {
            names.insert (name);
        }

        // Instruments may share a name, and placements refer to sounds by name, so each sound
        // needs its own: a second "Snare" becomes "Snare 2". The name returned is already
        // reserved.
        std::string uniqueSoundName (const std::string& wanted)
        {
            auto name = wanted.empty() ? std::string ("sound") : wanted;

            for (int n = 2; isTaken (soundNames, name); ++n)
                name = wanted + " " + std::to_string (n);

            take (soundNames, name);
            return name;
        }

        // What an instrument has that the engine lacks; each affects all its layers.
        void reportUnmapped (const juce::XmlElement& e, const std::string& name, int layers)
        {
            const auto here = where (e, name);

            if (number (e, "randomPitchFactor", 0.0) > 0.0)
                report.notMapped ("random pitch (randomPitchFactor)", here, layers);

            if (flag (e, "filterActive") && (number (e, "filterCutoff", 1.0) < 1.0 || number (e, "filterResonance", 0.0) > 0.0))
                report.notMapped ("filter (filterCutoff, filterResonance)", here, layers);

            if (flag (e, "isSoloed"))
                report.notMapped ("soloed in the kit's mixer (isSoloed)", here, layers);

            bool sends = false;

            for (const char* fx : { "FX1Level", "FX2Level", "FX3Level", "FX4Level" })
                sends = sends || number (e, fx, 0.0) > 0.0;

            if (sends)
                report.notMapped ("effect sends (FX1Level to FX4Level)", here, layers);

            if (const auto* x = e.getChildByName ("exclude"); x != nullptr && x->getAllSubText().trim().isNotEmpty())
                report.notMapped ("exclusions (exclude: instruments this one stops)", here, layers);

            if (e.getChildByName ("midiInNote") != nullptr)
                report.notMapped ("MIDI input note (midiInNote; instrument n plays on key 36 + n)", here, layers);

            static const std::set<juce::String> read {
                "id", "name", "volume", "gain", "pan", "pan_L", "pan_R", "pitch", "pitchOffset", "Attack", "Decay", "Sustain",
                "Release", "muteGroup", "isStopNote", "layer", "filename", "instrumentComponent", "sampleSelectionAlgo", "sampleSelectionAlg",
                "randomPitchFactor", "filterActive", "filterCutoff", "filterResonance", "isMuted", "isSoloed", "FX1Level",
                "FX2Level", "FX3Level", "FX4Level", "exclude", "midiInNote",
                // Hydrogen's own output and editor state, not part of the sound.
                "midiOutNote", "midiOutChannel", "isLocked"
            };

            for (const auto* c : e.getChildIterator())
                if (! c->isTextElement() && read.count (c->getTagName()) == 0)
                    report.notMapped ("instrument element <" + c->getTagName().toStdString() + ">", where (*c, name), layers);
        }

        //======================================================================
        // The patch as a whole

        static double seconds (double frames) { return std::min (maxEnvelopeSeconds, frames / envelopeFrameRate); }

        // Hydrogen's ADSR in the engine's terms. Hydrogen's attack rises in a
        // curve close to a straight line, its decay and release fall
        // exponentially, reaching the sustain level (or silence) at the end of
        // their times: the engine's exponential curves fall evenly in dB, 100 dB
        // in their time, so a decay to a sustain s dB down gets the time
        // decay × 100 / s, to arrive there when Hydrogen's does. A slow decay
        // to a sustain a few dB down would need more than the engine's 20 s:
        // over so small a fall a straight line of Hydrogen's time is as close.
        static ImportedEnvelope envelopeOf (const Envelope& env)
        {
            ImportedEnvelope out;
            out.attackTime = (float) seconds (env.attack);
            out.sustainDb = env.sustain > 0.0 ? std::min (0.0f, levelToDb (env.sustain)) : silentSustainDb;
            out.decayTime = (float) seconds (env.decay);
            out.decayCurve = ImportedEnvelope::Curve::exponential;

            if (const double fallDb = std::min (100.0, -(double) out.sustainDb); fallDb > 0.0)
            {
                const double evenInDb = seconds (env.decay) * 100.0 / fallDb;

                if (evenInDb <= maxEnvelopeSeconds)
                    out.decayTime = (float) evenInDb;
                else
                    out.decayCurve = ImportedEnvelope::Curve::linear;
            }

            out.releaseTime = (float) seconds (env.release);
            out.releaseCurve = ImportedEnvelope::Curve::exponential;
            return out;
        }

        // Each instrument keeps its own ADSR: the patch's envelope (which the
        // host's envelope knobs hold) is the one most instruments use, and the
        // placements of the others get theirs.
        void chooseEnvelopes (ImportedPatch& patch)
        {
            std::map<std::tuple<double, double, double, double>, int> counts;
            Envelope chosen;
            int best = 0;

            for (const auto& placed : instruments)
                if (const int n = ++counts[placed.envelope.key()]; n > best)
                {
                    best = n;
                    chosen = placed.envelope;
                }

            patch.envelope = envelopeOf (chosen);

            for (const auto& placed : instruments)
            {
                if (placed.envelope.release > maxEnvelopeSeconds * envelopeFrameRate || placed.envelope.decay > maxEnvelopeSeconds * envelopeFrameRate
                    || placed.envelope.attack > maxEnvelopeSeconds * envelopeFrameRate)
                    report.notMapped ("ADSR times over 20 s (held to 20 s)", placed.where, placed.layers);

                if (placed.envelope.key() != chosen.key())
                    for (size_t i = placed.firstPlacement; i < placed.endPlacement; ++i)
                        patch.placements[i].envelope = envelopeOf (placed.envelope);
            }
        }

        // Formats a value for the report without needless zeros. The zeros go before the point, in
        // two steps: "1000.000" becomes "1000." and then "1000"; trimming both characters together
        // would leave "1".
        static std::string number (double v) { return juce::String (v, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".").toStdString(); }

        // Mute groups become choke groups: a hit of a member cuts the sounding
        // notes of the group's other instruments, on any keys. Hydrogen ends
        // those notes by their envelope's release, so the cut fades over the
        // cut instrument's release (the engine's fade is a straight line, of at
        // most a second). A kit without mute groups chokes nothing, as in
        // Hydrogen.
        void makeChokeGroups (ImportedPatch& patch)
        {
            std::map<int, int> members;

            for (const auto& placed : instruments)
                if (placed.muteGroup >= 0)
                    members[placed.muteGroup] += 1;

            for (const auto& placed : instruments)
            {
                if (placed.muteGroup < 0)
                    continue;

                if (members[placed.muteGroup] < 2)
                {
                    report.note ("instrument " + quoted (placed.name) + " is alone in mute group " + std::to_string (placed.muteGroup)
                                 + ": nothing chokes it");
                    continue;
                }

                const double release = seconds (placed.envelope.release);

                if (release > Limits::maxChokeSeconds)
                    report.notMapped ("mute-group releases over " + number (Limits::maxChokeSeconds) + " s (the choke fades over "
                                          + number (Limits::maxChokeSeconds) + " s)", placed.where, placed.layers);

                for (size_t i = placed.firstPlacement; i < placed.endPlacement; ++i)
                {
                    patch.placements[i].chokeGroup = "mute group " + std::to_string (placed.muteGroup);
                    patch.placements[i].chokeTime = (float) std::clamp (release, minChokeSeconds, (double) Limits::maxChokeSeconds);
                }
            }

            int groups = 0;

            for (const auto& [group, count] : members)
                groups += count >= 2 ? 1 : 0;

            if (groups > 0)
                report.imported ("choke groups", groups);
        }

        const juce::File file, folder;
        const ScreenedXml& xml;
        ImportedInstrument& instrument;
        ImportReport& report;

        std::map<int, std::pair<std::string, double>> components;
        std::map<std::string, std::string> samplesByPath;
        std::set<std::string> sampleNames, soundNames;
        std::vector<PlacedInstrument> instruments;
        std::vector<std::pair<std::string, std::string>> kitWide;   // features of the kit itself, and where
        int totalLayers = 0;
        std::vector<juce::String> emptyInstruments;
        std::vector<std::string> leftOut;
        const Importers::MissingSamples missingSamples;
    };
}

ImportedInstrument Importers::importHydrogenKit (const juce::File& kit, MissingSamples missing)
{
    // Either the kit's folder or the file itself may be given; sample paths are resolved from the
    // folder of the file in both cases.
    const auto kitFile = kit.isDirectory() ? kit.getChildFile ("drumkit.xml") : kit;
    const auto path = kitFile.getFullPathName().toStdString();

    if (! kitFile.existsAsFile())
        throw ImportError (path + ": no such file (a Hydrogen kit is its drumkit.xml, or the folder holding it)");

    // The size is checked before loading, so that a huge file passed by mistake is not read into
    // memory first.
    if (kitFile.getSize() > maxKitFileBytes)
        throw ImportError (path + ": " + std::to_string (kitFile.getSize()) + " bytes is too large for a drumkit.xml");

    juce::MemoryBlock bytes;

    if (! kitFile.loadFileAsData (bytes))
        throw ImportError (path + ": cannot be read");

    const auto xml = ScreenedXml::parse (static_cast<const char*> (bytes.getData()), bytes.getSize(), maxNesting);

    // Without a root the document was refused; the refusal carries the position and the reason,
    // which go into the same path, line and column form that fail uses.
    if (xml.getRoot() == nullptr)
        throw ImportError (path + ":" + std::to_string (xml.refusal().where.line) + ":" + std::to_string (xml.refusal().where.column)
                           + ": " + xml.refusal().message.toStdString());

    if (! xml.getRoot()->hasTagName ("drumkit_info"))
        throw ImportError (path + ": the root element is <" + xml.getRoot()->getTagName().toStdString()
                           + ">, not a Hydrogen kit's <drumkit_info>");

    // The reader writes straight into this instrument. If it throws halfway, the partly filled
    // result is discarded with the exception and the caller receives nothing of it.
    ImportedInstrument instrument;
    instrument.origin = path;
    KitReader (kitFile, xml, instrument, missing).read (*xml.getRoot());
    return instrument;
}
