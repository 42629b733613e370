// Stack files read and saved: a built stack round-trips byte for byte; the header checks and the alerts
// that refuse a file; a refused file leaves the open stack open; old versions and small cards; a save that
// fails at any write leaves the file as it was and the stack marked changed; a save never writes through a
// link planted under its temporary name, keeps the stack's mode and a link to it, and is never blocked by
// leftovers of killed saves; damaged files never crash.
#include "platform/byteorder.h"
#include "stack/action_records.h"
#include "stack/read_stack.h"
#include "stack/record_fields.h"
#include "tests/stack/model_fixture.h"
#include "tests/stack/stack_fixture.h"

#include <functional>

namespace {
// A stack with something of every kind: a background picture, a button whose entries name a sound
// resource, a plug-in and another stack, a graphic object, text objects (one shared with a group member),
// an item of an unknown kind, and resources that are all in use.
void BuildRichStack(StackBuilder &b, int16_t pictureSide = 64) {
    uint16_t first = b.AddCard("Intro");
    BuilderPicture picture;
    picture.width = pictureSide;
    picture.height = pictureSide;
    for (int i = 0; i < pictureSide * pictureSide; i++) picture.pixels.push_back(uint8_t((i / 7) % 16));
    b.SetBackground(first, picture);
    BuilderButton button;
    button.name = "Play";
    button.actionFlags = 0x04 | 0x08;
    button.entries.push_back({83, 20, 0, {}, "", ""});
    button.entries.push_back({51, 30, 0, {1, 2, 3}, "", ""});
    button.entries.push_back({60, 0, 0, {}, "C:\\Stacks\\next.stk", "next.stk"});
    button.entries.push_back({61, 0, 0, {'h', 't', 't', 'p', ':', 0}, "", ""});
    b.AddButton(first, button);
    b.AddGraphic(first, {5, 5, 50, 50}, "Logo", {9, 8, 7, 6, 5}, 0, 40);
    b.AddText(first, {0, 100, 200, 160}, "Note", "Hello there", kItemFlagShared);
    b.AddRawItem(first, 77, {1, 2, 3, 4});
    uint16_t member = b.AddCard("Member", first);
    b.AddText(member, {0, 0, 90, 40}, "Own", "Member text");
    b.AddCard("Last");
    b.SetHeaderField(kStackArriveActionOffset, 40);
    BuilderButton action;
    action.entries.push_back({61, 0, 0, {'x', 0}, "", ""});
    b.AddActionResource(40, action);
    b.AddResource("Snd ", 20, "ding", std::vector<uint8_t>(37, 0x55));
    b.AddResource("ZEPs", 30, "Tool", std::vector<uint8_t>(12, 0));
    b.AddResource("FntL", 128, "", {0, 1, 2, 3, 4});
}

std::vector<uint8_t> HeaderWith(std::function<void(uint8_t *)> change) {
    std::vector<uint8_t> h(kStackHeaderSize, 0);
    WriteHost16(h.data() + kStackVersionOffset, 5);
    WriteHost16(h.data() + kStackDepthOffset, 8);
    WriteHost16(h.data() + kStackCardCountOffset, 1);
    WriteHost16(h.data() + kStackCardWidthOffset, 512);
    WriteHost16(h.data() + kStackCardHeightOffset, 384);
    change(h.data());
    return h;
}
} // namespace

class StackFiles : public StackModelTest {};

