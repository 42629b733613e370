// System memory blocks: handles name only live blocks, also once a freed block's slot is taken again; a
// resize keeps the bytes and the lock count and fills the growth, also growth into room a shrink left,
// whether the block grows in place or moves.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
HGLOBAL Offset(HGLOBAL h, intptr_t by) {
    return reinterpret_cast<HGLOBAL>(reinterpret_cast<intptr_t>(h) + by);
}
} // namespace

TEST(SystemBlocks, HandlesNameOnlyLiveBlocks) {
    size_t live = CountLiveGlobals();
    HGLOBAL freed = GlobalAlloc(GHND, 8);
    ASSERT_NE(freed, nullptr);
    ASSERT_EQ(GlobalFree(freed), nullptr);
    // Enough blocks that the freed one's slot is taken again.
    std::vector<HGLOBAL> blocks;
    for (int i = 0; i < 10000; i++) blocks.push_back(GlobalAlloc(GHND, 4));
    EXPECT_EQ(CountLiveGlobals(), live + blocks.size());
    HGLOBAL kept = blocks.back();
    HGLOBAL refused[] = {freed,
                         Offset(kept, 1),
                         Offset(kept, 8),
                         Offset(kept, intptr_t(1) << 32),
                         Offset(kept, intptr_t(1) << 31),
                         reinterpret_cast<HGLOBAL>(0x10)};
    for (HGLOBAL h : refused) {
        EXPECT_EQ(GlobalLock(h), nullptr) << h;
        EXPECT_EQ(GlobalUnlock(h), FALSE) << h;
        EXPECT_EQ(GlobalSize(h), 0u) << h;
        EXPECT_EQ(GlobalFlags(h), 0u) << h;
        EXPECT_EQ(GlobalReAlloc(h, 16, GMEM_MOVEABLE), nullptr) << h;
        EXPECT_EQ(GlobalFree(h), h) << h;
    }
    EXPECT_EQ(GlobalSize(kept), 4u);
    for (HGLOBAL h : blocks) EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(CountLiveGlobals(), live);
    EXPECT_EQ(GlobalSize(kept), 0u);
}

TEST(SystemBlocks, ResizeKeepsBytesAndFillsGrowth) {
    struct Case {
        const char *what;
        std::vector<size_t> sizes; // the block is made at the first and resized to each of the others
        UINT flags;
    } cases[] = {
        {"grown a byte at a time", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, GMEM_ZEROINIT},
        {"grown into room a shrink left", {64, 20, 60}, GMEM_ZEROINIT},
        {"without zero-fill, into room a shrink left", {64, 20, 60}, 0},
        {"shrunk a long way and grown again", {4096, 3, 5000}, GMEM_ZEROINIT},
        {"emptied and grown", {32, 0, 16}, GMEM_ZEROINIT},
    };
    for (bool moves : {false, true})
        for (const Case &c : cases) {
            bool was = SetResizeMovesBlocks(moves);
            HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, c.sizes[0]);
            ASSERT_NE(h, nullptr);
            std::vector<unsigned char> expected(c.sizes[0], 0);
            auto *data = static_cast<unsigned char *>(GlobalLock(h)); // held across every resize
            for (size_t i = 0; i < expected.size(); i++) data[i] = expected[i] = uint8_t(0x40 + i);
            for (size_t step = 1; step < c.sizes.size(); step++) {
                size_t size = c.sizes[step];
                ASSERT_EQ(GlobalReAlloc(h, size, GMEM_MOVEABLE | c.flags), h)
                    << c.what << (moves ? ", moving" : "");
                expected.resize(size, (c.flags & GMEM_ZEROINIT) ? 0x00 : 0xCD);
                data = static_cast<unsigned char *>(GlobalLock(h));
                GlobalUnlock(h);
                ASSERT_EQ(GlobalSize(h), size) << c.what;
                EXPECT_EQ(std::memcmp(data, expected.data(), size), 0)
                    << c.what << (moves ? ", moving" : "") << ", at " << size << " bytes";
                for (size_t i = 0; i < size; i++) data[i] = expected[i] = uint8_t(0x80 + step + i);
            }
            EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u) << c.what;
            GlobalFree(h);
            SetResizeMovesBlocks(was);
        }
}
