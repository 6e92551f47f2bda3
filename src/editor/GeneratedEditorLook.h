#pragma once

#include "editor/GeneratedEditorLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The look of the generated window, drawn by code alone so that it needs no
// pictures and stays sharp at any display scale: a dark ground, panels with
// their captions, arc knobs in one accent colour, and the keyboard's colours
// for keys that play nothing and for keyswitches. The window's own painting
// (ground, panels, header, legend) goes through it as well, so the whole
// window keeps one set of colours and fonts.
//
// Owned by the UI configuration like a maker's look. Message thread only.
class GeneratedEditorLook : public juce::LookAndFeel_V4
{
public:
    GeneratedEditorLook();

    // Everything under the controls: the ground, the panels with their
    // captions, the instrument's name and summary, the patch list's caption
    // and what the keyboard's colours mean.
    void drawWindow (juce::Graphics&, const GeneratedEditorLayout& layout, const juce::String& title,
                     const juce::String& summary) const;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    static const juce::Colour ground, panel, outline, text, dimText, accent;

private:
    void drawLegend (juce::Graphics&, juce::Rectangle<int> area) const;

    JUCE_DECLARE_NON_COPYABLE (GeneratedEditorLook)
};
