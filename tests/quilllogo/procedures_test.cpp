// QuillLogo procedures and property lists run from text: TO and its errors, definition scopes, DEFINE and
// TEXT, COPYDEF, ERASE, BURY and UNBURY, the listings and their round trip through a fresh interpreter, the
// property-list primitives, and the workspace-wide primitives.
#include "quilllogo/arithmetic.h"
#include "quilllogo/collector.h"
#include "quilllogo/console.h"
#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/hooks.h"
#include "quilllogo/primitives.h"
#include "quilllogo/procedures.h"
#include "quilllogo/property_lists.h"
#include "quilllogo/reader.h"
#include "quilllogo/text_routines.h"
#include "quilllogo/variable_inputs.h"
#include "quilllogo/variables.h"
#include "quilllogo/word_list_prims.h"
#include "tests/support/logo_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Runs Logo source text in a headless interpreter and compares the printed text and the error
// numbers with what is expected. Most tests go through Run, by way of Printed when no error may
// occur or ErrorOf when the error is the point. Definitions, names and property lists last from
// one run to the next within a test, so later lines build on earlier ones; a test that needs a
// clean interpreter calls StopHeadlessLogo and then Start. A few tests call the definer, the
// scopes or the workspace printers directly. Source lines end in a carriage return, while printed
// lines end in a newline.
class LogoProcedures : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
    void TearDown() override { StopHeadlessLogo(); }

    // Tests also call this halfway through, after StopHeadlessLogo, so it sets up everything a run
    // relies on. The primitives are installed once the interpreter is up, and the scopes are reset
    // so that one left open cannot hide later definitions.
    static bool Start() {
        GetVariableInputHooks() = VariableInputHooks();
        if (!StartHeadlessLogo()) return false;
        InstallArithmeticPrimitives();
        InstallWordListPrimitives();
        InstallProcedurePrimitives();
        ResetDefinitionScopes();
        return true;
    }
    // The true flag runs the text as script text, which lets TO take its body from the lines that
    // follow.
    static LogoRunResult Run(const std::string &text) { return RunLogoHeadless(text.c_str(), true); }
    // What the text prints, expecting no error.
    static std::string Printed(const std::string &text) {
        // An error is recorded as a failure with its first box, but the printed text is still
        // returned, so callers that want just the definitions can drop the result.
        LogoRunResult r = Run(text);
        EXPECT_TRUE(r.errors.empty()) << text << " -> " << (r.boxes.empty() ? "" : r.boxes[0]);
        return r.printed;
    }
    // The first error the text raises (0 for none).
    static int ErrorOf(const std::string &text) {
        // Later errors in the same text go unseen, so the setup lines of a case must not raise one
        // themselves.
        LogoRunResult r = Run(text);
        return r.errors.empty() ? 0 : r.errors[0];
    }
};

TEST_F(LogoProcedures, ToDefinesAndListsAProcedure) {
    // The comment line is kept as an empty line, which is why the listing has a blank line right
    // after the title. The lower-case end closes the definition and is listed as END.
    EXPECT_EQ(
        Printed("TO SQUARE :SIZE\r; a comment line\rREPEAT 4 [FD :SIZE RT 90]\r\rPRINT [done \"now]\rend\r"),
        "");
    EXPECT_EQ(Printed("PO \"SQUARE"),
              "TO SQUARE :SIZE\n\nREPEAT 4 [FD :SIZE RT 90]\n\nPRINT [done \"now]\nEND\n");
    EXPECT_EQ(Printed("TO BLANK\r\r\rEND\rPO \"BLANK"), "TO BLANK\n\n\nEND\n");
}

TEST_F(LogoProcedures, DefiningAgainAndAgainHoldsNoCellsBack) {
    // Collecting before counting keeps garbage from being taken for cells in use. The baseline is
    // read after 50 rounds, not before the first, so cells that are made once and stay do not
    // matter; a single cell lost per round would make the second count 200 lower.
    auto freeAfter = [](int rounds) {
        for (int i = 0; i < rounds; i++)
            Printed("TO P :A\rPRINT [1 [2]]\r\rEND\rDEFINE \"Q [[] [PRINT 1]]\rPPROP \"X \"A [1]\rERASE [P "
                    "Q]\rERPROPS");
        EXPECT_TRUE(CollectNodes());
        return CountFreeNodes();
    };
    uint32_t first = freeAfter(50);
    EXPECT_EQ(freeAfter(200), first);
}

