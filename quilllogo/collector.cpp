// QuillLogo collector and protection. A collection marks every cell of the pool, then walks from the roots
// clearing the mark of each cell it reaches (a cell already cleared is not walked again, so shared
// structure costs one visit), then sweeps every cell still marked onto a new free list. The walk keeps its
// work list on the heap: a list is followed along its chain in a loop, its elements are put on the work list.
// Should the work list not grow, the collection is given up before anything is freed.
// The collection NewNode runs when the free list is empty writes only the two ends of each run of dead cells;
// RECYCLE frees every dead cell, flags 0. Marking takes eight cells at a time, and a word's chain is followed
// by address while its cells lie side by side.
#include "quilllogo/collector.h"

#include "quilllogo/hooks.h"
#include "quilllogo/language_strings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr UINT kFreeNodesString = 8145; // "There are %lu free nodes."
constexpr size_t kFreeNodesTextMax = 67;

LogoRoots gRoots;
uint32_t gCollections = 0;

// A growable array of references on the heap; push fails rather than throw.
struct RefStack {
    LogoRef *items = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    bool Push(LogoRef v) {
        if (count == capacity) {
            size_t grown = capacity ? capacity * 2 : 256;
            auto *bigger = static_cast<LogoRef *>(std::realloc(items, grown * sizeof(LogoRef)));
            if (bigger == nullptr) return false;
            items = bigger;
            capacity = grown;
        }
        items[count++] = v;
        return true;
    }
    void Free() {
        std::free(items);
        items = nullptr;
        count = capacity = 0;
    }
};

RefStack gProtected; // the protect stack
// How many entries of each cell the protect stack holds, by cell: a value never pushed is released without
// a scan, and a pushed one is looked for only from the top down to its topmost entry.
uint32_t *gProtectCounts = nullptr;
size_t gProtectCountsSize = 0;

// Room in the counts for cell v; false when there is no memory for it.
bool MakeCountRoom(LogoRef v) {
    if (v < gProtectCountsSize) return true;
    size_t grown = std::max<size_t>(size_t(v) + 1, gProtectCountsSize * 2);
    auto *bigger = static_cast<uint32_t *>(std::realloc(gProtectCounts, grown * sizeof(uint32_t)));
    if (bigger == nullptr) return false;
    std::memset(bigger + gProtectCountsSize, 0, (grown - gProtectCountsSize) * sizeof(uint32_t));
    gProtectCounts = bigger;
    gProtectCountsSize = grown;
    return true;
}
RefStack gWork;       // the collector's work list, kept between collections
RefStack gFreshCells; // the cells found protected by the mark pass
bool gWorkFailed = false;

// Marks the cells of one block that are not protected and notes the protected ones (while there is room to).
// Eight cells (80 bytes, five vectors) go at a time while none of them is protected; a block holds whole
// groups of eight.
constexpr int kCellsPerGroup = 8;
static_assert(kNodesPerBlock % kCellsPerGroup == 0, "a block holds whole groups");

void MarkCellsOf(LogoNode *cells, int first, int count, LogoRef firstRef, bool &notedFresh) {
    for (int i = first; i < first + count; i++) {
        if (!(cells[i].flags & kNodeProtected))
            cells[i].flags |= kNodeMark;
        else if (notedFresh)
            notedFresh = gFreshCells.Push(firstRef + LogoRef(i));
    }
}

#if defined(__SSE2__)
constexpr int kGroupVectors = kCellsPerGroup * int(sizeof(LogoNode)) / 16;
static_assert(kCellsPerGroup * sizeof(LogoNode) == kGroupVectors * 16, "a group fills whole vectors");

// The bytes of a group with `bit` in each cell's flags and 0 elsewhere.
struct CellGroupFlags {
    __m128i v[kGroupVectors];
};
CellGroupFlags FlagBytesOfGroup(uint8_t bit) {
    LogoNode cells[kCellsPerGroup] = {};
    for (LogoNode &cell : cells) cell.flags = bit;
    CellGroupFlags group;
    for (int j = 0; j < kGroupVectors; j++)
        group.v[j] =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(reinterpret_cast<uint8_t *>(cells) + 16 * j));
    return group;
}

void MarkBlock(LogoNode *cells, LogoRef firstRef, bool &notedFresh) {
    static const CellGroupFlags protectBits = FlagBytesOfGroup(kNodeProtected),
                                markBits = FlagBytesOfGroup(kNodeMark);
    for (int group = 0; group < kNodesPerBlock; group += kCellsPerGroup) {
        auto *bytes = reinterpret_cast<uint8_t *>(cells + group);
        __m128i v[kGroupVectors], any = _mm_setzero_si128();
#pragma GCC unroll 5
        for (int j = 0; j < kGroupVectors; j++) {
            v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * j));
            any = _mm_or_si128(any, _mm_and_si128(v[j], protectBits.v[j]));
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) {
#pragma GCC unroll 5
            for (int j = 0; j < kGroupVectors; j++)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes + 16 * j),
                                 _mm_or_si128(v[j], markBits.v[j]));
        } else {
            MarkCellsOf(cells, group, kCellsPerGroup, firstRef, notedFresh);
        }
    }
}
#else
void MarkBlock(LogoNode *cells, LogoRef firstRef, bool &notedFresh) {
    MarkCellsOf(cells, 0, kNodesPerBlock, firstRef, notedFresh);
}
#endif

