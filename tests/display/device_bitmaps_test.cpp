// Palette objects and device bitmaps over the drawing calls: the application palette made at start-up, fades
// and colour tables through palette objects, remapping, pictures into bitmaps and back at every display
// depth, cut-outs, blits, scaling, and the messages the user sees when a bitmap cannot be made.
#include "core/localization.h"
#include "core/memref.h"
#include "display/depth.h"
#include "display/device_bitmaps.h"
#include "display/dib.h"
#include "display/palette.h"
#include "display/palette_objects.h"
#include "platform/byteorder.h"
#include "platform/dialogs/dialogs.h"
#include "platform/graphics/graphics.h"
#include "platform/memory.h"
#include "platform/resources.h"
#include "resources/program_bundle.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gErrorBoxes, gMessageBoxes;

class DeviceBitmapTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("QL_DISPLAY_DEPTH", "32", 1);
        RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
        InitMemRefs();
        GraphicsInit();
        gErrorBoxes.clear();
        gMessageBoxes.clear();
        SetDialogResponder([](const DialogRequest &r) {
            std::string caption = r.caption ? r.caption : "";
            std::string text = r.text ? r.text : "";
            if (caption == "Quillion Error")
                gErrorBoxes.push_back(text);
            else
                gMessageBoxes.push_back(caption + ": " + text);
            return IDOK;
        });
        ASSERT_EQ(CreateAppPalette(nullptr), 1);
    }
    void TearDown() override {
        FreePaletteObjects();
        SetDialogResponder(nullptr);
        DisposeAllMemRefs();
        unsetenv("QL_DISPLAY_DEPTH");
    }
};

uint8_t *Lock(MemRef ref) { return static_cast<uint8_t *>(LockMemRef(ref)); }

// An 8-bit picture w x h whose pixel (x, y) (y counted from the top) is index f(x, y), with colour table
// entry i = (i, 255 - i, i / 2).
template <class F> MemRef MakeIndexedDib(int w, int h, F f) {
    MemRef dib = NewDib(RECT{0, 0, w, h}, 8);
    uint8_t *p = Lock(dib);
    for (int i = 0; i < 256; ++i) {
        p[40 + 4 * i] = uint8_t(i / 2);
        p[40 + 4 * i + 1] = uint8_t(255 - i);
        p[40 + 4 * i + 2] = uint8_t(i);
    }
    uint32_t row = DibImageBytes(w, 1, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) DibBits(p)[(h - 1 - y) * row + x] = uint8_t(f(x, y));
    UnlockMemRef(dib);
    return dib;
}

// The colour of pixel (x, y) (from the top) of a 24-bit picture.
COLORREF PixelOf24(MemRef dib, int x, int y) {
    const uint8_t *p = Lock(dib);
    uint32_t row = DibImageBytes(DibWidth(p), 1, 24);
    const uint8_t *px = DibBits(p) + (DibHeight(p) - 1 - y) * row + 3 * x;
    COLORREF c = RGB(px[2], px[1], px[0]);
    UnlockMemRef(dib);
    return c;
}

} // namespace

TEST_F(DeviceBitmapTest, TheApplicationPaletteHoldsTheDefaultColoursAndFades) {
    HPALETTE palette = GetAppPalette();
    ASSERT_NE(palette, nullptr);
    PALETTEENTRY entries[256];
    ASSERT_EQ(GetPaletteEntries(palette, 0, 256, entries), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(entries[i].peRed, AppPaletteEntries()[i].peRed) << i;
        EXPECT_EQ(entries[i].peBlue, AppPaletteEntries()[i].peBlue) << i;
    }
    EXPECT_EQ(PaletteIndexColor(1), PALETTERGB(0xFC, 0xF3, 0x05));

    // On a true-colour display a fade changes no palette: the next card's colours stay as they were.
    PALETTEENTRY target[256] = {};
    for (int i = 0; i < 256; ++i) target[i] = {uint8_t(i), 10, 20, 0};
    SetFadeTarget(target);
    COLORREF before = PaletteIndexColor(77);
    FadePalette(256);
    GetPaletteEntries(palette, 0, 256, entries);
    EXPECT_EQ(entries[77].peRed, AppPaletteEntries()[77].peRed);
    EXPECT_EQ(PaletteIndexColor(77), before);
}

