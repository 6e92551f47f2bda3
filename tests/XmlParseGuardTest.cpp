/*
 * Checks which texts the guard lets through at a given nesting limit, without running a parser
 * itself. A table pairs short texts with the expected verdict at a limit of two levels, mixing
 * plain nesting, places where an angle bracket opens no tag, and broken input. A second test gives
 * the same call half a million open tags. The rows and the two tests share no state beyond the
 * limit constant.
 */
#include <gtest/gtest.h>

#include "definition/XmlParseGuard.h"

namespace
{
struct GuardCase
{
    const char* name;
    const char* text;
    bool safe;   // with at most two levels of nesting allowed
};

constexpr int maxNesting = 2;
} // namespace

TEST (XmlParseGuard, CountsNestingTheWayTheParserFollowsIt)
{
    // A self-closed element does not use up a level: c written that way inside b inside a passes
    // at limit two, while c opened and closed in the same place makes three levels and is refused.
    const GuardCase cases[] = {
        { "within the limit", "<a><b><c/></b><b></b></a>", true },
        { "one level too deep", "<a><b><c></c></b></a>", false },
        { "siblings do not add up", "<a><b></b><b></b><b></b><b></b></a>", true },
        { "header and comments", "<?xml version='1.0'?><!-- <x><x><x> --><a><b/></a>", true },
        { "markup in a comment", "<a><!-- <b><c><d> --></a>", true },
        { "markup in CDATA", "<a><![CDATA[<b><c><d>]]></a>", true },
        { "markup in an attribute value", "<a x=\"<b><c><d>\"><b/></a>", true },
        { "closing tags in an attribute value", "<a x=\"</a></a>\"><b><c>", false },
        { "gap before the tag name", "<a>< b>< c>", false },
        // The parser drops the broken tag and reads on, so its quote hides nothing.
        { "quote after a broken tag", "<a><b \"><c><d>\"", false },
        { "attribute without quotes", "<a><b x=1><c><d>", false },
        { "unterminated close tag", "<a></b", true },
        { "predefined and character references", "<a x=\"&amp;&#65;&#x41;\">&lt;b&gt;<b/></a>", true },
        { "undeclared entity as plain text", "<a>&nbsp;<b/></a>", true },
        { "undeclared entity holding markup", "<a>&<b><c>;</a>", false },
        { "undeclared entity holding markup in a value", "<a x=\"&<b><c>;\"/>", true },
        { "document type declaration", "<!DOCTYPE a [ <!ENTITY e \"<b><c><d>\"> ]><a>&e;</a>", false },
        { "hex reference cut off by the end", "<a>&#x", false },
        { "decimal reference cut off by the end", "<a>&#12", true },
        { "processing instruction then text", "<a>words<?x y?> more</a>", false },
        { "processing instruction then markup", "<a><?x y?> <b/></a>", true },
        { "processing instruction then a comment and text", "<a><?x?><!-- c -->text</a>", false },
        { "not XML", "plain words", true },
        { "empty", "", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (XmlParseGuard::isSafeToParse (juce::String (juce::CharPointer_UTF8 (c.text)), maxNesting), c.safe)
            << c.name;
}

TEST (XmlParseGuard, VeryDeepNestingIsRefusedWithoutRecursion)
{
    // Built as std::string: appending to a juce::String grows it one piece at a time.
    std::string deep;
    for (int i = 0; i < 500000; ++i)
        deep += "<a x='1'>";

    EXPECT_FALSE (XmlParseGuard::isSafeToParse (juce::String (deep), 64));
    // One tag is 9 characters, so the first 9 * 64 = 576 hold exactly 64 open tags. The limit
    // itself is still accepted, even though none of these elements is closed.
    EXPECT_TRUE (XmlParseGuard::isSafeToParse (juce::String (deep.substr (0, 9 * 64)), 64));
}
