// The movie toolbox, the wave output and MIDI on small movies and sounds made by FFmpeg's encoders when the
// tests are built: opening and tracks, the first picture at its natural size, playing to the end on the
// virtual clock, a WAV through the dummy audio driver, the mixer's volume and saturation, sound movies from
// memory (raw and MACE samples), MIDI rendering, the controller bar and the MCI window.
#include "platform/audio/audio.h"
#include "platform/graphics/graphics.h"
#include "platform/media/media.h"
#include "platform/midi/midi.h"
#include "platform/time.h"
#include "platform/window/window.h"
#include "tests/support/media_samples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The name is appended to the folder QL_MEDIA_FIXTURES stands for. Some tests also write there
// (not-a-movie.mov, tune.mid, tune-movie.tmp), so that folder has to be writable when the tests
// run.
std::string Fixture(const char *name) { return std::string(QL_MEDIA_FIXTURES) + "/" + name; }

// Movie time in these tests moves by AdvanceVirtualClock, so the checks on playing need no real
// waiting. SetUp and TearDown bracket every test, and what a test leaves switched on or registered
// is undone in TearDown, even when an ASSERT ends the body early.
class MediaTest : public testing::Test {
protected:
    void SetUp() override {
        // SDL reads this variable when its audio starts, so it has to be set before a sound opens
        // the output. The final 1 replaces a driver already named in the environment.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(StartMovieToolbox(), kMediaOk);
        UseVirtualClock(true);
    }
    void TearDown() override {
        StopMovieToolbox();
        // Tests that read the mix themselves hold the device and do not release it, so it is
        // released here for the next test.
        AudioHoldDevice(false);
        UseVirtualClock(false);
        ForgetSyntheticMovies();
    }
};

// Tracks are numbered from 1, so 3 is the first number past the end. The ten samples last 1/10 s
// each, which makes one second, or about 600 units of movie time.
TEST_F(MediaTest, MovieOpensWithItsTracksBoxAndTime) {
    Movie movie = nullptr;
    ASSERT_EQ(OpenMovieFile(Fixture("movie.mov").c_str(), &movie), kMediaOk);
    ASSERT_EQ(GetMovieTrackCount(movie), 2);
    EXPECT_EQ(GetTrackMediaType(movie, 1), kVideoMediaType);
    EXPECT_EQ(GetTrackMediaType(movie, 2), kSoundMediaType);
    EXPECT_EQ(GetTrackDataFormat(movie, 1), MediaFourCC("png "));
    EXPECT_EQ(GetTrackSampleCount(movie, 1), 10);
    EXPECT_EQ(GetTrackMediaType(movie, 3), 0u); // no such track
    RECT box = GetMovieBox(movie);
    EXPECT_EQ(box.right, 32);
    EXPECT_EQ(box.bottom, 24);
    EXPECT_EQ(GetMovieTimeScale(movie), kMovieTimeScale);
    EXPECT_NEAR(double(GetMovieDuration(movie)), 600.0, 10.0);
    EXPECT_EQ(CountMovieUserData(movie, MediaFourCC("ctyp")), 0);
    DisposeMovie(movie);
    EXPECT_FALSE(IsMovie(movie));
    EXPECT_EQ(GetMovieTrackCount(movie), 0); // a disposed token is refused
}

TEST_F(MediaTest, OpeningRefusesMissingAndForeignFiles) {
    Movie movie = nullptr;
    EXPECT_EQ(OpenMovieFile(Fixture("absent.mov").c_str(), &movie), kMediaFileNotFound);
    EXPECT_EQ(movie, nullptr);
    // This file does exist, so the refusal has to come from its content and gives a different
    // error from the missing file above.
    std::string text = Fixture("not-a-movie.mov");
    FILE *f = fopen(text.c_str(), "wb");
    fputs("this is no movie at all", f);
    fclose(f);
    EXPECT_EQ(OpenMovieFile(text.c_str(), &movie), kMediaNotAMovie);
    EXPECT_EQ(CountLiveMovies(), 0u);
}

