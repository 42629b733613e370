// The window module and its message queue: the order messages are taken in, waking from another thread,
// timers under the virtual clock, creation and destruction order, classes, MDI, input translation and the
// key state, painting into the framebuffer, menus and their Qt view, the message hook and message boxes.
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/time.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"
#include "resources/program_bundle.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Logged {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Both recording procedures append here as their first act, so the order is that in which
// deliveries began. A message sent from inside another message's handling stands after the outer
// one.
std::vector<Logged> g_log;

// What the recording procedure does besides logging.
int g_createResult = 0;        // WM_CREATE's answer
CREATESTRUCT g_createStruct{}; // the last WM_CREATE's record
// The texts are copied while WM_CREATE is being handled, so the checks made after creation do not
// depend on the pointers kept in g_createStruct still being good.
std::string g_createName, g_createClass;
HWND g_createdWindow = nullptr;       // the window the last WM_CREATE was for
bool g_ignorePaint = false;           // WM_PAINT answered without BeginPaint
const char *g_initMenuText = nullptr; // WM_INITMENUPOPUP renames item 201 to this

// The result follows the order of the log, not the order of kinds, so comparing it with a list
// checks the sequence as well as the presence. A null window matches every window. A kind listed
// twice would count each of its messages twice.
std::vector<UINT> Messages(HWND window, std::initializer_list<UINT> kinds) {
    std::vector<UINT> out;
    for (auto &l : g_log)
        if (l.hwnd == window || !window)
            for (UINT k : kinds)
                if (l.message == k) out.push_back(l.message);
    return out;
}

// Gives one entry for each delivery, in log order. A window that got the message twice appears
// twice, so the tests can check the order among windows and the number of deliveries with the same
// call.
std::vector<HWND> WindowsThatGot(UINT message) {
    std::vector<HWND> out;
    for (auto &l : g_log)
        if (l.message == message) out.push_back(l.hwnd);
    return out;
}

// Searches from the newest entry back and returns null if there is none. The pointer leads into
// g_log, so it must be used before another message is logged or the log is cleared: either may
// move or destroy the entry.
const Logged *Last(HWND window, UINT message) {
    for (auto it = g_log.rbegin(); it != g_log.rend(); ++it)
        if (it->hwnd == window && it->message == message) return &*it;
    return nullptr;
}

LRESULT g_mouseActivateAnswer = 0; // nonzero: what WM_MOUSEACTIVATE answers

// Logs before it looks at the message, so a message answered early or swallowed by one of the
// switches above is still recorded. Whatever the switch does not answer goes on to DefWindowProc,
// which the painting, closing and cursor tests depend on.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_log.push_back({window, message, wParam, lParam});
    switch (message) {
    case WM_MOUSEACTIVATE:
        if (g_mouseActivateAnswer) return g_mouseActivateAnswer;
        break;
    case WM_CREATE: {
        auto *cs = reinterpret_cast<const CREATESTRUCT *>(lParam);
        g_createStruct = *cs;
        g_createName = cs->name ? cs->name : "";
        g_createClass = cs->className ? cs->className : "";
        g_createdWindow = window;
        return g_createResult;
    }
    // Returning here leaves the invalid area as it is, because only BeginPaint validates it, and
    // DefWindowProc is what would otherwise call that.
    case WM_PAINT:
        if (g_ignorePaint) return 0;
        break;
    case WM_INITMENUPOPUP:
        // wParam is the popup about to open. The search is by command id inside that popup, so
        // when BuildMenu's Edit popup opens there is no item 201 to rename and only File changes.
        if (g_initMenuText) SetMenuItemText(HMENU(wParam), 201, MF_BYCOMMAND, g_initMenuText);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// The unanswered messages must go to DefMDIChildProc rather than DefWindowProc, since that is
// where an MDI child's activation and its closing through the client are handled. This procedure
// sets neither g_createdWindow nor the name strings and ignores g_createResult.
LRESULT MdiChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_log.push_back({window, message, wParam, lParam});
    if (message == WM_CREATE) {
        g_createStruct = *reinterpret_cast<const CREATESTRUCT *>(lParam);
        return 0;
    }
    return DefMDIChildProc(window, message, wParam, lParam);
}

// The fatal assertion leaves only this helper when registration fails; the calling test goes on
// and fails again where it first needs the class. A name already registered, in whatever case, is
// refused, so each name can be used once per platform start.
void Register(const char *name, UINT style = 0, int32_t background = -1, int extraBytes = 0,
              WNDPROC proc = RecordingProc) {
    WNDCLASS wc;
    wc.style = style;
    wc.wndProc = proc;
    wc.backgroundColor = background;
    wc.windowExtraBytes = extraBytes;
    wc.className = name;
    ASSERT_NE(RegisterClass(&wc), 0) << name;
}

// The default style has no WS_VISIBLE, so the window starts hidden and no WM_PAINT comes for it.
// Tests that want painting pass the style themselves.
HWND Top(const char *cls = "QlTest", DWORD style = WS_OVERLAPPEDWINDOW, int x = 100, int y = 50, int w = 300,
         int h = 200, HMENU menu = nullptr) {
    return CreateWindowEx(0, cls, "Top", style, x, y, w, h, nullptr, menu, nullptr, nullptr);
}

// For a WS_CHILD window the menu argument carries the control id, which GetDlgCtrlID and
// GetDlgItem read back. WS_VISIBLE is set on the child itself, but it is seen only once its parent
// is shown too.
HWND Child(HWND parent, int id, int x = 30, int y = 40, int w = 100, int h = 80, DWORD extra = 0) {
    return CreateWindowEx(0, "QlTest", "Child", WS_CHILD | WS_VISIBLE | extra, x, y, w, h, parent,
                          HMENU(uintptr_t(id)), nullptr, nullptr);
}

// Takes whatever the queue holds without waiting; paint messages are dispatched (so they end).
std::vector<MSG> Drain(bool translate = false) {
    std::vector<MSG> out;
    MSG m;
    // PeekMessage is used because GetMessage would block on an empty queue. A WM_QUIT is taken
    // like the rest and ends up in the result.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        out.push_back(m);
        if (translate) TranslateMessage(&m);
        // A paint message is made from the window's invalid area, so taking it does not end it;
        // without the dispatch the same paint would come back on every turn. The other messages
        // are only returned, so they never reach a window procedure unless the test dispatches
        // them itself.
        if (m.message == WM_PAINT) DispatchMessage(&m);
        // Stops once 101 messages are taken, so a message that keeps coming back makes a test fail
        // on its counts instead of hanging it.
        if (out.size() > 100) break;
    }
    return out;
}

class Window : public ::testing::Test {
protected:
    // The switches and the log are globals shared by all tests, so they are reset here. The class
    // has to be registered anew for each test because TearDown shuts the platform layer down.
    void SetUp() override {
        g_log.clear();
        g_createResult = 0;
        g_ignorePaint = false;
        g_initMenuText = nullptr;
        g_createdWindow = nullptr;
        Register("QlTest");
    }
    void TearDown() override {
        PlatformShutdown();
        // A responder may hold references to a test's local variables, as the one in
        // MessageBoxAsksTheResponder does, so it must not outlive the test.
        SetDialogResponder(nullptr);
        SetVirtualClockStep(1);
        UseVirtualClock(false);
        // Cleared last, so that anything logged during the shutdown goes as well.
        g_log.clear();
    }
};

// ---- the queue ----

TEST_F(Window, QueueOrderPostedQuitPaintTimer) {
    // The paint, the timer and the quit are all made pending before the two posts, yet the posts
    // must come out first. The order is therefore one of rank and not of age: posted messages,
    // then the quit, then the paint, then the timer.
    UseVirtualClock(true);
    HWND shown = Top("QlTest", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND hidden = Top();
    InvalidateRect(hidden, nullptr, TRUE);
    ASSERT_TRUE(GetUpdateRect(shown, nullptr, FALSE));
    SetTimer(shown, 7, 100, nullptr);
    // Five intervals of 100 pass at once, but the timer owes only one WM_TIMER; the last check of
    // the test finds nothing left.
    AdvanceVirtualClock(500);
    PostQuitMessage(5);
    PostMessage(shown, WM_USER + 1, 11, 0);
    PostMessage(nullptr, WM_USER + 2, 22, 0);

    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1) << "PM_NOREMOVE took the message";
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    EXPECT_EQ(m.hwnd, shown);
    EXPECT_EQ(m.wParam, 11u);
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_USER + 2);
    EXPECT_EQ(m.hwnd, nullptr);
    // GetMessage answers false for WM_QUIT but still fills the message in, which is how the exit
    // code 5 can be read. The quit is used up by this, so the calls after it go on to the paint
    // and the timer.
    EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 5u);
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_PAINT);
    EXPECT_EQ(m.hwnd, shown);
    // Without this the window would stay invalid, and the next GetMessage would give the paint
    // again instead of the timer.
    DispatchMessage(&m);
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0)); // the hidden window's invalid area never paints
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.hwnd, shown);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(Window, PaintWaitsForPostsMadeWhilePainting) {
    HWND w = Top("QlTest", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(m.message, WM_PAINT);
    PostMessage(w, WM_USER, 0, 0); // the paint was taken but not dispatched: the post goes first
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);
    // The first paint was never dispatched, so the window is still invalid and the paint is made
    // afresh. Compare ProcedureIgnoringPaintIsNotAskedAgain, where a dispatched paint does not
    // return.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
}

