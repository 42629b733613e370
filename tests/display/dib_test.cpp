// Packed DIBs: row sizes, the header NewDib writes, row-size conversions, flips, byte swaps, moving pixels
// off the static indices, remapping to a palette, and pictures whose header does not fit their bytes.
#include "core/memref.h"
#include "display/dib.h"
#include "display/palette.h"
#include "platform/byteorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Builds small packed DIBs in memory refs, runs one operation on them and compares the resulting
// bytes with values worked out by hand. FillRows writes a known pattern over the pixel rows, and
// Rows copies them out again, so a test can hold the state before and after a call side by side.
// Both lock the ref only while they work, and the tests unlock theirs before passing a picture on.
// The refs need InitMemRefs first and are disposed of together after each test, which is why most
// tests leave theirs behind. The tests of plain row and header arithmetic use no refs and run
// without the fixture.
class DibTest : public testing::Test {
protected:
    void SetUp() override { InitMemRefs(); }
    void TearDown() override { DisposeAllMemRefs(); }
};

uint8_t *Lock(MemRef ref) { return static_cast<uint8_t *>(LockMemRef(ref)); }

// Fills row r, byte c of a picture with f(r, c).
template <class F> void FillRows(MemRef dib, F f) {
    uint8_t *p = Lock(dib);
    // The stride has to match the kind of rows the picture holds: five 8-bit pixels take 8 bytes
    // in a DIB row but 16 in a Mac row. The loop runs over the padding as well, so f decides those
    // bytes too and whole rows can be compared.
    uint32_t row = DibHasMacRows(p) ? MacRowBytes(DibWidth(p), DibBitCount(p))
                                    : DibRowBytes(DibWidth(p), DibBitCount(p));
    for (int32_t r = 0; r < DibHeight(p); ++r)
        for (uint32_t c = 0; c < row; ++c) DibBits(p)[r * row + c] = f(r, c);
    UnlockMemRef(dib);
}

std::vector<uint8_t> Rows(MemRef dib) {
    uint8_t *p = Lock(dib);
    // The length comes from the header's image size, so the padding of each row is included. The
    // bytes are copied because the locked pointer is not to be used after the unlock.
    uint32_t n = ReadLE32(p + kDibImageSizeOffset);
    std::vector<uint8_t> bytes(DibBits(p), DibBits(p) + n);
    UnlockMemRef(dib);
    return bytes;
}

} // namespace

TEST(DibRows, SizesFollowTheirPadding) {
    // DIB rows round up to 4 bytes, Mac rows to a width of 16 pixels. At 4 bits, 17 pixels need 9
    // bytes: 12 in a DIB, but 32 pixels or 16 bytes in a Mac row. At 1 bit, 33 pixels become 48,
    // which is 6 bytes.
    struct Case {
        int bits;
        int32_t width;
        uint32_t dib, mac;
    } cases[] = {
        {1, 1, 4, 2},    {1, 33, 8, 6},   {4, 5, 4, 8},       {4, 16, 8, 8},   {4, 17, 12, 16},
        {8, 5, 8, 16},   {8, 16, 16, 16}, {8, 17, 20, 32},    {16, 5, 12, 32}, {16, 32, 64, 64},
        {24, 5, 16, 48}, {32, 5, 20, 64}, {32, 48, 192, 192},
    };
    for (auto &c : cases) {
        EXPECT_EQ(DibRowBytes(c.width, c.bits), c.dib) << c.bits << " x " << c.width;
        EXPECT_EQ(MacRowBytes(c.width, c.bits), c.mac) << c.bits << " x " << c.width;
        EXPECT_EQ(DibImageBytes(c.width, 3, c.bits), 3 * c.dib);
    }
}

