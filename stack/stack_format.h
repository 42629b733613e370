// Stack file format: the 128-byte stack header, card records with their 96-byte header, the background
// block, the item records of the three kinds and the text block heads, as byte offsets into the records.
// A stack file is big-endian with Mac rectangles; after reading, each record is turned in place into its
// in-memory form (numbers in the machine's order, rectangles left, top, right, bottom, names in the Windows
// character set, stored paths as path records) and turned back in a copy when written. One walker over a
// card's items, which checks every length against the card, serves the reader, the writer and the item walk.
#pragma once

#include "core/memref.h"
#include "platform/files/files.h"
#include "platform/types.h"
#include "stack/record_sink.h"

#include <cstdint>

// Status codes of the record conversions and writers.
constexpr int16_t kRecordOk = 0;
constexpr int16_t kRecordDamaged = -1;  // a length or offset leaves its record: the stack's read error
constexpr int16_t kRecordNoMemory = 16; // a block could not be made or grown
constexpr int16_t kPathTooLong = -1;    // a path or name longer than 255 characters cannot be stored

// ---- stack header (128 bytes)
constexpr uint32_t kStackHeaderSize = 128;
constexpr uint32_t kStackAutoSaveOffset = 0x00;
constexpr uint32_t kStackMadeByExperiencedOffset = 0x02; // 1 when made in experienced-user mode
constexpr uint32_t kStackCardCountOffset = 0x04;
constexpr uint32_t kStackReservedSmallOffset = 0x06; // at most 255
constexpr uint32_t kStackVersionOffset = 0x08;       // 5 written, 4 or 5 accepted
constexpr uint32_t kStackNextCardIdOffset = 0x0A;
constexpr uint32_t kStackNextItemIdOffset = 0x0C;
constexpr uint32_t kStackFlagsOffset = 0x0E;
constexpr uint32_t kStackDepthOffset = 0x10;
constexpr uint32_t kStackTimersAndLinksOffset = 0x14; // automatic timers and hyperlinks are on (nonzero)
constexpr uint32_t kStackFirstStartOffset = 0x16; // reserved; new stacks made on a first start set it to 1
constexpr uint32_t kStackLockedOffset = 0x18;
constexpr uint32_t kStackShowCardNumberOffset = 0x1A; // the card number in the frame title
constexpr uint32_t kStackPasswordOffset = 0x20;       // 16 bytes, kept exactly as stored
constexpr uint32_t kStackPasswordSize = 16;
constexpr uint32_t kStackBackdropModeOffset = 0x30;
constexpr uint32_t kStackBackdropColorOffset = 0x32; // a 1-based palette index (1..256)
constexpr uint32_t kStackScreenFlagsOffset = 0x36;   // bit 0 keeps the caption and menu bar in full screen
constexpr uint32_t kStackCardWidthOffset = 0x38;
constexpr uint32_t kStackCardHeightOffset = 0x3A;
constexpr uint32_t kStackResourceOffsetOffset = 0x3C; // u32 file offset of the resource area
constexpr uint32_t kStackResourceCountOffset = 0x40;  // u32
constexpr uint32_t kStackResourceSeedOffset = 0x44;   // u32
constexpr uint32_t kStackArriveActionOffset = 0x48;
constexpr uint32_t kStackLeaveActionOffset = 0x4A;
constexpr uint32_t kStackCursorOffset = 0x4C;
constexpr uint32_t kStackClickActionOffset = 0x4E;
constexpr uint16_t kStackFlagSkipPurge = 0x01, kStackFlagIgnoreClicks = 0x02,
                   kStackFlagJpegBackgrounds = 0x04, kStackFlagMacConventions = 0x10;

// ---- card record: 96-byte header, background block, items, end mark 00 00 FA CE
constexpr uint32_t kCardHeaderSize = 0x60;
constexpr uint32_t kCardIdOffset = 0x00;
constexpr uint32_t kCardLengthOffset = 0x02; // u32, header through end mark
constexpr uint32_t kCardBackgroundKindOffset = 0x06;
constexpr uint32_t kCardMasterIdOffset = 0x08;
constexpr uint32_t kCardFlagsOffset = 0x0A; // bit 0 deleted, bit 3 locked, bit 7 marked
constexpr uint32_t kCardMenuBarOffset = 0x10;
constexpr uint32_t kCardDepthOffset = 0x12;
constexpr uint32_t kCardWidthOffset = 0x14;
constexpr uint32_t kCardHeightOffset = 0x16;
constexpr uint32_t kCardAnswerRefOffset = 0x18; // run-time reference, never converted
constexpr uint32_t kCardNameOffset = 0x20;      // PString, 16 bytes
constexpr uint32_t kCardArriveActionOffset = 0x30;
constexpr uint32_t kCardLeaveActionOffset = 0x32;
constexpr uint32_t kCardClickActionOffset = 0x34;
constexpr uint32_t kCardCursorOffset = 0x36;
constexpr uint32_t kCardEndMarkSize = 4;
constexpr uint32_t kEmptyCardSize = kCardHeaderSize + kCardEndMarkSize; // 100
constexpr uint16_t kEndMarkWord = 0xFACE;
constexpr uint16_t kBackgroundNone = 0, kBackgroundOwn = 1, kBackgroundOwnAlternate = 2, kBackgroundGroup = 3;

