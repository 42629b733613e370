// Graphic objects. A drawing works on a stretched copy of the picture, so the node's own picture is never
// changed; the mask draws the copy through MaskBlt (the picture where the mask is white, the card where it is
// black). A drag keeps the object inside the card, and a drop stores the new rectangle in the card record
// and marks the stack changed, so the move is saved.
#include "display/graphic_objects.h"

#include "core/strings.h"
#include "display/buttons.h"
#include "display/card_display.h"
#include "display/display_hooks.h"
#include "display/item_list.h"
#include "display/palette.h"
#include "platform/display.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// MaskBlt: the source where the mask is white (foreground), the destination where it is black.
constexpr DWORD kThroughMask = (0xAAu << 24) | (SRCCOPY & 0x00FFFFFF);
constexpr uint32_t kGraphicNameBytes = 16; // the record's name field

// The drag in progress, from BeginDragGraphic to DropGraphic. The node is held as a handle and
// locked only for each use; lastX and lastY are the mouse position of the last step, from which
// the next one takes its offset.
struct DragState {
    bool dragging = false;
    HGLOBAL node = nullptr;
    int lastX = 0, lastY = 0;
    RECT rect{};
    char name[kGraphicNameBytes + 1] = "";
} g_drag;

HWND CardWindow() {
    auto window = GetDisplayHooks().cardWindow;
    return window ? window() : nullptr;
}

// A null or unreadable bitmap counts as 0 x 0.
SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP b{};
    if (!bitmap || !GetObject(bitmap, sizeof b, &b)) return SIZE{0, 0};
    return SIZE{b.bmWidth, b.bmHeight};
}

HPALETTE CardPaletteOrApp() { return GetCardPalette() ? GetCardPalette() : GetAppPalette(); }

// The card under the rectangle and the picture, both w x h, blended: each channel of the result is the
// picture's at opacity 100 - percentage over the card's.
void BlendOverCard(HDC dc, HBITMAP picture, const RECT &r, int percentage) {
    // The picture is changed in place and must not be selected into any DC, which GetDIBits and
    // SetDIBits require. Both sides of the rectangle must be positive.
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP under = CreateCompatibleBitmap(dc, w, h);
    // On failure the picture stays unblended and the caller draws it opaque.
    if (!memory || !under) {
        if (under) DeleteObject(under);
        if (memory) DeleteDC(memory);
        return;
    }
    HGDIOBJ old = SelectObject(memory, under);
    BitBlt(memory, 0, 0, w, h, dc, r.left, r.top, SRCCOPY);
    // The card copy leaves the DC before GetDIBits reads it, for the same reason.
    SelectObject(memory, old);
    // One 32-bit layout serves both reads, so index i is the same pixel in both arrays.
    BITMAPINFO info = TopDownDibInfo32(w, h);
    std::vector<uint32_t> top(size_t(w) * h), back(size_t(w) * h);
    GetDIBits(memory, picture, 0, UINT(h), top.data(), &info, DIB_RGB_COLORS);
    GetDIBits(memory, under, 0, UINT(h), back.data(), &info, DIB_RGB_COLORS);
    int opacity = 100 - percentage;
    for (size_t i = 0; i < top.size(); i++) {
        uint32_t a = top[i], b = back[i], out = 0;
        // Three 8-bit channels; the top byte stays 0.
        for (int shift = 0; shift < 24; shift += 8) {
            uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
            // With percentage 25, a picture channel of 200 over a card channel of 100 gives (200 x
            // 75 + 100 x 25) / 100 = 175. The weights add up to 100, so the result cannot exceed
            // 255 and spill into the next channel.
            out |= ((ca * uint32_t(opacity) + cb * uint32_t(percentage)) / 100) << shift;
        }
        top[i] = out;
    }
    SetDIBits(memory, picture, 0, UINT(h), top.data(), &info, DIB_RGB_COLORS);
    DeleteObject(under);
    DeleteDC(memory);
}

// Moves the rectangle without changing its size, then clamps it to the screen bitmap's size. An
// object larger than the card is held at 0, since the upper limit is itself never below 0.
void MoveDragRect(int dx, int dy) {
    int width = g_drag.rect.right - g_drag.rect.left, height = g_drag.rect.bottom - g_drag.rect.top;
    SIZE card = BitmapSize(GetScreenBitmap());
    int left = g_drag.rect.left + dx, top = g_drag.rect.top + dy;
    // The object stays on the card.
    left = std::max(0, std::min<int>(left, std::max<int>(0, card.cx - width)));
    // The lower limit leaves two more pixels free: on a card 342 high, an object 40 high stops at
    // top 342 - 2 - 40 = 300.
    top = std::max(0, std::min<int>(top, std::max<int>(0, int(card.cy) - 2 - height)));
    g_drag.rect = RECT{left, top, left + width, top + height};
}

