// The media classes: construction from a movie action record or a sound, opening (movie file, track
// classification, controller, clip to the card items), playing, the done test that may hide the window, and
// the picture drawn into the card. An empty rectangle is filled from the movie's box before the movie window
// is sized, so a movie without a stored rectangle shows centred at its natural size.
#include "media/media_objects.h"

#include "core/alert.h"
#include "core/files.h"
#include "display/device_bitmaps.h"
#include "display/item_list.h"
#include "display/palette.h"
#include "display/screen_bitmap.h"
#include "media/action_sounds.h"
#include "media/media_hooks.h"
#include "media/media_manager.h"
#include "platform/audio/audio.h"
#include "platform/files/files.h"
#include "stack/record_fields.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns a movie record or a sound into a window and an open movie, and runs it until its end.
// Construction only reads settings and a path, mostly from a file slot; Open makes the window,
// opens the file and prepares the size and, for playing through QuickTime, the controller, so it
// must succeed before Play. The done bit links the later steps: IsDone sets it and may hide the
// window, DrawIntoCard skips a movie that has it, and an ordinary Play clears it. An object whose
// Open failed is partly built and has to be deleted.
constexpr UINT kCannotOpenMovieAlert = 2286, kUnsupportedCompressionAlert = 2358, kNoPicturesAlert = 2275;
constexpr int16_t kSilentFailure = 32;
constexpr int kControllerHeight = kControllerBarHeight;

// The path comes from the movie slot, not from the record, so the slot must be filled before the
// object is built. A missing or short record leaves the constructor's defaults, volume 255 and an
// empty rectangle, which Open later fills.
void ReadMovieRecord(MediaObject *object, const uint8_t *record, uint32_t size) {
    CopySlotPath(kMovieSlot, kMediaPathSize, object->path);
    if (!record || size < kMovieRecordHeadSize) return;
    object->rect = {ReadHost16Signed(record + kMovieRecordRectOffset),
                    ReadHost16Signed(record + kMovieRecordRectOffset + 2),
                    ReadHost16Signed(record + kMovieRecordRectOffset + 4),
                    ReadHost16Signed(record + kMovieRecordRectOffset + 6)};
    object->id = ReadHost16(record + kMovieRecordIdOffset);
    object->volume = int16_t(ReadHost16(record + kMovieRecordVolumeOffset));
    object->options = ReadHost32(record + kMovieRecordOptionsOffset);
}

HINSTANCE ManagerInstance() {
    MediaManager *manager = GetMediaManager();
    return manager ? manager->instance : nullptr;
}

// Erases the object's rectangle on the card window, as a hidden movie leaves it.
void EraseOnCard(HWND card, const RECT &rect) {
    // A null window would make InvalidateRect invalidate every window, so it is turned away here.
    if (!card) return;
    InvalidateRect(card, &rect, TRUE);
    UpdateWindow(card);
}

// bitmap scaled to width x height in a new bitmap compatible with dc; the original is deleted.
HBITMAP ScaleBitmap(HDC dc, HBITMAP bitmap, int width, int height) {
    BITMAP info{};
    if (!bitmap || !GetObject(bitmap, sizeof info, &info) || width <= 0 || height <= 0) return bitmap;
    if (info.bmWidth == width && info.bmHeight == height) return bitmap;
    // Made from dc and not from a memory DC, whose initial bitmap is monochrome and would give a
    // monochrome result.
    HBITMAP scaled = CreateCompatibleBitmap(dc, width, height);
    HDC from = CreateCompatibleDC(dc), to = CreateCompatibleDC(dc);
    if (scaled && from && to) {
        HGDIOBJ oldFrom = SelectObject(from, bitmap), oldTo = SelectObject(to, scaled);
        SetStretchBltMode(to, COLORONCOLOR);
        StretchBlt(to, 0, 0, width, height, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
    }
    if (from) DeleteDC(from);
    if (to) DeleteDC(to);
    if (!scaled) return bitmap;
    DeleteObject(bitmap);
    return scaled;
}

// Whether some card item's rectangle meets rect.
bool AnyItemMeets(const RECT &rect) {
    for (HGLOBAL node = GetItemList(); node;) {
        RECT itemRect;
        GetItemNodeRect(node, &itemRect);
        RECT common;
        if (IntersectRect(&common, &itemRect, &rect)) return true;
        ItemNode *n = LockItemNode(node);
        HGLOBAL next = n ? n->next : nullptr;
        UnlockItemNode(node);
        node = next;
    }
    return false;
}

} // namespace

