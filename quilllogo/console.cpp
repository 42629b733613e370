// QuillLogo console. Output is sent through one sink chosen afresh for every character, string or word cell.
// Input lines come from the LOAD file, the script text, the pending console line or the Ask dialog, in that
// order. Keys reach QuillLogo through a queue: the waits here dispatch every other message, so paint,
// timers and the rest of the input go on while a script waits for a character or polls for Esc.
#include "quilllogo/console.h"

#include "core/localization.h"
#include "core/strings.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/time.h"
#include "platform/window/window.h"
#include "quilllogo/collector.h"
#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/hooks.h"
#include "quilllogo/primitives.h"
#include "quilllogo/reader.h"
#include "quilllogo/text_routines.h"
#include "quilllogo/value_text.h"
#include "quilllogo/variables.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

constexpr size_t kCaptureBlock = 4096;
constexpr RECT kDefaultAskRect = {50, 50, 384, 181};
constexpr uint8_t kEscChar = 27;
// The Esc test looks at the message queue at most this often, so tight loops stay fast.
constexpr DWORD kKeyPollInterval = 20;

LogoConsoleHooks gHooks;

// Output state
bool gOutputEnabled = true;
bool gTurtleTextMode = true;
bool gPrinting = false;
LogoFileSink gSaveSink = nullptr;
LogoFileSink gWriterSink = nullptr;

struct Capture {
    bool active = false, failed = false;
    char *block = nullptr;
    size_t capacity = 0, length = 0;
} gCapture;

// Input state
const uint8_t *gScriptText = nullptr;
size_t gScriptLeft = 0;
LogoLoadSource gLoad;
uint8_t gPromptChar = 0;
struct PendingLine {
    char *text = nullptr;
    size_t index = 0, left = 0;
    bool active = false;
} gPending;
char *gAskPrompt = nullptr;
RECT gAskRect = kDefaultAskRect;

std::deque<uint8_t> gKeys; // Windows-1252 characters typed and not yet read
DWORD gLastKeyPoll = 0;
uint32_t gPollCalls = 0;

void CaptureChar(uint8_t c) {
    if (gCapture.failed) return;
    if (gCapture.length + 1 >= gCapture.capacity) { // one byte stays for the closing 0
        char *bigger = static_cast<char *>(std::malloc(gCapture.capacity + kCaptureBlock));
        if (bigger == nullptr) {
            std::free(gCapture.block);
            gCapture.block = nullptr;
            gCapture.failed = true;
            return;
        }
        if (gCapture.block) std::memcpy(bigger, gCapture.block, gCapture.length);
        std::free(gCapture.block);
        gCapture.block = bigger;
        gCapture.capacity += kCaptureBlock;
    }
    gCapture.block[gCapture.length++] = char(c == '\n' ? '\r' : c);
}

// One run of characters to the sink of the moment.
void SendToSink(const uint8_t *chars, size_t n) {
    if (!gOutputEnabled || n == 0) return;
    if (gCapture.active) {
        for (size_t i = 0; i < n; i++) CaptureChar(chars[i]);
        return;
    }
    LogoFileSink file = gSaveSink ? gSaveSink : (gPrinting ? gWriterSink : nullptr);
    if (file != nullptr) {
        char ansi[256];
        for (size_t done = 0; done < n;) {
            size_t part = n - done < sizeof ansi ? n - done : sizeof ansi;
            std::memcpy(ansi, chars + done, part);
            MacToAnsiText(ansi, int32_t(part));
            file(ansi, part);
            done += part;
        }
        return;
    }
    if (gTurtleTextMode) {
        if (gHooks.drawTurtleText) gHooks.drawTurtleText(reinterpret_cast<const char *>(chars), n);
        return;
    }
    for (size_t i = 0; i < n; i++) EmitLogoChar(chars[i]);
}

