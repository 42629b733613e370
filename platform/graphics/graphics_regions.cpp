// Regions: sets of pixels kept as bands of rows, each band a sorted list of spans [x0, x1), all the spans of
// a region in one array. Combinations walk both regions band by band and write into reused storage.
// Rectangles, ellipses, rounded rectangles and polygons become regions by the same pixel rule the shapes use
// (a pixel belongs when its centre lies inside), so a filled shape and its region cover the same pixels.
#include "platform/graphics/graphics_internal.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace gfx {

namespace {

bool Keep(bool a, bool b, int mode) {
    switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    }
    return a;
}

// The spans of one row of a combination, appended to out: a walk over the edges of both rows in order, a
// span opening where the combination starts to hold and closing where it stops.
void CombineSpans(const int *a, uint32_t na, const int *b, uint32_t nb, int mode, std::vector<int> &out) {
    uint32_t i = 0, j = 0;
    bool inA = false, inB = false, open = false;
    while (i < na || j < nb) {
        int x = i < na && (j >= nb || a[i] <= b[j]) ? a[i] : b[j];
        while (i < na && a[i] == x) inA = !inA, i++;
        while (j < nb && b[j] == x) inB = !inB, j++;
        if (Keep(inA, inB, mode) != open) {
            out.push_back(x);
            open = !open;
        }
    }
}

// The pixels x whose centres lie within [a, b]: first and one past the last.
void CentresWithin(double a, double b, int *x0, int *x1) {
    const double e = 1e-9;
    *x0 = int(std::ceil(a - 0.5 - e));
    *x1 = int(std::floor(b - 0.5 + e)) + 1;
}

// The span of the ellipse inscribed in (l, t, r, b) on row y; false when the row misses it.
// The radii are a quarter pixel short of the box, so small ovals come out round rather than square (a 3 x 3
// one is a plus sign, a 7 x 5 one has three pixels on its top row).
bool EllipseRow(int l, int t, int r, int b, int y, int *x0, int *x1) {
    double ry = (b - t) / 2.0 - 0.25, rx = (r - l) / 2.0 - 0.25, cy = (t + b) / 2.0, cx = (l + r) / 2.0;
    if (ry <= 0 || rx <= 0) return false;
    double dy = (y + 0.5 - cy) / ry;
    if (dy * dy >= 1) return false;
    double half = rx * std::sqrt(1 - dy * dy);
    CentresWithin(cx - half, cx + half, x0, x1);
    return *x0 < *x1;
}

// Most bands have one or two spans: a plain loop compares them sooner than a call would.
bool SameSpans(const int *a, const int *b, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        if (a[i] != b[i]) return false;
    return true;
}

} // namespace

void RegionData::CloseBand(int top, int bottom, uint32_t first) {
    uint32_t count = uint32_t(xs.size()) - first;
    if (count == 0 || top >= bottom) {
        xs.resize(first);
        return;
    }
    if (!bands.empty()) {
        Band &last = bands.back();
        if (last.bottom == top && last.count == count && SameSpans(&xs[last.first], &xs[first], count)) {
            last.bottom = bottom;
            xs.resize(first);
            return;
        }
    }
    bands.push_back(Band{top, bottom, first, count});
}

void RegionData::AddBand(int top, int bottom, const int *spans, uint32_t count) {
    if (count == 0 || top >= bottom) return;
    uint32_t first = uint32_t(xs.size());
    xs.insert(xs.end(), spans, spans + count);
    CloseBand(top, bottom, first);
}

const Band *BandAt(const RegionData &r, int y) {
    auto it =
        std::upper_bound(r.bands.begin(), r.bands.end(), y, [](int v, const Band &b) { return v < b.top; });
    if (it == r.bands.begin()) return nullptr;
    --it;
    return y < it->bottom ? &*it : nullptr;
}

// Every drawing call makes the clip of its target here: one band written straight into the storage kept.
void SetRectRegion(RegionData &r, int left, int top, int right, int bottom) {
    r.Clear();
    left = ClampCoord(left), top = ClampCoord(top), right = ClampCoord(right), bottom = ClampCoord(bottom);
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (left >= right || top >= bottom) return;
    r.bands.push_back(Band{top, bottom, 0, 2});
    r.xs.push_back(left);
    r.xs.push_back(right);
}

