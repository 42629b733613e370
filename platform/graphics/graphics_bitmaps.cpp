// Bitmaps: pixel storage at every depth, pixel values and colours, device bitmaps and DIB sections, and the
// exchange of rows with packed DIBs (GetDIBits, SetDIBits, CreateDIBitmap). Rows of a DIB are a multiple of
// 4 bytes and lie bottom first unless the header's height is negative. A bitmap counts the writes into it,
// so that whoever lent it pixel storage (ExchangeBitmapPixels) knows whether they are still as lent.
#include "platform/display.h"
#include "platform/graphics/graphics_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace gfx {

namespace {

// Largest bitmap we agree to hold: a picture this size is far beyond any card.
constexpr int kMaxSide = 32767;
// The side limit alone would let a 32-bit bitmap reach nearly 4 GB, so NewBitmap also caps the
// bytes at 256 MB. ViewDib checks the sides but not this cap, so a header it accepts can still
// fail in NewBitmap.
constexpr size_t kMaxBytes = size_t(256) << 20;
// The colour table is found by stepping biSize bytes past the start of the info, so this bound
// also limits how far that step can go in ViewDib and GetDIBits.
constexpr DWORD kMaxHeaderBytes = 124;

// Ten colours sit at each end, indices 0 to 9 and 246 to 255. The 236 entries between them stay
// zero, which is black.
const std::array<RGBQUAD, 256> &StaticTable() {
    static std::array<RGBQUAD, 256> table = [] {
        std::array<RGBQUAD, 256> t{};
        const COLORREF low[10] = {RGB(0, 0, 0),       RGB(128, 0, 0),    RGB(0, 128, 0),   RGB(128, 128, 0),
                                  RGB(0, 0, 128),     RGB(128, 0, 128),  RGB(0, 128, 128), RGB(192, 192, 192),
                                  RGB(192, 220, 192), RGB(166, 202, 240)};
        const COLORREF high[10] = {
            RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),
            RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255), RGB(255, 255, 255)};
        // high[0] lands at 246 and high[9], white, at 255.
        for (int i = 0; i < 10; i++)
            t[size_t(i)] = RgbToQuad(low[i]), t[size_t(246 + i)] = RgbToQuad(high[i]);
        return t;
    }();
    return table;
}

} // namespace

bool ValidDepth(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

// The palette starts as a copy of StaticTable and is handed out by reference. Device-indexed
// surfaces keep a pointer into this same array, so a change to an entry changes the colour of
// their pixels at once, with no pixel rewritten.
std::array<RGBQUAD, 256> &MutableSystemPalette() {
    static std::array<RGBQUAD, 256> palette = StaticTable();
    return palette;
}
const std::array<RGBQUAD, 256> &SystemPalette() { return MutableSystemPalette(); }

// The pointer leads to static storage, so callers may keep it. The 1-bit and 4-bit tables are
// fixed, while any other depth gets the live system palette, whose contents can change.
const RGBQUAD *DefaultTable(int bpp) {
    static const RGBQUAD mono[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    static const std::array<RGBQUAD, 16> sixteen = [] {
        std::array<RGBQUAD, 16> t{};
        const auto &s = StaticTable();
        for (int i = 0; i < 7; i++) t[size_t(i)] = s[size_t(i)];
        t[7] = s[7];
        // Entry 248 is the darker grey (128,128,128). It follows the lighter grey (192,192,192) at
        // 7, so the two greys sit between the dark and the bright colours.
        t[8] = s[248];
        // Index 9 takes entry 249, red, and index 15 takes entry 255, white.
        for (int i = 9; i < 16; i++) t[size_t(i)] = s[size_t(240 + i)];
        return t;
    }();
    if (bpp == 1) return mono;
    if (bpp == 4) return sixteen.data();
    return SystemPalette().data();
}

// A depth outside 8, 16 and 24 is treated as 32, so the result is a depth that ValidDepth accepts.
int DisplayDepth() {
    int depth = GetDisplayBitsPerPixel();
    return depth == 8 || depth == 16 || depth == 24 ? depth : 32;
}

bool IsPaletteDisplay() { return DisplayDepth() == 8; }

// Gives the bits of a pixel value that carry colour or index. A 16-bit pixel holds 5 bits a
// channel, so its top bit is left out, and 24 and 32 bits share one mask because the pad byte is
// no part of the value.
uint32_t PixelMask(int bpp) {
    switch (bpp) {
    case 1: return 1;
    case 4: return 0xF;
    case 8: return 0xFF;
    case 16: return 0x7FFF;
    }
    return 0xFFFFFF;
}

// Nothing is checked here: x and y must lie inside the surface. Direct colours come back as
// 0xRRGGBB, with blue lowest, which is the opposite byte order to a COLORREF, so they need
// ValueToRgb before use as a colour.
uint32_t ReadPixel(const Surface &s, int x, int y) {
    const uint8_t *row = s.Row(y);
    switch (s.bpp) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts by 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    // An even x is the high half of the byte, an odd x the low half.
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8: return row[x];
    case 16: return uint32_t(row[2 * x] | (row[2 * x + 1] << 8)) & 0x7FFF;
    case 24: return uint32_t(row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16));
    }
    return uint32_t(row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16));
}

