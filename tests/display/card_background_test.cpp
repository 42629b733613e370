// Card background pictures: pictures compressed into the stored form and decoded back at every width and
// depth, the runs of one word that only the prefix keeps, fills whose counts are not whole words, damaged
// blocks that decode to nothing, the palette kept with a block, and graphic-object pictures from records.
#include "core/lzrw1.h"
#include "core/memref.h"
#include "display/card_background.h"
#include "display/dib.h"
#include "display/packbits.h"
#include "display/palette.h"
#include "display/palette_objects.h"
#include "platform/byteorder.h"
#include "platform/dialogs/dialogs.h"
#include "platform/graphics/graphics.h"
#include "platform/resources.h"
#include "resources/program_bundle.h"
#include "stack/card_operations.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"
#include "tests/support/stack_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

class CardBackground : public testing::Test {
protected:
    void SetUp() override {
        setenv("QL_DISPLAY_DEPTH", "32", 1);
        RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
        InitMemRefs();
        GraphicsInit();
        GetStackHooks() = StackHooks{};
        SetDialogResponder([](const DialogRequest &) { return IDOK; });
        ASSERT_EQ(CreateAppPalette(nullptr), 1);
        InstallCardBackgroundHooks();
    }
    void TearDown() override {
        ResetStackModel();
        GetStackHooks() = StackHooks{};
        FreePaletteObjects();
        SetDialogResponder(nullptr);
        DisposeAllMemRefs();
        unsetenv("QL_DISPLAY_DEPTH");
    }
};

uint8_t *Lock(MemRef ref) { return static_cast<uint8_t *>(LockMemRef(ref)); }

// A bottom-up picture whose every byte is a function of its row and column, rows padded with zeros.
MemRef PatternDib(int width, int height, int depth, int seed = 0) {
    MemRef dib = NewDib(RECT{0, 0, width, height}, depth);
    uint8_t *p = Lock(dib);
    uint32_t row = DibRowBytes(width, depth), used = uint32_t(width) * uint32_t(depth / 8);
    for (int y = 0; y < height; y++)
        for (uint32_t x = 0; x < used; x++) DibBits(p)[size_t(y) * row + x] = uint8_t(x * 7 + y * 13 + seed);
    UnlockMemRef(dib);
    return dib;
}

std::vector<uint8_t> Rows(MemRef dib) {
    uint8_t *p = Lock(dib);
    std::vector<uint8_t> bytes(DibBits(p),
                               DibBits(p) + DibImageBytes(DibWidth(p), DibHeight(p), DibBitCount(p)));
    UnlockMemRef(dib);
    return bytes;
}

// A new card of the open stack whose block holds the picture data, with a grey table of 16 entries.
MemRef StoreOnNewCard(StackBuilder &b, MemRef data) {
    MemRef card = GetCardById(b.AddCard());
    BuilderPicture grey{1, 1, {0}, 16, 8};
    std::vector<uint8_t> table = StackBuilder::BackgroundBlock(grey);
    uint32_t tableSize = ReadHost32(table.data() + kBackgroundColorTableSizeOffset);
    MemRef colors = NewMemRef(tableSize);
    std::memcpy(Lock(colors), table.data() + kBackgroundHeaderSize, tableSize);
    UnlockMemRef(colors);
    EXPECT_EQ(StoreBackgroundBlock(card, data, colors), 0);
    DisposeMemRef(colors);
    return card;
}

} // namespace

TEST_F(CardBackground, CompressedPicturesDecodeToTheSameRows) {
    for (int depth : {8, 16, 24, 32})
        for (int width : {15, 16, 17, 33}) {
            int height = 9;
            StackBuilder b{int16_t(width), int16_t(height), uint16_t(depth)};
            MemRef dib = PatternDib(width, height, depth);
            MemRef data = CompressDib(dib, false);
            ASSERT_NE(data, 0) << width << "x" << depth;
            MemRef card = StoreOnNewCard(b, data);
            MemRef decoded = DecodeBackground(card, depth, true, true);
            ASSERT_NE(decoded, 0) << width << "x" << depth;
            EXPECT_EQ(Rows(decoded), Rows(dib)) << width << "x" << depth;
            DisposeMemRef(decoded);
            DisposeMemRef(data);
            DisposeMemRef(dib);
        }
}