TEST_F(StackFiles, RoundTripIsByteExact) {
    StackBuilder b;
    BuildRichStack(b);
    ASSERT_EQ(b.Save(Path("a.stk")), 0);
    NameStackFile("a.stk");
    ASSERT_EQ(ReadStack(), 0);
    EXPECT_EQ(CountCards(), 3);
    EXPECT_EQ(CountStackResources(FourCC("Snd ")), 1);
    EXPECT_FALSE(IsStackChanged());
    std::string dos;
    ASSERT_TRUE(DosPathFromHost(Path("b.stk"), dos));
    ASSERT_EQ(SetSlotPath(kSaveAsSlot, dos.c_str()), 0);
    ASSERT_EQ(SaveStack(kSaveAsSlot), 0);
    std::vector<uint8_t> saved = ReadFileBytes(Path("b.stk"));
    ASSERT_GT(saved.size(), 1000u);
    EXPECT_EQ(ReadBE32(saved.data() + kStackResourceCountOffset), 4u);
    EXPECT_EQ(ReadFileBytes(Path("a.stk")), saved);
    // Saved over itself: the same bytes again, the resources now read from the new file.
    ASSERT_EQ(SaveStack(kStackSlot), 0);
    EXPECT_EQ(ReadFileBytes(Path("a.stk")), ReadFileBytes(Path("b.stk")));
    SetStackResLoad(1);
    EXPECT_EQ(GetResourceSize(FindResFileRecord(GetStackResFile()), FourCC("Snd "), 20), 37u);
    EXPECT_TRUE(alerts_.empty()) << alerts_.front();
    for (auto &entry : std::filesystem::directory_iterator(folder_))
        EXPECT_EQ(entry.path().filename().string().find("QLTMP"), std::string::npos);
}

TEST_F(StackFiles, HeaderChecks) {
    struct Case {
        const char *what;
        std::function<void(uint8_t *)> change;
        bool valid;
    } cases[] = {
        {"plain", [](uint8_t *) {}, true},
        {"version 0", [](uint8_t *h) { WriteHost16(h + kStackVersionOffset, 0); }, false},
        {"version 255", [](uint8_t *h) { WriteHost16(h + kStackVersionOffset, 255); }, true},
        {"version 256", [](uint8_t *h) { WriteHost16(h + kStackVersionOffset, 256); }, false},
        {"depth 32", [](uint8_t *h) { WriteHost16(h + kStackDepthOffset, 32); }, true},
        {"depth 33", [](uint8_t *h) { WriteHost16(h + kStackDepthOffset, 33); }, false},
        {"depth 1", [](uint8_t *h) { WriteHost16(h + kStackDepthOffset, 1); }, true},
        {"depth 0", [](uint8_t *h) { WriteHost16(h + kStackDepthOffset, 0); }, false},
        {"depth -8", [](uint8_t *h) { WriteHost16(h + kStackDepthOffset, uint16_t(-8)); }, false},
        {"depth 7", [](uint8_t *h) { WriteHost16(h + kStackDepthOffset, 7); }, false},
        {"no cards", [](uint8_t *h) { WriteHost16(h + kStackCardCountOffset, 0); }, false},
        {"width 0", [](uint8_t *h) { WriteHost16(h + kStackCardWidthOffset, 0); }, false},
        {"height 0", [](uint8_t *h) { WriteHost16(h + kStackCardHeightOffset, 0); }, false},
        {"width -5", [](uint8_t *h) { WriteHost16(h + kStackCardWidthOffset, uint16_t(-5)); }, false},
        {"field 6 at 255", [](uint8_t *h) { WriteHost16(h + kStackReservedSmallOffset, 255); }, true},
        {"field 6 at 256", [](uint8_t *h) { WriteHost16(h + kStackReservedSmallOffset, 256); }, false},
        {"65536 resources", [](uint8_t *h) { WriteHost32(h + kStackResourceCountOffset, 0x10000); }, true},
        {"65537 resources", [](uint8_t *h) { WriteHost32(h + kStackResourceCountOffset, 0x10001); }, false},
    };
    for (auto &c : cases) EXPECT_EQ(ValidateStackHeader(HeaderWith(c.change).data()), c.valid) << c.what;
}

TEST_F(StackFiles, RefusedFilesAreToldAndLeaveTheOpenStackOpen) {
    StackBuilder b;
    BuildRichStack(b);
    ASSERT_EQ(b.Save(Path("good.stk")), 0);
    NameStackFile("good.stk");
    ASSERT_EQ(ReadStack(), 0);
    MemRef header = GetStackHeader();
    std::vector<uint8_t> good = ReadFileBytes(Path("good.stk"));
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> change;
        const char *alert;
    } cases[] = {
        {"text file", [](std::vector<uint8_t> &f) { f.assign(300, 'a'); }, "not a stack"},
        {"short file", [](std::vector<uint8_t> &f) { f.resize(60); }, "not a stack"},
        {"black and white", [](std::vector<uint8_t> &f) { f[0x11] = 1; }, "black and white"},
        {"version 6", [](std::vector<uint8_t> &f) { f[0x09] = 6; }, "cannot be loaded by this version"},
        {"version 3", [](std::vector<uint8_t> &f) { f[0x09] = 3; }, "older version"},
    };
    for (auto &c : cases) {
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        ASSERT_TRUE(WriteFileBytes(Path("bad.stk"), bytes));
        NameStackFile("bad.stk");
        alerts_.clear();
        EXPECT_EQ(ReadStack(), -12) << c.what;
        EXPECT_EQ(AlertsWith(c.alert), 1) << c.what;
        EXPECT_EQ(GetStackHeader(), header) << c.what;
        EXPECT_EQ(CountCards(), 3) << c.what;
    }
}

