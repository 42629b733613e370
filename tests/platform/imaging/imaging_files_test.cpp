// Picture files: every writer's output reads back through its reader with the same colours, the header
// readers agree with the loaders, and files that are cut short or claim more than they hold are refused.
// Qt's own readers and writers check the BMP, GIF and JPEG codecs from the other side, libtiff writes TIFFs.
#include "tests/platform/imaging/imaging_pictures.h"

#include "platform/byteorder.h"
#include "platform/memory.h"
#include "platform/modules/program_modules.h"

#include <QImage>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// Writes pictures to scratch files, reads them back and compares colours, sizes and depths, using
// the Format table so that one test body can serve several codecs. Most tests follow one path:
// build a pattern, save it, ask the header reader, load it, compare, then free every descriptor.
// Loaders work in two ways, allocating when the descriptor is empty and converting to its depth
// and size when it is already allocated, and both are covered. Damaged input is made by shortening
// good files or overwriting header fields, and must be refused without leaving a block behind. Qt
// and libtiff act as independent partners, so a mistake shared by our reader and writer can still
// be seen.
struct Format {
    const char *name;
    int (*save)(const char *, const imgdes *);
    int (*load)(const char *, imgdes *);
    int (*info)(const char *, ImageFileInfo *);
};

// These three writers take an extra argument, so small wrappers give them the two-argument shape
// that Format stores.
int SaveBmp(const char *path, const imgdes *image) { return savebmp(path, image, 0); }
int SaveTga(const char *path, const imgdes *image) { return savetga(path, image, 0); }
// Quality 100 keeps the coding loss small enough for the narrow tolerances used with this wrapper.
int SaveJpg(const char *path, const imgdes *image) { return savejpg(path, image, 100); }

// The tests hold pointers to these objects and sometimes compare the addresses to pick out a
// codec, so each format should exist once.
const Format kBmp{"bmp", SaveBmp, loadbmp, bmpinfo};
const Format kPcx{"pcx", savepcx, loadpcx, pcxinfo};
const Format kTga{"tga", SaveTga, loadtga, tgainfo};
const Format kGif{"gif", savegif, loadgif, gifinfo};
const Format kBif{"bif", savebif, loadbif, bifinfo};
const Format kJpg{"jpg", SaveJpg, loadjpg, jpeginfo};

std::vector<BYTE> FileBytes(const std::string &path) {
    std::vector<BYTE> bytes;
    // EXPECT is used because ASSERT returns without a value and cannot compile in a function that
    // returns something. After a failed read the caller still gets whatever is in the vector.
    EXPECT_EQ(ReadImageFile(path.c_str(), bytes), IMG_OK);
    return bytes;
}

void WriteBytes(const std::string &path, const std::vector<BYTE> &bytes) {
    // A failed ASSERT in a helper leaves only the helper; the calling test carries on with the
    // failure recorded.
    ASSERT_EQ(WriteImageFile(path.c_str(), bytes), IMG_OK);
}

