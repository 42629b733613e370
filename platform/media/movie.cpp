// Movies over the decoders' module (libql_ffmpeg.so, loaded with the first movie or sound). Opening reads
// the file once: the track list (from the QuickTime atoms themselves for mov files, so sprite and music
// tracks that no decoder here plays are still named), the start time of every picture, and the whole sound
// decoded into one voice of the wave output. The pictures are decoded on demand from a second opening of
// the file, forward from the frame in hand, or after a seek when the time moved back or far ahead. Every
// size and offset read from a file is checked against the bytes really there.
#include "platform/media/media_internal.h"

#include "platform/audio/audio.h"
#include "platform/midi/midi.h"
#include "platform/modules/program_modules.h"
#include "platform/time.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>

namespace media {

namespace {

std::set<MovieRecord *> gMovies;
std::map<std::string, SyntheticMovie> gSynthetic;
bool gStarted = false;

constexpr size_t kMaxMovieAtom = 64u << 20; // a 'moov' atom larger than this is not walked

uint32_t BE32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// ---- the QuickTime atoms of a mov file: handler type, first sample format and sample count of each track,
// and the 'ctyp' entries of the user data.

struct AtomSpan {
    const uint8_t *data;
    size_t size;
};

// Calls visit(type, payload) for each atom inside span; stops at the first malformed size.
template <typename Visit> void WalkAtoms(AtomSpan span, Visit visit) {
    size_t at = 0;
    while (at + 8 <= span.size) {
        uint64_t size = BE32(span.data + at);
        uint32_t type = BE32(span.data + at + 4);
        size_t header = 8;
        if (size == 1) {
            if (at + 16 > span.size) return;
            size = uint64_t(BE32(span.data + at + 8)) << 32 | BE32(span.data + at + 12);
            header = 16;
        } else if (size == 0) {
            size = span.size - at;
        }
        if (size < header || size > span.size - at) return;
        visit(type, AtomSpan{span.data + at + header, size_t(size - header)});
        at += size_t(size);
    }
}

void ReadTrackAtom(AtomSpan trak, TrackInfo &track) {
    WalkAtoms(trak, [&](uint32_t type, AtomSpan a) {
        if (type != MediaFourCC("mdia")) return;
        WalkAtoms(a, [&](uint32_t type, AtomSpan m) {
            if (type == MediaFourCC("hdlr") && m.size >= 12) track.type = BE32(m.data + 8);
            if (type != MediaFourCC("minf")) return;
            WalkAtoms(m, [&](uint32_t type, AtomSpan i) {
                if (type != MediaFourCC("stbl")) return;
                WalkAtoms(i, [&](uint32_t type, AtomSpan s) {
                    if (type == MediaFourCC("stsd") && s.size >= 16 && BE32(s.data + 4) > 0)
                        track.format = BE32(s.data + 12);
                    if (type == MediaFourCC("stsz") && s.size >= 12) track.samples = BE32(s.data + 8);
                });
            });
        });
    });
}

int CountUserData(AtomSpan udta, uint32_t wanted) {
    int count = 0;
    WalkAtoms(udta, [&](uint32_t type, AtomSpan) { count += type == wanted; });
    return count;
}

// The tracks and 'ctyp' entries of a mov file; false when the file has no readable 'moov' atom.
bool ReadMovAtoms(const char *path, std::vector<TrackInfo> &tracks, int &controllerTypes) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<uint8_t> moov;
    uint8_t head[16];
    while (std::fread(head, 1, 8, f) == 8) {
        uint64_t size = BE32(head);
        uint32_t type = BE32(head + 4);
        long header = 8;
        if (size == 1) {
            if (std::fread(head + 8, 1, 8, f) != 8) break;
            size = uint64_t(BE32(head + 8)) << 32 | BE32(head + 12);
            header = 16;
        }
        if (size == 0 || size < uint64_t(header)) break;
        if (type == MediaFourCC("moov")) {
            if (size - header > kMaxMovieAtom) break;
            moov.resize(size_t(size - header));
            if (std::fread(moov.data(), 1, moov.size(), f) != moov.size()) moov.clear();
            break;
        }
        if (size - header > uint64_t(INT64_MAX) || fseeko(f, off_t(size - header), SEEK_CUR) != 0) break;
    }
    std::fclose(f);
    if (moov.empty()) return false;
    tracks.clear();
    controllerTypes = 0;
    WalkAtoms({moov.data(), moov.size()}, [&](uint32_t type, AtomSpan a) {
        if (type == MediaFourCC("trak")) {
            TrackInfo track;
            ReadTrackAtom(a, track);
            tracks.push_back(track);
        } else if (type == MediaFourCC("udta")) {
            controllerTypes += CountUserData(a, MediaFourCC("ctyp"));
        }
    });
    return true;
}

bool HasExtension(const char *path, const char *ext) {
    size_t n = std::strlen(path), e = std::strlen(ext);
    if (n < e) return false;
    for (size_t i = 0; i < e; i++)
        if (std::tolower(uint8_t(path[n - e + i])) != ext[i]) return false;
    return true;
}

} // namespace

