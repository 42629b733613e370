// Stack header and card records: the head conversions, the Mac-convention state of the stack being read or
// open and the character set of item names, and the item walker every pass over a card goes through.
#include "stack/stack_format.h"

#include "core/strings.h"
#include "platform/byteorder.h"
#include "stack/record_fields.h"

namespace {
// These three flags describe one stack at a time. SwapStackHeaderIn sets the first from the header
// and clears the other two, so a stack's header has to be converted before its colour tables are
// noted or its names converted.
bool gHeaderKeepsMacConventions = false;
bool gWhiteFirst = false;
// Kept apart from gWhiteFirst because false there can mean either "not tested yet" or "tested and
// not white".
bool gWhiteFirstDecided = false;

void ConvertNameText(uint8_t *name, uint32_t capacity, bool toWindows) {
    // Zero is refused first because capacity - 1 would wrap. With a 16-byte field, a count of 200
    // converts 15 characters; the count byte itself stays as it was.
    if (capacity == 0 || !IsMacOriginStack()) return;
    // A damaged count never takes the conversion past the field.
    int32_t count = name[0] < capacity ? name[0] : int32_t(capacity - 1);
    if (toWindows)
        MacToAnsiText(name + 1, count);
    else
        AnsiToMacText(name + 1, count);
}

void SwapWords(uint8_t *record, const uint8_t *offsets, int count) {
    for (int i = 0; i < count; i++) Swap16(record + offsets[i]);
}

// Stored means big-endian file bytes, Memory a converted record, so one walker can run before or
// after the head conversions.
uint16_t Read16(const uint8_t *p, FieldOrder order) {
    return order == FieldOrder::Stored ? ReadBE16(p) : ReadHost16(p);
}
uint32_t Read32(const uint8_t *p, FieldOrder order) {
    return order == FieldOrder::Stored ? ReadBE32(p) : ReadHost32(p);
}
} // namespace

// The answer can turn true partway through reading, when the first colour table proves white-first
// in a stack whose header lacks the flag.
bool IsMacOriginStack() { return gHeaderKeepsMacConventions || gWhiteFirst; }
bool IsPaletteWhiteFirst() { return gWhiteFirst; }
void SetStackMacFlag(bool keepsMacConventions) { gHeaderKeepsMacConventions = keepsMacConventions; }
void ResetStackFormatState() {
    gHeaderKeepsMacConventions = false;
    gWhiteFirst = false;
    gWhiteFirstDecided = false;
}

void NoteBackgroundColorTable(const uint8_t *table, uint32_t size) {
    // A table under 16 bytes (head plus one entry) leaves the test open, so a later table can
    // still decide it.
    if (gWhiteFirstDecided || size < kColorTableHeaderSize + kColorEntrySize) return;
    const uint8_t *first = table + kColorTableHeaderSize;
    // The entry's first word is its value, so the colours start at +2. They are read big-endian
    // because colour tables keep their stored order in memory.
    gWhiteFirst =
        ReadBE16(first + 2) == 0xFFFF && ReadBE16(first + 4) == 0xFFFF && ReadBE16(first + 6) == 0xFFFF;
    gWhiteFirstDecided = true;
}

void ConvertNameIn(uint8_t *name, uint32_t capacity) { ConvertNameText(name, capacity, true); }
void ConvertNameOut(uint8_t *name, uint32_t capacity) { ConvertNameText(name, capacity, false); }

void SwapStackHeader(uint8_t *header) {
    // Bytes 0x1C to 0x2F are skipped, which keeps the password at 0x20 exactly as stored.
    for (uint32_t offset = 0x00; offset <= 0x1A; offset += 2) Swap16(header + offset);
    for (uint32_t offset = 0x30; offset <= 0x3A; offset += 2) Swap16(header + offset);
    Swap32(header + kStackResourceOffsetOffset);
    Swap32(header + kStackResourceCountOffset);
    Swap32(header + kStackResourceSeedOffset);
    for (uint32_t offset = 0x48; offset <= 0x4E; offset += 2) Swap16(header + offset);
}

void SwapStackHeaderIn(uint8_t *header) {
    // The swap comes first because the flag below is read in the machine's order.
    SwapStackHeader(header);
    gWhiteFirst = false;
    gWhiteFirstDecided = false;
    gHeaderKeepsMacConventions = (ReadHost16(header + kStackFlagsOffset) & kStackFlagMacConventions) != 0;
}

void SwapCardHeader(uint8_t *card) {
    // The 32-bit length at 0x02 is swapped separately, and the run-time reference at 0x18 and the
    // name at 0x20 are left alone.
    static const uint8_t kWords[] = {0x00, 0x06, 0x08, 0x0A, 0x10, 0x12, 0x14,
                                     0x16, 0x30, 0x32, 0x34, 0x36, 0x38};
    SwapWords(card, kWords, sizeof kWords);
    Swap32(card + kCardLengthOffset);
}

