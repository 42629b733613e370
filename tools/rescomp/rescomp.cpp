// Resource compiler: reads resource sources (UTF-8 text) and writes one resource bundle, the format that
// platform/resources.cpp loads and describes; optionally also a C++ source that embeds the bundle.
//
//   qlrescomp -o out.bundle [--cpp out.cpp --symbol NAME] [--language ID] [--depfile out.d] source...
//
// Sources, one statement a line. Words are separated by blanks; a quoted text is one word. A word that begins
// with "//" starts a comment that runs to the end of the line. Keywords are read without case.
//
//   10000 "Quillion Player"                    a string: numeric id 0 to 65535, then its text
//   MENU QL                                    a menu, then its items, up to the matching END
//     POPUP "&File" [GRAYED|DISABLED|CHECKED]  a popup, then its items, up to the matching END
//       ITEM 101 "&Open Stack...\tCtrl+O"      an item: command id 0 to 65535, label, then flags as for POPUP
//       SEPARATOR
//     END
//   END
//   RESOURCE BITMAP PLAYEREND playerend.bmp    typed data from a file, the path relative to the source file
//   RESOURCE BITMAP LOGO FILE "my logo.bmp"    the same with a quoted path
//   RESOURCE QLShort ZEPID HEX 00 02           typed data given as hex bytes (pairs of digits, blanks between
//                                              pairs optional)
//   RESOURCE TEXT ABOUT_STR "About..."         typed data given as a text (its bytes, no NUL added)
//   DIALOG DOGIEHELP 200 80 "Caption"          a dialog template: name, width and height in dialog units,
//                                              caption; then its controls, one a line, up to END
//     DEFBUTTON 1 "OK" 140 60 50 14            a control: kind, id (0 to 65535, or -1), text, x y width
//     EDIT 20 "" 4 20 100 12 LIMIT 31 PASSWORD   height in dialog units, then the kind's options
//   END
//
// Control kinds and their options: STATIC (LEFT, CENTER, RIGHT), BUTTON, DEFBUTTON, CHECKBOX, RADIO (GROUP
// starts a new group), GROUPBOX, EDIT (LIMIT n, PASSWORD, MULTILINE, READONLY), LISTBOX, COMBOBOX (EDITABLE),
// SCROLLBAR (VERTICAL), CUSTOM (an area the dialog procedure paints). Every kind also takes DISABLED and
// HIDDEN.
//
// Texts take the escapes \" \\ \t \n \r \xNN and are converted from UTF-8 to Windows-1252; a character that
// Windows-1252 lacks is an error. \xNN is the byte NN as it stands; strings and menu labels may not hold a
// NUL. A name is a word: digits or "#" and digits name a numeric id, anything else is a text name (at most
// 255 bytes, not starting with "#"). Types are texts too; STRING and MENU are made by their own statements,
// and DIALOG by its own statement. Two resources of one type and name (compared without case) are
// an error. Every error prints file:line and the compiler exits with status 1 without writing anything.
//
// A new statement is a new entry in the statement table at the end of this file.
#include "platform/resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxTextName = 255;
constexpr unsigned kMaxId = 0xFFFF;
constexpr int kMaxMenuDepth = 8;
constexpr size_t kMaxMenuText = 0xFFFF;
constexpr size_t kMaxListItems = 0xFFFF;

// ---- errors

struct Place {
    std::string file;
    int line = 0;
};

std::string Where(const Place &place) { return place.file + ":" + std::to_string(place.line); }

bool Fail(const Place &place, const std::string &message) {
    std::fprintf(stderr, "%s: error: %s\n", Where(place).c_str(), message.c_str());
    return false;
}

bool Fail(const std::string &message) {
    std::fprintf(stderr, "qlrescomp: error: %s\n", message.c_str());
    return false;
}

// ---- Windows-1252

// The characters of bytes 0x80 to 0x9F; 0 where the code page has none.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool ToWindows1252(char32_t c, uint8_t &byte) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        byte = uint8_t(c);
        return true;
    }
    for (int i = 0; i < 32; i++) {
        if (kHighControls[i] != 0 && kHighControls[i] == c) {
            byte = uint8_t(0x80 + i);
            return true;
        }
    }
    return false;
}

