// Drawing: bitmaps, device contexts, raster operations, palettes, regions, pens, brushes, shapes and text, in
// the host's own vocabulary. Everything is drawn by our own raster, exactly and the same way every time, at
// 1, 4, 8, 16 (5-5-5), 24 and 32 bits per pixel. Indexed bitmaps hold palette indices and raster operations
// act on those indices; direct bitmaps hold pixel values and operations act on the values.
//
// Objects (bitmaps, pens, brushes, fonts, palettes, regions) and contexts are tokens of this module's
// registry: a token that names nothing, or names an object of another kind, is refused. Window contexts
// (GetDC, BeginPaint) draw into the window's framebuffer; ReleaseDC and GdiFlush present what was drawn at
// once, so a busy loop shows its steps.
#pragma once

#include "platform/types.h"

#include <memory>
#include <utility>
#include <vector>

struct HDC__;
using HDC = HDC__ *; // a drawing context
struct HGDIOBJ__ {};
using HGDIOBJ = HGDIOBJ__ *; // any drawing object
struct HBITMAP__ : HGDIOBJ__ {};
using HBITMAP = HBITMAP__ *;
struct HPEN__ : HGDIOBJ__ {};
using HPEN = HPEN__ *;
struct HBRUSH__ : HGDIOBJ__ {};
using HBRUSH = HBRUSH__ *;
struct HFONT__ : HGDIOBJ__ {};
using HFONT = HFONT__ *;
struct HPALETTE__ : HGDIOBJ__ {};
using HPALETTE = HPALETTE__ *;
struct HRGN__ : HGDIOBJ__ {};
using HRGN = HRGN__ *;

// Colours: 0x00BBGGRR; PALETTEINDEX names an entry of the selected palette, PALETTERGB asks for the nearest.
using COLORREF = DWORD;
constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(BYTE(r) | (WORD(BYTE(g)) << 8) | (DWORD(BYTE(b)) << 16));
}
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }
constexpr COLORREF PALETTEINDEX(WORD i) { return 0x01000000 | i; }
constexpr COLORREF PALETTERGB(int r, int g, int b) { return 0x02000000 | RGB(r, g, b); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

struct SIZE {
    int32_t cx, cy;
};

// Records of bitmaps and palettes, laid out as the host lays them in memory.
// RGBQUAD, BITMAPINFOHEADER and BI_RGB are in platform/types.h, shared with the imaging library.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
struct BITMAPFILEHEADER { // stored little-endian; 14 bytes on disk (read it by offset, not by this record)
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1, bfReserved2;
    DWORD bfOffBits;
};
struct BITMAP {
    int32_t bmType;
    int32_t bmWidth;
    int32_t bmHeight;
    int32_t bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void *bmBits; // DIB sections only
};
struct PALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
};
struct LOGPALETTE {
    WORD palVersion; // 0x300
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth; // x is the width
    COLORREF lopnColor;
};
struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    uintptr_t lbHatch; // BS_PATTERN: the bitmap
};
constexpr int LF_FACESIZE = 32;
struct LOGFONT {
    int32_t lfHeight; // negative: character height in pixels; positive: cell height; 0: a default size
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight; // 400 normal, 700 bold
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE]; // Windows-1252
};
struct TEXTMETRIC {
    int32_t tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth,
        tmMaxCharWidth, tmWeight, tmOverhang, tmDigitizedAspectX, tmDigitizedAspectY;
    BYTE tmFirstChar, tmLastChar, tmDefaultChar, tmBreakChar, tmItalic, tmUnderlined, tmStruckOut,
        tmPitchAndFamily, tmCharSet;
};

// Raster operations (the host's values: a contract with plug-ins and scripts). Bits 16-23 of a ternary
// operation are its truth table: bit (P << 2 | S << 1 | D) is the result for pattern P, source S, destination
// D.
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6,
                MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09,
                PATINVERT = 0x005A0049, DSTINVERT = 0x00550009, BLACKNESS = 0x00000042,
                WHITENESS = 0x00FF0062, DSna = 0x00220326;
// Mixes of pens and brushes with the destination (SetROP2): the low four bits of code - 1 are the truth
// table, bit (P << 1 | D).
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5,
              R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
              R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;

constexpr int TRANSPARENT = 1, OPAQUE = 2;                          // background modes
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, // stretch modes: the first three drop
    HALFTONE = 4;                                                   // pixels, HALFTONE averages them
constexpr int ALTERNATE = 1, WINDING = 2;                           // polygon fill modes
constexpr int FLOODFILLBORDER = 0, FLOODFILLSURFACE = 1;

// Pens and brushes
constexpr UINT PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
               PS_INSIDEFRAME = 6;
