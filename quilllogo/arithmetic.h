// QuillLogo arithmetic and logic: prefix arithmetic over integer and float cells (integers wrap at 32 bits),
// trigonometry in degrees, the seeded random generator, FORM, AND, OR and NOT, and the reserved primitives
// that only say they are reserved. Words that read as numbers are taken wherever a number is.
#pragma once

#include "quilllogo/nodes.h"

#include <cstdint>

// The generator: seed = seed x 214013 + 2531011, a draw gives bits 16-30 of the new seed (0..32767).
void SeedLogoRandom(uint32_t seed); // the start seed, kept for RERANDOM; the generator starts from it
void SetLogoRandomSeed(uint32_t seed);
int LogoRandom();

int32_t RoundHalfUp(double x); // floor(x + 0.5); outside the 32-bit range the nearest end, NaN 0
int32_t TruncToInt(double x);  // toward zero; the same limits

LogoRef PrimAbs(LogoRef *inputs);
LogoRef PrimArcCos(LogoRef *inputs);
LogoRef PrimArcSin(LogoRef *inputs);
LogoRef PrimArcTan(LogoRef *inputs);
LogoRef PrimArcTan2(LogoRef *inputs);
LogoRef PrimCos(LogoRef *inputs);
LogoRef PrimSin(LogoRef *inputs);
LogoRef PrimTan(LogoRef *inputs);
LogoRef PrimDifference(LogoRef *inputs);
LogoRef PrimExp(LogoRef *inputs);
LogoRef PrimFloat(LogoRef *inputs);
LogoRef PrimForm(LogoRef *inputs);
LogoRef PrimInt(LogoRef *inputs);
LogoRef PrimIntQuotient(LogoRef *inputs);
LogoRef PrimLn(LogoRef *inputs);
LogoRef PrimPower(LogoRef *inputs);
LogoRef PrimQuotient(LogoRef *inputs);
LogoRef PrimRandom(LogoRef *inputs);
LogoRef PrimRemainder(LogoRef *inputs);
LogoRef PrimRerandom(LogoRef *inputs);
LogoRef PrimRound(LogoRef *inputs);
LogoRef PrimSqrt(LogoRef *inputs);
LogoRef PrimNot(LogoRef *inputs);
// These read their own inputs from the cursor.
LogoRef PrimSum(LogoRef *cursor);
LogoRef PrimProduct(LogoRef *cursor);
LogoRef PrimAnd(LogoRef *cursor);
LogoRef PrimOr(LogoRef *cursor);
// The same over values already evaluated (row names who reports errors).
LogoRef SumOfValues(const LogoRef *values, int count);
LogoRef ProductOfValues(const LogoRef *values, int count);
LogoRef AndOfValues(const LogoRef *values, int count);
LogoRef OrOfValues(const LogoRef *values, int count);

LogoRef PrimAddFrame(LogoRef *inputs);
LogoRef PrimDeleteFrame(LogoRef *inputs);
LogoRef PrimInsertFrame(LogoRef *inputs);
LogoRef PrimLastFrame(LogoRef *inputs);
LogoRef PrimNextFrame(LogoRef *inputs);
LogoRef PrimPlay(LogoRef *inputs);

// Fills the table rows of this module.
void InstallArithmeticPrimitives();
