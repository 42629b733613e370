// The reader: item boundaries, signs, quoted and apostrophe words, escapes, numbers, nesting, comments.
#include "quilllogo/collector.h"
#include "quilllogo/errors.h"
#include "quilllogo/reader.h"
#include "quilllogo/text_routines.h"
#include "quilllogo/value_text.h"
#include "tests/support/logo_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how text is split into items, either by parsing a word directly or by running whole
// lines. ShapeOfText parses a word and Shape writes the result with the kind of each item, so that
// 3 as a number and - as a word can be told apart. The other tests use RunLogoHeadless, whose
// second argument decides whether an open bracket may go on to the next line.
class LogoReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartHeadlessLogo()); }
    void TearDown() override { StopHeadlessLogo(); }
};

// Items by kind: i: integer, f: float, w: word, lists in brackets.
std::string Shape(LogoRef v) {
    if (IsIntNode(v)) return "i:" + std::string(NumberToText(v));
    if (IsFloatNode(v)) return "f:" + std::string(NumberToText(v));
    if (IsWordNode(v)) {
        // The text belongs to the caller and is released once it has been copied into the string.
        char *text = WordToCString(v);
        std::string s = "w:" + std::string(text);
        FreeLogoText(text);
        return s;
    }
    if (!IsListNode(v)) return "none";
    std::string s;
    // Stops at a link that is not a list or at the empty list, so an empty list gives an empty
    // string. Nested lists recurse and get their brackets here, not at the top level.
    for (LogoRef cell = v; IsListNode(cell) && !IsEmptyList(cell); cell = NodeLink(cell)) {
        LogoRef element = NodeValue(cell);
        if (!s.empty()) s += ' ';
        s += IsListNode(element) ? "[" + Shape(element) + "]" : Shape(element);
    }
    return s;
}

std::string ShapeOfText(const char *text) {
    LogoRef word = MakeWord(text);
    LogoRef list = ParseWordToList(word, false);
    std::string s = Shape(list);
    // Both values are held until the shape has been built, then released with the last one made
    // first.
    UnprotectNode(list);
    UnprotectNode(word);
    return s;
}

TEST_F(LogoReader, ItemsOfALine) {
    struct Case {
        const char *text, *shape;
    } cases[] = {
        {"3 -4", "i:3 i:-4"},
        {"3-4", "i:3 w:- i:4"},
        {"3 - 4", "i:3 w:- i:4"},
        {"(-4)", "w:( i:-4 w:)"},
        {"[a [b c] d]", "[w:a [w:b w:c] w:d]"},
        {"[a [b", "[w:a [w:b]]"},
        {"'hello world'", "w:\"hello world"},
        {"\"\\x41b", "w:\"Ab"},
        {"\"\\x4g", "w:\"\x04g"},
        {"\"\\xyz", "w:\"xyz"},
        {"a\\ b c", "w:a b w:c"},
        {"\"[a]", "w:\" [w:a]"},
        {"007", "i:7"},
        {"1.5e3", "f:1500"},
        {"12abc", "i:12 w:abc"},
        {"2147483647", "i:2147483647"},
        {"2147483648", "f:2.147483648000000e+09"},
        {"4294967296", "f:4.294967296000000e+09"},
        {"-.5", "f:-0.5"},
        {"a/b", "w:a/b"},
        {"x<y", "w:x w:< w:y"},
        {"12345678901234567890", "f:1.234567890123457e+18 i:0"},
        {"1e0005", "f:100000"},
        {"PRINT 1 ; comment", "w:PRINT i:1"},
        {"a ] b", "w:a"},
        {"", ""},
    };
    // A minus sign belongs to the number only after a space or bracket: 3 -4 is two items, 3-4 is
    // three. 2147483648 is one above the largest 32-bit integer and becomes a float. Of twenty
    // digits, nineteen form a float and the last 0 is an item of its own.
    for (const Case &c : cases) EXPECT_EQ(ShapeOfText(c.text), c.shape) << c.text;
}

TEST_F(LogoReader, DeepBracketsAreRefusedWithAnError) {
    std::string deep(10000, '[');
    LogoRunResult run = RunLogoHeadless(("PRINT " + deep).c_str());
    // Stops here if there is no error, since the next line reads the first one.
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0], 69);
}

TEST_F(LogoReader, BracketedListsAndCommentsSpanLinesOnlyWhenContinued) {
    EXPECT_EQ(RunLogoHeadless("PRINT [a ; a note\nb]\nPRINT 3", true).printed, "a b\n3\n");
    // Without script text the open list is closed at the end of its line, and PRINT 3 runs as a
    // line of its own.
    EXPECT_EQ(RunLogoHeadless("PRINT [a\nPRINT 3", false).printed, "a\n3\n");
    EXPECT_EQ(RunLogoHeadless("PRINT [a ; one\n; two\nb]", true).printed, "a b\n");
}

TEST_F(LogoReader, ParseMakesAListOfAWord) {
    // The escapes put a space and a bracket into one word, which PARSE then splits; the missing
    // bracket is closed at the end. A list as input gives 41.
    LogoRunResult run = RunLogoHeadless("SHOW PARSE \"a\\ \\[b\nSHOW PARSE [a]");
    EXPECT_EQ(run.printed, "[a [b]]\n");
    EXPECT_EQ(run.errors, std::vector<int>{41});
}

// Continued lists run as script text: every kind of item may end a line inside brackets and the list still
// carries on with the next line.
TEST_F(LogoReader, ItemsEndingALineInsideBracketsCarryTheListOn) {
    struct Case {
        const char *text;
        const char *printed;
    } cases[] = {
        {"PRINT [1 2\n3]\nPRINT 4", "1 2 3\n4\n"},     {"PRINT [1.5\n3]\nPRINT 4", "1.5 3\n4\n"},
        {"PRINT [-1\n3]\nPRINT 4", "-1 3\n4\n"},       {"PRINT [1e2\n3]\nPRINT 4", "100 3\n4\n"},
        {"PRINT [007\n3]\nPRINT 4", "7 3\n4\n"},       {"PRINT [a -\n3]\nPRINT 4", "a - 3\n4\n"},
        {"PRINT [a \"b\nc]\nPRINT 4", "a \"b c\n4\n"}, {"PRINT [a [b]\nc]\nPRINT 4", "a [b] c\n4\n"},
        {"PRINT [a ; note\n2]\nPRINT 4", "a 2\n4\n"},
    };
    // PRINT 4 at the end shows that the list stopped at its own closing bracket and took nothing
    // from the line after it.
    for (const Case &c : cases) {
        LogoRunResult run = RunLogoHeadless(c.text, true);
        EXPECT_EQ(run.printed, c.printed) << c.text;
        EXPECT_EQ(run.errors, std::vector<int>{}) << c.text;
    }
}

} // namespace