// Takes values in the form ReadPixel gives and drops bits beyond the depth. It does not raise the
// bitmap's change count, so whoever writes through it has to do that, as SetDIBits does once for a
// whole transfer.
void WritePixel(const Surface &s, int x, int y, uint32_t v) {
    uint8_t *row = s.Row(y);
    switch (s.bpp) {
    case 1: {
        // Several pixels share the byte at 1 and 4 bits, so the byte is read, changed in one place
        // and written back to keep its neighbours.
        uint8_t bit = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = (v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
        return;
    }
    case 4: {
        uint8_t &b = row[x >> 1];
        b = (x & 1) ? uint8_t((b & 0xF0) | (v & 0xF)) : uint8_t((b & 0x0F) | ((v & 0xF) << 4));
        return;
    }
    case 8: row[x] = uint8_t(v); return;
    // The mask keeps the unused top bit zero, matching what ReadPixel returns.
    case 16: row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t((v >> 8) & 0x7F); return;
    case 24:
        row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v >> 16);
        return;
    }
    row[4 * x] = uint8_t(v), row[4 * x + 1] = uint8_t(v >> 8), row[4 * x + 2] = uint8_t(v >> 16),
            row[4 * x + 3] = 0;
}

// Gives the same values as ReadPixel for a run of pixels but finds the row just once. Depths 1, 8
// and 32 have loops of their own, the others go pixel by pixel. The run must lie within the row,
// and out must have room for count values.
void ReadRow(const Surface &s, int y, int x, int count, uint32_t *out) {
    const uint8_t *row = s.Row(y);
    if (s.bpp == 1) {
        for (int i = 0; i < count; i++) out[i] = (row[(x + i) >> 3] >> (7 - ((x + i) & 7))) & 1;
    } else if (s.bpp == 8) {
        for (int i = 0; i < count; i++) out[i] = row[x + i];
    } else if (s.bpp == 32) {
        const uint8_t *p = row + 4 * x;
        if constexpr (std::endian::native == std::endian::little) { // whole words, then the pad byte off
            std::memcpy(out, p, 4 * size_t(count));
            // Bytes 10 20 30 FF load as 0xFF302010 and leave as 0x302010, the value the bytewise
            // branch builds.
            for (int i = 0; i < count; i++) out[i] &= 0xFFFFFF;
        } else {
            for (int i = 0; i < count; i++, p += 4) out[i] = uint32_t(p[0] | (p[1] << 8) | (p[2] << 16));
        }
    } else {
        for (int i = 0; i < count; i++) out[i] = ReadPixel(s, x + i, y);
    }
}

// The counterpart of ReadRow, with the same demands on the range. Like WritePixel it leaves the
// change count alone.
void WriteRow(const Surface &s, int y, int x, int count, const uint32_t *in) {
    uint8_t *row = s.Row(y);
    if (s.bpp == 1) {
        for (int i = 0; i < count; i++) {
            uint8_t bit = uint8_t(0x80u >> ((x + i) & 7));
            uint8_t &byte = row[(x + i) >> 3];
            byte = (in[i] & 1) ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
        }
    } else if (s.bpp == 8) {
        for (int i = 0; i < count; i++) row[x + i] = uint8_t(in[i]);
    } else if (s.bpp == 32) {
        uint8_t *p = row + 4 * x;
        if constexpr (std::endian::native == std::endian::little) {
            for (int i = 0; i < count; i++) {
                // Masking first makes the stored pad byte zero, as WritePixel does, so equal
                // pictures have equal bytes.
                uint32_t v = in[i] & 0xFFFFFF;
                std::memcpy(p + 4 * size_t(i), &v, 4);
            }
        } else {
            for (int i = 0; i < count; i++, p += 4)
                p[0] = uint8_t(in[i]), p[1] = uint8_t(in[i] >> 8), p[2] = uint8_t(in[i] >> 16), p[3] = 0;
        }
    } else {
        for (int i = 0; i < count; i++) WritePixel(s, x + i, y, in[i]);
    }
}

// Searches by squared distance in red, green and blue. On a tie the lowest index wins, because a
// later entry must be strictly nearer, and an exact match ends the search. With a count of zero
// the answer is 0, so the caller must make sure that entry 0 exists.
int NearestIndex(const RGBQUAD *table, int count, COLORREF rgb) {
    int best = 0;
    // Minus one means no entry has been measured yet. The largest real distance is 3 * 255 * 255 =
    // 195075, well within a long.
    long bestDistance = -1;
    int r = GetRValue(rgb), g = GetGValue(rgb), b = GetBValue(rgb);
    for (int i = 0; i < count; i++) {
        long dr = table[i].rgbRed - r, dg = table[i].rgbGreen - g, db = table[i].rgbBlue - b;
        long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
        if (d == 0) break;
    }
    return best;
}

