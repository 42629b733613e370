// Graphic objects on a 32-bit card: the border along the picture's edge at every width, the shape mask and
// its item-mask stamp, translucency by display and stack depth, and the drag and drop matrix with the
// record's rectangle after the drop.
#include "tests/display/item_fixture.h"

#include "display/card_display.h"
#include "display/graphic_objects.h"
#include "display/item_list.h"
#include "display/picture_masks.h"
#include "platform/memory.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "tests/support/stack_builder.h"

#include <memory>

namespace {

// Draws graphic items with GDI and reads single pixels back to check their borders, masks and
// translucency, then drags them about and checks the stored records. The drawing tests fill an
// item node by hand or draw straight on a bitmap. The drag test builds a stack, makes it into card
// items, and runs begin, step and drop in that order. Colours are compared as 0xRRGGBB, so what
// GDI returns is converted first. Node objects are freed before the node that holds their handles,
// and an item list is disposed of before the next stack is built.
constexpr uint32_t kWhite = 0xFFFFFF;

class GraphicObjectTest : public CardDisplayTest {
protected:
    void SetUp() override { StartDisplay(32); }
    // A picture of the card window's depth, filled with one colour.
    HBITMAP Picture(int w, int h, COLORREF colour) {
        // The bitmap is made from the window's DC because a fresh memory DC holds a monochrome
        // bitmap, and one made to match it would be monochrome too.
        HDC window = GetDC(window_);
        HBITMAP bitmap = CreateCompatibleBitmap(window, w, h);
        HDC memory = CreateCompatibleDC(window);
        HGDIOBJ old = SelectObject(memory, bitmap);
        HBRUSH brush = CreateSolidBrush(colour);
        RECT all{0, 0, w, h};
        FillRect(memory, &all, brush);
        DeleteObject(brush);
        // The bitmap has to leave the memory DC before the caller can select it elsewhere. The
        // caller then owns it.
        SelectObject(memory, old);
        DeleteDC(memory);
        ReleaseDC(window_, window);
        return bitmap;
    }
    static uint32_t PixelOf(HBITMAP bitmap, int x, int y) {
        HDC memory = CreateCompatibleDC(nullptr);
        // This fails if the bitmap is still selected into another DC, so whoever drew on it must
        // have let it go.
        HGDIOBJ old = SelectObject(memory, bitmap);
        COLORREF c = GetPixel(memory, x, y);
        SelectObject(memory, old);
        DeleteDC(memory);
        // A COLORREF keeps red in its low byte: RGB(255, 0, 0) is 0x0000FF and becomes 0xFF0000
        // here.
        return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
    }
    static uint32_t Rgb(COLORREF c) {
        return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
    }
};

TEST_F(GraphicObjectTest, TheBorderLiesAlongThePicturesEdgeAtEveryWidth) {
    HDC window = GetDC(window_);
    uint32_t border = Rgb(PaletteIndexColor(5));
    // One odd and one even width, with heights of 9 and 10, so a border that is off by one on
    // either parity shows up.
    for (int w : {11, 12}) {
        for (int b = 0; b <= 4; b++) {
            int h = w - 2;
            HBITMAP picture = Picture(w, h, RGB(255, 255, 255));
            DrawGraphicBorder('R', window, picture, b, 5, nullptr);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    // Distance to the nearest edge, 0 on the outermost pixels. On 11 x 9 with a
                    // border of 2, (1,4) has distance 1 and is border, (2,4) has 2 and stays
                    // white, and (5,7) is border again because it is 1 from the bottom.
                    int edge = std::min(std::min(x, y), std::min(w - 1 - x, h - 1 - y));
                    EXPECT_EQ(PixelOf(picture, x, y), edge < b ? border : kWhite)
                        << "width " << b << " on " << w << " x " << h << " at " << x << "," << y;
                }
            DeleteObject(picture);
        }
    }
    ReleaseDC(window_, window);
}

