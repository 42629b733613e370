// JPEG pictures in files and in memory, through libjpeg-turbo. Grey pictures load as 8-bit images with a grey
// ramp, colour pictures (CMYK ones too) at 24 bits. Writing codes grey-ramp 8-bit images as grey, everything
// else as colour (4:4:4 at quality 90 and above, 4:2:0 below).
#include "platform/imaging/imaging_internal.h"

#include "platform/memory.h"

#include <cstring>
#include <turbojpeg.h>
#include <vector>

namespace {

// Owns the decompression handle for one call, so every early return releases it. The handle is
// null when creation fails, and callers test that before using it.
struct Decompressor {
    tjhandle handle = tjInitDecompress();
    ~Decompressor() {
        if (handle != nullptr) tjDestroy(handle);
    }
};

// Owns the compression handle and the buffer that tjCompress2 allocates into `out`. The buffer
// belongs to TurboJPEG and must go back through tjFree, so callers copy the bytes out while this
// object is still alive.
struct Compressor {
    tjhandle handle = tjInitCompress();
    unsigned char *out = nullptr;
    ~Compressor() {
        if (out != nullptr) tjFree(out);
        if (handle != nullptr) tjDestroy(handle);
    }
};

// Parses the header alone, without decoding pixels. Sizes above 0xFFFFFFFF are refused because the
// length is cast to unsigned long, which is 32 bits on Windows and would silently lose the upper
// part.
int ReadHeader(tjhandle handle, const BYTE *data, size_t size, int *width, int *height, int *colorspace) {
    if (data == nullptr || size < 4 || size > 0xFFFFFFFFu) return IMG_BAD_DATA;
    int subsampling = 0;
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), width, height, &subsampling,
                            colorspace) != 0)
        return IMG_BAD_DATA;
    // Checked at 24 bits even for grey pictures, and before anything is allocated, since the sides
    // come straight from the file.
    if (!ImageSizeAllowed(*width, *height, 24)) return IMG_NO_MEMORY;
    return IMG_OK;
}

// True only when entry i is the grey (i, i, i), so that a pixel's index is also its brightness. A
// reversed ramp or any other palette fails and is coded as colour.
bool IsGreyRamp(const imgdes *image) {
    if (ImageBits(image) != 8) return false;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD &c = image->palette[i];
        if (c.rgbRed != i || c.rgbGreen != i || c.rgbBlue != i) return false;
    }
    return true;
}

// Codes the image; `out` and `outSize` are the compressor's buffer.
int Encode(Compressor &compressor, const imgdes *image, int quality, unsigned long *outSize) {
    if (!HoldsImage(image)) return IMG_NO_IMAGE;
    if (quality < 1 || quality > 100) return IMG_BAD_RANGE;
    if (compressor.handle == nullptr) return IMG_NO_MEMORY;
    int width = ImageWidth(image), height = ImageHeight(image);
    // DIB rows are stored from the bottom up; without this flag the picture would be written
    // upside down.
    int flags = TJFLAG_BOTTOMUP;
    int status;
    if (IsGreyRamp(image)) {
        // The indices go in directly as grey samples, which is right only because IsGreyRamp has
        // shown that index and brightness agree.
        status = tjCompress2(compressor.handle, image->ibuff, width, int(image->buffwidth), height, TJPF_GRAY,
                             &compressor.out, outSize, TJSAMP_GRAY, quality, flags);
    } else {
        // Stays empty when the image already has 24 bits, yet the freeimage below runs on both
        // paths.
        imgdes converted;
        const imgdes *source = image;
        if (ImageBits(image) != 24) {
            int converting = ConvertTo24(image, &converted);
            if (converting != IMG_OK) return converting;
            source = &converted;
        }
        // Quality 90 keeps colour at full resolution; 89 already halves it in both directions.
        status =
            tjCompress2(compressor.handle, source->ibuff, width, int(source->buffwidth), height, TJPF_BGR,
                        &compressor.out, outSize, quality >= 90 ? TJSAMP_444 : TJSAMP_420, quality, flags);
        freeimage(&converted);
    }
    // Any failure of the coder, whatever its cause, is reported as IMG_NO_MEMORY.
    return status == 0 ? IMG_OK : IMG_NO_MEMORY;
}

