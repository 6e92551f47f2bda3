#pragma once

#include <string>

// The layouts of a container's sample table, shared by the reader and the
// packing tools.
//
// Layout 1, the entry "samples": records of mono samples (name, rate, length,
// bits, offset). Every build reads it, and containers holding only mono
// samples are written in it, byte for byte as they always were.
//
// Layout 2, the entry "samples.v2", is written when a sample has two channels.
// Its payload is a byte count B and B bytes: the record count, then records
// that add the channel count after the data offset. A stereo sample's frames
// are interleaved, left then right, each channel big-endian as in layout 1,
// and its length counts frames (pairs). After the entry comes a name length
// of 0.
//
// Why builds that know only layout 1 refuse such a container rather than
// misread it: they have no layout or version field to look at. What they do
// with a name they do not know is skip its entry by its byte count, and a name
// length of 0 or less ends their directory. So an older build skips
// "samples.v2", meets the 0 and ends the directory without having found a
// sample table, which it reports as a damaged container ("could not be read");
// nothing of the container plays. A layout field inside "samples" would not
// do: those builds would take it for the record count or the first record,
// and play the interleaved frames of a stereo sample as one channel of twice
// its length.
//
// Later layouts follow the same pattern ("samples.v3", ...), and this build
// refuses them by name, saying that they need a later version.
namespace SampleTableLayout
{
    constexpr int mono = 1;
    constexpr int withChannels = 2;
    constexpr int latestKnown = withChannels;

    constexpr const char* monoEntry = "samples";
    constexpr const char* versionedEntryPrefix = "samples.v";

    // Channels a sample may have.
    constexpr int maxChannels = 2;

    inline std::string entryName (int layout)
    {
        return layout == mono ? std::string (monoEntry) : versionedEntryPrefix + std::to_string (layout);
    }

    // The layout an entry's name gives, or 0 for a name that is no sample table.
    inline int layoutOf (const std::string& name)
    {
        if (name == monoEntry)
            return mono;

        const std::string prefix (versionedEntryPrefix);

        if (name.size() <= prefix.size() || name.size() > prefix.size() + 6 || name.compare (0, prefix.size(), prefix) != 0)
            return 0;

        int layout = 0;

        for (size_t i = prefix.size(); i < name.size(); ++i)
        {
            if (name[i] < '0' || name[i] > '9')
                return 0;

            layout = layout * 10 + (name[i] - '0');
        }

        return layout >= withChannels ? layout : 0;
    }
}
