// The card window (class QLCard), the one MDI child of the frame: it shows the current card from the screen
// bitmap, receives every mouse and keyboard event that acts on it, and runs the 55 ms idle timer.
#pragma once

#include "platform/window/window.h"

constexpr uintptr_t kCardIdleTimer = 1;
constexpr UINT kCardIdleMilliseconds = 55;

WORD RegisterCardClass(HINSTANCE instance, const char *className);
LRESULT CardWndProcStub(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CardWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// 0, or -1 when the media manager cannot start (the window is then not made).
int OnCardWindowCreate(HWND window);
// Makes the screen bitmap for the card size and depth and sizes the card window to it.
void SetCardWindowSize(int width, int height, int depth);
// Repaints a rectangle of the card (none: all of it) from the screen bitmap with the items over it; white
// without a screen bitmap.
void RedrawCard(HWND window, const RECT *rect);
// The current card's click action started: 1, else 0.
int RunCardClickAction();
// The idle work of timer 1, only while a player window has the focus; 1 (handled).
int CardIdleTick(HWND window);
int OnCardTimer(HWND window, uintptr_t id); // nonzero when handled
// Another window realised its palette: on an 8-bit display this one realises the palette in the background.
struct HPALETTE__;
void OnPaletteChanged(HWND window, HPALETTE__ *palette);
// Bit 0 Shift, bit 1 Ctrl held for the button outlines; the card window's input state back to its start.
int GetCardShiftCtrlState();
void ResetCardWindowState();
