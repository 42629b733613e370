// Card record operations: deleting cards with their questions (the card shown next, linked buttons, the only
// card, a refusal that leaves the stack as it was), background groups taken apart, background blocks
// replaced, and the size of a colour table at each depth.
#include "stack/action_records.h"
#include "stack/card_operations.h"
#include "stack/record_fields.h"
#include "tests/stack/model_fixture.h"

namespace {
// Builds small stacks in memory with StackBuilder, runs the card operations on them and reads the
// raw card and item fields back to see what changed. Questions take their answers from answers_,
// in the order asked, and alerts_ keeps the texts so that a test can tell which question came up.
// A deleted card is flagged, not taken out, and keeps its place and id, so lookups still find it.
// Operations may resize a card, so pointers are fetched again through the MemRef after a call.
class CardOperations : public StackModelTest {
protected:
    uint16_t CurrentPosition() { return GetCardIndex(GetCurrentCard()); }
    // Bit 0 of the flags word marks a deleted card. The mask matters because the same word holds
    // other bits, such as 0x08 for a locked card.
    bool IsDeleted(uint16_t id) { return ReadHost16(GetCardPtr(GetCardById(id)) + kCardFlagsOffset) & 1; }
};

BuilderButton GoTo(uint16_t target) {
    BuilderButton b;
    b.actionFlags = 0x20;
    b.targetCard = target;
    return b;
}

// A missing item gives 0xFFFF, a value with the deleted bit set, so a check that expects that bit
// clear also fails when the button is gone from the stack.
uint16_t ItemFlags(uint16_t kind, uint16_t id) {
    MemRef card;
    uint32_t offset;
    if (!FindItem(kind, id, &card, &offset)) return 0xFFFF;
    return ReadHost16(GetCardPtr(card) + offset + kItemFlagsOffset);
}
} // namespace

// The card shown next is the nearest one before the deleted card that is not itself deleted,
// wrapping from the first position to the last. Deleting 3 with 2 already gone shows 1; deleting 1
// wraps to 5, and with 5 already gone goes on to 4.
TEST_F(CardOperations, TheCardShownAfterADelete) {
    struct Case {
        uint16_t deleted;     // 1-based position
        uint16_t alreadyGone; // a position flagged deleted before, 0 none
        uint16_t shown;
    } cases[] = {{1, 0, 5}, {3, 0, 2}, {5, 0, 4}, {3, 2, 1}, {1, 5, 4}};
    for (const Case &c : cases) {
        StackBuilder b;
        for (int i = 0; i < 5; i++) b.AddCard();
        if (c.alreadyGone) { ASSERT_TRUE(ConfirmDeleteCard(GetCardId(GetCardHandle(c.alreadyGone)), false)); }
        SetCurrentCard(GetCardHandle(c.deleted));
        DeleteCardById(GetCardId(GetCardHandle(c.deleted)), false);
        EXPECT_EQ(CurrentPosition(), c.shown) << "deleting " << c.deleted;
        EXPECT_TRUE(IsDeleted(GetCardId(GetCardHandle(c.deleted))));
    }
}

