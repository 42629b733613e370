// Card background pictures: decoding the stored form into packed DIBs and back, the palette kept with a
// background, graphic-object pictures kept in their records, the screen captured as a background, and the
// re-storing of a background at another depth. The decoder checks the block, the colour table, the prefix
// counts and the compressed length against the card before it reads a byte of them, and any picture that
// does not decode whole is none (white on the card), never a read past the card.
#include "display/card_background.h"

#include "core/alert.h"
#include "core/lzrw1.h"
#include "display/card_pictures.h"
#include "display/depth.h"
#include "display/device_bitmaps.h"
#include "display/dib.h"
#include "display/packbits.h"
#include "display/palette.h"
#include "display/palette_objects.h"
#include "display/screen_bitmap.h"
#include "platform/byteorder.h"
#include "platform/display.h"
#include "platform/imaging/imaging.h"
#include "platform/memory.h"
#include "stack/card_operations.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kScreenSpareRows = 2;
constexpr uint16_t kPictureFlagsLzrw1Rows = 0x10;
constexpr uint32_t kGraphicPictureFlagsOffset = 0x1C, kGraphicPictureRectOffset = 0x1E,
                   kGraphicPictureDepthOffset = 0x36;

// A picture MemRef that is disposed when it goes out of scope unless it is given away.
struct OwnedDib {
    MemRef ref = 0;
    explicit OwnedDib(MemRef r = 0) : ref(r) {}
    ~OwnedDib() { DisposeMemRef(ref); }
    OwnedDib(const OwnedDib &) = delete;
    OwnedDib &operator=(const OwnedDib &) = delete;
    MemRef Release() {
        MemRef r = ref;
        ref = 0;
        return r;
    }
    void Reset(MemRef r) {
        DisposeMemRef(ref);
        ref = r;
    }
};

// Fills count bytes with a 4-byte pattern, whole words at a time, forwards from the start of the image or
// backwards from its last word; never past the image. With a lookup each pattern byte is written as its
// value there, as everything else of the decode. The pattern's values are found once, and a run of words is
// one store of four values after another.
template <class Out> Out ValueOf(uint8_t b, const uint32_t *lookup) { return lookup ? Out(lookup[b]) : b; }

template <class Out> void FillWords(Out *image, uint32_t from, uint32_t to, const Out (&values)[kWordBytes]) {
    uint32_t at = from;
    for (; to - at >= kWordBytes; at += kWordBytes) std::memcpy(image + at, values, sizeof values);
    for (uint32_t j = 0; at < to; ++at, ++j) image[at] = values[j];
}

template <class Out>
void PatternValues(const uint8_t *pattern, const uint32_t *lookup, Out (&values)[kWordBytes]) {
    for (uint32_t j = 0; j < kWordBytes; ++j) values[j] = ValueOf<Out>(pattern[j], lookup);
}

uint32_t WholeWords(uint32_t count) { return count / kWordBytes + (count % kWordBytes ? 1 : 0); }

template <class Out>
void FillHead(Out *image, uint32_t imageSize, const uint8_t *pattern, uint32_t count,
              const uint32_t *lookup) {
    Out values[kWordBytes];
    PatternValues(pattern, lookup, values);
    FillWords(image, 0, uint32_t(std::min<uint64_t>(uint64_t(WholeWords(count)) * kWordBytes, imageSize)),
              values);
}

template <class Out>
void FillTail(Out *image, uint32_t imageSize, const uint8_t *pattern, uint32_t count,
              const uint32_t *lookup) {
    Out values[kWordBytes];
    PatternValues(pattern, lookup, values);
    uint32_t words = std::min(WholeWords(count), imageSize / kWordBytes);
    FillWords(image, imageSize - words * kWordBytes, imageSize, values);
}

