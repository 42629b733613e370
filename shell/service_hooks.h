// The program's first stack: the stack appended to the program file, the start-up stack and the removal of
// the extracted files at exit. The program fills these with the stack document's own before WinMain
// (InstallFirstStackServices); the in-process test harness runs the program without them, so that start-up
// asks for no stack, or with a stand-in for the program file. Every other service the shell calls directly,
// in its place in the step lists. An empty hook means "no first stack".
#pragma once

#include "platform/window/window.h"

struct ShellHooks {
    // The appended stack: its extracted path into a 260-byte buffer, 1 when found. Empty: none.
    int (*findEmbeddedStack)(HINSTANCE instance, char *path) = nullptr;
    void (*openStartupStack)(const char *stackPath) = nullptr; // empty: no stack
    void (*cleanupEmbeddedStack)(const char *path) = nullptr;
};

ShellHooks &GetShellHooks();

// Fills the hooks of the first stack with the stack document's own. The program does this before WinMain; a
// test run that wants them calls it from its setup.
void InstallFirstStackServices();