RegionData RectRegion(int left, int top, int right, int bottom) {
    RegionData r;
    SetRectRegion(r, left, top, right, bottom);
    return r;
}

// Both regions are walked together band by band: each stretch of rows over which neither changes is combined
// once.
void CombineRegionsInto(RegionData &out, const RegionData &a, const RegionData &b, int mode) {
    out.Clear();
    if (mode == RGN_COPY) {
        out = a;
        return;
    }
    const size_t na = a.bands.size(), nb = b.bands.size();
    out.bands.reserve(std::max(na, nb));
    out.xs.reserve(std::max(a.xs.size(), b.xs.size()));
    size_t ia = 0, ib = 0;
    int y = std::min(na ? a.bands[0].top : INT32_MAX, nb ? b.bands[0].top : INT32_MAX);
    while (true) {
        while (ia < na && a.bands[ia].bottom <= y) ia++;
        while (ib < nb && b.bands[ib].bottom <= y) ib++;
        if (ia == na && ib == nb) break;
        const Band *ba = ia < na && a.bands[ia].top <= y ? &a.bands[ia] : nullptr;
        const Band *bb = ib < nb && b.bands[ib].top <= y ? &b.bands[ib] : nullptr;
        int next = INT32_MAX;
        if (ia < na) next = std::min(next, ba ? ba->bottom : a.bands[ia].top);
        if (ib < nb) next = std::min(next, bb ? bb->bottom : b.bands[ib].top);
        uint32_t first = uint32_t(out.xs.size());
        CombineSpans(ba ? a.Spans(*ba) : nullptr, ba ? ba->count : 0, bb ? b.Spans(*bb) : nullptr,
                     bb ? bb->count : 0, mode, out.xs);
        out.CloseBand(y, next, first);
        y = next;
    }
}

RegionData CombineRegions(const RegionData &a, const RegionData &b, int mode) {
    RegionData out;
    CombineRegionsInto(out, a, b, mode);
    return out;
}

// Coordinates moved by an offset stay within 2^28 of the origin, as device coordinates do, so that no sum
// of a coordinate and an offset wraps.
static int Moved(int v, int64_t d) {
    const int64_t limit = int64_t(1) << 28;
    return int(std::clamp<int64_t>(int64_t(v) + d, -limit, limit));
}

void OffsetRegion(RegionData &r, int dx, int dy) {
    for (Band &b : r.bands) b.top = Moved(b.top, dy), b.bottom = Moved(b.bottom, dy);
    for (int &x : r.xs) x = Moved(x, dx);
}

bool RegionContains(const RegionData &r, int x, int y) {
    const Band *b = BandAt(r, y);
    if (!b) return false;
    const int *spans = r.Spans(*b);
    for (uint32_t i = 0; i + 1 < b->count; i += 2)
        if (x < spans[i + 1]) return spans[i] <= x;
    return false;
}

RECT RegionBox(const RegionData &r) {
    if (r.bands.empty()) return RECT{0, 0, 0, 0};
    RECT box{r.Spans(r.bands.front())[0], r.bands.front().top, r.Spans(r.bands.front())[1],
             r.bands.back().bottom};
    for (const Band &b : r.bands)
        box.left = std::min(box.left, r.Spans(b)[0]),
        box.right = std::max(box.right, r.Spans(b)[b.count - 1]);
    return box;
}

RegionData EllipseRegion(int l, int t, int r, int b, int rowFrom, int rowTo) {
    l = ClampCoord(l), t = ClampCoord(t), r = ClampCoord(r), b = ClampCoord(b);
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    RegionData out;
    for (int y = std::max(t, rowFrom); y < std::min(b, rowTo); y++) {
        int x[2];
        if (EllipseRow(l, t, r, b, y, &x[0], &x[1])) out.AddRow(y, x, 2);
    }
    return out;
}

