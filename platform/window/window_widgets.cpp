// The Qt side of windows: every window is an outer widget (a top-level Qt window, or a child widget placed in
// its parent's client area) holding the menu bar and the client widget that shows the framebuffer. The
// widgets never call a window procedure: they turn the person's input into messages (virtual keys, mouse
// keys, client coordinates, the host's lParam packing) and post them. A top-level window shown goes on the
// screen when the program next turns to its queue, so the window manager sees it once, at its settled size.
#include "platform/window/window_internal.h"

#include "platform/display.h"
#include "platform/graphics/graphics.h"
#include "platform/icons.h"
#include "platform/text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <map>

namespace win {

namespace {

UINT VirtualKeyFromQt(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return UINT('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return UINT('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + UINT(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    // Shifted digits of the US layout come as their symbols
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less: return VK_OEM_COMMA;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Period:
    case Qt::Key_Greater: return VK_OEM_PERIOD;
    case Qt::Key_Slash:
    case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return VK_OEM_7;
    }
    return 0;
}

WPARAM MouseKeys() {
    WPARAM keys = 0;
    if (GetAsyncKeyState(VK_LBUTTON) < 0) keys |= MK_LBUTTON;
    if (GetAsyncKeyState(VK_RBUTTON) < 0) keys |= MK_RBUTTON;
    if (GetAsyncKeyState(VK_MBUTTON) < 0) keys |= MK_MBUTTON;
    if (GetAsyncKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
    if (GetAsyncKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
    return keys;
}

void RouteMouse(HWND target, UINT message, POINT client) {
    POINT screen = client;
    ClientToScreen(target, &screen);
    SetCursorScreenPos(screen);
    HWND capture = GetCapture();
    if (capture && capture != target) {
        target = capture;
        client = screen;
        ScreenToClient(target, &client);
    }
    // Double clicks reach only windows whose class asks for them; the others see a second button-down.
    WindowRecord *r = FindWindowRecord(target);
    if (!r) return;
    if (!(r->windowClass->info.style & CS_DBLCLKS)) {
        if (message == WM_LBUTTONDBLCLK)
            message = WM_LBUTTONDOWN;
        else if (message == WM_RBUTTONDBLCLK)
            message = WM_RBUTTONDOWN;
        else if (message == WM_MBUTTONDBLCLK)
            message = WM_MBUTTONDOWN;
    }
    PostInputMessage(target, message, MouseKeys(), MAKELPARAM(client.x, client.y));
}

void TrackButtons(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: SetAsyncKey(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: SetAsyncKey(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: SetAsyncKey(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: SetAsyncKey(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: SetAsyncKey(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: SetAsyncKey(VK_MBUTTON, false); break;
    }
}

void PostKey(HWND window, UINT virtualKey, bool down, bool autoRepeat, unsigned char character) {
    virtualKey &= 0xFF;
    bool wasDown = GetAsyncKeyState(int(virtualKey)) < 0; // the queue's state, reset with it
    SetAsyncKey(virtualKey, down);
    bool alt = GetAsyncKeyState(VK_MENU) < 0 || (virtualKey == VK_MENU && !down);
    bool system = (alt && GetAsyncKeyState(VK_CONTROL) >= 0) || virtualKey == VK_F10;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    uint32_t scan = virtualKey == VK_PACKET ? character : virtualKey;
    uint32_t lParam = 1 | (scan << 16);
    if (alt) lParam |= 1u << 29;
    if (down ? (wasDown || autoRepeat) : true) lParam |= 1u << 30;
    if (!down) lParam |= 1u << 31;
    PostInputMessage(window, message, virtualKey, LPARAM(lParam));
}

// A modifier let go (or pressed) while a window that is not ours had the keyboard, as when Ctrl+O opens the
// Open dialog and Ctrl is released over it, never reached us. Every key and mouse event of Qt carries the
// modifiers held at that moment, so any that disagree with the key state are put right first, by the
// key-up (or key-down) that went missing, before the event itself: otherwise the letters typed next would
// be taken as Ctrl+letters and clicks as Ctrl+clicks. The event's own key is left to the event. The
// missing key goes where keys go, to the window with the focus (else the event's window).
void SyncModifierKeys(HWND window, Qt::KeyboardModifiers modifiers, int eventKey = 0) {
    HWND focus = GetFocus();
    if (focus) window = focus;
    static const struct {
        UINT virtualKey;
        Qt::KeyboardModifier modifier;
        Qt::Key key;
    } kModifierKeys[] = {{VK_SHIFT, Qt::ShiftModifier, Qt::Key_Shift},
                         {VK_CONTROL, Qt::ControlModifier, Qt::Key_Control},
                         {VK_MENU, Qt::AltModifier, Qt::Key_Alt}};
    for (const auto &m : kModifierKeys) {
        if (eventKey == m.key) continue;
        bool held = modifiers.testFlag(m.modifier);
        if (held != (GetAsyncKeyState(int(m.virtualKey)) < 0)) PostKey(window, m.virtualKey, held, false, 0);
    }
}

// The application's style, but for the picture of the menu bar's extension button (shown when the menus do
// not fit), which is drawn here: the style reads its own from a file through the toolkit's image readers,
// and asking them for a file loads every image plug-in there is, at the making of the first menu bar.
class ProgramStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option,
                       const QWidget *widget) const override {
        if (which != SP_ToolBarHorizontalExtensionButton)
            return QProxyStyle::standardIcon(which, option, widget);
        QPixmap chevron(16, 16);
        chevron.fill(Qt::transparent);
        QPainter painter(&chevron);
        painter.setPen(QPen(QApplication::palette().color(QPalette::ButtonText), 1.5));
        painter.setRenderHint(QPainter::Antialiasing);
        for (int left : {4, 8}) {
            const QPointF arrow[3] = {{left + 0.5, 4.5}, {left + 3.5, 8.0}, {left + 0.5, 11.5}};
            painter.drawPolyline(arrow, 3);
        }
        return QIcon(chevron);
    }
};

} // namespace

void InstallProgramStyle() {
    static bool installed = false;
    if (installed || !qobject_cast<QApplication *>(QCoreApplication::instance())) return;
    installed = true;
    QApplication::setStyle(new ProgramStyle);
}

class ClientWidget : public QWidget {
public:
    ClientWidget(QWidget *parent, HWND handle) : QWidget(parent), handle_(handle) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    // Only the part Qt asks for is copied, straight from the framebuffer's rows.
    void paintEvent(QPaintEvent *e) override {
        WindowRecord *r = FindWindowRecord(handle_);
        if (!r) return;
        MakeFramebuffer(r);
        if (r->pixels.empty()) return;
        QRect area = e->rect() & QRect(0, 0, r->clientWidth, r->clientHeight);
        if (area.isEmpty()) return;
        r->screenPaints++;
        QImage image(reinterpret_cast<const uchar *>(r->pixels.data()), r->clientWidth, r->clientHeight,
                     r->clientWidth * 4, QImage::Format_RGB32);
        QPainter painter(this);
        painter.drawImage(area.topLeft(), image, area);
    }
    void mousePressEvent(QMouseEvent *e) override { Mouse(e, ButtonMessage(e->button(), 0)); }
    void mouseReleaseEvent(QMouseEvent *e) override { Mouse(e, ButtonMessage(e->button(), 1)); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { Mouse(e, ButtonMessage(e->button(), 2)); }
    void mouseMoveEvent(QMouseEvent *e) override { Mouse(e, WM_MOUSEMOVE); }
    void keyPressEvent(QKeyEvent *e) override { Key(e, true); }
    void keyReleaseEvent(QKeyEvent *e) override { Key(e, false); }
    void focusInEvent(QFocusEvent *) override { NotifyFocusFromWidget(handle_); }
    bool focusNextPrevChild(bool) override { return false; } // Tab is a key like the others

private:
    static UINT ButtonMessage(Qt::MouseButton button, int kind) {
        static const UINT table[3][3] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
                                         {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
                                         {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK}};
        int row = button == Qt::RightButton    ? 1
                  : button == Qt::MiddleButton ? 2
                  : button == Qt::LeftButton   ? 0
                                               : -1;
        return row < 0 ? 0 : table[row][kind];
    }
    void Mouse(QMouseEvent *e, UINT message) {
        if (!message) return;
        SyncModifierKeys(handle_, e->modifiers());
        TrackButtons(message);
        QPoint p = e->position().toPoint();
        RouteMouse(handle_, message, POINT{p.x(), p.y()});
    }
    void Key(QKeyEvent *e, bool down) {
        UINT vk = VirtualKeyFromQt(e->key());
        unsigned char character = 0;
        if (!vk) {
            std::string ansi = Utf8ToAnsi(e->text().toStdString());
            if (ansi.size() != 1 || ansi[0] == '?') return;
            vk = VK_PACKET;
            character = static_cast<unsigned char>(ansi[0]);
        }
        SyncModifierKeys(handle_, e->modifiers(), e->key());
        PostKey(handle_, vk, down, e->isAutoRepeat(), character);
    }
    HWND handle_;
};

class OuterWidget : public QWidget {
public:
    // An owned top-level window is a dialog to the window manager, which then keeps it over its owner.
    OuterWidget(QWidget *parent, HWND handle, bool topLevel, bool owned)
        : QWidget(parent, !topLevel ? Qt::Widget
                          : owned   ? Qt::Dialog
                                    : Qt::Window),
          handle_(handle) {}

protected:
    void paintEvent(QPaintEvent *) override {
        WindowRecord *r = FindWindowRecord(handle_);
        if (!r || !BorderOf(r)) return;
        QPainter painter(this);
        painter.setPen(Qt::black);
        painter.drawRect(0, 0, width() - 1, height() - 1);
    }
    void closeEvent(QCloseEvent *e) override {
        // The window manager's close box is the system menu's Close command.
        e->ignore();
        if (FindWindowRecord(handle_)) PostInputMessage(handle_, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    void changeEvent(QEvent *e) override {
        if (e->type() == QEvent::WindowStateChange)
            if (WindowRecord *r = FindWindowRecord(handle_)) r->iconic = isMinimized();
        QWidget::changeEvent(e);
    }
    void keyPressEvent(QKeyEvent *e) override { Forward(e); }
    void keyReleaseEvent(QKeyEvent *e) override { Forward(e); }

private:
    void Forward(QKeyEvent *e) {
        if (WindowRecord *r = FindWindowRecord(handle_); r && r->client)
            QApplication::sendEvent(r->client, e);
    }
    HWND handle_;
};

// An owned top-level window (a dialog, a palette) is transient for its owner's top-level window, so the
// window manager keeps it above the owner and centres and raises them together.
static void MakeTransientForOwner(WindowRecord *record) {
    WindowRecord *owner = record->parent ? FindWindowRecord(GetTopLevelWindow(record->parent)) : nullptr;
    if (!owner || !owner->outer || owner == record) return;
    record->outer->winId(); // both need their native windows for the link
    owner->outer->winId();
    if (QWindow *own = record->outer->windowHandle(), *parent = owner->outer->windowHandle(); own && parent)
        own->setTransientParent(parent);
}

void CreateWidgets(WindowRecord *record) {
    bool top = IsTopLevel(record);
    WindowRecord *parent = top ? nullptr : FindWindowRecord(record->parent);
    QWidget *parentWidget = parent ? static_cast<QWidget *>(parent->client) : nullptr;
    record->outer = new OuterWidget(parentWidget, record->handle, top, top && record->parent != nullptr);
    record->client = new ClientWidget(record->outer, record->handle);
    if (top) {
        record->outer->setFocusProxy(record->client);
        record->outer->setAttribute(Qt::WA_DeleteOnClose, false);
        MakeTransientForOwner(record);
    }
    SyncWidgetTitle(record);
    ApplyGeometryToWidgets(record);
    record->client->show();
    record->outer->hide();
}

namespace {
std::map<HWND, HRGN> g_windowRegions; // the regions windows own
// Top-level windows shown but not on the screen yet, in the order they were shown, with the command.
std::vector<std::pair<HWND, int>> g_pendingShows;

void ForgetPendingShow(HWND window) {
    std::erase_if(g_pendingShows, [window](const auto &pending) { return pending.first == window; });
}

void ShowOuterWidget(QWidget *outer, int command) {
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE)
        outer->showMinimized();
    else if (command == SW_RESTORE || command == SW_SHOWNORMAL)
        outer->showNormal();
    else
        outer->show();
}
} // namespace

void ShowPendingWindows() {
    if (g_pendingShows.empty()) return;
    std::vector<std::pair<HWND, int>> pending;
    pending.swap(g_pendingShows);
    for (auto [window, command] : pending)
        if (WindowRecord *r = FindWindowRecord(window); r && r->outer && r->visible)
            ShowOuterWidget(r->outer, command);
}

void DestroyWidgets(WindowRecord *record) {
    ForgetPendingShow(record->handle);
    if (auto it = g_windowRegions.find(record->handle); it != g_windowRegions.end()) {
        DeleteObject(it->second);
        g_windowRegions.erase(it);
    }
    delete record->outer; // takes the client widget and the menu bar with it
    record->outer = nullptr;
    record->client = nullptr;
    record->menuBar = nullptr;
}

void ApplyGeometryToWidgets(WindowRecord *record) {
    if (!record->outer) return;
    int border = BorderOf(record), menu = MenuBarHeightOf(record);
    const RECT &r = record->rect;
    record->outer->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    record->client->setGeometry(border, border + menu, record->clientWidth, record->clientHeight);
    if (record->menuBar) {
        record->menuBar->setGeometry(0, 0, r.right - r.left, menu);
        record->menuBar->setVisible(menu > 0);
    }
}

void ShowWidgets(WindowRecord *record, int command) {
    if (!record->outer) return;
    if (command == SW_HIDE) {
        ForgetPendingShow(record->handle);
        record->outer->hide();
        return;
    }
    if (!IsTopLevel(record)) {
        record->outer->show();
        return;
    }
    if (record->outer->isVisible()) {
        ShowOuterWidget(record->outer, command);
        return;
    }
    for (auto &pending : g_pendingShows)
        if (pending.first == record->handle) {
            pending.second = command;
            return;
        }
    g_pendingShows.emplace_back(record->handle, command);
}

// Qt leaves out of a parent's paint what its opaque children (every client widget) cover, and does not
// paint those children again.
void PresentWindow(WindowRecord *record, const RECT &area) {
    if (record->client && record->client->isVisible())
        record->client->repaint(QRect(area.left, area.top, area.right - area.left, area.bottom - area.top));
}

void SyncWidgetTitle(WindowRecord *record) {
    if (record->outer && IsTopLevel(record))
        record->outer->setWindowTitle(QString::fromStdString(AnsiToUtf8(record->title)));
}

QWidget *GetWindowWidget(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    return r ? r->outer : nullptr;
}

QWidget *GetClientWidget(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    return r ? r->client : nullptr;
}

QMenuBar *GetWindowMenuBar(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    return r ? r->menuBar : nullptr;
}

void FocusClientWidget(HWND window) {
    if (WindowRecord *r = FindWindowRecord(window); r && r->client) r->client->setFocus(Qt::OtherFocusReason);
}

void SetWidgetFullScreen(HWND window, bool fullScreen) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r || !r->outer || !IsTopLevel(r)) return;
    Qt::WindowStates states = r->outer->windowState();
    r->outer->setWindowState(fullScreen ? (states | Qt::WindowFullScreen) : (states & ~Qt::WindowFullScreen));
    ApplyGeometryToWidgets(r);
}

void SetWindowModalToOwner(HWND window, bool modal) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r || !r->outer || !IsTopLevel(r)) return;
    r->outer->setWindowModality(modal ? (r->parent ? Qt::WindowModal : Qt::ApplicationModal) : Qt::NonModal);
}

void RaiseWindowWidget(HWND window) {
    ShowPendingWindows();
    WindowRecord *r = FindWindowRecord(window);
    if (!r || !r->outer) return;
    r->outer->raise();
    if (IsTopLevel(r)) r->outer->activateWindow();
}

} // namespace win

using namespace win;

int SetWindowRgn(HWND window, HRGN region, BOOL redraw) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return 0;
    if (auto it = g_windowRegions.find(window); it != g_windowRegions.end()) {
        if (it->second != region) DeleteObject(it->second);
        g_windowRegions.erase(it);
    }
    QRegion mask;
    if (region) {
        g_windowRegions[window] = region;
        // The region in the outer widget's coordinates, one run of pixels at a time.
        int width = r->rect.right - r->rect.left, height = r->rect.bottom - r->rect.top;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width;) {
                if (!PtInRegion(region, x, y)) {
                    ++x;
                    continue;
                }
                int start = x;
                while (x < width && PtInRegion(region, x, y)) ++x;
                mask += QRect(start, y, x - start, 1);
            }
    }
    if (r->outer) {
        if (region)
            r->outer->setMask(mask);
        else
            r->outer->clearMask();
        if (redraw) r->outer->update();
    }
    return 1;
}

HRGN GetWindowRegion(HWND window) {
    auto it = g_windowRegions.find(window);
    return it == g_windowRegions.end() ? nullptr : it->second;
}

void SimulateKey(HWND window, UINT virtualKey, bool down, char character) {
    if (!FindWindowRecord(window)) return;
    PostKey(window, virtualKey, down, false, static_cast<unsigned char>(character));
}

void SimulateMouse(HWND window, UINT message, int x, int y) {
    if (!FindWindowRecord(window)) return;
    TrackButtons(message);
    RouteMouse(window, message, POINT{x, y});
}

namespace {
int g_cursorCount = 0;
}

int ShowCursor(BOOL show) {
    int before = g_cursorCount;
    g_cursorCount += show ? 1 : -1;
    if (QGuiApplication::instance() && (before < 0) != (g_cursorCount < 0)) {
        if (g_cursorCount < 0)
            QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        else
            QGuiApplication::restoreOverrideCursor();
    }
    return g_cursorCount;
}

namespace {
HCURSOR g_pointer = nullptr;

// A cursor's picture drawn over white and over black: where both agree the pixel is the cursor's, elsewhere
// the screen shows through.
QCursor QtCursorOf(HCURSOR cursor) {
    ICONINFO info{};
    if (!cursor || !GetIconInfo(cursor, &info)) return QCursor(Qt::ArrowCursor);
    BITMAP mask{};
    GetObject(info.hbmMask, sizeof mask, &mask);
    int width = mask.bmWidth, height = info.hbmColor ? mask.bmHeight : mask.bmHeight / 2;
    DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (width <= 0 || height <= 0) return QCursor(Qt::ArrowCursor);
    QImage shape(width, height, QImage::Format_ARGB32);
    uint32_t *planes[2] = {nullptr, nullptr};
    HBITMAP bitmaps[2] = {nullptr, nullptr};
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi = TopDownDibInfo32(width, height);
    for (int i = 0; i < 2 && dc; ++i) {
        void *bits = nullptr;
        bitmaps[i] = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmaps[i] || !bits) continue;
        planes[i] = static_cast<uint32_t *>(bits);
        std::fill_n(planes[i], size_t(width) * size_t(height), i == 0 ? 0x00FFFFFFu : 0u);
        HGDIOBJ old = SelectObject(dc, bitmaps[i]);
        DrawIconEx(dc, 0, 0, cursor, width, height, 0, nullptr, DI_NORMAL);
        SelectObject(dc, old);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            size_t at = size_t(y) * size_t(width) + size_t(x);
            uint32_t white = planes[0] ? planes[0][at] & 0xFFFFFF : 0,
                     black = planes[1] ? planes[1][at] & 0xFFFFFF : 0;
            shape.setPixel(x, y, white == black ? (0xFF000000u | white) : 0u);
        }
    for (HBITMAP b : bitmaps)
        if (b) DeleteObject(b);
    if (dc) DeleteDC(dc);
    return QCursor(QPixmap::fromImage(shape), int(info.xHotspot), int(info.yHotspot));
}
} // namespace

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = g_pointer;
    g_pointer = cursor;
    if (cursor != previous && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QCursor shape = QtCursorOf(cursor);
        for (QWidget *w : QApplication::topLevelWidgets()) w->setCursor(shape);
    }
    return previous;
}

HCURSOR GetCursor() { return g_pointer; }

void SetProgramTitle(const char *title) {
    if (QGuiApplication::instance())
        QGuiApplication::setApplicationDisplayName(QString::fromStdString(AnsiToUtf8(title ? title : "")));
}