TEST_F(StackFiles, VersionFourIsConvertedAndSaveAsks) {
    StackBuilder b;
    b.AddCard();
    b.SetHeaderField(kStackVersionOffset, 4);
    ASSERT_EQ(b.Save(Path("old.stk")), 0);
    std::vector<uint8_t> before = ReadFileBytes(Path("old.stk"));
    NameStackFile("old.stk");
    ASSERT_EQ(ReadStack(), 0);
    EXPECT_EQ(GetConvertedFlags() & 1, 1);
    EXPECT_EQ(GetStackHeaderField(kStackVersionOffset), 5);
    answers_ = {3}; // Cancel
    EXPECT_EQ(SaveStackCommand(), -12);
    EXPECT_EQ(AlertsWith("converted to support new features"), 1);
    EXPECT_EQ(ReadFileBytes(Path("old.stk")), before);
    answers_ = {2}; // Replace
    EXPECT_EQ(SaveStackCommand(), 0);
    EXPECT_EQ(ReadBE16(ReadFileBytes(Path("old.stk")).data() + kStackVersionOffset), 5);
    EXPECT_EQ(GetConvertedFlags(), 0);
}

TEST_F(StackFiles, SmallCardsAskAndGrowToTheMinimum) {
    StackBuilder b(30, 30, 8);
    b.AddCard();
    b.AddCard();
    ASSERT_EQ(b.Save(Path("small.stk")), 0);
    NameStackFile("small.stk");
    answers_ = {2}; // No
    EXPECT_EQ(ReadStack(), -12);
    EXPECT_EQ(AlertsWith("card size must be at least"), 1);
    answers_ = {1}; // Yes
    ASSERT_EQ(ReadStack(), 0);
    EXPECT_EQ(GetStackCardWidth(), 40);
    EXPECT_EQ(GetStackCardHeight(), 40);
    for (uint16_t i = 1; i <= CountCards(); i++) {
        EXPECT_EQ(ReadHost16(GetCardPtr(GetCardHandle(i)) + kCardWidthOffset), 40);
        EXPECT_EQ(ReadHost16(GetCardPtr(GetCardHandle(i)) + kCardHeightOffset), 40);
    }
}

namespace {
uint32_t g_failAt = 0, g_writes = 0;
int16_t FailAt(uint32_t index) {
    if (index == kSaveRenameStep) return g_failAt == kSaveRenameStep ? -1 : 0;
    g_writes++;
    return index == g_failAt ? -1 : 0;
}
} // namespace

TEST_F(StackFiles, FailedSaveAtAnyWriteLeavesTheFileAsItWas) {
    StackBuilder b;
    BuildRichStack(b, 16);
    ASSERT_EQ(b.Save(Path("a.stk")), 0);
    std::vector<uint8_t> original = ReadFileBytes(Path("a.stk"));
    b.AddCard("New");
    b.AddResource("Icon", 0, "", {1, 2, 3});
    SetStackChanged(true);
    // Count the writes of one save, then fail each of them (and the rename) in turn.
    g_failAt = 0xFFFFFFF0u;
    g_writes = 0;
    SetSaveWriteProbe(&FailAt);
    std::string dos;
    ASSERT_TRUE(DosPathFromHost(Path("count.stk"), dos));
    ASSERT_EQ(SetSlotPath(kSaveAsSlot, dos.c_str()), 0);
    ASSERT_EQ(SaveStack(kSaveAsSlot), 0);
    uint32_t writes = g_writes;
    ASSERT_GT(writes, 10u);
    SetStackChanged(true);
    std::vector<uint32_t> failures;
    for (uint32_t i = 0; i < writes; i++) failures.push_back(i);
    failures.push_back(kSaveRenameStep);
    for (uint32_t failAt : failures) {
        g_failAt = failAt;
        EXPECT_NE(SaveStack(kStackSlot), 0) << failAt;
        ASSERT_EQ(ReadFileBytes(Path("a.stk")), original) << failAt;
        EXPECT_TRUE(IsStackChanged()) << failAt;
    }
    for (auto &entry : std::filesystem::directory_iterator(folder_))
        EXPECT_EQ(entry.path().filename().string().find("QLTMP"), std::string::npos);
}