TEST_F(LogoProcedures, DefinerErrors) {
    struct Case {
        const char *text;
        int error;
        bool defined; // whether a procedure named P exists afterwards
    } cases[] = {
        {"TO FD\rEND", 6, false},
        {"TO :X\rEND", 41, false},
        {"TO P X\rPRINT 1\rEND", 41, false},
        {"TO P :X\rPRINT :X", 71, false}, // the text ends before END
        {"TO P :X\rPRINT :X\rEND", 0, true},
        {"ON KEYDOWN :A :B :C\rPRINT 1", 71, false},
        {"ON KEYDOWN :A :B :C", 71, false}, // on the last line: the text ends before END
    };
    // Each case gets a fresh interpreter because DEFINEDP asks about P, and a P left by another
    // case would spoil the answer. A definition that fails must leave nothing behind.
    for (const Case &c : cases) {
        StopHeadlessLogo();
        ASSERT_TRUE(Start());
        EXPECT_EQ(ErrorOf(c.text), c.error) << c.text;
        EXPECT_EQ(Printed("PRINT DEFINEDP \"P"), c.defined ? "TRUE\n" : "FALSE\n") << c.text;
    }
    // ON where no script text runs at all.
    SetLogoScriptText(nullptr, 0);
    // With this hook returning 1 an error counts as caught, so its number is read from
    // GetLastCaughtError instead of a box. The hook is cleared straight after the run, or the
    // Printed calls below would still have a catch in place.
    SetLastCaughtError(0);
    GetLogoHooks().findErrorCatch = [] { return 1; };
    // The line is run as a list with no script text set, so there is nowhere to read a handler
    // body from: the error is 80, not the 71 of a text that ends too early.
    RunLogoList(ParseWordToList(MakeWord("ON KEYDOWN :A :B :C"), false));
    GetLogoHooks().findErrorCatch = nullptr;
    EXPECT_EQ(GetLastCaughtError(), 80);
    // ON passes over its handler's lines; the handler is made only when its event comes.
    EXPECT_EQ(Printed("ON KEYDOWN :A :B :C\rPRINT 1\rEND\rPRINT 2"), "2\n");
    EXPECT_EQ(Printed("PRINT DEFINEDP \"KEYDOWN"), "FALSE\n");
}

TEST_F(LogoProcedures, EventHandlersAreDefinedByTheirEventsRules) {
    struct Case {
        const char *title, *body;
        int error;
        bool defined;
    } cases[] = {
        {"KEYDOWN :WHEN :MODIFIERS :KEY", "OUTPUT \"TRUE\rEND\r", 0, true},
        {"mouseup :w :m :p :b", "OUTPUT \"TRUE\rEND\r", 0, true},
        {"KEYDOWN :WHEN :MODIFIERS", "OUTPUT \"TRUE\rEND\r", 79, false},
        {"SQUARE :X", "END\r", 78, false},
        {"IDLE :A :B :C", "PRINT 1\r", 71, false},
    };
    // KEYDOWN is defined with three inputs and mouseup, in any case, with four. Two inputs for
    // KEYDOWN give 79, a name that is no event gives 78, and a body without END gives 71.
    for (const Case &c : cases) {
        StopHeadlessLogo();
        ASSERT_TRUE(Start());
        // As the event runner does: the ON line's items after ON, the handler's lines from the script text.
        LogoRef title = ParseWordToList(MakeWord(c.title), false);
        // The script text is set by pointer and length, so this string has to live until the text
        // is taken away again below.
        std::string body = c.body;
        SetLogoScriptText(reinterpret_cast<const uint8_t *>(body.data()), body.size());
        SetLogoTurtleTextMode(false); // no Ask dialog when the text runs out
        SetLastCaughtError(0);
        GetLogoHooks().findErrorCatch = [] { return 1; };
        // The definer gets the address of a copy, because title is still needed afterwards to look
        // up the name.
        LogoRef cursor = title;
        ReadProcDefinition(&cursor, kRowON, false);
        GetLogoHooks().findErrorCatch = nullptr;
        SetLogoScriptText(nullptr, 0);
        EXPECT_EQ(GetLastCaughtError(), c.error) << c.title;
        LogoRef probe = NodeValue(title);
        EXPECT_EQ(FindProc(&probe) != kNoValue, c.defined) << c.title;
    }
}

