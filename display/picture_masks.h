// Picture masks: 1-bit masks that cut graphic objects and shaped buttons to a shape, white (1) inside and
// black (0) outside; the outline band of a mask, a point tested against a mask, and the PackedMask form kept
// in stored records.
//
// PackedMask: u16 width, u16 height, u16 x and u16 y of the mask's origin (machine order in memory), 16 zero
// bytes, then the rows top row first, each ((width + 31) / 32) x 4 bytes with the leftmost pixel in the most
// significant bit, then one spare byte. Every block is checked against the bytes really there before a row
// is read.
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/types.h"

#include <cstdint>

constexpr uint32_t kPackedMaskHeadBytes = 24;
constexpr uint32_t kPackedMaskWidthOffset = 0, kPackedMaskHeightOffset = 2, kPackedMaskXOffset = 4,
                   kPackedMaskYOffset = 6;

uint32_t PackedMaskRowBytes(int width);
// The bytes a PackedMask of that size takes, its spare byte included.
uint32_t PackedMaskBytes(int width, int height);

// A new 1-bit bitmap of the outline band of mask: radius 1 gives the one-pixel inner outline of the shape;
// a larger radius a band about that many pixels wide inside the shape's edge. None on failure.
HBITMAP GrowMask(HBITMAP mask, int radius);

// 1 when (x, y) lies inside the mask's size and the mask's pixel there is not black; 0 otherwise and for a
// missing mask.
int MaskHitTest(HWND window, HBITMAP mask, int x, int y);

// The PackedMask of a 1-bit bitmap in a new moveable zeroed block of (row bytes x height + 25) bytes, its
// origin (x, y). 1 with *block and *size set, 0 on failure.
int PackMask(HBITMAP bitmap, int16_t x, int16_t y, uint32_t *size, HGLOBAL *block);

// A 1-bit bitmap of the block's width and height holding its rows, and the block's origin. 0 (and no
// bitmap) when the block is shorter than its head and rows, or its width or height is 0.
int UnpackMask(const uint8_t *block, uint32_t size, HBITMAP *bitmap, int16_t *x, int16_t *y);
