// Drawing contexts: memory contexts over a selected bitmap, window contexts over a window's framebuffer (and
// the one BeginPaint hands out for each window), the screen context that answers questions, their state
// (colours, modes, origins, clip region), SaveDC/RestoreDC, device capabilities and presenting what was
// drawn.
#include "platform/display.h"
#include "platform/graphics/graphics_internal.h"
#include "platform/graphics/graphics_tokens.h"
#include "platform/text.h"
#include "platform/window/window_internal.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace gfx {
namespace {

// Contexts by token, like the objects: every drawing call starts by finding its context here.
constinit TokenTable<Dc, 16> g_dcs; // made before anything runs, like the objects' table
TokenTable<Dc, 16> &Dcs() { return g_dcs; }
// Holds the current BeginPaint context of each window. The map decides how long those contexts
// live, so DeleteDC and ReleaseDC leave them alone.
std::map<HWND, HDC> g_paintDcs;
// Windows drawn on since their last flush: MarkWindowDrawn adds them, ReleaseDC takes out its own
// window and GdiFlush takes them all.
std::set<HWND> g_drawn;

// The token is both the table key and the handle's value, so FindDc needs no second lookup. The
// table owns the context; callers hold just the handle.
HDC NewDc(DcKind kind, HWND window) {
    auto dc = std::make_unique<Dc>();
    uintptr_t token = NextToken();
    dc->handle = reinterpret_cast<HDC>(token);
    dc->kind = kind;
    dc->window = window;
    dc->s.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    dc->s.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    dc->s.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    dc->s.palette = DefaultPalette();
    if (kind == DcKind::Memory) {
        dc->s.bitmap = DefaultBitmap();
        // This count is paired with the decrement in ReleaseSelections. RestoreDC relies on it to
        // tell whether a bitmap is already in use by a context.
        FindBitmap(dc->s.bitmap)->selectedIn++;
    }
    // Read before the insert, because dc is empty once it has been moved into the table.
    HDC handle = dc->handle;
    Dcs().Insert(token, std::move(dc));
    return handle;
}

// Only the bitmap is given back, as it is the one selection counted here. For pens, brushes, fonts
// and palettes IsSelectedAnywhere searches the contexts instead.
void ReleaseSelections(Dc *dc) {
    if (BitmapObject *b = FindBitmap(dc->s.bitmap)) b->selectedIn--;
    dc->s.bitmap = nullptr;
}

// Selections have to be released while the context can still be reached, so this comes before its
// table entry goes. An unknown handle is ignored.
void DropDc(HDC handle) {
    Dc *dc = FindDc(handle);
    if (!dc) return;
    ReleaseSelections(dc);
    Dcs().Remove(reinterpret_cast<uintptr_t>(handle));
}

// The context BeginPaint hands out: one for each window, reset each time, dropped with its window.
HDC ProvidePaintDc(HWND window) {
    // Contexts of destroyed windows are collected here, at the next request for any window. erase
    // returns the following entry, so the iterator is advanced by hand only when nothing was
    // removed.
    for (auto it = g_paintDcs.begin(); it != g_paintDcs.end();) {
        if (!IsWindow(it->first))
            DropDc(it->second), it = g_paintDcs.erase(it);
        else
            ++it;
    }
    auto found = g_paintDcs.find(window);
    // The reset is a drop and a new context, so the clip, colours and saved levels of the last
    // paint are gone and the old handle is no longer found.
    if (found != g_paintDcs.end()) DropDc(found->second);
    HDC dc = NewDc(DcKind::Window, window);
    FindDc(dc)->paintDc = true;
    g_paintDcs[window] = dc;
    return dc;
}

// Registers the paint context provider while the globals are being constructed, before any drawing
// call. EnsureWired sets the same function again from CreateCompatibleDC and GetDC.
struct Wiring {
    Wiring() { SetWindowDcProvider(ProvidePaintDc); }
};
Wiring g_wiring;

// One band with two edges is a single rectangle. Two rectangles side by side make one band with
// four edges, which already counts as complex.
int RegionKind(const RegionData &r) {
    if (r.bands.empty()) return NULLREGION;
    return r.bands.size() == 1 && r.bands[0].count == 2 ? SIMPLEREGION : COMPLEXREGION;
}

// A context without a surface, such as a screen context, gives an empty rectangle instead of an
// error, and CurrentClip builds on that.
RECT SurfaceRect(Dc *dc) {
    Surface s;
    if (!SurfaceOf(dc, &s)) return RECT{0, 0, 0, 0};
    return RECT{0, 0, s.width, s.height};
}

// The clip as it stands: the selected region, or the whole surface.
RegionData CurrentClip(Dc *dc) {
    // A selected clip is returned as it is, even where it reaches past the surface. Callers that
    // need it cut, like GetClipBox, do so themselves.
    RECT r = SurfaceRect(dc);
    return dc->s.clipped ? dc->s.clip : RectRegion(r.left, r.top, r.right, r.bottom);
}

// An empty region still sets clipped, and then nothing can be drawn. That differs from clipped
// being false, which opens the whole surface.
int SetClip(Dc *dc, RegionData region) {
    dc->s.clipped = true;
    dc->s.clip = std::move(region);
    return RegionKind(dc->s.clip);
}

// Backs the surface ScreenSurface returns. That surface points into this vector, so its pixels
// last only until the next call refills it.
std::vector<uint8_t> g_screenPixels;

void PaintFramebuffer(const Surface &screen, HWND window) {
    WindowFramebuffer fb;
    POINT origin{0, 0};
    if (!IsWindowVisible(window) || !win::PeekWindowFramebuffer(window, &fb) || !fb.pixels ||
        !ClientToScreen(window, &origin))
        return;
    for (int y = 0; y < fb.height; y++) {
        int sy = origin.y + y;
        if (sy < 0 || sy >= screen.height) continue;
        // Cuts the row to the screen's left and right edges. With origin.x -30, a width of 100 and
        // a screen of 800, x0 is 30 and x1 is min(100, 830) = 100, so 70 pixels land at column 0.
        int x0 = std::max(0, -origin.x), x1 = std::min(fb.width, screen.width - origin.x);
        // The screen row is addressed in bytes and the framebuffer in whole pixels, so only the
        // first offset and the length are multiplied by 4.
        if (x0 < x1)
            std::memcpy(screen.Row(sy) + 4 * size_t(origin.x + x0),
                        fb.pixels + size_t(y) * size_t(fb.stride) + x0, 4 * size_t(x1 - x0));
    }
}

} // namespace