// Decoding into work memory kept from one picture to the next gives the bytes of a picture of its own with
// its rows top first (a negative height), at every width and whatever the work memory held before.
TEST_F(CardBackground, PicturesDecodedIntoWorkMemoryAreTheSameBytes) {
    std::vector<uint8_t> work(100000, 0xEE);
    for (int depth : {4, 8, 24})
        for (int width : {33, 15, 17, 16}) {
            int height = 7;
            StackBuilder b{int16_t(width), int16_t(height), uint16_t(depth)};
            MemRef dib = NewDib(RECT{0, 0, width, height}, depth);
            uint8_t *p = Lock(dib);
            uint32_t row = DibRowBytes(width, depth), used = (uint32_t(width) * uint32_t(depth) + 7) / 8;
            for (int y = 0; y < height; y++)
                for (uint32_t x = 0; x < used; x++) DibBits(p)[size_t(y) * row + x] = uint8_t(x * 7 + y * 13);
            UnlockMemRef(dib);
            MemRef data = CompressDib(dib, false);
            MemRef card = StoreOnNewCard(b, data);
            MemRef decoded = DecodeBackground(card, depth, true, true);
            ASSERT_NE(decoded, 0) << width << "x" << depth;
            ASSERT_EQ(DecodeBackgroundForScreenInto(card, depth, 32, work), 1) << width << "x" << depth;
            const uint8_t *q = Lock(decoded);
            std::vector<uint8_t> expected(q, q + GetMemRefSize(decoded));
            WriteLE32(expected.data() + kDibHeightOffset, uint32_t(-height));
            size_t bits = size_t(DibBits(q) - q);
            for (int y = 0; y < height; y++)
                std::memcpy(expected.data() + bits + size_t(y) * row,
                            DibBits(q) + size_t(height - 1 - y) * row, row);
            EXPECT_EQ(work, expected) << width << "x" << depth;
            UnlockMemRef(decoded);
            EXPECT_EQ(Rows(decoded), Rows(dib)) << width << "x" << depth;
            DisposeMemRef(decoded);
            DisposeMemRef(data);
            DisposeMemRef(dib);
        }
    // Pictures the screen takes only after a conversion are left to the caller.
    StackBuilder b(16, 4, 16);
    EXPECT_EQ(DecodeBackgroundForScreenInto(GetCardById(b.AddCard()), 16, 32, work), -1);
    EXPECT_EQ(DecodeBackgroundForScreenInto(GetCardById(b.AddCard()), 8, 32, work), 0) << "no picture";
}

// The screen bitmap's two spare rows (at the bottom) are left out with the flip flag.
TEST_F(CardBackground, FlipLeavesOutTheSpareRows) {
    StackBuilder b(20, 6, 8);
    MemRef screen = PatternDib(20, 8, 8);
    MemRef data = CompressDib(screen, true);
    MemRef card = StoreOnNewCard(b, data);
    MemRef decoded = DecodeBackground(card, 8, true, true);
    ASSERT_NE(decoded, 0);
    std::vector<uint8_t> all = Rows(screen), rows = Rows(decoded);
    uint32_t row = DibRowBytes(20, 8);
    EXPECT_EQ(rows, std::vector<uint8_t>(all.begin() + 2 * row, all.end()));
    DisposeMemRef(decoded);
    DisposeMemRef(data);
    DisposeMemRef(screen);
}