// Row k of a round rectangle's top corners (the ellipses in (l, t, l + ew, t + eh) and (r - ew, t, r, t +
// eh)): from the left ellipse's first pixel to the right one's end; false when the row misses either. Both
// ellipses have the same radii and centre row, so the row's half width is worked out once, as EllipseRow
// works it. The bottom corners are these rows turned over: row k from the bottom lies as far below the centre
// row of the bottom ellipses as row k from the top lies above the top ones, and the sums are exact.
bool CornerRow(int l, int r, int t, int ew, int eh, int k, int *x0, int *x1) {
    const int y = t + k;
    double ry = eh / 2.0 - 0.25, rx = ew / 2.0 - 0.25, cy = (t + (t + eh)) / 2.0;
    if (ry <= 0 || rx <= 0) return false;
    double dy = (y + 0.5 - cy) / ry;
    if (dy * dy >= 1) return false;
    double half = rx * std::sqrt(1 - dy * dy);
    int a0, a1, c0, c1;
    double left = (l + (l + ew)) / 2.0, right = ((r - ew) + r) / 2.0;
    CentresWithin(left - half, left + half, &a0, &a1);
    CentresWithin(right - half, right + half, &c0, &c1);
    if (a0 >= a1 || c0 >= c1) return false;
    *x0 = a0, *x1 = c1;
    return true;
}

RegionData RoundRectRegion(int l, int t, int r, int b, int ew, int eh, int rowFrom, int rowTo) {
    l = ClampCoord(l), t = ClampCoord(t), r = ClampCoord(r), b = ClampCoord(b);
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    ew = std::clamp(std::abs(ew), 0, r - l), eh = std::clamp(std::abs(eh), 0, b - t);
    if (ew < 2 || eh < 2) return RectRegion(l, std::max(t, rowFrom), r, std::min(b, rowTo));
    RegionData out;
    const int first = std::max(t, rowFrom), last = std::min(b, rowTo);
    if (first >= last) return out;
    // each corner row is worked out once, for the top and the bottom
    const int corner = eh / 2;
    struct Row {
        bool known, in;
        int x0, x1;
    };
    static std::vector<Row> rows;
    rows.assign(size_t(corner), Row{false, false, 0, 0});
    auto cornerRow = [&](int k) -> const Row & {
        Row &row = rows[size_t(k)];
        if (!row.known) row.known = true, row.in = CornerRow(l, r, t, ew, eh, k, &row.x0, &row.x1);
        return row;
    };
    out.bands.reserve(size_t(2 * corner + 1));
    out.xs.reserve(size_t(4 * corner + 2));
    for (int y = first; y < last; y++) {
        bool top = y < t + corner, bottom = y >= b - corner;
        if (!top && !bottom) {
            // the straight sides: every row between the corners is the full width
            int end = std::min(b - corner, last);
            const int spans[2] = {l, r};
            if (l < r) out.AddBand(y, end, spans, 2);
            y = end - 1;
            continue;
        }
        const Row &row = cornerRow(top ? y - t : b - 1 - y);
        const int spans[2] = {row.x0, row.x1};
        if (row.in && row.x0 < row.x1) out.AddRow(y, spans, 2);
    }
    return out;
}

RegionData PolygonRegion(const POINT *points, const int *counts, int polygons, int fillMode, int rowFrom,
                         int rowTo) {
    struct Edge {
        double x0, y0, x1, y1;
        int direction;
    };
    std::vector<Edge> edges;
    int top = INT32_MAX, bottom = INT32_MIN;
    const POINT *p = points;
    for (int k = 0; k < polygons; p += counts[k], k++) {
        int n = counts[k];
        for (int i = 0; i < n; i++) {
            POINT a{ClampCoord(p[i].x), ClampCoord(p[i].y)},
                b{ClampCoord(p[(i + 1) % n].x), ClampCoord(p[(i + 1) % n].y)};
            top = std::min(top, a.y), bottom = std::max(bottom, a.y);
            if (a.y == b.y) continue;
            edges.push_back(Edge{double(a.x), double(a.y), double(b.x), double(b.y), b.y > a.y ? 1 : -1});
        }
    }
    RegionData out;
    std::vector<std::pair<double, int>> crossings;
    std::vector<int> spans;
    for (int y = std::max(top, rowFrom); y < std::min(bottom, rowTo); y++) {
        double yc = y + 0.5;
        crossings.clear();
        for (const Edge &e : edges) {
            double lo = std::min(e.y0, e.y1), hi = std::max(e.y0, e.y1);
            if (yc < lo || yc >= hi) continue;
            crossings.emplace_back(e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.direction);
        }
        std::sort(crossings.begin(), crossings.end());
        spans.clear();
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); i++) {
            winding += crossings[i].second;
            bool inside = fillMode == WINDING ? winding != 0 : (i % 2) == 0;
            if (!inside) continue;
            // pixels whose centres lie in [a, b)
            int x0 = int(std::ceil(crossings[i].first - 0.5)),
                x1 = int(std::ceil(crossings[i + 1].first - 0.5));
            if (x0 >= x1) continue;
            if (!spans.empty() && spans.back() >= x0)
                spans.back() = std::max(spans.back(), x1);
            else
                spans.push_back(x0), spans.push_back(x1);
        }
        out.AddRow(y, spans.data(), uint32_t(spans.size()));
    }
    return out;
}

} // namespace gfx

