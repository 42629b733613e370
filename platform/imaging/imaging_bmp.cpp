// BMP files: the file header, an info header of 12 (core), 40 or more bytes, the colour table and rows of 1,
// 4, 8, 16, 24 or 32 bits, uncompressed, run-length coded (8 and 4 bits) or with bit-field masks (16 and 32
// bits). Indexed pictures load at their own depth, direct colour at 24 bits. Writing stores the image's own
// DIB after a file header, uncompressed.
#include "platform/imaging/imaging_internal.h"

#include "platform/byteorder.h"

#include <algorithm>
#include <cstring>

namespace {

// Positions kept in BmpLayout count from the start of the file, so anything measured from the info
// header gets these 14 bytes added.
constexpr size_t kFileHeaderBytes = 14;
constexpr DWORD kRle8 = BI_RLE8, kRle4 = BI_RLE4, kBitFields = BI_BITFIELDS;

// What the two header forms have in common once read. The height is stored positive and its sign
// kept in topDown; compression stays 0 (BI_RGB) for a core header, which has no such field.
struct BmpLayout {
    int32_t width = 0, height = 0;
    bool topDown = false;
    int bits = 0;
    DWORD compression = 0;
    size_t paletteOffset = 0, paletteEntries = 0, paletteEntryBytes = 4;
    size_t pixelOffset = 0;
    uint32_t masks[3] = {0, 0, 0}; // red, green, blue
};

// Works on a local layout and copies it out after the last check, so a refused file leaves *layout
// untouched. DecodeBmp reads the colour table and uncompressed rows without further bounds checks
// and relies on those made here.
int ReadBmpLayout(const BYTE *data, size_t size, BmpLayout *layout) {
    if (data == nullptr || size < kFileHeaderBytes + 12 || data[0] != 'B' || data[1] != 'M')
        return IMG_BAD_DATA;
    const BYTE *h = data + kFileHeaderBytes;
    uint32_t headerSize = ReadLE32(h);
    // The size check above makes the subtraction safe from wrapping. Once this passes, the fields
    // of the declared header lie inside the data, up to offset 35 for the 40-byte form.
    if (headerSize < 12 || headerSize > size - kFileHeaderBytes) return IMG_BAD_DATA;
    BmpLayout l;
    // The core header has unsigned 16-bit sides, so it cannot express a top-down picture, and its
    // colour entries are 3 bytes without the reserved one.
    if (headerSize == 12) {
        l.width = ReadLE16(h + 4);
        l.height = ReadLE16(h + 6);
        if (ReadLE16(h + 8) != 1) return IMG_BAD_DATA;
        l.bits = ReadLE16(h + 10);
        l.paletteEntryBytes = 3;
    } else if (headerSize >= 40) {
        l.width = ReadLE32Signed(h + 4);
        int32_t height = ReadLE32Signed(h + 8);
        // INT32_MIN has no positive counterpart in 32 bits, so it must be refused before the
        // negation below.
        if (height == INT32_MIN) return IMG_BAD_DATA;
        l.topDown = height < 0;
        l.height = height < 0 ? -height : height;
        if (ReadLE16(h + 12) != 1) return IMG_BAD_DATA;
        l.bits = ReadLE16(h + 14);
        l.compression = ReadLE32(h + 16);
        uint32_t used = ReadLE32(h + 32);
        if (l.bits <= 8) {
            // Writers of 1- and 4-bit pictures sometimes name a table of 256: only the entries the depth
            // can reach are read (the rows are found by their own offset).
            if (used > 256) return IMG_BAD_DATA;
            // Zero stands for the full table. A 4-bit picture naming 256 gets 16 entries, one
            // naming 10 gets 10. A depth outside the supported list, such as 5, can still pass
            // here and is refused further down.
            l.paletteEntries = used != 0 ? std::min(used, 1u << l.bits) : (1u << l.bits);
        }
        size_t maskOffset = 0;
        if (l.compression == kBitFields) {
            if (l.bits != 16 && l.bits != 32) return IMG_BAD_DATA;
            // Headers of 52 bytes or more hold the masks at their own offset 40; shorter ones have
            // them right after the header. For a 40-byte header that is file offset 14 + 40 = 54.
            maskOffset = headerSize >= 52 ? kFileHeaderBytes + 40 : kFileHeaderBytes + headerSize;
            if (maskOffset + 12 > size) return IMG_BAD_DATA;
            for (int i = 0; i < 3; ++i) l.masks[i] = ReadLE32(data + maskOffset + 4 * i);
        }
        // With a 40-byte header the 12 mask bytes sit between header and colour table, which puts
        // the table at 14 + 40 + 12 = 66.
        l.paletteOffset =
            kFileHeaderBytes + headerSize + (headerSize == 40 && l.compression == kBitFields ? 12 : 0);
    } else {
        return IMG_BAD_DATA;
    }
    if (headerSize == 12) {
        l.paletteOffset = kFileHeaderBytes + 12;
        // A core header has no colour count, so the table is taken as full: at 8 bits, 256 entries
        // of 3 bytes from offset 26 to 794.
        if (l.bits <= 8) l.paletteEntries = size_t(1) << l.bits;
    }
    if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32)
        return IMG_BAD_DATA;
    if (!(l.compression == BI_RGB || (l.compression == kRle8 && l.bits == 8) ||
          (l.compression == kRle4 && l.bits == 4) || l.compression == kBitFields))
        return IMG_UNSUPPORTED;
    // DecodeRle counts rows upwards from the bottom, so a coded picture marked top-down is
    // refused.
    if ((l.compression == kRle8 || l.compression == kRle4) && l.topDown) return IMG_BAD_DATA;
    // A refusal by ImageSizeAllowed can mean two things: a side of zero is bad data, while a real
    // size above the limits is reported as lack of memory.
    if (!ImageSizeAllowed(l.width, l.height, l.bits))
        return l.width > 0 && l.height > 0 ? IMG_NO_MEMORY : IMG_BAD_DATA;
    if (l.paletteOffset + l.paletteEntries * l.paletteEntryBytes > size) return IMG_BAD_DATA;
    // The rows are found by the file's own offset, not by where the colour table ends. It must not
    // exceed the size, or the subtraction below would wrap.
    l.pixelOffset = ReadLE32(data + 10);
    if (l.pixelOffset > size) return IMG_BAD_DATA;
    // Uncompressed rows must be present in full: 3 x 2 pixels at 24 bits need 2 rows of 12 bytes,
    // 24 in all. Coded rows have no length known in advance, so DecodeRle checks its bounds as it
    // goes.
    if (l.compression == BI_RGB || l.compression == kBitFields) {
        uint64_t need = uint64_t(DibRowBytes(l.width, l.bits)) * uint64_t(l.height);
        if (need > size - l.pixelOffset) return IMG_BAD_DATA;
    }
    *layout = l;
    return IMG_OK;
}

