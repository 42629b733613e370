// Pixel depth conversions: one pixel through each converter, stored rows read at their own stride, the
// stored 32-bit order undone by its inverse, stored forms chosen by the data's real bit count, and 8-bit
// pictures over a colour table.
#include "core/memref.h"
#include "display/depth.h"
#include "display/dib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Feeds small hand-written pictures to the depth converters and checks the exact bytes that come
// back. A test builds a picture in a MemRef, passes it to a converter, which returns a new MemRef
// or 0 on refusal, and reads the result's rows back as plain vectors. The helpers lock a MemRef
// just long enough to touch its bytes. MemRefs are set up before each test and all disposed after
// it, so a test may leave its pictures undisposed.
class DepthTest : public testing::Test {
protected:
    void SetUp() override { InitMemRefs(); }
    void TearDown() override { DisposeAllMemRefs(); }
};

// Each Lock needs an UnlockMemRef on the same ref once the pointer is no longer used.
uint8_t *Lock(MemRef ref) { return static_cast<uint8_t *>(LockMemRef(ref)); }

// A picture of width x 1 at `bits` whose row starts with `pixels`.
MemRef OneRow(int bits, int32_t width, const std::vector<uint8_t> &pixels, bool macRows = false) {
    MemRef dib = macRows ? NewMacRowDib(RECT{0, 0, width, 1}, bits) : NewDib(RECT{0, 0, width, 1}, bits);
    // Nothing checks the length: `pixels` must fit in the row. An empty list copies nothing and
    // leaves the picture as it was created.
    std::copy(pixels.begin(), pixels.end(), DibBits(Lock(dib)));
    UnlockMemRef(dib);
    return dib;
}

// Rows count in storage order from the first stored one. The stride follows the picture's own row
// form: 3 pixels at 16 bits start row 1 at byte 32 with Mac rows, but at byte 8 with DIB rows.
// `count` leaves out the padding at the row's end.
std::vector<uint8_t> RowBytes(MemRef dib, size_t count, int32_t row = 0) {
    uint8_t *p = Lock(dib);
    uint32_t stride = DibHasMacRows(p) ? MacRowBytes(DibWidth(p), DibBitCount(p))
                                       : DibRowBytes(DibWidth(p), DibBitCount(p));
    const uint8_t *bits = DibBits(p) + size_t(row) * stride;
    // The bytes are copied out while the picture is still locked, so callers hold no pointer into
    // it.
    std::vector<uint8_t> out(bits, bits + count);
    UnlockMemRef(dib);
    return out;
}

int BitCountOf(MemRef dib) {
    int bits = DibBitCount(Lock(dib));
    UnlockMemRef(dib);
    return bits;
}