// Decodes the stored picture data of a block into the stored rows of image: bytes as stored, or with a
// lookup the value of each byte there (bytes or 32-bit values). False for anything damaged.
template <class Out>
bool DecodeBlockInto(const uint8_t *block, uint32_t blockSize, Out *image, uint32_t imageSize,
                     const uint32_t *lookup = nullptr) {
    uint16_t kind = ReadHost16(block + kBackgroundPictureKindOffset);
    uint32_t headerLength;
    if (kind == kPictureKindPlain)
        headerLength = 0;
    else if (kind == kPictureKindCompressed)
        headerLength = kImagePrefixSize;
    else
        return false;
    uint32_t pad = (ReadHost16(block + kBackgroundFlagsOffset) & kPadFlag) ? 1 : 0;
    uint32_t tableSize = ReadHost32(block + kBackgroundColorTableSizeOffset);
    if (blockSize < kBackgroundHeaderSize + pad) return false;
    uint32_t content = blockSize - kBackgroundHeaderSize - pad;
    if (tableSize > content || content - tableSize < headerLength) return false;
    uint32_t compressedLength = content - tableSize - headerLength;
    const uint8_t *data = block + kBackgroundHeaderSize + tableSize;
    uint32_t head = 0, tail = 0;
    if (kind == kPictureKindCompressed) {
        head = ReadHost32(data + kImagePrefixStartCountOffset);
        tail = ReadHost32(data + kImagePrefixEndCountOffset);
        if (head > imageSize || tail > imageSize - head) return false;
        FillHead(image, imageSize, data, head, lookup);
        FillTail(image, imageSize, data + 8, tail, lookup);
    }
    uint32_t room = imageSize - head - tail;
    if (room == 0) return true;
    uint32_t decoded = 0;
    if (compressedLength == 0) return false;
    int status;
    if constexpr (sizeof(Out) == 1)
        status = lookup
                     ? Lzrw1DecompressThroughBytes(data + headerLength, compressedLength, lookup,
                                                   image + head, room, &decoded)
                     : Lzrw1Decompress(data + headerLength, compressedLength, image + head, room, &decoded);
    else
        status = Lzrw1DecompressThrough(data + headerLength, compressedLength, lookup, image + head, room,
                                        &decoded);
    return status == 0 && decoded == room;
}

MemRef MatchDibToCardColors(MemRef card, MemRef dib24);
} // namespace

MemRef MatchDibToPalette(MemRef dib24, HPALETTE palette) {
    if (!palette) return 0;
    uint32_t size = GetMemRefSize(dib24);
    auto *p = static_cast<uint8_t *>(LockMemRef(dib24));
    if (!p) return 0;
    MemRef result = 0;
    imgdes source, target;
    if (IsPackedDibSound(p, size) && setupimgdes(p, size, &source) == IMG_OK &&
        allocimage(&target, DibWidth(p), DibHeight(p), 8) == IMG_OK) {
        HGLOBAL block = nullptr;
        if (wintovicpal(palette, &target) == IMG_OK && matchcolorimage(&source, &target) == IMG_OK &&
            imagetodib(&target, &block) == IMG_OK)
            result = MemRefFromGlobal(block);
        if (block) GlobalFree(block);
        freeimage(&target);
    }
    UnlockMemRef(dib24);
    return result;
}

namespace {
MemRef MatchDibToCardColors(MemRef card, MemRef dib24) {
    HPALETTE palette = GetBackgroundPalette(card);
    MemRef result = MatchDibToPalette(dib24, palette ? palette : GetAppPalette());
    if (palette) DeleteObject(palette);
    return result;
}

// The stored colours of the card's background card; the count read.
int StoredCardColors(MemRef card, PaletteColor *entries) {
    uint32_t size = 0;
    const uint8_t *table = BackgroundColorTable(card, &size);
    return table ? ClutToEntries(table, size, entries, kPaletteSize, 0) : 0;
}

// A picture read back from the display (8 bits with a colour table, or 16, 24, 32 bits in DIB order) in the
// stored form of a depth: 8 bits over the card's stored colours, stored 16-bit, B, G, R for 24, x, R, G, B
// for 32.
MemRef DibToStoredPicture(MemRef card, MemRef dib, int depth) {
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
    if (!p) return 0;
    bool sound = IsPackedDibSound(p, GetMemRefSize(dib));
    int bits = sound ? DibBitCount(p) : 0;
    UnlockMemRef(dib);
    if (!sound) return 0;
    if (depth == 8) {
        if (bits > 8) return DibTo8Bit(card, dib);
        MemRef copy = dib;
        if (CopyMemRef(&copy) != 0) return 0;
        PaletteColor entries[kPaletteSize];
        int count = StoredCardColors(card, entries);
        if (count > 0) RemapDibToEntries(copy, entries, count);
        return copy;
    }
    if (depth == 24) {
        if (bits == 32) return Dib32To24(dib);
        if (bits == 24) {
            MemRef copy = dib;
            return CopyMemRef(&copy) == 0 ? copy : 0;
        }
        if (bits == 16) {
            OwnedDib swapped(dib);
            if (CopyMemRef(&swapped.ref) != 0) return 0;
            SwapDib16Pixels(swapped.ref);
            return Dib16To24(swapped.ref);
        }
        return 0;
    }
    return DibToStoredDepth(dib, depth);
}

void SetCardDepthField(MemRef card, int depth) {
    if (GetMemRefSize(card) >= kCardHeaderSize)
        WriteHost16(GetCardPtr(card) + kCardDepthOffset, uint16_t(depth));
}

MemRef AppPaletteColorTable() { return PaletteToClut(GetAppPalette(), false); }
} // namespace

