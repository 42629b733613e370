// QuillLogo node store: every value (number, word, list) and every structure of the interpreter is built
// from one kind of 10-byte cell, the LogoNode. Cells come in blocks of 1000 from the heap and are kept until
// QuillLogo stops; free cells are threaded through their link field, a run of free cells side by side
// counted in its first cell and linked on from its last, so that a word can take a run at a time. A value is
// named by a LogoRef, a 32-bit cell number (block x 1000 + slot + 1), never by a machine address; 0 is "no
// value", distinct from the empty list and the empty word. The three fixed cells (empty list, empty word,
// 0.0) live outside the pool and have numbers of their own at the top of the range.
//
// A word is a chain of word cells holding four characters each; a cell that is not full has a 0 after its
// last character. Characters are Mac Roman and never 0. A list is a chain of list cells, one per element.
//
// Cells handed out by NewNode carry the protect bit (0x40) until UnprotectNode reaches them: a value under
// construction is never swept. See collector.h for protection and the collector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using LogoRef = uint32_t;
constexpr LogoRef kNoValue = 0;

// The fixed cells.
constexpr LogoRef EmptyListCell = 0xFFFFFFFD; // list cell with no element and no link
constexpr LogoRef EmptyWordCell = 0xFFFFFFFE; // word cell whose first character is 0
constexpr LogoRef ZeroFloatCell = 0xFFFFFFFF; // the float 0.0, given where an expression is missing
constexpr LogoRef kFirstFixedCell = EmptyListCell;

// Flag bits; 0 means the cell is free. A live cell has exactly one of the four kinds.
constexpr uint8_t kNodeList = 0x01, kNodeWord = 0x02, kNodeFloat = 0x04, kNodeInt = 0x08,
                  kNodeKindMask = 0x0F;
// The collector's mark (0x80) is kept in a bitmap beside the pool (see the marks below), so a collection
// never writes a live cell; the bit stays clear in every cell.
constexpr uint8_t kNodeProtected = 0x40, kNodeMark = 0x80;

// One cell, packed: flags, a spare byte, link and value in machine byte order. In a list cell the link is
// the rest of the list and the value the element; in a word cell the link is the next cell and the value
// four characters; an integer keeps its value in the link; a float its low half in the link and its high
// half in the value; a free cell links to the next free cell.
struct LogoNode {
    uint8_t flags;
    uint8_t spare;
    uint8_t link[4];
    uint8_t value[4];
};
static_assert(sizeof(LogoNode) == 10, "cells are 10 bytes");

constexpr int kNodesPerBlock = 1000;
struct NodeBlock {
    uint32_t previous; // the number (1-based) of the block allocated before this one; 0 for the first
    LogoNode cells[kNodesPerBlock];
};

// The cell a reference names; the reference must be a pool cell or a fixed cell.
extern NodeBlock **gLogoNodeBlocks;
extern int gLogoNodeBlockCount;
extern LogoNode gLogoFixedCells[3];
inline LogoNode *NodeAt(LogoRef ref) {
    if (ref >= kFirstFixedCell) return &gLogoFixedCells[ref - kFirstFixedCell];
    uint32_t index = ref - 1;
    return &gLogoNodeBlocks[index / kNodesPerBlock]->cells[index % kNodesPerBlock];
}
inline uint32_t ReadNodeField(const uint8_t *field) {
    uint32_t v;
    std::memcpy(&v, field, 4);
    return v;
}
inline void WriteNodeField(uint8_t *field, uint32_t v) { std::memcpy(field, &v, 4); }
// Asks for the memory of the cell `ahead` places after node, which need not exist (nothing is read).
inline void PrefetchCellsAhead(const LogoNode *node, int ahead) {
    __builtin_prefetch(
        reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(node) + ahead * sizeof(LogoNode)));
}

inline uint8_t NodeKind(LogoRef v) { return v == kNoValue ? 0 : NodeAt(v)->flags & kNodeKindMask; }
inline LogoRef NodeLink(LogoRef v) { return ReadNodeField(NodeAt(v)->link); }
inline LogoRef NodeValue(LogoRef v) { return ReadNodeField(NodeAt(v)->value); }
inline void SetNodeLink(LogoRef v, LogoRef link) { WriteNodeField(NodeAt(v)->link, link); }
inline void SetNodeValue(LogoRef v, LogoRef value) { WriteNodeField(NodeAt(v)->value, value); }
inline const uint8_t *NodeChars(LogoRef v) { return NodeAt(v)->value; } // the four characters of a word cell

// The store
int InitNodeStore(); // 1; 0 after error 60 when the first block cannot be had
int AddNodeBlock();  // 1, or 0 with the pool unchanged
void FreeNodeStore();
bool IsNodeStoreReady();
LogoRef NewNode(); // a protected cell without a kind, link and value 0; none after error 23
inline int CountNodeBlocks() { return gLogoNodeBlockCount; } // blocks in the pool
uint32_t CountFreeNodes();                                   // cells on the free list
// Tests: the pool grows to at most this many blocks (0: no limit).
void SetNodeBlockLimit(int blocks);
// The marks of a collection: one bit per cell, the cells of block b at bits b x kMarkBitsPerBlock + slot.
// The bits after a block's last cell are always set, so no run of unmarked cells crosses a block's edge.
constexpr int kMarkWordsPerBlock = (kNodesPerBlock + 63) / 64;
constexpr int kMarkBitsPerBlock = 64 * kMarkWordsPerBlock;
// The free list becomes every cell left unmarked, in cell order, a run of cells side by side at a time: the
// first cell of a run holds flags 0 and the run's length, the last its link to the next run. With everyCell
// every cell freed gets flags 0 and its place in the list; without it the cells between keep what they held
// until they are handed out, which overwrites them.
void SweepUnmarkedNodes(const uint64_t *marks, bool everyCell);
// The record of the cells that may carry the protect bit: every cell handed out protected since the last
// collection, and every cell the last collection found protected. A cell gets the bit only from NewNode or
// the word writer, which note it here, or through NoteProtectedCell.
void NoteProtectedCell(LogoRef cell);
// Calls visit for every cell of the pool that carries the protect bit (once each, or more when the cell was
// noted more than once), and keeps only those in the record.
void VisitProtectedCells(void (*visit)(LogoRef cell));
// Tests: the record is lost, as when memory for it fails, so the next visit looks at every cell of the pool.
void LoseProtectedCellRecord();

