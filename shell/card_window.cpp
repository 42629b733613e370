// The card window: creation (size for the default card, media manager, idle timer), painting from the screen
// bitmap, commands and the idle tick. Commands without a handler here go to the command dispatcher.
#include "shell/card_window.h"

#include "core/alert.h"
#include "core/dialog_utils.h"
#include "shell/app_state.h"
#include "shell/frame_window.h"
#include "shell/service_hooks.h"

namespace {
constexpr UINT kExitCommand = 110;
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
    if (auto init = GetShellHooks().initDataBase) init(GetCardWindow(), width, height, depth);
    PlaceCardWindow(width, height);
}

int OnCardWindowCreate(HWND window) {
    const ShellHooks &hooks = GetShellHooks();
    SetCardWindow(window);
    SetAlertOwnerWindow(window);
    SetTextEditingWindows(window, nullptr, nullptr); // the tools and colours palettes come later
    SetCardWindowSize(GetDefaultCardWidth(), GetDefaultCardHeight(), GetDefaultDepth());
    if (hooks.createAppPalette) hooks.createAppPalette(window);
    if (hooks.createMediaManager && !hooks.createMediaManager(window, GetAppInstance())) return -1;
    if (hooks.eraseBackground) hooks.eraseBackground(0);
    SetTimer(window, kCardIdleTimer, kCardIdleMilliseconds, nullptr);
    return 0;
}

void RedrawCard(HWND window, const RECT *rect) {
    if (auto redraw = GetShellHooks().redrawCard) {
        redraw(window, rect);
        return;
    }
    // No screen bitmap: the card is white.
    WindowFramebuffer fb;
    if (!GetWindowFramebuffer(window, &fb)) return;
    for (int i = 0; i < fb.height * fb.stride; i++) fb.pixels[i] = 0xFFFFFF;
}

int DoMenuCommand(HWND window, UINT id, UINT code) {
    if (auto dispatch = GetShellHooks().doMenuCommand) return dispatch(window, id, code);
    if (id == kExitCommand) {
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
        return 1;
    }
    return 0;
}

LRESULT CardWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const ShellHooks &hooks = GetShellHooks();
    if (hooks.filterMessageThroughZeps &&
        hooks.filterMessageThroughZeps(window, message, LOWORD(wParam), lParam))
        return 0;
    switch (message) {
    case WM_CREATE: return OnCardWindowCreate(window);
    case WM_DESTROY:
        RemoveMessageHook();
        KillTimer(window, kCardIdleTimer);
        if (GetCardWindow() == window) {
            SetCardWindow(nullptr);
            SetAlertOwnerWindow(nullptr);
            SetTextEditingWindows(nullptr, nullptr, nullptr);
        }
        PostQuitMessage(0);
        return 0;
    case WM_SETFOCUS: return 0;
    case WM_ERASEBKGND: return 1; // the card paints everything itself
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        RedrawCard(window, &ps.paint);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_CLOSE:
        if (hooks.askSaveChanges && hooks.askSaveChanges() == 0) return 0;
        break;
    case WM_COMMAND:
        if (lParam) return 0; // from a control
        DoMenuCommand(window, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_TIMER:
        if (wParam == kCardIdleTimer) {
            if (hooks.cardIdleTick) hooks.cardIdleTick(window);
            return 0;
        }
        break;
    case WM_USER + 1: return 0; // the timer service's wake-up
    }
    return DefMDIChildProc(window, message, wParam, lParam);
}
