// Window wrappers, the movie window and its procedure, the MCI window owner, the pooled pointer list and the
// rectangle helpers. The movie window procedure takes its object from the window's user data, which is empty
// until the window is made and again while it goes away, so every message copes without one.
#include "media/window_wrappers.h"

#include "display/buttons.h"
#include "media/media_hooks.h"
#include "media/media_objects.h"
#include "platform/media/media.h"

#include <algorithm>
#include <cstdlib>

// ---- WindowWrapper

WindowWrapper::WindowWrapper(HWND w) : window(w) {
    // A wrapper built here keeps ownsWindow_ false, so the window outlives it. The client
    // rectangle starts at (0, 0), so rect holds the window's size rather than its place in the
    // parent.
    if (window) {
        RECT client{};
        GetClientRect(window, &client);
        rect = client;
    }
}

WindowWrapper::~WindowWrapper() {
    // A derived owner's destructor runs first and leaves window null, so this step cannot destroy
    // the same window twice.
    if (ownsWindow_) DestroyWindowNow();
}

void WindowWrapper::Resize(int width, int height) { Move(rect.left, rect.top, width, height, true); }

void WindowWrapper::DestroyWindowNow() {
    if (!window) return;
    ::DestroyWindow(window);
    // With the handle cleared, a second call returns early and the other methods take their
    // no-window path.
    window = nullptr;
}

void WindowWrapper::Show(int command) {
    if (window) ShowWindow(window, command);
}

void WindowWrapper::Move(int x, int y, int width, int height, bool repaint) {
    if (!window) return;
    // rect keeps edges while MoveWindow takes a size: x 10, y 20, width 100, height 50 is stored
    // as {10, 20, 110, 70}.
    rect = {x, y, x + width, y + height};
    MoveWindow(window, x, y, width, height, repaint);
}

void WindowWrapper::SetPosition(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (window) SetWindowPos(window, insertAfter, x, y, cx, cy, flags);
}

