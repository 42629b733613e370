// Icons of buttons: a stack's 'Icon' resource holds the bytes of an .ico file (little-endian, never
// byte-swapped): a 6-byte directory head (reserved, type, image count), one 16-byte entry per image (width,
// height, colour count, reserved, planes, bit count, image size, image offset), and each image as a
// BITMAPINFOHEADER, its colour table, the XOR pixel rows and the 1-bit AND mask rows, both bottom-up with
// rows padded to 4 bytes. A button keeps its own copy of the resource; the icon is drawn with its mask
// (AND mask set: the card shows through).
//
// An image is drawn only when its header, colour table and both sets of rows lie inside the resource and
// its width, height and bit count are ones a picture can have; images in PNG form are refused.
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"

#include <cstdint>

constexpr uint32_t kIconDirectoryBytes = 6, kIconEntryBytes = 16;

// A copy of the stack's 'Icon' resource of that id in a new MemRef, or 0.
MemRef CopyIconResource(uint16_t id);
// (height << 16) | width of the first image, or 0 when the icon is missing or its first image is not whole.
// The height is the one the image is drawn at: a header holding the doubled height of the .ico convention
// (XOR rows and AND rows) reports the entry's height.
uint32_t GetIconSize(MemRef icon);
// Draws one image (an index outside the directory draws the first) with its mask at (x, y). Nonzero when
// drawn. A header holding another height than its entry is drawn at the entry's height and keeps twice
// that height afterwards.
int DrawIconResource(HDC dc, MemRef icon, int index, int x, int y);
// Paints the opaque area of the first image white (MERGEPAINT of its AND mask); transparent pixels are left.
int DrawIconMask(HDC dc, MemRef icon, int x, int y);
