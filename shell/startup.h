// The program's spine: WinMain sets up every service in a fixed order, opens the first stack, runs the
// message loop and shuts everything down in a fixed order again.
#pragma once

#include "platform/window/window.h"

constexpr int kStartupFailedExitCode = 31;

int WinMain(HINSTANCE instance, HINSTANCE previous, const char *commandLine, int showCommand);
int CheckStartupConditions(HINSTANCE instance, HINSTANCE previous, const char *title);
int RegisterWindowClasses(HINSTANCE instance, HINSTANCE previous);
int InitFrameServices(HINSTANCE instance, HWND frame);
void InitAppGlobals();
// Gives the stack document the shell's services it calls upward (the experienced-user flag, the card window's
// size, the frame's placement) and the card window as the owner of its file dialogs.
void ConnectStackDocument();
// Gives the stack, the display and the actions the card display's services (showing a card, storing its
// picture, erasing it, the item list) and the display the card window.
void ConnectCardDisplay();
void ShutdownApp();

// Gives up the single-instance lock once the program is ending (the save question answered): a copy started
// while the end screen shows runs on its own instead of handing its stack to one that is closing. Calling it
// again does nothing; the shutdown step calls it too.
void GiveUpInstanceLock();

// A refused second copy asks the first to come forward; the first restores and raises its frame.
void ActivatePreviousInstance(const char *title);
void ActivateThisInstance(const char *key);

// Runs the exit command kept from the command line with the program's path as its last argument, from an
// argument vector; a command that with the path does not fit 260 bytes is not run. False when nothing ran.
bool RunExitCommand(const char *command, const char *programPath);
