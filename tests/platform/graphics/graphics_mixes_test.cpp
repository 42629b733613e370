// Mixes, origins and colour rules at the edges of the raster: every ROP2 mix on indices and on pixel values,
// mono pattern brushes, drawing through window and viewport origins, partial DIB rows, and text metrics that
// agree with extents.
#include "tests/platform/graphics/graphics_fixture.h"

#include <cstring>

namespace {

// What mix m gives for pen bits p over destination bits d, from its truth table, bit (P << 1 | D).
uint32_t Mixed(int m, uint32_t p, uint32_t d, uint32_t mask) {
    uint32_t r = 0;
    for (uint32_t bit = 1; bit <= mask; bit <<= 1) {
        int index = ((p & bit) ? 2 : 0) | ((d & bit) ? 1 : 0);
        if (((m - 1) >> index) & 1) r |= bit;
    }
    return r;
}

TEST(GraphicsMixes, EveryMixActsOnIndicesAndOnValues) {
    for (int mix = R2_BLACK; mix <= R2_WHITE; mix++) {
        // 4 bits: pen index 6 over destination index 10, as indices
        Canvas indexed(2, 1, 4);
        SetPixel(indexed.dc, 0, 0, GetPixel(indexed.dc, 0, 0)); // white, index 15
        RGBQUAD table[16];
        GetDIBColorTable(indexed.dc, 0, 16, table);
        auto colorOf = [&](int i) { return RGB(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue); };
        SetPixel(indexed.dc, 0, 0, colorOf(10));
        HPEN pen = CreatePen(PS_SOLID, 1, colorOf(6));
        HGDIOBJ old = SelectObject(indexed.dc, pen);
        SetROP2(indexed.dc, mix);
        MoveToEx(indexed.dc, 0, 0, nullptr);
        LineTo(indexed.dc, 1, 0);
        EXPECT_EQ(GetPixel(indexed.dc, 0, 0), colorOf(int(Mixed(mix, 6, 10, 0xF)))) << "4-bit mix " << mix;
        EXPECT_EQ(GetPixel(indexed.dc, 1, 0), colorOf(15)) << "4-bit mix " << mix << " past the line";
        SelectObject(indexed.dc, old);
        DeleteObject(pen);

        // 32 bits: the values themselves
        Canvas direct(1, 1, 32);
        const COLORREF p = RGB(0x35, 0xC6, 0x0F), d = RGB(0x5A, 0x0F, 0xF0);
        SetPixel(direct.dc, 0, 0, d);
        HBRUSH brush = CreateSolidBrush(p);
        HGDIOBJ oldBrush = SelectObject(direct.dc, brush);
        HGDIOBJ oldPen = SelectObject(direct.dc, GetStockObject(NULL_PEN));
        SetROP2(direct.dc, mix);
        Rectangle(direct.dc, 0, 0, 2, 2); // without a pen: the fill covers (0, 0) alone
        EXPECT_EQ(GetPixel(direct.dc, 0, 0), Mixed(mix, p, d, 0xFFFFFF)) << "32-bit mix " << mix;
        SelectObject(direct.dc, oldPen);
        SelectObject(direct.dc, oldBrush);
        DeleteObject(brush);
    }
}

TEST(GraphicsMixes, MonoPatternsTakeTheTextAndBackgroundColours) {
    // a mono 8 x 8 pattern: bit 1 in the first column only
    BYTE rows[16];
    for (int i = 0; i < 8; i++) rows[2 * i] = 0x80, rows[2 * i + 1] = 0;
    HBITMAP bits = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = CreatePatternBrush(bits);
    DeleteObject(bits);
    for (int bpp : {32, 8, 1}) {
        Canvas canvas(3, 1, bpp);
        SetTextColor(canvas.dc, RGB(0, 0, 0));
        SetBkColor(canvas.dc, bpp == 1 ? RGB(255, 255, 255) : RGB(255, 0, 0)); // red is in every table
        HGDIOBJ old = SelectObject(canvas.dc, brush);
        EXPECT_TRUE(PatBlt(canvas.dc, 0, 0, 3, 1, PATCOPY));
        const COLORREF back = bpp == 1 ? RGB(255, 255, 255) : RGB(255, 0, 0);
        EXPECT_EQ(GetPixel(canvas.dc, 0, 0), back) << bpp << " bits, a set bit";
        EXPECT_EQ(GetPixel(canvas.dc, 1, 0), RGB(0, 0, 0)) << bpp << " bits, a clear bit";
        SelectObject(canvas.dc, old);
    }
    DeleteObject(brush);
}

TEST(GraphicsMixes, HatchGapsFollowTheBackgroundMode) {
    // a horizontal hatch: its line on the last row of each 8, gaps elsewhere
    HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, RGB(0, 0, 0));
    struct Case {
        const char *name;
        int mode;
        COLORREF gap;
        bool patBlt;
    } cases[] = {
        {"opaque gaps take the background colour", OPAQUE, RGB(255, 0, 0), false},
        {"transparent gaps keep the destination", TRANSPARENT, RGB(255, 255, 255), false},
        {"opaque gaps through PatBlt", OPAQUE, RGB(255, 0, 0), true},
        {"transparent gaps through PatBlt", TRANSPARENT, RGB(255, 255, 255), true},
    };
    for (auto &c : cases) {
        for (int bpp : {32, 8}) {
            Canvas canvas(2, 8, bpp);
            SetBkColor(canvas.dc, RGB(255, 0, 0));
            SetBkMode(canvas.dc, c.mode);
            HGDIOBJ old = SelectObject(canvas.dc, hatch);
            HGDIOBJ oldPen = SelectObject(canvas.dc, GetStockObject(NULL_PEN));
            if (c.patBlt)
                PatBlt(canvas.dc, 0, 0, 2, 8, PATCOPY);
            else
                Rectangle(canvas.dc, 0, 0, 3, 9);
            std::string name = std::string(c.name) + " at " + std::to_string(bpp);
            ExpectPixel(canvas, 0, 7, RGB(0, 0, 0), name + ": the line");
            ExpectPixel(canvas, 1, 3, c.gap, name + ": a gap");
            SelectObject(canvas.dc, oldPen);
            SelectObject(canvas.dc, old);
        }
    }
    DeleteObject(hatch);
}

