// QuillLogo arithmetic and logic primitives, the random generator and the two rounding routines the turtle
// shares.
#include "quilllogo/arithmetic.h"

#include "quilllogo/collector.h"
#include "quilllogo/errors.h"
#include "quilllogo/primitives.h"
#include "quilllogo/variable_inputs.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Turns Logo inputs into new number nodes, truth words or formatted text. Most handlers read their
// inputs through Float or WordToInt, passing their own row so that a complaint names the right
// primitive, then compute in double or wrapping 32-bit integers. SUM, PRODUCT, AND and OR get a
// cursor instead and give CombineInputs a function that folds the gathered values. After raising
// an error a handler goes on with a harmless substitute or returns kNoValue, so none relies on
// LogoError leaving the function. RANDOM and RERANDOM share the two seeds.
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.2957795131;
// kDoesntLike is raised with the primitive's name and the offending value, kReserved with the name
// alone, kDivideByZero with neither.
constexpr int kDoesntLike = 41, kDivideByZero = 13, kReserved = 99;

// gSeed moves on with each draw; gStartSeed stays put so that RERANDOM can go back to it.
uint32_t gSeed = 1, gStartSeed = 1;

void InputError(int row, LogoRef what) { LogoError(kDoesntLike, GetPrimitiveNameWord(row), what); }

int32_t ClampToInt(double d) {
    // NaN must be caught first: it fails both range tests below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return int32_t(d);
}

// Signed overflow is undefined in C++, so the three helpers compute unsigned and convert back:
// 2147483647 + 1 gives -2147483648.
int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

double Float(LogoRef v, int row) { return WordToFloat(v, row); }

// A one-input function of a float.
LogoRef FloatOf(LogoRef v, int row, double (*f)(double)) { return MakeFloatNode(f(Float(v, row))); }

double SinDegrees(double x) { return std::sin(x * kDegreesToRadians); }
double CosDegrees(double x) { return std::cos(x * kDegreesToRadians); }
double TanDegrees(double x) { return std::tan(x * kDegreesToRadians); }
// asin and atan answer from about -90 to 90 degrees, acos from 0 to about 180.
double ArcSinDegrees(double x) { return std::asin(x) * kRadiansToDegrees; }
double ArcCosDegrees(double x) { return std::acos(x) * kRadiansToDegrees; }
double ArcTanDegrees(double x) { return std::atan(x) * kRadiansToDegrees; }

LogoRef Reserved(int row) {
    LogoError(kReserved, GetPrimitiveNameWord(row), kNoValue);
    return kNoValue;
}

// TRUE, FALSE, or -1 after error 41 naming row.
int TruthOf(LogoRef v, int row) {
    if (IsTrue(v)) return 1;
    if (IsFalse(v)) return 0;
    InputError(row, v);
    return -1;
}

} // namespace

// ---- the generator and rounding

void SeedLogoRandom(uint32_t seed) { gSeed = gStartSeed = seed; }
// Leaves gStartSeed alone, so a later RERANDOM still returns to the seed given to SeedLogoRandom.
void SetLogoRandomSeed(uint32_t seed) { gSeed = seed; }

int LogoRandom() {
    // Unsigned arithmetic wraps at 32 bits, as the generator needs. From seed 1 the new seed is
    // 2745024, and its upper half gives the draw 41.
    gSeed = gSeed * 214013u + 2531011u;
    return int((gSeed >> 16) & 0x7FFF);
}

// Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
int32_t RoundHalfUp(double x) { return ClampToInt(std::floor(x + 0.5)); }
int32_t TruncToInt(double x) { return ClampToInt(x >= 0 ? std::floor(x) : std::ceil(x)); }

// ---- one and two inputs

LogoRef PrimAbs(LogoRef *in) {
    if (IsIntNode(in[0])) {
        int32_t v = NodeInt(in[0]);
        // Negating through WrapSub keeps the smallest integer defined: -2147483648 stays itself.
        return MakeIntNode(v < 0 ? WrapSub(0, v) : v);
    }
    // Row 0 cannot be named through the number readers, so ABS says it doesn't like its input itself.
    if (!IsNumberWord(in[0], kReportNothing)) {
        InputError(kRowABS, in[0]);
        return MakeFloatNode(0.0);
    }
    // A word that reads as a number comes this way, so its answer is a float even when it spells
    // an integer.
    return MakeFloatNode(std::fabs(WordToFloat(in[0], kReportNothing)));
}

