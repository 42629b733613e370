// The drawing module's own records, shared by its files: surfaces of pixels, the objects behind the tokens,
// contexts and their state, regions as bands of spans, and the pixel and colour helpers every file uses.
// Never included by system code.
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/window/window.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace gfx {

struct Dc;

// A rectangle of pixels at one depth. Row y starts at origin + y * stride (stride is negative for rows
// stored bottom first). Pixel values: indices up to 8 bits, 0RRRRRGGGGGBBBBB at 16, 0xRRGGBB at 24 and 32.
struct Surface {
    int width = 0, height = 0, bpp = 32;
    uint8_t *origin = nullptr;
    ptrdiff_t stride = 0;
    const RGBQUAD *colors = nullptr; // indexed depths: the colour table
    int colorCount = 0;
    bool deviceIndexed = false; // an indexed device bitmap: its indices are system palette indices
    // a bitmap's change count, which a drawing call into the surface moves on
    uint64_t *changes = nullptr;
    uint8_t *Row(int y) const { return origin + ptrdiff_t(y) * stride; }
    bool Indexed() const { return bpp <= 8; }
};

uint32_t ReadPixel(const Surface &s, int x, int y);
void WritePixel(const Surface &s, int x, int y, uint32_t value);
void ReadRow(const Surface &s, int y, int x, int count, uint32_t *out);
void WriteRow(const Surface &s, int y, int x, int count, const uint32_t *in);
uint32_t PixelMask(int bpp); // the bits a pixel value has
bool ValidDepth(int bpp);    // 1, 4, 8, 16, 24 or 32
COLORREF ValueToRgb(const Surface &s, uint32_t value);
uint32_t RgbToValue(const Surface &s, COLORREF rgb); // nearest entry for indexed surfaces, ties to the first
int NearestIndex(const RGBQUAD *table, int count, COLORREF rgb);
inline COLORREF QuadToRgb(RGBQUAD q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }
inline RGBQUAD RgbToQuad(COLORREF c) { return RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0}; }

// Regions: bands of rows top to bottom, each with sorted spans [x0, x1) that neither overlap nor touch. A
// band never meets a band above it that has the same spans (the two would be one). The spans of every band
// are kept in one array, so a region is two blocks however many bands it has.
struct Band {
    int top, bottom;
    uint32_t first, count; // xs[first .. first + count): x0, x1, x0, x1 ...
};
struct RegionData {
    std::vector<Band> bands;
    std::vector<int> xs;
    const int *Spans(const Band &b) const { return xs.data() + b.first; }
    bool Empty() const { return bands.empty(); }
    void Clear() { bands.clear(), xs.clear(); }
    // Rows [top, bottom) with the spans given (count values, sorted and disjoint) go below the last band;
    // they join it when it ends at top with the same spans. Nothing is added for no spans or no rows.
    void AddBand(int top, int bottom, const int *spans, uint32_t count);
    void AddRow(int y, const int *spans, uint32_t count) { AddBand(y, y + 1, spans, count); }
    // The spans just written at the end of xs (from 'first') become rows [top, bottom), or are taken back
    // when there are none or they repeat the band above.
    void CloseBand(int top, int bottom, uint32_t first);
};
RegionData RectRegion(int left, int top, int right, int bottom);
void SetRectRegion(RegionData &r, int left, int top, int right, int bottom); // in r's own storage
RegionData CombineRegions(const RegionData &a, const RegionData &b, int mode);
void CombineRegionsInto(RegionData &out, const RegionData &a, const RegionData &b,
                        int mode); // out is neither
