// QuillLogo variables. Global bindings live in the collector's two arrays of seven chains (visible and
// buried), placed by HashProcName; the locals of the running procedure are the second element of its frame.
// Names compare without regard to case; a ":" word is looked up by the characters after its colon without
// making a new word.
//
// Beside each array of chains a name index finds a global in constant time on average: an open-addressed
// table from a hash of the upper-cased name to the binding a walk of the chains would find first. The chains
// stay what listings walk and what the collector sees; the index only points into them. Every change made
// here to the chains keeps it in step; a change made behind its back (a new store, a chain set directly)
// shows as a chain head it has not seen, and the index is built again from the chains before it is used.
#include "quilllogo/variables.h"

#include "quilllogo/collector.h"
#include "quilllogo/console.h"
#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/hooks.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/name_hash.h"
#include "quilllogo/name_inputs.h"
#include "quilllogo/primitives.h"
#include "quilllogo/text_routines.h"
#include "quilllogo/word_append.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kUndefined = 9, kNotEnoughInputs = 29, kOnlyInProcedure = 33;

bool gLoadingMode = false;

// The characters of a word, cell by cell, as one run; the run ends at the first 0 or at the end of the chain.
struct WordChars {
    LogoRef cell;
    int index;
    int Next() {
        while (cell != kNoValue) {
            if (index < 4) {
                uint8_t c = NodeChars(cell)[index++];
                if (c != 0) return c;
                return -1;
            }
            cell = NodeLink(cell);
            index = 0;
            if (!IsWordNode(cell)) return -1;
        }
        return -1;
    }
};

// The name of a binding equals word (after its colon when skipColon) ignoring case.
bool NameMatches(LogoRef bindingName, LogoRef word, bool skipColon) {
    if (!skipColon && bindingName == word) return true;
    if (!IsWordNode(bindingName) || !IsWordNode(word)) return false;
    const uint8_t *upper = UpperCharTable();
    WordChars a{bindingName, 0}, b{word, skipColon ? 1 : 0};
    for (;;) {
        int ca = a.Next(), cb = b.Next();
        if (ca < 0 || cb < 0) return ca == cb;
        if (ca != cb && upper[ca] != upper[cb]) return false;
    }
}

// HashProcName of the name, here also of the characters after a colon without making a word of them.
int ChainOfName(LogoRef word, bool skipColon) {
    if (!skipColon) return HashProcName(word);
    uint16_t h = 1;
    WordCursor cursor = StartWordCursor(word);
    NextWordCharOf(cursor);
    for (int c = NextWordCharOf(cursor); c >= 0; c = NextWordCharOf(cursor))
        h = uint16_t(h * uint16_t(int16_t(int8_t(UpperChar(uint8_t(c))))));
    if (h == 0x8000) h = 0x8001;
    int bucket = int16_t(h);
    return (bucket < 0 ? -bucket : bucket) % kProcedureChains;
}

LogoRef FindInChain(LogoRef chain, LogoRef word, bool skipColon) {
    for (LogoRef cell = chain; IsListNode(cell) && !IsEmptyList(cell); cell = NodeLink(cell)) {
        LogoRef binding = NodeValue(cell);
        if (IsListNode(binding) && NameMatches(NodeValue(binding), word, skipColon)) return binding;
    }
    return kNoValue;
}

// ---- the name index

struct NameIndex {
    LogoRef *bindings = nullptr; // 0: an empty slot
    uint32_t *keys = nullptr;
    uint32_t capacity = 0; // a power of two
    uint32_t count = 0;
    bool usable = false;                 // false until built, and after memory failed: the chains are walked
    LogoRef seenHeads[kProcedureChains]; // the chain heads the index was last in step with
};
NameIndex gVisibleIndex, gBuriedIndex;
constexpr uint32_t kFirstIndexCapacity = 64;

// Bindings found lately, by the word looked up: a line names its variables with the same words every time
// it runs. An entry holds while the current frame and its locals are the same (locals are only ever added
// in front), no sweep has run since (a sweep may free the word, the frame or the binding, whose numbers may
// then name other cells), and, for a global, the chains are as they were: the count below grows with every
// change to the chains or the indexes.
struct FoundBinding {
    LogoRef word, frame, locals, binding;
    uint32_t changes, reuses;
    int where;
    bool skipColon, local;
};
constexpr int kFoundBindingBits = 6;
FoundBinding gFoundBindings[1 << kFoundBindingBits];
uint32_t gBindingChanges = 1;

