// The frame window (class QLFrame): an MDI frame whose MDI client holds the one card window; its creation,
// the placement of frame and card window for a card size, presentation mode with its backdrop (a colour or
// the wallpaper), closing with the end screen, and the message hook installed at start-up.
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window.h"

WORD RegisterFrameClass(HINSTANCE instance, const char *className);
HWND CreateFrameWindow(HINSTANCE instance, HMENU menu, int cardWidth, int cardHeight);
int CreateMDIClient(HWND frame, HMENU menu, UINT firstChildId);
void ShowFrameWindow(HWND frame, int showCommand);
int CreateCardWindow(HWND frame);
void CloseCardWindow(HWND mdiClient);
int ForwardCommandToCard(HWND frame, UINT id, UINT code, LPARAM lParam);
LRESULT SendIfWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam); // 6 when there is no window

// Placement. The system metrics come through FrameMetric, which a test may replace.
using FrameMetricSource = int (*)(int index);
void SetFrameMetricSource(FrameMetricSource source); // null: GetSystemMetrics
int FrameMetric(int index);
void PlaceCardWindow(int width, int height);
void CenterFrameOnCard();
void RecenterFrame();

// Screen state of the open stack: mode 0 windowed, 2 presentation mode on a backdrop colour, 3 on the
// wallpaper; flags bit 0 keeps the caption and the menu bar in presentation mode; the backdrop colour is a
// 1-based palette index. Start values 0, 1 and 1.
void SetScreenMode(int16_t *mode, int16_t newMode, int16_t *flags, int16_t newFlags, int16_t *color,
                   int16_t newColor);
// Applies a stack's stored screen state (when it is opened or its preferences change).
void ApplyStackScreenMode(uint16_t backdropMode, uint16_t screenFlags, uint16_t backdropColor);
LRESULT OnFrameSysCommand(HWND frame, WPARAM command, LPARAM lParam);
void PaintFrameBackdrop(HWND mdiClient, MemRef stack);
// The wallpaper: key "Wallpaper" of section "Desktop" of the preferences; a bare name is looked for in the
// preferences' folder. 1 when it names an existing file, whose DOS path is then in buffer.
int GetWallpaperPath(char *buffer, int size);
// How many times a wallpaper file was decoded (it is decoded once for each change of file).
int WallpaperDecodeCount();

// Closing: media stopped, the save question (Cancel keeps everything), the end screen, the windows destroyed.
int OnFrameClose(HWND frame);
void ShowEndScreen(HWND frame);
constexpr UINT kEndScreenMilliseconds = 3000;

int InstallMessageHook(HINSTANCE instance, HWND frame);
void RemoveMessageHook();
bool HasMenuBar();
int MenuBarHeight(HWND window);
void DrawFrameBorder(HWND window);
int RealizeCardPalette(HWND window, HPALETTE palette);
LRESULT FrameWndProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);
