// Text object windows over the card window (class "QLText", a rich-edit control with a procedure of its own
// in front), their clip regions, drawing and the active text object.
#include "shell/text_objects.h"

#include "actions/action_runner.h"
#include "actions/actions_hooks.h"
#include "actions/host_services.h"
#include "actions/zep_manager.h"
#include "core/localization.h"
#include "display/buttons.h"
#include "display/display_hooks.h"
#include "display/item_list.h"
#include "display/palette.h"
#include "display/screen_bitmap.h"
#include "platform/clipboard/clipboard.h"
#include "platform/display.h"
#include "platform/richtext/richtext.h"
#include "platform/window/window.h"
#include "shell/card_window.h"
#include "shell/font_list.h"
#include "shell/menu_commands.h"
#include "shell/text_clipboard.h"
#include "shell/text_data.h"
#include "shell/text_links.h"
#include "stack/card_table.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Creates, shows, clips, paints, scrolls and saves the text windows of a card. A window keeps its
// node's handle in its extra bytes and the node keeps the window's handle; both links are cut when
// the window goes. Messages reach TextObjectWndProc, which offers them to the plug-ins, applies
// the rules for tools, locked text and links, and passes what is left to the rich-edit procedure.
// g_activeText is the node that typing and the menus act on, or null. InstallTextObjects fills the
// hooks through which display, action and menu code calls in.
HGLOBAL g_activeText = nullptr;
constexpr size_t kChangedState = 0, kTextColorState = 1;

// A copy of a text node's fields, taken while the node is locked, so that callers can use the
// window with the lock released. It doesn't follow later changes to the node.
struct NodeFields {
    HGLOBAL handle = nullptr;
    uint16_t id = 0, styleFlags = 0, itemFlags = 0, actionId = 0, colorIndex = 0;
    RECT rect{};
    HWND window = nullptr;
};

bool ReadNode(HGLOBAL node, NodeFields *f) {
    ItemNode *n = LockItemNode(node);
    if (!n) return false;
    bool text = n->kind == kTextNode;
    if (text) {
        f->handle = node;
        f->id = n->id;
        f->styleFlags = n->text.textFlags;
        f->itemFlags = n->text.itemFlags;
        f->actionId = n->text.actionId;
        f->colorIndex = n->text.colorIndex;
        f->rect = RECT{n->left, n->top, n->right, n->bottom};
        f->window = n->text.window;
    }
    UnlockItemNode(node);
    return text;
}

// The class test keeps other children of the card, which EnumChildWindows also delivers, from
// having their extra bytes read as a node handle.
bool IsTextObjectWindow(HWND window) {
    char name[16] = "";
    return window && GetClassName(window, name, sizeof name) > 0 &&
           std::strcmp(name, kTextObjectClassName) == 0;
}

bool ReadOnly(const NodeFields &f) { return f.styleFlags & kTextStyleReadOnly; }

HWND CardWindowOf(HWND text) { return GetParent(text); }

} // namespace

void TextObjectWindowStyles(uint16_t styleFlags, uint16_t itemFlags, bool hebrew, DWORD *style,
                            DWORD *exStyle) {
    DWORD s = WS_CHILD | WS_CLIPSIBLINGS | ES_SAVESEL | ES_MULTILINE;
    if (!(styleFlags & kTextStyleNoScroll)) s |= ES_AUTOVSCROLL;
    // ES_DISABLENOSCROLL keeps the bar in view, greyed, while the text fits. With
    // kTextStyleNoScroll the bar is given without it, and CreateTextObjectWindow then has the bar
    // disabled.
    if (styleFlags & kTextStyleScrollBar)
        s |= WS_VSCROLL | (styleFlags & kTextStyleNoScroll ? 0 : ES_DISABLENOSCROLL);
    if (styleFlags & kTextStyleReadOnly) s |= ES_READONLY;
    if (styleFlags & kTextStyleBorder) s |= WS_BORDER;
    DWORD e = WS_EX_ACCEPTFILES;
    if (itemFlags & kTextItemTransparent) e |= WS_EX_TRANSPARENT;
    if (hebrew) e |= WS_EX_RIGHT | WS_EX_RTLREADING | WS_EX_LEFTSCROLLBAR;
    *style = s;
    *exStyle = e;
}

int RegisterTextObjectClass(HINSTANCE instance) {
    if (!RegisterRichEditClass(instance)) return 0;
    RegisterClipboardFormat("Rich Text Format");
    WNDCLASS c{};
    // Without CS_DBLCLKS a second quick click would arrive as another WM_LBUTTONDOWN, and the
    // double-click case in TextObjectWndProc would not be reached.
    c.style = CS_DBLCLKS;
    c.wndProc = TextObjectWndProc;
    // Room for one node handle at index 0: CreateTextObjectWindow writes it, TextObjectNodeOf
    // reads it, and closing zeroes it.
    c.windowExtraBytes = int(sizeof(HGLOBAL));
    c.instance = instance;
    c.backgroundColor = -1;
    c.className = kTextObjectClassName;
    RegisterClass(&c);
    return 1;
}

HGLOBAL TextObjectNodeOf(HWND window) {
    return IsTextObjectWindow(window) ? reinterpret_cast<HGLOBAL>(GetWindowLongPtr(window, 0)) : nullptr;
}

// The changed flag decides whether SaveTextObjectOfNode writes the text back: typing sets it,
// opening and saving clear it.
bool IsTextNodeChanged(HGLOBAL node) {
    ItemNode *n = LockItemNode(node);
    bool changed = n && n->kind == kTextNode && n->text.state[kChangedState];
    if (n) UnlockItemNode(node);
    return changed;
}

