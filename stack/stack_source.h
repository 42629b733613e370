// The open stack's file as the source of what is read on first use. Opening a stack reads every card's
// header and items, but a card's background picture and a large resource whose bytes are kept as stored are
// read only when something first asks for them; until then their blocks are deferred blocks (core/memref.h),
// so no caller can tell. The file stays open for them; a save, which writes every card, reads them all.
// The file is checked before each read: when it was changed, truncated or cut short by another program
// since the stack was opened, nothing more is read from it. A card that cannot be read keeps its header and
// items and gets an empty picture, a resource gets no data, and the read error is told once for the file:
// not where the block was asked for, but when the program next comes back to its message loop.
#pragma once

#include "core/files.h"
#include "core/memref.h"

#include <cstdint>

// Background blocks and resource data of at least this many bytes are read on first use (tests change it;
// kReadEverythingAtOpen reads everything when the stack is opened).
constexpr uint32_t kDeferredReadMinimum = 16 * 1024;
constexpr uint32_t kReadEverythingAtOpen = 0xFFFFFFFF;
void SetDeferredReadMinimum(uint32_t bytes);
uint32_t GetDeferredReadMinimum();

// The file of a stack being read becomes the source (it is closed with the source, never by the reader);
// the source before it first reads whatever it still owes. False when the file cannot be examined.
bool AdoptStackSource(HFILE file, const char *path);
// Reads everything still owed, then closes the file (also when nothing was deferred).
void ReleaseStackSource();
// Tells the read error of a block that could not be read, once; nothing when every read succeeded.
void TellUnreadableStackFile();
// Whether blocks are still to be read from the source.
bool HasDeferredStackReads();

// ---- cards
// A card whose background block (blockSize bytes from offset + 0x60 in the file) is read on first use.
// stored: the card's first 120 bytes as read (header and block header); outline: the stored header
// followed by the card's items through the end mark. 0 when memory fails.
MemRef NewDeferredCard(uint32_t offset, uint32_t length, uint32_t blockSize, const uint8_t *stored,
                       const uint8_t *items, uint32_t itemsSize);
// Converts a deferred card's header and items into their in-memory form (as SwapCardIn does for a card
// read whole); 0, -1 for damaged items, 16 when memory fails.
int16_t ConvertDeferredCard(MemRef card);
// The header and items of a card whose picture is still to be read (the first item at 0x60); null for
// any other card. Writing to the header is seen by the card when it is read.
uint8_t *GetDeferredCardOutline(MemRef card, uint32_t *size);
// A card that will no longer be needed through the source is read now (before its stack goes).
void ReadDeferredCardsNow();

// ---- resources
// A block read on first use from size bytes at offset of the file named by path, when that file is the
// source and the data is large enough; 0 otherwise (the caller reads it at once).
MemRef NewDeferredStackBytes(const char *path, uint32_t offset, uint32_t size);
