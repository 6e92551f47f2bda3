#pragma once

#include "definition/PatchDefinition.h"
#include "editor/UIConfiguration.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

class SampleBin;

// Reads the setup document (root "Instrument") into the instrument model and
// the editor's configuration. Its "Sounds" sections fill the bank's pool and
// its "Patches" sections the patches; a pool section must come before the
// patches that place its sounds. Its "Infos" and "UI" sections describe the
// editor window. Element names match without regard to case, attribute names
// and keywords exactly; missing attributes take their defaults.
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

    // False, with the configuration untouched, when the text is not an XML
    // document whose root is "Instrument". Otherwise reads the "Infos" and
    // "UI" sections into the configuration and returns true. Elements and looks
    // accumulate (the caller empties the configuration before a reload); the
    // window values and the about text are overwritten by each section that
    // carries them. Film strips are taken from the container's pictures; with
    // no container the looks carry their colours only.
    bool configureUIElementsFromXML (const std::string& xml, SampleBin* bin, UIConfig& config);
    // One "Element" entry; any other tag gives a default entry.
    UIElementConfig createElementConfigFromXML (const juce::XmlElement* element);

    void createSoundDefinitionsFromXML (const juce::XmlElement* sounds, PatchBank& bank);
    void createPatchDefinitionsFromXML (const juce::XmlElement* patches, PatchBank& bank);
    void createSoundDefinitionFromXML (SoundDefinition& definition, const juce::XmlElement* sound);
    void createPatchDefinitionFromXML (PatchDefinition& definition, const juce::XmlElement* patch,
                                       const PatchBank& bank);

private:
    // The root of the setup document, or null when the text is not such a
    // document or is built to exhaust the parser (see the source).
    static std::unique_ptr<juce::XmlElement> parseInstrumentDocument (const std::string& xml);
};
