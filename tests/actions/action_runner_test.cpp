// The action runner: the order of the steps, the waits, the jump, the lookups of sub-records and blocks that
// change under a running list.
#include "tests/actions/actions_fixture.h"

#include "display/display_hooks.h"
#include "platform/window/message_queue.h"
#include "stack/action_records.h"
#include "stack/record_fields.h"

#include <cstring>
#include <memory>

namespace {

std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The kind is the tag that the runner's lookups search for, and field10 carries the entry's
// number: 77 here comes back as "plugin 77" in the recorded calls, and 5 on a sound resource as
// "stack sound 5".
BuilderEntry Entry(uint16_t kind, uint16_t field10 = 0, std::vector<uint8_t> data = {}) {
    BuilderEntry e;
    e.kind = kind;
    e.field10 = field10;
    e.data = std::move(data);
    return e;
}
// Path and name stay as text here, and the entry's data stays empty; the builder gets them as
// separate fields.
BuilderEntry PathEntry(uint16_t kind, const std::string &path, const std::string &name) {
    BuilderEntry e = Entry(kind);
    e.path = path;
    e.name = name;
    return e;
}

// One entry of every kind the runner reads.
std::vector<BuilderEntry> EveryEntry() {
    // The numbers and kinds chosen here show up in the expected call lists below, so a change to 5
    // or 77 must be made there too.
    return {PathEntry(kEntrySoundFile, "C:\\sounds\\bell.wav", "bell.wav"),
            Entry(kEntrySoundResource, 5),
            Entry(kEntryZep, 77, {1, 2, 3, 4}),
            Entry(kEntryUrl, 0, Bytes("https://example.org/")),
            Entry(kEntryAnimation, 0, std::vector<uint8_t>(40, 0)),
            PathEntry(kEntryMovie, "C:\\movies\\intro.mov", "intro.mov"),
            Entry(kEntryLogo, 0, Bytes("print 1")),
            Entry(kEntryLaserdisc),
            Entry(kEntryLaunch)};
}

// Gives each test a fresh stack of three cards with the first one current. The tests put buttons
// on that card, run them through DoButtonActions and compare the recorder's calls in order. A jump
// shows both as a recorded "card 2" and as a change of the current card.
class ActionRunnerTest : public ActionsTest {
protected:
    void SetUp() override {
        ActionsTest::SetUp();
        builder_ = std::make_unique<StackBuilder>();
        first_ = builder_->AddCard("one");
        second_ = builder_->AddCard("two");
        third_ = builder_->AddCard("three");
        ArriveEverywhere(*builder_);
        SetCurrentCard(GetCardById(first_));
    }
    // The button goes on the first card whichever card is current, and a target of 0 means the
    // second card. With the default entries, a flag word alone decides which steps have something
    // to run. The name "Go" is relied on by the scoring and button cycling tests.
    uint16_t AddButton(uint16_t flags, std::vector<BuilderEntry> entries = EveryEntry(),
                       uint16_t target = 0) {
        BuilderButton button;
        button.name = "Go";
        button.actionFlags = flags;
        button.targetCard = target ? target : second_;
        button.transition = 5;
        button.entries = std::move(entries);
        return builder_->AddButton(first_, button);
    }
    // The button's block in its card, to change fields the builder does not set.
    uint8_t *Block(uint16_t id) {
        // The pointer is worked out from where the button lies in its card now. Adding, inserting
        // or deleting an item can make it stale, so take it again after such a change instead of
        // keeping it.
        MemRef card = 0;
        uint32_t offset = 0;
        EXPECT_TRUE(FindItem(kItemKindButton, id, &card, &offset));
        return GetCardPtr(card) + offset;
    }
    std::unique_ptr<StackBuilder> builder_;
    uint16_t first_ = 0, second_ = 0, third_ = 0;
};

// Bits are taken from the lowest up, but the jump (0x0020) is held back to the end. 0xD1ED has
// bits 0, 2, 3, 5, 6, 7, 8, 12, 14 and 15 set: bit 5 is passed over in its turn, and "card 2"
// follows the launch of bit 15.
TEST_F(ActionRunnerTest, FlagWordsRunTheirStepsInBitOrderWithTheJumpLast) {
    struct Case {
        uint16_t flags;
        std::vector<std::string> calls;
    } cases[] = {
        {0x0021, {"sound", "card 2"}},
        {0x9000, {"script", "launch"}},
        {0x0002, {}},
        {0x0200, {}},
        {0xD1ED,
         {"sound", "stack sound 5", "plugin 77", "url", "animation", "movie", "script", "laserdisc", "launch",
          "card 2"}},
        {0x0420, {"card 2"}}, // a bit without a step starts nothing
    };
    for (const Case &c : cases) {
        // A case with the jump leaves the second card current, so the first card is set again
        // before the next button runs.
        SetCurrentCard(GetCardById(first_));
        Recorder().calls.clear();
        uint16_t id = AddButton(c.flags);
        DoButtonActions(nullptr, id, 0);
        EXPECT_EQ(Calls(), c.calls) << std::hex << c.flags;
    }
}

// The recorder's script gives 7, which must arrive as 7 << 16, or 0x70000, with the low word zero.
// An id that matches no button gives 0.
TEST_F(ActionRunnerTest, TheScriptResultComesBackInTheHighWord) {
    uint16_t id = AddButton(0x1000);
    EXPECT_EQ(DoButtonActions(nullptr, id, 0), 7 << 16);
    EXPECT_EQ(DoButtonActions(nullptr, 999, 0), 0); // no such button
}

TEST_F(ActionRunnerTest, AScoringBlockRecordsItsAnswerEvenWithoutActions) {
    uint16_t id = AddButton(0, {});
    // The builder has no setting for scoring, so the field is written straight into the stored
    // block. With a flag word of 0 and no entries, the recorded answer can come from nothing but
    // this field.
    WriteHost16(Block(id) + kBlockScoringOffset, 1);
    DoButtonActions(nullptr, id, 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"answer Go 1"});
}

