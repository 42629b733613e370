// Pixels, lines and shapes: pens and brushes turned into paint for a surface, spans mixed with the
// destination by the context's ROP2 mix, and the shapes themselves. Filled areas cover the pixels whose
// centres lie inside (so the right and bottom edges stay out); outlines are drawn inside the shape with the
// pen's width; with the null pen a shape's fill is one pixel narrower and shorter, as the host draws it.
// Lines leave out their last pixel. An oval or round rectangle keeps its fill and frame for the next drawing
// of the same box with the same pen width and style on a surface of the same height.
#include "platform/graphics/graphics_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace gfx {

bool g_drawingShortcuts = true;
void UseDrawingShortcuts(bool on) {
    g_drawingShortcuts = on;
    ForgetKeptDrawings();
}

Paint PaintOfColor(uint32_t value, int mix) {
    Paint p;
    p.solid = value;
    p.mix = mix;
    return p;
}

Paint PaintOfBrush(Dc *dc, const Surface &s, HBRUSH brush) {
    Paint p;
    p.mix = dc->s.mix;
    p.originX = dc->s.brushOrigin.x, p.originY = dc->s.brushOrigin.y;
    BrushObject *b = FindBrush(brush);
    if (!b || b->log.lbStyle == BS_NULL) {
        p.none = true;
        return p;
    }
    if (b->log.lbStyle == BS_SOLID) {
        p.solid = ResolveColor(dc, s, b->log.lbColor);
        return p;
    }
    p.pattern = true;
    uint32_t text = ResolveColor(dc, s, dc->s.text), back = ResolveColor(dc, s, dc->s.background);
    for (size_t i = 0; i < 64; i++) {
        if (b->log.lbStyle == BS_HATCHED) {
            if (b->bits[i])
                p.cells[i] = ResolveColor(dc, s, b->log.lbColor);
            else if (dc->s.backgroundMode == OPAQUE)
                p.cells[i] = back;
            else
                p.holes |= uint64_t(1) << i;
        } else if (b->mono) {
            p.cells[i] = b->bits[i] ? back : text;
        } else {
            p.cells[i] = ResolveColor(dc, s, b->colors[i]);
        }
    }
    return p;
}

namespace {

// n pixels of 32 bits from p, all the value v: sixteen bytes a store, the last store reaching back over
// pixels already written when n is not a multiple of four.
[[gnu::always_inline]] inline void FillSolid32(uint8_t *p, size_t n, uint32_t v) {
#if defined(__SSE2__)
    if (n >= 4) {
        const __m128i four = _mm_set1_epi32(int(v));
        uint8_t *const end = p + 4 * n;
        for (; p + 64 <= end; p += 64) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p), four);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16), four);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 32), four);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 48), four);
        }
        for (; p + 16 <= end; p += 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(p), four);
        if (p < end) _mm_storeu_si128(reinterpret_cast<__m128i *>(end - 16), four);
        return;
    }
#endif
    const uint64_t two = uint64_t(v) << 32 | v;
    for (; n >= 2; n -= 2, p += 8) std::memcpy(p, &two, 8);
    if (n) std::memcpy(p, &v, 4);
}

#if defined(__SSE2__)
// Rows [y0, y1) of a 32-bit surface, n pixels from x, all the value v, with AVX2: 32 bytes a store, the last
// reaching back over pixels already written; spans shorter than eight pixels as FillSolid32 writes them.
[[gnu::target("avx2")]] void FillRowsSolid32Wide(const Surface &s, int y0, int y1, int x, size_t n,
                                                 uint32_t v) {
    const __m256i eight = _mm256_set1_epi32(int(v));
    for (int y = y0; y < y1; y++) {
        uint8_t *p = s.Row(y) + 4 * size_t(x);
        uint8_t *const end = p + 4 * n;
        for (; p + 128 <= end; p += 128) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), eight);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32), eight);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 64), eight);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 96), eight);
        }
        for (; p + 32 <= end; p += 32) _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), eight);
        if (p < end) _mm256_storeu_si256(reinterpret_cast<__m256i *>(end - 32), eight);
    }
}
bool WideStores() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif

// n pixels of 16 bits from p, all the value v: eight pixels a store, the last store reaching back over
// pixels already written when n is not a multiple of eight.
[[gnu::always_inline]] inline void FillSolid16(uint8_t *p, size_t n, uint16_t v) {
#if defined(__SSE2__)
    if (n >= 8) {
        const __m128i eight = _mm_set1_epi16(short(v));
        uint8_t *const end = p + 2 * n;
        for (; p + 32 <= end; p += 32) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p), eight);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16), eight);
        }
        if (p + 16 <= end) _mm_storeu_si128(reinterpret_cast<__m128i *>(p), eight), p += 16;
        if (p < end) _mm_storeu_si128(reinterpret_cast<__m128i *>(end - 16), eight);
        return;
    }
#endif
    const uint64_t four = uint64_t(v) * 0x0001000100010001ull;
    for (; n >= 4; n -= 4, p += 8) std::memcpy(p, &four, 8);
    for (; n; n--, p += 2) std::memcpy(p, &v, 2);
}