// A window filter takes in the window's children: filtering on a gives WM_USER and the child's
// WM_USER + 2, but neither b's message nor the one posted to no window. Low and high both 0 mean
// no range. The quit passes every filter and comes after the posts that match.
TEST_F(Window, Filters) {
    HWND a = Top(), b = Top();
    HWND child = Child(a, 1);
    Drain();
    struct Case {
        HWND filter;
        UINT low, high;
        std::vector<UINT> taken; // by message number, in order
    } cases[] = {
        {nullptr, 0, 0, {WM_USER, WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_QUIT}},
        {a, 0, 0, {WM_USER, WM_USER + 2, WM_QUIT}},
        {b, 0, 0, {WM_USER + 1, WM_QUIT}},
        {nullptr, WM_USER + 1, WM_USER + 2, {WM_USER + 1, WM_USER + 2, WM_QUIT}},
        {a, WM_USER + 2, WM_USER + 9, {WM_USER + 2, WM_QUIT}},
    };
    for (auto &c : cases) {
        PostMessage(a, WM_USER, 0, 0);
        PostMessage(b, WM_USER + 1, 0, 0);
        PostMessage(child, WM_USER + 2, 0, 0);
        PostMessage(nullptr, WM_USER + 3, 0, 0);
        PostQuitMessage(0);
        std::vector<UINT> taken;
        MSG m;
        while (PeekMessage(&m, c.filter, c.low, c.high, PM_REMOVE)) {
            taken.push_back(m.message);
            if (m.message == WM_QUIT) break;
        }
        EXPECT_EQ(taken, c.taken) << "filter " << c.filter << " " << c.low << "-" << c.high;
        // Removes what the filter left behind, so the next case starts with an empty queue. For
        // the filter on b that is WM_USER, WM_USER + 2 and WM_USER + 3.
        Drain();
    }
}

TEST_F(Window, QuitIsTakenWhateverTheRange) {
    PostQuitMessage(3);
    MSG m;
    // A modal loop that waits for mouse messages only must still see the quit.
    EXPECT_FALSE(GetMessage(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(Window, PostFromAnotherThreadWakesBlockedGetMessage) {
    // Real clock, no idle handler, nothing else pending: GetMessage sleeps in Qt's loop.
    std::atomic<bool> stop{false};
    // The post names no window, and it must still land in the queue that the test's own thread
    // reads, not in one belonging to the posting thread.
    std::thread poster([] {
        // Gives the test's thread time to fall asleep in GetMessage, so that the post has to wake
        // it and is not simply found waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PostMessage(nullptr, WM_USER + 42, 1, 2);
    });
    // The watchdog wakes Qt's loop by Qt's own means, so a missed wake-up fails the test instead of
    // hanging it.
    std::thread watchdog([&stop] {
        // Waits up to 300 steps of 10 ms, about 3 seconds, and looks at the flag at each step so
        // that a passing test is not held up.
        for (int i = 0; i < 300 && !stop; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!stop) QCoreApplication::postEvent(qApp, new QEvent(QEvent::User));
    });
    auto start = std::chrono::steady_clock::now();
    MSG m{};
    BOOL got = GetMessage(&m, nullptr, 0, 0);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Both threads are joined before anything is checked: a std::thread destroyed while still
    // joinable ends the whole program, so no assertion may return from the test before this.
    stop = true;
    poster.join();
    watchdog.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(m.message, WM_USER + 42);
    EXPECT_EQ(m.wParam, 1u);
    // The limit lies below the watchdog's 3 seconds. If only the watchdog woke the loop,
    // GetMessage would still find the post and return it, and this time check is what shows the
    // difference.
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500)) << "the post did not wake the loop";
    // Takes back the watchdog's event if it was posted but not yet delivered, so it cannot wake a
    // loop in a later test.
    QCoreApplication::removePostedEvents(qApp, QEvent::User);
}

// ---- timers ----

std::vector<std::pair<uintptr_t, DWORD>> g_timerCalls;
// Writes to g_timerCalls and not to g_log, so a test can tell a timer handled by its procedure
// from one that went to the window procedure.
void RecordTimer(HWND, UINT message, uintptr_t id, DWORD time) {
    EXPECT_EQ(message, WM_TIMER);
    g_timerCalls.push_back({id, time});
}

TEST_F(Window, TimersUnderTheVirtualClock) {
    UseVirtualClock(true);
    // With a step of 0 the clock moves only when AdvanceVirtualClock or a wait moves it, and the
    // tick counts below can be compared exactly.
    SetVirtualClockStep(0);
    HWND w = Top();
    Drain();
    DWORD start = GetTickCount();
    ASSERT_NE(SetTimer(w, 9, 50, nullptr), 0u);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) << "a timer is due only after its interval";
    // Nothing else pending: the wait moves the clock to the timer's due time.
    for (DWORD expected : {start + 50, start + 100}) {
        ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
        EXPECT_EQ(m.message, WM_TIMER);
        EXPECT_EQ(m.hwnd, w);
        EXPECT_EQ(m.wParam, 9u);
        // The wait jumps the clock just as far as the timer needs: to start + 50 on the first turn
        // and to start + 100 on the second.
        EXPECT_EQ(GetTickCount(), expected);
        EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) << "a due timer is handed out once";
        DispatchMessage(&m);
    }
    // The timer was set without a procedure, so both dispatches went to the window procedure.
    EXPECT_EQ(Messages(w, {WM_TIMER}).size(), 2u);
    // A due timer left by PM_NOREMOVE stays due.
    AdvanceVirtualClock(50);
    // The clock stands at start + 150, the third due time. Two peeks in a row must both see the
    // timer.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    // Setting it again starts a new interval.
    SetTimer(w, 9, 200, nullptr);
    // The boundary is checked from both sides: at 199 of the new 200 the timer is not due, and one
    // tick later it is. The due state left over from the old interval must not survive the second
    // SetTimer.
    AdvanceVirtualClock(199);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    AdvanceVirtualClock(1);
    EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    // The timer is due at this point, and killing it takes that back as well: nothing comes
    // afterwards, however far the clock moves. The second call answers false because the timer is
    // gone.
    EXPECT_TRUE(KillTimer(w, 9));
    EXPECT_FALSE(KillTimer(w, 9));
    AdvanceVirtualClock(10000);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));

    // A TIMERPROC is called by DispatchMessage, not the window procedure.
    g_timerCalls.clear();
    g_log.clear();
    // With no window the caller does not choose the id; SetTimer makes one up and returns it, and
    // that value is what comes back in wParam and in the procedure's id.
    uintptr_t id = SetTimer(nullptr, 0, 30, RecordTimer);
    ASSERT_NE(id, 0u);
    // Counted from here, the thread timer falls due at +30 and +60 and the window's timer at +70.
    // The three waits below meet them in that order.
    SetTimer(w, 4, 70, RecordTimer);
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.wParam, id);
    // Taking the message must not run the procedure; only the dispatch below does.
    EXPECT_TRUE(g_timerCalls.empty());
    DispatchMessage(&m);
    ASSERT_EQ(g_timerCalls.size(), 1u);
    EXPECT_EQ(g_timerCalls[0].first, id);
    EXPECT_EQ(g_timerCalls[0].second, GetTickCount());
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0)); // the thread timer again at +60
    EXPECT_EQ(m.wParam, id);
    ASSERT_TRUE(GetMessage(&m, w, 0, 0)); // the window's at +70
    EXPECT_EQ(m.hwnd, w);
    DispatchMessage(&m);
    EXPECT_EQ(g_timerCalls.back().first, 4u);
    // The log was cleared before the two timers were set, so an empty answer shows that the
    // window's timer went to RecordTimer alone.
    EXPECT_TRUE(Messages(w, {WM_TIMER}).empty());
}

TEST_F(Window, FilteredWaitSleepsUntilItsOwnTimer) {
    UseVirtualClock(true);
    SetVirtualClockStep(0);
    HWND w = Top(), other = Top();
    Drain();
    DWORD start = GetTickCount();
    // This timer falls due at +10, while the filtered wait is still on. The wait must neither
    // return it nor stop there, but go on to +50; the due message is kept and the unfiltered
    // GetMessage at the end receives it.
    SetTimer(other, 1, 10, nullptr);
    SetTimer(w, 2, 50, nullptr);
    MSG m;
    ASSERT_TRUE(GetMessage(&m, w, 0, 0)); // the other window's timer falls due first and stays due
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_EQ(GetTickCount(), start + 50);
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.hwnd, other);
}

bool g_forgedCalled = false;
void ForgedTimerProc(HWND, UINT, uintptr_t, DWORD) { g_forgedCalled = true; }

// A posted WM_TIMER may carry any lParam: only the procedure SetTimer registered for that window and id is
// ever called; anything else goes to the window procedure and is never called through.
TEST_F(Window, PostedTimerMessagesNeverCallTheirLParam) {
    HWND w = Top();
    Drain();
    g_timerCalls.clear();
    g_forgedCalled = false;
    // This test runs on the real clock, so the interval is made far longer than the test takes.
    // Each WM_TIMER seen below is then one that was posted.
    ASSERT_NE(SetTimer(w, 4, 100000, RecordTimer), 0u);
    struct Case {
        const char *what;
        uintptr_t id;
        LPARAM lParam;
        bool reachesTheProcedure;
    } cases[] = {
        {"no timer of that id", 5, LPARAM(&ForgedTimerProc), false},
        {"a timer's id with another procedure", 4, LPARAM(&ForgedTimerProc), false},
        {"a timer's id with a wild address", 4, LPARAM(0x41414141), false},
        {"the registered procedure", 4, LPARAM(&RecordTimer), true},
    };
    for (const Case &c : cases) {
        g_log.clear();
        g_timerCalls.clear();
        ASSERT_TRUE(PostMessage(w, WM_TIMER, c.id, c.lParam));
        // Drain dispatches paint messages only, so the WM_TIMER is handed back untouched and the
        // test dispatches it once itself.
        std::vector<MSG> taken = Drain();
        ASSERT_EQ(taken.size(), 1u) << c.what;
        DispatchMessage(&taken[0]);
        EXPECT_FALSE(g_forgedCalled) << c.what;
        EXPECT_EQ(g_timerCalls.size(), c.reachesTheProcedure ? 1u : 0u) << c.what;
        const Logged *logged = Last(w, WM_TIMER);
        // Each posted message ends in exactly one of two places. If id and lParam both match the
        // registered timer, RecordTimer runs and the window procedure sees nothing; otherwise the
        // window procedure gets it as an ordinary WM_TIMER.
        EXPECT_EQ(logged != nullptr, !c.reachesTheProcedure) << c.what;
        if (logged) { EXPECT_EQ(logged->wParam, c.id) << c.what; }
    }
}