bool IsPoolCell(LogoRef v) { return v != kNoValue && v <= uint32_t(CountNodeBlocks()) * kNodesPerBlock; }

// Clears the mark of v and everything it holds that still carries the mark.
void WalkFrom(LogoRef v) {
    if (!IsPoolCell(v)) return;
    if (!gWork.Push(v)) {
        gWorkFailed = true;
        return;
    }
    while (gWork.count > 0) {
        LogoRef cell = gWork.items[--gWork.count];
        while (IsPoolCell(cell)) {
            LogoNode *node = NodeAt(cell);
            PrefetchCellsAhead(node, 16); // chains made in a row lie mostly side by side
            uint8_t kind = node->flags & kNodeKindMask;
            if (!(node->flags & kNodeMark) || kind == 0) break;
            node->flags &= uint8_t(~kNodeMark);
            if (kind == kNodeList) {
                LogoRef element = ReadNodeField(node->value);
                if (IsPoolCell(element) && !gWork.Push(element)) gWorkFailed = true;
                cell = ReadNodeField(node->link);
            } else if (kind == kNodeWord) {
                // A word's cells mostly lie side by side in a block: follow them by address while they do,
                // and leave any other cell to the loop above.
                LogoRef next = ReadNodeField(node->link);
                uint32_t ahead =
                    kNodesPerBlock - 1 - (cell - 1) % kNodesPerBlock; // cells after it in its block
                while (next == cell + 1 && ahead > 0) {
                    LogoNode *following = node + 1;
                    if ((following->flags & (kNodeMark | kNodeKindMask)) != (kNodeMark | kNodeWord)) break;
                    following->flags &= uint8_t(~kNodeMark);
                    node = following;
                    cell = next;
                    ahead--;
                    next = ReadNodeField(node->link);
                }
                cell = next;
            } else {
                break; // numbers hold no references
            }
        }
    }
}

// Walks what a cell holds, whatever its mark: the cell is a root (protected) and was never marked.
void WalkContents(LogoRef cell) {
    LogoNode *node = NodeAt(cell);
    uint8_t kind = node->flags & kNodeKindMask;
    if (kind == kNodeList) {
        WalkFrom(ReadNodeField(node->value));
        WalkFrom(ReadNodeField(node->link));
    } else if (kind == kNodeWord) {
        WalkFrom(ReadNodeField(node->link));
    }
}

void WalkRoots(const LogoRef *roots, size_t count) {
    for (size_t i = 0; i < count; i++) WalkFrom(roots[i]);
}

// Gives up the protect bits of v's fresh cells: the walk goes only through cells that carry the bit, so it
// costs what was built, not what it was built onto.
void ClearFreshBits(LogoRef v) {
    if (!IsPoolCell(v) || !(NodeAt(v)->flags & kNodeProtected)) return;
    size_t base = gWork.count;
    if (!gWork.Push(v)) return; // the cells stay protected: kept, never lost
    while (gWork.count > base) {
        LogoRef cell = gWork.items[--gWork.count];
        while (IsPoolCell(cell)) {
            LogoNode *node = NodeAt(cell);
            if (!(node->flags & kNodeProtected)) break;
            node->flags &= uint8_t(~kNodeProtected);
            uint8_t kind = node->flags & kNodeKindMask;
            if (kind == kNodeList) {
                LogoRef element = ReadNodeField(node->value);
                if (IsPoolCell(element) && (NodeAt(element)->flags & kNodeProtected)) gWork.Push(element);
                cell = ReadNodeField(node->link);
            } else if (kind == kNodeWord) {
                cell = ReadNodeField(node->link);
            } else {
                break;
            }
        }
    }
}

} // namespace

LogoRoots &GetLogoRoots() { return gRoots; }

void ClearLogoRoots() { std::memset(&gRoots, 0, sizeof gRoots); }

void ProtectNode(LogoRef v) {
    if (!IsPoolCell(v)) return;
    if (!MakeCountRoom(v) || !gProtected.Push(v)) {
        // No room to remember the holder: the bit keeps the value's cell alive until it is released.
        NodeAt(v)->flags |= kNodeProtected;
        return;
    }
    gProtectCounts[v]++;
}

