#pragma once

#include "definition/PatchDefinition.h"
#include "definition/SetupXml.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

// Reads the instrument half of the setup document (root "Instrument") into the
// instrument model. Its "Sounds" sections fill the bank's pool and its
// "Patches" sections the patches; a pool section must come before the patches
// that place its sounds. The "Infos" and "UI" sections describe the editor
// window and are the editor's to read (UIConfigurationReader). Element names
// match without regard to case, attribute names and keywords exactly; missing
// attributes take their defaults.
//
// Holds no state; make one per reading, on the thread that loads the setup,
// while nothing else uses the bank.
class Configurator
{
public:
    Configurator() = default;

    // False, with the bank untouched, when the text is not an XML document
    // whose root is "Instrument". Otherwise appends the pool sounds and patches
    // to the bank (it never clears it) and returns true.
    bool configurePatchBankFromXML (const std::string& xml, PatchBank& bank);
    // The same from a parsed document; findings, when given, collect what is
    // wrong with the document, where it is, without changing what is read.
    bool configurePatchBank (const SetupXml::Document& document, PatchBank& bank, SetupXml::Findings* findings = nullptr);
};
