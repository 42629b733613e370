// Card navigation and the Back history, the frame title, the Jump to card dialog and button cycling.
#include "tests/actions/actions_fixture.h"

#include "actions/card_history.h"
#include "stack/read_stack.h"
#include "stack/record_fields.h"

#include <memory>

namespace {

// Gives each test an empty stack to fill. The builder is held by pointer so that a test can swap
// it for a second stack.
class NavigationTest : public ActionsTest {
protected:
    void SetUp() override {
        ActionsTest::SetUp();
        builder_ = std::make_unique<StackBuilder>();
    }
    // Cards named c1, c2 ...; card 1 current.
    std::vector<uint16_t> AddCards(int count) {
        std::vector<uint16_t> ids;
        for (int i = 1; i <= count; i++) ids.push_back(builder_->AddCard("c" + std::to_string(i)));
        // The first card is made current, so count must be at least 1.
        SetCurrentCard(GetCardById(ids[0]));
        return ids;
    }
    // Takes a card out of the table as a deletion by a script would, freeing its record.
    void RemoveCard(uint16_t id) {
        MemRef card = GetCardById(id);
        ASSERT_NE(card, 0);
        // Positions start at 1 while the table's entries start at 0, hence position - 1: card 3 is
        // the entry at offset 2 * kCardTableEntrySize.
        uint16_t position = GetCardIndex(card);
        ASSERT_EQ(DeleteMemRefBytes(GetCardTable(), uint32_t(position - 1) * kCardTableEntrySize,
                                    kCardTableEntrySize),
                  0);
        // The record is freed only after its entry has left the table, so the table never names a
        // freed card.
        DisposeMemRef(card);
    }
    std::unique_ptr<StackBuilder> builder_;
};

TEST_F(NavigationTest, PreviousAndNextWrapAroundAndPushEachMove) {
    std::vector<uint16_t> ids = AddCards(3);
    // The steps run on from one another, starting at card 1: back past the first lands on index 2,
    // forward past the last on 0, then 1, 2 and 0. The history grows by one at each step.
    struct Step {
        void (*move)(uint16_t, uint16_t, uint16_t);
        int landsOn; // index into ids
    } steps[] = {{GoPrevCard, 2}, {GoNextCard, 0}, {GoNextCard, 1}, {GoLastCard, 2}, {GoFirstCard, 0}};
    uint16_t pushes = 0;
    for (const Step &s : steps) {
        s.move(3, 0, 8);
        EXPECT_EQ(GetCurrentCardId(), ids[s.landsOn]);
        EXPECT_EQ(GetCardHistoryCount(), ++pushes);
    }
}

// Going to the current card still shows it again, so its arrive action runs twice, but the second
// move finds the same card on top of the history and adds nothing.
TEST_F(NavigationTest, GoingToTheCurrentCardPushesNoSecondNode) {
    std::vector<uint16_t> ids = AddCards(2);
    ArriveEverywhere(*builder_);
    GoToCard(ids[0], 3, 0, 8);
    GoToCard(ids[0], 3, 0, 8);
    EXPECT_EQ(GetCardHistoryCount(), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"card 1", "card 1"}));
}

TEST_F(NavigationTest, BackAfterSeventeenMovesStopsAtTheOldestOfSixteen) {
    std::vector<uint16_t> ids = AddCards(20);
    // Each move pushes the card being left, here ids[0] to ids[16]. That is one more than the
    // limit, so the node for ids[0] drops out and ids[1] becomes the oldest.
    for (int i = 1; i <= 17; i++) GoToCard(ids[i], 3, 0, 8);
    EXPECT_EQ(GetCardHistoryCount(), kCardHistoryLimit);
    for (int i = 16; i >= 1; i--) {
        GoBack(3, 0, 8);
        EXPECT_EQ(GetCurrentCardId(), ids[i]);
    }
    // The last node isn't used up: Back keeps returning to ids[1] and the count stays at 1 instead
    // of falling to 0.
    for (int again = 0; again < 3; again++) {
        GoBack(3, 0, 8);
        EXPECT_EQ(GetCurrentCardId(), ids[1]) << "Back from the oldest stays there";
        EXPECT_EQ(GetCardHistoryCount(), 1);
    }
}

