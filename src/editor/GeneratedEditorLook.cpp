#include "editor/GeneratedEditorLook.h"

#include "editor/FontCompat.h"
#include "editor/PatchKeyboardComponent.h"

namespace
{
constexpr float cornerSize = 6.0f;
constexpr float captionInset = 10.0f;
constexpr float captionFontHeight = 12.0f;
constexpr float labelFontHeight = 13.0f;
constexpr float valueFontHeight = 12.0f;
constexpr float titleFontHeight = 22.0f;
constexpr float summaryFontHeight = 13.0f;
constexpr float knobLineWidth = 3.5f;

const juce::Colour listBackground (0xff1f2328);
const juce::Colour menuBackground (0xff23272d);
const juce::Colour buttonFace (0xff323840);
const juce::Colour whiteKey (0xfff3f1ec);
const juce::Colour blackKey (0xff17191c);
const juce::Colour silentWhiteKey (0xffa3a8b0);
const juce::Colour silentBlackKey (0xff50555d);
const juce::Colour keyswitch (0xffe3a64a);
const juce::Colour selectedKeyswitch (0xffff6a33);
} // namespace

const juce::Colour GeneratedEditorLook::ground (0xff1c1f24);
const juce::Colour GeneratedEditorLook::panel (0xff272b32);
const juce::Colour GeneratedEditorLook::outline (0xff3a404a);
const juce::Colour GeneratedEditorLook::text (0xffeceae6);
const juce::Colour GeneratedEditorLook::dimText (0xff9ba1aa);
const juce::Colour GeneratedEditorLook::accent (0xff47b5a8);

GeneratedEditorLook::GeneratedEditorLook()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::ColourScheme (ground, listBackground, menuBackground, outline, text,
                                                                accent, ground, accent, text))
{
    setColour (juce::Label::textColourId, text);
    setColour (juce::Slider::rotarySliderFillColourId, accent);
    setColour (juce::Slider::rotarySliderOutlineColourId, outline);
    setColour (juce::Slider::thumbColourId, text);
    setColour (juce::Slider::textBoxTextColourId, text);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxHighlightColourId, accent.withAlpha (0.4f));
    setColour (juce::TextEditor::backgroundColourId, listBackground);
    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::TextEditor::highlightColourId, accent.withAlpha (0.4f));
    setColour (juce::TextEditor::focusedOutlineColourId, accent);
    setColour (juce::TextButton::buttonColourId, buttonFace);
    setColour (juce::TextButton::textColourOffId, text);
    setColour (juce::ComboBox::backgroundColourId, listBackground);
    setColour (juce::ComboBox::outlineColourId, outline);
    setColour (juce::ComboBox::arrowColourId, accent);
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::PopupMenu::backgroundColourId, menuBackground);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent);
    setColour (juce::PopupMenu::highlightedTextColourId, ground);

    setColour (juce::MidiKeyboardComponent::whiteNoteColourId, whiteKey);
    setColour (juce::MidiKeyboardComponent::blackNoteColourId, blackKey);
    setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, juce::Colour (0xff5a5f66));
    setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, accent.withAlpha (0.3f));
    setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, accent.withAlpha (0.75f));
    setColour (juce::MidiKeyboardComponent::textLabelColourId, juce::Colour (0xff30343a));
    setColour (juce::MidiKeyboardComponent::shadowColourId, juce::Colour (0x50000000));
    setColour (juce::MidiKeyboardComponent::upDownButtonBackgroundColourId, panel);
    setColour (juce::MidiKeyboardComponent::upDownButtonArrowColourId, text);
    setColour (PatchKeyboardComponent::silentKeyColourId, silentWhiteKey);
    setColour (PatchKeyboardComponent::silentBlackKeyColourId, silentBlackKey);
    setColour (PatchKeyboardComponent::keyswitchColourId, keyswitch);
    setColour (PatchKeyboardComponent::selectedKeyswitchColourId, selectedKeyswitch);
}

