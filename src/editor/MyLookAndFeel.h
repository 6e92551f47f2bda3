#pragma once

#include "editor/FilmStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A look that draws rotary knobs and toggle buttons from film strips and
// carries the colours a setup document gives for value boxes, list boxes,
// pop-up menus and text buttons. Without a strip a knob or toggle is drawn
// exactly as the base look draws it.
//
// Owned by the UI configuration; controls hold it by the framework's weak
// reference, so a look destroyed by a reload leaves them on the default look.
// Threads: message thread only.
class MyLookAndFeel : public juce::LookAndFeel_V3
{
public:
    MyLookAndFeel() = default;
    ~MyLookAndFeel() override = default;

    // Each replaces the strip set before; the picture is referred to, never copied.
    void setRotarySliderKnobManImage (juce::Image* image, int width, int height, int frames);
    void setToggleButtonKnobManImage (juce::Image* image, int width, int height, int frames);

    void setColours (juce::Colour& textBoxBackground, juce::Colour& textBoxText,
                     juce::Colour& textBoxTextEdit, juce::Colour& textBoxHighlight,
                     juce::Colour& textBoxHighlightedText, juce::Colour& textBoxOutline,
                     juce::Colour& textBoxFocusedOutline, juce::Colour& textBoxShadow,
                     juce::Colour& comboBoxBackground, juce::Colour& popupMenuBackground,
                     juce::Colour& textButton);

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    const FilmStrip* getRotaryStrip() const noexcept { return rotaryStrip.get(); }
    const FilmStrip* getToggleStrip() const noexcept { return toggleStrip.get(); }

private:
    std::unique_ptr<FilmStrip> rotaryStrip;
    std::unique_ptr<FilmStrip> toggleStrip;

    JUCE_DECLARE_NON_COPYABLE (MyLookAndFeel)
};
