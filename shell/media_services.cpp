// The shell wires the media subsystem to the action runner (sounds, movies, waiting and idle time), to the
// card display (movies shown, redrawn and their first frames drawn, idle time during transitions) and to the
// stack document (movies disposed with a stack). The start-up and shutdown steps call the media manager
// directly (startup.cpp, card_window.cpp).
#include "shell/media_services.h"

#include "actions/actions_hooks.h"
#include "display/display_hooks.h"
#include "media/action_sounds.h"
#include "media/media_manager.h"
#include "stack/stack_hooks.h"

void ConnectMediaServices() {
    ActionHooks &actions = GetActionHooks();
    actions.playSoundFile = [](int, uint16_t volume, uint16_t options) {
        AskForSoundFile(options, int16_t(volume));
    };
    actions.playStackSound = [](uint16_t id, uint16_t options, uint16_t volume) {
        PlaySoundResource(id, options, int16_t(volume));
    };
    actions.playMovie = [](const uint8_t *record, uint32_t size, uint16_t objectId) {
        return MediaPlayMovie(record, size, objectId, nullptr, 1) != 0;
    };
    actions.isMovieDone = [](uint16_t objectId) { return MediaIsMovieDone(objectId) != 0; };
    actions.mediaTaskAll = MediaTaskAll;
    actions.stopMovies = [] { MediaStopMovies(1, 0); };
    DisplayHooks &display = GetDisplayHooks();
    display.mediaTaskAll = MediaTaskAll; // transitions give movies their time at every step
    display.showMovies = [] { MediaShowMovies(); };
    display.redrawMovies = [](HDC) { MediaRedrawMovies(0, 0); };
    display.drawMovieStartFrame = [](const uint8_t *entry, uint32_t length, uint16_t itemId, HDC dc) {
        return MediaPlayMovie(entry, length, itemId, dc, 0);
    };
    GetStackHooks().disposeMovies = [] { MediaStopMovies(1, 1); };
}
