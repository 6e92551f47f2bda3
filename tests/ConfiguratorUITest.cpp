/*
 * Checks how the XML of an instrument document turns into a UIConfig: window values, elements,
 * about text, looks with their colours, and film strips cut from pictures. Most tests go through
 * read(), which gives the text and an optional container to a new UIConfigurationReader and fills
 * a config that the test owns, so one read leaves nothing behind in the reader for the next. The
 * test then queries that config by name or by field. The last test takes the whole way instead,
 * from a written container through a processor to the config inside the editor.
 */
#include <gtest/gtest.h>

#include "ProcessorFixture.h"
#include "WrittenBin.h"
#include "container/SampleBin.h"
#include "editor/MyLookAndFeel.h"
#include "editor/PluginEditor.h"
#include "editor/UIConfigurationReader.h"

#include <functional>
#include <string>

namespace
{
// Returns whether the reader accepted the document; the values land in config, which keeps what it
// held where the matching section is absent. Without a bin the lookup stays empty, which is enough
// for documents that name no pictures.
bool read (const std::string& xml, UIConfig& config, SampleBin* bin = nullptr)
{
    UIConfigurationReader::PictureLookup pictures;
    // The lambda holds the bare pointer, so the bin has to outlive the read.
    if (bin != nullptr)
        pictures = [bin] (const std::string& name) { return bin->getImage (name); };

    return UIConfigurationReader().configureUIElementsFromXML (xml, pictures, config);
}

// Supplies the root element the reader insists on; the OtherRoot case shows that the same UI
// section under Setup is refused.
std::string instrument (const std::string& body)
{
    return "<Instrument>" + body + "</Instrument>";
}

// Encodes a real PNG in memory, so a test can choose the picture's exact size. The pixels stay
// transparent, because the strip tests compare frame counts and frame sizes, not content.
juce::MemoryBlock pngBytes (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return bytes;
}

// Gives null both for an unknown name and for a look of another class, so a caller has to check
// the pointer before asking it for strips.
MyLookAndFeel* myLook (UIConfig& config, const std::string& name)
{
    return dynamic_cast<MyLookAndFeel*> (config.getLookAndFeel (name));
}
} // namespace

//==============================================================================
struct WindowCase
{
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* name;
    std::string xml;
    // The expected return value of read().
    bool accepted;
    // The size and the flags below are expected after the read whether the document was accepted
    // or not.
    int w, h;
    bool showBackground, showReloadPatches, showReloadUI;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside WindowCase;
// without it a failure would dump the struct as raw bytes.
void PrintTo (const WindowCase& c, std::ostream* os) { *os << c.name; }

class UIReaderWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P (UIReaderWindow, ReadsTheWindowValues)
{
    const auto& c = GetParam();
    UIConfig config;

