// Offscreen records and 'PPak' pictures. A 'PPak' record is checked whole before anything is made from it:
// its total size against the bytes given, the colour table and the pixel data inside the record, a width and
// height of 1 to 32767 and a depth of 1, 8, 16 or 32. Pixel patches are placed only inside the picture.
#include "display/offscreen.h"

#include "core/strings.h"
#include "display/depth.h"
#include "display/device_bitmaps.h"
#include "display/dib.h"
#include "display/display_hooks.h"
#include "display/packbits.h"
#include "display/palette.h"
#include "display/palette_objects.h"
#include "display/screen_bitmap.h"
#include "platform/byteorder.h"
#include "platform/display.h"
#include "stack/record_fields.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// Manages drawing records that tie together a device context, a bitmap and a palette, and converts
// them to and from packed picture records. A record either has its own memory context or borrows
// its owner window's while locked. Locking selects the palette, and the bitmap for a memory
// context; unlocking puts back what was replaced, which must happen before a bitmap is deleted.
// Encoding joins header, colour table and packed pixels; decoding checks the header, makes a
// record, unpacks into a DIB and writes that to the bitmap. Copying, flipping and pixel patching
// work on the same records.
HWND CardWindow() {
    auto window = GetDisplayHooks().cardWindow;
    HWND w = window ? window() : nullptr;
    return w ? w : GetPaletteWindow();
}

HPALETTE CardOrAppPalette() { return GetCardPalette() ? GetCardPalette() : GetAppPalette(); }

// The description is zeroed first, so a record without a bitmap reads as 0 by 0 with 0 bits for
// each pixel.
void ReadDescription(Offscreen *r) {
    r->description = BITMAP{};
    if (r->bitmap) GetObject(r->bitmap, sizeof r->description, &r->description);
}

void SelectRecordPalette(Offscreen *r) {
    if (r->description.bmBitsPixel != 8 || !r->palette || !r->dc) return;
    HPALETTE old = SelectPalette(r->dc, r->palette, FALSE);
    // Just the first palette replaced is kept. NewOffscreen selects once and LockOffscreen again;
    // the second call gets the record's own palette back, and storing that would lose the one to
    // restore.
    if (!r->replacedPalette) r->replacedPalette = old;
    RealizePalette(r->dc);
}

// Every pixel's bytes reversed in place (32 bits: B, G, R, x and x, R, G, B are each other's reverse).
void Reverse32Pixels(MemRef dib) {
    MemRefLock lock(dib);
    uint8_t *p = lock.bytes();
    if (!p || DibBitCount(p) != 32) return;
    uint8_t *bits = DibBits(p);
    // Pixels can be walked as one run because 32-bit rows need no padding. Reversing twice gives
    // the first order back, so the same call serves both directions.
    uint32_t count = uint32_t(DibWidth(p)) * uint32_t(std::abs(DibHeight(p)));
    for (uint32_t i = 0; i < count; i++) std::reverse(bits + 4 * i, bits + 4 * i + 4);
}

bool IsOffscreenDepth(int depth) { return depth == 1 || depth == 8 || depth == 16 || depth == 32; }
} // namespace

// ---- records

int NewOffscreen(Offscreen *r, const RECT &rect, int depth, bool makeBitmap) {
    *r = Offscreen{};
    HWND window = CardWindow();
    HDC windowDc = GetDC(window);
    r->dc = CreateCompatibleDC(windowDc);
    if (!r->dc) {
        if (windowDc) ReleaseDC(window, windowDc);
        return -1;
    }
    // An unsupported depth, such as 4, becomes 32. This is the depth for packing; the bitmap made
    // below follows the display, so bmBitsPixel can differ from it.
    r->depth = uint16_t(IsOffscreenDepth(depth) ? depth : 32);
    if (makeBitmap) {
        // Compatibility is asked of the window's context: a fresh memory context holds a 1-bit
        // bitmap, and one made to match it would be monochrome.
        r->bitmap = depth == 1 ? CreateBitmap(rect.right - rect.left, rect.bottom - rect.top, 1, 1, nullptr)
                               : CreateCompatibleBitmap(windowDc, rect.right, rect.bottom);
        if (!r->bitmap) {
            DeleteDC(r->dc);
            r->dc = nullptr;
            if (windowDc) ReleaseDC(window, windowDc);
            return -1;
        }
        ReadDescription(r);
    } else {
        // With no bitmap yet, the description is filled in as if one of the display's depth were
        // there, so the palette test below still works.
        r->description.bmBitsPixel = WORD(GetDisplayBitsPerPixel());
        r->description.bmWidth = rect.right;
        r->description.bmHeight = rect.bottom;
    }
    if (windowDc) ReleaseDC(window, windowDc);
    if (r->description.bmBitsPixel == 8) {
        // The palette is borrowed from the card or the application; ownsPalette is not set, so
        // disposing of the record does not delete it.
        r->palette = CardOrAppPalette();
        SelectRecordPalette(r);
    }
    return 0;
}

