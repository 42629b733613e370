// Action sounds and stack sound resources. A Mac 'snd ' resource is read field by field at the offsets its
// format gives, and every offset is checked against the resource's length before it is read: a header that
// lies past the end is refused with alert 2390, and samples the resource does not hold are not counted. MACE
// data sizes follow the packet sizes (2 bytes of six samples a channel for 3:1, 1 byte for 6:1).
#include "media/action_sounds.h"

#include "core/alert.h"
#include "core/files.h"
#include "core/localization.h"
#include "media/media_manager.h"
#include "media/media_objects.h"
#include "platform/byteorder.h"
#include "stack/resource_store.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr UINT kBadSoundAlert = 2390, kFindSoundPrompt = 2414, kSoundFilterString = 4009;
uint32_t gMediaFlags = 0;

// Reads big-endian bytes one at a time, so the pointer needs no alignment. Neither reader checks
// bounds: callers first make sure the bytes lie within the resource.
uint16_t BE16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t BE32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Shows the alert and hands the code back, so that a refusal is a single return statement in the
// parser.
int16_t RefuseSound(int16_t code) {
    Alert(kBadSoundAlert);
    return code;
}

// The name is counted, not zero-terminated, so its length is compared first. Only the letters a to
// z are folded, and an empty name matches nothing.
bool EqualWholeIgnoringCase(const uint8_t *name, size_t length, const char *wanted) {
    if (length != std::strlen(wanted) || length == 0) return false;
    for (size_t i = 0; i < length; i++) {
        char a = char(name[i]), b = wanted[i];
        if (a >= 'a' && a <= 'z') a = char(a - 32);
        if (b >= 'a' && b <= 'z') b = char(b - 32);
        if (a != b) return false;
    }
    return true;
}

} // namespace

uint32_t GetMediaFlags() { return gMediaFlags; }
void SetMediaFlags(uint32_t flags) { gMediaFlags = flags; }

void PlaySoundResource(uint16_t id, uint32_t options, int16_t volume) {
    StopSounds(0);
    // Tested after the stop, so a silent request still ends what StopSounds(0) ends and starts
    // nothing new.
    if (options & kSoundOptionSilent) return;
    uint32_t type = (options & kSoundOptionMidi) ? FourCC("Midi") : FourCC("Snd ");
    MemRef sound = GetStackResource(type, id);
    if (!sound) return;
    MediaManager *manager = GetMediaManager();
    MediaPlaySound(manager ? manager->window : nullptr, 0, 1, sound, volume, options);
}

// Builds a list of zero-terminated strings closed by one extra NUL and returns its length with
// that NUL. The first pair that does not fit ends the list, so a small buffer holds whole pairs
// only, or just the closing NUL (result 1).
uint32_t BuildSoundFileFilter(char *buffer, uint32_t size) {
    if (!buffer || size == 0) return 0;
    std::memset(buffer, 0, size);
    char head[40];
    int length = LoadResString(kSoundFilterString, head, sizeof head);
    // "Sounds (*.WAV)", "*.wav", and the AIF, AU and MIDI pairs, each after the previous one's NUL.
    const char *pairs[][2] = {
        {" (*.WAV)", "*.wav"}, {" (*.AIF)", "*.aif"}, {" (*.AU)", "*.au"}, {" (*.MID)", "*.mid"}};
    uint32_t at = 0;
    for (auto &pair : pairs) {
        std::string description = std::string(head, size_t(length)) + pair[0];
        // Both strings with their NULs: a six-letter head gives 6 + 8 + 1 + 5 + 1 = 21 bytes for
        // the first pair, which therefore needs a buffer of at least 22.
        uint32_t need = uint32_t(description.size() + 1 + std::strlen(pair[1]) + 1);
        if (at + need + 1 > size) break;
        // The terminator is not copied: the buffer was zeroed above, and stepping one byte past
        // the text leaves a NUL there.
        std::memcpy(buffer + at, description.c_str(), description.size());
        at += uint32_t(description.size()) + 1;
        std::memcpy(buffer + at, pair[1], std::strlen(pair[1]));
        at += uint32_t(std::strlen(pair[1])) + 1;
    }
    return at + 1;
}