// Kinds
inline bool IsListNode(LogoRef v) { return NodeKind(v) == kNodeList; }
inline bool IsWordNode(LogoRef v) { return NodeKind(v) == kNodeWord; }
inline bool IsIntNode(LogoRef v) { return NodeKind(v) == kNodeInt; }
inline bool IsFloatNode(LogoRef v) { return NodeKind(v) == kNodeFloat; }
inline bool IsNumberNode(LogoRef v) { return IsIntNode(v) || IsFloatNode(v); }
bool IsEmptyList(LogoRef v);    // a list cell with neither element nor link
bool IsEmptyWord(LogoRef v);    // a word cell whose first character is 0
bool IsVariableWord(LogoRef v); // a word whose first character is ":"
int32_t NodeInt(LogoRef v);     // an integer cell's value
double NodeFloat(LogoRef v);    // a float cell's value

// Lists: a new protected list cell (flags 0x41) holding element, followed by rest; none after error 23.
LogoRef MakeListNode(LogoRef element, LogoRef rest);

// Numbers: new protected cells (0x48, 0x44); none after error 23.
LogoRef MakeIntNode(int32_t value);
LogoRef MakeFloatNode(double value);

// Words. The characters of a word are read cell by cell up to the first 0 or the end of the chain.
LogoRef MakeWord(const char *text);            // null: EmptyWordCell; "": a one-cell empty word
LogoRef PStringToWord(const uint8_t *pstring); // the same from a length-prefixed string
LogoRef MakeWordFromChars(const uint8_t *chars, size_t count); // 0 bytes are left out
char *WordToCString(LogoRef word);      // heap text (FreeLogoText); none gives ""; a number its printed form
LogoRef NumberToWord(LogoRef v);        // a number as the word of its printed form; other values as they are
LogoRef WordButFirstChar(LogoRef word); // EmptyWordCell when nothing is left
// The last cell of a word and the characters it holds (1..4; 0 only in the one cell of an empty word).
struct WordTail {
    LogoRef last;
    int used;
};
// One new word of the characters of words and numbers (numbers by their printed form), in order; none
// when a cell cannot be had. Whole cells are copied while the new word ends on a cell boundary. The new
// word's last cell goes to tail when asked.
LogoRef ConcatenateWords(const LogoRef *values, int count, WordTail *tail = nullptr);
// Appends the characters of words and numbers to word in place, from its last cell `tail` (which moves on).
// Only for a word that no holder but the caller's can see. False, with the word as it was, when a cell
// cannot be had (error 23).
bool AppendToWord(LogoRef word, WordTail &tail, const LogoRef *values, int count);
// Grows each time free cells may have been handed out again (a sweep, a new store): a cell number kept
// across a change of this count may name another value now.
uint32_t CountCellReuses();
size_t WordLength(LogoRef word);
int WordFirstChar(LogoRef word); // -1 for an empty word or a value that is no word

// Reading a word's characters one by one: NextWordCharOf gives -1 after the last.
struct WordCursor {
    LogoRef cell;
    int index;
};
inline WordCursor StartWordCursor(LogoRef word) { return {IsWordNode(word) ? word : kNoValue, 0}; }
int NextWordCharOf(WordCursor &cursor);

// The word builder of the reader and of every primitive that assembles a word character by character.
// A 0 character is left out. When no cell can be had, error 23 is raised once and later characters dropped.
void BeginWord();
void AppendWordChar(uint8_t c);
LogoRef FinishWord(); // the chain (protected cells); an empty word when no character came
struct WordBuilderState {
    LogoRef first, last;
    int used; // characters in the last cell
    bool failed;
};
WordBuilderState SaveWordBuilder();
void RestoreWordBuilder(const WordBuilderState &state);

// Truth and comparison
bool IsTrue(LogoRef v);  // the TRUE word, or a word equal to it ignoring case
bool IsFalse(LogoRef v); // the same for FALSE
LogoRef TrueWord();
LogoRef FalseWord();
LogoRef EndWord();
// -1, 0, 1: characters upper-cased, compared as signed bytes; a prefix is less. A number compares by its
// printed form; a list or none is equal only to itself.
int CompareWords(LogoRef a, LogoRef b);
int CompareAndShareWord(LogoRef *a, LogoRef b);  // on 0, *a becomes b
bool SameWordIgnoringCase(LogoRef a, LogoRef b); // CompareWords(a, b) == 0, a cell at a time for words

// Inputs. `who` names who reports a failure: a primitive row (1..370) reports error 41 naming the row (29
// when there is no value at all); kReportMath reports error 74; kReportNothing reports nothing. Row 0 cannot
// be named this way, so the handler of row 0 reports through kReportMath.
constexpr int kReportNothing = 0;
constexpr int kReportMath = -1;
bool RequireWord(LogoRef v, int row); // none: error 29; not a word: error 41
bool IsNumberWord(LogoRef v, int who);
int32_t WordToInt(LogoRef v, int who);  // 0 when no number
double WordToFloat(LogoRef v, int who); // 0.0 when no number
