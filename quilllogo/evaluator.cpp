// QuillLogo evaluator. The cursor is the list cell whose element is the next item; every routine takes its
// address and leaves it after what it used. A procedure frame is a four-element list (previous frame, local
// bindings, TEST value, output value), so the value OUTPUT gives stays reachable until the call hands it on;
// the running definition is held on the protect stack for the whole call, so ERASE or DEFINE of a running
// procedure never frees lines still running. THROW moves the current frame and the head of the frame chain
// together to the frame its CATCH began in; each unwound call still restores its caller's state.
#include "quilllogo/evaluator.h"

#include "platform/private_stack.h"
#include "quilllogo/collector.h"
#include "quilllogo/console.h"
#include "quilllogo/errors.h"
#include "quilllogo/hooks.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/name_hash.h"
#include "quilllogo/primitives.h"
#include "quilllogo/text_routines.h"
#include "quilllogo/variables.h"
#include "quilllogo/word_append.h"
#include "quilllogo/word_list_prims.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int kTooFewItems = 19, kNotEnoughInputs = 29, kDontKnowHow = 35, kNothingToDoWith = 38,
              kDoesntLike = 41, kOutOfStackSpace = 69, kReservedPrimitive = 99, kDivideByZero = 13;
constexpr UINT kExpressionString = 2782; // "expression"
constexpr int kMaxInputs = 5;

LogoRef gCurrentFrame = kNoValue;
LogoRef gPendingOperand = kNoValue;
bool gParenthesised = false;
bool gOutputFlag = false;
LogoRef gOutputValue = kNoValue;
LogoRef gNextLine = kNoValue;
LogoRef gProcBody = kNoValue;
LogoRef gInputPositions[kMaxInputs];
uintptr_t gStackBase = 0;
int gProcedureDepth = 0;
int gExpressionDepth = 0; // inside the running procedure call
PrivateStack *gEvaluatorStack = nullptr;
bool gNoEvaluatorStack = false;     // the address space could not be had: runs stay on the thread's stack
uintptr_t gDeepestFrame = 0;        // the lowest frame address the private stack reached since it was trimmed
bool gOnEvaluatorStack = false;     // a run is on the private stack now
uintptr_t gEvaluatorStackLimit = 0; // a frame below this address stops the run with error 69
// Pages of the private stack kept after a deep run; the rest go back to the system.
constexpr size_t kEvaluatorStackKept = size_t(1) << 20;
LogoRef (*gFindProc)(LogoRef *name) = nullptr;

inline LogoRef Hold(LogoRef v) {
    ProtectNode(v);
    return v;
}

// Gives up what was held since depth and holds v alone (as it stands when v alone is held already).
inline LogoRef Finish(size_t depth, LogoRef v) {
    if (IsHeldAloneAbove(depth, v)) return v;
    ReleaseProtectionsTo(depth);
    ProtectNode(v);
    return v;
}

inline bool IsRunInterrupted() { return IsLogoStopAll() || IsLogoThrowing() || gOutputFlag; }

// The character of a one-character word, or 0.
inline int OneCharOf(LogoRef item) {
    if (!IsWordNode(item)) return 0;
    const uint8_t *chars = NodeChars(item);
    return chars[0] != 0 && chars[1] == 0 ? chars[0] : 0;
}

// The value of a quoted word of a line: the word without its quotation mark. The word made for a quoted word
// never changes (only a word WORD has just made for a MAKE is ever grown in place, and this one is not), so
// it is given again while no sweep has run since it was made (a sweep may have freed it, or the line and its
// word, whose number may then name another word): a small table by the line word.
struct QuotedWord {
    LogoRef quoted, bare;
    uint32_t reuses; // CountCellReuses when the entry was made
};
constexpr int kQuotedWordBits = 8;
QuotedWord gQuotedWords[1 << kQuotedWordBits];

