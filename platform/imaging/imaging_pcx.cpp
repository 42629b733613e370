// PCX files: a 128-byte header, run-length coded scan lines of one or more planes, and for 8-bit pictures a
// 256-colour table after a 0x0C byte at the end. Read: 1 bit (one plane), 4 bits (one plane of 4 bits, or 2
// to 4 planes of 1 bit with the header's 16 colours), 8 bits (one plane) and 24 bits (three planes of 8
// bits). Written: 1 and 8 bits as they are, 4 bits as four planes, deeper images as three planes.
#include "platform/imaging/imaging_internal.h"

#include "platform/byteorder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kHeaderBytes = 128;
// One marker byte and 256 * 3 colour bytes make 769.
constexpr size_t kTrailingPaletteBytes = 769; // 0x0C then 256 x R, G, B

// The header's facts once checked, shared by ReadPcxInfo and DecodePcx so both judge a file alike.
// `bytesPerLine` covers a single plane; a full scan line is that times `planes`.
struct PcxLayout {
    int32_t width = 0, height = 0;
    int bitsPerPlane = 0, planes = 0;
    size_t bytesPerLine = 0;
    int depth = 0; // of the decoded picture: 1, 4, 8 or 24
    bool trailingPalette = false;
};

// Works on a local copy and fills `layout` only when every check has passed.
int ReadPcxLayout(const BYTE *data, size_t size, PcxLayout *layout) {
    // The size test comes first, since all the header reads below rely on 128 bytes being there.
    // Byte 2 must be 1, the run-length coding DecodePcx expects.
    if (data == nullptr || size < kHeaderBytes || data[0] != 0x0A || data[2] != 1) return IMG_BAD_DATA;
    PcxLayout l;
    l.bitsPerPlane = data[3];
    int xmin = ReadLE16(data + 4), ymin = ReadLE16(data + 6), xmax = ReadLE16(data + 8),
        ymax = ReadLE16(data + 10);
    if (xmax < xmin || ymax < ymin) return IMG_BAD_DATA;
    // The corners are inclusive: xmin 0 and xmax 319 make a width of 320. The test above therefore
    // guarantees sides of at least 1.
    l.width = xmax - xmin + 1;
    l.height = ymax - ymin + 1;
    l.planes = data[65];
    l.bytesPerLine = ReadLE16(data + 66);
    if (l.bitsPerPlane == 1 && l.planes == 1)
        l.depth = 1;
    else if ((l.bitsPerPlane == 1 && l.planes >= 2 && l.planes <= 4) ||
             (l.bitsPerPlane == 4 && l.planes == 1))
        l.depth = 4;
    else if (l.bitsPerPlane == 8 && l.planes == 1)
        l.depth = 8;
    else if (l.bitsPerPlane == 8 && l.planes == 3)
        l.depth = 24;
    else
        return IMG_UNSUPPORTED;
    // Each plane must hold a full row of pixels: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes.
    // StoreScanLine indexes the line without further checks and depends on this. Longer lines are
    // accepted and their padding ignored.
    if (l.bytesPerLine < (size_t(l.width) * size_t(l.bitsPerPlane) + 7) / 8) return IMG_BAD_DATA;
    if (!ImageSizeAllowed(l.width, l.height, l.depth)) return IMG_NO_MEMORY;
    if (l.depth == 8) {
        // The size test guards the index counted back from the end. Without the marker there is no
        // table, and the last bytes are treated as pixel data.
        l.trailingPalette =
            size >= kHeaderBytes + kTrailingPaletteBytes && data[size - kTrailingPaletteBytes] == 0x0C;
    }
    *layout = l;
    return IMG_OK;
}

// Puts one decoded scan line (all planes) into row y of the picture.
void StoreScanLine(const PcxLayout &l, const BYTE *line, imgdes *image, int y) {
    BYTE *out = RowFromTop(image, y);
    if (l.depth == 1 || (l.depth == 4 && l.planes == 1) || l.depth == 8) {
        // These layouts pack pixels just as a DIB row does, so the bytes are copied as they are.
        // The count comes from the width and not from `bytesPerLine`, which may include padding.
        std::memcpy(out, line, std::min<size_t>(image->buffwidth, (size_t(l.width) * l.depth + 7) / 8));
        return;
    }
    for (int x = 0; x < l.width; ++x) {
        if (l.depth == 24) {
            BYTE *o = out + 3 * size_t(x);
            // The file holds a row of red, then one of green, then one of blue, while the DIB
            // wants B, G, R side by side.
            o[2] = line[x];
            o[1] = line[l.bytesPerLine + size_t(x)];
            o[0] = line[2 * l.bytesPerLine + size_t(x)];
        } else {
            int index = 0;
            // Plane 0 gives the lowest bit of the index. Pixel 10 sits in byte 1 of each plane, at
            // shift 7 - 2 = 5; if planes 0 and 2 have it set, the index is 1 + 4 = 5.
            for (int plane = 0; plane < l.planes; ++plane)
                index |= ((line[size_t(plane) * l.bytesPerLine + size_t(x >> 3)] >> (7 - (x & 7))) & 1)
                         << plane;
            SetPixelIndex(out, x, 4, index);
        }
    }
}

