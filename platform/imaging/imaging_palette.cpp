// Palettes between images and the drawing calls: a palette made of an image's colours, and an image that
// takes a palette's colours. An image of more than 8 bits gives the 256 colours its reduction would use.
#include "platform/imaging/imaging_internal.h"

#include <vector>

const imgdes *WithPalette(const imgdes *image, imgdes *reduced, int *status) {
    *status = IMG_OK;
    if (ImageBits(image) <= 8) return image;
    *status = convertrgbtopal(256, image, reduced);
    return *status == IMG_OK ? reduced : nullptr;
}

int victowinpal(const imgdes *image, HPALETTE *palette) {
    if (palette == nullptr) return IMG_BAD_RANGE;
    *palette = nullptr;
    if (!HoldsImage(image)) return IMG_NO_IMAGE;
    imgdes reduced;
    int status = IMG_OK;
    const imgdes *source = WithPalette(image, &reduced, &status);
    if (!source) return status;
    int count = source->colors;
    std::vector<BYTE> record(sizeof(LOGPALETTE) + size_t(count) * sizeof(PALETTEENTRY));
    auto *logical = reinterpret_cast<LOGPALETTE *>(record.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = WORD(count);
    for (int i = 0; i < count; ++i) {
        const RGBQUAD &c = source->palette[i];
        logical->palPalEntry[i] = PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue, 0};
    }
    *palette = CreatePalette(logical);
    freeimage(&reduced);
    return *palette != nullptr ? IMG_OK : IMG_NO_MEMORY;
}

int wintovicpal(HPALETTE palette, imgdes *image) {
    if (!HoldsImage(image)) return IMG_NO_IMAGE;
    PALETTEENTRY entries[256];
    UINT count = GetPaletteEntries(palette, 0, 256, entries);
    if (count == 0) return IMG_BAD_RANGE;    // names no palette
    if (ImageBits(image) > 8) return IMG_OK; // direct colour: no table to take the colours
    for (int i = 0; i < image->colors; ++i) {
        // Entries past the palette's end are black.
        const PALETTEENTRY e = UINT(i) < count ? entries[i] : PALETTEENTRY{0, 0, 0, 0};
        image->palette[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
    }
    return IMG_OK;
}