TEST_F(NavigationTest, AnUnknownCardIsToldAndTheCurrentCardShownAgain) {
    std::vector<uint16_t> ids = AddCards(2);
    ArriveEverywhere(*builder_);
    GoToCard(999, 3, 0, 8);
    EXPECT_EQ(AlertsWith("can't find that card"), 1);
    EXPECT_EQ(GetCurrentCardId(), ids[0]);
    // One "card 1" entry means that the current card's arrive action ran again, although the move
    // failed.
    EXPECT_EQ(Calls(), std::vector<std::string>{"card 1"});
}

TEST_F(NavigationTest, ACardDeletedWhileLeavingIsNeverReached) {
    std::vector<uint16_t> ids = AddCards(3);
    // The leave message deletes the card being gone to: the card left is shown again.
    Recorder().onLeaveMessage = [this, &ids] {
        // Runs in the middle of GoToCard, after the target was accepted but before it is shown, so
        // the target has to be looked up again once the leave message returns.
        RemoveCard(ids[1]);
        // Makes the hook work once, since a second run would fail to find the card. It stays the
        // last statement because clearing the hook drops the closure and its captures.
        Recorder().onLeaveMessage = nullptr;
    };
    GoToCard(ids[1], 3, 0, 8);
    EXPECT_EQ(GetCurrentCardId(), ids[0]);
    EXPECT_EQ(GetCurrentCard(), GetCardById(ids[0]));

    // Back to a card that has gone since: told, and the current card stays.
    GoToCard(ids[2], 3, 0, 8);
    // The node pushed by leaving ids[0] now names a card that no longer exists, which is what Back
    // runs into.
    RemoveCard(ids[0]);
    GoBack(3, 0, 8);
    EXPECT_EQ(AlertsWith("can't find that card"), 1);
    EXPECT_EQ(GetCurrentCardId(), ids[2]);

    // The current card itself deleted while it is left: the first card follows.
    Recorder().onLeaveMessage = [this, &ids] {
        RemoveCard(ids[2]);
        Recorder().onLeaveMessage = nullptr;
    };
    GoToCard(ids[2], 3, 0, 8);
    EXPECT_EQ(GetCurrentCard(), GetCardHandle(1));
}

TEST_F(NavigationTest, TheMarkedCardIsTheOneLastLeftMarked) {
    std::vector<uint16_t> ids = AddCards(3);
    // No marked card has been left yet, so the command can only tell the user so.
    GoToMarkedCard(3, 0, 8);
    EXPECT_EQ(AlertsWith("haven't seen any marked cards"), 1);
    // 0x80 is the mark bit. Setting it isn't enough: the card is remembered when it is left, so
    // the test goes to it and on to ids[2] before asking for it.
    builder_->SetCardField(ids[1], kCardFlagsOffset, 0x80);
    GoToCard(ids[1], 3, 0, 8);
    GoToCard(ids[2], 3, 0, 8);
    GoToMarkedCard(3, 0, 8);
    EXPECT_EQ(GetCurrentCardId(), ids[1]);
}

TEST_F(NavigationTest, BackAcrossStacksAsksToSaveAndOpensTheEarlierFile) {
    builder_->AddCard("a1");
    uint16_t a2 = builder_->AddCard("a2");
    ASSERT_EQ(builder_->Save(Path("a.stk")), 0);
    // A fresh builder, so that b.stk holds only its own card.
    builder_ = std::make_unique<StackBuilder>();
    uint16_t b1 = builder_->AddCard("b1");
    ASSERT_EQ(builder_->Save(Path("b.stk")), 0);

    NameStackFile("a.stk");
    ASSERT_EQ(ReadStack(), 0);
    SetCurrentCard(GetCardHandle(1));
    // Leaves a node for the first card of a.stk. The jump to the other stack then leaves one for
    // a2, which has to remember the file as well as the card.
    GoToCard(a2, 3, 0, 8);
    std::string b;
    // Stack slots hold DOS paths, so the host path is converted first.
    ASSERT_TRUE(DosPathFromHost(Path("b.stk"), b));
    ASSERT_EQ(SetSlotPath(kOtherStackSlot, b.c_str()), 0);
    ASSERT_EQ(GoToOtherStack(kOtherStackSlot, b1, 3, 0, 8, true, false), 1);
    EXPECT_STREQ(GetStackDisplayName(), "b.stk");

    // The changed mark is what makes Back ask before it replaces the open stack; the queued answer
    // lets it go on without saving.
    SetStackChanged(true);
    answers_ = {3}; // Don't Save
    GoBack(3, 0, 8);
    EXPECT_EQ(AlertsWith("This stack was changed"), 1);
    EXPECT_STREQ(GetStackDisplayName(), "a.stk");
    EXPECT_EQ(GetCurrentCardId(), a2);
    // Back again stays in the same file.
    GoBack(3, 0, 8);
    EXPECT_EQ(GetCurrentCardId(), 1);
    EXPECT_STREQ(GetStackDisplayName(), "a.stk");
}