LogoRef QuotedWordValue(LogoRef item) {
    QuotedWord &entry = gQuotedWords[(item * 2654435761u) >> (32 - kQuotedWordBits)];
    if (entry.quoted == item && entry.reuses == CountCellReuses()) return entry.bare;
    LogoRef bare = WordButFirstChar(item);
    if (bare != kNoValue) entry = {item, bare, CountCellReuses()}; // after any collection it made
    return bare;
}

// Only a word starting with a digit, "." or "-" can read as a number.
inline bool MayBeNumberWord(LogoRef word) {
    int c = NodeChars(word)[0];
    return ((c >= '0' && c <= '9') || c == '.' || c == '-') && IsNumberWord(word, kReportNothing);
}

inline int PeekOperator(LogoRef cell) { return IsLineExhausted(cell) ? 0 : OneCharOf(NodeValue(cell)); }

// An operator of the three levels stands at the cell: an operand before it goes on into it.
inline bool IsOperatorAhead(LogoRef cell) {
    switch (PeekOperator(cell)) {
    case '<':
    case '>':
    case '=':
    case '+':
    case '-':
    case '*':
    case '/': return true;
    default: return false;
    }
}

LogoRef NthCell(LogoRef list, int n) {
    for (int i = 0; i < n && IsListNode(list); i++) list = NodeLink(list);
    return IsListNode(list) ? list : kNoValue;
}

LogoRef FrameField(LogoRef frame, int n) {
    LogoRef cell = NthCell(frame, n);
    return cell != kNoValue ? NodeValue(cell) : kNoValue;
}

void SetFrameField(LogoRef frame, int n, LogoRef value) {
    LogoRef cell = NthCell(frame, n);
    if (cell != kNoValue) SetNodeValue(cell, value);
}

// A new frame (previous, no locals, no TEST value, no output), protected by its fresh bits.
LogoRef MakeFrame(LogoRef previous) {
    LogoRef frame = kNoValue;
    LogoRef fields[4] = {previous, kNoValue, kNoValue, kNoValue};
    for (int i = 3; i >= 0; i--) {
        LogoRef cell = MakeListNode(fields[i], frame);
        if (cell == kNoValue) {
            UnprotectNode(frame);
            return kNoValue;
        }
        frame = cell;
    }
    return frame;
}

// Procedure definitions kept in the collector's chains (name, parameters, line 1, ...), visible first.
LogoRef FindProcInChains(LogoRef *name) {
    const LogoRoots &roots = GetLogoRoots();
    int chain = HashProcName(*name);
    const LogoRef heads[2] = {roots.procedures[chain], roots.buriedProcedures[chain]};
    for (LogoRef head : heads) {
        for (LogoRef cell = head; IsListNode(cell) && !IsEmptyList(cell); cell = NodeLink(cell)) {
            LogoRef definition = NodeValue(cell);
            if (IsListNode(definition) && CompareAndShareWord(name, NodeValue(definition)) == 0)
                return definition;
        }
    }
    return kNoValue;
}

bool CompareNumbers(int op, LogoRef a, LogoRef b) {
    if (IsIntNode(a) && IsIntNode(b)) return op == '<' ? NodeInt(a) < NodeInt(b) : NodeInt(a) > NodeInt(b);
    int row = op == '<' ? kRowOperatorLess : kRowOperatorGreater;
    double x = WordToFloat(a, row), y = WordToFloat(b, row);
    return op == '<' ? x < y : x > y;
}

LogoRef EqualWords(LogoRef a, LogoRef b) {
    LogoPrimHandler equalp = GetPrimitiveHandler(kRowEQUALP);
    if (equalp != nullptr) {
        LogoRef inputs[2] = {a, b};
        return equalp(inputs);
    }
    return LogoValuesEqual(a, b) ? TrueWord() : FalseWord();
}

LogoRef TooFewItems() {
    LogoErrorWithText(kTooFewItems, GetLogoString(kExpressionString), kNoValue);
    return ZeroFloatCell;
}

LogoRef StackSpaceError() {
    LogoError(kOutOfStackSpace, kNoValue, kNoValue);
    return kNoValue;
}

