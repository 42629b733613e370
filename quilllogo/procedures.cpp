// QuillLogo user procedures: the chains, the definition scopes, the definer of TO and ON, the procedure
// primitives, their listings and the workspace-wide primitives.
#include "quilllogo/procedures.h"

#include "quilllogo/collector.h"
#include "quilllogo/console.h"
#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/hooks.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/name_hash.h"
#include "quilllogo/name_inputs.h"
#include "quilllogo/primitives.h"
#include "quilllogo/property_lists.h"
#include "quilllogo/reader.h"
#include "quilllogo/variables.h"

#include <initializer_list>

namespace {

// Error numbers for LogoError. A missing value is reported with kNotEnoughInputs and a value of
// the wrong kind with kDoesntLike, as RequireWord does.
constexpr int kIsPrimitive = 6, kUndefined = 9, kNotEnoughInputs = 29, kDoesntLike = 41, kToWithoutEnd = 71,
              kNotInProcedure = 75, kNotEventName = 78, kEventParameters = 79, kOnlyInScript = 80;
// The input count of each event handler, by event number.
constexpr int kEventInputCounts[kLogoEventCount] = {3, 3, 3, 3, 4, 4, 4, 3, 3, 3, 4};

// Passed by TO and ON to the reader for each body line; ReadProcDefinition takes its own argument
// instead of reading this.
bool gContinueLines = true;

// The loop condition for chains and scopes: false for none, for a value that is no list, and for a
// cell without an element, so a loop may start from any of these.
bool HasElements(LogoRef list) { return IsListNode(list) && NodeValue(list) != kNoValue; }
// A definition is a list of name, parameter list, then one list per line. TO SQ :N with the line
// FD :N is stored as SQ, [N], [FD :N]. Without parameters the second element is none.
LogoRef DefinitionName(LogoRef definition) { return NodeValue(definition); }
LogoRef DefinitionParameters(LogoRef definition) { return NodeValue(NodeLink(definition)); }
// Needs the second cell to exist, since the link of kNoValue must not be followed.
// NewProcDefinition makes that cell even when there are no parameters.
LogoRef DefinitionLines(LogoRef definition) { return NodeLink(NodeLink(definition)); }

LogoRef NameWord(int row) { return GetPrimitiveNameWord(row); }

// The chain cell holding definition (by reference) or the definition named name, and the cell before it.
LogoRef FindInChain(LogoRef chain, LogoRef definition, LogoRef name, LogoRef *previous) {
    LogoRef before = kNoValue;
    for (LogoRef cell = chain; HasElements(cell); before = cell, cell = NodeLink(cell)) {
        LogoRef d = NodeValue(cell);
        // With a definition given, only that very cell matches and name is not looked at, so
        // another procedure of the same name is passed over.
        if (definition != kNoValue ? d == definition : CompareWords(DefinitionName(d), name) == 0) {
            if (previous) *previous = before;
            return cell;
        }
    }
    return kNoValue;
}

// The removed cell keeps its own link and definition, so MoveDefinition can hang the same cell
// into another chain.
void Unlink(LogoRef *chain, LogoRef cell, LogoRef previous) {
    if (previous == kNoValue)
        *chain = NodeLink(cell);
    else
        SetNodeLink(previous, NodeLink(cell));
}

LogoRef FindBuried(LogoRef name) {
    LogoRef cell = FindInChain(GetLogoRoots().buriedProcedures[HashProcName(name)], kNoValue, name, nullptr);
    return cell ? NodeValue(cell) : kNoValue;
}

// Moves the definition named name between the chains of its number; false when from has none.
bool MoveDefinition(LogoRef name, LogoRef *fromChains, LogoRef *toChains) {
    // Visible and buried chains are numbered by the same hash of the name, so a definition keeps
    // its chain number when it moves.
    int chain = HashProcName(name);
    LogoRef previous = kNoValue, cell = FindInChain(fromChains[chain], kNoValue, name, &previous);
    if (cell == kNoValue) return false;
    Unlink(&fromChains[chain], cell, previous);
    // The chain cell itself is reused, so a move asks for no new cell and cannot fail for want of
    // one.
    SetNodeLink(cell, toChains[chain]);
    toChains[chain] = cell;
    return true;
}

// Takes the cells off the front one at a time, which reverses each chain: a, b moved onto c gives
// b, a, c.
void MoveAllDefinitions(LogoRef *from, LogoRef *to) {
    for (int i = 0; i < kProcedureChains; i++)
        while (HasElements(from[i])) {
            LogoRef cell = from[i];
            from[i] = NodeLink(cell);
            SetNodeLink(cell, to[i]);
            to[i] = cell;
        }
}

// Is definition recorded in the top scope?
bool IsInTopScope(LogoRef definition) {
    // The scopes form a list with the innermost first, and each element is itself the list of the
    // definitions made in that scope.
    LogoRef scopes = GetLogoRoots().definitionScopes;
    if (scopes == kNoValue) return false;
    for (LogoRef cell = NodeValue(scopes); HasElements(cell); cell = NodeLink(cell))
        if (NodeValue(cell) == definition) return true;
    return false;
}

void RecordInScope(LogoRef definition) {
    LogoRoots &roots = GetLogoRoots();
    // With no scope open the definition is not recorded, so it stays until it is erased.
    if (roots.definitionScopes == kNoValue) return;
    LogoRef cell = MakeListNode(definition, NodeValue(roots.definitionScopes));
    if (cell == kNoValue) return;
    // The cell is hung into the scope before its protection ends, so it is reachable at every
    // moment.
    SetNodeValue(roots.definitionScopes, cell);
    UnprotectNode(cell);
}

// Erases the definition named name: visible first, then buried. False when there is none.
bool EraseByName(LogoRef name) {
    LogoRoots &roots = GetLogoRoots();
    int chain = HashProcName(name);
    // The same order as in FindProc, so what goes is the definition a lookup would have found.
    // Only one is removed; a buried one of the same name stays.
    for (LogoRef *chains : {roots.procedures, roots.buriedProcedures}) {
        LogoRef previous = kNoValue, cell = FindInChain(chains[chain], kNoValue, name, &previous);
        if (cell != kNoValue) {
            Unlink(&chains[chain], cell, previous);
            return true;
        }
    }
    return false;
}

// The chain number comes from the definition's own name, but the search is for the cell itself. A
// definition that is already gone is simply not found.
void EraseDefinition(LogoRef definition) {
    RemoveProcDefinition(definition, HashProcName(DefinitionName(definition)));
}

// A word that may name a procedure: not beginning with ":" or a quotation mark.
bool IsProcedureNameWord(LogoRef v) {
    if (!IsWordNode(v)) return false;
    int c = WordFirstChar(v);
    // WordFirstChar gives -1 for an empty word, so the first test also turns away an empty name.
    return c > 0 && c != ':' && c != '"';
}

bool IsPrimitiveName(LogoRef name) {
    // FindPrimitive may replace the word it is given, so it works on a copy.
    LogoRef probe = name;
    return FindPrimitive(&probe) >= 0;
}

// Looks for a break first, so a long listing can be interrupted. While output is being captured, a
// stop does not cut the listing short.
bool ListingShouldStop() {
    CheckLogoBreak();
    return IsLogoStopAll() && !IsOutputCaptureActive();
}

bool IsInsideProcedure() { return GetCurrentFrame() != kNoValue; }

// The event number of a name, or -1.
int EventNumberOf(LogoRef name) {
    const LogoRoots &roots = GetLogoRoots();
    for (int i = 0; i < kLogoEventCount; i++)
        if (roots.eventNames[i] != kNoValue && CompareWords(name, roots.eventNames[i]) == 0) return i;
    return -1;
}

// Reads one line and gives it as a list (protected), or none when no line can be had.
LogoRef ReadBodyLine(bool continueLines) {
    LogoRef word = ReadLineAsWord(true);
    if (word == kNoValue) return kNoValue;
    if (WordLength(word) == 0) { // an empty line stays one (the reader would go on to the next)
        UnprotectNode(word);
        return EmptyListCell;
    }
    LogoRef list = ParseWordToList(word, continueLines);
    // The word is released only after it has been parsed, since the parser still reads its cells.
    UnprotectNode(word);
    // A line that parses to nothing counts as an empty line, so none from this function means that
    // no line could be read.
    return list == kNoValue ? EmptyListCell : list;
}

// The line must hold the one word END, in upper or lower case; END with anything after it is an
// ordinary line.
bool IsEndLine(LogoRef line) {
    return HasElements(line) && NodeLink(line) == kNoValue && IsWordNode(NodeValue(line)) &&
           CompareWords(NodeValue(line), EndWord()) == 0;
}

// The script text is used up and no other source will give a line: TO cannot find its END.
bool NoMoreBodyLines() {
    if (GetLogoScriptTextLeft() > 0 || IsLogoLoadSourceOpen()) return false;
    // With the script text used up, turtle text mode or an input hook may still supply lines, so
    // only the lack of both ends the search.
    return !IsLogoTurtleTextMode() && GetLogoConsoleHooks().readInputLine == nullptr;
}

void PrintListing(LogoRef definition, bool titleOnly) {
    if (titleOnly)
        PrintProcTitle(definition);
    else
        PrintProcedure(definition);
}

// PO and POT: each named procedure.
void PrintNamed(LogoRef v, int row, bool titleOnly) {
    ForEachName(v, row, [titleOnly](LogoRef name) {
        // FindProc works on a copy, so the error below names the word as it was given.
        LogoRef probe = name;
        LogoRef definition = FindProc(&probe);
        if (definition == kNoValue) {
            LogoError(kUndefined, kNoValue, name);
            return;
        }
        PrintListing(definition, titleOnly);
        ListingShouldStop();
    });
}

} // namespace

