// Image descriptors: allocation of an image as a packed DIB in a system memory block, descriptors over a
// caller's DIB, copies to and from packed DIBs, pixel access, and the hand-over of a decoded file's picture
// to the caller's descriptor at the descriptor's depth.
#include "platform/imaging/imaging_internal.h"

#include "platform/files/files.h"
#include "platform/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kHeaderBytes = sizeof(BITMAPINFOHEADER);

bool DepthKept(int bitcount) {
    return bitcount == 1 || bitcount == 4 || bitcount == 8 || bitcount == 16 || bitcount == 24 ||
           bitcount == 32;
}

// Points the descriptor's fields into a packed DIB whose header and sizes are already checked.
void DescribeDib(BYTE *dib, imgdes *image, int colors) {
    auto *header = reinterpret_cast<BITMAPINFOHEADER *>(dib);
    // The pointers lead into the DIB itself, so they last as long as its memory does. hBitmap is
    // not set here; allocimage sets it afterwards for a block the descriptor is to own.
    image->bmh = header;
    image->palette = reinterpret_cast<RGBQUAD *>(dib + header->biSize);
    image->colors = colors;
    image->buffwidth = DibRowBytes(header->biWidth, header->biBitCount);
    image->ibuff = dib + header->biSize + size_t(colors) * sizeof(RGBQUAD);
    // The area covers the whole image with inclusive ends: a width of 640 gives stx 0 and endx
    // 639.
    image->stx = image->sty = 0;
    image->endx = UINT(header->biWidth - 1);
    image->endy = UINT(header->biHeight - 1);
}

// Checks a packed DIB held in `bytes` bytes; gives its depth's colour table entries and the entries it
// stores (fewer when the header names fewer; only a copy can take such a table, `shortTable`).
int CheckPackedDib(const BYTE *dib, size_t bytes, bool shortTable, int *colors, int *stored) {
    if (dib == nullptr || bytes < kHeaderBytes) return IMG_BAD_DATA;
    uint32_t headerSize;
    // The fields are copied out rather than read through a cast, so the check itself works for a
    // DIB at any alignment.
    std::memcpy(&headerSize, dib, 4);
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, kHeaderBytes);
    // Fixing the header at 40 bytes lets the callers find the colour table at dib + kHeaderBytes.
    if (headerSize != kHeaderBytes || header.biPlanes != 1 || header.biCompression != BI_RGB)
        return IMG_BAD_DATA;
    // A height of zero or less is refused, so top-down DIBs are not taken.
    if (!DepthKept(header.biBitCount) || header.biWidth <= 0 || header.biHeight <= 0 ||
        !ImageSizeAllowed(header.biWidth, header.biHeight, header.biBitCount))
        return IMG_BAD_DATA;
    // A colour table of fewer entries than the depth allows is read as that many and the rest black; a
    // descriptor over the DIB's own memory needs the full table, so there a short one is refused.
    int table = ImageColorCount(header.biBitCount);
    // Widened to 64 bits because biClrUsed is unsigned 32-bit and might not fit an int. An 8-bit
    // DIB naming 16 colours passes for dibtoimage and is refused for setupimgdes; a direct-colour
    // DIB must name 0, as its table size is 0.
    int64_t used = header.biClrUsed != 0 ? int64_t(header.biClrUsed) : table;
    if (used > table || (used != table && !shortTable)) return IMG_BAD_DATA;
    // An 8-bit DIB of 512 x 480 with a full table needs 40 + 1024 + 245,760 = 246,824 bytes. More
    // than that is accepted.
    size_t need = kHeaderBytes + size_t(used) * sizeof(RGBQUAD) +
                  size_t(DibRowBytes(header.biWidth, header.biBitCount)) * size_t(header.biHeight);
    if (bytes < need) return IMG_BAD_DATA;
    *colors = table;
    *stored = int(used);
    return IMG_OK;
}

size_t DibBytes(const imgdes *image) {
    return kHeaderBytes + size_t(image->colors) * sizeof(RGBQUAD) +
           size_t(image->buffwidth) * size_t(ImageHeight(image));
}

} // namespace

