// Icons: pictures with a transparency mask, as the host makes them from the image bytes of .ico and cursor
// resources (a BITMAPINFOHEADER whose height counts the XOR rows and the AND rows, the colour table, the XOR
// rows, then the 1-bit AND rows, both bottom-up) and draws them. An icon and a cursor are one kind of object
// here, as on the host: a token of this module's registry holding a 1-bit mask (set: transparent), a colour
// bitmap of 32 bits and a hot spot. A token that names nothing is refused.
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/types.h"
#include "platform/window/window.h"

using HICON = HCURSOR;

struct ICONINFO {
    BOOL fIcon; // TRUE icon (hot spot in the middle), FALSE cursor
    DWORD xHotspot, yHotspot;
    HBITMAP hbmMask; // 1-bit
    HBITMAP hbmColor;
};

constexpr UINT LR_DEFAULTCOLOR = 0x0000, LR_MONOCHROME = 0x0001, LR_DEFAULTSIZE = 0x0040;
constexpr UINT DI_MASK = 0x0001, DI_IMAGE = 0x0002, DI_NORMAL = 0x0003;
constexpr DWORD kIconResourceVersion = 0x00030000;

// An icon or cursor from one image's bytes (for a cursor, two u16 of the hot spot come first). Width and
// height 0 keep the image's own size (its header's height halved), others stretch it. Null when the bytes are
// not a whole image: shorter than its header, colour table and rows, a PNG image, compression other than
// BI_RGB, a bit count other than 1, 4, 8, 16, 24 or 32, a side of 0 or above 1024, or a version other than
// 0x30000.
HICON CreateIconFromResourceEx(const BYTE *bits, DWORD size, BOOL icon, DWORD version, int width, int height,
                               UINT flags);
HICON CreateIconFromResource(const BYTE *bits, DWORD size, BOOL icon, DWORD version);
// An icon from copies of the two bitmaps (the colour one may be null: a mask of twice the height then holds
// the AND rows above the XOR rows, as the host's monochrome cursors do).
HICON CreateIconIndirect(const ICONINFO *info);
// Copies of the icon's bitmaps, which the caller deletes.
BOOL GetIconInfo(HICON icon, ICONINFO *info);
HICON CopyIcon(HICON icon);
BOOL DestroyIcon(HICON icon);
bool IsIconToken(HICON icon);
size_t CountLiveIcons();

// Draws the icon at (x, y), stretched to width x height (0: its own size): DI_MASK ANDs the mask on,
// DI_IMAGE XORs the image on (copies it where the mask is clear, into an indexed bitmap), DI_NORMAL both.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flickerFree,
                UINT flags);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
