// Palette objects: the application palette and the card palette as drawing-call palettes, the fill-pattern
// bitmaps, and the conversions between palettes and ColorTable records.
#include "display/palette_objects.h"

#include "core/drawing_helpers.h"
#include "core/localization.h"
#include "core/memref.h"
#include "display/device_bitmaps.h"
#include "display/dib.h"
#include "display/palette.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/graphics/graphics.h"
#include "platform/memory.h"

#include <array>
#include <bitset>
#include <cstring>

namespace {

// Keeps the application palette twice, as a palette object for drawing and as a table of entries
// for colour lookups, and changes both together. CreateAppPalette has to run first: it builds the
// entries, makes and realises the object, then prepares the lookups and patterns that depend on
// it. Later changes, fades included, pass through PutAppPaletteEntries. The conversions all work
// through arrays of 256 entries, whether the colours come from a palette object, the system or a
// stored table.
HPALETTE gAppPalette = nullptr;
// Borrowed from the caller of SetCardPalette. It has to be cleared there before the caller deletes
// the palette, or CurrentPalette goes on handing out a dead handle.
HPALETTE gCardPalette = nullptr;
HWND gPaletteWindow = nullptr;
DisplayPaletteFacts gFacts = {};
HBITMAP gFillPatterns[kFillPatternCount] = {};

// The block is only a carrier: CreatePalette copies the colours, so it is freed at once. A full
// palette takes 4 x 256 + 4 = 1028 bytes.
HPALETTE PaletteFromEntries(const PALETTEENTRY *entries, int count) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, LogPaletteSize(uint32_t(count)));
    if (!block) return nullptr;
    LOGPALETTE *log = static_cast<LOGPALETTE *>(GlobalLock(block));
    log->palVersion = kLogPaletteVersion;
    log->palNumEntries = WORD(count);
    std::memcpy(log->palPalEntry, entries, sizeof(PALETTEENTRY) * size_t(count));
    HPALETTE palette = CreatePalette(log);
    GlobalUnlock(block);
    GlobalFree(block);
    return palette;
}

void ShowPaletteFailure(HWND window) {
    char text[128], caption[64];
    LoadResString(4080, text, sizeof text);
    LoadResString(4079, caption, sizeof caption);
    MessageBox(window, text, caption, MB_OK);
}

bool IsPaletteDevice(HDC dc) { return (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0; }

} // namespace

int CreateAppPalette(HWND window) {
    gPaletteWindow = window;
    HPALETTE palette = nullptr;
    if (MakeAppPaletteEntries()) palette = PaletteFromEntries(AppPaletteEntries(), kPaletteSize);
    if (!palette) {
        // The entries may exist although CreatePalette failed. Dropping them keeps table and
        // object absent together.
        FreeAppPaletteEntries();
        ShowPaletteFailure(window);
        return 0;
    }
    gAppPalette = palette;
    SetApplicationPalette(palette);
    // Without a context the facts stay as they were and nothing is realised here, but the palette
    // still counts as made.
    HDC dc = GetDC(window);
    if (dc) {
        gFacts = {GetDeviceCaps(dc, NUMRESERVED), GetDeviceCaps(dc, SIZEPALETTE), GetDeviceCaps(dc, COLORRES),
                  GetDeviceCaps(dc, NUMCOLORS)};
        HPALETTE old = SelectPalette(dc, palette, FALSE);
        // Forgets any earlier mapping to the system palette, so that RealizePalette maps all
        // entries afresh.
        UnrealizeObject(palette);
        RealizePalette(dc);
        SelectPalette(dc, old, FALSE);
        ReleaseDC(window, dc);
    }
    InitPaletteTables();
    // Needs the finished entries, as LoadFillPatterns needs gAppPalette, so both come after the
    // palette is set.
    CacheBlackWhiteIndices();
    LoadFillPatterns(window);
    return 1;
}

HPALETTE GetAppPalette() { return gAppPalette; }
HWND GetPaletteWindow() { return gPaletteWindow; }
DisplayPaletteFacts GetDisplayPaletteFacts() { return gFacts; }

void FreePaletteObjects() {
    for (HBITMAP &pattern : gFillPatterns) {
        if (pattern) DeleteObject(pattern);
        pattern = nullptr;
    }
    if (gAppPalette) DeleteObject(gAppPalette);
    gAppPalette = nullptr;
    SetApplicationPalette(nullptr);
    gCardPalette = nullptr;
    FreeAppPaletteEntries();
}

void SetCardPalette(HPALETTE palette) {
    gCardPalette = palette;
    PALETTEENTRY entries[kPaletteSize];
    int count = palette ? int(GetPaletteEntries(palette, 0, kPaletteSize, entries)) : 0;
    // The array is filled once per call, so a later change to the palette object reaches these
    // entries only through another SetCardPalette.
    SetCardPaletteEntries(entries, count);
}

