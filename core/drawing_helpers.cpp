// Palette selection and animation for 8-bit displays, the default font and checked object deletion.
#include "core/drawing_helpers.h"

#include "core/dialog_utils.h"
#include "platform/display.h"

#include <vector>

namespace {

// Borrowed handle: SetApplicationPalette only stores it and nothing here deletes it.
// AnimatePaletteSafe compares against it, so a palette not registered here is animated without
// having its entries reserved first.
HPALETTE g_appPalette = nullptr;
HFONT g_defaultFont = nullptr;
HWND g_cardWindow = nullptr;

} // namespace

HPALETTE SelectAndRealizePalette(HDC dc, HPALETTE palette, BOOL background) {
    // The given palette also comes back for a null context or palette, so a non-null result does
    // not prove that anything was selected.
    if (DisplayBitsPerPixel() != 8 || !dc || !palette) return palette;
    HPALETTE previous = SelectPalette(dc, palette, background);
    RealizePalette(dc);
    return previous;
}

void SetApplicationPalette(HPALETTE palette) { g_appPalette = palette; }
HPALETTE GetApplicationPalette() { return g_appPalette; }

BOOL AnimatePaletteSafe(HPALETTE palette, UINT first, UINT count, const PALETTEENTRY *entries) {
    if (DisplayBitsPerPixel() != 8 || !palette) return FALSE;
    if (palette == g_appPalette) {
        PALETTEENTRY probe{};
        // Entry 128 stands for the whole palette. Once the block below has flagged it, later calls
        // go straight to AnimatePalette.
        if (GetPaletteEntries(palette, 128, 1, &probe) == 1 && !(probe.peFlags & PC_RESERVED)) {
            // The first animation reserves every entry, so the host lets them change in place.
            std::vector<PALETTEENTRY> all(256);
            UINT got = GetPaletteEntries(palette, 0, 256, all.data());
            // AnimatePalette changes only entries flagged PC_RESERVED, so without this step the
            // animation would leave the colours as they are.
            for (UINT i = 0; i < got; ++i) all[i].peFlags = PC_RESERVED;
            SetPaletteEntries(palette, 0, got, all.data());
            if (HDC dc = g_cardWindow ? GetDC(g_cardWindow) : nullptr) {
                HPALETTE previous = SelectPalette(dc, palette, FALSE);
                RealizePalette(dc);
                // The earlier palette must be back in the context before it is released.
                SelectPalette(dc, previous, FALSE);
                ReleaseDC(g_cardWindow, dc);
            }
        }
    }
    return AnimatePalette(palette, first, count, entries);
}

void SetPaletteAnimationWindow(HWND cardWindow) { g_cardWindow = cardWindow; }
HWND GetPaletteAnimationWindow() { return g_cardWindow; }

void InitDefaultFont(HWND cardWindow) {
    if (cardWindow) g_cardWindow = cardWindow;
    HDC dc = GetDC(cardWindow);
    if (!dc) return;
    g_defaultFont = HFONT(GetCurrentObject(dc, OBJ_FONT));
    ReleaseDC(cardWindow, dc);
}

// The system font stands in until InitDefaultFont has obtained a context.
HFONT GetDefaultFont() { return g_defaultFont ? g_defaultFont : HFONT(GetStockObject(SYSTEM_FONT)); }

BOOL DeleteObjectChecked(HGDIOBJ object) { return object ? DeleteObject(object) : TRUE; }
BOOL DestroyIconChecked(HICON icon) { return icon ? DestroyIcon(icon) : TRUE; }
BOOL DestroyCursorChecked(HCURSOR cursor) { return cursor ? DestroyIcon(cursor) : TRUE; }

bool DeleteObjectAndClear(HGDIOBJ *object) {
    if (!object || !*object) return false;
    // The handle is cleared even when deletion fails, so the caller cannot delete it twice.
    bool deleted = DeleteObject(*object);
    *object = nullptr;
    return deleted;
}