TEST_F(GraphicObjectTest, AMaskCutsTheShapeAndStampsItIntoTheItemMask) {
    HGLOBAL handle = NewItemNode(kGraphicNode, 1);
    ItemNode *node = LockItemNode(handle);
    // The rectangle is 8 by 4, the size of both picture and mask, so mask column 4 falls on screen
    // column 14.
    node->left = 10, node->top = 20, node->right = 18, node->bottom = 24;
    node->graphic.picture = Picture(8, 4, RGB(255, 0, 0));
    node->graphic.mask = CreateBitmap(8, 4, 1, 1, nullptr); // black: nothing inside
    HDC maskDc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(maskDc, node->graphic.mask);
    PatBlt(maskDc, 0, 0, 4, 4, WHITENESS); // the left half is the shape
    SelectObject(maskDc, old);
    DeleteDC(maskDc);
    HDC screen = GetScreenDC(nullptr);
    RECT all{0, 0, 200, 120};
    FillRect(screen, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
    DrawGraphicObject(screen, node);
    ReleaseScreenDC(screen);
    // Columns 10 to 13 are the shape. The points checked are its two opposite corners, the first
    // column outside it, the far corner of the rectangle, and the column just before the item.
    EXPECT_EQ(ScreenPixel(10, 20), 0xFF0000u);
    EXPECT_EQ(ScreenPixel(13, 23), 0xFF0000u);
    EXPECT_EQ(ScreenPixel(14, 20), kWhite); // outside the shape the card shows
    EXPECT_EQ(ScreenPixel(17, 23), kWhite);
    EXPECT_EQ(ScreenPixel(9, 20), kWhite);

    HBITMAP itemMask = CreateBitmap(200, 120, 1, 1, nullptr);
    HDC m = CreateCompatibleDC(nullptr);
    old = SelectObject(m, itemMask);
    // In the item mask the colours mean the reverse of the graphic's own mask: the card is white
    // and the shape is stamped in black, so the mask starts all white.
    PatBlt(m, 0, 0, 200, 120, WHITENESS);
    DrawGraphicItemMask(m, node);
    EXPECT_EQ(GetPixel(m, 11, 21) & 0xFFFFFF, 0u);        // the shape is black
    EXPECT_EQ(GetPixel(m, 15, 21) & 0xFFFFFF, 0xFFFFFFu); // beside it the card stays white
    SelectObject(m, old);
    DeleteDC(m);
    DeleteObject(itemMask);
    UnlockItemNode(handle);
    // The node's memory holds the picture and mask handles, so they are freed while it still
    // exists.
    FreeItemNodeObjects(handle);
    GlobalFree(handle);
}

TEST_F(GraphicObjectTest, TranslucencyNeedsADeepDisplayAndADeepStack) {
    // The display stays at 32 bits in both rounds, so the stack's depth alone decides the result.
    for (int stackDepth : {32, 8}) {
        StackBuilder b(200, 120, uint16_t(stackDepth));
        b.AddCard();
        HGLOBAL handle = NewItemNode(kGraphicNode, 1);
        ItemNode *node = LockItemNode(handle);
        node->left = 0, node->top = 0, node->right = 4, node->bottom = 4;
        node->graphic.picture = Picture(4, 4, RGB(255, 0, 0));
        node->graphic.translucency = 50;
        HDC screen = GetScreenDC(nullptr);
        RECT all{0, 0, 200, 120};
        FillRect(screen, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
        DrawGraphicObject(screen, node);
        ReleaseScreenDC(screen);
        // Half red over white leaves red at 255 and brings green and blue to half of 255, which is
        // 0x7F. In the 8-bit stack the picture is drawn opaque.
        EXPECT_EQ(ScreenPixel(1, 1), stackDepth > 8 ? 0xFF7F7Fu : 0xFF0000u) << stackDepth;
        UnlockItemNode(handle);
        FreeItemNodeObjects(handle);
        GlobalFree(handle);
    }
}

// Drag a graphic onto a button: a draggable graphic moves and is stored where it was dropped; a button that
// takes drops runs its actions, any other leaves the graphic's own action to run; a graphic that is not
// draggable does not start.
TEST_F(GraphicObjectTest, DragAndDropMatrix) {
    // Static, because the hooks below are lambdas without captures and could not reach a local
    // vector. It therefore outlives each case and is cleared at the start of the next.
    static std::vector<std::string> ran;
    struct Case {
        bool draggable, takesDrops;
        uint16_t action;
        std::vector<std::string> ran;
    } cases[] = {
        {true, true, 500, {"button"}}, {true, false, 500, {"action 500 Logo"}},
        {true, false, 0, {}},          {true, true, 0, {"button"}},
        {false, true, 500, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.draggable) + std::to_string(c.takesDrops) + std::to_string(c.action));
        ran.clear();
        StackBuilder b(200, 120, 32);
        uint16_t card = b.AddCard();
        BuilderButton target;
        target.rect = {100, 60, 160, 100};
        target.itemFlags = c.takesDrops ? 0x100 : 0;
        uint16_t buttonId = b.AddButton(card, target);
        uint16_t graphicId =
            b.AddGraphic(card, BuilderRect{10, 10, 30, 30}, "Logo", {}, c.draggable ? 0x80 : 0, c.action);
        SetCurrentCard(GetCardById(card));
        // Cleared after the stack is built, so that a change seen at the end comes from the drop.
        SetStackChanged(false);
        GetDisplayHooks().doButtonActions = [](HWND, uint16_t, int) { ran.push_back("button"); };
        GetDisplayHooks().runActionById = [](uint16_t id, int, const char *label) {
            ran.push_back("action " + std::to_string(id) + " " + label);
        };
        BuildCardItems(GetCurrentCard());
        HGLOBAL node = FindItemNode(kGraphicNode, graphicId);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(FindItemNode(kButtonNode, buttonId), nullptr);
        // The graphic is taken 10 pixels in from its top-left corner. Let go at (120, 80), it lies
        // at 110, 70 to 130, 90, wholly within the button.
        int began = BeginDragGraphic(window_, node, 20, 20);
        EXPECT_EQ(began, c.draggable ? 1 : 0);
        // A drag that did not begin makes the step and the drop return 0 too, and the record keeps
        // its 10, 10.
        EXPECT_EQ(DragGraphicStep(window_, 120, 80), began);
        EXPECT_EQ(DropGraphic(window_, 120, 80), began);
        EXPECT_EQ(ran, c.ran);
        // The position is read from the stored record, not from the item node, so this shows that
        // the drop was saved.
        const uint8_t *record = FindItemPtr(kItemKindGraphic, graphicId);
        ASSERT_NE(record, nullptr);
        int16_t left = int16_t(ReadHost16(record + kItemRectOffset)),
                top = int16_t(ReadHost16(record + kItemRectOffset + 2));
        EXPECT_EQ(left, c.draggable ? 110 : 10);
        EXPECT_EQ(top, c.draggable ? 70 : 10);
        EXPECT_EQ(IsStackChanged(), c.draggable);
        DisposeItemList();
    }
    // A drag stops at the card's edge.
    StackBuilder b(200, 120, 32);
    uint16_t card = b.AddCard();
    uint16_t graphicId = b.AddGraphic(card, BuilderRect{10, 10, 30, 30}, "G", {}, 0x80, 0);
    SetCurrentCard(GetCardById(card));
    BuildCardItems(GetCurrentCard());
    HGLOBAL node = FindItemNode(kGraphicNode, graphicId);
    ASSERT_EQ(BeginDragGraphic(window_, node, 20, 20), 1);
    // Followed freely, the pointer would take the left side to -510 and the bottom to 910. The
    // card is 200 by 120, so they stop at 0 and 120.
    DragGraphicStep(window_, -500, 900);
    DropGraphic(window_, -500, 900);
    const uint8_t *record = FindItemPtr(kItemKindGraphic, graphicId);
    EXPECT_EQ(int16_t(ReadHost16(record + kItemRectOffset)), 0);
    EXPECT_EQ(int16_t(ReadHost16(record + kItemRectOffset + 6)), 120);
    DisposeItemList();
}

} // namespace