void AskForSoundFile(uint32_t options, int16_t volume) {
    StopSounds(0);
    CopyFileSlot(kSoundSlot, kScratchSlot);
    OpenFileRequest request{kFindSoundPrompt, kSoundFilterString, "*.wav;*.aif;*.au;*.mid", kScratchSlot,
                            kKindWav};
    // When no file is located the function ends here, with the earlier sounds already stopped.
    if (!LocateFile(&request, kScratchSlot, true)) return;
    char path[kMediaPathSize];
    CopySlotPath(kScratchSlot, kMediaPathSize, path);
    MediaManager *manager = GetMediaManager();
    MediaPlaySound(manager ? manager->window : nullptr, 0, 0, 0, volume, options);
}

void StopSounds(int all) { MediaStopSounds(all); }
void StopAllSounds(int all) { MediaStopSounds(all); }

// More than a test: on a match it stops the sounds itself, so after true the caller has nothing
// left to play.
bool IsStopSoundsName(MemRef sound) {
    uint32_t type = 0, attributes = 0;
    uint16_t id = 0;
    uint8_t name[32] = {};
    // A resource whose record cannot be read is an ordinary sound.
    if (!sound || GetStackResourceInfo(sound, &type, &id, name, &attributes) != 0) return false;
    // The first byte is the name's length. It is limited to the 31 bytes that follow it in the
    // buffer.
    size_t length = std::min<size_t>(name[0], sizeof name - 1);
    if (!EqualWholeIgnoringCase(name + 1, length, "Stop All Sounds") &&
        !EqualWholeIgnoringCase(name + 1, length, "STOPSNDS.WAV"))
        return false;
    StopAllSounds(1);
    return true;
}

// Finds the sound header, describes its samples and gives their place as an offset into data;
// nothing is copied. Info is cleared first, but a refusal can leave it partly filled, so use it
// only when the result is 0.
int16_t ParseSndResource(const uint8_t *data, uint32_t size, SndInfo *info) {
    if (!info) return kBadSoundFormat;
    *info = {};
    if (!data || size < 6) return RefuseSound(kBadSoundFormat);
    uint16_t format = BE16(data);
    uint64_t header = 0;
    if (format == 1 || format == 256) {
        if (size < 12) return RefuseSound(kBadSoundFormat);
        uint64_t modifiers = BE16(data + 2), commands = BE16(data + 10);
        // One modifier and one command put the header at 6 x 2 + 8 = 20.
        header = 6 * (modifiers + 1) + 8 * commands;
    } else if (format == 2) {
        header = 6 + 8 * uint64_t(BE16(data + 4));
    } else {
        return RefuseSound(kBadSoundFormat);
    }
    // 22 bytes reach past the encoding byte at 20, to where the samples of the short header begin.
    if (header + 22 > size) return RefuseSound(kBadSoundFormat);
    const uint8_t *h = data + header;
    // The same field is a byte count in the short header and a channel count in the two longer
    // ones, so the encoding decides its meaning.
    uint32_t channelsOrBytes = BE32(h + 4);
    uint32_t rate = BE32(h + 8);
    uint8_t encoding = h[20];
    SoundSampleDescription &d = info->description;
    d.sampleRate = rate;
    uint64_t dataOffset = 0, dataSize = 0, samples = 0;
    if (encoding == 0x00) {
        d.dataFormat = MediaFourCC("raw ");
        d.channels = 1;
        d.bitsPerSample = 8;
        samples = channelsOrBytes;
        dataOffset = header + 22;
        dataSize = samples;
    } else if (encoding == 0xFF || encoding == 0xFE) {
        if (header + 64 > size) return RefuseSound(kBadSoundFormat);
        uint32_t channels = channelsOrBytes, frames = BE32(h + 22);
        uint16_t bits = BE16(h + (encoding == 0xFF ? 48 : 62));
        uint16_t compression = encoding == 0xFE ? BE16(h + 56) : 0;
        // Limited so that a huge count does not turn negative in the 16-bit field.
        d.channels = int16_t(std::min<uint32_t>(channels, 0x7FFF));
        d.bitsPerSample = int16_t(bits);
        dataOffset = header + 64;
        if (compression == 0) {
            d.dataFormat = MediaFourCC("raw ");
            samples = frames;
            dataSize = uint64_t(bits / 8) * channels * frames;
        } else if (compression == 3 || compression == 4) {
            if (channels != 1 && channels != 2) return RefuseSound(kBadSoundFormat);
            d.dataFormat = MediaFourCC(compression == 3 ? "MAC3" : "MAC6");
            // A frame here is a packet of six samples a channel: 100 stereo frames at 3:1 give 600
            // samples in 100 x 2 x 2 = 400 bytes.
            samples = uint64_t(frames) * 6;
            dataSize = uint64_t(frames) * channels * (compression == 3 ? 2 : 1);
        } else {
            return RefuseSound(kUnsupportedSoundCompression);
        }
    } else {
        return RefuseSound(kBadSoundFormat);
    }
    // Samples past the end of the resource are not there to play.
    uint64_t available = size - dataOffset;
    // The header checks above keep the data offset within size, so the subtraction cannot wrap.
    // The sample count shrinks in proportion: 1000 samples in 2000 bytes with 500 available become
    // 250.
    if (dataSize > available) {
        samples = dataSize ? samples * available / dataSize : 0;
        dataSize = available;
    }
    info->dataOffset = uint32_t(dataOffset);
    info->dataSize = uint32_t(dataSize);
    info->sampleCount = uint32_t(std::min<uint64_t>(samples, 0xFFFFFFFF));
    return 0;
}