// Decodes one UTF-8 character at text[i], advancing i. False on a malformed sequence.
bool DecodeUtf8(const std::string &text, size_t &i, char32_t &c) {
    uint8_t b = uint8_t(text[i]);
    int extra = 0;
    if (b < 0x80)
        c = b;
    else if ((b & 0xE0) == 0xC0)
        c = b & 0x1F, extra = 1;
    else if ((b & 0xF0) == 0xE0)
        c = b & 0x0F, extra = 2;
    else if ((b & 0xF8) == 0xF0)
        c = b & 0x07, extra = 3;
    else
        return false;
    if (extra > 0 && i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; k++) {
        uint8_t next = uint8_t(text[i + k]);
        if ((next & 0xC0) != 0x80) return false;
        c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += size_t(extra) + 1;
    return true;
}

std::string DescribeCharacter(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(c));
    return text;
}

// ---- words of a line

struct Word {
    bool quoted = false;
    std::string text;  // a bare word as written (UTF-8); a quoted text converted to Windows-1252
    std::string utf8;  // a quoted text with its escapes read but not converted
    std::string bytes; // a bare word converted to Windows-1252 (empty when it cannot be converted)
    bool convertible = true;
    char32_t unconvertible = 0;
};

struct Line {
    Place place;
    std::vector<Word> words;
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool SplitLine(const std::string &text, const Place &place, Line &line) {
    line.place = place;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
            continue;
        }
        if (text.compare(i, 2, "//") == 0) break;
        Word word;
        if (c == '"') {
            word.quoted = true;
            i++;
            bool closed = false;
            while (i < text.size()) {
                char d = text[i];
                if (d == '"') {
                    closed = true;
                    i++;
                    break;
                }
                if (d == '\\') {
                    if (i + 1 >= text.size()) return Fail(place, "unfinished escape at the end of the line");
                    char e = text[i + 1];
                    i += 2;
                    char byte;
                    switch (e) {
                    case '"': byte = '"'; break;
                    case '\\': byte = '\\'; break;
                    case 't': byte = '\t'; break;
                    case 'n': byte = '\n'; break;
                    case 'r': byte = '\r'; break;
                    case 'x': {
                        int high = i < text.size() ? HexValue(text[i]) : -1;
                        int low = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
                        if (high < 0 || low < 0) return Fail(place, "\\x needs two hex digits");
                        byte = char(high * 16 + low);
                        i += 2;
                        break;
                    }
                    default: return Fail(place, std::string("unknown escape \\") + e);
                    }
                    word.text += byte;
                    word.utf8 += byte;
                    continue;
                }
                char32_t ch;
                size_t start = i;
                if (!DecodeUtf8(text, i, ch)) return Fail(place, "the text is not valid UTF-8");
                word.utf8.append(text, start, i - start);
                if (ch < 0x20 && ch != '\t') return Fail(place, "control character " + DescribeCharacter(ch));
                uint8_t byte;
                if (!ToWindows1252(ch, byte))
                    return Fail(place, "character " + DescribeCharacter(ch) + " is not in Windows-1252");
                word.text += char(byte);
            }
            if (!closed) return Fail(place, "the text has no closing quote");
        } else {
            size_t start = i;
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '"')
                i++;
            word.text = text.substr(start, i - start);
            for (size_t k = 0; k < word.text.size();) {
                char32_t ch;
                if (!DecodeUtf8(word.text, k, ch)) return Fail(place, "the text is not valid UTF-8");
                uint8_t byte;
                if (ch < 0x20 || !ToWindows1252(ch, byte)) {
                    word.convertible = false;
                    word.unconvertible = ch;
                    break;
                }
                word.bytes += char(byte);
            }
        }
        line.words.push_back(std::move(word));
    }
    return true;
}

bool ReadSourceLines(const std::string &path, std::vector<Line> &lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot read " + path);
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        number++;
        if (number == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        Line line;
        if (!SplitLine(text, Place{path, number}, line)) return false;
        if (!line.words.empty()) lines.push_back(std::move(line));
    }
    return true;
}

