// Window classes and windows: registration by name, creation and destruction with the host's message order
// (WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE; WM_DESTROY parent first, WM_NCDESTROY children first), geometry,
// text, extra bytes, focus, activation and capture, the default procedures (window, MDI frame, MDI client and
// child) and painting into the per-window framebuffer.
#include "platform/window/window_internal.h"

#include "platform/display.h"
#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace win {
namespace {

// Registration order. Windows share the class record they were created from, so a change made with
// SetClassLongPtr through one window shows in the other windows of that class.
std::vector<std::shared_ptr<WindowClassRecord>> g_classes;
// Owns the records, keyed by handle value. A WindowRecord pointer lives only until its entry is
// erased, and a window procedure may destroy windows, so code that goes on after SendMessage looks
// the record up again instead of keeping the old pointer.
std::unordered_map<uintptr_t, std::unique_ptr<WindowRecord>> g_windows;
// Creation order, in step with g_windows: a handle is added and removed in both together. The
// WM_PAINT search in TakeMessage and FindWindow use the record of a listed handle without a null
// check, so a handle left behind here would crash them.
std::vector<HWND> g_windowOrder;
// Handles are counted tokens, not addresses: 0x10000, 0x10004, 0x10008 and so on. ResetWindows
// leaves the counter alone, so a handle kept from before a reset finds nothing instead of a newer
// window.
uintptr_t g_nextToken = 0x10000;
// These may still hold the handle of a window that is gone, so the getters check it against
// g_windows before handing it out.
HWND g_focus = nullptr, g_active = nullptr, g_capture = nullptr;
// While this is null, BeginPaint hands out a null device context.
HDC (*g_dcProvider)(HWND) = nullptr;
bool g_builtinsRegistered = false;

bool EqualNoCase(const std::string &a, const char *b) { return b && EqualIgnoringCase(a, b); }

// Names match without regard to case, and a null name matches no class.
std::shared_ptr<WindowClassRecord> FindClass(const char *name) {
    for (auto &c : g_classes)
        if (EqualNoCase(c->name, name)) return c;
    return nullptr;
}

void RegisterBuiltins() {
    if (g_builtinsRegistered) return;
    // Set before the call below, because RegisterClass itself starts with RegisterBuiltins and
    // would otherwise recurse without end.
    g_builtinsRegistered = true;
    WNDCLASS mdi;
    mdi.wndProc = MdiClientProc;
    mdi.backgroundColor = 0x808080; // the application-workspace colour
    mdi.className = "MDIClient";
    RegisterClass(&mdi);
}

// Here size counts the terminating zero and the result does not: "window" into a buffer of 5
// stores "wind" and a zero and returns 4.
int CopyText(const std::string &text, char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    int n = std::min<int>(int(text.size()), size - 1);
    std::memcpy(buffer, text.data(), size_t(n));
    buffer[n] = 0;
    return n;
}

// Extra bytes of a class or window: a pointer-sized value at a byte offset, only wholly inside them.
bool ReadExtraBytes(const std::vector<uint8_t> &extra, int index, intptr_t *value) {
    // With 8-byte pointers and 16 extra bytes, index 8 passes (8 + 8 = 16) and index 9 fails. The
    // value is copied with memcpy because the index need not be aligned.
    if (index < 0 || size_t(index) + sizeof(intptr_t) > extra.size()) return false;
    std::memcpy(value, extra.data() + index, sizeof *value);
    return true;
}

bool WriteExtraBytes(std::vector<uint8_t> &extra, int index, intptr_t value) {
    // A refused index leaves the bytes untouched, and the callers turn false into a result of 0.
    if (index < 0 || size_t(index) + sizeof(intptr_t) > extra.size()) return false;
    std::memcpy(extra.data() + index, &value, sizeof value);
    return true;
}

bool RectEmpty(const RECT &r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT &a, const RECT &b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet give an inverted result: 0..10 and 20..30 across give left 20,
    // right 10. It becomes all zeros so that loops and unions never see negative sizes.
    if (RectEmpty(r)) r = RECT{0, 0, 0, 0};
    return r;
}

// WM_MOVE tells where the client area starts: inside a child's border, below a top-level window's menu bar.
LPARAM ClientOriginParam(const WindowRecord *r) {
    // The border and the menu bar exclude each other: BorderOf is 0 for a top-level window and
    // MenuBarHeightOf is 0 for any other.
    return MAKELPARAM(r->rect.left + BorderOf(r), r->rect.top + BorderOf(r) + MenuBarHeightOf(r));
}

void SendSizeAndMove(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return;
    // Size and origin are read before the first message, since the WM_SIZE handler may destroy the
    // window and leave r dangling. In that case the second SendMessage finds no record and does
    // nothing.
    int w = r->clientWidth, h = r->clientHeight;
    LPARAM origin = ClientOriginParam(r);
    SendMessage(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w, h));
    SendMessage(window, WM_MOVE, 0, origin);
}

// A child shows only while its parents do; an owned top-level window (a dialog) shows whether or not its
// owner does, as the end screen over the hidden frame.
bool AncestorsVisible(const WindowRecord *r) {
    while (r) {
        if (!r->visible) return false;
        // Stopping here keeps the climb from going on to the owner of an owned window, whose
        // parent field is set as well.
        if (IsTopLevel(r)) return true;
        r = FindWindowRecord(r->parent);
    }
    return true;
}

// First of the two passes of DestroyWindow: it sends WM_DESTROY from the parent down and frees
// nothing, so a handler can still reach its parent and the children left. FreeRecord does the
// second pass.
void DestroyTree(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return;
    SendMessage(window, WM_DESTROY, 0, 0);
    r = FindWindowRecord(window);
    if (!r) return;
    // A copy, because handlers may create or destroy children while the loop runs.
    std::vector<HWND> children = r->children;
    for (HWND child : children) {
        WindowRecord *c = FindWindowRecord(child);
        if (c && !c->destroying) {
            // Marks the child before its handler runs, so that a DestroyWindow on it from there
            // returns at once instead of freeing it in the middle of this walk.
            c->destroying = true;
            DestroyTree(child);
        }
    }
}

