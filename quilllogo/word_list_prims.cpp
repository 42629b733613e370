// QuillLogo word and list primitives.
#include "quilllogo/word_list_prims.h"

#include "quilllogo/arithmetic.h"
#include "quilllogo/collector.h"
#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/primitives.h"
#include "quilllogo/text_routines.h"
#include "quilllogo/value_text.h"
#include "quilllogo/variable_inputs.h"
#include "quilllogo/word_append.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kNotEnoughInputs = 29, kDoesntLike = 41, kIndexTooBig = 77;

// Picks the message by the input: none gives kNotEnoughInputs, anything else kDoesntLike. BadInput
// below reports kDoesntLike even for none, so swapping one for the other changes what the user
// sees.
void InputError(int row, LogoRef what) {
    LogoError(what == kNoValue ? kNotEnoughInputs : kDoesntLike, GetPrimitiveNameWord(row), what);
}
void BadInput(int row, LogoRef what) { LogoError(kDoesntLike, GetPrimitiveNameWord(row), what); }
// Names no primitive in the report. The callers pass the word or list that was too short, not the
// index.
void IndexTooBig(LogoRef what) { LogoError(kIndexTooBig, kNoValue, what); }

bool IsWordOrNumber(LogoRef v) { return IsWordNode(v) || IsNumberNode(v); }

// A list with no element: the fixed empty list, or a list whose first element is none.
bool IsListWithoutElements(LogoRef v) { return IsListNode(v) && NodeValue(v) == kNoValue; }
bool IsEmptyValue(LogoRef v) { return IsEmptyWord(v) || IsListWithoutElements(v); }

// The text of a word or number.
std::string TextOf(LogoRef v) {
    // The C string must be given back with FreeLogoText, so its characters are copied first and
    // callers only ever hold a std::string.
    char *text = WordToCString(v);
    std::string s = text;
    FreeLogoText(text);
    return s;
}
// The text of any value: list elements joined by spaces.
std::string FlatTextOf(LogoRef v) {
    char *text = ValueToCString(v);
    std::string s = text;
    FreeLogoText(text);
    return s;
}

