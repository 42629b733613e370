// Bringing a card onto the screen: ShowCard decodes the card's picture at the display's depth, settles the
// card palette, writes the picture into the screen bitmap, builds the item display list, draws the items and
// the start frames of their animations and movies over it, hands the composed image to the transition
// engine, and leaves the screen bitmap holding the picture alone (every paint draws the items over it).
// Also the redisplay of one item, the erase of a card's picture, and the editing grid.
//
// The card palette (the ColorTable kept with the background) lives only while a card is being shown; above
// 8 bits it then becomes the application palette's colours, a card without a table leaving them as they were.
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"
#include "platform/types.h"

#include <cstdint>

// ShowCard's effect is a transition number 1-29, qtEffect a QuickTime effect id or 0, speed 8, 16 or 32;
// arriving is nonzero when the card is entered, 0 for a redraw of the current card.
void ShowCard(MemRef card, int16_t effect, int32_t qtEffect, uint16_t speed, int arriving);
// The nodes of the card's visible items in walk order (its group's shared items first); the text object
// that asks for the focus (the last one) is returned, none when no text object asks.
HGLOBAL BuildCardItems(MemRef card);
// Shows the new state of one item of the current card (or its background card): mode 1 at once, any other
// mode through the transition. A hidden or deleted item's node goes and its place is repainted.
void RedisplayItem(uint16_t kind, uint16_t id, int16_t effect, int32_t qtEffect, uint16_t speed, int mode);
// Fills the current card's picture with the background colour; with ask, a card of a group asks first
// (alert 2282: ungroup and erase, erase all, cancel).
void EraseBackground(int ask);
// The start frames of the items' animations and movies drawn into dc (browse tool only).
void DrawActionStartFrames(MemRef card, HDC dc);
// Writes a picture into the top of the screen bitmap with the card palette (else the application palette);
// a missing picture makes the card white.
void WritePictureToScreen(MemRef image);
// The same for a packed DIB's bytes (null: white).
void WritePictureBytesToScreen(const uint8_t *picture, uint32_t size);

// Gives the current card the default palette (a new stack, a new card): the application palette takes the
// default colours and becomes the card's stored table, the screen bitmap is written back through it (with
// convert, an 8-bit stack on a deeper display has its picture matched to those colours) and the card is
// repainted.
void ResetStackPalette(HWND window, int convert);

// The editing grid. The player never turns the show or snap flags on, so neither draws nor nudges there.
struct GridSettings {
    int32_t show = 0, snap = 0;
    int32_t stepX = 20, stepY = 20;
    uint16_t color = 9999; // a palette index; 9999 until chosen
    uint16_t style = 1008; // 1006 dot clusters, 1007 crosses, 1008 lines
};
// After a show the screen bitmap holds the card's picture alone again: by default only the parts the items,
// grid and start frames can have drawn over are put back; on, the whole card is (the two give the same
// bytes; for checking that they do).
void SetWholeCardPutBack(bool whole);

GridSettings &GetGridSettings();
void DrawGrid(HDC dc, const RECT *rect); // none: the whole screen bitmap
int GridNudge(UINT key, int *dx, int *dy);

// The background colour: a palette index, 9999 until first used (then the index nearest to white).
uint16_t GetBackgroundColorIndex();
void SetBackgroundColorIndex(uint16_t index);

// Fills the stack's and the display's hooks this room serves (card pictures, the erase of a card, the
// leaving of a deleted card, the screen bitmap put back after a refused delete).
void InstallCardDisplayHooks();
