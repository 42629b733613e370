// Device bitmaps and packed DIBs: drawing a bitmap into a context through the application palette, cutting
// out parts of bitmaps, reading bitmaps back as packed DIBs (in a MemRef, or in a system block for the
// clipboard, printing and movies), the screen bitmap as a picture, scaling pictures, and remapping pictures
// to palette objects.
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"
#include "platform/types.h"

// Copies (left, top, right, bottom) of bitmap, from (sourceX, sourceY), into dc through a memory context with
// the application palette (SRCCOPY). Nothing for a missing bitmap or an empty width or height; a context that
// cannot be made: "ImageRectToDC: failed to create DC". BlitImageToDC takes the destination's top-left as the
// source origin.
void ImageRectToDC(HDC dc, HBITMAP bitmap, int left, int top, int right, int bottom, int sourceX,
                   int sourceY);
void BlitImageToDC(HDC dc, HBITMAP bitmap, int left, int top, int right, int bottom);

// A new bitmap holding rect of bitmap: 1-bit when the source is, else compatible with the card window's
// display. Failures tell the user ("CutOutBitmap: no more DCs", "CutOutBtmap: failed to create bitmap") and
// give null.
HBITMAP CutOutBitmap(HBITMAP bitmap, const RECT &rect);
HBITMAP CopyWholeBitmap(HBITMAP bitmap);

// A bitmap's pixels as a packed DIB. A bit count of 0 or above 32 means the bitmap's own; a missing palette
// on displays of 8 bits or less is the application palette. 0 on failure.
MemRef BitmapToDib(HBITMAP bitmap, int bitCount, HPALETTE palette); // through the card window's context
MemRef BitmapToDibWithDC(HDC dc, HBITMAP bitmap, int bitCount, HPALETTE palette);
// The same in a moveable zeroed system block: bit count the requested one when it is 8, 16, 24 or 32, else
// the bitmap's own. Pictures are uncompressed whatever compression asks for.
HGLOBAL BitmapToPackedDIB(HWND window, HBITMAP bitmap, DWORD compression, int bitCount, HPALETTE palette);
int ChooseDibBitCount(HBITMAP bitmap, int requested);
HGLOBAL BitmapToGlobalDib(HBITMAP bitmap); // at the bitmap's own depth, application palette

// The screen bitmap, given by the card display when it makes it; ScreenToDib is 0 without one.
void SetScreenBitmapSource(HBITMAP (*screenBitmap)());
MemRef ScreenToDib();

// The picture stretched (SRCCOPY) to width x height, as a new MemRef; 0 on failure.
MemRef ScaleDib(MemRef dib, int width, int height);

// A bitmap compatible with dc holding the picture's pixels; null on failure.
HBITMAP DibToCompatibleBitmap(HDC dc, MemRef dib);

// Remapping to palette objects (4- and 8-bit pictures; others unchanged): every index becomes the palette's
// nearest entry to its colour, one search per distinct index, and the colour table the palette's first 16 or
// 256 entries.
void RemapDibToPalette(MemRef dib, HPALETTE palette);
void SetDibColorsFromPalette(MemRef dib, HPALETTE palette); // 256 entries, 8-bit pictures
// The first DibColorCount entries (at most 256) of the card palette, else the application palette.
void SetDibColorsFromCardPalette(MemRef dib);
// For a real card (a reference below 65535), the colour table of its background card's ColorTable; for any
// other, SetDibColorsFromCardPalette.
void SetDibColorsForCard(MemRef card, MemRef dib);
// RemapDibToPalette with a palette made from the background card's ColorTable; nothing without one.
void RemapDibToCardPalette(MemRef card, MemRef dib);
// The ColorTable of a card's background card, inside the card's block; null (size 0) when it has none or
// its sizes do not fit the block.
const uint8_t *BackgroundColorTable(MemRef card, uint32_t *size);
