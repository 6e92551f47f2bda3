#pragma once

#include "definition/Modulation.h"
#include "definition/SetupXml.h"

// Reads what moves a note's tone and pitch: the "Filter", "Vibrato" and "Lfo"
// a pool sound, a placement or a patch gives, and a patch's "Controllers".
// Values beyond the range their record gives are held to it here, so the
// model holds what the findings say the plug-in plays; a "poles" other than
// 2 or 4 reads as 2 and is reported.
//
// Stateless; called by Configurator on the thread that loads the setup.
class ModulationReader
{
public:
    // The first of each kind among the element's children; the kinds it
    // lacks stay empty, so that a nearer place's own can stand over a farther
    // one's (ModulationDefinition::over).
    static ModulationDefinition read (const SetupXml::ElementReader& owner);

    static FilterDefinition readFilter (const SetupXml::ElementReader& filter);
    static VibratoDefinition readVibrato (const SetupXml::ElementReader& vibrato);
    static LfoDefinition readLfo (const SetupXml::ElementReader& lfo);
    static ControllersDefinition readControllers (const SetupXml::ElementReader& controllers);
};
