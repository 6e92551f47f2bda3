#pragma once

#include "editor/ParameterSlider.h"

// A knob for an integer parameter, on the parameter's own range. The knob
// moves continuously; the parameter takes the value truncated toward zero.
class ParameterIntSlider : public ParameterSlider
{
public:
    ParameterIntSlider (UIUpdateTimer* timer, juce::AudioParameterInt& parameter,
                        std::string suffix, float skew, bool showTextBox);

    void updateComponent() override;
    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;

private:
    void writeValue (double sliderValue) override;

    juce::AudioParameterInt& parameter;
};
