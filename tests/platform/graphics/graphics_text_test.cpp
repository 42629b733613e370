// Text: glyphs in the text colour at every depth (without antialiasing on indexed targets), the reference
// point of each alignment, the opaque background, extents and metrics.
#include "platform/graphics/graphics_internal.h"
#include "tests/platform/graphics/graphics_fixture.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

struct Font {
    HFONT font;
    HGDIOBJ old;
    HDC dc;
    Font(HDC d, int height, int weight = FW_NORMAL) : dc(d) {
        font = CreateFont(height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
        old = SelectObject(dc, font);
    }
    ~Font() {
        SelectObject(dc, old);
        DeleteObject(font);
    }
};

// The rows and columns holding any pixel that is not white
RECT InkBox(const Canvas &c) {
    RECT box{c.width, c.height, -1, -1};
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++)
            if (GetPixel(c.dc, x, y) != RGB(255, 255, 255))
                box = RECT{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                           std::max(box.bottom, y)};
    return box;
}

TEST(GraphicsText, GlyphsTakeTheTextColourAtEveryDepth) {
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        Canvas canvas(60, 24, bpp);
        Font font(canvas.dc, -16);
        SetBkMode(canvas.dc, TRANSPARENT);
        SetTextColor(canvas.dc, RGB(0, 0, 0));
        EXPECT_TRUE(TextOut(canvas.dc, 2, 2, "Hamlet", 6));
        std::set<COLORREF> colours;
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 60; x++) colours.insert(GetPixel(canvas.dc, x, y));
        EXPECT_TRUE(colours.count(RGB(0, 0, 0))) << bpp << " bits: some ink";
        if (bpp <= 8) {
            if (colours != std::set<COLORREF>{0, RGB(255, 255, 255)})
                canvas.SavePng("text at " + std::to_string(bpp));
            EXPECT_EQ(colours, (std::set<COLORREF>{0, RGB(255, 255, 255)}))
                << bpp << " bits: no blended pixels";
        }
        RECT ink = InkBox(canvas);
        EXPECT_GE(ink.left, 2) << bpp;
        EXPECT_GE(ink.top, 2) << bpp;
    }
}

