#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Paints a processor's editor into a PNG file without showing a window: the editor is
// created at the size it gives itself and painted offscreen. Needs the framework's GUI
// side initialised (juce::ScopedJuceInitialiser_GUI), but no display.
class EditorSnapshot
{
public:
    static bool write (juce::AudioProcessor& processor, const juce::File& png, juce::String& error);
};
