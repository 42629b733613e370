// Host types: the integer, handle and record types that the system's code, scripts and plug-ins speak in.
// Handles are opaque tokens handed out by the module that owns them; a token that names nothing is refused.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct HWND__;
using HWND = HWND__ *; // a window
struct HMENU__;
using HMENU = HMENU__ *; // a menu or popup
struct HINSTANCE__;
using HINSTANCE =
    HINSTANCE__ *; // a module: the program, a localisation library or a plug-in (its resource bundle)
struct HGLOBAL__;
using HGLOBAL = HGLOBAL__ *; // a system memory block

struct POINT {
    int32_t x, y;
};

// Records of device-independent bitmaps, laid out as the host lays them in memory: shared by the drawing
// calls and the imaging library.
struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFOHEADER {
    DWORD biSize; // 40
    int32_t biWidth;
    int32_t biHeight; // positive: rows bottom-up; negative: rows top first
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
constexpr DWORD BI_RGB = 0;

struct RECT {
    int32_t left, top, right, bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

constexpr WORD LOWORD(uintptr_t v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(int lo, int hi) { return LPARAM(DWORD(WORD(lo)) | (DWORD(WORD(hi)) << 16)); }
constexpr int GET_X_LPARAM(LPARAM v) { return int16_t(LOWORD(uintptr_t(v))); }
constexpr int GET_Y_LPARAM(LPARAM v) { return int16_t(HIWORD(uintptr_t(v))); }
