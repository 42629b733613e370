// Drawing objects: the registry of tokens, stock objects, pens and brushes, selection into contexts,
// deletion and the description of an object (GetObject). Also the rectangle helpers.
#include "platform/graphics/graphics_internal.h"
#include "platform/graphics/graphics_tokens.h"

#include <algorithm>
#include <cstring>

namespace gfx {
namespace {

// Objects by token: every drawing call finds its context's pen, brush, font and bitmap here. Made before
// anything runs (so a lookup checks no guard) and gone after everything else.
constinit TokenTable<Object, 256> g_objects;
TokenTable<Object, 256> &Objects() { return g_objects; }

// Tokens rather than pointers, indexed by the stock constant. A slot stays null until
// GetStockObject first needs it.
std::array<HGDIOBJ, 16> g_stock{};
HBITMAP g_defaultBitmap = nullptr;
// Raised by 16 before each use, so the first token is 0x10010 and no token is null. It is not
// wound back by DeleteAllObjects, so a token from before the clearing does not come to name a
// newer object.
uintptr_t g_nextToken = 0x10000;

HGDIOBJ MakeStock(int index);

} // namespace

uintptr_t NextToken() {
    g_nextToken += 16;
    return g_nextToken;
}

HGDIOBJ Register(std::unique_ptr<Object> object) {
    uintptr_t token = NextToken();
    Objects().Insert(token, std::move(object));
    return reinterpret_cast<HGDIOBJ>(token);
}

Object *FindObject(HGDIOBJ token) { return Objects().Find(reinterpret_cast<uintptr_t>(token)); }

// The kind tag is what makes the cast valid, so each maker must set a kind that matches the type
// it allocates. An unknown token and a token of another kind both give null.
template <class T> T *Find(HGDIOBJ token, DWORD kind) {
    Object *o = FindObject(token);
    return o && o->kind == kind ? static_cast<T *>(o) : nullptr;
}
BitmapObject *FindBitmap(HBITMAP b) { return Find<BitmapObject>(b, OBJ_BITMAP); }
PaletteObject *FindPalette(HPALETTE p) { return Find<PaletteObject>(p, OBJ_PAL); }
RegionObject *FindRegion(HRGN r) { return Find<RegionObject>(r, OBJ_REGION); }
BrushObject *FindBrush(HBRUSH b) { return Find<BrushObject>(b, OBJ_BRUSH); }
PenObject *FindPen(HPEN p) { return Find<PenObject>(p, OBJ_PEN); }
FontObject *FindFont(HFONT f) { return Find<FontObject>(f, OBJ_FONT); }

namespace {

// Builds a new object at each call and leaves caching to GetStockObject. An index without a case
// returns null before anything is registered.
HGDIOBJ MakeStock(int index) {
    std::unique_ptr<Object> o;
    auto brush = [](UINT style, COLORREF c) {
        auto b = std::make_unique<BrushObject>();
        b->kind = OBJ_BRUSH;
        b->log = LOGBRUSH{style, c, 0};
        return b;
    };
    auto pen = [](UINT style, COLORREF c) {
        auto p = std::make_unique<PenObject>();
        p->kind = OBJ_PEN;
        p->log = LOGPEN{style, POINT{1, 0}, c};
        return p;
    };
    switch (index) {
    case WHITE_BRUSH: o = brush(BS_SOLID, 0xFFFFFF); break;
    case LTGRAY_BRUSH: o = brush(BS_SOLID, 0xC0C0C0); break;
    case GRAY_BRUSH: o = brush(BS_SOLID, 0x808080); break;
    case DKGRAY_BRUSH: o = brush(BS_SOLID, 0x404040); break;
    case BLACK_BRUSH: o = brush(BS_SOLID, 0); break;
    case NULL_BRUSH: o = brush(BS_NULL, 0); break;
    case WHITE_PEN: o = pen(PS_SOLID, 0xFFFFFF); break;
    case BLACK_PEN: o = pen(PS_SOLID, 0); break;
    case NULL_PEN: o = pen(PS_NULL, 0); break;
    case SYSTEM_FONT: {
        auto f = std::make_unique<FontObject>();
        f->kind = OBJ_FONT;
        f->log.lfHeight = 16;
        f->log.lfWeight = FW_BOLD;
        std::strcpy(f->log.lfFaceName, "System");
        o = std::move(f);
        break;
    }
    case DEFAULT_PALETTE: {
        auto p = std::make_unique<PaletteObject>();
        p->kind = OBJ_PAL;
        const auto &sys = SystemPalette();
        // Packs the 20 static colours together: system entries 0-9 become palette entries 0-9, and
        // 246-255 become 10-19. They are copied as the system palette stands at this moment.
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255})
            p->entries.push_back(PALETTEENTRY{sys[i].rgbRed, sys[i].rgbGreen, sys[i].rgbBlue, 0});
        o = std::move(p);
        break;
    }
    default: return nullptr;
    }
    // The mark keeps the object out of CountObjects, makes DeleteObject leave it in place and
    // makes the palette editing calls refuse it.
    o->stock = true;
    return Register(std::move(o));
}

} // namespace

