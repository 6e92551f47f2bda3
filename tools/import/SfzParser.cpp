#include "SfzParser.h"
#include "ImportedInstrument.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>

// Searches from the back because inherited opcodes lie in front: with volume=-6 from the group and
// volume=0 from the region, the region's 0 is found. The pointer leads into opcodes, so it holds
// only until that vector changes.
const SfzOpcode* SfzRegion::find (const std::string& name) const noexcept
{
    for (auto it = opcodes.rbegin(); it != opcodes.rend(); ++it)
        if (it->name == name)
            return &*it;

    return nullptr;
}

bool SfzParser::isRegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile();
   #else
    struct stat info {};
    // stat follows symbolic links, so a link to a plain file counts as one, while a folder, a pipe
    // or a path that cannot be examined gives false.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

bool SfzParser::parseNumber (const std::string& text, double& value)
{
    if (text.empty() || text.size() > 64)
        return false;

    char* end = nullptr;
    value = std::strtod (text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite (value);
}

// Writes key only on success. No MIDI range is applied: "200" gives 200 and "-5" gives -5, so a
// caller that needs 0 to 127 has to check that itself.
bool SfzParser::parseKey (const std::string& text, int& key)
{
    if (text.empty())
        return false;

    size_t i = 0;
    // Accepts an optional minus and one to four digits that reach the end of the text, and gives
    // npos otherwise. The limit of four digits keeps the std::stoi calls below from throwing on a
    // number too large for int.
    const auto digitsFrom = [&] (size_t from)
    {
        size_t j = from;
        if (j < text.size() && text[j] == '-')
            ++j;
        const auto firstDigit = j;
        while (j < text.size() && std::isdigit ((unsigned char) text[j]))
            ++j;
        return (j > firstDigit && j == text.size() && j - firstDigit <= 4) ? j : std::string::npos;
    };

    if (std::isdigit ((unsigned char) text[0]) || text[0] == '-')
    {
        if (digitsFrom (0) == std::string::npos)
            return false;
        key = std::stoi (text);
        return true;
    }

    static const int pitchClass[] = { 9, 11, 0, 2, 4, 5, 7 };   // a b c d e f g
    const auto letter = (char) std::tolower ((unsigned char) text[0]);

    if (letter < 'a' || letter > 'g')
        return false;

    // Semitones above C come first, then the octave, with c-1 as 0. For "f#3", f gives 5, the
    // sharp makes it 6, and (3 + 1) * 12 + 6 = 54.
    int note = pitchClass[letter - 'a'];
    i = 1;

    // The first letter is already consumed, so a b here is a flat: "bb3" is 11 - 1 = 10 in octave
    // 3, which gives 58. The pitch may leave the octave, as "cb4" gives 59.
    if (i < text.size() && text[i] == '#')
        ++note, ++i;
    else if (i < text.size() && text[i] == 'b' && i + 1 < text.size())
        --note, ++i;

    // Also refuses a note without an octave, such as "c", where no digits are left to read.
    if (digitsFrom (i) == std::string::npos)
        return false;

    const int octave = std::stoi (text.substr (i));
    key = (octave + 1) * 12 + note;
    return true;
}

namespace
{
enum class Header { none, control, global, master, group, region, curve, skipped };

// Decides both where an opcode name ends and whether a word after a space starts a new opcode, so
// widening it also changes where values are cut. The cast is needed because isalnum is undefined
// for negative char values.
bool isNameChar (char c)
{
    return std::isalnum ((unsigned char) c) || c == '_';
}

class Reader
{
public:
    explicit Reader (const juce::File& first) : root (first.getParentDirectory()) {}

    SfzDocument read (const juce::File& first)
    {
        readFile (first, 0, {});
        endRegion();
        endCurve();
        return std::move (document);
    }

private:
    juce::File root;
    SfzDocument document;
    // The files open at this moment, outermost first, not all files read so far. A file may
    // therefore be included twice in a row but not from within itself.
    std::vector<juce::File> includeStack;
    juce::int64 totalBytes = 0;
    int filesRead = 0;

    std::map<std::string, std::string> defines;
    std::set<size_t, std::greater<>> defineLengths;   // longest first: the longest defined name wins

    Header header = Header::none;
    std::vector<SfzOpcode> global, master, group, region;
    std::string groupWhere, regionWhere;
    bool inRegion = false;
    std::vector<SfzOpcode> curve;

    juce::String defaultPath;
    juce::File defaultPathFile;
    int noteOffset = 0, octaveOffset = 0;

    std::string placeOf (const juce::File& file, int line) const
    {
        auto name = file.isAChildOf (root) ? file.getRelativePathFrom (root) : file.getFullPathName();
        return name.replaceCharacter ('\\', '/').toStdString() + ":" + std::to_string (line);
    }

    [[noreturn]] void fail (const std::string& where, const std::string& what) const
    {
        throw ImportError (where + ": " + what);
    }

    // Errors about reaching the file name the #include line that asked for it, or the file itself
    // when includedAt is empty, as it is for the first file.
    std::string readText (const juce::File& file, const std::string& includedAt)
    {
        const auto who = includedAt.empty() ? file.getFullPathName().toStdString() : includedAt;

        if (! file.exists())
            fail (who, includedAt.empty() ? "no such file" : "the included file " + file.getFullPathName().toStdString() + " does not exist");

        // This has to come before the stream is opened, since opening or reading a pipe or device
        // could wait without end.
        if (! SfzParser::isRegularFile (file))
            fail (who, file.getFullPathName().toStdString() + " is not a plain file");

        juce::FileInputStream in (file);

        if (in.failedToOpen())
            fail (who, "cannot read " + file.getFullPathName().toStdString() + ": " + in.getStatus().getErrorMessage().toStdString());

        const auto size = in.getTotalLength();

        if (size > SfzParser::maxFileBytes)
            fail (who, file.getFullPathName().toStdString() + " is " + std::to_string (size) + " bytes, more than an SFZ text of "
                       + std::to_string (SfzParser::maxFileBytes) + " this importer reads");

        // Counts a file again each time it is included, so many includes of one large file also
        // run into the total.
        totalBytes += size;

        if (totalBytes > SfzParser::maxTotalBytes)
            fail (who, "the SFZ text and its included files exceed " + std::to_string (SfzParser::maxTotalBytes) + " bytes");

        std::string text ((size_t) size, '\0');

        if (size > 0 && in.read (text.data(), (int) size) != (int) size)
            fail (who, "cannot read " + file.getFullPathName().toStdString() + " to its end");

        // A NUL byte says this is not a text file (a sample, a SoundFont, a
        // damaged download); better one clear error than a page of nonsense.
        if (const auto bad = text.find ('\0'); bad != std::string::npos)
        {
            // Counts line feeds only, because carriage returns are converted further down.
            int line = 1;
            for (size_t i = 0; i < bad; ++i)
                line += text[i] == '\n';
            fail (placeOf (file, line), "not SFZ text (binary data)");
        }

        // Older libraries were written in Latin-1 and by editors that start
        // with a byte-order mark or end lines with a lone CR.
        if (text.rfind ("\xEF\xBB\xBF", 0) == 0)
            text.erase (0, 3);

        // The choice is made for the whole file: one invalid sequence has all its bytes from 0x80
        // up read as Latin-1. The byte 0xE9 becomes 0xC3 0xA9, since 0xE9 >> 6 is 3 and 0xE9 &
        // 0x3F is 0x29.
        if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
        {
            std::string utf8;
            for (const char byte : text)
            {
                const auto c = (unsigned int) (unsigned char) byte;
                if (c < 0x80)
                    utf8 += byte;
                else
                    utf8 += (char) (0xC0 | (c >> 6)), utf8 += (char) (0x80 | (c & 0x3F));
            }
            text = std::move (utf8);
        }

        // CR LF becomes a space and a line feed, which still counts as one line, and a lone CR
        // becomes a line feed. The space at the line's end is later removed by trim.
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\r')
                text[i] = (i + 1 < text.size() && text[i + 1] == '\n') ? ' ' : '\n';

        return text;
    }

    void readFile (const juce::File& file, int depth, const std::string& includedAt)
    {
        if (depth > SfzParser::maxIncludeDepth)
            fail (includedAt, "#include nested deeper than " + std::to_string (SfzParser::maxIncludeDepth) + " files");

        // Compares paths. A loop that comes back under a different path is still stopped by the
        // depth limit above.
        for (const auto& open : includeStack)
            if (open == file)
                fail (includedAt, "#include loop: " + file.getFileName().toStdString() + " includes itself through the files it includes");

        // The first file counts too, and so does each repeated include of the same file.
        if (++filesRead > SfzParser::maxIncludedFiles)
            fail (includedAt, "more than " + std::to_string (SfzParser::maxIncludedFiles) + " files #included");

        const auto text = readText (file, includedAt);
        includeStack.push_back (file);

        bool inComment = false;
        int lineNumber = 0;
        size_t start = 0;

        // The <= lets an empty file, or the end of a text after its last line feed, pass through
        // as one empty line. The break below then ends the loop.
        while (start <= text.size())
        {
            auto end = text.find ('\n', start);
            if (end == std::string::npos)
                end = text.size();

            ++lineNumber;
            auto line = text.substr (start, end - start);
            start = end + 1;

            if (! line.empty() && line.back() == '\r')
                line.pop_back();

            line = stripComments (line, inComment);
            readLine (line, file, lineNumber, depth);

            if (end == text.size())
                break;
        }

        includeStack.pop_back();
    }

    static std::string stripComments (const std::string& line, bool& inComment)
    {
        std::string out;

        for (size_t i = 0; i < line.size(); ++i)
        {
            if (inComment)
            {
                if (line.compare (i, 2, "*/") == 0)
                    inComment = false, ++i;
            }
            else if (line.compare (i, 2, "//") == 0)
            {
                break;
            }
            else if (line.compare (i, 2, "/*") == 0)
            {
                inComment = true, ++i;
                out += ' ';
            }
            else
            {
                out += line[i];
            }
        }

        return out;
    }

    // Makes one pass and does not look again at text it has put in. With $A and $AB defined,
    // "$ABC" becomes the value of $AB followed by C. A $ that starts no defined name is copied as
    // it is.
    std::string substitute (const std::string& line, const std::string& where) const
    {
        if (defines.empty() || line.find ('$') == std::string::npos)
            return line;

        std::string out;

        for (size_t i = 0; i < line.size(); ++i)
        {
            bool replaced = false;

            if (line[i] == '$')
            {
                for (const auto length : defineLengths)
                {
                    if (i + length > line.size())
                        continue;

                    if (const auto found = defines.find (line.substr (i, length)); found != defines.end())
                    {
                        out += found->second;
                        i += length - 1;
                        replaced = true;
                        break;
                    }
                }
            }

            if (! replaced)
                out += line[i];

            // Checked while the line grows, not after: 65536 characters can hold 32768 uses of a
            // two-character name, each with a value of nearly full line length, and that must not
            // be built in memory first.
            if ((int) out.size() > SfzParser::maxLineLength)
                fail (where, "the line grows beyond " + std::to_string (SfzParser::maxLineLength) + " characters through #define");
        }

        return out;
    }

    static std::string trim (const std::string& s)
    {
        const auto first = s.find_first_not_of (" \t");
        if (first == std::string::npos)
            return {};
        return s.substr (first, s.find_last_not_of (" \t") - first + 1);
    }

    // Where the next #define or #include of the line starts, from `from` on:
    // players read them anywhere a directive may stand, also after an opcode
    // or a header on the same line. A '#' inside a value (a sample "C#4.wav")
    // starts none.
    static size_t nextDirective (const std::string& line, size_t from)
    {
        for (auto i = line.find ('#', from); i != std::string::npos; i = line.find ('#', i + 1))
        {
            if (i > 0 && ! std::isspace ((unsigned char) line[i - 1]) && line[i - 1] != '>')
                continue;

            for (const std::string word : { "#define", "#include" })
                if (line.compare (i, word.size(), word) == 0
                    && (i + word.size() == line.size() || std::isspace ((unsigned char) line[i + word.size()]) || line[i + word.size()] == '"'))
                    return i;
        }

        return std::string::npos;
    }

    void readLine (const std::string& rawLine, const juce::File& file, int lineNumber, int depth)
    {
        const auto where = placeOf (file, lineNumber);

        if ((int) rawLine.size() > SfzParser::maxLineLength)
            fail (where, "a line longer than " + std::to_string (SfzParser::maxLineLength) + " characters");

        if (const auto trimmed = trim (rawLine); ! trimmed.empty() && trimmed[0] == '#' && nextDirective (trimmed, 0) != 0)
        {
            const auto word = trimmed.substr (0, trimmed.find_first_of (" \t"));
            document.unmapped.emplace_back ("directive " + word.substr (0, 40), where);
            return;
        }

        // The text between directives is substituted with the names defined
        // up to it; a directive's own name is never substituted, so that a
        // shorter name defined before it cannot replace part of it.
        for (size_t from = 0;;)
        {
            const auto at = nextDirective (rawLine, from);
            readOpcodes (substitute (trim (rawLine.substr (from, at == std::string::npos ? std::string::npos : at - from)), where), file, where);

            if (at == std::string::npos)
                break;

            from = readDirective (rawLine, at, file, where, depth);
        }
    }

    void readOpcodes (const std::string& line, const juce::File& file, const std::string& where)
    {
        if (line.empty())
            return;

        size_t i = 0;

        while (i < line.size())
        {
            while (i < line.size() && std::isspace ((unsigned char) line[i]))
                ++i;

            if (i >= line.size())
                break;

            if (line[i] == '<')
            {
                const auto close = line.find ('>', i);

                if (close == std::string::npos)
                    fail (where, "header \"" + line.substr (i, 40) + "\" lacks its closing '>'");

                startHeader (line.substr (i + 1, close - i - 1), where);
                i = close + 1;
                continue;
            }

            auto nameEnd = i;
            while (nameEnd < line.size() && isNameChar (line[nameEnd]))
                ++nameEnd;

            if (nameEnd == i || nameEnd >= line.size() || line[nameEnd] != '=')
                fail (where, "expected a <header> or opcode=value, found \"" + line.substr (i, 40) + "\"");

            // A value runs up to the next opcode name followed by '=' or the next
            // header, so that sample paths may hold spaces.
            auto valueEnd = nameEnd + 1;

            while (valueEnd < line.size())
            {
                if (line[valueEnd] == '<')
                    break;

                if (std::isspace ((unsigned char) line[valueEnd]))
                {
                    auto j = valueEnd;
                    while (j < line.size() && std::isspace ((unsigned char) line[j]))
                        ++j;
                    auto k = j;
                    while (k < line.size() && isNameChar (line[k]))
                        ++k;
                    if (j < line.size() && (line[j] == '<' || (k > j && k < line.size() && line[k] == '=')))
                        break;

                    // Nothing between here and k can end the value: skipping it
                    // keeps long runs of spaces from being scanned again and again.
                    valueEnd = std::max (k, valueEnd + 1);
                    continue;
                }

                ++valueEnd;
            }

            addOpcode (line.substr (i, nameEnd - i), trim (line.substr (nameEnd + 1, valueEnd - nameEnd - 1)), file, where);
            i = valueEnd;
        }
    }

    // Reads the directive at `at` and returns where the line goes on after it.
    size_t readDirective (const std::string& line, size_t at, const juce::File& file, const std::string& where, int depth)
    {
        const auto skipBlanks = [&] (size_t i) { while (i < line.size() && std::isspace ((unsigned char) line[i])) ++i; return i; };
        const auto tokenEnd = [&] (size_t i) { while (i < line.size() && ! std::isspace ((unsigned char) line[i])) ++i; return i; };

        if (line.compare (at, 7, "#define") == 0)
        {
            const auto nameStart = skipBlanks (at + 7);
            const auto nameEnd = tokenEnd (nameStart);
            const auto name = line.substr (nameStart, nameEnd - nameStart);

            if (name.size() < 2 || name[0] != '$')
                fail (where, "#define needs a $NAME, found \"" + name.substr (0, 40) + "\"");

            // The value is one token: it ends at the first blank, and what
            // follows is read as more of the line.
            const auto valueStart = skipBlanks (nameEnd);
            const auto valueEnd = tokenEnd (valueStart);
            const auto value = substitute (line.substr (valueStart, valueEnd - valueStart), where);

            if (defines.count (name) == 0 && (int) defines.size() >= SfzParser::maxDefines)
                fail (where, "more than " + std::to_string (SfzParser::maxDefines) + " #define names");

            defines[name] = value;
            defineLengths.insert (name.size());
            return valueEnd;
        }

        const auto open = skipBlanks (at + 8);
        const auto close = open < line.size() && line[open] == '"' ? line.find ('"', open + 1) : std::string::npos;

        if (close == std::string::npos || close == open + 1)
            fail (where, "#include needs a file name in quotes");

        const auto name = juce::String (substitute (line.substr (open + 1, close - open - 1), where)).replaceCharacter ('\\', '/');
        readFile (includedFile (name, file), depth + 1, where);
        return close + 1;
    }

    // Players resolve an #include from the folder of the file that was opened,
    // whichever file names it; libraries written for older players name it
    // from the including file's folder, which is tried when the first finds
    // nothing.
    juce::File includedFile (const juce::String& name, const juce::File& includingFile) const
    {
        const auto fromRoot = root.getChildFile (name);

        if (fromRoot.exists())
            return fromRoot;

        const auto fromIncluding = includingFile.getParentDirectory().getChildFile (name);
        return fromIncluding.exists() ? fromIncluding : fromRoot;
    }

    void startHeader (const std::string& name, const std::string& where)
    {
        endRegion();
        endCurve();

        if (name == "control")
        {
            header = Header::control;
        }
        else if (name == "global")
        {
            header = Header::global;
            global.clear(), master.clear(), group.clear();
            groupWhere.clear();
        }
        else if (name == "master")
        {
            header = Header::master;
            master.clear(), group.clear();
            groupWhere.clear();
        }
        else if (name == "group")
        {
            header = Header::group;
            group.clear();
            groupWhere = where;
        }
        else if (name == "region")
        {
            header = Header::region;
            inRegion = true;
            regionWhere = where;
            region.clear();
        }
        else if (name == "curve")
        {
            header = Header::curve;
        }
        else
        {
            // <effect>, <midi>, <sample> and unknown headers: their
            // opcodes describe nothing a region plays, so they are skipped whole.
            header = Header::skipped;
            document.unmapped.emplace_back ("header <" + name.substr (0, 40) + ">", where);
        }
    }

    // Does nothing unless a region is open, so startHeader and read can call it freely. Clearing
    // the flag first means a region is stored once.
    void endRegion()
    {
        if (! inRegion)
            return;

        inRegion = false;

        if ((int) document.regions.size() >= SfzParser::maxRegions)
            fail (regionWhere, "more than " + std::to_string (SfzParser::maxRegions) + " regions");

        SfzRegion r;
        r.opcodes.reserve (global.size() + master.size() + group.size() + region.size());
        // This order, from the widest level to the region itself, is what lets SfzRegion::find
        // return the overriding opcode by taking the last one.
        for (const auto* level : { &global, &master, &group, &region })
            r.opcodes.insert (r.opcodes.end(), level->begin(), level->end());
        r.where = regionWhere;
        r.groupWhere = groupWhere;
        // A <control> header closes the open region before its own opcodes are read, so this is
        // the path that held for the whole region.
        r.defaultPath = defaultPath;
        r.defaultPathFile = defaultPathFile;
        document.regions.push_back (std::move (r));
    }

    void addOpcode (const std::string& name, const std::string& value, const juce::File& file, const std::string& where)
    {
        SfzOpcode op { name, value, where, file, noteOffset + 12 * octaveOffset };

        switch (header)
        {
            case Header::control:  readControl (op); break;
            case Header::global:   global.push_back (std::move (op)); break;
            case Header::master:   master.push_back (std::move (op)); break;
            case Header::group:    group.push_back (std::move (op)); break;
            case Header::region:   region.push_back (std::move (op)); break;
            case Header::curve:    curve.push_back (std::move (op)); break;
            case Header::skipped:  break;
            case Header::none:     document.unmapped.emplace_back ("opcode " + name + " outside any header", where); break;
        }
    }

    // A <curve>: curve_index and the points vNNN, each a value at controller
    // value NNN. A curve without an index is reported, as are points that do
    // not read.
    void endCurve()
    {
        if (curve.empty())
            return;

        const auto written = std::move (curve);
        curve.clear();
        std::optional<int> index;
        std::map<int, double> points;

        for (const auto& op : written)
        {
            double value = 0.0;
            const auto reads = SfzParser::parseNumber (op.value, value);

            if (op.name == "curve_index" && reads && value >= 0 && value <= 255 && value == std::floor (value))
                index = (int) value;
            else if (op.name.size() == 4 && op.name[0] == 'v' && juce::String (op.name.substr (1)).containsOnly ("0123456789")
                     && std::stoi (op.name.substr (1)) <= 127 && reads)
                points[std::stoi (op.name.substr (1))] = value;
            else
                document.unmapped.emplace_back ("opcode " + op.name + "=" + op.value.substr (0, 40) + " in <curve>", op.where);
        }

        if (! index.has_value())
            document.unmapped.emplace_back ("<curve> without a curve_index (left out)", written.front().where);
        else
            document.curves[*index] = std::move (points);
    }

    // set_ccN=value (0..127) and set_hdccN=value (0..1).
    bool readControllerStart (const SfzOpcode& op)
    {
        const bool hd = op.name.rfind ("set_hdcc", 0) == 0;

        if (! hd && op.name.rfind ("set_cc", 0) != 0)
            return false;

        const auto number = juce::String (op.name.substr (hd ? 8 : 6));
        double value = 0.0;

        if (number.isEmpty() || ! number.containsOnly ("0123456789") || number.length() > 3 || number.getIntValue() > 127
            || ! SfzParser::parseNumber (op.value, value) || value < 0.0 || value > (hd ? 1.0 : 127.0))
        {
            document.unmapped.emplace_back ("value " + op.name + "=" + op.value.substr (0, 40), op.where);
            return true;
        }

        document.controllerStart[number.getIntValue()] = hd ? value * 127.0 : value;
        return true;
    }

    void readControl (const SfzOpcode& op)
    {
        if (readControllerStart (op))
            return;

        // Names for a player's controls: nothing that sounds.
        if (op.name.rfind ("label_cc", 0) == 0 || op.name.rfind ("label_key", 0) == 0)
            return;

        if (op.name == "default_path")
        {
            defaultPath = juce::String (op.value).replaceCharacter ('\\', '/');
            defaultPathFile = op.file;
        }
        else if (op.name == "note_offset" || op.name == "octave_offset")
        {
            const auto text = juce::String (op.value);

            if (! text.containsOnly ("-0123456789") || text.isEmpty() || text.length() > 4)
            {
                document.unmapped.emplace_back ("value " + op.name + "=" + op.value.substr (0, 40), op.where);
                return;
            }

            (op.name == "note_offset" ? noteOffset : octaveOffset) = std::clamp (text.getIntValue(), -127, 127);
        }
        else
        {
            document.unmapped.emplace_back ("opcode " + op.name + " in <control>", op.where);
        }
    }
};
}

SfzDocument SfzParser::parse (const juce::File& sfzFile)
{
    return Reader (sfzFile).read (sfzFile);
}
