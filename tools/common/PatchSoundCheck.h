#pragma once

#include "definition/PatchBank.h"
#include "definition/SetupXml.h"

// The mistakes that no single element shows, which leave a patch silent where
// its maker meant it to sound, or sounding twice where once was meant: a patch
// without voices, a pool sound whose elements answer no velocity, a placement
// without keys, two patches of one name, keyswitches lying over played keys,
// streaming without ring buffers, two placements of one layer on the same
// notes, and a patch in which no key sounds at any velocity. Where nothing of
// a patch can sound the finding is an error, otherwise a warning.
//
// It works on the bank as the plug-in's reader filled it from the document (the
// values as read, the transposition applied, each patch's sounds as the pool
// stood when the patch was read), and finds each element again in the document
// for its line and column. It only reports: what plays stays as read.
class PatchSoundCheck
{
public:
    static void check (const SetupXml::Document& document, const PatchBank& bank, SetupXml::Findings& findings);

    // Why no key of the patch sounds at any velocity (it places no sound, its
    // placements cover no key, ...), or empty when some key sounds. Levels do
    // not count: a level of -100 dB or less is how a document switches a
    // sound off.
    static juce::String whyNothingSounds (const PatchDefinition& patch);
};
