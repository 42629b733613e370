// The imaging library: picture files (bmp, tif, jpg, gif, pcx, tga, bif; png read only), JPEG in memory,
// conversion to and from packed DIBs, colour reduction to a palette and colour matching. Every routine works
// on an image descriptor owned by the caller and returns 0 for success or a negative IMG_ code.
//
// An image is a packed DIB in one system memory block: a BITMAPINFOHEADER, its colour table (2^bits entries
// for 1, 4 and 8 bits, none above) and bottom-up rows of `buffwidth` bytes (a multiple of 4). Images of 1, 4,
// 8, 16 (5-5-5), 24 (B, G, R) and 32 (B, G, R, x) bits are kept. A descriptor made by `setupimgdes`
// describes memory it does not own, and `freeimage` leaves that memory alone. `copyimgdes` makes a second
// owner of the same block: an image moved into another descriptor is freed through either, and freeing both
// is harmless (the second free finds the block gone and does nothing).
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/types.h"

#include <cstddef>

// Results. 0 is success; callers stop on anything else and free what they allocated.
constexpr int IMG_OK = 0;
constexpr int IMG_BAD_RANGE = -1;   // a size, depth or argument the routine cannot take
constexpr int IMG_NO_MEMORY = -2;   // memory failed, or the picture is larger than any image allowed
constexpr int IMG_BAD_OPEN = -3;    // the file cannot be opened or created
constexpr int IMG_BAD_DATA = -4;    // the bytes are not a picture of the kind, or they lie about themselves
constexpr int IMG_BAD_WRITE = -5;   // the file could not be written completely
constexpr int IMG_UNSUPPORTED = -6; // a picture of the kind that this library does not read
constexpr int IMG_NO_IMAGE = -7;    // the descriptor holds no image

// The largest image kept: each side at most 32767 pixels and the rows at most 256 MiB.
constexpr int32_t kMaxImageSide = 32767;
constexpr size_t kMaxImageBytes = size_t(256) << 20;

struct imgdes {
    BYTE *ibuff = nullptr;   // the first byte of the rows (the bottom row)
    UINT stx = 0, sty = 0;   // the area of interest: whole image by default
    UINT endx = 0, endy = 0; // inclusive
    UINT buffwidth = 0;      // bytes per row
    RGBQUAD *palette = nullptr;
    int colors = 0;                  // entries in the colour table
    BITMAPINFOHEADER *bmh = nullptr; // width, height and bit count of the image
    HGLOBAL hBitmap = nullptr;       // the block holding the packed DIB when the descriptor owns it
};

// What an info routine tells of a file: its size and depth (bits per pixel as stored, e.g. 16 for a
// 16-bit BMP); `colors` is the number of colour table entries (0 for direct colour).
struct ImageFileInfo {
    int32_t width = 0;
    int32_t height = 0;
    int bitcount = 0;
    int colors = 0;
};

// Descriptor and packed DIB conversions.
int allocimage(imgdes *image, int width, int height, int bppixel);
void freeimage(imgdes *image);
int setupimgdes(BYTE *dib, size_t bytes, imgdes *image);      // a descriptor over the DIB's own memory
int copyimgdes(const imgdes *source, imgdes *destination);    // destination describes the same image
int dibtoimage(const BYTE *dib, size_t bytes, imgdes *image); // copies; allocates when image is empty
int imagetodib(const imgdes *image, HGLOBAL *dib);            // a new block holding a packed DIB

// Colour table entries of an image of a bit count (row bytes are the drawing calls' DibRowBytes).
int ImageColorCount(int bitcount);

// Picture files. A loader fills an allocated descriptor: pixels outside the file are left alone, pixels
// outside the image are dropped, and colours are converted to the descriptor's depth (reduced to a palette
// when it is 8 bits or fewer). A loader given an empty descriptor allocates the image at the file's depth.
int bmpinfo(const char *path, ImageFileInfo *info);
int tiffinfo(const char *path, ImageFileInfo *info);
int jpeginfo(const char *path, ImageFileInfo *info);
int pcxinfo(const char *path, ImageFileInfo *info);
int tgainfo(const char *path, ImageFileInfo *info);
int gifinfo(const char *path, ImageFileInfo *info);
int bifinfo(const char *path, ImageFileInfo *info);
int pnginfo(const char *path, ImageFileInfo *info);
int loadbmp(const char *path, imgdes *image);
int loadtif(const char *path, imgdes *image);
int loadjpg(const char *path, imgdes *image);
int loadpcx(const char *path, imgdes *image);
int loadbif(const char *path, imgdes *image);
int loadtga(const char *path, imgdes *image);
int loadgif(const char *path, imgdes *image);
int loadpng(const char *path, imgdes *image);

// JPEG in memory.
int jpeginfofrombuffer(const BYTE *data, size_t bytes, ImageFileInfo *info);
int loadjpgfrombuffer(const BYTE *data, size_t bytes, imgdes *image);
int savejpgtobuffer(HGLOBAL *jpeg, const imgdes *image, int quality); // block holds exactly the JPEG bytes

// Writers. `savebmp` and `savetga` take compression 0 (none); a JPEG quality runs from 1 to 100. An image
// of more than 8 bits is reduced to 256 colours for GIF; BIF keeps the grey level of each pixel.
int savebmp(const char *path, const imgdes *image, int compression);
int savejpg(const char *path, const imgdes *image, int quality);
int savegif(const char *path, const imgdes *image);
int savepcx(const char *path, const imgdes *image);
int savebif(const char *path, const imgdes *image);
int savetga(const char *path, const imgdes *image, int compression);

// Colour reduction: an 8-bit image of at most `colors` colours with its own palette. An image of that many
// colours or fewer keeps every colour exactly; the result depends only on the pixels. The destination is
// allocated when empty, else it must be 8 bits and is filled over the common area.
int convertrgbtopal(int colors, const imgdes *source, imgdes *destination);

// Colour matching: the source's pixels written into the destination as indices of the destination's own
// palette (or as colours, when the destination has none). Mode 1: nearest colour; mode 2: nearest by a
// distance weighted for the eye (red 3, green 4, blue 2); mode 3: nearest with error diffusion (Floyd and
// Steinberg). In modes 1 and 2 a colour the palette holds maps to its first entry of that colour; a picture
// made only of palette colours is kept exactly in every mode.
int matchcolorimage(const imgdes *source, imgdes *destination);
int matchcolorimageex(const imgdes *source, imgdes *destination, int mode);

// Palettes of the drawing calls. victowinpal makes a new palette of the image's colours (of the 256 its
// reduction would use, above 8 bits); wintovicpal gives an indexed image the palette's colours, entries past
// the palette's end black (a direct-colour image is left as it is).
int victowinpal(const imgdes *image, HPALETTE *palette);
int wintovicpal(HPALETTE palette, imgdes *image);
