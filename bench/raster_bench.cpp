// The software raster beside plain loops doing the same work in the same run: a full card (640 x 480)
// copied whole, at an offset and clipped, with the raster operations, through a transparent mask, a mono
// mask expanded to colours, and a card's worth of shapes (40 items: rectangles, ovals, rounded rectangles,
// lines and polygons); then the pictures a user has (card art, dithered photos, a card with a photo inset)
// from 8 bits onto 32 and 16, onto another colour table, stretched and through a dissolve's mask; and a
// card's worth of text lines beside Qt drawing the same lines. Prints rows of the bench table.
#include "bench/bench_pictures.h"
#include "bench/bench_table.h"
#include "platform/graphics/graphics.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// These are variables, not constants, because main shrinks them for a tiny run. The default
// arguments of Card and Time read them at each call, so a change takes effect from the next card
// or timing on; the size must therefore be settled before the first card is made, or blits and
// plain loops would run past buffers built for another size.
int kWidth = 640, kHeight = 480, kRounds = 5, kRepeats = 20;

// A memory DC with its own DIB section selected into it, so that GDI calls can draw through dc
// while the plain loops read or write the same pixels through bits. The card owns the DC and the
// bitmap; old is the bitmap the DC came with, kept so that the destructor can put it back.
struct Card {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr, old = nullptr;
    void *bits = nullptr;
    std::vector<uint32_t> table; // an 8-bit card's colours as 32-bit pixel values
    Card(int bpp, int tableShift = 0, int width = kWidth, int height = kHeight) {
        // BITMAPINFO declares room for a single colour, so the header and 256 four-byte entries
        // are laid out in a byte buffer and viewed through the struct.
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
        auto *bi = reinterpret_cast<BITMAPINFO *>(info.data());
        // The negative height makes the rows run from the top down, so row y starts at y times the
        // row's bytes, as the plain loops assume.
        bi->bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, WORD(bpp), BI_RGB, 0, 0, 0, 0, 0};
        for (int i = 0; i < 256 && bpp <= 8; i++) {
            // A shift turns the table round without changing its set of colours: with 17, entry 0
            // takes the value 17 and gets blue 17, green 238 and red 119, and entry 240 wraps to
            // the value 1.
            int c = (i + tableShift) & 0xFF;
            bi->bmiColors[i] = RGBQUAD{BYTE(c), BYTE(255 - c), BYTE(c * 7), 0};
            // Blue goes in the low byte, the layout of a 32-bit DIB pixel. Entry 10 of an
            // unshifted table is blue 10, green 245, red 70, packed as 0x0046F50A; the red product
            // wraps at 256, so 40 gives 24.
            table.push_back(uint32_t(c) | uint32_t(255 - c) << 8 | uint32_t(BYTE(c * 7)) << 16);
        }
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = static_cast<HBITMAP>(SelectObject(dc, bitmap));
        // something to copy: bands of colour
        for (int i = 0; i < 16; i++) {
            HBRUSH brush = CreateSolidBrush(RGB(i * 16, 255 - i * 16, i * 5));
            // Both edges come from the same formula, so neighbouring bands meet without a gap even
            // when the height does not divide by 16; at 480 each band is 30 rows.
            RECT band{0, i * height / 16, width, (i + 1) * height / 16};
            FillRect(dc, &band, brush);
            DeleteObject(brush);
        }
    }
    // an 8-bit DIB section holding the picture
    explicit Card(const BenchPicture &picture) {
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
        auto *bi = reinterpret_cast<BITMAPINFO *>(info.data());
        bi->bmiHeader = BITMAPINFOHEADER{40, picture.width, -picture.height, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
        for (size_t i = 0; i < 256; i++) {
            RGBQUAD q = picture.colors[i];
            bi->bmiColors[i] = q;
            // Packed as in the other constructor, so that a loop indexing table by a pixel gets
            // the value a 32-bit card would hold.
            table.push_back(uint32_t(q.rgbBlue) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbRed) << 16);
        }
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = static_cast<HBITMAP>(SelectObject(dc, bitmap));
        // DIB rows are padded to a multiple of four bytes while the picture's rows are packed, so
        // they are copied one by one with a stride for each side. A picture 70 wide would take 72
        // bytes a row here.
        int rowBytes = DibRowBytes(picture.width, 8);
        for (int y = 0; y < picture.height; y++)
            std::memcpy(static_cast<uint8_t *>(bits) + size_t(y) * rowBytes,
                        picture.pixels.data() + size_t(y) * picture.width, size_t(picture.width));
    }
    // The order matters: GDI does not delete a bitmap that is still selected into a DC, so the
    // original goes back first.
    ~Card() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

