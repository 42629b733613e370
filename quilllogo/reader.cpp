// QuillLogo reader. The character source is a word and a place in it; the current character is the one
// read ahead. Items are prepended to the list being built and the list is turned round at the end. Nesting
// is counted, so brackets ten thousand deep give error 69 instead of a native stack overflow, and a number
// is gathered into a buffer whose bounds are checked at every character.
#include "quilllogo/reader.h"

#include "quilllogo/collector.h"
#include "quilllogo/console.h"
#include "quilllogo/errors.h"
#include "quilllogo/primitives.h"
#include "quilllogo/text_routines.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kOutOfStackSpace = 69;
constexpr size_t kNumberTextMax = 26;
constexpr size_t kMantissaMax = 19;
constexpr int kExponentDigitsMax = 3;

LogoRef gReadCell = kNoValue; // the cell being read
int gReadIndex = 0;           // the next character in it
int gCurrentChar = 0;
int gNesting = 0;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Text remains for a list that carries on past the end of its line.
bool IsMoreTextLeft() { return GetLogoScriptTextLeft() > 0 || IsLogoLoadSourceOpen(); }

// The next line from the line source becomes the character source; false when no text is left.
bool FetchNextLine() {
    while (IsMoreTextLeft()) {
        WordBuilderState saved = SaveWordBuilder();
        LogoRef line = ReadLineAsWord(true);
        RestoreWordBuilder(saved);
        if (line == kNoValue) return false;
        LogoRoots &roots = GetLogoRoots();
        roots.inputLine = line;
        UnprotectNode(line);
        if (!IsEmptyWord(line)) {
            gReadCell = line;
            gReadIndex = 0;
            return true;
        }
    }
    return false;
}

// Links a new list cell holding element in front of list; none when no cell can be had.
bool PushItem(LogoRef &list, LogoRef element) {
    LogoRef cell = MakeListNode(element, list);
    if (cell == kNoValue) return false;
    list = cell;
    return true;
}

LogoRef ReverseList(LogoRef list) {
    LogoRef reversed = kNoValue;
    while (list != kNoValue) {
        LogoRef next = NodeLink(list);
        SetNodeLink(list, reversed);
        reversed = list;
        list = next;
    }
    return reversed;
}

// A quoted word's characters up to an item end (apostrophe false) or the closing apostrophe (true), with the
// backslash and "\x" escapes.
void ReadQuotedChars(bool continueLines, bool apostrophe) {
    for (;;) {
        int c = gCurrentChar;
        if (c == 0) return;
        if (apostrophe) {
            if (c == '\'') {
                NextWordChar(continueLines);
                return;
            }
        } else if (IsItemEnd(c)) {
            return;
        }
        if (c != '\\') {
            AppendWordChar(uint8_t(c));
            NextWordChar(continueLines);
            continue;
        }
        c = NextWordChar(continueLines);
        if (c == 0) return;
        if (c != 'x') {
            AppendWordChar(uint8_t(c));
            NextWordChar(continueLines);
            continue;
        }
        int high = HexDigitValue(uint8_t(NextWordChar(continueLines)));
        if (high < 0) {
            AppendWordChar('x'); // the character after "\x" is read as it is
            continue;
        }
        int low = HexDigitValue(uint8_t(NextWordChar(continueLines)));
        if (low < 0) {
            AppendWordChar(uint8_t(high));
            continue;
        }
        AppendWordChar(uint8_t(high * 16 + low));
        NextWordChar(continueLines);
    }
}

LogoRef NegateNumber(LogoRef number) {
    if (IsIntNode(number)) SetNodeLink(number, 0u - NodeLink(number));
    if (IsFloatNode(number)) SetNodeValue(number, NodeValue(number) ^ 0x80000000u);
    return number;
}

} // namespace

bool IsItemEnd(int c) {
    if (c == 0) return true;
    if (std::strchr("[]()=<>+-*", c) != nullptr) return true;
    return IsSpaceChar(uint8_t(c));
}

void StartWordReader(LogoRef word) {
    gReadCell = IsWordNode(word) ? word : kNoValue;
    gReadIndex = 0;
}

int GetReaderChar() { return gCurrentChar; }

int NextWordChar(bool continueLines) {
    while (gReadCell != kNoValue) {
        if (gReadIndex < 4) {
            uint8_t c = NodeChars(gReadCell)[gReadIndex];
            if (c != 0) {
                gReadIndex++;
                return gCurrentChar = c;
            }
        }
        // The cell is done: a 0 or its fourth character.
        LogoRef next = NodeLink(gReadCell);
        bool endedEarly = gReadIndex < 4;
        if (next != kNoValue && IsWordNode(next)) {
            gReadCell = next;
            gReadIndex = 0;
            if (endedEarly && continueLines) return gCurrentChar = ' ';
            if (endedEarly) {
                gReadCell = kNoValue;
                break;
            }
            continue;
        }
        gReadCell = kNoValue;
    }
    if (continueLines && FetchNextLine()) return gCurrentChar = ' ';
    return gCurrentChar = 0;
}

void SkipBlanksAndComments(bool continueLines) {
    for (;;) {
        while (gCurrentChar != 0 && IsSpaceChar(uint8_t(gCurrentChar))) NextWordChar(continueLines);
        if (gCurrentChar != ';') return;
        if (!continueLines) {
            gCurrentChar = 0; // the rest of the line is a comment
            gReadCell = kNoValue;
            return;
        }
        // To the next carriage return or the end of the line, which reads as a space.
        while (gCurrentChar != 0 && gCurrentChar != '\r') NextWordChar(false);
        if (gCurrentChar == '\r')
            gCurrentChar = ' ';
        else if (NextWordChar(true) == 0)
            return;
    }
}