LogoRef PrimArcCos(LogoRef *in) { return FloatOf(in[0], kRowARCCOS, ArcCosDegrees); }
LogoRef PrimArcSin(LogoRef *in) { return FloatOf(in[0], kRowARCSIN, ArcSinDegrees); }
LogoRef PrimArcTan(LogoRef *in) { return FloatOf(in[0], kRowARCTAN, ArcTanDegrees); }
LogoRef PrimCos(LogoRef *in) { return FloatOf(in[0], kRowCOS, CosDegrees); }
LogoRef PrimSin(LogoRef *in) { return FloatOf(in[0], kRowSIN, SinDegrees); }
LogoRef PrimTan(LogoRef *in) { return FloatOf(in[0], kRowTAN, TanDegrees); }
LogoRef PrimExp(LogoRef *in) {
    return FloatOf(in[0], kRowEXP, [](double x) { return std::exp(x); });
}
LogoRef PrimLn(LogoRef *in) {
    return FloatOf(in[0], kRowLN, [](double x) { return std::log(x); });
}
LogoRef PrimFloat(LogoRef *in) { return MakeFloatNode(Float(in[0], kRowFLOAT)); }

LogoRef PrimArcTan2(LogoRef *in) {
    double x = Float(in[0], kRowARCTAN2), y = Float(in[1], kRowARCTAN2);
    // atan2 measures counterclockwise from east, a heading clockwise from north. Inputs 1 0 give
    // 90 - 0 = 90; inputs -1 0 give 90 - 180 = -90, which the next step turns into 270.
    double heading = 90.0 - std::atan2(y, x) * kRadiansToDegrees;
    // The conversion factor is a little above the true one, so straight up comes out a hair below 0:
    // that is north, not 359.99999999997.
    if (heading < 0) heading = heading > -1e-9 ? 0.0 : heading + 360.0;
    return MakeFloatNode(heading);
}

LogoRef PrimDifference(LogoRef *in) {
    // Integer arithmetic needs two integer nodes; if either input is a float or a word, both are
    // read as floats.
    if (IsIntNode(in[0]) && IsIntNode(in[1])) return MakeIntNode(WrapSub(NodeInt(in[0]), NodeInt(in[1])));
    return MakeFloatNode(Float(in[0], kRowDIFFERENCE) - Float(in[1], kRowDIFFERENCE));
}

LogoRef PrimPower(LogoRef *in) {
    return MakeFloatNode(std::pow(Float(in[0], kRowPOWER), Float(in[1], kRowPOWER)));
}

LogoRef PrimQuotient(LogoRef *in) {
    double a = Float(in[0], kRowQUOTIENT), b = Float(in[1], kRowQUOTIENT);
    if (b == 0.0) {
        LogoError(kDivideByZero, kNoValue, kNoValue);
        // With 1 as the divisor the answer after the error is the dividend, not an infinity or
        // NaN.
        b = 1.0;
    }
    return MakeFloatNode(a / b);
}

LogoRef PrimIntQuotient(LogoRef *in) {
    int32_t a = WordToInt(in[0], kRowINTQUOTIENT), b = WordToInt(in[1], kRowINTQUOTIENT);
    if (b == 0) {
        LogoError(kDivideByZero, kNoValue, kNoValue);
        b = 1;
    }
    // Dividing the smallest integer by -1 overflows, which is undefined in C++, so -1 never
    // reaches the division.
    if (b == -1) return MakeIntNode(WrapSub(0, a)); // the smallest integer stays itself
    // The division drops the fraction toward zero: -7 by 2 gives -3.
    return MakeIntNode(a / b);
}

