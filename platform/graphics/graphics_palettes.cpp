// Palettes as data: logical palettes and their entries, animation, the nearest entry to a colour (ties go to
// the first), selection into contexts and realisation. On a true-colour display realisation changes
// nothing. On an 8-bit display (QL_DISPLAY_DEPTH=8) there is a system palette of 256 entries with the 20
// static colours at 0-9 and 246-255: realising a palette in the foreground gives each of its entries a
// system index (an exact static colour for a plain entry, the next free slot from 10 for the rest, the
// nearest colour once the slots run out), and device bitmaps hold those system indices.
#include "platform/graphics/graphics_internal.h"

#include <algorithm>
#include <cstring>

namespace gfx {
// The writable view of the system palette; Realize and AnimatePalette change the display's colours
// through it.
std::array<RGBQUAD, 256> &MutableSystemPalette(); // graphics_bitmaps.cpp

namespace {

HPALETTE NewPalette(std::vector<PALETTEENTRY> entries) {
    auto p = std::make_unique<PaletteObject>();
    p->kind = OBJ_PAL;
    p->entries = std::move(entries);
    return static_cast<HPALETTE>(Register(std::move(p)));
}

// The entry's flags play no part in the comparison.
bool SameColor(const RGBQUAD &q, const PALETTEENTRY &e) {
    return q.rgbRed == e.peRed && q.rgbGreen == e.peGreen && q.rgbBlue == e.peBlue;
}

// Fills systemIndex with one system index per entry and returns how many system colours changed. A
// foreground call hands out slots from 10 again, over those of palettes realised earlier. A
// background call writes no slot and only looks for matches.
UINT Realize(PaletteObject *p, bool background) {
    auto &system = MutableSystemPalette();
    std::array<RGBQUAD, 256> before = system;
    p->systemIndex.assign(p->entries.size(), 0);
    int next = 10;
    for (size_t i = 0; i < p->entries.size(); i++) {
        const PALETTEENTRY &e = p->entries[i];
        // An explicit entry holds no colour: its red byte is itself the system index.
        if (e.peFlags & PC_EXPLICIT) {
            p->systemIndex[i] = uint8_t(e.peRed);
            continue;
        }
        // Reserved and no-collapse entries skip the search in the foreground, so each gets a slot
        // of its own while there are any. AnimatePalette can then recolour a reserved entry's
        // slot.
        bool own = (e.peFlags & (PC_RESERVED | PC_NOCOLLAPSE)) != 0;
        int found = -1;
        if (!own || background)
            for (int k = 0; k < 256 && found < 0; k++) {
                // Slots from next up to 245 still hold colours of earlier realisations and may be
                // overwritten later in this loop, so they cannot be matched. Two equal plain
                // entries that are not static share a slot: the first takes 10, next becomes 11,
                // and the second finds 10.
                bool usable = k < 10 || k >= 246 || k < next;
                if (usable && SameColor(system[size_t(k)], e)) found = k;
            }
        // Slots 10 to 245 give 236 places. RGBQUAD lists blue first, hence the turned order below.
        if (found < 0 && !background && next < 246) {
            found = next++;
            system[size_t(found)] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
        }
        // Reached by background entries without an exact match, and in the foreground once the
        // slots are used up.
        if (found < 0) found = NearestIndex(system.data(), 256, RGB(e.peRed, e.peGreen, e.peBlue));
        p->systemIndex[i] = uint8_t(found);
    }
    // Comparing with the copy taken at the start leaves out slots rewritten with the colour they
    // already had.
    UINT changed = 0;
    for (size_t k = 0; k < 256; k++)
        if (std::memcmp(&before[k], &system[k], sizeof(RGBQUAD)) != 0) changed++;
    return changed;
}

} // namespace
} // namespace gfx

using namespace gfx;

HPALETTE CreatePalette(const LOGPALETTE *palette) {
    if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) return nullptr;
    return NewPalette(
        std::vector<PALETTEENTRY>(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries));
}

HPALETTE CreateHalftonePalette(HDC) {
    // the static colours, a 6 x 6 x 6 cube from 10, then greys up to 245
    std::vector<PALETTEENTRY> entries(256);
    const auto &statics = DefaultTable(8);
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255})
        entries[size_t(i)] = PALETTEENTRY{statics[i].rgbRed, statics[i].rgbGreen, statics[i].rgbBlue, 0};
    int k = 10;
    // Red varies slowest, so a colour sits at 10 + 36r + 6g + b: steps 1, 2, 3 give entry 61 with
    // the colour (51, 102, 153).
    for (int r = 0; r < 6; r++)
        for (int g = 0; g < 6; g++)
            for (int b = 0; b < 6; b++, k++)
                entries[size_t(k)] = PALETTEENTRY{BYTE(r * 51), BYTE(g * 51), BYTE(b * 51), 0};
    // The cube ends at 225, so k goes on from 226 and 20 greys fill the gap, from 8 up to 8 + 19 *
    // 12 = 236.
    for (int i = 0; k < 246; i++, k++) {
        BYTE v = BYTE(8 + i * 12);
        entries[size_t(k)] = PALETTEENTRY{v, v, v, 0};
    }
    return NewPalette(std::move(entries));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY *entries) {
    PaletteObject *p = FindPalette(palette);
    if (!p) return 0;
    // Without a buffer the call returns the total number of entries, whatever the start.
    if (!entries) return UINT(p->entries.size());
    if (start >= p->entries.size()) return 0;
    // The start was checked above, so the subtraction cannot wrap. Asking for 5 entries from 18 in
    // a palette of 20 gives 2.
    count = std::min<UINT>(count, UINT(p->entries.size()) - start);
    std::copy_n(p->entries.begin() + start, count, entries);
    return count;
}

