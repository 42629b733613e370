// QuillLogo primitive table: input counts and handlers by row, the alias pairs, the name words and the
// name index. The handlers of the later parts of the interpreter are registered by row when QuillLogo
// starts; a row without one has a null handler.
#include "quilllogo/primitives.h"

#include "quilllogo/collector.h"
#include "quilllogo/errors.h"
#include "quilllogo/hooks.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/name_hash.h"
#include "quilllogo/text_routines.h"

#include <cstring>

namespace {

// Input counts by row; -1 reads its own inputs.
constexpr int16_t kInputCounts[kPrimitiveRows] = {
    1, 0,  0, -1, 1, 1, 1,  2,  1, 1,  0, 0,  2,  1,  0, 1,  1,  1,  0,  1,  1,  1,  1,  0, 0, 3,  0, 2, 1,
    1, 1,  1, 1,  1, 1, 2,  2,  2, 2,  2, 1,  0,  0,  0, 1,  0,  2,  1,  1,  0,  1,  0,  0, 0, 2,  1, 1, 0,
    3, 2,  2, 0,  4, 2, 2,  2,  2, 1,  1, 1,  -1, -1, 0, 1,  0,  1,  0,  0,  1,  3,  1,  1, 1, 1,  3, 0, 1,
    0, 0,  0, 2,  1, 1, 0,  1,  1, 0,  2, 0,  1,  1,  1, 3,  1,  2,  3,  1,  1,  1,  3,  0, 0, 0,  0, 0, 0,
    2, 0,  0, 0,  1, 3, 3,  2,  0, 0,  1, 2,  0,  3,  0, 0,  0,  -1, -1, -1, -1, -1, 3,  0, 0, 1,  1, 2, 3,
    3, 1,  1, 1,  3, 2, 0,  1,  1, 0,  1, -1, 1,  1,  1, 1,  0,  1,  2,  1,  2,  1,  3,  3, 2, 2,  0, 0, 2,
    0, 1,  0, 0,  0, 2, 2,  2,  0, 1,  1, 0,  0,  0,  1, 1,  -1, 0,  1,  1,  -1, 1,  3,  1, 1, 1,  3, 1, 0,
    0, 0,  0, 0,  0, 0, 0,  0,  0, 1,  1, 0,  1,  1,  0, 1,  1,  0,  0,  0,  1,  0,  2,  3, 0, -1, 0, 1, -1,
    2, -1, 0, 0,  0, 2, 1,  1,  0, 1,  0, 1,  0,  0,  0, 0,  0,  0,  2,  2,  2,  2,  2,  3, 0, 1,  1, 0, 1,
    1, 1,  1, 1,  1, 1, 1,  1,  1, 1,  1, 3,  0,  -1, 1, -1, 2,  1,  1,  1,  0,  3,  1,  1, 1, 1,  1, 3, 1,
    3, 4,  4, 1,  1, 2, 2,  1,  1, 1,  1, 1,  1,  1,  2, 1,  1,  1,  1,  1,  1,  3,  0,  0, 0, 3,  1, 4, 1,
    1, 0,  0, 0,  0, 0, -1, 2,  5, 1,  1, 1,  0,  1,  1, 1,  0,  -1, 2,  0,  1,  0,  -1, 1, 0, 1,  1, 0, 1,
    1, 0,  3, 1,  0, 1, 1,  -1, 0, -1, 1, 0,  0,  0,  0, 0,  0,  0,  0,  0,  0,  0,  0,
};

// Rows that share one handler.
constexpr int kAliasPairs[][2] = {
    {kRowBACK, kRowBK},
    {kRowBACKGROUND, kRowBG},
    {kRowBF, kRowBUTFIRST},
    {kRowBL, kRowBUTLAST},
    {kRowCLEARSCREEN, kRowCS},
    {kRowCLEARSCREEN3D, kRowCS3D},
    {kRowFD, kRowFORWARD},
    {kRowHIDETURTLE, kRowHT},
    {kRowIFF, kRowIFFALSE},
    {kRowIFT, kRowIFTRUE},
    {kRowLEFT, kRowLT},
    {kRowOP, kRowOUTPUT},
    {kRowPC, kRowPENCOLOR},
    {kRowPD, kRowPENDOWN},
    {kRowPE, kRowPENERASE},
    {kRowPENREVERSE, kRowPX},
    {kRowPENUP, kRowPU},
    {kRowPR, kRowPRINT},
    {kRowRC, kRowREADCHAR},
    {kRowRCS, kRowREADCHARS},
    {kRowREADLIST, kRowRL},
    {kRowRI, kRowROTATEIN},
    {kRowRIGHT, kRowRT},
    {kRowRLL, kRowROLLLEFT},
    {kRowRLR, kRowROLLRIGHT},
    {kRowRO, kRowROTATEOUT},
    {kRowSE, kRowSENTENCE},
    {kRowSETH, kRowSETHEADING},
    {kRowSETH3D, kRowSETHEADING3D},
    {kRowSHOWTURTLE, kRowST},
    {kRowSHOWTURTLE3D, kRowST3D},
};

// Rows that can be called but have no effect: they get PrimNoOp as handler, while their input
// counts still come from kInputCounts.
constexpr int kNoOpRows[] = {kRowEDIT, kRowEDITS, kRowERDICT, kRowINSTRUMENTS, kRowSETBGRGB};

// Static storage starts as null pointers, which is how a row without a registered handler reads.
LogoPrimHandler gHandlers[kPrimitiveRows];
bool gHandlersReady = false;

// The name index: rows 0..364 ordered by bucket, with each bucket's start and count.
uint16_t gIndexRows[kNamedPrimitiveRows];
// Bucket b owns gIndexRows from gBucketStart[b] for gBucketCount[b] entries. With counts 2, 0, 3
// the starts are 0, 2, 2; an empty bucket shares its start with the next one and is skipped by its
// count of 0.
uint16_t gBucketStart[kHashBuckets];
uint16_t gBucketCount[kHashBuckets];
bool gIndexReady = false;

// The rows of the table's name words by cell number: a line's word that already shares a row's word (as
// every name does after its line first ran) finds its row without hashing its characters.
constexpr uint32_t kWordRowSlots = 1024; // a power of two, well above the rows
// One slot of an open-addressed table; a word of kNoValue marks the slot as empty.
struct WordRow {
    LogoRef word;
    uint16_t row;
};
WordRow gRowOfWord[kWordRowSlots];

// The product wraps at 32 bits and the shift leaves 0..1023, so the result needs no mask.
// Neighbouring cell numbers land far apart: word 1 gives slot 632, word 2 gives slot 241.
inline uint32_t WordRowSlot(LogoRef word) { return (word * 2654435761u) >> 22; } // the top 10 bits

// Rebuilds the table from the name words, stepping to the next slot on a collision. There are
// fewer named rows than slots, so an empty slot remains to end each probe, here and in
// RowOfNameWord.
void IndexRowWords(const LogoRoots &roots) {
    std::memset(gRowOfWord, 0, sizeof gRowOfWord);
    for (int row = 0; row < kNamedPrimitiveRows; row++) {
        LogoRef word = roots.primitiveNames[row];
        if (word == kNoValue) continue;
        uint32_t i = WordRowSlot(word);
        while (gRowOfWord[i].word != kNoValue) i = (i + 1) & (kWordRowSlots - 1);
        gRowOfWord[i] = {word, uint16_t(row)};
    }
}

// The row whose name word is word itself, or -1.
int RowOfNameWord(LogoRef word, const LogoRoots &roots) {
    for (uint32_t i = WordRowSlot(word);; i = (i + 1) & (kWordRowSlots - 1)) {
        const WordRow &entry = gRowOfWord[i];
        if (entry.word == kNoValue) return -1;
        // The entry counts only while the row still has this very word in the roots; otherwise the
        // answer is -1 and FindPrimitive goes on to compare characters.
        if (entry.word == word) return roots.primitiveNames[entry.row] == word ? entry.row : -1;
    }
}

// Fills the table once, on first use. It writes gHandlers directly, which misses no partner
// because none of these rows stands in kAliasPairs.
void InstallBuiltInHandlers() {
    if (gHandlersReady) return;
    gHandlersReady = true;
    for (int row : kNoOpRows) gHandlers[row] = PrimNoOp;
    gHandlers[kRowRECYCLE] = PrimRecycle;
    gHandlers[kRowNODES] = PrimNodes;
}

bool IsRow(int row) { return row >= 0 && row < kPrimitiveRows; }

} // namespace

