// Descriptors over packed DIBs, colour reduction, colour matching and JPEG in memory.
#include "tests/platform/imaging/imaging_pictures.h"

#include "platform/memory.h"

#include <cstring>
#include <tuple>

namespace {

// Exercises the in-memory half of the imaging calls: each test builds small pictures, runs a call
// on them and checks the status together with pixels, palette entries or descriptor fields. A
// picture lives behind an imgdes, which may own its pixel block or merely point into someone
// else's, so the tests pair allocation with freeimage. Several end by asking CountLiveGlobals for
// zero, which catches a leaked block even where the colours are right. Expected values come from
// arithmetic on the test pattern or from a plain reference search, and refused input is checked
// beside accepted input.
TEST(ImagingDescriptor, AllocationRefusesWhatNoImageCanBe) {
    struct Case {
        // The two kinds of refusal are separate. 40000 x 1 at 8 bits needs little memory but
        // exceeds the side limit, while 32767 passes. 30000 x 30000 has acceptable sides, but at
        // 32 bits it would take 3,600,000,000 bytes.
        int width, height, bits, status;
    } cases[] = {
        {10, 10, 3, IMG_BAD_RANGE},   {0, 10, 8, IMG_BAD_RANGE},         {10, -1, 8, IMG_BAD_RANGE},
        {40000, 1, 8, IMG_NO_MEMORY}, {30000, 30000, 32, IMG_NO_MEMORY}, {1, 1, 1, IMG_OK},
        {32767, 1, 24, IMG_OK},
    };
    for (const Case &c : cases) {
        imgdes image;
        EXPECT_EQ(allocimage(&image, c.width, c.height, c.bits), c.status) << c.width << "x" << c.height;
        if (c.status == IMG_OK) {
            // DIB rows are padded to whole groups of 4 bytes: 32767 pixels at 24 bits are 98301
            // bytes, so the row takes 98304.
            EXPECT_EQ(image.buffwidth % 4, 0u);
            // endx is the last column itself, not one past it, so a width of 1 gives 0.
            EXPECT_EQ(image.endx, UINT(c.width - 1));
        }
        // Runs for refused sizes too, so freeimage has to accept a descriptor whose allocation
        // failed.
        freeimage(&image);
    }
}

TEST(ImagingDescriptor, PackedDibsGoBothWays) {
    imgdes image = MakePattern(13, 7, 4);
    HGLOBAL block = nullptr;
    ASSERT_EQ(imagetodib(&image, &block), IMG_OK);
    auto *dib = static_cast<BYTE *>(GlobalLock(block));
    size_t bytes = GlobalSize(block);
    // 13 pixels at 4 bits fill 6.5 bytes, which pads to 8 a row. Header 40, colour table 64 and
    // seven rows of 8 make 160 bytes, and the block must be exactly that long.
    EXPECT_EQ(bytes, 40 + 16 * 4 + 8 * 7u);

    imgdes over; // describes the block's own memory
    ASSERT_EQ(setupimgdes(dib, bytes, &over), IMG_OK);
    EXPECT_EQ(over.ibuff, dib + 40 + 64);
    EXPECT_EQ(LargestColorDifference(&image, &over), 0);
    freeimage(&over); // owns nothing: the block lives on
    // GlobalSize returns 0 for a handle that is no longer valid, so a nonzero size shows that
    // freeing the borrowed descriptor left the block alone.
    EXPECT_NE(GlobalSize(block), 0u);

    imgdes copy;
    ASSERT_EQ(dibtoimage(dib, bytes, &copy), IMG_OK);
    EXPECT_NE(copy.ibuff, dib + 40 + 64); // its own memory
    EXPECT_EQ(LargestColorDifference(&image, &copy), 0);

    // An image moved into another descriptor: the old pixels freed, the new image described, then freed
    // through the descriptor it moved into; freeing the one it came from as well is harmless.
    imgdes moved;
    ASSERT_EQ(allocimage(&moved, 5, 5, 24), IMG_OK);
    freeimage(&moved);
    ASSERT_EQ(copyimgdes(&copy, &moved), IMG_OK);
    // Only the description is copied. Both descriptors now name the same pixels, so the pair
    // counts as one live block in the checks that follow.
    EXPECT_EQ(moved.ibuff, copy.ibuff);
    EXPECT_EQ(LargestColorDifference(&image, &moved), 0);
    size_t live = CountLiveGlobals();
    freeimage(&moved);
    EXPECT_EQ(CountLiveGlobals(), live - 1);
    freeimage(&copy);
    EXPECT_EQ(CountLiveGlobals(), live - 1);

    // DIBs that lie about themselves.
    struct Case {
        const char *what;
        size_t offset;
        uint32_t value;
        size_t bytes;
    } lies[] = {
        {"cut short", 0, 40, bytes - 1},        {"header size", 0, 12, bytes},
        {"width past the rows", 4, 200, bytes}, {"negative height", 8, uint32_t(-7), bytes},
        {"colours used", 32, 17, bytes},        {"compression", 16, 1, bytes},
    };
    for (const Case &c : lies) {
        // A fresh copy for each case keeps the lies apart; otherwise a later case could be refused
        // because of an earlier one.
        std::vector<BYTE> lying(dib, dib + bytes);
        std::memcpy(&lying[c.offset], &c.value, 4);
        imgdes refused;
        EXPECT_NE(setupimgdes(lying.data(), c.bytes, &refused), IMG_OK) << c.what;
        EXPECT_NE(dibtoimage(lying.data(), c.bytes, &refused), IMG_OK) << c.what;
        // A refusal must leave the descriptor empty, which is why nothing is freed in this loop.
        EXPECT_EQ(refused.ibuff, nullptr) << c.what;
    }
    // The block stays locked until here because dib is read by the descriptor over it, by the copy
    // and by every lying case.
    GlobalUnlock(block);
    GlobalFree(block);
    freeimage(&copy);
    freeimage(&image);
    EXPECT_EQ(CountLiveGlobals(), 0u);
}

// A 24-bit picture of `count` distinct colours, each once, in a scrambled order.
imgdes DistinctColours(int count, int width) {
    imgdes image;
    // The row count is rounded up so that a last, partly filled row still fits: 200 colours at
    // width 20 give 10 rows, 201 would give 11.
    EXPECT_EQ(allocimage(&image, width, (count + width - 1) / width, 24), IMG_OK);
    for (int i = 0; i < count; ++i) {
        // 7919 is prime, so the places are all different unless count is a multiple of it. With
        // 200 colours and width 20, colour 1 goes to place 119, which is row 5, column 19. The
        // colours themselves stay distinct up to 256, since i * 13 repeats modulo 256 only after
        // that many steps.
        int at = (i * 7919) % count; // scrambles the order without repeating a place
        SetPixelColor(RowFromTop(&image, at / width), at % width, 24,
                      RGBQUAD{BYTE(i * 13), BYTE(i * 29 % 256), BYTE(i % 7 * 40), 0});
    }
    // The descriptor is returned by value and the pixels go with it, so the caller has to free it.
    return image;
}

TEST(ImagingColour, ReductionKeepsFewColoursExactlyAndIsRepeatable) {
    imgdes few = DistinctColours(200, 20);
    imgdes reduced;
    // An empty destination makes the call allocate an 8-bit image itself. 200 colours fit into 256
    // entries, so no colour may shift at all.
    ASSERT_EQ(convertrgbtopal(256, &few, &reduced), IMG_OK);
    EXPECT_EQ(ImageBits(&reduced), 8);
    EXPECT_EQ(LargestColorDifference(&few, &reduced), 0);

    // Many colours: at most 256 entries, every pixel near its colour, the same result each time.
    imgdes many;
    ASSERT_EQ(allocimage(&many, 64, 64, 24), IMG_OK);
    // Blue follows x and green follows y, so all 4096 pixels have different colours and the
    // reduction has to merge them.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            SetPixelColor(RowFromTop(&many, y), x, 24,
                          RGBQUAD{BYTE(x * 4), BYTE(y * 4), BYTE((x + y) * 2), 0});
    imgdes first, second;
    ASSERT_EQ(convertrgbtopal(256, &many, &first), IMG_OK);
    ASSERT_EQ(convertrgbtopal(256, &many, &second), IMG_OK);
    EXPECT_LE(LargestColorDifference(&many, &first), 24);
    // Compares header, colour table and rows as one run of 40 + 1024 + 64 * 64 = 5160 bytes from
    // bmh. Equal colours would not be enough: the order of the entries must repeat as well.
    EXPECT_EQ(std::memcmp(first.bmh, second.bmh, 40 + 1024 + size_t(first.buffwidth) * 64), 0);

