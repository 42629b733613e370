// Inputs of the primitives that read a run of them from the line (SUM, PRODUCT, AND, OR, LIST, WORD,
// SENTENCE): two without parentheses, or as many as stand before the closing ")" when the application is
// the first item inside "(". The evaluator reads them; a test may stand in for it with the hooks below.
#pragma once

#include "quilllogo/nodes.h"

#include <vector>

struct VariableInputHooks {
    // Whether the application being run was the first item inside "(".
    bool (*isParenthesised)() = nullptr;
    // Evaluates the next input at the cursor (index 0, 1, ... for the "@" of input errors); protected.
    LogoRef (*evalNextInput)(LogoRef *cursor, int index) = nullptr;
    // The end of a parenthesised input list: no cell, or the word ")" alone.
    bool (*isInputsEnd)(LogoRef cell) = nullptr;
};
VariableInputHooks &GetVariableInputHooks();

// Reads the inputs of row into values. Without parentheses fewer than two raise error 29 naming the row
// and false is given. The values stay protected: the caller releases them to the depth it took before.
bool ReadVariableInputs(LogoRef *cursor, int row, std::vector<LogoRef> &values);

// The inputs of row read from the line and given to combine, then released: what combine makes is the
// result (its new cells keep their fresh bits), or no value after an error.
LogoRef CombineInputs(LogoRef *cursor, int row, LogoRef (*combine)(const LogoRef *, int));

// A vector for one application's inputs, lent for the application's length: the vectors of nested
// applications are kept between calls, so reading inputs seldom allocates.
class InputVector {
public:
    InputVector();
    ~InputVector();
    InputVector(const InputVector &) = delete;
    InputVector &operator=(const InputVector &) = delete;
    std::vector<LogoRef> &values;
};
