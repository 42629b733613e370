// Building nodes from item records, hit tests, drawing the items, cursors, the default button and button
// outlines. A builder checks the record's length against the bytes it was given before it reads a field, and
// every block it finds inside the record (a button's shape entry, a graphic's trailing mask, a linked path)
// against the record before it is unpacked.
#include "display/item_list.h"

#include "core/drawing_helpers.h"
#include "core/files.h"
#include "core/localization.h"
#include "display/buttons.h"
#include "display/device_bitmaps.h"
#include "display/display_hooks.h"
#include "display/icons.h"
#include "display/picture_masks.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window.h"
#include "stack/action_records.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <cstring>
#include <vector>

namespace {

// Text-object record fields the node keeps.
constexpr uint32_t kTextFlagsOffset = 0x1A, kTextColorOffset = 0x1E, kTextField42Offset = 0x42;
// Graphic-object record fields.
constexpr uint32_t kGraphicBorderWidthOffset = 0x10, kGraphicSourceXOffset = 0x12,
                   kGraphicSourceYOffset = 0x14, kGraphicBorderColorOffset = 0x18,
                   kGraphicPictureFlagsOffset = 0x1C, kGraphicMaskExtraOffset = 0x40,
                   kGraphicTranslucencyOffset = 0x4A, kGraphicDataOffset = 0x50;
// The hidden value is compared with the whole flags field, while the mask flag is tested as a
// single bit: a field of 0x20 builds no node, but 0x22 builds one that may have a mask.
constexpr uint16_t kPictureFlagsHidden = 0x20, kPictureFlagHasMask = 0x02;
// Button flags (record offset 0x40).
constexpr uint16_t kButtonNoHighlight = 0x04, kButtonShowName = 0x08, kButtonHasIcon = 0x10;
// Font style bits (record offset 0x58).
constexpr uint16_t kStyleBold = 0x01, kStyleItalic = 0x02, kStyleUnderline = 0x04;
constexpr UINT kStringFindPicture = 2415, kStringPictureFilter = 4034, kStringPicturePattern = 4112;
constexpr BYTE kTrueTypePrecision = 4; // OUT_TT_PRECIS

// True between BeginItemListBuild and EndItemListBuild. While it is set, added nodes share one
// measuring context and leave the clip region to the end of the build.
bool gBuilding = false;
bool gOutlinesShown = false;
// The window's context the buttons of a build are measured on, taken at the first and released at the end.
HWND gBuildWindow = nullptr;
HDC gBuildDc = nullptr;

// The caller releases the context it gets unless it equals gBuildDc, which belongs to the build. A
// second window met during the same build gets a context of its own, because only the first
// window's context is kept.
HDC MeasuringDc(HWND window) {
    if (!gBuilding) return GetDC(window);
    if (gBuildDc && gBuildWindow == window) return gBuildDc;
    if (gBuildDc) return GetDC(window);
    gBuildWindow = window;
    gBuildDc = GetDC(window);
    return gBuildDc;
}

// Copies the link while the node is locked, so the caller may unlock its own hold first. A node
// that cannot be locked gives null, which ends the caller's walk.
HGLOBAL NextNode(HGLOBAL node) {
    ItemNode *n = LockItemNode(node);
    HGLOBAL next = n ? n->next : nullptr;
    UnlockItemNode(node);
    return next;
}

// The record's length when it is at least its kind's head and no longer than the bytes given; else 0.
uint32_t CheckedRecordLength(const uint8_t *record, uint32_t available, uint16_t kind, uint32_t head) {
    // The available bytes are compared with the head size before the kind or length is read, so a
    // short buffer is refused without touching those fields.
    if (!record || available < head || ReadHost16(record + kItemKindOffset) != kind) return 0;
    uint32_t length = ReadHost32(record + kItemLengthOffset);
    // With a head of 80 and 100 bytes available, stored lengths of 80 to 100 are accepted, while
    // 79 and 101 both give 0. Callers take 0 as a refusal.
    return length >= head && length <= available ? length : 0;
}

// The rectangle is stored as four 16-bit values in the order left, top, right, bottom. They are
// read as signed, so an item may start left of or above the card's origin.
void FillHead(ItemNode *n, const uint8_t *record) {
    n->left = ReadHost16Signed(record + kItemRectOffset);
    n->top = ReadHost16Signed(record + kItemRectOffset + 2);
    n->right = ReadHost16Signed(record + kItemRectOffset + 4);
    n->bottom = ReadHost16Signed(record + kItemRectOffset + 6);
}

// The node is already in the list when this returns, before its rectangle and kind-specific fields
// are filled. The builder has to lock it and complete it before the list is drawn or hit-tested.
HGLOBAL StartNode(const uint8_t *record, uint16_t kind, uint16_t position) {
    HGLOBAL node = NewItemNode(kind, ReadHost16(record + kItemIdOffset));
    if (!node) return nullptr;
    InsertItemNode(node, position);
    return node;
}

// An item added on its own refreshes the clip region at once; during a build this is skipped, and
// EndItemListBuild does it once for the whole list.
void FinishNode() {
    if (!gBuilding) CreateClipRegion();
}

int PointsToPixelsOrDefault(int points) {
    if (GetDisplayHooks().pointsToPixels) return GetDisplayHooks().pointsToPixels(points);
    HDC dc = GetDC(nullptr);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    // Rounds to the nearest pixel for positive sizes: 10 points at 96 dpi is 13.33, plus 0.5 is
    // 13.83, which is cut to 13.
    return int(points * dpi / 72.0 + 0.5);
}

void ButtonFont(const uint8_t *record, LOGFONT *font) {
    uint16_t number = ReadHost16(record + kButtonFontIdOffset);
    uint16_t style = ReadHost16(record + kButtonTextStyleOffset);
    *font = LOGFONT{};
    // Font number 0 means the default font with its own height; the size in the record is used
    // only for other numbers.
    if (number == 0) {
        GetObject(GetDefaultFont(), sizeof *font, font);
    } else {
        int pixels = PointsToPixelsOrDefault(GetButtonFontSize(record));
        if (GetDisplayHooks().logFontForNumber) {
            GetDisplayHooks().logFontForNumber(number, font, pixels);
        } else {
            // A negative lfHeight asks GDI for a character height instead of a cell height, so
            // internal leading is not counted in the size.
            font->lfHeight = -pixels;
            font->lfOutPrecision = kTrueTypePrecision;
            std::strcpy(font->lfFaceName, "Arial");
        }
    }
    // The style is applied after the font is chosen, so it replaces the weight, italic, underline
    // and strikeout that the default font or the hook put there.
    font->lfWeight = style & kStyleBold ? FW_BOLD : FW_NORMAL;
    font->lfItalic = style & kStyleItalic ? 1 : 0;
    font->lfUnderline = style & kStyleUnderline ? 1 : 0;
    font->lfStrikeOut = 0;
}

// The shape mask of a shaped button: the data of its first shape entry, a PackedMask.
void UnpackButtonShape(const uint8_t *record, uint32_t length, ItemNode *n) {
    uint32_t at = kActionHeadSize;
    // The sum is made in 64 bits so that it cannot wrap near the top of the 32-bit range. Bytes
    // too few for another entry head end the walk.
    while (uint64_t(at) + kEntryHeadSize <= length) {
        uint16_t kind = ReadHost16(record + at + kEntryKindOffset);
        uint32_t entryLength = ReadHost32(record + at + kEntryLengthOffset);
        // An entry shorter than its own head would stop the walk from advancing, and one longer
        // than the rest of the record would reach past it; either ends the search without a shape.
        if (entryLength < kEntryHeadSize || entryLength > length - at) return;
        if (kind == kButtonShapeTag) {
            std::vector<uint8_t> data(record + at + kEntryHeadSize, record + at + entryLength);
            int16_t x = 0, y = 0;
            // The position unpacked with the mask is dropped, since hit tests place a button's
            // shape at the node's top left corner. The outline mask is made only when the shape
            // unpacks.
            if (UnpackMask(data.data(), uint32_t(data.size()), &n->button.shapeMask, &x, &y))
                n->button.outlineMask = GrowMask(n->button.shapeMask, 1);
            // The first shape entry decides: even if it fails to unpack, later entries are not
            // tried.
            return;
        }
        at += entryLength;
    }
}

// A linked picture: its path record into the picture slot, the file found (the user may be asked), loaded
// and cut to the picture rectangle from the source origin.
HBITMAP LoadLinkedPicture(const uint8_t *record, uint32_t pathEnd) {
    if (pathEnd <= kGraphicDataOffset || !GetDisplayHooks().loadPictureFile) return nullptr;
    // The path fills the bytes between the fixed head and pathEnd. With pathEnd at 139 and the
    // data starting at 80, 59 bytes are copied.
    uint32_t pathBytes = pathEnd - kGraphicDataOffset;
    MemRef path = NewMemRef(pathBytes);
    if (!path) return nullptr;
    if (void *p = LockMemRef(path)) {
        std::memcpy(p, record + kGraphicDataOffset, pathBytes);
        UnlockMemRef(path);
    }
    int16_t status = SetSlotFromFileRef(kPictureSlot, path);
    DisposeMemRef(path);
    if (status != kFileOk) return nullptr;
    char pattern[kSlotPathSize];
    LoadResString(kStringPicturePattern, pattern, sizeof pattern);
    OpenFileRequest request{kStringFindPicture, kStringPictureFilter, pattern, kPictureSlot, kKindNone};
    // The search works on the picture slot, and the loader below reads that same slot, so the slot
    // must be set from the record first. A search that fails leaves the graphic without a picture.
    if (!LocateFile(&request, kPictureSlot, true)) return nullptr;
    HBITMAP loaded = GetDisplayHooks().loadPictureFile(kPictureSlot);
    if (!loaded) return nullptr;
    int x = ReadHost16Signed(record + kGraphicSourceXOffset),
        y = ReadHost16Signed(record + kGraphicSourceYOffset);
    int right = ReadHost16Signed(record + kGraphicSecondRectOffset + 4);
    int bottom = ReadHost16Signed(record + kGraphicSecondRectOffset + 6);
    // The second rectangle's right and bottom serve as width and height. A source origin of (10,
    // 20) with right 100 and bottom 50 cuts the area from (10, 20) to (110, 70). The full picture
    // is then deleted and the cut-out passes to the caller.
    HBITMAP cut = CutOutBitmap(loaded, RECT{x, y, x + right, y + bottom});
    DeleteObject(loaded);
    return cut;
}

// Tells whether the point, in the same coordinates as the node rectangles, lies on the item's real
// shape. Masks are tested relative to the node's top left corner, regions with the point as it is.
bool NodeQualifies(const ItemNode *n, int x, int y) {
    switch (n->kind) {
    case kGraphicNode:
        // A mask takes precedence over the region, so a point inside the rectangle but outside the
        // mask's shape misses and can reach an item beneath.
        if (n->graphic.mask) return MaskHitTest(nullptr, n->graphic.mask, x - n->left, y - n->top) != 0;
        return n->region && PtInRegion(n->region, x, y);
    case kButtonNode: {
        // Styles above 7 are treated as style 2. That leaves 0 to 3 tested by region, 4 by
        // rectangle and 5 to 7 by shape mask; a button of the last group without a mask cannot be
        // hit.
        uint16_t style = n->button.style > 7 ? 2 : n->button.style;
        if (style <= 3) return n->region && PtInRegion(n->region, x, y);
        if (style == 4) {
            RECT rect{n->left, n->top, n->right, n->bottom};
            return PtInRect(&rect, POINT{x, y});
        }
        return n->button.shapeMask && MaskHitTest(nullptr, n->button.shapeMask, x - n->left, y - n->top) != 0;
    }
    case kTextNode: return n->region && PtInRegion(n->region, x, y);
    default: return false;
    }
}

// Zero means that no cursor was set, either for want of an id or of a hook. CursorAtPoint relies
// on this to move on to the next source.
int SetCursorId(uint16_t id) {
    if (!id || !GetDisplayHooks().setCustomCursor) return 0;
    return GetDisplayHooks().setCustomCursor(id);
}

} // namespace