// ---- the chains and scopes

LogoRef FindProc(LogoRef *name) {
    // A value that is no word is answered with none and raises no error; reporting is left to the
    // caller.
    if (name == nullptr || !IsWordNode(*name)) return kNoValue;
    const LogoRoots &roots = GetLogoRoots();
    int chain = HashProcName(*name);
    // Visible definitions come before buried ones, and within a chain the newest comes first, so a
    // local definition hides an older one of the same name.
    for (LogoRef head : {roots.procedures[chain], roots.buriedProcedures[chain]})
        for (LogoRef cell = head; HasElements(cell); cell = NodeLink(cell)) {
            LogoRef definition = NodeValue(cell);
            // On a match *name becomes the definition's own name word, so a caller that needs its
            // word unchanged passes a copy.
            if (CompareAndShareWord(name, DefinitionName(definition)) == 0) return definition;
        }
    return kNoValue;
}

// Builds the cells from the inside out: the parameter cell, the name cell, then the chain cell. It
// does not look for an older definition of the name; callers that want it replaced erase it first.
// The result is returned without protection, held only by its chain.
LogoRef NewProcDefinition(LogoRef name) {
    LogoRef rest = MakeListNode(kNoValue, kNoValue);
    LogoRef definition = rest ? MakeListNode(name, rest) : kNoValue;
    LogoRef cell = definition ? MakeListNode(definition, kNoValue) : kNoValue;
    // Only the outermost cell made so far is released, because rest already hangs on definition
    // once that exists.
    if (cell == kNoValue) {
        if (definition)
            UnprotectNode(definition);
        else if (rest)
            UnprotectNode(rest);
        return kNoValue;
    }
    LogoRoots &roots = GetLogoRoots();
    int chain = HashProcName(name);
    // Linked at the front of the chain while still protected, and released only when the root
    // leads to it.
    SetNodeLink(cell, roots.procedures[chain]);
    roots.procedures[chain] = cell;
    UnprotectNode(cell);
    // Recording asks for another cell, so it comes after the definition has become reachable
    // through its chain.
    RecordInScope(definition);
    return definition;
}