TEST_F(LogoProcedures, ANestedScriptHidesAndThenShowsAgain) {
    Printed("TO GREET\rPRINT \"outer\rEND");
    // Definitions made from here on belong to the new scope and are found before the outer ones,
    // which stay in place.
    PushLocalScope();
    EXPECT_EQ(Printed("TO GREET\rPRINT \"inner\rEND\rGREET"), "inner\n");
    EXPECT_EQ(Printed("TO GREET\rPRINT \"again\rEND\rGREET"), "again\n"); // replaces its own scope's one
    // The listing goes from newest to oldest and shows both GREETs, the inner and the outer. There
    // are two and not three because the second inner definition replaced the first.
    EXPECT_EQ(Printed("TO HELPER\rPRINT 1\rEND\rPOTS"), "TO HELPER\nTO GREET\nTO GREET\n");
    // Popping drops what the scope defined, so HELPER is gone and the outer GREET is found again.
    PopLocalScope();
    EXPECT_EQ(Printed("GREET"), "outer\n");
    EXPECT_EQ(Printed("PRINT DEFINEDP \"HELPER"), "FALSE\n");
    // Without a scope, TO replaces.
    EXPECT_EQ(Printed("TO GREET\rPRINT \"new\rEND\rGREET\rPOTS"), "new\nTO GREET\n");
}

TEST_F(LogoProcedures, DefineAndText) {
    // The first element of the list names the inputs and the rest are the lines, so SQ 3 prints 3
    // * 3 = 9, and TEXT gives back an equal list.
    EXPECT_EQ(Printed("MAKE \"BODY [[X] [PRINT :X * :X]]\rDEFINE \"SQ :BODY\rSQ 3\r"
                      "PRINT EQUALP TEXT \"SQ :BODY"),
              "9\nTRUE\n");
    // An empty parameter list is kept as none, and the given list is left as it was.
    EXPECT_EQ(Printed("MAKE \"BODY [[] [PRINT 5]]\rDEFINE \"FIVE :BODY\rFIVE\rSHOW :BODY"),
              "5\n[[] [PRINT 5]]\n");
    LogoRef name = MakeWord("FIVE");
    LogoRef definition = FindProc(&name);
    ASSERT_NE(definition, kNoValue);
    // The second cell of a definition holds its inputs, so code that walks definitions must expect
    // kNoValue there when there are none.
    EXPECT_EQ(NodeValue(NodeLink(definition)), kNoValue);
    struct Case {
        const char *text;
        int error;
    } cases[] = {
        {"DEFINE \"FD [[] [PRINT 1]]", 6}, {"DEFINE \":P [[] [PRINT 1]]", 41},
        {"DEFINE \"P [[] PRINT]", 41},     {"DEFINE \"P \"X", 41},
        {"SHOW TEXT \"NOTHING", 9},        {"SHOW TEXT [A]", 41},
    };
    // Error 6 is for the name of a primitive, 9 for a name without a procedure, and 41 for an
    // input of the wrong form.
    for (const Case &c : cases) EXPECT_EQ(ErrorOf(c.text), c.error) << c.text;
}

TEST_F(LogoProcedures, CopyDefEraseBuryUnbury) {
    Printed("TO ONE\rPRINT 1\rEND\rTO TWO\rPRINT 2\rEND");
    // COPYDEF takes the source first: TWO now prints 1, and UNO is made new from ONE.
    EXPECT_EQ(Printed("COPYDEF \"ONE \"TWO\rTWO\rCOPYDEF \"ONE \"UNO\rUNO"), "1\n1\n");
    EXPECT_EQ(ErrorOf("COPYDEF \"NOTHING \"X"), 9);
    // Burying twice is no error, whereas unburying a procedure that is not buried gives 9.
    EXPECT_EQ(Printed("BURY \"ONE\rBURY \"ONE\rONE\rPOTS"), "1\nTO UNO\nTO TWO\n"); // buried still runs
    EXPECT_EQ(ErrorOf("UNBURY \"TWO"), 9);
    EXPECT_EQ(Printed("UNBURY [ONE]\rERASE [ONE TWO]\rPOTS"), "TO UNO\n");
    struct Case {
        const char *text;
        int error;
    } cases[] = {
        {"ERASE \"NOTHING", 9}, {"BURY \"NOTHING", 9},      {"ERASE 5", 41},
        {"PO \"NOTHING", 9},    {"TO P\rERPS\rEND\rP", 75},
    };
    // ERPS called from inside P is refused with 75, as the running procedure would be among those
    // erased.
    for (const Case &c : cases) EXPECT_EQ(ErrorOf(c.text), c.error) << c.text;
}