TEST_F(Window, DestroyedWindowsTimersStop) {
    UseVirtualClock(true);
    HWND w = Top();
    SetTimer(w, 1, 20, nullptr);
    // The window dies before its timer is first due. The clock then passes five intervals, and no
    // message may come for the dead window.
    DestroyWindow(w);
    AdvanceVirtualClock(100);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
}

// ---- creation and destruction ----

TEST_F(Window, CreationMessagesAndCreateStruct) {
    HWND top = Top();
    g_log.clear();
    int param = 0;
    // The class name is written in lower case on purpose. The lookup ignores case, and the
    // CREATESTRUCT passes on the spelling the caller used, not the registered one.
    HWND child = CreateWindowEx(0, "qltest", "Kid", WS_CHILD, 30, 40, 100, 80, top, HMENU(uintptr_t(42)),
                                nullptr, &param);
    ASSERT_NE(child, nullptr);
    // The expected list is shorter than the list asked for: WM_SHOWWINDOW and WM_PAINT are
    // included in the question to prove that a window created without WS_VISIBLE gets neither.
    EXPECT_EQ(Messages(child, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_PAINT}),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    EXPECT_EQ(g_createdWindow, child);
    EXPECT_EQ(g_createStruct.createParams, &param);
    EXPECT_EQ(g_createStruct.parent, top);
    EXPECT_EQ(g_createStruct.menu, HMENU(uintptr_t(42)));
    EXPECT_EQ(g_createStruct.x, 30);
    EXPECT_EQ(g_createStruct.y, 40);
    EXPECT_EQ(g_createStruct.cx, 100);
    EXPECT_EQ(g_createStruct.cy, 80);
    EXPECT_EQ(g_createStruct.style, WS_CHILD);
    EXPECT_EQ(g_createName, "Kid");
    EXPECT_EQ(g_createClass, "qltest");
    // WM_SIZE carries the client width in the low word and the height in the high word. This child
    // has no border, so they equal the 100 by 80 it was created with.
    EXPECT_EQ(Last(child, WM_SIZE)->lParam, MAKELPARAM(100, 80));
    EXPECT_EQ(Last(child, WM_MOVE)->lParam, MAKELPARAM(30, 40));
    EXPECT_EQ(GetDlgCtrlID(child), 42);
    EXPECT_EQ(GetDlgItem(top, 42), child);
    EXPECT_EQ(GetDlgItem(top, 43), nullptr);
    char title[16];
    EXPECT_EQ(GetWindowText(child, title, sizeof title), 3);
    EXPECT_STREQ(title, "Kid");
}

