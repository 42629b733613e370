// Memory blocks: a lock and unlock of a system block and of a memory reference, beside a plain record found
// by index whose lock is counted by a call of the same shape; appending 60,000 entries to the card table, to
// a resource store (directly, and through WriteStackResource asking each time for an id already taken, so
// every request is looked up by type and id and takes the next unique id) and to a system block grown 16
// bytes at a time, beside a std::vector taking the same entries. Each figure is the best of several rounds,
// a round of each in turn. Prints rows of the bench table; --tiny runs each once on a few entries.
#include "bench/bench_table.h"
#include "core/files.h"
#include "core/memref.h"
#include "platform/memory.h"
#include "stack/card_table.h"
#include "stack/resource_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {
int kRounds = 5;
uint32_t kPairs = 1000000, kEntries = 60000;
constexpr uint32_t kBlocks = 1000; // locks go round this many blocks, as a walk over cards does

// The best milliseconds of several rounds of each run, the runs taking turns in every round so that all meet
// the same state of the machine; false when a round failed.
bool BestInTurn(const std::vector<std::function<bool()>> &runs, double *best) {
    for (size_t r = 0; r < runs.size(); r++) best[r] = 1e12;
    for (int i = 0; i < kRounds; i++)
        for (size_t r = 0; r < runs.size(); r++) {
            auto start = std::chrono::steady_clock::now();
            if (!runs[r]()) return false;
            std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            best[r] = std::min(best[r], took.count());
        }
    return true;
}

// The baseline's record: what a lock must reach at least, found by index through a call.
struct PlainRecord {
    unsigned char *data;
    unsigned lockCount;
};
PlainRecord gPlain[kBlocks];

__attribute__((noinline)) void *PlainLock(uintptr_t index) {
    if (index >= kBlocks) return nullptr;
    gPlain[index].lockCount++;
    return gPlain[index].data;
}
__attribute__((noinline)) bool PlainUnlock(uintptr_t index) {
    if (index >= kBlocks || gPlain[index].lockCount == 0) return false;
    return --gPlain[index].lockCount > 0;
}

bool MeasureLocks() {
    std::vector<HGLOBAL> blocks(kBlocks);
    std::vector<MemRef> refs(kBlocks);
    std::vector<unsigned char> plainBytes(kBlocks * 16);
    for (uint32_t i = 0; i < kBlocks; i++) {
        blocks[i] = GlobalAlloc(GHND, 16);
        refs[i] = NewMemRef(16);
        gPlain[i] = {plainBytes.data() + i * 16, 0};
        if (!blocks[i] || !refs[i]) return false;
    }
    uintptr_t sink = 0;
    double best[4]; // plain, global, size, memRef
    bool ok = BestInTurn({[&] {
                              for (uint32_t i = 0; i < kPairs; i++) {
                                  sink += reinterpret_cast<uintptr_t>(PlainLock(i % kBlocks));
                                  PlainUnlock(i % kBlocks);
                              }
                              return true;
                          },
                          [&] {
                              for (uint32_t i = 0; i < kPairs; i++) {
                                  sink += reinterpret_cast<uintptr_t>(GlobalLock(blocks[i % kBlocks]));
                                  GlobalUnlock(blocks[i % kBlocks]);
                              }
                              return true;
                          },
                          [&] {
                              for (uint32_t i = 0; i < kPairs; i++) sink += GlobalSize(blocks[i % kBlocks]);
                              return true;
                          },
                          [&] {
                              for (uint32_t i = 0; i < kPairs; i++) {
                                  sink += reinterpret_cast<uintptr_t>(LockMemRef(refs[i % kBlocks]));
                                  UnlockMemRef(refs[i % kBlocks]);
                              }
                              return true;
                          }},
                         best);
    double plain = best[0], global = best[1], size = best[2], memRef = best[3];
    for (uint32_t i = 0; i < kBlocks; i++) {
        GlobalFree(blocks[i]);
        DisposeMemRef(refs[i]);
    }
    if (sink == 1) std::printf(" "); // keeps the loops
    if (!ok) return false;
    char name[80];
    std::snprintf(name, sizeof name, "GlobalLock + GlobalUnlock, %u pairs", kPairs);
    PrintTableRow(name, global, "plain record lock + unlock", plain, 3);
    std::snprintf(name, sizeof name, "GlobalSize, %u calls", kPairs);
    PrintTableRow(name, size, "plain record lock + unlock", plain, 3);
    std::snprintf(name, sizeof name, "LockMemRef + UnlockMemRef, %u pairs", kPairs);
    PrintTableRow(name, memRef, "plain record lock + unlock", plain, 5);
    return true;
}