void NoteBindingsChanged() { gBindingChanges++; }

// FNV-1a of the upper-cased characters (after the colon when skipColon).
uint32_t NameKey(LogoRef word, bool skipColon) {
    uint32_t h = 2166136261u;
    if (!IsWordNode(word)) return h;
    const uint8_t *upper = UpperCharTable();
    WordChars chars{word, skipColon ? 1 : 0};
    for (int c = chars.Next(); c >= 0; c = chars.Next()) h = (h ^ upper[c]) * 16777619u;
    return h;
}

LogoRef BindingName(LogoRef binding) { return NodeValue(binding); }

bool IsNamedBinding(LogoRef binding) { return IsListNode(binding) && IsWordNode(BindingName(binding)); }

void ClearIndex(NameIndex &index) {
    if (index.bindings != nullptr) std::memset(index.bindings, 0, index.capacity * sizeof(LogoRef));
    index.count = 0;
}

void GiveUpIndex(NameIndex &index) {
    NoteBindingsChanged();
    std::free(index.bindings);
    std::free(index.keys);
    index = NameIndex();
}

// The slot holding the binding of this name, or the empty slot where it would go.
uint32_t SlotOf(const NameIndex &index, LogoRef word, bool skipColon, uint32_t key) {
    uint32_t mask = index.capacity - 1;
    for (uint32_t i = key & mask;; i = (i + 1) & mask) {
        LogoRef binding = index.bindings[i];
        if (binding == kNoValue) return i;
        if (index.keys[i] == key && NameMatches(BindingName(binding), word, skipColon)) return i;
    }
}

bool GrowIndex(NameIndex &index) {
    uint32_t capacity = index.capacity ? index.capacity * 2 : kFirstIndexCapacity;
    auto *bindings = static_cast<LogoRef *>(std::calloc(capacity, sizeof(LogoRef)));
    auto *keys = static_cast<uint32_t *>(std::malloc(capacity * sizeof(uint32_t)));
    if (bindings == nullptr || keys == nullptr) {
        std::free(bindings);
        std::free(keys);
        return false;
    }
    NameIndex grown = index;
    grown.bindings = bindings;
    grown.keys = keys;
    grown.capacity = capacity;
    uint32_t mask = capacity - 1;
    for (uint32_t i = 0; i < index.capacity; i++) {
        if (index.bindings[i] == kNoValue) continue;
        uint32_t j = index.keys[i] & mask;
        while (bindings[j] != kNoValue) j = (j + 1) & mask;
        bindings[j] = index.bindings[i];
        keys[j] = index.keys[i];
    }
    std::free(index.bindings);
    std::free(index.keys);
    index = grown;
    return true;
}

// The binding becomes the one the index gives for its name (it is now first in its chain). False when memory
// failed; the index is then given up and the chains are walked.
bool PutInIndex(NameIndex &index, LogoRef binding) {
    if (!index.usable || !IsNamedBinding(binding)) return index.usable;
    if ((index.count + 1) * 2 > index.capacity && !GrowIndex(index)) {
        GiveUpIndex(index);
        return false;
    }
    uint32_t key = NameKey(BindingName(binding), false);
    uint32_t slot = SlotOf(index, BindingName(binding), false, key);
    if (index.bindings[slot] == kNoValue) index.count++;
    index.bindings[slot] = binding;
    index.keys[slot] = key;
    return true;
}

// Empties a slot, moving later entries of its run back so that every entry stays reachable from its home.
void EmptySlot(NameIndex &index, uint32_t slot) {
    uint32_t mask = index.capacity - 1;
    index.bindings[slot] = kNoValue;
    index.count--;
    for (uint32_t i = (slot + 1) & mask; index.bindings[i] != kNoValue; i = (i + 1) & mask) {
        uint32_t home = index.keys[i] & mask;
        // The entry at i may fill the hole when its home is not in the cyclic range (slot, i].
        bool homeAfterHole = slot <= i ? (home > slot && home <= i) : (home > slot || home <= i);
        if (homeAfterHole) continue;
        index.bindings[slot] = index.bindings[i];
        index.keys[slot] = index.keys[i];
        index.bindings[i] = kNoValue;
        slot = i;
    }
}

