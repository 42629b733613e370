// Small drawing helpers shared by the dialogs and the display: palette selection and animation that only
// matter on an 8-bit display, the card window's default font and object deletion that accepts a null handle.
// A whole-bitmap copy is the display's CopyWholeBitmap (the cut-out of the full rectangle).
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/icons.h"

// On 8-bit displays selects and realises the palette, answering the previous one; elsewhere nothing is
// done and the given palette is answered.
HPALETTE SelectAndRealizePalette(HDC dc, HPALETTE palette, BOOL background);

// The application palette, as the display makes it; AnimatePaletteSafe reserves its entries before the first
// animation.
void SetApplicationPalette(HPALETTE palette);
HPALETTE GetApplicationPalette();
BOOL AnimatePaletteSafe(HPALETTE palette, UINT first, UINT count, const PALETTEENTRY *entries);
// The window an animated palette is realised into: the card window, remembered when it is made.
void SetPaletteAnimationWindow(HWND cardWindow);
HWND GetPaletteAnimationWindow();

// At start-up: the font a card-window context has selected before anyone selects another.
void InitDefaultFont(HWND cardWindow);
HFONT GetDefaultFont();

BOOL DeleteObjectChecked(HGDIOBJ object);   // a null handle succeeds without a call
BOOL DestroyIconChecked(HICON icon);        // the same for icons
BOOL DestroyCursorChecked(HCURSOR cursor);  // and cursors, which are icons with a hot spot
bool DeleteObjectAndClear(HGDIOBJ *object); // false when there is nothing or the deletion fails