// Finds the definition by cell, not by name, so chain must be the hash of its name. A number out
// of range or a definition in neither chain changes nothing.
void RemoveProcDefinition(LogoRef definition, int chain) {
    if (chain < 0 || chain >= kProcedureChains) return;
    LogoRoots &roots = GetLogoRoots();
    for (LogoRef *chains : {roots.procedures, roots.buriedProcedures}) {
        LogoRef previous = kNoValue, cell = FindInChain(chains[chain], definition, kNoValue, &previous);
        if (cell != kNoValue) {
            Unlink(&chains[chain], cell, previous);
            return;
        }
    }
}

// Puts an empty scope in front of the others; definitions made from now on are recorded in it
// until PopLocalScope.
void PushLocalScope() {
    LogoRoots &roots = GetLogoRoots();
    LogoRef scope = MakeListNode(kNoValue, roots.definitionScopes);
    if (scope == kNoValue) return;
    roots.definitionScopes = scope;
    UnprotectNode(scope);
}

void PopLocalScope() {
    LogoRoots &roots = GetLogoRoots();
    LogoRef scope = roots.definitionScopes;
    if (scope == kNoValue) return;
    // The scope leaves the roots before its list is walked, so the loop must not ask for new
    // cells, which could bring on a collection.
    roots.definitionScopes = NodeLink(scope);
    for (LogoRef cell = NodeValue(scope); HasElements(cell); cell = NodeLink(cell))
        EraseDefinition(NodeValue(cell));
}