// The binding has left the chains of this index: its name is given the next binding of that name in the
// chain, if one was hidden behind it.
void TakeOutOfIndex(NameIndex &index, LogoRef binding, LogoRef chain) {
    if (!index.usable || !IsNamedBinding(binding)) return;
    LogoRef name = BindingName(binding);
    uint32_t slot = SlotOf(index, name, false, NameKey(name, false));
    if (index.bindings[slot] != binding) return; // it was hidden itself
    EmptySlot(index, slot);
    LogoRef hidden = FindInChain(chain, name, false);
    if (hidden != kNoValue) PutInIndex(index, hidden);
}

void RecordHeads(NameIndex &index, const LogoRef *chains) {
    std::memcpy(index.seenHeads, chains, sizeof index.seenHeads);
}

// The index in step with the chains: built again when a head differs from the ones it last saw.
void CatchUpIndex(NameIndex &index, const LogoRef *chains) {
    if (index.usable && std::memcmp(index.seenHeads, chains, sizeof index.seenHeads) == 0) return;
    NoteBindingsChanged();
    if (index.capacity == 0 && !GrowIndex(index)) return; // stays unusable: the chains are walked
    ClearIndex(index);
    index.usable = true;
    for (int i = 0; i < kProcedureChains && index.usable; i++) {
        for (LogoRef cell = chains[i]; IsListNode(cell) && !IsEmptyList(cell); cell = NodeLink(cell)) {
            LogoRef binding = NodeValue(cell);
            if (!IsNamedBinding(binding)) continue;
            LogoRef name = BindingName(binding);
            if (index.bindings[SlotOf(index, name, false, NameKey(name, false))] != kNoValue) continue;
            if (!PutInIndex(index, binding)) break; // the first of its name wins, as a walk finds it
        }
    }
    if (index.usable) RecordHeads(index, chains);
}

void CatchUpIndexes() {
    LogoRoots &roots = GetLogoRoots();
    CatchUpIndex(gVisibleIndex, roots.variables);
    CatchUpIndex(gBuriedIndex, roots.buriedVariables);
}

void RecordAllHeads() {
    LogoRoots &roots = GetLogoRoots();
    if (gVisibleIndex.usable) RecordHeads(gVisibleIndex, roots.variables);
    if (gBuriedIndex.usable) RecordHeads(gBuriedIndex, roots.buriedVariables);
}

LogoRef FindGlobal(NameIndex &index, const LogoRef *chains, LogoRef word, bool skipColon) {
    if (index.usable) {
        uint32_t slot = SlotOf(index, word, skipColon, NameKey(word, skipColon));
        return index.bindings[slot];
    }
    return FindInChain(chains[ChainOfName(word, skipColon)], word, skipColon);
}

LogoRef SearchGlobalBindingOf(LogoRef word, int where, bool skipColon) {
    if (!(where & (kBindVisible | kBindBuried))) return kNoValue;
    LogoRoots &roots = GetLogoRoots();
    CatchUpIndexes();
    if (where & kBindVisible) {
        LogoRef found = FindGlobal(gVisibleIndex, roots.variables, word, skipColon);
        if (found != kNoValue) return found;
    }
    if (where & kBindBuried) return FindGlobal(gBuriedIndex, roots.buriedVariables, word, skipColon);
    return kNoValue;
}

LogoRef FindBindingOf(LogoRef word, int where, bool skipColon) {
    if (!IsWordNode(word)) return kNoValue;
    LogoRef frame = GetCurrentFrame();
    LogoRef locals = frame != kNoValue ? FrameLocals(frame) : kNoValue;
    FoundBinding &entry = gFoundBindings[(word * 2654435761u) >> (32 - kFoundBindingBits)];
    if (entry.word == word && entry.frame == frame && entry.locals == locals && entry.where == where &&
        entry.skipColon == skipColon && entry.reuses == CountCellReuses()) {
        if (entry.local) return entry.binding;
        CatchUpIndexes(); // a chain changed behind our back counts as a change
        if (entry.changes == gBindingChanges) return entry.binding;
    }
    LogoRef found = kNoValue;
    if ((where & kBindLocal) && frame != kNoValue) found = FindInChain(locals, word, skipColon);
    bool local = found != kNoValue;
    if (!local) found = SearchGlobalBindingOf(word, where, skipColon);
    if (found != kNoValue)
        entry = {word, frame, locals, found, gBindingChanges, CountCellReuses(), where, skipColon, local};
    return found;
}

