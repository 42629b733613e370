// The font list of the open stack, font numbers and faces, points and pixels.
#include "shell/font_list.h"

#include "core/strings.h"
#include "display/display_hooks.h"
#include "display/palette.h"
#include "platform/byteorder.h"
#include "platform/display.h"
#include "platform/text.h"
#include "stack/resource_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Keeps the open stack's font list as one memory block of fixed-size big-endian records, closed by
// a record whose number is 0. Lookups walk the block and return copies, and an unknown face is
// added at its front under a fresh number. The list is taken over from the stack's resources on
// loading and written back as a copy on storing. The rest turns a font number into a LOGFONT and
// converts between pixels and points at the card window's resolution.
MemRef g_fontList = 0;
// The number NewFontNumber tries first.
uint16_t g_counter = kFirstFontNumber;
// Palette indices nearest to black and white; both stay 0 until InitTextColorIndices finds a
// palette.
uint16_t g_textColorIndex = 0, g_whiteColorIndex = 0;
constexpr uint32_t kFontListType = FourCC("FntL");
constexpr uint16_t kFontListId = 128;
const char kDefaultFace[] = "Arial";

FontListRecord ReadRecord(const uint8_t *p) {
    FontListRecord r{};
    std::memcpy(r.face, p + kFontFaceOffset, 64);
    // The face is a length byte followed by up to 63 characters. Clamping the length here keeps
    // every later read of the face inside its 64 bytes, even when the stored data is damaged.
    if (r.face[0] > 63) r.face[0] = 63;
    r.number = ReadBE16(p + kFontNumberOffset);
    r.macFace = ReadBE16(p + kFontMacFaceOffset);
    r.pitchAndFamily = ReadBE16(p + kFontPitchOffset);
    r.clipPrecision = ReadBE32(p + kFontClipOffset);
    r.quality = ReadBE32(p + kFontQualityOffset);
    r.charSet = ReadBE32(p + kFontCharSetOffset);
    r.size = ReadBE16(p + kFontSizeOffset);
    r.width = ReadBE16(p + kFontWidthOffset);
    r.weight = ReadBE16(p + kFontWeightOffset);
    return r;
}

void WriteRecord(uint8_t *p, const FontListRecord &r) {
    // Clears bytes that no field covers, so stored records hold no stray memory.
    std::memset(p, 0, kFontListRecordSize);
    std::memcpy(p + kFontFaceOffset, r.face, 64);
    WriteBE16(p + kFontNumberOffset, r.number);
    WriteBE16(p + kFontMacFaceOffset, r.macFace);
    WriteBE16(p + kFontPitchOffset, r.pitchAndFamily);
    WriteBE32(p + kFontClipOffset, r.clipPrecision);
    WriteBE32(p + kFontQualityOffset, r.quality);
    WriteBE32(p + kFontCharSetOffset, r.charSet);
    WriteBE16(p + kFontSizeOffset, r.size);
    WriteBE16(p + kFontWidthOffset, r.width);
    WriteBE16(p + kFontWeightOffset, r.weight);
}

// Walks the whole records of the list up to its end record; a list without one ends at its last whole record.
template <class F> bool WalkFonts(F &&visit) {
    MemRefLock lock(g_fontList);
    if (!lock) return false;
    uint32_t size = GetMemRefSize(g_fontList);
    // The offset advances only past a whole record, so the unsigned subtraction cannot wrap. With
    // two records and 5 spare bytes, the walk stops with 5 left.
    for (uint32_t at = 0; size - at >= kFontListRecordSize; at += kFontListRecordSize) {
        FontListRecord r = ReadRecord(lock.bytes() + at);
        if (r.number == 0) break;
        if (visit(r)) return true;
    }
    return false;
}

bool SameFace(const uint8_t *a, const uint8_t *b) {
    // Comparing lengths first rejects most faces cheaply; letter case does not matter.
    return a[0] == b[0] && EqualIgnoringCase(std::string_view(reinterpret_cast<const char *>(a + 1), a[0]),
                                             std::string_view(reinterpret_cast<const char *>(b + 1), b[0]));
}

} // namespace

void InitFontList() {
    DisposeMemRef(g_fontList);
    g_fontList = NewMemRef(0);
    ResetFontList();
}

// One zeroed record has number 0 and so is an end record: this is the empty list. An existing
// block is resized rather than replaced.
void ResetFontList() {
    if (!g_fontList) g_fontList = NewMemRef(0);
    if (SetMemRefSize(g_fontList, kFontListRecordSize) == 0) {
        MemRefLock lock(g_fontList);
        if (lock) std::memset(lock.data(), 0, kFontListRecordSize);
    }
}