    // Into the caller's allocated 8-bit image, and to fewer entries.
    imgdes allocated;
    ASSERT_EQ(allocimage(&allocated, 64, 64, 8), IMG_OK);
    ASSERT_EQ(convertrgbtopal(16, &many, &allocated), IMG_OK);
    // The image has room for 256 entries, so it is the indices that show whether the limit of 16
    // was kept.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_LT(RowFromTop(&allocated, y)[x], 16);
    imgdes wrongDepth;
    ASSERT_EQ(allocimage(&wrongDepth, 64, 64, 24), IMG_OK);
    EXPECT_EQ(convertrgbtopal(256, &many, &wrongDepth), IMG_BAD_RANGE);
    // One entry is below the smallest palette accepted. reduced still holds the picture from the
    // first conversion and is freed with the others.
    EXPECT_EQ(convertrgbtopal(1, &many, &reduced), IMG_BAD_RANGE);
    for (imgdes *image : {&few, &reduced, &many, &first, &second, &allocated, &wrongDepth}) freeimage(image);
    EXPECT_EQ(CountLiveGlobals(), 0u);
}

TEST(ImagingColour, CellSearchFindsWhatASearchOfEveryEntryFinds) {
    // Palettes of 256, 16 and 2 entries with repeats, clustered and spread; colours at random and at cell
    // edges.
    uint32_t seed = 12345;
    // A fixed seed makes a failure repeatable. The unsigned product wraps by definition, and bits
    // 16 to 23 are taken because the low bits of such a generator repeat after short cycles.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, int((seed >> 16) & 0xFF); };
    for (int count : {256, 16, 2}) {
        std::vector<RGBQUAD> palette(static_cast<size_t>(count));
        // Entries 4, 9, 14 and so on copy the one before them, which creates exact ties. Blue
        // stays within 100 to 163, so the entries crowd together on that axis while green spreads
        // over the full range.
        for (int i = 0; i < count; ++i)
            palette[size_t(i)] = i % 5 == 4
                                     ? palette[size_t(i - 1)]
                                     : RGBQUAD{BYTE(next() / 4 + 100), BYTE(next()), BYTE(next() | 7), 0};
        for (auto [wr, wg, wb] : {std::tuple{1, 1, 1}, std::tuple{3, 4, 2}}) {
            // The finder is built once for a palette and a set of weights, then queried 5000
            // times.
            NearestColorFinder finder(palette.data(), count, wr, wg, wb);
            for (int n = 0; n < 5000; ++n) {
                // The first 512 queries walk an 8 x 8 x 8 grid, the rest are random. For n = 75
                // the steps are 3, 1 and 1, giving red 3 * 32 + 7 = 103, green 36 and blue 39.
                int r = n < 512 ? (n & 7) * 32 + (n & 1) * 7 : next(),
                    g = n < 512 ? (n >> 3 & 7) * 36 : next(), b = n < 512 ? (n >> 6) * 32 + 7 : next();
                int best = 0;
                long bestDistance = -1;
                for (int i = 0; i < count; ++i) {
                    long dr = palette[size_t(i)].rgbRed - r, dg = palette[size_t(i)].rgbGreen - g,
                         db = palette[size_t(i)].rgbBlue - b;
                    long d = wr * dr * dr + wg * dg * dg + wb * db * db;
                    // The strict comparison keeps the lowest index on a tie, so Find must also
                    // return the first of several equal entries, not just one at the same
                    // distance.
                    if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = i;
                }
                ASSERT_EQ(finder.Find(r, g, b), best) << r << "," << g << "," << b << " of " << count;
            }
        }
    }
}

