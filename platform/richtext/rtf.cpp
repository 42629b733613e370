// RTF in and out for the rich-edit control: a writer of the font and colour tables, character formats and
// paragraphs, and a reader of the same words that skips every group and control word it does not know.
#include "platform/richtext/richtext.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The mask and pitchAndFamily take no part in the comparison, so ReadRtf can set a full mask on a
// format and still find it equal. The face comparison stops at the terminator or at the end of the
// array.
bool SameRichFormat(const RichCharFormat &a, const RichCharFormat &b) {
    return a.effects == b.effects && a.heightTwips == b.heightTwips && a.color == b.color &&
           a.charSet == b.charSet && std::strncmp(a.face, b.face, LF_FACESIZE) == 0;
}

namespace {

// The bounds check also serves WriteRtf after a final "\r", when it asks for a paragraph that may
// have no alignment stored.
int AlignmentAt(const RichText &t, size_t paragraph) {
    return paragraph < t.alignments.size() ? t.alignments[paragraph] : 0;
}

const char *AlignWord(int a) { return a == 1 ? "\\qc" : a == -1 ? "\\qr" : "\\ql"; }

} // namespace

// Works in two passes, because RTF puts its font and colour tables ahead of the text: the runs are
// walked once to fill the tables, then the text is written with indices into them.
std::string WriteRtf(const RichText &t) {
    std::vector<std::string> faces;
    std::vector<COLORREF> colors;
    auto faceIndex = [&](const RichCharFormat &f) {
        for (size_t i = 0; i < faces.size(); ++i)
            if (faces[i] == f.face) return int(i);
        faces.push_back(f.face);
        return int(faces.size() - 1);
    };
    // The result counts from 1, because index 0 belongs to the empty entry written first in the
    // colour table. The first colour stored therefore becomes \cf1.
    auto colorIndex = [&](COLORREF c) {
        for (size_t i = 0; i < colors.size(); ++i)
            if (colors[i] == c) return int(i) + 1;
        colors.push_back(c);
        return int(colors.size());
    };
    // A text without runs gets one default run, so the font table is not empty and the body starts
    // with a complete format.
    std::vector<RichRun> runs = t.runs;
    if (runs.empty()) runs.push_back(RichRun{0, RichCharFormat{}});
    // Both tables must be complete before they are written below; the same calls in the body then
    // find existing entries and add nothing.
    for (auto &r : runs) faceIndex(r.format), colorIndex(r.format.color);

    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
    char buffer[96];
    for (size_t i = 0; i < faces.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "{\\f%zu\\fnil\\fcharset0 ", i);
        out += buffer;
        // These four characters would end the entry or be read as RTF syntax, so they are left out
        // of the name.
        for (char c : faces[i])
            if (c != ';' && c != '{' && c != '}' && c != '\\') out += c;
        out += ";}";
    }
    out += "}{\\colortbl ;";
    for (COLORREF c : colors) {
        std::snprintf(buffer, sizeof buffer, "\\red%u\\green%u\\blue%u;", unsigned(GetRValue(c)),
                      unsigned(GetGValue(c)), unsigned(GetBValue(c)));
        out += buffer;
    }
    out += "}\n";
    size_t paragraph = 0;
    out += "\\pard";
    out += AlignWord(AlignmentAt(t, 0));
    size_t run = 0;
    // Runs one step past the last character, so that a run starting at the end of the text is
    // written too.
    for (size_t i = 0; i <= t.text.size(); ++i) {
        // The first run is written at position 0 whatever its start. Several runs may share a
        // start, and the last of them then takes effect. The runs must be in order, since a later
        // one waits for those before it.
        while (run < runs.size() && (run == 0 || size_t(runs[run].start) <= i)) {
            const RichCharFormat &f = runs[run].format;
            // \fs counts half points, which are 10 twips each, and adding 5 rounds to the nearest:
            // 240 twips give 24, and 195 give 20. \plain clears the earlier effects, so just those
            // that are set need a word. The closing space keeps the text from joining the last
            // control word.
            std::snprintf(buffer, sizeof buffer, "\\plain\\f%d\\fs%d\\cf%d%s%s%s ", faceIndex(f),
                          int((f.heightTwips + 5) / 10), colorIndex(f.color),
                          f.effects & CFE_BOLD ? "\\b" : "", f.effects & CFE_ITALIC ? "\\i" : "",
                          f.effects & CFE_UNDERLINE ? "\\ul" : "");
            out += buffer;
            ++run;
        }
        if (i == t.text.size()) break;
        // Unsigned, so that a byte from 128 up prints as two hex digits below; a negative char
        // would be widened and print as more.
        unsigned char c = static_cast<unsigned char>(t.text[i]);
        if (c == '\r') {
            // \pard resets paragraph properties but not the character format, so the current run
            // need not be written again.
            out += "\\par\n\\pard";
            out += AlignWord(AlignmentAt(t, ++paragraph));
            out += ' ';
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (c < 32 || c > 126) {
            std::snprintf(buffer, sizeof buffer, "\\'%02x", c);
            out += buffer;
        } else {
            out += char(c);
        }
    }
    // ReadRtf drops one paragraph mark at the end of a document. The extra mark makes "a\r" come
    // back as "a\r" and not as "a".
    if (!t.text.empty() && t.text.back() == '\r') out += "\\par";
    out += "}";
    return out;
}