LogoRef WordOfText(const std::string &s) {
    return MakeWordFromChars(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

// The characters of a word as written: the word made of a quotation mark alone counts as empty.
std::string CharactersOf(LogoRef v) {
    std::string s = TextOf(v);
    // COUNT and ASCII read words through here and so see a lone quotation mark as no characters.
    // FIRST, ITEM and the others use TextOf and see one character.
    if (IsWordNode(v) && s == "\"") s.clear();
    return s;
}

// Walks the whole chain, so the cost grows with the length. The empty list has to be caught before
// the walk: it is itself a cell and would count as 1.
int ListLength(LogoRef list) {
    if (!IsListNode(list) || IsListWithoutElements(list)) return 0;
    int n = 0;
    for (LogoRef cell = list; cell != kNoValue; cell = NodeLink(cell)) n++;
    return n;
}

// Gives the cell, not its element, so the result is also the list from that element on, shared
// with the original. Index 0 gives list itself.
LogoRef ListCellAt(LogoRef list, int index) { // 0-based; the caller checked the length
    LogoRef cell = list;
    for (int i = 0; i < index; i++) cell = NodeLink(cell);
    return cell;
}

// Gives up a copy that could not be finished.
LogoRef ReleaseCopy(LogoRef head) {
    // Head is none when the very first cell could not be made, and then there is nothing to
    // unprotect. The result is none in either case, so callers return it directly.
    if (head != kNoValue) UnprotectNode(head);
    return kNoValue;
}

// Builds a list cell by cell at its end.
struct ListBuilder {
    // head is the result so far and last the cell whose link the next Add sets; last stays none
    // until the first Add. Once failed is set, Add and Join do nothing, so callers need to check
    // only what Finish returns.
    LogoRef head = kNoValue, last = kNoValue;
    bool failed = false;
    void Add(LogoRef element) {
        if (failed) return;
        LogoRef cell = MakeListNode(element, kNoValue);
        if (cell == kNoValue) {
            failed = true;
            return;
        }
        if (last == kNoValue)
            head = cell;
        else
            SetNodeLink(last, cell);
        last = cell;
    }
    // Links rest itself instead of copying it, so the result and the source list have those cells
    // in common. last is not moved on, so Join must be the final step: an Add after it would
    // overwrite the link and lose the tail. An empty list is skipped because linking its cell
    // would add a cell without an element.
    void Join(LogoRef rest) { // a shared tail
        if (failed || rest == kNoValue || IsListWithoutElements(rest)) return;
        if (last == kNoValue)
            head = rest;
        else
            SetNodeLink(last, rest);
    }
    LogoRef Finish() {
        // A half-built list is never handed out: failure gives none. A list to which nothing was
        // added becomes EmptyListCell, so none from here means failure only.
        if (failed) return ReleaseCopy(head);
        return head == kNoValue ? EmptyListCell : head;
    }
};

// The first count elements of list, copied.
void CopyFront(ListBuilder &out, LogoRef list, int count) {
    // Makes new cells but shares the elements themselves, nested lists included. A count of 0 adds
    // nothing, which is how BUTLAST of a one-element list ends as the empty list.
    LogoRef cell = list;
    for (int i = 0; i < count && cell != kNoValue; i++, cell = NodeLink(cell)) out.Add(NodeValue(cell));
}

LogoRef Truth(bool b) { return b ? TrueWord() : FalseWord(); }

// FIRST and LAST: one element or one character.
LogoRef FirstOrLast(LogoRef thing, int row, bool last) {
    // After the report an empty list gives none, while an empty word, tested further down, gives
    // itself back.
    if (thing == kNoValue || IsListWithoutElements(thing)) {
        BadInput(row, thing);
        return kNoValue;
    }
    if (IsListNode(thing)) return NodeValue(ListCellAt(thing, last ? ListLength(thing) - 1 : 0));
    if (IsEmptyWord(thing)) {
        BadInput(row, thing);
        return thing;
    }
    if (!IsWordOrNumber(thing)) {
        BadInput(row, thing);
        return kNoValue;
    }
    std::string s = TextOf(thing);
    // Without this test s.size() - 1 would wrap round to a huge position and substr would throw.
    if (s.empty()) return EmptyWordCell;
    // Numbers are taken by their written characters: FIRST of 123 gives 1 and LAST gives 3.
    return WordOfText(last ? s.substr(s.size() - 1) : s.substr(0, 1));
}

// BUTFIRST and BUTLAST.
LogoRef AllButOne(LogoRef thing, int row, bool last) {
    if (thing == kNoValue || IsListWithoutElements(thing)) {
        BadInput(row, thing);
        return kNoValue;
    }
    if (IsEmptyWord(thing)) {
        BadInput(row, thing);
        return thing;
    }
    if (IsListNode(thing)) {
        // BUTFIRST makes no cells, since the rest of the list already exists as the chain behind
        // the first cell. BUTLAST has to copy, because ending the list one cell earlier in place
        // would shorten it for every other holder.
        if (!last) return NodeLink(thing) == kNoValue ? EmptyListCell : NodeLink(thing);
        ListBuilder out;
        CopyFront(out, thing, ListLength(thing) - 1);
        return out.Finish();
    }
    if (!IsWordOrNumber(thing)) {
        BadInput(row, thing);
        return kNoValue;
    }
    std::string s = TextOf(thing);
    if (s.empty()) return EmptyWordCell;
    return WordOfText(last ? s.substr(0, s.size() - 1) : s.substr(1));
}

// Works on a copy of the characters and makes a new word, so the input keeps its case. Errors go
// through InputError, so a none input is reported as not enough inputs, and the result is then the
// empty word.
LogoRef ChangeCase(LogoRef thing, int row, uint8_t (*change)(uint8_t)) {
    if (!IsWordOrNumber(thing)) {
        InputError(row, thing);
        return EmptyWordCell;
    }
    std::string s = TextOf(thing);
    for (char &c : s) c = char(change(uint8_t(c)));
    return WordOfText(s);
}

// ---- MATCH, MATCHP, SIMILARP

bool IsOneCharacterWord(LogoRef v, char *c) {
    // Sets *c only when the result is true.
    if (!IsWordOrNumber(v)) return false;
    std::string s = TextOf(v);
    if (s.size() != 1) return false;
    *c = s[0];
    return true;
}

// The option letter of an element (upper-cased), or 0 when it is no option.
char OptionLetter(LogoRef element) {
    if (!IsWordOrNumber(element)) return 0;
    std::string s = TextOf(element);
    // Upper-casing lets options be typed in either case. The language strings below are compared
    // as they stand, so they must be upper case to be found.
    UpperCString(s.data());
    // A single character is returned whatever it is, so an unknown letter is later ignored. A
    // longer word that is none of the four option names gives 0, which makes the whole option list
    // invalid.
    if (s.size() == 1) return s[0];
    for (int i = 0; i < 4; i++)
        if (s == GetLogoString(UINT(8137 + i))) return GetMatchOptionLetter(i)[0];
    return 0;
}

// Turns each run of white space into one space and drops it at both ends. A space is written only
// when another character follows, and none is pending while out is empty: "  a   b " becomes "a
// b".
void CollapseWhiteSpace(std::string &text) {
    std::string out;
    bool pendingSpace = false;
    for (char c : text) {
        if (IsSpaceChar(uint8_t(c))) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        out += c;
    }
    text = out;
}

// MATCH and MATCHP: the output of MATCH, with errors naming row.
LogoRef MatchOf(LogoRef *in, int row) {
    LogoRef options = in[0], pattern = in[1], text = in[2];
    if (pattern == kNoValue || text == kNoValue) {
        BadInput(row, pattern == kNoValue ? pattern : text);
        return kNoValue;
    }
    std::string prepared = FlatTextOf(pattern);
    // The verdict on the options is kept rather than acted on here, because the value returned
    // after the error depends on the kind of text: the empty list for a list, none for a word.
    bool valid = PrepareMatchText(options, prepared);
    if (IsListNode(text)) {
        if (!valid) {
            BadInput(row, options);
            return EmptyListCell;
        }
        if (IsListWithoutElements(text)) return EmptyListCell;
        for (LogoRef cell = text; cell != kNoValue; cell = NodeLink(cell)) {
            // Each element gets the same options as the pattern, so both sides are changed alike
            // before they are compared. An element must match over its full length, unlike the
            // word case below.
            std::string element = FlatTextOf(NodeValue(cell));
            PrepareMatchText(options, element);
            // The output is the rest of the list from the matching element on, shared with the
            // input and not copied.
            if (MatchWildcards(prepared, element)) return cell;
        }
        return EmptyListCell;
    }
    if (!valid) {
        BadInput(row, options);
        return kNoValue;
    }
    std::string whole = TextOf(text);
    // Tries each start in turn and prepares the remaining text afresh, because options may delete
    // characters or join spaces and positions in prepared text would no longer fit the original.
    // The output is cut from the unprepared word: with option U, pattern "l" and text "Hello", the
    // start at 2 matches and gives "llo". Time grows with the square of the length.
    for (size_t start = 0; start < whole.size(); start++) {
        std::string rest = whole.substr(start);
        PrepareMatchText(options, rest);
        if (MatchWildcardsPrefix(prepared, rest.data(), rest.size())) return WordOfText(whole.substr(start));
    }
    return EmptyWordCell;
}

} // namespace

// ---- shared routines

bool LogoEqual(LogoRef a, LogoRef b) {
    // None equals only none; this also keeps the node reads below away from it.
    if (a == kNoValue || b == kNoValue) return a == b;
    uint8_t ka = NodeKind(a), kb = NodeKind(b);
    // Values of different kinds are equal only when both read as numbers of the same value, such
    // as the integer 3 and the float 3.0. kReportNothing keeps the test from raising an error over
    // an ordinary word.
    if (ka != kb) {
        if (!IsNumberWord(a, kReportNothing) || !IsNumberWord(b, kReportNothing)) return false;
        return WordToFloat(a, kReportNothing) == WordToFloat(b, kReportNothing);
    }
    if (ka == kNodeInt) return NodeInt(a) == NodeInt(b);
    if (ka == kNodeFloat) return NodeFloat(a) == NodeFloat(b);
    if (ka == kNodeList) {
        // Equal lengths let the loop below follow both chains while testing only x. Two empty
        // lists are settled before it, so their cells without an element are not compared.
        if (ListLength(a) != ListLength(b)) return false;
        if (ListLength(a) == 0) return true;
        for (LogoRef x = a, y = b; x != kNoValue; x = NodeLink(x), y = NodeLink(y))
            if (!LogoEqual(NodeValue(x), NodeValue(y))) return false;
        return true;
    }
    // Two words, cell by cell.
    LogoRef x = a, y = b;
    // Words are chains of cells with four characters each, compared a whole cell at a time. This
    // relies on the unused places of a last cell being filled alike, and it makes the comparison
    // case-sensitive.
    for (; x != kNoValue && y != kNoValue; x = NodeLink(x), y = NodeLink(y))
        if (std::memcmp(NodeChars(x), NodeChars(y), 4) != 0) return false;
    // The loop stops when either chain ends. The words are equal only if both ended together, both
    // being none here.
    return x == y;
}

// Applies the options to text in place, from left to right, so their order counts: [U D a] deletes
// no "a", since U has already made it "A", while [D a U] deletes them all. None and the empty list
// leave the text alone. When the result is false the text may already be partly changed and should
// not be used.
bool PrepareMatchText(LogoRef options, std::string &text) {
    if (options == kNoValue) return true;
    if (!IsListNode(options)) return false;
    if (IsListWithoutElements(options)) return true;
    for (LogoRef cell = options; cell != kNoValue; cell = NodeLink(cell)) {
        LogoRef element = NodeValue(cell);
        if (element == kNoValue) continue;
        char letter = OptionLetter(element);
        if (letter == 0) return false;
        char a = 0, b = 0;
        switch (letter) {
        case 'U': UpperCStringNoDiacritics(text.data()); break;
        case 'R':
            // R takes the next two elements, the character to look for and the one to put in its
            // place. cell moves over them so that the loop does not read them as options; a
            // missing or longer operand makes the list invalid.
            if (NodeLink(cell) == kNoValue || !IsOneCharacterWord(NodeValue(NodeLink(cell)), &a))
                return false;
            cell = NodeLink(cell);
            if (NodeLink(cell) == kNoValue || !IsOneCharacterWord(NodeValue(NodeLink(cell)), &b))
                return false;
            cell = NodeLink(cell);
            for (char &c : text)
                if (c == a) c = b;
            break;
        case 'D':
            // D takes one operand, skipped in the same way as those of R.
            if (NodeLink(cell) == kNoValue || !IsOneCharacterWord(NodeValue(NodeLink(cell)), &a))
                return false;
            cell = NodeLink(cell);
            text.erase(std::remove(text.begin(), text.end(), a), text.end());
            break;
        case 'W': CollapseWhiteSpace(text); break;
        default: // other letters are ignored
            break;
        }
    }
    return true;
}

namespace {
// Wildcards count on both sides, so a "?" in the text also matches any pattern character. "%"
// stands for one white space character. Each wildcard covers exactly one character, which is why
// the callers can compare position by position.
bool WildcardCharsMatch(uint8_t p, uint8_t t) {
    if (p == t || p == '?' || t == '?') return true;
    return (p == '%' && IsSpaceChar(t)) || (t == '%' && IsSpaceChar(p));
}
} // namespace

bool MatchWildcards(const std::string &pattern, const std::string &text) {
    // With equal sizes, a prefix match covers the whole text.
    if (pattern.size() != text.size()) return false;
    return MatchWildcardsPrefix(pattern, text.data(), text.size());
}

bool MatchWildcardsPrefix(const std::string &pattern, const char *text, size_t textLength) {
    // Keeps text[i] within bounds below. An empty pattern passes and matches any text.
    if (textLength < pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); i++)
        if (!WildcardCharsMatch(uint8_t(pattern[i]), uint8_t(text[i]))) return false;
    return true;
}

