// Stored action records: the ActionBlock of buttons, 'Actn' resources and the action part of 'Hlnk'
// resources, a 136-byte head followed by tagged ActionEntry records of a 32-byte head and their data. After
// reading, a block is turned in place into its in-memory form (stored paths become even-padded path
// records, lengths and pad flags follow them); writing converts copies and leaves the block as it was.
#pragma once

#include "core/memref.h"
#include "platform/files/files.h"
#include "platform/types.h"
#include "stack/record_sink.h"

#include <cstdint>

// ---- ActionBlock head (136 bytes; the first 24 are an item's common head)
constexpr uint32_t kActionHeadSize = 0x88;
constexpr uint32_t kActionTotalLengthOffset = 0x0C; // u32 head plus every entry
constexpr uint32_t kActionTargetCardOffset = 0x10;
constexpr uint32_t kActionTransitionOffset = 0x12;
constexpr uint32_t kActionFlagsOffset = 0x14;
constexpr uint32_t kActionItemFlagsOffset = 0x16;
constexpr uint32_t kActionTimerDelayOffset = 0x18;
constexpr uint32_t kActionTimerModeOffset = 0x1A;
constexpr uint32_t kButtonNameOffset = 0x1C; // PString, 32 bytes
constexpr uint32_t kButtonNameSize = 32;
constexpr uint32_t kButtonStyleOffset = 0x3C;
constexpr uint32_t kButtonScoringOffset = 0x3E;
constexpr uint32_t kButtonFlagsOffset = 0x40;
constexpr uint32_t kButtonTextColorOffset = 0x42;
constexpr uint32_t kButtonFillColorOffset = 0x44;
constexpr uint32_t kTransitionSpeedOffset = 0x4C;
constexpr uint32_t kButtonIconOffset = 0x4E;
constexpr uint32_t kButtonCursorOffset = 0x50;
constexpr uint32_t kButtonEffectOffset = 0x52;
constexpr uint32_t kButtonFontIdOffset = 0x54;
constexpr uint32_t kButtonFontSizeOffset = 0x56; // the stored size in device pixels, i16 (see below)
constexpr uint32_t kButtonTextStyleOffset = 0x58;

// ---- ActionEntry head (32 bytes)
constexpr uint32_t kEntryHeadSize = 0x20;
constexpr uint32_t kEntryKindOffset = 0x00;
constexpr uint32_t kEntryIdOffset = 0x02;
constexpr uint32_t kEntryRectOffset = 0x04;
constexpr uint32_t kEntryLengthOffset = 0x0C;         // u32, head included
constexpr uint32_t kEntryFlagsOffset = 0x16;          // 0x200 one pad byte ends the entry
constexpr uint32_t kLaunchFirstPathSizeOffset = 0x12; // kind 59: u32 size of the first path
constexpr uint32_t kFrameListOffset = 0x20;           // kind 56: 18-byte frame-list header
constexpr uint32_t kFrameListHeaderSize = 18;
constexpr uint32_t kFrameCountOffset = 0x28;
constexpr uint32_t kFirstFrameOffset = 0x32;
constexpr uint32_t kFrameHeadSize = 12;       // u16 at 0, u32 frame size at 8
constexpr uint32_t kSpriteMagic = 0x53707274; // 'Sprt'
constexpr uint32_t kShapeEntrySize = 0x28; // kind 130: data u16 0x20, 0x22, then left and top at 0x24, 0x26

enum : uint16_t {
    kEntryZep = 51,
    kEntryAnimation = 56,
    kEntryLaunch = 59,
    kEntryStackLink = 60,
    kEntryUrl = 61,
    kEntryLogo = 64,
    kEntrySoundFile = 82,
    kEntrySoundResource = 83,
    kEntryMovie = 89,
    kEntryLaserdisc = 119,
    kEntry129 = 129,
    kEntryShape = 130,
    // An entry that could not be converted is kept as it was stored: in memory its kind is this one, its
    // length counts two more bytes, and those two bytes, right after the head, hold the stored kind. No code
    // acts on it; it is written back byte for byte. A stored entry of this kind is kept the same way.
    kEntryKeptAsStored = 0xFFFF,
};
constexpr uint32_t kKeptKindOffset = kEntryHeadSize; // the stored kind of a kept entry (2 bytes, as stored)

// ---- font size. The head keeps the size as stored (device pixels at the authoring screen, signed); the
// size in points is worked out when asked, so a size nobody edits is written back exactly as read.
int16_t FontSizeFromStored(int16_t stored, int dpi); // round(|stored| x 72 / dpi), half up
// The stored value for a size in points: the old one when it already gives that size, else
// round(size x dpi / 72) with the old value's sign.
int16_t FontSizeToStored(int16_t points, int16_t oldStored, int dpi);
int16_t GetButtonFontSize(const uint8_t *head); // points at the display's vertical dots per inch
void SetButtonFontSize(uint8_t *head, int16_t points);

// ---- conversions
void SwapButtonHeader(uint8_t *head); // the button fields, both directions
void SwapFrameListHeader(uint8_t *header);
// The head fields of one entry kind other than its kind and length (both directions).
void SwapEntryHeader(uint8_t *entry, uint16_t kind);
// A whole block after reading (common head included); the block may grow. 0, -1 damaged, 16 no memory.
int16_t SwapButtonIn(MemRef block, uint32_t headOffset);
// One entry whose kind and length are converted already; the block's total length is the caller's to raise.
int16_t SwapAnimationEntryIn(MemRef block, uint32_t entryOffset);
int16_t ConvertLaunchEntryIn(MemRef block, uint32_t entryOffset);
int16_t ConvertPathEntryIn(MemRef block, uint32_t entryOffset);

// ---- writers: block is the in-memory bytes (size of them), offset the head's
// The bytes by which the action block at offset is held longer than it is stored: two for each kept entry.
uint32_t KeptEntryBytes(const uint8_t *block, uint32_t size, uint32_t offset);
int16_t WriteButton(const uint8_t *block, uint32_t size, uint32_t offset, RecordSink *out);
// One entry at entryOffset of the block whose head is at offset; each checks the entry against the block.
int16_t WriteZepEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                      RecordSink *out);
int16_t WriteAnimationEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                            RecordSink *out);
int16_t WriteLaunchEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                         RecordSink *out);
int16_t WriteStackLinkEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                            RecordSink *out);
int16_t WriteUrlEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                      RecordSink *out);
int16_t WriteLogoEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                       RecordSink *out);
int16_t WriteSoundEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                        RecordSink *out);
int16_t WriteMovieEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                        RecordSink *out);
int16_t WriteLaserdiscEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                            RecordSink *out);
int16_t WriteEntry129(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                      RecordSink *out);
int16_t WriteShapeEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                        RecordSink *out);

// Used by the card conversion, whose walk has converted the button's common head already.
struct BlockView;
int16_t SwapButtonBodyIn(BlockView *view, uint32_t headOffset);