HPALETTE GetCardPalette() { return gCardPalette; }
HPALETTE CurrentPalette() { return gCardPalette ? gCardPalette : gAppPalette; }

void PutAppPaletteEntries(int first, int count, const PALETTEENTRY *entries) {
    if (!gAppPalette || first < 0 || count <= 0 || first >= kPaletteSize) return;
    // The range is cut at the end of the palette: first 250 with count 10 sets 6 entries. A
    // negative first is refused, not cut.
    if (count > kPaletteSize - first) count = kPaletteSize - first;
    if (GetDisplayBitsPerPixel() == 8)
        AnimatePaletteSafe(gAppPalette, UINT(first), UINT(count), entries);
    else
        SetPaletteEntries(gAppPalette, UINT(first), UINT(count), entries);
    // Uses the range already cut, so the lookup table and the palette object receive the same
    // entries.
    SetAppPaletteEntries(first, count, entries);
}

// A fade acts on a palette display only (through AnimatePaletteSafe); on a true-colour display no palette
// changes, and the transitions show the fade their own way.
void FadePalette(int step) {
    if (GetDisplayBitsPerPixel() != 8) return;
    if (step < 0) step = 0;
    if (step > 256) step = 256;
    PALETTEENTRY entries[kPaletteSize];
    FadeEntries(step, entries);
    PutAppPaletteEntries(0, kPaletteSize, entries);
}

namespace {

// What a 16-bit display shows for each of its 32,768 colours, found by painting it and reading it back the
// first time it is asked for: a card's colour table is matched at each show, and the same colours come
// again and again.
struct ShownColors {
    // A value counts only when its bit in known is set; the initial 0 would otherwise pass for
    // black.
    std::array<COLORREF, 32768> shown{};
    std::bitset<32768> known;
};
ShownColors &ShownColorsAt16() {
    static ShownColors colors;
    return colors;
}

// Packs the top five bits of each channel into 0 to 32767. For red 100, green 200, blue 50 the
// parts are 12, 25 and 6, giving 12288 + 800 + 6 = 13094.
int Index555(COLORREF c) { return (GetRValue(c) >> 3) << 10 | (GetGValue(c) >> 3) << 5 | GetBValue(c) >> 3; }

} // namespace

void MatchPaletteToDisplay(int count, PALETTEENTRY *entries) {
    if (GetDisplayBitsPerPixel() != 16) {
        ShownColorsAt16().known.reset(); // asked for again at 16 bits, each colour is painted again
        return;
    }
    ShownColors &table = ShownColorsAt16();
    HDC screen = nullptr, memory = nullptr;
    HBITMAP cell = nullptr;
    HGDIOBJ old = nullptr;
    for (int i = 0; i < count; ++i) {
        COLORREF shown = RoundColorTo555(RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue));
        const int index = Index555(shown);
        if (table.known[size_t(index)]) {
            shown = table.shown[size_t(index)];
        } else {
            // The screen objects are made at the first colour not yet known and then serve the
            // rest of the call. When every colour is known, the screen is not touched.
            if (!screen) {
                screen = GetDC(nullptr);
                memory = screen ? CreateCompatibleDC(screen) : nullptr;
                cell = screen ? CreateCompatibleBitmap(screen, 5, 5) : nullptr;
                // Non-null only when context and bitmap both exist. Otherwise the entry gets the
                // merely rounded colour, which is not recorded, so a later call tries to paint it
                // again.
                old = memory && cell ? SelectObject(memory, cell) : nullptr;
            }
            // Painted and read back from the centre, the colour is the one the display really shows.
            if (old) {
                HBRUSH brush = CreateSolidBrush(shown);
                RECT rect = {0, 0, 5, 5};
                FillRect(memory, &rect, brush);
                DeleteObject(brush);
                shown = GetPixel(memory, 2, 2);
                table.shown[size_t(index)] = shown;
                table.known.set(size_t(index));
            }
        }
        entries[i].peRed = GetRValue(shown);
        entries[i].peGreen = GetGValue(shown);
        entries[i].peBlue = GetBValue(shown);
    }
    // The bitmap has to leave the context before it can be deleted.
    if (old) SelectObject(memory, old);
    if (cell) DeleteObject(cell);
    if (memory) DeleteDC(memory);
    if (screen) ReleaseDC(nullptr, screen);
}

