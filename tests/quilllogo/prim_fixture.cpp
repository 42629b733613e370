// The fixture of primitive tests.
#include "prim_fixture.h"

#include "quilllogo/arithmetic.h"
#include "quilllogo/errors.h"
#include "quilllogo/hooks.h"
#include "quilllogo/stored_text.h"
#include "quilllogo/text_routines.h"
#include "quilllogo/value_text.h"
#include "quilllogo/variable_inputs.h"
#include "quilllogo/word_list_prims.h"

#include <vector>

namespace {
// Runs primitive handlers directly, with no evaluator behind them. Call passes an array of ready
// values, while CallOnLine passes a cursor that the variable-input hooks move along a list. This
// flag carries the parenthesised state to those captureless hooks. Both clear the last caught
// error first, so the code they hand back belongs to that call.
bool gParenthesised = false;

bool IsCloseWord(LogoRef v) { return IsWordNode(v) && WordLength(v) == 1 && WordFirstChar(v) == ')'; }
} // namespace

void PrimTest::SetUp() {
    LogoTest::SetUp();
    // Must follow the base SetUp, which replaces the Logo hooks with fresh ones.
    GetLogoHooks().findErrorCatch = [] { return 1; };
    VariableInputHooks &inputs = GetVariableInputHooks();
    inputs.isParenthesised = [] { return gParenthesised; };
    inputs.evalNextInput = [](LogoRef *cursor, int) {
        LogoRef v = NodeValue(*cursor);
        *cursor = NodeLink(*cursor);
        ProtectNode(v);
        return v;
    };
    // Inputs stop at the end of the chain or at a word that is just ")".
    inputs.isInputsEnd = [](LogoRef cell) { return cell == kNoValue || IsCloseWord(NodeValue(cell)); };
    InstallArithmeticPrimitives();
    InstallWordListPrimitives();
    SetLogoRandomSeed(1);
}

void PrimTest::TearDown() {
    // The base TearDown doesn't reset the variable-input hooks.
    GetVariableInputHooks() = VariableInputHooks();
    LogoTest::TearDown();
}

LogoRef PrimTest::Call(int row, std::initializer_list<LogoRef> inputs, int *error) {
    std::vector<LogoRef> values(inputs);
    // With two inputs the last three slots are kNoValue, so a handler reading further finds no
    // value.
    values.resize(5, kNoValue);
    SetLastCaughtError(0);
    LogoPrimHandler handler = GetPrimitiveHandler(row);
    EXPECT_NE(handler, nullptr) << row;
    LogoRef out = handler ? handler(values.data()) : kNoValue;
    if (error) *error = GetLastCaughtError();
    return out;
}

LogoRef PrimTest::CallOnLine(int row, LogoRef line, bool parenthesised, int *error) {
    gParenthesised = parenthesised;
    // EmptyListCell is a real cell; kNoValue makes isInputsEnd true at once.
    LogoRef cursor = IsEmptyList(line) ? kNoValue : line;
    SetLastCaughtError(0);
    LogoRef out = GetPrimitiveHandler(row)(&cursor);
    if (error) *error = GetLastCaughtError();
    gParenthesised = false;
    return out;
}

void PrimTest::RunCases(const std::vector<CallCase> &cases) {
    for (const CallCase &c : cases) {
        std::vector<LogoRef> in = c.inputs;
        in.resize(3, kNoValue);
        int error = -1;
        LogoRef out = Call(c.row, {in[0], in[1], in[2]}, &error);
        EXPECT_EQ(Show(out), c.shown) << "row " << c.row << " " << Show(in[0]) << " " << Show(in[1]);
        EXPECT_EQ(error, c.error) << "row " << c.row << " " << c.shown;
    }
}

std::string PrimTest::Show(LogoRef v) {
    if (v == kNoValue) return "<none>";
    char *text = ValueToPlainText(v, false);
    std::string s = text;
    FreeLogoText(text);
    // Brackets tell a one-word list from the word itself.
    return IsListNode(v) ? "[" + s + "]" : s;
}
