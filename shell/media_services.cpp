// The shell wires the media subsystem to the action runner (sounds, movies, waiting and idle time) and gives
// the media code what it asks of the layers above it. The start-up and shutdown steps call the media manager
// directly (startup.cpp, card_window.cpp).
#include "shell/media_services.h"

#include "actions/actions_hooks.h"
#include "display/display_hooks.h"
#include "media/action_sounds.h"
#include "media/media_manager.h"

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
    GetDisplayHooks().mediaTaskAll = MediaTaskAll; // transitions give movies their time at every step
}