// ---- MediaObject

MediaObject::MediaObject() : path{}, options(0), state(0), id(kNoMediaId), volume(255), rect{0, 0, 0, 0} {}

MediaObject::~MediaObject() = default;

FrameGrabber::~FrameGrabber() {
    if (bitmap) DeleteObject(bitmap);
}

HBITMAP FrameGrabber::GrabFrame(HDC, int, HPALETTE) { return nullptr; }

// rect can be the object's own member, and MCIMovie::GrabFrame may fill it when it is empty, so
// its sides are read only after the frame has been grabbed. The items are drawn again last,
// because the picture covers them.
void DrawFrameIntoCard(FrameGrabber *grabber, HDC target, int drawItems, const RECT &rect) {
    MediaManager *manager = GetMediaManager();
    HWND card = manager ? manager->window : nullptr;
    HDC cardDc = GetDC(card);
    HBITMAP frame = grabber->GrabFrame(cardDc, drawItems, GetAppPalette());
    ReleaseDC(card, cardDc);
    if (!frame) return;
    ImageRectToDC(target, frame, rect.left, rect.top, rect.right, rect.bottom, 0, 0);
    if (drawItems) RedrawItemsInRect(target, &rect, nullptr, 0);
    DeleteObject(frame);
}

// ---- opening a movie file and classifying its tracks

int16_t OpenMovieFileQT(QTMediaObject *object, const char *path) {
    const char *open = path;
    if (FileKindFromExtension(path) == kKindMid) {
        // ConvertMidiToMovie: the MIDI importer makes a movie file in the temporary folder.
        if (!MakeTempFileName("MID", object->tempFile)) {
            object->tempFile[0] = '\0';
            return 16;
        }
        if (ConvertMidiFileToMovieFile(HostPathFromDos(path).c_str(),
                                       HostPathFromDos(object->tempFile).c_str()) != kMediaOk)
            return 16;
        open = object->tempFile;
    }
    int16_t status = OpenMovieFile(HostPathFromDos(open).c_str(), &object->movie);
    if (status == kMediaOk) return 0;
    if (status != kSilentFailure) Alert(kCannotOpenMovieAlert);
    return status;
}

// Needs an open movie; HasController and Play depend on the bits set here. An AVI with an IV32
// track is refused when the toolbox is older than 4.0: version 0x03000000 gives 0x0300, which is
// below 0x0400. Tracks are numbered from 1.
int16_t ClassifyMovieTracks(QTMediaObject *object) {
    int tracks = GetMovieTrackCount(object->movie);
    if (FileKindFromExtension(object->path) == kKindAvi) {
        bool indeo = false;
        if (GetMovieToolboxVersion() >> 16 < 0x0400)
            for (int i = 1; i <= tracks; i++)
                indeo |= GetTrackDataFormat(object->movie, i) == MediaFourCC("IV32");
        if (indeo) {
            Alert(kUnsupportedCompressionAlert);
            return kSilentFailure;
        }
        object->state &= ~kStateMCI;
    }
    object->state |= kStateClassified;
    object->state &= ~(kStateSoundOnly | kStateSpriteOnly);
    bool video = false, sound = false, sprite = false;
    for (int i = 1; i <= tracks; i++) {
        uint32_t type = GetTrackMediaType(object->movie, i);
        video |= type == kVideoMediaType;
        sound |= type == kSoundMediaType || type == kMusicMediaType;
        sprite |= type == kSpriteMediaType;
    }
    // Sprites with sound count as sprite-only and sound alone as sound-only; a video track keeps
    // both bits clear.
    if (sprite && !video) object->state |= kStateSpriteOnly;
    if (sound && !video && !sprite) object->state |= kStateSoundOnly;
    object->state &= ~kStateCtyp;
    if (CountMovieUserData(object->movie, MediaFourCC("ctyp")) > 0) object->state |= kStateCtyp;
    return 0;
}

// ---- QTMediaObject

QTMediaObject::~QTMediaObject() { QTMediaObject::Close(); }

bool QTMediaObject::HasController() const {
    return (state & kStateCtyp) ? (options & kOptionControllerForCtyp) != 0
                                : (options & kOptionShowController) != 0;
}

HWND QTMediaObject::CardWindow() const {
    MediaManager *manager = GetMediaManager();
    return manager ? manager->window : nullptr;
}

