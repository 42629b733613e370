// The DIB image buffer and the masked blits. Every copy into or out of a header MemRef is bounded by the
// block's real size, so a malformed packed DIB or a short block is refused instead of read past.
#include "display/dib_image.h"

#include "core/alert.h"
#include "core/localization.h"
#include "display/dib.h"
#include "display/palette.h"
#include "platform/memory.h"

#include <algorithm>
#include <cstring>

namespace {

// Moves pictures between device bitmaps, packed DIBs and a DibImage, and draws bitmaps through
// masks. A DibImage owns its header MemRef, which holds the header, any colour table and sometimes
// the pixels. Its bits pointer is null when the pixels follow that header, as after loading from a
// bitmap or a packed DIB, and otherwise points into a DIB section made by DibImageCreateSection.
// DibImageToBitmap accepts both forms, while DibImageToPackedDib needs bits to be set. The masked
// blits use no DibImage and compose their result in memory contexts.
uint32_t ColorTableBytesFor(int bitsPerPixel) { return bitsPerPixel <= 8 ? 4u << bitsPerPixel : 0; }

void FillHeader(BITMAPINFOHEADER *h, int width, int height, int bitsPerPixel) {
    std::memset(h, 0, sizeof *h);
    h->biSize = kDibHeaderBytes;
    h->biWidth = width;
    h->biHeight = -height; // top-down
    h->biPlanes = 1;
    h->biBitCount = WORD(bitsPerPixel);
    h->biCompression = BI_RGB;
    // Uses the positive height, since the negative biHeight above only expresses row order.
    h->biSizeImage = DibRowBytes(width, bitsPerPixel) * DWORD(height);
}

void MemoryFailed() {
    char text[256];
    LoadResString(4036, text, sizeof text);
    ShowErrorBox(text);
}

} // namespace

// Resets the fields without releasing anything, so it suits a DibImage that owns no header yet. On
// one that does, the reference would be lost; DibImageFree is the routine that disposes of it.
void ClearDibImage(DibImage *image) {
    if (!image) return;
    image->bitsPerPixel = 0;
    image->header = 0;
    image->height = 0;
    image->width = 0;
    image->bits = nullptr;
}

