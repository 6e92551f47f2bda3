#include "definition/ModulationReader.h"

#include "definition/InstrumentSchema.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

using SetupXml::ElementReader;
namespace Schema = InstrumentSchema;

namespace
{
// A value held to the range of its record. The engine turns these values into
// every sample's cutoff and pitch, so a value that is not a number at all
// plays as the default rather than reaching it.
float held (const ElementReader& e, const SetupXml::Element& table, const char* name)
{
    const auto& record = table[name];
    const double value = e.real (name);

    if (std::isnan (value))
        return (float) record.number;

    constexpr auto infinity = std::numeric_limits<double>::infinity();
    return (float) std::clamp (value, record.low.value_or (-infinity), record.high.value_or (infinity));
}

int heldInteger (const ElementReader& e, const SetupXml::Element& table, const char* name)
{
    const auto& record = table[name];
    const int value = e.integer (name);
    return std::clamp (value, (int) record.low.value_or (INT_MIN), (int) record.high.value_or (INT_MAX));
}

// The position of the value among its record's keywords, which come in the
// order of the model's enumeration; any other text is the first, as the
// keyword's finding says.
int keywordIndex (const ElementReader& e, const SetupXml::Element& table, const char* name)
{
    const auto value = e.keyword (name);
    const auto& keywords = table[name].keywords;

    for (size_t i = 0; i < keywords.size(); ++i)
        if (value == keywords[i])
            return (int) i;

    return 0;
}

// Two poles or four: the filter is one section or two alike, so no other
// count can be built from them.
int readPoles (const ElementReader& e)
{
    const int poles = e.integer ("poles");

    if (poles == 2 || poles == 4)
        return poles;

    e.report (SetupXml::Finding::Severity::error, "poles",
              "poles=" + e.xml().getStringAttribute ("poles").quoted()
                  + " is neither 2 nor 4: the plug-in plays it as 2 (12 dB per octave)");
    return 2;
}

void readTiming (LfoTiming& timing, const ElementReader& e, const SetupXml::Element& table)
{
    timing.rate = held (e, table, "rate");
    timing.delay = held (e, table, "delay");
    timing.fade = held (e, table, "fade");
}
} // namespace

ModulationDefinition ModulationReader::read (const ElementReader& owner)
{
    ModulationDefinition modulation;

    if (auto e = owner.first (Schema::filter))   modulation.filter = readFilter (*e);
    if (auto e = owner.first (Schema::vibrato))  modulation.vibrato = readVibrato (*e);
    if (auto e = owner.first (Schema::lfo))      modulation.lfo = readLfo (*e);

    return modulation;
}

FilterDefinition ModulationReader::readFilter (const ElementReader& e)
{
    const auto& table = Schema::filter;
    FilterDefinition f;
    f.type = keywordIndex (e, table, "type");
    f.poles = readPoles (e);
    f.cutoff = held (e, table, "cutoff");
    f.resonanceDb = held (e, table, "resonance");
    f.keyTrack = held (e, table, "keyTrack");
    f.keyCenter = e.integer ("keyCenter");
    f.velocityTrack = held (e, table, "velocityTrack");
    f.attack = held (e, table, "attack");
    f.hold = held (e, table, "hold");
    f.decay = held (e, table, "decay");
    f.sustain = held (e, table, "sustain") / 100.0f;
    f.release = held (e, table, "release");
    f.attackCurve = keywordIndex (e, table, "attackCurve");
    f.decayCurve = keywordIndex (e, table, "decayCurve");
    f.releaseCurve = keywordIndex (e, table, "releaseCurve");
    f.depth = held (e, table, "depth");
    return f;
}

VibratoDefinition ModulationReader::readVibrato (const ElementReader& e)
{
    VibratoDefinition v;
    readTiming (v, e, Schema::vibrato);
    v.depth = held (e, Schema::vibrato, "depth");
    return v;
}

LfoDefinition ModulationReader::readLfo (const ElementReader& e)
{
    LfoDefinition l;
    readTiming (l, e, Schema::lfo);
    l.toPitch = held (e, Schema::lfo, "toPitch");
    l.toCutoff = held (e, Schema::lfo, "toCutoff");
    l.toLevel = held (e, Schema::lfo, "toLevel");
    return l;
}

ControllersDefinition ModulationReader::readControllers (const ElementReader& e)
{
    const auto& table = Schema::controllers;
    ControllersDefinition c;
    c.modWheelToVibrato = held (e, table, "modWheelToVibrato");
    c.volume = e.boolean ("volume");
    c.expression = e.boolean ("expression");
    c.pan = e.boolean ("pan");
    c.cutoffCC = heldInteger (e, table, "cutoffCC");
    c.cutoffCCDepth = held (e, table, "cutoffCCDepth");
    return c;
}
