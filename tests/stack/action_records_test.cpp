// Action blocks as 'Actn' resources hold them: every entry kind read and written back byte for byte, paths
// that change size keeping lengths and pad flags consistent, launch entries with one or two paths, font
// sizes that never drift, and damaged blocks refused.
#include "core/memref.h"
#include "platform/byteorder.h"
#include "stack/action_records.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "stack/stored_path.h"
#include "tests/stack/stack_fixture.h"

#include <gtest/gtest.h>

namespace {
// Runs action blocks through the reader and the writer and checks that what comes out matches what
// went in. A test builds stored bytes, ReadActionBlock converts a copy of them in place and
// returns the status with the resulting memory, and WriteActionBlock turns that memory back into
// file bytes. Where no path changes form, the file bytes themselves are compared; where reading
// rewrites a path, a second read must give the same memory. The reader needs memory refs and a
// stack file path, so the fixture sets up both before each test.
struct ReadBlock {
    int16_t status;
    std::vector<uint8_t> memory;
};

// The status is handed back instead of asserted, so the same helper serves blocks that must be
// refused. The memory is copied out even then.
ReadBlock ReadActionBlock(const std::vector<uint8_t> &stored) {
    MemRef ref = NewMemRef(uint32_t(stored.size()));
    BlockMove(stored.data(), LockMemRef(ref), uint32_t(stored.size()));
    UnlockMemRef(ref);
    ReadBlock r;
    // The block is unlocked during the conversion, which can change its size; pointer and size are
    // therefore fetched again afterwards.
    r.status = SwapButtonIn(ref, 0);
    auto *p = static_cast<uint8_t *>(LockMemRef(ref));
    r.memory.assign(p, p + GetMemRefSize(ref));
    UnlockMemRef(ref);
    DisposeMemRef(ref);
    return r;
}

std::vector<uint8_t> WriteActionBlock(const std::vector<uint8_t> &memory, int16_t *status) {
    CollectingSink out;
    *status = WriteButton(memory.data(), uint32_t(memory.size()), 0, &out.sink);
    return out.bytes;
}

// The head takes 0x88 bytes and its total length counts the entries too, so a block without
// entries has a total of 0x88. Tests reach the first entry at offset 0x88 for the same reason.
StoredBytes ActionResource(const StoredBytes &entries, int16_t fontSize = 12) {
    StoredBytes block = ButtonHead(0, 0x88 + entries.size(), "Actn", fontSize);
    return block.bytes(entries);
}

class ActionRecords : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitMemRefs(), 1);
        ResetStackFormatState();
        // Volume names longer or other than a known drive resolve to the stack's own drive: with
        // this D: path, "Vol:a.txt" is read as "D:\a.txt", while "C::Mov:a.mov" keeps C:. The
        // expected paths below depend on it.
        SetStackFilePathSource([] { return "D:\\Work\\s.stk"; });
    }
    void TearDown() override {
        SetStackFilePathSource(nullptr);
        DisposeAllMemRefs();
    }
};

TEST_F(ActionRecords, EveryEntryKindReadsAndWritesBackUnchanged) {
    std::vector<EntrySpot> spots;
    StoredBytes stored = ActionResource(ButtonEntries(&spots, 0x88));
    ReadBlock r = ReadActionBlock(stored.v);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.memory.size(), stored.v.size());
    // Read in host order, so this fails if the total was left in the file's byte order.
    EXPECT_EQ(ReadHost32(r.memory.data() + kActionTotalLengthOffset), stored.size());
    int16_t status;
    EXPECT_EQ(WriteActionBlock(r.memory, &status), stored.v);
    EXPECT_EQ(status, 0);
}