// Unlinks the chain cell holding binding; true when it was there.
bool UnlinkFromChain(LogoRef &chain, LogoRef binding) {
    NoteBindingsChanged();
    LogoRef previous = kNoValue;
    for (LogoRef cell = chain; IsListNode(cell) && !IsEmptyList(cell); cell = NodeLink(cell)) {
        if (NodeValue(cell) == binding) {
            if (previous == kNoValue)
                chain = NodeLink(cell);
            else
                SetNodeLink(previous, NodeLink(cell));
            return true;
        }
        previous = cell;
    }
    return false;
}

bool PushOnChain(LogoRef &chain, LogoRef binding) {
    NoteBindingsChanged();
    LogoRef cell = MakeListNode(binding, chain);
    if (cell == kNoValue) return false;
    chain = cell;
    UnprotectNode(cell);
    return true;
}

LogoRef NameWithoutColon(LogoRef word) { return IsVariableWord(word) ? WordButFirstChar(word) : word; }

void ReportUndefined(LogoRef word) {
    LogoRef name = NameWithoutColon(word);
    LogoError(kUndefined, kNoValue, name);
    if (name != word) UnprotectNode(name);
}

// Moves every binding of one array of chains onto the other, one at a time from the head; both indexes are
// built again afterwards.
void MoveAllBindings(LogoRef *from, LogoRef *to) {
    NoteBindingsChanged();
    for (int i = 0; i < kProcedureChains; i++) {
        while (IsListNode(from[i]) && !IsEmptyList(from[i])) {
            LogoRef cell = from[i];
            from[i] = NodeLink(cell);
            SetNodeLink(cell, to[i]);
            to[i] = cell;
        }
    }
    gVisibleIndex.usable = gBuriedIndex.usable = false;
    CatchUpIndexes();
}

// Unlinks a global binding from its visible or buried chain, and from that index.
bool UnlinkGlobal(bool buried, int chain, LogoRef binding) {
    LogoRoots &roots = GetLogoRoots();
    LogoRef *chains = buried ? roots.buriedVariables : roots.variables;
    CatchUpIndexes();
    if (!UnlinkFromChain(chains[chain], binding)) return false;
    TakeOutOfIndex(buried ? gBuriedIndex : gVisibleIndex, binding, chains[chain]);
    RecordAllHeads();
    return true;
}

// Puts a global binding at the head of its visible or buried chain, and in that index.
bool PushGlobal(bool buried, int chain, LogoRef binding) {
    LogoRoots &roots = GetLogoRoots();
    LogoRef *chains = buried ? roots.buriedVariables : roots.variables;
    CatchUpIndexes();
    if (!PushOnChain(chains[chain], binding)) return false;
    PutInIndex(buried ? gBuriedIndex : gVisibleIndex, binding);
    RecordAllHeads();
    return true;
}

bool ListingShouldStop() {
    CheckLogoBreak();
    return IsLogoStopAll() && !IsOutputCaptureActive();
}

void PrintBuryNameLine(LogoRef name) {
    LogoPutString(GetPrimitiveNameText(kRowBURYNAME));
    LogoPutChar(' ');
    PrintLogoValueQuoted(name, false, true);
    LogoPutChar('\n');
}

} // namespace

LogoRef FindBinding(LogoRef name, int where) { return FindBindingOf(name, where, false); }

LogoRef AddBinding(LogoRef name, LogoRef value, bool local) {
    if (!IsWordNode(name)) return kNoValue;
    LogoRef valueCell = MakeListNode(value, kNoValue);
    if (valueCell == kNoValue) return kNoValue;
    LogoRef binding = MakeListNode(name, valueCell);
    if (binding == kNoValue) {
        UnprotectNode(valueCell);
        return kNoValue;
    }
    bool stored;
    if (local) {
        LogoRef frame = GetCurrentFrame();
        LogoRef cell = frame != kNoValue ? MakeListNode(binding, FrameLocals(frame)) : kNoValue;
        stored = cell != kNoValue;
        if (stored) {
            SetFrameLocals(frame, cell); // a new head: lookups made in this frame look again
            UnprotectNode(cell);
        }
    } else {
        stored = PushGlobal(false, HashProcName(name), binding);
    }
    if (!stored) {
        UnprotectNode(binding);
        return kNoValue;
    }
    NoteBindingValue(binding, value);
    return binding;
}

