// QuillLogo word and list primitives: outputs and errors of the table, EQUALP, INSERT, RANDOMIZE and the
// option and wildcard matching of MATCH, MATCHP and SIMILARP.
#include "prim_fixture.h"

#include "quilllogo/arithmetic.h"
#include "quilllogo/word_list_prims.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using WordAndList = PrimTest;

// Numbers are taken apart as their printed characters: COUNT of 123.5 is 5, ITEM 2 of 345 is 4,
// and BUTLAST of 2.5 leaves "2." with its point.
TEST_F(WordAndList, TakingApart) {
    LogoRef abc = ListOf({Word("a"), Word("b"), Word("c")});
    // Each row gives the primitive, its inputs, the output as shown and the error number. An error
    // does not imply a missing output: COUNT of no value reports 41 and still gives 0, and ITEM
    // past the end of a list reports 77 with an empty list, while past the end of a word it
    // reports 41 with none. CHAR uses the low byte of its input, so 321 gives the same "A" as 65.
    RunCases({
        {kRowCOUNT, {Float(123.5)}, "5", 0},
        {kRowCOUNT, {abc}, "3", 0},
        {kRowCOUNT, {EmptyListCell}, "0", 0},
        {kRowCOUNT, {Word("\"")}, "0", 0},
        {kRowCOUNT, {kNoValue}, "0", 41},
        {kRowFIRST, {Int(123)}, "1", 0},
        {kRowFIRST, {abc}, "a", 0},
        {kRowFIRST, {EmptyListCell}, "<none>", 41},
        {kRowFIRST, {EmptyWordCell}, "", 41},
        {kRowLAST, {Word("hello")}, "o", 0},
        {kRowLAST, {abc}, "c", 0},
        {kRowBUTFIRST, {ListOf({Word("a")})}, "[]", 0},
        {kRowBUTFIRST, {abc}, "[b c]", 0},
        {kRowBUTFIRST, {Word("hello")}, "ello", 0},
        {kRowBUTFIRST, {EmptyListCell}, "<none>", 41},
        {kRowBUTLAST, {abc}, "[a b]", 0},
        {kRowBUTLAST, {Float(2.5)}, "2.", 0},
        {kRowBUTLAST, {kNoValue}, "<none>", 41},
        {kRowITEM, {Int(2), abc}, "b", 0},
        {kRowITEM, {Int(5), abc}, "[]", 77},
        {kRowITEM, {Int(5), Word("abc")}, "<none>", 41},
        {kRowITEM, {Int(0), abc}, "<none>", 41},
        {kRowITEM, {Int(2), Int(345)}, "4", 0},
        {kRowASCII, {Word("A")}, "65", 0},
        {kRowASCII, {Word("\"")}, "0", 0},
        {kRowASCII, {Int(7)}, "55", 0},
        {kRowASCII, {abc}, "0", 41},
        {kRowCHAR, {Int(65 + 256)}, "A", 0},
        {kRowCHAR, {abc}, "", 41},
        {kRowUPPERCASE, {Word("caf\x8E")}, "CAF\x83", 0}, // accents kept
        {kRowLOWERCASE, {Word("ABC")}, "abc", 0},
        {kRowLOWERCASE, {abc}, "", 41},
        {kRowUNPARSE, {ListOf({Word("a"), ListOf({Int(1), Int(2)})})}, "a 1 2", 0},
    });
}

// The answers follow the kind of node and not its spelling: the word "3" is no number, and the
// float 3 is no integer although it is whole. An integer is not a word here, but a float is. No
// value counts neither as a word nor as empty.
TEST_F(WordAndList, Predicates) {
    LogoRef empty = EmptyListCell, list = ListOf({Int(1)});
    struct Predicate {
        int row;
        LogoRef thing;
        bool truth;
    } cases[] = {
        {kRowWORDP, Int(3), false},      {kRowWORDP, Float(3.5), true},     {kRowWORDP, Word("x"), true},
        {kRowWORDP, kNoValue, false},    {kRowNUMBERP, Int(3), true},       {kRowNUMBERP, Word("3"), false},
        {kRowINTEGERP, Float(3), false}, {kRowFLOATP, Float(3), true},      {kRowLISTP, empty, true},
        {kRowEMPTYP, empty, true},       {kRowEMPTYP, EmptyWordCell, true}, {kRowEMPTYP, Word(""), true},
        {kRowEMPTYP, kNoValue, false},   {kRowEMPTYP, list, false},         {kRowLISTP, Word("x"), false},
    };
    // This compares references, so a predicate has to hand back what TrueWord or FalseWord
    // returns, not just some word that reads the same.
    for (const Predicate &c : cases)
        EXPECT_EQ(Call(c.row, {c.thing}), c.truth ? TrueWord() : FalseWord()) << c.row;
}