void SetTextNodeChanged(HGLOBAL node, bool changed) {
    if (ItemNode *n = LockItemNode(node)) {
        if (n->kind == kTextNode) n->text.state[kChangedState] = changed ? 1 : 0;
        UnlockItemNode(node);
    }
}

int TextNodeAlignment(HGLOBAL node) {
    ItemNode *n = LockItemNode(node);
    // The 16-bit field is read as signed, so a stored 0xFFFF gives -1, the value for right.
    int a = n && n->kind == kTextNode ? int(int16_t(n->text.field42)) : 0;
    if (n) UnlockItemNode(node);
    return a;
}

HWND CreateTextObjectWindow(HWND card, HGLOBAL node) {
    NodeFields f;
    if (!card || !ReadNode(node, &f)) return nullptr;
    DWORD style, exStyle;
    TextObjectWindowStyles(f.styleFlags, f.itemFlags, IsHebrewUI(), &style, &exStyle);
    HWND window = CreateWindowEx(exStyle, kTextObjectClassName, "", style, f.rect.left, f.rect.top,
                                 f.rect.right - f.rect.left, f.rect.bottom - f.rect.top, card,
                                 reinterpret_cast<HMENU>(uintptr_t(f.id)), nullptr, nullptr);
    if (!window) return nullptr;
    // Messages sent during CreateWindowEx find no node yet, and TextObjectWndProc treats them as
    // those of an unknown window. The node is linked only once the window exists.
    SetWindowLongPtr(window, 0, reinterpret_cast<intptr_t>(node));
    RichEnableScrollBar(window, !(f.styleFlags & kTextStyleNoScroll));
    if (ReadOnly(f)) RichShowCaret(window, false);
    if (ItemNode *n = LockItemNode(node)) {
        n->text.window = window;
        UnlockItemNode(node);
    }
    return window;
}

// Fills the window before showing it, so the text, alignment and background are in place first. A
// window left hidden here can be brought up later by ShowTextObjectWindows.
void OpenTextObject(const uint8_t *record, HGLOBAL node, int show) {
    HWND card = CurrentCardWindow();
    HWND window = CreateTextObjectWindow(card, node);
    NodeFields f;
    if (!window || !ReadNode(node, &f) || !record) return;
    uint32_t length = ReadHost32(record + kItemLengthOffset);
    if (f.itemFlags & kTextItemLinked)
        ImportTextFile(window, record, length, nullptr);
    else
        LoadTextIntoWindow(window, record, length, GetCurrentCardId());
    SetTextAlignment(window, TextNodeAlignment(node));
    if (!(f.itemFlags & kTextItemTransparent))
        RichSetBackColor(window, PaletteEntryColor(f.colorIndex) & 0xFFFFFF);
    // Cleared after the filling, so an object that is only opened is not written back by
    // SaveTextObjectOfNode.
    SetTextNodeChanged(node, false);
    if (ItemNode *n = LockItemNode(node)) {
        COLORREF c = RichGetCharFormat(window, SCF_DEFAULT).color;
        const PaletteColor *entries = AppPaletteEntries();
        n->text.state[kTextColorState] =
            entries ? uintptr_t(NearestEntryIndex(entries, 256, GetRValue(c), GetGValue(c), GetBValue(c)))
                    : 0;
        UnlockItemNode(node);
    }
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (show && CurrentToolOrBrowse() == kBrowseTool && !(f.itemFlags & kTextItemHidden)) {
        ShowWindow(window, SW_SHOWNA);
        // Windows owns the region once SetWindowRgn has accepted it, so it isn't deleted here. A
        // null region removes the clipping and lets the whole window show.
        SetWindowRgn(window, TextObjectClipRegion(node), FALSE);
    }
    SetTextSelection(window, 0, 0, true);
}

// The order matters: the active object is compared while the window still holds its node, and the
// handle is zeroed before DestroyWindow, so that WM_DESTROY finds no node to update. With
// node->text.window cleared, a second call does nothing.
void CloseTextObjectWindow(ItemNode *node) {
    if (!node || node->kind != kTextNode || !node->text.window) return;
    HWND window = node->text.window;
    node->text.window = nullptr;
    if (g_activeText && TextObjectNodeOf(window) == g_activeText) g_activeText = nullptr;
    SetWindowLongPtr(window, 0, 0);
    DestroyWindow(window);
}

// Starts from the window's whole rectangle and cuts out the non-text items later in the list,
// which lie in front. For text at (100,50)-(300,150) and a button at (250,100)-(350,200), the
// region starts as 200 by 100 and loses (150,50)-(200,100). Null means that nothing overlaps or
// the node was not found. The caller owns the region.
HRGN TextObjectClipRegion(HGLOBAL node) {
    NodeFields self;
    if (!ReadNode(node, &self)) return nullptr;
    HRGN region = nullptr;
    bool behind = true;
    for (HGLOBAL h = GetItemList(); h;) {
        ItemNode *n = LockItemNode(h);
        if (!n) break;
        HGLOBAL next = n->next;
        if (behind) {
            if (h == node) behind = false;
        } else if (n->kind != kTextNode) {
            // Text objects are left out of this: they are windows of their own, and
            // WS_CLIPSIBLINGS keeps them from painting over each other.
            RECT r{n->left, n->top, n->right, n->bottom}, overlap;
            if (IntersectRect(&overlap, &r, &self.rect)) {
                if (!region)
                    region = CreateRectRgn(0, 0, self.rect.right - self.rect.left,
                                           self.rect.bottom - self.rect.top);
                // An item with a shape of its own is cut out by that shape, not its rectangle. The
                // shape is copied into a fresh region because the shift below would otherwise move
                // the item's own.
                HRGN hole = CreateRectRgn(0, 0, 0, 0);
                if (n->region)
                    CombineRgn(hole, n->region, nullptr, RGN_COPY);
                else
                    SetRectRgn(hole, r.left, r.top, r.right, r.bottom);
                // Items are placed in card coordinates, but a window region counts from the
                // window's top left corner.
                OffsetRgn(hole, -self.rect.left, -self.rect.top);
                CombineRgn(region, region, hole, RGN_DIFF);
                DeleteObject(hole);
            }
        }
        UnlockItemNode(h);
        h = next;
    }
    return region;
}

