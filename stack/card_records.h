// Card records after reading and for writing: each card turned into its in-memory form once it is read, and
// the writers of the stack header, cards, graphic objects and text objects onto a record sink (in-memory
// records are never changed; conversions are made in copies).
#pragma once

#include "core/memref.h"
#include "stack/record_sink.h"

#include <cstdint>

// ---- conversion after reading
// Turns a card just read into its in-memory form; the block may change size when paths do. 0, -1 for a
// damaged card, 16 when memory fails.
int16_t SwapCardIn(MemRef card);
// A background block of a card just read (its header and a compressed picture's prefix counts); ownPicture:
// the block is the card's own, and its colour table may decide the white-first test.
int16_t SwapBackgroundIn(uint8_t *block, uint32_t blockSize, bool ownPicture);
// Checks a background block in memory from its header: colour table and image inside the block, a
// compressed picture with its prefix. *imageOffset gets the image's offset in the block.
bool CheckBackgroundBlock(const uint8_t *block, uint32_t blockSize, uint32_t *imageOffset);
// One item whose common head is already converted.
int16_t SwapGraphicIn(MemRef card, uint32_t itemOffset);
int16_t SwapTextObjectIn(MemRef card, uint32_t itemOffset);

// ---- writers
// Writes the header with the card count, the Mac-convention flag and the resource area filled in (count 0
// and seed 1 without a resource store). While the white-first test is true flag 0x10 is set in *header too.
int16_t WriteStackHeader(uint8_t *header, uint16_t cardCount, uint32_t resourceAreaOffset,
                         uint32_t resourceCount, uint32_t resourceSeed, RecordSink *out);
// The card's stored bytes; its length field counts exactly what is written (through the end mark).
int16_t WriteCard(const uint8_t *card, uint32_t size, RecordSink *out);
// The number of bytes WriteCard writes for this card; 0 for a damaged card.
uint32_t StoredCardLength(const uint8_t *card, uint32_t size);
int16_t WriteGraphicObject(const uint8_t *card, uint32_t size, uint32_t itemOffset, RecordSink *out);
int16_t WriteTextObject(const uint8_t *card, uint32_t size, uint32_t itemOffset, RecordSink *out);
