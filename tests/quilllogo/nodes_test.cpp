// QuillLogo cells: word packing, numbers and number words, comparison of words, truth words, inputs that
// must be words, and the store running out of cells.
#include "logo_fixture.h"

#include "quilllogo/language_strings.h"
#include "quilllogo/primitives.h"
#include "quilllogo/text_routines.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using NodeStore = LogoTest;

TEST_F(NodeStore, WordsPackFourCharactersToACell) {
    struct Case {
        const char *text;
        int cells;
        int zerosInLast;
    } cases[] = {{"", 1, 4}, {"abc", 1, 1}, {"abcd", 1, 0}, {"abcde", 2, 3}, {"abcdefgh", 2, 0}};
    for (const Case &c : cases) {
        LogoRef w = Word(c.text);
        int cells = 0;
        LogoRef last = w;
        for (LogoRef cell = w; cell != kNoValue; cell = NodeLink(cell)) {
            EXPECT_EQ(NodeAt(cell)->flags & kNodeKindMask, kNodeWord);
            last = cell;
            cells++;
        }
        int zeros = 0;
        for (int i = 0; i < 4; i++) zeros += NodeChars(last)[i] == 0;
        EXPECT_EQ(cells, c.cells) << c.text;
        EXPECT_EQ(zeros, c.zerosInLast) << c.text;
        EXPECT_EQ(Text(w), c.text);
        EXPECT_EQ(WordLength(w), std::strlen(c.text));
    }
    EXPECT_EQ(MakeWord(nullptr), EmptyWordCell);
    EXPECT_TRUE(IsEmptyWord(Word("")));
}

TEST_F(NodeStore, ConcatenatedWordsPackFourCharactersToACell) {
    struct Case {
        std::vector<LogoRef> parts;
        const char *text;
    } cases[] = {
        {{Word("abcd"), Word("e")}, "abcde"},                     // on a cell boundary, then off it
        {{Word("abc"), Word("defgh"), Word("ij")}, "abcdefghij"}, // off the boundary from the start
        {{Word(""), Word("abcdefgh")}, "abcdefgh"},
        {{Word("ab"), Int(12), Float(2.5)}, "ab122.5"},
        {{Word(""), Word("")}, ""},
        {{EmptyWordCell, Word("x")}, "x"},
    };
    for (const Case &c : cases) {
        LogoRef w = ConcatenateWords(c.parts.data(), int(c.parts.size()));
        ASSERT_NE(w, kNoValue) << c.text;
        EXPECT_EQ(Text(w), c.text);
        size_t cells = 0, length = std::strlen(c.text);
        for (LogoRef cell = w; cell != kNoValue; cell = NodeLink(cell), cells++) {
            EXPECT_EQ(NodeAt(cell)->flags & kNodeKindMask, kNodeWord);
            if (NodeLink(cell) != kNoValue) {
                EXPECT_NE(NodeChars(cell)[3], 0) << c.text; // only the last cell is short
            }
        }
        EXPECT_EQ(cells, length == 0 ? 1 : (length + 3) / 4) << c.text;
    }
}

TEST_F(NodeStore, AConcatenatedWordSurvivesCollectionsWhileItGrowsAndIsFreedWhenGivenUp) {
    std::string text;
    for (int i = 0; i < 40000; i++) text += char('a' + i % 26);
    LogoRef part = Word(text.c_str()); // 10,000 cells
    LogoRef parts[] = {part, part, part};
    ASSERT_LT(CountFreeNodes(), 30000u); // the pool must be collected while the word is made
    uint32_t before = CountCollections();
    LogoRef joined = ConcatenateWords(parts, 3);
    ASSERT_NE(joined, kNoValue);
    EXPECT_GT(CountCollections(), before);
    EXPECT_EQ(Text(joined), text + text + text);
    EXPECT_TRUE(CollectNodes());
    EXPECT_EQ(Text(joined), text + text + text);
    uint32_t freeWhileHeld = CountFreeNodes();
    Release(joined);
    EXPECT_TRUE(CollectNodes());
    EXPECT_EQ(CountFreeNodes(), freeWhileHeld + 30000);
}

