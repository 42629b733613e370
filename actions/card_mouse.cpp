// The card window's mouse handlers. Every press ends here: the default MDI child procedure sees each
// release afterwards, and a move with the right or middle button down goes to it alone.
#include "actions/card_mouse.h"

#include "actions/actions_hooks.h"
#include "display/buttons.h"
#include "display/item_list.h"
#include "platform/graphics/graphics.h"
#include "platform/window/message_queue.h"

namespace {

// Each co-ordinate is cut to 16 bits, so a negative one survives only if the receiver reads it
// back as signed.
LPARAM PackPoint(POINT point) { return MAKELPARAM(point.x, point.y); }

} // namespace

POINT CardPointFromClient(HWND window, POINT point) {
    // Without a device context the point skips the logical step and goes to the zoom hook in
    // client co-ordinates.
    if (HDC dc = GetDC(window)) {
        DPtoLP(dc, &point, 1);
        ReleaseDC(window, dc);
    }
    if (auto map = GetActionHooks().windowToCard) map(&point);
    return point;
}

LRESULT CardMouseMove(HWND window, WPARAM keys, POINT point, int, bool clickHandled, bool zoomDrag) {
    const ActionHooks &hooks = GetActionHooks();
    if (keys & (MK_RBUTTON | MK_MBUTTON))
        return DefMDIChildProc(window, WM_MOUSEMOVE, keys, PackPoint(point));
    // Zoom dragging works on the client point, so it comes before the conversion to card
    // co-ordinates.
    if (zoomDrag) {
        if (hooks.dragZoomView) hooks.dragZoomView(window, point, keys & MK_LBUTTON);
        return 0;
    }
    POINT card = CardPointFromClient(window, point);
    // A press already taken also holds back graphic dragging, button tracking and the cursor
    // change below.
    if (clickHandled) return 0;
    if (hooks.dragGraphic && hooks.dragGraphic(window, card)) return 0;
    ButtonMouseMove(window, card.x, card.y);
    // The tool's cursor is set only when CursorAtPoint answers 0.
    if (CursorAtPoint(card.x, card.y) == 0 && hooks.setToolCursor) hooks.setToolCursor(window);
    return 0;
}

LRESULT CardButtonUp(HWND window, WPARAM keys, POINT point, bool clickHandled, HCURSOR savedCursor, int *,
                     bool *zoomDrag) {
    const ActionHooks &hooks = GetActionHooks();
    if (zoomDrag && *zoomDrag) {
        ReleaseCapture();
        // With Ctrl held at release the capture is let go, but the zoom drag flag stays set and
        // endZoomDrag is not called.
        if (!(keys & MK_CONTROL)) {
            *zoomDrag = false;
            if (hooks.endZoomDrag) hooks.endZoomDrag(window, savedCursor);
        }
        RECT client{};
        GetClientRect(window, &client);
        // The right and bottom edges lie outside: in a client area 200 wide, x = 199 posts a move
        // and x = 200 does not.
        if (point.x >= client.left && point.x < client.right && point.y >= client.top &&
            point.y < client.bottom)
            PostMessage(window, WM_MOUSEMOVE, keys, PackPoint(point));
    } else {
        POINT card = CardPointFromClient(window, point);
        // The first taker wins: text link, then graphic drop, then tracked button. clickHandled
        // holds back only the button.
        bool taken = hooks.clickTextLink && hooks.clickTextLink(window, card, keys & MK_CONTROL);
        if (!taken) taken = hooks.dropGraphic && hooks.dropGraphic(window, card);
        if (!taken && !clickHandled) ButtonMouseUp(window, card.x, card.y);
    }
    // The default procedure gets the original client point, not the converted one.
    return DefMDIChildProc(window, WM_LBUTTONUP, keys, PackPoint(point));
}