// Asking has effects: it sets the done bit and may hide the window. The visibility test keeps
// repeated calls from hiding it again and erasing the card each time.
int QTMediaObject::IsDone() {
    int done = IsMovieDone(movie);
    if (done) {
        state |= kStateDone;
        if ((options & kOptionHideWhenDone) && movieWindow && IsWindowVisible(movieWindow->window))
            Show(SW_HIDE);
    }
    return done;
}

// The controller goes before the movie it controls, and the temporary file after the movie that
// reads it. Each member is cleared, so the second call from the base destructor does not release
// anything twice.
void QTMediaObject::Close() {
    delete movieWindow;
    movieWindow = nullptr;
    DisposeMovieController(controller);
    controller = nullptr;
    DisposeMovie(movie);
    movie = nullptr;
    if (tempFile[0]) DeleteFilePath(tempFile);
    tempFile[0] = '\0';
}

void QTMediaObject::SetVolume(int16_t v) { MCDoAction(controller, mcActionSetVolume, v); }

int16_t QTMediaObject::GetVolume() {
    int16_t v = 0;
    MCDoAction(controller, mcActionGetVolume, intptr_t(&v));
    return v;
}

void QTMediaObject::ShowController(int flag) { MCSetVisible(controller, flag != 0); }

void QTMediaObject::Redraw() { MCDraw(controller); }

void QTMediaObject::Resize(int width, int height) {
    if (movieWindow) movieWindow->Resize(width, height);
}

void QTMediaObject::Show(int command) {
    if (!movieWindow) return;
    movieWindow->Show(command);
    if (command == SW_HIDE) EraseOnCard(CardWindow(), rect);
}

void QTMediaObject::BringToFront() {
    if (movieWindow) movieWindow->BringToTop();
}

// ---- QTMovie

QTMovie::QTMovie(const uint8_t *record, uint32_t size) {
    ReadMovieRecord(this, record, size);
    kind = kMediaKindMovie;
}

// Close runs first, so that the controller is gone before the clip region it was given is deleted.
QTMovie::~QTMovie() {
    QTMediaObject::Close();
    if (clip) DeleteObject(clip);
    clip = nullptr;
}

// The tracks are classified before the sizing, since HasController depends on them and
// SetUpFrameBox may add the sound-only bit, which classification would clear. rect leaves out the
// controller bar, so with a bar the window is kControllerHeight taller than rect.
int QTMovie::Open(WindowWrapper *parentWrapper, int) {
    parent = parentWrapper;
    movieWindow = new QTMovieWindow(parentWrapper, this, ManagerInstance());
    if (OpenMovieFileQT(this, path) != 0) return 0;
    if (ClassifyMovieTracks(this) != 0) return 0;
    if (IsRectAllZero(rect)) {
        SetUpFrameBox();
        movieWindow->SetRectangle(rect, false);
    }
    if (HasController()) Resize(rect.right - rect.left, rect.bottom - rect.top + kControllerHeight);
    return CreateController(parentWrapper) == 0;
}

// A movie without a usable box is treated as sound-only and gets a rectangle 200 wide and 0 high,
// so that with the bar's height added just the controller is left to show.
void QTMovie::SetUpFrameBox() {
    rect = GetMovieBox(movie);
    if (IsRectAllZero(rect) || rect.right <= rect.left || rect.bottom <= rect.top) {
        Alert(kNoPicturesAlert);
        state |= kStateSoundOnly;
        rect = {0, 0, 200, 0};
    }
    CentreRectInWindow(&rect, CardWindow());
}

int16_t QTMovie::CreateController(WindowWrapper *parentWrapper) {
    if (IsRectAllZero(rect)) {
        SetUpFrameBox();
        if (movieWindow) movieWindow->SetRectangle(rect, false);
    }
    uint32_t flags = mcTopLeftMovie | mcScaleMovieToFit | (HasController() ? 0 : mcNotVisible);
    HWND port = movieWindow ? movieWindow->window : nullptr;
    controller = NewMovieController(movie, port, &rect, flags);
    if (!controller) return 16;
    // A play rate of 0 holds the movie still until Play.
    MCDoAction(controller, mcActionPlay, 0);
    MCDoAction(controller, mcActionSetKeysEnabled, 1);
    if (options & kOptionLoop) MCDoAction(controller, mcActionSetLooping, 1);
    RECT noGrowBox{0, 0, 0, 0};
    MCDoAction(controller, mcActionSetGrowBoxBounds, intptr_t(&noGrowBox));
    // The item mask is laid out as the card is, so clipping applies only to a movie whose parent
    // is the card window; one without pictures does not need it.
    bool overCard = parentWrapper && parentWrapper->window && parentWrapper->window == CardWindow();
    if (!(options & kOptionKeepClicks) && overCard && !(state & kStateSoundOnly)) SetMovieClipToCard();
    return 0;
}

