// QuillLogo control primitives. Loops call the break check once per round and end on the stop-all, throw or
// output flag; the special forms (WHILE, DOUNTIL, IF, IFTRUE, IFFALSE) read their own items from the cursor
// and skip the rest of the line when a flag ends them. A catch frame is a three-element list (previous catch
// frame, tag, the procedure frame current when CATCH began).
#include "quilllogo/control.h"

#include "platform/time.h"
#include "quilllogo/collector.h"
#include "quilllogo/console.h"
#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/hooks.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/primitives.h"
#include "quilllogo/text_routines.h"
#include "quilllogo/variable_inputs.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Handlers for the control primitives, called from ApplyPrimitive in one of two shapes: some get
// their inputs already evaluated, others get the cursor and evaluate from the line themselves.
// None of them unwinds the C++ stack to change the flow. They set shared state (the stop-all,
// throw and output flags, the next line, the catch chain) and return, and the run loops of the
// evaluator and the loops here notice it. A handler that runs Logo code must therefore test the
// flags before it goes on. InstallControlPrimitives has to run before a program can use any of
// this.
constexpr int kCantFindLabel = 7, kCantFindCatch = 21, kNotTrueOrFalse = 25, kNotEnoughInputs = 29,
              kOnlyInProcedure = 33, kNothingToDoWith = 38, kDoesntLike = 41;
// The first two are bases to which a zero-based index is added: months take 5008 to 5019, weekdays
// 5024 to 5030.
constexpr UINT kMonthNames = 5008, kDayNames = 5024, kAmString = 2783, kPmString = 2784,
               kWindowsString = 2785;
// Characters without the ending 0; the buffer in MakeTimeList is one longer.
constexpr size_t kAmPmMax = 11;
constexpr double kMillisecondsPerSixtieth = 16.666666666666668;

// The output flag counts as well as the other two: after STOP or OUTPUT inside a loop's list, the
// loop has to end before the procedure can return.
bool IsInterrupted() { return IsLogoStopAll() || IsLogoThrowing() || IsLogoOutputFlag(); }

LogoRef NameOf(int row) { return GetPrimitiveNameWord(row); }

// The current frame is none at top level, where ResetLogoStopFlags leaves it, so a frame means
// that a procedure is running.
bool RequireProcedure() {
    if (GetCurrentFrame() != kNoValue) return true;
    LogoError(kOnlyInProcedure, kNoValue, kNoValue);
    return false;
}

// Runs a list of a loop or conditional; a value left by it raises error 38.
void RunBodyList(LogoRef list) {
    size_t depth = GetProtectDepth();
    LogoRef v = RunLogoList(list);
    // While a flag is set the value is not a leftover of the list, so it is dropped without an
    // error.
    if (v != kNoValue && !IsInterrupted()) LogoError(kNothingToDoWith, kNoValue, v);
    ReleaseProtectionsTo(depth);
}

// A list of values, protected by its fresh cells; none when a cell cannot be had.
LogoRef MakeListOf(const LogoRef *values, int n) {
    LogoRef list = kNoValue;
    // Built from the last value to the first, because each new cell needs the rest of the list as
    // its link. On a failure the cleanup covers the list built so far and the values not yet
    // linked into it.
    for (int i = n - 1; i >= 0; i--) {
        if (values[i] == kNoValue) {
            UnprotectNode(list);
            for (int k = 0; k < i; k++) UnprotectNode(values[k]);
            return kNoValue;
        }
        LogoRef cell = MakeListNode(values[i], list);
        if (cell == kNoValue) {
            UnprotectNode(list);
            // Here values[i] is included, since the cell that should have taken it was not made;
            // in the branch above it is none.
            for (int k = 0; k <= i; k++) UnprotectNode(values[k]);
            return kNoValue;
        }
        list = cell;
    }
    return list;
}

