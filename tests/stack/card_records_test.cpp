// Card records: a hand-built card read into its in-memory form and written back byte for byte; the head
// conversions as involutions that leave the unconverted bytes alone; the stack header; background kind 2;
// names under Mac conventions; and damaged cards, which are refused without reading out of bounds.
#include "core/files.h"
#include "core/memref.h"
#include "core/strings.h"
#include "platform/byteorder.h"
#include "stack/action_records.h"
#include "stack/card_records.h"
#include "stack/record_fields.h"
#include "stack/stack_file_writer.h"
#include "stack/stack_format.h"
#include "stack/stored_path.h"
#include "tests/stack/stack_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <random>

namespace {
// Feeds stored cards, big-endian bytes built by the stack fixture, through SwapCardIn to get the
// in-memory form, checks fields there, and sends the result through WriteCard to compare the bytes
// that come out. On that path ToMemRef makes the block, ReadCard converts it and hands back a
// copy, and Write collects the output in a sink. Reading a card also records stack-wide state,
// such as a white first palette entry, which name and header conversions consult later. The damage
// tests start from one good card, break one place in it and look at the status.
MemRef ToMemRef(const std::vector<uint8_t> &bytes) {
    MemRef ref = NewMemRef(uint32_t(bytes.size()));
    if (ref && !bytes.empty()) {
        BlockMove(bytes.data(), LockMemRef(ref), uint32_t(bytes.size()));
        UnlockMemRef(ref);
    }
    return ref;
}

std::vector<uint8_t> Bytes(MemRef ref) {
    auto *p = static_cast<uint8_t *>(LockMemRef(ref));
    std::vector<uint8_t> v(p, p + GetMemRefSize(ref));
    UnlockMemRef(ref);
    return v;
}

std::string CString(const uint8_t *p) { return reinterpret_cast<const char *>(p); }

class CardRecords : public testing::Test {
protected:
    // Palette and Mac marks noted by one test's cards would change how the next test converts
    // names and writes the header, so they are reset. No path source is set either; a test that
    // needs a drive letter sets its own.
    void SetUp() override {
        ASSERT_EQ(InitMemRefs(), 1);
        ResetStackFormatState();
        SetStackFilePathSource(nullptr);
    }
    void TearDown() override { DisposeAllMemRefs(); }
    // Reads a stored card; 0 when conversion failed.
    std::vector<uint8_t> ReadCard(const std::vector<uint8_t> &stored, int16_t *status) {
        MemRef ref = ToMemRef(stored);
        *status = SwapCardIn(ref);
        // The size is asked after the conversion because turning a path into a path record can
        // change the size of the block. The bytes are handed back on failure too, so callers must
        // look at the status first.
        std::vector<uint8_t> memory = Bytes(ref);
        DisposeMemRef(ref);
        return memory;
    }
    // Returns whatever reached the sink, also when the writer fails partway; the status tells
    // whether the bytes are a whole card.
    std::vector<uint8_t> Write(const std::vector<uint8_t> &memory, int16_t *status) {
        CollectingSink out;
        *status = WriteCard(memory.data(), uint32_t(memory.size()), &out.sink);
        return out.bytes;
    }
};

TEST_F(CardRecords, EmptyCardIsHeaderAndEndMark) {
    StoredBytes stored = EmptyCard(1);
    ASSERT_EQ(stored.size(), kEmptyCardSize);
    int16_t status;
    std::vector<uint8_t> memory = ReadCard(stored.v, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadHost16(memory.data() + kCardIdOffset), 1);
    EXPECT_EQ(ReadHost16(memory.data() + kCardWidthOffset), 512);
    EXPECT_EQ(Write(memory, &status), stored.v);
    EXPECT_EQ(status, 0);
}

TEST_F(CardRecords, FullCardConvertsEveryPartAndWritesBackTheStoredBytes) {
    CardFixture f = FullCard();
    StoredBytes stored = f.card;
    // A nonzero value is planted here to show that reading drops it. Only this copy gets it:
    // f.card keeps its own value and serves as the expected output at the end.
    stored.put32(kCardAnswerRefOffset, 0x777);
    int16_t status;
    std::vector<uint8_t> m = ReadCard(stored.v, &status);
    ASSERT_EQ(status, 0);
    const uint8_t *card = m.data();
    EXPECT_EQ(ReadHost16(card + kCardBackgroundKindOffset), 1);
    EXPECT_EQ(ReadHost16(card + kCardFlagsOffset), 0x80);
    EXPECT_EQ(ReadBE32(card + 0x0C), 0xC0C1C2C3u) << "reserved bytes are never converted";
    EXPECT_EQ(ReadHost16(card + kCardCursorOffset), 14);
    EXPECT_EQ(ReadHost32(card + kCardAnswerRefOffset), 0u) << "a run-time reference from the file is dropped";

    // Background: header in machine order, colour table still big-endian, the prefix counts converted.
    const uint8_t *block = card + kCardHeaderSize;
    EXPECT_EQ(ReadHost32(block + kBackgroundBlockSizeOffset), 62u);
    EXPECT_EQ(ReadHost16(block + kBackgroundFlagsOffset), kPadFlag);
    // The table starts 24 bytes into the block; its 8-byte head and a 2-byte field of the entry
    // come before the first colour component, hence + 10. White there is what the two checks
    // further down report.
    EXPECT_EQ(ReadBE16(block + 24 + 10), 0xFFFF);
    // One 8-byte entry follows the table's 8-byte head, so the picture data begins at 24 + 16 =
    // 40. Its prefix holds counts at + 4 and + 12, which are converted, next to fill words, which
    // are not.
    EXPECT_EQ(ReadHost32(block + 40 + 4), 3u);
    EXPECT_EQ(ReadHost32(block + 40 + 12), 5u);
    EXPECT_EQ(ReadBE32(block + 40), 0x11223344u) << "fill words are raw pixels";
    EXPECT_TRUE(IsPaletteWhiteFirst());
    EXPECT_TRUE(IsMacOriginStack());

    // Graphic object: rectangle reordered, trailing width taken from the rectangle, path record.
    const uint8_t *g = card + f.graphic;
    // The stored order is top, left, bottom, right and memory has left, top, right, bottom, so the
    // stored 10, 20, 110, 220 reads 20, 10, 220, 110 here.
    EXPECT_EQ(ReadHost16Signed(g + kItemRectOffset), 20);      // left
    EXPECT_EQ(ReadHost16Signed(g + kItemRectOffset + 2), 10);  // top
    EXPECT_EQ(ReadHost16Signed(g + kItemRectOffset + 4), 220); // right
    EXPECT_EQ(ReadHost16Signed(g + kItemRectOffset + 6), 110); // bottom
    uint32_t graphicLength = ReadHost32(g + kItemLengthOffset);
    EXPECT_EQ(graphicLength, 122u);
    EXPECT_EQ(CString(g + kGraphicHeadSize), "C:\\Pics\\logo.bmp");
    StoredPathParts parts;
    ASSERT_TRUE(ParsePathRecord(g + kGraphicHeadSize, 33, &parts));
    EXPECT_EQ(CString(g + kGraphicHeadSize + parts.nameOffset), "logo.bmp");
    // Counted back from the end: 122 less the pad byte and the 8-byte block is 113, right behind
    // the path record at 80 + 33. The width found there is the rectangle's 220 - 20 = 200, not the
    // stored one.
    const uint8_t *trailer = g + graphicLength - 1 - 8;
    EXPECT_EQ(ReadHost16(trailer), 200);
    EXPECT_EQ(ReadHost16(trailer + 2), 25);

    // Text object: both block heads converted, the first block's path turned into a record.
    const uint8_t *t = card + f.text;
    const uint8_t *first = t + kTextHeadSize;
    EXPECT_EQ(ReadHost16(first + kTextBlockTagOffset), kTextBlockTag);
    EXPECT_EQ(ReadHost32(first + kTextBlockTextLengthOffset), 33u);
    EXPECT_EQ(CString(first + kTextBlockHeadSize), "C:\\Docs\\read.txt");
    const uint8_t *second = first + ReadHost32(first + kTextBlockSizeOffset);
    EXPECT_EQ(ReadHost16(second + kTextBlockCardIdOffset), 7);
    EXPECT_EQ(ReadHost16(second + kTextBlockFlagsOffset), kPadFlag);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(second + 16), 5), "Hello");
    EXPECT_EQ(ReadHost16(t + kTextActionOffset), 9);

    // Button: name in the Windows character set, font size kept as stored, entries converted.
    const uint8_t *b = card + f.button;
    // This is the fourth character, since the field opens with a length byte. It is converted
    // because the card's own background, read before the button, has a white first palette entry.
    EXPECT_EQ(b[kButtonNameOffset + 4], 0xE9);
    EXPECT_EQ(ReadHost16(b + kButtonFontSizeOffset), 10);
    // The stored 10 stays in the field so that writing gives it back; the getter works out 10 * 72
    // / 96 = 7.5 and rounds up to 8.
    EXPECT_EQ(GetButtonFontSize(b), 8); // 10 pixels at 96 dpi
    const uint8_t *link = card + f.EntryAt(kEntryStackLink);
    EXPECT_EQ(CString(link + kEntryHeadSize), "C:\\Stacks\\intro.stk");
    const uint8_t *launch = card + f.EntryAt(kEntryLaunch, 1);
    EXPECT_EQ(ReadHost32(launch + kLaunchFirstPathSizeOffset), 29u);
    // The second path has no offset of its own: it starts where the first path's 29 bytes end, so
    // that size must be right after a conversion that can change path lengths.
    EXPECT_EQ(CString(launch + kEntryHeadSize + 29), "C:\\Docs\\a.txt");
    EXPECT_EQ(ReadHost16(launch + kEntryFlagsOffset), kPadFlag);
    const uint8_t *frames = card + f.EntryAt(kEntryAnimation);
    EXPECT_EQ(ReadHost16(frames + kFrameCountOffset), 2);
    EXPECT_EQ(ReadHost32(frames + kFirstFrameOffset + 8), 14u);
    const uint8_t *sprite = card + f.EntryAt(kEntryAnimation, 1);
    EXPECT_EQ(ReadBE32(sprite + kEntryHeadSize), kSpriteMagic);
    const uint8_t *laser = card + f.EntryAt(kEntryLaserdisc);
    EXPECT_EQ(ReadHost32(laser + kEntryLengthOffset), 100u);
    EXPECT_EQ(ReadHost16(laser + 0x12), 0x1190);
    const uint8_t *shape = card + f.EntryAt(kEntryShape);
    EXPECT_EQ(ReadHost16(shape + 0x20), 0x1300);
    EXPECT_EQ(ReadHost16(shape + 0x24), 0);
    EXPECT_EQ(ReadHost16(shape + 0x26), 0);
    const uint8_t *sound = card + f.EntryAt(kEntrySoundFile);
    EXPECT_EQ(ReadHost16(sound + 0x04), 1) << "kind 82 converts the u16 at 0x04";
    EXPECT_EQ(ReadBE16(sound + 0x06), 2) << "and leaves the rest of the rectangle's bytes";
    EXPECT_EQ(ReadHost16(sound + 0x10), 0x0820);

    // Unknown kind: head converted, the rest as it was.
    const uint8_t *u = card + f.unknown;
    EXPECT_EQ(ReadHost16(u + kItemKindOffset), 200);
    EXPECT_EQ(ReadHost16(u + kItemFlagsOffset), 0x2016);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(u + 24), 4), "raw!");

    // Written back: the stored bytes, but for the trailing width now taken from the rectangle.
    std::vector<uint8_t> before = m;
    std::vector<uint8_t> written = Write(m, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(m, before) << "writing never changes the card in memory";
    StoredBytes expected = f.card;
    // Offset 122 - 1 - 8 is the trailing block's first field. Reading replaced its stored width
    // with the rectangle's 200 and the writer passes that on, the one place where the output
    // differs from f.card.
    expected.put16(f.graphic + 122 - 1 - 8, 200);
    EXPECT_EQ(written, expected.v);
}

