#include "editor/FilmStrip.h"

int FilmStrip::frameIndexFor (float position, int frameCount) noexcept
{
    if (! (position >= 0.0f))
        position = 0.0f;
    if (position > 1.0f)
        position = 1.0f;

    const int n = (int) ((float) frameCount * position);
    const int index = n > 0 ? n - 1 : n;
    return juce::jlimit (0, juce::jmax (0, frameCount - 1), index);
}

void FilmStrip::drawFrame (juce::Graphics& g, int index, int x, int y) const
{
    if (image == nullptr || ! image->isValid() || frameWidth <= 0 || frameHeight <= 0)
        return;

    // 64-bit so that a huge frame count times the frame height cannot wrap
    // back into the picture.
    const auto top = (juce::int64) index * frameHeight;
    if (top >= image->getHeight())
        return;

    g.drawImage (*image, x, y, frameWidth, frameHeight, 0, (int) top, frameWidth, frameHeight, false);
}
