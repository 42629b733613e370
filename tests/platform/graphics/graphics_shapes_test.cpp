// Shapes against small pictures: which pixels a rectangle, an oval, a rounded rectangle, a polygon and a line
// cover, with the pen and brush as the host draws them, XOR drawing undone by drawing again, and shapes drawn
// again with what was made for them before.
#include "platform/graphics/graphics_internal.h"
#include "tests/platform/graphics/graphics_fixture.h"

#include <algorithm>
#include <cstring>

namespace {

// Draws shapes with the GDI calls onto small canvases and compares the result with pictures
// written as rows of text, where a hash marks a pixel of the colour looked for. Most tests walk a
// table of cases and give each case its own canvas, so no ink carries over. A guard object selects
// a stock pen and brush for the length of a scope; pens and brushes made by a test are selected on
// top of it and taken out again before they are deleted. The last test compares raw bytes instead,
// once with kept outlines and once with the outlines forgotten before each drawing.
struct Tools {
    HDC dc;
    // What was selected before, kept only to be put back; stock objects need no deleting.
    HGDIOBJ pen, brush;
    Tools(HDC d, int penIndex, int brushIndex) : dc(d) {
        pen = SelectObject(dc, GetStockObject(penIndex));
        brush = SelectObject(dc, GetStockObject(brushIndex));
    }
    // Each test declares this after its canvas, so it is destroyed first and the device context is
    // still there to select into.
    ~Tools() {
        SelectObject(dc, pen);
        SelectObject(dc, brush);
    }
};

// Rectangle(1, 1, 6, 4) covers columns 1 to 5 and rows 1 to 3. With NULL_PEN it loses one more
// column and row, leaving columns 1 to 4 and rows 1 and 2.
TEST(GraphicsShapes, FilledShapesLeaveOutTheRightAndBottomEdges) {
    struct Case {
        const char *name;
        int pen, brush;
        std::string art;
        // The lambdas in the table capture nothing, so they convert to a plain function pointer.
        BOOL (*draw)(HDC);
    } cases[] = {
        {"rectangle 5x3", BLACK_PEN, BLACK_BRUSH,
         ArtOf({"........", ".#####..", ".#####..", ".#####..", "........"}),
         [](HDC dc) { return Rectangle(dc, 1, 1, 6, 4); }},
        {"rectangle outline", BLACK_PEN, NULL_BRUSH,
         ArtOf({"........", ".#####..", ".#...#..", ".#####..", "........"}),
         [](HDC dc) { return Rectangle(dc, 1, 1, 6, 4); }},
        {"rectangle without pen", NULL_PEN, BLACK_BRUSH,
         ArtOf({"........", ".####...", ".####...", "........", "........"}),
         [](HDC dc) { return Rectangle(dc, 1, 1, 6, 4); }},
        {"oval 7x5", BLACK_PEN, BLACK_BRUSH,
         ArtOf({"..###...", ".#####..", "#######.", ".#####..", "..###..."}),
         [](HDC dc) { return Ellipse(dc, 0, 0, 7, 5); }},
        {"oval outline", BLACK_PEN, NULL_BRUSH,
         ArtOf({"..###...", ".#...#..", "#.....#.", ".#...#..", "..###..."}),
         [](HDC dc) { return Ellipse(dc, 0, 0, 7, 5); }},
        {"rounded rectangle", BLACK_PEN, NULL_BRUSH,
         ArtOf({".######.", "#......#", "#......#", "#......#", ".######."}),
         [](HDC dc) { return RoundRect(dc, 0, 0, 8, 5, 3, 3); }},
        {"line leaves out its end", BLACK_PEN, NULL_BRUSH,
         ArtOf({"........", ".#......", "..#.....", "...#....", "........"}),
         [](HDC dc) {
             // The line inks (1,1), (2,2) and (3,3); its end point (4,4) stays bare.
             MoveToEx(dc, 1, 1, nullptr);
             return LineTo(dc, 4, 4);
         }},
        {"triangle", NULL_PEN, BLACK_BRUSH,
         ArtOf({"........", "#.......", "##......", "###.....", "........"}), // centres on the slope are out
         [](HDC dc) {
             // A pixel counts when its centre is strictly inside. In row 2 the centres lie at y =
             // 2.5, where the slope is at x = 2.5, so columns 0 and 1 are filled and column 2,
             // centred on the slope, is not.
             POINT p[] = {{0, 0}, {4, 4}, {0, 4}};
             return Polygon(dc, p, 3);
         }},
    };
    for (auto &c : cases) {
        Canvas canvas(8, 5, 32);
        Tools tools(canvas.dc, c.pen, c.brush);
        EXPECT_TRUE(c.draw(canvas.dc)) << c.name;
        ExpectArt(canvas, c.art, c.name);
    }
}

TEST(GraphicsShapes, WidePensAreCentredOnTheEdgePixels) {
    // a border of width b drawn from (b / 2, b / 2) to (W - b / 2 + e, H - b / 2 + e), e = 1 for an even b,
    // lies exactly along the picture's edge
    struct Case {
        int width, penStyle;
        // For width 3 on the 8 x 7 picture, b / 2 is 1 and e is 0, giving (1, 1) to (7, 6).
        // PS_INSIDEFRAME keeps the whole border within the box, so there the rectangle is the
        // picture itself.
        RECT rect;
        std::string art;
    } cases[] = {
        {2,
         PS_SOLID,
         {1, 1, 8, 6},
         ArtOf({"########", "########", "##....##", "##....##", "########", "########"})},
        {3,
         PS_SOLID,
         {1, 1, 7, 6},
         ArtOf({"########", "########", "########", "###..###", "########", "########", "########"})},
        {2,
         PS_INSIDEFRAME,
         {0, 0, 8, 6},
         ArtOf({"########", "########", "##....##", "##....##", "########", "########"})},
    };
    for (auto &c : cases) {
        // Rows are joined by newlines with none after the last, so five newlines mean six rows.
        Canvas canvas(8, int(std::count(c.art.begin(), c.art.end(), '\n')) + 1, 32);
        Tools tools(canvas.dc, BLACK_PEN, NULL_BRUSH);
        HPEN pen = CreatePen(c.penStyle, c.width, 0);
        HGDIOBJ old = SelectObject(canvas.dc, pen);
        Rectangle(canvas.dc, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom);
        // The pen has to leave the device context before DeleteObject, since GDI does not delete a
        // pen that is still selected.
        SelectObject(canvas.dc, old);
        DeleteObject(pen);
        ExpectArt(canvas, c.art, "wide pen " + std::to_string(c.width));
    }
}

// Straight lines across and down, either way, thin and thick: every step but the last, each stamped with
// the pen's square.
TEST(GraphicsShapes, StraightLinesCoverTheirStepsEitherWay) {
    struct Case {
        // The start is drawn and the end is not, so direction matters: 1 to 6 inks columns 1 to 5,
        // while 6 to 1 inks columns 6 down to 2. A line that ends where it starts has no steps and
        // draws nothing.
        POINT from, to;
        // A square of width 3 reaches one pixel to each side, so steps 2 to 5 ink columns 1 to 6.
        // A square of width 2 reaches up and left: at x = 5 it inks columns 4 and 5.
        int width;
        std::string art;
    } cases[] = {
        {{1, 2}, {6, 2}, 1, ArtOf({"........", "........", ".#####..", "........", "........"})},
        {{6, 2}, {1, 2}, 1, ArtOf({"........", "........", "..#####.", "........", "........"})},
        {{3, 0}, {3, 4}, 1, ArtOf({"...#....", "...#....", "...#....", "...#....", "........"})},
        {{3, 4}, {3, 0}, 1, ArtOf({"........", "...#....", "...#....", "...#....", "...#...."})},
        {{2, 2}, {6, 2}, 3, ArtOf({"........", ".######.", ".######.", ".######.", "........"})},
        {{5, 3}, {5, 0}, 2, ArtOf({"....##..", "....##..", "....##..", "....##..", "........"})},
        {{2, 1}, {2, 1}, 1, ArtOf({"........", "........", "........", "........", "........"})},
    };
    for (auto &c : cases) {
        Canvas canvas(8, 5, 32);
        HPEN pen = CreatePen(PS_SOLID, c.width, 0);
        HGDIOBJ old = SelectObject(canvas.dc, pen);
        MoveToEx(canvas.dc, c.from.x, c.from.y, nullptr);
        LineTo(canvas.dc, c.to.x, c.to.y);
        SelectObject(canvas.dc, old);
        DeleteObject(pen);
        ExpectArt(canvas, c.art,
                  "line " + std::to_string(c.from.x) + "," + std::to_string(c.from.y) + " to " +
                      std::to_string(c.to.x) + "," + std::to_string(c.to.y) + " width " +
                      std::to_string(c.width));
    }
}

TEST(GraphicsShapes, PolygonHoleFollowsTheFillMode) {
    // an outer square and an inner one going the same way round
    POINT points[] = {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {2, 2}, {4, 2}, {4, 4}, {2, 4}};
    // Splits the eight points into two closed polygons of four.
    int counts[] = {4, 4};
    struct Case {
        int mode;
        std::string art;
    } cases[] = {
        {ALTERNATE, ArtOf({"######", "######", "##..##", "##..##", "######", "######"})},
        {WINDING, ArtOf({"######", "######", "######", "######", "######", "######"})},
    };
    for (auto &c : cases) {
        Canvas canvas(6, 6, 8);
        Tools tools(canvas.dc, NULL_PEN, BLACK_BRUSH);
        // A ray from the middle crosses one edge of each square. Two crossings are even, so
        // ALTERNATE leaves a hole; both edges run the same way, so the winding number is 2, not
        // zero, and WINDING fills it.
        SetPolyFillMode(canvas.dc, c.mode);
        EXPECT_TRUE(PolyPolygon(canvas.dc, points, counts, 2));
        ExpectArt(canvas, c.art, c.mode == ALTERNATE ? "polygon alternate" : "polygon winding");
    }
}

TEST(GraphicsShapes, XorDrawnTwiceRestoresTheBitmap) {
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        Canvas canvas(16, 12, bpp);
        Tools tools(canvas.dc, BLACK_PEN, GRAY_BRUSH);
        // Drawn before the XOR mode is set, so that the picture to be restored is not blank.
        Ellipse(canvas.dc, 2, 2, 9, 9);
        std::vector<COLORREF> before;
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 16; x++) before.push_back(GetPixel(canvas.dc, x, y));
        SetROP2(canvas.dc, R2_XORPEN);
        HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
        HGDIOBJ old = SelectObject(canvas.dc, pen);
        // XOR with the same value twice gives back the first value. Both passes must therefore
        // draw exactly the same pixels with the same pen and brush, even where the shapes overlap.
        for (int pass = 0; pass < 2; pass++) {
            RoundRect(canvas.dc, 1, 1, 14, 11, 5, 5);
            // Needed in each pass, because LineTo moves the current position to its end; without
            // it the second line would start at (15, 0) and not cancel the first.
            MoveToEx(canvas.dc, 0, 11, nullptr);
            LineTo(canvas.dc, 15, 0);
            POINT p[] = {{3, 0}, {12, 5}, {3, 11}};
            Polygon(canvas.dc, p, 3);
        }
        SelectObject(canvas.dc, old);
        DeleteObject(pen);
        // The index runs along in the same row by row order in which the pixels were saved.
        size_t i = 0, differ = 0;
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 16; x++) differ += GetPixel(canvas.dc, x, y) != before[i++];
        if (differ) canvas.SavePng("xor twice at " + std::to_string(bpp));
        EXPECT_EQ(differ, 0u) << bpp << " bits";
    }
}

