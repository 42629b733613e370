// Pictures of the less common kinds: CMYK JPEGs checked against Qt's reader.
#include "tests/platform/imaging_pictures.h"

#include "core/byteorder.h"

#include <QImage>
#include <turbojpeg.h>

#include <cstring>

namespace {

// Compresses a small CMYK picture in memory with TurboJPEG, gives the same JPEG bytes to the
// imaging loader and to QImage, and compares the two results pixel by pixel. The header is read
// before the picture is loaded and must already report 24 bits, although the file holds four
// channels.
TEST(ImagingKinds, CmykJpegsLoadAsQtReadsThem) {
    // Four-channel pictures as print programs write them; Qt's reader gives the reference colours.
    const int width = 16, height = 8;
    std::vector<BYTE> cmyk(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE *p = &cmyk[(size_t(y) * width + size_t(x)) * 4];
            // No ramp wraps in a BYTE: x * 16 ends at 240 for x = 15, and 255 - y * 30 ends at 45
            // for y = 7.
            p[0] = BYTE(x * 16), p[1] = BYTE(255 - y * 30), p[2] = BYTE(128), p[3] = BYTE(x < 8 ? 255 : 120);
        }
    tjhandle compressor = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(
        tjCompress2(compressor, cmyk.data(), width, 0, height, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 100, 0),
        0);
    std::vector<BYTE> bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(compressor);

    ImageFileInfo info;
    ASSERT_EQ(jpeginfofrombuffer(bytes.data(), bytes.size(), &info), IMG_OK);
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.bitcount, 24);
    imgdes image;
    ASSERT_EQ(loadjpgfrombuffer(bytes.data(), bytes.size(), &image), IMG_OK);
    QImage reference = QImage::fromData(bytes.data(), int(bytes.size()), "JPG");
    ASSERT_FALSE(reference.isNull());
    int worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            RGBQUAD ours = PixelColor(&image, RowFromTop(&image, y), x);
            QRgb theirs = reference.pixel(x, y);
            // Keeps the largest difference of any channel at any pixel, so one check after the
            // loops covers the whole picture.
            worst =
                std::max({worst, std::abs(ours.rgbRed - qRed(theirs)),
                          std::abs(ours.rgbGreen - qGreen(theirs)), std::abs(ours.rgbBlue - qBlue(theirs))});
        }
    EXPECT_LE(worst, 1);
    freeimage(&image);
}

} // namespace
