// Packed DIBs: layout, row sizes, row-size conversions, flips, byte swaps and colour remapping.
#include "display/dib.h"

#include "platform/byteorder.h"

#include <cstring>
#include <vector>

namespace {

// Creates packed DIBs in MemRefs, reads facts from their headers, and rewrites their rows, indices
// and colour tables. Routines that take a MemRef go through LockedDib, which locks the block, has
// IsPackedDibSound check it and unlocks it on scope exit, so later code can index rows without
// further bounds checks. The raw-pointer header readers check nothing about block size and depend
// on their caller for that. Row size is not stored in a flag: DibHasMacRows infers it from the
// image size, so code that changes the rows must also keep that field right.
bool IsKnownBitCount(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
           bitCount == 32;
}

// Depths above 8 bits have no default table; 4 bits give 1 << 4 = 16 entries.
uint32_t DefaultColorEntries(int bitCount) { return bitCount <= 8 ? 1u << bitCount : 0; }

// A locked picture whose header, table and rows have been checked against the block. rowBytes is the stride
// its image size says (DIB rows or stored rows).
struct LockedDib {
    MemRef ref = 0;
    // Stays null when the lock or the check failed, which is what the bool conversion reports and
    // what tells the destructor there is nothing to unlock.
    uint8_t *base = nullptr;
    uint8_t *bits = nullptr;
    int32_t width = 0, height = 0;
    int bitCount = 0;
    uint32_t rowBytes = 0;

    explicit LockedDib(MemRef dib) : ref(dib) {
        uint32_t size = GetMemRefSize(dib);
        uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
        if (!p) return;
        // A refused picture is unlocked here, because base is still null and the destructor will
        // skip it.
        if (!IsPackedDibSound(p, size)) {
            UnlockMemRef(dib);
            return;
        }
        base = p;
        bits = DibBits(p);
        width = DibWidth(p);
        height = DibHeight(p);
        bitCount = DibBitCount(p);
        rowBytes = DibHasMacRows(p) ? MacRowBytes(width, bitCount) : DibRowBytes(width, bitCount);
    }
    ~LockedDib() {
        if (base) UnlockMemRef(ref);
    }
    LockedDib(const LockedDib &) = delete;
    LockedDib &operator=(const LockedDib &) = delete;
    explicit operator bool() const { return base != nullptr; }
    // Rows count in memory order, so row 0 is the first stored row whichever way up the picture
    // is.
    uint8_t *Row(int32_t r) const { return bits + size_t(r) * rowBytes; }
    // Cannot wrap for a checked picture: at 32767 x 32767 and 32 bits, stored rows of 131072 bytes
    // give 4294836224, just under 2^32.
    uint32_t ImageBytes() const { return rowBytes * uint32_t(height); }
};

// Shared maker behind NewDib, NewMacRowDib and ConvertRows. Fields not written here, such as
// compression and the used-colour count, must already be zero in the new block, since readers take
// them as "uncompressed" and "default table".
MemRef NewDibWithRows(const RECT &rect, int bitCount, bool macRows) {
    if (!IsKnownBitCount(bitCount)) return 0;
    // The picture reaches from the origin to the rectangle's bottom-right corner, wherever its top-left is.
    int32_t width = rect.right, height = rect.bottom;
    if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide) return 0;
    uint32_t rowBytes = macRows ? MacRowBytes(width, bitCount) : DibRowBytes(width, bitCount);
    // Computed in 64 bits so that the limit test below sees the true total; the largest sides at
    // 32 bits need about 4 GB and are refused.
    uint64_t image = uint64_t(rowBytes) * uint64_t(height);
    uint32_t table = 4 * DefaultColorEntries(bitCount);
    uint64_t total = kDibHeaderBytes + table + image + kDibSpareBytes;
    if (total > 0x7FFFFFFF) return 0;
    MemRef ref = NewMemRef(uint32_t(total));
    if (!ref) return 0;
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(ref));
    WriteLE32(p + kDibSizeOffset, kDibHeaderBytes);
    WriteLE32(p + kDibWidthOffset, uint32_t(width));
    WriteLE32(p + kDibHeightOffset, uint32_t(height));
    WriteLE16(p + kDibPlanesOffset, 1);
    WriteLE16(p + kDibBitCountOffset, uint16_t(bitCount));
    WriteLE32(p + kDibImageSizeOffset, uint32_t(image));
    UnlockMemRef(ref);
    return ref;
}