// Answers are button numbers, and the two questions number them differently: without links 1 is No
// and 2 is Yes; with links 1 is Cancel, 2 deletes the card but keeps the buttons, and 3 deletes
// both.
TEST_F(CardOperations, QuestionsBeforeADelete) {
    struct Case {
        bool linked;
        std::vector<int> answers;
        bool deleted, buttonsDeleted;
        const char *asked;
    } cases[] = {
        {false, {1}, false, false, "about to delete an entire card"}, // No
        {false, {2}, true, false, "about to delete an entire card"},  // Yes
        {true, {1}, false, false, "buttons connected to this card"},  // Cancel
        {true, {2}, true, false, "buttons connected to this card"},   // No: the buttons stay
        {true, {3}, true, true, "buttons connected to this card"},    // Yes: the buttons go too
    };
    for (const Case &c : cases) {
        StackBuilder b;
        uint16_t first = b.AddCard(), second = b.AddCard();
        uint16_t link = c.linked ? b.AddButton(first, GoTo(second)) : 0;
        BuilderButton elsewhere = GoTo(second); // into another stack: not a link to this card
        elsewhere.entries.push_back({kEntryStackLink, 0, 0, {}, "C:\\other.stk", "other.stk"});
        // This button names the same card number but opens another stack, so it must neither bring
        // up the question about connected buttons in the unlinked cases nor be deleted with the
        // card in the linked ones.
        uint16_t other = b.AddButton(first, elsewhere);
        alerts_.clear();
        answers_ = c.answers;
        EXPECT_EQ(ConfirmDeleteCard(second, true), c.deleted) << c.asked;
        EXPECT_EQ(IsDeleted(second), c.deleted);
        EXPECT_EQ(AlertsWith(c.asked), 1);
        if (link) { EXPECT_EQ((ItemFlags(kItemKindButton, link) & kItemFlagDeleted) != 0, c.buttonsDeleted); }
        EXPECT_EQ(ItemFlags(kItemKindButton, other) & kItemFlagDeleted, 0);
    }
}

// The second argument picks the mode: 0 counts the links not marked, 1 also marks their buttons
// deleted, and 2 takes those marks off again. The result is 2 because a button on the target card
// itself counts as well as one on the first card, while the button that leads to the first card
// does not.
TEST_F(CardOperations, LinkMarksAreClearedAgain) {
    StackBuilder b;
    uint16_t first = b.AddCard(), second = b.AddCard();
    uint16_t one = b.AddButton(first, GoTo(second)), two = b.AddButton(second, GoTo(second));
    b.AddButton(first, GoTo(first));
    EXPECT_EQ(CountCardLinks(second, 0), 2);
    EXPECT_EQ(CountCardLinks(second, 1), 2);
    EXPECT_EQ(CountCardLinks(second, 0), 0);
    EXPECT_NE(ItemFlags(kItemKindButton, one) & kItemFlagDeleted, 0);
    EXPECT_EQ(CountCardLinks(second, 2), 2);
    EXPECT_EQ(ItemFlags(kItemKindButton, two) & kItemFlagDeleted, 0);
}

TEST_F(CardOperations, DeletingTheOnlyCardLeavesABlankCard) {
    StackBuilder b;
    uint16_t only = b.AddCard("only");
    b.AddButton(only, BuilderButton{});
    answers_ = {2}; // Yes
    DeleteCurrentCard(true);
    EXPECT_TRUE(IsDeleted(only));
    // The deleted card still counts, so the blank card that takes its place makes two.
    ASSERT_EQ(CountCards(), 2);
    MemRef blank = GetCurrentCard();
    EXPECT_NE(GetCardId(blank), only);
    EXPECT_EQ(GetMemRefSize(blank), kEmptyCardSize);
}

// A refusal takes the blank card away again: a save then writes the same bytes as before.
TEST_F(CardOperations, RefusingTheOnlyCardsDeleteLeavesTheStackAsItWas) {
    StackBuilder b;
    uint16_t only = b.AddCard("only");
    b.AddButton(only, BuilderButton{});
    b.SetCardField(only, kCardFlagsOffset, 0x08); // locked
    ASSERT_EQ(b.Save(Path("before.stk")), 0);
    std::vector<uint8_t> before = ReadFileBytes(Path("before.stk"));
    // The two questions number their buttons the other way round: 1 grants the unlock but refuses
    // the delete. The saved bytes can match only if the lock flag is in place again and the blank
    // card is gone.
    answers_ = {1, 1}; // unlock: Yes; delete: No
    DeleteCurrentCard(true);
    EXPECT_EQ(AlertsWith("currently locked"), 1);
    EXPECT_EQ(AlertsWith("about to delete an entire card"), 1);
    EXPECT_EQ(CountCards(), 1);
    EXPECT_EQ(GetCardId(GetCurrentCard()), only);
    EXPECT_FALSE(IsStackChanged());
    ASSERT_EQ(b.Save(Path("after.stk")), 0);
    EXPECT_EQ(ReadFileBytes(Path("after.stk")), before);
}

