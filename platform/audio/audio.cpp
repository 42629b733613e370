// Wave output over SDL2 audio. One device runs for the program; its callback sums the playing voices under
// the mixer lock into 32-bit sums scaled by each voice's volume and saturates them to 16 bits, so no volume
// or number of voices can wrap a sample. Voices live in a table of slots; their ids are slot + 1.
#include "platform/audio/audio.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct Voice {
    std::vector<int16_t> frames; // interleaved stereo
    size_t position = 0;         // next frame to mix
    int volume = kAudioFullVolume;
    bool playing = false;
    bool loop = false;
};

std::mutex gMixLock;
std::vector<std::unique_ptr<Voice>> gVoices;
SDL_AudioDeviceID gDevice = 0;
bool gSdlAudioStarted = false;
std::string gDriverName;
std::atomic<bool> gHeld{false};
std::atomic<DWORD> gWaveVolume{0xFFFFFFFF};

Voice *FindVoice(int voice) {
    if (voice <= 0 || size_t(voice) > gVoices.size()) return nullptr;
    return gVoices[size_t(voice) - 1].get();
}

size_t FrameCount(const Voice &v) { return v.frames.size() / kAudioChannels; }

// Adds one voice into the sums; the caller holds the lock.
void MixVoice(Voice &v, int32_t *sums, size_t frames) {
    size_t length = FrameCount(v);
    if (length == 0) {
        v.playing = false;
        return;
    }
    for (size_t i = 0; i < frames && v.playing; i++) {
        if (v.position >= length) {
            if (!v.loop) {
                v.playing = false;
                break;
            }
            v.position = 0;
        }
        const int16_t *frame = &v.frames[v.position * kAudioChannels];
        sums[2 * i] += int32_t(frame[0]) * v.volume / kAudioFullVolume;
        sums[2 * i + 1] += int32_t(frame[1]) * v.volume / kAudioFullVolume;
        v.position++;
    }
    if (!v.loop && v.position >= length) v.playing = false;
}

void MixLocked(int16_t *out, size_t frames) {
    std::vector<int32_t> sums(frames * kAudioChannels, 0);
    for (auto &slot : gVoices)
        if (slot && slot->playing) MixVoice(*slot, sums.data(), frames);
    for (size_t i = 0; i < sums.size(); i++) out[i] = int16_t(std::clamp<int32_t>(sums[i], -32768, 32767));
}

void DeviceCallback(void *, Uint8 *stream, int bytes) {
    size_t frames = size_t(bytes) / (sizeof(int16_t) * kAudioChannels);
    auto *out = reinterpret_cast<int16_t *>(stream);
    if (gHeld.load()) {
        std::fill(out, out + frames * kAudioChannels, int16_t(0));
        return;
    }
    std::lock_guard<std::mutex> lock(gMixLock);
    MixLocked(out, frames);
}

SDL_AudioDeviceID OpenDevice() {
    SDL_AudioSpec want{}, have{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = kAudioChannels;
    want.samples = 1024;
    want.callback = DeviceCallback;
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

} // namespace

bool AudioStartup() {
    if (gDevice) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!gSdlAudioStarted) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            // No driver that SDL would choose works: the dummy driver always does.
            SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        }
        gSdlAudioStarted = true;
    }
    gDevice = OpenDevice();
    if (!gDevice) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            gSdlAudioStarted = false;
            return false;
        }
        gDevice = OpenDevice();
        if (!gDevice) return false;
    }
    // The device thread reads the voices: it stops before they are destroyed at exit.
    static bool closesAtExit = (std::atexit(AudioShutdown), true);
    (void)closesAtExit;
    const char *driver = SDL_GetCurrentAudioDriver();
    gDriverName = driver ? driver : "";
    SDL_PauseAudioDevice(gDevice, 0);
    return true;
}

void AudioShutdown() {
    if (gDevice) SDL_CloseAudioDevice(gDevice);
    gDevice = 0;
    if (gSdlAudioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    gSdlAudioStarted = false;
    gDriverName.clear();
    std::lock_guard<std::mutex> lock(gMixLock);
    gVoices.clear();
}

bool AudioIsRunning() { return gDevice != 0; }

const char *AudioDriverName() { return gDriverName.c_str(); }

int AudioNewVoice(std::vector<int16_t> frames) {
    auto voice = std::make_unique<Voice>();
    voice->frames = std::move(frames);
    if (voice->frames.size() % kAudioChannels) voice->frames.push_back(0);
    std::lock_guard<std::mutex> lock(gMixLock);
    for (size_t i = 0; i < gVoices.size(); i++)
        if (!gVoices[i]) {
            gVoices[i] = std::move(voice);
            return int(i + 1);
        }
    gVoices.push_back(std::move(voice));
    return int(gVoices.size());
}

void AudioDisposeVoice(int voice) {
    std::lock_guard<std::mutex> lock(gMixLock);
    if (FindVoice(voice)) gVoices[size_t(voice) - 1].reset();
}

bool AudioIsVoice(int voice) {
    std::lock_guard<std::mutex> lock(gMixLock);
    return FindVoice(voice) != nullptr;
}

void AudioPlayVoice(int voice, size_t fromFrame, bool loop) {
    if (!gDevice) AudioStartup(); // the first sound opens the output
    std::lock_guard<std::mutex> lock(gMixLock);
    if (Voice *v = FindVoice(voice)) {
        v->position = std::min(fromFrame, FrameCount(*v));
        v->loop = loop;
        v->playing = true;
    }
}

void AudioStopVoice(int voice) {
    std::lock_guard<std::mutex> lock(gMixLock);
    if (Voice *v = FindVoice(voice)) v->playing = false;
}

void AudioSetVoiceLoop(int voice, bool loop) {
    std::lock_guard<std::mutex> lock(gMixLock);
    if (Voice *v = FindVoice(voice)) v->loop = loop;
}

void AudioSetVoiceVolume(int voice, int volume) {
    std::lock_guard<std::mutex> lock(gMixLock);
    if (Voice *v = FindVoice(voice)) v->volume = std::clamp(volume, 0, kAudioMaxVolume);
}

int AudioGetVoiceVolume(int voice) {
    std::lock_guard<std::mutex> lock(gMixLock);
    Voice *v = FindVoice(voice);
    return v ? v->volume : 0;
}

bool AudioIsVoicePlaying(int voice) {
    std::lock_guard<std::mutex> lock(gMixLock);
    Voice *v = FindVoice(voice);
    return v && v->playing;
}

size_t AudioVoicePosition(int voice) {
    std::lock_guard<std::mutex> lock(gMixLock);
    Voice *v = FindVoice(voice);
    return v ? v->position : 0;
}

size_t AudioVoiceLength(int voice) {
    std::lock_guard<std::mutex> lock(gMixLock);
    Voice *v = FindVoice(voice);
    return v ? FrameCount(*v) : 0;
}

size_t AudioCountVoices() {
    std::lock_guard<std::mutex> lock(gMixLock);
    return size_t(std::count_if(gVoices.begin(), gVoices.end(), [](auto &v) { return v != nullptr; }));
}

bool AudioGetWaveVolume(DWORD *volume) {
    if (!volume) return false;
    *volume = gWaveVolume.load();
    return true;
}

void AudioSetWaveVolume(DWORD volume) { gWaveVolume.store(volume); }

void AudioMix(int16_t *out, size_t frames) {
    std::lock_guard<std::mutex> lock(gMixLock);
    MixLocked(out, frames);
}

void AudioHoldDevice(bool hold) { gHeld.store(hold); }