TEST_F(StackFiles, UnwritableFolderKeepsTheStackChanged) {
    StackBuilder b;
    b.AddCard();
    std::string dos;
    ASSERT_TRUE(DosPathFromHost(Path("missing/folder/a.stk"), dos));
    ASSERT_EQ(SetSlotPath(kStackSlot, dos.c_str()), 0);
    SetStackChanged(true);
    EXPECT_EQ(SaveStack(kStackSlot), -12);
    EXPECT_EQ(AlertsWith("disk is locked"), 1);
    EXPECT_TRUE(IsStackChanged());
    // Closing asks again: Save fails again, so the stack is not closed.
    answers_ = {1, 1};
    SetStackFromFile(true);
    EXPECT_EQ(AskSaveChanges(), 0);
    EXPECT_EQ(AlertsWith("was changed, do you want to save"), 1);

    // With auto-save on, a failed automatic save asks the question: Cancel keeps the stack, Don't Save closes
    // it, Save offers another place.
    GetStackSettings().autoSave = 1;
    struct Case {
        int answer;
        const char *elsewhere; // the Save As choice, or null
        int result;
    } cases[] = {{2, nullptr, 0}, {3, nullptr, 1}, {1, "elsewhere.stk", 1}, {1, nullptr, 0}};
    for (const Case &c : cases) {
        SetStackChanged(true);
        alerts_.clear();
        answers_ = {1, c.answer}; // the locked disk's alert, then the question
        fileChoice_.clear();
        if (c.elsewhere) { ASSERT_TRUE(DosPathFromHost(Path(c.elsewhere), fileChoice_)); }
        EXPECT_EQ(AskSaveChanges(), c.result) << c.answer;
        EXPECT_EQ(AlertsWith("was changed, do you want to save"), 1) << c.answer;
        if (c.elsewhere) { EXPECT_TRUE(std::filesystem::exists(Path(c.elsewhere))); }
        ASSERT_EQ(SetSlotPath(kStackSlot, dos.c_str()), 0);
    }
}

TEST_F(StackFiles, TemporaryNamesCountUp) {
    std::string dos;
    ASSERT_TRUE(DosPathFromHost(folder_, dos));
    ASSERT_TRUE(WriteFileBytes(Path("QLTMP000.TMP"), {1}));
    ASSERT_TRUE(WriteFileBytes(Path("QLTMP001.TMP"), {1}));
    char path[kSlotPathSize];
    ASSERT_TRUE(FindTempSaveName(dos.c_str(), path));
    EXPECT_STREQ(GetFileNamePart(path), "QLTMP002.TMP");
}

namespace {
int CountTemporaries(const std::string &folder) {
    int n = 0;
    for (auto &entry : std::filesystem::directory_iterator(folder))
        n += entry.path().filename().string().rfind("QLTMP", 0) == 0;
    return n;
}
} // namespace

// A link planted under the first temporary name (naming a file that does not exist yet) is passed over: the
// save neither writes where it points nor puts it in the stack's place.
TEST_F(StackFiles, LinkUnderTheTemporaryNameIsNeverWrittenThrough) {
    StackBuilder b;
    BuildRichStack(b, 16);
    ASSERT_EQ(b.Save(Path("a.stk")), 0);
    std::filesystem::create_directory(Path("elsewhere"));
    std::filesystem::create_symlink(Path("elsewhere/victim"), Path("QLTMP000.TMP"));
    b.AddCard("New");
    SetStackChanged(true);
    ASSERT_EQ(SaveStack(kStackSlot), 0);
    EXPECT_FALSE(IsStackChanged());
    EXPECT_FALSE(std::filesystem::exists(Path("elsewhere/victim")));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("QLTMP000.TMP")));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Path("a.stk"))));
    std::string dos;
    ASSERT_TRUE(DosPathFromHost(Path("copy.stk"), dos));
    ASSERT_EQ(SetSlotPath(kSaveAsSlot, dos.c_str()), 0);
    ASSERT_EQ(SaveStack(kSaveAsSlot), 0);
    EXPECT_EQ(ReadFileBytes(Path("a.stk")), ReadFileBytes(Path("copy.stk")));
    EXPECT_EQ(CountTemporaries(folder_), 1); // the link alone
}

