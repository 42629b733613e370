// The media manager and its entry points. The two lists are walked with the next node saved first, because
// the walk may delete the object it stands on. Deleting an object runs its Close, which takes its windows,
// controller, movie and temporary file with it.
#include "media/media_manager.h"

#include "core/alert.h"
#include "core/files.h"
#include "core/localization.h"
#include "media/action_sounds.h"
#include "platform/memory.h"

#include <cstring>

namespace {

// Holds the program's single manager and turns host requests into calls on the movies and sounds
// it lists. A movie goes from its packed record through the movie slot to a located path, then to
// an MCI or QuickTime object that is opened, listed, drawn into the card and started; a sound is
// built, opened, listed and played. An object joins a list only after it has opened, and the list
// then owns it until a stop call, the removal of finished sounds or shutdown deletes it.
// CreateMediaManager has to run first, because the list calls work through gManager.
MediaManager *gManager = nullptr;
bool gQuickTime3 = false;

constexpr UINT kQuickTimeMissingAlert = 2357, kFindMoviePrompt = 2417, kMovieFilterFirst = 4250;
constexpr uint32_t kMovieFilterBlockSize = 264;
constexpr int kFilterStringLimit = 33;

// visit may delete the node it is given, but must leave the following node in the list, because
// next is read before the call and used after it.
template <typename Visit> void WalkList(PtrList &list, Visit visit) {
    for (PtrNode *node = list.Head(); node;) {
        PtrNode *next = node->next;
        visit(node);
        node = next;
    }
}

void DeleteNode(PtrList &list, PtrNode *node) {
    delete static_cast<MediaObject *>(node->data);
    list.Remove(node);
}

// Sounds whose end has come go.
void ReapFinishedSounds() {
    WalkList(gManager->sounds, [](PtrNode *node) {
        if (static_cast<QTSound *>(node->data)->IsDone()) DeleteNode(gManager->sounds, node);
    });
}

bool IsSoundOnlyMovie(const MediaObject *movie) { return movie->state & kStateSoundOnly; }

// The record's packed file reference (its data) into the movie slot.
bool SetMovieSlotFromRecord(const uint8_t *record, uint32_t size) {
    // A record no longer than the fixed head has no packed reference behind it; refusing it also
    // keeps the unsigned subtraction below from wrapping.
    if (!record || size <= kMovieRecordHeadSize) return false;
    MemRef ref = NewMemRef(size - kMovieRecordHeadSize);
    if (!ref) return false;
    std::memcpy(LockMemRef(ref), record + kMovieRecordHeadSize, size - kMovieRecordHeadSize);
    UnlockMemRef(ref);
    int16_t status = SetSlotFromFileRef(kMovieSlot, ref);
    DisposeMemRef(ref);
    return status == kFileOk;
}

} // namespace

MediaManager::MediaManager(HWND card, HINSTANCE programInstance)
    : WindowWrapper(card), instance(programInstance) {}

MediaManager::~MediaManager() {
    movies.RemoveAll();
    sounds.RemoveAll();
}

MediaManager *GetMediaManager() { return gManager; }
bool IsQuickTime3() { return gQuickTime3; }

int CheckQuickTimeInstalled(HWND) {
    // The movie toolbox is part of the program: it starts wherever the program runs.
    if (StartMovieToolbox() != kMediaOk) return 0;
    StopMovieToolbox();
    return 1;
}

// An existing manager is shut down first, with its movies and sounds. When the toolbox does not
// start, gManager is null again after the alert, and the media flag is set only on success.
int CreateMediaManager(HWND card, HINSTANCE instance) {
    if (gManager) DestroyMediaManager();
    gManager = new MediaManager(card, instance);
    bool started = StartMovieToolbox() == kMediaOk;
    if (started) {
        // The high half of the version is compared: 0x03000000 gives 0x0300 and counts as 3.0,
        // while 0x02500000 gives 0x0250 and does not.
        gQuickTime3 = (GetMovieToolboxVersion() >> 16) >= 0x0300;
        RegisterQTWindowClass(instance);
    } else {
        gManager->quickTimeReady = 0;
    }
    if (!gManager->quickTimeReady) {
        Alert(kQuickTimeMissingAlert);
        delete gManager;
        gManager = nullptr;
        return 0;
    }
    SetMediaFlags(GetMediaFlags() | kMediaFlagManager);
    return 1;
}