void QTMovie::SetMovieClipToCard() {
    if (clip) DeleteObject(clip);
    clip = nullptr;
    MCSetClip(controller, nullptr);
    HBITMAP mask = GetItemMask();
    if (!mask || !AnyItemMeets(rect)) return;
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top + (HasController() ? kControllerHeight : 0);
    if (width <= 0 || height <= 0) return;
    // The part of the card's item mask under the movie, as a region of the movie window.
    HBITMAP cut = CreateBitmap(width, height, 1, 1, nullptr);
    HDC screen = GetDC(nullptr);
    HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldFrom = SelectObject(from, mask), oldTo = SelectObject(to, cut);
    PatBlt(to, 0, 0, width, height, WHITENESS);
    // Copying from rect's corner moves the mask into window coordinates: for a movie at 100, 50
    // the mask's pixel 100, 50 becomes the region's point 0, 0.
    BitBlt(to, 0, 0, width, height, from, rect.left, rect.top, SRCCOPY);
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    clip = CreateRgnFromMask(cut, 0, 0);
    DeleteObject(cut);
    MCSetClip(controller, clip);
}

// A sprite-only movie is just shown, without a rewind or a start. For the others the volume is set
// before the start, so that the first moment already has the right level.
void QTMovie::Play() {
    if (state & kStateSpriteOnly) {
        Show(SW_SHOW);
        return;
    }
    GoToBeginningOfMovie(movie);
    if (state & kStateDone) {
        state &= ~kStateDone;
        if (options & kOptionHideWhenDone) Show(SW_SHOW);
    }
    if (!GetMovieActive(movie)) SetMovieActive(movie, true);
    if (options & kOptionSetVolume) SetVolume(volume);
    MCDoAction(controller, mcActionPlay, GetMoviePreferredRate(movie));
    Show(SW_SHOW);
    BringToFront();
}

void QTMovie::DrawIntoCard(HDC dc) {
    if ((options & kOptionDrawIntoCard) && !(state & kStateDone))
        DrawFrameIntoCard(this, dc, !(options & kOptionKeepClicks), rect);
}

// The caller gets a bitmap to delete, or null. Pictures are taken from the movie's start, at time
// 0, wherever it stands now. A sound-only movie 200 wide and 0 high gives a bitmap 200 by
// kControllerHeight.
HBITMAP QTMovie::GrabFrame(HDC dc, int, HPALETTE) {
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (state & kStateSoundOnly) {
        // The controller's bar stands for a movie without pictures.
        if (!HasController() || !controller || width <= 0) return nullptr;
        int barHeight = height + kControllerHeight;
        HBITMAP picture = CreateCompatibleBitmap(dc, width, barHeight);
        HDC work = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(work, picture);
        MCDrawInto(controller, work);
        SelectObject(work, old);
        DeleteDC(work);
        return picture;
    }
    return ScaleBitmap(dc, GetMoviePicture(movie, 0, dc), width, height);
}

// ---- QTSound

QTSound::QTSound(MemRef sound, uint32_t soundOptions, int16_t soundVolume) {
    options = soundOptions;
    volume = soundVolume;
    keep = soundOptions & 2;
    kind = (soundOptions & 4) ? kMediaKindMidi : kMediaKindSound;
    // The sound keeps a copy of its own: the stack may close, and free its resources, while it plays.
    soundData = sound;
    // After a failed copy the handle is cleared, so that the destructor does not dispose of the
    // caller's own data.
    if (soundData && CopyMemRef(&soundData) != 0) soundData = 0;
    // The copy stays locked for the object's whole life, so lockedData remains valid until the
    // destructor unlocks it.
    lockedData = soundData ? static_cast<uint8_t *>(LockMemRef(soundData)) : nullptr;
}

