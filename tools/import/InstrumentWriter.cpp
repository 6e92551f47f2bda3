#include "InstrumentWriter.h"

#include "definition/InstrumentSchema.h"
#include "definition/ScreenedXml.h"

#include "ContainerPacker.h"
#include "PatchSoundCheck.h"

#include "definition/Configurator.h"
#include "definition/PatchBank.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

namespace
{
    //==========================================================================
    // Text as the document may hold it

    // Valid UTF-8 that XML 1.0 allows, byte for byte; anything else becomes "?"
    // and control characters a space, so no source name can break the document.
    std::string xmlSafe (const std::string& in)
    {
        std::string out;
        out.reserve (in.size());
        const auto* s = reinterpret_cast<const unsigned char*> (in.data());
        const size_t n = in.size();

        for (size_t i = 0; i < n;)
        {
            const unsigned char c = s[i];

            if (c < 0x80)
            {
                // Line breaks count as control characters here, so a name holding one stays on a
                // single line. A tab passes, and the callers that cannot use it replace it
                // themselves.
                out += (c < 0x20 && c != '\t') || c == 0x7f ? ' ' : (char) c;
                ++i;
                continue;
            }

            const size_t len = utf8SequenceLength (s + i, n - i);
            bool valid = len > 0;

            // U+FFFE and U+FFFF are not characters XML allows.
            if (valid && len == 3 && c == 0xef && s[i + 1] == 0xbf && s[i + 2] >= 0xbe)
                valid = false;

            if (valid)
            {
                out.append (in, i, len);
                i += len;
            }
            else
            {
                // Only the one bad byte is skipped, so a valid character right after it is still
                // copied whole.
                out += '?';
                ++i;
            }
        }

        return out;
    }

    // Serves attribute values and element text alike. Each input character is looked at once, so
    // the "&" of an entity written here is not escaped again.
    std::string escape (const std::string& text)
    {
        std::string out;

        for (const char c : xmlSafe (text))
        {
            switch (c)
            {
                case '&':  out += "&amp;"; break;
                case '<':  out += "&lt;"; break;
                case '>':  out += "&gt;"; break;
                case '"':  out += "&quot;"; break;
                case '\t': out += ' '; break;
                default:   out += c; break;
            }
        }

        return out;
    }

    // A comment may not hold "--" nor end with "-".
    std::string comment (const std::string& text)
    {
        auto body = xmlSafe (text);
        std::replace (body.begin(), body.end(), '\t', ' ');
        std::string out;

        for (const char c : body)
        {
            // Looks at the output, not the input, so runs of any length are broken up: "a--b"
            // becomes "a- -b".
            if (c == '-' && ! out.empty() && out.back() == '-')
                out += ' ';

            out += c;
        }

        if (! out.empty() && out.back() == '-')
            out += ' ';

        return "<!-- " + out + " -->";
    }

    // Plain decimals (the reader takes no exponents), without trailing zeros.
    std::string number (double value, int decimals = 6)
    {
        // NaN and infinity would print as words, which are no decimals, so they are written as 0.
        if (! std::isfinite (value))
            value = 0.0;

        // The largest double has 309 digits before the point; with sign, point, six decimals and
        // the terminator it still fits.
        char buffer[400];
        std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, value);
        std::string s (buffer);

        // With no decimals there is no point, and trimming zeros would turn "100" into "1". With a
        // point, "0.500000" becomes "0.5", and "2.000000" becomes "2." and then "2".
        if (s.find ('.') != std::string::npos)
        {
            s.erase (s.find_last_not_of ('0') + 1);

            if (s.back() == '.')
                s.pop_back();
        }