// Here 16-bit pixels have their high byte first: 0x7C10 is red 31, green 0, blue 16. A nonzero
// 5-bit value v widens to 8v + 7, so 1 gives 15, 16 gives 135 and 31 gives 255, while 0 stays 0.
// DIB pixels run blue, green, red; stored 32-bit ones run 0, red, green, blue. The 9s mark the
// spare fourth byte, which must not reach the output.
TEST_F(DepthTest, EachConverterMapsItsPixels) {
    struct Case {
        const char *what;
        MemRef (*convert)(MemRef);
        int from, to;
        std::vector<uint8_t> in, out;
    } cases[] = {
        {"16 to 24: blue 16, green 0, red 31", Dib16To24, 16, 24, {0x7C, 0x10}, {135, 0, 255}},
        {"16 to 24: white", Dib16To24, 16, 24, {0x7F, 0xFF}, {255, 255, 255}},
        {"16 to 24: black", Dib16To24, 16, 24, {0x00, 0x00}, {0, 0, 0}},
        {"16 to 24: 1 gives 15", Dib16To24, 16, 24, {0x04, 0x21}, {15, 15, 15}},
        {"32 to stored 16: white", Dib32ToMac16, 32, 16, {255, 255, 255, 9}, {0x7F, 0xFF}},
        {"32 to stored 16: blue", Dib32ToMac16, 32, 16, {255, 0, 0, 0}, {0x00, 0x1F}},
        {"32 to stored 16: green", Dib32ToMac16, 32, 16, {0, 255, 0, 0}, {0x03, 0xE0}},
        {"24 to stored 16: red", Dib24ToMac16, 24, 16, {0, 0, 255}, {0x7C, 0x00}},
        {"24 to stored 32", Dib24To32, 24, 32, {1, 2, 3}, {0, 3, 2, 1}},
        {"stored 32 to 24", MacDib32To24, 32, 24, {9, 3, 2, 1}, {1, 2, 3}},
        {"32 to 24", Dib32To24, 32, 24, {1, 2, 3, 9}, {1, 2, 3}},
        {"stored 32 to DIB order", Mac32ToDib32, 32, 32, {9, 3, 2, 1}, {1, 2, 3, 0}},
        {"DIB order to stored 32", Dib32ToMac32, 32, 32, {1, 2, 3, 9}, {0, 3, 2, 1}},
    };
    for (const Case &c : cases) {
        MemRef source = OneRow(c.from, 1, c.in);
        MemRef result = c.convert(source);
        // A zero result ends the test here, because the checks below lock the result.
        ASSERT_NE(result, 0) << c.what;
        EXPECT_EQ(BitCountOf(result), c.to) << c.what;
        EXPECT_EQ(RowBytes(result, c.out.size()), c.out) << c.what;
        EXPECT_EQ(RowBytes(source, c.in.size()), c.in) << c.what << ": the source is left alone";
        // A picture of another bit count is refused.
        MemRef wrong = NewDib(RECT{0, 0, 1, 1}, c.from == 24 ? 32 : 24);
        // The wrong picture has 32 bits for a converter that takes 24, and 24 bits for one that
        // takes 16 or 32.
        EXPECT_EQ(c.convert(wrong), 0) << c.what;
        DisposeMemRef(wrong);
        DisposeMemRef(source);
        DisposeMemRef(result);
    }
    // 20 bytes cannot even hold the 40-byte bitmap header.
    MemRef broken = NewMemRef(20); // no picture at all
    EXPECT_EQ(Dib16To24(broken), 0);
}

// Read with the 8-byte DIB stride of a 3-pixel row, row 1 would be looked for at byte 8 and the
// white pixel at byte 36 would be missed.
TEST_F(DepthTest, StoredRowsAreReadAtTheirOwnStride) {
    // 3 pixels of stored 16-bit rows take 32 bytes a row; the result has 12-byte DIB rows.
    MemRef source = NewMacRowDib(RECT{0, 0, 3, 2}, 16);
    uint8_t *p = Lock(source);
    uint8_t *bits = DibBits(p);
    bits[32 + 4] = 0x7F, bits[32 + 5] = 0xFF; // row 1, pixel 2: white
    UnlockMemRef(source);
    MemRef result = Dib16To24(source);
    ASSERT_NE(result, 0);
    EXPECT_EQ(RowBytes(result, 9, 1), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(RowBytes(result, 9, 0), std::vector<uint8_t>(9, 0));
}

// The fourth byte of each pixel must be 0 for the round trip to compare equal, since the way back
// to DIB order writes 0 there. The three channels differ within each pixel, so a swapped pair
// would show.
TEST_F(DepthTest, StoredOrderUndoneByItsInverse) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 5; ++i)
        pixels.insert(pixels.end(), {uint8_t(i * 40), uint8_t(i * 7), uint8_t(255 - i), 0});
    MemRef source = OneRow(32, 5, pixels);
    MemRef stored = Dib32ToMac32(source);
    MemRef back = Mac32ToDib32(stored);
    EXPECT_EQ(RowBytes(back, 20), pixels);
    MemRef storedAgain = Dib32ToMac32(back);
    EXPECT_EQ(RowBytes(storedAgain, 20), RowBytes(stored, 20));
}