// The file is whatever the scratch slot holds now. Its extension decides the kind, not the MIDI
// option bit that the other constructor uses.
QTSound::QTSound(uint32_t soundOptions, int16_t soundVolume) {
    CopySlotPath(kScratchSlot, kMediaPathSize, path);
    options = soundOptions;
    volume = soundVolume;
    keep = soundOptions & 2;
    kind = FileKindFromExtension(path) == kKindMid ? kMediaKindMidi : kMediaKindSound;
}

QTSound::~QTSound() {
    QTMediaObject::Close();
    if (soundData) {
        UnlockMemRef(soundData);
        DisposeMemRefAndClear(&soundData);
    }
    lockedData = nullptr;
    DisposeMemRefAndClear(&midiData);
}

// Stack data goes to the MIDI or the 'snd ' builder by kind, and a sound without data is opened
// from path. The controller is made invisible, but Play and SetVolume still work through it.
int QTSound::Open(WindowWrapper *parentWrapper, int) {
    parent = parentWrapper;
    movieWindow = new QTMovieWindow(parentWrapper, this, ManagerInstance());
    if (soundData) {
        int16_t status = kind == kMediaKindMidi ? OpenMidiSoundHandle(this) : BuildSndMovie(this);
        if (status != 0) return 0;
    } else if (OpenMovieFileQT(this, path) != 0) {
        return 0;
    }
    controller = NewMovieController(movie, movieWindow->window, &controllerRect, mcNotVisible);
    return controller != nullptr;
}

void QTSound::Play() {
    GoToBeginningOfMovie(movie);
    SetVolume(volume);
    MCDoAction(controller, mcActionPlay, GetMoviePreferredRate(movie));
}

// With a low word of 16384, 65535 / 16384 is 3 in whole numbers, so a volume of 100 is sent as
// 300, held to kAudioMaxVolume. From 32768 upward the factor is 1. A low word of 0 skips the
// division, and a negative v becomes 0.
void QTSound::SetVolume(int16_t v) {
    // The movie is raised as far as the system has lowered the wave output, and held to what the output
    // takes instead of wrapping.
    DWORD wave = 0;
    int64_t sent = v;
    if (AudioGetWaveVolume(&wave) && LOWORD(wave) != 0) sent = int64_t(65535 / LOWORD(wave)) * v;
    MCDoAction(controller, mcActionSetVolume, intptr_t(std::clamp<int64_t>(sent, 0, kAudioMaxVolume)));
}

// ---- MCIMovie

MCIMovie::MCIMovie(const uint8_t *record, uint32_t size) {
    ReadMovieRecord(this, record, size);
    state |= kStateMCI;
}

MCIMovie::~MCIMovie() { MCIMovie::Close(); }

// MCIWNDM_OPEN answers 0 when the file has opened, and only then can the window be asked for the
// picture's size. The bar's height is added to the window and not to rect.
int MCIMovie::Open(WindowWrapper *parentWrapper, int) {
    parent = parentWrapper;
    mciWindow = new MCIChildWindow(parentWrapper, this, ManagerInstance());
    if (!mciWindow->window || SendMessage(mciWindow->window, MCIWNDM_OPEN, 0, LPARAM(path)) != 0) return 0;
    if (IsRectAllZero(rect)) {
        SetUpFrameBox();
        mciWindow->Move(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, false);
    }
    Resize(rect.right - rect.left,
           rect.bottom - rect.top + ((options & kOptionShowController) ? kMciBarHeight : 0));
    return 1;
}

void MCIMovie::SetUpFrameBox() {
    if (mciWindow && mciWindow->window) SendMessage(mciWindow->window, MCIWNDM_GET_SOURCE, 0, LPARAM(&rect));
    MediaManager *manager = GetMediaManager();
    CentreRectInWindow(&rect, manager ? manager->window : nullptr);
}

// A movie without its window counts as done, so nothing goes on waiting for it.
int MCIMovie::IsDone() {
    if (!mciWindow || !mciWindow->window) return 1;
    LRESULT position = SendMessage(mciWindow->window, MCIWNDM_GETPOSITION, 0, 0);
    LRESULT end = SendMessage(mciWindow->window, MCIWNDM_GETEND, 0, 0);
    int done = position >= end;
    if (done) {
        state |= kStateDone;
        if ((options & kOptionHideWhenDone) && IsWindowVisible(mciWindow->window)) Show(SW_HIDE);
    }
    return done;
}

