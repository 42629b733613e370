// The software raster beside plain loops doing the same work in the same run: a full card (640 x 480)
// copied whole, at an offset and clipped, from 8 bits onto 32, onto another colour table, stretched, through
// a transparent mask and with the raster operations, and a card's worth of shapes (40 items: rectangles,
// ovals, rounded rectangles, lines and polygons). Prints rows of the bench table.
#include "bench/bench_table.h"
#include "platform/graphics/graphics.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

int kWidth = 640, kHeight = 480, kRounds = 5, kRepeats = 20;

struct Card {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr, old = nullptr;
    void *bits = nullptr;
    std::vector<uint32_t> table; // an 8-bit card's colours as 32-bit pixel values
    Card(int bpp, int tableShift = 0, int width = kWidth, int height = kHeight) {
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
        auto *bi = reinterpret_cast<BITMAPINFO *>(info.data());
        bi->bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, WORD(bpp), BI_RGB, 0, 0, 0, 0, 0};
        for (int i = 0; i < 256 && bpp <= 8; i++) {
            int c = (i + tableShift) & 0xFF;
            bi->bmiColors[i] = RGBQUAD{BYTE(c), BYTE(255 - c), BYTE(c * 7), 0};
            table.push_back(uint32_t(c) | uint32_t(255 - c) << 8 | uint32_t(BYTE(c * 7)) << 16);
        }
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = static_cast<HBITMAP>(SelectObject(dc, bitmap));
        // something to copy: bands of colour
        for (int i = 0; i < 16; i++) {
            HBRUSH brush = CreateSolidBrush(RGB(i * 16, 255 - i * 16, i * 5));
            RECT band{0, i * height / 16, width, (i + 1) * height / 16};
            FillRect(dc, &band, brush);
            DeleteObject(brush);
        }
    }
    ~Card() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

// Milliseconds a call takes, the best of several rounds
double Time(const std::function<void()> &call, int repeats) {
    double best = 1e30;
    if (repeats > kRepeats) repeats = kRepeats;
    for (int round = 0; round < kRounds; round++) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeats; i++) call();
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
            repeats;
        if (ms < best) best = ms;
    }
    return best;
}

double TimeMemcpy(size_t bytes) {
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    volatile uint8_t sink = 0;
    double ms = Time(
        [&] {
            std::memcpy(to.data(), from.data(), bytes);
            sink = sink + to[bytes / 2];
        },
        50);
    return ms;
}

size_t Pixels() { return size_t(kWidth) * size_t(kHeight); }

void DrawItems(HDC dc) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(200, 40, 40));
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
    for (int i = 0; i < 40; i++) {
        int x = (i % 8) * 78 + 4, y = (i / 8) * 94 + 4;
        switch (i % 5) {
        case 0: Rectangle(dc, x, y, x + 70, y + 86); break;
        case 1: Ellipse(dc, x, y, x + 70, y + 86); break;
        case 2: RoundRect(dc, x, y, x + 70, y + 86, 16, 16); break;
        case 3:
            MoveToEx(dc, x, y, nullptr);
            LineTo(dc, x + 70, y + 86);
            break;
        case 4: {
            POINT p[] = {{x + 35, y}, {x + 70, y + 86}, {x, y + 30}, {x + 70, y + 30}, {x, y + 86}};
            Polygon(dc, p, 5);
            break;
        }
        }
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

} // namespace