// ---- the resources being collected

struct Resource {
    std::string type; // Windows-1252
    bool numeric = false;
    unsigned id = 0;
    std::string name;
    std::string data;
    Place place;
};

std::string Fold(const std::string &text) {
    std::string folded = text;
    for (char &c : folded)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return folded;
}

// The order of the bundle's table: folded type, numeric ids first, then folded text names (bytes unsigned).
using ResourceKey = std::tuple<std::vector<uint8_t>, int, unsigned, std::vector<uint8_t>>;

std::vector<uint8_t> FoldedBytes(const std::string &text) {
    std::string folded = Fold(text);
    return std::vector<uint8_t>(folded.begin(), folded.end());
}

ResourceKey KeyOf(const Resource &r) {
    return {FoldedBytes(r.type), r.numeric ? 0 : 1, r.numeric ? r.id : 0,
            FoldedBytes(r.numeric ? "" : r.name)};
}

std::string DescribeResource(const Resource &r) {
    return r.type + " " + (r.numeric ? std::to_string(r.id) : r.name);
}

struct Compiler {
    std::vector<Resource> resources;
    std::map<ResourceKey, Place> seen;
    std::set<std::string> inputs; // every file read, for the dependency file

    bool Add(Resource &&r) {
        ResourceKey key = KeyOf(r);
        auto it = seen.find(key);
        if (it != seen.end())
            return Fail(r.place,
                        "duplicate " + DescribeResource(r) + " (first defined at " + Where(it->second) + ")");
        seen.emplace(key, r.place);
        resources.push_back(std::move(r));
        return true;
    }
};

// Reads the statements of the lines one by one; block statements take the lines up to their END.
struct Cursor {
    const std::vector<Line> &lines;
    size_t next = 0;
    bool AtEnd() const { return next >= lines.size(); }
    const Line &Take() { return lines[next++]; }
};

bool IsKeyword(const Word &word, const char *keyword) { return !word.quoted && Fold(word.text) == keyword; }

bool ParseNumber(const std::string &text, unsigned maximum, unsigned &value) {
    if (text.empty() || text.size() > 10) return false;
    unsigned long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > maximum) return false;
    value = unsigned(v);
    return true;
}

bool ParseId(const Line &line, size_t index, const char *what, unsigned &id) {
    if (index >= line.words.size()) return Fail(line.place, std::string("missing ") + what);
    const Word &word = line.words[index];
    if (word.quoted || !ParseNumber(word.text, kMaxId, id))
        return Fail(line.place,
                    std::string(what) + " must be a number from 0 to 65535, not '" + word.text + "'");
    return true;
}

bool ParseText(const Line &line, size_t index, const char *what, std::string &text) {
    if (index >= line.words.size() || !line.words[index].quoted)
        return Fail(line.place, std::string("missing ") + what + " (a quoted text)");
    text = line.words[index].text;
    return true;
}

// A type or a name word converted to Windows-1252.
bool ParseNameText(const Line &line, size_t index, const char *what, std::string &bytes) {
    if (index >= line.words.size()) return Fail(line.place, std::string("missing ") + what);
    const Word &word = line.words[index];
    if (word.quoted) return Fail(line.place, std::string(what) + " must be a bare word");
    if (!word.convertible)
        return Fail(line.place, std::string(what) + " holds " + DescribeCharacter(word.unconvertible) +
                                    ", which Windows-1252 lacks");
    if (word.bytes.size() > kMaxTextName)
        return Fail(line.place, std::string(what) + " is longer than 255 bytes");
    bytes = word.bytes;
    return true;
}

bool ParseName(const Line &line, size_t index, Resource &r) {
    std::string bytes;
    if (!ParseNameText(line, index, "name", bytes)) return false;
    std::string digits = bytes[0] == '#' ? bytes.substr(1) : bytes;
    if (!digits.empty() &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        if (!ParseNumber(digits, kMaxId, r.id)) return Fail(line.place, "numeric names run from 0 to 65535");
        r.numeric = true;
        return true;
    }
    if (bytes[0] == '#') return Fail(line.place, "a text name may not start with '#'");
    r.name = bytes;
    return true;
}

