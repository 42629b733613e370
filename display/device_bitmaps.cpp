// Device bitmaps and packed DIBs: bitmaps into contexts, cut-outs, bitmaps read back as pictures, the screen
// bitmap, scaling, and remapping pictures to palette objects.
#include "display/device_bitmaps.h"

#include "core/alert.h"
#include "core/localization.h"
#include "display/dib.h"
#include "display/palette.h"
#include "display/palette_objects.h"
#include "platform/byteorder.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "stack/card_operations.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <cstring>

namespace {

// Null until SetScreenBitmapSource is called; ScreenToDib then returns no picture.
HBITMAP (*gScreenBitmap)() = nullptr;

void ShowStringError(UINT id) {
    char text[256];
    LoadResString(id, text, sizeof text);
    ShowErrorBox(text);
}

// The palette a memory context gets: the application palette, selected and realised; returns the one it
// replaced.
HPALETTE SelectAppPalette(HDC dc) {
    HPALETTE palette = GetAppPalette();
    // Null tells RestorePalette there is nothing to put back, so callers can pair the two calls
    // without asking whether an application palette exists.
    if (!palette) return nullptr;
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    return old;
}

// Must be called while the context still exists, before it is deleted or released.
void RestorePalette(HDC dc, HPALETTE old) {
    if (old) SelectPalette(dc, old, FALSE);
}

// Succeeds only when the whole structure was filled and both sides are positive, so callers can
// use the sizes without checking them again.
bool GetBitmapInfo(HBITMAP bitmap, BITMAP *info) {
    return bitmap && GetObject(bitmap, sizeof *info, info) == int(sizeof *info) && info->bmWidth > 0 &&
           info->bmHeight > 0;
}

// Matches the callback RemapDibToEntries takes; the palette handle travels through the untyped
// context pointer.
int NearestInPalette(void *context, int red, int green, int blue) {
    return int(GetNearestPaletteIndex(static_cast<HPALETTE>(context), RGB(red, green, blue)));
}

} // namespace

void ImageRectToDC(HDC dc, HBITMAP bitmap, int left, int top, int right, int bottom, int sourceX,
                   int sourceY) {
    // A missing bitmap or an empty rectangle is quietly nothing to draw; only the failure to get a
    // context is reported to the user.
    if (!bitmap || right - left <= 0 || bottom - top <= 0) return;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) {
        ShowStringError(4076);
        return;
    }
    HPALETTE oldPalette = SelectAppPalette(memory);
    // A bitmap can be selected into only one context at a time, so the caller's bitmap must be
    // free when this is called, and it is selected out again below before the context is deleted.
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    BitBlt(dc, left, top, right - left, bottom - top, memory, sourceX, sourceY, SRCCOPY);
    SelectObject(memory, oldBitmap);
    RestorePalette(memory, oldPalette);
    DeleteDC(memory);
}

// The source point is the target's own corner, so bitmap and context share coordinates: a
// rectangle from 10, 20 to 30, 40 shows the same area of the bitmap in the same place.
void BlitImageToDC(HDC dc, HBITMAP bitmap, int left, int top, int right, int bottom) {
    ImageRectToDC(dc, bitmap, left, top, right, bottom, left, top);
}

HBITMAP CutOutBitmap(HBITMAP bitmap, const RECT &rect) {
    BITMAP info;
    if (!GetBitmapInfo(bitmap, &info)) return nullptr;
    HWND window = GetPaletteWindow();
    HDC windowDC = GetDC(window);
    HDC source = windowDC ? CreateCompatibleDC(windowDC) : nullptr;
    HDC target = windowDC ? CreateCompatibleDC(windowDC) : nullptr;
    // Any of the three contexts may be missing here, so each is given back only if it was
    // obtained.
    if (!windowDC || !source || !target) {
        if (source) DeleteDC(source);
        if (target) DeleteDC(target);
        if (windowDC) ReleaseDC(window, windowDC);
        ShowStringError(4010);
        return nullptr;
    }
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // A bitmap compatible with the window would take the display's depth, so a one-bit source gets
    // a one-bit bitmap made explicitly.
    bool mono = info.bmPlanes == 1 && info.bmBitsPixel == 1;
    // Stays null for an empty or inverted rectangle, which therefore ends in the same error
    // message as a failed allocation.
    HBITMAP result = nullptr;
    if (width > 0 && height > 0)
        result = mono ? CreateBitmap(width, height, 1, 1, nullptr)
                      : CreateCompatibleBitmap(windowDC, width, height);
    if (!result) {
        DeleteDC(source);
        DeleteDC(target);
        ReleaseDC(window, windowDC);
        ShowStringError(4011);
        return nullptr;
    }
    HPALETTE sourcePalette = SelectAppPalette(source), targetPalette = SelectAppPalette(target);
    HGDIOBJ oldSource = SelectObject(source, bitmap), oldTarget = SelectObject(target, result);
    BitBlt(target, 0, 0, width, height, source, rect.left, rect.top, SRCCOPY);
    // Both bitmaps are selected out before their contexts go: the source is the caller's, and the
    // result is handed over for the caller to delete.
    SelectObject(source, oldSource);
    SelectObject(target, oldTarget);
    RestorePalette(source, sourcePalette);
    RestorePalette(target, targetPalette);
    DeleteDC(source);
    DeleteDC(target);
    ReleaseDC(window, windowDC);
    return result;
}

