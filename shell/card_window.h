// The card window (class QLCard), the one MDI child of the frame: it shows the current card, receives every
// command and runs the 55 ms idle timer.
#pragma once

#include "platform/window/window.h"

constexpr uintptr_t kCardIdleTimer = 1;
constexpr UINT kCardIdleMilliseconds = 55;

WORD RegisterCardClass(HINSTANCE instance, const char *className);
LRESULT CardWndProcStub(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CardWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int OnCardWindowCreate(HWND window);
void SetCardWindowSize(int width, int height, int depth);
void RedrawCard(HWND window, const RECT *rect);