// The screen as a source: black, with every visible window's client area where it stands (windows in the
// order they were made, children over their parents). Made anew at each use.
bool ScreenSurface(Surface *s) {
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // The limit is checked before anything is allocated and keeps the buffer to at most 16384 *
    // 16384 * 4 bytes, which is 1 GiB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    // assign overwrites what the last call left, so windows since moved or closed do not linger
    // and uncovered areas are black.
    g_screenPixels.assign(size_t(width) * size_t(height) * 4, 0);
    *s = Surface{};
    s->width = width, s->height = height, s->bpp = 32;
    s->origin = g_screenPixels.data(), s->stride = ptrdiff_t(width) * 4;
    // The callbacks are passed as plain function pointers and cannot capture s, so they reach the
    // surface through this static, set anew at each call.
    static const Surface *screen = nullptr;
    screen = s;
    EnumWindows(
        [](HWND top, LPARAM) -> BOOL {
            PaintFramebuffer(*screen, top);
            EnumChildWindows(
                top,
                [](HWND child, LPARAM) -> BOOL {
                    PaintFramebuffer(*screen, child);
                    return TRUE;
                },
                0);
            return TRUE;
        },
        0);
    return true;
}

void EnsureWired() { SetWindowDcProvider(ProvidePaintDc); }

Dc *FindDc(HDC handle) { return Dcs().Find(reinterpret_cast<uintptr_t>(handle)); }

// The table's own order is not relied on. Sorting by handle gives the order of creation as long as
// NextToken hands out growing values.
std::vector<Dc *> AllDcs() { // in the order they were made
    std::vector<Dc *> all;
    Dcs().ForEach([&](uintptr_t, Dc *dc) { all.push_back(dc); });
    std::sort(all.begin(), all.end(), [](const Dc *a, const Dc *b) {
        return reinterpret_cast<uintptr_t>(a->handle) < reinterpret_cast<uintptr_t>(b->handle);
    });
    return all;
}