// A word is copied a run of cells at a time: runs end where the free cells or the source's cells stop lying
// side by side, at a block's end, and where the pool is collected in the middle of the copy. Whatever the
// runs, the copy reads right and the cells between free runs, still in use, are never taken.
TEST_F(NodeStore, WordsCopyRightWhateverTheFreeCellsAndTheSourceCells) {
    LogoRef &pins = GetLogoRoots().inputLine; // a list of the numbers 0, 1, 2, ... kept in use
    int pinCount = 0;
    auto pin = [&] {
        Root(pins, MakeListNode(Int(pinCount), pins));
        pinCount++;
    };
    // Free runs of 1, 2, 3, ... cells between cells kept in use.
    for (int gap = 1; gap <= 40; gap++) {
        for (int i = 0; i < gap; i++) Release(Int(-1));
        pin();
    }
    ASSERT_TRUE(CollectNodes());
    // A word whose cells alternate with another's, so no two of its cells lie side by side.
    auto interleavedWord = [](const std::string &text) {
        BeginWord();
        WordBuilderState word = SaveWordBuilder(), other = word;
        for (size_t i = 0; i < text.size(); i++) {
            if (i % 4 == 0) {
                word = SaveWordBuilder();
                RestoreWordBuilder(other);
                AppendWordChar('z');
                other = SaveWordBuilder();
                RestoreWordBuilder(word);
            }
            AppendWordChar(uint8_t(text[i]));
        }
        return FinishWord();
    };
    for (size_t length : {1, 4, 7, 8, 3996, 3999, 4000, 4001, 4004, 9000}) {
        std::string text;
        for (size_t i = 0; i < length; i++) text += char('a' + i % 26);
        for (bool interleaved : {false, true}) {
            for (bool collectMidway : {false, true}) {
                size_t cellsTaken = (2 * length + 2 + 3) / 4;
                if (collectMidway && cellsTaken < 8) continue; // too few cells to run out in the middle
                LogoRef source = interleaved ? interleavedWord(text) : Word(text.c_str());
                ASSERT_EQ(Text(source), text);
                LogoRef parts[] = {source, Word("xy"), source};
                uint32_t collections = CountCollections();
                LogoRef &casePins = GetLogoRoots().runList;
                if (collectMidway) {
                    // Every free cell but half of what the copy takes is used up, two dead cells after each
                    // two kept, and the pool may not grow: the copy runs out and the collection in its
                    // middle finds only runs of two. A pin takes two cells, so the free list never runs out
                    // here.
                    ASSERT_TRUE(CollectNodes());
                    SetNodeBlockLimit(CountNodeBlocks());
                    for (int i = 0; CountFreeNodes() > cellsTaken / 2 + 2; i++) {
                        if (i % 3 == 0)
                            Root(casePins, MakeListNode(Int(i), casePins));
                        else
                            Release(Int(-1));
                    }
                }
                LogoRef joined = ConcatenateWords(parts, 3);
                ASSERT_NE(joined, kNoValue);
                if (collectMidway) { EXPECT_GT(CountCollections(), collections) << length; }
                std::string expected = text + "xy" + text;
                EXPECT_EQ(Text(joined), expected) << length << (interleaved ? " interleaved" : "");
                size_t cells = 0;
                for (LogoRef cell = joined; cell != kNoValue; cell = NodeLink(cell), cells++)
                    ASSERT_EQ(NodeAt(cell)->flags & kNodeKindMask, kNodeWord);
                EXPECT_EQ(cells, cellsTaken) << length;
                ASSERT_TRUE(CollectNodes()); // the new word holds its cells until given up
                EXPECT_EQ(Text(joined), expected) << length;
                if (collectMidway) {
                    int i = 0;
                    for (LogoRef cell = casePins; cell != kNoValue; cell = NodeLink(cell), i++)
                        ASSERT_TRUE(IsIntNode(NodeValue(cell)) && NodeInt(NodeValue(cell)) % 3 == 0)
                            << length;
                    EXPECT_GT(i, 0);
                    casePins = kNoValue;
                    SetNodeBlockLimit(0);
                }
                Release(joined);
                Release(source);
            }
        }
    }
    int expected = pinCount;
    for (LogoRef cell = pins; cell != kNoValue; cell = NodeLink(cell))
        EXPECT_EQ(NodeInt(NodeValue(cell)), --expected);
    EXPECT_EQ(expected, 0);
}

