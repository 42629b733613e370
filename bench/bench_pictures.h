// Pictures a user's stacks hold, made the same way on every run for the raster and decode benches: 8-bit
// card art (flat backdrops, framed panels, buttons, outlines and lettering), a photograph dithered to the
// 6 x 6 x 6 colour cube by an ordered 8 x 8 matrix and by error diffusion, and a card with a photograph
// inset. Pixels are palette indices, rows top first, one byte a pixel, with no padding.
#pragma once

#include "platform/types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

struct BenchPicture {
    const char *name = "";
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<RGBQUAD> colors; // 256 entries
};

// The cube's 216 colours first (red * 36 + green * 6 + blue, six levels each), then 40 greys.
inline std::vector<RGBQUAD> BenchCubeColors() {
    std::vector<RGBQUAD> colors;
    for (int r = 0; r < 6; r++)
        for (int g = 0; g < 6; g++)
            for (int b = 0; b < 6; b++)
                colors.push_back(RGBQUAD{BYTE(b * 51), BYTE(g * 51), BYTE(r * 51), 0});
    for (int i = 0; i < 40; i++) {
        BYTE v = BYTE(6 + i * 6);
        colors.push_back(RGBQUAD{v, v, v, 0});
    }
    return colors;
}

inline uint8_t BenchCubeIndex(int r, int g, int b) { return uint8_t(r * 36 + g * 6 + b); }

// A photograph: light and colour varying smoothly over the frame, with sensor noise in every sample.
inline std::vector<uint8_t> BenchPhotoRgb(int width, int height, unsigned seed) {
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 4.0);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < 3; c++) {
                double v = 128 + 80 * std::sin(x * 0.013 + c * 1.7) * std::cos(y * 0.019 - c) +
                           35 * std::sin((x - y) * 0.031 + c) + noise(random);
                rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] =
                    uint8_t(std::clamp(v, 0.0, 255.0));
            }
    return rgb;
}

inline BenchPicture BenchOrderedPhoto(int width, int height) {
    static const int kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                     {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                     {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                     {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    BenchPicture p{"ordered-dithered photo", width, height, {}, BenchCubeColors()};
    std::vector<uint8_t> rgb = BenchPhotoRgb(width, height, 7);
    p.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t *s = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            int level[3];
            for (int c = 0; c < 3; c++) // 51 steps a level, the matrix deciding the fraction
                level[c] = std::min(5, (s[c] + (kBayer[y & 7][x & 7] * 51) / 64) / 51);
            p.pixels[size_t(y) * size_t(width) + size_t(x)] = BenchCubeIndex(level[0], level[1], level[2]);
        }
    return p;
}

inline BenchPicture BenchDiffusedPhoto(int width, int height) {
    BenchPicture p{"error-diffused photo", width, height, {}, BenchCubeColors()};
    std::vector<uint8_t> rgb = BenchPhotoRgb(width, height, 11);
    std::vector<int> error(size_t(width + 2) * 2 * 3, 0); // this row and the next, one column of margin
    p.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; y++) {
        int *now = &error[size_t(y & 1) * size_t(width + 2) * 3],
            *next = &error[size_t(~y & 1) * size_t(width + 2) * 3];
        std::fill_n(next, size_t(width + 2) * 3, 0);
        for (int x = 0; x < width; x++) {
            int level[3];
            for (int c = 0; c < 3; c++) {
                int want = rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] +
                           now[size_t(x + 1) * 3 + size_t(c)] / 16;
                level[c] = std::clamp((want + 25) / 51, 0, 5);
                int e = want - level[c] * 51; // Floyd and Steinberg's 7, 3, 5, 1
                now[size_t(x + 2) * 3 + size_t(c)] += e * 7;
                next[size_t(x) * 3 + size_t(c)] += e * 3;
                next[size_t(x + 1) * 3 + size_t(c)] += e * 5;
                next[size_t(x + 2) * 3 + size_t(c)] += e;
            }
            p.pixels[size_t(y) * size_t(width) + size_t(x)] = BenchCubeIndex(level[0], level[1], level[2]);
        }
    }
    return p;
}