BitmapObject *SelectedBitmapOf(Dc *dc) { return dc ? FindBitmap(dc->s.bitmap) : nullptr; }

// An empty area does not enter the window in g_drawn, so drawing that touched nothing causes no
// flush in ReleaseDC or GdiFlush.
void MarkWindowDrawn(HWND window, const RECT &area, bool keepsSource) {
    if (area.right <= area.left || area.bottom <= area.top) return;
    g_drawn.insert(window);
    win::MarkFramebufferDrawn(window, area, keepsSource);
}

// Saved levels count too: a pen replaced after SaveDC is still held, because RestoreDC may select
// it again.
bool IsSelectedAnywhere(HGDIOBJ object) {
    auto holds = [&](const DcState &s) {
        return s.pen == object || s.brush == object || s.font == object || s.palette == object ||
               s.bitmap == object;
    };
    bool held = false;
    Dcs().ForEach([&](uintptr_t, const Dc *dc) {
        // ForEach is not stopped early, so the remaining contexts are passed over once a holder is
        // found.
        if (held) return;
        held = holds(dc->s) || std::any_of(dc->saved.begin(), dc->saved.end(), holds);
    });
    return held;
}

// Fills in a view of the pixels, not a copy; they still belong to the bitmap or the window. Screen
// contexts have no surface here. When it returns false, the caller's surface has not been touched.
bool SurfaceOf(Dc *dc, Surface *surface) {
    if (!dc) return false;
    Surface &s = *surface;
    if (dc->kind == DcKind::Memory) {
        BitmapObject *b = SelectedBitmapOf(dc);
        if (!b) return false;
        s = b->surface;
        // Device bitmaps take their colours from the system palette as it is at this call, not
        // from what was stored with the bitmap.
        if (b->surface.deviceIndexed) s.colors = SystemPalette().data();
    } else if (dc->kind == DcKind::Window) {
        WindowFramebuffer fb;
        if (!win::PeekWindowFramebuffer(dc->window, &fb) || !fb.pixels || fb.width <= 0 || fb.height <= 0)
            return false;
        s = Surface{};
        s.width = fb.width, s.height = fb.height, s.bpp = 32;
        s.origin = reinterpret_cast<uint8_t *>(fb.pixels);
        // The framebuffer counts its stride in pixels, while a Surface counts bytes.
        s.stride = ptrdiff_t(fb.stride) * 4;
    } else {
        return false;
    }
    return true;
}

namespace {
// Storage of clips gone (of targets, and of contexts restored), for the next targets and clips made.
std::vector<RegionData> g_spareClips;
constexpr size_t kSpareClipsKept = 16;

// Spare clips are emptied before they are stored, so the clip received is an empty region that may
// already have room. With none in stock the clip stays unchanged.
void TakeSpareClip(RegionData &clip) {
    if (g_spareClips.empty()) return;
    clip = std::move(g_spareClips.back());
    g_spareClips.pop_back();
}
void KeepSpareClip(RegionData &clip) {
    // Beyond sixteen spares, or when the clip has no storage worth keeping, it is left to its
    // owner. Otherwise its contents are moved away and it must be filled again before use.
    if (g_spareClips.size() >= kSpareClipsKept || clip.xs.capacity() == 0) return;
    clip.Clear();
    g_spareClips.push_back(std::move(clip));
}
} // namespace

Target::Target() { TakeSpareClip(clip); }
Target::Target(const Surface &s, const RegionData &c) : Target() {
    surface = s;
    clip.bands.assign(c.bands.begin(), c.bands.end());
    clip.xs.assign(c.xs.begin(), c.xs.end());
}
// Reports the drawing when the target goes out of scope: the exact area if one was told, otherwise
// the box of the clip. This has to come before the clip is given up, since the box is read from
// it.
Target::~Target() {
    if (window)
        MarkWindowDrawn(window,
                        told           ? drawn
                        : clip.Empty() ? RECT{0, 0, 0, 0}
                                       : RegionBox(clip),
                        keepsSource);
    KeepSpareClip(clip);
}