TEST_F(Window, MoveReportsTheClientAreaOrigin) {
    HMENU menu = CreateMenu();
    AppendMenu(menu, MF_STRING, 1, "&Go");
    HWND top = Top("QlTest", WS_OVERLAPPEDWINDOW, 100, 50, 300, 200, menu);
    POINT origin{0, 0};
    ClientToScreen(top, &origin);
    // The menu strip is the only thing that pushes the client area down. The overlapped style adds
    // no caption or frame to the coordinates, so the client origin is y 50 plus the strip height.
    EXPECT_EQ(origin.y, 50 + GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(Last(top, WM_MOVE)->lParam, MAKELPARAM(origin.x, origin.y));
    HWND bordered = Child(top, 1, 10, 20, 50, 50, WS_BORDER);
    // The border is one pixel on each side. A child placed at 10, 20 has its client origin at 11,
    // 21, counted in the parent's client area, and 50 by 50 leaves 50 - 2 = 48 each way.
    EXPECT_EQ(Last(bordered, WM_MOVE)->lParam, MAKELPARAM(11, 21));
    EXPECT_EQ(Last(bordered, WM_SIZE)->lParam, MAKELPARAM(48, 48));
    MoveWindow(top, 120, 60, 300, 200, TRUE);
    origin = POINT{0, 0};
    ClientToScreen(top, &origin);
    EXPECT_EQ(Last(top, WM_MOVE)->lParam, MAKELPARAM(origin.x, origin.y));
}

TEST_F(Window, CreateAnsweringMinusOneLeavesNothing) {
    g_createResult = -1;
    EXPECT_EQ(Top(), nullptr);
    // Creation returned null, so the handle recorded during WM_CREATE is the only way left to name
    // the window and to show that it is dead.
    ASSERT_NE(g_createdWindow, nullptr);
    EXPECT_FALSE(IsWindow(g_createdWindow));
    EXPECT_EQ(FindWindow("QlTest", nullptr), nullptr);
    EXPECT_EQ(Messages(g_createdWindow, {WM_DESTROY, WM_NCDESTROY}),
              (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    // WM_SIZE and WM_MOVE follow WM_CREATE, so a refusal there stops creation before they are
    // sent, though the two destruction messages still are.
    EXPECT_TRUE(Messages(g_createdWindow, {WM_SIZE, WM_MOVE}).empty());
    EXPECT_TRUE(UnregisterClass("QlTest", nullptr)) << "no window of the class is left";
}

TEST_F(Window, DestroyOrderAndDeadTokens) {
    HWND parent = Top();
    HWND a = Child(parent, 1), b = Child(parent, 2);
    HWND a1 = Child(a, 3);
    SetTimer(a1, 1, 100, nullptr);
    SetCapture(a1);
    g_log.clear();
    ASSERT_TRUE(DestroyWindow(parent));
    // WM_DESTROY goes from the top down, each window before its children and siblings in order of
    // creation. WM_NCDESTROY goes the other way: a window gets it only after all its children
    // have, so a1 comes before a, and the parent is last.
    EXPECT_EQ(WindowsThatGot(WM_DESTROY), (std::vector<HWND>{parent, a, a1, b}));
    EXPECT_EQ(WindowsThatGot(WM_NCDESTROY), (std::vector<HWND>{a1, a, b, parent}));
    EXPECT_EQ(GetCapture(), nullptr);
    // The size is noted because none of the calls below may reach a window procedure. Each must
    // answer with its own failure value, and the log must not grow.
    size_t logged = g_log.size();
    char name[32] = "x";
    for (HWND dead : {parent, a, b, a1}) {
        EXPECT_FALSE(IsWindow(dead));
        EXPECT_EQ(SendMessage(dead, WM_USER, 0, 0), 0);
        EXPECT_FALSE(PostMessage(dead, WM_USER, 0, 0));
        EXPECT_EQ(GetClassName(dead, name, sizeof name), 0);
        EXPECT_EQ(GetWindowLongPtr(dead, GWLP_USERDATA), 0);
        EXPECT_EQ(SetTimer(dead, 1, 10, nullptr), 0u);
        EXPECT_FALSE(DestroyWindow(dead));
        EXPECT_FALSE(ShowWindow(dead, SW_SHOW));
        EXPECT_EQ(GetDlgItem(dead, 1), nullptr);
    }
    EXPECT_EQ(g_log.size(), logged) << "a destroyed window's procedure was called";
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
}

// ---- classes, MDI, fields ----

TEST_F(Window, ClassNamesWithoutCase) {
    WNDCLASS again;
    again.wndProc = RecordingProc;
    again.className = "QLTEST";
    EXPECT_EQ(RegisterClass(&again), 0) << "a second class of the same name";
    HWND w = Top("qLtEsT");
    ASSERT_NE(w, nullptr);
    char name[32];
    // The registered spelling is returned, not the one the window was created with. The count of 6
    // leaves out the terminating zero.
    EXPECT_EQ(GetClassName(w, name, sizeof name), 6);
    EXPECT_STREQ(name, "QlTest");
    // A short buffer cuts the name but is still terminated: 4 bytes hold three characters and the
    // zero.
    EXPECT_EQ(GetClassName(w, name, 4), 3);
    EXPECT_STREQ(name, "QlT");
    EXPECT_EQ(FindWindow("QLTEST", nullptr), w);
    SetWindowText(w, "Quillion Player");
    EXPECT_EQ(FindWindow(nullptr, "QUILLION player"), w); // titles match without case too
    EXPECT_EQ(Top("NoSuchClass"), nullptr);
    // This class is not registered by the test; the window layer supplies it and reports it as
    // MDIClient, whatever case was asked for.
    HWND client =
        CreateWindowEx(0, "mdiclient", nullptr, WS_CHILD, 0, 0, 10, 10, w, nullptr, nullptr, nullptr);
    ASSERT_NE(client, nullptr);
    EXPECT_GT(GetClassName(client, name, sizeof name), 0);
    EXPECT_STREQ(name, "MDIClient");
}

TEST_F(Window, MdiClientCreatesActivatesAndDestroys) {
    Register("QlMdiChild", 0, -1, 0, MdiChildProc);
    HWND frame = Top("QlTest", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // The second field is the control id of the first MDI child. Later children count up from it,
    // so the ids below are 500 plus the child's place in the order of creation.
    CLIENTCREATESTRUCT ccs{nullptr, 500};
    HWND client = CreateWindowEx(0, "MDIClient", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, frame,
                                 nullptr, nullptr, &ccs);
    ASSERT_NE(client, nullptr);
    MDICREATESTRUCT mcs{"QlMdiChild", "One", nullptr, 0, 0, 100, 100, 0, 1234};
    g_log.clear();
    HWND one = HWND(SendMessage(client, WM_MDICREATE, 0, LPARAM(&mcs)));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(GetParent(one), client);
    EXPECT_EQ(GetDlgCtrlID(one), 500);
    // The child reaches the caller's value in two steps: createParams points at the
    // MDICREATESTRUCT, and that structure's lParam holds the 1234.
    auto *seen = static_cast<const MDICREATESTRUCT *>(g_createStruct.createParams);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->lParam, 1234);
    EXPECT_TRUE(IsWindowVisible(one));
    EXPECT_EQ(HWND(SendMessage(client, WM_MDIGETACTIVE, 0, 0)), one);
    mcs.title = "Two";
    HWND two = HWND(SendMessage(client, WM_MDICREATE, 0, LPARAM(&mcs)));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(GetDlgCtrlID(two), 501);
    EXPECT_EQ(HWND(SendMessage(client, WM_MDIGETACTIVE, 0, 0)), two);
    // Both children get the same pair of handles, the one losing activation in wParam and the one
    // gaining it in lParam. A child learns which side it is on by comparing them with its own
    // handle.
    const Logged *off = Last(one, WM_MDIACTIVATE), *on = Last(two, WM_MDIACTIVATE);
    ASSERT_TRUE(off && on);
    EXPECT_EQ(HWND(off->wParam), one);
    EXPECT_EQ(HWND(off->lParam), two);
    EXPECT_EQ(HWND(on->wParam), one);
    EXPECT_EQ(HWND(on->lParam), two);

    // Destroying the active child activates the one left, and the ids close up.
    g_log.clear();
    SendMessage(client, WM_MDIDESTROY, WPARAM(two), 0);
    EXPECT_FALSE(IsWindow(two));
    EXPECT_EQ(HWND(SendMessage(client, WM_MDIGETACTIVE, 0, 0)), one);
    on = Last(one, WM_MDIACTIVATE);
    ASSERT_NE(on, nullptr) << "the child left was not told it is active";
    EXPECT_EQ(HWND(on->lParam), one);
    mcs.title = "Three";
    // Three is created with the next free id, 501, beside one at 500. Once one is destroyed, three
    // moves down to 500, and four gets 501. An id is therefore a position that can change, not a
    // lasting name for a child.
    HWND three = HWND(SendMessage(client, WM_MDICREATE, 0, LPARAM(&mcs)));
    SendMessage(client, WM_MDIDESTROY, WPARAM(one), 0);
    EXPECT_EQ(GetDlgCtrlID(three), 500);
    mcs.title = "Four";
    HWND four = HWND(SendMessage(client, WM_MDICREATE, 0, LPARAM(&mcs)));
    EXPECT_EQ(GetDlgCtrlID(four), 501);
    EXPECT_EQ(GetDlgItem(client, 500), three);
    EXPECT_EQ(GetDlgItem(client, 501), four);
    // WM_CLOSE on a child goes through the client.
    SendMessage(four, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(four));
    EXPECT_EQ(HWND(SendMessage(client, WM_MDIGETACTIVE, 0, 0)), three);
    // A child destroyed directly leaves the client in the same order as one destroyed through it.
    mcs.title = "Five";
    HWND five = HWND(SendMessage(client, WM_MDICREATE, 0, LPARAM(&mcs)));
    mcs.title = "Six";
    HWND six = HWND(SendMessage(client, WM_MDICREATE, 0, LPARAM(&mcs)));
    // Three, five and six hold 500, 501 and 502 here. Removing three without telling the client
    // must still move the other two down by one.
    DestroyWindow(three);
    EXPECT_EQ(GetDlgCtrlID(five), 500);
    EXPECT_EQ(GetDlgCtrlID(six), 501);
    // Six was created last and is active, so destroying it directly must also hand activation on
    // to five.
    DestroyWindow(six);
    EXPECT_EQ(HWND(SendMessage(client, WM_MDIGETACTIVE, 0, 0)), five);
}

TEST_F(Window, ExtraBytesAndUserData) {
    // The 16 bytes hold two values of 8 bytes, at offsets 0 and 8.
    Register("QlExtra", 0, -1, 16);
    HWND a = Top("QlExtra"), b = Top("QlExtra");
    EXPECT_EQ(GetWindowLongPtr(a, 8), 0) << "extra bytes start as zero";
    EXPECT_EQ(SetWindowLongPtr(a, 8, 0x1234567), 0);
    EXPECT_EQ(SetWindowLongPtr(a, 8, 77), 0x1234567);
    EXPECT_EQ(GetWindowLongPtr(a, 8), 77);
    EXPECT_EQ(GetWindowLongPtr(b, 8), 0) << "each window has its own bytes";
    // All the bits of the first field are set, so a write that ran over its end would show in the
    // second one.
    SetWindowLongPtr(a, 0, -1);
    EXPECT_EQ(GetWindowLongPtr(a, 8), 77) << "neighbouring fields overlap";
    // Eight bytes from offset 9 would end at 17, beyond the 16 there are. The write is refused as
    // a whole and answers 0, and the 77 at offset 8 stays as it was.
    EXPECT_EQ(SetWindowLongPtr(a, 9, 5), 0) << "past the end";
    EXPECT_EQ(GetWindowLongPtr(a, 9), 0);
    EXPECT_EQ(GetWindowLongPtr(a, 8), 77);
    EXPECT_EQ(SetWindowLongPtr(a, GWLP_USERDATA, 99), 0);
    EXPECT_EQ(SetWindowLongPtr(a, GWLP_USERDATA, 100), 99);
    EXPECT_EQ(GetWindowLongPtr(a, GWLP_USERDATA), 100);
    EXPECT_EQ(GetWindowLongPtr(b, GWLP_USERDATA), 0);
}

// ---- input ----

TEST_F(Window, KeyMessagesAndLParamBits) {
    HWND w = Top();
    Drain();
    // The key is pressed again without a release, which is how the layer knows a repeat: the
    // second press has the same message as the first and differs only in its flags.
    SimulateKey(w, 'A', true);
    SimulateKey(w, 'A', true); // held: the repeat
    SimulateKey(w, 'A', false);
    SimulateKey(w, VK_MENU, true);
    SimulateKey(w, 'X', true);
    SimulateKey(w, 'X', false);
    SimulateKey(w, VK_MENU, false);
    SimulateKey(w, VK_F10, true);
    // Bit 29 tells that Alt is down, bit 30 that the key was down before, bit 31 that it is being
    // released. A plain release is therefore 3 << 30 and a release under Alt 7 << 29. F10 gives a
    // system message without Alt, so its flags are 0.
    struct Expect {
        UINT message, vk;
        uint32_t flags; // bits 29-31
    } expected[] = {
        {WM_KEYDOWN, 'A', 0},
        {WM_KEYDOWN, 'A', 1u << 30},
        {WM_KEYUP, 'A', 3u << 30},
        {WM_SYSKEYDOWN, VK_MENU, 1u << 29},
        {WM_SYSKEYDOWN, 'X', 1u << 29},
        {WM_SYSKEYUP, 'X', 7u << 29},
        {WM_SYSKEYUP, VK_MENU, 7u << 29},
        {WM_SYSKEYDOWN, VK_F10, 0},
    };
    auto got = Drain();
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].hwnd, w);
        EXPECT_EQ(got[i].message, expected[i].message);
        EXPECT_EQ(got[i].wParam, expected[i].vk);
        EXPECT_EQ(uint32_t(got[i].lParam) & 0xFFFF, 1u) << "repeat count";
        EXPECT_EQ(uint32_t(got[i].lParam) & 0xE0000000u, expected[i].flags);
    }
    // A key still held when the layer shuts down is not held afterwards.
    PlatformShutdown();
    // The shutdown took the class and the windows with it, so both have to be made again.
    Register("QlTest");
    w = Top();
    Drain();
    // F10 was pressed in the first half and never released. If the key state had outlived the
    // shutdown, this press would count as a repeat and have bit 30 set.
    SimulateKey(w, VK_F10, true);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(uint32_t(m.lParam) & (1u << 30), 0u);
    SimulateKey(w, VK_F10, false);
}

TEST_F(Window, TranslateMessageMakesCharactersRightAfterTheKeyDown) {
    HWND w = Top();
    Drain();
    // A packet key brings its character in the packet field instead of having it worked out from
    // the key. With Ctrl a letter gives its place in the alphabet, so Z becomes 26, while with Alt
    // the character arrives as WM_SYSCHAR.
    struct Case {
        std::vector<UINT> modifiers;
        UINT vk;
        char packet;
        UINT charMessage;
        WPARAM character;
    } cases[] = {
        {{}, 'A', 0, WM_CHAR, 'a'},
        {{VK_SHIFT}, 'A', 0, WM_CHAR, 'A'},
        {{VK_CONTROL}, 'A', 0, WM_CHAR, 1},
        {{VK_CONTROL}, 'Z', 0, WM_CHAR, 26},
        {{VK_CONTROL}, VK_SPACE, 0, WM_CHAR, ' '},
        {{}, VK_RETURN, 0, WM_CHAR, 13},
        {{}, '7', 0, WM_CHAR, '7'},
        {{VK_SHIFT}, '1', 0, WM_CHAR, '!'},
        {{}, VK_OEM_COMMA, 0, WM_CHAR, ','},
        {{}, VK_PACKET, char(0xE9), WM_CHAR, 0xE9}, // e acute in Windows-1252
        {{VK_MENU}, 'F', 0, WM_SYSCHAR, 'f'},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.character);
        for (UINT m : c.modifiers) SimulateKey(w, m, true);
        SimulateKey(w, c.vk, true, c.packet);
        SimulateKey(w, c.vk, false, c.packet);
        // All the input is simulated before any message is read, so the modifiers are already up
        // by the time the key-down is translated. Shift with A can still give a capital only if
        // the translation uses the key state as of the message being taken.
        for (UINT m : c.modifiers) SimulateKey(w, m, false);
        // Marks the end of the case; without it the loop below would block in GetMessage once the
        // keys were used up.
        PostMessage(w, WM_USER, 0, 0);
        std::vector<MSG> got;
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0)) {
            got.push_back(m);
            TranslateMessage(&m);
            if (m.message == WM_USER) break;
        }
        size_t n = c.modifiers.size();
        // For n modifiers there are n presses, the key-down, its character, the key-up, n releases
        // and the marker, which makes 2n + 4. The character stands at n + 1, ahead of the key-up
        // that was queued long before it was made.
        ASSERT_EQ(got.size(), 2 * n + 4);
        EXPECT_EQ(got[n].wParam, c.vk);
        EXPECT_EQ(got[n + 1].message, c.charMessage);
        EXPECT_EQ(got[n + 1].wParam, c.character);
        EXPECT_EQ(got[n + 1].hwnd, w);
        EXPECT_EQ(got[n + 2].message, c.modifiers == std::vector<UINT>{VK_MENU} ? WM_SYSKEYUP : WM_KEYUP);
    }
}

