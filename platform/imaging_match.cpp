// Colour matching: a picture's pixels rewritten as indices of another image's palette. Modes 1 and 2 take the
// nearest entry for each colour, by plain distance in red, green and blue or by one weighted for the eye (red
// 3, green 4, blue 2); mode 3 takes the plain nearest entry and spreads the error to the pixels right and
// below (7, 3, 5 and 1 sixteenths). Ties go to the first entry, so a colour the palette holds takes its first
// entry of that colour; a picture made only of palette colours is kept exactly in every mode.
#include "platform/imaging_internal.h"

#include <algorithm>
#include <unordered_map>

namespace {

int NearestEntry(const imgdes *image, int r, int g, int b, bool weighted) {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < image->colors; ++i) {
        const RGBQUAD &c = image->palette[i];
        long dr = c.rgbRed - r, dg = c.rgbGreen - g, db = c.rgbBlue - b;
        long d = weighted ? 3 * dr * dr + 4 * dg * dg + 2 * db * db : dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

BYTE *DestinationRow(imgdes *image, int y) { return image->ibuff + size_t(y) * image->buffwidth; }

} // namespace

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
    if (mode != 3) {
        std::unordered_map<uint32_t, int> known;
        for (int y = 0; y < height; ++y) {
            const BYTE *in = source->ibuff + size_t(y + sourceRowOffset) * source->buffwidth;
            BYTE *out = DestinationRow(destination, y + destinationRowOffset);
            for (int x = 0; x < width; ++x) {
                RGBQUAD c = PixelColor(source, in, x);
                uint32_t key = (uint32_t(c.rgbRed) << 16) | (uint32_t(c.rgbGreen) << 8) | c.rgbBlue;
                auto found = known.find(key);
                int index = found != known.end()
                                ? found->second
                                : known[key] =
                                      NearestEntry(destination, c.rgbRed, c.rgbGreen, c.rgbBlue, mode == 2);
                SetPixelIndex(out, x, bits, index);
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
            int index = NearestEntry(destination, want[0], want[1], want[2], false);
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
