// Stack header and card records: the head conversions, the Mac-convention state of the stack being read or
// open and the character set of item names, and the item walker every pass over a card goes through.
#include "stack/stack_format.h"

#include "core/byteorder.h"
#include "stack/record_fields.h"

namespace {
bool gHeaderKeepsMacConventions = false;
bool gWhiteFirst = false;
bool gWhiteFirstDecided = false;

// The Windows code of each Mac Roman byte 0x80..0xFF; a one-to-one mapping of those bytes onto themselves.
const uint8_t kMacToWindows[128] = {
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8, // 80
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC, // 90
    0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95, 0xB6, 0xDF, 0xAE, 0xA9, 0x99, 0xB4, 0xA8, 0xAD, 0xC6, 0xD8, // A0
    0x81, 0xB1, 0xB2, 0xB3, 0xA5, 0xB5, 0xF0, 0x8D, 0x8A, 0x9A, 0xBA, 0xBE, 0xBC, 0xBD, 0xE6, 0xF8, // B0
    0xBF, 0xA1, 0xAC, 0xDD, 0x83, 0xA6, 0xD0, 0xAB, 0xBB, 0x85, 0x8E, 0xC0, 0xC3, 0xD5, 0x8C, 0x9C, // C0
    0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0xD7, 0xFF, 0x9F, 0x8F, 0xA4, 0x8B, 0x9B, 0xDE, 0xFE, // D0
    0x87, 0xB7, 0x82, 0x84, 0x89, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4, // E0
    0xAA, 0xD2, 0xDA, 0xDB, 0xD9, 0xA0, 0x88, 0x98, 0xAF, 0x90, 0x9D, 0x80, 0xB8, 0xFD, 0xB9, 0x9E, // F0
};

void ConvertNameText(uint8_t *name, uint32_t capacity, bool toWindows) {
    static uint8_t windowsToMac[128];
    static bool reverseBuilt = false;
    if (!reverseBuilt) {
        for (int i = 0; i < 128; i++) windowsToMac[kMacToWindows[i] - 0x80] = uint8_t(0x80 + i);
        reverseBuilt = true;
    }
    if (capacity == 0 || !IsMacOriginStack()) return;
    // A damaged count never takes the conversion past the field.
    uint32_t count = name[0] < capacity ? name[0] : capacity - 1;
    const uint8_t *table = toWindows ? kMacToWindows : windowsToMac;
    for (uint32_t i = 1; i <= count; i++)
        if (name[i] >= 0x80) name[i] = table[name[i] - 0x80];
}

void SwapWords(uint8_t *record, const uint8_t *offsets, int count) {
    for (int i = 0; i < count; i++) SwapField16(record + offsets[i]);
}

uint16_t Read16(const uint8_t *p, FieldOrder order) {
    return order == FieldOrder::Stored ? ReadBE16(p) : ReadHost16(p);
}
uint32_t Read32(const uint8_t *p, FieldOrder order) {
    return order == FieldOrder::Stored ? ReadBE32(p) : ReadHost32(p);
}
} // namespace

bool IsMacOriginStack() { return gHeaderKeepsMacConventions || gWhiteFirst; }
bool IsPaletteWhiteFirst() { return gWhiteFirst; }
void SetStackMacFlag(bool keepsMacConventions) { gHeaderKeepsMacConventions = keepsMacConventions; }
void ResetStackFormatState() {
    gHeaderKeepsMacConventions = false;
    gWhiteFirst = false;
    gWhiteFirstDecided = false;
}

void NoteBackgroundColorTable(const uint8_t *table, uint32_t size) {
    if (gWhiteFirstDecided || size < kColorTableHeaderSize + kColorEntrySize) return;
    const uint8_t *first = table + kColorTableHeaderSize;
    gWhiteFirst =
        ReadBE16(first + 2) == 0xFFFF && ReadBE16(first + 4) == 0xFFFF && ReadBE16(first + 6) == 0xFFFF;
    gWhiteFirstDecided = true;
}

void ConvertNameIn(uint8_t *name, uint32_t capacity) { ConvertNameText(name, capacity, true); }
void ConvertNameOut(uint8_t *name, uint32_t capacity) { ConvertNameText(name, capacity, false); }

void SwapMacRect(uint8_t *rect) { SwapMacRectField(rect); }

void SwapStackHeader(uint8_t *header) {
    for (uint32_t offset = 0x00; offset <= 0x1A; offset += 2) SwapField16(header + offset);
    for (uint32_t offset = 0x30; offset <= 0x3A; offset += 2) SwapField16(header + offset);
    SwapField32(header + kStackResourceOffsetOffset);
    SwapField32(header + kStackResourceCountOffset);
    SwapField32(header + kStackResourceSeedOffset);
    for (uint32_t offset = 0x48; offset <= 0x4E; offset += 2) SwapField16(header + offset);
}

