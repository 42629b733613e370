// Regions at sample points: the combinations, offsets, regions from masks and round shapes, and regions
// filled, framed and inverted on a bitmap; random shapes combined every way against a grid of pixels, each
// result in its one canonical layout.
#include "platform/graphics/graphics_internal.h"
#include "tests/platform/graphics/graphics_fixture.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The pixels of a region over a small grid, read from its bands.
constexpr int kGridLeft = -8, kGridTop = -8, kGridSize = 72;
using Grid = std::vector<bool>;

Grid GridOf(const gfx::RegionData &r) {
    Grid grid(size_t(kGridSize) * kGridSize, false);
    for (const gfx::Band &b : r.bands)
        for (int y = std::max(b.top, kGridTop); y < std::min(b.bottom, kGridTop + kGridSize); y++)
            for (uint32_t i = 0; i + 1 < b.count; i += 2)
                for (int x = std::max(r.Spans(b)[i], kGridLeft);
                     x < std::min(r.Spans(b)[i + 1], kGridLeft + kGridSize); x++)
                    grid[size_t(y - kGridTop) * kGridSize + size_t(x - kGridLeft)] = true;
    return grid;
}

// What every region must be: bands top to bottom that do not overlap, each with spans in order that neither
// overlap nor touch, no band meeting the one above it with the same spans, the spans packed one band after
// another. A set of pixels has one such layout, so rectangles come out the same whichever way it was made.
void ExpectCanonical(const gfx::RegionData &r, const std::string &what) {
    uint32_t next = 0;
    for (size_t k = 0; k < r.bands.size(); k++) {
        const gfx::Band &b = r.bands[k];
        ASSERT_LT(b.top, b.bottom) << what;
        ASSERT_TRUE(b.count >= 2 && b.count % 2 == 0) << what;
        ASSERT_EQ(b.first, next) << what;
        next += b.count;
        const int *s = r.Spans(b);
        for (uint32_t i = 0; i + 1 < b.count; i++) ASSERT_LT(s[i], s[i + 1]) << what << " band " << k;
        if (k == 0) continue;
        const gfx::Band &above = r.bands[k - 1];
        ASSERT_LE(above.bottom, b.top) << what;
        if (above.bottom == b.top) {
            ASSERT_FALSE(above.count == b.count && std::equal(s, s + b.count, r.Spans(above)))
                << what << ": band " << k << " repeats the band above";
        }
    }
    ASSERT_EQ(next, r.xs.size()) << what;
}

gfx::RegionData RandomShape(std::mt19937 &random) {
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    int l = in(-6, 50), t = in(-6, 50), r = l + in(-6, 30), b = t + in(-6, 30);
    switch (in(0, 4)) {
    case 0: return gfx::RectRegion(l, t, r, b);
    case 1: return gfx::EllipseRegion(l, t, r, b);
    case 2: return gfx::RoundRectRegion(l, t, r, b, in(0, 24), in(0, 24));
    case 3: {
        POINT points[6];
        int n = in(3, 6);
        for (int i = 0; i < n; i++) points[i] = POINT{in(-6, 60), in(-6, 60)};
        return gfx::PolygonRegion(points, &n, 1, in(0, 1) ? ALTERNATE : WINDING);
    }
    default: { // scattered pixels: many bands of many spans
        gfx::RegionData dots;
        int top = in(-6, 40);
        for (int y = top; y < top + 20; y++) {
            std::vector<int> spans;
            for (int x = in(-6, 4); x < 60; x += in(2, 6)) spans.push_back(x), spans.push_back(x + in(1, 3));
            for (size_t i = 1; i + 1 < spans.size(); i += 2) // keep a gap between spans
                if (spans[i] >= spans[i + 1]) spans[i] = spans[i + 1] - 1;
            if (in(0, 2)) dots.AddRow(y, spans.data(), uint32_t(spans.size()));
        }
        return dots;
    }
    }
}

