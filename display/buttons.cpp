// Buttons: frames, regions, icon and name layout, the item-mask shape, highlighting and mouse tracking.
// Every drawing routine leaves the context as it found it (SaveDC around the work) and deletes what it made.
// Tracking keeps the pressed node's handle; a node freed while it is tracked is forgotten first, so a release
// never reaches a node that has gone.
#include "display/buttons.h"

#include "display/display_hooks.h"
#include "display/icons.h"
#include "display/item_list.h"
#include "display/palette.h"
#include "display/picture_masks.h"
#include "platform/display.h"
#include "platform/window/window.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace {

constexpr BYTE kNonAntialiasedQuality = 3;
constexpr int kDefaultFrameWidth = 4; // the pen of a default button's outer frame

struct TrackingState {
    bool tracking = false;
    HGLOBAL node = nullptr;
    bool inside = false;
    uint16_t rolloverId = kNoRolloverId;
};
TrackingState gTracking;

bool ShowsIcon(const ItemNode *node) {
    return node->button.hasIcon && node->button.icon && GetIconSize(node->button.icon) != 0;
}
bool ShowsName(const ItemNode *node) { return node->button.showName && node->button.nameLength > 0; }

// A style above 7 is drawn, hit and highlighted as the rectangle style.
uint16_t EffectiveStyle(const ItemNode *node) { return node->button.style > 7 ? 2 : node->button.style; }

int Truncate(double value) { return int(value); }

// A round rectangle with a shadow line just inside its bottom and right edges, in the black pen selected.
// When the context copies what it draws and text does not follow the current position, each line is painted
// as the rectangle of its pixels with the black brush: the same pixels, without moving the position.
void DrawShadowRoundRect(HDC dc, int left, int top, int right, int bottom, int corner) {
    RoundRect(dc, left, top, right, bottom, corner, corner);
    int bend = corner / 2;
    const RECT across{left + bend, bottom - 2, right - bend, bottom - 1},
        down{right - 2, top + bend, right - 1, bottom - bend};
    if (GetROP2(dc) == R2_COPYPEN && !(GetTextAlign(dc) & TA_UPDATECP) && across.left < across.right &&
        down.top < down.bottom) {
        HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
        FillRect(dc, &across, black);
        FillRect(dc, &down, black);
        return;
    }
    MoveToEx(dc, left + bend, bottom - 2, nullptr);
    LineTo(dc, right - bend, bottom - 2);
    MoveToEx(dc, right - 2, top + bend, nullptr);
    LineTo(dc, right - 2, bottom - bend);
}

// The 2-pixel shadow of style 3 along the bottom and right edges, starting 2 pixels in, in the brush given.
void DrawRectShadow(HDC dc, const ItemNode *n, HBRUSH brush) {
    RECT bottom{n->left + 2, n->bottom - 2, n->right, n->bottom};
    RECT right{n->right - 2, n->top + 2, n->right, n->bottom};
    FillRect(dc, &bottom, brush);
    FillRect(dc, &right, brush);
}

bool OutlinesDrawnHere(HWND window) {
    return window && window == CurrentCardWindow() && IsObjectToolInUse() && CurrentZoomFactor() == 1;
}

// A bitmap copied onto dc at (x, y) at its own size with a raster operation, background white, text black.
void BlitMono(HDC dc, HBITMAP bitmap, int x, int y, DWORD rop) {
    BITMAP info{};
    if (!bitmap || GetObject(bitmap, sizeof info, &info) != int(sizeof info)) return;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return;
    HGDIOBJ old = SelectObject(memory, bitmap);
    COLORREF back = SetBkColor(dc, RGB(255, 255, 255)), text = SetTextColor(dc, RGB(0, 0, 0));
    BitBlt(dc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, rop);
    SetBkColor(dc, back);
    SetTextColor(dc, text);
    SelectObject(memory, old);
    DeleteDC(memory);
}

} // namespace

HFONT CreateButtonFont(const ItemNode *node) {
    LOGFONT font = node->button.font;
    font.lfQuality = kNonAntialiasedQuality;
    return CreateFontIndirect(&font);
}

