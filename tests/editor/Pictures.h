#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Pictures for editor tests: film strips whose every pixel says where it came
// from, and components painted into pictures.
namespace Pictures
{
// A strip of `frames` frames of width x height. Each opaque pixel holds its
// frame number in red and its position inside the frame in green (x) and
// blue (y), so a painted pixel tells which frame was drawn and how it was
// placed. Sizes up to 255.
inline juce::Image strip (int width, int height, int frames)
{
    juce::Image image (juce::Image::ARGB, width, height * frames, true);
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, f * height + y, juce::Colour ((juce::uint8) f, (juce::uint8) x, (juce::uint8) y));
    return image;
}

struct StripPixel
{
    int frame, x, y;
    bool operator== (const StripPixel& o) const { return frame == o.frame && x == o.x && y == o.y; }
};

inline std::ostream& operator<< (std::ostream& os, const StripPixel& p)
{
    return os << "{frame " << p.frame << ", x " << p.x << ", y " << p.y << "}";
}

inline StripPixel stripPixelAt (const juce::Image& painted, int x, int y)
{
    const auto c = painted.getPixelAt (x, y);
    return { c.getRed(), c.getGreen(), c.getBlue() };
}

// The component and its children as they would appear on screen, on a
// transparent picture of the component's size.
inline juce::Image paint (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

inline bool isTransparent (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha() == 0;
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace Pictures
