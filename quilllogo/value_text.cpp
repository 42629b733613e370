// QuillLogo value text. A variable word is shown by its value where asked (through the variables' hook).
#include "quilllogo/value_text.h"

#include "quilllogo/hooks.h"
#include "quilllogo/text_builder.h"
#include "quilllogo/text_routines.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void PutWordChars(TextBuilder &out, LogoRef word) {
    WordCursor cursor = StartWordCursor(word);
    for (int c = NextWordCharOf(cursor); c >= 0; c = NextWordCharOf(cursor)) out.Put(char(c));
}

// A list walk without recursion: each level is the list cell to take next.
struct ListWalk {
    LogoRef *cells = nullptr;
    size_t depth = 0, capacity = 0;
    bool failed = false;

    bool Push(LogoRef cell) {
        if (depth == capacity) {
            size_t grown = capacity ? capacity * 2 : 16;
            auto *bigger = static_cast<LogoRef *>(std::realloc(cells, grown * sizeof(LogoRef)));
            if (bigger == nullptr) {
                failed = true;
                return false;
            }
            cells = bigger;
            capacity = grown;
        }
        cells[depth++] = cell;
        return true;
    }
    ~ListWalk() { std::free(cells); }
};

// The elements of a list, one by one, for the text of a value; brackets for nested lists when asked.
// An element that is none has no text.
void PutListText(TextBuilder &out, LogoRef list, bool brackets, bool expand);

void PutAtomText(TextBuilder &out, LogoRef v, bool expand) {
    if (IsNumberNode(v)) {
        out.Put(NumberToText(v));
    } else if (IsWordNode(v)) {
        // The value is written with expand off, so a variable whose value is itself a variable
        // word shows that word, and variables that name each other cannot loop.
        if (expand && IsVariableWord(v) && GetLogoHooks().variableValue) {
            LogoRef value = GetLogoHooks().variableValue(v);
            if (value != kNoValue) {
                if (IsListNode(value))
                    PutListText(out, value, true, false);
                else
                    PutAtomText(out, value, false);
                return;
            }
        }
        PutWordChars(out, v);
    }
}

// The walk keeps the remaining cells of each open level, so deep nesting takes heap instead of
// stack. The outermost level gets no brackets here: a list of a, [b c] and d gives a [b c] d with
// brackets on and a b c d with them off.
void PutListText(TextBuilder &out, LogoRef list, bool brackets, bool expand) {
    ListWalk walk;
    bool first = true; // no separator before the first element of a level
    if (!walk.Push(list)) {
        out.failed = true;
        return;
    }
    while (walk.depth > 0 && !out.failed) {
        LogoRef cell = walk.cells[walk.depth - 1];
        if (!IsListNode(cell) || IsEmptyList(cell)) {
            walk.depth--;
            if (walk.depth > 0 && brackets) out.Put(']');
            first = false;
            continue;
        }
        LogoRef element = NodeValue(cell);
        // The level moves on to its next cell before the element is handled, since a nested list
        // is pushed on top and this level resumes only when that one is finished.
        walk.cells[walk.depth - 1] = NodeLink(cell);
        // Skipped before the separator is written, so a missing element leaves no extra space.
        if (element == kNoValue) continue;
        if (!first) out.Put(' ');
        first = false;
        if (IsListNode(element)) {
            if (brackets) out.Put('[');
            if (!walk.Push(element)) out.failed = true;
            first = true;
        } else {
            PutAtomText(out, element, expand);
        }
    }
}

// ---- the one-line text of a value

struct LineWriter {
    char *buffer;
    size_t length;
    bool Full() const { return length >= kValueTextCapacity; }
    // Characters past the capacity are dropped silently, so the writers need not check before each
    // Put. The final zero needs one byte beyond the capacity.
    void Put(char c) {
        if (!Full()) buffer[length++] = c;
    }
};

// strchr also finds the zero that ends its string, so 0 is ruled out first.
bool IsInfixChar(int c) { return c && std::strchr("()*+-<=>[]", c) != nullptr; }
bool IsBreakChar(int c) { return c && std::strchr(" ()*+-;<=>[\\]", c) != nullptr; }

void WriteLineWord(LineWriter &out, LogoRef word) {
    WordCursor cursor = StartWordCursor(word);
    int first = NextWordCharOf(cursor);
    int second = first >= 0 ? NextWordCharOf(cursor) : -1;
    // A lone operator stays bare, whereas the word a+b is written a\+b by the loop below. Lone
    // square brackets still get the backslash, as they would otherwise look like list brackets.
    if (first >= 0 && second < 0 && IsInfixChar(first)) {
        if (first == '[' || first == ']') out.Put('\\');
        out.Put(char(first));
        return;
    }
    if (first == '"' && second < 0) {
        out.Put('"');
        out.Put(' ');
        return;
    }
    cursor = StartWordCursor(word);
    for (int c = NextWordCharOf(cursor); c >= 0 && !out.Full(); c = NextWordCharOf(cursor)) {
        if (c == '\r') {
            out.Put(' ');
            continue;
        }
        if (IsBreakChar(c)) out.Put('\\');
        out.Put(char(c));
    }
}