TEST_F(CardRecords, PathsOfMacVolumesResizeItemsAndReadBackAfterSaving) {
    // The stack's own path supplies the drive: with the stack on D:, the volume name at the front
    // of the path gives way to that drive, and 18 characters become 16.
    SetStackFilePathSource([] { return "D:\\Work\\s.stk"; });
    StoredBytes c = CardHead(5, 0);
    StoredBytes path = StoredPath("Disk:Pics:logo.bmp", "logo.bmp"); // "Disk:" becomes "D:\": 2 bytes fewer
    c.u16(16).u16(1).rect(0, 0, 10, 10).u32(80 + path.size()).zeros(6).u16(0x40).zeros(0x3C - 0x18);
    c.u32(0).zeros(16).bytes(path);
    FinishCard(&c);
    int16_t status;
    std::vector<uint8_t> m = ReadCard(c.v, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(m.size(), c.v.size() - 2);
    EXPECT_EQ(ReadHost32(m.data() + kCardHeaderSize + kItemLengthOffset), 80 + path.size() - 2);
    EXPECT_EQ(CString(m.data() + kCardHeaderSize + 80), "D:\\Pics\\logo.bmp");
    // The written card holds the Windows path, so its bytes differ from the ones first read; what
    // must hold is that reading them again gives the same memory form.
    std::vector<uint8_t> written = Write(m, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadBE32(written.data() + kCardLengthOffset), written.size());
    std::vector<uint8_t> again = ReadCard(written, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(again, m);
}

TEST_F(CardRecords, AlternateBackgroundKindIsReadAndWrittenWithItsBlock) {
    StoredBytes stored = AlternateBackgroundCard();
    int16_t status;
    std::vector<uint8_t> m = ReadCard(stored.v, &status);
    ASSERT_EQ(status, 0);
    uint32_t first;
    // Items begin behind the background block, here 30 bytes long, and the finder must skip that
    // block for this kind too, or it would take background bytes for an item. FieldOrder::Memory
    // tells it that the fields are already converted.
    ASSERT_TRUE(LocateFirstItem(m.data(), uint32_t(m.size()), FieldOrder::Memory, &first));
    EXPECT_EQ(first, kCardHeaderSize + 30);
    EXPECT_EQ(ReadHost16(m.data() + first), 201);
    EXPECT_EQ(Write(m, &status), stored.v);
    EXPECT_EQ(status, 0);
}

TEST_F(CardRecords, WriterCountsExactlyTheBytesItWrites) {
    // Bytes left after the end mark are not part of the card: the length written says so.
    StoredBytes stored = EmptyCard(4);
    stored.zeros(6);
    // The length field is raised to cover the 6 extra bytes, so the card is consistent as read;
    // the writer then stops at the end mark and states the shorter length.
    stored.put32(kCardLengthOffset, stored.size());
    int16_t status;
    std::vector<uint8_t> m = ReadCard(stored.v, &status);
    ASSERT_EQ(status, 0);
    std::vector<uint8_t> written = Write(m, &status);
    EXPECT_EQ(written, EmptyCard(4).v);
    EXPECT_EQ(StoredCardLength(m.data(), uint32_t(m.size())), kEmptyCardSize);
}

TEST_F(CardRecords, WriteFailureStopsTheCard) {
    CardFixture f = FullCard();
    int16_t status;
    std::vector<uint8_t> m = ReadCard(f.card.v, &status);
    ASSERT_EQ(status, 0);
    for (int failing : {0, 1, 5, 20}) {
        CollectingSink out;
        // The sink refuses the write that follows failAfter good ones: with 5, five succeed and
        // the sixth fails, so a writer that stops at once has made 6 calls.
        out.failAfter = int16_t(failing);
        EXPECT_EQ(WriteCard(m.data(), uint32_t(m.size()), &out.sink), -1) << failing;
        EXPECT_EQ(out.writes, failing + 1) << "nothing is written after the failure";
    }
}

// Because a second swap undoes the first, one function can serve both reading and writing. The
// ranges listed are bytes the swap must leave alone, with the end not included: {0x1C, 0x30}
// covers 0x1C to 0x2F.
TEST_F(CardRecords, HeadConversionsAreInvolutionsThatLeaveOtherBytesAlone) {
    struct Case {
        const char *name;
        std::function<void(uint8_t *)> swap;
        uint32_t size;
        std::vector<std::pair<uint32_t, uint32_t>> untouched; // [from, to)
    } cases[] = {
        {"stack header", SwapStackHeader, 128, {{0x1C, 0x30}, {0x50, 0x80}}},
        {"card header", SwapCardHeader, 96, {{0x0C, 0x10}, {0x18, 0x30}, {0x3A, 0x60}}},
        {"background", SwapBackgroundHeader, 24, {{0x04, 0x0A}, {0x14, 0x18}}},
        {"item head", SwapItemHeader, 24, {{0x10, 0x16}}},
        {"graphic head",
         SwapGraphicHeader,
         80,
         {{0x00, 0x10}, {0x16, 0x18}, {0x1A, 0x1C}, {0x26, 0x36}, {0x40, 0x4A}, {0x4C, 0x50}}},
        {"text head",
         SwapTextHeader,
         128,
         {{0x00, 0x10}, {0x16, 0x18}, {0x48, 0x58}, {0x5A, 0x66}, {0x6A, 0x80}}},
        {"text block head", SwapTextBlockHeader, 16, {}},
        {"button head",
         SwapButtonHeader,
         136,
         {{0x00, 0x10}, {0x16, 0x18}, {0x1C, 0x3C}, {0x48, 0x4A}, {0x5A, 0x88}}},
        {"frame list", SwapFrameListHeader, 18, {{14, 18}}},
        {"rectangle", SwapMacRect, 8, {}},
        {"entry 59", [](uint8_t *e) { SwapEntryHeader(e, 59); }, 32, {{0x0C, 0x10}, {0x18, 0x20}}},
        {"entry 82",
         [](uint8_t *e) { SwapEntryHeader(e, 82); },
         32,
         {{0x02, 0x04}, {0x06, 0x10}, {0x12, 0x16}, {0x1A, 0x20}}},
        {"entry 119", [](uint8_t *e) { SwapEntryHeader(e, 119); }, 32, {{0x0C, 0x12}, {0x1A, 0x20}}},
        {"entry 130", [](uint8_t *e) { SwapEntryHeader(e, 130); }, 32, {{0x00, 0x16}, {0x18, 0x20}}},
        {"entry 129", [](uint8_t *e) { SwapEntryHeader(e, 129); }, 32, {{0x0C, 0x16}, {0x18, 0x20}}},
    };
    std::mt19937 random(7);
    for (const Case &c : cases) {
        std::vector<uint8_t> original(c.size);
        for (uint8_t &byte : original) byte = uint8_t(random());
        std::vector<uint8_t> once = original;
        c.swap(once.data());
        // Without this check a swap that does nothing would pass both of the others.
        EXPECT_NE(once, original) << c.name;
        for (auto [from, to] : c.untouched)
            for (uint32_t i = from; i < to; i++) EXPECT_EQ(once[i], original[i]) << c.name << " byte " << i;
        std::vector<uint8_t> twice = once;
        c.swap(twice.data());
        EXPECT_EQ(twice, original) << c.name;
    }
}

TEST_F(CardRecords, StackHeaderKeepsPasswordAndFillsTheSavedFields) {
    StoredBytes h;
    h.u16(1).u16(0).u16(9).u16(0).u16(5).u16(30).u16(40).u16(0).u16(8);
    // Padding runs to 0x1C, so the password starts at 0x20 and takes 16 bytes: the word, its zero
    // and the 9 bytes behind it. Those leftover bytes have to survive the round trip.
    h.zeros(0x1C - h.size()).u32(0x01020304);
    h.text("secret").u8(0).text("old!tail!").zeros(0x30 - 0x20 - 16); // bytes after the terminator kept
    h.u16(2).u16(5).u16(0).u16(1).u16(640).u16(480).u32(999).u32(7).u32(42).u16(1).u16(2).u16(3).u16(4);
    for (int i = 0; i < 48; i++) h.u8(uint8_t(i));
    ASSERT_EQ(h.size(), kStackHeaderSize);
    std::vector<uint8_t> m = h.v;
    SwapStackHeaderIn(m.data());
    EXPECT_FALSE(IsMacOriginStack());
    EXPECT_EQ(ReadHost16(m.data() + kStackCardWidthOffset), 640);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.data() + kStackPasswordOffset), 16),
              std::string("secret\0old!tail!", 16));

    CollectingSink plain;
    // The card count and the three resource fields are taken from the arguments, not from the
    // header in memory; the remaining bytes must come out as they were stored.
    ASSERT_EQ(WriteStackHeader(m.data(), 3, 5000, 0, 1, &plain.sink), 0);
    StoredBytes expected = h;
    expected.put16(kStackCardCountOffset, 3);
    expected.put32(kStackResourceOffsetOffset, 5000);
    expected.put32(kStackResourceCountOffset, 0);
    expected.put32(kStackResourceSeedOffset, 1);
    EXPECT_EQ(plain.bytes, expected.v);

    // A white first palette entry marks the stack as keeping Mac conventions, in memory too.
    NoteBackgroundColorTable(FullCard().card.v.data() + kCardHeaderSize + 24, 16);
    CollectingSink marked;
    ASSERT_EQ(WriteStackHeader(m.data(), 3, 5000, 0, 1, &marked.sink), 0);
    EXPECT_EQ(ReadBE16(marked.bytes.data() + kStackFlagsOffset), kStackFlagMacConventions);
    // Writing also sets the flag in the caller's header, so m is changed by this call.
    EXPECT_EQ(ReadHost16(m.data() + kStackFlagsOffset), kStackFlagMacConventions);
}