int StoredPictureDepth() {
    uint16_t depth = GetStackHeaderField(kStackDepthOffset);
    return depth ? depth : GetStackDepth();
}

namespace {
// Where a decoded picture's parts lie: its colour table, and its rows as stored (MacRowBytes) and as a DIB
// has them; the buffer holds the larger of the two images.
struct PictureLayout {
    uint32_t tableBytes = 0, storedRow = 0, dibRow = 0, bytes = 0;
};

// Exchanges two runs of bytes that do not overlap, a piece at a time through the stack.
void SwapBytes(uint8_t *a, uint8_t *b, size_t count) {
    uint8_t piece[256];
    for (size_t at = 0; at < count; at += sizeof piece) {
        size_t n = std::min(sizeof piece, count - at);
        std::memcpy(piece, a + at, n);
        std::memcpy(a + at, b + at, n);
        std::memcpy(b + at, piece, n);
    }
}

bool LayOutPicture(int32_t width, int32_t height, int depth, PictureLayout *layout) {
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
    if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide) return false;
    layout->tableBytes = depth <= 8 ? 4u << depth : 0;
    layout->storedRow = MacRowBytes(width, depth);
    layout->dibRow = DibRowBytes(width, depth);
    uint64_t image = uint64_t(std::max(layout->storedRow, layout->dibRow)) * uint64_t(height);
    uint64_t total = kDibHeaderBytes + layout->tableBytes + image + kDibSpareBytes;
    if (total > 0x7FFFFFFF) return false;
    layout->bytes = uint32_t(total);
    return true;
}

// The header and colour table of the card's picture decoded at depth, bottom-up: the stored colours matched
// to the display, else grey levels up to 8 bits.
void WritePictureHeader(MemRef card, int32_t width, int32_t height, int depth, bool useStoredColours,
                        const PictureLayout &layout, uint8_t *p) {
    std::memset(p, 0, kDibHeaderBytes + layout.tableBytes);
    WriteLE32(p + kDibSizeOffset, kDibHeaderBytes);
    WriteLE32(p + kDibWidthOffset, uint32_t(width));
    WriteLE32(p + kDibHeightOffset, uint32_t(height));
    WriteLE16(p + kDibPlanesOffset, 1);
    WriteLE16(p + kDibBitCountOffset, uint16_t(depth));
    WriteLE32(p + kDibImageSizeOffset, layout.dibRow * uint32_t(height));
    if (depth <= 8) {
        PaletteColor entries[kPaletteSize];
        int count = 1 << depth;
        uint32_t tableSize = 0;
        const uint8_t *table = useStoredColours ? BackgroundColorTable(card, &tableSize) : nullptr;
        if (table) {
            int stored = ClutToEntries(table, tableSize, entries, kPaletteSize, 0);
            MatchPaletteToDisplay(stored, entries);
            count = std::min(count, stored);
        } else {
            for (int i = 0; i < count; ++i) entries[i] = PaletteColor{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        }
        uint8_t *quads = p + kDibHeaderBytes;
        for (int i = 0; i < count; ++i) {
            quads[4 * i] = entries[i].peBlue;
            quads[4 * i + 1] = entries[i].peGreen;
            quads[4 * i + 2] = entries[i].peRed;
        }
    }
}

// The card's stored picture as a packed DIB in p (layout.bytes long, every byte written): the header, the
// colour table, the rows decoded as stored and then relaid in place to DIB rows, bottom row first with
// flip. False for a card without a picture or a picture that does not decode.
bool DecodePictureInto(MemRef card, int32_t width, int32_t height, int depth, bool flip,
                       bool useStoredColours, const PictureLayout &layout, uint8_t *p) {
    MemRef background = GetBackgroundCard(card);
    uint32_t blockSize;
    if (!FindBackgroundBlock(background, &blockSize)) return false;
    uint8_t *bits = p + kDibHeaderBytes + layout.tableBytes;
    const uint8_t *block = GetCardPtr(background) + kCardHeaderSize;
    if (!DecodeBlockInto(block, blockSize, bits, layout.storedRow * uint32_t(height))) return false;

    WritePictureHeader(card, width, height, depth, useStoredColours, layout, p);
    // Stored rows to DIB rows: forwards when DIB rows are the shorter, backwards when they are the longer
    // (1 and 4 bits), so no row is overwritten before it moves; bytes past a stored row are 0.
    uint32_t keep = std::min(layout.storedRow, layout.dibRow);
    if (layout.dibRow < layout.storedRow) {
        for (int32_t r = 1; r < height; ++r)
            std::memmove(bits + size_t(r) * layout.dibRow, bits + size_t(r) * layout.storedRow, keep);
    } else if (layout.dibRow > layout.storedRow) {
        for (int32_t r = height - 1; r >= 0; --r) {
            std::memmove(bits + size_t(r) * layout.dibRow, bits + size_t(r) * layout.storedRow, keep);
            std::memset(bits + size_t(r) * layout.dibRow + keep, 0, layout.dibRow - keep);
        }
    }
    if (flip)
        for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
            SwapBytes(bits + size_t(top) * layout.dibRow, bits + size_t(bottom) * layout.dibRow,
                      layout.dibRow);
    uint8_t *end = bits + size_t(layout.dibRow) * size_t(height);
    std::memset(end, 0, size_t(p + layout.bytes - end));
    return true;
}
} // namespace

