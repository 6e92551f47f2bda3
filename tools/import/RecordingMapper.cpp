#include "RecordingMapper.h"

#include "InstrumentWriter.h"

#include <algorithm>
#include <map>
#include <set>

namespace
{
    using Velocity = RecordingName::Velocity;

    constexpr int highestKey = 127;
    constexpr int loudest = 127;

    // Recordings end when their files do; a short fade on release keeps a note
    // let go early from clicking.
    constexpr float releaseSeconds = 0.25f;
    constexpr int voicesPerPatch = 64;

    std::string lower (std::string s)
    {
        for (auto& c : s)
            c = (char) std::tolower ((unsigned char) c);
        return s;
    }

    std::string inQuotes (const std::string& s) { return "\"" + s + "\""; }

    std::string keyText (int key) { return RecordingName::keyName (key) + " (" + std::to_string (key) + ")"; }

    const char* kindName (Velocity kind)
    {
        switch (kind)
        {
            case Velocity::layer:   return "a layer number";
            case Velocity::dynamic: return "a dynamic";
            case Velocity::value:   return "a MIDI velocity";
            case Velocity::none:    break;
        }

        return "none";
    }

    // The velocity slots of an instrument: its markers in order, each with the
    // MIDI velocities it answers.
    struct Slots
    {
        std::vector<int> markers;       // sorted
        std::vector<std::pair<int, int>> ranges;

        Slots (std::vector<int> sortedMarkers, bool evenly) : markers (std::move (sortedMarkers))
        {
            const int n = (int) markers.size();

            for (int i = 0; i < n; ++i)
            {
                if (evenly)
                    ranges.emplace_back (loudest * i / n + 1, loudest * (i + 1) / n);
                else
                    ranges.emplace_back (i == 0 ? 1 : markers[(size_t) i - 1] + 1, i == n - 1 ? loudest : markers[(size_t) i]);
            }
        }

        int indexOf (int marker) const
        {
            return (int) (std::lower_bound (markers.begin(), markers.end(), marker) - markers.begin());
        }
    };

    // The keys each root plays, roots sorted.
    std::vector<std::pair<int, int>> keyRanges (const std::vector<int>& roots, RecordingMapper::Spread spread)
    {
        using Spread = RecordingMapper::Spread;
        std::vector<std::pair<int, int>> ranges;
        const size_t n = roots.size();

        for (size_t i = 0; i < n; ++i)
        {
            const int root = roots[i];
            const bool first = i == 0, last = i + 1 == n;

            switch (spread)
            {
                case Spread::nearest:
                    // A key half-way between two roots goes to the one above: played lower, not higher.
                    ranges.emplace_back (first ? 0 : ranges.back().second + 1,
                                         last ? highestKey : root + (roots[i + 1] - root - 1) / 2);
                    break;
                case Spread::up:
                    ranges.emplace_back (root, last ? highestKey : roots[i + 1] - 1);
                    break;
                case Spread::down:
                    ranges.emplace_back (first ? 0 : roots[i - 1] + 1, root);
                    break;
                case Spread::none:
                    ranges.emplace_back (root, root);
                    break;
            }
        }

        return ranges;
    }

    class Mapper
    {
    public:
        Mapper (const std::vector<Recording>& r, RecordingMapper::Spread s) : recordings (r), spread (s) {}

        void instrument (const std::string& name, const std::vector<size_t>& files)
        {
            const auto kept = ofOneKind (name, files);
            std::map<int, std::vector<size_t>> byRoot;

            for (const auto i : kept)
                byRoot[rootOf (i)].push_back (i);

            std::vector<int> markers;

            for (const auto i : kept)
                if (recordings[i].name.velocityKind != Velocity::none)
                    markers.push_back (recordings[i].name.velocity);

            std::sort (markers.begin(), markers.end());
            markers.erase (std::unique (markers.begin(), markers.end()), markers.end());

            // Numbers 1, 2, ... N count layers, whatever their spelling.
            const bool counted = ! markers.empty() && markers.front() == 1 && markers.back() == (int) markers.size();
            const bool values = std::any_of (kept.begin(), kept.end(), [this] (size_t i) { return recordings[i].name.velocityKind == Velocity::value; });
            const Slots slots (markers, ! values || counted);

            const auto firstOfInstrument = mapping.placed.size();

            for (const auto& [root, rootFiles] : byRoot)
                placeRoot (name, root, rootFiles, slots);

            // The roots that kept a file, and the keys they play.
            std::vector<int> roots;

            for (auto p = mapping.placed.begin() + (long) firstOfInstrument; p != mapping.placed.end(); ++p)
                if (roots.empty() || roots.back() != p->root)
                    roots.push_back (p->root);

            const auto ranges = keyRanges (roots, spread);

            for (auto p = mapping.placed.begin() + (long) firstOfInstrument; p != mapping.placed.end(); ++p)
            {
                const auto at = (size_t) (std::find (roots.begin(), roots.end(), p->root) - roots.begin());
                p->lowKey = ranges[at].first;
                p->highKey = ranges[at].second;
            }
        }

