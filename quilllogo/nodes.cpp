// QuillLogo node store: the pool of cells, the free list, the constructors of numbers, words and list cells,
// the word builder, and the conversions and comparisons of words that every primitive uses. Blocks are kept
// in a table by number so that a cell number leads to its cell; the table grows as blocks are added.
#include "quilllogo/nodes.h"

#include "quilllogo/collector.h"
#include "quilllogo/errors.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/primitives.h"
#include "quilllogo/text_routines.h"
#include "quilllogo/value_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

NodeBlock **gLogoNodeBlocks = nullptr;
int gLogoNodeBlockCount = 0;
LogoNode gLogoFixedCells[3];

namespace {

constexpr int kOutOfSpace = 23;
constexpr int kNoMemoryForLogo = 60;
constexpr int kNotEnoughInputs = 29;
constexpr int kDoesntLike = 41;
constexpr int kMathDoesntLike = 74;
constexpr UINT kTrueString = 8156, kFalseString = 8157, kEndString = 8158;
// Cell numbers stay below the fixed cells.
constexpr int kMaxBlocks = int((kFirstFixedCell - 1) / kNodesPerBlock);
// A collection that leaves less than two thirds of the pool free also grows the pool until two thirds are
// free: the pool grows in proportion to what a program keeps, so a collection (whose cost is the pool's
// size) comes only after twice as many new cells as the program keeps, however much that is.
constexpr uint64_t kFreeShareNumerator = 4, kFreeShareDenominator = 5;

int gBlockCapacity = 0;
int gBlockLimit = 0;
// Free cells are taken from the region first: a run of free cells side by side, handed out in order without
// reading them. When it is used up, the run at the head of the free list becomes the region and the list goes
// on from that run's last cell. gFreeCount counts the region too.
LogoRef gFreeHead = kNoValue;
uint32_t gFreeCount = 0;
LogoRef gRegionNext = kNoValue;
LogoNode *gRegionNode = nullptr;
uint32_t gRegionLeft = 0;
bool gReady = false;
uint32_t gCellReuses = 0;

WordBuilderState gBuilder = {kNoValue, kNoValue, 0, false};

void InitFixedCells() {
    std::memset(gLogoFixedCells, 0, sizeof gLogoFixedCells);
    gLogoFixedCells[EmptyListCell - kFirstFixedCell].flags = kNodeList;
    gLogoFixedCells[EmptyWordCell - kFirstFixedCell].flags = kNodeWord;
    gLogoFixedCells[ZeroFloatCell - kFirstFixedCell].flags = kNodeFloat; // all bits 0 is 0.0
}

// How many cells from `cell` on lie side by side in its block; a fixed cell stands alone.
inline uint32_t CellsToBlockEnd(LogoRef cell) {
    if (cell >= kFirstFixedCell) return 1;
    return kNodesPerBlock - (cell - 1) % kNodesPerBlock;
}

// The free cells in a row from the free cell `cell` (at `node`): side by side in its block, each linked to
// the next. The sweep and a new block leave that count in each free cell's value, which a free cell does not
// otherwise use; cells are only ever taken from the head, so the count of every cell still free stays true.
inline uint32_t FreeRunAt(LogoRef cell, const LogoNode *node) {
    uint32_t run = ReadNodeField(node->value);
    return run == 0 ? 1 : std::min(run, CellsToBlockEnd(cell));
}

void EmptyRegion() {
    gRegionNext = kNoValue;
    gRegionNode = nullptr;
    gRegionLeft = 0;
}

// The run at the head of the free list becomes the region; false when the free list is empty.
bool RefillRegion() {
    if (gFreeHead == kNoValue) return false;
    LogoNode *node = NodeAt(gFreeHead);
    uint32_t run = FreeRunAt(gFreeHead, node);
    gRegionNext = gFreeHead;
    gRegionNode = node;
    gRegionLeft = run;
    gFreeHead = ReadNodeField(node[run - 1].link);
    return true;
}

// Gives up the first n cells of the region, which the caller has taken.
inline void TakeFromRegion(uint32_t n) {
    gRegionNext += n;
    gRegionNode += n;
    gRegionLeft -= n;
    gFreeCount -= n;
}

// The record of protected cells (see VisitProtectedCells).
struct CellSpan {
    LogoRef first;
    uint32_t count;
};
// The spans noted, and the span still growing: cells handed out one after another from the region are
// mostly side by side, so most cells only lengthen it.
CellSpan *gSpans = nullptr, *gSpareSpans = nullptr;
size_t gSpanCount = 0, gSpanCapacity = 0;
LogoRef gOpenSpanFirst = kNoValue, gOpenSpanEnd = kNoValue;
// A span could not be kept: the record no longer holds every protected cell, and the next visit looks at
// every cell of the pool instead.
bool gRecordIncomplete = false;

// Both span tables to `capacity` entries; false, with the tables as they were, when memory fails.
bool GrowSpans(size_t capacity) {
    auto *spans = static_cast<CellSpan *>(std::realloc(gSpans, capacity * sizeof(CellSpan)));
    if (spans == nullptr) return false;
    gSpans = spans;
    auto *spare = static_cast<CellSpan *>(std::realloc(gSpareSpans, capacity * sizeof(CellSpan)));
    if (spare == nullptr) return false;
    gSpareSpans = spare;
    gSpanCapacity = capacity;
    return true;
}

// Keeps only the spans' cells that still carry the protect bit, calling visit for each (when given).
void FilterSpans(void (*visit)(LogoRef cell)) {
    size_t kept = 0;
    LogoRef keptEnd = kNoValue;
    for (size_t i = 0; i < gSpanCount; i++) {
        LogoRef cell = gSpans[i].first;
        for (uint32_t n = 0; n < gSpans[i].count; n++, cell++) {
            if (!(NodeAt(cell)->flags & kNodeProtected)) continue;
            if (visit != nullptr) visit(cell);
            if (kept > 0 && cell == keptEnd) {
                gSpareSpans[kept - 1].count++;
            } else if (kept < gSpanCapacity || GrowSpans(gSpanCapacity * 2)) {
                gSpareSpans[kept++] = {cell, 1};
            } else {
                gRecordIncomplete = true; // the cell is still visited, and the next visit looks at every cell
                continue;
            }
            keptEnd = cell + 1;
        }
    }
    std::swap(gSpans, gSpareSpans);
    gSpanCount = kept;
}

// Room for one more span; a record grown large is first rid of the cells given up since.
bool MakeSpanRoom() {
    if (gSpanCount < gSpanCapacity) return true;
    if (gSpanCapacity >= 4096) {
        FilterSpans(nullptr);
        if (gSpanCount < gSpanCapacity / 2) return true;
    }
    return GrowSpans(gSpanCapacity ? gSpanCapacity * 2 : 256);
}

void CloseOpenSpan() {
    if (gOpenSpanEnd == gOpenSpanFirst) return;
    if (MakeSpanRoom())
        gSpans[gSpanCount++] = {gOpenSpanFirst, gOpenSpanEnd - gOpenSpanFirst};
    else
        gRecordIncomplete = true;
    gOpenSpanFirst = gOpenSpanEnd = kNoValue;
}

[[gnu::noinline]] void StartOpenSpan(LogoRef cell) {
    CloseOpenSpan();
    gOpenSpanFirst = cell;
    gOpenSpanEnd = cell + 1;
}

inline void NoteFreshCell(LogoRef cell) {
    if (cell == gOpenSpanEnd) // never 0: a cell is never none
        gOpenSpanEnd++;
    else
        StartOpenSpan(cell);
}

void ForgetProtectedCells() {
    std::free(gSpans);
    std::free(gSpareSpans);
    gSpans = gSpareSpans = nullptr;
    gSpanCount = gSpanCapacity = 0;
    gOpenSpanFirst = gOpenSpanEnd = kNoValue;
    gRecordIncomplete = false;
}

LogoRef TakeFreeNode() {
    if (gRegionLeft == 0 && !RefillRegion()) return kNoValue;
    LogoRef cell = gRegionNext;
    LogoNode *node = gRegionNode;
    TakeFromRegion(1);
    NoteFreshCell(cell);
    node->flags = kNodeProtected;
    node->spare = 0;
    WriteNodeField(node->link, 0);
    WriteNodeField(node->value, 0);
    return cell;
}

// A word from characters, four to a cell; 0 bytes are left out. Cells made before a failure are released.
LogoRef BuildWord(const uint8_t *chars, size_t count) {
    LogoRef first = kNoValue, last = kNoValue;
    int used = 4;
    for (size_t i = 0; i < count; i++) {
        if (chars[i] == 0) continue;
        if (used == 4) {
            LogoRef cell = NewNode();
            if (cell == kNoValue) {
                for (LogoRef c = first; c != kNoValue; c = NodeLink(c)) NodeAt(c)->flags = 0;
                return kNoValue;
            }
            NodeAt(cell)->flags = kNodeProtected | kNodeWord;
            if (last == kNoValue)
                first = cell;
            else
                SetNodeLink(last, cell);
            last = cell;
            used = 0;
        }
        NodeAt(last)->value[used++] = chars[i];
    }
    if (first == kNoValue) {
        first = NewNode();
        if (first == kNoValue) return kNoValue;
        NodeAt(first)->flags = kNodeProtected | kNodeWord;
    }
    return first;
}

LogoRef MakeFixedWord(UINT id, const char *fallback) {
    const char *text = GetLogoString(id);
    LogoRef word = MakeWord(*text ? text : fallback);
    UnprotectNode(word); // a root from now on
    return word;
}

// The characters of a word into a buffer (at most capacity - 1 and a 0); a leading quotation mark is
// skipped when asked. Returns false when the word is longer than the buffer holds.
bool CopyWordChars(LogoRef word, char *buffer, size_t capacity, bool skipQuote) {
    WordCursor cursor = StartWordCursor(word);
    size_t n = 0;
    int c = NextWordCharOf(cursor);
    if (skipQuote && c == '"') c = NextWordCharOf(cursor);
    for (; c >= 0; c = NextWordCharOf(cursor)) {
        if (n + 1 >= capacity) {
            buffer[n] = 0;
            return false;
        }
        buffer[n++] = char(c);
    }
    buffer[n] = 0;
    return true;
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Reports a value that is no number, as `who` asks.
void ReportNoNumber(LogoRef v, int who) {
    if (who == kReportNothing) return;
    if (v == kNoValue) {
        if (who == kReportMath)
            LogoError(kMathDoesntLike, kNoValue, v);
        else
            LogoError(kNotEnoughInputs, GetPrimitiveNameWord(who), kNoValue);
        return;
    }
    if (who == kReportMath)
        LogoError(kMathDoesntLike, kNoValue, v);
    else
        LogoError(kDoesntLike, GetPrimitiveNameWord(who), v);
}

// The power of ten of a number text's first significant digit, roughly: above 0 the number is large.
long DecimalExponentOf(const char *text) {
    const char *p = text[0] == '-' ? text + 1 : text;
    long position = 0;
    bool seenPoint = false, seenDigit = false;
    for (; *p && *p != 'e' && *p != 'E'; p++) {
        if (*p == '.') {
            seenPoint = true;
        } else if (*p != '0' || seenDigit) {
            if (!seenDigit && seenPoint) position--; // the first significant digit after the point
            seenDigit = true;
            if (!seenPoint) position++;
        } else if (seenPoint) {
            position--;
        }
    }
    long exponent = (*p == 'e' || *p == 'E') ? std::strtol(p + 1, nullptr, 10) : 0;
    return position + exponent;
}

// The characters of a number word for conversion: at most 400, enough for any double's digits.
constexpr size_t kNumberTextCapacity = 401;

} // namespace

// ---- the store

int InitNodeStore() {
    if (gReady) FreeNodeStore();
    gCellReuses++;
    gFreeHead = kNoValue;
    gFreeCount = 0;
    EmptyRegion();
    gLogoNodeBlockCount = 0;
    InitFixedCells();
    ClearLogoRoots();
    ResetProtectStack();
    ForgetProtectedCells();
    gBuilder = {kNoValue, kNoValue, 0, false};
    if (!AddNodeBlock()) {
        LogoError(kNoMemoryForLogo, kNoValue, kNoValue);
        return 0;
    }
    gReady = true;
    LogoRoots &roots = GetLogoRoots();
    roots.trueWord = MakeFixedWord(kTrueString, "TRUE");
    roots.falseWord = MakeFixedWord(kFalseString, "FALSE");
    roots.endWord = MakeFixedWord(kEndString, "END");
    return 1;
}

int AddNodeBlock() {
    if (gLogoNodeBlockCount >= kMaxBlocks) return 0;
    if (gBlockLimit > 0 && gLogoNodeBlockCount >= gBlockLimit) return 0;
    if (gLogoNodeBlockCount == gBlockCapacity) {
        int capacity = gBlockCapacity ? gBlockCapacity * 2 : 16;
        auto *table =
            static_cast<NodeBlock **>(std::realloc(gLogoNodeBlocks, sizeof(NodeBlock *) * capacity));
        if (table == nullptr) return 0;
        gLogoNodeBlocks = table;
        gBlockCapacity = capacity;
    }
    auto *block = static_cast<NodeBlock *>(std::calloc(1, sizeof(NodeBlock)));
    if (block == nullptr) return 0;
    block->previous = uint32_t(gLogoNodeBlockCount); // the number of the block before, 0 for none
    gLogoNodeBlocks[gLogoNodeBlockCount] = block;
    LogoRef first = LogoRef(gLogoNodeBlockCount) * kNodesPerBlock + 1;
    gLogoNodeBlockCount++;
    for (int i = 0; i < kNodesPerBlock; i++) {
        WriteNodeField(block->cells[i].link, first + i + 1);
        WriteNodeField(block->cells[i].value, uint32_t(kNodesPerBlock - i)); // free cells in a row from here
    }
    WriteNodeField(block->cells[kNodesPerBlock - 1].link, gFreeHead);
    gFreeHead = first;
    gFreeCount += kNodesPerBlock;
    return 1;
}

void FreeNodeStore() {
    for (int i = 0; i < gLogoNodeBlockCount; i++) std::free(gLogoNodeBlocks[i]);
    std::free(gLogoNodeBlocks);
    gLogoNodeBlocks = nullptr;
    gLogoNodeBlockCount = gBlockCapacity = 0;
    gFreeHead = kNoValue;
    gFreeCount = 0;
    EmptyRegion();
    gReady = false;
    gBuilder = {kNoValue, kNoValue, 0, false};
    ClearLogoRoots();
    ResetProtectStack();
    ForgetProtectedCells();
}

bool IsNodeStoreReady() { return gReady; }

LogoRef NewNode() {
    if (gLogoNodeBlockCount == 0) {
        LogoError(kOutOfSpace, kNoValue, kNoValue);
        return kNoValue;
    }
    LogoRef cell = TakeFreeNode();
    if (cell != kNoValue) return cell;
    if (CollectNodesForNewCells()) {
        while (uint64_t(gFreeCount) * kFreeShareDenominator <
               uint64_t(gLogoNodeBlockCount) * kNodesPerBlock * kFreeShareNumerator)
            if (!AddNodeBlock()) break;
        cell = TakeFreeNode();
        if (cell != kNoValue) return cell;
    }
    if (AddNodeBlock()) return TakeFreeNode();
    LogoError(kOutOfSpace, kNoValue, kNoValue);
    return kNoValue;
}

uint32_t CountFreeNodes() { return gFreeCount; }
uint32_t CountCellReuses() { return gCellReuses; }
void SetNodeBlockLimit(int blocks) { gBlockLimit = blocks; }

namespace {
// The next bit at or after `from` among a block's mark words that is set (wanted true) or clear; the
// block's words end with set bits, so a search for a set bit always ends inside them.
inline int NextMarkBit(const uint64_t *words, int from, bool wanted) {
    int w = from >> 6;
    uint64_t bits = (wanted ? words[w] : ~words[w]) & (~uint64_t(0) << (from & 63));
    while (bits == 0) {
        if (++w == kMarkWordsPerBlock) return kMarkBitsPerBlock;
        bits = wanted ? words[w] : ~words[w];
    }
    return w * 64 + std::countr_zero(bits);
}
} // namespace

void SweepUnmarkedNodes(const uint64_t *marks, bool everyCell) {
    gCellReuses++;
    EmptyRegion();
    LogoRef head = kNoValue;
    uint8_t *previousLink = nullptr; // the link of the last cell of the run before
    uint32_t count = 0;
    for (int b = 0; b < gLogoNodeBlockCount; b++) {
        LogoNode *cells = gLogoNodeBlocks[b]->cells;
        LogoRef first = LogoRef(b) * kNodesPerBlock + 1;
        const uint64_t *words = marks + size_t(b) * kMarkWordsPerBlock;
        for (int start = NextMarkBit(words, 0, false); start < kNodesPerBlock;
             start = NextMarkBit(words, start, false)) {
            int end = NextMarkBit(words, start, true); // cells start..end - 1 are free
            LogoRef run = first + LogoRef(start);
            if (previousLink != nullptr)
                WriteNodeField(previousLink, run);
            else
                head = run;
            if (everyCell) {
                // each cell freed says how many follow it in the run, itself included, and links to the next
                for (int k = start; k < end; k++) {
                    cells[k].flags = 0;
                    WriteNodeField(cells[k].link, first + LogoRef(k) + 1);
                    WriteNodeField(cells[k].value, uint32_t(end - k));
                }
            } else {
                cells[start].flags = 0;
                WriteNodeField(cells[start].value, uint32_t(end - start));
            }
            previousLink = cells[end - 1].link;
            count += uint32_t(end - start);
            start = end;
        }
    }
    if (previousLink != nullptr) WriteNodeField(previousLink, kNoValue);
    gFreeHead = head;
    gFreeCount = count;
}

void NoteProtectedCell(LogoRef cell) { NoteFreshCell(cell); }

void LoseProtectedCellRecord() {
    gSpanCount = 0;
    gOpenSpanFirst = gOpenSpanEnd = kNoValue;
    gRecordIncomplete = true;
}

void VisitProtectedCells(void (*visit)(LogoRef cell)) {
    CloseOpenSpan();
    if (!gRecordIncomplete) {
        FilterSpans(visit);
        return;
    }
    // Look at every cell and note again the ones protected.
    gRecordIncomplete = false;
    gSpanCount = 0;
    for (int b = 0; b < gLogoNodeBlockCount; b++) {
        LogoRef first = LogoRef(b) * kNodesPerBlock + 1;
        for (int i = 0; i < kNodesPerBlock; i++) {
            if (!(gLogoNodeBlocks[b]->cells[i].flags & kNodeProtected)) continue;
            visit(first + LogoRef(i));
            NoteFreshCell(first + LogoRef(i));
        }
    }
    CloseOpenSpan();
}

// ---- kinds and numbers

bool IsEmptyList(LogoRef v) { return IsListNode(v) && NodeValue(v) == kNoValue && NodeLink(v) == kNoValue; }

bool IsEmptyWord(LogoRef v) { return IsWordNode(v) && NodeChars(v)[0] == 0; }

bool IsVariableWord(LogoRef v) { return IsWordNode(v) && NodeChars(v)[0] == ':'; }

int32_t NodeInt(LogoRef v) { return int32_t(NodeLink(v)); }

double NodeFloat(LogoRef v) {
    uint64_t bits = (uint64_t(NodeValue(v)) << 32) | NodeLink(v);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

LogoRef MakeListNode(LogoRef element, LogoRef rest) {
    LogoRef cell = NewNode();
    if (cell == kNoValue) return kNoValue;
    NodeAt(cell)->flags = kNodeProtected | kNodeList;
    SetNodeValue(cell, element);
    SetNodeLink(cell, rest);
    return cell;
}

LogoRef MakeIntNode(int32_t value) {
    LogoRef cell = NewNode();
    if (cell == kNoValue) return kNoValue;
    NodeAt(cell)->flags = kNodeProtected | kNodeInt;
    SetNodeLink(cell, uint32_t(value));
    return cell;
}

LogoRef MakeFloatNode(double value) {
    LogoRef cell = NewNode();
    if (cell == kNoValue) return kNoValue;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    NodeAt(cell)->flags = kNodeProtected | kNodeFloat;
    SetNodeLink(cell, uint32_t(bits));
    SetNodeValue(cell, uint32_t(bits >> 32));
    return cell;
}

// ---- words

LogoRef MakeWord(const char *text) {
    if (text == nullptr) return EmptyWordCell;
    return BuildWord(reinterpret_cast<const uint8_t *>(text), std::strlen(text));
}

LogoRef PStringToWord(const uint8_t *pstring) {
    if (pstring == nullptr) return EmptyWordCell;
    return BuildWord(pstring + 1, pstring[0]);
}

LogoRef MakeWordFromChars(const uint8_t *chars, size_t count) { return BuildWord(chars, count); }

int NextWordCharOf(WordCursor &cursor) {
    while (cursor.cell != kNoValue) {
        if (cursor.index < 4) {
            uint8_t c = NodeChars(cursor.cell)[cursor.index];
            if (c == 0) {
                cursor.cell = kNoValue;
                return -1;
            }
            cursor.index++;
            return c;
        }
        cursor.cell = NodeLink(cursor.cell);
        cursor.index = 0;
        if (cursor.cell != kNoValue && !IsWordNode(cursor.cell)) cursor.cell = kNoValue;
    }
    return -1;
}

size_t WordLength(LogoRef word) {
    WordCursor cursor = StartWordCursor(word);
    size_t n = 0;
    while (NextWordCharOf(cursor) >= 0) n++;
    return n;
}

int WordFirstChar(LogoRef word) {
    WordCursor cursor = StartWordCursor(word);
    return NextWordCharOf(cursor);
}

char *WordToCString(LogoRef word) {
    const char *number = nullptr;
    size_t length = 0;
    if (IsNumberNode(word)) {
        number = NumberToText(word);
        length = std::strlen(number);
    } else {
        length = WordLength(word);
    }
    char *text = static_cast<char *>(std::malloc(length + 1));
    if (text == nullptr) {
        LogoError(kOutOfSpace, kNoValue, kNoValue);
        return LogoEmptyText();
    }
    if (number != nullptr) {
        std::memcpy(text, number, length + 1);
    } else {
        CopyWordChars(word, text, length + 1, false);
    }
    return text;
}

LogoRef NumberToWord(LogoRef v) {
    if (!IsNumberNode(v)) return v;
    return MakeWord(NumberToText(v));
}

LogoRef WordButFirstChar(LogoRef word) {
    WordCursor cursor = StartWordCursor(word);
    if (NextWordCharOf(cursor) < 0 || NextWordCharOf(cursor) < 0) return EmptyWordCell;
    cursor = StartWordCursor(word);
    NextWordCharOf(cursor);
    WordBuilderState saved = SaveWordBuilder();
    BeginWord();
    for (int c = NextWordCharOf(cursor); c >= 0; c = NextWordCharOf(cursor)) AppendWordChar(uint8_t(c));
    bool failed = gBuilder.failed;
    LogoRef result = FinishWord();
    RestoreWordBuilder(saved);
    if (failed) {
        for (LogoRef c = result; c != kNoValue; c = NodeLink(c)) NodeAt(c)->flags = 0;
        return kNoValue;
    }
    return result;
}

// ---- the word builder

void BeginWord() { gBuilder = {kNoValue, kNoValue, 0, false}; }

void AppendWordChar(uint8_t c) {
    if (c == 0 || gBuilder.failed) return;
    if (gBuilder.last == kNoValue || gBuilder.used == 4) {
        LogoRef cell = NewNode();
        if (cell == kNoValue) {
            gBuilder.failed = true; // NewNode raised error 23
            return;
        }
        NodeAt(cell)->flags = kNodeProtected | kNodeWord;
        if (gBuilder.last == kNoValue)
            gBuilder.first = cell;
        else
            SetNodeLink(gBuilder.last, cell);
        gBuilder.last = cell;
        gBuilder.used = 0;
    }
    NodeAt(gBuilder.last)->value[gBuilder.used++] = c;
}

LogoRef FinishWord() {
    if (gBuilder.first == kNoValue && !gBuilder.failed) {
        LogoRef cell = NewNode();
        if (cell != kNoValue) NodeAt(cell)->flags = kNodeProtected | kNodeWord;
        gBuilder.first = gBuilder.last = cell;
    }
    LogoRef word = gBuilder.first;
    gBuilder = {kNoValue, kNoValue, 0, false};
    return word;
}

WordBuilderState SaveWordBuilder() { return gBuilder; }
void RestoreWordBuilder(const WordBuilderState &state) { gBuilder = state; }

// ---- truth and comparison

LogoRef TrueWord() { return GetLogoRoots().trueWord; }
LogoRef FalseWord() { return GetLogoRoots().falseWord; }
LogoRef EndWord() { return GetLogoRoots().endWord; }

bool IsTrue(LogoRef v) {
    LogoRef t = TrueWord();
    if (v == kNoValue || t == kNoValue) return false;
    return v == t || (IsWordNode(v) && CompareWords(v, t) == 0);
}

bool IsFalse(LogoRef v) {
    LogoRef f = FalseWord();
    if (v == kNoValue || f == kNoValue) return false;
    return v == f || (IsWordNode(v) && CompareWords(v, f) == 0);
}

namespace {
// The characters of a word, or the printed form of a number.
struct CharSource {
    WordCursor cursor;
    char number[40];
    const char *next;
};

void StartCharSource(CharSource &source, LogoRef v) {
    source.cursor = StartWordCursor(v);
    source.next = nullptr;
    if (IsNumberNode(v)) {
        std::snprintf(source.number, sizeof source.number, "%s", NumberToText(v));
        source.next = source.number;
    }
}

int NextCharOf(CharSource &source) {
    if (source.next == nullptr) return NextWordCharOf(source.cursor);
    return *source.next ? uint8_t(*source.next++) : -1;
}

// The next cell of a word's chain, or none where the chain ends (or goes on with something not a word).
inline LogoRef NextWordCell(LogoRef cell) {
    LogoRef next = NodeLink(cell);
    return IsWordNode(next) ? next : kNoValue;
}

// The bit 0x80 of each byte of v that is 0 (and perhaps of bytes above a 0): nonzero when v holds a 0 byte.
inline uint32_t ZeroByteBits(uint32_t v) { return (v - 0x01010101u) & ~v & 0x80808080u; }
inline bool HasZeroByte(uint32_t v) { return ZeroByteBits(v) != 0; }

// A word cell's four bytes as the case-blind comparison sees them: the bytes after the first 0 cleared, and
// every character upper-cased (four ASCII bytes at once, others through the table).
inline uint32_t FoldedCell(uint32_t v, const uint8_t *upper) {
    uint32_t zeros = (v - 0x01010101u) & ~v & 0x80808080u; // the lowest set bit marks the first 0 exactly
    if (zeros != 0) {
        int firstZero = __builtin_ctz(zeros) / 8;
        v &= firstZero == 0 ? 0u : (0xFFFFFFFFu >> (32 - 8 * firstZero));
    }
    if ((v & 0x80808080u) == 0) {
        // a-z are the bytes b with b + 0x1F >= 0x80 (b >= 'a') and b + 0x05 < 0x80 (b <= 'z')
        uint32_t aboveA = v + 0x1F1F1F1Fu, aboveZ = v + 0x05050505u;
        uint32_t lower = (aboveA & ~aboveZ) & 0x80808080u;
        return v - (lower >> 2);
    }
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    for (uint8_t &c : b) c = upper[c];
    std::memcpy(&v, b, 4);
    return v;
}

// CompareWords of two word chains: cells holding the same four bytes are passed at once, and only a cell
// that differs is compared a character at a time through the upper-case table.
int CompareWordChains(LogoRef a, LogoRef b) {
    const uint8_t *upper = UpperCharTable();
    for (;;) {
        if (a != kNoValue && b != kNoValue) {
            uint32_t va = NodeValue(a), vb = NodeValue(b);
            if (va == vb) {
                if (HasZeroByte(va)) return 0; // both end in this cell, alike
                a = NextWordCell(a);
                b = NextWordCell(b);
                continue;
            }
        }
        const uint8_t *ca = a != kNoValue ? NodeChars(a) : nullptr;
        const uint8_t *cb = b != kNoValue ? NodeChars(b) : nullptr;
        for (int i = 0; i < 4; i++) {
            int x = ca ? ca[i] : 0, y = cb ? cb[i] : 0; // 0: the word has ended
            if (x == 0 || y == 0) return x == y ? 0 : (x == 0 ? -1 : 1);
            int8_t ux = int8_t(upper[x]), uy = int8_t(upper[y]);
            if (ux != uy) return ux < uy ? -1 : 1;
        }
        a = NextWordCell(a); // both cells were full and alike
        b = NextWordCell(b);
    }
}

// The cell `to`, reached from the cell `from` (at `node`) without the block table when it is the next cell of
// the same block, as cells taken one after another from a swept free list mostly are.
inline LogoNode *FollowingCell(LogoRef from, LogoNode *node, LogoRef to) {
    if (node != nullptr && to == from + 1 && from < kFirstFixedCell && from % kNodesPerBlock != 0)
        return node + 1;
    return NodeAt(to);
}

#if defined(__SSE2__)
// Eight cells are 80 bytes, five vectors. The masks of a group: kind bits, the word kind, the value bytes.
constexpr int kCopyGroup = 8;
constexpr int kCopyGroupVectors = kCopyGroup * int(sizeof(LogoNode)) / 16;
static_assert(kCopyGroup * sizeof(LogoNode) == kCopyGroupVectors * 16, "a group fills whole vectors");
// A group's bytes holding `byte` in `width` bytes from `offset` of each cell, and 0 elsewhere.
struct CopyGroupBytes {
    alignas(16) uint8_t bytes[kCopyGroup * sizeof(LogoNode)];
};
constexpr CopyGroupBytes MakeCopyGroupBytes(int offset, int width, uint8_t byte) {
    CopyGroupBytes group{};
    for (int i = 0; i < kCopyGroup; i++)
        for (int k = 0; k < width; k++) group.bytes[i * sizeof(LogoNode) + offset + k] = byte;
    return group;
}
constexpr CopyGroupBytes kGroupKindBits = MakeCopyGroupBytes(0, 1, kNodeKindMask);
constexpr CopyGroupBytes kGroupWordFlags = MakeCopyGroupBytes(0, 1, kNodeWord);
constexpr CopyGroupBytes kGroupValueBytes = MakeCopyGroupBytes(6, 4, 0xFF);
inline __m128i GroupVector(const CopyGroupBytes &group, int j) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(group.bytes + 16 * j));
}

// Copies eight cells from `from` (the cell fromRef) to `to` (the cell toRef) when each is a full word cell
// linked to the cell after it in memory; the copies link the same way. False, with nothing written,
// otherwise.
[[gnu::always_inline]] inline bool CopyEightWordCells(const uint8_t *from, uint8_t *to, LogoRef fromRef,
                                                      LogoRef toRef) {
    const __m128i zero = _mm_setzero_si128();
    __m128i v[kCopyGroupVectors], bad = zero;
#pragma GCC unroll 5
    for (int j = 0; j < kCopyGroupVectors; j++) {
        v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 16 * j));
        __m128i otherKind = _mm_xor_si128(_mm_and_si128(v[j], GroupVector(kGroupKindBits, j)),
                                          GroupVector(kGroupWordFlags, j));
        __m128i zeroChar = _mm_and_si128(_mm_cmpeq_epi8(v[j], zero), GroupVector(kGroupValueBytes, j));
        bad = _mm_or_si128(bad, _mm_or_si128(otherKind, zeroChar));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, zero)) != 0xFFFF) return false;
    uint32_t otherLink = 0;