TEST(GraphicsMixes, OriginsMoveShapesClipsAndSources) {
    Canvas canvas(6, 4, 32);
    SetWindowOrgEx(canvas.dc, 1, 0, nullptr);   // logical (1, 0) lands on device (0, 0)
    SetViewportOrgEx(canvas.dc, 2, 1, nullptr); // ... and then on (2, 1)
    POINT p{3, 3};
    LPtoDP(canvas.dc, &p, 1);
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.y, 4);
    IntersectClipRect(canvas.dc, 1, 0, 4, 2); // logical: device columns 2-4, rows 1-2
    RECT box;
    GetClipBox(canvas.dc, &box);
    EXPECT_EQ(box.left, 1);
    EXPECT_EQ(box.right, 4);
    RECT all{-10, -10, 20, 20};
    FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SelectClipRgn(canvas.dc, nullptr); // read back the whole device
    SetWindowOrgEx(canvas.dc, 0, 0, nullptr);
    SetViewportOrgEx(canvas.dc, 0, 0, nullptr);
    ExpectArt(canvas, ArtOf({"......", "..###.", "..###.", "......"}), "fill through origins");

    // a source context's origins place the source rectangle
    Canvas source(4, 1, 32);
    SetPixel(source.dc, 2, 0, RGB(255, 0, 0));
    SetViewportOrgEx(source.dc, 1, 0, nullptr); // logical 1 is device 2
    Canvas dest(2, 1, 32);
    EXPECT_TRUE(BitBlt(dest.dc, 0, 0, 2, 1, source.dc, 0, 0, SRCCOPY));
    ExpectArt(dest, ArtOf({".#"}), "source through its origin", RGB(255, 0, 0));
}

