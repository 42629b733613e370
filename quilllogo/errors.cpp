// QuillLogo run-time errors, value text and name hashing. The error box is the host's message box, captioned
// "QuillLogo" and owned by the frame window; the texts are converted from Mac Roman to the Windows character
// set on their way to it. Texts of values are built on the heap without recursion, so a list nested a
// million deep prints as well as a flat one; the one-line ValueToText stops at its 254 characters.
#include "quilllogo/errors.h"

#include "core/strings.h"
#include "platform/dialogs/dialogs.h"
#include "quilllogo/collector.h"
#include "quilllogo/hooks.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/text_routines.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kOutOfSpace = 23;
constexpr UINT kLogoErrorString = 8164;    // "Logo Error: "
constexpr UINT kAtString = 8165;           // "At: "
constexpr UINT kErrorCaptionString = 8166; // "QuillLogo"
constexpr UINT kErrorBoxStyle = MB_TASKMODAL | MB_ICONEXCLAMATION | MB_OK;
constexpr size_t kValueTextCapacity = 254;

bool gStopAll = false;
bool gThrowing = false;
int gLastCaughtError = 0;
uint32_t gCaughtErrorCount = 0; // errors CATCH "ERROR took, since the start
LogoHooks gHooks;

// ---- a heap text that grows; a failed growth leaves it failed and empty

struct TextBuilder {
    char *text = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    bool failed = false;

    void Reserve(size_t more) {
        if (failed || length + more + 1 <= capacity) return;
        size_t grown = capacity ? capacity : 64;
        while (grown < length + more + 1) grown *= 2;
        char *bigger = static_cast<char *>(std::realloc(text, grown));
        if (bigger == nullptr) {
            failed = true;
            return;
        }
        text = bigger;
        capacity = grown;
    }
    void Put(char c) {
        Reserve(1);
        if (failed) return;
        text[length++] = c;
        text[length] = 0;
    }
    void Put(const char *s) {
        size_t n = std::strlen(s);
        Reserve(n);
        if (failed) return;
        std::memcpy(text + length, s, n + 1);
        length += n;
    }
    // The finished text (FreeLogoText), or the empty text when memory failed.
    char *Take() {
        if (failed || text == nullptr) {
            std::free(text);
            text = nullptr;
            char *empty = static_cast<char *>(std::malloc(1));
            if (empty == nullptr) return LogoEmptyText();
            empty[0] = 0;
            return empty;
        }
        char *result = text;
        text = nullptr;
        return result;
    }
    void Discard() {
        std::free(text);
        text = nullptr;
    }
};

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
        if (expand && IsVariableWord(v) && gHooks.variableValue) {
            LogoRef value = gHooks.variableValue(v);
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
        walk.cells[walk.depth - 1] = NodeLink(cell);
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
    void Put(char c) {
        if (!Full()) buffer[length++] = c;
    }
};

bool IsInfixChar(int c) { return c && std::strchr("()*+-<=>[]", c) != nullptr; }
bool IsBreakChar(int c) { return c && std::strchr(" ()*+-;<=>[\\]", c) != nullptr; }

void WriteLineWord(LineWriter &out, LogoRef word) {
    WordCursor cursor = StartWordCursor(word);
    int first = NextWordCharOf(cursor);
    int second = first >= 0 ? NextWordCharOf(cursor) : -1;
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

// ---- hashing: one walk serves every table

uint16_t HashStep(uint16_t h, uint8_t c, bool addPrime) {
    int8_t key = int8_t(UpperChar(c));
    // In 32 unsigned bits: two 16-bit values promoted to int could overflow it.
    return uint16_t(uint32_t(h) * uint16_t(int16_t(key)) + (addPrime ? 251u : 0u));
}

int BucketOf(uint16_t h) {
    if (h == 0x8000) h = 0x8001;
    return std::abs(int16_t(h) >> 2) % kHashBuckets;
}

// Fills the markers of an error text: "@" takes what's text, "#" who's; a marker whose value is none stays.
void FillMarkers(TextBuilder &out, const char *text, LogoRef who, LogoRef what) {
    char *whatText = nullptr, *whoText = nullptr;
    if (what != kNoValue && std::strchr(text, '@')) whatText = ValueToErrorText(what, true);
    if (who != kNoValue && std::strchr(text, '#')) whoText = ValueToErrorText(who, true);
    for (const char *p = text; *p; p++) {
        if (*p == '@' && whatText != nullptr)
            out.Put(whatText);
        else if (*p == '#' && whoText != nullptr)
            out.Put(whoText);
        else
            out.Put(*p);
    }
    FreeLogoText(whatText);
    FreeLogoText(whoText);
}

// The error text of n; a text of a single space shows as an empty message.
const char *ErrorTextOf(int n) {
    const char *text = n >= 1 && n <= 99 ? GetLogoString(UINT(kErrorTextBase + n)) : "";
    if (*text == 0) text = GetLogoString(kErrorTextBase + kUnimplementedError);
    if (std::strcmp(text, " ") == 0) text = "";
    return text;
}

} // namespace

LogoHooks &GetLogoHooks() { return gHooks; }

// ---- run state