// A stack opened through a link is saved into the file the link names, which keeps its mode; the link stays.
TEST_F(StackFiles, SaveKeepsTheModeAndTheLink) {
    namespace fs = std::filesystem;
    StackBuilder b;
    BuildRichStack(b, 16);
    fs::create_directory(Path("real"));
    ASSERT_EQ(b.Save(Path("real/a.stk")), 0);
    std::vector<uint8_t> original = ReadFileBytes(Path("real/a.stk"));
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(Path("real/a.stk"), ownerOnly);
    fs::create_symlink(Path("real/a.stk"), Path("link.stk"));
    NameStackFile("link.stk");
    b.AddCard("New");
    SetStackChanged(true);
    ASSERT_EQ(SaveStack(kStackSlot), 0);
    EXPECT_TRUE(fs::is_symlink(Path("link.stk")));
    EXPECT_EQ(fs::status(Path("real/a.stk")).permissions() & fs::perms::all, ownerOnly);
    std::vector<uint8_t> saved = ReadFileBytes(Path("real/a.stk"));
    EXPECT_NE(saved, original);
    std::string dos;
    ASSERT_TRUE(DosPathFromHost(Path("copy.stk"), dos));
    ASSERT_EQ(SetSlotPath(kSaveAsSlot, dos.c_str()), 0);
    ASSERT_EQ(SaveStack(kSaveAsSlot), 0);
    EXPECT_EQ(saved, ReadFileBytes(Path("copy.stk")));
    EXPECT_EQ(CountTemporaries(folder_), 0);
    EXPECT_EQ(CountTemporaries(Path("real")), 0);
    EXPECT_TRUE(alerts_.empty()) << alerts_.front();
}

// Temporary files left by saves that were killed never block a save, however many there are.
TEST_F(StackFiles, LeftoversOfKilledSavesNeverBlockASave) {
    StackBuilder b;
    BuildRichStack(b, 16);
    ASSERT_EQ(b.Save(Path("a.stk")), 0);
    for (int n = 0; n < kTempSaveNameCount; n++) {
        char name[16];
        std::snprintf(name, sizeof name, "QLTMP%03d.TMP", n);
        ASSERT_TRUE(WriteFileBytes(Path(name), {1}));
    }
    b.AddCard("New");
    SetStackChanged(true);
    ASSERT_EQ(SaveStack(kStackSlot), 0);
    EXPECT_TRUE(alerts_.empty()) << alerts_.front();
    EXPECT_FALSE(IsStackChanged());
    EXPECT_EQ(CountTemporaries(folder_), kTempSaveNameCount); // the leftovers stay, the save's own went
    NameStackFile("a.stk");
    ASSERT_EQ(ReadStack(), 0);
    EXPECT_EQ(CountCards(), 4);
}

