// The drawing shortcuts against the general path: random sequences of shapes, lines and text with solid,
// pattern and hatch brushes, at 8, 16, 24 and 32 bits, unclipped, clipped to a rectangle inside or across the
// edges, and clipped to a region of several bands, drawn once with the shortcuts and once without, must leave
// the same bytes; and solid spans of every short width at every offset within a store, cut by the clip, at
// each depth.
#include "platform/graphics/graphics_internal.h"
#include "tests/platform/graphics/graphics_fixture.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 67, kHeight = 45;

enum class Clip { None, Inside, AcrossEdges, Bands };

// One random drawing of the sequence the seed makes; both canvases get the same sequence.
void DrawRandomly(HDC dc, std::mt19937 &random, int steps) {
    auto coordinate = [&](int size) { return int(random() % unsigned(size + 20)) - 10; };
    auto colour = [&] { return RGB(random() % 256, random() % 256, random() % 256); };
    static const int kStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_INSIDEFRAME, PS_NULL};
    static const char *const kTexts[] = {"Button 12", "Go", "Wg|j", "Next card", "M"};
    for (int step = 0; step < steps; step++) {
        HPEN pen = CreatePen(kStyles[random() % 5], int(random() % 4) + 1, colour());
        HBRUSH brush = nullptr;
        switch (random() % 7) {
        case 0: brush = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)); break;
        case 1: { // a pattern of eight by eight colours, from a brush origin anywhere
            std::vector<uint32_t> cells(64);
            for (uint32_t &cell : cells) cell = colour() & 0xFFFFFF;
            HBITMAP bitmap = CreateBitmap(8, 8, 1, 32, cells.data());
            brush = CreatePatternBrush(bitmap);
            DeleteObject(bitmap);
            SetBrushOrgEx(dc, int(random() % 23) - 11, int(random() % 23) - 11, nullptr);
            break;
        }
        case 2: // a hatch over an opaque or a transparent background
            brush = CreateHatchBrush(int(random() % 6), colour());
            SetBkMode(dc, random() % 2 ? TRANSPARENT : OPAQUE);
            SetBkColor(dc, colour());
            break;
        default: brush = CreateSolidBrush(colour()); break;
        }
        HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
        SetROP2(dc, random() % 6 == 0 ? R2_NOT : R2_COPYPEN);
        int l = coordinate(kWidth), t = coordinate(kHeight), r = coordinate(kWidth), b = coordinate(kHeight);
        switch (random() % 7) {
        case 0: Rectangle(dc, l, t, r, b); break;
        case 1: RoundRect(dc, l, t, r, b, int(random() % 20), int(random() % 20)); break;
        case 2: Ellipse(dc, l, t, r, b); break;
        case 3: { // straight across or down, or slanting
            MoveToEx(dc, l, t, nullptr);
            int shape = int(random() % 3);
            LineTo(dc, shape == 1 ? l : r, shape == 0 ? t : b);
            break;
        }
        case 4: {
            RECT rect{l, t, r, b};
            FillRect(dc, &rect, brush);
            break;
        }
        default: { // the names of buttons, with and without antialiasing
            LOGFONT log{};
            log.lfHeight = -int(8 + random() % 12);
            log.lfWeight = random() % 2 ? FW_BOLD : FW_NORMAL;
            log.lfQuality = random() % 2 ? 3 : 0; // 3: without antialiasing
            std::strcpy(log.lfFaceName, "DejaVu Sans");
            HFONT font = CreateFontIndirect(&log);
            HGDIOBJ oldFont = SelectObject(dc, font);
            SetBkMode(dc, random() % 3 ? TRANSPARENT : OPAQUE);
            SetTextColor(dc, colour());
            SetBkColor(dc, colour());
            const char *text = kTexts[random() % 5];
            TextOut(dc, l, t, text, int(std::strlen(text)));
            SelectObject(dc, oldFont);
            DeleteObject(font);
            break;
        }
        }
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
    }
}

void SetClip(HDC dc, Clip clip) {
    HRGN region = nullptr;
    switch (clip) {
    case Clip::None: return;
    case Clip::Inside: region = CreateRectRgn(5, 4, 50, 39); break;
    case Clip::AcrossEdges: region = CreateRectRgn(-20, -8, 40, kHeight + 30); break;
    case Clip::Bands: {
        region = CreateRectRgn(2, 1, 30, 25);
        HRGN other = CreateRoundRectRgn(20, 10, 66, 44, 16, 16);
        CombineRgn(region, region, other, RGN_OR);
        DeleteObject(other);
        break;
    }
    }
    SelectClipRgn(dc, region);
    DeleteObject(region);
}