// Movies, sounds and the frame count movie are deleted before the toolbox stops, because closing
// them still disposes of toolbox controllers and movies. gManager stays set until the end, since
// the list callbacks and MediaStopMovies work through it.
void DestroyMediaManager() {
    if (!gManager) return;
    if (gManager->quickTimeReady) {
        MediaStopMovies(1, 1);
        WalkList(gManager->sounds, [](PtrNode *node) { DeleteNode(gManager->sounds, node); });
        MediaClosePreview();
        delete gManager->frameCountMovie;
        gManager->frameCountMovie = nullptr;
        StopMovieToolbox();
    }
    gManager->movies.RemoveAll();
    gManager->sounds.RemoveAll();
    delete gManager;
    gManager = nullptr;
    SetMediaFlags(GetMediaFlags() & ~kMediaFlagManager);
}

void MediaTaskAll() {
    if (!gManager) return;
    WalkList(gManager->sounds, [](PtrNode *node) { MCIdle(static_cast<QTSound *>(node->data)->controller); });
    WalkList(gManager->movies, [](PtrNode *node) {
        auto *movie = static_cast<MediaObject *>(node->data);
        if (!movie->IsMCI()) MCIdle(static_cast<QTMediaObject *>(movie)->controller);
    });
}

// A running movie with pictures does not make the answer 1. IsMovieDone is asked directly because
// the object's own IsDone would also set the done state and might hide the window.
int MediaAnyPlaying() {
    if (!gManager) return 0;
    ReapFinishedSounds();
    if (gManager->sounds.Count() > 0) return 1;
    for (PtrNode *node = gManager->movies.Head(); node; node = node->next) {
        auto *movie = static_cast<MediaObject *>(node->data);
        if (IsSoundOnlyMovie(movie) && !movie->IsMCI() &&
            !IsMovieDone(static_cast<QTMediaObject *>(movie)->movie))
            return 1;
    }
    return 0;
}

// The first movie with the id decides. An id that is not listed counts as done, and so does a
// movie with kOptionKeep even while it runs, so a caller does not wait for it.
int MediaIsMovieDone(uint16_t id) {
    if (!gManager) return 1;
    for (PtrNode *node = gManager->movies.Head(); node; node = node->next) {
        auto *movie = static_cast<MediaObject *>(node->data);
        if (movie->id != id) continue;
        if (movie->options & kOptionKeep) return 1;
        return movie->IsDone() ? 1 : 0;
    }
    return 1;
}

// Each movie reached is given time before it is asked, so a loop waiting on this call keeps it
// moving. Unlike in MediaIsMovieDone, kOptionKeep makes no difference here.
int MediaAllDone() {
    if (!gManager) return 1;
    for (PtrNode *node = gManager->movies.Head(); node; node = node->next) {
        auto *movie = static_cast<MediaObject *>(node->data);
        if (!movie->IsMCI()) MCIdle(static_cast<QTMediaObject *>(movie)->controller);
        if (!movie->IsDone()) return 0;
    }
    return 1;
}

void MediaRedrawMovies(int, int) {
    if (!gManager) return;
    WalkList(gManager->movies, [](PtrNode *node) { static_cast<MediaObject *>(node->data)->Redraw(); });
}

// The result includes the closing second NUL, which the memset has already put there. With 264
// bytes and eight strings of 33 characters, seven bring at to 7 * 34 = 238; the eighth would need
// 238 + 33 + 2 = 273 and is left out, so the result is 239.
uint32_t BuildMovieFileFilter(char *block, uint32_t size) {
    if (!block || size == 0) return 0;
    std::memset(block, 0, size);
    uint32_t at = 0;
    for (UINT id = kMovieFilterFirst; id < kMovieFilterFirst + 8; id++) {
        char text[kFilterStringLimit + 1];
        int length = LoadResString(id, text, kFilterStringLimit + 1);
        if (at + uint32_t(length) + 2 > size) break; // the list ends in a second NUL
        std::memcpy(block + at, text, size_t(length));
        at += uint32_t(length) + 1;
    }
    return at + 1;
}