// EQUALP looks past the kind of a number, so the word "12" and the float 12.0 both equal the
// integer 12, while letters must agree in case. No value equals itself but not the empty list, and
// a word does not equal a list that holds it.
TEST_F(WordAndList, EqualP) {
    struct Pair {
        LogoRef a, b;
        bool equal;
    } cases[] = {
        {Word("12"), Int(12), true},
        {Float(12.0), Int(12), true},
        {Word("abc"), Word("ABC"), false},
        {Word("abc"), Word("abc"), true},
        {Word("abcd"), Word("abcde"), false}, // one more cell
        {ListOf({Int(1), Word("x")}), ListOf({Int(1), Word("x")}), true},
        {ListOf({Int(1), Word("x")}), ListOf({Int(1)}), false},
        {EmptyListCell, EmptyListCell, true},
        {kNoValue, kNoValue, true},
        {kNoValue, EmptyListCell, false},
        {Word("abc"), ListOf({Word("abc")}), false},
    };
    for (const Pair &c : cases)
        EXPECT_EQ(Call(kRowEQUALP, {c.a, c.b}), c.equal ? TrueWord() : FalseWord())
            << Show(c.a) << " " << Show(c.b);
}

// Words are ordered by their character codes: "Zeta" comes before "alpha" because Z is 90 and a is
// 97. A word that is the beginning of another comes first, and equal words are not before each
// other. Accented bytes sort as signed characters would: 0xE9 is then -23, below any ASCII letter.
TEST_F(WordAndList, BeforeP) {
    struct Pair {
        const char *a, *b;
        bool before;
    } cases[] = {
        {"abc", "abd", true},     {"abd", "abc", false}, {"ab", "abc", true},
        {"abc", "ab", false},     {"abc", "abc", false}, {"Zeta", "alpha", true}, // case counts
        {"\xE9t\xE9", "a", true},                                                 // 128-255 sort before ASCII
    };
    for (const auto &c : cases)
        EXPECT_EQ(Call(kRowBEFOREP, {Word(c.a), Word(c.b)}), c.before ? TrueWord() : FalseWord())
            << c.a << " " << c.b;
}

// INSERT counts the items that stay in front, so 0 puts the new item first and 3 puts it after the
// last of three. REMOVE and REPLACE count positions from 1, so 0 is a bad input for REMOVE. Mixing
// up the two countings shifts every edit by one place.
TEST_F(WordAndList, PuttingTogether) {
    LogoRef abc = ListOf({Word("a"), Word("b"), Word("c")});
    // Error 41 marks an input that is not acceptable in itself, such as a negative position; 77
    // marks a position that does not fit the object. REPLACE in a word overwrites as many letters
    // as it is given: XY at 2 turns "hello" into "hXYlo", and XY at 5 fails because its second
    // letter would lie past the end. MEMBER gives the rest from the first match on, or an empty
    // result of the same kind as the object searched.
    RunCases({
        {kRowFPUT, {Word("x"), abc}, "[x a b c]", 0},
        {kRowFPUT, {Word("x"), EmptyListCell}, "[x]", 0},
        {kRowFPUT, {Word("x"), Word("y")}, "y", 41},
        {kRowLPUT, {Word("x"), abc}, "[a b c x]", 0},
        {kRowLPUT, {Word("x"), EmptyListCell}, "[x]", 0},
        {kRowINSERT, {Word("x"), Int(0), EmptyListCell}, "[x]", 0},
        {kRowINSERT, {Word("x"), Int(1), EmptyListCell}, "<none>", 77},
        {kRowINSERT, {Word("x"), Int(2), Word("abcd")}, "abxcd", 0},
        {kRowINSERT, {Word("x"), Int(5), Word("abcd")}, "<none>", 77},
        {kRowINSERT, {Word("x"), Int(3), abc}, "[a b c x]", 0},
        {kRowINSERT, {Word("x"), Int(1), abc}, "[a x b c]", 0},
        {kRowINSERT, {Word("x"), Int(-1), abc}, "<none>", 41},
        {kRowINSERT, {kNoValue, Int(1), abc}, "<none>", 41},
        {kRowREMOVE, {Int(2), abc}, "[a c]", 0},
        {kRowREMOVE, {Int(1), ListOf({Word("a")})}, "[]", 0},
        {kRowREMOVE, {Int(4), abc}, "<none>", 77},
        {kRowREMOVE, {Int(3), Word("hello")}, "helo", 0},
        {kRowREMOVE, {Int(0), abc}, "<none>", 41},
        {kRowREPLACE, {Word("x"), Int(2), abc}, "[a x c]", 0},
        {kRowREPLACE, {Word("XY"), Int(2), Word("hello")}, "hXYlo", 0},
        {kRowREPLACE, {Word("XY"), Int(5), Word("hello")}, "<none>", 77},
        {kRowREPLACE, {Word("x"), Int(4), abc}, "<none>", 77},
        {kRowMEMBER, {Word("b"), abc}, "[b c]", 0},
        {kRowMEMBER, {Word("z"), abc}, "[]", 0},
        {kRowMEMBER, {Word("ll"), Word("hello")}, "llo", 0},
        {kRowMEMBER, {Word("LL"), Word("hello")}, "", 0},
        {kRowMEMBERP, {Word("b"), abc}, "TRUE", 0},
        {kRowMEMBERP, {Word("z"), Word("hello")}, "FALSE", 0},
        {kRowMEMBER, {kNoValue, abc}, "<none>", 41},
    });
    // The inputs are never changed.
    EXPECT_EQ(Show(abc), "[a b c]");
}