// n pixels of 24 bits from p, from a pattern of 16 pixels of the value (48 bytes, three whole stores): a
// pattern a step, then what is left from its start.
[[gnu::always_inline]] inline void FillSolid24(uint8_t *p, size_t n, const uint8_t *pattern) {
    size_t bytes = 3 * n;
    for (; bytes >= 48; bytes -= 48, p += 48) std::memcpy(p, pattern, 48);
    std::memcpy(p, pattern, bytes);
}

// A paint ready for spans of a surface: a solid colour copied is written as bytes, whole stores at a time;
// a pattern copied without holes is written eight pixels a copy from its row laid out twice over at the
// surface's depth; the rest go pixel by pixel through the mix.
struct SpanPainter {
    const Surface &s;
    const Paint &paint;
    bool solidCopy, patternCopy;
    uint32_t value;                                         // a solid copy's pixel as it is stored
    std::array<std::array<uint8_t, 16 * 4>, 8> patternRows; // a pattern copy's rows: 16 pixels, from cell 0
    std::array<uint8_t, 48> solid24;                        // a 24-bit solid copy's value, 16 times
    SpanPainter(const Surface &surface, const Paint &p)
        : s(surface), paint(p), solidCopy(g_drawingShortcuts && !p.pattern && p.mix == R2_COPYPEN &&
                                          (s.bpp == 32 || s.bpp == 24 || s.bpp == 16 || s.bpp == 8)),
          patternCopy(g_drawingShortcuts && p.pattern && p.holes == 0 && p.mix == R2_COPYPEN &&
                      (s.bpp == 32 || s.bpp == 24 || s.bpp == 16 || s.bpp == 8)),
          value(p.solid & PixelMask(s.bpp)) {
        if (solidCopy && s.bpp == 24)
            for (size_t i = 0; i < 48; i += 3)
                solid24[i] = uint8_t(value), solid24[i + 1] = uint8_t(value >> 8),
                solid24[i + 2] = uint8_t(value >> 16);
        if (!patternCopy) return;
        const uint32_t mask = PixelMask(s.bpp);
        const size_t bytes = size_t(s.bpp / 8);
        for (size_t row = 0; row < 8; row++)
            for (size_t x = 0; x < 16; x++) {
                const uint32_t v = p.cells[row * 8 + (x & 7)] & mask;
                for (size_t b = 0; b < bytes; b++) patternRows[row][x * bytes + b] = uint8_t(v >> (8 * b));
            }
    }
    // A solid copy onto 32 bits: pixels [a, e) of rows [y0, y1), as FillRows paints them.
    [[gnu::always_inline]] void FillSolidRows32(int y0, int y1, int a, int e) const {
        const size_t n = size_t(e - a);
#if defined(__SSE2__)
        if (n >= 8 && WideStores()) return FillRowsSolid32Wide(s, y0, y1, a, n, value);
#endif
        for (int y = y0; y < y1; y++) FillSolid32(s.Row(y) + 4 * size_t(a), n, value);
    }
    // Paints pixels [a, e) of rows [y0, y1), already within the clip and the surface.
    [[gnu::always_inline]] void FillRows(int y0, int y1, int a, int e) const {
        if (solidCopy) {
            const size_t n = size_t(e - a);
            switch (s.bpp) {
            case 32: return FillSolidRows32(y0, y1, a, e);
            case 24:
                for (int y = y0; y < y1; y++) FillSolid24(s.Row(y) + 3 * size_t(a), n, solid24.data());
                return;
            case 16:
                for (int y = y0; y < y1; y++) FillSolid16(s.Row(y) + 2 * size_t(a), n, uint16_t(value));
                return;
            default:
                for (int y = y0; y < y1; y++) std::memset(s.Row(y) + a, int(value), n);
                return;
            }
        }
        if (patternCopy) {
            const size_t bytes = size_t(s.bpp / 8), phase = size_t((a - paint.originX) & 7) * bytes;
            for (int y = y0; y < y1; y++) {
                const uint8_t *from = patternRows[size_t((y - paint.originY) & 7)].data() + phase;
                uint8_t *to = s.Row(y) + size_t(a) * bytes;
                size_t left = size_t(e - a) * bytes;
                for (; left >= 8 * bytes; left -= 8 * bytes, to += 8 * bytes)
                    std::memcpy(to, from, 8 * bytes);
                std::memcpy(to, from, left);
            }
            return;
        }
        uint32_t mask = PixelMask(s.bpp);
        for (int y = y0; y < y1; y++) {
            int row = ((y - paint.originY) & 7) * 8;
            for (int x = a; x < e; x++) {
                size_t cell = size_t(row + ((x - paint.originX) & 7));
                if (paint.pattern && ((paint.holes >> cell) & 1)) continue;
                uint32_t p = paint.pattern ? paint.cells[cell] : paint.solid;
                uint32_t d = paint.mix == R2_COPYPEN ? 0 : ReadPixel(s, x, y);
                WritePixel(s, x, y, ApplyMix(paint.mix, p, d, mask));
            }
        }
    }
};

