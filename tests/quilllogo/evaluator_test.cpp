// The evaluator and the control primitives, run as QuillLogo text: precedence, variable inputs, errors,
// loops, conditionals, procedures with their frames, CATCH and THROW, the break key, clock outputs.
#include "platform/time.h"
#include "platform/window/window.h"
#include "quilllogo/collector.h"
#include "quilllogo/console.h"
#include "quilllogo/control.h"
#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/primitives.h"
#include "quilllogo/text_routines.h"
#include "quilllogo/value_text.h"
#include "tests/support/logo_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class LogoEvaluator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartHeadlessLogo()); }
    void TearDown() override { StopHeadlessLogo(); }
};

struct LineCase {
    const char *text;
    const char *printed;
    int error; // 0: none
};

void ExpectLines(const std::vector<LineCase> &cases) {
    for (const LineCase &c : cases) {
        LogoRunResult run = RunLogoHeadless(c.text);
        EXPECT_EQ(run.printed, c.printed) << c.text;
        EXPECT_EQ(run.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{}) << c.text;
    }
}

TEST_F(LogoEvaluator, ExpressionsPrecedenceAndErrors) {
    ExpectLines({
        {"PRINT SUM 1 2 + 3", "6\n", 0},
        {"PRINT (SUM 1 2 3)", "6\n", 0},
        {"PRINT (SUM)", "0\n", 0},
        {"SUM 1", "", 29},
        {"PRINT 3 * (SUM 1 2 3)", "9 \n", 38},
        {"PRINT 1 + 2 * 3 - 4 / 2", "5\n", 0},
        {"PRINT (1 + 2) * 3", "9\n", 0},
        {"PRINT 7 / 2", "3.5\n", 0},
        {"PRINT 6 / 3", "2\n", 0},
        {"PRINT 5 / 0", "", 13},
        {"PRINT 2147483647 + 1", "-2147483648\n", 0},
        {"PRINT -2147483647 - 2", "2147483647\n", 0},
        {"PRINT 65536 * 65536", "0\n", 0},
        {"PRINT - (-2147483647 - 1)", "-2147483648\n", 0},
        {"PRINT - -2147483648", "2.147483648000000e+09\n", 0}, // the text read is a float before its sign
        {"PRINT 1.5 + 1", "2.5\n", 0},
        {"PRINT 3 - 4", "-1\n", 0},
        {"PRINT 1 < 2", "TRUE\n", 0},
        {"PRINT 2.5 > 10", "FALSE\n", 0},
        {"PRINT 1 < 2 < 3", "", 41},
        {"PRINT \"a < 3", "", 41},
        {"PRINT [1 2] = [1 2]", "TRUE\n", 0},
        {"PRINT [1 [2]] = [1 [3]]", "FALSE\n", 0},
        {"PRINT \"abc = \"ABC", "FALSE\n", 0},
        {"PRINT 12 = 12.0", "TRUE\n", 0},
        {"[1 2] + 1", "", 38},
        {"PRINT (", "", 19},
        {"PRINT 1 +", "", 19},
        {"PRINT :nothing", "", 9},
        {"FROB 1", "", 35},
        {"PRINT 1 2", "1 \n", 38},
        {"(PRINT 1 [a [b]] \"c)", "1 a [b] c\n", 0},
        {"(PRINT)", "\n", 0},
        {"PRINT", "", 29},
        {"(TYPE 1 \"a 2) TYPE \"b", "1a2b", 0},
        {"SHOW [a [b]] SHOW \"w", "[a [b]]\nw\n", 0},
        {"PRINT VERSION", "3 0 0 Windows 3.0.0\n", 0},
        {"TYPE 1 TOPLEVEL TYPE 2", "1", 0},
        {"RUN [TYPE 1 TYPE 2]", "12", 0},
        {"PRINT RUN [3 + 4]", "7\n", 0},
        {"RUN [1 2]", "", 38},
        {"RUN \"x", "", 41},
    });
}

