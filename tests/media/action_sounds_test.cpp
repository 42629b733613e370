// Action sounds: 'snd ' resources read with every offset checked, the stop-all names, stack sounds that keep
// their own data, the silent option, the sound volume against the system's wave volume, and a sound file
// found through its slot and played to its end.
#include "tests/media/media_fixture.h"

#include "platform/audio/audio.h"
#include "platform/modules/program_modules.h"
#include "stack/resource_store.h"
#include "tests/support/media_samples.h"
#include "tests/support/stack_builder.h"

namespace {

// Stores big-endian, as Mac resources are. The vector grows with zero bytes when it is too short
// and never shrinks, so fields can be set in any order.
void Put16(std::vector<uint8_t> &v, size_t at, uint16_t x) {
    if (v.size() < at + 2) v.resize(at + 2);
    v[at] = uint8_t(x >> 8);
    v[at + 1] = uint8_t(x);
}
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    Put16(v, at, uint16_t(x >> 16));
    Put16(v, at + 2, uint16_t(x));
}

// A 'snd ' resource of format 1 (one modifier, one command) or 2 (no command); its header at 20 or 6.
std::vector<uint8_t> Snd(int format, uint8_t encoding, uint32_t channelsOrBytes, uint32_t frames = 0,
                         uint16_t bits = 8, uint16_t compression = 0, size_t sampleBytes = 0) {
    std::vector<uint8_t> v;
    // Format 1 puts 2 bytes of format, 2 of modifier count, a 6-byte modifier, 2 of command count
    // and an 8-byte command before the header, 20 in all; format 2 has three 16-bit fields, 6 in
    // all.
    size_t h = format == 2 ? 6 : 20;
    Put16(v, 0, uint16_t(format));
    if (format == 2) {
        Put16(v, 4, 0);
    } else {
        Put16(v, 2, 1);
        Put16(v, 10, 1);
    }
    // This field counts the sample bytes under the standard encoding (0) and the channels under
    // the extended (0xFF) and compressed (0xFE) ones, where the frame count follows at 22.
    Put32(v, h + 4, channelsOrBytes);
    // The rate is 16.16 fixed point, so the whole hertz go in the upper half.
    Put32(v, h + 8, 22050u << 16);
    // A standard header is 22 bytes long, which puts the samples at 20 + 22 = 42 in format 1 and 6
    // + 22 = 28 in format 2.
    v.resize(h + 22, 0);
    v[h + 20] = encoding;
    if (encoding != 0) {
        // The longer headers take 64 bytes, so their samples start at 20 + 64 = 84. The sample
        // size sits at a different offset in each of the two.
        v.resize(h + 64, 0);
        Put32(v, h + 22, frames);
        Put16(v, h + (encoding == 0xFF ? 48 : 62), bits);
        if (encoding == 0xFE) Put16(v, h + 56, compression);
    }
    v.resize(v.size() + sampleBytes, 0x80);
    return v;
}