namespace {
// The height of "M" and the extent of the shown name (0, 0 when the name is not shown) in the node's font.
void MeasureFace(HDC dc, const ItemNode *node, SIZE *m, SIZE *text) {
    *m = SIZE{0, 0};
    *text = SIZE{0, 0};
    HFONT font = CreateButtonFont(node);
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    GetTextExtentPoint32(dc, "M", 1, m);
    if (ShowsName(node)) GetTextExtentPoint32(dc, node->button.name, node->button.nameLength, text);
    if (oldFont) SelectObject(dc, oldFont);
    if (font) DeleteObject(font);
}

bool SameFont(const LOGFONT &a, const LOGFONT &b) {
    return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
           a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
           a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
           a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily &&
           std::memcmp(a.lfFaceName, b.lfFaceName, sizeof a.lfFaceName) == 0;
}

// While a run of measuring is open, the last font made and its "M" stay for the next button measured on
// the same context with the same font: the buttons of a card mostly share one.
struct MeasuringRun {
    bool open = false;
    HDC dc = nullptr;
    LOGFONT font{};
    HFONT made = nullptr;
    SIZE m{0, 0};
};
MeasuringRun gMeasuring;

void MeasureFaceInRun(HDC dc, const ItemNode *node, SIZE *m, SIZE *text) {
    if (!gMeasuring.made || gMeasuring.dc != dc || !SameFont(gMeasuring.font, node->button.font)) {
        if (gMeasuring.made) DeleteObject(gMeasuring.made);
        gMeasuring.made = CreateButtonFont(node);
        if (!gMeasuring.made) {
            MeasureFace(dc, node, m, text);
            return;
        }
        gMeasuring.dc = dc;
        gMeasuring.font = node->button.font;
        HGDIOBJ oldFont = SelectObject(dc, gMeasuring.made);
        gMeasuring.m = SIZE{0, 0};
        GetTextExtentPoint32(dc, "M", 1, &gMeasuring.m);
        if (oldFont) SelectObject(dc, oldFont);
    }
    *m = gMeasuring.m;
    *text = SIZE{0, 0};
    if (!ShowsName(node)) return;
    HGDIOBJ oldFont = SelectObject(dc, gMeasuring.made);
    GetTextExtentPoint32(dc, node->button.name, node->button.nameLength, text);
    if (oldFont) SelectObject(dc, oldFont);
}
} // namespace

void BeginButtonMeasuring() { gMeasuring.open = true; }

void EndButtonMeasuring() {
    if (gMeasuring.made) DeleteObject(gMeasuring.made);
    gMeasuring = MeasuringRun{};
}

void MeasureButtonFace(HDC dc, ItemNode *node) {
    SIZE m, text;
    if (gMeasuring.open)
        MeasureFaceInRun(dc, node, &m, &text);
    else
        MeasureFace(dc, node, &m, &text);
    node->button.lineHeight = m.cy;
    node->button.nameExtent = text;
    node->button.measured = 1;
}

void LayoutIconAndName(HDC dc, const ItemNode *node, ButtonLayout *layout) {
    *layout = ButtonLayout{};
    SIZE m{0, node->button.lineHeight}, text = node->button.nameExtent;
    if (!node->button.measured) MeasureFace(dc, node, &m, &text);
    bool name = ShowsName(node);

    const double line = m.cy;
    layout->lineHeight = m.cy;
    const double centreX = node->left + (node->right - node->left) / 2.0;
    double nameTop;
    if (ShowsIcon(node)) {
        uint32_t size = GetIconSize(node->button.icon);
        const double iconWidth = size & 0xFFFF, iconHeight = size >> 16;
        double iconTop =
            ((node->bottom - node->top) - (name ? iconHeight + 1.5 * line : iconHeight)) / 2.0 + node->top;
        layout->iconX = Truncate(centreX - iconWidth / 2.0);
        layout->iconY = Truncate(iconTop);
        layout->icon = RECT{layout->iconX, layout->iconY, layout->iconX + int(iconWidth),
                            layout->iconY + int(iconHeight)};
        nameTop = iconTop + iconHeight + line / 2.0;
    } else {
        nameTop = (node->bottom - node->top - line) / 2.0 + node->top;
    }
    if (name) {
        layout->nameX = Truncate(centreX - text.cx / 2.0);
        layout->nameY = Truncate(nameTop);
        layout->name = RECT{layout->nameX, layout->nameY, layout->nameX + text.cx, layout->nameY + text.cy};
    }
}

