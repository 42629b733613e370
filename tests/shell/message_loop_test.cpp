// The Ctrl-key table, the routing of key commands and the one-message pump.
#include "platform/window/window.h"
#include "platform/window/window_internal.h"
#include "shell/app_state.h"
#include "shell/message_loop.h"
#include "shell/steps.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "tests/support/app_harness.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One WM_COMMAND as the card window got it: the low word of wParam is the command id, the high
// word its source code, which Win32 sets to 1 for an accelerator and 0 for a menu choice.
struct Command {
    HWND window;
    UINT id, code;
};
// Shared by the recording procedure, which appends, and the tests, which read. Press empties it
// first; a test that posts or sends its own input has to empty it itself, since entries outlive a
// run.
std::vector<Command> g_commands;

// The card window's own procedure, wrapped so that every menu or key command it receives is recorded (and
// not run: the key table is under test, not the commands).
WNDPROC g_cardProcedure = nullptr;
LRESULT RecordingCardProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A zero lParam marks a menu or key command. A control's notification carries the control's
    // handle there and goes on to the card's own procedure.
    if (message == WM_COMMAND && lParam == 0) {
        g_commands.push_back({window, LOWORD(wParam), HIWORD(wParam)});
        return 0;
    }
    return CallWindowProc(g_cardProcedure, window, message, wParam, lParam);
}
void RecordCardCommands() {
    HWND card = GetCardWindow();
    // A second wrap of the same window would store the recorder as its own predecessor, and
    // CallWindowProc would then recurse without end.
    if (WNDPROC(GetWindowLongPtr(card, GWLP_WNDPROC)) == RecordingCardProcedure) return;
    g_cardProcedure = WNDPROC(SetWindowLongPtr(card, GWLP_WNDPROC, intptr_t(RecordingCardProcedure)));
}

// Handles what is queued and returns instead of waiting: the peek comes before GetMessage, which
// would block on an empty queue. It also stops at a WM_PAINT, which is left pending, and at
// WM_QUIT, for which GetMessage returns 0.
void RunLoopTurns() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_PAINT &&
           GetMessage(&msg, nullptr, 0, 0))
        ProcessLoopMessage(msg, GetCurrentStackRef());
}

// Presses the key with the modifiers held, as a person does: the loop takes the key-down while they are
// still held. The commands that reached the card window's dispatcher come back.
std::vector<Command> Press(HWND window, std::vector<UINT> modifiers, UINT key) {
    g_commands.clear();
    for (UINT m : modifiers) SimulateKey(window, m, true);
    SimulateKey(window, key, true);
    RunLoopTurns();
    SimulateKey(window, key, false);
    // Modifiers come up in the reverse of the order they went down.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) SimulateKey(window, *it, false);
    // Takes the key-ups off the queue so that none is left for the next press. The record is
    // copied only after this, so a command sent on a release would be counted as well.
    RunLoopTurns();
    return g_commands;
}