        // A tiny negative value rounds to "-0.000000", which the trimming leaves as "-0". Mapping
        // it to "0" also lets addUnlessZero recognise it.
        return s == "-0" ? "0" : s;
    }

    // The attributes of one element, each checked against the element's
    // record: a name the readers do not know is a fault of the writer, and
    // what equals the record's default is left out where the writer says so.
    struct Attributes
    {
        explicit Attributes (const SetupXml::Element& e) : element (e) {}

        const SetupXml::Element& element;
        std::string text;

        Attributes& add (const char* name, const std::string& value)
        {
            jassert (element.findAttribute (name) != nullptr);
            text += std::string (" ") + name + "=\"" + escape (value) + "\"";
            return *this;
        }

        Attributes& add (const char* name, int value)                  { return add (name, std::to_string (value)); }
        Attributes& addDecimal (const char* name, double value, int decimals = 6) { return add (name, number (value, decimals)); }

        // Left out at the default, to keep the document readable.
        Attributes& addUnlessDefault (const char* name, double value, int decimals = 6)
        {
            return number (value, decimals) == number (element[name].number, decimals) ? *this : addDecimal (name, value, decimals);
        }

        // A value within the range the plug-in holds it to, so the document
        // says what plays.
        template <typename Value>
        Value held (const char* name, Value value) const
        {
            const auto& a = element[name];
            if (a.high.has_value() && (double) value > *a.high) value = (Value) *a.high;
            if (a.low.has_value() && (double) value < *a.low)   value = (Value) *a.low;
            return value;
        }

        // The element's start tag, and the tag of an element without content.
        std::string open() const   { return std::string ("<") + element.name + text + ">"; }
        std::string closed() const { return std::string ("<") + element.name + text + "/>"; }

        Attributes& addLoop (const SampleLoop& loop)
        {
            // A loop that is off leaves no trace in the tag, whatever its other fields hold. For
            // one that is on, the mode and the end are always written, the start only when it is
            // not 0 and the crossfade only above 0.
            if (! loop.isOn())
                return *this;

            add ("loopMode", loop.mode == SampleLoop::SUSTAIN ? "sustain" : "continuous");

            if (loop.start != 0)
                add ("loopStart", loop.start);

            add ("loopEnd", loop.end);

            if (loop.crossfade > 0)
                add ("loopCrossfade", loop.crossfade);

            return *this;
        }
    };

    class DocumentText
    {
    public:
        // Two spaces per level: depth 3 indents by six. The text is written unescaped, so callers
        // must have built it from escaped parts.
        void line (int depth, const std::string& text) { out << std::string ((size_t) depth * 2, ' ') << text << '\n'; }
        std::string str() const { return out.str(); }

    private:
        std::ostringstream out;
    };

    void writeAbout (DocumentText& doc, const ImportedInstrument& instrument)
    {
        std::vector<std::string> lines;

        if (! instrument.name.empty())
            lines.push_back (instrument.name);

        // An importer's own first line naming the instrument is not repeated.
        for (size_t i = 0; i < instrument.about.size(); ++i)
            if (! (i == 0 && instrument.about[0] == instrument.name))
                lines.push_back (instrument.about[i]);

        // Without a name or about lines the whole block is left out instead of standing empty.
        if (lines.empty())
            return;

        doc.line (1, "<Infos>");
        doc.line (2, "<Licence>");

        for (const auto& l : lines)
            doc.line (3, "<Line>" + escape (l) + "</Line>");

        doc.line (2, "</Licence>");
        doc.line (1, "</Infos>");
    }

    const char* curveName (ImportedEnvelope::Curve curve)
    {
        return curve == ImportedEnvelope::Curve::exponential ? "exponential" : "linear";
    }

    const char* curveName (int curve)
    {
        return curve == AHDSREnvelopeDefinition::EXPONENTIAL ? "exponential" : "linear";
    }

    // The curves are written only where they are not the default, so that a
    // straight-line envelope reads as documents always have.
    std::string envelopeElement (const ImportedEnvelope& env)
    {
        Attributes e (InstrumentSchema::envelope);
        e.addUnlessDefault ("offsetTime", e.held ("offsetTime", env.offsetTime))
         .addUnlessDefault ("attackTime", e.held ("attackTime", env.attackTime))
         .addUnlessDefault ("holdTime", e.held ("holdTime", env.holdTime))
         .addUnlessDefault ("decayTime", e.held ("decayTime", env.decayTime))
         .addUnlessDefault ("sustainDb", e.held ("sustainDb", env.sustainDb), 3)
         .addDecimal ("releaseTime", e.held ("releaseTime", env.releaseTime));

        if (env.attackCurve != ImportedEnvelope::Curve::linear)
            e.add ("attackCurve", curveName (env.attackCurve));
        if (env.decayCurve != ImportedEnvelope::Curve::linear)
            e.add ("decayCurve", curveName (env.decayCurve));
        if (env.releaseCurve != ImportedEnvelope::Curve::linear)
            e.add ("releaseCurve", curveName (env.releaseCurve));

        return e.closed();
    }

    std::string filterElement (const FilterDefinition& f)
    {
        static const char* const types[] = { "lowpass", "highpass", "bandpass", "notch" };
        Attributes e (InstrumentSchema::filter);
        e.add ("type", types[juce::jlimit (0, 3, f.type)]);

        if (f.poles == 4)
            e.add ("poles", 4);

        e.addDecimal ("cutoff", e.held ("cutoff", f.cutoff), 3)
         .addUnlessDefault ("resonance", e.held ("resonance", f.resonanceDb), 3)
         .addUnlessDefault ("keyTrack", e.held ("keyTrack", f.keyTrack), 3);

        if (f.keyTrack != 0.0f && f.keyCenter != 60)
            e.add ("keyCenter", juce::jlimit (0, 127, f.keyCenter));

        e.addUnlessDefault ("velocityTrack", e.held ("velocityTrack", f.velocityTrack), 3);

        if (f.hasEnvelope())
        {
            e.addUnlessDefault ("attack", e.held ("attack", f.attack)).addUnlessDefault ("hold", e.held ("hold", f.hold))
             .addUnlessDefault ("decay", e.held ("decay", f.decay))
             .addUnlessDefault ("sustain", e.held ("sustain", f.sustain * 100.0f), 3)
             .addUnlessDefault ("release", e.held ("release", f.release));

            if (f.attackCurve != AHDSREnvelopeDefinition::LINEAR)
                e.add ("attackCurve", curveName (f.attackCurve));
            if (f.decayCurve != AHDSREnvelopeDefinition::LINEAR)
                e.add ("decayCurve", curveName (f.decayCurve));
            if (f.releaseCurve != AHDSREnvelopeDefinition::LINEAR)
                e.add ("releaseCurve", curveName (f.releaseCurve));

            e.addDecimal ("depth", e.held ("depth", f.depth), 3);
        }

        return e.closed();
    }

    template <typename Definition>
    Attributes& addTiming (Attributes& e, const Definition& lfo)
    {
        return e.addDecimal ("rate", e.held ("rate", lfo.rate), 4).addUnlessDefault ("delay", e.held ("delay", lfo.delay))
                .addUnlessDefault ("fade", e.held ("fade", lfo.fade));
    }

    // The filter, vibrato and LFO elements a modulation gives, in that order.
    std::vector<std::string> modulationElements (const ModulationDefinition& m)
    {
        std::vector<std::string> elements;

        if (m.filter.has_value())
            elements.push_back (filterElement (*m.filter));

        if (m.vibrato.has_value())
        {
            Attributes e (InstrumentSchema::vibrato);
            addTiming (e, *m.vibrato).addDecimal ("depth", e.held ("depth", m.vibrato->depth), 3);
            elements.push_back (e.closed());
        }

        if (m.lfo.has_value())
        {
            Attributes e (InstrumentSchema::lfo);
            addTiming (e, *m.lfo).addUnlessDefault ("toPitch", e.held ("toPitch", m.lfo->toPitch), 3)
                .addUnlessDefault ("toCutoff", e.held ("toCutoff", m.lfo->toCutoff), 3)
                .addUnlessDefault ("toLevel", e.held ("toLevel", m.lfo->toLevel), 3);
            elements.push_back (e.closed());
        }

        return elements;
    }

    std::string controllersElement (const ControllersDefinition& c)
    {
        Attributes e (InstrumentSchema::controllers);
        e.addUnlessDefault ("modWheelToVibrato", e.held ("modWheelToVibrato", c.modWheelToVibrato), 3);

        if (! c.volume)
            e.add ("volume", "false");
        if (! c.expression)
            e.add ("expression", "false");
        if (! c.pan)
            e.add ("pan", "false");

        if (c.cutoffCC >= 0 && c.cutoffCC <= 127)
            e.add ("cutoffCC", c.cutoffCC).addDecimal ("cutoffCCDepth", e.held ("cutoffCCDepth", c.cutoffCCDepth), 3);

        return e.closed();
    }

    void writeSound (DocumentText& doc, const ImportedSound& sound)
    {
        if (! sound.origin.empty())
            doc.line (2, comment (sound.origin));

        Attributes a (InstrumentSchema::poolSound);
        a.add ("name", sound.name);

        if (sound.xFade)
            a.add ("xFade", "true");

        doc.line (2, a.open());

        for (const auto& layer : sound.layers)
        {
            if (layer.takes.empty())
                continue;

            Attributes e (InstrumentSchema::soundElement);
            e.addUnlessDefault ("velocityRangeFrom", layer.velocityFrom);
            e.addDecimal ("velocityRangeTo", layer.velocityTo);

            if (sound.xFade)
                e.addDecimal ("xFadeVelocityTo", layer.xFadeTo >= 0.0f ? layer.xFadeTo : layer.velocityTo);

            e.addUnlessDefault ("gainDb", layer.gainDb, 3);

            if (layer.takes.size() > 1 && layer.roundRobin == SoundElementDefinition::CYCLE)
                e.add ("roundRobinType", "CYCLE");
            else if (layer.takes.size() > 1 && layer.roundRobin == SoundElementDefinition::RANDOM)
                e.add ("roundRobinType", "RANDOM");

            e.add ("sample", layer.takes.front().sample).addLoop (layer.takes.front().loop);

            if (layer.takes.size() == 1)
            {
                doc.line (3, e.closed());
                continue;
            }

            doc.line (3, e.open());

            for (size_t i = 1; i < layer.takes.size(); ++i)
            {
                Attributes t (InstrumentSchema::sample);
                t.add ("name", layer.takes[i].sample).addLoop (layer.takes[i].loop);
                doc.line (4, t.closed());
            }

            doc.line (3, "</SoundElement>");
        }

        doc.line (2, "</Sound>");
    }

    void writePlacement (DocumentText& doc, const ImportedPlacement& p)
    {
        Attributes a (InstrumentSchema::placement);
        a.add ("name", p.sound).add ("noteRangeFrom", p.noteFrom).add ("noteRangeTo", p.noteTo).add ("centerNote", p.centerNote);
        a.addUnlessDefault ("gainDb", p.gainDb, 3);

        if (p.tuneSt != 0)
            a.add ("tuneSt", p.tuneSt);

        a.addUnlessDefault ("tuneCt", p.tuneCt, 3).addUnlessDefault ("pan", p.pan, 4);

        if (p.layer != 0)
            a.add ("layer", p.layer);

        if (p.soundSet != 0)
            a.add ("soundSet", p.soundSet);

        if (p.oneShot)
            a.add ("oneShot", "true");

        if (p.releaseTrigger)
        {
            a.add ("trigger", "release");
            a.addUnlessDefault ("releaseDecayDb", p.releaseDecayDb, 3);
        }

        if (! p.velocityCurve.empty())
            a.add ("velocityCurve", p.velocityCurve);

        if (! p.chokeGroup.empty())
            a.add ("chokeGroup", p.chokeGroup);

        if (! p.chokedBy.empty())
            a.add ("chokedBy", p.chokedBy);

        if (! p.chokeGroup.empty() || ! p.chokedBy.empty())
            a.addUnlessDefault ("chokeTime", a.held ("chokeTime", p.chokeTime));

        std::vector<std::string> children;

        if (p.envelope.has_value())
            children.push_back (envelopeElement (*p.envelope));

        for (auto& element : modulationElements (p.modulation))
            children.push_back (std::move (element));

        if (children.empty())
        {
            doc.line (4, a.closed());
            return;
        }

        doc.line (4, a.open());

        for (const auto& child : children)
            doc.line (5, child);

        doc.line (4, "</Sound>");
    }

    void writePatch (DocumentText& doc, const ImportedPatch& patch)
    {
        if (! patch.origin.empty())
            doc.line (2, comment (patch.origin));

        doc.line (2, Attributes (InstrumentSchema::patch).add ("name", patch.name).open());

        // At least one voice: a patch of none would be silent.
        Attributes setup (InstrumentSchema::setup);
        setup.add ("numVoices", std::max (1, setup.held ("numVoices", patch.numVoices)));
        setup.addUnlessDefault ("veloSens", patch.veloSens, 3);

        if (! patch.velocityCurve.empty())
            setup.add ("velocityCurve", patch.velocityCurve);

        doc.line (3, setup.closed());

        doc.line (3, envelopeElement (patch.envelope));

        for (const auto& element : modulationElements (patch.modulation))
            doc.line (3, element);

        if (patch.controllers.has_value())
            doc.line (3, controllersElement (*patch.controllers));

        if (patch.chokeReleaseTime > 0.0f)
        {
            doc.line (3, comment ("simple legato lets the mono key groups choke one-shot notes over the release time"));
            doc.line (3, Attributes (InstrumentSchema::legato).add ("mode", "SIMPLE").addDecimal ("releaseTime", patch.chokeReleaseTime).closed());
        }

        if (! patch.keyswitches.empty())
        {
            doc.line (3, Attributes (InstrumentSchema::keyswitches).add ("rangeFromKey", patch.keyswitchFromKey)
                                                                  .add ("rangeToKey", patch.keyswitchToKey).open());

            for (const auto& k : patch.keyswitches)
                doc.line (4, Attributes (InstrumentSchema::keyswitch).add ("name", k.name).add ("key", k.key).add ("parameter", k.soundSet)
                                                                     .add ("permanent", k.permanent ? "true" : "false").closed());

            doc.line (3, "</Keyswitches>");
        }

        if (! patch.keyGroups.empty())
        {
            doc.line (3, "<KeyGroups>");

            for (const auto& g : patch.keyGroups)
            {
                Attributes a (InstrumentSchema::keyGroup);
                a.add ("name", g.name).add ("rangeFromKey", g.fromKey).add ("rangeToKey", g.toKey);

                if (g.mono)
                    a.add ("mono", "true");

                doc.line (4, a.closed());
            }

            doc.line (3, "</KeyGroups>");
        }

        doc.line (3, "<Sounds>");

        for (const auto& p : patch.placements)
            writePlacement (doc, p);

        doc.line (3, "</Sounds>");
        doc.line (2, "</Patch>");
    }

    //==========================================================================
    // Files

    [[noreturn]] void fail (const juce::String& message)
    {
        // Being noreturn, this lets a function that returns a value end in a call to it.
        throw ImportError (message.toStdString());
    }

    // A folder that removes itself unless kept: whatever fails, nothing stays behind.
    struct WorkFolder
    {
        // Takes charge of a path, not of an existing folder: the caller creates it. Whoever moves
        // the folder away must set kept, or the destructor deletes whatever is at the old path.
        explicit WorkFolder (juce::File f) : folder (std::move (f)) {}
        ~WorkFolder()
        {
            if (! kept)
                folder.deleteRecursively (false);   // never into what the links point at
        }

        juce::File folder;
        bool kept = false;
    };

    bool rename (const juce::File& from, const juce::File& to)
    {
        // The error code form reports failure instead of throwing, so moveIntoPlace can put the
        // earlier import back before it fails.
        std::error_code ec;
        std::filesystem::rename (from.getFullPathName().toStdString(), to.getFullPathName().toStdString(), ec);
        return ! ec;
    }

    // The extension of the format that actually reads the file, since the
    // packer picks readers by extension and a source may name its files freely.
    juce::String extensionFor (const juce::File& file, juce::AudioFormatManager& formats)
    {
        const auto reader = openAudioFile (file, formats);

        if (reader == nullptr)
            fail (file.getFullPathName() + ": not an audio file vh-import reads (WAV, AIFF, FLAC, Ogg Vorbis)");

        const auto format = reader->getFormatName();

        // The file's own extension stays if it belongs to the format that read the file. An AIFF
        // file called "snare.wav" fails this test and gets the first extension the AIFF format
        // lists.
        if (auto* byExtension = formats.findFormatForFileExtension (file.getFileExtension()))
            if (byExtension->getFormatName() == format)
                return file.getFileExtension();

        for (auto* f : formats)
            if (f->getFormatName() == format && ! f->getFileExtensions().isEmpty())
                return f->getFileExtensions()[0];

        fail (file.getFullPathName() + ": not an audio file vh-import reads (WAV, AIFF, FLAC, Ogg Vorbis)");
    }

    // Fills samplesFolder with one file per sample, named as the container will name it, and
    // records which source each came from. The first sample that cannot be staged ends the import;
    // what was staged before it goes with the work folder.
    void stageSamples (const ImportedInstrument& instrument, const juce::File& samplesFolder, const juce::File& transientFolder,
                       std::vector<std::pair<juce::String, juce::String>>& stagedToSource)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::set<std::string> names;

        for (const auto& s : instrument.samples)
        {
            // A name must come through sampleName unchanged. "../kick" would come out as "kick",
            // so it is refused here and cannot lead out of samplesFolder.
            if (s.name.empty() || InstrumentWriter::sampleName (s.name) != s.name)
                fail ("the sample name \"" + juce::String (s.name) + "\" cannot be used in a container (from "
                      + s.file.getFullPathName() + ")");

            // Names are compared without extension, since the container knows samples by name
            // alone: "kick" from a WAV and "kick" from a FLAC file collide.
            if (! names.insert (s.name).second)
                fail ("two samples are named \"" + juce::String (s.name) + "\" (one of them " + s.file.getFullPathName() + ")");

            if (! s.file.existsAsFile())
                fail (s.file.getFullPathName() + ": the sample file does not exist");

            // The extension is appended, not swapped in, so a sample named "kick.soft" keeps its
            // dot and becomes "kick.soft.wav". A "/" in the name makes subfolders, which are
            // created next.
            const auto staged = samplesFolder.getChildFile (juce::String (s.name) + extensionFor (s.file, formats));

            if (! staged.getParentDirectory().createDirectory())
                fail (staged.getParentDirectory().getFullPathName() + ": cannot be made");

            // Files in the transient folder go away after the import: copied, never linked.
            const bool transient = transientFolder != juce::File() && s.file.isAChildOf (transientFolder);
            const bool linked = ! transient && s.file.createSymbolicLink (staged, false);

            // Where a link cannot be made, the file is copied instead; only when both fail does
            // the import stop.
            if (! linked && ! s.file.copyFileTo (staged))
                fail (s.file.getFullPathName() + ": cannot be linked or copied into " + samplesFolder.getFullPathName());

            stagedToSource.emplace_back (staged.getFullPathName(), s.file.getFullPathName());
        }
    }

    juce::String sourcePaths (juce::String message, const std::vector<std::pair<juce::String, juce::String>>& stagedToSource)
    {
        // The staged paths lie in a hidden folder that is gone by the time the message is read, so
        // each is replaced by the path of its source file.
        for (const auto& [staged, source] : stagedToSource)
            message = message.replace (staged, source);

        return message;
    }

    bool isImportFile (const juce::String& name)
    {
        return name == InstrumentWriter::documentName || name == InstrumentWriter::containerName
            || name == InstrumentWriter::reportName;
    }
}

