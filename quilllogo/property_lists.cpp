// QuillLogo property lists: the two chains of entries and their primitives.
#include "quilllogo/property_lists.h"

#include "quilllogo/collector.h"
#include "quilllogo/console.h"
#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/name_inputs.h"
#include "quilllogo/primitives.h"
#include "quilllogo/reader.h"
#include "quilllogo/variables.h"

#include <initializer_list>

namespace {

constexpr int kUndefined = 9, kDoesntLike = 41, kOddPropertyList = 61;

// An empty list still has a cell, one whose value is none, so the type test alone does not tell
// whether there is anything to walk. The loops below also use this as their end test.
bool HasElements(LogoRef list) { return IsListNode(list) && NodeValue(list) != kNoValue; }

// An entry is reached through two cells: the first holds the name, the cell it links to holds the
// property list.
LogoRef EntryName(LogoRef entry) { return NodeValue(entry); }
LogoRef EntryPList(LogoRef entry) { return NodeValue(NodeLink(entry)); }
// Writes only into the entry's second cell, so the entry keeps its place in its chain and stays
// buried if it was.
void SetEntryPList(LogoRef entry, LogoRef plist) { SetNodeValue(NodeLink(entry), plist); }

// Entry names and property names are both compared without regard to case, so Color and COLOR
// address the same one.
bool SameName(LogoRef a, LogoRef b) { return SameWordIgnoringCase(a, b); }

// The chain cell whose entry is named name, or none; *previous is the cell before it (none at the head).
LogoRef FindEntryCell(LogoRef chain, LogoRef name, LogoRef *previous) {
    // *previous is written only on a match; callers that pass it set it to none beforehand.
    LogoRef before = kNoValue;
    for (LogoRef cell = chain; HasElements(cell); before = cell, cell = NodeLink(cell))
        if (SameName(EntryName(NodeValue(cell)), name)) {
            if (previous) *previous = before;
            return cell;
        }
    return kNoValue;
}

// The entry of name among visible, then buried entries; none when there is none.
LogoRef FindEntry(LogoRef name) {
    LogoRoots &roots = GetLogoRoots();
    LogoRef cell = FindEntryCell(roots.propertyLists, name, nullptr);
    // PPROP and SETPLIST add an entry only when neither chain has the name, so a name is expected
    // in one chain at most.
    if (cell == kNoValue) cell = FindEntryCell(roots.buriedPropertyLists, name, nullptr);
    return cell == kNoValue ? kNoValue : NodeValue(cell);
}

// Takes the chain by address because removing the head must change the root itself. With a, b, c
// in the chain, removing b links a to c, while removing a makes b the root. The cell's own link is
// left as it was, which lets MoveEntry hang it elsewhere.
void UnlinkCell(LogoRef *chain, LogoRef cell, LogoRef previous) {
    if (previous == kNoValue)
        *chain = NodeLink(cell);
    else
        SetNodeLink(previous, NodeLink(cell));
}

// Removes the entry of name from whichever chain holds it.
void RemoveEntry(LogoRef name) {
    LogoRoots &roots = GetLogoRoots();
    for (LogoRef *chain : {&roots.propertyLists, &roots.buriedPropertyLists}) {
        LogoRef previous = kNoValue, cell = FindEntryCell(*chain, name, &previous);
        if (cell != kNoValue) {
            UnlinkCell(chain, cell, previous);
            return;
        }
    }
}

// A new entry at the head of the visible chain; false when its cells cannot be had.
bool AddEntry(LogoRef name, LogoRef plist) {
    // Built from the inside out: the cell for the property list, the entry that begins with the
    // name, then the chain cell holding the entry. The chain is not touched until all three exist,
    // so a failed allocation leaves it as it was.
    LogoRef rest = MakeListNode(plist, kNoValue);
    LogoRef entry = rest ? MakeListNode(name, rest) : kNoValue;
    LogoRef cell = entry ? MakeListNode(entry, kNoValue) : kNoValue;
    if (cell == kNoValue) {
        // Releases the outermost cell that was made; it links to any earlier one.
        if (entry)
            UnprotectNode(entry);
        else if (rest)
            UnprotectNode(rest);
        return false;
    }
    LogoRoots &roots = GetLogoRoots();
    SetNodeLink(cell, roots.propertyLists);
    roots.propertyLists = cell;
    // Protection is dropped only once the root reaches the cell, so the new entry is held at every
    // moment.
    UnprotectNode(cell);
    return true;
}

// A copy of a list's cells (the elements shared); none when memory fails.
LogoRef CopyListCells(LogoRef list) {
    if (!HasElements(list)) return EmptyListCell;
    LogoRef head = kNoValue, last = kNoValue;
    for (LogoRef cell = list; cell != kNoValue; cell = NodeLink(cell)) {
        // Each copy starts without a link and is hung behind the last one, which keeps the order
        // without a reversing pass.
        LogoRef copy = MakeListNode(NodeValue(cell), kNoValue);
        if (copy == kNoValue) {
            if (head) UnprotectNode(head);
            return kNoValue;
        }
        if (last == kNoValue)
            head = copy;
        else
            SetNodeLink(last, copy);
        last = copy;
    }
    return head;
}

// The cell of a property list whose prop equals prop; *previous the value cell before it.
LogoRef FindPropCell(LogoRef plist, LogoRef prop, LogoRef *previous) {
    // Steps two cells at a time, so a value is never taken for a property name. In (color red red
    // 5) a search for red passes over the second cell and finds the third, with *previous at the
    // second.
    LogoRef before = kNoValue;
    for (LogoRef cell = plist; HasElements(cell) && NodeLink(cell) != kNoValue;
         before = NodeLink(cell), cell = NodeLink(NodeLink(cell)))
        if (SameName(NodeValue(cell), prop)) {
            if (previous) *previous = before;
            return cell;
        }
    return kNoValue;
}

bool RequireWords(LogoRef name, LogoRef prop, int row) {
    // The property is not checked once the name has failed.
    return RequireWord(name, row) && RequireWord(prop, row);
}

// Moves the entry of name from one chain to the head of the other.
bool MoveEntry(LogoRef name, LogoRef *from, LogoRef *to) {
    // The cell itself is relinked and nothing is allocated, so a move cannot run out of memory
    // halfway.
    LogoRef previous = kNoValue, cell = FindEntryCell(*from, name, &previous);
    if (cell == kNoValue) return false;
    UnlinkCell(from, cell, previous);
    SetNodeLink(cell, *to);
    *to = cell;
    return true;
}

void MoveAllEntries(LogoRef *from, LogoRef *to) {
    // Taking from the head and putting at the head turns the order round: a, b, c moved in front
    // of d gives c, b, a, d.
    while (HasElements(*from)) {
        LogoRef cell = *from;
        *from = NodeLink(cell);
        SetNodeLink(cell, *to);
        *to = cell;
    }
}

bool ListingShouldStop() {
    // The break check comes before the stop flag is read. While output is being captured the
    // answer is false, so a captured listing runs to its end.
    CheckLogoBreak();
    return IsLogoStopAll() && !IsOutputCaptureActive();
}

void PrintNameLine(int row, LogoRef name) {
    LogoPutString(GetPrimitiveNameText(row));
    LogoPutChar(' ');
    PrintLogoValueQuoted(name, false, true);
}

void PrintSetPListLine(LogoRef entry) {
    PrintNameLine(kRowSETPLIST, EntryName(entry));
    LogoPutChar(' ');
    PrintLogoValueQuoted(EntryPList(entry), false, true);
    LogoPutChar('\n');
}

} // namespace

