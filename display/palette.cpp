// Palettes and colour tables: index tables, the default palette, the application and card palettes' entries,
// fade tables, black and white indices, and ColorTable records.
#include "display/palette.h"

#include "core/localization.h"
#include "display/dib.h"
#include "platform/byteorder.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/time.h"
#include "stack/model.h"

#include <cstdio>
#include <cstring>

namespace {

// These 236 colours fill positions 0 to 235 of a palette in stored order; the twenty static
// colours take 236 to 255.
constexpr uint32_t kDefaultPaletteColors = 236;
constexpr uint32_t kDefaultPaletteBytes = 1 + 3 * kDefaultPaletteColors; // a 0 byte, then the triples

// The two tables are inverses of each other, turning stored order (static colours last) into
// palette order (static colours at both ends) and back.
uint8_t gPaletteIndexOf[kPaletteSize];
uint8_t gStoredIndexOf[kPaletteSize];
bool gTablesBuilt = false;

// Entries are held in stored order. A card palette, while its count is above zero, hides the
// application palette in colour lookups.
PaletteColor gAppEntries[kPaletteSize];
bool gHasAppPalette = false;
PaletteColor gCardEntries[kPaletteSize];
int gCardCount = 0;
// Both ends of a fade are kept here, so any step between them can be computed afresh without
// accumulating rounding errors.
PaletteColor gFadeStart[kPaletteSize];
PaletteColor gFadeTarget[kPaletteSize];

bool gBlackWhiteCached = false;
uint16_t gLineIndex = 0, gFillIndex = 0, gBackIndex = 0;

// The host's twenty static colours, at their system palette positions.
constexpr uint8_t kStaticLow[10][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00}, {0x00, 0x00, 0x80},
    {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0xC0, 0xDC, 0xC0}, {0xA6, 0xCA, 0xF0}};
constexpr uint8_t kStaticHigh[10][3] = {
    {0xFF, 0xFB, 0xF0}, {0xA0, 0xA0, 0xA4}, {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00},
    {0xFF, 0xFF, 0x00}, {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};

// Positions 10 to 245 stay zero and are no real colours, so code that searches this table must
// skip them.
PaletteColor gSystemStatic[kPaletteSize];
bool gSystemStaticBuilt = false;

const PaletteColor *CurrentEntries(int *count) {
    if (gCardCount > 0) {
        *count = gCardCount;
        return gCardEntries;
    }
    *count = gHasAppPalette ? kPaletteSize : 0;
    return gHasAppPalette ? gAppEntries : nullptr;
}

} // namespace

void InitPaletteTables() {
    for (int k = 0; k < kPaletteSize; ++k) {
        // Stored 0..235 map to palette 10..245, stored 236..245 to 255 down to 246, and stored
        // 246..255 to 9 down to 0. So stored 236 is palette 255 (white) and stored 255 is palette
        // 0 (black). Each palette position is hit once, which lets the same loop fill the inverse
        // table.
        int palette = k < 236 ? k + 10 : k < 246 ? 255 - (k - 236) : 255 - k;
        gPaletteIndexOf[k] = uint8_t(palette);
        gStoredIndexOf[palette] = uint8_t(k);
    }
    gTablesBuilt = true;
}

uint8_t PaletteIndexOf(uint8_t storedIndex) {
    if (!gTablesBuilt) InitPaletteTables();
    return gPaletteIndexOf[storedIndex];
}

uint8_t StoredIndexOf(uint8_t paletteIndex) {
    if (!gTablesBuilt) InitPaletteTables();
    return gStoredIndexOf[paletteIndex];
}

const PaletteColor *SystemStaticColors() {
    if (!gSystemStaticBuilt) {
        for (int i = 0; i < 10; ++i) {
            gSystemStatic[i] = {kStaticLow[i][0], kStaticLow[i][1], kStaticLow[i][2], 0};
            gSystemStatic[246 + i] = {kStaticHigh[i][0], kStaticHigh[i][1], kStaticHigh[i][2], 0};
        }
        gSystemStaticBuilt = true;
    }
    return gSystemStatic;
}

// Writes the statics into entries 236 to 255 in the order InitPaletteTables expects: black lands
// at 255, white at 236. The array must have room for the full palette, and the entries below 236
// are left alone.
void CopySystemStaticColors(PaletteColor *entries) {
    const PaletteColor *system = SystemStaticColors();
    for (int i = 0; i < 10; ++i) {
        entries[255 - i] = system[i];
        entries[245 - i] = system[246 + i];
        entries[255 - i].peFlags = 0;
        entries[245 - i].peFlags = 0;
    }
}

