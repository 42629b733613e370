// QuillLogo store figures: building lists while the collector reclaims what is dropped, one collection over
// a large live heap, and finding primitives by name as a line's first evaluation does.
#include "platform/resources.h"
#include "quilllogo/collector.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/logo_startup.h"
#include "quilllogo/nodes.h"
#include "quilllogo/primitives.h"
#include "resources/program_bundle.h"

#include <benchmark/benchmark.h>

namespace {

void StartStore() {
    StopLogo();
    StartLogo(RegisterProgramBundle(kProgramBundle, kProgramBundleSize), nullptr);
}

// Lists of 100 integers made and dropped: the cost of a cell including its share of collections.
void BM_MakeAndDropLists(benchmark::State &state) {
    StartStore();
    for (auto _ : state) {
        LogoRef list = kNoValue;
        for (int i = 0; i < 100; i++) {
            LogoRef n = MakeIntNode(i);
            list = MakeListNode(n, list);
        }
        UnprotectNode(list);
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * 200);
    FreeNodeStore();
}
BENCHMARK(BM_MakeAndDropLists);

// One collection with this many live list cells rooted.
void BM_CollectLiveHeap(benchmark::State &state) {
    StartStore();
    LogoRef &root = GetLogoRoots().variables[0];
    for (int64_t i = 0; i < state.range(0); i++) {
        LogoRef cell = MakeListNode(kNoValue, root);
        root = cell;
        UnprotectNode(cell);
    }
    for (auto _ : state) benchmark::DoNotOptimize(CollectNodes());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    FreeNodeStore();
}
BENCHMARK(BM_CollectLiveHeap)->Arg(100000)->Arg(1000000);

// Looking up names as written in a line (a new word each time, so no reference match).
void BM_FindPrimitive(benchmark::State &state) {
    StartStore();
    const char *names[] = {"forward", "SETHEADING", "repeat", "print", "notaprimitive"};
    LogoRef words[5];
    for (int i = 0; i < 5; i++) words[i] = MakeWord(names[i]);
    for (auto _ : state) {
        for (LogoRef w : words) {
            LogoRef copy = w;
            benchmark::DoNotOptimize(FindPrimitive(&copy));
        }
    }
    state.SetItemsProcessed(state.iterations() * 5);
    FreeNodeStore();
}
BENCHMARK(BM_FindPrimitive);

} // namespace

BENCHMARK_MAIN();
