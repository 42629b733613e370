// Memory references and system memory blocks: numbering and growth of the table, round-robin reuse,
// byte-range edits with their guards, sources inside the target, refused allocations, the table's limits,
// freeing at exit.
#include "core/alert.h"
#include "core/localization.h"
#include "core/memref.h"
#include "platform/dialogs/dialogs.h"
#include "platform/memory.h"
#include "platform/resources.h"
#include "resources/program_bundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// What the user would have been shown: the program's own strings, and every message box answered by a
// responder that records it. Error boxes are the ones captioned "Quillion Error".
namespace {
// A box whose caption was not the error one. hasCaption records whether a caption was passed at
// all, which a plain string could not tell apart from an empty one.
struct ShownBox {
    HWND owner;
    std::string text;
    bool hasCaption;
    UINT type;
};
// Both lists are globals that outlive a test, so SetUp empties them before the next one counts
// boxes.
std::vector<ShownBox> gMessageBoxes;
std::vector<std::string> gErrorBoxes;

// Call this before code that may show text: it registers the bundle the strings come from and
// installs the responder that stands in for the user.
void RecordMessageBoxes() {
    RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
    SetDialogResponder([](const DialogRequest &r) {
        // The null test comes first because building a std::string from a null pointer is
        // undefined. A box without a caption therefore lands in gMessageBoxes with hasCaption
        // false.
        if (r.caption && std::string(r.caption) == "Quillion Error")
            gErrorBoxes.push_back(r.text);
        else
            gMessageBoxes.push_back({nullptr, r.text, r.caption != nullptr, r.type});
        // The answer comes back at once, so a box cannot hold up the run.
        return IDOK;
    });
}
} // namespace

