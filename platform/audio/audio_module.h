// The wave output's module, libql_sdl_audio.so: the calls into SDL2 audio behind a table of plain C
// functions, so that SDL and the sound servers' libraries it brings are loaded with the first sound, not at
// every start of the program. The module links nothing of the program; platform/audio finds it through
// platform/modules and checks the table's version and size.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

constexpr const char *kAudioModuleFile = "libql_sdl_audio.so";
constexpr const char *kAudioModuleExport = "QlAudioModuleTable";
constexpr uint32_t kAudioModuleVersion = 1;

// Fills frames of interleaved 16-bit samples; called on the output's own thread.
using AudioFillProc = void (*)(int16_t *out, size_t frames);

struct AudioOutputTable {
    uint32_t version; // kAudioModuleVersion
    uint32_t size;    // sizeof(AudioOutputTable) of the module
    // Starts SDL audio (its signal handlers left out) and a device of 16-bit samples at rate and channels,
    // taking blocks of frames from fill; falls back to the dummy driver when no device opens. 1 when the
    // output runs; starting a running output does nothing.
    int (*start)(int rate, int channels, int blockFrames, AudioFillProc fill);
    // Closes the device and SDL audio; the fill procedure is not called again.
    void (*stop)();
    // The driver of the running output; "" when none runs.
    const char *(*driverName)();
};
}