namespace {
// While a run of drawing is open, the fonts and fill brushes made stay for the next buttons drawn that use
// them again, and are deleted at its end; outside a run each drawing makes and deletes its own.
struct DrawingRun {
    int depth = 0;
    std::vector<std::pair<LOGFONT, HFONT>> fonts;
    std::vector<std::pair<COLORREF, HBRUSH>> brushes;
};
DrawingRun gDrawing;
constexpr size_t kDrawingRunObjects = 8; // of each kind, the most recently made

HFONT DrawingFont(const ItemNode *node) {
    if (!gDrawing.depth) return CreateButtonFont(node);
    for (const auto &[font, made] : gDrawing.fonts)
        if (SameFont(font, node->button.font)) return made;
    HFONT made = CreateButtonFont(node);
    if (!made) return nullptr;
    if (gDrawing.fonts.size() >= kDrawingRunObjects) {
        DeleteObject(gDrawing.fonts.front().second);
        gDrawing.fonts.erase(gDrawing.fonts.begin());
    }
    gDrawing.fonts.emplace_back(node->button.font, made);
    return made;
}

HBRUSH DrawingBrush(COLORREF color) {
    if (!gDrawing.depth) return CreateSolidBrush(color);
    for (const auto &[c, made] : gDrawing.brushes)
        if (c == color) return made;
    HBRUSH made = CreateSolidBrush(color);
    if (!made) return nullptr;
    if (gDrawing.brushes.size() >= kDrawingRunObjects) {
        DeleteObject(gDrawing.brushes.front().second);
        gDrawing.brushes.erase(gDrawing.brushes.begin());
    }
    gDrawing.brushes.emplace_back(color, made);
    return made;
}

// What a button's face is drawn from, besides the pixels under it and its colours: a button of styles 0-3
// without an icon draws nothing outside its rectangle (its name is clipped to it), so the kept drawings
// can put its face back. Bytes not set are zero.
struct FaceKey {
    int32_t left, top, right, bottom;
    int32_t lineHeight, nameX, nameY, nameLength;
    uint32_t style;
    LOGFONT font;
    char name[kButtonNameBytes];
};

bool MakeFaceKey(const ItemNode *node, const ButtonLayout &layout, FaceKey *key) {
    const uint16_t style = EffectiveStyle(node);
    if (style > 3 || ShowsIcon(node) || node->button.nameLength > kButtonNameBytes) return false;
    // The frame stays inside the rectangle only where the rectangle holds it: the shadow lines of styles 0
    // and 1 run between the corners (style 1's 6 pixels in), and style 3 is drawn 2 pixels short.
    const int bend = layout.lineHeight / 2, inset = style == 1 ? 6 : 0;
    const int least = style <= 1 ? std::max(2 * bend, 2) + 2 * inset : style == 3 ? 4 : 1;
    if (node->right - node->left < least || node->bottom - node->top < least) return false;
    std::memset(key, 0, sizeof *key);
    key->left = node->left, key->top = node->top, key->right = node->right, key->bottom = node->bottom;
    key->lineHeight = layout.lineHeight;
    key->style = style;
    if (ShowsName(node)) {
        key->nameX = layout.nameX, key->nameY = layout.nameY, key->nameLength = node->button.nameLength;
        std::memcpy(key->name, node->button.name, size_t(node->button.nameLength));
        key->font = node->button.font;
        key->font.lfFaceName[LF_FACESIZE - 1] = 0;
        size_t face = std::strlen(key->font.lfFaceName);
        std::memset(key->font.lfFaceName + face, 0, LF_FACESIZE - face);
    }
    return true;
}
} // namespace

void BeginButtonDrawing() { ++gDrawing.depth; }

void EndButtonDrawing() {
    if (gDrawing.depth == 0 || --gDrawing.depth > 0) return;
    for (const auto &entry : gDrawing.fonts) DeleteObject(entry.second);
    for (const auto &entry : gDrawing.brushes) DeleteObject(entry.second);
    gDrawing.fonts.clear();
    gDrawing.brushes.clear();
}