// Labels compare without regard to case or accents, a leading quotation mark left out on either side.
bool SameLabel(LogoRef a, LogoRef b) {
    WordCursor x = StartWordCursor(a), y = StartWordCursor(b);
    int cx = NextWordCharOf(x), cy = NextWordCharOf(y);
    if (cx == '"') cx = NextWordCharOf(x);
    if (cy == '"') cy = NextWordCharOf(y);
    for (;; cx = NextWordCharOf(x), cy = NextWordCharOf(y)) {
        // A negative character marks the end of a word, so the labels match only when both end
        // together: LOOP against LOOPS stops with the end on one side and S on the other, which is
        // false.
        if (cx < 0 || cy < 0) return cx == cy;
        if (UpperCharNoDiacritics(uint8_t(cx)) != UpperCharNoDiacritics(uint8_t(cy))) return false;
    }
}

// IFTRUE and IFFALSE: the list runs when the TEST value is the one wanted; the list is skipped in any case.
LogoRef RunIfTested(LogoRef *cursor, int row, bool wanted) {
    if (!RequireProcedure()) return kNoValue;
    if (IsLineExhausted(*cursor)) {
        LogoError(kNotEnoughInputs, NameOf(row), kNoValue);
        return kNoValue;
    }
    LogoRef list = NodeValue(*cursor);
    LogoRef source = *cursor;
    *cursor = NodeLink(*cursor);
    if (!IsListNode(list)) {
        LogoError(kDoesntLike, NameOf(row), source);
        return kNoValue;
    }
    // The TEST value belongs to the current procedure's frame, so a TEST made in a called
    // procedure does not change what the caller's IFTRUE sees.
    LogoRef test = FrameTestValue(GetCurrentFrame());
    if (wanted ? IsTrue(test) : IsFalse(test)) RunBodyList(list);
    return kNoValue;
}

} // namespace

LogoRef PrimRepeat(LogoRef *inputs) {
    int32_t count = WordToInt(inputs[0], kRowREPEAT);
    // An error taken by CATCH "ERROR sets the throw flag and not stop-all, so it gets past this
    // test; the check in the loop then ends the loop before the list runs.
    if (IsLogoStopAll()) return kNoValue;
    if (!IsListNode(inputs[1])) {
        LogoError(kDoesntLike, NameOf(kRowREPEAT), inputs[1]);
        return kNoValue;
    }
    if (count < 0) {
        LogoError(kDoesntLike, NameOf(kRowREPEAT), inputs[0]);
        return kNoValue;
    }
    for (int32_t i = 0; i < count; i++) {
        // The break check may set stop-all itself, so the flags are tested after it and again
        // after the list. A count of 0 runs nothing.
        CheckLogoBreak();
        if (IsInterrupted()) break;
        RunBodyList(inputs[1]);
        if (IsInterrupted()) break;
    }
    return kNoValue;
}

LogoRef PrimWhile(LogoRef *cursor) {
    if (IsLineExhausted(*cursor)) {
        LogoError(kNotEnoughInputs, NameOf(kRowWHILE), kNoValue);
        return kNoValue;
    }
    // The condition is not a list but plain items of the line. Its first cell is remembered
    // because LogoEval moves the cursor past it, and each round must evaluate it afresh.
    LogoRef conditionAt = *cursor;
    for (;;) {
        // The paths that break early leave what they hold to ApplyPrimitive, which releases
        // everything above its own depth.
        size_t depth = GetProtectDepth();
        *cursor = conditionAt;
        LogoRef condition = LogoEval(cursor, false);
        if (IsInterrupted()) {
            *cursor = kNoValue;
            break;
        }
        if (IsLineExhausted(*cursor)) {
            LogoError(kNotEnoughInputs, NameOf(kRowWHILE), kNoValue);
            break;
        }
        LogoRef list = NodeValue(*cursor);
        if (!IsListNode(list)) {
            LogoError(kDoesntLike, NameOf(kRowWHILE), *cursor);
            *cursor = kNoValue;
            break;
        }
        *cursor = NodeLink(*cursor);
        if (IsTrue(condition)) {
            // The condition's value is given up before the list runs, so the protect stack does
            // not grow with the number of rounds.
            ReleaseProtectionsTo(depth);
            RunBodyList(list);
            CheckLogoBreak();
            if (IsInterrupted()) {
                *cursor = kNoValue;
                break;
            }
            continue;
        }
        // When the condition is FALSE the cursor already stands after the list, and the line goes
        // on from there. The error needs the condition still held, so the release comes after it.
        if (!IsFalse(condition)) LogoError(kNotTrueOrFalse, kNoValue, condition);
        ReleaseProtectionsTo(depth);
        break;
    }
    return kNoValue;
}