bool ExpectWordCount(const Line &line, size_t count) {
    if (line.words.size() > count) return Fail(line.place, "unexpected '" + line.words[count].text + "'");
    return true;
}

void AppendBE16(std::string &out, unsigned value) {
    out += char((value >> 8) & 0xFF);
    out += char(value & 0xFF);
}

void AppendBE32(std::string &out, uint32_t value) {
    AppendBE16(out, value >> 16);
    AppendBE16(out, value & 0xFFFF);
}

// ---- statements

bool CompileString(Compiler &compiler, Cursor &cursor, const std::string &) {
    const Line &line = cursor.Take();
    Resource r;
    r.type = "STRING";
    r.numeric = true;
    r.place = line.place;
    if (!ParseId(line, 0, "string id", r.id) || !ParseText(line, 1, "string text", r.data) ||
        !ExpectWordCount(line, 2))
        return false;
    if (r.data.find('\0') != std::string::npos) return Fail(line.place, "a string may not hold a NUL");
    return compiler.Add(std::move(r));
}

bool ParseMenuFlags(const Line &line, size_t first, unsigned &flags) {
    for (size_t i = first; i < line.words.size(); i++) {
        const Word &word = line.words[i];
        if (IsKeyword(word, "GRAYED"))
            flags |= MF_GRAYED;
        else if (IsKeyword(word, "DISABLED"))
            flags |= MF_DISABLED;
        else if (IsKeyword(word, "CHECKED"))
            flags |= MF_CHECKED;
        else
            return Fail(line.place, "unknown menu flag '" + word.text + "' (GRAYED, DISABLED or CHECKED)");
    }
    return true;
}

// Compiles the items up to the END that closes the list opened at the opening line; appends the item list.
bool CompileMenuItems(Cursor &cursor, const Line &opening, int depth, std::string &out) {
    if (depth > kMaxMenuDepth) return Fail(opening.place, "popups nest more than 8 deep");
    std::string items;
    size_t count = 0;
    while (true) {
        if (cursor.AtEnd()) return Fail(opening.place, "no END for this " + Fold(opening.words[0].text));
        const Line &line = cursor.Take();
        const Word &first = line.words[0];
        if (IsKeyword(first, "END")) {
            if (!ExpectWordCount(line, 1)) return false;
            break;
        }
        if (++count > kMaxListItems) return Fail(line.place, "more than 65535 items in one list");
        unsigned flags = 0, id = 0;
        std::string text;
        if (IsKeyword(first, "SEPARATOR")) {
            if (!ExpectWordCount(line, 1)) return false;
            flags = MF_SEPARATOR;
        } else if (IsKeyword(first, "ITEM")) {
            if (!ParseId(line, 1, "command id", id) || !ParseText(line, 2, "item label", text) ||
                !ParseMenuFlags(line, 3, flags))
                return false;
        } else if (IsKeyword(first, "POPUP")) {
            if (!ParseText(line, 1, "popup label", text) || !ParseMenuFlags(line, 2, flags)) return false;
            flags |= MF_POPUP;
        } else {
            return Fail(line.place, "expected ITEM, POPUP, SEPARATOR or END, not '" + first.text + "'");
        }
        if (text.find('\0') != std::string::npos) return Fail(line.place, "a menu label may not hold a NUL");
        if (text.size() > kMaxMenuText) return Fail(line.place, "the label is longer than 65535 bytes");
        AppendBE16(items, flags);
        AppendBE16(items, id);
        AppendBE16(items, unsigned(text.size()));
        items += text;
        if (flags & MF_POPUP) {
            if (!CompileMenuItems(cursor, line, depth + 1, items)) return false;
        }
    }
    AppendBE16(out, unsigned(count));
    out += items;
    return true;
}

bool CompileMenu(Compiler &compiler, Cursor &cursor, const std::string &) {
    const Line &line = cursor.Take();
    Resource r;
    r.type = "MENU";
    r.place = line.place;
    if (!ParseName(line, 1, r) || !ExpectWordCount(line, 2)) return false;
    if (!CompileMenuItems(cursor, line, 0, r.data)) return false; // a popup's list is one deeper
    return compiler.Add(std::move(r));
}