TEST_F(Window, AsyncStateFollowsInputSyncStateFollowsMessages) {
    HWND w = Top();
    Drain();
    SimulateKey(w, VK_SHIFT, true);
    // The top bit of the returned value means down, so a held key reads as negative. The input
    // state changes at once, while GetKeyState waits until the message is taken.
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "a message looked at but not taken";
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    SimulateKey(w, VK_SHIFT, false);
    EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);
    // The reverse gap: the key is already up, but the message saying so is still in the queue, so
    // the message state goes on calling it down.
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    // Caps Lock toggles on each press; the low bit tells.
    for (int press = 1; press <= 2; press++) {
        SimulateKey(w, VK_CAPITAL, true);
        SimulateKey(w, VK_CAPITAL, false);
        // The toggle follows the messages like the rest of GetKeyState, so the press and release
        // must be taken before the low bit is read. It is 1 after the first press and 0 after the
        // second.
        Drain();
        EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, press & 1);
    }
    SimulateMouse(w, WM_LBUTTONDOWN, 1, 1);
    EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);
    EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
    Drain();
    EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
    SimulateMouse(w, WM_LBUTTONUP, 1, 1);
    Drain();
    EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
}

TEST_F(Window, TheWindowUnderThePointerChoosesItsShapeBeforeTheMouseMessage) {
    // The handle is only compared with what GetCursor returns.
    HCURSOR hand = reinterpret_cast<HCURSOR>(uintptr_t(0x5150));
    WNDCLASS wc;
    wc.wndProc = RecordingProc;
    wc.cursor = hand;
    wc.className = "QlPointer";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND top = Top("QlPointer");
    HWND child = Child(top, 5); // its class has no cursor: the parent's answer counts
    Drain();
    SetCursor(nullptr);
    // want lists what the target itself receives. A press on a child first asks about activation,
    // and an answer of MA_NOACTIVATEANDEAT keeps the press from arriving while the cursor is still
    // chosen. A release, or any message under capture, asks nothing at all.
    struct Case {
        HWND target, capture;
        UINT message;
        LRESULT activateAnswer;
        std::vector<UINT> want;
    } cases[] = {
        {child, nullptr, WM_MOUSEMOVE, 0, {WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE}},
        {child, nullptr, WM_LBUTTONDOWN, 0, {WM_NCHITTEST, WM_MOUSEACTIVATE, WM_SETCURSOR, WM_LBUTTONDOWN}},
        {child, nullptr, WM_LBUTTONDOWN, MA_NOACTIVATEANDEAT, {WM_NCHITTEST, WM_MOUSEACTIVATE, WM_SETCURSOR}},
        {top, nullptr, WM_LBUTTONDOWN, 0, {WM_NCHITTEST, WM_SETCURSOR, WM_LBUTTONDOWN}}, // a top-level window
        {top, nullptr, WM_LBUTTONUP, 0, {WM_LBUTTONUP}}, // only moves and presses
        {top, top, WM_MOUSEMOVE, 0, {WM_MOUSEMOVE}},     // not while the mouse is captured
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        if (c.capture) SetCapture(c.capture);
        SetCursor(nullptr);
        g_log.clear();
        g_mouseActivateAnswer = c.activateAnswer;
        SimulateMouse(c.target, c.message, 4, 5);
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        // The capture and the answer are put back before anything is checked, so a fatal failure
        // in the checks cannot carry them into the next test.
        ReleaseCapture();
        g_mouseActivateAnswer = 0;
        // Only the target's own messages are compared. What the parent receives when a child
        // passes the question up is in the log as well, but not counted here.
        EXPECT_EQ(c.want, Messages(c.target, {WM_NCHITTEST, WM_MOUSEACTIVATE, WM_SETCURSOR, c.message}));
        // The cases that ask nothing expect only the mouse message itself, so a longer list means
        // that the cursor was set. In the others it must still be the null set before the input.
        bool asked = c.want.size() > 1;
        EXPECT_EQ(asked ? hand : nullptr, GetCursor());
        if (asked) {
            const Logged *set = Last(c.target, WM_SETCURSOR);
            ASSERT_TRUE(set);
            EXPECT_EQ(WPARAM(c.target), set->wParam);
            // The low word is the part of the window under the pointer and the high word the mouse
            // message that caused the question.
            EXPECT_EQ(LPARAM(HTCLIENT | (c.message << 16)), set->lParam);
        }
        // wParam names the top-level window even though the question goes to the child. Cases
        // without a WM_MOUSEACTIVATE skip this.
        if (const Logged *activate = Last(c.target, WM_MOUSEACTIVATE)) {
            EXPECT_EQ(WPARAM(top), activate->wParam);
        }
    }
    SetCursor(nullptr);
}

TEST_F(Window, MouseMessages) {
    // Only a class with CS_DBLCLKS receives double clicks. The same simulated double click reaches
    // QlTest as an ordinary WM_LBUTTONDOWN.
    Register("QlDbl", CS_DBLCLKS);
    HWND w = Top();
    HWND child = Child(w, 5, 30, 40);
    HWND dbl = Top("QlDbl");
    Drain();
    // x and y count from the target, wantX and wantY from the window that receives the message.
    // The child sits at 30, 40, so 5, 6 over the child is 35, 46 for its capturing parent, and 10,
    // 10 in the parent is -20, -30 for the capturing child. The rows run in order, and each left
    // or right press is followed by its release so that no button stays held.
    struct Case {
        HWND target, capture;
        UINT message;
        std::vector<UINT> held; // keys held before
        int x, y;
        HWND wantWindow;
        UINT wantMessage;
        WPARAM wantKeys;
        int wantX, wantY;
    } cases[] = {
        {w, nullptr, WM_MOUSEMOVE, {}, 10, 20, w, WM_MOUSEMOVE, 0, 10, 20},
        {w, nullptr, WM_LBUTTONDOWN, {}, 10, 20, w, WM_LBUTTONDOWN, MK_LBUTTON, 10, 20},
        {w, nullptr, WM_LBUTTONUP, {}, 10, 20, w, WM_LBUTTONUP, 0, 10, 20},
        {w,
         nullptr,
         WM_RBUTTONDOWN,
         {VK_SHIFT, VK_CONTROL},
         3,
         4,
         w,
         WM_RBUTTONDOWN,
         MK_RBUTTON | MK_SHIFT | MK_CONTROL,
         3,
         4},
        {w, nullptr, WM_RBUTTONUP, {}, 3, 4, w, WM_RBUTTONUP, 0, 3, 4},
        {child, w, WM_MOUSEMOVE, {}, 5, 6, w, WM_MOUSEMOVE, 0, 35, 46},
        {w, child, WM_LBUTTONDOWN, {}, 10, 10, child, WM_LBUTTONDOWN, MK_LBUTTON, -20, -30},
        {w, child, WM_LBUTTONUP, {}, 10, 10, child, WM_LBUTTONUP, 0, -20, -30},
        {w, nullptr, WM_LBUTTONDBLCLK, {}, 7, 8, w, WM_LBUTTONDOWN, MK_LBUTTON, 7, 8},
        {w, nullptr, WM_LBUTTONUP, {}, 7, 8, w, WM_LBUTTONUP, 0, 7, 8},
        {dbl, nullptr, WM_LBUTTONDBLCLK, {}, 7, 8, dbl, WM_LBUTTONDBLCLK, MK_LBUTTON, 7, 8},
        {dbl, nullptr, WM_LBUTTONUP, {}, 7, 8, dbl, WM_LBUTTONUP, 0, 7, 8},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.message);
        if (c.capture)
            SetCapture(c.capture);
        else
            ReleaseCapture();
        for (UINT k : c.held) SimulateKey(c.target, k, true);
        // Takes the messages of the keys just pressed, so that the mouse message is the first one
        // found afterwards. The key releases come behind it and are ignored.
        Drain();
        SimulateMouse(c.target, c.message, c.x, c.y);
        for (UINT k : c.held) SimulateKey(c.target, k, false);
        auto got = Drain();
        ASSERT_GE(got.size(), 1u);
        EXPECT_EQ(got[0].hwnd, c.wantWindow);
        EXPECT_EQ(got[0].message, c.wantMessage);
        EXPECT_EQ(got[0].wParam, c.wantKeys);
        // The coordinate macros read each half as a signed number, which the negative positions
        // under capture need.
        EXPECT_EQ(GET_X_LPARAM(got[0].lParam), c.wantX);
        EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), c.wantY);
        // The message's screen point and the cursor position come from where the pointer is, so
        // they are worked out from the target even when another window has the capture.
        POINT screen{c.x, c.y};
        ClientToScreen(c.target, &screen);
        EXPECT_EQ(got[0].pt.x, screen.x);
        EXPECT_EQ(got[0].pt.y, screen.y);
        POINT cursor;
        GetCursorPos(&cursor);
        EXPECT_EQ(cursor.x, screen.x);
        EXPECT_EQ(cursor.y, screen.y);
    }
}