// Gives 2, 16 and 256 for 1, 4 and 8 bits. Direct colour gives 0, which makes the table size drop
// out of the size sums in this file.
int ImageColorCount(int bitcount) { return bitcount <= 8 ? 1 << bitcount : 0; }

// The sides are compared as 64-bit values before the cast to 32 bits, and the product is formed in
// 64 bits, so large inputs are refused instead of wrapping.
bool ImageSizeAllowed(int64_t width, int64_t height, int bitcount) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
    return uint64_t(DibRowBytes(int32_t(width), bitcount)) * uint64_t(height) <= kMaxImageBytes;
}

// Overwrites *image on success without freeing what it held, and leaves it alone on failure. The
// new image has zeroed pixels and, up to 8 bits, a grey ramp; the caller releases it with
// freeimage.
int allocimage(imgdes *image, int width, int height, int bppixel) {
    if (image == nullptr || !DepthKept(bppixel)) return IMG_BAD_RANGE;
    if (!ImageSizeAllowed(width, height, bppixel))
        return width > 0 && height > 0 ? IMG_NO_MEMORY : IMG_BAD_RANGE;
    int colors = ImageColorCount(bppixel);
    size_t bytes = kHeaderBytes + size_t(colors) * sizeof(RGBQUAD) +
                   size_t(DibRowBytes(width, bppixel)) * size_t(height);
    // The block comes zeroed and movable. It stays locked while the image lives, since the
    // descriptor keeps plain pointers into it that a move would break.
    HGLOBAL block = GlobalAlloc(GHND, bytes);
    if (block == nullptr) return IMG_NO_MEMORY;
    auto *dib = static_cast<BYTE *>(GlobalLock(block));
    BITMAPINFOHEADER header{};
    header.biSize = kHeaderBytes;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = WORD(bppixel);
    header.biCompression = BI_RGB;
    header.biSizeImage = DibRowBytes(width, bppixel) * UINT(height);
    header.biClrUsed = DWORD(colors);
    std::memcpy(dib, &header, kHeaderBytes);
    *image = imgdes{};
    DescribeDib(dib, image, colors);
    // The handle marks the block as owned by the descriptor; freeimage releases memory by this
    // field alone. It is set after the descriptor has been cleared and filled.
    image->hBitmap = block;
    if (colors > 0) SetGreyPalette(image);
    return IMG_OK;
}

// A descriptor over a caller's DIB has no handle, so it is just cleared. Clearing also makes a
// second call on the same descriptor harmless, but copies made by copyimgdes keep their old
// pointers.
void freeimage(imgdes *image) {
    if (image == nullptr) return;
    if (image->hBitmap != nullptr)
        GlobalFree(image->hBitmap); // a block already freed is refused, not touched
    *image = imgdes{};
}

// Nothing is copied: the descriptor works directly in the caller's memory, which must outlive it,
// and freeimage will not release that memory. A short colour table is refused because palette has
// room for just the stored entries.
int setupimgdes(BYTE *dib, size_t bytes, imgdes *image) {
    if (image == nullptr) return IMG_BAD_RANGE;
    int colors = 0, stored = 0;
    int status = CheckPackedDib(dib, bytes, false, &colors, &stored);
    if (status != IMG_OK) return status;
    *image = imgdes{};
    DescribeDib(dib, image, colors);
    return IMG_OK;
}

// Copies the descriptor, not the pixels, so both show the same memory and just one of them may be
// used to free it. An image the destination held before is not released.
int copyimgdes(const imgdes *source, imgdes *destination) {
    if (!HoldsImage(source) || destination == nullptr) return IMG_NO_IMAGE;
    *destination = *source; // the block's handle too: a moved image is freed through its new descriptor
    return IMG_OK;
}