MemRef DecodeBackgroundAtSize(MemRef card, int width, int height, int depth, bool flip,
                              bool useStoredColours) {
    PictureLayout layout;
    if (!card || GetCardBackgroundKind(card) == kBackgroundNone ||
        !LayOutPicture(width, height, depth, &layout))
        return 0;
    OwnedDib dib(NewMemRef(layout.bytes));
    if (!dib.ref) return 0;
    bool decoded = DecodePictureInto(card, width, height, depth, flip, useStoredColours, layout,
                                     static_cast<uint8_t *>(LockMemRef(dib.ref)));
    UnlockMemRef(dib.ref);
    if (!decoded) return 0;
    // A picture whose stored rows were the longer gives back the room they took.
    uint32_t exact = kDibHeaderBytes + layout.tableBytes + layout.dibRow * uint32_t(height) + kDibSpareBytes;
    if (exact < layout.bytes && SetMemRefSize(dib.ref, exact) != 0) return 0;
    return dib.Release();
}

int DecodeBackgroundForScreenInto(MemRef card, int s, int d, std::vector<uint8_t> &work) {
    if (!(s <= 8 || (s == 24 && d >= 24))) return -1;
    int32_t width = GetStackCardWidth(), height = GetStackCardHeight();
    PictureLayout layout;
    if (!card || GetCardBackgroundKind(card) == kBackgroundNone || !LayOutPicture(width, height, s, &layout))
        return 0;
    work.resize(layout.bytes);
    // The rows stay top first, as decoded, and the header says so with a negative height: the write into
    // the screen bitmap reads them in either order, and reversing them would be one more pass over the card.
    if (!DecodePictureInto(card, width, height, s, false, s <= 8, layout, work.data())) return 0;
    WriteLE32(work.data() + kDibHeightOffset, uint32_t(-height));
    work.resize(layout.bytes - (layout.storedRow > layout.dibRow
                                    ? (layout.storedRow - layout.dibRow) * uint32_t(height)
                                    : 0));
    return 1;
}

bool MakeStraightPictureHeader(MemRef card, int storedDepth, uint8_t *info, uint32_t infoBytes) {
    int32_t width = GetStackCardWidth(), height = GetStackCardHeight();
    PictureLayout layout;
    if (storedDepth != 8 || !card || GetCardBackgroundKind(card) == kBackgroundNone ||
        !LayOutPicture(width, height, storedDepth, &layout) || layout.storedRow != uint32_t(width) ||
        infoBytes < kDibHeaderBytes + layout.tableBytes)
        return false;
    uint32_t blockSize;
    if (!FindBackgroundBlock(GetBackgroundCard(card), &blockSize)) return false;
    WritePictureHeader(card, width, height, storedDepth, true, layout, info);
    WriteLE32(info + kDibHeightOffset, uint32_t(-height));
    return true;
}

