// Memory references. The table is one movable, zero-filled system block of handles, 200 entries at start and
// 200 more each time it is full, up to 32,767 (references are 16-bit and the counters signed 16-bit). A free
// entry holds 0. References are handed out round-robin from the entry taken last, so a freed reference comes
// back only when the search wraps round to it. Each block is a u32 data size, the data and the guard
// 0xFACEBEEF; the guard is rewritten after every resize and never checked. A deferred block is an empty
// block whose entry also holds a fill: every call that reaches the block through the table runs the fill
// first (cleared before it runs, so the fill itself sees the plain block), except the calls that only ask
// whether the reference is alive or drop it.
#include "core/memref.h"

#include "core/alert.h"
#include "core/localization.h"
#include "platform/dialogs/dialogs.h"
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kTableGrowth = 200;
constexpr int32_t kMaxMemRefs = 32767;
constexpr uint32_t kSizeWordBytes = 4;
constexpr uint32_t kBlockOverhead = 8; // size word and guard
constexpr uint32_t kMaxDataSize = UINT32_MAX - kBlockOverhead;
constexpr uint32_t kGuard = 0xFACEBEEF;
constexpr UINT kTableFullString = 4067;   // "Couldn't resize MemRefs"
constexpr UINT kOutOfMemoryString = 4134; // "Quillion has run out of RAM memory"

HGLOBAL gTable = nullptr;
HGLOBAL *gEntries = nullptr; // the table's data: the table stays locked while it exists
int32_t gCapacity = 0;       // entries in the table
int32_t gInUse = 0;          // entries holding a block
int32_t gHint = 0;           // the entry taken last; the search for a free one starts here

struct DeferredFill {
    MemRefFill fill;
    uintptr_t cookie;
};
std::vector<DeferredFill> gDeferred; // by entry; empty until the first deferred block
int32_t gDeferredCount = 0;

// The block of a reference as the table holds it, without running a fill.
HGLOBAL RawTableEntry(MemRef ref) {
    if (gEntries == nullptr || ref == 0 || ref > gCapacity) return nullptr;
    return gEntries[ref - 1];
}

bool HasFill(MemRef ref) {
    return gDeferredCount > 0 && ref != 0 && size_t(ref) <= gDeferred.size() && gDeferred[ref - 1].fill;
}

void DropFill(MemRef ref) {
    if (!HasFill(ref)) return;
    gDeferred[ref - 1] = {};
    gDeferredCount--;
}

void RunFill(MemRef ref) {
    DeferredFill pending = gDeferred[ref - 1];
    DropFill(ref);
    pending.fill(ref, pending.cookie);
}

HGLOBAL TableEntry(MemRef ref) {
    if (HasFill(ref) && RawTableEntry(ref) != nullptr) RunFill(ref);
    return RawTableEntry(ref);
}

void SetTableEntry(MemRef ref, HGLOBAL block) { gEntries[ref - 1] = block; }

// The stored data size, bounded by what the system block really holds.
uint32_t StoredSize(HGLOBAL block) {
    size_t systemSize;
    auto *base = static_cast<const unsigned char *>(GlobalAddress(block, &systemSize));
    if (base == nullptr || systemSize < kBlockOverhead) return 0;
    uint32_t size;
    std::memcpy(&size, base, sizeof size);
    if (size > systemSize - kBlockOverhead) size = uint32_t(systemSize - kBlockOverhead);
    return size;
}

void WriteSizeAndGuard(unsigned char *base, uint32_t size) {
    std::memcpy(base, &size, sizeof size);
    std::memcpy(base + kSizeWordBytes + size, &kGuard, sizeof kGuard);
}

void UnlockFully(HGLOBAL block) {
    for (UINT locks = GlobalFlags(block) & GMEM_LOCKCOUNT; locks > 0; locks--) GlobalUnlock(block);
}