namespace {

// FailAfterAllowed counts this down. NewGlobalOrAlertTriesTwice counts it up instead, as a plain
// call counter, so a test has to set it before installing its hook.
int gAllocationsAllowed = 0; // refused once this reaches 0
size_t gRefusedSize = 0;     // FailSize: the one size that is refused

bool FailAll(size_t) { return true; }
// The old value is tested and then lowered. Starting from 1, the first call sees 1 and is let
// through, the second sees 0 and is refused, and later calls see negative values and are refused
// too.
bool FailAfterAllowed(size_t) { return gAllocationsAllowed-- <= 0; }
bool FailSize(size_t size) { return size == gRefusedSize; }

// Builds a block holding exactly these bytes and hands the reference to the caller, who disposes
// it or leaves it to TearDown. An empty string still makes a real block of size 0; a result of 0
// means that the allocation was refused.
MemRef MakeRef(const std::string &bytes) {
    MemRef ref = NewMemRef(uint32_t(bytes.size()));
    if (ref == 0) return 0;
    void *data = LockMemRef(ref);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    UnlockMemRef(ref);
    return ref;
}

// Copies the data out under a lock of its own and releases it, so the lock count is the same
// afterwards. The length comes from the block's size and not from a terminator, which keeps zero
// bytes inside the data. A reference without a block gives a marker text instead of a crash.
std::string Contents(MemRef ref) {
    auto *data = static_cast<const char *>(LockMemRef(ref));
    if (data == nullptr) return "<no block>";
    std::string bytes(data, GetMemRefSize(ref));
    UnlockMemRef(ref);
    return bytes;
}

// '?' in expected matches any byte (a pad byte).
bool Matches(const std::string &actual, const std::string &expected) {
    // The equal-size test has to come first: the loop indexes both strings by the length of
    // actual.
    if (actual.size() != expected.size()) return false;
    for (size_t i = 0; i < actual.size(); i++)
        if (expected[i] != '?' && expected[i] != actual[i]) return false;
    return true;
}

// The block holds exactly expected, its size word agrees, the guard follows the data and no lock is left.
void ExpectBlock(MemRef ref, const std::string &expected) {
    // A failed ASSERT leaves just this helper, not the test that called it, so the caller carries
    // on with its next line.
    ASSERT_TRUE(IsMemRefInUse(ref));
    EXPECT_TRUE(Matches(Contents(ref), expected)) << "\"" << Contents(ref) << "\" vs \"" << expected << "\"";
    // The layout checked here is a 4-byte size word, then the data, then a 4-byte guard. For a
    // block of size 0 the guard therefore starts at the data pointer itself.
    auto *data = static_cast<const uint8_t *>(LockMemRef(ref));
    ASSERT_NE(data, nullptr);
    uint32_t size = GetMemRefSize(ref);
    uint32_t sizeWord;
    // Copied bytewise, so the read does not depend on how the address is aligned or typed.
    std::memcpy(&sizeWord, data - 4, 4);
    EXPECT_EQ(sizeWord, expected.size());
    EXPECT_EQ(size, expected.size());
    const uint8_t guard[4] = {0xEF, 0xBE, 0xCE, 0xFA};
    EXPECT_EQ(std::memcmp(data + size, guard, 4), 0) << "guard after " << size << " bytes";
    UnlockMemRef(ref);
    // The helper's own locks are released by now, so the count must be 0. A caller that still
    // holds a lock on the block has to release it before calling ExpectBlock, or this line fails.
    EXPECT_EQ(GlobalFlags(GetMemRefGlobal(ref)) & GMEM_LOCKCOUNT, 0u) << "a lock was left";
}

// Gives a test a fresh table of references and recorded message boxes, and checks afterwards that
// the number of system blocks is back where it began. References may be left for TearDown to free,
// but a block made directly with GlobalAlloc must be freed by the test itself.
class MemRefTest : public testing::Test {
protected:
    void SetUp() override {
        // A test that stopped at a failed ASSERT may have left its hook in place, and that hook
        // could refuse the table that InitMemRefs needs.
        SetAllocationFailureHook(nullptr);
        DisposeAllMemRefs();
        // Counted after the old table is gone and before the new one is made, so the baseline
        // holds neither the table nor its blocks. TearDown compares in the same state.
        liveGlobals = CountLiveGlobals();
        ASSERT_EQ(InitMemRefs(), 1);
        gMessageBoxes.clear();
        gErrorBoxes.clear();
        RecordMessageBoxes();
    }
    void TearDown() override {
        SetDialogResponder(nullptr);
        SetAllocationFailureHook(nullptr);
        DisposeAllMemRefs();
        EXPECT_EQ(CountLiveGlobals(), liveGlobals) << "system blocks were left";
    }
    size_t liveGlobals = 0;
};

TEST_F(MemRefTest, NewBlocksAreZeroAndGuarded) {
    for (uint32_t size : {0u, 1u, 7u, 300u}) {
        MemRef ref = NewMemRef(size);
        ASSERT_NE(ref, 0) << size;
        // The count-and-character constructor is needed because a literal of zero bytes would be
        // taken as an empty string.
        ExpectBlock(ref, std::string(size, '\0'));
    }
}

TEST_F(MemRefTest, ReferencesCountFromOneAndTableGrowsBy200) {
    EXPECT_EQ(GetMemRefTableCapacity(), 200);
    // ASSERT ends the test at the first wrong number, where EXPECT could report up to 200
    // failures.
    for (int i = 1; i <= 200; i++) ASSERT_EQ(NewMemRef(4), i);
    EXPECT_EQ(GetMemRefTableCapacity(), 200);
    EXPECT_EQ(NewMemRef(4), 201);
    EXPECT_EQ(GetMemRefTableCapacity(), 400);
    EXPECT_EQ(CountLiveMemRefs(), 201);
    EXPECT_TRUE(gMessageBoxes.empty());
}

TEST_F(MemRefTest, FreedReferenceComesBackOnlyWhenTheSearchWraps) {
    for (int i = 1; i <= 10; i++) ASSERT_EQ(NewMemRef(2), i);
    DisposeMemRef(5);
    EXPECT_FALSE(IsMemRefInUse(5));
    // The search goes on from the last reference handed out, 10, so entry 5 is passed over
    // although it is free.
    EXPECT_EQ(NewMemRef(2), 11);
    for (int i = 12; i <= 200; i++) ASSERT_EQ(NewMemRef(2), i);
    EXPECT_EQ(NewMemRef(2), 5); // the search wrapped round to the free entry; no growth was needed
    EXPECT_EQ(GetMemRefTableCapacity(), 200);
    EXPECT_EQ(CountLiveMemRefs(), 200);
}

TEST_F(MemRefTest, ReferenceWithoutBlockNamesNothing) {
    MemRef freed = MakeRef("abc");
    DisposeMemRef(freed);
    // Four ways to name nothing: zero, a disposed reference, an unused entry inside the 200 of the
    // table, and a number outside the table.
    for (MemRef ref : {MemRef(0), freed, MemRef(150), MemRef(60000)}) {
        EXPECT_EQ(LockMemRef(ref), nullptr) << ref;
        EXPECT_EQ(GetMemRefSize(ref), 0u) << ref;
        EXPECT_EQ(SetMemRefSize(ref, 10), -1) << ref;
        EXPECT_EQ(InsertMemRefBytes(ref, "x", 0, 1), -1) << ref;
        EXPECT_EQ(GetMemRefGlobal(ref), nullptr) << ref;
        // Neither call returns a status to check. The live count of 0 after the loop shows that
        // they did not disturb the table's bookkeeping.
        DisposeMemRef(ref);
        UnlockMemRef(ref);
    }
    EXPECT_EQ(CountLiveMemRefs(), 0);
    MemRef variable = MakeRef("abc");
    DisposeMemRefAndClear(&variable);
    EXPECT_EQ(variable, 0);
    // The variable already holds 0, so a repeated dispose is harmless and the count is not lowered
    // twice.
    DisposeMemRefAndClear(&variable);
    EXPECT_EQ(CountLiveMemRefs(), 0);
}

enum class Edit { InsertBytes, Delete, Cut, Replace, Append, Insert, InsertPadded };

// One edit on a fresh target "ABCDEFGH", whose valid offsets run from 0 to 8, with 8 meaning the
// end. A refused edit lists the unchanged target.
struct EditCase {
    Edit edit;
    uint32_t offset,
        count; // count: bytes of the range (Delete, Cut, Replace) or inserted from source (InsertBytes)
    // InsertBytes passes this pointer directly; Replace, Append and the two Insert kinds use the
    // block that the test makes from it.
    const char *source;
    int status;         // for Cut: 1 when a block is cut, 0 when refused
    const char *target; // the target afterwards ('?' any byte)
    const char *cut;
};

// Brings the differing signatures to one status. CutMemRefBytes returns a reference, so it is
// turned into 1 or 0 and the block goes out through cut. Note the argument order: AppendMemRef
// takes the source first, InsertMemRef and ReplaceMemRefBytes the target first.
int RunEdit(const EditCase &c, MemRef target, MemRef source, MemRef *cut) {
    switch (c.edit) {
    case Edit::InsertBytes: return InsertMemRefBytes(target, c.source, c.offset, c.count);
    case Edit::Delete: return DeleteMemRefBytes(target, c.offset, c.count);
    case Edit::Cut: *cut = CutMemRefBytes(target, c.offset, c.count); return *cut != 0 ? 1 : 0;
    case Edit::Replace: return ReplaceMemRefBytes(target, source, c.offset, c.count);
    case Edit::Append: return AppendMemRef(source, target);
    case Edit::Insert: return InsertMemRef(target, source, c.offset, false);
    case Edit::InsertPadded: return InsertMemRef(target, source, c.offset, true);
    }
    // Matches no status in the table, so an Edit value without a case here fails its test.
    return -2;
}

TEST_F(MemRefTest, ByteRangeEdits) {
    // Offset 8 is the end of the data and valid for inserting; 9 is refused. A range must end by
    // 8, so deleting 3 bytes at 6 fails since 6 + 3 = 9. In the wrapping cases a 32-bit sum comes
    // out small, 7 + 0xFFFFFFFF = 6 and 0xFFFFFFFF + 2 = 1, so comparing the plain sum with the
    // size would let them pass. Padding rounds an odd source up to an even length: 3 bytes take 4,
    // 1 takes 2, and 4 stay 4.
    const EditCase cases[] = {
        {Edit::InsertBytes, 0, 3, "xyz", 0, "xyzABCDEFGH", nullptr},
        {Edit::InsertBytes, 3, 3, "xyz", 0, "ABCxyzDEFGH", nullptr},
        {Edit::InsertBytes, 8, 3, "xyz", 0, "ABCDEFGHxyz", nullptr},
        {Edit::InsertBytes, 2, 0, "xyz", 0, "ABCDEFGH", nullptr},
        {Edit::InsertBytes, 9, 3, "xyz", -1, "ABCDEFGH", nullptr},
        {Edit::Delete, 2, 3, "", 0, "ABFGH", nullptr},
        {Edit::Delete, 0, 8, "", 0, "", nullptr},
        {Edit::Delete, 8, 0, "", 0, "ABCDEFGH", nullptr},
        {Edit::Delete, 6, 3, "", -1, "ABCDEFGH", nullptr},
        {Edit::Delete, 7, 0xFFFFFFFF, "", -1, "ABCDEFGH", nullptr}, // offset + count wraps round
        {Edit::Delete, 0xFFFFFFFF, 2, "", -1, "ABCDEFGH", nullptr},
        {Edit::Cut, 1, 3, "", 1, "AEFGH", "BCD"},
        {Edit::Cut, 0, 8, "", 1, "", "ABCDEFGH"},
        {Edit::Cut, 5, 4, "", 0, "ABCDEFGH", nullptr},
        {Edit::Replace, 2, 3, "xyz", 0, "ABxyzFGH", nullptr},
        {Edit::Replace, 2, 4, "xy", 0, "ABxyGH", nullptr},
        {Edit::Replace, 2, 3, "", 0, "ABFGH", nullptr},
        {Edit::Replace, 2, 1, "wxyz", 0, "ABwxyzDEFGH", nullptr},
        {Edit::Replace, 8, 0, "xy", 0, "ABCDEFGHxy", nullptr},
        {Edit::Replace, 7, 2, "xy", -1, "ABCDEFGH", nullptr},
        {Edit::Append, 0, 0, "xyz", 0, "ABCDEFGHxyz", nullptr},
        {Edit::Insert, 4, 0, "xyz", 0, "ABCDxyzEFGH", nullptr},
        {Edit::InsertPadded, 4, 0, "xyz", 0, "ABCDxyz?EFGH", nullptr},
        {Edit::InsertPadded, 4, 0, "wxyz", 0, "ABCDwxyzEFGH", nullptr},
        {Edit::InsertPadded, 8, 0, "x", 0, "ABCDEFGHx?", nullptr},
        {Edit::InsertPadded, 9, 0, "xyz", -1, "ABCDEFGH", nullptr},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "edit " << int(c.edit) << " at " << c.offset << " count "
                                        << c.count << " source \"" << c.source << "\"");
        MemRef target = MakeRef("ABCDEFGH");
        MemRef source = MakeRef(c.source);
        MemRef cut = 0;
        EXPECT_EQ(RunEdit(c, target, source, &cut), c.status);
        // Checked after refusals as well as successes, so a failed edit must leave the data, size
        // word and guard as they were.
        ExpectBlock(target, c.target);
        ExpectBlock(source, c.source);
        if (c.cut != nullptr) ExpectBlock(cut, c.cut);
        DisposeMemRef(target);
        DisposeMemRef(source);
        // Cases without a cut leave the variable at 0, which this call accepts.
        DisposeMemRefAndClear(&cut);
        EXPECT_EQ(CountLiveMemRefs(), 0);
    }
}

