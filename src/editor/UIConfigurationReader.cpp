#include "editor/UIConfigurationReader.h"

#include "Limits.h"
#include "definition/SetupXml.h"
#include "editor/EditorElements.h"
#include "editor/EditorSchema.h"
#include "editor/MyLookAndFeel.h"

using SetupXml::ElementReader;
namespace Schema = EditorSchema;

namespace
{
void readLicence (UIConfig& config, const ElementReader& infos)
{
    // Text between the tags is not an element.
    const juce::XmlElement* licence = nullptr;
    // Only the first child element is considered: a licence that comes after another element is
    // not read, and the about text stays as it was.
    for (auto* child : infos.xml().getChildIterator())
    {
        if (! child->isTextElement())
        {
            licence = child;
            break;
        }
    }

    if (licence == nullptr || ! SetupXml::hasName (*licence, Schema::licence.name))
        return;

    juce::String text;

    // Each line ends in a newline, the last one included: lines A and B give "A\nB\n". A licence
    // without lines makes the about text empty.
    for (const auto& line : infos.child (*licence, Schema::licence).all (Schema::line))
        text << line.xml().getAllSubText() << "\n";

    config.aboutText = text.toStdString();
}

void readWindow (UIConfig& config, const ElementReader& ui)
{
    config.w = ui.integer ("w");
    config.h = ui.integer ("h");
    config.showBackground = ui.boolean ("showBackground");
    config.showReloadPatchesButton = ui.boolean ("showReloadPatchesButton");
    config.showReloadUIButton = ui.boolean ("showReloadUIButton");
}

void readAbout (UIConfig& config, const ElementReader& about)
{
    config.aboutX = about.integer ("x");
    config.aboutY = about.integer ("y");
    config.aboutW = about.integer ("w");
    config.aboutH = about.integer ("h");
}

// The picture of a film strip, or null; a name the pictures lack is reported.
juce::Image* findPicture (const UIConfigurationReader::PictureLookup& pictures, const ElementReader& look,
                          const char* attribute, const std::string& name)
{
    auto* image = pictures (name);

    // An empty name asks for no picture, so only a name that was given and not found is reported.
    if (image == nullptr && ! name.empty())
        look.report (SetupXml::Finding::Severity::error, attribute,
                     "the picture " + juce::String (name).quoted() + " is not among the pictures");

    return image;
}

// A strip is set only when its frame size and picture are usable; the frame
// count is the number of whole frames the picture holds.
void readLook (UIConfig& config, const UIConfigurationReader::PictureLookup& pictures, const ElementReader& e)
{
    auto look = std::make_unique<MyLookAndFeel>();

    const auto name = e.text ("name");
    const int rotaryWidth = e.integer ("rotarySliderWidth");
    const int rotaryHeight = e.integer ("rotarySliderHeight");
    const int toggleWidth = e.integer ("toggleButtonWidth");

    auto colour = [&e] (const char* attribute) { return juce::Colour (e.colour (attribute)); };
    auto comboBoxBackground = colour ("comboBoxBackgroundColour");
    auto popupMenuBackground = colour ("popupMenuBackgroundColour");
    auto textButton = colour ("textButtonColour");
    auto textBoxBackground = colour ("textBoxBackgroundColour");
    auto textBoxText = colour ("textBoxTextColour");
    auto textBoxTextEdit = colour ("textBoxTextEditColour");
    auto textBoxHighlight = colour ("textBoxHighlightColour");
    auto textBoxHighlightedText = colour ("textBoxHighlightedTextColour");
    auto textBoxOutline = colour ("textBoxOutlineColour");
    auto textBoxFocusedOutline = colour ("textBoxFocusedOutlineColour");
    auto textBoxShadow = colour ("textBoxShadowColour");

    const auto sliderImage = e.text ("sliderImage");
    const auto toggleImage = e.text ("toggleImage");

    if (pictures != nullptr)
    {
        auto* image = findPicture (pictures, e, "sliderImage", sliderImage);

        if (rotaryHeight > 0 && rotaryWidth > 0 && image != nullptr && image->getHeight() > 0)
            look->setRotarySliderKnobManImage (image, rotaryWidth, rotaryHeight, image->getHeight() / rotaryHeight);

        image = findPicture (pictures, e, "toggleImage", toggleImage);

        if (toggleWidth > 0 && image != nullptr && image->getHeight() > 0)
            look->setToggleButtonKnobManImage (image, toggleWidth, toggleWidth, image->getHeight() / toggleWidth);
    }

    look->setColours (textBoxBackground, textBoxText, textBoxTextEdit, textBoxHighlight,
                      textBoxHighlightedText, textBoxOutline, textBoxFocusedOutline, textBoxShadow,
                      comboBoxBackground, popupMenuBackground, textButton);

    config.addLookAndFeel (name, std::move (look));
}

// The window makes only the elements it knows; an entry of another name shows nothing.
void checkElementName (const ElementReader& entry, const std::string& name)
{
    juce::StringArray known;
    for (const auto& e : editorElements())
        known.add (e.name);

    // The comparison is case-sensitive, so a known name in the wrong case is reported as well. An
    // empty name passes without a report.
    if (name.empty() || known.contains (name))
        return;

    const auto nearest = SetupXml::nearestName (name, known);
    entry.report (SetupXml::Finding::Severity::warning, "name",
                  "the editor has no element " + juce::String (name).quoted()
                      + (nearest.isEmpty() ? juce::String (": the entry shows nothing") : ": did you mean " + nearest + "?"));
}

UIElementConfig readElement (const ElementReader& element)
{
    UIElementConfig config;
    config.name = element.text ("name");
    config.x = element.integer ("x");
    config.y = element.integer ("y");
    config.w = element.integer ("w");
    config.h = element.integer ("h");
    config.sizeX = element.integer ("sizeX");
    config.sizeY = element.integer ("sizeY");
    config.param = element.text ("param");
    config.visible = element.boolean ("visible");
    config.showTextBox = element.boolean ("showTextBox");
    config.lookAndFeel = element.text ("lookAndFeel");
    return config;
}
} // namespace