void PutWordChars(LogoRef word, bool escape) {
    bool start = true;
    for (LogoRef cell = word; IsWordNode(cell); cell = NodeLink(cell)) {
        LogoPutWordNode(cell, escape, start);
        start = false;
        const uint8_t *chars = NodeChars(cell);
        if (chars[3] == 0) break; // a cell that is not full ends the word
    }
}

bool IsInfixChar(int c) { return c && std::strchr("()*+-<=>[]", c) != nullptr; }

void PrintAtom(LogoRef v, bool expand, bool escape);

// Lists are walked with a stack of their own, so nesting costs heap, never native stack.
void PrintListElements(LogoRef list, bool expand, bool escape) {
    std::vector<LogoRef> levels{list};
    bool first = true;
    while (!levels.empty()) {
        LogoRef cell = levels.back();
        if (!IsListNode(cell) || IsEmptyList(cell)) {
            levels.pop_back();
            if (!levels.empty()) LogoPutChar(']');
            first = false;
            continue;
        }
        levels.back() = NodeLink(cell);
        LogoRef element = NodeValue(cell);
        if (element == kNoValue) continue;
        if (!first) LogoPutChar(' ');
        first = false;
        if (IsListNode(element)) {
            LogoPutChar('[');
            levels.push_back(element);
            first = true;
        } else {
            PrintAtom(element, expand, escape);
        }
    }
}

void PrintAtom(LogoRef v, bool expand, bool escape) {
    if (IsNumberNode(v)) {
        LogoPutString(NumberToText(v));
        return;
    }
    if (!IsWordNode(v)) return;
    if (expand && IsVariableWord(v)) {
        LogoRef value = VariableValueOf(v);
        if (value != kNoValue) {
            if (IsListNode(value)) {
                LogoPutChar('[');
                PrintListElements(value, false, escape);
                LogoPutChar(']');
            } else {
                PrintAtom(value, false, escape);
            }
            return;
        }
    }
    const uint8_t *chars = NodeChars(v);
    bool oneChar = chars[0] != 0 && chars[1] == 0;
    if (oneChar && chars[0] == '"') {
        if (escape) LogoPutString("''");
        return;
    }
    if (oneChar && IsInfixChar(chars[0])) {
        // An operator word alone goes out bare, so a listing reads as it was typed.
        LogoPutWordNode(v, false, true);
        return;
    }
    PutWordChars(v, escape);
}

// While QuillLogo waits for a key or runs, the message queue gives it key messages only; every other
// message stays where it is, in its order, for the program's own loop, so no click or timer reaches a
// window procedure in the middle of an evaluation. Paint alone is dispatched, so the windows stay drawn.
constexpr UINT kKeyFirst = WM_KEYDOWN, kKeyLast = 0x0108; // WM_KEYDOWN .. WM_KEYLAST
constexpr DWORD kOtherInputWait = 10; // ms between looks while other input waits and no key comes

// The quit message ends every wait: the stop-all flag is set and the message posted again for the
// program's own loop.
void TakeQuit(const MSG &msg) {
    SetLogoStopAll(true);
    PostQuitMessage(int(msg.wParam));
}

// False when the quit message came instead (the queue hands it out whatever the filter).
bool DispatchWaitingPaint() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            TakeQuit(msg);
            return false;
        }
        DispatchMessage(&msg);
    }
    return true;
}

bool IsKeyUp(UINT message) { return message == WM_KEYUP || message == WM_SYSKEYUP; }

} // namespace

LogoConsoleHooks &GetLogoConsoleHooks() { return gHooks; }

// ---- output

void LogoPutChar(uint8_t c) { SendToSink(&c, 1); }

void LogoPutString(const char *text) {
    if (text != nullptr) SendToSink(reinterpret_cast<const uint8_t *>(text), std::strlen(text));
}

