// Kept drawings: a drawing asked for a third time over the same pixels is put back with the bytes it drew;
// any change to what it reads (a pixel under it, its key, its colours as the context resolves them, the
// colour table, the place, the mix) makes it draw anew; a rectangle the clip or the surface cuts, or a
// surface under 8 bits, is never kept.
#include "tests/platform/graphics/graphics_fixture.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr RECT kFace{6, 5, 40, 21};

// A face drawn the way a caller keeps it: a fill and a line of text, all inside the rectangle. 1 when it was
// put back.
int DrawFace(HDC dc, int key, COLORREF fill, COLORREF text) {
    const COLORREF colours[] = {fill, text};
    if (PutKeptDrawing(dc, &kFace, &key, sizeof key, colours, 2)) return 1;
    HBRUSH brush = CreateSolidBrush(fill);
    RECT inner{kFace.left + 1, kFace.top + 1, kFace.right - 1, kFace.bottom - 1};
    FillRect(dc, &inner, brush);
    DeleteObject(brush);
    int saved = SaveDC(dc); // the text kept inside the rectangle
    IntersectClipRect(dc, kFace.left, kFace.top, kFace.right, kFace.bottom);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, text);
    TextOut(dc, kFace.left + 2, kFace.top + 1, "Kept", 4);
    RestoreDC(dc, saved);
    KeepDrawing(dc);
    return 0;
}

std::vector<uint8_t> Bytes(const Canvas &c, int bpp) {
    const auto *p = static_cast<const uint8_t *>(c.bits);
    return std::vector<uint8_t>(p, p + size_t(DibRowBytes(c.width, bpp)) * size_t(c.height));
}

void Restore(Canvas &c, const std::vector<uint8_t> &bytes) {
    std::memcpy(c.bits, bytes.data(), bytes.size());
}

TEST(GraphicsKept, AThirdDrawingIsPutBackUntilAnythingItReadsChanges) {
    for (int bpp : {8, 16, 24, 32}) {
        ForgetKeptDrawings();
        Canvas canvas(48, 28, bpp);
        for (int x = 0; x < 48; x += 3) SetPixel(canvas.dc, x, (x * 7) % 28, RGB(x * 5, 90, 200));
        const std::vector<uint8_t> under = Bytes(canvas, bpp);
        // the bytes a drawing makes over 'under' when nothing is kept
        auto fresh = [&](int key, COLORREF fill, COLORREF text) {
            ForgetKeptDrawings();
            DrawFace(canvas.dc, key, fill, text);
            std::vector<uint8_t> drawn = Bytes(canvas, bpp);
            ForgetKeptDrawings();
            return drawn;
        };
        const std::vector<uint8_t> drawn = fresh(1, RGB(0, 0, 255), RGB(255, 255, 0));
        for (int time = 1; time <= 4; time++) {
            Restore(canvas, under);
            EXPECT_EQ(DrawFace(canvas.dc, 1, RGB(0, 0, 255), RGB(255, 255, 0)), time >= 3 ? 1 : 0)
                << bpp << " bits, time " << time;
            EXPECT_TRUE(Bytes(canvas, bpp) == drawn) << bpp << " bits, time " << time;
        }
        // over two pictures in turn (the same button on two cards), both are kept
        Canvas other(48, 28, bpp);
        for (int y = 0; y < 28; y += 2) SetPixel(other.dc, (y * 5) % 48, y, RGB(10, 200, 30));
        for (int x = 0; x < 48; x++) SetPixel(other.dc, x, 12, RGB(x * 5, 0, 90));
        const std::vector<uint8_t> otherUnder = Bytes(other, bpp);
        Restore(canvas, otherUnder);
        const std::vector<uint8_t> otherDrawn = fresh(1, RGB(0, 0, 255), RGB(255, 255, 0));
        for (int time = 1; time <= 4; time++)
            for (const auto *pair : {&under, &otherUnder}) {
                Restore(canvas, *pair);
                int putBack = DrawFace(canvas.dc, 1, RGB(0, 0, 255), RGB(255, 255, 0));
                if (time >= 3) { EXPECT_EQ(putBack, 1) << bpp << " bits, in turn, time " << time; }
                EXPECT_TRUE(Bytes(canvas, bpp) == (pair == &under ? drawn : otherDrawn))
                    << bpp << " bits, in turn, time " << time;
            }
        // each change draws anew, and what it draws is what a drawing of nothing kept draws
        struct Change {
            const char *what;
            int key;
            COLORREF fill, text;
            bool pixelUnder;
        } changes[] = {
            {"another key", 2, RGB(0, 0, 255), RGB(255, 255, 0), false},
            {"another fill", 1, RGB(0, 200, 0), RGB(255, 255, 0), false},
            {"another text colour", 1, RGB(0, 0, 255), RGB(255, 0, 0), false},
            {"a pixel under it", 1, RGB(0, 0, 255), RGB(255, 255, 0), true},
        };
        for (const Change &c : changes) {
            std::vector<uint8_t> before = under;
            if (c.pixelUnder) {
                Restore(canvas, under);
                SetPixel(canvas.dc, kFace.right - 1, kFace.bottom - 1, RGB(250, 10, 10));
                before = Bytes(canvas, bpp);
            }
            Restore(canvas, before);
            std::vector<uint8_t> expected = fresh(c.key, c.fill, c.text);
            for (int time = 0; time < 3; time++) { // the first drawing kept again
                Restore(canvas, under);
                DrawFace(canvas.dc, 1, RGB(0, 0, 255), RGB(255, 255, 0));
            }
            Restore(canvas, before);
            EXPECT_EQ(DrawFace(canvas.dc, c.key, c.fill, c.text), 0) << bpp << " bits, " << c.what;
            EXPECT_TRUE(Bytes(canvas, bpp) == expected) << bpp << " bits, " << c.what;
        }
    }
}

