#pragma once

#include <juce_core/juce_core.h>

// Where an installed plug-in finds its instrument: the folder holding the
// installed bundle (X.vst3, X.lv2, X.component, X.app), or the executable's
// folder otherwise. An LV2 bundle is itself searched first, since LV2 hosts take
// every entry of an LV2 folder for a bundle and complain about a container
// lying beside one.
//
// Stateless; callable from any thread.
namespace DataFolder
{
// How a system writes paths. Linux and macOS agree; Windows separates with
// backslashes (forward slashes accepted) and starts from a drive.
enum class PathStyle { posix, windows };

// The style of the system this code runs on.
PathStyle nativePathStyle() noexcept;

// The name of one of the instrument's files: "bin" names the container,
// "xml" and "png" the loose setup document and background beside it.
juce::String fileName (const char* extension);

// The folders searched for the plug-in whose code lies at applicationPath, in
// the order they are tried, written in the same style. Plain text work: no
// file is looked at, so every system's paths can be checked on any other.
//
// applicationPath is what the framework calls the current application file:
// the binary inside the bundle on Linux and Windows
// (X.vst3/Contents/x86_64-win/X.vst3), the bundle itself on macOS (the
// framework walks out of Contents/MacOS there); both forms are understood.
juce::StringArray candidatePaths (const juce::String& applicationPath, PathStyle style);

// candidatePaths of this system, as files.
juce::Array<juce::File> candidates (const juce::File& applicationFile);

// The first candidate that holds the container, or the last candidate when
// none does.
juce::File locate (const juce::File& applicationFile);
} // namespace DataFolder
