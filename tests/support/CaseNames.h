#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <string_view>

// GoogleTest takes only letters, digits and underscores in the names of
// parameterised cases, while case tables describe their rows in plain words
// and numbers. These turn such text into names that still read the same, so
// a failing case can be told from its name alone.
namespace CaseNames
{
inline bool isAlnum (char c) { return std::isalnum ((unsigned char) c) != 0; }
inline bool isDigit (char c) { return std::isdigit ((unsigned char) c) != 0; }

// Letters and digits stay; a decimal point between digits becomes "p" and a
// sign in front of a number or word becomes "minus", so that "-0.5" and "0 5"
// stay apart ("minus0p5", "0_5"); every other run of characters becomes one
// underscore.
inline std::string name (std::string_view text)
{
    std::string out;
    bool gap = false;

    const auto append = [&] (std::string_view piece)
    {
        if (gap && ! out.empty())
            out += '_';

        gap = false;
        out += piece;
    };

    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const bool afterAlnum = i > 0 && isAlnum (text[i - 1]);
        const bool beforeAlnum = i + 1 < text.size() && isAlnum (text[i + 1]);
        const bool beforeFraction = i + 2 < text.size() && text[i + 1] == '.' && isDigit (text[i + 2]);

        if (isAlnum (c))
            append (std::string_view (&text[i], 1));
        else if (c == '.' && afterAlnum && isDigit (text[i - 1]) && i + 1 < text.size() && isDigit (text[i + 1]))
            out += 'p';
        else if (c == '-' && ! afterAlnum && (beforeAlnum || beforeFraction))
            append ("minus");
        else
            gap = true;
    }

    return out.empty() ? "unnamed" : out;
}

// A number as case tables write it: "-6", "0.501187", "1e+30".
template <typename Number>
std::string text (Number value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Name generator for suites whose cases say what they are in a `what` text.
struct FromWhat
{
    template <typename Case>
    std::string operator() (const ::testing::TestParamInfo<Case>& info) const
    {
        return name (info.param.what);
    }
};
} // namespace CaseNames
