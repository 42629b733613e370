// Palettes and colour tables: the index tables, the default palette from the program's resources, matching to
// a 16-bit display, fades, palette-relative colours and the ColorTable records written and read.
#include "core/localization.h"
#include "core/memref.h"
#include "display/palette.h"
#include "display/palette_objects.h"
#include "platform/byteorder.h"
#include "platform/memory.h"
#include "platform/resources.h"
#include "platform/time.h"
#include "resources/program_bundle.h"
#include "stack/model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

// Sets the display depth for the enclosing scope; the destructor also runs when an ASSERT returns
// early. It unsets the variable and does not put back an earlier value, so two of these must not
// overlap.
struct DisplayDepth {
    explicit DisplayDepth(const char *depth) { setenv("QL_DISPLAY_DEPTH", depth, 1); }
    ~DisplayDepth() { unsetenv("QL_DISPLAY_DEPTH"); }
};

class PaletteTest : public testing::Test {
protected:
    // The bundle supplies the resources from which the default palette is loaded, so it is
    // registered before any test asks for a palette.
    void SetUp() override {
        RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
        InitMemRefs();
    }
    // Palette entries and the virtual clock outlive a test object, so they are reset here for all
    // tests, including those that never touched them.
    void TearDown() override {
        FreeAppPaletteEntries();
        DisposeAllMemRefs();
        UseVirtualClock(false);
    }
};

// Gives 0xRRGGBB, the reverse of a COLORREF's byte order, and leaves out the flags. Equal results
// therefore mean equal colours only; tests that care about peFlags check it separately.
uint32_t Rgb(const PaletteColor &c) {
    return (uint32_t(c.peRed) << 16) | (uint32_t(c.peGreen) << 8) | c.peBlue;
}

} // namespace

// Going from stored index to palette index and back for all 256 values proves that no two share a
// slot.
TEST_F(PaletteTest, IndexTablesAreInverseAndPutStaticColoursAtBothEnds) {
    InitPaletteTables();
    for (int k = 0; k < 256; ++k) EXPECT_EQ(StoredIndexOf(PaletteIndexOf(uint8_t(k))), k) << k;
    // The cases are the ends of three ranges. Stored 0 and 235 move up by ten; 236 to 245 land on
    // the upper static colours and 246 to 255 on the lower ones, both in reverse.
    struct Case {
        int stored, palette;
    } cases[] = {
        {0, 10}, {235, 245}, {236, 255}, {245, 246}, {246, 9}, {255, 0},
    };
    for (auto &c : cases) EXPECT_EQ(PaletteIndexOf(uint8_t(c.stored)), c.palette) << c.stored;
}

// Entries 0 to 235 are the palette's own and carry PC_RESERVED; 236 to 255 hold the twenty static
// colours with no flags.
TEST_F(PaletteTest, DefaultPaletteKeepsTheGivenEntriesAndTheStaticColoursReversed) {
    DisplayDepth depth("32");
    HGLOBAL block = LoadDefaultPalette();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(GlobalSize(block), LogPaletteSize(256));
    const uint8_t *p = static_cast<const uint8_t *>(GlobalLock(block));
    EXPECT_EQ(ReadLE16(p), 0x300);
    EXPECT_EQ(ReadLE16(p + 2), 256);
    GlobalUnlock(block);
    PaletteColor entries[256];
    ASSERT_EQ(ReadLogPalette(block, entries, 256), 256);
    // The block belongs to the caller. The entries have been read into the local array, so it can
    // go before the checks.
    GlobalFree(block);

    const uint32_t given[] = {0xFFFFFF, 0xFCF305, 0xFF6402, 0xDD0806, 0xFF6873, 0x4600A5, 0x0000D4,
                              0x02ABEA, 0x1FB714, 0x006411, 0x562C05, 0x90713A, 0xC0C0C0, 0x808080,
                              0x404040, 0x010101, 0xFF9999, 0xCC9999, 0xCC6666, 0x996666};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Rgb(entries[i]), given[i]) << i;
    EXPECT_EQ(Rgb(entries[235]), 0xFF3366u);
    std::set<uint32_t> colours;
    for (int i = 0; i < 236; ++i) {
        EXPECT_EQ(entries[i].peFlags, PC_RESERVED) << i;
        colours.insert(Rgb(entries[i]));
    }
    EXPECT_EQ(colours.size(), 236u); // no colour of the default palette given twice

    // The static colours sit at 0 to 9 and 246 to 255 of the system's table. For i = 0, entry 255
    // takes system colour 0, black; for i = 9, entry 236 takes system colour 255, white.
    const PaletteColor *system = SystemStaticColors();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Rgb(entries[255 - i]), Rgb(system[i])) << i;
        EXPECT_EQ(Rgb(entries[245 - i]), Rgb(system[246 + i])) << i;
        EXPECT_EQ(entries[255 - i].peFlags, 0);
    }
    EXPECT_EQ(Rgb(entries[255]), 0x000000u);
    EXPECT_EQ(Rgb(entries[236]), 0xFFFFFFu);
}

