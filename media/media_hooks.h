// Services the media classes need from the layer above them: the shell's cursor of the current tool. It is
// filled when the shell starts; an empty hook means "no such service yet" and the media code does what a
// machine without it would do, as its line says.
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/window/window.h"

struct MediaHooks {
    void (*setToolCursor)() = nullptr; // the current tool's cursor; empty: the cursor stays
};

MediaHooks &GetMediaHooks();