TEST_F(CardBackground, OneColourPicturesKeepOnlyThePrefix) {
    StackBuilder b(33, 5, 32);
    MemRef dib = NewDib(RECT{0, 0, 33, 5}, 32);
    uint8_t *p = Lock(dib);
    // Every pixel the same, and the row padding of stored rows the same colour too is not needed: the
    // stored rows of 33 pixels hold 15 padding pixels of 0, so the runs stop there.
    for (uint32_t i = 0; i < DibImageBytes(33, 5, 32); i += 4)
        std::memcpy(DibBits(p) + i, "\x11\x22\x33\x00", 4);
    UnlockMemRef(dib);
    MemRef data = CompressDib(dib, false);
    ASSERT_NE(data, 0);
    EXPECT_GT(GetMemRefSize(data), kImagePrefixSize); // the zero padding between the rows breaks the run

    MemRef flat = NewDib(RECT{0, 0, 32, 5}, 32);
    p = Lock(flat);
    for (uint32_t i = 0; i < DibImageBytes(32, 5, 32); i += 4)
        std::memcpy(DibBits(p) + i, "\x11\x22\x33\x00", 4);
    UnlockMemRef(flat);
    MemRef flatData = CompressDib(flat, false);
    ASSERT_NE(flatData, 0);
    EXPECT_EQ(GetMemRefSize(flatData), kImagePrefixSize);
    StackBuilder again(32, 5, 32);
    MemRef card = StoreOnNewCard(again, flatData);
    MemRef decoded = DecodeBackground(card, 32, true, true);
    ASSERT_NE(decoded, 0);
    EXPECT_EQ(Rows(decoded), Rows(flat));
    for (MemRef r : {dib, data, flat, flatData, decoded}) DisposeMemRef(r);
}

// Head and tail counts that are not whole words fill whole words; the decoded middle then lies over them.
TEST_F(CardBackground, FillCountsThatAreNotWholeWords) {
    StackBuilder b(16, 2, 8); // 32 bytes of stored rows
    std::vector<uint8_t> middle(32 - 5 - 7);
    for (size_t i = 0; i < middle.size(); i++) middle[i] = uint8_t(0xA0 + i);
    std::vector<uint8_t> work(kLzrw1WorkBytes), packed(middle.size() + 4);
    uint32_t packedLength = 0;
    Lzrw1Compress(work.data(), middle.data(), uint32_t(middle.size()), packed.data(), &packedLength);
    MemRef data = NewMemRef(kImagePrefixSize + packedLength);
    uint8_t *d = Lock(data);
    std::memcpy(d, "\x01\x02\x03\x04", 4);
    WriteHost32(d + 4, 5);
    std::memcpy(d + 8, "\x05\x06\x07\x08", 4);
    WriteHost32(d + 12, 7);
    std::memcpy(d + kImagePrefixSize, packed.data(), packedLength);
    UnlockMemRef(data);
    MemRef card = StoreOnNewCard(b, data);
    MemRef decoded = DecodeBackground(card, 8, false, true);
    ASSERT_NE(decoded, 0);
    std::vector<uint8_t> expected = {1, 2, 3, 4, 1};
    expected.insert(expected.end(), middle.begin(), middle.end());
    for (uint8_t x : {6, 7, 8, 5, 6, 7, 8}) expected.push_back(x);
    EXPECT_EQ(Rows(decoded), expected);
    DisposeMemRef(decoded);
    DisposeMemRef(data);
}

TEST_F(CardBackground, FillsThatCoverThePictureDecompressNothing) {
    struct Case {
        const char *what;
        int16_t width, height, depth;
        const char *headPattern;
        uint32_t head, tail;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"head and tail", 16, 2, 8, "\x09\x09\x09\x09", 12, 20, {}},
        {"a head ending inside its last word", 16, 3, 1, "\x09\x08\x07\x04", 6, 0, {}}, // 6 stored bytes
    };
    cases[0].expected.assign(12, 9);
    cases[0].expected.insert(cases[0].expected.end(), 20, 3);
    cases[1].expected = {9, 8, 7, 4, 9, 8};
    for (const Case &c : cases) {
        StackBuilder b(c.width, c.height, c.depth);
        MemRef data = NewMemRef(kImagePrefixSize);
        uint8_t *d = Lock(data);
        std::memcpy(d, c.headPattern, 4);
        WriteHost32(d + 4, c.head);
        std::memcpy(d + 8, "\x03\x03\x03\x03", 4);
        WriteHost32(d + 12, c.tail);
        UnlockMemRef(data);
        MemRef card = StoreOnNewCard(b, data);
        MemRef decoded = DecodeBackground(card, c.depth, false, true);
        ASSERT_NE(decoded, 0) << c.what;
        std::vector<uint8_t> rows = Rows(decoded), stored; // the stored rows, without the DIB rows' pad
        size_t stride = rows.size() / size_t(c.height), storedRow = c.expected.size() / size_t(c.height);
        for (size_t y = 0; y < size_t(c.height); y++)
            stored.insert(stored.end(), rows.begin() + ptrdiff_t(y * stride),
                          rows.begin() + ptrdiff_t(y * stride + storedRow));
        EXPECT_EQ(stored, c.expected) << c.what;
        DisposeMemRef(decoded);
        DisposeMemRef(data);
    }
}