LogoRef BindingValue(LogoRef binding) {
    LogoRef rest = IsListNode(binding) ? NodeLink(binding) : kNoValue;
    return IsListNode(rest) ? NodeValue(rest) : kNoValue;
}

void SetBindingValue(LogoRef binding, LogoRef value) {
    LogoRef rest = IsListNode(binding) ? NodeLink(binding) : kNoValue;
    if (!IsListNode(rest)) return;
    SetNodeValue(rest, value);
    NoteBindingValue(binding, value);
}

LogoRef VariableValueOf(LogoRef word) {
    LogoRef binding = FindBindingOf(word, kBindAnywhere, IsVariableWord(word));
    if (binding == kNoValue) return kNoValue;
    LogoRef value = BindingValue(binding);
    NoteVariableRead(value);
    return value;
}

LogoRef LookupVariable(LogoRef word) {
    LogoRef binding = FindBindingOf(word, kBindAnywhere, IsVariableWord(word));
    if (binding == kNoValue) {
        ReportUndefined(word); // only a name with no binding at all: LOCAL binds without a value
        return kNoValue;
    }
    LogoRef value = BindingValue(binding);
    NoteVariableRead(value);
    return value;
}

void SetLogoLoadingMode(bool on) { gLoadingMode = on; }
bool IsLogoLoadingMode() { return gLoadingMode; }

void BuryAllNames() { MoveAllBindings(GetLogoRoots().variables, GetLogoRoots().buriedVariables); }
void UnburyAllNames() { MoveAllBindings(GetLogoRoots().buriedVariables, GetLogoRoots().variables); }

void PrintMakeLine(LogoRef binding) {
    LogoPutString(GetPrimitiveNameText(kRowMAKE));
    LogoPutChar(' ');
    PrintLogoValueQuoted(NodeValue(binding), false, true);
    LogoPutChar(' ');
    PrintLogoValueQuoted(BindingValue(binding), false, true);
    LogoPutChar('\n');
}

void PrintNames(bool withBuried) {
    LogoRoots &roots = GetLogoRoots();
    for (int i = 0; i < kProcedureChains; i++) {
        for (LogoRef cell = roots.variables[i]; IsListNode(cell) && !IsEmptyList(cell);
             cell = NodeLink(cell)) {
            PrintMakeLine(NodeValue(cell));
            if (ListingShouldStop()) return;
        }
        if (!withBuried) continue;
        for (LogoRef cell = roots.buriedVariables[i]; IsListNode(cell) && !IsEmptyList(cell);
             cell = NodeLink(cell)) {
            PrintMakeLine(NodeValue(cell));
            PrintBuryNameLine(NodeValue(NodeValue(cell)));
            if (ListingShouldStop()) return;
        }
    }
}

// ---- primitives

LogoRef PrimLocal(LogoRef *inputs) {
    if (GetCurrentFrame() == kNoValue) {
        LogoError(kOnlyInProcedure, kNoValue, kNoValue);
        return kNoValue;
    }
    ForEachName(inputs[0], kRowLOCAL, [](LogoRef name) {
        if (FindBinding(name, kBindLocal) == kNoValue) AddBinding(name, kNoValue, true);
    });
    return kNoValue;
}

// The binding MAKE of name sets: the one found in locals, visible and buried globals; none when there is
// none. While a workspace loads, names bound only as buried globals are left as they are (leaveAlone).
static LogoRef MakeBindingOf(LogoRef name, bool *leaveAlone) {
    *leaveAlone = false;
    LogoRef binding = FindBinding(name, kBindLocal | kBindVisible);
    if (binding == kNoValue) {
        binding = FindBinding(name, kBindBuried);
        if (binding != kNoValue && gLoadingMode) *leaveAlone = true;
    }
    return binding;
}

LogoRef FindMakeBinding(LogoRef name) {
    bool leaveAlone;
    LogoRef binding = MakeBindingOf(name, &leaveAlone);
    return leaveAlone ? kNoValue : binding;
}

