// The card window: creation (size for the default card, media manager, idle timer), painting from the screen
// bitmap, commands and the idle tick. Commands without a handler here go to the command dispatcher.
#include "shell/card_window.h"

#include "core/alert.h"
#include "core/dialog_utils.h"
#include "display/palette.h"
#include "shell/app_state.h"
#include "shell/frame_window.h"
#include "shell/menu_commands.h"
#include "stack/save_stack.h"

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

void SetCardWindowSize(int width, int height, int) {
    // The screen bitmap is made for the new size and depth here (InitDataBase) once it is built.
    PlaceCardWindow(width, height);
}

int OnCardWindowCreate(HWND window) {
    SetCardWindow(window);
    SetAlertOwnerWindow(window);
    SetTextEditingWindows(window, nullptr, nullptr); // the tools and colours palettes come later
    SetCardWindowSize(GetDefaultCardWidth(), GetDefaultCardHeight(), GetDefaultDepth());
    CreateAppPalette(window);
    // The media manager starts here (without it there is no card window), then the card's background is
    // erased, as those services are built.
    SetTimer(window, kCardIdleTimer, kCardIdleMilliseconds, nullptr);
    return 0;
}

void RedrawCard(HWND window, const RECT *) {
    // No screen bitmap: the card is white.
    WindowFramebuffer fb;
    if (!GetWindowFramebuffer(window, &fb)) return;
    for (int i = 0; i < fb.height * fb.stride; i++) fb.pixels[i] = 0xFFFFFF;
}

LRESULT CardWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The stack's plug-ins see every message first (FilterMessageThroughZeps), once the plug-in manager is
    // built.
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
        if (AskSaveChanges() == 0) return 0;
        break;
    case WM_COMMAND:
        if (lParam) return 0; // from a control
        DoMenuCommand(window, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_TIMER:
        if (wParam == kCardIdleTimer) return 0; // the idle tick's services are not built yet
        break;
    case WM_USER + 1: return 0; // the timer service's wake-up
    }
    return DefMDIChildProc(window, message, wParam, lParam);
}