// path is rewritten only when the file is found. The found file is then also in the movie slot,
// from which a newly built movie reads its path.
int FindMovieFile(char *path) {
    HGLOBAL block = GlobalAlloc(GHND, kMovieFilterBlockSize);
    if (auto *filter = static_cast<char *>(GlobalLock(block))) {
        BuildMovieFileFilter(filter, kMovieFilterBlockSize);
        GlobalUnlock(block);
    }
    OpenFileRequest request{kFindMoviePrompt, kMovieFilterFirst, "*.avi;*.mov;*.mpg;*.mpeg", kMovieSlot,
                            kKindMov};
    bool found = LocateFile(&request, kMovieSlot, true);
    if (found) CopySlotPath(kMovieSlot, kMediaPathSize, path);
    if (block) GlobalFree(block);
    return found ? 1 : 0;
}

bool UseMCIEngine(const char *path) {
    int kind = FileKindFromExtension(path);
    if (kind == kKindMpg || kind == kKindMpeg) return true;
    // An Indeo AVI plays through MCI only under Video for Windows, which this system does not load.
    return false;
}

// A listed movie with the same id and path is used again instead of being opened twice; the same
// file under another id gets a second object.
int MediaPlayMovie(const uint8_t *record, uint32_t size, uint16_t id, HDC dc, int play) {
    if (!gManager) return 0;
    if (!SetMovieSlotFromRecord(record, size)) return 0;
    char path[kMediaPathSize];
    CopySlotPath(kMovieSlot, kMediaPathSize, path);
    if (!FindMovieFile(path)) return 0;
    MediaObject *movie = nullptr;
    for (PtrNode *node = gManager->movies.Head(); node && !movie; node = node->next) {
        auto *listed = static_cast<MediaObject *>(node->data);
        if (listed->id == id && std::strcmp(listed->path, path) == 0) movie = listed;
    }
    if (!movie) {
        if (UseMCIEngine(path))
            movie = new MCIMovie(record, size);
        else
            movie = new QTMovie(record, size);
        movie->id = id;
        // Until AddTail succeeds the new movie belongs to this call, so a failed open or add
        // deletes it, along with whatever Open had made.
        if (!movie->Open(gManager, 0) || !gManager->movies.AddTail(movie)) {
            delete movie;
            return 0;
        }
    }
    // Drawing comes before Play: DrawIntoCard skips a movie marked done, so a finished one that is
    // used again is not drawn, although Play may then clear the mark.
    if (dc) movie->DrawIntoCard(dc);
    if (play) movie->Play();
    return 1;
}

void MediaMovieCommand(int command) {
    if (!gManager || !gManager->movies.Head()) return;
    auto *first = static_cast<MediaObject *>(gManager->movies.Head()->data);
    if (first->IsMCI()) return;
    auto *movie = static_cast<QTMediaObject *>(first);
    if (!movie->controller) return;
    switch (command) {
    case 1: MCDoAction(movie->controller, mcActionPlay, GetMoviePreferredRate(movie->movie)); break;
    case 2: MCDoAction(movie->controller, mcActionPlay, 0); break;
    case 3: MCDoAction(movie->controller, mcActionStep, 1); break;
    case 4: MCDoAction(movie->controller, mcActionStep, -1); break;
    case 5:
        GoToBeginningOfMovie(movie->movie);
        MCDoAction(movie->controller, mcActionPlay, 0);
        break;
    default: break;
    }
}