// Changes the logical entries only. System indices and displayed colours stay as they were until
// the palette is realised again.
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY *entries) {
    PaletteObject *p = FindPalette(palette);
    if (!p || p->stock || !entries || start >= p->entries.size()) return 0;
    count = std::min<UINT>(count, UINT(p->entries.size()) - start);
    std::copy_n(entries, count, p->entries.begin() + start);
    return count;
}

BOOL AnimatePalette(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY *entries) {
    PaletteObject *p = FindPalette(palette);
    if (!p || p->stock || !entries || start >= p->entries.size()) return FALSE;
    count = std::min<UINT>(count, UINT(p->entries.size()) - start);
    auto &system = MutableSystemPalette();
    bool paletteDisplay = IsPaletteDisplay();
    for (UINT i = 0; i < count; i++) {
        PALETTEENTRY &e = p->entries[start + i];
        // Entries not marked reserved are passed over, yet the call still returns TRUE.
        if (!(e.peFlags & PC_RESERVED)) continue;
        // The flags are replaced along with the colour, so a new entry without PC_RESERVED cannot
        // be animated again.
        e = entries[i];
        // an entry realised in its own slot shows its new colour at once
        if (paletteDisplay && start + i < p->systemIndex.size()) {
            size_t k = p->systemIndex[start + i];
            // An entry that was mapped to a static colour must not repaint it, so only slots 10 to
            // 245 are written.
            if (k >= 10 && k < 246) system[k] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
        }
    }
    return TRUE;
}

BOOL ResizePalette(HPALETTE palette, UINT count) {
    PaletteObject *p = FindPalette(palette);
    if (!p || p->stock || count == 0 || count > 1024) return FALSE;
    p->entries.resize(count, PALETTEENTRY{0, 0, 0, 0});
    // Shrinking cuts the indices to match. Growing leaves them shorter than the entries until the
    // next realisation, so users of systemIndex must check its size.
    if (p->systemIndex.size() > count) p->systemIndex.resize(count);
    return TRUE;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
    PaletteObject *p = FindPalette(palette);
    if (!p || p->entries.empty()) return CLR_INVALID;
    int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    UINT best = 0;
    // Minus one means no candidate yet, so the first entry is always taken.
    long bestDistance = -1;
    for (size_t i = 0; i < p->entries.size(); i++) {
        const PALETTEENTRY &e = p->entries[i];
        long dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b, d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) best = UINT(i), bestDistance = d;
        if (d == 0) break; // nothing comes nearer, and ties go to the first
    }
    return best;
}

COLORREF GetNearestColor(HDC handle, COLORREF color) {
    Dc *dc = FindDc(handle);
    Target t;
    if (!dc) return CLR_INVALID;
    // With a surface, the colour is turned into a pixel value and back, which gives the colour
    // that surface can really hold. Without one, only the palette lookup applies.
    if (!TargetOf(dc, &t, false)) return PaletteColor(dc, color);
    return ValueToRgb(t.surface, ResolveColor(dc, t.surface, color));
}

// Only records the palette and its background flag; the system palette is untouched until
// RealizePalette. An unknown palette leaves the old one selected.
HPALETTE SelectPalette(HDC handle, HPALETTE palette, BOOL background) {
    Dc *dc = FindDc(handle);
    if (!dc || !FindPalette(palette)) return nullptr;
    HPALETTE old = dc->s.palette;
    dc->s.palette = palette;
    dc->s.paletteBackground = background != FALSE;
    return old;
}

UINT RealizePalette(HDC handle) {
    Dc *dc = FindDc(handle);
    if (!dc) return GDI_ERROR;
    PaletteObject *p = FindPalette(dc->s.palette);
    // A true-colour display and a stock palette both count as nothing changed; GDI_ERROR is kept
    // for an unknown context.
    if (!p || !IsPaletteDisplay() || p->stock) return 0;
    return Realize(p, dc->s.paletteBackground);
}

BOOL UnrealizeObject(HGDIOBJ object) {
    Object *o = FindObject(object);
    if (!o) return FALSE;
    // With no indices the palette counts as not realised, so AnimatePalette changes its entries
    // without touching the display.
    if (o->kind == OBJ_PAL) static_cast<PaletteObject *>(o)->systemIndex.clear();
    return TRUE;
}

// Repaints nothing; the result only tells whether the context exists.
BOOL UpdateColors(HDC handle) { return FindDc(handle) ? TRUE : FALSE; }

UINT GetSystemPaletteEntries(HDC handle, UINT start, UINT count, PALETTEENTRY *entries) {
    if (!FindDc(handle) || !IsPaletteDisplay()) return 0;
    if (!entries) return 256;
    const auto &system = SystemPalette();
    UINT n = 0;
    // Stops at the end of the table: 10 entries from 250 give 6, and a start of 256 or more gives
    // 0.
    for (UINT i = start; i < 256 && n < count; i++, n++)
        entries[n] = PALETTEENTRY{system[i].rgbRed, system[i].rgbGreen, system[i].rgbBlue, 0};
    return n;
}

UINT GetSystemPaletteUse(HDC handle) { return FindDc(handle) ? 1 : 0; }