TEST(GraphicsText, AlignmentPlacesTheReferencePoint) {
    Canvas probe(10, 10, 32);
    Font f(probe.dc, -20);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(probe.dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GT(tm.tmAveCharWidth, 0);
    SIZE extent;
    ASSERT_TRUE(GetTextExtentPoint32(probe.dc, "MMMM", 4, &extent));
    EXPECT_EQ(extent.cy, tm.tmHeight);
    SIZE one;
    GetTextExtentPoint32(probe.dc, "M", 1, &one);
    EXPECT_EQ(extent.cx, 4 * one.cx);
    struct Case {
        UINT align;
        int x, y;           // where TextOut is asked to draw
        int left, baseline; // where the ink must lie: its left edge, and the row under its capitals
        const char *name;
    } cases[] = {
        {TA_TOP | TA_LEFT, 10, 10, 10, 10 + tm.tmAscent, "top left"},
        {TA_BASELINE | TA_LEFT, 10, 40, 10, 40, "baseline"},
        {TA_BOTTOM | TA_RIGHT, 10 + extent.cx, 10 + tm.tmHeight, 10, 10 + tm.tmAscent, "bottom right"},
    };
    for (auto &c : cases) {
        Canvas canvas(200, 80, 32);
        Font font(canvas.dc, -20);
        SetBkMode(canvas.dc, TRANSPARENT);
        SetTextAlign(canvas.dc, c.align);
        TextOut(canvas.dc, c.x, c.y, "MMMM", 4);
        RECT ink = InkBox(canvas);
        EXPECT_GE(ink.left, c.left - 1) << c.name;
        EXPECT_LE(ink.left, c.left + 3) << c.name;
        EXPECT_LT(ink.bottom, c.baseline) << c.name;
        EXPECT_GE(ink.bottom, c.baseline - 2) << c.name << ": capitals sit on the baseline";
    }
}

TEST(GraphicsText, OpaqueModeFillsTheCellWithTheBackground) {
    Canvas canvas(80, 30, 8);
    Font font(canvas.dc, -14);
    SetBkMode(canvas.dc, OPAQUE);
    SetBkColor(canvas.dc, RGB(128, 128, 128));
    SetTextColor(canvas.dc, RGB(255, 0, 0));
    TextOut(canvas.dc, 5, 5, "ii", 2);
    SIZE extent;
    GetTextExtentPoint32(canvas.dc, "ii", 2, &extent);
    ExpectPixel(canvas, 5, 5, RGB(128, 128, 128), "top left of the cell");
    ExpectPixel(canvas, 5 + extent.cx - 1, 5 + extent.cy - 1, RGB(128, 128, 128), "bottom right of the cell");
    ExpectPixel(canvas, 5 + extent.cx, 5, RGB(255, 255, 255), "past the cell");
    // DrawText measures and centres
    RECT rect{0, 0, 80, 30};
    int height = DrawText(canvas.dc, "a&&b", -1, &rect, DT_CALCRECT | DT_SINGLELINE);
    SIZE ab;
    GetTextExtentPoint32(canvas.dc, "a&b", 3, &ab);
    EXPECT_EQ(height, ab.cy);
    EXPECT_EQ(rect.right, ab.cx) << "&& is one ampersand";
}

TEST(GraphicsText, TrueColourGlyphEdgesBlendAsAtTwentyFourBits) {
    // the same lines onto 32 and 24 bits over the same noisy picture: every colour alike, and the pad byte
    // of a 32-bit pixel kept wherever no glyph touches it
    std::mt19937 random(3);
    Canvas deep(220, 40, 32), wide(220, 40, 24);
    auto *deepBits = static_cast<uint8_t *>(deep.bits), *wideBits = static_cast<uint8_t *>(wide.bits);
    std::vector<uint8_t> pads(220 * 40);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 220; x++) {
            uint8_t *d = deepBits + y * DibRowBytes(220, 32) + 4 * x,
                    *w = wideBits + y * DibRowBytes(220, 24) + 3 * x;
            for (int c = 0; c < 3; c++) d[c] = w[c] = uint8_t(random());
            d[3] = pads[size_t(y * 220 + x)] = uint8_t(random() | 1);
        }
    for (Canvas *c : {&deep, &wide}) {
        Font font(c->dc, -17);
        SetBkMode(c->dc, TRANSPARENT);
        SetTextColor(c->dc, RGB(250, 40, 120));
        TextOut(c->dc, -3, 1, "Harbour at dawn, 5 o'clock", 26);
        RECT clip{30, 18, 150, 34};
        ExtTextOut(c->dc, 10, 17, ETO_CLIPPED, &clip, "boats went out to sea", 21, nullptr);
    }
    int kept = 0, cleared = 0;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 220; x++) {
            ASSERT_EQ(GetPixel(deep.dc, x, y), GetPixel(wide.dc, x, y)) << "at " << x << ", " << y;
            uint8_t pad = deepBits[y * DibRowBytes(220, 32) + 4 * x + 3];
            if (pad == pads[size_t(y * 220 + x)])
                kept++;
            else if (pad == 0)
                cleared++;
            else
                ADD_FAILURE() << "pad byte at " << x << ", " << y << " is " << int(pad);
        }
    EXPECT_GT(cleared, 100) << "glyphs were drawn";
    EXPECT_GT(kept, 220 * 40 / 2) << "bare pixels were left alone";
}

// Every pixel of a canvas, for comparing two drawings.
std::vector<COLORREF> Pixels(const Canvas &c) {
    std::vector<COLORREF> pixels;
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) pixels.push_back(GetPixel(c.dc, x, y));
    return pixels;
}