// An MDI client closes up behind a child that went, however it went: the ids stay firstChildId,
// firstChildId + 1 ..., and when the active child went the newest one left becomes active and is told so.
void ForgetMdiChild(HWND client, HWND child) {
    WindowRecord *r = FindWindowRecord(client);
    // A client that is itself being destroyed is left alone; activating one child after another
    // while they all go would only send messages to dying windows.
    if (!r || r->proc != MdiClientProc || r->destroying) return;
    // With a first id of 100 and children 100, 101 and 102, losing the middle one turns 102 into
    // 101. MdiClientProc takes the next id from the number of children, so a gap would make it
    // hand out an id already in use.
    UINT id = r->mdiFirstChildId;
    for (HWND c : r->children)
        if (WindowRecord *record = FindWindowRecord(c)) record->id = int(id++);
    if (r->mdiActive != child) return;
    // Cleared first, so that the activation below finds no previous child and sends nothing to the
    // one that has gone.
    r->mdiActive = nullptr;
    if (!r->children.empty()) SendMessage(client, WM_MDIACTIVATE, WPARAM(r->children.back()), 0);
}

// Second pass of the destruction. Recursing before sending gives WM_NCDESTROY children first, and
// the record can still be found while its own handler runs.
void FreeRecord(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return;
    // A copy, because each recursive call removes its window from this record's children.
    std::vector<HWND> children = r->children;
    for (HWND child : children) FreeRecord(child);
    r = FindWindowRecord(window);
    if (!r) return;
    SendMessage(window, WM_NCDESTROY, 0, 0);
    r = FindWindowRecord(window);
    if (!r) return;
    ForgetWindowTimers(window);
    // The window owns its menus, so they go with it.
    if (r->menu) DestroyMenu(r->menu);
    if (r->systemMenu) DestroyMenu(r->systemMenu);
    // Kept in a local because r is freed by the erase below and ForgetMdiChild still needs the
    // parent.
    HWND parent = r->parent;
    if (WindowRecord *p = FindWindowRecord(parent)) {
        auto &siblings = p->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    DestroyWidgets(r);
    g_windowOrder.erase(std::remove(g_windowOrder.begin(), g_windowOrder.end(), window), g_windowOrder.end());
    g_windows.erase(uintptr_t(window));
    // Comes last, when the child is out of its parent's list, so that the renumbering and the
    // choice of a new active child see only the children that remain.
    ForgetMdiChild(parent, window);
}

// Climbs the parent links whatever the style, so an owned dialog counts as a descendant of its
// owner. The climb ends at a null parent, since no record has the key 0.
bool IsSelfOrDescendant(HWND window, HWND ancestor) {
    for (WindowRecord *r = FindWindowRecord(window); r; r = FindWindowRecord(r->parent))
        if (r->handle == ancestor) return true;
    return false;
}

} // namespace

bool AncestorsAndSelfVisible(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    return r && AncestorsVisible(r);
}

// Returns null for a null, unknown or destroyed handle. The pointer belongs to g_windows and must
// not be kept across a call that can run a window procedure.
WindowRecord *FindWindowRecord(HWND window) {
    auto it = g_windows.find(uintptr_t(window));
    return it == g_windows.end() ? nullptr : it->second.get();
}

const std::vector<HWND> &AllWindows() { return g_windowOrder; }

// A window with a parent but without WS_CHILD is an owned top-level window, and its rectangle is
// in screen coordinates. The style is read on each call, so a changed WS_CHILD bit changes the
// answer.
bool IsTopLevel(const WindowRecord *record) {
    return record->parent == nullptr || !(record->style & WS_CHILD);
}

int MenuBarHeightOf(const WindowRecord *record) {
    return IsTopLevel(record) && record->menu ? GetSystemMetrics(SM_CYMENU) : 0;
}

int BorderOf(const WindowRecord *record) {
    return !IsTopLevel(record) && (record->style & WS_BORDER) ? 1 : 0;
}

uint32_t BackgroundPixel(const WindowRecord *record) {
    // Swaps the red and blue bytes, since class colours keep red in the low byte and pixels keep
    // it in bits 16 to 23: 0x332211 becomes 0x112233. A negative colour means the class has no
    // background, and the pixels start out white.
    int32_t c = record->windowClass->info.backgroundColor;
    if (c < 0) return 0xFFFFFF;
    return ((uint32_t(c) & 0xFF) << 16) | (uint32_t(c) & 0xFF00) | ((uint32_t(c) >> 16) & 0xFF);
}

// The pixels are made at first use. An empty vector therefore means nothing has been drawn yet,
// which ResizeFramebuffer relies on.
void MakeFramebuffer(WindowRecord *record) {
    if (record->pixels.empty())
        record->pixels.assign(size_t(record->clientWidth) * size_t(record->clientHeight),
                              BackgroundPixel(record));
}

void FillFramebuffer(WindowRecord *record, const RECT &rect, uint32_t color) {
    MakeFramebuffer(record);
    // Clipping keeps the row arithmetic inside the buffer. In a window 100 pixels wide, row 2 from
    // column 5 starts at index 205.
    RECT r = Intersect(rect, RECT{0, 0, record->clientWidth, record->clientHeight});
    for (int y = r.top; y < r.bottom; y++)
        std::fill_n(record->pixels.begin() + size_t(y) * size_t(record->clientWidth) + r.left,
                    r.right - r.left, color);
    MarkFramebufferDrawn(record->handle, r);
}