TEST_F(NodeStore, WordCellsNeverHoldAZeroCharacter) {
    const uint8_t chars[] = {'a', 0, 'b', 'c', 'd', 0, 'e'};
    LogoRef w = MakeWordFromChars(chars, sizeof chars);
    EXPECT_EQ(Text(w), "abcde");
    uint8_t pstring[] = {3, 'x', 0, 'y'};
    EXPECT_EQ(Text(PStringToWord(pstring)), "xy");
    BeginWord();
    for (uint8_t c : {'p', '\0', 'q'}) AppendWordChar(c);
    EXPECT_EQ(Text(FinishWord()), "pq");
}

TEST_F(NodeStore, TheWordBuilderMakesOneCellForNothingAndSurvivesNesting) {
    BeginWord();
    LogoRef empty = FinishWord();
    EXPECT_TRUE(IsEmptyWord(empty));
    EXPECT_NE(empty, EmptyWordCell);

    BeginWord();
    for (char c : std::string("outer")) AppendWordChar(uint8_t(c));
    WordBuilderState saved = SaveWordBuilder();
    BeginWord();
    for (char c : std::string("inner")) AppendWordChar(uint8_t(c));
    EXPECT_EQ(Text(FinishWord()), "inner");
    RestoreWordBuilder(saved);
    AppendWordChar('!');
    EXPECT_EQ(Text(FinishWord()), "outer!");

    EXPECT_EQ(Text(WordButFirstChar(Word("\"hello"))), "hello");
    EXPECT_EQ(WordButFirstChar(Word("\"")), EmptyWordCell);
}

TEST_F(NodeStore, NumberWords) {
    struct Case {
        const char *text;
        bool number;
        int32_t integer;
        double value;
    } cases[] = {
        {"12abc", true, 12, 12.0},
        {"1E5", true, 1, 1e5},
        {"1e+5", true, 1, 1e5},
        {"1E5x", false, 0, 0},
        {"1E", false, 0, 0},
        {".", true, 0, 0.0},
        {"-", false, 0, 0},
        {"", false, 0, 0},
        {"-2.7", true, -2, -2.7},
        {"\"42", true, 42, 42.0},
        {"007", true, 7, 7.0},
        {"abc", false, 0, 0},
        {"1.2.3", true, 1, 1.2},
        {"-.5", true, 0, -0.5},
        {"1e-400", true, 1, 0.0},
        {"1e400", true, 1, HUGE_VAL},
        {"99999999999", true, INT32_MAX, 99999999999.0},
    };
    for (const Case &c : cases) {
        LogoRef w = Word(c.text);
        EXPECT_EQ(IsNumberWord(w, kReportNothing), c.number) << c.text;
        EXPECT_EQ(WordToInt(w, kReportNothing), c.integer) << c.text;
        EXPECT_EQ(WordToFloat(w, kReportNothing), c.value) << c.text;
    }
    EXPECT_TRUE(Boxes().empty()); // nothing reported
    EXPECT_FALSE(IsNumberWord(ListOf({Int(1)}), kReportNothing));
    EXPECT_EQ(WordToInt(Float(-2.7), kReportNothing), -2);
    EXPECT_EQ(WordToInt(Float(1e12), kReportNothing), INT32_MAX);
    EXPECT_EQ(WordToInt(Float(std::nan("")), kReportNothing), 0);
    EXPECT_EQ(WordToFloat(Int(-3), kReportNothing), -3.0);
}