// The record gets a bitmap of the client area's size but no context; LockOffscreen fetches the
// window's own for as long as the lock lasts. Null when any step fails, with nothing left
// allocated.
Offscreen *NewWindowOffscreen(HWND window) {
    RECT client;
    if (!GetClientRect(window, &client)) return nullptr;
    HDC dc = GetDC(window);
    if (!dc) return nullptr;
    auto *r = new (std::nothrow) Offscreen{};
    if (r) r->bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    ReleaseDC(window, dc);
    if (!r || !r->bitmap) {
        delete r;
        return nullptr;
    }
    ReadDescription(r);
    r->depth = uint16_t(r->description.bmBitsPixel);
    if (r->depth == 8) r->palette = CardOrAppPalette();
    r->owner = window;
    return r;
}

// Locks do not nest: a second call does nothing, so one unlock ends them all. Where no context can
// be had, the record stays unlocked.
void LockOffscreen(Offscreen *r) {
    if (!r || r->locked) return;
    if (r->owner && !r->dc) r->dc = GetDC(r->owner);
    if (!r->dc) return;
    SelectRecordPalette(r);
    // A bitmap can be selected into a memory context alone, so for a window's record the context
    // goes on drawing to the window itself.
    if (r->bitmap && !r->owner) r->replacedBitmap = SelectObject(r->dc, r->bitmap);
    r->locked = 1;
}

// Puts back the bitmap and palette that locking replaced, which frees the record's own for
// deletion or for the DIB calls. A window's context is returned here and fetched anew by the next
// lock.
void UnlockOffscreen(Offscreen *r) {
    if (!r || !r->locked) return;
    if (r->replacedBitmap) SelectObject(r->dc, r->replacedBitmap);
    if (r->replacedPalette) SelectPalette(r->dc, r->replacedPalette, FALSE);
    r->replacedBitmap = nullptr;
    r->replacedPalette = nullptr;
    if (r->owner && r->dc) {
        ReleaseDC(r->owner, r->dc);
        r->dc = nullptr;
    }
    r->locked = 0;
}

bool BeginOffscreenDrawing(Offscreen *r) {
    LockOffscreen(r);
    return true;
}
void EndOffscreenDrawing(Offscreen *r) { UnlockOffscreen(r); }

void DisposeOffscreenParts(Offscreen *r) {
    if (!r) return;
    UnlockOffscreen(r);
    // NewOffscreen selects a palette without locking, and UnlockOffscreen returns early for an
    // unlocked record; the palette must still come out of the context before it is deleted.
    if (r->dc && r->replacedPalette) SelectPalette(r->dc, r->replacedPalette, FALSE);
    // The bitmap may be the shared screen bitmap, which is not the record's to delete.
    if (r->bitmap && r->bitmap != GetScreenBitmap()) DeleteObject(r->bitmap);
    if (r->ownsPalette && r->palette) DeleteObject(r->palette);
    // A window's context was already released by the unlock; one the record created itself has to
    // be deleted.
    if (r->dc && !r->owner) DeleteDC(r->dc);
    *r = Offscreen{};
}

