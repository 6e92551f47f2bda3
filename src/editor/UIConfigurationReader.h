#pragma once

#include "definition/SetupXml.h"
#include "editor/UIConfiguration.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>

// Reads the editor's half of the setup document (root "Instrument"): its
// "Infos" section gives the about text, its "UI" sections the window, the
// elements and the looks. The "Sounds" and "Patches" sections are the
// instrument's (Configurator). Element names match without regard to case,
// attribute names exactly; missing attributes take their defaults.
//
// Holds no state; message thread, while nothing else uses the configuration.
class UIConfigurationReader
{
public:
    // The picture of a name, or null when there is none; it must outlive the
    // looks made from it.
    using PictureLookup = std::function<juce::Image* (const std::string& name)>;

    // False, with the configuration untouched, when the text is not an XML
    // document whose root is "Instrument". Otherwise reads the "Infos" and
    // "UI" sections into the configuration and returns true. Elements and looks
    // accumulate (the caller empties the configuration before a reload); the
    // window values and the about text are overwritten by each section that
    // carries them. Film strips are taken from the pictures; with no lookup the
    // looks carry their colours only.
    bool configureUIElementsFromXML (const std::string& xml, const PictureLookup& pictures, UIConfig& config);
    // The same from a parsed document; findings, when given, collect what is
    // wrong with the document (a picture the lookup lacks among it), where it
    // is, without changing what is read.
    bool configureUI (const SetupXml::Document& document, const PictureLookup& pictures, UIConfig& config,
                      SetupXml::Findings* findings = nullptr);
    // One "Element" entry; any other tag gives a default entry.
    UIElementConfig createElementConfigFromXML (const juce::XmlElement* element);
};
