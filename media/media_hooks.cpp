// The one table of services the media classes ask of the layers beside and above them.
#include "media/media_hooks.h"

MediaHooks &GetMediaHooks() {
    static MediaHooks hooks;
    return hooks;
}