void DisposeOffscreen(Offscreen *r) {
    if (!r) return;
    UnlockOffscreen(r);
    if (r->bitmap && r->bitmap != GetScreenBitmap()) DeleteObject(r->bitmap);
    if (r->ownsPalette && r->palette) DeleteObject(r->palette);
    delete r;
}

int CopyOffscreenRecord(const Offscreen *source, Offscreen *d) {
    *d = *source;
    // The copied lock state and replaced objects belong to the source's context. Clearing
    // ownsPalette keeps the source's palette from being deleted through the copy.
    d->locked = 0;
    d->replacedBitmap = nullptr;
    d->replacedPalette = nullptr;
    d->ownsPalette = 0;
    if (!source->owner) {
        HWND window = CardWindow();
        HDC windowDc = GetDC(window);
        d->dc = CreateCompatibleDC(windowDc);
        if (windowDc) ReleaseDC(window, windowDc);
        if (!d->dc) return -1;
    }
    if (d->description.bmBitsPixel == 8 && source->palette) {
        // The copy gets a palette of its own, so either record can go first. If copying fails, the
        // palette is null and not owned, and nothing is selected.
        d->palette = CopyPalette(source->palette);
        d->ownsPalette = d->palette ? 1 : 0;
        SelectRecordPalette(d);
    }
    d->bitmap = source->bitmap ? CopyWholeBitmap(source->bitmap) : nullptr;
    if (source->bitmap && !d->bitmap) {
        // The bitmap field is null by now, so this frees just the copy's own context and palette
        // and leaves the source's bitmap alone.
        DisposeOffscreenParts(d);
        return -1;
    }
    return 0;
}

// The record takes over the bitmap and deletes its former one, unless that is the screen bitmap or
// the same handle. The former one must not be selected in a context at that time. The depth field
// is left as it was.
void SetOffscreenBitmap(Offscreen *r, HBITMAP bitmap) {
    if (r->bitmap && r->bitmap != GetScreenBitmap() && r->bitmap != bitmap) DeleteObject(r->bitmap);
    r->bitmap = bitmap;
    ReadDescription(r);
}

// Ownership passes to the caller, and a later dispose no longer touches the bitmap. The
// description keeps the old size.
int DetachOffscreenBitmap(Offscreen *r, HBITMAP *bitmap) {
    *bitmap = r->bitmap;
    if (!r->bitmap) return -1;
    r->bitmap = nullptr;
    return 0;
}

void GetOffscreenRect(const Offscreen *r, int16_t rect[4]) {
    rect[0] = rect[1] = 0;
    // The order is left, top, right, bottom, so MakePixPakHeader takes the width from index 2 and
    // the height from index 3.
    rect[2] = int16_t(r->description.bmWidth);
    rect[3] = int16_t(r->description.bmHeight);
}
int OffscreenDepth(const Offscreen *r) { return r->depth; }
int OffscreenBitsPixel(const Offscreen *r) { return r->description.bmBitsPixel; }
int OffscreenRowBytes(const Offscreen *r) { return r->description.bmWidthBytes; }

// ---- copies

