/*
 * Turns the loop metadata of a WAV or AIFF file into one loop in the setup document's terms.
 * fromMetadata picks the format by its keys, the function for that format finds the start and end
 * frames, and place checks the range for both. Whatever is changed or left out on the way is told
 * in the remarks, which can be filled with or without a loop.
 */
#include "SourceLoop.h"

#include <map>

namespace
{
    // A missing key yields an empty string and so 0, the same as a stored "0"; callers that need
    // the difference ask containsKey.
    juce::int64 number (const juce::StringPairArray& metadata, const juce::String& key)
    {
        return metadata[key].trim().getLargeIntValue();
    }

    juce::String frames (juce::int64 start, juce::int64 end)
    {
        return "frames " + juce::String (start) + " to " + juce::String (end);
    }

    // The loop if it lies inside the sample the way the plug-in needs it; a remark otherwise.
    void place (SourceLoop::Found& found, const juce::String& what, const juce::String& mode,
                juce::int64 start, juce::int64 end, juce::int64 numFrames)
    {
        // Both ends are inclusive: in a sample of 1000 frames, 0 to 999 is the longest loop
        // accepted, while 500 to 1000 and 5 to 5 are turned down. The check also keeps the casts
        // to int below in range as long as numFrames itself fits an int.
        if (start < 0 || start >= end || end >= numFrames)
        {
            found.remarks.add (what + " (" + frames (start, end) + ") does not lie inside the sample's "
                               + juce::String (numFrames) + " frames with its start before its end; left out");
            return;
        }

        found.loop = SourceLoop { mode, (int) start, (int) end };
    }

    // "smpl": loops 0 .. NumSampleLoops - 1, each with Start and End (its last frame) and a Type.
    SourceLoop::Found fromWav (const juce::StringPairArray& metadata, juce::int64 numFrames)
    {
        SourceLoop::Found found;
        const auto count = number (metadata, "NumSampleLoops");

        // Without the key test, a count with no loop data behind it would read as a loop starting
        // at frame 0.
        if (count <= 0 || ! metadata.containsKey ("Loop0Start"))
            return found;

        if (count > 1)
            found.remarks.add ("the file holds " + juce::String (count) + " loops; the first is shown");

        switch (number (metadata, "Loop0Type"))
        {
            case 0:  break;
            case 1:  found.remarks.add ("the file's loop plays forward and backward; it is shown as a forward loop"); break;
            case 2:  found.remarks.add ("the file's loop plays backward; it is shown as a forward loop"); break;
            default: found.remarks.add ("the file's loop has the maker's own type " + metadata["Loop0Type"]
                                        + "; it is shown as a forward loop"); break;
        }

        // In the "smpl" chunk a play count of 0 means an endless loop, which needs no remark.
        if (const auto plays = number (metadata, "Loop0PlayCount"); plays > 0)
            found.remarks.add ("the file's loop plays " + juce::String (plays)
                               + " times; the plug-in repeats it for as long as the loop mode says");

        place (found, "the file's loop", "continuous", number (metadata, "Loop0Start"), number (metadata, "Loop0End"), numFrames);
        return found;
    }

    // "INST" names a sustain loop (Loop0) and a release loop (Loop1) by their start
    // and end markers; "MARK" gives each marker's position (the frames before it).
    SourceLoop::Found fromAiff (const juce::StringPairArray& metadata, juce::int64 numFrames)
    {
        SourceLoop::Found found;
        std::map<juce::int64, juce::int64> markers;

        // Loops name their markers by identifier, not by position in the list, hence the map.
        // Should two markers share an identifier, the later one wins.
        for (int i = 0; i < (int) number (metadata, "NumCuePoints"); ++i)
        {
            const auto cue = "Cue" + juce::String (i);
            markers[number (metadata, cue + "Identifier")] = number (metadata, cue + "Offset");
        }

        // In AIFF, type 0 means no loop, 1 forward and 2 forward and backward.
        const bool sustain = number (metadata, "Loop0Type") != 0;
        const bool release = number (metadata, "Loop1Type") != 0;

        if (! sustain && ! release)
            return found;

        if (sustain && release)
            found.remarks.add ("the file's release loop is left out: a sample has one loop");

        // The sustain loop takes precedence, so the release loop is used only when it stands
        // alone.
        const auto prefix = juce::String (sustain ? "Loop0" : "Loop1");
        const auto what = juce::String (sustain ? "the file's sustain loop" : "the file's release loop");

        if (number (metadata, prefix + "Type") == 2)
            found.remarks.add (what + " plays forward and backward; it is shown as a forward loop");

        const auto startMarker = markers.find (number (metadata, prefix + "StartIdentifier"));
        const auto endMarker = markers.find (number (metadata, prefix + "EndIdentifier"));

        // Identifiers are looked up rather than taken on trust, as the iterators are dereferenced
        // below.
        if (startMarker == markers.end() || endMarker == markers.end())
        {
            found.remarks.add (what + " names a marker the file lacks; left out");
            return found;
        }

        // The end marker stands before the frame of its number, hence the minus one: markers at
        // 200 and 1000 give the loop 200 to 999. Two markers at the same position put the end
        // before the start, which place refuses.
        place (found, what, sustain ? "sustain" : "continuous", startMarker->second, endMarker->second - 1, numFrames);
        return found;
    }
}

juce::String SourceLoop::attributes() const
{
    return "loopMode=\"" + mode + "\" loopStart=\"" + juce::String (start) + "\" loopEnd=\"" + juce::String (end) + "\"";
}

SourceLoop::Found SourceLoop::fromMetadata (const juce::StringPairArray& metadata, juce::int64 numFrames)
{
    // AIFF's reader reports NumSampleLoops too (always 2), so its marker keys tell the formats apart.
    if (metadata.containsKey ("Loop0StartIdentifier"))
        return fromAiff (metadata, numFrames);

    // Also the way for metadata of any other format; without WAV's loop keys the result is simply
    // empty.
    return fromWav (metadata, numFrames);
}