// The one rectangle a clip is, when it is one.
bool ClipRect(const RegionData &clip, RECT *rect) {
    if (clip.bands.size() != 1 || clip.bands[0].count != 2) return false;
    const int *x = clip.Spans(clip.bands[0]);
    *rect = RECT{x[0], clip.bands[0].top, x[1], clip.bands[0].bottom};
    return true;
}

} // namespace

void PaintSpan(const Target &t, int y, int x0, int x1, const Paint &paint) {
    t.told = true; // what it paints, it tells
    if (paint.none || y < 0 || y >= t.surface.height) return;
    SpanPainter painter(t.surface, paint);
    ForEachVisible(t.clip, y, x0, x1, [&](int a, int e) {
        painter.FillRows(y, y + 1, a, e);
        t.Drew(a, y, e, y + 1);
    });
}

// The region and the clip are walked together: each stretch of rows over which neither changes has its
// visible spans worked out once. A clip of one rectangle (the usual case) only cuts the spans.
void PaintRegion(const Target &t, const RegionData &region, const Paint &paint) {
    t.told = true; // what it paints, it tells
    if (paint.none) return;
    const RegionData &clip = t.clip;
    const Surface &s = t.surface;
    const SpanPainter painter(s, paint);
    RECT box;
    if (g_drawingShortcuts && ClipRect(clip, &box)) {
        const int top = std::max<int>(box.top, 0), bottom = std::min<int>(box.bottom, s.height);
        // the bands and spans cut to the box, each painted by 'fill', chosen once for the whole region
        auto walk = [&](auto fill) {
            for (const Band &b : region.bands) {
                const int y0 = std::max(b.top, top), y1 = std::min(b.bottom, bottom);
                if (y0 >= y1) {
                    if (b.top >= bottom) return;
                    continue;
                }
                const int *spans = region.Spans(b);
                for (uint32_t i = 0; i + 1 < b.count; i += 2) {
                    const int a = std::max<int>(spans[i], box.left),
                              e = std::min<int>(spans[i + 1], box.right);
                    if (a < e) {
                        fill(y0, y1, a, e);
                        t.Drew(a, y0, e, y1);
                    }
                }
            }
        };
        if (painter.solidCopy && s.bpp == 32)
            walk([&](int y0, int y1, int a, int e) { painter.FillSolidRows32(y0, y1, a, e); });
        else
            walk([&](int y0, int y1, int a, int e) { painter.FillRows(y0, y1, a, e); });
        return;
    }
    size_t c = 0;
    for (const Band &b : region.bands) {
        const int *spans = region.Spans(b);
        int y = std::max(b.top, 0);
        const int end = std::min(b.bottom, s.height);
        while (y < end) {
            while (c < clip.bands.size() && clip.bands[c].bottom <= y) c++;
            if (c == clip.bands.size()) return;
            const Band &cb = clip.bands[c];
            if (cb.top >= end) break;
            y = std::max(y, cb.top);
            const int stop = std::min(end, cb.bottom);
            const int *visible = clip.Spans(cb);
            for (uint32_t i = 0, j = 0; i + 1 < b.count && j + 1 < cb.count;) {
                int a = std::max(spans[i], visible[j]), e = std::min(spans[i + 1], visible[j + 1]);
                if (a < e) {
                    painter.FillRows(y, stop, a, e);
                    t.Drew(a, y, e, stop);
                }
                if (spans[i + 1] < visible[j + 1])
                    i += 2;
                else
                    j += 2;
            }
            y = stop;
        }
    }
}

