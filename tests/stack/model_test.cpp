// The stack in memory: card positions, new cards and the twentieth-card advice, background groups whose
// master chains are damaged, the item walk over a master, a member and deleted items, item lookups by id,
// disposal that cannot be entered twice, and the statistics.
#include "stack/record_fields.h"
#include "tests/stack/model_fixture.h"

#include <algorithm>

namespace {
// Collects item ids in the order the walk yields them, so callers can check order as well as
// membership. The id is read through holder, not card, because a shared item lies in the master's
// record and its offset is only valid there.
std::vector<uint16_t> WalkIds(MemRef card, bool followGroup) {
    std::vector<uint16_t> ids;
    ItemWalk walk;
    BeginItemWalk(&walk, card, followGroup);
    MemRef holder;
    uint32_t offset;
    while (NextWalkItem(&walk, &holder, &offset, true))
        ids.push_back(ReadHost16(GetCardPtr(holder) + offset + kItemIdOffset));
    EndItemWalk(&walk);
    return ids;
}

// Experienced takes no arguments, so a test sets its answer here before the hook is called.
bool g_experienced = false;
bool Experienced() { return g_experienced; }
} // namespace

class StackModel : public StackModelTest {};

// Positions count from 1, and both 0 and a position past the end give a zero handle. The builder
// numbers its cards from 1 too, so ids and positions agree until a card is inserted.
TEST_F(StackModel, CardPositions) {
    StackBuilder b;
    for (int i = 0; i < 5; i++) b.AddCard();
    EXPECT_EQ(GetCardHandle(0), 0);
    EXPECT_EQ(GetCardHandle(6), 0);
    EXPECT_NE(GetCardHandle(5), 0);
    // A zero handle belongs to no card and gives one past the last position: 6 with five cards.
    EXPECT_EQ(GetCardIndex(0), 6);
    EXPECT_EQ(GetCardIndex(GetCardHandle(4)), 4);
    EXPECT_EQ(GetCardById(3), GetCardHandle(3));
    // The first byte holds the length, 5 for the five letters that follow.
    uint8_t name[] = "\x05"
                     "INTRO";
    EXPECT_EQ(GetCardByName(name), 0);
    uint8_t *p = GetCardPtr(GetCardHandle(2));
    // Six bytes are the length byte and five letters. The lookup ignores case, so INTRO then finds
    // Intro.
    std::memcpy(p + kCardNameOffset, "\x05Intro", 6);
    EXPECT_EQ(GetCardByName(name), GetCardHandle(2));

    // A new card goes after the current one.
    SetCurrentCard(GetCardHandle(3));
    // With card 3 current, the new card takes position 4 and the old fourth card moves to 5. Its
    // id is the next unused one, 6, so from here on id and position differ.
    MemRef card = NewCard(false, false);
    ASSERT_NE(card, 0);
    EXPECT_EQ(GetCardIndex(card), 4);
    EXPECT_EQ(CountCards(), 6);
    EXPECT_EQ(GetCardId(card), 6);
    // Last means the card that was current before the insertion, id 3, not the one at the end of
    // the stack.
    EXPECT_EQ(GetLastCardId(), 3);
    EXPECT_TRUE(IsStackChanged());
    // A grouped new card is a member of the current card's group.
    SetCurrentCard(GetCardHandle(1));
    MemRef member = NewCard(false, true);
    EXPECT_EQ(GetCardBackgroundKind(member), kBackgroundGroup);
    EXPECT_EQ(ReadHost16(GetCardPtr(member) + kCardMasterIdOffset), 1);
}

TEST_F(StackModel, TwentiethCardAdvisesOnce) {
    for (bool experienced : {false, true}) {
        g_experienced = experienced;
        GetStackHooks().isExperiencedUser = &Experienced;
        StackBuilder b;
        for (int i = 0; i < 18; i++) b.AddCard();
        alerts_.clear();
        // From 18 cards these calls make the 19th, 20th and 21st, so the count passes the
        // threshold on both sides and only the middle call may advise.
        for (int i = 0; i < 3; i++) NewCard(false, false);
        EXPECT_EQ(CountCards(), 21);
        EXPECT_EQ(AlertsWith("twentieth card"), experienced ? 0 : 1);
    }
}

