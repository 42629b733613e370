// QuillLogo errors: texts and markers, the box, what stops a second report, CATCH taking the error; the
// text forms of values and the hash functions.
#include "logo_fixture.h"

#include "quilllogo/hooks.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/name_hash.h"
#include "quilllogo/primitives.h"
#include "quilllogo/text_routines.h"
#include "quilllogo/value_text.h"

#include <cstring>

using LogoErrors = LogoTest;

// Checks how an error number and its two values become text. A top-level word gets a leading quote
// mark, while numbers and words inside a list do not: compare "FORWARD with the w in [[] w].
TEST_F(LogoErrors, MessagesFillTheirMarkers) {
    struct Case {
        int n;
        // For error 41, who fills the # marker and what is the rejected input. Passing kNoValue
        // for who leaves the # standing in the text.
        LogoRef who, what;
        const char *message;
    } cases[] = {
        {41, Word("FORWARD"), ListOf({Int(1), Int(2)}), "\"FORWARD doesn't like [1 2] as input"},
        {0, kNoValue, kNoValue, "Unimplemented error"},
        {100, kNoValue, kNoValue, "Unimplemented error"},
        {150, kNoValue, kNoValue, "Unimplemented error"},
        {-3, kNoValue, kNoValue, "Unimplemented error"},
        {1, kNoValue, kNoValue, ""},                              // a text of one space
        {41, kNoValue, Word("x"), "# doesn't like \"x as input"}, // a marker without a value stays
        {9, kNoValue, Word("a#b@c"), "\"a#b@c is undefined"},     // inserted text is not filled again
        {41, Int(3), Float(2.5), "3 doesn't like 2.5 as input"},
        {38, kNoValue, ListOf({ListOf({}), Word("w")}), "You didn't say what to do with [[] w]"},
    };
    for (const Case &c : cases) {
        char *message = FormatLogoError(c.n, c.who, c.what);
        EXPECT_STREQ(message, c.message) << c.n;
        // The caller owns the formatted message and must hand it back through FreeLogoText.
        FreeLogoText(message);
    }
}

TEST_F(LogoErrors, TheBoxShowsTheMessageAndTheLine) {
    LogoRef line = Release(ListOf({Word("FORWARD"), ListOf({Int(1), Int(2)})}));
    GetLogoRoots().errorLine = line;
    // NodeLink(line) is the rest of the line after FORWARD, itself a list holding [1 2]. That is
    // why the message shows [[1 2]] while the At: part shows the line without outer brackets.
    LogoError(41, GetPrimitiveNameWord(kRowFORWARD), NodeLink(line));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Logo Error: \"FORWARD doesn't like [[1 2]] as input\n\nAt: FORWARD [1 2]");
    EXPECT_EQ(Boxes()[0].caption, "QuillLogo");
    EXPECT_EQ(Boxes()[0].type, 0x2030u);
    EXPECT_TRUE(IsLogoStopAll());

    // Only the first error of a run is shown; a throw in progress also keeps errors quiet.
    LogoError(23, kNoValue, kNoValue);
    // The first error left the stop flag set, and that alone would silence the next one. Clearing
    // it makes the throwing flag the only reason for the silence.
    SetLogoStopAll(false);
    SetLogoThrowing(true);
    LogoError(23, kNoValue, kNoValue);
    EXPECT_EQ(Boxes().size(), 1u);
    SetLogoThrowing(false);

    // Without an error line the box has no At: part, and the text of error 1 comes out empty, so
    // only the prefix remains.
    GetLogoRoots().errorLine = kNoValue;
    LogoError(1, kNoValue, kNoValue);
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1].text, "Logo Error: ");
}

TEST_F(LogoErrors, MessagesReachTheBoxInTheWindowsCharacterSet) {
    LogoError(9, kNoValue, Word("caf\x8E")); // Mac Roman e with acute
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Logo Error: \"caf\xE9 is undefined");
}

TEST_F(LogoErrors, CatchErrorTakesTheErrorSilently) {
    // Static, so that the captureless lambdas below can reach it.
    static int catches = 0;
    static bool boxHookRan = false;
    // The comma expression counts the call and then returns 1, which reports that a CATCH takes
    // the error.
    GetLogoHooks().findErrorCatch = [] { return ++catches, 1; };
    GetLogoHooks().beforeErrorBox = [] { boxHookRan = true; };
    LogoError(21, kNoValue, Word("tag"));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(GetLastCaughtError(), 21);
    EXPECT_EQ(catches, 1);
    EXPECT_FALSE(boxHookRan);
    EXPECT_FALSE(IsLogoStopAll());

    // Returning 0 means no CATCH. This error reaches the box only because the caught one left the
    // stop flag clear.
    GetLogoHooks().findErrorCatch = [] { return 0; };
    LogoError(13, kNoValue, kNoValue);
    EXPECT_TRUE(boxHookRan);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Logo Error: Can't divide by 0");
}

TEST_F(LogoErrors, VariableWordsShowTheirValues) {
    static LogoRef value;
    value = Release(ListOf({Int(1), Word("two")}));
    GetLogoRoots().variables[0] = value;
    GetLogoHooks().variableValue = [](LogoRef) { return value; };
    // The one-item list [:size] comes out as the variable's value, [1 two], with no second pair of
    // brackets around it.
    char *message = FormatLogoError(41, Word("FD"), ListOf({Word(":size")}));
    EXPECT_STREQ(message, "\"FD doesn't like [1 two] as input");
    FreeLogoText(message);
    LogoErrorWithText(19, "expression", kNoValue);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Logo Error: Too few items in \"expression");
}

