// Card record operations: a card's background picture stored as a block of its record, background groups
// taken apart, cards deleted with their confirmations, and the change flags of the card background.
//
// A background block is a 24-byte header, a ColorTable and the picture data (picture kind 2: the 16-byte
// prefix of the trimmed runs, then one LZRW1 block), one pad byte when the data is odd. Storing builds the
// new block beside the card and swaps it in with one edit, so a failure keeps the old picture.
#pragma once

#include "core/memref.h"

#include <cstdint>

// ---- change flags of the card background (the stack-changed flag is the model's)
constexpr uint16_t kCardBackgroundEdited = 0x01, kCardBackgroundConverted = 0x04;
uint16_t GetCardBackgroundChanges();
void MarkCardBackgroundChanged(uint16_t flags); // adds the flags
void ClearCardBackgroundChanges();
// Card background edited and the stack changed (an erase, a paint).
void SetModified();

// ---- background blocks
// The size of a full colour table at the stack's depth: 8 + 8 x 2^depth, with at most 256 entries.
uint32_t ColorTableSizeForDepth();
// Replaces the card's background block by one holding colorTable (none: the application palette's) and the
// picture data image (picture kind 2). A group member is left alone (0). 0, or 16 when memory fails; the
// card is unchanged then.
int16_t StoreBackgroundBlock(MemRef card, MemRef image, MemRef colorTable);
// Puts a colour table (none: the application palette's) after the header of the card's block, replacing the
// one there, and brings the block size and colour-table size fields up to date. *size gets the table's size.
// 0, -1 for a card without a block, 16 when memory fails.
int16_t InsertBackgroundColorTable(MemRef card, MemRef colorTable, uint32_t *size);
// The card record's length field set to its block's size, after its bytes were replaced.
void UpdateCardLength(MemRef card);
// Where the card's block is and how large it is; false for a card without a sound block.
bool FindBackgroundBlock(MemRef card, uint32_t *blockSize);

// ---- groups
// Takes the card out of its background group, or dissolves the group of a master: the first member takes
// the master's picture and shared items and becomes the master of the rest.
void UngroupCard(MemRef card);
// Copies the source's own shared items to the front of the destination's items, each with a new item id.
void CopyGroupItems(MemRef source, MemRef destination);

// ---- deleting cards
// Buttons of every card that go to the card of that id (go-to-card flag, target id). Mode 1 marks them
// deleted, mode 2 clears that mark, 0 only counts. Buttons that go into another stack do not count.
uint16_t CountCardLinks(uint16_t cardId, int mode);
// The questions before a delete (alerts 2217 and 2219 with ask); true when the card was marked deleted.
bool ConfirmDeleteCard(uint16_t cardId, bool ask);
// The card shown after deleting the card at a position: the nearest card before it that is not deleted,
// going round to the last; 0 when there is none.
uint16_t CardPositionAfterDelete(uint16_t position);
// Deletes the card and arrives at the card before it (the last one for the first card).
void DeleteCardById(uint16_t cardId, bool ask);
// The Delete Card command: a locked card asks first (alert 2211); the only card leaves a blank card behind.
void DeleteCurrentCard(bool ask);