TEST_F(LogoProcedures, PropertyLists) {
    // Names and properties match without regard to case: the third PPROP changes the 4 of LEGS to
    // 3 where it stands, keeping its place and its first spelling. A property or name that is not
    // there gives an empty list, not an error.
    EXPECT_EQ(
        Printed(
            "PPROP \"CAT \"LEGS 4\rPPROP \"CAT \"COLOR \"GREY\rPPROP \"cat \"legs 3\r"
            "SHOW PLIST \"CAT\rSHOW GPROP \"CAT \"COLOR\rSHOW GPROP \"CAT \"TAIL\rSHOW GPROP \"DOG \"LEGS"),
        "[LEGS 3 COLOR GREY]\nGREY\n[]\n[]\n");
    // Removing the last property removes the list as well, so PPS prints nothing at the end.
    EXPECT_EQ(Printed("REMPROP \"CAT \"LEGS\rSHOW PLIST \"CAT\rREMPROP \"CAT \"COLOR\rSHOW PLIST \"CAT\rPPS"),
              "[COLOR GREY]\n[]\n");
    EXPECT_EQ(Printed("SHOW PLIST [1 2]\rSHOW PLIST 3"), "[]\n[]\n"); // nothing but a word has properties
    struct Case {
        const char *text;
        int error;
    } cases[] = {
        {"SETPLIST \"X [A 1 B]", 61},
        {"SETPLIST \"X [[A] 1]", 41},
        {"SETPLIST \"X \"A", 41},
        {"REMPROP \"NOBODY \"A", 9},
        {"PPROP \"X \"A 1\rREMPROP \"X \"B", 9},
        {"PPROP [X] \"A 1", 41},
        {"BURYPLIST \"NOBODY", 9},
        {"UNBURYPLIST \"X", 9},
    };
    // The cases share one interpreter. The fifth leaves X with property A, so the 9 in the last
    // case is for a list that exists but is not buried. An odd number of items gives 61, and a
    // list used as a property name gives 41.
    for (const Case &c : cases) EXPECT_EQ(ErrorOf(c.text), c.error) << c.text;
}

TEST_F(LogoProcedures, ALoadedWorkspaceLeavesBuriedPropertyListsAlone) {
    Printed("PPROP \"D \"A 1\rBURYPLIST \"D\rPPROP \"F \"A 1");
    // While loading, SETPLIST skips the buried D but still makes E and replaces F. With the mode
    // off again, the same command does replace D.
    SetLogoLoadingMode(true);
    Printed("SETPLIST \"D [B 2]\rSETPLIST \"E [C 3]\rSETPLIST \"F [G 4]");
    SetLogoLoadingMode(false);
    EXPECT_EQ(Printed("SHOW PLIST \"D\rSHOW PLIST \"E\rSHOW PLIST \"F\rSETPLIST \"D [B 2]\rSHOW PLIST \"D"),
              "[A 1]\n[C 3]\n[G 4]\n[B 2]\n");
}

TEST_F(LogoProcedures, PropertyChangesNeverReachAListLiteral) {
    // SETPLIST has to copy its input. If the property list shared cells with the literal in the
    // body of SETUP, the change of SIZE to 5 would show in the PO listing and in the second run of
    // SETUP.
    EXPECT_EQ(
        Printed("TO SETUP\rSETPLIST \"BOX [SIZE 1]\rEND\rSETUP\rPPROP \"BOX \"SIZE 5\rPPROP \"BOX \"DEPTH 2\r"
                "SHOW PLIST \"BOX\rPO \"SETUP\rSETUP\rSHOW PLIST \"BOX"),
        "[SIZE 5 DEPTH 2]\nTO SETUP\nSETPLIST \"BOX [SIZE 1]\nEND\n[SIZE 1]\n");
    // The same holds in the other direction: a list handed out by PLIST keeps its old value when
    // the property changes.
    EXPECT_EQ(Printed("MAKE \"L PLIST \"BOX\rPPROP \"BOX \"SIZE 9\rSHOW :L"), "[SIZE 1]\n");
}