TEST(GraphicsRegions, RandomCombinationsMatchTheirPixelsInOneLayout) {
    std::mt19937 random(7);
    struct Mode {
        int mode;
        const char *name;
        bool (*keep)(bool, bool);
    } modes[] = {
        {RGN_AND, "and", [](bool a, bool b) { return a && b; }},
        {RGN_OR, "or", [](bool a, bool b) { return a || b; }},
        {RGN_XOR, "xor", [](bool a, bool b) { return a != b; }},
        {RGN_DIFF, "diff", [](bool a, bool b) { return a && !b; }},
    };
    gfx::RegionData reused;
    for (int round = 0; round < 400; round++) {
        gfx::RegionData a = RandomShape(random), b = RandomShape(random);
        std::string pair = "round " + std::to_string(round);
        ExpectCanonical(a, pair + " a");
        ExpectCanonical(b, pair + " b");
        Grid ga = GridOf(a), gb = GridOf(b);
        for (const Mode &m : modes) {
            gfx::RegionData out = gfx::CombineRegions(a, b, m.mode);
            ExpectCanonical(out, pair + " " + m.name);
            Grid go = GridOf(out);
            for (size_t i = 0; i < go.size(); i++)
                ASSERT_EQ(go[i], m.keep(ga[i], gb[i]))
                    << pair << " " << m.name << " at " << int(i % kGridSize) + kGridLeft << ", "
                    << int(i / kGridSize) + kGridTop;
            // storage reused from an earlier result gives the same region
            gfx::CombineRegionsInto(reused, a, b, m.mode);
            ASSERT_TRUE(reused.bands.size() == out.bands.size() && reused.xs == out.xs) << pair << m.name;
            for (int probe = 0; probe < 20; probe++) {
                int x = kGridLeft + int(random() % kGridSize), y = kGridTop + int(random() % kGridSize);
                ASSERT_EQ(gfx::RegionContains(out, x, y),
                          bool(go[size_t(y - kGridTop) * kGridSize + size_t(x - kGridLeft)]))
                    << pair << " " << m.name << " contains " << x << ", " << y;
            }
        }
        // moved and moved back is the same region
        gfx::RegionData moved = a;
        gfx::OffsetRegion(moved, 13, -9);
        gfx::OffsetRegion(moved, -13, 9);
        ASSERT_EQ(moved.xs, a.xs) << pair;
    }
}

TEST(GraphicsRegions, CombinationsAtSamplePoints) {
    HRGN square = CreateRectRgn(0, 0, 10, 10), oval = CreateEllipticRgn(5, 5, 15, 15),
         out = CreateRectRgn(0, 0, 0, 0);
    struct Point {
        int x, y;
    };
    const Point points[] = {{2, 2}, {8, 8}, {12, 12}, {12, 2}, {10, 10}, {9, 9}};
    struct Case {
        int mode;
        const char *name;
        bool expected[6];
    } cases[] = {
        {RGN_OR, "union", {true, true, true, false, true, true}},
        {RGN_AND, "intersection", {false, true, false, false, false, true}},
        {RGN_DIFF, "difference", {true, false, false, false, false, false}},
        {RGN_XOR, "exclusive or", {true, false, true, false, true, false}},
        {RGN_COPY, "copy", {true, true, false, false, false, true}},
    };
    for (auto &c : cases) {
        EXPECT_NE(CombineRgn(out, square, oval, c.mode), ERROR) << c.name;
        for (size_t i = 0; i < 6; i++)
            EXPECT_EQ(PtInRegion(out, points[i].x, points[i].y) != 0, c.expected[i])
                << c.name << " at " << points[i].x << ", " << points[i].y;
    }
    // kinds and the box
    RECT box;
    EXPECT_EQ(CombineRgn(out, square, square, RGN_DIFF), NULLREGION);
    EXPECT_EQ(GetRgnBox(square, &box), SIMPLEREGION);
    EXPECT_TRUE(EqualRect(&box, &(const RECT &)RECT{0, 0, 10, 10}));
    EXPECT_EQ(CombineRgn(out, square, oval, RGN_OR), COMPLEXREGION);
    GetRgnBox(out, &box);
    EXPECT_TRUE(EqualRect(&box, &(const RECT &)RECT{0, 0, 15, 15}));
    // offsets move every band
    EXPECT_EQ(OffsetRgn(square, 100, -5), SIMPLEREGION);
    EXPECT_TRUE(PtInRegion(square, 100, -5));
    EXPECT_FALSE(PtInRegion(square, 2, 2));
    EXPECT_FALSE(PtInRegion(square, 110, 0)) << "right edge excluded";
    EXPECT_EQ(CombineRgn(out, square, reinterpret_cast<HRGN>(uintptr_t(0x999)), RGN_OR), ERROR);
    for (HRGN r : {square, oval, out}) DeleteObject(r);
}