void LoadFontList() {
    MemRef list = GetStackResource(kFontListType, kFontListId);
    if (!list) {
        ResetFontList();
        return;
    }
    // The list must leave the resource store before it is adopted, since SetFontList makes this
    // module the one that disposes of it.
    DetachStackResource(list);
    SetFontList(list);
}

void StoreFontList() {
    // The whole records up to the end record, and the end record (a list that lost it gets one again).
    uint32_t records = 0;
    // Returning false keeps the walk going, so this counts all records before the end.
    WalkFonts([&](const FontListRecord &) {
        records++;
        return false;
    });
    // A stack that never named a face keeps having no font list.
    if (records == 0 && !StackResourceExists(kFontListType, kFontListId)) return;
    // Three fonts give four records; the fourth stays zeroed by the memset and closes the list.
    uint32_t size = (records + 1) * kFontListRecordSize;
    MemRef data = NewMemRef(size);
    if (!data) return;
    {
        // The inner block ends both locks before the copy is handed to the store. A copy is used
        // because the live list stays in use here.
        MemRefLock from(g_fontList), to(data);
        if (!to) {
            DisposeMemRef(data);
            return;
        }
        std::memset(to.data(), 0, size);
        if (from && records) std::memcpy(to.data(), from.bytes(), records * kFontListRecordSize);
    }
    // The stored entry's name and attributes are kept.
    ResourceRequest request{};
    request.type = kFontListType;
    request.id = kFontListId;
    request.data = data;
    request.flags = kRequestCarryOut | kRequestReplace;
    if (MemRef old = GetStackResource(kFontListType, kFontListId))
        GetStackResourceInfo(old, nullptr, nullptr, request.name, &request.attributes);
    WriteStackResource(&request); // the store takes the data, or frees it on failure
}

MemRef GetFontList() { return g_fontList; }

// Takes ownership of the list and disposes of the previous one. Passing the current list again
// must do nothing, or the block being kept would be freed.
void SetFontList(MemRef list) {
    if (list == g_fontList) return;
    DisposeMemRef(g_fontList);
    g_fontList = list;
}

void FreeFontList() { DisposeMemRefAndClear(&g_fontList); }

// Number 0 is refused because it marks the end record. When nothing matches, the caller's record
// is zeroed, not left alone; a null record just tests for existence.
bool FindFontByNumber(uint16_t number, FontListRecord *record) {
    FontListRecord found{};
    bool ok = number != 0 && WalkFonts([&](const FontListRecord &r) {
                  if (r.number != number) return false;
                  found = r;
                  return true;
              });
    if (record) *record = found;
    return ok;
}

// The face is length-prefixed, not zero-terminated. The first match from the front wins.
bool FindFontByName(const uint8_t *face, FontListRecord *record) {
    FontListRecord found{};
    bool ok = face && WalkFonts([&](const FontListRecord &r) {
                  if (!SameFace(r.face, face)) return false;
                  found = r;
                  return true;
              });
    if (record) *record = found;
    return ok;
}

// If the counter stands at n while n and n + 1 are taken, this returns n + 2 and leaves the
// counter at n + 3, wrapping from the last number to the first. The number is not reserved until a
// record carrying it is inserted.
uint16_t NewFontNumber() {
    // At most every number once: a list holding all of them gives the counter's number.
    uint16_t number =
        g_counter < kFirstFontNumber || g_counter > kLastFontNumber ? kFirstFontNumber : g_counter;
    for (uint32_t tries = 0; tries <= uint32_t(kLastFontNumber - kFirstFontNumber); ++tries) {
        if (!FindFontByNumber(number, nullptr)) break;
        number = number >= kLastFontNumber ? kFirstFontNumber : uint16_t(number + 1);
    }
    g_counter = number >= kLastFontNumber ? kFirstFontNumber : uint16_t(number + 1);
    return number;
}

uint16_t GetFontNumberCounter() { return g_counter; }
// Accepts any value; NewFontNumber starts from the first number if it is out of range.
void SetFontNumberCounter(uint16_t counter) { g_counter = counter; }

// Returns the number of a listed face, or adds the face. The other arguments only fill a new
// record: a face already listed keeps its own character set, pitch and size.
uint16_t FontNumberForName(const char *face, int charSet, int pitchAndFamily, int size) {
    uint8_t name[64] = {0};
    // A longer name is cut to 63 characters before the lookup, so the same long name finds its
    // record again.
    size_t length = face ? std::min<size_t>(std::strlen(face), 63) : 0;
    name[0] = uint8_t(length);
    if (length) std::memcpy(name + 1, face, length);
    FontListRecord r;
    if (FindFontByName(name, &r)) return r.number;
    FontListRecord added{};
    std::memcpy(added.face, name, 64);
    added.number = NewFontNumber();
    added.pitchAndFamily = uint16_t(pitchAndFamily & 0xFF);
    added.charSet = uint32_t(charSet & 0xFF);
    added.size = uint16_t(size);
    added.weight = 400;
    uint8_t bytes[kFontListRecordSize];
    WriteRecord(bytes, added);
    if (!g_fontList) ResetFontList();
    // Inserting at the front keeps the end record last; behind it, the new font would never be
    // reached. A failure returns 0, which no font carries.
    if (InsertMemRefBytes(g_fontList, bytes, 0, kFontListRecordSize) != 0) return 0;
    return added.number;
}