void UnprotectNode(LogoRef v) {
    if (!IsPoolCell(v)) return;
    if (v < gProtectCountsSize && gProtectCounts[v] > 0) {
        for (size_t i = gProtected.count; i > 0; i--) {
            if (gProtected.items[i - 1] == v) {
                std::memmove(gProtected.items + i - 1, gProtected.items + i,
                             (gProtected.count - i) * sizeof(LogoRef));
                gProtected.count--;
                gProtectCounts[v]--;
                break;
            }
        }
    }
    ClearFreshBits(v);
}

size_t GetProtectDepth() { return gProtected.count; }

void ReleaseProtectionsTo(size_t depth) {
    while (gProtected.count > depth) {
        LogoRef v = gProtected.items[--gProtected.count];
        gProtectCounts[v]--;
        ClearFreshBits(v);
    }
}

bool IsNodeProtected(LogoRef v) {
    if (!IsPoolCell(v)) return false;
    if (NodeAt(v)->flags & kNodeProtected) return true;
    return v < gProtectCountsSize && gProtectCounts[v] > 0;
}

void ResetProtectStack() {
    gProtected.Free();
    gWork.Free();
    gFreshCells.Free();
    std::free(gProtectCounts);
    gProtectCounts = nullptr;
    gProtectCountsSize = 0;
}

namespace {
bool Collect(bool everyCell) {
    int blocks = CountNodeBlocks();
    if (blocks == 0) return false;
    // 1. Mark every cell that is not protected (free cells too); the protected ones are noted on the way.
    gFreshCells.count = 0;
    bool notedFresh = true;
    for (int b = 0; b < blocks; b++)
        MarkBlock(gLogoNodeBlocks[b]->cells, LogoRef(b) * kNodesPerBlock + 1, notedFresh);
    // 2. Unmark everything reachable from the roots, the protect stack and the protected cells.
    gWorkFailed = false;
    gWork.count = 0;
    WalkFrom(gRoots.inputLine);
    WalkRoots(gRoots.procedures, kProcedureChains);
    WalkRoots(gRoots.buriedProcedures, kProcedureChains);
    WalkRoots(gRoots.variables, kProcedureChains);
    WalkRoots(gRoots.buriedVariables, kProcedureChains);
    WalkFrom(gRoots.propertyLists);
    WalkFrom(gRoots.buriedPropertyLists);
    WalkFrom(gRoots.frameChain);
    WalkFrom(gRoots.catchChain);
    WalkFrom(gRoots.runList);
    WalkFrom(gRoots.errorLine);
    WalkFrom(gRoots.trueWord);
    WalkFrom(gRoots.falseWord);
    WalkFrom(gRoots.endWord);
    WalkRoots(gRoots.primitiveNames, kLogoPrimitiveCount);
    WalkRoots(gRoots.eventNames, kLogoEventCount);
    WalkFrom(gRoots.definitionScopes);
    WalkRoots(gProtected.items, gProtected.count);
    // A cell with the protect bit was never marked; what it holds is walked here.
    if (notedFresh) {
        for (size_t i = 0; i < gFreshCells.count; i++) WalkContents(gFreshCells.items[i]);
    } else {
        for (int b = 0; b < blocks; b++)
            for (int i = 0; i < kNodesPerBlock; i++)
                if (gLogoNodeBlocks[b]->cells[i].flags & kNodeProtected)
                    WalkContents(LogoRef(b) * kNodesPerBlock + i + 1);
    }
    if (gWorkFailed) {
        for (int b = 0; b < blocks; b++)
            for (LogoNode &node : gLogoNodeBlocks[b]->cells) node.flags &= uint8_t(~kNodeMark);
        return false;
    }
    // 3. Sweep.
    SweepMarkedNodes(everyCell);
    gCollections++;
    return true;
}
} // namespace

bool CollectNodes() { return Collect(true); }
bool CollectNodesForNewCells() { return Collect(false); }

uint32_t CountCollections() { return gCollections; }

LogoRef PrimRecycle(LogoRef *) {
    CollectNodes();
    return kNoValue;
}

LogoRef PrimNodes(LogoRef *) {
    // The template's "%lu" takes the count; the rest is copied as it stands.
    char format[kFreeNodesTextMax + 1];
    std::snprintf(format, sizeof format, "%s", GetLogoString(kFreeNodesString));
    char count[16];
    std::snprintf(count, sizeof count, "%lu", static_cast<unsigned long>(CountFreeNodes()));
    char text[kFreeNodesTextMax + sizeof count + 2];
    const char *marker = std::strstr(format, "%lu");
    if (marker != nullptr)
        std::snprintf(text, sizeof text, "%.*s%s%s\n", int(marker - format), format, count, marker + 3);
    else
        std::snprintf(text, sizeof text, "%s\n", format);
    if (GetLogoHooks().putString) GetLogoHooks().putString(text);
    return kNoValue;
}