TEST_F(ActionRunnerTest, AMovieHoldsTheJumpUntilItEndsOrTheUserClicks) {
    // 0x0120 is the movie (0x0100) with the jump (0x0020). The recorder's movie counts down as the
    // wait asks about it, so a count of 5 that ends at 0 proves that the jump was held until the
    // movie was done.
    uint16_t id = AddButton(0x0120);
    Recorder().movieDoneAfter = 5;
    DoButtonActions(nullptr, id, 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"movie", "card 2"}));
    EXPECT_EQ(Recorder().movieDoneAfter, 0) << "the wait asked until the movie was done";

    // A movie that never ends: a click ends the wait, and the jump follows.
    SetCurrentCard(GetCardById(first_));
    Recorder().calls.clear();
    Recorder().movieDoneAfter = 1 << 30;
    // The click is queued before the list starts, so the wait finds it while the movie still has a
    // huge count left. The count above 0 at the end shows that the click, and not the movie, ended
    // the wait.
    PostMessage(nullptr, WM_LBUTTONDOWN, 0, 0);
    DoButtonActions(nullptr, id, 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"movie", "card 2"}));
    EXPECT_GT(Recorder().movieDoneAfter, 0);
}

TEST_F(ActionRunnerTest, AUrlIsCutTo499Characters) {
    // The address has 20 + 580 = 600 characters, so the cut leaves the 20 in front and 479 of the
    // "a"s.
    std::string url = "https://example.org/" + std::string(580, 'a');
    uint16_t id = AddButton(0x0040, {Entry(kEntryUrl, 0, Bytes(url))});
    DoButtonActions(nullptr, id, 0);
    EXPECT_EQ(Recorder().lastUrl, url.substr(0, 499));
}

// What foreign code does to the running button: delete it, or move it by putting another button in front.
void DeleteButton(uint16_t cardId, uint16_t id) {
    MemRef card = GetCardById(cardId);
    uint32_t offset = 0;
    ASSERT_TRUE(FindItemInCard(kItemKindButton, id, card, &offset));
    // The item's own stored length says how many bytes to take out, so the items behind it close
    // up and the card keeps a list that can be walked.
    uint32_t length = ReadHost32(GetCardPtr(card) + offset + kItemLengthOffset);
    ASSERT_EQ(DeleteMemRefBytes(card, offset, length), 0);
}
// Puts a whole foreign block in front of the first item. The running button keeps its id and
// contents, but its offset grows by the size of that block, so an offset remembered from before
// now points at something else.
void MoveButtonsDown(uint16_t cardId) {
    BuilderButton other;
    other.name = "Other";
    std::vector<uint8_t> block = StackBuilder::ActionBlock(other, 500);
    MemRef card = GetCardById(cardId);
    ASSERT_EQ(InsertMemRefBytes(card, block.data(), FirstItemOffset(card), uint32_t(block.size())), 0);
}

