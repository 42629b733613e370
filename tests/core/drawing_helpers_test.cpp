// The drawing helpers: null handles are accepted, and a true-colour display leaves palettes alone.
#include "core/drawing_helpers.h"

#include <gtest/gtest.h>

namespace {

// Checks the checked and clearing delete calls for GDI objects, icons and cursors, and the palette
// helpers on a device context with no palette to manage. Each test makes the real GDI handles it
// needs.
TEST(DrawingHelpers, DeletionAcceptsNothing) {
    HGDIOBJ handle = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_TRUE(DeleteObjectAndClear(&handle));
    EXPECT_EQ(handle, nullptr);
    // The first call nulled the handle, so this repeat cannot delete twice; the Checked calls
    // below count null as success instead.
    EXPECT_FALSE(DeleteObjectAndClear(&handle)); // nothing left to delete
    EXPECT_FALSE(DeleteObjectAndClear(nullptr));
    EXPECT_TRUE(DeleteObjectChecked(nullptr));
    EXPECT_TRUE(DestroyIconChecked(nullptr));
    EXPECT_TRUE(DestroyCursorChecked(nullptr));
    EXPECT_FALSE(DestroyIconChecked(reinterpret_cast<HICON>(uintptr_t(0x77))))
        << "a token that names nothing";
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
    // The palette comes back as if it had been selected, though the context keeps its old one.
    EXPECT_EQ(SelectAndRealizePalette(dc, palette, FALSE), palette);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), before);
    EXPECT_FALSE(AnimatePaletteSafe(palette, 0, 2, entries));
    DeleteDC(dc);
    DeleteObject(palette);
    free(log);
}

} // namespace