#pragma GCC unroll 8
    for (int i = 0; i < kCopyGroup; i++)
        otherLink |= ReadNodeField(from + i * sizeof(LogoNode) + 2) ^ (fromRef + i + 1);
    if (otherLink != 0) return false;
#pragma GCC unroll 5
    for (int j = 0; j < kCopyGroupVectors; j++)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 16 * j),
                         _mm_or_si128(_mm_and_si128(v[j], GroupVector(kGroupValueBytes, j)),
                                      GroupVector(kGroupWordFlags, j)));
#pragma GCC unroll 8
    for (int i = 0; i < kCopyGroup; i++) WriteNodeField(to + i * sizeof(LogoNode) + 2, toRef + i + 1);
    return true;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The same sixteen cells at a time (160 bytes, five 32-byte vectors) on processors with AVX2, for as many
// whole groups of sixteen as `count` holds and the source allows; returns the cells copied.
constexpr int kWideGroup = 16;
constexpr int kWideGroupVectors = kWideGroup * int(sizeof(LogoNode)) / 32;
static_assert(kWideGroup * sizeof(LogoNode) == kWideGroupVectors * 32, "a wide group fills whole vectors");
struct WideGroupBytes {
    alignas(32) uint8_t bytes[kWideGroup * sizeof(LogoNode)];
};
constexpr WideGroupBytes MakeWideGroupBytes(uint8_t flagsByte, uint8_t valueByte, uint8_t otherByte) {
    WideGroupBytes group{};
    for (int i = 0; i < kWideGroup * int(sizeof(LogoNode)); i++) {
        int field = i % int(sizeof(LogoNode));
        group.bytes[i] = field == 0 ? flagsByte : field >= 6 ? valueByte : otherByte;
    }
    return group;
}
// Tested against the word kind: the kind bits of the flags and every character; the expected result of
// comparing those bytes with kWideWordFlags (equal at the flags and the bytes not tested, unequal at the
// characters, none of which may be 0); the bytes kept in a copy.
constexpr WideGroupBytes kWideTested = MakeWideGroupBytes(kNodeKindMask, 0xFF, 0);
constexpr WideGroupBytes kWideWordFlags = MakeWideGroupBytes(kNodeWord, 0, 0);
constexpr WideGroupBytes kWideExpected = MakeWideGroupBytes(0xFF, 0, 0xFF);
constexpr WideGroupBytes kWideKept = MakeWideGroupBytes(0, 0xFF, 0);

