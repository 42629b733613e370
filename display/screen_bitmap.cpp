// The screen bitmap, its shared context and the item display list: the list's links, the nodes' objects,
// the card clip region and the item mask. Nodes are reached only through their handles; each access locks
// the node and unlocks it before the next node is taken, so no address outlives the step that took it.
// A change of the list marks the clip region and the item mask stale; each is rebuilt from the list as it
// then is when it is next asked for, so showing a card never pays for masks that nothing reads.
#include "display/screen_bitmap.h"

#include "core/alert.h"
#include "core/drawing_helpers.h"
#include "core/localization.h"
#include "core/memref.h"
#include "display/buttons.h"
#include "display/card_pictures.h"
#include "display/device_bitmaps.h"
#include "display/display_hooks.h"
#include "display/palette.h"
#include "display/palette_objects.h"
#include "platform/memory.h"
#include "platform/window/window.h"

#include <vector>

namespace {

// kStringNoScreenMemory is also the message when GetScreenDC gets no context and when
// RebuildClipRegion cannot make its rectangle.
constexpr UINT kStringNoDC = 4029, kStringNoScreenMemory = 4030, kStringCombineFailed = 4033;
constexpr int kErrorTextBytes = 80;

// The one set of globals behind every function here. dc, replacedPalette and replacedBitmap mean
// something only while references is above 0.
struct ScreenState {
    HBITMAP bitmap = nullptr;
    int32_t width = 0, height = 0, depth = 0;
    HDC dc = nullptr;
    int32_t references = 0;
    HPALETTE replacedPalette = nullptr;
    HGDIOBJ replacedBitmap = nullptr;
    HRGN clipRegion = nullptr;
    HBITMAP itemMask = nullptr;
    bool clipRegionStale = false, itemMaskStale = false; // the list changed since they were built
    HGLOBAL list = nullptr;
    // A hint, not a guarantee: InsertItemNode uses it only after checking that the node still has
    // no successor.
    HGLOBAL last = nullptr; // the list's last node when known, so that appending does not walk the list
    // A list head set aside. The walks here start at list, so stashed nodes are neither counted,
    // found, drawn nor disposed of.
    HGLOBAL stashed = nullptr;
};
ScreenState gScreen;

// Any hook may be null, so each call tests it first and falls back to a default or does nothing.
DisplayHooks gHooks;

// The next node of a node, read under a lock of its own.
HGLOBAL NextNode(HGLOBAL node) {
    // A node that cannot be locked reads as the end of the list, so walks stop there.
    ItemNode *n = LockItemNode(node);
    if (!n) return nullptr;
    HGLOBAL next = n->next;
    UnlockItemNode(node);
    return next;
}

void SetNextNode(HGLOBAL node, HGLOBAL next) {
    if (ItemNode *n = LockItemNode(node)) {
        n->next = next;
        UnlockItemNode(node);
    }
}

// Clears the stale flag as well, so GetCardClipRegion answers this rectangle instead of
// rebuilding. That fits only an empty list.
void ResetClipRegionToScreen() {
    DeleteObjectChecked(gScreen.clipRegion);
    gScreen.clipRegion = CreateRectRgn(0, 0, gScreen.width, gScreen.height);
    gScreen.clipRegionStale = false;
}

} // namespace

DisplayHooks &GetDisplayHooks() { return gHooks; }

int CurrentToolOrBrowse() { return gHooks.currentTool ? gHooks.currentTool() : kBrowseTool; }
int CurrentZoomFactor() { return gHooks.zoomFactor ? gHooks.zoomFactor() : 1; }
HWND CurrentCardWindow() { return gHooks.cardWindow ? gHooks.cardWindow() : GetPaletteWindow(); }
bool IsObjectToolInUse() {
    int tool = CurrentToolOrBrowse();
    return tool == 19 || tool == 20 || tool == 22;
}

void ShowDisplayError(UINT id) {
    char text[kErrorTextBytes];
    LoadResString(id, text, sizeof text);
    ShowErrorBox(text);
}

// ---- screen state

