// Picture masks: outline bands, point tests and the packed form. Masks are read and written through their
// bits (GetBitmapBits: rows top first, each a multiple of 16 bits), so no context is needed to look at one.
#include "display/picture_masks.h"

#include "core/memref.h"
#include "platform/memory.h"

#include <vector>

namespace {

// Copies a mask bitmap into a plain bit array, works on that copy and makes new bitmaps from it,
// leaving the caller's mask unchanged. ReadMask is the way in for bands, point tests and packing,
// and MakeMask the way out. Only the wider bands of GrowMask are drawn through a device context.
// Rows are padded to 16 bits in the array but to 32 in the packed form, so packing and unpacking
// copy row by row.
struct MaskBits {
    int width = 0, height = 0;
    uint32_t rowBytes = 0;
    std::vector<uint8_t> bits;
    // The leftmost pixel is the high bit: x = 10 is byte 1, bit 0x20. Neither At nor Set checks
    // its range, so callers must.
    bool At(int x, int y) const { return bits[size_t(y) * rowBytes + size_t(x) / 8] & (0x80 >> (x % 8)); }
    void Set(int x, int y) { bits[size_t(y) * rowBytes + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8)); }
};

// A width of 16 gives 2 bytes, 17 gives 4.
uint32_t BitmapRowBytes(int width) { return uint32_t((width + 15) / 16) * 2; }

// The mask's pixels; a pixel of a deeper bitmap is set when any of its bytes is nonzero.
bool ReadMask(HBITMAP mask, MaskBits *out) {
    BITMAP info{};
    if (!mask || GetObject(mask, sizeof info, &info) != int(sizeof info) || info.bmWidth <= 0 ||
        info.bmHeight <= 0)
        return false;
    out->width = info.bmWidth;
    out->height = info.bmHeight;
    out->rowBytes = BitmapRowBytes(info.bmWidth);
    out->bits.assign(size_t(out->rowBytes) * size_t(out->height), 0);
    if (info.bmBitsPixel == 1) {
        long size = long(out->bits.size());
        return GetBitmapBits(mask, size, out->bits.data()) == size;
    }
    // The row length comes from the bitmap itself, since its padding need not match BitmapRowBytes
    // at this depth.
    uint32_t sourceRow = uint32_t(info.bmWidthBytes);
    int pixelBytes = (info.bmBitsPixel + 7) / 8;
    std::vector<uint8_t> source(size_t(sourceRow) * size_t(out->height));
    long size = long(source.size());
    if (GetBitmapBits(mask, size, source.data()) != size) return false;
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x) {
            const uint8_t *p = &source[size_t(y) * sourceRow + size_t(x) * size_t(pixelBytes)];
            bool set = false;
            for (int b = 0; b < pixelBytes; ++b) set = set || p[b];
            if (set) out->Set(x, y);
        }
    return true;
}

HBITMAP MakeMask(const MaskBits &bits) {
    return CreateBitmap(bits.width, bits.height, 1, 1, bits.bits.data());
}

} // namespace

uint32_t PackedMaskRowBytes(int width) { return width > 0 ? uint32_t((width + 31) / 32) * 4 : 0; }
uint32_t PackedMaskBytes(int width, int height) {
    // The final extra byte belongs to the size, but PackMask puts nothing in it and UnpackMask
    // does not require it.
    return kPackedMaskHeadBytes + PackedMaskRowBytes(width) * uint32_t(height > 0 ? height : 0) + 1;
}

