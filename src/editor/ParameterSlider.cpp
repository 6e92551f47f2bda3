/*
 * Joins a rotary slider to a host parameter in both directions. User changes pass through
 * valueChanged to writeValue, while drags bracket them with a change gesture. In the other
 * direction updateComponent polls the parameter and moves the knob through showValue, which sends
 * no notification and so cannot loop back into writeValue. The dragging flag links the two paths
 * by holding refreshes off.
 */
#include "editor/ParameterSlider.h"

#include "ExactCompare.h"

namespace
{
constexpr int textBoxWidth = 70;
constexpr int textBoxHeight = 15;
constexpr int bubbleFadeOutMs = 150;
constexpr int bubbleShowMs = 2000;
} // namespace

ParameterSlider::ParameterSlider (UIUpdateTimer* timerToUse, juce::AudioProcessorParameter& parameter,
                                  juce::Range<double> range, const std::string& suffix, float skew, bool showTextBox)
    : TimerUpdateableComponent (timerToUse), boundParameter (parameter)
{
    setName (parameter.getName (256));
    setSliderStyle (juce::Slider::Rotary);
    setTextValueSuffix (juce::String (suffix));
    // An interval of 0 leaves the knob continuous, with no snapping to steps.
    setRange (range.getStart(), range.getEnd(), 0.0);
    setSkewFactor (skew);
    // During construction this virtual call runs the version of this class, even when a derived
    // knob overrides it.
    enableTextBox (showTextBox);
}

void ParameterSlider::enableTextBox (bool show)
{
    textBoxEnabled = show;

    if (show)
    {
        setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBoxWidth, textBoxHeight);
    }
    else
    {
        setTextBoxStyle (juce::Slider::NoTextBox, false, textBoxWidth, textBoxHeight);
        setPopupDisplayEnabled (true, false, getParentComponent());
    }
}

void ParameterSlider::setVisible (bool shouldBeVisible)
{
    followVisibility (shouldBeVisible);

    juce::Slider::setVisible (shouldBeVisible);
}

void ParameterSlider::mouseEnter (const juce::MouseEvent& e)
{
    if (! textBoxEnabled)
    {
        bubble.reset();
        bubble = std::make_unique<juce::BubbleMessageComponent> (bubbleFadeOutMs);

        if (juce::Desktop::canUseSemiTransparentWindows())
        {
            bubble->setAlwaysOnTop (true);
            bubble->addToDesktop (0);
        }
        else
        {
            getTopLevelComponent()->addChildComponent (*bubble);
        }

        juce::AttributedString text (getTextFromValue (getValue()));
        text.setJustification (juce::Justification::centred);
        // The last argument stops the bubble from deleting itself after use: the unique_ptr owns
        // it, and it would otherwise be freed twice.
        bubble->showAt (this, text, bubbleShowMs, true, false);
    }

    juce::Slider::mouseEnter (e);
}

void ParameterSlider::mouseExit (const juce::MouseEvent& e)
{
    bubble.reset();
    juce::Slider::mouseExit (e);
}

void ParameterSlider::startedDragging()
{
    dragging = true;
    boundParameter.beginChangeGesture();
}

void ParameterSlider::stoppedDragging()
{
    boundParameter.endChangeGesture();
    dragging = false;
}

void ParameterSlider::valueChanged()
{
    // Only user changes arrive here: a refresh moves the knob silently.
    writeValue (getValue());
}

void ParameterSlider::updateComponent()
{
    if (isHeld())
        return;

    const float value = boundParameter.getValue();
    // Compared as float, the parameter's own precision: a float widened to double and cast back is
    // unchanged, so a knob already in step is not set again.
    if (! exactlyEquals ((float) getValue(), value))
        showValue (value);
}

void ParameterSlider::writeValue (double sliderValue)
{
    boundParameter.setValueNotifyingHost ((float) sliderValue);
}

bool ParameterSlider::isHeld() const
{
    return dragging || isMouseButtonDown();
}

void ParameterSlider::showValue (double value)
{
    setValue (value, juce::dontSendNotification);
}

juce::String ParameterSlider::numberPartOf (const juce::String& text) const
{
    // With the suffix " dB", the text "  + 3 dB" becomes "+ 3 dB", then "+ 3", and the loop leaves
    // "3".
    auto t = text.trimStart();
    const auto suffix = getTextValueSuffix();

    if (suffix.isNotEmpty() && t.endsWith (suffix))
        t = t.dropLastCharacters (suffix.length());

    while (t.startsWith ("+"))
        t = t.substring (1).trimStart();

    return t;
}