// Records that an area of the pixels changed: it grows the box that FlushWindow presents and,
// unless keepsSource is set, takes the area out of the columns still covered by the kept source.
void MarkFramebufferDrawn(HWND window, const RECT &area, bool keepsSource) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return;
    RECT a = Intersect(area, RECT{0, 0, r->clientWidth, r->clientHeight});
    if (RectEmpty(a)) return;
    // what is left of each row's kept columns is the longer side of the drawing
    if (!keepsSource && !r->source.rows.empty())
        for (int y = a.top; y < a.bottom; y++) {
            // One half-open range of columns per row, so a drawing in its middle can leave only
            // one side.
            auto &[from, to] = r->source.rows[size_t(y)];
            if (from >= to || a.right <= from || a.left >= to) continue;
            // With columns 0 to 100 kept, a drawing over 30 to 50 leaves 30 on the left and 50 on
            // the right, so the row keeps 50 to 100. A drawing over 60 to 80 keeps 0 to 60. One
            // that covers the whole range ends with from >= to, which counts as empty.
            if (a.left - from >= to - a.right)
                to = std::min(to, int(a.left));
            else
                from = std::max(from, int(a.right));
        }
    // A single bounding box: two small drawings in opposite corners make the whole area between
    // them count as drawn.
    r->drawn = RectEmpty(r->drawn)
                   ? a
                   : RECT{std::min(a.left, r->drawn.left), std::min(a.top, r->drawn.top),
                          std::max(a.right, r->drawn.right), std::max(a.bottom, r->drawn.bottom)};
}

// Returns the window's kept source for the given lookup table, starting it afresh when the size,
// bits or table differ. The caller must pass 256 entries. The result points into the window's
// record and lives no longer than that.
FramebufferSource *FramebufferSourceFor(HWND window, const uint32_t *lookup, uint32_t bits) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r || r->clientWidth <= 0 || r->clientHeight <= 0) return nullptr;
    FramebufferSource &k = r->source;
    size_t pixels = size_t(r->clientWidth) * size_t(r->clientHeight);
    // The size test on the kept table matters for a new source: std::equal over an empty range
    // would be true.
    bool same = k.indices.size() == pixels && k.bits == bits && k.lookup.size() == 256 &&
                std::equal(k.lookup.begin(), k.lookup.end(), lookup);
    if (!same) {
        k.indices.resize(pixels);
        // Empty ranges state that no column is valid yet, so whatever resize left in the indices
        // does not count.
        k.rows.assign(size_t(r->clientHeight), {0, 0});
        k.lookup.assign(lookup, lookup + 256);
        k.bits = bits;
    }
    return &k;
}

// Gives the pixels without marking them drawn, so a caller that writes through the pointer must
// call MarkFramebufferDrawn itself. The pointer holds until the window is resized or destroyed,
// and stride counts pixels, not bytes.
bool PeekWindowFramebuffer(HWND window, WindowFramebuffer *framebuffer) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r || !framebuffer) return false;
    MakeFramebuffer(r);
    framebuffer->pixels = r->pixels.data();
    framebuffer->width = r->clientWidth;
    framebuffer->height = r->clientHeight;
    framebuffer->stride = r->clientWidth;
    return true;
}

void ResizeFramebuffer(WindowRecord *record, int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == record->clientWidth && height == record->clientHeight) return;
    if (record->pixels.empty()) { // nothing drawn yet: the pixels are made at the size the window has then
        record->clientWidth = width;
        record->clientHeight = height;
        // The invalid area shrinks with the window, so that a later WM_PAINT does not name pixels
        // outside it.
        record->update = Intersect(record->update, RECT{0, 0, width, height});
        record->drawn = RECT{0, 0, width, height};
        return;
    }
    // The old picture stays at the top left and new space gets the background colour. Going from
    // 100x50 to 80x60 copies 80 columns of 50 rows and leaves 10 background rows at the bottom.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), BackgroundPixel(record));
    int w = std::min(width, record->clientWidth), h = std::min(height, record->clientHeight);
    for (int y = 0; y < h; y++)
        std::copy_n(record->pixels.begin() + size_t(y) * size_t(record->clientWidth), w,
                    pixels.begin() + size_t(y) * size_t(width));
    record->pixels.swap(pixels);
    record->clientWidth = width;
    record->clientHeight = height;
    record->update = Intersect(record->update, RECT{0, 0, width, height});
    // The whole window counts as drawn, so the next FlushWindow presents all of it at its new
    // size.
    record->drawn = RECT{0, 0, width, height};
    // The kept indices were laid out for the old width and height and no longer match the pixels.
    record->source = FramebufferSource{};
}

void UpdateClientSize(WindowRecord *record) {
    // Derives the client area from the outer rectangle: a bordered child of 200x100 gets 198x98.
    // The result can be negative for a tiny window, and ResizeFramebuffer raises it to 0.
    int border = BorderOf(record);
    int width = record->rect.right - record->rect.left - 2 * border;
    int height = record->rect.bottom - record->rect.top - 2 * border - MenuBarHeightOf(record);
    ResizeFramebuffer(record, width, height);
}

void SetDcProvider(HDC (*provider)(HWND)) { g_dcProvider = provider; }

// Drops everything at once without sending WM_DESTROY or WM_NCDESTROY itself. Widgets go newest
// window first while the records still exist.
void ResetWindows() {
    g_focus = g_active = g_capture = nullptr;
    std::vector<HWND> order = g_windowOrder;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        WindowRecord *r = FindWindowRecord(*it);
        if (!r) continue;
        if (IsTopLevel(r)) DestroyWidgets(r);
    }
    g_windows.clear();
    g_windowOrder.clear();
    g_classes.clear();
    // The built-in class went with the others, so the next RegisterClass or CreateWindowEx must
    // register it again.
    g_builtinsRegistered = false;
}

void NotifyFocusFromWidget(HWND window) {
    // SetFocus stores g_focus before it moves the widget focus, so a report of that same change
    // coming back stops here instead of going round again.
    if (FindWindowRecord(window) && g_focus != window) SetFocus(window);
}

} // namespace win

using namespace win;

WORD RegisterClass(const WNDCLASS *windowClass) {
    // Registered before the program's own classes, so MDIClient gets 0xC001 and the first class of
    // the program 0xC002, and a program class of that name is refused as a duplicate.
    RegisterBuiltins();
    if (!windowClass || !windowClass->className || !*windowClass->className || !windowClass->wndProc)
        return 0;
    if (FindClass(windowClass->className)) return 0; // the host refuses a second class of the same name
    auto record = std::make_shared<WindowClassRecord>();
    record->name = windowClass->className;
    record->info = *windowClass;
    // The name was copied above; the caller's pointer may not outlive this call.
    record->info.className = nullptr;
    // A negative byte count is taken as 0, here and for the window's extra bytes.
    record->classExtra.assign(size_t(std::max(windowClass->classExtraBytes, 0)), 0);
    g_classes.push_back(record);
    return WORD(0xC000 + g_classes.size());
}