void ShowTableFullBox() {
    char text[80];
    LoadResString(kTableFullString, text, sizeof text);
    MessageBox(nullptr, text, nullptr, MB_OK);
}

// Raises the table by 200 entries (at most to 32,767); false, with the table as it was, when it cannot grow.
bool GrowTable() {
    if (gCapacity >= kMaxMemRefs) {
        ShowTableFullBox();
        return false;
    }
    int32_t capacity = gCapacity + kTableGrowth;
    if (capacity > kMaxMemRefs) capacity = kMaxMemRefs;
    HGLOBAL table = GlobalReAlloc(gTable, size_t(capacity) * sizeof(HGLOBAL), GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (table == nullptr) {
        ShowTableFullBox();
        return false;
    }
    gTable = table;
    gEntries = static_cast<HGLOBAL *>(GlobalLock(table)); // its new place; the lock count stays one
    GlobalUnlock(table);
    gCapacity = capacity;
    return true;
}

// Replaces the removeCount bytes at offset by sourceCount bytes from source followed by padCount bytes of 0.
// The block is resized once; a growth happens before anything moves, so a refused growth leaves the target as
// it was, and a shrink (which the system never refuses) comes last. Source bytes inside the target itself are
// copied aside first, since the resize and the move shift them.
int EditRange(MemRef target, uint32_t offset, uint32_t removeCount, const void *source, uint32_t sourceCount,
              uint32_t padCount) {
    HGLOBAL block = TableEntry(target);
    if (block == nullptr) return -1;
    uint32_t size = StoredSize(block);
    if (offset > size || removeCount > size - offset) return -1;
    if (sourceCount > 0 && source == nullptr) return -1;
    uint64_t insertCount = uint64_t(sourceCount) + padCount;
    uint64_t newSize = uint64_t(size) - removeCount + insertCount;
    if (newSize > kMaxDataSize) return -1;

    void *aside = nullptr;
    if (sourceCount > 0 && insertCount != removeCount) {
        size_t systemSize;
        auto *base = static_cast<unsigned char *>(GlobalAddress(block, &systemSize));
        if (base == nullptr) return -1;
        uintptr_t blockStart = reinterpret_cast<uintptr_t>(base);
        uintptr_t blockEnd = blockStart + systemSize;
        uintptr_t sourceStart = reinterpret_cast<uintptr_t>(source);
        if (sourceStart > UINTPTR_MAX - sourceCount) return -1;
        uintptr_t sourceEnd = sourceStart + sourceCount;
        if (sourceStart < blockEnd && sourceEnd > blockStart) {
            if (sourceStart < blockStart + kSizeWordBytes || sourceEnd > blockStart + kSizeWordBytes + size)
                return -1; // reaches past the target's data
            aside = std::malloc(sourceCount);
            if (aside == nullptr) return -1;
            std::memcpy(aside, source, sourceCount);
            source = aside;
        }
    }

    if (newSize > size && SetMemRefSize(target, uint32_t(newSize)) != 0) {
        std::free(aside);
        return -1;
    }
    auto *data = static_cast<unsigned char *>(LockMemRef(target));
    if (data == nullptr) {
        std::free(aside);
        return -1;
    }
    if (insertCount != removeCount)
        std::memmove(data + offset + insertCount, data + offset + removeCount, size - offset - removeCount);
    if (sourceCount > 0) std::memmove(data + offset, source, sourceCount);
    if (padCount > 0) std::memset(data + offset + sourceCount, 0, padCount);
    UnlockMemRef(target);
    std::free(aside);
    if (newSize < size) return SetMemRefSize(target, uint32_t(newSize));
    return 0;
}

} // namespace

int InitMemRefs() {
    if (gTable != nullptr) return 1;
    gTable = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size_t(kTableGrowth) * sizeof(HGLOBAL));
    if (gTable == nullptr) return 0;
    gEntries = static_cast<HGLOBAL *>(GlobalLock(gTable));
    gCapacity = kTableGrowth;
    gInUse = 0;
    gHint = 0;
    return 1;
}

