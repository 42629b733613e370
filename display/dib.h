// Packed DIBs: pictures as one MemRef holding a 40-byte BITMAPINFOHEADER (little-endian, fixed widths: u32
// size 40, i32 width, i32 height, u16 planes 1, u16 bit count, u32 compression 0, u32 image size, the rest
// 0), the colour table (2, 16 or 256 RGBQUADs for 1, 4 and 8 bits, none above, unless the used-colour count
// says otherwise) and the pixel rows, bottom row first, each padded to 32 bits. While a picture is packed or
// unpacked its rows lie top row first ("flipped"). Stored pictures use rows padded to 16 pixels (stored
// rows); a picture made with stored rows says so by its image size, stored row x height.
//
// Stored pixel orders: 8 bits and fewer are colour-table indices; 16 bits are big-endian 5-5-5; 32 bits are
// x, R, G, B (the DIB's are B, G, R, x); 24 bits are B, G, R.
//
// Every routine that takes a MemRef checks the header against the bytes the block really holds and does
// nothing (or returns none) for a picture that does not fit.
#pragma once

#include "core/memref.h"
#include "display/palette.h"
#include "platform/graphics/graphics.h"
#include "platform/types.h"

#include <cstdint>

constexpr uint32_t kDibHeaderBytes = 40, kDibCoreHeaderBytes = 12;
constexpr uint32_t kDibSpareBytes = 4;
// BITMAPINFOHEADER fields
constexpr uint32_t kDibSizeOffset = 0, kDibWidthOffset = 4, kDibHeightOffset = 8, kDibPlanesOffset = 12,
                   kDibBitCountOffset = 14, kDibCompressionOffset = 16, kDibImageSizeOffset = 20,
                   kDibColorsUsedOffset = 32;
constexpr uint32_t kDibCoreBitCountOffset = 10; // in a BITMAPCOREHEADER
constexpr int32_t kMaxDibSide = 32767;          // widths and heights the system makes or accepts

// Row sizes, for width w and bit count b.
// DIB rows, ((b x w + 31) / 32) x 4, are DibRowBytes of the drawing calls (platform/graphics.h).
uint32_t MacRowBytes(int32_t width, int bitCount);                   // ((w + 15) / 16) x b x 2
uint32_t DibImageBytes(int32_t width, int32_t height, int bitCount); // DIB row x height

// Header facts, from a header the caller has checked (at least 12 or 40 bytes there).
int32_t DibWidth(const uint8_t *dib);
int32_t DibHeight(const uint8_t *dib);
int DibBitCount(const uint8_t *dib);
uint32_t DibColorCount(const uint8_t *dib);   // core headers by bit count; a nonzero used count wins
uint32_t DibColorEntries(const uint8_t *dib); // the same, 40-byte headers only (0 for others)
uint32_t DibColorTableBytes(const uint8_t *dib);
uint8_t *DibBits(uint8_t *dib);
const uint8_t *DibBits(const uint8_t *dib);
bool DibHasMacRows(const uint8_t *dib); // image size = stored row x height, and that differs from DIB rows

// Whether size bytes hold a whole packed DIB: a 40-byte header, width and height 1 to 32767, bit count 1, 4,
// 8, 16, 24 or 32, compression 0, at most 256 colours, and the table and every row inside the bytes.
bool IsPackedDibSound(const uint8_t *dib, uint32_t size);

// A picture of width rect.right and height rect.bottom (from the origin, whatever the rectangle's top-left),
// zeroed; none for a right or bottom below 1 or above 32767, an unknown bit count or memory that fails.
// NewMacRowDib makes stored rows.
MemRef NewDib(const RECT &rect, int bitCount);
MemRef NewMacRowDib(const RECT &rect, int bitCount);
// A new picture with the other row size; header and colour table copied, each row copied for the smaller
// of the two sizes.
MemRef MacRowsToDib(MemRef dib);
MemRef DibToMacRows(MemRef dib);

// In place
void FlipDib(MemRef dib);         // reverse the rows
void FlipDibInverted(MemRef dib); // 8 bits: reverse the rows and turn palette indices into stored ones
void SwapDib16Pixels(MemRef dib); // swap the bytes of every 16-bit word of every row
void AvoidStaticIndices(
    MemRef dib); // 8 bits, full table: pixels on 0-9 and 246-255 go to the nearest of 10-245

// Colours
void SetDibColorsFromEntries(MemRef dib, const PaletteColor *entries, int count);
// 4 and 8 bits: each index becomes the entry of the given colours nearest to its colour-table colour (one
// search per distinct index), then the colour table becomes the first 16 or 256 of them.
// nearest, when given, answers the search over the 256-entry palette behind entries (8-bit pictures only).
using NearestColorSearch = int (*)(void *context, int red, int green, int blue);
void RemapDibToEntries(MemRef dib, const PaletteColor *entries, int count,
                       NearestColorSearch nearest = nullptr, void *context = nullptr);
// The DIB's colour table from a stored ColorTable: as many entries as both have (blue, green, red, 0),
// matched to a 16-bit display.
void ClutToPaletteEntries(const uint8_t *table, uint32_t tableSize, MemRef dib);