// MAKE name value: the binding MakeBindingOf finds gets the value, or a new visible global is made.
static void MakeVariable(LogoRef name, LogoRef value) {
    if (!RequireWord(name, kRowMAKE)) return;
    if (value == kNoValue) {
        LogoError(kNotEnoughInputs, GetPrimitiveNameWord(kRowMAKE), kNoValue);
        return;
    }
    bool leaveAlone;
    LogoRef binding = MakeBindingOf(name, &leaveAlone);
    if (leaveAlone) return;
    if (binding != kNoValue)
        SetBindingValue(binding, value);
    else
        AddBinding(name, value, false);
}

LogoRef PrimMake(LogoRef *inputs) {
    MakeVariable(inputs[0], inputs[1]);
    return kNoValue;
}

LogoRef PrimName(LogoRef *inputs) {
    MakeVariable(inputs[1], inputs[0]);
    return kNoValue;
}

LogoRef PrimNameP(LogoRef *inputs) {
    return FindBinding(inputs[0], kBindAnywhere) != kNoValue ? TrueWord() : FalseWord();
}

LogoRef PrimThing(LogoRef *inputs) {
    return LookupVariable(inputs[0]); // a non-word is bound nowhere
}

LogoRef PrimPon(LogoRef *inputs) {
    ForEachName(inputs[0], kRowPON, [](LogoRef name) {
        LogoRef binding = FindBinding(name, kBindAnywhere);
        if (binding == kNoValue)
            ReportUndefined(name);
        else
            PrintMakeLine(binding);
    });
    return kNoValue;
}

LogoRef PrimPons(LogoRef *) {
    PrintNames(false);
    return kNoValue;
}

LogoRef PrimErn(LogoRef *inputs) {
    ForEachName(inputs[0], kRowERN, [](LogoRef name) {
        int chain = HashProcName(name);
        LogoRef binding = FindBinding(name, kBindVisible);
        if (binding != kNoValue && UnlinkGlobal(false, chain, binding)) return;
        binding = FindBinding(name, kBindBuried);
        if (binding != kNoValue && UnlinkGlobal(true, chain, binding)) return;
        ReportUndefined(name);
    });
    return kNoValue;
}

LogoRef PrimErns(LogoRef *) {
    CatchUpIndexes(); // both in step first, so recording the heads afterwards is true of both
    for (LogoRef &chain : GetLogoRoots().variables) chain = kNoValue;
    NoteBindingsChanged();
    ClearIndex(gVisibleIndex);
    RecordAllHeads();
    return kNoValue;
}

LogoRef PrimBuryName(LogoRef *inputs) {
    ForEachName(inputs[0], kRowBURYNAME, [](LogoRef name) {
        int chain = HashProcName(name);
        LogoRef binding = FindBinding(name, kBindVisible);
        if (binding != kNoValue) {
            UnlinkGlobal(false, chain, binding);
            PushGlobal(true, chain, binding);
        } else if (FindBinding(name, kBindBuried) == kNoValue) {
            ReportUndefined(name);
        }
    });
    return kNoValue;
}

LogoRef PrimUnburyName(LogoRef *inputs) {
    ForEachName(inputs[0], kRowUNBURYNAME, [](LogoRef name) {
        int chain = HashProcName(name);
        LogoRef binding = FindBinding(name, kBindBuried);
        if (binding == kNoValue) {
            ReportUndefined(name);
            return;
        }
        UnlinkGlobal(true, chain, binding);
        PushGlobal(false, chain, binding);
    });
    return kNoValue;
}

void InstallVariablePrimitives() {
    SetPrimitiveHandler(kRowLOCAL, PrimLocal);
    SetPrimitiveHandler(kRowMAKE, PrimMake);
    SetPrimitiveHandler(kRowNAME, PrimName);
    SetPrimitiveHandler(kRowNAMEP, PrimNameP);
    SetPrimitiveHandler(kRowTHING, PrimThing);
    SetPrimitiveHandler(kRowPON, PrimPon);
    SetPrimitiveHandler(kRowPONS, PrimPons);
    SetPrimitiveHandler(kRowERN, PrimErn);
    SetPrimitiveHandler(kRowERNS, PrimErns);
    SetPrimitiveHandler(kRowBURYNAME, PrimBuryName);
    SetPrimitiveHandler(kRowUNBURYNAME, PrimUnburyName);
    GetLogoHooks().variableValue = VariableValueOf;
}
