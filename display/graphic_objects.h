// Graphic objects: a picture stretched into its rectangle, with a border (a pen along the edge, or for a
// lasso shape a band just inside it), cut to its shape by a 1-bit mask, translucent over the card on deep
// displays and stacks; its shape in the item mask; and dragging a draggable one in the browse tool, dropped
// onto the card or onto a button that takes drops.
#pragma once

#include "display/screen_bitmap.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window.h"

constexpr uint16_t kGraphicDraggableFlag = 0x80; // item flags
constexpr DWORD kDestAndNotSource = 0x00220326;  // the raster operation that blackens a mask's shape

void DrawGraphicObject(HDC dc, ItemNode *node);
// kind 'R' a rectangle of the border width along the picture's edge, 'L' the outline band through the
// outline mask; a width of 0 draws nothing.
void DrawGraphicBorder(char kind, HDC dc, HBITMAP bitmap, int width, int colorIndex, HBITMAP outlineMask);
void DrawGraphicItemMask(HDC dc, ItemNode *node);
// Repaints rect of the card window with node drawn over everything else, without flicker.
void ComposeItemOffscreen(HGLOBAL node, const RECT &rect);

int BeginDragGraphic(HWND window, HGLOBAL node, int x, int y); // 1 when a drag began
int DragGraphicStep(HWND window, int x, int y);                // 1 while dragging
int DropGraphic(HWND window, int x, int y);                    // 1 when a drag ended
bool IsDraggingGraphic();

// The player never selects an item.
HGLOBAL GetSelectedItem();
void SelectedItemKindName(char *text, int size);

// Gives the item list its graphic-object drawing.
void InstallGraphicObjects();