TEST_F(LogoEvaluator, LoopsAndConditionals) {
    ExpectLines({
        {"REPEAT 3 [TYPE 1]", "111", 0},
        {"REPEAT 0 [PRINT 1]", "", 0},
        {"REPEAT -1 [PRINT 1]", "", 41},
        {"REPEAT 2 \"x", "", 41},
        {"REPEAT 2 [3]", "", 38},
        {"MAKE \"x 0 WHILE :x < 3 [TYPE :x MAKE \"x :x + 1] TYPE \"e", "012e", 0},
        {"WHILE 1 [TYPE 1]", "", 25},
        {"WHILE \"TRUE PRINT 1", "", 41},
        {"WHILE", "", 29},
        {"MAKE \"x 5 DOUNTIL [TYPE :x MAKE \"x :x - 1] :x < 3", "543", 0},
        {"DOUNTIL \"x 1", "", 41},
        {"DOUNTIL [TYPE 1]", "1", 29},
        {"IF 1 < 2 [TYPE \"yes] [TYPE \"no]", "yes", 0},
        {"IF 1 > 2 [TYPE \"yes] [TYPE \"no]", "no", 0},
        {"IF \"false [TYPE \"yes] TYPE \"after", "", 41},
        {"IF \"TRUE [PRINT 1] PRINT 2", "", 41},
        {"IF 5 [PRINT 1]", "", 25},
        {"IF", "", 29},
        {"PRINT IF \"FALSE [1] [2]", "2\n", 0},
        {"OUTPUT 1", "", 33},
        {"STOP", "", 33},
        {"TEST \"TRUE", "", 33},
        {"IFT [PRINT 1]", "", 33},
        {"GO \"x", "", 33},
        {"THROW \"nowhere", "", 21},
        {"CATCH \"a [CATCH \"b [THROW \"a] TYPE 1] TYPE 2", "2", 0},
        {"CATCH \"a [THROW \"A TYPE 1] TYPE 2", "2", 0},
        {"CATCH \"ERROR [THROW \"nowhere] SHOW ERROR", "[21]\n", 0},
        {"CATCH \"error [PRINT 1 / 0] SHOW ERROR", "[13]\n", 0},
        {"CATCH \"Error [FROB] TYPE \"caught", "caught", 0},
        {"CATCH \"x \"y", "", 41},
        {"CATCH \"x [1]", "", 38},
    });
}

TEST_F(LogoEvaluator, ProceduresRunWithTheirOwnLocals) {
    DefineLogoProcedure("fact", "n", {"IF :n < 2 [OUTPUT 1]", "OUTPUT :n * FACT :n - 1"});
    DefineLogoProcedure("twice", "a b", {"OUTPUT :a + :b + :b"});
    DefineLogoProcedure("steps", "", {"TYPE 1", "STOP", "TYPE 2"});
    DefineLogoProcedure("countdown", "",
                        {"MAKE \"n 3", "LABEL \"top", "TYPE :n", "MAKE \"n :n - 1", "IF :n > 0 [GO \"TOP]"});
    DefineLogoProcedure("tested", "x", {"TEST :x > 1", "IFT [TYPE \"y]", "IFF [TYPE \"n]"});
    DefineLogoProcedure("outer", "", {"LOCAL \"v", "MAKE \"v 1", "inner", "TYPE :v"});
    DefineLogoProcedure("inner", "", {"MAKE \"v 2"});
    DefineLogoProcedure("seen", "", {"TYPE NAMEP \"n"});
    DefineLogoProcedure("lost", "", {"GO \"nowhere"});
    DefineLogoProcedure("leftover", "", {"3"});
    DefineLogoProcedure("outer2", "y", {"TYPE TWICE FACT 2 :y"});
    DefineLogoProcedure("callsbad", "", {"CATCH \"error [FROB]", "OUTPUT 5"});
    DefineLogoProcedure("takes", "x", {});
    ExpectLines({
        {"PRINT FACT 5", "120\n", 0},
        // A call inside another call's inputs returns to the caller's frame.
        {"PRINT TWICE FACT 3 FACT 2", "10\n", 0},
        {"OUTER2 4", "10", 0},
        {"PRINT TWICE 1 2 * 3", "13\n", 0},
        {"PRINT TWICE 1", "", 29},
        {"STEPS TYPE 3", "13", 0},
        {"COUNTDOWN", "321", 0},
        {"TESTED 2 TESTED 0", "yn", 0},
        {"OUTER TYPE :v", "12", 0},
        {"MAKE \"n 5 SEEN", "TRUE", 0},
        {"LOST", "", 7},
        {"LEFTOVER", "", 38},
        {"PRINT STEPS", "1\n", 0},
        // Calls that end early leave the frames and the caller's output state as they found them.
        {"CATCH \"error [TWICE 1] TYPE NAMEP \"a PRINT FACT 3", "FALSE6\n", 0},
        {"PRINT CALLSBAD", "5\n", 0},
        // An input that gives no value is a missing input, named at the call.
        {"TAKES PRINT 3", "3\n", 29},
    });
}

