// Palettes and colour tables: the application palette (the 236 colours of the default palette, then the 20
// static colours of the system at the top in reverse order), the default palette resource DEFPAL, the index
// tables between stored order (pictures and colour tables of Mac origin) and palette order, the fade start
// and target, the black and white indices, and the stored ColorTable records read and written from palettes.
//
// A ColorTable is big-endian: u32 seed, u16 flags, u16 count - 1, then per entry u16 value, u16 red, u16
// green, u16 blue. Each channel is read as the high byte of its field; writing puts the channel in the high
// byte and 0 in the low one, the entry number in the high byte of the value field, flags 0 and the tick count
// as the seed.
#pragma once

#include "core/memref.h"
#include "display/palette_objects.h" // the palettes as objects of the drawing calls, in their own room
#include "platform/graphics/graphics.h"
#include "platform/types.h"

#include <cstdint>

// One palette entry in the host's byte order (red, green, blue, flags), as a LOGPALETTE holds it.
using PaletteColor = PALETTEENTRY;

constexpr int kPaletteSize = 256;
constexpr int kStaticColorCount = 20;
constexpr uint16_t kLogPaletteVersion = 0x300;
constexpr uint32_t kColorTableHeaderBytes = 8, kColorTableEntryBytes = 8;
constexpr int kNoColorIndex = 257; // "no colour": black on displays of more than 8 bits

// Index tables. Stored 0-235 are palette 10-245, stored 236-245 palette 255 down to 246, stored 246-255
// palette 9 down to 0; StoredIndexOf is the inverse. InitPaletteTables builds both (the card window calls it
// when it realises its palette); a lookup before that builds them first.
void InitPaletteTables();
uint8_t PaletteIndexOf(uint8_t storedIndex);
uint8_t StoredIndexOf(uint8_t paletteIndex);

// The system palette's static colours: entries 0-9 and 246-255 of the host's 20-colour palette.
const PaletteColor *SystemStaticColors(); // 256 entries; only 0-9 and 246-255 are meaningful
// Puts system entries 0-9 into entries 255-246 and 246-255 into 245-236, flags 0.
void CopySystemStaticColors(PaletteColor *entries);

// LOGPALETTE blocks: u16 version 0x300, u16 count, then count entries of 4 bytes (little-endian header).
uint32_t LogPaletteSize(uint32_t count); // 4 x count + 4
// The default palette as a new LOGPALETTE block of 256 entries (moveable, zeroed): DEFPAL's 236 colours
// flagged PC_RESERVED in 0-235, the static colours in 236-255; matched to the display on 16-bit displays.
// Null when DEFPAL is missing (in the localisation library and in the program) or shorter than 709 bytes.
HGLOBAL LoadDefaultPalette();
// Reads a LOGPALETTE block into entries (at most maxCount); the count read, 0 for a block too short.
int ReadLogPalette(HGLOBAL block, PaletteColor *entries, int maxCount);

// Colours the way a 16-bit (5-5-5) display shows them: each channel AND 248, pure white left alone.
COLORREF RoundColorTo555(COLORREF color);
// Only on 16-bit displays: each colour rounded, painted into a small bitmap of the display and replaced by
// the colour read back from it, so that palette colours equal what the display shows.
void MatchPaletteToDisplay(int count, PaletteColor *entries);

// The application palette's entries, kept while the palette exists. MakeAppPaletteEntries builds them from
// the default palette and copies them into both fade tables; false (and no palette) when DEFPAL is missing.
bool MakeAppPaletteEntries();
bool HasAppPalette();
const PaletteColor *AppPaletteEntries(); // 256 entries; null without an application palette
void SetAppPaletteEntries(int first, int count, const PaletteColor *entries);
void FreeAppPaletteEntries();

// The card palette: the background card's colours while a card is shown; count 0 for none.
void SetCardPaletteEntries(const PaletteColor *entries, int count);
int CardPaletteCount();

// The colour of a palette index as a palette-relative colour of the card palette, else the application
// palette. Index 257 gives 0 (black) on displays of more than 8 bits; any other index above 255, or one past
// the palette's entries, is refused and gives 0 too. PaletteEntryColor has no 257 rule.
COLORREF PaletteIndexColor(int index);
COLORREF PaletteEntryColor(int index);

// The entry nearest a colour (sum of squared differences, the first of equal distances).
int NearestEntryIndex(const PaletteColor *entries, int count, int red, int green, int blue);

// Black and white: three palette indices computed once from the application palette, the initial line, fill
// and background choices (nearest to black, to black, to white).
void CacheBlackWhiteIndices();
uint16_t InitialLineIndex();
uint16_t InitialFillIndex();
uint16_t InitialBackIndex();

// Fade tables: both are the default palette at start. SetFadeTarget makes the old target the start and the
// given 256 entries the new target; FadeEntries computes step 0 (the start) to 256 (the target).
void SetFadeTarget(const PaletteColor *entries);
void FadeEntries(int step, PaletteColor *entries); // 256 entries flagged PC_RESERVED
const PaletteColor *FadeStart();
const PaletteColor *FadeTarget();
// Sets the application palette's entries to FadeEntries(step) (palette objects, below).
void FadePalette(int step);

// ColorTable records
uint32_t ColorTableBytes(uint32_t count); // 8 + 8 x count
// The number of entries a stored table holds, or 0 when its count does not fit the bytes there are.
int ColorTableCount(const uint8_t *table, uint32_t size);
// Writes a ColorTable of count entries from entries[i] (or entries[PaletteIndexOf(i)] with reorder) into
// table, which holds ColorTableBytes(count) bytes.
void WriteColorTable(uint8_t *table, const PaletteColor *entries, int count, bool reorder);
// A new ColorTable MemRef from 256 entries: 16 of them when the open stack's depth is 4, else 256. Without
// entries, the application palette's. reorder takes entry k from entries[PaletteIndexOf(k)], on displays of 8
// bits or less only. 0 when memory fails or there are no colours.
MemRef PaletteEntriesToClut(const PaletteColor *entries, bool reorder);
// The entries of a stored table (red, green, blue from the high bytes, flags as given); the count read.
int ClutToEntries(const uint8_t *table, uint32_t size, PaletteColor *entries, int maxCount, uint8_t flags);

// Making room for the static colours in 256 entries: the twenty entries nearest to a static colour (sum of
// squared differences; the smallest distances first, the earlier entry on ties) give way, and the other 236
// move in their order to 0-235. The caller then puts the static colours into 236-255.
void AvoidStaticColorEntries(PaletteColor *entries);
// Whether the system palette's entries 0-3 equal entries 255-252 of these, in that order (flags ignored).
bool EntriesMatchSystemStatics(const PaletteColor *entries);

// Fill patterns: the packed DIB of resource FILLPATn (type DIB, after its 14-byte file header), from the
// localisation library, else the program, as a new MemRef; 0 when it is missing or not a whole picture.
constexpr int kFillPatternCount = 16;
MemRef LoadFillPatternDib(int number); // 1 to 16
