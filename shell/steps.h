// Named steps. Start-up, the idle work of the one-message pump and shutdown are lists of steps, each named
// after the service it runs. A step whose service is not built yet has no run: it keeps its place in the
// order and does nothing. A test run can watch the steps go by and make one of them fail as its service
// would.
#pragma once

// Sees each step's name before the step runs; false keeps the step from running (a step that can fail then
// fails, as its service would).
using StepWatcher = bool (*)(const char *step);
void SetStepWatcher(StepWatcher watcher); // null: none

// True when the named step may run: the watcher's answer, true without one.
bool StepMayRun(const char *step);
