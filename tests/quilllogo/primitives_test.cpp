// The QuillLogo primitive table and the language strings: every row found by its name, the name index,
// aliases and shared handlers, loading and escape processing of the strings.
#include "logo_fixture.h"

#include "platform/resources.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/primitives.h"
#include "tests/support/app_harness.h"

#include <cctype>
#include <cstring>
#include <string>

using PrimitiveTable = LogoTest;

namespace {
// Checks the primitive table by row number and the language strings by resource id. The
// PrimitiveTable tests run on the LogoTest fixture and go from names to rows, input counts,
// aliases and handlers. The LogoStrings tests have no fixture, and the loading test frees and
// reloads the strings itself. Strings and handlers are state shared by the whole process, so a
// test that empties the strings has to load them again before it ends. Stub does nothing; its
// address is what lets a test recognise it in the table.
LogoRef Stub(LogoRef *) { return kNoValue; }
} // namespace

TEST_F(PrimitiveTable, EveryNamedRowIsFoundByItsNameInAnyCase) {
    for (int row = 0; row < kNamedPrimitiveRows; row++) {
        const char *name = GetPrimitiveNameText(row);
        ASSERT_NE(name, nullptr) << row;
        std::string lower = name, mixed = name;
        // The mixed spelling takes the lowered letter at odd positions, so ABS is tried as ABS,
        // abs and AbS. The cast keeps tolower within the range it accepts.
        for (size_t i = 0; i < lower.size(); i++) {
            lower[i] = char(std::tolower(uint8_t(lower[i])));
            if (i % 2) mixed[i] = lower[i];
        }
        for (const std::string &spelling : {std::string(name), lower, mixed}) {
            // A successful lookup overwrites the caller's reference, so a fresh word is made for
            // each spelling; a reused one would already be the table's word on the second pass.
            LogoRef word = Word(spelling.c_str());
            EXPECT_EQ(FindPrimitive(&word), row) << spelling;
            EXPECT_EQ(word, GetPrimitiveNameWord(row)) << spelling; // the line now shares the table's word
            EXPECT_EQ(FindPrimitive(&word), row) << spelling;       // and finds the row by it
            EXPECT_EQ(
                FindPrimitiveByText(reinterpret_cast<const uint8_t *>(spelling.data()), spelling.size()), row)
                << spelling;
        }
    }
}

TEST_F(PrimitiveTable, KnownRowsAndWhatIsNeverFound) {
    struct Case {
        const char *name;
        int row;
    } cases[] = {
        {"fd", 92}, {"Fd", 92}, {"FD", 92}, {"ERROR", 89}, {"ABS", 0}, {"ZCOR", 364},
        {"+", -1},  {"/", -1},  {"", -1},   {"FDX", -1},   {"F", -1},
    };
    // FDX and F surround FD to show that a name has to match over its full length, neither as a
    // prefix nor with letters left over.
    for (const Case &c : cases) {
        LogoRef word = Word(c.name);
        EXPECT_EQ(FindPrimitive(&word), c.row) << c.name;
        EXPECT_EQ(FindPrimitiveByText(reinterpret_cast<const uint8_t *>(c.name), std::strlen(c.name)), c.row)
            << c.name;
    }
    LogoRef list = ListOf({Word("FD")});
    EXPECT_EQ(FindPrimitive(&list), -1);
    const char *operators[] = {"+", "-", "<", ">", "*", "/"};
    // The six operators fill consecutive rows from kRowOperatorPlus in this order. They have
    // names, yet looking up + or / by name gives -1, so these rows lie outside the
    // kNamedPrimitiveRows range swept above.
    for (int i = 0; i < 6; i++) {
        EXPECT_STREQ(GetPrimitiveNameText(kRowOperatorPlus + i), operators[i]);
        EXPECT_EQ(GetPrimitiveInputCount(kRowOperatorPlus + i), 0);
        EXPECT_EQ(Text(GetPrimitiveNameWord(kRowOperatorPlus + i)), operators[i]);
    }
}