BOOL UnregisterClass(const char *className, HINSTANCE) {
    auto c = FindClass(className);
    if (!c) return FALSE;
    for (HWND w : g_windowOrder)
        if (WindowRecord *r = FindWindowRecord(w); r && r->windowClass == c) return FALSE; // still in use
    g_classes.erase(std::remove(g_classes.begin(), g_classes.end(), c), g_classes.end());
    return TRUE;
}

uintptr_t GetClassLongPtr(HWND window, int index) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return 0;
    if (index == GCL_HCURSOR) return uintptr_t(r->windowClass->info.cursor);
    if (index == GCL_STYLE) return r->windowClass->info.style;
    intptr_t v = 0;
    ReadExtraBytes(r->windowClass->classExtra, index, &v);
    return uintptr_t(v);
}

uintptr_t SetClassLongPtr(HWND window, int index, uintptr_t value) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return 0;
    // Read before the write, which replaces it. A result of 0 can therefore mean an old value of
    // 0, an unknown window or an index outside the extra bytes.
    uintptr_t old = GetClassLongPtr(window, index);
    if (index == GCL_HCURSOR)
        r->windowClass->info.cursor = HCURSOR(value);
    else if (index == GCL_STYLE)
        r->windowClass->info.style = UINT(value);
    else if (!WriteExtraBytes(r->windowClass->classExtra, index, intptr_t(value)))
        return 0;
    return old;
}

int GetClassName(HWND window, char *buffer, int size) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return 0;
    return CopyText(r->windowClass->name, buffer, size);
}