TEST_F(NodeStore, NumbersKeepTheirValues) {
    for (double d : {0.0, -0.0, 1.5, -1e300, 3.0000000001}) {
        LogoRef v = Float(d);
        EXPECT_TRUE(IsFloatNode(v));
        EXPECT_EQ(std::memcmp(&d, &d, sizeof d), 0);
        double back = NodeFloat(v);
        EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0) << d;
    }
    for (int32_t i : {0, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(NodeInt(Int(i)), i);
    EXPECT_EQ(NodeFloat(ZeroFloatCell), 0.0);
    EXPECT_EQ(Text(NumberToWord(Float(2.5))), "2.5");
}

TEST_F(NodeStore, NoNumberIsReportedAsAsked) {
    struct Case {
        LogoRef v;
        int who;
        const char *box;
    } cases[] = {
        {kNoValue, kRowFD, "Logo Error: Not enough inputs to \"FD"},
        {kNoValue, kReportMath, "Logo Error: Math operations don't like @ as input"},
        {Word("x1"), kRowFD, "Logo Error: \"FD doesn't like \"x1 as input"},
        {Word("x1"), kReportMath, "Logo Error: Math operations don't like \"x1 as input"},
    };
    for (const Case &c : cases) {
        Boxes().clear();
        SetLogoStopAll(false);
        EXPECT_EQ(WordToInt(c.v, c.who), 0);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, c.box);
    }
}

TEST_F(NodeStore, CompareWordsOrder) {
    struct Case {
        const char *a, *b;
        int order;
    } cases[] = {
        {"abc", "ABC", 0},
        {"ab", "abc", -1},
        {"abcd", "abcde", -1},
        {"b", "a", 1},
        {"\x85", "A", -1},     // a byte of 0x80 and above is below "A"
        {"r\x8E", "R\x83", 0}, // accents kept, case folded
        {"r\x8E", "RE", -1},
        {"", "a", -1},
        // whole cells alike, then one differing or ending
        {"abcdefgh", "ABCDEFGH", 0},
        {"abcdabcd", "abcdabce", -1},
        {"key1", "key12", -1},
        {"abcd", "abcD", 0},
        {"a`z{", "A`Z{", 0},
        {"@[", "`{", -1}, // only a-z fold below 128
        {"abc\x8E"
         "d",
         "ABC\x83"
         "D",
         0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CompareWords(Word(c.a), Word(c.b)), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(CompareWords(Word(c.b), Word(c.a)), -c.order) << c.b << " vs " << c.a;
        EXPECT_EQ(SameWordIgnoringCase(Word(c.a), Word(c.b)), c.order == 0) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(CompareWords(Int(12), Word("12")), 0);
    EXPECT_NE(CompareWords(Int(1), Int(2)), 0);
    EXPECT_NE(CompareWords(ListOf({Word("a")}), ListOf({Word("a")})), 0);

    LogoRef line = Word("forward");
    LogoRef stored = Word("FORWARD");
    EXPECT_EQ(CompareAndShareWord(&line, stored), 0);
    EXPECT_EQ(line, stored);
    LogoRef other = Word("back");
    EXPECT_NE(CompareAndShareWord(&other, stored), 0);
    EXPECT_NE(other, stored);
}

TEST_F(NodeStore, TruthWords) {
    EXPECT_TRUE(IsTrue(TrueWord()));
    EXPECT_TRUE(IsTrue(Word("true")));
    EXPECT_TRUE(IsFalse(Word("False")));
    EXPECT_FALSE(IsTrue(Word("FALSE")));
    EXPECT_FALSE(IsTrue(kNoValue));
    EXPECT_FALSE(IsFalse(kNoValue));
    EXPECT_FALSE(IsTrue(ListOf({Word("TRUE")})));
    EXPECT_EQ(Text(EndWord()), "END");
}

TEST_F(NodeStore, EmptyValuesAreDistinctFromNone) {
    EXPECT_TRUE(IsEmptyList(EmptyListCell));
    EXPECT_TRUE(IsEmptyWord(EmptyWordCell));
    EXPECT_FALSE(IsEmptyList(kNoValue));
    EXPECT_FALSE(IsEmptyWord(kNoValue));
    EXPECT_TRUE(IsVariableWord(Word(":x")));
    EXPECT_FALSE(IsVariableWord(Word("x:")));
}

TEST_F(NodeStore, RequireWordNamesThePrimitive) {
    EXPECT_TRUE(RequireWord(Word("x"), kRowPARSE));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(RequireWord(ListOf({Word("x")}), kRowPARSE));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Logo Error: \"PARSE doesn't like [x] as input");
    SetLogoStopAll(false);
    EXPECT_FALSE(RequireWord(kNoValue, kRowPARSE));
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1].text, "Logo Error: Not enough inputs to \"PARSE");
}

