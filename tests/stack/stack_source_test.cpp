// Card pictures and large resources read when first needed: they equal what reading everything at open
// gives, finding cards reads no picture, a save after only some were read writes the same file, a file
// changed, cut short or removed after the stack was opened never crashes and is told once, and damage that
// lies in the lengths is still found at open.
#include "platform/byteorder.h"
#include "stack/card_table.h"
#include "stack/read_stack.h"
#include "stack/record_fields.h"
#include "stack/stack_source.h"
#include "tests/stack/model_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uint32_t kSound = FourCC("Snd ");

BuilderPicture NoisePicture(int16_t side, uint32_t seed) {
    BuilderPicture picture;
    picture.width = side;
    picture.height = side;
    picture.colors = 256;
    for (int i = 0; i < side * side; i++) {
        seed = seed * 1664525u + 1013904223u;
        picture.pixels.push_back(uint8_t(seed >> 24));
    }
    return picture;
}

// Two cards whose pictures (of noise, about 25 KB each) wait to be read, a member of the first card's group,
// a card with a small picture; buttons whose stored paths grow when read, a text object shared by the group;
// a sound large enough to wait and a small one.
void BuildStackWithLargeCards(StackBuilder &b) {
    uint16_t first = b.AddCard("First");
    b.SetBackground(first, NoisePicture(160, 1));
    BuilderButton go;
    go.name = "Next";
    go.entries.push_back({60, 0, 0, {}, "C:\\Stacks\\next.stk", "next.stk"});
    b.AddButton(first, go);
    b.AddText(first, {0, 100, 200, 160}, "Note", "Shared text", kItemFlagShared);
    uint16_t second = b.AddCard("Second");
    b.SetBackground(second, NoisePicture(160, 2));
    b.AddButton(second, go);
    b.AddCard("Member", first);
    uint16_t small = b.AddCard("Small");
    b.SetBackground(small, NoisePicture(16, 3));
    b.AddResource("Snd ", 20, "long", std::vector<uint8_t>(40000, 0x5A));
    b.AddResource("Snd ", 21, "short", std::vector<uint8_t>(37, 0x55));
}

std::vector<uint8_t> Bytes(MemRef ref) {
    MemRefLock lock(ref);
    return lock ? std::vector<uint8_t>(lock.bytes(), lock.bytes() + GetMemRefSize(ref))
                : std::vector<uint8_t>();
}

// Every card's bytes in table order, then the sounds' data.
std::vector<std::vector<uint8_t>> OpenStackBytes() {
    std::vector<std::vector<uint8_t>> all;
    for (uint16_t i = 1; i <= CountCards(); i++) all.push_back(Bytes(GetCardHandle(i)));
    all.push_back(Bytes(GetStackResource(kSound, 20)));
    all.push_back(Bytes(GetStackResource(kSound, 21)));
    return all;
}

// The offset in the file of the card at position (1-based).
uint32_t StoredCardOffset(const std::vector<uint8_t> &file, int position) {
    uint32_t at = kStackHeaderSize;
    for (int i = 1; i < position; i++) at += ReadBE32(file.data() + at + kCardLengthOffset);
    return at;
}
} // namespace

class StackSource : public StackModelTest {
protected:
    void SetUp() override {
        StackModelTest::SetUp();
        StackBuilder b;
        BuildStackWithLargeCards(b);
        ASSERT_EQ(b.Save(Path("large.stk")), 0);
        stored_ = ReadFileBytes(Path("large.stk"));
        SetDeferredReadMinimum(kReadEverythingAtOpen);
        NameStackFile("large.stk");
        ASSERT_EQ(ReadStack(), 0);
        expected_ = OpenStackBytes();
        SetDeferredReadMinimum(kDeferredReadMinimum);
    }
    void TearDown() override {
        SetDeferredReadMinimum(kDeferredReadMinimum);
        StackModelTest::TearDown();
    }
    // Opens the file of the folder, its large pictures and sound left to be read.
    void OpenWaiting(const std::string &name) {
        NameStackFile(name);
        ASSERT_EQ(ReadStack(), 0);
        ASSERT_TRUE(IsMemRefDeferred(GetCardHandle(1)));
        ASSERT_TRUE(IsMemRefDeferred(GetCardHandle(2)));
        ASSERT_FALSE(IsMemRefDeferred(GetCardHandle(4)));
    }
    std::vector<uint8_t> stored_;
    std::vector<std::vector<uint8_t>> expected_;
};

