// The window module's own records, shared by its files (windows, queue, menus, widgets) and by the other
// platform modules that need a window's widget (dialogs, drawing). Never included by system code.
#pragma once

#include "platform/window/window.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWidget;
class QMenuBar;
class QMenu;

namespace win {

class OuterWidget;
class ClientWidget;

struct WindowClassRecord {
    std::string name;
    WNDCLASS info;
    std::string nameStorage;
    std::vector<uint8_t> classExtra;
};

// Where the framebuffer holds pixels an 8-bit copy made through one lookup and nothing has written over
// since: the indices they came from (one byte a pixel) and, for each row, the columns [from, to) that hold
// them. A copy of the same indices through the same lookup then leaves those pixels as they are.
struct FramebufferSource {
    std::vector<uint8_t> indices;
    std::vector<std::pair<int, int>> rows;
    std::vector<uint32_t> lookup; // the 256 values of the copy that made them
    uint32_t bits = 0;
};

struct WindowRecord {
    HWND handle = nullptr;
    std::shared_ptr<WindowClassRecord> windowClass;
    WNDPROC proc = nullptr;
    HWND parent = nullptr;
    std::vector<HWND> children; // creation order
    DWORD style = 0, exStyle = 0;
    int id = 0;
    HMENU menu = nullptr; // top-level windows: the menu bar
    HMENU systemMenu = nullptr;
    HINSTANCE instance = nullptr;
    std::string title; // Windows-1252
    RECT rect{};       // parent client coordinates, screen for top-level windows
    bool visible = false, enabled = true, iconic = false, destroying = false, created = false;
    std::vector<uint8_t> extra;
    intptr_t userData = 0;
    // Client area framebuffer and its invalid area
    std::vector<uint32_t> pixels;
    int clientWidth = 0, clientHeight = 0;
    bool invalid = false, erase = false;
    RECT update{};
    RECT drawn{}; // the part of the framebuffer changed since the toolkit was last given it
    FramebufferSource source;

    // MDI client state
    UINT mdiFirstChildId = 0;
    HWND mdiActive = nullptr;
    // Qt side
    OuterWidget *outer = nullptr;
    ClientWidget *client = nullptr;
    QMenuBar *menuBar = nullptr;
    HMENU menuBarShows = nullptr; // the menu the Qt bar was built from, at that count of menu changes
    uint64_t menuBarBuiltAt = 0;
    unsigned screenPaints = 0; // times the toolkit painted the client area on the screen
};

WindowRecord *FindWindowRecord(HWND window); // null for a token that names no live window
bool IsTopLevel(const WindowRecord *record);
int MenuBarHeightOf(const WindowRecord *record);
int BorderOf(const WindowRecord *record);
// A framebuffer is made, filled with the class background, when it is first drawn into or shown; until then
// a resize only changes its size.
void MakeFramebuffer(WindowRecord *record);
void ResizeFramebuffer(WindowRecord *record, int width, int height);
void ApplyGeometryToWidgets(WindowRecord *record);
void FillFramebuffer(WindowRecord *record, const RECT &rect, uint32_t color);
// The framebuffer for the drawing module, which marks what it changes itself (MarkFramebufferDrawn).
bool PeekWindowFramebuffer(HWND window, WindowFramebuffer *framebuffer);
// What was drawn is marked for the next present, and is no longer what its kept source indices make (unless
// the drawing was the copy that keeps them).
void MarkFramebufferDrawn(HWND window, const RECT &area, bool keepsSource = false); // cut to the client area
// The kept source indices of a window's framebuffer for a copy through this lookup (values & bits): those
// of another lookup are given up. Null for no window.
FramebufferSource *FramebufferSourceFor(HWND window, const uint32_t *lookup, uint32_t bits);
uint32_t BackgroundPixel(const WindowRecord *record);
const std::vector<HWND> &AllWindows(); // every live window in creation order
bool AncestorsAndSelfVisible(HWND window);
void SetDcProvider(HDC (*provider)(HWND));
void ResetWindows(); // frees every window without messages (platform shutdown)

// Widgets (window_widgets.cpp)
void InstallProgramStyle(); // the application's style for every widget of the layer; at PlatformInit
void CreateWidgets(WindowRecord *record);
void DestroyWidgets(WindowRecord *record);
void PresentWindow(WindowRecord *record, const RECT &area); // that part of the framebuffer, to the screen
void ShowWidgets(WindowRecord *record, int command);
// A top-level window shown reaches the screen when the program next turns to its queue (or raises it), at
// the size and place it has by then: start-up settles the frame's size before the window manager sees it.
void ShowPendingWindows();
void SyncWidgetTitle(WindowRecord *record);
QWidget *GetWindowWidget(HWND window); // the top-level Qt window, or the child's widget
QWidget *GetClientWidget(HWND window); // the widget showing the client area
QMenuBar *GetWindowMenuBar(HWND window);
void FocusClientWidget(HWND window);
void RaiseWindowWidget(HWND window);
// A window owned by another top-level window is transient for it (kept above it by the window manager);
// made modal, it also blocks the owner's input, its menu bar included, until it is hidden. Before it shows.
void SetWindowModalToOwner(HWND window, bool modal);
void SetWidgetFullScreen(HWND window, bool fullScreen);

// Menus (menus.cpp)
void RebuildMenuBar(WindowRecord *record);
void DestroyAllMenus();

// Queue (message_queue.cpp)
void PostInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void SetAsyncKey(UINT virtualKey, bool down);
void SetCursorScreenPos(POINT point);
void ForgetWindowTimers(HWND window);
void ResetQueue();
LRESULT MdiClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void NotifyFocusFromWidget(HWND window);

} // namespace win