namespace {

// A rectangle (device coordinates) painted as PaintRegion paints the region of it: within a clip of one
// rectangle, cut and painted at once.
void PaintRect(const Target &t, int left, int top, int right, int bottom, const Paint &paint) {
    RECT box;
    if (!g_drawingShortcuts || !ClipRect(t.clip, &box)) {
        static RegionData rect; // storage kept from call to call
        SetRectRegion(rect, left, top, right, bottom);
        PaintRegion(t, rect, paint);
        return;
    }
    t.told = true; // what it paints, it tells
    if (paint.none) return;
    left = ClampCoord(left), top = ClampCoord(top), right = ClampCoord(right), bottom = ClampCoord(bottom);
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const int y0 = std::max({top, int(box.top), 0}),
              y1 = std::min({bottom, int(box.bottom), t.surface.height});
    const int a = std::max<int>(left, box.left), e = std::min<int>(right, box.right);
    if (y0 >= y1 || a >= e) return;
    SpanPainter(t.surface, paint).FillRows(y0, y1, a, e);
    t.Drew(a, y0, e, y1);
}

struct PenPaint {
    bool none = true;
    int width = 1;
    UINT style = PS_SOLID;
    Paint paint;
};

PenPaint PenOf(Dc *dc, const Surface &s) {
    PenPaint pen;
    PenObject *p = FindPen(dc->s.pen);
    if (!p || p->log.lopnStyle == PS_NULL) return pen;
    pen.none = false;
    pen.width = std::max(1, int(p->log.lopnWidth.x));
    pen.style = p->log.lopnStyle;
    pen.paint.solid = ResolveColor(dc, s, p->log.lopnColor); // as PaintOfColor makes it, in place
    pen.paint.mix = dc->s.mix;
    return pen;
}

// A region from spans gathered row by row in any order, overlapping or touching spans joined.
RegionData RegionOfRowSpans(const std::map<int, std::vector<int>> &rows) {
    RegionData out;
    std::vector<int> merged;
    for (auto &[row, spans] : rows) {
        std::vector<std::pair<int, int>> pairs;
        for (size_t i = 0; i + 1 < spans.size(); i += 2) pairs.emplace_back(spans[i], spans[i + 1]);
        std::sort(pairs.begin(), pairs.end());
        merged.clear();
        for (auto &[x0, x1] : pairs) {
            if (!merged.empty() && merged.back() >= x0)
                merged.back() = std::max(merged.back(), x1);
            else
                merged.push_back(x0), merged.push_back(x1);
        }
        out.AddRow(row, merged.data(), uint32_t(merged.size()));
    }
    return out;
}

// The region of one line from a to b, its last pixel left out, walked by Bresenham's steps. A thick line
// stamps a width x width square at each step (each row of a straight line's stamps is one run); a thin
// styled line skips the gaps of its dashes, counting steps across the segments of a polyline.
// A line across or down drawn without dashes: its stamps make one rectangle, from the first step to the one
// before b.
bool StraightLineRect(POINT a, POINT b, UINT style, int width, RECT *rect) {
    a = POINT{ClampCoord(a.x), ClampCoord(a.y)}, b = POINT{ClampCoord(b.x), ClampCoord(b.y)};
    width = std::min(width, 1024);
    bool dashed =
        width == 1 && (style == PS_DASH || style == PS_DOT || style == PS_DASHDOT || style == PS_DASHDOTDOT);
    if (dashed || (a.x == b.x) == (a.y == b.y)) return false;
    int x0 = a.x == b.x ? a.x : std::min(a.x, b.x + 1), x1 = a.x == b.x ? a.x : std::max(a.x, b.x - 1);
    int y0 = a.y == b.y ? a.y : std::min(a.y, b.y + 1), y1 = a.y == b.y ? a.y : std::max(a.y, b.y - 1);
    int half = width / 2;
    *rect = RECT{x0 - half, y0 - half, x1 - half + width, y1 - half + width};
    return true;
}

RegionData LineRegion(POINT a, POINT b, UINT style, int width, int *dashPhase) {
    RECT straight;
    if (StraightLineRect(a, b, style, width, &straight))
        return RectRegion(straight.left, straight.top, straight.right, straight.bottom);
    a = POINT{ClampCoord(a.x), ClampCoord(a.y)}, b = POINT{ClampCoord(b.x), ClampCoord(b.y)};
    width = std::min(width, 1024);
    static const int dash[] = {18, 6}, dot[] = {3, 3}, dashDot[] = {9, 6, 3, 6},
                     dashDotDot[] = {9, 3, 3, 3, 3, 3};
    const int *pattern = nullptr;
    int parts = 0, cycle = 0;
    if (width == 1) {
        switch (style) {
        case PS_DASH: pattern = dash, parts = 2; break;
        case PS_DOT: pattern = dot, parts = 2; break;
        case PS_DASHDOT: pattern = dashDot, parts = 4; break;
        case PS_DASHDOTDOT: pattern = dashDotDot, parts = 6; break;
        }
        for (int i = 0; i < parts; i++) cycle += pattern[i];
    }
    std::map<int, std::vector<int>> rows; // row -> spans in the order met
    int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y), sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int error = dx + dy, x = a.x, y = a.y;
    while (x != b.x || y != b.y) {
        bool on = true;
        if (pattern) {
            int phase = (*dashPhase)++ % cycle;
            for (int i = 0; i < parts; i++) {
                if (phase < pattern[i]) {
                    on = (i % 2) == 0;
                    break;
                }
                phase -= pattern[i];
            }
        }
        if (on) {
            int left = x - width / 2, top = y - width / 2;
            for (int row = top; row < top + width; row++) {
                std::vector<int> &spans = rows[row];
                if (!spans.empty() && spans.back() == left && !pattern)
                    spans.back() = left + width;
                else if (!spans.empty() && !pattern)
                    spans.front() = std::min(spans.front(), left),
                    spans.back() = std::max(spans.back(), left + width);
                else
                    spans.push_back(left), spans.push_back(left + width);
            }
        }
        int e2 = 2 * error;
        if (e2 >= dy) error += dy, x += sx;
        if (e2 <= dx) error += dx, y += sy;
    }
    return RegionOfRowSpans(rows);
}

// The shapes write only through the span painters and SetPixel, which tell what they write.
bool Begin(HDC handle, Dc **dc, Target *t) {
    *dc = FindDc(handle);
    t->told = true;
    return *dc && TargetOf(*dc, t);
}