TEST(ImagingFiles, EachWriterReadsBackWithItsColours) {
    struct Case {
        const Format *format;
        int bits;      // of the image saved
        // Differs from bits where a format stores the picture at another depth: PCX writes 16 bits
        // as 24, TGA writes 4 as 8, GIF reports 8 for all, and JPEG turns the patterned 8-bit
        // image into 24.
        int fileBits;  // what the header reader says
        // Zero wherever colours are stored as they are. GIF from 24 bits is allowed 40 for the
        // reduction to a palette, JPEG 12 or 16 for its lossy coding.
        int tolerance; // largest channel difference after the round trip
    } cases[] = {
        {&kBmp, 1, 1, 0},   {&kBmp, 4, 4, 0}, {&kBmp, 8, 8, 0}, {&kBmp, 16, 16, 0}, {&kBmp, 24, 24, 0},
        {&kBmp, 32, 32, 0}, {&kPcx, 1, 1, 0}, {&kPcx, 4, 4, 0}, {&kPcx, 8, 8, 0},   {&kPcx, 24, 24, 0},
        {&kPcx, 16, 24, 0}, {&kTga, 4, 8, 0}, {&kTga, 8, 8, 0}, {&kTga, 16, 16, 0}, {&kTga, 24, 24, 0},
        {&kTga, 32, 32, 0}, {&kGif, 1, 8, 0}, {&kGif, 8, 8, 0}, {&kGif, 24, 8, 40}, {&kJpg, 24, 24, 12},
        {&kJpg, 8, 24, 16},
    };
    for (const Case &c : cases) {
        // Adds format and depth to every failure message in this pass, since all cases share the
        // same assertions.
        SCOPED_TRACE(std::string(c.format->name) + " at " + std::to_string(c.bits));
        // An odd width shows row padding faults. 24 bits into GIF goes through the colour reduction.
        imgdes image = MakePattern(29, 13, c.bits);
        std::string path = ScratchPath(std::string("round.") + c.format->name);
        ASSERT_EQ(c.format->save(path.c_str(), &image), IMG_OK);
        ImageFileInfo info;
        // The header reader runs before any loading, so its figures come from the file alone.
        ASSERT_EQ(c.format->info(path.c_str(), &info), IMG_OK);
        EXPECT_EQ(info.width, 29);
        EXPECT_EQ(info.height, 13);
        EXPECT_EQ(info.bitcount, c.fileBits);

        imgdes loaded; // empty: the loader allocates at the picture's own depth
        ASSERT_EQ(c.format->load(path.c_str(), &loaded), IMG_OK);
        EXPECT_EQ(ImageWidth(&loaded), 29);
        EXPECT_EQ(ImageHeight(&loaded), 13);
        EXPECT_LE(LargestColorDifference(&image, &loaded), c.tolerance);

        imgdes allocated; // the caller's way: allocated from the header reader's figures
        // Allocating at info.bitcount lets the loader fill the image without changing depth. If
        // the header reader and the loader disagreed about size or depth, the difference would
        // show here.
        ASSERT_EQ(allocimage(&allocated, info.width, info.height, info.bitcount), IMG_OK);
        ASSERT_EQ(c.format->load(path.c_str(), &allocated), IMG_OK);
        EXPECT_LE(LargestColorDifference(&image, &allocated), c.tolerance);
        freeimage(&image);
        freeimage(&loaded);
        freeimage(&allocated);
    }
    // Checked after all cases, so a block lost by any codec at any depth makes the test fail.
    EXPECT_EQ(CountLiveGlobals(), 0u);
}

TEST(ImagingFiles, LoadersConvertToTheDescriptorsDepthAndSize) {
    struct Case {
        int fileBits, imageBits, width, height;
        // Only 24 into 16 bits needs slack: a 5-bit channel moves in steps of 8, so a value can be
        // off by up to 7.
        int tolerance;    // largest channel difference over the common area
        // Matching colours alone would not prove this, because a palette with equal entries could
        // hide a changed index.
        bool sameIndices; // indexed to wider indexed keeps every index
    } cases[] = {
        {4, 8, 29, 13, 0, true},    {1, 4, 29, 13, 0, true},   {8, 24, 29, 13, 0, false},
        {24, 16, 29, 13, 7, false}, {24, 8, 29, 13, 0, false}, {8, 8, 10, 5, 0, true},
        {24, 24, 40, 20, 0, false}, // 10 x 5 and 40 x 20: smaller and larger than the file
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.fileBits) + " into " + std::to_string(c.imageBits) + " at " +
                     std::to_string(c.width));
        imgdes picture = MakePattern(29, 13, c.fileBits);
        // Four blue levels times three green levels make 12 colours, well within 256, so the case
        // going into 8 bits can demand a difference of zero.
        if (c.fileBits == 24) // few enough colours for 8 bits to keep them
            for (int y = 0; y < 13; ++y)
                for (int x = 0; x < 29; ++x)
                    SetPixelColor(RowFromTop(&picture, y), x, 24,
                                  RGBQUAD{BYTE(x % 4 * 80), BYTE(y % 3 * 100), 7, 0});
        std::string path = ScratchPath("convert.bmp");
        ASSERT_EQ(savebmp(path.c_str(), &picture, 0), IMG_OK);
        imgdes image;
        ASSERT_EQ(allocimage(&image, c.width, c.height, c.imageBits), IMG_OK);
        ASSERT_EQ(loadbmp(path.c_str(), &image), IMG_OK);
        // The descriptor keeps the size it was allocated with; the file's 29 x 13 does not replace
        // it.
        EXPECT_EQ(ImageWidth(&image), c.width);
        EXPECT_LE(LargestColorDifference(&picture, &image), c.tolerance);
        if (c.sameIndices) {
            // Limits the comparison to the area both pictures have: 10 x 5 for the small image.
            // Each PixelIndex call gets its own depth because the two pack their pixels
            // differently.
            for (int y = 0; y < std::min(13, c.height); ++y)
                for (int x = 0; x < std::min(29, c.width); ++x)
                    ASSERT_EQ(PixelIndex(RowFromTop(&image, y), x, c.imageBits),
                              PixelIndex(RowFromTop(&picture, y), x, c.fileBits));
        }
        freeimage(&picture);
        freeimage(&image);
    }
    // Fewer bits than colours: the picture is reduced to what the descriptor holds.
    imgdes picture = MakePattern(29, 13, 8), two;
    std::string path = ScratchPath("reduce.bmp");
    ASSERT_EQ(savebmp(path.c_str(), &picture, 0), IMG_OK);
    // One bit leaves two entries for a picture with many more colours, so the loader has to choose
    // a palette.
    ASSERT_EQ(allocimage(&two, 29, 13, 1), IMG_OK);
    ASSERT_EQ(loadbmp(path.c_str(), &two), IMG_OK);
    // Two equal entries would mean that the whole picture collapsed into one colour.
    EXPECT_NE(std::memcmp(&two.palette[0], &two.palette[1], sizeof(RGBQUAD)), 0);
    freeimage(&picture);
    freeimage(&two);
    EXPECT_EQ(CountLiveGlobals(), 0u);
}