void OffsetRegion(RegionData &r, int dx, int dy);
bool RegionContains(const RegionData &r, int x, int y);
RECT RegionBox(const RegionData &r);
// The one rectangle a region is, when it is one.
inline bool RegionIsOneRect(const RegionData &region, RECT *rect) {
    if (region.bands.size() != 1 || region.bands[0].count != 2) return false;
    const int *x = region.Spans(region.bands[0]);
    *rect = RECT{x[0], region.bands[0].top, x[1], region.bands[0].bottom};
    return true;
}
const Band *BandAt(const RegionData &r, int y); // the band holding row y, or null
// Coordinates are kept within 16 bits, as the host keeps them; shapes are built only over rows
// [rowFrom, rowTo) when a caller draws into a surface of that height.
constexpr int kCoordMin = -32768, kCoordMax = 32767;
inline int ClampCoord(int64_t v) { return int(v < kCoordMin ? kCoordMin : v > kCoordMax ? kCoordMax : v); }
RegionData EllipseRegion(int left, int top, int right, int bottom, int rowFrom = kCoordMin,
                         int rowTo = kCoordMax);
RegionData RoundRectRegion(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight,
                           int rowFrom = kCoordMin, int rowTo = kCoordMax);
RegionData PolygonRegion(const POINT *points, const int *counts, int polygons, int fillMode,
                         int rowFrom = kCoordMin, int rowTo = kCoordMax);
// Ovals and round rectangles are kept as made, for the next call with the same box; these start the tables
// again.
void ForgetRoundRegions();
void ForgetOutlines();
void KeepRegionStorage(RegionData &region); // a deleted region's storage, for the next region made

// Objects behind the tokens
struct Object {
    DWORD kind = 0;
    bool stock = false;
    virtual ~Object() = default;
};
struct PaletteObject : Object {
    std::vector<PALETTEENTRY> entries;
    std::vector<uint8_t> systemIndex; // 8-bit displays: where each entry was realised
};
struct BitmapObject : Object {
    Surface surface;
    PixelStorage pixels;
    uint64_t changes = 0; // GetBitmapChangeCount
    std::vector<RGBQUAD> colors;
    bool dibSection = false;
    int selectedIn = 0; // contexts holding it
    SIZE dimension{0, 0};
};
struct PenObject : Object {
    LOGPEN log{};
};
struct BrushObject : Object {
    LOGBRUSH log{};
    // BS_PATTERN: 8 x 8 pixels of the pattern, kept as colours, or as bits when the pattern is mono
    bool mono = false;
    std::array<COLORREF, 64> colors{};
    std::array<uint8_t, 64> bits{};
};
struct FontObject : Object {
    LOGFONT log{};
    // the Qt fonts made from the description, while the font cache holds them (its generation unchanged)
    const void *made = nullptr;
    uint64_t madeGeneration = 0;
};
struct RegionObject : Object {
    RegionData data;
};

template <class T> T *Find(HGDIOBJ token, DWORD kind);
Object *FindObject(HGDIOBJ token);
HGDIOBJ Register(std::unique_ptr<Object> object);
BitmapObject *FindBitmap(HBITMAP b);
PaletteObject *FindPalette(HPALETTE p);
RegionObject *FindRegion(HRGN r);
BrushObject *FindBrush(HBRUSH b);
PenObject *FindPen(HPEN p);
FontObject *FindFont(HFONT f);
HBITMAP NewBitmap(int width, int height, int bpp, bool topDown, bool dibSection);
HPALETTE DefaultPalette();
uintptr_t NextToken();
size_t CountObjects();
void DeleteAllObjects();
// Maps pixel values of one surface to values of another through their colours; an indexed source goes
// through a table of its entries. sourceColors, when given, replaces the source's colour table (it may hold
// PALETTEINDEX colours, resolved through the destination context).
struct Converter {
    enum Mode { Same, Table, Direct } mode = Same;
    std::vector<uint32_t> table;
    const Surface *source = nullptr, *dest = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> cache; // direct to indexed: recent answers
    uint32_t Convert(uint32_t v);
};
void MakeConverter(Converter &c, const Surface &source, const Surface &dest, Dc *destDc,
                   const std::vector<COLORREF> *sourceColors = nullptr);