namespace {

struct ShowState {
    bool wanted;
};

// Windows already in the wanted state are skipped, so a repeated call doesn't redo their clipping.
// TRUE keeps the enumeration going in each case.
BOOL ShowOne(HWND window, LPARAM lParam) {
    if (!IsTextObjectWindow(window)) return TRUE;
    bool wanted = reinterpret_cast<ShowState *>(lParam)->wanted;
    if (bool(IsWindowVisible(window)) == wanted) return TRUE;
    HGLOBAL node = TextObjectNodeOf(window);
    NodeFields f;
    if (wanted) {
        if (ReadNode(node, &f) && !(f.itemFlags & kTextItemHidden)) {
            ShowWindow(window, SW_SHOWNA);
            SetWindowRgn(window, TextObjectClipRegion(node), FALSE);
        }
    } else {
        ShowWindow(window, SW_HIDE);
    }
    return TRUE;
}

BOOL ReclipOne(HWND window, LPARAM lParam) {
    if (!IsTextObjectWindow(window)) return TRUE;
    const RECT *rect = reinterpret_cast<const RECT *>(lParam);
    NodeFields f;
    HGLOBAL node = TextObjectNodeOf(window);
    RECT overlap;
    if (ReadNode(node, &f) && IntersectRect(&overlap, &f.rect, rect))
        SetWindowRgn(window, TextObjectClipRegion(node), FALSE);
    return TRUE;
}

} // namespace

void ShowTextObjectWindows(int show) {
    HWND card = CurrentCardWindow();
    if (!card) return;
    int tool = CurrentToolOrBrowse();
    // A nonzero show counts only with the browse tool or tool 3; with another tool this call hides
    // the windows.
    ShowState state{show && (tool == kBrowseTool || tool == 3)};
    EnumChildWindows(card, ShowOne, LPARAM(&state));
}

void ReclipTextObjectWindows(const RECT *rect) {
    HWND card = CurrentCardWindow();
    if (!card || !rect) return;
    EnumChildWindows(card, ReclipOne, LPARAM(rect));
}