HBITMAP CopyWholeBitmap(HBITMAP bitmap) {
    BITMAP info;
    // An unreadable bitmap gives null with no message, whereas failures inside CutOutBitmap show
    // one.
    if (!GetBitmapInfo(bitmap, &info)) return nullptr;
    return CutOutBitmap(bitmap, RECT{0, 0, info.bmWidth, info.bmHeight});
}

MemRef BitmapToDibWithDC(HDC dc, HBITMAP bitmap, int bitCount, HPALETTE palette) {
    BITMAP info;
    if (!dc || !GetBitmapInfo(bitmap, &info)) return 0;
    // A count of 0, or one out of range, means the bitmap's own depth: one plane of 32 bits gives
    // 32.
    if (bitCount <= 0 || bitCount > 32) bitCount = info.bmPlanes * info.bmBitsPixel;
    // On displays of 8 bits or fewer the indices mean nothing without a palette, so the
    // application's stands in when the caller names none.
    if (!palette && GetDisplayBitsPerPixel() <= 8) palette = GetAppPalette();
    MemRef dib = NewDib(RECT{0, 0, info.bmWidth, info.bmHeight}, bitCount);
    if (!dib) return 0;
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
    HPALETTE old = nullptr;
    if (palette) {
        // GetDIBits fills the colour table from the palette selected in the context, so the
        // selection has to come before the call.
        old = SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
    }
    // The header NewDib wrote tells the call which format to produce. The bitmap must not be
    // selected into a context at this point, as GetDIBits requires.
    int lines = GetDIBits(dc, bitmap, 0, UINT(info.bmHeight), DibBits(p), reinterpret_cast<BITMAPINFO *>(p),
                          DIB_RGB_COLORS);
    RestorePalette(dc, old);
    // The rows stay where the header placed them: a colour count the call reports is not taken over.
    WriteLE32(p + kDibColorsUsedOffset, 0);
    WriteLE32(p + kDibImageSizeOffset, DibImageBytes(info.bmWidth, info.bmHeight, bitCount));
    UnlockMemRef(dib);
    // No lines means the read failed; clearing the reference makes the return below give 0 instead
    // of a disposed picture.
    if (lines == 0) DisposeMemRefAndClear(&dib);
    return dib;
}

MemRef BitmapToDib(HBITMAP bitmap, int bitCount, HPALETTE palette) {
    HWND window = GetPaletteWindow();
    HDC dc = GetDC(window);
    if (!dc) return 0;
    MemRef dib = BitmapToDibWithDC(dc, bitmap, bitCount, palette);
    ReleaseDC(window, dc);
    return dib;
}

// Requests other than the four listed, such as 0, 1 or 4, fall back to the bitmap's own depth. An
// unreadable bitmap gives 0.
int ChooseDibBitCount(HBITMAP bitmap, int requested) {
    if (requested == 8 || requested == 16 || requested == 24 || requested == 32) return requested;
    BITMAP info;
    return GetBitmapInfo(bitmap, &info) ? info.bmPlanes * info.bmBitsPixel : 0;
}

// The unnamed parameter is not used. The caller owns the returned block and frees it.
HGLOBAL BitmapToPackedDIB(HWND window, HBITMAP bitmap, DWORD, int bitCount, HPALETTE palette) {
    HDC dc = GetDC(window);
    if (!dc) return nullptr;
    MemRef dib = BitmapToDibWithDC(dc, bitmap, ChooseDibBitCount(bitmap, bitCount), palette);
    ReleaseDC(window, dc);
    if (!dib) return nullptr;
    uint32_t size = GetMemRefSize(dib);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (block) {
        std::memcpy(GlobalLock(block), LockMemRef(dib), size);
        GlobalUnlock(block);
        UnlockMemRef(dib);
    }
    // The picture was only a stage on the way to the global block, so it goes whether or not that
    // block could be had.
    DisposeMemRef(dib);
    return block;
}