LogoRef PrimDoUntil(LogoRef *cursor) {
    if (IsLineExhausted(*cursor)) {
        LogoError(kNotEnoughInputs, NameOf(kRowDOUNTIL), kNoValue);
        return kNoValue;
    }
    LogoRef list = NodeValue(*cursor);
    if (!IsListNode(list)) {
        LogoError(kDoesntLike, NameOf(kRowDOUNTIL), *cursor);
        *cursor = kNoValue;
        return kNoValue;
    }
    // The list comes first on the line and the condition after it, so the list runs once before
    // the condition is looked at.
    LogoRef conditionAt = NodeLink(*cursor);
    for (;;) {
        RunBodyList(list);
        CheckLogoBreak();
        if (IsInterrupted()) {
            *cursor = kNoValue;
            break;
        }
        *cursor = conditionAt;
        if (IsLineExhausted(*cursor)) {
            LogoError(kNotEnoughInputs, NameOf(kRowDOUNTIL), kNoValue);
            break;
        }
        size_t depth = GetProtectDepth();
        LogoRef condition = LogoEval(cursor, false);
        // Decided while the condition is still held, before the release below. A value that is
        // neither TRUE nor FALSE also counts as done, so it cannot start another round.
        bool done = !IsFalse(condition);
        if (!IsInterrupted() && !IsTrue(condition) && !IsFalse(condition))
            LogoError(kNotTrueOrFalse, kNoValue, condition);
        ReleaseProtectionsTo(depth);
        if (IsInterrupted()) {
            *cursor = kNoValue;
            break;
        }
        if (done) break;
    }
    return kNoValue;
}

LogoRef PrimIf(LogoRef *cursor) {
    if (IsLineExhausted(*cursor)) {
        LogoError(kNotEnoughInputs, NameOf(kRowIF), kNoValue);
        return kNoValue;
    }
    LogoRef condition = LogoEval(cursor, false);
    if (IsInterrupted()) return kNoValue;
    bool isTruth = IsTrue(condition) || IsFalse(condition);
    // Picks the item to blame: with a proper TRUE or FALSE condition it is whatever stands where a
    // list was expected, otherwise it is the condition.
    auto reject = [&]() {
        if (isTruth)
            LogoError(kDoesntLike, NameOf(kRowIF), *cursor);
        else
            LogoError(kNotTrueOrFalse, kNoValue, condition);
        *cursor = kNoValue; // IF ends its line
        return kNoValue;
    };
    if (IsLineExhausted(*cursor) || !IsListNode(NodeValue(*cursor))) return reject();
    LogoRef thenList = NodeValue(*cursor);
    *cursor = NodeLink(*cursor);
    LogoRef elseList = kNoValue;
    // Anything left after the first list must be a second list, whichever way the condition went.
    // Without one elseList stays none, and RunLogoList gives none for it.
    if (!IsLineExhausted(*cursor)) {
        if (!IsListNode(NodeValue(*cursor))) return reject();
        elseList = NodeValue(*cursor);
        *cursor = NodeLink(*cursor);
    }
    // Run directly and not through RunBodyList, so a value left by the list becomes the output of
    // IF: IF "TRUE [3] [4] gives 3.
    if (IsTrue(condition)) return RunLogoList(thenList);
    if (IsFalse(condition)) return RunLogoList(elseList);
    if (!IsLogoStopAll()) LogoError(kNotTrueOrFalse, kNoValue, condition);
    return kNoValue;
}

