// Strings, byte order, rectangles and the Mac Roman table: the PString quirks stored names depend on, trims
// that stay inside the string, field swaps, rectangle arithmetic with signs, and the character table checked
// whole, both ways and against the system's own converter.
#include "core/strings.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
// A PString in a buffer of its exact size, so ASan sees any read past it.
struct P {
    std::unique_ptr<uint8_t[]> bytes;
    explicit P(const char *text) {
        size_t n = std::strlen(text);
        bytes.reset(new uint8_t[n + 1]);
        bytes[0] = uint8_t(n);
        std::memcpy(bytes.get() + 1, text, n);
    }
    operator uint8_t *() const { return bytes.get(); }
};
std::string Text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
} // namespace

TEST(PString, EqualityFoldsOnlyAsciiLetters) {
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"Card", "CARD", true},
        {"card", "Card", true},
        {"Caf\xE9", "CAF\xC9", false}, // accented letters are not folded
        {"", "", false},               // two empty names never match
        {"Card", "Cards", false},
        {"Card 1", "Card 2", false},
        {"[", "{", false}, // '[' and '{' differ by 0x20
        {"@", "`", false},
    };
    for (auto &c : cases) EXPECT_EQ(EqualPString(P(c.a), P(c.b)), c.equal) << c.a << " vs " << c.b;
}

TEST(PString, TrimRemovesBlanksAtBothEnds) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"  Go  ", "Go"}, {"Go", "Go"}, {"  a", "a"}, // the only other character is the last one
        {"a  ", "a"},     {"   ", ""},  {" ", ""},    {"", ""}, {"x", "x"}, {" a b ", "a b"},
    };
    for (auto &c : cases) {
        P s(c.in);
        TrimPString(s);
        EXPECT_EQ(Text(s), c.out) << '"' << c.in << '"';
    }
}

TEST(PString, CopiesAndConversions) {
    // Overlapping copy to a destination one byte above the source.
    uint8_t buffer[8] = {3, 'a', 'b', 'c', 0, 0, 0, 0};
    CopyPString(buffer, buffer + 1);
    EXPECT_EQ(Text(buffer + 1), "abc");

    std::string name31(31, 'n'), name32(32, 'n');
    uint8_t field[32] = {2, 'o', 'k'};
    EXPECT_TRUE(CopyPStringIfFits(P(name31.c_str()), field, 32));
    EXPECT_EQ(Text(field), name31);
    EXPECT_FALSE(CopyPStringIfFits(P(name32.c_str()), field, 32));
    EXPECT_EQ(Text(field), name31); // left alone

    uint8_t s[8] = {5, 'H', 'e', 'l', 'l', 'o', 'x', 'x'};
    PtoCString(s);
    EXPECT_STREQ(reinterpret_cast<char *>(s), "Hello");
    CtoPString(s);
    EXPECT_EQ(Text(s), "Hello");
    std::vector<uint8_t> longText(300, 'z');
    longText.push_back(0);
    CtoPString(longText.data());
    EXPECT_EQ(longText[0], 255);

    char menu[] = "&File && &Edit&";
    StripAmpersands(menu);
    EXPECT_STREQ(menu, "File  Edit");
}

TEST(ByteOrder, SwapsFieldsInPlace) {
    uint8_t f16[2] = {0x12, 0x34};
    Swap16(f16);
    EXPECT_EQ(f16[0], 0x34);
    EXPECT_EQ(f16[1], 0x12);
    uint8_t f32[4] = {1, 2, 3, 4};
    Swap32(f32);
    EXPECT_EQ(std::vector<uint8_t>(f32, f32 + 4), (std::vector<uint8_t>{4, 3, 2, 1}));

    // Stored top 1, left 2, bottom 3, right 4, big-endian.
    const uint8_t stored[8] = {0, 1, 0, 2, 0, 3, 0, 4};
    uint8_t r[8];
    std::memcpy(r, stored, 8);
    SwapRectBytes(r);
    EXPECT_EQ(std::vector<uint8_t>(r, r + 8), (std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 4, 0}));
    std::memcpy(r, stored, 8);
    SwapMacRect(r);
    EXPECT_EQ(std::vector<uint8_t>(r, r + 8), (std::vector<uint8_t>{2, 0, 1, 0, 4, 0, 3, 0}));
    ShortRect native;
    std::memcpy(&native, r, 8);
    EXPECT_EQ(native.left, 2);
    EXPECT_EQ(native.top, 1);
    EXPECT_EQ(native.right, 4);
    EXPECT_EQ(native.bottom, 3);
    SwapMacRect(r);
    EXPECT_EQ(std::memcmp(r, stored, 8), 0);
}