int InitDataBase(HWND window, int width, int height, int depth, int report) {
    ForgetCardPictures(); // they were pictures of the old screen bitmap
    DeleteObjectAndClear(reinterpret_cast<HGDIOBJ *>(&gScreen.bitmap));
    DeleteObjectChecked(gScreen.clipRegion);
    gScreen.clipRegion = CreateRectRgn(0, 0, width, height);
    gScreen.clipRegionStale = false;
    gScreen.itemMaskStale = true; // a mask of the new size

    HDC windowDC = GetDC(window);
    HDC dc = windowDC ? CreateCompatibleDC(windowDC) : nullptr;
    if (!dc) {
        if (windowDC) ReleaseDC(window, windowDC);
        if (report) ShowDisplayError(kStringNoDC);
        return 0;
    }
    HPALETTE oldPalette = GetAppPalette() ? SelectPalette(dc, GetAppPalette(), FALSE) : nullptr;
    // The bitmap is made for the window's context because a new memory context holds a monochrome
    // bitmap and would give a monochrome one. A height of 0 is accepted, as the two spare rows
    // still make a valid bitmap; a 640 x 480 card gets 640 x 482.
    HBITMAP bitmap = width > 0 && height >= 0 ? CreateCompatibleBitmap(windowDC, width, height + 2) : nullptr;
    if (!bitmap && width > 0 && height >= 0) {
        // One retry after asking the system to compact its memory. Both sizes are widened before
        // the product is taken.
        GlobalCompact(size_t(width) * size_t(height));
        bitmap = CreateCompatibleBitmap(windowDC, width, height + 2);
    }
    ReleaseDC(window, windowDC);
    if (!bitmap) {
        if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
        DeleteDC(dc);
        if (report) ShowDisplayError(kStringNoScreenMemory);
        return 0;
    }
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HBRUSH white = CreateSolidBrush(PALETTERGB(255, 255, 255));
    HGDIOBJ oldBrush = SelectObject(dc, white);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    // A fill without a pen stops one pixel short of the right and bottom edges, so the rectangle reaches
    // one row past the bitmap: both spare rows are painted.
    Rectangle(dc, -1, -1, width + 1, height + 3);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    // The brush can be deleted only now that the old one is back in the context.
    DeleteObject(white);
    // A bitmap can be selected in one context at a time, so it must leave this one before
    // GetScreenDC can select it.
    SelectObject(dc, oldBitmap);
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    DeleteDC(dc);

    // Bitmap and sizes are stored only once everything has succeeded, so the size getters never
    // describe a bitmap that was not made.
    gScreen.bitmap = bitmap;
    gScreen.width = width;
    gScreen.height = height;
    gScreen.depth = depth;
    // The getter is handed over rather than the handle, so a bitmap put in later by
    // SetScreenBitmap is the one it answers.
    SetScreenBitmapSource(GetScreenBitmap);
    return 1;
}

HBITMAP GetScreenBitmap() { return gScreen.bitmap; }
// Changes neither the stored sizes nor a shared context already out, which keeps the bitmap it was
// opened with until its last reference goes.
void SetScreenBitmap(HBITMAP bitmap) { gScreen.bitmap = bitmap; }

void GetScreenSize(int32_t *width, int32_t *height, int32_t *depth) {
    if (width) *width = gScreen.width;
    if (height) *height = gScreen.height;
    if (depth) *depth = gScreen.depth;
}
int32_t GetScreenWidth() { return gScreen.width; }
int32_t GetScreenHeight() { return gScreen.height; }
int32_t GetScreenDepth() { return gScreen.depth; }

// The argument matters only for the first reference. Later callers get the same context, so a pen,
// clip region or mode left selected by one user is seen by the next.
HDC GetScreenDC(HDC dc) {
    if (!gScreen.bitmap) return nullptr;
    if (gScreen.references > 0) {
        ++gScreen.references;
        return gScreen.dc;
    }
    HDC screen = CreateCompatibleDC(dc);
    if (!screen) {
        ShowDisplayError(kStringNoScreenMemory);
        return nullptr;
    }
    HPALETTE palette = CurrentPalette();
    gScreen.replacedPalette = palette ? SelectAndRealizePalette(screen, palette, FALSE) : nullptr;
    if (gScreen.replacedPalette == palette) gScreen.replacedPalette = nullptr; // nothing was selected
    // The replaced bitmap is kept so that the last release can put it back and free the screen
    // bitmap from this context.
    gScreen.replacedBitmap = SelectObject(screen, gScreen.bitmap);
    gScreen.dc = screen;
    gScreen.references = 1;
    return screen;
}

void ReleaseScreenDC(HDC dc) {
    // A foreign context or one release too many is ignored, so the count never goes below 0.
    if (gScreen.references <= 0 || dc != gScreen.dc) return;
    if (--gScreen.references > 0) return;
    if (gScreen.replacedPalette) SelectPalette(dc, gScreen.replacedPalette, FALSE);
    if (gScreen.replacedBitmap) SelectObject(dc, gScreen.replacedBitmap);
    DeleteDC(dc);
    gScreen.dc = nullptr;
    gScreen.replacedPalette = nullptr;
    gScreen.replacedBitmap = nullptr;
}