// Without all, a sound-only movie with kOptionKeep is spared while it still plays; once it has
// ended it goes with the rest.
void MediaStopMovies(int erase, int all) {
    if (!gManager) return;
    WalkList(gManager->movies, [erase, all](PtrNode *node) {
        auto *movie = static_cast<MediaObject *>(node->data);
        if (IsSoundOnlyMovie(movie) && (movie->options & kOptionKeep) && !all && !movie->IsMCI() &&
            !IsMovieDone(static_cast<QTMediaObject *>(movie)->movie))
            return;
        if (erase && !movie->IsMCI() && gManager->window)
            InvalidateRect(gManager->window, &movie->rect, TRUE);
        DeleteNode(gManager->movies, node);
    });
}

int MediaShowMovies() {
    if (!gManager) return 16;
    // The card's own paint stays due: validating the card here would drop the repaint that a palette
    // realised on arrival asks for, and leave the card in the old palette's colours.
    WalkList(gManager->movies, [](PtrNode *node) { static_cast<MediaObject *>(node->data)->Show(SW_SHOW); });
    return 0;
}

// A stop name ends the call with nothing new played. Otherwise the new sound belongs to this call
// until it is both open and listed, and is deleted if either fails.
void MediaPlaySound(HWND, int, int fromStack, MemRef sound, int16_t volume, uint32_t options) {
    if (!gManager) return;
    ReapFinishedSounds();
    QTSound *object = nullptr;
    if (fromStack) {
        if (IsStopSoundsName(sound)) return;
        object = new QTSound(sound, options, volume);
    } else {
        object = new QTSound(options, volume);
    }
    if (object->Open(gManager, 1) && gManager->sounds.AddTail(object)) {
        object->Play();
        return;
    }
    delete object;
}

// Sound-only movies are stopped too, although they are in the other list. Without all, a kept one
// is spared even after it has ended, unlike in MediaStopMovies.
void MediaStopSounds(int all) {
    if (!gManager) return;
    WalkList(gManager->sounds, [all](PtrNode *node) {
        if (!all && static_cast<QTSound *>(node->data)->keep) return;
        DeleteNode(gManager->sounds, node);
    });
    WalkList(gManager->movies, [all](PtrNode *node) {
        auto *movie = static_cast<MediaObject *>(node->data);
        if (!IsSoundOnlyMovie(movie) || (!all && (movie->options & kOptionKeep))) return;
        DeleteNode(gManager->movies, node);
    });
}

// The movie is found by its child window's handle. IsDone is called for its effect, hiding the
// window at the end; a looping movie at its end is then started again, and Play shows it once
// more.
void MediaMCINotify(HWND mciWindow) {
    if (!gManager) return;
    WalkList(gManager->movies, [mciWindow](PtrNode *node) {
        auto *movie = static_cast<MediaObject *>(node->data);
        if (!movie->IsMCI()) return;
        auto *mci = static_cast<MCIMovie *>(movie);
        if (!mci->mciWindow || mci->mciWindow->window != mciWindow) return;
        if (mci->options & kOptionHideWhenDone) mci->IsDone();
        if ((mci->options & kOptionLoop) &&
            SendMessage(mciWindow, MCIWNDM_GETPOSITION, 0, 0) >= SendMessage(mciWindow, MCIWNDM_GETEND, 0, 0))
            mci->Play();
    });
}

int MediaShowPreview(HWND, int, const char *, int, int) { return -1; }

void MediaClosePreview() {
    if (gManager) gManager->preview = nullptr;
}

uint32_t CountManagedMovies() { return gManager ? gManager->movies.Count() : 0; }
uint32_t CountManagedSounds() { return gManager ? gManager->sounds.Count() : 0; }

MediaObject *GetManagedMovie(uint32_t index) {
    if (!gManager) return nullptr;
    PtrNode *node = gManager->movies.Head();
    while (node && index--) node = node->next;
    return node ? static_cast<MediaObject *>(node->data) : nullptr;
}

QTSound *GetManagedSound(uint32_t index) {
    if (!gManager) return nullptr;
    PtrNode *node = gManager->sounds.Head();
    while (node && index--) node = node->next;
    return node ? static_cast<QTSound *>(node->data) : nullptr;
}
