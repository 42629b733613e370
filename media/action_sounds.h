// Action sounds: a stack's sound resources ('Snd ' holding a Mac sound resource, 'Midi' a standard MIDI
// file) and sound files (wav, aif, au, mid) played for sound actions and host requests; the stop-all names;
// reading a Mac 'snd ' resource into a sound description and building a one-track sound movie from it; MIDI
// data opened as a movie; and the Video for Windows flag that decides whether AVI movies may play through
// MCI.
#pragma once

#include "core/memref.h"
#include "platform/media/media.h"

#include <cstdint>

class QTSound;

constexpr uint32_t kSoundOptionKeep = 0x0002, kSoundOptionMidi = 0x0004, kSoundOptionSilent = 0x8000;
constexpr int16_t kBadSoundFormat = -206, kUnsupportedSoundCompression = -223;

// The media flags the card window keeps: 1 the media manager, 2 Video for Windows.
constexpr uint32_t kMediaFlagManager = 1, kMediaFlagVideoForWindows = 2;
uint32_t GetMediaFlags();
void SetMediaFlags(uint32_t flags);

void PlaySoundResource(uint16_t id, uint32_t options, int16_t volume);
void AskForSoundFile(uint32_t options, int16_t volume); // the file of slot 2, found or asked for
void StopSounds(int all);
void StopAllSounds(int all);
// True, after stopping every sound, when the stack sound's resource name is "Stop All Sounds" or
// "STOPSNDS.WAV", whole, without regard to case.
bool IsStopSoundsName(MemRef sound);
uint32_t BuildSoundFileFilter(char *buffer, uint32_t size); // string 4009 and the pairs; the bytes used

// A Mac 'snd ' resource read: the sound description, where the samples start, how many there are and their
// bytes. 0, or -206 / -223 after alert 2390. Every offset is checked against size; samples that the resource
// does not hold are not counted.
struct SndInfo {
    SoundSampleDescription description;
    uint32_t dataOffset;
    uint32_t sampleCount;
    uint32_t dataSize;
};
int16_t ParseSndResource(const uint8_t *data, uint32_t size, SndInfo *info);
int16_t BuildSndMovie(QTSound *sound);       // the sound's movie from its 'snd ' data; 0 or the error
int16_t OpenMidiSoundHandle(QTSound *sound); // the sound's movie from its MIDI data; 0 or the error

int LoadVideoForWindows();                      // 0: nothing of it exists here
uint32_t UnloadVideoForWindows(uint32_t flags); // flags without 2
