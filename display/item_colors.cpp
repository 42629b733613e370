// Moving the colour numbers of a card's items to a new palette: each number is looked up in the colours the
// card stores now and replaced by the number of the nearest entry of the new palette.
#include "display/item_colors.h"

#include "display/card_background.h"
#include "stack/action_records.h"
#include "stack/card_table.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

namespace {

constexpr uint32_t kTextColorOffset = 0x1E, kGraphicBorderColorOffset = 0x18;
constexpr int kPaletteEntries = 256;

void RemapField(uint8_t *item, uint32_t length, uint32_t offset, const PALETTEENTRY *from, int count,
                HPALETTE to) {
    if (length < offset + 2) return;
    WriteHost16(item + offset, RemapColorNumber(ReadHost16(item + offset), from, count, to));
}

void RemapItemsOfCard(MemRef card, const PALETTEENTRY *from, int count, HPALETTE to) {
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
        case kItemKindGraphic: RemapField(item, length, kGraphicBorderColorOffset, from, count, to); break;
        }
    }
    EndItemWalk(&walk);
}
} // namespace

uint16_t RemapColorNumber(uint16_t number, const PALETTEENTRY *from, int fromCount, HPALETTE to) {
    if (number == 0 || number > fromCount || !to) return number;
    const PALETTEENTRY &c = from[number - 1];
    return uint16_t(GetNearestPaletteIndex(to, RGB(c.peRed, c.peGreen, c.peBlue)) + 1);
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
