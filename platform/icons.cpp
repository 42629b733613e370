// Icons and cursors as drawing objects: made from image bytes checked against their size, kept as a mask and
// a 32-bit colour bitmap, drawn through the mask. The registry owns both bitmaps of every icon it holds.
#include "platform/icons.h"

#include <cstring>
#include <map>
#include <vector>

namespace {

// Turns image bytes or a pair of bitmaps into an icon record, gives it a token, and draws, copies
// or frees it by that token. CreateIconFromResourceEx and CreateIconIndirect both end in Enter,
// which puts the finished record in one shared map. Later calls look the token up there and fail
// when it is absent. Bitmaps handed in or out are copies, so a caller's deletions don't touch a
// record. A record lives until DestroyIcon, which deletes its bitmaps with it.
constexpr uint32_t kHeaderBytes = 40;
constexpr int kMaxSide = 1024;

// Both bitmaps measure width by height, which the drawing code relies on when it uses one as the
// mask of the other. Copying the struct copies only the handles, so DestroyIcon is the place that
// deletes them.
struct IconRecord {
    bool icon;
    DWORD hotX, hotY;
    HBITMAP mask, color;
    int width, height;
};

// The map is built on the first call, so it exists whenever a caller reaches it, even during
// static initialisation.
std::map<uintptr_t, IconRecord> &Registry() {
    static std::map<uintptr_t, IconRecord> icons;
    return icons;
}
uintptr_t gNextToken = 0x5100;

// The pointer stays valid while other icons come and go, since map nodes don't move, but ends with
// its own icon.
IconRecord *Find(HICON icon) {
    auto it = Registry().find(reinterpret_cast<uintptr_t>(icon));
    return it == Registry().end() ? nullptr : &it->second;
}

// Takes over the record's bitmaps. Tokens run 0x5100, 0x5110 and so on and are not reused, so the
// handle of a destroyed icon doesn't find a newer one.
HICON Enter(const IconRecord &record) {
    uintptr_t token = gNextToken;
    gNextToken += 0x10;
    Registry()[token] = record;
    return reinterpret_cast<HICON>(token);
}

uint32_t LE32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t LE16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// GetObject returns the bytes it filled in, so a handle of another kind of object fails the size
// test. On failure width and height are left as they were.
bool BitmapSize(HBITMAP bitmap, int *width, int *height) {
    BITMAP info{};
    if (!bitmap || GetObject(bitmap, sizeof info, &info) != int(sizeof info)) return false;
    *width = info.bmWidth;
    *height = info.bmHeight;
    return true;
}

// A copy of bitmap stretched to width x height (the same size: a plain copy).
HBITMAP CopyStretched(HBITMAP bitmap, int width, int height) {
    int w = 0, h = 0;
    BITMAP info{};
    if (!BitmapSize(bitmap, &w, &h) || GetObject(bitmap, sizeof info, &info) != int(sizeof info))
        return nullptr;
    // A 1-bit source stays 1-bit, so a stretched mask is still a mask; other depths become 32
    // bits.
    HBITMAP copy = CreateBitmap(width, height, 1, info.bmBitsPixel == 1 ? 1 : 32, nullptr);
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    if (copy && from && to) {
        HGDIOBJ a = SelectObject(from, bitmap), b = SelectObject(to, copy);
        // This mode drops or repeats pixels instead of combining them, so a shrunk mask isn't
        // ANDed together.
        SetStretchBltMode(to, COLORONCOLOR);
        StretchBlt(to, 0, 0, width, height, from, 0, 0, w, h, SRCCOPY);
        SelectObject(from, a);
        SelectObject(to, b);
    }
    if (from) DeleteDC(from);
    if (to) DeleteDC(to);
    return copy;
}

} // namespace

