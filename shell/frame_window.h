// The frame window (class QLFrame): an MDI frame whose MDI client holds the one card window; its creation,
// placement around the card, closing, and the message hook installed at start-up.
#pragma once

#include "platform/window/window.h"

WORD RegisterFrameClass(HINSTANCE instance, const char *className);
HWND CreateFrameWindow(HINSTANCE instance, HMENU menu, int cardWidth, int cardHeight);
int CreateMDIClient(HWND frame, HMENU menu, UINT firstChildId);
void ShowFrameWindow(HWND frame, int showCommand);
int CreateCardWindow(HWND frame);
void CloseCardWindow(HWND mdiClient);
int ForwardCommandToCard(HWND frame, UINT id, UINT code, LPARAM lParam);
void PlaceCardWindow(int width, int height);
void CenterFrameOnCard();
void RecenterFrame();
int OnFrameClose(HWND frame);
int InstallMessageHook(HINSTANCE instance, HWND frame);
void RemoveMessageHook();
bool HasMenuBar();
int MenuBarHeight(HWND window);
LRESULT FrameWndProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);