// Growth counts the pad as well as the path. "V:dings.wav" becomes "D:\dings.wav", one character
// longer, but the entry grows by two because its length must stay even.
TEST_F(ActionRecords, PathEntriesFollowTheirRecordsInLengthAndPadFlag) {
    struct Case {
        const char *what;
        StoredBytes entry;
        const char *firstPath, *secondPath; // in memory
        int32_t growth;
        bool padded;
    } cases[] = {
        {"stack link on a Mac volume shrinks",
         ActionEntryBytes(60, StoredBytes(), StoredPath("Disk:Stacks:intro.stk", "intro.stk")),
         "D:\\Stacks\\intro.stk", nullptr, -2, false},
        {"odd record gains the pad flag the file lacked",
         ActionEntryBytes(89, StoredBytes(), StoredPath("C::Mov:a.mov", "clip.mov")), "C:\\Mov\\a.mov",
         nullptr, 0, true},
        {"sound on a one-letter volume grows",
         ActionEntryBytes(82, StoredBytes(), StoredPath("V:dings.wav", "ding.wav")), "D:\\dings.wav", nullptr,
         +2, true},
    };
    // Two odd Mac paths in a launch entry: joined, they need no pad.
    StoredBytes paths = StoredPath("Vol:ed.exe", "ed.exe");
    // Taken before the second path is appended, since the launch record stores the size of the
    // first path alone and the reader finds the second by it.
    uint32_t firstSize = paths.size();
    paths.bytes(StoredPath("Vol:a.txt", "a.txt"));
    StoredBytes launch = ActionEntryBytes(59, StoredBytes().u16(0).u32(firstSize), paths);
    for (const Case &c : cases) {
        StoredBytes stored = ActionResource(c.entry);
        // Picked out by the word "lacked" in its label, so rewording that label would leave the
        // flag word as built and the case would no longer test a missing flag.
        if (std::string(c.what).find("lacked") != std::string::npos)
            stored.put16(0x88 + kEntryFlagsOffset, 0);
        ReadBlock r = ReadActionBlock(stored.v);
        ASSERT_EQ(r.status, 0) << c.what;
        const uint8_t *e = r.memory.data() + 0x88;
        EXPECT_EQ(int32_t(ReadHost32(e + kEntryLengthOffset)) - int32_t(c.entry.size()), c.growth) << c.what;
        EXPECT_EQ(ReadHost32(r.memory.data() + kActionTotalLengthOffset), r.memory.size()) << c.what;
        EXPECT_EQ((ReadHost16(e + kEntryFlagsOffset) & kPadFlag) != 0, c.padded) << c.what;
        EXPECT_EQ(ReadHost32(e + kEntryLengthOffset) % 2, 0u) << c.what;
        EXPECT_STREQ(reinterpret_cast<const char *>(e + kEntryHeadSize), c.firstPath) << c.what;
        // Written and read again: the same in-memory block.
        int16_t status;
        // The rewritten bytes can't be compared with the stored ones, because a volume such as
        // "Disk" has already become "D:".
        std::vector<uint8_t> written = WriteActionBlock(r.memory, &status);
        ASSERT_EQ(status, 0) << c.what;
        EXPECT_EQ(written.size(), r.memory.size());
        EXPECT_EQ(ReadActionBlock(written).memory, r.memory) << c.what;
    }

    ReadBlock r = ReadActionBlock(ActionResource(launch).v);
    ASSERT_EQ(r.status, 0);
    const uint8_t *e = r.memory.data() + 0x88;
    // The first path shrinks from the 10 characters of "Vol:ed.exe" to the 9 of "D:\ed.exe", so
    // the second is found only if this size was updated along with it.
    uint32_t first = ReadHost32(e + kLaunchFirstPathSizeOffset);
    EXPECT_STREQ(reinterpret_cast<const char *>(e + 32), "D:\\ed.exe");
    EXPECT_STREQ(reinterpret_cast<const char *>(e + 32 + first), "D:\\a.txt");
    EXPECT_EQ(ReadHost32(e + kEntryLengthOffset) % 2, 0u);
    int16_t status;
    std::vector<uint8_t> written = WriteActionBlock(r.memory, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadActionBlock(written).memory, r.memory);
}

// Paths on C: keep their length when converted, which is why the output can be compared byte for
// byte here.
TEST_F(ActionRecords, LaunchEntryWritesThePadWhereItBelongs) {
    // One path: the pad follows the path. Two paths: it ends the second.
    StoredBytes one = StoredPath("C::Apps:tool.exe", "tool.exe");
    StoredBytes two = StoredPath("C::Apps:ed.exe", "ed.exe");
    uint32_t firstSize = two.size();
    two.bytes(StoredPath("C::Docs:a.txt", "a.txt"));
    for (StoredBytes entry : {ActionEntryBytes(59, StoredBytes().u16(0).u32(one.size()), one),
                              ActionEntryBytes(59, StoredBytes().u16(0).u32(firstSize), two)}) {
        StoredBytes stored = ActionResource(entry);
        ReadBlock r = ReadActionBlock(stored.v);
        ASSERT_EQ(r.status, 0);
        int16_t status;
        EXPECT_EQ(WriteActionBlock(r.memory, &status), stored.v);
        EXPECT_EQ(status, 0);
    }
}

// Three data sizes under one entry type show that the writer goes by the entry's length, not by a
// fixed size for the type.
TEST_F(ActionRecords, LaserdiscEntryIsWrittenWithItsOwnLength) {
    for (uint32_t data : {64u, 68u, 120u}) {
        StoredBytes bytes;
        bytes.zeros(data);
        StoredBytes stored = ActionResource(ActionEntryBytes(119, StoredBytes(), bytes));
        ReadBlock r = ReadActionBlock(stored.v);
        ASSERT_EQ(r.status, 0);
        int16_t status;
        std::vector<uint8_t> written = WriteActionBlock(r.memory, &status);
        EXPECT_EQ(written, stored.v) << data;
    }
}