    // A mismatch here does not end the test, so a refused document still has its values compared,
    // which proves that it left the fresh config untouched.
    EXPECT_EQ (read (c.xml, config), c.accepted);
    EXPECT_EQ (config.w, c.w);
    EXPECT_EQ (config.h, c.h);
    EXPECT_EQ (config.showBackground, c.showBackground);
    EXPECT_EQ (config.showReloadPatchesButton, c.showReloadPatches);
    EXPECT_EQ (config.showReloadUIButton, c.showReloadUI);
}

// Two sets of defaults meet here. A config nobody wrote to has 600 x 480 and no background, while
// a UI tag without attributes sets 640 x 400 with a background. Each UI tag writes the full set:
// in LaterUIOverwrites the second tag gives only h, so w falls from 800 back to 640 and the reload
// button is off again. Numbers are read up to the first character that does not fit, so "12px"
// gives 12 and "wide" gives 0.
INSTANTIATE_TEST_SUITE_P (Documents, UIReaderWindow, ::testing::Values (
    // A fresh configuration keeps its own values when nothing is read.
    WindowCase { "NoUISection", instrument ("<Sounds/>"), true, 600, 480, false, false, false },
    WindowCase { "EmptyRoot", "<Instrument/>", true, 600, 480, false, false, false },
    WindowCase { "UIWithoutAttributes", instrument ("<UI/>"), true, 640, 400, true, false, false },
    WindowCase { "UIWithAttributes",
                 instrument (R"(<UI w="800" h="300" showBackground="no" showReloadPatchesButton="1" showReloadUIButton="Yes"/>)"),
                 true, 800, 300, false, true, true },
    WindowCase { "TagCaseIgnored", instrument (R"(<ui w="10"/>)"), true, 10, 400, true, false, false },
    WindowCase { "LaterUIOverwrites", instrument (R"(<UI w="800" showReloadUIButton="1"/><UI h="20"/>)"),
                 true, 640, 20, true, false, false },
    WindowCase { "GarbledNumbers", instrument (R"(<UI w="12px" h="wide"/>)"), true, 12, 0, true, false, false },
    WindowCase { "NotXml", "this is not xml", false, 600, 480, false, false, false },
    WindowCase { "OtherRoot", "<Setup><UI w=\"1\"/></Setup>", false, 600, 480, false, false, false }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST (UIReader, ElementsTakeTheirAttributesAndAreHiddenUnlessToldOtherwise)
{
    UIConfig config;
    // Ten entries go in and seven are stored: the empty name, the missing name and the Widget fall
    // away, while the second SlGain and the lower-case slgain both count.
    ASSERT_TRUE (read (instrument (R"(
        <UI>
          <Element name="SlGain" x="10" y="20" w="64" h="80" sizeX="70" sizeY="90" param="Gain"
                   visible="yes" showTextBox="true" lookAndFeel="knob"/>
          <Element name="LbPan"/>
          <Element name="LbTune" visible="1" x="5px" y="abc"/>
          <Element name="BuDfd" visible="no"/>
          <element name="CbSoundSet" visible="true"/>
          <Element name="" visible="1"/>
          <Element visible="1"/>
          <Widget name="SlPan" visible="1"/>
          <Element name="SlGain" x="99"/>
          <Element name="slgain" x="77"/>
        </UI>)"), config));

    // Nameless entries are dropped, unknown tags ignored, duplicates stored.
    ASSERT_EQ (config.elementConfigs.size(), 7u);

    const auto* gain = config.getElementConfig ("SlGain");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->x, 10) << "the first of two entries with one name is found";
    EXPECT_EQ (gain->y, 20);
    EXPECT_EQ (gain->w, 64);
    EXPECT_EQ (gain->h, 80);
    EXPECT_EQ (gain->sizeX, 70);
    EXPECT_EQ (gain->sizeY, 90);
    EXPECT_EQ (gain->param, "Gain");
    EXPECT_TRUE (gain->visible);
    EXPECT_TRUE (gain->showTextBox);
    EXPECT_EQ (gain->lookAndFeel, "knob");
    // All four of x, y, w and h were given, and so were sizeX and sizeY; LbPan below has none of
    // them and reports no bounds.
    EXPECT_TRUE (gain->hasBounds());
    EXPECT_TRUE (gain->hasSize());

    const auto* pan = config.getElementConfig ("LbPan");
    ASSERT_NE (pan, nullptr);
    EXPECT_FALSE (pan->visible) << "an element without \"visible\" is hidden";
    EXPECT_FALSE (pan->showTextBox);
    // -1 marks a number that was not given. One that is given but unreadable becomes 0 instead, as
    // y="abc" does for LbTune below.
    EXPECT_EQ (pan->x, -1);
    EXPECT_EQ (pan->sizeY, -1);
    EXPECT_TRUE (pan->param.empty());
    EXPECT_TRUE (pan->lookAndFeel.empty());
    EXPECT_FALSE (pan->hasBounds());

    const auto* tune = config.getElementConfig ("LbTune");
    ASSERT_NE (tune, nullptr);
    EXPECT_TRUE (tune->visible);
    EXPECT_EQ (tune->x, 5);
    EXPECT_EQ (tune->y, 0);

    EXPECT_FALSE (config.getElementConfig ("BuDfd")->visible);
    ASSERT_NE (config.getElementConfig ("CbSoundSet"), nullptr) << "tag names ignore case";
    EXPECT_EQ (config.getElementConfig ("SlPan"), nullptr);
    EXPECT_EQ (config.getElementConfig ("slgain")->x, 77) << "element names keep their case";

    // Calls the conversion directly, past the loop over the document. For a tag other than Element
    // the result has an empty name even though the XML carries one.
    UIConfigurationReader configurator;
    juce::XmlElement other ("Widget");
    other.setAttribute ("name", "SlGain");
    EXPECT_TRUE (configurator.createElementConfigFromXML (&other).name.empty());
}

TEST (UIReader, AboutTextAndRectangle)
{
    struct Case { const char* what; std::string body; std::string aboutText; };
    // Each Line adds its text, nested tags included, plus a newline. The licence counts only as
    // the first child element of Infos: an Other tag before it leaves the old text alone, but
    // plain text before it does not get in the way. An empty Licence still clears the text, unlike
    // an Infos without children.
    const Case cases[] = {
        { "two lines", "<Infos><Licence><Line>A</Line><Line>B</Line></Licence></Infos>", "A\nB\n" },
        { "nested text counts", "<Infos><Licence><Line>a <b>bold</b> c</Line></Licence></Infos>", "a bold c\n" },
        { "empty licence", "<Infos><Licence/></Infos>", "" },
        { "licence not first", "<Infos><Other/><Licence><Line>A</Line></Licence></Infos>", "kept" },
        { "infos without children", "<Infos/>", "kept" },
        { "text before the licence", "<Infos>note<Licence><Line>A</Line></Licence></Infos>", "A\n" },
        { "later infos wins", "<Infos><Licence><Line>A</Line></Licence></Infos>"
                              "<Infos><Licence><Line>B</Line></Licence></Infos>", "B\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        UIConfig config;
        // The preset tells "left alone" from "set to nothing", which an initially empty string
        // could not.
        config.aboutText = "kept";
        ASSERT_TRUE (read (instrument (c.body), config));
        EXPECT_EQ (config.aboutText, c.aboutText);
    }

    // The rectangle belongs to the UI section, not to Infos. Four different numbers make a mix-up
    // of the fields visible.
    UIConfig config;
    ASSERT_TRUE (read (instrument (R"(<UI><About x="1" y="2" w="3" h="4"/></UI>)"), config));
    EXPECT_EQ (config.aboutX, 1);
    EXPECT_EQ (config.aboutY, 2);
    EXPECT_EQ (config.aboutW, 3);
    EXPECT_EQ (config.aboutH, 4);
}

TEST (UIReader, LooksAreRegisteredByNameWithTheirColours)
{
    UIConfig config;
    // The element names the look "later" before that look is defined, and the looks are spread
    // over two LookAndFeels sections; neither may stop the read.
    ASSERT_TRUE (read (instrument (R"(
        <UI>
          <Element name="SlGain" lookAndFeel="later" visible="1"/>
          <LookAndFeels>
            <LookAndFeel textBoxTextColour="#ffffffff"/>
            <LookAndFeel textButtonColour="ff00ff00"/>
            <LookAndFeel name="" comboBoxBackgroundColour="0x12345678"/>
            <Other name="ignored"/>
          </LookAndFeels>
          <LookAndFeels><LookAndFeel name="later" textBoxBackgroundColour="0x1ff0000ff"/></LookAndFeels>
        </UI>)"), config));

    // The three are "default", the empty name and "later". Both looks without a name attribute
    // share the entry "default".
    EXPECT_EQ (config.lookAndFeels.size(), 3u);
    EXPECT_EQ (config.getLookAndFeel ("ignored"), nullptr);

    // The second nameless look replaced the first: only its colour is set.
    auto* fallback = config.getLookAndFeel ("default");
    ASSERT_NE (fallback, nullptr);
    EXPECT_EQ (fallback->findColour (juce::TextButton::buttonColourId).getARGB(), 0xff00ff00u);
    // The first nameless look had set this colour to white. Finding the default here proves that
    // the second replaced the look as a whole instead of adding to it.
    EXPECT_EQ (fallback->findColour (juce::Slider::textBoxTextColourId).getARGB(), 0x01000201u)
        << "the default text colour is nearly transparent";
    EXPECT_EQ (fallback->findColour (juce::Slider::textBoxBackgroundColourId).getARGB(), 0x01000200u);
    EXPECT_EQ (fallback->findColour (juce::TextEditor::textColourId).getARGB(), 0xff000000u);
    EXPECT_EQ (fallback->findColour (juce::TextEditor::backgroundColourId).getARGB(), 0xff000000u);
    // One default serves both the combo box and the popup menu, so the two lines are expected to
    // agree.
    EXPECT_EQ (fallback->findColour (juce::ComboBox::backgroundColourId).getARGB(), 0xa0cbb78au);
    EXPECT_EQ (fallback->findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0xa0cbb78au);
    EXPECT_EQ (fallback->findColour (juce::Slider::textBoxHighlightColourId).getARGB(), 0x01000202u);
    EXPECT_EQ (fallback->findColour (juce::TextEditor::highlightedTextColourId).getARGB(), 0x01000203u);
    EXPECT_EQ (fallback->findColour (juce::Slider::textBoxOutlineColourId).getARGB(), 0x01000205u);
    EXPECT_EQ (fallback->findColour (juce::TextEditor::focusedOutlineColourId).getARGB(), 0x01000206u);
    EXPECT_EQ (fallback->findColour (juce::TextEditor::shadowColourId).getARGB(), 0x01000207u);

    auto* emptyNamed = config.getLookAndFeel ("");
    ASSERT_NE (emptyNamed, nullptr) << "an explicitly empty name is a name of its own";
    EXPECT_EQ (emptyNamed->findColour (juce::ComboBox::backgroundColourId).getARGB(), 0x12345678u);

    // Of more than eight hex digits the last eight count.
    auto* later = config.getLookAndFeel ("later");
    ASSERT_NE (later, nullptr);
    // The attribute "0x1ff0000ff" has nine digits after the prefix; the leading 1 drops out and
    // ff0000ff remains, an opaque blue.
    EXPECT_EQ (later->findColour (juce::Slider::textBoxBackgroundColourId).getARGB(), 0xff0000ffu);

    // A config of its own, because in the document above the look with the white text was
    // replaced. It also covers the form without a leading # sign.
    UIConfig white;
    ASSERT_TRUE (read (instrument (R"(<UI><LookAndFeels><LookAndFeel textBoxTextColour="ffffffff"/></LookAndFeels></UI>)"), white));
    EXPECT_EQ (white.getLookAndFeel ("default")->findColour (juce::Slider::textBoxTextColourId), juce::Colours::white);
}

TEST (UIReader, FilmStripsComeFromTheContainersPictures)
{
    // The heights decide the frame counts below. The 13 bytes of broken.png are plain text under a
    // picture's name, so the entry exists but cannot be decoded.
    WrittenBin w (ContainerWriter()
                      .addEntry ("knob.png", pngBytes (64, 640))
                      .addEntry ("toggle80.png", pngBytes (40, 80))
                      .addEntry ("toggle100.png", pngBytes (40, 100))
                      .addEntry ("short.png", pngBytes (64, 30))
                      .addEntry ("broken.png", "not a picture", 13)
                      .addSamples ({}));
    // If the container did not open, the cases that expect no strip would pass for the wrong
    // reason.
    ASSERT_TRUE (w.bin.isReady());

    struct Case
    {
        const char* what;
        std::string attributes;
        // 0 differs from -1: the strip exists but the picture is too short for a single frame.
        int rotaryFrames;   // -1: no knob strip
        int toggleFrames;   // -1: no toggle strip
    };
    // Frames are stacked vertically, and the count is the picture's height divided by the frame's,
    // rounded down: 640 / 64 = 10, 100 / 40 = 2 with 20 rows left over, 30 / 64 = 0. A knob needs
    // both width and height, whereas a toggle names only a width, which is expected as its frame
    // height too. The attributes name pictures without the .png ending.
    const Case cases[] = {
        { "knob strip of ten frames", R"(sliderImage="knob" rotarySliderWidth="64" rotarySliderHeight="64")", 10, -1 },
        { "toggle of 40 x 80", R"(toggleImage="toggle80" toggleButtonWidth="40")", -1, 2 },
        { "toggle of 40 x 100 drops the remainder", R"(toggleImage="toggle100" toggleButtonWidth="40")", -1, 2 },
        { "width without height", R"(sliderImage="knob" rotarySliderWidth="64")", -1, -1 },
        { "zero frame size", R"(sliderImage="knob" rotarySliderWidth="0" rotarySliderHeight="64" toggleImage="toggle80" toggleButtonWidth="0")", -1, -1 },
        { "picture the container lacks", R"(sliderImage="nothere" rotarySliderWidth="64" rotarySliderHeight="64")", -1, -1 },
        { "picture that did not decode", R"(toggleImage="broken" toggleButtonWidth="40")", -1, -1 },
        { "picture shorter than a frame", R"(sliderImage="short" rotarySliderWidth="64" rotarySliderHeight="64")", 0, -1 },
        { "both strips", R"(sliderImage="knob" rotarySliderWidth="64" rotarySliderHeight="64" toggleImage="toggle80" toggleButtonWidth="40")", 10, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        UIConfig config;
        ASSERT_TRUE (read (instrument ("<UI><LookAndFeels><LookAndFeel name=\"x\" " + c.attributes
                                       + "/></LookAndFeels></UI>"), config, &w.bin));
        // The look has to exist in all cases: a picture that is absent or unreadable costs the
        // strip, not the look or the document.
        auto* look = myLook (config, "x");
        ASSERT_NE (look, nullptr);

        if (c.rotaryFrames < 0)
        {
            EXPECT_EQ (look->getRotaryStrip(), nullptr);
        }
        else
        {
            ASSERT_NE (look->getRotaryStrip(), nullptr);
            EXPECT_EQ (look->getRotaryStrip()->frameCount, c.rotaryFrames);
            EXPECT_EQ (look->getRotaryStrip()->frameWidth, 64);
            EXPECT_EQ (look->getRotaryStrip()->frameHeight, 64);
        }

        if (c.toggleFrames < 0)
        {
            EXPECT_EQ (look->getToggleStrip(), nullptr);
        }
        else
        {
            ASSERT_NE (look->getToggleStrip(), nullptr);
            EXPECT_EQ (look->getToggleStrip()->frameCount, c.toggleFrames);
            EXPECT_EQ (look->getToggleStrip()->frameWidth, 40);
            EXPECT_EQ (look->getToggleStrip()->frameHeight, 40);
        }
    }
}

TEST (UIReader, TheEditorReadsTheUIHalfOfTheLoadedDocument)
{
    // The container is written before the processor is made, so that the document is there to
    // load. The Patches section stands beside the UI section to show that both halves share one
    // document.
    ProcessorFixture fixture;
    fixture.writeBin (R"(<Instrument>
        <Infos><Licence><Line>Made by us</Line></Licence></Infos>
        <Patches><Patch name="P"/></Patches>
        <UI w="720" h="360"><Element name="SlGain" visible="1"/></UI>
      </Instrument>)");
    auto processor = fixture.makeProcessor();

    EXPECT_TRUE (fixture.reports.empty());
    // Declared after the processor it refers to, and therefore destroyed before it.
    CorvaneAudioProcessorEditor editor (*processor);
    auto& config = editor.getUIConfig();
    // 720 x 360 matches neither set of defaults, so these values can only have come from the
    // document.
    EXPECT_EQ (config.w, 720);
    EXPECT_EQ (config.h, 360);
    EXPECT_NE (config.getElementConfig ("SlGain"), nullptr);
    EXPECT_EQ (config.aboutText, "Made by us\n");
}
