// TGA files: an 18-byte header, an identification field, an optional colour map and the pixels, plain or run-
// length coded. Read: colour-mapped 8-bit pictures (map entries of 15, 16, 24 or 32 bits), true colour of 15,
// 16, 24 or 32 bits, and 8-bit grey; rows bottom-up or top-down, each row left to right or right to left.
// Indexed and grey pictures load at 8 bits, true colour at 24. Written uncompressed: indexed images as
// colour-mapped 8 bits with a 24-bit map, 16, 24 and 32-bit images as true colour of their own depth,
// bottom-up.
#include "platform/imaging/imaging_internal.h"

#include "platform/byteorder.h"

#include <cstring>

namespace {

// Parses a TGA header into a layout, checks it against the byte count and the allowed picture
// size, and lets both the info call and the decoder work from the checked result. Decoding
// allocates the image, fills the palette of a mapped picture, then walks the pixels in file order
// and places each by the origin flags. The first row of an image buffer is the bottom one, so
// bottom-up files keep their row order. Saving builds the whole file in memory and hands it over
// in one write.
constexpr size_t kHeaderBytes = 18;

// Offsets count from the start of the file; mapFirst is the palette index that the first stored
// map entry belongs to.
struct TgaLayout {
    int type = 0; // 1 mapped, 2 true colour, 3 grey (+8 when run-length coded)
    int32_t width = 0, height = 0;
    int pixelBits = 0;
    bool topDown = false, rightToLeft = false;
    size_t mapOffset = 0, mapFirst = 0, mapLength = 0;
    int mapBits = 0;
    size_t pixelOffset = 0;
};

// Rounds up to whole bytes, so a 15-bit pixel or map entry takes (15 + 7) / 8 = 2.
size_t BytesFor(int bits) { return (size_t(bits) + 7) / 8; }

// Fills `*layout` only when every check has passed; on failure the caller's copy is left as it
// was.
int ReadTgaLayout(const BYTE *data, size_t size, TgaLayout *layout) {
    if (data == nullptr || size < kHeaderBytes) return IMG_BAD_DATA;
    TgaLayout l;
    size_t idLength = data[0];
    int mapType = data[1];
    l.type = data[2];
    l.mapFirst = ReadLE16(data + 3);
    l.mapLength = ReadLE16(data + 5);
    l.mapBits = data[7];
    l.width = ReadLE16(data + 12);
    l.height = ReadLE16(data + 14);
    l.pixelBits = data[16];
    l.topDown = (data[17] & 0x20) != 0;
    l.rightToLeft = (data[17] & 0x10) != 0;
    if (mapType > 1) return IMG_BAD_DATA;
    int base = l.type & 7;
    // With bit 3 masked out, types 1, 2, 3, 9, 10 and 11 give 1 to 3; type 0 and larger values
    // fall outside.
    if ((l.type & ~8) < 1 || (l.type & ~8) > 3) return IMG_UNSUPPORTED;
    if (base == 1 && (mapType != 1 || l.pixelBits != 8)) return IMG_UNSUPPORTED;
    if (base == 2 && l.pixelBits != 15 && l.pixelBits != 16 && l.pixelBits != 24 && l.pixelBits != 32)
        return IMG_UNSUPPORTED;
    if (base == 3 && l.pixelBits != 8) return IMG_UNSUPPORTED;
    // Applies to true colour and grey files too: their map is not used, but its entry size is
    // needed to find the pixels behind it.
    if (mapType == 1 && l.mapBits != 15 && l.mapBits != 16 && l.mapBits != 24 && l.mapBits != 32)
        return IMG_BAD_DATA;
    int depth = base == 2 ? 24 : 8;
    // A zero side means a damaged header, while a picture that is merely too large is reported as
    // a lack of memory.
    if (!ImageSizeAllowed(l.width, l.height, depth))
        return l.width > 0 && l.height > 0 ? IMG_NO_MEMORY : IMG_BAD_DATA;
    l.mapOffset = kHeaderBytes + idLength;
    size_t mapBytes = mapType == 1 ? l.mapLength * BytesFor(l.mapBits) : 0;
    l.pixelOffset = l.mapOffset + mapBytes;
    // Must come before the length test below, where size - l.pixelOffset would wrap round for an
    // offset past the end.
    if (l.pixelOffset > size) return IMG_BAD_DATA;
    // Plain pixels have a known length (100 x 50 at 24 bits needs 15000 bytes), so one test here
    // covers them all. Run-length data cannot be measured ahead and is checked packet by packet in
    // DecodeTga.
    if ((l.type & 8) == 0) {
        uint64_t need = uint64_t(l.width) * uint64_t(l.height) * BytesFor(l.pixelBits);
        if (need > size - l.pixelOffset) return IMG_BAD_DATA;
    }
    *layout = l;
    return IMG_OK;
}

// Five-bit channels are widened by repeating their top bits at the bottom: 31 becomes 248 | 7 =
// 255 and 16 becomes 128 | 4 = 132. The top bit of a 16-bit value and the fourth byte of a 32-bit
// one are dropped.
RGBQUAD ColorOf(const BYTE *p, int bits) {
    if (bits == 15 || bits == 16) {
        unsigned v = ReadLE16(p);
        auto widen = [](unsigned c) { return BYTE((c << 3) | (c >> 2)); };
        return RGBQUAD{widen(v & 31), widen((v >> 5) & 31), widen((v >> 10) & 31), 0};
    }
    return RGBQUAD{p[0], p[1], p[2], 0};
}

} // namespace

