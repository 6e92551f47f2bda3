#pragma once

#include "editor/ParameterSlider.h"

// A knob for a parameter holding a linear gain, shown and typed in decibels.
// The knob runs over the parameter's normalised range.
class DBParameterSlider : public ParameterSlider
{
public:
    DBParameterSlider (UIUpdateTimer* timer, juce::RangedAudioParameter& parameter, float skew, bool showTextBox);

    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;

private:
    juce::RangedAudioParameter& parameter;
};