TEST_F(MediaFixture, SndResourcesAreReadWithEveryOffsetChecked) {
    // Sizes follow from the frames: 10 stereo frames of 16 bits take 10 x 2 x 2 = 40 bytes. A MACE
    // packet stands for 6 samples in 2 bytes a channel at 3:1 and 1 byte at 6:1, so 10 packets
    // give 60 samples. Data shorter than its count is cut down, 1000 to the 100 present, not
    // refused. The zeros of refused cases are not compared.
    struct Case {
        const char *what;
        std::vector<uint8_t> data;
        int16_t status;
        uint32_t format, offset, samples, size;
        int channels;
    } cases[] = {
        {"standard, format 1", Snd(1, 0x00, 100, 0, 8, 0, 100), 0, MediaFourCC("raw "), 42, 100, 100, 1},
        {"format 256 reads as 1",
         [] {
             auto v = Snd(1, 0x00, 10, 0, 8, 0, 10);
             v[0] = 1;
             v[1] = 0;
             return v;
         }(),
         0, MediaFourCC("raw "), 42, 10, 10, 1},
        {"format 2 without commands: header at 6", Snd(2, 0x00, 50, 0, 8, 0, 50), 0, MediaFourCC("raw "), 28,
         50, 50, 1},
        {"extended stereo 16 bits", Snd(1, 0xFF, 2, 10, 16, 0, 40), 0, MediaFourCC("raw "), 84, 10, 40, 2},
        {"compressed without compression", Snd(1, 0xFE, 1, 30, 8, 0, 30), 0, MediaFourCC("raw "), 84, 30, 30,
         1},
        {"MACE 3:1 mono", Snd(1, 0xFE, 1, 10, 8, 3, 20), 0, MediaFourCC("MAC3"), 84, 60, 20, 1},
        {"MACE 3:1 stereo", Snd(1, 0xFE, 2, 10, 8, 3, 40), 0, MediaFourCC("MAC3"), 84, 60, 40, 2},
        {"MACE 6:1 mono", Snd(1, 0xFE, 1, 10, 8, 4, 10), 0, MediaFourCC("MAC6"), 84, 60, 10, 1},
        {"MACE 6:1 stereo", Snd(1, 0xFE, 2, 10, 8, 4, 20), 0, MediaFourCC("MAC6"), 84, 60, 20, 2},
        {"samples cut short", Snd(1, 0x00, 1000, 0, 8, 0, 100), 0, MediaFourCC("raw "), 42, 100, 100, 1},
        {"MACE with three channels", Snd(1, 0xFE, 3, 10, 8, 3, 60), kBadSoundFormat, 0, 0, 0, 0, 0},
        {"unknown compression", Snd(1, 0xFE, 1, 10, 8, 7, 60), kUnsupportedSoundCompression, 0, 0, 0, 0, 0},
        {"unknown encoding",
         [] {
             auto v = Snd(1, 0x00, 10, 0, 8, 0, 10);
             // The encoding byte is at 20 in the header, which itself starts at 20.
             v[40] = 0x42;
             return v;
         }(),
         kBadSoundFormat, 0, 0, 0, 0, 0},
        {"format 3",
         [] {
             auto v = Snd(1, 0x00, 10, 0, 8, 0, 10);
             v[1] = 3;
             return v;
         }(),
         kBadSoundFormat, 0, 0, 0, 0, 0},
        {"header past the end",
         [] {
             auto v = Snd(1, 0x00, 10);
             // Ten bytes of the header remain, too few for its 22.
             v.resize(30);
             return v;
         }(),
         kBadSoundFormat, 0, 0, 0, 0, 0},
        {"extended header past the end",
         [] {
             auto v = Snd(1, 0xFF, 1, 10, 8);
             // 60 bytes still hold the 22-byte standard part, ending at 42, but not the extended
             // header, which ends at 84.
             v.resize(60);
             return v;
         }(),
         kBadSoundFormat, 0, 0, 0, 0, 0},
        {"too short for a format", {0, 1, 0}, kBadSoundFormat, 0, 0, 0, 0, 0},
        {"commands beyond the resource",
         [] {
             auto v = Snd(1, 0x00, 10, 0, 8, 0, 10);
             // 5000 commands of 8 bytes would put the header at 12 + 40000, far past the 52 bytes
             // there are.
             Put16(v, 10, 5000);
             return v;
         }(),
         kBadSoundFormat, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so that the count below is of this case's alert alone.
        alerts_.clear();
        SndInfo info;
        int16_t status = ParseSndResource(c.data.data(), uint32_t(c.data.size()), &info);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(AlertsWith("cannot read this sound"), c.status ? 1 : 0) << c.what;
        if (status != 0) continue;
        EXPECT_EQ(info.description.dataFormat, c.format) << c.what;
        EXPECT_EQ(info.dataOffset, c.offset) << c.what;
        EXPECT_EQ(info.sampleCount, c.samples) << c.what;
        EXPECT_EQ(info.dataSize, c.size) << c.what;
        EXPECT_EQ(info.description.channels, c.channels) << c.what;
        EXPECT_EQ(info.description.sampleRate, 22050u << 16) << c.what;
        // The sum is made in 64 bits, since in 32 it could wrap and pass for a small one.
        EXPECT_LE(uint64_t(info.dataOffset) + info.dataSize, c.data.size()) << c.what;
    }
}

class StackSounds : public MediaFixture {
protected:
    void SetUp() override {
        MediaFixture::SetUp();
        builder_ = std::make_unique<StackBuilder>();
        // The manager takes the fixture's card, so the base SetUp has to come first.
        ASSERT_EQ(CreateMediaManager(card_, ProgramInstance()), 1);
    }
    // Undone in reverse: the manager goes first, while the resources and the card its sounds use
    // are still there.
    void TearDown() override {
        DestroyMediaManager();
        builder_.reset();
        ResetResourceStores();
        MediaFixture::TearDown();
    }
    std::unique_ptr<StackBuilder> builder_;
};

TEST_F(StackSounds, OnlyTheWholeStopAllNamesStopEverySound) {
    builder_->AddCard();
    std::vector<uint8_t> tone = Snd(1, 0x00, 22050, 0, 8, 0, 22050); // a second of samples
    builder_->AddResource("Snd ", 1, "Kept tone", tone);
    struct Case {
        const char *name;
        bool stopsAll;
    } cases[] = {
        {"Stop All Sounds", true},   {"stop all sounds", true}, {"STOPSNDS.WAV", true},
        {"stopsnds.wav", true},      {"Stop", false},           {"", false},
        {"Stop All Sounds!", false}, {"STOPSNDS", false},
    };
    // Each case adds its own resource under a fresh id, clear of the kept tone's 1. The data is
    // the same tone throughout, so the name alone decides the outcome.
    uint16_t id = 10;
    for (const Case &c : cases) {
        builder_->AddResource("Snd ", id, c.name, tone);
        PlaySoundResource(1, kSoundOptionKeep, 255);
        ASSERT_EQ(CountManagedSounds(), 1u) << c.name;
        MediaPlaySound(card_, 0, 1, GetStackResource(FourCC("Snd "), id), 255, 0);
        // A stop name ends even the kept sound and plays nothing itself, leaving 0; another name
        // adds its tone beside the kept one, making 2.
        EXPECT_EQ(CountManagedSounds(), c.stopsAll ? 0u : 2u) << "'" << c.name << "'";
        // Clears the kept sound as well, or the count of 1 asserted in the next round would fail.
        MediaStopSounds(1);
        id++;
    }
    EXPECT_FALSE(IsStopSoundsName(0));
}

TEST_F(StackSounds, AKeptSoundOwnsItsData) {
    builder_->AddCard();
    builder_->AddResource("Snd ", 1, "tone", Snd(1, 0x00, 22050, 0, 8, 0, 22050));
    builder_->AddResource("Snd ", 2, "other", Snd(1, 0x00, 2205, 0, 8, 0, 2205));
    PlaySoundResource(1, kSoundOptionKeep, 255);
    ASSERT_EQ(CountManagedSounds(), 1u);
    QTSound *sound = GetManagedSound(0);
    // A different handle from the stack's own shows that the data was copied.
    EXPECT_NE(sound->soundData, GetStackResource(FourCC("Snd "), 1));
    // The stack's resources go; the kept sound plays on over its own copy.
    ResetResourceStores();
    MediaTaskAll();
    EXPECT_EQ(MediaAnyPlaying(), 1);
    // 22050 samples at 22050 a second last 1000 ms, so 1200 is past the end.
    AdvanceVirtualClock(1200);
    EXPECT_EQ(MediaAnyPlaying(), 0); // reaped when done
    EXPECT_EQ(CountManagedSounds(), 0u);
}

TEST_F(StackSounds, TheSilentOptionStopsTheUnkeptSoundsAndPlaysNothing) {
    builder_->AddCard();
    builder_->AddResource("Snd ", 1, "tone", Snd(1, 0x00, 22050, 0, 8, 0, 22050));
    PlaySoundResource(1, kSoundOptionKeep, 255);
    PlaySoundResource(1, 0, 255);
    EXPECT_EQ(CountManagedSounds(), 2u);
    PlaySoundResource(1, kSoundOptionSilent, 255); // stops the unkept sound, plays nothing
    EXPECT_EQ(CountManagedSounds(), 1u);
    EXPECT_TRUE(GetManagedSound(0)->keep);
    PlaySoundResource(77, 0, 255); // missing: nothing, and nothing said
    EXPECT_EQ(CountManagedSounds(), 1u);
    // Checked before the broken sound is added, whose alert would hide one raised for the missing
    // resource.
    EXPECT_TRUE(alerts_.empty());

    // The leading 0, 9 reads as format 9, which is neither 1 nor 2.
    builder_->AddResource("Snd ", 3, "broken", {0, 9, 0, 0, 0, 0});
    PlaySoundResource(3, 0, 255);
    EXPECT_EQ(AlertsWith("cannot read this sound"), 1); // told once, not played
    EXPECT_EQ(CountManagedSounds(), 1u);
}

// A stack's MIDI sound plays through the synthesizer's module; broken data, or a machine where the media
// modules cannot be loaded, is told once and nothing plays.
TEST_F(StackSounds, MidiSoundsPlayOrAreToldWhyNot) {
    builder_->AddCard();
    std::vector<uint8_t> midi = TinyMidiFile();
    builder_->AddResource("Midi", 1, "tune", midi);
    builder_->AddResource("Midi", 2, "broken", {'M', 'T', 'h', 'x', 0, 0});
    PlaySoundResource(1, kSoundOptionMidi | kSoundOptionKeep, 255);
    EXPECT_EQ(CountManagedSounds(), 1u);
    EXPECT_TRUE(alerts_.empty());
    PlaySoundResource(2, kSoundOptionMidi | kSoundOptionKeep, 255);
    EXPECT_EQ(AlertsWith("cannot read this sound"), 1);
    EXPECT_EQ(CountManagedSounds(), 1u);

    // With the module folder pointing nowhere, MIDI and sampled sounds both fail to play, though
    // their data is good.
    SetProgramModuleFoldersForTests({"/nonexistent/quillion-modules"});
    PlaySoundResource(1, kSoundOptionMidi | kSoundOptionKeep, 255);
    PlaySoundResource(3, 0, 255); // a missing resource is still passed over in silence
    builder_->AddResource("Snd ", 4, "tone", Snd(1, 0x00, 22050, 0, 8, 0, 22050));
    PlaySoundResource(4, kSoundOptionKeep, 255);
    SetProgramModuleFoldersForTests({});
    // One alert from the broken tune and two from the sounds tried without modules; the missing
    // resource adds none. The one sound still counted is the tune kept at the start.
    EXPECT_EQ(AlertsWith("cannot read this sound"), 3);
    EXPECT_EQ(CountManagedSounds(), 1u);
}

TEST_F(StackSounds, SoundVolumeFollowsTheWaveVolumeWithoutOverflow) {
    builder_->AddCard();
    builder_->AddResource("Snd ", 1, "tone", Snd(1, 0x00, 22050, 0, 8, 0, 22050));
    // The volume is multiplied by 65535 / (low word of the wave volume), in whole numbers: for
    // 0x4000 that is 3, not 4, hence 300. A low word of 1 would give 255 x 65535, far beyond an
    // int16_t, so the result is held at 512; a low word of 0 cannot divide and leaves the volume
    // alone.
    struct Case {
        DWORD wave;
        int16_t volume;
        int16_t sent;
    } cases[] = {
        {0xFFFFFFFF, 255, 255}, // full wave volume: as it is
        {0x00008000, 100, 100}, // half: 65535 / 32768 is 1
        {0x00004000, 100, 300}, // a quarter: three times, by the integer division first
        {0xFFFF0001, 255, 512}, // nearly silent: held at the most the output takes
        {0xFFFF0000, 200, 200}, // left channel at 0: unscaled
    };
    for (const Case &c : cases) {
        AudioSetWaveVolume(c.wave);
        PlaySoundResource(1, 0, c.volume);
        ASSERT_EQ(CountManagedSounds(), 1u);
        EXPECT_EQ(GetManagedSound(0)->GetVolume(), c.sent) << std::hex << c.wave;
        // Stopped in each round so that sound 0 is the one just started.
        MediaStopSounds(1);
    }
    // The wave volume outlives the loop, so it is put back to full for whatever runs next.
    AudioSetWaveVolume(0xFFFFFFFF);
}

TEST_F(StackSounds, ASoundFileIsFoundThroughItsSlotAndPlaysToItsEnd) {
    ASSERT_EQ(SetSlotPath(kSoundSlot, DosPath(Fixture("tone.wav")).c_str()), 0);
    AskForSoundFile(0, 255);
    ASSERT_EQ(CountManagedSounds(), 1u);
    QTSound *sound = GetManagedSound(0);
    EXPECT_EQ(sound->kind, kMediaKindSound);
    EXPECT_EQ(MediaAnyPlaying(), 1);
    AdvanceVirtualClock(400);
    MediaTaskAll();
    EXPECT_EQ(MediaAnyPlaying(), 0);
    // The slot accepts a path to a file that does not exist; the failure only shows when the sound
    // is asked for.
    ASSERT_EQ(SetSlotPath(kSoundSlot, "C:\\nowhere\\missing.wav"), 0);
    AskForSoundFile(0, 255); // the Open dialog is cancelled: nothing plays
    // Zero also shows that the finished tone is no longer held by the manager.
    EXPECT_EQ(CountManagedSounds(), 0u);
}

} // namespace