TEST(ImagingFiles, BifKeepsGreyLevelsAtItsOwnSize) {
    imgdes grey;
    ASSERT_EQ(allocimage(&grey, 600, 400, 8), IMG_OK); // grey ramp palette
    // The cast wraps at 256, so the levels form diagonal stripes and a shift of a single row or
    // column changes the values.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) RowFromTop(&grey, y)[x] = BYTE(x + y);
    std::string path = ScratchPath("grey.bif");
    ASSERT_EQ(savebif(path.c_str(), &grey), IMG_OK);
    // 512 * 480 = 245760 bytes is one byte for each pixel and nothing else. The format has no room
    // for a header, so the size is fixed whatever the image measured.
    EXPECT_EQ(FileBytes(path).size(), 512u * 480u);
    ImageFileInfo info;
    ASSERT_EQ(bifinfo(path.c_str(), &info), IMG_OK);
    EXPECT_EQ(info.width, 512);
    EXPECT_EQ(info.height, 480);
    EXPECT_EQ(info.bitcount, 8);
    imgdes loaded;
    ASSERT_EQ(loadbif(path.c_str(), &loaded), IMG_OK);
    EXPECT_EQ(RowFromTop(&loaded, 0)[0], 0);
    // Column 300 of row 10 holds 310, which wraps to 54.
    EXPECT_EQ(RowFromTop(&loaded, 10)[300], BYTE(310));
    // The last column kept and the last row of the source: 399 + 511 = 910, which wraps to 142.
    // Columns 512 to 599 of the source are dropped.
    EXPECT_EQ(RowFromTop(&loaded, 399)[511], BYTE(910));
    EXPECT_EQ(RowFromTop(&loaded, 450)[5], 0); // below the image: black
    // The file carries no palette, so the loader has to supply the grey ramp in which entry 200 is
    // level 200.
    EXPECT_EQ(loaded.palette[200].rgbGreen, 200);

    imgdes colour = MakePattern(8, 8, 24); // colours become their grey levels
    ASSERT_EQ(savebif(path.c_str(), &colour), IMG_OK);
    imgdes back;
    ASSERT_EQ(loadbif(path.c_str(), &back), IMG_OK);
    RGBQUAD c = PixelColor(&colour, RowFromTop(&colour, 3), 5);
    // The weights add up to 1000, and the added 500 rounds to the nearest level. Pure red of 255
    // gives (76245 + 500) / 1000 = 76, and white stays 255.
    EXPECT_EQ(RowFromTop(&back, 3)[5],
              BYTE((299 * c.rgbRed + 587 * c.rgbGreen + 114 * c.rgbBlue + 500) / 1000));
    freeimage(&grey);
    freeimage(&loaded);
    freeimage(&colour);
    freeimage(&back);
}

