// Movies built from memory: a sound track from the samples of a stored sound resource (8- or 16-bit samples,
// or the two MACE compressions through the decoders' module), and a music track from MIDI data rendered by
// platform/midi. Each becomes a movie of one track whose sound is a voice of the wave output.
#include "platform/media/media_internal.h"

#include "platform/audio/audio.h"
#include "platform/midi/midi.h"

#include <cstdio>
#include <cstring>

using namespace media;

namespace {

// Turns sound data held in memory into 16-bit samples and wraps them in a movie with a single
// track and a wave output voice. NewSoundMovie decodes or converts its input and
// NewMovieFromMidiData renders it; both then hand the samples to MakeSoundOnlyMovie, which works
// out the duration and gives the finished record to AdoptMovie. ConvertMidiFileToMovieFile stands
// apart: it checks a file for MIDI data and copies its bytes unchanged.
int16_t MakeSoundOnlyMovie(uint32_t trackType, uint32_t format, int64_t samples, std::vector<int16_t> sound,
                           Movie *movie) {
    auto record = std::make_unique<MovieRecord>();
    record->tracks.push_back({trackType, format, samples});
    // The frames are counted before the vector is moved into the voice, after which its size can
    // no longer be relied on.
    record->soundFrames = sound.size() / kAudioChannels;
    record->duration = int64_t(record->soundFrames) * kMovieTimeScale / kAudioRate;
    record->voice = AudioNewVoice(std::move(sound));
    *movie = AdoptMovie(std::move(record));
    return kMediaOk;
}

} // namespace

int16_t NewSoundMovie(const SoundSampleDescription &d, const uint8_t *data, size_t size, uint32_t sampleCount,
                      Movie *movie) {
    if (!movie) return kMediaBadSound;
    *movie = nullptr;
    // The rate is 16.16 fixed point; the shift keeps whole hertz, so 22254.5 becomes 22254 and a
    // rate below 1 is refused as 0.
    int rate = int(d.sampleRate >> 16);
    if (!data || rate <= 0 || d.channels < 1 || d.channels > 2) return kMediaBadSound;
    bool mace3 = d.dataFormat == MediaFourCC("MAC3"), mace6 = d.dataFormat == MediaFourCC("MAC6");
    bool samples = d.dataFormat == MediaFourCC("raw ") || d.dataFormat == MediaFourCC("twos");
    if (!mace3 && !mace6 && !samples) return kMediaUnsupportedCompression;
    // Without the decoders or a wave output no sound is made: the caller tells the user.
    const CodecTable *codecs = LoadCodecs();
    if (!codecs || !AudioOutputAvailable()) return kMediaBadSound;
    CodecSamples made{};
    if (mace3 || mace6) {
        if (!codecs->decodeMace(mace3, d.channels, rate, data, size, &made)) return kMediaBadSound;
    } else {
        size_t bytes = d.bitsPerSample == 16 ? 2 : d.bitsPerSample == 8 ? 1 : 0;
        if (bytes == 0) return kMediaUnsupportedCompression;
        // The count is limited to whole frames present in the data, so the loop cannot read past
        // its end: 1,002 bytes of 16-bit stereo hold 250 frames.
        size_t frames = std::min<size_t>(sampleCount, size / (bytes * size_t(d.channels)));
        if (frames == 0) return kMediaBadSound;
        std::vector<int16_t> native(frames * size_t(d.channels));
        bool offsetBinary = d.dataFormat == MediaFourCC("raw ") && bytes == 1;
        for (size_t i = 0; i < native.size(); i++) {
            // Eight-bit samples are widened by 256: offset binary 128 becomes 0 and 255 becomes
            // 32512, while signed 0xFF becomes -256. Sixteen-bit samples are read high byte first,
            // so 0x12 0x34 gives 0x1234.
            if (bytes == 1)
                native[i] = int16_t((offsetBinary ? int(data[i]) - 128 : int(int8_t(data[i]))) * 256);
            else
                native[i] = int16_t(uint16_t(data[2 * i]) << 8 | data[2 * i + 1]);
        }
        // The resampler takes an int, so the frame count is checked before it is narrowed.
        if (frames > size_t(INT32_MAX) ||
            !codecs->resampleSamples(native.data(), int(frames), d.channels, rate, &made))
            return kMediaBadSound;
    }
    std::vector<int16_t> sound = TakeSamples(codecs, &made);
    return MakeSoundOnlyMovie(kSoundMediaType, d.dataFormat, sampleCount, std::move(sound), movie);
}

int16_t NewMovieFromMidiData(const uint8_t *data, size_t size, Movie *movie) {
    if (!movie) return kMediaNotAMovie;
    *movie = nullptr;
    std::vector<int16_t> sound;
    if (!AudioOutputAvailable() || !RenderMidiData(data, size, &sound)) return kMediaNotAMovie;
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
    // Checked before the output is opened, because opening with "wb" would empty an existing file
    // even when the input is refused.
    if (!IsMidiData(bytes.data(), bytes.size())) return kMediaNotAMovie;
    FILE *out = moviePath ? std::fopen(moviePath, "wb") : nullptr;
    if (!out) return kMediaFileNotFound;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Closing flushes buffered bytes and can fail by itself. It stands first in the test so that
    // the file is closed even after a short write.
    ok = std::fclose(out) == 0 && ok;
    return ok ? kMediaOk : kMediaFileNotFound;
}
