// The movie controller: draws its movie's picture at the top left of its window (scaled to the size it was
// given, or at the natural size) and, when visible, a bar of our own below it: a play and pause button at
// the left, a track with a thumb at the movie's time, and step back and forward buttons at the right. A
// click on the bar plays, pauses, steps or moves the time; with keys enabled, space plays or pauses and the
// arrow keys step. The controller redraws only when the picture or the thumb changed.
#include "platform/media/media_internal.h"

#include <algorithm>
#include <set>

namespace {

// Keeps a registry of movie controllers and turns window messages, idle ticks and direct calls
// into movie actions and redraws. Calls on an existing controller pass their handle through Find,
// which refuses one that is not in gControllers. DrawAll paints the picture, then the bar, and the
// picture index, thumb place and play state it drew stay in the record. MCIdle lets the movie run,
// compares those notes with the present state and redraws on a difference. BarRect and TrackRect
// give the same layout to drawing and to click handling, so the two must change together.
struct ControllerRecord {
    Movie movie = nullptr;
    HWND window = nullptr;
    int width = 0, height = 0; // the movie's area at the window's top left
    uint32_t flags = 0;
    bool visible = true;
    bool keys = false;
    int barHeight = kControllerBarHeight;
    HRGN clip = nullptr;
    RECT growBounds{};
    // PictureIndex answers -1 for a missing movie, so the start value is -2: even then the first
    // idle call sees a difference and draws.
    int64_t drawnPicture = -2;
    // ThumbAt gives at least 20 (a 16-pixel button plus a gap of 4), so -1 matches no real place
    // and forces a visible bar to be redrawn.
    int drawnThumb = -1;
    bool drawnPlaying = false;
};

std::set<ControllerRecord *> gControllers;

// Looks the address up in the set without following it, so null or a handle no longer in the set
// gives null rather than a read of freed memory.
ControllerRecord *Find(MovieController c) {
    auto *record = reinterpret_cast<ControllerRecord *>(c);
    return gControllers.count(record) ? record : nullptr;
}

constexpr COLORREF kBarFace = RGB(192, 192, 192), kBarShadow = RGB(128, 128, 128), kBarInk = RGB(0, 0, 0),
                   kTrackFill = RGB(255, 255, 255);
constexpr int kButtonWidth = 16;

RECT BarRect(const ControllerRecord *c) { return {0, c->height, c->width, c->height + c->barHeight}; }

RECT TrackRect(const ControllerRecord *c) {
    RECT bar = BarRect(c);
    int middle = (bar.top + bar.bottom) / 2;
    // For a width of 320 the track runs from 20 to 284. In a narrow window the right edge is held
    // one pixel past the left, so the rectangle never turns inside out.
    return {bar.left + kButtonWidth + 4, middle - 3,
            std::max(bar.left + kButtonWidth + 5, bar.right - 2 * kButtonWidth - 4), middle + 3};
}

// Gives the thumb's left edge. The span leaves out the thumb's own 6 pixels: on a track from 20 to
// 284 it is 258, so half the duration puts the thumb at 20 + 129 = 149.
int ThumbAt(const ControllerRecord *c) {
    RECT track = TrackRect(c);
    int64_t duration = GetMovieDuration(c->movie), now = GetMovieTime(c->movie);
    int span = track.right - track.left - 6;
    // Covers a movie without duration, which would divide by zero, and a track too narrow for the
    // thumb to travel.
    if (duration <= 0 || span <= 0) return track.left;
    return track.left + int(std::clamp<int64_t>(now * span / duration, 0, span));
}

// A negative rate counts as playing too.
bool Playing(const ControllerRecord *c) { return GetMovieRate(c->movie) != 0; }

void Fill(HDC dc, RECT r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void DrawBar(ControllerRecord *c, HDC dc) {
    RECT bar = BarRect(c);
    Fill(dc, bar, kBarFace);
    Fill(dc, {bar.left, bar.top, bar.right, bar.top + 1}, kBarShadow);
    HBRUSH ink = CreateSolidBrush(kBarInk);
    HGDIOBJ oldBrush = SelectObject(dc, ink);
    // Polygon outlines with the current pen; the null pen leaves just the filled shape.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    int mid = (bar.top + bar.bottom) / 2;
    if (Playing(c)) { // pause: two bars
        Fill(dc, {bar.left + 5, mid - 4, bar.left + 7, mid + 4}, kBarInk);
        Fill(dc, {bar.left + 9, mid - 4, bar.left + 11, mid + 4}, kBarInk);
    } else { // play: a triangle pointing right
        POINT tri[3] = {{bar.left + 5, mid - 5}, {bar.left + 12, mid}, {bar.left + 5, mid + 5}};
        Polygon(dc, tri, 3);
    }
    int back = bar.right - 2 * kButtonWidth, forward = bar.right - kButtonWidth;
    POINT left[3] = {{back + 11, mid - 4}, {back + 5, mid}, {back + 11, mid + 4}};
    POINT right[3] = {{forward + 5, mid - 4}, {forward + 11, mid}, {forward + 5, mid + 4}};
    Polygon(dc, left, 3);
    Polygon(dc, right, 3);
    // The old objects go back before the brush is deleted, since GDI must not delete a brush still
    // selected into a device context.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(ink);
    RECT track = TrackRect(c);
    Fill(dc, track, kBarShadow);
    Fill(dc, {track.left + 1, track.top + 1, track.right - 1, track.bottom - 1}, kTrackFill);
    int thumb = ThumbAt(c);
    Fill(dc, {thumb, track.top - 2, thumb + 6, track.bottom + 2}, kBarInk);
    // Noted for MCIdle, which redraws a visible bar when either value has changed.
    c->drawnThumb = thumb;
    c->drawnPlaying = Playing(c);
}

void DrawPicture(ControllerRecord *c, HDC dc) {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    if (c->width <= 0 || c->height <= 0 || !GetMovieFrame(c->movie, -1, &pixels, &w, &h)) return;
    BITMAPINFO info = TopDownDibInfo32(w, h);
    int destW = (c->flags & mcScaleMovieToFit) ? c->width : std::min(w, c->width);
    int destH = (c->flags & mcScaleMovieToFit) ? c->height : std::min(h, c->height);
    // Without scaling, source and target sizes are equal, so pixels map one to one and a larger
    // picture is cut: a 400-pixel width in a 320-pixel area copies 320 columns.
    int srcW = (c->flags & mcScaleMovieToFit) ? w : destW, srcH = (c->flags & mcScaleMovieToFit) ? h : destH;
    StretchDIBits(dc, 0, 0, destW, destH, 0, 0, srcW, srcH, pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

int64_t PictureIndex(ControllerRecord *c) {
    media::MovieRecord *m = media::FindMovie(c->movie);
    if (!m) return -1;
    // The picture is brought up to date first, so the index returned belongs to the movie's
    // present time.
    media::UpdatePicture(m);
    return m->pictureIndex;
}

void DrawAll(ControllerRecord *c, HDC dc) {
    // Selecting a region copies it into the device context, so the record still owns its clip and
    // can delete it later.
    if (c->clip) SelectClipRgn(dc, c->clip);
    c->drawnPicture = PictureIndex(c);
    DrawPicture(c, dc);
    if (c->visible) DrawBar(c, dc);
    if (c->clip) SelectClipRgn(dc, nullptr);
}

void Redraw(ControllerRecord *c) {
    if (!IsWindow(c->window)) return;
    HDC dc = GetDC(c->window);
    if (!dc) return;
    DrawAll(c, dc);
    ReleaseDC(c->window, dc);
}

void TogglePlay(ControllerRecord *c) {
    if (Playing(c)) {
        StopMovie(c->movie);
    } else {
        // A finished movie is wound back first; otherwise it would be started at its end, with
        // nothing left to play.
        if (IsMovieDone(c->movie)) GoToBeginningOfMovie(c->movie);
        SetMovieRate(c->movie, GetMoviePreferredRate(c->movie));
    }
}

} // namespace

namespace media {
void DisposeAllControllers() {
    // Disposing erases the record from the set, so each pass takes begin() afresh and the loop
    // ends when the set is empty.
    while (!gControllers.empty())
        DisposeMovieController(reinterpret_cast<MovieController>(*gControllers.begin()));
}
} // namespace media

MovieController NewMovieController(Movie movie, HWND window, const RECT *rect, uint32_t flags) {
    if (!IsMovie(movie)) return nullptr;
    auto *c = new ControllerRecord;
    c->movie = movie;
    c->window = window;
    c->flags = flags;
    c->visible = !(flags & mcNotVisible);
    RECT box = GetMovieBox(movie);
    // Just the rectangle's size is used, never its position, as the picture is drawn from the
    // window's origin. Without the scaling flag the movie's own box decides the size.
    if (rect && (flags & mcScaleMovieToFit)) {
        c->width = std::max(0, rect->right - rect->left);
        c->height = std::max(0, rect->bottom - rect->top);
    } else {
        c->width = box.right;
        c->height = box.bottom;
        // A movie without a picture has an empty box; taking the rectangle's width gives its bar
        // room for the buttons and track.
        if (rect && box.right == 0 && box.bottom == 0) c->width = std::max(0, rect->right - rect->left);
    }
    gControllers.insert(c);
    return reinterpret_cast<MovieController>(c);
}

// Frees the record and its clip copy. The movie is not disposed and stays with whoever holds it.
void DisposeMovieController(MovieController controller) {
    ControllerRecord *c = Find(controller);
    if (!c) return;
    if (c->clip) DeleteObject(c->clip);
    gControllers.erase(c);
    delete c;
}

bool IsMovieController(MovieController controller) { return Find(controller) != nullptr; }

// The action decides how param is read: as a number, a truth value or an address. The result is 0
// for a known action, even when a null address made it do nothing, and -1 for an unknown action or
// controller.
long MCDoAction(MovieController controller, int action, intptr_t param) {
    ControllerRecord *c = Find(controller);
    if (!c) return -1;
    switch (action) {
    case mcActionPlay: SetMovieRate(c->movie, Fixed(param)); break;
    case mcActionSetVolume: SetMovieVolume(c->movie, int16_t(std::clamp<intptr_t>(param, 0, 512))); break;
    case mcActionGetVolume:
        if (param) *reinterpret_cast<int16_t *>(param) = GetMovieVolume(c->movie);
        break;
    case mcActionStep: StepMovie(c->movie, int(param)); break;
    case mcActionSetLooping: SetMovieLooping(c->movie, param != 0); break;
    case mcActionSetGrowBoxBounds:
        if (param) c->growBounds = *reinterpret_cast<const RECT *>(param);
        break;
    case mcActionSetKeysEnabled: c->keys = param != 0; break;
    default: return -1;
    }
    return 0;
}

void MCIdle(MovieController controller) {
    ControllerRecord *c = Find(controller);
    if (!c) return;
    // The movie must advance before the comparisons below, or they would test the state of the
    // previous call.
    MoviesTask(c->movie);
    bool changed = PictureIndex(c) != c->drawnPicture;
    if (c->visible && (ThumbAt(c) != c->drawnThumb || Playing(c) != c->drawnPlaying)) changed = true;
    if (changed) Redraw(c);
}

void MCDraw(MovieController controller) {
    if (ControllerRecord *c = Find(controller)) Redraw(c);
}

void MCDrawInto(MovieController controller, HDC dc) {
    if (ControllerRecord *c = Find(controller); c && dc) DrawAll(c, dc);
}

void MCSetVisible(MovieController controller, bool visible) {
    if (ControllerRecord *c = Find(controller)) {
        c->visible = visible;
        // Makes the next idle call redraw a bar that has just been shown; while hidden, the thumb
        // is not compared.
        c->drawnThumb = -1;
    }
}

bool MCGetVisible(MovieController controller) {
    ControllerRecord *c = Find(controller);
    return c && c->visible;
}

bool MCIsPlayerEvent(MovieController controller, const MSG *msg) {
    ControllerRecord *c = Find(controller);
    if (!c || !msg) return false;
    if (msg->message == WM_TIMER || msg->message == WM_NULL) { // an idle event: the movie moves on
        MCIdle(controller);
        // False leaves the timer message to the caller's normal handling, although the movie has
        // been served.
        return false;
    }
    if (msg->message == WM_KEYDOWN && c->keys) {
        switch (msg->wParam) {
        case VK_SPACE: TogglePlay(c); break;
        case VK_LEFT: StepMovie(c->movie, -1); break;
        case VK_RIGHT: StepMovie(c->movie, 1); break;
        default: return false;
        }
        Redraw(c);
        return true;
    }
    if (msg->message != WM_LBUTTONDOWN || msg->hwnd != c->window || !c->visible) return false;
    POINT p{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
    RECT bar = BarRect(c);
    if (!PtInRect(&bar, p)) return false;
    // The right-hand buttons are tested from the edge inwards, so each test needs one bound. What
    // remains, including the gaps beside the track, sets the time.
    if (p.x < bar.left + kButtonWidth) {
        TogglePlay(c);
    } else if (p.x >= bar.right - kButtonWidth) {
        StepMovie(c->movie, 1);
    } else if (p.x >= bar.right - 2 * kButtonWidth) {
        StepMovie(c->movie, -1);
    } else {
        RECT track = TrackRect(c);
        // The same span as in ThumbAt, so a click at 149 on a track from 20 to 284 gives 129 /
        // 258, half the duration. The floor of 1 prevents division by zero.
        int span = std::max(1, int(track.right - track.left - 6));
        int64_t at = std::clamp<int64_t>(p.x - track.left, 0, span);
        SetMovieTime(c->movie, at * GetMovieDuration(c->movie) / span);
    }
    Redraw(c);
    return true;
}

RECT MCGetControllerBoundsRect(MovieController controller) {
    ControllerRecord *c = Find(controller);
    if (!c) return {0, 0, 0, 0};
    return {0, 0, c->width, c->height + (c->visible ? c->barHeight : 0)};
}

void MCSetControllerPort(MovieController controller, HWND window) {
    if (ControllerRecord *c = Find(controller)) {
        c->window = window;
        // The new window has nothing drawn on it yet, so the noted picture is forgotten and the
        // next idle call draws.
        c->drawnPicture = -2;
    }
}

void MCSetClip(MovieController controller, HRGN clip) {
    ControllerRecord *c = Find(controller);
    if (!c) return;
    if (c->clip) DeleteObject(c->clip);
    c->clip = nullptr;
    if (clip) {
        // The record keeps its own copy, so the caller's region stays the caller's. CombineRgn
        // needs an existing region as its target, hence the empty one made first.
        c->clip = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(c->clip, clip, nullptr, 5 /* RGN_COPY */);
    }
}

Movie MCGetMovie(MovieController controller) {
    ControllerRecord *c = Find(controller);
    return c ? c->movie : nullptr;
}

int MCGetBarHeight(MovieController controller) {
    ControllerRecord *c = Find(controller);
    return c ? c->barHeight : 0;
}

void MCSetBarHeight(MovieController controller, int height) {
    // A negative height becomes 0, which leaves an empty bar rectangle that no click can hit.
    if (ControllerRecord *c = Find(controller)) c->barHeight = std::max(0, height);
}