constexpr UINT BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
              HS_DIAGCROSS = 5;

// Stock objects
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
              NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, SYSTEM_FONT = 13,
              DEFAULT_PALETTE = 15;

// Object kinds (GetObjectType)
constexpr DWORD OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_PAL = 5, OBJ_FONT = 6, OBJ_BITMAP = 7,
                OBJ_REGION = 8, OBJ_MEMDC = 10;

// Bitmaps
constexpr DWORD BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;
constexpr DWORD CBM_INIT = 4;

// Palettes
constexpr BYTE PC_RESERVED = 0x01, PC_EXPLICIT = 0x02, PC_NOCOLLAPSE = 0x04;
constexpr UINT GDI_ERROR = 0xFFFFFFFF;

// Regions
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
constexpr int ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3; // region kinds

// Text
constexpr UINT TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0,
               TA_BOTTOM = 8, TA_BASELINE = 24;
constexpr int FW_NORMAL = 400, FW_BOLD = 700;
constexpr UINT ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004;
constexpr UINT DT_TOP = 0x0000, DT_LEFT = 0x0000, DT_CENTER = 0x0001, DT_RIGHT = 0x0002, DT_VCENTER = 0x0004,
               DT_BOTTOM = 0x0008, DT_WORDBREAK = 0x0010, DT_SINGLELINE = 0x0020, DT_EXPANDTABS = 0x0040,
               DT_NOCLIP = 0x0100, DT_CALCRECT = 0x0400, DT_NOPREFIX = 0x0800;

// Device capabilities
constexpr int HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14,
              NUMCOLORS = 24, RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90, SIZEPALETTE = 104,
              NUMRESERVED = 106, COLORRES = 108;
constexpr int RC_BITBLT = 0x0001, RC_PALETTE = 0x0100, RC_DIBTODEV = 0x0200, RC_STRETCHBLT = 0x0800,
              RC_STRETCHDIB = 0x2000;

// Objects
HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object); // the object it replaces; a region is copied as the clip
                                              // (the answer is then its kind); null on failure
BOOL DeleteObject(HGDIOBJ object);            // a stock object is kept: TRUE; one still selected: FALSE
int GetObject(HGDIOBJ object, int size, void *buffer); // BITMAP, LOGPEN, LOGBRUSH, LOGFONT, WORD count
DWORD GetObjectType(HGDIOBJ object);                   // 0 for a token that names nothing
HGDIOBJ GetCurrentObject(HDC dc, UINT kind);           // OBJ_PEN, OBJ_BRUSH, OBJ_PAL, OBJ_FONT, OBJ_BITMAP

// Contexts. CreateDC and CreateIC accept "DISPLAY" only: a context on the screen that answers questions,
// draws nowhere, and reads (as a source of BitBlt) as black with every visible window's client area where
// it stands. A memory context starts with a 1 x 1 mono bitmap selected.
HDC CreateCompatibleDC(HDC dc);
HDC CreateDC(const char *driver, const char *device, const char *output, const void *init);
HDC CreateIC(const char *driver, const char *device, const char *output, const void *init);
BOOL DeleteDC(HDC dc);
HDC GetDC(HWND window); // the window's client area; null window: the screen
int ReleaseDC(HWND window, HDC dc);
BOOL GdiFlush(); // presents every window drawn into since the last flush
HWND WindowFromDC(HDC dc);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved); // negative: relative to the last save
int GetDeviceCaps(HDC dc, int index);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int mix);
int GetROP2(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
// Origins: logical (x, y) lands on device (x - window origin + viewport origin). No scaling.
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT *previous);
BOOL GetViewportOrgEx(HDC dc, POINT *origin);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT *previous);
BOOL GetWindowOrgEx(HDC dc, POINT *origin);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT *previous);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT *previous);
BOOL DPtoLP(HDC dc, POINT *points, int count);
BOOL LPtoDP(HDC dc, POINT *points, int count);
// Clipping: the clip region is in device coordinates.
int SelectClipRgn(HDC dc, HRGN region); // null removes the clip
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int GetClipBox(HDC dc, RECT *rect);  // logical coordinates
int GetClipRgn(HDC dc, HRGN region); // 1 with a clip, 0 without, -1 on error
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC dc, int dx, int dy);
BOOL PtVisible(HDC dc, int x, int y);

// Bitmaps
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                     const void *bits);                        // rows of
                                                               // WORD multiples
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height); // the display depth (mono for a memory DC
                                                               // holding its first bitmap)
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER *header, DWORD init, const void *bits,
                       const BITMAPINFO *info, UINT usage);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO *info, UINT usage, void **bits, void *section,
                         DWORD offset);
