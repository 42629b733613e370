// The DIB image buffer and the masked blits: sections white or copied from a packed DIB, images read from
// bitmaps and turned back, bottom-up packed copies, freeing, and a masked copy drawn back through its mask.
#include "core/memref.h"
#include "display/dib.h"
#include "display/dib_image.h"
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Runs DIB images and masked blits through real GDI calls and checks the bytes and pixels that
// come out. Memory refs are set up before each test and disposed of together afterwards, while one
// screen DC is held throughout as the model for new bitmaps. A DibImage is cleared, filled from a
// section or a bitmap, turned back into a bitmap or a packed copy, and freed; the GDI objects and
// global blocks handed out on the way are released by the test itself.
class DibImageTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitMemRefs());
        screen_ = GetDC(nullptr);
    }
    void TearDown() override {
        ReleaseDC(nullptr, screen_);
        DisposeAllMemRefs();
    }
    HDC screen_ = nullptr;
};

TEST_F(DibImageTest, SectionWithoutSourceIsWhiteTwentyFourBitsTopDown) {
    DibImage image;
    ClearDibImage(&image);
    HBITMAP section = DibImageCreateSection(&image, 5, 3, screen_, 0);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(image.bitsPerPixel, 24);
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    auto *header = static_cast<BITMAPINFOHEADER *>(LockMemRef(image.header));
    // A negative height marks the rows as top-down: the first stored row is the top one.
    EXPECT_EQ(header->biHeight, -3);
    EXPECT_EQ(header->biBitCount, 24);
    UnlockMemRef(image.header);
    // Five 24-bit pixels take 15 bytes, padded to 16, so this covers 48 bytes and the padding has
    // to be white too.
    for (uint32_t i = 0; i < DibRowBytes(5, 24) * 3; i++) ASSERT_EQ(image.bits[i], 0xFF) << i;
    DeleteObject(section);
    DibImageFree(&image);
    EXPECT_EQ(image.header, 0);
    EXPECT_EQ(image.bits, nullptr);
    DibImageFree(&image); // a cleared image: nothing happens
}

TEST_F(DibImageTest, SectionTakesAPackedDibsBytesAndGoesBackBottomUp) {
    MemRef dib = NewDib(RECT{0, 0, 2, 2}, 24);
    ASSERT_NE(dib, 0);
    auto *bytes = static_cast<uint8_t *>(LockMemRef(dib));
    uint8_t *bits = DibBits(bytes);
    uint32_t row = DibRowBytes(2, 24);
    std::memset(bits, 0x11, row);       // first stored row
    std::memset(bits + row, 0x22, row); // second
    UnlockMemRef(dib);
    DibImage image;
    ClearDibImage(&image);
    HBITMAP section = DibImageCreateSection(&image, 2, 2, screen_, dib);
    ASSERT_NE(section, nullptr);
    // The section keeps the source's stored order. The packed copy below turns the rows round, and
    // its positive height says so.
    EXPECT_EQ(image.bits[0], 0x11);
    EXPECT_EQ(image.bits[row], 0x22);
    HGLOBAL packed = DibImageToPackedDib(&image);
    ASSERT_NE(packed, nullptr);
    auto *p = static_cast<uint8_t *>(GlobalLock(packed));
    EXPECT_EQ(reinterpret_cast<BITMAPINFOHEADER *>(p)->biHeight, 2);
    EXPECT_EQ(p[40], 0x22); // rows reversed
    EXPECT_EQ(p[40 + row], 0x11);
    GlobalUnlock(packed);
    GlobalFree(packed);
    DeleteObject(section);
    DibImageFree(&image);
}

TEST_F(DibImageTest, BitmapReadIntoAnImageComesBackAsABitmap) {
    HBITMAP bitmap = CreateCompatibleBitmap(screen_, 4, 4);
    HDC dc = CreateCompatibleDC(screen_);
    HGDIOBJ old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, 4, 4, BLACKNESS);
    // Mirrored or transposed, this pixel would land on (2,2), (1,1) or (2,1) instead, and its
    // unequal channels would show red and blue changing places.
    SetPixel(dc, 1, 2, RGB(10, 200, 30));
    // GDI must not read the bits of a bitmap that is still selected into a DC, so the old bitmap
    // goes back before dc is passed on.
    SelectObject(dc, old);
    DibImage image;
    ClearDibImage(&image);
    ASSERT_TRUE(DibImageFromBitmap(&image, bitmap, 32, dc));
    EXPECT_EQ(image.bits, nullptr);
    HBITMAP back = DibImageToBitmap(&image, screen_); // a memory DC would make it monochrome
    ASSERT_NE(back, nullptr);
    SelectObject(dc, back);
    EXPECT_EQ(GetPixel(dc, 1, 2), RGB(10, 200, 30));
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 0, 0));
    SelectObject(dc, old);
    HGLOBAL copy = DibImageCopyToGlobal(&image);
    EXPECT_EQ(GlobalSize(copy), GetMemRefSize(image.header));
    GlobalFree(copy);
    DeleteObject(back);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DibImageFree(&image);
    EXPECT_FALSE(DibImageSetPackedDib(&image, 0));
}

TEST_F(DibImageTest, MaskedCopyDrawnThroughItsMaskChangesOnlyThePixelsUnderWhite) {
    HDC source = CreateCompatibleDC(screen_), dest = CreateCompatibleDC(screen_),
        maskDc = CreateCompatibleDC(screen_);
    HBITMAP sourceBitmap = CreateCompatibleBitmap(screen_, 4, 4),
            destBitmap = CreateCompatibleBitmap(screen_, 4, 4);
    HBITMAP mask = CreateBitmap(4, 4, 1, 1, nullptr);
    SelectObject(source, sourceBitmap);
    SelectObject(dest, destBitmap);
    SelectObject(maskDc, mask);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT all{0, 0, 4, 4}, left{0, 0, 2, 4};
    FillRect(source, &all, red);
    FillRect(dest, &all, blue);
    PatBlt(maskDc, 0, 0, 4, 4, BLACKNESS);
    PatBlt(maskDc, 0, 0, 2, 4, WHITENESS); // inside: the left half
    SelectObject(maskDc, GetStockObject(WHITE_BRUSH));
    // A bitmap can be selected into only one DC at a time, so this DC has to let go of the mask
    // before the calls below receive it.
    DeleteDC(maskDc);
    HBITMAP copy = MakeMaskedCopy(dest, source, 0, 0, mask);
    ASSERT_NE(copy, nullptr);
    DrawThroughMask(dest, copy, mask, 0, 0);
    // PtInRect leaves out the right edge: x 0 and 1 must be red from the source, x 2 and 3 still
    // blue.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(GetPixel(dest, x, y), PtInRect(&left, {x, y}) ? RGB(255, 0, 0) : RGB(0, 0, 255))
                << x << "," << y;
    DeleteObject(copy);
    DeleteDC(source);
    DeleteDC(dest);
    DeleteObject(sourceBitmap);
    DeleteObject(destBitmap);
    DeleteObject(mask);
    DeleteObject(red);
    DeleteObject(blue);
}

} // namespace
