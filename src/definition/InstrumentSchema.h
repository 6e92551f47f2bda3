#pragma once

#include "definition/SetupXml.h"

// The names the instrument half of the setup document may carry, element by
// element: the tables Configurator reads through and the checker and the
// reference's test take the names from. A new attribute is one line in its
// element's table (and the line of the reader that reads it).
namespace InstrumentSchema
{
// "Instrument" as this half reads it: the pool and the patches; the editor's
// sections are known but read by the editor (EditorSchema).
extern const SetupXml::Element root;

extern const SetupXml::Element pool, poolSound, soundElement, sample;
extern const SetupXml::Element patches, patch, setup, layers, layer, pressure, pitchwheel, legato, dfd, envelope,
    keyswitches, keyswitch, keyGroups, keyGroup, placements, placement;
// What a pool sound, a placement or a patch may give its notes beyond the
// envelope, and the controllers a patch follows.
extern const SetupXml::Element filter, vibrato, lfo, controllers;

// A child of a pool "Sound" that says how the sound plays (its envelope,
// filter or LFOs) rather than being one of its velocity layers: it takes no
// velocity slot of velLayers.
bool setsHowASoundPlays (const juce::XmlElement& child);
} // namespace InstrumentSchema