// Turns a stored value into a colour. For indexed depths an index at or past colorCount, or a
// surface with no table, gives black instead of reading beyond the table.
COLORREF ValueToRgb(const Surface &s, uint32_t v) {
    switch (s.bpp) {
    case 1:
    case 4:
    case 8:
        if (s.colors && int(v) < s.colorCount) return QuadToRgb(s.colors[v]);
        return 0;
    case 16: {
        // 5 bits a channel widened by repeating the high bits, so 31 becomes 255
        int r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // For example 16 becomes 128 | 4 = 132.
        return RGB((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
    }
    }
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// The way back from ValueToRgb. At indexed depths it searches the whole table for each call, which
// is why Converter prepares a table or keeps a cache. At 16 bits the low three bits of a channel
// are dropped, so 132 returns to 16 and a value widened by ValueToRgb comes back unchanged.
uint32_t RgbToValue(const Surface &s, COLORREF c) {
    switch (s.bpp) {
    case 1:
    case 4:
    case 8: return s.colors ? uint32_t(NearestIndex(s.colors, s.colorCount, c)) : 0;
    case 16: return uint32_t((GetRValue(c) >> 3) << 10 | (GetGValue(c) >> 3) << 5 | (GetBValue(c) >> 3));
    }
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

// Uses the mode chosen by MakeConverter: the value as it is, a lookup by source index, or a
// calculation through the colour. It reads the two surfaces through stored pointers, so both must
// outlive the converter.
uint32_t Converter::Convert(uint32_t v) {
    switch (mode) {
    case Same: return v;
    case Table: return v < table.size() ? table[v] : 0;
    case Direct: break;
    }
    // Between direct depths the conversion is a few shifts, cheaper than looking through the
    // cache.
    if (!dest->Indexed()) return RgbToValue(*dest, ValueToRgb(*source, v));
    for (auto &[key, value] : cache)
        if (key == v) return value;
    uint32_t answer = RgbToValue(*dest, ValueToRgb(*source, v));
    // The cache holds at most 16 values, and the one added first is dropped first, however often
    // it was used. This suits rows in which neighbouring pixels repeat a few colours.
    if (cache.size() >= 16) cache.erase(cache.begin());
    cache.emplace_back(v, answer);
    return answer;
}

// Compares whole entries, the reserved byte included. Tables that differ just there count as
// different, which costs a lookup table in MakeConverter but does not change the resulting
// colours.
static bool SameTable(const Surface &a, const Surface &b) {
    if (a.colors == b.colors) return a.colorCount == b.colorCount;
    return a.colorCount == b.colorCount &&
           std::memcmp(a.colors, b.colors, size_t(a.colorCount) * sizeof(RGBQUAD)) == 0;
}

// Decides once per transfer how values are converted, so the work per pixel stays small. When
// sourceColors is given it replaces the source's own table, and its entries may carry a flag in
// the top byte, such as a palette index, which can be resolved through destDc alone. The converter
// keeps the addresses of source and dest, so neither may be a temporary.
void MakeConverter(Converter &c, const Surface &source, const Surface &dest, Dc *destDc,
                   const std::vector<COLORREF> *sourceColors) {
    c.source = &source, c.dest = &dest;
    c.cache.clear();
    if (source.Indexed()) {
        // A flagged entry depends on the palette of the device context, so its colour cannot be
        // judged by comparing tables.
        bool plainColors = !sourceColors || std::none_of(sourceColors->begin(), sourceColors->end(),
                                                         [](COLORREF c) { return (c >> 24) != 0; });
        // Indices pass unchanged when both tables agree. A device-indexed destination is left out
        // even then, because its colours have to go through the selected palette first.
        if (plainColors && source.bpp == dest.bpp && !dest.deviceIndexed && SameTable(source, dest)) {
            c.mode = Converter::Same;
            return;
        }
        c.mode = Converter::Table;
        // One entry for each value the depth can hold, 16 at 4 bits, so no pixel read from the
        // source falls outside the table.
        size_t n = size_t(1) << source.bpp;
        c.table.assign(n, 0);
        // Into a device bitmap a colour goes through the selected palette: one that is exactly an entry of it
        // goes where the first such entry was realised, as ResolveColor's search finds it. A table of the
        // entries' colours finds those without a search through the palette for each.
        PaletteObject *palette = dest.deviceIndexed && destDc ? FindPalette(destDc->s.palette) : nullptr;
        constexpr uint32_t kSlots = 1024, kEmpty = 0xFFFFFFFF;
        std::array<std::pair<uint32_t, uint32_t>, kSlots> exact; // colour, first entry
        // The hash table is used with a realised palette of at most 512 entries, so at least half
        // the slots stay empty and every probe ends. A 1-bit source has two colours to resolve and
        // does without it.
        bool useExact = palette && !palette->entries.empty() && palette->entries.size() <= kSlots / 2 &&
                        palette->systemIndex.size() >= palette->entries.size() && n >= 16;
        // Multiplies with 32-bit wraparound and takes the top ten bits, a slot from 0 to 1023.
        auto slotOf = [](uint32_t rgb) { return (rgb * 2654435761u >> 22) & (kSlots - 1); };
        if (useExact) {
            // A colour here has a zero top byte, so it can never equal the marker for an empty
            // slot.
            exact.fill({kEmpty, 0});
            for (uint32_t e = 0; e < palette->entries.size(); e++) {
                const PALETTEENTRY &entry = palette->entries[e];
                uint32_t rgb = RGB(entry.peRed, entry.peGreen, entry.peBlue);
                uint32_t slot = slotOf(rgb);
                // On a collision the next slot is tried, wrapping at the end. The lookup further
                // down must step the same way, or it would miss entries placed by this loop.
                while (exact[slot].first != kEmpty && exact[slot].first != rgb)
                    slot = (slot + 1) & (kSlots - 1);
                if (exact[slot].first == kEmpty) exact[slot] = {rgb, e}; // the first entry of a colour stays
            }
        }
        for (size_t i = 0; i < n; i++) {
            COLORREF color = 0;
            if (sourceColors)
                color = i < sourceColors->size() ? (*sourceColors)[i] : 0;
            else
                color = ValueToRgb(source, uint32_t(i));
            // into a device bitmap, picture colours go through the selected palette, as palette colours do
            if (dest.deviceIndexed && (color >> 24) == 0) color |= 0x02000000;
            // Top byte 2 marks a colour to be matched in the palette. Entries with another flag,
            // such as 1 from PALETTEINDEX, go on to ResolveColor.
            if (useExact && (color >> 24) == 2) {
                uint32_t rgb = color & 0xFFFFFF, slot = slotOf(rgb);
                while (exact[slot].first != kEmpty && exact[slot].first != rgb)
                    slot = (slot + 1) & (kSlots - 1);
                // A stop on an empty slot means the palette has no such colour, and ResolveColor
                // then has to find the answer.
                if (exact[slot].first == rgb) {
                    c.table[i] = palette->systemIndex[exact[slot].second];
                    continue;
                }
            }
            c.table[i] = ResolveColor(destDc, dest, color);
        }
        return;
    }
    // 24-bit and 32-bit surfaces both give values as 0xRRGGBB, so these pass unchanged, and
    // ReadRow and WriteRow deal with the different pixel widths.
    if (source.bpp == dest.bpp || (source.bpp >= 24 && dest.bpp >= 24))
        c.mode = Converter::Same;
    else
        c.mode = Converter::Direct;
}

// Makes a zero-filled bitmap and registers it, or returns null for a bad size or depth. Whatever
// the order in memory, surface row 0 is the top row: a bottom-up bitmap starts at its last stored
// row and has a negative stride. With 3 rows of 8 bytes the origin is 16 bytes in and the stride
// is -8.
HBITMAP NewBitmap(int width, int height, int bpp, bool topDown, bool dibSection) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    if (!ValidDepth(bpp)) return nullptr;
    size_t rowBytes = DibRowBytes(width, bpp);
    if (rowBytes * size_t(height) > kMaxBytes) return nullptr;
    auto b = std::make_unique<BitmapObject>();
    b->kind = OBJ_BITMAP;
    b->dibSection = dibSection;
    b->pixels.assign(rowBytes * size_t(height), 0);
    // each bitmap counts its changes from a start of its own, far from every other's
    static uint64_t made = 0;
    // The serial number fills the upper half, so the first bitmap starts at 0x100000000 and the
    // second at 0x200000000. Two bitmaps could share a count only after 2^32 writes to one of
    // them, and zero remains free to mean no bitmap.
    b->changes = ++made << 32;
    Surface &s = b->surface;
    s.width = width, s.height = height, s.bpp = bpp;
    // The pointer stays good when ownership passes to Register, because moving a unique_ptr does
    // not move the object it holds.
    s.changes = &b->changes;
    if (topDown)
        s.origin = b->pixels.data(), s.stride = ptrdiff_t(rowBytes);
    else
        s.origin = b->pixels.data() + rowBytes * size_t(height - 1), s.stride = -ptrdiff_t(rowBytes);
    if (bpp <= 8) {
        // The table is a copy, so later changes to the system palette do not reach this bitmap
        // unless MakeDeviceIndexed replaces it.
        b->colors.assign(DefaultTable(bpp), DefaultTable(bpp) + (1 << bpp));
        s.colors = b->colors.data(), s.colorCount = int(b->colors.size());
    }
    return static_cast<HBITMAP>(Register(std::move(b)));
}

// A device bitmap at an indexed depth holds system palette indices: its colours are the system palette's.
static void MakeDeviceIndexed(BitmapObject *b) {
    // Null is accepted, so callers can pass the result of FindBitmap without checking whether the
    // creation worked. Depths other than 8 are left as they are.
    if (!b || b->surface.bpp != 8) return;
    b->colors.clear();
    // Points at the shared live palette and not at a copy, so the bitmap follows its changes.
    b->surface.colors = SystemPalette().data();
    b->surface.colorCount = 256;
    b->surface.deviceIndexed = true;
}

// Describes a caller's DIB as a Surface without copying the pixels. The colour table is copied
// into the view, and the surface points into that copy, so the view must live as long as the
// surface is used. Bits may be null, which leaves the origin null and makes just the size, depth
// and colours usable.
bool ViewDib(Dc *dc, const BITMAPINFO *info, UINT usage, const void *bits, DibView *view) {
    if (!info || !view) return false;
    const BITMAPINFOHEADER &h = info->bmiHeader;
    int bpp = h.biBitCount, width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // the colour table follows the header: a header longer than the host's largest (124 bytes) is refused
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > kMaxHeaderBytes || h.biPlanes != 1 ||
        h.biCompression != BI_RGB)
        return false;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !ValidDepth(bpp)) return false;
    Surface &s = view->surface;
    s.width = width, s.height = height, s.bpp = bpp;
    size_t rowBytes = DibRowBytes(width, bpp);
    uint8_t *base = static_cast<uint8_t *>(const_cast<void *>(bits));
    // Row 0 of the surface is the top of the picture in both cases. A bottom-up DIB stores that
    // row last, hence the start at the end and the negative stride.
    if (h.biHeight < 0)
        s.origin = base, s.stride = ptrdiff_t(rowBytes);
    else
        s.origin = base ? base + rowBytes * size_t(height - 1) : nullptr, s.stride = -ptrdiff_t(rowBytes);
    view->quads.clear(), view->colors.clear();
    if (bpp <= 8) {
        // A count of zero means a full table, and a count above what the depth can index is cut:
        // 300 at 8 bits becomes 256.
        size_t count = h.biClrUsed ? std::min<size_t>(h.biClrUsed, size_t(1) << bpp) : size_t(1) << bpp;
        const uint8_t *table = reinterpret_cast<const uint8_t *>(info) + h.biSize;
        for (size_t i = 0; i < count; i++) {
            COLORREF c;
            if (usage == DIB_PAL_COLORS) {
                // Copied by bytes because biSize places the table and need not leave it aligned.
                WORD index;
                std::memcpy(&index, table + 2 * i, 2);
                // The index keeps its flag in view->colors, so that MakeConverter can resolve it
                // as a palette entry, while quads receives the actual colour for use as an
                // ordinary table.
                c = PALETTEINDEX(index);
                view->quads.push_back(RgbToQuad(PaletteColor(dc, c)));
            } else {
                RGBQUAD q;
                std::memcpy(&q, table + 4 * i, 4);
                c = QuadToRgb(q);
                view->quads.push_back(q);
            }
            view->colors.push_back(c);
        }
        // Filling up with black gives every possible pixel value an entry, even when the header
        // declares a shorter table.
        view->quads.resize(size_t(1) << bpp, RGBQUAD{0, 0, 0, 0});
        view->colors.resize(size_t(1) << bpp, 0);
        s.colors = view->quads.data(), s.colorCount = int(view->quads.size());
    }
    return true;
}

BitmapObject *SelectedBitmapOf(Dc *dc); // graphics_dc.cpp

} // namespace gfx