LogoRef LogoFput(LogoRef item, LogoRef list) {
    // The list becomes the tail of the new cell without copying, so this costs one cell whatever
    // its length. The empty list is replaced by no link, or the result would end in a cell without
    // an element.
    return MakeListNode(item, IsListWithoutElements(list) ? kNoValue : list);
}

// ---- the primitives

LogoRef PrimAscii(LogoRef *in) {
    if (!IsWordOrNumber(in[0])) {
        InputError(kRowASCII, in[0]);
        return MakeIntNode(0);
    }
    std::string s = CharactersOf(in[0]);
    // The cast keeps codes from 128 to 255 positive. A word without characters gives 0.
    return MakeIntNode(s.empty() ? 0 : uint8_t(s[0]));
}

LogoRef PrimBeforeP(LogoRef *in) {
    for (int i = 0; i < 2; i++)
        if (!IsWordOrNumber(in[i])) {
            InputError(kRowBEFOREP, in[i]);
            return FalseWord();
        }
    std::string a = TextOf(in[0]), b = TextOf(in[1]);
    size_t n = a.size() < b.size() ? a.size() : b.size();
    // Bytes are compared as signed numbers, so codes from 128 up come before all ASCII characters:
    // 200 counts as -56.
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i]) return Truth(int8_t(a[i]) < int8_t(b[i]));
    // When one word begins with the other, the shorter comes first: "car" is before "cart". Equal
    // words give false.
    return Truth(a.size() < b.size());
}