TEST_F(StackFiles, DamagedFilesNeverCrashTheReader) {
    StackBuilder b;
    BuildRichStack(b, 16);
    ASSERT_EQ(b.Save(Path("good.stk")), 0);
    std::vector<uint8_t> good = ReadFileBytes(Path("good.stk"));
    auto tryRead = [&](const std::vector<uint8_t> &bytes) {
        ASSERT_TRUE(WriteFileBytes(Path("bad.stk"), bytes));
        NameStackFile("bad.stk");
        SetStackChanged(false);
        int16_t status = ReadStack();
        EXPECT_TRUE(status == 0 || status == -1 || status == -12) << status;
        EXPECT_GT(CountCards(), 0); // some stack is always open
    };
    for (size_t cut = 97; cut < good.size(); cut += 97) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + long(cut));
        tryRead(bytes);
    }
    // Every length field of the file: the header's resource area, each card's length and each item's, each
    // resource's size and stored length.
    std::vector<uint32_t> fields = {kStackResourceOffsetOffset, kStackResourceCountOffset};
    uint32_t at = kStackHeaderSize;
    for (int card = 0; card < 3; card++) {
        fields.push_back(at + kCardLengthOffset);
        uint32_t length = ReadBE32(good.data() + at + kCardLengthOffset);
        uint32_t item = at + kCardHeaderSize;
        if (ReadBE16(good.data() + at + kCardBackgroundKindOffset) == kBackgroundOwn) {
            fields.push_back(item + kBackgroundBlockSizeOffset);
            fields.push_back(item + kBackgroundColorTableSizeOffset);
            item += ReadBE32(good.data() + item + kBackgroundBlockSizeOffset);
        }
        while (ReadBE16(good.data() + item) != 0) {
            fields.push_back(item + kItemLengthOffset);
            item += ReadBE32(good.data() + item + kItemLengthOffset);
        }
        at += length;
    }
    for (uint32_t r = ReadBE32(good.data() + kStackResourceOffsetOffset);
         r + kResourceHeaderSize <= good.size();) {
        fields.push_back(r + kResourceSizeOffset);
        fields.push_back(r + kResourceStoredLengthOffset);
        r += kResourceHeaderSize + ReadBE32(good.data() + r + kResourceStoredLengthOffset);
    }
    for (uint32_t field : fields) {
        uint32_t value = ReadBE32(good.data() + field);
        for (uint32_t damaged : {0u, 1u, 99u, value - 1, value + 1, value * 2, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            std::vector<uint8_t> bytes = good;
            WriteBE32(bytes.data() + field, damaged);
            tryRead(bytes);
        }
    }
}

// Cards that were read are given up when the resources cannot be: the caller hears of a failed read.
// A resource area that cannot be opened is told once and leaves a new stack open: the read answers 0, so
// neither start-up nor the Open command makes a second one.
TEST_F(StackFiles, UnreadableResourcesLeaveANewStack) {
    StackBuilder b;
    BuildRichStack(b);
    ASSERT_EQ(b.Save(Path("good.stk")), 0);
    std::vector<uint8_t> bytes = ReadFileBytes(Path("good.stk"));
    WriteBE32(bytes.data() + kStackResourceCountOffset, 0x10000); // more headers than the file holds
    ASSERT_TRUE(WriteFileBytes(Path("bad.stk"), bytes));
    NameStackFile("bad.stk");
    EXPECT_EQ(ReadStack(), 0);
    EXPECT_EQ(AlertsWith("wasn't able to read any cards"), 1);
    EXPECT_FALSE(IsStackFromFile());
    EXPECT_GT(CountCards(), 0); // the new stack's card
}

// A white first palette entry on a later card still decides the names of the cards before it.
TEST_F(StackFiles, MacNamesBeforeTheFirstPaletteReadAndSaveAsTheRest) {
    StoredBytes plain = CardHead(1, 0);
    plain.bytes(ButtonHead(30, 0x88, "Go \x8E", 10));
    FinishCard(&plain);
    StoredBytes file;
    file.u16(0).u16(0).u16(2).u16(0).u16(5).u16(3).u16(50).u16(0).u16(8).zeros(0x38 - 0x12);
    file.u16(512).u16(384).u32(0).u32(0).u32(1).zeros(kStackHeaderSize - 0x48);
    file.bytes(plain).bytes(FullCard().card);
    file.put32(kStackResourceOffsetOffset, file.size());
    ASSERT_TRUE(WriteFileBytes(Path("mac.stk"), file.v));
    NameStackFile("mac.stk");
    ASSERT_EQ(ReadStack(), 0);
    for (uint16_t card = 1; card <= 2; card++) {
        MemRef holder;
        uint32_t at;
        ASSERT_TRUE(GetNthItemInCard(kItemKindButton, 1, GetCardHandle(card), &holder, &at)) << card;
        EXPECT_EQ(GetCardPtr(holder)[at + kButtonNameOffset + 4], 0xE9) << card;
    }
    SetStackChanged(true);
    ASSERT_EQ(SaveStack(kStackSlot), 0);
    std::vector<uint8_t> saved = ReadFileBytes(Path("mac.stk"));
    EXPECT_EQ(saved[kStackHeaderSize + kCardHeaderSize + kButtonNameOffset + 4], 0x8E);
}