TEST_F(CardOperations, ALockedCardStaysWhenTheUnlockIsRefused) {
    StackBuilder b;
    b.AddCard();
    uint16_t locked = b.AddCard();
    b.SetCardField(locked, kCardFlagsOffset, 0x08);
    SetCurrentCard(GetCardById(locked));
    answers_ = {2}; // No
    DeleteCurrentCard(true);
    EXPECT_FALSE(IsDeleted(locked));
    EXPECT_EQ(AlertsWith("about to delete"), 0);
    EXPECT_EQ(ReadHost16(GetCardPtr(GetCardById(locked)) + kCardFlagsOffset), 0x08);
}

// The master of a three-card group: the second card takes the picture and the shared items and becomes the
// master of the third.
TEST_F(CardOperations, UngroupingAMasterOfThree) {
    StackBuilder b(32, 8, 8);
    uint16_t master = b.AddCard("master");
    BuilderPicture picture{32, 8, std::vector<uint8_t>(256, 3), 16, 8};
    for (size_t i = 0; i < picture.pixels.size(); i++) picture.pixels[i] = uint8_t(i % 11);
    b.SetBackground(master, picture);
    BuilderButton shared;
    shared.itemFlags = kItemFlagShared;
    uint16_t sharedId = b.AddButton(master, shared);
    b.AddButton(master, BuilderButton{}); // its own: not copied
    uint16_t second = b.AddCard("second", master), third = b.AddCard("third", master);
    uint32_t blockSize = 0;
    ASSERT_TRUE(FindBackgroundBlock(GetCardById(master), &blockSize));
    std::vector<uint8_t> block(GetCardPtr(GetCardById(master)) + kCardHeaderSize,
                               GetCardPtr(GetCardById(master)) + kCardHeaderSize + blockSize);

    UngroupCard(GetCardById(master));
    MemRef heir = GetCardById(second);
    EXPECT_EQ(GetCardBackgroundKind(heir), kBackgroundOwn);
    EXPECT_EQ(GetGroupMasterId(heir), second);
    uint32_t heirBlock = 0;
    ASSERT_TRUE(FindBackgroundBlock(heir, &heirBlock));
    EXPECT_EQ(std::vector<uint8_t>(GetCardPtr(heir) + kCardHeaderSize,
                                   GetCardPtr(heir) + kCardHeaderSize + heirBlock),
              block);
    EXPECT_EQ(ReadHost16(GetCardPtr(GetCardById(third)) + kCardMasterIdOffset), second);
    EXPECT_EQ(GetBackgroundCard(GetCardById(third)), heir);
    // One shared item copied, with a new id, still shared.
    const uint8_t *copy = GetFirstItem(heir);
    EXPECT_EQ(ReadHost16(copy + kItemKindOffset), kItemKindButton);
    EXPECT_NE(ReadHost16(copy + kItemIdOffset), sharedId);
    EXPECT_NE(ReadHost16(copy + kItemFlagsOffset) & kItemFlagShared, 0);
    // The end mark right behind the first item proves that just one item was copied and the
    // master's own button stayed out.
    EXPECT_EQ(ReadHost16(copy + ReadHost32(copy + kItemLengthOffset)), kItemKindEnd);
    EXPECT_EQ(ReadHost32(GetCardPtr(heir) + kCardLengthOffset), GetMemRefSize(heir));
}