TEST_F(CardRecords, NamesChangeCharacterSetOnlyUnderMacConventions) {
    struct Case {
        bool headerFlag;
        const char *colorTableFirst; // "white", "black" or none
        uint8_t expected;
    } cases[] = {
        {false, nullptr, 0x8E},
        {true, nullptr, 0xE9},
        {false, "white", 0xE9},
        {false, "black", 0x8E},
    };
    for (const Case &c : cases) {
        // State from an earlier row must go, or a white entry noted there would still make the
        // "black" row convert.
        ResetStackFormatState();
        SetStackMacFlag(c.headerFlag);
        if (c.colorTableFirst) {
            StoredBytes table;
            uint16_t v = std::string(c.colorTableFirst) == "white" ? 0xFFFF : 0;
            table.u32(0).u16(0).u16(0).u16(0).u16(v).u16(v).u16(v);
            NoteBackgroundColorTable(table.v.data(), table.size());
        }
        // The count byte is 3 and 0x8E is the last character: e with an acute accent in Mac Roman,
        // which is 0xE9 in the Windows character set. Either the header flag or a white first
        // entry is enough to convert it.
        uint8_t name[16] = {3, 'C', 'a', 0x8E};
        ConvertNameIn(name, sizeof name);
        EXPECT_EQ(name[3], c.expected) << c.headerFlag << " " << (c.colorTableFirst ? c.colorTableFirst : "");
        ConvertNameOut(name, sizeof name);
        EXPECT_EQ(name[3], 0x8E);
    }
    // Every byte survives the round trip, and a damaged count stays inside its field.
    SetStackMacFlag(true);
    uint8_t all[257];
    all[0] = 255;
    for (int i = 1; i <= 255; i++) all[i] = uint8_t(i);
    uint8_t copy[257];
    std::memcpy(copy, all, sizeof all);
    ConvertNameIn(copy, 256);
    ConvertNameOut(copy, 256);
    EXPECT_EQ(std::memcmp(copy, all, sizeof all), 0);
    // The count claims 200 characters but the field is 3 bytes long, count included, so conversion
    // has to stop after index 2 and leave index 3 alone.
    uint8_t shortField[4] = {200, 0x8E, 0x8E, 0x8E};
    ConvertNameIn(shortField, 3);
    EXPECT_EQ(shortField[3], 0x8E);
}