LogoRef ReadNumberItem(bool continueLines) {
    char text[kNumberTextMax + 1];
    size_t length = 0;
    bool isFloat = false;
    auto put = [&](int c) {
        if (length < kNumberTextMax) text[length++] = char(c);
    };
    if (gCurrentChar == '0') {
        while (gCurrentChar == '0') NextWordChar(continueLines);
        put('0');
    }
    for (size_t n = 0; n < kMantissaMax && (IsDigit(gCurrentChar) || gCurrentChar == '.'); n++) {
        if (gCurrentChar == '.') isFloat = true;
        put(gCurrentChar);
        NextWordChar(continueLines);
    }
    if (gCurrentChar == 'E' || gCurrentChar == 'e') {
        isFloat = true;
        put(gCurrentChar);
        NextWordChar(continueLines);
        if (gCurrentChar == '+' || gCurrentChar == '-') {
            put(gCurrentChar);
            NextWordChar(continueLines);
        }
        if (gCurrentChar == '0') {
            while (gCurrentChar == '0') NextWordChar(continueLines);
            put('0');
        }
        for (int n = 0; n < kExponentDigitsMax && IsDigit(gCurrentChar); n++) {
            put(gCurrentChar);
            NextWordChar(continueLines);
        }
    }
    text[length] = 0;
    if (!isFloat) {
        errno = 0;
        long long value = std::strtoll(text, nullptr, 10);
        if (errno == 0 && value >= INT32_MIN && value <= INT32_MAX) return MakeIntNode(int32_t(value));
    }
    return MakeFloatNode(std::strtod(text, nullptr));
}

LogoRef ReadListItems(bool continueLines, bool inner) {
    // The cells of the list keep the protect bit of fresh cells until the caller stores the list.
    LogoRef list = kNoValue;
    bool operandExpected = true;
    SkipBlanksAndComments(inner);
    while (gCurrentChar != 0 && gCurrentChar != ']') {
        LogoRef item = kNoValue;
        int c = gCurrentChar;
        if (c == '[') {
            if (gNesting >= kMaxReaderNesting) {
                LogoError(kOutOfStackSpace, kNoValue, kNoValue);
                gCurrentChar = 0;
                gReadCell = kNoValue;
                break;
            }
            NextWordChar(continueLines);
            gNesting++;
            item = ReadListItems(continueLines, continueLines);
            gNesting--;
            if (gCurrentChar == ']') NextWordChar(inner);
            operandExpected = true;
        } else if (c == '"') {
            BeginWord();
            AppendWordChar('"');
            int next = NextWordChar(inner);
            if (next != '[' && !(next != 0 && IsSpaceChar(uint8_t(next)))) ReadQuotedChars(inner, false);
            item = FinishWord();
            operandExpected = false;
        } else if (c == '\'') {
            BeginWord();
            AppendWordChar('"');
            NextWordChar(inner);
            ReadQuotedChars(inner, true);
            item = FinishWord();
            operandExpected = false;
        } else if (std::strchr("()*+/<=>", c) != nullptr) {
            uint8_t one[2] = {uint8_t(c), 0};
            item = MakeWord(reinterpret_cast<const char *>(one));
            NextWordChar(inner);
            operandExpected = true;
        } else if (c == '-') {
            int next = NextWordChar(inner);
            if (operandExpected && (IsDigit(next) || next == '.')) {
                item = NegateNumber(ReadNumberItem(inner));
                operandExpected = false;
            } else {
                item = MakeWord("-");
                operandExpected = true;
            }
        } else if (c == '.' || IsDigit(c)) {
            item = ReadNumberItem(inner);
            operandExpected = false;
        } else {
            BeginWord();
            while (!IsItemEnd(gCurrentChar)) {
                if (gCurrentChar == '\\') {
                    if (NextWordChar(inner) == 0) break;
                }
                AppendWordChar(uint8_t(gCurrentChar));
                NextWordChar(inner);
            }
            item = FinishWord();
            operandExpected = false;
        }
        if (item == kNoValue || !PushItem(list, item)) {
            gCurrentChar = 0; // out of cells: the list read so far is the result
            gReadCell = kNoValue;
            break;
        }
        UnprotectNode(item); // held by its fresh cell now
        if (gCurrentChar != 0 && (IsSpaceChar(uint8_t(gCurrentChar)) || gCurrentChar == ';')) {
            operandExpected = true;
            SkipBlanksAndComments(inner);
        }
    }
    if (list == kNoValue) return EmptyListCell;
    return ReverseList(list);
}

LogoRef ParseWordToList(LogoRef word, bool continueLines) {
    if (!RequireWord(word, kRowPARSE)) return kNoValue;
    StartWordReader(word);
    gNesting = 0;
    NextWordChar(continueLines);
    LogoRef list = ReadListItems(continueLines, false);
    return list;
}

LogoRef PrimParse(LogoRef *inputs) { return ParseWordToList(inputs[0], false); }

char *ReadLogoLine() {
    const LogoConsoleHooks &hooks = GetLogoConsoleHooks();
    char *line = hooks.readInputLine ? hooks.readInputLine() : nullptr;
    if (line != nullptr && (line[0] == '>' || line[0] == '?'))
        std::memmove(line, line + 1, std::strlen(line));
    return line;
}