// ---- painting ----

TEST_F(Window, EraseFillsWithTheClassBackground) {
    // The class colour has red in its lowest byte, the framebuffer has blue there. 0x00332211 is
    // red 0x11, green 0x22 and blue 0x33, which is stored as the pixel 0x00112233.
    Register("QlBack", 0, 0x00332211);
    HWND w = Top("QlBack", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 40, 30);
    Drain();
    g_log.clear();
    WindowFramebuffer fb;
    ASSERT_TRUE(GetWindowFramebuffer(w, &fb));
    ASSERT_EQ(fb.width, 40);
    ASSERT_EQ(fb.height, 30);
    EXPECT_EQ(fb.pixels[0], 0x00112233u);
    // Blackens the pixels behind the window's back, so that each one showing the background
    // afterwards must have been erased by the paint.
    std::fill_n(fb.pixels, fb.stride * fb.height, 0u);
    RECT part{10, 5, 20, 15};
    InvalidateRect(w, &part, TRUE);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(w, &update, FALSE));
    EXPECT_EQ(update.left, 10);
    EXPECT_EQ(update.bottom, 15);
    MSG m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    ASSERT_EQ(m.message, WM_PAINT);
    DispatchMessage(&m); // DefWindowProc: BeginPaint erases through WM_ERASEBKGND
    EXPECT_EQ(Messages(w, {WM_ERASEBKGND}).size(), 1u);
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    // A pixel is found at y * stride + x. The right and bottom edges of the invalid rectangle do
    // not belong to it: column 10 of row 5 is the first pixel erased, while rows 4 and 15 stay
    // black.
    EXPECT_EQ(fb.pixels[12 * fb.stride + 15], 0x00112233u);
    EXPECT_EQ(fb.pixels[5 * fb.stride + 10], 0x00112233u);
    EXPECT_EQ(fb.pixels[4 * fb.stride + 10], 0u) << "outside the invalid area";
    EXPECT_EQ(fb.pixels[15 * fb.stride + 19], 0u);
    // Invalidated without erasing: no WM_ERASEBKGND.
    g_log.clear();
    InvalidateRect(w, nullptr, FALSE);
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    DispatchMessage(&m);
    EXPECT_EQ(Messages(w, {WM_PAINT, WM_ERASEBKGND}), (std::vector<UINT>{WM_PAINT}));
    // The whole window was invalid this time, yet the corner keeps the black from the fill above,
    // because nothing was erased.
    EXPECT_EQ(fb.pixels[0], 0u);
}

TEST_F(Window, BeginPaintValidatesAndUpdateWindowPaintsAtOnce) {
    HWND shown = Top("QlTest", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND hidden = Top();
    Drain();
    InvalidateRect(shown, nullptr, FALSE);
    PAINTSTRUCT ps;
    // Called outside a WM_PAINT, BeginPaint still validates the window, so no paint message
    // follows.
    BeginPaint(shown, &ps);
    EXPECT_EQ(ps.paint.right, 300);
    EndPaint(shown, &ps);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    g_log.clear();
    InvalidateRect(shown, nullptr, FALSE);
    InvalidateRect(hidden, nullptr, FALSE);
    // UpdateWindow calls the procedure directly, without the queue. The hidden window gets nothing
    // although it is invalid, and its invalid area is not reported to the queue either.
    UpdateWindow(shown);
    UpdateWindow(hidden);
    EXPECT_EQ(WindowsThatGot(WM_PAINT), (std::vector<HWND>{shown}));
    EXPECT_FALSE(GetUpdateRect(shown, nullptr, FALSE));
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    UpdateWindow(shown); // nothing invalid: no paint
    EXPECT_EQ(WindowsThatGot(WM_PAINT).size(), 1u);
    // The hidden window paints once shown.
    ShowWindow(hidden, SW_SHOWNA);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    EXPECT_EQ(m.hwnd, hidden);
}

TEST_F(Window, ProcedureIgnoringPaintIsNotAskedAgain) {
    g_ignorePaint = true;
    HWND w = Top("QlTest", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Posted before the paint is taken, so the result must hold exactly this message and one paint
    // after it. If an ignored paint came back, Drain would run to its limit and the count of 2
    // would fail.
    PostMessage(w, WM_USER, 0, 0);
    auto got = Drain();
    EXPECT_EQ(Messages(w, {WM_PAINT}).size(), 1u);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].message, WM_PAINT);
}

TEST_F(Window, ResizingKeepsTheFramebuffer) {
    // The class colour 0x000000FF is pure red and reads as 0xFF0000 in the framebuffer.
    Register("QlBack", CS_HREDRAW | CS_VREDRAW, 0x000000FF);
    WindowFramebuffer fb;
    // Resized before anything was drawn: the background at the last size.
    HWND fresh = Top("QlBack", WS_OVERLAPPEDWINDOW, 0, 0, 20, 10);
    MoveWindow(fresh, 0, 0, 40, 30, TRUE);
    MoveWindow(fresh, 0, 0, 12, 9, TRUE);
    ASSERT_TRUE(GetWindowFramebuffer(fresh, &fb));
    ASSERT_EQ(fb.width, 12);
    ASSERT_EQ(fb.height, 9);
    // Counts 12 * 9 = 108 pixels in one run, so rows must follow each other without a gap. None
    // may be left unfilled by the growing and shrinking before the first look.
    EXPECT_EQ(std::count(fb.pixels, fb.pixels + 12 * 9, 0xFF0000u), 12 * 9);
    HWND w = Top("QlBack", WS_OVERLAPPEDWINDOW, 0, 0, 20, 10);
    GetWindowFramebuffer(w, &fb);
    fb.pixels[3 * fb.stride + 5] = 0xABCDEF;
    // The last pixel of the 20 by 10 image. It shows whether the copy reaches the far corner and
    // uses the new row length when the window grows.
    fb.pixels[9 * fb.stride + 19] = 0x123456;
    g_log.clear();
    MoveWindow(w, 0, 0, 30, 25, TRUE);
    EXPECT_EQ(Last(w, WM_SIZE)->lParam, MAKELPARAM(30, 25));
    // The size and the stride change with the window, so the framebuffer has to be asked for again
    // after each resize before a pixel is located.
    ASSERT_TRUE(GetWindowFramebuffer(w, &fb));
    ASSERT_EQ(fb.width, 30);
    ASSERT_EQ(fb.height, 25);
    EXPECT_EQ(fb.pixels[3 * fb.stride + 5], 0xABCDEFu);
    EXPECT_EQ(fb.pixels[9 * fb.stride + 19], 0x123456u);
    // Column 25 lies to the right of the old 20 columns, and row 20 below the old 10 rows; both
    // parts are new and hold the background.
    EXPECT_EQ(fb.pixels[9 * fb.stride + 25], 0xFF0000u) << "the new strip has the background";
    EXPECT_EQ(fb.pixels[20 * fb.stride + 5], 0xFF0000u);
    MoveWindow(w, 0, 0, 8, 6, TRUE);
    GetWindowFramebuffer(w, &fb);
    ASSERT_EQ(fb.width, 8);
    EXPECT_EQ(fb.pixels[3 * fb.stride + 5], 0xABCDEFu);
    EXPECT_TRUE(GetUpdateRect(w, nullptr, FALSE)) << "a class with CS_HREDRAW repaints";
}

// A top-level window shown reaches the screen when the program next turns to its queue, once, at the size and
// place it has then; one hidden again before that never does. Its child windows come with it.
TEST_F(Window, ATopLevelWindowReachesTheScreenWhenTheProgramNextTurnsToItsQueue) {
    HWND shown = Top("QlTest", WS_OVERLAPPEDWINDOW, 100, 50, 300, 200);
    HWND child = Child(shown, 5);
    HWND hiddenAgain = Top("QlTest", WS_OVERLAPPEDWINDOW, 10, 10, 100, 100);
    ShowWindow(shown, SW_SHOWNORMAL);
    ShowWindow(hiddenAgain, SW_SHOW);
    MoveWindow(shown, 40, 30, 500, 400, TRUE);
    ShowWindow(hiddenAgain, SW_HIDE);
    MoveWindow(shown, 60, 35, 520, 410, TRUE);
    QWidget *widget = win::GetWindowWidget(shown);
    ASSERT_TRUE(widget);
    // The module already calls both windows visible while their Qt widgets are not shown yet. Code
    // that asks for visibility must know which of the two it means.
    EXPECT_TRUE(IsWindowVisible(shown) && IsWindowVisible(child));
    EXPECT_FALSE(widget->isVisible());
    EXPECT_FALSE(widget->testAttribute(Qt::WA_WState_Created)) << "no window for the window manager yet";
    EXPECT_EQ(GetWindowScreenPaints(child), 0u);
    MSG m;
    // The answer does not matter here. The call itself is the turn to the queue that shows the
    // waiting windows.
    PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(win::GetWindowWidget(child)->isVisible());
    EXPECT_EQ(widget->geometry(), QRect(60, 35, 520, 410));
    EXPECT_FALSE(win::GetWindowWidget(hiddenAgain)->isVisible());
    // Painting comes from Qt's own events and may take several turns. The limit of 50 makes a
    // child that is never painted fail the check below instead of hanging the test.
    for (int turn = 0; turn < 50 && GetWindowScreenPaints(child) == 0; turn++) {
        Drain();
        QCoreApplication::processEvents();
    }
    EXPECT_GT(GetWindowScreenPaints(child), 0u) << "the toolkit painted the child on the screen";
}

// ---- menus ----