TEST(ImagingFiles, FilesCutShortAreRefusedWhereverTheyStop) {
    // Uncompressed formats must hold every row; RLE formats must hold every scan line or packet.
    for (const Format *format : {&kBmp, &kPcx, &kTga, &kBif, &kGif, &kJpg}) {
        // Both depths are needed because they take different paths in several formats, such as a
        // colour table against direct colours.
        for (int bits : {8, 24}) {
            SCOPED_TRACE(std::string(format->name) + " at " + std::to_string(bits));
            imgdes image = MakePattern(40, 30, bits);
            std::string path = ScratchPath(std::string("whole.") + format->name);
            ASSERT_EQ(format->save(path.c_str(), &image), IMG_OK);
            std::vector<BYTE> whole = FileBytes(path);
            freeimage(&image);
            // Nothing at all, a few bytes, one byte less than the 18-byte TGA header, and half of
            // the file. The last is the case where a header can be intact while the pixels are
            // not.
            for (size_t keep : {size_t(0), size_t(5), size_t(17), whole.size() / 2}) {
                std::string cut = ScratchPath(std::string("cut.") + format->name);
                WriteBytes(cut, std::vector<BYTE>(whole.begin(), whole.begin() + long(keep)));
                ImageFileInfo info;
                imgdes loaded;
                int status = format->load(cut.c_str(), &loaded);
                // For a GIF or JPEG cut in half either outcome is accepted, so only the three
                // short lengths are asserted.
                if (format == &kGif || format == &kJpg) {
                    // The library codecs keep what was decoded of a picture cut in its data; the header
                    // must be whole.
                    if (keep < 20) { EXPECT_NE(status, IMG_OK) << keep; }
                } else {
                    EXPECT_NE(status, IMG_OK) << keep;
                    // The header reader is held to a refusal only at 0 and 5 bytes. A longer piece
                    // may contain a complete header, which it can rightly report although the
                    // loader must fail.
                    if (keep < 17) { EXPECT_NE(format->info(cut.c_str(), &info), IMG_OK) << keep; }
                }
                // Also needed for a picture that was only partly decoded, since it owns a block
                // like any other.
                freeimage(&loaded);
            }
        }
    }
    EXPECT_EQ(CountLiveGlobals(), 0u);
}

TEST(ImagingFiles, HeadersThatLieAreRefused) {
    imgdes image = MakePattern(16, 8, 8);
    std::string path = ScratchPath("liar.bmp");
    ASSERT_EQ(savebmp(path.c_str(), &image, 0), IMG_OK);
    const std::vector<BYTE> bmp = FileBytes(path);
    // The three writers reuse one path, so each file has to be read into memory before the next
    // save replaces it. The name does not matter later because the decoders get bytes, not a path.
    ASSERT_EQ(savepcx(path.c_str(), &image), IMG_OK);
    const std::vector<BYTE> pcx = FileBytes(path);
    ASSERT_EQ(savetga(path.c_str(), &image, 0), IMG_OK);
    const std::vector<BYTE> tga = FileBytes(path);
    freeimage(&image);
    struct Case {
        const char *what;
        const std::vector<BYTE> *file;
        // The decoders work on memory, so the altered bytes need not be written to disk again.
        int (*decode)(const BYTE *, size_t, imgdes *);
        size_t offset;
        std::vector<BYTE> bytes; // written little-endian at offset
    } cases[] = {
        {"bmp width beyond the rows", &bmp, DecodeBmp, 18, {0x00, 0x10, 0, 0}},
        {"bmp height of 2^31", &bmp, DecodeBmp, 22, {0, 0, 0, 0x80}},
        {"bmp negative width", &bmp, DecodeBmp, 18, {0xF0, 0xFF, 0xFF, 0xFF}},
        {"bmp more colours than 8 bits hold", &bmp, DecodeBmp, 46, {0x01, 0x01, 0, 0}},
        {"bmp rows past the end", &bmp, DecodeBmp, 10, {0xF0, 0xFF, 0, 0}},
        {"bmp info header past the end", &bmp, DecodeBmp, 14, {0xFF, 0xFF, 0, 0}},
        {"bmp giant picture", &bmp, DecodeBmp, 18, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"bmp bit count 7", &bmp, DecodeBmp, 28, {7, 0}},
        {"pcx giant picture", &pcx, DecodePcx, 8, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"pcx scan line shorter than the width", &pcx, DecodePcx, 66, {4, 0}},
        {"pcx more lines than coded", &pcx, DecodePcx, 10, {0x00, 0x01}},
        {"tga more pixels than bytes", &tga, DecodeTga, 14, {0x00, 0x10}},
        {"tga colour map past the end", &tga, DecodeTga, 5, {0xFF, 0xFF}},
        {"tga giant picture", &tga, DecodeTga, 12, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        std::vector<BYTE> file = *c.file;
        // Overwrites in place and leaves the length alone, so the claim changes but not the amount
        // of data behind it.
        std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + long(c.offset));
        imgdes decoded;
        EXPECT_NE(c.decode(file.data(), file.size(), &decoded), IMG_OK) << c.what;
        // Keeps a decoder that wrongly accepts a case from also upsetting the block count at the
        // end.
        freeimage(&decoded);
    }
    EXPECT_EQ(CountLiveGlobals(), 0u);
}