// Recursion is bounded: every level writes its "[" first, so the buffer fills before the depth grows past it.
void WriteLineValue(LineWriter &out, LogoRef v, bool outer) {
    if (out.Full() || v == kNoValue) return;
    if (IsListNode(v)) {
        if (!outer) out.Put('[');
        bool first = true;
        for (LogoRef cell = v; IsListNode(cell) && !IsEmptyList(cell) && !out.Full(); cell = NodeLink(cell)) {
            LogoRef element = NodeValue(cell);
            if (element == kNoValue) continue;
            if (!first) out.Put(' ');
            first = false;
            WriteLineValue(out, element, false);
        }
        if (!outer) out.Put(']');
    } else if (IsNumberNode(v)) {
        for (const char *p = NumberToText(v); *p; p++) out.Put(*p);
    } else if (IsWordNode(v)) {
        WriteLineWord(out, v);
    }
}

} // namespace

const char *NumberToText(LogoRef number) {
    // The buffer is shared by all calls, so the text has to be used or copied before the next one.
    // A value that is no number gives an empty text.
    static char buffer[64];
    char *end = buffer;
    if (IsIntNode(number)) {
        end = std::to_chars(buffer, buffer + sizeof buffer - 1, NodeInt(number)).ptr;
    } else if (IsFloatNode(number)) {
        double x = NodeFloat(number);
        double magnitude = std::fabs(x);
        double nearest = std::floor(magnitude + 0.5);
        // Zero is handled first because it would otherwise count as below 0.01 and come out in
        // scientific form.
        if (x == 0) {
            *end++ = '0';
        } else if (magnitude < 0.01 || magnitude > 1000000) {
            end = std::to_chars(buffer, buffer + sizeof buffer - 1, x, std::chars_format::scientific, 15).ptr;
        } else if (std::fabs(magnitude - nearest) < 1e-9) {
            // Within a billionth of a whole number the fraction is dropped: 2.9999999999 gives 3.
            // The sign is taken from x, since nearest was made from the magnitude.
            long rounded = long(nearest);
            end = std::to_chars(buffer, buffer + sizeof buffer - 1, x < 0 ? -rounded : rounded).ptr;
        } else {
            // Nine decimals are written and the zeros at the end removed: 2.5 is first 2.500000000
            // and becomes 2.5.
            end = std::to_chars(buffer, buffer + sizeof buffer - 1, x, std::chars_format::fixed, 9).ptr;
            while (end > buffer && end[-1] == '0') end--;
            if (end > buffer && end[-1] == '.') end--;
        }
    }
    *end = 0;
    return buffer;
}

// The result sits in a static buffer that the next call overwrites, and is cut at
// kValueTextCapacity characters. A list passed in is written without its own brackets.
const char *ValueToText(LogoRef value) {
    static char buffer[kValueTextCapacity + 1];
    LineWriter out{buffer, 0};
    WriteLineValue(out, value, true);
    buffer[out.length] = 0;
    return buffer;
}

char *ValueToCString(LogoRef value) {
    TextBuilder out;
    // Putting an empty text allocates the buffer, so a value without characters still ends as a
    // zero-terminated text.
    out.Put("");
    if (IsListNode(value))
        PutListText(out, value, false, false);
    else
        PutAtomText(out, value, false);
    return out.Take();
}

uint8_t *ValueToPString(LogoRef value) {
    char *text = ValueToCString(value);
    auto *pstring = static_cast<uint8_t *>(std::malloc(256));
    if (pstring == nullptr) {
        FreeLogoText(text);
        return reinterpret_cast<uint8_t *>(LogoEmptyText()); // its 0 is also an empty length byte
    }
    size_t length = std::strlen(text);
    // The length has to fit in byte 0, so longer texts are cut. The 256 bytes hold it and up to
    // 255 characters, with no zero added at the end.
    if (length > 255) length = 255;
    pstring[0] = uint8_t(length);
    std::memcpy(pstring + 1, text, length);
    FreeLogoText(text);
    return pstring;
}

// Nested lists keep their brackets but the value's own are left off: a list of a and [b] gives a
// [b], where ValueToErrorText gives [a [b]].
char *ValueToPlainText(LogoRef value, bool expand) {
    TextBuilder out;
    out.Put("");
    if (value == kNoValue)
        out.Put("[]");
    else if (IsListNode(value))
        PutListText(out, value, true, expand);
    else
        PutAtomText(out, value, expand);
    return out.Take();
}

char *ValueToErrorText(LogoRef value, bool expand) {
    TextBuilder out;
    out.Put("");
    if (value == kNoValue) {
        out.Put("[]");
    } else if (IsListNode(value)) {
        out.Put('[');
        PutListText(out, value, true, expand);
        out.Put(']');
    } else {
        // The quote marks a word; a number is written bare.
        if (IsWordNode(value)) out.Put('"');
        PutAtomText(out, value, expand);
    }
    return out.Take();
}
