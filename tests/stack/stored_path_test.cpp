// Stored paths and path records: the DOS and Mac-volume forms, pads on odd and even counts, volume names
// that shrink or grow the record, the longest path a PString holds and the first one it cannot.
#include "core/files.h"
#include "core/memref.h"
#include "stack/stack_format.h"
#include "stack/stored_path.h"
#include "tests/stack/stored_bytes.h"

#include <gtest/gtest.h>

namespace {
// Takes paths through the converters in a circle: StoredPath makes stored bytes, ConvertStoredPath
// turns them into a record, WritePathData writes the record into a CollectingSink, and that output
// is converted once more. A volume name gives way to the drive of the open stack's path, while a
// drive stored as "C::" stays. The first test supplies the stack's path through this global, the
// third through the stack's file slot. The other tests hold the refusals: a path too long for its
// count byte, and damaged bytes in either form.
const char *gStackPath = nullptr;

TEST(StoredPath, ConvertsBothWaysWithItsPadsAndDrive) {
    // A PString's count is one byte, so 255 is the limit. The DOS form has "C:\" where the stored
    // one has "C::", so it is 255 long too and can be written back.
    std::string longest = "C::" + std::string(252, 'p'); // 255 characters
    struct Case {
        std::string stored, name;
        const char *stackPath;
        std::string path;   // in the record
        // For "Disk:Stacks:intro.stk" the stored form takes 1 + 21 bytes for the path, 6 zero
        // bytes and 1 + 9 for the name, 38 in all. The record takes 19 + 1, 6 and 9 + 1, which is
        // 36, so the change is -2.
        int32_t sizeChange; // record size - stored size
        bool backAsStored;  // writing gives the stored bytes again
    } cases[] = {
        {"C::Stacks:intro.stk", "intro.stk", nullptr, "C:\\Stacks\\intro.stk", 0, true},
        {"Disk:Stacks:intro.stk", "intro.stk", "D:\\Work\\s.stk", "D:\\Stacks\\intro.stk", -2, false},
        {"A:b.bmp", "b.bmp", "e:/x/s.stk", "e:\\b.bmp", +2, false}, // one more character and a pad
        {"Disk:Stacks:intro.stk", "intro.stk", "/home/s.stk", "C:\\Stacks\\intro.stk", -2, false},
        {"C::a", "n", nullptr, "C:\\a", 0, true},    // odd count: a pad byte
        {"C::ab", "nm", nullptr, "C:\\ab", 0, true}, // even count: none
        {"plain.wav", "plain.wav", nullptr, "plain.wav", 0, true},
        {"", "", nullptr, "", 0, true},
        {longest, "x", nullptr, "C:\\" + std::string(252, 'p'), 0, true},
    };
    ASSERT_EQ(InitMemRefs(), 1);
    for (const Case &c : cases) {
        gStackPath = c.stackPath;
        SetStackFilePathSource([] { return gStackPath; });
        StoredBytes stored = StoredPath(c.stored, c.name);
        uint8_t record[kMaxPathRecordSize + 1];
        uint32_t used, size;
        bool odd;
        ASSERT_TRUE(ConvertStoredPath(stored.v.data(), stored.size(), false, record, &used, &size, &odd))
            << c.stored;
        EXPECT_EQ(used, stored.size()) << c.stored;
        EXPECT_EQ(int32_t(size) - int32_t(used), c.sizeChange) << c.stored;
        // "C::ab" with the name "nm" gives an odd record: 6 + 6 + 3 = 15 bytes.
        EXPECT_EQ(odd, (size & 1) != 0);
        StoredPathParts parts;
        ASSERT_TRUE(ParsePathRecord(record, size, &parts)) << c.stored;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(record)), c.path);
        EXPECT_EQ(parts.nameOffset % 2, 0u) << "the 6 bytes and the name start at an even offset";
        EXPECT_EQ(std::string(reinterpret_cast<char *>(record + parts.nameOffset)), c.name);
        EXPECT_EQ(parts.size, size);

        CollectingSink out;
        ASSERT_EQ(WritePathData(record, size, &out.sink), 0) << c.stored;
        // Writing swaps each terminator for a count byte and keeps the pads, so the sizes agree
        // even where the first stored form was longer or shorter.
        EXPECT_EQ(out.bytes.size(), size);
        if (c.backAsStored) { EXPECT_EQ(out.bytes, stored.v) << c.stored; }
        uint8_t again[kMaxPathRecordSize + 1];
        uint32_t againSize;
        ASSERT_TRUE(ConvertStoredPath(out.bytes.data(), uint32_t(out.bytes.size()), false, again, &used,
                                      &againSize, &odd));
        EXPECT_EQ(std::vector<uint8_t>(again, again + againSize), std::vector<uint8_t>(record, record + size))
            << "a record written and read back is the same record: " << c.stored;

