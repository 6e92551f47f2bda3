#pragma once

#include <juce_core/juce_core.h>

// What a FLAC file carries for samplers beyond its audio, which the framework's
// FLAC reader does not report: its loop and root note, in the keys the
// framework's WAV reader gives the same facts ("MidiUnityNote",
// "NumSampleLoops", "Loop0Start", "Loop0End" (the loop's last frame),
// "Loop0Type", "Loop0PlayCount"), so that SourceLoop and the importers read a
// FLAC file as they read a WAV one.
//
// Two places hold them. Encoders that keep a WAV file's foreign chunks (flac
// --keep-foreign-metadata) store its RIFF chunks, "smpl" among them, in
// APPLICATION blocks with the id "riff"; tagging tools write the loop as the
// Vorbis comments LOOPSTART and LOOPLENGTH (frames). A "smpl" chunk wins over
// the comments. Anything else, and anything damaged, yields nothing: the file
// is untrusted, so every length is checked against what the file holds.
namespace FlacMetadata
{
juce::StringPairArray read (const juce::File& file);
juce::StringPairArray read (juce::InputStream& in);
}
