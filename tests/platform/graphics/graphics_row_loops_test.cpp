// The row loops of the common depth pairs against the general path: random pictures blitted both ways at
// offsets, clipped, stretched, mirrored and through masks, with each source operation, must leave the same
// bytes, pad bits included.
#include "platform/graphics/graphics_internal.h"
#include "tests/platform/graphics/graphics_fixture.h"

#include <cstring>
#include <random>

namespace {

// All 256 entries are filled because an 8-bit pixel can name any of them, and Scribble writes
// every byte value.
std::vector<RGBQUAD> RandomTable(std::mt19937 &random) {
    std::vector<RGBQUAD> table(256);
    for (RGBQUAD &q : table) q = RGBQUAD{BYTE(random()), BYTE(random()), BYTE(random()), 0};
    return table;
}

// Padding at the end of each row is counted: DIB rows round up to 4 bytes, so 45 pixels at 24 bits
// take 136 bytes, not 135.
size_t BitsSize(const Canvas &c, int bpp) { return size_t(DibRowBytes(c.width, bpp)) * size_t(c.height); }

// Pad bytes turn random too, so a loop that writes past its last pixel shows up in the comparison.
// The depth must be the canvas's own, since it sets how many bytes are written.
void Scribble(Canvas &c, int bpp, std::mt19937 &random) {
    auto *bytes = static_cast<uint8_t *>(c.bits);
    for (size_t i = 0; i < BitsSize(c, bpp); i++) bytes[i] = uint8_t(random());
}

struct Pair {
    const char *name;
    int sourceBpp, destBpp;
    // Read only when destBpp is 8. True also needs an 8-bit source, because for other depths the
    // source table handed on is empty.
    bool sameTable; // 8 bits onto 8: the same colour table, or another
};
const Pair kPairs[] = {
    {"8 onto 8, same table", 8, 8, true}, {"8 onto 8, other table", 8, 8, false},
    {"8 onto 16", 8, 16, false},          {"8 onto 24", 8, 24, false},
    {"8 onto 32", 8, 32, false},          {"1 onto 8", 1, 8, false},
    {"1 onto 16", 1, 16, false},          {"1 onto 24", 1, 24, false},
    {"1 onto 32", 1, 32, false},          {"16 onto 16", 16, 16, false},
    {"16 onto 32", 16, 32, false},        {"24 onto 32", 24, 32, false},
    {"32 onto 32", 32, 32, false},
};

// Two copies of one random destination and a random source of the pair's depths; 'draw' runs on each
// copy, once through the row loops and once through the general path, and the bytes are compared.
template <class Draw>
void ExpectSameBothWays(const Pair &pair, const std::string &what, std::mt19937 &random, bool clip,
                        Draw draw) {
    // How many numbers are drawn depends on the pair, and one generator runs through a whole test,
    // so adding or reordering cases changes the pictures of the later ones.
    std::vector<RGBQUAD> sourceTable = pair.sourceBpp == 8 ? RandomTable(random) : std::vector<RGBQUAD>{};
    std::vector<RGBQUAD> destTable =
        pair.destBpp == 8 ? (pair.sameTable ? sourceTable : RandomTable(random)) : std::vector<RGBQUAD>{};
    // The source is smaller than the destinations, so a shape can run off it while still inside
    // them. At 1 bit, a width of 41 leaves a single pixel in the sixth byte.
    Canvas source(41, 29, pair.sourceBpp, sourceTable);
    Canvas fast(45, 31, pair.destBpp, destTable), general(45, 31, pair.destBpp, destTable);
    Scribble(source, pair.sourceBpp, random);
    Scribble(fast, pair.destBpp, random);
    // Equal starting bytes matter twice: some operations read the destination, and pixels left
    // undrawn must still compare equal.
    std::memcpy(general.bits, fast.bits, BitsSize(fast, pair.destBpp));
    std::vector<uint8_t> before(BitsSize(fast, pair.destBpp));
    std::memcpy(before.data(), fast.bits, before.size());
    for (Canvas *c : {&fast, &general}) {
        SetTextColor(c->dc, RGB(200, 30, 90)); // what a mono source's 0 and 1 become
        SetBkColor(c->dc, RGB(10, 220, 140));
        // Rows 1 to 4 have one span, rows 5 to 14 have two (2 to 20 and 24 to 40), and rows 15 to
        // 29 have one again.
        if (clip) { // two rectangles: bands of one and of two spans
            HRGN a = CreateRectRgn(2, 1, 20, 15), b = CreateRectRgn(24, 5, 40, 30);
            CombineRgn(a, a, b, RGN_OR);
            SelectClipRgn(c->dc, a);
            // The context clips by its own copy of the region, so both handles can go before
            // anything is drawn.
            DeleteObject(a);
            DeleteObject(b);
        }
    }
    // The switch takes no canvas, so it holds for both. It is turned back on after the general
    // draw, whatever the checks below find.
    gfx::UseRowLoops(true);
    // 'draw' runs twice on the same source, so it must neither change the source nor take numbers
    // from the generator.
    BOOL fastResult = draw(fast, source);
    gfx::UseRowLoops(false);
    BOOL generalResult = draw(general, source);
    gfx::UseRowLoops(true);
    std::string name = std::string(pair.name) + ", " + what + (clip ? ", clipped" : "");
    EXPECT_EQ(fastResult, generalResult) << name;
    // Two calls that both drew nothing would match, so each case has to change at least one byte,
    // even when clipped.
    EXPECT_NE(std::memcmp(before.data(), general.bits, before.size()), 0) << name << ": nothing drawn";
    const auto *f = static_cast<const uint8_t *>(fast.bits), *g = static_cast<const uint8_t *>(general.bits);
    for (size_t i = 0; i < before.size(); i++)
        if (f[i] != g[i]) {
            // The position reported is a byte, not a pixel: at 24 bits, byte 10 of a row belongs
            // to pixel 3.
            int row = DibRowBytes(fast.width, pair.destBpp);
            ADD_FAILURE() << name << ": byte " << i % size_t(row) << " of row " << i / size_t(row) << " is "
                          << int(f[i]) << " through the row loop, " << int(g[i])
                          << " through the general path";
            break;
        }
}

TEST(GraphicsRowLoops, BlitsMatchTheGeneralPath) {
    // A negative w or h mirrors: x 40 with w -35 runs leftward from the right. Sizes equal to sw
    // and sh copy without scaling, while 44 by 30 from 22 by 15 doubles every pixel.
    struct Shape {
        const char *name;
        int x, y, w, h, sx, sy, sw, sh;
    } shapes[] = {
        {"at the origin", 0, 0, 41, 29, 0, 0, 41, 29},
        {"at offsets", 5, 3, 30, 20, 7, 4, 30, 20},
        {"partly off the destination", -6, -4, 60, 40, 0, 0, 60, 40},
        {"partly off the source", 2, 2, 30, 20, 20, 15, 30, 20},
        {"from left of the source", 3, 1, 30, 20, -7, -3, 30, 20},
        {"stretched twice", 1, 0, 44, 30, 3, 2, 22, 15},
        {"shrunk", 0, 0, 30, 21, 0, 0, 41, 29},
        {"mirrored", 40, 0, -35, 25, 2, 1, 35, 25},
        {"upside down, stretched", 0, 30, 40, -28, 0, 0, 30, 20},
        {"stretched past the source", 0, 0, 45, 31, 25, 10, 30, 30},
        {"stretched from left of the source", 0, 0, 45, 31, -9, -2, 30, 20},
    };
    // SRCCOPY ignores what the destination held; the others combine with it. The case name prints
    // the high word, so SRCCOPY reads as 204.
    const DWORD rops[] = {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT, DSna};
    std::mt19937 random(17);
    for (const Pair &pair : kPairs)
        for (const Shape &shape : shapes)
            for (DWORD rop : rops)
                for (bool clip : {false, true})
                    ExpectSameBothWays(pair, std::string(shape.name) + ", rop " + std::to_string(rop >> 16),
                                       random, clip, [&](Canvas &dest, Canvas &source) {
                                           return StretchBlt(dest.dc, shape.x, shape.y, shape.w, shape.h,
                                                             source.dc, shape.sx, shape.sy, shape.sw,
                                                             shape.sh, rop);
                                       });
}

TEST(GraphicsRowLoops, TransparentCopiesMatchTheGeneralPath) {
    // mx, my is the mask pixel that falls on x, y. The mask is 33 by 25, so even the first shape,
    // 41 by 29, reaches beyond it.
    struct Shape {
        const char *name;
        int x, y, w, h, sx, sy, mx, my;
    } shapes[] = {
        {"at the origin", 0, 0, 41, 29, 0, 0, 0, 0},
        {"mask at an odd offset", 4, 2, 36, 25, 3, 1, 5, 3},
        {"from left of and above the mask", 1, 1, 40, 28, 0, 0, -4, -2},
        {"wider and taller than the mask", 0, 0, 45, 31, 0, 0, 2, 1},
        {"partly off the destination", -3, -2, 44, 30, 0, 0, 1, 0},
    };
    std::mt19937 random(23);
    for (const Pair &pair : kPairs)
        for (const Shape &shape : shapes)
            for (bool clip : {false, true}) {
                std::vector<uint8_t> maskBits(size_t(DibRowBytes(33, 1)) * 25);
                for (uint8_t &b : maskBits) b = uint8_t(random());
                // Puts eight set mask bits next to eight clear ones at regular steps; purely
                // random bytes would seldom hold such even runs.
                for (size_t i = 0; i < maskBits.size(); i += 12) maskBits[i] = 0xFF, maskBits[i + 1] = 0;
                HBITMAP mask = CreateBitmap(33, 25, 1, 1, maskBits.data());
                ExpectSameBothWays(pair, shape.name, random, clip, [&](Canvas &dest, Canvas &source) {
                    return MaskBlt(dest.dc, shape.x, shape.y, shape.w, shape.h, source.dc, shape.sx, shape.sy,
                                   mask, shape.mx, shape.my, 0xAACC0020);
                });
                // Both draws are over once ExpectSameBothWays returns, so the mask is no longer in
                // use.
                DeleteObject(mask);
            }
}

TEST(GraphicsRowLoops, DibRowsMatchTheGeneralPath) {
    // a DIB's own colour table: 8-bit and 1-bit rows drawn and stretched onto each destination depth
    std::mt19937 random(29);
    for (int bpp : {1, 8})
        for (int destBpp : {8, 16, 32})
            for (bool stretch : {false, true}) {
                // BITMAPINFO itself has room for one colour, so the buffer is sized for the header
                // and the 256 entries that 8 bits need.
                std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4);
                auto *bi = reinterpret_cast<BITMAPINFO *>(info.data());
                // The positive height means rows run bottom up, and a colour count of 0 means a
                // full table: 2 entries at 1 bit, 256 at 8.
                bi->bmiHeader = BITMAPINFOHEADER{40, 37, 19, 1, WORD(bpp), BI_RGB, 0, 0, 0, 0, 0};
                for (int i = 0; i < (1 << bpp); i++)
                    bi->bmiColors[i] = RGBQUAD{BYTE(random()), BYTE(random()), BYTE(random()), 0};
                std::vector<uint8_t> rows(size_t(DibRowBytes(37, bpp)) * 19);
                for (uint8_t &b : rows) b = uint8_t(random());
                // The source canvas is still built at this depth but the draw ignores it; the
                // pixels come from 'rows'.
                Pair pair{"a DIB", bpp, destBpp, false};
                ExpectSameBothWays(
                    pair,
                    std::to_string(bpp) + " onto " + std::to_string(destBpp) + (stretch ? ", stretched" : ""),
                    random, false, [&](Canvas &dest, Canvas &) {
                        // The call returns a count of scan lines, reduced here to success or
                        // failure. Stretched, the picture ends exactly at the right edge: 2 + 43 =
                        // 45.
                        return StretchDIBits(dest.dc, 2, 1, stretch ? 43 : 37, stretch ? 29 : 19, 0, 0, 37,
                                             19, rows.data(), bi, DIB_RGB_COLORS, SRCCOPY) != 0;
                    });
            }
}

} // namespace