TEST_F(PaletteTest, SixteenBitDisplaysGetTheColoursTheyShow) {
    DisplayDepth depth("16");
    HGLOBAL block = LoadDefaultPalette();
    ASSERT_NE(block, nullptr);
    PaletteColor entries[256];
    ReadLogPalette(block, entries, 256);
    GlobalFree(block);
    EXPECT_EQ(Rgb(entries[0]), 0xFFFFFFu);  // pure white stays white
    // A channel keeps its top five bits and repeats the top three below them: 0xFC gives 0xFF,
    // 0xF3 gives 0xF7 and 0x05 gives 0.
    EXPECT_EQ(Rgb(entries[1]), 0xFFF700u);  // FCF305 as a 5-5-5 pixel shows it
    EXPECT_EQ(Rgb(entries[15]), 0x000000u); // 010101
    // Every colour is one the display shows: a 5-5-5 pixel gives it back unchanged.
    auto shown = [](uint8_t v) { return uint8_t((v & 0xF8) | (v >> 5)); };
    // Widening an already widened value changes nothing, so an entry that differs from its own
    // result was not matched to the display.
    for (int i = 0; i < 256; ++i) {
        const PaletteColor &c = entries[i];
        EXPECT_EQ(Rgb(c), Rgb({shown(c.peRed), shown(c.peGreen), shown(c.peBlue), 0})) << i;
    }
    // Colours matched before (the display's answers are kept) come out as the first time, in any order.
    PaletteColor raw[256], again[256];
    // The products wrap at 256 and scatter the channels. The second array holds the same colours
    // back to front, so kept answers are asked for in another order than they were made.
    for (int i = 0; i < 256; ++i)
        raw[i] = {uint8_t(i * 37), uint8_t(i * 101 + 3), uint8_t(255 - i), 0}, again[255 - i] = raw[i];
    MatchPaletteToDisplay(256, raw);
    MatchPaletteToDisplay(256, again);
    for (int i = 0; i < 256; ++i) {
        // For i = 1 the colour 37, 104, 254 must come out as 33, 107, 255.
        EXPECT_EQ(Rgb(raw[i]),
                  Rgb({shown(uint8_t(i * 37)), shown(uint8_t(i * 101 + 3)), shown(uint8_t(255 - i)), 0}))
            << i;
        EXPECT_EQ(Rgb(again[255 - i]), Rgb(raw[i])) << i;
    }
}

// A fade step runs from 0, all start, to 256, all target. Both ends must be exact, with no
// rounding left over.
TEST_F(PaletteTest, FadeRunsFromStartToTarget) {
    ASSERT_TRUE(MakeAppPaletteEntries());
    PaletteColor target[256];
    for (int i = 0; i < 256; ++i) target[i] = {uint8_t(i), 0, 200, 0};
    SetFadeTarget(target);
    const PaletteColor *start = FadeStart();
    uint32_t white = Rgb(start[0]);
    EXPECT_EQ(white, 0xFFFFFFu); // the start is the default palette

    PaletteColor faded[256];
    FadeEntries(0, faded);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(Rgb(faded[i]), Rgb(start[i])) << i;
    FadeEntries(256, faded);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(Rgb(faded[i]), Rgb(target[i])) << i;
    FadeEntries(128, faded);
    // Halfway, red is 32640 / 256 = 127 and blue 58240 / 256 = 227, both rounded down.
    EXPECT_EQ(faded[0].peRed, (255 * 128 + 0 * 128) / 256);
    EXPECT_EQ(faded[0].peBlue, (255 * 128 + 200 * 128) / 256);
    // The target's flags were 0, so PC_RESERVED is set by the fade and not taken over from the
    // target.
    EXPECT_EQ(faded[0].peFlags, PC_RESERVED);

    // A second target: the first becomes the start.
    PaletteColor black[256] = {};
    // Entry 7 of the old target, red 7 and blue 200, must now be found in the start.
    SetFadeTarget(black);
    EXPECT_EQ(Rgb(FadeStart()[7]), Rgb(target[7]));
}

