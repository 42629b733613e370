// The movie toolbox: movies and sounds opened from files or built from memory, their tracks, box, duration
// and time scale, playing at a rate on the program's clock, looping, volume, stepping, the frame at any time
// into a bitmap, and a controller bar of our own drawn into the movie's window. Built on FFmpeg; the sound of
// a movie is decoded when it opens and played as one voice of the wave output (platform/audio); MIDI files
// are rendered through platform/midi. A movie's time runs on GetTickCount, so under the virtual clock a movie
// reaches its end when the clock does, without waiting.
//
// Movies and controllers are tokens of this module: a token that names nothing is refused. Everything runs on
// the user-interface thread.
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/types.h"
#include "platform/window/window.h"

#include <cstdint>
#include <string>
#include <vector>

struct Movie__;
using Movie = Movie__ *;
struct MovieController__;
using MovieController = MovieController__ *;
using Fixed = int32_t; // 16.16

constexpr uint32_t MediaFourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kVideoMediaType = MediaFourCC("vide"), kSoundMediaType = MediaFourCC("soun"),
                   kMusicMediaType = MediaFourCC("musi"), kSpriteMediaType = MediaFourCC("sprt"),
                   kTextMediaType = MediaFourCC("text");
constexpr int32_t kMovieTimeScale = 600; // units of a movie's time per second
constexpr Fixed kFixedOne = 0x10000;

// Results of the opening calls.
constexpr int16_t kMediaOk = 0, kMediaFileNotFound = -43, kMediaNotAMovie = -2048, kMediaNoMemory = -108,
                  kMediaBadSound = -206, kMediaUnsupportedCompression = -223;

// ---- the toolbox as a whole
int16_t StartMovieToolbox();       // 0 when the decoders are present
void StopMovieToolbox();           // disposes every movie and controller left
uint32_t GetMovieToolboxVersion(); // high word 0x0400: every movie and codec the system opens is served
size_t CountLiveMovies();

// ---- opening. Paths are host paths (UTF-8).
int16_t OpenMovieFile(const char *path, Movie *movie); // a movie, a sound file or a MIDI file
// A movie of one sound track from samples in memory, as a stored sound resource describes them: format 'raw '
// (8 bits unsigned, or 16 bits big-endian), 'twos' (signed, big-endian), 'MAC3' or 'MAC6'; rate 16.16.
struct SoundSampleDescription {
    uint32_t dataFormat;
    int16_t channels;
    int16_t bitsPerSample;
    uint32_t sampleRate; // 16.16
};
int16_t NewSoundMovie(const SoundSampleDescription &description, const uint8_t *data, size_t size,
                      uint32_t sampleCount, Movie *movie);
int16_t NewMovieFromMidiData(const uint8_t *data, size_t size, Movie *movie);
// The MIDI importer: the movie file a MIDI file becomes (here the MIDI data itself, which OpenMovieFile
// renders). 0, or an error code.
int16_t ConvertMidiFileToMovieFile(const char *midiPath, const char *moviePath);
void DisposeMovie(Movie movie);
bool IsMovie(Movie movie);

// ---- tracks (1-based), user data and the box
int GetMovieTrackCount(Movie movie);
uint32_t GetTrackMediaType(Movie movie, int track);  // 'vide', 'soun', 'musi', 'sprt', 'text', or another
uint32_t GetTrackDataFormat(Movie movie, int track); // the first sample description's format ('IV32'...)
int64_t GetTrackSampleCount(Movie movie, int track);
int CountMovieUserData(Movie movie, uint32_t type); // entries of that type in the movie's user data
RECT GetMovieBox(Movie movie);                      // 0, 0, natural width, natural height; empty: no picture

// ---- time and playing
int32_t GetMovieTimeScale(Movie movie);
int64_t GetMovieDuration(Movie movie);
int64_t GetMovieTime(Movie movie);
void SetMovieTime(Movie movie, int64_t time);
void GoToBeginningOfMovie(Movie movie);
void StartMovie(Movie movie); // at the preferred rate
void StopMovie(Movie movie);
void SetMovieRate(Movie movie, Fixed rate);
Fixed GetMovieRate(Movie movie);
Fixed GetMoviePreferredRate(Movie movie);
void SetMovieActive(Movie movie, bool active);
bool GetMovieActive(Movie movie);
void SetMovieLooping(Movie movie, bool loop);
bool IsMovieDone(Movie movie);                    // the time stands at the end (never for a looping movie)
void SetMovieVolume(Movie movie, int16_t volume); // 256 full; held to 0..512
int16_t GetMovieVolume(Movie movie);
void StepMovie(Movie movie, int frames); // stops, then moves by whole video frames (1/10 s without video)
void MoviesTask(Movie movie);            // keeps the sound in step with the time and ends it at the end
// The picture at a time (-1: the current time) as 32-bit pixels 0x00RRGGBB, top row first, at the natural
// size; false without a picture.
bool GetMovieFrame(Movie movie, int64_t time, std::vector<uint32_t> *pixels, int *width, int *height);
// The picture at a time as a device bitmap compatible with dc at the natural size; null without one.
HBITMAP GetMoviePicture(Movie movie, int64_t time, HDC dc);

