// Memory references: everything that outlives a call lives in a MemRef, a 16-bit reference to a movable,
// zero-filled block laid out as a u32 data size, the data, and the u32 guard 0xFACEBEEF (machine byte order).
// Reference n names entry n - 1 of one table of system handles; 0 names no block. Every lock is paired with
// an unlock; a pointer from a lock stays valid only until the block is resized (SetMemRefSize and every
// byte-range edit may move it). A block may be made on first use (a deferred block): whoever asks for it
// sees it made. Also the routines for plain system blocks and the byte copy and fill routines.
#pragma once

#include "platform/types.h"

#include <cstdint>

using MemRef = uint16_t;

// The table
int InitMemRefs();        // 1 ok, 0 when the table cannot be allocated
void DisposeAllMemRefs(); // at exit: frees every block, locked or not, then the table
bool AreMemRefsInitialized();
int32_t CountLiveMemRefs();       // how many references hold a block
int32_t GetMemRefTableCapacity(); // entries in the table (200 at start, raised by 200)

// Blocks
MemRef NewMemRef(uint32_t size); // zero data; 0 when memory or the table cannot grow
MemRef AddMemRef(HGLOBAL block); // enters a block in the table; 0 when the table cannot grow
void *LockMemRef(MemRef ref);    // the data, or null when there is no block
void UnlockMemRef(MemRef ref);
void DisposeMemRef(MemRef ref); // frees however often the block is locked; no block: ignored
void DisposeMemRefAndClear(MemRef *ref);
uint32_t GetMemRefSize(MemRef ref);           // the stored data size; 0 without a block
int SetMemRefSize(MemRef ref, uint32_t size); // 0, or -1 with the block as it was; growth is zero
bool IsMemRefInUse(MemRef ref);
bool IsMemRefPurged(MemRef ref); // blocks are never discarded: always false
HGLOBAL GetMemRefGlobal(MemRef ref);
HGLOBAL GetMemRefHandle(MemRef ref);
int MemRefsEqual(MemRef a, MemRef b); // 1 when same size and bytes, else 0
int CopyMemRef(MemRef *ref);          // puts a copy's reference into *ref; 0, or -1

// Blocks made on first use: the reference names an empty block until anything asks for its data, size or
// handle; then fill runs once, with the cookie, and makes the block's data (it may resize the block, and it
// must leave a block there whatever happens). Disposing the reference first drops the fill unrun.
using MemRefFill = void (*)(MemRef ref, uintptr_t cookie);
MemRef NewDeferredMemRef(MemRefFill fill, uintptr_t cookie); // 0 when the table cannot grow
bool IsMemRefDeferred(MemRef ref);
bool IsMemRefDeferredBy(MemRef ref, MemRefFill fill, uintptr_t cookie);
uintptr_t GetMemRefFillCookie(MemRef ref, MemRefFill fill); // the cookie of a fill not yet run, else 0
void FillMemRef(MemRef ref);                                // runs a fill not yet run; nothing otherwise
int32_t CountDeferredMemRefs();

// A lock held for one scope: the reference is locked when the guard is made and unlocked on every way out of
// the scope. A reference without a block gives null and is not unlocked. Unlock ends the lock early (before
// the block is resized); Lock takes it again and gives the data's new place.
class MemRefLock {
public:
    explicit MemRefLock(MemRef ref) : ref_(ref), data_(LockMemRef(ref)) {}
    ~MemRefLock() { Unlock(); }
    MemRefLock(const MemRefLock &) = delete;
    MemRefLock &operator=(const MemRefLock &) = delete;

    void *Lock() {
        if (data_ == nullptr) data_ = LockMemRef(ref_);
        return data_;
    }
    void Unlock() {
        if (data_ != nullptr) UnlockMemRef(ref_);
        data_ = nullptr;
    }
    void *data() const { return data_; }
    uint8_t *bytes() const { return static_cast<uint8_t *>(data_); }
    template <typename T> T *as() const { return static_cast<T *>(data_); }
    explicit operator bool() const { return data_ != nullptr; }

private:
    MemRef ref_;
    void *data_;
};

// Byte-range edits: 0, or -1 with the target as it was (also when offset and count leave the data)
int InsertMemRefBytes(MemRef target, const void *source, uint32_t offset, uint32_t count);
int InsertMemRef(MemRef target, MemRef source, uint32_t offset,
                 bool pad); // pad: an odd source gets one byte more
int AppendMemRef(MemRef source, MemRef target);
int DeleteMemRefBytes(MemRef target, uint32_t offset, uint32_t count);
MemRef CutMemRefBytes(MemRef target, uint32_t offset, uint32_t count); // the cut bytes; 0, target unchanged
int ReplaceMemRefBytes(MemRef target, MemRef source, uint32_t offset, uint32_t count);

// Plain system blocks (clipboard, DIBs, common dialogs)
MemRef MemRefFromGlobal(HGLOBAL block); // a copy of the block's bytes; 0 when there is none or memory fails
HGLOBAL GlobalFromMemRef(MemRef ref);   // a movable copy of the data, through NewGlobalOrAlert
HGLOBAL NewGlobalOrAlert(size_t size);  // tells the user when memory has run out; null then
void *NewLockedGlobal(HGLOBAL *block, size_t size);
void FreeLockedGlobal(HGLOBAL block, bool locked);
void FreeGlobalFully(HGLOBAL block);

// Bytes
void BlockMove(const void *source, void *destination, uint32_t count); // overlapping ranges are fine
void ZeroBytes(void *destination, uint32_t count);
void FillBytes(void *destination, uint8_t value, uint32_t count);
