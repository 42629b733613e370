// A locked view of a block being converted in place. The conversions keep the block locked while they work
// and unlock it only around an edit that changes its size, after which the view points at the block anew.
#pragma once

#include "core/memref.h"

#include <cstdint>

struct BlockView {
    MemRef ref;
    uint8_t *data;
    uint32_t size;
};

bool OpenBlockView(BlockView *view, MemRef ref); // false when there is no block
void CloseBlockView(BlockView *view);
// Replaces oldCount bytes at offset by newCount bytes; 0, -1 for a range outside the block, or 16 when the
// block cannot grow or shrink (the conversion then fails and the block is given up).
int16_t ReplaceBlockBytes(BlockView *view, uint32_t offset, uint32_t oldCount, const uint8_t *bytes,
                          uint32_t newCount);