        void leaveOut (size_t recording, const std::string& why) { mapping.leftOut.push_back ({ recording, why }); }

        int rootOf (size_t i) const { return recordings[i].fileRoot.value_or (recordings[i].name.key.value_or (-1)); }

        RecordingMapper::Mapping mapping;

    private:
        // Markers of one kind can be put in order; the instrument's most common
        // kind is taken, the files marked otherwise are left out.
        std::vector<size_t> ofOneKind (const std::string& name, const std::vector<size_t>& files)
        {
            std::map<Velocity, int> counts;
            std::map<Velocity, std::string> example;

            for (const auto i : files)
            {
                const auto kind = recordings[i].name.velocityKind;

                if (kind != Velocity::none && counts[kind]++ == 0)
                    example[kind] = recordings[i].name.velocityText;
            }

            auto chosen = Velocity::none;

            for (const auto& [kind, count] : counts)
                if (chosen == Velocity::none || count > counts[chosen])
                    chosen = kind;

            std::vector<size_t> kept;

            for (const auto i : files)
            {
                const auto kind = recordings[i].name.velocityKind;

                if (kind == Velocity::none || kind == chosen)
                    kept.push_back (i);
                else
                    leaveOut (i, "its velocity " + inQuotes (recordings[i].name.velocityText) + " is " + kindName (kind) + ", while the other files of "
                                 + inQuotes (name) + " give " + kindName (chosen) + " (as " + inQuotes (example[chosen]) + "): they cannot be put in one order");
            }

            return kept;
        }

        void placeRoot (const std::string& name, int root, std::vector<size_t> files, const Slots& slots)
        {
            const auto marked = [this] (size_t i) { return recordings[i].name.velocityKind != Velocity::none; };
            const auto firstMarked = std::find_if (files.begin(), files.end(), marked);

            if (firstMarked != files.end())
            {
                const auto example = recordings[*firstMarked].name.velocityText;

                for (const auto i : files)
                    if (! marked (i))
                        leaveOut (i, "it gives no velocity, while other files of " + inQuotes (name) + " on " + keyText (root)
                                     + " do (as " + inQuotes (example) + ")");

                files.erase (std::remove_if (files.begin(), files.end(), [&] (size_t i) { return ! marked (i); }), files.end());
            }

            // Each slot's takes; files claiming the same slot and take are all left out.
            std::map<int, std::map<int, std::vector<size_t>>> takesBySlot;

            for (const auto i : files)
            {
                const auto& n = recordings[i].name;
                takesBySlot[n.velocityKind == Velocity::none ? -1 : slots.indexOf (n.velocity)][n.take.value_or (1)].push_back (i);
            }

            for (auto& [slot, takes] : takesBySlot)
            {
                for (auto t = takes.begin(); t != takes.end();)
                {
                    if (t->second.size() > 1)
                    {
                        for (const auto i : t->second)
                        {
                            std::string others;

                            for (const auto j : t->second)
                                if (j != i)
                                    others += (others.empty() ? "" : ", ") + recordings[j].path;

                            const auto& n = recordings[i].name;
                            leaveOut (i, "it claims the same root, " + keyText (root) + ", velocity, "
                                         + (n.velocityText.empty() ? std::string ("none") : n.velocityText) + ", and take, "
                                         + std::to_string (t->first) + ", as " + others);
                        }

                        t = takes.erase (t);
                    }
                    else
                    {
                        ++t;
                    }
                }
            }

            std::vector<int> present;

            for (const auto& [slot, takes] : takesBySlot)
                if (! takes.empty())
                    present.push_back (slot);

            for (size_t k = 0; k < present.size(); ++k)
            {
                int low = 1, high = loudest;

                if (present[k] >= 0)
                {
                    const auto lastSlot = (int) slots.ranges.size() - 1;
                    low = slots.ranges[(size_t) (k == 0 ? 0 : present[k])].first;
                    high = slots.ranges[(size_t) (k + 1 == present.size() ? lastSlot : present[k + 1] - 1)].second;
                }

                const auto& takes = takesBySlot[present[k]];
                int number = 0;

                for (const auto& [take, only] : takes)
                {
                    RecordingMapper::Placed p;
                    p.recording = only.front();
                    p.instrument = name;
                    p.root = root;
                    p.lowVelocity = low;
                    p.highVelocity = high;
                    p.take = ++number;
                    p.takes = (int) takes.size();
                    mapping.placed.push_back (p);
                }
            }
        }

