// Nodes built from item records: the fields each kind keeps, fonts, names, icons and masks read safely; the
// hit test's rules; the clip region and item mask; drawing order; cursors; the default button; outlines.
#include "display/item_list.h"

#include "core/drawing_helpers.h"
#include "display/buttons.h"
#include "display/picture_masks.h"
#include "icon_data.h"
#include "item_fixture.h"
#include "item_records.h"
#include "stack/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns item records, written as raw bytes, into nodes of the item list and checks what the rest
// of the display code then makes of them: fields, hit tests, clip region, mask, drawing order,
// cursors and outlines. Records go in through the Add functions, and the list they build is shared
// state that the fixture empties after each test. Where a result would go to another module, a
// display hook stands in and records the call in the globals here, because the hooks capture
// nothing. SetUp clears those globals, so counts start at zero.
std::vector<uint16_t> gDrawn, gActions;
std::vector<std::pair<uint16_t, int>> gFontRequests;
std::vector<uint16_t> gCursors;
int gTimerOff = 0;

class ItemListTest : public CardDisplayTest {
protected:
    void SetUp() override {
        // StartDisplay resets all display hooks, so it has to come before the action hook is set
        // below; the other way round the hook would be lost.
        StartDisplay(32, 200, 120);
        gDrawn.clear();
        gActions.clear();
        gFontRequests.clear();
        gCursors.clear();
        gTimerOff = 0;
        GetDisplayHooks().doButtonActions = [](HWND, uint16_t id, int) { gActions.push_back(id); };
    }
    // The record is kept in records_ until the test ends, so the bytes handed over stay valid
    // after the call. Growing the outer vector moves the records without moving their bytes.
    HGLOBAL AddButton(const ButtonFields &fields, uint16_t id) {
        records_.push_back(ButtonRecord(fields, id));
        return AddButtonItem(records_.back().data(), uint32_t(records_.back().size()), kAppendPosition);
    }
    HGLOBAL AddText(BuilderRect rect, uint16_t id) {
        records_.push_back(TextRecord(rect, id));
        return AddTextItem(records_.back().data(), uint32_t(records_.back().size()), kAppendPosition, 1);
    }
    std::vector<std::vector<uint8_t>> records_;
};

// A null node gives 0, which lets the hit tests compare a miss and a hit in the same way. For this
// to work no item in these tests may have the id 0.
uint16_t IdOf(HGLOBAL node) {
    if (!node) return 0;
    ItemNode *n = LockItemNode(node);
    uint16_t id = n->id;
    UnlockItemNode(node);
    return id;
}