// Fractions show at most nine decimals and are rounded, not truncated: 3.0000000001 gives 3 and
// -2.9999999999 gives -3. Very small or large fractions switch to exponent form, as 0.001 and
// 1000000.5 do, while the whole number 1000000 stays plain.
TEST_F(LogoErrors, NumberText) {
    struct Case {
        LogoRef number;
        const char *text;
    } cases[] = {
        {Int(-42), "-42"},
        {Float(2.5), "2.5"},
        {Float(3.0000000001), "3"},
        {Float(0.001), "1.000000000000000e-03"},
        {Float(-7.25), "-7.25"},
        {Float(1000000.0), "1000000"},
        {Float(1000000.5), "1.000000500000000e+06"},
        {Float(0.0), "0"},
        {Float(-2.9999999999), "-3"},
        {Float(0.01), "0.01"},
        {Float(1.0 / 3.0), "0.333333333"},
        {Float(-123.456), "-123.456"},
    };
    for (const Case &c : cases) EXPECT_STREQ(NumberToText(c.number), c.text);
}

TEST_F(LogoErrors, ValueText) {
    struct Case {
        LogoRef value;
        // line escapes special characters and turns a carriage return into a space; plain keeps
        // characters as they are; flat also drops inner brackets, so a trailing empty list leaves
        // just its separating space.
        const char *line, *plain, *flat;
    } cases[] = {
        {ListOf({Word("a"), ListOf({Word("b"), Word("c")}), Word("d")}), "a [b c] d", "a [b c] d", "a b c d"},
        {ListOf({Word("+"), Word("["), Word("]")}), "+ \\[ \\]", "+ [ ]", "+ [ ]"},
        {ListOf({Word("\""), Word("x")}), "\"  x", "\" x", "\" x"},
        {Word("a b(c)\\d;e"), "a\\ b\\(c\\)\\\\d\\;e", "a b(c)\\d;e", "a b(c)\\d;e"},
        {Word("two\rlines"), "two lines", "two\rlines", "two\rlines"},
        {ListOf({Int(1), Float(0.5), ListOf({})}), "1 0.5 []", "1 0.5 []", "1 0.5 "},
        {kNoValue, "", "[]", ""},
        {EmptyListCell, "", "", ""},
    };
    for (const Case &c : cases) {
        // The result of ValueToText is not freed, unlike the two texts below, which the caller
        // must release.
        EXPECT_STREQ(ValueToText(c.value), c.line);
        char *plain = ValueToPlainText(c.value, false);
        EXPECT_STREQ(plain, c.plain);
        FreeLogoText(plain);
        char *flat = ValueToCString(c.value);
        EXPECT_STREQ(flat, c.flat);
        FreeLogoText(flat);
    }
    char *quoted = ValueToErrorText(Word("w"), false);
    EXPECT_STREQ(quoted, "\"w");
    FreeLogoText(quoted);
}

// Each form has its own limit for 300 letters: ValueToText stops at 254, the Pascal string at 255,
// the most its length byte can count, and ValueToCString keeps them all.
TEST_F(LogoErrors, LongValuesAreCut) {
    std::string letters(300, 'x');
    LogoRef word = Word(letters.c_str());
    EXPECT_EQ(std::strlen(ValueToText(word)), 254u);
    uint8_t *pstring = ValueToPString(word);
    EXPECT_EQ(pstring[0], 255);
    EXPECT_EQ(pstring[255], 'x');
    FreeLogoText(pstring);
    char *full = ValueToCString(word);
    EXPECT_EQ(std::strlen(full), 300u);
    FreeLogoText(full);
}

TEST_F(LogoErrors, OneHashServesWordsAndTexts) {
    // h = 1; per character h = h * upper(c) + 251 in 16 bits; bucket = |h >> 2| mod 361.
    auto reference = [](const char *s, bool prime, int buckets, int shift) {
        uint16_t h = 1;
        for (const char *p = s; *p; p++) {
            // The signed cast makes bytes from 0x80 up negative factors, so an unsigned character
            // would give other buckets.
            int c = int8_t(UpperChar(uint8_t(*p)));
            h = uint16_t(uint32_t(h) * uint16_t(int16_t(c)) + (prime ? 251u : 0u));
        }
        if (h == 0x8000) h = 0x8001;
        // The shift comes before the absolute value, and the order matters. For AAA, h ends at
        // 40946, or -24590 signed; shifting gives -6148 and bucket 11, whereas taking the absolute
        // value first would give 6147 and bucket 10.
        int v = int16_t(h) >> shift;
        return (v < 0 ? -v : v) % buckets;
    };
    for (const char *name : {"FD", "forward", "A", "", "SETHEADING3D", "\x8A\x80z", "TOOT", "AAA\xA0\xA0"}) {
        LogoRef w = Word(name);
        // Worked for FD: 1 * 70 + 251 = 321, then 321 * 68 + 251 = 22079; shifted right by 2 that
        // is 5519, which modulo 361 is bucket 104.
        EXPECT_EQ(HashWordNodes(w), reference(name, true, 361, 2)) << name;
        EXPECT_EQ(HashChars(reinterpret_cast<const uint8_t *>(name), std::strlen(name)), HashWordNodes(w))
            << name;
        // Procedure names use the same loop without the added 251 or the shift, over 7 buckets: A
        // gives 65, so bucket 2.
        EXPECT_EQ(HashProcName(w), reference(name, false, 7, 0)) << name;
    }
    EXPECT_EQ(HashWordNodes(Word("fd")), HashWordNodes(Word("FD")));
}