TEST_F(DibTest, NewDibWritesAFixedWidthHeaderAndATableByBitCount) {
    // Table sizes are four bytes for each colour the bit count can index: 2, 16 or 256 entries,
    // and none above 8 bits.
    struct Case {
        int bits;
        uint32_t table;
    } cases[] = {{1, 8}, {4, 64}, {8, 1024}, {16, 0}, {24, 0}, {32, 0}};
    for (auto &c : cases) {
        MemRef dib = NewDib(RECT{0, 0, 5, 3}, c.bits);
        ASSERT_NE(dib, 0) << c.bits;
        // The block ends four bytes after the pixels. At 8 bits that makes 40 + 1024 + 3 rows of 8
        // + 4 = 1092.
        EXPECT_EQ(GetMemRefSize(dib), 40 + c.table + DibImageBytes(5, 3, c.bits) + 4);
        const uint8_t *p = Lock(dib);
        EXPECT_EQ(ReadLE32(p), 40u);
        EXPECT_EQ(DibWidth(p), 5);
        EXPECT_EQ(DibHeight(p), 3);
        EXPECT_EQ(ReadLE16(p + kDibPlanesOffset), 1);
        EXPECT_EQ(DibBitCount(p), c.bits);
        EXPECT_EQ(ReadLE32(p + kDibImageSizeOffset), DibImageBytes(5, 3, c.bits));
        EXPECT_EQ(DibBits(p) - p, long(40 + c.table));
        UnlockMemRef(dib);
        DisposeMemRef(dib);
    }
    MemRef mac = NewMacRowDib(RECT{0, 0, 5, 3}, 8);
    ASSERT_NE(mac, 0);
    // Three rows of 16 bytes, where the ordinary DIB of this size has three rows of 8.
    EXPECT_EQ(ReadLE32(Lock(mac) + kDibImageSizeOffset), 48u);
    UnlockMemRef(mac);

    // An empty width, a negative height and a width of 40000 give no picture, and neither does a
    // bit count of 2 below.
    const RECT refused[] = {{0, 0, 0, 3}, {0, 0, 5, -1}, {0, 0, 40000, 3}};
    for (auto &r : refused) EXPECT_EQ(NewDib(r, 8), 0) << r.left << " " << r.right << " " << r.bottom;
    EXPECT_EQ(NewDib(RECT{0, 0, 5, 3}, 2), 0);
}

TEST_F(DibTest, RowSizeConversionsCopyTheSmallerRowAndRoundTrip) {
    MemRef dib = NewDib(RECT{0, 0, 5, 3}, 8);
    // Pixel values start at 1 and the padding is 0, so a pixel copied into the wrong place cannot
    // pass for padding. Row 2 begins with 21.
    FillRows(dib, [](int r, uint32_t c) { return uint8_t(c < 5 ? 10 * r + c + 1 : 0); });
    MemRef mac = DibToMacRows(dib);
    ASSERT_NE(mac, 0);
    std::vector<uint8_t> macRows = Rows(mac);
    ASSERT_EQ(macRows.size(), 48u);
    // The 8-byte DIB row is the smaller one, so bytes 8 to 15 of each Mac row have no source and
    // must read as zero.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 16; ++c)
            EXPECT_EQ(macRows[16 * r + c], c < 5 ? 10 * r + c + 1 : 0) << r << "," << c;
    MemRef back = MacRowsToDib(mac);
    ASSERT_NE(back, 0);
    EXPECT_EQ(Rows(back), Rows(dib));
    EXPECT_EQ(GetMemRefSize(back), GetMemRefSize(dib));

    // A width that is a multiple of 16 has equal rows: the rows come over unchanged.
    MemRef wide = NewDib(RECT{0, 0, 32, 2}, 16);
    FillRows(wide, [](int r, uint32_t c) { return uint8_t(r * 64 + c); });
    MemRef wideMac = DibToMacRows(wide);
    ASSERT_NE(wideMac, 0);
    EXPECT_EQ(Rows(wideMac), Rows(wide));
}