// Unlike the single converters' input, 16-bit pixels here have their low byte first, so white is
// FF 7F going in and 7F FF once stored.
TEST_F(DepthTest, StoredFormFollowsTheDataNotTheDisplay) {
    // White and pure blue at every bit count the display may give back, stored at each stack depth.
    struct Case {
        int bits;
        std::vector<uint8_t> in;
        // `depth` is the stack's depth and `storedBits` the form it leads to: 16 stays 16, while
        // 24 and 32 both store as 32 bits.
        int depth, storedBits;
        std::vector<uint8_t> out;
    } cases[] = {
        {16, {0xFF, 0x7F, 0x1F, 0x00}, 16, 16, {0x7F, 0xFF, 0x00, 0x1F}},
        {24, {255, 255, 255, 255, 0, 0}, 16, 16, {0x7F, 0xFF, 0x00, 0x1F}},
        {32, {255, 255, 255, 0, 255, 0, 0, 0}, 16, 16, {0x7F, 0xFF, 0x00, 0x1F}},
        {24, {255, 255, 255, 255, 0, 0}, 24, 32, {0, 255, 255, 255, 0, 0, 0, 255}},
        {32, {255, 255, 255, 0, 255, 0, 0, 0}, 24, 32, {0, 255, 255, 255, 0, 0, 0, 255}},
        {16, {0xFF, 0x7F, 0x1F, 0x00}, 32, 32, {0, 255, 255, 255, 0, 0, 0, 255}},
        {32, {255, 255, 255, 0, 255, 0, 0, 0}, 32, 32, {0, 255, 255, 255, 0, 0, 0, 255}},
    };
    for (const Case &c : cases) {
        MemRef source = OneRow(c.bits, 2, c.in);
        MemRef stored = DibToStoredDepth(source, c.depth);
        ASSERT_NE(stored, 0) << c.bits << " at " << c.depth;
        EXPECT_EQ(BitCountOf(stored), c.storedBits) << c.bits << " at " << c.depth;
        EXPECT_EQ(RowBytes(stored, c.out.size()), c.out) << c.bits << " at " << c.depth;
    }
    // Either side can cause a refusal: first an 8-bit source at a valid depth, then a valid 24-bit
    // source at depth 8.
    MemRef eight = NewDib(RECT{0, 0, 2, 1}, 8);
    EXPECT_EQ(DibToStoredDepth(eight, 16), 0);
    MemRef source = OneRow(24, 2, {});
    EXPECT_EQ(DibToStoredDepth(source, 8), 0);
}

// White and pure blue use only channel values 0 and 255, which survive the 5 bits of a 16-bit
// display, so all three routes can be held to the same bytes.
TEST_F(DepthTest, PicturesComeBackAtTheDisplaysDepthAndStoreByTheirOwn) {
    // White and pure blue, 24 bits, through displays of 16, 24 and 32 bits, then stored for a 16-bit stack:
    // whatever depth the display gave, the stored pixels are the same.
    for (const char *depth : {"16", "24", "32"}) {
        setenv("QL_DISPLAY_DEPTH", depth, 1);
        MemRef source = OneRow(24, 2, {255, 255, 255, 255, 0, 0});
        MemRef shown = DibToDisplayDepth(source);
        ASSERT_NE(shown, 0) << depth;
        EXPECT_EQ(BitCountOf(shown), std::atoi(depth));
        MemRef stored = DibToStoredDepth(shown, 16);
        ASSERT_NE(stored, 0) << depth;
        EXPECT_EQ(RowBytes(stored, 4), (std::vector<uint8_t>{0x7F, 0xFF, 0x00, 0x1F})) << depth;
    }
    // The variable belongs to the whole process and would otherwise carry over into later tests.
    unsetenv("QL_DISPLAY_DEPTH");
    MemRef broken = NewMemRef(30);
    EXPECT_EQ(DibToDisplayDepth(broken), 0);
}

