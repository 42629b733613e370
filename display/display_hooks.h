// Services the card display needs from the libraries above it (the shell's text objects, fonts, tools and
// zoom; the action runner; media and the QuickTime effects; the slide show's wait) and from display rooms
// that arrive later (graphic-object drawing, card pictures, picture files, cursors). Each owner fills its
// hooks when it starts; an empty hook means "no such service yet", and the display then does what a machine
// without that service would do (noted per hook).
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"
#include "platform/types.h"

#include <cstdint>

struct ItemNode;

struct DisplayHooks {
    // Graphic objects: draw one into a context; draw its shape (black) into the item mask. Empty: nothing
    // is drawn, and the item mask gets the node's rectangle.
    void (*drawGraphicObject)(HDC dc, ItemNode *node) = nullptr;
    void (*drawGraphicItemMask)(HDC dc, ItemNode *node) = nullptr;
    // Card pictures: the bitmap of a graphic object's stored picture. Empty: no picture.
    HBITMAP (*graphicBitmapFromRecord)(const uint8_t *record, MemRef card) = nullptr;
    // Picture files: the picture of the file named by a slot as a bitmap. Empty: none.
    HBITMAP (*loadPictureFile)(int slot) = nullptr;

    // Text objects: draw one; open its text window when its node is built (show: make it visible); close
    // the window; whether one is being edited; store the card's texts back into the card. Empty: nothing is
    // drawn or opened, no text object is active, nothing is stored.
    void (*drawTextObject)(HDC dc, ItemNode *node) = nullptr;
    void (*openTextObject)(const uint8_t *record, HGLOBAL node, int show) = nullptr;
    void (*closeTextObjectWindow)(ItemNode *node) = nullptr;
    bool (*isTextObjectActive)() = nullptr;
    void (*saveCardTextObjects)() = nullptr;

    // Fonts: the LOGFONT of a stack font number at a size in pixels. Empty: Arial, asked for by character
    // height, the other fields zero.
    void (*logFontForNumber)(uint16_t number, LOGFONT *font, int pixels) = nullptr;
    // Points to pixels at the card window's vertical dots per inch. Empty: points x LOGPIXELSY / 72, + 0.5,
    // of the display.
    int (*pointsToPixels)(int points) = nullptr;

    // Tools and zoom: the current tool (18 browse, 19, 20 and 22 the object tools); the zoom factor. Empty:
    // the browse tool, a factor of 1.
    int (*currentTool)() = nullptr;
    int (*zoomFactor)() = nullptr;

    // Actions: run the actions of the item of that id (flag 1: a button's click). Empty: nothing runs.
    void (*doButtonActions)(HWND window, uint16_t id, int flag) = nullptr;
    // Actions: run the 'Actn' resource of that id with a label (a dropped graphic's name). Empty: nothing.
    void (*runActionById)(uint16_t id, int value, const char *label) = nullptr;

    // Cursors: make a cursor resource current (nonzero when it was found and set); start or stop the
    // cursor animation timer. Empty: no cursor is found; nothing.
    int (*setCustomCursor)(uint16_t id) = nullptr;
    void (*enableCursorTimer)(int on) = nullptr;

    // The card window. Empty: the window the application palette was made for.
    HWND (*cardWindow)() = nullptr;

    // Showing a card. The frame follows the card's stored menu bar state (the stack's lock set aside for
    // that call); automatic timers start on arrival; movies are shown, drawn into a context, and a movie
    // entry's first frame drawn without playing (nonzero when drawn); a frame animation's first frame as a
    // bitmap (the caller's) and a sprite animation's first frame drawn; text windows are shown, one made the
    // active text object, editing ended, their regions recomputed over a rectangle; the card window captured
    // for a QuickTime effect; the zoom view invalidated. Empty: nothing of the kind exists yet.
    void (*followCardMenuBar)(int shown) = nullptr;
    void (*startCardTimers)(MemRef card) = nullptr;
    void (*showMovies)() = nullptr;
    void (*redrawMovies)(HDC dc) = nullptr;
    int (*drawMovieStartFrame)(const uint8_t *entry, uint32_t length, uint16_t itemId, HDC dc) = nullptr;
    HBITMAP (*makeFrameAnimationBitmap)(const uint8_t *entry, uint32_t length) = nullptr;
    void (*drawSpriteDataToDC)(const uint8_t *entry, uint32_t length, HDC dc) = nullptr;
    void (*showTextObjectWindows)(int show) = nullptr;
    void (*setActiveTextObject)(HGLOBAL node) = nullptr;
    void (*clearActiveTextObject)() = nullptr;
    void (*reclipTextObjectWindows)(const RECT *rect) = nullptr;
    void (*captureWindowForTransition)() = nullptr;
    void (*invalidateZoomView)() = nullptr;

    // Media: gives every playing movie and sound its idle time (transitions call it once per step and
    // before each copied rectangle). Empty: nothing plays.
    void (*mediaTaskAll)() = nullptr;
    // Shell: repaints the whole client area of the card window through the zoomed view (the cut at a zoom
    // factor above 1). Empty: the cut copies its bands as when unzoomed.
    void (*redrawZoomedCard)(HWND card) = nullptr;
    // Shell: waits the given ticks, ending early when Escape is pressed. Empty: the display's own wait,
    // which reads Escape's key state.
    void (*waitTicksOrEscape)(uint32_t ticks) = nullptr;
    // Media, QuickTime effects: make the 'QTFX' record of an id current (nonzero when it is); run effect 29
    // (nonzero when it ran; 0: the cut shows the image); free the transition source after it. The installed
    // effects offered by name: how many there are, the name of one (0-based, into size bytes; its length,
    // 0 for none), making one current for the next effect 29 (nonzero when it is). Empty: there is no
    // effects engine, and every QuickTime effect is the cut.
    int (*selectQTEffect)(uint16_t id) = nullptr;
    int (*transitionQuickTime)(HBITMAP image) = nullptr;
    void (*freeTransitionSource)() = nullptr;
    int (*countInstalledQTEffects)() = nullptr;
    int (*installedQTEffectName)(int index, char *name, int size) = nullptr;
    int (*selectInstalledQTEffect)(int index) = nullptr;
};

DisplayHooks &GetDisplayHooks();

// The hooks with their empty-hook answers.
int CurrentToolOrBrowse();
int CurrentZoomFactor();
HWND CurrentCardWindow();
void CallMediaTaskAll(); // the media manager's MediaTaskAll, through the hook
constexpr int kBrowseTool = 18;
bool IsObjectToolInUse(); // tools 19, 20 and 22 (through currentTool)
