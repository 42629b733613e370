// Display: the depth, resolution and system metrics of the screen the program runs on. The depth is 32 unless
// the setting QL_DISPLAY_DEPTH names another number, so every depth (and an unusable one) can be tried; the
// resolution is the screen's unless QL_DISPLAY_DPI names one from 48 to 480 (120 tries a large-font display).
//
// Frames and captions of top-level windows are drawn by the window manager, outside the window: the caption,
// the dialog frame and the sizing frame measure 0 here, and the window rectangle of a top-level window is its
// client area plus its menu bar (SM_CYMENU high) when it has one. The window module sizes windows that way.
// SM_CXBORDER and SM_CYBORDER (1) are the thin borders the system draws itself, around child windows.
#pragma once

#include <cstdint>

constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
              SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CXICON = 11,
              SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14, SM_CYMENU = 15, SM_CXFULLSCREEN = 16,
              SM_CYFULLSCREEN = 17, SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CXSMICON = 49, SM_CYSMICON = 50;

int GetDisplayBitsPerPixel();    // 32, or the number in QL_DISPLAY_DEPTH as given; 0 when there is no screen
int GetSystemMetrics(int index); // the metrics above; 0 for an index not known, and for sizes with no screen
int GetDisplayDpi();             // logical dots per inch: QL_DISPLAY_DPI, else the screen's (96 under the
                                 // offscreen platform and when there is no screen)

// System colours (0x00BBGGRR) of the host's classic scheme; the frame of a default button is drawn in
// COLOR_WINDOWFRAME. An index not known gives black.
constexpr int COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_WINDOWTEXT = 8, COLOR_HIGHLIGHT = 13,
              COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17,
              COLOR_BTNTEXT = 18, COLOR_BTNHIGHLIGHT = 20;
uint32_t GetSysColor(int index);
