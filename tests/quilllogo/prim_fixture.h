// Calling QuillLogo primitive handlers directly: inputs are built as cells, errors are taken silently by a
// catch of ERROR so that each call reports its own error number, and a plain reader stands in for the
// evaluator where a primitive reads its inputs from the line (each item is its own value).
#pragma once

#include "logo_fixture.h"

#include "quilllogo/primitives.h"

#include <initializer_list>
#include <string>
#include <vector>

class PrimTest : public LogoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The handler of row applied to inputs; the error number it raised (0 for none) in *error.
    static LogoRef Call(int row, std::initializer_list<LogoRef> inputs, int *error = nullptr);
    // A primitive that reads its inputs from a line of literal items; parenthesised as "(" would make it.
    static LogoRef CallOnLine(int row, LogoRef line, bool parenthesised, int *error = nullptr);
    // A table of calls of handlers with up to three inputs: what each shows and the error it raises.
    struct CallCase {
        int row;
        std::vector<LogoRef> inputs;
        const char *shown;
        int error;
    };
    static void RunCases(const std::vector<CallCase> &cases);
    // A value as text: a list in brackets, a word or number as printed, none as "<none>".
    static std::string Show(LogoRef v);
};
