// Offscreen images and packed pictures: the Offscreen record (a device bitmap with its memory context and, at
// 8 bits, its palette) that sprites and animations draw through; the masked copy; mirroring; pixel patches;
// and the 'PPak' packed picture, a 58-byte big-endian header, an optional ColorTable and the packed rows.
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window.h"

#include <cstdint>

struct Offscreen {
    uint16_t depth;      // 1, 8, 16 or 32
    HBITMAP bitmap;      // may be none
    HPALETTE palette;    // the card's (else the application's) at 8 bits, unless owned
    BITMAP description;  // of the bitmap
    HDC dc;              // memory context, or the owner window's while locked
    HWND owner;          // nonzero for a window-backed offscreen
    uint8_t ownsPalette; // the palette is deleted with the record
    uint8_t locked;      // the bitmap is selected into the context
    HGDIOBJ replacedBitmap;
    HPALETTE replacedPalette;
};

// ---- 'PPak' header (big-endian in a record)
constexpr uint32_t kPixPakHeaderSize = 58;
constexpr uint32_t kPixPakMagic = 0x5050616B; // "PPak"
constexpr uint32_t kPPakMagicOffset = 0, kPPakTotalOffset = 4, kPPakVersionOffset = 8, kPPakWidthOffset = 10,
                   kPPakHeightOffset = 12, kPPakDepthOffset = 14, kPPakZeroOffset = 16,
                   kPPakRowBytesOffset = 20, kPPakPackingOffset = 24, kPPakColorTableSizeOffset = 26,
                   kPPakDataSizeOffset = 30;
constexpr uint16_t kPixPakVersion = 100;
constexpr uint16_t kPackingLzrw1Rows = 4, kPackingPackBits = 6;
constexpr uint16_t kPatchMarker = 0x8001; // a patch pair of this offset adds 32768 to the base

// ---- records
int NewOffscreen(Offscreen *record, const RECT &rect, int depth, bool makeBitmap); // 0, else -1
Offscreen *NewWindowOffscreen(HWND window);                                        // none on failure
int CopyOffscreenRecord(const Offscreen *source, Offscreen *destination);
void DisposeOffscreenParts(Offscreen *record);
void DisposeOffscreen(Offscreen *record); // a record of NewWindowOffscreen
void LockOffscreen(Offscreen *record);
void UnlockOffscreen(Offscreen *record);
bool BeginOffscreenDrawing(Offscreen *record);
void EndOffscreenDrawing(Offscreen *record);
void SetOffscreenBitmap(Offscreen *record, HBITMAP bitmap);
int DetachOffscreenBitmap(Offscreen *record, HBITMAP *bitmap); // -1 when there is none
void GetOffscreenRect(const Offscreen *record, int16_t rect[4]);
int OffscreenDepth(const Offscreen *record);
int OffscreenBitsPixel(const Offscreen *record);
int OffscreenRowBytes(const Offscreen *record);

// ---- copies
void CopyOffscreenBits(Offscreen *source, Offscreen *destination, const RECT &sourceRect,
                       const RECT &destinationRect, HBITMAP mask);
void MaskedCopy(Offscreen *source, Offscreen *destination, const RECT &sourceRect,
                const RECT &destinationRect, HBITMAP mask, POINT maskOrigin);

// ---- packed pictures
int MakePixPakHeader(const Offscreen *record, MemRef *header);
int PixPak_Compress(const Offscreen *record, MemRef *data, uint32_t *size, uint16_t *packing);
int EncodePPak(const Offscreen *record, MemRef *handle, uint32_t *size);
void SwapPixPakHeader(uint8_t *header);
// A new Offscreen from a 'PPak' record of size bytes: 0, 1 when the record's total size is not size, -1 when
// it is damaged (its table, data, width, height or depth do not fit) or cannot be made. Records hold
// addresses, so they live on the heap, not in a MemRef: FreeOffscreenRecord disposes one with its parts.
int DecodePPak(const uint8_t *bytes, uint32_t size, Offscreen **out);
void FreeOffscreenRecord(Offscreen *record);
int DecodePPakInto(Offscreen *record, const uint8_t *bytes, uint32_t size);
// -1 for a packing other than 4 and 6 (the caller tells it), or data that does not unpack.
int PixPak_Decompress(Offscreen *record, const uint8_t *data, uint32_t size, uint16_t packing);

// ---- other
int FlipOffscreen(Offscreen *record, const RECT &rect, bool horizontal);
int FlipBitmapRect(const RECT &rect, HBITMAP *bitmap, bool horizontal); // 1 without a bitmap, -1 on failure
// Writes the pairs of a patch list into the picture; a pair whose place lies outside the picture is skipped.
int ApplyPixelPatches(Offscreen *record, const uint8_t *patches, uint32_t byteCount);