HICON CreateIconFromResourceEx(const BYTE *bits, DWORD size, BOOL icon, DWORD version, int width, int height,
                               UINT flags) {
    if (!bits || version != kIconResourceVersion) return nullptr;
    DWORD hotX = 0, hotY = 0;
    if (!icon) {
        if (size < 4) return nullptr;
        hotX = LE16(bits);
        hotY = LE16(bits + 2);
        bits += 4;
        size -= 4;
    }
    static const uint8_t kPng[4] = {0x89, 'P', 'N', 'G'};
    // The size is tested first, so memcmp stays inside the bytes. For a cursor it is the size left
    // after the hot spot, so 44 bytes are the least.
    if (size < kHeaderBytes || std::memcmp(bits, kPng, 4) == 0) return nullptr;
    uint32_t headerBytes = LE32(bits);
    int w = int(LE32(bits + 4)), doubled = int(LE32(bits + 8)), bitCount = LE16(bits + 14);
    uint32_t compression = LE32(bits + 16), used = LE32(bits + 32);
    // The header counts XOR and AND rows together: 64 means a picture 32 high. A negative height
    // fails the range test below.
    int h = doubled / 2;
    if (headerBytes < kHeaderBytes || headerBytes > size || compression != BI_RGB || w < 1 || w > kMaxSide ||
        h < 1 || h > kMaxSide || used > 256)
        return nullptr;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return nullptr;
    // A count of 0 means a full table: 256 entries at 8 bits, none above 8.
    uint32_t colors = used ? used : bitCount <= 8 ? 1u << bitCount : 0;
    uint64_t xorAt = uint64_t(headerBytes) + 4ull * colors;
    uint64_t xorBytes = uint64_t(DibRowBytes(w, bitCount)) * uint64_t(h);
    uint64_t andRow = DibRowBytes(w, 1);
    // A 32 by 32 image of 4 bits needs 40 + 64 + 512 + 128 = 744 bytes. The sum is 64-bit and its
    // terms are bounded above, so it can't wrap.
    if (xorAt + xorBytes + andRow * uint64_t(h) > size) return nullptr;

    std::vector<uint8_t> info(kHeaderBytes + 4 * colors, 0);
    std::memcpy(info.data(), bits, kHeaderBytes);
    // The copy keeps 40 header bytes, so the size field must say 40 for the colour table to be
    // found right behind them, even if the source header was longer. The height becomes that of
    // the XOR rows alone.
    info[0] = uint8_t(kHeaderBytes), info[1] = info[2] = info[3] = 0;
    for (int i = 0; i < 4; ++i) info[8 + size_t(i)] = uint8_t(uint32_t(h) >> (8 * i));
    std::memcpy(info.data() + kHeaderBytes, bits + headerBytes, 4 * colors);
    HBITMAP color = CreateBitmap(w, h, 1, (flags & LR_MONOCHROME) ? 1 : 32, nullptr);
    if (color && !SetDIBits(nullptr, color, 0, UINT(h), bits + xorAt,
                            reinterpret_cast<BITMAPINFO *>(info.data()), DIB_RGB_COLORS)) {
        DeleteObject(color);
        color = nullptr;
    }
    // CreateBitmap wants top-down rows padded to 2 bytes, while the AND rows are bottom-up and
    // padded to 4. At width 40 that is 6 bytes out of 8, so each copy stays within its source row.
    uint32_t maskRow = uint32_t((w + 15) / 16) * 2;
    std::vector<uint8_t> maskBits(size_t(maskRow) * size_t(h));
    const uint8_t *andRows = bits + xorAt + xorBytes;
    for (int r = 0; r < h; ++r)
        std::memcpy(&maskBits[size_t(r) * maskRow], andRows + uint64_t(h - 1 - r) * andRow, maskRow);
    HBITMAP mask = CreateBitmap(w, h, 1, 1, maskBits.data());
    if (!color || !mask) {
        if (color) DeleteObject(color);
        if (mask) DeleteObject(mask);
        return nullptr;
    }
    int outW = width > 0 ? width : w;
    int outH = height > 0 ? height : h;
    if (outW != w || outH != h) {
        HBITMAP c = CopyStretched(color, outW, outH), m = CopyStretched(mask, outW, outH);
        DeleteObject(color);
        DeleteObject(mask);
        if (!c || !m) {
            if (c) DeleteObject(c);
            if (m) DeleteObject(m);
            return nullptr;
        }
        // Scaled before w and h are replaced: hot spot 8 in a width of 32 stretched to 48 becomes
        // 12.
        hotX = DWORD(uint64_t(hotX) * uint64_t(outW) / uint64_t(w));
        hotY = DWORD(uint64_t(hotY) * uint64_t(outH) / uint64_t(h));
        color = c, mask = m, w = outW, h = outH;
    }
    // Set after stretching, so it is the middle of the final size.
    if (icon) hotX = DWORD(w / 2), hotY = DWORD(h / 2);
    return Enter(IconRecord{icon != 0, hotX, hotY, mask, color, w, h});
}

HICON CreateIconFromResource(const BYTE *bits, DWORD size, BOOL icon, DWORD version) {
    return CreateIconFromResourceEx(bits, size, icon, version, 0, 0, LR_DEFAULTSIZE);
}