// Four-channel pictures hold ink amounts stored inverted (255 no ink), as print programs write them: each
// colour channel is its value scaled by the black one.
int DecodeCmyk(Decompressor &decompressor, const BYTE *data, size_t size, imgdes *decoded) {
    int width = 0, height = 0, colorspace = 0;
    int status = ReadHeader(decompressor.handle, data, size, &width, &height, &colorspace);
    if (status != IMG_OK) return status;
    // ReadHeader checked three bytes per pixel, but the ink buffer below takes four, so the limit
    // is tested again at 32 bits.
    if (!ImageSizeAllowed(width, height, 32)) return IMG_NO_MEMORY;
    std::vector<BYTE> inks(size_t(width) * size_t(height) * 4);
    // A pitch of 0 means rows packed at width * 4 bytes. There is no bottom-up flag here, so the
    // rows come top first and are paired with RowFromTop below. Warnings are tolerated; only a
    // fatal error gives up.
    if (tjDecompress2(decompressor.handle, data, static_cast<unsigned long>(size), inks.data(), width, 0,
                      height, TJPF_CMYK, TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(decompressor.handle) == TJERR_FATAL)
        return IMG_BAD_DATA;
    status = allocimage(decoded, width, height, 24);
    if (status != IMG_OK) return status;
    for (int y = 0; y < height; ++y) {
        const BYTE *in = inks.data() + size_t(y) * size_t(width) * 4;
        BYTE *out = RowFromTop(decoded, y);
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            // Yellow gives blue, magenta green and cyan red, in the B, G, R order of a DIB. With
            // yellow 200 and black 100, blue is 200 * 100 / 255 = 78; a black value of 255 leaves
            // the colour unchanged.
            out[0] = BYTE(in[2] * in[3] / 255);
            out[1] = BYTE(in[1] * in[3] / 255);
            out[2] = BYTE(in[0] * in[3] / 255);
        }
    }
    return IMG_OK;
}

// Allocates `decoded` only once the header has been accepted and frees it again on a fatal error,
// so a failing call leaves the caller no picture to release.
int DecodeJpeg(const BYTE *data, size_t size, imgdes *decoded) {
    Decompressor decompressor;
    if (decompressor.handle == nullptr) return IMG_NO_MEMORY;
    int width = 0, height = 0, colorspace = 0;
    int status = ReadHeader(decompressor.handle, data, size, &width, &height, &colorspace);
    if (status != IMG_OK) return status;
    bool grey = colorspace == TJCS_GRAY;
    // TurboJPEG does not convert four-channel pictures to RGB, so these take a separate route that
    // reads the header again and mixes the inks itself.
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)
        return DecodeCmyk(decompressor, data, size, decoded);
    status = allocimage(decoded, width, height, grey ? 8 : 24);
    if (status != IMG_OK) return status;
    // Progressive pictures with absurd numbers of scans are refused rather than decoded for ever.
    if (tjDecompress2(decompressor.handle, data, static_cast<unsigned long>(size), decoded->ibuff, width,
                      int(decoded->buffwidth), height, grey ? TJPF_GRAY : TJPF_BGR,
                      TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(decompressor.handle) == TJERR_FATAL) {
        freeimage(decoded);
        return IMG_BAD_DATA;
    }
    return IMG_OK; // a warning (a picture cut short) keeps what was decoded
}

} // namespace

// Needs only the header, and leaves `info` untouched on failure.
int jpeginfofrombuffer(const BYTE *data, size_t bytes, ImageFileInfo *info) {
    if (info == nullptr) return IMG_BAD_RANGE;
    Decompressor decompressor;
    if (decompressor.handle == nullptr) return IMG_NO_MEMORY;
    int width = 0, height = 0, colorspace = 0;
    int status = ReadHeader(decompressor.handle, data, bytes, &width, &height, &colorspace);
    if (status != IMG_OK) return status;
    // Must agree with the depth DecodeJpeg allocates: 8 for grey, 24 for everything else,
    // four-channel pictures included.
    int bits = colorspace == TJCS_GRAY ? 8 : 24;
    *info = ImageFileInfo{width, height, bits, bits == 8 ? 256 : 0};
    return IMG_OK;
}

int loadjpgfrombuffer(const BYTE *data, size_t bytes, imgdes *image) {
    if (image == nullptr) return IMG_BAD_RANGE;
    imgdes decoded;
    int status = DecodeJpeg(data, bytes, &decoded);
    if (status != IMG_OK) return status;
    // `decoded` is not freed here because PlaceDecodedImage either hands it over or frees it.
    return PlaceDecodedImage(&decoded, image);
}

int jpeginfo(const char *path, ImageFileInfo *info) {
    return ReadImageFileInfo(path, info, jpeginfofrombuffer);
}

int loadjpg(const char *path, imgdes *image) { return LoadImageFile(path, image, DecodeJpeg); }

// The whole picture is coded in memory first, so a coding failure never touches the file at
// `path`.
int savejpg(const char *path, const imgdes *image, int quality) {
    Compressor compressor;
    unsigned long size = 0;
    int status = Encode(compressor, image, quality, &size);
    if (status != IMG_OK) return status;
    std::vector<BYTE> file(compressor.out, compressor.out + size);
    return WriteImageFile(path, file);
}

// On success the caller owns the returned block. After the first check the result is cleared, so
// each failure below leaves it null.
int savejpgtobuffer(HGLOBAL *jpeg, const imgdes *image, int quality) {
    if (jpeg == nullptr) return IMG_BAD_RANGE;
    *jpeg = nullptr;
    Compressor compressor;
    unsigned long size = 0;
    int status = Encode(compressor, image, quality, &size);
    if (status != IMG_OK) return status;
    // A movable block is a handle and not an address, so it has to be locked for the copy and
    // unlocked before it is handed out.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block == nullptr) return IMG_NO_MEMORY;
    std::memcpy(GlobalLock(block), compressor.out, size);
    GlobalUnlock(block);
    *jpeg = block;
    return IMG_OK;
}