// These primitives fetch their own inputs from the line. Without parentheses they take two: SE
// leaves the third word unread, and LIST with a single word left reports 29. In parentheses they
// read on to the closing one or to the end of the line, and may find nothing at all. SENTENCE
// joins the items of its list inputs, so 1, [2 3] and 4 give [1 2 3 4], while LIST keeps an inner
// list whole.
TEST_F(WordAndList, InputsReadFromTheLine) {
    struct LineCase {
        int row;
        LogoRef line;
        bool parenthesised;
        const char *shown;
        int error;
    } cases[] = {
        {kRowLIST, EmptyListCell, true, "[]", 0},
        {kRowLIST, ListOf({Word("a"), ListOf({Int(1)})}), false, "[a [1]]", 0},
        {kRowLIST, ListOf({Word("a")}), false, "<none>", 29},
        {kRowSENTENCE, ListOf({Int(1), ListOf({Int(2), Int(3)}), Int(4), Word(")")}), true, "[1 2 3 4]", 0},
        {kRowSENTENCE, ListOf({EmptyListCell, Word("a")}), false, "[a]", 0},
        {kRowSENTENCE, EmptyListCell, true, "[]", 0},
        {kRowWORD, ListOf({Word("ab"), Int(12)}), false, "ab12", 0},
        {kRowWORD, ListOf({Word("ab"), ListOf({Int(1)})}), false, "<none>", 41},
        {kRowWORD, ListOf({kNoValue, Word("ab")}), false, "<none>", 41},
        {kRowSE, ListOf({Word("a"), Word("b"), Word("c")}), false, "[a b]", 0},
    };
    for (const LineCase &c : cases) {
        // No case expects -1, so a call that never sets the error is caught.
        int error = -1;
        // The call fills in the error, so it has to come in a statement before the check that
        // reads it.
        EXPECT_EQ(Show(CallOnLine(c.row, c.line, c.parenthesised, &error)), c.shown);
        EXPECT_EQ(error, c.error) << c.shown;
    }
}

