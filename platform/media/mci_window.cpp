// The MCI window: a child window class of its own that holds one movie and its controller (a 26-pixel bar
// unless MCIWNDF_NOPLAYBAR), answers the MCI window messages, runs a timer while it plays and tells its
// parent when it stops. It plays through the same movie engine as every other movie.
#include "platform/media/media_internal.h"

#include "platform/files/files.h"

#include <algorithm>

namespace {

constexpr const char *kMciWindowClass = "MCIWndClass";
constexpr uintptr_t kPlayTimer = 1;
constexpr UINT kPlayTimerMilliseconds = 40;
constexpr LRESULT kMciNotOpen = 263; // "the device is not open"

// One record per window, made in WM_CREATE, kept in the window's user data and deleted in
// WM_DESTROY. The movie can stop by itself at its end, so playing holds the last state this window
// acted on, not the engine's rate.
struct MciWindow {
    DWORD style = 0;
    Movie movie = nullptr;
    MovieController controller = nullptr;
    bool playing = false;
};

MciWindow *From(HWND window) {
    return reinterpret_cast<MciWindow *>(GetWindowLongPtr(window, GWLP_USERDATA));
}

// The controller goes before the movie it was made on. Clearing playing here posts no stop notice
// to the parent.
void Close(MciWindow *w) {
    DisposeMovieController(w->controller);
    DisposeMovie(w->movie);
    w->controller = nullptr;
    w->movie = nullptr;
    w->playing = false;
}

// Multiplies before dividing to keep fractions of a second: 900 units at 600 per second give 1500
// ms.
LRESULT Milliseconds(int64_t movieTime) { return LRESULT(movieTime * 1000 / kMovieTimeScale); }

// Callers check playing first, so one stop gives one notice. The notice is posted, not sent, so
// the parent handles it after the current message has returned.
void Stopped(HWND window, MciWindow *w) {
    w->playing = false;
    KillTimer(window, kPlayTimer);
    if (w->style & MCIWNDF_NOTIFYMODE)
        if (HWND parent = GetParent(window))
            PostMessage(parent, MCIWNDM_NOTIFYMODE, WPARAM(window), MCI_MODE_STOP);
}

LRESULT Open(HWND window, MciWindow *w, const char *path) {
    // The old movie is released before the path is looked at, so a failed open leaves the window
    // empty.
    Close(w);
    if (!path) return kMciNotOpen;
    std::string host = HostPathFromDos(path);
    if (OpenMovieFile(host.c_str(), &w->movie) != kMediaOk) return kMciNotOpen;
    RECT box = GetMovieBox(w->movie);
    w->controller = NewMovieController(w->movie, window, &box, mcTopLeftMovie);
    MCSetBarHeight(w->controller, kMciBarHeight);
    MCSetVisible(w->controller, !(w->style & MCIWNDF_NOPLAYBAR));
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}

LRESULT CALLBACK_MciWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MciWindow *w = From(window);
    switch (message) {
    case WM_CREATE: {
        auto *created = reinterpret_cast<const CREATESTRUCT *>(lParam);
        auto *record = new MciWindow;
        record->style = created ? created->style : 0;
        SetWindowLongPtr(window, GWLP_USERDATA, intptr_t(record));
        return 0;
    }
    case WM_DESTROY:
        if (w) {
            Close(w);
            delete w;
            // Messages that arrive after this find a null record and go to DefWindowProc.
            SetWindowLongPtr(window, GWLP_USERDATA, 0);
        }
        KillTimer(window, kPlayTimer);
        return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    // Claims the erase as done, so the background is not filled before each picture.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (w && w->controller) MCDrawInto(w->controller, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_TIMER:
        if (w && wParam == kPlayTimer && w->controller) {
            // Idling comes first: it runs the movie's task, which drops the rate to 0 at the end.
            // The time stays at the duration, so IsMovieDone still reports the end afterwards.
            MCIdle(w->controller);
            if (w->playing && IsMovieDone(w->movie)) Stopped(window, w);
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_KEYDOWN:
        if (w && w->controller) {
            MSG msg{window, message, wParam, lParam, 0, {}};
            if (MCIsPlayerEvent(w->controller, &msg)) {
                // The controller may have started or stopped the movie itself, so its rate is
                // compared with playing to bring the timer and the parent's notice into step.
                bool nowPlaying = GetMovieRate(w->movie) != 0;
                if (nowPlaying && !w->playing) {
                    w->playing = true;
                    SetTimer(window, kPlayTimer, kPlayTimerMilliseconds, nullptr);
                } else if (!nowPlaying && w->playing) {
                    Stopped(window, w);
                }
            }
        }
        return 0;
    }
    // The cases below use the record without testing it, so this check must stay ahead of them.
    if (!w) return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case MCIWNDM_OPEN: return Open(window, w, reinterpret_cast<const char *>(lParam));
    case MCIWNDM_GETPOSITION: return w->movie ? Milliseconds(GetMovieTime(w->movie)) : 0;
    case MCIWNDM_GETEND: return w->movie ? Milliseconds(GetMovieDuration(w->movie)) : 0;
    case MCIWNDM_GET_SOURCE:
        if (auto *rect = reinterpret_cast<RECT *>(lParam)) *rect = w->movie ? GetMovieBox(w->movie) : RECT{};
        return 0;
    case MCIWNDM_SETVOLUME:
        // Maps 1000 to the engine's full volume of 256, and the 2000 limit to 512. Division rounds
        // down, so 999 is stored as 255 and reads back as 996.
        if (w->movie) SetMovieVolume(w->movie, int16_t(std::clamp<LPARAM>(lParam, 0, 2000) * 256 / 1000));
        return 0;
    case MCIWNDM_GETVOLUME: return w->movie ? LRESULT(GetMovieVolume(w->movie)) * 1000 / 256 : 0;
    case MCIWNDM_SETPALETTE: return 0;
    case MCIWNDM_CHANGESTYLES:
        // Only bits set in the wParam mask change: style 0x0102 with mask 0x0002 and lParam 0
        // becomes 0x0100, which shows the bar again.
        w->style = (w->style & ~DWORD(wParam)) | (DWORD(lParam) & DWORD(wParam));
        if (w->controller) MCSetVisible(w->controller, !(w->style & MCIWNDF_NOPLAYBAR));
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case MCI_SEEK:
        if (!w->movie) return kMciNotOpen;
        // The negative markers must be tested before the conversion from milliseconds, where 1500
        // becomes 900 units. Seeking leaves the rate alone, so a playing movie plays on from the
        // new place.
        if (lParam == MCIWND_START)
            GoToBeginningOfMovie(w->movie);
        else if (lParam == MCIWND_END)
            SetMovieTime(w->movie, GetMovieDuration(w->movie));
        else
            SetMovieTime(w->movie, int64_t(lParam) * kMovieTimeScale / 1000);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case MCI_PLAY:
        if (!w->movie) return kMciNotOpen;
        // Without the rewind, a movie standing at its end would be found done again on the next
        // timer tick.
        if (IsMovieDone(w->movie)) GoToBeginningOfMovie(w->movie);
        StartMovie(w->movie);
        w->playing = true;
        // Setting the same timer id again replaces the running timer, so repeated plays do not add
        // timers.
        SetTimer(window, kPlayTimer, kPlayTimerMilliseconds, nullptr);
        return 0;
    case MCI_STOP:
        if (!w->movie) return kMciNotOpen;
        StopMovie(w->movie);
        // Stopping a movie that is not playing succeeds without a notice.
        if (w->playing) Stopped(window, w);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

HWND MCIWndCreate(HWND parent, HINSTANCE instance, DWORD style, const char *file) {
    // Set only when registration succeeds, so a failure is tried again on the next call.
    static bool registered = false;
    if (!registered) {
        WNDCLASS wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.wndProc = CALLBACK_MciWndProc;
        wc.instance = instance;
        wc.backgroundColor = 0x000000;
        wc.className = kMciWindowClass;
        registered = RegisterClass(&wc) != 0;
    }
    // The MCIWNDF flags travel in the window style and reach the record through WM_CREATE. The
    // window starts with no size, so the caller has to size it.
    HWND window = CreateWindowEx(0, kMciWindowClass, "", style | WS_CHILD, 0, 0, 0, 0, parent, nullptr,
                                 instance, nullptr);
    // The reply is dropped: a file that fails to open still yields a window, which can be sent
    // MCIWNDM_OPEN later.
    if (window && file && *file) SendMessage(window, MCIWNDM_OPEN, 0, LPARAM(file));
    return window;
}