TEST_F(CardOperations, UngroupingAMemberKeepsCopiesOfTheSharedItems) {
    StackBuilder b;
    uint16_t master = b.AddCard();
    BuilderButton shared;
    shared.itemFlags = kItemFlagShared;
    b.AddButton(master, shared);
    b.AddButton(master, shared);
    uint16_t member = b.AddCard("member", master);
    SetCurrentCard(GetCardById(member));
    int stored = 0;
    static int *storedCount;
    storedCount = &stored;
    GetStackHooks().storeCardBackground = [](MemRef) { ++*storedCount; };
    ClearCardBackgroundChanges();
    UngroupCard(GetCardById(member));
    MemRef card = GetCardById(member);
    EXPECT_EQ(GetCardBackgroundKind(card), kBackgroundNone);
    EXPECT_EQ(ReadHost16(GetCardPtr(card) + kCardMasterIdOffset), 0);
    EXPECT_EQ(stored, 1);
    EXPECT_NE(GetCardBackgroundChanges() & kCardBackgroundConverted, 0);
    int items = 0;
    ItemWalk walk;
    BeginItemWalk(&walk, card, true);
    while (NextWalkItem(&walk, nullptr, nullptr, true)) items++;
    EndItemWalk(&walk);
    EXPECT_EQ(items, 2);
}

TEST_F(CardOperations, StoringABackgroundReplacesTheOldBlock) {
    StackBuilder b(16, 2, 8);
    uint16_t id = b.AddCard();
    uint16_t button = b.AddButton(id, BuilderButton{});
    MemRef card = GetCardById(id);
    // A table of two entries takes 8 + 2 * 8 = 24 bytes, the 24 in the block sizes expected below.
    MemRef table = NewMemRef(kColorTableHeaderSize + 2 * kColorEntrySize);
    MemRef odd = NewMemRef(17), even = NewMemRef(40);
    ASSERT_EQ(StoreBackgroundBlock(card, odd, table), 0);
    uint32_t size = 0;
    ASSERT_TRUE(FindBackgroundBlock(card, &size));
    EXPECT_EQ(size, kBackgroundHeaderSize + 24 + 17 + 1); // the pad byte
    EXPECT_EQ(ReadHost16(GetCardPtr(card) + kCardHeaderSize + kBackgroundFlagsOffset), kPadFlag);
    // The second store must replace the first block and not add to it: the size becomes header,
    // table and 40 bytes, and the pad flag of the odd picture is cleared.
    ASSERT_EQ(StoreBackgroundBlock(card, even, table), 0);
    ASSERT_TRUE(FindBackgroundBlock(card, &size));
    EXPECT_EQ(size, kBackgroundHeaderSize + 24 + 40);
    EXPECT_EQ(ReadHost16(GetCardPtr(card) + kCardHeaderSize + kBackgroundFlagsOffset), 0);
    EXPECT_EQ(GetCardBackgroundKind(card), kBackgroundOwn);
    // The button lies behind the block, which has changed size twice by now, so finding it shows
    // that the items were moved along.
    EXPECT_TRUE(FindItemInCard(kItemKindButton, button, card, nullptr));
    // A group member keeps showing its master's picture.
    MemRef member = GetCardById(b.AddCard("member", id));
    uint32_t memberSize = GetMemRefSize(member);
    EXPECT_EQ(StoreBackgroundBlock(member, even, table), 0);
    EXPECT_EQ(GetMemRefSize(member), memberSize);
    for (MemRef r : {table, odd, even}) DisposeMemRef(r);
}

// Entries stop at 256: a depth of 4 gives 8 + 8 * 16 = 136 bytes, while 8, 16 and 32 give 8 + 8 *
// 256 = 2056. Two to the power of the depth would mean 65536 entries at 16 and would not fit in 32
// bits at 32.
TEST_F(CardOperations, ColourTableSizesNeverOverflow) {
    for (auto [depth, size] :
         {std::pair{4, 8 + 8 * 16}, {8, 8 + 8 * 256}, {16, 8 + 8 * 256}, {32, 8 + 8 * 256}}) {
        SetStackCardSize(512, 384, uint16_t(depth));
        EXPECT_EQ(ColorTableSizeForDepth(), uint32_t(size)) << depth;
    }
}