TEST(ImagingColour, MatchingGivesPaletteColoursTheirOwnIndices) {
    // A palette with a repeated colour: entry 9 repeats entry 4, so entry 4 is the one chosen.
    imgdes target;
    ASSERT_EQ(allocimage(&target, 12, 3, 8), IMG_OK);
    // Blue equals the index, so every entry is unique until entry 9 is overwritten below.
    for (int i = 0; i < 256; ++i) target.palette[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
    target.palette[9] = target.palette[4];
    imgdes source;
    ASSERT_EQ(allocimage(&source, 12, 3, 24), IMG_OK);
    const int wanted[12] = {0, 4, 9, 255, 128, 17, 4, 200, 1, 2, 3, 254};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 12; ++x) SetPixelColor(RowFromTop(&source, y), x, 24, target.palette[wanted[x]]);
    // The target supplies the palette and receives the indices, so each mode overwrites the result
    // of the one before. Mode 3 dithers, but exact palette colours leave no error to spread and it
    // must agree with the others.
    for (int mode : {1, 2, 3}) {
        ASSERT_EQ(matchcolorimageex(&source, &target, mode), IMG_OK);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 12; ++x)
                EXPECT_EQ(RowFromTop(&target, y)[x], wanted[x] == 9 ? 4 : wanted[x])
                    << "mode " << mode << " x " << x;
    }
    EXPECT_EQ(matchcolorimageex(&source, &target, 4), IMG_BAD_RANGE);
    EXPECT_EQ(matchcolorimageex(&source, &target, 0), IMG_BAD_RANGE);
    freeimage(&source);
    freeimage(&target);
}

