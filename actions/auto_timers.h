// Automatic timers: the timed action blocks of the card on screen (the card's and the stack's click actions
// and every item of the card, shared background items included) collected into a table of at most 20
// entries, counted down in tenths of a second by the card window's idle tick and run when due. Timers count
// only in the browse tool and while the stack's automatic-timers flag is on.
#pragma once

#include "core/memref.h"
#include "platform/window/window.h"

#include <cstdint>

constexpr uint32_t kAutoTimerCapacity = 20;
// ActionBlock fields of a timer
constexpr uint32_t kBlockIdOffset = 2;
constexpr uint32_t kBlockTimerDelayOffset = 24; // u16: bit 0x1000 tenths (value - 4096), else seconds
constexpr uint32_t kBlockTimerModeOffset = 26;  // u16: 0 none, 1 once, 2 repeating
constexpr uint16_t kTimerDelayInTenths = 0x1000;
constexpr uint16_t kTimerModeOnce = 1, kTimerModeRepeating = 2;
constexpr uint32_t kTicksPerTenth = 6; // a tick is 17 ms

// One entry of the table, five u32 as the table holds them.
struct AutoTimerEntry {
    int32_t objectId;  // the block's id, sign-extended; 0 a free entry
    uint32_t isAction; // 1 for card, stack, graphic and text object timers ('Actn'), 0 for buttons
    int32_t remaining; // tenths of a second
    uint32_t reload;   // tenths of a second
    uint32_t repeat;
};

void StartCardTimers();
void ClearTimers();
int AddTimerForActionId(uint16_t actionId);
int AddTimerForBlock(const uint8_t *block, uint32_t size, bool isAction); // 1 when added
void IdleTimers(HWND window, bool enabled);
void FireDueTimers(HWND window, bool enabled);
void DisposeTimerTable();

// Gives the card display and the action runner the timers, the timer service and the frame animations.
void InstallTimers();

// For tests and host requests: the entries in use (none before the first card).
uint32_t GetAutoTimerCount();
bool GetAutoTimerEntry(uint32_t index, AutoTimerEntry *entry);