// A LOGPALETTE has a 4-byte head (version and count) and 4 bytes per entry, so 256 colours need
// 1028 bytes.
uint32_t LogPaletteSize(uint32_t count) { return 4 * count + 4; }

// Returns a movable block holding a LOGPALETTE, which the caller must free with GlobalFree, or
// null when the resource is absent or too short.
HGLOBAL LoadDefaultPalette() {
    uint32_t size = 0;
    const uint8_t *data = LoadRawResource("DEFPAL", "PAL", &size); // the localisation library first
    if (!data || size < kDefaultPaletteBytes) return nullptr;
    PaletteColor entries[kPaletteSize] = {};
    for (uint32_t i = 0; i < kDefaultPaletteColors; ++i) {
        const uint8_t *rgb = data + 1 + 3 * i;
        // PC_RESERVED lets these entries be animated later; the static colours copied in
        // afterwards carry no flag.
        entries[i] = {rgb[0], rgb[1], rgb[2], PC_RESERVED};
    }
    CopySystemStaticColors(entries);
    if (GetDisplayBitsPerPixel() == 16) MatchPaletteToDisplay(kPaletteSize, entries);

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, LogPaletteSize(kPaletteSize));
    if (!block) return nullptr;
    uint8_t *p = static_cast<uint8_t *>(GlobalLock(block));
    WriteLE16(p, kLogPaletteVersion);
    WriteLE16(p + 2, kPaletteSize);
    std::memcpy(p + 4, entries, sizeof entries);
    GlobalUnlock(block);
    return block;
}

// Copies at most maxCount entries and returns how many were copied; 0 covers a block that is too
// small or cannot be locked.
int ReadLogPalette(HGLOBAL block, PaletteColor *entries, int maxCount) {
    size_t size = GlobalSize(block);
    if (size < 4) return 0;
    const uint8_t *p = static_cast<const uint8_t *>(GlobalLock(block));
    if (!p) return 0;
    uint32_t count = ReadLE16(p + 2);
    // The count comes from the block itself, so it is checked against the real block size before
    // the copy; a count that claims too much yields no entries.
    if (LogPaletteSize(count) > size) count = 0;
    if (count > uint32_t(maxCount)) count = uint32_t(maxCount);
    std::memcpy(entries, p + 4, 4 * count);
    GlobalUnlock(block);
    return int(count);
}

// Clears the low three bits of each channel, so RGB(255, 130, 7) becomes RGB(248, 128, 0). Pure
// white is let through unchanged, since it would otherwise turn into 248 grey. The top byte, which
// holds the COLORREF type, is kept.
COLORREF RoundColorTo555(COLORREF color) {
    if ((color & 0xFFFFFF) == 0xFFFFFF) return color;
    return color & (0xFF000000 | RGB(248, 248, 248));
}

bool MakeAppPaletteEntries() {
    HGLOBAL block = LoadDefaultPalette();
    if (!block) return false;
    gHasAppPalette = ReadLogPalette(block, gAppEntries, kPaletteSize) == kPaletteSize;
    GlobalFree(block);
    if (gHasAppPalette) {
        // Start and target begin equal, so fade steps computed before the first SetFadeTarget give
        // the application palette itself.
        std::memcpy(gFadeStart, gAppEntries, sizeof gAppEntries);
        std::memcpy(gFadeTarget, gAppEntries, sizeof gAppEntries);
    }
    gBlackWhiteCached = false;
    return gHasAppPalette;
}

bool HasAppPalette() { return gHasAppPalette; }
const PaletteColor *AppPaletteEntries() { return gHasAppPalette ? gAppEntries : nullptr; }

void SetAppPaletteEntries(int first, int count, const PaletteColor *entries) {
    if (!gHasAppPalette || first < 0 || count <= 0 || first >= kPaletteSize) return;
    if (count > kPaletteSize - first) count = kPaletteSize - first;
    std::memcpy(gAppEntries + first, entries, sizeof(PaletteColor) * size_t(count));
}

// The entries are static arrays, so dropping the flags is enough. The card count goes too, leaving
// colour lookups with no palette at all.
void FreeAppPaletteEntries() {
    gHasAppPalette = false;
    gBlackWhiteCached = false;
    gCardCount = 0;
}

// A null pointer or a count of zero or less removes the card palette, and lookups fall back to the
// application's.
void SetCardPaletteEntries(const PaletteColor *entries, int count) {
    if (!entries || count < 0) count = 0;
    if (count > kPaletteSize) count = kPaletteSize;
    if (count) std::memcpy(gCardEntries, entries, sizeof(PaletteColor) * size_t(count));
    gCardCount = count;
}

