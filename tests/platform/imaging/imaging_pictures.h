// Pictures for the imaging tests: images of each depth filled with a pattern that uses every colour the depth
// allows (indexed images get a palette of distinct colours), and comparison by colour.
#pragma once

#include "platform/imaging/imaging_internal.h"

#include <QDir>
#include <gtest/gtest.h>

#include <string>

inline std::string ScratchPath(const std::string &name) {
    return (QDir::tempPath() + "/").toStdString() + name;
}

inline RGBQUAD PaletteColor(int i) {
    return RGBQUAD{BYTE(i * 37 + 5), BYTE(255 - i), BYTE((i * 91) & 0xFF), 0};
}

// width x height at `bits`; pixel (x, y from the top) has index (x + 3y) mod colours, or a colour made of x
// and y.
inline imgdes MakePattern(int width, int height, int bits) {
    imgdes image;
    EXPECT_EQ(allocimage(&image, width, height, bits), IMG_OK);
    for (int i = 0; i < image.colors; ++i) image.palette[i] = PaletteColor(i);
    for (int y = 0; y < height; ++y) {
        BYTE *row = RowFromTop(&image, y);
        for (int x = 0; x < width; ++x) {
            if (bits <= 8)
                SetPixelIndex(row, x, bits, (x + 3 * y) % image.colors);
            else
                SetPixelColor(row, x, bits, RGBQUAD{BYTE(x * 8), BYTE(y * 8), BYTE(x * y), 0});
        }
    }
    return image;
}

// The largest channel difference between the colours of two images over their common size.
inline int LargestColorDifference(const imgdes *a, const imgdes *b) {
    int worst = 0;
    for (int y = 0; y < std::min(ImageHeight(a), ImageHeight(b)); ++y)
        for (int x = 0; x < std::min(ImageWidth(a), ImageWidth(b)); ++x) {
            RGBQUAD p = PixelColor(a, RowFromTop(a, y), x), q = PixelColor(b, RowFromTop(b, y), x);
            worst = std::max({worst, std::abs(p.rgbRed - q.rgbRed), std::abs(p.rgbGreen - q.rgbGreen),
                              std::abs(p.rgbBlue - q.rgbBlue)});
        }
    return worst;
}
