#include "DemoArtwork.h"

#include "editor/FontCompat.h"

namespace
{
    const juce::Colour ink (0xff2b2622);
    const juce::Colour accent (0xffe07a2f);
    const juce::Colour panelFill (0xfff4ede2);
    const juce::Colour panelEdge (0xffc9b79c);

    // The title sits in a 16-pixel strip inside the top edge: a panel at 16, 58 puts it at 28, 64.
    // Controls placed on the panel have to start below that strip.
    void panel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title)
    {
        g.setColour (panelFill);
        g.fillRoundedRectangle (area, 8.0f);
        g.setColour (panelEdge);
        g.drawRoundedRectangle (area, 8.0f, 1.5f);
        g.setColour (accent.darker (0.3f));
        g.setFont (makeFont (13.0f, juce::Font::bold));
        g.drawText (title.toUpperCase(), area.reduced (12.0f, 6.0f).removeFromTop (16.0f), juce::Justification::topLeft);
    }

    // The text is centred in a box 80 pixels wide around centreX. Neighbours 70 pixels apart have
    // boxes that overlap by 10, which short captions do not reach.
    void caption (juce::Graphics& g, int centreX, int y, const juce::String& text)
    {
        g.setColour (ink);
        g.setFont (makeFont (13.0f));
        g.drawText (text, centreX - 40, y, 80, 18, juce::Justification::centred);
    }
}

juce::Image DemoArtwork::knobStrip (int size, int numFrames)
{
    juce::Image strip (juce::Image::ARGB, size, size * numFrames, true);
    juce::Graphics g (strip);

    // JUCE measures arc angles clockwise from twelve o'clock, so the sweep runs 270 degrees from
    // 225 to 495. Leaving the end above a full turn makes it pass through the top.
    const float startAngle = juce::MathConstants<float>::pi * 1.25f;
    const float endAngle = juce::MathConstants<float>::pi * 2.75f;

    for (int frame = 0; frame < numFrames; ++frame)
    {
        // Dividing by numFrames - 1 puts the last frame exactly at the end of the sweep: frame 63
        // of 64 gives 1. A single frame shows the minimum and avoids dividing by zero.
        const float p = numFrames > 1 ? (float) frame / (float) (numFrames - 1) : 0.0f;
        const auto area = juce::Rectangle<float> (0.0f, (float) (frame * size), (float) size, (float) size).reduced (3.0f);
        const auto centre = area.getCentre();
        const float radius = area.getWidth() * 0.5f;
        const float angle = startAngle + p * (endAngle - startAngle);

        // Track and value arc.
        juce::Path track, value;
        // The stroke is 3 wide on a radius reduced by 2, so its outer edge stays half a pixel
        // inside the frame's area.
        track.addCentredArc (centre.x, centre.y, radius - 2.0f, radius - 2.0f, 0.0f, startAngle, endAngle, true);
        value.addCentredArc (centre.x, centre.y, radius - 2.0f, radius - 2.0f, 0.0f, startAngle, angle, true);
        g.setColour (panelEdge);
        g.strokePath (track, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (accent);
        g.strokePath (value, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The cap, lit from above, and its pointer.
        const auto cap = area.reduced (radius * 0.28f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a514a), cap.getX(), cap.getY(),
                                                 juce::Colour (0xff1d1a17), cap.getX(), cap.getBottom(), false));
        g.fillEllipse (cap);
        juce::Path pointer;
        // The pointer is built around the origin, pointing up, so that it can be rotated first and
        // then moved to the centre. Halfway through the sweep the angle is a full turn, which
        // leaves it upright.
        pointer.addRoundedRectangle (-1.5f, -cap.getHeight() * 0.5f + 2.0f, 3.0f, cap.getHeight() * 0.32f, 1.5f);
        g.setColour (juce::Colours::white);
        g.fillPath (pointer, juce::AffineTransform::rotation (angle - juce::MathConstants<float>::twoPi).translated (centre));
    }

    return strip;
}

juce::Image DemoArtwork::toggleStrip (int size)
{
    juce::Image strip (juce::Image::ARGB, size, size * 2, true);
    juce::Graphics g (strip);

    // Frame 0 is off and frame 1 is on; the lit frame adds a translucent ring around its lamp.
    for (int frame = 0; frame < 2; ++frame)
    {
        const auto area = juce::Rectangle<float> (0.0f, (float) (frame * size), (float) size, (float) size).reduced (4.0f);
        g.setColour (juce::Colour (0xff3a342f));
        g.fillRoundedRectangle (area, 5.0f);
        const auto lamp = area.reduced (area.getWidth() * 0.28f);
        g.setColour (frame == 1 ? accent.brighter (0.2f) : juce::Colour (0xff6b625a));
        g.fillEllipse (lamp);

        if (frame == 1)
        {
            g.setColour (accent.withAlpha (0.35f));
            g.drawEllipse (lamp.expanded (2.0f), 2.0f);
        }
    }

    return strip;
}

juce::Image DemoArtwork::background (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe8dccb), 0.0f, 0.0f,
                                             juce::Colour (0xffd6c5ad), 0.0f, (float) height, false));
    g.fillAll();

    // Title band.
    g.setColour (ink);
    g.fillRect (0, 0, width, 48);
    g.setColour (accent);
    g.setFont (makeFont (24.0f, juce::Font::bold));
    g.drawText ("VORMAK HALVIC", 18, 8, 300, 32, juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xffcfc3b3));
    g.setFont (makeFont (14.0f));
    g.drawText ("demo instrument", 230, 8, 200, 32, juce::Justification::centredLeft);

    // Panels, matching the positions in the demo's setup document.
    panel (g, { 16.0f, 58.0f, 372.0f, 128.0f }, "Patch");
    panel (g, { 16.0f, 196.0f, 372.0f, 128.0f }, "Envelope");
    panel (g, { 400.0f, 58.0f, 364.0f, 128.0f }, "Key groups");
    panel (g, { 400.0f, 196.0f, 364.0f, 128.0f }, "Performance");
    // The offsets over every filter, one to a row, beside both rows.
    panel (g, { 776.0f, 58.0f, 110.0f, 266.0f }, "Filter");

    // Key groups have no labels of their own: their captions live in the picture.
    const char* groups[] = { "Kit", "Hats", "Upper", "Pad" };
    for (int i = 0; i < 4; ++i)
        caption (g, 444 + i * 70, 138, groups[i]);
    caption (g, 724, 138, "Hat choke");

    return image;
}