// Forgets the open scopes without erasing what they recorded, so those definitions stay in their
// chains.
void ResetDefinitionScopes() { GetLogoRoots().definitionScopes = kNoValue; }

// ---- the definer

void SetProcDefinitionContinuation(bool on) { gContinueLines = on; }

// Checks the title, makes the definition and hangs it into its chain, then adds parameters and
// lines to it in place. Since it can be found by name from the start, every failure after that
// point has to erase it again.
void ReadProcDefinition(LogoRef *cursor, int row, bool continueLines) {
    LogoRef who = NameWord(row);
    LogoRef title = cursor ? *cursor : kNoValue;
    if (cursor) *cursor = kNoValue; // the rest of the title line is never evaluated
    if (IsLineExhausted(title)) {
        LogoError(kNotEnoughInputs, who, kNoValue);
        return;
    }
    LogoRef name = NodeValue(title);
    if (!IsProcedureNameWord(name)) {
        LogoError(kDoesntLike, who, name);
        return;
    }
    if (IsPrimitiveName(name)) {
        LogoError(kIsPrimitive, kNoValue, name);
        return;
    }
    // Stays -1 for TO, which switches off the check of the input count further down.
    int event = -1;
    if (row == kRowON) {
        event = EventNumberOf(name);
        if (event < 0) {
            LogoError(kNotEventName, kNoValue, name);
            return;
        }
    }
    LogoRef probe = name;
    LogoRef existing = FindProc(&probe);
    // An older definition is replaced only at top level or when this same scope made it. One from
    // outside stays in the chain behind the new one and is found again after PopLocalScope. SQ
    // defined at top level and again in a scope gives the chain SQ (local), SQ (outer).
    if (existing != kNoValue && (GetLogoRoots().definitionScopes == kNoValue || IsInTopScope(existing)))
        EraseDefinition(existing);

    LogoRef definition = NewProcDefinition(name);
    if (definition == kNoValue) return;
    // Taken before the definition is protected, so each way out can drop that protection, and
    // whatever was added since, by going back to this depth.
    size_t depth = GetProtectDepth();
    ProtectNode(definition); // held while it is built, whatever a line read meanwhile may run
    // The parameters: each a word beginning with ":", kept without it.
    LogoRef parameters = kNoValue, lastParameter = kNoValue;
    int count = 0;
    // The title BOX :W :H runs the loop twice, giving the parameter list [W H] and a count of 2.
    for (LogoRef cell = NodeLink(title); cell != kNoValue; cell = NodeLink(cell), count++) {
        LogoRef item = NodeValue(cell);
        if (!IsVariableWord(item)) {
            LogoError(kDoesntLike, who, item);
            EraseDefinition(definition);
            ReleaseProtectionsTo(depth);
            return;
        }
        LogoRef bare = WordButFirstChar(item);
        LogoRef link = bare ? MakeListNode(bare, kNoValue) : kNoValue;
        if (link == kNoValue) { // no cell for a parameter: nothing of it stays
            EraseDefinition(definition);
            ReleaseProtectionsTo(depth);
            return;
        }
        if (lastParameter == kNoValue) {
            parameters = link;
            // The first parameter starts the list in the definition's second cell; later ones are
            // linked on from lastParameter. Either way the new cell is reachable before it is
            // released.
            SetNodeValue(NodeLink(definition), parameters);
        } else {
            SetNodeLink(lastParameter, link);
        }
        UnprotectNode(link);
        lastParameter = link;
    }
    // ON needs the exact number for its event. Event 4 takes 4 inputs, so a title with three
    // parameters raises the error with the number 4.
    if (event >= 0 && count != kEventInputCounts[event]) {
        LogoRef number = MakeIntNode(kEventInputCounts[event]);
        LogoError(kEventParameters, number, name);
        EraseDefinition(definition);
        ReleaseProtectionsTo(depth);
        return;
    }
    // The body, up to a line holding END alone.
    uint8_t prompt = GetLogoPromptChar();
    // The prompt shows that a body is being typed. Every way out of the loop below is a break, so
    // the old prompt is always put back after it.
    SetLogoPromptChar('>');
    // Starts at the parameter cell, so the first line is linked right behind the parameters and
    // the lines keep the order in which they were read.
    LogoRef lastLine = NodeLink(definition);
    for (;;) {
        // Asked before each read, so used-up script text ends in an error instead of a further
        // read.
        if (NoMoreBodyLines()) {
            LogoError(kToWithoutEnd, kNoValue, kNoValue);
            EraseDefinition(definition); // a procedure without its END is not kept
            break;
        }
        LogoRef line = ReadBodyLine(continueLines);
        CheckLogoBreak(); // Esc ends a definition typed line by line
        if (IsLogoStopAll() || line == kNoValue || IsEndLine(line)) {
            // Inside this branch a line that is there, with no stop pending, can only be the END
            // line; in the other cases the unfinished definition is erased.
            bool ended = line != kNoValue && !IsLogoStopAll();
            UnprotectNode(line);
            if (!ended) EraseDefinition(definition);
            break;
        }
        // An empty line is stored as the empty list, which is a value, so the cell still counts as
        // an element and the line shows up in listings.
        LogoRef cell = MakeListNode(line, kNoValue);
        if (cell == kNoValue) { // a line that cannot be stored is dropped
            UnprotectNode(line);
            continue;
        }
        SetNodeLink(lastLine, cell);
        UnprotectNode(cell);
        lastLine = cell;
    }
    SetLogoPromptChar(prompt);
    ReleaseProtectionsTo(depth);
}

