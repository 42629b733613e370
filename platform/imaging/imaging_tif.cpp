// TIFF files, read through libtiff from bytes in memory (the first picture of the file). Palette and grey
// pictures of 1, 4 or 8 bits in strips load at their own depth with their own colours; every other kind goes
// through libtiff's RGBA reader and loads at 24 bits. The library's messages are kept quiet.
#include "platform/imaging/imaging_internal.h"

#include <algorithm>
#include <cstring>
#include <tiffio.h>

namespace {

struct MemoryFile {
    const BYTE *data;
    size_t size;
    size_t position = 0;
};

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
    if (target > f->size || (whence != SEEK_SET && target < base)) return toff_t(-1);
    f->position = size_t(target);
    return target;
}
int CloseMemory(thandle_t) { return 0; }
toff_t SizeMemory(thandle_t h) { return static_cast<MemoryFile *>(h)->size; }
int MapMemory(thandle_t, void **, toff_t *) { return 0; }
void UnmapMemory(thandle_t, void *, toff_t) {}

struct TiffReader {
    MemoryFile file;
    TIFF *tiff = nullptr;
    TiffReader(const BYTE *data, size_t size) : file{data, size} {
        static bool quiet = [] {
            TIFFSetErrorHandler(nullptr);
            TIFFSetWarningHandler(nullptr);
            return true;
        }();
        (void)quiet;
        if (data != nullptr)
            tiff = TIFFClientOpen("picture", "rm", &file, ReadMemory, WriteMemory, SeekMemory, CloseMemory,
                                  SizeMemory, MapMemory, UnmapMemory);
    }
    ~TiffReader() {
        if (tiff != nullptr) TIFFClose(tiff);
    }
};

struct TiffLayout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    bool indexed = false; // palette or grey of 1, 4 or 8 bits, read by scan lines
};

int ReadTiffLayout(TIFF *tiff, TiffLayout *layout) {
    if (tiff == nullptr) return IMG_BAD_DATA;
    TiffLayout l;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l.height))
        return IMG_BAD_DATA;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &l.planar);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric)) l.photometric = PHOTOMETRIC_MINISWHITE;
    if (l.width > uint32_t(kMaxImageSide) || l.height > uint32_t(kMaxImageSide) ||
        !ImageSizeAllowed(l.width, l.height, 32))
        return l.width > 0 && l.height > 0 ? IMG_NO_MEMORY : IMG_BAD_DATA;
    l.indexed = l.samples == 1 && (l.bits == 1 || l.bits == 4 || l.bits == 8) && !TIFFIsTiled(tiff) &&
                (l.photometric == PHOTOMETRIC_PALETTE || l.photometric == PHOTOMETRIC_MINISBLACK ||
                 l.photometric == PHOTOMETRIC_MINISWHITE);
    *layout = l;
    return IMG_OK;
}

int DecodeIndexed(TIFF *tiff, const TiffLayout &l, imgdes *decoded) {
    int status = allocimage(decoded, int(l.width), int(l.height), l.bits);
    if (status != IMG_OK) return status;
    int entries = 1 << l.bits;
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) {
            freeimage(decoded);
            return IMG_BAD_DATA;
        }
        for (int i = 0; i < entries; ++i)
            decoded->palette[i] = RGBQUAD{BYTE(blue[i] >> 8), BYTE(green[i] >> 8), BYTE(red[i] >> 8), 0};
    } else if (l.photometric == PHOTOMETRIC_MINISWHITE) {
        for (int i = 0; i < entries; ++i) {
            auto level = BYTE(255 - i * 255 / (entries - 1));
            decoded->palette[i] = RGBQUAD{level, level, level, 0};
        }
    }
    tmsize_t lineBytes = TIFFScanlineSize(tiff);
    if (lineBytes <= 0 || size_t(lineBytes) < (size_t(l.width) * l.bits + 7) / 8 || lineBytes > (1 << 24)) {
        freeimage(decoded);
        return IMG_BAD_DATA;
    }
    std::vector<BYTE> line(static_cast<size_t>(lineBytes));
    size_t copy = std::min<size_t>(decoded->buffwidth, size_t(lineBytes));
    for (uint32_t y = 0; y < l.height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) {
            freeimage(decoded);
            return IMG_BAD_DATA;
        }
        std::memcpy(RowFromTop(decoded, int(y)), line.data(), copy);
    }
    return IMG_OK;
}

int DecodeRgba(TIFF *tiff, const TiffLayout &l, imgdes *decoded) {
    char message[1024];
    if (!TIFFRGBAImageOK(tiff, message)) return IMG_UNSUPPORTED;
    std::vector<uint32_t> raster;
    raster.resize(size_t(l.width) * size_t(l.height));
    if (!TIFFReadRGBAImageOriented(tiff, l.width, l.height, raster.data(), ORIENTATION_BOTLEFT, 0))
        return IMG_BAD_DATA;
    int status = allocimage(decoded, int(l.width), int(l.height), 24);
    if (status != IMG_OK) return status;
    for (uint32_t y = 0; y < l.height; ++y) {
        BYTE *out = decoded->ibuff + size_t(y) * decoded->buffwidth;
        const uint32_t *in = raster.data() + size_t(y) * l.width;
        for (uint32_t x = 0; x < l.width; ++x) {
            out[3 * x] = BYTE(TIFFGetB(in[x]));
            out[3 * x + 1] = BYTE(TIFFGetG(in[x]));
            out[3 * x + 2] = BYTE(TIFFGetR(in[x]));
        }
    }
    return IMG_OK;
}

} // namespace

int ReadTiffInfo(const BYTE *data, size_t size, ImageFileInfo *info) {
    TiffReader reader(data, size);
    TiffLayout l;
    int status = ReadTiffLayout(reader.tiff, &l);
    if (status != IMG_OK) return status;
    int bits = l.indexed ? l.bits : l.samples >= 4 && l.photometric == PHOTOMETRIC_RGB ? 32 : 24;
    *info = ImageFileInfo{int32_t(l.width), int32_t(l.height), bits, ImageColorCount(bits)};
    return IMG_OK;
}

int DecodeTiff(const BYTE *data, size_t size, imgdes *decoded) {
    TiffReader reader(data, size);
    TiffLayout l;
    int status = ReadTiffLayout(reader.tiff, &l);
    if (status != IMG_OK) return status;
    return l.indexed ? DecodeIndexed(reader.tiff, l, decoded) : DecodeRgba(reader.tiff, l, decoded);
}

int tiffinfo(const char *path, ImageFileInfo *info) { return ReadImageFileInfo(path, info, ReadTiffInfo); }

int loadtif(const char *path, imgdes *image) { return LoadImageFile(path, image, DecodeTiff); }