LogoPrimitive GetPrimitive(int row) {
    if (!IsRow(row)) return {nullptr, 0, nullptr, kNoValue};
    return {GetPrimitiveNameText(row), kInputCounts[row], GetPrimitiveHandler(row),
            GetPrimitiveNameWord(row)};
}

int16_t GetPrimitiveInputCount(int row) { return IsRow(row) ? kInputCounts[row] : 0; }

// Installs the built-in handlers first, so a lookup works even before InitPrimitiveWords has run.
LogoPrimHandler GetPrimitiveHandler(int row) {
    InstallBuiltInHandlers();
    return IsRow(row) ? gHandlers[row] : nullptr;
}

LogoRef GetPrimitiveNameWord(int row) { return IsRow(row) ? GetLogoRoots().primitiveNames[row] : kNoValue; }

// Works in both directions: BACK gives BK and BK gives BACK. A row stands in at most one pair, so
// the first match is the answer; -1 means no partner.
int GetPrimitiveAlias(int row) {
    for (const auto &pair : kAliasPairs) {
        if (pair[0] == row) return pair[1];
        if (pair[1] == row) return pair[0];
    }
    return -1;
}

void SetPrimitiveHandler(int row, LogoPrimHandler handler) {
    if (!IsRow(row)) return;
    // The built-in handlers must be in place before the new one is stored; installed later, they
    // would overwrite it.
    InstallBuiltInHandlers();
    gHandlers[row] = handler;
    // Both rows of a pair are set together, so registering either name is enough and the later
    // registration wins for both.
    int alias = GetPrimitiveAlias(row);
    if (alias >= 0) gHandlers[alias] = handler;
}

