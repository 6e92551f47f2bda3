#include "RecordingName.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace
{
    constexpr int highestKey = 127;

    // Quieter to louder; the rank orders the layers.
    constexpr std::array<const char*, 10> dynamics { "pppp", "ppp", "pp", "p", "mp", "mf", "f", "ff", "fff", "ffff" };

    bool isSeparator (char c) { return c == '/' || c == '_' || c == '-' || c == ' ' || c == '.'; }

    std::string lower (std::string s)
    {
        for (auto& c : s)
            c = (char) std::tolower ((unsigned char) c);
        return s;
    }

    // A whole number of at most three digits (leading zeros allowed), or none.
    std::optional<int> wholeNumber (const std::string& s)
    {
        if (s.empty() || s.size() > 3 || ! std::all_of (s.begin(), s.end(), [] (char c) { return std::isdigit ((unsigned char) c) != 0; }))
            return std::nullopt;

        return std::stoi (s);
    }

    // "prefix" followed by a whole number ("v3", "rr02", "vel64"), or none.
    std::optional<int> markedNumber (const std::string& lowerWord, const std::string& prefix)
    {
        if (lowerWord.size() <= prefix.size() || lowerWord.compare (0, prefix.size(), prefix) != 0)
            return std::nullopt;

        return wholeNumber (lowerWord.substr (prefix.size()));
    }

    std::optional<int> dynamicRank (const std::string& lowerWord)
    {
        for (size_t i = 0; i < dynamics.size(); ++i)
            if (lowerWord == dynamics[i])
                return (int) i;

        return std::nullopt;
    }

    // The words of a path, each with the number of its part (the folders
    // count from 0, the file's name is the last). A "-" between a bare note
    // letter and its octave belongs to the note ("C-1"), not between two words.
    std::vector<std::pair<std::string, int>> wordsOf (const std::string& path, int octaveOffset)
    {
        std::vector<std::pair<std::string, int>> words;
        std::string word;
        int part = 0;

        for (size_t i = 0; i < path.size(); ++i)
        {
            const char c = path[i];

            if (! isSeparator (c))
            {
                word += c;
                continue;
            }

            if (c == '-' && ! word.empty() && i + 1 < path.size() && std::isdigit ((unsigned char) path[i + 1]))
            {
                size_t end = i + 1;
                while (end < path.size() && ! isSeparator (path[end]))
                    ++end;

                const auto joined = word + path.substr (i, end - i);

                if (word.size() <= 2 && RecordingName::keyOfNoteName (joined, octaveOffset).has_value())
                {
                    word = joined;
                    i = end - 1;
                    continue;
                }
            }

            if (! word.empty())
                words.emplace_back (word, part);

            word.clear();
            part += c == '/' ? 1 : 0;
        }

        if (! word.empty())
            words.emplace_back (word, part);

        return words;
    }
}

std::optional<int> RecordingName::keyOfNoteName (const std::string& word, int octaveOffset)
{
    static constexpr int semitoneOfLetter[] { 9, 11, 0, 2, 4, 5, 7 };   // A B C D E F G

    if (word.size() < 2)
        return std::nullopt;

    const char letter = (char) std::toupper ((unsigned char) word[0]);

    if (letter < 'A' || letter > 'G')
        return std::nullopt;

    int semitone = semitoneOfLetter[letter - 'A'];
    size_t at = 1;
    const char accidental = (char) std::tolower ((unsigned char) word[at]);

    // "b" is a flat only before an octave: "bb3" is B flat 3, "b3" is B 3.
    if (accidental == '#' || accidental == 's')
        ++semitone, ++at;
    else if (accidental == 'b' && at + 1 < word.size() && ! std::isalpha ((unsigned char) word[at + 1]))
        --semitone, ++at;

    const bool negative = at < word.size() && word[at] == '-';
    const auto digits = word.substr (at + (negative ? 1 : 0));

    if (digits.empty() || digits.size() > 2 || ! std::all_of (digits.begin(), digits.end(), [] (char c) { return std::isdigit ((unsigned char) c) != 0; }))
        return std::nullopt;

    const int octave = (negative ? -1 : 1) * std::stoi (digits) + octaveOffset;
    const int key = 12 * (octave + 1) + semitone;

    if (key < 0 || key > highestKey)
        return std::nullopt;

    return key;
}

std::string RecordingName::keyName (int key)
{
    static constexpr const char* names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int octave = key / 12 - 1;
    return names[key % 12] + std::to_string (octave);
}