// A channel read through a bit-field mask, widened to 8 bits.
BYTE MaskedChannel(uint32_t value, uint32_t mask) {
    // With no bit set, the search for the lowest one below would not end.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    // The mask 0x07E0 gives shift 5, field 0x3F and width 6.
    uint32_t field = mask >> shift;
    int width = 0;
    while (width < 32 && ((field >> width) & 1)) ++width;
    uint32_t v = (value & mask) >> shift;
    // Wider channels lose their low bits: a 10-bit value is shifted right by 2.
    if (width >= 8) return BYTE(v >> (width - 8));
    // Repeat the bits to fill 8: 5 bits abcde give abcdeabc.
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += width) out = (out << width) | v;
    // total is the number of bits gathered, of which the top 8 are kept. For width 5 it is 10: the
    // value 16 becomes 1000010000, and shifting by 2 gives 10000100, or 132; 31 gives 255.
    int total = ((8 + width - 1) / width) * width;
    return BYTE(out >> (total - 8));
}

// Run-length coded rows: pairs (count, index), escapes 0 0 end of row, 0 1 end of picture, 0 2 dx dy delta,
// 0 n absolute run of n pixels padded to a word. Pixels outside the picture are dropped.
void DecodeRle(const BYTE *p, const BYTE *end, int bits, imgdes *image) {
    int width = ImageWidth(image), height = ImageHeight(image);
    int x = 0, y = 0; // y counts DIB rows from the bottom
    auto put = [&](int index) {
        if (x < width && y < height)
            SetPixelIndex(image->ibuff + size_t(y) * image->buffwidth, x, bits, index);
        if (x < width) ++x; // past the edge every pixel is dropped: x stays there
    };
    // Data that ends early is not an error. Pixels that were skipped or never reached keep index
    // 0, because allocimage's block starts zeroed.
    while (end - p >= 2 && y < height) {
        int count = p[0], value = p[1];
        p += 2;
        if (count > 0) {
            // At 4 bits the byte holds two indices used in turn, high half first: count 5 with
            // value 0x12 gives 1 2 1 2 1.
            for (int i = 0; i < count; ++i) put(bits == 8 ? value : (i & 1) ? value & 0x0F : value >> 4);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (end - p < 2) break;
            // The column is held at the right edge, where put drops pixels; a row moved past the
            // top ends the loop at its next test.
            x = std::min(x + p[0], width);
            y += p[1];
            p += 2;
        } else {
            // At 4 bits a run of 5 pixels takes 3 bytes and is padded to 4.
            size_t bytes = bits == 8 ? size_t(value) : (size_t(value) + 1) / 2;
            size_t padded = (bytes + 1) & ~size_t(1);
            if (size_t(end - p) < bytes) break;
            for (int i = 0; i < value; ++i) put(bits == 8 ? p[i] : (i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4);
            // The run itself must be complete, but its pad byte may be missing at the end of the
            // file, so the step is cut to what is left.
            p += std::min(padded, size_t(end - p));
        }
    }
}

} // namespace

