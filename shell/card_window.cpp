// The card window (class QLCard): creation (the screen bitmap for the default card, the palette, the media
// engines, the erased card, the idle timer), painting from the screen bitmap, the road of a click (zoom,
// tool, items, the card's and the stack's click actions), keys and the button outlines, the pointer-hiding
// move, the idle tick while the player has the focus, palette and display-mode messages, and the commands it
// hands on. Services that are not built yet (sprites, QuillLogo events, text objects, zoom,
// the floating tools) are left out of the road in their places.
#include "shell/card_window.h"

#include "actions/action_runner.h"
#include "actions/actions_hooks.h"
#include "actions/auto_timers.h"
#include "actions/card_mouse.h"
#include "actions/host_services.h"
#include "actions/navigation.h"
#include "actions/zep_manager.h"
#include "core/alert.h"
#include "core/dialog_utils.h"
#include "core/drawing_helpers.h"
#include "display/buttons.h"
#include "display/card_display.h"
#include "display/display_hooks.h"
#include "display/floating_picture.h"
#include "display/graphic_objects.h"
#include "display/item_list.h"
#include "display/palette.h"
#include "display/palette_objects.h"
#include "display/screen_bitmap.h"
#include "media/action_sounds.h"
#include "media/media_manager.h"
#include "platform/display.h"
#include "shell/app_state.h"
#include "shell/commands.h"
#include "shell/frame_window.h"
#include "shell/menu_commands.h"
#include "shell/text_objects.h"
#include "stack/card_operations.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/save_stack.h"
#include "stack/stack_format.h"