TEST_F(MemRefTest, ResizeKeepsDataAndZeroesGrowth) {
    MemRef ref = MakeRef("ABCDEF");
    void *locked = LockMemRef(ref);
    ASSERT_NE(locked, nullptr);
    // The block may move here, so the pointer taken above must not be used afterwards. It was
    // fetched just to have a lock outstanding during the resize.
    ASSERT_EQ(SetMemRefSize(ref, 12), 0);
    EXPECT_EQ(GlobalFlags(GetMemRefGlobal(ref)) & GMEM_LOCKCOUNT, 1u); // the lock outlives the resize
    UnlockMemRef(ref);
    ExpectBlock(ref, std::string("ABCDEF") + std::string(6, '\0')); // the old guard's place reads as zero
    // Shrinking to 8 puts the guard at bytes 8 to 11. Growing to 10 then takes bytes 8 and 9 into
    // the data, and they must read as zero, not as guard bytes.
    ASSERT_EQ(SetMemRefSize(ref, 8), 0);
    ASSERT_EQ(SetMemRefSize(ref, 10), 0);
    ExpectBlock(ref, std::string("ABCDEF") + std::string(4, '\0'));
    ASSERT_EQ(SetMemRefSize(ref, 3), 0);
    ExpectBlock(ref, "ABC");
}