TEST_F(ItemListTest, AButtonNodeKeepsTheRecordsFields) {
    // The icon is added to the stack before the button is built, since the node is expected to
    // hold a loaded icon as soon as AddButton returns.
    StackBuilder stack(200, 120, 32);
    uint16_t icon = stack.AddResource(
        "Icon", 300, "",
        MakeIconBytes({TestIconImage{
            4, 4, 8, 0, {0xFF0000}, std::vector<uint8_t>(16, 0), std::vector<bool>(16, false)}}));
    ButtonFields fields;
    fields.rect = {20, 30, 120, 60};
    fields.name = "Go on";
    fields.textColor = 5;
    fields.fillColor = 3;
    // The 0x04 bit works in reverse: when it is set the node's highlights field is 0, while the
    // other two bits turn their fields on.
    fields.buttonFlags = 0x08 | 0x10 | 0x04; // show name, has icon, no highlight
    fields.itemFlags = 0x80;
    // The low three bits are bold, italic and underline. Strikeout is not among them, so it must
    // stay 0.
    fields.fontStyle = 0x07;
    fields.icon = icon;
    fields.cursor = 77;
    HGLOBAL node = AddButton(fields, 12);
    ASSERT_NE(node, nullptr);
    ItemNode *n = LockItemNode(node);
    EXPECT_EQ(n->kind, kButtonNode);
    EXPECT_EQ(n->id, 12);
    EXPECT_EQ(RectText(RECT{n->left, n->top, n->right, n->bottom}), "20,30,120,60");
    // Style is not set above, so the 2 is the default of ButtonFields.
    EXPECT_EQ(n->button.style, 2);
    EXPECT_EQ(n->button.textColor, 4) << "stored colour numbers are 1-based";
    EXPECT_EQ(n->button.fillColor, 2);
    EXPECT_EQ(n->button.showName, 1u);
    EXPECT_EQ(n->button.highlights, 0u);
    EXPECT_EQ(n->button.hasIcon, 1u);
    EXPECT_NE(n->button.icon, 0);
    EXPECT_EQ(n->button.itemFlags, 0x80);
    EXPECT_EQ(n->button.cursorId, 77);
    EXPECT_EQ(n->button.font.lfWeight, FW_BOLD);
    EXPECT_EQ(n->button.font.lfItalic, 1);
    EXPECT_EQ(n->button.font.lfUnderline, 1);
    EXPECT_EQ(n->button.font.lfStrikeOut, 0);
    LOGFONT defaultFont{};
    GetObject(GetDefaultFont(), sizeof defaultFont, &defaultFont);
    EXPECT_STREQ(n->button.font.lfFaceName, defaultFont.lfFaceName) << "font 0 is the default font";
    EXPECT_EQ(n->button.font.lfHeight, defaultFont.lfHeight);
    EXPECT_STREQ(n->button.name, "Go on");
    EXPECT_EQ(n->button.nameLength, 5);
    EXPECT_NE(n->region, nullptr);
    UnlockItemNode(node);
}

// The first button is built without font hooks and falls back to Arial; the second is built with
// them and must ask for its font by number.
TEST_F(ItemListTest, FontsComeFromTheFontListAtTheirSizeInPixels) {
    ButtonFields fields;
    fields.fontId = 1002;
    HGLOBAL plain = AddButton(fields, 1);
    ItemNode *n = LockItemNode(plain);
    EXPECT_STREQ(n->button.font.lfFaceName, "Arial") << "without a font list";
    EXPECT_EQ(n->button.font.lfHeight, -16) << "stored 16 at 96 dpi is 12 points, 16 pixels";
    EXPECT_EQ(n->button.font.lfWeight, FW_NORMAL);
    UnlockItemNode(plain);

    GetDisplayHooks().logFontForNumber = [](uint16_t number, LOGFONT *font, int pixels) {
        gFontRequests.push_back({number, pixels});
        *font = LOGFONT{};
        font->lfHeight = -pixels;
        std::strcpy(font->lfFaceName, "Liberation Serif");
    };
    // Doubling makes the conversion visible: the stored 16 first becomes 16 * 72 / 96 = 12 points,
    // and the hook turns those into 24 pixels. A request for 32 would mean the stored size had
    // been passed on as it is.
    GetDisplayHooks().pointsToPixels = [](int points) { return points * 2; };
    HGLOBAL listed = AddButton(fields, 2);
    ASSERT_EQ(gFontRequests.size(), 1u);
    EXPECT_EQ(gFontRequests[0], (std::pair<uint16_t, int>{1002, 24}));
    n = LockItemNode(listed);
    EXPECT_STREQ(n->button.font.lfFaceName, "Liberation Serif");
    UnlockItemNode(listed);
}