int ReadTgaInfo(const BYTE *data, size_t size, ImageFileInfo *info) {
    TgaLayout l;
    int status = ReadTgaLayout(data, size, &l);
    if (status != IMG_OK) return status;
    // Reports the stored depth, not the 24 bits true colour decodes to; 15-bit pixels count as 16
    // because they fill two bytes.
    int bits = l.pixelBits == 15 ? 16 : l.pixelBits;
    *info = ImageFileInfo{l.width, l.height, bits, bits == 8 ? 256 : 0};
    return IMG_OK;
}

// Once allocimage has succeeded, each failing return must free `decoded` first.
int DecodeTga(const BYTE *data, size_t size, imgdes *decoded) {
    TgaLayout l;
    int status = ReadTgaLayout(data, size, &l);
    if (status != IMG_OK) return status;
    int base = l.type & 7;
    status = allocimage(decoded, l.width, l.height, base == 2 ? 24 : 8);
    if (status != IMG_OK) return status;
    if (base == 1) {
        // Pixels may use indices the map does not cover; clearing first makes those black.
        std::memset(decoded->palette, 0, 256 * sizeof(RGBQUAD));
        size_t entryBytes = BytesFor(l.mapBits);
        // Entries past the palette's end are ignored: a map of 10 starting at 250 fills only 250
        // to 255.
        for (size_t i = 0; i < l.mapLength && l.mapFirst + i < 256; ++i)
            decoded->palette[l.mapFirst + i] = ColorOf(data + l.mapOffset + i * entryBytes, l.mapBits);
    }
    size_t pixelBytes = BytesFor(l.pixelBits);
    const BYTE *p = data + l.pixelOffset;
    const BYTE *end = data + size;
    size_t total = size_t(l.width) * size_t(l.height);
    // Kept outside the pixel loop so that a packet can carry on over the end of a row.
    size_t runLeft = 0, literalLeft = 0;
    const BYTE *runPixel = nullptr;
    for (size_t n = 0; n < total; ++n) {
        const BYTE *pixel;
        if ((l.type & 8) == 0) {
            pixel = p + n * pixelBytes; // bounded by the layout check
        } else {
            if (runLeft == 0 && literalLeft == 0) {
                if (p >= end) {
                    freeimage(decoded);
                    return IMG_BAD_DATA; // the packets stop short of the picture
                }
                BYTE header = *p++;
                // The low seven bits hold the count less one: 0x82 repeats one pixel three times,
                // 0x02 is followed by three separate pixels.
                size_t count = size_t(header & 0x7F) + 1;
                if (header & 0x80) {
                    if (size_t(end - p) < pixelBytes) {
                        freeimage(decoded);
                        return IMG_BAD_DATA;
                    }
                    runPixel = p;
                    p += pixelBytes;
                    runLeft = count;
                } else {
                    literalLeft = count;
                }
            }
            if (runLeft > 0) {
                pixel = runPixel;
                --runLeft;
            } else {
                if (size_t(end - p) < pixelBytes) {
                    freeimage(decoded);
                    return IMG_BAD_DATA;
                }
                pixel = p;
                p += pixelBytes;
                --literalLeft;
            }
        }
        // In a picture 4 wide, n = 6 gives x = 2, y = 1; read right to left, x becomes 1.
        int x = int(n % size_t(l.width)), y = int(n / size_t(l.width));
        if (l.rightToLeft) x = l.width - 1 - x;
        BYTE *row = decoded->ibuff + size_t(l.topDown ? l.height - 1 - y : y) * decoded->buffwidth;
        if (base == 2)
            SetPixelColor(row, x, 24, ColorOf(pixel, l.pixelBits));
        else
            row[x] = pixel[0];
    }
    return IMG_OK;
}