bool UIConfigurationReader::configureUIElementsFromXML (const std::string& xml, const PictureLookup& pictures,
                                                        UIConfig& config)
{
    // The temporary document lives until configureUI returns. No findings list is passed, so this
    // path tells the caller only true or false.
    return configureUI (SetupXml::Document (xml), pictures, config);
}

bool UIConfigurationReader::configureUI (const SetupXml::Document& document, const PictureLookup& pictures,
                                         UIConfig& config, SetupXml::Findings* findings)
{
    if (document.getRoot() == nullptr)
        return false;

    const auto root = SetupXml::readRoot (document, Schema::root, findings);

    for (auto* section : root.xml().getChildIterator())
    {
        if (SetupXml::hasName (*section, Schema::infos.name))
        {
            readLicence (config, root.child (*section, Schema::infos));
        }
        else if (SetupXml::hasName (*section, Schema::ui.name))
        {
            const auto ui = root.child (*section, Schema::ui);
            readWindow (config, ui);
            config.layoutGiven = true;

            for (auto* child : section->getChildIterator())
            {
                if (SetupXml::hasName (*child, Schema::element.name))
                {
                    const auto entry = ui.child (*child, Schema::element);
                    auto element = readElement (entry);
                    checkElementName (entry, element.name);

                    if (! element.name.empty())
                        config.addElementConfig (element);
                }
                else if (SetupXml::hasName (*child, Schema::about.name))
                {
                    readAbout (config, ui.child (*child, Schema::about));
                }
                else if (SetupXml::hasName (*child, Schema::lookAndFeels.name))
                {
                    for (const auto& look : ui.child (*child, Schema::lookAndFeels).all (Schema::lookAndFeel))
                        readLook (config, pictures, look);
                }
            }
        }
    }

    return true;
}

UIElementConfig UIConfigurationReader::createElementConfigFromXML (const juce::XmlElement* element)
{
    // The null test must come first, because hasName is given the dereferenced element.
    if (element == nullptr || ! SetupXml::hasName (*element, Schema::element.name))
        return {};

    return readElement (ElementReader (*element, Schema::element, nullptr, nullptr));
}