TEST_F(PaletteTest, IndexColoursComeFromTheCardPaletteFirstAndRefuseIndicesPastIt) {
    DisplayDepth depth("32");
    ASSERT_TRUE(MakeAppPaletteEntries());
    // With no card palette set, indices go to the application's palette, where 0 is white and 255
    // the static black.
    EXPECT_EQ(PaletteIndexColor(0), PALETTERGB(255, 255, 255));
    EXPECT_EQ(PaletteIndexColor(255), PALETTERGB(0, 0, 0));
    PaletteColor card[4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}};
    SetCardPaletteEntries(card, 4);
    // While a card palette is set, an index past its end gives 0 and does not fall back to the
    // application's palette: index 4 is refused although that palette has an entry 4.
    struct Case {
        int index;
        COLORREF color;
    } cases[] = {
        {1, PALETTERGB(4, 5, 6)},
        {3, PALETTERGB(10, 11, 12)},
        {4, 0}, // past the card palette
        {-1, 0},
        {256, 0}, // above 255 and not 257
        {257, 0}, // no colour: black above 8 bits
        {70000, 0},
    };
    for (auto &c : cases) EXPECT_EQ(PaletteIndexColor(c.index), c.color) << c.index;
    // Clearing the card palette brings the application's entries back, so index 1 is FCF305 again.
    // It also keeps the local array out of later lookups.
    SetCardPaletteEntries(nullptr, 0);
    EXPECT_EQ(PaletteIndexColor(1), PALETTERGB(0xFC, 0xF3, 0x05));

    CacheBlackWhiteIndices();
    // The search needs no bound because entry 255 is black at the latest. It depends on the 32-bit
    // depth set above: on a 16-bit display 010101 at entry 15 would already count as black.
    int firstBlack = 0;
    while (Rgb(AppPaletteEntries()[firstBlack]) != 0) ++firstBlack;
    EXPECT_LT(firstBlack, 236); // the default palette's own black comes before the static one
    EXPECT_EQ(InitialLineIndex(), firstBlack);
    EXPECT_EQ(InitialFillIndex(), firstBlack);
    EXPECT_EQ(InitialBackIndex(), 0);
}

// A table is an 8-byte head (seed, flags, count less one) followed by 8 bytes an entry: index,
// red, green and blue as big-endian words.
TEST_F(PaletteTest, ColorTablesCarryTheTickSeedAndChannelsInTheHighBytes) {
    ASSERT_TRUE(MakeAppPaletteEntries());
    UseVirtualClock(true);
    // The clock must stand still between writing the table and the TickCount call that checks its
    // seed.
    SetVirtualClockStep(0);
    AdvanceVirtualClock(17 * 1234);
    struct Case {
        int depth;
        const char *display;
        bool reorder;
        int count;
    } cases[] = {
        {4, "32", false, 16},
        {8, "32", false, 256},
        {8, "32", true, 256}, // no reordering above 8 bits
        {8, "8", true, 256},  // entry k takes palette entry PaletteIndexOf(k)
    };
    for (auto &c : cases) {
        // Made inside the loop, so each case's depth is unset before the next one sets its own.
        DisplayDepth display(c.display);
        SetStackCardSize(640, 480, uint16_t(c.depth));
        MemRef table = PaletteEntriesToClut(nullptr, c.reorder);
        ASSERT_NE(table, 0);
        // 16 entries take 136 bytes and 256 take 2,056; the number follows from the stack's depth
        // set above.
        ASSERT_EQ(GetMemRefSize(table), 8u + 8u * uint32_t(c.count));
        const uint8_t *p = static_cast<const uint8_t *>(LockMemRef(table));
        EXPECT_EQ(ReadBE32(p), TickCount());
        EXPECT_EQ(ReadBE16(p + 4), 0);
        EXPECT_EQ(ReadBE16(p + 6), c.count - 1);
        bool reordered = c.reorder && std::string(c.display) == "8";
        for (int k = 0; k < c.count; ++k) {
            const PaletteColor &want = AppPaletteEntries()[reordered ? PaletteIndexOf(uint8_t(k)) : k];
            const uint8_t *e = p + 8 + 8 * k;
            // Index and channels stand in the high byte with the low byte 0, so 0xFC is stored as
            // 0xFC00.
            EXPECT_EQ(ReadBE16(e), k << 8);
            EXPECT_EQ(ReadBE16(e + 2), want.peRed << 8) << k;
            EXPECT_EQ(ReadBE16(e + 4), want.peGreen << 8) << k;
            EXPECT_EQ(ReadBE16(e + 6), want.peBlue << 8) << k;
        }

        // Read back, the table gives the colours it was written from.
        PaletteColor back[256];
        // The table is read through the locked pointer, so the unlock has to wait until after
        // this.
        ASSERT_EQ(ClutToEntries(p, GetMemRefSize(table), back, 256, PC_NOCOLLAPSE), c.count);
        for (int k = 0; k < c.count; ++k)
            EXPECT_EQ(Rgb(back[k]), Rgb(AppPaletteEntries()[reordered ? PaletteIndexOf(uint8_t(k)) : k]));
        UnlockMemRef(table);
        DisposeMemRef(table);
    }
    // The card size and depth are shared state, put back to 0 so that later tests do not inherit
    // the last case's.
    SetStackCardSize(0, 0, 0);
}

