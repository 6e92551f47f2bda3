#pragma once

#include "definition/PatchBank.h"
#include "definition/SetupXml.h"

// The settings of filters, LFOs and controllers that play as nothing, or not
// as their maker would expect: a filter that nothing moves away from letting
// every frequency through, a filter envelope without a depth, a vibrato or
// LFO that moves nothing, an LFO moving the cutoff of a sound without a
// filter, a modulation wheel given vibrato no sound has, and a cutoff
// controller without its depth, without filters to move, or that is a
// controller with a meaning of its own. Each is a warning: the patch plays,
// only not as meant.
//
// A filter or LFO that stands over a farther one (a placement's over its pool
// sound's or its patch's) may do nothing on purpose: it is how a document
// takes the farther one away from that sound, so it is not reported.
//
// Works, as PatchSoundCheck does, on the bank as the plug-in's reader filled
// it, and finds each element again in the document for its line and column.
class ModulationCheck
{
public:
    static void check (const SetupXml::Document& document, const PatchBank& bank, SetupXml::Findings& findings);
};