void MaskedCopy(Offscreen *source, Offscreen *destination, const RECT &s, const RECT &d, HBITMAP mask,
                POINT origin) {
    // The size comes from the source rectangle alone; of the destination rectangle just the
    // top-left corner counts, so a masked copy does not stretch.
    int w = s.right - s.left, h = s.bottom - s.top;
    if (w <= 0 || h <= 0) return;
    LockOffscreen(source);
    LockOffscreen(destination);
    HDC work = CreateCompatibleDC(destination->dc), maskDc = CreateCompatibleDC(destination->dc),
        temp = CreateCompatibleDC(destination->dc);
    HBITMAP workBitmap = CreateCompatibleBitmap(destination->dc, w, h),
            tempBitmap = CreateCompatibleBitmap(destination->dc, w, h);
    if (work && maskDc && temp && workBitmap && tempBitmap) {
        HGDIOBJ oldWork = SelectObject(work, workBitmap), oldTemp = SelectObject(temp, tempBitmap),
                oldMask = SelectObject(maskDc, mask);
        SelectObject(work, GetStockObject(BLACK_BRUSH));
        SelectObject(temp, GetStockObject(BLACK_BRUSH));
        // When a 1-bit picture is copied to a colour one, its 1 bits take the background colour
        // and its 0 bits the text colour. White and black are therefore needed for the mask to act
        // as all ones or all zeros.
        SetBkColor(temp, RGB(255, 255, 255));
        SetTextColor(temp, RGB(0, 0, 0));
        BitBlt(temp, 0, 0, w, h, source->dc, s.left, s.top, SRCCOPY);
        // Under white mask pixels the source survives and under black ones it turns to 0, so the
        // OR further down adds nothing there. origin is the place in the mask that matches the
        // source rectangle's corner.
        BitBlt(temp, 0, 0, w, h, maskDc, origin.x, origin.y, SRCAND);
        BitBlt(work, 0, 0, w, h, destination->dc, d.left, d.top, SRCCOPY);
        BitBlt(work, 0, 0, w, h, maskDc, origin.x, origin.y, 0x00220326);
        BitBlt(work, 0, 0, w, h, temp, 0, 0, SRCPAINT);
        // The destination is written once, from the finished picture, so no half-made stage
        // appears in it.
        BitBlt(destination->dc, d.left, d.top, w, h, work, 0, 0, SRCCOPY);
        SelectObject(work, oldWork);
        SelectObject(temp, oldTemp);
        SelectObject(maskDc, oldMask);
    }
    for (HBITMAP b : {workBitmap, tempBitmap})
        if (b) DeleteObject(b);
    for (HDC c : {work, maskDc, temp})
        if (c) DeleteDC(c);
    UnlockOffscreen(destination);
    UnlockOffscreen(source);
}

void CopyOffscreenBits(Offscreen *source, Offscreen *destination, const RECT &s, const RECT &d,
                       HBITMAP mask) {
    if (!source->bitmap || !destination->bitmap) return;
    if (mask) {
        // Equal rectangles mean the mask covers the whole picture: both at 10, 20 to 30, 40 read
        // it from 10, 20. Otherwise the mask is taken to be just the copied piece and is read from
        // 0, 0.
        bool same = std::memcmp(&s, &d, sizeof s) == 0;
        MaskedCopy(source, destination, s, d, mask, same ? POINT{s.left, s.top} : POINT{0, 0});
        return;
    }
    LockOffscreen(source);
    LockOffscreen(destination);
    StretchBlt(destination->dc, d.left, d.top, d.right - d.left, d.bottom - d.top, source->dc, s.left, s.top,
               s.right - s.left, s.bottom - s.top, SRCCOPY);
    // Both records end up unlocked, even if the caller had locked them before the call.
    UnlockOffscreen(destination);
    UnlockOffscreen(source);
}

// ---- packed pictures

void SwapPixPakHeader(uint8_t *h) {
    for (uint32_t at : {0u, 4u, 16u, 20u, 26u, 30u}) Swap32(h + at);
    for (uint32_t at : {8u, 10u, 12u, 14u, 24u}) Swap16(h + at);
}

// Fills in what the record alone can tell, in machine order. EncodePPak adds the sizes and the
// packing and swaps the bytes last.
int MakePixPakHeader(const Offscreen *r, MemRef *header) {
    *header = NewMemRef(kPixPakHeaderSize);
    if (!*header) return -1;
    MemRefLock lock(*header);
    uint8_t *h = lock.bytes();
    int16_t rect[4];
    GetOffscreenRect(r, rect);
    WriteHost32(h + kPPakMagicOffset, kPixPakMagic);
    WriteHost16(h + kPPakVersionOffset, kPixPakVersion);
    WriteHost16(h + kPPakWidthOffset, uint16_t(rect[2]));
    WriteHost16(h + kPPakHeightOffset, uint16_t(rect[3]));
    WriteHost16(h + kPPakDepthOffset, r->depth);
    WriteHost32(h + kPPakRowBytesOffset, uint32_t(r->description.bmWidthBytes));
    return 0;
}