// ---- listings

void PrintProcTitle(LogoRef definition) {
    LogoPutString(GetPrimitiveNameText(kRowTO));
    LogoPutChar(' ');
    PrintLogoValue(DefinitionName(definition), false, true);
    // Parameters are stored without their colon, so it is put back here. A procedure without
    // parameters has none in this place and the loop does not run.
    for (LogoRef cell = DefinitionParameters(definition); HasElements(cell); cell = NodeLink(cell)) {
        LogoPutString(" :");
        PrintLogoValue(NodeValue(cell), false, true);
    }
    LogoPutChar('\n');
}

// Writes the title, the lines and END, the same form that TO reads.
void PrintProcedure(LogoRef definition) {
    PrintProcTitle(definition);
    for (LogoRef cell = DefinitionLines(definition); cell != kNoValue; cell = NodeLink(cell)) {
        PrintLogoValue(NodeValue(cell), false, true);
        LogoPutChar('\n');
    }
    LogoPutString(GetLogoString(8158)); // END
    LogoPutChar('\n');
}

// Goes chain by chain, so the order follows the hash of the names and not the order of definition.
// An empty line goes before each procedure but the first.
void PrintProcs(bool withBuried) {
    const LogoRoots &roots = GetLogoRoots();
    bool first = true;
    auto print = [&first](LogoRef definition) {
        if (!first) LogoPutChar('\n');
        first = false;
        PrintProcedure(definition);
    };
    for (int i = 0; i < kProcedureChains; i++) {
        for (LogoRef cell = roots.procedures[i]; HasElements(cell); cell = NodeLink(cell)) {
            print(NodeValue(cell));
            if (ListingShouldStop()) return;
        }
        if (!withBuried) continue;
        for (LogoRef cell = roots.buriedProcedures[i]; HasElements(cell); cell = NodeLink(cell)) {
            print(NodeValue(cell));
            // A buried procedure is followed by a BURY line with its quoted name, so running the
            // listing buries it again.
            LogoPutString(GetPrimitiveNameText(kRowBURY));
            LogoPutChar(' ');
            PrintLogoValueQuoted(DefinitionName(NodeValue(cell)), false, true);
            LogoPutChar('\n');
            if (ListingShouldStop()) return;
        }
    }
}