// Damaged fields give no picture (the card shows white) and no read outside the card.
TEST_F(CardBackground, DamagedBlocksDecodeToNothing) {
    constexpr uint32_t kBlock = kCardHeaderSize;
    enum Where { kUntouched, kInBlock, kInPrefix, kCutShort };
    struct Case {
        const char *what;
        Where where;
        uint32_t offset;
        uint32_t value;
        bool wide;
    } cases[] = {
        {"nothing damaged", kUntouched, 0, 0, false},
        {"block size past the card", kInBlock, kBackgroundBlockSizeOffset, 0x7FFFFFF0, true},
        {"block size below its header", kInBlock, kBackgroundBlockSizeOffset, 10, true},
        {"colour table past the block", kInBlock, kBackgroundColorTableSizeOffset, 0x100000, true},
        {"head count past the picture", kInPrefix, kImagePrefixStartCountOffset, 0x10000, true},
        {"tail count past the rest", kInPrefix, kImagePrefixEndCountOffset, 0xFFFFFFF0, true},
        {"picture kind 3", kInBlock, kBackgroundPictureKindOffset, kPictureKindJpeg, false},
        {"picture kind 9", kInBlock, kBackgroundPictureKindOffset, 9, false},
        {"a kind-2 picture read as kind 1", kInBlock, kBackgroundPictureKindOffset, kPictureKindPlain, false},
        {"the compressed block cut short", kCutShort, 0, 0, true},
    };
    for (const Case &c : cases) {
        StackBuilder b(40, 10, 8);
        MemRef dib = PatternDib(40, 10, 8);
        MemRef data = CompressDib(dib, false);
        MemRef card = StoreOnNewCard(b, data);
        uint8_t *p = GetCardPtr(card);
        uint32_t tableSize = ReadHost32(p + kBlock + kBackgroundColorTableSizeOffset);
        uint32_t prefix = kBlock + kBackgroundHeaderSize + tableSize;
        if (c.where == kCutShort) {
            // The block says it ends 40 bytes early, with an end mark there: the LZRW1 data is cut.
            uint32_t size = ReadHost32(p + kBlock + kBackgroundBlockSizeOffset);
            WriteHost32(p + kBlock + kBackgroundBlockSizeOffset, size - 40);
            WriteHost16(p + kBlock + size - 40, 0);
        } else if (c.where != kUntouched) {
            uint32_t at = (c.where == kInPrefix ? prefix : kBlock) + c.offset;
            if (c.wide)
                WriteHost32(p + at, c.value);
            else
                WriteHost16(p + at, uint16_t(c.value));
        }
        MemRef decoded = DecodeBackground(card, 8, true, true);
        EXPECT_EQ(decoded != 0, c.where == kUntouched) << c.what;
        DisposeMemRef(decoded);
        DisposeMemRef(data);
        DisposeMemRef(dib);
    }
}