// A caller may insert bytes it reached through a lock of the target itself; the resize moves the block.
TEST_F(MemRefTest, InsertFromInsideTheTarget) {
    // In the straddling case the source is "CDEF" at 2 to 5 and the gap opens at 4. Once the tail
    // has moved up by 4, "CD" is still at 2 but "EF" lies at 8, so the source has to be gathered
    // from both places. In the case above the gap, "FGH" moves as a whole from 5 to 8. The last
    // case would read 6 + 4 = 10 bytes out of 8.
    struct Case {
        uint32_t from, offset, count;
        int status;
        const char *target;
    } cases[] = {
        {0, 6, 2, 0, "ABCDEFABGH"},                                  // source below the insertion point
        {2, 4, 4, 0, "ABCDCDEFEFGH"},                                // source straddles it
        {5, 1, 3, 0, "AFGHBCDEFGH"},                                 // source above it
        {0, 8, 8, 0, "ABCDEFGHABCDEFGH"}, {6, 2, 4, -1, "ABCDEFGH"}, // reaches past the data
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " at " << c.offset << " count " << c.count);
        MemRef target = MakeRef("ABCDEFGH");
        auto *data = static_cast<const char *>(LockMemRef(target));
        // The pointer is into the target and may be stale once the call returns, so it is not used
        // again.
        EXPECT_EQ(InsertMemRefBytes(target, data + c.from, c.offset, c.count), c.status);
        UnlockMemRef(target);
        ExpectBlock(target, c.target);
        DisposeMemRef(target);
    }

    MemRef self = MakeRef("ABCDEFG");
    // Seven bytes go in at 2 with one pad byte, giving 7 + 8 = 15. The inserted copy must be the
    // text as it was before the gap was opened.
    EXPECT_EQ(InsertMemRef(self, self, 2, true), 0);
    ExpectBlock(self, "ABABCDEFG?CDEFG");
    DisposeMemRef(self);
    self = MakeRef("ABCD");
    // "BC" gives way to the whole old text: "A", then "ABCD", then "D", which is 4 - 2 + 4 = 6
    // bytes.
    EXPECT_EQ(ReplaceMemRefBytes(self, self, 1, 2), 0);
    ExpectBlock(self, "AABCDD");
    EXPECT_EQ(AppendMemRef(self, self), 0);
    ExpectBlock(self, "AABCDDAABCDD");
}