// A copy of a picture with the other row size.
MemRef ConvertRows(MemRef dib, bool toMacRows) {
    LockedDib source(dib);
    // The source must be in the opposite format. For equal row sizes DibHasMacRows is false, so a
    // request for DIB rows would end here; MacRowsToDib handles that case before calling.
    if (!source || DibHasMacRows(source.base) == toMacRows) return 0;
    RECT rect = {0, 0, source.width, source.height};
    MemRef result = NewDibWithRows(rect, source.bitCount, toMacRows);
    if (!result) return 0;
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(result));
    // Distance from the block's start to the pixels, so it covers a table of unusual length. A
    // 24-bit picture with a used count of 16 gives 40 + 64 = 104, while the new picture was sized
    // for 40.
    uint32_t headerAndTable = uint32_t(source.bits - source.base);
    uint32_t image = ReadLE32(p + kDibImageSizeOffset);
    if (headerAndTable + image + kDibSpareBytes > GetMemRefSize(result)) {
        // The source's used-colour count gave it a larger table than a new picture has: make room.
        UnlockMemRef(result);
        if (SetMemRefSize(result, headerAndTable + image + kDibSpareBytes) != 0) {
            DisposeMemRef(result);
            return 0;
        }
        // Lock again after the resize and use only this pointer; the earlier one belonged to the
        // block before it changed size.
        p = static_cast<uint8_t *>(LockMemRef(result));
    }
    std::memcpy(p, source.base, headerAndTable);
    // The copied header brought the source's image size with it. The target's own size goes back
    // in, or DibHasMacRows would judge the new rows by the old stride.
    WriteLE32(p + kDibImageSizeOffset, image);
    uint32_t targetRow =
        toMacRows ? MacRowBytes(source.width, source.bitCount) : DibRowBytes(source.width, source.bitCount);
    // Either format can have the longer row. At width 10, 8 bits take 16 stored bytes against 12,
    // but 1 bit takes 2 against 4.
    uint32_t copy = targetRow < source.rowBytes ? targetRow : source.rowBytes;
    uint8_t *target = p + headerAndTable;
    // Clears the padding that the shorter row copies below do not reach.
    std::memset(target, 0, image);
    for (int32_t r = 0; r < source.height; ++r)
        std::memcpy(target + size_t(r) * targetRow, source.Row(r), copy);
    UnlockMemRef(result);
    return result;
}

// Weighted squared distance, useful only for comparison. A difference of 10 costs 400 in green,
// 300 in red and 200 in blue.
long StaticDistance(const uint8_t *a, const uint8_t *b) {
    // RGBQUADs: blue, green, red
    long db = long(a[0]) - b[0], dg = long(a[1]) - b[1], dr = long(a[2]) - b[2];
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// The entry among first..last whose colour is nearest to entry `index` of the colour table.
int NearestTableEntry(const uint8_t *table, int index, int first, int last) {
    int best = first;
    // Negative means nothing has been measured yet, so the first candidate is taken. Later ones
    // must be strictly nearer, which leaves ties with the lowest index.
    long bestDistance = -1;
    for (int i = first; i <= last; ++i) {
        long distance = StaticDistance(table + 4 * index, table + 4 * i);
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    return best;
}

} // namespace

uint32_t MacRowBytes(int32_t width, int bitCount) {
    // Rounds the width up to whole groups of 16 pixels, each taking 2 bytes per bit of depth.
    // Width 10 at 8 bits is one group: 1 x 8 x 2 = 16 bytes.
    return ((uint32_t(width) + 15) / 16) * uint32_t(bitCount) * 2;
}

uint32_t DibImageBytes(int32_t width, int32_t height, int bitCount) {
    return DibRowBytes(width, bitCount) * uint32_t(height);
}

int32_t DibWidth(const uint8_t *dib) { return ReadLE32Signed(dib + kDibWidthOffset); }
int32_t DibHeight(const uint8_t *dib) { return ReadLE32Signed(dib + kDibHeightOffset); }
int DibBitCount(const uint8_t *dib) { return ReadLE16(dib + kDibBitCountOffset); }

uint32_t DibColorCount(const uint8_t *dib) {
    if (ReadLE32(dib + kDibSizeOffset) == kDibCoreHeaderBytes) {
        int bits = ReadLE16(dib + kDibCoreBitCountOffset);
        return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
    }
    return DibColorEntries(dib);
}

// The used count is returned as it stands, even above 256 or at depths with no default table.
// IsPackedDibSound applies the limit.
uint32_t DibColorEntries(const uint8_t *dib) {
    if (ReadLE32(dib + kDibSizeOffset) != kDibHeaderBytes) return 0;
    uint32_t used = ReadLE32(dib + kDibColorsUsedOffset);
    if (used) return used;
    return DefaultColorEntries(DibBitCount(dib));
}

uint32_t DibColorTableBytes(const uint8_t *dib) { return 4 * DibColorEntries(dib); }

// The pixels follow the header and the actual table: an 8-bit picture with 16 used colours has
// them at 40 + 64 = 104, not 1064.
uint8_t *DibBits(uint8_t *dib) { return dib + ReadLE32(dib + kDibSizeOffset) + DibColorTableBytes(dib); }
const uint8_t *DibBits(const uint8_t *dib) {
    return dib + ReadLE32(dib + kDibSizeOffset) + DibColorTableBytes(dib);
}

bool DibHasMacRows(const uint8_t *dib) {
    int bits = DibBitCount(dib);
    int32_t width = DibWidth(dib), height = DibHeight(dib);
    uint32_t image = ReadLE32(dib + kDibImageSizeOffset);
    uint32_t mac = MacRowBytes(width, bits), row = DibRowBytes(width, bits);
    // At width 10, height 5 and 8 bits, only an image size of 16 x 5 = 80 means stored rows. Any
    // other value, including 0, is read as DIB rows, as are widths where both strides agree.
    return mac != row && uint64_t(image) == uint64_t(mac) * uint64_t(height);
}

bool IsPackedDibSound(const uint8_t *dib, uint32_t size) {
    // The size test comes first, since the header fields read after it lie within those 40 bytes.
    if (!dib || size < kDibHeaderBytes || ReadLE32(dib + kDibSizeOffset) != kDibHeaderBytes) return false;
    int32_t width = DibWidth(dib), height = DibHeight(dib);
    int bits = DibBitCount(dib);
    if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide) return false;
    if (!IsKnownBitCount(bits) || ReadLE32(dib + kDibCompressionOffset) != 0) return false;
    uint32_t colors = DibColorEntries(dib);
    // Must precede the sum below: with at most 256 entries, 4 * colors cannot wrap in 32 bits.
    if (colors > 256) return false;
    uint32_t rowBytes = DibHasMacRows(dib) ? MacRowBytes(width, bits) : DibRowBytes(width, bits);
    uint64_t needed = uint64_t(kDibHeaderBytes) + 4 * colors + uint64_t(rowBytes) * uint64_t(height);
    return needed <= size;
}