using namespace gfx;

namespace {
// The storage of regions deleted, for the next regions made: a card's items make a region each as it is
// built and delete them all when it goes, so the next card's regions are written into the same blocks.
std::vector<RegionData> g_spareRegions;
constexpr size_t kSpareRegionsKept = 64;

RegionData SpareRegion() {
    RegionData r;
    if (!g_spareRegions.empty()) {
        r = std::move(g_spareRegions.back());
        g_spareRegions.pop_back();
    }
    return r;
}
} // namespace

void gfx::KeepRegionStorage(RegionData &region) {
    if (g_spareRegions.size() >= kSpareRegionsKept || region.xs.capacity() == 0) return;
    region.Clear();
    g_spareRegions.push_back(std::move(region));
}

static HRGN NewRegion(RegionData data) {
    auto r = std::make_unique<RegionObject>();
    r->kind = OBJ_REGION;
    r->data = std::move(data);
    return static_cast<HRGN>(Register(std::move(r)));
}

static int KindOf(const RegionData &r) {
    if (r.bands.empty()) return NULLREGION;
    return r.bands.size() == 1 && r.bands[0].count == 2 ? SIMPLEREGION : COMPLEXREGION;
}

HRGN CreateRectRgn(int l, int t, int r, int b) {
    RegionData data = SpareRegion();
    SetRectRegion(data, l, t, r, b);
    return NewRegion(std::move(data));
}
HRGN CreateRectRgnIndirect(const RECT *r) {
    return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}
namespace {
// Round regions made again with the same box (a card's buttons at each visit) are copied from the one made
// before. The table starts again when it holds too many spans.
struct RoundKey {
    int l, t, r, b, ellipseWidth, ellipseHeight; // an ellipse has no corner sizes: -1, -1
    bool operator==(const RoundKey &) const = default;
};
struct RoundHash {
    size_t operator()(const RoundKey &k) const {
        size_t h = 0;
        for (int v : {k.l, k.t, k.r, k.b, k.ellipseWidth, k.ellipseHeight})
            h = h * 1000003u ^ size_t(uint32_t(v));
        return h;
    }
};
constexpr size_t kRoundTableSpans = 1 << 19;

std::unordered_map<RoundKey, RegionData, RoundHash> g_roundTable;
size_t g_roundTableSpans = 0;

const RegionData &RoundRegion(const RoundKey &k) {
    auto &table = g_roundTable;
    size_t &spans = g_roundTableSpans;
    auto it = table.find(k);
    if (it != table.end()) return it->second;
    if (spans > kRoundTableSpans) table.clear(), spans = 0;
    RegionData made = k.ellipseWidth < 0
                          ? EllipseRegion(k.l, k.t, k.r, k.b)
                          : RoundRectRegion(k.l, k.t, k.r, k.b, k.ellipseWidth, k.ellipseHeight);
    spans += made.xs.size() + 2 * made.bands.size();
    return table.emplace(k, std::move(made)).first->second;
}

// A new region object holding a copy of the round region of the key, in spare storage where there is some.
HRGN NewRoundRegion(const RoundKey &k) {
    const RegionData &made = RoundRegion(k);
    RegionData data = SpareRegion();
    data.bands.assign(made.bands.begin(), made.bands.end());
    data.xs.assign(made.xs.begin(), made.xs.end());
    return NewRegion(std::move(data));
}
} // namespace

void gfx::ForgetRoundRegions() {
    g_roundTable.clear();
    g_roundTableSpans = 0;
    g_spareRegions.clear(); // and the storage kept for regions to come
}