int32_t GetScreenDCReferences() { return gScreen.references; }

void FreeScreenObjects() {
    if (gScreen.dc) {
        // Forcing the count to 1 makes the single release below the last one, however many
        // references are still out.
        gScreen.references = 1;
        ReleaseScreenDC(gScreen.dc);
    }
    DeleteObjectAndClear(reinterpret_cast<HGDIOBJ *>(&gScreen.bitmap));
    DeleteObjectAndClear(reinterpret_cast<HGDIOBJ *>(&gScreen.clipRegion));
    DeleteObjectAndClear(reinterpret_cast<HGDIOBJ *>(&gScreen.itemMask));
    // With the flags down and the handles cleared, later calls for the region or mask answer null
    // instead of rebuilding them.
    gScreen.clipRegionStale = gScreen.itemMaskStale = false;
    gScreen.width = gScreen.height = gScreen.depth = 0;
    ForgetCardPictures();
}

// ---- nodes

ItemNode *LockItemNode(HGLOBAL node) { return node ? static_cast<ItemNode *>(GlobalLock(node)) : nullptr; }
void UnlockItemNode(HGLOBAL node) {
    if (node) GlobalUnlock(node);
}

// The caller owns the node until InsertItemNode links it. Because the block starts zeroed,
// FreeItemNodeObjects can run on a node whose objects were only partly filled in.
HGLOBAL NewItemNode(uint16_t kind, uint16_t id) {
    HGLOBAL node = NewGlobalOrAlert(sizeof(ItemNode));
    if (ItemNode *n = LockItemNode(node)) {
        n->kind = kind;
        n->id = id;
        UnlockItemNode(node);
    }
    return node;
}

void GetItemNodeRect(HGLOBAL node, RECT *rect) {
    *rect = RECT{0, 0, 0, 0};
    if (ItemNode *n = LockItemNode(node)) {
        *rect = RECT{n->left, n->top, n->right, n->bottom};
        UnlockItemNode(node);
    }
}

// ---- the list

HGLOBAL GetItemList() { return gScreen.list; }
// The old list is not freed. The end of the new one is unknown, so the next append walks the list
// once and records it.
void SetItemList(HGLOBAL head) {
    gScreen.list = head;
    gScreen.last = nullptr;
}
void StashItemList(HGLOBAL head) { gScreen.stashed = head; }
HGLOBAL TakeStashedItemList() {
    HGLOBAL head = gScreen.stashed;
    gScreen.stashed = nullptr;
    return head;
}

int CountItemNodes() {
    int count = 0;
    for (HGLOBAL node = gScreen.list; node; node = NextNode(node)) ++count;
    return count;
}

// Positions count from 1. For position 3 in A, B, C the walk starts at A with walked 1, moves to B
// with walked 2 and stops because 2 >= 3 - 1; the node is linked after B and becomes the third.
// The masks are not marked stale here: CreateClipRegion does that.
void InsertItemNode(HGLOBAL node, uint16_t position) {
    if (!node) return;
    if (!gScreen.list || position <= 1) {
        if (!gScreen.list) gScreen.last = node;
        // With an empty list this writes a null link, which also ends the list when the node
        // carried an older one.
        SetNextNode(node, gScreen.list);
        gScreen.list = node;
        return;
    }
    // The node goes after the node in front of it: the last one, or the (position - 1)th.
    HGLOBAL before = gScreen.list;
    // The shortcut holds only while the remembered node has no successor; otherwise the walk below
    // finds the real end.
    if (position == kAppendPosition && gScreen.last && !NextNode(gScreen.last)) {
        before = gScreen.last;
    } else {
        int walked = 1;
        for (;;) {
            HGLOBAL next = NextNode(before);
            if (!next) break;
            // walked is the number of nodes up to and including before. The second limit means
            // position 20000 in a long list puts the node after the 9999th.
            if (position != kAppendPosition && (walked >= position - 1 || walked >= kMaxNodesAhead)) break;
            before = next;
            ++walked;
        }
    }
    HGLOBAL after = NextNode(before);
    SetNextNode(node, after);
    SetNextNode(before, node);
    // No successor means the node is the new end, whether it was appended or its position lay past
    // the end.
    if (!after) gScreen.last = node;
}