LogoRef PrimNoOp(LogoRef *) { return kNoValue; }

// Makes the name words, then builds the two lookups over them: the buckets by a counting sort, and
// the table by cell number. The words must all exist before either lookup is built.
void InitPrimitiveWords() {
    InstallBuiltInHandlers();
    LogoRoots &roots = GetLogoRoots();
    for (int row = 0; row < kPrimitiveRows; row++) {
        LogoRef word = MakeWord(GetPrimitiveNameText(row));
        UnprotectNode(word); // the table is a root
        roots.primitiveNames[row] = word;
    }
    // Each row's bucket is kept from the counting pass, so the placing pass below need not hash
    // the words again.
    int buckets[kNamedPrimitiveRows];
    std::memset(gBucketCount, 0, sizeof gBucketCount);
    for (int row = 0; row < kNamedPrimitiveRows; row++) {
        buckets[row] = HashWordNodes(roots.primitiveNames[row]);
        gBucketCount[buckets[row]]++;
    }
    uint16_t start = 0;
    for (int b = 0; b < kHashBuckets; b++) {
        gBucketStart[b] = start;
        start = uint16_t(start + gBucketCount[b]);
    }
    uint16_t filled[kHashBuckets] = {};
    for (int row = 0; row < kNamedPrimitiveRows; row++) {
        int b = buckets[row];
        // Rows are placed in ascending order within their bucket, so if two names were equal the
        // lower row would be found. For a bucket starting at 2, its first row goes to entry 2 and
        // its second to entry 3.
        gIndexRows[gBucketStart[b] + filled[b]++] = uint16_t(row);
    }
    IndexRowWords(roots);
    // Set only when both lookups are complete; until then the two find functions answer -1.
    gIndexReady = true;
    if (GetLogoHooks().resetDefinitionScopes) GetLogoHooks().resetDefinitionScopes();
    if (GetLogoHooks().clearOutputFlag) GetLogoHooks().clearOutputFlag();
}

// Event names are kept apart from the primitive index; EventNumberOf searches them one by one.
void InitEventNames() {
    LogoRoots &roots = GetLogoRoots();
    for (int i = 0; i < kLogoEventCount; i++) {
        LogoRef word = MakeWord(GetEventNameText(i));
        UnprotectNode(word);
        roots.eventNames[i] = word;
    }
}

// Tries the cell number first and hashes the characters only when that fails. A match by
// characters replaces *word with the table's own word, so the next lookup of it takes the short
// way. A caller that must keep its word passes a copy.
int FindPrimitive(LogoRef *word) {
    if (!gIndexReady || word == nullptr || !IsWordNode(*word)) return -1;
    const LogoRoots &roots = GetLogoRoots();
    int shared = RowOfNameWord(*word, roots);
    if (shared >= 0) return shared;
    int b = HashWordNodes(*word);
    for (int i = 0; i < gBucketCount[b]; i++) {
        int row = gIndexRows[gBucketStart[b] + i];
        if (CompareAndShareWord(word, roots.primitiveNames[row]) == 0) return row;
    }
    return -1;
}

// Looks a name up without making a word cell. It relies on HashChars giving the same bucket as
// HashWordNodes, with which the index was built.
int FindPrimitiveByText(const uint8_t *text, size_t length) {
    if (!gIndexReady || text == nullptr) return -1;
    int b = HashChars(text, length);
    for (int i = 0; i < gBucketCount[b]; i++) {
        int row = gIndexRows[gBucketStart[b] + i];
        const char *name = GetPrimitiveNameText(row);
        // Equal length is required before the characters are compared, so the loop below stays
        // inside name and a mere prefix is no match.
        if (name == nullptr || std::strlen(name) != length) continue;
        size_t k = 0;
        while (k < length && UpperChar(text[k]) == UpperChar(uint8_t(name[k]))) k++;
        if (k == length) return row;
    }
    return -1;
}