HRGN CreateRoundRectRgn(int l, int t, int r, int b, int ew, int eh) {
    // corner sizes count by their size alone, as the region does
    return NewRoundRegion(RoundKey{l, t, r, b, std::abs(ew), std::abs(eh)});
}
HRGN CreateEllipticRgn(int l, int t, int r, int b) { return NewRoundRegion(RoundKey{l, t, r, b, -1, -1}); }
HRGN CreateEllipticRgnIndirect(const RECT *r) {
    return r ? CreateEllipticRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}
HRGN CreatePolygonRgn(const POINT *points, int count, int fillMode) {
    if (!points || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING)) return nullptr;
    return NewRegion(PolygonRegion(points, &count, 1, fillMode));
}

HRGN CreateRgnFromMask(HBITMAP mask, int x, int y) {
    BitmapObject *b = FindBitmap(mask);
    if (!b || b->surface.bpp != 1) return nullptr;
    const Surface &s = b->surface;
    RegionData out;
    std::vector<int> spans;
    for (int row = 0; row < s.height; row++) {
        spans.clear();
        for (int col = 0; col < s.width;) {
            if (!ReadPixel(s, col, row)) {
                col++;
                continue;
            }
            int start = col;
            while (col < s.width && ReadPixel(s, col, row)) col++;
            spans.push_back(x + start), spans.push_back(x + col);
        }
        out.AddRow(y + row, spans.data(), uint32_t(spans.size()));
    }
    return NewRegion(std::move(out));
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    RegionObject *d = FindRegion(dest), *ra = FindRegion(a), *rb = FindRegion(b);
    if (!d || !ra || mode < RGN_AND || mode > RGN_COPY || (mode != RGN_COPY && !rb)) return ERROR;
    if (mode == RGN_COPY) {
        if (d != ra) d->data = ra->data;
        return KindOf(d->data);
    }
    // the result is built in storage kept from the last call and traded for the destination's
    static RegionData scratch;
    CombineRegionsInto(scratch, ra->data, rb->data, mode);
    std::swap(d->data, scratch);
    return KindOf(d->data);
}

BOOL EqualRgn(HRGN a, HRGN b) {
    RegionObject *ra = FindRegion(a), *rb = FindRegion(b);
    if (!ra || !rb) return FALSE;
    return CombineRegions(ra->data, rb->data, RGN_XOR).Empty();
}

int OffsetRgn(HRGN region, int dx, int dy) {
    RegionObject *r = FindRegion(region);
    if (!r) return ERROR;
    // an offset that would carry the region out of the coordinate range is refused, the region kept
    const int64_t limit = int64_t(1) << 28;
    if (!r->data.bands.empty()) {
        RECT box = RegionBox(r->data);
        if (int64_t(box.left) + dx < -limit || int64_t(box.right) + dx > limit ||
            int64_t(box.top) + dy < -limit || int64_t(box.bottom) + dy > limit)
            return ERROR;
    }
    OffsetRegion(r->data, dx, dy);
    return KindOf(r->data);
}

BOOL SetRectRgn(HRGN region, int l, int t, int r, int b) {
    RegionObject *o = FindRegion(region);
    if (!o) return FALSE;
    o->data = RectRegion(l, t, r, b);
    return TRUE;
}

int GetRgnBox(HRGN region, RECT *rect) {
    RegionObject *r = FindRegion(region);
    if (!r || !rect) return ERROR;
    *rect = RegionBox(r->data);
    return KindOf(r->data);
}

BOOL PtInRegion(HRGN region, int x, int y) {
    RegionObject *r = FindRegion(region);
    return r && RegionContains(r->data, x, y);
}

BOOL RectInRegion(HRGN region, const RECT *rect) {
    RegionObject *r = FindRegion(region);
    if (!r || !rect) return FALSE;
    return !CombineRegions(r->data, RectRegion(rect->left, rect->top, rect->right, rect->bottom), RGN_AND)
                .Empty();
}

int GetRegionRects(HRGN region, RECT *rects, int capacity) {
    RegionObject *r = FindRegion(region);
    if (!r) return 0;
    int n = 0;
    for (const Band &b : r->data.bands) {
        const int *spans = r->data.Spans(b);
        for (uint32_t i = 0; i + 1 < b.count; i += 2, n++)
            if (rects && n < capacity) rects[n] = RECT{spans[i], b.top, spans[i + 1], b.bottom};
    }
    return n;
}
