// The message queue of the user-interface thread. Posted messages (from any thread) and input wait in one
// FIFO; a message is taken in the host's order: posted and input messages first, then WM_QUIT once the quit
// flag is set, then WM_PAINT for a visible window with an invalid area (creation order), then WM_TIMER for a
// due timer. While there is nothing to take, Qt's event loop runs (the person's input becomes posts there); a
// post from another thread wakes it. Timers, the message hook and the key state live here too.
#include "platform/window/message_queue.h"

#include "platform/window/window_internal.h"

#include "platform/time.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

namespace win {
namespace {

std::mutex g_queueLock;
std::deque<MSG> g_queue;
bool g_quitPosted = false;
int g_quitCode = 0;
DWORD g_lastMessageTime = 0;
POINT g_cursor{0, 0};
std::atomic<bool> g_asyncKeys[256];
bool g_syncKeys[256];
bool g_toggles[256];
std::function<bool()> g_idleHandler;
QTimer *g_wakeTimer = nullptr;

struct Timer {
    HWND window;
    uintptr_t id;
    UINT interval;
    DWORD due;
    TIMERPROC proc;
};
std::vector<Timer> g_timers;
uintptr_t g_nextThreadTimerId = 1;

struct Hook {
    HHOOK handle;
    HOOKPROC proc;
};
std::vector<Hook> g_hooks; // newest first
uintptr_t g_nextHookToken = 0x40000;

void WakeUiThread() {
    if (QCoreApplication *app = QCoreApplication::instance())
        if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance(app->thread())) d->wakeUp();
}

bool MatchesFilter(const MSG &m, HWND window, UINT low, UINT high) {
    if (window && m.hwnd != window && !IsChild(window, m.hwnd)) return false;
    if (low == 0 && high == 0) return true;
    return m.message >= low && m.message <= high;
}

void TrackSyncKeys(const MSG &m) {
    switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (!g_syncKeys[m.wParam & 0xFF]) g_toggles[m.wParam & 0xFF] = !g_toggles[m.wParam & 0xFF];
        g_syncKeys[m.wParam & 0xFF] = true;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP: g_syncKeys[m.wParam & 0xFF] = false; break;
    }
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) {
        g_syncKeys[VK_LBUTTON] = (m.wParam & MK_LBUTTON) != 0;
        g_syncKeys[VK_RBUTTON] = (m.wParam & MK_RBUTTON) != 0;
        g_syncKeys[VK_MBUTTON] = (m.wParam & MK_MBUTTON) != 0;
    }
}

// Looks for the next message in the host's order; removes it when asked.
bool TakeMessage(MSG *out, HWND window, UINT low, UINT high, bool remove) {
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
            if (!MatchesFilter(*it, window, low, high)) continue;
            *out = *it;
            if (remove) g_queue.erase(it);
            return true;
        }
        if (g_quitPosted) { // taken whatever the filter asks, as the host does
            *out = MSG{nullptr, WM_QUIT, WPARAM(g_quitCode), 0, GetTickCount(), g_cursor};
            if (remove) g_quitPosted = false;
            return true;
        }
    }
    if (MatchesFilter(MSG{window, WM_PAINT, 0, 0, 0, {}}, window, low, high)) {
        for (HWND w : AllWindows()) {
            WindowRecord *r = FindWindowRecord(w);
            if (!r->invalid || !r->created || (window && w != window && !IsChild(window, w))) continue;
            if (!AncestorsAndSelfVisible(w)) continue;
            *out = MSG{w, WM_PAINT, 0, 0, GetTickCount(), g_cursor};
            return true;
        }
    }
    if (!g_timers.empty()) {
        DWORD now = GetTickCount();
        for (auto &t : g_timers) {
            MSG m{t.window, WM_TIMER, t.id, LPARAM(t.proc), now, g_cursor};
            if (int32_t(now - t.due) < 0 || !MatchesFilter(m, window, low, high)) continue;
            if (remove) t.due = now + t.interval;
            *out = m;
            return true;
        }
    }
    return false;
}