TEST_F(WordAndList, RandomizeKeepsTheMultiset) {
    // The repeated 2 and the inner list matter: a shuffle that lost one 2 or opened up [9] would
    // no longer match.
    LogoRef list = ListOf({Int(1), Int(2), Int(2), Word("x"), ListOf({Int(9)}), Int(5)});
    std::vector<std::string> before;
    // Items are collected as shown text, so the comparison does not depend on which cells the
    // output is built from.
    for (LogoRef cell = list; cell; cell = NodeLink(cell)) before.push_back(Show(NodeValue(cell)));
    // Sorting both sides removes the order but keeps the number of times each item occurs.
    std::sort(before.begin(), before.end());
    // A single shuffle may by chance return the order it was given, so one changed order among the
    // twenty rounds is enough.
    bool moved = false;
    for (int round = 0; round < 20; round++) {
        LogoRef out = Call(kRowRANDOMIZE, {list});
        std::vector<std::string> after;
        for (LogoRef cell = out; cell; cell = NodeLink(cell)) after.push_back(Show(NodeValue(cell)));
        moved = moved || Show(out) != Show(list);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        // The seven letters are distinct and already in order, so the sorted result must be the
        // input word again.
        std::string word = Text(Call(kRowRANDOMIZE, {Word("abcdefg")}));
        std::sort(word.begin(), word.end());
        EXPECT_EQ(word, "abcdefg");
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(Show(list), "[1 2 2 x [9] 5]");
    // No value and the empty list come straight back, as there is nothing to shuffle.
    EXPECT_EQ(Call(kRowRANDOMIZE, {kNoValue}), kNoValue);
    EXPECT_EQ(Call(kRowRANDOMIZE, {EmptyListCell}), EmptyListCell);
}

// The inputs are the options, the pattern and the object searched. For a list the result holds the
// items that match; for a word it is the rest from the match on, so "ll" in "hello" gives "llo". A
// ? stands for one character that must exist, and a % matches a space. Without options case
// counts.
TEST_F(WordAndList, MatchAndItsOptions) {
    LogoRef none = kNoValue;
    // Options change how the texts are compared, not what is returned. With U, "ETE" finds the
    // accented small word and gives it back as it was written. With R, a and e, "hello" matches
    // inside "xhallo" and the result is "hallo"; deleting "-" lets "abc" match "a-b-c", hyphens
    // kept. The options must come as a list. R without its two letters reports 41, as does an
    // unknown long name, but an unknown single letter such as Q does not.
    RunCases({
        {kRowMATCH, {none, Word("h?llo"), ListOf({Word("hallo"), Word("hello")})}, "[hallo hello]", 0},
        {kRowMATCH, {none, Word("h?llo"), ListOf({Word("help"), Word("hullo")})}, "[hullo]", 0},
        {kRowMATCH, {none, Word("H?LLO"), ListOf({Word("hello")})}, "[]", 0},
        {kRowMATCH, {ListOf({Word("U")}), Word("H?LLO"), ListOf({Word("hello")})}, "[hello]", 0},
        {kRowMATCH, {ListOf({Word("uppercase")}), Word("\x83T\x83"), ListOf({Word("\x8E")})}, "[]", 0},
        {kRowMATCH, {ListOf({Word("U")}), Word("ETE"), ListOf({Word("\x8Et\x8E")})}, "[\x8Et\x8E]", 0},
        {kRowMATCH, {none, Word("ll"), Word("hello")}, "llo", 0},
        {kRowMATCH, {none, Word("lo?"), Word("hello")}, "", 0}, // never past a shorter remainder
        {kRowMATCH, {none, Word("o"), Word("hello")}, "o", 0},
        {kRowMATCH, {ListOf({Word("R"), Word("a"), Word("e")}), Word("hello"), Word("xhallo")}, "hallo", 0},
        {kRowMATCH, {ListOf({Word("delete"), Word("-")}), Word("abc"), Word("a-b-c")}, "a-b-c", 0},
        {kRowMATCH, {ListOf({Word("W")}), Word("a%b"), Word("  a \t b ")}, "  a \t b ", 0},
        {kRowMATCH, {ListOf({Word("R"), Word("ab")}), Word("x"), Word("x")}, "<none>", 41},
        {kRowMATCH, {ListOf({Word("BOGUS")}), Word("x"), ListOf({Word("x")})}, "[]", 41},
        {kRowMATCH, {Word("U"), Word("x"), Word("x")}, "<none>", 41},
        {kRowMATCH, {none, none, Word("x")}, "<none>", 41},
        {kRowMATCHP, {none, Word("h?llo"), ListOf({Word("hello")})}, "TRUE", 0},
        {kRowMATCHP, {none, Word("zz"), Word("hello")}, "FALSE", 0},
        {kRowSIMILARP,
         {ListOf({Word("U"), Word("W")}), Word("Hello  World"), Word("hello world")},
         "TRUE",
         0},
        {kRowSIMILARP, {none, Word("Hello  World"), Word("hello world")}, "FALSE", 0},
        {kRowSIMILARP, {none, Word("a%b"), Word("a b")}, "TRUE", 0},
        {kRowSIMILARP, {none, Word("a"), kNoValue}, "FALSE", 41},
        {kRowSIMILARP, {ListOf({Word("Q")}), Word("ab"), Word("ab")}, "TRUE", 0}, // other letters ignored
    });
}

} // namespace