namespace {
template <class Out>
int DecodeBackgroundThroughInto(MemRef card, const uint32_t *lookup, Out *pixels, uint32_t count) {
    int32_t width = GetStackCardWidth(), height = GetStackCardHeight();
    if (!card || !lookup || !pixels || width <= 0 || height <= 0 ||
        MacRowBytes(width, 8) != uint32_t(width) || count != uint32_t(width) * uint32_t(height))
        return -1;
    MemRef background = GetBackgroundCard(card);
    uint32_t blockSize;
    if (GetCardBackgroundKind(card) == kBackgroundNone || !FindBackgroundBlock(background, &blockSize))
        return 0;
    return DecodeBlockInto(GetCardPtr(background) + kCardHeaderSize, blockSize, pixels, count, lookup) ? 1
                                                                                                       : 0;
}
} // namespace

int DecodeBackgroundThrough(MemRef card, const uint32_t *lookup, uint32_t *pixels, uint32_t count) {
    return DecodeBackgroundThroughInto(card, lookup, pixels, count);
}

int DecodeBackgroundThrough(MemRef card, const uint32_t *lookup, uint8_t *pixels, uint32_t count) {
    return DecodeBackgroundThroughInto(card, lookup, pixels, count);
}

MemRef DecodeBackground(MemRef card, int depth, bool flip, bool useStoredColours) {
    return DecodeBackgroundAtSize(card, GetStackCardWidth(), GetStackCardHeight(), depth, flip,
                                  useStoredColours);
}

MemRef DecodeBackgroundForScreen(MemRef card, int s, int d) {
    // Indexed pictures and 16-bit ones widened to 24 bits go into a deep screen bitmap as they are: writing
    // them there converts each pixel exactly as the round trip through a display bitmap would.
    if (d > 8 && (s <= 8 || (s == 16 && d != 16))) {
        OwnedDib dib(DecodeBackground(card, s, true, s <= 8));
        if (!dib.ref || s <= 8) return dib.Release();
        return Dib16To24(dib.ref);
    }
    return DecodeBackgroundForDisplay(card, s, d);
}

MemRef DecodeBackgroundForDisplay(MemRef card, int s, int d) {
    OwnedDib dib(DecodeBackground(card, s, true, s <= 8));
    if (!dib.ref) return 0;
    if (s == d && s != 16 && s != 32) return dib.Release();
    if (s == 24) {
        // B, G, R rows: as decoded for the deep displays, matched to the card's colours at 8 bits.
        if (d == 8) return MatchDibToCardColors(card, dib.ref);
        if (d == 16) return DibToDisplayDepth(dib.ref);
        return dib.Release();
    }
    if (d == 8) {
        if (s <= 8) return dib.Release();
        OwnedDib wide(s == 16 ? Dib16To24(dib.ref) : MacDib32To24(dib.ref));
        return wide.ref ? MatchDibToCardColors(card, wide.ref) : 0;
    }
    if (s <= 8) return DibToDisplayDepth(dib.ref);
    if (s == 16) {
        if (d == 16) {
            SwapDib16Pixels(dib.ref);
            return dib.Release();
        }
        OwnedDib wide(Dib16To24(dib.ref));
        return wide.ref ? DibToDisplayDepth(wide.ref) : 0;
    }
    // s == 32
    if (d == 32) return Mac32ToDib32(dib.ref);
    OwnedDib wide(MacDib32To24(dib.ref));
    if (!wide.ref || d == 24) return wide.Release();
    return DibToDisplayDepth(wide.ref);
}