// Milliseconds a call takes, the best of several rounds
double Time(const std::function<void()> &call, int repeats, int rounds = kRounds) {
    // A start value above any real timing, so the first round replaces it.
    double best = 1e30;
    // The cap is what makes a tiny run short: a caller asking for 50 gets 20 normally and 1 in a
    // tiny run.
    if (repeats > kRepeats) repeats = kRepeats;
    for (int round = 0; round < rounds; round++) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeats; i++) call();
        // The time is averaged over the calls of one round, then the smallest round is kept, since
        // interruptions by the rest of the system add time and do not take it away.
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
            repeats;
        if (ms < best) best = ms;
    }
    return best;
}

// The same for two calls whose rounds take turns, so that both see the machine alike
void TimeSideBySide(const std::function<void()> &call, const std::function<void()> &beside, int repeats,
                    double *callMs, double *besideMs) {
    *callMs = *besideMs = 1e30;
    // Each pass times one round of the first call and then one of the second, and both keep their
    // own minimum. Running all rounds of one first would let a change in clock speed or load fall
    // on one side alone.
    for (int round = 0; round < kRounds; round++) {
        *callMs = std::min(*callMs, Time(call, repeats, 1));
        *besideMs = std::min(*besideMs, Time(beside, repeats, 1));
    }
}

// A call and the number of times a round makes it: the figure of a row, and the baseline beside it, whose
// rounds take turns with the figure's so that both see the machine alike.
struct Timed {
    std::function<void()> call;
    // A wish rather than a promise: Time caps it, and a row with two timed sides uses the smaller
    // of the two counts.
    int repeats;
};
using Baseline = Timed;

// Use this form when the baseline is a loop of its own. Both sides run the smaller repeat count,
// so a figure asking for 20 beside a loop asking for 50 runs 20 of each.
void PrintRow(const char *figure, const Timed &timed, const char *baseline, const Baseline &beside,
              double target) {
    double ms = 0, baselineMs = 0;
    TimeSideBySide(timed.call, beside.call, std::min(timed.repeats, beside.repeats), &ms, &baselineMs);
    PrintTableRow(figure, ms, baseline, baselineMs, target);
}

// Use this form when the baseline was measured earlier, as the memcpy figure is; here the rounds
// do not take turns.
void PrintRow(const char *figure, const Timed &timed, const char *baseline, double baselineMs,
              double target) {
    PrintTableRow(figure, Time(timed.call, timed.repeats), baseline, baselineMs, target);
}

// The buffers are allocated and filled outside the timed call, so page faults on first touch of
// the source are not counted. The size must not be zero, as a byte from the middle is read back.
double TimeMemcpy(size_t bytes) {
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    volatile uint8_t sink = 0;
    double ms = Time(
        [&] {
            std::memcpy(to.data(), from.data(), bytes);
            // Reading a copied byte into a volatile makes the result observable, so the compiler
            // cannot drop the copy. The plain loops below end the same way.
            sink = sink + to[bytes / 2];
        },
        50);
    return ms;
}

// Worked out at each call, so it follows the size main has chosen: 307200 for a full card, 3072 in
// a tiny run.
size_t Pixels() { return size_t(kWidth) * size_t(kHeight); }

// Making and deleting the pen and brush is part of what gets timed, as it happens on each call.
void DrawItems(HDC dc) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(200, 40, 40));
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
    for (int i = 0; i < 40; i++) {
        // Eight columns and five rows. The last item, 39, is at column 7 and row 4, so it starts
        // at (550, 380) and ends at (620, 466), inside a 640 x 480 card; on a tiny card most of
        // the grid lies outside and is clipped.
        int x = (i % 8) * 78 + 4, y = (i / 8) * 94 + 4;
        // Five kinds over 40 items give eight of each, spread across the columns because 5 and 8
        // share no factor.
        switch (i % 5) {
        case 0: Rectangle(dc, x, y, x + 70, y + 86); break;
        case 1: Ellipse(dc, x, y, x + 70, y + 86); break;
        case 2: RoundRect(dc, x, y, x + 70, y + 86, 16, 16); break;
        case 3:
            MoveToEx(dc, x, y, nullptr);
            LineTo(dc, x + 70, y + 86);
            break;
        case 4: {
            // The points visit the tips of a five-pointed star, so the edges cross and the fill
            // has to handle overlapping spans, unlike the other shapes.
            POINT p[] = {{x + 35, y}, {x + 70, y + 86}, {x, y + 30}, {x + 70, y + 30}, {x, y + 86}};
            Polygon(dc, p, 5);
            break;
        }
        }
    }
    // The pen and brush must leave the DC before they are deleted, since GDI objects in use by a
    // DC are not to be deleted.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

} // namespace

