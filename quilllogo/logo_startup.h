// The start and the end of the QuillLogo interpreter: one call brings up everything a run needs (the
// language strings, the node store, the token-name hash, the primitive and event name words, every group
// of primitives and the random generator), and one call takes it all down again.
#pragma once

#include "platform/types.h"

// The first call starts the interpreter from the strings of instance; later calls find it started. 1 when
// it runs; 0 when the strings or the node store cannot be had, leaving it unstarted. window is the run's
// window (kept for the turtle).
int StartLogo(HINSTANCE instance, HWND window);
bool IsLogoStarted();
// Frees the node store, the language strings and the token-name hash; the next StartLogo starts afresh.
void StopLogo();
// At program exit.
void ShutdownLogo();