TEST_F(LogoEvaluator, ThrowUnwindsProceduresAndLeavesTheRightLocals) {
    DefineLogoProcedure("outer", "x", {"CATCH \"t [INNER 5]", "TYPE :x"});
    DefineLogoProcedure("inner", "y", {"DEEPER :y + 1", "TYPE \"never"});
    DefineLogoProcedure("deeper", "z", {"THROW \"t"});
    DefineLogoProcedure("showx", "x", {"TYPE :x"});
    DefineLogoProcedure("fails", "q", {"TYPE 1 / 0"});
    DefineLogoProcedure("guarded", "w", {"CATCH \"error [FAILS 1]", "TYPE :w", "TYPE NAMEP \"q"});
    ExpectLines({
        {"OUTER 7 SHOWX 3 TYPE NAMEP \"y", "73FALSE", 0},
        {"GUARDED 4 TYPE ERROR", "4FALSE13", 0},
        {"(PRINT CATCH \"t [OUTER 1] 2)", "1 2\n", 0},
        // A throw caught while a call's inputs are evaluated leaves the new frame at the head of the chain.
        {"SHOWX RUN [CATCH \"t [THROW \"t] RECYCLE 5]", "5", 0},
        {"SHOWX RUN [CATCH \"error [FROB] RECYCLE 6]", "6", 0},
        // A caught error in an input still lets the primitive run with the value used in its place.
        {"ERNS CATCH \"ERROR [MAKE \"x 5 / 0] TYPE :x TYPE ERROR", "513", 0},
    });
}

TEST_F(LogoEvaluator, ValuesInFlightSurviveCollections) {
    DefineLogoProcedure("fib", "n", {"IF :n < 2 [OUTPUT :n]", "OUTPUT (FIB :n - 1) + FIB :n - 2"});
    SetNodeBlockLimit(CountNodeBlocks() + 1); // the pool stays small, so collections come often
    uint32_t before = CountCollections();
    LogoRunResult run = RunLogoHeadless("PRINT FIB 15\nMAKE \"s 0 REPEAT 500 [MAKE \"s :s + 1.5] PRINT :s");
    EXPECT_EQ(run.printed, "610\n750\n");
    EXPECT_TRUE(run.errors.empty());
    EXPECT_GT(CountCollections(), before + 5);
}