// Each call needs a matching EndItemListBuild, which releases the shared context, ends button
// measuring and creates the clip region.
void BeginItemListBuild() {
    gBuilding = true;
    BeginButtonMeasuring();
}
void EndItemListBuild() {
    gBuilding = false;
    if (gBuildDc) ReleaseDC(gBuildWindow, gBuildDc);
    gBuildDc = nullptr;
    gBuildWindow = nullptr;
    EndButtonMeasuring();
    CreateClipRegion();
}

HGLOBAL AddButtonItem(const uint8_t *record, uint32_t available, uint16_t position) {
    uint32_t length = CheckedRecordLength(record, available, kItemKindButton, kActionHeadSize);
    if (!length) return nullptr;
    HGLOBAL node = StartNode(record, kButtonNode, position);
    ItemNode *n = LockItemNode(node);
    if (!n) return nullptr;
    FillHead(n, record);
    uint16_t flags = ReadHost16(record + kButtonFlagsOffset);
    ButtonNodePart &b = n->button;
    b.style = ReadHost16(record + kButtonStyleOffset);
    // Records number colours from 1 and nodes from 0. A stored 0 wraps to 65535 in the 16-bit
    // field, which keeps it distinct from the first colour.
    b.textColor = uint16_t(ReadHost16(record + kButtonTextColorOffset) - 1);
    b.fillColor = uint16_t(ReadHost16(record + kButtonFillColorOffset) - 1);
    b.showName = flags & kButtonShowName ? 1 : 0;
    b.highlights = flags & kButtonNoHighlight ? 0 : 1;
    b.itemFlags = ReadHost16(record + kActionItemFlagsOffset);
    b.hasIcon = flags & kButtonHasIcon ? 1 : 0;
    if (uint16_t icon = ReadHost16(record + kButtonIconOffset)) b.icon = CopyIconResource(icon);
    b.cursorId = ReadHost16(record + kButtonCursorOffset);
    ButtonFont(record, &b.font);
    int nameLength = record[kButtonNameOffset];
    // The name is a length byte followed by its characters. The cut to one less than the node's
    // buffer leaves room for the terminating zero.
    if (nameLength > kButtonNameBytes - 1) nameLength = kButtonNameBytes - 1;
    std::memcpy(b.name, record + kButtonNameOffset + 1, size_t(nameLength));
    b.name[nameLength] = 0;
    b.nameLength = nameLength;
    HWND window = CurrentCardWindow();
    if (HDC dc = MeasuringDc(window)) {
        MeasureButtonFace(dc, n);
        // The build's shared context must outlive this button, so only a context taken for this
        // call alone is released here.
        if (dc != gBuildDc) ReleaseDC(window, dc);
    }
    n->region = ButtonRegion(window, n);
    if (b.style >= 5 && b.style <= 7) UnpackButtonShape(record, length, n);
    UnlockItemNode(node);
    FinishNode();
    return node;
}

