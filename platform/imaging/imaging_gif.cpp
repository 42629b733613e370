// GIF files through giflib. Reading takes the first picture of the file onto the logical screen (filled with
// the background colour), at 8 bits with the picture's own colour map or else the file's. Writing stores one
// picture with a colour map of 2, 16 or 256 entries; images of more than 8 bits are reduced to 256 colours.
#include "platform/imaging/imaging_internal.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>
#include <vector>

namespace {

// Refers to the caller's bytes without owning them; position moves forward as giflib asks for
// data.
struct MemoryFile {
    const BYTE *data;
    size_t size;
    size_t position = 0;
};

// Near the end it hands over what is left and returns that shorter count, and 0 once nothing
// remains. giflib takes a short count as a read error.
int ReadMemory(GifFileType *gif, GifByteType *buffer, int length) {
    auto *f = static_cast<MemoryFile *>(gif->UserData);
    if (length <= 0 || f->position >= f->size) return 0;
    size_t n = std::min(size_t(length), f->size - f->position);
    std::memcpy(buffer, f->data + f->position, n);
    f->position += n;
    return int(n);
}

// Closes the giflib handle on every return path of its users. giflib keeps the address of file, so
// a reader must not be copied or moved while open.
struct GifReader {
    MemoryFile file;
    GifFileType *gif = nullptr;
    GifReader(const BYTE *data, size_t size) : file{data, size} {
        int error = 0;
        // DGifOpen already reads the header and screen size through ReadMemory. If that fails, gif
        // stays null, which ReadScreen turns into bad data.
        if (data != nullptr) gif = DGifOpen(&file, ReadMemory, &error);
    }
    ~GifReader() {
        int error = 0;
        if (gif != nullptr) DGifCloseFile(gif, &error);
    }
};

// The writer's output: bytes appended to the file in memory.
int AppendGifBytes(GifFileType *gif, const GifByteType *bytes, int length) {
    if (length <= 0) return 0;
    auto *file = static_cast<std::vector<BYTE> *>(gif->UserData);
    file->insert(file->end(), bytes, bytes + length);
    return length;
}

// The size comes from the logical screen, not from the first picture, so ReadGifInfo and DecodeGif
// agree on it.
int ReadScreen(GifFileType *gif, int32_t *width, int32_t *height) {
    if (gif == nullptr) return IMG_BAD_DATA;
    *width = gif->SWidth;
    *height = gif->SHeight;
    if (!ImageSizeAllowed(*width, *height, 8))
        return *width > 0 && *height > 0 ? IMG_NO_MEMORY : IMG_BAD_DATA;
    return IMG_OK;
}

// Expects an 8-bit image, whose table has 256 entries. Entries the map lacks become black.
void FillColors(imgdes *image, const ColorMapObject *map) {
    if (map == nullptr || map->Colors == nullptr) return; // the grey ramp stays
    std::memset(image->palette, 0, 256 * sizeof(RGBQUAD));
    for (int i = 0; i < map->ColorCount && i < 256; ++i)
        image->palette[i] = RGBQUAD{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
}

} // namespace

int ReadGifInfo(const BYTE *data, size_t size, ImageFileInfo *info) {
    GifReader reader(data, size);
    int32_t width = 0, height = 0;
    int status = ReadScreen(reader.gif, &width, &height);
    if (status != IMG_OK) return status;
    *info = ImageFileInfo{width, height, 8, 256};
    return IMG_OK;
}

// Once the screen has been allocated the result is IMG_OK, even if the records after it are
// damaged or hold no picture; the background then shows where no row arrived.
int DecodeGif(const BYTE *data, size_t size, imgdes *decoded) {
    GifReader reader(data, size);
    int32_t width = 0, height = 0;
    int status = ReadScreen(reader.gif, &width, &height);
    if (status != IMG_OK) return status;
    GifFileType *gif = reader.gif;
    status = allocimage(decoded, width, height, 8);
    if (status != IMG_OK) return status;
    // The file's map goes in first; a map belonging to the picture replaces it further down.
    FillColors(decoded, gif->SColorMap);
    // The background is an index, one byte a pixel. It remains visible where the picture is
    // smaller than the screen.
    for (int y = 0; y < height; ++y)
        std::memset(RowFromTop(decoded, y), gif->SBackGroundColor, size_t(width));
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE) break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
            // An extension's data blocks have to be read through before the next record can be
            // found. giflib sets block to null after the last one.
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) break;
            // A block still set means the inner loop stopped on an error, so the outer loop has to
            // stop as well.
            if (block != nullptr) break;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) break;
        const GifImageDesc &frame = gif->Image;
        if (frame.Width <= 0 || frame.Height <= 0 || frame.Width > 65535 || frame.Height > 65535) break;
        if (frame.ColorMap != nullptr) FillColors(decoded, frame.ColorMap);
        std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
        // Interlaced pictures come in four passes: every 8th row from 0, every 8th from 4, every 4th from 2,
        // every 2nd from 1.
        static const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        int passes = frame.Interlace ? 4 : 1;
        bool failed = false;
        // For 10 interlaced rows the passes fill 0 8, then 4, then 2 6, then 1 3 5 7 9. Without
        // interlacing there is one pass from row 0 in steps of 1.
        for (int pass = 0; pass < passes && !failed; ++pass) {
            int start = frame.Interlace ? starts[pass] : 0, step = frame.Interlace ? steps[pass] : 1;
            for (int row = start; row < frame.Height; row += step) {
                if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
                    failed = true;
                    break;
                }
                int y = frame.Top + row;
                // Skipped after its line has been decoded, since lines come from the stream in
                // order and each must be read to reach the next.
                if (y < 0 || y >= height) continue;
                BYTE *out = RowFromTop(decoded, y);
                for (int x = 0; x < frame.Width; ++x) {
                    int column = frame.Left + x;
                    // The picture may reach past the screen on either side; those pixels are
                    // dropped.
                    if (column >= 0 && column < width) out[column] = line[size_t(x)];
                }
            }
        }
        break; // the first picture only; a picture cut short keeps the rows that came
    }
    return IMG_OK;
}