// Appends the run-length form of one plane's row to `out`. Three bytes 0x41 become C3 41; a run of
// 100 is split into 63 and 37, coded FF and E5, because the count has only six bits.
void EncodeLine(const BYTE *line, size_t bytes, std::vector<BYTE> &out) {
    size_t i = 0;
    while (i < bytes) {
        size_t run = 1;
        while (i + run < bytes && run < 63 && line[i + run] == line[i]) ++run;
        // A lone byte of 0xC0 or more also needs a count, or a reader would take it for one: 0xC5
        // is written as C1 C5.
        if (run > 1 || line[i] >= 0xC0) out.push_back(BYTE(0xC0 | run));
        out.push_back(line[i]);
        i += run;
    }
}

} // namespace

int ReadPcxInfo(const BYTE *data, size_t size, ImageFileInfo *info) {
    PcxLayout l;
    int status = ReadPcxLayout(data, size, &l);
    if (status != IMG_OK) return status;
    *info = ImageFileInfo{l.width, l.height, l.depth, ImageColorCount(l.depth)};
    return IMG_OK;
}

// Sets up the palette, then expands scan lines one at a time into a buffer. From the allocation
// on, every error return has to free `decoded` first.
int DecodePcx(const BYTE *data, size_t size, imgdes *decoded) {
    PcxLayout l;
    int status = ReadPcxLayout(data, size, &l);
    if (status != IMG_OK) return status;
    status = allocimage(decoded, l.width, l.height, l.depth);
    if (status != IMG_OK) return status;
    bool headerColours = false;
    // Looks at the first two header colours only, the pair a 1-bit picture uses.
    for (int i = 0; i < 6; ++i) headerColours = headerColours || data[16 + i] != 0;
    if (l.depth == 1 && !headerColours) {
        decoded->palette[0] = RGBQUAD{0, 0, 0, 0}; // most writers leave the colours out: black and white
        decoded->palette[1] = RGBQUAD{255, 255, 255, 0};
    } else if (l.depth == 1) {
        for (int i = 0; i < 2; ++i)
            decoded->palette[i] = RGBQUAD{data[18 + 3 * i], data[17 + 3 * i], data[16 + 3 * i], 0};
    } else if (l.depth == 4) {
        // Header entries are R, G, B and RGBQUAD starts with blue, hence the reversed order. All
        // 16 are copied, though two planes can reach only the first 4 and three planes the first
        // 8.
        for (int i = 0; i < 16; ++i) {
            const BYTE *e = data + 16 + 3 * i;
            decoded->palette[i] = RGBQUAD{e[2], e[1], e[0], 0};
        }
    } else if (l.depth == 8 && l.trailingPalette) {
        // The + 1 steps over the marker byte to the first red value.
        const BYTE *e = data + size - kTrailingPaletteBytes + 1;
        for (int i = 0; i < 256; ++i) decoded->palette[i] = RGBQUAD{e[3 * i + 2], e[3 * i + 1], e[3 * i], 0};
    }
    const BYTE *p = data + kHeaderBytes;
    // Stops before the table, so that colours are not read as runs when the scan lines are too
    // short.
    const BYTE *end = data + size - (l.trailingPalette ? kTrailingPaletteBytes : 0);
    // One scan line with its planes one after another. It is never empty, as the layout check
    // demands at least one byte per plane.
    std::vector<BYTE> line(l.bytesPerLine * size_t(l.planes));
    // With 2 bytes left in the line and a run of 5, 2 are stored now and 3 open the next line.
    // That is why both variables live outside the row loop.
    size_t carried = 0; // runs may carry over from one scan line to the next
    BYTE carriedValue = 0;
    for (int y = 0; y < l.height; ++y) {
        size_t filled = 0;
        while (filled < line.size()) {
            if (carried > 0) {
                size_t n = std::min(carried, line.size() - filled);
                std::memset(line.data() + filled, carriedValue, n);
                filled += n;
                carried -= n;
                continue;
            }
            if (p >= end) {
                freeimage(decoded);
                return IMG_BAD_DATA; // the scan lines stop short of the picture
            }
            BYTE b = *p++;
            // Two set top bits mark a count in the low six bits, followed by the value; anything
            // lower is a pixel byte by itself.
            if (b >= 0xC0) {
                if (p >= end) {
                    freeimage(decoded);
                    return IMG_BAD_DATA;
                }
                // A count of 0 fills nothing, but its two bytes are consumed, so the loop still
                // moves towards `end`.
                carried = b & 0x3F;
                carriedValue = *p++;
            } else {
                line[filled++] = b;
            }
        }
        StoreScanLine(l, line.data(), decoded, y);
    }
    return IMG_OK;
}