// On a palette display the fade runs through the application palette's entries.
TEST_F(DeviceBitmapTest, APaletteDisplayFadesTheApplicationPalette) {
    FreePaletteObjects();
    setenv("QL_DISPLAY_DEPTH", "8", 1);
    ASSERT_EQ(CreateAppPalette(nullptr), 1);
    HPALETTE palette = GetAppPalette();
    PALETTEENTRY target[256] = {};
    for (int i = 0; i < 256; ++i) target[i] = {uint8_t(i), 10, 20, 0};
    SetFadeTarget(target);
    FadePalette(256);
    PALETTEENTRY entries[256];
    GetPaletteEntries(palette, 0, 256, entries);
    EXPECT_EQ(entries[77].peRed, 77);
    EXPECT_EQ(entries[77].peFlags, PC_RESERVED);
    EXPECT_EQ(PaletteIndexColor(77), PALETTERGB(77, 10, 20));
    FadePalette(0);
    GetPaletteEntries(palette, 0, 256, entries);
    EXPECT_EQ(entries[0].peRed, 255); // back at the default palette's white
}

TEST_F(DeviceBitmapTest, ColourTablesAndPalettesRoundTrip) {
    MemRef table = PaletteToClut(GetAppPalette(), false);
    ASSERT_NE(table, 0);
    HPALETTE back = ClutToPalette(Lock(table), GetMemRefSize(table));
    UnlockMemRef(table);
    ASSERT_NE(back, nullptr);
    PALETTEENTRY a[256], b[256];
    GetPaletteEntries(GetAppPalette(), 0, 256, a);
    ASSERT_EQ(GetPaletteEntries(back, 0, 256, b), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(b[i].peRed, a[i].peRed) << i;
        EXPECT_EQ(b[i].peFlags, PC_NOCOLLAPSE);
    }
    HPALETTE copy = CopyPalette(GetAppPalette());
    GetPaletteEntries(copy, 0, 256, b);
    EXPECT_EQ(b[5].peFlags, 0);
    EXPECT_EQ(b[5].peGreen, a[5].peGreen);
    EXPECT_EQ(PaletteIsIdentity(nullptr, GetAppPalette()), 1); // not an 8-bit display
    DeleteObject(back);
    DeleteObject(copy);
}

TEST_F(DeviceBitmapTest, PicturesComeBackFromBitmapsAtEveryDisplayDepth) {
    for (const char *depth : {"8", "16", "24", "32"}) {
        setenv("QL_DISPLAY_DEPTH", depth, 1);
        // Colours the default palette has exactly, so an 8-bit display keeps them too.
        MemRef dib = NewDib(RECT{0, 0, 3, 2}, 24);
        uint8_t *p = Lock(dib);
        const COLORREF colours[6] = {RGB(255, 255, 255), RGB(0, 0, 0),          RGB(255, 0, 0),
                                     RGB(0, 0, 255),     RGB(0xCC, 0x99, 0x99), RGB(0x33, 0x66, 0x99)};
        uint32_t row = DibImageBytes(3, 1, 24);
        for (int i = 0; i < 6; ++i) {
            uint8_t *px = DibBits(p) + (1 - i / 3) * row + 3 * (i % 3);
            px[0] = GetBValue(colours[i]);
            px[1] = GetGValue(colours[i]);
            px[2] = GetRValue(colours[i]);
        }
        UnlockMemRef(dib);
        HDC screen = GetDC(nullptr);
        HPALETTE old = SelectPalette(screen, GetAppPalette(), FALSE);
        RealizePalette(screen);
        HBITMAP bitmap = DibToCompatibleBitmap(screen, dib);
        ASSERT_NE(bitmap, nullptr) << depth;
        MemRef back = BitmapToDib(bitmap, 24, nullptr);
        ASSERT_NE(back, 0) << depth;
        for (int i = 0; i < 6; ++i) {
            COLORREF want = colours[i], got = PixelOf24(back, i % 3, i / 3);
            if (std::string(depth) == "16") { // 5 bits a channel survive
                want &= RGB(248, 248, 248);
                got &= RGB(248, 248, 248);
            }
            EXPECT_EQ(got, want) << depth << " pixel " << i;
        }
        HGLOBAL packed = BitmapToPackedDIB(nullptr, bitmap, BI_RGB, 5, nullptr); // 5: the bitmap's own depth
        ASSERT_NE(packed, nullptr);
        EXPECT_EQ(ReadLE16(static_cast<const uint8_t *>(GlobalLock(packed)) + kDibBitCountOffset),
                  atoi(depth));
        GlobalUnlock(packed);
        GlobalFree(packed);
        DeleteObject(bitmap);
        SelectPalette(screen, old, FALSE);
        ReleaseDC(nullptr, screen);
    }
}