LogoRef PrimButFirst(LogoRef *in) { return AllButOne(in[0], kRowBUTFIRST, false); }
LogoRef PrimButLast(LogoRef *in) { return AllButOne(in[0], kRowBUTLAST, true); }
LogoRef PrimFirst(LogoRef *in) { return FirstOrLast(in[0], kRowFIRST, false); }
LogoRef PrimLast(LogoRef *in) { return FirstOrLast(in[0], kRowLAST, true); }

LogoRef PrimChar(LogoRef *in) {
    if (!IsNumberWord(in[0], kRowCHAR)) return EmptyWordCell;
    // Only the low eight bits are kept, so 321 gives the same character as 65.
    uint8_t c = uint8_t(WordToInt(in[0], kRowCHAR));
    return MakeWordFromChars(&c, 1);
}

LogoRef PrimCount(LogoRef *in) {
    LogoRef thing = in[0];
    if (IsListNode(thing)) return MakeIntNode(ListLength(thing));
    if (!IsWordOrNumber(thing)) {
        BadInput(kRowCOUNT, thing);
        return MakeIntNode(0);
    }
    // A number counts by its written characters: 120 gives 3.
    return MakeIntNode(int32_t(CharactersOf(thing).size()));
}

LogoRef PrimEmptyP(LogoRef *in) { return Truth(IsEmptyValue(in[0])); }
LogoRef PrimEqualP(LogoRef *in) { return Truth(LogoEqual(in[0], in[1])); }
LogoRef PrimFloatP(LogoRef *in) { return Truth(IsFloatNode(in[0])); }
LogoRef PrimIntegerP(LogoRef *in) { return Truth(IsIntNode(in[0])); }
LogoRef PrimNumberP(LogoRef *in) { return Truth(IsNumberNode(in[0])); }
LogoRef PrimListP(LogoRef *in) { return Truth(IsListNode(in[0])); }
LogoRef PrimWordP(LogoRef *in) { return Truth(IsWordNode(in[0]) || IsFloatNode(in[0])); }

