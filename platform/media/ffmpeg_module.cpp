// The movie decoders over FFmpeg (libavformat, libavcodec, libswscale, libswresample), built as the module
// libql_ffmpeg.so and loaded by the movie toolbox with its first movie or sound. Reading a file walks its
// packets once: the start of every picture and the whole sound, resampled to the output format. Pictures
// are decoded on demand from a second opening of the file. FFmpeg's own log is silenced when the module
// loads.
#include "platform/media/codec_module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <vector>

// State of one open picture decoder, created by OpenVideo and deleted by CloseVideo. NextPicture,
// SeekVideo and FlushVideo move the decoder and the file position, while PictureSize and
// ConvertPicture only look at the frame last decoded.
struct CodecVideo {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwsContext *scaler = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    int stream = -1;
    // timeBase and startPts are copied from the stream once, so that NextPicture and SeekVideo
    // convert between stream units and movie time with the same origin.
    double timeBase = 0;  // seconds per stream time unit
    int64_t startPts = 0; // the stream's first time, in its units
    // True only while frame carries a decoded picture; PictureSize and ConvertPicture refuse to
    // work without it.
    bool holdsPicture = false;
    // Each of these calls accepts a null pointer, so OpenVideo can delete a half-built object
    // whichever step failed.
    ~CodecVideo() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

namespace {

// Taking an array of exactly five chars makes the compiler reject a literal that is not four
// characters long. The first character lands in the high byte: "vide" gives 0x76696465.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// Reverses the four bytes so the tag reads like a FourCC() value: 'avc1' is held as 0x31637661 and
// comes back as 0x61766331.
uint32_t CodecTagOf(const AVCodecParameters *p) {
    uint32_t t = p->codec_tag; // stored little-endian: first character in the low byte
    return (t & 0xFF) << 24 | ((t >> 8) & 0xFF) << 16 | ((t >> 16) & 0xFF) << 8 | (t >> 24);
}

// Stream units to 1/600 s, counted from start. The added 0.5 makes the cast round to the nearest
// unit for times from start on: with a time base of 1/90000, start 3000 and pts 6003, 3003 units
// are 20.02, which gives 20.
int64_t ToMovieTime(int64_t pts, int64_t start, double timeBase) {
    return int64_t(double(pts - start) * timeBase * kCodecTimeScale + 0.5);
}

// Both ScanMovieFile and OpenVideo choose their stream here, so the scanned picture times belong
// to the pictures decoded later. Cover art, which FFmpeg also presents as a video stream, is
// passed over.
int FirstVideoStream(AVFormatContext *fmt) {
    for (unsigned i = 0; i < fmt->nb_streams; i++) {
        AVStream *s = fmt->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

// The caller owns the context returned and must free it with avcodec_free_context. Null means that
// there is no decoder for the codec or that it would not open.
AVCodecContext *OpenDecoder(AVStream *stream) {
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

// Resampling to the output format, a frame at a time. A mono sound is resampled as it is and then given to
// both sides at its full level.
struct Resampler {
    SwrContext *swr = nullptr;
    int outChannels = kCodecOutputChannels;
    std::vector<int16_t> scratch;
    ~Resampler() { swr_free(&swr); }
    // Must succeed before Convert is called. Only the channel count is used: the input layout is
    // FFmpeg's default for that count. One channel stays one here, because Convert does the
    // doubling itself and so keeps the level; anything else is mixed to stereo.
    bool Make(int channels, int sampleFormat, int rate) {
        outChannels = channels == 1 ? 1 : kCodecOutputChannels;
        AVChannelLayout in{}, out{};
        av_channel_layout_default(&in, channels);
        av_channel_layout_default(&out, outChannels);
        int r = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, kCodecOutputRate, &in,
                                    AVSampleFormat(sampleFormat), rate, 0, nullptr);
        // The resampler keeps its own copies of the layouts, so these can go at once.
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        return r >= 0 && swr_init(swr) >= 0;
    }
    // Appends to out and never clears it, so successive frames join into one sound. Null planes
    // with 0 frames draw out the samples the filter holds back, which must be done once, after the
    // last input.
    void Convert(const uint8_t *const *planes, int frames, std::vector<int16_t> *out) {
        // Counted in frames, not samples. The estimate includes input still buffered from earlier
        // calls, and the 32 are spare room.
        int capacity = int(swr_get_out_samples(swr, frames)) + 32;
        if (capacity <= 0) return;
        scratch.resize(size_t(capacity) * size_t(outChannels));
        uint8_t *dest = reinterpret_cast<uint8_t *>(scratch.data());
        int made = swr_convert(swr, &dest, capacity, const_cast<const uint8_t **>(planes), frames);
        if (made <= 0) return;
        if (outChannels == kCodecOutputChannels) {
            // made is also in frames, so 100 stereo frames are 200 values. Scratch is usually
            // larger than what was made; only the filled part is copied.
            out->insert(out->end(), scratch.begin(), scratch.begin() + made * kCodecOutputChannels);
            return;
        }
        for (int i = 0; i < made; i++) {
            out->push_back(scratch[size_t(i)]);
            out->push_back(scratch[size_t(i)]);
        }
    }
};

// For a sound that is complete in one piece: it makes a resampler, converts and empties it. Sound
// arriving in several packets needs one Resampler kept across them, as in ScanMovieFile, or the
// filter would restart at every joint.
bool Resample(const uint8_t *const *planes, int inputFrames, int channels, int sampleFormat, int rate,
              std::vector<int16_t> *out) {
    Resampler r;
    if (inputFrames <= 0 || rate <= 0 || !r.Make(channels, sampleFormat, rate)) return false;
    r.Convert(planes, inputFrames, out);
    r.Convert(nullptr, 0, out); // what the filter still holds
    return true;
}

// One packet may yield no frame or several, hence the loop. A null packet tells the decoder that
// the input has ended and brings out the frames it still holds. A packet the decoder refuses adds
// nothing.
void DecodeSoundPacket(AVCodecContext *ctx, const AVPacket *packet, AVFrame *frame, Resampler &resampler,
                       std::vector<int16_t> *out) {
    if (avcodec_send_packet(ctx, packet) < 0) return;
    while (avcodec_receive_frame(ctx, frame) == 0) {
        // The resampler is made from the first decoded frame, whose sample format, rate and
        // channel count are then those the decoder really delivers.
        if (!resampler.swr &&
            !resampler.Make(frame->ch_layout.nb_channels, frame->format, frame->sample_rate)) {
            av_frame_unref(frame);
            return;
        }
        resampler.Convert(const_cast<const uint8_t *const *>(frame->extended_data), frame->nb_samples, out);
        av_frame_unref(frame);
    }
}

// Moves the samples into a heap vector without copying them; the record points into that vector,
// and owner is what FreeSamples deletes. An empty sound still gets an owner.
void HandOver(std::vector<int16_t> &&samples, CodecSamples *out) {
    auto *owner = new std::vector<int16_t>(std::move(samples));
    *out = {owner->data(), owner->size(), owner};
}

// The copy comes from new[], so FreeScan must release it with delete[]. An empty list gives null,
// which delete[] accepts.
template <typename T> T *CopyArray(const std::vector<T> &items) {
    if (items.empty()) return nullptr;
    T *copy = new T[items.size()];
    std::copy(items.begin(), items.end(), copy);
    return copy;
}

// ---- the table's calls

int ScanMovieFile(const char *path, CodecScan *scan) {
    *scan = {};
    AVFormatContext *fmt = nullptr;
    if (!path || avformat_open_input(&fmt, path, nullptr, nullptr) < 0) return 0;
    // Closes the file on every return from here on, so the early exits need no cleanup of their
    // own.
    struct Closer {
        AVFormatContext *&f;
        ~Closer() { avformat_close_input(&f); }
    } closer{fmt};
    if (avformat_find_stream_info(fmt, nullptr) < 0) return 0;
    int videoStream = FirstVideoStream(fmt);
    // A negative result means no sound. Since packet stream indexes start at 0, neither a missing
    // sound nor a missing picture stream can match a packet in the loop below.
    int soundStream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (videoStream < 0 && soundStream < 0) return 0;

    std::vector<CodecTrack> tracks;
    // One entry for each stream, in stream order, because the packet loop uses the stream index as
    // the index into tracks. Streams other than the two chosen keep a sample count of 0.
    for (unsigned i = 0; i < fmt->nb_streams; i++) {
        const AVCodecParameters *p = fmt->streams[i]->codecpar;
        CodecTrack t{0, CodecTagOf(p), 0};
        switch (p->codec_type) {
        case AVMEDIA_TYPE_VIDEO: t.type = FourCC("vide"); break;
        case AVMEDIA_TYPE_AUDIO: t.type = FourCC("soun"); break;
        case AVMEDIA_TYPE_SUBTITLE: t.type = FourCC("text"); break;
        default: t.type = t.format; break;
        }
        tracks.push_back(t);
    }
    if (videoStream >= 0) {
        scan->width = fmt->streams[videoStream]->codecpar->width;
        scan->height = fmt->streams[videoStream]->codecpar->height;
    }

    // Without a usable decoder the scan still succeeds, with an empty sound and a sample count of
    // 0 for that track.
    AVCodecContext *soundCodec = soundStream >= 0 ? OpenDecoder(fmt->streams[soundStream]) : nullptr;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    Resampler resampler;
    std::vector<int64_t> frameTimes;
    std::vector<int16_t> sound;
    int64_t videoStart = 0;
    double videoBase = 0;
    if (videoStream >= 0) {
        AVStream *s = fmt->streams[videoStream];
        // Must stay the same rule as in OpenVideo, or the times listed here would be shifted
        // against those NextPicture reports.
        videoStart = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
        videoBase = av_q2d(s->time_base);
    }
    int64_t lastFrameLength = 0;
    while (frame && packet && av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == videoStream) {
            // Some files give a packet no presentation time; its decoding time then stands in. A
            // packet with neither adds no picture time but is still counted as a sample.
            int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (pts != AV_NOPTS_VALUE) frameTimes.push_back(ToMovieTime(pts, videoStart, videoBase));
            if (packet->duration > 0) lastFrameLength = ToMovieTime(packet->duration, 0, videoBase);
            tracks[size_t(videoStream)].samples++;
        } else if (packet->stream_index == soundStream && soundCodec) {
            DecodeSoundPacket(soundCodec, packet, frame, resampler, &sound);
            tracks[size_t(soundStream)].samples++;
        }
        av_packet_unref(packet);
    }
    if (soundCodec) {
        // The decoder is emptied before the resampler, since its last frames still have to pass
        // through the filter.
        DecodeSoundPacket(soundCodec, nullptr, frame, resampler, &sound);
        if (resampler.swr) resampler.Convert(nullptr, 0, &sound); // what the filter still holds
        avcodec_free_context(&soundCodec);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);

    // Packets come in decoding order, which differs from showing order when pictures refer to
    // later ones: times 0, 75, 25, 50 become 0, 25, 50, 75. Times that round to the same unit are
    // merged into one.
    std::sort(frameTimes.begin(), frameTimes.end());
    frameTimes.erase(std::unique(frameTimes.begin(), frameTimes.end()), frameTimes.end());
    int64_t duration = 0;
    if (!frameTimes.empty()) {
        // When no packet told its length, the average frame rate gives it: 30000/1001 pictures a
        // second makes 20.02, so 20 units.
        if (lastFrameLength <= 0) {
            AVRational fps = fmt->streams[videoStream]->avg_frame_rate;
            lastFrameLength = fps.num > 0 ? int64_t(kCodecTimeScale * double(fps.den) / fps.num + 0.5) : 0;
        }
        // The last picture lasts at least one unit, so the duration lies past its start: a last
        // start of 75 and a length of 25 give 100.
        duration = frameTimes.back() + std::max<int64_t>(lastFrameLength, 1);
    }
    // Must be worked out before HandOver takes the vector. 88200 samples are 44100 frames, thus
    // 600 units; multiplying before dividing keeps the fraction of a second.
    int64_t soundLength = int64_t(sound.size() / kCodecOutputChannels) * kCodecTimeScale / kCodecOutputRate;
    scan->duration = std::max(duration, soundLength);
    scan->tracks = CopyArray(tracks);
    scan->trackCount = tracks.size();
    scan->frameTimes = CopyArray(frameTimes);
    scan->frameCount = frameTimes.size();
    HandOver(std::move(sound), &scan->sound);
    return 1;
}

// Clearing the record afterwards makes a second call on it harmless, as deleting a null owner does
// nothing.
void FreeSamples(CodecSamples *samples) {
    if (!samples) return;
    delete static_cast<std::vector<int16_t> *>(samples->owner);
    *samples = {};
}

void FreeScan(CodecScan *scan) {
    if (!scan) return;
    delete[] scan->tracks;
    delete[] scan->frameTimes;
    FreeSamples(&scan->sound);
    *scan = {};
}

CodecVideo *OpenVideo(const char *path) {
    auto *video = new CodecVideo;
    bool ok = path && avformat_open_input(&video->format, path, nullptr, nullptr) >= 0 &&
              avformat_find_stream_info(video->format, nullptr) >= 0;
    if (ok) video->stream = FirstVideoStream(video->format);
    if (ok && video->stream >= 0) {
        AVStream *s = video->format->streams[video->stream];
        video->codec = OpenDecoder(s);
        video->timeBase = av_q2d(s->time_base);
        video->startPts = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
        video->frame = av_frame_alloc();
        video->packet = av_packet_alloc();
    }
    // Any failure above, including a file without a picture stream, leaves at least one of these
    // null, so this single test covers them all.
    if (!video->codec || !video->frame || !video->packet) {
        delete video;
        return nullptr;
    }
    return video;
}

void CloseVideo(CodecVideo *video) { delete video; }

// Lands on a key picture that may lie before movieTime; the caller reaches the exact one by
// calling NextPicture until the time fits. A picture in hand stays there until that call.
void SeekVideo(CodecVideo *v, int64_t movieTime) {
    int64_t target = v->startPts + int64_t(double(movieTime) / kCodecTimeScale / v->timeBase);
    if (movieTime == 0) target = v->startPts;
    av_seek_frame(v->format, v->stream, target, AVSEEK_FLAG_BACKWARD);
    // Pictures buffered from the old position would otherwise come out first. This also lets a
    // decoder that has reached its end take packets again.
    avcodec_flush_buffers(v->codec);
}

// Asks the decoder first and reads the file only when it wants input, because one packet can
// release several pictures and some come out only after later packets.
int NextPicture(CodecVideo *v, int64_t *movieTime) {
    if (v->holdsPicture) av_frame_unref(v->frame);
    v->holdsPicture = false;
    for (;;) {
        int r = avcodec_receive_frame(v->codec, v->frame);
        if (r == 0) {
            int64_t pts = v->frame->best_effort_timestamp;
            *movieTime = pts == AV_NOPTS_VALUE ? kCodecNoTime : ToMovieTime(pts, v->startPts, v->timeBase);
            v->holdsPicture = true;
            return 1;
        }
        if (r != AVERROR(EAGAIN)) return 0; // the end, or a decoder that failed
        // The decoder wants more: the next packet of the picture stream, or the end.
        bool sent = false;
        while (!sent) {
            if (av_read_frame(v->format, v->packet) < 0) {
                // A null packet starts draining: the following rounds return the pictures still
                // held, then the end code, which leaves through the return 0 above. After that the
                // decoder takes no packets until FlushVideo or SeekVideo resets it.
                avcodec_send_packet(v->codec, nullptr);
                break;
            }
            if (v->packet->stream_index == v->stream) {
                avcodec_send_packet(v->codec, v->packet);
                sent = true;
            }
            av_packet_unref(v->packet);
        }
    }
}

// Resets the decoder but leaves the reading position in the file alone; going back takes
// SeekVideo.
void FlushVideo(CodecVideo *v) {
    if (v->holdsPicture) av_frame_unref(v->frame);
    v->holdsPicture = false;
    avcodec_flush_buffers(v->codec);
}

// The size is read from the decoded frame, not from the stream's header, and the outputs are left
// untouched when 0 is returned.
int PictureSize(CodecVideo *v, int *width, int *height) {
    if (!v->holdsPicture || v->frame->width <= 0 || v->frame->height <= 0) return 0;
    *width = v->frame->width;
    *height = v->frame->height;
    return 1;
}

int ConvertPicture(CodecVideo *v, uint32_t *pixels, int width, int height) {
    AVFrame *f = v->frame;
    // pixels must have room for width x height values. Requiring the frame's own size means that
    // only the colour format is converted, never the scale.
    if (!v->holdsPicture || !pixels || width != f->width || height != f->height) return 0;
    // Returns the same scaler while size and format stay the same, and replaces it when a frame
    // differs, so the pointer must be stored again each time.
    v->scaler = sws_getCachedContext(v->scaler, f->width, f->height, AVPixelFormat(f->format), width, height,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!v->scaler) return 0;
    std::fill(pixels, pixels + size_t(width) * size_t(height), 0u);
    uint8_t *dest[1] = {reinterpret_cast<uint8_t *>(pixels)};
    int destStride[1] = {width * 4};
    sws_scale(v->scaler, f->data, f->linesize, 0, f->height, dest, destStride);
    for (size_t i = 0; i < size_t(width) * size_t(height); i++)
        pixels[i] &= 0x00FFFFFF; // BGRA in memory is 0xAARRGGBB on this machine
    return 1;
}

int ResampleSamples(const int16_t *samples, int frames, int channels, int rate, CodecSamples *out) {
    *out = {};
    std::vector<int16_t> made;
    // Interleaved samples lie in a single plane whatever the channel count, so one pointer is
    // enough.
    const uint8_t *planes[1] = {reinterpret_cast<const uint8_t *>(samples)};
    if (!samples || !Resample(planes, frames, channels, AV_SAMPLE_FMT_S16, rate, &made)) return 0;
    HandOver(std::move(made), out);
    return 1;
}

int DecodeMace(int mace3, int channels, int rate, const uint8_t *data, size_t size, CodecSamples *out) {
    *out = {};
    const AVCodec *codec = avcodec_find_decoder(mace3 ? AV_CODEC_ID_MACE3 : AV_CODEC_ID_MACE6);
    if (!codec || !data) return 0;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx) return 0;
    // Bare MACE data has no header to tell channels and rate, so they must be set before the
    // decoder is opened.
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_rate = rate;
    bool ok = avcodec_open2(ctx, codec, nullptr) >= 0;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    size_t block = size_t(channels) << (mace3 ? 1 : 0); // bytes of one block of every channel
    // Cuts off an incomplete last block: 3:1 stereo has blocks of 4 bytes, so of 11 bytes 8 are
    // used. Zero channels give a block of 0, and nothing is decoded.
    size_t usable = block ? size - size % block : 0;
    std::vector<int16_t> decoded;
    if (ok && packet && frame && usable > 0 && usable <= size_t(INT32_MAX) &&
        av_new_packet(packet, int(usable)) == 0) {
        // The packet gets its own copy because av_new_packet adds the zeroed padding that FFmpeg
        // decoders may read past the end, which the caller's data need not have.
        std::copy(data, data + usable, packet->data);
        if (avcodec_send_packet(ctx, packet) >= 0) {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                Resample(const_cast<const uint8_t *const *>(frame->extended_data), frame->nb_samples,
                         frame->ch_layout.nb_channels, frame->format, frame->sample_rate, &decoded);
                av_frame_unref(frame);
            }
        }
    } else {
        ok = false;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    if (!ok || decoded.empty()) return 0;
    HandOver(std::move(decoded), out);
    return 1;
}

// Filled by position, so the order must follow CodecTable exactly. CloseVideo and FlushVideo have
// the same signature, and swapping them would compile without complaint.
const CodecTable kTable = {
    kCodecModuleVersion, sizeof(CodecTable), ScanMovieFile, FreeScan,    OpenVideo,
    CloseVideo,          SeekVideo,          NextPicture,   FlushVideo,  PictureSize,
    ConvertPicture,      ResampleSamples,    DecodeMace,    FreeSamples,
};

} // namespace

// The one symbol the program looks up, by the name in kCodecModuleExport; extern "C" keeps that
// name unmangled. The static's initializer silences the log once, on the first call.
extern "C" __attribute__((visibility("default"))) const CodecTable *QlCodecModuleTable() {
    static bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    return &kTable;
}
