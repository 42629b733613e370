// Stored QuillLogo text figures: coding and expanding a workspace of turtle procedures, as opening and saving
// a stack with QuillLogo scripts does.
#include "core/memref.h"
#include "platform/dialogs/dialogs.h"
#include "platform/resources.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/logo_startup.h"
#include "quilllogo/nodes.h"
#include "quilllogo/primitives.h"
#include "quilllogo/stored_text.h"
#include "resources/program_bundle.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A headed text of about size bytes: procedures of turtle lines, comments and numbers.
MemRef MakeWorkspace(size_t size) {
    // The static's initialiser runs once per process, on the first call, however many benchmarks
    // and sizes ask for a workspace. The responder is set before StartLogo, so a box raised during
    // startup is printed and answered with OK instead of waiting for a user.
    static bool ready = [] {
        SetDialogResponder([](const DialogRequest &r) {
            std::fprintf(stderr, "box: %s\n", r.text ? r.text : "");
            return IDOK;
        });
        InitMemRefs();
        return StartLogo(RegisterProgramBundle(kProgramBundle, kProgramBundleSize), nullptr) == 1;
    }();
    (void)ready;
    std::string text;
    // Whole procedures are added until the size is reached, so the text may run over by part of
    // one. The number in each name keeps the procedures distinct, and lines end in a bare carriage
    // return.
    for (int n = 0; text.size() < size; n++)
        text += "TO Square" + std::to_string(n) + " :Size\rRepeat 4 [fd :size rt 90] ; a side\rEND\r";
    MemRef ref = NewMemRef(uint32_t(kLogoTextHeaderSize + text.size()));
    auto *p = static_cast<uint8_t *>(LockMemRef(ref));
    WriteLogoTextHeader(p);
    std::memcpy(p + kLogoTextHeaderSize, text.data(), text.size());
    UnlockMemRef(ref);
    return ref;
}

void BM_CompressWorkspace(benchmark::State &state) {
    MemRef text = MakeWorkspace(size_t(state.range(0)));
    for (auto _ : state) {
        MemRef coded = CompressLogoTokens(text);
        benchmark::DoNotOptimize(coded);
        DisposeMemRef(coded);
    }
    // Both benchmarks count the bytes of the plain text, header included, not of the coded one, so
    // their rates can be compared directly.
    state.SetBytesProcessed(state.iterations() * int64_t(GetMemRefSize(text)));
    DisposeMemRef(text);
}
BENCHMARK(BM_CompressWorkspace)->Arg(4096)->Arg(256 * 1024);

void BM_ExpandWorkspace(benchmark::State &state) {
    MemRef text = MakeWorkspace(size_t(state.range(0)));
    // Coding happens once, outside the timed loop. Every round expands the same coded block and
    // frees only its own result.
    MemRef coded = CompressLogoTokens(text);
    for (auto _ : state) {
        MemRef plain = ExpandLogoTokens(coded);
        benchmark::DoNotOptimize(plain);
        DisposeMemRef(plain);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(GetMemRefSize(text)));
    DisposeMemRef(coded);
    DisposeMemRef(text);
}
BENCHMARK(BM_ExpandWorkspace)->Arg(4096)->Arg(256 * 1024);

} // namespace

BENCHMARK_MAIN();