TEST_F(StackModel, GroupMastersOfDamagedChains) {
    StackBuilder b;
    uint16_t master = b.AddCard();
    uint16_t chained = b.AddCard("", master); // kind 3 -> master
    // Resolving this card takes two steps: second to chained, then chained to master.
    uint16_t second = b.AddCard("", chained); // kind 3 -> kind 3 -> master
    uint16_t orphan = b.AddCard("", 99);      // names no card
    uint16_t loopA = b.AddCard();
    uint16_t loopB = b.AddCard("", loopA);
    b.SetCardField(master, kCardBackgroundKindOffset, kBackgroundOwn);
    b.SetCardField(loopA, kCardBackgroundKindOffset, kBackgroundGroup);
    // loopB did not exist when loopA was added, so the loop is closed afterwards: loopA names
    // loopB, which names loopA.
    b.SetCardField(loopA, kCardMasterIdOffset, loopB);
    struct Case {
        uint16_t card, master;
    } cases[] = {{master, master}, {chained, master}, {second, master}, {orphan, 99}};
    // An id that names no card is returned as it stands, which is why orphan gives 99.
    for (auto &c : cases) EXPECT_EQ(GetGroupMasterId(GetCardById(c.card)), c.master) << c.card;
    // A looping chain ends; its cards show no other card's background.
    uint16_t looped = GetGroupMasterId(GetCardById(loopA));
    // Either card of the loop is accepted; what matters is that the search ends.
    EXPECT_TRUE(looped == loopA || looped == loopB);
    EXPECT_TRUE(IsGroupedCard(GetCardById(loopA)));
    EXPECT_TRUE(HasGroupMembers(GetCardById(master)));
    EXPECT_FALSE(HasGroupMembers(GetCardById(orphan)));
    // Neither loop card has items, so the walk must finish without yielding one.
    EXPECT_FALSE(WalkIds(GetCardById(loopA), false).size() > 0);
}

// Item ids follow the order of the Add calls across all cards, starting at 1. The deleted texts
// are therefore 3 on the master and 5 on the member, the numbers used further down.
TEST_F(StackModel, ItemWalks) {
    StackBuilder b;
    uint16_t master = b.AddCard();
    BuilderPicture picture{4, 4, std::vector<uint8_t>(16, 1), 2};
    b.SetBackground(master, picture);
    uint16_t shared = b.AddText(master, {0, 0, 9, 9}, " a ", "x", kItemFlagShared);
    // Without the shared flag this graphic shows on the master alone and is missing from both of
    // the member's lists.
    uint16_t own = b.AddGraphic(master, {0, 0, 9, 9}, "b", {1, 2});
    b.AddText(master, {0, 0, 9, 9}, "c", "x", kItemFlagShared | kItemFlagDeleted);
    uint16_t member = b.AddCard("", master);
    uint16_t d = b.AddButton(member, BuilderButton{});
    b.AddText(member, {0, 0, 9, 9}, "e", "x", kItemFlagDeleted);
    uint16_t f = b.AddGraphic(member, {0, 0, 9, 9}, "f", {3});
    uint16_t plain = b.AddCard();
    uint16_t x = b.AddText(plain, {0, 0, 9, 9}, "x", "y");
    struct Case {
        uint16_t card;
        bool follow;
        std::vector<uint16_t> ids;
    } cases[] = {
        {member, true, {shared, d, f}},  // the master's shared items first
        {member, false, {d, f, shared}}, // the card's own items first
        {master, true, {shared, own}},   {master, false, {shared, own}}, {plain, true, {x}},
    };
    for (auto &c : cases) EXPECT_EQ(WalkIds(GetCardById(c.card), c.follow), c.ids) << c.card << c.follow;

    // Named and numbered lookups go through the same walk: the shared item is found on the member.
    MemRef holder;
    uint32_t offset;
    // The literal is split because A is a hex digit and would otherwise be read as part of the
    // escape.
    uint8_t name[] = "\x01"
                     "A";
    // The name matches " a " despite its case and outer spaces. Without following the group only
    // the member's own record is searched, so this call fails and the next succeeds.
    EXPECT_FALSE(FindNamedItemInCard(kItemKindText, name, GetCardById(member), false, &holder, &offset));
    ASSERT_TRUE(FindNamedItemInCard(kItemKindText, name, GetCardById(member), true, &holder, &offset));
    EXPECT_EQ(holder, GetCardById(master));
    // The master's graphic is not shared, so the member's first graphic is f.
    ASSERT_TRUE(GetNthItemInCard(kItemKindGraphic, 1, GetCardById(member), &holder, &offset));
    EXPECT_EQ(ReadHost16(GetCardPtr(holder) + offset + kItemIdOffset), f);
    // A deleted item is found by id and counted by number, never walked.
    EXPECT_TRUE(FindItemInCard(kItemKindText, 3, GetCardById(master), &offset));
    EXPECT_EQ(GetItemNumber(GetCardById(member), kItemKindGraphic, f), 1);
    // The master's shared text does not push the member's own text to number 2.
    EXPECT_EQ(GetItemNumber(GetCardById(member), kItemKindText, 5), 1);
}

