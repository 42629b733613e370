// Palettes as data: nearest entries with ties to the first, entries set and animated, palette colours in
// contexts, and realisation on a true-colour display.
#include "tests/platform/graphics/graphics_fixture.h"

#include <vector>

namespace {

HPALETTE MakePalette(const std::vector<PALETTEENTRY> &entries) {
    std::vector<uint8_t> block(4 + 4 * entries.size());
    auto *log = reinterpret_cast<LOGPALETTE *>(block.data());
    log->palVersion = 0x300;
    log->palNumEntries = WORD(entries.size());
    for (size_t i = 0; i < entries.size(); i++) log->palPalEntry[i] = entries[i];
    return CreatePalette(log);
}

TEST(GraphicsPalettes, NearestEntryTiesGoToTheFirst) {
    HPALETTE palette =
        MakePalette({{0, 0, 0, 0}, {200, 0, 0, 0}, {200, 0, 0, 0}, {100, 100, 100, 0}, {0, 0, 255, 0}});
    struct Case {
        COLORREF color;
        UINT index;
    } cases[] = {
        {RGB(200, 0, 0), 1},  // an exact colour twice: the first
        {RGB(190, 10, 0), 1}, // near it
        {RGB(100, 0, 0),
         0}, // 100 from black, 100 from red (squared 10000 each) and more from grey: the first
        {RGB(90, 90, 120), 3},      // grey
        {RGB(0, 0, 200), 4},        // blue
        {PALETTERGB(0, 0, 250), 4}, // a palette-relative colour is matched by its colour
    };
    for (auto &c : cases) EXPECT_EQ(GetNearestPaletteIndex(palette, c.color), c.index) << std::hex << c.color;
    EXPECT_EQ(GetNearestPaletteIndex(nullptr, 0), CLR_INVALID);
    WORD count = 0;
    EXPECT_EQ(GetObject(palette, sizeof count, &count), 2);
    EXPECT_EQ(count, 5);
    DeleteObject(palette);
}

TEST(GraphicsPalettes, EntriesSetAnimatedAndResized) {
    HPALETTE palette = MakePalette({{1, 2, 3, PC_RESERVED}, {4, 5, 6, 0}, {7, 8, 9, PC_RESERVED}});
    PALETTEENTRY fresh[3] = {{10, 10, 10, PC_RESERVED}, {20, 20, 20, PC_RESERVED}, {30, 30, 30, PC_RESERVED}};
    EXPECT_TRUE(AnimatePalette(palette, 0, 3, fresh));
    PALETTEENTRY now[3];
    EXPECT_EQ(GetPaletteEntries(palette, 0, 3, now), 3u);
    EXPECT_EQ(now[0].peRed, 10) << "a reserved entry animates";
    EXPECT_EQ(now[1].peRed, 4) << "an entry not reserved stays";
    EXPECT_EQ(now[2].peRed, 30);
    EXPECT_EQ(SetPaletteEntries(palette, 2, 5, fresh), 1u) << "only the entries there are set";
    EXPECT_EQ(SetPaletteEntries(palette, 3, 1, fresh), 0u);
    EXPECT_TRUE(ResizePalette(palette, 4));
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 4u);
    EXPECT_EQ(GetPaletteEntries(palette, 3, 1, now), 1u);
    EXPECT_EQ(now[0].peRed, 0) << "new entries are black";
    DeleteObject(palette);
}

TEST(GraphicsPalettes, PaletteIndexColoursComeFromTheSelectedPalette) {
    HPALETTE palette = MakePalette({{255, 0, 0, 0}, {0, 0, 255, 0}});
    Canvas canvas(2, 1, 24);
    HPALETTE old = SelectPalette(canvas.dc, palette, FALSE);
    EXPECT_NE(old, nullptr) << "a context starts with the default palette";
    EXPECT_EQ(RealizePalette(canvas.dc), 0u) << "nothing to realise on a true-colour display";
    SetPixel(canvas.dc, 0, 0, PALETTEINDEX(1));
    ExpectPixel(canvas, 0, 0, RGB(0, 0, 255), "palette index 1");
    EXPECT_FALSE(DeleteObject(palette)) << "a selected palette is kept";
    SelectPalette(canvas.dc, old, FALSE);
    EXPECT_TRUE(DeleteObject(palette));
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), 0);
    PALETTEENTRY system[256];
    EXPECT_EQ(GetSystemPaletteEntries(screen, 0, 256, system), 0u)
        << "no system palette on a true-colour display";
    ReleaseDC(nullptr, screen);
}

} // namespace

namespace {

TEST(GraphicsPalettes, EightBitRowsMatchOnlyThePaletteEntries) {
    // a short palette: the table is padded to 256 entries, but pixels match only white and red
    HPALETTE palette = MakePalette({{255, 255, 255, 0}, {255, 0, 0, 0}});
    Canvas source(2, 1, 32);
    SetPixel(source.dc, 0, 0, RGB(0, 0, 40)); // nearer black padding than white or red
    SetPixel(source.dc, 1, 0, RGB(250, 10, 10));
    HDC dc = CreateCompatibleDC(nullptr);
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
    auto *bi = reinterpret_cast<BITMAPINFO *>(info.data());
    bi->bmiHeader = BITMAPINFOHEADER{40, 2, 1, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    uint8_t row[4] = {9, 9, 9, 9};
    SelectObject(source.dc, source.old); // the bitmap must be free to be read
    EXPECT_EQ(GetDIBits(dc, source.bitmap, 0, 1, row, bi, DIB_RGB_COLORS), 1);
    EXPECT_LT(row[0], 2) << "a palette entry, not the padding";
    EXPECT_EQ(row[1], 1);
    EXPECT_EQ(bi->bmiColors[1].rgbRed, 255);
    SelectObject(source.dc, source.bitmap);
    SelectPalette(dc, old, FALSE);
    DeleteObject(palette);
    DeleteDC(dc);
}

} // namespace
