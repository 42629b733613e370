// Pixel depth conversions: whole packed DIBs converted between 16, 24 and 32 bits and between the DIB's pixel
// order and the stored one, and direct-colour pictures brought to 8 bits over a table of 256 colours.
//
// Pixel orders: DIB 16-bit pixels are little-endian 5-5-5 and stored ones the same value big-endian; DIB
// 24-bit pixels are B, G, R; DIB 32-bit pixels are B, G, R, x and stored ones x, R, G, B. The x byte of every
// 32-bit result is 0. Each conversion leaves its source alone and returns a new picture of the same width
// and height with DIB rows (whatever rows the source has), or none when the source is not a sound picture of
// the bit count the conversion reads, or memory fails.
#pragma once

#include "core/memref.h"
#include "display/palette.h"

#include <cstdint>

// 5-bit channel to 8 bits: 0 gives 0, k from 1 to 31 gives 8k + 7 (the table is built on first use).
uint8_t ExpandChannel5(unsigned value);

MemRef Dib16To24(MemRef dib);    // stored 16-bit to 24-bit
MemRef Dib32ToMac16(MemRef dib); // 32-bit DIB order to stored 16-bit
MemRef Dib24ToMac16(MemRef dib); // 24-bit to stored 16-bit
MemRef Dib24To32(MemRef dib);    // 24-bit to stored 32-bit (x, R, G, B)
MemRef MacDib32To24(MemRef dib); // stored 32-bit to 24-bit
MemRef Dib32To24(MemRef dib);    // 32-bit DIB order to 24-bit
// 32-bit order either way: toStored false reads x, R, G, B and writes B, G, R, 0; true reads B, G, R, x and
// writes 0, R, G, B.
MemRef ConvertDib32Order(MemRef dib, bool toStored);
inline MemRef Mac32ToDib32(MemRef dib) { return ConvertDib32Order(dib, false); }
inline MemRef Dib32ToMac32(MemRef dib) { return ConvertDib32Order(dib, true); }

// The picture at the display's depth: written into a bitmap compatible with the card window's display and
// read back at the bitmap's own depth (with the application palette on displays of 8 bits or fewer). None
// when the picture is not sound or a context or bitmap cannot be had.
MemRef DibToDisplayDepth(MemRef dib);

// A picture of 16, 24 or 32 bits in DIB order (as the display gives it back) brought to the stored form of a
// stack depth of 16, 24 or 32 bits, by the bit count the data really has: stored 16-bit pixels for depth 16,
// stored 32-bit pixels (x, R, G, B) for depths 24 and 32. None for other depths or bit counts.
MemRef DibToStoredDepth(MemRef dib, int depth);

// The 16-bit pixel value the display gives a colour: 5-5-5, red highest.
using NativePixelValueFunction = uint16_t (*)(const PaletteColor &color);
uint16_t NativePixelValue555(const PaletteColor &color);

// An 8-bit picture of a 16-, 24- or 32-bit DIB whose indices name the 256 given colours, which become its
// colour table. Each source pixel's key (16 bits: its value; 24 and 32 bits, read 3 or 4 bytes apart by the
// picture's own bit count: blue x 65536 + green x 256 + red) is looked up among the colours' keys (16 bits:
// `nativeValue` of the colour); when found, its colour's index becomes the current index, when not, the
// current index stays. The current index starts as that of the smallest key and carries over from row to
// row. Where colours repeat, a key names the lowest of their indices.
MemRef DibTo8BitWithColors(MemRef dib, const PaletteColor *colors, NativePixelValueFunction nativeValue);
// The same over the colours an 8-bit picture of card takes (SetDibColorsForCard), 16-bit keys as the display
// packs them (5-5-5).
MemRef DibTo8Bit(MemRef card, MemRef dib);
