// System memory blocks over the C heap. Each block is a record in a table of slots that never moves: slots
// are made in chunks of 4,096, and a chunk, once made, stays until the program ends. A handle names its slot
// and the slot's generation, which rises each time the slot's block is freed, so a stale or made-up handle
// names nothing and is refused without being followed. Freed slots are taken again oldest first, so a slot
// comes back only after every other free slot has been used, and its generation has moved on.
//
// Every call comes from the user-interface thread: the audio device callback, the decoders and the process
// reaper never touch system blocks. Nothing here takes a lock, and locking a block costs a few loads.
//
// A block keeps room to grow: a resize within the room stays where it is, and a growth past it takes half as
// much again, so a table grown one entry at a time is copied a bounded number of times in all. Sanitized
// builds move the data to a fresh allocation on every resize instead, so the sanitizers catch an address kept
// across a resize (a test may choose either way).
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QL_RESIZE_MOVES_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QL_RESIZE_MOVES_BLOCKS 1
#endif
#endif
#ifndef QL_RESIZE_MOVES_BLOCKS
#define QL_RESIZE_MOVES_BLOCKS 0
#endif

namespace {

bool gResizeMovesBlocks = QL_RESIZE_MOVES_BLOCKS != 0;

struct GlobalBlock {
    unsigned char *data = nullptr; // null when the slot is free; at least one byte for an empty block
    size_t size = 0;               // the size the block was asked for
    size_t capacity = 0;           // bytes allocated
    UINT flags = 0;
    unsigned lockCount = 0;
    uint32_t generation = 1;
    uint32_t nextFree = 0; // slot number of the next free slot, 0 at the end of the list
};

// A handle: the slot number (from 1) in bits 4 to 31, the slot's generation in bits 32 to 63. The low four
// bits are 0, as in any handle the system gives out.
constexpr unsigned kSlotShift = 4;
constexpr uint32_t kChunkSlots = 4096;
constexpr uint32_t kMaxChunks = 4096; // 16,777,216 blocks alive at once

struct GlobalRegistry {
    GlobalBlock *chunks[kMaxChunks] = {};
    uint32_t slotsMade = 0;               // slots 1..slotsMade exist
    uint32_t firstFree = 0, lastFree = 0; // the free list, oldest first
    size_t live = 0;
    bool (*shouldFail)(size_t size) = nullptr;
};

GlobalRegistry gRegistry;

GlobalBlock &SlotAt(uint32_t slot) {
    return gRegistry.chunks[(slot - 1) / kChunkSlots][(slot - 1) % kChunkSlots];
}

HGLOBAL HandleOf(uint32_t slot, const GlobalBlock &block) {
    return reinterpret_cast<HGLOBAL>((uintptr_t(block.generation) << 32) | (uintptr_t(slot) << kSlotShift));
}

// The live block a handle names, or null.
GlobalBlock *FindBlock(HGLOBAL h) {
    uintptr_t token = reinterpret_cast<uintptr_t>(h);
    uint32_t slot = uint32_t(token >> kSlotShift) & 0x0FFFFFFF;
    if ((token & ((uintptr_t(1) << kSlotShift) - 1)) != 0 || slot == 0 || slot > gRegistry.slotsMade)
        return nullptr;
    GlobalBlock &block = SlotAt(slot);
    if (block.data == nullptr || block.generation != uint32_t(token >> 32)) return nullptr;
    return &block;
}

// A free slot, made when none is left; 0 when the table is full or memory has run out.
uint32_t TakeSlot() {
    GlobalRegistry &r = gRegistry;
    if (r.firstFree != 0) {
        uint32_t slot = r.firstFree;
        r.firstFree = SlotAt(slot).nextFree;
        if (r.firstFree == 0) r.lastFree = 0;
        SlotAt(slot).nextFree = 0;
        return slot;
    }
    if (r.slotsMade % kChunkSlots == 0) {
        uint32_t chunk = r.slotsMade / kChunkSlots;
        if (chunk >= kMaxChunks) return 0;
        r.chunks[chunk] = new (std::nothrow) GlobalBlock[kChunkSlots];
        if (r.chunks[chunk] == nullptr) return 0;
    }
    return ++r.slotsMade;
}

void GiveBackSlot(uint32_t slot) {
    GlobalRegistry &r = gRegistry;
    GlobalBlock &block = SlotAt(slot);
    block.generation++;
    block.nextFree = 0;
    if (r.lastFree != 0)
        SlotAt(r.lastFree).nextFree = slot;
    else
        r.firstFree = slot;
    r.lastFree = slot;
}

uint32_t SlotOf(HGLOBAL h) { return uint32_t(reinterpret_cast<uintptr_t>(h) >> kSlotShift) & 0x0FFFFFFF; }

bool AllocationRefused(size_t size) { return gRegistry.shouldFail != nullptr && gRegistry.shouldFail(size); }

// The room a block growing to size gets: half as much again as it had, or the size when that is more.
size_t GrownCapacity(size_t capacity, size_t size) {
    size_t grown = capacity + capacity / 2;
    return grown > size ? grown : size;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t size) {
    if (AllocationRefused(size)) return nullptr;
    size_t allocated = size == 0 ? 1 : size;
    auto *data = static_cast<unsigned char *>((flags & GMEM_ZEROINIT) ? std::calloc(allocated, 1)
                                                                      : std::malloc(allocated));
    if (data == nullptr) return nullptr;
    uint32_t slot = TakeSlot();
    if (slot == 0) {
        std::free(data);
        return nullptr;
    }
    GlobalBlock &block = SlotAt(slot);
    block.data = data;
    block.size = size;
    block.capacity = allocated;
    block.flags = flags;
    block.lockCount = 0;
    gRegistry.live++;
    return HandleOf(slot, block);
}

HGLOBAL GlobalReAlloc(HGLOBAL h, size_t size, UINT flags) {
    GlobalBlock *block = FindBlock(h);
    if (block == nullptr) return nullptr;
    size_t oldSize = block->size;
    bool grows = size > oldSize;
    if (grows && AllocationRefused(size)) return nullptr;
    if (gResizeMovesBlocks) {
        auto *data = static_cast<unsigned char *>(std::malloc(size == 0 ? 1 : size));
        if (data == nullptr) {
            if (grows) return nullptr;
            block->size = size; // a shrink keeps the old allocation when no fresh one can be had
            return h;
        }
        std::memcpy(data, block->data, grows ? oldSize : size);
        std::free(block->data);
        block->data = data;
        block->capacity = size == 0 ? 1 : size;
    } else if (size > block->capacity) {
        size_t capacity = GrownCapacity(block->capacity, size);
        void *data = std::realloc(block->data, capacity);
        if (data == nullptr) data = std::realloc(block->data, capacity = size);
        if (data == nullptr) return nullptr;
        block->data = static_cast<unsigned char *>(data);
        block->capacity = capacity;
    } else if (size < block->capacity / 4) { // a block that shrank a long way gives the room back
        size_t capacity = size == 0 ? 1 : size;
        if (void *data = std::realloc(block->data, capacity)) {
            block->data = static_cast<unsigned char *>(data);
            block->capacity = capacity;
        }
    }
    if (grows) {
        if (flags & GMEM_ZEROINIT)
            std::memset(block->data + oldSize, 0, size - oldSize);
        else
            std::memset(block->data + oldSize, 0xCD, size - oldSize); // undefined growth, made visible
    }
    block->size = size;
    return h;
}

void *GlobalLock(HGLOBAL h) {
    GlobalBlock *block = FindBlock(h);
    if (block == nullptr) return nullptr;
    block->lockCount++;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL h) {
    GlobalBlock *block = FindBlock(h);
    if (block == nullptr || block->lockCount == 0) return FALSE;
    block->lockCount--;
    return block->lockCount > 0 ? TRUE : FALSE;
}

size_t GlobalSize(HGLOBAL h) {
    GlobalBlock *block = FindBlock(h);
    return block == nullptr ? 0 : block->size;
}

void *GlobalAddress(HGLOBAL h, size_t *size) {
    GlobalBlock *block = FindBlock(h);
    *size = block == nullptr ? 0 : block->size;
    return block == nullptr ? nullptr : block->data;
}

UINT GlobalFlags(HGLOBAL h) {
    GlobalBlock *block = FindBlock(h);
    if (block == nullptr) return 0;
    return block->lockCount > GMEM_LOCKCOUNT ? GMEM_LOCKCOUNT : block->lockCount;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    if (h == nullptr) return nullptr;
    GlobalBlock *block = FindBlock(h);
    if (block == nullptr) return h;
    std::free(block->data);
    block->data = nullptr;
    block->size = block->capacity = 0;
    block->lockCount = 0;
    GiveBackSlot(SlotOf(h));
    gRegistry.live--;
    return nullptr;
}

size_t GlobalCompact(size_t) { return 0x7FFFFFFF; }

void SetAllocationFailureHook(bool (*shouldFail)(size_t size)) { gRegistry.shouldFail = shouldFail; }

size_t CountLiveGlobals() { return gRegistry.live; }

bool SetResizeMovesBlocks(bool moves) {
    bool was = gResizeMovesBlocks;
    gResizeMovesBlocks = moves;
    return was;
}