// ---- background block (at card offset 0x60): 24-byte header, ColorTable, image, pad byte
constexpr uint32_t kBackgroundHeaderSize = 24;
constexpr uint32_t kBackgroundHeaderValueOffset = 0x00; // 8
constexpr uint32_t kBackgroundPictureKindOffset = 0x02;
constexpr uint32_t kBackgroundFlagsOffset = 0x0A;          // 0x200 one pad byte ends the block
constexpr uint32_t kBackgroundBlockSizeOffset = 0x0C;      // u32
constexpr uint32_t kBackgroundColorTableSizeOffset = 0x10; // u32
constexpr uint16_t kPictureKindPlain = 1, kPictureKindCompressed = 2, kPictureKindJpeg = 3;
constexpr uint32_t kImagePrefixSize =
    16; // picture kind 2: fill word, trimmed count, fill word, trimmed count
constexpr uint32_t kImagePrefixStartCountOffset = 4, kImagePrefixEndCountOffset = 12;
// ColorTable: u32 seed, u16 flags, u16 count - 1, entries of u16 value, red, green, blue (kept big-endian)
constexpr uint32_t kColorTableHeaderSize = 8, kColorEntrySize = 8;

// ---- item records: the 24-byte common head
constexpr uint32_t kItemHeadSize = 24;
constexpr uint32_t kItemKindOffset = 0x00;
constexpr uint32_t kItemIdOffset = 0x02;
constexpr uint32_t kItemRectOffset = 0x04;
constexpr uint32_t kItemLengthOffset = 0x0C;
constexpr uint32_t kItemFlagsOffset = 0x16;
constexpr uint16_t kItemKindEnd = 0, kItemKindGraphic = 16, kItemKindButton = 48, kItemKindText = 96;
constexpr uint16_t kItemFlagDeleted = 0x01, kItemFlagShared = 0x10, kItemFlagHidden = 0x20,
                   kItemFlagLinked = 0x40, kItemFlagPadded = 0x200;
constexpr uint16_t kPadFlag = 0x200; // the same bit in blocks, items, text blocks and action entries

// ---- graphic object (kind 16), 80-byte head
constexpr uint32_t kGraphicHeadSize = 80;
constexpr uint32_t kGraphicSecondRectOffset = 0x1E;
constexpr uint32_t kGraphicNameOffset = 0x26; // PString, 16 bytes
constexpr uint32_t kGraphicActionOffset = 0x38;
constexpr uint32_t kGraphicCursorOffset = 0x3A;
constexpr uint32_t kGraphicTrailerSizeOffset = 0x3C; // u32
constexpr uint32_t kGraphicTrailerHeadSize = 8;      // u16 width, u16 height, two u16 zero in memory

// ---- text object (kind 96), 128-byte head, then text blocks
constexpr uint32_t kTextHeadSize = 128;
constexpr uint32_t kTextNameOffset = 0x48; // PString, 16 bytes
constexpr uint32_t kTextActionOffset = 0x66;
constexpr uint32_t kTextCursorOffset = 0x68;
// TextBlock head: u16 tag 99, u16 card id, u16 flags (0x200 pad), u16 0, u32 text length, u32 block size
constexpr uint32_t kTextBlockHeadSize = 16;
constexpr uint32_t kTextBlockTagOffset = 0;
constexpr uint32_t kTextBlockCardIdOffset = 2;
constexpr uint32_t kTextBlockFlagsOffset = 4;
constexpr uint32_t kTextBlockTextLengthOffset = 8;
constexpr uint32_t kTextBlockSizeOffset = 12;
constexpr uint16_t kTextBlockTag = 99;

constexpr uint32_t kNameFieldSize = 16; // card, graphic and text object names: at most 15 characters

// ---- the stack being read or open
// IsMacOriginStack: names are in Mac Roman in the file (header flag 0x10, or the white-first test).
bool IsMacOriginStack();
bool IsPaletteWhiteFirst();
// Flag 0x10 of the header of the stack being read or open; a new untitled stack has none and no test.
void SetStackMacFlag(bool keepsMacConventions);
void ResetStackFormatState();
// While a stack is read, the first card whose background block has a colour table decides the white-first
// test: true when that table's first entry is white. Later tables change nothing.
void NoteBackgroundColorTable(const uint8_t *table, uint32_t size);

// Names of items: Mac Roman <-> Windows when the stack keeps Mac conventions; capacity is the field's size.
void ConvertNameIn(uint8_t *name, uint32_t capacity);
void ConvertNameOut(uint8_t *name, uint32_t capacity);

// ---- head conversions (each serves both directions; rectangles go through SwapMacRect of core/strings.h)
void SwapStackHeader(uint8_t *header);
void SwapStackHeaderIn(uint8_t *header); // also clears the white-first test and takes the Mac flag
void SwapCardHeader(uint8_t *card);
void SwapBackgroundHeader(uint8_t *block);
void SwapItemHeader(uint8_t *item);
void SwapGraphicHeader(uint8_t *item);
void SwapTextHeader(uint8_t *item);
void SwapTextBlockHeader(uint8_t *block);

// ---- the item walker
enum class FieldOrder { Stored, Memory };
struct ItemSpot {
    uint32_t offset; // from the card's start
    uint16_t kind;
    uint32_t length; // at least the head of its kind, and inside the card
};
// The smallest record an item of this kind can be (its head).
uint32_t MinimumItemLength(uint16_t kind);
// Where the first item starts: after the background block when the card holds one (kinds 1 and 2). False
// when the card is shorter than its header and end mark, or the block leaves the card.
bool LocateFirstItem(const uint8_t *card, uint32_t size, FieldOrder order, uint32_t *offset);
// The item at offset: 1 an item (in *item), 0 the end mark (all 4 bytes inside the card), -1 damaged (a
// length below the kind's head, past the card, or no end mark before the card ends).
int CheckItemAt(const uint8_t *card, uint32_t size, uint32_t offset, FieldOrder order, ItemSpot *item);
// Offset of the end mark of a card in memory; false for a damaged card.
bool FindCardEnd(const uint8_t *card, uint32_t size, uint32_t *endOffset);
