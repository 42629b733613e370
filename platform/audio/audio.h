// Wave output: every voice the program plays is mixed here into one stream of 16-bit stereo samples at
// 44,100 frames a second and played through SDL2 audio, which lives in a module of its own loaded with the
// first sound. Where there is no sound device, SDL's dummy driver
// takes the stream, so playing behaves the same on a machine without one. A voice holds its own samples; the
// mixer runs on SDL's audio thread and reads the voices under one lock, so every call here may come from the
// user-interface thread at any time.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kAudioRate = 44100;
constexpr int kAudioChannels = 2;
constexpr int kAudioFullVolume = 256; // a voice's volume: 0 silent, 256 the samples as they are
constexpr int kAudioMaxVolume = 512;  // louder values are held here; the mix saturates instead of wrapping

// Opens the output (SDL_HINT_NO_SIGNAL_HANDLERS is set first, so SIGTERM and SIGINT stay the program's);
// falls back to the dummy driver when no device opens. True when an output runs; calling it again does
// nothing. The first AudioPlayVoice calls it when no output runs yet. AudioShutdown closes it and disposes
// every voice.
bool AudioStartup();
void AudioShutdown();
bool AudioIsRunning();
// True when an output can be opened: the output's module is loaded (or loads now). Without it no sound is
// made, and the callers that make sounds fail, so the user is told.
bool AudioOutputAvailable();
const char *AudioDriverName(); // "" before start-up

// Voices: 1 and up; 0 names none. Samples are interleaved stereo frames.
int AudioNewVoice(std::vector<int16_t> frames);
void AudioDisposeVoice(int voice);
bool AudioIsVoice(int voice);
void AudioPlayVoice(int voice, size_t fromFrame, bool loop); // starts (or moves) the voice
void AudioStopVoice(int voice);                              // pauses where it is
void AudioSetVoiceLoop(int voice, bool loop);
void AudioSetVoiceVolume(int voice, int volume); // clamped to 0..kAudioMaxVolume
int AudioGetVoiceVolume(int voice);
bool AudioIsVoicePlaying(int voice);  // false once a voice without loop has mixed its last frame
size_t AudioVoicePosition(int voice); // the next frame the mixer takes
size_t AudioVoiceLength(int voice);
size_t AudioCountVoices();

// The system's wave-out volume: left channel in the low word, right in the high word, 0xFFFF each at full.
bool AudioGetWaveVolume(DWORD *volume);
void AudioSetWaveVolume(DWORD volume);

// The mixer: writes frames of the sum of every playing voice into out (2 x frames samples). The device calls
// it; a test holds the device and calls it by hand to read what would be played.
void AudioMix(int16_t *out, size_t frames);
void AudioHoldDevice(bool hold); // true: the device plays silence and leaves the voices where they are