LogoRef PrimIfTrue(LogoRef *cursor) { return RunIfTested(cursor, kRowIFTRUE, true); }
LogoRef PrimIfFalse(LogoRef *cursor) { return RunIfTested(cursor, kRowIFFALSE, false); }

// Keeps the result in the current frame, as TrueWord() or FalseWord() and not as the input itself,
// for IFTRUE and IFFALSE to read later in the same procedure.
LogoRef PrimTest(LogoRef *inputs) {
    if (!RequireProcedure()) return kNoValue;
    LogoRef v = inputs[0];
    if (IsTrue(v))
        SetFrameTestValue(GetCurrentFrame(), TrueWord());
    else if (IsFalse(v))
        SetFrameTestValue(GetCurrentFrame(), FalseWord());
    else
        LogoError(kNotTrueOrFalse, kNoValue, v);
    return kNoValue;
}

LogoRef PrimGo(LogoRef *inputs) {
    if (!RequireProcedure()) return kNoValue;
    LogoRef label = inputs[0];
    if (!RequireWord(label, kRowGO)) return kNoValue;
    LogoRef labelWord = NameOf(kRowLABEL);
    // Searches the whole body from its first line, so GO can jump backwards or forwards, and the
    // first of two equal labels wins. LABEL must be the first item of its line to be found.
    for (LogoRef line = GetProcedureBody(); IsListNode(line) && !IsEmptyList(line); line = NodeLink(line)) {
        LogoRef items = NodeValue(line);
        if (!IsListNode(items) || IsEmptyList(items)) continue;
        LogoRef first = NodeValue(items);
        LogoRef second = GetListField(items, 1);
        if (IsWordNode(first) && CompareWords(first, labelWord) == 0 && IsWordNode(second) &&
            SameLabel(second, label)) {
            // No flag is set: the rest of the current line still runs, and CallUserProc takes the
            // new line afterwards. That is the LABEL line itself, so any items after the label run
            // too.
            SetNextLine(line);
            return kNoValue;
        }
    }
    LogoError(kCantFindLabel, kNoValue, label);
    return kNoValue;
}

// Only checks its input; the label has its effect when PrimGo searches for it.
LogoRef PrimLabel(LogoRef *inputs) {
    if (RequireProcedure()) RequireWord(inputs[0], kRowLABEL);
    return kNoValue;
}

// Ends the procedure with no value: CallUserProc cleared the output value when the call began, and
// only the flag is raised here.
LogoRef PrimStop(LogoRef *) {
    if (!RequireProcedure()) return kNoValue;
    SetLogoOutputFlag(true);
    SetNextLine(kNoValue);
    return kNoValue;
}

LogoRef PrimOutput(LogoRef *inputs) {
    if (RequireProcedure()) SetProcedureOutput(inputs[0]);
    return kNoValue;
}

LogoRef PrimCatch(LogoRef *inputs) {
    LogoRef tag = inputs[0], list = inputs[1];
    if (!RequireWord(tag, kRowCATCH)) return kNoValue;
    if (!IsListNode(list)) {
        LogoError(kDoesntLike, NameOf(kRowCATCH), GetInputSource(1));
        return kNoValue;
    }
    LogoRoots &roots = GetLogoRoots();
    LogoRef previous = roots.catchChain;
    LogoRef fields[3] = {previous, tag, GetCurrentFrame()};
    LogoRef frame = kNoValue;
    // Built back to front like MakeListOf, giving (previous, tag, current frame); PrimThrow,
    // FindErrorCatch and ThrowToCatchFrame read these fields by position.
    for (int i = 2; i >= 0; i--) {
        LogoRef cell = MakeListNode(fields[i], frame);
        if (cell == kNoValue) {
            UnprotectNode(frame);
            return kNoValue;
        }
        frame = cell;
    }
    // The head of the frame chain is not always the current frame (inputs of a call are evaluated in the
    // caller's frame while the new frame already heads the chain), so a caught throw puts both back.
    LogoRef chainAtStart = roots.frameChain, frameAtStart = GetCurrentFrame();
    // The chain must hold the frame before its protection is dropped, or a collection could free
    // it. It stays on the chain while RunBodyList reports a leftover value, so CATCH "ERROR takes
    // that error too.
    roots.catchChain = frame;
    UnprotectNode(frame);
    RunBodyList(list);
    // ThrowToCatchFrame makes the target the head of the catch chain. With an outer CATCH "A and
    // an inner CATCH "B, THROW "A puts A's frame there; the inner one sees a different head and
    // leaves the flag and chain alone, and the outer one matches and ends the throw.
    if (!IsLogoThrowing() || roots.catchChain == frame) {
        if (IsLogoThrowing()) {
            roots.frameChain = chainAtStart;
            SetCurrentFrame(frameAtStart);
        }
        SetLogoThrowing(false);
        roots.catchChain = previous;
    }
    return kNoValue;
}

