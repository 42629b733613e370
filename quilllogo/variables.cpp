// QuillLogo variables. Global bindings live in the collector's two arrays of seven chains (visible and
// buried), placed by HashProcName; the locals of the running procedure are the second element of its frame.
// Names compare without regard to case; a ":" word is looked up by the characters after its colon without
// making a new word.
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
    WordChars a{bindingName, 0}, b{word, skipColon ? 1 : 0};
    for (;;) {
        int ca = a.Next(), cb = b.Next();
        if (ca < 0 || cb < 0) return ca == cb;
        if (ca != cb && UpperChar(uint8_t(ca)) != UpperChar(uint8_t(cb))) return false;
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

LogoRef FindBindingOf(LogoRef word, int where, bool skipColon) {
    if (!IsWordNode(word)) return kNoValue;
    if (where & kBindLocal) {
        LogoRef frame = GetCurrentFrame();
        if (frame != kNoValue) {
            LogoRef found = FindInChain(FrameLocals(frame), word, skipColon);
            if (found != kNoValue) return found;
        }
    }
    if (!(where & (kBindVisible | kBindBuried))) return kNoValue;
    LogoRoots &roots = GetLogoRoots();
    int chain = ChainOfName(word, skipColon);
    if (where & kBindVisible) {
        LogoRef found = FindInChain(roots.variables[chain], word, skipColon);
        if (found != kNoValue) return found;
    }
    if (where & kBindBuried) return FindInChain(roots.buriedVariables[chain], word, skipColon);
    return kNoValue;
}

// Unlinks the chain cell holding binding; true when it was there.
bool UnlinkFromChain(LogoRef &chain, LogoRef binding) {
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

// Moves every binding of one array of chains onto the other, one at a time from the head.
void MoveAllBindings(LogoRef *from, LogoRef *to) {
    for (int i = 0; i < kProcedureChains; i++) {
        while (IsListNode(from[i]) && !IsEmptyList(from[i])) {
            LogoRef cell = from[i];
            from[i] = NodeLink(cell);
            SetNodeLink(cell, to[i]);
            to[i] = cell;
        }
    }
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
            SetFrameLocals(frame, cell);
            UnprotectNode(cell);
        }
    } else {
        stored = PushOnChain(GetLogoRoots().variables[HashProcName(name)], binding);
    }
    if (!stored) {
        UnprotectNode(binding);
        return kNoValue;
    }
    return binding;
}

LogoRef BindingValue(LogoRef binding) {
    LogoRef rest = IsListNode(binding) ? NodeLink(binding) : kNoValue;
    return IsListNode(rest) ? NodeValue(rest) : kNoValue;
}

void SetBindingValue(LogoRef binding, LogoRef value) {
    LogoRef rest = IsListNode(binding) ? NodeLink(binding) : kNoValue;
    if (IsListNode(rest)) SetNodeValue(rest, value);
}

LogoRef VariableValueOf(LogoRef word) {
    LogoRef binding = FindBindingOf(word, kBindAnywhere, IsVariableWord(word));
    return binding == kNoValue ? kNoValue : BindingValue(binding);
}

LogoRef LookupVariable(LogoRef word) {
    LogoRef binding = FindBindingOf(word, kBindAnywhere, IsVariableWord(word));
    if (binding == kNoValue) {
        ReportUndefined(word); // only a name with no binding at all: LOCAL binds without a value
        return kNoValue;
    }
    return BindingValue(binding);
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

// MAKE name value: the binding found in locals, visible and buried globals gets the value, or a new visible
// global is made. While a workspace loads, names bound only as buried globals are left as they are.
static void MakeVariable(LogoRef name, LogoRef value) {
    if (!RequireWord(name, kRowMAKE)) return;
    if (value == kNoValue) {
        LogoError(kNotEnoughInputs, GetPrimitiveNameWord(kRowMAKE), kNoValue);
        return;
    }
    LogoRef binding = FindBinding(name, kBindLocal | kBindVisible);
    if (binding == kNoValue) {
        binding = FindBinding(name, kBindBuried);
        if (binding != kNoValue && gLoadingMode) return;
    }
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
        LogoRoots &roots = GetLogoRoots();
        int chain = HashProcName(name);
        LogoRef binding = FindBinding(name, kBindVisible);
        if (binding != kNoValue && UnlinkFromChain(roots.variables[chain], binding)) return;
        binding = FindBinding(name, kBindBuried);
        if (binding != kNoValue && UnlinkFromChain(roots.buriedVariables[chain], binding)) return;
        ReportUndefined(name);
    });
    return kNoValue;
}

LogoRef PrimErns(LogoRef *) {
    for (LogoRef &chain : GetLogoRoots().variables) chain = kNoValue;
    return kNoValue;
}

LogoRef PrimBuryName(LogoRef *inputs) {
    ForEachName(inputs[0], kRowBURYNAME, [](LogoRef name) {
        LogoRoots &roots = GetLogoRoots();
        int chain = HashProcName(name);
        LogoRef binding = FindBinding(name, kBindVisible);
        if (binding != kNoValue) {
            UnlinkFromChain(roots.variables[chain], binding);
            PushOnChain(roots.buriedVariables[chain], binding);
        } else if (FindBinding(name, kBindBuried) == kNoValue) {
            ReportUndefined(name);
        }
    });
    return kNoValue;
}

LogoRef PrimUnburyName(LogoRef *inputs) {
    ForEachName(inputs[0], kRowUNBURYNAME, [](LogoRef name) {
        LogoRoots &roots = GetLogoRoots();
        int chain = HashProcName(name);
        LogoRef binding = FindBinding(name, kBindBuried);
        if (binding == kNoValue) {
            ReportUndefined(name);
            return;
        }
        UnlinkFromChain(roots.buriedVariables[chain], binding);
        PushOnChain(roots.variables[chain], binding);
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