int PixPak_Compress(const Offscreen *r, MemRef *data, uint32_t *size, uint16_t *packing) {
    *data = 0;
    if (!r->bitmap) return -1;
    HWND window = CardWindow();
    HDC dc = GetDC(window);
    MemRef dib = BitmapToDibWithDC(dc, r->bitmap, r->depth, GetAppPalette());
    if (dc) ReleaseDC(window, dc);
    if (!dib) return -1;
    FlipDib(dib);
    *packing = kPackingLzrw1Rows;
    // The pixels were first matched to the application's palette; the indices must match the
    // record's own, since that is the one EncodePPak stores as the colour table.
    if (r->depth == 8 && r->palette) RemapDibToPalette(dib, r->palette);
    if (r->depth == 16) SwapDib16Pixels(dib);
    if (r->depth == 32) Reverse32Pixels(dib);
    *data = Lzrw1PackRows(dib);
    DisposeMemRef(dib);
    if (!*data) return -1;
    *size = GetMemRefSize(*data);
    return 0;
}

int EncodePPak(const Offscreen *r, MemRef *handle, uint32_t *size) {
    *handle = 0;
    MemRef header;
    if (MakePixPakHeader(r, &header) != 0) return -1;
    MemRef table = r->depth == 8 ? PaletteToClut(r->palette, false) : 0;
    // At 8 bits the pixels are indices and mean nothing without their colours, so a missing table
    // fails the whole record.
    if (r->depth == 8 && !table) {
        DisposeMemRef(header);
        return -1;
    }
    uint32_t tableSize = table ? GetMemRefSize(table) : 0;
    MemRef pixels;
    uint32_t pixelSize = 0;
    uint16_t packing = 0;
    int status = PixPak_Compress(r, &pixels, &pixelSize, &packing);
    uint32_t total = kPixPakHeaderSize + tableSize + pixelSize;
    // The total is rounded up to an even number: 101 becomes 102. The stored data size stays
    // without the extra byte, while the total includes it, as DecodePPak compares the total with
    // the bytes it is given.
    total += total & 1;
    // The header's own block is grown to hold the whole record, so on success it is the handle
    // returned and is not disposed of.
    if (status == 0 && SetMemRefSize(header, total) == 0) {
        MemRefLock lock(header);
        uint8_t *h = lock.bytes();
        // The temporary lock lasts to the end of the statement, long enough for the copy.
        if (tableSize) std::memcpy(h + kPixPakHeaderSize, MemRefLock(table).bytes(), tableSize);
        std::memcpy(h + kPixPakHeaderSize + tableSize, MemRefLock(pixels).bytes(), pixelSize);
        WriteHost32(h + kPPakTotalOffset, total);
        WriteHost32(h + kPPakColorTableSizeOffset, tableSize);
        WriteHost32(h + kPPakDataSizeOffset, pixelSize);
        WriteHost16(h + kPPakPackingOffset, packing);
        // The swap comes after the last field is written, because the writes above are in machine
        // order.
        SwapPixPakHeader(h);
    } else {
        status = -1;
    }
    DisposeMemRef(table);
    DisposeMemRef(pixels);
    if (status != 0) {
        DisposeMemRef(header);
        return -1;
    }
    *handle = header;
    *size = total;
    return 0;
}