TEST_F(DibTest, FlipsReverseRowsAndTheInvertedFlipTurnsIndicesToStoredOrder) {
    MemRef dib = NewDib(RECT{0, 0, 4, 3}, 8);
    // The middle row is a constant 5 and has no partner in a flip of three rows, so it shows
    // whether a flip changes values or only moves rows.
    FillRows(dib, [](int r, uint32_t c) { return uint8_t(r == 1 ? 5 : r * 100 + c); });
    std::vector<uint8_t> before = Rows(dib);
    FlipDib(dib);
    std::vector<uint8_t> flipped = Rows(dib);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(flipped[4 * r + c], before[4 * (2 - r) + c]);
    FlipDib(dib);
    EXPECT_EQ(Rows(dib), before);

    // Each row lands where the plain flip would put it, but with each index passed through
    // StoredIndexOf: row 0 becomes the converted 200 to 203 of row 2.
    FlipDibInverted(dib);
    std::vector<uint8_t> inverted = Rows(dib);
    for (int r = 0; r < 3; ++r) // the middle row of an odd height is converted too
        for (int c = 0; c < 4; ++c) EXPECT_EQ(inverted[4 * r + c], StoredIndexOf(before[4 * (2 - r) + c]));
}

TEST_F(DibTest, SixteenBitPixelsSwapTheirBytes) {
    MemRef dib = NewDib(RECT{0, 0, 3, 2}, 16);
    FillRows(dib, [](int r, uint32_t c) { return uint8_t(r * 16 + c); });
    SwapDib16Pixels(dib);
    std::vector<uint8_t> rows = Rows(dib);
    EXPECT_EQ(rows[0], 1);
    EXPECT_EQ(rows[1], 0);
    EXPECT_EQ(rows[6], 7); // the padding word of the row is swapped as well
    // Three 16-bit pixels take 6 bytes, padded to 8, so row 1 starts at byte 8. Its third pixel
    // held 20, 21 and now starts with 21.
    EXPECT_EQ(rows[8 + 4], 16 + 5);
}

TEST_F(DibTest, AvoidStaticIndicesLeavesNoPixelOnAStaticIndex) {
    // 256 pixels in rows of 16 need no padding, so pixel i can hold index i and rows[i] tells
    // where that index went.
    MemRef dib = NewDib(RECT{0, 0, 16, 16}, 8);
    uint8_t *p = Lock(dib);
    uint8_t *table = p + 40;
    for (int i = 0; i < 256; ++i) {
        table[4 * i] = uint8_t(i);           // blue
        table[4 * i + 1] = uint8_t(255 - i); // green
        table[4 * i + 2] = uint8_t(i / 2);   // red
    }
    // Entry 120 has the colour of entry 3 exactly; entry 200 that of entry 250.
    std::memcpy(table + 4 * 120, table + 4 * 3, 4);
    std::memcpy(table + 4 * 200, table + 4 * 250, 4);
    for (int i = 0; i < 256; ++i) DibBits(p)[i] = uint8_t(i);
    UnlockMemRef(dib);
    AvoidStaticIndices(dib);
    std::vector<uint8_t> rows = Rows(dib);
    for (int i = 0; i < 256; ++i) {
        EXPECT_TRUE(rows[i] >= 10 && rows[i] <= 245) << i << " -> " << int(rows[i]);
        // Indices 10 to 245 stay as they are, even 120 and 200, whose colours are also found at a
        // static index.
        if (i >= 10 && i <= 245) { EXPECT_EQ(rows[i], i); }
    }
    EXPECT_EQ(rows[3], 120);
    EXPECT_EQ(rows[250], 200);
    // Index 0 is blue 0, green 255, red 0. Entry 120 differs from it by 3, 3 and 1, entry 10 by
    // 10, 10 and 5.
    EXPECT_EQ(rows[0], 120); // nearer than 10, the nearest of the table's own ramp
    EXPECT_EQ(rows[255], 200);
    EXPECT_EQ(rows[9], 10); // its neighbour in the ramp
}

