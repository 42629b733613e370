// Colour matching: a picture's pixels rewritten as indices of another image's palette. Modes 1 and 2 take the
// nearest entry for each colour, by plain distance in red, green and blue or by one weighted for the eye (red
// 3, green 4, blue 2); mode 3 takes the plain nearest entry and spreads the error to the pixels right and
// below (7, 3, 5 and 1 sixteenths). Ties go to the first entry, so a colour the palette holds takes its first
// entry of that colour; a picture made only of palette colours is kept exactly in every mode.
#include "platform/imaging/imaging_internal.h"

#include <algorithm>
#include <cstdlib>

namespace {

BYTE *DestinationRow(imgdes *image, int y) { return image->ibuff + size_t(y) * image->buffwidth; }

} // namespace

NearestColorFinder::NearestColorFinder(const RGBQUAD *palette, int count, int redWeight, int greenWeight,
                                       int blueWeight)
    : palette_(palette, palette + std::clamp(count, 0, 256)), weights_{redWeight, greenWeight, blueWeight},
      cells_(32 * 32 * 32), built_(32 * 32 * 32, false) {}

int NearestColorFinder::Find(int red, int green, int blue) {
    if (palette_.empty()) return 0;
    size_t cell = (size_t(red >> 3) << 10) | (size_t(green >> 3) << 5) | size_t(blue >> 3);
    std::vector<uint8_t> &candidates = cells_[cell];
    if (!built_[cell]) {
        built_[cell] = true;
        int low[3] = {red & ~7, green & ~7, blue & ~7};
        std::vector<long> least(palette_.size());
        long bound = -1;
        for (size_t i = 0; i < palette_.size(); ++i) {
            int value[3] = {palette_[i].rgbRed, palette_[i].rgbGreen, palette_[i].rgbBlue};
            long nearest = 0, farthest = 0;
            for (int k = 0; k < 3; ++k) {
                int below = low[k] - value[k], above = value[k] - (low[k] + 7);
                long in = below > 0 ? below : above > 0 ? above : 0;
                long out = std::max(std::abs(value[k] - low[k]), std::abs(value[k] - (low[k] + 7)));
                nearest += weights_[k] * in * in;
                farthest += weights_[k] * out * out;
            }
            least[i] = nearest;
            if (bound < 0 || farthest < bound) bound = farthest;
        }
        for (size_t i = 0; i < palette_.size(); ++i)
            if (least[i] <= bound) candidates.push_back(uint8_t(i));
    }
    int best = 0;
    long bestDistance = -1;
    for (uint8_t i : candidates) {
        const RGBQUAD &c = palette_[i];
        long dr = c.rgbRed - red, dg = c.rgbGreen - green, db = c.rgbBlue - blue;
        long d = weights_[0] * dr * dr + weights_[1] * dg * dg + weights_[2] * db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

int matchcolorimageex(const imgdes *source, imgdes *destination, int mode) {
    if (!HoldsImage(source) || !HoldsImage(destination)) return IMG_NO_IMAGE;
    if (mode < 1 || mode > 3) return IMG_BAD_RANGE;
    // Rows are matched from the top of both pictures; sizes may differ, the common area is written.
    int width = std::min(ImageWidth(source), ImageWidth(destination));
    int height = std::min(ImageHeight(source), ImageHeight(destination));
    int bits = ImageBits(destination);
    int sourceRowOffset = ImageHeight(source) - height,
        destinationRowOffset = ImageHeight(destination) - height;
    if (bits > 8) {
        for (int y = 0; y < height; ++y) {
            const BYTE *in = source->ibuff + size_t(y + sourceRowOffset) * source->buffwidth;
            BYTE *out = DestinationRow(destination, y + destinationRowOffset);
            for (int x = 0; x < width; ++x) SetPixelColor(out, x, bits, PixelColor(source, in, x));
        }
        return IMG_OK;
    }
    if (destination->colors <= 0) return IMG_BAD_RANGE;
    NearestColorFinder finder(destination->palette, destination->colors, mode == 2 ? 3 : 1, mode == 2 ? 4 : 1,
                              mode == 2 ? 2 : 1);
    if (mode != 3) {
        for (int y = 0; y < height; ++y) {
            const BYTE *in = source->ibuff + size_t(y + sourceRowOffset) * source->buffwidth;
            BYTE *out = DestinationRow(destination, y + destinationRowOffset);
            for (int x = 0; x < width; ++x) {
                RGBQUAD c = PixelColor(source, in, x);
                SetPixelIndex(out, x, bits, finder.Find(c.rgbRed, c.rgbGreen, c.rgbBlue));
            }
        }
        return IMG_OK;
    }
    // Error diffusion runs top to bottom; errors of this row and the next, 3 channels, one pixel of margin.
    std::vector<int> current(size_t(width + 2) * 3, 0), next(size_t(width + 2) * 3, 0);
    for (int top = 0; top < height; ++top) {
        int y = height - 1 - top; // DIB rows of the common area, counted from its bottom
        const BYTE *in = source->ibuff + size_t(y + sourceRowOffset) * source->buffwidth;
        BYTE *out = DestinationRow(destination, y + destinationRowOffset);
        std::fill(next.begin(), next.end(), 0);
        for (int x = 0; x < width; ++x) {
            RGBQUAD c = PixelColor(source, in, x);
            int want[3] = {c.rgbRed, c.rgbGreen, c.rgbBlue};
            for (int k = 0; k < 3; ++k)
                want[k] = std::clamp(want[k] + current[size_t(x + 1) * 3 + size_t(k)] / 16, 0, 255);
            int index = finder.Find(want[0], want[1], want[2]);
            SetPixelIndex(out, x, bits, index);
            const RGBQUAD &got = destination->palette[index];
            int error[3] = {want[0] - got.rgbRed, want[1] - got.rgbGreen, want[2] - got.rgbBlue};
            for (int k = 0; k < 3; ++k) {
                current[size_t(x + 2) * 3 + size_t(k)] += error[k] * 7;
                next[size_t(x) * 3 + size_t(k)] += error[k] * 3;
                next[size_t(x + 1) * 3 + size_t(k)] += error[k] * 5;
                next[size_t(x + 2) * 3 + size_t(k)] += error[k];
            }
        }
        std::swap(current, next);
    }
    return IMG_OK;
}

int matchcolorimage(const imgdes *source, imgdes *destination) {
    return matchcolorimageex(source, destination, 1);
}