// One procedure call's place in the nesting: its expressions count from 0, and both counts are as before
// when it ends, on every path.
struct ProcedureLevel {
    int savedExpressionDepth;
    ProcedureLevel() : savedExpressionDepth(gExpressionDepth) {
        gProcedureDepth++;
        gExpressionDepth = 0;
    }
    ~ProcedureLevel() {
        gProcedureDepth--;
        gExpressionDepth = savedExpressionDepth;
    }
};

LogoRef RunListHere(LogoRef list);

struct RunRequest {
    LogoRef list;
    LogoRef value;
};

void RunRequestedList(void *request) {
    auto *run = static_cast<RunRequest *>(request);
    gOnEvaluatorStack = true;
    run->value = RunListHere(run->list);
    gOnEvaluatorStack = false;
}

// Runs the list on the evaluator's private stack, made at the first run; false when there is none.
bool RunOnEvaluatorStack(RunRequest &run) {
    if (gEvaluatorStack == nullptr && !gNoEvaluatorStack) {
        gEvaluatorStack = CreatePrivateStack(kEvaluatorStackBytes);
        gNoEvaluatorStack = gEvaluatorStack == nullptr;
        if (gEvaluatorStack != nullptr) {
            gDeepestFrame = PrivateStackTop(gEvaluatorStack);
            gEvaluatorStackLimit =
                PrivateStackLowest(gEvaluatorStack) + kEvaluatorStackSpare + kNativeStackReserve;
        }
    }
    if (gEvaluatorStack == nullptr || !RunOnPrivateStack(gEvaluatorStack, RunRequestedList, &run))
        return false;
    // A deep run leaves its pages committed: give them back, so one deep recursion does not hold them.
    if (PrivateStackTop(gEvaluatorStack) - gDeepestFrame > 2 * kEvaluatorStackKept) {
        ReleasePrivateStackPages(gEvaluatorStack, kEvaluatorStackKept);
        gDeepestFrame = PrivateStackTop(gEvaluatorStack);
    }
    return true;
}

// Words cell by cell, bytes exact.
bool SameWordCells(LogoRef a, LogoRef b) {
    while (IsWordNode(a) && IsWordNode(b)) {
        if (NodeValue(a) != NodeValue(b)) return false;
        a = NodeLink(a);
        b = NodeLink(b);
    }
    return !IsWordNode(a) && !IsWordNode(b);
}

bool SameAtoms(LogoRef a, LogoRef b) {
    uint8_t ka = NodeKind(a), kb = NodeKind(b);
    if (a == kNoValue || b == kNoValue) return a == b;
    if (ka != kb) {
        if (ka == kNodeList || kb == kNodeList) return false;
        if (!IsNumberWord(a, kReportNothing) || !IsNumberWord(b, kReportNothing)) return false;
        return WordToFloat(a, kReportNothing) == WordToFloat(b, kReportNothing);
    }
    if (ka == kNodeInt) return NodeInt(a) == NodeInt(b);
    if (ka == kNodeFloat) return NodeFloat(a) == NodeFloat(b);
    if (ka == kNodeWord) return SameWordCells(a, b);
    return true;
}

} // namespace

// ---- state

bool IsLogoOutputFlag() { return gOutputFlag; }
void SetLogoOutputFlag(bool on) { gOutputFlag = on; }
LogoRef GetCurrentFrame() { return gCurrentFrame; }
void SetCurrentFrame(LogoRef frame) { gCurrentFrame = frame; }
LogoRef FrameLocals(LogoRef frame) { return FrameField(frame, 1); }
void SetFrameLocals(LogoRef frame, LogoRef locals) { SetFrameField(frame, 1, locals); }
LogoRef FrameTestValue(LogoRef frame) { return FrameField(frame, 2); }
void SetFrameTestValue(LogoRef frame, LogoRef value) { SetFrameField(frame, 2, value); }
LogoRef GetProcedureBody() { return gProcBody; }
void SetNextLine(LogoRef line) { gNextLine = line; }

void SetProcedureOutput(LogoRef value) {
    gOutputValue = value;
    SetFrameField(gCurrentFrame, 3, value);
    gOutputFlag = true;
    gNextLine = kNoValue;
}