// Swaps a whole-name match only in the record passed in, so the stored list keeps its original
// face. "Geneva" with a nonzero macFace becomes "arial", with the length going from 6 to 5.
int SubstituteMacFontName(FontListRecord *record) {
    if (!record || !record->macFace) return 0;
    static const char *const pairs[][2] = {{"geneva", "arial"},
                                           {"monaco", "courier new"},
                                           {"helvetica", "ms sans serif"},
                                           {"courier", "courier new"}};
    std::string_view face(reinterpret_cast<const char *>(record->face + 1), record->face[0]);
    for (auto &p : pairs)
        if (EqualIgnoringCase(face, p[0])) {
            size_t n = std::strlen(p[1]);
            record->face[0] = uint8_t(n);
            std::memcpy(record->face + 1, p[1], n);
            return 1;
        }
    return 0;
}

void LogFontForNumber(uint16_t number, LOGFONT *font, int pixels) {
    if (!font) return;
    *font = LOGFONT{};
    FontListRecord r{};
    bool found = FindFontByNumber(number, &r);
    if (found) SubstituteMacFontName(&r);
    // A negative height asks Windows for character height rather than cell height: 16 pixels gives
    // -16.
    font->lfHeight = -pixels;
    if (found) {
        font->lfWidth = r.width;
        font->lfWeight = r.weight;
        font->lfCharSet = BYTE(r.charSet);
        font->lfClipPrecision = BYTE(r.clipPrecision);
        font->lfQuality = BYTE(r.quality);
        font->lfPitchAndFamily = BYTE(r.pitchAndFamily);
        // lfFaceName has room for 31 characters and the terminator, fewer than the 63 a record can
        // hold.
        size_t n = std::min<size_t>(r.face[0], 31);
        std::memcpy(font->lfFaceName, r.face + 1, n);
        font->lfFaceName[n] = 0;
    } else {
        std::snprintf(font->lfFaceName, sizeof font->lfFaceName, "%s", kDefaultFace);
    }
    font->lfOutPrecision = 4; // OUT_TT_PRECIS
    // The face the system really chose replaces the one asked for.
    HFONT made = CreateFontIndirect(font);
    HDC dc = GetDC(CurrentCardWindow());
    if (made && dc) {
        HGDIOBJ old = SelectObject(dc, made);
        char face[64] = {0};
        if (GetTextFace(dc, 63, face) > 0) {
            // Cuts the returned face to the size of lfFaceName, so the copy below ends in a zero.
            face[sizeof font->lfFaceName - 1] = 0;
            std::memcpy(font->lfFaceName, face, sizeof font->lfFaceName);
        }
        // The font must be out of the device context before DeleteObject can free it.
        SelectObject(dc, old);
    }
    if (dc) ReleaseDC(CurrentCardWindow(), dc);
    if (made) DeleteObject(made);
}

// Falls back from the card window's context to the display and then to 96, so the result is above
// zero and can be divided by.
int CardWindowDpi() {
    HWND card = CurrentCardWindow();
    HDC dc = GetDC(card);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc) ReleaseDC(card, dc);
    if (dpi <= 0) dpi = GetDisplayDpi();
    return dpi > 0 ? dpi : 96;
}

// Works on the magnitude, so a LOGFONT height can be passed as it is: at 96 dpi both 16 and -16
// give 12. Widening first keeps the smallest int from overflowing when negated.
int PixelsToPoints(int pixels) {
    int64_t a = pixels < 0 ? -int64_t(pixels) : pixels;
    return int(double(a) * 72.0 / CardWindowDpi() + 0.5);
}

// Adding 0.5 before the cut rounds to nearest: at 96 dpi, 10 points is 13.33 and gives 13 pixels,
// which PixelsToPoints turns back into 10.
int PointsToPixels(int points) { return int(double(points) * CardWindowDpi() / 72.0 + 0.5); }

// Needs the application palette; without one, both indices keep their earlier values.
void InitTextColorIndices() {
    const PaletteColor *entries = AppPaletteEntries();
    if (!entries) return;
    g_textColorIndex = uint16_t(NearestEntryIndex(entries, 256, 0, 0, 0));
    g_whiteColorIndex = uint16_t(NearestEntryIndex(entries, 256, 255, 255, 255));
}

uint16_t GetTextColorIndex() { return g_textColorIndex; }
uint16_t GetWhiteColorIndex() { return g_whiteColorIndex; }
