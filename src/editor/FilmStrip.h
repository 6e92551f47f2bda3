#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// One film strip: a picture holding every frame of a control's travel, stacked
// top to bottom, each frameWidth x frameHeight. Frame i lies at
// (0, i * frameHeight). The picture belongs to the sample container, which
// outlives every look that refers to it.
//
// Threads: message thread (drawing).
struct FilmStrip
{
    juce::Image* image = nullptr;
    int32_t frameCount = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;

    // The frame shown at a travel position from 0 to 1. The first frame
    // covers the bottom two steps and the last is reached only at 1, the way
    // the knob pictures of the instruments are rendered. Positions outside
    // 0..1 (and NaN) are held to the ends.
    static int frameIndexFor (float position, int frameCount) noexcept;

    // Draws frame `index` unscaled with its top-left corner at (x, y). A frame
    // reaching below the picture (a picture shorter than one frame) draws only
    // the part that exists.
    void drawFrame (juce::Graphics& g, int index, int x, int y) const;
};
