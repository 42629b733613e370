// Automatic timers. The table is one MemRef: a 12-byte head (capacity, count in use, tick of the last
// count-down) and then five-u32 entries. A tenth is six ticks of 17 ms. The count-down keeps the ticks that
// did not make a whole tenth, and a repeating timer keeps the tenths counted past its moment, so timers
// fire on time whatever the rhythm of the idle tick; a firing pass ends when an action rebuilt the
// table (it went to another card), so the new card's timers never fire in the pass that made them.
#include "actions/auto_timers.h"

#include "actions/action_runner.h"
#include "actions/actions_hooks.h"
#include "actions/frame_animations.h"
#include "actions/timer_service.h"
#include "core/memref.h"
#include "display/display_hooks.h"
#include "display/screen_bitmap.h"
#include "platform/time.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/resource_store.h"
#include "stack/stack_format.h"

#include <cstring>

namespace {
constexpr uint32_t kHeadSize = 12, kCapacityOffset = 0, kCountOffset = 4, kLastTickOffset = 8;
constexpr uint32_t kEntrySize = sizeof(AutoTimerEntry);
constexpr int kBrowseToolNumber = 18;

MemRef g_table = 0;
uint32_t g_generation = 0; // grows with every rebuild and clear

int CurrentTool() {
    auto tool = GetDisplayHooks().currentTool;
    return tool ? tool() : kBrowseToolNumber;
}

bool EnsureTable() {
    if (g_table) return true;
    g_table = NewMemRef(kHeadSize + kAutoTimerCapacity * kEntrySize);
    if (!g_table) return false;
    MemRefLock lock(g_table);
    WriteHost32(lock.bytes() + kCapacityOffset, kAutoTimerCapacity);
    return true;
}

AutoTimerEntry *EntriesOf(uint8_t *table) { return reinterpret_cast<AutoTimerEntry *>(table + kHeadSize); }

uint16_t Field16(const uint8_t *p, uint32_t size, uint32_t offset) {
    return offset + 2 <= size ? ReadHost16(p + offset) : 0;
}

// The 'Actn' id held at offset of a record, or 0.
void AddActionAt(const uint8_t *record, uint32_t size, uint32_t offset) {
    if (uint16_t id = Field16(record, size, offset)) AddTimerForActionId(id);
}
} // namespace

void ClearTimers() {
    g_generation++;
    if (!g_table) return;
    MemRefLock lock(g_table);
    uint8_t *t = lock.bytes();
    std::memset(t + kHeadSize, 0, kAutoTimerCapacity * kEntrySize);
    WriteHost32(t + kCountOffset, 0);
}

int AddTimerForBlock(const uint8_t *block, uint32_t size, bool isAction) {
    if (!block || size < kBlockTimerModeOffset + 2 || !g_table) return 0;
    uint16_t mode = ReadHost16(block + kBlockTimerModeOffset);
    if (mode == 0) return 0;
    MemRefLock lock(g_table);
    uint8_t *t = lock.bytes();
    uint32_t count = ReadHost32(t + kCountOffset);
    if (count >= kAutoTimerCapacity) return 0;
    uint16_t delay = ReadHost16(block + kBlockTimerDelayOffset);
    uint32_t tenths =
        (delay & kTimerDelayInTenths) ? uint32_t(delay - kTimerDelayInTenths) : uint32_t(delay) * 10;
    AutoTimerEntry &e = EntriesOf(t)[count];
    e.objectId = int32_t(int16_t(ReadHost16(block + kBlockIdOffset)));
    e.isAction = isAction ? 1 : 0;
    e.repeat = mode == kTimerModeRepeating ? 1 : 0;
    e.reload = tenths;
    e.remaining = int32_t(tenths);
    WriteHost32(t + kLastTickOffset, TickCount());
    WriteHost32(t + kCountOffset, count + 1);
    return 1;
}

int AddTimerForActionId(uint16_t actionId) {
    MemRef data = GetStackResource(FourCC("Actn"), actionId);
    if (!data) return 0;
    MemRefLock lock(data);
    return lock.bytes() ? AddTimerForBlock(lock.bytes(), GetMemRefSize(data), true) : 0;
}

void StartCardTimers() {
    ClearTimers();
    if (!EnsureTable()) return;
    MemRef card = GetCurrentCard();
    if (card) {
        MemRefLock lock(card);
        AddActionAt(lock.bytes(), GetMemRefSize(card), kCardClickActionOffset);
    }
    if (MemRef header = GetStackHeader()) {
        uint16_t id;
        {
            MemRefLock lock(header);
            id = Field16(lock.bytes(), GetMemRefSize(header), kStackClickActionOffset);
        }
        if (id) AddTimerForActionId(id);
    }
    if (!card) return;
    ItemWalk walk;
    BeginItemWalk(&walk, card, true);
    MemRef holder;
    uint32_t offset;
    while (NextWalkItem(&walk, &holder, &offset, true)) {
        const uint8_t *item = GetCardPtr(holder) + offset;
        uint32_t length = ReadHost32(item + kItemLengthOffset); // inside the card: the walker checked it
        switch (ReadHost16(item + kItemKindOffset)) {
        case kItemKindGraphic: AddActionAt(item, length, kGraphicActionOffset); break;
        case kItemKindButton: AddTimerForBlock(item, length, false); break;
        case kItemKindText: AddActionAt(item, length, kTextActionOffset); break;
        default: break;
        }
    }
    EndItemWalk(&walk);
}