void WindowWrapper::BringToTop() {
    // The two flags make the zero position and size ignored, so only the stacking order changes.
    if (window) SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

intptr_t WindowWrapper::GetLong(int index) const { return window ? GetWindowLongPtr(window, index) : 0; }

void WindowWrapper::SetUserData(intptr_t value) {
    if (window) SetWindowLongPtr(window, GWLP_USERDATA, value);
}

HWND WindowWrapper::Port() const { return window; }

void WindowWrapper::InvalidateAll() {
    if (window) InvalidateRect(window, nullptr, TRUE);
}

void WindowWrapper::Invalidate(const RECT *r, bool erase) {
    if (window) InvalidateRect(window, r, erase);
}

void WindowWrapper::Update() {
    if (window) UpdateWindow(window);
}

RECT WindowWrapper::ClientRect() const {
    RECT client{0, 0, 0, 0};
    if (window) GetClientRect(window, &client);
    return client;
}

HDC WindowWrapper::GetDC() { return window ? ::GetDC(window) : nullptr; }

void WindowWrapper::ReleaseDC(HDC dc) {
    // Each context taken with GetDC must come back through here while window is still the same
    // handle.
    if (window && dc) ::ReleaseDC(window, dc);
}

HWND WindowWrapper::Parent() const { return window ? GetParent(window) : nullptr; }

bool WindowWrapper::SameWindow(const WindowWrapper &other) const { return window == other.window; }

void WindowWrapper::ScreenToClientPoint(POINT *point) const {
    if (window && point) ScreenToClient(window, point);
}

void WindowWrapper::Fill(HDC dc, const RECT &r, HBRUSH brush) {
    if (window && dc) FillRect(dc, &r, brush);
}

// ---- the movie window

namespace {

// Goes up for each movie window and never down, because it supplies child ids: after three windows
// are made and two destroyed it is still 3.
int gMovieWindowCount = 0;
constexpr uintptr_t kMovieIdleTimer = 1;
constexpr UINT kMovieIdleMilliseconds = 40;

// A point of window's client area in the card window's client coordinates.
POINT MapToWindow(HWND from, HWND to, POINT p) {
    // Goes through screen coordinates, so neither window has to be the other's parent. p is a
    // copy, and the caller's point stays as it was.
    ClientToScreen(from, &p);
    ScreenToClient(to, &p);
    return p;
}

bool IsMouseMessage(UINT message) { return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST; }

} // namespace

bool RegisterQTWindowClass(HINSTANCE instance) {
    WNDCLASS wc;
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    wc.wndProc = QTMovieWndProc;
    wc.windowExtraBytes = 4;
    wc.instance = instance;
    wc.backgroundColor = 0xFFFFFF; // the white stock brush
    wc.className = kQTWindowClass;
    RegisterClass(&wc); // a manager made again in the same run finds the class standing
    return true;
}

int GetMovieWindowCount() { return gMovieWindowCount; }

LRESULT QTMovieWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto *object = reinterpret_cast<QTMediaObject *>(GetWindowLongPtr(window, GWLP_USERDATA));
    if (object && object->controller) {
        // The answer is dropped. The call is made for what the object does while checking, and it
        // repeats on every message, timer ticks included, until kStateDone is set.
        if (!(object->state & kStateDone)) object->IsDone();
        if (object->kind == kMediaKindSound) {
            // A sound with a controller gets its time here and leaves at once, so the painting and
            // click forwarding below are for movies.
            MCIdle(object->controller);
            return DefWindowProc(window, message, wParam, lParam);
        }
        MSG event{window, message, wParam, lParam, 0, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}};
        HWND card = object->CardWindow();
        if (object->kind == kMediaKindMovie && object->clip && IsMouseMessage(message)) {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // The clip region marks where the movie is not covered by card items, in the movie
            // window's client coordinates. Mouse messages inside it go to the controller, those
            // outside it to the card.
            if (PtInRegion(object->clip, p.x, p.y)) {
                if (!(object->state & kStateCtyp))
                    if (auto cursor = GetMediaHooks().setToolCursor) cursor();
                // A nonzero answer means the controller used the event. Otherwise the message goes
                // on to the switch below.
                if (MCIsPlayerEvent(object->controller, &event)) return 0;
            } else if (card) {
                // A card item covers this point: the click belongs to the card.
                POINT q = MapToWindow(window, card, p);
                // The point is packed again in the card's coordinates: with the movie's client
                // area at (100, 50) in the card, (10, 20) arrives as (110, 70). SendMessage
                // returns only after the card has handled it, so the cursor is set last.
                SendMessage(card, message, wParam, MAKELPARAM(q.x, q.y));
                if (auto cursor = GetMediaHooks().setToolCursor) cursor(); // the card's own cursor
                return 1;
            }
        } else if (MCIsPlayerEvent(object->controller, &event)) {
            // Movies without a clip region come this way, as do messages that are not from the
            // mouse, so the controller sees timer ticks and paints before the cases below.
            return 0;
        }
    }
    switch (message) {
    case WM_CREATE: return 0; // the window is its own port
    // Messages that still arrive after this one find no object and take the plain path.
    case WM_DESTROY: SetWindowLongPtr(window, GWLP_USERDATA, 0); return 0;
    // Claims the background is already erased, so no white is painted between frames.
    case WM_ERASEBKGND: return 1;
    // The tick has done its work by reaching the controller above.
    case WM_TIMER: return 0;
    case WM_PAINT: {
        // BeginPaint and EndPaint run even without an object, because they validate the window.
        // Without them Windows would keep sending WM_PAINT.
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        if (object && object->controller) MCDrawInto(object->controller, ps.hdc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_MOUSEMOVE:
        // When clicks stay with the movie, or there is no object, the card gets no move message,
        // so the rollover button is reset from here instead.
        if (!object || (object->options & kOptionKeepClicks)) {
            ResetRolloverButton();
        } else if (HWND card = object->CardWindow()) {
            POINT q = MapToWindow(window, card, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            SendMessage(card, WM_MOUSEMOVE, wParam, MAKELPARAM(q.x, q.y));
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (object && !(object->options & kOptionKeepClicks))
            if (HWND card = object->CardWindow()) {
                POINT q = MapToWindow(window, card, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                SendMessage(card, WM_LBUTTONDOWN, wParam, MAKELPARAM(q.x, q.y));
            }
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

QTMovieWindow::QTMovieWindow(WindowWrapper *parent, QTMediaObject *object, HINSTANCE instance) {
    rect = object ? object->rect : RECT{};
    HWND parentWindow = parent ? parent->window : nullptr;
    // Without WS_VISIBLE the window starts hidden and needs a later Show. The counter is raised
    // before use, which makes the first child id 1, and it stays raised even if creation fails.
    window = CreateWindowEx(0, kQTWindowClass, "", WS_CHILD | WS_CLIPSIBLINGS, rect.left, rect.top,
                            rect.right - rect.left, rect.bottom - rect.top, parentWindow,
                            reinterpret_cast<HMENU>(intptr_t(++gMovieWindowCount)), instance, nullptr);
    if (window) {
        // The object is linked only after creation, so WM_CREATE and the other messages sent
        // meanwhile run without one. It is in place before the timer starts ticking.
        SetUserData(intptr_t(object));
        // The window's idle events: each gives the movie its time, so it plays on between other messages.
        SetTimer(window, kMovieIdleTimer, kMovieIdleMilliseconds, nullptr);
    }
}

QTMovieWindow::~QTMovieWindow() {
    // The order matters: ticks stop, then the object is unlinked, then the window goes. Messages
    // sent during destruction therefore cannot reach an object that is being torn down.
    if (window) KillTimer(window, kMovieIdleTimer);
    SetUserData(0);
    DestroyWindowNow();
}

void QTMovieWindow::Resize(int width, int height) {
    if (!window) return;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    MoveWindow(window, rect.left, rect.top, width, height, TRUE);
}

void QTMovieWindow::SetRectangle(const RECT &r, bool repaint) {
    if (!window) return;
    rect = r;
    MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
}

// ---- the MCI window owner

MCIChildWindow::MCIChildWindow(WindowWrapper *parent, MediaObject *object, HINSTANCE instance) {
    rect = object ? object->rect : RECT{};
    DWORD style = WS_CHILD | MCIWNDF_NOERRORDLG | MCIWNDF_NOTIFYMODE | MCIWNDF_NOMENU;
    // The play bar is left out unless the options ask for a controller. A null object keeps it.
    if (object && !(object->options & kOptionShowController)) style |= MCIWNDF_NOPLAYBAR;
    window = MCIWndCreate(parent ? parent->window : nullptr, instance, style, nullptr);
    // An all-zero rect means no place was given, so the window keeps the size it was created with.
    if (window && !IsRectAllZero(rect))
        MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

MCIChildWindow::~MCIChildWindow() {
    // The window is asked to close itself, and SendMessage waits until it has. Clearing the handle
    // then leaves the base destructor nothing to do.
    if (window) SendMessage(window, WM_CLOSE, 0, 0);
    window = nullptr;
}

void MCIChildWindow::Resize(int width, int height) { Move(rect.left, rect.top, width, height, true); }

// ---- PtrList

namespace {
struct BlockHead {
    BlockHead *next;
};
// The nodes start right behind the link word, in the same allocation.
PtrNode *NodesOf(BlockHead *block) { return reinterpret_cast<PtrNode *>(block + 1); }
} // namespace

void PtrList::Init(uint32_t blockSize) {
    RemoveAll();
    // A size of 0 becomes 1, so a fresh block always yields at least one node. RemoveAll has
    // already run, so nodes handed out earlier are no longer valid.
    blockSize_ = blockSize ? blockSize : 1;
}

PtrNode *PtrList::TakeFreeNode() {
    if (!free_) {
        void *memory = std::malloc(sizeof(BlockHead) + sizeof(PtrNode) * blockSize_);
        if (!memory) return nullptr;
        auto *block = static_cast<BlockHead *>(memory);
        block->next = static_cast<BlockHead *>(blocks_);
        blocks_ = block;
        PtrNode *nodes = NodesOf(block);
        // Each node is pushed on the front of the free list, so the last is handed out first:
        // nodes[9] in a block of 10.
        for (uint32_t i = 0; i < blockSize_; i++) {
            nodes[i].next = free_;
            free_ = &nodes[i];
        }
    }
    PtrNode *node = free_;
    free_ = node->next;
    return node;
}

PtrNode *PtrList::AddTail(void *data) {
    PtrNode *node = TakeFreeNode();
    // When memory fails the list is unchanged, since nothing has been linked yet.
    if (!node) return nullptr;
    node->data = data;
    node->next = nullptr;
    node->previous = tail_;
    if (tail_)
        tail_->next = node;
    else
        head_ = node;
    tail_ = node;
    count_++;
    return node;
}

void PtrList::Remove(PtrNode *node) {
    // node must still be linked in this list. A count of zero means the blocks are already freed,
    // so the node is not touched.
    if (!node || count_ == 0) return;
    if (node->previous)
        node->previous->next = node->next;
    else
        head_ = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        tail_ = node->previous;
    // This overwrites node->next, so a loop that removes while walking must read the next node
    // first. The following AddTail reuses this node.
    node->next = free_;
    free_ = node;
    if (--count_ == 0) RemoveAll();
}

void PtrList::RemoveAll() {
    auto *block = static_cast<BlockHead *>(blocks_);
    while (block) {
        // The link lives inside the block, so it is read before the block is freed.
        BlockHead *next = block->next;
        std::free(block);
        block = next;
    }
    blocks_ = nullptr;
    // These pointers all led into the freed blocks. blockSize_ is kept, and the list can be filled
    // again at once.
    head_ = tail_ = free_ = nullptr;
    count_ = 0;
}

uint32_t PtrList::BlockCount() const {
    uint32_t n = 0;
    for (auto *b = static_cast<BlockHead *>(blocks_); b; b = b->next) n++;
    return n;
}

// ---- rectangles

bool IsRectAllZero(const RECT &r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

MacRect RectToMacRect(const RECT &r) {
    return {int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)};
}

MacRect RectToMacRectAtOrigin(const RECT &r) {
    RECT moved = r;
    // {10, 20, 110, 70} becomes {0, 0, 100, 50}, so only the size reaches the Mac rectangle.
    OffsetRect(&moved, -r.left, -r.top);
    return RectToMacRect(moved);
}

MacPoint PointToMacPoint(POINT p) { return {int16_t(p.y), int16_t(p.x)}; }

// Narrowing to 16 bits first keeps a negative x out of the high half: (-1, 2) packs to 0x0002FFFF.
uint32_t PackPoint(POINT p) { return uint32_t(uint16_t(p.x)) | uint32_t(uint16_t(p.y)) << 16; }

void InflateMediaRect(RECT *r, int dx, int dy) {
    // Both sides move, so the width changes by twice dx. Negative values shrink the rectangle.
    r->left -= dx;
    r->top -= dy;
    r->right += dx;
    r->bottom += dy;
}

void OffsetMediaRect(RECT *r, int dx, int dy) {
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
}

void CentreRectInWindow(RECT *r, HWND window) {
    RECT client{0, 0, 0, 0};
    if (window) GetClientRect(window, &client);
    int width = r->right - r->left, height = r->bottom - r->top;
    // A 100 by 50 rectangle in a 400 by 300 client lands at (150, 125). One wider than the client
    // gets a negative left and hangs over equally on both sides.
    r->left = (client.right - width - client.left) / 2;
    r->top = (client.bottom - client.top - height) / 2;
    r->right = r->left + width;
    r->bottom = r->top + height;
}

void FitRectInWindow(RECT *r, HWND window, int mode) {
    RECT client{0, 0, 0, 0};
    if (window) GetClientRect(window, &client);
    RECT band = client;
    if (mode == 1) {
        // Mode 1 keeps a margin, larger at top and bottom: a 640 by 480 client gives the band {4,
        // 16, 636, 460}, 632 by 444.
        InflateMediaRect(&band, -4, -4);
        band.top += 12;
        band.bottom -= 16;
    }
    int availableWidth = band.right - band.left, availableHeight = band.bottom - band.top;
    int width = r->right - r->left, height = r->bottom - r->top;
    if (width > availableWidth || height > availableHeight) {
        // The smaller ratio fits both directions and keeps the proportions, and max avoids
        // dividing by zero. In the 632 by 444 band, 1264 by 444 scales by 0.5 to 632 by 222. A
        // rectangle that already fits is never enlarged.
        double scale = std::min(double(availableWidth) / std::max(width, 1),
                                double(availableHeight) / std::max(height, 1));
        width = int(width * scale);
        height = int(height * scale);
    }
    r->left = client.left + (client.right - client.left - width) / 2;
    // Height is centred in the band rather than the client: 222 in the band above gives top 16 +
    // 111 = 127.
    r->top = band.top + (availableHeight - height) / 2;
    r->right = r->left + width;
    r->bottom = r->top + height;
}

void MoveRectToWindowBottom(RECT *r, HWND window) {
    RECT client{0, 0, 0, 0};
    if (window) GetClientRect(window, &client);
    // Taken before bottom changes, so the height survives: 16 high in a 480 client ends with top
    // 464 and bottom 480.
    int height = r->bottom - r->top;
    r->left = 0;
    r->bottom = client.bottom - client.top;
    r->top = r->bottom - height;
}