TEST(ImagingFiles, RunLengthBmpsAndTgasDecode) {
    // 4 x 3 RLE8 BMP: row 0 a run of 4 index 1; row 1 absolute 2,3,2; row 2 a delta to x 1, one 3; 0 1 ends.
    std::vector<BYTE> bmp(14 + 40 + 4 * 4, 0);
    bmp[0] = 'B', bmp[1] = 'M';
    // The vector holds just the headers and the table at this point, 14 + 40 + 16 = 70 bytes. That
    // is where the pixel data will start, so this has to be stored before the codes are appended.
    WriteLE32(&bmp[10], uint32_t(bmp.size()));
    WriteLE32(&bmp[14], 40);
    WriteLE32(&bmp[18], 4);
    WriteLE32(&bmp[22], 3);
    WriteLE16(&bmp[26], 1);
    WriteLE16(&bmp[28], 8);
    // Compression 1 is RLE8, which goes with the 8-bit depth set just above.
    WriteLE32(&bmp[30], 1);
    // States four colours, which keeps the table at 16 bytes; without it an 8-bit BMP implies 256
    // entries and the pixel data would overlap the table.
    WriteLE32(&bmp[46], 4);
    // Table entries are stored blue first, so red is the third byte. The levels are 0, 60, 120 and
    // 180.
    for (int i = 0; i < 4; ++i) bmp[54 + 4 * i + 2] = BYTE(60 * i); // red levels
    // A zero byte introduces a command: 0 0 ends a line, 0 3 announces three literal indices, 0 2
    // moves by the next two bytes. The three literals 2, 3, 2 are followed by a padding 0 because
    // literal data fills an even number of bytes. The 9 9 after the end code must be ignored,
    // since it would otherwise be a run of nine pixels.
    for (BYTE b : {4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 0, 0, 0, 2, 1, 0, 1, 3, 0, 1, 9, 9}) bmp.push_back(b);
    imgdes image;
    ASSERT_EQ(DecodeBmp(bmp.data(), bmp.size(), &image), IMG_OK);
    // The height is positive, so the rows are stored bottom-up and the first coded row sits at the
    // start of ibuff.
    const BYTE *bottom = image.ibuff, *middle = image.ibuff + image.buffwidth,
               *top = image.ibuff + 2 * image.buffwidth;
    EXPECT_EQ(std::vector<BYTE>(bottom, bottom + 4), (std::vector<BYTE>{1, 1, 1, 1}));
    // The line ended after three pixels, and the untouched fourth must read 0.
    EXPECT_EQ(std::vector<BYTE>(middle, middle + 4), (std::vector<BYTE>{2, 3, 2, 0}));
    EXPECT_EQ(std::vector<BYTE>(top, top + 4), (std::vector<BYTE>{0, 3, 0, 0}));
    freeimage(&image);

    // 3 x 2 run-length true-colour TGA, top-down: a run of 4 reds, then 2 literal pixels.
    std::vector<BYTE> tga(18, 0);
    // Type 10 is run-length coded true colour.
    tga[2] = 10;
    WriteLE16(&tga[12], 3);
    WriteLE16(&tga[14], 2);
    tga[16] = 24;
    // This bit places the first row at the top; without it the rows would be taken from the bottom
    // up.
    tga[17] = 0x20;
    // In 0x83 the high bit marks a run and the low seven bits hold the count less one, hence 4
    // pixels. At width 3 that run fills row 0 and spills into the first pixel of row 1, so packets
    // must be allowed to cross a row's end. 0x01 announces two literal pixels, blue then green,
    // with the bytes in blue, green, red order.
    for (BYTE b : {0x83, 0, 0, 255, 0x01, 255, 0, 0, 0, 255, 0}) tga.push_back(b);
    ASSERT_EQ(DecodeTga(tga.data(), tga.size(), &image), IMG_OK);
    EXPECT_EQ(PixelColor(&image, RowFromTop(&image, 0), 2).rgbRed, 255);
    EXPECT_EQ(PixelColor(&image, RowFromTop(&image, 1), 0).rgbRed, 255);
    EXPECT_EQ(PixelColor(&image, RowFromTop(&image, 1), 1).rgbBlue, 255);
    EXPECT_EQ(PixelColor(&image, RowFromTop(&image, 1), 2).rgbGreen, 255);
    freeimage(&image);
    tga.pop_back(); // the last literal pixel cut short
    // The final pixel now has two of its three bytes. The decoder must report bad data instead of
    // returning the five complete pixels, and must release what it had allocated.
    EXPECT_EQ(DecodeTga(tga.data(), tga.size(), &image), IMG_BAD_DATA);
    EXPECT_EQ(CountLiveGlobals(), 0u);
}

