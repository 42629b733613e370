// Makes the seeds of the picture decoders' fuzz targets: small pictures of each kind and depth written by the
// imaging library's own writers (TIFFs by libtiff, PNGs by Qt), plus run-length coded BMP and TGA pictures
// built by hand. Run from the repository: make_picture_seeds tests/fuzz/corpus
#include "platform/imaging/imaging_internal.h"

#include <QImage>

#include <string>
#include <sys/stat.h>
#include <tiffio.h>

namespace {

// The caller owns the image and releases it with freeimage. Indexed pixels are taken modulo the
// colour count, so no index falls outside the palette; deeper pictures compute a colour from the
// position, whose largest parts at 5 x 3 (160, 120 and 72) still fit a byte.
imgdes Pattern(int width, int height, int bits) {
    imgdes image;
    allocimage(&image, width, height, bits);
    for (int i = 0; i < image.colors; ++i)
        image.palette[i] = RGBQUAD{BYTE(i * 37), BYTE(255 - i), BYTE(i * 91), 0};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE *row = RowFromTop(&image, y);
            if (bits <= 8)
                SetPixelIndex(row, x, bits, (x + 3 * y) % image.colors);
            else
                SetPixelColor(row, x, bits, RGBQUAD{BYTE(x * 40), BYTE(y * 60), BYTE(x * y * 9), 0});
        }
    return image;
}

void Tiff(const std::string &path, bool palette, uint16_t compression) {
    TIFF *tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 5);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, palette ? 1 : 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, palette ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    // Two rows a strip split the three rows into a full strip and a short last one of a single
    // row.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
    uint16_t map[256];
    // TIFF colour maps hold 16-bit values: times 257 stretches 0..255 over the whole range, 255
    // becoming 65535.
    for (int i = 0; i < 256; ++i) map[i] = uint16_t(i * 257);
    if (palette) TIFFSetField(tiff, TIFFTAG_COLORMAP, map, map, map);
    // Five pixels of three samples fill the line; the palette picture uses just the first five
    // bytes, as indices.
    BYTE line[15];
    for (uint32_t y = 0; y < 3; ++y) {
        for (int i = 0; i < 15; ++i) line[i] = BYTE(i * 17 + y);
        TIFFWriteScanline(tiff, line, y, 0);
    }
    TIFFClose(tiff);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    std::string root = argv[1];
    // Folders that exist already are left as they are, but the root itself must exist, since mkdir
    // makes one level only.
    for (const char *name : {"bmp", "pcx", "tga", "gif", "bif", "jpeg", "tiff", "png"})
        mkdir((root + "/" + name).c_str(), 0755);
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        imgdes image = Pattern(5, 3, bits);
        std::string b = std::to_string(bits);
        savebmp((root + "/bmp/" + b + ".bmp").c_str(), &image, 0);
        if (bits != 16 && bits != 32) savepcx((root + "/pcx/" + b + ".pcx").c_str(), &image);
        if (bits >= 8) savetga((root + "/tga/" + b + ".tga").c_str(), &image, 0);
        if (bits == 8 || bits == 1) savegif((root + "/gif/" + b + ".gif").c_str(), &image);
        if (bits == 24) savejpg((root + "/jpeg/colour.jpg").c_str(), &image, 50);
        if (bits == 8) savebif((root + "/bif/grey.bif").c_str(), &image);
        freeimage(&image);
    }
    imgdes grey;
    allocimage(&grey, 5, 3, 8);
    savejpg((root + "/jpeg/grey.jpg").c_str(), &grey, 100);
    freeimage(&grey);
    // 4 x 3 RLE8: a run, an absolute run, a delta, the end of the picture.
    std::vector<BYTE> bmp(14 + 40 + 16, 0);
    bmp[0] = 'B', bmp[1] = 'M';
    // The pixels start after the two headers and four palette entries of 4 bytes, at 14 + 40 + 16
    // = 70.
    bmp[10] = BYTE(bmp.size());
    bmp[14] = 40, bmp[18] = 4, bmp[22] = 3, bmp[26] = 1, bmp[28] = 8, bmp[30] = 1, bmp[46] = 4;
    // Rows run bottom-up: 4,1 fills the first with index 1; 0,3 copies 2,3,2 and a pad byte that
    // keeps the data even; 0,2,1,0 moves one pixel right, 1,3 sets that pixel, and 0,1 ends the
    // picture with pixels still unset.
    for (BYTE b : {4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 0, 0, 0, 2, 1, 0, 1, 3, 0, 1}) bmp.push_back(b);
    WriteImageFile((root + "/bmp/rle8.bmp").c_str(), bmp);
    // 3 x 2 run-length true colour, top-down.
    std::vector<BYTE> tga(18, 0);
    tga[2] = 10, tga[12] = 3, tga[14] = 2, tga[16] = 24, tga[17] = 0x20;
    // 0x83 repeats one red pixel (stored blue, green, red) 4 times, running over the end of the
    // 3-pixel row; 0x01 then brings 2 literal pixels, making the 6 of 3 x 2.
    for (BYTE b : {0x83, 0, 0, 255, 0x01, 255, 0, 0, 0, 255, 0}) tga.push_back(b);
    WriteImageFile((root + "/tga/rle24.tga").c_str(), tga);
    Tiff(root + "/tiff/palette.tif", true, COMPRESSION_NONE);
    Tiff(root + "/tiff/rgb-lzw.tif", false, COMPRESSION_LZW);
    for (QImage::Format format : {QImage::Format_Mono, QImage::Format_Indexed8, QImage::Format_Grayscale8,
                                  QImage::Format_RGB888, QImage::Format_ARGB32}) {
        QImage image(5, 3, format);
        image.fill(0);
        // The colour tables must be set before setPixel, which takes an index in these two formats
        // and refuses one outside the table.
        if (format == QImage::Format_Indexed8) image.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 0)});
        if (format == QImage::Format_Mono) image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        // Only the middle row is drawn. In the ARGB32 picture qRgb makes it opaque while the rows
        // filled with 0 stay transparent, so the PNG carries real alpha.
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, 1,
                           format == QImage::Format_Mono || format == QImage::Format_Indexed8
                               ? 1
                               : qRgb(x * 50, 9, 200));
        image.save(QString::fromStdString(root + "/png/" + std::to_string(int(format)) + ".png"), "PNG");
    }
    return 0;
}