HMENU BuildMenu(HMENU *file, HMENU *edit) {
    // The popups are attached to the bar and belong to it from then on, so callers destroy the bar
    // only. Both are handed out as well, so a test can address them directly.
    HMENU bar = CreateMenu();
    *file = CreatePopupMenu();
    // By position File holds 201 at 0, 202 at 1, the separator at 2 and 203 at 3. The tests use
    // these positions as well as the ids.
    AppendMenu(*file, MF_STRING, 201, "&Open");
    AppendMenu(*file, MF_GRAYED, 202, "&Close");
    AppendMenu(*file, MF_SEPARATOR, 0, nullptr);
    AppendMenu(*file, MF_CHECKED, 203, "&Loop");
    *edit = CreatePopupMenu();
    AppendMenu(*edit, MF_STRING, 301, "&Copy");
    AppendMenu(bar, MF_POPUP, uintptr_t(*file), "&File");
    AppendMenu(bar, MF_POPUP, uintptr_t(*edit), "&Edit");
    return bar;
}

TEST_F(Window, MenuItemStates) {
    // A search by command id goes down into popups, which is why the rows starting from the bar
    // find items of File. A position counts only within the menu it is given to.
    struct Case {
        int menu; // 0 the bar, 1 File, 2 Edit
        UINT item, flags;
        int enablePrevious;  // what EnableMenuItem(MF_GRAYED) answers
        DWORD checkPrevious; // what CheckMenuItem(MF_CHECKED) answers
    } cases[] = {
        {0, 201, MF_BYCOMMAND, MF_ENABLED, MF_UNCHECKED}, {0, 202, MF_BYCOMMAND, MF_GRAYED, MF_UNCHECKED},
        {0, 203, MF_BYCOMMAND, MF_ENABLED, MF_CHECKED},   {1, 203, MF_BYCOMMAND, MF_ENABLED, MF_CHECKED},
        {2, 0, MF_BYPOSITION, MF_ENABLED, MF_UNCHECKED},  {1, 3, MF_BYPOSITION, MF_ENABLED, MF_CHECKED},
        {1, 1, MF_BYPOSITION, MF_GRAYED, MF_UNCHECKED},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.menu << " " << c.item << " " << c.flags);
        HMENU file, edit;
        // Built anew for each case, since the steps below change the item's state and text.
        HMENU bar = BuildMenu(&file, &edit);
        HMENU menu = c.menu == 0 ? bar : c.menu == 1 ? file : edit;
        // Both calls answer with the state before the change, so the first call on an item shows
        // how it was built. The next answer must be MF_GRAYED, whatever the item was at first.
        EXPECT_EQ(EnableMenuItem(menu, c.item, c.flags | MF_GRAYED), c.enablePrevious);
        EXPECT_EQ(EnableMenuItem(menu, c.item, c.flags | MF_ENABLED), MF_GRAYED);
        EXPECT_EQ(CheckMenuItem(menu, c.item, c.flags | MF_CHECKED), c.checkPrevious);
        // An enabled item adds no bit, so once it is enabled and checked the state is MF_CHECKED
        // and nothing else.
        EXPECT_EQ(GetMenuState(menu, c.item, c.flags), MF_CHECKED);
        EXPECT_EQ(CheckMenuItem(menu, c.item, c.flags | MF_UNCHECKED), MF_CHECKED);
        EXPECT_TRUE(SetMenuItemText(menu, c.item, c.flags, "New"));
        char text[16];
        EXPECT_EQ(GetMenuString(menu, c.item, text, sizeof text, c.flags), 3);
        EXPECT_STREQ(text, "New");
        DestroyMenu(bar);
        EXPECT_FALSE(IsMenu(file)) << "destroying a menu destroys its popups";
    }
    HMENU file, edit;
    HMENU bar = BuildMenu(&file, &edit);
    // For an item that opens a popup, the state has the number of the popup's items in the high
    // byte. File has four, the separator included.
    EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), MF_POPUP | (4u << 8));
    EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
    // An id that does not exist answers -1, with all bits set in the unsigned calls, so it cannot
    // be confused with a real state of 0. The bar has positions 0 and 1, which makes 2 the first
    // one past its end.
    EXPECT_EQ(EnableMenuItem(bar, 999, MF_BYCOMMAND | MF_GRAYED), -1);
    EXPECT_EQ(CheckMenuItem(bar, 999, MF_BYCOMMAND | MF_CHECKED), DWORD(-1));
    EXPECT_EQ(GetMenuState(bar, 999, MF_BYCOMMAND), 0xFFFFFFFFu);
    EXPECT_EQ(GetMenuState(bar, 2, MF_BYPOSITION), 0xFFFFFFFFu);
    EXPECT_EQ(GetSubMenu(bar, 1), edit);
    EXPECT_EQ(GetMenuItemID(file, 0), 201u);
    // An item that opens a popup has no command of its own.
    EXPECT_EQ(GetMenuItemID(bar, 0), 0xFFFFFFFFu);
}