MemRef CompressDib(MemRef dib, bool flip) {
    uint32_t size = GetMemRefSize(dib);
    auto *p = static_cast<const uint8_t *>(LockMemRef(dib));
    if (!p) return 0;
    if (!IsPackedDibSound(p, size)) {
        UnlockMemRef(dib);
        return 0;
    }
    int32_t width = DibWidth(p), height = DibHeight(p);
    int bits = DibBitCount(p);
    int32_t rows = flip ? height - int32_t(kScreenSpareRows) : height;
    uint32_t sourceRow = DibHasMacRows(p) ? MacRowBytes(width, bits) : DibRowBytes(width, bits);
    uint32_t storedRow = MacRowBytes(width, bits);
    if (rows <= 0) {
        UnlockMemRef(dib);
        return 0;
    }
    // Bottom-up rows become top-first stored rows; the spare rows at the bottom are the first ones read.
    std::vector<uint8_t> image(size_t(storedRow) * size_t(rows), 0);
    const uint8_t *bitsStart = DibBits(p);
    uint32_t copy = std::min(sourceRow, storedRow);
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(image.data() + size_t(r) * storedRow, bitsStart + size_t(height - 1 - r) * sourceRow,
                    copy);
    UnlockMemRef(dib);

    uint32_t imageSize = uint32_t(image.size());
    uint32_t words = imageSize / kWordBytes;
    uint8_t headWord[kWordBytes] = {}, tailWord[kWordBytes] = {};
    uint32_t headWords = 0, tailWords = 0;
    if (words > 0) {
        std::memcpy(headWord, image.data(), kWordBytes);
        while (headWords < words &&
               std::memcmp(image.data() + headWords * kWordBytes, headWord, kWordBytes) == 0)
            headWords++;
        std::memcpy(tailWord, image.data() + (words - 1) * kWordBytes, kWordBytes);
        if (headWords < words)
            while (tailWords < words - headWords &&
                   std::memcmp(image.data() + (words - 1 - tailWords) * kWordBytes, tailWord, kWordBytes) ==
                       0)
                tailWords++;
    }
    uint32_t head = headWords * kWordBytes, tail = tailWords * kWordBytes;
    // Bytes past the last whole word (an image of 2-byte rows) belong to the middle.
    if (headWords == words) head = std::min(head, imageSize);
    uint32_t middle = imageSize - head - tail;
    uint32_t packedLength = 0;
    std::vector<uint8_t> packed;
    if (middle > 0) {
        std::vector<uint8_t> work(kLzrw1WorkBytes); // the codec's own work memory, for this call only
        packed.resize(size_t(middle) + 4);
        if (Lzrw1Compress(work.data(), image.data() + head, middle, packed.data(), &packedLength) != 0)
            return 0;
    }
    MemRef result = NewMemRef(kImagePrefixSize + packedLength);
    if (!result) return 0;
    auto *out = static_cast<uint8_t *>(LockMemRef(result));
    std::memcpy(out, headWord, kWordBytes);
    WriteHost32(out + kImagePrefixStartCountOffset, head);
    std::memcpy(out + 8, tailWord, kWordBytes);
    WriteHost32(out + kImagePrefixEndCountOffset, tail);
    if (packedLength) std::memcpy(out + kImagePrefixSize, packed.data(), packedLength);
    UnlockMemRef(result);
    return result;
}

HPALETTE GetBackgroundPalette(MemRef card) {
    uint32_t size = 0;
    const uint8_t *table = BackgroundColorTable(card, &size);
    return table ? ClutToPalette(table, size) : nullptr;
}

void SetBackgroundPalette(MemRef card, HPALETTE palette) {
    MemRef background = GetBackgroundCard(card);
    uint32_t size = 0;
    if (!BackgroundColorTable(background, &size)) return;
    MemRef table = PaletteToClut(palette, false);
    if (!table) return;
    InsertBackgroundColorTable(background, table, &size);
    DisposeMemRef(table);
}