// The same steps run over three containers, each with its own known colour in the first picture.
TEST_F(MediaTest, FirstPictureComesBackAtNaturalSize) {
    struct Case {
        const char *file;
        int width, height;
        uint32_t colour;
    } cases[] = {
        {"movie.mov", 32, 24, 0xFF0000}, {"movie.avi", 32, 24, 0x00FF00}, {"movie.mpg", 32, 32, 0x0000FF}};
    for (const Case &c : cases) {
        Movie movie = nullptr;
        ASSERT_EQ(OpenMovieFile(Fixture(c.file).c_str(), &movie), kMediaOk) << c.file;
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        ASSERT_TRUE(GetMovieFrame(movie, 0, &pixels, &w, &h)) << c.file;
        EXPECT_EQ(w, c.width) << c.file;
        EXPECT_EQ(h, c.height) << c.file;
        // The middle pixel is taken: for 32 x 24 that is row 12, column 16, index 12 * 32 + 16 =
        // 400.
        uint32_t p = pixels[size_t(h / 2) * size_t(w) + size_t(w / 2)];
        // The three colour bytes are compared one at a time, and the tolerance of 24 leaves room
        // for coding and colour conversion. For 0xFF0000 the expected bytes are 0, 0 and 255, from
        // lowest to highest.
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(double((p >> shift) & 0xFF), double((c.colour >> shift) & 0xFF), 24.0) << c.file;
        HDC screen = GetDC(nullptr);
        HBITMAP bitmap = GetMoviePicture(movie, 0, screen);
        ASSERT_NE(bitmap, nullptr);
        BITMAP info{};
        GetObject(bitmap, sizeof info, &info);
        EXPECT_EQ(info.bmWidth, c.width);
        EXPECT_EQ(info.bmHeight, c.height);
        // The bitmap belongs to the caller, so it is deleted here, once per file.
        DeleteObject(bitmap);
        ReleaseDC(nullptr, screen);
        DisposeMovie(movie);
    }
}

TEST_F(MediaTest, MoviePlaysToItsEndOnTheVirtualClock) {
    Movie movie = nullptr;
    ASSERT_EQ(OpenMovieFile(Fixture("movie.mov").c_str(), &movie), kMediaOk);
    EXPECT_FALSE(IsMovieDone(movie));
    StartMovie(movie);
    // Half of the one-second movie: 500 ms at 600 units a second is 300 units.
    AdvanceVirtualClock(500);
    MoviesTask(movie);
    EXPECT_FALSE(IsMovieDone(movie));
    EXPECT_NEAR(double(GetMovieTime(movie)), 300.0, 12.0);
    // This makes 1200 ms in all, past the end at about 1000 ms, so the time has to be held at the
    // duration and not run on.
    AdvanceVirtualClock(700);
    MoviesTask(movie);
    EXPECT_TRUE(IsMovieDone(movie));
    EXPECT_EQ(GetMovieRate(movie), 0);                       // played out
    EXPECT_EQ(GetMovieTime(movie), GetMovieDuration(movie)); // and stays at the end
    GoToBeginningOfMovie(movie);
    EXPECT_FALSE(IsMovieDone(movie));

    SetMovieLooping(movie, true);
    StartMovie(movie);
    // 2500 ms is 1500 units, two whole passes of about 600 and some 300 units into the third, so
    // the time read below lies inside the movie.
    AdvanceVirtualClock(2500);
    MoviesTask(movie);
    EXPECT_FALSE(IsMovieDone(movie)); // a looping movie is never done
    EXPECT_LT(GetMovieTime(movie), GetMovieDuration(movie));
    DisposeMovie(movie);
}

