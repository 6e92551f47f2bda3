#include "definition/XmlParseGuard.h"

#include <algorithm>
#include <climits>
#include <cstring>

// The scan mirrors juce::XmlDocument (JUCE 7) step by step, including how it
// goes on after errors, because a scan that lost step with the parser could
// miss nesting the parser then follows.

namespace
{
using Pointer = juce::String::CharPointerType;

bool isIdentifierChar (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

bool startsWith (Pointer p, const char* prefix)
{
    for (; *prefix != 0; ++prefix, ++p)
        if (*p != (juce::juce_wchar) (unsigned char) *prefix)
            return false;

    return true;
}

// Moves p past the next occurrence of terminator; false when there is none.
bool skipPast (Pointer& p, const char* terminator)
{
    const auto index = p.indexOf (juce::CharPointer_ASCII (terminator));

    if (index < 0)
        return false;

    p += index + (int) strlen (terminator);
    return true;
}

// Whitespace, comments and processing instructions, as the parser skips them
// between markup. False when the text runs out.
bool skipWhitespace (Pointer& p)
{
    for (;;)
    {
        p.incrementToEndOfWhitespace();

        if (p.isEmpty())
            return false;

        if (startsWith (p, "<!--"))
        {
            p += 4;
            if (! skipPast (p, "-->"))
                return false;
            continue;
        }

        if (startsWith (p, "<?"))
        {
            p += 2;
            if (! skipPast (p, "?>"))
                return false;
            continue;
        }

        return true;
    }
}

enum class Entity { read, stop, unsafe };

// p is at '&'. Moves past the reference exactly as the parser does, including
// its lenient handling of malformed ones. stop: the parser gives up on the
// text here. unsafe: the parser would read beyond the text, or (in character
// data) would parse an undeclared entity's name as markup.
Entity skipEntityReference (Pointer& p, bool inCharacterData)
{
    auto q = p + 1;

    for (auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
    {
        const auto length = (int) strlen (named);

        if (q.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (named), length) == 0)
        {
            p = q + length;
            return Entity::read;
        }
    }

    if (*q == '#')
    {
        ++q;

        if (*q == 'x' || *q == 'X')
        {
            ++q;

            for (int digits = 0; *q != ';'; ++q)
                if (juce::CharacterFunctions::getHexDigitValue (*q) < 0 || ++digits > 8)
                    break;

            // The parser steps over the character that ended the reference,
            // even when it is the end of the text.
            if (*q == 0)
                return Entity::unsafe;
        }
        else if (*q >= '0' && *q <= '9')
        {
            for (int digits = 0; *q != ';'; ++q)
            {
                if (*q == 0)
                    return Entity::stop;

                if (++digits > 12)
                    break;
            }
        }
        else
        {
            p = q;
            return Entity::read;
        }

        p = q + 1;
        return Entity::read;
    }

    const auto semicolon = q.indexOf ((juce::juce_wchar) ';');

    if (semicolon < 0)
        return Entity::stop;

    if (inCharacterData && *q == '<' && semicolon > 1)
        return Entity::unsafe;

    p = q + semicolon + 1;
    return Entity::read;
}

enum class Tag { none, ended, opened, stop, unsafe };

// p is at '<' of an element. Reads its name and attributes up to the point
// where the parser would either descend into the content (opened), finish
// the element without content (ended, also for the parser's error exits), or
// find no element at all (none). stop: the parser gives up on the text.
Tag readTag (Pointer& p)
{
    ++p;

    if (! isIdentifierChar (*p))
    {
        if (! skipWhitespace (p) || ! isIdentifierChar (*p))
            return Tag::none;
    }

    while (isIdentifierChar (*p))
        ++p;

    for (;;)
    {
        if (! skipWhitespace (p))
            return Tag::ended;

        const auto c = *p;

        if (c == '/' && p[1] == '>')
        {
            p += 2;
            return Tag::ended;
        }

        if (c == '>')
        {
            ++p;
            return Tag::opened;
        }

        if (! isIdentifierChar (c))
            return Tag::ended;

        while (isIdentifierChar (*p))
            ++p;

        skipWhitespace (p);

        if (p.isEmpty() || p.getAndAdvance() != '=')
            return Tag::ended;

        skipWhitespace (p);
        const auto quote = *p;

        if (quote != '"' && quote != '\'')
            return Tag::ended;

        ++p;

        for (;;)
        {
            const auto v = *p;

            if (v == 0)
                return Tag::ended;

            if (v == quote)
            {
                ++p;
                break;
            }

            if (v == '&')
            {
                switch (skipEntityReference (p, false))
                {
                    case Entity::unsafe: return Tag::unsafe;
                    case Entity::stop:   return Tag::stop;
                    case Entity::read:   break;
                }
            }
            else
            {
                ++p;
            }
        }
    }
}

enum class Text { more, end, unsafe };

// Character data up to the next markup; comments inside it are skipped.
Text skipText (Pointer& p)
{
    for (;;)
    {
        const auto c = *p;

        if (c == 0)
            return Text::end;

        if (c == '<')
        {
            if (! startsWith (p, "<!--"))
                return Text::more;

            p += 4;
            if (! skipPast (p, "-->"))
                return Text::end;
            continue;
        }

        if (c == '&')
        {
            switch (skipEntityReference (p, true))
            {
                case Entity::unsafe: return Text::unsafe;
                case Entity::stop:   return Text::end;
                case Entity::read:   break;
            }
        }
        else
        {
            ++p;
        }
    }
}
} // namespace

bool XmlParseGuard::isSafeToParse (const juce::String& text, int maxNesting)
{
    auto p = text.getCharPointer();

    if (! skipWhitespace (p))
        return true;

    // The parser only looks for a document type declaration here, but any
    // mention of one is refused: the setup has no use for declarations.
    if (text.contains ("<!DOCTYPE"))
        return false;

    if (*p != '<')
        return true;

    const auto rootTag = readTag (p);

    if (rootTag == Tag::unsafe)
        return false;

    if (rootTag != Tag::opened)
        return true;

    int depth = 1;

    while (depth > 0)
    {
        const auto beforeWhitespace = p;

        if (! skipWhitespace (p))
            return true;

        if (*p != '<')
        {
            // Character data: the parser goes back to where the whitespace
            // began and reads text from there up to the next markup that is
            // not a comment. When that markup is a processing instruction it
            // skipped a moment ago, it reads nothing and starts over at the
            // same place, for good.
            auto textStart = beforeWhitespace;
            if (skipText (textStart) == Text::more && textStart.getAddress() < p.getAddress())
                return false;
        }

        if (*p == '<')
        {
            if (p[1] == '/')
            {
                // An unterminated close tag is not consumed; the parser then
                // leaves every open element, as this loop does.
                const auto close = p.indexOf ((juce::juce_wchar) '>');

                if (close >= 0)
                    p += close + 1;

                --depth;
                continue;
            }

            if (startsWith (p, "<![CDATA["))
            {
                p += 9;
                if (! skipPast (p, "]]>"))
                    return true;
                continue;
            }

            switch (readTag (p))
            {
                case Tag::unsafe: return false;
                case Tag::stop:   return true;
                case Tag::none:   --depth; break;
                case Tag::ended:  break;
                case Tag::opened:
                    if (++depth > maxNesting)
                        return false;
                    break;
            }
        }
        else
        {
            switch (skipText (p))
            {
                case Text::unsafe: return false;
                case Text::end:    return true;
                case Text::more:   break;
            }
        }
    }

    return true;
}

std::unique_ptr<juce::XmlElement> XmlParseGuard::parse (const char* utf8, size_t numBytes, int maxNesting)
{
    const auto length = (int) (std::find (utf8, utf8 + std::min (numBytes, (size_t) INT_MAX), '\0') - utf8);

    if (length <= 0 || ! juce::CharPointer_UTF8::isValidString (utf8, length))
        return nullptr;

    const auto text = juce::String::fromUTF8 (utf8, length);

    if (! isSafeToParse (text, maxNesting))
        return nullptr;

    return juce::XmlDocument::parse (text);
}
