#pragma once

#include "definition/SetupXml.h"

// The names the editor's half of the setup document may carry, element by
// element: the tables UIConfigurationReader reads through and the checker and
// the reference's test take the names from. A new attribute is one line in
// its element's table (and the line of the reader that reads it).
namespace EditorSchema
{
// "Instrument" as the editor reads it: the about text and the window; the
// instrument's sections are known but read by Configurator (InstrumentSchema).
extern const SetupXml::Element root;

extern const SetupXml::Element infos, licence, line;
extern const SetupXml::Element ui, element, about, lookAndFeels, lookAndFeel;
} // namespace EditorSchema