TEST_F(StackSource, WhatIsReadWhenFirstNeededEqualsWhatIsReadAtOnce) {
    OpenWaiting("large.stk");
    // Finding cards by id, name and group, and walking items for a scan, read no picture.
    MemRef first = GetCardHandle(1), second = GetCardHandle(2), member = GetCardHandle(3);
    EXPECT_EQ(GetCardById(GetCardId(second)), second);
    uint8_t name[] = "\x06Second";
    EXPECT_EQ(GetCardByName(name), second);
    EXPECT_EQ(GetBackgroundCard(member), first);
    EXPECT_TRUE(HasGroupMembers(first));
    EXPECT_EQ(GetCardBackgroundKind(first), kBackgroundOwn);
    uint32_t at, end;
    const uint8_t *items = PeekCardItems(second, &at, &end);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(ReadHost16(items + at + kItemKindOffset), kItemKindButton);
    EXPECT_TRUE(IsMemRefDeferred(first) && IsMemRefDeferred(second));
    EXPECT_TRUE(HasDeferredStackReads());
    // Read in another order than the table's: every byte as read at once, the sizes set at open included.
    std::vector<std::vector<uint8_t>> got(expected_.size());
    got[1] = Bytes(second);
    got[5] = Bytes(GetStackResource(kSound, 21));
    got[0] = Bytes(first);
    got[4] = Bytes(GetStackResource(kSound, 20));
    got[2] = Bytes(member);
    got[3] = Bytes(GetCardHandle(4));
    EXPECT_EQ(got, expected_);
    EXPECT_FALSE(HasDeferredStackReads());
    EXPECT_TRUE(alerts_.empty());
}

// The save writes the stack into a new file beside the one its unread pictures still come from, then
// renames it over that file: the result is the file a stack read whole writes, and it reads back the same.
TEST_F(StackSource, SavingAfterOnlySomeCardsWereReadWritesEveryCard) {
    WriteFileBytes(Path("whole.stk"), stored_);
    WriteFileBytes(Path("some.stk"), stored_);
    SetDeferredReadMinimum(kReadEverythingAtOpen);
    NameStackFile("whole.stk");
    ASSERT_EQ(ReadStack(), 0);
    ASSERT_EQ(SaveStack(kStackSlot), 0);
    SetDeferredReadMinimum(kDeferredReadMinimum);

    OpenWaiting("some.stk");
    Bytes(GetCardHandle(2));
    ASSERT_EQ(SaveStack(kStackSlot), 0);
    EXPECT_EQ(ReadFileBytes(Path("some.stk")), ReadFileBytes(Path("whole.stk")));
    // Saved again, now that everything was read, and read back while it waits.
    ASSERT_EQ(SaveStack(kStackSlot), 0);
    OpenWaiting("some.stk");
    EXPECT_EQ(OpenStackBytes(), expected_);
    EXPECT_TRUE(alerts_.empty());
}

