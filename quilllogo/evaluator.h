// QuillLogo evaluator: runs lists expression by expression from a cursor that walks their cells. Prefix
// applications of primitives and user procedures take the number of inputs the primitive table gives;
// infix arithmetic and comparison bind tighter, on four levels (comparison, sum, product, primary). Also the
// user-procedure call with its frames, the run-list loop, the user break and the run's stop flags.
//
// Values that the evaluator gives are held on the protect stack; whoever takes one releases it, as a rule
// with ReleaseProtectionsTo the depth it had before asking.
#pragma once

#include "quilllogo/nodes.h"

#include <cstddef>

LogoRef LogoEval(LogoRef *cursor, bool parenthesised);
LogoRef EvalComparison(LogoRef *cursor);
LogoRef EvalSum(LogoRef *cursor);
LogoRef EvalProduct(LogoRef *cursor);
LogoRef EvalPrimary(LogoRef *cursor);
LogoRef ApplyPrimitive(LogoRef *cursor, bool parenthesised);
LogoRef CallUserProc(LogoRef *name, LogoRef *cursor);
LogoRef RunLogoList(LogoRef list); // RUN of a list: the value of its last expression
LogoRef PrimRun(LogoRef *inputs);

bool IsInfixOperator(LogoRef value);
bool IsInputsEnd(LogoRef cell);
// No item left at the cursor: no list cell, or an empty one (neither element nor link).
inline bool IsLineExhausted(LogoRef cell) {
    return !IsListNode(cell) || cell == EmptyListCell ||
           (NodeValue(cell) == kNoValue && NodeLink(cell) == kNoValue);
}
void CheckLogoBreak();
int FindErrorCatch();
// THROW to a catch frame: it becomes the head of the catch chain, the throw flag is set, and the current
// frame and the head of the frame chain both become the frame its CATCH began in.
void ThrowToCatchFrame(LogoRef catchFrame);
LogoRef GetListField(LogoRef list, int n); // element n (from 0) of a list, or none
void ResetLogoStopFlags();                 // start of a run: stop flags, frames and catch frames cleared

// For handlers that read their own inputs: whether the application was the first item inside "(" (read
// before evaluating anything), and the next input, recorded for the "@" of input errors.
bool IsApplicationParenthesised();
LogoRef EvalNextInput(LogoRef *cursor, int index);
LogoRef GetInputSource(int index); // the line from where input index (0..4) began

// Run state.
bool IsLogoOutputFlag();
void SetLogoOutputFlag(bool on);
LogoRef GetCurrentFrame(); // none at the top level
void SetCurrentFrame(LogoRef frame);
LogoRef FrameLocals(LogoRef frame);
void SetFrameLocals(LogoRef frame, LogoRef locals);
LogoRef FrameTestValue(LogoRef frame);
void SetFrameTestValue(LogoRef frame, LogoRef value);
LogoRef GetProcedureBody(); // the first line cell of the running procedure
void SetNextLine(LogoRef line);
void SetProcedureOutput(LogoRef value); // OUTPUT: value, flag, no next line

// Definitions of user procedures, until the procedure store is built: the hook finds a definition list
// (name, parameters, line 1, ...) for a name word, sharing the stored name word.
void SetFindProcedureHook(LogoRef (*find)(LogoRef *name));

// Nesting. A run goes as deep as kProcedureDepthBudget nested procedure calls; inside one call,
// expressions (parentheses, RUN of RUN) nest at most kExpressionDepthBudget deep. Beyond either, error 69
// ("Out of stack space") stops the run. RunLogoList evaluates on a private stack of kEvaluatorStackBytes,
// enough for the budgets at any ordinary depth of expression per call; should a run still come within
// kNativeStackReserve bytes of its end, error 69 stops it there too. Evaluation started outside RunLogoList
// runs on the thread's own stack and may use kNativeStackBudget bytes of it.
constexpr int kProcedureDepthBudget = 100000;
constexpr int kExpressionDepthBudget = 10000;
constexpr size_t kEvaluatorStackBytes = size_t(1) << 30;
constexpr size_t kEvaluatorStackSpare = size_t(4) << 20; // below the budget: room for a primitive's own calls
constexpr size_t kNativeStackBudget = size_t(4) << 20;
constexpr size_t kNativeStackReserve = 6000;
void MarkNativeStackBase(); // the run starts here
bool IsNativeStackLow();
int GetProcedureDepth(); // nested procedure calls now running

// EQUALP of two values of any kinds (the table's handler when there is one).
bool LogoValuesEqual(LogoRef a, LogoRef b);