TEST_F(StackModel, ItemLookupsById) {
    StackBuilder b;
    uint16_t card = b.AddCard();
    // Setting the next id before an Add call chooses the id that item receives.
    b.SetHeaderField(kStackNextItemIdOffset, 0);
    uint16_t zero = b.AddButton(card, BuilderButton{}); // id 0 matches any id
    b.SetHeaderField(kStackNextItemIdOffset, 5);
    b.AddButton(card, BuilderButton{});
    uint16_t other = b.AddCard();
    b.SetHeaderField(kStackNextItemIdOffset, 9);
    b.AddGraphic(other, {0, 0, 1, 1}, "g", {});
    EXPECT_EQ(zero, 0);
    uint32_t offset;
    ASSERT_TRUE(FindItemInCard(kItemKindButton, 5, GetCardById(card), &offset));
    // The button with id 0 comes first in the record and matches the request for 5, hiding the
    // real button 5 behind it.
    EXPECT_EQ(ReadHost16(GetCardPtr(GetCardById(card)) + offset + kItemIdOffset), 0);
    EXPECT_FALSE(FindItemInCard(kItemKindGraphic, 9, GetCardById(card), &offset));
    MemRef holder;
    SetCurrentCard(GetCardById(card));
    // Unlike FindItemInCard, this search goes beyond the current card and reports the card that
    // holds the item.
    ASSERT_TRUE(FindItem(kItemKindGraphic, 9, &holder, &offset));
    EXPECT_EQ(holder, GetCardById(other));
    EXPECT_NE(FindItemPtr(kItemKindGraphic, 9), nullptr);
    // The kind must match as well: id 9 exists, but as a graphic.
    EXPECT_EQ(FindItemPtr(kItemKindText, 9), nullptr);
    // Each call uses up an id, continuing after the graphic's 9.
    EXPECT_EQ(NextItemId(), 10);
    EXPECT_EQ(NextItemId(), 11);
}

namespace {
int g_leaveRuns = 0;
// Calls DisposeStack from inside the disposal that runs it. Without a guard there, the two would
// call each other endlessly.
void LeaveAndDisposeAgain(uint16_t) {
    g_leaveRuns++;
    DisposeStack();
}
} // namespace

TEST_F(StackModel, DisposalRunsTheLeaveActionOnce) {
    StackBuilder b;
    b.AddCard();
    b.AddCard();
    b.SetHeaderField(kStackLeaveActionOffset, 7);
    g_leaveRuns = 0;
    GetStackHooks().runLeaveAction = &LeaveAndDisposeAgain;
    // Counted after the stack is built, so the difference covers just what disposal frees.
    int32_t before = CountLiveMemRefs();
    DisposeStack();
    EXPECT_EQ(g_leaveRuns, 1);
    EXPECT_EQ(GetStackHeader(), 0);
    EXPECT_EQ(CountCards(), 0);
    EXPECT_EQ(GetCurrentCard(), 0);
    EXPECT_EQ(CountLiveMemRefs(), before - 3); // the header and both cards
}

TEST_F(StackModel, Statistics) {
    StackBuilder b;
    uint16_t card = b.AddCard();
    b.AddButton(card, BuilderButton{});
    b.AddGraphic(card, {0, 0, 1, 1}, "g", {1});
    // A deleted text still counts in the statistics.
    b.AddText(card, {0, 0, 1, 1}, "t", "x", kItemFlagDeleted);
    b.AddCard();
    b.AddResource("Snd ", 1, "", std::vector<uint8_t>(5, 1));
    StackStatistics s;
    uint32_t total = GetStackStatistics(&s);
    EXPECT_EQ(s.cards, 2);
    EXPECT_EQ(s.buttons, 1);
    EXPECT_EQ(s.graphics, 1);
    EXPECT_EQ(s.texts, 1);
    EXPECT_EQ(s.cardBytes, 128 + GetMemRefSize(GetCardHandle(1)) + GetMemRefSize(GetCardHandle(2)));
    EXPECT_EQ(s.resourceBytes, 68u + 8u);
    EXPECT_EQ(total, s.cardBytes + s.resourceBytes);
}

TEST_F(StackModel, NewStackIsUntitledAndWelcomesOnce) {
    GetStackSettings().autoSave = 1; // left by a stack read before
    // Returns 0 once the new stack is made and 1 when the user cancels.
    EXPECT_EQ(NewStack(true), 0);
    EXPECT_EQ(GetStackSettings().autoSave, 0);
    EXPECT_EQ(CountCards(), 1);
    EXPECT_EQ(GetCurrentCardId(), 1);
    EXPECT_STREQ(GetStackDisplayName(), "Untitled");
    EXPECT_FALSE(IsStackChanged());
    EXPECT_FALSE(IsStackFromFile());
    EXPECT_EQ(GetStackHeaderField(kStackVersionOffset), 5);
    EXPECT_EQ(GetStackHeaderField(0x16), 1); // the program's first stack
    EXPECT_EQ(NewStack(true), 0);
    EXPECT_EQ(GetStackHeaderField(0x16), 0);
    EXPECT_EQ(AlertsWith("You've just created a new stack"), 1);
    // A changed stack asks first; Cancel keeps it.
    NewCard(false, false);
    // Button 2 is Cancel. The stack keeps its two cards, the one it began with and the one just
    // added.
    answers_ = {2};
    EXPECT_EQ(NewStack(true), 1);
    EXPECT_EQ(CountCards(), 2);
}
