/*
 * Parses one XML text into a JUCE element tree with expat and keeps, beside the tree, the line and
 * column of each start tag and its attributes. ScreenedXml::parse cuts the text at a NUL, skips a
 * byte-order mark and checks the UTF-8, then hands the rest to a ScreenedXmlBuilder. Expat calls
 * the builder's static handlers, which keep a stack of open elements and attach children when an
 * element closes. A handler's stop() or an error from expat becomes one refusal with a place, and
 * the result then has no tree and no places. PositionCounter turns the byte offsets used
 * throughout into lines and columns.
 */
#include "definition/ScreenedXml.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>

namespace
{
bool isXmlWhitespace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes of the form 10xxxxxx continue a character begun earlier; the position counter uses this to
// count characters instead of bytes.
bool isContinuationByte (unsigned char c)
{
    return (c & 0xc0) == 0x80;
}

} // namespace

size_t utf8SequenceLength (const unsigned char* text, size_t size)
{
    const auto c = text[0];

    if (c < 0x80)
        return 1;

    size_t length = 0;
    // The range allowed for the second byte. Some first bytes narrow it below, which is how
    // overlong forms, surrogates and too large values are turned away without decoding the
    // character.
    unsigned char low = 0x80, high = 0xbf;

    // First bytes 0x80 to 0xc1 match no branch: they are continuation bytes, or could only begin
    // an overlong form of an ASCII character. After 0xe0 a second byte below 0xa0 would be
    // overlong, after 0xed one above 0x9f would be a surrogate; 0xf0 and 0xf4 have the same kind
    // of limit. The euro sign, e2 82 ac, takes the plain three-byte branch.
    if (c >= 0xc2 && c <= 0xdf)      length = 2;
    else if (c == 0xe0)              { length = 3; low = 0xa0; }
    else if (c == 0xed)              { length = 3; high = 0x9f; }
    else if (c >= 0xe1 && c <= 0xef) length = 3;
    else if (c == 0xf0)              { length = 4; low = 0x90; }
    else if (c == 0xf4)              { length = 4; high = 0x8f; }
    else if (c >= 0xf1 && c <= 0xf3) length = 4;
    else                             return 0;

    // The length test must come first: it keeps text[1] from being read when the text ends after
    // the first byte.
    if (length > size || text[1] < low || text[1] > high)
        return 0;

    for (size_t k = 2; k < length; ++k)
        if (! isContinuationByte (text[k]))
            return 0;

    return length;
}

namespace
{
// Offset of the first byte that does not belong to well-formed UTF-8
// (overlong forms, surrogates and values beyond U+10FFFF included), or size.
size_t firstInvalidUtf8 (const unsigned char* text, size_t size)
{
    size_t i = 0;

    while (i < size)
    {
        const auto c = text[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        const auto length = utf8SequenceLength (text + i, size - i);

        if (length == 0)
            return i;

        // The length is at least 2 here and never runs past size, so the loop ends exactly at size
        // for a well-formed text.
        i += length;
    }

    return size;
}

// Turns byte offsets into lines and columns. Offsets are mostly asked for in
// increasing order, so it walks on from the last one instead of from the start.
class PositionCounter
{
public:
    PositionCounter (const char* textToCount, size_t sizeOfText) : text (textToCount), size (sizeOfText) {}

    TextPosition at (size_t offset)
    {
        // An offset past the end gives the position just after the last character.
        offset = std::min (offset, size);

        if (offset < counted)
        {
            counted = 0;
            position = {};
        }

        for (; counted < offset; ++counted)
        {
            const auto c = (unsigned char) text[counted];

            if (c == '\n')
            {
                // The line break of a "\r\n" pair was counted at the '\r'.
                if (counted == 0 || text[counted - 1] != '\r')
                    newLine();
            }
            else if (c == '\r')
            {
                newLine();
            }
            else if (! isContinuationByte (c))
            {
                ++position.column;
            }
        }

        return position;
    }

private:
    void newLine()
    {
        ++position.line;
        position.column = 1;
    }

    const char* text;
    size_t size;
    size_t counted = 0;
    TextPosition position;
};

juce::String quotedName (const juce::String& name)
{
    return "<" + name + ">";
}
} // namespace

// Receives expat's events and builds the element tree the framework's parser
// would have built from the same text.
class ScreenedXmlBuilder
{
public:
    // The builder keeps references and pointers, not copies, so both the result and the text must
    // outlive it. The members are initialised in the order they are declared, so text and size are
    // set before counter uses them.
    ScreenedXmlBuilder (ScreenedXml& resultToFill, const char* textToParse, size_t sizeOfText, int nestingLimit)
        : result (resultToFill), text (textToParse), size (sizeOfText), maxNesting (nestingLimit), counter (text, size)
    {
    }