int CardPaletteCount() { return gCardCount; }

// An index past the current palette gives 0, even when a short card palette hides an application
// palette that has that index. PALETTERGB asks GDI for the closest match in the palette selected
// into the device context.
COLORREF PaletteEntryColor(int index) {
    int count = 0;
    const PaletteColor *entries = CurrentEntries(&count);
    if (!entries || index < 0 || index >= count) return 0;
    return PALETTERGB(entries[index].peRed, entries[index].peGreen, entries[index].peBlue);
}

COLORREF PaletteIndexColor(int index) {
    if (index == kNoColorIndex && GetDisplayBitsPerPixel() > 8) return 0;
    return PaletteEntryColor(index);
}

// Compares squared RGB distances. The strict comparison lets the lowest index win a tie, and an
// empty list returns 0, which callers cannot tell from a match at 0.
int NearestEntryIndex(const PaletteColor *entries, int count, int red, int green, int blue) {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < count; ++i) {
        long dr = entries[i].peRed - red, dg = entries[i].peGreen - green, db = entries[i].peBlue - blue;
        long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    return best;
}

// Searches the application palette, not the card's, and does nothing until one exists; the three
// indices read 0 before the first successful call.
void CacheBlackWhiteIndices() {
    if (gBlackWhiteCached || !gHasAppPalette) return;
    gLineIndex = uint16_t(NearestEntryIndex(gAppEntries, kPaletteSize, 0, 0, 0));
    gFillIndex = gLineIndex;
    gBackIndex = uint16_t(NearestEntryIndex(gAppEntries, kPaletteSize, 255, 255, 255));
    gBlackWhiteCached = true;
}

uint16_t InitialLineIndex() { return gLineIndex; }
uint16_t InitialFillIndex() { return gFillIndex; }
uint16_t InitialBackIndex() { return gBackIndex; }

void SetFadeTarget(const PaletteColor *entries) {
    // The old target must become the start before it is overwritten, otherwise both ends would be
    // equal and nothing would fade.
    std::memcpy(gFadeStart, gFadeTarget, sizeof gFadeTarget);
    std::memcpy(gFadeTarget, entries, sizeof gFadeTarget);
}

// The step runs from 0 (all start) to 256 (all target); values outside would wrap in the byte
// casts. From 100 to 200 at step 64 the result is (100 * 192 + 200 * 64) / 256 = 125.
void FadeEntries(int step, PaletteColor *entries) {
    for (int i = 0; i < kPaletteSize; ++i) {
        const PaletteColor &a = gFadeStart[i], &b = gFadeTarget[i];
        entries[i].peRed = uint8_t((a.peRed * (256 - step) + b.peRed * step) / 256);
        entries[i].peGreen = uint8_t((a.peGreen * (256 - step) + b.peGreen * step) / 256);
        entries[i].peBlue = uint8_t((a.peBlue * (256 - step) + b.peBlue * step) / 256);
        entries[i].peFlags = PC_RESERVED;
    }
}

const PaletteColor *FadeStart() { return gFadeStart; }
const PaletteColor *FadeTarget() { return gFadeTarget; }

uint32_t ColorTableBytes(uint32_t count) { return kColorTableHeaderBytes + kColorTableEntryBytes * count; }

int ColorTableCount(const uint8_t *table, uint32_t size) {
    if (!table || size < kColorTableHeaderBytes) return 0;
    // The table stores its count less one, so 255 means 256 entries and a field of 0 still means
    // one.
    uint32_t count = uint32_t(ReadBE16(table + 6)) + 1;
    if (ColorTableBytes(count) > size) return 0;
    return int(count);
}

// The count must be at least 1, and the table must have ColorTableBytes(count) bytes of room. With
// reorder, the source is read in palette order and written in stored order, so the first record
// takes entries[10].
void WriteColorTable(uint8_t *table, const PaletteColor *entries, int count, bool reorder) {
    WriteBE32(table, TickCount());
    WriteBE16(table + 4, 0);
    WriteBE16(table + 6, uint16_t(count - 1));
    for (int k = 0; k < count; ++k) {
        const PaletteColor &c = entries[reorder ? PaletteIndexOf(uint8_t(k)) : k];
        uint8_t *entry = table + kColorTableHeaderBytes + kColorTableEntryBytes * uint32_t(k);
        WriteBE16(entry, uint16_t(k << 8));
        // Each channel sits in the high byte of a 16-bit field, 0x80 becoming 0x8000;
        // ClutToEntries reads just that byte back.
        WriteBE16(entry + 2, uint16_t(c.peRed << 8));
        WriteBE16(entry + 4, uint16_t(c.peGreen << 8));
        WriteBE16(entry + 6, uint16_t(c.peBlue << 8));
    }
}

