#pragma once

#include <juce_core/juce_core.h>

// Where an installed plug-in finds its instrument: the folder holding the
// installed bundle (X.vst3, X.lv2, X.component), or the executable's folder
// otherwise. An LV2 bundle is itself searched first, since LV2 hosts take every
// entry of an LV2 folder for a bundle and complain about a container lying
// beside one.
//
// Stateless; callable from any thread.
namespace DataFolder
{
// The name of one of the instrument's files: "bin" names the container,
// "xml" and "png" the loose setup document and background beside it.
juce::String fileName (const char* extension);

// The folders searched for the plug-in whose code lies in applicationFile,
// in the order they are tried.
juce::Array<juce::File> candidates (const juce::File& applicationFile);

// The first candidate that holds the container, or the last candidate when
// none does.
juce::File locate (const juce::File& applicationFile);
} // namespace DataFolder