// Words grown by WORD, in a loop and in calls 100 deep whose pending inputs wait on the protect stack, in a
// pool kept small: the collections come in the middle of copies and of evaluations. (The loop's WORD is in
// parentheses so that it copies the word at every step instead of growing it in place.)
TEST_F(LogoEvaluator, WordsGrownWhileCollectionsComeKeepEveryCharacter) {
    DefineLogoProcedure("grow", "n w",
                        {"IF :n = 0 [OUTPUT :w]", "OUTPUT WORD (GROW :n - 1 WORD :w \"ab) \"c"});
    SetNodeBlockLimit(CountNodeBlocks() + 6);
    uint32_t before = CountCollections();
    LogoRunResult run = RunLogoHeadless("MAKE \"g GROW 100 \"\n"
                                        "PRINT (LIST COUNT :g FIRST :g LAST :g ITEM 200 :g ITEM 201 :g)\n"
                                        "MAKE \"w \" REPEAT 3000 [MAKE \"w (WORD :w \"xyz)]\n"
                                        "PRINT (LIST COUNT :w ITEM 4500 :w LAST :w)\n"
                                        "RECYCLE PRINT EQUALP :g WORD :g \"\n");
    EXPECT_EQ(run.printed, "300 a c b c\n9000 z z\nTRUE\n");
    EXPECT_TRUE(run.errors.empty()) << run.boxes[0];
    EXPECT_GT(CountCollections(), before + 20);
}

// A quoted word gives its word every time, however often the line runs and whatever the collections did
// with the cells of words given before and dropped.
TEST_F(LogoEvaluator, AQuotedWordGivesItsWordEveryTimeTheLineRuns) {
    SetNodeBlockLimit(CountNodeBlocks() + 2);
    uint32_t before = CountCollections();
    LogoRunResult run =
        RunLogoHeadless("MAKE \"g \" MAKE \"bad 0\n"
                        "REPEAT 400 [MAKE \"x \"abcdefgh MAKE \"ok EQUALP :x \"abcdefgh MAKE \"x 0 "
                        "MAKE \"g (WORD :g \"zz) IF NOT :ok [MAKE \"bad :bad + 1]]\n"
                        "PRINT :bad");
    SetNodeBlockLimit(0);
    EXPECT_EQ(run.printed, "0\n");
    EXPECT_TRUE(run.errors.empty()) << run.boxes[0];
    EXPECT_GT(CountCollections(), before + 5);
}

TEST_F(LogoEvaluator, UnboundedRecursionStopsWithOutOfStackSpace) {
    DefineLogoProcedure("down", "n", {"DOWN :n + 1"});
    DefineLogoProcedure("again", "", {"TYPE 1 AGAIN"});
    for (const char *text : {"DOWN 1", "AGAIN", "CATCH \"error [DOWN 1] SHOW ERROR"}) {
        LogoRunResult run = RunLogoHeadless(text);
        if (run.errors.empty())
            EXPECT_EQ(run.printed, "[69]\n") << text;
        else
            EXPECT_EQ(run.errors, std::vector<int>{69}) << text;
    }
    // Parentheses nest on the native stack too.
    std::string deep = "PRINT " + std::string(200000, '(') + "1";
    EXPECT_EQ(RunLogoHeadless(deep.c_str()).errors, std::vector<int>{69});
    // The interpreter is whole afterwards.
    EXPECT_EQ(RunLogoHeadless("PRINT 1 + 1").printed, "2\n");
}

std::thread::id gPrintingThread;
void (*gDriverEmit)(uint8_t) = nullptr;

TEST_F(LogoEvaluator, RecursionGoesToItsBudgetOnTheInterfaceThreadAndStopsOneLevelBeyond) {
    // DOWN n makes n + 1 nested calls, the deepest printing through the console on the way back up.
    DefineLogoProcedure("down", "n", {"IF :n = 0 [TYPE \"x OUTPUT 0]", "OUTPUT 1 + DOWN :n - 1"});
    gDriverEmit = GetLogoConsoleHooks().emitChar;
    GetLogoConsoleHooks().emitChar = [](uint8_t c) {
        gPrintingThread = std::this_thread::get_id();
        gDriverEmit(c);
    };
    std::string deepest = std::to_string(kProcedureDepthBudget - 1);
    LogoRunResult run = RunLogoHeadless(("PRINT DOWN " + deepest).c_str());
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(run.printed, "x" + deepest + "\n");
    EXPECT_EQ(gPrintingThread, std::this_thread::get_id());
    GetLogoConsoleHooks().emitChar = gDriverEmit;

    std::string beyond =
        "CATCH \"error [PRINT DOWN " + std::to_string(kProcedureDepthBudget) + "] SHOW ERROR";
    EXPECT_EQ(RunLogoHeadless(beyond.c_str()).printed, "[69]\n");
    EXPECT_EQ(GetProcedureDepth(), 0);
    // Whole afterwards: calls, frames and the protect stack are as before.
    size_t held = GetProtectDepth();
    EXPECT_EQ(RunLogoHeadless("PRINT DOWN 10\nPRINT 1 + 1").printed, "x10\n2\n");
    EXPECT_EQ(GetProtectDepth(), held);
}

