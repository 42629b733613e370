// The wave output's device over SDL2 audio, built as the module libql_sdl_audio.so and loaded with the
// first sound. One device runs at a time; SDL's callback hands each block to the mixer's fill procedure.
#include "platform/audio/audio_module.h"

#include <SDL2/SDL.h>

#include <string>

namespace {

SDL_AudioDeviceID gDevice = 0;
bool gSdlAudioStarted = false;
AudioFillProc gFill = nullptr;
int gChannels = 2;
std::string gDriverName;

void DeviceCallback(void *, Uint8 *stream, int bytes) {
    size_t frames = size_t(bytes) / (sizeof(int16_t) * size_t(gChannels));
    gFill(reinterpret_cast<int16_t *>(stream), frames);
}

SDL_AudioDeviceID OpenDevice(int rate, int blockFrames) {
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(gChannels);
    want.samples = Uint16(blockFrames);
    want.callback = DeviceCallback;
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

int Start(int rate, int channels, int blockFrames, AudioFillProc fill) {
    if (gDevice) return 1;
    if (!fill || channels < 1 || channels > 8 || rate <= 0 || blockFrames <= 0 || blockFrames > 65535)
        return 0;
    gFill = fill;
    gChannels = channels;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!gSdlAudioStarted) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            // No driver that SDL would choose works: the dummy driver always does.
            SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
        }
        gSdlAudioStarted = true;
    }
    gDevice = OpenDevice(rate, blockFrames);
    if (!gDevice) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            gSdlAudioStarted = false;
            return 0;
        }
        gDevice = OpenDevice(rate, blockFrames);
        if (!gDevice) return 0;
    }
    const char *driver = SDL_GetCurrentAudioDriver();
    gDriverName = driver ? driver : "";
    SDL_PauseAudioDevice(gDevice, 0);
    return 1;
}

void Stop() {
    if (gDevice) SDL_CloseAudioDevice(gDevice);
    gDevice = 0;
    if (gSdlAudioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    gSdlAudioStarted = false;
    gDriverName.clear();
}

const char *DriverName() { return gDriverName.c_str(); }

const AudioOutputTable kTable = {kAudioModuleVersion, sizeof(AudioOutputTable), Start, Stop, DriverName};

} // namespace

extern "C" __attribute__((visibility("default"))) const AudioOutputTable *QlAudioModuleTable() {
    return &kTable;
}