// Null entries stand for the application palette. The caller owns the returned MemRef; 0 means
// there was no palette or no memory.
MemRef PaletteEntriesToClut(const PaletteColor *entries, bool reorder) {
    if (!entries) entries = AppPaletteEntries();
    if (!entries) return 0;
    int count = GetStackDepth() == 4 ? 16 : kPaletteSize;
    MemRef ref = NewMemRef(ColorTableBytes(uint32_t(count)));
    if (!ref) return 0;
    WriteColorTable(static_cast<uint8_t *>(LockMemRef(ref)), entries, count,
                    reorder && GetDisplayBitsPerPixel() <= 8);
    UnlockMemRef(ref);
    return ref;
}

// Colours are taken by position and the index field of each record is ignored. A malformed table
// gives 0 and leaves the output untouched.
int ClutToEntries(const uint8_t *table, uint32_t size, PaletteColor *entries, int maxCount, uint8_t flags) {
    int count = ColorTableCount(table, size);
    if (count > maxCount) count = maxCount;
    for (int k = 0; k < count; ++k) {
        const uint8_t *entry = table + kColorTableHeaderBytes + kColorTableEntryBytes * uint32_t(k);
        entries[k] = {entry[2], entry[4], entry[6], flags};
    }
    return count;
}

// Drops the kStaticColorCount entries that lie closest to a static colour and closes the gaps,
// keeping the others in order. The slots freed at the end keep their old contents, so a caller
// that uses them must fill them.
void AvoidStaticColorEntries(PaletteColor *entries) {
    const PaletteColor *system = SystemStaticColors();
    long distance[kPaletteSize];
    for (int i = 0; i < kPaletteSize; ++i) {
        long best = -1;
        for (int s = 0; s < kPaletteSize; ++s) {
            // The unused middle of the static table is all zero and would count as black.
            if (s >= 10 && s < 246) continue;
            long dr = entries[i].peRed - system[s].peRed, dg = entries[i].peGreen - system[s].peGreen,
                 db = entries[i].peBlue - system[s].peBlue;
            long d = dr * dr + dg * dg + db * db;
            if (best < 0 || d < best) best = d;
        }
        distance[i] = best;
    }
    bool marked[kPaletteSize] = {};
    for (int n = 0; n < kStaticColorCount; ++n) {
        int pick = -1;
        // Each pass marks the closest entry not yet marked, the lowest index on a tie.
        for (int i = 0; i < kPaletteSize; ++i)
            if (!marked[i] && (pick < 0 || distance[i] < distance[pick])) pick = i;
        marked[pick] = true;
    }
    PaletteColor kept[kPaletteSize];
    int count = 0;
    for (int i = 0; i < kPaletteSize; ++i)
        if (!marked[i]) kept[count++] = entries[i];
    std::memcpy(entries, kept, sizeof(PaletteColor) * size_t(count));
}

// A quick test on four colours: entries 255 down to 252 must equal the first four statics, black
// first. Flags are not compared.
bool EntriesMatchSystemStatics(const PaletteColor *entries) {
    const PaletteColor *system = SystemStaticColors();
    for (int i = 0; i < 4; ++i) {
        const PaletteColor &a = system[i], &b = entries[255 - i];
        if (a.peRed != b.peRed || a.peGreen != b.peGreen || a.peBlue != b.peBlue) return false;
    }
    return true;
}

MemRef LoadFillPatternDib(int number) {
    if (number < 1 || number > kFillPatternCount) return 0;
    char name[16];
    std::snprintf(name, sizeof name, "FILLPAT%d", number);
    uint32_t size = 0;
    const uint8_t *data = LoadRawResource(name, "DIB", &size);
    if (!data) return 0;
    constexpr uint32_t kFileHeaderBytes = 14;
    // The resource begins with a 14-byte bitmap file header, which a packed DIB lacks. This test
    // also keeps the subtraction below from wrapping.
    if (size <= kFileHeaderBytes) return 0;
    MemRef ref = NewMemRef(size - kFileHeaderBytes);
    if (!ref) return 0;
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(ref));
    std::memcpy(p, data + kFileHeaderBytes, size - kFileHeaderBytes);
    // The check needs the bytes locked, so its result is saved and the MemRef is unlocked before
    // it is disposed of or handed to the caller.
    bool sound = IsPackedDibSound(p, size - kFileHeaderBytes);
    UnlockMemRef(ref);
    if (!sound) DisposeMemRef(ref);
    return sound ? ref : 0;
}