// Another program changes the file after the stack was opened. A file cut short or written over is told
// once, at the first card that can no longer be read; that card and every later one keep their header and
// items, with an empty picture, and a sound its name without data. A file removed or replaced under its
// name leaves the open one readable.
TEST_F(StackSource, AFileChangedAfterOpeningIsToldOnceAndNeverCrashes) {
    uint32_t second = StoredCardOffset(stored_, 2);
    struct Case {
        const char *what;
        std::function<void(const std::string &)> change;
        bool readable;
    } cases[] = {
        {"cut short", [&](const std::string &p) { ASSERT_EQ(truncate(p.c_str(), off_t(second + 200)), 0); },
         false},
        {"written over in place",
         [&](const std::string &p) {
             std::vector<uint8_t> bytes = stored_;
             for (uint32_t i = second + 200; i < second + 400; i++) bytes[i] ^= 0xFF;
             int fd = open(p.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
             close(fd);
         },
         false},
        {"its header written over, its time kept",
         [&](const std::string &p) {
             struct stat before;
             ASSERT_EQ(stat(p.c_str(), &before), 0);
             int fd = open(p.c_str(), O_WRONLY);
             uint8_t id[2] = {0x7F, 0x7F};
             ASSERT_EQ(pwrite(fd, id, 2, off_t(second + kCardIdOffset)), 2);
             struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(futimens(fd, times), 0);
             close(fd);
         },
         false},
        {"removed", [](const std::string &p) { ASSERT_EQ(unlink(p.c_str()), 0); }, true},
        {"replaced under its name",
         [&](const std::string &p) {
             ASSERT_TRUE(WriteFileBytes(p + ".new", std::vector<uint8_t>(100, 0)));
             ASSERT_EQ(rename((p + ".new").c_str(), p.c_str()), 0);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(Path("changed.stk"), stored_));
        OpenWaiting("changed.stk");
        alerts_.clear();
        c.change(Path("changed.stk"));
        std::vector<uint8_t> card = Bytes(GetCardHandle(2));
        if (c.readable) {
            EXPECT_EQ(OpenStackBytes(), expected_);
            TellUnreadableStackFile();
            EXPECT_TRUE(alerts_.empty());
            continue;
        }
        // Told when the program is back in its loop, not inside the lock that found it.
        EXPECT_TRUE(alerts_.empty());
        TellUnreadableStackFile();
        EXPECT_EQ(AlertsWith("some kind of error"), 1);
        const std::vector<uint8_t> &whole = expected_[1];
        uint32_t block = ReadHost32(whole.data() + kCardHeaderSize + kBackgroundBlockSizeOffset);
        ASSERT_EQ(card.size(), whole.size() - block + 40);
        EXPECT_TRUE(std::equal(card.begin(), card.begin() + kCardLengthOffset, whole.begin()));
        EXPECT_TRUE(std::equal(card.begin() + 6, card.begin() + kCardHeaderSize, whole.begin() + 6));
        EXPECT_TRUE(std::equal(card.begin() + kCardHeaderSize + 40, card.end(),
                               whole.begin() + kCardHeaderSize + block));
        uint32_t first = FirstItemOffset(GetCardHandle(2));
        EXPECT_EQ(first, kCardHeaderSize + 40);
        EXPECT_EQ(ItemListEndOffset(GetCardHandle(2)), card.size() - 4);
        // The next card and the sound are not read either, and nothing more is told.
        EXPECT_EQ(Bytes(GetCardHandle(1)).size(),
                  expected_[0].size() -
                      ReadHost32(expected_[0].data() + kCardHeaderSize + kBackgroundBlockSizeOffset) + 40);
        EXPECT_EQ(GetMemRefSize(GetStackResource(kSound, 20)), 0u);
        EXPECT_EQ(Bytes(GetStackResource(kSound, 21)), expected_[5]);
        TellUnreadableStackFile();
        EXPECT_EQ(alerts_.size(), 1u);
    }
}

// Lengths and offsets that leave a card are found when the stack is opened, though the picture waits.
TEST_F(StackSource, DamageInTheLengthsIsFoundAtOpen) {
    uint32_t second = StoredCardOffset(stored_, 2);
    uint32_t block = second + kCardHeaderSize;
    uint32_t blockSize = ReadBE32(stored_.data() + block + kBackgroundBlockSizeOffset);
    uint32_t button = block + blockSize;
    struct Case {
        const char *what;
        uint32_t field, value;
    } cases[] = {
        {"colour table larger than the block", block + kBackgroundColorTableSizeOffset, blockSize},
        {"block larger than the card", block + kBackgroundBlockSizeOffset, 0x00FFFFFF},
        {"button past the card's end", button + kItemLengthOffset, 0x00FFFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = stored_;
        WriteBE32(bytes.data() + c.field, c.value);
        ASSERT_TRUE(WriteFileBytes(Path("damaged.stk"), bytes));
        NameStackFile("damaged.stk");
        EXPECT_EQ(ReadStack(), kFileFailed);
        EXPECT_EQ(CountCards(), 1); // the cards before the damaged one
    }
}