TEST(ImagingColour, MatchingModesChooseByTheirOwnMeasure) {
    // Black and white: grey 120 goes to black by nearness, and dithered it averages out near its level. The
    // eye's weights send black to dark blue where plain distance sends it to dark red.
    imgdes target;
    ASSERT_EQ(allocimage(&target, 32, 32, 1), IMG_OK);
    target.palette[0] = RGBQUAD{0, 0, 0, 0};
    target.palette[1] = RGBQUAD{255, 255, 255, 0};
    imgdes grey;
    ASSERT_EQ(allocimage(&grey, 32, 32, 24), IMG_OK);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) SetPixelColor(RowFromTop(&grey, y), x, 24, RGBQUAD{120, 120, 120, 0});
    // White is index 1 and black index 0, so the sum of the indices is the number of white pixels.
    auto whites = [&] {
        int n = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) n += PixelIndex(RowFromTop(&target, y), x, 1);
        return n;
    };
    ASSERT_EQ(matchcolorimageex(&grey, &target, 1), IMG_OK);
    // 120 is nearer to 0 than to 255, by 120 against 135, so every pixel turns black.
    EXPECT_EQ(whites(), 0);
    ASSERT_EQ(matchcolorimageex(&grey, &target, 3), IMG_OK);
    // Dithering should make about 120 / 255 of the 1024 pixels white: 481 in whole numbers, with
    // 461 to 501 accepted.
    EXPECT_NEAR(whites(), 1024 * 120 / 255, 20);

    imgdes black;
    ASSERT_EQ(allocimage(&black, 1, 1, 24), IMG_OK);
    imgdes one;
    ASSERT_EQ(allocimage(&one, 1, 1, 8), IMG_OK);
    for (int i = 0; i < 256; ++i) one.palette[i] = RGBQUAD{0, 0, 100, 0}; // dark red: 100 squared, weight 3
    one.palette[1] = RGBQUAD{110, 0, 0, 0};                               // dark blue: 110 squared, weight 2
    // Plain distance compares 10000 for red with 12100 for blue, so red wins, and of the equal red
    // entries the first is taken.
    ASSERT_EQ(matchcolorimageex(&black, &one, 1), IMG_OK);
    EXPECT_EQ(one.ibuff[0], 0);
    // Weighted, red costs 3 * 10000 = 30000 and blue 2 * 12100 = 24200, so the choice flips to
    // entry 1.
    ASSERT_EQ(matchcolorimageex(&black, &one, 2), IMG_OK);
    EXPECT_EQ(one.ibuff[0], 1);
    for (imgdes *image : {&target, &grey, &black, &one}) freeimage(image);
}