LogoRef PrimThrow(LogoRef *inputs) {
    LogoRef tag = inputs[0];
    if (!RequireWord(tag, kRowTHROW)) return kNoValue;
    // Goes from the innermost CATCH outwards, so the nearest equal tag wins. If none matches, the
    // error raised below can itself be taken by a CATCH "ERROR.
    for (LogoRef frame = GetLogoRoots().catchChain; IsListNode(frame); frame = GetListField(frame, 0)) {
        if (CompareWords(GetListField(frame, 1), tag) == 0) {
            ThrowToCatchFrame(frame);
            return kNoValue;
        }
    }
    LogoError(kCantFindCatch, kNoValue, tag);
    return kNoValue;
}

// Gives the number as a list of one: after a caught division by 0 it is [13]. Reading it does not
// clear it.
LogoRef PrimError(LogoRef *) {
    LogoRef code = MakeIntNode(GetLastCaughtError());
    return MakeListOf(&code, 1);
}

// Uses the flag an uncaught error sets, but shows no box. PrimCatch does not clear it, so no CATCH
// can hold it up.
LogoRef PrimTopLevel(LogoRef *) {
    SetLogoStopAll(true);
    return kNoValue;
}

LogoRef PrimWait(LogoRef *inputs) {
    int32_t n = WordToInt(inputs[0], kRowWAIT);
    if (n <= 0) return kNoValue;
    // The wait is measured as a signed difference of tick counts, so it is kept below 2^31 ms.
    double milliseconds = double(n) * kMillisecondsPerSixtieth;
    // The input counts sixtieths of a second: 60 gives 1000 ms. An input of 200000000 would give
    // about 3.3 billion ms and is cut to 2147483647.
    DWORD length = milliseconds >= double(INT32_MAX) ? DWORD(INT32_MAX) : DWORD(milliseconds);
    DWORD end = GetTickCount() + length;
    const LogoConsoleHooks &hooks = GetLogoConsoleHooks();
    // The unsigned subtraction keeps the difference right when the tick count wraps: with end at 5
    // and the count at 0xFFFFFFF0, 21 ms are left.
    while (int32_t(end - GetTickCount()) > 0 && !IsLogoStopAll() && !IsLogoThrowing()) {
        // The idle pass pumps messages, which is how an Esc key reaches the break check below;
        // that check also plays the TOOT notes due during the wait.
        if (hooks.hostIdle)
            hooks.hostIdle();
        else
            Sleep(1);
        CheckLogoBreak();
    }
    return kNoValue;
}

LogoRef MakeDateList(const std::tm &local) {
    char text[160];
    // An index out of range falls back to 0, so the string number stays inside its block.
    int day = local.tm_wday >= 0 && local.tm_wday < 7 ? local.tm_wday : 0;
    int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
    std::snprintf(text, sizeof text, "%s, %s %d, %d", GetLogoString(UINT(kDayNames + day)),
                  GetLogoString(UINT(kMonthNames + month)), local.tm_mday, local.tm_year + 1900);
    // tm_mon counts from 0 and tm_year from 1900: 2 and 124 give month 3 and year 2024, with the
    // month name from string 5010.
    LogoRef values[4] = {MakeIntNode(month + 1), MakeIntNode(local.tm_mday),
                         MakeIntNode(local.tm_year + 1900), MakeWord(text)};
    return MakeListOf(values, 4);
}