HGLOBAL AddTextItem(const uint8_t *record, uint32_t available, uint16_t position, int show) {
    if (!CheckedRecordLength(record, available, kItemKindText, kTextHeadSize)) return nullptr;
    HGLOBAL node = StartNode(record, kTextNode, position);
    ItemNode *n = LockItemNode(node);
    if (!n) return nullptr;
    FillHead(n, record);
    TextNodePart &t = n->text;
    t.colorIndex = uint16_t(ReadHost16(record + kTextColorOffset) - 1);
    t.field42 = ReadHost16(record + kTextField42Offset);
    t.textFlags = ReadHost16(record + kTextFlagsOffset);
    t.itemFlags = ReadHost16(record + kItemFlagsOffset);
    t.actionId = ReadHost16(record + kTextActionOffset);
    t.cursorId = ReadHost16(record + kTextCursorOffset);
    n->region = CreateRectRgn(n->left, n->top, n->right, n->bottom);
    UnlockItemNode(node);
    // The hook gets the node's handle, not a pointer, and runs once the node is unlocked with its
    // fields and region already set.
    if (GetDisplayHooks().openTextObject) GetDisplayHooks().openTextObject(record, node, show);
    FinishNode();
    return node;
}

HGLOBAL AddGraphicItem(const uint8_t *record, uint32_t available, uint16_t position) {
    uint32_t length = CheckedRecordLength(record, available, kItemKindGraphic, kGraphicHeadSize);
    if (!length) return nullptr;
    uint16_t pictureFlags = ReadHost16(record + kGraphicPictureFlagsOffset);
    if (pictureFlags == kPictureFlagsHidden) return nullptr;
    HGLOBAL node = StartNode(record, kGraphicNode, position);
    ItemNode *n = LockItemNode(node);
    if (!n) return nullptr;
    FillHead(n, record);
    GraphicNodePart &g = n->graphic;
    g.borderWidth = ReadHost16(record + kGraphicBorderWidthOffset);
    g.borderColor = uint16_t(ReadHost16(record + kGraphicBorderColorOffset) - 1);
    g.actionId = ReadHost16(record + kGraphicActionOffset);
    g.cursorId = ReadHost16(record + kGraphicCursorOffset);
    g.translucency = ReadHost16(record + kGraphicTranslucencyOffset);
    n->region = CreateRectRgn(n->left, n->top, n->right, n->bottom);

    uint16_t itemFlags = ReadHost16(record + kItemFlagsOffset);
    uint32_t trailer = ReadHost32(record + kGraphicTrailerSizeOffset);
    // Counts every byte after the picture data: the mask block, the extra bytes behind it and one
    // pad byte if flagged. The 64-bit sum keeps large stored sizes from wrapping round to a small
    // total that would pass the check below.
    uint64_t tail = uint64_t(trailer) + ReadHost32(record + kGraphicMaskExtraOffset) +
                    (itemFlags & kItemFlagPadded ? 1 : 0);
    bool maskFits = tail <= length - kGraphicHeadSize;
    if (itemFlags & kItemFlagLinked) {
        uint64_t pathEnd = uint64_t(length) - trailer - (itemFlags & kItemFlagPadded ? 1 : 0);
        if (uint64_t(trailer) <= length && pathEnd > kGraphicDataOffset)
            g.picture = LoadLinkedPicture(record, uint32_t(pathEnd));
    } else if (GetDisplayHooks().graphicBitmapFromRecord) {
        g.picture = GetDisplayHooks().graphicBitmapFromRecord(record, GetCurrentCard());
    }
    if ((pictureFlags & kPictureFlagHasMask) && trailer && maskFits) {
        // The mask is found by counting back from the record's end. For a length of 300, a trailer
        // of 40, 10 extra bytes and a pad byte, the tail is 51, so the block starts at 249 and
        // ends before 289. maskFits has to hold, or the subtraction could land in the head or
        // before the record.
        const uint8_t *block = record + (length - tail);
        if (UnpackMask(block, trailer, &g.mask, &g.maskX, &g.maskY) && g.borderWidth)
            g.outlineMask = GrowMask(g.mask, g.borderWidth);
    }
    UnlockItemNode(node);
    FinishNode();
    return node;
}