// Rows in DIB order (bottom-up unless the height is negative), each a multiple of 4 bytes. With a null bits
// pointer GetDIBits fills the header (image size, colour count) and, up to 8 bits, the colour table.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void *bits, BITMAPINFO *info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void *bits, const BITMAPINFO *info,
              UINT usage);
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT start,
                      UINT lines, const void *bits, const BITMAPINFO *info, UINT usage);
// For a writer that makes a whole picture of 8-bit indices in place of SetDIBitsToDevice at (0, 0) into a
// memory context: the rows of its bitmap, top first, rowBytes apart (GetBitmapBits' layout), and in lookup
// the 256 values the indices of the DIB described by info take there. Null when such a write would be more
// than that lookup: a DIB of another depth, a context that clips or moves its drawing, rows laid out
// otherwise. The rows are the bitmap's until it is deselected or deleted.
uint8_t *GetDIBitsWriteLookup(HDC dc, const BITMAPINFO *info, UINT usage, uint32_t *lookup, long *rowBytes);
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const void *bits, const BITMAPINFO *info, UINT usage, DWORD rop);
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD *colors);
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD *colors);
long GetBitmapBits(HBITMAP bitmap, long size, void *bits); // rows top first, WORD multiples
long SetBitmapBits(HBITMAP bitmap, DWORD size, const void *bits);
// A band of rows, first .. first + count - 1 counted from the top, in GetBitmapBits' layout: the bytes
// copied, 0 when the band does not lie inside the bitmap.
long GetBitmapRows(HBITMAP bitmap, int first, int count, void *bits);
long SetBitmapRows(HBITMAP bitmap, int first, int count, const void *bits);
BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE *size);
// Rectangles of pixels, in GetBitmapBits' layout, between a bitmap and a buffer of its rows from the top
// (size bytes, whole rows): each rectangle's bytes at the same place in both (pixels narrower than a byte
// take the bytes they share). Rectangles are clipped to the bitmap and the buffer's rows; false when the
// buffer is not whole rows of the bitmap.
BOOL GetBitmapRects(HBITMAP bitmap, const RECT *rects, int count, void *bits, long size);
BOOL SetBitmapRects(HBITMAP bitmap, const RECT *rects, int count, const void *bits, long size);
// Pixel storage made without clearing it first (a bitmap's own is filled when it is made; storage exchanged
// with it is written before it is read): a megabyte cleared only to be overwritten is a pass for nothing.
template <class T> struct UnclearedAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UnclearedAllocator<U>; };
    UnclearedAllocator() = default;
    template <class U> UnclearedAllocator(const UnclearedAllocator<U> &) {}
    template <class U> void construct(U *p) { ::new (static_cast<void *>(p)) U; }
    template <class U, class... Args> void construct(U *p, Args &&...args) {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelStorage = std::vector<uint8_t, UnclearedAllocator<uint8_t>>;
// Exchanges the bitmap's pixels with storage of their size, in one step whatever the size: the bitmap then
// shows what the storage held, as GetBitmapBits lays its rows out, and the storage holds what the bitmap
// showed. Only for a bitmap whose own rows are laid out so (rows top first, each of GetBitmapBits' length),
// that is no DIB section (its bits are its caller's) and is selected into no context (a context's writer
// may hold its rows); false, and nothing exchanged, for any other bitmap or storage of another size.
BOOL ExchangeBitmapPixels(HBITMAP bitmap, PixelStorage &pixels);
// A count that moves on with every write into the bitmap: each drawing call through a context it is
// selected into, SetBitmapBits, SetBitmapRows, SetBitmapRects, SetDIBits and ExchangeBitmapPixels. While it
// stands still, the bitmap's pixels are as they were (a DIB section's writes through its own bits aside).
// Counts of two bitmaps never meet; 0 for a token that names no bitmap.
uint64_t GetBitmapChangeCount(HBITMAP bitmap);
// Bytes of one row of a DIB, width first: ((bits x width + 31) / 32) x 4. 0 for a width or depth that
// cannot be.
DWORD DibRowBytes(int width, int bitsPerPixel);
// The header of a 32-bit DIB of width x height with rows top first (pixels 0x00RRGGBB, no colour table),
// as the calls above take it to move pixels between a bitmap and a buffer of its own.
BITMAPINFO TopDownDibInfo32(int width, int height);

// Raster operations between contexts
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop); // negative sizes mirror
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
             HBITMAP mask, int maskX, int maskY,
             DWORD rop); // rop: foreground (mask 1) in bits 16-23, background in 24-31

