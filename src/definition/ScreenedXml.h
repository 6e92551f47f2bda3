#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <unordered_map>
#include <vector>

// Bytes of the well-formed UTF-8 character at the start of text (at most size
// bytes are read): 1 to 4, or 0 where none starts (overlong forms, surrogates
// and values beyond U+10FFFF included). size must be at least 1.
size_t utf8SequenceLength (const unsigned char* text, size_t size);

// A place in a text as an editor shows it: lines and columns count from 1,
// columns in characters (a tab is one).
struct TextPosition
{
    int line = 1;
    int column = 1;
};

// Outside XML text (a setup document, saved state) parsed into the framework's
// element tree, with the place of every element and attribute, so that a
// reader can say where a finding lies.
//
// The text is screened as outside input must be: it is read as UTF-8 up to its
// first NUL, whatever its XML declaration says; a leading byte-order mark is
// skipped; a document type declaration is accepted only bare (no internal
// subset, no outside file), so no entity is ever declared, expanded or
// fetched; nesting deeper than maxNesting is refused (the framework frees an
// element tree recursively). The parser itself (expat) does not recurse and
// runs in time linear in the text.
//
// The tree has the shape the framework's own parser gives: character data
// holding more than white space becomes a text element (runs across comments,
// ends at markup and processing instructions), and each CDATA section a text
// element of its own.
//
// Stateless apart from the result; callable from any thread.
class ScreenedXml
{
public:
    struct Note
    {
        TextPosition where;
        juce::String message;
    };

    static ScreenedXml parse (const char* utf8, size_t numBytes, int maxNesting);
    static ScreenedXml parse (const std::string& text, int maxNesting) { return parse (text.data(), text.size(), maxNesting); }

    // Null when the text was refused; refusal() then says where and why.
    const juce::XmlElement* getRoot() const noexcept { return root.get(); }
    std::unique_ptr<juce::XmlElement> releaseRoot() noexcept { return std::move (root); }
    const Note& refusal() const noexcept { return refusalNote; }

    // What was met and passed over on the way: a byte-order mark, a bare
    // document type declaration, text after a NUL.
    const std::vector<Note>& getNotes() const noexcept { return notes; }

    // Where the element's start tag begins, or where the attribute's name
    // stands in it (the start tag's place for an attribute it lacks).
    TextPosition positionOf (const juce::XmlElement& element) const;
    TextPosition positionOf (const juce::XmlElement& element, const juce::String& attribute) const;

private:
    struct Places
    {
        TextPosition tag;
        std::vector<std::pair<juce::String, TextPosition>> attributes;
    };

    friend class ScreenedXmlBuilder;

    std::unique_ptr<juce::XmlElement> root;
    Note refusalNote;
    std::vector<Note> notes;
    std::unordered_map<const juce::XmlElement*, Places> places;
};
