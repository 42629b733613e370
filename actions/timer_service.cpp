// The timer service. Nodes (due time, record) are kept newest first; the 1 ms thread timer lives while the
// list is not empty and a timer was started. An expiry outside the browse tool waits until the browse tool
// is current again, so a timer never stays "running" without firing. Several expiries within one tick post
// one WM_USER + 1, and none while one is still queued.
#include "actions/timer_service.h"

#include "actions/actions_hooks.h"
#include "display/display_hooks.h"
#include "platform/time.h"

#include <list>

namespace {
constexpr int kBrowseToolNumber = 18;
constexpr UINT kTickMilliseconds = 1;

struct TimerNode {
    DWORD due; // GetTickCount; 0 stopped
    TimerRecord *record;
};
std::list<TimerNode> g_nodes; // newest first
uintptr_t g_tickTimer = 0;
uint32_t g_nextId = 1;

TimerNode *NodeOf(const TimerRecord *record) {
    for (TimerNode &node : g_nodes)
        if (node.record == record) return &node;
    return nullptr;
}

int CurrentTool() {
    auto tool = GetDisplayHooks().currentTool;
    return tool ? tool() : kBrowseToolNumber;
}

void TimerTickProc(HWND window, UINT message, uintptr_t id, DWORD) {
    TickTimerProc(window, message, id, GetTickCount());
}

bool IsDue(DWORD due, DWORD time) { return due != 0 && int32_t(time - due) >= 0; }
} // namespace

int InitTimers() { return 1; }

void RegisterTimer(TimerRecord *record) {
    if (!record || NodeOf(record)) return;
    g_nodes.push_front(TimerNode{0, record});
}

int StartTimer(TimerRecord *record, uint32_t milliseconds) {
    TimerNode *node = NodeOf(record);
    if (!node) return 0;
    if (!g_tickTimer) g_tickTimer = SetTimer(nullptr, 0, kTickMilliseconds, TimerTickProc);
    DWORD due = GetTickCount() + milliseconds;
    node->due = due ? due : 1; // 0 means stopped
    if (++g_nextId == 0) g_nextId = 1;
    record->id = g_nextId;
    return 1;
}

void StopTimer(TimerRecord *record) {
    if (TimerNode *node = NodeOf(record)) node->due = 0;
    if (record) record->id = 0;
}

void KillTimerRecord(TimerRecord *record) {
    g_nodes.remove_if([record](const TimerNode &node) { return node.record == record; });
    if (record) record->id = 0;
    if (g_nodes.empty() && g_tickTimer) {
        KillTimer(nullptr, g_tickTimer);
        g_tickTimer = 0;
    }
}

bool IsTimerRunning(const TimerRecord *record) {
    const TimerNode *node = NodeOf(record);
    return node && node->due != 0;
}

void TickTimerProc(HWND, UINT, uintptr_t, DWORD time) {
    if (g_nodes.empty() || CurrentTool() != kBrowseToolNumber) return;
    bool fired = false;
    DWORD firstDue = 0;
    for (TimerNode &node : g_nodes) {
        if (!IsDue(node.due, time)) continue;
        DWORD due = node.due;
        node.due = 0;
        node.record->id = 0;
        if (!node.record->fired) {
            if (!fired) firstDue = due;
            fired = true;
        }
        node.record->fired = 1;
    }
    if (!fired) return;
    auto cardWindow = GetActionHooks().cardWindow;
    HWND card = cardWindow ? cardWindow() : nullptr;
    if (!card) return;
    MSG queued;
    if (PeekMessage(&queued, card, kTimerWakeMessage, kTimerWakeMessage, PM_NOREMOVE) &&
        queued.message == kTimerWakeMessage)
        return;
    PostMessage(card, kTimerWakeMessage, WPARAM(firstDue), LPARAM(time));
}

void ShutdownTimers() {
    g_nodes.clear();
    if (g_tickTimer) KillTimer(nullptr, g_tickTimer);
    g_tickTimer = 0;
}