TEST(GraphicsShortcuts, RandomDrawingsLeaveTheBytesOfTheGeneralPath) {
    const std::pair<Clip, const char *> clips[] = {{Clip::None, "unclipped"},
                                                   {Clip::Inside, "a rectangle inside"},
                                                   {Clip::AcrossEdges, "a rectangle across the edges"},
                                                   {Clip::Bands, "a region of bands"}};
    for (int bpp : {8, 16, 24, 32}) {
        for (auto [clip, clipName] : clips) {
            for (bool moved : {false, true}) {
                unsigned seed = unsigned(bpp * 100 + int(clip) * 10 + moved);
                Canvas fast(kWidth, kHeight, bpp), general(kWidth, kHeight, bpp);
                for (Canvas *c : {&fast, &general}) {
                    SetClip(c->dc, clip);
                    if (moved) SetViewportOrgEx(c->dc, -7, 5, nullptr);
                }
                std::mt19937 random(seed);
                DrawRandomly(fast.dc, random, 60);
                gfx::UseDrawingShortcuts(false);
                random.seed(seed);
                DrawRandomly(general.dc, random, 60);
                gfx::UseDrawingShortcuts(true);
                size_t bytes = size_t(DibRowBytes(kWidth, bpp)) * kHeight;
                std::string name = std::to_string(bpp) + " bits, " + clipName + (moved ? ", moved" : "");
                bool same = std::memcmp(fast.bits, general.bits, bytes) == 0;
                if (!same) {
                    fast.SavePng("shortcuts " + name);
                    general.SavePng("general path " + name);
                }
                EXPECT_TRUE(same) << name;
            }
        }
    }
}

// Spans written whole stores at a time end where they should: every width from 1 to 40 pixels at each x
// offset from 0 to 7, over a canvas of random bytes, with a clip that cuts the spans on both sides and leaves
// them whole, written as the general path writes them and touching nothing beside them.
TEST(GraphicsShortcuts, SolidSpansOfEveryWidthAndOffsetEndWhereTheyShould) {
    constexpr int kSpanWidth = 61, kRows = 40 * 8;
    for (int bpp : {8, 16, 24, 32}) {
        for (bool clipped : {false, true}) {
            Canvas fast(kSpanWidth, kRows, bpp), general(kSpanWidth, kRows, bpp);
            size_t bytes = size_t(DibRowBytes(kSpanWidth, bpp)) * kRows;
            std::mt19937 random(unsigned(bpp + clipped));
            for (size_t i = 0; i < bytes; i++) static_cast<uint8_t *>(fast.bits)[i] = uint8_t(random());
            std::memcpy(general.bits, fast.bits, bytes);
            for (Canvas *c : {&fast, &general}) {
                gfx::UseDrawingShortcuts(c == &fast);
                if (clipped) { // cuts spans at 3 and at 37: some start or end inside it, some pass it
                    HRGN region = CreateRectRgn(3, 0, 37, kRows);
                    SelectClipRgn(c->dc, region);
                    DeleteObject(region);
                }
                HBRUSH brush = CreateSolidBrush(RGB(0xC5, 0x3A, 0x96));
                for (int width = 1; width <= 40; width++)
                    for (int offset = 0; offset < 8; offset++) {
                        int row = (width - 1) * 8 + offset;
                        RECT span{offset, row, offset + width, row + 1};
                        FillRect(c->dc, &span, brush);
                    }
                DeleteObject(brush);
            }
            gfx::UseDrawingShortcuts(true);
            const auto *f = static_cast<const uint8_t *>(fast.bits),
                       *g = static_cast<const uint8_t *>(general.bits);
            size_t differ = 0;
            while (differ < bytes && f[differ] == g[differ]) differ++;
            EXPECT_EQ(differ, bytes) << bpp << " bits" << (clipped ? ", clipped" : "") << ": row "
                                     << differ / size_t(DibRowBytes(kSpanWidth, bpp)) << " differs";
        }
    }
}

} // namespace