// A frame is 60 units, so three steps give 180. Steps past either end are held: five back from
// frame 3 stop at 0, and a hundred forward stop at the start of the tenth frame, 9 * 60 = 540, not
// at the duration of 600. Stepping leaves the movie stopped.
TEST_F(MediaTest, StepMovesByWholeFrames) {
    Movie movie = nullptr;
    ASSERT_EQ(OpenMovieFile(Fixture("movie.mov").c_str(), &movie), kMediaOk);
    StepMovie(movie, 3);
    EXPECT_EQ(GetMovieTime(movie), 180); // frames of 1/10 s
    StepMovie(movie, -5);
    EXPECT_EQ(GetMovieTime(movie), 0);
    StepMovie(movie, 100);
    EXPECT_EQ(GetMovieTime(movie), 540); // the last frame
    EXPECT_EQ(GetMovieRate(movie), 0);
    DisposeMovie(movie);
}

TEST_F(MediaTest, WavPlaysThroughTheDummyDriverToCompletion) {
    EXPECT_FALSE(AudioIsRunning()) << "the output waits for the first sound";
    Movie movie = nullptr;
    ASSERT_EQ(OpenMovieFile(Fixture("tone.wav").c_str(), &movie), kMediaOk);
    ASSERT_EQ(GetMovieTrackCount(movie), 1);
    EXPECT_EQ(GetTrackMediaType(movie, 1), kSoundMediaType);
    RECT box = GetMovieBox(movie);
    EXPECT_EQ(box.right, 0); // no picture
    EXPECT_NEAR(double(GetMovieDuration(movie)), 150.0, 3.0);
    ASSERT_EQ(AudioCountVoices(), 1u);

    // The hold comes before StartMovie; otherwise the device could take the first samples before
    // AudioMix reads them.
    AudioHoldDevice(true); // the mix is read here instead of by the device
    StartMovie(movie);
    EXPECT_STREQ(AudioDriverName(), "dummy") << "the first sound played opens the output";
    // Room for half a second of interleaved samples, twice the length of the tone, so the end of
    // the buffer shows the silence after it. AudioMix counts frames, hence the division by the
    // channels.
    std::vector<int16_t> out(size_t(kAudioRate) * kAudioChannels / 2);
    AudioMix(out.data(), out.size() / kAudioChannels);
    int peak = 0;
    // The search covers the first fifth of a second, which lies within the quarter second of tone.
    for (size_t i = 0; i < size_t(kAudioRate) / 5 * kAudioChannels; i++)
        peak = std::max(peak, std::abs(int(out[i])));
    EXPECT_GT(peak, 3500);             // the tone came out (at 1/8 of full scale)
    EXPECT_EQ(out[out.size() - 2], 0); // and ended after a quarter second
    AdvanceVirtualClock(300);
    MoviesTask(movie);
    EXPECT_TRUE(IsMovieDone(movie));
    DisposeMovie(movie);
    EXPECT_EQ(AudioCountVoices(), 0u);
}

// A volume of 256 leaves samples unchanged, so 128 turns 30000 into 30000 * 128 / 256 = 15000. Two
// full voices add up to 60000, which is held at 32767; wrapped to 16 bits it would come out as
// -5536. For the volume of 100000 the plain product, 3,000,000,000, would not even fit a signed
// 32-bit number.
TEST_F(MediaTest, MixerScalesVolumeAndSaturatesInsteadOfWrapping) {
    AudioHoldDevice(true);
    std::vector<int16_t> loud(200, 30000);
    int a = AudioNewVoice(loud), b = AudioNewVoice(loud);
    struct Case {
        int volumeA, volumeB;
        int16_t expected;
    } cases[] = {
        {256, 0, 30000},    // full volume: the samples as they are
        {128, 0, 15000},    // half
        {0, 0, 0},          // silent
        {256, 256, 32767},  // two loud voices saturate
        {100000, 0, 32767}, // a volume far out of range is held, never overflows
        {-5, 0, 0},         // below 0 is silence
    };
    for (const Case &c : cases) {
        AudioSetVoiceVolume(a, c.volumeA);
        AudioSetVoiceVolume(b, c.volumeB);
        AudioPlayVoice(a, 0, false);
        AudioPlayVoice(b, 0, false);
        int16_t out[2] = {};
        AudioMix(out, 1);
        EXPECT_EQ(out[0], c.expected) << c.volumeA << " " << c.volumeB;
    }
    // The last case set -5, and reading back 0 shows that the limit applies to the stored volume
    // as well as to the mix.
    EXPECT_EQ(AudioGetVoiceVolume(a), 0);
    AudioDisposeVoice(a);
    AudioDisposeVoice(b);
    EXPECT_FALSE(AudioIsVoice(a));
}

