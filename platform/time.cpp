// Time: the millisecond clock every part of the system reads, counted from the start of the process on the
// steady clock, and the virtual clock that tests switch to. The virtual clock stands still except that each
// read moves it on by a small step (so a busy wait on the clock ends) and Sleep moves it by the time asked.
// All state is atomic: the timer thread reads the clock while the user-interface thread advances it.
#include "platform/time.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::chrono::steady_clock::time_point StartTime() {
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

// Pins the start time while the program's static objects are made, before anyone asks.
const std::chrono::steady_clock::time_point gStartPinned = StartTime();

std::atomic<bool> gVirtual{false};
std::atomic<uint64_t> gVirtualNow{0};
std::atomic<DWORD> gVirtualStep{1};

uint64_t RealMilliseconds() {
    auto elapsed = std::chrono::steady_clock::now() - StartTime();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

} // namespace

DWORD GetTickCount() {
    if (gVirtual.load(std::memory_order_acquire))
        return DWORD(gVirtualNow.fetch_add(gVirtualStep.load(std::memory_order_relaxed)));
    return DWORD(RealMilliseconds()); // wraps after 49.7 days, as the host's count does
}

DWORD TickCount() { return GetTickCount() / 17; }

void Sleep(DWORD milliseconds) {
    if (gVirtual.load(std::memory_order_acquire)) {
        gVirtualNow.fetch_add(milliseconds);
        return;
    }
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void UseVirtualClock(bool on) {
    if (on == gVirtual.load(std::memory_order_acquire)) return;
    if (on) gVirtualNow.store(RealMilliseconds());
    gVirtual.store(on, std::memory_order_release);
}

bool IsVirtualClock() { return gVirtual.load(std::memory_order_acquire); }

void AdvanceVirtualClock(DWORD milliseconds) { gVirtualNow.fetch_add(milliseconds); }

void SetVirtualClockStep(DWORD milliseconds) { gVirtualStep.store(milliseconds, std::memory_order_relaxed); }