HPALETTE DefaultPalette() { return static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)); }

HBITMAP DefaultBitmap() {
    if (!g_defaultBitmap) {
        g_defaultBitmap = NewBitmap(1, 1, 1, true, false);
        // Being stock lets this one bitmap sit in many memory contexts at once, which SelectObject
        // refuses for ordinary bitmaps.
        FindBitmap(g_defaultBitmap)->stock = true;
    }
    return g_defaultBitmap;
}

size_t CountObjects() {
    size_t n = 0;
    Objects().ForEach([&](uintptr_t, const Object *o) { n += o->stock ? 0 : 1; });
    return n;
}

// The cached tokens must be dropped with the table. DefaultBitmap checks only for null, so a token
// left behind would be handed out although it finds nothing.
void DeleteAllObjects() {
    Objects().Clear();
    g_stock.fill(nullptr);
    g_defaultBitmap = nullptr;
}

} // namespace gfx

using namespace gfx;

HGDIOBJ GetStockObject(int index) {
    if (index < 0 || index >= int(g_stock.size())) return nullptr;
    // The cached token is looked up again, so a stock object that has left the table is made anew
    // under a new token. For an index MakeStock does not know, the slot stays null and each call
    // tries again.
    if (!g_stock[index] || !FindObject(g_stock[index])) g_stock[index] = MakeStock(index);
    return g_stock[index];
}

// The object table is asked first and the contexts second; a token found in neither gives 0.
DWORD GetObjectType(HGDIOBJ object) {
    if (Object *o = FindObject(object)) return o->kind;
    if (Dc *dc = FindDc(reinterpret_cast<HDC>(object)))
        return dc->kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
    return 0;
}

// Puts the object in the context's slot for its kind and returns the token that was there, which
// the caller can select back later. Null means the context or object was not found, or the kind or
// bitmap was refused; the context is then unchanged.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    Dc *dc = FindDc(hdc);
    Object *o = FindObject(object);
    if (!dc || !o) return nullptr;
    DcState &s = dc->s;
    HGDIOBJ old = nullptr;
    switch (o->kind) {
    case OBJ_PEN: old = s.pen, s.pen = static_cast<HPEN>(object); break;
    case OBJ_BRUSH: old = s.brush, s.brush = static_cast<HBRUSH>(object); break;
    case OBJ_FONT: old = s.font, s.font = static_cast<HFONT>(object); break;
    case OBJ_PAL: return SelectPalette(hdc, static_cast<HPALETTE>(object), FALSE);
    case OBJ_REGION:
        // The result here is the region kind returned by SelectClipRgn, dressed as a handle. It is
        // not a token and cannot be selected back.
        return reinterpret_cast<HGDIOBJ>(uintptr_t(SelectClipRgn(hdc, static_cast<HRGN>(object))));
    case OBJ_BITMAP: {
        if (dc->kind != DcKind::Memory) return nullptr;
        auto *b = static_cast<BitmapObject *>(o);
        // Selecting the bitmap already in this context is allowed, and a stock bitmap may be in
        // several.
        if (b->selectedIn > 0 && s.bitmap != object && !b->stock) return nullptr; // one context at a time
        // Lowering the old count before raising the new one keeps reselection neutral: the same
        // bitmap goes from 1 to 0 and back to 1. The lookup allows for a previous bitmap that no
        // longer exists.
        if (BitmapObject *previous = FindBitmap(s.bitmap)) previous->selectedIn--;
        b->selectedIn++;
        old = s.bitmap, s.bitmap = static_cast<HBITMAP>(object);
        s.clipped = false; // a new surface: the clip starts anew
        s.clip = RegionData{};
        break;
    }
    default: return nullptr;
    }
    return old;
}

BOOL DeleteObject(HGDIOBJ object) {
    Object *o = FindObject(object);
    if (!o) return FALSE;
    // Deleting a stock object reports success but leaves it registered, so its token goes on
    // working.
    if (o->stock) return TRUE;
    if (o->kind != OBJ_REGION && IsSelectedAnywhere(object)) return FALSE; // a clip is a copy of its region
    // Ownership passes from the table to this local, so the token finds nothing from here on while
    // the object lives until the function returns.
    std::unique_ptr<Object> gone = Objects().Remove(reinterpret_cast<uintptr_t>(object));
    // The region's arrays are offered to the spare list before the object is destroyed, so that a
    // later region can reuse their storage.
    if (gone->kind == OBJ_REGION) KeepRegionStorage(static_cast<RegionObject *>(gone.get())->data);
    return TRUE; // the object goes once the table is in order
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT kind) {
    Dc *dc = FindDc(hdc);
    if (!dc) return nullptr;
    switch (kind) {
    case OBJ_PEN: return dc->s.pen;
    case OBJ_BRUSH: return dc->s.brush;
    case OBJ_FONT: return dc->s.font;
    case OBJ_PAL: return dc->s.palette;
    case OBJ_BITMAP: return dc->s.bitmap;
    }
    return nullptr;
}