// Prepares a surface with a clip that lies wholly inside it, so drawing code can trust the clip as
// its bounds. With draws false, no window is marked and no change is counted, which suits
// questions like PtVisible.
bool TargetOf(Dc *dc, Target *t, bool draws) {
    if (!SurfaceOf(dc, &t->surface)) return false;
    if (draws && dc->kind == DcKind::Window) t->window = dc->window;
    // Counted when the target is made, even if the clip then turns out to be empty.
    if (draws && t->surface.changes) ++*t->surface.changes;
    const Surface &s = t->surface;
    // a clip already inside the surface is the clip as it is
    if (dc->s.clipped) {
        RECT box = RegionBox(dc->s.clip);
        if (dc->s.clip.Empty() ||
            (box.left >= 0 && box.top >= 0 && box.right <= s.width && box.bottom <= s.height)) {
            // Assigning element by element reuses the room of the spare clip the target took when
            // it was constructed.
            t->clip.bands.assign(dc->s.clip.bands.begin(), dc->s.clip.bands.end());
            t->clip.xs.assign(dc->s.clip.xs.begin(), dc->s.clip.xs.end());
        } else {
            static RegionData whole;
            // On a surface 100 wide, a clip from 80 to 120 becomes 80 to 100. The static region
            // keeps its storage between calls.
            SetRectRegion(whole, 0, 0, s.width, s.height);
            CombineRegionsInto(t->clip, whole, dc->s.clip, RGN_AND);
        }
    } else {
        SetRectRegion(t->clip, 0, 0, s.width, s.height);
    }
    return true;
}

// A top byte of 1 means the low 16 bits are a palette index: 0x01000005 gives entry 5, and an
// index past the end gives entry 0. A missing palette falls back to the default one, and an empty
// one gives black. For other colours the top byte is simply dropped.
COLORREF PaletteColor(Dc *dc, COLORREF color) {
    if ((color >> 24) == 1) {
        PaletteObject *p = FindPalette(dc ? dc->s.palette : DefaultPalette());
        if (!p) p = FindPalette(DefaultPalette());
        size_t index = color & 0xFFFF;
        if (!p || p->entries.empty()) return 0;
        const PALETTEENTRY &e = p->entries[index < p->entries.size() ? index : 0];
        return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    return color & 0xFFFFFF;
}

// Turns a colour into the value stored in a pixel of this surface: a system palette index for
// device bitmaps, otherwise the RGB value in the surface's own format.
uint32_t ResolveColor(Dc *dc, const Surface &s, COLORREF color) {
    if (s.deviceIndexed) {
        // A device bitmap holds system indices: a palette colour goes where its entry was realised, a plain
        // colour to the nearest static colour.
        PaletteObject *p = FindPalette(dc ? dc->s.palette : nullptr);
        if ((color >> 24) == 1 || (color >> 24) == 2) {
            size_t index = color & 0xFFFF;
            // A top byte of 2 carries an RGB value, not an index, so the nearest entry of the
            // selected palette is looked up first.
            if ((color >> 24) == 2 && p && !p->entries.empty())
                index = GetNearestPaletteIndex(dc->s.palette, color);
            if (p && index < p->systemIndex.size()) return p->systemIndex[index];
            // Reached when the palette has no system index for the entry. The mask keeps marker 1
            // but clears marker 2: 0x02112233 becomes plain 0x00112233, while 0x01000005 is still
            // read as an index.
            return uint32_t(NearestIndex(s.colors, s.colorCount, PaletteColor(dc, color & 0x01FFFFFF)));
        }
        const auto &sys = SystemPalette();
        RGBQUAD statics[20];
        // The static colours are the first ten and last ten of the 256 system entries, packed here
        // into one table of twenty.
        for (int i = 0; i < 10; i++) statics[i] = sys[size_t(i)], statics[10 + i] = sys[size_t(246 + i)];
        int n = NearestIndex(statics, 20, color & 0xFFFFFF);
        // Undoes the packing: match 12 was copied from entry 246 + 2, and 236 + 12 gives 248
        // again.
        return uint32_t(n < 10 ? n : 236 + n);
    }
    return RgbToValue(s, PaletteColor(dc, color));
}

} // namespace gfx

using namespace gfx;

// The argument is not used; each new memory context starts with the default bitmap selected.
HDC CreateCompatibleDC(HDC) {
    EnsureWired();
    return NewDc(DcKind::Memory, nullptr);
}