LogoRef PrimPProp(LogoRef *in) {
    LogoRef name = in[0], prop = in[1], value = in[2];
    if (!RequireWords(name, prop, kRowPPROP)) return kNoValue;
    LogoRef entry = FindEntry(name);
    if (entry == kNoValue) {
        LogoRef valueCell = MakeListNode(value, kNoValue);
        LogoRef plist = valueCell ? MakeListNode(prop, valueCell) : kNoValue;
        if (plist == kNoValue) {
            if (valueCell) UnprotectNode(valueCell);
            return kNoValue;
        }
        AddEntry(name, plist);
        UnprotectNode(plist);
        return kNoValue;
    }
    LogoRef propCell = FindPropCell(EntryPList(entry), prop, nullptr);
    if (propCell != kNoValue) {
        // An existing property is changed in place and keeps its position in the list.
        SetNodeValue(NodeLink(propCell), value);
        return kNoValue;
    }
    // The pair is complete before the stored list is touched, so running out of cells leaves the
    // old properties intact.
    LogoRef valueCell = MakeListNode(value, kNoValue);
    LogoRef pair = valueCell ? MakeListNode(prop, valueCell) : kNoValue;
    if (pair == kNoValue) {
        if (valueCell) UnprotectNode(valueCell);
        return kNoValue;
    }
    // A new pair goes to the end: y 2 added to (x 1) gives (x 1 y 2). The walk needs at least one
    // cell, which holds because an entry is never kept with an empty list.
    LogoRef last = EntryPList(entry);
    while (NodeLink(last) != kNoValue) last = NodeLink(last);
    SetNodeLink(last, pair);
    UnprotectNode(pair);
    return kNoValue;
}

