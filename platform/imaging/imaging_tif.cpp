// TIFF files, read from bytes in memory (the first picture of the file) through the TIFF reader's module
// (libql_tiff.so over libtiff), loaded with the first TIFF picture. Palette and grey pictures of 1, 4 or 8
// bits in strips load at their own depth with their own colours; every other kind loads at 24 bits. Every
// size is checked here before the module is asked to decode; without the module no TIFF picture loads.
#include "platform/imaging/imaging_internal.h"
#include "platform/imaging/tiff_module.h"
#include "platform/modules/program_modules.h"

namespace {

const TiffTable *LoadTiffReader() {
    return static_cast<const TiffTable *>(
        LoadProgramModuleTable(kTiffModuleFile, kTiffModuleExport, kTiffModuleVersion, sizeof(TiffTable)));
}

int ImagingStatus(int tiffStatus) {
    return tiffStatus == kTiffOk ? IMG_OK : tiffStatus == kTiffUnsupported ? IMG_UNSUPPORTED : IMG_BAD_DATA;
}

// The layout of the first picture, its sizes checked against what an image may hold.
int ReadLayout(const TiffTable *reader, const BYTE *data, size_t size, TiffLayout *layout) {
    if (!reader) return IMG_UNSUPPORTED;
    if (!data) return IMG_BAD_DATA;
    int status = ImagingStatus(reader->readLayout(data, size, layout));
    if (status != IMG_OK) return status;
    if (layout->width > uint32_t(kMaxImageSide) || layout->height > uint32_t(kMaxImageSide) ||
        !ImageSizeAllowed(layout->width, layout->height, 32))
        return layout->width > 0 && layout->height > 0 ? IMG_NO_MEMORY : IMG_BAD_DATA;
    return IMG_OK;
}

BYTE *ImageRow(void *context, uint32_t yFromTop) {
    return RowFromTop(static_cast<imgdes *>(context), int(yFromTop));
}

} // namespace

int ReadTiffInfo(const BYTE *data, size_t size, ImageFileInfo *info) {
    TiffLayout l;
    int status = ReadLayout(LoadTiffReader(), data, size, &l);
    if (status != IMG_OK) return status;
    *info = ImageFileInfo{int32_t(l.width), int32_t(l.height), l.infoBits, ImageColorCount(l.infoBits)};
    return IMG_OK;
}

int DecodeTiff(const BYTE *data, size_t size, imgdes *decoded) {
    const TiffTable *reader = LoadTiffReader();
    TiffLayout l;
    int status = ReadLayout(reader, data, size, &l);
    if (status != IMG_OK) return status;
    status = allocimage(decoded, int(l.width), int(l.height), l.bits);
    if (status != IMG_OK) return status;
    TiffRows rows{decoded, ImageRow, decoded->buffwidth, reinterpret_cast<uint8_t *>(decoded->palette)};
    status = ImagingStatus(reader->decode(data, size, &l, &rows));
    if (status != IMG_OK) freeimage(decoded);
    return status;
}

int tiffinfo(const char *path, ImageFileInfo *info) { return ReadImageFileInfo(path, info, ReadTiffInfo); }

int loadtif(const char *path, imgdes *image) { return LoadImageFile(path, image, DecodeTiff); }
