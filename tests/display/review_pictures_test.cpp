// Pictures made for rectangles that do not start at the origin: a picture reaches from the origin to the
// rectangle's bottom-right corner, as the stored graphic objects expect of their picture bounds.
#include "core/byteorder.h"
#include "core/memref.h"
#include "display/dib.h"

#include <gtest/gtest.h>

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
