#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The loop a source audio file carries for samplers, read from the metadata the
// framework's readers report, in the terms of the setup document: a mode and the
// first and last frame of the loop (both inclusive). Instrument makers paste it
// as a SoundElement's or Sample's loop attributes.
//
// WAV keeps loops in its "smpl" chunk: start and end are frame numbers, the end
// being the last frame played. The chunk does not say whether a loop belongs to
// the held note only, so it is read as a continuous loop, as samplers commonly
// read it. AIFF keeps a sustain loop and a release loop in its "INST" chunk,
// each between two markers of its "MARK" chunk; a marker lies between frames,
// so the frame before the end marker is the loop's last. The sustain loop is a
// sustain loop here; a release loop alone is read as a continuous one, the
// nearest mode that still loops after the key is let go. A FLAC file's loop
// reaches here in the WAV keys (see FlacMetadata).
struct SourceLoop
{
    juce::String mode;   // "continuous" or "sustain"
    int start = 0;
    int end = 0;         // the loop's last frame

    // The attributes to paste: loopMode="..." loopStart="..." loopEnd="...".
    juce::String attributes() const;

    struct Found;
    static Found fromMetadata (const juce::StringPairArray& metadata, juce::int64 numFrames);
};

struct SourceLoop::Found
{
    std::optional<SourceLoop> loop;
    // What the file holds that the loop above leaves out or changes: further
    // loops, another play direction, a loop that does not fit the sample.
    juce::StringArray remarks;
};