MemRef NewDib(const RECT &rect, int bitCount) { return NewDibWithRows(rect, bitCount, false); }
MemRef NewMacRowDib(const RECT &rect, int bitCount) { return NewDibWithRows(rect, bitCount, true); }

// The inner scope releases its lock before ConvertRows takes its own. An unsound picture falls
// through and gets 0 there.
MemRef MacRowsToDib(MemRef dib) {
    {
        LockedDib source(dib);
        if (source && !DibHasMacRows(source.base)) {
            // Equal row sizes (widths that are a multiple of 16 at 8, 16 and 32 bits): a plain copy.
            MemRef copy = dib;
            // CopyMemRef works through the variable's address, so a local is passed and the
            // caller's reference stays with the original.
            return CopyMemRef(&copy) == 0 ? copy : 0;
        }
    }
    return ConvertRows(dib, false);
}

MemRef DibToMacRows(MemRef dib) {
    {
        LockedDib source(dib);
        // True both for a picture that already has stored rows and for one whose two strides are
        // equal; either way a plain copy is the answer.
        if (source && MacRowBytes(source.width, source.bitCount) == source.rowBytes) {
            MemRef copy = dib;
            return CopyMemRef(&copy) == 0 ? copy : 0;
        }
    }
    return ConvertRows(dib, true);
}

void FlipDib(MemRef dib) {
    LockedDib d(dib);
    if (!d) return;
    std::vector<uint8_t> row(d.rowBytes);
    // Swaps row pairs from the outside in; the middle row of an odd height is already in place.
    for (int32_t top = 0, bottom = d.height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(row.data(), d.Row(top), d.rowBytes);
        std::memcpy(d.Row(top), d.Row(bottom), d.rowBytes);
        std::memcpy(d.Row(bottom), row.data(), d.rowBytes);
    }
}

void FlipDibInverted(MemRef dib) {
    LockedDib d(dib);
    if (!d || d.bitCount != 8) return;
    std::vector<uint8_t> row(d.rowBytes);
    auto invert = [&](uint8_t *p) {
        // Covers whole rows, padding included.
        for (uint32_t i = 0; i < d.rowBytes; ++i) p[i] = StoredIndexOf(p[i]);
    };
    int32_t top = 0, bottom = d.height - 1;
    for (; top < bottom; ++top, --bottom) {
        std::memcpy(row.data(), d.Row(top), d.rowBytes);
        std::memcpy(d.Row(top), d.Row(bottom), d.rowBytes);
        std::memcpy(d.Row(bottom), row.data(), d.rowBytes);
        invert(d.Row(top));
        invert(d.Row(bottom));
    }
    // With an odd height the loop ends on an unpaired middle row, which stays put but still needs
    // its indices converted. Height 5 swaps 0/4 and 1/3 and leaves row 2; with height 4 the two
    // counters cross and nothing is left.
    if (top == bottom) invert(d.Row(top));
}

