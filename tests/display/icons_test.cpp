// Icons drawn with their masks over a known card at every depth, the image chosen by index, the height kept
// in the header, the 4-bit black rule, refused images, and the picture masks behind shaped buttons.
#include "display/icons.h"

#include "display/picture_masks.h"
#include "icon_data.h"
#include "item_fixture.h"
#include "platform/memory.h"

#include <gtest/gtest.h>

namespace {

// Builds small icon resources in memory, draws them on a screen bitmap painted one known colour,
// and reads single pixels back to see what was drawn and what was left alone. The fixture's
// StartDisplay has to run before any drawing; the parameterised test calls it with its own depth,
// while the other fixture always uses 32 bits. A result of 0 from the drawing calls means the
// image was refused. The last two tests leave the screen aside and check 1-bit masks pixel by
// pixel.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kBlack = 0, kWhite = 0xFFFFFF;

// A COLORREF keeps red in its low byte, so the halves swap: 0xFF0000 becomes 0x0000FF. ScreenPixel
// swaps them back, which lets the tests compare 0xRRGGBB values throughout.
COLORREF Ref(uint32_t rgb) { return RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Paints the whole screen bitmap one colour.
void PaintScreen(uint32_t rgb) {
    HDC dc = GetScreenDC(nullptr);
    HBRUSH brush = CreateSolidBrush(Ref(rgb));
    RECT all{0, 0, GetScreenWidth(), GetScreenHeight()};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    ReleaseScreenDC(dc);
}

int DrawOnScreen(MemRef icon, int index, int x, int y) {
    HDC dc = GetScreenDC(nullptr);
    int drawn = DrawIconResource(dc, icon, index, x, y);
    ReleaseScreenDC(dc);
    return drawn;
}

// A 4 x 4 icon: red, green, blue and black pixels by column, with the corners and the last row transparent.
TestIconImage SampleImage() {
    // Width, height and bit count stay at the defaults of TestIconImage, so the 16 pixels pushed
    // below must agree with them.
    TestIconImage im;
    im.colors = {kRed, kGreen, kBlue, kBlack};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The pixel value is an index into colors, so column 2 is blue in every row.
            im.pixels.push_back(uint8_t(x));
            bool corner = (x == 0 || x == 3) && (y == 0 || y == 3);
            im.transparent.push_back(corner || y == 3);
        }
    return im;
}

class IconDepthTest : public CardDisplayTest, public testing::WithParamInterface<int> {};

// Rows 1 and 2 are opaque over their full width, so the black of column 3 must be drawn as a
// colour and not mistaken for transparency.
TEST_P(IconDepthTest, AnIconShowsItsColoursWhereItsMaskIsClear) {
    StartDisplay(GetParam());
    const uint32_t background = 0xFFFF00; // yellow, a colour of every palette
    PaintScreen(background);
    MemRef icon = MemRefOf(MakeIconBytes({SampleImage()}));
    ASSERT_NE(DrawOnScreen(icon, 0, 10, 20), 0);
    const uint32_t column[4] = {kRed, kGreen, kBlue, kBlack};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            bool transparent = ((x == 0 || x == 3) && (y == 0 || y == 3)) || y == 3;
            EXPECT_EQ(ScreenPixel(10 + x, 20 + y), transparent ? background : column[x])
                << "pixel " << x << "," << y << " at depth " << GetParam();
        }
    // These two pixels lie just left and just right of the icon. The right one is taken in icon
    // row 1, where the last column is opaque, so a drawing one pixel too wide would show.
    EXPECT_EQ(ScreenPixel(9, 20), background);
    EXPECT_EQ(ScreenPixel(14, 21), background);

    // On black, any white pixel must come from the mask drawing, and transparent pixels can be
    // seen to stay as they were.
    PaintScreen(kBlack);
    HDC dc = GetScreenDC(nullptr);
    EXPECT_NE(DrawIconMask(dc, icon, 0, 0), 0);
    ReleaseScreenDC(dc);
    EXPECT_EQ(ScreenPixel(1, 0), kWhite) << "opaque pixels turn white";
    EXPECT_EQ(ScreenPixel(0, 0), kBlack) << "transparent ones stay";
    EXPECT_EQ(ScreenPixel(1, 3), kBlack);
}

INSTANTIATE_TEST_SUITE_P(Depths, IconDepthTest, testing::Values(8, 16, 24, 32));

class IconTest : public CardDisplayTest {
protected:
    void SetUp() override { StartDisplay(32); }
};

