#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Screens outside XML text before it reaches the framework's parser, which
// recurses once per nesting level, so deep nesting exhausts the stack and
// crashes the process. The parser also reads markup out of entities (declared
// ones, and undeclared ones whose name starts with '<'), nesting that no scan
// of the text itself can follow; such text is refused.
//
// isSafeToParse follows the parser's own reading of the text and answers
// false for a document type declaration, for nesting deeper than maxNesting,
// for a character reference cut off by the end of the text (the parser would
// read past it), for an undeclared entity whose name holds markup (the
// parser would parse that markup) and for a processing instruction followed by
// character data inside an element (the parser would loop on it for ever). Everything else is left to the parser to
// accept or reject.
// Stateless; callable from any thread.
class XmlParseGuard
{
public:
    static bool isSafeToParse (const juce::String& text, int maxNesting);

    // Parses outside UTF-8 text (up to its first NUL) with the framework's
    // parser, or returns null without parsing when the text is not valid UTF-8
    // or isSafeToParse refuses it. The framework's reader steps over a
    // malformed sequence by the length its lead byte claims, past the bytes
    // that end a search, so broken UTF-8 can keep the parser searching for ever.
    static std::unique_ptr<juce::XmlElement> parse (const char* utf8, size_t numBytes, int maxNesting);
};