void DisposeAllMemRefs() {
    if (gTable == nullptr) return;
    for (int32_t entry = gCapacity; entry >= 1; entry--) {
        HGLOBAL block = RawTableEntry(MemRef(entry));
        if (block == nullptr) continue;
        UnlockFully(block);
        GlobalFree(block);
        SetTableEntry(MemRef(entry), nullptr);
    }
    GlobalFree(gTable);
    gTable = nullptr;
    gEntries = nullptr;
    gDeferred.clear();
    gDeferredCount = 0;
    gCapacity = 0;
    gInUse = 0;
    gHint = 0;
}

bool AreMemRefsInitialized() { return gTable != nullptr; }

int32_t CountLiveMemRefs() { return gInUse; }

int32_t GetMemRefTableCapacity() { return gCapacity; }

MemRef NewMemRef(uint32_t size) {
    if (gTable == nullptr || size > kMaxDataSize) return 0;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size_t(size) + kBlockOverhead);
    if (block == nullptr) return 0;
    size_t systemSize;
    auto *base = static_cast<unsigned char *>(GlobalAddress(block, &systemSize));
    if (base == nullptr) {
        GlobalFree(block);
        return 0;
    }
    WriteSizeAndGuard(base, size);
    MemRef ref = AddMemRef(block);
    if (ref == 0) GlobalFree(block);
    return ref;
}

MemRef AddMemRef(HGLOBAL block) {
    if (gTable == nullptr || block == nullptr) return 0;
    if (gInUse >= gCapacity && !GrowTable()) return 0;
    while (gEntries[gHint] != nullptr) gHint = (gHint + 1) % gCapacity; // one is free: in use < capacity
    gEntries[gHint] = block;
    gInUse++;
    return MemRef(gHint + 1);
}

void *LockMemRef(MemRef ref) {
    HGLOBAL block = TableEntry(ref);
    if (block == nullptr || GlobalSize(block) < kBlockOverhead) return nullptr;
    auto *base = static_cast<unsigned char *>(GlobalLock(block));
    return base == nullptr ? nullptr : base + kSizeWordBytes;
}

void UnlockMemRef(MemRef ref) {
    HGLOBAL block = TableEntry(ref);
    if (block != nullptr) GlobalUnlock(block);
}

void DisposeMemRef(MemRef ref) {
    HGLOBAL block = RawTableEntry(ref);
    if (block == nullptr) return;
    DropFill(ref);
    UnlockFully(block);
    GlobalFree(block);
    SetTableEntry(ref, nullptr);
    gInUse--;
}

void DisposeMemRefAndClear(MemRef *ref) {
    if (ref == nullptr || *ref == 0) return;
    DisposeMemRef(*ref);
    *ref = 0;
}

uint32_t GetMemRefSize(MemRef ref) {
    HGLOBAL block = TableEntry(ref);
    return block == nullptr ? 0 : StoredSize(block);
}

