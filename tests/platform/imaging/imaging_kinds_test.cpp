// Pictures of the less common kinds: CMYK JPEGs checked against Qt's reader, TGAs stored right to left, and
// packed DIBs and BMPs whose colour table is shorter or longer than their depth allows.
#include "tests/platform/imaging/imaging_pictures.h"

#include "platform/byteorder.h"

#include <QImage>
#include <turbojpeg.h>

#include <cstring>

namespace {

TEST(ImagingKinds, CmykJpegsLoadAsQtReadsThem) {
    // Four-channel pictures as print programs write them; Qt's reader gives the reference colours.
    const int width = 16, height = 8;
    std::vector<BYTE> cmyk(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE *p = &cmyk[(size_t(y) * width + size_t(x)) * 4];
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
            worst =
                std::max({worst, std::abs(ours.rgbRed - qRed(theirs)),
                          std::abs(ours.rgbGreen - qGreen(theirs)), std::abs(ours.rgbBlue - qBlue(theirs))});
        }
    EXPECT_LE(worst, 1);
    freeimage(&image);
}

TEST(ImagingKinds, TgaPixelOrderFollowsTheDescriptor) {
    // 3 x 2 grey pictures; the stored bytes 1..6 in file order, the image read back from the top left.
    struct Case {
        BYTE descriptor;
        BYTE expected[6];
    } cases[] = {
        {0x00, {4, 5, 6, 1, 2, 3}}, // bottom up, left to right
        {0x20, {1, 2, 3, 4, 5, 6}}, // top down
        {0x10, {6, 5, 4, 3, 2, 1}}, // bottom up, right to left
        {0x30, {3, 2, 1, 6, 5, 4}}, // top down, right to left
    };
    for (const Case &c : cases) {
        std::vector<BYTE> tga(18, 0);
        tga[2] = 3;
        WriteLE16(&tga[12], 3);
        WriteLE16(&tga[14], 2);
        tga[16] = 8;
        tga[17] = c.descriptor;
        for (BYTE b = 1; b <= 6; ++b) tga.push_back(b);
        imgdes image;
        ASSERT_EQ(DecodeTga(tga.data(), tga.size(), &image), IMG_OK);
        BYTE got[6];
        for (int i = 0; i < 6; ++i) got[i] = RowFromTop(&image, i / 3)[i % 3];
        EXPECT_EQ(std::vector<BYTE>(got, got + 6), std::vector<BYTE>(c.expected, c.expected + 6))
            << int(c.descriptor);
        freeimage(&image);
    }
}

TEST(ImagingKinds, PackedDibsWithShortColourTablesCopy) {
    // An 8-bit 5 x 2 DIB naming 3 colours, and a 4-bit one naming 2: the table holds only those entries.
    struct Case {
        int bits;
        uint32_t used;
    } cases[] = {{8, 3}, {4, 2}, {1, 1}};
    for (const Case &c : cases) {
        const int width = 5, height = 2;
        UINT rowBytes = DibRowBytes(width, c.bits);
        std::vector<BYTE> dib(40 + 4 * c.used + rowBytes * height, 0);
        WriteLE32(&dib[0], 40);
        WriteLE32(&dib[4], width);
        WriteLE32(&dib[8], height);
        WriteLE16(&dib[12], 1);
        WriteLE16(&dib[14], WORD(c.bits));
        WriteLE32(&dib[32], c.used);
        for (uint32_t i = 0; i < c.used; ++i) dib[40 + 4 * i + 2] = BYTE(100 + 50 * i); // red levels
        BYTE *rows = &dib[40 + 4 * c.used];
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                SetPixelIndex(rows + y * rowBytes, x, c.bits, int((x + y) % c.used));
        imgdes image;
        ASSERT_EQ(dibtoimage(dib.data(), dib.size(), &image), IMG_OK) << c.bits;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                RGBQUAD got = PixelColor(&image, image.ibuff + y * image.buffwidth, x);
                EXPECT_EQ(got.rgbRed, 100 + 50 * ((x + y) % c.used)) << c.bits << " " << x << "," << y;
            }
        EXPECT_EQ(image.palette[image.colors - 1].rgbRed, c.used < uint32_t(image.colors) ? 0 : 150);
        freeimage(&image);
        // A table claimed longer than the bytes hold is still refused.
        EXPECT_NE(dibtoimage(dib.data(), dib.size() - rowBytes * height - 1, &image), IMG_OK);
    }
}

TEST(ImagingKinds, BmpColourTablesAsQtReadsThem) {
    // 5 x 3 pictures whose header names a table of `used` entries (0 for the depth's own), read by both.
    struct Case {
        int bits;
        uint32_t used;
    } cases[] = {{4, 256}, {1, 256}, {8, 16}, {4, 0}, {1, 2}};
    for (const Case &c : cases) {
        const int width = 5, height = 3;
        uint32_t table = c.used != 0 ? c.used : 1u << c.bits;
        UINT rowBytes = DibRowBytes(width, c.bits);
        size_t pixels = 14 + 40 + 4 * table;
        std::vector<BYTE> bmp(pixels + rowBytes * height, 0);
        bmp[0] = 'B', bmp[1] = 'M';
        WriteLE32(&bmp[2], uint32_t(bmp.size()));
        WriteLE32(&bmp[10], uint32_t(pixels));
        WriteLE32(&bmp[14], 40);
        WriteLE32(&bmp[18], width);
        WriteLE32(&bmp[22], height);
        WriteLE16(&bmp[26], 1);
        WriteLE16(&bmp[28], WORD(c.bits));
        WriteLE32(&bmp[46], c.used);
        for (uint32_t i = 0; i < table; ++i)
            bmp[54 + 4 * i + 2] = BYTE(i * 13 + 7), bmp[54 + 4 * i] = BYTE(i);
        int reach = std::min<int>(int(table), 1 << c.bits);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                SetPixelIndex(&bmp[pixels + y * rowBytes], x, c.bits, (x + 2 * y) % reach);
        QImage reference = QImage::fromData(bmp.data(), int(bmp.size()), "BMP");
        ASSERT_FALSE(reference.isNull()) << c.bits << "/" << c.used;
        imgdes image;
        ASSERT_EQ(DecodeBmp(bmp.data(), bmp.size(), &image), IMG_OK) << c.bits << "/" << c.used;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                RGBQUAD ours = PixelColor(&image, RowFromTop(&image, y), x);
                QRgb theirs = reference.pixel(x, y);
                EXPECT_EQ(qRgb(ours.rgbRed, ours.rgbGreen, ours.rgbBlue), theirs) << c.bits << "/" << c.used;
            }
        freeimage(&image);
    }
}

} // namespace
