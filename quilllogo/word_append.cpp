// Growing a word held by one variable in place (see word_append.h). The proof that nobody else can see
// the word is one record: a word W and the binding B that holds it, made when MAKE stores into B a word that
// WORD has just made as the whole value of that MAKE. Nobody held W before, and from then on W can only be
// had by reading B, so every read of a variable that gives W is counted. WORD grows W in place only when
//  - it is the whole value expression of a MAKE (nothing after its inputs takes its result as an operand),
//    and its first input is the whole expression :name, a single item;
//  - MAKE's name finds B, B still holds W, and W was read once since it was stored: the read of that first
//    input, so no copy of the reference went anywhere else;
//  - no cell has been handed out again since the record was made (a sweep may have freed B or W, and their
//    numbers may name other cells now).
// MAKE then stores W back into B and the record goes on from the grown word, read 0 times.
#include "quilllogo/word_append.h"

#include "quilllogo/variables.h"

namespace {

struct HeldWord {
    LogoRef binding;
    LogoRef word; // none: no record
    WordTail tail;
    uint32_t reads;
    uint32_t reuses; // CountCellReuses when the record was made
};
HeldWord gHeld = {};

struct Offer {
    LogoRef cell; // where MAKE's value expression starts; none: no offer
    LogoRef name;
};
Offer gOffer = {};

struct FreshWord {
    LogoRef word; // none: no fresh word pending
    WordTail tail;
};
FreshWord gFresh = {};

} // namespace

void OfferWordAppend(LogoRef valueCell, LogoRef name) { gOffer = {valueCell, name}; }

LogoRef TakeWordAppendOffer(LogoRef nameCell) {
    if (gOffer.cell == kNoValue) return kNoValue;
    LogoRef name = gOffer.cell == nameCell ? gOffer.name : kNoValue;
    gOffer = {};
    return name;
}

void WithdrawWordAppendOffer() { gOffer = {}; }

void EndWordAppendOffer() {
    gOffer = {};
    gFresh = {};
}

bool MayGrowHeldWord(LogoRef name, LogoRef word) {
    if (gHeld.word == kNoValue || word != gHeld.word || gHeld.reads != 1) return false;
    if (gHeld.reuses != CountCellReuses()) {
        gHeld = {};
        return false;
    }
    if (BindingValue(gHeld.binding) != word || FindMakeBinding(name) != gHeld.binding) return false;
    // The tail is still the word's last cell.
    LogoRef last = gHeld.tail.last;
    return IsWordNode(last) && NodeLink(last) == kNoValue && gHeld.tail.used >= 0 && gHeld.tail.used <= 4 &&
           (gHeld.tail.used == 4 || NodeChars(last)[gHeld.tail.used] == 0);
}

bool GrowHeldWord(LogoRef word, const LogoRef *values, int count) {
    WordTail tail = gHeld.tail;
    if (!AppendToWord(word, tail, values, count)) {
        gHeld = {};
        return false;
    }
    NoteFreshWord(word, tail); // MAKE stores it back: the record goes on from the grown word
    return true;
}

void NoteFreshWord(LogoRef word, const WordTail &tail) { gFresh = {word, tail}; }

void NoteBindingValue(LogoRef binding, LogoRef value) {
    if (gFresh.word != kNoValue && value == gFresh.word) {
        gHeld = {binding, value, gFresh.tail, 0, CountCellReuses()};
        gFresh = {};
        return;
    }
    if (gHeld.word != kNoValue && (binding == gHeld.binding || value == gHeld.word)) gHeld = {};
}

void NoteVariableRead(LogoRef value) {
    if (value == gHeld.word && value != kNoValue) gHeld.reads++;
}

LogoRef HeldWordForAppend() { return gHeld.word; }
