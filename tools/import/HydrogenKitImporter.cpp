// Hydrogen drum kits: a drumkit.xml naming the kit's instruments and, for each,
// its velocity layers of audio files. Two layouts occur: the layers directly
// inside <instrument> (the oldest kits hold a single <filename> there), and
// since components came in, inside <instrumentComponent> elements, one per
// microphone or part, all of which sound together.
//
// How the kit maps: one patch; instrument number n of the list (from 0) plays
// on key 36 + n, as Hydrogen maps MIDI input; its layers become the velocity
// layers of a sound, with their ranges and gains; volume, gain and the
// component gains become the placement's level, pan_L/pan_R (or pan) its
// balance (of a stereo file's two channels as of a mono file), pitch its
// tuning; mute groups become mono key groups; the instruments' ADSR (counted
// in frames at 44.1 kHz: 1000 is the usual release, 100000 a long one)
// becomes the patch envelope.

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
    constexpr double maxEnvelopeSeconds = 20.0;
    // A sustain of nothing: below the engine's audible floor, so the note ends.
    constexpr float silentSustainDb = -200.0f;
    // Lines of the kit's info kept for the about box.
    constexpr int maxInfoLines = 60;
    constexpr int maxInfoLineLength = 100;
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

    struct Layer
    {
        juce::File file;
        std::string sample;          // the sample's name in the container
        double min = 0.0, max = 1.0, gain = 1.0, pitch = 0.0;
        int line = 0;
    };

    struct Envelope
    {
        double attack = 0.0, decay = 0.0, sustain = 1.0, release = 1000.0;   // Hydrogen's frames and factor
        auto key() const { return std::make_tuple (attack, decay, sustain, release); }
    };

    class KitReader
    {
    public:
        KitReader (const juce::File& kitFile, const ScreenedXml& parsed, ImportedInstrument& out, Importers::MissingSamples missing)
            : file (kitFile), folder (kitFile.getParentDirectory()), xml (parsed), instrument (out), report (out.report),
              missingSamples (missing)
        {
        }

        void read (const juce::XmlElement& root)
        {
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
                    report.notMapped ("kit element <" + element->getTagName().toStdString() + "> in <instrumentList>", where (*element));
                    continue;
                }

                readInstrument (*element, position++, patch);
            }

            if (patch.placements.empty())
                fail (*list, "the kit has no instrument with a sample (that is not muted)");

            chooseEnvelope (patch);
            makeKeyGroups (patch);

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

            if (! patch.keyGroups.empty())
                report.imported ("key groups", (int) patch.keyGroups.size());
            instrument.patches.push_back (std::move (patch));
        }

    private:
        //======================================================================
        // Places and values

        std::string where (const juce::XmlElement& e) const
        {
            return file.getFileName().toStdString() + ":" + std::to_string (xml.positionOf (e).line);
        }

        std::string where (const juce::XmlElement& e, const std::string& instrumentName) const
        {
            return where (e) + " (" + quoted (instrumentName) + ")";
        }

        static std::string quoted (const std::string& s) { return "\"" + s + "\""; }

        [[noreturn]] void fail (const juce::XmlElement& e, const std::string& message) const
        {
            const auto p = xml.positionOf (e);
            throw ImportError (file.getFullPathName().toStdString() + ":" + std::to_string (p.line) + ":"
                               + std::to_string (p.column) + ": " + message);
        }

        static juce::String text (const juce::XmlElement& parent, const char* tag)
        {
            const auto* e = parent.getChildByName (tag);
            return e != nullptr ? e->getAllSubText().trim() : juce::String();
        }

        double number (const juce::XmlElement& parent, const char* tag, double fallback) const
        {
            const auto* e = parent.getChildByName (tag);

            if (e == nullptr)
                return fallback;

            const auto t = e->getAllSubText().trim();

            if (t.isEmpty())
                return fallback;

            const double v = t.getDoubleValue();

            if (! t.containsOnly ("+-.0123456789eE") || ! std::isfinite (v) || std::abs (v) > 1.0e9)
                fail (*e, "<" + std::string (tag) + "> holds " + t.quoted().toStdString() + ", not a number");

            return v;
        }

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

                report.notMapped ("kit element <" + tag.toStdString() + ">", where (*e));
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
                size_t cut = maxInfoBytes;

                while (cut > 0 && (s[cut] & 0xc0) == 0x80)
                    --cut;

                s.resize (cut);
            }

            std::string lower (s);
            std::transform (lower.begin(), lower.end(), lower.begin(), [] (char c) { return (char) std::tolower ((unsigned char) c); });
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

                if (end == std::string::npos)
                    break;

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
                report.notMapped ("instruments beyond key 127 (Hydrogen's input maps only 92 instruments)", here);
                return;
            }

            // Hydrogen plays a muted instrument silently; kits mark their spare
            // slots so, often with a placeholder sample.
            if (flag (e, "isMuted"))
            {
                report.notMapped ("instruments muted in the kit (isMuted): not placed", here);
                return;
            }

            // Checked before any layer is read, so that an instrument left out
            // adds no samples to the container.
            if (missingSamples == Importers::MissingSamples::leaveOut)
            {
                if (const auto missing = missingFiles (e); ! missing.isEmpty())
                {
                    report.notMapped (Importers::instrumentsLeftOut, here);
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


            reportUnmapped (e, name);
            report.imported ("instruments");

            Envelope env;
            env.attack = std::max (0.0, number (e, "Attack", 0.0));
            env.decay = std::max (0.0, number (e, "Decay", 0.0));
            env.sustain = std::clamp (number (e, "Sustain", 1.0), 0.0, 1.0);
            env.release = std::max (0.0, number (e, "Release", 1000.0));
            envelopes.push_back ({ env, here });

            // Level and balance: the fader, the gain, then the sides.
            double level = std::max (0.0, number (e, "volume", 1.0)) * std::max (0.0, number (e, "gain", 1.0));
            double balance = 0.0;

            if (e.getChildByName ("pan") != nullptr)
            {
                balance = std::clamp (number (e, "pan", 0.0), -1.0, 1.0);

                if (balance != 0.0)
                    report.notMapped ("pan law (the kit's pan is taken as a linear balance)", here);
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

            if (group >= 0)
                muteGroups[group].push_back ({ key, name });

            const bool oneShot = ! flag (e, "isStopNote");
            const auto algorithm = text (e, "sampleSelectionAlg");
            const int selection = algorithm == "ROUND_ROBIN" ? SoundElementDefinition::CYCLE
                                : algorithm == "RANDOM"      ? SoundElementDefinition::RANDOM
                                                             : SoundElementDefinition::OFF;

            if (algorithm.isNotEmpty() && algorithm != "VELOCITY" && selection == SoundElementDefinition::OFF)
                report.notMapped ("sample selection " + algorithm.toStdString() + " (layers chosen by velocity)", here);
            int layerNumber = 0;

            for (const auto& source : layerSources)
            {
                for (const auto& tuning : byPitch (source.layers))
                {
                    ImportedSound sound;
                    sound.name = uniqueSoundName (name + source.label + tuning.label);
                    sound.origin = "instrument " + std::to_string (position) + " " + quoted (name) + source.label + tuning.label
                                   + " of " + file.getFileName().toStdString() + ", line " + std::to_string (xml.positionOf (e).line)
                                   + ": key " + KeyName::numbered (key).toStdString();

                    for (const auto& l : tuning.layers)
                    {
                        ImportedLayer layer;
                        layer.takes.push_back ({ l.sample, {} });
                        layer.velocityFrom = (float) std::min (l.min, l.max);
                        layer.velocityTo = (float) std::max (l.min, l.max);
                        layer.gainDb = levelToDb (l.gain);

                        // Round robin and random selection pick one of the layers
                        // sharing a velocity range: those become takes of one layer.
                        auto same = std::find_if (sound.layers.begin(), sound.layers.end(), [&] (const ImportedLayer& other)
                                                  { return other.velocityFrom == layer.velocityFrom && other.velocityTo == layer.velocityTo; });

                        if (selection != SoundElementDefinition::OFF && same != sound.layers.end())
                        {
                            if (same->takes.size() == 1)
                                report.imported ("round robins");

                            same->takes.push_back (layer.takes.front());
                            same->roundRobin = selection;

                            if (std::abs (same->gainDb - layer.gainDb) > 0.01f)
                                report.notMapped ("layer gains differing within a round robin (the first layer's is used)", here);

                            continue;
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
        }

        // Where a file a kit names lies: kits name theirs from their own folder.
        juce::File sampleFile (const juce::String& fileName) const { return folder.getChildFile (fileName); }

        // The files the instrument names (its own, its layers', its
        // components' layers') that the kit's folder lacks.
        juce::StringArray missingFiles (const juce::XmlElement& e) const
        {
            juce::StringArray missing;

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
                        report.notMapped ("component element <" + l->getTagName().toStdString() + ">", where (*l, name));

                if (! source.layers.empty())
                    sources.push_back (std::move (source));
            }

            return sources;
        }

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
            std::vector<Layer> layers;
        };

        // The engine tunes a placement, not a layer: layers of different pitch
        // become sounds of their own, placed on the same key with their tuning.
        static std::vector<Tuning> byPitch (const std::vector<Layer>& layers)
        {
            std::vector<Tuning> tunings;

            for (const auto& l : layers)
            {
                auto it = std::find_if (tunings.begin(), tunings.end(), [&] (const Tuning& t) { return std::abs (t.pitch - l.pitch) < samePitch; });

                if (it == tunings.end())
                {
                    tunings.push_back ({ l.pitch, {}, {} });
                    it = tunings.end() - 1;
                }

                it->layers.push_back (l);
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

            for (int v = 1; v <= 128; ++v)
            {
                const float velocity = (float) v / 127.0f;
                bool covered = v == 128;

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

        std::string uniqueSoundName (const std::string& wanted)
        {
            auto name = wanted.empty() ? std::string ("sound") : wanted;

            for (int n = 2; isTaken (soundNames, name); ++n)
                name = wanted + " " + std::to_string (n);

            take (soundNames, name);
            return name;
        }

        void reportUnmapped (const juce::XmlElement& e, const std::string& name)
        {
            const auto here = where (e, name);

            if (number (e, "randomPitchFactor", 0.0) > 0.0)
                report.notMapped ("random pitch (randomPitchFactor)", here);

            if (flag (e, "filterActive") && (number (e, "filterCutoff", 1.0) < 1.0 || number (e, "filterResonance", 0.0) > 0.0))
                report.notMapped ("filter (filterCutoff, filterResonance)", here);

            if (flag (e, "isSoloed"))
                report.notMapped ("soloed in the kit's mixer (isSoloed)", here);

            for (const char* fx : { "FX1Level", "FX2Level", "FX3Level", "FX4Level" })
                if (number (e, fx, 0.0) > 0.0)
                    report.notMapped ("effect sends (FX1Level to FX4Level)", here);

            if (const auto* x = e.getChildByName ("exclude"); x != nullptr && x->getAllSubText().trim().isNotEmpty())
                report.notMapped ("exclusions (exclude: instruments this one stops)", here);

            if (e.getChildByName ("midiInNote") != nullptr)
                report.notMapped ("MIDI input note (midiInNote; instrument n plays on key 36 + n)", here);

            static const std::set<juce::String> read {
                "id", "name", "volume", "gain", "pan", "pan_L", "pan_R", "pitch", "pitchOffset", "Attack", "Decay", "Sustain",
                "Release", "muteGroup", "isStopNote", "layer", "filename", "instrumentComponent", "sampleSelectionAlg",
                "randomPitchFactor", "filterActive", "filterCutoff", "filterResonance", "isMuted", "isSoloed", "FX1Level",
                "FX2Level", "FX3Level", "FX4Level", "exclude", "midiInNote",
                // Hydrogen's own output and editor state, not part of the sound.
                "midiOutNote", "midiOutChannel", "isLocked"
            };

            for (const auto* c : e.getChildIterator())
                if (! c->isTextElement() && read.count (c->getTagName()) == 0)
                    report.notMapped ("instrument element <" + c->getTagName().toStdString() + ">", where (*c, name));
        }

        //======================================================================
        // The patch as a whole

        static double seconds (double frames) { return std::min (maxEnvelopeSeconds, frames / envelopeFrameRate); }

        // One envelope per patch: the one most instruments use.
        void chooseEnvelope (ImportedPatch& patch)
        {
            std::map<std::tuple<double, double, double, double>, int> counts;
            Envelope chosen;
            int best = 0;

            for (const auto& [env, here] : envelopes)
                if (const int n = ++counts[env.key()]; n > best)
                {
                    best = n;
                    chosen = env;
                }

            patch.envelope.attackTime = (float) seconds (chosen.attack);
            patch.envelope.decayTime = (float) seconds (chosen.decay);
            patch.envelope.sustainDb = chosen.sustain > 0.0 ? levelToDb (chosen.sustain) : silentSustainDb;
            patch.envelope.releaseTime = (float) seconds (chosen.release);

            for (const auto& [env, here] : envelopes)
                if (env.key() != chosen.key())
                    report.notMapped ("ADSR differing from the patch's envelope (attack " + number (env.attack) + ", decay "
                                          + number (env.decay) + ", sustain " + number (env.sustain) + ", release "
                                          + number (env.release) + " frames)", here);
        }

        static std::string number (double v) { return juce::String (v, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".").toStdString(); }

        // Mute groups become mono key groups. A key group is a range of keys, so
        // a group whose instruments are not neighbours spans the keys between
        // them too; those are carved out again by a plain key group after it
        // (the later group wins a shared key), as long as the twelve key groups last.
        void makeKeyGroups (ImportedPatch& patch)
        {
            if (muteGroups.empty())
                return;

            std::map<int, int> groupOfKey;

            for (const auto& [group, members] : muteGroups)
                for (const auto& m : members)
                    groupOfKey[m.first] = group;

            std::vector<ImportedKeyGroup> carveOuts;

            for (const auto& [group, members] : muteGroups)
            {
                ImportedKeyGroup g;
                g.name = "Mute group " + std::to_string (group);
                g.mono = true;
                g.fromKey = 127;
                g.toKey = 0;

                for (const auto& m : members)
                {
                    g.fromKey = std::min (g.fromKey, m.first);
                    g.toKey = std::max (g.toKey, m.first);
                }

                for (int k = g.fromKey; k <= g.toKey; ++k)
                {
                    const auto it = groupOfKey.find (k);

                    if (it == groupOfKey.end())
                        carveOuts.push_back ({ "Key " + std::to_string (k), false, k, k });
                    else if (it->second != group)
                        report.notMapped ("mute groups whose keys interleave (the key's own group decides)", "key " + KeyName::numbered (k).toStdString());
                }

                patch.keyGroups.push_back (g);
            }

            patch.keyGroups.insert (patch.keyGroups.end(), carveOuts.begin(), carveOuts.end());

            while ((int) patch.keyGroups.size() > Limits::numKeyGroups)
            {
                const auto& g = patch.keyGroups.back();
                report.notMapped ("mute groups beyond the patch's " + std::to_string (Limits::numKeyGroups) + " key groups", g.name);
                patch.keyGroups.pop_back();
            }

            // One-shot hits end in a mono group only by a legato release.
            patch.chokeReleaseTime = std::max (0.001f, patch.envelope.releaseTime);
        }

        const juce::File file, folder;
        const ScreenedXml& xml;
        ImportedInstrument& instrument;
        ImportReport& report;

        std::map<int, std::pair<std::string, double>> components;
        std::map<std::string, std::string> samplesByPath;
        std::set<std::string> sampleNames, soundNames;
        std::vector<std::pair<Envelope, std::string>> envelopes;
        std::map<int, std::vector<std::pair<int, std::string>>> muteGroups;
        std::vector<juce::String> emptyInstruments;
        std::vector<std::string> leftOut;
        const Importers::MissingSamples missingSamples;
    };
}

ImportedInstrument Importers::importHydrogenKit (const juce::File& kit, MissingSamples missing)
{
    const auto kitFile = kit.isDirectory() ? kit.getChildFile ("drumkit.xml") : kit;
    const auto path = kitFile.getFullPathName().toStdString();

    if (! kitFile.existsAsFile())
        throw ImportError (path + ": no such file (a Hydrogen kit is its drumkit.xml, or the folder holding it)");

    if (kitFile.getSize() > maxKitFileBytes)
        throw ImportError (path + ": " + std::to_string (kitFile.getSize()) + " bytes is too large for a drumkit.xml");

    juce::MemoryBlock bytes;

    if (! kitFile.loadFileAsData (bytes))
        throw ImportError (path + ": cannot be read");

    const auto xml = ScreenedXml::parse (static_cast<const char*> (bytes.getData()), bytes.getSize(), maxNesting);

    if (xml.getRoot() == nullptr)
        throw ImportError (path + ":" + std::to_string (xml.refusal().where.line) + ":" + std::to_string (xml.refusal().where.column)
                           + ": " + xml.refusal().message.toStdString());

    if (! xml.getRoot()->hasTagName ("drumkit_info"))
        throw ImportError (path + ": the root element is <" + xml.getRoot()->getTagName().toStdString()
                           + ">, not a Hydrogen kit's <drumkit_info>");

    ImportedInstrument instrument;
    instrument.origin = path;
    KitReader (kitFile, xml, instrument, missing).read (*xml.getRoot());
    return instrument;
}