// A packed DIB's header, colour table and rows seen as a surface. False for a header that cannot be.
struct DibView {
    Surface surface;
    std::vector<RGBQUAD> quads;
    std::vector<COLORREF> colors; // the colour table as colours, PALETTEINDEX ones with DIB_PAL_COLORS
};
bool ViewDib(Dc *dc, const BITMAPINFO *info, UINT usage, const void *bits, DibView *view);
const RGBQUAD *DefaultTable(int bpp); // black/white, the 16 colours, the system palette
HBITMAP DefaultBitmap();              // the 1 x 1 mono bitmap of a fresh memory context

// Contexts
enum class DcKind { Memory, Window, Display };
struct DcState {
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    HPALETTE palette = nullptr;
    bool paletteBackground = false; // selected to be realised in the background
    HBITMAP bitmap = nullptr;
    COLORREF text = 0, background = 0xFFFFFF;
    int backgroundMode = OPAQUE, mix = R2_COPYPEN, stretchMode = BLACKONWHITE, fillMode = ALTERNATE;
    UINT align = 0;
    POINT viewport{0, 0}, windowOrigin{0, 0}, brushOrigin{0, 0}, position{0, 0};
    bool clipped = false;
    RegionData clip; // device coordinates
};
struct Dc {
    HDC handle = nullptr;
    DcKind kind = DcKind::Memory;
    HWND window = nullptr;
    bool paintDc = false; // handed out by BeginPaint; kept for the window
    DcState s;
    std::vector<DcState> saved;
};
Dc *FindDc(HDC dc);
bool IsSelectedAnywhere(HGDIOBJ object);
std::vector<Dc *> AllDcs();
// Device coordinates: presented at the next flush (keepsSource: by the copy that keeps the window's source
// indices, which it has brought up to date).
void MarkWindowDrawn(HWND window, const RECT &area, bool keepsSource = false);
void EnsureWired();

// The pixels a context draws into, with its clip; false when it has none (a screen context). The surface of a
// window context wraps the window's framebuffer as it is now.
// Every drawing call makes one, so the storage of its clip is taken from the targets that went before and
// handed back when it goes. A target of a window marks what the call drew when it goes, for the next
// present: the box of what its writers told it (the span painters, SetPixel, the glyphs and the blits tell
// Drew what they write, even nothing), else the whole clip, for a call whose writer tells nothing. A call
// that only reads takes its target with draws false; one that draws into a bitmap moves its change count on.
struct Target {
    Surface surface;
    RegionData clip; // device coordinates, already within the surface
    HWND window = nullptr;
    mutable RECT drawn{0, 0, 0, 0};
    mutable bool told = false; // a writer said what it drew
    bool keepsSource = false;
    void Drew(int left, int top, int right, int bottom) const {
        told = true;
        if (!window || left >= right || top >= bottom) return;
        if (drawn.left >= drawn.right) {
            drawn = RECT{left, top, right, bottom};
            return;
        }
        drawn.left = std::min(drawn.left, left), drawn.top = std::min(drawn.top, top);
        drawn.right = std::max(drawn.right, right), drawn.bottom = std::max(drawn.bottom, bottom);
    }
    Target();
    Target(const Surface &s, const RegionData &c);
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;
    ~Target();
};
bool TargetOf(Dc *dc, Target *target, bool draws = true);
bool SurfaceOf(Dc *dc, Surface *surface); // the pixels alone
bool ScreenSurface(Surface *surface);     // the screen's pixels as the windows show them, for reading
// Logical to device coordinates, kept within 2^28 so that sums of coordinates and sizes stay in range.
inline POINT ToDevice(const Dc *dc, int x, int y) {
    auto limit = [](int64_t v) {
        return int32_t(std::clamp<int64_t>(v, -(int64_t(1) << 28), int64_t(1) << 28));
    };
    return POINT{limit(int64_t(x) - dc->s.windowOrigin.x + dc->s.viewport.x),
                 limit(int64_t(y) - dc->s.windowOrigin.y + dc->s.viewport.y)};
}
// Calls fn(x0, x1) for each visible part of row y between x0 and x1.
template <class F> void ForEachVisible(const RegionData &clip, int y, int x0, int x1, F fn) {
    const Band *b = BandAt(clip, y);
    if (!b) return;
    const int *spans = clip.Spans(*b);
    for (uint32_t i = 0; i + 1 < b->count; i += 2) {
        if (spans[i] >= x1) break;
        int a = std::max(x0, spans[i]), e = std::min(x1, spans[i + 1]);
        if (a < e) fn(a, e);
    }
}