[[gnu::target("avx2")]] uint32_t CopyWordCellsSixteenAtATime(const uint8_t *from, uint8_t *to,
                                                             LogoRef fromRef, LogoRef toRef, uint32_t count) {
#define QL_WIDE_VECTOR(group, j)                                                                             \
    _mm256_load_si256(reinterpret_cast<const __m256i *>((group).bytes + 32 * (j)))
    uint32_t done = 0;
    for (; done + kWideGroup <= count; done += kWideGroup) {
        __m256i v[kWideGroupVectors], bad = _mm256_setzero_si256();
#pragma GCC unroll 5
        for (int j = 0; j < kWideGroupVectors; j++) {
            v[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + 32 * j));
            __m256i alike = _mm256_cmpeq_epi8(_mm256_and_si256(v[j], QL_WIDE_VECTOR(kWideTested, j)),
                                              QL_WIDE_VECTOR(kWideWordFlags, j));
            bad = _mm256_or_si256(bad, _mm256_xor_si256(alike, QL_WIDE_VECTOR(kWideExpected, j)));
        }
        uint32_t otherLink = 0, first = fromRef + done + 1;
#pragma GCC unroll 16
        for (int i = 0; i < kWideGroup; i++)
            otherLink |= ReadNodeField(from + i * sizeof(LogoNode) + 2) ^ (first + i);
        if (!_mm256_testz_si256(bad, bad) || otherLink != 0) break;
#pragma GCC unroll 5
        for (int j = 0; j < kWideGroupVectors; j++)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + 32 * j),
                                _mm256_or_si256(_mm256_and_si256(v[j], QL_WIDE_VECTOR(kWideKept, j)),
                                                QL_WIDE_VECTOR(kWideWordFlags, j)));
        uint32_t firstCopy = toRef + done + 1;