// The procedure of the timer set for window and id, when it is the one lParam names; null otherwise.
TIMERPROC RegisteredTimerProc(HWND window, uintptr_t id, LPARAM lParam) {
    for (const Timer &t : g_timers)
        if (t.window == window && t.id == id) return t.proc && LPARAM(t.proc) == lParam ? t.proc : nullptr;
    return nullptr;
}

void CallMessageHooks(MSG *m, bool removed) {
    if (!g_hooks.empty()) g_hooks.front().proc(HC_ACTION, removed ? PM_REMOVE : PM_NOREMOVE, LPARAM(m));
}

// The next due time among the timers the filter lets through; a wait for one window's messages sleeps past
// another window's due timer.
bool NextTimerDue(DWORD *due, HWND window, UINT low, UINT high) {
    DWORD now = GetTickCount();
    int32_t best = INT32_MAX;
    bool any = false;
    for (auto &t : g_timers) {
        if (!MatchesFilter(MSG{t.window, WM_TIMER, t.id, 0, 0, {}}, window, low, high)) continue;
        best = std::min(best, int32_t(t.due - now));
        any = true;
    }
    *due = now + DWORD(std::max(best, 0));
    return any;
}

// Runs Qt's loop until something may have arrived: input, a post, or a due timer the filter lets through.
void WaitForWork(HWND window = nullptr, UINT low = 0, UINT high = 0) {
    ShowPendingWindows();
    if (g_idleHandler && g_idleHandler()) return;
    DWORD due;
    bool timers = NextTimerDue(&due, window, low, high);
    if (IsVirtualClock()) {
        if (timers) {
            DWORD now = GetTickCount();
            if (int32_t(due - now) > 0) AdvanceVirtualClock(due - now);
            return;
        }
    } else if (timers) {
        if (!g_wakeTimer) {
            g_wakeTimer = new QTimer;
            g_wakeTimer->setSingleShot(true);
        }
        g_wakeTimer->start(int(std::max<int32_t>(0, int32_t(due - GetTickCount()))));
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}

void PumpQtEvents() {
    ShowPendingWindows();
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

void PostInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    PostMessage(window, message, wParam, lParam);
}

void SetAsyncKey(UINT virtualKey, bool down) { g_asyncKeys[virtualKey & 0xFF] = down; }

void SetCursorScreenPos(POINT point) {
    std::lock_guard<std::mutex> lock(g_queueLock); // PostMessage reads it from other threads
    g_cursor = point;
}

void ForgetWindowTimers(HWND window) {
    g_timers.erase(
        std::remove_if(g_timers.begin(), g_timers.end(), [&](const Timer &t) { return t.window == window; }),
        g_timers.end());
}

void ResetQueue() {
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        g_queue.clear();
        g_quitPosted = false;
    }
    g_timers.clear();
    g_hooks.clear();
    for (auto &k : g_asyncKeys) k = false;
    std::fill(std::begin(g_syncKeys), std::end(g_syncKeys), false);
    std::fill(std::begin(g_toggles), std::end(g_toggles), false);
    g_idleHandler = nullptr;
    delete g_wakeTimer;
    g_wakeTimer = nullptr;
}

} // namespace win

using namespace win;

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window &&
        QThread::currentThread() == (QCoreApplication::instance() ? QCoreApplication::instance()->thread()
                                                                  : QThread::currentThread()) &&
        !FindWindowRecord(window))
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        g_queue.push_back(MSG{window, message, wParam, lParam, GetTickCount(), g_cursor});
    }
    WakeUiThread();
    return TRUE;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r || !r->proc) return 0;
    return r->proc(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        g_quitPosted = true;
        g_quitCode = exitCode;
    }
    WakeUiThread();
}

BOOL GetMessage(MSG *msg, HWND window, UINT filterMin, UINT filterMax) {
    if (!msg) return FALSE;
    PumpQtEvents();
    while (!TakeMessage(msg, window, filterMin, filterMax, true)) {
        WaitForWork(window, filterMin, filterMax);
        PumpQtEvents(); // what the idle handler's work set going in Qt (a socket, a queued call) goes on too
    }
    if (msg->message != WM_PAINT) TrackSyncKeys(*msg);
    g_lastMessageTime = msg->time;
    CallMessageHooks(msg, true);
    return msg->message != WM_QUIT;
}