TEST_F(LogoProcedures, TheWorkspaceListingRunsBackToItself) {
    const char *workspace = "TO SPIRAL :SIZE :ANGLE\r"
                            "IF :SIZE > 100 [STOP]\r"
                            "FD :SIZE RT :ANGLE\r"
                            "SPIRAL :SIZE + 2 :ANGLE\r"
                            "END\r"
                            "TO HIDDEN\r"
                            "PRINT [a [b c] \"d]\r"
                            "END\r"
                            "TO GREET :NAME\r"
                            "PRINT SE \"hello :NAME\r"
                            "SHOW [a [b c] \"d]\r"
                            "END\r"
                            "BURY \"HIDDEN\r"
                            "PPROP \"CAT \"LEGS 4\r"
                            "PPROP \"CAT \"SAYS [MEOW MEOW]\r"
                            "PPROP \"DOG \"LEGS 4\r"
                            "BURYPLIST \"DOG\r";
    Printed(workspace);
    // Definitions made anew go to the head of their chains, so a listing run again lists each chain in the
    // opposite order; run twice, it gives the first listing back.
    std::string listings[3];
    listings[0] = Run("POPS\rPPS").printed;
    for (int i = 1; i < 3; i++) {
        // Each listing is run in an empty interpreter, so whatever the next listing shows can have
        // come from the text alone.
        StopHeadlessLogo();
        ASSERT_TRUE(Start());
        Printed(listings[i - 1]);
        listings[i] = Run("POPS\rPPS").printed;
    }
    EXPECT_EQ(listings[2], listings[0]);
    // The middle listing has its chains reversed, so it is compared line by line after sorting.
    // Text after the last newline would be left out.
    auto sortedLines = [](const std::string &text) {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(sortedLines(listings[1]), sortedLines(listings[0]));
    EXPECT_NE(listings[0].find("SHOW [a [b c] \"d]"), std::string::npos) << listings[0];
    EXPECT_EQ(listings[0].find("HIDDEN"), std::string::npos) << listings[0];
    EXPECT_EQ(Printed("GREET \"you"), "hello you\n[a [b c] \"d]\n");
    EXPECT_EQ(Printed("PRINT DEFINEDP \"HIDDEN"), "FALSE\n"); // POPS leaves buried ones out
}

TEST_F(LogoProcedures, TheWorkspaceTextKeepsWhatIsBuried) {
    Printed("TO SHOWN\rPRINT 1\rEND\rTO HIDDEN :X\rPRINT :X\rEND\rBURY \"HIDDEN\r"
            "PPROP \"OPEN \"A 1\rPPROP \"SECRET \"B [2 3]\rBURYPLIST \"SECRET");
    // Passing true includes buried items and adds the commands that bury them again. The captured
    // text has to be released with FreeLogoText, so it is copied first, and a null result counts
    // as empty.
    auto workspace = [] {
        BeginOutputCapture();
        PrintProcs(true);
        PrintPLists(true);
        char *text = EndOutputCapture();
        std::string s = text ? text : "";
        FreeLogoText(text);
        return s;
    };
    std::string first = workspace();
    EXPECT_NE(first.find("BURY \"HIDDEN\r"), std::string::npos) << first;
    EXPECT_NE(first.find("SETPLIST \"SECRET [B [2 3]]\rBURYPLIST \"SECRET\r"), std::string::npos) << first;
    std::string again = first;
    // Two rounds are needed because one reload reverses the order of the chains and the next
    // restores it.
    for (int round = 0; round < 2; round++) {
        StopHeadlessLogo();
        ASSERT_TRUE(Start());
        Printed(again);
        again = workspace();
    }
    EXPECT_EQ(again, first);
    // HIDDEN and SECRET still work but are missing from POTS and PPS, which shows that their
    // burial was restored and not just their contents.
    EXPECT_EQ(Printed("HIDDEN 7\rPOTS\rPPS\rSHOW GPROP \"SECRET \"B"),
              "7\nTO SHOWN\nSETPLIST \"OPEN [A 1]\n[2 3]\n");
}

TEST_F(LogoProcedures, WorkspacePrimitives) {
    Printed("TO KEPT\rPRINT 1\rEND\rTO GONE\rPRINT 2\rEND\rMAKE \"X 1\rMAKE \"Y 2\rPPROP \"A \"P 1\rPPROP "
            "\"B \"P 2");
    Printed("BURY \"KEPT\rBURYNAME \"X\rBURYPLIST \"A");
    // ERALL spares what is buried. POTS and PPS print nothing here, so the first 1 comes from
    // running KEPT and the second is the value of X.
    EXPECT_EQ(Printed("ERALL\rPOTS\rPPS\rKEPT\rPRINT :X\rSHOW PLIST \"A\rPRINT DEFINEDP \"GONE"),
              "1\n1\n[P 1]\nFALSE\n");
    // POALL prints names, then property lists, then procedures, with an empty line between the
    // groups. Those two empty lines remain when everything is buried.
    EXPECT_EQ(Printed("UNBURYALL\rPOALL"), "MAKE \"X 1\n\nSETPLIST \"A [P 1]\n\nTO KEPT\nPRINT 1\nEND\n");
    EXPECT_EQ(Printed("BURYALL\rPOALL"), "\n\n");
    EXPECT_EQ(ErrorOf("TO P\rERALL\rEND\rP"), 75);
}

TEST_F(LogoProcedures, InputsReadFromALineByTheEvaluator) {
    // Parentheses let a primitive take as many inputs as are given, even none for LIST. Without
    // them SUM takes two, and the infix + belongs to the second: 1 + (2 + 3) = 6.
    EXPECT_EQ(Printed("PRINT (SUM 1 2 3)\rPRINT SUM 1 2 + 3\rSHOW (LIST)\rSHOW (SENTENCE 1 [2 3] 4)\rPRINT "
                      "(WORD \"a \"b \"c)"),
              "6\n6\n[]\n[1 2 3 4]\nabc\n");
    EXPECT_EQ(ErrorOf("PRINT SUM 1"), 29);
    EXPECT_EQ(ErrorOf("PRINT AND \"TRUE 5"), 41);
}

} // namespace