TEST(GraphicsRegions, RegionsFromMasksAndRoundShapes) {
    // 1 0 1 1 / 0 1 1 0
    BYTE bits[4] = {0xB0, 0, 0x60, 0};
    HBITMAP mask = CreateBitmap(4, 2, 1, 1, bits);
    HRGN fromMask = CreateRgnFromMask(mask, 10, 20);
    const char *rows[] = {"#.##", ".##."};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(PtInRegion(fromMask, 10 + x, 20 + y) != 0, rows[y][x] == '#') << x << ", " << y;
    EXPECT_EQ(GetRegionRects(fromMask, nullptr, 0), 3);
    HRGN round = CreateRoundRectRgn(0, 0, 20, 20, 10, 10);
    EXPECT_FALSE(PtInRegion(round, 0, 0)) << "corner cut off";
    EXPECT_TRUE(PtInRegion(round, 10, 0));
    EXPECT_TRUE(PtInRegion(round, 0, 10));
    EXPECT_TRUE(PtInRegion(round, 19, 19 - 5));
    RECT inside{8, 8, 12, 12}, away{30, 30, 40, 40};
    EXPECT_TRUE(RectInRegion(round, &inside));
    EXPECT_FALSE(RectInRegion(round, &away));
    POINT triangle[] = {{0, 0}, {10, 0}, {0, 10}};
    HRGN polygon = CreatePolygonRgn(triangle, 3, ALTERNATE);
    EXPECT_TRUE(PtInRegion(polygon, 1, 1));
    EXPECT_FALSE(PtInRegion(polygon, 8, 8));
    for (HRGN r : {fromMask, round, polygon}) DeleteObject(r);
    DeleteObject(mask);
}