        const std::vector<Recording>& recordings;
        RecordingMapper::Spread spread;
    };

    std::string withoutExtension (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        const auto dot = path.find_last_of ('.');
        return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr (0, dot) : path;
    }

    std::string sampleNameOf (const Recording& r) { return InstrumentWriter::sampleName (withoutExtension (r.path)); }

    // Velocities as the engine chooses layers: above `from`, up to `to`;
    // half-way between steps, so that no rounding moves a step over.
    float velocityFrom (int lowVelocity) { return lowVelocity <= 1 ? 0.0f : ((float) lowVelocity - 0.5f) / 127.0f; }
    float velocityTo (int highVelocity) { return highVelocity >= loudest ? 1.0f : ((float) highVelocity + 0.5f) / 127.0f; }
}

RecordingMapper::Mapping RecordingMapper::map (const std::vector<Recording>& recordings, Spread spread, const std::string& folderName)
{
    Mapper mapper (recordings, spread);

    // Instruments in the order their first files come, named as first spelt.
    std::vector<std::string> order;
    std::map<std::string, std::pair<std::string, std::vector<size_t>>> instruments;

    for (size_t i = 0; i < recordings.size(); ++i)
    {
        const auto& r = recordings[i];

        if (r.numChannels > 2)
        {
            mapper.leaveOut (i, "it has " + std::to_string (r.numChannels) + " channels; a recording here has one or two");
            continue;
        }

        if (! r.name.problem.empty())
        {
            mapper.leaveOut (i, "its name cannot be read: " + r.name.problem);
            continue;
        }

        if (mapper.rootOf (i) < 0)
        {
            mapper.leaveOut (i, "its name gives no note, and the file no root key");
            continue;
        }

        const auto name = r.name.instrument.empty() ? folderName : r.name.instrument;
        auto& entry = instruments[lower (name)];

        if (entry.second.empty())
        {
            entry.first = name;
            order.push_back (lower (name));
        }

        entry.second.push_back (i);
    }

    for (const auto& key : order)
        mapper.instrument (instruments[key].first, instruments[key].second);

    auto mapping = std::move (mapper.mapping);
    std::sort (mapping.leftOut.begin(), mapping.leftOut.end(), [] (const LeftOut& a, const LeftOut& b) { return a.recording < b.recording; });
    return mapping;
}