TEST_F(DepthTest, EightBitsOverAColourTable) {
    PaletteColor colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = PaletteColor{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    colors[200] = colors[7]; // a repeated colour: index 7 is the one named
    // Captures the table by reference after entry 200 was overwritten, so bgr(200) and bgr(7) are
    // the same bytes: 3, 248, 7.
    auto bgr = [&](int i) {
        return std::vector<uint8_t>{colors[i].peBlue, colors[i].peGreen, colors[i].peRed};
    };
    // Pixel order matters in these rows, as an unknown colour depends on its left neighbour. For
    // an unknown first pixel, entry 1's key is 254 x 256 + 1 = 65025, just below entry 0's 255 x
    // 256 = 65280.
    struct Case {
        const char *what;
        std::vector<std::vector<uint8_t>> pixels; // B, G, R each
        std::vector<uint8_t> indices;
    } cases[] = {
        {"table colours keep their indices", {bgr(3), bgr(250), bgr(0), bgr(128)}, {3, 250, 0, 128}},
        {"a repeated colour names its lowest index", {bgr(200), bgr(7)}, {7, 7}},
        {"an unknown colour repeats the index before it",
         {bgr(9), {1, 1, 1}, {1, 1, 1}, bgr(10)},
         {9, 9, 9, 10}},
        // The smallest key (blue x 65536 + green x 256 + red) is entry 1's: blue 0, green 254, red 1.
        {"an unknown first colour takes the smallest key's index", {{1, 1, 1}, bgr(5)}, {1, 5}},
    };
    for (int bits : {24, 32}) {
        for (const Case &c : cases) {
            std::vector<uint8_t> row;
            for (const auto &p : c.pixels) {
                row.insert(row.end(), p.begin(), p.end());
                // 32-bit pixels need a fourth byte; without it every pixel after the first would
                // be read shifted.
                if (bits == 32) row.push_back(0);
            }
            MemRef source = OneRow(bits, int32_t(c.pixels.size()), row);
            MemRef result = DibTo8BitWithColors(source, colors, NativePixelValue555);
            ASSERT_NE(result, 0) << c.what;
            EXPECT_EQ(BitCountOf(result), 8);
            EXPECT_EQ(RowBytes(result, c.indices.size()), c.indices) << c.what << " at " << bits;
            uint8_t *p = Lock(result);
            // Table entries take 4 bytes in the order blue, green, red, spare, so + 2 is the red
            // of entry 3.
            EXPECT_EQ(p[kDibHeaderBytes + 4 * 3 + 2], colors[3].peRed)
                << "the colour table is the given colours";
            UnlockMemRef(result);
        }
    }
    // 16 bits: keys are the display's pixel values; the index carries over to the next row.
    PaletteColor coarse[256];
    // Entries 24 to 31 all hold red 24, and the lowest index stands for them, so the expected
    // index equals the red value itself.
    for (int i = 0; i < 256; ++i)
        coarse[i] = PaletteColor{uint8_t(i & 0xF8), 0, 0, 0}; // 32 reds, each 8 times
    MemRef source = NewDib(RECT{0, 0, 2, 2}, 16);
    uint8_t *bits = DibBits(Lock(source));
    // In 5-5-5 form red sits in bits 10 to 14: 3 << 10 is red 24 and 31 << 10 is red 248. The
    // values 1 and 2 are faint blues, which a table of pure reds lacks.
    uint16_t values[4] = {uint16_t(3 << 10), 0x0001, 0x0002,
                          uint16_t(31 << 10)}; // red 24, two unknowns, red 248
    for (int i = 0; i < 4; ++i)
        bits[(i / 2) * 4 + (i % 2) * 2] = uint8_t(values[i]),
                                     bits[(i / 2) * 4 + (i % 2) * 2 + 1] = uint8_t(values[i] >> 8);
    UnlockMemRef(source);
    MemRef result = DibTo8BitWithColors(source, coarse, NativePixelValue555);
    ASSERT_NE(result, 0);
    EXPECT_EQ(RowBytes(result, 2, 0), (std::vector<uint8_t>{24, 24}));
    // The unknown pixel that opens row 1 takes 24 from the end of row 0. Starting afresh on each
    // row would give 0, the index of the smallest key, black.
    EXPECT_EQ(RowBytes(result, 2, 1), (std::vector<uint8_t>{24, 248}));
    MemRef eight = NewDib(RECT{0, 0, 2, 2}, 8);
    EXPECT_EQ(DibTo8BitWithColors(eight, coarse, NativePixelValue555), 0);
}

} // namespace
