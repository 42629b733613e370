// The frame window: class QLFrame, sized for the card and centred on the screen, holding the MDI client
// (child id 10000) and the card window. Closing it stops sounds and movies, asks about saving and then
// destroys the windows; its WM_DESTROY ends the message loop.
#include "shell/frame_window.h"

#include "media/action_sounds.h"
#include "media/media_manager.h"
#include "platform/display.h"
#include "shell/app_state.h"
#include "stack/save_stack.h"

namespace {

HHOOK g_messageHook = nullptr;

// Sees every message taken from the queue. The laserdisc overlay's cursor, the tools palette's and the
// Colors popup's mouse tracking look at each message here as those services are built.
LRESULT MessageHookProc(int code, WPARAM wParam, LPARAM lParam) {
    return CallNextHookEx(g_messageHook, code, wParam, lParam);
}

void CenterOnScreen(HWND window, int width, int height) {
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    MoveWindow(window, x, y, width, height, TRUE);
}

} // namespace

WORD RegisterFrameClass(HINSTANCE instance, const char *className) {
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.wndProc = FrameWndProc;
    wc.instance = instance;
    wc.backgroundColor = 0x808080; // the application-workspace colour
    wc.className = className;
    return RegisterClass(&wc);
}

HWND CreateFrameWindow(HINSTANCE instance, HMENU menu, int cardWidth, int cardHeight) {
    int width = cardWidth + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    int height = cardHeight + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYMENU) +
                 GetSystemMetrics(SM_CYCAPTION) + 2;
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    HWND frame = CreateWindowEx(0, "QLFrame", "", WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                x, y, width, height, nullptr, menu, instance, nullptr);
    if (frame) SetClassLongPtr(frame, GCL_HCURSOR, 0); // the program sets the pointer itself
    return frame;
}

int CreateMDIClient(HWND frame, HMENU, UINT firstChildId) {
    if (GetMdiClient()) return 0;
    RECT client;
    GetClientRect(frame, &client);
    CLIENTCREATESTRUCT ccs{nullptr, firstChildId};
    HWND mdi = CreateWindowEx(
        0, "MDICLIENT", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | MDIS_ALLCHILDSTYLES, 0, 0,
        client.right, client.bottom, frame, HMENU(uintptr_t(10000)), GetAppInstance(), &ccs);
    if (!mdi) return 6;
    SetClassLongPtr(mdi, GCL_HCURSOR, 0);
    SetMdiClient(mdi);
    return 0;
}

void ShowFrameWindow(HWND frame, int showCommand) {
    if (GetMenu(frame)) DrawMenuBar(frame);
    ShowWindow(frame, showCommand);
    UpdateWindow(frame);
    CreateCardWindow(frame);
}

int CreateCardWindow(HWND) {
    HWND mdi = GetMdiClient();
    if (!IsWindow(mdi)) return 0;
    RECT client;
    GetClientRect(mdi, &client);
    MDICREATESTRUCT mcs{"QLCard",
                        "",
                        GetAppInstance(),
                        (client.right - 512) / 2,
                        (client.bottom - 342) / 2,
                        512,
                        342,
                        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER,
                        0};
    return SendMessage(mdi, WM_MDICREATE, 0, LPARAM(&mcs)) != 0;
}

void CloseCardWindow(HWND mdiClient) {
    HWND active = HWND(SendMessage(mdiClient, WM_MDIGETACTIVE, 0, 0));
    if (active) SendMessage(mdiClient, WM_MDIDESTROY, WPARAM(active), 0);
}

int ForwardCommandToCard(HWND, UINT id, UINT code, LPARAM lParam) {
    HWND mdi = GetMdiClient();
    HWND active = IsWindow(mdi) ? HWND(SendMessage(mdi, WM_MDIGETACTIVE, 0, 0)) : nullptr;
    if (active) SendMessage(active, WM_COMMAND, WPARAM(id | (code << 16)), lParam);
    return 1;
}

void PlaceCardWindow(int width, int height) {
    HWND card = GetCardWindow();
    if (width <= 0 || height <= 0 || !IsWindow(card)) return;
    SetWindowPos(card, nullptr, 0, 0, width + 2 * GetSystemMetrics(SM_CXBORDER),
                 height + 2 * GetSystemMetrics(SM_CYBORDER), SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
    if (GetScreenMode() == 0) CenterFrameOnCard();
}

void CenterFrameOnCard() {
    HWND frame = GetFrameWindow(), card = GetCardWindow();
    if (!IsWindow(frame) || !IsWindow(card)) return;
    RECT r;
    GetWindowRect(card, &r);
    int width = r.right - r.left + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    int height = r.bottom - r.top + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    if (HasMenuBar()) height += GetSystemMetrics(SM_CYMENU);
    CenterOnScreen(frame, width, height);
    SetWindowPos(card, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void RecenterFrame() {
    HWND frame = GetFrameWindow(), card = GetCardWindow();
    if (!IsWindow(frame) || !IsWindow(card)) return;
    RECT client, cardRect, frameRect;
    GetClientRect(frame, &client);
    GetWindowRect(card, &cardRect);
    GetWindowRect(frame, &frameRect);
    int cardWidth = cardRect.right - cardRect.left, cardHeight = cardRect.bottom - cardRect.top;
    if (client.right == cardWidth && client.bottom == cardHeight) return;
    int width = frameRect.right - frameRect.left - client.right + cardWidth;
    int height = frameRect.bottom - frameRect.top - client.bottom + cardHeight;
    CenterOnScreen(frame, width, height);
    MoveWindow(card, 0, 0, cardWidth, cardHeight, TRUE);
}

int OnFrameClose(HWND frame) {
    StopSounds(1); // every sound and movie stops first
    MediaStopMovies(0, 1);
    if (AskSaveChanges() == 0) return 0; // cancelled: the program goes on
    ShowWindow(frame, SW_HIDE);
    // The end screen shows here for 3 seconds, once card rendering is built.
    if (IsWindow(GetMdiClient())) CloseCardWindow(GetMdiClient());
    DestroyWindow(frame);
    return 0;
}

int InstallMessageHook(HINSTANCE instance, HWND) {
    if (!g_messageHook) g_messageHook = SetWindowsHookEx(WH_GETMESSAGE, MessageHookProc, instance, 0);
    return g_messageHook != nullptr;
}

void RemoveMessageHook() {
    if (g_messageHook) UnhookWindowsHookEx(g_messageHook);
    g_messageHook = nullptr;
}

bool HasMenuBar() { return GetMenu(GetFrameWindow()) != nullptr; }

int MenuBarHeight(HWND window) {
    if (!GetMenu(window)) return 0;
    RECT w, c;
    GetWindowRect(window, &w);
    GetClientRect(window, &c);
    return (w.bottom - w.top) - c.bottom - 2 * GetSystemMetrics(SM_CYDLGFRAME) -
           GetSystemMetrics(SM_CYCAPTION);
}

LRESULT FrameWndProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: CreateMDIClient(frame, GetMainMenu(), 10001); return 0;
    case WM_DESTROY:
        SetMdiClient(nullptr);
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE: return OnFrameClose(frame);
    case WM_COMMAND: return ForwardCommandToCard(frame, LOWORD(wParam), HIWORD(wParam), lParam);
    }
    return DefFrameProc(frame, GetMdiClient(), message, wParam, lParam);
}