QImage QtPattern(QImage::Format format) {
    QImage image(23, 11, format);
    if (format == QImage::Format_Indexed8) {
        // The colours come from PaletteColor. The indices reach at most 22 * 7 + 10 = 164, so the
        // mask does not cut any of them.
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.push_back(qRgb(PaletteColor(i).rgbRed, PaletteColor(i).rgbGreen, PaletteColor(i).rgbBlue));
        image.setColorTable(table);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, uint(x * 7 + y) & 0xFF);
    } else if (format == QImage::Format_Mono) {
        // A checkerboard of two strong colours: a reversed bit order or swapped entries would
        // change every pixel.
        image.setColorTable({qRgb(200, 10, 10), qRgb(10, 10, 200)});
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, uint(x + y) & 1);
    } else if (format == QImage::Format_Grayscale8) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.scanLine(y)[x] = uchar(x * 11 + y);
    } else {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgba(x * 11, y * 20, 255 - x * 5, 40 + x * 9));
    }
    return image;
}

int LargestDifferenceFromQt(const imgdes *ours, const QImage &qt) {
    EXPECT_EQ(ImageWidth(ours), qt.width());
    EXPECT_EQ(ImageHeight(ours), qt.height());
    int worst = 0;
    for (int y = 0; y < qt.height(); ++y)
        for (int x = 0; x < qt.width(); ++x) {
            // Both sides are resolved to colours, through their palettes where they have one, so
            // pictures of different depths can be compared.
            RGBQUAD c = PixelColor(ours, RowFromTop(ours, y), x);
            QRgb q = qt.pixel(x, y);
            // Keeps the largest error of any single channel, not a sum, so one bad pixel is enough
            // to exceed a tolerance.
            worst = std::max({worst, std::abs(c.rgbRed - qRed(q)), std::abs(c.rgbGreen - qGreen(q)),
                              std::abs(c.rgbBlue - qBlue(q))});
        }
    return worst;
}