TEST_F(MediaTest, SoundMoviesFromStoredSamples) {
    std::vector<uint8_t> ramp(2205);
    for (size_t i = 0; i < ramp.size(); i++) ramp[i] = uint8_t(i % 2 ? 0xF0 : 0x10);
    // The samples are counted per channel and the rate is 22050 a second. 16-bit stereo takes 4
    // bytes a frame, so 2204 bytes are 551 frames, or 0.025 s. MACE 3:1 in mono and 6:1 in stereo
    // both give 2204 * 3 = 6612 samples per channel, about 0.3 s.
    struct Case {
        const char *format;
        int channels, bits;
        size_t bytes;
        uint32_t samples;
        int16_t result;
        double seconds;
    } cases[] = {
        {"raw ", 1, 8, 2205, 2205, kMediaOk, 0.1},
        {"raw ", 2, 16, 2204, 551, kMediaOk, 0.025},
        {"raw ", 1, 8, 100, 2205, kMediaOk, 100.0 / 22050}, // fewer bytes than samples: what is there plays
        {"MAC3", 1, 8, 2204, 2204 * 3, kMediaOk, 0.3},
        {"MAC6", 2, 8, 2204, 2204 * 3, kMediaOk, 0.3},
        {"raw ", 1, 12, 2205, 2205, kMediaUnsupportedCompression, 0},
        {"ima4", 1, 16, 2205, 2205, kMediaUnsupportedCompression, 0},
        {"raw ", 3, 8, 2205, 2205, kMediaBadSound, 0},
    };
    for (const Case &c : cases) {
        // MediaFourCC takes an array of five characters, which a pointer cannot supply without the
        // cast, so each format in the table must be exactly four characters and its ending zero.
        // The rate is 16.16 fixed point, hence the shift.
        SoundSampleDescription d{MediaFourCC(reinterpret_cast<const char(&)[5]>(*c.format)),
                                 int16_t(c.channels), int16_t(c.bits), 22050u << 16};
        Movie movie = nullptr;
        EXPECT_EQ(NewSoundMovie(d, ramp.data(), c.bytes, c.samples, &movie), c.result)
            << c.format << c.channels;
        if (c.result != kMediaOk) {
            EXPECT_EQ(movie, nullptr);
            continue;
        }
        EXPECT_EQ(GetTrackMediaType(movie, 1), kSoundMediaType);
        EXPECT_NEAR(double(GetMovieDuration(movie)) / kMovieTimeScale, c.seconds, 0.01)
            << c.format << c.channels;
        DisposeMovie(movie);
    }
}

TEST_F(MediaTest, MidiRendersThroughTheSoundFontAndPlaysAsMusic) {
    if (GetMidiSoundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font";
    std::vector<uint8_t> midi = TinyMidiFile();
    std::vector<int16_t> frames;
    ASSERT_TRUE(RenderMidiData(midi.data(), midi.size(), &frames));
    // The frames hold two interleaved channels, so half the size is the length in frames.
    EXPECT_GT(frames.size() / 2, size_t(kAudioRate) / 4); // the note, then its ring
    int peak = 0;
    for (int16_t s : frames) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 500);
    // A standard MIDI header chunk takes 14 bytes, so 10 cannot hold one.
    EXPECT_FALSE(RenderMidiData(midi.data(), 10, &frames)); // too short for a header

    Movie movie = nullptr;
    ASSERT_EQ(NewMovieFromMidiData(midi.data(), midi.size(), &movie), kMediaOk);
    EXPECT_EQ(GetTrackMediaType(movie, 1), kMusicMediaType);
    EXPECT_GT(GetMovieDuration(movie), kMovieTimeScale / 4);
    DisposeMovie(movie);

    std::string path = Fixture("tune.mid"), converted = Fixture("tune-movie.tmp");
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(midi.data(), 1, midi.size(), f);
    fclose(f);
    // The converted file is opened by the ordinary route to show that it still counts as music and
    // not as plain sound.
    ASSERT_EQ(ConvertMidiFileToMovieFile(path.c_str(), converted.c_str()), kMediaOk);
    ASSERT_EQ(OpenMovieFile(converted.c_str(), &movie), kMediaOk);
    EXPECT_EQ(GetTrackMediaType(movie, 1), kMusicMediaType);
    DisposeMovie(movie);
    EXPECT_EQ(ConvertMidiFileToMovieFile(Fixture("tone.wav").c_str(), converted.c_str()), kMediaNotAMovie);
}

