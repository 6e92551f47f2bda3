/*
 * Stores film strips and colours for a group of controls and paints knobs and toggles from them.
 * The image setters wrap a picture and its frame sizes in a FilmStrip; the draw methods turn the
 * control's state into a frame index and draw that frame, or hand over to LookAndFeel_V3 while no
 * strip is set. Colours take the other path: they go into the look's own colour table, where
 * controls using it look them up. None of the setters repaints a control.
 */
#include "editor/MyLookAndFeel.h"

namespace
{
std::unique_ptr<FilmStrip> makeStrip (juce::Image* image, int width, int height, int frames)
{
    // A strip is made even for a null image. The draw methods test only for the strip, so such a
    // control is left blank instead of falling back to the base look.
    auto strip = std::make_unique<FilmStrip>();
    strip->image = image;
    strip->frameCount = frames;
    strip->frameWidth = width;
    strip->frameHeight = height;
    return strip;
}
} // namespace

void MyLookAndFeel::setRotarySliderKnobManImage (juce::Image* image, int width, int height, int frames)
{
    // The previous strip is deleted here, so a pointer obtained earlier from getRotaryStrip must
    // not be used after this call.
    rotaryStrip = makeStrip (image, width, height, frames);
}

void MyLookAndFeel::setToggleButtonKnobManImage (juce::Image* image, int width, int height, int frames)
{
    toggleStrip = makeStrip (image, width, height, frames);
}

void MyLookAndFeel::setColours (juce::Colour& textBoxBackground, juce::Colour& textBoxText,
                                juce::Colour& textBoxTextEdit, juce::Colour& textBoxHighlight,
                                juce::Colour& textBoxHighlightedText, juce::Colour& textBoxOutline,
                                juce::Colour& textBoxFocusedOutline, juce::Colour& textBoxShadow,
                                juce::Colour& comboBoxBackground, juce::Colour& popupMenuBackground,
                                juce::Colour& textButton)
{
    // All eleven arguments have the same type, so swapping two still compiles; keep callers in
    // step with the parameter order. The TextEditor colours also reach other text editors that use
    // this look.
    setColour (juce::Slider::textBoxBackgroundColourId, textBoxBackground);
    setColour (juce::Slider::textBoxTextColourId, textBoxText);
    setColour (juce::Slider::textBoxHighlightColourId, textBoxHighlight);
    setColour (juce::TextEditor::highlightedTextColourId, textBoxHighlightedText);
    setColour (juce::Slider::textBoxOutlineColourId, textBoxOutline);
    setColour (juce::TextEditor::focusedOutlineColourId, textBoxFocusedOutline);
    setColour (juce::TextEditor::shadowColourId, textBoxShadow);
    setColour (juce::TextEditor::textColourId, textBoxTextEdit);
    // The value box editor always opens on black, whatever the document says.
    setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
    setColour (juce::ComboBox::backgroundColourId, comboBoxBackground);
    setColour (juce::PopupMenu::backgroundColourId, popupMenuBackground);
    setColour (juce::TextButton::buttonColourId, textButton);
}

void MyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPosProportional, float rotaryStartAngle,
                                      float rotaryEndAngle, juce::Slider& slider)
{
    if (rotaryStrip == nullptr)
    {
        LookAndFeel_V3::drawRotarySlider (g, x, y, width, height, sliderPosProportional,
                                          rotaryStartAngle, rotaryEndAngle, slider);
        return;
    }

    // Frames are drawn at their own size, centred across the knob; a frame
    // wider than the knob gets a negative left edge and is clipped.
    const int index = FilmStrip::frameIndexFor (sliderPosProportional, rotaryStrip->frameCount);
    // The start and end angles play no part with a strip. With 101 frames, position 0.5 gives
    // frame 49; a frame 60 wide in a knob 100 wide starts 20 pixels in.
    rotaryStrip->drawFrame (g, index, (width - rotaryStrip->frameWidth) / 2, y);
}

void MyLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                      bool isMouseOverButton, bool isButtonDown)
{
    if (toggleStrip == nullptr)
    {
        LookAndFeel_V3::drawToggleButton (g, button, isMouseOverButton, isButtonDown);
        return;
    }

    // The strip alone shows the state: no caption, no hover or pressed shading.
    const int index = FilmStrip::frameIndexFor (button.getToggleState() ? 1.0f : 0.0f, toggleStrip->frameCount);
    // Off is position 0 and gives frame 0; on is position 1 and gives the last frame, so frames in
    // between are never shown.
    toggleStrip->drawFrame (g, index, (button.getWidth() - toggleStrip->frameWidth) / 2, 0);
}