// Builds the new block completely before touching the image, so a failure leaves the old contents
// in place. The image must have been cleared or filled before, because its current header is
// disposed of on success.
bool InitDibImageFromBitmap(DibImage *image, HBITMAP bitmap, int bitsPerPixel, HDC dc) {
    BITMAP info{};
    if (!image || !GetObject(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return false;
    uint32_t rows = DibRowBytes(info.bmWidth, bitsPerPixel);
    if (rows == 0) return false;
    uint32_t table = ColorTableBytesFor(bitsPerPixel);
    // One block takes header, full colour table and rows: a 10 x 5 bitmap at 8 bits needs 40 +
    // 1024 + 12 x 5 = 1124 bytes. The sum is 64-bit so that the limit test is meaningful.
    uint64_t total = uint64_t(kDibHeaderBytes) + table + uint64_t(rows) * uint64_t(info.bmHeight);
    if (total > 0x7FFFFFFF) return false;
    MemRef header = NewMemRef(uint32_t(total));
    if (!header) return false;
    auto *bytes = static_cast<uint8_t *>(LockMemRef(header));
    auto *bmi = reinterpret_cast<BITMAPINFO *>(bytes);
    FillHeader(&bmi->bmiHeader, info.bmWidth, info.bmHeight, bitsPerPixel);
    HPALETTE previous = nullptr;
    // GetDIBits interprets a palette device's pixels through the palette selected in dc, so the
    // application palette goes in for the call and the previous one comes back afterwards.
    if (HPALETTE palette = GetAppPalette()) previous = SelectPalette(dc, palette, FALSE);
    int got =
        GetDIBits(dc, bitmap, 0, UINT(info.bmHeight), bytes + kDibHeaderBytes + table, bmi, DIB_RGB_COLORS);
    if (previous) SelectPalette(dc, previous, FALSE);
    UnlockMemRef(header);
    // GetDIBits returns the number of scan lines it copied, and 0 means failure.
    if (got <= 0) {
        DisposeMemRef(header);
        return false;
    }
    // The old header can go only now that its replacement is complete.
    DibImageFree(image);
    image->bitsPerPixel = uint16_t(bitsPerPixel);
    image->header = header;
    image->width = info.bmWidth;
    image->height = info.bmHeight;
    image->bits = nullptr;
    return true;
}

bool DibImageFromBitmap(DibImage *image, HBITMAP bitmap, int bitsPerPixel, HDC dc) {
    return InitDibImageFromBitmap(image, bitmap, bitsPerPixel, dc);
}

// Returns a DIB section whose pixels start as a copy of source, or as all 0xFF bytes without a
// usable one. The caller owns the returned bitmap, and source stays the caller's too.
HBITMAP DibImageCreateSection(DibImage *image, int width, int height, HDC dc, MemRef source) {
    if (!image || width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide) return nullptr;
    image->width = width;
    image->height = height;
    // An image without a header gets a bare 24-bit one, which needs no colour table. An existing
    // header is kept and decides the section's depth.
    if (!image->header) {
        image->header = NewMemRef(kDibHeaderBytes);
        if (!image->header) return nullptr;
        image->bitsPerPixel = 24;
        FillHeader(static_cast<BITMAPINFOHEADER *>(LockMemRef(image->header)), width, height, 24);
        UnlockMemRef(image->header);
    }
    if (GetMemRefSize(image->header) < kDibHeaderBytes) return nullptr;
    auto *bmi = static_cast<BITMAPINFO *>(LockMemRef(image->header));
    void *bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    uint32_t imageBytes = DibRowBytes(width, bmi->bmiHeader.biBitCount) * uint32_t(height);
    UnlockMemRef(image->header);
    if (!section || !bits) return section;
    // This memory belongs to the section, so image->bits is valid only until the returned bitmap
    // is deleted.
    image->bits = static_cast<uint8_t *>(bits);
    const auto *src = source ? static_cast<const uint8_t *>(LockMemRef(source)) : nullptr;
    uint32_t srcSize = source ? GetMemRefSize(source) : 0;
    if (src && IsPackedDibSound(src, srcSize)) {
        const uint8_t *srcBits = DibBits(src);
        uint32_t available = srcSize - uint32_t(srcBits - src);
        // The smallest of what the source's dimensions call for, what its block holds after the
        // table, and what the section has room for.
        uint32_t count =
            std::min({DibImageBytes(DibWidth(src), DibHeight(src), DibBitCount(src)), available, imageBytes});
        std::memcpy(image->bits, srcBits, count);
    } else {
        // At 24 bits this fills the section with white.
        std::memset(image->bits, 0xFF, imageBytes);
    }
    if (source) UnlockMemRef(source);
    return section;
}

// Takes a private copy, so the caller keeps packedDib. The old contents are released only after
// the new block has been allocated and filled.
bool DibImageSetPackedDib(DibImage *image, MemRef packedDib) {
    if (!image || !packedDib) return false;
    const auto *src = static_cast<const uint8_t *>(LockMemRef(packedDib));
    uint32_t size = GetMemRefSize(packedDib);
    bool made = false;
    if (src && IsPackedDibSound(src, size)) {
        uint32_t count = kDibHeaderBytes + DibColorTableBytes(src) +
                         DibImageBytes(DibWidth(src), DibHeight(src), DibBitCount(src));
        // Stored rows can be shorter than the DIB rows counted above, 2 bytes against 4 at width
        // 10 and 1 bit, so the count may exceed the block and is held to its size.
        count = std::min(count, size);
        MemRef header = NewMemRef(count);
        if (header) {
            std::memcpy(LockMemRef(header), src, count);
            UnlockMemRef(header);
            DibImageFree(image);
            image->header = header;
            image->bitsPerPixel = uint16_t(DibBitCount(src));
            image->width = DibWidth(src);
            image->height = std::abs(DibHeight(src));
            made = true;
        }
    }
    UnlockMemRef(packedDib);
    return made;
}

HBITMAP DibImageToBitmap(DibImage *image, HDC dc) {
    if (!image || !image->header || GetMemRefSize(image->header) < kDibHeaderBytes) return nullptr;
    auto *bytes = static_cast<uint8_t *>(LockMemRef(image->header));
    auto *bmi = reinterpret_cast<BITMAPINFO *>(bytes);
    const uint8_t *bits = image->bits;
    // No section memory: the pixels are expected behind the header and a full colour table, at 40
    // + 1024 = 1064 for 8 bits and at 40 for 24 bits.
    if (!bits) {
        uint32_t offset = kDibHeaderBytes + ColorTableBytesFor(bmi->bmiHeader.biBitCount);
        uint32_t need = DibRowBytes(image->width, bmi->bmiHeader.biBitCount) * uint32_t(image->height);
        // Checks the rows against the real block size before CreateDIBitmap is given a pointer to
        // them.
        if (offset + uint64_t(need) > GetMemRefSize(image->header)) {
            UnlockMemRef(image->header);
            return nullptr;
        }
        bits = bytes + offset;
    }
    // CBM_INIT makes the call read the pixels and colours at once, so the header must stay locked
    // until it returns.
    HBITMAP bitmap = CreateDIBitmap(dc, &bmi->bmiHeader, CBM_INIT, bits, bmi, DIB_RGB_COLORS);
    UnlockMemRef(image->header);
    return bitmap;
}

// Packs the section's pixels into a new moveable block that the caller owns. An image whose pixels
// sit in its header block has null bits and gives null.
HGLOBAL DibImageToPackedDib(DibImage *image) {
    if (!image || !image->bits || image->width <= 0 || image->height <= 0) return nullptr;
    int bpp = image->bitsPerPixel ? image->bitsPerPixel : 24;
    uint32_t row = DibRowBytes(image->width, bpp);
    if (row == 0) return nullptr;
    size_t total = kDibHeaderBytes + size_t(row) * size_t(image->height);
    HGLOBAL block = GlobalAlloc(GHND, total);
    auto *out = static_cast<uint8_t *>(GlobalLock(block));
    if (!out) {
        if (block) GlobalFree(block);
        return nullptr;
    }
    auto *h = reinterpret_cast<BITMAPINFOHEADER *>(out);
    FillHeader(h, image->width, image->height, bpp);
    // FillHeader wrote a negative height; the positive one has to match the reversed row order
    // produced below.
    h->biHeight = image->height; // bottom-up
    // Reverses the rows while copying: with height 3, rows 0, 1 and 2 land in places 2, 1 and 0.
    for (int32_t y = 0; y < image->height; y++)
        std::memcpy(out + kDibHeaderBytes + size_t(row) * size_t(image->height - 1 - y),
                    image->bits + size_t(row) * size_t(y), row);
    GlobalUnlock(block);
    return block;
}

// Copies the header block byte for byte. Pixels reached only through image->bits are not included.
HGLOBAL DibImageCopyToGlobal(const DibImage *image) {
    if (!image || !image->header) return nullptr;
    uint32_t size = GetMemRefSize(image->header);
    HGLOBAL block = GlobalAlloc(GHND, size);
    void *out = GlobalLock(block);
    if (!out) {
        if (block) GlobalFree(block);
        return nullptr;
    }
    std::memcpy(out, LockMemRef(image->header), size);
    UnlockMemRef(image->header);
    GlobalUnlock(block);
    return block;
}

// Releases the header and forgets the pixel pointer. A section bitmap from DibImageCreateSection
// remains the caller's to delete, and the size and depth fields keep their values.
void DibImageFree(DibImage *image) {
    if (!image) return;
    DisposeMemRefAndClear(&image->header);
    image->bits = nullptr;
}

// Returns a bitmap with the source's pixels where a 1-bit mask is 1 and black where it is 0, the
// form DrawThroughMask expects for its image. The caller owns it.
HBITMAP MakeMaskedCopy(HDC dc, HDC source, int x, int y, HBITMAP mask) {
    BITMAP m{};
    if (!GetObject(mask, sizeof m, &m)) return nullptr;
    int w = m.bmWidth, h = m.bmHeight;
    HDC work = CreateCompatibleDC(dc);
    // Two pixels larger than the mask each way, though both blits below cover only w x h.
    HBITMAP copy = work ? CreateCompatibleBitmap(dc, w + 2, h + 2) : nullptr;
    if (!work || !copy) {
        if (work) DeleteDC(work);
        MemoryFailed();
        return nullptr;
    }
    HGDIOBJ oldBitmap = SelectObject(work, copy);
    HPALETTE oldPalette = nullptr;
    if (HPALETTE palette = GetAppPalette()) oldPalette = SelectPalette(work, palette, FALSE);
    BitBlt(work, 0, 0, w, h, source, x, y, SRCCOPY);
    HDC maskDc = CreateCompatibleDC(dc);
    HGDIOBJ oldMask = SelectObject(maskDc, mask);
    // In a blit from a 1-bit bitmap to a colour one, 1 bits take the destination's background
    // colour and 0 bits its text colour. White and black thus make the AND keep or clear each
    // pixel.
    SetBkColor(work, RGB(255, 255, 255));
    SetTextColor(work, RGB(0, 0, 0));
    HGDIOBJ oldBrush = SelectObject(work, GetStockObject(BLACK_BRUSH));
    BitBlt(work, 0, 0, w, h, maskDc, 0, 0, SRCAND);
    SelectObject(work, oldBrush);
    SelectObject(maskDc, oldMask);
    DeleteDC(maskDc);
    if (oldPalette) SelectPalette(work, oldPalette, FALSE);
    // The copy must leave the context before it is returned, since a bitmap cannot be selected
    // into two contexts at once.
    SelectObject(work, oldBitmap);
    DeleteDC(work);
    return copy;
}

// Composes in a work bitmap and sends dc one finished blit. Where the mask is 1 the background is
// cleared and the image's pixel goes in; where it is 0 the background stays. The image must be
// black outside the mask, because the OR would otherwise mix its colours into the background.
void DrawThroughMask(HDC dc, HBITMAP image, HBITMAP mask, int x, int y) {
    BITMAP m{};
    if (!GetObject(mask, sizeof m, &m)) return;
    int w = m.bmWidth, h = m.bmHeight;
    HDC work = CreateCompatibleDC(dc), maskDc = CreateCompatibleDC(dc), imageDc = CreateCompatibleDC(dc);
    HBITMAP workBitmap = CreateCompatibleBitmap(dc, w, h);
    // Drawing needs all four objects; if one is lacking, dc is left untouched and the cleanup
    // below releases whichever were made.
    if (work && maskDc && imageDc && workBitmap) {
        HGDIOBJ oldWork = SelectObject(work, workBitmap);
        HGDIOBJ oldMask = SelectObject(maskDc, mask);
        HGDIOBJ oldImage = SelectObject(imageDc, image);
        HPALETTE oldPalette = nullptr;
        if (HPALETTE palette = GetAppPalette()) oldPalette = SelectPalette(imageDc, palette, FALSE);
        SetBkColor(work, RGB(255, 255, 255));
        SetTextColor(work, RGB(0, 0, 0));
        // Fetches what dc already shows, so that pixels outside the mask go back unchanged.
        BitBlt(work, 0, 0, w, h, dc, x, y, SRCCOPY);
        HGDIOBJ oldBrush = SelectObject(work, GetStockObject(BLACK_BRUSH));
        BitBlt(work, 0, 0, w, h, maskDc, 0, 0, DSna); // work AND NOT mask
        BitBlt(work, 0, 0, w, h, imageDc, 0, 0, SRCPAINT);
        BitBlt(dc, x, y, w, h, work, 0, 0, SRCCOPY);
        SelectObject(work, oldBrush);
        if (oldPalette) SelectPalette(imageDc, oldPalette, FALSE);
        SelectObject(imageDc, oldImage);
        SelectObject(maskDc, oldMask);
        // The original objects go back in first, because a bitmap still selected into a context
        // cannot be deleted.
        SelectObject(work, oldWork);
    }
    if (workBitmap) DeleteObject(workBitmap);
    if (work) DeleteDC(work);
    if (maskDc) DeleteDC(maskDc);
    if (imageDc) DeleteDC(imageDc);
}