// ERASE stands in here for any primitive that drops a definition while it runs.
LogoRef EraseEveryProcedure(LogoRef *) {
    for (LogoRef &chain : GetLogoRoots().procedures) chain = kNoValue;
    return kNoValue;
}

TEST_F(LogoEvaluator, ARunningProcedureKeepsItsLinesWhenErased) {
    LogoPrimHandler erase = GetPrimitiveHandler(kRowERASE);
    SetPrimitiveHandler(kRowERASE, EraseEveryProcedure);
    DefineLogoProcedure("selfish", "",
                        {"ERASE \"selfish", "RECYCLE", "REPEAT 3000 [MAKE \"junk [a b c d e]]", "RECYCLE",
                         "TYPE \"still", "TYPE \"here"});
    LogoRunResult run = RunLogoHeadless("SELFISH");
    EXPECT_EQ(run.printed, "stillhere");
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(RunLogoHeadless("SELFISH").errors, std::vector<int>{35});
    SetPrimitiveHandler(kRowERASE, erase);
}

TEST_F(LogoEvaluator, EscStopsALoopWithoutAMessage) {
    QueueLogoKey('a');
    QueueLogoKey(27);
    LogoRunResult run = RunLogoHeadless("REPEAT 100000 [TYPE 1]");
    EXPECT_LT(run.printed.size(), 100000u);
    EXPECT_TRUE(run.errors.empty());
    EXPECT_TRUE(KeyPending()); // the other key is still there to be read
    EXPECT_EQ(ReadChar(), 'a');

    // The Esc key as the message layer posts it.
    PostMessage(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
    run = RunLogoHeadless("REPEAT 1000000 [TYPE 1]");
    EXPECT_LT(run.printed.size(), 1000000u); // seen at the next look at the queue, within milliseconds
    EXPECT_TRUE(run.errors.empty());
}

TEST_F(LogoEvaluator, TimeAndDateTexts) {
    struct Case {
        int hour, minute, second;
        const char *text;
    } cases[] = {
        {0, 5, 9, "0 5 9 12:05:09 AM"},
        {11, 59, 59, "11 59 59 11:59:59 AM"},
        {12, 0, 0, "12 0 0 12:00:00 PM"},
        {23, 30, 1, "23 30 1 11:30:01 PM"},
    };
    for (const Case &c : cases) {
        std::tm t{};
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        LogoRef list = MakeTimeList(t);
        char *text = ValueToPlainText(list, false);
        EXPECT_STREQ(text, c.text);
        FreeLogoText(text);
        UnprotectNode(list);
    }
    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 11;
    day.tm_mday = 19;
    day.tm_wday = 6;
    LogoRef list = MakeDateList(day);
    char *text = ValueToPlainText(list, false);
    EXPECT_STREQ(text, "12 19 2026 Saturday, December 19, 2026");
    FreeLogoText(text);
    UnprotectNode(list);
}

TEST_F(LogoEvaluator, WaitEndsOnTheClock) {
    UseVirtualClock(true);
    DWORD start = GetTickCount();
    LogoRunResult run = RunLogoHeadless("WAIT 60 TYPE 1");
    EXPECT_EQ(run.printed, "1");
    EXPECT_GE(DWORD(GetTickCount() - start), 1000u);
    UseVirtualClock(false);
}

} // namespace
