// Services the card display needs from the libraries above it: media, the zoomed view, the slide show's
// wait and the QuickTime effects. Each library fills its hooks when it starts; an empty hook means "no such
// service yet", and the display then does what a machine without that service would do (noted per hook).
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/window/window.h"

#include <cstdint>

struct DisplayHooks {
    // Media: gives every playing movie and sound its idle time. Empty: nothing plays.
    void (*mediaTaskAll)() = nullptr;
    // Shell: the zoom factor of the card view (1 unzoomed). Empty: 1.
    int (*getZoom)() = nullptr;
    // Shell: repaints the whole client area of the card window through the zoomed view. Empty: nothing.
    void (*redrawZoomedCard)(HWND card) = nullptr;
    // Shell: waits the given ticks, ending early when Escape is pressed. Empty: the display's own wait.
    void (*waitTicksOrEscape)(uint32_t ticks) = nullptr;

    // Media, QuickTime effects. Empty: there is no effects engine, and every QuickTime effect is the cut.
    int (*selectQTEffect)(uint16_t id) = nullptr;        // nonzero when the 'QTFX' record of id is current
    int (*transitionQuickTime)(HBITMAP image) = nullptr; // nonzero when it ran; 0: the cut shows the image
    void (*freeTransitionSource)() = nullptr;
    // The installed effects offered by name: how many there are, the name of one (0-based index, into a
    // buffer of size bytes; its length, 0 for none), and making one current for the next effect 29.
    int (*countInstalledQTEffects)() = nullptr;
    int (*installedQTEffectName)(int index, char *name, int size) = nullptr;
    int (*selectInstalledQTEffect)(int index) = nullptr; // nonzero when it is current
};

DisplayHooks &GetDisplayHooks();

// The hooks as the display calls them, each doing what an empty hook means.
void MediaTaskAll();
int GetZoom();