#pragma GCC unroll 16
        for (int i = 0; i < kWideGroup; i++) WriteNodeField(to + i * sizeof(LogoNode) + 2, firstCopy + i);
        from += kWideGroup * sizeof(LogoNode);
        to += kWideGroup * sizeof(LogoNode);
    }
    return done;
}
#undef QL_WIDE_VECTOR

bool HasWideCopy() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#else
constexpr int kWideGroup = 16;
inline uint32_t CopyWordCellsSixteenAtATime(const uint8_t *, uint8_t *, LogoRef, LogoRef, uint32_t) {
    return 0;
}
inline bool HasWideCopy() { return false; }
#endif

// Fills a cell taken for a word with v and hangs it after `previous`. Only a word's first cell (no previous)
// keeps the protect bit: the rest hang from it, so a collection while the word grows keeps them, and giving
// the word up later clears one bit, not one per cell.
inline void FillWordCell(LogoNode *node, LogoRef cell, LogoNode *previous, uint32_t v) {
    node->spare = 0;
    WriteNodeField(node->link, kNoValue);
    WriteNodeField(node->value, v);
    if (previous == nullptr) {
        node->flags = kNodeProtected | kNodeWord;
    } else {
        node->flags = kNodeWord;
        WriteNodeField(previous->link, cell);
    }
}

