// The one table the benches print: a figure, the plain loop or file call doing the same work in the same
// run, their ratio, the target ratio and whether it holds. scripts/bench.sh gathers every bench's rows
// under one heading. With --tiny a bench runs once on tiny inputs, so a broken bench shows without timing.
#pragma once

#include <cstdio>
#include <cstring>

inline bool IsTinyBenchRun(int argc, char **argv) {
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--tiny") == 0) return true;
    return false;
}

// One row: figure and baseline in milliseconds; target 0 prints a figure without a target.
inline void PrintTableRow(const char *figure, double ms, const char *baseline, double baselineMs,
                          double target) {
    double ratio = baselineMs > 0 ? ms / baselineMs : 0;
    char targetText[16] = "-", holds[8] = "-";
    if (target > 0) {
        std::snprintf(targetText, sizeof targetText, "<= %.1fx", target);
        std::snprintf(holds, sizeof holds, "%s", ratio <= target ? "yes" : "NO");
    }
    std::printf("| %-44s | %10.3f ms | %-28s %10.3f ms | %7.2fx | %-8s | %-5s |\n", figure, ms, baseline,
                baselineMs, ratio, targetText, holds);
    std::fflush(stdout);
}