LogoRef MakeTimeList(const std::tm &local) {
    char suffix[kAmPmMax + 1];
    std::snprintf(suffix, sizeof suffix, "%s", GetLogoString(local.tm_hour < 12 ? kAmString : kPmString));
    // Hours 0 and 12 both show as 12, and 13 shows as 1. The list itself keeps the 24-hour number,
    // so 13:05:09 gives 13, 5, 9 and a text starting 1:05:09.
    int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%d:%02d:%02d %s", hour12, local.tm_min, local.tm_sec, suffix);
    LogoRef values[4] = {MakeIntNode(local.tm_hour), MakeIntNode(local.tm_min), MakeIntNode(local.tm_sec),
                         MakeWord(text)};
    return MakeListOf(values, 4);
}

static std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    // localtime_r fills this local structure, so no static buffer is shared with other callers.
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

LogoRef PrimDate(LogoRef *) { return MakeDateList(LocalNow()); }
LogoRef PrimTime(LogoRef *) { return MakeTimeList(LocalNow()); }

LogoRef PrimVersion(LogoRef *) {
    // The three numbers and the last word state the same version and have to change together.
    LogoRef values[5] = {MakeIntNode(3), MakeIntNode(0), MakeIntNode(0),
                         MakeWord(GetLogoString(kWindowsString)), MakeWord("3.0.0")};
    return MakeListOf(values, 5);
}

// Both handler shapes have the same C++ type, so the compiler cannot tell a cursor from an array
// of inputs. ApplyPrimitive goes by the row's input count, passing the cursor when it is negative,
// so that count must agree with the handler set here. A row left without a handler raises error
// 99.
void InstallControlPrimitives() {
    SetPrimitiveHandler(kRowRUN, PrimRun);
    SetPrimitiveHandler(kRowREPEAT, PrimRepeat);
    SetPrimitiveHandler(kRowWHILE, PrimWhile);
    SetPrimitiveHandler(kRowDOUNTIL, PrimDoUntil);
    SetPrimitiveHandler(kRowIF, PrimIf);
    SetPrimitiveHandler(kRowIFTRUE, PrimIfTrue);
    SetPrimitiveHandler(kRowIFFALSE, PrimIfFalse);
    SetPrimitiveHandler(kRowTEST, PrimTest);
    SetPrimitiveHandler(kRowGO, PrimGo);
    SetPrimitiveHandler(kRowLABEL, PrimLabel);
    SetPrimitiveHandler(kRowSTOP, PrimStop);
    SetPrimitiveHandler(kRowOUTPUT, PrimOutput);
    SetPrimitiveHandler(kRowCATCH, PrimCatch);
    SetPrimitiveHandler(kRowTHROW, PrimThrow);
    SetPrimitiveHandler(kRowERROR, PrimError);
    SetPrimitiveHandler(kRowTOPLEVEL, PrimTopLevel);
    SetPrimitiveHandler(kRowWAIT, PrimWait);
    SetPrimitiveHandler(kRowDATE, PrimDate);
    SetPrimitiveHandler(kRowTIME, PrimTime);
    SetPrimitiveHandler(kRowVERSION, PrimVersion);
    LogoHooks &hooks = GetLogoHooks();
    // LogoError finds a CATCH "ERROR only through this hook; with it empty, each reported error
    // would go to the box.
    hooks.findErrorCatch = FindErrorCatch;
    hooks.clearOutputFlag = [] { SetLogoOutputFlag(false); };
    VariableInputHooks &inputs = GetVariableInputHooks();
    inputs.isParenthesised = IsApplicationParenthesised;
    inputs.evalNextInput = EvalNextInput;
    inputs.isInputsEnd = IsInputsEnd;
}
