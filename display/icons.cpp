// Icons of buttons: the directory walk that checks an image against the resource, drawing through the AND
// mask, and the mask alone. Drawing follows the host's sequence: the mask ANDed onto the destination (clear
// bits black), the XOR image with the pixels under set bits made black, ORed on top. Into an indexed bitmap,
// where those operations would mix palette indices, the image is copied through the mask instead.
#include "display/icons.h"

#include "display/palette.h"
#include "display/palette_objects.h"
#include "stack/resource_store.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kEntryHeight = 1, kEntryOffsetField = 12; // in a directory entry
constexpr int kMaxIconSide = 1024;
// MaskBlt: destination kept where the mask is set (transparent), the source copied where it is clear.
constexpr DWORD kCopyWhereMaskIsClear = 0xCCAA0029;
constexpr uint32_t kDibHeaderBytesForIcons = 40; // a BITMAPINFOHEADER

struct IconImage {
    uint32_t header;      // offset of its BITMAPINFOHEADER
    uint32_t headerBytes; // biSize
    int width;
    int height;       // the height drawn
    int headerHeight; // as the header holds it
    int entryHeight;
    int bitCount;
    uint32_t colorEntries;
    uint32_t xorOffset, xorRowBytes;
    uint32_t andOffset, andRowBytes;
};

uint32_t ReadLE32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t ReadLE16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
void WriteLE32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool IsPng(const uint8_t *p, uint32_t available) {
    static const uint8_t kSignature[4] = {0x89, 'P', 'N', 'G'};
    return available >= 4 && std::memcmp(p, kSignature, 4) == 0;
}

// The image of that index (the first for an index outside the directory), every part inside the bytes.
bool FindIconImage(const uint8_t *data, uint32_t size, int index, IconImage *image) {
    if (!data || size < kIconDirectoryBytes) return false;
    int count = ReadLE16(data + 4);
    if (count < 1) return false;
    if (index < 0 || index >= count) index = 0;
    uint64_t entryAt = kIconDirectoryBytes + uint64_t(index) * kIconEntryBytes;
    if (entryAt + kIconEntryBytes > size) return false;
    const uint8_t *entry = data + entryAt;
    uint32_t offset = ReadLE32(entry + kEntryOffsetField);
    if (offset >= size || IsPng(data + offset, size - offset)) return false;
    if (size - offset < kDibHeaderBytesForIcons) return false;
    const uint8_t *h = data + offset;
    IconImage im{};
    im.header = offset;
    im.headerBytes = ReadLE32(h);
    if (im.headerBytes < kDibHeaderBytesForIcons || im.headerBytes > size - offset) return false;
    im.width = ReadLE16(h + 4);
    im.headerHeight = ReadLE16(h + 8);
    im.entryHeight = entry[kEntryHeight] ? entry[kEntryHeight] : 256;
    im.height = im.headerHeight != im.entryHeight ? im.entryHeight : im.headerHeight;
    im.bitCount = ReadLE16(h + 14);
    uint32_t compression = ReadLE32(h + 16), used = ReadLE32(h + 32);
    if (im.width < 1 || im.width > kMaxIconSide || im.height < 1 || im.height > kMaxIconSide) return false;
    if (compression != BI_RGB) return false;
    switch (im.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return false;
    }
    if (used > 256) return false;
    im.colorEntries = used ? used : im.bitCount <= 8 ? 1u << im.bitCount : 0;
    uint64_t xorAt = uint64_t(offset) + im.headerBytes + 4ull * im.colorEntries;
    im.xorRowBytes = DibRowBytes(im.width, im.bitCount);
    im.andRowBytes = DibRowBytes(im.width, 1);
    uint64_t andAt = xorAt + uint64_t(im.xorRowBytes) * uint64_t(im.height);
    if (andAt + uint64_t(im.andRowBytes) * uint64_t(im.height) > size) return false;
    im.xorOffset = uint32_t(xorAt);
    im.andOffset = uint32_t(andAt);
    *image = im;
    return true;
}

