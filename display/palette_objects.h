// Palette objects of the drawing calls: the application palette and the card palette as palettes the
// drawing calls select, the display facts recorded when the application palette is made, the fill-pattern
// bitmaps, and the conversions between palette objects and ColorTable records.
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"
#include "platform/types.h"

#include <cstdint>

// At card-window creation: the default palette becomes the application palette (both fade tables too), the
// display facts are recorded, the palette is selected and realised into the window's context and the fill
// patterns are loaded. Without a palette: the message "Cant create palette" (caption "Error"), and start-up
// goes on with none. 1 with a palette, else 0.
int CreateAppPalette(HWND window);
HPALETTE GetAppPalette();  // null when none could be made
HWND GetPaletteWindow();   // the card window CreateAppPalette was given
void FreePaletteObjects(); // at exit: deletes the application palette and the 16 patterns, forgets the card's
// The display facts kept at start-up (NUMRESERVED, SIZEPALETTE, COLORRES, NUMCOLORS of the card window).
struct DisplayPaletteFacts {
    int reserved, paletteSize, colorResolution, colors;
};
DisplayPaletteFacts GetDisplayPaletteFacts();

// The card palette: given by the card display while a card is shown (the palette stays the caller's); null
// for none. Wherever a palette is needed, the card palette is used when there is one, else the application
// palette.
void SetCardPalette(HPALETTE palette);
HPALETTE GetCardPalette();
HPALETTE CurrentPalette();

// Sets entries of the application palette: in the palette object (by animation on 8-bit displays) and in
// the colours PaletteIndexColor reads.
void PutAppPaletteEntries(int first, int count, const PALETTEENTRY *entries);

HPALETTE CopyPalette(HPALETTE palette);  // the same 256 entries, flags cleared; null on failure
HPALETTE PaletteFromSystem(HWND window); // 256 entries of the system palette
// 1 on displays that are not 8-bit; on 8-bit displays 1 when the system palette's entries 0-3 equal the
// palette's entries 255-252.
int PaletteIsIdentity(HDC dc, HPALETTE palette);
// Reads the palette's 256 entries into entries; without RC_PALETTE returns 0 with them as read, else makes
// room for the static colours (AvoidStaticColorEntries) and returns 1.
int AvoidStaticColors(HDC dc, HPALETTE palette, PALETTEENTRY *entries);

HPALETTE ClutToPalette(const uint8_t *table, uint32_t tableSize); // PC_NOCOLLAPSE, matched to 16-bit
// A new ColorTable MemRef of the palette's colours (16 entries at stack depth 4, else 256). Without a
// palette: the application palette above 8 bits, the system palette otherwise.
MemRef PaletteToClut(HPALETTE palette, bool reorder);

// Fill patterns: bitmaps made from FILLPAT1..FILLPAT16 remapped to the application palette; a missing
// resource leaves its pattern null.
void LoadFillPatterns(HWND window);
void ReloadFillPatterns();          // for the card window; on every arrival at a card
HBITMAP GetFillPattern(int number); // 1 to 16; null when empty