void GeneratedEditorLook::drawWindow (juce::Graphics& g, const GeneratedEditorLayout& layout, const juce::String& title,
                                      const juce::String& summary) const
{
    g.fillAll (ground);

    for (const auto& p : layout.getPanels())
    {
        const auto area = p.area.toFloat();
        g.setColour (panel);
        g.fillRoundedRectangle (area, cornerSize);
        g.setColour (outline);
        g.drawRoundedRectangle (area.reduced (0.5f), cornerSize, 1.0f);

        g.setColour (dimText);
        g.setFont (makeFont (captionFontHeight, juce::Font::bold));
        g.drawText (p.caption.toUpperCase(), area.withHeight (20.0f).withTrimmedLeft (captionInset),
                    juce::Justification::centredLeft, true);
    }

    g.setColour (text);
    g.setFont (makeFont (titleFontHeight, juce::Font::bold));
    g.drawText (title, layout.getTitleArea(), juce::Justification::centredLeft, true);

    g.setColour (dimText);
    g.setFont (makeFont (summaryFontHeight));
    g.drawFittedText (summary, layout.getSummaryArea(), juce::Justification::topLeft, 2, 1.0f);

    g.setFont (makeFont (labelFontHeight));
    g.drawText ("Patch", layout.getPatchCaptionArea(), juce::Justification::centredRight, true);

    drawLegend (g, layout.getLegendArea());
}

// The keyboard's colours and what they mean, right-aligned: swatch, words, swatch, words.
void GeneratedEditorLook::drawLegend (juce::Graphics& g, juce::Rectangle<int> area) const
{
    struct Entry { juce::Colour colour; const char* words; bool dot; };
    const Entry entries[] = {
        { whiteKey, "plays", false },
        { silentWhiteKey, "plays nothing", false },
        { keyswitch, "keyswitch", false },
        { selectedKeyswitch, "selected sound set", true },
    };

    const auto font = makeFont (valueFontHeight);
    g.setFont (font);
    constexpr int swatch = 12, spacing = 6, between = 16;

    int width = 0;
    for (const auto& e : entries)
        width += swatch + spacing + textWidth (font, e.words) + between;

    auto row = area.withTrimmedLeft (juce::jmax (0, area.getWidth() - width + between));

    for (const auto& e : entries)
    {
        const auto box = row.removeFromLeft (swatch).withSizeKeepingCentre (swatch, swatch).toFloat();
        g.setColour (e.colour);
        g.fillRoundedRectangle (box, 2.0f);
        if (e.dot)
        {
            g.setColour (whiteKey);
            g.fillEllipse (box.reduced (3.5f));
        }

        row.removeFromLeft (spacing);
        g.setColour (dimText);
        g.drawText (e.words, row.removeFromLeft (textWidth (font, e.words)), juce::Justification::centredLeft, false);
        row.removeFromLeft (between);
    }
}

void GeneratedEditorLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                            float startAngle, float endAngle, juce::Slider& slider)
{
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (3.0f);
    const float radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const auto centre = bounds.getCentre();
    const float arcRadius = radius - knobLineWidth * 0.5f;
    const float toAngle = startAngle + position * (endAngle - startAngle);
    const juce::PathStrokeType stroke (knobLineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (track, stroke);

    juce::Path value;
    value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, toAngle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
    g.strokePath (value, stroke);

    // The knob's body, with a line pointing at the value.
    const float bodyRadius = juce::jmax (2.0f, radius - knobLineWidth - 3.0f);
    g.setColour (buttonFace);
    g.fillEllipse (juce::Rectangle<float> (bodyRadius * 2.0f, bodyRadius * 2.0f).withCentre (centre));

    const auto tip = centre.getPointOnCircumference (bodyRadius - 1.5f, toAngle);
    const auto base = centre.getPointOnCircumference (bodyRadius * 0.35f, toAngle);
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.drawLine ({ base, tip }, 2.0f);
}

juce::Font GeneratedEditorLook::getLabelFont (juce::Label& label)
{
    // A knob's value box is a label inside the knob.
    return makeFont (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr ? valueFontHeight : labelFontHeight);
}

juce::Font GeneratedEditorLook::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (labelFontHeight);
}

juce::Font GeneratedEditorLook::getPopupMenuFont()
{
    return makeFont (labelFontHeight + 1.0f);
}

juce::Font GeneratedEditorLook::getTextButtonFont (juce::TextButton&, int)
{
    return makeFont (labelFontHeight);
}