TEST_F(ItemListTest, ButtonsBuiltTogetherAreMeasuredAsEachAlone) {
    // The faces change font and style back and forth, and two pairs share both, so a font or
    // measurement carried over from an earlier button in the same build would give a different
    // result from the button built alone.
    struct Face {
        uint16_t fontId, fontStyle, buttonFlags;
        const char *name;
    } faces[] = {
        {0, 0, 0x08, "Plain"},     {0, 0x01, 0x08, "Bold"},   {1002, 0, 0x08, "Listed WWW"},
        {1002, 0x03, 0x08, "Mm"},  {1002, 0x03, 0, "Hidden"}, {0, 0, 0x08, "Plain again, longer"},
        {0, 0x02, 0x08, "italic"}, {1002, 0, 0x08, "i"},
    };
    auto measures = [](HGLOBAL node) {
        ItemNode *n = LockItemNode(node);
        std::vector<int> m{n->button.lineHeight, int(n->button.nameExtent.cx), int(n->button.nameExtent.cy),
                           int(n->button.measured)};
        UnlockItemNode(node);
        return m;
    };
    auto fieldsOf = [](const Face &f) {
        ButtonFields fields;
        fields.fontId = f.fontId;
        fields.fontStyle = f.fontStyle;
        fields.buttonFlags = f.buttonFlags;
        fields.name = f.name;
        return fields;
    };
    std::vector<std::vector<int>> alone;
    for (const Face &f : faces) {
        alone.push_back(measures(AddButton(fieldsOf(f), 1)));
        // Emptying the list makes the next button the only one again, so its measures cannot
        // depend on those before it.
        DisposeItemList();
    }
    // Guards the comparison below, which would prove nothing if the measures came out the same for
    // plain and bold.
    EXPECT_NE(alone[0], alone[1]) << "the faces differ";
    std::vector<HGLOBAL> together;
    BeginItemListBuild();
    for (const Face &f : faces) together.push_back(AddButton(fieldsOf(f), 1));
    EndItemListBuild();
    // The nodes are read only after EndItemListBuild, so measuring may be put off until the build
    // ends.
    for (size_t i = 0; i < together.size(); ++i) EXPECT_EQ(measures(together[i]), alone[i]) << faces[i].name;
}

TEST_F(ItemListTest, NamesAreCutToTheNodesBuffer) {
    ButtonFields fields;
    fields.name = std::string(31, 'n');
    std::vector<uint8_t> r = ButtonRecord(fields, 3);
    // The record claims 200 characters where the name has 31. The node must keep 31 and its
    // closing null, and not copy the bytes that follow the field.
    r[kButtonNameOffset] = 200; // a length byte past the field
    HGLOBAL node = AddButtonItem(r.data(), uint32_t(r.size()), kAppendPosition);
    ASSERT_NE(node, nullptr);
    ItemNode *n = LockItemNode(node);
    EXPECT_EQ(n->button.nameLength, 31);
    EXPECT_EQ(std::string(n->button.name), std::string(31, 'n'));
    UnlockItemNode(node);
}

TEST_F(ItemListTest, RecordsOfAnotherKindOrLengthGetNoNode) {
    std::vector<uint8_t> button = ButtonRecord(ButtonFields{}, 1), text = TextRecord({0, 0, 10, 10}, 2);
    std::vector<uint8_t> hidden = GraphicRecord({0, 0, 10, 10}, 3);
    Put16At(hidden, 0x1C, 0x20);
    EXPECT_EQ(AddButtonItem(text.data(), uint32_t(text.size()), 1), nullptr);
    EXPECT_EQ(AddTextItem(button.data(), uint32_t(button.size()), 1, 1), nullptr);
    // One byte less than the record's length is enough to refuse it, so the size passed in limits
    // what may be read.
    EXPECT_EQ(AddButtonItem(button.data(), uint32_t(button.size()) - 1, 1), nullptr) << "longer than given";
    EXPECT_EQ(AddGraphicItem(hidden.data(), uint32_t(hidden.size()), 1), nullptr) << "picture flags 0x20";
    // The list is still empty, so a refused record leaves no half-built node behind.
    EXPECT_EQ(GetItemList(), nullptr);
}

