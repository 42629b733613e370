// MIDI: standard MIDI files rendered to samples, and single notes, through FluidSynth with the General MIDI
// sound font of the system (timgm6mb). A file becomes 16-bit stereo frames at the wave output's rate, played
// as one voice of platform/audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The sound font used: $QL_SOUNDFONT when set, else the first General MIDI font found on the system; "" when
// there is none.
std::string GetMidiSoundFontPath();
bool IsMidiData(const uint8_t *data, size_t size); // begins with a MIDI file header
// Renders the whole file (at most maxSeconds) into interleaved stereo frames at 44,100 a second; false when
// the data is not a MIDI file FluidSynth reads or no sound font loads.
bool RenderMidiData(const uint8_t *data, size_t size, std::vector<int16_t> *frames, int maxSeconds = 600);
// One note of a General MIDI instrument (program 0..127) for a time, rendered the same way.
bool RenderMidiNote(int program, int key, int velocity, int milliseconds, std::vector<int16_t> *frames);