void SwapStackHeaderIn(uint8_t *header) {
    SwapStackHeader(header);
    gWhiteFirst = false;
    gWhiteFirstDecided = false;
    gHeaderKeepsMacConventions = (ReadHost16(header + kStackFlagsOffset) & kStackFlagMacConventions) != 0;
}

void SwapCardHeader(uint8_t *card) {
    static const uint8_t kWords[] = {0x00, 0x06, 0x08, 0x0A, 0x10, 0x12, 0x14,
                                     0x16, 0x30, 0x32, 0x34, 0x36, 0x38};
    SwapWords(card, kWords, sizeof kWords);
    SwapField32(card + kCardLengthOffset);
}

void SwapBackgroundHeader(uint8_t *block) {
    SwapField16(block + kBackgroundHeaderValueOffset);
    SwapField16(block + kBackgroundPictureKindOffset);
    SwapField16(block + kBackgroundFlagsOffset);
    SwapField32(block + kBackgroundBlockSizeOffset);
    SwapField32(block + kBackgroundColorTableSizeOffset);
}

void SwapItemHeader(uint8_t *item) {
    SwapField16(item + kItemKindOffset);
    SwapField16(item + kItemIdOffset);
    SwapMacRectField(item + kItemRectOffset);
    SwapField32(item + kItemLengthOffset);
    SwapField16(item + kItemFlagsOffset);
}

void SwapGraphicHeader(uint8_t *item) {
    static const uint8_t kWords[] = {0x10, 0x12, 0x14, 0x18, 0x1C, 0x36, 0x38, 0x3A, 0x4A};
    SwapWords(item, kWords, sizeof kWords);
    SwapMacRectField(item + kGraphicSecondRectOffset);
    SwapField32(item + kGraphicTrailerSizeOffset);
}

void SwapTextHeader(uint8_t *item) {
    SwapField32(item + 0x10);
    SwapField16(item + 0x14);
    for (uint32_t offset = 0x18; offset <= 0x26; offset += 2) SwapField16(item + offset);
    SwapField32(item + 0x28);
    SwapField16(item + 0x2C);
    SwapField32(item + 0x2E);
    SwapField16(item + 0x32);
    SwapField32(item + 0x34);
    for (uint32_t offset = 0x38; offset <= 0x46; offset += 2) SwapField16(item + offset);
    SwapField16(item + 0x58);
    SwapField16(item + kTextActionOffset);
    SwapField16(item + kTextCursorOffset);
}

void SwapTextBlockHeader(uint8_t *block) {
    SwapField16(block + kTextBlockTagOffset);
    SwapField16(block + kTextBlockCardIdOffset);
    SwapField16(block + kTextBlockFlagsOffset);
    SwapField16(block + 6);
    SwapField32(block + kTextBlockTextLengthOffset);
    SwapField32(block + kTextBlockSizeOffset);
}

// ---- the walker

uint32_t MinimumItemLength(uint16_t kind) {
    switch (kind) {
    case kItemKindGraphic: return kGraphicHeadSize;
    case kItemKindButton: return 0x88;
    case kItemKindText: return kTextHeadSize;
    default: return kItemHeadSize;
    }
}

bool LocateFirstItem(const uint8_t *card, uint32_t size, FieldOrder order, uint32_t *offset) {
    if (size < kEmptyCardSize) return false;
    uint16_t kind = Read16(card + kCardBackgroundKindOffset, order);
    *offset = kCardHeaderSize;
    if (kind != kBackgroundOwn && kind != kBackgroundOwnAlternate) return true;
    if (size - kCardHeaderSize < kBackgroundHeaderSize) return false;
    uint32_t blockSize = Read32(card + kCardHeaderSize + kBackgroundBlockSizeOffset, order);
    if (blockSize < kBackgroundHeaderSize || blockSize > size - kCardHeaderSize) return false;
    *offset = kCardHeaderSize + blockSize;
    return true;
}

int CheckItemAt(const uint8_t *card, uint32_t size, uint32_t offset, FieldOrder order, ItemSpot *item) {
    if (offset > size || size - offset < kCardEndMarkSize) return -1;
    uint16_t kind = Read16(card + offset + kItemKindOffset, order);
    if (kind == kItemKindEnd) return 0;
    if (size - offset < kItemHeadSize) return -1;
    uint32_t length = Read32(card + offset + kItemLengthOffset, order);
    if (length < MinimumItemLength(kind) || length > size - offset) return -1;
    *item = {offset, kind, length};
    return 1;
}

bool FindCardEnd(const uint8_t *card, uint32_t size, uint32_t *endOffset) {
    uint32_t offset;
    if (!LocateFirstItem(card, size, FieldOrder::Memory, &offset)) return false;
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
