// Pixel depth conversions between 16, 24 and 32 bits and between DIB and stored pixel orders; direct-colour
// pictures to 8 bits over a table of colours.
#include "display/depth.h"

#include "display/device_bitmaps.h"
#include "display/dib.h"
#include "display/palette.h"
#include "display/palette_objects.h"
#include "platform/byteorder.h"

#include <cstring>
#include <utility>

namespace {

// A locked, checked source picture; rows are read with the stride its image size says.
struct SourceDib {
    MemRef ref = 0;
    // Null unless the picture was locked and found sound, so it doubles as the sign that a lock is
    // held: the destructor unlocks only when it is set, and callers test it before reading
    // anything else.
    const uint8_t *base = nullptr;
    int32_t width = 0, height = 0;
    int bitCount = 0;
    uint32_t rowBytes = 0;

    explicit SourceDib(MemRef dib) : ref(dib) {
        uint32_t size = GetMemRefSize(dib);
        auto *p = static_cast<const uint8_t *>(LockMemRef(dib));
        if (!p) return;
        // An unsound picture is unlocked here because base stays null and the destructor will then
        // leave the lock alone.
        if (!IsPackedDibSound(p, size)) {
            UnlockMemRef(dib);
            return;
        }
        base = p;
        width = DibWidth(p);
        height = DibHeight(p);
        bitCount = DibBitCount(p);
        // The stride follows the row layout the header marks, so Row finds the right start for
        // both layouts and the conversions need not know which one they read.
        rowBytes = DibHasMacRows(p) ? MacRowBytes(width, bitCount) : DibRowBytes(width, bitCount);
    }
    ~SourceDib() {
        if (base) UnlockMemRef(ref);
    }
    // A copy would unlock the same picture a second time when it is destroyed.
    SourceDib(const SourceDib &) = delete;
    SourceDib &operator=(const SourceDib &) = delete;
    const uint8_t *Row(int32_t r) const { return DibBits(base) + size_t(r) * rowBytes; }
};

// Runs convert(sourceRow, targetRow, width) over every row of a picture of bit count `from` into a new one of
// bit count `to`.
template <class Convert> MemRef ConvertRows(MemRef dib, int from, int to, Convert convert) {
    // The source stays locked until the function returns, since every row is read in place while
    // the new picture is filled.
    SourceDib source(dib);
    // The bit count must match exactly, because convert steps through the row by a fixed number of
    // bytes per pixel.
    if (!source.base || source.bitCount != from) return 0;
    MemRef result = NewDib(RECT{0, 0, source.width, source.height}, to);
    if (!result) return 0;
    auto *target = static_cast<uint8_t *>(LockMemRef(result));
    // Rows are written with the DIB stride even when the source has the other layout, so source
    // and target offsets are worked out separately and padding bytes are never passed to convert.
    uint32_t targetRow = DibRowBytes(source.width, to);
    for (int32_t r = 0; r < source.height; ++r)
        convert(source.Row(r), DibBits(target) + size_t(r) * targetRow, source.width);
    UnlockMemRef(result);
    return result;
}

// Stored 16-bit pixel of R, G, B: first byte (R >> 3) x 4 + (G >> 6), second ((G >> 3) x 32 + (B >> 3)) &
// 255.
void PutMac16(uint8_t *out, uint8_t red, uint8_t green, uint8_t blue) {
    // Green straddles the two bytes: its top two bits end the first and its next three begin the
    // second, the mask dropping what the first already holds. Red 255, green 128, blue 64 gives 31
    // x 4 + 2 = 126, then (16 x 32 + 8) & 255 = 8. The first byte is at most 127, so the top bit
    // stays clear.
    out[0] = uint8_t((red >> 3) * 4 + (green >> 6));
    out[1] = uint8_t(((green >> 3) * 32 + (blue >> 3)) & 255);
}

// Step is the bytes per source pixel. Blue, green and red come first in both 24-bit and 32-bit DIB
// pixels, so one body serves both and a step of 4 passes over the x byte.
template <int Step> void ToMac16(const uint8_t *in, uint8_t *out, int32_t width) {
    for (int32_t x = 0; x < width; ++x, in += Step, out += 2) PutMac16(out, in[2], in[1], in[0]);
}

// 16-bit DIB order (little-endian) to stored order, by a copy with every word's bytes swapped.
MemRef Dib16ToMac16(MemRef dib) {
    return ConvertRows(dib, 16, 16, [](const uint8_t *in, uint8_t *out, int32_t width) {
        for (int32_t x = 0; x < width; ++x) out[2 * x] = in[2 * x + 1], out[2 * x + 1] = in[2 * x];
    });
}

} // namespace

// The table is filled once and then only read. Entry 0 keeps the zero of the initialiser, so black
// stays black, while 1 gives 15, 16 gives 135 and 31 gives 255. The mask keeps any argument inside
// the 32 entries.
uint8_t ExpandChannel5(unsigned value) {
    static const auto table = [] {
        struct Table {
            uint8_t v[32];
        } t{};
        for (int k = 1; k < 32; ++k) t.v[k] = uint8_t(8 * k + 7);
        return t;
    }();
    return table.v[value & 31];
}

