#include <gtest/gtest.h>

#include "CaseNames.h"
#include "definition/KeyName.h"

namespace
{
struct NameCase
{
    const char* text;
    std::optional<int> key;
};

void PrintTo (const NameCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class KeyNames : public ::testing::TestWithParam<NameCase> {};
} // namespace

TEST_P (KeyNames, ReadAsTheirKeys)
{
    EXPECT_EQ (KeyName::parse (GetParam().text), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P (Table, KeyNames, ::testing::Values (
    NameCase { "C4", 60 },
    NameCase { "F#3", 54 },
    NameCase { "Eb2", 39 },
    NameCase { "C-1", 0 },
    NameCase { "G9", 127 },
    NameCase { "c4", 60 },
    NameCase { "bb3", 58 },
    NameCase { " A4 ", 69 },
    // Accidentals may cross the octave's edge, as on paper.
    NameCase { "B#3", 60 },
    NameCase { "Cb4", 59 },
    // Names beyond the keys still read, for the reader to refuse as no key.
    NameCase { "G#9", 128 },
    NameCase { "C-2", -12 },
    NameCase { "H3", std::nullopt },
    NameCase { "C", std::nullopt },
    NameCase { "60", std::nullopt },
    NameCase { "C4.5", std::nullopt },
    NameCase { "C#-", std::nullopt },
    NameCase { "CB4", std::nullopt },
    NameCase { "C99999999", std::nullopt },
    NameCase { "", std::nullopt }),
    // Sharps and signs vanish from case names, so each also carries its row.
    [] (const auto& row) { return CaseNames::name ("row " + std::to_string (row.index) + " " + row.param.text); });

TEST (KeyName, EveryKeyHasOneNameThatReadsBack)
{
    EXPECT_EQ (KeyName::of (60), "C4");
    EXPECT_EQ (KeyName::of (61), "C#4");
    EXPECT_EQ (KeyName::of (0), "C-1");
    EXPECT_EQ (KeyName::of (127), "G9");
    EXPECT_EQ (KeyName::numbered (39), "39 (D#2)");

    for (int key = 0; key <= 127; ++key)
        EXPECT_EQ (KeyName::parse (KeyName::of (key)), key) << KeyName::of (key);

    // What is no key prints as its number, which reads as no note name.
    EXPECT_EQ (KeyName::of (128), "128");
    EXPECT_EQ (KeyName::numbered (-1), "-1");
}