HDC CreateDC(const char *driver, const char *, const char *, const void *) {
    if (!driver || !EqualIgnoringCase(driver, "DISPLAY")) return nullptr;
    return NewDc(DcKind::Display, nullptr);
}

HDC CreateIC(const char *driver, const char *device, const char *output, const void *init) {
    return CreateDC(driver, device, output, init);
}

BOOL DeleteDC(HDC handle) {
    Dc *dc = FindDc(handle);
    // Deleting a paint context reports success but leaves it in place, since g_paintDcs still
    // refers to it.
    if (!dc || dc->paintDc) return dc ? TRUE : FALSE;
    DropDc(handle);
    return TRUE;
}

// Each call makes a new context that lives until it is released or deleted. A null window gives a
// screen context, which has no surface to draw on.
HDC GetDC(HWND window) {
    EnsureWired();
    if (!window) return NewDc(DcKind::Display, nullptr);
    if (!IsWindow(window)) return nullptr;
    return NewDc(DcKind::Window, window);
}

// Releasing is also what presents the drawing. Memory contexts and a window that does not match
// the context are refused with 0.
int ReleaseDC(HWND window, HDC handle) {
    Dc *dc = FindDc(handle);
    if (!dc || dc->kind == DcKind::Memory || dc->window != window) return 0;
    if (window && g_drawn.count(window)) {
        // Taken out before the flush, so that drawing done during the flush can enter the window
        // again.
        g_drawn.erase(window);
        FlushWindow(window);
    }
    if (!dc->paintDc) DropDc(handle);
    return 1;
}

BOOL GdiFlush() {
    std::set<HWND> drawn = std::move(g_drawn); // flushing may draw again
    // A moved-from set has no guaranteed contents, so it is emptied explicitly before flushes add
    // to it.
    g_drawn.clear();
    for (HWND w : drawn)
        if (IsWindow(w)) FlushWindow(w);
    return TRUE;
}

HWND WindowFromDC(HDC handle) {
    Dc *dc = FindDc(handle);
    return dc ? dc->window : nullptr;
}