// Reads the stored, big-endian order, so a 16-bit picture fresh from the display must pass through
// Dib16ToMac16 first. The bytes 124, 0 make 31744, whose channels are red 31 and green and blue 0,
// written as 0, 0, 255.
MemRef Dib16To24(MemRef dib) {
    return ConvertRows(dib, 16, 24, [](const uint8_t *in, uint8_t *out, int32_t width) {
        for (int32_t x = 0; x < width; ++x, in += 2, out += 3) {
            unsigned v = ReadBE16(in);
            out[0] = ExpandChannel5(v & 31);
            out[1] = ExpandChannel5((v >> 5) & 31);
            out[2] = ExpandChannel5((v >> 10) & 31);
        }
    });
}

MemRef Dib32ToMac16(MemRef dib) { return ConvertRows(dib, 32, 16, ToMac16<4>); }

MemRef Dib24ToMac16(MemRef dib) { return ConvertRows(dib, 24, 16, ToMac16<3>); }

// The result has its bytes in stored order, not DIB order, so it needs Mac32ToDib32 before being
// handed to the drawing calls as a DIB.
MemRef Dib24To32(MemRef dib) {
    return ConvertRows(dib, 24, 32, [](const uint8_t *in, uint8_t *out, int32_t width) {
        for (int32_t x = 0; x < width; ++x, in += 3, out += 4)
            out[0] = 0, out[1] = in[2], out[2] = in[1], out[3] = in[0];
    });
}

// Undoes Dib24To32 exactly: the leading byte is dropped and the other three are turned round
// again, with no loss of colour.
MemRef MacDib32To24(MemRef dib) {
    return ConvertRows(dib, 32, 24, [](const uint8_t *in, uint8_t *out, int32_t width) {
        for (int32_t x = 0; x < width; ++x, in += 4, out += 3) out[0] = in[3], out[1] = in[2], out[2] = in[1];
    });
}

MemRef Dib32To24(MemRef dib) {
    return ConvertRows(dib, 32, 24, [](const uint8_t *in, uint8_t *out, int32_t width) {
        for (int32_t x = 0; x < width; ++x, in += 4, out += 3) out[0] = in[0], out[1] = in[1], out[2] = in[2];
    });
}

// The x byte moves from one end of the pixel to the other, so the two directions need separate
// loops. B, G, R, x of 10, 20, 30, 99 becomes 0, 30, 20, 10, and going back gives 10, 20, 30, 0.
MemRef ConvertDib32Order(MemRef dib, bool toStored) {
    if (toStored) {
        return ConvertRows(dib, 32, 32, [](const uint8_t *in, uint8_t *out, int32_t width) {
            for (int32_t x = 0; x < width; ++x, in += 4, out += 4)
                out[0] = 0, out[1] = in[2], out[2] = in[1], out[3] = in[0];
        });
    }
    return ConvertRows(dib, 32, 32, [](const uint8_t *in, uint8_t *out, int32_t width) {
        for (int32_t x = 0; x < width; ++x, in += 4, out += 4)
            out[0] = in[3], out[1] = in[2], out[2] = in[1], out[3] = 0;
    });
}

MemRef DibToDisplayDepth(MemRef dib) {
    HWND window = GetPaletteWindow();
    HDC dc = GetDC(window);
    if (!dc) return 0;
    // Drawing into a compatible bitmap lets the system do the depth conversion. The bit count of 0
    // passed on the way back asks for the bitmap's own depth, and the bitmap is deleted whether or
    // not the reading back succeeded.
    HBITMAP bitmap = DibToCompatibleBitmap(dc, dib);
    MemRef result = bitmap ? BitmapToDibWithDC(dc, bitmap, 0, nullptr) : 0;
    if (bitmap) DeleteObject(bitmap);
    ReleaseDC(window, dc);
    return result;
}

MemRef DibToStoredDepth(MemRef dib, int depth) {
    // The inner block limits the lock to reading the bit count; each conversion below locks the
    // picture for itself.
    int bits = 0;
    {
        SourceDib source(dib);
        if (!source.base) return 0;
        bits = source.bitCount;
    }
    if (depth == 16) {
        switch (bits) {
        case 16: return Dib16ToMac16(dib);
        case 24: return Dib24ToMac16(dib);
        case 32: return Dib32ToMac16(dib);
        default: return 0;
        }
    }
    // From here depths 24 and 32 are treated alike, since both end as stored 32-bit pixels.
    if (depth != 24 && depth != 32) return 0;
    switch (bits) {
    case 24: return Dib24To32(dib);
    case 32: return Dib32ToMac32(dib);
    case 16: {
        // DIB 16-bit to stored order, widened to 24 bits, then to stored 32.
        MemRef stored16 = Dib16ToMac16(dib);
        MemRef wide = stored16 ? Dib16To24(stored16) : 0;
        MemRef result = wide ? Dib24To32(wide) : 0;
        // Both intermediate pictures are disposed of whichever step failed; the result is a
        // picture of its own and does not depend on them.
        DisposeMemRef(stored16);
        DisposeMemRef(wide);
        return result;
    }
    default: return 0;
    }
}