// An 8-bit picture decoded straight into 32-bit values is, value for value, the lookup of the indices its
// decode gives: patterns at widths of whole stored rows (multiples of 16), fill counts that are not whole
// words, fills that cover the picture, and damage, which gives nothing there as here.
TEST_F(CardBackground, StraightDecodesAreTheLookupOfTheDecodedIndices) {
    uint32_t lookup[256];
    for (uint32_t i = 0; i < 256; i++) lookup[i] = (i + 1) * 0x01000193u;
    auto prefixed = [](const std::vector<uint8_t> &middle, uint32_t head, uint32_t tail) {
        std::vector<uint8_t> work(kLzrw1WorkBytes), packed(middle.size() + 4);
        uint32_t packedLength = 0;
        if (!middle.empty())
            Lzrw1Compress(work.data(), middle.data(), uint32_t(middle.size()), packed.data(), &packedLength);
        MemRef data = NewMemRef(kImagePrefixSize + packedLength);
        uint8_t *d = Lock(data);
        std::memcpy(d, "\x01\x02\x03\x04", 4);
        WriteHost32(d + 4, head);
        std::memcpy(d + 8, "\x05\x06\x07\x08", 4);
        WriteHost32(d + 12, tail);
        std::memcpy(d + kImagePrefixSize, packed.data(), packedLength);
        UnlockMemRef(data);
        return data;
    };
    struct Case {
        const char *what;
        int width, height;
        std::function<MemRef()> data;
        bool damage = false;
    } cases[] = {
        {"a pattern 16 wide", 16, 9, [] { return CompressDib(PatternDib(16, 9, 8), false); }},
        {"a pattern 32 wide", 32, 7, [] { return CompressDib(PatternDib(32, 7, 8), false); }},
        {"a pattern 48 wide", 48, 5, [] { return CompressDib(PatternDib(48, 5, 8, 3), false); }},
        {"fills that are not whole words", 16, 2,
         [&] { return prefixed(std::vector<uint8_t>(32 - 5 - 7, 0xA7), 5, 7); }},
        {"fills that cover the picture", 16, 2, [&] { return prefixed({}, 12, 20); }},
        {"the compressed data cut short", 32, 7, [] { return CompressDib(PatternDib(32, 7, 8), false); },
         true},
    };
    for (const Case &c : cases) {
        StackBuilder b{int16_t(c.width), int16_t(c.height), 8};
        MemRef data = c.data();
        MemRef card = StoreOnNewCard(b, data);
        if (c.damage) {
            uint8_t *p = GetCardPtr(card) + kCardHeaderSize;
            uint32_t size = ReadHost32(p + kBackgroundBlockSizeOffset);
            WriteHost32(p + kBackgroundBlockSizeOffset, size - 20);
            WriteHost16(p + size - 20, 0);
        }
        MemRef decoded = DecodeBackground(card, 8, false, true);
        EXPECT_EQ(decoded == 0, c.damage) << c.what;
        uint32_t count = uint32_t(c.width * c.height);
        std::vector<uint32_t> values(count, 0xEEEEEEEE);
        int done = DecodeBackgroundThrough(card, lookup, values.data(), count);
        EXPECT_EQ(done, c.damage ? 0 : 1) << c.what;
        // into bytes, each the low byte of its value
        std::vector<uint8_t> bytes(count, 0xEE);
        EXPECT_EQ(DecodeBackgroundThrough(card, lookup, bytes.data(), count), done) << c.what;
        for (uint32_t i = 0; i < count && !c.damage; i++)
            if (bytes[i] != uint8_t(values[i])) {
                ADD_FAILURE() << c.what << ": byte " << i;
                break;
            }
        if (decoded) {
            const uint8_t *p = Lock(decoded);
            std::vector<uint32_t> expected;
            for (int y = 0; y < c.height; y++)
                for (int x = 0; x < c.width; x++)
                    expected.push_back(lookup[DibBits(p)[size_t(y) * DibRowBytes(c.width, 8) + size_t(x)]]);
            UnlockMemRef(decoded);
            EXPECT_EQ(values, expected) << c.what;
            // the header the screen is asked with is the decode's, rows top first
            uint8_t info[kDibHeaderBytes + 1024];
            ASSERT_TRUE(MakeStraightPictureHeader(card, 8, info, sizeof info)) << c.what;
            p = Lock(decoded);
            EXPECT_EQ(DibHeight(info), -c.height) << c.what;
            EXPECT_EQ(std::memcmp(info + kDibHeaderBytes, p + kDibHeaderBytes, 1024), 0) << c.what;
            UnlockMemRef(decoded);
        }
        DisposeMemRef(decoded);
        DisposeMemRef(data);
    }
    // Stored rows padded past the width (18 and 17 wide) and other depths are left to the decode.
    for (int width : {18, 17}) {
        StackBuilder padded{int16_t(width), 3, 8};
        MemRef data = CompressDib(PatternDib(width, 3, 8), false);
        MemRef card = StoreOnNewCard(padded, data);
        std::vector<uint32_t> values(size_t(width) * 3);
        EXPECT_EQ(DecodeBackgroundThrough(card, lookup, values.data(), uint32_t(values.size())), -1) << width;
        uint8_t info[kDibHeaderBytes + 1024];
        EXPECT_FALSE(MakeStraightPictureHeader(card, 8, info, sizeof info)) << width;
        DisposeMemRef(data);
    }
    StackBuilder wide(16, 3, 8);
    MemRef data = CompressDib(PatternDib(16, 3, 8), false);
    uint8_t info[kDibHeaderBytes + 1024];
    EXPECT_FALSE(MakeStraightPictureHeader(StoreOnNewCard(wide, data), 4, info, sizeof info));
    DisposeMemRef(data);
}