TEST(GraphicsShapes, PatternBrushRepeatsFromTheBrushOrigin) {
    // a mono 8 x 8 pattern: 0 bits take the text colour, 1 bits the background colour
    BYTE rows[16] = {0x7F, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = CreatePatternBrush(pattern);
    Canvas canvas(10, 10, 32);
    SetTextColor(canvas.dc, RGB(0, 0, 0));
    SetBkColor(canvas.dc, RGB(255, 255, 255));
    RECT all{0, 0, 10, 10};
    // With the origin at (0, 0) the tile starts again at 8, which puts the black pixels at columns
    // 0 and 8 of rows 0 and 8.
    FillRect(canvas.dc, &all, brush);
    std::string art = canvas.Art();
    EXPECT_EQ(art, ArtOf({"#.......#.", "..........", "..........", "..........", "..........", "..........",
                          "..........", "..........", "#.......#.", ".........."}));
    DeleteObject(brush);
    DeleteObject(pattern);
}

TEST(GraphicsShapes, FloodFillStopsAtTheBorderColour) {
    Canvas canvas(8, 5, 8);
    Tools tools(canvas.dc, BLACK_PEN, NULL_BRUSH);
    // The border lies on columns 1 and 5 and rows 0 and 4, which leaves columns 2 to 4 of rows 1
    // to 3 to be filled.
    Rectangle(canvas.dc, 1, 0, 6, 5);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(canvas.dc, red);
    // The colour given is the border to stop at, not the colour to paint; the paint comes from the
    // selected brush.
    EXPECT_TRUE(FloodFill(canvas.dc, 3, 2, RGB(0, 0, 0)));
    SelectObject(canvas.dc, old);
    DeleteObject(red);
    // Looks for red instead of black, so the rectangle's own border shows as dots.
    ExpectArt(canvas, ArtOf({"........", "..###...", "..###...", "..###...", "........"}), "flood fill",
              RGB(255, 0, 0));
}

} // namespace