// Appends characters to a new word, a whole cell at a time while the word ends on a cell boundary.
struct WordWriter {
    LogoRef first = kNoValue, last = kNoValue;
    LogoNode *lastNode = nullptr; // cells never move, so the last one is kept by address
    int used = 4;                 // characters in the last cell
    bool failed = false;

    // A new last cell holding v (zero-filled when 0).
    bool StartCell(uint32_t v = 0) {
        LogoRef cell = TakeFreeNode();
        if (cell == kNoValue) cell = NewNode(); // NewNode collects or grows the pool
        if (cell == kNoValue) {
            failed = true;
            return false;
        }
        LogoNode *node = FollowingCell(last, lastNode, cell);
        FillWordCell(node, cell, lastNode, v);
        if (lastNode == nullptr) first = cell;
        last = cell;
        lastNode = node;
        used = 0;
        return true;
    }
    void PutChar(uint8_t c) {
        if (failed || c == 0 || (used == 4 && !StartCell())) return;
        lastNode->value[used++] = c;
    }
    // Copies full cells of a word from source (the cell `at`) while the free list lasts, a run at a time: the
    // free cells of the region take the source's cells that lie side by side in its block, so a run is a
    // plain copy whose links are rewritten to the new places. Leaves source at the first cell it did not
    // copy, or null when the word has ended at a cell boundary.
    void CopyFullCells(LogoRef &at, LogoNode *&source) {
        while (gRegionLeft > 0 || RefillRegion()) {
            LogoRef head = gRegionNext;
            LogoNode *run = gRegionNode;
            uint32_t room = gRegionLeft;
            uint32_t limit = std::min(room, CellsToBlockEnd(at));
            // Whole cells side by side in the source go in one pass; `next` is where the chain goes on. A
            // cell's first eight bytes are read and written as one: flags, spare, link and two characters.
            uint32_t n = 0;
            LogoRef next = kNoValue;
            enum { kGoesOn, kShortCell, kEnded } stop = kGoesOn;
            const auto *from = reinterpret_cast<const uint8_t *>(source);
            auto *to = reinterpret_cast<uint8_t *>(run);
            static_assert(std::endian::native == std::endian::little, "a cell's fields are read in place");
            uint64_t written = kNodeWord | (uint64_t(head + 1) << 16); // flags, spare 0, link to the next
            // The kind bits and link of a word cell whose next cell follows it in memory: one test passes it.
            constexpr uint64_t kKindAndLink = 0x0000FFFFFFFF0000ull | kNodeKindMask;
            uint64_t sideBySide = kNodeWord | (uint64_t(at + 1) << 16);
            bool wide = HasWideCopy();
            uint32_t wideFrom = 0; // after a wide group fails, the next sixteen cells go the narrow way
            while (n < limit) {
                if (wide && n >= wideFrom && n + kWideGroup <= limit) {
                    uint32_t copied = CopyWordCellsSixteenAtATime(from, to, at + n, head + n, limit - n);
                    if (copied > 0) {
                        from += copied * sizeof(LogoNode);
                        to += copied * sizeof(LogoNode);
                        written += uint64_t(copied) << 16;
                        sideBySide += uint64_t(copied) << 16;
                        n += copied;
                        next = at + n;
                    }
                    wideFrom = n + kWideGroup;
                    if (copied > 0) continue;
                }
#if defined(__SSE2__)
                if (n + kCopyGroup <= limit && CopyEightWordCells(from, to, at + n, head + n)) {
                    from += kCopyGroup * sizeof(LogoNode);
                    to += kCopyGroup * sizeof(LogoNode);
                    written += uint64_t(kCopyGroup) << 16;
                    sideBySide += uint64_t(kCopyGroup) << 16;
                    n += kCopyGroup;
                    next = at + n;
                    continue;
                }
#endif
                uint64_t front;
                uint32_t v;
                std::memcpy(&front, from, 8);
                std::memcpy(&v, from + 6, 4);
                bool ordinary = (front & kKindAndLink) == sideBySide;
                if (!ordinary | (ZeroByteBits(v) != 0)) {
                    // Not a word cell, or a cell holding the word's last characters: both end the pass.
                    if ((front & kNodeKindMask) != kNodeWord || HasZeroByte(v)) {
                        stop = (front & kNodeKindMask) != kNodeWord ? kEnded : kShortCell;
                        break;
                    }
                }
                std::memcpy(to, &written, 8);
                std::memcpy(to + 6, &v, 4);
                from += sizeof(LogoNode);
                to += sizeof(LogoNode);
                written += uint64_t(1) << 16;
                sideBySide += uint64_t(1) << 16;
                n++;
                if (!ordinary) { // a whole cell whose chain goes on elsewhere, or ends
                    next = uint32_t(front >> 16);
                    break;
                }
                next = at + n;
            }
            if (n > 0) {
                if (lastNode == nullptr) {
                    first = head;
                    run->flags = kNodeProtected | kNodeWord;
                    NoteFreshCell(head);
                } else {
                    WriteNodeField(lastNode->link, head);
                }
                last = head + n - 1;
                lastNode = run + n - 1;
                WriteNodeField(lastNode->link, kNoValue);
                TakeFromRegion(n);
            }
            if (stop == kShortCell) {
                source += n;
                at += n;
                return;
            }
            // The source's cells side by side have all been copied: follow its link, or stop at its end.
            if (stop == kEnded || next == kNoValue) {
                source = nullptr;
                return;
            }
            LogoNode *following = FollowingCell(at + n - 1, source + n - 1, next);
            if ((following->flags & kNodeKindMask) != kNodeWord) {
                source = nullptr;
                return;
            }
            at = next;
            source = following;
        }
    }
    void PutWord(LogoRef word) {
        if (!IsWordNode(word)) return;
        LogoRef at = word;
        LogoNode *source = NodeAt(word);
        for (;;) {
            if (used == 4) {
                CopyFullCells(at, source);
                if (source == nullptr) return;
            }
            uint32_t v = ReadNodeField(source->value);
            bool ends = HasZeroByte(v); // the word ends in this cell
            if (used == 4 && !ends) {
                if (!StartCell(v)) return; // the free list ran out: NewNode collects or grows the pool
                used = 4;
            } else {
                for (int i = 0; i < 4 && source->value[i] != 0; i++) PutChar(source->value[i]);
                if (ends || failed) return;
            }
            LogoRef next = ReadNodeField(source->link);
            if (next == kNoValue) return;
            source = FollowingCell(at, source, next);
            at = next;
            if ((source->flags & kNodeKindMask) != kNodeWord) return;
        }
    }
    // The word made, or none after a failure (its cells released); an empty word is one empty cell.
    LogoRef Finish() {
        if (!failed && first == kNoValue) StartCell();
        if (failed) {
            for (LogoRef c = first; c != kNoValue; c = NodeLink(c)) NodeAt(c)->flags = 0;
            return kNoValue;
        }
        return first;
    }
};
} // namespace