// Despite the name, the result never reaches outside the mask: it is a band along the inner side
// of its edges. The caller owns the new bitmap.
HBITMAP GrowMask(HBITMAP mask, int radius) {
    MaskBits in;
    if (radius < 1 || !ReadMask(mask, &in)) return nullptr;
    MaskBits out = in;
    out.bits.assign(in.bits.size(), 0);
    if (radius == 1) {
        // The first and last pixel of every run across and of every run down.
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x) {
                if (!in.At(x, y)) continue;
                // A run from x = 3 to 7 keeps 3 and 7. Only a pixel with all four direct
                // neighbours set is dropped, so a solid 3 x 3 block loses just its centre.
                bool rowEdge = x == 0 || !in.At(x - 1, y) || x == in.width - 1 || !in.At(x + 1, y);
                bool columnEdge = y == 0 || !in.At(x, y - 1) || y == in.height - 1 || !in.At(x, y + 1);
                if (rowEdge || columnEdge) out.Set(x, y);
            }
        return MakeMask(out);
    }
    // A filled circle of diameter 2r at the start of every run and just past its end, kept inside the mask.
    HBITMAP band = MakeMask(out);
    HDC dc = band ? CreateCompatibleDC(nullptr) : nullptr;
    if (!dc) {
        if (band) DeleteObject(band);
        return nullptr;
    }
    HGDIOBJ oldBitmap = SelectObject(dc, band);
    // White sets bits in a 1-bit bitmap. The pen must be white too, or the default black outline
    // would clear parts of circles already stamped.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    // Ellipse leaves out the right and bottom edges, so radius 3 at x = 10 covers 7 to 12. That is
    // why ends are stamped one pixel further on: a run from 10 to 20 keeps 10 to 12 and, from the
    // stamp at 21, 18 to 20.
    auto stamp = [&](int x, int y) { Ellipse(dc, x - radius, y - radius, x + radius, y + radius); };
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            if (!in.At(x, y)) continue;
            if (x == 0 || !in.At(x - 1, y)) stamp(x, y);
            if (x == in.width - 1 || !in.At(x + 1, y)) stamp(x + 1, y);
            if (y == 0 || !in.At(x, y - 1)) stamp(x, y);
            if (y == in.height - 1 || !in.At(x, y + 1)) stamp(x, y + 1);
        }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    MaskBits stamped;
    bool read = ReadMask(band, &stamped);
    DeleteObject(band);
    if (!read) return nullptr;
    // Cuts off what the circles painted outside the mask. Both arrays have the same size and row
    // length, so bytes correspond.
    for (size_t i = 0; i < stamped.bits.size(); ++i) stamped.bits[i] &= in.bits[i];
    return MakeMask(stamped);
}

int MaskHitTest(HWND, HBITMAP mask, int x, int y) {
    BITMAP info{};
    if (!mask || GetObject(mask, sizeof info, &info) != int(sizeof info)) return 0;
    // Must precede At, which would read outside the array. A point off the mask is simply a miss.
    if (x < 0 || y < 0 || x >= info.bmWidth || y >= info.bmHeight) return 0;
    MaskBits bits;
    if (!ReadMask(mask, &bits)) return 0;
    return bits.At(x, y) ? 1 : 0;
}

int PackMask(HBITMAP bitmap, int16_t x, int16_t y, uint32_t *size, HGLOBAL *block) {
    MaskBits bits;
    // Width and height are stored in 16 bits, so larger masks are refused. On failure size and
    // block stay untouched; on success the caller owns the block.
    if (!size || !block || !ReadMask(bitmap, &bits) || bits.width > 0xFFFF || bits.height > 0xFFFF) return 0;
    uint32_t bytes = PackedMaskBytes(bits.width, bits.height);
    HGLOBAL h = NewGlobalOrAlert(bytes);
    auto *p = h ? static_cast<uint8_t *>(GlobalLock(h)) : nullptr;
    if (!p) {
        if (h) GlobalFree(h);
        return 0;
    }
    uint16_t head[4] = {uint16_t(bits.width), uint16_t(bits.height), uint16_t(x), uint16_t(y)};
    BlockMove(head, p, sizeof head);
    uint32_t row = PackedMaskRowBytes(bits.width);
    // A row of width 10 fills 2 of its 4 packed bytes; the padding is not written here.
    for (int r = 0; r < bits.height; ++r)
        BlockMove(&bits.bits[size_t(r) * bits.rowBytes], p + kPackedMaskHeadBytes + uint32_t(r) * row,
                  bits.rowBytes);
    GlobalUnlock(h);
    *size = bytes;
    *block = h;
    return 1;
}

int UnpackMask(const uint8_t *block, uint32_t size, HBITMAP *bitmap, int16_t *x, int16_t *y) {
    if (bitmap) *bitmap = nullptr;
    // Checking the size here also keeps the unsigned subtraction below from wrapping round.
    if (!block || !bitmap || size < kPackedMaskHeadBytes) return 0;
    uint16_t head[4];
    BlockMove(block, head, sizeof head);
    int width = head[0], height = head[1];
    if (width == 0 || height == 0) return 0;
    uint32_t row = PackedMaskRowBytes(width);
    if (uint64_t(row) * uint64_t(height) > size - kPackedMaskHeadBytes) return 0;
    MaskBits bits;
    bits.width = width;
    bits.height = height;
    bits.rowBytes = BitmapRowBytes(width);
    bits.bits.assign(size_t(bits.rowBytes) * size_t(height), 0);
    for (int r = 0; r < height; ++r)
        BlockMove(block + kPackedMaskHeadBytes + uint32_t(r) * row, &bits.bits[size_t(r) * bits.rowBytes],
                  bits.rowBytes);
    *bitmap = MakeMask(bits);
    // The cast restores the sign: -5 is stored as 65531 and comes back as -5.
    if (x) *x = int16_t(head[2]);
    if (y) *y = int16_t(head[3]);
    return *bitmap ? 1 : 0;
}