void SwapBackgroundHeader(uint8_t *block) {
    Swap16(block + kBackgroundHeaderValueOffset);
    Swap16(block + kBackgroundPictureKindOffset);
    Swap16(block + kBackgroundFlagsOffset);
    Swap32(block + kBackgroundBlockSizeOffset);
    Swap32(block + kBackgroundColorTableSizeOffset);
}

void SwapItemHeader(uint8_t *item) {
    Swap16(item + kItemKindOffset);
    Swap16(item + kItemIdOffset);
    SwapMacRect(item + kItemRectOffset);
    Swap32(item + kItemLengthOffset);
    Swap16(item + kItemFlagsOffset);
}

void SwapGraphicHeader(uint8_t *item) {
    // 0x16 is absent because SwapItemHeader already turns the flags there; a second swap would
    // undo it.
    static const uint8_t kWords[] = {0x10, 0x12, 0x14, 0x18, 0x1C, 0x36, 0x38, 0x3A, 0x4A};
    SwapWords(item, kWords, sizeof kWords);
    SwapMacRect(item + kGraphicSecondRectOffset);
    Swap32(item + kGraphicTrailerSizeOffset);
}

void SwapTextHeader(uint8_t *item) {
    Swap32(item + 0x10);
    Swap16(item + 0x14);
    // Starts at 0x18 since the flags word at 0x16 belongs to SwapItemHeader.
    for (uint32_t offset = 0x18; offset <= 0x26; offset += 2) Swap16(item + offset);
    Swap32(item + 0x28);
    Swap16(item + 0x2C);
    Swap32(item + 0x2E);
    Swap16(item + 0x32);
    Swap32(item + 0x34);
    for (uint32_t offset = 0x38; offset <= 0x46; offset += 2) Swap16(item + offset);
    Swap16(item + 0x58);
    Swap16(item + kTextActionOffset);
    Swap16(item + kTextCursorOffset);
}

void SwapTextBlockHeader(uint8_t *block) {
    Swap16(block + kTextBlockTagOffset);
    Swap16(block + kTextBlockCardIdOffset);
    Swap16(block + kTextBlockFlagsOffset);
    Swap16(block + 6);
    Swap32(block + kTextBlockTextLengthOffset);
    Swap32(block + kTextBlockSizeOffset);
}

// ---- the walker

uint32_t MinimumItemLength(uint16_t kind) {
    switch (kind) {
    case kItemKindGraphic: return kGraphicHeadSize;
    case kItemKindButton: return 0x88;
    case kItemKindText: return kTextHeadSize;
    // Unknown kinds are not rejected: with a valid length the walker steps over them.
    default: return kItemHeadSize;
    }
}

bool LocateFirstItem(const uint8_t *card, uint32_t size, FieldOrder order, uint32_t *offset) {
    if (size < kEmptyCardSize) return false;
    // The card header and background header are read in the same order, so both must be in the
    // same form.
    uint16_t kind = Read16(card + kCardBackgroundKindOffset, order);
    *offset = kCardHeaderSize;
    if (kind != kBackgroundOwn && kind != kBackgroundOwnAlternate) return true;
    if (size - kCardHeaderSize < kBackgroundHeaderSize) return false;
    uint32_t blockSize = Read32(card + kCardHeaderSize + kBackgroundBlockSizeOffset, order);
    // Compared with the bytes left, which cannot wrap after the size checks. In a 200-byte card
    // 104 remain, so a block of 80 puts the first item at 176.
    if (blockSize < kBackgroundHeaderSize || blockSize > size - kCardHeaderSize) return false;
    *offset = kCardHeaderSize + blockSize;
    return true;
}

int CheckItemAt(const uint8_t *card, uint32_t size, uint32_t offset, FieldOrder order, ItemSpot *item) {
    // Testing offset > size first keeps size - offset from wrapping.
    if (offset > size || size - offset < kCardEndMarkSize) return -1;
    uint16_t kind = Read16(card + offset + kItemKindOffset, order);
    // Tested before the 24-byte head check, because the end mark has only 4 bytes.
    if (kind == kItemKindEnd) return 0;
    if (size - offset < kItemHeadSize) return -1;
    uint32_t length = Read32(card + offset + kItemLengthOffset, order);
    // In a 180-byte card, a graphic of length 80 at 96 fits the 84 bytes left, and the next step
    // finds the end mark at 176.
    if (length < MinimumItemLength(kind) || length > size - offset) return -1;
    *item = {offset, kind, length};
    return 1;
}

bool FindCardEnd(const uint8_t *card, uint32_t size, uint32_t *endOffset) {
    uint32_t offset;
    if (!LocateFirstItem(card, size, FieldOrder::Memory, &offset)) return false;
    // The loop ends because each accepted item is at least 24 bytes long and stays inside the
    // card. On failure endOffset is not written.
    for (;;) {
        ItemSpot item;
        int found = CheckItemAt(card, size, offset, FieldOrder::Memory, &item);
        if (found < 0) return false;
        if (found == 0) break;
        offset += item.length;
    }
    *endOffset = offset;
    return true;
}