BOOL PeekMessage(MSG *msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) return FALSE;
    PumpQtEvents();
    bool remove = (removeFlags & PM_REMOVE) != 0;
    if (!TakeMessage(msg, window, filterMin, filterMax, remove)) return FALSE;
    if (remove && msg->message != WM_PAINT) TrackSyncKeys(*msg);
    if (remove) g_lastMessageTime = msg->time;
    CallMessageHooks(msg, remove);
    return TRUE;
}

BOOL WaitMessage() {
    MSG m;
    PumpQtEvents();
    while (!TakeMessage(&m, nullptr, 0, 0, false)) {
        WaitForWork();
        PumpQtEvents();
    }
    return TRUE;
}

DWORD GetMessageTime() { return g_lastMessageTime; }

BOOL TranslateMessage(const MSG *msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    UINT vk = UINT(msg->wParam & 0xFF);
    bool shift = GetKeyState(VK_SHIFT) < 0, control = GetKeyState(VK_CONTROL) < 0;
    bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
    int c = -1;
    if (vk == VK_PACKET)
        c = int((uintptr_t(msg->lParam) >> 16) & 0xFF);
    else if (vk >= 'A' && vk <= 'Z')
        c = control ? int(vk - 'A' + 1) : (shift != caps) ? int(vk) : int(vk + 32);
    else if (control)
        c = vk == VK_RETURN ? 10 : vk == VK_BACK ? 127 : vk == VK_OEM_4 ? 27 : vk == VK_SPACE ? ' ' : -1;
    else if (vk >= '0' && vk <= '9')
        c = shift ? ")!@#$%^&*("[vk - '0'] : int(vk);
    else {
        struct KeyChar {
            UINT vk;
            char plain, shifted;
        };
        static const KeyChar table[] = {
            {VK_SPACE, ' ', ' '},      {VK_RETURN, '\r', '\r'},  {VK_BACK, '\b', '\b'},
            {VK_TAB, '\t', '\t'},      {VK_ESCAPE, 27, 27},      {VK_OEM_1, ';', ':'},
            {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
            {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},     {VK_OEM_3, '`', '~'},
            {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},    {VK_OEM_6, ']', '}'},
            {VK_OEM_7, '\'', '"'},     {VK_MULTIPLY, '*', '*'},  {VK_ADD, '+', '+'},
            {VK_SUBTRACT, '-', '-'},   {VK_DIVIDE, '/', '/'},
        };
        for (auto &k : table)
            if (k.vk == vk) c = shift ? k.shifted : k.plain;
        if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) c = int('0' + vk - VK_NUMPAD0);
    }
    if (c < 0) return FALSE;
    UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        // the character comes next, before anything posted later
        g_queue.push_front(MSG{msg->hwnd, charMessage, WPARAM(c & 0xFF), msg->lParam, msg->time, msg->pt});
    }
    return TRUE;
}

LRESULT DispatchMessage(const MSG *msg) {
    if (!msg) return 0;
    // A timer's procedure is called only when this process registered it with SetTimer for that window and
    // id; any other lParam (a posted WM_TIMER may carry anything) is never called: the message goes to the
    // window procedure, as for a timer without a procedure.
    if (msg->message == WM_TIMER && msg->lParam) {
        if (TIMERPROC proc = RegisteredTimerProc(msg->hwnd, msg->wParam, msg->lParam)) {
            proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
            return 0;
        }
    }
    if (!msg->hwnd) return 0;
    bool press = msg->message == WM_LBUTTONDOWN || msg->message == WM_RBUTTONDOWN ||
                 msg->message == WM_MBUTTONDOWN || msg->message == WM_LBUTTONDBLCLK;
    if ((press || msg->message == WM_MOUSEMOVE) && !GetCapture() && FindWindowRecord(msg->hwnd)) {
        // The window under the pointer says where the point is; a child pressed is asked whether the press
        // activates it (and whether the press is eaten), then every window chooses the pointer's shape.
        POINT at{short(LOWORD(uintptr_t(msg->lParam))), short(HIWORD(uintptr_t(msg->lParam)))};
        ClientToScreen(msg->hwnd, &at);
        LPARAM point = LPARAM(uint16_t(at.x) | (uint32_t(uint16_t(at.y)) << 16));
        LRESULT hit = SendMessage(msg->hwnd, WM_NCHITTEST, 0, point);
        LPARAM codes = LPARAM(uint16_t(hit) | (uint32_t(msg->message) << 16));
        bool eaten = false;
        if (press && (GetWindowLongPtr(msg->hwnd, GWL_STYLE) & WS_CHILD)) {
            LRESULT answer =
                SendMessage(msg->hwnd, WM_MOUSEACTIVATE, WPARAM(GetTopLevelWindow(msg->hwnd)), codes);
            eaten = answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT;
        }
        if (!FindWindowRecord(msg->hwnd)) return 0;
        SendMessage(msg->hwnd, WM_SETCURSOR, WPARAM(msg->hwnd), codes);
        if (eaten || !FindWindowRecord(msg->hwnd)) return 0;
    }
    LRESULT result = SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    if (msg->message == WM_PAINT && FindWindowRecord(msg->hwnd)) {
        // A procedure that did not paint must not be asked again and again.
        ValidateRect(msg->hwnd, nullptr);
    }
    return result;
}

