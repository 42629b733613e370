// The media classes: every movie and sound a stack plays is an object of this small family rooted in
// MediaObject, with sixteen virtual operations in a fixed order. QuickTime-kind movies and sounds play in a
// movie window (QTWndClass) through the movie toolbox; MPEG movies (and Indeo AVI under Video for Windows)
// play in an MCI window. Each object owns its windows, movie, controller, clip region, data and temporary
// file, and releases them when destroyed.
#pragma once

#include "core/memref.h"
#include "media/window_wrappers.h"
#include "platform/media/media.h"

#include <cstdint>

// Option bits, from the movie action's options.
constexpr uint32_t kOptionShowController = 0x0001;
constexpr uint32_t kOptionDrawIntoCard = 0x0004;
constexpr uint32_t kOptionHideWhenDone = 0x0008;
constexpr uint32_t kOptionKeepClicks = 0x0010; // clicks stay with the movie; no clip to the card items
constexpr uint32_t kOptionLoop = 0x0020;
constexpr uint32_t kOptionSetVolume = 0x0080;
constexpr uint32_t kOptionKeep = 0x0100; // done for waiting; survives stops that are not "stop all"
constexpr uint32_t kOptionControllerForCtyp = 0x0200;

// State bits, kept by the object.
constexpr uint32_t kStateMCI = 0x0200;
constexpr uint32_t kStateCtyp = 0x0400;
constexpr uint32_t kStateSpriteOnly = 0x0800;
constexpr uint32_t kStateClassified = 0x1000;
constexpr uint32_t kStateSoundOnly = 0x2000;
constexpr uint32_t kStateDone = 0x8000;

constexpr uint16_t kMediaKindMovie = 1, kMediaKindSound = 2, kMediaKindMidi = 6;
constexpr uint16_t kNoMediaId = 0xFFFF;
constexpr int kMediaPathSize = 260;

// The movie action record (an action entry of kind 89, in memory order): its head, then the packed file
// reference of the movie.
constexpr uint32_t kMovieRecordIdOffset = 0x02;
constexpr uint32_t kMovieRecordRectOffset = 0x04; // i16 left, top, right, bottom
constexpr uint32_t kMovieRecordOptionsOffset = 0x10;
constexpr uint32_t kMovieRecordVolumeOffset = 0x14;
constexpr uint32_t kMovieRecordHeadSize = 0x20;

class MediaObject {
public:
    MediaObject();
    virtual ~MediaObject();
    virtual int Open(WindowWrapper *parent, int mode) = 0; // nonzero on success
    virtual int IsDone() = 0;
    virtual int Reserved3() { return 0; }
    virtual int Reserved4() { return 0; }
    virtual void Play() {}
    virtual void Close() {}
    virtual void DrawIntoCard(HDC) {}
    virtual void SetVolume(int16_t) {}
    virtual int16_t GetVolume() { return 0; }
    virtual void ShowController(int) {}
    virtual int Reserved11(int) { return 0; }
    virtual void Redraw() {}
    virtual void Resize(int, int) {}
    virtual void Show(int) {}
    virtual void BringToFront() {}

    bool IsMCI() const { return state & kStateMCI; }

    char path[kMediaPathSize]; // DOS path
    uint32_t options;
    uint32_t state;
    uint16_t id;
    int16_t volume; // 0..255
    RECT rect;      // card-window coordinates
};

// The picture of a movie for the card.
class FrameGrabber {
public:
    virtual ~FrameGrabber();
    virtual void SetUpFrameBox() = 0;
    virtual HBITMAP GrabFrame(HDC dc, int drawItems, HPALETTE palette);
    HBITMAP bitmap = nullptr;
};

class QTMediaObject : public MediaObject {
public:
    ~QTMediaObject() override;
    int IsDone() override;
    void Close() override;
    void SetVolume(int16_t volume) override;
    int16_t GetVolume() override;
    void ShowController(int flag) override;
    void Redraw() override;
    void Resize(int width, int height) override;
    void Show(int command) override;
    void BringToFront() override;

    bool HasController() const; // the 'ctyp' rule: option 0x200 with 'ctyp' data, else option 0x001
    // The card window the object plays over (the manager's), for erasing, clipping and clicks.
    HWND CardWindow() const;

    char tempFile[kMediaPathSize] = {}; // a movie made from a MIDI file, deleted at Close
    Movie movie = nullptr;
    MovieController controller = nullptr;
    uint16_t kind = kMediaKindMovie;
    QTMovieWindow *movieWindow = nullptr;
    WindowWrapper *parent = nullptr;
    HRGN clip = nullptr; // QTMovie only
};

class QTMovie : public QTMediaObject, public FrameGrabber {
public:
    explicit QTMovie(const uint8_t *record, uint32_t size);
    ~QTMovie() override;
    int Open(WindowWrapper *parent, int mode) override;
    void Play() override;
    void DrawIntoCard(HDC dc) override;
    void SetUpFrameBox() override;
    HBITMAP GrabFrame(HDC dc, int drawItems, HPALETTE palette) override;
    int16_t CreateController(WindowWrapper *parent);
    void SetMovieClipToCard();
};

class QTSound : public QTMediaObject {
public:
    QTSound(MemRef sound, uint32_t soundOptions, int16_t soundVolume); // a stack sound (its data copied)
    QTSound(uint32_t soundOptions, int16_t soundVolume);               // the sound file of slot 0
    ~QTSound() override;
    int Open(WindowWrapper *parent, int mode) override;
    void Play() override;
    void SetVolume(int16_t volume) override;

    RECT controllerRect{};
    MemRef soundData = 0; // this sound's own copy of the stack sound; 0 for a file
    uint8_t *lockedData = nullptr;
    uint32_t keep = 0; // options & 2
    MemRef midiData = 0;
};

class MCIMovie : public MediaObject, public FrameGrabber {
public:
    explicit MCIMovie(const uint8_t *record, uint32_t size);
    ~MCIMovie() override;
    int Open(WindowWrapper *parent, int mode) override;
    int IsDone() override;
    void Play() override;
    void Close() override;
    void DrawIntoCard(HDC dc) override;
    int16_t GetVolume() override;
    void ShowController(int flag) override;
    void Redraw() override;
    void Resize(int width, int height) override;
    void Show(int command) override;
    void BringToFront() override;
    void SetUpFrameBox() override;
    HBITMAP GrabFrame(HDC dc, int drawItems, HPALETTE palette) override;

    MCIChildWindow *mciWindow = nullptr;
    WindowWrapper *parent = nullptr;
};

class QTFrameCountMovie : public QTMediaObject {
public:
    explicit QTFrameCountMovie(const char *moviePath);
    int Open(WindowWrapper *parent, int mode) override;
};

// Opens the object's movie file (a MIDI file through a temporary movie file); 0, or the code after alert
// 2286 (32 passes up silently).
int16_t OpenMovieFileQT(QTMediaObject *object, const char *path);
int16_t ClassifyMovieTracks(QTMediaObject *object); // 0, or 32 after alert 2358
// A frame grabber's picture drawn into a card context at the rectangle, with the card items over it when
// asked.
void DrawFrameIntoCard(FrameGrabber *grabber, HDC target, int drawItems, const RECT &rect);