TEST(MessageLoop, CtrlKeyTable) {
    // The rows pair the stack's lock with the menu bar because some keys depend on both. Ctrl+9
    // gives 205 when locked with a menu bar and nothing when locked without one, while Ctrl+F
    // still gives 207 unlocked without a bar. Ctrl+A and Ctrl+N fall to the lock alone; Ctrl+O and
    // Ctrl+E work even when locked with no bar. VK_MENU is the Alt key.
    struct Case {
        std::vector<UINT> modifiers;
        UINT key;
        bool locked, menuBar;
        int command; // -1 none
    } cases[] = {
        {{}, VK_DELETE, false, true, 154},
        {{VK_SHIFT}, VK_DELETE, false, true, -1},
        {{VK_CONTROL}, VK_DELETE, false, true, -1},
        {{}, 'O', false, true, -1}, // no Ctrl, no command
        {{VK_CONTROL}, 'A', false, true, 106},
        {{VK_CONTROL}, 'A', true, true, -1},
        {{VK_CONTROL}, 'C', true, true, 152},
        {{VK_CONTROL, VK_MENU}, 'C', false, true, 367},
        {{VK_CONTROL, VK_MENU}, 'C', true, true, -1},
        {{VK_CONTROL}, 'E', true, false, 105},
        {{VK_CONTROL}, 'N', false, true, 155},
        {{VK_CONTROL}, 'N', true, true, -1},
        {{VK_CONTROL}, 'O', true, false, 101},
        {{VK_CONTROL}, 'P', false, true, 108},
        {{VK_CONTROL}, 'S', false, true, 102},
        {{VK_CONTROL}, 'V', false, true, 153},
        {{VK_CONTROL}, 'X', false, true, 151},
        {{VK_CONTROL}, 'Z', false, true, 150},
        {{VK_CONTROL}, VK_OEM_1, false, true, 652},
        {{VK_CONTROL, VK_SHIFT}, VK_OEM_1, false, true, -1},
        {{VK_CONTROL}, '1', false, true, 202},
        {{VK_CONTROL, VK_SHIFT}, '1', false, true, -1},
        {{VK_CONTROL}, '9', true, true, 205},
        {{VK_CONTROL}, '9', true, false, -1},
        {{VK_CONTROL}, 'F', false, false, 207},
        {{VK_CONTROL}, 'H', false, true, 201},
        {{VK_CONTROL}, 'J', false, true, 206},
        {{VK_CONTROL}, VK_OEM_COMMA, false, true, 203},
        {{VK_CONTROL}, VK_OEM_COMMA, true, false, -1}, // locked, no menu bar
        {{VK_CONTROL}, VK_OEM_PERIOD, false, true, 204},
        {{VK_CONTROL}, VK_OEM_3, false, true, 200},
        {{VK_CONTROL}, 'B', false, true, -1},
    };
    PlayerRun run;
    run.steps.push_back([&] {
        HWND card = GetCardWindow(), frame = GetFrameWindow();
        HMENU menu = GetMenu(frame);
        RecordCardCommands();
        MemRef header = NewMemRef(kStackHeaderSize); // a stack is open
        *GetCurrentStackRef() = header;
        for (const Case &c : cases) {
            // Each row writes the lock afresh, 0 or 1, so no row depends on the one before. The
            // pointer from LockMemRef is used only until the unlock that follows.
            WriteHost16(static_cast<uint8_t *>(LockMemRef(header)) + kStackLockedOffset, c.locked);
            UnlockMemRef(header);
            // SetMenu with null detaches the menu without destroying it, so the handle taken
            // before the loop can be attached again.
            SetMenu(frame, c.menuBar ? menu : nullptr);
            std::vector<Command> got = Press(card, c.modifiers, c.key);
            std::string name = "key " + std::to_string(c.key) + " with " +
                               std::to_string(c.modifiers.size()) + " modifiers, locked " +
                               std::to_string(c.locked) + ", menu bar " + std::to_string(c.menuBar);
            if (c.command < 0) {
                EXPECT_TRUE(got.empty()) << name;
            } else {
                // Stops here unless there is exactly one command, as the checks below index the
                // first entry.
                ASSERT_EQ(got.size(), 1u) << name;
                EXPECT_EQ(got[0].id, UINT(c.command)) << name;
                EXPECT_EQ(got[0].code, 1u) << name; // as from an accelerator
                EXPECT_EQ(got[0].window, card) << name;
            }
        }
        *GetCurrentStackRef() = 0;
        // The open stack's own header decides when the loop is given none.
        MemRef open = GetStackHeader();
        // The loop's own stack reference is 0 by now, so the lock can only be found through the
        // model's header.
        SetStackHeader(header);
        WriteHost16(static_cast<uint8_t *>(LockMemRef(header)) + kStackLockedOffset, 1);
        UnlockMemRef(header);
        SetMenu(frame, nullptr);
        // The stack is locked for both presses and only the menu bar differs: no command without
        // it, one with it.
        EXPECT_TRUE(Press(card, {VK_CONTROL}, VK_OEM_COMMA).empty());
        SetMenu(frame, menu);
        EXPECT_EQ(Press(card, {VK_CONTROL}, VK_OEM_COMMA).size(), 1u);
        // The earlier header goes back before the test's own is disposed, so the model is not left
        // holding a dead reference.
        SetStackHeader(open);
        DisposeMemRef(header);
        PostMessage(frame, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

// The loop's current stack is the stack model's open header: locking the open stack reaches the key table.
TEST(MessageLoop, TheOpenStacksLockReachesTheKeyTable) {
    PlayerRun run;
    run.steps.push_back([&] {
        HWND card = GetCardWindow(), frame = GetFrameWindow();
        HMENU menu = GetMenu(frame);
        RecordCardCommands();
        MemRef header = NewMemRef(kStackHeaderSize);
        SetStackHeader(header); // as opening a stack does
        SetMenu(frame, nullptr);
        // Nothing has written the lock field yet; the one expected command counts on a new header
        // reading as unlocked.
        EXPECT_EQ(Press(card, {VK_CONTROL}, 'N').size(), 1u);
        WriteHost16(static_cast<uint8_t *>(LockMemRef(header)) + kStackLockedOffset, 1);
        UnlockMemRef(header);
        EXPECT_TRUE(Press(card, {VK_CONTROL}, 'N').empty());
        // Ctrl+N is refused for the lock alone, but this key needs the missing menu bar too, which
        // is why the bar was taken off above.
        EXPECT_TRUE(Press(card, {VK_CONTROL}, VK_OEM_PERIOD).empty());
        SetMenu(frame, menu);
        SetStackHeader(0);
        DisposeMemRef(header);
        PostMessage(frame, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

// The key goes to a child of the card, yet the command must arrive at the card. Only the card's
// procedure is wrapped, so a command dispatched to the child would leave the record empty.
TEST(MessageLoop, KeyInTextObjectReachesCardWindow) {
    PlayerRun run;
    run.steps.push_back([&] {
        HWND card = GetCardWindow();
        // The text object class is the program's own, registered at start-up.
        HWND text = CreateWindowEx(0, "QLText", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 40, card, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(text, nullptr);
        RecordCardCommands();
        std::vector<Command> got = Press(text, {VK_CONTROL}, 'O');
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].window, card);
        EXPECT_EQ(got[0].id, 101u);
        EXPECT_EQ(got[0].code, 1u);
        DestroyWindow(text);
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

TEST(MessageLoop, PumpOneMessageLeavesAQueuedClickQueued) {
    PlayerRun run;
    run.steps.push_back([&] {
        HWND card = GetCardWindow();
        int idleWork = 0;
        static int *counter;
        // The watcher captures nothing and reaches the local count through this static pointer.
        counter = &idleWork;
        SetStepWatcher([](const char *step) {
            if (std::string(step) == "MediaTaskAll") ++*counter;
            // True lets the watched step go ahead.
            return true;
        });
        EXPECT_EQ(PumpOneMessage(), 0); // nothing queued: no idle work either
        EXPECT_EQ(idleWork, 0);
        SimulateMouse(card, WM_LBUTTONDOWN, 20, 30);
        EXPECT_EQ(PumpOneMessage(), intptr_t(WM_LBUTTONDOWN));
        EXPECT_EQ(PumpOneMessage(), intptr_t(WM_LBUTTONDOWN)); // still there
        // One round of idle work for each of the two pumps that found the click; the pump on the
        // empty queue added none.
        EXPECT_EQ(idleWork, 2);
        MSG msg;
        ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_LBUTTONDOWN);
        EXPECT_EQ(msg.hwnd, card);
        // Client x is in the low word and y in the high word: 30 * 65536 + 20 = 1966100.
        EXPECT_EQ(msg.lParam, MAKELPARAM(20, 30));
        EXPECT_EQ(msg.wParam & MK_LBUTTON, WPARAM(MK_LBUTTON));
        SimulateMouse(card, WM_LBUTTONUP, 20, 30);
        // Takes the button-up away, so the command posted below is what the next pump meets.
        PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
        // A posted message that is not input is dispatched
        RecordCardCommands();
        g_commands.clear();
        PostMessage(card, WM_COMMAND, 204, 0);
        PumpOneMessage();
        // 0 stands for no command, so a miss shows as a failed comparison rather than a read from
        // an empty vector.
        int seen = g_commands.empty() ? 0 : int(g_commands.back().id);
        EXPECT_EQ(seen, 204);
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

// The pump meets the WM_QUIT before the main loop does. The run must still end, with the posted
// code 7, although no WM_CLOSE is sent.
TEST(MessageLoop, QuitSeenInsidePumpReachesTheMainLoop) {
    PlayerRun run;
    run.steps.push_back([] {
        PostQuitMessage(7);
        PumpOneMessage();
    });
    EXPECT_EQ(RunPlayer(run), 7);
}

} // namespace

namespace {

// The person's input as Qt delivers it to the card's widget becomes the same messages.
TEST(MessageLoop, QtInputOnTheCardBecomesMessages) {
    PlayerRun run;
    run.steps.push_back([&] {
        HWND card = GetCardWindow();
        QWidget *widget = win::GetClientWidget(card);
        ASSERT_NE(widget, nullptr);
        RecordCardCommands();
        g_commands.clear();
        QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        // The text is the control character Ctrl+O produces, 15 for the fifteenth letter, so the
        // command has to come from the key and modifier.
        QKeyEvent o(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier, "\x0f");
        QApplication::sendEvent(widget, &control);
        QApplication::sendEvent(widget, &o);
        // sendEvent has delivered both presses by now, and the loop handles them while Control
        // still counts as held.
        RunLoopTurns();
        ASSERT_EQ(g_commands.size(), 1u);
        EXPECT_EQ(g_commands[0].id, 101u);
        EXPECT_EQ(g_commands[0].window, card);
        QKeyEvent oUp(QEvent::KeyRelease, Qt::Key_O, Qt::ControlModifier);
        QKeyEvent controlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        QApplication::sendEvent(widget, &oUp);
        QApplication::sendEvent(widget, &controlUp);
        // The top bit of the state means the key is down and makes the value negative, so zero or
        // more means Control is up.
        EXPECT_GE(GetAsyncKeyState(VK_CONTROL), 0);

        QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 30), widget->mapToGlobal(QPointF(20, 30)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        MSG msg;
        // Discards whatever is queued ahead of the button press, such as the key-ups from the
        // releases above.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_LBUTTONDOWN) {}
        EXPECT_EQ(msg.message, WM_LBUTTONDOWN);
        EXPECT_EQ(msg.hwnd, card);
        EXPECT_EQ(msg.lParam, MAKELPARAM(20, 30));
        // An exact match, unlike the masked check in the pump test: a Control key still held would
        // add MK_CONTROL.
        EXPECT_EQ(msg.wParam, WPARAM(MK_LBUTTON));
        // Qt's second button argument is the state after the event, hence NoButton on a release.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 30), widget->mapToGlobal(QPointF(20, 30)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

} // namespace