// Frees what the node owns but not the node, and leaves its links alone. The handles are cleared
// as they go, so a second call does not delete them again.
void FreeItemNodeObjects(HGLOBAL node) {
    ItemNode *n = LockItemNode(node);
    if (!n) return;
    DeleteObjectAndClear(reinterpret_cast<HGDIOBJ *>(&n->region));
    // The parts share one union, so kind must be right: reading another part would take unrelated
    // bytes for handles.
    switch (n->kind) {
    case kGraphicNode:
        DeleteObjectAndClear(reinterpret_cast<HGDIOBJ *>(&n->graphic.picture));
        DeleteObjectAndClear(reinterpret_cast<HGDIOBJ *>(&n->graphic.mask));
        DeleteObjectAndClear(reinterpret_cast<HGDIOBJ *>(&n->graphic.outlineMask));
        break;
    case kButtonNode:
        DisposeMemRefAndClear(&n->button.icon);
        DeleteObjectAndClear(reinterpret_cast<HGDIOBJ *>(&n->button.shapeMask));
        DeleteObjectAndClear(reinterpret_cast<HGDIOBJ *>(&n->button.outlineMask));
        break;
    case kTextNode:
        if (gHooks.closeTextObjectWindow) gHooks.closeTextObjectWindow(n);
        break;
    default: break;
    }
    UnlockItemNode(node);
}

void RemoveItemNode(HGLOBAL node) {
    if (!node) return;
    HGLOBAL before = nullptr;
    for (HGLOBAL at = gScreen.list; at; before = at, at = NextNode(at)) {
        // The loop's step runs on continue too, which keeps before exactly one node behind at.
        if (at != node) continue;
        // The link is read while the node still exists; it is gone after GlobalFree.
        HGLOBAL next = NextNode(node);
        // Done before the handle is freed, so that button tracking is not left with a handle to a
        // dead node.
        ForgetTrackedButton(node);
        FreeItemNodeObjects(node);
        // When the only node goes, before is null and the list has no known end, as for an empty
        // list.
        if (node == gScreen.last) gScreen.last = before;
        if (before)
            SetNextNode(before, next);
        else
            gScreen.list = next;
        GlobalFree(node);
        return;
    }
}

HGLOBAL FindItemNode(uint16_t kind, uint16_t id) {
    for (HGLOBAL node = gScreen.list; node; node = NextNode(node)) {
        ItemNode *n = LockItemNode(node);
        // The result is worked out under the lock and used after it, so the handle returned is
        // unlocked. It stays good until the node is removed or the list disposed of.
        bool match = n && n->kind == kind && n->id == id;
        UnlockItemNode(node);
        if (match) return node;
    }
    return nullptr;
}

void DisposeItemList() {
    HGLOBAL node = gScreen.list;
    // The list is emptied before any node is freed, so code reached during the loop, such as the
    // hook that closes a text window, sees an empty list and not half-freed nodes.
    gScreen.list = nullptr;
    gScreen.last = nullptr;
    while (node) {
        HGLOBAL next = NextNode(node);
        ForgetTrackedButton(node);
        FreeItemNodeObjects(node);
        GlobalFree(node);
        node = next;
    }
    ResetClipRegionToScreen();
    gScreen.itemMaskStale = true;
}

// ---- clip region and item mask

void BuildItemMask() {
    DeleteObjectAndClear(reinterpret_cast<HGDIOBJ *>(&gScreen.itemMask));
    // Cleared before the work, so a failure leaves no mask until the list is next marked changed,
    // rather than trying again at every request.
    gScreen.itemMaskStale = false;
    if (gScreen.width <= 0 || gScreen.height <= 0) return;
    // White from the start: rows of whole 16-bit words, every bit set.
    std::vector<uint8_t> white(size_t((gScreen.width + 15) / 16) * 2 * size_t(gScreen.height), 0xFF);
    // Rows of a bitmap given to CreateBitmap are padded to 16 bits: a width of 100 takes (100 +
    // 15) / 16 = 7 words, or 14 bytes a row.
    HBITMAP mask = CreateBitmap(gScreen.width, gScreen.height, 1, 1, white.data());
    if (!mask) return;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        DeleteObject(mask);
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(dc, mask);
    // Pen and brush are both black so that a rectangle's border is marked along with its inside.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    for (HGLOBAL node = gScreen.list; node; node = NextNode(node)) {
        ItemNode *n = LockItemNode(node);
        if (!n) continue;
        switch (n->kind) {
        case kGraphicNode:
            if (gHooks.drawGraphicItemMask)
                gHooks.drawGraphicItemMask(dc, n);
            else
                Rectangle(dc, n->left, n->top, n->right, n->bottom);
            break;
        case kButtonNode: DrawButtonMask(dc, n); break;
        case kTextNode: Rectangle(dc, n->left, n->top, n->right, n->bottom); break;
        default: break;
        }
        UnlockItemNode(node);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    // The mask has to leave this context before a caller can select it in another.
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    gScreen.itemMask = mask;
}