static_assert(kCodecTimeScale == kMovieTimeScale && kCodecOutputRate == kAudioRate &&
              kCodecOutputChannels == kAudioChannels);

const CodecTable *LoadCodecs() {
    return static_cast<const CodecTable *>(LoadProgramModuleTable(kCodecModuleFile, kCodecModuleExport,
                                                                  kCodecModuleVersion, sizeof(CodecTable)));
}

VideoDecoder::~VideoDecoder() {
    if (video) codecs->closeVideo(video);
}

std::vector<int16_t> TakeSamples(const CodecTable *codecs, CodecSamples *samples) {
    std::vector<int16_t> taken(samples->samples, samples->samples + samples->count);
    codecs->freeSamples(samples);
    return taken;
}

MovieRecord *FindMovie(Movie movie) {
    auto *record = reinterpret_cast<MovieRecord *>(movie);
    return gMovies.count(record) ? record : nullptr;
}

Movie AdoptMovie(std::unique_ptr<MovieRecord> record) {
    MovieRecord *raw = record.release();
    gMovies.insert(raw);
    return reinterpret_cast<Movie>(raw);
}

int64_t CurrentTime(MovieRecord *m) {
    int64_t t = m->baseTime;
    if (m->rate != 0) {
        int64_t elapsed = int64_t(uint32_t(GetTickCount() - m->baseTick));
        t += elapsed * m->rate * kMovieTimeScale / (int64_t(kFixedOne) * 1000);
    }
    if (m->looping && m->duration > 0) {
        t %= m->duration;
        if (t < 0) t += m->duration;
        return t;
    }
    return std::clamp<int64_t>(t, 0, m->duration);
}

namespace {

size_t FrameIndexAt(const MovieRecord *m, int64_t time) {
    auto after = std::upper_bound(m->frameTimes.begin(), m->frameTimes.end(), time);
    return after == m->frameTimes.begin() ? 0 : size_t(after - m->frameTimes.begin() - 1);
}

void ConvertPicture(MovieRecord *m) {
    VideoDecoder &v = *m->video;
    int width = 0, height = 0;
    if (!v.codecs->pictureSize(v.video, &width, &height)) return;
    m->width = width;
    m->height = height;
    m->picture.assign(size_t(width) * size_t(height), 0);
    v.codecs->convertPicture(v.video, m->picture.data(), width, height);
}

// Decodes forward until a picture at or after index wanted; false at the end of the file.
bool DecodeUpTo(MovieRecord *m, size_t wanted) {
    VideoDecoder &v = *m->video;
    int64_t time = 0;
    while (v.codecs->nextPicture(v.video, &time)) {
        int64_t index = time == kCodecNoTime ? m->pictureIndex + 1 : int64_t(FrameIndexAt(m, time));
        m->pictureIndex = index;
        if (size_t(index) >= wanted) {
            ConvertPicture(m);
            return true;
        }
    }
    return false;
}

constexpr int64_t kSeekAhead = 48; // frames ahead that are decoded rather than sought

} // namespace

