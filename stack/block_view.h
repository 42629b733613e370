// A locked view of a block being converted in place. The conversions keep the block locked while they work;
// an edit that changes its size moves the bytes behind it inside the block, growing the block (with some
// room to spare) only when it must, and closing the view gives the block its final size.
#pragma once

#include "core/memref.h"

#include <cstdint>

struct BlockView {
    MemRef ref;
    uint8_t *data;
    uint32_t size;     // bytes of the record
    uint32_t capacity; // bytes of the block (size and room to spare)
};

bool OpenBlockView(BlockView *view, MemRef ref); // false when there is no block
// Unlocks the block and gives it the record's size; 16 when that fails.
int16_t CloseBlockView(BlockView *view);
// Replaces oldCount bytes at offset by newCount bytes; 0, -1 for a range outside the record, or 16 when the
// block cannot grow (the conversion then fails and the block is given up).
int16_t ReplaceBlockBytes(BlockView *view, uint32_t offset, uint32_t oldCount, const uint8_t *bytes,
                          uint32_t newCount);