void DrawButton(HDC dc, const ItemNode *node, HWND window) {
    if (!dc || !node) return;
    HFONT font = DrawingFont(node);
    if (!font) return;
    ButtonLayout layout;
    LayoutIconAndName(dc, node, &layout);
    const COLORREF text = PaletteIndexColor(node->button.textColor),
                   fillColor = PaletteIndexColor(node->button.fillColor);
    HBRUSH fill = DrawingBrush(fillColor);
    // The face drawn before at the same place over the same pixels is put back as it was drawn.
    FaceKey key;
    const COLORREF colours[] = {text, fillColor, RGB(0, 0, 0), COLORREF(GetSysColor(COLOR_WINDOWFRAME))};
    const RECT rect{node->left, node->top, node->right, node->bottom};
    bool keep = fill && MakeFaceKey(node, layout, &key);
    if (keep && PutKeptDrawing(dc, &rect, &key, sizeof key, colours, int(std::size(colours)))) {
        if (!gDrawing.depth) {
            DeleteObject(font);
            DeleteObject(fill);
        }
        return;
    }
    int saved = SaveDC(dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, text);
    if (fill) SelectObject(dc, fill);
    SelectObject(dc, font);
    SelectObject(dc, GetStockObject(BLACK_PEN)); // the context's own comes back with the rest

    const int l = node->left, t = node->top, r = node->right, b = node->bottom;
    const int corner = layout.lineHeight;
    uint16_t style = EffectiveStyle(node);
    switch (style) {
    case 0: DrawShadowRoundRect(dc, l, t, r, b, corner); break;
    case 1: {
        HPEN frame = CreatePen(PS_SOLID, kDefaultFrameWidth, COLORREF(GetSysColor(COLOR_WINDOWFRAME)));
        HGDIOBJ black = SelectObject(dc, frame);
        RoundRect(dc, l + 2, t + 2, r - 2, b - 2, corner, corner);
        SelectObject(dc, black);
        DeleteObject(frame);
        DrawShadowRoundRect(dc, l + 6, t + 6, r - 6, b - 6, corner);
        break;
    }
    case 2: Rectangle(dc, l, t, r, b); break;
    case 3:
        Rectangle(dc, l, t, r - 2, b - 2);
        DrawRectShadow(dc, node, HBRUSH(GetStockObject(BLACK_BRUSH)));
        break;
    case 4:
        if (OutlinesDrawnHere(window)) {
            HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            Rectangle(dc, l, t, r, b);
            SelectObject(dc, brush);
        }
        break;
    default: // shaped
        if (OutlinesDrawnHere(window) && node->button.outlineMask) {
            HGDIOBJ brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
            BlitMono(dc, node->button.outlineMask, l, t, DSna);
            SelectObject(dc, brush);
        }
        break;
    }
    // The icon and name of styles 0-3 stay within the frame's sides. Without an icon the name alone is cut
    // to them, by the text call: the same pixels as cutting the context's clip.
    const RECT sides{l + 2, t, r - 2, b};
    const bool cutName =
        style <= 3 && !ShowsIcon(node) && sides.left < sides.right && sides.top < sides.bottom;
    if (style <= 3 && !cutName) IntersectClipRect(dc, l + 2, t, r - 2, b);
    if (ShowsIcon(node)) DrawIconResource(dc, node->button.icon, 0, layout.iconX, layout.iconY);
    if (ShowsName(node))
        ExtTextOut(dc, layout.nameX, layout.nameY, cutName ? ETO_CLIPPED : 0, cutName ? &sides : nullptr,
                   node->button.name, UINT(node->button.nameLength), nullptr);
    RestoreDC(dc, saved);
    if (keep) KeepDrawing(dc);
    if (!gDrawing.depth) {
        DeleteObject(font);
        if (fill) DeleteObject(fill);
    }
}

HRGN ButtonRegion(HWND window, const ItemNode *node) {
    // a measured node lays out without a context
    HDC dc = node->button.measured ? nullptr : GetDC(window);
    ButtonLayout layout{};
    if (dc || node->button.measured) LayoutIconAndName(dc, node, &layout);
    if (dc) ReleaseDC(window, dc);
    const int l = node->left, t = node->top, r = node->right, b = node->bottom;
    switch (EffectiveStyle(node)) {
    case 0:
    case 1: return CreateRoundRectRgn(l, t, r + 1, b + 1, layout.lineHeight, layout.lineHeight);
    case 2: return CreateRectRgn(l, t, r, b);
    case 3: {
        HRGN region = CreateRectRgn(l, t, r - 4, b - 4);
        HRGN shifted = CreateRectRgn(l + 4, t + 4, r, b);
        if (region && shifted) CombineRgn(region, region, shifted, RGN_OR);
        if (shifted) DeleteObject(shifted);
        return region;
    }
    default: {
        bool icon = !IsRectEmpty(&layout.icon), name = !IsRectEmpty(&layout.name);
        if (!icon && !name) return nullptr;
        HRGN region = CreateRectRgnIndirect(icon ? &layout.icon : &layout.name);
        if (region && icon && name) {
            HRGN other = CreateRectRgnIndirect(&layout.name);
            if (other) {
                CombineRgn(region, region, other, RGN_OR);
                DeleteObject(other);
            }
        }
        return region;
    }
    }
}