        // Asked for an even record, an odd one gets one byte more.
        MemRef even = MacPathToDos(stored.v.data(), stored.size(), &odd, true);
        ASSERT_NE(even, 0);
        EXPECT_EQ(GetMemRefSize(even), size + (size & 1));
        DisposeMemRef(even);
    }
    // The callback outlives the test unless it is taken out, and later tests would get their path
    // from this file's global.
    SetStackFilePathSource(nullptr);
    DisposeAllMemRefs();
}

// The conversion succeeds because a record ends its path with a zero byte and needs no count. Only
// writing has to put the length into one byte, and 256 does not fit.
TEST(StoredPath, PathsLongerThanAPStringAreRefusedWhenWritten) {
    // A one-letter volume becomes a three-character drive: 255 stored characters become 256.
    StoredBytes stored = StoredPath("V:" + std::string(253, 'q'), "n.txt");
    uint8_t record[kMaxPathRecordSize + 1];
    uint32_t used, size;
    bool odd;
    ASSERT_TRUE(ConvertStoredPath(stored.v.data(), stored.size(), false, record, &used, &size, &odd));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(record)).size(), 256u);
    CollectingSink out;
    EXPECT_EQ(WritePathData(record, size, &out.sink), kPathTooLong);
    EXPECT_TRUE(out.bytes.empty()) << "nothing of a refused path is written";
}

// Path records are the packed file references of the file slots: either side reads what the other makes.
TEST(StoredPath, RecordsAreFileReferencesOfTheOpenStacksDrive) {
    ASSERT_EQ(InitMemRefs(), 1);
    ASSERT_EQ(InitFileSlots(), 1);
    ASSERT_EQ(SetSlotPath(kStackSlot, "E:\\Work\\s.stk"), 0);
    StoredBytes stored = StoredPath("Disk:Media:a.wav", "a.wav");
    uint8_t record[kMaxPathRecordSize + 1];
    uint32_t used, size;
    bool odd;
    ASSERT_TRUE(ConvertStoredPath(stored.v.data(), stored.size(), false, record, &used, &size, &odd));
    const char *path, *name;
    int16_t volume;
    uint32_t folder;
    ASSERT_TRUE(UnpackFileRef(record, size, &path, &name, &volume, &folder));
    EXPECT_STREQ(path, "E:\\Media\\a.wav");
    EXPECT_STREQ(name, "a.wav");
    EXPECT_EQ(volume, 0);

    uint8_t packed[64];
    // The path takes 13 + 1 bytes, already even, then come 6 bytes and 5 + 1 for the name: 26,
    // well within the 64.
    uint32_t packedSize = FileRefSize("C:\\Pics\\b.bmp", "b.bmp");
    ASSERT_TRUE(PackFileRef("C:\\Pics\\b.bmp", "b.bmp", 0, 0, packed, sizeof packed));
    CollectingSink out;
    ASSERT_EQ(WritePathData(packed, packedSize, &out.sink), 0);
    EXPECT_EQ(out.bytes, StoredPath("C::Pics:b.bmp", "b.bmp").v);
    DisposeFileSlots();
    DisposeAllMemRefs();
}

TEST(StoredPath, DamagedFormsAreRefused) {
    // Each row breaks one bound. In the third, the path fills 2 bytes and the six zeros follow, so
    // the name's count stands at offset 8 and claims 5 bytes where one is left. The row after it
    // ends just where that count should be.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        bool stored; // stored form, else record form
    } cases[] = {
        {"empty span", {}, true},
        {"path count past the span", {9, 'a', 'b'}, true},
        {"name count past the span", {1, 'a', 0, 0, 0, 0, 0, 0, 5, 'x'}, true},
        {"no room for the name's count", {1, 'a', 0, 0, 0, 0, 0, 0}, true},
        {"zero byte inside the path", {3, 'a', 0, 'b', 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"record path without terminator", {'a', 'b', 'c'}, false},
        {"record name without terminator", {'a', 0, 0, 0, 0, 0, 0, 0, 'n', 'm'}, false},
        {"record without room for the name", {'a', 0, 0, 0, 0, 0}, false},
    };
    for (const Case &c : cases) {
        StoredPathParts parts;
        std::vector<uint8_t> bytes = c.bytes;
        // An empty span is handed over as null with size 0, whatever data() of an empty vector
        // would return.
        uint8_t *data = bytes.empty() ? nullptr : bytes.data();
        bool ok = c.stored ? ParseStoredPath(data, uint32_t(bytes.size()), &parts)
                           : ParsePathRecord(data, uint32_t(bytes.size()), &parts);
        EXPECT_FALSE(ok) << c.what;
        if (!c.stored) {
            CollectingSink out;
            EXPECT_EQ(WritePathData(data, uint32_t(bytes.size()), &out.sink), kRecordDamaged) << c.what;
        }
    }
}
} // namespace
