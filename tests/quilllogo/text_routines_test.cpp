// Mac Roman case tables and the small text routines of QuillLogo.
#include "quilllogo/text_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(LogoCaseTables, AccentsFoldToOneKeyWhateverTheCase) {
    for (int c = 0; c < 256; c++) {
        uint8_t b = uint8_t(c);
        EXPECT_EQ(UpperCharNoDiacritics(LowerChar(b)), UpperCharNoDiacritics(b)) << c;
        EXPECT_EQ(UpperCharNoDiacritics(UpperChar(b)), UpperCharNoDiacritics(b)) << c;
    }
}

TEST(LogoCaseTables, KnownLetters) {
    struct Case {
        uint8_t c, upper, lower, key;
    } cases[] = {
        {0x8A, 0x80, 0x8A, 'A'}, // a with diaeresis
        {0x80, 0x80, 0x8A, 'A'}, // A with diaeresis
        {0x8E, 0x83, 0x8E, 'E'}, // e with acute
        {0xD8, 0xD9, 0xD8, 'Y'}, // y with diaeresis
        {'q', 'Q', 'q', 'Q'},    {'Q', 'Q', 'q', 'Q'},
        {'1', '1', '1', '1'},    {0xCA, 0xCA, 0xCA, 0xCA}, // the non-breaking space stays
    };
    for (const Case &k : cases) {
        EXPECT_EQ(UpperChar(k.c), k.upper) << int(k.c);
        EXPECT_EQ(LowerChar(k.c), k.lower) << int(k.c);
        EXPECT_EQ(UpperCharNoDiacritics(k.c), k.key) << int(k.c);
    }
}

TEST(LogoText, ComparisonsIgnoreCaseAndAccents) {
    struct Case {
        const char *a, *b;
        int order;
    } cases[] = {
        {"resume", "r\x8Esum\x8E", 0}, // accented e
        {"Card", "CARD", 0},
        {"card", "cards", -1},
        {"b", "A", 1},
        {"\xA5", "A", -1}, // a byte above 0x7F is below every letter
        {"", "", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CompareCStringsNoCase(c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(CompareCStringsNoCase(c.b, c.a), -c.order) << c.b << " vs " << c.a;
        uint8_t pa[256], pb[256];
        pa[0] = uint8_t(std::strlen(c.a));
        std::memcpy(pa + 1, c.a, pa[0]);
        pb[0] = uint8_t(std::strlen(c.b));
        std::memcpy(pb + 1, c.b, pb[0]);
        EXPECT_EQ(ComparePStringsNoCase(pa, pb), c.order) << c.a << " vs " << c.b;
    }
}

TEST(LogoText, AppendPStringStopsAt255) {
    uint8_t a[256], b[256];
    a[0] = b[0] = 200;
    std::memset(a + 1, 'a', 200);
    std::memset(b + 1, 'b', 200);
    AppendPString(a, b);
    EXPECT_EQ(a[0], 255);
    EXPECT_EQ(a[200], 'a');
    EXPECT_EQ(a[201], 'b');
    EXPECT_EQ(a[255], 'b');
}

TEST(LogoText, SpacesAndHexDigits) {
    for (int c : {int(' '), int('\t'), int('\n'), int('\v'), int('\f'), int('\r'), 202})
        EXPECT_TRUE(IsSpaceChar(uint8_t(c))) << c;
    for (int c : {0, int('a'), 160, 0x85, 255}) EXPECT_FALSE(IsSpaceChar(uint8_t(c))) << c;
    struct Case {
        char c;
        int value;
    } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {' ', -1}};
    for (const Case &d : digits) EXPECT_EQ(HexDigitValue(uint8_t(d.c)), d.value) << d.c;
    EXPECT_EQ(HexDigitChar(0x1C), 'C');
}

TEST(LogoText, SmallStringHelpers) {
    char text[4] = "ab";
    AppendCharToCStringMax(text, 'c', 4);
    AppendCharToCStringMax(text, 'd', 4); // no room: length + 1 is not below the capacity
    EXPECT_STREQ(text, "abc");
    char lower[8] = "Go\x8A";
    UpperCString(lower);
    EXPECT_STREQ(lower, "GO\x80");
    UpperCStringNoDiacritics(lower);
    EXPECT_STREQ(lower, "GOA");

    char *both = NewConcatCString("Logo", " Run");
    EXPECT_STREQ(both, "Logo Run");
    FreeLogoText(both);
    char *one = NewConcatCString(nullptr, "Run");
    EXPECT_STREQ(one, "Run");
    FreeLogoText(one);
    EXPECT_EQ(NewConcatCString(nullptr, nullptr), nullptr);
}

TEST(LogoText, WideTextBecomesWindowsText) {
    char *text = WideToAnsiNew(u"caf\u00E9 \u20AC \u4E2D");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "caf\xE9 \x80 ?");
    FreeLogoText(text);
    EXPECT_EQ(WideToAnsiNew(nullptr), nullptr);
}