bool ReadDataFile(Compiler &compiler, const Line &line, const std::string &sourceFile,
                  const std::string &path, std::string &data) {
    fs::path full = fs::path(path).is_absolute() ? fs::path(path) : fs::path(sourceFile).parent_path() / path;
    std::error_code error;
    if (!fs::is_regular_file(full, error)) return Fail(line.place, "cannot read " + full.string());
    std::ifstream in(full, std::ios::binary);
    if (!in) return Fail(line.place, "cannot read " + full.string());
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail(line.place, "cannot read " + full.string());
    compiler.inputs.insert(fs::absolute(full, error).lexically_normal().string());
    return true;
}

bool CompileResource(Compiler &compiler, Cursor &cursor, const std::string &sourceFile) {
    const Line &line = cursor.Take();
    Resource r;
    r.place = line.place;
    if (!ParseNameText(line, 1, "type", r.type) || !ParseName(line, 2, r)) return false;
    std::string type = Fold(r.type);
    if (type == "STRING") return Fail(line.place, "strings are written as id \"text\" lines");
    if (type == "MENU") return Fail(line.place, "menus are written with MENU ... END");
    if (type == "DIALOG") return Fail(line.place, "dialog templates are written with DIALOG ... END");
    if (line.words.size() < 4)
        return Fail(line.place, "missing data: a file, FILE \"path\", HEX bytes or a text");
    const Word &data = line.words[3];
    if (data.quoted) {
        r.data = data.text;
        if (!ExpectWordCount(line, 4)) return false;
    } else if (IsKeyword(data, "HEX")) {
        std::string digits;
        for (size_t i = 4; i < line.words.size(); i++) {
            if (line.words[i].quoted) return Fail(line.place, "HEX takes hex digits, not a text");
            digits += line.words[i].text;
        }
        if (digits.size() % 2 != 0) return Fail(line.place, "HEX needs whole bytes (pairs of digits)");
        for (size_t i = 0; i < digits.size(); i += 2) {
            int high = HexValue(digits[i]), low = HexValue(digits[i + 1]);
            if (high < 0 || low < 0)
                return Fail(line.place, "'" + digits.substr(i, 2) + "' is not a hex byte");
            r.data += char(high * 16 + low);
        }
    } else if (IsKeyword(data, "FILE")) {
        if (line.words.size() < 5 || !line.words[4].quoted)
            return Fail(line.place, "FILE takes a quoted path");
        if (!ExpectWordCount(line, 5)) return false;
        if (!ReadDataFile(compiler, line, sourceFile, line.words[4].utf8, r.data)) return false;
    } else {
        if (!ExpectWordCount(line, 4)) return false;
        if (!ReadDataFile(compiler, line, sourceFile, data.text, r.data)) return false;
    }
    if (r.data.size() > 0xF0000000u) return Fail(line.place, "the data is too large");
    return compiler.Add(std::move(r));
}

// Dialog templates: the record platform/resources.cpp describes. Coordinates are signed 16-bit dialog units.
struct ControlKind {
    const char *keyword;
    unsigned kind;
};
constexpr ControlKind kControlKinds[] = {
    {"STATIC", 1}, {"BUTTON", 2},  {"DEFBUTTON", 3}, {"CHECKBOX", 4},   {"RADIO", 5},   {"GROUPBOX", 6},
    {"EDIT", 7},   {"LISTBOX", 8}, {"COMBOBOX", 9},  {"SCROLLBAR", 10}, {"CUSTOM", 11},
};
constexpr unsigned kKindStatic = 1, kKindRadio = 5, kKindEdit = 7, kKindCombo = 9, kKindScroll = 10;

// Option bits of a control record.
constexpr unsigned kOptionDisabled = 0x0001, kOptionHidden = 0x0002, kOptionCenter = 0x0004,
                   kOptionRight = 0x0008, kOptionGroup = 0x0010, kOptionPassword = 0x0020,
                   kOptionMultiline = 0x0040, kOptionReadOnly = 0x0080, kOptionEditable = 0x0100,
                   kOptionVertical = 0x0200;