TEST_F(NavigationTest, StackFilesCompareAsTheFileSystemSeesThem) {
    ASSERT_TRUE(WriteFileBytes(Path("one.stk"), {1}));
    // On a case-sensitive file system this is a second file, so comparing the names without regard
    // to case would be wrong; the link shows that comparing the text alone is wrong too.
    ASSERT_TRUE(WriteFileBytes(Path("ONE.STK"), {2}));
    std::filesystem::create_symlink(Path("one.stk"), Path("link.stk"));
    auto dos = [this](const std::string &name) {
        std::string d;
        DosPathFromHost(Path(name), d);
        return d;
    };
    EXPECT_TRUE(SameStackFile(dos("one.stk").c_str(), dos("link.stk").c_str()));
    EXPECT_FALSE(SameStackFile(dos("one.stk").c_str(), dos("ONE.STK").c_str()));
    // Two empty paths don't match: stacks that have no file aren't the same file.
    EXPECT_FALSE(SameStackFile("", ""));
}

TEST_F(NavigationTest, ANodeOfAnUntitledStackNeverOpensAnotherFile) {
    std::vector<uint16_t> ids = AddCards(2);
    GoToCard(ids[1], 3, 0, 8); // a node without a file
    ASSERT_EQ(GetCardHistoryCount(), 1);
    // A path left in the slot from earlier. The popped node has no file of its own, so this path
    // must not be taken for its stack, even though a stack file is open by then.
    SetSlotPath(kBackStackSlot, "C:\\nowhere\\old.stk");
    SetStackFromFile(true); // a stack file is open now
    uint16_t id = 0;
    bool other = false;
    EXPECT_EQ(PopCardHistory(&id, &other), 0);
    // The empty text matches any alert, so this says that the user was told nothing at all.
    EXPECT_EQ(AlertsWith(""), 0);
}

TEST_F(NavigationTest, CardsAreFoundByNumberOrName) {
    AddCards(2);
    builder_->AddCard("fifteen letters");
    // Digits are tried as a card number, with leading zeros allowed. 4294967298 is 2^32 + 2, which
    // would wrap to card 2 in 32 bits. Names match without regard to case but with their blanks,
    // and a longer text doesn't match a name that is only its beginning.
    struct Case {
        const char *text;
        int position; // 0: none
    } cases[] = {
        {"2", 2},
        {"3", 3},
        {"4", 0},
        {"0", 0},
        {"", 0},
        {"   \t", 0},
        {"02", 2},
        {"000000000000002", 2},
        {"4294967298", 0}, // past any count, however the digits would wrap
        {"C2", 2},
        {"  c2", 0},
        {"fifteen letters", 3},
        {"fifteen letters and then some more letters", 0},
        {"c9", 0},
    };
    for (const Case &c : cases) {
        MemRef found = FindCardByNumberOrName(c.text, CountCards(), 16);
        EXPECT_EQ(found, c.position ? GetCardHandle(uint16_t(c.position)) : 0) << '"' << c.text << '"';
    }
    // Card 3 exists, but the count passed in is the limit for numbers, not the size of the table.
    EXPECT_EQ(FindCardByNumberOrName("3", 2, 16), 0) << "a number past the count given";
}

TEST_F(NavigationTest, TheTitleCountsCardsNotDeletedAndStarsGroupCards) {
    std::vector<uint16_t> ids = AddCards(3);
    // The second argument puts this card in a group with ids[0], which is what the star in its
    // title shows.
    uint16_t member = builder_->AddCard("member", ids[0]);
    // The deleted card stays in the table but isn't counted, so ids[2] is Card 2 and the group
    // card is Card 3.
    builder_->SetCardField(ids[1], kCardFlagsOffset, 0x01); // deleted
    SetStackFromFile(true);
    SetStackDisplayName("tour.stk");
    struct Case {
        uint16_t card;
        bool showNumber;
        const char *title;
    } cases[] = {
        {ids[0], true, "tour.stk - Card 1"},
        {ids[2], true, "tour.stk - Card 2"},
        {member, true, "tour.stk * Card 3"},
        {member, false, "tour.stk"},
    };
    for (const Case &c : cases) {
        GetStackSettings().showCardNumber = c.showNumber;
        SetCurrentCard(GetCardById(c.card));
        char title[256];
        MakeFrameTitle(title, sizeof title);
        EXPECT_STREQ(title, c.title);
    }
}