void DrawTextObject(HDC dc, ItemNode *node) {
    if (!node || node->kind != kTextNode || !node->text.window) return;
    HWND window = node->text.window;
    if (IsWindowVisible(window)) {
        InvalidateRect(window, nullptr, TRUE);
        // InvalidateRect covers only the client area, so a border or scroll bar needs its own
        // WM_NCPAINT; wParam 1 asks for the whole frame.
        if (!(node->text.itemFlags & kTextItemHidden) &&
            (node->text.textFlags & (kTextStyleBorder | kTextStyleScrollBar)))
            SendMessage(window, WM_NCPAINT, 1, 0);
        UpdateWindow(window);
        return;
    }
    // Off screen: the window prints itself into a bitmap of the item's size, which then goes to the item's
    // place in the context.
    int width = node->right - node->left, height = node->bottom - node->top;
    HDC memory = dc && width > 0 && height > 0 ? CreateCompatibleDC(dc) : nullptr;
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, width, height) : nullptr;
    if (!bitmap) {
        if (memory) DeleteDC(memory);
        return;
    }
    HPALETTE palette = GetAppPalette();
    HPALETTE oldPalette = palette ? SelectPalette(memory, palette, FALSE) : nullptr;
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (node->text.itemFlags & kTextItemTransparent) {
        SetBkMode(memory, TRANSPARENT);
        // A transparent object has no background of its own, so the bitmap starts with what the
        // context already shows there; the others are filled by PaintTextToDC.
        BitBlt(memory, 0, 0, width, height, dc, node->left, node->top, SRCCOPY);
    }
    SendMessage(window, WM_PRINTCLIENT, WPARAM(memory), PRF_CLIENT);
    SendMessage(window, WM_PRINT, WPARAM(memory), PRF_NONCLIENT);
    BitBlt(dc, node->left, node->top, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    if (palette) SelectPalette(memory, oldPalette, FALSE);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

void CharFormatMetrics(const RichCharFormat &format, TEXTMETRIC *metrics) {
    *metrics = TEXTMETRIC{};
    LOGFONT lf{};
    int dpi = CardWindowDpi();
    // 1440 twips to the inch, rounded to the nearest pixel: 240 twips at 96 dpi is (23040 + 720) /
    // 1440 = 16, giving a height of -16. The 64-bit product keeps large sizes from overflowing.
    lf.lfHeight = -int((int64_t(format.heightTwips) * dpi + 720) / 1440);
    lf.lfWeight = format.effects & CFE_BOLD ? 700 : 400;
    lf.lfItalic = format.effects & CFE_ITALIC ? 1 : 0;
    lf.lfUnderline = format.effects & CFE_UNDERLINE ? 1 : 0;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", format.face);
    HFONT font = CreateFontIndirect(&lf);
    HDC dc = font ? CreateCompatibleDC(nullptr) : nullptr;
    if (dc) {
        HGDIOBJ old = SelectObject(dc, font);
        GetTextMetrics(dc, metrics);
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    if (font) DeleteObject(font);
}

// The first character is selected for a moment so that its format can be read, with the selection
// hidden to avoid a flash. The caller's selection and its hidden state are put back before
// returning.
RichCharFormat FirstCharFormat(HWND window) {
    int32_t start, end;
    RichGetSelection(window, &start, &end);
    bool hidden = RichIsSelectionHidden(window);
    RichHideSelection(window, true);
    RichSetSelection(window, 0, 1);
    RichCharFormat format = RichGetCharFormat(window, SCF_SELECTION);
    RichSetSelection(window, start, end);
    RichHideSelection(window, hidden);
    return format;
}

RECT TextPrintRectTwips(int width, int height, bool hebrewBar, bool border, const TEXTMETRIC &metrics) {
    auto twips = [](int pixels) { return PixelsToPoints(pixels) * 20; };
    int left = hebrewBar ? GetSystemMetrics(SM_CXVSCROLL) : 0, top = 0;
    int extraTop = 0;
    if (border) {
        left += GetSystemMetrics(SM_CXBORDER);
        top += GetSystemMetrics(SM_CYBORDER);
        // With a border the text drops by 10 twips, or by 30 when the ascent is over 10 and the
        // font has internal leading: ascent 14 with leading 3 gives 30, ascent 10 gives 10.
        extraTop = 10 + (metrics.tmAscent > 10 && metrics.tmInternalLeading ? 20 : 0);
    }
    RECT r;
    r.left = twips(left) + (metrics.tmAscent >= 9 ? 10 : 0);
    r.top = twips(top) + extraTop;
    r.right = twips(width - 2);
    // Twice the height leaves room below the window's edge, so a last line that shows only in part
    // still lies inside the rectangle.
    r.bottom = twips(height * 2);
    if (hebrewBar) r.right += r.left;
    return r;
}

// Draws from the first visible line on, so a scrolled object prints the part in view. A
// transparent object gets no fill, so the caller has to provide the background.
void PaintTextToDC(HWND window, HDC dc) {
    NodeFields f;
    if (!dc || !ReadNode(TextObjectNodeOf(window), &f)) return;
    if (!(f.itemFlags & kTextItemTransparent)) {
        HBRUSH brush = CreateSolidBrush(PaletteEntryColor(f.colorIndex) & 0xFFFFFF);
        if (brush) {
            RECT whole{0, 0, f.rect.right - f.rect.left, f.rect.bottom - f.rect.top};
            FillRect(dc, &whole, brush);
            DeleteObject(brush);
        }
    }
    TEXTMETRIC metrics;
    CharFormatMetrics(FirstCharFormat(window), &metrics);
    RECT area = RichGetTextArea(window);
    bool bar = GetWindowLongPtr(window, GWL_STYLE) & WS_VSCROLL;
    FORMATRANGE range{};
    range.hdc = range.hdcTarget = dc;
    range.rc = TextPrintRectTwips(area.right - area.left, area.bottom - area.top, IsHebrewUI() && bar,
                                  f.styleFlags & kTextStyleBorder, metrics);
    range.rcPage = range.rc;
    range.chrg = CHARRANGE{RichLineIndex(window, RichGetFirstVisibleLine(window)), -1};
    RichFormatRange(window, &range, true);
    // As with EM_FORMATRANGE, a null range ends the run and lets the control drop the formatting
    // it cached for this context.
    RichFormatRange(window, nullptr, false);
}

namespace {

// The one smooth scroll of the program. Positions are pixels: down, from the top of the text with a scroll
// bar, else from the view when scrolling started; up, from the view, going negative down to the limit (minus
// the client height) while the text slides down out of the window.
struct SmoothScroll {
    HWND window = nullptr;
    bool down = false, stepped = false;
    // The text is drawn from base + position pixels below its top: going down without a scroll
    // bar, a base of 120 and two steps of 10 draw from 140.
    int limit = 0, position = 0, base = 0;
    int extraLines = 0; // points of height added below the window so a line coming in is drawn whole
    int halfLine = 0;   // the fixed up step when one was asked for
};
SmoothScroll g_scroll;

// Rounds halves away from zero for either sign, given a positive c: 5 * 1 / 2 gives 3 and -5 * 1 /
// 2 gives -3.
int MulDivRound(int a, int b, int c) {
    int64_t n = int64_t(a) * b;
    return int((n + (n < 0 ? -c / 2 : c / 2)) / c);
}

// Goes through whole points, so results are multiples of 20: 5 pixels at 96 dpi round to 4 points,
// 80 twips.
int TwipsOfPixels(int pixels, int dpi) { return MulDivRound(pixels, 72, dpi) * 20; }

int ClientHeight(HWND window) {
    RECT r = RichGetTextArea(window);
    return r.bottom - r.top;
}

// Draws the text at the scroll's position in one blit; false when no context or bitmap could be had.
bool RenderSmoothScroll(HWND window) {
    NodeFields f;
    if (!ReadNode(TextObjectNodeOf(window), &f)) return false;
    RECT area = RichGetTextArea(window);
    int width = area.right - area.left, height = area.bottom - area.top;
    HDC dc = GetDC(window);
    HDC memory = dc && width > 0 && height > 0 ? CreateCompatibleDC(dc) : nullptr;
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, width, height) : nullptr;
    bool drawn = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        bool filled = false;
        if (f.itemFlags & kTextItemTransparent) {
            // The card picture behind the text, from the screen bitmap.
            if (HDC screen = GetScreenDC(memory)) {
                int border = (f.styleFlags & kTextStyleBorder) ? GetSystemMetrics(SM_CXBORDER) : 0;
                BitBlt(memory, 0, 0, width, height, screen, f.rect.left + border + area.left,
                       f.rect.top + border, SRCCOPY);
                ReleaseScreenDC(screen);
                filled = true;
            }
        }
        // Also the way out for a transparent object whose card picture can't be had. If the brush
        // fails too, nothing is drawn and the false result ends the scroll.
        if (!filled) {
            if (HBRUSH brush = CreateSolidBrush(RichGetBackColor(window))) {
                RECT all{0, 0, width, height};
                FillRect(memory, &all, brush);
                DeleteObject(brush);
                filled = true;
            }
        }
        if (filled) {
            int dpi = CardWindowDpi();
            int32_t from = RichLineIndex(window, RichGetFirstVisibleLine(window));
            if (from < 0) from = 0;
            // Where the first visible line stands when the text is scrolled to the position.
            int lineTop = RichPosFromChar(window, from).y - RichPosFromChar(window, 0).y;
            // A line partly scrolled away starts above the view: 200 pixels down the text, with
            // base + position at 210, it stands 10 pixels above the inset.
            int top = kRichTextInset + lineTop - (g_scroll.base + g_scroll.position);
            FORMATRANGE range{};
            range.hdc = range.hdcTarget = memory;
            range.rc = RECT{TwipsOfPixels(kRichTextInset, dpi), TwipsOfPixels(top, dpi),
                            TwipsOfPixels(width - kRichTextInset, dpi),
                            TwipsOfPixels(height, dpi) + 20 * g_scroll.extraLines};
            range.rcPage = range.rc;
            range.chrg = CHARRANGE{from, -1};
            RichFormatRange(window, &range, true);
            RichFormatRange(window, nullptr, false);
            BitBlt(dc, area.left, area.top, width, height, memory, 0, 0, SRCCOPY);
            drawn = true;
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    if (memory) DeleteDC(memory);
    if (dc) ReleaseDC(window, dc);
    if (drawn) FlushWindow(window);
    return drawn;
}

} // namespace

// Runs the scroll in phases: mode 2 starts it, mode 0 moves it one step, another mode finishes it.
// The result is 1 when nothing is left to scroll or it can't go on, and 0 while steps remain, so a
// caller can step until it gets 1 and then finish. One g_scroll serves all windows: a new start
// drops the one before.
int ScrollTextStep(HWND window, int pixels, int mode, bool down, bool halfLine) {
    if (mode == 2) {
        g_scroll = SmoothScroll{};
        if (!IsWindow(window)) return 1;
        if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOWNA);
        g_scroll.window = window;
        g_scroll.down = down;
        TEXTMETRIC metrics;
        RichCharFormat first = FirstCharFormat(window);
        CharFormatMetrics(first, &metrics);
        g_scroll.extraLines = PixelsToPoints(metrics.tmHeight + metrics.tmExternalLeading);
        int height = ClientHeight(window);
        if (down) {
            if (GetWindowLongPtr(window, GWL_STYLE) & WS_VSCROLL) {
                // With a scroll bar the position is the control's own, from the top of the text,
                // and the limit is the whole text height.
                g_scroll.position = RichGetScrollPos(window);
                g_scroll.limit = RichTextHeight(window);
            } else {
                g_scroll.base = RichGetScrollPos(window);
                int first = RichLineIndex(window, RichGetFirstVisibleLine(window));
                int last = RichLineIndex(window, std::max(0, RichGetLineCount(window) - 1));
                // Without a bar the limit runs from the first visible line to the bottom of the
                // last. With the first at 20, the last at 300 and a line height of 16 it is 296,
                // so a window 100 high stops at position 196.
                g_scroll.limit = RichPosFromChar(window, std::max(last, 0)).y -
                                 RichPosFromChar(window, std::max(first, 0)).y + metrics.tmHeight;
            }
            return g_scroll.limit - height <= g_scroll.position ? 1 : 0;
        }
        // Up: the limit carries its direction, so that steps move the position towards it.
        g_scroll.base = RichGetScrollPos(window);
        // The text slides down until it has left the window: at 100 pixels high, steps of 8 take
        // the position from 0 to -96, and the next is held at -100, which ends the scroll.
        g_scroll.limit = -height;
        if (halfLine) g_scroll.halfLine = (metrics.tmHeight + metrics.tmExternalLeading) / 2;
        return g_scroll.position <= g_scroll.limit ? 1 : 0;
    }
    if (mode == 0) {
        // A step without a start, or for another window than the one started, reports the end and
        // moves nothing.
        if (!g_scroll.window || window != g_scroll.window || !IsWindow(window)) return 1;
        int height = ClientHeight(window);
        if (g_scroll.down) {
            // The inner max gives text shorter than the window an end of 0 instead of a negative
            // one.
            g_scroll.position = std::min(g_scroll.position + pixels, std::max(0, g_scroll.limit - height));
            if (GetWindowLongPtr(window, GWL_STYLE) & WS_VSCROLL) RichSetScrollPos(window, g_scroll.position);
        } else {
            g_scroll.position = std::max(g_scroll.position - (g_scroll.halfLine ? g_scroll.halfLine : pixels),
                                         g_scroll.limit);
        }
        g_scroll.stepped = true;
        // A failed drawing also returns 1, so a caller that loops until the end doesn't loop on.
        if (!RenderSmoothScroll(window)) return 1;
        return g_scroll.down ? (g_scroll.limit - height <= g_scroll.position ? 1 : 0)
                             : (g_scroll.position <= g_scroll.limit ? 1 : 0);
    }
    if (g_scroll.window && IsWindow(g_scroll.window)) {
        // Steps down without a scroll bar have moved only the picture, so the control is brought
        // to the same place here. An upward scroll is not carried over: the redraw shows the text
        // at the control's own position again.
        if (g_scroll.down && g_scroll.stepped) {
            // WM_VSCROLL carries the thumb position in 16 bits, hence the clamp: base 120 and
            // position 196 send 316.
            int to = std::clamp(g_scroll.base + g_scroll.position, 0, 0xFFFF);
            SendMessage(g_scroll.window, WM_VSCROLL, WPARAM(SB_THUMBPOSITION | (uint32_t(to) << 16)), 0);
        }
        InvalidateRect(g_scroll.window, nullptr, TRUE);
        UpdateWindow(g_scroll.window);
    }
    g_scroll = SmoothScroll{};
    return 1;
}

// The high bits of the request are flags and the low 16 a signed pixel count. 0x80000000 scrolls
// one line down, 0x82000000 starts a scroll down, 0xA0000004 moves it 4 pixels, and 0x81000000
// finishes it. A window that is not a text object gives 0.
int ScrollTextObjectRequest(HWND window, uint32_t request) {
    if (!TextObjectNodeOf(window)) return 0;
    constexpr uint32_t kDown = 0x80000000, kTop = 0x40000000, kSmooth = 0x20000000, kStart = 0x02000000,
                       kFinish = 0x01000000;
    bool down = request & kDown, half = request & kSmooth;
    // The jump to the top comes before the start, so the start takes its base from the top of the
    // text.
    if ((request & kTop) && !half) SendMessage(window, WM_VSCROLL, SB_TOP, 0);
    if (request & kStart) return ScrollTextStep(window, 0, 2, down, half);
    if (request & kFinish) return ScrollTextStep(window, 0, 1, down, half);
    if (down && !half) return ScrollTextLine(window, 1);
    int16_t pixels = int16_t(request & 0xFFFF);
    if (pixels == 0 && (request & kTop)) return 0;
    return ScrollTextStep(window, pixels, 0, down, half);
}

namespace {

// QuillLogo's event handlers are offered the text windows' keys and mouse messages here (DispatchLogoEvent
// with the card window); the language has no event dispatcher yet, so no handler takes one.
bool LogoEventTaken(HWND card, int tool, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)card, (void)tool, (void)message, (void)wParam, (void)lParam;
    return false;
}

// The casts to short keep coordinates left of or above the window negative; read as unsigned, -5
// would become 65531.
POINT CardPointOf(HWND window, LPARAM lParam) {
    POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
    ClientToScreen(window, &p);
    ScreenToClient(CardWindowOf(window), &p);
    return p;
}

// Each half is cut to 16 bits before joining, or a negative x would spill into y: (-5, 10) packs
// to 0x000AFFFB.
LPARAM PackPoint(POINT p) { return LPARAM(uint16_t(p.x) | (uint32_t(uint16_t(p.y)) << 16)); }

// The pointer over a text object in the browse and paint-text tools: the card's for locked text, else the
// object's own cursor; it becomes the card window's pointer too. False when there is none.
bool SetTextObjectCursor(HWND window, const NodeFields &f) {
    HWND card = CardWindowOf(window);
    HCURSOR cursor = nullptr;
    if (ReadOnly(f)) {
        cursor = HCURSOR(GetClassLongPtr(card, GCL_HCURSOR));
    } else if (ItemCursorAt(f.handle)) {
        cursor = GetCursor();
    }
    if (!cursor) return false;
    SetClassLongPtr(card, GCL_HCURSOR, uintptr_t(cursor));
    SetCursor(cursor);
    return true;
}

} // namespace