// The class is registered on the first call and shared afterwards, since a second registration
// under the same name would fail. Its white background lets a test see which pixels were left
// unpainted.
HWND MakeWindow(int width, int height) {
    static bool registered = false;
    if (!registered) {
        WNDCLASS wc;
        wc.wndProc = DefWindowProc;
        wc.className = "MediaTestWindow";
        wc.backgroundColor = 0xFFFFFF;
        registered = RegisterClass(&wc) != 0;
    }
    HWND w = CreateWindowEx(0, "MediaTestWindow", "", WS_OVERLAPPED, 0, 0, width, height, nullptr, nullptr,
                            nullptr, nullptr);
    ShowWindow(w, SW_SHOW);
    return w;
}

// The value for a missing framebuffer or a point beyond its right or bottom edge cannot equal a
// real pixel, because real ones have their top byte masked off. Callers pass coordinates of 0 or
// more.
uint32_t PixelAt(HWND window, int x, int y) {
    WindowFramebuffer fb;
    if (!GetWindowFramebuffer(window, &fb) || x >= fb.width || y >= fb.height) return 0xDEADBEEF;
    return fb.pixels[y * fb.stride + x] & 0xFFFFFF;
}

TEST_F(MediaTest, ControllerDrawsThePictureAndItsBarAndPlaysFromIt) {
    Movie movie = nullptr;
    ASSERT_EQ(OpenMovieFile(Fixture("movie.mov").c_str(), &movie), kMediaOk);
    HWND window = MakeWindow(64, 64);
    // The rectangle lies outside the 64 x 64 window on purpose: mcTopLeftMovie moves the
    // controller to the window's corner, so its 32 x 24 size is what counts.
    RECT rect{100, 100, 132, 124};
    MovieController c = NewMovieController(movie, window, &rect, mcTopLeftMovie | mcScaleMovieToFit);
    ASSERT_NE(c, nullptr);
    RECT bounds = MCGetControllerBoundsRect(c);
    EXPECT_EQ(bounds.right, 32);
    EXPECT_EQ(bounds.bottom, 24 + kControllerBarHeight);
    MCDraw(c);
    uint32_t picture = PixelAt(window, 10, 10);
    EXPECT_GT(int(picture >> 16), 200);
    EXPECT_LT(int(picture & 0xFF), 40);
    EXPECT_EQ(PixelAt(window, 31, 24 + 2), 0xC0C0C0u); // the bar's face, below the picture
    EXPECT_EQ(PixelAt(window, 40, 40), 0xFFFFFFu);     // nothing beyond the controller

    // The bar begins at y = 24, below the picture, so y = 32 falls inside it. The same message is
    // passed twice because the button switches between play and pause.
    MSG click{window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 24 + 8), 0, {}};
    EXPECT_TRUE(MCIsPlayerEvent(c, &click)); // the play button
    EXPECT_EQ(GetMovieRate(movie), kFixedOne);
    EXPECT_TRUE(MCIsPlayerEvent(c, &click)); // and pause
    EXPECT_EQ(GetMovieRate(movie), 0);
    MSG onPicture{window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4), 0, {}};
    EXPECT_FALSE(MCIsPlayerEvent(c, &onPicture));

    // The volume asked for is far above the limit and comes back as 512.
    MCDoAction(c, mcActionSetVolume, 100000);
    int16_t volume = 0;
    MCDoAction(c, mcActionGetVolume, intptr_t(&volume));
    EXPECT_EQ(volume, 512);
    MCDoAction(c, mcActionPlay, kFixedOne);
    AdvanceVirtualClock(1500);
    MCIdle(c);
    EXPECT_TRUE(IsMovieDone(movie));

    MCSetVisible(c, false);
    EXPECT_EQ(MCGetControllerBoundsRect(c).bottom, 24);
    DisposeMovieController(c);
    EXPECT_FALSE(IsMovieController(c));
    MCIdle(c); // refused, not used
    DestroyWindow(window);
    DisposeMovie(movie);
}