void LogoPutWordNode(LogoRef cell, bool escape, bool wordStart) {
    if (!IsWordNode(cell)) return;
    const uint8_t *chars = NodeChars(cell);
    uint8_t out[16];
    size_t n = 0;
    for (int i = 0; i < 4 && chars[i] != 0; i++) {
        uint8_t c = chars[i];
        if (escape && NeedsLogoEscape(c, wordStart && i == 0)) {
            out[n++] = '\\';
            if (IsControlChar(c)) {
                out[n++] = 'x';
                out[n++] = uint8_t(HexDigitChar(c >> 4));
                out[n++] = uint8_t(HexDigitChar(c & 15));
                continue;
            }
        }
        out[n++] = c;
    }
    SendToSink(out, n);
}

void EmitLogoChar(uint8_t c) {
    if (c == 0 || gHooks.emitChar == nullptr) return;
    gHooks.emitChar(c == '\r' ? uint8_t('\n') : c);
}

void EmitLogoPString(const uint8_t *pstring) {
    if (pstring == nullptr) return;
    for (int i = 1; i <= pstring[0]; i++) EmitLogoChar(pstring[i]);
}

bool IsControlChar(uint8_t c) { return c < 32; }

bool NeedsLogoEscape(uint8_t c, bool wordStart) {
    if (wordStart && ((c >= '0' && c <= '9') || c == '.' || c == '[' || c == ' ')) return true;
    if (IsControlChar(c)) return true;
    return c != 0 && std::strchr(" ()*+-;<=>[\\]", c) != nullptr;
}

void PrintLogoValue(LogoRef value, bool expand, bool escape) {
    if (value == kNoValue) return;
    if (IsListNode(value))
        PrintListElements(value, expand, escape);
    else
        PrintAtom(value, expand, escape);
}

void PrintLogoValueQuoted(LogoRef value, bool expand, bool escape) {
    if (IsWordNode(value)) {
        LogoPutChar('"');
        PrintAtom(value, false, escape);
    } else if (IsListNode(value)) {
        LogoPutChar('[');
        PrintListElements(value, expand, escape);
        LogoPutChar(']');
    } else {
        PrintLogoValue(value, expand, escape);
    }
}

void ResetLogoOutputState() {
    gOutputEnabled = true;
    gTurtleTextMode = true;
    gPrinting = false;
    gSaveSink = nullptr;
    gWriterSink = nullptr;
    std::free(gCapture.block);
    gCapture = Capture();
}

void SetLogoOutputEnabled(bool on) { gOutputEnabled = on; }
bool IsLogoOutputEnabled() { return gOutputEnabled; }
void SetLogoTurtleTextMode(bool on) { gTurtleTextMode = on; }
bool IsLogoTurtleTextMode() { return gTurtleTextMode; }
void SetLogoPrinting(bool on) { gPrinting = on; }
bool IsLogoPrinting() { return gPrinting; }
void SetLogoSaveSink(LogoFileSink sink) { gSaveSink = sink; }
void SetLogoWriterSink(LogoFileSink sink) { gWriterSink = sink; }

void BeginOutputCapture() {
    std::free(gCapture.block);
    gCapture = Capture();
    gCapture.active = true;
    gCapture.block = static_cast<char *>(std::malloc(kCaptureBlock));
    if (gCapture.block == nullptr)
        gCapture.failed = true;
    else
        gCapture.capacity = kCaptureBlock;
}

char *EndOutputCapture() {
    gCapture.active = false;
    char *block = gCapture.block;
    bool failed = gCapture.failed || block == nullptr;
    if (!failed) block[gCapture.length] = 0; // CaptureChar always keeps this byte free
    gCapture = Capture();
    if (failed) {
        std::free(block);
        return nullptr;
    }
    return block;
}

bool IsOutputCaptureActive() { return gCapture.active; }

// ---- input

void SetLogoScriptText(const uint8_t *text, size_t length) {
    gScriptText = text;
    gScriptLeft = text ? length : 0;
}

size_t GetLogoScriptTextLeft() { return gScriptLeft; }
bool IsLogoScriptTextRunning() { return gScriptText != nullptr; }