LRESULT TextObjectWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The stack's plug-ins see the message first; one that takes it ends it here.
    if (FilterMessageThroughZeps(window, message, LOWORD(wParam), lParam)) return 0;
    HGLOBAL node = TextObjectNodeOf(window);
    NodeFields f;
    // False while the window is being created and after it was closed. f is filled only when this
    // is true, so the cases below test it before they use f.
    bool known = node && ReadNode(node, &f);
    if (known && (ReadOnly(f) || (f.itemFlags & kTextItemLinked))) RichShowCaret(window, false);
    int tool = CurrentToolOrBrowse();
    HWND card = CardWindowOf(window);
    switch (message) {
    // Also covers a window destroyed along with its card rather than by CloseTextObjectWindow: the
    // node must not keep a handle to a window that is gone.
    case WM_DESTROY:
        if (known)
            if (ItemNode *n = LockItemNode(node)) {
                n->text.window = nullptr;
                UnlockItemNode(node);
            }
        if (node && node == g_activeText) g_activeText = nullptr;
        SetWindowLongPtr(window, 0, 0);
        break;
    case WM_KILLFOCUS: RichHideSelection(window, true); break;
    case WM_SETFOCUS: RichHideSelection(window, false); break;
    case WM_PAINT:
        // Windows here draw in true colour, so there is no palette to hand the control.
        if (known && ReadOnly(f)) RichShowCaret(window, false);
        break;
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR:
        if (known && (tool == kBrowseTool || tool == 3) && LOWORD(lParam) != HTVSCROLL &&
            SetTextObjectCursor(window, f))
            return 0;
        break;
    case WM_MOUSEACTIVATE:
        if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOWNA);
        // The object active before loses its selection highlight and the focus first; the new node
        // is set only after that, since ClearActiveTextObject empties g_activeText.
        if (g_activeText && g_activeText != node) ClearActiveTextObject();
        g_activeText = node;
        if (known) {
            // Scripts and plug-ins ask for the name of the text object last used.
            MemRef holder;
            uint32_t offset;
            if (FindItem(kItemKindText, f.id, &holder, &offset))
                SetLastTextObjectName(GetCardPtr(holder) + offset + kTextNameOffset);
        }
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (known && ReadOnly(f)) RichShowCaret(window, false);
        SetFocus(window);
        break;
    case WM_CHAR:
        if (LogoEventTaken(card, kBrowseTool, message, wParam, lParam)) return 0;
        if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOWNA);
        if (wParam == VK_TAB && GetKeyState(VK_SHIFT) < 0) {
            // Shift+Tab cycles the card's buttons backwards.
            if (card) {
                SendMessage(card, WM_KEYDOWN, VK_SHIFT, 0);
                SendMessage(card, WM_CHAR, VK_TAB, lParam);
            }
            return 0;
        }
        if (known && !ReadOnly(f)) {
            SetTextNodeChanged(node, true);
            SetStackChanged(true);
        }
        break;
    case WM_KEYDOWN:
        // Delete makes no WM_CHAR, so the case above would not notice the edit.
        if (known && !ReadOnly(f) && (wParam == VK_DELETE)) {
            SetTextNodeChanged(node, true);
            SetStackChanged(true);
        }
        break;
    case WM_MOUSEMOVE:
        if (card) {
            POINT p = CardPointOf(window, lParam);
            // Rollover buttons keep working while the pointer is over text.
            if (!LogoEventTaken(card, tool, message, wParam, PackPoint(p))) ButtonMouseMove(card, p.x, p.y);
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (!known || (tool != kBrowseTool && tool != 3)) return 0;
        if (LogoEventTaken(card, kBrowseTool, message, wParam, lParam)) return 0;
        // Covers a click that came without an activation before it. It goes through the whole
        // procedure, so the plug-ins see this message too.
        if (g_activeText != node) TextObjectWndProc(window, WM_MOUSEACTIVATE, 0, 0);
        if (tool == kBrowseTool) {
            POINT p = CardPointOf(window, lParam);
            HGLOBAL hit = HitTestItems(p.x, p.y, 0, nullptr);
            // An item in front of the text gets the click instead, through the card and in card
            // coordinates.
            if (hit && hit != node) return SendMessage(card, WM_LBUTTONDOWN, wParam, PackPoint(p));
            if (!(wParam & MK_CONTROL) && f.actionId) {
                // The action runs after this message: it may leave the card and close this window.
                QueueTextClickAction(f.actionId, f.id);
            }
        }
        // Locked text doesn't pass the click to the control, which would place a caret or start a
        // selection.
        if (ReadOnly(f)) return 0;
        break;
    }
    case WM_LBUTTONUP:
        if (known && tool == kBrowseTool && !(wParam & MK_CONTROL)) {
            // The control handles the release before the link is followed, and its result is
            // returned at once: falling through would hand it the same message twice.
            LRESULT r = RichEditWndProc(window, message, wParam, lParam);
            POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
            FollowTextLink(node, p);
            return r;
        }
        break;
    case WM_PALETTECHANGED:
        if (HWND(wParam) == window) return 0;
        OnPaletteChanged(window, GetAppPalette());
        return 0;
    case WM_PRINTCLIENT: PaintTextToDC(window, reinterpret_cast<HDC>(wParam)); return 1;
    }
    return RichEditWndProc(window, message, wParam, lParam);
}

