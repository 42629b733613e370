// What the imaging modules share: file bytes in and out, decoders over bytes in memory (the file routines and
// the fuzz targets call them), pixel access by colour and the hand-over of a decoded picture to a descriptor.
#pragma once

#include "platform/imaging/imaging.h"

#include <vector>

// Whole files. A file larger than `limit` bytes is refused as IMG_NO_MEMORY.
int ReadImageFile(const char *path, std::vector<BYTE> &bytes, size_t limit = size_t(512) << 20);
int WriteImageFile(const char *path, const std::vector<BYTE> &bytes);

// Decoders over bytes: the info form fills `info`; the decode form allocates `decoded` (empty on entry) at
// the picture's own depth (1, 4, 8 or 24 bits). Both check every size against the bytes really there.
int ReadBmpInfo(const BYTE *data, size_t size, ImageFileInfo *info);
int DecodeBmp(const BYTE *data, size_t size, imgdes *decoded);
int ReadPcxInfo(const BYTE *data, size_t size, ImageFileInfo *info);
int DecodePcx(const BYTE *data, size_t size, imgdes *decoded);
int ReadTgaInfo(const BYTE *data, size_t size, ImageFileInfo *info);
int DecodeTga(const BYTE *data, size_t size, imgdes *decoded);
int ReadBifInfo(const BYTE *data, size_t size, ImageFileInfo *info);
int DecodeBif(const BYTE *data, size_t size, imgdes *decoded);
int ReadTiffInfo(const BYTE *data, size_t size, ImageFileInfo *info);
int DecodeTiff(const BYTE *data, size_t size, imgdes *decoded);
int ReadGifInfo(const BYTE *data, size_t size, ImageFileInfo *info);
int DecodeGif(const BYTE *data, size_t size, imgdes *decoded);
int ReadPngInfo(const BYTE *data, size_t size, ImageFileInfo *info);
int DecodePng(const BYTE *data, size_t size, imgdes *decoded);
// JPEG's own are the public jpeginfofrombuffer and loadjpgfrombuffer.

// Loads a file through a decoder and hands the picture to `image` (PlaceDecodedImage).
int LoadImageFile(const char *path, imgdes *image, int (*decode)(const BYTE *, size_t, imgdes *));
int ReadImageFileInfo(const char *path, ImageFileInfo *info,
                      int (*read)(const BYTE *, size_t, ImageFileInfo *));

// Gives a decoded picture to the caller's descriptor: an empty one takes it over; an allocated one receives
// its pixels over the common area, converted to its depth. `decoded` is freed either way.
int PlaceDecodedImage(imgdes *decoded, imgdes *image);

// Whether a width, height and depth make an image this library keeps (sides and bytes within the limits).
bool ImageSizeAllowed(int64_t width, int64_t height, int bitcount);

inline int ImageWidth(const imgdes *image) { return image->bmh->biWidth; }
inline int ImageHeight(const imgdes *image) { return image->bmh->biHeight; }
inline int ImageBits(const imgdes *image) { return image->bmh->biBitCount; }
inline bool HoldsImage(const imgdes *image) {
    return image != nullptr && image->bmh != nullptr && image->ibuff != nullptr;
}

// The image itself when it has a palette (8 bits or fewer), else a 256-colour copy of it made in reduced,
// which the caller frees. None, with *status set, when the copy cannot be made.
const imgdes *WithPalette(const imgdes *image, imgdes *reduced, int *status);

// Row y counted from the top of the picture.
inline BYTE *RowFromTop(const imgdes *image, int y) {
    return image->ibuff + size_t(ImageHeight(image) - 1 - y) * image->buffwidth;
}

// The colour of pixel x of a row (through the palette for indexed images), and the index of an indexed one.
RGBQUAD PixelColor(const imgdes *image, const BYTE *row, int x);
int PixelIndex(const BYTE *row, int x, int bitcount);
void SetPixelIndex(BYTE *row, int x, int bitcount, int index);
// Stores a colour into a row of a direct-colour image (16, 24 or 32 bits).
void SetPixelColor(BYTE *row, int x, int bitcount, RGBQUAD color);

// Fills an 8-bit (or 1- or 4-bit) image's colour table with a grey ramp.
void SetGreyPalette(imgdes *image);
// An image of more than 8 bits (or of another palette) written to 24 bits, for encoders that want B, G, R.
int ConvertTo24(const imgdes *source, imgdes *converted);

// Nearest palette entry to a colour by a weighted squared distance (weights per red, green, blue), the first
// entry on a tie, exactly as a search of every entry would find it. The colour cube is cut into 32 x 32 x 32
// cells; each cell, on first use, keeps the entries that can be nearest to some colour inside it (those whose
// least distance to the cell is no more than the smallest greatest distance of any entry), so a search looks
// at a few entries only.
class NearestColorFinder {
public:
    NearestColorFinder(const RGBQUAD *palette, int count, int redWeight = 1, int greenWeight = 1,
                       int blueWeight = 1);
    int Find(int red, int green, int blue);

private:
    std::vector<RGBQUAD> palette_;
    int weights_[3];
    std::vector<std::vector<uint8_t>> cells_; // candidate entries by cell; empty until used
    std::vector<bool> built_;
};