TEST_F(DibTest, RemappingMatchesEachIndexByColourAndTakesThePalettesTable) {
    PaletteColor palette[256] = {};
    for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(255 - i), 0, 0, 0};
    struct Case {
        int bits;
        uint8_t pixel, colourRed, expected;
    } cases[] = {
        {8, 7, 255, 0x00},  // red 255 is palette entry 0
        {8, 7, 100, 155},   // red 100 is entry 155
        {4, 0x21, 0, 0xFF}, // both nibbles: red 0 is nearest entry 15 among the 16 a 4-bit picture keeps
    };
    for (auto &c : cases) {
        MemRef dib = NewDib(RECT{0, 0, 2, 1}, c.bits);
        uint8_t *p = Lock(dib);
        // All entries get the same red, so the expected index follows from the colour alone,
        // whichever entry the pixel names.
        for (int i = 0; i < (c.bits == 8 ? 256 : 16); ++i) p[40 + 4 * i + 2] = c.colourRed;
        DibBits(p)[0] = c.pixel;
        UnlockMemRef(dib);
        RemapDibToEntries(dib, palette, 256);
        p = Lock(dib);
        EXPECT_EQ(DibBits(p)[0], c.expected) << c.bits << " " << int(c.colourRed);
        EXPECT_EQ(p[40 + 2], 255); // the table is the palette's now
        EXPECT_EQ(p[40 + 4 + 2], 254);
        UnlockMemRef(dib);
    }
    // A 24-bit picture has no indices to remap, so its rows must come through unchanged.
    MemRef deep = NewDib(RECT{0, 0, 2, 2}, 24);
    FillRows(deep, [](int, uint32_t c) { return uint8_t(c * 9); });
    std::vector<uint8_t> before = Rows(deep);
    RemapDibToEntries(deep, palette, 256);
    EXPECT_EQ(Rows(deep), before);
}

TEST_F(DibTest, PicturesWhoseHeaderDoesNotFitTheirBytesAreLeftAlone) {
    MemRef dib = NewDib(RECT{0, 0, 8, 8}, 8);
    uint32_t size = GetMemRefSize(dib);
    uint8_t *p = Lock(dib);
    EXPECT_TRUE(IsPackedDibSound(p, size));
    struct Case {
        uint32_t offset;
        uint32_t value;
        bool le16;
    } cases[] = {
        {kDibColorsUsedOffset, 257, false}, // more colours than a table holds
        {kDibHeightOffset, 9000, false},    // rows past the block
        {kDibWidthOffset, 0xFFFFFFF0, false}, {kDibBitCountOffset, 7, true},
        {kDibCompressionOffset, 1, false},    {kDibSizeOffset, 12, false},
    };
    for (auto &c : cases) {
        // Each case spoils one field in a fresh copy, so a refusal can come only from that field.
        // The untouched block passed just above.
        std::vector<uint8_t> bytes(p, p + size);
        if (c.le16)
            WriteLE16(bytes.data() + c.offset, uint16_t(c.value));
        else
            WriteLE32(bytes.data() + c.offset, c.value);
        EXPECT_FALSE(IsPackedDibSound(bytes.data(), size)) << c.offset;
    }
    // The last four bytes lie after the pixels, so taking off five cuts one byte from the last
    // row.
    EXPECT_FALSE(IsPackedDibSound(p, size - 5));
    // Now the block itself claims 9000 rows of 8 bytes, 72000 in all, where it was made with 64
    // bytes of pixels. The conversions below must answer 0.
    WriteLE32(p + kDibHeightOffset, 9000);
    UnlockMemRef(dib);
    FlipDib(dib); // would run past the block
    AvoidStaticIndices(dib);
    EXPECT_EQ(DibToMacRows(dib), 0);
    EXPECT_EQ(MacRowsToDib(dib), 0);
}