// Width, height and depth come from the record, not from the data, so they must be right before
// the call. A bitmap already there is written over; one is made when there is none.
int PixPak_Decompress(Offscreen *r, const uint8_t *data, uint32_t size, uint16_t packing) {
    if (packing != kPackingLzrw1Rows && packing != kPackingPackBits) return -1;
    int width = r->description.bmWidth, height = r->description.bmHeight;
    MemRef dib = NewDib(RECT{0, 0, width, height}, r->depth);
    if (!dib) return -1;
    if (r->depth == 1) {
        MemRefLock lock(dib);
        // The two colours follow the 40-byte DIB header, four bytes each: colour 0 is black,
        // colour 1 white with its fourth byte left at 0.
        uint8_t *table = lock.bytes() + 40;
        std::memset(table, 0, 8);
        std::memset(table + 4, 0xFF, 3);
    } else if (r->depth == 8 && r->palette) {
        SetDibColorsFromPalette(dib, r->palette);
    }
    int unpacked =
        packing == kPackingPackBits ? UnpackBitsImage(dib, data, size) : Lzrw1UnpackRows(dib, data, size);
    if (unpacked != 0) {
        DisposeMemRef(dib);
        return -1;
    }
    FlipDib(dib);
    if (!r->bitmap) {
        HWND window = CardWindow();
        HDC dc = GetDC(window);
        HBITMAP bitmap = r->depth == 1 ? CreateBitmap(width, height, 1, 1, nullptr)
                                       : CreateCompatibleBitmap(dc, width, height);
        if (dc) ReleaseDC(window, dc);
        if (!bitmap) {
            DisposeMemRef(dib);
            return -1;
        }
        SetOffscreenBitmap(r, bitmap);
    }
    if (r->depth == 16) SwapDib16Pixels(dib);
    if (r->depth == 32) Reverse32Pixels(dib);
    HDC dc = r->dc ? r->dc : CreateCompatibleDC(nullptr);
    HBITMAP spare = nullptr;
    HGDIOBJ held = nullptr;
    // SetDIBits needs a bitmap that is not selected into a context, so a 1 by 1 bitmap takes its
    // place during the write and the held one goes back afterwards.
    if (r->locked && r->dc) { // free the bitmap to be written
        spare = CreateBitmap(1, 1, 1, 1, nullptr);
        held = SelectObject(r->dc, spare);
    }
    {
        MemRefLock lock(dib);
        const uint8_t *p = lock.bytes();
        SetDIBits(dc, r->bitmap, 0, UINT(height), DibBits(p), reinterpret_cast<const BITMAPINFO *>(p),
                  DIB_RGB_COLORS);
    }
    if (spare) {
        SelectObject(r->dc, held);
        DeleteObject(spare);
    }
    // Without a context of its own, the record used a temporary one, which is deleted here.
    if (!r->dc) DeleteDC(dc);
    DisposeMemRef(dib);
    return 0;
}

namespace {
// The header (in machine order) fits the record of size bytes.
bool PixPakFits(const uint8_t *h, uint32_t size) {
    uint32_t table = ReadHost32(h + kPPakColorTableSizeOffset), data = ReadHost32(h + kPPakDataSizeOffset);
    int width = ReadHost16(h + kPPakWidthOffset), height = ReadHost16(h + kPPakHeightOffset);
    int depth = ReadHost16(h + kPPakDepthOffset);
    // Subtracting step by step cannot wrap, as a sum of the two sizes could: with 100 bytes after
    // the header, a table of 60 leaves at most 40 for the data. Callers first make sure that size
    // is at least the header's.
    return ReadHost32(h + kPPakMagicOffset) == kPixPakMagic && width >= 1 && width <= 32767 && height >= 1 &&
           height <= 32767 && IsOffscreenDepth(depth) && table <= size - kPixPakHeaderSize &&
           data <= size - kPixPakHeaderSize - table;
}
} // namespace

int DecodePPak(const uint8_t *bytes, uint32_t size, Offscreen **out) {
    *out = nullptr;
    if (!bytes || size < kPixPakHeaderSize) return -1;
    uint8_t h[kPixPakHeaderSize];
    std::memcpy(h, bytes, kPixPakHeaderSize); // the caller's bytes stay as they are
    SwapPixPakHeader(h);
    // A wrong total has its own answer, 1, so the caller can tell it from the other failures,
    // which give -1.
    if (ReadHost32(h + kPPakTotalOffset) != size) return 1;
    if (!PixPakFits(h, size)) return -1;
    Offscreen r;
    int width = ReadHost16(h + kPPakWidthOffset), height = ReadHost16(h + kPPakHeightOffset);
    if (NewOffscreen(&r, RECT{0, 0, width, height}, ReadHost16(h + kPPakDepthOffset), true) != 0) return -1;
    r.description.bmWidth = width;
    r.description.bmHeight = height;
    uint32_t table = ReadHost32(h + kPPakColorTableSizeOffset);
    if (table) {
        HPALETTE palette = ClutToPalette(bytes + kPixPakHeaderSize, table);
        // A table that yields no palette is not an error; the palette chosen by NewOffscreen then
        // stays.
        if (palette) {
            if (r.ownsPalette && r.palette) DeleteObject(r.palette);
            r.palette = palette;
            r.ownsPalette = 1;
        }
    }
    // Locking after the palette is set gets the picture's own colours selected before the pixels
    // are written.
    LockOffscreen(&r);
    int status = PixPak_Decompress(&r, bytes + kPixPakHeaderSize + table, ReadHost32(h + kPPakDataSizeOffset),
                                   ReadHost16(h + kPPakPackingOffset));
    UnlockOffscreen(&r);
    // The copy takes over the context, bitmap and palette handles, so the parts of r are disposed
    // of just when no copy could be made.
    Offscreen *made = status == 0 ? new (std::nothrow) Offscreen(r) : nullptr;
    if (!made) {
        DisposeOffscreenParts(&r);
        return -1;
    }
    *out = made;
    return 0;
}

