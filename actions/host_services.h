// The host service table: the player's programming interface for plug-ins and for the QuillLogo primitives
// that act on the stack. A caller writes P1..P5 and a request code (0..190) into the one ZepParamBlock and
// calls CallHostService with no arguments; the handler reads the block and writes its results back. Codes
// outside the table, the codes without an entry and those of the shared empty handler leave the block as it
// was. Every MemRef, card, item offset and address a caller hands in is checked before it is used: a MemRef
// must be alive, a card must be in the card table, an item offset must start an item record of that card,
// and an address the host writes through or reads from must lie inside a live MemRef's data, one of the
// host's own result buffers, or a buffer a caller registered for the request.
#pragma once

#include "actions/zep.h"
#include "core/memref.h"
#include "platform/types.h"

#include <cstdint>

// Runs the request in the block's code field. Answers 0, except request 108 (the block's system handle).
intptr_t CallHostService();

// What a request was given to find an item, and what it found (LocateItem).
struct LocatedItem {
    uint32_t offset;   // of the item record in its card; 0 for a card or an 'Actn' slot
    MemRef holder;     // the card holding the record
    MemRef card;       // the card asked for
    uint16_t actionId; // slots 5..10
    bool found;
};
// Item addressing from P1 (number, card selector), P2 (kind index), P3 (name) and P4 (card name); the
// results go to P1..P3 (all 0 when nothing was found).
LocatedItem LocateItem(ZepParamBlock &block);

// Request 5's transition check: a transition outside 1..27 + the installed QuickTime effects, or a speed
// other than 0, 8 and 16, gives transition 3 at speed 8.
void CheckGoToTransition(uintptr_t p2, int effectCount, uint16_t *transition, uint16_t *speed);

// An address a caller may hand to the requests that read or write through one: a buffer of its own that it
// declares for the run of its requests (QuillLogo's argument strings, a plug-in's locals). The scope ends
// the declaration.
struct HostBufferScope {
    HostBufferScope(const void *buffer, uint32_t size);
    ~HostBufferScope();
    HostBufferScope(const HostBufferScope &) = delete;
    HostBufferScope &operator=(const HostBufferScope &) = delete;
    const void *buffer;
    uint32_t size;
};
// Whether count bytes at address lie inside a live MemRef's data, a result buffer of the host or a
// declared buffer.
bool IsHostAddress(uintptr_t address, uint32_t count);

// Services of the shell and QuillLogo above the actions that no other hook table carries. An empty hook means
// the service is not there; the request then does nothing.
struct HostServiceHooks {
    void (*pumpOneMessage)() = nullptr;          // request 42: one pass of the player's message pump
    int (*selectTool)(int tool) = nullptr;       // request 146: the previous tool
    void (*setCursorHiding)(int mode) = nullptr; // request 175
    // QuillLogo: runs a text (a new MemRef the hook owns) as an item script; opens the run box.
    void (*runLogoText)(MemRef text) = nullptr;
    void (*openLogoRunBox)() = nullptr;
    // Request 44: a scroll request on a text object's window (the window is checked by the shell); P1.
    int (*scrollTextObject)(HWND window, uint32_t request) = nullptr;
};
HostServiceHooks &GetHostServiceHooks();

// The last-names buffers request 71 hands out (the button's comes from the action runner): the last text
// object typed into or whose actions ran, the last graphic object whose actions ran, and the phrase of the
// last link followed. Each is kept as a PString of at most 31 characters; a longer name is cut.
void SetLastTextObjectName(const uint8_t *name); // an item record's name field (PString, 16 bytes)
void SetLastGraphicName(const uint8_t *name);    // an item record's name field (PString, 16 bytes)
void SetLastLinkText(const char *phrase, uint32_t length);
const uint8_t *GetLastLinkText(); // PString

// The screen lock of requests 170 and 171, and the draw mode of requests 38 and 152.
bool IsHostScreenLocked();
void ResetHostServices(); // between tests