HGLOBAL GetActiveTextObject() { return g_activeText; }

void SetActiveTextObject(HGLOBAL node) {
    NodeFields f;
    if (!ReadNode(node, &f)) return;
    g_activeText = node;
    if (f.window) SetFocus(f.window);
}

void ClearActiveTextObject() {
    HGLOBAL node = g_activeText;
    // Emptied before the window calls, so messages they cause find no active object.
    g_activeText = nullptr;
    NodeFields f;
    if (ReadNode(node, &f) && f.window) {
        RichHideSelection(f.window, true);
        // Focus returns to the card only if this window has it; a window elsewhere that took it
        // keeps it.
        if (GetFocus() == f.window) SetFocus(CurrentCardWindow());
    }
}

// Alignment goes into the record whether or not the text was edited. A linked object then stops
// after SaveLinkedTextStyle, and the text of the others is written only when marked as changed.
// Without a window nothing is saved.
void SaveTextObjectOfNode(uint16_t itemId, MemRef holder, uint16_t cardId) {
    HGLOBAL node = FindItemNode(kTextNode, itemId);
    NodeFields f;
    if (!ReadNode(node, &f) || !f.window) return;
    uint32_t offset;
    if (FindItemInCard(kItemKindText, itemId, holder, &offset))
        WriteHost16(GetCardPtr(holder) + offset + 0x42, uint16_t(GetTextAlignment(f.window)));
    if (f.itemFlags & kTextItemLinked) {
        SaveLinkedTextStyle(itemId, holder, f.window);
        return;
    }
    if (!IsTextNodeChanged(node)) return;
    SaveTextObject(itemId, f.window, holder, cardId);
    SetTextNodeChanged(node, false);
}