RECT DeviceRect(Dc *dc, int l, int t, int r, int b) {
    POINT a = ToDevice(dc, l, t), c = ToDevice(dc, r, b);
    if (a.x > c.x) std::swap(a.x, c.x);
    if (a.y > c.y) std::swap(a.y, c.y);
    return RECT{a.x, a.y, c.x, c.y};
}

enum class ShapeKind { Rectangle, Ellipse, RoundRect };

// What a shape call paints, worked out from the shape, its box in device units, the pen's width and style
// and the height of the surface: the fill, then the frame.
struct OutlineKey {
    ShapeKind kind;
    int left, top, right, bottom; // in device units
    int ellipseWidth, ellipseHeight;
    bool pen, insideFrame;
    int penWidth, rows;
    bool operator==(const OutlineKey &) const = default;
};
struct Outline {
    RegionData fill, frame;
};

// The region of a shape of the kind in the box given; a round rectangle's corner ellipses grow with its box
// by 'grow'.
RegionData ShapeRegion(const OutlineKey &k, int l, int t, int r, int b, int grow) {
    switch (k.kind) {
    case ShapeKind::Rectangle: return RectRegion(l, std::max(t, -1), r, std::min(b, k.rows + 1));
    case ShapeKind::Ellipse: return EllipseRegion(l, t, r, b, 0, k.rows);
    case ShapeKind::RoundRect:
        return RoundRectRegion(l, t, r, b, std::max(0, k.ellipseWidth + grow),
                               std::max(0, k.ellipseHeight + grow), 0, k.rows);
    }
    return RegionData{};
}

void MakeOutline(const OutlineKey &k, Outline &out) {
    const RECT box{k.left, k.top, k.right, k.bottom};
    out.frame.Clear();
    if (!k.pen) {
        out.fill = ShapeRegion(k, box.left, box.top, box.right - 1, box.bottom - 1, 0);
        return;
    }
    // The outline: a pen of width w centred on the path through the edge pixels (l .. r - 1), reaching
    // w / 2 outward and the rest inward; PS_INSIDEFRAME keeps it all inside. Corner ellipses grow and shrink
    // with the band.
    int w = k.penWidth;
    RECT o = box;
    if (!k.insideFrame)
        o = RECT{box.left - w / 2, box.top - w / 2, box.right - 1 - w / 2 + w, box.bottom - 1 - w / 2 + w};
    RECT in{o.left + w, o.top + w, o.right - w, o.bottom - w};
    int grow = (o.right - o.left) - (box.right - box.left); // corner ellipses grow with the band
    RegionData outer = ShapeRegion(k, o.left, o.top, o.right, o.bottom, grow);
    out.fill = ShapeRegion(k, in.left, in.top, in.right, in.bottom, grow - 2 * w);
    if (in.right <= in.left || in.bottom <= in.top) out.fill.Clear();
    CombineRegionsInto(out.frame, outer, out.fill, RGN_DIFF);
}

// Ovals and round rectangles drawn again at the same place (a card's buttons at each visit) find their
// outline made before. The table starts again when it holds too many spans; a rectangle's outline is
// quicker made than found.
// The outlines are kept in one array, found through an open-addressed index of their keys' hashes (a power
// of two, at most half used): a lookup is a hash, a mask and a compare of the key.
uint64_t HashOutlineKey(const OutlineKey &k) {
    uint64_t h = uint64_t(k.kind);
    for (int v : {k.left, k.top, k.right, k.bottom, k.ellipseWidth, k.ellipseHeight,
                  int(k.pen) | int(k.insideFrame) << 1, k.penWidth, k.rows})
        h = h * 1000003u ^ uint64_t(uint32_t(v));
    h ^= h >> 31, h *= 0xBF58476D1CE4E5B9ull, h ^= h >> 29; // every bit of the key reaches the low bits
    return h;
}
struct OutlineTable {
    struct Entry {
        OutlineKey key;
        uint64_t hash;
        Outline outline;
    };
    std::vector<Entry> entries;
    std::vector<uint32_t> index; // an entry's number + 1, 0 for none
    Outline *Find(const OutlineKey &k, uint64_t hash) {
        if (index.empty()) return nullptr;
        const size_t mask = index.size() - 1;
        for (size_t i = hash & mask; index[i] != 0; i = (i + 1) & mask) {
            Entry &e = entries[index[i] - 1];
            if (e.hash == hash && e.key == k) return &e.outline;
        }
        return nullptr;
    }
    // k is not in the table
    Outline &Add(const OutlineKey &k, uint64_t hash) {
        if (2 * (entries.size() + 1) > index.size()) {
            index.assign(std::max<size_t>(64, 2 * index.size()), 0);
            for (size_t n = 0; n < entries.size(); n++) Place(entries[n].hash, n);
        }
        entries.push_back(Entry{k, hash, Outline{}});
        Place(hash, entries.size() - 1);
        return entries.back().outline;
    }
    void clear() {
        entries.clear();
        std::fill(index.begin(), index.end(), 0u);
    }
    void Place(uint64_t hash, size_t n) {
        const size_t mask = index.size() - 1;
        size_t i = hash & mask;
        while (index[i] != 0) i = (i + 1) & mask;
        index[i] = uint32_t(n + 1);
    }
};
constexpr size_t kOutlineTableSpans = 1 << 20; // about 4 MB of spans