TEST_F(PaletteTest, StoredTablesWhoseCountOverrunsTheirBytesAreRefused) {
    uint8_t table[8 + 8 * 2] = {};
    WriteBE16(table + 6, 1); // two entries
    table[8 + 2] = 0xAB;
    // Two entries need 8 + 16 = 24 bytes. One byte less gives no entries at all, not the one that
    // would still fit; 7 bytes do not even hold the head.
    struct Case {
        uint32_t size;
        int count;
    } cases[] = {{sizeof table, 2}, {sizeof table - 1, 0}, {7, 0}, {8, 0}};
    for (auto &c : cases) {
        PaletteColor entries[256];
        EXPECT_EQ(ClutToEntries(table, c.size, entries, 256, 0), c.count) << c.size;
    }
    // The stored word is the count less one, so 0xFFFF means 65,536 entries, which would need
    // 524,296 bytes.
    WriteBE16(table + 6, 0xFFFF); // 65536 entries in 24 bytes
    EXPECT_EQ(ColorTableCount(table, sizeof table), 0);
}

TEST_F(PaletteTest, TheEntriesNearestTheStaticColoursGiveWay) {
    // Grey ramp far from every static colour, with the twenty static colours planted at scattered places.
    PaletteColor entries[256];
    for (int i = 0; i < 256; ++i)
        entries[i] = {uint8_t(40 + i % 7), uint8_t(90 + i % 11), uint8_t(200 - i % 5), 0};
    const PaletteColor *system = SystemStaticColors();
    std::set<int> planted;
    // The index skips from 9 to 246 to visit the twenty static colours, which go to entries 3, 15,
    // 27 and so on up to 231.
    for (int s = 0, at = 3; s < 256; ++s) {
        if (s >= 10 && s < 246) continue;
        entries[at] = system[s];
        planted.insert(at);
        at += 12;
    }
    PaletteColor before[256];
    // The entries are rearranged in place, so the order to compare with has to be saved first.
    std::memcpy(before, entries, sizeof entries);
    AvoidStaticColorEntries(entries);
    // The planted entries drop out and the rest close up in their old order: entry 4 moves to 3
    // because the one before it was planted.
    int k = 0;
    for (int i = 0; i < 256; ++i) {
        if (planted.count(i)) continue;
        EXPECT_EQ(Rgb(entries[k]), Rgb(before[i])) << i;
        ++k;
    }
    EXPECT_EQ(k, 236);

    CopySystemStaticColors(entries);
    EXPECT_TRUE(EntriesMatchSystemStatics(entries));
    // Entry 253 is among the twenty static ones, and flipping the lowest bit of one channel must
    // already break the match.
    entries[253].peRed ^= 1;
    EXPECT_FALSE(EntriesMatchSystemStatics(entries));
}

TEST_F(PaletteTest, ALocalisationLibraryGivesPaletteAndPatternsFirst) {
    for (int n : {0, 1, 3, 16, 17}) EXPECT_EQ(LoadFillPatternDib(n), 0) << n; // the program has none

    InitLocalization(GetProgramModule(), QL_DISPLAY_LIBRARY);
    // Without a separate module the checks below would only look at the program's own resources
    // again.
    ASSERT_NE(GetLocalizationModule(), GetProgramModule());
    HGLOBAL block = LoadDefaultPalette();
    ASSERT_NE(block, nullptr);
    PaletteColor entries[256];
    ReadLogPalette(block, entries, 256);
    GlobalFree(block);
    // The program's own palette starts with white, so this colour can only come from the library.
    EXPECT_EQ(Rgb(entries[0]), 0x123456u);

    MemRef pattern = LoadFillPatternDib(3);
    ASSERT_NE(pattern, 0);
    const uint8_t *p = static_cast<const uint8_t *>(LockMemRef(pattern));
    EXPECT_EQ(ReadLE32(p), 40u); // the packed DIB after the file header
    EXPECT_EQ(ReadLE16(p + 14), 1);
    // A 40-byte header and two 4-byte colours for a 1-bit picture put the first pixel byte at 48.
    EXPECT_EQ(p[48], 0xAA);
    UnlockMemRef(pattern);
    EXPECT_EQ(LoadFillPatternDib(4), 0); // its rows run past the resource
    EXPECT_EQ(LoadFillPatternDib(1), 0);
    ShutdownLocalization();
}