TEST_F(DeviceBitmapTest, RemappingToAPaletteMatchesEachIndexByColour) {
    MemRef dib = MakeIndexedDib(4, 2, [](int x, int y) { return y == 0 ? 255 : x; });
    RemapDibToPalette(dib, GetAppPalette());
    const uint8_t *p = Lock(dib);
    // Index 255 of the picture is (255, 0, 127): the nearest entry of the application palette.
    int nearest = int(GetNearestPaletteIndex(GetAppPalette(), RGB(255, 0, 127)));
    EXPECT_EQ(DibBits(p)[DibImageBytes(4, 1, 8)], nearest); // the top row is stored last
    EXPECT_EQ(p[40 + 2], AppPaletteEntries()[0].peRed);     // the palette's table now
    UnlockMemRef(dib);
}

TEST_F(DeviceBitmapTest, CutOutsKeepMonoBitmapsMonoAndTellWhenABitmapCannotBeMade) {
    HBITMAP mask = CreateBitmap(16, 8, 1, 1, nullptr);
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateCompatibleBitmap(screen, 16, 8);
    ReleaseDC(nullptr, screen);
    struct Case {
        HBITMAP source;
        int bits;
    } cases[] = {{mask, 1}, {colour, 32}};
    for (auto &c : cases) {
        HBITMAP cut = CutOutBitmap(c.source, RECT{2, 1, 7, 4});
        ASSERT_NE(cut, nullptr);
        BITMAP info;
        GetObject(cut, sizeof info, &info);
        EXPECT_EQ(info.bmWidth, 5);
        EXPECT_EQ(info.bmHeight, 3);
        EXPECT_EQ(info.bmBitsPixel, c.bits);
        DeleteObject(cut);
    }
    EXPECT_EQ(CutOutBitmap(colour, RECT{4, 4, 4, 9}), nullptr);
    ASSERT_EQ(gErrorBoxes.size(), 1u);
    EXPECT_EQ(gErrorBoxes[0], "CutOutBtmap: failed to create bitmap");
    DeleteObject(mask);
    DeleteObject(colour);
}

TEST_F(DeviceBitmapTest, BlitsCopyTheRectangleAndSkipEmptyOnes) {
    MemRef dib = MakeIndexedDib(4, 4, [](int x, int y) { return x == 1 && y == 2 ? 200 : 0; });
    HDC screen = GetDC(nullptr);
    HBITMAP source = DibToCompatibleBitmap(screen, dib);
    HBITMAP target = CreateCompatibleBitmap(screen, 8, 8);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, target);
    PatBlt(dc, 0, 0, 8, 8, BLACKNESS);
    ImageRectToDC(dc, source, 3, 3, 3, 7, 0, 0); // empty width: nothing
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0, 0, 0));
    ImageRectToDC(dc, source, 3, 3, 7, 7, 0, 0);
    EXPECT_EQ(GetPixel(dc, 4, 5), RGB(200, 55, 100));
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 7, 7), RGB(0, 0, 0)); // right and bottom edges stay out
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(source);
    DeleteObject(target);
    ReleaseDC(nullptr, screen);
    EXPECT_TRUE(gErrorBoxes.empty());
}

TEST_F(DeviceBitmapTest, ScalingStretchesByNearestPixels) {
    MemRef dib = MakeIndexedDib(2, 2, [](int x, int y) { return x + 2 * y + 10; });
    MemRef scaled = ScaleDib(dib, 4, 4);
    ASSERT_NE(scaled, 0);
    const uint8_t *p = Lock(scaled);
    EXPECT_EQ(DibWidth(p), 4);
    EXPECT_EQ(DibHeight(p), 4);
    EXPECT_EQ(DibBitCount(p), 32);
    UnlockMemRef(scaled);
    p = Lock(scaled);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t *px = DibBits(p) + (3 - y) * 16 + 4 * x; // B, G, R, x; bottom row first
            int index = x / 2 + 2 * (y / 2) + 10;
            EXPECT_EQ(RGB(px[2], px[1], px[0]), RGB(index, 255 - index, index / 2)) << x << "," << y;
        }
    UnlockMemRef(scaled);
    EXPECT_EQ(ScaleDib(dib, 0, 4), 0);
}