// Gives the topmost item under the point, or null. Items are drawn in list order, later ones over
// earlier ones, so the walk goes on to the end and keeps the last match. Node rectangles are used
// unscaled, hence no hits at another zoom factor.
HGLOBAL HitTestItems(int x, int y, int rolloverOnly, HGLOBAL exclude) {
    if (CurrentZoomFactor() != 1) return nullptr;
    HGLOBAL found = nullptr;
    for (HGLOBAL node = GetItemList(); node; node = NextNode(node)) {
        ItemNode *n = LockItemNode(node);
        if (!n) continue;
        // A rollover search accepts only buttons, and compares their flags as a number against
        // kRolloverFlags instead of testing a bit.
        bool qualifies = node != exclude && NodeQualifies(n, x, y) &&
                         (!rolloverOnly || (n->kind == kButtonNode && n->button.itemFlags >= kRolloverFlags));
        UnlockItemNode(node);
        if (qualifies) found = node;
    }
    return found;
}

// With a node given, draws what lies beneath it when before is nonzero, else what lies above it;
// the node itself is left to the caller. For a list A, B, C, D and node C, that is A and B, or D
// alone. A null node draws all items that meet the rectangle.
void RedrawItemsInRect(HDC dc, const RECT *rect, HGLOBAL node, int before) {
    if (!dc || !rect || CurrentZoomFactor() != 1) return;
    HWND cardWindow = CurrentCardWindow();
    BeginButtonDrawing();
    bool passed = false;
    for (HGLOBAL at = GetItemList(); at; at = NextNode(at)) {
        if (node && at == node) {
            passed = true;
            // Leaves the loop rather than the function, so that EndButtonDrawing still runs.
            if (before) break;
            continue;
        }
        if (node && !before && !passed) continue;
        ItemNode *n = LockItemNode(at);
        if (!n) continue;
        RECT itemRect{n->left, n->top, n->right, n->bottom}, common;
        if (IntersectRect(&common, rect, &itemRect)) {
            switch (n->kind) {
            case kGraphicNode:
                if (GetDisplayHooks().drawGraphicObject) GetDisplayHooks().drawGraphicObject(dc, n);
                break;
            case kButtonNode: DrawButton(dc, n, cardWindow); break;
            case kTextNode:
                if (GetDisplayHooks().drawTextObject) GetDisplayHooks().drawTextObject(dc, n);
                break;
            default: break;
            }
        }
        UnlockItemNode(at);
    }
    EndButtonDrawing();
}