// Copies the DIB into a block of its own. If the caller's descriptor already holds an image, the
// picture is fitted into that image at its size and depth; otherwise the descriptor takes over the
// new block.
int dibtoimage(const BYTE *dib, size_t bytes, imgdes *image) {
    if (image == nullptr) return IMG_BAD_RANGE;
    int colors = 0, stored = 0;
    int status = CheckPackedDib(dib, bytes, true, &colors, &stored);
    if (status != IMG_OK) return status;
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, kHeaderBytes);
    imgdes copy;
    status = allocimage(&copy, header.biWidth, header.biHeight, header.biBitCount);
    if (status != IMG_OK) return status;
    // The stored entries, the rest of the table black, then the rows after the stored table.
    std::memset(copy.palette, 0, size_t(colors) * sizeof(RGBQUAD));
    std::memcpy(copy.palette, dib + kHeaderBytes, size_t(stored) * sizeof(RGBQUAD));
    // The rows start after the stored entries, not after a full table: with 16 entries at 8 bits
    // they begin at 40 + 64 = 104, though in the copy they begin at 40 + 1024 = 1064.
    std::memcpy(copy.ibuff, dib + kHeaderBytes + size_t(stored) * sizeof(RGBQUAD),
                size_t(copy.buffwidth) * size_t(header.biHeight));
    // PlaceDecodedImage frees the copy, so nothing is left to release here.
    if (HoldsImage(image)) return PlaceDecodedImage(&copy, image);
    *image = copy;
    return IMG_OK;
}

// The output handle is set to null before anything else can fail, so after an error it does not
// hold an old value. On success the caller owns the block.
int imagetodib(const imgdes *image, HGLOBAL *dib) {
    if (dib == nullptr) return IMG_BAD_RANGE;
    *dib = nullptr;
    if (!HoldsImage(image)) return IMG_NO_IMAGE;
    size_t bytes = DibBytes(image);
    HGLOBAL block = GlobalAlloc(GHND, bytes);
    if (block == nullptr) return IMG_NO_MEMORY;
    auto *out = static_cast<BYTE *>(GlobalLock(block));
    std::memcpy(out, image->bmh, kHeaderBytes);
    std::memcpy(out + kHeaderBytes, image->palette, size_t(image->colors) * sizeof(RGBQUAD));
    std::memcpy(out + kHeaderBytes + size_t(image->colors) * sizeof(RGBQUAD), image->ibuff,
                size_t(image->buffwidth) * size_t(ImageHeight(image)));
    // No pointer into this block is kept, so unlike the block of allocimage it is handed over
    // unlocked.
    GlobalUnlock(block);
    *dib = block;
    return IMG_OK;
}

// The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is byte 1 shifted right by 5; at 4
// bits, x = 5 is the low half of byte 2. The caller must keep x inside the row.
int PixelIndex(const BYTE *row, int x, int bitcount) {
    switch (bitcount) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default: return row[x];
    }
}

