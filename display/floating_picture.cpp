// The floating pasted picture. The card window's paint never draws it: it is drawn straight into the window
// when it moves, over a copy of the screen bitmap, with the items drawn again on top. Each offset is kept
// only while its magnitude is below 20,000, so a held key cannot overflow it.
#include "display/floating_picture.h"

#include "display/device_bitmaps.h"
#include "display/display_hooks.h"
#include "display/item_list.h"
#include "display/palette_objects.h"
#include "display/screen_bitmap.h"
#include "platform/window/window.h"
#include "stack/card_operations.h"
#include "stack/model.h"
#include "stack/stack_hooks.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Exclusive bound, in pixels, on the magnitude of each total offset that FloatingPictureKey builds
// up.
constexpr int kMaxOffset = 20000;

// The one floating picture. From the paste until the first arrow key `active` is set; from then on
// `moving` is set instead. `start` stays the pasted rectangle, and dx and dy are the total offset
// from it, not the last step. The state owns both the bitmap and the saved screen.
struct FloatingState {
    bool active = false, moving = false;
    HBITMAP picture = nullptr;
    int width = 0, height = 0;
    RECT start{}, current{};
    int kind = kMoveHandle;
    int dx = 0, dy = 0;
    MemRef savedScreen = 0;
    MemRef card = 0; // the card it floats over: leaving that card drops it
} g_float;

// Unscaled copy with its top-left at (x, y). The old object is selected back before the DC goes,
// which frees the picture for the next call: GDI lets a bitmap be selected into only one DC at a
// time.
void CopyPicture(HDC to, int x, int y) {
    HDC from = CreateCompatibleDC(to);
    if (!from) return;
    HGDIOBJ old = SelectObject(from, g_float.picture);
    BitBlt(to, x, y, g_float.width, g_float.height, from, 0, 0, SRCCOPY);
    SelectObject(from, old);
    DeleteDC(from);
}

} // namespace

void StartFloatingPicture(HBITMAP bitmap, int x, int y) {
    DisposeMemRefAndClear(&g_float.savedScreen);
    g_float.savedScreen = ScreenToDib();
    if (GetStackHooks().releaseUndo) GetStackHooks().releaseUndo();
    // When the same bitmap is pasted again it must survive, as it is about to float once more.
    if (g_float.picture && g_float.picture != bitmap) DeleteObject(g_float.picture);
    g_float.picture = bitmap;
    // Zeroed first, so a null bitmap gives a 0 x 0 picture, an empty rectangle at (x, y) and an
    // inactive state.
    BITMAP info{};
    if (bitmap) GetObject(bitmap, sizeof info, &info);
    g_float.width = info.bmWidth;
    g_float.height = info.bmHeight;
    g_float.start = g_float.current = RECT{x, y, x + info.bmWidth, y + info.bmHeight};
    g_float.dx = g_float.dy = 0;
    g_float.kind = kMoveHandle;
    g_float.moving = false;
    g_float.active = bitmap != nullptr;
    g_float.card = GetCurrentCard();
    if (GetDisplayHooks().invalidateZoomView) GetDisplayHooks().invalidateZoomView();
    if (HWND card = CurrentCardWindow()) InvalidateRect(card, nullptr, TRUE);
}

int IsFloatingPictureActive() { return g_float.active ? 1 : 0; }

// The rectangle is filled in even when the result is null. The bitmap stays owned by the floating
// state, so the caller must not delete it.
HBITMAP GetFloatingPicture(RECT *rect) {
    if (rect) *rect = g_float.current;
    return g_float.active || g_float.moving ? g_float.picture : nullptr;
}

void FreeFloatingPicture() {
    if (g_float.picture) DeleteObject(g_float.picture);
    DisposeMemRefAndClear(&g_float.savedScreen);
    // Resetting the state drops the handles, so the bitmap and the saved screen have to be
    // released before this.
    g_float = FloatingState{};
}

// Left with the modifier gives (-10, 0). The offsets are written for other keys too, as zeros, and
// either pointer may be null.
int ArrowNudge(UINT key, bool modifier, int *dx, int *dy) {
    int x = 0, y = 0;
    switch (key) {
    case VK_LEFT: x = -1; break;
    case VK_UP: y = -1; break;
    case VK_RIGHT: x = 1; break;
    case VK_DOWN: y = 1; break;
    }
    int step = modifier ? 10 : 1;
    if (dx) *dx = x * step;
    if (dy) *dy = y * step;
    return x || y ? 1 : 0;
}

// Kinds 1, 3, 5 and 7 are the corners from the top-left, the even ones the sides between them. A
// dragged edge stops one pixel short of the opposite one: with left 10 and right 50, kind 8 and dx
// 60 give min(70, 49) = 49, a width of 1, so the rectangle never turns inside out.
void ResizeFloatingRect(int left, int top, int right, int bottom, RECT *out, int kind, int dx, int dy) {
    if (!out) return;
    RECT r{left, top, right, bottom};
    auto moveLeft = [&] { r.left = std::min(r.left + dx, r.right - 1); };
    auto moveTop = [&] { r.top = std::min(r.top + dy, r.bottom - 1); };
    auto moveRight = [&] { r.right = std::max(r.right + dx, r.left + 1); };
    auto moveBottom = [&] { r.bottom = std::max(r.bottom + dy, r.top + 1); };
    switch (kind) {
    case 1: moveLeft(), moveTop(); break;
    case 2: moveTop(); break;
    case 3: moveTop(), moveRight(); break;
    case 4: moveRight(); break;
    case 5: moveBottom(), moveRight(); break;
    case 6: moveBottom(); break;
    case 7: moveLeft(), moveBottom(); break;
    case 8: moveLeft(); break;
    case kMoveHandle: r = RECT{left + dx, top + dy, right + dx, bottom + dy}; break;
    }
    *out = r;
}

