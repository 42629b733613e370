// Services the action runner, navigation and the card mouse handlers need from subsystems beside or above
// them (media, plug-ins, QuillLogo, the shell) or not built yet (sprites, frame animations, timers, test
// answers, launching). Each subsystem fills its hooks when it starts; an empty hook means "no such service
// yet", and the caller does what a machine without that service would do, as each line says.
#pragma once

#include "core/memref.h"
#include "core/strings.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window.h"

#include <cstdint>

struct ActionHooks {
    // ---- media: sounds, movies, laserdisc
    // Plays the sound file of slot 2, asking the user for it when it is missing. Empty: silence.
    void (*playSoundFile)(int slot, uint16_t word, uint16_t options) = nullptr;
    // Plays the stack's 'Snd ' (or with option 4 'Midi') resource of id. Empty: silence.
    void (*playStackSound)(uint16_t id, uint16_t options, uint16_t word) = nullptr;
    // Plays the movie record (a tag-89 entry, its file in slot 14) for the object; true when it started.
    // Empty: no movie starts.
    bool (*playMovie)(const uint8_t *record, uint32_t size, uint16_t objectId) = nullptr;
    bool (*isMovieDone)(uint16_t objectId) = nullptr; // empty: done
    void (*mediaTaskAll)() = nullptr;                 // idle time for every sound and movie
    void (*stopMovies)() = nullptr;                   // the media manager's movies
    void (*runLaserdisc)(const uint8_t *record, uint32_t size) = nullptr; // empty: no player
    void (*pauseLaserdisc)() = nullptr;
    void (*closeCaptureWindow)() = nullptr;
    // Renders the current card as the source image of a QuickTime effect transition. Empty: nothing.
    void (*renderTransitionSource)() = nullptr;

    // ---- plug-ins
    // Calls the plug-in of pluginId with message 4 for the object; P1 the data copy, P2 its size.
    void (*callZepAction)(uint16_t pluginId, uint16_t objectId, MemRef data, uint32_t size) = nullptr;
    int (*pollZeps)() = nullptr;                        // message 14; nonzero keeps the wait going. Empty: 0
    void (*sendZepMessage)(uint16_t message) = nullptr; // 9 leaving a card, 10 arriving

    // ---- URL and launching
    void (*openUrl)(const char *url) = nullptr;
    // Launches the document of slot 15 and the program of slot 9 (either may be empty) with the launch flags.
    void (*launch)(uint16_t flags) = nullptr;

    // ---- animations, sprites and the timer service
    // The sprite engine takes a copy of 'Sprt' data (the hook owns it); true when it started.
    bool (*startSprites)(MemRef data, uint16_t objectId, const ShortRect &rect) = nullptr;
    // A frame animation: header is a copy of the 34-byte head with flag 0x0100 set (the hook owns it); its
    // frames stay in the tag-56 entry of the block at position in block. True when it started.
    bool (*startFrameAnimation)(MemRef header, const ShortRect &rect, uint16_t objectId, MemRef block,
                                uint32_t position) = nullptr;
    void (*stopFrameAnimations)() = nullptr;
    void (*disposeSpriteWorld)() = nullptr;
    void (*stepFrameAnimations)(HWND card) = nullptr;
    void (*stepSprites)() = nullptr;
    bool (*isAnimationRunning)(uint16_t objectId) = nullptr; // a frame animation or a sprite; empty: none
    void (*timerTick)() = nullptr;                           // the timer service's 1 ms tick, by hand

    // ---- QuillLogo
    // Runs stored QuillLogo text as an item script over rect; its result.
    int16_t (*runItemScript)(MemRef text, const ShortRect &rect, uint16_t objectId) = nullptr;

    // ---- test answers
    void (*recordTestAnswer)(const char *answer, uint16_t scoringMode) = nullptr;

    // ---- text objects
    void (*hideTextWindows)() = nullptr;
    void (*endTextEditing)() = nullptr;
    void (*storeEditedTexts)() = nullptr;

    // ---- cursors
    void (*dropItemCursors)() = nullptr;

    // ---- the shell
    HWND (*frameWindow)() = nullptr;
    HWND (*cardWindow)() = nullptr;      // the timer service posts its wake-up there
    void (*drawFrameBorder)() = nullptr; // a frame without caption
    bool (*menuBarShown)() = nullptr;    // empty: shown
    void (*toggleMenuBar)() = nullptr;
    // The card window's mouse handlers: the zoomed view dragged by the mouse (the cursor hidden, the grabbing
    // hand while the button is down, else the flat hand) and its end (the cursor restored); a window point
    // to card co-ordinates through the zoom (empty: unchanged); a click on a text link (true when a link
    // took it); a dragged graphic object moved or dropped (true when one took the move or the release); the
    // tool's cursor where no item, card or stack cursor is (empty: unchanged).
    void (*dragZoomView)(HWND window, POINT point, bool buttonDown) = nullptr;
    void (*endZoomDrag)(HWND window, HCURSOR savedCursor) = nullptr;
    void (*windowToCard)(POINT *point) = nullptr;
    bool (*clickTextLink)(HWND window, POINT point, bool control) = nullptr;
    bool (*dragGraphic)(HWND window, POINT point) = nullptr;
    bool (*dropGraphic)(HWND window, POINT point) = nullptr;
    void (*setToolCursor)(HWND window) = nullptr;
};

ActionHooks &GetActionHooks();
