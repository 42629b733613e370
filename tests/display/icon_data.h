// Icon resources made for tests: .ico bytes of one or more images, each given by its size, bit count,
// colour table, pixel values (top row first) and mask (top row first, true where the card shows through).
#pragma once

#include "core/memref.h"

#include <cstdint>
#include <cstring>
#include <vector>

struct TestIconImage {
    int width = 4, height = 4, bitCount = 8;
    int headerHeight = 0;          // 0: twice the height, as .ico files store it
    std::vector<uint32_t> colors;  // 0x00RRGGBB
    std::vector<uint8_t> pixels;   // one value a pixel (bit counts up to 8), top row first
    std::vector<bool> transparent; // top row first
};

inline void PutLE(std::vector<uint8_t> &b, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

inline std::vector<uint8_t> MakeIconBytes(const std::vector<TestIconImage> &images) {
    std::vector<uint8_t> out(6 + 16 * images.size(), 0);
    PutLE(out, 2, 1, 2);
    PutLE(out, 4, uint32_t(images.size()), 2);
    for (size_t i = 0; i < images.size(); ++i) {
        const TestIconImage &im = images[i];
        size_t at = out.size();
        uint32_t xorRow = uint32_t((im.bitCount * im.width + 31) / 32) * 4;
        uint32_t andRow = uint32_t((im.width + 31) / 32) * 4;
        std::vector<uint8_t> img(40 + 4 * im.colors.size() + (xorRow + andRow) * size_t(im.height), 0);
        PutLE(img, 0, 40, 4);
        PutLE(img, 4, uint32_t(im.width), 4);
        PutLE(img, 8, uint32_t(im.headerHeight ? im.headerHeight : 2 * im.height), 4);
        PutLE(img, 12, 1, 2);
        PutLE(img, 14, uint32_t(im.bitCount), 2);
        PutLE(img, 32, uint32_t(im.colors.size()), 4);
        for (size_t c = 0; c < im.colors.size(); ++c) PutLE(img, 40 + 4 * c, im.colors[c], 4);
        size_t xorAt = 40 + 4 * im.colors.size(), andAt = xorAt + xorRow * size_t(im.height);
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) {
                size_t row = size_t(im.height - 1 - y);
                uint8_t v = im.pixels[size_t(y * im.width + x)];
                size_t bit = size_t(x) * size_t(im.bitCount);
                uint8_t &byte = img[xorAt + row * xorRow + bit / 8];
                int shift = 8 - im.bitCount - int(bit % 8);
                byte = uint8_t(byte | (v << shift));
                if (im.transparent[size_t(y * im.width + x)])
                    img[andAt + row * andRow + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
            }
        size_t entry = 6 + 16 * i;
        out[entry] = uint8_t(im.width);
        out[entry + 1] = uint8_t(im.height);
        PutLE(out, entry + 4, 1, 2);
        PutLE(out, entry + 6, uint32_t(im.bitCount), 2);
        PutLE(out, entry + 8, uint32_t(img.size()), 4);
        PutLE(out, entry + 12, uint32_t(at), 4);
        out.insert(out.end(), img.begin(), img.end());
    }
    return out;
}

inline MemRef MemRefOf(const std::vector<uint8_t> &bytes) {
    MemRef ref = NewMemRef(uint32_t(bytes.size()));
    if (void *p = LockMemRef(ref)) {
        std::memcpy(p, bytes.data(), bytes.size());
        UnlockMemRef(ref);
    }
    return ref;
}
