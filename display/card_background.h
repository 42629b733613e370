// Card background pictures: the stored picture of a card's background block decoded into a packed DIB (at
// the depth its rows were stored with, then at the display's), a picture compressed into the stored form
// (the inverse), the palette kept with a background, the pictures graphic objects keep in their records,
// the screen captured as a card's background, and the re-storing of a background at another depth.
//
// Stored picture data of kind 2: a 16-byte prefix (head pattern, head byte count, tail pattern, tail byte
// count; the patterns raw pixel bytes, the counts in the machine's order in memory), then one LZRW1 block of
// the bytes between the two runs. Kind 1 is the LZRW1 block alone. Rows are stored top row first, padded to
// 16 pixels (MacRowBytes). Every size, count and offset is checked against the card before it is used; a
// picture that cannot be decoded gives none, which the card shows as white.
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"
#include "platform/types.h"

#include <cstdint>
#include <vector>

// The depth the pictures of the open stack are stored with: the stack header's depth field as read (24
// stays 24: its rows are 3 bytes a pixel), else the model's depth.
int StoredPictureDepth();

// The stored picture of the card's background card as a new packed DIB of the card size and depth, rows
// bottom up with flip; none for a card without a picture, a picture of kind 3 or any kind unknown, and a
// picture that does not decode. With useStoredColours (depths up to 8) the colour table is the stored
// ColorTable's; else entry i is the grey of value i.
MemRef DecodeBackground(MemRef card, int depth, bool flip, bool useStoredColours);
// The same for a card rectangle of width x height (the size the picture was stored with).
MemRef DecodeBackgroundAtSize(MemRef card, int width, int height, int depth, bool flip,
                              bool useStoredColours);
// Decoded at the stored depth and brought to the display's depth (8, 16, 24 or 32), bottom-up DIB rows.
MemRef DecodeBackgroundForDisplay(MemRef card, int storedDepth, int displayDepth);
// The same for writing into the screen bitmap: a picture whose write there gives the display's pixels
// directly (indexed or 24-bit, on a display deeper than 8 bits) is left at its own depth.
MemRef DecodeBackgroundForScreen(MemRef card, int storedDepth, int displayDepth);

// The same into work memory that the caller keeps from show to show, for the pictures the screen bitmap takes
// as decoded (indexed ones, and 24-bit ones on a display of 24 or 32 bits): 1 and work holds the packed DIB
// with its rows top first (a negative height; resized as needed, no allocation once it is large enough), 0
// for none, -1 for a picture that needs DecodeBackgroundForScreen's conversions.
int DecodeBackgroundForScreenInto(MemRef card, int storedDepth, int displayDepth, std::vector<uint8_t> &work);

// An 8-bit picture decoded straight into 32-bit (or 8-bit) rows, for a screen bitmap that takes each index
// through a lookup: MakeStraightPictureHeader writes the header and colour table (infoBytes at least 1,064)
// of the picture DecodeBackgroundForScreenInto would make, false for a card without one, another stored depth
// or stored rows padded past the width (a width not a multiple of 16). DecodeBackgroundThrough then writes
// count = card width x height values, top row first, each lookup[index] of that picture's pixel: 1 done, 0
// for a picture that does not decode (pixels partly written), -1 for arguments it cannot take.
bool MakeStraightPictureHeader(MemRef card, int storedDepth, uint8_t *info, uint32_t infoBytes);
int DecodeBackgroundThrough(MemRef card, const uint32_t *lookup, uint32_t *pixels, uint32_t count);
int DecodeBackgroundThrough(MemRef card, const uint32_t *lookup, uint8_t *pixels,
                            uint32_t count); // 8-bit rows

// The stored picture data (kind 2) of a packed DIB: the rows reversed into top-first stored rows and
// trimmed of their leading and trailing runs of one 32-bit word. With flip the last two rows (the screen
// bitmap's spare rows) are left out. None when the picture is not sound or memory fails.
MemRef CompressDib(MemRef dib, bool flip);

// An 8-bit picture of a 24-bit one, each colour matched to the nearest of the palette's; none when the
// picture is not sound or memory fails.
MemRef MatchDibToPalette(MemRef dib24, HPALETTE palette);

// The background card's palette (PC_NOCOLLAPSE entries of its ColorTable); null without a table. The
// palette is the caller's.
HPALETTE GetBackgroundPalette(MemRef card);
// Replaces the background card's stored ColorTable by the palette's colours, when it has a block with one.
void SetBackgroundPalette(MemRef card, HPALETTE palette);

// The bitmap of a graphic object whose picture is stored in its record (an item in its in-memory form);
// null when the picture cannot be made. The bitmap is the caller's.
HBITMAP GraphicBitmapFromRecord(const uint8_t *record, MemRef card);

// The screen bitmap at the stored depth as compressed picture data; 0 without a screen bitmap or memory.
MemRef CaptureCardBackground(MemRef card);
// Stores the screen as the card's (or its group master's) background when it was edited or converted since
// it was stored; alert 2230 when memory fails, the old picture kept.
void SaveCardBackground(MemRef card);
void SaveCurrentCardBackground();

// Re-storing a background. A 4-bit picture widened to 8 bits and then to the new depth: 0, or 16 when a
// colour table or a picture could not be had. An 8-bit picture decoded at the size it was stored with,
// stretched to the card size and remapped to its colours: 0, or 16.
int RedepthPictureResource(MemRef card, int storedDepth, int newDepth, int width, int height);
int RestoreBackgroundAt8Bits(MemRef card, int storedDepth);
// The background decoded at the card record's own width and height and stretched to the current card size,
// at the display's depth, with the card's palette; none on failure.
MemRef DecodeBackgroundScaled(HWND window, MemRef card, int depth);
// A stored ColorTable of 2^depth entries (256 above 8 bits) of the first 2^sourceDepth colours of the
// card's background palette (else the application palette); 0 when there are no colours.
MemRef MakeCardColorTable(MemRef card, int sourceDepth, int depth);

// Fills the stack's hooks this room serves: the application palette's colour table for new blocks, the
// store of a card's background, the copy of the screen bitmap.
void InstallCardBackgroundHooks();