int SaveDC(HDC handle) {
    Dc *dc = FindDc(handle);
    if (!dc) return 0;
    dc->saved.push_back(dc->s);
    // The level returned counts from 1, which is the numbering RestoreDC takes for positive
    // values.
    return int(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int saved) {
    Dc *dc = FindDc(handle);
    if (!dc) return FALSE;
    // Negative values count back from the newest save. With three levels, -1 gives 3 and -3 gives
    // 1, while -4 gives 0 and is refused.
    int level = saved < 0 ? int(dc->saved.size()) + saved + 1 : saved;
    if (level < 1 || level > int(dc->saved.size())) return FALSE;
    // Moved out first, because the resize destroys this level together with all those saved after
    // it.
    DcState state = std::move(dc->saved[size_t(level - 1)]);
    dc->saved.resize(size_t(level - 1));
    // objects deleted since the save cannot come back: keep what is selected now for those
    if (!FindPen(state.pen)) state.pen = dc->s.pen;
    if (!FindBrush(state.brush)) state.brush = dc->s.brush;
    if (!FindFont(state.font)) state.font = dc->s.font;
    if (!FindPalette(state.palette)) state.palette = dc->s.palette;
    // The saved bitmap returns only if it still exists and no context holds it, stock bitmaps
    // excepted. The counts move with the selection; if the bitmap has not changed, its count is
    // already right.
    if (dc->kind == DcKind::Memory && state.bitmap != dc->s.bitmap) {
        BitmapObject *b = FindBitmap(state.bitmap);
        if (!b || (b->selectedIn > 0 && !b->stock))
            state.bitmap = dc->s.bitmap;
        else {
            if (BitmapObject *now = FindBitmap(dc->s.bitmap)) now->selectedIn--;
            b->selectedIn++;
        }
    }
    KeepSpareClip(dc->s.clip); // the clip given up keeps its storage for the next one made
    dc->s = std::move(state);
    return TRUE;
}

int GetDeviceCaps(HDC handle, int index) {
    if (!FindDc(handle)) return 0;
    bool palette = IsPaletteDisplay();
    // A DPI that is not positive is replaced by 96, which also keeps the divisions below from
    // dividing by zero.
    int dpi = GetDisplayDpi() > 0 ? GetDisplayDpi() : 96;
    switch (index) {
    case BITSPIXEL: return DisplayDepth();
    case PLANES: return 1;
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    // Pixels to millimetres at 25.4 to the inch, in whole numbers: 800 * 254 / 960 gives 211 at 96
    // DPI.
    case HORZSIZE: return GetSystemMetrics(SM_CXSCREEN) * 254 / (dpi * 10);
    case VERTSIZE: return GetSystemMetrics(SM_CYSCREEN) * 254 / (dpi * 10);
    case LOGPIXELSX:
    case LOGPIXELSY: return dpi;
    case NUMCOLORS: return palette ? 20 : -1;
    case RASTERCAPS:
        return RC_BITBLT | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB | (palette ? RC_PALETTE : 0);
    case SIZEPALETTE: return palette ? 256 : 0;
    case NUMRESERVED: return palette ? 20 : 0;
    case COLORRES: return palette ? 18 : 24;
    }
    return 0;
}

// Makes a setter and getter pair for one state field. The setter stores any value unchecked and
// returns the previous one; both return the failure value for an unknown context.
#define QL_DC_FIELD(SetName, GetName, Type, field, failure)                                                  \
    Type SetName(HDC handle, Type value) {                                                                   \
        Dc *dc = FindDc(handle);                                                                             \
        if (!dc) return failure;                                                                             \
        Type old = dc->s.field;                                                                              \
        dc->s.field = value;                                                                                 \
        return old;                                                                                          \
    }                                                                                                        \
    Type GetName(HDC handle) {                                                                               \
        Dc *dc = FindDc(handle);                                                                             \
        return dc ? dc->s.field : failure;                                                                   \
    }
QL_DC_FIELD(SetTextColor, GetTextColor, COLORREF, text, CLR_INVALID)
QL_DC_FIELD(SetBkColor, GetBkColor, COLORREF, background, CLR_INVALID)
QL_DC_FIELD(SetTextAlign, GetTextAlign, UINT, align, GDI_ERROR)
#undef QL_DC_FIELD

static int SetMode(HDC handle, int DcState::*field, int value, int low, int high) {
    Dc *dc = FindDc(handle);
    // A value out of range leaves the mode as it was and returns 0, the same answer as for an
    // unknown context.
    if (!dc || value < low || value > high) return 0;
    int old = dc->s.*field;
    dc->s.*field = value;
    return old;
}
static int GetMode(HDC handle, int DcState::*field) {
    Dc *dc = FindDc(handle);
    return dc ? dc->s.*field : 0;
}
int SetBkMode(HDC dc, int mode) { return SetMode(dc, &DcState::backgroundMode, mode, TRANSPARENT, OPAQUE); }
int GetBkMode(HDC dc) { return GetMode(dc, &DcState::backgroundMode); }
int SetROP2(HDC dc, int mix) { return SetMode(dc, &DcState::mix, mix, R2_BLACK, R2_WHITE); }
int GetROP2(HDC dc) { return GetMode(dc, &DcState::mix); }
int SetStretchBltMode(HDC dc, int mode) {
    return SetMode(dc, &DcState::stretchMode, mode, BLACKONWHITE, HALFTONE);
}
int GetStretchBltMode(HDC dc) { return GetMode(dc, &DcState::stretchMode); }
int SetPolyFillMode(HDC dc, int mode) { return SetMode(dc, &DcState::fillMode, mode, ALTERNATE, WINDING); }
int GetPolyFillMode(HDC dc) { return GetMode(dc, &DcState::fillMode); }

static BOOL SetPoint(HDC handle, POINT DcState::*field, int x, int y, POINT *previous, bool relative) {
    Dc *dc = FindDc(handle);
    if (!dc) return FALSE;
    // Written before the change, so the caller receives the old point, for relative moves as well.
    if (previous) *previous = dc->s.*field;
    if (relative) { // kept within the range of an int, never wrapped
        auto sum = [](int a, int b) {
            return int(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX));
        };
        x = sum(x, (dc->s.*field).x), y = sum(y, (dc->s.*field).y);
    }
    dc->s.*field = POINT{x, y};
    return TRUE;
}
static BOOL GetPoint(HDC handle, POINT DcState::*field, POINT *out) {
    Dc *dc = FindDc(handle);
    if (!dc || !out) return FALSE;
    *out = dc->s.*field;
    return TRUE;
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT *p) {
    return SetPoint(dc, &DcState::viewport, x, y, p, false);
}
BOOL GetViewportOrgEx(HDC dc, POINT *p) { return GetPoint(dc, &DcState::viewport, p); }
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT *p) {
    return SetPoint(dc, &DcState::windowOrigin, x, y, p, false);
}
BOOL GetWindowOrgEx(HDC dc, POINT *p) { return GetPoint(dc, &DcState::windowOrigin, p); }
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT *p) {
    return SetPoint(dc, &DcState::viewport, dx, dy, p, true);
}
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT *p) {
    return SetPoint(dc, &DcState::brushOrigin, x, y, p, false);
}
BOOL GetCurrentPositionEx(HDC dc, POINT *p) { return GetPoint(dc, &DcState::position, p); }

