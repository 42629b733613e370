// The watcher of the named steps of start-up, the pump and shutdown.
#include "shell/steps.h"

namespace {
StepWatcher g_watcher = nullptr;
}

void SetStepWatcher(StepWatcher watcher) { g_watcher = watcher; }

bool StepMayRun(const char *step) { return !g_watcher || g_watcher(step); }
