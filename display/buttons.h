// Buttons: the eight styles with their frames, regions and shadows, the icon and name laid out in the middle,
// the shape drawn into the item mask, highlighting by inversion and the tracking of a press. A button is
// drawn from its ItemNode; what its actions do belongs to the action runner, reached through the display
// hooks (doButtonActions).
//
// Styles: 0 rounded, 1 rounded with a thick frame (the default button), 2 rectangle, 3 shadowed rectangle,
// 4 invisible, 5-7 shaped by a mask. Buttons whose item flags are 0x80 or more are rollover buttons: they run
// their actions once when the pointer enters them.
#pragma once

#include "display/screen_bitmap.h"
#include "platform/graphics/graphics.h"

#include <cstdint>

constexpr uint16_t kNoRolloverId = 0xFFFF;

// Where the icon and the name go inside a button's rectangle. The icon's rectangle is empty without an icon
// (has-icon clear or no icon), the name's without a shown, non-empty name.
struct ButtonLayout {
    int lineHeight; // height of "M" in the button's font
    RECT icon;
    RECT name;
    int iconX, iconY, nameX, nameY;
};
// Measured with the node's font selected into dc (which keeps its own font afterwards), or from the
// measures the node keeps.
void LayoutIconAndName(HDC dc, const ItemNode *node, ButtonLayout *layout);
// Takes the measures of the node's font and name into the node, so that its layout, region, mask and
// drawing no longer measure text. Called when the node is built; its font and name never change after.
void MeasureButtonFace(HDC dc, ItemNode *node);
// Between these, buttons measured on one context with the same font share the font made and its "M" (a
// card's items being built); the font made is deleted at the end.
void BeginButtonMeasuring();
void EndButtonMeasuring();

// The node's font (never antialiased); null when it cannot be made.
HFONT CreateButtonFont(const ItemNode *node);

// Between these (they nest), the buttons drawn share the fonts and fill brushes made; they are deleted at
// the end of the outermost.
void BeginButtonDrawing();
void EndButtonDrawing();
void DrawButton(HDC dc, const ItemNode *node, HWND window);
// The node's hit and clip region, measured on the window's context; none for a style-4 to 7 button with
// neither icon nor shown name.
HRGN ButtonRegion(HWND window, const ItemNode *node);
// The button's shape for the item mask, drawn with the pen and brush the caller selected.
void DrawButtonMask(HDC dc, const ItemNode *node);
int ButtonHasFace(const ItemNode *node);
// A 1-bit bitmap of the rectangle's size, black, with the icon's opaque pixels and the name white.
HBITMAP MakeButtonFaceBitmap(HDC dc, const ItemNode *node);
// Inverts the button on the window's context; a second call restores it.
void HighlightButton(HGLOBAL node, HWND window);
// The XOR outline of ShowButtonOutlines.
void DrawButtonOutline(const ItemNode *node, HDC dc);
// Whether a card point lies in the button as tracking sees it: the shape mask when it has one, the
// rectangle for style 4, else the region.
bool PointInButton(const ItemNode *node, int x, int y);

// Mouse tracking, called by the card window after HitTestItems found a button. Each answers 1 when it took
// the message. The release is judged at its own point.
int ButtonMouseDown(HWND window, HGLOBAL node);
int ButtonMouseMove(HWND window, int x, int y);
int ButtonMouseUp(HWND window, int x, int y);
void ResetRolloverButton();
uint16_t GetRolloverId();
bool IsTrackingButton();
// A node that is freed stops being tracked.
void ForgetTrackedButton(HGLOBAL node);
