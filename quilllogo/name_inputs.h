// The input of the primitives that take a name or a list of names (LOCAL, PON, ERN, BURYNAME, ERASE, BURY,
// BURYPLIST and their kin): the action runs for the word, or for each word of the list in order.
#pragma once

#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/nodes.h"
#include "quilllogo/primitives.h"

// None raises 29 and a value neither word nor list 41, naming the primitive of row; a list element that is
// not a word raises 41 and is passed over. The walk ends when a stop is in force.
template <typename Action> void ForEachName(LogoRef v, int row, Action action) {
    if (v == kNoValue) {
        LogoError(29, GetPrimitiveNameWord(row), kNoValue); // not enough inputs
        return;
    }
    if (IsWordNode(v)) {
        action(v);
        return;
    }
    if (!IsListNode(v)) {
        LogoError(41, GetPrimitiveNameWord(row), v); // doesn't like
        return;
    }
    for (LogoRef cell = v; IsListNode(cell) && NodeValue(cell) != kNoValue && !IsLogoStopAll();
         cell = NodeLink(cell))
        if (RequireWord(NodeValue(cell), row)) action(NodeValue(cell));
}