TEST_F(CardBackground, CardsWithoutAPictureDecodeToNothing) {
    StackBuilder b(40, 10, 8);
    MemRef plain = GetCardById(b.AddCard());
    EXPECT_EQ(DecodeBackground(plain, 8, true, true), 0);
    MemRef orphan = GetCardById(b.AddCard("orphan", 77)); // a member of a master that is not there
    EXPECT_EQ(DecodeBackground(orphan, 8, true, true), 0);
    EXPECT_EQ(GetBackgroundPalette(orphan), nullptr);
}

// A group member shows its master's picture.
TEST_F(CardBackground, MembersDecodeTheirMastersPicture) {
    StackBuilder b(17, 4, 16);
    MemRef dib = PatternDib(17, 4, 16);
    MemRef data = CompressDib(dib, false);
    MemRef master = StoreOnNewCard(b, data);
    MemRef member = GetCardById(b.AddCard("member", GetCardId(master)));
    MemRef decoded = DecodeBackground(member, 16, true, false);
    ASSERT_NE(decoded, 0);
    EXPECT_EQ(Rows(decoded), Rows(dib));
    for (MemRef r : {dib, data, decoded}) DisposeMemRef(r);
}

// A new colour table of another size keeps the items where the block says they are.
TEST_F(CardBackground, ReplacedColourTablesKeepTheItemsFound) {
    StackBuilder b(16, 4, 8);
    MemRef dib = PatternDib(16, 4, 8);
    MemRef data = CompressDib(dib, false);
    MemRef card = StoreOnNewCard(b, data);
    uint16_t button = b.AddButton(GetCardId(card), BuilderButton{});
    uint32_t before = 0;
    ASSERT_TRUE(FindBackgroundBlock(card, &before));
    HPALETTE palette = GetBackgroundPalette(card);
    ASSERT_NE(palette, nullptr);
    SetBackgroundPalette(card, palette); // 16 entries become 256
    DeleteObject(palette);
    uint32_t after = 0;
    ASSERT_TRUE(FindBackgroundBlock(card, &after));
    EXPECT_EQ(after, before + 240 * kColorEntrySize);
    uint32_t offset = 0;
    EXPECT_TRUE(FindItemInCard(kItemKindButton, button, card, &offset));
    EXPECT_EQ(offset, kCardHeaderSize + after);
    MemRef decoded = DecodeBackground(card, 8, true, true);
    ASSERT_NE(decoded, 0);
    EXPECT_EQ(Rows(decoded), Rows(dib));
    for (MemRef r : {dib, data, decoded}) DisposeMemRef(r);
}