TEST(ImagingFiles, ReadersAgreeWithQt) {
    struct Case {
        // Serves both as the name of Qt's writer and as the extension of the scratch file.
        const char *qtFormat;
        QImage::Format pixels;
        int (*load)(const char *, imgdes *);
        int (*info)(const char *, ImageFileInfo *);
        int bits; // the depth the picture loads at
        // Zero for lossless files of 8-bit channels. The JPEG allows 3 because two decoders may
        // round the same data differently, and 16-bit channels allow 1 for narrowing them to 8.
        int tolerance;
    } cases[] = {
        {"BMP", QImage::Format_RGB888, loadbmp, bmpinfo, 24, 0},
        {"BMP", QImage::Format_Indexed8, loadbmp, bmpinfo, 8, 0},
        {"BMP", QImage::Format_ARGB32, loadbmp, bmpinfo, 24, 0},
        {"JPG", QImage::Format_RGB888, loadjpg, jpeginfo, 24, 3},
        {"PNG", QImage::Format_RGB888, loadpng, pnginfo, 24, 0},
        {"PNG", QImage::Format_Indexed8, loadpng, pnginfo, 8, 0},
        {"PNG", QImage::Format_Mono, loadpng, pnginfo, 1, 0},
        {"PNG", QImage::Format_Grayscale8, loadpng, pnginfo, 8, 0},
        {"PNG", QImage::Format_RGBA64, loadpng, pnginfo, 24, 1}, // 16-bit channels, alpha dropped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qtFormat + std::to_string(int(c.pixels)));
        QImage written = QtPattern(c.pixels);
        std::string path = ScratchPath(std::string("qt.") + c.qtFormat);
        ASSERT_TRUE(written.save(QString::fromStdString(path), c.qtFormat, 100));
        QImage qtRead(QString::fromStdString(path)); // Qt's decoding of its own file, lossy codecs included
        imgdes ours;
        ASSERT_EQ(c.load(path.c_str(), &ours), IMG_OK);
        // The depth is checked apart from the colours, since a palette picture expanded to 24 bits
        // would still match Qt pixel for pixel.
        EXPECT_EQ(ImageBits(&ours), c.bits);
        EXPECT_LE(LargestDifferenceFromQt(&ours, qtRead), c.tolerance);
        ImageFileInfo info;
        ASSERT_EQ(c.info(path.c_str(), &info), IMG_OK);
        EXPECT_EQ(info.width, qtRead.width());
        EXPECT_EQ(info.height, qtRead.height());
        freeimage(&ours);
    }
}

TEST(ImagingFiles, QtReadsWhatWeWrite) {
    struct Case {
        const char *extension;
        int bits;
        int (*save)(const char *, const imgdes *);
        // Measured against the image before saving, so the JPEG figure of 12 covers the loss in
        // coding as well as in decoding.
        int tolerance;
    } cases[] = {
        // Qt widens 5-bit channels by its own rule.
        {"bmp", 8, SaveBmp, 0}, {"bmp", 16, SaveBmp, 7}, {"bmp", 24, SaveBmp, 0},  {"bmp", 4, SaveBmp, 0},
        {"gif", 8, savegif, 0}, {"gif", 1, savegif, 0},  {"jpg", 24, SaveJpg, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " at " + std::to_string(c.bits));
        imgdes image = MakePattern(21, 9, c.bits);
        std::string path = ScratchPath(std::string("ours.") + c.extension);
        ASSERT_EQ(c.save(path.c_str(), &image), IMG_OK);
        QImage qt(QString::fromStdString(path));
        // A file that Qt cannot read gives a null image with no pixels, so the comparison must not
        // go on.
        ASSERT_FALSE(qt.isNull());
        EXPECT_LE(LargestDifferenceFromQt(&image, qt), c.tolerance);
        freeimage(&image);
    }
}

// A TIFF written by libtiff: 8-bit palette or 24-bit RGB, strips of 4 rows, LZW or none.
std::string WriteTiff(const char *name, bool palette, uint16_t compression) {
    std::string path = ScratchPath(name);
    TIFF *tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    const uint32_t width = 19, height = 10;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    // A palette picture stores one index for each pixel, an RGB picture three channels side by
    // side.
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, palette ? 1 : 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, palette ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    // Ten rows make strips of 4, 4 and 2, so the reader also meets a short last strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
    std::vector<uint16_t> red(256), green(256), blue(256);
    for (int i = 0; i < 256; ++i) {
        // TIFF colour maps hold 16-bit values. Multiplying by 257 repeats the byte in both halves,
        // so 255 becomes 65535 and the high byte gives back the exact level.
        red[size_t(i)] = uint16_t(PaletteColor(i).rgbRed * 257);
        green[size_t(i)] = uint16_t(PaletteColor(i).rgbGreen * 257);
        blue[size_t(i)] = uint16_t(PaletteColor(i).rgbBlue * 257);
    }
    if (palette) TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    std::vector<BYTE> line(width * (palette ? 1 : 3));
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            if (palette) {
                // Indices run up to 18 + 3 * 9 = 45, and neighbouring rows differ by 3, so a
                // shifted row is noticed.
                line[x] = BYTE(x + 3 * y);
            } else {
                line[3 * x] = BYTE(x * 10), line[3 * x + 1] = BYTE(y * 20), line[3 * x + 2] = BYTE(x * y);
            }
        }
        // Compressed strips have to be written in order, so the rows go out from top to bottom
        // through one reused line buffer.
        TIFFWriteScanline(tiff, line.data(), y, 0);
    }
    // Closing writes out the last strip and the directory, so the file must not be read before
    // this.
    TIFFClose(tiff);
    return path;
}