TEST_F(ActionRunnerTest, ForeignCodeThatRemovesOrMovesTheRunningButtonStopsTheList) {
    // 0x9028 is plug-in (0x0008), jump (0x0020), script (0x1000) and launch (0x8000); 0x9020 is
    // the same without the plug-in. The plug-in's bit comes before the jump's and the script's bit
    // after it, which is why the same change to the card ends differently in the two pairs.
    struct Case {
        const char *what;
        uint16_t flags;
        bool byPlugin, remove;
        std::vector<std::string> calls;
        bool jumped;
    } cases[] = {
        // A stop at the plug-in comes before the jump's bit is seen.
        {"plug-in removes", 0x9028, true, true, {"plugin 77"}, false},
        {"plug-in moves", 0x9028, true, false, {"plugin 77"}, false},
        // The jump was asked for before the script: it runs from the block found again, or not at all.
        {"script removes", 0x9020, false, true, {"script"}, false},
        {"script moves", 0x9020, false, false, {"script", "launch", "card 2"}, true},
    };
    for (const Case &c : cases) {
        SetCurrentCard(GetCardById(first_));
        Recorder().calls.clear();
        uint16_t id = AddButton(c.flags);
        // The id and the choice are captured by value, and the card's block is looked up when the
        // action runs, because its layout is the very thing being changed.
        std::function<void()> act = [this, id, remove = c.remove] {
            if (remove)
                DeleteButton(first_, id);
            else
                MoveButtonsDown(first_);
        };
        // One hook is set and the other emptied in each round, so that the action of the case
        // before, which holds an older button's id, cannot run again.
        Recorder().onPlugin = c.byPlugin ? act : nullptr;
        Recorder().onScript = c.byPlugin ? nullptr : act;
        DoButtonActions(nullptr, id, 0);
        EXPECT_EQ(Calls(), c.calls) << c.what;
        EXPECT_EQ(GetCurrentCardId(), c.jumped ? second_ : first_) << c.what;
    }
}

TEST_F(ActionRunnerTest, APluginStartsButtonCyclingWithItsOwnId) {
    // The plug-in id sits in field10, and the data is the name that AddButton gives to the button.
    uint16_t id = AddButton(0x0008, {Entry(kEntryZep, kButtonCyclePluginId, Bytes("Go"))});
    DoButtonActions(nullptr, id, 0);
    EXPECT_TRUE(IsButtonCycleActive());
}

TEST_F(ActionRunnerTest, EventActionsRunOnlyInTheBrowseToolAndForANonzeroId) {
    BuilderButton block;
    block.actionFlags = 0x0040;
    block.entries = {Entry(kEntryUrl, 0, Bytes("https://example.org/"))};
    uint16_t actn = builder_->AddActionResource(0, block);
    ASSERT_NE(actn, 0);
    // Id 0 returns 0 and runs nothing: the call list checked after the next line holds a single
    // "url". A nonzero id returns 1 even when no resource has that number.
    EXPECT_EQ(RunEventAction(0, 0, false, 2030), 0);
    EXPECT_EQ(RunEventAction(actn, 0, false, 2030), 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"url"});
    EXPECT_EQ(RunEventAction(4321, 0, false, 2030), 1) << "a missing resource is no error";
    // The tool is changed last because the hook stays in place for the rest of the test and would
    // turn the earlier calls into 0 as well.
    GetDisplayHooks().currentTool = [] { return 3; };
    EXPECT_EQ(RunEventAction(actn, 0, false, 2030), 0);
}

TEST_F(ActionRunnerTest, IgnoredExtraClicksAreFlushedWhenTheListEnds) {
    uint16_t id = AddButton(0x0040);
    // The round without the flag leaves both messages in the queue. The counting loop below
    // removes them as it counts, so the second round starts with an empty queue and its 0 is the
    // work of the flag.
    for (bool ignore : {false, true}) {
        builder_->SetHeaderField(kStackFlagsOffset, ignore ? kStackFlagIgnoreClicks : 0);
        PostMessage(nullptr, WM_LBUTTONDOWN, 0, 0);
        PostMessage(nullptr, WM_LBUTTONUP, 0, 0);
        DoButtonActions(nullptr, id, 0);
        MSG msg;
        int left = 0;
        while (PeekMessage(&msg, nullptr, WM_LBUTTONDOWN, WM_MBUTTONDBLCLK, PM_REMOVE)) left++;
        EXPECT_EQ(left, ignore ? 0 : 2) << ignore;
    }
}