    ~ScreenedXmlBuilder()
    {
        if (parser != nullptr)
            XML_ParserFree (parser);
    }

    // Feeds the whole text to expat and returns true when it was accepted, leaving the tree in
    // root. On failure it fills the refusal and returns false. It is meant to run once per
    // builder, since the stack, the pending text and the stop reason are not reset.
    bool run()
    {
        // Named as UTF-8 here, the parser ignores the encoding a declaration names.
        parser = XML_ParserCreate ("UTF-8");

        if (parser == nullptr)
            return refuse (0, "out of memory while reading the document");

        // The handlers are static functions, as expat's C interface needs; this pointer is how
        // from() finds the builder again.
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, &ScreenedXmlBuilder::onStart, &ScreenedXmlBuilder::onEnd);
        XML_SetCharacterDataHandler (parser, &ScreenedXmlBuilder::onText);
        XML_SetCdataSectionHandler (parser, &ScreenedXmlBuilder::onCdataStart, &ScreenedXmlBuilder::onCdataEnd);
        XML_SetProcessingInstructionHandler (parser, &ScreenedXmlBuilder::onInstruction);
        XML_SetStartDoctypeDeclHandler (parser, &ScreenedXmlBuilder::onDoctype);

        // The text goes in as one final piece, so expat's byte indexes are offsets into text.
        // parse() caps size at INT_MAX, so the cast loses nothing.
        if (XML_Parse (parser, text, (int) size, XML_TRUE) == XML_STATUS_OK)
            return true;

        // A stop from a handler also makes XML_Parse fail, but expat's code would then only say
        // that parsing was aborted. The recorded reason has to be looked at first.
        if (stopReason.has_value())
            return refuse (stopOffset, *stopReason);

        const auto code = XML_GetErrorCode (parser);
        return refuse (errorOffset (code), describeError (code));
    }

    // Set when the outermost element closes, which can happen before a later error, as in
    // "<a/><b/>". It counts as a result only if run() returned true.
    std::unique_ptr<juce::XmlElement> root;

private:
    // An element whose end tag has not been met yet, with the finished children it will own. The
    // children stay outside the element until onEnd links them in.
    struct Frame
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    static ScreenedXmlBuilder& from (void* userData) { return *static_cast<ScreenedXmlBuilder*> (userData); }

    size_t currentOffset() const
    {
        // Expat reports -1 when it has no current position; cast directly, that would become a
        // huge offset.
        return (size_t) std::max ((XML_Index) 0, XML_GetCurrentByteIndex (parser));
    }

    // Called from handlers to end the parse with a reason. The first reason is kept, so anything
    // that follows cannot replace it.
    void stop (size_t offset, const juce::String& reason)
    {
        if (! stopReason.has_value())
        {
            stopReason = reason;
            stopOffset = offset;
        }

        // XML_FALSE makes the stop final instead of a pause that could be resumed.
        XML_StopParser (parser, XML_FALSE);
    }

    // Returns false so that run() can record the refusal and leave in one statement. Notes already
    // collected stay in the result.
    bool refuse (size_t offset, const juce::String& reason)
    {
        result.refusalNote = { counter.at (offset), reason };
        return false;
    }

