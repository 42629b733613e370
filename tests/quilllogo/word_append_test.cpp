// MAKE of a WORD that grows the variable's own word: the word is grown in place only when nobody else can
// see it, so every holder sees what a fresh copy would have given it.
#include "quilllogo/collector.h"
#include "quilllogo/nodes.h"
#include "quilllogo/word_append.h"
#include "tests/support/logo_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class LogoWordAppend : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartHeadlessLogo()); }
    void TearDown() override {
        SetNodeBlockLimit(0);
        StopHeadlessLogo();
    }
};

TEST_F(LogoWordAppend, EveryOtherHolderKeepsTheWordItHad) {
    DefineLogoProcedure("keep", "", {"MAKE \"saved :w", "OUTPUT \"e"});
    DefineLogoProcedure("grow", "s", {"MAKE \"s WORD :s \"x", "OUTPUT :s"});
    DefineLogoProcedure("give", "", {"OUTPUT :w"});
    DefineLogoProcedure("shadow", "", {"MAKE \"w WORD :w ITEM 1 LIST \"e LOCAL \"w", "PRINT :w"});
    struct Case {
        const char *text;
        const char *printed;
    } cases[] = {
        {"MAKE \"v :w MAKE \"w WORD :w \"e\nPRINT :v\nPRINT :w", "abcd\nabcde\n"},
        {"MAKE \"l LIST :w 1 MAKE \"w WORD :w \"e\nPRINT :l\nPRINT :w", "abcd 1\nabcde\n"},
        {"PPROP \"p \"k :w MAKE \"w WORD :w \"e\nPRINT GPROP \"p \"k", "abcd\n"},
        {"MAKE \"w WORD :w :w\nPRINT :w", "abcdabcd\n"},
        {"MAKE \"w WORD :w THING \"w\nPRINT :w", "abcdabcd\n"},
        {"MAKE \"w WORD :w KEEP\nPRINT :saved\nPRINT :w", "abcd\nabcde\n"},
        {"MAKE \"r GROW :w MAKE \"w WORD :w \"e\nPRINT :r\nPRINT :w", "abcdx\nabcde\n"},
        {"MAKE \"v GIVE MAKE \"w WORD :w \"e\nPRINT :v\nPRINT :w", "abcd\nabcde\n"},
        {"SHADOW\nPRINT :w", "abcde\nabcd\n"}, // the MAKE sets a local made while its value was evaluated
        // the line's tail run on its own: WORD is no MAKE's value there
        {"MAKE \"l [MAKE \"w WORD :w \"e] RUN :l\nPRINT RUN BUTFIRST BUTFIRST :l\nPRINT :w",
         "abcdee\nabcde\n"},
        {"CATCH \"error [MAKE \"w WORD :w [x]]\nPRINT :w", "abcd\n"},
        {"MAKE \"w WORD :w \"e RECYCLE MAKE \"v :w MAKE \"w WORD :w \"f\nPRINT :v\nPRINT :w",
         "abcde\nabcdef\n"},
    };
    for (const Case &c : cases) {
        // w holds a word WORD made for it, grown once in place: the case then shares it or looks at it.
        std::string text = std::string("MAKE \"w WORD \"ab \"c MAKE \"w WORD :w \"d\n") + c.text;
        LogoRunResult run = RunLogoHeadless(text.c_str());
        EXPECT_EQ(run.printed, c.printed) << c.text;
        EXPECT_TRUE(run.errors.empty()) << c.text;
    }
}

// A word grown in place is cell for cell the word a copy makes (EQUALP compares the cells), at every
// length and with pieces that end inside a cell, fill it, or run over it; and growing it takes no copies.
TEST_F(LogoWordAppend, GrownWordsAreTheCellsACopyMakes) {
    const char *pieces[] = {"\"a", "\"abc", "\"abcd", "\"abcde", "12", "2.5", "\""};
    for (const char *piece : pieces) {
        for (int n : {1, 2, 3, 5, 9}) {
            std::string p = piece, count = std::to_string(n);
            std::string text = "MAKE \"w \" REPEAT " + count + " [MAKE \"w WORD :w " + p + "]\n" +
                               "MAKE \"c \" REPEAT " + count + " [MAKE \"c (WORD :c " + p + ")]\n" +
                               "PRINT EQUALP :w :c\nPRINT EQUALP :w WORD :c \"\n";
            LogoRunResult run = RunLogoHeadless(text.c_str());
            EXPECT_EQ(run.printed, "TRUE\nTRUE\n") << text;
            EXPECT_TRUE(run.errors.empty()) << text;
        }
    }
    uint32_t before = CountCollections();
    LogoRunResult run = RunLogoHeadless("MAKE \"w \" REPEAT 4000 [MAKE \"w WORD :w \"abc]\nPRINT COUNT :w");
    EXPECT_EQ(run.printed, "12000\n");
    EXPECT_NE(HeldWordForAppend(), kNoValue);
    EXPECT_LE(CountCollections(), before + 2); // copies would have taken six million cells
}

// Out of space while the word grows: the step fails as a copy would, and the word is left as it was.
TEST_F(LogoWordAppend, AGrowthThatRunsOutOfSpaceLeavesTheWordWhole) {
    SetNodeBlockLimit(CountNodeBlocks() + 3);
    LogoRunResult run =
        RunLogoHeadless("MAKE \"n 0 MAKE \"w \" REPEAT 100000 [MAKE \"w WORD :w \"abcdefg MAKE \"n :n + 7]");
    EXPECT_EQ(run.errors, std::vector<int>{23});
    SetNodeBlockLimit(0);
    run = RunLogoHeadless("PRINT (COUNT :w) = :n\nPRINT LAST :w\nPRINT EQUALP :w WORD :w \"");
    EXPECT_EQ(run.printed, "TRUE\ng\nTRUE\n");
    EXPECT_TRUE(run.errors.empty());
}

} // namespace