TEST_F(DeviceBitmapTest, WithoutADefaultPaletteStartUpSaysSoAndGoesOnWithNone) {
    FreePaletteObjects();
    InitLocalization(GetProgramModule(), QL_DISPLAY_SHORT_PALETTE);
    EXPECT_EQ(CreateAppPalette(nullptr), 0);
    ShutdownLocalization();
    EXPECT_EQ(gMessageBoxes, std::vector<std::string>{"Error: Cant create palette"});
    EXPECT_EQ(GetAppPalette(), nullptr);
    EXPECT_EQ(CurrentPalette(), nullptr);
    EXPECT_EQ(PaletteIndexColor(3), 0u);
    EXPECT_EQ(PaletteToClut(nullptr, false), 0);
    // Pictures still go to and from bitmaps, with no palette selected.
    MemRef dib = MakeIndexedDib(2, 2, [](int, int) { return 9; });
    RemapDibToPalette(dib, GetAppPalette());
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = DibToCompatibleBitmap(screen, dib);
    ReleaseDC(nullptr, screen);
    MemRef back = BitmapToDib(bitmap, 24, nullptr);
    ASSERT_NE(back, 0);
    EXPECT_EQ(PixelOf24(back, 1, 1), RGB(9, 246, 4));
    DeleteObject(bitmap);
}

TEST_F(DeviceBitmapTest, EightBitDisplaysMakeRoomForTheStaticColours) {
    PALETTEENTRY entries[256];
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(AvoidStaticColors(screen, GetAppPalette(), entries), 0); // no palette device at 32 bits
    EXPECT_EQ(entries[1].peRed, 0xFC);                                 // the entries as they were read
    ReleaseDC(nullptr, screen);

    setenv("QL_DISPLAY_DEPTH", "8", 1);
    screen = GetDC(nullptr);
    EXPECT_EQ(PaletteIsIdentity(screen, GetAppPalette()), 1); // statics at the top, in reverse order
    PALETTEENTRY card[256];
    for (int i = 0; i < 256; ++i) card[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    LOGPALETTE *log = static_cast<LOGPALETTE *>(std::malloc(LogPaletteSize(256)));
    log->palVersion = 0x300;
    log->palNumEntries = 256;
    std::memcpy(log->palPalEntry, card, sizeof card);
    HPALETTE grey = CreatePalette(log);
    std::free(log);
    EXPECT_EQ(PaletteIsIdentity(screen, grey), 0);
    ASSERT_EQ(AvoidStaticColors(screen, grey, entries), 1);
    // The greys nearest black, white and the static greys give way; the others keep their order.
    EXPECT_NE(entries[0].peRed, 0);
    for (int i = 1; i < 236; ++i) EXPECT_LT(entries[i - 1].peRed, entries[i].peRed) << i;
    CopySystemStaticColors(entries);
    EXPECT_EQ(entries[255].peRed, 0);
    EXPECT_EQ(entries[236].peRed, 255);
    DeleteObject(grey);
    ReleaseDC(nullptr, screen);
}

TEST_F(DeviceBitmapTest, FillPatternsComeFromTheLocalisationLibrary) {
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(GetFillPattern(n), nullptr) << n; // the program has none
    InitLocalization(GetProgramModule(), QL_DISPLAY_LIBRARY);
    ReloadFillPatterns();
    ShutdownLocalization();
    HBITMAP pattern = GetFillPattern(3);
    ASSERT_NE(pattern, nullptr);
    BITMAP info;
    GetObject(pattern, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 8);
    EXPECT_EQ(info.bmHeight, 8);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, pattern);
    // Stored rows alternate AA and 55, bottom row first; set bits are white.
    EXPECT_EQ(GetPixel(dc, 0, 7), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 1, 7), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 0, 6), RGB(0, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(GetFillPattern(4), nullptr); // damaged
    EXPECT_EQ(GetFillPattern(1), nullptr);
}

// A card with its own background block holding a ColorTable of `count` entries, entry k = (k, 2k, 3k).
static MemRef MakeCardWithColours(int count, uint32_t claimedTableSize = 0) {
    uint32_t table = ColorTableBytes(uint32_t(count));
    MemRef card = NewCardBlock(kCardHeaderSize + kBackgroundHeaderSize + table + 4);
    uint8_t *p = GetCardPtr(card);
    WriteHost16(p + kCardBackgroundKindOffset, kBackgroundOwn);
    uint8_t *block = p + kCardHeaderSize;
    WriteHost32(block + kBackgroundBlockSizeOffset, kBackgroundHeaderSize + table);
    WriteHost32(block + kBackgroundColorTableSizeOffset, claimedTableSize ? claimedTableSize : table);
    PALETTEENTRY entries[256] = {};
    for (int k = 0; k < count; ++k) entries[k] = {uint8_t(k), uint8_t(2 * k), uint8_t(3 * k), 0};
    WriteColorTable(block + kBackgroundHeaderSize, entries, count, false);
    return card;
}