void SetFindProcedureHook(LogoRef (*find)(LogoRef *name)) { gFindProc = find; }

void MarkNativeStackBase() { gStackBase = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

bool IsNativeStackLow() {
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (gOnEvaluatorStack) {
        if (here < gDeepestFrame) gDeepestFrame = here;
        return here < gEvaluatorStackLimit;
    }
    if (gStackBase == 0 || here > gStackBase) gStackBase = here;
    return gStackBase - here + kNativeStackReserve > kNativeStackBudget;
}

int GetProcedureDepth() { return gProcedureDepth; }

bool IsInputsEnd(LogoRef cell) { return IsLineExhausted(cell) || OneCharOf(NodeValue(cell)) == ')'; }

bool IsInfixOperator(LogoRef value) {
    int c = OneCharOf(value);
    return c == '+' || c == '-' || c == '*' || c == '/' || c == '<' || c == '>' || c == '=' || c == '(';
}

bool IsApplicationParenthesised() { return gParenthesised; }

LogoRef EvalNextInput(LogoRef *cursor, int index) {
    if (IsLineExhausted(*cursor)) return kNoValue;
    if (index >= 0 && index < kMaxInputs) gInputPositions[index] = *cursor;
    return LogoEval(cursor, false);
}

LogoRef GetInputSource(int index) {
    return index >= 0 && index < kMaxInputs ? gInputPositions[index] : kNoValue;
}

bool LogoValuesEqual(LogoRef a, LogoRef b) {
    // Two lists side by side, walked with a stack of their own.
    std::vector<std::pair<LogoRef, LogoRef>> pending{{a, b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (!IsListNode(x) || !IsListNode(y)) {
            if (IsListNode(x) != IsListNode(y) && x != kNoValue && y != kNoValue) return false;
            if (!SameAtoms(x, y)) return false;
            continue;
        }
        for (;;) {
            bool endX = IsEmptyList(x), endY = IsEmptyList(y);
            if (endX || endY) {
                if (endX != endY) return false;
                break;
            }
            pending.push_back({NodeValue(x), NodeValue(y)});
            x = NodeLink(x);
            y = NodeLink(y);
            if (x == kNoValue) x = EmptyListCell;
            if (y == kNoValue) y = EmptyListCell;
        }
    }
    return true;
}

// ---- the four levels

LogoRef EvalComparison(LogoRef *cursor) {
    size_t depth = GetProtectDepth();
    LogoRef left = EvalSum(cursor);
    for (int op = PeekOperator(*cursor); op == '<' || op == '>' || op == '='; op = PeekOperator(*cursor)) {
        if (IsRunInterrupted()) break;
        *cursor = NodeLink(*cursor);
        LogoRef right = EvalSum(cursor);
        LogoRef result = op == '=' ? EqualWords(left, right)
                                   : (CompareNumbers(op, left, right) ? TrueWord() : FalseWord());
        left = Finish(depth, result);
    }
    return left;
}

LogoRef EvalSum(LogoRef *cursor) {
    size_t depth = GetProtectDepth();
    LogoRef left = EvalProduct(cursor);
    for (int op = PeekOperator(*cursor); op == '+' || op == '-'; op = PeekOperator(*cursor)) {
        if (IsRunInterrupted()) break;
        *cursor = NodeLink(*cursor);
        LogoRef right = EvalProduct(cursor);
        LogoRef result;
        if (IsIntNode(left) && IsIntNode(right)) {
            uint32_t a = uint32_t(NodeInt(left)), b = uint32_t(NodeInt(right));
            result = MakeIntNode(int32_t(op == '+' ? a + b : a - b)); // 32-bit, wrapping
        } else {
            int row = op == '+' ? kRowOperatorPlus : kRowOperatorMinus;
            double x = WordToFloat(left, row), y = WordToFloat(right, row);
            result = MakeFloatNode(op == '+' ? x + y : x - y);
        }
        left = Finish(depth, result);
    }
    return left;
}

LogoRef EvalProduct(LogoRef *cursor) {
    size_t depth = GetProtectDepth();
    LogoRef left = EvalPrimary(cursor);
    for (int op = PeekOperator(*cursor); op == '*' || op == '/'; op = PeekOperator(*cursor)) {
        if (IsRunInterrupted()) break;
        *cursor = NodeLink(*cursor);
        LogoRef right = EvalPrimary(cursor);
        LogoRef result;
        if (op == '*' && IsIntNode(left) && IsIntNode(right)) {
            result = MakeIntNode(int32_t(uint32_t(NodeInt(left)) * uint32_t(NodeInt(right))));
        } else {
            int row = op == '*' ? kRowOperatorTimes : kRowOperatorDivide;
            double x = WordToFloat(left, row), y = WordToFloat(right, row);
            if (op == '/' && y == 0) {
                LogoError(kDivideByZero, kNoValue, kNoValue);
                y = 1.0;
            }
            result = MakeFloatNode(op == '*' ? x * y : x / y);
        }
        left = Finish(depth, result);
    }
    return left;
}

LogoRef EvalPrimary(LogoRef *cursor) {
    if (gPendingOperand != kNoValue) {
        LogoRef v = gPendingOperand; // held by the LogoEval that made it pending
        gPendingOperand = kNoValue;
        return v;
    }
    if (IsLineExhausted(*cursor)) return TooFewItems();
    if (IsNativeStackLow()) return StackSpaceError();
    LogoRef item = NodeValue(*cursor);
    if (IsListNode(item) || IsNumberNode(item)) {
        *cursor = NodeLink(*cursor);
        return Hold(item);
    }
    if (!IsWordNode(item)) {
        *cursor = NodeLink(*cursor);
        return kNoValue;
    }
    int one = OneCharOf(item);
    if (one == '-') {
        *cursor = NodeLink(*cursor);
        size_t depth = GetProtectDepth();
        LogoRef v = EvalPrimary(cursor);
        LogoRef result;
        if (IsIntNode(v))
            result = MakeIntNode(int32_t(0u - uint32_t(NodeInt(v))));
        else
            result = MakeFloatNode(-WordToFloat(v, kRowOperatorMinus));
        return Finish(depth, result);
    }
    if (one == '(') {
        *cursor = NodeLink(*cursor);
        LogoRef v = EvalComparison(cursor);
        if (PeekOperator(*cursor) == ')') *cursor = NodeLink(*cursor);
        return v;
    }
    int first = NodeChars(item)[0];
    if (first == ':') {
        *cursor = NodeLink(*cursor);
        return Hold(LookupVariable(item));
    }
    if (first == '"') {
        *cursor = NodeLink(*cursor);
        return Hold(QuotedWordValue(item));
    }
    if (MayBeNumberWord(item)) {
        *cursor = NodeLink(*cursor);
        return Hold(item);
    }
    return ApplyPrimitive(cursor, false);
}

LogoRef LogoEval(LogoRef *cursor, bool parenthesised) {
    if (IsLineExhausted(*cursor)) return kNoValue;
    if (gExpressionDepth >= kExpressionDepthBudget || IsNativeStackLow()) return StackSpaceError();
    gExpressionDepth++;
    LogoRef savedPending = gPendingOperand;
    gPendingOperand = kNoValue;
    size_t depth = GetProtectDepth();
    LogoRef item = NodeValue(*cursor);
    LogoRef v = kNoValue;
    bool listRule = false;    // the value is a list: only "=" may follow
    bool operandRule = false; // a word or number goes on as the left operand of what follows
    if (IsListNode(item)) {
        *cursor = NodeLink(*cursor);
        v = item;
        listRule = true;
    } else if (IsNumberNode(item)) {
        v = EvalComparison(cursor);
    } else if (IsWordNode(item)) {
        int one = OneCharOf(item);
        int first = NodeChars(item)[0];
        if (first == '"') {
            *cursor = NodeLink(*cursor);
            v = Hold(QuotedWordValue(item));
            operandRule = true;
        } else if (first == ':') {
            *cursor = NodeLink(*cursor);
            v = Hold(LookupVariable(item));
            if (IsListNode(v))
                listRule = true;
            else if (v != kNoValue)
                operandRule = true;
        } else if (one == '-') {
            v = EvalComparison(cursor);
        } else if (one == '(') {
            *cursor = NodeLink(*cursor);
            if (IsLineExhausted(*cursor)) {
                v = TooFewItems();
            } else {
                v = LogoEval(cursor, true);
                if (PeekOperator(*cursor) == ')') *cursor = NodeLink(*cursor);
            }
            operandRule = !IsListNode(v) && v != kNoValue && !IsLineExhausted(*cursor);
        } else if (MayBeNumberWord(item)) {
            v = EvalComparison(cursor);
        } else {
            v = ApplyPrimitive(cursor, parenthesised);
            operandRule = !IsListNode(v) && v != kNoValue && !IsLineExhausted(*cursor);
        }
    }
    if (listRule && PeekOperator(*cursor) == '=' && !IsRunInterrupted()) {
        *cursor = NodeLink(*cursor);
        LogoRef right = IsLineExhausted(*cursor) ? TooFewItems() : LogoEval(cursor, false);
        v = EqualWords(v, right);
    } else if (operandRule && !IsRunInterrupted() && IsOperatorAhead(*cursor)) {
        // (with no operator ahead the three levels would give the operand back as it is)
        gPendingOperand = v;
        v = EvalComparison(cursor);
        gPendingOperand = kNoValue;
    }
    gPendingOperand = savedPending;
    gExpressionDepth--;
    return Finish(depth, v);
}

// ---- applications

LogoRef ApplyPrimitive(LogoRef *cursor, bool parenthesised) {
    LogoRoots &roots = GetLogoRoots();
    LogoRef remembered = roots.runList;
    gParenthesised = parenthesised;
    LogoRef nameCell = *cursor;
    LogoRef makeName = TakeWordAppendOffer(nameCell); // this application is the whole value of a MAKE
    LogoRef name = NodeValue(nameCell);
    int row = FindPrimitive(&name);
    if (name != NodeValue(nameCell)) SetNodeValue(nameCell, name); // the line shares the table's word
    *cursor = NodeLink(nameCell);
    if (row < 0) {
        LogoRef result = CallUserProc(&name, cursor);
        if (name != NodeValue(nameCell)) SetNodeValue(nameCell, name); // and the definition's word
        return result;
    }

    size_t depth = GetProtectDepth();
    LogoPrimHandler handler = GetPrimitiveHandler(row);
    int count = GetPrimitiveInputCount(row);
    LogoRef result = kNoValue;
    if (handler == nullptr) {
        LogoError(kReservedPrimitive, name, kNoValue);
        return kNoValue;
    }
    if (count < 0) {
        roots.errorLine = remembered;
        if (row == kRowWORD && makeName != kNoValue)
            result = PrimWordForMake(cursor, makeName);
        else
            result = handler(cursor);
    } else {
        LogoRef inputs[kMaxInputs] = {};
        bool complete = true;
        uint32_t caughtBefore = GetCaughtErrorCount();
        for (int i = 0; i < count && i < kMaxInputs; i++) {
            if (IsLineExhausted(*cursor)) {
                LogoError(kNotEnoughInputs, name, kNoValue);
                complete = false;
                break;
            }
            gInputPositions[i] = *cursor;
            if (row == kRowMAKE && i == 1) {
                OfferWordAppend(*cursor, inputs[0]); // WORD may grow the variable's word in place
                inputs[i] = LogoEval(cursor, false);
                WithdrawWordAppendOffer();
            } else {
                inputs[i] = LogoEval(cursor, false);
            }
        }
        // An error that CATCH "ERROR took while the inputs were evaluated still lets the handler run with
        // the value used in its place (1.0 for a division by 0); the throw ends the line afterwards.
        bool caughtError = GetCaughtErrorCount() != caughtBefore;
        if (complete && !IsLogoStopAll() && (!IsLogoThrowing() || caughtError)) {
            roots.errorLine = remembered;
            result = handler(inputs);
        }
        if (row == kRowMAKE) EndWordAppendOffer();
    }
    return Finish(depth, result);
}

LogoRef CallUserProc(LogoRef *name, LogoRef *cursor) {
    LogoRoots &roots = GetLogoRoots();
    LogoRef savedBody = gProcBody, savedNext = gNextLine, savedOutput = gOutputValue;
    bool savedFlag = gOutputFlag;
    auto restore = [&]() {
        gProcBody = savedBody;
        gNextLine = savedNext;
        gOutputValue = savedOutput;
        gOutputFlag = savedFlag;
    };
    gOutputValue = kNoValue;
    if (gProcedureDepth >= kProcedureDepthBudget || IsNativeStackLow()) {
        StackSpaceError();
        restore();
        return kNoValue;
    }
    ProcedureLevel level;
    LogoRef definition = gFindProc ? gFindProc(name) : FindProcInChains(name);
    if (definition == kNoValue) {
        LogoError(kDontKnowHow, *name, kNoValue);
        *cursor = kNoValue; // the rest of the line is skipped
        restore();
        return kNoValue;
    }
    size_t depth = GetProtectDepth();
    ProtectNode(definition); // the lines stay while they run, whatever ERASE or DEFINE do meanwhile
    LogoRef callerFrame = gCurrentFrame;
    LogoRef frame = MakeFrame(roots.frameChain);
    if (frame == kNoValue) {
        restore();
        ReleaseProtectionsTo(depth);
        return kNoValue;
    }
    roots.frameChain = frame;
    gCurrentFrame = frame;
    UnprotectNode(frame);
    // The chain loses this frame; the current frame goes back to the caller's, which is not the previous
    // frame of the chain when this call is part of another call's inputs.
    auto popFrame = [&]() {
        roots.frameChain = FrameField(frame, 0);
        gCurrentFrame = callerFrame;
    };

    // Inputs: evaluated in the caller's frame, bound as locals of the new one.
    LogoRef definitionRest = NodeLink(definition);
    LogoRef parameters = IsListNode(definitionRest) ? NodeValue(definitionRest) : kNoValue;
    for (LogoRef p = parameters; IsListNode(p) && !IsEmptyList(p); p = NodeLink(p)) {
        LogoRef binding = AddBinding(NodeValue(p), kNoValue, true);
        if (IsLineExhausted(*cursor)) {
            LogoError(kNotEnoughInputs, *name, kNoValue);
            popFrame();
            restore();
            ReleaseProtectionsTo(depth);
            return kNoValue;
        }
        size_t inputDepth = GetProtectDepth();
        gCurrentFrame = callerFrame;
        LogoRef v = LogoEval(cursor, false);
        if (IsLogoThrowing() || gCurrentFrame != callerFrame) {
            // A THROW out of an input: the frames are as it left them.
            restore();
            ReleaseProtectionsTo(depth);
            return kNoValue;
        }
        gCurrentFrame = frame;
        if (v == kNoValue && !IsLogoStopAll()) {
            // An input that gives no value is a missing input, as MAKE finds it.
            LogoError(kNotEnoughInputs, *name, kNoValue);
            popFrame();
            restore();
            ReleaseProtectionsTo(depth);
            return kNoValue;
        }
        SetBindingValue(binding, v);
        ReleaseProtectionsTo(inputDepth);
    }

    // The body.
    gOutputFlag = false;
    gProcBody = IsListNode(definitionRest) ? NodeLink(definitionRest) : kNoValue;
    gNextLine = gProcBody;
    while (!gOutputFlag && !IsLogoStopAll()) {
        if (IsLineExhausted(gNextLine)) break;
        LogoRef line = NodeValue(gNextLine);
        gNextLine = NodeLink(gNextLine);
        if (IsListNode(line) && !IsEmptyList(line)) {
            size_t lineDepth = GetProtectDepth();
            LogoRef v = RunLogoList(line);
            if (v != kNoValue && !IsRunInterrupted()) {
                LogoError(kNothingToDoWith, kNoValue, v);
                ReleaseProtectionsTo(lineDepth);
                break;
            }
            ReleaseProtectionsTo(lineDepth);
        }
        if (gCurrentFrame != frame) {
            // A THROW unwound past this call: leave the frames as it set them.
            restore();
            ReleaseProtectionsTo(depth);
            return kNoValue;
        }
        if (IsLogoThrowing()) break;
        CheckLogoBreak();
    }
    if (gCurrentFrame != frame) {
        restore();
        ReleaseProtectionsTo(depth);
        return kNoValue;
    }
    LogoRef result = gOutputFlag ? gOutputValue : kNoValue;
    popFrame();
    restore();
    return Finish(depth, result);
}

LogoRef RunLogoList(LogoRef list) {
    if (!gOnEvaluatorStack) {
        RunRequest run{list, kNoValue};
        if (RunOnEvaluatorStack(run)) return run.value;
    }
    return RunListHere(list);
}

namespace {

LogoRef RunListHere(LogoRef list) {
    if (list == kNoValue) return kNoValue;
    if (!IsListNode(list)) {
        LogoError(kDoesntLike, GetPrimitiveNameWord(kRowRUN), list);
        return kNoValue;
    }
    if (IsNativeStackLow()) return StackSpaceError();
    LogoRoots &roots = GetLogoRoots();
    LogoRef savedRunList = roots.runList;
    roots.runList = list;
    roots.errorLine = list;
    size_t depth = GetProtectDepth();
    ProtectNode(list);
    size_t valueDepth = GetProtectDepth();
    LogoRef cursor = list;
    LogoRef value = kNoValue;
    while (!IsLineExhausted(cursor)) {
        ReleaseProtectionsTo(valueDepth);
        LogoRef before = cursor;
        value = LogoEval(&cursor, false);
        if (IsRunInterrupted() || cursor == before) break;
        if (value != kNoValue && !IsLineExhausted(cursor)) {
            LogoError(kNothingToDoWith, kNoValue, value);
            value = kNoValue;
            break;
        }
    }
    roots.runList = savedRunList;
    return Finish(depth, value);
}

} // namespace

LogoRef PrimRun(LogoRef *inputs) { return RunLogoList(inputs[0]); }

// ---- break, catch and the start of a run

void CheckLogoBreak() {
    if (EscPressed()) SetLogoStopAll(true);
    if (GetLogoConsoleHooks().serviceMidiNotes) GetLogoConsoleHooks().serviceMidiNotes();
}

int FindErrorCatch() {
    LogoRoots &roots = GetLogoRoots();
    LogoRef errorWord = GetPrimitiveNameWord(kRowERROR);
    for (LogoRef frame = roots.catchChain; IsListNode(frame); frame = FrameField(frame, 0)) {
        // By text without regard to case: the tag may be a word the reader made afresh.
        if (CompareWords(FrameField(frame, 1), errorWord) == 0) {
            ThrowToCatchFrame(frame);
            return 1;
        }
    }
    return 0;
}

void ThrowToCatchFrame(LogoRef catchFrame) {
    LogoRoots &roots = GetLogoRoots();
    roots.catchChain = catchFrame;
    SetLogoThrowing(true);
    gCurrentFrame = FrameField(catchFrame, 2);
    roots.frameChain = gCurrentFrame;
}

LogoRef GetListField(LogoRef list, int n) { return FrameField(list, n); }

void ResetLogoStopFlags() {
    SetLogoThrowing(false);
    SetLogoStopAll(false);
    LogoRoots &roots = GetLogoRoots();
    gCurrentFrame = kNoValue;
    roots.frameChain = kNoValue;
    roots.catchChain = kNoValue;
    gOutputFlag = false;
    gOutputValue = kNoValue;
    gNextLine = kNoValue;
    gProcBody = kNoValue;
    gPendingOperand = kNoValue;
    MarkNativeStackBase();
}