// A source with fewer than 256 entries is filled up with black, because the array starts zeroed.
HPALETTE CopyPalette(HPALETTE palette) {
    PALETTEENTRY entries[kPaletteSize] = {};
    if (!palette) return nullptr;
    GetPaletteEntries(palette, 0, kPaletteSize, entries);
    for (PALETTEENTRY &e : entries) e.peFlags = 0;
    return PaletteFromEntries(entries, kPaletteSize);
}

HPALETTE PaletteFromSystem(HWND window) {
    PALETTEENTRY entries[kPaletteSize] = {};
    HDC dc = GetDC(window);
    if (!dc) return nullptr;
    GetSystemPaletteEntries(dc, 0, kPaletteSize, entries);
    ReleaseDC(window, dc);
    return PaletteFromEntries(entries, kPaletteSize);
}

int PaletteIsIdentity(HDC dc, HPALETTE palette) {
    if (GetDisplayBitsPerPixel() != 8) return 1;
    PALETTEENTRY system[4] = {}, entries[kPaletteSize] = {};
    GetSystemPaletteEntries(dc, 0, 4, system);
    if (!palette || GetPaletteEntries(palette, 0, kPaletteSize, entries) != kPaletteSize) return 0;
    for (int i = 0; i < 4; ++i) {
        // The application palette holds the static colours in reverse at its top, so system entry
        // 0 is compared with 255 and entry 3 with 252. These four stand for all twenty.
        const PALETTEENTRY &a = system[i], &b = entries[255 - i];
        if (a.peRed != b.peRed || a.peGreen != b.peGreen || a.peBlue != b.peBlue) return 0;
    }
    return 1;
}

int AvoidStaticColors(HDC dc, HPALETTE palette, PALETTEENTRY *entries) {
    // A null or short palette therefore leaves black entries instead of stale ones. The caller's
    // array must hold 256.
    std::memset(entries, 0, sizeof(PALETTEENTRY) * kPaletteSize);
    if (palette) GetPaletteEntries(palette, 0, kPaletteSize, entries);
    if (!IsPaletteDevice(dc)) return 0;
    AvoidStaticColorEntries(entries);
    return 1;
}

HPALETTE ClutToPalette(const uint8_t *table, uint32_t tableSize) {
    PALETTEENTRY entries[kPaletteSize];
    int count = ClutToEntries(table, tableSize, entries, kPaletteSize, PC_NOCOLLAPSE);
    // Covers an empty table as well as one whose count does not fit its size.
    if (count == 0) return nullptr;
    MatchPaletteToDisplay(count, entries);
    return PaletteFromEntries(entries, count);
}

MemRef PaletteToClut(HPALETTE palette, bool reorder) {
    PALETTEENTRY entries[kPaletteSize] = {};
    if (palette) {
        GetPaletteEntries(palette, 0, kPaletteSize, entries);
    } else if (GetDisplayBitsPerPixel() > 8) {
        if (!AppPaletteEntries()) return 0;
        std::memcpy(entries, AppPaletteEntries(), sizeof entries);
    } else {
        HDC dc = GetDC(gPaletteWindow);
        // Before CreateAppPalette has run the window is null, and GetDC then gives the context of
        // the whole screen.
        if (!dc) return 0;
        GetSystemPaletteEntries(dc, 0, kPaletteSize, entries);
        ReleaseDC(gPaletteWindow, dc);
    }
    return PaletteEntriesToClut(entries, reorder);
}

void LoadFillPatterns(HWND window) {
    HDC dc = GetDC(window);
    HPALETTE old = nullptr;
    if (dc && gAppPalette) {
        // Stays selected during the whole loop, so each bitmap is made against a context that
        // holds the application palette.
        old = SelectPalette(dc, gAppPalette, FALSE);
        RealizePalette(dc);
    }
    for (int n = 1; n <= kFillPatternCount; ++n) {
        HBITMAP &pattern = gFillPatterns[n - 1];
        // A reload deletes the old bitmaps, so a handle from GetFillPattern must not be kept
        // across it.
        if (pattern) DeleteObject(pattern);
        pattern = nullptr;
        MemRef dib = LoadFillPatternDib(n);
        if (!dib) continue;
        // Remapping changes the DIB itself and so has to come before the bitmap is made from it.
        if (gAppPalette) RemapDibToPalette(dib, gAppPalette);
        if (dc) pattern = DibToCompatibleBitmap(dc, dib);
        DisposeMemRef(dib);
    }
    if (dc) {
        if (old) SelectPalette(dc, old, FALSE);
        ReleaseDC(window, dc);
    }
}

void ReloadFillPatterns() { LoadFillPatterns(gPaletteWindow); }

// The bitmap stays owned by this table; callers must not delete it.
HBITMAP GetFillPattern(int number) {
    return number >= 1 && number <= kFillPatternCount ? gFillPatterns[number - 1] : nullptr;
}