int main(int argc, char **argv) {
    if (IsTinyBenchRun(argc, argv)) kWidth = 64, kHeight = 48, kRounds = 1, kRepeats = 1;
    char name[96];
    volatile uint32_t sink = 0;
    for (int bpp : {8, 32}) {
        size_t bytes = size_t(DibRowBytes(kWidth, bpp)) * kHeight;
        Card source(bpp), dest(bpp), image(bpp), work(bpp);
        Card mask(1);
        HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        SelectObject(mask.dc, GetStockObject(NULL_PEN));
        SelectObject(mask.dc, black);
        Ellipse(mask.dc, kWidth / 16, kHeight / 12, kWidth - kWidth / 16, kHeight - kHeight / 12);
        double copy = TimeMemcpy(bytes);
        std::snprintf(name, sizeof name, "SRCCOPY, full card, %d bits", bpp);
        PrintTableRow(name,
                      Time([&] { BitBlt(dest.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, SRCCOPY); }, 20),
                      "memcpy", copy, 2);

        // offset by (13, 7) and clipped by the card's edges: a move of each row's visible part
        int pixelBytes = bpp / 8, rowBytes = DibRowBytes(kWidth, bpp);
        std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
        double rows = Time(
            [&] {
                for (int y = 7; y < kHeight; y++)
                    std::memmove(to.data() + size_t(y) * rowBytes + 13 * pixelBytes,
                                 from.data() + size_t(y - 7) * rowBytes, size_t(kWidth - 13) * pixelBytes);
                sink = sink + to[bytes / 2];
            },
            50);
        std::snprintf(name, sizeof name, "SRCCOPY at an offset, clipped, %d bits", bpp);
        PrintTableRow(name,
                      Time([&] { BitBlt(dest.dc, 13, 7, kWidth, kHeight, source.dc, 0, 0, SRCCOPY); }, 20),
                      "memmove of each row", rows, 2);

        // the raster operations beside the same operation over the same words
        struct Op {
            const char *name;
            DWORD rop;
            int kind;
        } ops[] = {{"SRCAND", SRCAND, 0}, {"SRCINVERT", SRCINVERT, 1}, {"SRCPAINT", SRCPAINT, 2}};
        for (const Op &op : ops) {
            std::vector<uint32_t> a(bytes / 4, 0x12345678), b(bytes / 4, 0x0F0F0F0F);
            double plain = Time(
                [&] {
                    uint32_t *x = a.data();
                    const uint32_t *y = b.data();
                    size_t n = a.size();
                    if (op.kind == 0)
                        for (size_t i = 0; i < n; i++) x[i] &= y[i];
                    else if (op.kind == 1)
                        for (size_t i = 0; i < n; i++) x[i] ^= y[i];
                    else
                        for (size_t i = 0; i < n; i++) x[i] |= y[i];
                    sink = sink + x[n / 2];
                },
                50);
            std::snprintf(name, sizeof name, "%s, full card, %d bits", op.name, bpp);
            PrintTableRow(name,
                          Time([&] { BitBlt(dest.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, op.rop); }, 20),
                          "a plain loop", plain, 2);
        }

        // transparent: the source where the mask is set, the destination elsewhere
        std::vector<uint8_t> maskBits(Pixels());
        for (size_t i = 0; i < maskBits.size(); i++) maskBits[i] = uint8_t((i * 2654435761u) >> 31);
        double chosen = Time(
            [&] {
                if (bpp == 8) {
                    for (size_t i = 0; i < Pixels(); i++) to[i] = maskBits[i] ? from[i] : to[i];
                } else {
                    auto *x = reinterpret_cast<uint32_t *>(to.data());
                    auto *y = reinterpret_cast<const uint32_t *>(from.data());
                    for (size_t i = 0; i < Pixels(); i++) x[i] = maskBits[i] ? y[i] : x[i];
                }
                sink = sink + to[bytes / 2];
            },
            50);
        HBITMAP maskBitmap = static_cast<HBITMAP>(GetCurrentObject(mask.dc, OBJ_BITMAP));
        SelectObject(mask.dc, mask.old); // a mask is given unselected
        std::snprintf(name, sizeof name, "MaskBlt transparent, %d bits", bpp);
        PrintTableRow(name,
                      Time(
                          [&] {
                              MaskBlt(dest.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, maskBitmap, 0, 0,
                                      (0xAAu << 24) | SRCCOPY);
                          },
                          20),
                      "a plain choosing loop", chosen, 2);
        SelectObject(mask.dc, maskBitmap);

        std::snprintf(name, sizeof name, "mask, DSna and SRCPAINT, %d bits", bpp);
        PrintTableRow(name,
                      Time(
                          [&] {
                              BitBlt(work.dc, 0, 0, kWidth, kHeight, dest.dc, 0, 0, SRCCOPY);
                              SetBkColor(work.dc, RGB(255, 255, 255));
                              SetTextColor(work.dc, RGB(0, 0, 0));
                              BitBlt(work.dc, 0, 0, kWidth, kHeight, mask.dc, 0, 0, DSna);
                              BitBlt(work.dc, 0, 0, kWidth, kHeight, image.dc, 0, 0, SRCPAINT);
                              BitBlt(dest.dc, 0, 0, kWidth, kHeight, work.dc, 0, 0, SRCCOPY);
                          },
                          5),
                      "memcpy", copy, 0);
        std::snprintf(name, sizeof name, "40 items' worth of shapes, %d bits", bpp);
        PrintTableRow(name, Time([&] { DrawItems(dest.dc); }, 5), "memcpy", copy, 0);
    }

    // 8-bit card art onto a true-colour window, onto another colour table and stretched: beside a plain
    // loop through the same 256-entry lookup
    Card art(8), window(32), otherTable(8, 17), half(8, 0, kWidth / 2, kHeight / 2);
    const auto *artPixels = static_cast<const uint8_t *>(art.bits);
    std::vector<uint32_t> out32(Pixels());
    std::vector<uint8_t> out8(Pixels()), lookup8(256);
    for (int i = 0; i < 256; i++) lookup8[size_t(i)] = uint8_t((i + 239) & 0xFF);
    double lookupLoop = Time(
        [&] {
            for (size_t i = 0; i < Pixels(); i++) out32[i] = art.table[artPixels[i]];
            sink = sink + out32[Pixels() / 2];
        },
        50);
    PrintTableRow("8-bit card onto a 32-bit window",
                  Time([&] { BitBlt(window.dc, 0, 0, kWidth, kHeight, art.dc, 0, 0, SRCCOPY); }, 20),
                  "a plain lookup loop", lookupLoop, 2);
    double lookup8Loop = Time(
        [&] {
            for (size_t i = 0; i < Pixels(); i++) out8[i] = lookup8[artPixels[i]];
            sink = sink + out8[Pixels() / 2];
        },
        50);
    PrintTableRow("8 bits onto another colour table",
                  Time([&] { BitBlt(otherTable.dc, 0, 0, kWidth, kHeight, art.dc, 0, 0, SRCCOPY); }, 20),
                  "a plain lookup loop", lookup8Loop, 2);
    const auto *halfPixels = static_cast<const uint8_t *>(half.bits);
    int halfRow = DibRowBytes(kWidth / 2, 8);
    std::vector<int> column(static_cast<size_t>(kWidth));
    for (int x = 0; x < kWidth; x++) column[size_t(x)] = x / 2;
    double stretchLoop = Time(
        [&] {
            for (int y = 0; y < kHeight; y++) {
                const uint8_t *from = halfPixels + size_t(y / 2) * halfRow;
                uint8_t *to = out8.data() + size_t(y) * kWidth;
                for (int x = 0; x < kWidth; x++) to[x] = from[column[size_t(x)]];
            }
            sink = sink + out8[Pixels() / 2];
        },
        50);
    PrintTableRow("StretchBlt 2x, 8 bits",
                  Time(
                      [&] {
                          StretchBlt(art.dc, 0, 0, kWidth, kHeight, half.dc, 0, 0, kWidth / 2, kHeight / 2,
                                     SRCCOPY);
                      },
                      20),
                  "a plain sampling loop", stretchLoop, 2);
    return 0;
}