void RecordingMapper::build (const Mapping& mapping, const std::vector<Recording>& recordings, ImportedInstrument& instrument)
{
    auto& report = instrument.report;

    for (const auto& p : mapping.placed)
    {
        const auto& r = recordings[p.recording];
        instrument.samples.push_back ({ sampleNameOf (r), r.file, r.numChannels, r.numFrames, r.sampleRate });

        if (r.numChannels == 2)
            report.imported ("stereo files");

        if (r.loop.isOn())
            report.imported ("loops");

        if (r.fileRoot.has_value() && r.name.key.has_value() && *r.fileRoot != *r.name.key)
            report.note (r.path + ": the file's own root key is " + keyText (*r.fileRoot) + ", its name says " + keyText (*r.name.key)
                         + "; the file's is used");
    }

    report.imported ("files", (int) mapping.placed.size());

    for (auto p = mapping.placed.begin(); p != mapping.placed.end();)
    {
        const auto instrumentEnd = std::find_if (p, mapping.placed.end(), [&] (const Placed& q) { return q.instrument != p->instrument; });

        ImportedPatch patch;
        patch.name = p->instrument;
        patch.origin = "the recordings of " + inQuotes (p->instrument) + ", mapped by their names";
        patch.numVoices = voicesPerPatch;
        patch.envelope.releaseTime = releaseSeconds;

        for (auto s = p; s != instrumentEnd;)
        {
            const auto soundEnd = std::find_if (s, instrumentEnd, [&] (const Placed& q) { return q.root != s->root; });

            ImportedSound sound;
            sound.name = p->instrument + " " + RecordingName::keyName (s->root);
            sound.origin = "root " + keyText (s->root) + (recordings[s->recording].fileRoot ? " (the files' own)" : "") + ": ";

            for (auto l = s; l != soundEnd;)
            {
                const auto layerEnd = std::find_if (l, soundEnd, [&] (const Placed& q) { return q.lowVelocity != l->lowVelocity; });

                ImportedLayer layer;
                layer.velocityFrom = velocityFrom (l->lowVelocity);
                layer.velocityTo = velocityTo (l->highVelocity);

                for (auto t = l; t != layerEnd; ++t)
                {
                    const auto& r = recordings[t->recording];
                    layer.takes.push_back ({ sampleNameOf (r), r.loop });
                    sound.origin += (t == s ? "" : ", ") + r.path;
                }

                if (layer.takes.size() > 1)
                {
                    layer.roundRobin = SoundElementDefinition::CYCLE;
                    report.imported ("round robins");
                }

                sound.layers.push_back (std::move (layer));
                report.imported ("velocity layers");
                l = layerEnd;
            }

            ImportedPlacement placement;
            placement.sound = sound.name;
            placement.noteFrom = s->lowKey;
            placement.noteTo = s->highKey;
            placement.centerNote = s->root;

            // A stereo file is one stereo sample: its sound is placed once.
            instrument.sounds.push_back (std::move (sound));
            patch.placements.push_back (placement);

            report.imported ("sounds");
            s = soundEnd;
        }

        instrument.patches.push_back (std::move (patch));
        report.imported ("instruments");
        p = instrumentEnd;
    }

    for (const auto& l : mapping.leftOut)
    {
        report.notMapped (filesLeftOut, recordings[l.recording].path);
        report.note (recordings[l.recording].path + " left out: " + l.why);
    }
}

juce::String RecordingMapper::table (const Mapping& mapping, const std::vector<Recording>& recordings)
{
    std::vector<std::vector<std::string>> rows { { "file", "instrument", "root", "keys", "velocities", "take" } };

    for (const auto& p : mapping.placed)
    {
        const auto& r = recordings[p.recording];
        rows.push_back ({ r.path, p.instrument, keyText (p.root) + (r.fileRoot ? " file" : ""),
                          RecordingName::keyName (p.lowKey) + ".." + RecordingName::keyName (p.highKey) + " ("
                              + std::to_string (p.lowKey) + "-" + std::to_string (p.highKey) + ")",
                          std::to_string (p.lowVelocity) + "-" + std::to_string (p.highVelocity),
                          p.takes > 1 ? std::to_string (p.take) + " of " + std::to_string (p.takes) : std::string ("-") });
    }

    std::vector<size_t> widths (rows.front().size(), 0);

    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max (widths[c], row[c].size());

    juce::String out;

    for (const auto& row : rows)
    {
        std::string line;

        for (size_t c = 0; c < row.size(); ++c)
            line += row[c] + (c + 1 < row.size() ? std::string (widths[c] - row[c].size() + 2, ' ') : "");

        out << juce::String::fromUTF8 (line.c_str()) << "\n";
    }

    if (! mapping.leftOut.empty())
    {
        out << "\nLeft out (" << (int) mapping.leftOut.size() << "):\n";

        for (const auto& l : mapping.leftOut)
            out << "  " << juce::String::fromUTF8 (recordings[l.recording].path.c_str()) << ": " << juce::String::fromUTF8 (l.why.c_str()) << "\n";
    }

    return out;
}