HGLOBAL BitmapToGlobalDib(HBITMAP bitmap) {
    BITMAP info;
    if (!GetBitmapInfo(bitmap, &info)) return nullptr;
    int bitCount = info.bmPlanes * info.bmBitsPixel;
    // Four bytes for each colour: 8 bytes at 1 bit, 64 at 4 bits, 1024 at 8 bits, and none for
    // deeper pictures.
    uint32_t table = bitCount <= 8 ? 4u << bitCount : 0;
    uint32_t headerBytes = kDibHeaderBytes + table;
    // The header fields not written below rely on the block starting as zeros.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, headerBytes);
    if (!block) return nullptr;
    HWND window = GetPaletteWindow();
    HDC dc = GetDC(window);
    if (!dc) {
        GlobalFree(block);
        return nullptr;
    }
    HPALETTE old = SelectAppPalette(dc);
    uint8_t *p = static_cast<uint8_t *>(GlobalLock(block));
    WriteLE32(p + kDibSizeOffset, kDibHeaderBytes);
    WriteLE32(p + kDibWidthOffset, uint32_t(info.bmWidth));
    WriteLE32(p + kDibHeightOffset, uint32_t(info.bmHeight));
    WriteLE16(p + kDibPlanesOffset, 1);
    WriteLE16(p + kDibBitCountOffset, uint16_t(bitCount));
    // With no buffer for the rows this call only completes the header, including the image size
    // that decides how far the block must grow.
    GetDIBits(dc, bitmap, 0, UINT(info.bmHeight), nullptr, reinterpret_cast<BITMAPINFO *>(p), DIB_RGB_COLORS);
    // Whatever the call says of the colours, the rows follow a table of the bit count's size.
    WriteLE32(p + kDibColorsUsedOffset, 0);
    uint32_t image = ReadLE32(p + kDibImageSizeOffset);
    // The size may be left at 0, so it is then worked out from the sides and the bit count;
    // growing by 0 would leave the rows no room.
    if (image == 0) image = DibImageBytes(info.bmWidth, info.bmHeight, bitCount);
    WriteLE32(p + kDibImageSizeOffset, image);
    GlobalUnlock(block);
    // Growing may move the block, so it is unlocked first and p is taken afresh afterwards. On
    // failure the old block is still valid and still held in block.
    HGLOBAL grown = GlobalReAlloc(block, headerBytes + image, GMEM_MOVEABLE | GMEM_ZEROINIT);
    int lines = 0;
    if (grown) {
        block = grown;
        p = static_cast<uint8_t *>(GlobalLock(block));
        lines = GetDIBits(dc, bitmap, 0, UINT(info.bmHeight), p + headerBytes,
                          reinterpret_cast<BITMAPINFO *>(p), DIB_RGB_COLORS);
        WriteLE32(p + kDibColorsUsedOffset, 0);
        GlobalUnlock(block);
    }
    RestorePalette(dc, old);
    ReleaseDC(window, dc);
    // Covers both a block that could not grow and a read that gave no lines; either way the block
    // in hand is freed.
    if (lines == 0) {
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

void SetScreenBitmapSource(HBITMAP (*screenBitmap)()) { gScreenBitmap = screenBitmap; }

MemRef ScreenToDib() {
    // The source is asked on each call, so a screen bitmap replaced in the meantime is picked up
    // and no handle is held here.
    HBITMAP screen = gScreenBitmap ? gScreenBitmap() : nullptr;
    if (!screen) return 0;
    return BitmapToDib(screen, 0, GetAppPalette());
}

HBITMAP DibToCompatibleBitmap(HDC dc, MemRef dib) {
    uint32_t size = GetMemRefSize(dib);
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
    if (!p) return nullptr;
    HBITMAP bitmap = nullptr;
    // Pictures with the other row layout are refused, since SetDIBits steps through the rows by
    // the DIB stride and would read them askew. The caller deletes the bitmap returned.
    if (IsPackedDibSound(p, size) && !DibHasMacRows(p)) {
        bitmap = CreateCompatibleBitmap(dc, DibWidth(p), DibHeight(p));
        if (bitmap && SetDIBits(dc, bitmap, 0, UINT(DibHeight(p)), DibBits(p),
                                reinterpret_cast<const BITMAPINFO *>(p), DIB_RGB_COLORS) == 0) {
            DeleteObject(bitmap);
            bitmap = nullptr;
        }
    }
    UnlockMemRef(dib);
    return bitmap;
}

MemRef ScaleDib(MemRef dib, int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide) return 0;
    uint32_t size = GetMemRefSize(dib);
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
    if (!p) return 0;
    if (!IsPackedDibSound(p, size) || DibHasMacRows(p)) {
        UnlockMemRef(dib);
        return 0;
    }
    MemRef result = 0;
    HWND window = GetPaletteWindow();
    HDC windowDC = GetDC(window);
    // The scaling is done in a bitmap of the display's depth, so the result has that bit count and
    // not necessarily the source's.
    HBITMAP bitmap = windowDC ? CreateCompatibleBitmap(windowDC, width, height) : nullptr;
    HDC memory = windowDC ? CreateCompatibleDC(windowDC) : nullptr;
    if (bitmap && memory) {
        HPALETTE oldPalette = SelectAppPalette(memory);
        HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
        StretchDIBits(memory, 0, 0, width, height, 0, 0, DibWidth(p), DibHeight(p), DibBits(p),
                      reinterpret_cast<const BITMAPINFO *>(p), DIB_RGB_COLORS, SRCCOPY);
        // The bitmap must leave the context before BitmapToGlobalDib reads it with GetDIBits.
        SelectObject(memory, oldBitmap);
        RestorePalette(memory, oldPalette);
        HGLOBAL block = BitmapToGlobalDib(bitmap);
        if (block) {
            result = MemRefFromGlobal(block);
            // The global block is released once the picture has been made from it, and the result
            // stands without it.
            GlobalFree(block);
        }
    }
    // The source stays locked up to here because StretchDIBits reads its header and rows in place.
    UnlockMemRef(dib);
    if (memory) DeleteDC(memory);
    if (bitmap) DeleteObject(bitmap);
    if (windowDC) ReleaseDC(window, windowDC);
    return result;
}

void RemapDibToPalette(MemRef dib, HPALETTE palette) {
    PALETTEENTRY entries[kPaletteSize] = {};
    if (!palette) return;
    // A palette may hold fewer than 256 colours, so the count actually read goes along with the
    // entries.
    int count = int(GetPaletteEntries(palette, 0, kPaletteSize, entries));
    RemapDibToEntries(dib, entries, count, NearestInPalette, palette);
}

void SetDibColorsFromPalette(MemRef dib, HPALETTE palette) {
    PALETTEENTRY entries[kPaletteSize] = {};
    if (!palette) return;
    int count = int(GetPaletteEntries(palette, 0, kPaletteSize, entries));
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
    // The size is checked before the bit count is read from the header. Pictures of other depths
    // are left as they are, and the lock is dropped before the colours are set.
    bool eightBit = p && GetMemRefSize(dib) >= kDibHeaderBytes && DibBitCount(p) == 8;
    if (p) UnlockMemRef(dib);
    if (eightBit) SetDibColorsFromEntries(dib, entries, count);
}

void SetDibColorsFromCardPalette(MemRef dib) {
    // With no current palette the picture keeps the colours it has.
    HPALETTE palette = CurrentPalette();
    if (!palette) return;
    PALETTEENTRY entries[kPaletteSize] = {};
    int count = int(GetPaletteEntries(palette, 0, kPaletteSize, entries));
    SetDibColorsFromEntries(dib, entries, count);
}

// The result points into the card's own data and nothing is copied, so it must be used before the
// card changes. Whenever null is returned the size is 0.
const uint8_t *BackgroundColorTable(MemRef card, uint32_t *size) {
    *size = 0;
    if (!card || card == 0xFFFF) return nullptr;
    // Only a card with a block of its own holds a table (a member whose master is missing has none), and
    // the table lies inside that block.
    MemRef background = GetBackgroundCard(card);
    uint32_t blockSize;
    if (!FindBackgroundBlock(background, &blockSize)) return nullptr;
    const uint8_t *block = GetCardPtr(background) + kCardHeaderSize;
    uint32_t tableSize = ReadHost32(block + kBackgroundColorTableSizeOffset);
    // The stored size is believed only if the table fits in what the block has left after its
    // header: a block 1000 bytes longer than the header can hold at most 1000 bytes of table.
    if (tableSize == 0 || tableSize > blockSize - kBackgroundHeaderSize) return nullptr;
    *size = tableSize;
    return block + kBackgroundHeaderSize;
}

// The value 0xFFFF stands for no particular card and takes the current palette. A real card
// without a table leaves the picture's colours untouched.
void SetDibColorsForCard(MemRef card, MemRef dib) {
    if (card == 0xFFFF) {
        SetDibColorsFromCardPalette(dib);
        return;
    }
    uint32_t size = 0;
    const uint8_t *table = BackgroundColorTable(card, &size);
    if (table) ClutToPaletteEntries(table, size, dib);
}

void RemapDibToCardPalette(MemRef card, MemRef dib) {
    uint32_t size = 0;
    const uint8_t *table = BackgroundColorTable(card, &size);
    // Unlike SetDibColorsForCard, 0xFFFF does not lead to the current palette here: it has no
    // table, so the picture stays unchanged.
    HPALETTE palette = table ? ClutToPalette(table, size) : nullptr;
    if (!palette) return;
    RemapDibToPalette(dib, palette);
    // The palette was made only for this call, and it has to outlive the remapping, which looks up
    // nearest colours in it.
    DeleteObject(palette);
}
