#pragma once

#include "editor/TimerUpdateableComponent.h"
#include "editor/UIUpdateTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <string>

// A rotary knob bound to one host parameter. The user's changes (drags, the
// mouse wheel, typed values) are written to the parameter inside a change
// gesture, so the host records them as automation; the polling timer brings
// the knob back to the parameter when something else changed it, but never
// while the user holds the knob, and a refresh is never written back.
//
// Without a value box the knob shows its value in a bubble while the mouse is
// over it, and in the framework's pop-up while it is dragged.
//
// Threads: message thread only. The parameter and the timer outlive the knob.
class ParameterSlider : public juce::Slider, public TimerUpdateableComponent
{
public:
    // A value box 70 x 15 below the knob, editable; or none, with the drag
    // pop-up shown in the knob's parent at this moment (on the desktop when
    // it has none yet).
    virtual void enableTextBox (bool show);
    bool isTextBoxEnabled() const noexcept { return textBoxEnabled; }

    // The hover bubble while the mouse is over a knob without value box.
    juce::BubbleMessageComponent* getBubble() const noexcept { return bubble.get(); }

    void setVisible (bool shouldBeVisible) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void startedDragging() override;
    void stoppedDragging() override;
    void valueChanged() override;

protected:
    ParameterSlider (UIUpdateTimer* timer, juce::AudioProcessorParameter& parameter,
                     juce::Range<double> range, const std::string& suffix, float skew, bool showTextBox);

    // By default the knob runs over the parameter's normalised range: a refresh
    // shows the parameter's normalised value and a user's change writes one.
    // Knobs on the parameter's own range and units override both.
    void updateComponent() override;
    // Writes a value the user set.
    virtual void writeValue (double sliderValue);

    // True while the user drags the knob or holds a mouse button on it.
    bool isHeld() const;
    // Moves the knob to a parameter value without writing it back.
    void showValue (double value);

    // Typed text reduced to the number: leading white space, the unit suffix
    // and leading plus signs removed.
    juce::String numberPartOf (const juce::String& text) const;

private:
    juce::AudioProcessorParameter& boundParameter;
    std::unique_ptr<juce::BubbleMessageComponent> bubble;
    bool textBoxEnabled = false;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE (ParameterSlider)
};