// Listings read as they were typed: an operator word alone goes out bare, a word that only contains one
// keeps its escape, numbers print as numbers and comments are gone; each listing, read again, defines the
// same procedure.
TEST_F(LogoProcedures, ListingsPrintOperatorWordsBare) {
    struct Case {
        const char *definition, *listing;
    } cases[] = {
        {"TO sq :n\rOUTPUT :n * :n\rEND", "TO sq :n\nOUTPUT :n * :n\nEND\n"},
        {"TO fib :n\rOUTPUT (fib :n - 1) + (fib :n - 2)\rEND",
         "TO fib :n\nOUTPUT ( fib :n - 1 ) + ( fib :n - 2 )\nEND\n"},
        {"TO t\rOUTPUT 007 + 1.50 ; note\rEND", "TO t\nOUTPUT 7 + 1.5\nEND\n"},
        {"TO c\rIF 1 < 2 [PRINT [= >]]\rEND", "TO c\nIF 1 < 2 [PRINT [= >]]\nEND\n"},
        {"TO w\rPRINT \"a\\*b\rEND", "TO w\nPRINT \"a\\*b\nEND\n"},
        {"TO q\rPRINT \"*\rEND", "TO q\nPRINT '' *\nEND\n"},
    };
    for (const Case &c : cases) {
        StopHeadlessLogo();
        ASSERT_TRUE(Start());
        Printed(c.definition);
        // The name starts at index 3, after TO and a space, and runs to the first space or
        // carriage return: in TO sq :n the space is at 5, which gives the 2 letters of sq.
        std::string name =
            std::string(c.definition).substr(3, std::string(c.definition).find_first_of(" \r", 3) - 3);
        std::string listing = Printed("PO \"" + name);
        EXPECT_EQ(listing, c.listing) << c.definition;
        if (name == "q") continue; // a lone quotation mark lists as two apostrophes
        // TEXT is read before the restart, so the definition made from the listing can be compared
        // with the one typed at first.
        std::string text = Printed("PRINT TEXT \"" + name);
        StopHeadlessLogo();
        ASSERT_TRUE(Start());
        std::string typed = listing;
        // Listings end their lines with newlines, so these are turned into the carriage returns
        // used in the typed definitions.
        std::replace(typed.begin(), typed.end(), '\n', '\r');
        Printed(typed);
        EXPECT_EQ(Printed("PRINT TEXT \"" + name), text) << c.definition;
    }
    // Printing, not only listing, sends operator words bare.
    EXPECT_EQ(Printed("PRINT [< = > ( ) * + -]"), "< = > ( ) * + -\n");
}

// DEFINE takes what TEXT gives, with or without inputs: the copy runs and lists as the original.
TEST_F(LogoProcedures, DefineTakesTheTextOfAnyProcedure) {
    Printed("TO F\rPRINT \"hi\rEND\rTO SQ :N\rPRINT :N * :N\rEND");
    // The copies are listed under their new names, while inputs and lines stay the same.
    EXPECT_EQ(Printed("DEFINE \"G TEXT \"F\rG\rPO \"G"), "hi\nTO G\nPRINT \"hi\nEND\n");
    EXPECT_EQ(Printed("DEFINE \"S2 TEXT \"SQ\rS2 3\rPO \"S2"), "9\nTO S2 :N\nPRINT :N * :N\nEND\n");
}
