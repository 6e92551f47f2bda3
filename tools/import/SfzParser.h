#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// Reads the text of an .sfz file and the files it #includes into regions, each
// holding every opcode that applies to it: those of its <global>, <master> and
// <group> first, then its own, in the order they were written, so that a later
// opcode overrides an earlier one of the same name. Nothing here knows what an
// opcode means; SfzImporter maps them.
//
// The files are untrusted: every size is capped, #include nesting is bounded
// and loops are refused, and anything that is not SFZ text stops the reading
// with an ImportError naming the file and line.

struct SfzOpcode
{
    std::string name;
    std::string value;     // after #define substitution, trimmed
    std::string where;     // "file.sfz:12", the file named relative to the first file's folder
    juce::File file;       // the file it was written in: relative paths start from its folder
    int noteShift = 0;     // <control>'s note_offset + 12 x octave_offset when it was written
};

struct SfzRegion
{
    std::vector<SfzOpcode> opcodes;   // inherited first, then the region's own
    std::string where;                // the <region> header
    std::string groupWhere;           // the <group> header it belongs to, or empty
    // <control>'s default_path when the region was read, and the file that set it.
    juce::String defaultPath;
    juce::File defaultPathFile;

    // The last opcode of that name, or nullptr.
    const SfzOpcode* find (const std::string& name) const noexcept;
};

struct SfzDocument
{
    std::vector<SfzRegion> regions;
    // What the text holds that no region carries: headers other than the five
    // the importer maps, <control> opcodes other than the ones read here,
    // directives, opcodes outside any header. (feature, where).
    std::vector<std::pair<std::string, std::string>> unmapped;

    // <control>'s set_ccN (and set_hdccN, scaled to 0..127): where each
    // controller stands before any is moved. Those not set stand at 0.
    std::map<int, double> controllerStart;
    // <curve> headers: curve_index -> the points vNNN written (controller
    // value 0..127 -> curve value).
    std::map<int, std::map<int, double>> curves;
};

namespace SfzParser
{
// Caps on what one import reads. Real libraries stay far below all of them.
constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;
constexpr juce::int64 maxTotalBytes = 64 * 1024 * 1024;     // across all #included files
constexpr int maxIncludeDepth = 16;
constexpr int maxIncludedFiles = 4096;   // a file may include another many times
constexpr int maxLineLength = 65536;     // after #define substitution
constexpr int maxDefines = 4096;
constexpr int maxRegions = 200000;

SfzDocument parse (const juce::File& sfzFile);

// A key as SFZ writes it: a MIDI note number or a note name ("c4" = 60, "f#3",
// "db2", "c-1" = 0). False when the text is neither.
bool parseKey (const std::string& text, int& key);

// A decimal number as SFZ writes it, the whole text; false for anything else
// (and for infinities and NaN).
bool parseNumber (const std::string& text, double& value);

// Whether the file is a plain file (not a folder, device or pipe), so that
// reading it ends. Shared with the sample lookup.
bool isRegularFile (const juce::File& file);
}