// Builds the record, enters it in the tables, makes the widgets and only then sends the creation
// messages. Returns null when the class or parent is unknown, a handler refuses, or the window is
// gone by the end.
HWND CreateWindowEx(DWORD exStyle, const char *className, const char *title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance, void *param) {
    RegisterBuiltins();
    auto windowClass = FindClass(className);
    if (!windowClass) return nullptr;
    WindowRecord *parentRecord = FindWindowRecord(parent);
    if (parent && !parentRecord) return nullptr;
    // A child needs a living parent; an owned or free top-level window may do without one.
    if ((style & WS_CHILD) && !parentRecord) return nullptr;

    auto record = std::make_unique<WindowRecord>();
    HWND handle = HWND(g_nextToken);
    g_nextToken += 4;
    record->handle = handle;
    record->windowClass = windowClass;
    record->proc = windowClass->info.wndProc;
    record->parent = parent;
    record->style = style;
    record->exStyle = exStyle;
    record->instance = instance;
    record->title = title ? title : "";
    record->extra.assign(size_t(std::max(windowClass->info.windowExtraBytes, 0)), 0);
    // The menuOrId argument has two meanings: the control id for a child, a menu handle for any
    // other window.
    bool child = (style & WS_CHILD) != 0;
    if (child)
        record->id = int(uintptr_t(menuOrId));
    else if (menuOrId && IsMenu(menuOrId))
        record->menu = menuOrId;
    // A default x sets y too, whatever y was given. A top-level window with both defaults gets the
    // rectangle 64, 64, 704, 544.
    if (x == CW_USEDEFAULT) x = y = child ? 0 : 64;
    if (width == CW_USEDEFAULT) {
        width = child ? 0 : 640;
        height = child ? 0 : 480;
    }
    record->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    WindowRecord *raw = record.get();
    // Must come before any message, because SendMessage finds the procedure through this table.
    g_windows[uintptr_t(handle)] = std::move(record);
    g_windowOrder.push_back(handle);
    if (parentRecord) parentRecord->children.push_back(handle);
    // The client size must be known before the widgets are made and before a handler asks for it.
    UpdateClientSize(raw);
    CreateWidgets(raw);
    if (raw->menu) RebuildMenuBar(raw);

    // The members run height before width and y before x. The sizes are those after the defaults
    // were filled in, while menu, title and class name are the caller's own values.
    CREATESTRUCT cs{param, instance, menuOrId, parent, height, width, y, x, style, title, className, exStyle};
    // A 0 from WM_NCCREATE or a -1 from WM_CREATE cancels the window. DefWindowProc answers
    // WM_NCCREATE with TRUE, so a procedure that handles it without passing it on must do the
    // same.
    if (!SendMessage(handle, WM_NCCREATE, 0, LPARAM(&cs)) ||
        SendMessage(handle, WM_CREATE, 0, LPARAM(&cs)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    raw = FindWindowRecord(handle);
    if (!raw) return nullptr;
    // TakeMessage gives no WM_PAINT to a window until this is set, so painting cannot come from
    // the queue before WM_CREATE has returned.
    raw->created = true;
    SendSizeAndMove(handle);
    if ((style & WS_VISIBLE) && FindWindowRecord(handle)) {
        // The style was stored as the caller gave it. The bit is taken off so that a WM_SHOWWINDOW
        // handler reads the window as still hidden; ShowWindow puts it back afterwards.
        if (WindowRecord *r = FindWindowRecord(handle)) r->style &= ~WS_VISIBLE;
        ShowWindow(handle, SW_SHOW);
    }
    return FindWindowRecord(handle) ? handle : nullptr;
}

// Takes capture, focus and activation away first, hides the window, then destroys in two passes:
// WM_DESTROY through the whole tree, then WM_NCDESTROY and freeing from the leaves up.
BOOL DestroyWindow(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return FALSE;
    // A handler that destroys its window again during the destruction gets success and starts
    // nothing new.
    if (r->destroying) return TRUE;
    r->destroying = true;
    if (g_capture && IsSelfOrDescendant(g_capture, window)) ReleaseCapture();
    if (g_focus && IsSelfOrDescendant(g_focus, window)) {
        HWND old = g_focus;
        // Cleared before the message, so that GetFocus in the WM_KILLFOCUS handler no longer
        // returns the dying window.
        g_focus = nullptr;
        SendMessage(old, WM_KILLFOCUS, 0, 0);
    }
    if (g_active == window) g_active = nullptr;
    if ((r = FindWindowRecord(window)) && r->visible) ShowWindow(window, SW_HIDE);
    DestroyTree(window);
    FreeRecord(window);
    return TRUE;
}

BOOL IsWindow(HWND window) { return FindWindowRecord(window) != nullptr; }

BOOL IsWindowVisible(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    return r && AncestorsVisible(r);
}

BOOL IsIconic(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    return r && r->iconic;
}

BOOL IsChild(HWND parent, HWND window) { return window != parent && IsSelfOrDescendant(window, parent); }

BOOL ShowWindow(HWND window, int command) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return FALSE;
    bool wasVisible = r->visible;
    bool show = command != SW_HIDE;
    // Sent only on a change and before the flag moves, so the handler still sees the old state.
    if (show != wasVisible) SendMessage(window, WM_SHOWWINDOW, show, 0);
    if (!(r = FindWindowRecord(window))) return wasVisible;
    r->visible = show;
    if (show)
        r->style |= WS_VISIBLE;
    else
        r->style &= ~WS_VISIBLE;
    // A minimised window stays so through a plain SW_SHOW; SW_RESTORE, SW_SHOWNORMAL and SW_HIDE
    // clear the flag.
    r->iconic = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE ||
                (r->iconic && command != SW_RESTORE && command != SW_SHOWNORMAL && show);
    ShowWidgets(r, command);
    if (show && !wasVisible) InvalidateRect(window, nullptr, TRUE);
    bool activate = show && IsTopLevel(r) && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                    command != SW_SHOWMINNOACTIVE && command != SW_MINIMIZE;
    // This sends WM_ACTIVATE, whose handler may destroy the window, so r is not used after it.
    if (activate) SetActiveWindow(window);
    if (!show && g_active == window) g_active = nullptr;
    return wasVisible;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return FALSE;
    bool wasDisabled = !r->enabled;
    r->enabled = enable != 0;
    if (enable)
        r->style &= ~WS_DISABLED;
    else
        r->style |= WS_DISABLED;
    // The state did not change, so no WM_ENABLE is sent: enabling an enabled window compares false
    // with false and returns here.
    if (wasDisabled == !enable) return wasDisabled;
    SendMessage(window, WM_ENABLE, enable, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    return r && r->enabled;
}

// The unnamed second parameter, the window to be placed behind, is ignored: this call does not
// change the stacking.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return FALSE;
    WINDOWPOS pos{window, nullptr, x, y, width, height, flags};
    // The handler of WM_WINDOWPOSCHANGING should see the real geometry, so values the flags tell
    // to ignore are replaced by the current ones.
    if (flags & SWP_NOMOVE) {
        pos.x = r->rect.left;
        pos.y = r->rect.top;
    }
    if (flags & SWP_NOSIZE) {
        pos.cx = r->rect.right - r->rect.left;
        pos.cy = r->rect.bottom - r->rect.top;
    }
    SendMessage(window, WM_WINDOWPOSCHANGING, 0, LPARAM(&pos));
    if (!(r = FindWindowRecord(window))) return FALSE;
    RECT old = r->rect;
    // Built from pos and not from the arguments, because the handler may have changed pos, for
    // example to hold a minimum size.
    r->rect = RECT{pos.x, pos.y, pos.x + std::max(pos.cx, 0), pos.y + std::max(pos.cy, 0)};
    int oldW = r->clientWidth, oldH = r->clientHeight;
    UpdateClientSize(r);
    ApplyGeometryToWidgets(r);
    bool moved = old.left != r->rect.left || old.top != r->rect.top;
    // Compares client sizes, not outer ones, since WM_SIZE reports the client area.
    bool sized = oldW != r->clientWidth || oldH != r->clientHeight;
    SendMessage(window, WM_WINDOWPOSCHANGED, 0, LPARAM(&pos));
    if (!(r = FindWindowRecord(window))) return TRUE;
    if (sized) {
        SendMessage(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r->clientWidth, r->clientHeight));
        if ((r = FindWindowRecord(window)) && !(flags & SWP_NOREDRAW) &&
            (r->windowClass->info.style & (CS_HREDRAW | CS_VREDRAW)))
            InvalidateRect(window, nullptr, TRUE);
        else if (r && !(flags & SWP_NOREDRAW)) {
            // the uncovered strips need painting
            InvalidateRect(window, nullptr, FALSE);
        }
    }
    if (moved && (r = FindWindowRecord(window))) SendMessage(window, WM_MOVE, 0, ClientOriginParam(r));
    // Showing comes after the geometry messages. SW_SHOWNA is the form that does not activate the
    // window.
    if (flags & SWP_SHOWWINDOW) ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND window, RECT *rect) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r || !rect) return FALSE;
    *rect = r->rect;
    if (!IsTopLevel(r)) {
        // A child's rectangle is relative to its parent's client area. With that area at 100, 120
        // on the screen, a child at 10, 10, 60, 40 gives 110, 130, 160, 160.
        POINT origin{0, 0};
        ClientToScreen(r->parent, &origin);
        rect->left += origin.x;
        rect->right += origin.x;
        rect->top += origin.y;
        rect->bottom += origin.y;
    }
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT *rect) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r || !rect) return FALSE;
    *rect = RECT{0, 0, r->clientWidth, r->clientHeight};
    return TRUE;
}

static POINT ClientOriginOnScreen(WindowRecord *r) {
    POINT p{0, 0};
    while (r) {
        p.x += r->rect.left + BorderOf(r);
        p.y += r->rect.top + BorderOf(r) + MenuBarHeightOf(r);
        // A top-level window is already in screen coordinates, so an owner's position must not be
        // added. For a bordered child at x 10 in a frame at x 64 the sum is 10 + 1 + 64 = 75.
        if (IsTopLevel(r)) break;
        r = FindWindowRecord(r->parent);
    }
    return p;
}