bool ParseCoordinate(const Line &line, size_t index, const char *what, int minimum, int &value) {
    if (index >= line.words.size()) return Fail(line.place, std::string("missing ") + what);
    const Word &word = line.words[index];
    std::string text = word.text;
    bool negative = !text.empty() && text[0] == '-';
    unsigned magnitude;
    if (word.quoted || !ParseNumber(negative ? text.substr(1) : text, 32767, magnitude) ||
        (negative ? -int(magnitude) : int(magnitude)) < minimum)
        return Fail(line.place, std::string(what) + " must be a number from " + std::to_string(minimum) +
                                    " to 32767, not '" + text + "'");
    value = negative ? -int(magnitude) : int(magnitude);
    return true;
}

bool CompileDialogControl(const Line &line, std::string &out) {
    const Word &first = line.words[0];
    unsigned kind = 0;
    for (const ControlKind &k : kControlKinds)
        if (IsKeyword(first, k.keyword)) kind = k.kind;
    if (kind == 0) return Fail(line.place, "unknown control kind '" + first.text + "'");
    unsigned id = 0;
    if (line.words.size() > 1 && !line.words[1].quoted && line.words[1].text == "-1")
        id = 0xFFFF;
    else if (!ParseId(line, 1, "control id", id))
        return false;
    std::string text;
    if (!ParseText(line, 2, "control text", text)) return false;
    if (text.find('\0') != std::string::npos) return Fail(line.place, "a control text may not hold a NUL");
    if (text.size() > kMaxMenuText) return Fail(line.place, "the text is longer than 65535 bytes");
    int x, y, width, height;
    if (!ParseCoordinate(line, 3, "x", -32768, x) || !ParseCoordinate(line, 4, "y", -32768, y) ||
        !ParseCoordinate(line, 5, "width", 0, width) || !ParseCoordinate(line, 6, "height", 0, height))
        return false;
    unsigned options = 0, limit = 0;
    for (size_t i = 7; i < line.words.size(); i++) {
        const Word &word = line.words[i];
        struct Option {
            const char *keyword;
            unsigned bit;
            unsigned kind; // 0: every kind
        } const kOptions[] = {
            {"DISABLED", kOptionDisabled, 0},
            {"HIDDEN", kOptionHidden, 0},
            {"CENTER", kOptionCenter, kKindStatic},
            {"RIGHT", kOptionRight, kKindStatic},
            {"LEFT", 0, kKindStatic},
            {"GROUP", kOptionGroup, kKindRadio},
            {"PASSWORD", kOptionPassword, kKindEdit},
            {"MULTILINE", kOptionMultiline, kKindEdit},
            {"READONLY", kOptionReadOnly, kKindEdit},
            {"EDITABLE", kOptionEditable, kKindCombo},
            {"VERTICAL", kOptionVertical, kKindScroll},
        };
        bool known = false;
        for (const Option &o : kOptions) {
            if (!IsKeyword(word, o.keyword)) continue;
            if (o.kind && o.kind != kind)
                return Fail(line.place, "option " + word.text + " does not apply to " + first.text);
            options |= o.bit;
            known = true;
        }
        if (!known && IsKeyword(word, "LIMIT") && kind == kKindEdit) {
            if (!ParseId(line, i + 1, "LIMIT", limit)) return false;
            i++;
            known = true;
        }
        if (!known) return Fail(line.place, "unknown option '" + word.text + "' for " + first.text);
    }
    out += char(kind);
    out += char(0);
    AppendBE16(out, id);
    AppendBE16(out, unsigned(x) & 0xFFFF);
    AppendBE16(out, unsigned(y) & 0xFFFF);
    AppendBE16(out, unsigned(width));
    AppendBE16(out, unsigned(height));
    AppendBE16(out, options);
    AppendBE16(out, limit);
    AppendBE16(out, unsigned(text.size()));
    out += text;
    return true;
}

