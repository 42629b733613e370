// Services the stack document needs from the libraries above it: the display, the shell, navigation, media,
// cursors, plug-ins and QuillLogo. Each library fills its hooks when it starts; an empty hook means "no such
// service yet", and the stack code then does what a machine without that service would do (noted per hook).
#pragma once

#include "core/memref.h"

#include <cstdint>

struct StackHooks {
    // Shell: the user works in experienced-user mode (no welcome, no advice). Empty: not experienced.
    bool (*isExperiencedUser)() = nullptr;
    // Actions: runs the 'Actn' resource of id as the stack's leave action (label string 2034). Empty:
    // nothing.
    void (*runLeaveAction)(uint16_t actionId) = nullptr;
    // Navigation: leaves the current card (pushing it on the Back history when asked), and goes to the card
    // at a 1-based position with a transition, QuickTime effect id and speed, running its arrive action.
    // Empty: the current card is set without showing anything.
    void (*leaveCard)(bool pushOnBack) = nullptr;
    void (*goToCard)(uint16_t position, uint16_t transition, uint16_t effect, uint16_t speed,
                     bool runArriveAction) = nullptr;
    void (*freeBackHistory)() = nullptr;
    // Store the current card's background (NewCard) or its background and edited texts (saving).
    void (*storeCardBackground)(MemRef card) = nullptr;
    void (*storeCurrentCardChanges)() = nullptr;
    // Display: erase a card's background, give the card window the default application palette, redraw.
    void (*eraseCard)(MemRef card) = nullptr;
    // Display: give up the card pictures kept for showing cards again (the stack is closing).
    void (*forgetCardPictures)() = nullptr;
    void (*useDefaultPalette)() = nullptr;
    void (*redrawCurrentCard)() = nullptr;
    // Pictures: adapt every picture of the stack from one depth to another (0, else a status); convert the
    // whole stack to a new header's depth and card size (0, or 16). Empty: nothing to adapt, 0.
    int16_t (*adaptStackPictures)(uint16_t fromDepth, uint16_t toDepth) = nullptr;
    int16_t (*convertStackDepth)(const uint8_t *newHeader) = nullptr;
    // Shell: size the card window, apply the screen mode, refresh the frame title, the wait cursor.
    void (*sizeCardWindow)(int16_t width, int16_t height, uint16_t depth) = nullptr;
    void (*applyScreenMode)(uint16_t backdropMode, uint16_t screenFlags, uint16_t backdropColor) = nullptr;
    void (*refreshFrameTitle)() = nullptr;
    void (*recentreFrame)() = nullptr; // a stack opened without a backdrop
    void (*showWaitCursor)() = nullptr;
    void (*restoreCursor)() = nullptr;
    void (*releaseUndo)() = nullptr;
    // Test answers: forget every card's answers; write the results file.
    void (*forgetTestAnswers)() = nullptr;
    void (*writeTestResults)() = nullptr;
    // Fonts: load the stack's font list after reading; empty it for a new stack; write it back into the
    // stack's resources before a save (after the edited texts are stored, which may name new faces). Empty:
    // the resources keep the font list as it was read.
    void (*loadFontList)() = nullptr;
    void (*emptyFontList)() = nullptr;
    void (*storeFontList)() = nullptr;
    // Media: pause a playing laserdisc segment; stop and dispose movies.
    void (*pauseLaserdisc)() = nullptr;
    void (*disposeMovies)() = nullptr;
    // Plug-ins: tell the stack's plug-ins and unload them; make sure every plug-in the stack uses has its
    // record; unload the Extras libraries when quitting.
    void (*closeStackPlugins)(bool quitting) = nullptr;
    void (*ensurePluginRecords)() = nullptr;
    void (*unloadExtras)() = nullptr;
    // Cursors: the 'Crsr' conversion after reading and before writing (both directions, in place; false for
    // a damaged record). Empty: the record is kept as stored.
    bool (*convertCursorIn)(uint8_t *data, uint32_t size) = nullptr;
    bool (*convertCursorOut)(uint8_t *data, uint32_t size) = nullptr;
    // QuillLogo workspace: whether it changed since it was stored, its stored text (a new MemRef, 0 for
    // none), the changed mark cleared, and the runner that erases the workspace and runs a text (0: none).
    bool (*logoWorkspaceChanged)() = nullptr;
    MemRef (*buildLogoWorkspace)() = nullptr;
    void (*clearLogoWorkspaceChanged)() = nullptr;
    void (*runLogoWorkspace)(MemRef text) = nullptr;
    // Card records: a new ColorTable of the application palette for a background block (empty: the block
    // gets none); leaving a card that is being deleted (its texts stored and closed, its item list freed,
    // movies, animations, sprites and automatic timers stopped; empty: nothing to stop); a packed DIB copy of
    // the screen bitmap, and putting such a copy back with the current card's items rebuilt and repainted
    // (empty: no copy, nothing put back).
    MemRef (*appPaletteColorTable)() = nullptr;
    void (*leaveDeletedCard)() = nullptr;
    MemRef (*copyScreenBitmap)() = nullptr;
    void (*restoreScreenBitmap)(MemRef dib) = nullptr;
};

StackHooks &GetStackHooks();
