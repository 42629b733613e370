// Masks from pictures: nothing off the background gives no mask, a ring gives a ring and, with Alt held, a
// filled disc; a whole picture's mask keeps its place; the lasso list grows by a thousand points.
#include "tests/display/item_fixture.h"

#include "display/lasso_mask.h"
#include "platform/window/window_internal.h"

namespace {

class LassoMaskTest : public CardDisplayTest {
protected:
    void SetUp() override { StartDisplay(32); }
    // A w x h picture of the card window's depth: white, with inside(x, y) pixels red.
    template <class F> HBITMAP Picture(int w, int h, F inside) {
        HDC window = GetDC(window_);
        HBITMAP bitmap = CreateCompatibleBitmap(window, w, h);
        HDC memory = CreateCompatibleDC(window);
        HGDIOBJ old = SelectObject(memory, bitmap);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                SetPixel(memory, x, y, inside(x, y) ? RGB(255, 0, 0) : RGB(255, 255, 255));
        SelectObject(memory, old);
        DeleteDC(memory);
        ReleaseDC(window_, window);
        return bitmap;
    }
    static bool MaskAt(HBITMAP mask, int x, int y) {
        HDC memory = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(memory, mask);
        bool white = (GetPixel(memory, x, y) & 0xFFFFFF) != 0;
        SelectObject(memory, old);
        DeleteDC(memory);
        return white;
    }
    static int MakeFromWhole(HBITMAP picture, int w, int h, HBITMAP *mask, RECT *bounds) {
        StartLassoPoints(w + 1, h + 1);
        for (POINT p : {POINT{0, 0}, POINT{w, 0}, POINT{w, h}, POINT{0, h}}) AddLassoPoint(p.x, p.y);
        *bounds = RECT{0, 0, w, h};
        int made = MakeLassoMask(window_Static(), picture, mask, bounds);
        EndLassoPoints();
        return made;
    }
    static HWND window_Static() { return nullptr; }
};

bool InRing(int x, int y) {
    int d = (x - 10) * (x - 10) + (y - 10) * (y - 10);
    return d <= 64 && d >= 16;
}

TEST_F(LassoMaskTest, RingsDiscsAndNothing) {
    HBITMAP blank = Picture(21, 21, [](int, int) { return false; });
    HBITMAP mask = nullptr;
    RECT bounds;
    EXPECT_EQ(MakeFromWhole(blank, 21, 21, &mask, &bounds), 0);
    EXPECT_EQ(mask, nullptr);
    DeleteObject(blank);

    HBITMAP ring = Picture(21, 21, InRing);
    ASSERT_EQ(MakeFromWhole(ring, 21, 21, &mask, &bounds), 1);
    EXPECT_EQ(RectText(bounds), "2,2,19,19");   // the box of the ring's pixels
    EXPECT_TRUE(MaskAt(mask, 10 - 2, 4 - 2));   // on the ring
    EXPECT_FALSE(MaskAt(mask, 10 - 2, 10 - 2)); // its hole
    DeleteObject(mask);

    win::SetAsyncKey(VK_MENU, true); // filled: the hole the ring closes is inside
    ASSERT_EQ(MakeFromWhole(ring, 21, 21, &mask, &bounds), 1);
    win::SetAsyncKey(VK_MENU, false);
    EXPECT_TRUE(MaskAt(mask, 10 - 2, 10 - 2));
    EXPECT_FALSE(MaskAt(mask, 0, 0)); // the corners stay out
    DeleteObject(mask);
    DeleteObject(ring);
}

TEST_F(LassoMaskTest, AWholePicturesMaskKeepsItsPlace) {
    HBITMAP picture = Picture(12, 8, [](int x, int y) { return x >= 6 && y >= 2 && y < 5; });
    HBITMAP mask = MakePictureMask(picture);
    ASSERT_NE(mask, nullptr);
    BITMAP info{};
    GetObject(mask, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 12);
    EXPECT_EQ(info.bmHeight, 8);
    EXPECT_TRUE(MaskAt(mask, 6, 2));
    EXPECT_TRUE(MaskAt(mask, 11, 4));
    EXPECT_FALSE(MaskAt(mask, 5, 2));
    EXPECT_FALSE(MaskAt(mask, 6, 5));
    DeleteObject(mask);
    DeleteObject(picture);
}

TEST_F(LassoMaskTest, TheListGrowsByAThousandAndClampsToItsBounds) {
    ASSERT_TRUE(StartLassoPoints(50, 40));
    for (int i = 0; i < 1000; i++) AddLassoPoint(i, i);
    EXPECT_EQ(LassoPointCapacity(), 1000u);
    AddLassoPoint(-5, 99);
    EXPECT_EQ(LassoPointCapacity(), 2000u);
    ClampLassoPoints();
    uint32_t count = 0;
    MemRef list = LassoPoints(&count);
    ASSERT_EQ(count, 1001u);
    const auto *points = static_cast<const LassoPoint *>(LockMemRef(list));
    EXPECT_EQ(points[1000].x, 0);
    EXPECT_EQ(points[1000].y, 40);
    EXPECT_EQ(points[999].x, 50);
    UnlockMemRef(list);
    EndLassoPoints();
}

} // namespace