using namespace gfx;

// Rounds the bits of a row up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, which makes
// 4 units or 16 bytes. Arguments out of range give 0, and the width limit keeps the result within
// a DWORD.
DWORD DibRowBytes(int width, int bpp) {
    if (width <= 0 || width > 0x7FFFFF || bpp < 1 || bpp > 32) return 0;
    return DWORD(((uint64_t(width) * uint64_t(bpp) + 31) / 32) * 4);
}

// The negative height puts the top row first, so row y of the buffer is row y of the picture.
// Fields not set here are zero.
BITMAPINFO TopDownDibInfo32(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The caller's rows are padded to 2 bytes while the stored rows are padded to 4, so the bits go
// through SetBitmapBits, which steps through both. The pixels are zero when bits is null.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void *bits) {
    if (planes != 1) return nullptr;
    HBITMAP h = NewBitmap(width, height, int(bpp), true, false);
    if (!h) return nullptr;
    if (int(bpp) == DisplayDepth()) MakeDeviceIndexed(FindBitmap(h));
    // The size is worked out from the 2-byte rows: 17 pixels at 1 bit take 4 bytes a row, 16
    // pixels take 2.
    if (bits) SetBitmapBits(h, DWORD(((width * int(bpp) + 15) / 16) * 2 * height), bits);
    return h;
}

