// The console: the order of the output sinks, escaping of printed words, the capture, the line sources, the
// Ask dialog's one-time settings and the character waits that keep the message queue flowing.
#include "quilllogo/console.h"

#include "platform/dialogs/dialogs.h"
#include "platform/time.h"
#include "platform/window/window.h"
#include "quilllogo/collector.h"
#include "quilllogo/errors.h"
#include "quilllogo/text_routines.h"
#include "tests/support/logo_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string gHook, gSave, gWriter, gTurtle;

class LogoConsole : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHeadlessLogo());
        gHook.clear();
        gSave.clear();
        gWriter.clear();
        gTurtle.clear();
        LogoConsoleHooks &hooks = GetLogoConsoleHooks();
        hooks.emitChar = [](uint8_t c) { gHook += char(c); };
        hooks.drawTurtleText = [](const char *text, size_t n) { gTurtle.append(text, n); };
        ResetLogoOutputState();
    }
    void TearDown() override {
        free(EndOutputCapture());
        StopHeadlessLogo();
    }
};

TEST_F(LogoConsole, EachOutputGoesToTheFirstSinkThatTakesIt) {
    struct Case {
        bool enabled, capture, save, writer, printing, turtle;
        const char *sink; // which one got the text
    } cases[] = {
        {false, true, true, true, true, true, "none"},
        {true, true, true, true, true, true, "capture"},
        {true, false, true, true, true, true, "save"},
        {true, false, false, true, true, true, "writer"},
        {true, false, false, true, false, true, "turtle"}, // the writer takes only what PRINT, SHOW, TYPE
                                                           // print
        {true, false, false, false, false, true, "turtle"},
        {true, false, false, false, false, false, "hook"},
    };
    for (const Case &c : cases) {
        gHook.clear(), gSave.clear(), gWriter.clear(), gTurtle.clear();
        ResetLogoOutputState();
        SetLogoOutputEnabled(c.enabled);
        if (c.capture) BeginOutputCapture();
        SetLogoSaveSink(c.save ? [](const char *t, size_t n) { gSave.append(t, n); } : LogoFileSink(nullptr));
        SetLogoWriterSink(c.writer ? [](const char *t, size_t n) { gWriter.append(t, n); }
                                   : LogoFileSink(nullptr));
        SetLogoPrinting(c.printing);
        SetLogoTurtleTextMode(c.turtle);
        LogoPutString("caf\x8E\r");
        char *captured = EndOutputCapture();
        std::string got = "none";
        if (captured && *captured) got = "capture";
        if (!gSave.empty()) got = "save";
        if (!gWriter.empty()) got = "writer";
        if (!gTurtle.empty()) got = "turtle";
        if (!gHook.empty()) got = "hook";
        EXPECT_EQ(got, c.sink) << c.sink;
        if (got == "save") { // files get the Windows character set
            EXPECT_EQ(gSave, "caf\xE9\r");
        }
        if (got == "hook") { // the hook gets a line feed for a carriage return
            EXPECT_EQ(gHook, "caf\x8E\n");
        }
        if (got == "capture") { EXPECT_STREQ(captured, "caf\x8E\r"); }
        free(captured);
    }
}

TEST_F(LogoConsole, PrintedWordsEscapeWhatTheReaderWouldSplit) {
    SetLogoTurtleTextMode(false);
    struct Case {
        const char *word;
        bool escape;
        const char *printed;
    } cases[] = {
        {"1abc\t", true, "\\1abc\\x09"},
        {"1abc\t", false, "1abc\t"},
        {"a b(c)", true, "a\\ b\\(c\\)"},
        {".5x", true, "\\.5x"},
        {"abcd5", true, "abcd5"}, // the second cell is no word start
        {"\"", true, "''"},
        {"\"", false, ""},
        {"(", true, "("}, // an operator word alone goes out bare
        {"*", false, "*"},
        {"a*", true, "a\\*"}, // inside a longer word it keeps its escape
    };
    for (const Case &c : cases) {
        gHook.clear();
        LogoRef word = MakeWord(c.word);
        PrintLogoValue(word, false, c.escape);
        UnprotectNode(word);
        EXPECT_EQ(gHook, c.printed) << c.word;
    }
}

