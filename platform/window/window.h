// Windows, window classes and the message queue. Windows are tokens naming records of this module; each has a
// class found by name, a window procedure, a framebuffer for its client area and a Qt widget that shows it
// and turns the person's input into posted messages. The queue is our own: GetMessage hands out posted
// messages first, then WM_QUIT, then WM_PAINT for a window with an invalid area, then WM_TIMER, and runs Qt's
// event loop while there is nothing to hand out. Everything here runs on the user-interface thread except
// PostMessage.
#pragma once

#include "platform/messages.h"
#include "platform/resources.h"
#include "platform/types.h"

#include <functional>

struct HCURSOR__;
using HCURSOR = HCURSOR__ *;
struct HDC__;
using HDC = HDC__ *;
struct HHOOK__;
using HHOOK = HHOOK__ *;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, uintptr_t, DWORD);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

// Class styles
constexpr UINT CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008, CS_OWNDC = 0x0020;

// Window styles
constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000,
                WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
                WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000,
                WS_THICKFRAME = 0x00040000, WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000,
                WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD MDIS_ALLCHILDSTYLES = 0x0001;
constexpr int CW_USEDEFAULT = int(0x80000000);

// ShowWindow commands
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
              SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8,
              SW_RESTORE = 9;

// SetWindowPos flags
constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOREDRAW = 0x0008,
               SWP_NOACTIVATE = 0x0010, SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080;
inline const HWND HWND_TOP = nullptr;

// Window and class fields
constexpr int GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6, GWLP_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20,
              GWLP_USERDATA = -21;
constexpr int GCL_HCURSOR = -12, GCL_STYLE = -26;

// PeekMessage
constexpr UINT PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001;

// Hooks
constexpr int WH_GETMESSAGE = 3;
constexpr int HC_ACTION = 0;

struct WNDCLASS {
    UINT style = 0;
    WNDPROC wndProc = nullptr;
    int classExtraBytes = 0;
    int windowExtraBytes = 0;
    HINSTANCE instance = nullptr;
    HCURSOR cursor = nullptr;
    int32_t backgroundColor = -1; // 0x00BBGGRR that WM_ERASEBKGND fills with; -1 no background
    const char *className = nullptr;
};

struct CREATESTRUCT {
    void *createParams;
    HINSTANCE instance;
    HMENU menu;
    HWND parent;
    int cy, cx, y, x;
    DWORD style;
    const char *name;
    const char *className;
    DWORD exStyle;
};

struct WINDOWPOS {
    HWND hwnd;
    HWND insertAfter;
    int x, y, cx, cy;
    UINT flags;
};

struct CLIENTCREATESTRUCT {
    HMENU windowMenu;
    UINT firstChildId;
};

struct MDICREATESTRUCT {
    const char *className;
    const char *title;
    HINSTANCE owner;
    int x, y, cx, cy;
    DWORD style;
    LPARAM lParam;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL erase;
    RECT paint;
};

// Classes. Names are compared without regard to case; GetClassName answers the registered spelling. The
// built-in class "MDIClient" exists from the start.
WORD RegisterClass(const WNDCLASS *windowClass);
BOOL UnregisterClass(const char *className, HINSTANCE instance);
uintptr_t GetClassLongPtr(HWND window, int index);
uintptr_t SetClassLongPtr(HWND window, int index, uintptr_t value);
int GetClassName(HWND window, char *buffer, int size);