RecordingName RecordingName::parse (const std::string& path, int octaveOffset)
{
    RecordingName name;
    const auto parts = wordsOf (path, octaveOffset);
    std::vector<std::string> words;

    for (const auto& [w, part] : parts)
        words.push_back (w);

    enum class Kind { word, note, number, velocity, take };
    std::vector<Kind> kinds;
    std::vector<std::string> notes, velocities, takes;

    auto setVelocity = [&name, &velocities] (Velocity kind, int value, const std::string& text)
    {
        velocities.push_back (text);
        name.velocityKind = kind;
        name.velocity = value;
        name.velocityText = text;
    };

    for (const auto& w : words)
    {
        const auto l = lower (w);

        if (const auto key = keyOfNoteName (w, octaveOffset))
        {
            kinds.push_back (Kind::note);
            notes.push_back (w);
            name.key = *key;
        }
        else if (wholeNumber (w).has_value())
        {
            kinds.push_back (Kind::number);
        }
        else if (const auto layer = markedNumber (l, "v"))
        {
            kinds.push_back (Kind::velocity);
            setVelocity (Velocity::layer, *layer, w);
        }
        else if (const auto value = markedNumber (l, "velocity") ? markedNumber (l, "velocity") : markedNumber (l, "vel"))
        {
            kinds.push_back (Kind::velocity);
            setVelocity (Velocity::value, *value, w);
        }
        else if (const auto rank = dynamicRank (l))
        {
            kinds.push_back (Kind::velocity);
            setVelocity (Velocity::dynamic, *rank, w);
        }
        else if (const auto take = markedNumber (l, "rr"))
        {
            kinds.push_back (Kind::take);
            takes.push_back (w);
            name.take = *take;
        }
        else
        {
            kinds.push_back (Kind::word);
        }
    }

    // Without a note name, the first number that can be a key is the key,
    // unless a velocity or a take comes before it ("kick_v3_2" holds a take).
    const auto firstMarker = (size_t) (std::find_if (kinds.begin(), kinds.end(), [] (Kind k) { return k == Kind::velocity || k == Kind::take; })
                                       - kinds.begin());

    if (std::find (kinds.begin(), kinds.end(), Kind::note) == kinds.end())
    {
        for (size_t i = 0; i < firstMarker && i < words.size(); ++i)
        {
            if (kinds[i] == Kind::number && *wholeNumber (words[i]) <= highestKey)
            {
                kinds[i] = Kind::note;
                notes.push_back (words[i]);
                name.key = *wholeNumber (words[i]);
                break;
            }
        }
    }

    // Numbers after the note (or, without one, after the first marker) fill
    // the velocity, then the take, unless markers give them; numbers before it
    // belong to the instrument's name.
    const auto noteAt = (size_t) (std::find (kinds.begin(), kinds.end(), Kind::note) - kinds.begin());
    const auto anchor = std::min (noteAt, firstMarker);
    std::vector<std::string> extraNumbers;

    for (size_t i = 0; i < words.size(); ++i)
    {
        if (kinds[i] != Kind::number)
            continue;

        if (i < anchor)
        {
            kinds[i] = Kind::word;
        }
        else if (velocities.empty())
        {
            setVelocity (Velocity::value, *wholeNumber (words[i]), words[i]);
        }
        else if (takes.empty())
        {
            takes.push_back (words[i]);
            name.take = *wholeNumber (words[i]);
        }
        else
        {
            extraNumbers.push_back (words[i]);
        }
    }

    // The file's own words name the instrument; without any, the words of
    // the innermost folder that has some ("Piano/pp/C3.wav" is a piano).
    const int filePart = parts.empty() ? 0 : parts.back().second;
    int namingPart = -1;

    for (size_t i = 0; i < words.size(); ++i)
        if (kinds[i] == Kind::word && (parts[i].second == filePart || namingPart != filePart))
            namingPart = parts[i].second;

    for (size_t i = 0; i < words.size(); ++i)
        if (kinds[i] == Kind::word && parts[i].second == namingPart)
            name.instrument += (name.instrument.empty() ? "" : " ") + words[i];

    auto joined = [] (const std::vector<std::string>& list)
    {
        std::string s;
        for (const auto& w : list)
            s += (s.empty() ? "" : ", ") + w;
        return s;
    };

    if (notes.size() > 1)
        name.problem = "it names more than one note (" + joined (notes) + ")";
    else if (velocities.size() > 1)
        name.problem = "it gives more than one velocity (" + joined (velocities) + ")";
    else if (takes.size() > 1)
        name.problem = "it gives more than one take (" + joined (takes) + ")";
    else if (! extraNumbers.empty())
        name.problem = "it holds more numbers than a note, a velocity and a take (" + joined (extraNumbers) + " besides)";
    else if (name.velocityKind == Velocity::value && (name.velocity < 1 || name.velocity > highestKey))
        name.problem = "its velocity " + name.velocityText + " is not a MIDI velocity (1 to 127)";

    return name;
}
