// Colour reduction to a palette by median cut. The distinct colours of the picture, with their pixel counts,
// are sorted by value; when there are no more of them than the palette holds they become the palette as they
// are (in that order), so nothing changes. Otherwise the box of colours with the widest channel range (the
// first such box on a tie) is cut at the pixel-weighted median of that channel until there are as many boxes
// as entries; each entry is its box's weighted mean, and each colour takes its nearest entry (the first on a
// tie). Nothing depends on anything but the pixels, so the same picture always gives the same result.
#include "platform/imaging/imaging_internal.h"

#include <algorithm>
#include <cstring>

namespace {

struct ColorCount {
    uint32_t key; // red << 16 | green << 8 | blue
    uint64_t count;
};

int Channel(uint32_t key, int channel) { return int((key >> (16 - 8 * channel)) & 0xFF); }

struct Box {
    size_t begin, end;
    int range = 0, channel = 0;
};

void MeasureBox(const std::vector<ColorCount> &colors, Box &box) {
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i)
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], Channel(colors[i].key, c));
            high[c] = std::max(high[c], Channel(colors[i].key, c));
        }
    box.range = -1;
    for (int c = 0; c < 3; ++c)
        if (high[c] - low[c] > box.range) box.range = high[c] - low[c], box.channel = c;
}

std::vector<RGBQUAD> MedianCut(std::vector<ColorCount> &colors, int entries) {
    std::vector<Box> boxes{Box{0, colors.size()}};
    MeasureBox(colors, boxes[0]);
    while (int(boxes.size()) < entries) {
        int chosen = -1;
        for (size_t b = 0; b < boxes.size(); ++b)
            if (boxes[b].end - boxes[b].begin > 1 &&
                (chosen < 0 || boxes[b].range > boxes[size_t(chosen)].range))
                chosen = int(b);
        if (chosen < 0) break;
        Box box = boxes[size_t(chosen)];
        int c = box.channel;
        std::sort(colors.begin() + long(box.begin), colors.begin() + long(box.end),
                  [c](const ColorCount &a, const ColorCount &b) {
                      int ca = Channel(a.key, c), cb = Channel(b.key, c);
                      return ca != cb ? ca < cb : a.key < b.key;
                  });
        uint64_t total = 0;
        for (size_t i = box.begin; i < box.end; ++i) total += colors[i].count;
        uint64_t running = 0;
        size_t split = box.begin + 1;
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            running += colors[i].count;
            split = i + 1;
            if (2 * running >= total) break;
        }
        Box lower{box.begin, split}, upper{split, box.end};
        MeasureBox(colors, lower);
        MeasureBox(colors, upper);
        boxes[size_t(chosen)] = lower;
        boxes.push_back(upper);
    }
    std::vector<RGBQUAD> palette;
    for (const Box &box : boxes) {
        uint64_t sum[3] = {0, 0, 0}, total = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            for (int c = 0; c < 3; ++c) sum[c] += uint64_t(Channel(colors[i].key, c)) * colors[i].count;
            total += colors[i].count;
        }
        auto mean = [&](int c) { return BYTE((sum[c] + total / 2) / total); };
        palette.push_back(RGBQUAD{mean(2), mean(1), mean(0), 0});
    }
    return palette;
}

uint32_t KeyOf(RGBQUAD c) { return (uint32_t(c.rgbRed) << 16) | (uint32_t(c.rgbGreen) << 8) | c.rgbBlue; }

} // namespace

int convertrgbtopal(int colors, const imgdes *source, imgdes *destination) {
    if (!HoldsImage(source)) return IMG_NO_IMAGE;
    if (destination == nullptr || colors < 2 || colors > 256) return IMG_BAD_RANGE;
    if (HoldsImage(destination) && ImageBits(destination) != 8) return IMG_BAD_RANGE;
    int width = ImageWidth(source), height = ImageHeight(source);
    std::vector<uint32_t> keys;
    keys.reserve(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const BYTE *row = source->ibuff + size_t(y) * source->buffwidth;
        for (int x = 0; x < width; ++x) keys.push_back(KeyOf(PixelColor(source, row, x)));
    }
    std::sort(keys.begin(), keys.end());
    std::vector<ColorCount> distinct; // sorted by value, with pixel counts
    for (size_t i = 0; i < keys.size();) {
        size_t run = i;
        while (run < keys.size() && keys[run] == keys[i]) ++run;
        distinct.push_back(ColorCount{keys[i], run - i});
        i = run;
    }
    keys = std::vector<uint32_t>();
    std::vector<RGBQUAD> palette;
    if (distinct.size() <= size_t(colors)) {
        for (const ColorCount &c : distinct)
            palette.push_back(RGBQUAD{BYTE(c.key), BYTE(c.key >> 8), BYTE(c.key >> 16), 0});
    } else {
        std::vector<ColorCount> working = distinct;
        palette = MedianCut(working, colors);
    }
    NearestColorFinder finder(palette.data(), int(palette.size()));

    imgdes result;
    int status = allocimage(&result, width, height, 8);
    if (status != IMG_OK) return status;
    std::memset(result.palette, 0, 256 * sizeof(RGBQUAD));
    std::copy(palette.begin(), palette.end(), result.palette);
    for (int y = 0; y < height; ++y) {
        const BYTE *in = source->ibuff + size_t(y) * source->buffwidth;
        BYTE *out = result.ibuff + size_t(y) * result.buffwidth;
        for (int x = 0; x < width; ++x) {
            RGBQUAD c = PixelColor(source, in, x);
            out[x] = BYTE(finder.Find(c.rgbRed, c.rgbGreen, c.rgbBlue));
        }
    }
    return PlaceDecodedImage(&result, destination);
}
