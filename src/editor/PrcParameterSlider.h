#pragma once

#include "editor/ParameterSlider.h"

// A knob for a parameter running from -1 to 1 (a pan), shown and typed in
// percent. The knob runs over the parameter's normalised range.
class PrcParameterSlider : public ParameterSlider
{
public:
    PrcParameterSlider (UIUpdateTimer* timer, juce::RangedAudioParameter& parameter, float skew, bool showTextBox);

    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;

private:
    juce::RangedAudioParameter& parameter;
};
