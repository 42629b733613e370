// PNG files, read through libpng from bytes in memory. Palette pictures of 1, 4 or 8 bits load at their own
// depth (2 bits at 8) with their own colours, grey pictures without alpha at 8 bits with a grey ramp,
// everything else at 24 bits (16-bit channels cut to 8, alpha dropped). Transparency is not kept.
#include "platform/imaging/imaging_internal.h"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace {

struct MemoryFile {
    const BYTE *data;
    size_t size;
    size_t position;
};

void ReadMemory(png_structp png, png_bytep out, png_size_t length) {
    auto *f = static_cast<MemoryFile *>(png_get_io_ptr(png));
    if (length > f->size - f->position) png_error(png, "picture cut short");
    std::memcpy(out, f->data + f->position, length);
    f->position += length;
}

void Quiet(png_structp, png_const_charp) {}

void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

struct PngLayout {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    int depth = 0; // of the decoded picture
};

int DecodedDepth(int colorType, int bitDepth) {
    if (colorType == PNG_COLOR_TYPE_PALETTE) return bitDepth == 1 || bitDepth == 4 ? bitDepth : 8;
    if (colorType == PNG_COLOR_TYPE_GRAY) return 8;
    return 24;
}

// Reads the header, or the whole picture into `decoded` when it is given. Only plain data lives in this
// frame across the jump back from libpng's error handler.
int ReadPng(const BYTE *data, size_t size, PngLayout *layout, imgdes *decoded, png_bytep *rows) {
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) return IMG_BAD_DATA;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Quiet);
    if (png == nullptr) return IMG_NO_MEMORY;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return IMG_NO_MEMORY;
    }
    MemoryFile file{data, size, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return IMG_BAD_DATA;
    }
    png_set_user_limits(png, png_uint_32(kMaxImageSide), png_uint_32(kMaxImageSide));
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_read_fn(png, &file, ReadMemory);
    png_read_info(png, info);
    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    layout->bitDepth = png_get_bit_depth(png, info);
    layout->colorType = png_get_color_type(png, info);
    layout->depth = DecodedDepth(layout->colorType, layout->bitDepth);
    if (decoded == nullptr || rows == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        return IMG_OK;
    }
    // The caller allocated `decoded` at width x height x depth and pointed `rows` at its rows, top first.
    if (layout->colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &palette, &count) != 0)
            for (int i = 0; i < count && i < decoded->colors; ++i)
                decoded->palette[i] = RGBQUAD{palette[i].blue, palette[i].green, palette[i].red, 0};
        if (layout->bitDepth == 2) png_set_packing(png);
    } else if (layout->colorType == PNG_COLOR_TYPE_GRAY) {
        if (layout->bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (layout->bitDepth == 16) png_set_strip_16(png);
    } else {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) > decoded->buffwidth) png_error(png, "rows wider than the picture");
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return IMG_OK;
}

} // namespace

int ReadPngInfo(const BYTE *data, size_t size, ImageFileInfo *info) {
    PngLayout l;
    int status = ReadPng(data, size, &l, nullptr, nullptr);
    if (status != IMG_OK) return status;
    if (!ImageSizeAllowed(l.width, l.height, l.depth)) return IMG_NO_MEMORY;
    *info = ImageFileInfo{int32_t(l.width), int32_t(l.height), l.depth, ImageColorCount(l.depth)};
    return IMG_OK;
}

int DecodePng(const BYTE *data, size_t size, imgdes *decoded) {
    PngLayout l;
    int status = ReadPng(data, size, &l, nullptr, nullptr);
    if (status != IMG_OK) return status;
    if (!ImageSizeAllowed(l.width, l.height, l.depth)) return IMG_NO_MEMORY;
    status = allocimage(decoded, int(l.width), int(l.height), l.depth);
    if (status != IMG_OK) return status;
    if (l.colorType == PNG_COLOR_TYPE_PALETTE) std::memset(decoded->palette, 0, size_t(decoded->colors) * 4);
    std::vector<png_bytep> rows(l.height);
    for (png_uint_32 y = 0; y < l.height; ++y) rows[y] = RowFromTop(decoded, int(y));
    status = ReadPng(data, size, &l, decoded, rows.data());
    if (status != IMG_OK) freeimage(decoded);
    return status;
}

int pnginfo(const char *path, ImageFileInfo *info) { return ReadImageFileInfo(path, info, ReadPngInfo); }

int loadpng(const char *path, imgdes *image) { return LoadImageFile(path, image, DecodePng); }