OutlineTable g_outlines;
size_t g_outlineSpans = 0;

const Outline &OutlineOf(const OutlineKey &k) {
    static Outline rectangle;
    if (k.kind == ShapeKind::Rectangle) {
        MakeOutline(k, rectangle);
        return rectangle;
    }
    auto &table = g_outlines;
    size_t &spans = g_outlineSpans;
    const uint64_t hash = HashOutlineKey(k);
    if (Outline *found = table.Find(k, hash)) return *found;
    if (spans > kOutlineTableSpans) table.clear(), spans = 0;
    Outline &made = table.Add(k, hash);
    MakeOutline(k, made);
    spans +=
        made.fill.xs.size() + made.frame.xs.size() + 2 * (made.fill.bands.size() + made.frame.bands.size());
    return made;
}

} // namespace

void ForgetOutlines() {
    g_outlines.clear();
    g_outlineSpans = 0;
}

namespace {

// Fill with the brush and outline with the pen.
BOOL DrawShape(HDC handle, int l, int t, int r, int b, ShapeKind kind, int ellipseWidth = 0,
               int ellipseHeight = 0) {
    Dc *dc;
    Target target;
    if (!FindDc(handle)) return FALSE;
    if (!Begin(handle, &dc, &target)) return TRUE;
    PenPaint pen = PenOf(dc, target.surface);
    Paint brush = PaintOfBrush(dc, target.surface, dc->s.brush);
    RECT box = DeviceRect(dc, l, t, r, b);
    OutlineKey key{kind,
                   box.left,
                   box.top,
                   box.right,
                   box.bottom,
                   ellipseWidth,
                   ellipseHeight,
                   !pen.none,
                   !pen.none && pen.style == PS_INSIDEFRAME,
                   pen.none ? 0 : pen.width,
                   target.surface.height};
    const Outline &outline = OutlineOf(key);
    PaintRegion(target, outline.fill, brush);
    if (!pen.none) PaintRegion(target, outline.frame, pen.paint);
    return TRUE;
}

} // namespace
} // namespace gfx

using namespace gfx;

COLORREF SetPixel(HDC handle, int x, int y, COLORREF color) {
    Dc *dc;
    Target t;
    if (!Begin(handle, &dc, &t)) return CLR_INVALID;
    POINT p = ToDevice(dc, x, y);
    if (!RegionContains(t.clip, p.x, p.y)) return CLR_INVALID;
    uint32_t v = ResolveColor(dc, t.surface, color);
    WritePixel(t.surface, p.x, p.y, v);
    t.Drew(p.x, p.y, p.x + 1, p.y + 1);
    return ValueToRgb(t.surface, v);
}

COLORREF GetPixel(HDC handle, int x, int y) {
    Dc *dc;
    Target t;
    if (!Begin(handle, &dc, &t)) return CLR_INVALID;
    POINT p = ToDevice(dc, x, y);
    if (!RegionContains(t.clip, p.x, p.y)) return CLR_INVALID;
    return ValueToRgb(t.surface, ReadPixel(t.surface, p.x, p.y));
}

BOOL MoveToEx(HDC handle, int x, int y, POINT *previous) {
    Dc *dc = FindDc(handle);
    if (!dc) return FALSE;
    if (previous) *previous = dc->s.position;
    dc->s.position = POINT{x, y};
    return TRUE;
}

static BOOL DrawLines(HDC handle, const POINT *points, int count) {
    Dc *dc;
    Target t;
    if (!FindDc(handle) || !points || count < 2) return FALSE;
    if (!Begin(handle, &dc, &t)) return TRUE;
    PenPaint pen = PenOf(dc, t.surface);
    if (pen.none) return TRUE;
    int phase = 0;
    RECT straight;
    if (g_drawingShortcuts && count == 2 &&
        StraightLineRect(ToDevice(dc, points[0].x, points[0].y), ToDevice(dc, points[1].x, points[1].y),
                         pen.style, pen.width, &straight)) {
        PaintRect(t, straight.left, straight.top, straight.right, straight.bottom, pen.paint);
        return TRUE;
    }
    RegionData all;
    for (int i = 0; i + 1 < count; i++) {
        RegionData one =
            LineRegion(ToDevice(dc, points[i].x, points[i].y), ToDevice(dc, points[i + 1].x, points[i + 1].y),
                       pen.style, pen.width, &phase);
        all = i == 0 ? std::move(one) : CombineRegions(all, one, RGN_OR);
    }
    PaintRegion(t, all, pen.paint);
    return TRUE;
}

BOOL LineTo(HDC handle, int x, int y) {
    Dc *dc = FindDc(handle);
    if (!dc) return FALSE;
    POINT points[2] = {dc->s.position, POINT{x, y}};
    dc->s.position = points[1];
    return DrawLines(handle, points, 2);
}

