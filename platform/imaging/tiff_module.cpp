// TIFF files through libtiff, built as the module libql_tiff.so and loaded with the first TIFF picture:
// read from bytes in memory (the first picture of the file). Indexed pictures are read by scan lines with
// their own colours, every other kind through libtiff's RGBA reader. The library's messages are kept quiet.
#include "platform/imaging/tiff_module.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Serves libtiff from a block of memory and turns the first picture into rows the caller provides.
// A reader object opens the bytes and closes them again on every path; the tags are then read into
// one set of fields, from which the layout is derived. The caller asks for the layout, allocates
// to match, and calls decode, which opens the same bytes afresh and compares the layout again
// before writing. Both calls are reached through the exported table, and no open picture is kept
// between them.
struct MemoryFile {
    const uint8_t *data;
    size_t size;
    size_t position = 0;
};

// Near the end of the data it returns fewer bytes than asked for, and 0 at the end or for a
// negative size.
tmsize_t ReadMemory(thandle_t h, void *buffer, tmsize_t size) {
    auto *f = static_cast<MemoryFile *>(h);
    if (size < 0 || f->position >= f->size) return 0;
    size_t n = std::min(size_t(size), f->size - f->position);
    std::memcpy(buffer, f->data + f->position, n);
    f->position += n;
    return tmsize_t(n);
}
tmsize_t WriteMemory(thandle_t, void *, tmsize_t) { return 0; }
toff_t SeekMemory(thandle_t h, toff_t offset, int whence) {
    auto *f = static_cast<MemoryFile *>(h);
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->size;
    uint64_t target = base + offset; // offsets are unsigned; a wrap is refused below
    // The position never passes the size, which keeps the subtraction in ReadMemory from wrapping.
    // Seeking to exactly the end is allowed.
    if (target > f->size || (whence != SEEK_SET && target < base)) return toff_t(-1);
    f->position = size_t(target);
    return target;
}
// The bytes belong to the caller, so there is nothing to release.
int CloseMemory(thandle_t) { return 0; }
toff_t SizeMemory(thandle_t h) { return static_cast<MemoryFile *>(h)->size; }
// Returning 0 says that no mapping is available, so libtiff fetches its data through ReadMemory.
int MapMemory(thandle_t, void **, toff_t *) { return 0; }
void UnmapMemory(thandle_t, void *, toff_t) {}

// libtiff holds the address of `file`, so a reader must stay where it was built while `tiff` is
// open.
struct TiffReader {
    MemoryFile file;
    TIFF *tiff = nullptr;
    TiffReader(const uint8_t *data, size_t size) : file{data, size} {
        // The handlers are global to libtiff; the static initialiser sets them once, before the
        // first open.
        static bool quiet = [] {
            TIFFSetErrorHandler(nullptr);
            TIFFSetWarningHandler(nullptr);
            return true;
        }();
        (void)quiet;
        // With null data `tiff` stays null, which ReadFields reports as bad data. The "m" in the
        // open mode turns off memory mapping.
        if (data != nullptr)
            tiff = TIFFClientOpen("picture", "rm", &file, ReadMemory, WriteMemory, SeekMemory, CloseMemory,
                                  SizeMemory, MapMemory, UnmapMemory);
    }
    ~TiffReader() {
        if (tiff != nullptr) TIFFClose(tiff);
    }
};

struct Fields {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
};

// Width and height are required; the other tags fall back to defaults when absent.
int ReadFields(TIFF *tiff, Fields *f, TiffLayout *layout) {
    if (tiff == nullptr) return kTiffBadData;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &f->width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &f->height))
        return kTiffBadData;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &f->bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &f->samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &f->planar);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &f->photometric)) f->photometric = PHOTOMETRIC_MINISWHITE;
    // Tiled pictures are left out because DecodeIndexed reads by scan line. A 2-bit or 16-bit grey
    // picture also goes the 24-bit way.
    bool indexed = f->samples == 1 && (f->bits == 1 || f->bits == 4 || f->bits == 8) && !TIFFIsTiled(tiff) &&
                   (f->photometric == PHOTOMETRIC_PALETTE || f->photometric == PHOTOMETRIC_MINISBLACK ||
                    f->photometric == PHOTOMETRIC_MINISWHITE);
    layout->width = f->width;
    layout->height = f->height;
    layout->indexed = indexed;
    layout->bits = indexed ? f->bits : 24;
    layout->infoBits = indexed ? f->bits : f->samples >= 4 && f->photometric == PHOTOMETRIC_RGB ? 32 : 24;
    return kTiffOk;
}

