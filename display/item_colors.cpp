// Moving a card's items to a new palette: each colour number is looked up in the colours the card stores now
// and replaced by the number of the nearest entry of the new palette, and 8-bit graphic pictures take the
// new indices of their colours.
#include "display/item_colors.h"

#include "display/card_background.h"
#include "display/device_bitmaps.h"
#include "display/dib.h"
#include "display/packbits.h"
#include "stack/action_records.h"
#include "stack/card_operations.h"
#include "stack/card_table.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kTextColorOffset = 0x1E, kGraphicBorderColorOffset = 0x18,
                   kGraphicPictureFlagsOffset = 0x1C, kGraphicPictureRectOffset = 0x1E,
                   kGraphicPictureDepthOffset = 0x36;
constexpr uint16_t kPictureFlagsLzrw1Rows = 0x10;
constexpr int kPaletteEntries = 256;

// An 8-bit picture kept in a graphic's record takes its colours from the card's stored table: its indices
// move with the colours, looked up in the table the card holds now, to the nearest entries of palette. The
// rows are stored again per-row LZRW1; the bytes after them (the mask) stay as they were. A picture that
// does not decode whole is left as it is. Gives how many bytes the card grew by (negative: shrank), so that
// the records after this one can be found again at their offsets.
int64_t RemapGraphicPicture(MemRef card, uint32_t offset, HPALETTE palette) {
    uint32_t cardSize = GetMemRefSize(card);
    if (offset > cardSize || cardSize - offset < kGraphicHeadSize) return 0;
    const uint8_t *record = GetCardPtr(card) + offset;
    uint32_t length = ReadHost32(record + kItemLengthOffset);
    if (ReadHost16(record + kItemKindOffset) != kItemKindGraphic || length > cardSize - offset) return 0;
    uint16_t itemFlags = ReadHost16(record + kItemFlagsOffset);
    if (length < kGraphicHeadSize || (itemFlags & kItemFlagLinked) ||
        ReadHost16(record + kGraphicPictureDepthOffset) != 8)
        return 0;
    uint32_t pad = (itemFlags & kPadFlag) ? 1 : 0;
    uint32_t trailer = ReadHost32(record + kGraphicTrailerSizeOffset);
    if (pad > length - kGraphicHeadSize || trailer > length - kGraphicHeadSize - pad) return 0;
    uint32_t dataLength = length - kGraphicHeadSize - trailer - pad;
    RECT bounds{ReadHost16Signed(record + kGraphicPictureRectOffset),
                ReadHost16Signed(record + kGraphicPictureRectOffset + 2),
                ReadHost16Signed(record + kGraphicPictureRectOffset + 4),
                ReadHost16Signed(record + kGraphicPictureRectOffset + 6)};
    MemRef dib = NewDib(bounds, 8);
    if (!dib) return 0;
    SetDibColorsForCard(card, dib);
    const uint8_t *data = record + kGraphicHeadSize;
    bool lzrw1 = ReadHost16(record + kGraphicPictureFlagsOffset) & kPictureFlagsLzrw1Rows;
    int decoded = lzrw1 ? Lzrw1UnpackRows(dib, data, dataLength) : UnpackBitsImage(dib, data, dataLength);
    MemRef packed = 0;
    if (decoded == 0) {
        RemapDibToPalette(dib, palette);
        packed = Lzrw1PackRows(dib);
    }
    DisposeMemRef(dib);
    if (!packed) return 0;
    // The new body: the packed rows, then the record's trailing bytes as they were, padded to an even length.
    uint32_t packedLength = GetMemRefSize(packed);
    uint32_t bodyLength = packedLength + trailer, newPad = bodyLength & 1;
    MemRef body = NewMemRef(bodyLength + newPad);
    int64_t grown = 0;
    if (body) {
        auto *b = static_cast<uint8_t *>(LockMemRef(body));
        std::memcpy(b, LockMemRef(packed), packedLength);
        UnlockMemRef(packed);
        record = GetCardPtr(card) + offset;
        if (trailer) std::memcpy(b + packedLength, record + kGraphicHeadSize + dataLength, trailer);
        if (newPad) b[bodyLength] = 0;
        UnlockMemRef(body);
        if (ReplaceMemRefBytes(card, body, offset + kGraphicHeadSize, length - kGraphicHeadSize) == 0) {
            uint8_t *item = GetCardPtr(card) + offset;
            WriteHost32(item + kItemLengthOffset, kGraphicHeadSize + bodyLength + newPad);
            WriteHost16(item + kItemFlagsOffset,
                        uint16_t(newPad ? itemFlags | kPadFlag : itemFlags & ~kPadFlag));
            WriteHost16(item + kGraphicPictureFlagsOffset,
                        uint16_t(ReadHost16(item + kGraphicPictureFlagsOffset) | kPictureFlagsLzrw1Rows));
            UpdateCardLength(card);
            grown = int64_t(kGraphicHeadSize + bodyLength + newPad) - int64_t(length);
        }
        DisposeMemRef(body);
    }
    DisposeMemRef(packed);
    return grown;
}

