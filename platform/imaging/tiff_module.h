// The TIFF reader's module, libql_tiff.so: the calls into libtiff behind a table of plain C functions, so
// that libtiff and the five libraries it brings (JBIG, LERC, deflate, WebP, a second JPEG) are loaded with
// the first TIFF picture, not at every start of the program. The module links nothing of the program;
// platform/imaging finds it through platform/modules and checks the table's version and size.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

constexpr const char *kTiffModuleFile = "libql_tiff.so";
constexpr const char *kTiffModuleExport = "QlTiffModuleTable";
constexpr uint32_t kTiffModuleVersion = 1;

// Results of the module's calls.
constexpr int kTiffOk = 0, kTiffBadData = -1, kTiffUnsupported = -2;

// The first picture of a file: palette and grey pictures of 1, 4 or 8 bits in strips are indexed and load
// at that depth; every other kind loads at 24 bits (infoBits is 32 for RGB with a fourth sample, as stored).
struct TiffLayout {
    uint32_t width, height;
    int indexed;
    int bits;     // of the loaded rows: 1, 4, 8 or 24
    int infoBits; // as stored
};

// Where the rows go: row(context, y) is the row y from the top, rowBytes long; palette takes 1 << bits
// entries of blue, green, red, 0 for an indexed picture.
struct TiffRows {
    void *context;
    uint8_t *(*row)(void *context, uint32_t yFromTop);
    size_t rowBytes;
    uint8_t *palette;
};

struct TiffTable {
    uint32_t version; // kTiffModuleVersion
    uint32_t size;    // sizeof(TiffTable) of the module
    int (*readLayout)(const uint8_t *data, size_t size, TiffLayout *layout);
    // Decodes the picture readLayout described (the same bytes) into rows of that layout.
    int (*decode)(const uint8_t *data, size_t size, const TiffLayout *layout, const TiffRows *rows);
};
}