namespace {

TEST(GraphicsShapes, HugeCoordinatesDrawTheVisiblePartQuickly) {
    Canvas canvas(8, 4, 32);
    Tools tools(canvas.dc, NULL_PEN, BLACK_BRUSH);
    // The box is 4,000,000,000 wide, more than a signed 32-bit int can hold, so a width worked out
    // as right minus left in int would overflow.
    EXPECT_TRUE(Ellipse(canvas.dc, -2000000000, -2000000000, 2000000000, 2000000000));
    EXPECT_TRUE(Rectangle(canvas.dc, -2000000000, 1, 2000000000, 3));
    POINT far[] = {{-2000000000, 0}, {2000000000, 0}, {0, 2000000000}};
    EXPECT_TRUE(Polygon(canvas.dc, far, 3));
    MoveToEx(canvas.dc, -2000000000, 0, nullptr);
    EXPECT_TRUE(LineTo(canvas.dc, 2000000000, 3));
    EXPECT_FALSE(BitBlt(canvas.dc, 0, 0, 2000000000, 2000000000, canvas.dc, 0, 0, SRCCOPY));
    // The origin is added to the coordinates, so the left edge lands at 4,000,000,000, again
    // beyond a 32-bit int. The call must still succeed, though nothing of it is visible.
    SetViewportOrgEx(canvas.dc, 2000000000, 2000000000, nullptr);
    EXPECT_TRUE(Rectangle(canvas.dc, 2000000000, 0, 2000000001, 1)) << "far away: nothing to draw";
    // Put back so that the pixels read at the end are those of the canvas from (0, 0).
    SetViewportOrgEx(canvas.dc, 0, 0, nullptr);
    HRGN region = CreateEllipticRgn(-2000000000, -2000000000, 2000000000, 2000000000);
    EXPECT_TRUE(PtInRegion(region, 0, 0));
    DeleteObject(region);
    // The first oval already covers the whole canvas in black, and what follows paints black or
    // nothing.
    EXPECT_EQ(canvas.Art(), ArtOf({"########", "########", "########", "########"}));
}

// An oval or round rectangle drawn again at the same place reuses what was made for it: with another pen
// width or style, without a pen, or on a shorter surface it must still paint what a fresh drawing paints.
TEST(GraphicsShapes, ShapesDrawnAgainPaintWhatAFreshDrawingPaints) {
    struct Pen {
        int style, width; // style -1: no pen
    } pens[] = {{PS_SOLID, 1}, {PS_SOLID, 3}, {PS_INSIDEFRAME, 3},
                {-1, 0},       {PS_SOLID, 4}, {PS_INSIDEFRAME, 1}};
    struct Shape {
        bool oval;
        // Some boxes start left of the canvas or reach below row 22, so the short canvas cuts them
        // and the tall one shows more of them.
        RECT box;
        int corner;
    } shapes[] = {{false, {2, 3, 40, 20}, 12},
                  {true, {5, 1, 30, 28}, 0},
                  {false, {-4, 10, 25, 34}, 30},
                  {true, {10, 12, 22, 19}, 0}};
    for (int bpp : {8, 32}) {
        // every pen and shape on a tall and a short canvas, each drawing on a clear canvas
        auto drawAll = [&](bool afresh, std::vector<std::vector<uint8_t>> &pictures) {
            // Short comes first: an outline first used with 22 rows must still give the rows below
            // when it is drawn on 36.
            for (int height : {22, 36}) {
                Canvas c(48, height, bpp);
                size_t bytes = size_t(DibRowBytes(48, bpp)) * size_t(height);
                for (const Pen &pen : pens) {
                    for (const Shape &shape : shapes) {
                        // Forgetting before each single drawing means nothing can be reused, which
                        // makes these pictures the reference.
                        if (afresh) gfx::ForgetOutlines();
                        RECT all{0, 0, 48, height};
                        FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
                        // A null pen stands for style -1; the stock NULL_PEN is then selected, and
                        // there is nothing to delete afterwards.
                        HPEN made = pen.style < 0 ? nullptr : CreatePen(pen.style, pen.width, RGB(200, 0, 0));
                        HBRUSH fill = CreateSolidBrush(RGB(0, 0, 255));
                        HGDIOBJ oldPen = SelectObject(c.dc, made ? made : GetStockObject(NULL_PEN));
                        HGDIOBJ oldBrush = SelectObject(c.dc, fill);
                        const RECT &b = shape.box;
                        if (shape.oval)
                            Ellipse(c.dc, b.left, b.top, b.right, b.bottom);
                        else
                            RoundRect(c.dc, b.left, b.top, b.right, b.bottom, shape.corner, shape.corner);
                        SelectObject(c.dc, oldPen);
                        SelectObject(c.dc, oldBrush);
                        if (made) DeleteObject(made);
                        DeleteObject(fill);
                        auto *p = static_cast<const uint8_t *>(c.bits);
                        // Copied out because the next drawing clears and reuses the same canvas
                        // memory.
                        pictures.emplace_back(p, p + bytes);
                    }
                }
            }
        };
        std::vector<std::vector<uint8_t>> reused, fresh;
        // Drops what earlier tests or the previous depth left, so reuse begins within this run.
        gfx::ForgetOutlines();
        drawAll(false, reused);
        drawAll(true, fresh);
        // The loop below indexes both lists by the same number, so a difference in length has to
        // stop the test here.
        ASSERT_EQ(reused.size(), fresh.size());
        for (size_t i = 0; i < fresh.size(); i++) {
            size_t perCanvas = std::size(pens) * std::size(shapes);
            // Undoes the nesting of the loops: 6 pens by 4 shapes make 24 pictures per canvas.
            // Picture 30 gives 30 % 24 = 6 and 6 / 4 = 1, so it is the second pen, with shape 30 %
            // 4 = 2, on the tall canvas.
            const Pen &pen = pens[i % perCanvas / std::size(shapes)];
            EXPECT_TRUE(reused[i] == fresh[i])
                << bpp << " bits, " << (i < perCanvas ? "short" : "tall") << " canvas, pen " << pen.style
                << "/" << pen.width << ", shape " << i % std::size(shapes);
        }
        // regions made again are the regions made afresh
        for (const Shape &shape : shapes) {
            const RECT &b = shape.box;
            auto make = [&](int corner) {
                return shape.oval
                           ? CreateEllipticRgn(b.left, b.top, b.right, b.bottom)
                           : CreateRoundRectRgn(b.left, b.top, b.right, b.bottom, corner, shape.corner);
            };
            // The second region asks for the same corner width with its sign turned, which must
            // give the same region. Ovals ignore the corner, so for them it is a plain repeat.
            HRGN first = make(shape.corner), again = make(-shape.corner);
            // Comes between the two regions compared, so the last one is built without anything
            // kept. The earlier handles stay in use after it and are still deleted by the test.
            gfx::ForgetRoundRegions();
            HRGN afresh = make(shape.corner);
            EXPECT_TRUE(EqualRgn(again, afresh));
            for (HRGN r : {first, again, afresh}) DeleteObject(r);
        }
    }
}

} // namespace
