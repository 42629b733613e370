// QuillLogo speed as a script feels it: procedure calls per second on a recursive Fibonacci, list elements
// per second on building and walking a 10,000-element list, and one collection over a pool of a million
// cells.
#include "platform/resources.h"
#include "quilllogo/arithmetic.h"
#include "quilllogo/collector.h"
#include "quilllogo/console.h"
#include "quilllogo/control.h"
#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/logo_startup.h"
#include "quilllogo/name_hash.h"
#include "quilllogo/nodes.h"
#include "quilllogo/primitives.h"
#include "quilllogo/reader.h"
#include "quilllogo/variables.h"
#include "quilllogo/word_list_prims.h"
#include "resources/program_bundle.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A fresh interpreter, started as the player starts it, printing nowhere.
void StartBenchLogo() {
    StopLogo();
    StartLogo(RegisterProgramBundle(kProgramBundle, kProgramBundleSize), nullptr);
    ResetLogoOutputState();
    SetLogoOutputEnabled(false);
    ResetLogoStopFlags();
}

LogoRef ReadLine(const char *text) {
    LogoRef word = MakeWord(text);
    LogoRef list = ParseWordToList(word, false);
    UnprotectNode(word);
    return list;
}

// Runs one line of QuillLogo; the line is held as the current input line while it runs.
void RunLine(LogoRef line) {
    size_t depth = GetProtectDepth();
    RunLogoList(line);
    ReleaseProtectionsTo(depth);
}

void Define(const char *name, const char *parameters, std::initializer_list<const char *> lines) {
    std::vector<LogoRef> parts{MakeWord(name), ReadLine(parameters)};
    for (const char *line : lines) parts.push_back(ReadLine(line));
    LogoRef definition = kNoValue;
    for (size_t i = parts.size(); i > 0; i--) definition = MakeListNode(parts[i - 1], definition);
    int chain = HashProcName(parts[0]);
    LogoRoots &roots = GetLogoRoots();
    roots.procedures[chain] = MakeListNode(definition, roots.procedures[chain]);
    UnprotectNode(roots.procedures[chain]);
}

// FIB 20 makes 21891 calls.
void BM_FibonacciCalls(benchmark::State &state) {
    StartBenchLogo();
    Define("fib", "n", {"IF :n < 2 [OUTPUT :n]", "OUTPUT (FIB :n - 1) + FIB :n - 2"});
    LogoRoots &roots = GetLogoRoots();
    roots.inputLine = ReadLine("MAKE \"r FIB 20");
    UnprotectNode(roots.inputLine);
    for (auto _ : state) {
        ResetLogoStopFlags();
        RunLine(roots.inputLine);
    }
    if (IsLogoStopAll()) state.SkipWithError("the run stopped with an error");
    state.SetItemsProcessed(state.iterations() * 21891);
    FreeNodeStore();
}
BENCHMARK(BM_FibonacciCalls)->Unit(benchmark::kMillisecond);

bool HaveListPrimitives() {
    for (int row : {kRowFPUT, kRowBUTFIRST, kRowEMPTYP, kRowNOT, kRowFIRST})
        if (GetPrimitiveHandler(row) == nullptr) return false;
    return true;
}

// Building a 10,000-element list with FPUT and walking it with FIRST and BUTFIRST, in QuillLogo.
void BM_BuildAndWalkList(benchmark::State &state) {
    StartBenchLogo();
    if (!HaveListPrimitives()) {
        state.SkipWithError("the list primitives are not built yet");
        FreeNodeStore();
        return;
    }
    LogoRoots &roots = GetLogoRoots();
    roots.inputLine = ReadLine("MAKE \"i 0 MAKE \"l [] REPEAT 10000 [MAKE \"l FPUT :i :l MAKE \"i :i + 1] "
                               "WHILE NOT EMPTYP :l [MAKE \"x FIRST :l MAKE \"l BUTFIRST :l]");
    UnprotectNode(roots.inputLine);
    for (auto _ : state) {
        ResetLogoStopFlags();
        RunLine(roots.inputLine);
    }
    state.SetItemsProcessed(state.iterations() * 20000);
    FreeNodeStore();
}
BENCHMARK(BM_BuildAndWalkList)->Unit(benchmark::kMillisecond);

// The reader making a 10,000-element list, and printing walking it back (output dropped).
void BM_ReadAndPrintList(benchmark::State &state) {
    StartBenchLogo();
    std::string text = "[";
    for (int i = 0; i < 10000; i++) text += (i % 2 ? "word " : "123 ");
    text += "]";
    for (auto _ : state) {
        LogoRef list = ReadLine(text.c_str());
        PrintLogoValue(list, false, true);
        UnprotectNode(list);
    }
    state.SetItemsProcessed(state.iterations() * 20000);
    FreeNodeStore();
}
BENCHMARK(BM_ReadAndPrintList)->Unit(benchmark::kMillisecond);

// One collection over a pool of a million cells, half of them live in a variable.
void BM_CollectMillionCellPool(benchmark::State &state) {
    StartBenchLogo();
    while (CountNodeBlocks() < 1000) AddNodeBlock();
    LogoRef &root = GetLogoRoots().variables[0];
    for (int i = 0; i < 500000; i++) {
        LogoRef cell = MakeListNode(kNoValue, root);
        root = cell;
        UnprotectNode(cell);
    }
    for (auto _ : state) benchmark::DoNotOptimize(CollectNodes());
    state.counters["cells"] = double(CountNodeBlocks()) * kNodesPerBlock;
    FreeNodeStore();
}
BENCHMARK(BM_CollectMillionCellPool)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