TEST_F(NavigationTest, JumpToCardTakesANumberOrANameAndTellsWhatItCannotFind) {
    std::vector<uint16_t> ids = AddCards(2);
    std::string typed;
    // Replaces the fixture's responder, so it has to record alerts itself. The template name tells
    // the jump dialog, which gets the typed text and OK, from the alerts.
    SetDialogResponder([this, &typed](const DialogRequest &r) {
        if (std::string(r.templateName ? r.templateName : "") == "JUMP_TO_CARD") {
            SetDlgItemText(r.dialog, 300, typed.c_str());
            SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
            return IDOK;
        }
        char text[2000] = "";
        if (r.dialog) GetDlgItemText(r.dialog, kAlertText, text, sizeof text);
        alerts_.push_back(text);
        return kAlertButton1;
    });
    // The cases run on from one another, so "c2" moves to the second card and "1" back again.
    // Blanks alone count as a card that can't be found, while an empty field does nothing and
    // tells nothing.
    struct Case {
        const char *text;
        int alerts;
        uint16_t landsOn;
    } cases[] = {
        {"3", 1, ids[0]}, {"   ", 1, ids[0]}, {"", 0, ids[0]}, {"c2", 0, ids[1]}, {"1", 0, ids[0]},
    };
    for (const Case &c : cases) {
        // The responder holds a reference to this string, so the new text must be in place before
        // the dialog opens.
        typed = c.text;
        alerts_.clear();
        JumpToCardDialog(nullptr);
        EXPECT_EQ(AlertsWith("can't find that card"), c.alerts) << '"' << c.text << '"';
        EXPECT_EQ(GetCurrentCardId(), c.landsOn) << '"' << c.text << '"';
    }
}

TEST_F(NavigationTest, NavigationCommandsMoveAsTheirMenuItemsSay) {
    std::vector<uint16_t> ids = AddCards(4);
    // Each command starts from the card where the one before it ended, so the order of the rows
    // matters: 205 goes from index 0 to 3, 203 on to 2, and so on.
    struct Case {
        UINT command;
        int landsOn;
    } cases[] = {{205, 3}, {203, 2}, {202, 0}, {204, 1}, {200, 0}, {201, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(DoNavigationCommand(nullptr, c.command), 1);
        EXPECT_EQ(GetCurrentCardId(), ids[c.landsOn]) << c.command;
    }
    // 0 tells the caller that the command wasn't a navigation command.
    EXPECT_EQ(DoNavigationCommand(nullptr, 207), 0);
}

// ---- button cycling

TEST_F(NavigationTest, ACycleOfHiddenOrMissingButtonsHighlightsNothing) {
    std::vector<uint16_t> ids = AddCards(1);
    BuilderButton hidden;
    hidden.name = "Hidden";
    hidden.itemFlags = kItemFlagHidden;
    builder_->AddButton(ids[0], hidden);
    // Three ways to have nothing to highlight: a button that exists but is hidden, lines that are
    // empty or blank, and no text at all. The lines are separated by carriage returns.
    for (std::string list : {std::string("Hidden"), std::string("\r\r  \r"), std::string()}) {
        // The list has no terminating NUL; its length is the size of the handle.
        MemRef copy = NewMemRef(uint32_t(list.size()));
        if (!list.empty()) {
            std::memcpy(LockMemRef(copy), list.data(), list.size());
            UnlockMemRef(copy);
        }
        StartButtonCycle(copy);
        // The list is freed right after the start, so the checks and the key press below run
        // without it.
        DisposeMemRef(copy);
        EXPECT_EQ(GetButtonCycleIndex(), kNoCycleIndex) << list;
        EXPECT_EQ(GetButtonCycleHighlighted()[0], 0) << list;
        ButtonCycleKey(WM_KEYDOWN, 13); // nothing to click
        EXPECT_EQ(GetCurrentCardId(), ids[0]);
    }
}

} // namespace
