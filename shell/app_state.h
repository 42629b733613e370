// Application state kept for the whole run: the program's module, the frame and card windows, the main menu,
// the open stack, the screen mode, the run mode and the defaults that start-up sets.
#pragma once

#include "core/memref.h"
#include "platform/window/window.h"

HINSTANCE GetAppInstance();
void SetAppInstance(HINSTANCE instance);
HWND GetFrameWindow();
void SetFrameWindow(HWND frame);
HWND GetCardWindow();
void SetCardWindow(HWND card);
HWND GetMdiClient();
void SetMdiClient(HWND client);

HMENU GetMainMenu();
HMENU LoadMainMenu(); // the menu resource "QL", localisation library first
void DestroyMainMenu();

MemRef *GetCurrentStackRef(); // the open StackHeader, 0 when no stack is open
MemRef GetOpenStack();        // the reference above, else the stack model's open header; 0 for none
int16_t GetScreenMode();      // 0 windowed, nonzero presentation mode
void SetScreenModeValue(int16_t mode);
// The screen state last applied (the frame's SetScreenMode keeps them): mode, flags (start 1), backdrop
// colour (start 1).
int16_t *ScreenModeRef();
int16_t *ScreenFlagsRef();
int16_t *BackdropColorRef();
int GetRunMode();
void SetRunMode(int mode);

// Defaults set by InitAppGlobals
bool IsExperiencedUser();
void SetExperiencedUser(bool on);
MemRef GetCardTableRef();
void SetCardTableRef(MemRef table);
int GetDefaultCardWidth();
int GetDefaultCardHeight();
void SetDefaultCardSize(int width, int height);
int GetDefaultDepth();
void SetDefaultDepth(int depth);
enum DefaultName { kDefaultSoundName, kDefaultTextName, kDefaultPictName, kDefaultUntitledName };
const char *GetDefaultName(DefaultName which); // up to 15 characters
void SetDefaultName(DefaultName which, const char *name);

// Pointer hiding: 0 shown, 1 hidden, 2 hidden until the mouse moves, 3 shown again after such a move.
int GetCursorHideState();
void SetCursorHiding(int request);

void ResetAppState(); // start of a run