namespace {
constexpr UINT kDisplayChangeMessage = 0x007E; // WM_DISPLAYCHANGE: wParam the new bits per pixel
constexpr UINT kMciNotifyModeMessage = WM_USER + 200;
constexpr LPARAM kMciModeStop = 525;
constexpr uintptr_t kCursorAnimationTimer = 69;
constexpr UINT kCardClickLabel = 2032, kStackClickLabel = 2035;
constexpr int kZoomTool = 14, kGrabTool = 12;
constexpr int kMediaManagerRuns = 0x01;

// The input state of the card window (one set for the program).
struct CardInput {
    bool zoomGrab = false;
    HCURSOR savedCursor = nullptr;
    bool cardClickHandled = false;
    bool shiftDown = false, ctrlDown = false;
    int lastDisplayDepth = 0;
    int mediaFlags = 0;
    int linkState = 0;
    uint16_t timersAndLinks = 1;
};
CardInput g_input;

POINT PointFrom(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// The window's client point in logical card co-ordinates (the zoom maps nothing at a factor of 1).
POINT CardPoint(HWND window, POINT point) {
    HDC dc = GetDC(window);
    if (dc) {
        DPtoLP(dc, &point, 1);
        ReleaseDC(window, dc);
    }
    return point;
}

int InitMediaEngines(HWND window) {
    int flags = CreateMediaManager(window, GetAppInstance()) ? kMediaManagerRuns : 0;
    if (LoadVideoForWindows()) flags |= kMediaFlagVideoForWindows;
    SetMediaFlags(uint32_t(flags));
    return flags;
}

LRESULT OnLeftButtonDown(HWND window, WPARAM wParam, LPARAM lParam) {
    POINT point = PointFrom(lParam);
    g_input.cardClickHandled = false;
    if (CurrentZoomFactor() != 1) {
        if (!g_input.zoomGrab && (wParam & MK_CONTROL)) g_input.zoomGrab = true;
        if ((wParam & MK_CONTROL) && CurrentToolOrBrowse() == kGrabTool) g_input.zoomGrab = false;
        PostMessage(window, WM_MOUSEMOVE, wParam, lParam);
    }
    if (g_input.zoomGrab) return 0;
    point = CardPoint(window, point);
    int tool = CurrentToolOrBrowse();
    if (tool == kZoomTool || tool != kBrowseTool) return 0;
    HGLOBAL node = HitTestItems(point.x, point.y, 0, nullptr);
    bool handled = false;
    if (!node) {
        g_input.cardClickHandled = RunCardClickAction() != 0;
        handled = g_input.cardClickHandled;
    } else {
        ItemNode *n = LockItemNode(node);
        uint16_t kind = n ? n->kind : 0;
        uint16_t actionId = n && kind == kGraphicNode ? n->graphic.actionId : 0;
        HWND textWindow = n && kind == kTextNode ? n->text.window : nullptr;
        uint16_t id = n ? n->id : 0;
        if (n) UnlockItemNode(node);
        if (kind == kButtonNode) {
            ButtonMouseDown(window, node);
            handled = true;
        } else if (kind == kGraphicNode) {
            // A draggable graphic starts a drag; any other runs its click action.
            handled = BeginDragGraphic(window, node, point.x, point.y) != 0;
            char label[32] = "";
            uint32_t offset;
            MemRef holder;
            if (FindItem(kItemKindGraphic, id, &holder, &offset)) {
                const uint8_t *name = GetCardPtr(holder) + offset + kGraphicNameOffset;
                uint8_t length = name[0] < kNameFieldSize ? name[0] : kNameFieldSize - 1;
                for (uint8_t i = 0; i < length; i++) label[i] = char(name[1 + i]);
                if (!handled && actionId) SetLastGraphicName(name);
            }
            if (!handled) handled = actionId && RunActionById(actionId, 1, false, label) != 0;
        } else if (kind == kTextNode) {
            if (textWindow) {
                POINT inText = point;
                ClientToScreen(window, &inText);
                ScreenToClient(textWindow, &inText);
                SendMessage(textWindow, WM_MOUSEACTIVATE, WPARAM(GetFrameWindow()),
                            LPARAM(1 | (WM_LBUTTONDOWN << 16)));
                SendMessage(textWindow, WM_LBUTTONDOWN, wParam,
                            LPARAM((uint16_t(inText.x)) | (uint32_t(uint16_t(inText.y)) << 16)));
            }
            handled = true;
        }
    }
    if (!handled && !g_input.cardClickHandled) {
        uint16_t stackClick = GetStackHeaderField(kStackClickActionOffset);
        if (stackClick) RunEventAction(stackClick, 1, false, kStackClickLabel);
    }
    return 0;
}

LRESULT OnKeyDown(HWND window, WPARAM key) {
    if (CurrentZoomFactor() != 1 && key == VK_CONTROL && CurrentToolOrBrowse() != kGrabTool)
        g_input.zoomGrab = true;
    if (CurrentZoomFactor() == 1 && (key == VK_SHIFT || key == VK_CONTROL)) {
        bool otherDown = key == VK_SHIFT ? g_input.ctrlDown : g_input.shiftDown;
        (key == VK_SHIFT ? g_input.shiftDown : g_input.ctrlDown) = true;
        if (otherDown) ShowButtonOutlines(GetCardWindow(), 1);
    }
    FloatingPictureKey(window, UINT(key), g_input.shiftDown);
    return 0;
}

LRESULT OnKeyUp(HWND window, WPARAM key) {
    int zoom = CurrentZoomFactor();
    if (key == VK_TAB && g_input.shiftDown && g_input.ctrlDown && zoom == 1) {
        // The tool toggle between browsing and tool 13 comes with the tools; the pointer shows again.
        if (CurrentToolOrBrowse() == kBrowseTool) SetCursorHiding(0);
        POINT at{0, 0};
        GetCursorPos(&at);
        ScreenToClient(window, &at);
        PostMessage(window, WM_MOUSEMOVE, 0, LPARAM(uint16_t(at.x) | (uint32_t(uint16_t(at.y)) << 16)));
        return 0;
    }
    if (key == VK_ESCAPE && zoom != 1) return 0; // back to 100% comes with the zoom view
    if (key == VK_CONTROL && zoom != 1 && CurrentToolOrBrowse() != kGrabTool) g_input.zoomGrab = false;
    if (zoom == 1 && (key == VK_SHIFT || key == VK_CONTROL)) {
        (key == VK_SHIFT ? g_input.shiftDown : g_input.ctrlDown) = false;
        ShowButtonOutlines(GetCardWindow(), 0);
    }
    return 0;
}

} // namespace

void OnPaletteChanged(HWND window, HPALETTE palette) {
    if (GetDisplayBitsPerPixel() == 8 && palette) {
        if (HDC dc = GetDC(window)) {
            HPALETTE old = SelectPalette(dc, palette, FALSE);
            if (RealizePalette(dc)) UpdateColors(dc);
            SelectPalette(dc, old, FALSE);
            ReleaseDC(window, dc);
        }
    }
}

WORD RegisterCardClass(HINSTANCE instance, const char *className) {
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_OWNDC;
    wc.wndProc = CardWndProcStub;
    wc.instance = instance;
    wc.backgroundColor = 0xFFFFFF;
    wc.className = className;
    return RegisterClass(&wc);
}

LRESULT CardWndProcStub(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return CardWndProc(window, message, wParam, lParam);
}

void SetCardWindowSize(int width, int height, int depth) {
    if (HWND card = GetCardWindow()) InitDataBase(card, width, height, depth, 1);
    PlaceCardWindow(width, height);
}

int OnCardWindowCreate(HWND window) {
    // The card window global names the window while it is made; a failed creation takes it back, so it
    // never names a window that does not exist.
    SetCardWindow(window);
    SetAlertOwnerWindow(window);
    SetPaletteAnimationWindow(window);
    SetTextEditingWindows(window, nullptr, nullptr); // the tools and colours palettes come later
    SetCardWindowSize(GetDefaultCardWidth(), GetDefaultCardHeight(), GetDefaultDepth());
    CreateAppPalette(window);
    g_input.mediaFlags = InitMediaEngines(window);
    if (!(g_input.mediaFlags & kMediaManagerRuns)) {
        SetCardWindow(nullptr);
        SetAlertOwnerWindow(nullptr);
        SetPaletteAnimationWindow(nullptr);
        SetTextEditingWindows(nullptr, nullptr, nullptr);
        return -1;
    }
    EraseBackground(0);
    SetStackChanged(false);
    ClearCardBackgroundChanges();
    SetTimer(window, kCardIdleTimer, kCardIdleMilliseconds, nullptr);
    return 0;
}

void RedrawCard(HWND window, const RECT *rect) {
    HDC dc = GetDC(window);
    if (!dc) return;
    if (!GetScreenBitmap()) {
        RECT client;
        GetClientRect(window, &client);
        HGDIOBJ brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
        HGDIOBJ pen = SelectObject(dc, GetStockObject(NULL_PEN));
        Rectangle(dc, -1, -1, client.right + 1, client.bottom + 1);
        SelectObject(dc, pen);
        SelectObject(dc, brush);
        ReleaseDC(window, dc);
        return;
    }
    ShowCursor(FALSE);
    HPALETTE palette = GetAppPalette();
    HPALETTE old = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
    if (palette) RealizePalette(dc);
    HDC screen = GetScreenDC(dc);
    RECT area = rect ? *rect : RECT{0, 0, GetScreenWidth(), GetScreenHeight()};
    if (screen && CurrentZoomFactor() == 1) {
        BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, screen, area.left,
               area.top, SRCCOPY);
        DrawGrid(dc, &area);
        RedrawItemsInRect(dc, &area, nullptr, 1);
    }
    if (screen) ReleaseScreenDC(screen);
    if (old) SelectPalette(dc, old, FALSE);
    ReleaseDC(window, dc);
    ShowCursor(TRUE);
}

