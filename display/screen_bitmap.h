// The screen bitmap and the item display list. The screen bitmap holds the card's background picture at the
// card's size, two white rows below it that are never shown; one memory context with it selected is shared
// by reference count. The item display list holds one ItemNode for every visible item of the current card,
// in drawing order: the first node is the furthest back, the last the front-most. Every paint of the card
// copies the screen bitmap and draws the nodes over it; hit tests, cursors and the clip region used for
// painting on the card come from the list.
//
// A node is a zero-filled moveable system block (NewGlobalOrAlert), locked for each access; its handle is
// what the list links and what callers hold. Every object a node names is owned by the node and freed with
// it (FreeItemNodeObjects).
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"
#include "platform/types.h"

#include <cstdint>

// ---- screen state

// Makes the screen bitmap width x (height + 2), painted white, for a card of that size and depth, and resets
// the card clip region to (0, 0, width, height). 1, or 0 when a context or the bitmap cannot be made (told
// to the user when report is nonzero: strings 4029 and 4030).
int InitDataBase(HWND window, int width, int height, int depth, int report);
HBITMAP GetScreenBitmap();
void SetScreenBitmap(HBITMAP bitmap); // replaces the handle (the old one is the caller's)
void GetScreenSize(int32_t *width, int32_t *height, int32_t *depth);
int32_t GetScreenWidth();
int32_t GetScreenHeight();
int32_t GetScreenDepth();

// The shared memory context with the screen bitmap selected and the card palette (else the application
// palette) realised: null without a screen bitmap, or when no context can be made (string 4030, no
// reference taken). Every context answered is given back with one ReleaseScreenDC; the context is deleted
// when the last reference goes.
HDC GetScreenDC(HDC dc);
void ReleaseScreenDC(HDC dc);
int32_t GetScreenDCReferences();
// At exit: the screen bitmap, the card clip region and the item mask.
void FreeScreenObjects();

// ---- the item display list

constexpr uint16_t kGraphicNode = 16, kButtonNode = 48, kTextNode = 96;
constexpr uint16_t kAppendPosition = 0xFFFF;
constexpr int kMaxNodesAhead = 9999;        // the most nodes a counted position walks past
constexpr int kButtonNameBytes = 32;        // a button's name, zero-terminated: at most 31 characters
constexpr uint16_t kRolloverFlags = 0x80;   // item flags of this value or more: a rollover button
constexpr uint16_t kTakesDropsFlag = 0x100; // the button ignores presses and takes dropped graphics

struct ButtonNodePart {
    uint16_t style;     // 0-7
    uint16_t textColor; // 0-based palette indices
    uint16_t fillColor;
    uint32_t showName;   // 1: the name is drawn
    uint32_t highlights; // 1: a press inverts the button
    uint16_t itemFlags;  // kRolloverFlags, kTakesDropsFlag
    uint32_t hasIcon;    // 1: the icon is drawn
    MemRef icon;         // a copy of the stack's 'Icon' resource; 0 none
    HBITMAP shapeMask;   // styles 5-7: the shape (white inside)
    HBITMAP outlineMask; // its one-pixel inner outline
    uint16_t cursorId;
    LOGFONT font;
    int32_t nameLength; // the stored length byte
    char name[kButtonNameBytes];
    // The font's measures, taken once when the node is built (MeasureButtonFace): the height of "M" and
    // the name's extent. measured 0: measured at each use.
    uint32_t measured;
    int32_t lineHeight;
    SIZE nameExtent;
};

struct TextNodePart {
    uint16_t colorIndex; // 0-based palette index
    uint16_t field42;    // record offset 0x42
    uint16_t textFlags;  // record offset 0x1A
    uint16_t itemFlags;
    uint16_t actionId; // 'Actn' id
    uint16_t cursorId;
    // Filled by the text objects when they open their window; zero at creation.
    HWND window;
    uintptr_t state[8];
};

struct GraphicNodePart {
    HBITMAP picture;
    HBITMAP mask;         // the shape, 1-bit (white inside); none for a rectangular object
    HBITMAP outlineMask;  // the border band inside the shape
    int16_t maskX, maskY; // the mask's origin
    uint16_t borderColor; // 0-based palette index
    uint16_t borderWidth;
    uint16_t actionId;
    uint16_t cursorId;
    uint16_t translucency; // percent, 0 opaque
};

struct ItemNode {
    HGLOBAL next;  // none ends the list
    uint16_t kind; // kGraphicNode, kButtonNode, kTextNode
    uint16_t id;
    HRGN region; // hit and clip region
    int32_t left, top, right, bottom;
    union {
        ButtonNodePart button;
        TextNodePart text;
        GraphicNodePart graphic;
    };
};

// Locks a node for access (null for a handle that names no block); every lock is paired with an unlock.
ItemNode *LockItemNode(HGLOBAL node);
void UnlockItemNode(HGLOBAL node);
// A new zeroed node of that kind and id, not yet linked; none when memory fails (told to the user).
HGLOBAL NewItemNode(uint16_t kind, uint16_t id);
void GetItemNodeRect(HGLOBAL node, RECT *rect);

HGLOBAL GetItemList();
void SetItemList(HGLOBAL head);
void StashItemList(HGLOBAL head);
HGLOBAL TakeStashedItemList(); // and clears it
int CountItemNodes();

// Links a node in: a position p of 1..65534 puts it after the first p - 1 nodes (0 and 1 put it first, a
// position past the end appends, and a position walks past at most 9999 nodes); kAppendPosition appends at
// the end, however long the list.
void InsertItemNode(HGLOBAL node, uint16_t position);
// Frees the node with its objects when it is in the current list; else nothing.
void RemoveItemNode(HGLOBAL node);
HGLOBAL FindItemNode(uint16_t kind, uint16_t id); // the first such node, else none
// Frees every node with its objects, empties the list and resets the card clip region to the screen.
void DisposeItemList();
// The node's region, pictures, masks and icon; a text node's window is closed.
void FreeItemNodeObjects(HGLOBAL node);

// ---- clip region and item mask

// The card clip region is the whole display minus every node's region; the item mask is a 1-bit bitmap of
// the screen's size, white, with each node's shape black. CreateClipRegion tells that the list changed: both
// are rebuilt from the list as it then is when they are next asked for. BuildItemMask rebuilds the mask now.
void CreateClipRegion();
void BuildItemMask();
HRGN GetCardClipRegion();
HBITMAP GetItemMask();
void FreeCardClipRegion(); // at exit

// Messages of the screen state (strings 4029, 4030, 4033), loaded into an 80-byte buffer.
void ShowDisplayError(UINT id);
