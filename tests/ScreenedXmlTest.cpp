/*
 * Checks an XML reader from both sides: well-formed text must give the tree JUCE's own parser
 * gives, and text it must not accept must give a null root and a refusal that says why. The tests
 * pass their text through one helper with a small nesting limit, then look at the root, the
 * positions, the refusal or the notes. Accepted documents have their root asserted non-null before
 * it is used.
 */
#include <gtest/gtest.h>

#include "definition/ScreenedXml.h"

#include <string>

namespace
{
// The refusal cases expect this default of 8 spelled out in the message, so changing it means
// changing their words too.
ScreenedXml parse (const std::string& text, int maxNesting = 8)
{
    return ScreenedXml::parse (text, maxNesting);
}
} // namespace

// Readers count and read text children (a licence line's text, a sound's
// children by position), so the tree must be the one the framework's parser
// built from the same well-formed text.
TEST (ScreenedXml, BuildsTheTreeTheFrameworksParserBuilds)
{
    const char* const documents[] = {
        "<a x='1' y=\"&lt;&amp;&#65;\"><b/>  <c>text<!-- gone -->more</c>\n<d/></a>",
        "<a>before<b/>between <![CDATA[ <raw> ]]> after<?pi data?>\n  <c/></a>",
        "<?xml version='1.0'?>\n<!-- lead -->\n<a>\r\n  <b>line one\r\nline two</b>\r\n</a>",
        "<a><![CDATA[]]><b>&#x263A;</b></a>",
    };

    for (const auto* text : documents)
    {
        const auto ours = parse (text);
        const auto theirs = juce::XmlDocument::parse (juce::String::fromUTF8 (text));
        ASSERT_NE (ours.getRoot(), nullptr) << text << ": " << ours.refusal().message;
        ASSERT_NE (theirs, nullptr) << text;
        // The false makes attribute order count, so x before y must survive as well.
        EXPECT_TRUE (ours.getRoot()->isEquivalentTo (theirs.get(), false))
            << text << "\nours:   " << ours.getRoot()->toString (juce::XmlElement::TextFormat().singleLine())
            << "\ntheirs: " << theirs->toString (juce::XmlElement::TextFormat().singleLine());
    }
}

TEST (ScreenedXml, PlacesElementsAndAttributesInLinesAndCharacters)
{
    // A two-byte and a three-byte character count one column each; "\r\n" is one line break.
    const auto xml = parse ("<a>\r\n\t<b n=\"\xc3\xa9\xe2\x98\xba\"   m = 'x'/>\n<c/></a>");
    ASSERT_NE (xml.getRoot(), nullptr);

    const auto* b = xml.getRoot()->getChildByName ("b");
    const auto* c = xml.getRoot()->getChildByName ("c");
    // Pairs compare with == and print both numbers when a check fails.
    const auto at = [] (TextPosition p) { return std::make_pair (p.line, p.column); };

    EXPECT_EQ (at (xml.positionOf (*xml.getRoot())), std::make_pair (1, 1));
    EXPECT_EQ (at (xml.positionOf (*b)), std::make_pair (2, 2));
    EXPECT_EQ (at (xml.positionOf (*b, "n")), std::make_pair (2, 5));
    // Tab 1, tag 2 to 3, n at 5, its quoted two characters 7 to 10, three spaces, then m at 14;
    // counting bytes would give 17.
    EXPECT_EQ (at (xml.positionOf (*b, "m")), std::make_pair (2, 14));
    // An attribute that is not there falls back to its element's position.
    EXPECT_EQ (at (xml.positionOf (*b, "absent")), std::make_pair (2, 2));
    EXPECT_EQ (at (xml.positionOf (*c)), std::make_pair (3, 1));
}

TEST (ScreenedXml, RefusesWhatOutsideTextMustNotDo)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* words;
    };

    // No tag is ever closed, yet the refusal must name the depth, so the limit has to act before
    // the end of the text is reached.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    // The first case nests nine elements, one past the limit. The UTF-16 text needs its explicit
    // length, or the string would end at its first zero byte.
    const Case cases[] = {
        { "nesting past the limit", "<a><a><a><a><a><a><a><a><a/></a></a></a></a></a></a></a></a>", "deeper than 8 levels" },
        { "very deep nesting", deep, "deeper than 8 levels" },
        { "entity declared in the document", "<!DOCTYPE a [<!ENTITY e \"<b/>\">]><a>&e;</a>", "declarations in [ ]" },
        { "billion laughs", "<!DOCTYPE a [<!ENTITY x \"xx\"><!ENTITY y \"&x;&x;\">]><a>&y;</a>", "declarations in [ ]" },
        { "outside file", "<!DOCTYPE a PUBLIC \"-//x//y\" \"file:///etc/passwd\"><a/>", "outside file" },
        { "broken UTF-8", "<a>\xf0\x9f</a>", "not UTF-8" },
        { "overlong UTF-8", "<a>\xc0\xaf</a>", "not UTF-8" },
        { "UTF-16", std::string ("\xff\xfe<\0a\0/\0>\0", 10), "not UTF-8" },
        { "empty", "", "no element" },
    };

    for (const auto& c : cases)
    {
        const auto xml = parse (c.text);
        EXPECT_EQ (xml.getRoot(), nullptr) << c.name;
        EXPECT_TRUE (xml.refusal().message.contains (c.words)) << c.name << ": " << xml.refusal().message;
    }
}

TEST (ScreenedXml, ReadsUpToTheFirstNulAndSaysWhatItSkipped)
{
    // The explicit length carries bytes past the NUL into the string.
    const auto xml = parse (std::string ("\xef\xbb\xbf<a/>\0<b/>", 11));
    ASSERT_NE (xml.getRoot(), nullptr);
    EXPECT_EQ (xml.getRoot()->getTagName(), "a");

    juce::StringArray notes;
    for (const auto& note : xml.getNotes())
        notes.add (note.message);

    EXPECT_TRUE (notes.joinIntoString ("\n").contains ("byte-order mark")) << notes.joinIntoString ("\n");
    EXPECT_TRUE (notes.joinIntoString ("\n").contains ("after a NUL")) << notes.joinIntoString ("\n");
}

TEST (ScreenedXml, ManySiblingsReadInLinearTime)
{
    // Searching the sibling list from its start for each append would take about 20 billion steps
    // here.
    std::string wide = "<a>";
    for (int i = 0; i < 200000; ++i)
        wide += "<b/>";
    wide += "</a>";

    const auto xml = parse (wide);
    ASSERT_NE (xml.getRoot(), nullptr);
    EXPECT_EQ (xml.getRoot()->getNumChildElements(), 200000);
}