void IdleTimers(HWND window, bool enabled) {
    if (!g_table) return;
    uint32_t tenths = 0;
    bool counted = false;
    {
        MemRefLock lock(g_table);
        uint8_t *t = lock.bytes();
        uint32_t now = TickCount(), last = ReadHost32(t + kLastTickOffset);
        uint32_t elapsed = now - last;
        if (elapsed <= kTicksPerTenth) return;
        uint32_t count = ReadHost32(t + kCountOffset);
        if (!enabled || CurrentTool() != kBrowseToolNumber || count == 0) {
            WriteHost32(t + kLastTickOffset, now); // time that passed meanwhile is not counted later
            return;
        }
        tenths = elapsed / kTicksPerTenth;
        // The ticks short of a whole tenth stay for the next count-down.
        WriteHost32(t + kLastTickOffset, last + tenths * kTicksPerTenth);
        AutoTimerEntry *e = EntriesOf(t);
        for (uint32_t i = 0; i < count && i < kAutoTimerCapacity; i++) {
            if (e[i].objectId == 0 || e[i].remaining < 0) continue;
            e[i].remaining -= int32_t(tenths);
            counted = true;
        }
    }
    if (counted) FireDueTimers(window, enabled);
}

void FireDueTimers(HWND window, bool enabled) {
    if (!enabled || CurrentTool() != kBrowseToolNumber || !g_table) return;
    uint32_t generation = g_generation;
    for (uint32_t i = 0;; i++) {
        AutoTimerEntry fire{};
        {
            MemRefLock lock(g_table);
            uint8_t *t = lock.bytes();
            uint32_t count = ReadHost32(t + kCountOffset); // read again: an action may have changed it
            if (i >= count || i >= kAutoTimerCapacity) return;
            AutoTimerEntry &e = EntriesOf(t)[i];
            if (e.objectId == 0 || e.remaining >= 1) continue;
            fire = e;
            if (e.repeat)
                e.remaining += int32_t(e.reload); // tenths counted past the moment stay counted
            else
                e = AutoTimerEntry{};
        }
        if (fire.isAction)
            RunEventAction(uint16_t(fire.objectId), 0, false, 0);
        else
            DoButtonActions(window, uint16_t(fire.objectId), 0);
        // The action went to another card: its timers start from now, in a pass of their own.
        if (g_generation != generation) return;
    }
}

void DisposeTimerTable() {
    DisposeMemRef(g_table);
    g_table = 0;
}

uint32_t GetAutoTimerCount() {
    if (!g_table) return 0;
    MemRefLock lock(g_table);
    return ReadHost32(lock.bytes() + kCountOffset);
}

bool GetAutoTimerEntry(uint32_t index, AutoTimerEntry *entry) {
    if (!g_table || index >= kAutoTimerCapacity) return false;
    MemRefLock lock(g_table);
    *entry = EntriesOf(lock.bytes())[index];
    return index < ReadHost32(lock.bytes() + kCountOffset);
}

void InstallTimers() {
    DisplayHooks &display = GetDisplayHooks();
    display.startCardTimers = [](MemRef) { StartCardTimers(); };
    display.makeFrameAnimationBitmap = [](const uint8_t *entry, uint32_t length) -> HBITMAP {
        if (length < kSubRecordHeadSize) return nullptr;
        auto window = GetActionHooks().cardWindow;
        return MakeFrameAnimationBitmap(entry + kSubRecordHeadSize, length - kSubRecordHeadSize,
                                        window ? window() : nullptr);
    };
    ActionHooks &actions = GetActionHooks();
    actions.startFrameAnimation = [](MemRef header, const ShortRect &rect, uint16_t objectId, MemRef block,
                                     uint32_t position) {
        RECT r;
        ShortRectToRect(rect, r);
        return StartFrameAnimation(header, r, objectId, block, position) != 0;
    };
    actions.stopFrameAnimations = StopFrameAnimations;
    actions.stepFrameAnimations = [](HWND card) { StepFrameAnimations(card, GetCardClipRegion()); };
    actions.isAnimationRunning = [](uint16_t objectId) { return !IsFrameAnimationDone(objectId); };
    actions.timerTick = [] { TickTimerProc(nullptr, 0, 0, GetTickCount()); };
}
