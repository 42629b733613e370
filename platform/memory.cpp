// System memory blocks over the C heap. The registry maps each live handle to its block; handles are drawn
// from a counter and never reused, so a stale handle names nothing. A resize always moves the data to a fresh
// allocation (when memory allows), so the sanitizers catch an address kept across a resize.
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

struct GlobalBlock {
    unsigned char *data = nullptr; // at least one byte is allocated, even for an empty block
    size_t size = 0;               // the size the block was asked for
    UINT flags = 0;
    unsigned lockCount = 0;
};

struct GlobalRegistry {
    std::mutex mutex;
    std::unordered_map<uintptr_t, GlobalBlock> blocks;
    uintptr_t nextToken = 0x10000;
    bool (*shouldFail)(size_t size) = nullptr;
};

GlobalRegistry &Registry() {
    static GlobalRegistry registry;
    return registry;
}

uintptr_t TokenOf(HGLOBAL h) { return reinterpret_cast<uintptr_t>(h); }

GlobalBlock *FindBlock(GlobalRegistry &registry, HGLOBAL h) {
    auto it = registry.blocks.find(TokenOf(h));
    return it == registry.blocks.end() ? nullptr : &it->second;
}

bool AllocationRefused(GlobalRegistry &registry, size_t size) {
    return registry.shouldFail != nullptr && registry.shouldFail(size);
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t size) {
    GlobalRegistry &registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    if (AllocationRefused(registry, size)) return nullptr;
    size_t allocated = size == 0 ? 1 : size;
    auto *data = static_cast<unsigned char *>((flags & GMEM_ZEROINIT) ? std::calloc(allocated, 1)
                                                                      : std::malloc(allocated));
    if (data == nullptr) return nullptr;
    uintptr_t token = registry.nextToken;
    registry.nextToken += 0x10;
    registry.blocks[token] = GlobalBlock{data, size, flags, 0};
    return reinterpret_cast<HGLOBAL>(token);
}

HGLOBAL GlobalReAlloc(HGLOBAL h, size_t size, UINT flags) {
    GlobalRegistry &registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    GlobalBlock *block = FindBlock(registry, h);
    if (block == nullptr) return nullptr;
    bool grows = size > block->size;
    if (grows && AllocationRefused(registry, size)) return nullptr;
    auto *data = static_cast<unsigned char *>(std::malloc(size == 0 ? 1 : size));
    if (data == nullptr) {
        if (grows) return nullptr;
        block->size = size; // a shrink keeps the old allocation when no fresh one can be had
        return h;
    }
    size_t kept = size < block->size ? size : block->size;
    std::memcpy(data, block->data, kept);
    if (size > kept) {
        if (flags & GMEM_ZEROINIT)
            std::memset(data + kept, 0, size - kept);
        else
            std::memset(data + kept, 0xCD, size - kept); // undefined growth, made visible
    }
    std::free(block->data);
    block->data = data;
    block->size = size;
    return h;
}

void *GlobalLock(HGLOBAL h) {
    GlobalRegistry &registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    GlobalBlock *block = FindBlock(registry, h);
    if (block == nullptr) return nullptr;
    block->lockCount++;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL h) {
    GlobalRegistry &registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    GlobalBlock *block = FindBlock(registry, h);
    if (block == nullptr || block->lockCount == 0) return FALSE;
    block->lockCount--;
    return block->lockCount > 0 ? TRUE : FALSE;
}

size_t GlobalSize(HGLOBAL h) {
    GlobalRegistry &registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    GlobalBlock *block = FindBlock(registry, h);
    return block == nullptr ? 0 : block->size;
}

UINT GlobalFlags(HGLOBAL h) {
    GlobalRegistry &registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    GlobalBlock *block = FindBlock(registry, h);
    if (block == nullptr) return 0;
    return block->lockCount > GMEM_LOCKCOUNT ? GMEM_LOCKCOUNT : block->lockCount;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    if (h == nullptr) return nullptr;
    GlobalRegistry &registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    auto it = registry.blocks.find(TokenOf(h));
    if (it == registry.blocks.end()) return h;
    std::free(it->second.data);
    registry.blocks.erase(it);
    return nullptr;
}

size_t GlobalCompact(size_t) { return 0x7FFFFFFF; }

void SetAllocationFailureHook(bool (*shouldFail)(size_t size)) {
    GlobalRegistry &registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.shouldFail = shouldFail;
}

size_t CountLiveGlobals() {
    GlobalRegistry &registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    return registry.blocks.size();
}
