// System memory blocks: the host's global memory as the system's code uses it. A block is named by a handle,
// a token that names a slot and its generation, so an unknown or freed handle is refused and never
// dereferenced. Locking a block raises its lock count and returns its address; a resize may move the data,
// so addresses obtained by a lock stay valid only until the block is resized. Blocks are never discarded.
// Every call is made on the user-interface thread (nothing else touches system blocks), and none locks.
#pragma once

#include "platform/types.h"

constexpr UINT GMEM_FIXED = 0x0000, GMEM_MOVEABLE = 0x0002, GMEM_ZEROINIT = 0x0040, GHND = 0x0042;
constexpr UINT GMEM_DISCARDED = 0x4000; // never set here: nothing is ever discarded
constexpr UINT GMEM_LOCKCOUNT = 0x00FF; // the low byte of GlobalFlags

HGLOBAL GlobalAlloc(UINT flags, size_t size); // nullptr on failure (or injected failure)
// May return a new handle; nullptr on failure with the old block intact. Growth is zero-filled with
// GMEM_ZEROINIT. Shrinking never fails. The lock count is kept.
HGLOBAL GlobalReAlloc(HGLOBAL h, size_t size, UINT flags);
void *GlobalLock(HGLOBAL h);         // raises the lock count; nullptr for an unknown handle
BOOL GlobalUnlock(HGLOBAL h);        // lowers it; returns whether still locked
size_t GlobalSize(HGLOBAL h);        // 0 for an unknown handle
UINT GlobalFlags(HGLOBAL h);         // low byte = lock count (at most 255); GMEM_DISCARDED never set
HGLOBAL GlobalFree(HGLOBAL h);       // nullptr on success (locked blocks are freed too); h when unknown
size_t GlobalCompact(size_t wanted); // nothing to compact: returns a large number
// The data and size of a block without raising its lock count, for a read or write that ends before the
// caller returns, with nothing resizing or freeing the block meanwhile; nullptr for an unknown handle.
void *GlobalAddress(HGLOBAL h, size_t *size);

// A lock on a block held for one scope: locked when the guard is made, unlocked on every way out of the
// scope. An unknown handle gives null and is not unlocked. Unlock ends the lock early.
class GlobalBlockLock {
public:
    explicit GlobalBlockLock(HGLOBAL block) : block_(block), data_(GlobalLock(block)) {}
    ~GlobalBlockLock() { Unlock(); }
    GlobalBlockLock(const GlobalBlockLock &) = delete;
    GlobalBlockLock &operator=(const GlobalBlockLock &) = delete;

    void Unlock() {
        if (data_ != nullptr) GlobalUnlock(block_);
        data_ = nullptr;
    }
    void *data() const { return data_; }
    template <typename T> T *as() const { return static_cast<T *>(data_); }
    explicit operator bool() const { return data_ != nullptr; }

private:
    HGLOBAL block_;
    void *data_;
};

// Tests: make the next allocations fail. The hook is asked before every GlobalAlloc/GlobalReAlloc that would
// need memory (a GlobalReAlloc that grows the block), with the size asked for; returning true makes that call
// fail. nullptr removes it.
void SetAllocationFailureHook(bool (*shouldFail)(size_t size));

// Tests: how many system blocks are alive.
size_t CountLiveGlobals();

// Tests: whether every resize moves the data to a fresh allocation (the default in sanitized builds) or a
// block grows in place while its room lasts (the default otherwise). Returns the way it was.
bool SetResizeMovesBlocks(bool moves);