int SetMemRefSize(MemRef ref, uint32_t size) {
    HGLOBAL block = TableEntry(ref);
    if (block == nullptr || size > kMaxDataSize) return -1;
    uint32_t oldSize = StoredSize(block);
    HGLOBAL moved = GlobalReAlloc(block, size_t(size) + kBlockOverhead, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (moved == nullptr) return -1;
    SetTableEntry(ref, moved);
    size_t systemSize;
    auto *base = static_cast<unsigned char *>(GlobalAddress(moved, &systemSize));
    if (base == nullptr) return -1;
    if (size > oldSize) { // the old guard now lies in the data: growth reads as zero
        uint32_t oldGuardEnd = size - oldSize < sizeof kGuard ? size : oldSize + uint32_t(sizeof kGuard);
        std::memset(base + kSizeWordBytes + oldSize, 0, oldGuardEnd - oldSize);
    }
    WriteSizeAndGuard(base, size);
    return 0;
}

bool IsMemRefInUse(MemRef ref) { return RawTableEntry(ref) != nullptr; }

bool IsMemRefPurged(MemRef ref) {
    HGLOBAL block = RawTableEntry(ref);
    return block != nullptr && (GlobalFlags(block) & GMEM_DISCARDED) != 0;
}

HGLOBAL GetMemRefGlobal(MemRef ref) { return TableEntry(ref); }

HGLOBAL GetMemRefHandle(MemRef ref) { return TableEntry(ref); }

int MemRefsEqual(MemRef a, MemRef b) {
    auto *dataA = static_cast<const unsigned char *>(LockMemRef(a));
    if (dataA == nullptr) return 0;
    auto *dataB = static_cast<const unsigned char *>(LockMemRef(b));
    if (dataB == nullptr) {
        UnlockMemRef(a);
        return 0;
    }
    uint32_t size = GetMemRefSize(a);
    int equal = size == GetMemRefSize(b) && (size == 0 || std::memcmp(dataA, dataB, size) == 0) ? 1 : 0;
    UnlockMemRef(b);
    UnlockMemRef(a);
    return equal;
}

MemRef NewDeferredMemRef(MemRefFill fill, uintptr_t cookie) {
    if (fill == nullptr) return 0;
    MemRef ref = NewMemRef(0);
    if (ref == 0) return 0;
    if (gDeferred.size() < size_t(gCapacity)) gDeferred.resize(size_t(gCapacity));
    gDeferred[ref - 1] = {fill, cookie};
    gDeferredCount++;
    return ref;
}

bool IsMemRefDeferred(MemRef ref) { return HasFill(ref); }

bool IsMemRefDeferredBy(MemRef ref, MemRefFill fill, uintptr_t cookie) {
    return HasFill(ref) && gDeferred[ref - 1].fill == fill && gDeferred[ref - 1].cookie == cookie;
}

uintptr_t GetMemRefFillCookie(MemRef ref, MemRefFill fill) {
    return HasFill(ref) && gDeferred[ref - 1].fill == fill ? gDeferred[ref - 1].cookie : 0;
}

void FillMemRef(MemRef ref) { TableEntry(ref); }

int32_t CountDeferredMemRefs() { return gDeferredCount; }

int CopyMemRef(MemRef *ref) {
    if (ref == nullptr || !IsMemRefInUse(*ref)) return -1;
    uint32_t size = GetMemRefSize(*ref);
    MemRef copy = NewMemRef(size);
    if (copy == 0) return -1;
    if (size > 0) {
        auto *from = static_cast<const unsigned char *>(LockMemRef(*ref));
        auto *to = static_cast<unsigned char *>(LockMemRef(copy));
        if (from != nullptr && to != nullptr) std::memcpy(to, from, size);
        if (to != nullptr) UnlockMemRef(copy);
        if (from != nullptr) UnlockMemRef(*ref);
    }
    *ref = copy;
    return 0;
}

int InsertMemRefBytes(MemRef target, const void *source, uint32_t offset, uint32_t count) {
    return EditRange(target, offset, 0, source, count, 0);
}

int InsertMemRef(MemRef target, MemRef source, uint32_t offset, bool pad) {
    const void *data = LockMemRef(source);
    if (data == nullptr) return -1;
    uint32_t size = GetMemRefSize(source);
    int status = EditRange(target, offset, 0, data, size, pad && (size & 1) ? 1 : 0);
    UnlockMemRef(source);
    return status;
}

int AppendMemRef(MemRef source, MemRef target) {
    return InsertMemRef(target, source, GetMemRefSize(target), false);
}

int DeleteMemRefBytes(MemRef target, uint32_t offset, uint32_t count) {
    return EditRange(target, offset, count, nullptr, 0, 0);
}

MemRef CutMemRefBytes(MemRef target, uint32_t offset, uint32_t count) {
    uint32_t size = GetMemRefSize(target);
    if (!IsMemRefInUse(target) || offset > size || count > size - offset) return 0;
    MemRef cut = NewMemRef(count);
    if (cut == 0) return 0;
    if (count > 0) {
        auto *from = static_cast<const unsigned char *>(LockMemRef(target));
        auto *to = static_cast<unsigned char *>(LockMemRef(cut));
        if (from != nullptr && to != nullptr) std::memcpy(to, from + offset, count);
        if (to != nullptr) UnlockMemRef(cut);
        if (from != nullptr) UnlockMemRef(target);
    }
    if (DeleteMemRefBytes(target, offset, count) != 0) {
        DisposeMemRef(cut);
        return 0;
    }
    return cut;
}

// One resize to the final size: a larger source first grows the target (a refused growth leaves it as it
// was), then the bytes move in place, so no later step can fail and lose the range.
int ReplaceMemRefBytes(MemRef target, MemRef source, uint32_t offset, uint32_t count) {
    const void *data = LockMemRef(source);
    if (data == nullptr) return -1;
    int status = EditRange(target, offset, count, data, GetMemRefSize(source), 0);
    UnlockMemRef(source);
    return status;
}

MemRef MemRefFromGlobal(HGLOBAL block) {
    if (block == nullptr || (GlobalFlags(block) & GMEM_DISCARDED) != 0) return 0;
    size_t size = GlobalSize(block);
    if (size > kMaxDataSize) return 0;
    auto *from = static_cast<const unsigned char *>(GlobalLock(block));
    if (from == nullptr) return 0;
    MemRef ref = NewMemRef(uint32_t(size));
    if (ref != 0 && size > 0) {
        auto *to = static_cast<unsigned char *>(LockMemRef(ref));
        if (to != nullptr) {
            std::memcpy(to, from, size);
            UnlockMemRef(ref);
        }
    }
    GlobalUnlock(block);
    return ref;
}

HGLOBAL GlobalFromMemRef(MemRef ref) {
    auto *from = static_cast<const unsigned char *>(LockMemRef(ref));
    if (from == nullptr) return nullptr;
    uint32_t size = GetMemRefSize(ref);
    HGLOBAL block = NewGlobalOrAlert(size);
    if (block != nullptr && size > 0) {
        auto *to = static_cast<unsigned char *>(GlobalLock(block));
        if (to != nullptr) {
            std::memcpy(to, from, size);
            GlobalUnlock(block);
        }
    }
    UnlockMemRef(ref);
    return block;
}

HGLOBAL NewGlobalOrAlert(size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (block != nullptr) return block;
    GlobalCompact(size);
    block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (block != nullptr) return block;
    char text[256];
    LoadResString(kOutOfMemoryString, text, sizeof text);
    ShowErrorBox(text);
    return nullptr;
}

void *NewLockedGlobal(HGLOBAL *block, size_t size) {
    if (block == nullptr) return nullptr;
    *block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (*block == nullptr) return nullptr;
    void *data = GlobalLock(*block);
    if (data == nullptr) {
        GlobalFree(*block);
        *block = nullptr;
    }
    return data;
}

void FreeLockedGlobal(HGLOBAL block, bool locked) {
    if (block == nullptr) return;
    if (locked) GlobalUnlock(block);
    GlobalFree(block);
}

void FreeGlobalFully(HGLOBAL block) {
    if (block == nullptr) return;
    UnlockFully(block);
    GlobalFree(block);
}

void BlockMove(const void *source, void *destination, uint32_t count) {
    if (count == 0 || source == destination) return;
    std::memmove(destination, source, count); // copies downward when the destination lies above the source
}

void ZeroBytes(void *destination, uint32_t count) {
    if (count > 0) std::memset(destination, 0, count);
}

void FillBytes(void *destination, uint8_t value, uint32_t count) {
    if (count > 0) std::memset(destination, value, count);
}
