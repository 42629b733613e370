// The MIDI synthesizer's module, libql_fluidsynth.so: the calls into FluidSynth behind a table of plain C
// functions, so that FluidSynth and the libraries it brings are loaded with the first MIDI sound, not at
// every start of the program. The module links nothing of the program; platform/midi finds it through
// platform/modules and checks the table's version and size.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

constexpr const char *kMidiModuleFile = "libql_fluidsynth.so";
constexpr const char *kMidiModuleExport = "QlMidiModuleTable";
constexpr uint32_t kMidiModuleVersion = 1;

struct MidiSamples {
    const int16_t *samples; // interleaved stereo
    size_t count;           // samples, twice the frames
    void *owner;            // the module's: freeSamples releases it
};

struct MidiSynthTable {
    uint32_t version; // kMidiModuleVersion
    uint32_t size;    // sizeof(MidiSynthTable) of the module
    // A whole MIDI file (at most maxSeconds, then half a second of tail) rendered with the sound font at a
    // rate; 1 when it was read and played.
    int (*renderData)(const char *soundFont, const uint8_t *data, size_t size, int rate, int maxSeconds,
                      MidiSamples *out);
    // One note of a General MIDI program held for a time, then a tenth of a second to ring out.
    int (*renderNote)(const char *soundFont, int program, int key, int velocity, int milliseconds, int rate,
                      MidiSamples *out);
    void (*freeSamples)(MidiSamples *samples);
};
}
