// Reading stacks: the stack file of slot 1 turned into the in-memory model, with the checks and alerts that
// refuse a file the program cannot use, and the fix-ups after loading; the Open command. The new file's
// header is read and checked before the open stack is disposed, so a refused file leaves it open.
#pragma once

#include <cstdint>

bool ValidateStackHeader(const uint8_t *header); // the header in memory form
int16_t ReadStack();                             // 0, -1 file failure, -12 refused after an alert
void StackLoaded();
void FixStackHeader();
int16_t EnforceMinCardSize(); // 0, or 16
int16_t OpenStackCommand(bool ask);
// The smallest card the program shows: max(the system's minimum window size, 40) each way.
int16_t MinimumCardWidth();
int16_t MinimumCardHeight();