bool UpdatePicture(MovieRecord *m) {
    if (!m->video || m->frameTimes.empty()) return !m->picture.empty();
    size_t wanted = FrameIndexAt(m, CurrentTime(m));
    if (m->pictureIndex == int64_t(wanted) && !m->picture.empty()) return true;
    VideoDecoder &v = *m->video;
    if (m->pictureIndex < 0 || int64_t(wanted) < m->pictureIndex ||
        int64_t(wanted) > m->pictureIndex + kSeekAhead) {
        v.codecs->seekVideo(v.video, wanted == 0 ? 0 : m->frameTimes[wanted]);
        m->pictureIndex = -1;
    }
    if (!DecodeUpTo(m, wanted)) {
        // The end of the file: the last picture decoded stays; a decoder that is drained starts again.
        v.codecs->flushVideo(v.video);
        m->pictureIndex = -1;
    }
    return !m->picture.empty();
}

} // namespace media

using namespace media;

int16_t StartMovieToolbox() {
    // The decoders' module is loaded with the first movie or sound, not here: it brings FFmpeg and about a
    // hundred libraries with it.
    gStarted = true;
    // The sound output opens with the first sound played (AudioPlayVoice), not here: opening it can take
    // a tenth of a second (on a machine without a device, until SDL falls back to its dummy driver), and
    // the program shows its first card first.
    return kMediaOk;
}

void StopMovieToolbox() {
    DisposeAllControllers();
    while (!gMovies.empty()) DisposeMovie(reinterpret_cast<Movie>(*gMovies.begin()));
    AudioShutdown();
    gStarted = false;
}

uint32_t GetMovieToolboxVersion() { return 0x04008000; }

size_t CountLiveMovies() { return gMovies.size(); }

int16_t OpenMovieFile(const char *path, Movie *movie) {
    if (!movie) return kMediaNotAMovie;
    *movie = nullptr;
    if (!path) return kMediaFileNotFound;
    if (auto synthetic = gSynthetic.find(path); synthetic != gSynthetic.end()) {
        auto record = std::make_unique<MovieRecord>();
        for (const SyntheticTrack &t : synthetic->second.tracks)
            record->tracks.push_back({t.type, t.format, t.samples});
        record->width = synthetic->second.width;
        record->height = synthetic->second.height;
        record->duration = synthetic->second.duration;
        record->controllerTypeEntries = synthetic->second.controllerTypeEntries;
        *movie = AdoptMovie(std::move(record));
        return kMediaOk;
    }
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return kMediaFileNotFound;
    if (!gStarted) StartMovieToolbox();

    uint8_t head[14] = {};
    if (FILE *f = std::fopen(path, "rb")) {
        size_t got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
        if (IsMidiData(head, got)) {
            std::vector<uint8_t> bytes(size_t(st.st_size));
            FILE *g = std::fopen(path, "rb");
            size_t read = g ? std::fread(bytes.data(), 1, bytes.size(), g) : 0;
            if (g) std::fclose(g);
            return NewMovieFromMidiData(bytes.data(), read, movie);
        }
    }

    const CodecTable *codecs = LoadCodecs();
    if (!codecs) return kMediaNotAMovie; // no decoders: the caller tells the user it cannot open the movie
    CodecScan scan;
    if (!codecs->scanMovieFile(path, &scan)) return kMediaNotAMovie;
    auto record = std::make_unique<MovieRecord>();
    for (size_t i = 0; i < scan.trackCount; i++)
        record->tracks.push_back({scan.tracks[i].type, scan.tracks[i].format, scan.tracks[i].samples});
    record->width = scan.width;
    record->height = scan.height;
    record->frameTimes.assign(scan.frameTimes, scan.frameTimes + scan.frameCount);
    record->duration = scan.duration;
    std::vector<int16_t> sound = TakeSamples(codecs, &scan.sound);
    codecs->freeScan(&scan);
    if (!sound.empty() && !AudioOutputAvailable()) return kMediaNotAMovie;
    if (HasExtension(path, ".mov") || HasExtension(path, ".qt") || HasExtension(path, ".mp4")) {
        std::vector<TrackInfo> atoms;
        int controllerTypes = 0;
        if (ReadMovAtoms(path, atoms, controllerTypes)) {
            // The stored handler types name every track, those FFmpeg does not decode included.
            for (size_t i = 0; i < atoms.size() && i < record->tracks.size(); i++)
                if (atoms[i].samples == 0) atoms[i].samples = record->tracks[i].samples;
            record->tracks = atoms;
            record->controllerTypeEntries = controllerTypes;
        }
    }
    if (!record->frameTimes.empty()) {
        if (CodecVideo *video = codecs->openVideo(path))
            record->video = std::make_unique<VideoDecoder>(codecs, video);
        else
            record->frameTimes.clear();
    }
    if (record->frameTimes.empty()) record->width = record->height = 0;
    if (!sound.empty()) {
        record->soundFrames = sound.size() / kAudioChannels;
        record->voice = AudioNewVoice(std::move(sound));
    }
    *movie = AdoptMovie(std::move(record));
    return kMediaOk;
}

