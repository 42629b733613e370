// The media manager: the one owner of every playing movie and sound. It starts the movie toolbox for the
// program, keeps the playing objects in two lists (movies in the order they were opened, and sounds), picks
// the QuickTime or the MCI engine for each movie file, finds missing movie files, and answers the plain entry
// points that the card window, the action runner, the host services and shutdown call. Each entry point
// checks for the manager first and, without one, answers as the table of its declaration says.
#pragma once

#include "core/memref.h"
#include "media/media_objects.h"
#include "media/window_wrappers.h"

#include <cstdint>

class MediaManager : public WindowWrapper {
public:
    MediaManager(HWND card, HINSTANCE programInstance);
    ~MediaManager() override;

    HINSTANCE instance = nullptr;
    PtrList movies{10};
    uint32_t quickTimeReady = 1;
    PtrList sounds{10};
    void *preview = nullptr; // the Open dialog's preview (not made by this program)
    QTFrameCountMovie *frameCountMovie = nullptr;
};

MediaManager *GetMediaManager(); // null when there is none
bool IsQuickTime3();             // the toolbox is 3.0 or later

int CheckQuickTimeInstalled(HWND parent);              // 1 when the movie toolbox starts
int CreateMediaManager(HWND card, HINSTANCE instance); // 1 on success; 0 after alert 2357
void DestroyMediaManager();

// Entry points; "without manager" answers in brackets.
void MediaTaskAll();                                                                     // (nothing)
int MediaAnyPlaying();                                                                   // (0)
int MediaIsMovieDone(uint16_t id);                                                       // (1)
int MediaAllDone();                                                                      // (1)
void MediaRedrawMovies(int unused1, int unused2);                                        // (nothing)
int MediaPlayMovie(const uint8_t *record, uint32_t size, uint16_t id, HDC dc, int play); // (0)
void MediaMovieCommand(int command);      // (nothing): 1 play 2 stop 3 step on 4 step back 5 rewind
void MediaStopMovies(int erase, int all); // (nothing)
int MediaShowMovies();                    // (16)
void MediaPlaySound(HWND window, int unused, int fromStack, MemRef sound, int16_t volume, uint32_t options);
void MediaStopSounds(int all);                                                                 // (nothing)
void MediaMCINotify(HWND mciWindow);                                                           // (nothing)
int MediaShowPreview(HWND dialog, int controlId, const char *path, int fileKind, int fitMode); // (-1)
void MediaClosePreview();                                                                      // (nothing)

// The engine for a movie file: MPEG through MCI; Indeo AVI through MCI when Video for Windows is loaded.
bool UseMCIEngine(const char *path);
int FindMovieFile(char *path); // 1 with path replaced by where it was found
// The movie filter of the find dialog: strings 4250 to 4257, each after the previous one's NUL, in a
// 264-byte zeroed block; the bytes used.
uint32_t BuildMovieFileFilter(char *block, uint32_t size);

// Lists for tests: how many movies and sounds are kept, and the nth of each (0-based).
uint32_t CountManagedMovies();
uint32_t CountManagedSounds();
MediaObject *GetManagedMovie(uint32_t index);
QTSound *GetManagedSound(uint32_t index);