bool CompileDialog(Compiler &compiler, Cursor &cursor, const std::string &) {
    const Line &opening = cursor.Take();
    Resource r;
    r.type = "DIALOG";
    r.place = opening.place;
    int width, height;
    std::string caption;
    if (!ParseName(opening, 1, r) || !ParseCoordinate(opening, 2, "width", 1, width) ||
        !ParseCoordinate(opening, 3, "height", 1, height) || !ParseText(opening, 4, "caption", caption) ||
        !ExpectWordCount(opening, 5))
        return false;
    if (caption.find('\0') != std::string::npos) return Fail(opening.place, "a caption may not hold a NUL");
    if (caption.size() > kMaxMenuText) return Fail(opening.place, "the caption is longer than 65535 bytes");
    std::string controls;
    size_t count = 0;
    std::set<unsigned> ids;
    while (true) {
        if (cursor.AtEnd()) return Fail(opening.place, "no END for this DIALOG");
        const Line &line = cursor.Take();
        if (IsKeyword(line.words[0], "END")) {
            if (!ExpectWordCount(line, 1)) return false;
            break;
        }
        if (++count > kMaxListItems) return Fail(line.place, "more than 65535 controls in one dialog");
        size_t before = controls.size();
        if (!CompileDialogControl(line, controls)) return false;
        unsigned id = (uint8_t(controls[before + 2]) << 8) | uint8_t(controls[before + 3]);
        if (id != 0xFFFF && !ids.insert(id).second)
            return Fail(line.place, "control id " + std::to_string(id) + " is used twice in this dialog");
    }
    AppendBE16(r.data, unsigned(width));
    AppendBE16(r.data, unsigned(height));
    AppendBE16(r.data, unsigned(caption.size()));
    r.data += caption;
    AppendBE16(r.data, unsigned(count));
    r.data += controls;
    return compiler.Add(std::move(r));
}

using StatementCompiler = bool (*)(Compiler &, Cursor &, const std::string &sourceFile);

struct Statement {
    const char *keyword;
    StatementCompiler compile;
};

// The statements a line may start with; a line that starts with a number is a string.
constexpr Statement kStatements[] = {
    {"MENU", CompileMenu},
    {"RESOURCE", CompileResource},
    {"DIALOG", CompileDialog},
};

bool CompileSource(Compiler &compiler, const std::string &path) {
    std::vector<Line> lines;
    if (!ReadSourceLines(path, lines)) return false;
    std::error_code error;
    compiler.inputs.insert(fs::absolute(path, error).lexically_normal().string());
    Cursor cursor{lines};
    while (!cursor.AtEnd()) {
        const Line &line = lines[cursor.next];
        const Word &first = line.words[0];
        if (!first.quoted && !first.text.empty() && first.text[0] >= '0' && first.text[0] <= '9') {
            if (!CompileString(compiler, cursor, path)) return false;
            continue;
        }
        StatementCompiler compile = nullptr;
        for (const Statement &s : kStatements)
            if (IsKeyword(first, s.keyword)) compile = s.compile;
        if (compile == nullptr) return Fail(line.place, "unknown statement '" + first.text + "'");
        if (!compile(compiler, cursor, path)) return false;
    }
    return true;
}

// ---- output

bool MakeBundle(std::vector<Resource> resources, unsigned language, std::string &bundle) {
    std::sort(resources.begin(), resources.end(),
              [](const Resource &a, const Resource &b) { return KeyOf(a) < KeyOf(b); });
    const uint64_t count = resources.size();
    const uint64_t tableEnd = 16 + count * 20;
    // Texts follow the table (one copy of each type text), then the data.
    std::string texts;
    std::map<std::string, uint32_t> typeOffsets;
    std::vector<uint32_t> nameOffsets(resources.size());
    for (size_t i = 0; i < resources.size(); i++) {
        const Resource &r = resources[i];
        if (!typeOffsets.count(r.type)) {
            typeOffsets[r.type] = uint32_t(tableEnd + texts.size());
            texts += r.type;
        }
        if (!r.numeric) {
            nameOffsets[i] = uint32_t(tableEnd + texts.size());
            texts += r.name;
        }
    }
    uint64_t total = tableEnd + texts.size();
    for (const Resource &r : resources) total += r.data.size();
    if (total > 0xFFFFFFFFu) return Fail("the bundle would be larger than 4 GB");
    bundle.clear();
    bundle += "QLRB";
    AppendBE16(bundle, 1);
    AppendBE16(bundle, language);
    AppendBE32(bundle, uint32_t(count));
    AppendBE32(bundle, uint32_t(total));
    uint64_t dataOffset = tableEnd + texts.size();
    for (size_t i = 0; i < resources.size(); i++) {
        const Resource &r = resources[i];
        AppendBE32(bundle, typeOffsets[r.type]);
        AppendBE16(bundle, unsigned(r.type.size()));
        AppendBE16(bundle, r.numeric ? 0 : unsigned(r.name.size()));
        AppendBE32(bundle, r.numeric ? r.id : nameOffsets[i]);
        AppendBE32(bundle, uint32_t(dataOffset));
        AppendBE32(bundle, uint32_t(r.data.size()));
        dataOffset += r.data.size();
    }
    bundle += texts;
    for (const Resource &r : resources) bundle += r.data;
    return true;
}