inline BenchPicture BenchCardArt(int width, int height) {
    BenchPicture p{"8-bit card art", width, height, {}, BenchCubeColors()};
    p.pixels.assign(size_t(width) * size_t(height), BenchCubeIndex(4, 4, 5)); // a pale blue backdrop
    std::mt19937 random(3);
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t c) {
        x0 = std::clamp(x0, 0, width), x1 = std::clamp(x1, 0, width);
        y0 = std::clamp(y0, 0, height), y1 = std::clamp(y1, 0, height);
        for (int y = y0; y < y1; y++)
            if (x1 > x0) std::memset(&p.pixels[size_t(y) * size_t(width) + size_t(x0)], c, size_t(x1 - x0));
    };
    auto frame = [&](int x0, int y0, int x1, int y1, uint8_t c) {
        fill(x0, y0, x1, y0 + 1, c), fill(x0, y1 - 1, x1, y1, c);
        fill(x0, y0, x0 + 1, y1, c), fill(x1 - 1, y0, x1, y1, c);
    };
    fill(0, 0, width, height / 12, BenchCubeIndex(1, 1, 3)); // title strip
    for (int i = 0; i < 6; i++) {                            // buttons along the bottom, shadowed
        int x0 = width / 40 + i * width / 6, y0 = height - height / 8;
        fill(x0 + 3, y0 + 3, x0 + width / 7 + 3, y0 + height / 14 + 3, 216 + 8);
        fill(x0, y0, x0 + width / 7, y0 + height / 14, BenchCubeIndex(5, 5, 5));
        frame(x0, y0, x0 + width / 7, y0 + height / 14, 0);
    }
    fill(width / 20, height / 7, width / 2, height * 3 / 4, BenchCubeIndex(5, 5, 4)); // a text panel
    frame(width / 20, height / 7, width / 2, height * 3 / 4, 0);
    for (int line = 0; line * 14 + height / 7 + 20 < height * 3 / 4 - 10; line++) // lettering
        for (int x = width / 20 + 8; x < width / 2 - 8; x++)
            if (random() % 5 != 0)
                for (int y = height / 7 + 12 + line * 14; y < height / 7 + 21 + line * 14; y++)
                    if (random() % 3 == 0) p.pixels[size_t(y) * size_t(width) + size_t(x)] = 0;
    for (int c = 0; c < 4; c++) { // filled circles with outlines
        int cx = width * 2 / 3 + (c % 2) * width / 6, cy = height / 4 + (c / 2) * height / 4, r = height / 10;
        for (int y = std::max(0, cy - r); y <= std::min(height - 1, cy + r); y++)
            for (int x = std::max(0, cx - r); x <= std::min(width - 1, cx + r); x++) {
                int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d <= r * r)
                    p.pixels[size_t(y) * size_t(width) + size_t(x)] =
                        d >= (r - 1) * (r - 1) ? 0 : BenchCubeIndex(5 - c, c + 1, 2);
            }
    }
    return p;
}

// The card art with the error-diffused photograph in a framed window over its right half.
inline BenchPicture BenchInsetCard(int width, int height) {
    BenchPicture p = BenchCardArt(width, height);
    p.name = "card with a photo inset";
    int x0 = width / 2 + width / 20, y0 = height / 7, w = width * 2 / 5, h = height / 2;
    BenchPicture photo = BenchDiffusedPhoto(w, h);
    for (int y = 0; y < h; y++)
        std::memcpy(&p.pixels[size_t(y0 + y) * size_t(width) + size_t(x0)],
                    &photo.pixels[size_t(y) * size_t(w)], size_t(w));
    return p;
}

inline std::vector<BenchPicture> BenchPictures(int width, int height) {
    return {BenchCardArt(width, height), BenchOrderedPhoto(width, height), BenchDiffusedPhoto(width, height),
            BenchInsetCard(width, height)};
}