BOOL Polyline(HDC handle, const POINT *points, int count) { return DrawLines(handle, points, count); }

BOOL Rectangle(HDC dc, int l, int t, int r, int b) { return DrawShape(dc, l, t, r, b, ShapeKind::Rectangle); }

BOOL Ellipse(HDC dc, int l, int t, int r, int b) { return DrawShape(dc, l, t, r, b, ShapeKind::Ellipse); }

BOOL RoundRect(HDC dc, int l, int t, int r, int b, int ew, int eh) {
    return DrawShape(dc, l, t, r, b, ShapeKind::RoundRect, ew, eh);
}

BOOL PolyPolygon(HDC handle, const POINT *points, const int *counts, int polygons) {
    Dc *dc;
    Target t;
    if (!FindDc(handle) || !points || !counts || polygons < 1) return FALSE;
    size_t total = 0;
    for (int i = 0; i < polygons; i++) {
        if (counts[i] < 2) return FALSE;
        total += size_t(counts[i]);
    }
    if (!Begin(handle, &dc, &t)) return TRUE;
    std::vector<POINT> device(total);
    for (size_t i = 0; i < total; i++) device[i] = ToDevice(dc, points[i].x, points[i].y);
    PaintRegion(t, PolygonRegion(device.data(), counts, polygons, dc->s.fillMode, 0, t.surface.height),
                PaintOfBrush(dc, t.surface, dc->s.brush));
    const POINT *p = points;
    for (int k = 0; k < polygons; p += counts[k], k++) {
        std::vector<POINT> ring(p, p + counts[k]);
        ring.push_back(p[0]);
        DrawLines(handle, ring.data(), int(ring.size()));
    }
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT *points, int count) { return PolyPolygon(dc, points, &count, 1); }

// The rectangle calls: the rectangle in device units becomes a region, painted as paintOf says. 0 without a
// context or rectangle; 1 when there is nothing to draw into.
template <class RegionOf, class PaintOf>
static int PaintRectCall(HDC handle, const RECT *rect, RegionOf regionOf, PaintOf paintOf) {
    Dc *dc;
    Target t;
    if (!FindDc(handle) || !rect) return 0;
    if (!Begin(handle, &dc, &t)) return 1;
    RECT r = DeviceRect(dc, rect->left, rect->top, rect->right, rect->bottom);
    PaintRegion(t, regionOf(r), paintOf(dc, t.surface));
    return 1;
}

// The brush copied as it is, whatever the context's mix.
static auto BrushCopy(HBRUSH brush) {
    return [brush](Dc *dc, const Surface &s) {
        Paint paint = PaintOfBrush(dc, s, brush);
        paint.mix = R2_COPYPEN;
        return paint;
    };
}

static Paint Inversion(Dc *, const Surface &) { return PaintOfColor(0, R2_NOT); }

static RegionData WholeRect(const RECT &r) { return RectRegion(r.left, r.top, r.right, r.bottom); }

// A rectangle call that paints the whole rectangle, as paintOf says.
template <class PaintOf> static int PaintWholeRectCall(HDC handle, const RECT *rect, PaintOf paintOf) {
    Dc *dc;
    Target t;
    if (!FindDc(handle) || !rect) return 0;
    if (!Begin(handle, &dc, &t)) return 1;
    RECT r = DeviceRect(dc, rect->left, rect->top, rect->right, rect->bottom);
    PaintRect(t, r.left, r.top, r.right, r.bottom, paintOf(dc, t.surface));
    return 1;
}

int FillRect(HDC handle, const RECT *rect, HBRUSH brush) {
    if (!FindBrush(brush)) return 0;
    return PaintWholeRectCall(handle, rect, BrushCopy(brush));
}

int FrameRect(HDC handle, const RECT *rect, HBRUSH brush) {
    if (!FindBrush(brush)) return 0;
    auto frame = [](const RECT &r) {
        return CombineRegions(WholeRect(r), RectRegion(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1),
                              RGN_DIFF);
    };
    return PaintRectCall(handle, rect, frame, BrushCopy(brush));
}

BOOL InvertRect(HDC handle, const RECT *rect) { return PaintWholeRectCall(handle, rect, Inversion); }

BOOL DrawFocusRect(HDC handle, const RECT *rect) {
    Dc *dc;
    Target t;
    if (!FindDc(handle) || !rect) return FALSE;
    if (!Begin(handle, &dc, &t)) return TRUE;
    RECT r = DeviceRect(dc, rect->left, rect->top, rect->right, rect->bottom);
    // every other pixel of the frame inverted, so drawing it again takes it away
    RegionData frame;
    std::vector<int> spans;
    for (int y = r.top; y < r.bottom; y++) {
        spans.clear();
        for (int x = r.left; x < r.right; x++) {
            bool edge = y == r.top || y == r.bottom - 1 || x == r.left || x == r.right - 1;
            if (edge && ((x + y) & 1) == 0) spans.push_back(x), spans.push_back(x + 1);
        }
        frame.AddRow(y, spans.data(), uint32_t(spans.size()));
    }
    PaintRegion(t, frame, PaintOfColor(0, R2_NOT));
    return TRUE;
}