void DrawButtonMask(HDC dc, const ItemNode *node) {
    if (!dc || !node) return;
    ButtonLayout layout;
    LayoutIconAndName(dc, node, &layout);
    const int l = node->left, t = node->top, r = node->right, b = node->bottom;
    const int corner = layout.lineHeight;
    uint16_t style = EffectiveStyle(node);
    switch (style) {
    case 0: RoundRect(dc, l, t, r, b, corner, corner); break;
    case 1: RoundRect(dc, l + 2, t + 2, r - 2, b - 2, corner, corner); break;
    case 2: Rectangle(dc, l, t, r, b); break;
    case 3: {
        Rectangle(dc, l, t, r - 2, b - 2);
        DrawRectShadow(dc, node, HBRUSH(GetCurrentObject(dc, OBJ_BRUSH)));
        break;
    }
    default: break;
    }
    if (ShowsIcon(node)) DrawIconMask(dc, node->button.icon, layout.iconX, layout.iconY);
    if (style >= 4 && ShowsName(node)) {
        HFONT font = CreateButtonFont(node);
        int saved = SaveDC(dc);
        if (font) SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        TextOut(dc, layout.nameX, layout.nameY, node->button.name, node->button.nameLength);
        RestoreDC(dc, saved);
        if (font) DeleteObject(font);
    }
}

int ButtonHasFace(const ItemNode *node) {
    return (node->button.icon && node->button.hasIcon) ||
                   (node->button.showName && node->button.nameLength > 0)
               ? 1
               : 0;
}

HBITMAP MakeButtonFaceBitmap(HDC dc, const ItemNode *node) {
    int width = node->right - node->left, height = node->bottom - node->top;
    if (width <= 0 || height <= 0) return nullptr;
    ButtonLayout layout;
    LayoutIconAndName(dc, node, &layout);
    HBITMAP face = CreateBitmap(width, height, 1, 1, nullptr);
    HDC memory = face ? CreateCompatibleDC(dc) : nullptr;
    if (!memory) {
        if (face) DeleteObject(face);
        return nullptr;
    }
    HGDIOBJ oldBitmap = SelectObject(memory, face);
    PatBlt(memory, 0, 0, width, height, BLACKNESS);
    if (ShowsIcon(node))
        DrawIconMask(memory, node->button.icon, layout.iconX - node->left, layout.iconY - node->top);
    if (ShowsName(node)) {
        HFONT font = CreateButtonFont(node);
        HGDIOBJ oldFont = font ? SelectObject(memory, font) : nullptr;
        SetBkMode(memory, TRANSPARENT);
        SetTextColor(memory, RGB(255, 255, 255));
        TextOut(memory, layout.nameX - node->left, layout.nameY - node->top, node->button.name,
                node->button.nameLength);
        if (oldFont) SelectObject(memory, oldFont);
        if (font) DeleteObject(font);
    }
    SelectObject(memory, oldBitmap);
    DeleteDC(memory);
    return face;
}

void HighlightButton(HGLOBAL handle, HWND window) {
    ItemNode *node = LockItemNode(handle);
    if (!node) return;
    HDC dc = GetDC(window);
    if (dc) {
        RECT rect{node->left, node->top, node->right, node->bottom};
        uint16_t style = EffectiveStyle(node);
        if (style <= 3) {
            if (node->region) InvertRgn(dc, node->region);
        } else if (style == 4 && !ButtonHasFace(node)) {
            InvertRect(dc, &rect);
        } else {
            HBITMAP face = ButtonHasFace(node) ? MakeButtonFaceBitmap(dc, node) : nullptr;
            HBITMAP shape = face ? face : style == 4 ? nullptr : node->button.shapeMask;
            if (shape) BlitMono(dc, shape, node->left, node->top, SRCINVERT);
            if (face) DeleteObject(face);
        }
        ReleaseDC(window, dc);
    }
    UnlockItemNode(handle);
}