// Follows the display's depth, unless a memory context holds a bitmap of another depth. In that
// case the new bitmap takes that depth, and at 4 or 8 bits its colours too.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    Dc *dc = FindDc(hdc);
    if (!dc) return nullptr;
    // If either side is zero the result is a 1 by 1 bitmap, not a failure.
    if (width == 0 || height == 0) width = height = 1;
    if (dc->kind == DcKind::Memory) {
        BitmapObject *current = SelectedBitmapOf(dc);
        if (current && current->surface.bpp != DisplayDepth()) {
            HBITMAP h = NewBitmap(width, height, current->surface.bpp, true, false);
            BitmapObject *b = FindBitmap(h);
            // A 1-bit bitmap keeps the black and white table NewBitmap gave it, whatever the
            // colours of the selected one.
            if (b && current->surface.bpp <= 8 && current->surface.bpp > 1 && !current->colors.empty()) {
                b->colors = current->colors;
                // Assigning the vector can move its storage, so the surface has to be pointed at
                // it again.
                b->surface.colors = b->colors.data(), b->surface.colorCount = int(b->colors.size());
            }
            return h;
        }
    }
    HBITMAP h = NewBitmap(width, height, DisplayDepth(), true, false);
    MakeDeviceIndexed(FindBitmap(h));
    return h;
}

// The bitmap is made for the device, not at the DIB's own depth, and SetDIBits converts the pixels
// into it. The size comes from header, while info describes the bits. Without a valid context the
// display's depth is used.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *header, DWORD init, const void *bits,
                       const BITMAPINFO *info, UINT usage) {
    if (!header) return nullptr;
    int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    HBITMAP h = FindDc(hdc) ? CreateCompatibleBitmap(hdc, header->biWidth, height)
                            : CreateBitmap(header->biWidth, height, 1, UINT(DisplayDepth()), nullptr);
    if (!h) return nullptr;
    // SetDIBits answers 0 when it wrote no row. That counts as failure here, and the new bitmap is
    // deleted so that its handle does not leak.
    if ((init & CBM_INIT) && bits && info && !SetDIBits(hdc, h, 0, UINT(height), bits, info, usage)) {
        DeleteObject(h);
        return nullptr;
    }
    return h;
}