bool IsLogoStopAll() { return gStopAll; }
void SetLogoStopAll(bool on) { gStopAll = on; }
bool IsLogoThrowing() { return gThrowing; }
void SetLogoThrowing(bool on) { gThrowing = on; }
int GetLastCaughtError() { return gLastCaughtError; }
uint32_t GetCaughtErrorCount() { return gCaughtErrorCount; }
void SetLastCaughtError(int n) { gLastCaughtError = n; }

// ---- errors

char *FormatLogoError(int n, LogoRef who, LogoRef what) {
    TextBuilder out;
    out.Put("");
    FillMarkers(out, ErrorTextOf(n), who, what);
    return out.Take();
}

void LogoError(int n, LogoRef who, LogoRef what) {
    if (gThrowing || gStopAll) return;
    if (gHooks.findErrorCatch && gHooks.findErrorCatch()) {
        gLastCaughtError = n;
        gCaughtErrorCount++;
        return;
    }
    if (gHooks.beforeErrorBox) gHooks.beforeErrorBox();

    TextBuilder message;
    message.Put("");
    FillMarkers(message, ErrorTextOf(n), who, what);
    if (message.failed) {
        message.Discard();
        message = TextBuilder();
        message.Put(ErrorTextOf(kOutOfSpace));
    }
    char *messageText = message.Take();
    char line[kValueTextCapacity + 1] = "";
    LogoRef errorLine = GetLogoRoots().errorLine;
    if (errorLine != kNoValue) std::snprintf(line, sizeof line, "%s", ValueToText(errorLine));
    MacToAnsiText(messageText, int32_t(std::strlen(messageText)));
    MacToAnsiText(line, int32_t(std::strlen(line)));
    gStopAll = true; // before the box: whatever runs while it waits reports nothing more
    ShowLogoErrorBox(messageText, line);
    FreeLogoText(messageText);
}

void LogoErrorWithText(int n, const char *whoText, LogoRef what) {
    LogoRef who = MakeWord(whoText);
    LogoError(n, who, what);
    UnprotectNode(who);
}

void ShowLogoErrorBox(const char *message, const char *lineText) {
    TextBuilder text;
    text.Put(GetLogoString(kLogoErrorString));
    text.Put(message ? message : "");
    if (lineText != nullptr && *lineText) {
        text.Put("\n\n");
        text.Put(GetLogoString(kAtString));
        text.Put(lineText);
    }
    char *boxText = text.Take();
    HWND owner = gHooks.ownerWindow ? gHooks.ownerWindow() : nullptr;
    MessageBox(owner, boxText, GetLogoString(kErrorCaptionString), kErrorBoxStyle);
    FreeLogoText(boxText);
}

// ---- value text

const char *NumberToText(LogoRef number) {
    static char buffer[64];
    char *end = buffer;
    if (IsIntNode(number)) {
        end = std::to_chars(buffer, buffer + sizeof buffer - 1, NodeInt(number)).ptr;
    } else if (IsFloatNode(number)) {
        double x = NodeFloat(number);
        double magnitude = std::fabs(x);
        double nearest = std::floor(magnitude + 0.5);
        if (x == 0) {
            *end++ = '0';
        } else if (magnitude < 0.01 || magnitude > 1000000) {
            end = std::to_chars(buffer, buffer + sizeof buffer - 1, x, std::chars_format::scientific, 15).ptr;
        } else if (std::fabs(magnitude - nearest) < 1e-9) {
            long rounded = long(nearest);
            end = std::to_chars(buffer, buffer + sizeof buffer - 1, x < 0 ? -rounded : rounded).ptr;
        } else {
            end = std::to_chars(buffer, buffer + sizeof buffer - 1, x, std::chars_format::fixed, 9).ptr;
            while (end > buffer && end[-1] == '0') end--;
            if (end > buffer && end[-1] == '.') end--;
        }
    }
    *end = 0;
    return buffer;
}

const char *ValueToText(LogoRef value) {
    static char buffer[kValueTextCapacity + 1];
    LineWriter out{buffer, 0};
    WriteLineValue(out, value, true);
    buffer[out.length] = 0;
    return buffer;
}

char *ValueToCString(LogoRef value) {
    TextBuilder out;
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
    if (length > 255) length = 255;
    pstring[0] = uint8_t(length);
    std::memcpy(pstring + 1, text, length);
    FreeLogoText(text);
    return pstring;
}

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
        if (IsWordNode(value)) out.Put('"');
        PutAtomText(out, value, expand);
    }
    return out.Take();
}

// ---- hashing

int HashChars(const uint8_t *chars, size_t length) {
    uint16_t h = 1;
    for (size_t i = 0; i < length && chars[i]; i++) h = HashStep(h, chars[i], true);
    return BucketOf(h);
}

int HashWordNodes(LogoRef word) {
    uint16_t h = 1;
    WordCursor cursor = StartWordCursor(word);
    for (int c = NextWordCharOf(cursor); c >= 0; c = NextWordCharOf(cursor))
        h = HashStep(h, uint8_t(c), true);
    return BucketOf(h);
}

int HashProcName(LogoRef word) {
    uint16_t h = 1;
    WordCursor cursor = StartWordCursor(word);
    for (int c = NextWordCharOf(cursor); c >= 0; c = NextWordCharOf(cursor))
        h = HashStep(h, uint8_t(c), false);
    if (h == 0x8000) h = 0x8001;
    return std::abs(int16_t(h)) % kProcedureChains;
}