// Buried procedures drop out of the plain listings but are still found by FindProc.
void BuryAllProcs() { MoveAllDefinitions(GetLogoRoots().procedures, GetLogoRoots().buriedProcedures); }
void UnburyAllProcs() { MoveAllDefinitions(GetLogoRoots().buriedProcedures, GetLogoRoots().procedures); }

// ---- primitives

LogoRef PrimTo(LogoRef *cursor) {
    ReadProcDefinition(cursor, kRowTO, gContinueLines);
    return kNoValue;
}

LogoRef PrimOn(LogoRef *cursor) {
    if (cursor) *cursor = kNoValue; // the rest of the ON line is skipped
    // Only script text or an open load source can hold an ON handler; from anywhere else it is
    // refused before any line is read.
    if (!IsLogoScriptTextRunning() && !IsLogoLoadSourceOpen()) {
        LogoError(kOnlyInScript, NameWord(kRowON), kNoValue);
        return kNoValue;
    }
    // The handler is defined when its event comes; here its lines are passed over.
    for (;;) {
        // Unlike NoMoreBodyLines, this does not count the console as a source, since ON is refused
        // there.
        if (GetLogoScriptTextLeft() == 0 && !IsLogoLoadSourceOpen()) {
            LogoError(kToWithoutEnd, kNoValue, kNoValue);
            return kNoValue;
        }
        // Taken anew for each line, so protections left by reading one line do not pile up over a
        // long handler.
        size_t depth = GetProtectDepth();
        LogoRef line = ReadBodyLine(gContinueLines);
        bool end = line == kNoValue || IsEndLine(line);
        UnprotectNode(line);
        ReleaseProtectionsTo(depth);
        if (end || IsLogoStopAll()) return kNoValue;
    }
}

LogoRef PrimDefine(LogoRef *in) {
    LogoRef name = in[0], list = in[1];
    if (!IsProcedureNameWord(name)) {
        LogoError(name == kNoValue ? kNotEnoughInputs : kDoesntLike, NameWord(kRowDEFINE), name);
        return kNoValue;
    }
    if (IsPrimitiveName(name)) {
        LogoError(kIsPrimitive, kNoValue, name);
        return kNoValue;
    }
    if (!IsListNode(list)) {
        LogoError(list == kNoValue ? kNotEnoughInputs : kDoesntLike, NameWord(kRowDEFINE), list);
        return kNoValue;
    }
    // TEXT of a procedure without inputs gives a list whose first element is none: that is an empty
    // parameter list, and the lines follow it.
    bool nonEmpty = !IsEmptyList(list);
    // All elements are checked before anything is changed, so an input that is refused leaves the
    // old definition as it was.
    for (LogoRef cell = nonEmpty ? list : kNoValue; cell != kNoValue; cell = NodeLink(cell)) {
        if (cell == list && NodeValue(cell) == kNoValue) continue;
        if (!IsListNode(NodeValue(cell))) {
            LogoError(kDoesntLike, NameWord(kRowDEFINE), NodeValue(cell));
            return kNoValue;
        }
    }
    // An empty parameter list is stored as none, in a cell of the definition's own (the input stays as it
    // is).
    LogoRef rest = nonEmpty ? list : kNoValue;
    // For [[] [PR 1]] the first element is empty, so a new cell holding none is linked to the same
    // line cells. From then on it looks like a definition made by TO without parameters.
    if (rest != kNoValue && !HasElements(NodeValue(rest))) {
        rest = MakeListNode(kNoValue, NodeLink(rest));
        if (rest == kNoValue) return kNoValue;
    }
    // Comes after the checks and after the new first cell has been made, so a failure up to here
    // keeps the old definition.
    EraseByName(name);
    LogoRef definition = NewProcDefinition(name);
    // Replaces the parameter cell that NewProcDefinition made. The line cells are shared with the
    // input list, not copied. For an empty input the cell made there stays, giving a procedure
    // without parameters or lines.
    if (definition != kNoValue && rest != kNoValue) SetNodeLink(definition, rest);
    // Only a cell made here is released, and only after the definition holds it; the input list is
    // not this function's to release.
    if (rest != kNoValue && rest != list) UnprotectNode(rest);
    return kNoValue;
}