int tgainfo(const char *path, ImageFileInfo *info) { return ReadImageFileInfo(path, info, ReadTgaInfo); }

int loadtga(const char *path, imgdes *image) { return LoadImageFile(path, image, DecodeTga); }

// Only compression 0 is accepted, and each side must fit the header's two-byte fields.
int savetga(const char *path, const imgdes *image, int compression) {
    if (!HoldsImage(image)) return IMG_NO_IMAGE;
    if (compression != 0) return IMG_BAD_RANGE;
    int width = ImageWidth(image), height = ImageHeight(image), bits = ImageBits(image);
    if (width > 65535 || height > 65535) return IMG_BAD_RANGE;
    bool mapped = bits <= 8;
    int pixelBits = mapped ? 8 : bits;
    std::vector<BYTE> file(kHeaderBytes, 0);
    BYTE *h = file.data();
    h[1] = mapped ? 1 : 0;
    h[2] = mapped ? 1 : 2;
    if (mapped) {
        WriteLE16(h + 5, WORD(image->colors));
        h[7] = 24;
    }
    WriteLE16(h + 12, WORD(width));
    WriteLE16(h + 14, WORD(height));
    h[16] = BYTE(pixelBits);
    h[17] = bits == 32 ? 8 : bits == 16 ? 1 : 0; // attribute bits per pixel; origin bottom left
    if (mapped) {
        for (int i = 0; i < image->colors; ++i) {
            file.push_back(image->palette[i].rgbBlue);
            file.push_back(image->palette[i].rgbGreen);
            file.push_back(image->palette[i].rgbRed);
        }
    }
    // File rows carry no padding, so only these bytes are taken from each buffwidth-long row.
    size_t rowBytes = size_t(width) * size_t(pixelBits / 8);
    for (int y = 0; y < height; ++y) {
        const BYTE *in = image->ibuff + size_t(y) * image->buffwidth;
        if (mapped && bits < 8) {
            for (int x = 0; x < width; ++x) file.push_back(BYTE(PixelIndex(in, x, bits)));
        } else if (bits == 32) {
            for (int x = 0; x < width; ++x) {
                // Keeps blue, green and red but replaces the stored fourth byte.
                file.insert(file.end(), in + 4 * size_t(x), in + 4 * size_t(x) + 3);
                file.push_back(255); // opaque
            }
        } else {
            file.insert(file.end(), in, in + rowBytes);
        }
    }
    return WriteImageFile(path, file);
}