TEST(ImagingColour, PalettesOfTheDrawingCallsBothWays) {
    struct Case {
        int bits;
        UINT entries; // in the palette made of the image
    } cases[] = {{8, 256}, {4, 16}, {1, 2}, {24, 256}};
    for (const Case &c : cases) {
        imgdes image = MakePattern(6, 4, c.bits);
        if (c.bits == 24) // four colours: the palette is the reduction's table, they first
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x) SetPixelColor(RowFromTop(&image, y), x, 24, PaletteColor(x % 4));
        HPALETTE palette = nullptr;
        ASSERT_EQ(victowinpal(&image, &palette), IMG_OK) << c.bits;
        PALETTEENTRY entries[256];
        // The call returns the number of entries copied, so asking for 256 also reveals how large
        // the palette is.
        ASSERT_EQ(GetPaletteEntries(palette, 0, 256, entries), c.entries) << c.bits;
        imgdes reduced;
        const imgdes *expected = &image;
        // The expected table comes from a separate reduction of the same picture, which works only
        // because the reduction is repeatable. For indexed images reduced stays empty, and freeing
        // it below must be harmless.
        if (c.bits == 24) {
            ASSERT_EQ(convertrgbtopal(256, &image, &reduced), IMG_OK);
            expected = &reduced;
        }
        for (UINT i = 0; i < c.entries; ++i) {
            // PALETTEENTRY starts with red and RGBQUAD with blue, so red and blue are the channels
            // that a plain byte copy would swap.
            EXPECT_EQ(entries[i].peRed, expected->palette[i].rgbRed) << c.bits << " entry " << i;
            EXPECT_EQ(entries[i].peBlue, expected->palette[i].rgbBlue) << c.bits << " entry " << i;
        }
        DeleteObject(palette);
        freeimage(&reduced);
        freeimage(&image);
    }

    // A 16-entry palette onto an 8-bit image: its colours first, the rest black.
    std::vector<BYTE> record(sizeof(LOGPALETTE) + 16 * sizeof(PALETTEENTRY));
    auto *logical = reinterpret_cast<LOGPALETTE *>(record.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = 16;
    // Entry 15 gets red 15 * 16 = 240 and blue 255 - 15 = 240, the values checked below.
    for (int i = 0; i < 16; ++i) logical->palPalEntry[i] = PALETTEENTRY{BYTE(i * 16), 7, BYTE(255 - i), 0};
    HPALETTE sixteen = CreatePalette(logical);
    ASSERT_NE(sixteen, nullptr);
    imgdes image = MakePattern(3, 3, 8);
    ASSERT_EQ(wintovicpal(sixteen, &image), IMG_OK);
    EXPECT_EQ(image.palette[15].rgbRed, 240);
    EXPECT_EQ(image.palette[15].rgbBlue, 240);
    EXPECT_EQ(image.palette[16].rgbRed, 0);
    EXPECT_EQ(image.palette[200].rgbGreen, 0);
    // A value that is no palette handle must be refused by status.
    EXPECT_EQ(wintovicpal(reinterpret_cast<HPALETTE>(uintptr_t(0x1234)), &image), IMG_BAD_RANGE);
    DeleteObject(sixteen);
    freeimage(&image);
    EXPECT_EQ(CountLiveGlobals(), 0u);
}

TEST(ImagingColour, JpegInMemoryKeepsItsSize) {
    for (int bits : {24, 8}) {
        imgdes image;
        // Neither 37 nor 21 is a multiple of JPEG's 8-pixel blocks, so a size rounded up to whole
        // blocks would show.
        ASSERT_EQ(allocimage(&image, 37, 21, bits), IMG_OK); // 8 bits with a grey ramp codes as grey
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 37; ++x)
                if (bits == 8)
                    RowFromTop(&image, y)[x] = BYTE(x * 6);
                else
                    SetPixelColor(RowFromTop(&image, y), x, 24, RGBQUAD{BYTE(x * 6), BYTE(y * 12), 90, 0});
        HGLOBAL jpeg = nullptr;
        ASSERT_EQ(savejpgtobuffer(&jpeg, &image, 50), IMG_OK);
        auto *data = static_cast<const BYTE *>(GlobalLock(jpeg));
        size_t size = GlobalSize(jpeg);
        ASSERT_GT(size, 4u);
        EXPECT_EQ(data[0], 0xFF);
        // This holds only if GlobalSize reports the exact length of the stream, with no slack
        // after it.
        EXPECT_EQ(data[size - 1], 0xD9); // the block ends with the picture's end marker
        ImageFileInfo info;
        ASSERT_EQ(jpeginfofrombuffer(data, size, &info), IMG_OK);
        EXPECT_EQ(info.width, 37);
        EXPECT_EQ(info.height, 21);
        EXPECT_EQ(info.bitcount, bits);
        imgdes back;
        ASSERT_EQ(loadjpgfrombuffer(data, size, &back), IMG_OK);
        EXPECT_EQ(ImageWidth(&back), 37);
        EXPECT_EQ(ImageHeight(&back), 21);
        EXPECT_LE(LargestColorDifference(&image, &back), 40);
        // Ten bytes end inside the headers, and the next check starts two bytes late, past the
        // marker that opens every JPEG.
        EXPECT_NE(loadjpgfrombuffer(data, 10, &back), IMG_OK);
        EXPECT_NE(jpeginfofrombuffer(data + 2, size - 2, &info), IMG_OK);
        GlobalUnlock(jpeg);
        GlobalFree(jpeg);
        // 0 and 101 lie just outside the quality range.
        EXPECT_EQ(savejpgtobuffer(&jpeg, &image, 0), IMG_BAD_RANGE);
        EXPECT_EQ(savejpgtobuffer(&jpeg, &image, 101), IMG_BAD_RANGE);
        freeimage(&image);
        freeimage(&back);
    }
    EXPECT_EQ(CountLiveGlobals(), 0u);
}

} // namespace