// Buried procedures count as defined, and a value that is no word gives FALSE without an error.
LogoRef PrimDefinedP(LogoRef *in) {
    LogoRef probe = in[0];
    return FindProc(&probe) != kNoValue ? TrueWord() : FalseWord();
}

LogoRef PrimPrimitiveP(LogoRef *in) {
    LogoRef probe = in[0];
    return FindPrimitive(&probe) >= 0 ? TrueWord() : FalseWord();
}

LogoRef PrimText(LogoRef *in) {
    if (!RequireWord(in[0], kRowTEXT)) return kNoValue;
    LogoRef probe = in[0];
    LogoRef definition = FindProc(&probe);
    if (definition == kNoValue) {
        LogoError(kUndefined, kNoValue, in[0]);
        return kNoValue;
    }
    // Gives the definition's own cells from the parameters on, without the name. It is no copy, so
    // changing these cells would change the procedure.
    return NodeLink(definition);
}

LogoRef PrimCopyDef(LogoRef *in) {
    LogoRef source = in[0], target = in[1];
    if (!RequireWord(source, kRowCOPYDEF) || !RequireWord(target, kRowCOPYDEF)) return kNoValue;
    LogoRef probe = source;
    LogoRef from = FindProc(&probe);
    if (from == kNoValue) {
        LogoError(kUndefined, kNoValue, source);
        return kNoValue;
    }
    probe = target;
    LogoRef to = FindProc(&probe);
    // An existing target keeps its chain cell, so if it was buried it stays buried; only its
    // contents are exchanged.
    if (to == kNoValue) to = NewProcDefinition(target);
    // Both definitions now share the parameter and line cells. Redefining either name with DEFINE
    // makes a new definition and leaves the other as it is.
    if (to != kNoValue) SetNodeLink(to, NodeLink(from));
    return kNoValue;
}

LogoRef PrimErase(LogoRef *in) {
    ForEachName(in[0], kRowERASE, [](LogoRef name) {
        // Each name is handled by itself: an unknown one raises its error.
        if (!EraseByName(name)) LogoError(kUndefined, kNoValue, name);
    });
    return kNoValue;
}

LogoRef PrimErps(LogoRef *) {
    if (IsInsideProcedure()) {
        LogoError(kNotInProcedure, NameWord(kRowERPS), kNoValue);
        return kNoValue;
    }
    // Only the visible chains are emptied; buried procedures stay. The cells are left to the
    // collector.
    for (LogoRef &chain : GetLogoRoots().procedures) chain = kNoValue;
    return kNoValue;
}

LogoRef PrimPo(LogoRef *in) {
    PrintNamed(in[0], kRowPO, false);
    return kNoValue;
}

LogoRef PrimPot(LogoRef *in) {
    PrintNamed(in[0], kRowPOT, true);
    return kNoValue;
}