// ViewDib is called without bits, just to check the header and read the colours. The storage then
// belongs to the new bitmap, and *bits is null after any failure.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO *info, UINT usage, void **bits, void *section, DWORD) {
    if (bits) *bits = nullptr;
    if (!info || section) return nullptr; // no file mappings here
    DibView view;
    if (!ViewDib(FindDc(hdc), info, usage, nullptr, &view)) return nullptr;
    const BITMAPINFOHEADER &header = info->bmiHeader;
    HBITMAP h =
        NewBitmap(view.surface.width, view.surface.height, view.surface.bpp, header.biHeight < 0, true);
    BitmapObject *b = FindBitmap(h);
    if (!b) return nullptr;
    if (view.surface.bpp <= 8) {
        // the table has the header's count of entries: colours are matched against those alone, and an
        // index past them shows black
        size_t count = size_t(1) << view.surface.bpp;
        if (header.biClrUsed) count = std::min<size_t>(header.biClrUsed, count);
        b->colors.assign(view.quads.begin(), view.quads.begin() + ptrdiff_t(count));
        b->surface.colors = b->colors.data(), b->surface.colorCount = int(b->colors.size());
    }
    // This is the start of the storage, so for a bottom-up section it is the bottom row. Writes
    // the caller makes through it do not raise the change count, and ExchangeBitmapPixels refuses
    // sections, which keeps this address from being swapped away.
    if (bits) *bits = b->pixels.data();
    return h;
}

// Answers just for an indexed DIB section selected into the context, otherwise 0.
UINT GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD *colors) {
    BitmapObject *b = SelectedBitmapOf(FindDc(hdc));
    if (!b || !b->dibSection || b->colors.empty() || !colors || start >= b->colors.size()) return 0;
    // Subtracting start, already known to be below the size, avoids overflow in start + count.
    // With 16 entries, start 10 and count 20 give 6.
    count = std::min<UINT>(count, UINT(b->colors.size()) - start);
    std::copy_n(b->colors.begin() + start, count, colors);
    return count;
}

UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD *colors) {
    BitmapObject *b = SelectedBitmapOf(FindDc(hdc));
    if (!b || !b->dibSection || b->colors.empty() || !colors || start >= b->colors.size()) return 0;
    count = std::min<UINT>(count, UINT(b->colors.size()) - start);
    // Entries are overwritten in place, so the surface's pointer to the table stays good.
    std::copy_n(colors, count, b->colors.begin() + start);
    return count;
}

// Rows are handed out top first and padded to 2 bytes. A null buffer asks for the size needed. The
// last row may be cut short: with rows of 30 bytes, a size of 50 gives one row and 20 bytes of the
// next.
long GetBitmapBits(HBITMAP bitmap, long size, void *bits) {
    BitmapObject *b = FindBitmap(bitmap);
    if (!b || size < 0) return 0;
    const Surface &s = b->surface;
    long rowBytes = ((s.width * s.bpp + 15) / 16) * 2;
    if (!bits) return rowBytes * s.height;
    long done = 0;
    for (int y = 0; y < s.height && done < size; y++) {
        long n = std::min(rowBytes, size - done);
        std::memcpy(static_cast<uint8_t *>(bits) + done, s.Row(y),
                    size_t(std::min<long>(n, long(DibRowBytes(s.width, s.bpp)))));
        done += n;
    }
    return done;
}

// Unlike GetBitmapBits this takes whole rows alone: with rows of 30 bytes and a size of 50, one
// row is written and 30 returned.
long SetBitmapBits(HBITMAP bitmap, DWORD size, const void *bits) {
    BitmapObject *b = FindBitmap(bitmap);
    if (!b || !bits) return 0;
    ++b->changes;
    const Surface &s = b->surface;
    long rowBytes = ((s.width * s.bpp + 15) / 16) * 2;
    long done = 0;
    for (int y = 0; y < s.height && done + rowBytes <= long(size); y++) {
        std::memcpy(s.Row(y), static_cast<const uint8_t *>(bits) + done, size_t(rowBytes));
        done += rowBytes;
    }
    return done;
}

// The buffer must hold count rows padded to 2 bytes, since no size is passed to check it against.
// A range not wholly inside the bitmap copies nothing.
long GetBitmapRows(HBITMAP bitmap, int first, int count, void *bits) {
    BitmapObject *b = FindBitmap(bitmap);
    // Written as height - first, because first + count could overflow.
    if (!b || !bits || first < 0 || count <= 0 || count > b->surface.height - first) return 0;
    const Surface &s = b->surface;
    size_t rowBytes = size_t((s.width * s.bpp + 15) / 16) * 2;
    for (int r = 0; r < count; r++)
        std::memcpy(static_cast<uint8_t *>(bits) + size_t(r) * rowBytes, s.Row(first + r), rowBytes);
    return long(rowBytes) * count;
}

long SetBitmapRows(HBITMAP bitmap, int first, int count, const void *bits) {
    BitmapObject *b = FindBitmap(bitmap);
    if (!b || !bits || first < 0 || count <= 0 || count > b->surface.height - first) return 0;
    // Counted after the checks, so a refused call leaves the count as it was.
    ++b->changes;
    const Surface &s = b->surface;
    size_t rowBytes = size_t((s.width * s.bpp + 15) / 16) * 2;
    for (int r = 0; r < count; r++)
        std::memcpy(s.Row(first + r), static_cast<const uint8_t *>(bits) + size_t(r) * rowBytes, rowBytes);
    return long(rowBytes) * count;
}

