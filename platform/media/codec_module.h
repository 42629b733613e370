// The movie decoders' module, libql_ffmpeg.so: every call the movie toolbox makes into FFmpeg, behind one
// table of plain C functions over plain records, so that FFmpeg and the hundred libraries it brings are
// loaded with the first movie or sound, not at every start of the program. The module links nothing of
// the program; platform/media finds it through platform/modules and checks the table's version and size.
// Arrays a call hands back belong to the module and are released by its free calls.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

constexpr const char *kCodecModuleFile = "libql_ffmpeg.so";
constexpr const char *kCodecModuleExport = "QlCodecModuleTable";
constexpr uint32_t kCodecModuleVersion = 1;

// The units the module speaks: movie time in 1/600 s, sound as interleaved stereo 16-bit frames at 44,100
// a second (the wave output's format).
constexpr int32_t kCodecTimeScale = 600;
constexpr int kCodecOutputRate = 44100;
constexpr int kCodecOutputChannels = 2;
constexpr int64_t kCodecNoTime = INT64_MIN;

// A track as the file names it: type 'vide', 'soun' or 'text', else the codec's tag; format the codec's tag
// with its first character in the high byte; samples the packets read.
struct CodecTrack {
    uint32_t type;
    uint32_t format;
    int64_t samples;
};

struct CodecSamples {
    const int16_t *samples; // interleaved stereo
    size_t count;           // samples, twice the frames
    void *owner;            // the module's: freeSamples releases it
};

// One reading of a whole movie file.
struct CodecScan {
    CodecTrack *tracks;
    size_t trackCount;
    int width, height;   // of the first picture stream; 0 without one
    int64_t *frameTimes; // the start of every picture, sorted, each once
    size_t frameCount;
    int64_t duration;   // of the pictures and the sound together
    CodecSamples sound; // the whole sound, decoded
};

struct CodecVideo; // a picture decoder over its own opening of a file

struct CodecTable {
    uint32_t version; // kCodecModuleVersion
    uint32_t size;    // sizeof(CodecTable) of the module
    // 1 and the scan filled, or 0 when the file holds neither pictures nor sound FFmpeg reads.
    int (*scanMovieFile)(const char *path, CodecScan *scan);
    void (*freeScan)(CodecScan *scan);
    // A decoder of the first picture stream; null when there is none or it cannot be opened.
    CodecVideo *(*openVideo)(const char *path);
    void (*closeVideo)(CodecVideo *video);
    // Moves back to the key picture at or before a movie time, the decoder emptied.
    void (*seekVideo)(CodecVideo *video, int64_t movieTime);
    // Decodes the next picture: 1 and its movie time (kCodecNoTime when it has none), or 0 at the end of the
    // file. The picture stays in hand until the next call.
    int (*nextPicture)(CodecVideo *video, int64_t *movieTime);
    // Empties the decoder so that decoding can start again (after the end of the file).
    void (*flushVideo)(CodecVideo *video);
    // The size of the picture in hand; 0 without one.
    int (*pictureSize)(CodecVideo *video, int *width, int *height);
    // The picture in hand into width x height pixels 0x00RRGGBB, top row first, at the size pictureSize
    // gave; 0 when it cannot be converted.
    int (*convertPicture)(CodecVideo *video, uint32_t *pixels, int width, int height);
    // Interleaved 16-bit samples of 1 or 2 channels at a rate into the output format; 0 when no resampler
    // can be made. A mono sound is given to both sides at its full level.
    int (*resampleSamples)(const int16_t *samples, int frames, int channels, int rate, CodecSamples *out);
    // MACE 3:1 (mace3 1) or 6:1 blocks, every whole block of the data, into the output format; 0 when
    // nothing could be decoded.
    int (*decodeMace)(int mace3, int channels, int rate, const uint8_t *data, size_t size, CodecSamples *out);
    void (*freeSamples)(CodecSamples *samples);
};
}