LogoRef PrimPots(LogoRef *) {
    const LogoRoots &roots = GetLogoRoots();
    for (int i = 0; i < kProcedureChains; i++)
        for (LogoRef cell = roots.procedures[i]; HasElements(cell); cell = NodeLink(cell)) {
            PrintProcTitle(NodeValue(cell));
            if (ListingShouldStop()) return kNoValue;
        }
    return kNoValue;
}

LogoRef PrimPops(LogoRef *) {
    PrintProcs(false);
    return kNoValue;
}

LogoRef PrimBury(LogoRef *in) {
    ForEachName(in[0], kRowBURY, [](LogoRef name) {
        LogoRoots &roots = GetLogoRoots();
        if (MoveDefinition(name, roots.procedures, roots.buriedProcedures)) return;
        // Burying a procedure that is already buried is no error; only a name found in neither set
        // is reported.
        if (FindBuried(name) == kNoValue) LogoError(kUndefined, kNoValue, name);
    });
    return kNoValue;
}

LogoRef PrimUnbury(LogoRef *in) {
    ForEachName(in[0], kRowUNBURY, [](LogoRef name) {
        LogoRoots &roots = GetLogoRoots();
        if (!MoveDefinition(name, roots.buriedProcedures, roots.procedures))
            LogoError(kUndefined, kNoValue, name);
    });
    return kNoValue;
}

LogoRef PrimErAll(LogoRef *) {
    // Checked before the first step, so a refused ERALL has erased nothing.
    if (IsInsideProcedure()) {
        LogoError(kNotInProcedure, NameWord(kRowERALL), kNoValue);
        return kNoValue;
    }
    PrimErns(nullptr);
    for (LogoRef &chain : GetLogoRoots().procedures) chain = kNoValue;
    PrimErProps(nullptr);
    return kNoValue;
}

// Prints names, then property lists, then visible procedures, with an empty line between the
// parts, and looks for a stop before going on to the next part.
LogoRef PrimPoAll(LogoRef *) {
    PrimPons(nullptr);
    if (ListingShouldStop()) return kNoValue;
    LogoPutChar('\n');
    PrintPLists(false);
    if (ListingShouldStop()) return kNoValue;
    LogoPutChar('\n');
    PrintProcs(false);
    return kNoValue;
}

LogoRef PrimBuryAll(LogoRef *) {
    BuryAllProcs();
    BuryAllNames();
    BuryAllProps();
    return kNoValue;
}

LogoRef PrimUnburyAll(LogoRef *) {
    UnburyAllProcs();
    UnburyAllNames();
    UnburyAllProps();
    return kNoValue;
}

void InstallProcedurePrimitives() {
    struct Entry {
        int row;
        LogoPrimHandler handler;
    } entries[] = {
        {kRowTO, PrimTo},
        {kRowON, PrimOn},
        {kRowDEFINE, PrimDefine},
        {kRowDEFINEDP, PrimDefinedP},
        {kRowTEXT, PrimText},
        {kRowCOPYDEF, PrimCopyDef},
        {kRowERASE, PrimErase},
        {kRowERPS, PrimErps},
        {kRowPO, PrimPo},
        {kRowPOT, PrimPot},
        {kRowPOTS, PrimPots},
        {kRowPOPS, PrimPops},
        {kRowPRIMITIVEP, PrimPrimitiveP},
        {kRowBURY, PrimBury},
        {kRowUNBURY, PrimUnbury},
        {kRowERALL, PrimErAll},
        {kRowPOALL, PrimPoAll},
        {kRowBURYALL, PrimBuryAll},
        {kRowUNBURYALL, PrimUnburyAll},
    };
    // Goes through SetPrimitiveHandler, so a row that has an alias brings its partner along.
    for (const Entry &e : entries) SetPrimitiveHandler(e.row, e.handler);
    InstallPropertyListPrimitives();
    SetFindProcedureHook(FindProc);
    // InitPrimitiveWords calls this hook when it is set, so making the name words anew also
    // forgets open scopes.
    GetLogoHooks().resetDefinitionScopes = ResetDefinitionScopes;
}