TEST(ImagingFiles, TiffsFromLibtiffLoad) {
    for (uint16_t compression : {uint16_t(COMPRESSION_NONE), uint16_t(COMPRESSION_LZW)}) {
        std::string path = WriteTiff("palette.tif", true, compression);
        ImageFileInfo info;
        ASSERT_EQ(tiffinfo(path.c_str(), &info), IMG_OK);
        EXPECT_EQ(info.bitcount, 8);
        imgdes image;
        ASSERT_EQ(loadtif(path.c_str(), &image), IMG_OK);
        EXPECT_EQ(ImageBits(&image), 8);
        // Column 5 of row 2 was written as 5 + 3 * 2 = 11.
        EXPECT_EQ(RowFromTop(&image, 2)[5], 11); // indices kept
        RGBQUAD c = image.palette[11];
        EXPECT_EQ(c.rgbRed, PaletteColor(11).rgbRed);
        EXPECT_EQ(c.rgbBlue, PaletteColor(11).rgbBlue);
        freeimage(&image);

        path = WriteTiff("rgb.tif", false, compression);
        ASSERT_EQ(tiffinfo(path.c_str(), &info), IMG_OK);
        EXPECT_EQ(info.width, 19);
        EXPECT_EQ(info.height, 10);
        EXPECT_EQ(info.bitcount, 24);
        ASSERT_EQ(loadtif(path.c_str(), &image), IMG_OK);
        // Column 4 of row 7 lies in the second strip and was written as 4 * 10, 7 * 20 and 4 * 7.
        // Three different values also reveal a changed channel order.
        RGBQUAD p = PixelColor(&image, RowFromTop(&image, 7), 4);
        EXPECT_EQ(p.rgbRed, 40);
        EXPECT_EQ(p.rgbGreen, 140);
        EXPECT_EQ(p.rgbBlue, 28);
        freeimage(&image);
        std::vector<BYTE> bytes = FileBytes(path);
        // 8 bytes are just the TIFF header, which points to a directory that is no longer there.
        for (size_t keep : {size_t(0), size_t(8), bytes.size() / 3}) {
            imgdes cut;
            // The buffer is still whole and only the stated length is shorter, so a decoder that
            // ignored the length would succeed and fail this check.
            EXPECT_NE(DecodeTiff(bytes.data(), keep, &cut), IMG_OK) << keep;
            freeimage(&cut);
        }
    }
    EXPECT_EQ(CountLiveGlobals(), 0u);
}

TEST(ImagingFiles, WithoutTheTiffModuleATiffIsRefusedAndOtherPicturesStillLoad) {
    std::string path = WriteTiff("refused.tif", true, COMPRESSION_NONE);
    // Points the module search at a folder that does not exist, so the TIFF calls find no module
    // although the file itself is good.
    SetProgramModuleFoldersForTests({"/nonexistent/quillion-modules"});
    ImageFileInfo info;
    imgdes image;
    EXPECT_EQ(tiffinfo(path.c_str(), &info), IMG_UNSUPPORTED);
    EXPECT_EQ(loadtif(path.c_str(), &image), IMG_UNSUPPORTED);
    // The refused load must leave the descriptor empty, because it is allocated afresh just below.
    EXPECT_EQ(image.ibuff, nullptr);
    ASSERT_EQ(allocimage(&image, 7, 5, 8), IMG_OK);
    std::string bmp = ScratchPath("still.bmp");
    ASSERT_EQ(savebmp(bmp.c_str(), &image, 0), IMG_OK);
    // Emptied so that loadbmp has to allocate for itself, which shows that the whole BMP path
    // works without the module.
    freeimage(&image);
    EXPECT_EQ(loadbmp(bmp.c_str(), &image), IMG_OK);
    freeimage(&image);
    // An empty list brings back the normal search. It has to come before the last load, and it
    // keeps the setting from reaching later tests in the same process.
    SetProgramModuleFoldersForTests({});
    EXPECT_EQ(loadtif(path.c_str(), &image), IMG_OK); // found again once the module is there
    freeimage(&image);
    EXPECT_EQ(CountLiveGlobals(), 0u);
}

} // namespace