void TypeIntoTextObject(int character) {
    NodeFields f;
    if (character == 6 || !ReadNode(g_activeText, &f) || !f.window) return;
    // The window's plug-in filter may use the parameter block; whoever typed gets it back as it was.
    ZepParamBlock *block = GetZepParamBlock();
    ZepParamBlock saved{};
    if (block) saved = *block;
    // For these two the character and the virtual key share a value, backspace 8 and return 13, so
    // one number serves both messages, in the order a real key press sends them.
    if (character == 8 || character == 13) SendMessage(f.window, WM_KEYDOWN, WPARAM(character), 0xE0001);
    SendMessage(f.window, WM_CHAR, WPARAM(character), character == 8 || character == 13 ? 0xE0001 : 1);
    // The card is brought up to date first, since it shows through a transparent object.
    if (f.itemFlags & kTextItemTransparent) UpdateWindow(CurrentCardWindow());
    UpdateWindow(f.window);
    MemRef holder;
    uint32_t offset;
    if (FindItem(kItemKindText, f.id, &holder, &offset))
        SetLastTextObjectName(GetCardPtr(holder) + offset + kTextNameOffset);
    SetStackChanged(true);
    SetTextNodeChanged(g_activeText, true);
    if (block) *block = saved;
}

void SetTextSelection(HWND window, int32_t start, int32_t end, bool scroll) {
    RichSetSelection(window, start, end);
    if (scroll) RichScrollCaret(window);
}