// The size must come out as 32 by 32 whatever the header says. A header height of 40 is rewritten
// to 64 in the resource itself, while 32 stays 32.
TEST_F(IconTest, TheHeightDrawnIsTheEntrysAndTheHeaderKeepsTwiceIt) {
    struct Case {
        int headerHeight, heightAfter;
    } cases[] = {{64, 64}, {40, 64}, {32, 32}};
    for (const Case &c : cases) {
        TestIconImage im;
        im.width = im.height = 32;
        im.headerHeight = c.headerHeight;
        im.colors = {kRed, kBlue};
        im.pixels.assign(32 * 32, 0);
        im.transparent.assign(32 * 32, false);
        MemRef icon = MemRefOf(MakeIconBytes({im}));
        EXPECT_EQ(GetIconSize(icon), (32u << 16) | 32u) << "header " << c.headerHeight;
        PaintScreen(kWhite);
        ASSERT_NE(DrawOnScreen(icon, 0, 0, 0), 0);
        // Row 31 is the icon's last and row 32 the first below it, so together they pin the drawn
        // height to exactly 32.
        EXPECT_EQ(ScreenPixel(5, 31), kRed);
        EXPECT_EQ(ScreenPixel(5, 32), kWhite) << "32 rows drawn, header " << c.headerHeight;
        auto *p = static_cast<uint8_t *>(LockMemRef(icon));
        // Bytes 18 and 19 are the low half of the image offset in the first directory entry,
        // enough for a resource this small. The height field lies 8 bytes into the image header,
        // after its size and width.
        uint32_t offset = p[18] | p[19] << 8;
        EXPECT_EQ(p[offset + 8] | p[offset + 9] << 8, c.heightAfter) << "header " << c.headerHeight;
        UnlockMemRef(icon);
        DisposeMemRef(icon);
    }
}

TEST_F(IconTest, AnIndexOutsideTheDirectoryDrawsTheFirstImage) {
    TestIconImage first = SampleImage(), second = SampleImage();
    // With every entry blue, the second image can be told from the first at whichever opaque pixel
    // is read.
    second.colors = {kBlue, kBlue, kBlue, kBlue};
    MemRef icon = MemRefOf(MakeIconBytes({first, second}));
    struct Case {
        int index;
        uint32_t colour;
    } cases[] = {{0, kRed}, {1, kBlue}, {5, kRed}, {-1, kRed}};
    for (const Case &c : cases) {
        PaintScreen(kWhite);
        ASSERT_NE(DrawOnScreen(icon, c.index, 0, 0), 0);
        // Column 0 of row 1 is opaque and uses colour entry 0; (0, 0) would not do, as it is a
        // transparent corner.
        EXPECT_EQ(ScreenPixel(0, 1), c.colour) << "index " << c.index;
    }
}

TEST_F(IconTest, FourBitPixelsPastATableWithBlackTakeItsLastColour) {
    TestIconImage im;
    im.bitCount = 4;
    im.width = 2;
    im.height = 1;
    // Fills entries 0 to 10 with shades of red from 0x100000 to 0xB00000. Entries 10 and 0 are
    // then replaced and entry 11 added, so the table has 12 colours, and index 14 lies past it
    // while 10 does not.
    for (int i = 0; i < 11; ++i) im.colors.push_back(0x100000u * uint32_t(i + 1) & 0xFF0000);
    im.colors[10] = kGreen;
    im.colors.push_back(kBlue); // entry 11, the last
    im.colors[0] = kBlack;
    im.pixels = {14, 10};
    im.transparent = {false, false};
    MemRef icon = MemRefOf(MakeIconBytes({im}));
    PaintScreen(kWhite);
    ASSERT_NE(DrawOnScreen(icon, 0, 0, 0), 0);
    EXPECT_EQ(ScreenPixel(0, 0), kBlue) << "14 is drawn as 11";
    EXPECT_EQ(ScreenPixel(1, 0), kGreen);
}

TEST_F(IconTest, ImagesThatDoNotFitTheResourceAreRefused) {
    std::vector<uint8_t> good = MakeIconBytes({SampleImage()});
    // The offset is read from the good bytes so that the cases below can damage chosen fields of
    // the image header: width at 4, bit count at 14. Each works on its own copy.
    uint32_t image = good[18] | good[19] << 8;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"offset outside",
         [&] {
             auto b = good;
             b[18] = 0xFF;
             b[19] = 0xFF;
             return b;
         }()},
        {"rows cut short", std::vector<uint8_t>(good.begin(), good.end() - 4)},
        {"width past the rows",
         [&] {
             auto b = good;
             b[image + 4] = 200;
             return b;
         }()},
        {"bit count 3",
         [&] {
             auto b = good;
             b[image + 14] = 3;
             return b;
         }()},
        {"PNG image",
         [&] {
             auto b = good;
             const uint8_t png[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
             // The signature replaces the first 8 bytes of the image header, so the entry now
             // points at what looks like a PNG file.
             std::memcpy(&b[image], png, 8);
             return b;
         }()},
        {"no images", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
        {"directory only", std::vector<uint8_t>(good.begin(), good.begin() + 4)},
    };
    // Size, drawing and mask drawing must agree on each refusal; a resource refused by one and
    // accepted by another would fail here.
    for (const Case &c : cases) {
        MemRef icon = MemRefOf(c.bytes);
        EXPECT_EQ(GetIconSize(icon), 0u) << c.what;
        EXPECT_EQ(DrawOnScreen(icon, 0, 0, 0), 0) << c.what;
        HDC dc = GetScreenDC(nullptr);
        EXPECT_EQ(DrawIconMask(dc, icon, 0, 0), 0) << c.what;
        ReleaseScreenDC(dc);
        DisposeMemRef(icon);
    }
    EXPECT_EQ(GetIconSize(0), 0u);
}