// The low three bits of each channel are lost, so different colours can share a value: red 255 and
// red 248 both give 31. Red 255, green 128, blue 64 gives 31744 + 512 + 8 = 32264.
uint16_t NativePixelValue555(const PaletteColor &color) {
    return uint16_t(((color.peRed >> 3) << 10) | ((color.peGreen >> 3) << 5) | (color.peBlue >> 3));
}

MemRef DibTo8BitWithColors(MemRef dib, const PaletteColor *colors, NativePixelValueFunction nativeValue) {
    if (!colors || !nativeValue) return 0;
    SourceDib source(dib);
    if (!source.base || (source.bitCount != 16 && source.bitCount != 24 && source.bitCount != 32)) return 0;
    MemRef result = NewDib(RECT{0, 0, source.width, source.height}, 8);
    if (!result) return 0;
    SetDibColorsFromEntries(result, colors, kPaletteSize);

    // Keys of the 256 colours, sorted with their entry numbers; equal keys in entry order, so a search that
    // finds the first of a run names the lowest entry.
    struct Key {
        uint32_t key;
        int entry;
    } keys[kPaletteSize];
    for (int i = 0; i < kPaletteSize; ++i) {
        const PaletteColor &c = colors[i];
        // The key must be built just as the pixel loop builds it from the source bytes, otherwise
        // no pixel would match. Blue is highest because it comes first in the pixel.
        uint32_t key = source.bitCount == 16
                           ? nativeValue(c)
                           : uint32_t(c.peBlue) * 65536 + uint32_t(c.peGreen) * 256 + c.peRed;
        keys[i] = Key{key, i};
    }
    // Each pass carries the smallest remaining key down to position i. The strict comparison
    // leaves equal keys in place, which the search relies on to name the lowest entry.
    for (int i = 0; i < kPaletteSize; ++i) // a plain exchange sort, stable by entry on equal keys
        for (int j = kPaletteSize - 1; j > i; --j)
            if (keys[j].key < keys[j - 1].key) std::swap(keys[j], keys[j - 1]);
    // Finds the first key not below the one sought. With keys 5, 5, 9 of entries 3, 7, 1, seeking
    // 5 gives entry 3, while seeking 6 stops at 9 and gives -1. A key above all others ends at
    // kPaletteSize, hence the bound check before the comparison.
    auto find = [&keys](uint32_t key) {
        int low = 0, high = kPaletteSize;
        while (low < high) {
            int middle = (low + high) / 2;
            if (keys[middle].key < key)
                low = middle + 1;
            else
                high = middle;
        }
        return low < kPaletteSize && keys[low].key == key ? keys[low].entry : -1;
    };

    uint32_t currentKey = keys[0].key;
    int currentIndex = keys[0].entry;
    auto *target = static_cast<uint8_t *>(LockMemRef(result));
    uint32_t targetRow = DibRowBytes(source.width, 8);
    int step = source.bitCount / 8;
    for (int32_t r = 0; r < source.height; ++r) {
        const uint8_t *in = source.Row(r);
        uint8_t *out = DibBits(target) + size_t(r) * targetRow;
        for (int32_t x = 0; x < source.width; ++x, in += step) {
            uint32_t key = step == 2 ? ReadLE16(in) : uint32_t(in[0]) * 65536 + uint32_t(in[1]) * 256 + in[2];
            if (key != currentKey) {
                // The key is remembered even when the search fails, so a run of pixels of one
                // unlisted colour is searched for once and takes the index in force before it.
                currentKey = key;
                int entry = find(key);
                if (entry >= 0) currentIndex = entry;
            }
            out[x] = uint8_t(currentIndex);
        }
    }
    UnlockMemRef(result);
    return result;
}

MemRef DibTo8Bit(MemRef card, MemRef dib) {
    // A one-pixel picture serves only to carry a colour table, so the card's colours are found by
    // the same code that colours real pictures. If the card has no table, the colours are those
    // NewDib gave.
    MemRef probe = NewDib(RECT{0, 0, 1, 1}, 8);
    if (!probe) return 0;
    SetDibColorsForCard(card, probe);
    PaletteColor colors[256];
    const uint8_t *table = static_cast<const uint8_t *>(LockMemRef(probe)) + kDibHeaderBytes;
    // DIB table entries hold blue first, so bytes 0 and 2 change places. The colours are copied
    // out before the probe is disposed of.
    for (int k = 0; k < 256; ++k)
        colors[k] = PaletteColor{table[4 * k + 2], table[4 * k + 1], table[4 * k], 0}; // B, G, R, x
    UnlockMemRef(probe);
    DisposeMemRef(probe);
    return DibTo8BitWithColors(dib, colors, NativePixelValue555);
}