TEST_F(PrimitiveTable, InputCountsAndAliases) {
    struct Case {
        int row;
        int inputs;
    } counts[] = {{kRowABS, 1},      {kRowAND, -1},       {kRowCALLZEP, 3}, {kRowSWAPITEMS, 5},
                  {kRowDOALERT, 4},  {kRowTO, -1},        {kRowFD, 1},      {kRowERPROPS, 0},
                  {kRowIFFALSE, -1}, {kRowSETITEMPOS, 4}, {kRowZCOR, 0}};
    // A count of -1 stands where there is no fixed number, as for AND and TO, so code that loops
    // over the count must handle it apart from 0.
    for (const Case &c : counts) EXPECT_EQ(GetPrimitiveInputCount(c.row), c.inputs) << c.row;

    struct Pair {
        int a, b;
    } pairs[] = {{kRowFD, kRowFORWARD},
                 {kRowPENREVERSE, kRowPX},
                 {kRowSETH3D, kRowSETHEADING3D},
                 {kRowSHOWTURTLE3D, kRowST3D},
                 {kRowREADLIST, kRowRL}};
    // The alias link runs both ways, and -1 means that a row has no second name, as for SUM.
    for (const Pair &p : pairs) {
        EXPECT_EQ(GetPrimitiveAlias(p.a), p.b);
        EXPECT_EQ(GetPrimitiveAlias(p.b), p.a);
        EXPECT_EQ(GetPrimitiveInputCount(p.a), GetPrimitiveInputCount(p.b));
    }
    EXPECT_EQ(GetPrimitiveAlias(kRowSUM), -1);

    // The handler is set through one name and read through the other, then cleared in the opposite
    // direction, so a pair cannot hold two different handlers.
    SetPrimitiveHandler(kRowFORWARD, Stub);
    EXPECT_EQ(GetPrimitiveHandler(kRowFD), &Stub);
    EXPECT_EQ(GetPrimitiveHandler(kRowFORWARD), &Stub);
    EXPECT_EQ(GetPrimitive(kRowFD).handler, &Stub);
    SetPrimitiveHandler(kRowFD, nullptr);
    EXPECT_EQ(GetPrimitiveHandler(kRowFORWARD), nullptr);

    for (int row : {kRowEDIT, kRowEDITS, kRowERDICT, kRowINSTRUMENTS, kRowSETBGRGB}) {
        ASSERT_EQ(GetPrimitiveHandler(row), &PrimNoOp) << row;
        EXPECT_EQ(PrimNoOp(nullptr), kNoValue);
    }
    for (int row = 365; row < kPrimitiveRows; row++) EXPECT_EQ(GetPrimitiveHandler(row), nullptr);
    // Rows just outside the table, at kPrimitiveRows and at -1, give a record with null fields
    // instead of reading past the array.
    EXPECT_EQ(GetPrimitive(kPrimitiveRows).nameText, nullptr);
    EXPECT_EQ(GetPrimitive(-1).handler, nullptr);
}