TEST_F(ActionRunnerTest, TheLastButtonNameIsBoundedByItsField) {
    uint16_t id = AddButton(0, {});
    // The field holds a count byte and 31 characters, so a count of 200 must come back as 31 and
    // not reach into the fields behind the name.
    Block(id)[kBlockNameOffset] = 200; // a length past the 32-byte field
    DoButtonActions(nullptr, id, 0);
    EXPECT_EQ(GetLastButtonName()[0], 31);
}

// ---- sub-record walks over damaged blocks

std::vector<uint8_t> RawBlock(std::vector<std::pair<uint16_t, uint32_t>> entries, uint32_t total = 0) {
    // Builds a block head followed by bare entry heads without data. The lengths are written as
    // given, true or not, while the bytes really present are 136 + 32 for each entry. A total of 0
    // stores the true size; another value lets the block's own length lie.
    std::vector<uint8_t> b(kBlockHeadSize, 0);
    for (auto [tag, length] : entries) {
        std::vector<uint8_t> e(kSubRecordHeadSize, 0);
        WriteHost16(e.data(), tag);
        WriteHost32(e.data() + 12, length);
        b.insert(b.end(), e.begin(), e.end());
    }
    WriteHost32(b.data() + kBlockLengthOffset, total ? total : uint32_t(b.size()));
    return b;
}

TEST(SubRecords, MalformedLengthsNeverStallOrLeaveTheBlock) {
    // The first entry starts at 136. A zero length counts as 32, so the next is found at 168. With
    // two entries the block has 200 bytes, and a length of 100000 is cut to the 64 left, which
    // swallows the second entry. A block length of 150 leaves 14 bytes after the head, too few for
    // an entry's 32.
    struct Case {
        const char *what;
        std::vector<uint8_t> block;
        uint16_t tag;
        bool found;
        uint32_t offset, length;
    } cases[] = {
        {"zero length is read as a head", RawBlock({{60, 0}, {61, 0}}), 61, true, 168, 32},
        {"a length past the block is cut", RawBlock({{60, 100000}}), 60, true, 136, 32},
        {"what the cut length skips is not searched", RawBlock({{60, 100000}, {61, 32}}), 61, false, 0, 0},
        {"a block length past the bytes", RawBlock({{60, 32}}, 0xFFFFFFF0u), 60, true, 136, 32},
        {"a block length inside the head", RawBlock({{60, 32}}, 20), 60, false, 0, 0},
        {"an entry cut by the block's end", RawBlock({{60, 32}}, 150), 60, false, 0, 0},
    };
    for (const Case &c : cases) {
        SubRecordSpot spot{};
        bool found = FindTaggedRecord(c.block.data(), uint32_t(c.block.size()), c.tag, &spot);
        EXPECT_EQ(found, c.found) << c.what;
        // The spot is compared when both sides say found; a disagreement has already been reported
        // above, and a spot that was not found has nothing to compare.
        if (found && c.found) {
            EXPECT_EQ(spot.offset, c.offset) << c.what;
            EXPECT_EQ(spot.length, c.length) << c.what;
            EXPECT_LE(spot.offset + spot.length, c.block.size()) << c.what;
        }
    }
    EXPECT_FALSE(FindTaggedRecord(nullptr, 500, 60, nullptr));
    // 100 bytes are fewer than the block head's 136, so the search must fail before it reads an
    // entry. Tag 0 is asked for because zeroed bytes would match it.
    std::vector<uint8_t> shortBlock(100, 0);
    EXPECT_FALSE(FindTaggedRecord(shortBlock.data(), 100, 0, nullptr));
}

TEST_F(ActionRunnerTest, AListOverDamagedEntriesRunsToItsEnd) {
    // The flag word sets all 16 bits, but the button has a single entry, whose length is then made
    // 0. The lookups for the other kinds must get past it and end, and the jump must still come
    // last.
    uint16_t id = AddButton(0xFFFF, {Entry(kEntryUrl, 0, Bytes("x"))});
    uint8_t *block = Block(id);
    WriteHost32(block + kBlockHeadSize + 12, 0); // the entry's length
    DoButtonActions(nullptr, id, 0);
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().back(), "card 2");
}

