// Drawing test helpers: bitmaps read back as ASCII art, and a PNG of the bitmap written beside the test run
// (graphics-failures/<name>.png) whenever a picture is not the one expected.
#pragma once

#include "platform/graphics/graphics.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// A colour table for indexed canvases: black first, white last, red and grey at 1 and 2, greys between.
inline std::vector<RGBQUAD> CanvasTable(int bpp) {
    int n = 1 << bpp;
    std::vector<RGBQUAD> t(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        BYTE v = BYTE(i * 255 / (n - 1));
        t[size_t(i)] = RGBQUAD{v, v, v, 0};
    }
    if (n > 2) t[1] = RGBQUAD{0, 0, 255, 0}, t[2] = RGBQUAD{128, 128, 128, 0};
    return t;
}

// A memory context holding a DIB section of the given depth (indexed ones with CanvasTable unless another
// table is given), cleared to white.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr, old = nullptr;
    void *bits = nullptr;
    int width = 0, height = 0;
    Canvas(int w, int h, int bpp, std::vector<RGBQUAD> table = {}) : width(w), height(h) {
        if (bpp <= 8 && table.empty()) table = CanvasTable(bpp);
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
        auto *bi = reinterpret_cast<BITMAPINFO *>(info.data());
        bi->bmiHeader = BITMAPINFOHEADER{40, w, -h, 1, WORD(bpp), BI_RGB, 0, 0, 0, DWORD(table.size()), 0};
        for (size_t i = 0; i < table.size(); i++) bi->bmiColors[i] = table[i];
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = static_cast<HBITMAP>(SelectObject(dc, bitmap));
        RECT all{0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // '#' where the pixel is 'ink', '.' elsewhere, rows separated by '\n'
    std::string Art(COLORREF ink = 0) const {
        std::string art;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) art += GetPixel(dc, x, y) == ink ? '#' : '.';
            if (y + 1 < height) art += '\n';
        }
        return art;
    }
    void SavePng(const std::string &name) const {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                COLORREF c = GetPixel(dc, x, y);
                image.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
            }
        QDir().mkpath("graphics-failures");
        image.save(QString::fromStdString("graphics-failures/" + name + ".png"));
    }
};

inline std::string ArtOf(std::initializer_list<const char *> rows) {
    std::string art;
    for (const char *r : rows) art += (art.empty() ? "" : "\n") + std::string(r);
    return art;
}

// Compares the canvas with the expected art; on a difference writes the PNG and reports both pictures.
inline void ExpectArt(const Canvas &canvas, const std::string &expected, const std::string &name,
                      COLORREF ink = 0) {
    std::string actual = canvas.Art(ink);
    if (actual != expected) {
        canvas.SavePng(name);
        ADD_FAILURE() << name << ": expected\n" << expected << "\nbut drew\n" << actual;
    }
}

// Compares one pixel; on a difference writes the PNG.
inline void ExpectPixel(const Canvas &canvas, int x, int y, COLORREF expected, const std::string &name) {
    COLORREF actual = GetPixel(canvas.dc, x, y);
    if (actual != expected) {
        canvas.SavePng(name);
        ADD_FAILURE() << name << " at (" << x << ", " << y << "): expected " << std::hex << expected
                      << " got " << actual;
    }
}
