// The stack's font list: stored styles name a font by number, and the list ('FntL' 128, kept in its stored
// big-endian form, ended by a record whose number is 0) turns a number into a face and a face back into a
// number. Also the conversions between points and pixels at the card window's dots per inch, and the text
// colour indices.
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"

#include <cstdint>

constexpr uint32_t kFontListRecordSize = 92;
constexpr uint32_t kFontFaceOffset = 0, kFontNumberOffset = 64, kFontMacFaceOffset = 66,
                   kFontPitchOffset = 68, kFontClipOffset = 74, kFontQualityOffset = 78,
                   kFontCharSetOffset = 82, kFontSizeOffset = 86, kFontWidthOffset = 88,
                   kFontWeightOffset = 90;
constexpr uint16_t kFirstFontNumber = 1000, kLastFontNumber = 65000;

// A record of the list, its numbers in machine order.
struct FontListRecord {
    uint8_t face[64]; // PString
    uint16_t number;
    uint16_t macFace;
    uint16_t pitchAndFamily;
    uint32_t clipPrecision, quality, charSet;
    uint16_t size, width, weight;
};

void InitFontList();
void ResetFontList();
void LoadFontList();  // takes 'FntL' 128 of the open stack when it has one
void StoreFontList(); // writes the list back as 'FntL' 128 (before a save), its end record last
MemRef GetFontList();
void SetFontList(MemRef list); // the list becomes this block (the old one is freed)
void FreeFontList();

bool FindFontByNumber(uint16_t number, FontListRecord *record);
bool FindFontByName(const uint8_t *face, FontListRecord *record); // face: PString, compared without case
uint16_t NewFontNumber();
uint16_t FontNumberForName(const char *face, int charSet, int pitchAndFamily, int size);
int SubstituteMacFontName(FontListRecord *record);
void LogFontForNumber(uint16_t number, LOGFONT *font, int pixels);
uint16_t GetFontNumberCounter();
void SetFontNumberCounter(uint16_t counter);

int PixelsToPoints(int pixels);
int PointsToPixels(int points);
int CardWindowDpi();

void InitTextColorIndices();
uint16_t GetTextColorIndex(); // nearest black
uint16_t GetWhiteColorIndex();
