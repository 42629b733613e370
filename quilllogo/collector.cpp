// QuillLogo collector and protection. A collection clears a bitmap beside the pool (one bit per cell), walks
// from the roots setting the bit of each cell it reaches (a cell already set is not walked again, so shared
// structure costs one visit), then hands every cell left unmarked to the store's sweep, which makes the free
// list from the bitmap's runs. The cells that carry the protect bit are roots too; the store keeps a record
// of them, so a collection touches the bitmap and the live cells, never the whole pool. The walk keeps its
// work list on the heap: a list is followed along its chain in a loop, its elements are put on the work list.
// Should the work list not grow, the collection is given up before anything is freed.
// The collection NewNode runs when the free list is empty writes only the two ends of each run of dead cells;
// RECYCLE frees every dead cell, flags 0. A word's chain is followed by address while its cells lie side by
// side.
#include "quilllogo/collector.h"

#include "quilllogo/hooks.h"
#include "quilllogo/language_strings.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
RefStack gWork; // the collector's work list, kept between collections
bool gWorkFailed = false;

// The marks of the collection under way, kMarkWordsPerBlock words a block (nodes.h).
uint64_t *gMarks = nullptr;
size_t gMarkWordCount = 0;

// Marks of `blocks` blocks, all clear but the bits after each block's last cell; false when there is no
// memory for them.
bool ClearMarks(int blocks) {
    size_t words = size_t(blocks) * kMarkWordsPerBlock;
    if (words > gMarkWordCount) {
        auto *grown = static_cast<uint64_t *>(std::realloc(gMarks, words * sizeof(uint64_t)));
        if (grown == nullptr) return false;
        gMarks = grown;
        gMarkWordCount = words;
    }
    std::memset(gMarks, 0, words * sizeof(uint64_t));
    constexpr int kSpareBits = kMarkBitsPerBlock - kNodesPerBlock;
    static_assert(kSpareBits < 64, "the bits after a block's cells lie in its last word");
    if (kSpareBits > 0)
        for (int b = 0; b < blocks; b++)
            gMarks[size_t(b + 1) * kMarkWordsPerBlock - 1] = ~uint64_t(0) << (64 - kSpareBits);
    return true;
}

// Sets a cell's mark by its bit; false when it was set already.
inline bool SetMark(uint32_t bit) {
    uint64_t &word = gMarks[bit >> 6], mask = uint64_t(1) << (bit & 63);
    if (word & mask) return false;
    word |= mask;
    return true;
}

bool IsPoolCell(LogoRef v) { return v != kNoValue && v <= uint32_t(CountNodeBlocks()) * kNodesPerBlock; }

// Sets the marks of the eight cells from `bit` on, which lie in one block; false, with nothing set, when one
// of them is set already.
constexpr int kWalkGroup = 8;
inline bool SetEightMarks(uint32_t bit) {
    uint64_t &low = gMarks[bit >> 6];
    int offset = int(bit & 63);
    uint64_t lowMask = uint64_t(0xFF) << offset;
    if (offset <= 64 - kWalkGroup) {
        if (low & lowMask) return false;
        low |= lowMask;
        return true;
    }
    uint64_t &high = gMarks[(bit >> 6) + 1];
    uint64_t highMask = uint64_t(0xFF) >> (64 - offset);
    if ((low & lowMask) | (high & highMask)) return false;
    low |= lowMask;
    high |= highMask;
    return true;
}

// Whether the eight cells from `first` (the cell ref) are word cells, each linked to the cell after it. A
// cell's first eight bytes are flags, spare and link, read as one.
inline bool GroupGoesOnSideBySide(const LogoNode *first, LogoRef ref) {
    static_assert(std::endian::native == std::endian::little, "a cell's fields are read in place");
    constexpr uint64_t kKindAndLink = 0x0000FFFFFFFF0000ull | kNodeKindMask;
    const auto *bytes = reinterpret_cast<const uint8_t *>(first);
    uint64_t other = 0, expected = kNodeWord | (uint64_t(ref + 1) << 16);
#pragma GCC unroll 8
    for (int i = 0; i < kWalkGroup; i++) {
        uint64_t front;
        std::memcpy(&front, bytes + i * sizeof(LogoNode), 8);
        other |= (front & kKindAndLink) ^ (expected + (uint64_t(i) << 16));
    }
    return other == 0;
}

// Marks v and everything it holds that is not marked yet.
void WalkFrom(LogoRef v) {
    if (!IsPoolCell(v)) return;
    if (!gWork.Push(v)) {
        gWorkFailed = true;
        return;
    }
    while (gWork.count > 0) {
        LogoRef cell = gWork.items[--gWork.count];
        while (IsPoolCell(cell)) {
            uint32_t index = cell - 1, block = index / kNodesPerBlock, slot = index % kNodesPerBlock;
            LogoNode *node = &gLogoNodeBlocks[block]->cells[slot];
            PrefetchCellsAhead(node, 16); // chains made in a row lie mostly side by side
            uint8_t kind = node->flags & kNodeKindMask;
            uint32_t bit = block * kMarkBitsPerBlock + slot;
            if (kind == 0 || !SetMark(bit)) break;
            if (kind == kNodeList) {
                LogoRef element = ReadNodeField(node->value);
                if (IsPoolCell(element) && !gWork.Push(element)) gWorkFailed = true;
                cell = ReadNodeField(node->link);
            } else if (kind == kNodeWord) {
                // A word's cells mostly lie side by side in a block: follow them by address while they do,
                // eight at a time where they can, and leave any other cell to the loop above.
                LogoRef next = ReadNodeField(node->link);
                for (uint32_t ahead = kNodesPerBlock - 1 - slot; next == cell + 1 && ahead > 0;) {
                    if (ahead >= kWalkGroup && GroupGoesOnSideBySide(node + 1, next) &&
                        SetEightMarks(bit + 1)) {
                        node += kWalkGroup;
                        cell += kWalkGroup;
                        bit += kWalkGroup;
                        ahead -= kWalkGroup;
                        next = cell + 1; // the eighth cell links to the cell after it
                        continue;
                    }
                    LogoNode *following = node + 1;
                    if ((following->flags & kNodeKindMask) != kNodeWord || !SetMark(bit + 1)) break;
                    node = following;
                    cell = next;
                    bit++;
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

// Marks a cell that carries the protect bit, whatever it is, and walks what it holds (the cell may have no
// kind yet, or have been reached already: its contents are walked again, which stops at marked cells).
void MarkProtectedCell(LogoRef cell) {
    uint32_t index = cell - 1;
    SetMark(index / kNodesPerBlock * kMarkBitsPerBlock + index % kNodesPerBlock);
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
        NoteProtectedCell(v);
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

bool IsHeldAloneAbove(size_t depth, LogoRef v) {
    return gProtected.count == depth + 1 && gProtected.items[depth] == v;
}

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
    std::free(gMarks);
    gMarks = nullptr;
    gMarkWordCount = 0;
    std::free(gProtectCounts);
    gProtectCounts = nullptr;
    gProtectCountsSize = 0;
}

namespace {
bool Collect(bool everyCell) {
    int blocks = CountNodeBlocks();
    if (blocks == 0 || !ClearMarks(blocks)) return false;
    // Mark everything reachable from the roots, the protect stack and the cells with the protect bit.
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
    VisitProtectedCells(MarkProtectedCell);
    if (gWorkFailed) return false;
    // Free every cell left unmarked.
    SweepUnmarkedNodes(gMarks, everyCell);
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