TEST_F(StackFiles, OpenCommandKeepsTheOpenStackWhenTheChoiceIsRefused) {
    StackBuilder b;
    b.AddCard();
    b.AddCard();
    ASSERT_EQ(b.Save(Path("good.stk")), 0);
    NameStackFile("good.stk");
    ASSERT_EQ(OpenStackCommand(false), 0);
    EXPECT_EQ(GetCurrentCard(), GetCardHandle(1));
    ASSERT_TRUE(WriteFileBytes(Path("bad.stk"), std::vector<uint8_t>(400, 7)));
    MemRef header = GetStackHeader();
    EXPECT_EQ(OpenStackCommand(true), 0); // cancelled
    EXPECT_EQ(GetStackHeader(), header);
    ASSERT_TRUE(DosPathFromHost(Path("bad.stk"), fileChoice_));
    EXPECT_EQ(OpenStackCommand(true), -12);
    EXPECT_EQ(AlertsWith("not a stack"), 1);
    EXPECT_EQ(GetStackHeader(), header);
    EXPECT_STREQ(GetFileNamePart(GetFileSlot(kStackSlot)->path), "good.stk");

    // Save As under a new name: slot 1 and the display name follow it; the old file is left alone.
    std::vector<uint8_t> before = ReadFileBytes(Path("good.stk"));
    NewCard(false, false);
    ASSERT_TRUE(DosPathFromHost(Path("copy.stk"), fileChoice_));
    EXPECT_EQ(SaveStackAs(), 1);
    EXPECT_STREQ(GetFileNamePart(GetFileSlot(kStackSlot)->path), "copy.stk");
    EXPECT_STREQ(GetStackDisplayName(), "copy.stk");
    EXPECT_EQ(ReadFileBytes(Path("good.stk")), before);
    EXPECT_EQ(ReadBE16(ReadFileBytes(Path("copy.stk")).data() + kStackCardCountOffset), 3);
    fileChoice_.clear();
    EXPECT_EQ(SaveStackAs(), 0);
    EXPECT_STREQ(GetFileNamePart(GetFileSlot(kStackSlot)->path), "copy.stk");
}

TEST_F(StackFiles, QuestionBeforeClosing) {
    struct Case {
        bool changed, autoSave;
        int answer; // 1 Save, 2 Cancel, 3 Don't Save; 0 a box that ends without a button
        int result;
        bool asked, saved;
    } cases[] = {
        {false, false, 1, 1, false, false}, {true, false, 1, 1, true, true}, {true, false, 2, 0, true, false},
        {true, false, 3, 1, true, false},   {true, true, 1, 1, false, true}, {true, false, 0, 0, true, false},
    };
    for (auto &c : cases) {
        StackBuilder b;
        b.AddCard();
        ASSERT_EQ(b.Save(Path("a.stk")), 0);
        NameStackFile("a.stk");
        ASSERT_EQ(ReadStack(), 0);
        NewCard(false, false);
        SetStackChanged(c.changed);
        GetStackSettings().autoSave = c.autoSave;
        alerts_.clear();
        answers_ = {c.answer};
        EXPECT_EQ(AskSaveChanges(), c.result) << c.changed << c.autoSave << c.answer;
        EXPECT_EQ(AlertsWith("was changed, do you want to save"), c.asked ? 1 : 0);
        EXPECT_EQ(ReadBE16(ReadFileBytes(Path("a.stk")).data() + kStackCardCountOffset), c.saved ? 2 : 1)
            << c.changed << c.autoSave << c.answer;
    }
}