// A run drawn in a colour over a background of bands, with a font made from the description given.
std::vector<COLORREF> DrawnRun(int bpp, const LOGFONT &log, COLORREF colour, const char *text) {
    Canvas canvas(70, 24, bpp);
    for (int band = 0; band < 7; band++) {
        HBRUSH brush = CreateSolidBrush(RGB(band * 40, 255 - band * 30, 90));
        RECT r{band * 10, 0, band * 10 + 10, 24};
        FillRect(canvas.dc, &r, brush);
        DeleteObject(brush);
    }
    HFONT font = CreateFontIndirect(&log);
    HGDIOBJ old = SelectObject(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, colour);
    TextOut(canvas.dc, 3, 2, text, int(std::strlen(text)));
    SelectObject(canvas.dc, old);
    DeleteObject(font);
    return Pixels(canvas);
}

LOGFONT SansFont(int weight) {
    LOGFONT log{};
    log.lfHeight = -16;
    log.lfWeight = weight;
    std::strcpy(log.lfFaceName, "DejaVu Sans");
    return log;
}

TEST(GraphicsText, ARunDrawnAgainFollowsItsFontColourAndText) {
    LOGFONT plain = SansFont(FW_NORMAL), same = plain, bold = SansFont(FW_BOLD);
    same.lfFaceName[std::strlen(same.lfFaceName) + 1] = 'x'; // what follows the face name is not the font
    std::vector<COLORREF> first = DrawnRun(32, plain, RGB(200, 0, 0), "Hamlet");
    EXPECT_EQ(DrawnRun(32, same, RGB(200, 0, 0), "Hamlet"), first) << "the same font made again";
    EXPECT_NE(DrawnRun(32, bold, RGB(200, 0, 0), "Hamlet"), first) << "a bold font is another font";
    EXPECT_NE(DrawnRun(32, plain, RGB(200, 0, 0), "Hamlat"), first) << "another text";
    std::vector<COLORREF> blue = DrawnRun(32, plain, RGB(0, 0, 200), "Hamlet");
    ASSERT_EQ(blue.size(), first.size());
    int changed = 0;
    for (size_t i = 0; i < first.size(); i++) changed += first[i] != blue[i];
    EXPECT_GT(changed, 20) << "the ink takes the new colour";
    // The blend over the background is the same at 24 and 32 bits.
    EXPECT_EQ(DrawnRun(24, plain, RGB(200, 0, 0), "Hamlet"), first);
    EXPECT_EQ(DrawnRun(24, plain, RGB(0, 0, 200), "Hamlet"), blue);
}

struct TextStyle {
    int weight;
    BYTE italic, quality, underline = 0, strikeOut = 0;
};

// The lines drawn onto bands of colour in a face composed and drawn whole, compared byte for byte; the
// number of lines composed is returned.
size_t ExpectComposedLinesAlike(int bpp, const char *face, int height, const TextStyle &style,
                                const std::vector<const char *> &lines) {
    const int width = 480, rows = int(lines.size()) * (std::abs(height) * 3 / 2 + 6);
    Canvas canvas(width, rows, bpp);
    const size_t bytes = size_t(DibRowBytes(width, bpp)) * size_t(rows);
    HFONT font = CreateFont(height, 0, 0, 0, style.weight, style.italic, style.underline, style.strikeOut, 0,
                            0, 0, style.quality, 0, face);
    HGDIOBJ old = SelectObject(canvas.dc, font);
    TEXTMETRIC tm;
    GetTextMetrics(canvas.dc, &tm);
    for (int band = 0; band < 12; band++) {
        HBRUSH brush = CreateSolidBrush(RGB(band * 20, 255 - band * 20, 90 + band * 7));
        RECT r{band * width / 12, 0, (band + 1) * width / 12, rows};
        FillRect(canvas.dc, &r, brush);
        DeleteObject(brush);
    }
    auto *bits = static_cast<uint8_t *>(canvas.bits);
    const std::vector<uint8_t> bands(bits, bits + bytes);
    auto draw = [&] {
        std::memcpy(bits, bands.data(), bytes);
        SetBkMode(canvas.dc, TRANSPARENT);
        SetTextColor(canvas.dc, RGB(250, 40, 120));
        int y = -2; // the first line's ink cut at the top and left
        for (const char *line : lines) {
            TextOut(canvas.dc, y < 0 ? -2 : 3, y, line, int(std::strlen(line)));
            y += tm.tmHeight;
        }
    };
    std::string name = std::string(face) + " " + std::to_string(height) + " weight " +
                       std::to_string(style.weight) + (style.italic ? " italic" : "") +
                       (style.quality == 3 ? " unsmoothed" : "") + (style.underline ? " underlined" : "") +
                       (style.strikeOut ? " struck out" : "") + " at " + std::to_string(bpp) + " bits";
    size_t before = gfx::RunsComposed();
    gfx::ComposeRunsFromGlyphs(true);
    draw();
    size_t composedRuns = gfx::RunsComposed() - before;
    const std::vector<uint8_t> composed(bits, bits + bytes);
    gfx::ComposeRunsFromGlyphs(false);
    draw();
    gfx::ComposeRunsFromGlyphs(true);
    SelectObject(canvas.dc, old);
    DeleteObject(font);
    const uint8_t *whole = bits;
    if (std::memcmp(composed.data(), whole, bytes) != 0) {
        size_t at = 0;
        while (composed[at] == whole[at]) at++;
        size_t row = size_t(DibRowBytes(width, bpp));
        ADD_FAILURE() << name << ": byte " << at % row << " of row " << at / row << " is "
                      << int(composed[at]) << ", drawn whole " << int(whole[at]);
    }
    return composedRuns;
}