// Appends n entries of entrySize bytes to a std::vector, the baseline of the appends.
bool VectorAppends(uint32_t n, size_t entrySize) {
    std::vector<unsigned char> table;
    unsigned char entry[128] = {1};
    for (uint32_t i = 0; i < n; i++) table.insert(table.end(), entry, entry + entrySize);
    return table.size() == n * entrySize;
}

bool CardAppends() {
    bool ok = true;
    for (uint32_t i = 0; i < kEntries && ok; i++) ok = InsertCard(MemRef(1 + i % 100), uint16_t(i)) == 0;
    ok = ok && CountCards() == kEntries;
    ForgetCardTable();
    return ok;
}

bool ResourceAppends() {
    uint32_t store = NewScratchResFile();
    bool ok = store != 0;
    static const uint8_t name[] = "\x04icon";
    for (uint32_t i = 0; i < kEntries && ok; i++) {
        uint16_t id = uint16_t(i + 1);
        ok = AddStackResource(0, 0, FourCC("Icon"), &id, name) == 0;
    }
    ok = ok && GetResFileCount(store) == kEntries;
    CloseResFile(store);
    return ok;
}

// Each request asks for the id the last one was given. The entries hold no data: memory references run out
// at 32,767.
bool WrittenResourceAppends() {
    uint32_t store = NewScratchResFile();
    bool ok = store != 0;
    SetStackResFile(store);
    ResourceRequest request{};
    for (uint32_t i = 0; i < kEntries && ok; i++) {
        request.type = FourCC("Icon");
        request.flags = kRequestCarryOut;
        uint16_t asked = request.id;
        ok = WriteStackResource(&request) == 1 && request.id != asked;
    }
    ok = ok && GetResFileCount(store) == kEntries;
    CloseResFile(store);
    return ok;
}

bool BlockGrowths() {
    HGLOBAL h = GlobalAlloc(GHND, 0);
    bool ok = h != nullptr;
    for (uint32_t i = 1; i <= kEntries && ok; i++) {
        ok = GlobalReAlloc(h, size_t(i) * 16, GMEM_MOVEABLE | GMEM_ZEROINIT) == h;
        if (ok) static_cast<unsigned char *>(GlobalLock(h))[size_t(i - 1) * 16] = 1;
        GlobalUnlock(h);
    }
    GlobalFree(h);
    return ok;
}

bool MeasureAppends() {
    char name[80];
    double cards[2], resources[3], blocks[2];
    if (!BestInTurn({[] { return VectorAppends(kEntries, kCardTableEntrySize); }, CardAppends}, cards) ||
        !BestInTurn({[] { return VectorAppends(kEntries, sizeof(ResourceEntry)); }, ResourceAppends,
                     WrittenResourceAppends},
                    resources) ||
        !BestInTurn({[] { return VectorAppends(kEntries, 16); }, BlockGrowths}, blocks))
        return false;
    std::snprintf(name, sizeof name, "append %u card-table entries", kEntries);
    PrintTableRow(name, cards[1], "std::vector appends", cards[0], 5);
    std::snprintf(name, sizeof name, "append %u resource entries", kEntries);
    PrintTableRow(name, resources[1], "std::vector appends", resources[0], 5);
    std::snprintf(name, sizeof name, "append %u resources by WriteStackResource", kEntries);
    PrintTableRow(name, resources[2], "std::vector appends", resources[0], 5);
    std::snprintf(name, sizeof name, "grow a system block by 16 bytes %u times", kEntries);
    PrintTableRow(name, blocks[1], "std::vector appends", blocks[0], 5);
    return true;
}
} // namespace

int main(int argc, char **argv) {
    if (IsTinyBenchRun(argc, argv)) kRounds = 1, kPairs = 1000, kEntries = 300;
    if (InitMemRefs() != 1 || InitFileSlots() != 1) return 1;
    bool ok = MeasureLocks() && MeasureAppends();
    if (!ok) std::fprintf(stderr, "a round failed\n");
    DisposeFileSlots();
    DisposeAllMemRefs();
    return ok ? 0 : 1;
}