// Colours as a context means them, as a value of its surface. PALETTEINDEX names an entry of the selected
// palette (the realised system index on an indexed device bitmap).
COLORREF PaletteColor(Dc *dc, COLORREF color);
uint32_t ResolveColor(Dc *dc, const Surface &s, COLORREF color);
int DisplayDepth(); // 1, 4, 8, 16, 24 or 32
const std::array<RGBQUAD, 256> &SystemPalette();
bool IsPaletteDisplay();

// Painting spans with a pen colour or a brush, mixed with the destination by a binary or ternary table.
struct Paint {
    bool none = false;
    bool pattern = false;
    uint32_t solid = 0;
    std::array<uint32_t, 64> cells{};
    int originX = 0, originY = 0;
    int mix = R2_COPYPEN;
    uint64_t holes = 0; // pattern cells left alone (a hatch on a transparent background)
};
void PaintRegion(const Target &t, const RegionData &region, const Paint &paint); // device coordinates
Paint PaintOfBrush(Dc *dc, const Surface &s, HBRUSH brush);
Paint PaintOfColor(uint32_t value, int mix);
void PaintSpan(const Target &t, int y, int x0, int x1, const Paint &paint); // device coordinates, clipped
inline uint32_t ApplyMix(int mix, uint32_t p, uint32_t d, uint32_t mask) {
    int table = (mix - 1) & 15;
    uint32_t r = 0;
    if (table & 1) r |= ~p & ~d;
    if (table & 2) r |= ~p & d;
    if (table & 4) r |= p & ~d;
    if (table & 8) r |= p & d;
    return r & mask;
}
inline uint32_t ApplyRop(int table, uint32_t p, uint32_t s, uint32_t d, uint32_t mask) {
    uint32_t r = 0;
    for (int i = 0; i < 8; i++) {
        if (!((table >> i) & 1)) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r & mask;
}

// Blits of the common pairs of depths run in row loops of their own; with them off every blit takes the
// general path, so the two can be compared.
void UseRowLoops(bool on);
// Shapes, lines and text take shortcuts where they can: solid spans written as whole stores, a clip of one
// rectangle cutting spans without walking its bands, a straight line painted as its rectangle, glyphs
// without antialiasing written without blending, the run drawn last found without its key, a run placed from
// its top left drawn without measuring it again. With them off every drawing takes the general path, so the
// two can be compared.
void UseDrawingShortcuts(bool on);
extern bool g_drawingShortcuts;

// Text: the module over Qt glyphs
void DrawTextRun(Dc *dc, const Target &t, int x, int y, const char *text, int length, const RECT *clip,
                 bool opaqueBox, const RECT *box, int advance = -1);
SIZE MeasureText(Dc *dc, const char *text, int length);
void FontMetrics(Dc *dc, TEXTMETRIC *metrics);
void ForgetFonts(); // every Qt font made
// Runs new to the caches are composed from glyphs kept of their face where they can be; with that off every
// run is drawn by Qt whole, so the two can be compared. Either way the runs kept start again.
void ComposeRunsFromGlyphs(bool on);
size_t RunsComposed(); // runs composed from glyphs since the program started

} // namespace gfx
