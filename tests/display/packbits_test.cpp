// PackBits over stored rows: decoding control bytes, runs across rows, the ends of the data and of the
// picture; packing runs and literals, growth of the output, and the round trip at every bit count.
#include "core/memref.h"
#include "display/dib.h"
#include "display/packbits.h"
#include "platform/byteorder.h"
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The table of memory references is set up afresh for each test and emptied after it, even when an
// ASSERT leaves the test early. Tests may therefore end without disposing of what they made.
class PackBitsTest : public testing::Test {
protected:
    void SetUp() override { InitMemRefs(); }
    void TearDown() override { DisposeAllMemRefs(); }
};

// Copies the whole image out, as long as the header's size field says, so row padding takes part
// in the comparisons. The copy lets the lock go before anything is checked.
std::vector<uint8_t> Rows(MemRef dib) {
    const uint8_t *p = static_cast<const uint8_t *>(LockMemRef(dib));
    std::vector<uint8_t> bytes(DibBits(p), DibBits(p) + ReadLE32(p + kDibImageSizeOffset));
    UnlockMemRef(dib);
    return bytes;
}

// A literal of 128 bytes 1, 2, 3 ...
std::vector<uint8_t> Counting() {
    // A control byte n from 0 to 127 announces n + 1 literal bytes, so 0x7F, which is 127, stands
    // before 128 of them.
    std::vector<uint8_t> data = {0x7F};
    for (int i = 1; i <= 128; ++i) data.push_back(uint8_t(i));
    return data;
}

// The length is the reference's full size, so a comparison with the result also fails when a
// packer leaves its output larger than the data in it.
std::vector<uint8_t> Bytes(MemRef ref) {
    const uint8_t *p = static_cast<const uint8_t *>(LockMemRef(ref));
    std::vector<uint8_t> bytes(p, p + GetMemRefSize(ref));
    UnlockMemRef(ref);
    return bytes;
}

} // namespace