// The drawing code takes its position from the node, so this has to run before the node is drawn
// at a new place.
void StoreNodeRect(HGLOBAL node, const RECT &r) {
    if (ItemNode *n = LockItemNode(node)) {
        n->left = r.left;
        n->top = r.top;
        n->right = r.right;
        n->bottom = r.bottom;
        UnlockItemNode(node);
    }
}
} // namespace

// Draws into the bitmap itself, so the caller passes its own working copy, not selected into any
// DC. 'R' strokes a rectangle just inside the edges; 'L' colours the pixels that are white in the
// outline mask. Any other kind leaves the bitmap alone.
void DrawGraphicBorder(char kind, HDC dc, HBITMAP bitmap, int width, int colorIndex, HBITMAP outlineMask) {
    if (width <= 0 || !bitmap) return;
    SIZE size = BitmapSize(bitmap);
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return;
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    COLORREF colour = PaletteIndexColor(colorIndex);
    if (kind == 'R') {
        HPEN pen = CreatePen(PS_SOLID, width, colour);
        HGDIOBJ oldPen = SelectObject(memory, pen);
        HGDIOBJ oldBrush = SelectObject(memory, GetStockObject(NULL_BRUSH));
        // A pen is centred on its path, and Rectangle leaves out the right and bottom coordinates.
        // For a bitmap 100 wide, width 3 gives half 1 and a path at 1 and 98, covering 0 to 2 and
        // 97 to 99. Width 4 gives half 2 and even 1, a path at 2 and 98; the extra pixel keeps the
        // right and bottom lines against the edge.
        int half = width / 2, even = (width % 2 == 0) ? 1 : 0;
        Rectangle(memory, half, half, size.cx - half + even, size.cy - half + even);
        SelectObject(memory, oldBrush);
        SelectObject(memory, oldPen);
        DeleteObject(pen);
    } else if (kind == 'L' && outlineMask) {
        HDC fill = CreateCompatibleDC(dc);
        // A solid sheet of the border colour, large enough to cover the bitmap; the mask picks
        // which of its pixels land.
        HBITMAP band = CreateCompatibleBitmap(dc, size.cx + 1, size.cy + 1);
        if (fill && band) {
            HGDIOBJ oldFill = SelectObject(fill, band);
            HBRUSH brush = CreateSolidBrush(colour);
            RECT all{0, 0, size.cx + 1, size.cy + 1};
            FillRect(fill, &all, brush);
            DeleteObject(brush);
            // The smaller of the two sizes keeps the blit inside both the mask and the picture.
            SIZE mask = BitmapSize(outlineMask);
            MaskBlt(memory, 0, 0, std::min(mask.cx, size.cx), std::min(mask.cy, size.cy), fill, 0, 0,
                    outlineMask, 0, 0, kThroughMask);
            SelectObject(fill, oldFill);
        }
        if (band) DeleteObject(band);
        if (fill) DeleteDC(fill);
    }
    SelectObject(memory, oldBitmap);
    DeleteDC(memory);
}

void DrawGraphicObject(HDC dc, ItemNode *node) {
    if (!dc || !node || !node->graphic.picture) return;
    const GraphicNodePart &g = node->graphic;
    RECT r{node->left, node->top, node->right, node->bottom};
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    // The picture is stretched from its own size to the node's rectangle, so resizing the node
    // rescales the drawing.
    SIZE source = BitmapSize(g.picture);
    HDC from = CreateCompatibleDC(dc), to = CreateCompatibleDC(dc);
    HBITMAP stretched = CreateCompatibleBitmap(dc, w, h);
    if (!from || !to || !stretched) {
        if (stretched) DeleteObject(stretched);
        if (from) DeleteDC(from);
        if (to) DeleteDC(to);
        return;
    }
    HPALETTE palette = CardPaletteOrApp();
    HPALETTE oldFromPalette = palette ? SelectPalette(from, palette, FALSE) : nullptr;
    HPALETTE oldToPalette = palette ? SelectPalette(to, palette, FALSE) : nullptr;
    HGDIOBJ oldFrom = SelectObject(from, g.picture);
    HGDIOBJ oldTo = SelectObject(to, stretched);
    StretchBlt(to, 0, 0, w, h, from, 0, 0, source.cx, source.cy, SRCCOPY);
    // Released from its DC because the border and the blend each need the bitmap unselected or in
    // a DC of their own.
    SelectObject(to, oldTo);
    // Comes before the blend, so the border turns translucent along with the picture.
    DrawGraphicBorder(g.mask ? 'L' : 'R', dc, stretched, g.borderWidth, g.borderColor, g.outlineMask);
    // A translucency of 0, or of 100 and above, skips the blend and draws the picture opaque. So
    // does a display or a stack of 8 bits or fewer.
    if (g.translucency && g.translucency < 100 && GetDisplayBitsPerPixel() > 8 && GetStackDepth() > 8)
        BlendOverCard(dc, stretched, r, g.translucency);
    SelectObject(from, stretched);
    if (g.mask) {
        // The mask is not stretched: it applies at its own size from the object's top-left, and
        // the part of the object beyond it is not drawn.
        SIZE mask = BitmapSize(g.mask);
        MaskBlt(dc, r.left, r.top, std::min<int>(w, mask.cx), std::min<int>(h, mask.cy), from, 0, 0, g.mask,
                0, 0, kThroughMask);
    } else {
        BitBlt(dc, r.left, r.top, w, h, from, 0, 0, SRCCOPY);
    }
    // Takes the stretched copy out of the DC, so that it can be deleted below.
    SelectObject(from, oldFrom);
    if (oldFromPalette) SelectPalette(from, oldFromPalette, FALSE);
    if (oldToPalette) SelectPalette(to, oldToPalette, FALSE);
    DeleteObject(stretched);
    DeleteDC(from);
    DeleteDC(to);
}