// The seek comes first, and if it fails nothing else happens: the window is not shown and the done
// bit stays as it was.
void MCIMovie::Play() {
    if (!mciWindow || !mciWindow->window) return;
    if (SendMessage(mciWindow->window, MCI_SEEK, 0, MCIWND_START) != 0) return;
    state &= ~kStateDone;
    SendMessage(mciWindow->window, MCIWNDM_SETPALETTE, WPARAM(GetAppPalette()), 0);
    mciWindow->Show(SW_SHOWNORMAL);
    mciWindow->BringToTop();
    SendMessage(mciWindow->window, MCI_PLAY, 0, 0);
}

void MCIMovie::Close() {
    delete mciWindow;
    mciWindow = nullptr;
}

void MCIMovie::DrawIntoCard(HDC dc) {
    if ((options & kOptionDrawIntoCard) && !(state & kStateDone)) DrawFrameIntoCard(this, dc, 0, rect);
}

int16_t MCIMovie::GetVolume() {
    return mciWindow && mciWindow->window ? int16_t(SendMessage(mciWindow->window, MCIWNDM_GETVOLUME, 0, 0))
                                          : 0;
}

// The style bit means "no bar", so the flag is turned round: a nonzero flag sends 0 and clears
// MCIWNDF_NOPLAYBAR.
void MCIMovie::ShowController(int flag) {
    if (mciWindow && mciWindow->window)
        SendMessage(mciWindow->window, MCIWNDM_CHANGESTYLES, MCIWNDF_NOPLAYBAR, flag ? 0 : MCIWNDF_NOPLAYBAR);
}

void MCIMovie::Redraw() {
    if (mciWindow) mciWindow->Update();
}

void MCIMovie::Resize(int width, int height) {
    if (mciWindow) mciWindow->Resize(width, height);
}

void MCIMovie::Show(int command) {
    if (!mciWindow) return;
    mciWindow->Show(command);
    if (command == SW_HIDE) {
        MediaManager *manager = GetMediaManager();
        EraseOnCard(manager ? manager->window : nullptr, rect);
    }
}

void MCIMovie::BringToFront() {
    if (mciWindow) mciWindow->BringToTop();
}

// The picture comes from opening the file a second time through the toolbox, at the position where
// the MCI window stands. A position of 2500 becomes 2.5 times kMovieTimeScale, multiplied in 64
// bits before the division by 1000.
HBITMAP MCIMovie::GrabFrame(HDC dc, int, HPALETTE palette) {
    HPALETTE previous = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
    Movie movie = nullptr;
    HBITMAP picture = nullptr;
    if (OpenMovieFile(HostPathFromDos(path).c_str(), &movie) == kMediaOk) {
        int64_t at = 0;
        if (mciWindow && mciWindow->window)
            at = int64_t(SendMessage(mciWindow->window, MCIWNDM_GETPOSITION, 0, 0)) * kMovieTimeScale / 1000;
        picture = GetMoviePicture(movie, at, dc);
        DisposeMovie(movie);
    }
    // An MPEG picture is returned at its own size with rect untouched. For other files an empty
    // rect takes the picture's size and is centred, and DrawFrameIntoCard then draws with it.
    if (picture && FileKindFromExtension(path) != kKindMpg && FileKindFromExtension(path) != kKindMpeg) {
        if (IsRectAllZero(rect)) {
            BITMAP info{};
            GetObject(picture, sizeof info, &info);
            rect = {0, 0, info.bmWidth, info.bmHeight};
            MediaManager *manager = GetMediaManager();
            CentreRectInWindow(&rect, manager ? manager->window : nullptr);
        } else {
            picture = ScaleBitmap(dc, picture, rect.right - rect.left, rect.bottom - rect.top);
        }
    }
    if (previous) SelectPalette(dc, previous, FALSE);
    return picture;
}

// ---- QTFrameCountMovie

QTFrameCountMovie::QTFrameCountMovie(const char *moviePath) {
    // One byte is held back, so even a path that is cut off ends in the NUL that the base
    // constructor's zeroing left there.
    std::strncpy(path, moviePath ? moviePath : "", kMediaPathSize - 1);
    volume = 0;
}

int QTFrameCountMovie::Open(WindowWrapper *parentWrapper, int) {
    parent = parentWrapper;
    movieWindow = new QTMovieWindow(parentWrapper, this, ManagerInstance());
    if (OpenMovieFileQT(this, path) != 0) return 0;
    rect = GetMovieBox(movie);
    return 1;
}
