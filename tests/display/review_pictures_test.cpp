// Pictures made for rectangles that do not start at the origin: a picture reaches from the origin to the
// rectangle's bottom-right corner, as the stored graphic objects expect of their picture bounds. One-bit
// pictures packed and unpacked over their stored rows, which are shorter than their DIB rows at some widths.
#include "core/memref.h"
#include "display/dib.h"
#include "display/packbits.h"
#include "platform/byteorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
class ReviewPictures : public testing::Test {
protected:
    void SetUp() override { InitMemRefs(); }
    void TearDown() override { DisposeAllMemRefs(); }
};
} // namespace

TEST_F(ReviewPictures, APictureReachesFromTheOriginToTheRectanglesCorner) {
    struct Case {
        RECT rect;
        bool macRows;
        uint32_t image; // 8 bits, width 5, height 3
    } cases[] = {{{1, 0, 5, 3}, false, 3 * 8}, {{4, 2, 5, 3}, false, 3 * 8}, {{-3, -7, 5, 3}, true, 3 * 16}};
    for (auto &c : cases) {
        MemRef dib = c.macRows ? NewMacRowDib(c.rect, 8) : NewDib(c.rect, 8);
        ASSERT_NE(dib, 0) << c.rect.left << ", " << c.rect.top;
        const uint8_t *p = static_cast<const uint8_t *>(LockMemRef(dib));
        EXPECT_EQ(DibWidth(p), 5);
        EXPECT_EQ(DibHeight(p), 3);
        EXPECT_EQ(ReadLE32(p + kDibImageSizeOffset), c.image);
        UnlockMemRef(dib);
    }
}

TEST_F(ReviewPictures, OneBitPicturesPackOverTheirStoredRows) {
    // Two rows; the stored row is padded to 16 pixels, the DIB row to 32.
    struct Case {
        int32_t width;
        uint32_t stored, dib;
    } cases[] = {{16, 2, 4}, {40, 6, 8}, {20, 4, 4}};
    for (auto &c : cases) {
        ASSERT_EQ(MacRowBytes(c.width, 1), c.stored);
        ASSERT_EQ(DibRowBytes(c.width, 1), c.dib);
        // The stream: a literal of both stored rows, bytes 1, 2, 3 ...
        std::vector<uint8_t> stream = {uint8_t(2 * c.stored - 1)};
        for (uint32_t i = 1; i <= 2 * c.stored; ++i) stream.push_back(uint8_t(i));
        std::vector<uint8_t> rows(2 * c.dib, 0);
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t i = 0; i < c.stored; ++i) rows[r * c.dib + i] = uint8_t(1 + r * c.stored + i);

        MemRef dib = NewDib(RECT{0, 0, c.width, 2}, 1);
        ASSERT_EQ(UnpackBitsImage(dib, stream.data(), uint32_t(stream.size())), 0) << c.width;
        uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
        EXPECT_EQ(std::vector<uint8_t>(DibBits(p), DibBits(p) + 2 * c.dib), rows) << c.width;
        UnlockMemRef(dib);

        MemRef packed = PackBitsImage(dib);
        ASSERT_NE(packed, 0);
        const uint8_t *q = static_cast<const uint8_t *>(LockMemRef(packed));
        EXPECT_EQ(std::vector<uint8_t>(q, q + GetMemRefSize(packed)), stream) << c.width;
        UnlockMemRef(packed);

        // Per-row blocks: each row's block holds one stored row, here a stored copy of it.
        MemRef blocks = Lzrw1PackRows(dib);
        ASSERT_NE(blocks, 0);
        std::vector<uint8_t> expected;
        for (uint32_t r = 0; r < 2; ++r) {
            expected.insert(expected.end(), {1, 0, 0, uint8_t(c.stored + 4)});
            for (uint32_t i = 0; i < c.stored; ++i) expected.push_back(uint8_t(1 + r * c.stored + i));
        }
        q = static_cast<const uint8_t *>(LockMemRef(blocks));
        std::vector<uint8_t> got(q, q + GetMemRefSize(blocks));
        UnlockMemRef(blocks);
        EXPECT_EQ(got, expected) << c.width;
        MemRef back = NewDib(RECT{0, 0, c.width, 2}, 1);
        ASSERT_EQ(Lzrw1UnpackRows(back, expected.data(), uint32_t(expected.size())), 0) << c.width;
        p = static_cast<uint8_t *>(LockMemRef(back));
        EXPECT_EQ(std::vector<uint8_t>(DibBits(p), DibBits(p) + 2 * c.dib), rows) << c.width;
        UnlockMemRef(back);
    }
}
