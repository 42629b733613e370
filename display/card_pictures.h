// Card pictures kept as the screen bitmap held them: the card rows that writing a card's decoded background
// into the screen bitmap gave, kept by everything that write depended on, so that showing the card again
// costs one copy instead of a decompression and a depth conversion.
//
// The key is the whole input of the decode and the write, compared byte for byte: the background block of
// the card's background card (its picture, colour table and prefix), the background kinds, the stored and
// display depths, the card and screen bitmap sizes, and on 8-bit displays the application and system
// palettes. A change to any of them is a different key, so nothing needs telling when a card changes; the
// pictures are given up when the stack closes or the screen objects are freed, and the least recently shown
// go first when the kept pictures pass their budget.
//
// A show ends by lending its picture to the screen bitmap: the two exchange their storage, so the screen
// bitmap holds the picture alone at once and the kept picture holds the card as drawn. The next show takes
// the picture back by exchanging again, when the screen bitmap has not been written since (its change
// count stands); a picture that cannot be taken back is given up, never used.
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kCardPictureBudgetBytes = size_t(32) << 20; // all kept pictures together
constexpr int kCardPictureMaxCount = 16;

// What a card's picture on screen depends on, as it stands before the show changes any palette. The block
// is read in place: a key is used only while the card is unchanged (one step of a show).
struct CardPictureKey {
    const uint8_t *block = nullptr;
    uint32_t blockSize = 0;
    uint16_t cardKind = 0, backgroundKind = 0;
    int storedDepth = 0, displayDepth = 0;
    int32_t cardWidth = 0, cardHeight = 0;
    HBITMAP screen = nullptr;
    int32_t screenWidth = 0, screenHeight = 0;
    long screenBytes = 0; // of the whole screen bitmap, spare rows included
    long screenRowBytes = 0;
    PALETTEENTRY appEntries[256] = {}, appPaletteEntries[256] = {}, systemEntries[256] = {};
    UINT appCount = 0, appPaletteCount = 0, systemCount = 0;
};

// The key of a card about to be written into the screen bitmap through dc (the card window's); false when
// its picture is not one to keep (no stored picture, a card size other than the screen's, the screen's
// context already in use).
bool MakeCardPictureKey(HDC dc, MemRef card, int storedDepth, int displayDepth, CardPictureKey *key);
// The number of the picture kept for this key, 0 for none. Numbers are never given twice, so a number
// names its picture for as long as it is kept, whatever happens to the card meanwhile.
uint64_t FindCardPicture(const CardPictureKey &key);
// Writes the kept picture into the screen bitmap's card rows; false when it is no longer kept (or the screen
// bitmap is not the one it was kept for).
bool PutCardPicture(uint64_t number);
// Writes the rectangles of the kept picture (card coordinates) into the screen bitmap; false as above.
bool PutCardPictureRects(uint64_t number, const RECT *rects, int count);
// Lends the kept picture to the screen bitmap: the screen bitmap takes its storage, holding the picture's
// card rows and below them the rows given (the screen bitmap's rows below the card, rowsBelowBytes of them
// in GetBitmapBits' layout), and the picture takes the screen bitmap's. reach (card coordinates) is where the
// show drew over the picture, null when that is not bounded. False, and nothing lent, when the storage
// cannot be exchanged (the caller writes the picture back instead).
bool LendCardPicture(uint64_t number, const uint8_t *rowsBelow, size_t rowsBelowBytes, const RECT *reach,
                     int reachCount);
// Before a show writes the screen bitmap: the picture lent to it takes its storage back when the screen
// bitmap has not been written since (the screen bitmap has its own storage again, its rows below the card
// as they were), and is given up otherwise. When the show is of that same picture (shown, the number
// FindCardPicture gave) and the last show's reach was bounded, the screen bitmap keeps the storage and the
// picture mends its own where the last show drew: true, and the screen bitmap's card rows are the picture.
bool TakeBackLentCardPicture(uint64_t shown);
// Keeps the screen bitmap's card rows as the picture of the key (the decoded picture has just been written);
// its number, 0 when it could not be kept.
uint64_t KeepCardPicture(const CardPictureKey &key);
// The same, for a show that draws nothing over the picture in the screen bitmap: the picture is kept as lent
// to the screen bitmap at once (its rows are taken back by TakeBackLentCardPicture), so nothing is copied.
uint64_t KeepCardPictureLent(const CardPictureKey &key);
// Pictures are kept unless turned off (every show then decodes); turning off gives up those kept.
void SetCardPicturesKept(bool kept);
// Gives up every kept picture.
void ForgetCardPictures();
int CountCardPictures();
// How many shows have found their picture kept, since the program started.
uint64_t CountCardPicturesFound();