HBITMAP GraphicBitmapFromRecord(const uint8_t *record, MemRef card) {
    if (!record) return nullptr;
    uint32_t length = ReadHost32(record + kItemLengthOffset);
    if (ReadHost16(record + kItemKindOffset) != kItemKindGraphic || length < kGraphicHeadSize) return nullptr;
    uint16_t itemFlags = ReadHost16(record + kItemFlagsOffset);
    if (itemFlags & kItemFlagLinked) return nullptr; // the picture is in a file
    uint32_t pad = (itemFlags & kPadFlag) ? 1 : 0;
    uint32_t trailer = ReadHost32(record + kGraphicTrailerSizeOffset);
    if (pad > length - kGraphicHeadSize || trailer > length - kGraphicHeadSize - pad) return nullptr;
    uint32_t dataLength = length - kGraphicHeadSize - trailer - pad;
    RECT bounds{ReadHost16Signed(record + kGraphicPictureRectOffset),
                ReadHost16Signed(record + kGraphicPictureRectOffset + 2),
                ReadHost16Signed(record + kGraphicPictureRectOffset + 4),
                ReadHost16Signed(record + kGraphicPictureRectOffset + 6)};
    OwnedDib dib(NewDib(bounds, ReadHost16(record + kGraphicPictureDepthOffset)));
    if (!dib.ref) return nullptr;
    SetDibColorsForCard(card, dib.ref);
    const uint8_t *data = record + kGraphicHeadSize;
    // A picture whose data ends early keeps the rows it has.
    if (ReadHost16(record + kGraphicPictureFlagsOffset) & kPictureFlagsLzrw1Rows)
        Lzrw1UnpackRows(dib.ref, data, dataLength);
    else
        UnpackBitsImage(dib.ref, data, dataLength);
    FlipDib(dib.ref);
    HWND window = GetPaletteWindow();
    HDC dc = GetDC(window);
    if (!dc) return nullptr;
    HPALETTE palette = CurrentPalette();
    HPALETTE old = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
    if (palette) RealizePalette(dc);
    HBITMAP bitmap = DibToCompatibleBitmap(dc, dib.ref);
    if (old) SelectPalette(dc, old, FALSE);
    ReleaseDC(window, dc);
    return bitmap;
}

MemRef CaptureCardBackground(MemRef card) {
    OwnedDib screen(ScreenToDib());
    if (!screen.ref) return 0;
    OwnedDib stored(DibToStoredPicture(card, screen.ref, StoredPictureDepth()));
    return stored.ref ? CompressDib(stored.ref, true) : 0;
}

void SaveCardBackground(MemRef card) {
    if (!card || GetMemRefSize(card) < kCardHeaderSize) return;
    SetCardDepthField(card, StoredPictureDepth());
    if (!(GetCardBackgroundChanges() & (kCardBackgroundEdited | kCardBackgroundConverted))) return;
    if (!GetScreenBitmap()) {
        // Nothing is on screen (the card window is gone, or a stack is saved that was never shown): there is
        // no changed picture to capture.
        ClearCardBackgroundChanges();
        return;
    }
    StackHooks &hooks = GetStackHooks();
    if (hooks.showWaitCursor) hooks.showWaitCursor();
    MemRef target = GetCardBackgroundKind(card) == kBackgroundGroup ? GetBackgroundCard(card) : card;
    OwnedDib image(CaptureCardBackground(card));
    // The colours the picture was matched to stay with it.
    uint32_t tableSize = 0;
    const uint8_t *table = BackgroundColorTable(target, &tableSize);
    OwnedDib kept(table ? NewMemRef(tableSize) : 0);
    if (kept.ref) {
        std::memcpy(LockMemRef(kept.ref), BackgroundColorTable(target, &tableSize), tableSize);
        UnlockMemRef(kept.ref);
    }
    if (!image.ref || StoreBackgroundBlock(target, image.ref, kept.ref) != 0)
        Alert(2230);
    else
        ClearCardBackgroundChanges();
    if (hooks.restoreCursor) hooks.restoreCursor();
}

void SaveCurrentCardBackground() { SaveCardBackground(GetCurrentCard()); }

MemRef MakeCardColorTable(MemRef card, int sourceDepth, int depth) {
    PaletteColor entries[kPaletteSize] = {};
    int count = StoredCardColors(card, entries);
    if (count == 0 && AppPaletteEntries()) {
        std::memcpy(entries, AppPaletteEntries(), sizeof entries);
        count = kPaletteSize;
    }
    if (count == 0) return 0;
    int read = sourceDepth > 15 || sourceDepth >= 8 ? kPaletteSize : 1 << std::max(sourceDepth, 0);
    read = std::min(read, count);
    int entriesOut = depth > 8 ? kPaletteSize : 1 << std::max(depth, 0);
    MemRef table = NewMemRef(ColorTableBytes(uint32_t(entriesOut)));
    if (!table) return 0;
    auto *t = static_cast<uint8_t *>(LockMemRef(table));
    t[6] = uint8_t((entriesOut - 1) >> 8);
    t[7] = uint8_t(entriesOut - 1);
    for (int i = 0; i < entriesOut; ++i) {
        uint8_t *e = t + kColorTableHeaderBytes + size_t(i) * kColorTableEntryBytes;
        e[0] = 0x01;
        if (i < read) {
            e[2] = entries[i].peRed;
            e[4] = entries[i].peGreen;
            e[6] = entries[i].peBlue;
        }
    }
    UnlockMemRef(table);
    return table;
}

