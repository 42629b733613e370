// The software raster beside memcpy: a full card (640 x 480) copied with SRCCOPY and drawn through a mask
// at 8 and 32 bits, and a card's worth of shapes (40 items: rectangles, ovals, rounded rectangles, lines and
// polygons), each timed in the same run as a memcpy of the same bytes. Prints one table; the aim is a
// full-card SRCCOPY within twice the time of memcpy.
#include "platform/graphics/graphics.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct Card {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr, old = nullptr;
    void *bits = nullptr;
    Card(int bpp, int width = kWidth, int height = kHeight) {
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
        auto *bi = reinterpret_cast<BITMAPINFO *>(info.data());
        bi->bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, WORD(bpp), BI_RGB, 0, 0, 0, 0, 0};
        for (int i = 0; i < 256 && bpp <= 8; i++)
            bi->bmiColors[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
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
    for (int round = 0; round < 5; round++) {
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

void Row(const char *what, int bpp, double ms, double memcpyMs) {
    std::printf("%-34s %2d bits  %8.3f ms   memcpy %7.3f ms   x%.2f\n", what, bpp, ms, memcpyMs,
                ms / memcpyMs);
}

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

int main() {
    std::printf("Raster, a card of %d x %d pixels\n", kWidth, kHeight);
    for (int bpp : {8, 32}) {
        size_t bytes = size_t(DibRowBytes(kWidth, bpp)) * kHeight;
        Card source(bpp), dest(bpp), image(bpp), work(bpp);
        Card mask(1);
        HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        SelectObject(mask.dc, GetStockObject(NULL_PEN));
        SelectObject(mask.dc, black);
        Ellipse(mask.dc, 40, 40, 600, 440);
        double copy = TimeMemcpy(bytes);
        Row("SRCCOPY, full card", bpp,
            Time([&] { BitBlt(dest.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, SRCCOPY); }, 20), copy);
        Row("through a mask (DSna, SRCPAINT)", bpp,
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
            copy);
        Row("40 items' worth of shapes", bpp, Time([&] { DrawItems(dest.dc); }, 5), copy);
    }
    return 0;
}