// An 8-bit picture 5 wide and 2 high: DIB rows of 8 bytes, stored rows of 16. Rows come out top row first.
TEST_F(PackBitsTest, DecodingFollowsControlBytesAcrossStoredRows) {
    using Bytes8 = std::vector<uint8_t>;
    // Status 0 means the data filled both stored rows, 32 bytes in all; -1 means it ended first.
    // In the "-128 is skipped" case two literals and a run of 30 (0xE3 is -29, and a run is 1 - n
    // long) make exactly 32. The rows list DIB bytes only, so stored columns 8 to 15 are counted
    // but not seen.
    struct Case {
        const char *what;
        Bytes8 data;
        Bytes8 row0, row1;
        int status;
    } cases[] = {
        {"literal then repeat",
         {2, 1, 2, 3, 0xFE, 9},
         {1, 2, 3, 9, 9, 9, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         -1},
        {"-128 is skipped",
         {0x80, 0x80, 0x01, 7, 8, 0xE3, 0},
         {7, 8, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         0},
        // 14 sixes fill the DIB part of row 0 and 6 stored columns; of the 5 twos, 2 end row 0 unseen.
        {"a run crosses the row end",
         {0xF3, 6, 0xFC, 2},
         {6, 6, 6, 6, 6, 6, 6, 6},
         {2, 2, 2, 0, 0, 0, 0, 0},
         -1},
        {"truncated literal", {4, 1, 2}, {1, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, -1},
        {"truncated repeat", {0xFE}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, -1},
        {"a repeat past the picture's end",
         {0x81, 3, 0x7F, 5, 5},
         {3, 3, 3, 3, 3, 3, 3, 3},
         {3, 3, 3, 3, 3, 3, 3, 3},
         0},
        {"a literal past the picture's end",
         Counting(),
         {1, 2, 3, 4, 5, 6, 7, 8},
         {17, 18, 19, 20, 21, 22, 23, 24},
         0},
    };
    for (auto &c : cases) {
        // A new DIB for each case, since bytes the data does not reach are expected to be 0 and
        // must not show an earlier case's output.
        MemRef dib = NewDib(RECT{0, 0, 5, 2}, 8);
        int status = UnpackBitsImage(dib, c.data.data(), uint32_t(c.data.size()));
        std::vector<uint8_t> rows = Rows(dib);
        // The rows are checked whatever the status is: a truncated literal still delivers the
        // bytes it had, here 1 and 2, before the -1.
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(Bytes8(rows.begin(), rows.begin() + 8), c.row0) << c.what;
        EXPECT_EQ(Bytes8(rows.begin() + 8, rows.end()), c.row1) << c.what;
        DisposeMemRef(dib);
    }
}

// The picture is 256 equal bytes in rows of 64. Two runs of 128 cover it only if a run may go on
// from one row into the next; packing row by row would give four.
TEST_F(PackBitsTest, AnAllEqualPictureGivesRunsOf128) {
    MemRef dib = NewDib(RECT{0, 0, 64, 4}, 8);
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
    std::fill(DibBits(p), DibBits(p) + 256, uint8_t(0x5A));
    UnlockMemRef(dib);
    MemRef packed = PackBitsImage(dib);
    ASSERT_NE(packed, 0);
    // 0x81 is -127 and repeats the next byte 128 times, the longest run a control byte can
    // express.
    EXPECT_EQ(Bytes(packed), (std::vector<uint8_t>{0x81, 0x5A, 0x81, 0x5A}));
}

// The seed is fixed, so a failure comes back with the same bytes on each run.
TEST_F(PackBitsTest, EveryBitCountRoundTripsAndNoisyPicturesOutgrowTheFirstBlock) {
    std::mt19937 random(7);
    struct Case {
        int bits;
        int32_t width, height;
        // Bytes are drawn from 0 to noise - 1. A small value makes many short runs among the
        // literals, while 256 leaves hardly any run to pack.
        int noise;
    } cases[] = {
        {1, 37, 5, 2},  {4, 21, 9, 3},   {8, 5, 3, 2},   {8, 300, 300, 256},
        {16, 33, 7, 4}, {24, 9, 4, 256}, {32, 17, 6, 3},
    };
    for (auto &c : cases) {
        MemRef dib = NewDib(RECT{0, 0, c.width, c.height}, c.bits);
        ASSERT_NE(dib, 0);
        uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
        uint32_t row = DibRowBytes(c.width, c.bits);
        // Only bytes present in both row forms get noise. At 1 bit and width 37 the DIB row has 8
        // bytes and the stored row 6; noise in the last two would be lost in packing and break the
        // comparison.
        uint32_t kept = std::min(row, MacRowBytes(c.width, c.bits)); // a 1-bit DIB row's rest is padding
        for (int32_t r = 0; r < c.height; ++r)
            for (uint32_t i = 0; i < kept; ++i) DibBits(p)[r * row + i] = uint8_t(random() % c.noise);
        UnlockMemRef(dib);
        MemRef packed = PackBitsImage(dib);
        ASSERT_NE(packed, 0) << c.bits;
        // 300 rows of 300 random bytes come to 90,000 bytes that barely pack, which pushes the
        // output past its first allocation. The other pictures are too small to be held to that.
        if (c.width == 300) { EXPECT_GT(GetMemRefSize(packed), kPackBitsInitialBytes); }
        std::vector<uint8_t> data = Bytes(packed);
        MemRef back = NewDib(RECT{0, 0, c.width, c.height}, c.bits);
        // 0 says more than that no error came up: the packed data had to supply every stored byte
        // of the picture.
        EXPECT_EQ(UnpackBitsImage(back, data.data(), uint32_t(data.size())), 0) << c.bits;
        EXPECT_EQ(Rows(back), Rows(dib)) << c.bits << " x " << c.width;
        DisposeMemRef(dib);
        DisposeMemRef(packed);
        DisposeMemRef(back);
    }
}

// Each block has a 4-byte head: a flag byte first, and in bytes 2 and 3 a big-endian length that
// counts the head as well. The test checks that chain of lengths before it unpacks anything.
TEST_F(PackBitsTest, RowBlocksRoundTripAndCarryTheirLengths) {
    std::mt19937 random(11);
    struct Case {
        int bits;
        int32_t width, height;
        int noise;
    } cases[] = {
        {1, 1, 1, 2}, {4, 21, 9, 3}, {8, 5, 3, 256}, {8, 640, 48, 4}, {16, 33, 7, 4}, {32, 17, 6, 256},
    };
    for (auto &c : cases) {
        MemRef dib = NewDib(RECT{0, 0, c.width, c.height}, c.bits);
        uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
        uint32_t row = DibRowBytes(c.width, c.bits);
        // Noise in every byte a stored row keeps (a longer 1-bit DIB row ends in padding, left 0).
        uint32_t kept = std::min(row, MacRowBytes(c.width, c.bits));
        for (uint32_t i = 0; i < row * uint32_t(c.height); ++i)
            if (i % row < kept) DibBits(p)[i] = uint8_t(random() % c.noise);
        UnlockMemRef(dib);
        MemRef packed = Lzrw1PackRows(dib);
        ASSERT_NE(packed, 0) << c.bits << " x " << c.width;
        std::vector<uint8_t> data = Bytes(packed);
        // The blocks follow one another, each naming its own length; one block a row.
        uint32_t at = 0;
        int blocks = 0;
        // The walk stops when less than a head is left. Stray bytes at the end, or a last length
        // that reaches too far, then show up as a difference between the offset and the data's
        // size.
        while (at + 4 <= data.size()) {
            uint32_t length = ReadBE16(&data[at + 2]);
            // This has to be an ASSERT: a length of 0 would leave the offset where it is and the
            // loop would not end.
            ASSERT_GE(length, 4u);
            // A row that does not shrink is kept as a plain copy, so a block is at most the stored
            // row plus its head.
            EXPECT_LE(length, MacRowBytes(c.width, c.bits) + 4);
            at += length;
            ++blocks;
        }
        EXPECT_EQ(at, data.size());
        EXPECT_EQ(blocks, c.height);
        MemRef back = NewDib(RECT{0, 0, c.width, c.height}, c.bits);
        EXPECT_EQ(Lzrw1UnpackRows(back, data.data(), uint32_t(data.size())), 0);
        EXPECT_EQ(Rows(back), Rows(dib)) << c.bits << " x " << c.width;
        DisposeMemRef(dib);
        DisposeMemRef(packed);
        DisposeMemRef(back);
    }
}

// Each case damages a good stream and expects -1, with the rows decoded before the damage left in
// place and the later ones still 0.
TEST_F(PackBitsTest, DamagedRowBlocksStopTheDecoding) {
    MemRef dib = NewDib(RECT{0, 0, 16, 3}, 8);
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
    // Row 0 is all 1, row 1 all 2 and row 2 all 3, so one byte of a row is enough to tell whether
    // it was decoded.
    for (int i = 0; i < 48; ++i) DibBits(p)[i] = uint8_t(i / 16 + 1);
    UnlockMemRef(dib);
    MemRef packed = Lzrw1PackRows(dib);
    std::vector<uint8_t> good = Bytes(packed);
    // The first block's length is also the offset of the second block. Resizing to it plus 2 cuts
    // the second head in half, and the byte at that offset is the second block's flag.
    uint32_t first = ReadBE16(&good[2]);
    struct Case {
        const char *what;
        void (*damage)(std::vector<uint8_t> &, uint32_t first);
        int rowsKept;
    } cases[] = {
        {"cut inside the last block", [](std::vector<uint8_t> &d, uint32_t) { d.pop_back(); }, 2},
        {"cut inside a head", [](std::vector<uint8_t> &d, uint32_t f) { d.resize(f + 2); }, 1},
        {"a length past the data", [](std::vector<uint8_t> &d, uint32_t) { WriteBE16(&d[2], 0xFFF0); }, 0},
        {"a length below the head", [](std::vector<uint8_t> &d, uint32_t) { WriteBE16(&d[2], 3); }, 0},
        {"an unknown flag", [](std::vector<uint8_t> &d, uint32_t f) { d[f] = 7; }, 1},
        {"nothing", [](std::vector<uint8_t> &d, uint32_t) { d.clear(); }, 0},
    };
    for (auto &c : cases) {
        std::vector<uint8_t> data = good;
        c.damage(data, first);
        MemRef back = NewDib(RECT{0, 0, 16, 3}, 8);
        EXPECT_EQ(Lzrw1UnpackRows(back, data.data(), uint32_t(data.size())), -1) << c.what;
        std::vector<uint8_t> rows = Rows(back);
        // With one row kept, the first bytes of the three rows must read 1, 0, 0.
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(rows[16 * r], r < c.rowsKept ? r + 1 : 0) << c.what << " row " << r;
        DisposeMemRef(back);
    }
}

// A block's length has 16 bits and includes the 4-byte head. A row of 65,536 bytes cannot be
// expressed, while 65,472 + 4 = 65,476 stays under 65,535.
TEST_F(PackBitsTest, RowsTooLongForABlockLengthAreRefused) {
    MemRef dib = NewDib(RECT{0, 0, 16384, 1}, 32); // a stored row of 65,536 bytes
    ASSERT_NE(dib, 0);
    EXPECT_EQ(Lzrw1PackRows(dib), 0);
    MemRef fits = NewDib(RECT{0, 0, 16368, 1}, 32); // 65,472 bytes: its block length fits
    ASSERT_NE(fits, 0);
    EXPECT_NE(Lzrw1PackRows(fits), 0);
}

TEST_F(PackBitsTest, AFailedGrowthFreesTheOutputAndGivesNone) {
    std::mt19937 random(3);
    MemRef dib = NewDib(RECT{0, 0, 300, 300}, 8);
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
    // Full-range noise keeps both packers from shrinking the picture, so each has to ask for a
    // larger block.
    for (uint32_t i = 0; i < DibRowBytes(300, 8) * 300; ++i) DibBits(p)[i] = uint8_t(random());
    UnlockMemRef(dib);
    struct Case {
        const char *what;
        MemRef (*pack)(MemRef);
    } cases[] = {
        {"PackBits", PackBitsImage},
        {"per-row LZRW1", Lzrw1PackRows},
    };
    for (auto &c : cases) {
        // Both counts are taken with the source picture already alive, so a difference afterwards
        // can only come from output the packer left behind.
        int32_t live = CountLiveMemRefs();
        size_t globals = CountLiveGlobals();
        // The first block is granted; every larger one fails, so the output cannot grow.
        static uint32_t granted;
        // The hook captures nothing, so its counter is static and keeps its value from one case to
        // the next; without this reset the second packer would be refused its first block too.
        granted = 0;
        // The counter goes up on each call because it is tested first. Later requests of up to
        // 30,000 bytes still succeed, so only the growth fails.
        SetAllocationFailureHook([](size_t size) { return granted++ > 0 && size > 30000; });
        EXPECT_EQ(c.pack(dib), 0) << c.what;
        // The hook holds for the whole process and has to go before anything else allocates.
        SetAllocationFailureHook(nullptr);
        EXPECT_EQ(CountLiveMemRefs(), live) << c.what;
        EXPECT_EQ(CountLiveGlobals(), globals) << c.what;
    }
}

// One-bit pictures pack and unpack over their stored rows, which are shorter than their DIB rows at some
// widths.
TEST_F(PackBitsTest, OneBitPicturesPackOverTheirStoredRows) {
    // Two rows; the stored row is padded to 16 pixels, the DIB row to 32.
    struct Case {
        // Width 40 needs 5 bytes: the stored row rounds that to 6 and the DIB row to 8. At width
        // 20 both come to 4, the case without a gap.
        int32_t width;
        uint32_t stored, dib;
    } cases[] = {{16, 2, 4}, {40, 6, 8}, {20, 4, 4}};
    for (auto &c : cases) {
        ASSERT_EQ(MacRowBytes(c.width, 1), c.stored);
        ASSERT_EQ(DibRowBytes(c.width, 1), c.dib);
        // The stream: a literal of both stored rows, bytes 1, 2, 3 ...
        std::vector<uint8_t> stream = {uint8_t(2 * c.stored - 1)};
        for (uint32_t i = 1; i <= 2 * c.stored; ++i) stream.push_back(uint8_t(i));
        // The expected DIB image has a zero gap after each shorter stored row: at width 16 it is
        // 1, 2, 0, 0, 3, 4, 0, 0.
        std::vector<uint8_t> rows(2 * c.dib, 0);
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t i = 0; i < c.stored; ++i) rows[r * c.dib + i] = uint8_t(1 + r * c.stored + i);

        MemRef dib = NewDib(RECT{0, 0, c.width, 2}, 1);
        ASSERT_EQ(UnpackBitsImage(dib, stream.data(), uint32_t(stream.size())), 0) << c.width;
        uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
        EXPECT_EQ(std::vector<uint8_t>(DibBits(p), DibBits(p) + 2 * c.dib), rows) << c.width;
        UnlockMemRef(dib);

        MemRef packed = PackBitsImage(dib);
        ASSERT_NE(packed, 0);
        const uint8_t *q = static_cast<const uint8_t *>(LockMemRef(packed));
        // The bytes all differ and number at most 12, so packing has no run to use and must give
        // back the same single literal.
        EXPECT_EQ(std::vector<uint8_t>(q, q + GetMemRefSize(packed)), stream) << c.width;
        UnlockMemRef(packed);

        // Per-row blocks: each row's block holds one stored row, here a stored copy of it.
        MemRef blocks = Lzrw1PackRows(dib);
        ASSERT_NE(blocks, 0);
        std::vector<uint8_t> expected;
        for (uint32_t r = 0; r < 2; ++r) {
            // Flag 1 marks a row stored as a copy. The length includes the head: 6 for the 2-byte
            // row of width 16.
            expected.insert(expected.end(), {1, 0, 0, uint8_t(c.stored + 4)});
            for (uint32_t i = 0; i < c.stored; ++i) expected.push_back(uint8_t(1 + r * c.stored + i));
        }
        q = static_cast<const uint8_t *>(LockMemRef(blocks));
        std::vector<uint8_t> got(q, q + GetMemRefSize(blocks));
        UnlockMemRef(blocks);
        EXPECT_EQ(got, expected) << c.width;
        MemRef back = NewDib(RECT{0, 0, c.width, 2}, 1);
        // The decoder gets the bytes built by hand, not the packer's output, so a mistake shared
        // by both cannot hide.
        ASSERT_EQ(Lzrw1UnpackRows(back, expected.data(), uint32_t(expected.size())), 0) << c.width;
        p = static_cast<uint8_t *>(LockMemRef(back));
        EXPECT_EQ(std::vector<uint8_t>(DibBits(p), DibBits(p) + 2 * c.dib), rows) << c.width;
        UnlockMemRef(back);
    }
}