LogoRef PrimRemainder(LogoRef *in) {
    int32_t a = WordToInt(in[0], kRowREMAINDER), b = WordToInt(in[1], kRowREMAINDER);
    if (b == 0) {
        LogoError(kDivideByZero, kNoValue, kNoValue);
        b = 1;
    }
    // The remainder by -1 is 0 for every integer, and computing it for the smallest one would be
    // undefined.
    if (b == -1) return MakeIntNode(0);
    // The sign follows the dividend: -7 by 3 gives -1.
    return MakeIntNode(a % b);
}

LogoRef PrimInt(LogoRef *in) { return MakeIntNode(TruncToInt(Float(in[0], kRowINT))); }
LogoRef PrimRound(LogoRef *in) { return MakeIntNode(RoundHalfUp(Float(in[0], kRowROUND))); }

LogoRef PrimSqrt(LogoRef *in) {
    double x = Float(in[0], kRowSQRT);
    if (x < 0) {
        InputError(kRowSQRT, in[0]);
        // After the error the root of the magnitude is given, so -9 still yields 3.
        x = -x;
    }
    return MakeFloatNode(std::sqrt(x));
}

LogoRef PrimRandom(LogoRef *in) {
    int32_t n = WordToInt(in[0], kRowRANDOM);
    if (n < 1) {
        InputError(kRowRANDOM, in[0]);
        n = 1;
    }
    // The answer lies in 0 to n - 1 and never exceeds 32767, the largest draw. A draw of 41 with n
    // = 10 gives 1.
    return MakeIntNode(LogoRandom() % n);
}

LogoRef PrimRerandom(LogoRef *) {
    gSeed = gStartSeed;
    return kNoValue;
}

LogoRef PrimForm(LogoRef *in) {
    double number = Float(in[0], kRowFORM);
    int32_t width = WordToInt(in[1], kRowFORM), places = WordToInt(in[2], kRowFORM);
    // The width limit also keeps the padded text within the buffer below.
    if (width < 1 || width > 128) {
        InputError(kRowFORM, in[1]);
        width = 16;
    }
    if (places < 0 || places > 6) {
        InputError(kRowFORM, in[2]);
        places = 6;
    }
    char text[160]; // 128 columns, or an exponent form of at most 6 decimals
    double magnitude = std::fabs(number);
    // Fixed notation serves magnitudes from 0.000001 to just under 999999; the rest, zero
    // included, take the exponent form. 3.14159 with width 8 and 2 places gives four blanks and
    // 3.14.
    const char *format = magnitude >= 0.000001 && magnitude < 999999 ? "%*.*f" : "%*.*E";
    std::snprintf(text, sizeof text, format, int(width), int(places), number);
    // The answer is a word, not a number node, which keeps the padding and the chosen decimals.
    return MakeWord(text);
}

// ---- any number of inputs

LogoRef SumOfValues(const LogoRef *values, int count) {
    // The total stays an integer until the first value that is not an integer node, then is a
    // float to the end. 2, 3 and 1.5 make the integer 5, carried over as 5.0, then 6.5. No values
    // give the integer 0.
    int32_t integer = 0;
    double sum = 0;
    bool isFloat = false;
    for (int i = 0; i < count; i++) {
        if (!isFloat && IsIntNode(values[i])) {
            integer = WrapAdd(integer, NodeInt(values[i]));
            continue;
        }
        // Carries the integer total over once, before isFloat is set; doing it again would discard
        // the float sum.
        if (!isFloat) sum = integer;
        isFloat = true;
        sum += Float(values[i], kRowSUM);
    }
    return isFloat ? MakeFloatNode(sum) : MakeIntNode(integer);
}

LogoRef ProductOfValues(const LogoRef *values, int count) {
    // Works as SumOfValues does, but starts from 1, which is also the answer for no values.
    int32_t integer = 1;
    double product = 1;
    bool isFloat = false;
    for (int i = 0; i < count; i++) {
        if (!isFloat && IsIntNode(values[i])) {
            integer = WrapMul(integer, NodeInt(values[i]));
            continue;
        }
        if (!isFloat) product = integer;
        isFloat = true;
        product *= Float(values[i], kRowPRODUCT);
    }
    return isFloat ? MakeFloatNode(product) : MakeIntNode(integer);
}

