#pragma once

// The name of the plug-in this code runs in: Vormak_Halvic, or the name of an
// instrument built with `make instrument`. It names the files the plug-in looks
// for (NAME.bin, NAME.xml, NAME.png) and is what a host shows.
//
// The shared code is compiled once and linked into every instrument's format
// binaries, so it cannot carry a name of its own: each plug-in binary defines
// this function from its own build settings (the format wrappers compile
// PluginIdentity.cpp; tests and tools take Vormak_Halvic's from vh_identity).
namespace PluginIdentity
{
const char* name() noexcept;
}
