// Variables: global and local bindings, burying, erasing, listings and loading mode.
#include "quilllogo/collector.h"
#include "quilllogo/console.h"
#include "quilllogo/name_hash.h"
#include "quilllogo/variables.h"
#include "tests/support/logo_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string &Listing() {
    static std::string text;
    return text;
}

class LogoVariables : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartHeadlessLogo()); }
    void TearDown() override {
        SetLogoLoadingMode(false);
        StopHeadlessLogo();
    }
};

struct LineCase {
    const char *text;
    const char *printed;
    int error;
};

void ExpectLines(const std::vector<LineCase> &cases) {
    for (const LineCase &c : cases) {
        LogoRunResult run = RunLogoHeadless(c.text);
        EXPECT_EQ(run.printed, c.printed) << c.text;
        EXPECT_EQ(run.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{}) << c.text;
    }
}

TEST_F(LogoVariables, GlobalBindings) {
    ExpectLines({
        {"MAKE \"x 5 TYPE :x TYPE THING \"X", "55", 0},
        {"NAME [a b] \"x SHOW :x", "[a b]\n", 0},
        {"ERNS TYPE NAMEP \"x MAKE \"x 1 TYPE NAMEP \"x TYPE NAMEP 3", "FALSETRUEFALSE", 0},
        {"MAKE \"x", "", 29},
        {"MAKE [x] 1", "", 41},
        {"ERNS TYPE THING \"x", "", 9},
        {"MAKE \"a 1 BURYNAME \"a TYPE :a MAKE \"a 2 TYPE :a PONS", "12", 0},
        {"BURYNAME \"a BURYNAME \"a", "", 0},
        {"ERNS TYPE :a", "2", 0},
        {"UNBURYNAME \"a PONS", "MAKE \"a 2\n", 0},
        {"UNBURYNAME \"a", "", 9},
        {"BURYNAME \"a ERN \"a TYPE NAMEP \"a", "FALSE", 0},
        {"ERN \"zz", "", 9},
        {"BURYNAME \"zz", "", 9},
        {"ERN 5", "", 41},
        {"MAKE \"p 1 MAKE \"q 2 ERN [p q] TYPE NAMEP \"p TYPE NAMEP \"q", "FALSEFALSE", 0},
        {"LOCAL \"v", "", 33},
    });
}

TEST_F(LogoVariables, ListingsWriteMakeLinesThatReadBack) {
    ExpectLines({
        {"ERNS MAKE \"w \"hello PONS", "MAKE \"w \"hello\n", 0},
        {"ERNS MAKE \"l [x [y 1]] PON \"l", "MAKE \"l [x [y 1]]\n", 0},
        {"ERNS MAKE \"s \"1\\ a PONS", "MAKE \"s \"\\1\\ a\n", 0},
        {"PON \"nothing", "", 9},
        {"PON", "", 29},
    });
    // Within one chain the newest binding comes first; the chains go in their order.
    LogoRunResult run = RunLogoHeadless("ERNS MAKE \"a 1 MAKE \"h 2 MAKE \"a2 3 PONS");
    EXPECT_NE(run.printed.find("MAKE \"a 1\n"), std::string::npos);
    EXPECT_EQ(std::count(run.printed.begin(), run.printed.end(), '\n'), 3);
}

TEST_F(LogoVariables, TheWorkspaceListingBuriesWhatWasBuried) {
    RunLogoHeadless("ERNS MAKE \"x 1 BURYNAME \"x");
    LogoRunResult run = RunLogoHeadless("PONS");
    EXPECT_EQ(run.printed, "");
    auto driverOutput = GetLogoConsoleHooks().emitChar;
    GetLogoConsoleHooks().emitChar = [](uint8_t c) { Listing() += char(c); };
    Listing().clear();
    SetLogoTurtleTextMode(false);
    PrintNames(true);
    EXPECT_EQ(Listing(), "MAKE \"x 1\nBURYNAME \"x\n");
    GetLogoConsoleHooks().emitChar = driverOutput;
    // Burying and unburying everything keeps every binding and its value.
    RunLogoHeadless("ERNS MAKE \"a 1 MAKE \"a2 2");
    UnburyAllNames();
    BuryAllNames();
    UnburyAllNames();
    EXPECT_EQ(RunLogoHeadless("TYPE :x TYPE :a TYPE :a2").printed, "112");
}