// ---- the controller: the movie drawn into a window with a bar of its own below it
constexpr uint32_t mcTopLeftMovie = 1, mcScaleMovieToFit = 2, mcNotVisible = 8;
constexpr int kControllerBarHeight = 16;
constexpr int mcActionPlay = 8, mcActionSetVolume = 14, mcActionGetVolume = 15, mcActionStep = 18,
              mcActionSetLooping = 21, mcActionSetGrowBoxBounds = 25, mcActionSetKeysEnabled = 32;
// rect gives the movie's size (its place is the window's top left); the bar, when visible, lies below it.
MovieController NewMovieController(Movie movie, HWND window, const RECT *rect, uint32_t flags);
void DisposeMovieController(MovieController controller);
bool IsMovieController(MovieController controller);
long MCDoAction(MovieController controller, int action, intptr_t param);
void MCIdle(MovieController controller);                     // the movie's task, then a redraw on change
void MCDraw(MovieController controller);                     // movie and bar into the window
void MCDrawInto(MovieController controller, HDC dc);         // the same into any context
void MCSetVisible(MovieController controller, bool visible); // the bar
bool MCGetVisible(MovieController controller);
// Input for the controller: a click or a key on the bar or the movie; true when it took the message. A timer
// or null message is an idle event: the controller idles (MCIdle) and leaves the message to others.
bool MCIsPlayerEvent(MovieController controller, const MSG *msg);
RECT MCGetControllerBoundsRect(MovieController controller); // movie and visible bar, window coordinates
void MCSetControllerPort(MovieController controller, HWND window);
void MCSetClip(MovieController controller, HRGN clip); // copied; null removes it; window coordinates
Movie MCGetMovie(MovieController controller);
int MCGetBarHeight(MovieController controller);
void MCSetBarHeight(MovieController controller, int height);

// ---- tests: movie files that exist only by name, with the tracks and box given; they play on the clock.
struct SyntheticTrack {
    uint32_t type;
    uint32_t format;
    int64_t samples;
};
struct SyntheticMovie {
    std::vector<SyntheticTrack> tracks;
    int width = 0, height = 0;
    int64_t duration = kMovieTimeScale; // in kMovieTimeScale units
    int controllerTypeEntries = 0;      // 'ctyp' user data
};
void RegisterSyntheticMovie(const char *path, const SyntheticMovie &movie);
void ForgetSyntheticMovies();

// ---- the MCI window: a child window that opens a movie file and plays it with its own bar (26 pixels),
// driven by the host's MCI window messages. It tells its parent when the device stops (MCIWNDM_NOTIFYMODE,
// wParam the window, lParam the mode) when made with MCIWNDF_NOTIFYMODE. Paths are DOS paths.
constexpr DWORD MCIWNDF_NOPLAYBAR = 0x0002, MCIWNDF_NOMENU = 0x0008, MCIWNDF_NOTIFYMODE = 0x0100,
                MCIWNDF_NOERRORDLG = 0x4000;
constexpr UINT MCIWNDM_GETPOSITION = WM_USER + 102, MCIWNDM_GETEND = WM_USER + 105,
               MCIWNDM_SETVOLUME = WM_USER + 110, MCIWNDM_GETVOLUME = WM_USER + 111,
               MCIWNDM_SETPALETTE = WM_USER + 126, MCIWNDM_CHANGESTYLES = WM_USER + 135,
               MCIWNDM_GET_SOURCE = WM_USER + 140, MCIWNDM_OPEN = WM_USER + 153,
               MCIWNDM_NOTIFYMODE = WM_USER + 200;
constexpr UINT MCI_PLAY = 0x0806, MCI_SEEK = 0x0807, MCI_STOP = 0x0808;
constexpr LPARAM MCIWND_START = -1, MCIWND_END = -2;
constexpr LPARAM MCI_MODE_STOP = 525, MCI_MODE_PLAY = 526;
constexpr int kMciBarHeight = 26;
HWND MCIWndCreate(HWND parent, HINSTANCE instance, DWORD style, const char *file);
// Replies: MCIWNDM_OPEN (lParam the path) 0 or an error; MCIWNDM_GETPOSITION and MCIWNDM_GETEND in
// milliseconds; MCIWNDM_GET_SOURCE fills the RECT at lParam with the natural size; MCIWNDM_GETVOLUME 0..1000;
// MCIWNDM_CHANGESTYLES (wParam mask, lParam styles); MCI_SEEK (lParam a time, MCIWND_START or MCIWND_END) and
// MCI_PLAY 0 or an error.