// Only sets flags, so many list changes in a row cost one rebuild at the next request.
void CreateClipRegion() { gScreen.clipRegionStale = gScreen.itemMaskStale = true; }

namespace {
void RebuildClipRegion() {
    // Cleared first, so a failed rebuild is not repeated at every request.
    gScreen.clipRegionStale = false;
    DeleteObjectAndClear(reinterpret_cast<HGDIOBJ *>(&gScreen.clipRegion));
    HDC display = GetDC(nullptr);
    // The base is the whole display, not the card; the card's size serves only when no display
    // context can be had.
    int width = display ? GetDeviceCaps(display, HORZRES) : gScreen.width;
    int height = display ? GetDeviceCaps(display, VERTRES) : gScreen.height;
    if (display) ReleaseDC(nullptr, display);
    gScreen.clipRegion = CreateRectRgn(0, 0, width, height);
    if (!gScreen.clipRegion) {
        ShowDisplayError(kStringNoScreenMemory);
        return;
    }
    // The display minus every node's region is the display minus their union. The union is merged in
    // pairs, round by round, so that each pass works on regions of similar size and the whole stays close
    // to linear in the number of items.
    std::vector<HRGN> parts;
    for (HGLOBAL node = gScreen.list; node; node = NextNode(node)) {
        ItemNode *n = LockItemNode(node);
        HRGN region = n ? n->region : nullptr;
        UnlockItemNode(node);
        if (!region) continue;
        // CombineRgn needs an existing destination region. Copies are taken because the merging
        // below overwrites and deletes its operands, while the nodes keep theirs.
        HRGN copy = CreateRectRgn(0, 0, 0, 0);
        if (!copy || CombineRgn(copy, region, nullptr, RGN_COPY) == ERROR) {
            DeleteObjectChecked(copy);
            ShowDisplayError(kStringCombineFailed);
            // The item is left out of the union, so the finished region still covers its area.
            continue;
        }
        parts.push_back(copy);
    }
    // Five parts become three, then two, then one. Each round writes a pair's union into its first
    // region and deletes the second.
    while (parts.size() > 1) {
        std::vector<HRGN> merged;
        for (size_t i = 0; i + 1 < parts.size(); i += 2) {
            if (CombineRgn(parts[i], parts[i], parts[i + 1], RGN_OR) == ERROR)
                ShowDisplayError(kStringCombineFailed);
            DeleteObject(parts[i + 1]);
            merged.push_back(parts[i]);
        }
        // An odd part out moves on to the next round unmerged.
        if (parts.size() % 2) merged.push_back(parts.back());
        parts.swap(merged);
    }
    // Without any node region the display rectangle made above is the answer.
    if (parts.empty()) return;
    HRGN combined = CreateRectRgn(0, 0, 0, 0);
    // The difference goes into a new region, so on failure the plain display rectangle stays in
    // place.
    if (!combined || CombineRgn(combined, gScreen.clipRegion, parts[0], RGN_DIFF) == ERROR) {
        DeleteObjectChecked(combined);
        ShowDisplayError(kStringCombineFailed);
    } else {
        DeleteObject(gScreen.clipRegion);
        gScreen.clipRegion = combined;
    }
    DeleteObject(parts[0]);
}
} // namespace

// The region stays owned here and is deleted at the next rebuild, so callers should ask again
// after a list change and must not delete it.
HRGN GetCardClipRegion() {
    if (gScreen.clipRegionStale) RebuildClipRegion();
    return gScreen.clipRegion;
}
// The mask is owned here too. Null means that there is no screen size or that making the mask
// failed.
HBITMAP GetItemMask() {
    if (gScreen.itemMaskStale) BuildItemMask();
    return gScreen.itemMask;
}
void FreeCardClipRegion() {
    DeleteObjectAndClear(reinterpret_cast<HGDIOBJ *>(&gScreen.clipRegion));
    gScreen.clipRegionStale = false;
}