// The AND mask as a 1-bit bitmap, top row first, each row repacked to the bitmap's own row width.
HBITMAP MakeAndMaskBitmap(const uint8_t *data, const IconImage &im) {
    uint32_t rowBytes = uint32_t((im.width + 15) / 16) * 2;
    std::vector<uint8_t> bits(size_t(rowBytes) * size_t(im.height));
    for (int r = 0; r < im.height; ++r)
        std::memcpy(&bits[size_t(r) * rowBytes],
                    data + im.andOffset + uint32_t(im.height - 1 - r) * im.andRowBytes, rowBytes);
    return CreateBitmap(im.width, im.height, 1, 1, bits.data());
}

// A scoped lock of an icon's block.
struct IconLock {
    MemRef ref;
    uint8_t *data;
    uint32_t size;
    explicit IconLock(MemRef r)
        : ref(r), data(static_cast<uint8_t *>(LockMemRef(r))), size(GetMemRefSize(r)) {}
    ~IconLock() {
        if (data) UnlockMemRef(ref);
    }
};

HDC MakePaletteDC(HDC dc, HBITMAP bitmap, HGDIOBJ *oldBitmap, HPALETTE *oldPalette) {
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return nullptr;
    *oldPalette = GetAppPalette() ? SelectPalette(memory, GetAppPalette(), FALSE) : nullptr;
    *oldBitmap = SelectObject(memory, bitmap);
    return memory;
}

void FreePaletteDC(HDC memory, HGDIOBJ oldBitmap, HPALETTE oldPalette) {
    if (!memory) return;
    SelectObject(memory, oldBitmap);
    if (oldPalette) SelectPalette(memory, oldPalette, FALSE);
    DeleteDC(memory);
}

// Whether dc draws into an indexed bitmap (window contexts draw into 32-bit framebuffers).
bool DrawsPaletteIndices(HDC dc) {
    BITMAP info{};
    HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    return bitmap && GetObject(bitmap, sizeof info, &info) == int(sizeof info) && info.bmBitsPixel <= 8;
}

} // namespace

MemRef CopyIconResource(uint16_t id) {
    MemRef resource = GetStackResource(FourCC("Icon"), id);
    if (!resource) return 0;
    MemRef copy = resource;
    return CopyMemRef(&copy) == 0 ? copy : 0;
}

uint32_t GetIconSize(MemRef icon) {
    IconLock lock(icon);
    IconImage im;
    if (!FindIconImage(lock.data, lock.size, 0, &im)) return 0;
    return uint32_t(im.height) << 16 | uint32_t(im.width);
}

