// Reading a run of inputs from the line for the primitives whose input count is open.
#include "quilllogo/variable_inputs.h"

#include "quilllogo/collector.h"
#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/primitives.h"

#include <deque>

namespace {
VariableInputHooks gHooks;
constexpr int kNotEnoughInputs = 29;
constexpr int kDefaultInputs = 2;

bool IsLineEnd(LogoRef cell) { return IsLineExhausted(cell); }
} // namespace

VariableInputHooks &GetVariableInputHooks() { return gHooks; }

namespace {
// The vectors lent, one for each application now reading or holding its inputs, and spares above them; a
// deep nesting's spares go once nothing is lent.
std::deque<std::vector<LogoRef>> gInputVectors;
size_t gInputVectorsLent = 0;
constexpr size_t kSpareInputVectors = 64;

std::vector<LogoRef> &LendInputVector() {
    if (gInputVectorsLent == gInputVectors.size()) gInputVectors.emplace_back();
    std::vector<LogoRef> &values = gInputVectors[gInputVectorsLent++];
    values.clear();
    return values;
}
} // namespace

InputVector::InputVector() : values(LendInputVector()) {}

InputVector::~InputVector() {
    gInputVectorsLent--;
    if (gInputVectorsLent == 0 && gInputVectors.size() > kSpareInputVectors)
        gInputVectors.resize(kSpareInputVectors);
}

bool ReadVariableInputs(LogoRef *cursor, int row, std::vector<LogoRef> &values) {
    values.clear();
    if (cursor == nullptr) return false;
    auto next = gHooks.evalNextInput ? gHooks.evalNextInput : EvalNextInput;
    bool parenthesised = gHooks.isParenthesised ? gHooks.isParenthesised() : IsApplicationParenthesised();
    if (parenthesised) {
        while (!IsLogoStopAll() && !IsLogoThrowing()) {
            bool end = gHooks.isInputsEnd ? gHooks.isInputsEnd(*cursor) : IsInputsEnd(*cursor);
            if (end) break;
            LogoRef before = *cursor;
            values.push_back(next(cursor, int(values.size())));
            if (*cursor == before) break; // nothing was read: never loop in place
        }
        return !IsLogoStopAll();
    }
    for (int i = 0; i < kDefaultInputs; i++) {
        if (IsLineEnd(*cursor)) {
            LogoError(kNotEnoughInputs, GetPrimitiveNameWord(row), kNoValue);
            return false;
        }
        values.push_back(next(cursor, i));
        if (IsLogoStopAll()) return false;
    }
    return true;
}

LogoRef CombineInputs(LogoRef *cursor, int row, LogoRef (*combine)(const LogoRef *, int)) {
    size_t depth = GetProtectDepth();
    InputVector inputs;
    std::vector<LogoRef> &values = inputs.values;
    LogoRef result = kNoValue;
    if (ReadVariableInputs(cursor, row, values)) result = combine(values.data(), int(values.size()));
    ReleaseProtectionsTo(depth);
    return result;
}