// Windows. Coordinates of a child are client coordinates of its parent; a top-level window's rectangle is its
// client area plus its menu bar (the window manager draws the frame and caption outside it).
HWND CreateWindowEx(DWORD exStyle, const char *className, const char *title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance, void *param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
BOOL IsChild(HWND parent, HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL GetWindowRect(HWND window, RECT *rect); // screen coordinates
BOOL GetClientRect(HWND window, RECT *rect);
BOOL ClientToScreen(HWND window, POINT *point);
BOOL ScreenToClient(HWND window, POINT *point);
HWND GetParent(HWND window);
HWND GetTopLevelWindow(HWND window); // the window itself when it has no parent
int GetDlgCtrlID(HWND window);
HWND GetDlgItem(HWND parent, int id);
BOOL SetWindowText(HWND window, const char *text); // Windows-1252
int GetWindowText(HWND window, char *buffer, int size);
intptr_t GetWindowLongPtr(HWND window, int index); // GWL* fields, or a byte offset into the extra bytes
intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value);
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam); // top-level windows in creation order
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam);
HWND FindWindow(const char *className, const char *title); // null arguments match any
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// MDI: the frame's default procedure keeps the MDI client over its client area; the client creates, activates
// and destroys its children through WM_MDICREATE, WM_MDIACTIVATE, WM_MDIGETACTIVE and WM_MDIDESTROY.
LRESULT DefFrameProc(HWND frame, HWND mdiClient, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefMDIChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Focus, activation, capture and the key state. The asynchronous state follows input as it arrives; the
// synchronous state (GetKeyState) follows the key and mouse messages as the program takes them.
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
BOOL BringWindowToTop(HWND window);
// Asks the window manager to show a top-level window over the whole screen without its caption and frame
// (presentation mode), or as an ordinary window again. The window keeps the rectangle it was given.
BOOL SetWindowFullScreen(HWND window, BOOL fullScreen);
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
int ShowCursor(BOOL show); // the display count: the pointer shows while it is 0 or more
// The pointer's shape: a cursor of platform/icons, or null for the arrow. Before a move or a press reaches a
// window while the mouse is not captured, the window is asked where the point is (WM_NCHITTEST: HTCLIENT, or
// HTVSCROLL over a scroll bar); a child window pressed is then told it is being activated
// (WM_MOUSEACTIVATE, wParam its top-level window, lParam the hit code and the mouse message in the high
// word; MA_ACTIVATEANDEAT or MA_NOACTIVATEANDEAT keep the press from it); last it is asked for its pointer
// (WM_SETCURSOR, wParam the window, lParam as for WM_MOUSEACTIVATE). The default procedure asks the parent
// first, then sets the class cursor over the client area when there is one.
HCURSOR SetCursor(HCURSOR cursor); // the previous one
HCURSOR GetCursor();

// Window regions: the window owns the region given (and frees it); outside it the window neither shows nor
// takes the mouse, which then reaches the window beneath. A null region removes it.
struct HRGN__;
using HRGN = HRGN__ *;
int SetWindowRgn(HWND window, HRGN region, BOOL redraw);
HRGN GetWindowRegion(HWND window); // the window's own region (not a copy), null without one

// Painting. Each window owns a framebuffer of its client area, 32-bit 0x00RRGGBB pixels, top row first.
// InvalidateRect marks it, WM_PAINT comes when nothing else waits, EndPaint and FlushWindow present at once
// what was drawn into it since it was last presented: the drawing calls mark what they change, and a
// framebuffer taken with GetWindowFramebuffer (whose caller may write anywhere) is presented whole.
BOOL InvalidateRect(HWND window, const RECT *rect, BOOL erase); // null rect: the whole client area
BOOL ValidateRect(HWND window, const RECT *rect);
BOOL GetUpdateRect(HWND window, RECT *rect, BOOL erase);
BOOL UpdateWindow(HWND window); // sends WM_PAINT now when the window has an invalid area, then presents
HDC BeginPaint(HWND window, PAINTSTRUCT *paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT *paint);
struct WindowFramebuffer {
    uint32_t *pixels;
    int width, height, stride; // stride in pixels
};
bool GetWindowFramebuffer(HWND window, WindowFramebuffer *framebuffer);
void FlushWindow(HWND window);
// The times the toolkit has put the window's client area on the screen: 0 until the window manager has
// shown the window and it has been painted there.
unsigned GetWindowScreenPaints(HWND window);
// The drawing module supplies window drawing contexts; until it does, BeginPaint gives a null context.
void SetWindowDcProvider(HDC (*provider)(HWND window));

// Input as the person gives it: what the widgets post for real input; tests use the same path.
void SimulateKey(HWND window, UINT virtualKey, bool down, char character = 0);
void SimulateMouse(HWND window, UINT message, int x, int y); // x, y in the window's client coordinates

// The queue and the menus have rooms of their own; this header brings them along.
#include "platform/window/menus.h"
#include "platform/window/message_queue.h"
