// Time: milliseconds since start, the 17 ms tick, and a virtual clock for tests. Everything that measures or
// waits reads this module, so a test can switch to the virtual clock and no effect waits in real time.
#pragma once

#include "platform/types.h"

DWORD GetTickCount();           // milliseconds since the process started (or the virtual clock)
DWORD TickCount();              // GetTickCount() / 17
void Sleep(DWORD milliseconds); // waits; under the virtual clock it advances the clock instead

void UseVirtualClock(bool on); // tests: time stands still until advanced
bool IsVirtualClock();
void AdvanceVirtualClock(DWORD milliseconds);
void SetVirtualClockStep(DWORD milliseconds); // each read of the virtual clock advances it this much (default
                                              // 1), so busy waits on the clock end without real waiting