TEST(GraphicsKept, ADrawingKeepsItsFourLatestPicturesUnderIt) {
    // the same face over five pictures in turn: four are kept; the fifth takes the place of the one used
    // longest ago, which is then drawn anew (and noted again) while the other three are still put back
    ForgetKeptDrawings();
    Canvas canvas(48, 28, 32);
    std::vector<std::vector<uint8_t>> pictures, drawn;
    for (int k = 0; k < 5; k++) {
        std::memset(canvas.bits, 0x11 * (k + 1), Bytes(canvas, 32).size());
        pictures.push_back(Bytes(canvas, 32));
        ForgetKeptDrawings();
        DrawFace(canvas.dc, 1, RGB(0, 0, 255), RGB(255, 255, 0));
        drawn.push_back(Bytes(canvas, 32));
    }
    ForgetKeptDrawings();
    auto show = [&](int k) {
        Restore(canvas, pictures[size_t(k)]);
        int putBack = DrawFace(canvas.dc, 1, RGB(0, 0, 255), RGB(255, 255, 0));
        EXPECT_TRUE(Bytes(canvas, 32) == drawn[size_t(k)]) << "picture " << k;
        return putBack;
    };
    for (int time = 0; time < 3; time++)
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(show(k), time == 2 ? 1 : 0) << "picture " << k << ", time " << time;
    EXPECT_EQ(show(4), 0) << "a fifth picture is noted in place of the first";
    for (int k = 1; k < 4; k++) EXPECT_EQ(show(k), 1) << "picture " << k << " is still kept";
    EXPECT_EQ(show(0), 0) << "the first was given up";
}

