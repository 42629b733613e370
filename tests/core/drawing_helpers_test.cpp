// The drawing helpers: whole-bitmap copies keep pixels and colours, null handles are accepted, and a
// true-colour display leaves palettes alone.
#include "core/drawing_helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(DrawingHelpers, WholeBitmapCopyKeepsPixelsAndColours) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO *info = static_cast<BITMAPINFO *>(calloc(1, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
    info->bmiHeader = {40, 5, 3, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
    info->bmiColors[7] = {10, 20, 30, 0};
    void *bits = nullptr;
    HBITMAP original = CreateDIBSection(dc, info, 0, &bits, nullptr, 0);
    ASSERT_NE(original, nullptr);
    static_cast<uint8_t *>(bits)[2] = 7; // bottom row, third pixel
    HGDIOBJ probe = SelectObject(dc, original);
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(30, 20, 10));
    SelectObject(dc, probe);
    HBITMAP copy = CopyWholeBitmap(original);
    ASSERT_NE(copy, nullptr);
    BITMAP a{}, b{};
    GetObject(original, sizeof a, &a);
    GetObject(copy, sizeof b, &b);
    EXPECT_EQ(b.bmWidth, 5);
    EXPECT_EQ(b.bmHeight, 3);
    EXPECT_EQ(b.bmBitsPixel, 8);
    HGDIOBJ old = SelectObject(dc, copy);
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(30, 20, 10)); // row 2 from the top is the bottom row
    SelectObject(dc, old);
    DeleteObject(original);
    HGDIOBJ handle = copy;
    EXPECT_TRUE(DeleteObjectAndClear(&handle));
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(DeleteObjectAndClear(&handle)); // nothing left to delete
    EXPECT_TRUE(DeleteObjectChecked(nullptr));
    EXPECT_EQ(CopyWholeBitmap(nullptr), nullptr);
    DeleteDC(dc);
    free(info);
}

TEST(DrawingHelpers, TrueColourDisplayLeavesThePaletteAlone) {
    PALETTEENTRY entries[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    LOGPALETTE *log = static_cast<LOGPALETTE *>(calloc(1, sizeof(LOGPALETTE) + sizeof entries));
    log->palVersion = 0x300;
    log->palNumEntries = 2;
    std::copy(entries, entries + 2, log->palPalEntry);
    HPALETTE palette = CreatePalette(log);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ before = GetCurrentObject(dc, OBJ_PAL);
    EXPECT_EQ(SelectAndRealizePalette(dc, palette, FALSE), palette);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), before);
    EXPECT_FALSE(AnimatePaletteSafe(palette, 0, 2, entries));
    DeleteDC(dc);
    DeleteObject(palette);
    free(log);
}

} // namespace