BOOL ClientToScreen(HWND window, POINT *point) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r || !point) return FALSE;
    POINT o = ClientOriginOnScreen(r);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT *point) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r || !point) return FALSE;
    POINT o = ClientOriginOnScreen(r);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

HWND GetParent(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    return r ? r->parent : nullptr;
}

HWND GetTopLevelWindow(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    while (r && !IsTopLevel(r)) r = FindWindowRecord(r->parent);
    return r ? r->handle : nullptr;
}

int GetDlgCtrlID(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    return r ? r->id : 0;
}

HWND GetDlgItem(HWND parent, int id) {
    WindowRecord *p = FindWindowRecord(parent);
    if (!p) return nullptr;
    // Looks at direct children only; when ids repeat, the one created first wins.
    for (HWND child : p->children)
        if (WindowRecord *c = FindWindowRecord(child); c && c->id == id) return child;
    return nullptr;
}

BOOL SetWindowText(HWND window, const char *text) {
    // Goes through the window procedure, so a window can keep its text in its own way;
    // DefWindowProc stores it in the record and updates the widget.
    return SendMessage(window, WM_SETTEXT, 0, LPARAM(text ? text : "")) != 0;
}

int GetWindowText(HWND window, char *buffer, int size) {
    if (!FindWindowRecord(window) || !buffer || size <= 0) return 0;
    // Leaves a valid empty string when the procedure does not answer WM_GETTEXT.
    buffer[0] = 0;
    return int(SendMessage(window, WM_GETTEXT, WPARAM(size), LPARAM(buffer)));
}

intptr_t GetWindowLongPtr(HWND window, int index) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return 0;
    switch (index) {
    case GWLP_WNDPROC: return intptr_t(r->proc);
    case GWLP_HINSTANCE: return intptr_t(r->instance);
    case GWLP_ID: return r->id;
    case GWL_STYLE: return intptr_t(r->style);
    case GWL_EXSTYLE: return intptr_t(r->exStyle);
    case GWLP_USERDATA: return r->userData;
    }
    // Any other index is a byte offset into the window's extra bytes, and one that does not fit
    // reads as 0.
    intptr_t v = 0;
    ReadExtraBytes(r->extra, index, &v);
    return v;
}

intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return 0;
    intptr_t old = GetWindowLongPtr(window, index);
    switch (index) {
    case GWLP_WNDPROC:
        // A null procedure is ignored, yet the current one is still returned.
        if (value) r->proc = WNDPROC(value);
        return old;
    case GWLP_HINSTANCE: r->instance = HINSTANCE(value); return old;
    case GWLP_ID: r->id = int(value); return old;
    // Stores the bits and nothing more: visible and enabled are separate fields, set by ShowWindow
    // and EnableWindow.
    case GWL_STYLE: r->style = DWORD(value); return old;
    case GWL_EXSTYLE: r->exStyle = DWORD(value); return old;
    case GWLP_USERDATA: r->userData = value; return old;
    }
    return WriteExtraBytes(r->extra, index, value) ? old : 0;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
    if (!callback) return FALSE;
    // A copy, because the callback may create or destroy windows. Those destroyed meanwhile are
    // skipped by the lookup, and new ones are not visited.
    std::vector<HWND> order = g_windowOrder;
    for (HWND w : order) {
        WindowRecord *r = FindWindowRecord(w);
        if (r && IsTopLevel(r) && !callback(w, lParam)) return FALSE;
    }
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam) {
    if (!callback) return FALSE;
    std::vector<HWND> order = g_windowOrder;
    for (HWND w : order)
        if (FindWindowRecord(w) && IsChild(parent, w) && !callback(w, lParam)) return FALSE;
    return TRUE;
}

// A null class name or title matches any window; the oldest top-level match is returned.
HWND FindWindow(const char *className, const char *title) {
    for (HWND w : g_windowOrder) {
        WindowRecord *r = FindWindowRecord(w);
        if (!IsTopLevel(r)) continue;
        if (className && !EqualNoCase(r->windowClass->name, className)) continue;
        if (title && !EqualNoCase(r->title, title)) continue;
        return w;
    }
    return nullptr;
}

LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return 0;
    switch (message) {
    case WM_NCCREATE: {
        auto *cs = reinterpret_cast<const CREATESTRUCT *>(lParam);
        if (cs && cs->name) r->title = cs->name;
        return TRUE;
    }
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint sends WM_ERASEBKGND when an erase is due and clears the invalid area, so even
        // a window without its own painting shows its background.
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // The 0 tells BeginPaint that the background was not drawn, which it passes on in
        // paint->erase.
        if (r->windowClass->info.backgroundColor < 0) return 0;
        {
            RECT all{0, 0, r->clientWidth, r->clientHeight};
            // During BeginPaint the window is still invalid, so only the update area is filled; a
            // WM_ERASEBKGND sent at another time fills the whole client area.
            FillFramebuffer(r, r->invalid ? r->update : all, BackgroundPixel(r));
        }
        return 1;
    case WM_SETTEXT:
        r->title = lParam ? reinterpret_cast<const char *>(lParam) : "";
        SyncWidgetTitle(r);
        return TRUE;
    case WM_GETTEXT: return CopyText(r->title, reinterpret_cast<char *>(lParam), int(wParam));
    case WM_GETTEXTLENGTH: return LRESULT(r->title.size());
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command, so 0xF063 is handled as 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessage(window, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); return 0;
        case SC_RESTORE: ShowWindow(window, SW_RESTORE); return 0;
        case SC_MAXIMIZE: ShowWindow(window, SW_SHOWMAXIMIZED); return 0;
        }
        return 0;
    case WM_ACTIVATE:
        // This is how the keyboard follows activation: SetActiveWindow sends 1 to the new window,
        // which takes the focus here unless it is minimised.
        if (LOWORD(wParam) != 0 && !r->iconic) SetFocus(window);
        return 0;
    case WM_MOUSEACTIVATE: return 1; // activate
    case WM_NCHITTEST: return HTCLIENT;
    case WM_SETCURSOR: {
        // The parent is asked first, and through its own default handling its parents too. If one
        // answers TRUE, the shape is settled and this window's class cursor is not used.
        if (!IsTopLevel(r))
            if (HWND parent = GetParent(window); parent && SendMessage(parent, WM_SETCURSOR, wParam, lParam))
                return TRUE;
        HCURSOR cursor = r->windowClass->info.cursor;
        if (LOWORD(uintptr_t(lParam)) != HTCLIENT || !cursor) return FALSE;
        SetCursor(cursor);
        return TRUE;
    }
    }
    return 0;
}