void RemapField(uint8_t *item, uint32_t length, uint32_t offset, const PALETTEENTRY *from, int count,
                HPALETTE to) {
    if (length < offset + 2) return;
    WriteHost16(item + offset, RemapColorNumber(ReadHost16(item + offset), from, count, to));
}

void RemapItemsOfCard(MemRef card, const PALETTEENTRY *from, int count, HPALETTE to) {
    std::vector<uint32_t> graphics;
    ItemWalk walk;
    BeginItemWalk(&walk, card, false);
    MemRef holder;
    uint32_t offset;
    // Only fields inside each record change: the card keeps its size while it is walked.
    while (NextWalkItem(&walk, &holder, &offset, false)) {
        uint8_t *item = GetCardPtr(holder) + offset;
        uint32_t length = ReadHost32(item + kItemLengthOffset);
        switch (ReadHost16(item + kItemKindOffset)) {
        case kItemKindButton:
            RemapField(item, length, kButtonTextColorOffset, from, count, to);
            RemapField(item, length, kButtonFillColorOffset, from, count, to);
            break;
        case kItemKindText: RemapField(item, length, kTextColorOffset, from, count, to); break;
        case kItemKindGraphic:
            RemapField(item, length, kGraphicBorderColorOffset, from, count, to);
            graphics.push_back(offset);
            break;
        }
    }
    EndItemWalk(&walk);
    // A picture stored again changes the card's size and moves the records after it: each graphic is found
    // again at its offset moved by what the pictures before it grew (never by its id: two graphics may
    // share one).
    int64_t moved = 0;
    for (uint32_t offset : graphics) {
        int64_t at = int64_t(offset) + moved;
        if (at < 0 || at > int64_t(UINT32_MAX)) break;
        moved += RemapGraphicPicture(card, uint32_t(at), to);
    }
}
} // namespace

uint16_t RemapColorNumber(uint16_t number, const PALETTEENTRY *from, int fromCount, HPALETTE to) {
    if (number == 0 || number > fromCount || !to) return number;
    const PALETTEENTRY &c = from[number - 1];
    UINT nearest = GetNearestPaletteIndex(to, RGB(c.peRed, c.peGreen, c.peBlue));
    return nearest == CLR_INVALID ? number : uint16_t(nearest + 1); // no answer: the number stays
}

void RemapCardItemColors(MemRef card, HPALETTE palette) {
    if (!card || !palette) return;
    HPALETTE stored = GetBackgroundPalette(card);
    if (!stored) return;
    PALETTEENTRY from[kPaletteEntries] = {};
    int count = int(GetPaletteEntries(stored, 0, kPaletteEntries, from));
    DeleteObject(stored);
    if (count <= 0) return;
    uint16_t id = GetCardId(card);
    if (HasGroupMembers(card)) {
        for (uint16_t position = 1; position <= CountCards(); position++) {
            MemRef member = GetCardHandle(position);
            if (member && member != card && GetCardBackgroundKind(member) == kBackgroundGroup &&
                GetGroupMasterId(member) == id)
                RemapItemsOfCard(member, from, count, palette);
        }
    }
    RemapItemsOfCard(card, from, count, palette);
}
