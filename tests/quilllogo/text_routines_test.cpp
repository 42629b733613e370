// Mac Roman case tables and the small text routines of QuillLogo, and how its case rule differs from the
// system's other two.
#include "quilllogo/text_routines.h"

#include "core/strings.h"
#include "platform/text.h"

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

// Three rooms, three rules: the system's Windows-1252 names, PString equality (A-Z only) and QuillLogo's
// Mac Roman text. Each pair is two one-character texts.
TEST(CaseRules, EachRoomFoldsItsOwnWay) {
    struct Case {
        uint8_t a, b;
        bool windows1252, pstring, macRoman;
    } cases[] = {
        {'a', 'A', true, true, true},
        {'z', 'Z', true, true, true},
        {'[', '{', false, false, false},   // neighbours of the letters are no pair
        {0x9A, 0x8A, true, false, false},  // s caron in Windows-1252; o and a with diaeresis in Mac Roman
        {0x9C, 0x8C, true, false, false},  // oe
        {0x9E, 0x8E, true, false, false},  // z caron
        {0xFF, 0x9F, true, false, false},  // y with diaeresis in Windows-1252 only
        {0xE0, 0xC0, true, false, false},  // the Latin-1 letters, 0xC0 to 0xDE
        {0xE9, 0xC9, true, false, false},  // e with acute in Windows-1252; Mac Roman has E grave and an
                                           // ellipsis
        {0xFE, 0xDE, true, false, false},  // thorn
        {0xF7, 0xD7, false, false, false}, // division and multiplication signs
        {0xDF, 0xFF, false, false, false}, // sharp s has no capital
        {0x8E, 0x83, false, false, true},  // e with acute in Mac Roman
        {0x8A, 0x80, false, false, true},  // a with diaeresis in Mac Roman
    };
    for (const Case &c : cases) {
        const char a[] = {char(c.a), 0}, b[] = {char(c.b), 0};
        const uint8_t pa[] = {1, c.a}, pb[] = {1, c.b};
        EXPECT_EQ(EqualIgnoringCase(a, b), c.windows1252) << int(c.a) << " " << int(c.b);
        EXPECT_EQ(EqualPString(pa, pb), c.pstring) << int(c.a) << " " << int(c.b);
        EXPECT_EQ(UpperChar(c.a) == UpperChar(c.b), c.macRoman) << int(c.a) << " " << int(c.b);
    }
    for (int c = 0xC0; c <= 0xDE; c++) {
        const char capital[] = {char(c), 0}, small[] = {char(c + 0x20), 0};
        EXPECT_EQ(EqualIgnoringCase(capital, small), c != 0xD7) << c;
    }
    EXPECT_FALSE(EqualIgnoringCase("Card", "Cards"));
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