void DrawButtonOutline(const ItemNode *node, HDC dc) {
    if (node->button.shapeMask) {
        if (node->button.outlineMask)
            BlitMono(dc, node->button.outlineMask, node->left, node->top, SRCINVERT);
    } else if (EffectiveStyle(node) == 4) {
        int saved = SaveDC(dc);
        SetROP2(dc, R2_NOT);
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        SelectObject(dc, GetStockObject(BLACK_PEN));
        Rectangle(dc, node->left, node->top, node->right, node->bottom);
        RestoreDC(dc, saved);
    }
}

bool PointInButton(const ItemNode *node, int x, int y) {
    if (node->button.shapeMask)
        return MaskHitTest(nullptr, node->button.shapeMask, x - node->left, y - node->top) != 0;
    if (EffectiveStyle(node) == 4) {
        RECT rect{node->left, node->top, node->right, node->bottom};
        return PtInRect(&rect, POINT{x, y});
    }
    return node->region && PtInRegion(node->region, x, y);
}

// ---- tracking

namespace {

bool NodeHighlights(HGLOBAL handle) {
    ItemNode *node = LockItemNode(handle);
    bool highlights = node && node->button.highlights;
    UnlockItemNode(handle);
    return highlights;
}

uint16_t NodeId(HGLOBAL handle) {
    ItemNode *node = LockItemNode(handle);
    uint16_t id = node ? node->id : 0;
    UnlockItemNode(handle);
    return id;
}

void RunButtonActions(HWND window, uint16_t id) {
    if (GetDisplayHooks().doButtonActions) GetDisplayHooks().doButtonActions(window, id, 1);
}

// Brings the highlight in line with whether the pointer is inside.
void FollowPointer(HWND window, bool insideNow) {
    if (insideNow == gTracking.inside) return;
    if (NodeHighlights(gTracking.node)) HighlightButton(gTracking.node, window);
    gTracking.inside = insideNow;
}

bool PointerInTrackedButton(int x, int y) {
    ItemNode *node = LockItemNode(gTracking.node);
    bool inside = node && PointInButton(node, x, y);
    UnlockItemNode(gTracking.node);
    return inside;
}

} // namespace

int ButtonMouseDown(HWND window, HGLOBAL handle) {
    ItemNode *node = LockItemNode(handle);
    if (!node) return 0;
    bool ignores = node->button.itemFlags & kTakesDropsFlag;
    UnlockItemNode(handle);
    if (ignores) return 0;
    gTracking.node = handle;
    gTracking.tracking = true;
    gTracking.inside = true;
    SetCapture(window);
    if (NodeHighlights(handle)) HighlightButton(handle, window);
    return 1;
}

int ButtonMouseMove(HWND window, int x, int y) {
    if (CurrentToolOrBrowse() == kBrowseTool) {
        HGLOBAL rollover = HitTestItems(x, y, 1, nullptr);
        if (rollover) {
            uint16_t id = NodeId(rollover);
            if (id != gTracking.rolloverId) {
                gTracking.rolloverId = id;
                // A press in progress is given up: its button is restored before the actions run.
                if (gTracking.node) FollowPointer(window, false);
                gTracking.node = nullptr;
                RunButtonActions(window, id);
                return 1;
            }
        } else {
            gTracking.rolloverId = kNoRolloverId;
        }
    }
    if (gTracking.tracking && gTracking.node) {
        FollowPointer(window, PointerInTrackedButton(x, y));
        return 1;
    }
    return 0;
}

int ButtonMouseUp(HWND window, int x, int y) {
    if (!gTracking.tracking) return 0;
    ReleaseCapture();
    gTracking.tracking = false;
    if (!gTracking.node) return 0;
    FollowPointer(window, PointerInTrackedButton(x, y));
    if (!gTracking.inside) {
        gTracking.node = nullptr;
        return 0;
    }
    HGLOBAL node = gTracking.node;
    uint16_t id = NodeId(node);
    if (NodeHighlights(node)) HighlightButton(node, window);
    gTracking.node = nullptr;
    gTracking.inside = false;
    RunButtonActions(window, id);
    return 1;
}

void ResetRolloverButton() { gTracking.rolloverId = kNoRolloverId; }
uint16_t GetRolloverId() { return gTracking.rolloverId; }
bool IsTrackingButton() { return gTracking.tracking; }

void ForgetTrackedButton(HGLOBAL node) {
    if (node && gTracking.node == node) {
        gTracking.node = nullptr;
        gTracking.inside = false;
    }
}