LogoRef PrimFput(LogoRef *in) {
    if (!IsListNode(in[1]) || in[0] == kNoValue) {
        BadInput(kRowFPUT, in[0] == kNoValue ? in[0] : in[1]);
        // After an error FPUT gives its second input back unchanged, and so does LPUT.
        return in[1];
    }
    return LogoFput(in[0], in[1]);
}

LogoRef PrimLput(LogoRef *in) {
    if (!IsListNode(in[1])) {
        BadInput(kRowLPUT, in[1]);
        return in[1];
    }
    // The whole list is copied because adding at the end in place would change the last cell for
    // every other holder. LPUT therefore costs time by length, where FPUT does not.
    ListBuilder out;
    CopyFront(out, in[1], ListLength(in[1]));
    out.Add(in[0]);
    return out.Finish();
}

LogoRef PrimInsert(LogoRef *in) {
    LogoRef item = in[0], thing = in[2];
    // This call is given the row, so a bad index is reported under INSERT. The check after it
    // reports nothing and only ends the primitive, which avoids a second message. ITEM, REMOVE and
    // REPLACE do the same.
    int32_t n = WordToInt(in[1], kRowINSERT);
    if (!IsNumberWord(in[1], kReportNothing)) return kNoValue;
    if (n < 0) {
        BadInput(kRowINSERT, in[1]);
        return kNoValue;
    }
    if (item == kNoValue) {
        BadInput(kRowINSERT, item);
        return kNoValue;
    }
    if (IsWordOrNumber(thing)) {
        std::string s = TextOf(thing);
        if (size_t(n) > s.size()) {
            IndexTooBig(thing);
            return kNoValue;
        }
        // n is the number of characters left in front of the item: 2 with "abcd" and "X" gives
        // "abXcd", 0 puts the item first and the full length puts it last.
        return WordOfText(s.substr(0, size_t(n)) + FlatTextOf(item) + s.substr(size_t(n)));
    }
    // None is not refused here but goes on to the list branch.
    if (thing != kNoValue && !IsListNode(thing)) {
        BadInput(kRowINSERT, thing);
        return kNoValue;
    }
    if (n > ListLength(thing)) {
        IndexTooBig(thing);
        return kNoValue;
    }
    ListBuilder out;
    CopyFront(out, thing, n);
    out.Add(item);
    // Only the first n cells are copied; those after the item are shared with the input. When n
    // equals the length nothing follows the item.
    if (n < ListLength(thing)) out.Join(ListCellAt(thing, n));
    return out.Finish();
}

LogoRef PrimItem(LogoRef *in) {
    LogoRef thing = in[1];
    int32_t n = WordToInt(in[0], kRowITEM);
    if (!IsNumberWord(in[0], kReportNothing)) return kNoValue;
    if (n < 1 || thing == kNoValue) {
        BadInput(kRowITEM, n < 1 ? in[0] : thing);
        return kNoValue;
    }
    if (IsListNode(thing)) {
        if (n > ListLength(thing)) {
            // Lists and words differ past the end: a list is reported as too short and gives the
            // empty list, a word has its index reported as a bad input and gives none.
            IndexTooBig(thing);
            return EmptyListCell;
        }
        return NodeValue(ListCellAt(thing, n - 1));
    }
    if (!IsWordOrNumber(thing)) {
        BadInput(kRowITEM, thing);
        return kNoValue;
    }
    std::string s = TextOf(thing);
    if (size_t(n) > s.size()) {
        BadInput(kRowITEM, in[0]);
        return kNoValue;
    }
    // Positions start at 1, so ITEM 2 of "abc" takes offset 1, the "b".
    return WordOfText(s.substr(size_t(n) - 1, 1));
}

