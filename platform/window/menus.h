// Menus and the menu bar: menus built from menu resources or by calls, items found by command id or by
// position, enabled, checked and relabelled; the Qt popups are filled from them when they open.
#pragma once

#include "platform/window/window.h"

// Menus. Texts are Windows-1252; items are found by command id (searching popups too) or by position.
// The flag values MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP and MF_SEPARATOR come with the menu templates.
constexpr UINT MF_BYCOMMAND = 0x0000, MF_BYPOSITION = 0x0400, MF_STRING = 0x0000, MF_ENABLED = 0x0000,
               MF_UNCHECKED = 0x0000;
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
HMENU LoadMenu(HINSTANCE module, const char *name); // the "MENU" resource of a bundle
BOOL AppendMenu(HMENU menu, UINT flags, uintptr_t idOrPopup, const char *text);
BOOL InsertMenu(HMENU menu, UINT item, UINT flags, uintptr_t idOrPopup, const char *text);
BOOL ModifyMenu(HMENU menu, UINT item, UINT flags, uintptr_t idOrPopup, const char *text);
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags); // a popup is detached, not destroyed
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags); // a popup is destroyed
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position); // 0xFFFFFFFF for a popup or a missing item
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuString(HMENU menu, UINT item, char *buffer, int size, UINT flags);
BOOL SetMenuItemText(HMENU menu, UINT item, UINT flags, const char *text);
int EnableMenuItem(HMENU menu, UINT item, UINT flags);  // the previous state, -1 for a missing item
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags); // the previous check state, -1 for a missing item
UINT GetMenuState(HMENU menu, UINT item, UINT flags);   // 0xFFFFFFFF for a missing item
BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
BOOL DrawMenuBar(HWND window);
HMENU GetSystemMenu(HWND window, BOOL revert);