TEST_F(NodeStore, RunningOutOfCellsRaisesOutOfSpace) {
    int blocks = CountNodeBlocks();
    SetNodeBlockLimit(blocks);
    LogoRef kept = kNoValue;
    for (;;) {
        LogoRef cell = MakeListNode(kNoValue, kept); // protected: nothing can be reclaimed
        if (cell == kNoValue) break;
        kept = cell;
    }
    EXPECT_EQ(CountNodeBlocks(), blocks);
    EXPECT_EQ(CountFreeNodes(), 0u);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Logo Error: Out of space");

    // Keep all but the three cells made first; a word that cannot be finished gives none and gives back
    // what it had taken.
    UnprotectNode(kept);
    int length = 0;
    for (LogoRef c = kept; c != kNoValue; c = NodeLink(c)) length++;
    LogoRef rest = kept;
    for (int i = 1; i < length - 3; i++) rest = NodeLink(rest);
    SetNodeLink(rest, kNoValue); // the three oldest cells are cut off
    GetLogoRoots().inputLine = kept;
    EXPECT_TRUE(CollectNodes());
    EXPECT_EQ(CountFreeNodes(), 3u);
    EXPECT_EQ(MakeWord("abcdefghijklmnop"), kNoValue);
    EXPECT_TRUE(CollectNodes());
    EXPECT_EQ(CountFreeNodes(), 3u);
}

// A word grown in place that runs out of cells on the way is left exactly as it was, whatever its last
// cell held: the cells hung on are given back and the characters put into its last cell cleared.
TEST_F(NodeStore, AWordGrownInPlaceIsLeftAsItWasWhenCellsRunOut) {
    std::string piece(4000, 'x');
    for (const char *start : {"", "a", "abc", "abcd", "abcdefg"}) {
        LogoRef parts[2] = {Word(start), Word(piece.c_str())};
        WordTail tail;
        LogoRef word = ConcatenateWords(parts, 1, &tail);
        WordTail before = tail;
        SetNodeBlockLimit(CountNodeBlocks());
        ASSERT_TRUE(CollectNodes());
        LogoRef kept = kNoValue;
        while (CountFreeNodes() > 200) kept = MakeListNode(kNoValue, kept); // protected: never reclaimed
        EXPECT_FALSE(AppendToWord(word, tail, parts + 1, 1)) << start;
        EXPECT_EQ(Text(word), start);
        EXPECT_EQ(tail.last, before.last);
        EXPECT_EQ(tail.used, before.used);
        EXPECT_EQ(NodeLink(tail.last), kNoValue) << start;
        // and it grows again once there is room
        SetNodeBlockLimit(0);
        Release(kept);
        ASSERT_TRUE(AppendToWord(word, tail, parts + 1, 1)) << start;
        EXPECT_EQ(Text(word), start + piece);
        EXPECT_EQ(NodeLink(tail.last), kNoValue);
        Release(word);
        Release(parts[0]);
        Release(parts[1]);
        SetLogoStopAll(false);
    }
}
