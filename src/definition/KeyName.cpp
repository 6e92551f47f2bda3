#include "definition/KeyName.h"

namespace
{
const char* const pitchNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
// The pitch within the octave of each letter, from A.
const int letterPitches[] = { 9, 11, 0, 2, 4, 5, 7 };
// Key 0 lies in octave -1, so key 60 is in octave 4.
constexpr int octaveOfKeyZero = -1;
// Far beyond any key, small enough that the arithmetic cannot overflow.
constexpr int maxOctaveDigits = 6;
} // namespace

juce::String KeyName::of (int key)
{
    if (key < lowestKey || key > highestKey)
        return juce::String (key);

    return juce::String (pitchNames[key % 12]) + juce::String (key / 12 + octaveOfKeyZero);
}

juce::String KeyName::numbered (int key)
{
    if (key < lowestKey || key > highestKey)
        return juce::String (key);

    return juce::String (key) + " (" + of (key) + ")";
}

std::optional<int> KeyName::parse (const juce::String& text)
{
    const auto s = text.trim();
    const auto* p = s.toRawUTF8();

    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) (unsigned char) *p);
    if (letter < 'A' || letter > 'G')
        return std::nullopt;

    int pitch = letterPitches[letter - 'A'];
    ++p;

    // A lower-case b after the letter is a flat; the octave's digits follow.
    for (; *p == '#' || *p == 'b'; ++p)
        pitch += *p == '#' ? 1 : -1;

    const bool negative = *p == '-';
    if (negative)
        ++p;

    int octave = 0;
    int digits = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        if (++digits > maxOctaveDigits)
            return std::nullopt;
        octave = octave * 10 + (*p - '0');
    }

    if (digits == 0 || *p != 0)
        return std::nullopt;

    if (negative)
        octave = -octave;

    return (octave - octaveOfKeyZero) * 12 + pitch;
}