TEST_F(ItemListTest, TextAndGraphicNodesKeepTheirFields) {
    std::vector<uint8_t> t = TextRecord({5, 6, 50, 60}, 7);
    // Colour numbers are stored from 1 and kept from 0 in the node: 9 becomes 8 here, and the
    // graphic's border colour 4 becomes 3.
    Put16At(t, 0x1E, 9);
    Put16At(t, 0x42, 0x1234);
    Put16At(t, 0x1A, 0x0008);
    Put16At(t, kTextActionOffset, 300);
    Put16At(t, kTextCursorOffset, 301);
    // Static so that the hook can reach it without a capture. It is therefore cleared by hand, or
    // a repeated run would still hold the old handles.
    static std::vector<HGLOBAL> opened;
    opened.clear();
    GetDisplayHooks().openTextObject = [](const uint8_t *, HGLOBAL node, int show) {
        if (show) opened.push_back(node);
    };
    HGLOBAL text = AddTextItem(t.data(), uint32_t(t.size()), kAppendPosition, 1);
    ASSERT_NE(text, nullptr);
    // The hook must have run exactly once, with the same handle that AddTextItem returns.
    EXPECT_EQ(opened, std::vector<HGLOBAL>{text});
    ItemNode *n = LockItemNode(text);
    EXPECT_EQ(n->text.colorIndex, 8);
    EXPECT_EQ(n->text.field42, 0x1234);
    EXPECT_EQ(n->text.textFlags, 0x0008);
    EXPECT_EQ(n->text.actionId, 300);
    EXPECT_EQ(n->text.cursorId, 301);
    UnlockItemNode(text);

    std::vector<uint8_t> g = GraphicRecord({60, 10, 100, 50}, 8);
    Put16At(g, 0x10, 3);
    Put16At(g, 0x18, 4);
    Put16At(g, kGraphicActionOffset, 400);
    Put16At(g, kGraphicCursorOffset, 401);
    Put16At(g, 0x4A, 40);
    HGLOBAL graphic = AddGraphicItem(g.data(), uint32_t(g.size()), kAppendPosition);
    ASSERT_NE(graphic, nullptr);
    n = LockItemNode(graphic);
    EXPECT_EQ(n->graphic.borderWidth, 3);
    EXPECT_EQ(n->graphic.borderColor, 3);
    EXPECT_EQ(n->graphic.actionId, 400);
    EXPECT_EQ(n->graphic.cursorId, 401);
    EXPECT_EQ(n->graphic.translucency, 40);
    // This record carries no packed mask, which must leave the field null and not fail the node.
    EXPECT_EQ(n->graphic.mask, nullptr);
    UnlockItemNode(graphic);
}