void FreeOffscreenRecord(Offscreen *record) {
    if (!record) return;
    DisposeOffscreenParts(record);
    delete record;
}

// Writes into a record the caller already has, whose size and depth must suit the data. The stored
// colour table is stepped over and the record keeps its palette; the stored total is not compared
// with size.
int DecodePPakInto(Offscreen *r, const uint8_t *bytes, uint32_t size) {
    if (!bytes || size < kPixPakHeaderSize) return -1;
    uint8_t h[kPixPakHeaderSize];
    std::memcpy(h, bytes, kPixPakHeaderSize);
    SwapPixPakHeader(h);
    if (!PixPakFits(h, size)) return -1;
    uint32_t table = ReadHost32(h + kPPakColorTableSizeOffset);
    return PixPak_Decompress(r, bytes + kPixPakHeaderSize + table, ReadHost32(h + kPPakDataSizeOffset),
                             ReadHost16(h + kPPakPackingOffset));
}

// ---- other

int FlipOffscreen(Offscreen *r, const RECT &rect, bool horizontal) {
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return 0;
    Offscreen strip;
    RECT stripRect = horizontal ? RECT{0, 0, 1, h} : RECT{0, 0, w, 1};
    if (NewOffscreen(&strip, stripRect, r->depth, true) != 0) return -1;
    // The caller's lock state is remembered, so a record that came in locked goes back locked.
    bool wasLocked = r->locked;
    LockOffscreen(r);
    LockOffscreen(&strip);
    // Pairs are swapped from the edges inward and the middle line of an odd size stays: 5 columns
    // need 2 steps, 0 with 4 and 1 with 3.
    int steps = horizontal ? w / 2 : h / 2;
    for (int i = 0; i < steps; i++) {
        if (horizontal) {
            int a = rect.left + i, b = rect.right - 1 - i;
            // The first line is saved in the strip, because the next copy overwrites it.
            BitBlt(strip.dc, 0, 0, 1, h, r->dc, a, rect.top, SRCCOPY);
            BitBlt(r->dc, a, rect.top, 1, h, r->dc, b, rect.top, SRCCOPY);
            BitBlt(r->dc, b, rect.top, 1, h, strip.dc, 0, 0, SRCCOPY);
        } else {
            int a = rect.top + i, b = rect.bottom - 1 - i;
            BitBlt(strip.dc, 0, 0, w, 1, r->dc, rect.left, a, SRCCOPY);
            BitBlt(r->dc, rect.left, a, w, 1, r->dc, rect.left, b, SRCCOPY);
            BitBlt(r->dc, rect.left, b, w, 1, strip.dc, 0, 0, SRCCOPY);
        }
    }
    UnlockOffscreen(&strip);
    DisposeOffscreenParts(&strip);
    if (!wasLocked) UnlockOffscreen(r);
    return 0;
}