TEST_F(DibTest, StoredColourTablesFillAsManyEntriesAsBothHave) {
    uint8_t table[8 + 8 * 3] = {};
    // The count is stored as one less than the number of entries, so 2 stands for the three
    // written below. Each entry takes 8 bytes, with 16-bit big-endian red, green and blue from its
    // third byte on.
    WriteBE16(table + 6, 2);
    for (int k = 0; k < 3; ++k) {
        WriteBE16(table + 8 + 8 * k + 2, uint16_t((10 + k) << 8 | 0x77)); // low bytes are not colour
        WriteBE16(table + 8 + 8 * k + 4, uint16_t((20 + k) << 8));
        WriteBE16(table + 8 + 8 * k + 6, uint16_t((30 + k) << 8));
    }
    MemRef dib = NewDib(RECT{0, 0, 2, 2}, 1); // two entries of its own
    ClutToPaletteEntries(table, sizeof table, dib);
    const uint8_t *p = Lock(dib);
    // The high byte of each channel is kept and the order turns to blue, green, red: 10, 20, 30
    // becomes 30, 20, 10, 0.
    EXPECT_EQ(std::vector<uint8_t>(p + 40, p + 48), (std::vector<uint8_t>{30, 20, 10, 0, 31, 21, 11, 0}));
    // The pixels start right after the two entries, where a third one would have been written over
    // them.
    EXPECT_EQ(DibBits(p), p + 48);
    UnlockMemRef(dib);
}

TEST(DibHeader, ColourCountsFollowTheHeaderKindAndTheUsedCount) {
    struct Case {
        uint32_t headerSize;
        int bits;
        uint32_t used;
        uint32_t count, entries;
    } cases[] = {
        {40, 1, 0, 2, 2},  {40, 4, 0, 16, 16},  {40, 8, 0, 256, 256},
        {40, 24, 0, 0, 0}, {40, 8, 20, 20, 20},                    // a nonzero used count wins
        {40, 16, 3, 3, 3},                                         // even above 8 bits
        {12, 4, 0, 16, 0}, {12, 8, 0, 256, 0},  {12, 24, 0, 0, 0}, // core headers: by bit count only
    };
    for (auto &c : cases) {
        uint8_t header[40] = {};
        WriteLE32(header, c.headerSize);
        // The 12-byte core header keeps its bit count at another offset and has no used count, so
        // that column does not apply to it.
        if (c.headerSize == 12) {
            WriteLE16(header + kDibCoreBitCountOffset, uint16_t(c.bits));
        } else {
            WriteLE16(header + kDibBitCountOffset, uint16_t(c.bits));
            WriteLE32(header + kDibColorsUsedOffset, c.used);
        }
        EXPECT_EQ(DibColorCount(header), c.count) << c.headerSize << "/" << c.bits;
        // For core headers the two counts part: at 8 bits there are 256 colours but 0 entries, and
        // so 0 table bytes.
        EXPECT_EQ(DibColorEntries(header), c.entries) << c.headerSize << "/" << c.bits;
        EXPECT_EQ(DibColorTableBytes(header), 4 * c.entries);
    }
}

// A picture made for a rectangle that does not start at the origin reaches from the origin to the
// rectangle's bottom-right corner, as the stored graphic objects expect of their picture bounds.
TEST_F(DibTest, APictureReachesFromTheOriginToTheRectanglesCorner) {
    struct Case {
        RECT rect;
        bool macRows;
        uint32_t image; // 8 bits, width 5, height 3
    } cases[] = {{{1, 0, 5, 3}, false, 3 * 8}, {{4, 2, 5, 3}, false, 3 * 8}, {{-3, -7, 5, 3}, true, 3 * 16}};
    // The second rectangle is only 1 by 1, yet its picture must be 5 by 3, with rows of 5 bytes
    // padded to 8. The third spans 8 by 10 but also gives 5 by 3, in Mac rows of 16.
    for (auto &c : cases) {
        MemRef dib = c.macRows ? NewMacRowDib(c.rect, 8) : NewDib(c.rect, 8);
        ASSERT_NE(dib, 0) << c.rect.left << ", " << c.rect.top;
        const uint8_t *p = static_cast<const uint8_t *>(LockMemRef(dib));
        EXPECT_EQ(DibWidth(p), 5);
        EXPECT_EQ(DibHeight(p), 3);
        EXPECT_EQ(ReadLE32(p + kDibImageSizeOffset), c.image);
        UnlockMemRef(dib);
    }
}
