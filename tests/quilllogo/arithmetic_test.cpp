// QuillLogo arithmetic and logic: integer and float results, the generator's sequence, degree
// trigonometry, rounding, FORM, division by zero, logic inputs and the reserved primitives.
#include "prim_fixture.h"

#include "quilllogo/arithmetic.h"
#include "quilllogo/hooks.h"

#include <cmath>
#include <string>

namespace {

using LogoArithmetic = PrimTest;

// The exact numbers pin the algorithm itself, since the C standard leaves the sequence of rand()
// to each library. Every call advances the state, so the list has to be read in this order from a
// fresh seed.
TEST_F(LogoArithmetic, TheGeneratorFromSeedOne) {
    SetLogoRandomSeed(1);
    for (int expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(LogoRandom(), expected);
}

// Eight draws are recorded after seeding, then RERANDOM must bring back the same eight. That works
// only if both loops make the same calls in the same order.
TEST_F(LogoArithmetic, RandomAndRerandom) {
    SeedLogoRandom(1234);
    int first[8];
    for (int &v : first) {
        LogoRef out = Call(kRowRANDOM, {Int(6)});
        ASSERT_TRUE(IsIntNode(out));
        v = NodeInt(out);
        EXPECT_TRUE(v >= 0 && v < 6) << v;
        // RANDOM 1 has a single possible result, 0. The call also sits between two recorded draws,
        // so the replay has to make it too.
        EXPECT_EQ(NodeInt(Call(kRowRANDOM, {Int(1)})), 0);
    }
    EXPECT_EQ(Call(kRowRERANDOM, {}), kNoValue);
    for (int v : first) {
        EXPECT_EQ(NodeInt(Call(kRowRANDOM, {Int(6)})), v);
        // Keeps the replay in step with the first loop; without it the draws would no longer line
        // up if RANDOM 1 advances the generator.
        Call(kRowRANDOM, {Int(1)});
    }
    int error = 0;
    EXPECT_EQ(NodeInt(Call(kRowRANDOM, {Int(0)}, &error)), 0); // 1 is used
    EXPECT_EQ(error, 41);
}

// Integer or float, and the value, of one call.
struct NumberCase {
    int row;
    // The list refers to a backing array that lives as long as the table it initializes. A
    // NumberCase copied out of the table would not own its numbers.
    std::initializer_list<double> inputs; // whole numbers become integer cells unless asFloat
    bool asFloat;
    // Checked apart from the value, because -3 as an integer and -3 as a float compare equal as
    // numbers.
    bool integerOut;
    double out;
    // A nonzero code does not mean there is no result: QUOTIENT 7 0 reports 13 and still gives 7.
    int error;
};

TEST_F(LogoArithmetic, ResultsAndTheirKinds) {
    // Some rows fix a choice. ROUND sends halves upward, so -2.5 gives -2 and 2.5 gives 3.
    // REMAINDER takes the sign of its first input: -7 is 2 times -3, plus -1. The lowest integer
    // divided by -1 overflows in C++, so its results are listed explicitly. ARCTAN2 takes y before
    // x and answers from 0 up to 360, so -1 and 0 give 270, not -90.
    NumberCase cases[] = {
        {kRowDIFFERENCE, {2, 5}, false, true, -3, 0},
        {kRowDIFFERENCE, {2, 5}, true, false, -3, 0},
        {kRowDIFFERENCE, {-2147483648.0, 1}, false, true, 2147483647.0, 0}, // wraps
        {kRowABS, {-7}, false, true, 7, 0},
        {kRowABS, {-2147483648.0}, false, true, -2147483648.0, 0},
        {kRowABS, {-2.5}, true, false, 2.5, 0},
        {kRowINTQUOTIENT, {-7, 2}, false, true, -3, 0},
        {kRowINTQUOTIENT, {7, 0}, false, true, 7, 13},
        {kRowINTQUOTIENT, {-2147483648.0, -1}, false, true, -2147483648.0, 0},
        {kRowREMAINDER, {-7, 2}, false, true, -1, 0},
        {kRowREMAINDER, {7, -2}, false, true, 1, 0},
        {kRowREMAINDER, {7, 0}, false, true, 0, 13},
        {kRowREMAINDER, {-2147483648.0, -1}, false, true, 0, 0},
        {kRowQUOTIENT, {7, 2}, false, false, 3.5, 0},
        {kRowQUOTIENT, {7, 0}, false, false, 7, 13},
        {kRowROUND, {-2.5}, true, true, -2, 0},
        {kRowROUND, {2.5}, true, true, 3, 0},
        {kRowROUND, {1e300}, true, true, 2147483647.0, 0},
        {kRowINT, {-2.7}, true, true, -2, 0},
        {kRowINT, {2.7}, true, true, 2, 0},
        {kRowSQRT, {-16}, false, false, 4, 41},
        {kRowPOWER, {2, 10}, false, false, 1024, 0},
        {kRowFLOAT, {3}, false, false, 3, 0},
        {kRowEXP, {0}, false, false, 1, 0},
        {kRowARCTAN2, {0, 1}, false, false, 0, 0},
        {kRowARCTAN2, {1, 0}, false, false, 90, 0},
        {kRowARCTAN2, {0, -1}, false, false, 180, 0},
        {kRowARCTAN2, {-1, 0}, false, false, 270, 0},
        {kRowARCTAN2, {-1, 1}, false, false, 315, 0},
        {kRowSIN, {30}, false, false, 0.5, 0},
        {kRowCOS, {60}, false, false, 0.5, 0},
        {kRowARCSIN, {1}, false, false, 90, 0},
        {kRowARCTAN, {1}, false, false, 45, 0},
    };
    for (const NumberCase &c : cases) {
        std::vector<LogoRef> inputs;
        // A whole number outside the 32-bit range must set asFloat, as 1e300 does, because
        // converting it to int32_t is undefined.
        for (double v : c.inputs)
            inputs.push_back(!c.asFloat && v == std::floor(v) ? Int(int32_t(v)) : Float(v));
        // No row expects -1, so a call that leaves error untouched fails the check, even where 0
        // is expected.
        int error = -1;
        // Only one or two inputs are handled: a third would be dropped, and an empty list would
        // index past the end.
        LogoRef out = inputs.size() == 1 ? Call(c.row, {inputs[0]}, &error)
                                         : Call(c.row, {inputs[0], inputs[1]}, &error);
        std::string label = std::to_string(c.row) + " " + std::to_string(*c.inputs.begin());
        ASSERT_TRUE(IsNumberNode(out)) << label;
        EXPECT_EQ(IsIntNode(out), c.integerOut) << label;
        // The tolerance is for the degree functions, whose angles have no exact value in radians.
        // A double holds every 32-bit integer exactly, so the wrapped results lose nothing here.
        EXPECT_NEAR(IsIntNode(out) ? NodeInt(out) : NodeFloat(out), c.out, 1e-9) << label;
        EXPECT_EQ(error, c.error) << label;
    }
    // The double nearest to a right angle in radians falls just short of it, so the tangent is
    // finite, about 1.6e16.
    EXPECT_GT(NodeFloat(Call(kRowTAN, {Int(90)})), 1e15); // very large, no error
}

TEST_F(LogoArithmetic, WordsReadAsNumbers) {
    int error = 0;
    EXPECT_DOUBLE_EQ(NodeFloat(Call(kRowQUOTIENT, {Word("9"), Word("2")}, &error)), 4.5);
    EXPECT_EQ(error, 0);
    // A word that is no number counts as 0, so the quotient is 0 / 2, and the error is reported
    // beside that value.
    EXPECT_DOUBLE_EQ(NodeFloat(Call(kRowQUOTIENT, {Word("nine"), Int(2)}, &error)), 0);
    EXPECT_EQ(error, 41);
    EXPECT_DOUBLE_EQ(NodeFloat(Call(kRowABS, {Word("-2.5")}, &error)), 2.5);
    // The variable held 41 from the call with "nine", so 0 here shows that a successful call
    // overwrites it.
    EXPECT_EQ(error, 0);
    EXPECT_DOUBLE_EQ(NodeFloat(Call(kRowABS, {ListOf({Int(1)})}, &error)), 0);
    EXPECT_EQ(error, 41); // named ABS, though ABS is row 0
}

TEST_F(LogoArithmetic, SumAndProductOverAnyNumberOfInputs) {
    struct Case {
        int row;
        LogoRef line;
        // False takes two inputs and leaves the rest of the line; true reads on to a closing
        // parenthesis or the end of the line. With no inputs, SUM gives 0 and PRODUCT gives 1.
        bool parenthesised;
        const char *shown;
        bool integer;
        int error;
    } cases[] = {
        {kRowSUM, ListOf({Int(2), Int(3)}), false, "5", true, 0},
        {kRowSUM, ListOf({Int(2), Float(3.0)}), false, "5", false, 0},
        {kRowSUM, ListOf({Int(2), Int(3), Int(4)}), false, "5", true, 0}, // two without parentheses
        {kRowSUM, ListOf({Int(1), Int(2), Int(3), Word(")")}), true, "6", true, 0},
        {kRowSUM, EmptyListCell, true, "0", true, 0},
        {kRowSUM, ListOf({Int(2147483647), Int(1)}), false, "-2147483648", true, 0},
        {kRowPRODUCT, EmptyListCell, true, "1", true, 0},
        {kRowPRODUCT, ListOf({Int(2), Float(1.5), Int(2)}), true, "6", false, 0},
        {kRowSUM, ListOf({Int(1)}), false, "<none>", false, 29},
    };
    for (const Case &c : cases) {
        int error = -1;
        LogoRef out = CallOnLine(c.row, c.line, c.parenthesised, &error);
        EXPECT_EQ(Show(out), c.shown) << c.row;
        // Both 2 + 3 and 2 + 3.0 show as "5", so the text cannot tell the kinds apart. A row
        // without a value has no kind to check.
        if (out != kNoValue) { EXPECT_EQ(IsIntNode(out), c.integer) << c.shown; }
        EXPECT_EQ(error, c.error) << c.shown;
    }
}

// Truth words match in either case, but the answer is always shown in capitals. A number is no
// truth value, not even 1, and an input that is neither TRUE nor FALSE leaves no result.
TEST_F(LogoArithmetic, Logic) {
    struct Case {
        int row;
        LogoRef line;
        bool parenthesised;
        const char *shown;
        int error;
    } cases[] = {
        {kRowAND, ListOf({TrueWord(), Word("true")}), false, "TRUE", 0},
        {kRowAND, ListOf({TrueWord(), FalseWord()}), false, "FALSE", 0},
        {kRowAND, ListOf({TrueWord(), Int(5)}), false, "<none>", 41},
        {kRowAND, EmptyListCell, true, "TRUE", 0},
        {kRowOR, ListOf({FalseWord(), FalseWord(), TrueWord()}), true, "TRUE", 0},
        {kRowOR, ListOf({FalseWord(), FalseWord()}), false, "FALSE", 0},
        {kRowOR, ListOf({TrueWord(), Word("maybe")}), false, "<none>", 41}, // every input is looked at
    };
    for (const Case &c : cases) {
        int error = -1;
        EXPECT_EQ(Show(CallOnLine(c.row, c.line, c.parenthesised, &error)), c.shown);
        EXPECT_EQ(error, c.error) << c.shown;
    }
    int error = -1;
    // Compares cells, not spelling: NOT must return the shared truth word itself.
    EXPECT_EQ(Call(kRowNOT, {Word("false")}, &error), TrueWord());
    EXPECT_EQ(Call(kRowNOT, {TrueWord()}, &error), FalseWord());
    EXPECT_EQ(Call(kRowNOT, {Int(1)}, &error), kNoValue);
    EXPECT_EQ(error, 41);
}

// With 8 and 2, 3.14159 becomes "3.14" behind four blanks. 1000000.00 would need ten characters,
// so the exponent form, exactly eight long, is expected. Width is no hard limit: "-2" takes two
// characters in a field of 1. An input out of range reports 41 and still yields text, as with 9
// places, where six are printed.
TEST_F(LogoArithmetic, Form) {
    struct Case {
        LogoRef number;
        int32_t width, places;
        const char *text;
        int error;
    } cases[] = {
        {Float(3.14159), 8, 2, "    3.14", 0},
        {Int(1000000), 8, 2, "1.00E+06", 0},
        {Int(0), 1, 1, "0.0E+00", 0},
        {Float(-2.5), 1, 0, "-2", 0}, // printf rounds half to even
        {Float(1.5), 0, 2, "            1.50", 41},
        {Float(1.5), 4, 9, "1.500000", 41},
    };
    for (const Case &c : cases) {
        int error = -1;
        LogoRef out = Call(kRowFORM, {c.number, Int(c.width), Int(c.places)}, &error);
        EXPECT_EQ(Text(out), c.text);
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST_F(LogoArithmetic, ReservedPrimitivesSaySo) {
    for (int row : {kRowADDFRAME, kRowDELETEFRAME, kRowINSERTFRAME, kRowLASTFRAME, kRowNEXTFRAME, kRowPLAY}) {
        int error = 0;
        EXPECT_EQ(Call(row, {}, &error), kNoValue);
        EXPECT_EQ(error, 99) << row;
    }
    // With no catch to find, the error from PLAY is expected in a message box, where its wording
    // can be read.
    GetLogoHooks().findErrorCatch = nullptr;
    Call(kRowPLAY, {});
    // Stops the test before Boxes()[0] is read from an empty list.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].text.find("PLAY is a reserved primitive for future expansion"), std::string::npos)
        << Boxes()[0].text;
}

} // namespace