TEST_F(Window, LoadMenuFromTheProgramBundle) {
    ASSERT_NE(RegisterProgramBundle(kProgramBundle, kProgramBundleSize), nullptr);
    HMENU menu = LoadMenu(GetProgramModule(), "ql");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    HMENU file = GetSubMenu(menu, 0);
    ASSERT_NE(file, nullptr);
    char text[64];
    GetMenuString(menu, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "&File");
    // Separators count as items and take up a position, as the one at 4 shows.
    EXPECT_EQ(GetMenuItemCount(file), 12);
    EXPECT_EQ(GetMenuItemID(file, 0), 100u);
    EXPECT_EQ(GetMenuState(menu, 100, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(GetMenuState(menu, 101, MF_BYCOMMAND), 0u);
    EXPECT_EQ(GetMenuState(file, 4, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
    GetMenuString(menu, 101, text, sizeof text, MF_BYCOMMAND);
    // The text comes back as stored, with the ampersand marking the access key and the tab in
    // front of the shortcut.
    EXPECT_STREQ(text, "&Open Stack...\tCtrl+O");
    GetMenuString(file, 11, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "E&xit");
    EXPECT_EQ(EnableMenuItem(menu, 100, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(LoadMenu(GetProgramModule(), "NoSuchMenu"), nullptr);
}

TEST_F(Window, SetMenuTakesTheStripFromTheClientArea) {
    HWND w = Top("QlTest", WS_OVERLAPPEDWINDOW, 100, 50, 300, 200);
    HMENU file, edit;
    HMENU bar = BuildMenu(&file, &edit);
    RECT before, after, client;
    GetWindowRect(w, &before);
    g_log.clear();
    ASSERT_TRUE(SetMenu(w, bar));
    EXPECT_EQ(GetMenu(w), bar);
    GetWindowRect(w, &after);
    GetClientRect(w, &client);
    int strip = GetSystemMetrics(SM_CYMENU);
    ASSERT_GT(strip, 0);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.bottom, before.bottom);
    EXPECT_EQ(client.right, 300);
    // The outer rectangle stays as it was and the client area pays for the strip. Its new height
    // reaches the procedure in a WM_SIZE, and the framebuffer shrinks to match.
    EXPECT_EQ(client.bottom, 200 - strip);
    ASSERT_NE(Last(w, WM_SIZE), nullptr);
    EXPECT_EQ(Last(w, WM_SIZE)->lParam, MAKELPARAM(300, 200 - strip));
    WindowFramebuffer fb;
    GetWindowFramebuffer(w, &fb);
    EXPECT_EQ(fb.height, 200 - strip);
    ASSERT_TRUE(SetMenu(w, nullptr));
    GetClientRect(w, &client);
    EXPECT_EQ(client.bottom, 200);
    EXPECT_TRUE(IsMenu(bar)) << "a detached menu lives on";
    // Once detached, the menu no longer belongs to the window, so the test has to destroy it.
    DestroyMenu(bar);
}

// Command ids are kept in the action's data. Separators and actions that open a submenu are passed
// over because they carry no command, so an id cannot match one of them by accident.
QAction *ActionWithId(QMenu *menu, UINT id) {
    for (QAction *a : menu->actions())
        if (!a->isSeparator() && !a->menu() && a->data().toUInt() == id) return a;
    return nullptr;
}

TEST_F(Window, QtMenuBarFollowsTheModel) {
    HMENU file, edit;
    HMENU bar = BuildMenu(&file, &edit);
    HWND w = Top("QlTest", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, bar);
    QMenuBar *qbar = win::GetWindowMenuBar(w);
    ASSERT_NE(qbar, nullptr);
    ASSERT_EQ(qbar->actions().size(), 2);
    QMenu *qfile = qbar->actions()[0]->menu();
    QMenu *qedit = qbar->actions()[1]->menu();
    ASSERT_TRUE(qfile && qedit);
    EXPECT_EQ(qfile->title(), QString("&File"));

    // Opening a popup lets the procedure change the model first.
    g_initMenuText = "Changed";
    // These two calls change the model only. The Qt actions are checked after the popup is opened,
    // which is when the changes must be there.
    EnableMenuItem(bar, 201, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(bar, 202, MF_BYCOMMAND | MF_ENABLED);
    g_log.clear();
    // Stands in for the user opening the popup. The procedure gets its WM_INITMENUPOPUP inside
    // this signal, so the text it sets is already in the items that are shown.
    emit qfile->aboutToShow();
    const Logged *init = Last(w, WM_INITMENUPOPUP);
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(HMENU(init->wParam), file);
    // The low word of lParam is the popup's position in the bar, 0 for File and 1 for Edit.
    EXPECT_EQ(LOWORD(uintptr_t(init->lParam)), 0);
    // The actions are looked up only after the popup was opened, since they have to be the ones
    // that carry the model's new state.
    QAction *open = ActionWithId(qfile, 201), *close = ActionWithId(qfile, 202),
            *loop = ActionWithId(qfile, 203);
    ASSERT_TRUE(open && close && loop);
    EXPECT_EQ(open->text(), QString("Changed"));
    EXPECT_FALSE(open->isEnabled());
    EXPECT_TRUE(close->isEnabled());
    EXPECT_TRUE(loop->isChecked());
    emit qedit->aboutToShow();
    init = Last(w, WM_INITMENUPOPUP);
    EXPECT_EQ(HMENU(init->wParam), edit);
    EXPECT_EQ(LOWORD(uintptr_t(init->lParam)), 1);

    Drain();
    // Triggering an action posts a WM_COMMAND with the item's id. Drain does not dispatch it, so
    // both commands come back in the order of the clicks.
    close->trigger();
    QAction *copy = ActionWithId(qedit, 301);
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    auto got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, w);
    EXPECT_EQ(got[0].message, WM_COMMAND);
    EXPECT_EQ(got[0].wParam, 202u);
    EXPECT_EQ(got[1].wParam, 301u);

    // A greyed popup title gives a disabled Qt menu once the bar is drawn again.
    EnableMenuItem(bar, 1, MF_BYPOSITION | MF_GRAYED);
    DrawMenuBar(w);
    qbar = win::GetWindowMenuBar(w);
    ASSERT_EQ(qbar->actions().size(), 2);
    EXPECT_TRUE(qbar->actions()[0]->isEnabled());
    EXPECT_FALSE(qbar->actions()[1]->isEnabled());

    // Drawn again without a change, the bar keeps its Qt menus; every kind of change shows at the next
    // drawing.
    HMENU go = CreatePopupMenu();
    AppendMenu(go, MF_STRING, 401, "&Next");
    DrawMenuBar(w);
    QMenu *kept = win::GetWindowMenuBar(w)->actions()[0]->menu();
    DrawMenuBar(w);
    // The same pointer shows that the menu was not built again. A new QMenu would have another
    // address, as the first one still exists.
    EXPECT_EQ(win::GetWindowMenuBar(w)->actions()[0]->menu(), kept);
    // Asks for the menu bar on each call rather than keeping a pointer, and writes each title
    // followed by a bar, with a mark for the disabled ones.
    auto titles = [w] {
        std::string shown;
        for (QAction *a : win::GetWindowMenuBar(w)->actions())
            shown += a->text().toStdString() + (a->isEnabled() ? "" : "(grey)") + "|";
        return shown;
    };
    // The rows build on one another and must stay in order. Edit enters greyed from the step
    // above, row two enables it, and the item inserted at 0 is removed again before position 1, by
    // then Edit, is deleted.
    struct Case {
        const char *change;
        std::function<void()> make;
        const char *shown;
    } cases[] = {
        {"text", [&] { SetMenuItemText(bar, 0, MF_BYPOSITION, "&Stack"); }, "&Stack|&Edit(grey)|"},
        {"enabled", [&] { EnableMenuItem(bar, 1, MF_BYPOSITION | MF_ENABLED); }, "&Stack|&Edit|"},
        {"appended", [&] { AppendMenu(bar, MF_POPUP, uintptr_t(go), "&Go"); }, "&Stack|&Edit|&Go|"},
        {"modified", [&] { ModifyMenu(bar, 2, MF_BYPOSITION | MF_POPUP | MF_GRAYED, uintptr_t(go), "G&o"); },
         "&Stack|&Edit|G&o(grey)|"},
        {"inserted", [&] { InsertMenu(bar, 0, MF_BYPOSITION | MF_STRING, 900, "&Now"); },
         "&Now|&Stack|&Edit|G&o(grey)|"},
        {"removed", [&] { RemoveMenu(bar, 0, MF_BYPOSITION); }, "&Stack|&Edit|G&o(grey)|"},
        {"deleted", [&] { DeleteMenu(bar, 1, MF_BYPOSITION); }, "&Stack|G&o(grey)|"},
    };
    for (const Case &c : cases) {
        c.make();
        DrawMenuBar(w);
        EXPECT_EQ(titles(), c.shown) << c.change;
    }
}

// ---- the message hook ----

std::vector<std::string> g_hookLog;
// Each hook passes its own handle to CallNextHookEx. The procedures have no other way to get it,
// so the handles are globals.
HHOOK g_first = nullptr, g_second = nullptr;
LRESULT FirstHook(int code, WPARAM wParam, LPARAM lParam) {
    auto *m = reinterpret_cast<MSG *>(lParam);
    // Logs the number above WM_USER, then r if the message is being taken and n if it is only
    // looked at.
    g_hookLog.push_back("first " + std::to_string(m->message - WM_USER) +
                        (wParam == PM_REMOVE ? " r" : " n"));
    return CallNextHookEx(g_first, code, wParam, lParam);
}
LRESULT SecondHook(int code, WPARAM wParam, LPARAM lParam) {
    auto *m = reinterpret_cast<MSG *>(lParam);
    g_hookLog.push_back("second " + std::to_string(m->message - WM_USER));
    if (m->message == WM_USER + 2) m->wParam = 99; // a hook may change the message
    return CallNextHookEx(g_second, code, wParam, lParam);
}

TEST_F(Window, GetMessageHookChainsAndUnhooks) {
    g_hookLog.clear();
    g_first = SetWindowsHookEx(WH_GETMESSAGE, FirstHook, nullptr, 0);
    // The hook installed last runs first and reaches the earlier one through CallNextHookEx. This
    // is why each pair in the expected log starts with the second hook.
    g_second = SetWindowsHookEx(WH_GETMESSAGE, SecondHook, nullptr, 0);
    ASSERT_TRUE(g_first && g_second);
    PostMessage(nullptr, WM_USER + 1, 0, 0);
    PostMessage(nullptr, WM_USER + 2, 0, 0);
    MSG m;
    // Looking without taking runs the hooks too, so the first message passes through them twice,
    // once marked n and once r.
    PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
    GetMessage(&m, nullptr, 0, 0);
    PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
    // The second hook wrote to the message itself, and the caller sees the change. The first
    // message had another number and was left alone.
    EXPECT_EQ(m.wParam, 99u);
    EXPECT_EQ(g_hookLog, (std::vector<std::string>{"second 1", "first 1 n", "second 1", "first 1 r",
                                                   "second 2", "first 2 r"}));
    g_hookLog.clear();
    EXPECT_TRUE(UnhookWindowsHookEx(g_second));
    // A handle is good for one removal. After it the remaining hook goes on alone, as the next
    // message shows.
    EXPECT_FALSE(UnhookWindowsHookEx(g_second));
    PostMessage(nullptr, WM_USER + 3, 0, 0);
    GetMessage(&m, nullptr, 0, 0);
    EXPECT_EQ(g_hookLog, (std::vector<std::string>{"first 3 r"}));
    UnhookWindowsHookEx(g_first);
    PostMessage(nullptr, WM_USER + 4, 0, 0);
    GetMessage(&m, nullptr, 0, 0);
    EXPECT_EQ(g_hookLog.size(), 1u);
}

// ---- message boxes ----

TEST_F(Window, MessageBoxAsksTheResponder) {
    std::vector<std::string> asked;
    // With a responder set, the question goes to it and no box opens. Its answer is returned as it
    // stands, even for the second call, whose MB_OK box has no such button.
    SetDialogResponder([&](const DialogRequest &r) {
        asked.push_back(std::string(r.templateName) + "|" + r.text + "|" +
                        (r.caption ? r.caption : "(none)") + "|" + std::to_string(r.type));
        return IDNO;
    });
    HWND w = Top();
    EXPECT_EQ(MessageBox(w, "Save changes?", "Player", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBox(nullptr, "Oops", nullptr, MB_OK), IDNO);
    // The type 36 is MB_YESNO, 4, plus MB_ICONQUESTION, 32. A null caption reaches the responder
    // as null and is not replaced by a default title.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"MessageBox|Save changes?|Player|36", "MessageBox|Oops|(none)|0"}));
}

HWND g_boxOwner = nullptr;
bool g_postSeenBeforeTimer = false;
std::string g_boxText, g_boxTitle;
// Runs from the message box's own loop and ends it by clicking. It kills its timer first, so that
// it cannot be called a second time if messages are handled during the click.
void ClickOk(HWND, UINT, uintptr_t id, DWORD) {
    KillTimer(nullptr, id);
    // The owner's message was posted before the box opened. Finding it in the log shows that the
    // box's loop dispatched it ahead of the timer.
    g_postSeenBeforeTimer = Last(g_boxOwner, WM_USER + 7) != nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible()) {
            g_boxText = box->text().toStdString();
            g_boxTitle = box->windowTitle().toStdString();
            for (QAbstractButton *b : box->buttons())
                if (b->text() == "OK") b->click();
        }
}

TEST_F(Window, MessageBoxRunsTheLoopWhileOpen) {
    // Under the virtual clock the loop jumps to the timer's due time, so the test does not really
    // wait.
    UseVirtualClock(true);
    g_boxOwner = Top("QlTest", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    g_postSeenBeforeTimer = false;
    g_boxText.clear();
    g_boxTitle.clear();
    PostMessage(g_boxOwner, WM_USER + 7, 0, 0);
    // MessageBox does not return until a button is pressed, so the click has to be arranged
    // beforehand and depends on the box running timers while it is open.
    SetTimer(nullptr, 0, 100, ClickOk);
    EXPECT_EQ(MessageBox(g_boxOwner, "Hello", nullptr, MB_OKCANCEL), IDOK);
    EXPECT_TRUE(g_postSeenBeforeTimer);
    EXPECT_EQ(g_boxText, "Hello");
    // A null caption shows as Error in the real box, while the responder above is given the null
    // itself.
    EXPECT_EQ(g_boxTitle, "Error");
}

TEST_F(Window, MessageBoxGivesWayToQuit) {
    PostQuitMessage(4);
    // The quit is already waiting when the box is asked for, so the call returns by itself, with
    // No for a box of Yes and No.
    EXPECT_EQ(MessageBox(nullptr, "Bye", "Player", MB_YESNO), IDNO);
    MSG m;
    EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0)) << "the quit stays for the main loop";
    EXPECT_EQ(m.wParam, 4u);
}

} // namespace