int RedepthPictureResource(MemRef card, int storedDepth, int newDepth, int width, int height) {
    OwnedDib table8(MakeCardColorTable(card, storedDepth, 8));
    if (!table8.ref) return kRecordNoMemory;
    PaletteColor colors[kPaletteSize] = {};
    int count = ClutToEntries(static_cast<const uint8_t *>(LockMemRef(table8.ref)), GetMemRefSize(table8.ref),
                              colors, kPaletteSize, 0);
    UnlockMemRef(table8.ref);
    OwnedDib decoded(DecodeBackgroundAtSize(card, width, height, storedDepth, true, true));
    OwnedDib wide(NewDib(RECT{0, 0, width, height}, 8));
    if (!decoded.ref || !wide.ref || count == 0) return kRecordNoMemory;
    SetDibColorsFromEntries(wide.ref, colors, count);
    {
        auto *s = static_cast<const uint8_t *>(LockMemRef(decoded.ref));
        auto *t = static_cast<uint8_t *>(LockMemRef(wide.ref));
        uint32_t sourceRow = DibRowBytes(width, storedDepth), targetRow = DibRowBytes(width, 8);
        const uint8_t *from = DibBits(s);
        uint8_t *to = DibBits(t);
        // Two pixels a byte, high nibble first; an odd width reads the last pixel's nibble too.
        for (int32_t r = 0; r < height; ++r)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t byte = from[size_t(r) * sourceRow + size_t(x / 2)];
                to[size_t(r) * targetRow + size_t(x)] = uint8_t(x % 2 ? byte & 0x0F : byte >> 4);
            }
        UnlockMemRef(wide.ref);
        UnlockMemRef(decoded.ref);
    }
    int storedNew = newDepth == 24 ? 32 : newDepth;
    if (newDepth > 8) {
        OwnedDib display(DibToDisplayDepth(wide.ref));
        if (!display.ref) return kRecordNoMemory;
        wide.Reset(DibToStoredPicture(card, display.ref, storedNew));
        if (!wide.ref) return kRecordNoMemory;
    }
    OwnedDib data(CompressDib(wide.ref, false));
    OwnedDib table(MakeCardColorTable(card, 8, storedNew));
    if (!data.ref || StoreBackgroundBlock(card, data.ref, table.ref) != 0) return kRecordNoMemory;
    SetCardDepthField(card, storedNew);
    return 0;
}

MemRef DecodeBackgroundScaled(HWND, MemRef card, int depth) {
    if (GetMemRefSize(card) < kCardHeaderSize) return 0;
    const uint8_t *p = GetCardPtr(card);
    int width = ReadHost16Signed(p + kCardWidthOffset), height = ReadHost16Signed(p + kCardHeightOffset);
    OwnedDib decoded(DecodeBackgroundAtSize(card, width, height, depth, true, true));
    if (!decoded.ref) return 0;
    return ScaleDib(decoded.ref, GetStackCardWidth(), GetStackCardHeight());
}

int RestoreBackgroundAt8Bits(MemRef card, int storedDepth) {
    OwnedDib table(MakeCardColorTable(card, storedDepth, 8));
    if (!table.ref) return kRecordNoMemory;
    HPALETTE palette =
        ClutToPalette(static_cast<const uint8_t *>(LockMemRef(table.ref)), GetMemRefSize(table.ref));
    UnlockMemRef(table.ref);
    if (!palette) return kRecordNoMemory;
    OwnedDib scaled(DecodeBackgroundScaled(GetPaletteWindow(), card, storedDepth));
    int status = kRecordNoMemory;
    if (scaled.ref) {
        RemapDibToPalette(scaled.ref, palette);
        OwnedDib data(CompressDib(scaled.ref, false));
        if (data.ref && StoreBackgroundBlock(card, data.ref, table.ref) == 0) {
            SetCardDepthField(card, 8);
            status = 0;
        }
    }
    DeleteObject(palette);
    return status;
}

void InstallCardBackgroundHooks() {
    StackHooks &hooks = GetStackHooks();
    hooks.appPaletteColorTable = AppPaletteColorTable;
    hooks.storeCardBackground = SaveCardBackground;
    hooks.copyScreenBitmap = ScreenToDib;
    hooks.forgetCardPictures = ForgetCardPictures;
}
