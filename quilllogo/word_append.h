// Growing a word held by one variable in place. `make "w word :w "x` copies the whole of :w at every step,
// so a word grown a piece at a time would cost the square of its length. When the old word can be seen by
// nobody but the variable that is about to get the new one, WORD writes the new characters onto the old
// word's cells instead and gives the old word back: what MAKE stores is then the very word a copy would
// have been, and no holder can tell the difference.
//
// The evaluator tells this module where such a MAKE stands; the variables tell it each value they store
// and give out. See word_append.cpp for the proof that nobody else sees the word.
#pragma once

#include "quilllogo/nodes.h"

// The evaluator: MAKE's value expression starts at valueCell, for the name given (MAKE's first input).
void OfferWordAppend(LogoRef valueCell, LogoRef name);
// The evaluator, at the start of every application: the MAKE name when the application at nameCell is the
// whole value expression of that MAKE, else none. The offer is gone either way.
LogoRef TakeWordAppendOffer(LogoRef nameCell);
// The evaluator, once MAKE has run (or was given up): nothing is offered, no fresh word is pending.
void EndWordAppendOffer();

// The evaluator, once MAKE's value expression is evaluated: the offer is gone.
void WithdrawWordAppendOffer();

// WORD, given a name by TakeWordAppendOffer, with its inputs read and the value expression ended right
// after them: true when word (its first input) may be grown in place for MAKE of name.
bool MayGrowHeldWord(LogoRef name, LogoRef word);
// Grows that word by the characters of values; false (error 23, the word as it was) when out of space.
bool GrowHeldWord(LogoRef word, const LogoRef *values, int count);
// WORD made word afresh as the whole value of that MAKE: nobody else holds it.
void NoteFreshWord(LogoRef word, const WordTail &tail);

// The variables: a binding now holds value; a value read from a variable is given out.
void NoteBindingValue(LogoRef binding, LogoRef value);
void NoteVariableRead(LogoRef value);

// Tests: the word the record holds (none when there is no record).
LogoRef HeldWordForAppend();