void DisposeMovie(Movie movie) {
    MovieRecord *m = FindMovie(movie);
    if (!m) return;
    if (m->voice) AudioDisposeVoice(m->voice);
    gMovies.erase(m);
    delete m;
}

bool IsMovie(Movie movie) { return FindMovie(movie) != nullptr; }

int GetMovieTrackCount(Movie movie) {
    MovieRecord *m = FindMovie(movie);
    return m ? int(m->tracks.size()) : 0;
}

uint32_t GetTrackMediaType(Movie movie, int track) {
    MovieRecord *m = FindMovie(movie);
    return m && track >= 1 && size_t(track) <= m->tracks.size() ? m->tracks[size_t(track) - 1].type : 0;
}

uint32_t GetTrackDataFormat(Movie movie, int track) {
    MovieRecord *m = FindMovie(movie);
    return m && track >= 1 && size_t(track) <= m->tracks.size() ? m->tracks[size_t(track) - 1].format : 0;
}

int64_t GetTrackSampleCount(Movie movie, int track) {
    MovieRecord *m = FindMovie(movie);
    return m && track >= 1 && size_t(track) <= m->tracks.size() ? m->tracks[size_t(track) - 1].samples : 0;
}

int CountMovieUserData(Movie movie, uint32_t type) {
    MovieRecord *m = FindMovie(movie);
    return m && type == MediaFourCC("ctyp") ? m->controllerTypeEntries : 0;
}

RECT GetMovieBox(Movie movie) {
    MovieRecord *m = FindMovie(movie);
    return m ? RECT{0, 0, m->width, m->height} : RECT{0, 0, 0, 0};
}

int32_t GetMovieTimeScale(Movie movie) { return FindMovie(movie) ? kMovieTimeScale : 0; }

int64_t GetMovieDuration(Movie movie) {
    MovieRecord *m = FindMovie(movie);
    return m ? m->duration : 0;
}

int64_t GetMovieTime(Movie movie) {
    MovieRecord *m = FindMovie(movie);
    return m ? CurrentTime(m) : 0;
}

namespace {

size_t SoundFrameAt(int64_t time) {
    return size_t(std::max<int64_t>(time, 0) * kAudioRate / kMovieTimeScale);
}

// The voice follows the time: it plays while the movie plays forward at its natural rate, from the frame of
// the movie's time.
void SyncSound(MovieRecord *m) {
    if (!m->voice) return;
    AudioSetVoiceVolume(m->voice, m->volume);
    int64_t now = CurrentTime(m);
    bool atEnd = !m->looping && now >= m->duration;
    if (m->rate == kFixedOne && m->active && !atEnd)
        AudioPlayVoice(m->voice, SoundFrameAt(now), m->looping);
    else
        AudioStopVoice(m->voice);
}

void Rebase(MovieRecord *m, int64_t time) {
    m->baseTime = m->looping || m->duration == 0 ? time : std::clamp<int64_t>(time, 0, m->duration);
    m->baseTick = GetTickCount();
}

} // namespace

void SetMovieTime(Movie movie, int64_t time) {
    MovieRecord *m = FindMovie(movie);
    if (!m) return;
    Rebase(m, time);
    SyncSound(m);
}

void GoToBeginningOfMovie(Movie movie) { SetMovieTime(movie, 0); }

void SetMovieRate(Movie movie, Fixed rate) {
    MovieRecord *m = FindMovie(movie);
    if (!m) return;
    Rebase(m, CurrentTime(m));
    m->rate = m->active ? rate : 0;
    SyncSound(m);
}

void StartMovie(Movie movie) { SetMovieRate(movie, kFixedOne); }
void StopMovie(Movie movie) { SetMovieRate(movie, 0); }