// ---- picture masks

// A 1-bit mask w x h with the pixels of inside set.
template <class F> HBITMAP MakeMask(int w, int h, F inside) {
    // CreateBitmap takes rows padded to 16 bits: 20 pixels need 4 bytes and 37 need 6. The
    // leftmost pixel is the highest bit, so x = 9 is bit 0x40 of byte 1. The caller deletes the
    // bitmap.
    std::vector<uint8_t> bits(size_t((w + 15) / 16 * 2 * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (inside(x, y)) bits[size_t(y * ((w + 15) / 16 * 2) + x / 8)] |= uint8_t(0x80 >> (x % 8));
    return CreateBitmap(w, h, 1, 1, bits.data());
}

TEST_F(IconTest, GrowMaskGivesTheOutlineBandInsideTheShape) {
    HBITMAP square = MakeMask(20, 20, [](int x, int y) { return x >= 4 && x < 16 && y >= 4 && y < 16; });
    HBITMAP frame = GrowMask(square, 1);
    ASSERT_NE(frame, nullptr);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // The range checks keep the four lines to the square's own sides; without them (4, 0)
            // would count as edge.
            bool edge = (x == 4 || x == 15 || y == 4 || y == 15) && x >= 4 && x < 16 && y >= 4 && y < 16;
            EXPECT_EQ(MaskHitTest(nullptr, frame, x, y), edge ? 1 : 0) << x << "," << y;
        }
    HBITMAP band = GrowMask(square, 3);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(MaskHitTest(nullptr, band, 4, 10), 1);
    EXPECT_EQ(MaskHitTest(nullptr, band, 5, 10), 1);
    EXPECT_EQ(MaskHitTest(nullptr, band, 10, 10), 0) << "the middle lies deeper than the band";
    EXPECT_EQ(MaskHitTest(nullptr, band, 3, 10), 0) << "nothing outside the shape";
    EXPECT_EQ(MaskHitTest(nullptr, square, 20, 5), 0) << "outside the mask's size";
    EXPECT_EQ(MaskHitTest(nullptr, nullptr, 5, 5), 0);
    for (HBITMAP b : {square, frame, band}) DeleteObject(b);
}

TEST_F(IconTest, PackedMasksUnpackToTheSamePixelsAndOrigin) {
    // Column 36 is set in full, so a loss of the last pixels of the 37-pixel rows would be
    // noticed.
    HBITMAP ring = MakeMask(37, 9, [](int x, int y) { return (x + y) % 3 == 0 || x == 36; });
    uint32_t size = 0;
    HGLOBAL block = nullptr;
    ASSERT_EQ(PackMask(ring, 7, -2, &size, &block), 1);
    // A 24-byte head, 9 rows of 8 bytes and one more byte make 97. Packed rows are padded to 32
    // bits, unlike the 6-byte rows given to CreateBitmap.
    EXPECT_EQ(size, 24u + 8u * 9u + 1u);
    auto *p = static_cast<const uint8_t *>(GlobalLock(block));
    HBITMAP back = nullptr;
    int16_t x = 0, y = 0;
    ASSERT_EQ(UnpackMask(p, size, &back, &x, &y), 1);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, -2);
    for (int py = 0; py < 9; ++py)
        for (int px = 0; px < 37; ++px)
            EXPECT_EQ(MaskHitTest(nullptr, back, px, py), MaskHitTest(nullptr, ring, px, py))
                << px << "," << py;
    HBITMAP none = nullptr;
    // 95 bytes are one short of the 96 that head and rows take together. The output bitmap must
    // stay null on failure.
    EXPECT_EQ(UnpackMask(p, size - 2, &none, &x, &y), 0) << "rows past the block";
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(UnpackMask(p, 10, &none, &x, &y), 0) << "shorter than the head";
    GlobalUnlock(block);
    GlobalFree(block);
    DeleteObject(ring);
    DeleteObject(back);
}

} // namespace