TEST(Rectangles, ConversionsKeepSignsAndLowBits) {
    RECT wide;
    ShortRectToRect(ShortRect{-1, -32768, 32767, 5}, wide);
    EXPECT_EQ(wide.left, -1);
    EXPECT_EQ(wide.top, -32768);
    EXPECT_EQ(wide.right, 32767);
    ShortRect narrow;
    RectToShortRect(RECT{0x12345, -70000, 65535, 7}, narrow);
    EXPECT_EQ(narrow.left, 0x2345);
    EXPECT_EQ(narrow.top, int16_t(-70000));
    EXPECT_EQ(narrow.right, -1);
    OffsetShortRect(narrow, 10, -7);
    EXPECT_EQ(narrow.left, 0x2345 + 10);
    EXPECT_EQ(narrow.right, 9);
    EXPECT_EQ(narrow.bottom, 0);

    struct Case {
        RECT r;
        int16_t x, y;
    } centres[] = {
        {{0, 0, 512, 342}, 256, 171},
        {{-5, -5, 0, 0}, -3, -3}, // halves toward zero: -5 + 5 / 2
        {{10, 20, 13, 23}, 11, 21},
    };
    for (auto &c : centres) {
        int16_t x, y;
        GetRectCenter(c.r, &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    RECT out;
    CenterRectOnRect(RECT{0, 0, 101, 51}, RECT{0, 0, 640, 480}, out);
    EXPECT_EQ(out.left, 270);
    EXPECT_EQ(out.right, 371);
    EXPECT_EQ(out.top, 215);
    EXPECT_EQ(out.bottom, 266);
}

TEST(MacRoman, EveryByteRoundTripsBothWays) {
    uint8_t all[256], seen[256] = {};
    for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
    MacToAnsiText(all, 256);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(all[i], i);
    for (int i = 0; i < 256; ++i) ++seen[all[i]];
    for (int i = 0; i < 256; ++i) EXPECT_EQ(seen[i], 1) << "Windows byte " << i;
    AnsiToMacText(all, 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(all[i], i);
    for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
    AnsiToMacText(all, 256);
    MacToAnsiText(all, 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(all[i], i);
    // Spot checks: e acute, the bullet, the trademark sign, the euro's Mac byte keeps the currency sign.
    EXPECT_EQ(MacToAnsiChar(0x8E), 0xE9);
    EXPECT_EQ(MacToAnsiChar(0xA5), 0x95);
    EXPECT_EQ(MacToAnsiChar(0xAA), 0x99);
    EXPECT_EQ(MacToAnsiChar(0xDB), 0xA4);
    EXPECT_EQ(AnsiToMacChar(0xE9), 0x8E);
}

TEST(MacRoman, AgreesWithTheSystemConverterWhereBothHaveTheCharacter) {
    iconv_t cd = iconv_open("CP1252", "MACINTOSH");
    ASSERT_NE(cd, iconv_t(-1));
    // Mac bytes the table gives codes of its own, where stored text has always had them: the ordinal a and
    // o, the no-break space and the currency sign.
    const std::string tableOwn = "\xBB\xBC\xCA\xDB";
    int compared = 0;
    for (int b = 0x80; b < 0x100; ++b) {
        char in = char(b), out = 0;
        char *inp = &in, *outp = &out;
        size_t inLeft = 1, outLeft = 1;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == size_t(-1) || outLeft != 0) continue;
        if (tableOwn.find(char(b)) != std::string::npos) continue;
        EXPECT_EQ(MacToAnsiChar(uint8_t(b)), uint8_t(out)) << "Mac byte " << b;
        ++compared;
    }
    iconv_close(cd);
    EXPECT_GT(compared, 90);
}

TEST(Characters, PrintableAndFamily) {
    struct Case {
        uint8_t c;
        bool printable;
    } cases[] = {
        {'a', true},  {'Z', true},   {'7', true},   {' ', true},   {'!', true},
        {'~', true},  {0x1F, false}, {'\t', false}, {0x7F, false}, {0xE9, true},
        {0x8A, true}, {0xD7, false}, {0x80, false}, {0xA9, false}, {0x00, false},
    };
    for (auto &c : cases) EXPECT_EQ(IsPrintableChar(c.c), c.printable) << int(c.c);
    EXPECT_EQ(WindowsFlavour(), 2);
}

TEST(Ticks, SeventeenMillisecondsEach) {
    UseVirtualClock(true);
    SetVirtualClockStep(0);
    DWORD start = TickCount();
    AdvanceVirtualClock(170);
    EXPECT_EQ(TickCount() - start, 10u);
    SetVirtualClockStep(1);
    UseVirtualClock(false);
}