// Returns the bytes the description takes, or 0 on failure. A null buffer asks for the size alone;
// a buffer that is too small gets nothing, not a part. Regions have no description and give 0.
int GetObject(HGDIOBJ object, int size, void *buffer) {
    Object *o = FindObject(object);
    if (!o || size < 0) return 0;
    auto give = [&](const void *record, int bytes) {
        if (!buffer) return bytes;
        if (size < bytes) return 0;
        std::memcpy(buffer, record, size_t(bytes));
        return bytes;
    };
    switch (o->kind) {
    case OBJ_BITMAP: {
        auto *b = static_cast<BitmapObject *>(o);
        const Surface &s = b->surface;
        // rows of a DIB section are whole double words, those of other bitmaps whole words
        int32_t rowBytes =
            b->dibSection ? int32_t(DibRowBytes(s.width, s.bpp)) : int32_t(((s.width * s.bpp + 15) / 16) * 2);
        // For a bitmap 9 pixels wide at 8 bits, the row is ((72 + 15) / 16) * 2 = 10 bytes, or 12
        // in a DIB section. The pixel pointer is given for DIB sections only and points into the
        // bitmap's own storage, so it must not outlive the bitmap.
        BITMAP info{0,
                    s.width,
                    s.height,
                    rowBytes,
                    1,
                    WORD(s.bpp),
                    b->dibSection ? static_cast<void *>(b->pixels.data()) : nullptr};
        return give(&info, sizeof info);
    }
    case OBJ_PEN: return give(&static_cast<PenObject *>(o)->log, sizeof(LOGPEN));
    case OBJ_BRUSH: return give(&static_cast<BrushObject *>(o)->log, sizeof(LOGBRUSH));
    case OBJ_FONT: return give(&static_cast<FontObject *>(o)->log, sizeof(LOGFONT));
    case OBJ_PAL: {
        // A palette is described by its entry count alone, as one WORD; GetPaletteEntries gives
        // the colours.
        WORD count = WORD(static_cast<PaletteObject *>(o)->entries.size());
        return give(&count, sizeof count);
    }
    }
    return 0;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    LOGPEN log{UINT(style), POINT{width, 0}, color};
    return CreatePenIndirect(&log);
}

HPEN CreatePenIndirect(const LOGPEN *pen) {
    // The style is unsigned, so a negative one passed to CreatePen arrives as a huge value and is
    // refused here too.
    if (!pen || pen->lopnStyle > PS_INSIDEFRAME) return nullptr;
    auto p = std::make_unique<PenObject>();
    p->kind = OBJ_PEN;
    p->log = *pen;
    // Widths of zero or less become 1, and GetObject then reports the width as 1.
    if (p->log.lopnWidth.x < 1) p->log.lopnWidth.x = 1;
    return static_cast<HPEN>(Register(std::move(p)));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    LOGBRUSH log{BS_SOLID, color, 0};
    return CreateBrushIndirect(&log);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    LOGBRUSH log{BS_HATCHED, color, uintptr_t(hatch)};
    return CreateBrushIndirect(&log);
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    // For a pattern, lbHatch carries the bitmap's token, which CreateBrushIndirect turns back into
    // a handle.
    LOGBRUSH log{BS_PATTERN, 0, reinterpret_cast<uintptr_t>(bitmap)};
    return CreateBrushIndirect(&log);
}