// Makes a container name from a source path: both kinds of slash separate parts, and parts left
// empty vanish. "../Drums\Kick: 1" becomes "Drums/Kick_ 1". The result can be empty, as for "..",
// and stageSamples refuses an empty name. An extension is not removed.
std::string InstrumentWriter::sampleName (const std::string& path)
{
    // Long enough for any real library, short enough for every file system.
    constexpr size_t maxPartBytes = 200;
    constexpr size_t maxParts = 16;

    std::vector<std::string> parts;
    std::string part;

    auto finish = [&]
    {
        // Stripping leading dots turns "." and ".." into empty parts, which are then dropped, and
        // keeps a part from naming a hidden file.
        while (! part.empty() && (part.front() == '.' || part.front() == ' '))
            part.erase (0, 1);

        while (! part.empty() && part.back() == ' ')
            part.pop_back();

        if (part.size() > maxPartBytes)
        {
            part.resize (maxPartBytes);
            part = xmlSafe (part);   // a character cut in two becomes "?"
        }

        // Parts after the sixteenth are dropped, so two very deep paths can end up with the same
        // name; stageSamples then reports the duplicate.
        if (! part.empty() && parts.size() < maxParts)
            parts.push_back (part);

        part.clear();
    };

    // Cleaning comes before the split, so the "?" put in for a broken byte turns into "_" like any
    // other "?".
    for (const char c : xmlSafe (path))
    {
        if (c == '/' || c == '\\')
            finish();
        else
            part += (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') ? '_' : c;
    }

    finish();

    std::string out;

    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;

    return out;
}

// Builds the whole document in memory and touches no file. Sounds come first as a pool, and the
// patches after them place those sounds by name.
std::string InstrumentWriter::document (const ImportedInstrument& instrument, const std::string& importer)
{
    DocumentText doc;
    doc.line (0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    doc.line (0, comment ("Imported from " + instrument.origin + " by vh-import (" + importer + ")"));
    doc.line (0, "<Instrument>");
    writeAbout (doc, instrument);

    doc.line (1, "<Sounds>");

    for (const auto& sound : instrument.sounds)
        writeSound (doc, sound);

    doc.line (1, "</Sounds>");
    doc.line (1, "<Patches>");

    for (const auto& patch : instrument.patches)
        writePatch (doc, patch);

    doc.line (1, "</Patches>");
    doc.line (0, "</Instrument>");
    return doc.str();
}

// Throws unless the folder can be created or replaced, and changes nothing itself. It runs before
// any staging, so a wrong destination is reported before samples are copied or packed.
void InstrumentWriter::checkDestination (const juce::File& folder, Form form)
{
    if (folder.existsAsFile())
        fail (folder.getFullPathName() + ": is a file; vh-import writes a folder");

    if (! folder.getParentDirectory().isDirectory())
        fail (folder.getFullPathName() + ": the folder it would go into does not exist");

    if (! folder.isDirectory())
        return;

    // A samples folder is accepted only next to a report, which finish writes last: it marks the
    // folder as a finished import and not as someone's own collection of samples.
    const bool stagedBefore = form == Form::staged && folder.getChildFile (reportName).existsAsFile();

    // The listing does not leave out hidden entries, so one stray dot file is enough to refuse the
    // folder.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto name = entry.getFile().getFileName();

        if (entry.isDirectory() && stagedBefore && name == samplesName)
            continue;

        if (entry.isDirectory() || ! isImportFile (name))
            fail (folder.getFullPathName() + ": holds " + name.quoted() + "; vh-import writes only into a new or empty "
                  "folder, or replaces an earlier import (" + documentName + ", " + containerName + ", " + reportName
                  + (form == Form::staged ? juce::String (", ") + samplesName + "/" : juce::String()) + ")");
    }
}

namespace
{
    // Moves the finished work folder into place, replacing an earlier import.
    void moveIntoPlace (WorkFolder& work, const juce::File& folder)
    {
        const auto parent = folder.getParentDirectory();

        if (folder.isDirectory())
        {
            // An earlier import: moved aside, replaced, then removed; put back if the replacement fails.
            const auto old = parent.getNonexistentChildFile ("." + folder.getFileName() + ".replaced", "", false);

            if (! rename (folder, old))
                fail (folder.getFullPathName() + ": cannot be replaced");

            if (! rename (work.folder, folder))
            {
                // The work folder is still unkept at this point, so the failure below also removes
                // it.
                rename (old, folder);
                fail (folder.getFullPathName() + ": cannot be replaced");
            }

            // The new import is already in place, so a failure to delete the old one is not
            // reported; at worst the hidden folder stays.
            old.deleteRecursively (false);
        }
        else if (! rename (work.folder, folder))
        {
            fail (folder.getFullPathName() + ": cannot be made");
        }

        // Set only after the rename has succeeded: each failure above leaves it false, and the
        // work folder is deleted as the exception unwinds.
        work.kept = true;
    }

    juce::String packerFailure (const ContainerPacker::Outcome& outcome,
                                const std::vector<std::pair<juce::String, juce::String>>& stagedToSource)
    {
        juce::String message;

        if (outcome.setupHasErrors)
            message << "the imported setup document does not pass the checker (a fault of vh-import):\n"
                    << outcome.setupFindings.joinIntoString ("\n") << "\n";

        message << outcome.errors.joinIntoString ("\n");
        return sourcePaths (message.trimEnd(), stagedToSource);
    }

    // An import taking shape in a hidden folder beside its destination (on the
    // same file system, so that it moves into place with a rename): the
    // samples staged, the document written. Removed unless finished.
    struct ImportInProgress
    {
        // If a step in here throws, the work member is already built and its destructor removes
        // the half-made folder.
        ImportInProgress (const ImportedInstrument& instrument, const std::string& importer,
                          const juce::File& destination, const juce::File& transientFolder)
            : work (destination.getParentDirectory().getNonexistentChildFile ("." + destination.getFileName() + ".importing", "", false))
        {
            if (! work.folder.createDirectory())
                fail (work.folder.getFullPathName() + ": cannot be made (is "
                      + destination.getParentDirectory().getFullPathName() + " writable?)");

            stageSamples (instrument, samples, transientFolder, stagedToSource);

            // An instrument without samples has staged nothing, so the folder named in the
            // packer's options would not exist yet.
            if (! samples.isDirectory())
                samples.createDirectory();

            writeText (setup, InstrumentWriter::document (instrument, importer));
        }

        // The report written, and the whole moved into place.
        void finish (const ImportedInstrument& instrument, const juce::File& destination)
        {
            // Written after the packer has accepted the import, so a report is found only with a
            // finished one.
            writeText (work.folder.getChildFile (InstrumentWriter::reportName), instrument.report.text());
            moveIntoPlace (work, destination);
        }

        // What the packer reads the staged import from, as vh-pack does: a stereo
        // file is one stereo sample.
        ContainerPacker::Options packOptions() const
        {
            ContainerPacker::Options options;
            options.setup = setup;
            options.samples = samples;
            return options;
        }

        static void writeText (const juce::File& file, const juce::String& text)
        {
            // The two false flags give UTF-8 without a byte order mark, as the document's first
            // line declares, and "\n" keeps line ends the same on every platform.
            if (! file.replaceWithText (text, false, false, "\n"))
                fail (file.getFullPathName() + ": cannot be written");
        }

        // Must stay the first member: samples and setup are initialised from its folder, and
        // members are built in the order they are declared.
        WorkFolder work;
        const juce::File samples { work.folder.getChildFile (InstrumentWriter::samplesName) };
        const juce::File setup { work.folder.getChildFile (InstrumentWriter::documentName) };
        std::vector<std::pair<juce::String, juce::String>> stagedToSource;
    };
}

void InstrumentWriter::checkPlays (const ImportedInstrument& instrument, const std::string& document)
{
    PatchBank bank;
    Configurator().configurePatchBankFromXML (document, bank);

    for (const auto& patch : bank.patchDefinitions)
        if (const auto why = PatchSoundCheck::whyNothingSounds (patch); why.isNotEmpty())
            fail (juce::String (instrument.origin) + ": nothing of it plays in the patch " + juce::String (patch.name).quoted() + " ("
                  + why + "); what the import did and did not map:\n" + instrument.report.text().trimEnd());
}

void InstrumentWriter::write (const ImportedInstrument& instrument, const std::string& importer,
                              const juce::File& folder, const Progress& progress)
{
    checkDestination (folder);
    checkPlays (instrument, document (instrument, importer));
    ImportInProgress import (instrument, importer, folder, {});

    auto options = import.packOptions();
    options.output = import.work.folder.getChildFile (containerName);
    const auto outcome = ContainerPacker::pack (options, progress);

    if (! outcome.ok)
        fail (packerFailure (outcome, import.stagedToSource));

    import.samples.deleteRecursively (false);
    import.finish (instrument, folder);
}

void InstrumentWriter::stage (const ImportedInstrument& instrument, const std::string& importer,
                              const juce::File& folder, const juce::File& transientFolder)
{
    checkDestination (folder, Form::staged);
    checkPlays (instrument, document (instrument, importer));
    ImportInProgress import (instrument, importer, folder, transientFolder);

    // What packing would refuse is refused now, not when the folder is packed.
    const auto outcome = ContainerPacker::check (import.packOptions());

    if (! outcome.ok)
        fail (packerFailure (outcome, import.stagedToSource));

    import.finish (instrument, folder);
}