int main(int argc, char **argv) {
    // Has to come before anything sized by these values: the cards, the vectors and the pictures
    // all read them when they are made.
    if (IsTinyBenchRun(argc, argv)) kWidth = 64, kHeight = 48, kRounds = 1, kRepeats = 1;
    // Qt picks its platform plugin while the application object is constructed, so the variable is
    // set before that. The offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // text is rasterised by Qt
    // One buffer serves for the row names, so a name has to be printed before the next snprintf
    // replaces it.
    char name[96];
    volatile uint32_t sink = 0;
    for (int bpp : {8, 32}) {
        // Counts whole rows with padding: 307200 bytes for a full card at 8 bits and 1228800 at
        // 32.
        size_t bytes = size_t(DibRowBytes(kWidth, bpp)) * kHeight;
        Card source(bpp), dest(bpp), image(bpp), work(bpp);
        Card mask(1);
        HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        // Without a pen the ellipse is its filled inside alone. On a full card it spans (40, 40)
        // to (600, 440), leaving a margin on all sides.
        SelectObject(mask.dc, GetStockObject(NULL_PEN));
        SelectObject(mask.dc, black);
        Ellipse(mask.dc, kWidth / 16, kHeight / 12, kWidth - kWidth / 16, kHeight - kHeight / 12);
        // Measured once for each depth and reused as the baseline of the plain copy, the mask
        // sequence and the shapes.
        double copy = TimeMemcpy(bytes);
        std::snprintf(name, sizeof name, "SRCCOPY, full card, %d bits", bpp);
        PrintRow(name, Timed{[&] { BitBlt(dest.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, SRCCOPY); }, 20},
                 "memcpy", copy, 2);

        // offset by (13, 7) and clipped by the card's edges: a move of each row's visible part
        int pixelBytes = bpp / 8, rowBytes = DibRowBytes(kWidth, bpp);
        // These two buffers also serve the choosing and expanding loops further down, so they must
        // outlive the lambdas that capture them by reference.
        std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
        // Row y takes row y - 7, starting 13 pixels in, so a full card moves 627 pixels in each of
        // 473 rows. That is the area left once the blit has been clipped at the right and bottom
        // edges.
        Baseline rows{[&] {
                          for (int y = 7; y < kHeight; y++)
                              std::memmove(to.data() + size_t(y) * rowBytes + 13 * pixelBytes,
                                           from.data() + size_t(y - 7) * rowBytes,
                                           size_t(kWidth - 13) * pixelBytes);
                          sink = sink + to[bytes / 2];
                      },
                      50};
        std::snprintf(name, sizeof name, "SRCCOPY at an offset, clipped, %d bits", bpp);
        PrintRow(name, Timed{[&] { BitBlt(dest.dc, 13, 7, kWidth, kHeight, source.dc, 0, 0, SRCCOPY); }, 20},
                 "memmove of each row", rows, 2);

        // the raster operations beside the same operation over the same words
        struct Op {
            const char *name;
            DWORD rop;
            int kind;
        } ops[] = {{"SRCAND", SRCAND, 0}, {"SRCINVERT", SRCINVERT, 1}, {"SRCPAINT", SRCPAINT, 2}};
        for (const Op &op : ops) {
            // The operations work bit by bit, so the depth does not matter and an 8-bit card is
            // handled four pixels to a word. The first pass makes 0x12345678 into 0x02040608 with
            // AND and 0x1F3F5F7F with OR.
            std::vector<uint32_t> a(bytes / 4, 0x12345678), b(bytes / 4, 0x0F0F0F0F);
            Baseline plain{[&] {
                               uint32_t *x = a.data();
                               const uint32_t *y = b.data();
                               size_t n = a.size();
                               // The kind is tested once outside the loops, so that each inner
                               // loop holds a single operation the compiler can vectorise.
                               if (op.kind == 0)
                                   for (size_t i = 0; i < n; i++) x[i] &= y[i];
                               else if (op.kind == 1)
                                   for (size_t i = 0; i < n; i++) x[i] ^= y[i];
                               else
                                   for (size_t i = 0; i < n; i++) x[i] |= y[i];
                               sink = sink + x[n / 2];
                           },
                           50};
            std::snprintf(name, sizeof name, "%s, full card, %d bits", op.name, bpp);
            PrintRow(name,
                     Timed{[&] { BitBlt(dest.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, op.rop); }, 20},
                     "a plain loop", plain, 2);
        }

        // transparent: the source where the mask is set, the destination elsewhere
        std::vector<uint8_t> maskBits(Pixels());
        for (size_t i = 0; i < maskBits.size(); i++) maskBits[i] = uint8_t((i * 2654435761u) >> 31);
        Baseline chosen{[&] {
                            if (bpp == 8) {
                                // A flat index over the pixels works because both widths in use,
                                // 640 and 64, are multiples of four, so 8-bit rows carry no
                                // padding.
                                for (size_t i = 0; i < Pixels(); i++) to[i] = maskBits[i] ? from[i] : to[i];
                            } else {
                                // At 32 bits the same byte buffers are viewed as words, one to a
                                // pixel; they were sized for this depth through bytes.
                                auto *x = reinterpret_cast<uint32_t *>(to.data());
                                auto *y = reinterpret_cast<const uint32_t *>(from.data());
                                for (size_t i = 0; i < Pixels(); i++) x[i] = maskBits[i] ? y[i] : x[i];
                            }
                            sink = sink + to[bytes / 2];
                        },
                        50};
        // The handle is fetched while the bitmap is still selected, because the next line takes it
        // out of the DC.
        HBITMAP maskBitmap = static_cast<HBITMAP>(GetCurrentObject(mask.dc, OBJ_BITMAP));
        SelectObject(mask.dc, mask.old); // a mask is given unselected
        std::snprintf(name, sizeof name, "MaskBlt transparent, %d bits", bpp);
        PrintRow(name,
                 Timed{[&] {
                           // MaskBlt takes two operations in one value: the low part, SRCCOPY,
                           // applies where a mask bit is set, and the top byte applies where it is
                           // clear and leaves the destination as it is.
                           MaskBlt(dest.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, maskBitmap, 0, 0,
                                   (0xAAu << 24) | SRCCOPY);
                       },
                       20},
                 "a plain choosing loop", chosen, 2);
        // The following rows use mask.dc as a blit source, so the bitmap has to be back in it.
        SelectObject(mask.dc, maskBitmap);

        std::snprintf(name, sizeof name, "mask, DSna and SRCPAINT, %d bits", bpp);
        PrintRow(name,
                 Timed{[&] {
                           // The picture is composed in work so that dest changes in one final
                           // blit. White background and black text turn set mask bits into all
                           // ones and clear bits into zeros; DSna then clears the pixels under set
                           // bits, SRCPAINT ORs the image in, and the result is copied back. That
                           // makes four full-card blits set beside one memcpy.
                           BitBlt(work.dc, 0, 0, kWidth, kHeight, dest.dc, 0, 0, SRCCOPY);
                           SetBkColor(work.dc, RGB(255, 255, 255));
                           SetTextColor(work.dc, RGB(0, 0, 0));
                           BitBlt(work.dc, 0, 0, kWidth, kHeight, mask.dc, 0, 0, DSna);
                           BitBlt(work.dc, 0, 0, kWidth, kHeight, image.dc, 0, 0, SRCPAINT);
                           BitBlt(dest.dc, 0, 0, kWidth, kHeight, work.dc, 0, 0, SRCCOPY);
                       },
                       5},
                 "memcpy", copy, 0);
        // the mask alone: its bits expanded to the text and background colours and cleared from the card
        const auto *monoRows = static_cast<const uint8_t *>(mask.bits);
        int monoRowBytes = DibRowBytes(kWidth, 1);
        // Index 0 is a clear mask bit and leaves the pixel alone; index 1 clears it. At 32 bits
        // the value covers the three colour bytes, so 0xAB123456 becomes 0xAB000000 and the unused
        // top byte stays.
        uint32_t monoValues[2] = {0, bpp == 8 ? 0xFFu : 0xFFFFFFu};
        Baseline expandLoop{[&] {
                                for (int y = 0; y < kHeight; y++) {
                                    const uint8_t *bitsRow = monoRows + size_t(y) * monoRowBytes;
                                    uint8_t *toRow = to.data() + size_t(y) * rowBytes;
                                    for (int x = 0; x < kWidth; x++) {
                                        // The leftmost pixel is the highest bit of its byte: for x
                                        // = 10 the byte is number 1 and the shift is 7 - 2 = 5.
                                        uint32_t v = monoValues[(bitsRow[x >> 3] >> (7 - (x & 7))) & 1];
                                        if (bpp == 8) {
                                            toRow[x] = uint8_t(toRow[x] & ~v);
                                        } else {
                                            uint32_t d;
                                            // memcpy reads and writes the word without casting the
                                            // byte pointer, which avoids alignment and aliasing
                                            // trouble and compiles to a plain load and store.
                                            std::memcpy(&d, toRow + 4 * size_t(x), 4);
                                            d &= ~v;
                                            std::memcpy(toRow + 4 * size_t(x), &d, 4);
                                        }
                                    }
                                }
                                sink = sink + to[bytes / 2];
                            },
                            50};
        std::snprintf(name, sizeof name, "mono mask onto %d bits, DSna", bpp);
        // Set outside the timed call, so that this figure is the mask blit alone, and set again
        // here so that the row does not depend on the one before it.
        SetBkColor(work.dc, RGB(255, 255, 255));
        SetTextColor(work.dc, RGB(0, 0, 0));
        PrintRow(name, Timed{[&] { BitBlt(work.dc, 0, 0, kWidth, kHeight, mask.dc, 0, 0, DSna); }, 20},
                 "a plain expanding loop", expandLoop, 2);
        std::snprintf(name, sizeof name, "40 items' worth of shapes, %d bits", bpp);
        PrintRow(name, Timed{[&] { DrawItems(dest.dc); }, 5}, "memcpy", copy, 0);
    }

    // 8-bit pictures onto true-colour and 16-bit windows, onto another colour table, stretched and through
    // a mask: beside plain loops through the same 256-entry lookup
    std::vector<BenchPicture> pictures = BenchPictures(kWidth, kHeight);
    // The shift of 17 gives this card a colour table in a different order from an unshifted one.
    Card window(32), window16(16), otherTable(8, 17);
    std::vector<uint32_t> out32(Pixels());
    std::vector<uint16_t> out16(Pixels());
    std::vector<uint8_t> out8(Pixels());
    for (const BenchPicture &picture : pictures) {
        Card art(picture);
        const uint8_t *pixels = picture.pixels.data();
        Baseline lookupLoop{[&] {
                                for (size_t i = 0; i < Pixels(); i++) out32[i] = art.table[pixels[i]];
                                sink = sink + out32[Pixels() / 2];
                            },
                            50};
        std::snprintf(name, sizeof name, "%s onto 32 bits", picture.name);
        PrintRow(name, Timed{[&] { BitBlt(window.dc, 0, 0, kWidth, kHeight, art.dc, 0, 0, SRCCOPY); }, 20},
                 "a plain lookup loop", lookupLoop, 2);
    }
    Card art(pictures[0]), inset(pictures[3]);
    std::vector<uint16_t> lookup16(256);
    for (int i = 0; i < 256; i++) {
        uint32_t c = art.table[size_t(i)];
        // Keeps the top five bits of each colour, red highest, as a 16-bit BI_RGB bitmap stores
        // them. For 0x00FF8040 the parts are 31, 16 and 8, giving 0x7E08.
        lookup16[size_t(i)] = uint16_t(((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31));
    }
    const uint8_t *artPixels = pictures[0].pixels.data(), *insetPixels = pictures[3].pixels.data();
    Baseline lookup16Loop{[&] {
                              for (size_t i = 0; i < Pixels(); i++) out16[i] = lookup16[artPixels[i]];
                              sink = sink + out16[Pixels() / 2];
                          },
                          50};
    PrintRow("8-bit card art onto 16 bits",
             Timed{[&] { BitBlt(window16.dc, 0, 0, kWidth, kHeight, art.dc, 0, 0, SRCCOPY); }, 20},
             "a plain lookup loop", lookup16Loop, 2);
    std::vector<uint8_t> lookup8(256);
    // Adding 239 modulo 256 is the same as taking away 17, which undoes the shift of otherTable:
    // 20 becomes 3, and 3 + 17 is 20. The table is not worked out from the colours of inset; the
    // loop stands for the cost of one lookup a pixel.
    for (int i = 0; i < 256; i++) lookup8[size_t(i)] = uint8_t((i + 239) & 0xFF);
    Baseline lookup8Loop{[&] {
                             for (size_t i = 0; i < Pixels(); i++) out8[i] = lookup8[insetPixels[i]];
                             sink = sink + out8[Pixels() / 2];
                         },
                         50};
    PrintRow("photo inset card onto another colour table",
             Timed{[&] { BitBlt(otherTable.dc, 0, 0, kWidth, kHeight, inset.dc, 0, 0, SRCCOPY); }, 20},
             "a plain lookup loop", lookup8Loop, 2);

    // a card's picture drawn at twice its size, onto its own depth and onto 32 bits, and a 32-bit card at
    // three quarters of its size: beside loops through a table of source columns
    BenchPicture halfPicture = BenchInsetCard(kWidth / 2, kHeight / 2);
    Card half(halfPicture), card32(32);
    const uint8_t *halfPixels = halfPicture.pixels.data();
    std::vector<int> column(static_cast<size_t>(kWidth));
    // Each source column is used twice, so x = 4 and x = 5 both read column 2. Keeping the columns
    // in a table spares the inner loop the arithmetic, and the loop onto 32 bits uses the same
    // table.
    for (int x = 0; x < kWidth; x++) column[size_t(x)] = x / 2;
    Baseline stretchLoop{[&] {
                             for (int y = 0; y < kHeight; y++) {
                                 const uint8_t *from = halfPixels + size_t(y / 2) * size_t(kWidth / 2);
                                 uint8_t *to = out8.data() + size_t(y) * kWidth;
                                 for (int x = 0; x < kWidth; x++) to[x] = from[column[size_t(x)]];
                             }
                             sink = sink + out8[Pixels() / 2];
                         },
                         50};
    PrintRow("StretchBlt 2x, 8 bits",
             Timed{[&] {
                       StretchBlt(art.dc, 0, 0, kWidth, kHeight, half.dc, 0, 0, kWidth / 2, kHeight / 2,
                                  SRCCOPY);
                   },
                   20},
             "a plain sampling loop", stretchLoop, 2);
    // The same sampling with one more step, from the sampled pixel through the half card's colour
    // table.
    Baseline stretchLookupLoop{[&] {
                                   for (int y = 0; y < kHeight; y++) {
                                       const uint8_t *from = halfPixels + size_t(y / 2) * size_t(kWidth / 2);
                                       uint32_t *to = out32.data() + size_t(y) * kWidth;
                                       for (int x = 0; x < kWidth; x++)
                                           to[x] = half.table[from[column[size_t(x)]]];
                                   }
                                   sink = sink + out32[Pixels() / 2];
                               },
                               50};
    PrintRow("StretchBlt 2x, 8 bits onto 32",
             Timed{[&] {
                       StretchBlt(window.dc, 0, 0, kWidth, kHeight, half.dc, 0, 0, kWidth / 2, kHeight / 2,
                                  SRCCOPY);
                   },
                   20},
             "a plain sampling loop", stretchLookupLoop, 2);
    int smallWidth = kWidth * 3 / 4, smallHeight = kHeight * 3 / 4;
    std::vector<int> shrunk(static_cast<size_t>(smallWidth));
    // Samples at the middle of each target pixel, in whole numbers. From 640 to 480 the first
    // columns are 0, 2, 3 and 4, so one source column in four is skipped, and the last, 479, reads
    // column 639, still in range.
    for (int x = 0; x < smallWidth; x++) shrunk[size_t(x)] = int((2 * x + 1) * kWidth / (2 * smallWidth));
    const auto *card32Pixels = static_cast<const uint32_t *>(card32.bits);
    Baseline shrinkLoop{[&] {
                            for (int y = 0; y < smallHeight; y++) {
                                // Rows are chosen by the same rule as columns: target row 359 of
                                // 360 reads source row 479 of 480. A 32-bit row has no padding, so
                                // kWidth is its stride in pixels.
                                const uint32_t *from =
                                    card32Pixels + size_t((2 * y + 1) * kHeight / (2 * smallHeight)) * kWidth;
                                // The reduced rows are packed with their own width, so a full run
                                // writes the first 172800 of the 307200 elements, and the element
                                // read below lies among them.
                                uint32_t *to = out32.data() + size_t(y) * smallWidth;
                                for (int x = 0; x < smallWidth; x++) to[x] = from[shrunk[size_t(x)]];
                            }
                            sink = sink + out32[Pixels() / 4];
                        },
                        50};
    PrintRow("StretchBlt 3/4, 32 bits",
             Timed{[&] {
                       StretchBlt(window.dc, 0, 0, smallWidth, smallHeight, card32.dc, 0, 0, kWidth, kHeight,
                                  SRCCOPY);
                   },
                   20},
             "a plain sampling loop", shrinkLoop, 2);

    // a transparent copy of 8-bit card art onto a true-colour window, the mask random as a dissolve's
    Card dissolve(1);
    auto *dissolveBits = static_cast<uint8_t *>(dissolve.bits);
    int maskRow = DibRowBytes(kWidth, 1);
    std::vector<uint8_t> maskBytes(Pixels());
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            uint8_t on = uint8_t(((size_t(y) * kWidth + x) * 2654435761u) >> 31);
            // The same choice is kept in two forms, a byte for the plain loop and a bit for
            // MaskBlt, so that both sides copy the same pixels.
            maskBytes[size_t(y) * kWidth + x] = on;
            // Bits are cleared as well as set because the Card constructor has already painted
            // bands into this bitmap. For x = 10 the bit is 0x20 of byte 1.
            if (on)
                dissolveBits[size_t(y) * maskRow + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
            else
                dissolveBits[size_t(y) * maskRow + size_t(x >> 3)] &= uint8_t(~(0x80 >> (x & 7)));
        }
    // As with the earlier mask, the handle is taken first and then the bitmap leaves its DC, since
    // MaskBlt wants a mask that is not selected.
    HBITMAP dissolveMask = static_cast<HBITMAP>(GetCurrentObject(dissolve.dc, OBJ_BITMAP));
    SelectObject(dissolve.dc, dissolve.old);
    Baseline chooseLookup{[&] {
                              for (size_t i = 0; i < Pixels(); i++)
                                  out32[i] = maskBytes[i] ? art.table[artPixels[i]] : out32[i];
                              sink = sink + out32[Pixels() / 2];
                          },
                          50};
    PrintRow("MaskBlt transparent, 8-bit art onto 32 bits",
             Timed{[&] {
                       MaskBlt(window.dc, 0, 0, kWidth, kHeight, art.dc, 0, 0, dissolveMask, 0, 0,
                               (0xAAu << 24) | SRCCOPY);
                   },
                   20},
             "a plain choosing lookup loop", chooseLookup, 2);
    SelectObject(dissolve.dc, dissolveMask);

    // lines of a text object's lettering onto a card, beside Qt drawing the same lines into an image: smooth
    // onto 32 bits, and onto 8 bits without antialiasing (Qt unsmoothed onto 32 bits, as it draws no
    // indexed images)
    const char *line = "The harbour at dawn, before the boats went out to sea.";
    // A negative height asks for a character height of 15 pixels rather than a cell height, which
    // matches setPixelSize(15) on the Qt side.
    HFONT font = CreateFont(-15, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    Card indexed(8);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QFont qtFont("DejaVu Sans");
    qtFont.setPixelSize(15);
    // The text lambda captures this by reference, so the loop below can point it at each card in
    // turn.
    HDC card = nullptr;
    // Twenty lines on a full card and two in a tiny run.
    const int kLines = kHeight / 24; // a card's worth of lines, each drawn on its own
    // The same line again and again (a card's names at each visit), or lines never drawn before (a field
    // filled by a script): words of a story taken in a new order for each line, so every line is new to
    // TextOut's runs while its glyphs are ones both sides have drawn already. Both sides draw the same lines.
    static const char *const kWords[] = {
        "the",     "harbour", "at",      "dawn",    "before",       "boats",   "went",    "out",
        "to",      "sea",     "gulls",   "cried",   "over",         "quay",    "where",   "nets",
        "lay",     "drying",  "in",      "first",   "light",        "old",     "keeper",  "of",
        "lamp",    "climbed", "his",     "tower",   "and",          "watched", "a",       "fog",
        "roll",    "across",  "bay",     "like",    "wool",         "from",    "some",    "giant's",
        "loom;",   "bells",   "rang",    "far",     "off,",         "three",   "times,",  "then",
        "silence", "fell",    "once",    "more",    "upon",         "water.",  "Fishers", "called",
        "each",    "other",   "by",      "name",    "hauling",      "ropes",   "while",   "children",
        "ran",     "along",   "wall",    "chasing", "dog",          "who",     "barked",  "at",
        "waves",   "(never",  "caught",  "one)",    "Market",       "stalls",  "opened",  "bread",
        "salt",    "fish",    "copper",  "kettles", "lanterns",     "maps",    "north",   "coast",
        "islands", "rocks",   "Quickly", "jumping", "zebras",       "vex",     "daft",    "jokers",
        "7",       "o'clock", "12,000",  "miles",   "\"Welcome!\"", "sign",    "said",    "painted",
        "blue",    "yellow",  "gold",    "#3"};
    // A fixed seed, so that each run of the program draws the same words.
    uint32_t seed = 1;
    auto lineOf = [&](int serial, char *out, int room) { // a line of words, the same for the same serial
        uint32_t s = uint32_t(serial) * 2654435761u + seed;
        int n = 0;
        // Stops at the first word that reaches 56 characters. The longest word is 10, so a line
        // ends at 66 at most with its space, well inside the 96 bytes the callers give.
        while (n < 56) {
            s = s * 1103515245u + 12345u;
            // The low bits of this kind of generator repeat after short periods, so the word is
            // picked from the higher ones.
            const char *word = kWords[(s >> 8) % (sizeof kWords / sizeof *kWords)];
            n += std::snprintf(out + n, size_t(room - n), n ? " %s" : "%s", word);
        }
        // The length is what TextOut and fromLatin1 need, so neither has to search for the end of
        // the text.
        return n;
    };
    auto drawLines = [&](bool fresh, int &serial) {
        char words[96];
        for (int i = 0; i < kLines; i++) {
            // A painter for each line, so that a line carries its own setup, as each TextOut call
            // does.
            QPainter painter(&image);
            painter.setFont(qtFont);
            painter.setPen(QColor(20, 30, 90));
            // lineOf fills words while the arguments are being evaluated, so the text is ready by
            // the time fromLatin1 reads it. The serial belongs to the caller and keeps counting
            // across repeats and rounds.
            QString text = fresh ? QString::fromLatin1(words, lineOf(serial++, words, sizeof words))
                                 : QString::fromLatin1(line);
            // drawText is given the baseline while TextOut by default is given the top of the
            // text, hence 40 here and 28 there.
            painter.drawText(QPointF(10, 40 + 20 * i), text);
        }
    };
    auto textOutLines = [&](bool fresh, int &serial) {
        char words[96];
        for (int i = 0; i < kLines; i++) {
            if (fresh)
                TextOut(card, 10, 28 + 20 * i, words, lineOf(serial++, words, sizeof words));
            else
                TextOut(card, 10, 28 + 20 * i, line, int(std::strlen(line)));
        }
    };
    for (int bpp : {32, 8}) {
        card = bpp == 32 ? window.dc : indexed.dc;
        HGDIOBJ oldFont = SelectObject(card, font);
        // With a transparent background TextOut paints the glyphs alone, as the painter does; an
        // opaque one would add a filled rectangle to each line.
        SetBkMode(card, TRANSPARENT);
        SetTextColor(card, RGB(20, 30, 90));
        // drawLines reads qtFont by reference, so the strategy has to be set before the timing
        // starts.
        qtFont.setStyleStrategy(bpp == 32
                                    ? QFont::NoSubpixelAntialias
                                    : QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
        for (bool fresh : {false, true}) {
            // Both serials start at 0 and advance by the same number of lines, since both sides
            // run equal repeats and rounds, so they draw the same sequence of lines. A full run
            // uses 20 lines x 20 repeats x 5 rounds, or 2000 serials.
            int ourSerial = 0, theirSerial = 0;
            double ours = 0, theirs = 0;
            TimeSideBySide([&] { textOutLines(fresh, ourSerial); }, [&] { drawLines(fresh, theirSerial); },
                           20, &ours, &theirs);
            std::snprintf(name, sizeof name, "TextOut, %s, onto %d bits",
                          fresh ? "lines new to it" : "a line drawn again", bpp);
            PrintTableRow(name, ours, bpp == 32 ? "QPainter::drawText" : "QPainter::drawText unsmoothed",
                          theirs, 1.5);
        }
        // The font leaves this card before the next pass selects it into the other one, and both
        // are free of it by the time it is deleted.
        SelectObject(card, oldFont);
    }
    DeleteObject(font);
    return 0;
}