// Below 8 bits, neighbours share the byte, so it is read, changed and written back. An index too
// large for the depth loses its high bits.
void SetPixelIndex(BYTE *row, int x, int bitcount, int index) {
    switch (bitcount) {
    case 1: {
        BYTE mask = BYTE(0x80 >> (x & 7));
        row[x >> 3] = BYTE((index & 1) ? row[x >> 3] | mask : row[x >> 3] & ~mask);
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = BYTE((row[x >> 1] & 0xF0) | (index & 0x0F));
        else
            row[x >> 1] = BYTE((row[x >> 1] & 0x0F) | ((index & 0x0F) << 4));
        break;
    default: row[x] = BYTE(index);
    }
}

RGBQUAD PixelColor(const imgdes *image, const BYTE *row, int x) {
    int bits = ImageBits(image);
    if (bits <= 8) {
        int index = PixelIndex(row, x, bits);
        // An index beyond the colour table reads as black instead of reaching past its end.
        RGBQUAD color = index < image->colors ? image->palette[index] : RGBQUAD{0, 0, 0, 0};
        color.rgbReserved = 0;
        return color;
    }
    if (bits == 16) {
        unsigned v = unsigned(row[2 * x]) | (unsigned(row[2 * x + 1]) << 8);
        // Widens 5 bits to 8 by repeating the top ones, so 31 becomes 255 and 16 becomes 132; a
        // plain shift would leave white at 248.
        auto widen = [](unsigned c) { return BYTE((c << 3) | (c >> 2)); };
        return RGBQUAD{widen(v & 31), widen((v >> 5) & 31), widen((v >> 10) & 31), 0};
    }
    const BYTE *p = row + size_t(x) * (bits / 8);
    return RGBQUAD{p[0], p[1], p[2], 0};
}

// For direct colour of 16, 24 or 32 bits; indexed rows go through SetPixelIndex. At 16 bits the
// low 3 bits of each channel are lost: 132 is stored as 16, which PixelColor widens to 132 again.
void SetPixelColor(BYTE *row, int x, int bitcount, RGBQUAD color) {
    if (bitcount == 16) {
        unsigned v = (unsigned(color.rgbRed >> 3) << 10) | (unsigned(color.rgbGreen >> 3) << 5) |
                     unsigned(color.rgbBlue >> 3);
        row[2 * x] = BYTE(v);
        row[2 * x + 1] = BYTE(v >> 8);
        return;
    }
    BYTE *p = row + size_t(x) * (bitcount / 8);
    p[0] = color.rgbBlue;
    p[1] = color.rgbGreen;
    p[2] = color.rgbRed;
    if (bitcount == 32) p[3] = 0;
}

void SetGreyPalette(imgdes *image) {
    int n = image->colors;
    for (int i = 0; i < n; ++i) {
        // Spreads the levels evenly from 0 to 255: 2 colours give 0 and 255, 16 colours go up in
        // steps of 17, and 256 colours give the index itself.
        auto level = BYTE(n > 1 ? i * 255 / (n - 1) : 0);
        image->palette[i] = RGBQUAD{level, level, level, 0};
    }
}

// Leaves the source as it is and puts the result in a new block that the caller must free. Both
// images store their rows in the same order with the same height, so rows pair up by number.
int ConvertTo24(const imgdes *source, imgdes *converted) {
    if (!HoldsImage(source)) return IMG_NO_IMAGE;
    int status = allocimage(converted, ImageWidth(source), ImageHeight(source), 24);
    if (status != IMG_OK) return status;
    for (int y = 0; y < ImageHeight(source); ++y) {
        const BYTE *in = source->ibuff + size_t(y) * source->buffwidth;
        BYTE *out = converted->ibuff + size_t(y) * converted->buffwidth;
        for (int x = 0; x < ImageWidth(source); ++x) SetPixelColor(out, x, 24, PixelColor(source, in, x));
    }
    return IMG_OK;
}

// Takes over the decoded image: on each path it is either moved out or freed, so callers must not
// use it afterwards. An image already held keeps its size and depth, and pixels outside the shared
// top-left area keep their values.
int PlaceDecodedImage(imgdes *decoded, imgdes *image) {
    if (image == nullptr) {
        freeimage(decoded);
        return IMG_BAD_RANGE;
    }
    if (!HoldsImage(image)) {
        *image = *decoded;
        *decoded = imgdes{};
        return IMG_OK;
    }
    int status = IMG_OK;
    // A 512 x 480 picture going into a 640 x 400 image is copied as 512 x 400.
    int width = std::min(ImageWidth(decoded), ImageWidth(image));
    int height = std::min(ImageHeight(decoded), ImageHeight(image));
    int from = ImageBits(decoded), to = ImageBits(image);
    if (from == to && (to > 8 || decoded->colors <= image->colors)) {
        // Same depth: rows and colours as they are.
        if (to <= 8) std::memcpy(image->palette, decoded->palette, size_t(decoded->colors) * sizeof(RGBQUAD));
        // Rows are matched from the top because the two heights may differ; pairing rows by buffer
        // position would line up the bottom edges.
        for (int y = 0; y < height; ++y) {
            const BYTE *in = RowFromTop(decoded, y);
            BYTE *out = RowFromTop(image, y);
            // The shared width may end in the middle of a byte, and copying whole bytes would
            // overwrite pixels to its right.
            if (to < 8) {
                for (int x = 0; x < width; ++x) SetPixelIndex(out, x, to, PixelIndex(in, x, to));
            } else {
                std::memcpy(out, in, size_t(width) * size_t(to / 8));
            }
        }
    } else if (from < to && to <= 8) {
        // A narrower indexed picture: the same indices over its colours, the rest of the table black.
        std::memset(image->palette, 0, size_t(image->colors) * sizeof(RGBQUAD));
        std::memcpy(image->palette, decoded->palette, size_t(decoded->colors) * sizeof(RGBQUAD));
        for (int y = 0; y < height; ++y) {
            const BYTE *in = RowFromTop(decoded, y);
            BYTE *out = RowFromTop(image, y);
            // The indices need no translation, as the wider depth can hold each of them and the
            // colours were copied to the same places.
            for (int x = 0; x < width; ++x) SetPixelIndex(out, x, to, PixelIndex(in, x, from));
        }
    } else if (to > 8) {
        for (int y = 0; y < height; ++y) {
            const BYTE *in = RowFromTop(decoded, y);
            BYTE *out = RowFromTop(image, y);
            for (int x = 0; x < width; ++x) SetPixelColor(out, x, to, PixelColor(decoded, in, x));
        }
    } else {
        // Fewer bits: reduce to as many colours as the descriptor holds, then copy the indices.
        imgdes reduced;
        status = convertrgbtopal(image->colors, decoded, &reduced);
        // The palette and pixels are touched after the reduction has succeeded, so a failure here
        // leaves the caller's image unchanged.
        if (status == IMG_OK) {
            std::memcpy(image->palette, reduced.palette, size_t(image->colors) * sizeof(RGBQUAD));
            for (int y = 0; y < height; ++y) {
                const BYTE *in = RowFromTop(&reduced, y);
                BYTE *out = RowFromTop(image, y);
                // The reduced picture is read at one byte a pixel, whatever the target depth, and
                // SetPixelIndex packs the index.
                for (int x = 0; x < width; ++x) SetPixelIndex(out, x, to, in[x]);
            }
        }
        freeimage(&reduced);
    }
    freeimage(decoded);
    return status;
}

// The length is compared with the limit before memory is taken for it. On failure the vector is
// empty.
int ReadImageFile(const char *path, std::vector<BYTE> &bytes, size_t limit) {
    bytes.clear();
    if (path == nullptr) return IMG_BAD_OPEN;
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) return IMG_BAD_OPEN;
    int status = IMG_OK;
    if (std::fseek(f, 0, SEEK_END) != 0) status = IMG_BAD_OPEN;
    // A failed seek is carried on as length -1, which gives the same status as a failed ftell.
    long length = status == IMG_OK ? std::ftell(f) : -1;
    if (length < 0)
        status = IMG_BAD_OPEN;
    else if (size_t(length) > limit)
        status = IMG_NO_MEMORY;
    if (status == IMG_OK) {
        bytes.resize(size_t(length));
        std::rewind(f);
        // An empty file is no error at this point; it gives an empty vector, which the decoder
        // then has to judge.
        if (length > 0 && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) status = IMG_BAD_DATA;
    }
    std::fclose(f);
    if (status != IMG_OK) bytes.clear();
    return status;
}

