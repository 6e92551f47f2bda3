#include "editor/UIConfigurationReader.h"

#include "Limits.h"
#include "definition/SetupXml.h"
#include "editor/MyLookAndFeel.h"

using namespace SetupXml;

namespace
{
juce::Colour colourAttribute (const juce::XmlElement& e, const char* name, const char* defaultValue)
{
    // Hex digits only: a "0x" or "#" prefix is skipped, and of more than
    // eight digits the last eight count.
    return juce::Colour ((juce::uint32) e.getStringAttribute (name, defaultValue).getHexValue32());
}

void readLicence (UIConfig& config, const juce::XmlElement& infos)
{
    // Text between the tags is not an element.
    const juce::XmlElement* licence = nullptr;
    for (auto* child : infos.getChildIterator())
    {
        if (! child->isTextElement())
        {
            licence = child;
            break;
        }
    }

    if (licence == nullptr || ! hasName (*licence, "Licence"))
        return;

    juce::String text;

    for (auto* line : licence->getChildIterator())
        if (hasName (*line, "Line"))
            text << line->getAllSubText() << "\n";

    config.aboutText = text.toStdString();
}

void readWindow (UIConfig& config, const juce::XmlElement& ui)
{
    config.w = intAttribute (ui, "w", Limits::defaultEditorWidth);
    config.h = intAttribute (ui, "h", Limits::defaultEditorHeight);
    config.showBackground = boolAttribute (ui, "showBackground", true);
    config.showReloadPatchesButton = boolAttribute (ui, "showReloadPatchesButton", false);
    config.showReloadUIButton = boolAttribute (ui, "showReloadUIButton", false);
}

void readAbout (UIConfig& config, const juce::XmlElement& about)
{
    config.aboutX = intAttribute (about, "x", 0);
    config.aboutY = intAttribute (about, "y", 0);
    config.aboutW = intAttribute (about, "w", 0);
    config.aboutH = intAttribute (about, "h", 0);
}

// A strip is set only when its frame size and picture are usable; the frame
// count is the number of whole frames the picture holds.
void readLook (UIConfig& config, const UIConfigurationReader::PictureLookup& pictures, const juce::XmlElement& e)
{
    auto look = std::make_unique<MyLookAndFeel>();

    const auto name = e.getStringAttribute ("name", "default").toStdString();
    const int rotaryWidth = intAttribute (e, "rotarySliderWidth", 0);
    const int rotaryHeight = intAttribute (e, "rotarySliderHeight", 0);
    const int toggleWidth = intAttribute (e, "toggleButtonWidth", 0);

    auto comboBoxBackground = colourAttribute (e, "comboBoxBackgroundColour", "0xa0cbb78a");
    auto popupMenuBackground = colourAttribute (e, "popupMenuBackgroundColour", "0xa0cbb78a");
    auto textButton = colourAttribute (e, "textButtonColour", "0xa0cbb78a");
    auto textBoxBackground = colourAttribute (e, "textBoxBackgroundColour", "0x1000200");
    auto textBoxText = colourAttribute (e, "textBoxTextColour", "0x1000201");
    auto textBoxTextEdit = colourAttribute (e, "textBoxTextEditColour", "0xff000000");
    auto textBoxHighlight = colourAttribute (e, "textBoxHighlightColour", "0x1000202");
    auto textBoxHighlightedText = colourAttribute (e, "textBoxHighlightedTextColour", "0x1000203");
    auto textBoxOutline = colourAttribute (e, "textBoxOutlineColour", "0x1000205");
    auto textBoxFocusedOutline = colourAttribute (e, "textBoxFocusedOutlineColour", "0x1000206");
    auto textBoxShadow = colourAttribute (e, "textBoxShadowColour", "0x1000207");

    const auto sliderImage = stringAttribute (e, "sliderImage");
    const auto toggleImage = stringAttribute (e, "toggleImage");

    if (pictures != nullptr)
    {
        auto* image = pictures (sliderImage);

        if (rotaryHeight > 0 && rotaryWidth > 0 && image != nullptr && image->getHeight() > 0)
            look->setRotarySliderKnobManImage (image, rotaryWidth, rotaryHeight, image->getHeight() / rotaryHeight);

        image = pictures (toggleImage);

        if (toggleWidth > 0 && image != nullptr && image->getHeight() > 0)
            look->setToggleButtonKnobManImage (image, toggleWidth, toggleWidth, image->getHeight() / toggleWidth);
    }

    look->setColours (textBoxBackground, textBoxText, textBoxTextEdit, textBoxHighlight,
                      textBoxHighlightedText, textBoxOutline, textBoxFocusedOutline, textBoxShadow,
                      comboBoxBackground, popupMenuBackground, textButton);

    config.addLookAndFeel (name, std::move (look));
}
} // namespace

bool UIConfigurationReader::configureUIElementsFromXML (const std::string& xml, const PictureLookup& pictures,
                                                        UIConfig& config)
{
    const auto root = parseInstrumentDocument (xml);

    if (root == nullptr)
        return false;

    for (auto* section : root->getChildIterator())
    {
        if (hasName (*section, "Infos"))
        {
            readLicence (config, *section);
        }
        else if (hasName (*section, "UI"))
        {
            readWindow (config, *section);

            for (auto* child : section->getChildIterator())
            {
                if (hasName (*child, "Element"))
                {
                    auto element = createElementConfigFromXML (child);

                    if (! element.name.empty())
                        config.addElementConfig (element);
                }
                else if (hasName (*child, "About"))
                {
                    readAbout (config, *child);
                }
                else if (hasName (*child, "LookAndFeels"))
                {
                    for (auto* look : child->getChildIterator())
                        if (hasName (*look, "LookAndFeel"))
                            readLook (config, pictures, *look);
                }
            }
        }
    }

    return true;
}

UIElementConfig UIConfigurationReader::createElementConfigFromXML (const juce::XmlElement* element)
{
    UIElementConfig config;

    if (element == nullptr || ! hasName (*element, "Element"))
        return config;

    config.name = stringAttribute (*element, "name");
    config.x = intAttribute (*element, "x", -1);
    config.y = intAttribute (*element, "y", -1);
    config.w = intAttribute (*element, "w", -1);
    config.h = intAttribute (*element, "h", -1);
    config.sizeX = intAttribute (*element, "sizeX", -1);
    config.sizeY = intAttribute (*element, "sizeY", -1);
    config.param = stringAttribute (*element, "param");
    // Shown only when the document says so.
    config.visible = boolAttribute (*element, "visible", false);
    config.showTextBox = boolAttribute (*element, "showTextBox", false);
    config.lookAndFeel = stringAttribute (*element, "lookAndFeel");
    return config;
}