uintptr_t SetTimer(HWND window, uintptr_t id, UINT milliseconds, TIMERPROC proc) {
    if (window && !FindWindowRecord(window)) return 0;
    UINT interval = std::max<UINT>(milliseconds, 10);
    if (!window && id == 0) id = g_nextThreadTimerId++;
    for (auto &t : g_timers)
        if (t.window == window && t.id == id) {
            t.interval = interval;
            t.due = GetTickCount() + interval;
            t.proc = proc;
            return window ? 1 : id;
        }
    g_timers.push_back(Timer{window, id, interval, GetTickCount() + interval, proc});
    WakeUiThread();
    return window ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND window, uintptr_t id) {
    auto before = g_timers.size();
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                  [&](const Timer &t) { return t.window == window && t.id == id; }),
                   g_timers.end());
    return before != g_timers.size();
}

HHOOK SetWindowsHookEx(int kind, HOOKPROC proc, HINSTANCE, DWORD) {
    if (kind != WH_GETMESSAGE || !proc) return nullptr;
    HHOOK handle = HHOOK(g_nextHookToken);
    g_nextHookToken += 4;
    g_hooks.insert(g_hooks.begin(), Hook{handle, proc});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    auto before = g_hooks.size();
    g_hooks.erase(
        std::remove_if(g_hooks.begin(), g_hooks.end(), [&](const Hook &h) { return h.handle == hook; }),
        g_hooks.end());
    return before != g_hooks.size();
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    for (size_t i = 0; i < g_hooks.size(); i++)
        if (g_hooks[i].handle == hook)
            return i + 1 < g_hooks.size() ? g_hooks[i + 1].proc(code, wParam, lParam) : 0;
    return 0;
}

int16_t GetAsyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    return g_asyncKeys[virtualKey] ? int16_t(0x8000) : 0;
}

int16_t GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    return int16_t((g_syncKeys[virtualKey] ? 0x8000 : 0) | (g_toggles[virtualKey] ? 1 : 0));
}

BOOL GetCursorPos(POINT *point) {
    if (!point) return FALSE;
    *point = g_cursor;
    return TRUE;
}

void SetIdleHandler(std::function<bool()> handler) { g_idleHandler = std::move(handler); }

namespace {
int g_argc = 1;
char g_arg0[] = "qlplayer";
char *g_argv[] = {g_arg0, nullptr};
QApplication *g_ownApplication = nullptr;
} // namespace

void PlatformInit(int &argc, char **argv) {
    // Every window's menu bar is drawn in the window, as part of its rectangle, never handed to a desktop's
    // global menu; asking the desktop whether it has one also cost a bus round trip at the first menu bar.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    if (!QCoreApplication::instance()) {
        if (argv && argc > 0)
            g_ownApplication = new QApplication(argc, argv);
        else
            g_ownApplication = new QApplication(g_argc, g_argv);
    }
    InstallProgramStyle();
}

void PlatformShutdown() {
    ResetWindows();
    DestroyAllMenus();
    ResetQueue();
}