// Does not look at the bit count, so the caller must pass it 16-bit pictures. A second call
// restores the first order.
void SwapDib16Pixels(MemRef dib) {
    LockedDib d(dib);
    if (!d) return;
    for (int32_t r = 0; r < d.height; ++r) {
        uint8_t *p = d.Row(r);
        for (uint32_t i = 0; i + 1 < d.rowBytes; i += 2) {
            uint8_t t = p[i];
            p[i] = p[i + 1];
            p[i + 1] = t;
        }
    }
}

void AvoidStaticIndices(MemRef dib) {
    LockedDib d(dib);
    // A full table is required because the searches below read entries up to 255.
    if (!d || d.bitCount != 8 || DibColorEntries(d.base) < 256) return;
    const uint8_t *table = d.base + kDibHeaderBytes;
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) map[i] = uint8_t(i);
    // Both ends of the table go to the non-static range, so no pixel is left on a static index.
    for (int i = 255; i >= 246; --i) map[i] = uint8_t(NearestTableEntry(table, i, 10, 245));
    for (int i = 0; i <= 9; ++i) map[i] = uint8_t(NearestTableEntry(table, i, 10, 245));
    uint8_t *bits = d.bits;
    // Indices 10 to 245 map to themselves. The colour table is left as it was, so moved pixels
    // show the colour of their new entry.
    for (uint32_t i = 0, n = d.ImageBytes(); i < n; ++i) bits[i] = map[bits[i]];
}

void SetDibColorsFromEntries(MemRef dib, const PaletteColor *entries, int count) {
    LockedDib d(dib);
    if (!d || !entries) return;
    uint32_t n = DibColorEntries(d.base);
    // Only entries present on both sides are written; the rest of a longer table keeps its old
    // colours.
    if (uint32_t(count) < n) n = uint32_t(count);
    uint8_t *table = d.base + kDibHeaderBytes;
    for (uint32_t i = 0; i < n; ++i) {
        table[4 * i] = entries[i].peBlue;
        table[4 * i + 1] = entries[i].peGreen;
        table[4 * i + 2] = entries[i].peRed;
        table[4 * i + 3] = 0;
    }
}

// Rewrites the pixels while the old colour table is intact, then installs the new table. Each
// answer is cached by old index, so the costly search runs at most 256 times however large the
// picture is.
void RemapDibToEntries(MemRef dib, const PaletteColor *entries, int count, NearestColorSearch nearest,
                       void *context) {
    if (!entries || count <= 0) return;
    {
        LockedDib d(dib);
        if (!d || (d.bitCount != 4 && d.bitCount != 8)) return;
        const uint8_t *table = d.base + kDibHeaderBytes;
        uint32_t tableEntries = DibColorEntries(d.base);
        // A 4-bit picture keeps only the first 16 colours, so its pixels are matched among those alone.
        int searchCount = d.bitCount == 4 && count > 16 ? 16 : count;
        int cache[256];
        for (int &c : cache) c = -1;
        auto lookup = [&](uint8_t index) {
            if (cache[index] < 0) {
                // An index past the colour table has no colour of its own: it reads as black.
                uint8_t blue = 0, green = 0, red = 0;
                if (index < tableEntries) {
                    blue = table[4 * index];
                    green = table[4 * index + 1];
                    red = table[4 * index + 2];
                }
                // The callback may answer with any of 256 entries, which would not fit a 4-bit
                // pixel, so 4-bit pictures use the limited search instead.
                cache[index] = nearest && d.bitCount == 8
                                   ? nearest(context, red, green, blue)
                                   : NearestEntryIndex(entries, searchCount, red, green, blue);
            }
            return uint8_t(cache[index]);
        };
        uint8_t *bits = d.bits;
        for (uint32_t i = 0, n = d.ImageBytes(); i < n; ++i) {
            if (d.bitCount == 8)
                bits[i] = lookup(bits[i]);
            else
                bits[i] = uint8_t((lookup(bits[i] >> 4) << 4) | lookup(bits[i] & 0x0F));
        }
    }
    // Has to come last: lookup reads the old colours from this same table, and replacing them
    // earlier would match every index against the wrong colour.
    SetDibColorsFromEntries(dib, entries, count);
}

// The entries are matched to the display while still in the local array, so the picture's table
// receives the adjusted colours.
void ClutToPaletteEntries(const uint8_t *table, uint32_t tableSize, MemRef dib) {
    PaletteColor entries[kPaletteSize];
    int count = ClutToEntries(table, tableSize, entries, kPaletteSize, 0);
    MatchPaletteToDisplay(count, entries);
    SetDibColorsFromEntries(dib, entries, count);
}