void DrawGraphicItemMask(HDC dc, ItemNode *node) {
    if (!dc || !node) return;
    if (node->graphic.mask) {
        HDC memory = CreateCompatibleDC(dc);
        if (!memory) return;
        SIZE mask = BitmapSize(node->graphic.mask);
        HGDIOBJ old = SelectObject(memory, node->graphic.mask);
        // The shape goes down at the mask's own size, as in DrawGraphicObject, not at the node's.
        BitBlt(dc, node->left, node->top, mask.cx, mask.cy, memory, 0, 0, kDestAndNotSource);
        SelectObject(memory, old);
        DeleteDC(memory);
        return;
    }
    // Without a mask the whole rectangle is the shape; the black pen makes its edge count too.
    // Stock objects need no deleting.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Rectangle(dc, node->left, node->top, node->right, node->bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

// Repaints one area of the card window in a single copy, so the steps in between never show. The
// node is drawn once more after the other items, which puts it on top of them while it is dragged.
void ComposeItemOffscreen(HGLOBAL node, const RECT &rect) {
    HWND window = CardWindow();
    HDC card = window ? GetDC(window) : nullptr;
    if (!card) return;
    // One pixel more to the right and below than the given rectangle.
    RECT r{rect.left, rect.top, rect.right + 1, rect.bottom + 1};
    HDC memory = CreateCompatibleDC(card);
    // Reaches from the window's origin to the area's far corner, so items draw at their card
    // coordinates. An area wholly left of or above the origin gets no bitmap and is not drawn.
    HBITMAP bitmap = r.right > 0 && r.bottom > 0 ? CreateCompatibleBitmap(card, r.right, r.bottom) : nullptr;
    HDC screen = GetScreenDC(card);
    if (memory && bitmap && screen) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        HPALETTE oldPalette = GetAppPalette() ? SelectPalette(memory, GetAppPalette(), FALSE) : nullptr;
        int w = r.right - r.left, h = r.bottom - r.top;
        BitBlt(memory, r.left, r.top, w, h, screen, r.left, r.top, SRCCOPY);
        DrawGrid(memory, &r);
        RedrawItemsInRect(memory, &r, nullptr, 0);
        if (ItemNode *n = LockItemNode(node)) {
            if (n->kind == kButtonNode)
                DrawButton(memory, n, window);
            else if (n->kind == kGraphicNode)
                DrawGraphicObject(memory, n);
            else if (n->kind == kTextNode && GetDisplayHooks().drawTextObject)
                GetDisplayHooks().drawTextObject(memory, n);
            UnlockItemNode(node);
        }
        BitBlt(card, r.left, r.top, w, h, memory, r.left, r.top, SRCCOPY);
        if (oldPalette) SelectPalette(memory, oldPalette, FALSE);
        SelectObject(memory, old);
    }
    if (screen) ReleaseScreenDC(screen);
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(window, card);
}

// Returns 1 when a drag started. Whether the object may be dragged is read from the card record,
// not from the node, and a refusal leaves the drag state untouched.
int BeginDragGraphic(HWND window, HGLOBAL node, int x, int y) {
    ItemNode *n = LockItemNode(node);
    if (!n) return 0;
    RECT rect{n->left, n->top, n->right, n->bottom};
    uint16_t id = n->id;
    UnlockItemNode(node);
    MemRef holder;
    uint32_t offset;
    if (!FindItem(kItemKindGraphic, id, &holder, &offset)) return 0;
    const uint8_t *record = GetCardPtr(holder) + offset;
    if (!(ReadHost16(record + kItemFlagsOffset) & kGraphicDraggableFlag)) return 0;
    // The name is the record's 16-byte field, its length kept inside it.
    const uint8_t *name = record + kGraphicNameOffset;
    // The first byte is the length and at most 15 characters follow: a stored 200 is cut to 15, so
    // the copy stays inside the field and the terminating zero inside g_drag.name.
    uint8_t length = std::min<uint8_t>(name[0], kGraphicNameBytes - 1);
    std::memcpy(g_drag.name, name + 1, length);
    g_drag.name[length] = 0;
    g_drag.rect = rect;
    g_drag.lastX = x;
    g_drag.lastY = y;
    g_drag.dragging = true;
    g_drag.node = node;
    ComposeItemOffscreen(node, rect);
    // With the mouse captured, moves and the release reach this window even when the pointer has
    // left it.
    SetCapture(window);
    return 1;
}