LogoRef PrimGProp(LogoRef *in) {
    // A failed check, an unknown name and a missing property all give the empty list. A value that
    // is found is returned as stored, not copied.
    if (!RequireWords(in[0], in[1], kRowGPROP)) return EmptyListCell;
    LogoRef entry = FindEntry(in[0]);
    LogoRef propCell = entry ? FindPropCell(EntryPList(entry), in[1], nullptr) : kNoValue;
    return propCell ? NodeValue(NodeLink(propCell)) : EmptyListCell;
}

LogoRef PrimPList(LogoRef *in) {
    LogoRef entry = IsWordNode(in[0]) ? FindEntry(in[0]) : kNoValue; // a non-word has no entry
    // An unknown name gives the empty list without an error, while a copy that runs out of memory
    // gives none.
    return entry ? CopyListCells(EntryPList(entry)) : EmptyListCell;
}

LogoRef PrimRemProp(LogoRef *in) {
    LogoRef name = in[0], prop = in[1];
    if (!RequireWords(name, prop, kRowREMPROP)) return kNoValue;
    LogoRef entry = FindEntry(name);
    if (entry == kNoValue) {
        LogoError(kUndefined, kNoValue, name);
        return kNoValue;
    }
    LogoRef previous = kNoValue, propCell = FindPropCell(EntryPList(entry), prop, &previous);
    if (propCell == kNoValue) {
        LogoError(kUndefined, kNoValue, prop);
        return kNoValue;
    }
    // The cell after the pair, or none. In (a 1 b 2), removing a makes the cell of b the start of
    // the entry's list; removing b links the cell of 1 to none.
    LogoRef after = NodeLink(NodeLink(propCell));
    if (previous != kNoValue)
        SetNodeLink(previous, after);
    else if (after != kNoValue)
        SetEntryPList(entry, after);
    else
        RemoveEntry(name); // the last pair: the entry goes too
    return kNoValue;
}

LogoRef PrimSetPList(LogoRef *in) {
    LogoRef name = in[0], list = in[1];
    if (!RequireWord(name, kRowSETPLIST)) return kNoValue;
    if (list == kNoValue || !IsListNode(list)) {
        LogoError(kDoesntLike, GetPrimitiveNameWord(kRowSETPLIST), list);
        return kNoValue;
    }
    // Everything is checked before the store changes, so a rejected list leaves the old one in
    // place. Cells at even positions must be words: [a 1 b] passes that test but counts 3 and is
    // refused as odd.
    int count = 0;
    for (LogoRef cell = HasElements(list) ? list : kNoValue; cell != kNoValue; cell = NodeLink(cell), count++)
        if (count % 2 == 0 && !RequireWord(NodeValue(cell), kRowSETPLIST)) return kNoValue;
    if (count % 2 != 0) {
        LogoError(kOddPropertyList, kNoValue, kNoValue);
        return kNoValue;
    }
    LogoRoots &roots = GetLogoRoots();
    bool visible = FindEntryCell(roots.propertyLists, name, nullptr) != kNoValue;
    if (IsLogoLoadingMode() && !visible &&
        FindEntryCell(roots.buriedPropertyLists, name, nullptr) != kNoValue)
        return kNoValue; // a loaded workspace leaves what is buried alone
    if (count == 0) {    // an entry is never kept empty
        // Does nothing when the name has no entry, so an empty list for an unknown name is
        // accepted silently.
        RemoveEntry(name);
        return kNoValue;
    }
    // Copied before the old list is replaced, so a failed copy changes nothing. A buried entry
    // that gets a new list here stays buried.
    LogoRef copy = CopyListCells(list);
    if (copy == kNoValue) return kNoValue;
    LogoRef entry = FindEntry(name);
    if (entry != kNoValue)
        SetEntryPList(entry, copy);
    else
        AddEntry(name, copy);
    UnprotectNode(copy);
    return kNoValue;
}