int ReadLayout(const uint8_t *data, size_t size, TiffLayout *layout) {
    TiffReader reader(data, size);
    Fields f;
    return ReadFields(reader.tiff, &f, layout);
}

int DecodeIndexed(TIFF *tiff, const Fields &f, const TiffRows *rows) {
    int entries = 1 << f.bits;
    // A MINISBLACK picture matches neither branch, so the palette the caller passed in stays as it
    // is.
    if (f.photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) return kTiffBadData;
        for (int i = 0; i < entries; ++i) {
            uint8_t *entry = rows->palette + 4 * i;
            // Colour map values have 16 bits; the high byte is kept, so 0xFFFF becomes 255.
            entry[0] = uint8_t(blue[i] >> 8), entry[1] = uint8_t(green[i] >> 8),
            entry[2] = uint8_t(red[i] >> 8);
            entry[3] = 0;
        }
    } else if (f.photometric == PHOTOMETRIC_MINISWHITE) {
        for (int i = 0; i < entries; ++i) {
            // Index 0 is white and the last one black: at 4 bits, index 1 gives 255 - 255 / 15 =
            // 238.
            auto level = uint8_t(255 - i * 255 / (entries - 1));
            uint8_t *entry = rows->palette + 4 * i;
            entry[0] = entry[1] = entry[2] = level;
            entry[3] = 0;
        }
    }
    tmsize_t lineBytes = TIFFScanlineSize(tiff);
    // A line must hold all pixels of the row: 10 pixels at 4 bits need (40 + 7) / 8 = 5 bytes.
    // Lines above 16 MiB are refused before the buffer is allocated.
    if (lineBytes <= 0 || size_t(lineBytes) < (size_t(f.width) * f.bits + 7) / 8 || lineBytes > (1 << 24))
        return kTiffBadData;
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    // The smaller of the two lengths keeps the copy inside both the line buffer and the caller's
    // row.
    size_t copy = std::min<size_t>(rows->rowBytes, size_t(lineBytes));
    // Rows are read in rising order, as compressed strips need.
    for (uint32_t y = 0; y < f.height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) return kTiffBadData;
        std::memcpy(rows->row(rows->context, y), line.data(), copy);
    }
    return kTiffOk;
}

int DecodeRgba(TIFF *tiff, const Fields &f, const TiffRows *rows) {
    char message[1024];
    if (!TIFFRGBAImageOK(tiff, message)) return kTiffUnsupported;
    if (rows->rowBytes < size_t(f.width) * 3) return kTiffBadData;
    // Takes four bytes a pixel, the same 32 bits for which the caller checks the size before
    // decoding.
    std::vector<uint32_t> raster(size_t(f.width) * size_t(f.height));
    if (!TIFFReadRGBAImageOriented(tiff, f.width, f.height, raster.data(), ORIENTATION_BOTLEFT, 0))
        return kTiffBadData;
    for (uint32_t y = 0; y < f.height; ++y) { // the raster's first row is the bottom one
        // Raster row 0 is the bottom, so in a picture 10 high it goes to row 9 from the top.
        uint8_t *out = rows->row(rows->context, f.height - 1 - y);
        const uint32_t *in = raster.data() + size_t(y) * f.width;
        for (uint32_t x = 0; x < f.width; ++x) {
            out[3 * x] = uint8_t(TIFFGetB(in[x]));
            out[3 * x + 1] = uint8_t(TIFFGetG(in[x]));
            out[3 * x + 2] = uint8_t(TIFFGetR(in[x]));
        }
    }
    return kTiffOk;
}

int Decode(const uint8_t *data, size_t size, const TiffLayout *expected, const TiffRows *rows) {
    TiffReader reader(data, size);
    Fields f;
    TiffLayout layout;
    int status = ReadFields(reader.tiff, &f, &layout);
    if (status != kTiffOk) return status;
    // The caller's rows were sized from `expected`, so a different layout would write outside
    // them. infoBits is not compared, as it has no effect on the rows.
    if (!expected || !rows || !rows->row || layout.width != expected->width ||
        layout.height != expected->height || layout.indexed != expected->indexed ||
        layout.bits != expected->bits)
        return kTiffBadData;
    return layout.indexed ? DecodeIndexed(reader.tiff, f, rows) : DecodeRgba(reader.tiff, f, rows);
}

const TiffTable kTable = {kTiffModuleVersion, sizeof(TiffTable), ReadLayout, Decode};

} // namespace

// C linkage and default visibility keep the symbol findable under the plain name in
// kTiffModuleExport. The table is static, so the caller must not free it.
extern "C" __attribute__((visibility("default"))) const TiffTable *QlTiffModuleTable() { return &kTable; }
