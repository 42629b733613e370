// Building the item display list from a card's item records, and what the card asks of the list: the
// front-most item under a point, drawing the items over a rectangle, the cursor under the pointer, the
// default button, the outlines of buttons and the repaint of shaped buttons on a tool change.
//
// Records are read in their in-memory form; each builder is given the bytes of the record that are really
// there and reads nothing outside them. While a card's items are built (BeginItemListBuild ..
// EndItemListBuild) the clip region and item mask are made once at the end, not after every item.
#pragma once

#include "core/memref.h"
#include "display/screen_bitmap.h"
#include "platform/graphics/graphics.h"

#include <cstdint>

constexpr uint32_t kButtonShapeTag = 130; // the action entry holding a shaped button's mask

// Each builds a node from a record of its kind (none for another kind, a record shorter than its head or
// than `available`, or memory that fails), links it in at position (1-based, kAppendPosition appends),
// fills it and rebuilds the clip region and item mask.
HGLOBAL AddButtonItem(const uint8_t *record, uint32_t available, uint16_t position);
HGLOBAL AddTextItem(const uint8_t *record, uint32_t available, uint16_t position, int show);
// No node for a record whose picture flags are 0x20.
HGLOBAL AddGraphicItem(const uint8_t *record, uint32_t available, uint16_t position);

void BeginItemListBuild();
void EndItemListBuild(); // CreateClipRegion once

// The front-most node under a card point: none at a zoom factor other than 1. With rolloverOnly only
// rollover buttons count, and items in front of them do not hide them; exclude is never the answer.
HGLOBAL HitTestItems(int x, int y, int rolloverOnly, HGLOBAL exclude);
// Draws the nodes whose rectangle meets rect, in list order; with a node, only those ahead of it (before 1)
// or behind it (before 0), never the node itself. Nothing at a zoom factor other than 1.
void RedrawItemsInRect(HDC dc, const RECT *rect, HGLOBAL node, int before);

// The cursor under a card point in the browse tool: the item's, else the card's, else the stack's; a
// nonzero answer is the cursor made current. Otherwise the cursor timer stops.
int CursorAtPoint(int x, int y);
int ItemCursorAt(HGLOBAL node);
int CardCursor(MemRef card);
int StackCursor(MemRef header);

// Runs the actions of the first style-1 button in the browse tool with no text being edited: 1, else 0.
int PressDefaultButton(HWND window);
// Draws (or, drawn again, erases) the XOR outline of every button when the state changes.
void ShowButtonOutlines(HWND window, int on);
int AreButtonOutlinesShown();
// Invalidates, without erasing, every style-4 to 7 button's rectangle inflated by 2.
void InvalidateShapedButtons(HWND window);
// Stores the current card's texts back into it.
void FlushCardTextObjects();