namespace {
// Copies each rectangle's bytes between the bitmap's rows and the buffer, toBitmap saying which way.
BOOL CopyBitmapRects(HBITMAP bitmap, const RECT *rects, int count, uint8_t *bits, long size, bool toBitmap) {
    BitmapObject *b = FindBitmap(bitmap);
    if (!b || !bits || size <= 0 || count < 0 || (count && !rects)) return FALSE;
    const Surface &s = b->surface;
    long rowBytes = long((s.width * s.bpp + 15) / 16) * 2;
    // The buffer is laid out like the whole bitmap, with row y at y * rowBytes, so its size must
    // be a whole number of rows.
    if (rowBytes <= 0 || size % rowBytes != 0) return FALSE;
    // A buffer shorter than the bitmap is allowed, and rectangles are cut off at its last row.
    int rows = int(std::min<long>(s.height, size / rowBytes));
    if (toBitmap) ++b->changes;
    for (int i = 0; i < count; i++) {
        int top = std::max(0, int(rects[i].top)), bottom = std::min(rows, int(rects[i].bottom));
        int left = std::max(0, int(rects[i].left)), right = std::min(s.width, int(rects[i].right));
        if (top >= bottom || left >= right) continue;
        // The edges are widened to whole bytes. At 1 bit, left 3 and right 10 copy bytes 0 and 1,
        // so the pixels sharing those bytes, 0 to 2 and 10 to 15, are copied as well and must be
        // valid in the source.
        size_t from = size_t(left) * size_t(s.bpp) / 8, to = (size_t(right) * size_t(s.bpp) + 7) / 8;
        for (int y = top; y < bottom; y++) {
            uint8_t *row = s.Row(y) + from, *buffer = bits + size_t(y) * size_t(rowBytes) + from;
            if (toBitmap)
                std::memcpy(row, buffer, to - from);
            else
                std::memcpy(buffer, row, to - from);
        }
    }
    return TRUE;
}
} // namespace

BOOL GetBitmapRects(HBITMAP bitmap, const RECT *rects, int count, void *bits, long size) {
    return CopyBitmapRects(bitmap, rects, count, static_cast<uint8_t *>(bits), size, false);
}

BOOL SetBitmapRects(HBITMAP bitmap, const RECT *rects, int count, const void *bits, long size) {
    // With toBitmap set the buffer is only read, so dropping const changes nothing for the caller.
    return CopyBitmapRects(bitmap, rects, count, const_cast<uint8_t *>(static_cast<const uint8_t *>(bits)),
                           size, true);
}

// Swaps the storage instead of copying it, so the caller gets the bitmap's former pixels back in
// the same object. Both must have the same size, and the bitmap may be neither a DIB section nor
// selected.
BOOL ExchangeBitmapPixels(HBITMAP bitmap, PixelStorage &pixels) {
    BitmapObject *b = FindBitmap(bitmap);
    if (!b || b->dibSection || b->selectedIn > 0 || pixels.size() != b->pixels.size()) return FALSE;
    Surface &s = b->surface;
    // Requires rows top first with the 2-byte padding equal to the stored stride. A 24-bit bitmap
    // 10 pixels wide is refused, as 30 bytes are not 32.
    if (s.origin != b->pixels.data() || s.stride != ptrdiff_t((s.width * s.bpp + 15) / 16 * 2)) return FALSE;
    b->pixels.swap(pixels);
    // After the swap the vector holds other memory, and the old origin would point into the
    // caller's pixels.
    s.origin = b->pixels.data();
    // The exchange itself counts as a write, so a count to compare against later has to be read
    // after this call.
    ++b->changes;
    return TRUE;
}

// Zero means no such bitmap, since every count starts at 2^32 or above.
uint64_t GetBitmapChangeCount(HBITMAP bitmap) {
    BitmapObject *b = FindBitmap(bitmap);
    return b ? b->changes : 0;
}

// Reports the separate dimension field, not the width and height in pixels.
BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE *size) {
    BitmapObject *b = FindBitmap(bitmap);
    if (!b || !size) return FALSE;
    *size = b->dimension;
    return TRUE;
}

