#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Paints a processor's editor into a PNG file without showing a window: the editor is
// created at the size it gives itself and painted offscreen, at a display scale (2 paints
// every pixel of the window as four, as a screen at 200 % shows it). Needs the
// framework's GUI side initialised (juce::ScopedJuceInitialiser_GUI), but no display.
class EditorSnapshot
{
public:
    static constexpr float maxScale = 4.0f;

    static juce::Image paint (juce::AudioProcessorEditor& editor, float scale = 1.0f);
    static bool write (juce::AudioProcessor& processor, const juce::File& png, juce::String& error, float scale = 1.0f);
};
