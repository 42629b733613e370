// Regions at sample points: the combinations, offsets, regions from masks and round shapes, and regions
// filled, framed and inverted on a bitmap.
#include "tests/platform/graphics/graphics_fixture.h"

namespace {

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