TEST_F(PrimitiveTable, LanguageStrings) {
    struct Case {
        UINT id;
        const char *text;
    } cases[] = {
        {5264, "ABS"},
        {5264 + 92, "FD"},
        {5634, "/"},
        {5888, "IDLE"},
        {5898, "MOUSEUP"},
        {5081, "# doesn't like @ as input"},
        {5140, "Unimplemented error"},
        {5041, " "},
        {5019, "December"},
        {5030, "Saturday"},
        {5227, "Dec"},
        {5234, "New York"},
        {5255, "Symbol"},
        {5232, " "},
        {2782, "expression"},
        {2791, "EVERYTHING"},
        {8100, "ABOUT"},
        {8136, "DESCENDING"},
        {8145, "There are %lu free nodes."},
        {8147, "\"BUTTON"},
        {8163, "\"RIGHT"},
        {8164, "Logo Error: "},
        {8166, "QuillLogo"},
        {8172, "QuillLogo"},
        {8208, "QuillLogo"},
        {8184, "Enter a QuillLogo command and press the Enter key."},
        {8212, "child"},
        {5655, "You cannot select a command here.\r\rTry moving the selection point."}, // escaped at load
        {8182, "02QuillLogo Run Box\n\nType a command and press Enter.\\^OK"},
    };
    // Name strings are numbered 5264 plus the row: ABS is row 0 and FD is row 92.
    for (const Case &c : cases) EXPECT_STREQ(GetLogoString(c.id), c.text) << c.id;
    EXPECT_EQ(GetLogoPString(2792)[0], 4); // "Card"
    EXPECT_EQ(std::memcmp(GetLogoPString(2792) + 1, "Card", 4), 0);
    // The length byte must agree with the C form after escapes are processed, since each escape
    // shortens the text.
    EXPECT_EQ(GetLogoPString(8182)[0], std::strlen(GetLogoString(8182)));
    EXPECT_STREQ(GetMatchOptionLetter(0), "U");
    EXPECT_STREQ(GetMatchOptionLetter(3), "W");
    EXPECT_STREQ(GetEventNameText(6), "MOUSEDOWN");
    EXPECT_EQ(Text(GetLogoRoots().eventNames[0]), ""); // made only by InitEventNames
    InitEventNames();
    EXPECT_EQ(Text(GetLogoRoots().eventNames[9]), "MOUSEONITEM");
    EXPECT_STREQ(GetLogoString(9999), "");
}

TEST(LogoStrings, AMissingStringFailsTheLoadAndKeepsWhatWasFound) {
    // The strings have to be freed first: once they are loaded, a load returns 1 at once and
    // neither failing case would be tried.
    FreeLogoStrings();
    EXPECT_EQ(LoadLogoStrings(nullptr), 0);
    HINSTANCE partial = LoadBundleFile(QL_LOGO_PARTIAL_BUNDLE);
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(LoadLogoStrings(partial), 0);
    EXPECT_FALSE(AreLogoStringsLoaded());
    EXPECT_STREQ(GetLogoString(2783), "Ante meridi"); // cut to 11 characters
    EXPECT_STREQ(GetLogoString(2784), "PM");
    EXPECT_STREQ(GetLogoString(5264), "");
    EXPECT_EQ(GetPrimitiveNameText(0), nullptr);
    FreeLogoStrings();
    EXPECT_STREQ(GetLogoString(2784), "");
    FreeBundle(partial);

    // A failed load does not block a later full one, and this one also leaves the strings in place
    // for the tests that follow.
    EXPECT_EQ(LoadLogoStrings(ProgramInstance()), 1);
    EXPECT_EQ(LoadLogoStrings(nullptr), 1); // loaded once: later calls return at once
    EXPECT_STREQ(GetLogoString(2783), "AM");
}

TEST(LogoStrings, Escapes) {
    struct Case {
        const char *text, *escaped;
    } cases[] = {
        {"a\\rb", "a\rb"},    {"\\n", "\n"}, {"\\\\", "\\"},     {"end\\", "end"},
        {"\\q\\\\r", "q\\r"}, {"", ""},      {"plain", "plain"},
    };
    // Escapes are resolved in one pass from left to right: a backslash goes, and the character
    // after it stays or becomes a control character. In \q\\r the first pair gives q, the second
    // gives a backslash, and the r left over is plain text, not a carriage return.
    for (const Case &c : cases) {
        char text[32];
        std::strcpy(text, c.text);
        // The null entry is counted in the 2, so the routine has to pass over empty slots.
        char *array[2] = {text, nullptr};
        EscapeCStrings(array, 2);
        EXPECT_STREQ(text, c.escaped) << c.text;

        uint8_t pstring[32];
        // The first byte is the length and must shrink with the text: a\rb goes in as 4 characters
        // and comes out as 3.
        pstring[0] = uint8_t(std::strlen(c.text));
        std::memcpy(pstring + 1, c.text, pstring[0]);
        uint8_t *parray[1] = {pstring};
        EscapePStrings(parray, 1);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(pstring + 1), pstring[0]), c.escaped) << c.text;
    }
}