    static void XMLCALL onStart (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& b = from (userData);

        // The parser may still report an event or two after it was stopped.
        if (b.stopReason.has_value())
            return;

        // Text met before this tag belongs to the parent, so it has to become a child there before
        // the new element is pushed.
        b.flushText();

        const auto offset = b.currentOffset();

        // open holds the ancestors of the new element. With a limit of 64 the 64th level is still
        // accepted, with 63 ancestors open, and the 65th is refused. The check comes before the
        // element is created, so the tree never grows past the limit.
        if ((int) b.open.size() >= b.maxNesting)
        {
            b.stop (offset, "elements nest deeper than " + juce::String (b.maxNesting) + " levels");
            return;
        }

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));

        // Expat passes names and values in turn, ended by a null pointer, hence the step of two.
        // References in the values have already been resolved.
        for (auto** a = attributes; *a != nullptr; a += 2)
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), juce::String::fromUTF8 (a[1]));

        // The place is stored under the element's address. Moving the unique_ptr into the frame,
        // and later into its parent, leaves that address unchanged.
        b.recordPlaces (*element, offset);
        b.open.push_back ({ std::move (element), {} });
    }

    static void XMLCALL onEnd (void* userData, const XML_Char*)
    {
        auto& b = from (userData);
        if (b.stopReason.has_value())
            return;

        // Trailing text is still a child of the closing element, so it is added before the frame
        // is taken off the stack.
        b.flushText();

        auto frame = std::move (b.open.back());
        b.open.pop_back();

        // Prepending from the back keeps document order without walking the
        // child list once per child.
        for (auto child = frame.children.rbegin(); child != frame.children.rend(); ++child)
            frame.element->prependChildElement (child->release());

        // An empty stack means the outermost element has just closed. Otherwise the element waits
        // in its parent's frame, and its ownership passes on when the parent closes.
        if (b.open.empty())
            b.root = std::move (frame.element);
        else
            b.open.back().children.push_back (std::move (frame.element));
    }

    // Expat may deliver one run of text in several calls: "a &amp; b" can come as "a ", "&" and "
    // b". The pieces are therefore collected and turned into an element by flushText(). No comment
    // handler is set, so a comment does not break the run.
    static void XMLCALL onText (void* userData, const XML_Char* s, int length)
    {
        auto& b = from (userData);
        if (b.stopReason.has_value())
            return;


        if (b.inCdata)
        {
            b.cdata.append (s, (size_t) length);
            return;
        }

        b.pendingText.append (s, (size_t) length);
        // Once one piece holds something other than white space, the whole run is kept, including
        // its leading and trailing white space.
        b.pendingHasContent = b.pendingHasContent || std::any_of (s, s + length, [] (char c) { return ! isXmlWhitespace (c); });
    }

    static void XMLCALL onCdataStart (void* userData)
    {
        auto& b = from (userData);
        if (b.stopReason.has_value())
            return;

        b.flushText();
        b.inCdata = true;
        b.cdata.clear();
    }

    static void XMLCALL onCdataEnd (void* userData)
    {
        auto& b = from (userData);
        if (b.stopReason.has_value())
            return;

        // An empty section still adds a text element, whereas an ordinary run of nothing but white
        // space is dropped.
        b.inCdata = false;
        b.addChild (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (juce::String::fromUTF8 (b.cdata.data(), (int) b.cdata.size()))));
    }

    static void XMLCALL onInstruction (void* userData, const XML_Char*, const XML_Char*)
    {
        from (userData).flushText();
    }

    static void XMLCALL onDoctype (void* userData, const XML_Char* name, const XML_Char* systemId,
                                   const XML_Char*, int hasInternalSubset)
    {
        auto& b = from (userData);
        // The parser has read on past the name; point at the declaration's start.
        const auto start = std::string_view (b.text, b.currentOffset()).rfind ("<!DOCTYPE");
        // The search runs back from the current offset, so it finds the nearest start before it;
        // if none is found, the parser's own position is used.
        const auto offset = start != std::string_view::npos ? start : b.currentOffset();
        const auto declaration = "<!DOCTYPE " + juce::String::fromUTF8 (name) + ">";

        // Stopping here, as the internal subset opens, keeps its declarations from being read. An
        // internal subset is tested first, so a declaration that has both it and an outside file
        // gets the first message.
        if (hasInternalSubset != 0)
            b.stop (offset, "a document type declaration with declarations in [ ] is refused: "
                            "entities and other declarations are not read from a setup document");
        else if (systemId != nullptr)
            b.stop (offset, "a document type declaration that names an outside file is refused: "
                            "nothing is fetched from outside the document");
        else
            b.result.notes.push_back ({ b.counter.at (offset), "the document type declaration " + declaration + " is ignored" });
    }

    void addChild (std::unique_ptr<juce::XmlElement> child)
    {
        // With no element open there is nothing to own the child, and it is destroyed here.
        if (! open.empty())
            open.back().children.push_back (std::move (child));
    }

    // Ends the current run of text: it becomes one text element of the innermost open element, or
    // vanishes if it was white space only. Calling it with nothing pending does nothing, so
    // handlers may call it freely.
    void flushText()
    {
        if (pendingHasContent)
            addChild (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (
                juce::String::fromUTF8 (pendingText.data(), (int) pendingText.size()))));

        pendingText.clear();
        pendingHasContent = false;
    }

    // The parser has checked the start tag at offset, so a plain walk over its
    // names and quoted values finds each attribute's name.
    void recordPlaces (const juce::XmlElement& element, size_t offset)
    {
        ScreenedXml::Places places;
        places.tag = counter.at (offset);

        // For <a b='1'> with '<' at offset 0, the walk skips the tag name to 2 and white space to
        // 3, where b is recorded, then finds the quote at 5 and its partner at 7. It goes on at 8,
        // where '>' ends the loop.
        auto i = offset + 1;
        auto skip = [this, &i] (auto&& predicate) { while (i < size && predicate (text[i])) ++i; };
        auto isNameChar = [] (char c) { return ! isXmlWhitespace (c) && c != '=' && c != '/' && c != '>'; };

        skip (isNameChar);

        for (;;)
        {
            skip (isXmlWhitespace);

            if (i >= size || text[i] == '/' || text[i] == '>')
                break;

            const auto nameStart = i;
            skip (isNameChar);
            places.attributes.emplace_back (juce::String::fromUTF8 (text + nameStart, (int) (i - nameStart)),
                                            counter.at (nameStart));

            skip ([] (char c) { return c != '"' && c != '\''; });

            if (i >= size)
                break;

            const auto quote = text[i++];
            // The value ends at the same kind of quote that opened it, so a '>', a '/' or the
            // other quote inside a value does not end the walk early.
            skip ([quote] (char c) { return c != quote; });
            ++i;
        }

        result.places[&element] = std::move (places);
    }

    // The parser places an unknown entity inside an attribute value at the
    // start of the tag; point at the reference itself.
    size_t errorOffset (XML_Error code) const
    {
        const auto offset = currentOffset();

        if (code != XML_ERROR_UNDEFINED_ENTITY)
            return offset;

        // Looks for the first '&' in the tag that does not begin a known reference. For <a
        // b="x&nbsp;y"> that is the '&' of &nbsp;. In ordinary text the parser already points at
        // the '&', so the first step finds it. If nothing turns up before a '>', the parser's
        // offset stands.
        for (auto i = offset; i < size && text[i] != '>'; ++i)
        {
            if (text[i] != '&')
                continue;

            // Five characters are enough for the longest known names, "quot;" and "apos;". The
            // view is shortened near the end of the text.
            const std::string_view reference (text + i + 1, std::min<size_t> (5, size - i - 1));
            const bool known = reference.substr (0, 1) == "#" || reference.substr (0, 4) == "amp;" || reference.substr (0, 3) == "lt;"
                               || reference.substr (0, 3) == "gt;" || reference.substr (0, 5) == "quot;" || reference.substr (0, 5) == "apos;";
            if (! known)
                return i;
        }

        return offset;
    }

    juce::String describeError (XML_Error code)
    {
        // Expat gives the same code for a text without any element and for one that ends with
        // elements open. The stack tells them apart: for "<a><b>" the message names b, the
        // innermost open element, and its line. The places must still be there for this, so
        // parse() clears them only after run().
        if (code == XML_ERROR_NO_ELEMENTS && ! open.empty())
            return "the text ends before " + quotedName (open.back().element->getTagName()) + " (line "
                   + juce::String (result.positionOf (*open.back().element).line) + ") is closed";

        if (code == XML_ERROR_TAG_MISMATCH && ! open.empty())
        {
            // The parser stops at the closing tag's name.
            auto at = currentOffset();
            // Steps over "</" if the offset lies there instead of at the name, so the message does
            // not repeat those two characters.
            if (at + 1 < size && text[at] == '<' && text[at + 1] == '/')
                at += 2;

            auto end = at;
            while (end < size && ! isXmlWhitespace (text[end]) && text[end] != '>')
                ++end;

            const auto& openElement = *open.back().element;
            return "</" + juce::String::fromUTF8 (text + at, (int) (end - at)) + "> does not close the open element "
                   + quotedName (openElement.getTagName()) + " (line " + juce::String (result.positionOf (openElement).line) + ")";
        }

        static const std::pair<XML_Error, const char*> plainWords[] = {
            { XML_ERROR_NO_ELEMENTS, "there is no element in the text" },
            { XML_ERROR_INVALID_TOKEN, "this is not well-formed XML: look for an attribute value without quotes, "
                                       "a '<' or '&' that should be written &lt; or &amp;, or a character XML does not allow" },
            { XML_ERROR_UNCLOSED_TOKEN, "the text ends inside a tag" },
            { XML_ERROR_PARTIAL_CHAR, "the text ends in the middle of a character" },
            { XML_ERROR_SYNTAX, "the text here is not XML syntax" },
            { XML_ERROR_DUPLICATE_ATTRIBUTE, "an attribute is given twice in this tag" },
            { XML_ERROR_JUNK_AFTER_DOC_ELEMENT, "there is more after the root element's end: a document has exactly one root element" },
            { XML_ERROR_UNDEFINED_ENTITY, "unknown entity: only &amp; &lt; &gt; &quot; &apos; and character references "
                                          "are known (write a plain & as &amp;)" },
            { XML_ERROR_BAD_CHAR_REF, "a character reference to a character XML does not allow" },
            { XML_ERROR_UNCLOSED_CDATA_SECTION, "the text ends inside a CDATA section" },
            { XML_ERROR_MISPLACED_XML_PI, "the <?xml ...?> declaration may only stand at the very start of the text" },
            { XML_ERROR_XML_DECL, "the <?xml ...?> declaration is malformed" },
            { XML_ERROR_NO_MEMORY, "out of memory while reading the document" },
        };

        for (const auto& [known, words] : plainWords)
            if (code == known)
                return words;

        // Codes without an entry in the table get expat's own wording.
        return XML_ErrorString (code);
    }

    ScreenedXml& result;
    const char* text;
    size_t size;
    int maxNesting;
    // Shared by the element places, the notes and the refusal, so it can carry on from the last
    // offset asked for.
    PositionCounter counter;
    XML_Parser parser = nullptr;

    // The open elements from the root to the innermost, in which back() is the parent of whatever
    // comes next.
    std::vector<Frame> open;
    std::string pendingText;
    bool pendingHasContent = false;
    bool inCdata = false;
    std::string cdata;

    // Has a value once a handler has stopped the parse. The element and text handlers then return
    // at once, because the tree will not be used.
    std::optional<juce::String> stopReason;
    size_t stopOffset = 0;
};