// Points are the stored size times 72 over the dpi, rounded: at 96 dpi, 10 gives 7.5 and 11 gives
// 8.25, both read as 8. The points alone can't tell which was stored, so writing also takes the
// old stored value.
TEST_F(ActionRecords, FontSizesNeverDriftAndKeepTheirSign) {
    struct Case {
        int16_t stored;
        int dpi;
        int16_t points;
    } reads[] = {{12, 96, 9}, {10, 96, 8}, {11, 96, 8}, {-12, 96, 9}, {12, 72, 12}, {14, 120, 8}, {0, 96, 0}};
    for (const Case &c : reads) {
        EXPECT_EQ(FontSizeFromStored(c.stored, c.dpi), c.points) << c.stored << " at " << c.dpi;
        EXPECT_EQ(FontSizeToStored(c.points, c.stored, c.dpi), c.stored) << "unedited " << c.stored;
    }
    // A changed size is converted afresh and takes its sign from the old value: 9 points at 96 dpi
    // is 12, or -12 if the old value was negative, and 10 points is 13.33, stored as 13.
    struct Edit {
        int16_t oldStored, points, stored;
    } edits[] = {{10, 9, 12}, {-10, 9, -12}, {12, 24, 32}, {11, 10, 13}};
    for (const Edit &e : edits) EXPECT_EQ(FontSizeToStored(e.points, e.oldStored, 96), e.stored) << e.points;

    // Read, write, read: a stored 10 stays 10 through any number of saves at 96 dpi.
    StoredBytes stored = ActionResource(StoredBytes(), 10);
    std::vector<uint8_t> bytes = stored.v;
    // Each save feeds the next. Converting 8 points back without the old value would give 10.67,
    // stored as 11 instead of 10.
    for (int save = 0; save < 3; save++) {
        ReadBlock r = ReadActionBlock(bytes);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(GetButtonFontSize(r.memory.data()), 8);
        int16_t status;
        bytes = WriteActionBlock(r.memory, &status);
    }
    EXPECT_EQ(bytes, stored.v);
    // An edit is stored at the display's resolution.
    ReadBlock r = ReadActionBlock(stored.v);
    // 12 points at 96 dpi is 16.
    SetButtonFontSize(r.memory.data(), 12);
    EXPECT_EQ(ReadHost16(r.memory.data() + kButtonFontSizeOffset), 16);
}

TEST_F(ActionRecords, DamagedBlocksAreRefused) {
    struct Case {
        const char *what;
        StoredBytes block;
    };
    std::vector<Case> cases;
    StoredBytes path = StoredPath("C::a:b", "b");
    cases.push_back({"head cut short", ActionResource(StoredBytes())});
    cases.back().block.v.resize(100);
    cases.push_back({"total below the head", ActionResource(StoredBytes())});
    cases.back().block.put32(0x0C, 20);
    cases.push_back({"total past the block", ActionResource(StoredBytes())});
    cases.back().block.put32(0x0C, 500);
    cases.push_back(
        {"entry length below its head", ActionResource(ActionEntryBytes(61, StoredBytes(), path))});
    // One less than the 32-byte entry head.
    cases.back().block.put32(0x88 + 0x0C, 31);
    cases.push_back({"entry past the block", ActionResource(ActionEntryBytes(61, StoredBytes(), path))});
    // One byte more than the 32-byte head and the path take up.
    cases.back().block.put32(0x88 + 0x0C, 33 + path.size());
    for (Case &c : cases) {
        ReadBlock r = ReadActionBlock(c.block.v);
        EXPECT_NE(r.status, 0) << c.what;
    }
    // Entries inside their block that cannot be converted are kept as stored and written back unchanged.
    std::vector<Case> kept;
    kept.push_back(
        {"path entry without a path", ActionResource(ActionEntryBytes(60, StoredBytes(), StoredBytes()))});
    kept.push_back(
        {"sound entry without a path", ActionResource(ActionEntryBytes(82, StoredBytes(), StoredBytes()))});
    kept.push_back(
        {"movie entry without a path", ActionResource(ActionEntryBytes(89, StoredBytes(), StoredBytes()))});
    // A first path size of 2 would end inside the text "C::a:b".
    kept.push_back({"first path size cuts its path",
                    ActionResource(ActionEntryBytes(59, StoredBytes().u16(0).u32(2), path))});
    kept.push_back(
        {"frame list cut short", ActionResource(ActionEntryBytes(56, StoredBytes(), StoredBytes().u32(1)))});
    for (Case &c : kept) {
        ReadBlock r = ReadActionBlock(c.block.v);
        ASSERT_EQ(r.status, 0) << c.what;
        // The marker replaces the entry's type in memory, yet the write below must bring back the
        // original type with the rest of the bytes.
        EXPECT_EQ(ReadHost16(r.memory.data() + 0x88), kEntryKeptAsStored) << c.what;
        int16_t status;
        EXPECT_EQ(WriteActionBlock(r.memory, &status), c.block.v) << c.what;
        EXPECT_EQ(status, 0) << c.what;
    }
}
} // namespace