void SetLogoLoadSource(const LogoLoadSource &source) { gLoad = source; }
bool IsLogoLoadSourceOpen() { return gLoad.nextByte != nullptr; }
void SetLogoPromptChar(uint8_t c) { gPromptChar = c; }
uint8_t GetLogoPromptChar() { return gPromptChar; }

LogoRef ReadLineAsWord(bool fromScriptText) {
    if (gLoad.nextByte != nullptr) {
        BeginWord();
        for (;;) {
            int c = gLoad.nextByte();
            if (c < 0) {
                LogoLoadSource closing = gLoad;
                gLoad = LogoLoadSource();
                if (closing.close) closing.close();
                break;
            }
            if (c == '\n' || c == '\r') break;
            AppendWordChar(gLoad.raw ? uint8_t(c) : AnsiToMacChar(uint8_t(c)));
        }
        return FinishWord();
    }
    if (fromScriptText && gScriptLeft > 0) {
        BeginWord();
        while (gScriptLeft > 0) {
            uint8_t c = *gScriptText++;
            gScriptLeft--;
            if (c == '\r' || c == '\n') break;
            AppendWordChar(c);
        }
        return FinishWord();
    }
    return LogoReadLine();
}

LogoRef LogoReadLine() {
    if (!gPending.active) {
        char *text = nullptr;
        if (gTurtleTextMode) {
            text = AskDialog(gAskRect, gAskPrompt);
            BeginWord();
            for (const char *p = text; p && *p; p++) AppendWordChar(uint8_t(*p));
            FreeLogoText(text);
            return FinishWord();
        }
        if (gPromptChar) EmitLogoChar(gPromptChar);
        SetPendingInputLine(ReadLogoLine());
    }
    BeginWord();
    while (gPending.active) {
        if (gPending.left == 0) {
            SetPendingInputLine(nullptr);
            break;
        }
        uint8_t c = uint8_t(gPending.text[gPending.index++]);
        gPending.left--;
        if (c == '\n' || c == '\r') break;
        AppendWordChar(c);
    }
    return FinishWord();
}

void SetPendingInputLine(char *text) {
    if (gPending.text) FreeLogoText(gPending.text);
    gPending = PendingLine();
    if (text == nullptr) return;
    if (*text == 0) {
        FreeLogoText(text);
        return;
    }
    gPending.text = text;
    gPending.left = std::strlen(text);
    gPending.active = true;
}

void SetAskPrompt(const char *text) {
    FreeLogoText(gAskPrompt);
    gAskPrompt = nullptr;
    if (text == nullptr) return;
    size_t n = std::strlen(text);
    gAskPrompt = static_cast<char *>(std::malloc(n + 1));
    if (gAskPrompt) std::memcpy(gAskPrompt, text, n + 1);
}

void SetAskRect(const RECT &rect) { gAskRect = rect; }
RECT GetAskRect() { return gAskRect; }