TEST(SubRecords, CopiedDataLeavesThePadByteOut) {
    // The record is a 32-byte head and 6 bytes of data. The bit 0x200 in the word at 22 marks the
    // last data byte as padding, so the copy has 5 bytes with it and 6 without. A record of 31
    // bytes cannot hold the head and gives 0.
    std::vector<uint8_t> record(kSubRecordHeadSize + 6, 0xAB);
    WriteHost16(record.data() + 22, 0);
    // This test has no fixture to set up the memory blocks, so it starts them itself before the
    // first copy and disposes of them at the end.
    ASSERT_EQ(InitMemRefs(), 1);
    MemRef plain = CopyActionData(record.data(), uint32_t(record.size()));
    WriteHost16(record.data() + 22, 0x200);
    MemRef padded = CopyActionData(record.data(), uint32_t(record.size()));
    EXPECT_EQ(GetMemRefSize(plain), 6u);
    EXPECT_EQ(GetMemRefSize(padded), 5u);
    EXPECT_EQ(CopyActionData(record.data(), 31), 0);
    DisposeAllMemRefs();
}

TEST_F(ActionRunnerTest, ActionTagsAreFoundOnButtonsAndResources) {
    uint16_t id = AddButton(0x0040, {Entry(kEntryUrl, 0, Bytes("u"))});
    MemRef ref = 0;
    uint32_t position = 0;
    ASSERT_TRUE(FindActionTag(id, kEntryUrl, &ref, &position));
    // For a button the block returned is the whole card, and the position counts from the card's
    // start, not from the button's.
    EXPECT_EQ(ref, GetCardById(first_));
    EXPECT_EQ(ReadHost16(GetCardPtr(ref) + position), kEntryUrl);
    EXPECT_FALSE(FindActionTag(id, kEntryMovie, &ref, &position));

    // The same call also takes the id of an action resource. The resource's block begins with the
    // block head, so its first entry lies right behind it, at kBlockHeadSize.
    BuilderButton block;
    block.entries = {Entry(kEntryLogo, 0, Bytes("fd 10"))};
    uint16_t actn = builder_->AddActionResource(0, block);
    ASSERT_TRUE(FindActionTag(actn, kEntryLogo, &ref, &position));
    EXPECT_EQ(position, kBlockHeadSize);
}

} // namespace

namespace {

int g_paints = 0, g_others = 0;
LRESULT CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        // BeginPaint marks the window's invalid area as painted. Without it WM_PAINT would keep
        // coming back and the count would not stay at one.
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        g_paints++;
        return 0;
    }
    if (message == WM_USER + 5) g_others++;
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(ActionRunnerTest, TheWaitDropsTheCardsMessagesButNeverItsPaint) {
    WNDCLASS wc;
    wc.wndProc = CountingProc;
    wc.className = "QlWaitTestCard";
    RegisterClass(&wc);
    // The window is static so that the hook below, a plain function pointer made from a lambda
    // without captures, can reach it.
    static HWND card;
    card = CreateWindowEx(0, "QlWaitTestCard", "Card", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 80, nullptr,
                          nullptr, nullptr, nullptr);
    ASSERT_NE(card, nullptr);
    GetDisplayHooks().cardWindow = [] { return card; };
    // A window created visible has a paint of its own waiting. It is handled here and the counters
    // are cleared afterwards, so that the counts belong to the wait alone.
    RunUntilIdle();
    g_paints = g_others = 0;
    // One paint and one posted message are waiting when the wait begins. The paint must reach
    // CountingProc, while the posted message must be gone without having been delivered.
    InvalidateRect(card, nullptr, FALSE);
    PostMessage(card, WM_USER + 5, 0, 0);
    Recorder().movieDoneAfter = 20;
    WaitForActionsDone(false, true, false, 1);
    EXPECT_EQ(Recorder().movieDoneAfter, 0) << "the wait lasted until the movie was done";
    EXPECT_EQ(g_paints, 1);
    EXPECT_EQ(g_others, 0);
    DestroyWindow(card);
}

} // namespace