int pcxinfo(const char *path, ImageFileInfo *info) { return ReadImageFileInfo(path, info, ReadPcxInfo); }

int loadpcx(const char *path, imgdes *image) { return LoadImageFile(path, image, DecodePcx); }

// Builds the complete file in memory, header, coded lines and table, and writes it in one call at
// the end.
int savepcx(const char *path, const imgdes *image) {
    if (!HoldsImage(image)) return IMG_NO_IMAGE;
    int width = ImageWidth(image), height = ImageHeight(image), bits = ImageBits(image);
    if (width > 65535 || height > 65535) return IMG_BAD_RANGE;
    int bitsPerPlane = bits == 1 || bits == 4 ? 1 : 8;
    // These pairs of bits and planes are all ones that ReadPcxLayout accepts, so saved pictures
    // can be loaded again.
    int planes = bits == 1 || bits == 8 ? 1 : bits == 4 ? 4 : 3;
    // Rounds a plane's row up to an even number of bytes: 5 pixels of 8 bits give (40 + 15) / 16 *
    // 2 = 6.
    size_t bytesPerLine = ((size_t(width) * size_t(bitsPerPlane) + 15) / 16) * 2;
    // Zero filling also sets the top left corner to 0, 0, which is why the other corner below is
    // width - 1 and height - 1.
    std::vector<BYTE> file(kHeaderBytes, 0);
    BYTE *h = file.data();
    h[0] = 0x0A;
    h[1] = 5;
    h[2] = 1;
    h[3] = BYTE(bitsPerPlane);
    WriteLE16(h + 8, WORD(width - 1));
    WriteLE16(h + 10, WORD(height - 1));
    WriteLE16(h + 12, 72);
    WriteLE16(h + 14, 72);
    // The header has room for 16 colours only; an 8-bit image's table follows the pixels instead.
    if (bits == 4 || bits == 1) {
        for (int i = 0; i < image->colors && i < 16; ++i) {
            h[16 + 3 * i] = image->palette[i].rgbRed;
            h[17 + 3 * i] = image->palette[i].rgbGreen;
            h[18 + 3 * i] = image->palette[i].rgbBlue;
        }
    }
    h[65] = BYTE(planes);
    WriteLE16(h + 66, WORD(bytesPerLine));
    WriteLE16(h + 68, 1);
    std::vector<BYTE> line(bytesPerLine * size_t(planes));
    for (int y = 0; y < height; ++y) {
        const BYTE *in = RowFromTop(image, y);
        // Needed on every row: the four-plane case only ORs bits in, so bits of the previous row
        // would remain, and the padding bytes have to be defined.
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < width; ++x) {
            if (bits == 1 || bits == 8) {
                SetPixelIndex(line.data(), x, bits, PixelIndex(in, x, bits));
            } else if (bits == 4) {
                int index = PixelIndex(in, x, 4);
                // The reverse of StoreScanLine: index 5 sets the pixel's bit in planes 0 and 2 and
                // leaves it clear in 1 and 3.
                for (int plane = 0; plane < 4; ++plane)
                    if (index & (1 << plane))
                        line[size_t(plane) * bytesPerLine + size_t(x >> 3)] |= BYTE(0x80 >> (x & 7));
            } else {
                RGBQUAD c = PixelColor(image, in, x);
                line[size_t(x)] = c.rgbRed;
                line[bytesPerLine + size_t(x)] = c.rgbGreen;
                line[2 * bytesPerLine + size_t(x)] = c.rgbBlue;
            }
        }
        // Each plane is coded separately, so no run crosses from one plane or row into the next.
        for (int plane = 0; plane < planes; ++plane)
            EncodeLine(line.data() + size_t(plane) * bytesPerLine, bytesPerLine, file);
    }
    // Nothing may follow this table: the reader finds its marker by counting 769 bytes back from
    // the end of the file.
    if (bits == 8) {
        file.push_back(0x0C);
        for (int i = 0; i < 256; ++i) {
            file.push_back(image->palette[i].rgbRed);
            file.push_back(image->palette[i].rgbGreen);
            file.push_back(image->palette[i].rgbBlue);
        }
    }
    return WriteImageFile(path, file);
}