int DrawIconResource(HDC dc, MemRef icon, int index, int x, int y) {
    IconLock lock(icon);
    IconImage im;
    if (!dc || !FindIconImage(lock.data, lock.size, index, &im)) return 0;
    const uint8_t *data = lock.data;

    // The XOR image with a header of the height drawn; 4-bit pixels past a table holding black are lowered.
    std::vector<uint8_t> info(kDibHeaderBytesForIcons + 4 * im.colorEntries);
    std::memcpy(info.data(), data + im.header, kDibHeaderBytesForIcons);
    WriteLE32(&info[0], kDibHeaderBytesForIcons);
    WriteLE32(&info[8], uint32_t(im.height));
    std::memcpy(info.data() + kDibHeaderBytesForIcons, data + im.header + im.headerBytes,
                4 * im.colorEntries);
    std::vector<uint8_t> pixels(data + im.xorOffset,
                                data + im.xorOffset + size_t(im.xorRowBytes) * size_t(im.height));
    if (im.bitCount == 4 && im.colorEntries > 0) {
        bool hasBlack = false;
        for (uint32_t i = 0; i < im.colorEntries; ++i) {
            const uint8_t *q = &info[kDibHeaderBytesForIcons + 4 * i];
            hasBlack = hasBlack || (q[0] == 0 && q[1] == 0 && q[2] == 0);
        }
        uint8_t last = uint8_t(im.colorEntries - 1);
        if (hasBlack && last < 15)
            for (uint8_t &b : pixels) {
                uint8_t high = b >> 4, low = b & 15;
                if (high > last) high = last;
                if (low > last) low = last;
                b = uint8_t(high << 4 | low);
            }
    }

    HBITMAP mask = MakeAndMaskBitmap(data, im);
    BITMAPINFOHEADER header{};
    std::memcpy(&header, info.data(), sizeof header);
    HBITMAP colour = mask ? CreateDIBitmap(dc, &header, CBM_INIT, pixels.data(),
                                           reinterpret_cast<const BITMAPINFO *>(info.data()), DIB_RGB_COLORS)
                          : nullptr;
    HGDIOBJ oldMaskBitmap = nullptr, oldColourBitmap = nullptr;
    HPALETTE oldMaskPalette = nullptr, oldColourPalette = nullptr;
    HDC maskDC = colour ? MakePaletteDC(dc, mask, &oldMaskBitmap, &oldMaskPalette) : nullptr;
    HDC colourDC = maskDC ? MakePaletteDC(dc, colour, &oldColourBitmap, &oldColourPalette) : nullptr;
    int drawn = 0;
    if (colourDC && DrawsPaletteIndices(dc)) {
        // Raster operations on palette indices mix indices, not colours: the image is copied through the
        // mask in one step instead, with the same result.
        MaskBlt(dc, x, y, im.width, im.height, colourDC, 0, 0, mask, 0, 0, kCopyWhereMaskIsClear);
        drawn = 1;
    } else if (colourDC) {
        COLORREF oldBack = SetBkColor(dc, RGB(255, 255, 255)), oldText = SetTextColor(dc, RGB(0, 0, 0));
        BitBlt(dc, x, y, im.width, im.height, maskDC, 0, 0, SRCAND);
        SetBkColor(colourDC, RGB(0, 0, 0));
        SetTextColor(colourDC, RGB(255, 255, 255));
        BitBlt(colourDC, 0, 0, im.width, im.height, maskDC, 0, 0, SRCAND);
        BitBlt(dc, x, y, im.width, im.height, colourDC, 0, 0, SRCPAINT);
        SetBkColor(dc, oldBack);
        SetTextColor(dc, oldText);
        drawn = 1;
    }
    FreePaletteDC(colourDC, oldColourBitmap, oldColourPalette);
    FreePaletteDC(maskDC, oldMaskBitmap, oldMaskPalette);
    if (colour) DeleteObject(colour);
    if (mask) DeleteObject(mask);
    if (drawn && im.headerHeight != im.entryHeight)
        WriteLE32(lock.data + im.header + 8, uint32_t(2 * im.entryHeight));
    return drawn;
}

int DrawIconMask(HDC dc, MemRef icon, int x, int y) {
    IconLock lock(icon);
    IconImage im;
    if (!dc || !FindIconImage(lock.data, lock.size, 0, &im)) return 0;
    HBITMAP mask = MakeAndMaskBitmap(lock.data, im);
    HGDIOBJ oldBitmap = nullptr;
    HPALETTE oldPalette = nullptr;
    HDC maskDC = mask ? MakePaletteDC(dc, mask, &oldBitmap, &oldPalette) : nullptr;
    int drawn = 0;
    if (maskDC) {
        COLORREF oldBack = SetBkColor(dc, RGB(255, 255, 255)), oldText = SetTextColor(dc, RGB(0, 0, 0));
        BitBlt(dc, x, y, im.width, im.height, maskDC, 0, 0, MERGEPAINT);
        SetBkColor(dc, oldBack);
        SetTextColor(dc, oldText);
        drawn = 1;
    }
    FreePaletteDC(maskDC, oldBitmap, oldPalette);
    if (mask) DeleteObject(mask);
    return drawn;
}
