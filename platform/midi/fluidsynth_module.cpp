// MIDI over FluidSynth, built as the module libql_fluidsynth.so and loaded with the first MIDI sound: a
// synthesizer with the sound font is made for each rendering and fed by FluidSynth's own file player;
// samples are pulled block by block, without an audio driver, until the player stops or the time limit is
// reached, and a short tail lets the last notes ring out.
#include "platform/midi/midi_module.h"

#include <fluidsynth.h>

#include <vector>

namespace {

constexpr int kBlockFrames = 1024;

// Owns the FluidSynth objects of one rendering. The synthesizer is deleted before the settings it
// was made from, and either may still be null when MakeSynth stopped halfway.
struct Synth {
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    ~Synth() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

void Quiet(int, const char *, void *) {}

// The settings are filled in before new_fluid_synth, which reads them as it builds the
// synthesizer. On failure, whatever was made stays in s for its destructor.
bool MakeSynth(Synth &s, const char *font, int rate) {
    if (!font || !*font) return false;
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; level++)
        fluid_set_log_function(level, Quiet, nullptr);
    s.settings = new_fluid_settings();
    if (!s.settings) return false;
    fluid_settings_setnum(s.settings, "synth.sample-rate", rate);
    fluid_settings_setint(s.settings, "synth.reverb.active", 0);
    fluid_settings_setint(s.settings, "synth.chorus.active", 0);
    // Ties the player's clock to the samples rendered, so pulling blocks faster than real time
    // still moves the song on at the right pace.
    fluid_settings_setstr(s.settings, "player.timing-source", "sample");
    fluid_settings_setint(s.settings, "synth.lock-memory", 0);
    s.synth = new_fluid_synth(s.settings);
    return s.synth && fluid_synth_sfload(s.synth, font, 1) != FLUID_FAILED;
}

// The write address is taken after the resize, which may move the data. Left goes to even and
// right to odd positions, so 1024 frames append 2048 samples.
void Pull(fluid_synth_t *synth, int frames, std::vector<int16_t> *out) {
    size_t at = out->size();
    out->resize(at + size_t(frames) * 2);
    fluid_synth_write_s16(synth, frames, out->data() + at, 0, 2, out->data() + at, 1, 2);
}

// Moves the vector to the heap so that the samples outlive the call; they must go back through
// FreeSamples, even when there are none.
void HandOver(std::vector<int16_t> &&samples, MidiSamples *out) {
    auto *owner = new std::vector<int16_t>(std::move(samples));
    *out = {owner->data(), owner->size(), owner};
}

int RenderData(const char *font, const uint8_t *data, size_t size, int rate, int maxSeconds,
               MidiSamples *out) {
    *out = {};
    Synth s;
    if (!data || rate <= 0 || !MakeSynth(s, font, rate)) return 0;
    fluid_player_t *player = new_fluid_player(s.synth);
    if (!player) return 0;
    std::vector<int16_t> frames;
    bool ok = fluid_player_add_mem(player, data, size) == FLUID_OK && fluid_player_play(player) == FLUID_OK;
    // The limit counts frames and is checked before each block: one second at 44,100 ends after 44
    // blocks, or 45,056 frames. Zero or negative seconds leave just the tail.
    size_t limit = size_t(maxSeconds > 0 ? maxSeconds : 0) * size_t(rate);
    while (ok && fluid_player_get_status(player) == FLUID_PLAYER_PLAYING && frames.size() / 2 < limit)
        Pull(s.synth, kBlockFrames, &frames);
    fluid_player_stop(player);
    delete_fluid_player(player);
    if (ok) Pull(s.synth, rate / 2, &frames);
    HandOver(std::move(frames), out);
    return ok;
}

int RenderNote(const char *font, int program, int key, int velocity, int milliseconds, int rate,
               MidiSamples *out) {
    *out = {};
    Synth s;
    if (rate <= 0 || !MakeSynth(s, font, rate)) return 0;
    std::vector<int16_t> frames;
    fluid_synth_program_change(s.synth, 0, program & 127);
    fluid_synth_noteon(s.synth, 0, key & 127, velocity & 127);
    // Widened before multiplying: 60,000 ms at 44,100 makes 2,646,000,000, more than a 32-bit int
    // holds, until the division brings it to 2,646,000 frames.
    Pull(s.synth, int(int64_t(milliseconds > 0 ? milliseconds : 0) * rate / 1000), &frames);
    fluid_synth_noteoff(s.synth, 0, key & 127);
    Pull(s.synth, rate / 10, &frames);
    HandOver(std::move(frames), out);
    return 1;
}

// Clearing the struct drops the stale pointers, so a second call deletes null and does nothing.
void FreeSamples(MidiSamples *samples) {
    if (!samples) return;
    delete static_cast<std::vector<int16_t> *>(samples->owner);
    *samples = {};
}

const MidiSynthTable kTable = {kMidiModuleVersion, sizeof(MidiSynthTable), RenderData, RenderNote,
                               FreeSamples};

} // namespace

extern "C" __attribute__((visibility("default"))) const MidiSynthTable *QlMidiModuleTable() {
    return &kTable;
}