TEST_F(MemRefTest, RefusedAllocationLeavesBlocksUnchanged) {
    MemRef target = MakeRef("ABCDEFGH");
    MemRef source = MakeRef("xyz");
    // Made before both the count and the hook, so it belongs to the baseline and the hook cannot
    // refuse it.
    HGLOBAL plain = GlobalAlloc(GHND, 5);
    size_t globals = CountLiveGlobals();
    SetAllocationFailureHook(FailAll);

    EXPECT_EQ(SetMemRefSize(target, 100), -1);
    EXPECT_EQ(InsertMemRefBytes(target, "xyz", 2, 3), -1);
    EXPECT_EQ(InsertMemRef(target, source, 2, true), -1);
    EXPECT_EQ(AppendMemRef(source, target), -1);
    EXPECT_EQ(ReplaceMemRefBytes(target, source, 2, 1), -1);
    EXPECT_EQ(CutMemRefBytes(target, 1, 3), 0);
    MemRef variable = target;
    EXPECT_EQ(CopyMemRef(&variable), -1);
    // A failed copy leaves the caller's variable naming the original, so the reference is not
    // lost.
    EXPECT_EQ(variable, target);
    EXPECT_EQ(NewMemRef(4), 0);
    EXPECT_EQ(MemRefFromGlobal(plain), 0);
    EXPECT_EQ(GlobalFromMemRef(target), nullptr);
    // The refusals so far add up to a single error box; most of these functions report failure
    // just by their result.
    ASSERT_EQ(gErrorBoxes.size(), 1u);
    EXPECT_EQ(gErrorBoxes[0], "Quillion has run out of RAM memory");
    // Starts as a value that is not null, so a null afterwards must have been written by
    // NewLockedGlobal.
    HGLOBAL lockedBlock = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(NewLockedGlobal(&lockedBlock, 16), nullptr);
    EXPECT_EQ(lockedBlock, nullptr);

    ExpectBlock(target, "ABCDEFGH");
    ExpectBlock(source, "xyz");
    // The plain block was not entered in the table, so target and source are what is left.
    EXPECT_EQ(CountLiveMemRefs(), 2);
    EXPECT_EQ(CountLiveGlobals(), globals); // nothing was left allocated
    EXPECT_TRUE(gMessageBoxes.empty());

    // A shrink needs no memory: deleting still works, so a cut never loses its bytes after the copy is made.
    EXPECT_EQ(DeleteMemRefBytes(target, 1, 2), 0);
    // The hook was still refusing everything during that delete. Bytes 1 and 2, "BC", are gone.
    ExpectBlock(target, "ADEFGH");
    SetAllocationFailureHook(nullptr);
    GlobalFree(plain);
}

// The larger replace grows once, to the final size, and then cannot fail: one allowed allocation is enough.
TEST_F(MemRefTest, LargerReplaceNeedsOneAllocation) {
    MemRef target = MakeRef("ABCDEFGH");
    MemRef source = MakeRef("wxyz");
    // Set after both blocks exist, since making them would use up the allowance. The target goes
    // from 8 to 8 - 1 + 4 = 11 bytes in one step.
    gAllocationsAllowed = 1;
    SetAllocationFailureHook(FailAfterAllowed);
    EXPECT_EQ(ReplaceMemRefBytes(target, source, 2, 1), 0);
    SetAllocationFailureHook(nullptr);
    ExpectBlock(target, "ABwxyzDEFGH");
}

TEST_F(MemRefTest, TableThatCannotGrowShowsTheBoxAndRefuses) {
    for (int i = 1; i <= 200; i++) ASSERT_EQ(NewMemRef(4), i);
    size_t globals = CountLiveGlobals();
    // This is the size of the table after its next step, from 200 to 400 handles. Small blocks are
    // still granted, so NewMemRef gets its block and fails just at entering it in the table.
    gRefusedSize = 400 * sizeof(HGLOBAL);
    SetAllocationFailureHook(FailSize);
    EXPECT_EQ(NewMemRef(4), 0);
    HGLOBAL block = GlobalAlloc(GHND, 12);
    EXPECT_EQ(AddMemRef(block), 0);
    // A refused AddMemRef does not take the block over; it stays the caller's to free.
    GlobalFree(block);
    // One box for the refused NewMemRef and one for the refused AddMemRef.
    ASSERT_EQ(gMessageBoxes.size(), 2u);
    EXPECT_EQ(gMessageBoxes[0].text, "Couldn't resize MemRefs");
    EXPECT_EQ(gMessageBoxes[0].owner, nullptr);
    EXPECT_FALSE(gMessageBoxes[0].hasCaption);
    EXPECT_EQ(gMessageBoxes[0].type, MB_OK);
    EXPECT_EQ(GetMemRefTableCapacity(), 200);
    EXPECT_EQ(CountLiveMemRefs(), 200);
    EXPECT_EQ(CountLiveGlobals(), globals); // the new block was freed again

    SetAllocationFailureHook(nullptr);
    // The failed growth left the table usable: the same request now gets the next number.
    EXPECT_EQ(NewMemRef(4), 201);
    EXPECT_EQ(GetMemRefTableCapacity(), 400);
    ExpectBlock(1, std::string(4, '\0')); // blocks entered before the growth are still there
}