std::string MakeCppSource(const std::string &bundle, const std::string &symbol) {
    std::ostringstream out;
    out << "// Generated by qlrescomp: the resource bundle " << symbol << ". Do not edit.\n";
    out << "#include <cstddef>\n\n";
    out << "extern const unsigned char " << symbol << "[];\n";
    out << "extern const size_t " << symbol << "Size;\n\n";
    out << "alignas(16) const unsigned char " << symbol << "[] = {";
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < bundle.size(); i++) {
        unsigned char c = uint8_t(bundle[i]);
        out << (i % 16 == 0 ? "\n    " : " ") << "0x" << kDigits[c >> 4] << kDigits[c & 15] << ",";
    }
    out << "\n};\n";
    out << "const size_t " << symbol << "Size = sizeof(" << symbol << ");\n";
    return out.str();
}

std::string EscapeDependency(const std::string &path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

// Writes a file whole: into a temporary beside it, then renamed over it.
bool WriteWholeFile(const std::string &path, const std::string &contents) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return Fail("cannot write " + path);
        out.write(contents.data(), std::streamsize(contents.size()));
        out.close();
        if (!out) return Fail("cannot write " + path);
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) return Fail("cannot write " + path + ": " + error.message());
    return true;
}

bool IsIdentifier(const std::string &text) {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

int Usage() {
    std::fprintf(stderr, "usage: qlrescomp -o out.bundle [--cpp out.cpp --symbol NAME] [--language ID] "
                         "[--depfile out.d] source...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string output, cpp, symbol, depfile;
    unsigned language = 0;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        auto value = [&](std::string &into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (arg == "-o") {
            if (!value(output)) return Usage();
        } else if (arg == "--cpp") {
            if (!value(cpp)) return Usage();
        } else if (arg == "--symbol") {
            if (!value(symbol)) return Usage();
        } else if (arg == "--depfile") {
            if (!value(depfile)) return Usage();
        } else if (arg == "--language") {
            std::string text;
            if (!value(text)) return Usage();
            if (!ParseNumber(text, 0xFFFF, language)) {
                Fail("--language takes a number from 0 to 65535");
                return 2;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            sources.push_back(arg);
        }
    }
    if (output.empty() || sources.empty() || cpp.empty() != symbol.empty()) return Usage();
    if (!symbol.empty() && !IsIdentifier(symbol)) {
        Fail("--symbol takes a C++ identifier");
        return 2;
    }

    Compiler compiler;
    for (const std::string &source : sources)
        if (!CompileSource(compiler, source)) return 1;
    std::string bundle;
    if (!MakeBundle(compiler.resources, language, bundle)) return 1;
    if (!WriteWholeFile(output, bundle)) return 1;
    if (!cpp.empty() && !WriteWholeFile(cpp, MakeCppSource(bundle, symbol))) return 1;
    if (!depfile.empty()) {
        std::error_code error;
        std::string rule = EscapeDependency(fs::absolute(output, error).lexically_normal().string()) + ":";
        for (const std::string &input : compiler.inputs) rule += " \\\n  " + EscapeDependency(input);
        if (!WriteWholeFile(depfile, rule + "\n")) return 1;
    }
    return 0;
}