// Lines new to the caches are composed from glyphs kept of their face; Qt drawing each line whole is what
// they must equal, byte for byte: the faces stacks name (one of them not installed) at the sizes cards use,
// plain, bold, italic and unsmoothed, with ink cut at the canvas's edges. Faces of 64 pixels and more (Qt
// draws them as outlines) and lines underlined or struck out are drawn by Qt whole.
void ExpectFacesComposedAlike(int bpp) {
    const char *faces[] = {"DejaVu Sans", "Arial", "Times New Roman", "Courier New", "System", "Geneva"};
    const int heights[] = {-8, -9, -10, -11, -12, -13, -15, -16, -17, -20, -24, -31, 13, 26, -63, -64};
    const TextStyle styles[] = {{FW_NORMAL, 0, 0}, {FW_BOLD, 0, 0}, {FW_NORMAL, 1, 0}, {FW_BOLD, 1, 3}};
    const std::vector<const char *> lines = {
        "The harbour at dawn, before the boats went out to sea.",
        "jigsaw fjord, 'quoted' \"twice\" -- ffi ffl fi fl Th", // overlapping glyphs, ligatures
        "AVAWAYTo Ty LT W.A. 1,234.50 (x) [y] {z} @#%&*+=/\\|<>?!~^_`",
        "Caf\xE9 na\xEFve \x93q\x94 \x96 \x97 \x80 \xA9 \xAE \xC5ngstr\xF6m \xDF\xE6\xF8\xE5 \xBD\xB2",
        "\ttab\tstops\t1\t22",
        "   ",
        "ij",
        "x\x81y\x8D\x8F\x90\x9Dz", // bytes the code page leaves undefined
    };
    for (const char *face : faces)
        for (int height : heights)
            for (const TextStyle &style : styles) {
                size_t composed = ExpectComposedLinesAlike(bpp, face, height, style, lines);
                if (std::abs(height) < 64)
                    EXPECT_EQ(composed, lines.size()) << face << " " << height << ": lines were composed";
                else
                    EXPECT_EQ(composed, 0u) << face << " " << height << ": drawn whole";
            }
    for (int height : {-12, -20})
        for (TextStyle style : {TextStyle{FW_NORMAL, 0, 0, 1, 0}, TextStyle{FW_BOLD, 1, 0, 0, 1}})
            EXPECT_EQ(ExpectComposedLinesAlike(bpp, "Arial", height, style, lines), 0u)
                << height << ": drawn whole";
}

TEST(GraphicsText, SmoothLinesComposedFromGlyphsAreTheLinesQtDrawsWhole) { ExpectFacesComposedAlike(32); }

TEST(GraphicsText, SharpLinesComposedFromGlyphsAreTheLinesQtDrawsWhole) { ExpectFacesComposedAlike(8); }

} // namespace