BOOL ExtFloodFill(HDC handle, int x, int y, COLORREF color, UINT kind) {
    Dc *dc;
    Target t;
    if (!Begin(handle, &dc, &t)) return FALSE;
    POINT start = ToDevice(dc, x, y);
    const Surface &s = t.surface;
    if (!RegionContains(t.clip, start.x, start.y)) return FALSE;
    uint32_t value = ResolveColor(dc, s, color);
    auto fillable = [&](int px, int py) {
        bool same = ReadPixel(s, px, py) == value;
        return kind == FLOODFILLSURFACE ? same : !same;
    };
    if (!fillable(start.x, start.y)) return FALSE;
    std::vector<uint8_t> seen(size_t(s.width) * size_t(s.height), 0);
    std::vector<POINT> stack{start};
    std::map<int, std::vector<int>> rows;
    while (!stack.empty()) {
        POINT p = stack.back();
        stack.pop_back();
        if (seen[size_t(p.y) * size_t(s.width) + size_t(p.x)]) continue;
        int left = p.x, right = p.x;
        while (left > 0 && !seen[size_t(p.y) * size_t(s.width) + size_t(left - 1)] &&
               fillable(left - 1, p.y) && RegionContains(t.clip, left - 1, p.y))
            left--;
        while (right + 1 < s.width && !seen[size_t(p.y) * size_t(s.width) + size_t(right + 1)] &&
               fillable(right + 1, p.y) && RegionContains(t.clip, right + 1, p.y))
            right++;
        for (int i = left; i <= right; i++) seen[size_t(p.y) * size_t(s.width) + size_t(i)] = 1;
        rows[p.y].push_back(left), rows[p.y].push_back(right + 1);
        for (int ny : {p.y - 1, p.y + 1}) {
            if (ny < 0 || ny >= s.height) continue;
            for (int i = left; i <= right; i++)
                if (!seen[size_t(ny) * size_t(s.width) + size_t(i)] && fillable(i, ny) &&
                    RegionContains(t.clip, i, ny))
                    stack.push_back(POINT{i, ny});
        }
    }
    PaintRegion(t, RegionOfRowSpans(rows), PaintOfBrush(dc, s, dc->s.brush));
    return TRUE;
}

BOOL FloodFill(HDC dc, int x, int y, COLORREF border) {
    return ExtFloodFill(dc, x, y, border, FLOODFILLBORDER);
}

static RegionData DeviceRegion(Dc *dc, const RegionData &logical) {
    RegionData r = logical;
    POINT origin = ToDevice(dc, 0, 0); // the offset from logical to device, kept in range
    OffsetRegion(r, origin.x, origin.y);
    return r;
}

// The region calls: the region (in logical units) as regionOf shapes it, moved to device units and painted
// as paintOf says. FALSE without a context or region; TRUE when there is nothing to draw into.
template <class RegionOf, class PaintOf>
static BOOL PaintRegionCall(HDC handle, HRGN region, RegionOf regionOf, PaintOf paintOf) {
    Dc *dc = FindDc(handle);
    RegionObject *r = FindRegion(region);
    Target t;
    if (!dc || !r) return FALSE;
    if (!TargetOf(dc, &t)) return TRUE;
    PaintRegion(t, DeviceRegion(dc, regionOf(r->data)), paintOf(dc, t.surface));
    return TRUE;
}

static RegionData WholeRegion(const RegionData &region) { return region; }

BOOL FillRgn(HDC handle, HRGN region, HBRUSH brush) {
    if (!FindBrush(brush)) return FALSE;
    return PaintRegionCall(handle, region, WholeRegion, BrushCopy(brush));
}

BOOL PaintRgn(HDC handle, HRGN region) {
    return PaintRegionCall(handle, region, WholeRegion,
                           [](Dc *dc, const Surface &s) { return PaintOfBrush(dc, s, dc->s.brush); });
}

BOOL InvertRgn(HDC handle, HRGN region) { return PaintRegionCall(handle, region, WholeRegion, Inversion); }

BOOL FrameRgn(HDC handle, HRGN region, HBRUSH brush, int width, int height) {
    if (!FindBrush(brush) || width < 1 || height < 1) return FALSE;
    // the frame: pixels of the region within width (height) of a pixel outside it
    auto frame = [width, height](const RegionData &region) {
        RegionData inner = region;
        for (int i = 1; i <= std::max(width, height); i++) {
            for (POINT d : {POINT{std::min(i, width), 0}, POINT{-std::min(i, width), 0},
                            POINT{0, std::min(i, height)}, POINT{0, -std::min(i, height)}}) {
                RegionData moved = region;
                OffsetRegion(moved, d.x, d.y);
                inner = CombineRegions(inner, moved, RGN_AND);
            }
        }
        return CombineRegions(region, inner, RGN_DIFF);
    };
    return PaintRegionCall(handle, region, frame, BrushCopy(brush));
}