namespace {

struct AskState {
    RECT rect;
    const char *prompt; // Windows-1252
    char *answer;       // heap, Windows-1252
};

// The edit's whole text, however long, as a heap text.
char *ReadControlText(HWND control) {
    for (int size = 256;; size *= 2) {
        char *text = static_cast<char *>(std::malloc(size_t(size)));
        if (text == nullptr) return nullptr;
        int length = GetWindowText(control, text, size);
        if (length < size - 1) return text;
        std::free(text);
        if (size > (1 << 24)) return nullptr;
    }
}

INT_PTR AskDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtr(dialog, DWLP_USER, lParam);
        auto *state = reinterpret_cast<AskState *>(lParam);
        // The asked-for area, with room for a caption and a sizing frame around it.
        RECT r = state->rect;
        r.left -= GetSystemMetrics(SM_CXFRAME);
        r.right += GetSystemMetrics(SM_CXFRAME);
        r.top -= GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
        r.bottom += GetSystemMetrics(SM_CYFRAME);
        SetWindowPos(dialog, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
        RECT client{};
        GetClientRect(dialog, &client);
        int w = client.right - client.left, h = client.bottom - client.top;
        MoveWindow(GetDlgItem(dialog, kAskOkButton), w - 110, h - 61, 88, 23, TRUE);
        MoveWindow(GetDlgItem(dialog, kAskAnswerEdit), 23, h - 93, w - 46, 23, TRUE);
        MoveWindow(GetDlgItem(dialog, kAskPromptText), 23, 10, w - 46, h - 103, TRUE);
        SetDlgItemText(dialog, kAskPromptText, state->prompt);
        SetFocus(GetDlgItem(dialog, kAskAnswerEdit));
        return FALSE; // the focus is set
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        auto *state = reinterpret_cast<AskState *>(GetWindowLongPtr(dialog, DWLP_USER));
        if (state != nullptr) {
            std::free(state->answer);
            state->answer = ReadControlText(GetDlgItem(dialog, kAskAnswerEdit));
        }
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

} // namespace

char *AskDialog(const RECT &rect, const char *prompt) {
    char *ansiPrompt = NewConcatCString(prompt ? prompt : "", nullptr);
    if (ansiPrompt) MacToAnsiText(ansiPrompt, int32_t(std::strlen(ansiPrompt)));
    char *answer = nullptr;
    if (gHooks.askDialog) {
        answer = gHooks.askDialog(rect, ansiPrompt ? ansiPrompt : "");
    } else {
        AskState state{rect, ansiPrompt ? ansiPrompt : "", nullptr};
        HWND owner = gHooks.runWindow ? gHooks.runWindow() : nullptr;
        DoDialogParam(owner, AskDialogProc, kAskDialogTemplate, reinterpret_cast<LPARAM>(&state));
        answer = state.answer;
    }
    FreeLogoText(ansiPrompt);
    if (answer != nullptr && *answer == 0) {
        FreeLogoText(answer);
        answer = nullptr;
    }
    if (answer) AnsiToMacText(answer, int32_t(std::strlen(answer)));
    // SETRWRECT and SETRWPROMPT hold for one Ask only.
    gAskRect = kDefaultAskRect;
    SetAskPrompt(nullptr);
    return answer;
}

// ---- characters

void QueueLogoKey(uint8_t c) { gKeys.push_back(c); }
void ClearLogoKeys() { gKeys.clear(); }

uint8_t ReadChar() { return WaitForChar(); }

uint8_t WaitForChar() {
    for (;;) {
        if (!gKeys.empty()) {
            uint8_t c = gKeys.front();
            gKeys.pop_front();
            return c >= 0x80 ? AnsiToMacChar(c) : c;
        }
        if (!DispatchWaitingPaint()) return 0;
        MSG msg;
        if (PeekMessage(&msg, nullptr, kKeyFirst, kKeyLast, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                TakeQuit(msg);
                return 0;
            }
            if (msg.message == WM_CHAR)
                gKeys.push_back(uint8_t(msg.wParam));
            else
                TranslateMessage(&msg); // a key-down comes back as its character
            continue;
        }
        // Nothing for QuillLogo: wait for the next message, or, while other input waits untaken, a while.
        if (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE))
            Sleep(kOtherInputWait);
        else
            WaitMessage();
    }
}

bool KeyPending() {
    if (!gKeys.empty()) return true;
    MSG msg;
    return PeekMessage(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) ||
           PeekMessage(&msg, nullptr, WM_CHAR, WM_CHAR, PM_NOREMOVE);
}