bool SameWordIgnoringCase(LogoRef a, LogoRef b) {
    if (a == b) return true;
    if (!IsWordNode(a) || !IsWordNode(b)) return CompareWords(a, b) == 0;
    const uint8_t *upper = UpperCharTable();
    for (;;) {
        uint32_t fa = a != kNoValue ? FoldedCell(NodeValue(a), upper) : 0;
        uint32_t fb = b != kNoValue ? FoldedCell(NodeValue(b), upper) : 0;
        if (fa != fb) return false;
        if ((fa & 0xFF000000u) == 0) return true; // both end in this cell (or have ended)
        a = NextWordCell(a);
        b = NextWordCell(b);
    }
}

namespace {
void PutValues(WordWriter &writer, const LogoRef *values, int count) {
    for (int i = 0; i < count && !writer.failed; i++) {
        if (IsNumberNode(values[i])) {
            for (const char *p = NumberToText(values[i]); *p; p++) writer.PutChar(uint8_t(*p));
        } else {
            writer.PutWord(values[i]);
        }
    }
}
} // namespace

LogoRef ConcatenateWords(const LogoRef *values, int count, WordTail *tail) {
    WordWriter writer;
    PutValues(writer, values, count);
    LogoRef word = writer.Finish();
    if (tail != nullptr) *tail = {writer.last, writer.used};
    return word;
}