LogoRef AndOfValues(const LogoRef *values, int count) {
    bool all = true;
    for (int i = 0; i < count; i++) {
        // There is no early exit on FALSE: a later value that is neither TRUE nor FALSE must still
        // be reported. No values give TRUE.
        int truth = TruthOf(values[i], kRowAND);
        if (truth < 0) return kNoValue;
        all = all && truth == 1;
    }
    return all ? TrueWord() : FalseWord();
}

LogoRef OrOfValues(const LogoRef *values, int count) {
    bool any = false;
    for (int i = 0; i < count; i++) {
        // Values after a TRUE are still checked, as in AndOfValues; no values give FALSE.
        int truth = TruthOf(values[i], kRowOR);
        if (truth < 0) return kNoValue;
        any = any || truth == 1;
    }
    return any ? TrueWord() : FalseWord();
}

LogoRef PrimSum(LogoRef *cursor) { return CombineInputs(cursor, kRowSUM, SumOfValues); }
LogoRef PrimProduct(LogoRef *cursor) { return CombineInputs(cursor, kRowPRODUCT, ProductOfValues); }
LogoRef PrimAnd(LogoRef *cursor) { return CombineInputs(cursor, kRowAND, AndOfValues); }
LogoRef PrimOr(LogoRef *cursor) { return CombineInputs(cursor, kRowOR, OrOfValues); }

LogoRef PrimNot(LogoRef *in) {
    int truth = TruthOf(in[0], kRowNOT);
    // The error answer -1 must leave here, since the test below would take it for true.
    if (truth < 0) return kNoValue;
    return truth ? FalseWord() : TrueWord();
}

// ---- reserved

LogoRef PrimAddFrame(LogoRef *) { return Reserved(kRowADDFRAME); }
LogoRef PrimDeleteFrame(LogoRef *) { return Reserved(kRowDELETEFRAME); }
LogoRef PrimInsertFrame(LogoRef *) { return Reserved(kRowINSERTFRAME); }
LogoRef PrimLastFrame(LogoRef *) { return Reserved(kRowLASTFRAME); }
LogoRef PrimNextFrame(LogoRef *) { return Reserved(kRowNEXTFRAME); }
LogoRef PrimPlay(LogoRef *) { return Reserved(kRowPLAY); }

void InstallArithmeticPrimitives() {
    struct Entry {
        int row;
        LogoPrimHandler handler;
    } entries[] = {
        {kRowABS, PrimAbs},
        {kRowAND, PrimAnd},
        {kRowARCCOS, PrimArcCos},
        {kRowARCSIN, PrimArcSin},
        {kRowARCTAN, PrimArcTan},
        {kRowARCTAN2, PrimArcTan2},
        {kRowCOS, PrimCos},
        {kRowDIFFERENCE, PrimDifference},
        {kRowEXP, PrimExp},
        {kRowFLOAT, PrimFloat},
        {kRowFORM, PrimForm},
        {kRowINT, PrimInt},
        {kRowINTQUOTIENT, PrimIntQuotient},
        {kRowLN, PrimLn},
        {kRowNOT, PrimNot},
        {kRowOR, PrimOr},
        {kRowPOWER, PrimPower},
        {kRowPRODUCT, PrimProduct},
        {kRowQUOTIENT, PrimQuotient},
        {kRowRANDOM, PrimRandom},
        {kRowREMAINDER, PrimRemainder},
        {kRowRERANDOM, PrimRerandom},
        {kRowROUND, PrimRound},
        {kRowSIN, PrimSin},
        {kRowSQRT, PrimSqrt},
        {kRowSUM, PrimSum},
        {kRowTAN, PrimTan},
        {kRowADDFRAME, PrimAddFrame},
        {kRowDELETEFRAME, PrimDeleteFrame},
        {kRowINSERTFRAME, PrimInsertFrame},
        {kRowLASTFRAME, PrimLastFrame},
        {kRowNEXTFRAME, PrimNextFrame},
        {kRowPLAY, PrimPlay},
    };
    // Each entry carries its own row, so the order of the table does not matter.
    for (const Entry &e : entries) SetPrimitiveHandler(e.row, e.handler);
}