// Reports the depth in the file, so a 16- or 32-bit picture shows as such here although DecodeBmp
// gives it 24 bits. The colour count is that of the entries read, 0 for direct colour.
int ReadBmpInfo(const BYTE *data, size_t size, ImageFileInfo *info) {
    BmpLayout l;
    int status = ReadBmpLayout(data, size, &l);
    if (status != IMG_OK) return status;
    *info = ImageFileInfo{l.width, l.height, l.bits, int(l.paletteEntries)};
    return IMG_OK;
}

int DecodeBmp(const BYTE *data, size_t size, imgdes *decoded) {
    BmpLayout l;
    int status = ReadBmpLayout(data, size, &l);
    if (status != IMG_OK) return status;
    int depth = l.bits <= 8 ? l.bits : 24;
    status = allocimage(decoded, l.width, l.height, depth);
    if (status != IMG_OK) return status;
    if (depth <= 8) {
        // Clears the grey ramp from allocimage, so that entries the file does not supply are
        // black. ReadBmpLayout caps the entries at what the depth can reach, which keeps the loop
        // inside the table.
        std::memset(decoded->palette, 0, size_t(decoded->colors) * sizeof(RGBQUAD));
        for (size_t i = 0; i < l.paletteEntries; ++i) {
            const BYTE *e = data + l.paletteOffset + i * l.paletteEntryBytes;
            decoded->palette[i] = RGBQUAD{e[0], e[1], e[2], 0};
        }
    }
    if (l.compression == kRle8 || l.compression == kRle4) {
        DecodeRle(data + l.pixelOffset, data + size, l.bits, decoded);
        return IMG_OK;
    }
    UINT fileRow = DibRowBytes(l.width, l.bits);
    uint32_t masks[3] = {l.masks[0], l.masks[1], l.masks[2]};
    // Without masks of their own, 16-bit pixels are 5-5-5 and 32-bit pixels are 8-8-8 with the top
    // byte ignored.
    if (l.compression == BI_RGB && l.bits == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (l.compression == BI_RGB && l.bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    for (int32_t y = 0; y < l.height; ++y) {
        // Rows are written bottom first. In a top-down file of 480 rows, output row 0 therefore
        // comes from file row 479.
        const BYTE *in = data + l.pixelOffset + size_t(l.topDown ? l.height - 1 - y : y) * fileRow;
        BYTE *out = decoded->ibuff + size_t(y) * decoded->buffwidth;
        if (l.bits <= 8 || l.bits == 24) {
            // Width and depth are the same on both sides here, so buffwidth equals fileRow and the
            // padding can be copied along.
            std::memcpy(out, in, decoded->buffwidth);
            continue;
        }
        for (int32_t x = 0; x < l.width; ++x) {
            uint32_t v = l.bits == 16 ? ReadLE16(in + 2 * size_t(x)) : ReadLE32(in + 4 * size_t(x));
            BYTE *o = out + 3 * size_t(x);
            o[0] = MaskedChannel(v, masks[2]);
            o[1] = MaskedChannel(v, masks[1]);
            o[2] = MaskedChannel(v, masks[0]);
        }
    }
    return IMG_OK;
}

int bmpinfo(const char *path, ImageFileInfo *info) { return ReadImageFileInfo(path, info, ReadBmpInfo); }

int loadbmp(const char *path, imgdes *image) { return LoadImageFile(path, image, DecodeBmp); }

// Accepts no compression other than 0. The file is built whole in memory before WriteImageFile is
// called.
int savebmp(const char *path, const imgdes *image, int compression) {
    if (!HoldsImage(image)) return IMG_NO_IMAGE;
    if (compression != 0) return IMG_BAD_RANGE;
    size_t table = size_t(image->colors) * sizeof(RGBQUAD);
    size_t rows = size_t(image->buffwidth) * size_t(ImageHeight(image));
    // The vector starts zeroed, which supplies the reserved bytes 6 to 9 of the file header.
    std::vector<BYTE> file(kFileHeaderBytes + sizeof(BITMAPINFOHEADER) + table + rows);
    BYTE *p = file.data();
    p[0] = 'B';
    p[1] = 'M';
    WriteLE32(p + 2, uint32_t(file.size()));
    // Start of the rows: 14 + 40 + 1024 = 1078 for an 8-bit image with 256 colours.
    WriteLE32(p + 10, uint32_t(kFileHeaderBytes + sizeof(BITMAPINFOHEADER) + table));
    BYTE *h = p + kFileHeaderBytes;
    WriteLE32(h, 40);
    WriteLE32(h + 4, uint32_t(ImageWidth(image)));
    // A positive height marks the rows as bottom-up, the order of ibuff, so they can be copied
    // below in one block.
    WriteLE32(h + 8, uint32_t(ImageHeight(image)));
    WriteLE16(h + 12, 1);
    WriteLE16(h + 14, WORD(ImageBits(image)));
    WriteLE32(h + 16, BI_RGB);
    WriteLE32(h + 20, uint32_t(rows));
    // The field counts pixels per metre: 72 / 0.0254 is about 2835.
    WriteLE32(h + 24, 2835); // 72 dots per inch
    WriteLE32(h + 28, 2835);
    WriteLE32(h + 32, uint32_t(image->colors));
    WriteLE32(h + 36, 0);
    BYTE *t = h + 40;
    for (int i = 0; i < image->colors; ++i) {
        const RGBQUAD &c = image->palette[i];
        t[4 * i] = c.rgbBlue, t[4 * i + 1] = c.rgbGreen, t[4 * i + 2] = c.rgbRed, t[4 * i + 3] = 0;
    }
    std::memcpy(t + table, image->ibuff, rows);
    return WriteImageFile(path, file);
}