LogoRef PrimLowerCase(LogoRef *in) { return ChangeCase(in[0], kRowLOWERCASE, LowerChar); }
LogoRef PrimUpperCase(LogoRef *in) { return ChangeCase(in[0], kRowUPPERCASE, UpperChar); }

LogoRef PrimMatch(LogoRef *in) { return MatchOf(in, kRowMATCH); }
LogoRef PrimMatchP(LogoRef *in) {
    LogoRef out = MatchOf(in, kRowMATCHP);
    // MatchOf gives none after some errors and an empty word or list when nothing matched; each of
    // these counts as false.
    return Truth(out != kNoValue && !IsEmptyValue(out));
}

LogoRef PrimSimilarP(LogoRef *in) {
    if (in[1] == kNoValue || in[2] == kNoValue) {
        BadInput(kRowSIMILARP, kNoValue);
        return FalseWord();
    }
    // Lists are compared as flat text, so only the joined characters matter. Both texts get the
    // same options and must then match over their full length.
    std::string a = FlatTextOf(in[1]), b = FlatTextOf(in[2]);
    if (!PrepareMatchText(in[0], a) || !PrepareMatchText(in[0], b)) {
        BadInput(kRowSIMILARP, in[0]);
        return FalseWord();
    }
    return Truth(MatchWildcards(a, b));
}

namespace {
// Gives the rest of thing from the first match on, or the empty value of the same kind. List
// elements are compared with LogoEqual, so numbers match by value; in a word the item is searched
// as a run of characters: "na" in "banana" gives "nana".
LogoRef MemberOf(LogoRef item, LogoRef thing, int row) {
    if (item == kNoValue || thing == kNoValue) {
        BadInput(row, kNoValue);
        return kNoValue;
    }
    if (IsListNode(thing)) {
        if (IsListWithoutElements(thing)) return EmptyListCell;
        for (LogoRef cell = thing; cell != kNoValue; cell = NodeLink(cell))
            if (LogoEqual(NodeValue(cell), item)) return cell;
        return EmptyListCell;
    }
    if (!IsWordOrNumber(thing)) {
        BadInput(row, thing);
        return kNoValue;
    }
    // A list cannot occur inside a word, so this counts as not found and is no error.
    if (!IsWordOrNumber(item)) return EmptyWordCell;
    std::string s = TextOf(thing), what = TextOf(item);
    size_t at = s.find(what);
    return at == std::string::npos ? EmptyWordCell : WordOfText(s.substr(at));
}
} // namespace

LogoRef PrimMember(LogoRef *in) { return MemberOf(in[0], in[1], kRowMEMBER); }
LogoRef PrimMemberP(LogoRef *in) {
    LogoRef out = MemberOf(in[0], in[1], kRowMEMBERP);
    return Truth(out != kNoValue && !IsEmptyValue(out));
}

LogoRef PrimRandomize(LogoRef *in) {
    LogoRef thing = in[0];
    if (thing == kNoValue) return kNoValue;
    if (IsListNode(thing)) {
        // Holds the elements not yet placed. Each round takes one at random and puts it in front
        // of result, so every element is used exactly once and the input list keeps its order.
        std::vector<LogoRef> remaining;
        for (LogoRef cell = IsListWithoutElements(thing) ? kNoValue : thing; cell != kNoValue;
             cell = NodeLink(cell))
            remaining.push_back(NodeValue(cell));
        if (remaining.empty()) return EmptyListCell;
        LogoRef result = kNoValue;
        while (!remaining.empty()) {
            size_t at = size_t(LogoRandom()) % remaining.size();
            LogoRef cell = MakeListNode(remaining[at], result);
            if (cell == kNoValue) return ReleaseCopy(result);
            result = cell;
            remaining.erase(remaining.begin() + long(at));
        }
        return result;
    }
    if (!IsWordOrNumber(thing)) return thing;
    std::string s = TextOf(thing);
    // Swaps each position with a random one. For an empty word the body does not run, so the
    // remainder is never taken by zero.
    for (size_t i = 0; i < s.size(); i++) std::swap(s[i], s[size_t(LogoRandom()) % s.size()]);
    return WordOfText(s);
}

