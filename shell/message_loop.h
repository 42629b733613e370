// The message loop with its pre-translation steps, the program's own Ctrl-key table (there is no accelerator
// table) and the one-message pump that runs while actions play.
#pragma once

#include "core/memref.h"
#include "platform/window/window.h"

int RunMessageLoop(MemRef *currentStack);
int TranslateCtrlKey(MSG msg, MemRef *currentStack);
int CtrlKeyToCommand(UINT virtualKey, int stackLocked);
int CtrlNavigationKeyToCommand(UINT virtualKey, int shiftHeld, int stackLocked);
// F11 (without Ctrl, Alt or Shift) turns into the frame's presentation-mode switch; 1 when it did.
int TranslateFrameKey(const MSG &msg);
intptr_t PumpOneMessage();
// One turn of the loop for a message already taken (what RunMessageLoop does with each).
void ProcessLoopMessage(const MSG &msg, MemRef *currentStack);