bool AppendToWord(LogoRef word, WordTail &tail, const LogoRef *values, int count) {
    WordWriter writer;
    writer.first = word;
    writer.last = tail.last;
    writer.lastNode = NodeAt(tail.last);
    writer.used = tail.used;
    PutValues(writer, values, count);
    if (!writer.failed) {
        tail = {writer.last, writer.used};
        return true;
    }
    // Back to the word as it was: the cells hung on are released, the last cell's new characters cleared.
    LogoNode *last = NodeAt(tail.last);
    for (LogoRef c = ReadNodeField(last->link); c != kNoValue; c = NodeLink(c)) NodeAt(c)->flags = 0;
    WriteNodeField(last->link, kNoValue);
    for (int i = tail.used; i < 4; i++) last->value[i] = 0;
    return false;
}

int CompareWords(LogoRef a, LogoRef b) {
    if (a == b) return 0;
    bool wordA = IsWordNode(a) || IsNumberNode(a), wordB = IsWordNode(b) || IsNumberNode(b);
    if (!wordA || !wordB) return a < b ? -1 : 1; // lists and none are equal only to themselves
    if (!IsNumberNode(a) && !IsNumberNode(b)) return CompareWordChains(a, b);
    CharSource ca, cb;
    StartCharSource(ca, a);
    StartCharSource(cb, b);
    for (;;) {
        int x = NextCharOf(ca), y = NextCharOf(cb);
        if (x < 0 || y < 0) {
            if (x < 0 && y < 0) return 0;
            return x < 0 ? -1 : 1;
        }
        int8_t ux = int8_t(UpperChar(uint8_t(x))), uy = int8_t(UpperChar(uint8_t(y)));
        if (ux != uy) return ux < uy ? -1 : 1;
    }
}

