// Wave output over SDL2 audio, through the module libql_sdl_audio.so (loaded with the first sound). One
// device runs for the program; its callback sums the playing voices under
// the mixer lock into 32-bit sums scaled by each voice's volume and saturates them to 16 bits, so no volume
// or number of voices can wrap a sample. Voices live in a table of slots; their ids are slot + 1.
#include "platform/audio/audio.h"

#include "platform/audio/audio_module.h"
#include "platform/modules/program_modules.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Mixes voices into the device's stream. Callers make a voice, then play, stop or change it by id,
// while the device thread calls FillDevice, which runs MixLocked over the voice table. Both sides
// meet only in gVoices, under gMixLock, and a voice's position moves both when it is played and as
// it is mixed. AudioMix runs the same mixing step by hand. The device itself is reached through
// the module's function table, fetched when an output is first needed.
struct Voice {
    std::vector<int16_t> frames; // interleaved stereo
    size_t position = 0;         // next frame to mix
    int volume = kAudioFullVolume;
    bool playing = false;
    bool loop = false;
};

std::mutex gMixLock;
std::vector<std::unique_ptr<Voice>> gVoices;
// Doubles as the running flag: null until a start succeeds and again after AudioShutdown. The
// mixing code does not read it, so gMixLock does not cover it.
const AudioOutputTable *gRunningOutput = nullptr; // the module whose device runs
std::atomic<bool> gHeld{false};
std::atomic<DWORD> gWaveVolume{0xFFFFFFFF};

// The caller holds gMixLock, and the pointer is good only while it does. Zero, negative ids, ids
// past the table and disposed slots give null.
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
        // The position can already equal the length here, after a loop's last frame or a play from
        // the end. Wrapping before the read keeps the frame access in range.
        if (v.position >= length) {
            if (!v.loop) {
                v.playing = false;
                break;
            }
            v.position = 0;
        }
        const int16_t *frame = &v.frames[v.position * kAudioChannels];
        // Widened to 32 bits before scaling: a sample of 20000 at volume 512 adds 40000, which
        // MixLocked later cuts to 32767.
        sums[2 * i] += int32_t(frame[0]) * v.volume / kAudioFullVolume;
        sums[2 * i + 1] += int32_t(frame[1]) * v.volume / kAudioFullVolume;
        v.position++;
    }
    // Catches a voice whose last frame fell on the block's last frame: 1024 frames mixed in a
    // block of 1024 leave the loop with playing still set. Clearing it here spares the caller one
    // more block of waiting.
    if (!v.loop && v.position >= length) v.playing = false;
}

void MixLocked(int16_t *out, size_t frames) {
    // The sums start at zero, so a block with no playing voice comes out as silence.
    std::vector<int32_t> sums(frames * kAudioChannels, 0);
    for (auto &slot : gVoices)
        if (slot && slot->playing) MixVoice(*slot, sums.data(), frames);
    for (size_t i = 0; i < sums.size(); i++) out[i] = int16_t(std::clamp<int32_t>(sums[i], -32768, 32767));
}

void FillDevice(int16_t *out, size_t frames) {
    // Tested before the lock, so a held device writes silence without waiting for the mixer and
    // moves no voice.
    if (gHeld.load()) {
        std::fill(out, out + frames * kAudioChannels, int16_t(0));
        return;
    }
    std::lock_guard<std::mutex> lock(gMixLock);
    MixLocked(out, frames);
}

const AudioOutputTable *LoadAudioOutput() {
    return static_cast<const AudioOutputTable *>(LoadProgramModuleTable(
        kAudioModuleFile, kAudioModuleExport, kAudioModuleVersion, sizeof(AudioOutputTable)));
}

} // namespace

bool AudioStartup() {
    if (gRunningOutput) return true;
    const AudioOutputTable *output = LoadAudioOutput();
    // Blocks of 1024 frames last about 23 ms at 44,100 frames a second. A failed start leaves
    // gRunningOutput null, so the next play tries again.
    if (!output || !output->start(kAudioRate, kAudioChannels, 1024, FillDevice)) return false;
    gRunningOutput = output;
    // The device thread reads the voices: it stops before they are destroyed at exit.
    static bool closesAtExit = (std::atexit(AudioShutdown), true);
    (void)closesAtExit;
    return true;
}

// The device is stopped before the lock is taken: its callback takes the same lock, and closing
// waits for a running callback, so holding the lock here could deadlock.
void AudioShutdown() {
    if (gRunningOutput) gRunningOutput->stop();
    gRunningOutput = nullptr;
    std::lock_guard<std::mutex> lock(gMixLock);
    gVoices.clear();
}

bool AudioOutputAvailable() { return gRunningOutput || LoadAudioOutput(); }

bool AudioIsRunning() { return gRunningOutput != nullptr; }

const char *AudioDriverName() { return gRunningOutput ? gRunningOutput->driverName() : ""; }

int AudioNewVoice(std::vector<int16_t> frames) {
    auto voice = std::make_unique<Voice>();
    voice->frames = std::move(frames);
    // An odd count gets a silent right sample: 5 samples become 6, or 3 frames. Without it
    // FrameCount would drop the last left sample.
    if (voice->frames.size() % kAudioChannels) voice->frames.push_back(0);
    std::lock_guard<std::mutex> lock(gMixLock);
    // The first disposed slot is used again, so an id may name a new voice once its old one is
    // disposed; callers must forget it then.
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
    // Opened before the lock is taken, since the new device's callback needs that lock. If no
    // output opens, the voice is still marked playing but advances only through AudioMix.
    if (!gRunningOutput) AudioStartup(); // the first sound opens the output
    std::lock_guard<std::mutex> lock(gMixLock);
    if (Voice *v = FindVoice(voice)) {
        // A start past the end is held at the length: a looping voice then begins at frame 0, and
        // any other stops at the next mix without a sound.
        v->position = std::min(fromFrame, FrameCount(*v));
        v->loop = loop;
        v->playing = true;
    }
}

void AudioStopVoice(int voice) {
    std::lock_guard<std::mutex> lock(gMixLock);
    if (Voice *v = FindVoice(voice)) v->playing = false;
}

// Turning the loop off during play lets the voice run on to its end and stop there.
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
    // Disposed slots stay in the table as null, so its size would count too many.
    return size_t(std::count_if(gVoices.begin(), gVoices.end(), [](auto &v) { return v != nullptr; }));
}

bool AudioGetWaveVolume(DWORD *volume) {
    if (!volume) return false;
    *volume = gWaveVolume.load();
    return true;
}

void AudioSetWaveVolume(DWORD volume) { gWaveVolume.store(volume); }

// Advances the voices just as the device does, so frames taken here are not played later.
void AudioMix(int16_t *out, size_t frames) {
    std::lock_guard<std::mutex> lock(gMixLock);
    MixLocked(out, frames);
}

void AudioHoldDevice(bool hold) { gHeld.store(hold); }