// Palettes
HPALETTE CreatePalette(const LOGPALETTE *palette);
HPALETTE CreateHalftonePalette(HDC dc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY *entries);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY *entries);
BOOL AnimatePalette(HPALETTE palette, UINT start, UINT count,
                    const PALETTEENTRY *entries); // PC_RESERVED only
BOOL ResizePalette(HPALETTE palette, UINT count);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color); // ties go to the first entry
COLORREF GetNearestColor(HDC dc, COLORREF color);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
UINT RealizePalette(HDC dc); // entries changed in the system palette (8-bit displays), else 0
BOOL UnrealizeObject(HGDIOBJ object);
BOOL UpdateColors(HDC dc);
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY *entries);
UINT GetSystemPaletteUse(HDC dc);

// Regions (device coordinates)
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT *rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT *rect);
HRGN CreatePolygonRgn(const POINT *points, int count, int fillMode);
HRGN CreateRgnFromMask(HBITMAP mask, int x, int y); // the set bits of a 1-bit bitmap placed at (x, y)
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
BOOL EqualRgn(HRGN a, HRGN b);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int GetRgnBox(HRGN region, RECT *rect);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT *rect);
int GetRegionRects(HRGN region, RECT *rects, int capacity); // bands top to bottom; the count of all
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);
BOOL InvertRgn(HDC dc, HRGN region);
BOOL PaintRgn(HDC dc, HRGN region);

// Pens, brushes and patterns. An 8 x 8 pattern brush repeats from the brush origin.
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN *pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap); // the bitmap is copied (its top-left 8 x 8 pixels)
HBRUSH CreateBrushIndirect(const LOGBRUSH *brush);
HBRUSH CreateDIBPatternBrushPt(const void *packedDib, UINT usage);

// Shapes. Filled shapes cover the pixels whose centres lie inside, so a rectangle (l, t, r, b) covers
// columns l to r - 1 and rows t to b - 1; outlines are drawn with the pen inside that area. Lines leave out
// their last pixel.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL MoveToEx(HDC dc, int x, int y, POINT *previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL GetCurrentPositionEx(HDC dc, POINT *point);
BOOL Polyline(HDC dc, const POINT *points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Polygon(HDC dc, const POINT *points, int count);
BOOL PolyPolygon(HDC dc, const POINT *points, const int *counts, int polygons);
int FillRect(HDC dc, const RECT *rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT *rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT *rect);
BOOL DrawFocusRect(HDC dc, const RECT *rect);
BOOL FloodFill(HDC dc, int x, int y, COLORREF border);
BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF color, UINT kind);

// Fonts and text (Windows-1252 strings)
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                 DWORD quality, DWORD pitchAndFamily, const char *face);
HFONT CreateFontIndirect(const LOGFONT *font);
BOOL TextOut(HDC dc, int x, int y, const char *text, int length);
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT *rect, const char *text, UINT length,
                const int *advances);
int DrawText(HDC dc, const char *text, int length, RECT *rect, UINT format); // the height of the text
BOOL GetTextExtentPoint32(HDC dc, const char *text, int length, SIZE *size);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC *metrics);
int GetTextFace(HDC dc, int size, char *face);
BOOL GetCharWidth32(HDC dc, UINT first, UINT last, int *widths);

// Rectangles
BOOL SetRect(RECT *rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT *rect);
BOOL IsRectEmpty(const RECT *rect);
BOOL PtInRect(const RECT *rect, POINT point);
BOOL IntersectRect(RECT *dest, const RECT *a, const RECT *b);
BOOL UnionRect(RECT *dest, const RECT *a, const RECT *b);
BOOL OffsetRect(RECT *rect, int dx, int dy);
BOOL InflateRect(RECT *rect, int dx, int dy);
BOOL EqualRect(const RECT *a, const RECT *b);

// Kept drawings: a caller whose drawing of a rectangle reaches nothing outside it, and whose pixels follow
// from its key, the colours given (as the context resolves them) and the pixels under the rectangle, asks
// PutKeptDrawing first. 1: the same drawing over the same pixels was kept, and its pixels are written. 0: it
// draws, then calls KeepDrawing with the same context, which keeps what it drew. Everything is compared in
// full, so a change anywhere makes a drawing anew; only rectangles wholly inside the clip of a surface of 8
// bits or more are kept.
int PutKeptDrawing(HDC dc, const RECT *rect, const void *key, UINT keySize, const COLORREF *colors,
                   int colorCount);
void KeepDrawing(HDC dc);
void ForgetKeptDrawings();

// The module as a whole. Window contexts are wired into the window module on first use of any call here;
// GraphicsInit does it at once. Objects left at shutdown are counted and freed.
void GraphicsInit();
void GraphicsShutdown();
size_t CountLiveGraphicsObjects(); // objects and contexts, stock objects not counted
