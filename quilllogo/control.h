// QuillLogo control primitives: RUN, the loops, the conditionals, GO and LABEL, STOP and OUTPUT, CATCH and
// THROW with ERROR, TOPLEVEL, WAIT, and the clock primitives DATE, TIME and VERSION.
#pragma once

#include "quilllogo/nodes.h"

#include <ctime>

LogoRef PrimRepeat(LogoRef *inputs);
LogoRef PrimWhile(LogoRef *cursor);
LogoRef PrimDoUntil(LogoRef *cursor);
LogoRef PrimIf(LogoRef *cursor);
LogoRef PrimIfTrue(LogoRef *cursor);
LogoRef PrimIfFalse(LogoRef *cursor);
LogoRef PrimTest(LogoRef *inputs);
LogoRef PrimGo(LogoRef *inputs);
LogoRef PrimLabel(LogoRef *inputs);
LogoRef PrimStop(LogoRef *inputs);
LogoRef PrimOutput(LogoRef *inputs);
LogoRef PrimCatch(LogoRef *inputs);
LogoRef PrimThrow(LogoRef *inputs);
LogoRef PrimError(LogoRef *inputs);
LogoRef PrimTopLevel(LogoRef *inputs);
LogoRef PrimWait(LogoRef *inputs);
LogoRef PrimDate(LogoRef *inputs);
LogoRef PrimTime(LogoRef *inputs);
LogoRef PrimVersion(LogoRef *inputs);

// The outputs of DATE and TIME for a given local time (protected lists).
LogoRef MakeDateList(const std::tm &local);
LogoRef MakeTimeList(const std::tm &local);

// Fills the table rows of the evaluator, the control primitives and the core hooks they serve.
void InstallControlPrimitives();