bool EscPressed() {
    // The clock is read once in a while only: this runs once per loop round.
    if (gKeys.empty() && (++gPollCalls & 63) != 0) return false;
    DWORD now = GetTickCount();
    if (gKeys.empty() && DWORD(now - gLastKeyPoll) < kKeyPollInterval) return false;
    gLastKeyPoll = now;
    for (auto it = gKeys.begin(); it != gKeys.end(); ++it) {
        if (*it == kEscChar) {
            gKeys.erase(it);
            return true;
        }
    }
    if (!DispatchWaitingPaint()) return false;
    // Only the next key message is looked at; a key release carries nothing and is taken.
    MSG msg{};
    bool found = false;
    while (PeekMessage(&msg, nullptr, kKeyFirst, kKeyLast, PM_NOREMOVE)) {
        if (msg.message == WM_QUIT) {
            PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
            TakeQuit(msg);
            return false;
        }
        if (!IsKeyUp(msg.message)) {
            found = true;
            break;
        }
        PeekMessage(&msg, nullptr, msg.message, msg.message, PM_REMOVE);
    }
    bool isKey = msg.message == WM_KEYDOWN || msg.message == WM_CHAR;
    if (!found || !isKey || msg.wParam != kEscChar) return false;
    WaitForChar(); // takes the key and its character
    return true;
}

// ---- PRINT, TYPE, SHOW

namespace {

// PRINT and TYPE: one input, or with parentheses every input up to the ")".
LogoRef PrintInputs(LogoRef *cursor, int row, bool spaces, bool newline) {
    bool parenthesised = IsApplicationParenthesised();
    bool wasPrinting = gPrinting;
    gPrinting = true;
    size_t depth = GetProtectDepth();
    if (!parenthesised) {
        if (IsLineExhausted(*cursor)) {
            LogoError(29, GetPrimitiveNameWord(row), kNoValue);
        } else {
            LogoRef v = EvalNextInput(cursor, 0);
            if (IsLogoStopAll() || IsLogoThrowing()) { // an error or a throw in the input: nothing printed
                ReleaseProtectionsTo(depth);
                gPrinting = wasPrinting;
                return kNoValue;
            }
            PrintLogoValue(v, false, false);
            ReleaseProtectionsTo(depth);
            if (spaces && !IsLineExhausted(*cursor)) LogoPutChar(' ');
            if (newline) LogoPutChar('\n');
        }
    } else {
        for (int i = 0; !IsInputsEnd(*cursor) && !IsLogoStopAll() && !IsLogoThrowing(); i++) {
            if (i > 0 && spaces) LogoPutChar(' ');
            LogoRef before = *cursor;
            LogoRef v = EvalNextInput(cursor, i);
            if (IsLogoStopAll() || IsLogoThrowing()) {
                ReleaseProtectionsTo(depth);
                gPrinting = wasPrinting;
                return kNoValue;
            }
            PrintLogoValue(v, false, false);
            ReleaseProtectionsTo(depth);
            if (*cursor == before) break;
        }
        if (newline) LogoPutChar('\n');
    }
    gPrinting = wasPrinting;
    return kNoValue;
}

} // namespace

LogoRef PrimPrint(LogoRef *cursor) { return PrintInputs(cursor, kRowPRINT, true, true); }
LogoRef PrimType(LogoRef *cursor) { return PrintInputs(cursor, kRowTYPE, false, false); }

LogoRef PrimShow(LogoRef *inputs) {
    bool wasPrinting = gPrinting;
    gPrinting = true;
    LogoRef v = inputs[0];
    if (v == kNoValue) {
        LogoPutString("[]");
    } else if (IsListNode(v)) {
        LogoPutChar('[');
        PrintLogoValue(v, true, false);
        LogoPutChar(']');
    } else {
        PrintLogoValue(v, false, false);
    }
    LogoPutChar('\n');
    gPrinting = wasPrinting;
    return kNoValue;
}

void InstallConsolePrimitives() {
    SetPrimitiveHandler(kRowPRINT, PrimPrint);
    SetPrimitiveHandler(kRowTYPE, PrimType);
    SetPrimitiveHandler(kRowSHOW, PrimShow);
    SetPrimitiveHandler(kRowPARSE, PrimParse);
    GetLogoHooks().putString = LogoPutString;
}