LRESULT DefFrameProc(HWND frame, HWND mdiClient, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        // The client fills the frame. A frame that keeps room for a toolbar must place the client
        // itself and not pass WM_SIZE here.
        if (IsWindow(mdiClient))
            MoveWindow(mdiClient, 0, 0, LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)), TRUE);
        return 0;
    case WM_SETFOCUS:
        if (IsWindow(mdiClient)) {
            HWND active = HWND(SendMessage(mdiClient, WM_MDIGETACTIVE, 0, 0));
            SetFocus(active ? active : mdiClient);
        }
        return 0;
    case WM_COMMAND:
        if (IsWindow(mdiClient)) {
            WindowRecord *client = FindWindowRecord(mdiClient);
            UINT id = LOWORD(wParam);
            // Commands from the first child id upwards pick a child: with a first id of 100,
            // command 101 activates the second one. A first id of 0 means none was given, and an
            // id without a child goes on to DefWindowProc.
            if (client->mdiFirstChildId && id >= client->mdiFirstChildId) {
                for (HWND child : client->children)
                    if (WindowRecord *c = FindWindowRecord(child); c && UINT(c->id) == id) {
                        SendMessage(mdiClient, WM_MDIACTIVATE, WPARAM(child), 0);
                        return 0;
                    }
            }
        }
        return DefWindowProc(frame, message, wParam, lParam);
    }
    return DefWindowProc(frame, message, wParam, lParam);
}

LRESULT DefMDIChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        HWND client = GetParent(window);
        // The close goes through the client, which can then be told of it by its own message;
        // without a client the window is destroyed directly.
        if (IsWindow(client))
            SendMessage(client, WM_MDIDESTROY, WPARAM(window), 0);
        else
            DestroyWindow(window);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