int RunCardClickAction() {
    MemRef card = GetCurrentCard();
    if (!card || GetMemRefSize(card) < kCardHeaderSize) return 0;
    uint16_t id = ReadHost16(GetCardPtr(card) + kCardClickActionOffset);
    return id ? RunEventAction(id, 1, false, kCardClickLabel) : 0;
}

int CardIdleTick(HWND window) {
    if (!IsTextEditingFocus()) return 1;
    if (auto step = GetActionHooks().stepFrameAnimations) step(window);
    if (GetStackHeader()) g_input.timersAndLinks = GetStackSettings().timersAndLinks;
    IdleTimers(window, g_input.timersAndLinks != 0);
    BroadcastZepEvent(kZepMessageIdle);
    return 1;
}

int OnCardTimer(HWND window, uintptr_t id) {
    if (id == kCardIdleTimer) return CardIdleTick(window);
    if (id == kCursorAnimationTimer) return 0; // the animated cursor comes with the cursors
    return 0;
}

int GetCardShiftCtrlState() { return (g_input.shiftDown ? 1 : 0) | (g_input.ctrlDown ? 2 : 0); }

void ResetCardWindowState() { g_input = CardInput{}; }

LRESULT CardWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The stack's plug-ins see the card window's messages first; one that swallows a message ends it here.
    // The sprite world steps here in the browse tool once it is built.
    if (FilterMessageThroughZeps(window, message, wParam, lParam)) return 0;
    switch (message) {
    case WM_CREATE: return OnCardWindowCreate(window);
    case WM_DESTROY: {
        // A window whose creation failed was never the card window: its end does not end the program.
        bool wasCard = GetCardWindow() == window;
        KillTimer(window, kCardIdleTimer);
        if (!wasCard) return 0;
        RemoveMessageHook();
        SetCardWindow(nullptr);
        SetAlertOwnerWindow(nullptr);
        SetTextEditingWindows(nullptr, nullptr, nullptr);
        PostQuitMessage(0);
        return 0;
    }
    case WM_SIZE:
        if (GetStackHeader() && wParam == SIZE_RESTORED && HIWORD(lParam) != GetStackCardHeight())
            RecenterFrame();
        break;
    case WM_SETFOCUS: return 0;
    case WM_KILLFOCUS: g_input.shiftDown = g_input.ctrlDown = false; return 0;
    case WM_ERASEBKGND: return 1; // the card paints everything itself
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        RedrawCard(window, &ps.paint);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_CLOSE:
        if (AskSaveChanges() == 0) return 0;
        break;
    case kDisplayChangeMessage:
        if (int(wParam) != g_input.lastDisplayDepth) {
            g_input.lastDisplayDepth = int(wParam);
            Alert(2355);
        }
        return 0;
    case WM_KEYDOWN: return OnKeyDown(window, wParam);
    case WM_KEYUP: return OnKeyUp(window, wParam);
    case WM_CHAR:
        if (GetActiveTextObject()) {
            TypeIntoTextObject(int(wParam));
            return 0;
        }
        if (wParam == VK_RETURN) PressDefaultButton(window);
        return 0;
    case WM_COMMAND:
        if (lParam) return 0; // from a control
        if (MediaAnyPlaying()) StopAllSounds(0);
        DoMenuCommand(window, LOWORD(wParam), HIWORD(wParam), &g_input.zoomGrab);
        return 0;
    case WM_TIMER:
        if (OnCardTimer(window, wParam)) return 0;
        break;
    case WM_ENTERIDLE: return 0;
    case WM_LBUTTONDOWN: return OnLeftButtonDown(window, wParam, lParam);
    case WM_LBUTTONDBLCLK: {
        if (CurrentToolOrBrowse() != kBrowseTool) return 0;
        POINT point = CardPoint(window, PointFrom(lParam));
        HGLOBAL node = HitTestItems(point.x, point.y, 0, nullptr);
        ItemNode *n = node ? LockItemNode(node) : nullptr;
        bool button = n && n->kind == kButtonNode;
        if (n) UnlockItemNode(node);
        // A double click on a button counts as its second click.
        if (button) SendMessage(window, WM_LBUTTONDOWN, wParam, lParam);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (GetCursorHideState() == 2) SetCursorHiding(3);
        return CardMouseMove(window, wParam, PointFrom(lParam), g_input.linkState, g_input.cardClickHandled,
                             g_input.zoomGrab);
    case WM_LBUTTONUP:
        return CardButtonUp(window, wParam, PointFrom(lParam), g_input.cardClickHandled, g_input.savedCursor,
                            &g_input.linkState, &g_input.zoomGrab);
    case WM_PALETTECHANGED:
        if (HWND(wParam) == window) return 0;
        OnPaletteChanged(window, GetAppPalette());
        return 0;
    case WM_USER + 1: return 0; // the timer service's wake-up
    case kMciNotifyModeMessage:
        if (lParam == kMciModeStop) MediaMCINotify(reinterpret_cast<HWND>(wParam));
        return 0;
    }
    return DefMDIChildProc(window, message, wParam, lParam);
}