TEST_F(LogoConsole, CaptureKeepsEverythingPastItsFirstBlock) {
    SetLogoOutputEnabled(true);
    BeginOutputCapture();
    std::string line(99, 'x');
    for (int i = 0; i < 100; i++) LogoPutString((line + "\n").c_str());
    char *captured = EndOutputCapture();
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(std::strlen(captured), 10000u);
    EXPECT_EQ(captured[99], '\r');
    free(captured);
    EXPECT_FALSE(IsOutputCaptureActive());
}

TEST_F(LogoConsole, ConsoleLinesComeFromTheInputHookWithoutTheirPrompt) {
    SetLogoTurtleTextMode(false);
    static const char *lines[] = {"?first line\nsecond", ">third", ""};
    static int next;
    next = 0;
    GetLogoConsoleHooks().readInputLine = []() -> char * {
        const char *line = lines[next++ % 3];
        char *copy = static_cast<char *>(malloc(strlen(line) + 1));
        strcpy(copy, line);
        return copy;
    };
    SetLogoPromptChar('?');
    const char *expected[] = {"first line", "second", "third", ""};
    for (const char *want : expected) {
        LogoRef word = LogoReadLine();
        char *text = WordToCString(word);
        EXPECT_STREQ(text, want);
        FreeLogoText(text);
        UnprotectNode(word);
    }
    EXPECT_EQ(gHook, "???"); // a prompt before each line asked of the hook
    SetLogoPromptChar(0);
}

TEST_F(LogoConsole, AskSettingsHoldForOneAskOnly) {
    static RECT seen;
    static std::string prompt;
    GetLogoConsoleHooks().askDialog = [](const RECT &rect, const char *text) -> char * {
        seen = rect;
        prompt = text;
        char *answer = static_cast<char *>(malloc(5));
        strcpy(answer, "caf\xE9");
        return answer;
    };
    SetAskRect({10, 20, 300, 400});
    SetAskPrompt("Name?");
    SetLogoTurtleTextMode(true);
    LogoRef word = LogoReadLine(); // in turtle-text mode the console asks
    char *text = WordToCString(word);
    EXPECT_STREQ(text, "caf\x8E"); // typed in the Windows character set, kept in Mac Roman
    FreeLogoText(text);
    UnprotectNode(word);
    EXPECT_EQ(seen.left, 10);
    EXPECT_EQ(prompt, "Name?");
    free(AskDialog(GetAskRect(), nullptr));
    EXPECT_EQ(seen.left, 50);
    EXPECT_EQ(seen.top, 50);
    EXPECT_EQ(seen.right, 384);
    EXPECT_EQ(seen.bottom, 181);
    EXPECT_EQ(prompt, "");
}