// The file is written anew beside the old one and renamed over it, so a failed write leaves the old file.
int WriteImageFile(const char *path, const std::vector<BYTE> &bytes) {
    if (path == nullptr || *path == '\0') return IMG_BAD_OPEN;
    return WriteFileReplacing(path, bytes.data(), bytes.size()) ? IMG_OK : IMG_BAD_WRITE;
}

// Reads the file, decodes it into a descriptor of its own, then places the result. Errors in
// reading or decoding therefore leave the caller's image as it was.
int LoadImageFile(const char *path, imgdes *image, int (*decode)(const BYTE *, size_t, imgdes *)) {
    if (image == nullptr) return IMG_BAD_RANGE;
    std::vector<BYTE> bytes;
    int status = ReadImageFile(path, bytes);
    if (status != IMG_OK) return status;
    imgdes decoded;
    status = decode(bytes.data(), bytes.size(), &decoded);
    if (status != IMG_OK) {
        // A decoder may fail after it has allocated its image, so the descriptor is released here
        // too.
        freeimage(&decoded);
        return status;
    }
    return PlaceDecodedImage(&decoded, image);
}

// The info is cleared before the file is opened, so after a failed read it holds defaults instead
// of old values. The whole file is read although the answer comes from its header.
int ReadImageFileInfo(const char *path, ImageFileInfo *info,
                      int (*read)(const BYTE *, size_t, ImageFileInfo *)) {
    if (info == nullptr) return IMG_BAD_RANGE;
    *info = ImageFileInfo{};
    std::vector<BYTE> bytes;
    int status = ReadImageFile(path, bytes);
    if (status != IMG_OK) return status;
    return read(bytes.data(), bytes.size(), info);
}