LogoRef PrimRemove(LogoRef *in) {
    LogoRef thing = in[1];
    int32_t n = WordToInt(in[0], kRowREMOVE);
    if (!IsNumberWord(in[0], kReportNothing)) return kNoValue;
    if (n < 1 || thing == kNoValue) {
        BadInput(kRowREMOVE, n < 1 ? in[0] : thing);
        return kNoValue;
    }
    if (IsListNode(thing)) {
        int length = ListLength(thing);
        if (n > length) {
            IndexTooBig(thing);
            return kNoValue;
        }
        ListBuilder out;
        CopyFront(out, thing, n - 1);
        // Cells before position n are copied and those after it shared: REMOVE 2 of [a b c] copies
        // a and links it to the old cell of c. Removing the last element joins none, which Join
        // ignores, and removing the only one leaves the empty list.
        out.Join(NodeLink(ListCellAt(thing, n - 1)));
        return out.Finish();
    }
    if (!IsWordOrNumber(thing)) {
        BadInput(kRowREMOVE, thing);
        return kNoValue;
    }
    std::string s = TextOf(thing);
    if (size_t(n) > s.size()) {
        IndexTooBig(thing);
        return kNoValue;
    }
    s.erase(size_t(n) - 1, 1);
    return WordOfText(s);
}

LogoRef PrimReplace(LogoRef *in) {
    LogoRef item = in[0], thing = in[2];
    int32_t n = WordToInt(in[1], kRowREPLACE);
    if (!IsNumberWord(in[1], kReportNothing)) return kNoValue;
    if (n < 1 || item == kNoValue || thing == kNoValue) {
        BadInput(kRowREPLACE, n < 1 ? in[1] : kNoValue);
        return kNoValue;
    }
    if (IsListNode(thing)) {
        if (n > ListLength(thing)) {
            IndexTooBig(thing);
            return kNoValue;
        }
        // The element is replaced by a new cell between a copied front and the shared rest, so
        // other holders of the list still see the old element.
        ListBuilder out;
        CopyFront(out, thing, n - 1);
        out.Add(item);
        out.Join(NodeLink(ListCellAt(thing, n - 1)));
        return out.Finish();
    }
    if (!IsWordOrNumber(thing)) {
        BadInput(kRowREPLACE, thing);
        return kNoValue;
    }
    std::string s = TextOf(thing), with = FlatTextOf(item);
    // In a word the item overwrites as many characters as it has, and the length stays the same,
    // so it must fit: "xy" at 3 in "abcd" needs 2 + 2 = 4 and gives "abxy", while at 4 it needs 5
    // and is refused. n is at least 1 here, so n - 1 cannot wrap.
    if (size_t(n) - 1 + with.size() > s.size()) {
        IndexTooBig(thing);
        return kNoValue;
    }
    s.replace(size_t(n) - 1, with.size(), with);
    return WordOfText(s);
}

LogoRef PrimUnparse(LogoRef *in) { return WordOfText(FlatTextOf(in[0])); }

LogoRef ListOfValues(const LogoRef *values, int count) {
    ListBuilder out;
    // Each value becomes one element, lists included, where SENTENCE below opens them.
    for (int i = 0; i < count; i++) out.Add(values[i]);
    return out.Finish();
}

LogoRef SentenceOfValues(const LogoRef *values, int count) {
    ListBuilder out;
    for (int i = 0; i < count; i++) {
        LogoRef v = values[i];
        if (v == kNoValue) continue;
        if (!IsListNode(v)) {
            out.Add(v);
            continue;
        }
        if (IsListWithoutElements(v)) continue;
        // Lists are opened one level only: a and [b [c]] give [a b [c]]. None and empty lists add
        // nothing, so with no other values the result is the empty list.
        CopyFront(out, v, ListLength(v));
    }
    return out.Finish();
}

namespace {
// Reports only the first value that is neither word nor number.
bool AreWordsOrNumbers(const LogoRef *values, int count) {
    for (int i = 0; i < count; i++) {
        if (!IsWordOrNumber(values[i])) {
            BadInput(kRowWORD, values[i]);
            return false;
        }
    }
    return true;
}

// An infix operator stands at the cell: the expression goes on after what came before it.
bool IsOperatorAt(LogoRef cell) { return !IsLineExhausted(cell) && IsInfixOperator(NodeValue(cell)); }
} // namespace

// The ordinary WORD, which makes a new word and records nothing for growing in place.
LogoRef WordOfValues(const LogoRef *values, int count) {
    if (!AreWordsOrNumbers(values, count)) return kNoValue;
    return ConcatenateWords(values, count);
}

