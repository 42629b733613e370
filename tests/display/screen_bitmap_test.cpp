// The screen bitmap and the item display list: the bitmap's size and white rows at every depth, the shared
// context's reference count, the order in which nodes are linked in, and removal, lookup and disposal.
#include "display/screen_bitmap.h"

#include "display/picture_masks.h"
#include "item_fixture.h"
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the screen bitmap, its shared context and the item list against a display that
// StartDisplay sets up. The bitmap's size and colours are checked at four depths; the other tests
// run at 32 bits. List tests build nodes with MakeList, change the links, and read the list back
// through ListIds, so a wrong link shows up as a wrong order of ids. Ownership is checked by
// comparing counts of live blocks before and after a removal.
class ScreenBitmapTest : public CardDisplayTest, public testing::WithParamInterface<int> {};

TEST_P(ScreenBitmapTest, TheBitmapIsTheCardAndTwoWhiteRows) {
    StartDisplay(GetParam(), 64, 40);
    BITMAP info{};
    ASSERT_EQ(GetObject(GetScreenBitmap(), sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 64);
    EXPECT_EQ(info.bmHeight, 42);
    int32_t w, h, d;
    GetScreenSize(&w, &h, &d);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 40);
    EXPECT_EQ(d, GetParam());
    // With a card of 40 rows the extra rows are y = 40 and y = 41. The points take two corners of
    // the card, both ends of the last row and one pixel of the row between.
    for (POINT p : {POINT{0, 0}, POINT{63, 39}, POINT{0, 41}, POINT{63, 41}, POINT{30, 40}})
        EXPECT_EQ(ScreenPixel(p.x, p.y), 0xFFFFFFu) << p.x << "," << p.y;
    RECT box{};
    // The clip region is one rectangle that ends at row 40, so the two extra rows lie outside it.
    EXPECT_EQ(GetRgnBox(GetCardClipRegion(), &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 64);
    EXPECT_EQ(box.bottom, 40);
}

INSTANTIATE_TEST_SUITE_P(Depths, ScreenBitmapTest, testing::Values(8, 16, 24, 32));

class ScreenStateTest : public CardDisplayTest {
protected:
    void SetUp() override { StartDisplay(32); }
    // A list of n nodes with ids 1..n, in that order.
    std::vector<HGLOBAL> MakeList(int n) {
        std::vector<HGLOBAL> nodes;
        for (int i = 1; i <= n; ++i) {
            nodes.push_back(NewItemNode(kButtonNode, uint16_t(i)));
            // Appending keeps the ids ascending. The returned handles belong to the list and go
            // stale once their node is removed or the list is disposed.
            InsertItemNode(nodes.back(), kAppendPosition);
        }
        return nodes;
    }
    std::vector<uint16_t> ListIds() {
        std::vector<uint16_t> ids;
        for (HGLOBAL node = GetItemList(); node;) {
            ItemNode *n = LockItemNode(node);
            ids.push_back(n->id);
            // The link is read while the node is still locked, because the pointer is not to be
            // used after the unlock.
            HGLOBAL next = n->next;
            UnlockItemNode(node);
            node = next;
        }
        return ids;
    }
};

TEST_F(ScreenStateTest, TheScreenContextIsSharedUntilTheLastRelease) {
    HDC first = GetScreenDC(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetScreenDC(nullptr), first);
    EXPECT_EQ(GetScreenDCReferences(), 2);
    ReleaseScreenDC(first);
    EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(first)), OBJ_MEMDC) << "one reference is still held";
    ReleaseScreenDC(first);
    EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(first)), 0u) << "deleted with the last reference";
    EXPECT_EQ(GetScreenDCReferences(), 0);
    HBITMAP bitmap = GetScreenBitmap();
    // The bitmap is taken away only after the last context is gone, and put back so that the
    // display state is whole again.
    SetScreenBitmap(nullptr);
    EXPECT_EQ(GetScreenDC(nullptr), nullptr) << "no screen bitmap, no context";
    SetScreenBitmap(bitmap);
}

TEST_F(ScreenStateTest, NodesGoInAtTheirPosition) {
    // Positions count from 1 and the new node takes that place: at 2 it goes before the old second
    // node, giving 1, 9, 2, 3. Position 0 acts as 1, and one past the end appends.
    struct Case {
        uint16_t position;
        std::vector<uint16_t> order;
    } cases[] = {
        {0, {9, 1, 2, 3}},
        {1, {9, 1, 2, 3}},
        {2, {1, 9, 2, 3}},
        {3, {1, 2, 9, 3}},
        {4, {1, 2, 3, 9}},
        {50, {1, 2, 3, 9}},
        {kAppendPosition, {1, 2, 3, 9}},
    };
    for (const Case &c : cases) {
        MakeList(3);
        InsertItemNode(NewItemNode(kTextNode, 9), c.position);
        EXPECT_EQ(ListIds(), c.order) << "position " << c.position;
        // MakeList appends to whatever is there, so each case has to leave an empty list.
        DisposeItemList();
    }
    InsertItemNode(NewItemNode(kTextNode, 9), 3);
    EXPECT_EQ(ListIds(), std::vector<uint16_t>{9}) << "into an empty list";
}

