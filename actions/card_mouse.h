// The card window's mouse-move and left-button-up handlers, the last steps of a click: they move a dragged
// zoomed view or graphic object, keep the tracked button highlighted and the cursor right while the mouse
// moves, and on release hand the click to a text link, a graphic drop or the tracked button, whose release
// inside it runs its actions. They keep no state of their own: the card window owns the click-handled flag,
// the saved cursor, the link-state word and the grab flag of a zoomed view.
#pragma once

#include "platform/window/window.h"

// keys: the message's wParam; point: client co-ordinates. clickHandled: the press was taken by the card's or
// the stack's click action, so no button is tracked. Both answer what the default MDI child procedure does.
LRESULT CardMouseMove(HWND window, WPARAM keys, POINT point, int linkState, bool clickHandled, bool zoomDrag);
LRESULT CardButtonUp(HWND window, WPARAM keys, POINT point, bool clickHandled, HCURSOR savedCursor,
                     int *linkState, bool *zoomDrag);
// Client co-ordinates of the card window to card co-ordinates (logical, then through the zoom).
POINT CardPointFromClient(HWND window, POINT point);