TEST_F(MemRefTest, AtMost32767BlocksExist) {
    // Size 0 keeps the blocks small while the table is filled to its limit.
    for (int i = 1; i <= 32767; i++) ASSERT_EQ(NewMemRef(0), i);
    // Steps of 200 reach 32600 and the next would be 32800, so the last one is cut short at the
    // limit.
    EXPECT_EQ(GetMemRefTableCapacity(), 32767);
    EXPECT_TRUE(gMessageBoxes.empty());
    size_t globals = CountLiveGlobals();
    EXPECT_EQ(NewMemRef(0), 0);
    EXPECT_EQ(CountLiveGlobals(), globals);
    ASSERT_EQ(gMessageBoxes.size(), 1u);
    EXPECT_EQ(gMessageBoxes[0].text, "Couldn't resize MemRefs");
    EXPECT_EQ(CountLiveMemRefs(), 32767);
    DisposeMemRef(100);
    // A full table can still hand out a freed entry, because that needs no growth.
    EXPECT_EQ(NewMemRef(0), 100);
}

TEST_F(MemRefTest, InitFailsWhenTheTableCannotBeAllocated) {
    // SetUp has already made a table, so it has to go before a first allocation can be tested.
    DisposeAllMemRefs();
    SetAllocationFailureHook(FailAll);
    EXPECT_EQ(InitMemRefs(), 0);
    EXPECT_FALSE(AreMemRefsInitialized());
    EXPECT_EQ(NewMemRef(4), 0);
    SetAllocationFailureHook(nullptr);
    // The failed attempt leaves nothing behind that would keep a later one from succeeding.
    EXPECT_EQ(InitMemRefs(), 1);
    EXPECT_TRUE(AreMemRefsInitialized());
}

TEST_F(MemRefTest, DisposeFreesLockedBlocks) {
    MemRef once = MakeRef("one");
    // Fetched while the reference is alive; after the dispose it gives no handle to test with.
    HGLOBAL onceBlock = GetMemRefGlobal(once);
    for (int i = 0; i < 3; i++) LockMemRef(once);
    DisposeMemRef(once);
    EXPECT_EQ(GlobalLock(onceBlock), nullptr); // the handle names nothing now
    EXPECT_EQ(CountLiveMemRefs(), 0);

    MemRef a = MakeRef("a"), b = MakeRef("bb"), c = MakeRef("ccc");
    LockMemRef(a);
    LockMemRef(a);
    LockMemRef(c);
    // The three blocks hold two locks, none and one, so freeing is tried with and without
    // outstanding locks.
    HGLOBAL blocks[] = {GetMemRefGlobal(a), GetMemRefGlobal(b), GetMemRefGlobal(c)};
    DisposeAllMemRefs();
    EXPECT_FALSE(AreMemRefsInitialized());
    EXPECT_EQ(CountLiveMemRefs(), 0);
    EXPECT_EQ(CountLiveGlobals(), liveGlobals);
    // GlobalSize returns 0 for a handle that names no block. A live block here would give 1, 2 or
    // 3.
    for (HGLOBAL block : blocks) EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(LockMemRef(a), nullptr);
}

TEST_F(MemRefTest, CopiesAreIndependent) {
    MemRef original = MakeRef("ABCDEFGH");
    MemRef copy = original;
    // CopyMemRef reads the reference in the variable and replaces it with that of the new block.
    // The original stays alive, and the caller then owns two blocks.
    ASSERT_EQ(CopyMemRef(&copy), 0);
    ASSERT_NE(copy, original);
    EXPECT_EQ(MemRefsEqual(original, copy), 1);
    ASSERT_EQ(ReplaceMemRefBytes(copy, MakeRef("z"), 0, 1), 0);
    EXPECT_EQ(MemRefsEqual(original, copy), 0);
    // With the original gone, the copy can be read correctly just because it has bytes of its own.
    DisposeMemRef(original);
    ExpectBlock(copy, "zBCDEFGH");
}

