// Pixel packing of stored pictures. Both forms describe the picture top row first (callers flip it first) as
// stored rows: each DIB row followed by zero bytes up to the stored row size (a 1-bit stored row, padded to
// 16 pixels, holds only the first bytes of a DIB row padded to 32).
//
// PackBits: the picture as one byte stream. Control byte n (signed): 0..127, the next n + 1 bytes are
// literal; -1..-127, the next byte repeated 1 - n times; -128 is skipped. Runs may cross row ends.
//
// Per-row LZRW1: one LZRW1 block for each stored row, the next row's block directly after; bytes 2-3 of each
// block's 4-byte head hold the length of the whole block, head included, big-endian.
#pragma once

#include "core/memref.h"

#include <cstdint>

constexpr uint32_t kPackBitsInitialBytes = 50000, kPackBitsGrowBytes = 5000, kPackBitsReserveBytes = 200;

// Decodes length bytes of PackBits into the DIB rows of dib (a picture made with stored rows is refused).
// Stops at the end of the picture (also inside a run) and at the end of the data. 0 when the picture was
// filled; -1 when the data ended first (the rows decoded so far are kept) or the picture is unsound.
int UnpackBitsImage(MemRef dib, const uint8_t *data, uint32_t length);
// The picture as a PackBits stream in a new MemRef cut to its length; 0 when memory fails.
MemRef PackBitsImage(MemRef dib);

// The picture's rows as per-row LZRW1 blocks in a new MemRef cut to its length; 0 when memory fails or a
// stored row is too long for a block's 16-bit length field (65,531 bytes at most).
MemRef Lzrw1PackRows(MemRef dib);
// Decodes length bytes of per-row LZRW1 into the rows. 0 when every row was decoded; -1 when the data ends
// early or a block is damaged (its length past the data or below its head, more than a stored row inside),
// with the rows decoded before it kept.
int Lzrw1UnpackRows(MemRef dib, const uint8_t *data, uint32_t length);
