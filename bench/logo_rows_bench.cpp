// QuillLogo calls and names beside themselves at small sizes, as rows of the one table: a procedure call
// 100,000 levels deep beside the same number of calls 100 deep (a call costs the same at any depth), and a
// variable found among 5,000 globals beside the same lookups among a few (a lookup costs the same however
// many names there are). Each figure is the best of five rounds, each round taking a figure and its
// baseline one after the other in a fresh interpreter; with --tiny everything runs once, small.
#include "bench/bench_table.h"
#include "platform/resources.h"
#include "quilllogo/headless.h"
#include "resources/program_bundle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

bool gFailed = false;

int NoteBox(const DialogRequest &request) {
    if (request.text != nullptr) std::fprintf(stderr, "%s\n", request.text);
    gFailed = true;
    return IDOK;
}

void Run(const std::string &text) {
    RunLogoText(reinterpret_cast<const uint8_t *>(text.data()), text.size(), false);
}

// Wall time of one run of text, in milliseconds.
double Milliseconds(const std::string &text) {
    auto start = std::chrono::steady_clock::now();
    Run(text);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    bool tiny = IsTinyBenchRun(argc, argv);
    int rounds = tiny ? 1 : 5;
    HINSTANCE instance = RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
    // DOWN n makes n + 1 nested calls.
    int deep = tiny ? 1000 : 100000, shallow = tiny ? 10 : 100;
    std::string deepRun = "MAKE \"r DOWN " + std::to_string(deep - 1) + "\n";
    std::string shallowRun =
        "REPEAT " + std::to_string(deep / shallow) + " [MAKE \"r DOWN " + std::to_string(shallow - 1) + "]\n";
    // The same lookups among a few globals, then among many.
    int lookups = tiny ? 1000 : 200000, many = tiny ? 100 : 5000;
    std::string lookupRun = "REPEAT " + std::to_string(lookups) + " [MAKE \"t :v3]\n";
    // Each round starts the interpreter afresh and takes the figure and its baseline one after the other,
    // so both meet the same state of the machine; each is the best of the rounds.
    double deepMs = 1e30, shallowMs = 1e30, fewMs = 1e30, manyMs = 1e30;
    for (int round = 0; round < rounds; round++) {
        if (!StartLogoHeadless(
                instance, [](uint8_t) {}, NoteBox))
            return 1;
        Run("TO DOWN :n\nIF :n = 0 [OUTPUT 0]\nOUTPUT 1 + DOWN :n - 1\nEND\n");
        Run(deepRun); // the first run deep touches the evaluator's stack pages and grows the node pool
        deepMs = std::min(deepMs, Milliseconds(deepRun));
        shallowMs = std::min(shallowMs, Milliseconds(shallowRun));
        Run("MAKE \"v1 1 MAKE \"v2 2 MAKE \"v3 3 MAKE \"t 0\n");
        fewMs = std::min(fewMs, Milliseconds(lookupRun));
        Run("MAKE \"i 3 REPEAT " + std::to_string(many - 3) + " [MAKE \"i :i + 1 MAKE WORD \"v :i :i]\n");
        manyMs = std::min(manyMs, Milliseconds(lookupRun));
        StopLogoHeadless();
    }
    char figure[64], baseline[64];
    std::snprintf(figure, sizeof figure, "QuillLogo %d calls, %d deep", deep, deep);
    std::snprintf(baseline, sizeof baseline, "the same calls %d deep", shallow);
    PrintTableRow(figure, deepMs, baseline, shallowMs, 2.0); // deep frames are out of the caches
    std::snprintf(figure, sizeof figure, "QuillLogo %d name lookups, %d names", lookups, many);
    PrintTableRow(figure, manyMs, "the same lookups among 5 names", fewMs, 1.5);
    return gFailed ? 1 : 0;
}