TEST_F(DeviceBitmapTest, EightBitPictureOfACardTakesTheCardsIndices) {
    MemRef card = MakeCardWithColours(16);
    // A 24-bit row of card colours 3, 9, 9 and 15 (k, 2k, 3k), then a colour the card lacks.
    MemRef dib = NewDib(RECT{0, 0, 5, 1}, 24);
    uint8_t *bits = DibBits(Lock(dib));
    const int colours[5] = {3, 9, 9, 15, -1};
    for (int x = 0; x < 5; ++x) {
        int k = colours[x];
        uint8_t bgr[3] = {uint8_t(k < 0 ? 7 : 3 * k), uint8_t(k < 0 ? 250 : 2 * k), uint8_t(k < 0 ? 1 : k)};
        std::memcpy(bits + 3 * x, bgr, 3);
    }
    UnlockMemRef(dib);
    MemRef eight = DibTo8Bit(card, dib);
    ASSERT_NE(eight, 0);
    const uint8_t *p = Lock(eight);
    EXPECT_EQ(DibBitCount(p), 8);
    EXPECT_EQ(std::vector<uint8_t>(DibBits(p), DibBits(p) + 5), (std::vector<uint8_t>{3, 9, 9, 15, 15}));
    UnlockMemRef(eight);
}

TEST_F(DeviceBitmapTest, CardColoursComeFromTheBackgroundCardsTable) {
    MemRef card = MakeCardWithColours(16);
    MemRef dib = MakeIndexedDib(2, 1, [](int x, int) { return 200 + x; });
    SetDibColorsForCard(card, dib);
    const uint8_t *p = Lock(dib);
    EXPECT_EQ(std::vector<uint8_t>(p + 40 + 4 * 5, p + 40 + 4 * 6), (std::vector<uint8_t>{15, 10, 5, 0}));
    EXPECT_EQ(p[40 + 4 * 16 + 2], 16); // entries past the card's table keep their colours
    UnlockMemRef(dib);

    // Remapped to the card's palette, pixel 200 (200, 55, 100) takes the nearest of the 16 card colours.
    RemapDibToCardPalette(card, dib);
    p = Lock(dib);
    EXPECT_EQ(DibBits(p)[0], 15);
    EXPECT_EQ(p[40 + 4 * 3], 9); // the card's colours are the table now
    UnlockMemRef(dib);

    // A table size that runs past the card's block is no table.
    MemRef broken = MakeCardWithColours(4, 100000);
    uint32_t size = 1;
    EXPECT_EQ(BackgroundColorTable(broken, &size), nullptr);
    EXPECT_EQ(size, 0u);
    SetDibColorsForCard(broken, dib);
    EXPECT_EQ(Lock(dib)[40 + 4 * 3], 9);
    UnlockMemRef(dib);

    // Not a real card: the card palette, else the application palette.
    SetDibColorsForCard(0xFFFF, dib);
    EXPECT_EQ(Lock(dib)[40 + 2], AppPaletteEntries()[0].peRed);
    UnlockMemRef(dib);
}

TEST(DeviceBitmaps, WholeBitmapCopyKeepsTheColoursOfAnIndexedPicture) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO *info = static_cast<BITMAPINFO *>(calloc(1, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
    info->bmiHeader = {40, 5, 3, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
    info->bmiColors[7] = {10, 20, 30, 0};
    void *bits = nullptr;
    HBITMAP original = CreateDIBSection(dc, info, 0, &bits, nullptr, 0);
    ASSERT_NE(original, nullptr);
    static_cast<uint8_t *>(bits)[2] = 7; // bottom row, third pixel
    HGDIOBJ probe = SelectObject(dc, original);
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(30, 20, 10));
    SelectObject(dc, probe);
    HBITMAP copy = CopyWholeBitmap(original);
    ASSERT_NE(copy, nullptr);
    BITMAP b{};
    GetObject(copy, sizeof b, &b); // a bitmap of the display's depth, the whole picture
    EXPECT_EQ(b.bmWidth, 5);
    EXPECT_EQ(b.bmHeight, 3);
    HGDIOBJ old = SelectObject(dc, copy);
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(30, 20, 10)); // row 2 from the top is the bottom row
    SelectObject(dc, old);
    DeleteObject(original);
    DeleteObject(copy);
    EXPECT_EQ(CopyWholeBitmap(nullptr), nullptr);
    DeleteDC(dc);
    free(info);
}
