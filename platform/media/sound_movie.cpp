// Movies built from memory: a sound track from the samples of a stored sound resource (8- or 16-bit samples,
// or the two MACE compressions through libavcodec), and a music track from MIDI data rendered by
// platform/midi. Each becomes a movie of one track whose sound is a voice of the wave output.
#include "platform/media/media_internal.h"

#include "platform/audio/audio.h"
#include "platform/midi/midi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <cstdio>
#include <cstring>

using namespace media;

namespace {

int16_t MakeSoundOnlyMovie(uint32_t trackType, uint32_t format, int64_t samples, std::vector<int16_t> sound,
                           Movie *movie) {
    auto record = std::make_unique<MovieRecord>();
    record->tracks.push_back({trackType, format, samples});
    record->soundFrames = sound.size() / kAudioChannels;
    record->duration = int64_t(record->soundFrames) * kMovieTimeScale / kAudioRate;
    record->voice = AudioNewVoice(std::move(sound));
    *movie = AdoptMovie(std::move(record));
    return kMediaOk;
}

// MACE blocks through libavcodec: every whole block of the data, decoded and resampled.
bool DecodeMace(bool mace3, int channels, int rate, const uint8_t *data, size_t size,
                std::vector<int16_t> *out) {
    const AVCodec *codec = avcodec_find_decoder(mace3 ? AV_CODEC_ID_MACE3 : AV_CODEC_ID_MACE6);
    if (!codec) return false;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx) return false;
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_rate = rate;
    bool ok = avcodec_open2(ctx, codec, nullptr) >= 0;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    size_t block = size_t(channels) << (mace3 ? 1 : 0); // bytes of one block of every channel
    size_t usable = size - size % block;
    std::vector<int16_t> decoded;
    if (ok && packet && frame && usable > 0 && av_new_packet(packet, int(usable)) == 0) {
        std::memcpy(packet->data, data, usable);
        if (avcodec_send_packet(ctx, packet) >= 0) {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                ResampleToOutput(const_cast<const uint8_t *const *>(frame->extended_data), frame->nb_samples,
                                 frame->ch_layout.nb_channels, frame->format, frame->sample_rate, out);
                av_frame_unref(frame);
            }
        }
    } else {
        ok = false;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return ok && !out->empty();
}

} // namespace

int16_t NewSoundMovie(const SoundSampleDescription &d, const uint8_t *data, size_t size, uint32_t sampleCount,
                      Movie *movie) {
    if (!movie) return kMediaBadSound;
    *movie = nullptr;
    int rate = int(d.sampleRate >> 16);
    if (!data || rate <= 0 || d.channels < 1 || d.channels > 2) return kMediaBadSound;
    std::vector<int16_t> sound;
    bool mace3 = d.dataFormat == MediaFourCC("MAC3"), mace6 = d.dataFormat == MediaFourCC("MAC6");
    if (mace3 || mace6) {
        if (!DecodeMace(mace3, d.channels, rate, data, size, &sound)) return kMediaBadSound;
    } else if (d.dataFormat == MediaFourCC("raw ") || d.dataFormat == MediaFourCC("twos")) {
        size_t bytes = d.bitsPerSample == 16 ? 2 : d.bitsPerSample == 8 ? 1 : 0;
        if (bytes == 0) return kMediaUnsupportedCompression;
        size_t frames = std::min<size_t>(sampleCount, size / (bytes * size_t(d.channels)));
        if (frames == 0) return kMediaBadSound;
        std::vector<int16_t> native(frames * size_t(d.channels));
        bool offsetBinary = d.dataFormat == MediaFourCC("raw ") && bytes == 1;
        for (size_t i = 0; i < native.size(); i++) {
            if (bytes == 1)
                native[i] = int16_t((offsetBinary ? int(data[i]) - 128 : int(int8_t(data[i]))) * 256);
            else
                native[i] = int16_t(uint16_t(data[2 * i]) << 8 | data[2 * i + 1]);
        }
        const uint8_t *planes[1] = {reinterpret_cast<const uint8_t *>(native.data())};
        if (!ResampleToOutput(planes, int(frames), d.channels, AV_SAMPLE_FMT_S16, rate, &sound))
            return kMediaBadSound;
    } else {
        return kMediaUnsupportedCompression;
    }
    return MakeSoundOnlyMovie(kSoundMediaType, d.dataFormat, sampleCount, std::move(sound), movie);
}

int16_t NewMovieFromMidiData(const uint8_t *data, size_t size, Movie *movie) {
    if (!movie) return kMediaNotAMovie;
    *movie = nullptr;
    std::vector<int16_t> sound;
    if (!RenderMidiData(data, size, &sound)) return kMediaNotAMovie;
    return MakeSoundOnlyMovie(kMusicMediaType, MediaFourCC("midi"), 1, std::move(sound), movie);
}

int16_t ConvertMidiFileToMovieFile(const char *midiPath, const char *moviePath) {
    FILE *in = midiPath ? std::fopen(midiPath, "rb") : nullptr;
    if (!in) return kMediaFileNotFound;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(in);
    if (!IsMidiData(bytes.data(), bytes.size())) return kMediaNotAMovie;
    FILE *out = moviePath ? std::fopen(moviePath, "wb") : nullptr;
    if (!out) return kMediaFileNotFound;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = std::fclose(out) == 0 && ok;
    return ok ? kMediaOk : kMediaFileNotFound;
}
