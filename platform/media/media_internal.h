// The movie module's own records, shared by its files (movies, sound movies, controller, MCI window). Never
// included by system code.
#pragma once

#include "platform/media/codec_module.h"
#include "platform/media/media.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media {

struct TrackInfo {
    uint32_t type = 0;
    uint32_t format = 0;
    int64_t samples = 0;
};

// The decoder of a movie's pictures: the file stays open while the movie lives.
struct VideoDecoder {
    const CodecTable *codecs;
    CodecVideo *video;
    VideoDecoder(const CodecTable *table, CodecVideo *opened) : codecs(table), video(opened) {}
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;
    ~VideoDecoder();
};

struct MovieRecord {
    std::vector<TrackInfo> tracks;
    int width = 0, height = 0;
    int64_t duration = 0; // kMovieTimeScale units
    int controllerTypeEntries = 0;
    // Pictures: the start time of every frame in order, the decoder, the frame in hand and its index.
    std::vector<int64_t> frameTimes;
    std::unique_ptr<VideoDecoder> video;
    std::vector<uint32_t> picture; // 0x00RRGGBB, width x height
    int64_t pictureIndex = -1;
    // Sound: one voice of the wave output.
    int voice = 0;
    size_t soundFrames = 0;
    // Time: while the rate is not 0 the time runs from baseTime at baseTick.
    Fixed rate = 0;
    int64_t baseTime = 0;
    uint32_t baseTick = 0;
    bool active = true;
    bool looping = false;
    int16_t volume = 256;
};

MovieRecord *FindMovie(Movie movie);
Movie AdoptMovie(std::unique_ptr<MovieRecord> record);
// The picture for the current time decoded into record->picture; true when there is one.
bool UpdatePicture(MovieRecord *record);
int64_t CurrentTime(MovieRecord *record);
// The decoders' module, loaded on the first call; null when it cannot be loaded (no movie or sound opens).
const CodecTable *LoadCodecs();
// The samples a module call made, as a voice's frames; the module's copy is released.
std::vector<int16_t> TakeSamples(const CodecTable *codecs, CodecSamples *samples);
void DisposeAllControllers();

} // namespace media