// A 24-bit stack's rows are 3 bytes a pixel: decoded at the header's depth, never at the model's 32.
TEST_F(CardBackground, TwentyFourBitStacksDecodeAtTheHeadersDepth) {
    StackBuilder b(17, 6, 24);
    b.SetHeaderField(kStackDepthOffset, 24);
    EXPECT_EQ(StoredPictureDepth(), 24);
    MemRef dib = PatternDib(17, 6, 24);
    MemRef data = CompressDib(dib, false);
    MemRef card = StoreOnNewCard(b, data);
    MemRef shown = DecodeBackgroundForDisplay(card, StoredPictureDepth(), 32);
    ASSERT_NE(shown, 0);
    EXPECT_EQ(Rows(shown), Rows(dib));
    for (MemRef r : {dib, data, shown}) DisposeMemRef(r);
}

TEST_F(CardBackground, DisplayDepthsOfStoredPixels) {
    // Stored 32-bit x, R, G, B shows as B, G, R, 0 on a 32-bit display; stored 16-bit big-endian as the
    // display's little-endian 5-5-5 on a 16-bit one.
    StackBuilder b(16, 1, 32);
    MemRef dib = NewDib(RECT{0, 0, 16, 1}, 32);
    std::memcpy(DibBits(Lock(dib)), "\x00\x10\x20\x30", 4);
    UnlockMemRef(dib);
    MemRef data = CompressDib(dib, false);
    MemRef card = StoreOnNewCard(b, data);
    MemRef shown = DecodeBackgroundForDisplay(card, 32, 32);
    ASSERT_NE(shown, 0);
    EXPECT_EQ(std::memcmp(DibBits(Lock(shown)), "\x30\x20\x10\x00", 4), 0);
    UnlockMemRef(shown);
    for (MemRef r : {dib, data, shown}) DisposeMemRef(r);

    StackBuilder b16(16, 1, 16);
    dib = NewDib(RECT{0, 0, 16, 1}, 16);
    std::memcpy(DibBits(Lock(dib)), "\x7C\x00", 2); // stored red
    UnlockMemRef(dib);
    data = CompressDib(dib, false);
    card = StoreOnNewCard(b16, data);
    shown = DecodeBackgroundForDisplay(card, 16, 16);
    ASSERT_NE(shown, 0);
    EXPECT_EQ(std::memcmp(DibBits(Lock(shown)), "\x00\x7C", 2), 0);
    UnlockMemRef(shown);
    for (MemRef r : {dib, data, shown}) DisposeMemRef(r);
}

TEST_F(CardBackground, GraphicPicturesFromTheirRecords) {
    StackBuilder b(64, 64, 8);
    uint16_t cardId = b.AddCard();
    MemRef picture = NewDib(RECT{0, 0, 4, 2}, 8);
    uint8_t *p = Lock(picture);
    std::memcpy(DibBits(p), "\x01\x02\x03\x04", 4);     // the top row, as packed pictures hold them
    std::memcpy(DibBits(p) + 4, "\x05\x06\x07\x08", 4); // the bottom row
    UnlockMemRef(picture);
    MemRef packed = PackBitsImage(picture);
    std::vector<uint8_t> bytes(Lock(packed), Lock(packed) + GetMemRefSize(packed));
    UnlockMemRef(packed);
    UnlockMemRef(packed);
    uint16_t id = b.AddGraphic(cardId, BuilderRect{0, 0, 4, 2}, "pic", bytes);
    uint8_t *record = FindItemPtr(kItemKindGraphic, id);
    ASSERT_NE(record, nullptr);
    WriteHost16(record + 0x1E + 4, 4); // the picture's right and bottom
    WriteHost16(record + 0x1E + 6, 2);
    WriteHost16(record + 0x36, 8);
    HBITMAP bitmap = GraphicBitmapFromRecord(record, GetCardById(cardId));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info;
    ASSERT_EQ(GetObject(bitmap, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 4);
    EXPECT_EQ(info.bmHeight, 2);
    DeleteObject(bitmap);
    WriteHost16(record + 0x36, 0); // no depth: no picture
    EXPECT_EQ(GraphicBitmapFromRecord(record, GetCardById(cardId)), nullptr);
    DisposeMemRef(picture);
    DisposeMemRef(packed);
}
