// MIDI over FluidSynth: a synthesizer with the sound font is made for each rendering and fed by FluidSynth's
// own file player; samples are pulled block by block, without an audio driver, until the player stops or
// the time limit is reached, and a short tail lets the last notes ring out.
#include "platform/midi/midi.h"

#include "platform/audio/audio.h"

#include <fluidsynth.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kBlockFrames = 1024;
constexpr int kTailFrames = kAudioRate / 2;

struct Synth {
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    ~Synth() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

void Quiet(int, const char *, void *) {}

bool MakeSynth(Synth &s) {
    std::string font = GetMidiSoundFontPath();
    if (font.empty()) return false;
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; level++)
        fluid_set_log_function(level, Quiet, nullptr);
    s.settings = new_fluid_settings();
    if (!s.settings) return false;
    fluid_settings_setnum(s.settings, "synth.sample-rate", kAudioRate);
    fluid_settings_setint(s.settings, "synth.reverb.active", 0);
    fluid_settings_setint(s.settings, "synth.chorus.active", 0);
    fluid_settings_setstr(s.settings, "player.timing-source", "sample");
    fluid_settings_setint(s.settings, "synth.lock-memory", 0);
    s.synth = new_fluid_synth(s.settings);
    return s.synth && fluid_synth_sfload(s.synth, font.c_str(), 1) != FLUID_FAILED;
}

void Pull(fluid_synth_t *synth, int frames, std::vector<int16_t> *out) {
    size_t at = out->size();
    out->resize(at + size_t(frames) * 2);
    fluid_synth_write_s16(synth, frames, out->data() + at, 0, 2, out->data() + at, 1, 2);
}

} // namespace

std::string GetMidiSoundFontPath() {
    if (const char *set = std::getenv("QL_SOUNDFONT"); set && *set) return access(set, R_OK) == 0 ? set : "";
    const char *candidates[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                                "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/soundfonts/default.sf2"};
    for (const char *path : candidates)
        if (access(path, R_OK) == 0) return path;
    return "";
}

bool IsMidiData(const uint8_t *data, size_t size) {
    return data && size >= 14 && std::memcmp(data, "MThd", 4) == 0;
}

bool RenderMidiData(const uint8_t *data, size_t size, std::vector<int16_t> *frames, int maxSeconds) {
    if (!frames || !IsMidiData(data, size)) return false;
    frames->clear();
    Synth s;
    if (!MakeSynth(s)) return false;
    fluid_player_t *player = new_fluid_player(s.synth);
    if (!player) return false;
    bool ok = fluid_player_add_mem(player, data, size) == FLUID_OK && fluid_player_play(player) == FLUID_OK;
    size_t limit = size_t(maxSeconds) * kAudioRate;
    while (ok && fluid_player_get_status(player) == FLUID_PLAYER_PLAYING && frames->size() / 2 < limit)
        Pull(s.synth, kBlockFrames, frames);
    fluid_player_stop(player);
    delete_fluid_player(player);
    if (ok) Pull(s.synth, kTailFrames, frames);
    return ok;
}

bool RenderMidiNote(int program, int key, int velocity, int milliseconds, std::vector<int16_t> *frames) {
    if (!frames) return false;
    frames->clear();
    Synth s;
    if (!MakeSynth(s)) return false;
    fluid_synth_program_change(s.synth, 0, program & 127);
    fluid_synth_noteon(s.synth, 0, key & 127, velocity & 127);
    Pull(s.synth, int(int64_t(milliseconds > 0 ? milliseconds : 0) * kAudioRate / 1000), frames);
    fluid_synth_noteoff(s.synth, 0, key & 127);
    Pull(s.synth, kAudioRate / 10, frames);
    return true;
}