LogoRef PrimErProps(LogoRef *) {
    // Only the visible chain is dropped; buried entries survive.
    GetLogoRoots().propertyLists = kNoValue;
    return kNoValue;
}

LogoRef PrimBuryPList(LogoRef *in) {
    ForEachName(in[0], kRowBURYPLIST, [](LogoRef name) {
        LogoRoots &roots = GetLogoRoots();
        if (MoveEntry(name, &roots.propertyLists, &roots.buriedPropertyLists)) return;
        // A name that is already buried is accepted silently; only one found in neither chain is
        // an error.
        if (FindEntryCell(roots.buriedPropertyLists, name, nullptr) == kNoValue)
            LogoError(kUndefined, kNoValue, name);
    });
    return kNoValue;
}

LogoRef PrimUnburyPList(LogoRef *in) {
    ForEachName(in[0], kRowUNBURYPLIST, [](LogoRef name) {
        LogoRoots &roots = GetLogoRoots();
        // Unlike burying, this reports an error for a name that is already visible, since only the
        // buried chain is searched.
        if (!MoveEntry(name, &roots.buriedPropertyLists, &roots.propertyLists))
            LogoError(kUndefined, kNoValue, name);
    });
    return kNoValue;
}

// Burying all and then unburying all restores the order if nothing was buried before: a, b becomes
// b, a and then a, b again.
void BuryAllProps() { MoveAllEntries(&GetLogoRoots().propertyLists, &GetLogoRoots().buriedPropertyLists); }
void UnburyAllProps() { MoveAllEntries(&GetLogoRoots().buriedPropertyLists, &GetLogoRoots().propertyLists); }

void PrintPLists(bool withBuried) {
    LogoRoots &roots = GetLogoRoots();
    for (LogoRef cell = roots.propertyLists; HasElements(cell); cell = NodeLink(cell)) {
        PrintSetPListLine(NodeValue(cell));
        if (ListingShouldStop()) return;
    }
    if (!withBuried) return;
    for (LogoRef cell = roots.buriedPropertyLists; HasElements(cell); cell = NodeLink(cell)) {
        // The SETPLIST line must come first, since BURYPLIST needs an existing entry when the text
        // is run. The stop test follows both lines, so a stopped listing does not separate them.
        PrintSetPListLine(NodeValue(cell));
        PrintNameLine(kRowBURYPLIST, EntryName(NodeValue(cell)));
        LogoPutChar('\n');
        if (ListingShouldStop()) return;
    }
}

LogoRef PrimPps(LogoRef *) {
    PrintPLists(false);
    return kNoValue;
}

// The same row constants supply the names used in listings and error reports, so handler and row
// must stay matched.
void InstallPropertyListPrimitives() {
    SetPrimitiveHandler(kRowPPROP, PrimPProp);
    SetPrimitiveHandler(kRowGPROP, PrimGProp);
    SetPrimitiveHandler(kRowREMPROP, PrimRemProp);
    SetPrimitiveHandler(kRowPLIST, PrimPList);
    SetPrimitiveHandler(kRowSETPLIST, PrimSetPList);
    SetPrimitiveHandler(kRowPPS, PrimPps);
    SetPrimitiveHandler(kRowERPROPS, PrimErProps);
    SetPrimitiveHandler(kRowBURYPLIST, PrimBuryPList);
    SetPrimitiveHandler(kRowUNBURYPLIST, PrimUnburyPList);
}
