// The floating pasted picture: a bitmap pasted onto the card floats at the paste position, apart from the
// card's picture, and moves over it with the arrow keys (1 pixel, 10 with Shift) while the card's items stay
// drawn over it. Also the rectangle arithmetic of the nine handle kinds that dragging shares.
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/types.h"

constexpr int kMoveHandle = 9; // the handle kind of a move; 1 to 8 are the corners and sides, clockwise

// The picture (the floating state owns it from now on) starts floating with its top-left at (x, y): the
// screen is saved, the undo record freed, and the card window repainted; the picture is first drawn by the
// first arrow key.
void StartFloatingPicture(HBITMAP bitmap, int x, int y);
// A picture floats and has not been moved yet.
int IsFloatingPictureActive();
// The picture and where it is now (null when none floats).
HBITMAP GetFloatingPicture(RECT *rect);
// At exit, and when the card the picture floats over is left: the picture is dropped.
void FreeFloatingPicture();

// The offset of an arrow key (x 10 with the modifier); 0 and (0, 0) for any other key.
int ArrowNudge(UINT key, bool modifier, int *dx, int *dy);
// The rectangle moved or resized by (dx, dy) at a handle of that kind; other kinds leave it as it was.
void ResizeFloatingRect(int left, int top, int right, int bottom, RECT *out, int kind, int dx, int dy);
// 1 when the key moved the floating picture.
int FloatingPictureKey(HWND window, UINT key, bool modifier);
void MoveFloatingPicture(HWND window, int dx, int dy);
void ShowFloatingPictureAt(HWND window, const RECT &rect);
