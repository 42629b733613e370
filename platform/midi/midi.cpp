// MIDI through the synthesizer's module (libql_fluidsynth.so over FluidSynth), loaded with the first MIDI
// sound: this side finds the sound font and hands over the data; the module renders it.
#include "platform/midi/midi.h"

#include "platform/audio/audio.h"
#include "platform/midi/midi_module.h"
#include "platform/modules/program_modules.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Asked again for each sound rather than kept, since the loader remembers the module. Null also
// when the table has another version or is too small.
const MidiSynthTable *LoadSynth() {
    return static_cast<const MidiSynthTable *>(LoadProgramModuleTable(
        kMidiModuleFile, kMidiModuleExport, kMidiModuleVersion, sizeof(MidiSynthTable)));
}

// Copies before freeing, as the samples belong to the module. A failed rendering is freed too,
// because it can carry an owner even with no samples.
bool TakeSamples(const MidiSynthTable *synth, int rendered, MidiSamples *made, std::vector<int16_t> *frames) {
    frames->assign(made->samples, made->samples + made->count);
    synth->freeSamples(made);
    return rendered != 0;
}

} // namespace

std::string GetMidiSoundFontPath() {
    // A set variable is final: when its file cannot be read there is no font, and the system's
    // fonts are not tried.
    if (const char *set = std::getenv("QL_SOUNDFONT"); set && *set) return access(set, R_OK) == 0 ? set : "";
    const char *candidates[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                                "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/soundfonts/default.sf2"};
    for (const char *path : candidates)
        if (access(path, R_OK) == 0) return path;
    return "";
}

// A MIDI header chunk takes 14 bytes: 4 of tag, 4 of length and 6 of data.
bool IsMidiData(const uint8_t *data, size_t size) {
    return data && size >= 14 && std::memcmp(data, "MThd", 4) == 0;
}

// Data without a MIDI header leaves frames as they were; failures after that leave them empty.
bool RenderMidiData(const uint8_t *data, size_t size, std::vector<int16_t> *frames, int maxSeconds) {
    if (!frames || !IsMidiData(data, size)) return false;
    frames->clear();
    const MidiSynthTable *synth = LoadSynth();
    std::string font = GetMidiSoundFontPath();
    if (!synth || font.empty()) return false;
    MidiSamples made{};
    int rendered = synth->renderData(font.c_str(), data, size, kAudioRate, maxSeconds, &made);
    return TakeSamples(synth, rendered, &made, frames);
}

// The module keeps the low 7 bits of program, key and velocity, so program 128 plays as 0.
bool RenderMidiNote(int program, int key, int velocity, int milliseconds, std::vector<int16_t> *frames) {
    if (!frames) return false;
    frames->clear();
    const MidiSynthTable *synth = LoadSynth();
    std::string font = GetMidiSoundFontPath();
    if (!synth || font.empty()) return false;
    MidiSamples made{};
    int rendered = synth->renderNote(font.c_str(), program, key, velocity, milliseconds, kAudioRate, &made);
    return TakeSamples(synth, rendered, &made, frames);
}