int ItemCursorAt(HGLOBAL node) {
    ItemNode *n = LockItemNode(node);
    if (!n) return 0;
    uint16_t id = n->kind == kGraphicNode  ? n->graphic.cursorId
                  : n->kind == kButtonNode ? n->button.cursorId
                  : n->kind == kTextNode   ? n->text.cursorId
                                           : 0;
    UnlockItemNode(node);
    return SetCursorId(id);
}

int CardCursor(MemRef card) {
    auto *p = static_cast<const uint8_t *>(LockMemRef(card));
    if (!p) return 0;
    // The block's size is checked before the cursor field is read; a block shorter than the card
    // header counts as having no cursor.
    uint16_t id = GetMemRefSize(card) >= kCardHeaderSize ? ReadHost16(p + kCardCursorOffset) : 0;
    UnlockMemRef(card);
    return SetCursorId(id);
}

int StackCursor(MemRef header) {
    auto *p = static_cast<const uint8_t *>(LockMemRef(header));
    if (!p) return 0;
    uint16_t id = GetMemRefSize(header) >= kStackHeaderSize ? ReadHost16(p + kStackCursorOffset) : 0;
    UnlockMemRef(header);
    return SetCursorId(id);
}

// The most specific cursor wins: the item under the point, then the card, then the stack, each
// tried only if the one before set nothing.
int CursorAtPoint(int x, int y) {
    int result = 0;
    RECT client{};
    HWND window = CurrentCardWindow();
    if (window && GetClientRect(window, &client) && PtInRect(&client, POINT{x, y}) &&
        CurrentToolOrBrowse() == kBrowseTool) {
        if (HGLOBAL node = HitTestItems(x, y, 0, nullptr)) result = ItemCursorAt(node);
        if (!result) result = CardCursor(GetCurrentCard());
        if (!result) result = StackCursor(GetStackHeader());
        if (result) return result;
    }
    // Reached when no cursor was set, when the point is outside the client area or when another
    // tool than browse is in use.
    if (GetDisplayHooks().enableCursorTimer) GetDisplayHooks().enableCursorTimer(0);
    return result;
}