TEST(GraphicsMixes, PartialDibRowsCountFromTheBottom) {
    // a bottom-first 8-bit DIB of 3 rows: scan line 1 is the middle row of the bitmap
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        Canvas canvas(4, 3, bpp);
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
        auto *bi = reinterpret_cast<BITMAPINFO *>(info.data());
        bi->bmiHeader = BITMAPINFOHEADER{40, 4, 3, 1, WORD(bpp), BI_RGB, 0, 0, 0, 0, 0};
        bi->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
        bi->bmiColors[1] = RGBQUAD{255, 255, 255, 0};
        std::vector<uint8_t> row(DibRowBytes(4, bpp), 0); // all black
        EXPECT_EQ(SetDIBits(canvas.dc, canvas.bitmap, 1, 1, row.data(), bi, DIB_RGB_COLORS), 1) << bpp;
        ExpectArt(canvas, ArtOf({"....", "####", "...."}), "scan line 1 at " + std::to_string(bpp));

        std::vector<uint8_t> out(DibRowBytes(4, bpp) * 2, 0xAB);
        bi->bmiHeader = BITMAPINFOHEADER{40, 4, 3, 1, WORD(bpp), BI_RGB, 0, 0, 0, 0, 0};
        EXPECT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 1, 2, out.data(), bi, DIB_RGB_COLORS), 2) << bpp;
        // scan line 1 (black) first, then scan line 2, the top row (white)
        bool firstBlack = true, secondWhite = true;
        for (int x = 0; x < 4; x++) {
            auto pixelOf = [&](const uint8_t *r) -> uint32_t {
                switch (bpp) {
                case 1: return (r[0] >> (7 - x)) & 1;
                case 4: return (r[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
                case 8: return r[x];
                case 16: return uint32_t(r[2 * x] | r[2 * x + 1] << 8);
                case 24: return uint32_t(r[3 * x] | r[3 * x + 1] << 8 | r[3 * x + 2] << 16);
                }
                return uint32_t(r[4 * x] | r[4 * x + 1] << 8 | r[4 * x + 2] << 16);
            };
            uint32_t first = pixelOf(out.data()), second = pixelOf(out.data() + DibRowBytes(4, bpp));
            const RGBQUAD &q0 = bi->bmiColors[bpp <= 8 ? first : 0];
            const RGBQUAD &q1 = bi->bmiColors[bpp <= 8 ? second : 0];
            if (bpp <= 8) {
                firstBlack &= q0.rgbRed == 0 && q0.rgbGreen == 0 && q0.rgbBlue == 0;
                secondWhite &= q1.rgbRed == 255 && q1.rgbGreen == 255 && q1.rgbBlue == 255;
            } else {
                firstBlack &= first == 0;
                secondWhite &= second == (bpp == 16 ? 0x7FFFu : 0xFFFFFFu);
            }
        }
        EXPECT_TRUE(firstBlack) << bpp << " bits: scan line 1";
        EXPECT_TRUE(secondWhite) << bpp << " bits: scan line 2";
    }
}

TEST(GraphicsMixes, ShortColourTablesMatchOnlyTheirOwnEntries) {
    // an 8-bit DIB section with two colours: white and red; nothing else is there to match
    for (int bpp : {4, 8}) {
        Canvas canvas(2, 1, bpp, {RGBQUAD{255, 255, 255, 0}, RGBQUAD{0, 0, 255, 0}});
        RGBQUAD table[256];
        EXPECT_EQ(GetDIBColorTable(canvas.dc, 0, 256, table), 2u) << bpp;
        EXPECT_EQ(SetPixel(canvas.dc, 0, 0, RGB(10, 10, 10)), RGB(255, 0, 0)) << bpp << ": dark goes to red";
        EXPECT_EQ(GetPixel(canvas.dc, 0, 0), RGB(255, 0, 0)) << bpp;
        HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        RECT one{1, 0, 2, 1};
        FillRect(canvas.dc, &one, black);
        EXPECT_EQ(GetPixel(canvas.dc, 1, 0), RGB(255, 0, 0)) << bpp << ": black goes to red";
    }
}