// An entry that lies inside its block but cannot be converted costs nothing but itself: the card reads,
// the entry is kept as it was stored (no code acts on it) and the card is written back byte for byte.
TEST_F(CardRecords, EntriesThatCannotBeConvertedAreKeptAsStored) {
    CardFixture f = FullCard();
    uint32_t b = f.button;
    uint32_t launch = f.EntryAt(kEntryLaunch), frames = f.EntryAt(kEntryAnimation);
    // One case stores the kept mark itself as the kind. It has to be kept like the others, so that
    // its own value is what the writer puts back.
    struct Case {
        const char *what;
        std::function<void(StoredBytes &)> damage;
        uint32_t entry; // where the damaged entry starts
    } cases[] = {
        {"first path past its entry", [&](StoredBytes &c) { c.put32(launch + 0x12, 1000); }, launch},
        {"first path empty", [&](StoredBytes &c) { c.put32(launch + 0x12, 0); }, launch},
        {"frame size past its data", [&](StoredBytes &c) { c.put32(frames + 0x32 + 8, 500); }, frames},
        {"frame size 0", [&](StoredBytes &c) { c.put32(frames + 0x32 + 8, 0); }, frames},
        {"frame count past the data", [&](StoredBytes &c) { c.put16(frames + 0x28, 0xFFFF); }, frames},
        {"a stored kind that is the kept mark", [&](StoredBytes &c) { c.put16(launch, kEntryKeptAsStored); },
         launch},
        {"shape entry too short",
         [&](StoredBytes &c) {
             // the entry loses its data; the button's total follows, so only the entry is wrong
             uint32_t shape = f.EntryAt(kEntryShape);
             // The entry is cut down to its 32-byte head: its length is set, the 12 bytes behind
             // the head are removed, and the button's total drops by the same 12. Both length
             // fields lie before the gap, so their offsets hold, and the items that follow still
             // line up.
             c.put32(shape + 0x0C, 32);
             c.v.erase(c.v.begin() + shape + 32, c.v.begin() + shape + 44);
             c.put32(b + 0x0C, ReadBE32(c.v.data() + b + 0x0C) - 12);
         },
         f.EntryAt(kEntryShape)},
    };
    int16_t status;
    std::vector<uint8_t> goodWritten = Write(ReadCard(f.card.v, &status), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(goodWritten.size(), f.card.v.size());
    for (const Case &c : cases) {
        StoredBytes card = f.card;
        c.damage(card);
        std::vector<uint8_t> memory = ReadCard(card.v, &status);
        ASSERT_EQ(status, 0) << c.what;
        bool kept = false;
        // The search does not rely on where the entry ends up in memory. It goes byte by byte for
        // the kept mark in host order with the entry's stored kind at kKeptKindOffset from it.
        // That kind is compared raw, because it is saved unconverted for the writer to put back.
        for (uint32_t at = kCardHeaderSize; at + 2 <= memory.size() && !kept; at++)
            kept = ReadHost16(memory.data() + at) == kEntryKeptAsStored &&
                   std::memcmp(memory.data() + at + kKeptKindOffset, card.v.data() + c.entry, 2) == 0;
        EXPECT_TRUE(kept) << c.what;
        std::vector<uint8_t> written = Write(memory, &status);
        ASSERT_EQ(status, 0) << c.what;
        // Written back at its stored size with the entry's stored bytes as they were, and read again alike.
        EXPECT_EQ(written.size(), card.v.size()) << c.what;
        EXPECT_EQ(ReadBE32(written.data() + kCardLengthOffset), written.size()) << c.what;
        uint32_t length = ReadBE32(card.v.data() + c.entry + kEntryLengthOffset);
        std::vector<uint8_t> entry(card.v.begin() + c.entry, card.v.begin() + c.entry + length);
        EXPECT_NE(std::search(written.begin(), written.end(), entry.begin(), entry.end()), written.end())
            << c.what;
        EXPECT_EQ(ReadCard(written, &status), memory) << c.what;
    }
}

// A good card with one field broken; each must be refused, never read out of bounds.
TEST_F(CardRecords, DamagedCardsAreRefused) {
    CardFixture f = FullCard();
    uint32_t g = f.graphic, t = f.text, b = f.button;
    // Offsets of the form 0x60 + n lie in the background header, behind the 96-byte card header.
    // The block is 62 bytes long: a colour table of 60 would end at 24 + 60 = 84, past the block,
    // while one of 30 ends at 54, inside it, but leaves 8 bytes for a 16-byte picture prefix.
    struct Case {
        const char *what;
        std::function<void(StoredBytes &)> damage;
    } cases[] = {
        {"item length 0", [&](StoredBytes &c) { c.put32(g + kItemLengthOffset, 0); }},
        {"item length past the card", [&](StoredBytes &c) { c.put32(g + kItemLengthOffset, 0xFFFFFF00); }},
        {"item shorter than its kind's head", [&](StoredBytes &c) { c.put32(b + kItemLengthOffset, 100); }},
        {"no end mark", [&](StoredBytes &c) { c.v.resize(c.size() - 4); }},
        {"end mark cut short", [&](StoredBytes &c) { c.v.resize(c.size() - 2); }},
        {"background past the card", [&](StoredBytes &c) { c.put32(0x60 + 0x0C, 0x7FFFFFFF); }},
        {"background below its header", [&](StoredBytes &c) { c.put32(0x60 + 0x0C, 10); }},
        {"colour table past the block", [&](StoredBytes &c) { c.put32(0x60 + 0x10, 60); }},
        {"picture prefix past the block", [&](StoredBytes &c) { c.put32(0x60 + 0x10, 30); }},
        {"trailing block past the item", [&](StoredBytes &c) { c.put32(g + 0x3C, 1000); }},
        {"trailing block without its head", [&](StoredBytes &c) { c.put32(g + 0x3C, 4); }},
        {"linked path count past the item", [&](StoredBytes &c) { c.v[g + 80] = 200; }},
        {"text length past its block", [&](StoredBytes &c) { c.put32(t + 128 + 8, 1000); }},
        {"text block past the item", [&](StoredBytes &c) { c.put32(t + 128 + 12, 5000); }},
        {"text block below its head", [&](StoredBytes &c) { c.put32(t + 128 + 12, 3); }},
        {"entry shorter than its head", [&](StoredBytes &c) { c.put32(b + 0x88 + 0x0C, 8); }},
        {"entry past the block", [&](StoredBytes &c) { c.put32(b + 0x88 + 0x0C, 5000); }},
        {"block total past the card", [&](StoredBytes &c) { c.put32(b + 0x0C, 0x10000000); }},
    };
    for (const Case &c : cases) {
        StoredBytes card = f.card;
        c.damage(card);
        int16_t status;
        ReadCard(card.v, &status);
        EXPECT_NE(status, 0) << c.what;
    }
    // Every cut of a good card is refused as well.
    for (uint32_t size = 0; size < f.card.size(); size++) {
        // Sizes run from 0 to one byte short of the whole card, so the cut falls once at each byte
        // of heads, data and end mark.
        std::vector<uint8_t> cut(f.card.v.begin(), f.card.v.begin() + size);
        int16_t status;
        ReadCard(cut, &status);
        EXPECT_NE(status, 0) << "cut at " << size;
    }
}

TEST_F(CardRecords, StackFileGetsWhatTheWritersWriteThroughTheBuffer) {
    CardFixture f = FullCard();
    MemRef card = ToMemRef(f.card.v);
    ASSERT_EQ(SwapCardIn(card), 0);
    StoredBytes header;
    header.u16(0).u16(0).u16(1).u16(0).u16(5).zeros(128 - 10);
    std::vector<uint8_t> memoryHeader = header.v;
    SwapStackHeaderIn(memoryHeader.data());
    CollectingSink expected;
    ASSERT_EQ(WriteStackHeader(memoryHeader.data(), 1, 128 + 1527, 0, 1, &expected.sink), 0);
    std::vector<uint8_t> memoryCard = Bytes(card);
    ASSERT_EQ(WriteCard(memoryCard.data(), uint32_t(memoryCard.size()), &expected.sink), 0);

    char path[MAX_PATH];
    ASSERT_TRUE(MakeTempFileName("qls", path));
    HFILE file = _lcreat(path, 0);
    ASSERT_NE(file, HFILE_ERROR);
    HGLOBAL buffer = NewWriteBuffer(8 + 100); // fills and empties several times inside the card
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(WriteStackHeader(memoryHeader.data(), 1, 128 + 1527, 0, 1, file, buffer), 0);
    EXPECT_EQ(WriteCard(card, file, buffer), 0);
    int32_t position;
    ASSERT_EQ(FileGetPos(file, &position), 0);
    // The tail of the output may still sit in the buffer at this point, and reading the file back
    // before this flush would then come up short.
    ASSERT_EQ(FlushWriteBuffer(buffer, true, file, FILE_BEGIN, &position), 0);
    // The 16 bytes of room beyond the expected length let surplus output show up; the vector is
    // then cut to what was read.
    std::vector<uint8_t> written(expected.bytes.size() + 16);
    _llseek(file, 0, FILE_BEGIN);
    written.resize(_lread(file, written.data(), UINT(written.size())));
    EXPECT_EQ(written, expected.bytes);
    _lclose(file);
    // A file that cannot be written stops the card with the file call's status.
    EXPECT_EQ(WriteCard(card, file, nullptr), -1);
    DisposeWriteBuffer(buffer);
    DeleteFilePath(path);
    DisposeMemRef(card);
}

// Damaged records in memory (another part of the program may have changed them): the writer refuses them.
TEST_F(CardRecords, DamagedRecordsInMemoryAreNotWritten) {
    CardFixture f = FullCard();
    int16_t status;
    std::vector<uint8_t> good = ReadCard(f.card.v, &status);
    ASSERT_EQ(status, 0);
    // Offsets taken from the stored card also hold in memory here, because the conversion leaves
    // this card's items where they were.
    uint32_t launch = f.EntryAt(kEntryLaunch), link = f.EntryAt(kEntryStackLink);
    struct Case {
        const char *what;
        // Fields are now in host order, hence WriteHost32. Filling 36 bytes behind the link
        // entry's 32-byte head with letters removes the zero that ends its path.
        std::function<void(std::vector<uint8_t> &)> damage;
    } cases[] = {
        {"first path past its entry", [&](auto &m) { WriteHost32(m.data() + launch + 0x12, 999); }},
        {"path record without terminator", [&](auto &m) { std::memset(m.data() + link + 32, 'x', 36); }},
        {"item length past the card", [&](auto &m) { WriteHost32(m.data() + f.text + 0x0C, 99999); }},
        {"entry length below its head", [&](auto &m) { WriteHost32(m.data() + link + 0x0C, 3); }},
        {"text block past the item", [&](auto &m) { WriteHost32(m.data() + f.text + 128 + 12, 9999); }},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> m = good;
        c.damage(m);
        Write(m, &status);
        EXPECT_NE(status, 0) << c.what;
    }
}
} // namespace
