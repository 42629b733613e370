// Icons and cursors made from the image bytes of .ico resources: size, hot spot, stretching, refused images,
// drawing through the mask onto a known background, and tokens that name nothing.
#include "platform/icons.h"

#include "tests/display/icon_data.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One image's bytes inside .ico bytes.
std::vector<uint8_t> ImageBytes(const std::vector<uint8_t> &ico) {
    // Directory fields are little-endian: the first entry starts at byte 6, with its image's byte
    // count at 14 and its file offset at 18.
    uint32_t size = ico[14] | ico[15] << 8 | ico[16] << 16 | uint32_t(ico[17]) << 24;
    // Only the low 16 bits of the offset are read, so the image must start below byte 65536; with
    // a single entry the directory ends at byte 22.
    uint32_t offset = ico[18] | ico[19] << 8;
    return std::vector<uint8_t>(ico.begin() + offset, ico.begin() + offset + size);
}

// 4 x 4: red, green and blue columns, a black last column and last row that are transparent.
std::vector<uint8_t> SampleImage() {
    TestIconImage im;
    im.colors = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The last column and row carry colour index 3 (black) as well as the transparent
            // flag, so a mask that was ignored would show up as black.
            bool clear = x == 3 || y == 3;
            im.pixels.push_back(uint8_t(clear ? 3 : x));
            im.transparent.push_back(clear);
        }
    return ImageBytes(MakeIconBytes({im}));
}

TEST(Icons, AnIconDrawsItsColoursOverTheBackgroundThroughItsMask) {
    GraphicsInit();
    std::vector<uint8_t> image = SampleImage();
    HICON icon = CreateIconFromResource(image.data(), DWORD(image.size()), TRUE, kIconResourceVersion);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    EXPECT_TRUE(info.fIcon);
    // The width is 4, so the middle is 4 / 2 = 2.
    EXPECT_EQ(info.xHotspot, 2u) << "an icon's hot spot is its middle";
    BITMAP bm{};
    GetObject(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 4);
    EXPECT_EQ(bm.bmHeight, 4) << "the header's doubled height counts the mask too";
    // GetIconInfo hands its caller two bitmaps to delete; they are separate from the icon, which
    // is still drawn below.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);

    HBITMAP target = CreateBitmap(8, 8, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    // Yellow is none of the icon's colours, so a pixel that is still yellow was not painted.
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    RECT all{0, 0, 8, 8};
    FillRect(dc, &all, yellow);
    EXPECT_TRUE(DrawIcon(dc, 2, 2, icon));
    // With the icon at (2, 2), target pixel (x, y) shows icon pixel (x - 2, y - 2): (3, 3) is the
    // green (1, 1), (5, 2) is the clear (3, 0), and (1, 2) lies just left of the icon.
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 5, 2), RGB(255, 255, 0)) << "transparent";
    EXPECT_EQ(GetPixel(dc, 2, 5), RGB(255, 255, 0));
    EXPECT_EQ(GetPixel(dc, 1, 2), RGB(255, 255, 0));
    // The bitmap is taken out of the context before either is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
    DeleteObject(yellow);

    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon)) << "a token that names nothing";
    EXPECT_FALSE(DrawIcon(nullptr, 0, 0, icon));
}

TEST(Icons, CursorsKeepTheirHotSpotAndStretchToTheSizeAsked) {
    std::vector<uint8_t> image = SampleImage();
    // A cursor's image follows its hot spot, two little-endian 16-bit numbers: here x = 3, y = 1.
    std::vector<uint8_t> cursor = {3, 0, 1, 0};
    cursor.insert(cursor.end(), image.begin(), image.end());
    // Counting relative to this value keeps icons left alive elsewhere from affecting the test.
    size_t before = CountLiveIcons();
    HICON made = CreateIconFromResourceEx(cursor.data(), DWORD(cursor.size()), FALSE, kIconResourceVersion, 8,
                                          8, LR_DEFAULTCOLOR);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CountLiveIcons(), before + 1);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(made, &info));
    EXPECT_FALSE(info.fIcon);
    // Stretching 4 x 4 to 8 x 8 doubles the hot spot from (3, 1) to (6, 2).
    EXPECT_EQ(info.xHotspot, 6u) << "the hot spot scales with the picture";
    EXPECT_EQ(info.yHotspot, 2u);
    BITMAP bm{};
    GetObject(info.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 8);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    // The copy counts as an icon of its own, so both must be destroyed before the count returns to
    // its start.
    HICON copy = CopyIcon(made);
    EXPECT_NE(copy, nullptr);
    DestroyIcon(made);
    DestroyIcon(copy);
    EXPECT_EQ(CountLiveIcons(), before);
}

TEST(Icons, ImagesThatAreNotWholeAreRefused) {
    std::vector<uint8_t> good = SampleImage();
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        DWORD version;
    } cases[] = {
        {"rows cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), kIconResourceVersion},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 40), kIconResourceVersion},
        {"PNG",
         [&] {
             auto b = good;
             b[0] = 0x89, b[1] = 'P', b[2] = 'N', b[3] = 'G';
             return b;
         }(),
         kIconResourceVersion},
        {"width 0",
         [&] {
             auto b = good;
             // Byte 4 is the low byte of the header's width, the only one that is not zero for a
             // width of 4.
             b[4] = 0;
             return b;
         }(),
         kIconResourceVersion},
        {"run-length",
         [&] {
             auto b = good;
             // Byte 16 starts the header's compression field, where 1 means BI_RLE8.
             b[16] = 1;
             return b;
         }(),
         kIconResourceVersion},
        {"another version", good, 0x20000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CreateIconFromResource(c.bytes.data(), DWORD(c.bytes.size()), TRUE, c.version), nullptr)
            << c.what;
    // The size is not zero here, so the refusal has to come from the null pointer.
    EXPECT_EQ(CreateIconFromResource(nullptr, 100, TRUE, kIconResourceVersion), nullptr);
}

} // namespace