TEST_F(MediaTest, MciWindowOpensPlaysAndTellsItsParentWhenItStops) {
    HWND parent = MakeWindow(100, 100);
    HWND mci = MCIWndCreate(parent, nullptr, WS_CHILD | MCIWNDF_NOTIFYMODE | MCIWNDF_NOPLAYBAR, nullptr);
    ASSERT_NE(mci, nullptr);
    EXPECT_NE(SendMessage(mci, MCI_PLAY, 0, 0), 0); // nothing open yet
    std::string path = Fixture("movie.mpg");
    ASSERT_EQ(SendMessage(mci, MCIWNDM_OPEN, 0, LPARAM(path.c_str())), 0);
    RECT source{};
    SendMessage(mci, MCIWNDM_GET_SOURCE, 0, LPARAM(&source));
    EXPECT_EQ(source.right, 32);
    EXPECT_EQ(source.bottom, 32);
    EXPECT_NEAR(double(SendMessage(mci, MCIWNDM_GETEND, 0, 0)), 1000.0, 50.0);
    EXPECT_EQ(SendMessage(mci, MCI_SEEK, 0, MCIWND_START), 0);
    EXPECT_EQ(SendMessage(mci, MCI_PLAY, 0, 0), 0);
    AdvanceVirtualClock(1200);
    // The timer message is sent by hand, so the window notices the end of the movie without
    // waiting for a real timer.
    SendMessage(mci, WM_TIMER, 1, 0);
    EXPECT_GE(SendMessage(mci, MCIWNDM_GETPOSITION, 0, 0), SendMessage(mci, MCIWNDM_GETEND, 0, 0));
    MSG msg;
    bool notified = false;
    // The notice arrives through the message queue, addressed to the parent, with the MCI window
    // in wParam and the new mode in lParam. The loop empties the queue, since other messages may
    // come before it.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == MCIWNDM_NOTIFYMODE && msg.hwnd == parent && HWND(msg.wParam) == mci &&
            msg.lParam == MCI_MODE_STOP)
            notified = true;
        DispatchMessage(&msg);
    }
    EXPECT_TRUE(notified);
    SendMessage(mci, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(mci));
    // Closing the window also has to dispose of the movie it opened.
    EXPECT_EQ(CountLiveMovies(), 0u);
    DestroyWindow(parent);
}

TEST_F(MediaTest, SyntheticMoviesStandInForFilesByName) {
    SyntheticMovie s;
    s.tracks = {{kSpriteMediaType, 0, 5}, {kMusicMediaType, 0, 1}};
    s.controllerTypeEntries = 2;
    s.duration = 300;
    // Nothing needs to exist at this path, as the registered description answers for it when the
    // movie is opened by the same name.
    RegisterSyntheticMovie("/nowhere/sprites.mov", s);
    Movie movie = nullptr;
    ASSERT_EQ(OpenMovieFile("/nowhere/sprites.mov", &movie), kMediaOk);
    EXPECT_EQ(GetTrackMediaType(movie, 1), kSpriteMediaType);
    EXPECT_EQ(CountMovieUserData(movie, MediaFourCC("ctyp")), 2);
    StartMovie(movie);
    // 600 ms is 360 units, past the duration of 300.
    AdvanceVirtualClock(600);
    EXPECT_TRUE(IsMovieDone(movie));
    DisposeMovie(movie);
}

} // namespace