// Works in three ways: a bit count of zero fills in the header from the bitmap, null bits fill in
// the colour table and image size, and otherwise rows are converted too. For depths up to 8 the
// full table is written behind the header even without bits, so info must have room for it, 1024
// bytes for 256 colours.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void *bits, BITMAPINFO *info, UINT usage) {
    Dc *dc = FindDc(hdc);
    BitmapObject *b = FindBitmap(bitmap);
    if (!b || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
        info->bmiHeader.biSize > kMaxHeaderBytes)
        return 0;
    BITMAPINFOHEADER &h = info->bmiHeader;
    const Surface &src = b->surface;
    if (h.biBitCount == 0) { // describe the bitmap
        h.biWidth = src.width, h.biHeight = src.height, h.biPlanes = 1, h.biBitCount = WORD(src.bpp);
        h.biCompression = BI_RGB;
        h.biSizeImage = DibRowBytes(src.width, src.bpp) * DWORD(src.height);
        h.biClrUsed = 0;
        return src.height;
    }
    if (h.biWidth <= 0 || h.biPlanes != 1 || h.biCompression != BI_RGB) return 0;
    int bpp = h.biBitCount;
    if (!ValidDepth(bpp) || h.biWidth > kMaxSide) return 0;
    DWORD rowBytes = DibRowBytes(h.biWidth, bpp);
    int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (height == 0) height = src.height;
    // The colour table of the answer: the bitmap's own when it is indexed at this depth, else the selected
    // palette for 8 bits and the standard tables otherwise.
    std::vector<RGBQUAD> table;
    int matchCount = 0; // entries pixels are matched against: the palette's own, not the padding
    if (bpp <= 8) {
        size_t n = size_t(1) << bpp;
        if (src.bpp == bpp && !src.deviceIndexed)
            table.assign(src.colors, src.colors + src.colorCount);
        else if (bpp == 8 && dc && FindPalette(dc->s.palette) && dc->s.palette != DefaultPalette()) {
            for (const PALETTEENTRY &e : FindPalette(dc->s.palette)->entries)
                table.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
        } else
            table.assign(DefaultTable(bpp), DefaultTable(bpp) + n);
        matchCount = int(std::min(table.size(), n));
        // The caller gets a full table, but matching stops at matchCount. With a palette of 20
        // entries, black is matched among those 20 and never lands on the padding.
        table.resize(n, RGBQUAD{0, 0, 0, 0});
        uint8_t *out = reinterpret_cast<uint8_t *>(info) + h.biSize;
        for (size_t i = 0; i < n; i++) {
            // The table then holds 2-byte palette indices, written simply as 0, 1, 2 and so on.
            if (usage == DIB_PAL_COLORS) {
                WORD w = WORD(i);
                std::memcpy(out + 2 * i, &w, 2);
            } else
                std::memcpy(out + 4 * i, &table[i], 4);
        }
        h.biClrUsed = 0;
    }
    h.biSizeImage = rowBytes * DWORD(height);
    if (!bits) return height;
    Surface dst;
    dst.width = h.biWidth, dst.height = height, dst.bpp = bpp;
    dst.colors = table.empty() ? nullptr : table.data(), dst.colorCount = std::max(1, matchCount);
    uint8_t *base = static_cast<uint8_t *>(bits);
    Converter convert;
    MakeConverter(convert, src, dst, nullptr);
    // When the finished table equals the system palette, each index already names its colour. A
    // search by colour would move duplicates to the first entry that has the colour.
    if (src.deviceIndexed && bpp == 8 && table.size() == 256 &&
        std::memcmp(table.data(), src.colors, 256 * sizeof(RGBQUAD)) == 0)
        convert.mode = Converter::Same;
    std::vector<uint32_t> row(size_t(std::max(src.width, h.biWidth)));
    int copied = 0;
    int width = std::min(src.width, int(h.biWidth));
    for (UINT line = start; line < start + lines && int(line) < height; line++) {
        // scan line 0 is the bottom row of the bitmap unless the DIB is top first
        int y = h.biHeight < 0 ? int(line) : src.height - 1 - int(line);
        uint8_t *outRow = base + size_t(h.biHeight < 0 ? line : line - start) * rowBytes;
        if (h.biHeight < 0) outRow = base + size_t(line - start) * rowBytes;
        // Clears the row padding and any pixels to the right of a narrower bitmap.
        std::memset(outRow, 0, rowBytes);
        // A DIB taller than the bitmap gets zeroed rows for the excess, and these are not counted:
        // 12 lines asked of 10 rows return 10.
        if (y < 0 || y >= src.height) continue;
        Surface one = dst;
        one.origin = outRow, one.stride = 0;
        ReadRow(src, y, 0, width, row.data());
        for (int x = 0; x < width; x++) row[size_t(x)] = convert.Convert(row[size_t(x)]);
        WriteRow(one, 0, 0, width, row.data());
        copied++;
    }
    return copied;
}

// Reads the caller's rows through ViewDib, converts the values and stores them, returning the
// number of rows written. The view's colours go to MakeConverter along with the context, so that
// palette indices and device bitmaps are resolved through the selected palette.
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void *bits, const BITMAPINFO *info,
              UINT usage) {
    Dc *dc = FindDc(hdc);
    BitmapObject *b = FindBitmap(bitmap);
    DibView view;
    if (!b || !bits || !ViewDib(dc, info, usage, bits, &view)) return 0;
    ++b->changes;
    const Surface &dst = b->surface;
    const Surface &src = view.surface;
    Converter convert;
    MakeConverter(convert, src, dst, dc, &view.colors);
    bool topDown = info->bmiHeader.biHeight < 0;
    DWORD rowBytes = DibRowBytes(src.width, src.bpp);
    // Pixels beyond the bitmap's width are dropped, and when the DIB is narrower the rest of each
    // row keeps its old contents.
    int width = std::min(src.width, dst.width);
    std::vector<uint32_t> row(size_t(src.width));
    int copied = 0;
    for (UINT line = start; line < start + lines && int(line) < src.height; line++) {
        // the rows given start at scan line 'start'
        Surface one = src;
        one.origin = static_cast<uint8_t *>(const_cast<void *>(bits)) + size_t(line - start) * rowBytes;
        one.stride = 0;
        int y = topDown ? int(line) : dst.height - 1 - int(line);
        if (!topDown) y = src.height - 1 - int(line) - (src.height - dst.height);
        if (y < 0 || y >= dst.height) continue;
        ReadRow(one, 0, 0, width, row.data());
        for (int x = 0; x < width; x++) row[size_t(x)] = convert.Convert(row[size_t(x)]);
        WriteRow(dst, y, 0, width, row.data());
        copied++;
    }
    return copied;
}