// Hatches and patterns are worked out here into an 8 x 8 cell, stored row by row. Any early return
// drops the unfinished brush before it has a token.
HBRUSH CreateBrushIndirect(const LOGBRUSH *brush) {
    if (!brush) return nullptr;
    auto b = std::make_unique<BrushObject>();
    b->kind = OBJ_BRUSH;
    b->log = *brush;
    switch (brush->lbStyle) {
    case BS_SOLID:
    case BS_NULL: break;
    case BS_HATCHED: {
        int hatch = int(brush->lbHatch);
        // The check must come before the loop, since the hatch number indexes the six entries of
        // on[].
        if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                // The lines are the bottom row, the last column and the two diagonals. At x = 5, y
                // = 2 only d holds (5 == 7 - 2), so cell 21 is set for HS_BDIAGONAL and
                // HS_DIAGCROSS alone.
                bool h = y == 7, v = x == 7, f = x == y, d = x == 7 - y;
                bool on[] = {h, v, f, d, h || v, f || d};
                b->bits[size_t(y * 8 + x)] = on[hatch];
            }
        break;
    }
    case BS_PATTERN: {
        BitmapObject *source = FindBitmap(reinterpret_cast<HBITMAP>(brush->lbHatch));
        if (!source) return nullptr;
        const Surface &s = source->surface;
        b->mono = s.bpp == 1;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                // A bitmap smaller than the cell repeats: at width 3, column 5 reads column 2. Of
                // a larger one only the first 8 columns and rows are used. The max keeps the
                // remainder from dividing by zero.
                uint32_t v = ReadPixel(s, x % std::max(1, s.width), y % std::max(1, s.height));
                // Only the low byte of the pixel value fits here, so the colour is kept beside it
                // for deeper bitmaps.
                b->bits[size_t(y * 8 + x)] = uint8_t(v);
                b->colors[size_t(y * 8 + x)] = ValueToRgb(s, v);
            }
        break;
    }
    default: return nullptr;
    }
    return static_cast<HBRUSH>(Register(std::move(b)));
}

HBRUSH CreateDIBPatternBrushPt(const void *packedDib, UINT usage) {
    if (!packedDib || usage != DIB_RGB_COLORS) return nullptr;
    const auto *info = static_cast<const BITMAPINFO *>(packedDib);
    HBITMAP bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    if (!bitmap) return nullptr;
    const BITMAPINFOHEADER &h = info->bmiHeader;
    // A biClrUsed of zero means a full table. With 8 bits and a 40-byte header, the pixels start
    // at 40 + 4 * 256 = 1064; above 8 bits no table is counted.
    int colors = h.biBitCount <= 8 ? int(h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount) : 0;
    const uint8_t *bits = reinterpret_cast<const uint8_t *>(packedDib) + h.biSize + 4 * colors;
    // A negative height marks rows stored top first; the number of lines is its size.
    int lines = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    SetDIBits(nullptr, bitmap, 0, UINT(lines), bits, info, DIB_RGB_COLORS);
    HBRUSH brush = CreatePatternBrush(bitmap);
    if (brush) FindBrush(brush)->mono = false; // a DIB pattern keeps its own colours
    // The bitmap was only a way to read the pixels. The brush has its own copy of the cell by now,
    // so the bitmap goes whether or not the brush was made.
    DeleteObject(bitmap);
    return brush;
}

void GraphicsInit() { EnsureWired(); }

// Rectangles
BOOL SetRect(RECT *r, int left, int top, int right, int bottom) {
    if (!r) return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}
BOOL SetRectEmpty(RECT *r) { return SetRect(r, 0, 0, 0, 0); }
// A null rectangle counts as empty, and so does one whose edges are reversed.
BOOL IsRectEmpty(const RECT *r) { return !r || r->right <= r->left || r->bottom <= r->top; }
// The right and bottom edges lie outside: a rectangle from 0 to 10 holds 9 but not 10.
BOOL PtInRect(const RECT *r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL IntersectRect(RECT *dest, const RECT *a, const RECT *b) {
    if (!dest || !a || !b) return FALSE;
    // Built in a local first, so dest may be the same rectangle as a or b.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    // Rectangles that only touch have no common part: 0-10 and 10-20 give left 10 and right 10,
    // which is stored as all zeros.
    if (IsRectEmpty(&r)) r = RECT{0, 0, 0, 0};
    *dest = r;
    return !IsRectEmpty(&r);
}
// An empty rectangle adds nothing, wherever it lies, so the other is copied as it is. Two empty
// ones give all zeros and FALSE.
BOOL UnionRect(RECT *dest, const RECT *a, const RECT *b) {
    if (!dest || !a || !b) return FALSE;
    if (IsRectEmpty(a))
        *dest = *b;
    else if (IsRectEmpty(b))
        *dest = *a;
    else
        *dest = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                     std::max(a->bottom, b->bottom)};
    if (IsRectEmpty(dest)) *dest = RECT{0, 0, 0, 0};
    return !IsRectEmpty(dest);
}
BOOL OffsetRect(RECT *r, int dx, int dy) {
    if (!r) return FALSE;
    *r = RECT{r->left + dx, r->top + dy, r->right + dx, r->bottom + dy};
    return TRUE;
}
// Negative amounts shrink the rectangle. Shrinking too far leaves reversed edges, which
// IsRectEmpty treats as empty: 0-4 with dx = -3 becomes 3-1.
BOOL InflateRect(RECT *r, int dx, int dy) {
    if (!r) return FALSE;
    *r = RECT{r->left - dx, r->top - dy, r->right + dx, r->bottom + dy};
    return TRUE;
}
// Compares edges, not areas, so two empty rectangles with different edges are unequal. A null on
// either side gives FALSE.
BOOL EqualRect(const RECT *a, const RECT *b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