// One entry or resource that cannot be converted never costs the stack: a path entry without a path on card 2
// and a link record shorter than its head are kept as stored, every card opens, nothing hands the bad record
// out, and a save writes both back byte for byte.
TEST_F(StackFiles, OneBadRecordNeverLosesTheStack) {
    StackBuilder b;
    for (int i = 0; i < 3; i++) b.AddCard();
    BuilderButton button;
    button.name = "Bad";
    button.entries.push_back(BuilderEntry{kEntryUrl, 0, 0, {'M', 'A', 'R', 'K'}, "", ""});
    b.AddButton(2, button);
    const std::vector<uint8_t> link = {0, 1, 0, 2, 0, 3}; // shorter than a link's head
    b.AddResource("Hlnk", 5, "", link);
    ASSERT_EQ(b.Save(Path("bad.stk")), 0);
    std::vector<uint8_t> bytes = ReadFileBytes(Path("bad.stk"));
    const std::string mark = "MARK";
    auto at = std::search(bytes.begin(), bytes.end(), mark.begin(), mark.end());
    ASSERT_NE(at, bytes.end());
    size_t entry = size_t(at - bytes.begin()) - kEntryHeadSize;
    ASSERT_EQ(ReadBE16(bytes.data() + entry), kEntryUrl);
    WriteBE16(bytes.data() + entry, kEntryStackLink); // a stack link whose "path" cannot be read
    ASSERT_TRUE(WriteFileBytes(Path("bad.stk"), bytes));

    NameStackFile("bad.stk");
    ASSERT_EQ(ReadStack(), 0);
    EXPECT_EQ(CountCards(), 3);
    EXPECT_EQ(GetStackResource(FourCC("Hlnk"), 5), 0); // kept, never handed out
    std::string dos;
    ASSERT_TRUE(DosPathFromHost(Path("again.stk"), dos));
    ASSERT_EQ(SetSlotPath(kSaveAsSlot, dos.c_str()), 0);
    ASSERT_EQ(SaveStack(kSaveAsSlot), 0);
    std::vector<uint8_t> saved = ReadFileBytes(Path("again.stk"));
    EXPECT_EQ(saved, bytes);
}

// Only a card of background kind 1 decides the white-first test: a white table on a kind-2 card leaves the
// names as stored.
TEST_F(StackFiles, KindTwoCardsDoNotDecideTheWhiteFirstTest) {
    StoredBytes card = CardHead(1, 2);
    StoredBytes image;
    image.u32(0x11223344).u32(3).u32(0x55667788).u32(5).text("LZRW1");
    card.u16(8).u16(2).zeros(6).u16(0x200).u32(24 + 16 + image.size() + 1).u32(16).zeros(4);
    card.u32(0x00000001).u16(0).u16(0).u16(0).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF);
    card.bytes(image).u8(0);
    card.bytes(ButtonHead(30, 0x88, "Go \x8E", 10));
    FinishCard(&card);
    StoredBytes file;
    file.u16(0).u16(0).u16(1).u16(0).u16(5).u16(2).u16(50).u16(0).u16(8).zeros(0x38 - 0x12);
    file.u16(512).u16(384).u32(0).u32(0).u32(1).zeros(kStackHeaderSize - 0x48);
    file.bytes(card);
    file.put32(kStackResourceOffsetOffset, file.size());
    ASSERT_TRUE(WriteFileBytes(Path("kind2.stk"), file.v));
    NameStackFile("kind2.stk");
    ASSERT_EQ(ReadStack(), 0);
    EXPECT_FALSE(IsPaletteWhiteFirst());
    MemRef holder;
    uint32_t at;
    ASSERT_TRUE(GetNthItemInCard(kItemKindButton, 1, GetCardHandle(1), &holder, &at));
    EXPECT_EQ(GetCardPtr(holder)[at + kButtonNameOffset + 4], 0x8E);
}

// A stack none of whose cards can be read tells the user once, through the open command as well.
TEST_F(StackFiles, AnUnreadableStackShowsOneBox) {
    StackBuilder b;
    BuildRichStack(b);
    ASSERT_EQ(b.Save(Path("good.stk")), 0);
    std::vector<uint8_t> bytes = ReadFileBytes(Path("good.stk"));
    WriteBE32(bytes.data() + kStackHeaderSize + kCardLengthOffset, 0x7FFFFFF0); // the first card's length
    ASSERT_TRUE(WriteFileBytes(Path("damaged.stk"), bytes));
    NameStackFile("damaged.stk");
    alerts_.clear();
    EXPECT_EQ(ReadStack(), -12);
    EXPECT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(AlertsWith("wasn't able to read any cards"), 1);
    NameStackFile("damaged.stk");
    alerts_.clear();
    OpenStackCommand(false);
    EXPECT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(AlertsWith("wasn't able to read any cards"), 1);
}
