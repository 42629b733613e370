// BIF files: frame-grabber pictures of 512 x 480 pixels at 8 bits, nothing but the rows, top row first, one
// byte a pixel giving its grey level (0 black, 255 white): exactly 245,760 bytes. They load as 8-bit images
// with a grey ramp for colour table. Writing stores the grey level of each pixel of the image's top-left
// 512 x 480 (luminance 0.299 R + 0.587 G + 0.114 B, rounded); what the image does not cover is black.
#include "platform/imaging/imaging_internal.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBifWidth = 512, kBifHeight = 480;
constexpr size_t kBifBytes = size_t(kBifWidth) * kBifHeight;

BYTE GreyLevel(RGBQUAD c) { return BYTE((299 * c.rgbRed + 587 * c.rgbGreen + 114 * c.rgbBlue + 500) / 1000); }

} // namespace

int ReadBifInfo(const BYTE *data, size_t size, ImageFileInfo *info) {
    if (data == nullptr || size != kBifBytes) return IMG_BAD_DATA;
    *info = ImageFileInfo{kBifWidth, kBifHeight, 8, 256};
    return IMG_OK;
}

int DecodeBif(const BYTE *data, size_t size, imgdes *decoded) {
    if (data == nullptr || size != kBifBytes) return IMG_BAD_DATA;
    int status = allocimage(decoded, kBifWidth, kBifHeight, 8);
    if (status != IMG_OK) return status;
    for (int y = 0; y < kBifHeight; ++y)
        std::memcpy(RowFromTop(decoded, y), data + size_t(y) * kBifWidth, kBifWidth);
    return IMG_OK; // allocimage gave the grey ramp
}

int bifinfo(const char *path, ImageFileInfo *info) { return ReadImageFileInfo(path, info, ReadBifInfo); }

int loadbif(const char *path, imgdes *image) { return LoadImageFile(path, image, DecodeBif); }

int savebif(const char *path, const imgdes *image) {
    if (!HoldsImage(image)) return IMG_NO_IMAGE;
    std::vector<BYTE> file(kBifBytes, 0);
    int width = std::min(ImageWidth(image), kBifWidth), height = std::min(ImageHeight(image), kBifHeight);
    for (int y = 0; y < height; ++y) {
        const BYTE *in = RowFromTop(image, y);
        for (int x = 0; x < width; ++x)
            file[size_t(y) * kBifWidth + size_t(x)] = GreyLevel(PixelColor(image, in, x));
    }
    return WriteImageFile(path, file);
}