HICON CreateIconIndirect(const ICONINFO *info) {
    int w = 0, h = 0;
    if (!info || !BitmapSize(info->hbmMask, &w, &h)) return nullptr;
    int cw = 0, ch = 0;
    if (info->hbmColor && !BitmapSize(info->hbmColor, &cw, &ch)) return nullptr;
    if (!info->hbmColor) h /= 2; // AND rows above XOR rows in one mask
    if (w < 1 || h < 1) return nullptr;
    HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr), color = CreateBitmap(w, h, 1, 32, nullptr);
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    bool ok = mask && color && from && to;
    if (ok) {
        HGDIOBJ a = SelectObject(from, info->hbmMask), b = SelectObject(to, mask);
        BitBlt(to, 0, 0, w, h, from, 0, 0, SRCCOPY);
        SelectObject(to, color);
        if (info->hbmColor) {
            SelectObject(from, info->hbmColor);
            BitBlt(to, 0, 0, w, h, from, 0, 0, SRCCOPY);
        } else {
            // With a mask of 32 by 64, h is 32 and the XOR rows start at y 32.
            BitBlt(to, 0, 0, w, h, from, 0, h, SRCCOPY);
        }
        SelectObject(from, a);
        SelectObject(to, b);
    }
    if (from) DeleteDC(from);
    if (to) DeleteDC(to);
    if (!ok) {
        if (mask) DeleteObject(mask);
        if (color) DeleteObject(color);
        return nullptr;
    }
    return Enter(IconRecord{info->fIcon != 0, info->xHotspot, info->yHotspot, mask, color, w, h});
}

BOOL GetIconInfo(HICON icon, ICONINFO *info) {
    IconRecord *r = Find(icon);
    if (!r || !info) return FALSE;
    info->fIcon = r->icon;
    info->xHotspot = r->hotX;
    info->yHotspot = r->hotY;
    info->hbmMask = CopyStretched(r->mask, r->width, r->height);
    info->hbmColor = CopyStretched(r->color, r->width, r->height);
    return info->hbmMask && info->hbmColor;
}

// The bitmaps from GetIconInfo are copied again by CreateIconIndirect, so the intermediate pair is
// deleted here.
HICON CopyIcon(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return nullptr;
    HICON copy = CreateIconIndirect(&info);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    return copy;
}

BOOL DestroyIcon(HICON icon) {
    auto it = Registry().find(reinterpret_cast<uintptr_t>(icon));
    if (it == Registry().end()) return FALSE;
    DeleteObject(it->second.mask);
    DeleteObject(it->second.color);
    Registry().erase(it);
    return TRUE;
}

bool IsIconToken(HICON icon) { return Find(icon) != nullptr; }
size_t CountLiveIcons() { return Registry().size(); }

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT flags) {
    IconRecord *r = Find(icon);
    if (!r || !dc) return FALSE;
    int w = width > 0 ? width : r->width, h = height > 0 ? height : r->height;
    HDC source = CreateCompatibleDC(dc);
    if (!source) return FALSE;
    BITMAP target{};
    HGDIOBJ current = GetCurrentObject(dc, OBJ_BITMAP);
    bool indexed = current && GetObject(current, sizeof target, &target) == int(sizeof target) &&
                   target.bmBitsPixel <= 8 && target.bmBitsPixel > 1;
    // A 1-bit source takes the target's colours when blitted: set mask bits become white, which
    // SRCAND leaves alone, and clear bits black, which blanks the pixel for the XOR. The caller's
    // colours are put back at the end.
    COLORREF back = SetBkColor(dc, RGB(255, 255, 255)), text = SetTextColor(dc, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(source, r->mask);
    // On a palette bitmap raster operations combine indices, and black need not be index 0, so AND
    // then XOR could give wrong colours. MaskBlt can't stretch, hence the size test.
    if (indexed && (flags & DI_NORMAL) == DI_NORMAL && w == r->width && h == r->height) {
        SelectObject(source, r->color);
        MaskBlt(dc, x, y, w, h, source, 0, 0, r->mask, 0, 0, 0xCCAA0029); // copy where the mask is clear
    } else {
        if (flags & DI_MASK) StretchBlt(dc, x, y, w, h, source, 0, 0, r->width, r->height, SRCAND);
        if (flags & DI_IMAGE) {
            SelectObject(source, r->color);
            StretchBlt(dc, x, y, w, h, source, 0, 0, r->width, r->height, SRCINVERT);
        }
    }
    SelectObject(source, old);
    SetBkColor(dc, back);
    SetTextColor(dc, text);
    DeleteDC(source);
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}