TEST_F(ScreenStateTest, AnAppendedNodeGoesToTheEndOfALongList) {
    // Inserting at the front with falling ids gives 1 to 10001 in order without walking the list
    // for each node.
    for (int id = 10001; id >= 1; --id) InsertItemNode(NewItemNode(kButtonNode, uint16_t(id)), 1);
    HGLOBAL last = NewItemNode(kTextNode, 60000);
    InsertItemNode(last, kAppendPosition);
    EXPECT_EQ(ListIds().back(), 60000);
    HGLOBAL counted = NewItemNode(kTextNode, 60001);
    // The list holds 10002 nodes here. The walk stops after 9999 of them, so the new node lands at
    // index 9999 instead of the end.
    InsertItemNode(counted, 65534);
    std::vector<uint16_t> ids = ListIds();
    EXPECT_EQ(ids[9999], 60001) << "a counted position walks past at most 9999 nodes";
}

TEST_F(ScreenStateTest, AppendingAfterTheListChangedStillGoesToTheEnd) {
    std::vector<HGLOBAL> nodes = MakeList(3);
    // An append that relied on a remembered last node would now link to a freed one.
    RemoveItemNode(nodes[2]); // the last node goes
    InsertItemNode(NewItemNode(kTextNode, 4), kAppendPosition);
    EXPECT_EQ(ListIds(), (std::vector<uint16_t>{1, 2, 4}));
    InsertItemNode(NewItemNode(kTextNode, 5), 4); // a counted position at the end
    InsertItemNode(NewItemNode(kTextNode, 6), 1);
    InsertItemNode(NewItemNode(kTextNode, 7), kAppendPosition);
    EXPECT_EQ(ListIds(), (std::vector<uint16_t>{6, 1, 2, 4, 5, 7}));
    // Takes the head, then the tail three times, then node 2, which is again the last, so that
    // only node 1 remains.
    for (uint16_t id : {uint16_t(6), uint16_t(7), uint16_t(5), uint16_t(4), uint16_t(2)})
        RemoveItemNode(FindItemNode(id == 2 ? kButtonNode : kTextNode, id));
    InsertItemNode(NewItemNode(kTextNode, 8), kAppendPosition);
    EXPECT_EQ(ListIds(), (std::vector<uint16_t>{1, 8}));
    RemoveItemNode(FindItemNode(kTextNode, 8));
    RemoveItemNode(nodes[0]);
    InsertItemNode(NewItemNode(kTextNode, 9), kAppendPosition);
    InsertItemNode(NewItemNode(kTextNode, 10), kAppendPosition);
    EXPECT_EQ(ListIds(), (std::vector<uint16_t>{9, 10})) << "after the list was emptied node by node";
    DisposeItemList();
    InsertItemNode(NewItemNode(kTextNode, 11), kAppendPosition);
    InsertItemNode(NewItemNode(kTextNode, 12), kAppendPosition);
    EXPECT_EQ(ListIds(), (std::vector<uint16_t>{11, 12})) << "after the list was disposed";
}

TEST_F(ScreenStateTest, RemovingFindingAndDisposingNodes) {
    std::vector<HGLOBAL> nodes = MakeList(3);
    ItemNode *n = LockItemNode(nodes[1]);
    n->region = CreateRectRgn(0, 0, 5, 5);
    n->button.icon = NewMemRef(16);
    UnlockItemNode(nodes[1]);
    size_t globals = CountLiveGlobals();
    int32_t refs = CountLiveMemRefs();

    EXPECT_EQ(FindItemNode(kButtonNode, 2), nodes[1]);
    EXPECT_EQ(FindItemNode(kTextNode, 2), nullptr) << "kind and id both match";

    // Made after the counts were taken and freed by the test itself, so it does not disturb the
    // differences checked below.
    HGLOBAL stranger = NewItemNode(kButtonNode, 7);
    RemoveItemNode(stranger);
    EXPECT_EQ(ListIds(), (std::vector<uint16_t>{1, 2, 3})) << "a node of no list changes nothing";
    EXPECT_NE(LockItemNode(stranger), nullptr);
    UnlockItemNode(stranger);
    GlobalFree(stranger);

    RemoveItemNode(nodes[1]);
    EXPECT_EQ(ListIds(), (std::vector<uint16_t>{1, 3}));
    EXPECT_EQ(CountLiveGlobals(), globals - 2) << "the node and its icon's block";
    EXPECT_EQ(CountLiveMemRefs(), refs - 1) << "the icon goes with its node";

    DisposeItemList();
    EXPECT_EQ(GetItemList(), nullptr);
    // Two nodes were left after the removal, so disposal adds two to the two blocks already gone.
    EXPECT_EQ(CountLiveGlobals(), globals - 4);
    RECT box{};
    GetRgnBox(GetCardClipRegion(), &box);
    EXPECT_EQ(box.right, 200);
    EXPECT_EQ(box.bottom, 120);
}

// A new card size gives a mask of that size, white where no item is.
TEST_F(ScreenStateTest, TheItemMaskTakesANewCardSize) {
    BITMAP info{};
    ASSERT_EQ(GetObject(GetItemMask(), sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 200);
    // The mask is fetched again after this call, since the old handle need not be the mask any
    // longer.
    ASSERT_EQ(InitDataBase(window_, 90, 50, 32, 1), 1);
    ASSERT_EQ(GetObject(GetItemMask(), sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 90);
    EXPECT_EQ(info.bmHeight, 50);
    EXPECT_EQ(MaskHitTest(nullptr, GetItemMask(), 89, 49), 1);
}

TEST_F(ScreenStateTest, TheStashedListIsTakenOnce) {
    HGLOBAL node = NewItemNode(kButtonNode, 4);
    StashItemList(node);
    EXPECT_EQ(TakeStashedItemList(), node);
    // Taking empties the stash and hands the node to the caller, who must free it.
    EXPECT_EQ(TakeStashedItemList(), nullptr);
    GlobalFree(node);
}

} // namespace