// On success the caller's bitmap is deleted and replaced by the mirrored piece, which has the
// rectangle's size. 1 means there was no bitmap, -1 that the piece or its record could not be
// made; the caller's bitmap then stays.
int FlipBitmapRect(const RECT &rect, HBITMAP *bitmap, bool horizontal) {
    if (!bitmap || !*bitmap) return 1;
    HBITMAP cut = CutOutBitmap(*bitmap, rect);
    if (!cut) return -1;
    Offscreen r;
    RECT whole{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    if (NewOffscreen(&r, whole, 1, false) != 0) {
        DeleteObject(cut);
        return -1;
    }
    SetOffscreenBitmap(&r, cut);
    r.depth = 1;
    FlipOffscreen(&r, whole, horizontal);
    DeleteObject(*bitmap);
    HBITMAP mirrored;
    // The bitmap is taken out of the record first, or disposing of the parts would delete the
    // result.
    DetachOffscreenBitmap(&r, &mirrored);
    DisposeOffscreenParts(&r);
    *bitmap = mirrored;
    return 0;
}

// Each patch is four bytes: a big-endian offset and the two bytes to put there. The offsets count
// in the stored layout, so the DIB is brought into that byte and row order, patched and turned
// back.
int ApplyPixelPatches(Offscreen *r, const uint8_t *patches, uint32_t byteCount) {
    if (!r->bitmap || !patches) return -1;
    HBITMAP spare = nullptr;
    HGDIOBJ held = nullptr;
    // Reading the bits out and writing them back both need the bitmap to be free of its context.
    if (r->locked && r->dc) {
        spare = CreateBitmap(1, 1, 1, 1, nullptr);
        held = SelectObject(r->dc, spare);
    }
    HDC dc = r->dc ? r->dc : CreateCompatibleDC(nullptr);
    MemRef dib = BitmapToDibWithDC(dc, r->bitmap, r->depth, r->palette);
    int status = dib ? 0 : -1;
    if (dib) {
        if (r->depth == 16) SwapDib16Pixels(dib);
        if (r->depth == 32) Reverse32Pixels(dib);
        if (r->depth <= 8 && r->palette) RemapDibToPalette(dib, r->palette);
        FlipDib(dib);
        {
            MemRefLock lock(dib);
            uint8_t *p = lock.bytes();
            int width = DibWidth(p), height = std::abs(DibHeight(p)), bits = DibBitCount(p);
            uint8_t *rows = DibBits(p);
            uint32_t dibRow = DibRowBytes(width, bits), storedRow = MacRowBytes(width, bits);
            uint64_t imageBytes = uint64_t(dibRow) * uint32_t(height);
            uint64_t base = 0;
            // Leftover bytes at the end that do not make a whole patch are ignored.
            for (uint32_t at = 0; at + 4 <= byteCount; at += 4) {
                uint16_t offset = ReadBE16(patches + at);
                if (offset == kPatchMarker) {
                    // A 16-bit offset cannot reach far into a large picture, so each marker moves
                    // the base on: one marker and then offset 10 give position 32778. The marker's
                    // other two bytes are not used.
                    base += 32768;
                    continue;
                }
                uint64_t position = base + offset;
                // Moves the position from stored rows to DIB rows of another length. With rows of
                // 10 and 12 bytes, position 25 is row 2, byte 5, and becomes 29. The unsigned
                // difference wraps when the stored row is shorter, and the subtraction wraps back
                // to the right sum.
                if (storedRow != dibRow) position -= (position / storedRow) * (uint64_t(storedRow) - dibRow);
                if (position + 2 > imageBytes) continue; // outside the picture
                rows[position] = patches[at + 2];
                rows[position + 1] = patches[at + 3];
            }
        }
        // The same steps again bring the pixels back to the order SetDIBits expects.
        if (r->depth == 16) SwapDib16Pixels(dib);
        if (r->depth == 32) Reverse32Pixels(dib);
        FlipDib(dib);
        MemRefLock lock(dib);
        const uint8_t *p = lock.bytes();
        SetDIBits(dc, r->bitmap, 0, UINT(std::abs(DibHeight(p))), DibBits(p),
                  reinterpret_cast<const BITMAPINFO *>(p), DIB_RGB_COLORS);
    }
    DisposeMemRef(dib);
    if (!r->dc) DeleteDC(dc);
    if (spare) {
        // The record's bitmap goes back into its context, so a locked record can be drawn on again
        // at once.
        SelectObject(r->dc, held);
        DeleteObject(spare);
    }
    return status;
}