int DragGraphicStep(HWND, int x, int y) {
    if (!g_drag.dragging) return 0;
    RECT before = g_drag.rect;
    MoveDragRect(x - g_drag.lastX, y - g_drag.lastY);
    // Stored before composing, which draws the object from the node's rectangle.
    StoreNodeRect(g_drag.node, g_drag.rect);
    // Recorded even when the clamp held the object back, so it moves as soon as the pointer turns
    // round, without waiting for the pointer to return to where it left the object.
    g_drag.lastX = x;
    g_drag.lastY = y;
    // Covers the old and the new place, so the object is erased where it was: a left and right of
    // 10 and 50 moved by 5 give 10 to 55.
    RECT both{std::min(before.left, g_drag.rect.left), std::min(before.top, g_drag.rect.top),
              std::max(before.right, g_drag.rect.right), std::max(before.bottom, g_drag.rect.bottom)};
    ComposeItemOffscreen(g_drag.node, both);
    return 1;
}

// The object stays where the last DragGraphicStep put it; x and y only decide what it was dropped
// on.
int DropGraphic(HWND window, int x, int y) {
    if (!g_drag.dragging) return 0;
    ReleaseCapture();
    g_drag.dragging = false;
    HGLOBAL node = g_drag.node;
    RECT r = g_drag.rect;
    StoreNodeRect(node, r);
    uint16_t id = 0, actionId = 0;
    if (ItemNode *n = LockItemNode(node)) {
        id = n->id;
        actionId = n->graphic.actionId;
        // The node owns its region, so the old one is deleted before it is replaced. The new one
        // is the full rectangle, even for an object with a mask.
        if (n->region) DeleteObject(n->region);
        n->region = CreateRectRgn(r.left, r.top, r.right, r.bottom);
        UnlockItemNode(node);
    }
    MemRef holder;
    uint32_t offset;
    if (FindItem(kItemKindGraphic, id, &holder, &offset)) {
        ShortRect stored;
        RectToShortRect(r, stored);
        uint8_t *record = GetCardPtr(holder) + offset;
        // Four 16-bit fields in the order left, top, right, bottom.
        WriteHost16(record + kItemRectOffset, uint16_t(stored.left));
        WriteHost16(record + kItemRectOffset + 2, uint16_t(stored.top));
        WriteHost16(record + kItemRectOffset + 4, uint16_t(stored.right));
        WriteHost16(record + kItemRectOffset + 6, uint16_t(stored.bottom));
        SetStackChanged(true);
    }
    CreateClipRegion();
    InvalidateRect(window, nullptr, FALSE);
    // Paints at once, so the dropped object is on screen in its new place before any action runs.
    UpdateWindow(window);
    DisplayHooks &hooks = GetDisplayHooks();
    HGLOBAL target = HitTestItems(x, y, 0, node);
    if (ItemNode *t = target ? LockItemNode(target) : nullptr) {
        bool takesDrops = t->kind == kButtonNode && (t->button.itemFlags & kTakesDropsFlag);
        uint16_t buttonId = t->id;
        // Unlocked before the actions run; what they need was copied out above.
        UnlockItemNode(target);
        // A button that takes drops wins: its actions run and the graphic's own action does not.
        if (takesDrops) {
            if (hooks.doButtonActions) hooks.doButtonActions(window, buttonId, 1);
            return 1;
        }
    }
    // An action id of 0 means the graphic has none. The label is the name copied when the drag
    // began.
    if (actionId && hooks.runActionById) hooks.runActionById(actionId, 1, g_drag.name);
    return 1;
}

bool IsDraggingGraphic() { return g_drag.dragging; }

HGLOBAL GetSelectedItem() { return nullptr; }
void SelectedItemKindName(char *text, int size) {
    if (text && size > 0) text[0] = 0;
}

// Until this has run, the hooks are empty and graphic objects are not drawn through them.
void InstallGraphicObjects() {
    DisplayHooks &hooks = GetDisplayHooks();
    hooks.drawGraphicObject = DrawGraphicObject;
    hooks.drawGraphicItemMask = DrawGraphicItemMask;
}