TEST_F(LogoConsole, AskDialogShowsThePromptAndGivesTheAnswer) {
    struct Seen {
        std::string prompt;
        RECT client, ok, edit;
        bool editFocused;
    };
    static Seen seen;
    static const char *typed;
    seen = Seen();
    SetDialogResponder([](const DialogRequest &r) -> int {
        if (std::strcmp(r.templateName, kAskDialogTemplate) != 0) return IDOK;
        char text[64];
        GetDlgItemText(r.dialog, kAskPromptText, text, sizeof text);
        seen.prompt = text;
        GetClientRect(r.dialog, &seen.client);
        auto clientRectOf = [&](int id) {
            RECT rect;
            GetWindowRect(GetDlgItem(r.dialog, id), &rect);
            POINT corner{rect.left, rect.top}, end{rect.right, rect.bottom};
            ScreenToClient(r.dialog, &corner);
            ScreenToClient(r.dialog, &end);
            return RECT{corner.x, corner.y, end.x, end.y};
        };
        seen.ok = clientRectOf(kAskOkButton);
        seen.edit = clientRectOf(kAskAnswerEdit);
        seen.editFocused = GetFocus() == GetDlgItem(r.dialog, kAskAnswerEdit);
        SetDlgItemText(r.dialog, kAskAnswerEdit, typed);
        SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
        return IDOK;
    });
    typed = "caf\xE9 au lait";
    char *answer = AskDialog({50, 50, 384, 181}, "Your drink\x8E?");
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "caf\x8E au lait"); // Mac Roman inside QuillLogo
    FreeLogoText(answer);
    EXPECT_EQ(seen.prompt, "Your drink\xE9?");
    int w = seen.client.right, h = seen.client.bottom;
    EXPECT_EQ(seen.ok.left, w - 110);
    EXPECT_EQ(seen.ok.top, h - 61);
    EXPECT_EQ(seen.ok.right - seen.ok.left, 88);
    EXPECT_EQ(seen.edit.left, 23);
    EXPECT_EQ(seen.edit.top, h - 93);
    EXPECT_EQ(seen.edit.right - seen.edit.left, w - 46);
    EXPECT_TRUE(seen.editFocused);

    typed = ""; // an empty answer is no answer
    EXPECT_EQ(AskDialog(GetAskRect(), nullptr), nullptr);
}

std::vector<UINT> gSeen; // what reached the window procedure
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT || message == WM_LBUTTONDOWN || message == WM_TIMER || message == WM_USER)
        gSeen.push_back(message);
    return DefWindowProc(window, message, wParam, lParam);
}

// A script waiting for a key, or polling for Esc while it runs, takes key messages only: clicks, timers and
// posted messages stay in the queue in their order for the program's own loop; paint alone is dispatched.
TEST_F(LogoConsole, KeyWaitsTakeOnlyKeysAndKeepPaintFlowing) {
    WNDCLASS wc;
    wc.wndProc = RecordingProc;
    wc.className = "LogoKeyWait";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND window = CreateWindowEx(0, "LogoKeyWait", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 40, 30, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    gSeen.clear();

    UseVirtualClock(true);
    uintptr_t timer = SetTimer(window, 7, 10, nullptr);
    AdvanceVirtualClock(20); // the timer is due
    PostMessage(window, WM_LBUTTONDOWN, 0, 0);
    PostMessage(window, WM_USER, 0, 0);
    InvalidateRect(window, nullptr, FALSE);
    PostMessage(window, WM_KEYDOWN, 'Q', 0);
    EXPECT_EQ(WaitForChar(), 'q');
    EXPECT_EQ(gSeen, std::vector<UINT>{WM_PAINT});

    // Esc behind another key is not seen; the other key stays to be read.
    PostMessage(window, WM_CHAR, 'a', 0);
    PostMessage(window, WM_KEYDOWN, VK_ESCAPE, 0);
    AdvanceVirtualClock(1000);
    for (int i = 0; i < 64; i++) EXPECT_FALSE(EscPressed());
    EXPECT_EQ(ReadChar(), 'a');
    AdvanceVirtualClock(1000);
    bool esc = false;
    for (int i = 0; i < 64 && !esc; i++) esc = EscPressed();
    EXPECT_TRUE(esc);
    EXPECT_FALSE(KeyPending()); // the Esc key and its character were both taken
    EXPECT_EQ(gSeen, std::vector<UINT>{WM_PAINT});

    // What was left is handed out as it came.
    std::vector<UINT> order;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) order.push_back(msg.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_LBUTTONDOWN, WM_USER, WM_TIMER}));
    KillTimer(window, timer);
    UseVirtualClock(false);
    DestroyWindow(window);
    UnregisterClass("LogoKeyWait", nullptr);
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {}

    PostMessage(nullptr, WM_CHAR, 0xE9, 0);
    EXPECT_TRUE(KeyPending());
    EXPECT_EQ(ReadChar(), 0x8E); // converted to Mac Roman

    PostQuitMessage(0);
    EXPECT_EQ(WaitForChar(), 0);
    EXPECT_TRUE(IsLogoStopAll());
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)); // posted again for the program's own loop
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
}

} // namespace