TEST_F(MemRefTest, EqualityNeedsSameSizeAndBytes) {
    struct Case {
        const char *a, *b;
        int equal;
    } cases[] = {{"ABC", "ABC", 1}, {"", "", 1}, {"ABC", "ABD", 0}, {"ABC", "ABCD", 0}, {"", "A", 0}};
    for (const Case &c : cases) {
        MemRef a = MakeRef(c.a), b = MakeRef(c.b);
        EXPECT_EQ(MemRefsEqual(a, b), c.equal) << c.a << " vs " << c.b;
        // Must hold for unequal results too, where a comparison could return early and forget its
        // lock.
        EXPECT_EQ(GlobalFlags(GetMemRefGlobal(a)) & GMEM_LOCKCOUNT, 0u);
        DisposeMemRef(a);
        DisposeMemRef(b);
    }
    MemRef a = MakeRef("A");
    // A reference of 0 equals no block, on either side, and the block that does exist must not be
    // left locked.
    EXPECT_EQ(MemRefsEqual(a, 0), 0);
    EXPECT_EQ(MemRefsEqual(0, a), 0);
    EXPECT_EQ(GlobalFlags(GetMemRefGlobal(a)) & GMEM_LOCKCOUNT, 0u);
}

TEST_F(MemRefTest, PlainSystemBlocks) {
    HGLOBAL plain = nullptr;
    auto *bytes = static_cast<char *>(NewLockedGlobal(&plain, 5));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(GlobalFlags(plain) & GMEM_LOCKCOUNT, 1u);
    std::memcpy(bytes, "hello", 5);
    // The source is still locked at this point, which does not keep it from being copied.
    MemRef ref = MemRefFromGlobal(plain); // the whole system size is copied
    ExpectBlock(ref, "hello");
    FreeLockedGlobal(plain, true);
    EXPECT_EQ(GlobalSize(plain), 0u);
    EXPECT_EQ(MemRefFromGlobal(plain), 0); // a freed handle is refused
    EXPECT_EQ(MemRefFromGlobal(nullptr), 0);

    HGLOBAL back = GlobalFromMemRef(ref);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(GlobalSize(back), 5u);
    auto *backBytes = static_cast<const char *>(GlobalLock(back));
    EXPECT_EQ(std::string(backBytes, 5), "hello");
    GlobalLock(back);
    // TRUE means that a lock remains: two were taken and one is released. FreeGlobalFully must
    // then free the block in spite of it.
    EXPECT_EQ(GlobalUnlock(back), TRUE);
    FreeGlobalFully(back);
    EXPECT_EQ(GlobalSize(back), 0u);
    // GlobalFree reports failure by returning the handle it was given, and success by returning
    // null.
    EXPECT_EQ(GlobalFree(back), back);
    EXPECT_EQ(GlobalUnlock(back), FALSE);
    FreeGlobalFully(nullptr);
    FreeLockedGlobal(nullptr, true);
}

TEST_F(MemRefTest, SystemBlockResize) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(block), "abcd", 4);
    GlobalUnlock(block);
    SetAllocationFailureHook(FailAll);
    // A refused resize gives null but leaves the old block valid. The result therefore goes into a
    // separate variable when it succeeds below, so the old handle would not be overwritten by a
    // null.
    EXPECT_EQ(GlobalReAlloc(block, 8, GMEM_MOVEABLE | GMEM_ZEROINIT), nullptr);
    EXPECT_EQ(GlobalSize(block), 4u);
    SetAllocationFailureHook(nullptr);
    HGLOBAL grown = GlobalReAlloc(block, 8, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(GlobalSize(grown), 8u);
    // GMEM_ZEROINIT clears just the added bytes, 4 to 7; the first four keep their data.
    EXPECT_EQ(std::memcmp(GlobalLock(grown), "abcd\0\0\0\0", 8), 0);
    GlobalUnlock(grown);
    GlobalFree(grown);
}