TEST_F(ItemListTest, AGraphicsMaskIsReadOnlyWhenItLiesInsideTheRecord) {
    std::vector<uint8_t> mask = PackedMaskOf(40, 40, [](int x, int y) { return x < 20 && y < 20; });
    std::vector<uint8_t> good = GraphicRecord({10, 10, 50, 50}, 1, mask);
    Put16At(good, 0x10, 2); // a border: the outline band is grown from the mask
    HGLOBAL node = AddGraphicItem(good.data(), uint32_t(good.size()), kAppendPosition);
    ItemNode *n = LockItemNode(node);
    EXPECT_NE(n->graphic.mask, nullptr);
    EXPECT_NE(n->graphic.outlineMask, nullptr);
    UnlockItemNode(node);
    // The graphic starts at (10, 10), so card point (15, 15) is mask pixel (5, 5), inside the 20
    // by 20 corner. (45, 45) is mask pixel (35, 35), which is clear although the rectangle
    // contains it.
    EXPECT_EQ(IdOf(HitTestItems(15, 15, 0, nullptr)), 1) << "inside the mask";
    EXPECT_EQ(HitTestItems(45, 45, 0, nullptr), nullptr) << "in the rectangle, outside the mask";

    // Each case spoils the trailer size or the extra offset. 0xFFFFFFF0 would wrap in a 32-bit
    // sum, where adding 0x20 gives 0x10, so a plain check of the total could pass. A trailer of 30
    // bytes cannot hold 40 rows of 40 bits, which need at least 200.
    struct Case {
        const char *what;
        uint32_t trailer, extra;
    } cases[] = {
        {"trailer larger than the record", 0x7FFFFFF0, 0},
        {"extra offset past the record", uint32_t(mask.size()), 0xFFFFFFF0},
        {"trailer reaching into the head", uint32_t(mask.size()) + 60, 0},
        {"trailer too short for its rows", 30, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bad = good;
        Put32At(bad, kGraphicTrailerSizeOffset, c.trailer);
        Put32At(bad, 0x40, c.extra);
        HGLOBAL b = AddGraphicItem(bad.data(), uint32_t(bad.size()), kAppendPosition);
        // A bad mask costs the graphic only its mask; the node itself is still made.
        ASSERT_NE(b, nullptr) << c.what;
        n = LockItemNode(b);
        EXPECT_EQ(n->graphic.mask, nullptr) << c.what;
        UnlockItemNode(b);
        RemoveItemNode(b);
    }
}

// Items added later lie in front. The rectangles overlap in two places, a with b and the rollover
// button with the text object, and the remaining buttons each stand alone to test one shape rule.
TEST_F(ItemListTest, TheFrontMostQualifyingNodeIsHit) {
    ButtonFields a, b, rollover, shapeless, shaped, invisible, rounded;
    a.rect = {10, 10, 60, 40};
    b.rect = {40, 20, 90, 50};
    rollover.rect = {100, 10, 150, 40};
    rollover.itemFlags = 0x80;
    shapeless.rect = {10, 60, 60, 90};
    shapeless.style = 5;
    shaped.rect = {70, 60, 110, 100};
    shaped.style = 6;
    // The set pixels run from 10 to 19 both ways. With the button at (70, 60), point (85, 75) is
    // mask pixel (15, 15) and hits, while (72, 62) is (2, 2) and misses.
    shaped.shape = PackedMaskOf(40, 40, [](int x, int y) { return x >= 10 && x < 20 && y >= 10 && y < 20; });
    invisible.rect = {150, 70, 190, 100};
    invisible.style = 4;
    rounded.rect = {150, 0, 200, 30};
    rounded.style = 0;
    AddButton(a, 1);
    AddButton(b, 2);
    AddButton(rollover, 3);
    AddText({120, 20, 170, 60}, 4);
    AddButton(shapeless, 5);
    AddButton(shaped, 6);
    AddButton(invisible, 7);
    AddButton(rounded, 8);
    HGLOBAL second = FindItemNode(kButtonNode, 2);

    struct Case {
        int x, y, rolloverOnly;
        HGLOBAL exclude;
        uint16_t id;
        const char *what;
    } cases[] = {
        {50, 30, 0, nullptr, 2, "the later of two overlapping buttons"},
        {50, 30, 0, second, 1, "excluded: the one behind it"},
        {20, 20, 1, nullptr, 0, "rollover only: a plain button is not found"},
        {130, 30, 0, nullptr, 4, "a text object in front of a rollover button"},
        {130, 30, 1, nullptr, 3, "rollover only sees through the text object"},
        {20, 70, 0, nullptr, 0, "a shaped button without a mask"},
        {85, 75, 0, nullptr, 6, "inside the shape mask"},
        {72, 62, 0, nullptr, 0, "in the rectangle, outside the shape"},
        {160, 80, 0, nullptr, 7, "an invisible button's rectangle"},
        {151, 1, 0, nullptr, 0, "the cut corner of a rounded button"},
        {175, 15, 0, nullptr, 8, "inside a rounded button"},
        {195, 110, 0, nullptr, 0, "an empty place"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IdOf(HitTestItems(c.x, c.y, c.rolloverOnly, c.exclude)), c.id) << c.what;
    // At any of the unzoomed cases this point finds a button, so the null result comes from the
    // zoom factor alone.
    GetDisplayHooks().zoomFactor = [] { return 2; };
    EXPECT_EQ(HitTestItems(50, 30, 0, nullptr), nullptr) << "zoomed";
}

TEST_F(ItemListTest, TheClipRegionAndItemMaskLeaveOutEveryItem) {
    ButtonFields button;
    button.rect = {10, 10, 60, 40};
    AddButton(button, 1);
    AddText({100, 50, 150, 90}, 2);
    HRGN clip = GetCardClipRegion();
    HBITMAP mask = GetItemMask();
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(mask, nullptr);
    // Right and bottom edges do not belong to an item: (59, 39) is the button's last pixel and x =
    // 60 is already free. The mask has 0 on items and 1 elsewhere, and the region likewise
    // contains only the free points.
    struct Case {
        int x, y;
        bool item;
    } cases[] = {{20, 20, true},  {59, 39, true},  {60, 20, false},  {5, 5, false},
                 {120, 70, true}, {149, 89, true}, {150, 70, false}, {199, 119, false}};
    for (const Case &c : cases) {
        EXPECT_EQ(PtInRegion(clip, c.x, c.y) != 0, !c.item) << c.x << "," << c.y;
        EXPECT_EQ(MaskHitTest(nullptr, mask, c.x, c.y), c.item ? 0 : 1) << "item mask " << c.x << "," << c.y;
    }
    EXPECT_TRUE(PtInRegion(clip, 400, 300)) << "the clip region covers the whole display";
}

TEST_F(ItemListTest, TheMaskAndClipRegionFollowEveryChangeOfTheList) {
    BeginItemListBuild();
    // Each text is two pixels wide and starts one further right, so x = 51 belongs to item 50
    // alone. Reading it shows that the last item of a long build reached both the mask and the
    // region.
    for (uint16_t id = 1; id <= 50; ++id) AddText({int16_t(id), 0, int16_t(id + 2), 5}, id);
    EndItemListBuild();
    ASSERT_NE(GetItemMask(), nullptr);
    EXPECT_EQ(MaskHitTest(nullptr, GetItemMask(), 51, 2), 0);
    EXPECT_FALSE(PtInRegion(GetCardClipRegion(), 51, 2));

    // An item added after both were read is in them when they are read again.
    EXPECT_TRUE(PtInRegion(GetCardClipRegion(), 120, 60));
    // No CreateClipRegion call is needed after adding. The mask and region are fetched again for
    // each check, and no handle from before the change is reused.
    AddText({100, 50, 150, 90}, 60);
    EXPECT_EQ(MaskHitTest(nullptr, GetItemMask(), 120, 60), 0);
    EXPECT_FALSE(PtInRegion(GetCardClipRegion(), 120, 60));

    // A removed item leaves them once the list is told it changed.
    RemoveItemNode(FindItemNode(kTextNode, 60));
    // Unlike adding, removal is followed by this call before the mask and region are read again.
    CreateClipRegion();
    EXPECT_EQ(MaskHitTest(nullptr, GetItemMask(), 120, 60), 1);
    EXPECT_TRUE(PtInRegion(GetCardClipRegion(), 120, 60));

    // Leaving the card leaves a white mask and the card's rectangle.
    DisposeItemList();
    // Items 19 and 20 covered this point a moment ago, so a mask kept from the old list would
    // still give 0.
    EXPECT_EQ(MaskHitTest(nullptr, GetItemMask(), 20, 2), 1) << "no item's shape survives its card";
    EXPECT_TRUE(PtInRegion(GetCardClipRegion(), 20, 2));
}

TEST_F(ItemListTest, ItemsDrawInListOrderAroundAGivenNode) {
    // Recording the id in place of drawing reduces each redraw to the order of its items.
    GetDisplayHooks().drawTextObject = [](HDC, ItemNode *node) { gDrawn.push_back(node->id); };
    AddText({0, 0, 50, 50}, 1);
    HGLOBAL middle = AddText({20, 20, 70, 70}, 2);
    AddText({100, 60, 150, 110}, 3);
    HDC dc = GetScreenDC(nullptr);
    RECT all{0, 0, 200, 120}, corner{120, 80, 200, 120};
    struct Case {
        const RECT *rect;
        HGLOBAL node;
        int before;
        std::vector<uint16_t> drawn;
    } cases[] = {
        {&all, nullptr, 1, {1, 2, 3}},
        {&all, middle, 1, {1}},
        {&all, middle, 0, {3}},
        {&corner, nullptr, 1, {3}},
    };
    for (const Case &c : cases) {
        gDrawn.clear();
        RedrawItemsInRect(dc, c.rect, c.node, c.before);
        EXPECT_EQ(gDrawn, c.drawn);
    }
    GetDisplayHooks().zoomFactor = [] { return 4; };
    gDrawn.clear();
    RedrawItemsInRect(dc, &all, nullptr, 1);
    EXPECT_TRUE(gDrawn.empty()) << "zoomed";
    ReleaseScreenDC(dc);
}

TEST_F(ItemListTest, TheCursorIsTheItemsElseTheCardsElseTheStacks) {
    StackBuilder stack(200, 120, 32);
    uint16_t card = stack.AddCard();
    // Three different numbers for card, stack and button show which level supplied the cursor.
    stack.SetCardField(card, kCardCursorOffset, 55);
    stack.SetHeaderField(kStackCursorOffset, 66);
    SetCurrentCard(GetCardById(card));
    // Returning the id as the result lets the test see from CursorAtPoint which cursor was chosen.
    GetDisplayHooks().setCustomCursor = [](uint16_t id) {
        gCursors.push_back(id);
        return int(id);
    };
    // Counts only the calls that switch the timer off, which are expected when no custom cursor
    // applies: outside the window or in another tool.
    GetDisplayHooks().enableCursorTimer = [](int on) { gTimerOff += on ? 0 : 1; };
    ButtonFields button;
    button.rect = {10, 10, 60, 40};
    button.cursor = 77;
    AddButton(button, 1);
    AddText({100, 50, 150, 90}, 2); // no cursor of its own

    EXPECT_EQ(CursorAtPoint(20, 20), 77);
    EXPECT_EQ(CursorAtPoint(120, 70), 55) << "an item without a cursor shows the card's";
    // A card cursor of 0 means none, so the search goes on to the stack. The point (5, 100) lies
    // on no item.
    stack.SetCardField(card, kCardCursorOffset, 0);
    EXPECT_EQ(CursorAtPoint(5, 100), 66) << "then the stack's";
    EXPECT_EQ(gTimerOff, 0);
    EXPECT_EQ(CursorAtPoint(500, 20), 0) << "outside the card window";
    EXPECT_EQ(gTimerOff, 1);
    GetDisplayHooks().currentTool = [] { return 19; };
    EXPECT_EQ(CursorAtPoint(20, 20), 0) << "another tool than browse";
    EXPECT_EQ(gTimerOff, 2);
    // Clears the current card while the stack it belongs to still exists, as the builder goes out
    // of scope right after.
    SetCurrentCard(0);
}

// Two buttons have the default style 1, and the one earlier in the list wins, the reverse of the
// hit test, where the later one does.
TEST_F(ItemListTest, EnterPressesTheFirstDefaultButton) {
    ButtonFields plain, first, second;
    first.style = second.style = 1;
    AddButton(plain, 1);
    AddButton(first, 2);
    AddButton(second, 3);
    EXPECT_EQ(PressDefaultButton(window_), 1);
    EXPECT_EQ(gActions, std::vector<uint16_t>{2});
    GetDisplayHooks().isTextObjectActive = [] { return true; };
    EXPECT_EQ(PressDefaultButton(window_), 0) << "while a text is edited";
    // Each hook is removed again before the next condition is tried, so each refusal has a single
    // cause.
    GetDisplayHooks().isTextObjectActive = nullptr;
    GetDisplayHooks().currentTool = [] { return 20; };
    EXPECT_EQ(PressDefaultButton(window_), 0) << "in another tool";
    GetDisplayHooks().currentTool = nullptr;
    // Both default buttons have to go; with only the first removed, the second would be pressed in
    // its place.
    RemoveItemNode(FindItemNode(kButtonNode, 2));
    RemoveItemNode(FindItemNode(kButtonNode, 3));
    EXPECT_EQ(PressDefaultButton(window_), 0) << "no default button";
    // Still one action, so none of the refused presses ran anything.
    EXPECT_EQ(gActions.size(), 1u);
}

TEST_F(ItemListTest, OutlinesAreDrawnOnceAndErasedByDrawingAgain) {
    ButtonFields invisible, shaped;
    invisible.style = 4;
    invisible.rect = {10, 10, 60, 40};
    shaped.style = 7;
    shaped.rect = {100, 10, 140, 50};
    shaped.shape = PackedMaskOf(40, 40, [](int x, int y) { return x >= 5 && x < 30 && y >= 5 && y < 30; });
    AddButton(invisible, 1);
    AddButton(shaped, 2);
    WindowFramebuffer fb{};
    ASSERT_TRUE(GetWindowFramebuffer(window_, &fb));
    // This is a copy, while fb.pixels keeps pointing at the live window pixels that the pixel
    // lambda reads after each call.
    std::vector<uint32_t> before(fb.pixels, fb.pixels + fb.stride * fb.height);
    auto pixel = [&](int x, int y) { return fb.pixels[y * fb.stride + x]; };
    // (10, 20) is on the left side of the rectangle. (105, 15) is mask pixel (5, 5) of the shaped
    // button at (100, 10), the first corner of its shape.
    uint32_t edge = pixel(10, 20), shapeEdge = pixel(105, 15), inside = pixel(30, 20);

    // Outlines invert the pixels beneath, so drawing them a second time erases them. That is why a
    // repeated request to show must draw nothing, or the outlines would vanish while they count as
    // shown.
    ShowButtonOutlines(window_, 1);
    EXPECT_EQ(pixel(10, 20), ~edge & 0xFFFFFF) << "the rectangle of an invisible button";
    EXPECT_EQ(pixel(105, 15), ~shapeEdge & 0xFFFFFF) << "the outline of a shaped one";
    EXPECT_EQ(pixel(30, 20), inside);
    EXPECT_EQ(pixel(115, 20), before[20 * fb.stride + 115]) << "inside the shape";
    ShowButtonOutlines(window_, 1);
    EXPECT_EQ(pixel(10, 20), ~edge & 0xFFFFFF) << "no change, nothing drawn";
    ShowButtonOutlines(window_, 0);
    // The whole window is compared, so a pixel left inverted anywhere along either outline would
    // be found.
    EXPECT_EQ(std::vector<uint32_t>(fb.pixels, fb.pixels + fb.stride * fb.height), before);
}

TEST_F(ItemListTest, AToolChangeRepaintsOnlyInvisibleAndShapedButtons) {
    ButtonFields plain, invisible;
    plain.rect = {10, 10, 40, 30};
    invisible.rect = {100, 50, 130, 80};
    invisible.style = 4;
    AddButton(plain, 1);
    AddButton(invisible, 2);
    // Clears the update area still pending from creating the window, which would otherwise be part
    // of the rectangle read below.
    UpdateWindow(window_);
    InvalidateShapedButtons(window_);
    RECT update{};
    ASSERT_TRUE(GetUpdateRect(window_, &update, FALSE));
    // The invisible button's rectangle 100,50,130,80 grown by 2 pixels on each side. Had the plain
    // button been repainted too, the bounds would reach left and up to it.
    EXPECT_EQ(RectText(update), "98,48,132,82");
}

} // namespace
