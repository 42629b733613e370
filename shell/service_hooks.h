// Services the shell's start-up, message loop, windows and shutdown need from subsystems that are not built
// yet. The shell sits on top of them all, so when a service arrives the shell itself wires it in: it fills
// the hook from its own start-up, or calls the service directly in its place in the step list; a lower
// library never reaches up to this table. An empty hook means "no such service yet": the caller does what a
// machine without it would do, as each line says.
#pragma once

#include "core/memref.h"
#include "platform/window/window.h"

struct ShellHooks {
    // Start-up, in the order InitFrameServices runs them
    int (*checkQuickTimeInstalled)(HWND frame) = nullptr; // media: 0 ends start-up; empty: present
    void (*initFontList)() = nullptr;
    void (*loadHandCursor)() = nullptr;
    void (*registerTextObjectClass)() = nullptr;
    void (*allocUndo)() = nullptr;
    void (*loadSampleText)() = nullptr;
    void (*unloadZepModules)(int all) = nullptr;
    void (*cacheScreenDepth)() = nullptr;
    void (*registerPrivateClipboardFormat)() = nullptr;
    void (*initTimers)() = nullptr;
    void (*clearSpriteTicks)() = nullptr;
    int (*helpCommand)(HWND window, int command, const MSG *msg) = nullptr; // empty: 0 (nothing taken)
    void (*loadDragCursors)() = nullptr;
    void (*initGraphicDrawing)() = nullptr;
    void (*registerSelChangedMessage)() = nullptr;
    void (*initFindState)(HWND frame) = nullptr;

    // The first stack: an appended stack (path into a 260-byte buffer, 1 when found), the start-up stack,
    // and the removal of extracted files at exit
    int (*findEmbeddedStack)(HINSTANCE instance, char *path) = nullptr; // empty: none
    void (*openStartupStack)(const char *commandLine) = nullptr;        // empty: no stack
    void (*cleanupEmbeddedStack)(const char *path) = nullptr;

    // Message loop and the one-message pump
    int (*filterMessageThroughZeps)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
    int (*dispatchLogoEvent)(HWND window, int tool, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
    int (*getCurrentTool)() = nullptr;            // empty: 18, the browse tool
    int (*isStackLocked)(MemRef stack) = nullptr; // the "lock stack" field of the open StackHeader
    HWND (*getToolsWindow)() = nullptr;
    HWND (*getColorsWindow)() = nullptr;
    HWND (*getZoomWindow)() = nullptr;
    void (*stepFrameAnimations)(HWND card) = nullptr;
    void (*tickTimerProc)(HWND card, UINT message, uintptr_t id, DWORD ticks) = nullptr;
    void (*animateSpriteWorld)() = nullptr;
    void (*mediaTaskAll)() = nullptr;

    // Message hook (every message taken from the queue)
    void (*updateLaserOverlayCursor)(const MSG *msg) = nullptr;
    void (*toolsPaletteMouse)(const MSG *msg) = nullptr;
    void (*colorPaletteMouse)(const MSG *msg) = nullptr;

    // Frame and card windows
    int (*askSaveChanges)() = nullptr;       // 1 go on, 0 the user cancelled; empty: go on
    void (*stopSoundsAndMovies)() = nullptr; // every sound and movie, before the save question
    void (*showEndScreen)(HWND frame) = nullptr;
    int (*createMediaManager)(HWND card, HINSTANCE instance) = nullptr; // 0 means no card window; empty: ok
    void (*initDataBase)(HWND card, int width, int height, int depth) = nullptr;
    void (*createAppPalette)(HWND card) = nullptr;
    void (*eraseBackground)(int) = nullptr;
    void (*redrawCard)(HWND card, const RECT *rect) = nullptr; // empty: the card is white
    void (*cardIdleTick)(HWND card) = nullptr;
    int (*doMenuCommand)(HWND card, UINT id, UINT code) = nullptr; // 1 handled; empty: only Exit is known

    // Shutdown, in the order ShutdownApp runs them
    void (*destroyDragCursors)() = nullptr;
    void (*pauseLaserPlayer)() = nullptr;
    void (*disposeItemList)() = nullptr;
    void (*disposeTimerTable)() = nullptr;
    void (*freePrintState)() = nullptr;
    void (*clearFindState)() = nullptr;
    void (*freeTextStyle)() = nullptr;
    void (*freeUndo)() = nullptr;
    void (*disposeSpriteWorld)() = nullptr;
    void (*destroyMediaManager)() = nullptr;
    void (*disposeSpriteOffscreen)() = nullptr;
    void (*unloadVideoForWindows)() = nullptr;
    void (*closeCaptureWindow)() = nullptr;
    void (*closeLaserPlayer)() = nullptr;
    void (*freeLaserState)() = nullptr;
    void (*shutdownLogo)() = nullptr;
    void (*freePaintSelection)() = nullptr;
    void (*freeGraphicDrawObjects)() = nullptr;
    void (*freeToolResources)() = nullptr;
    void (*freeCursorCache)() = nullptr;
    void (*freePaletteObjects)() = nullptr;
    void (*freeCardClipRegion)() = nullptr;
    void (*freeScreenObjects)() = nullptr;
};

ShellHooks &GetShellHooks();

// Fills the hooks of the first stack (the appended stack, the start-up stack, the removal of extracted files)
// with the stack document's own, and gives the stack file dialogs the card window. The program does this
// before WinMain; a test run that wants them calls it from its setup.
void InstallFirstStackServices();