TEST(GraphicsMixes, FarOffsetsNeitherWrapNorLoseTheRegion) {
    HRGN r = CreateRectRgn(0, 0, 4, 4);
    EXPECT_EQ(OffsetRgn(r, INT32_MAX, 0), ERROR);
    EXPECT_EQ(OffsetRgn(r, 0, INT32_MIN), ERROR);
    EXPECT_TRUE(PtInRegion(r, 3, 3)) << "a refused offset keeps the region";
    EXPECT_EQ(OffsetRgn(r, 1 << 20, 0), SIMPLEREGION);
    EXPECT_TRUE(PtInRegion(r, (1 << 20) + 3, 3));
    OffsetRgn(r, -(1 << 20), 0);

    // origins at the ends of the range: filling the region draws nothing and nothing wraps
    Canvas canvas(4, 4, 32);
    SetViewportOrgEx(canvas.dc, INT32_MAX, 0, nullptr);
    SetWindowOrgEx(canvas.dc, INT32_MIN, 0, nullptr);
    EXPECT_TRUE(FillRgn(canvas.dc, r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    EXPECT_TRUE(InvertRgn(canvas.dc, r));
    RECT box;
    EXPECT_NE(GetClipBox(canvas.dc, &box), ERROR);
    POINT p{0, 0};
    EXPECT_TRUE(DPtoLP(canvas.dc, &p, 1));
    EXPECT_TRUE(OffsetViewportOrgEx(canvas.dc, INT32_MAX, 0, nullptr));
    SetViewportOrgEx(canvas.dc, 0, 0, nullptr);
    SetWindowOrgEx(canvas.dc, 0, 0, nullptr);
    ExpectArt(canvas, ArtOf({"....", "....", "....", "...."}), "far origins draw nothing");
    DeleteObject(r);
}

TEST(GraphicsMixes, DibSourceRowsCountFromTheBottom) {
    // an 8-bit DIB one pixel wide, bottom first: scan lines 0-3 hold indices 1, 2, 3, 4 (from the bottom)
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    auto *bi = reinterpret_cast<BITMAPINFO *>(info.data());
    bi->bmiHeader = BITMAPINFOHEADER{40, 1, 4, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    for (int i = 0; i < 256; i++) bi->bmiColors[i] = RGBQUAD{0, 0, BYTE(i * 10 % 256), 0};
    uint8_t rows[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    auto red = [](Canvas &c, int y) { return int(GetRValue(GetPixel(c.dc, 0, y))) / 10; };
    {
        Canvas dest(1, 2, 32);
        // source rows 1 and 2 counted from the bottom: scan line 2 on top
        EXPECT_NE(StretchDIBits(dest.dc, 0, 0, 1, 2, 0, 1, 1, 2, rows, bi, DIB_RGB_COLORS, SRCCOPY), 0);
        EXPECT_EQ(red(dest, 0), 3);
        EXPECT_EQ(red(dest, 1), 2);
    }
    {
        Canvas dest(1, 2, 32);
        // only scan lines 1 and 2 given; the rectangle starts at scan line 1
        EXPECT_EQ(SetDIBitsToDevice(dest.dc, 0, 0, 1, 2, 0, 1, 1, 2, rows + 4, bi, DIB_RGB_COLORS), 2);
        EXPECT_EQ(red(dest, 0), 3);
        EXPECT_EQ(red(dest, 1), 2);
    }
    {
        Canvas dest(1, 4, 32);
        bi->bmiHeader.biHeight = -4; // top first: row 0 is the first in memory
        EXPECT_NE(StretchDIBits(dest.dc, 0, 0, 1, 4, 0, 0, 1, 4, rows, bi, DIB_RGB_COLORS, SRCCOPY), 0);
        EXPECT_EQ(red(dest, 0), 1);
        EXPECT_EQ(red(dest, 3), 4);
    }
}

} // namespace

namespace {

TEST(GraphicsMixes, TextExtentsAgreeWithMetricsAndWidths) {
    Canvas canvas(4, 4, 8);
    for (int height : {-11, -16, 8, 12, 17, 20, 24, 33, 72}) {
        for (int weight : {FW_NORMAL, FW_BOLD}) {
            HFONT font = CreateFont(height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
            HGDIOBJ old = SelectObject(canvas.dc, font);
            TEXTMETRIC tm;
            ASSERT_TRUE(GetTextMetrics(canvas.dc, &tm));
            const char *text = "Quill, stacks & cards";
            int n = int(std::strlen(text));
            SIZE extent;
            ASSERT_TRUE(GetTextExtentPoint32(canvas.dc, text, n, &extent));
            int widths[256];
            ASSERT_TRUE(GetCharWidth32(canvas.dc, 0, 255, widths));
            int sum = 0;
            for (int i = 0; i < n; i++) sum += widths[BYTE(text[i])];
            std::string name = std::to_string(height) + "/" + std::to_string(weight);
            EXPECT_EQ(extent.cx, sum) << name;
            EXPECT_EQ(extent.cy, tm.tmHeight) << name;
            EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent) << name;
            if (height < 0)
                EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -height) << name << ": character height";
            else { // a cell height: sizes step by whole pixels, so the nearest that fits
                EXPECT_LE(tm.tmHeight, height) << name << ": cell height";
                EXPECT_GE(tm.tmHeight, height - 2) << name << ": cell height";
            }
            SelectObject(canvas.dc, old);
            DeleteObject(font);
        }
    }
}

} // namespace