TEST_F(LogoVariables, LocalsBelongToTheirProcedure) {
    DefineLogoProcedure("both", "", {"LOCAL [a b]", "LOCAL \"a", "MAKE \"a 1", "MAKE \"b 2", "TYPE :a + :b"});
    DefineLogoProcedure("caller", "", {"LOCAL \"c", "MAKE \"c \"mine", "CALLEE", "TYPE :c"});
    DefineLogoProcedure("callee", "", {"TYPE NAMEP \"c", "MAKE \"c \"global"});
    DefineLogoProcedure("empty", "", {"LOCAL \"e", "TYPE :e"});
    ExpectLines({
        {"ERNS BOTH TYPE NAMEP \"a TYPE NAMEP \"b", "3FALSEFALSE", 0},
        {"ERNS CALLER TYPE :c", "FALSEmineglobal", 0},
        {"EMPTY", "", 0}, // LOCAL binds without a value: nothing, and no error
        {"ERNS MAKE \"e 1 EMPTY", "", 0},
    });
    // A binding without a value gives none: PRINT prints an empty line, SHOW [], THING the same; a name with
    // no binding at all is still undefined, and so is anything that is not a word.
    DefineLogoProcedure("lv", "", {"LOCAL \"z", "PRINT :z", "SHOW :z", "SHOW THING \"z", "PRINT NAMEP \"z"});
    ExpectLines({
        {"LV", "\n[]\n[]\nTRUE\n", 0},
        {"ERNS PRINT :nobody", "", 9},
        {"SHOW THING [1 2]", "", 9},
    });
}

TEST_F(LogoVariables, LoadingModeLeavesBuriedNames) {
    RunLogoHeadless("MAKE \"kept 1 BURYNAME \"kept MAKE \"open 1");
    SetLogoLoadingMode(true);
    EXPECT_EQ(RunLogoHeadless("MAKE \"kept 2 MAKE \"open 2 MAKE \"fresh 2").errors.size(), 0u);
    SetLogoLoadingMode(false);
    EXPECT_EQ(RunLogoHeadless("TYPE :kept TYPE :open TYPE :fresh").printed, "122");
}

} // namespace

TEST_F(LogoVariables, ThousandsOfGlobalsAreFoundByNameThroughEveryChange) {
    RunLogoHeadless("MAKE \"i 0 REPEAT 3000 [MAKE \"i :i + 1 MAKE WORD \"v :i :i * 2]");
    ExpectLines({
        {"(PRINT :V1 :v2999 THING \"V3000)", "2 5998 6000\n", 0},
        {"ERN \"v2999 (PRINT NAMEP \"V2999 :v2998)", "FALSE 5996\n", 0},
        {"PRINT :v2999", "", 9},
        {"BURYNAME \"v7 TYPE :v7 MAKE \"v7 70 UNBURYNAME \"V7 PRINT :v7", "1470\n", 0},
        {"BURYNAME \"v8 ERNS (PRINT NAMEP \"v1 :v8)", "FALSE 16\n", 0},
        {"MAKE \"v1 1 BURYALL TYPE :v1 MAKE \"v9 9 UNBURYALL ERN \"v8 (PRINT NAMEP \"v8 :v9)", "1FALSE 9\n",
         0},
        {"ERN \"v8", "", 9},
    });
}

TEST_F(LogoVariables, NameLookupsFollowBindingsMadeAndChainsChangedElsewhere) {
    // Two bindings of one name: the newer hides the older until it is erased.
    AddBinding(MakeWord("x"), MakeIntNode(1), false);
    AddBinding(MakeWord("X"), MakeIntNode(2), false);
    ExpectLines({{"TYPE :x ERN \"x PRINT :x", "21\n", 0}});
    // A chain emptied behind the lookups' back.
    ExpectLines({{"MAKE \"y 5 MAKE \"z 6 PRINT :y", "5\n", 0}});
    LogoRef y = MakeWord("y");
    GetLogoRoots().variables[HashProcName(y)] = kNoValue;
    UnprotectNode(y);
    ExpectLines({{"PRINT NAMEP \"y", "FALSE\n", 0}});
    // A buried chain emptied behind their back, then ERNS, which changes the visible chains itself.
    ExpectLines({{"MAKE \"b 1 BURYNAME \"b PRINT :b", "1\n", 0}});
    LogoRef b = MakeWord("b");
    GetLogoRoots().buriedVariables[HashProcName(b)] = kNoValue;
    UnprotectNode(b);
    ExpectLines({{"ERNS PRINT NAMEP \"b", "FALSE\n", 0}});
}

// A line run again looks its names up again: each run finds the binding of that moment, whatever changed
// in between (the same words of the line are looked up each time).
TEST_F(LogoVariables, ALineRunAgainFindsTheBindingOfTheMoment) {
    DefineLogoProcedure("shadow", "", {"REPEAT 2 [TYPE :v LOCAL \"v MAKE \"v 3]"});
    ExpectLines({
        {"MAKE \"v 1 REPEAT 2 [TYPE :v ERN \"v MAKE \"v 2]", "12", 0},
        {"MAKE \"v 1 REPEAT 2 [TYPE :v ERNS MAKE \"v 2]", "12", 0},
        {"ERNS REPEAT 2 [TYPE NAMEP \"n MAKE \"n 1]", "FALSETRUE", 0},
        {"MAKE \"v 1 REPEAT 2 [TYPE NAMEP \"v ERN \"v]", "TRUEFALSE", 9}, // the second ERN finds no v
        {"MAKE \"v 1 REPEAT 2 [TYPE NAMEP \"v ERNS]", "TRUEFALSE", 0},
        {"MAKE \"v 1 SHADOW TYPE :v", "131", 0},
        {"MAKE \"v 1 REPEAT 2 [TYPE :v BURYNAME \"v ERNS MAKE \"v 2]", "12", 0},
    });
}
