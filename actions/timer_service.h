// The timer service: one-shot millisecond timers for the sprite engine. A timer that expires marks its
// record fired and posts WM_USER + 1 to the card window, whose handling steps the sprites. Everything runs on
// the user-interface thread: a 1 ms window timer walks the list of due times, so no record is ever written
// from another thread or after it was freed.
#pragma once

#include "platform/window/window.h"

#include <cstdint>

constexpr UINT kTimerWakeMessage = WM_USER + 1;

// Owned by the caller (a sprite holds three); the service uses these two fields only.
struct TimerRecord {
    uint32_t id = 0;   // nonzero while a timer is pending
    uint8_t fired = 0; // set by the service, cleared by the owner
};

int InitTimers(); // always 1
void RegisterTimer(TimerRecord *record);
int StartTimer(TimerRecord *record, uint32_t milliseconds); // 0 for a record never registered
void StopTimer(TimerRecord *record);
void KillTimerRecord(TimerRecord *record);
bool IsTimerRunning(const TimerRecord *record);
// The 1 ms timer's procedure; the action runner's wait calls it with the current time too.
void TickTimerProc(HWND window, UINT message, uintptr_t id, DWORD time);
void ShutdownTimers(); // every node freed and the window timer killed