int FloatingPictureKey(HWND window, UINT key, bool modifier) {
    if ((!g_float.active && !g_float.moving) || !g_float.picture) return 0;
    // Checked before the key is looked at, so any key that arrives after a card change drops the
    // picture.
    if (g_float.card != GetCurrentCard()) {
        FreeFloatingPicture();
        return 0;
    }
    int dx, dy;
    if (!ArrowNudge(key, modifier, &dx, &dy)) return 0;
    if (!g_float.moving) {
        // The first move: the picture becomes an edit of the card, and shows where it was pasted.
        g_float.current = g_float.start;
        g_float.dx = g_float.dy = 0;
        g_float.moving = true;
        g_float.kind = kMoveHandle;
        g_float.active = false;
        SetModified();
        // The same key press then goes on to apply its offset, so the first arrow both shows the
        // picture and moves it.
        ShowFloatingPictureAt(window, g_float.start);
    }
    // Each axis is tested alone, and a step that would reach the limit is dropped whole: at 19,995
    // a step of 10 would give 20,005, so dx stays at 19,995.
    if (std::abs(g_float.dx + dx) < kMaxOffset) g_float.dx += dx;
    if (std::abs(g_float.dy + dy) < kMaxOffset) g_float.dy += dy;
    MoveFloatingPicture(window, g_float.dx, g_float.dy);
    return 1;
}

void ShowFloatingPictureAt(HWND window, const RECT &rect) {
    if (!window || !g_float.picture) return;
    if (CurrentZoomFactor() != 1) {
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        return;
    }
    RECT around{rect.left - 8, rect.top - 8, rect.right + 8, rect.bottom + 8};
    InvalidateRect(window, &around, FALSE);
    // Forces the paint to happen now. A paint left pending would come after the drawing below and
    // wipe the picture out.
    UpdateWindow(window);
    HDC dc = GetDC(window);
    if (!dc) return;
    HPALETTE old = GetAppPalette() ? SelectPalette(dc, GetAppPalette(), FALSE) : nullptr;
    CopyPicture(dc, rect.left, rect.top);
    RedrawItemsInRect(dc, &rect, nullptr, 0);
    if (old) SelectPalette(dc, old, FALSE);
    ReleaseDC(window, dc);
}

void MoveFloatingPicture(HWND window, int dx, int dy) {
    if (!window || !g_float.picture) return;
    // Kept so that the area covers both the old place and the new one, and the screen copy erases
    // the picture where it was.
    RECT old = g_float.current;
    ResizeFloatingRect(g_float.start.left, g_float.start.top, g_float.start.right, g_float.start.bottom,
                       &g_float.current, g_float.kind, dx, dy);
    RECT area;
    UnionRect(&area, &old, &g_float.current);
    area.right += 1;
    // The off-screen bitmap starts at the window's origin, so nothing left of or above it can be
    // composed.
    area.left = std::max<int32_t>(area.left, 0);
    area.top = std::max<int32_t>(area.top, 0);
    // The current rectangle is already updated here, so a picture pushed wholly past the left or
    // top edge keeps its position and can come back.
    if (area.right <= area.left || area.bottom <= area.top) return;
    if (CurrentZoomFactor() != 1) {
        // The zoomed view draws the card anew; the picture is shown at 100%.
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    // Composed off-screen from the origin to the area's bottom-right, then copied to the window at once.
    HDC windowDC = GetDC(window);
    HDC screen = windowDC ? GetScreenDC(windowDC) : nullptr;
    // Sized to the area's right and bottom rather than its width and height, so that window
    // coordinates serve unchanged in the memory DC.
    HBITMAP compose = windowDC ? CreateCompatibleBitmap(windowDC, area.right, area.bottom) : nullptr;
    HDC memory = compose ? CreateCompatibleDC(windowDC) : nullptr;
    if (memory) {
        HGDIOBJ oldBitmap = SelectObject(memory, compose);
        HPALETTE oldPalette = GetAppPalette() ? SelectPalette(memory, GetAppPalette(), FALSE) : nullptr;
        int width = area.right - area.left, height = area.bottom - area.top;
        BitBlt(memory, area.left, area.top, width, height, screen, area.left, area.top, SRCCOPY);
        if (g_float.kind == kMoveHandle) {
            CopyPicture(memory, g_float.current.left, g_float.current.top);
        } else {
            HDC from = CreateCompatibleDC(memory);
            if (from) {
                HGDIOBJ o = SelectObject(from, g_float.picture);
                SetStretchBltMode(memory, HALFTONE);
                StretchBlt(memory, g_float.current.left, g_float.current.top,
                           g_float.current.right - g_float.current.left,
                           g_float.current.bottom - g_float.current.top, from, 0, 0, g_float.width,
                           g_float.height, SRCCOPY);
                SelectObject(from, o);
                DeleteDC(from);
            }
        }
        // Drawn after the picture, which keeps the card's items on top of it.
        RedrawItemsInRect(memory, &area, nullptr, 0);
        BitBlt(windowDC, area.left, area.top, width, height, memory, area.left, area.top, SRCCOPY);
        if (oldPalette) SelectPalette(memory, oldPalette, FALSE);
        // A bitmap still selected into a DC cannot be deleted, so this comes before the cleanup
        // below.
        SelectObject(memory, oldBitmap);
        DeleteDC(memory);
    }
    if (compose) DeleteObject(compose);
    if (screen) ReleaseScreenDC(screen);
    if (windowDC) ReleaseDC(window, windowDC);
}
