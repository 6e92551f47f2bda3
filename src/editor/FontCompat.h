#pragma once

#include <juce_graphics/juce_graphics.h>

// A sans-serif font of the given height and style, the same on both framework
// versions we build with. JUCE 8 deprecates the height constructor in favour of
// FontOptions, which JUCE 7 does not have; FontOptions also measures heights
// with the new portable metrics by default, so the legacy ones are asked for to
// keep text the size and place it had.
inline juce::Font makeFont (float height, int styleFlags = juce::Font::plain)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, styleFlags).withMetricsKind (juce::TypefaceMetricsKind::legacy));
#else
    return juce::Font (height, styleFlags);
#endif
}

// The width of a line of text in a font, whole pixels rounded up. JUCE 8
// deprecates the font's own measure for the glyph arrangement's.
inline int textWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidthInt (font, text);
#else
    return font.getStringWidth (text);
#endif
}