int CompareAndShareWord(LogoRef *a, LogoRef b) {
    int order = CompareWords(*a, b);
    if (order == 0) *a = b;
    return order;
}

// ---- inputs

bool RequireWord(LogoRef v, int row) {
    if (IsWordNode(v)) return true;
    if (v == kNoValue)
        LogoError(kNotEnoughInputs, GetPrimitiveNameWord(row), kNoValue);
    else
        LogoError(kDoesntLike, GetPrimitiveNameWord(row), v);
    return false;
}

bool IsNumberWord(LogoRef v, int who) {
    if (IsNumberNode(v)) return true;
    if (!IsWordNode(v)) {
        ReportNoNumber(v, who);
        return false;
    }
    WordCursor cursor = StartWordCursor(v);
    int c = NextWordCharOf(cursor);
    if (c == '"') c = NextWordCharOf(cursor);
    if (c == '-') c = NextWordCharOf(cursor);
    bool number = IsDigit(c) || c == '.';
    if (number) {
        while (IsDigit(c)) c = NextWordCharOf(cursor);
        if (c == '.') c = NextWordCharOf(cursor);
        while (IsDigit(c)) c = NextWordCharOf(cursor);
        if (c == 'E' || c == 'e') {
            c = NextWordCharOf(cursor);
            if (c == '+' || c == '-') c = NextWordCharOf(cursor);
            number = IsDigit(c);
            while (IsDigit(c)) c = NextWordCharOf(cursor);
            if (c >= 0) number = false; // the exponent must end the word
        }
    }
    if (!number) ReportNoNumber(v, who);
    return number;
}

int32_t WordToInt(LogoRef v, int who) {
    if (IsIntNode(v)) return NodeInt(v);
    if (IsFloatNode(v)) {
        double d = std::trunc(NodeFloat(v));
        if (std::isnan(d)) return 0;
        if (d >= 2147483647.0) return INT32_MAX;
        if (d <= -2147483648.0) return INT32_MIN;
        return int32_t(d);
    }
    if (!IsNumberWord(v, who)) return 0;
    // The leading digits, as the standard decimal conversion reads them; too many digits clamp.
    WordCursor cursor = StartWordCursor(v);
    int c = NextWordCharOf(cursor);
    if (c == '"') c = NextWordCharOf(cursor);
    bool negative = false;
    if (c == '-') {
        negative = true;
        c = NextWordCharOf(cursor);
    }
    int64_t value = 0;
    for (; IsDigit(c); c = NextWordCharOf(cursor)) {
        value = value * 10 + (c - '0');
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return int32_t(value);
}

double WordToFloat(LogoRef v, int who) {
    if (IsIntNode(v)) return NodeInt(v);
    if (IsFloatNode(v)) return NodeFloat(v);
    if (!IsNumberWord(v, who)) return 0.0;
    char text[kNumberTextCapacity];
    CopyWordChars(v, text, sizeof text, true);
    double d = 0.0;
    const char *end = text + std::strlen(text);
    auto result = std::from_chars(text, end, d, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        d = DecimalExponentOf(text) > 0 ? HUGE_VAL : 0.0; // from_chars leaves d alone: take the side
    else if (result.ec != std::errc())
        d = 0.0;
    if (result.ec == std::errc::result_out_of_range && text[0] == '-') d = -d;
    return d;
}