ScreenedXml ScreenedXml::parse (const char* utf8, size_t numBytes, int maxNesting)
{
    ScreenedXml result;

    if (utf8 == nullptr)
        numBytes = 0;

    // Up to the first NUL, as C strings and the framework's parser read it.
    const auto* const end = utf8 + numBytes;
    const auto* nul = static_cast<const char*> (std::memchr (utf8, 0, numBytes));
    // The NUL itself is left out. The cap is there because expat and the string functions used
    // here take lengths as int.
    auto size = std::min (nul != nullptr ? (size_t) (nul - utf8) : numBytes, (size_t) INT_MAX);

    static constexpr unsigned char byteOrderMark[] = { 0xef, 0xbb, 0xbf };
    const bool hasByteOrderMark = size >= 3 && std::memcmp (utf8, byteOrderMark, 3) == 0;

    if (hasByteOrderMark)
    {
        utf8 += 3;
        size -= 3;
        result.notes.push_back ({ {}, "the byte-order mark at the start of the text is skipped" });
    }

    PositionCounter counter (utf8, size);

    // nul and end were taken before utf8 moved past the byte-order mark, so they still bound the
    // same bytes. A tail of only NULs and white space, such as a terminator included in numBytes,
    // gives no note.
    if (nul != nullptr && std::any_of (nul, end, [] (char c) { return c != 0 && ! isXmlWhitespace (c); }))
        result.notes.push_back ({ counter.at (size), "the text after a NUL character here is ignored" });

    // Checked before expat sees the text, so the refusal can name the offending byte and its exact
    // place.
    const auto invalid = firstInvalidUtf8 (reinterpret_cast<const unsigned char*> (utf8), size);

    if (invalid < size)
    {
        result.refusalNote = { counter.at (invalid),
                               "the text is not UTF-8 (byte " + juce::String::toHexString ((int) (unsigned char) utf8[invalid]).toUpperCase()
                                   + " here): save the document as UTF-8" };
        return result;
    }

    ScreenedXmlBuilder builder (result, utf8, size, maxNesting);

    // On failure the builder's root is not taken over, even if an outermost element had already
    // closed.
    if (builder.run())
        result.root = std::move (builder.root);

    // The keys are addresses of elements that a refused parse is about to free, so they must not
    // stay in the result.
    if (result.root == nullptr)
        result.places.clear();

    return result;
}

TextPosition ScreenedXml::positionOf (const juce::XmlElement& element) const
{
    const auto found = places.find (&element);
    return found != places.end() ? found->second.tag : TextPosition {};
}

TextPosition ScreenedXml::positionOf (const juce::XmlElement& element, const juce::String& attribute) const
{
    const auto found = places.find (&element);

    if (found == places.end())
        return {};

    for (const auto& [name, position] : found->second.attributes)
        if (name == attribute)
            return position;

    return found->second.tag;
}