int gifinfo(const char *path, ImageFileInfo *info) { return ReadImageFileInfo(path, info, ReadGifInfo); }

int loadgif(const char *path, imgdes *image) { return LoadImageFile(path, image, DecodeGif); }

int savegif(const char *path, const imgdes *image) {
    if (!HoldsImage(image)) return IMG_NO_IMAGE;
    if (path == nullptr) return IMG_BAD_OPEN;
    // GIF stores its sides in 16 bits.
    if (ImageWidth(image) > 65535 || ImageHeight(image) > 65535) return IMG_BAD_RANGE;
    imgdes reduced;
    int status = IMG_OK;
    // source may point to the caller's image or to reduced, so reduced must stay alive until the
    // last row has been read.
    const imgdes *source = WithPalette(image, &reduced, &status);
    if (!source) return status;
    int bits = ImageBits(source), width = ImageWidth(source), height = ImageHeight(source);
    int error = 0;
    std::vector<BYTE> file; // the whole file, written in one step at the end
    GifFileType *gif = EGifOpen(&file, AppendGifBytes, &error);
    if (gif == nullptr) {
        freeimage(&reduced);
        return IMG_BAD_OPEN;
    }
    std::vector<GifColorType> colors(size_t(source->colors));
    for (int i = 0; i < source->colors; ++i)
        colors[size_t(i)] =
            GifColorType{source->palette[i].rgbRed, source->palette[i].rgbGreen, source->palette[i].rgbBlue};
    // GifMakeMapObject takes counts that are powers of two, which 2, 16 and 256 are.
    ColorMapObject *map = GifMakeMapObject(source->colors, colors.data());
    // The calls run in the order of the file and stop at the first failure, which also skips the
    // row loop. The colours go in as the file's map, so the picture has none of its own.
    bool ok = map != nullptr && EGifPutScreenDesc(gif, width, height, bits, 0, map) != GIF_ERROR &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_ERROR;
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int y = 0; ok && y < height; ++y) {
        const BYTE *in = RowFromTop(source, y);
        // giflib takes one index per byte, so 1- and 4-bit rows are unpacked first.
        for (int x = 0; x < width; ++x) line[size_t(x)] = GifPixelType(PixelIndex(in, x, bits));
        ok = EGifPutLine(gif, line.data(), width) != GIF_ERROR;
    }
    // Closing writes the end of the file into the vector, so it must come before WriteImageFile,
    // and its failure counts as a failed save.
    if (EGifCloseFile(gif, &error) == GIF_ERROR) ok = false;
    // giflib keeps its own copy of the map, so this one is freed separately.
    if (map != nullptr) GifFreeMapObject(map);
    freeimage(&reduced);
    // After an encoding error nothing is written, and a file already at the path stays as it was.
    return ok ? WriteImageFile(path, file) : IMG_BAD_WRITE;
}