BOOL DPtoLP(HDC handle, POINT *points, int count) {
    Dc *dc = FindDc(handle);
    // A null array is accepted when there is nothing to convert.
    if (!dc || (!points && count > 0)) return FALSE;
    // The mapping is only a shift, without scaling: with window origin 10 and viewport origin 100,
    // device 120 becomes logical 30. The sum is made in 64 bits and clamped so that it cannot
    // wrap.
    auto back = [](int v, int window, int viewport) {
        return int(std::clamp<int64_t>(int64_t(v) + window - viewport, INT32_MIN, INT32_MAX));
    };
    for (int i = 0; i < count; i++)
        points[i].x = back(points[i].x, dc->s.windowOrigin.x, dc->s.viewport.x),
        points[i].y = back(points[i].y, dc->s.windowOrigin.y, dc->s.viewport.y);
    return TRUE;
}

BOOL LPtoDP(HDC handle, POINT *points, int count) {
    Dc *dc = FindDc(handle);
    if (!dc || (!points && count > 0)) return FALSE;
    for (int i = 0; i < count; i++) points[i] = ToDevice(dc, points[i].x, points[i].y);
    return TRUE;
}

int SelectClipRgn(HDC handle, HRGN region) {
    Dc *dc = FindDc(handle);
    if (!dc) return ERROR;
    // No region removes the clip altogether and opens the whole surface again.
    if (!region) {
        dc->s.clipped = false;
        dc->s.clip = RegionData{};
        return SIMPLEREGION;
    }
    RegionObject *r = FindRegion(region);
    if (!r) return ERROR;
    // The region's data is copied, so the caller may change or delete the region afterwards
    // without affecting the context.
    return SetClip(dc, r->data);
}