// The caller must have locked the sound data already; the lock is neither taken nor released here.
int16_t BuildSndMovie(QTSound *sound) {
    if (!sound || !sound->lockedData) return kBadSoundFormat;
    SndInfo info;
    uint32_t size = GetMemRefSize(sound->soundData);
    int16_t status = ParseSndResource(sound->lockedData, size, &info);
    // The parser has already shown the alert for a refused resource, so a second one is not
    // raised.
    if (status != 0) return status;
    status = NewSoundMovie(info.description, sound->lockedData + info.dataOffset, info.dataSize,
                           info.sampleCount, &sound->movie);
    if (status != 0) Alert(kBadSoundAlert); // the samples could not be made into a sound
    return status;
}

int16_t OpenMidiSoundHandle(QTSound *sound) {
    if (!sound || !sound->soundData) return kMediaNotAMovie;
    // The MIDI data are copied into a handle the sound keeps.
    sound->midiData = sound->soundData;
    // CopyMemRef works on the handle in place, which is why the field is first set to the source.
    // On failure it is cleared, or it would still name the sound's own data as if it were the
    // copy.
    if (CopyMemRef(&sound->midiData) != 0) {
        sound->midiData = 0;
        return kMediaNoMemory;
    }
    auto *bytes = static_cast<const uint8_t *>(LockMemRef(sound->midiData));
    int16_t status = NewMovieFromMidiData(bytes, GetMemRefSize(sound->midiData), &sound->movie);
    // Unlocked before the status is looked at, so success and failure both release the lock. The
    // copy stays in the sound either way.
    UnlockMemRef(sound->midiData);
    if (status != 0) Alert(kBadSoundAlert); // as for a sampled sound: the user hears nothing and is told why
    return status;
}

int LoadVideoForWindows() { return 0; }

// Returns the flags with one bit cleared; the stored media flags do not change unless the caller
// sets them.
uint32_t UnloadVideoForWindows(uint32_t flags) { return flags & ~kMediaFlagVideoForWindows; }
