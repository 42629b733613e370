// The DIB image buffer that movies, frame grabbing and effect captures draw into or read from: a
// device-independent picture whose header (and, when read from a bitmap, its rows) lives in a MemRef, or
// whose rows belong to a DIB section. Images made here are top-down (their headers carry negative heights).
// Also the masked blits: the pixels of a picture under a 1-bit mask, copied out and drawn back onto a
// context without touching the pixels outside the mask.
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"
#include "platform/types.h"

#include <cstdint>

struct DibImage {
    uint16_t bitsPerPixel;
    MemRef header; // a BITMAPINFO, then the rows when read from a bitmap; 0 when none
    int32_t height;
    int32_t width;
    uint8_t *bits; // the rows: inside the header MemRef, or a DIB section's; null until known
};

void ClearDibImage(DibImage *image);
// Reads a device bitmap into a new header MemRef (header, colour table up to 8 bits, rows) with the
// application palette selected into dc. False when the bitmap or memory fails. The bits pointer stays null.
bool InitDibImageFromBitmap(DibImage *image, HBITMAP bitmap, int bitsPerPixel, HDC dc);
bool DibImageFromBitmap(DibImage *image, HBITMAP bitmap, int bitsPerPixel, HDC dc);
// A DIB section of width x height: without a header the image becomes 24 bits with a top-down header of its
// own. With a source packed DIB its image bytes (its header's image size, as far as the section and the
// block reach) are copied in as they lie; otherwise the section is white. Null on failure.
HBITMAP DibImageCreateSection(DibImage *image, int width, int height, HDC dc, MemRef source);
// Header, colour table and image of a packed DIB copied into a new header MemRef; false (no header) for a
// missing or malformed source.
bool DibImageSetPackedDib(DibImage *image, MemRef packedDib);
// A device bitmap of the image; a missing bits pointer first becomes the rows inside the header MemRef.
HBITMAP DibImageToBitmap(DibImage *image, HDC dc);
// A bottom-up packed DIB in a moveable zeroed global block: the header with a positive height, then the rows
// in reverse order. No colour table: for images above 8 bits.
HGLOBAL DibImageToPackedDib(DibImage *image);
HGLOBAL DibImageCopyToGlobal(const DibImage *image); // a copy of the header MemRef's bytes
void DibImageFree(DibImage *image);

// The source's w x h pixels at (x, y), with w x h the mask's size, into a new bitmap compatible with dc of
// (w + 2) x (h + 2), black wherever the mask is black. Null (after message 4036) when memory fails.
HBITMAP MakeMaskedCopy(HDC dc, HDC source, int x, int y, HBITMAP mask);
// Draws image (black outside the mask, as MakeMaskedCopy makes it) onto dc at (x, y) through the mask: the
// pixels under the mask's white take the image, the others are left alone.
void DrawThroughMask(HDC dc, HBITMAP image, HBITMAP mask, int x, int y);