namespace {

// What a brace group limits: ReadRtf saves a copy at "{" and restores it at "}", so a change made
// inside a group ends with it.
struct GroupState {
    RichCharFormat format;
    int skip = 0;        // 1: the group's text is not part of the document
    int destination = 0; // 0 text, 1 font table, 2 colour table
    int ucSkip = 1;
};

struct FontEntry {
    int number;
    std::string name;
};

// The match is exact and case-sensitive. ReadRtf asks for the first word of a group, where a
// destination is named.
bool IsSkippedDestination(const std::string &word) {
    static const char *const names[] = {"info",         "stylesheet", "pict",
                                        "object",       "header",     "footer",
                                        "headerl",      "headerr",    "footerl",
                                        "footerr",      "listtable",  "listoverridetable",
                                        "generator",    "themedata",  "colorschememapping",
                                        "latentstyles", "datastore",  "xmlnstbl",
                                        "rsidtbl",      "mmathPr",    "footnote",
                                        "field",        "fldinst",    "bkmkstart",
                                        "bkmkend",      "filetbl",    "revtbl",
                                        "shp",          "nonshppict", "wgrffmtfilter"};
    for (const char *n : names)
        if (word == n) return true;
    return false;
}

} // namespace

// Reads in one pass, with the current group in state and the enclosing ones on the stack. The
// result is built in a local value, so *out is unchanged when the answer is false. Data that
// breaks off after the opening still gives the text read so far.
bool ReadRtf(const std::string &rtf, RichText *out) {
    if (rtf.compare(0, 5, "{\\rtf") != 0) return false;
    RichText t;
    std::vector<GroupState> stack;
    GroupState state;
    std::vector<FontEntry> fonts;
    std::vector<COLORREF> colors;
    int red = 0, green = 0, blue = 0;
    // A fontEntry of -1 means no \f number has been seen for the current font table entry; a name
    // without one is not stored.
    int currentFont = 0, fontEntry = -1;
    std::string fontName;
    int pendingSkip = 0; // characters still to skip after \uN
    bool firstInGroup = false;
    // Kept outside GroupState, so an alignment outlasts its group and carries over to later
    // paragraphs until \pard or another alignment word.
    int paragraphAlign = 0;
    // An unknown number leaves the face as it was, and the first entry wins when a number occurs
    // twice. Names too long for the field are cut and still terminated.
    auto setFont = [&](int number, RichCharFormat &f) {
        for (auto &e : fonts)
            if (e.number == number) {
                std::snprintf(f.face, LF_FACESIZE, "%s", e.name.c_str());
                return;
            }
    };
    // Takes each decoded character and routes it by the group's state: dropped, into a font name,
    // as the end of a colour, or into the text.
    auto addChar = [&](char c) {
        if (state.skip) return;
        if (state.destination == 1) {
            if (c == ';') {
                if (fontEntry >= 0) fonts.push_back(FontEntry{fontEntry, fontName});
                fontName.clear();
                fontEntry = -1;
            } else {
                fontName += c;
            }
            return;
        }
        if (state.destination == 2) {
            if (c == ';') {
                // An entry ends at its semicolon, even an empty one, which keeps positions in step
                // with \cf numbers. For ";\red255;" entry 0 is black and entry 1 is red, the
                // components not given being 0.
                colors.push_back(RGB(red, green, blue));
                red = green = blue = 0;
            }
            return;
        }
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        // Runs are made when a character arrives, so format words with no text between them leave
        // no run. Two plain characters followed by a bold one give runs at 0 and 2.
        RichCharFormat f = state.format;
        f.mask = CFM_ALL;
        if (t.runs.empty() || !SameRichFormat(t.runs.back().format, f)) {
            if (!t.runs.empty() && t.runs.back().start == int32_t(t.text.size()))
                t.runs.back().format = f;
            else
                t.runs.push_back(RichRun{int32_t(t.text.size()), f});
        }
        // The number of breaks so far is the index of the current paragraph, so its first
        // character, which may be its own "\r", stores the alignment. A change later in the same
        // paragraph does not alter it.
        if (t.alignments.size() <= size_t(std::count(t.text.begin(), t.text.end(), '\r')))
            t.alignments.push_back(paragraphAlign);
        t.text += c;
    };
    size_t i = 0, n = rtf.size();
    while (i < n) {
        char c = rtf[i];
        if (c == '{') {
            stack.push_back(state);
            firstInGroup = true;
            ++i;
            continue;
        }
        if (c == '}') {
            if (state.destination == 1 && !fontName.empty() && fontEntry >= 0)
                fonts.push_back(FontEntry{fontEntry, fontName});
            if (stack.empty()) break;
            state = stack.back();
            stack.pop_back();
            firstInGroup = false;
            ++i;
            if (stack.empty()) break; // the document's own group has ended
            continue;
        }
        // Bare line breaks in RTF are layout, not text. They leave firstInGroup set, so a
        // destination word may follow on the next line.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            addChar(c);
            firstInGroup = false;
            ++i;
            continue;
        }
        // A control word or symbol
        ++i;
        if (i >= n) break;
        char s = rtf[i];
        if (!((s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z'))) {
            ++i;
            if (s == '\'') {
                if (i + 2 > n) break;
                char hex[3] = {rtf[i], rtf[i + 1], 0};
                i += 2;
                addChar(char(std::strtol(hex, nullptr, 16)));
            } else if (s == '*') {
                // The skip lasts to the end of the group and nested groups inherit it. Parsing
                // goes on meanwhile, so that the braces stay matched.
                state.skip = 1;
            } else if (s == '\\' || s == '{' || s == '}') {
                addChar(s);
            } else if (s == '~') {
                addChar(char(0xA0));
            } else if (s == '\n' || s == '\r') {
                addChar('\r');
            }
            firstInGroup = false;
            continue;
        }
        std::string word;
        while (i < n && ((rtf[i] >= 'a' && rtf[i] <= 'z') || (rtf[i] >= 'A' && rtf[i] <= 'Z')) &&
               word.size() < 32)
            word += rtf[i++];
        bool hasValue = false;
        long value = 0;
        if (i < n && (rtf[i] == '-' || (rtf[i] >= '0' && rtf[i] <= '9'))) {
            size_t start = i;
            ++i;
            while (i < n && rtf[i] >= '0' && rtf[i] <= '9' && i - start < 10) ++i;
            value = std::strtol(rtf.substr(start, i - start).c_str(), nullptr, 10);
            hasValue = true;
        }
        // One space after a control word belongs to the word; a second one is text.
        if (i < n && rtf[i] == ' ') ++i;
        bool first = firstInGroup;
        firstInGroup = false;
        if (first && IsSkippedDestination(word)) {
            state.skip = 1;
            continue;
        }
        // Tested ahead of the formatting words, so that inside the font table \f names an entry
        // instead of changing the text's font.
        if (word == "fonttbl")
            state.destination = 1;
        else if (word == "colortbl")
            state.destination = 2;
        else if (state.destination == 1) {
            if (word == "f") fontEntry = int(value);
        } else if (state.destination == 2) {
            // Limits the component to a byte, so 300 becomes 255 instead of wrapping round in RGB.
            int v = int(value < 0 ? 0 : value > 255 ? 255 : value);
            if (word == "red")
                red = v;
            else if (word == "green")
                green = v;
            else if (word == "blue")
                blue = v;
        } else if (word == "b") {
            // A bare \b or a nonzero value turns bold on, and \b0 turns it off; italic and
            // underline follow the same rule.
            state.format.effects =
                (!hasValue || value) ? state.format.effects | CFE_BOLD : state.format.effects & ~CFE_BOLD;
        } else if (word == "i") {
            state.format.effects =
                (!hasValue || value) ? state.format.effects | CFE_ITALIC : state.format.effects & ~CFE_ITALIC;
        } else if (word == "ul") {
            state.format.effects = (!hasValue || value) ? state.format.effects | CFE_UNDERLINE
                                                        : state.format.effects & ~CFE_UNDERLINE;
        } else if (word == "ulnone") {
            state.format.effects &= ~CFE_UNDERLINE;
        } else if (word == "fs" && hasValue && value > 0 && value < 3276) {
            // Half points to twips, the reverse of WriteRtf: \fs24 gives 240. A size outside the
            // range keeps the previous height.
            state.format.heightTwips = int32_t(value * 10);
        } else if (word == "cf" && hasValue) {
            // Entry 0 is the automatic colour (the table's first, empty entry).
            state.format.color = value >= 0 && size_t(value) < colors.size() ? colors[size_t(value)] : 0;
        } else if (word == "f" && hasValue) {
            currentFont = int(value);
            // The face is copied at once, so the font table must come before the text that uses
            // it.
            setFont(currentFont, state.format);
        } else if (word == "plain") {
            // Font 0 stands as the default font; when the table has no such entry, the face of a
            // fresh RichCharFormat remains.
            state.format = RichCharFormat{};
            setFont(0, state.format);
        } else if (word == "pard") {
            paragraphAlign = 0;
        } else if (word == "ql") {
            paragraphAlign = 0;
        } else if (word == "qc") {
            paragraphAlign = 1;
        } else if (word == "qr") {
            paragraphAlign = -1;
        } else if (word == "par" || word == "line") {
            // RichText has a single kind of break, so a line break within a paragraph also becomes
            // "\r".
            addChar('\r');
        } else if (word == "tab") {
            addChar('\t');
        } else if (word == "uc" && hasValue) {
            state.ucSkip = int(value < 0 ? 0 : value > 8 ? 8 : value);
        } else if (word == "u" && hasValue) {
            // The value is a signed 16-bit number in RTF, so -10179 stands for 55357. Codes of 256
            // and more become "?".
            long code = value < 0 ? value + 65536 : value;
            char ansi = '?';
            if (code < 256) ansi = char(code);
            addChar(ansi);
            // Set after addChar, which would otherwise count this character as the first one to
            // skip.
            pendingSkip = state.ucSkip;
        }
        // Any other word changes nothing.
    }
    // A paragraph mark that ends the document is the document's end.
    if (!t.text.empty() && t.text.back() == '\r') {
        t.text.pop_back();
        // A run that began at the removed mark now covers nothing: with "ab\r" and a run at 2,
        // that run goes. A sole run is kept.
        if (!t.runs.empty() && t.runs.back().start >= int32_t(t.text.size()) && t.runs.size() > 1)
            t.runs.pop_back();
    }
    // Gives a document that held no characters the alignment of its one empty paragraph.
    while (t.alignments.size() < size_t(std::count(t.text.begin(), t.text.end(), '\r')) + 1)
        t.alignments.push_back(paragraphAlign);
    *out = std::move(t);
    return true;
}