TEST(GraphicsKept, ATableStartedAgainWhenFullKeepsDrawingsAfterwards) {
    // more drawings than the table holds: it starts again on the way (forgetting the first ones noted), and
    // the drawings after are kept as before, each put back with its own bytes
    Canvas canvas(48, 28, 32);
    const std::vector<uint8_t> under = Bytes(canvas, 32);
    struct Case {
        int key, putBackAt; // the time it is first put back
    } cases[] = {{7, 3}, {1499, 2}, {3000, 3}};
    std::vector<std::vector<uint8_t>> drawn;
    for (const Case &c : cases) {
        ForgetKeptDrawings();
        Restore(canvas, under);
        DrawFace(canvas.dc, c.key, RGB(0, c.key & 255, 255), RGB(255, 255, 0));
        drawn.push_back(Bytes(canvas, 32));
    }
    ForgetKeptDrawings();
    for (int key = 0; key < 1500; key++) {
        Restore(canvas, under);
        DrawFace(canvas.dc, key, RGB(0, key & 255, 255), RGB(255, 255, 0));
    }
    for (size_t k = 0; k < std::size(cases); k++)
        for (int time = 1; time <= 3; time++) {
            const Case &c = cases[k];
            Restore(canvas, under);
            EXPECT_EQ(DrawFace(canvas.dc, c.key, RGB(0, c.key & 255, 255), RGB(255, 255, 0)),
                      time >= c.putBackAt ? 1 : 0)
                << "key " << c.key << ", time " << time;
            EXPECT_TRUE(Bytes(canvas, 32) == drawn[k]) << "key " << c.key;
        }
}

TEST(GraphicsKept, ThePlaceTheMixAndTheColourTableArePartOfTheDrawing) {
    struct Case {
        const char *what;
        int bpp;
        void (*change)(HDC dc);
    } cases[] = {
        {"the viewport moved", 32, [](HDC dc) { SetViewportOrgEx(dc, 3, 1, nullptr); }},
        {"another mix", 32, [](HDC dc) { SetROP2(dc, R2_NOT); }},
        {"a colour of the table changed", 8,
         [](HDC dc) {
             RGBQUAD red{0, 0, 255, 0};
             SetDIBColorTable(dc, 7, 1, &red);
         }},
    };
    for (const Case &c : cases) {
        ForgetKeptDrawings();
        Canvas canvas(48, 28, c.bpp);
        const std::vector<uint8_t> under = Bytes(canvas, c.bpp);
        for (int time = 0; time < 3; time++) {
            Restore(canvas, under);
            DrawFace(canvas.dc, 1, RGB(0, 0, 255), RGB(255, 255, 0));
        }
        c.change(canvas.dc);
        Restore(canvas, under);
        EXPECT_EQ(DrawFace(canvas.dc, 1, RGB(0, 0, 255), RGB(255, 255, 0)), 0) << c.what;
    }
}

TEST(GraphicsKept, RectanglesCutByTheClipOrTheSurfaceAreNeverKept) {
    struct Case {
        const char *what;
        int bpp, width;
        RECT clip; // empty: none
    } cases[] = {
        {"cut by the clip", 32, 48, {0, 0, 30, 28}},
        {"cut by a clip of two bands", 8, 48, {0, 10, 48, 28}},
        {"across the surface's edge", 32, 30, {}},
        {"a surface of 4 bits", 4, 48, {}},
    };
    for (const Case &c : cases) {
        ForgetKeptDrawings();
        Canvas canvas(c.width, 28, c.bpp);
        if (!IsRectEmpty(&c.clip)) {
            HRGN region = CreateRectRgnIndirect(&c.clip);
            if (c.bpp == 8) { // the clip's two bands leave a gap across the face
                HRGN top = CreateRectRgn(0, 0, 48, 8);
                CombineRgn(region, region, top, RGN_OR);
                DeleteObject(top);
            }
            SelectClipRgn(canvas.dc, region);
            DeleteObject(region);
        }
        for (int time = 0; time < 4; time++)
            EXPECT_EQ(DrawFace(canvas.dc, 1, RGB(0, 0, 255), RGB(255, 255, 0)), 0)
                << c.what << ", time " << time;
    }
}

} // namespace