int32_t GetTextSelection(HWND window, int32_t *start, int32_t *end) {
    RichGetSelection(window, start, end);
    return RichGetTextLength(window);
}

bool HasTextSelection(HWND window) {
    int32_t a, b;
    RichGetSelection(window, &a, &b);
    return a != b;
}

void SetTextAlignment(HWND window, int alignment) {
    if (GetTextAlignment(window) == alignment) return;
    int32_t a, b;
    RichGetSelection(window, &a, &b);
    RichHideSelection(window, true);
    // 0 to -1 selects the whole text, since alignment applies to the paragraphs selected; the
    // caller's selection is put back afterwards.
    RichSetSelection(window, 0, -1);
    RichSetAlignment(window, alignment == -1 ? -1 : alignment == 1 ? 1 : 0);
    RichSetSelection(window, a, b);
    RichHideSelection(window, false);
}

int GetTextAlignment(HWND window) { return RichGetAlignment(window); }

void SetTextSizePixels(HWND window, int pixels, unsigned which) {
    RichCharFormat f;
    f.mask = CFM_SIZE;
    int dpi = CardWindowDpi();
    // The sign is dropped, as a LOGFONT height may be negative: -16 at 96 dpi gives (23040 + 48) /
    // 96 = 240 twips, 12 points, and GetTextSizePixels turns that back into 16.
    f.heightTwips = int32_t((int64_t(pixels < 0 ? -pixels : pixels) * 1440 + dpi / 2) / dpi);
    RichSetCharFormat(window, which, f);
}

int GetTextSizePixels(HWND window, unsigned which) {
    int dpi = CardWindowDpi();
    return int((int64_t(RichGetCharFormat(window, which).heightTwips) * dpi + 720) / 1440);
}

void SetTextObjectColor(HWND window, COLORREF color, unsigned which) {
    RichCharFormat f;
    f.mask = CFM_COLOR;
    // The top byte of a COLORREF isn't part of the colour and may hold palette flags, so it is cut
    // off.
    f.color = color & 0xFFFFFF;
    RichSetCharFormat(window, which, f);
}

COLORREF GetTextObjectColor(HWND window, unsigned which) { return RichGetCharFormat(window, which).color; }

void SetTextSize(HWND window, int points, unsigned which) {
    RichCharFormat f;
    f.mask = CFM_SIZE;
    f.heightTwips = points * 20;
    RichSetCharFormat(window, which, f);
}

int GetTextSize(HWND window, unsigned which) {
    int32_t tenths = (RichGetCharFormat(window, which).heightTwips + 5) / 10;
    // Rounded to half points, then to whole ones with halves up: 230 twips make 23 halves and give
    // 12. The step from 11 to 12 comes at 225 twips.
    return int((tenths + 1) / 2);
}

void GetTextObjectFace(HWND window, char *face, int size, unsigned which) {
    if (face && size > 0) std::snprintf(face, size_t(size), "%s", RichGetCharFormat(window, which).face);
}

DWORD GetTextStyle(HWND window, unsigned which) {
    return RichGetCharFormat(window, which).effects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE);
}

HWND TextObjectWindowOf(HGLOBAL node) {
    NodeFields f;
    return ReadNode(node, &f) ? f.window : nullptr;
}

// The result is 1 when the last line has come into view, so a caller can stop there. A flag of 0
// scrolls nothing and also returns 1.
int ScrollTextLine(HWND window, int flag) {
    if (!flag) return 1;
    RichScrollLines(window, 1);
    return RichIsLastLineVisible(window) ? 1 : 0;
}

// Has to run before the display, action and menu code uses these hooks. The lambdas look up the
// current card and g_activeText when a hook is called, not when it is installed.
void InstallTextObjects() {
    DisplayHooks &hooks = GetDisplayHooks();
    hooks.openTextObject = OpenTextObject;
    hooks.closeTextObjectWindow = CloseTextObjectWindow;
    hooks.drawTextObject = DrawTextObject;
    hooks.isTextObjectActive = [] { return g_activeText != nullptr; };
    hooks.saveCardTextObjects = [] { SaveCardTextObjects(GetCurrentCard()); };
    // A save and a card left store the edited texts first, or the typing would be lost.
    GetActionHooks().storeEditedTexts = FlushCardTextObjects;
    // A card left ends the editing; an animation or sprites started over the card hide the text windows
    // until the next card arrives.
    GetActionHooks().endTextEditing = ClearActiveTextObject;
    GetActionHooks().hideTextWindows = [] { ShowTextObjectWindows(0); };
    hooks.showTextObjectWindows = ShowTextObjectWindows;
    hooks.setActiveTextObject = SetActiveTextObject;
    hooks.clearActiveTextObject = ClearActiveTextObject;
    hooks.reclipTextObjectWindows = ReclipTextObjectWindows;
    hooks.logFontForNumber = LogFontForNumber;
    hooks.pointsToPixels = PointsToPixels;
    GetHostServiceHooks().scrollTextObject = ScrollTextObjectRequest;
    MenuCommandHooks &menus = GetMenuCommandHooks();
    menus.textClipboardCommand = [](UINT id) { TextClipboardCommand(id); };
    menus.pasteBitmap = [](HWND window) { PasteBitmap(window); };
    menus.canPaste = CanPaste;
    menus.isTextObjectActive = [] { return g_activeText != nullptr; };
    menus.textObjectHasSelection = [] {
        NodeFields f;
        return ReadNode(g_activeText, &f) && f.window && HasTextSelection(f.window);
    };
    menus.clearActiveTextObject = ClearActiveTextObject;
}