namespace win {

LRESULT MdiClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return 0;
    switch (message) {
    case WM_CREATE: {
        auto *cs = reinterpret_cast<const CREATESTRUCT *>(lParam);
        auto *ccs = cs ? static_cast<const CLIENTCREATESTRUCT *>(cs->createParams) : nullptr;
        if (ccs) r->mdiFirstChildId = ccs->firstChildId;
        return 0;
    }
    case WM_MDICREATE: {
        auto *mcs = reinterpret_cast<const MDICREATESTRUCT *>(lParam);
        if (!mcs) return 0;
        // With children 100 to 102 the next id is 103. This holds because ForgetMdiChild closes
        // gaps in the numbering.
        UINT id = r->mdiFirstChildId + UINT(r->children.size());
        // The MDICREATESTRUCT itself becomes the creation parameter, so the child's WM_CREATE
        // handler can reach the caller's data through it.
        HWND child = CreateWindowEx(0, mcs->className, mcs->title, mcs->style | WS_CHILD, mcs->x, mcs->y,
                                    mcs->cx, mcs->cy, window, HMENU(uintptr_t(id)), mcs->owner,
                                    const_cast<MDICREATESTRUCT *>(mcs));
        if (!child) return 0;
        if ((r = FindWindowRecord(window))) SendMessage(window, WM_MDIACTIVATE, WPARAM(child), 0);
        ShowWindow(child, SW_SHOW);
        return LRESULT(child);
    }
    case WM_MDIACTIVATE: {
        HWND child = HWND(wParam);
        // Repeating the activation of the active child sends nothing, which also ends any back and
        // forth between the handlers.
        if (!IsChild(window, child) || r->mdiActive == child) return 0;
        HWND old = r->mdiActive;
        // Stored before the messages, so that WM_MDIGETACTIVE already answers with the new child.
        r->mdiActive = child;
        // Both children get the same pair, the one losing and the one gaining activation, and tell
        // their part by comparing their own handle with it.
        if (old) SendMessage(old, WM_MDIACTIVATE, WPARAM(old), LPARAM(child));
        SendMessage(child, WM_MDIACTIVATE, WPARAM(old), LPARAM(child));
        // The keyboard follows the active child when it was in the frame, the client or the child left.
        HWND focus = GetFocus();
        // The last test has the client as the window and the focus as the ancestor: it is true
        // when the focus is on the client itself or on a window above it.
        if (IsWindow(child) && (!focus || focus == old || IsSelfOrDescendant(window, focus))) SetFocus(child);
        return 0;
    }
    case WM_MDIGETACTIVE: return LRESULT(r->mdiActive);
    case WM_MDIDESTROY: {
        HWND child = HWND(wParam);
        if (IsChild(window, child)) DestroyWindow(child); // the client closes up behind it (ForgetMdiChild)
        return 0;
    }
    case WM_SETFOCUS:
        if (r->mdiActive) SetFocus(r->mdiActive);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace win

HWND SetFocus(HWND window) {
    HWND old = g_focus;
    if (window && !FindWindowRecord(window)) return nullptr;
    if (window == old) return old;
    // Stored before any message, so handlers see the new focus and a nested SetFocus to the same
    // window ends at once.
    g_focus = window;
    if (old && FindWindowRecord(old)) SendMessage(old, WM_KILLFOCUS, WPARAM(window), 0);
    // The WM_KILLFOCUS handler may have moved the focus on or destroyed this window, which clears
    // g_focus. Either way the rest no longer applies.
    if (window && g_focus == window) {
        FocusClientWidget(window);
        SendMessage(window, WM_SETFOCUS, WPARAM(old), 0);
    }
    return old;
}

HWND GetFocus() { return FindWindowRecord(g_focus) ? g_focus : nullptr; }

HWND SetActiveWindow(HWND window) {
    // A child stands for its top-level window, and an unknown handle gives null and changes
    // nothing.
    HWND top = GetTopLevelWindow(window);
    HWND old = FindWindowRecord(g_active) ? g_active : nullptr;
    if (!top || top == old) return old;
    g_active = top;
    if (old) SendMessage(old, WM_ACTIVATE, 0, LPARAM(top));
    SendMessage(top, WM_ACTIVATE, 1, LPARAM(old));
    return old;
}

HWND GetActiveWindow() { return FindWindowRecord(g_active) ? g_active : nullptr; }

BOOL SetForegroundWindow(HWND window) {
    if (!FindWindowRecord(window)) return FALSE;
    SetActiveWindow(window);
    RaiseWindowWidget(GetTopLevelWindow(window));
    return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

BOOL SetWindowFullScreen(HWND window, BOOL fullScreen) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r || !IsTopLevel(r)) return FALSE;
    SetWidgetFullScreen(window, fullScreen != 0);
    return TRUE;
}

BOOL BringWindowToTop(HWND window) {
    if (!FindWindowRecord(window)) return FALSE;
    RaiseWindowWidget(window);
    return TRUE;
}

HWND SetCapture(HWND window) {
    HWND old = FindWindowRecord(g_capture) ? g_capture : nullptr;
    // A null or unknown window does not end the capture; ReleaseCapture does that.
    if (!FindWindowRecord(window)) return old;
    g_capture = window;
    if (old && old != window) SendMessage(old, WM_CAPTURECHANGED, 0, LPARAM(window));
    return old;
}

BOOL ReleaseCapture() {
    HWND old = g_capture;
    // Cleared before the message, so that a handler that calls ReleaseCapture again sends nothing
    // more.
    g_capture = nullptr;
    if (old && FindWindowRecord(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() { return FindWindowRecord(g_capture) ? g_capture : nullptr; }

// Only notes the area. The WM_PAINT is made later by TakeMessage once no posted message is left
// that its filter accepts, or sent at once by UpdateWindow.
BOOL InvalidateRect(HWND window, const RECT *rect, BOOL erase) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return FALSE;
    RECT all{0, 0, r->clientWidth, r->clientHeight};
    RECT area = rect ? Intersect(*rect, all) : all;
    if (RectEmpty(area)) return TRUE;
    // One bounding box holds all invalid pieces: 0, 0, 10, 10 and 50, 50, 60, 60 together become
    // 0, 0, 60, 60.
    if (r->invalid && !RectEmpty(r->update))
        area = RECT{std::min(area.left, r->update.left), std::min(area.top, r->update.top),
                    std::max(area.right, r->update.right), std::max(area.bottom, r->update.bottom)};
    r->update = area;
    r->invalid = true;
    // A request to erase stays until BeginPaint or a full validation, even if later calls do not
    // ask for it.
    r->erase = r->erase || erase;
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT *rect) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return FALSE;
    if (!rect) {
        r->invalid = false;
        r->erase = false;
        r->update = RECT{0, 0, 0, 0};
        return TRUE;
    }
    // A bounding box cannot lose a piece; only a rectangle covering it validates it.
    if (rect->left <= r->update.left && rect->top <= r->update.top && rect->right >= r->update.right &&
        rect->bottom >= r->update.bottom)
        return ValidateRect(window, nullptr);
    return TRUE;
}

BOOL GetUpdateRect(HWND window, RECT *rect, BOOL) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return FALSE;
    if (rect) *rect = r->invalid ? r->update : RECT{0, 0, 0, 0};
    return r->invalid && !RectEmpty(r->update);
}

BOOL UpdateWindow(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return FALSE;
    // Sends WM_PAINT directly, past the queue and ahead of what waits there.
    if (r->invalid && AncestorsVisible(r)) {
        SendMessage(window, WM_PAINT, 0, 0);
        // Covers a procedure that never called BeginPaint, so that the queue does not offer the
        // same area again.
        if ((r = FindWindowRecord(window))) ValidateRect(window, nullptr);
    }
    FlushWindow(window);
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT *paint) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r || !paint) return nullptr;
    // Taken before the validation below, which empties the update area.
    paint->paint = r->invalid ? r->update : RECT{0, 0, 0, 0};
    paint->hdc = g_dcProvider ? g_dcProvider(window) : nullptr;
    bool erase = r->erase;
    // Cleared before WM_ERASEBKGND is sent, so a BeginPaint nested in its handler does not send it
    // again; the area itself stays invalid until the erase is done.
    r->erase = false;
    paint->erase = FALSE;
    if (erase) paint->erase = SendMessage(window, WM_ERASEBKGND, WPARAM(paint->hdc), 0) == 0;
    if ((r = FindWindowRecord(window))) {
        r->invalid = false;
        r->update = RECT{0, 0, 0, 0};
    }
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT *) {
    if (!FindWindowRecord(window)) return FALSE;
    FlushWindow(window);
    return TRUE;
}

bool GetWindowFramebuffer(HWND window, WindowFramebuffer *framebuffer) {
    if (!PeekWindowFramebuffer(window, framebuffer)) return false;
    // The caller gets a bare pointer and its writes cannot be seen, so the whole client area
    // counts as drawn.
    MarkFramebufferDrawn(window, RECT{0, 0, framebuffer->width, framebuffer->height});
    return true;
}

void FlushWindow(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r || RectEmpty(r->drawn)) return;
    RECT area = r->drawn;
    // Emptied before presenting, so that anything marked as drawn in the meantime is kept for the
    // next flush.
    r->drawn = RECT{0, 0, 0, 0};
    PresentWindow(r, area);
}

unsigned GetWindowScreenPaints(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    return r ? r->screenPaints : 0;
}

void SetWindowDcProvider(HDC (*provider)(HWND window)) { win::SetDcProvider(provider); }
