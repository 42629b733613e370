// Menus and command dispatch: every command of the menus and of the Ctrl-key table reaches the card window as
// WM_COMMAND and runs here (the pre-steps, then the handler of its id, then the Extras runner); the menus are
// brought up to date as they open; the menu bar is switched off and on.
#pragma once

#include "core/memref.h"
#include "platform/window/menus.h"
#include "platform/window/window.h"

// The presentation-mode switch of the File menu and its key, F11: the window manager draws the caption and
// its system menu, so the command the system menu's relabelled Maximize gives is offered here instead.
constexpr UINT kCmdPresentationMode = SC_MAXIMIZE; // the same id as the frame's system command
constexpr UINT kPresentationModeKey = VK_F1 + 10;  // F11

// Services of later issues that commands and menu updates call. The shell fills each one as its service is
// built; an empty one greys its menu item, and its command does nothing.
struct MenuCommandHooks {
    void (*exportScreen)(HWND window) = nullptr;            // 105
    void (*doPrintCommand)(HWND window, UINT id) = nullptr; // 107, 108, 109
    void (*textClipboardCommand)(UINT id) = nullptr;        // 151, 152, 154 on the active text object
    void (*pasteBitmap)(HWND window) = nullptr;             // 153
    // The clipboard holds something Paste can take; name gets what it is called ("" when it has no name).
    bool (*canPaste)(char *name, int size) = nullptr;
    void (*findTextCommand)(HWND window, bool keyboard) = nullptr; // 207
    void (*showAbout)(HWND window) = nullptr;                      // 651
    void (*showPreferences)(HWND window) = nullptr;                // 652
    void (*helpCommand)(HWND window, int command) = nullptr;       // 653 to 656
    // The state the commands and menus look at: whether a text object is active (and has a selection), the
    // zoom factor (1 = 100%) and SetZoom.
    bool (*isTextObjectActive)() = nullptr;
    bool (*textObjectHasSelection)() = nullptr;
    void (*clearActiveTextObject)() = nullptr;
    int (*zoomFactor)() = nullptr;
    void (*setZoom)(UINT zoomCommand) = nullptr;
    // Stopped before the commands that change the picture or leave the card: media, animations, sprites.
    void (*closeCaptureWindow)() = nullptr;
    void (*stopMovies)() = nullptr;
    void (*stopFrameAnimations)() = nullptr;
    void (*disposeSpriteWorld)() = nullptr;
};
MenuCommandHooks &GetMenuCommandHooks();

// One command: the pre-steps, the handler, else the Extras runner; 1 when something ran it.
int DoMenuCommand(HWND window, UINT id, UINT code, bool *zoomGrab = nullptr);
void PrepareMenuCommand(HWND card, UINT id);
// 0 for the ids that keep the active text object; any other id ends text editing and gives 1.
int IsCommandKeepingText(UINT id);
// 1 when id is one of the commands that first return a zoomed view to 100% (and it was returned).
int LeaveZoomForCommand(UINT id, bool *grab);
// 1 when id has a handler here and it ran (or, for 150, did nothing on purpose).
int ExecuteMenuCommand(HWND window, UINT id, int fromKeyboard);
// The Extras entries (450 to 499): the player's Extras table is never filled, so nothing runs: 0.
int RunExtraCommand(HWND window, UINT id);
// Whether id's menu item is offered: its service is built (and, for some, the state allows it).
bool IsCommandEnabled(UINT id);

void InitMenuPopup(HWND frame, HMENU popup, int position, int systemMenu);
void OnMenuSelect(HWND frame, UINT flags, HMENU menu);
void UpdateMenuPopup(HWND frame, int position, HMENU popup, int systemMenu);
int IsBlankMenuText(const char *text);

// The frame's menu QL, with the presentation-mode item added to its first popup.
HMENU LoadFrameMenu();
int ToggleMenuBar(HWND frame);
void ToggleMenuBarIfAllowed(MemRef stack);
void RedrawMenuBar(HWND window);
// Set while the frame's menu is exchanged; the card window paints no non-client area meanwhile.
bool SetMenuBarChanging(bool changing); // the old value
bool IsMenuBarChanging();