Fixed GetMovieRate(Movie movie) {
    MovieRecord *m = FindMovie(movie);
    return m ? m->rate : 0;
}

Fixed GetMoviePreferredRate(Movie movie) { return FindMovie(movie) ? kFixedOne : 0; }

void SetMovieActive(Movie movie, bool active) {
    MovieRecord *m = FindMovie(movie);
    if (!m || m->active == active) return;
    if (!active) SetMovieRate(movie, 0);
    m->active = active;
}

bool GetMovieActive(Movie movie) {
    MovieRecord *m = FindMovie(movie);
    return m && m->active;
}

void SetMovieLooping(Movie movie, bool loop) {
    MovieRecord *m = FindMovie(movie);
    if (!m) return;
    Rebase(m, CurrentTime(m));
    m->looping = loop;
    if (m->voice) AudioSetVoiceLoop(m->voice, loop);
}

bool IsMovieDone(Movie movie) {
    MovieRecord *m = FindMovie(movie);
    if (!m) return true;
    if (m->looping) return false;
    int64_t t = CurrentTime(m);
    return m->rate < 0 ? t <= 0 : t >= m->duration;
}

void SetMovieVolume(Movie movie, int16_t volume) {
    MovieRecord *m = FindMovie(movie);
    if (!m) return;
    m->volume = int16_t(std::clamp<int>(volume, 0, kAudioMaxVolume));
    if (m->voice) AudioSetVoiceVolume(m->voice, m->volume);
}

int16_t GetMovieVolume(Movie movie) {
    MovieRecord *m = FindMovie(movie);
    return m ? m->volume : 0;
}

void StepMovie(Movie movie, int frames) {
    MovieRecord *m = FindMovie(movie);
    if (!m) return;
    SetMovieRate(movie, 0);
    int64_t now = CurrentTime(m);
    int64_t time;
    if (!m->frameTimes.empty()) {
        int64_t index = int64_t(FrameIndexAt(m, now)) + frames;
        index = std::clamp<int64_t>(index, 0, int64_t(m->frameTimes.size()) - 1);
        time = m->frameTimes[size_t(index)];
    } else {
        time = now + int64_t(frames) * kMovieTimeScale / 10;
    }
    SetMovieTime(movie, time);
}

void MoviesTask(Movie movie) {
    MovieRecord *m = FindMovie(movie);
    if (!m) return;
    if (m->rate != 0 && !m->looping) {
        int64_t t = CurrentTime(m);
        if ((m->rate > 0 && t >= m->duration) || (m->rate < 0 && t <= 0)) {
            // The end: the time stays there and the rate drops to 0, as a movie that has played out.
            Rebase(m, t);
            m->rate = 0;
            SyncSound(m);
        }
    }
}

bool GetMovieFrame(Movie movie, int64_t time, std::vector<uint32_t> *pixels, int *width, int *height) {
    MovieRecord *m = FindMovie(movie);
    if (!m || m->width <= 0 || m->height <= 0) return false;
    if (time >= 0) {
        // The picture at another time: the clock is left as it was.
        int64_t baseTime = m->baseTime;
        uint32_t baseTick = m->baseTick;
        Fixed rate = m->rate;
        m->baseTime = time;
        m->rate = 0;
        bool ok = UpdatePicture(m);
        m->baseTime = baseTime;
        m->baseTick = baseTick;
        m->rate = rate;
        if (!ok) return false;
    } else if (!UpdatePicture(m)) {
        return false;
    }
    if (m->picture.size() != size_t(m->width) * size_t(m->height)) return false;
    if (pixels) *pixels = m->picture;
    if (width) *width = m->width;
    if (height) *height = m->height;
    return true;
}

HBITMAP GetMoviePicture(Movie movie, int64_t time, HDC dc) {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!GetMovieFrame(movie, time, &pixels, &width, &height)) return nullptr;
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    if (!bitmap) return nullptr;
    BITMAPINFO info = TopDownDibInfo32(width, height);
    SetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
    return bitmap;
}

void RegisterSyntheticMovie(const char *path, const SyntheticMovie &movie) { gSynthetic[path] = movie; }
void ForgetSyntheticMovies() { gSynthetic.clear(); }