TEST(GraphicsRegions, FilledFramedAndInvertedOnABitmap) {
    Canvas canvas(6, 5, 4);
    HRGN region = CreateRectRgn(1, 1, 5, 4);
    EXPECT_TRUE(FrameRgn(canvas.dc, region, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 1, 1));
    ExpectArt(canvas, ArtOf({"......", ".####.", ".#..#.", ".####.", "......"}), "frame region");
    EXPECT_TRUE(InvertRgn(canvas.dc, region));
    ExpectArt(canvas, ArtOf({"......", "......", "..##..", "......", "......"}), "invert region");
    // a region is in logical units: the window origin moves it
    SetWindowOrgEx(canvas.dc, 1, 1, nullptr);
    HRGN dot = CreateRectRgn(1, 1, 2, 2);
    EXPECT_TRUE(FillRgn(canvas.dc, dot, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    SetWindowOrgEx(canvas.dc, 0, 0, nullptr);
    ExpectPixel(canvas, 0, 0, 0, "fill region at the window origin");
    DeleteObject(dot);
    DeleteObject(region);
}

} // namespace

namespace {

// A context's clip cut by rectangles is what combining the regions gives: from no clip (the surface), a
// rectangle and two rectangles, by rectangles inside, across, outside, turned round and empty.
TEST(GraphicsRegions, ClipCutByARectangleIsTheCombinedRegion) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(40, 30, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT cuts[] = {{5, 5, 20, 20},  {-10, -10, 100, 100}, {30, 2, 60, 8}, {50, 50, 60, 60},
                         {20, 20, 5, 5},  {8, 8, 8, 20},        {0, 0, 40, 30}, {39, 29, 41, 31},
                         {12, 0, 13, 30}, {-5, 10, 3, 12}};
    for (int start = 0; start < 3; start++) {
        for (const RECT &cut : cuts) {
            HRGN expected = CreateRectRgn(0, 0, 40, 30);
            if (start >= 1) {
                HRGN clip = CreateRectRgn(2, 3, 25, 28);
                if (start == 2) {
                    HRGN more = CreateRectRgn(20, 10, 38, 14);
                    CombineRgn(clip, clip, more, RGN_OR);
                    DeleteObject(more);
                }
                SelectClipRgn(dc, clip);
                CombineRgn(expected, expected, clip, RGN_AND);
                DeleteObject(clip);
            } else {
                SelectClipRgn(dc, nullptr);
            }
            HRGN rect = CreateRectRgn(cut.left, cut.top, cut.right, cut.bottom);
            CombineRgn(expected, expected, rect, RGN_AND);
            IntersectClipRect(dc, cut.left, cut.top, cut.right, cut.bottom);
            HRGN clipped = CreateRectRgn(0, 0, 0, 0);
            EXPECT_EQ(GetClipRgn(dc, clipped), 1);
            EXPECT_TRUE(EqualRgn(clipped, expected)) << "start " << start << ", cut " << cut.left << ","
                                                     << cut.top << "," << cut.right << "," << cut.bottom;
            // cut again by the same rectangle: nothing changes
            IntersectClipRect(dc, cut.left, cut.top, cut.right, cut.bottom);
            GetClipRgn(dc, clipped);
            EXPECT_TRUE(EqualRgn(clipped, expected)) << "cut twice, start " << start;
            DeleteObject(clipped);
            DeleteObject(rect);
            DeleteObject(expected);
        }
    }
    SelectClipRgn(dc, nullptr);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

} // namespace

namespace {

// The rectangles of a region, for comparing two regions made apart.
std::vector<RECT> RectsOf(HRGN region) {
    std::vector<RECT> rects(size_t(GetRegionRects(region, nullptr, 0)));
    GetRegionRects(region, rects.data(), int(rects.size()));
    return rects;
}
bool SameRects(const std::vector<RECT> &a, const std::vector<RECT> &b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](const RECT &x, const RECT &y) { return EqualRect(&x, &y) != 0; });
}

TEST(GraphicsRegions, RegionsMadeInTheStorageOfDeletedOnesHoldOnlyTheirOwn) {
    // regions are made where deleted ones were: each must come out as it does with nothing deleted before,
    // whatever the region before it held (more bands, more spans, or none)
    auto make = [](int kind) {
        switch (kind) {
        case 0: return CreateRoundRectRgn(10, 10, 123, 51, 16, 16);
        case 1: return CreateRectRgn(3, 4, 40, 9);
        case 2: return CreateEllipticRgn(0, 0, 31, 17);
        default: return CreateRectRgn(5, 5, 5, 20); // empty
        }
    };
    std::vector<std::vector<RECT>> fresh;
    for (int kind = 0; kind < 4; kind++) {
        HRGN r = make(kind);
        fresh.push_back(RectsOf(r));
        DeleteObject(r);
    }
    std::mt19937 random(7);
    std::vector<HRGN> live;
    for (int step = 0; step < 400; step++) {
        if (live.empty() || random() % 3) {
            int kind = int(random() % 4);
            HRGN r = make(kind);
            ASSERT_TRUE(SameRects(RectsOf(r), fresh[size_t(kind)])) << "kind " << kind << ", step " << step;
            if (kind == 0) { // one changed after it is made leaves the next ones alone
                HRGN other = CreateRectRgn(0, 0, 200, 3);
                CombineRgn(r, r, other, RGN_OR);
                DeleteObject(other);
            }
            live.push_back(r);
        } else {
            size_t at = random() % live.size();
            DeleteObject(live[at]);
            live.erase(live.begin() + ptrdiff_t(at));
        }
    }
    for (HRGN r : live) DeleteObject(r);
}

} // namespace