int PressDefaultButton(HWND window) {
    if (CurrentToolOrBrowse() != kBrowseTool) return 0;
    // While a text object is active the default button is not pressed, and the caller gets 0.
    if (GetDisplayHooks().isTextObjectActive && GetDisplayHooks().isTextObjectActive()) return 0;
    for (HGLOBAL node = GetItemList(); node; node = NextNode(node)) {
        ItemNode *n = LockItemNode(node);
        bool isDefault = n && n->kind == kButtonNode && n->button.style == 1;
        // The id is copied out while the node is locked, because the actions run after it is
        // unlocked and need no node pointer.
        uint16_t id = n ? n->id : 0;
        UnlockItemNode(node);
        if (!isDefault) continue;
        if (GetDisplayHooks().doButtonActions) GetDisplayHooks().doButtonActions(window, id, 1);
        // Only the first button of style 1 in list order is pressed; any further ones are ignored.
        return 1;
    }
    return 0;
}

void ShowButtonOutlines(HWND window, int on) {
    // Showing and hiding make the same DrawButtonOutline calls, which carry no on or off argument,
    // so a request for the state already in force must stop here.
    if ((on != 0) == gOutlinesShown) return;
    gOutlinesShown = on != 0;
    HDC dc = GetDC(window);
    if (!dc) return;
    for (HGLOBAL node = GetItemList(); node; node = NextNode(node)) {
        ItemNode *n = LockItemNode(node);
        if (n && n->kind == kButtonNode) DrawButtonOutline(n, dc);
        UnlockItemNode(node);
    }
    ReleaseDC(window, dc);
}

int AreButtonOutlinesShown() { return gOutlinesShown ? 1 : 0; }

void InvalidateShapedButtons(HWND window) {
    for (HGLOBAL node = GetItemList(); node; node = NextNode(node)) {
        ItemNode *n = LockItemNode(node);
        if (n && n->kind == kButtonNode && n->button.style >= 4 && n->button.style <= 7) {
            RECT rect{n->left, n->top, n->right, n->bottom};
            // Widens the area by 2 pixels on each side: a button at (10, 10) to (50, 30)
            // invalidates (8, 8) to (52, 32). The background is not erased, so the repaint has to
            // cover the area itself.
            InflateRect(&rect, 2, 2);
            InvalidateRect(window, &rect, FALSE);
        }
        UnlockItemNode(node);
    }
}

void FlushCardTextObjects() {
    if (GetCurrentCard() && GetDisplayHooks().saveCardTextObjects) GetDisplayHooks().saveCardTextObjects();
}