// The second allocation, after compacting, may still succeed; only when both fail is the user told.
TEST_F(MemRefTest, NewGlobalOrAlertTriesTwice) {
    gAllocationsAllowed = 0;
    // The old value is tested and then raised: the first call sees 0 and is refused, the second
    // sees 1 and gets its memory.
    SetAllocationFailureHook([](size_t) { return gAllocationsAllowed++ == 0; });
    HGLOBAL block = NewGlobalOrAlert(10);
    SetAllocationFailureHook(nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(gErrorBoxes.empty());
    GlobalFree(block);
}

// A deferred block is made once, by whatever first reaches its data, size or handle; asking whether it is
// alive, or disposing it, does not make it, and a reference handed out again never runs an old fill.
namespace {
int gFills = 0;
// Makes the block three bytes of the cookie's value. It resizes and locks the very reference being
// filled, and both are uses that trigger a fill, so the reference must have stopped being deferred
// before this runs or it would call itself without end.
void FillWithCookie(MemRef ref, uintptr_t cookie) {
    gFills++;
    SetMemRefSize(ref, 3);
    auto *p = static_cast<uint8_t *>(LockMemRef(ref));
    std::memset(p, int(cookie), 3);
    UnlockMemRef(ref);
}
} // namespace

TEST_F(MemRefTest, DeferredBlocksAreMadeOnceOnFirstUse) {
    // Three bytes of 7, the same as a fill with cookie 7 makes, so MemRefsEqual can prove later
    // that the fill really wrote its data.
    MemRef plain = NewMemRef(3);
    std::memset(LockMemRef(plain), 7, 3);
    UnlockMemRef(plain);
    // The uses are chosen to leave the contents alone: the resize asks for the 3 bytes already
    // there and the insert adds none, so the filled block still equals plain.
    struct Case {
        const char *use;
        std::function<void(MemRef)> reach;
    } cases[] = {
        {"lock", [](MemRef r) { LockMemRef(r), UnlockMemRef(r); }},
        {"size", [](MemRef r) { GetMemRefSize(r); }},
        {"resize", [](MemRef r) { SetMemRefSize(r, 3); }},
        {"handle", [](MemRef r) { GetMemRefGlobal(r); }},
        {"copy",
         [](MemRef r) {
             MemRef copy = r;
             CopyMemRef(&copy);
             DisposeMemRef(copy);
         }},
        {"compare", [plain](MemRef r) { MemRefsEqual(plain, r); }},
        {"insert into", [](MemRef r) { InsertMemRefBytes(r, "x", 0, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.use);
        gFills = 0;
        MemRef ref = NewDeferredMemRef(&FillWithCookie, 7);
        ASSERT_NE(ref, 0);
        // These questions must be answered from the table alone, which the fill count of 0 after
        // them confirms.
        EXPECT_TRUE(IsMemRefInUse(ref));
        EXPECT_TRUE(IsMemRefDeferredBy(ref, &FillWithCookie, 7));
        EXPECT_EQ(GetMemRefFillCookie(ref, &FillWithCookie), 7u);
        EXPECT_EQ(gFills, 0);
        c.reach(ref);
        // Checked before the comparison below, because that comparison would itself fill a block
        // that was still deferred.
        EXPECT_EQ(gFills, 1);
        EXPECT_FALSE(IsMemRefDeferred(ref));
        EXPECT_EQ(MemRefsEqual(plain, ref), 1);
        EXPECT_EQ(gFills, 1);
        DisposeMemRef(ref);
    }
    gFills = 0;
    // Taken as a baseline, so the test does not depend on how many deferred blocks exist already.
    int32_t deferred = CountDeferredMemRefs();
    MemRef dropped = NewDeferredMemRef(&FillWithCookie, 9);
    EXPECT_EQ(CountDeferredMemRefs(), deferred + 1);
    DisposeMemRef(dropped);
    EXPECT_EQ(CountDeferredMemRefs(), deferred);
    // The reference comes back round to a plain block: nothing is filled.
    for (int i = 0; i < GetMemRefTableCapacity() * 2; i++) {
        MemRef ref = NewMemRef(1);
        if (ref == dropped) {
            EXPECT_EQ(GetMemRefSize(ref), 1u);
            break;
        }
        DisposeMemRef(ref);
    }
    EXPECT_EQ(gFills, 0);
}

// BlockMove takes the source first and the target second, the reverse of memcpy. Moving "012345"
// from 0 to 2 must give "01" + "012345" + "89"; a plain forward copy would overwrite bytes 2 to 5
// before reading them.
TEST(ByteRoutines, BlockMoveHandlesOverlapBothWays) {
    struct Case {
        int from, to, count;
        const char *result;
    } cases[] = {
        {0, 2, 6, "0101234589"}, // destination above the source, overlapping
        {2, 0, 6, "2345676789"}, // destination below
        {0, 6, 3, "0123450129"}, // apart
        {3, 3, 4, "0123456789"}, {0, 5, 0, "0123456789"},
    };
    for (const Case &c : cases) {
        char buffer[11] = "0123456789";
        BlockMove(buffer + c.from, buffer + c.to, uint32_t(c.count));
        EXPECT_STREQ(buffer, c.result) << c.from << " -> " << c.to;
    }
    char buffer[6] = "abcde";
    FillBytes(buffer + 1, 'x', 3);
    EXPECT_STREQ(buffer, "axxxe");
    ZeroBytes(buffer + 2, 3);
    // Compared by length, since a string comparison would stop at the first zero. The last of the
    // three zeroed bytes replaces the "e".
    EXPECT_EQ(std::memcmp(buffer, "ax\0\0\0", 6), 0);
}

} // namespace
