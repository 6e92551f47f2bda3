#pragma once

#include "editor/ParameterSlider.h"

// A knob for a real-valued parameter, on the parameter's own range and units,
// showing its value to the given number of decimals (0: whole numbers).
class ParameterFloatSlider : public ParameterSlider
{
public:
    ParameterFloatSlider (UIUpdateTimer* timer, juce::AudioParameterFloat& parameter,
                          std::string suffix, float skew, bool showTextBox, int decimals = 3);

    void updateComponent() override;
    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;

private:
    void writeValue (double sliderValue) override;

    juce::AudioParameterFloat& parameter;
    const int decimals;
};
