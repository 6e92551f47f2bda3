#pragma once

#include <juce_graphics/juce_graphics.h>

// The demo editor's pictures, drawn in code: the knob and toggle film strips (frames
// stacked top to bottom, as the film-strip look reads them) and the background with
// the panels and captions the setup document's controls sit on.
class DemoArtwork
{
public:
    static juce::Image knobStrip (int frameSize, int numFrames);
    static juce::Image toggleStrip (int frameSize);
    static juce::Image background (int width, int height);
};