int ExtSelectClipRgn(HDC handle, HRGN region, int mode) {
    Dc *dc = FindDc(handle);
    if (!dc || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    // Copying goes first because it is the one mode that accepts a null region; the modes below
    // need a real one to combine with.
    if (mode == RGN_COPY) return SelectClipRgn(handle, region);
    RegionObject *r = FindRegion(region);
    if (!r) return ERROR;
    return SetClip(dc, CombineRegions(CurrentClip(dc), r->data, mode));
}

int IntersectClipRect(HDC handle, int left, int top, int right, int bottom) {
    Dc *dc = FindDc(handle);
    if (!dc) return ERROR;
    // The corners come in logical units and are converted here, whereas regions passed to
    // SelectClipRgn and OffsetClipRgn's distances are used as they are.
    POINT a = ToDevice(dc, left, top), b = ToDevice(dc, right, bottom);
    // the clip is made in storage kept from the last call and traded for the context's
    static RegionData scratch, rect, surface;
    // The last swap may have left a clip without storage here, for instance from a context that
    // was never clipped.
    if (scratch.xs.capacity() == 0) TakeSpareClip(scratch);
    SetRectRegion(rect, a.x, a.y, b.x, b.y);
    const RegionData *from = &dc->s.clip;
    if (!dc->s.clipped) {
        RECT r = SurfaceRect(dc);
        SetRectRegion(surface, r.left, r.top, r.right, r.bottom);
        from = &surface;
    }
    RECT have{}, want{};
    // An empty rectangle also takes this short path: want stays zero and the test below clears the
    // result.
    if (RegionIsOneRect(*from, &have) && (rect.Empty() || RegionIsOneRect(rect, &want))) {
        // a rectangle cut by a rectangle is their common rectangle
        int l = std::max(have.left, want.left), t = std::max(have.top, want.top);
        int r = std::min(have.right, want.right), btm = std::min(have.bottom, want.bottom);
        // Rectangles that merely touch share no pixel, so l == r already means empty. Spans 0 to
        // 100 and 50 to 150 leave 50 to 100.
        if (rect.Empty() || l >= r || t >= btm)
            scratch.Clear();
        else
            SetRectRegion(scratch, l, t, r, btm);
    } else {
        CombineRegionsInto(scratch, *from, rect, RGN_AND);
    }
    // The result is built apart because from may point at this very clip. After the swap, scratch
    // holds the old clip's storage for the next call.
    std::swap(dc->s.clip, scratch);
    dc->s.clipped = true;
    return RegionKind(dc->s.clip);
}

int ExcludeClipRect(HDC handle, int left, int top, int right, int bottom) {
    Dc *dc = FindDc(handle);
    if (!dc) return ERROR;
    POINT a = ToDevice(dc, left, top), b = ToDevice(dc, right, bottom);
    // An unclipped context starts from its whole surface, so there is something to cut from. From
    // then on the clip is a fixed region and no longer follows the surface's size.
    return SetClip(dc, CombineRegions(CurrentClip(dc), RectRegion(a.x, a.y, b.x, b.y), RGN_DIFF));
}

int OffsetClipRgn(HDC handle, int dx, int dy) {
    Dc *dc = FindDc(handle);
    if (!dc) return ERROR;
    // Without a selected clip there is nothing to move; the whole surface stays open.
    if (!dc->s.clipped) return SIMPLEREGION;
    OffsetRegion(dc->s.clip, dx, dy);
    return RegionKind(dc->s.clip);
}

int GetClipBox(HDC handle, RECT *rect) {
    Dc *dc = FindDc(handle);
    if (!dc || !rect) return ERROR;
    RegionData clip = CurrentClip(dc);
    RECT s = SurfaceRect(dc);
    // A selected clip may reach past the surface, so it is cut here before its box is taken.
    clip = CombineRegions(clip, RectRegion(s.left, s.top, s.right, s.bottom), RGN_AND);
    RECT box = RegionBox(clip);
    auto back = [](int v, int window, int viewport) {
        return int(std::clamp<int64_t>(int64_t(v) + window - viewport, INT32_MIN, INT32_MAX));
    };
    const POINT &w = dc->s.windowOrigin, &v = dc->s.viewport;
    *rect = RECT{back(box.left, w.x, v.x), back(box.top, w.y, v.y), back(box.right, w.x, v.x),
                 back(box.bottom, w.y, v.y)};
    // Describes the region itself, not its box: an L-shaped clip returns COMPLEXREGION although
    // the rectangle handed back is simple.
    return RegionKind(clip);
}

// Returns -1 for a bad handle, 0 when no clip is selected, leaving the region unchanged, and 1
// after copying the clip into it.
int GetClipRgn(HDC handle, HRGN region) {
    Dc *dc = FindDc(handle);
    RegionObject *r = FindRegion(region);
    if (!dc || !r) return -1;
    if (!dc->s.clipped) return 0;
    r->data = dc->s.clip;
    return 1;
}

BOOL PtVisible(HDC handle, int x, int y) {
    Dc *dc = FindDc(handle);
    Target t;
    if (!dc || !TargetOf(dc, &t, false)) return FALSE;
    POINT p = ToDevice(dc, x, y);
    return RegionContains(t.clip, p.x, p.y);
}

void GraphicsShutdown() {
    g_paintDcs.clear();
    g_drawn.clear();
    Dcs().Clear();
    ForgetFonts();
    ForgetOutlines();
    ForgetRoundRegions();
    ForgetKeptDrawings();
    DeleteAllObjects();
}

// Paint contexts are left out, because they stay in the table between paints without the program
// holding them. Only those still found are subtracted, so that the total matches the table's
// count.
size_t CountLiveGraphicsObjects() {
    size_t paint = 0;
    for (auto &[window, dc] : g_paintDcs)
        if (FindDc(dc)) paint++;
    return CountObjects() + Dcs().count - paint;
}