// WORD as the whole value expression of MAKE of name. It reads its own inputs at cursor, then
// either grows the word the variable already holds or makes a new one and notes it, so that the
// next such MAKE can grow it.
LogoRef PrimWordForMake(LogoRef *cursor, LogoRef name) {
    // The first input is the whole expression :name when it is a single ":" item with no operator after.
    LogoRef firstInput = *cursor;
    // Judged from the source cells before the inputs are read, because reading moves the cursor
    // and leaves only values, which do not show where they came from.
    bool firstIsVariable = !IsLineExhausted(firstInput) && IsVariableWord(NodeValue(firstInput)) &&
                           !IsOperatorAt(NodeLink(firstInput));
    // There is no return between here and the release at the end, so the protections taken
    // meanwhile are dropped on success and failure alike.
    size_t depth = GetProtectDepth();
    InputVector inputs;
    std::vector<LogoRef> &values = inputs.values;
    LogoRef result = kNoValue;
    if (ReadVariableInputs(cursor, kRowWORD, values) &&
        AreWordsOrNumbers(values.data(), int(values.size()))) {
        // The word is the whole of MAKE's value only when no operator takes it on.
        bool wholeValue = !IsOperatorAt(*cursor) && !IsLogoStopAll() && !IsLogoThrowing();
        // MayGrowHeldWord is asked only now that all inputs are read, so each read of the variable
        // has been counted: WORD :w :w has read it twice and must copy. A single input leaves
        // nothing to append.
        if (wholeValue && firstIsVariable && values.size() >= 2 && MayGrowHeldWord(name, values[0])) {
            // Out of space leaves result none and does not fall back to copying. On success the
            // result is the first input's own reference, and GrowHeldWord has already noted it as
            // fresh.
            if (GrowHeldWord(values[0], values.data() + 1, int(values.size()) - 1)) result = values[0];
        } else {
            WordTail tail;
            result = ConcatenateWords(values.data(), int(values.size()), &tail);
            // Noted only when MAKE will store this very word. With an operator after it, the word
            // would be just an operand and the variable would get another value.
            if (wholeValue && result != kNoValue) NoteFreshWord(result, tail);
        }
    }
    ReleaseProtectionsTo(depth);
    return result;
}

// These three take the cursor rather than an array of inputs, since their number of inputs varies.
// CombineInputs is given the row and the routine that combines the values.
LogoRef PrimList(LogoRef *cursor) { return CombineInputs(cursor, kRowLIST, ListOfValues); }
LogoRef PrimSentence(LogoRef *cursor) { return CombineInputs(cursor, kRowSENTENCE, SentenceOfValues); }
LogoRef PrimWord(LogoRef *cursor) { return CombineInputs(cursor, kRowWORD, WordOfValues); }

// Both kinds of handler, those given inputs and those given a cursor, have the same type, so the
// compiler cannot catch a mix-up and the table does not show which is which. PrimWordForMake takes
// a name as well and so cannot be listed here.
void InstallWordListPrimitives() {
    struct Entry {
        int row;
        LogoPrimHandler handler;
    } entries[] = {
        {kRowASCII, PrimAscii},         {kRowBEFOREP, PrimBeforeP},   {kRowBUTFIRST, PrimButFirst},
        {kRowBUTLAST, PrimButLast},     {kRowCHAR, PrimChar},         {kRowCOUNT, PrimCount},
        {kRowEMPTYP, PrimEmptyP},       {kRowEQUALP, PrimEqualP},     {kRowFIRST, PrimFirst},
        {kRowFLOATP, PrimFloatP},       {kRowFPUT, PrimFput},         {kRowINSERT, PrimInsert},
        {kRowINTEGERP, PrimIntegerP},   {kRowITEM, PrimItem},         {kRowLAST, PrimLast},
        {kRowLIST, PrimList},           {kRowLISTP, PrimListP},       {kRowLOWERCASE, PrimLowerCase},
        {kRowLPUT, PrimLput},           {kRowMATCH, PrimMatch},       {kRowMATCHP, PrimMatchP},
        {kRowMEMBER, PrimMember},       {kRowMEMBERP, PrimMemberP},   {kRowNUMBERP, PrimNumberP},
        {kRowRANDOMIZE, PrimRandomize}, {kRowREMOVE, PrimRemove},     {kRowREPLACE, PrimReplace},
        {kRowSENTENCE, PrimSentence},   {kRowSIMILARP, PrimSimilarP}, {kRowUNPARSE, PrimUnparse},
        {kRowUPPERCASE, PrimUpperCase}, {kRowWORD, PrimWord},         {kRowWORDP, PrimWordP},
    };
    for (const Entry &e : entries) SetPrimitiveHandler(e.row, e.handler);
}
