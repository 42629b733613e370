// What the toolkit shows of a window: the client area as the offscreen platform's backing store holds it,
// which is what reaches the screen. Tests compare it with the window's framebuffer, and watch the parts of
// a window the toolkit is asked to paint.
#pragma once

#include "platform/window/window_internal.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QPaintEvent>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <string>
#include <vector>

// Handles the toolkit's events until the window's top-level is exposed (false when it never is). A window
// shown goes on the screen when the program turns to its queue, as it does here first.
inline bool WaitUntilExposed(HWND window) {
    win::ShowPendingWindows();
    QWidget *client = win::GetClientWidget(window);
    for (int i = 0; client && i < 200; i++) {
        QWindow *handle = client->window()->windowHandle();
        if (handle && handle->isExposed()) return true;
        QCoreApplication::processEvents();
    }
    return false;
}

// Where what the toolkit shows of the client area differs from the framebuffer: "" when nowhere, else the
// number of pixels and the first few.
inline std::string ScreenDiffersFromWindow(HWND window) {
    QWidget *client = win::GetClientWidget(window);
    WindowFramebuffer fb{};
    if (!client || !win::PeekWindowFramebuffer(window, &fb)) return "no window";
    QWidget *top = client->window();
    QWindow *handle = top->windowHandle();
    if (!handle || !handle->screen()) return "no toolkit window";
    QPoint at = client->mapTo(top, QPoint(0, 0));
    QImage shown = handle->screen()
                       ->grabWindow(handle->winId(), at.x(), at.y(), fb.width, fb.height)
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
    if (shown.width() != fb.width || shown.height() != fb.height)
        return "grabbed " + std::to_string(shown.width()) + " x " + std::to_string(shown.height());
    std::string first;
    long differing = 0;
    for (int y = 0; y < fb.height; y++) {
        const auto *row = reinterpret_cast<const uint32_t *>(shown.constScanLine(y));
        for (int x = 0; x < fb.width; x++) {
            uint32_t held = fb.pixels[y * fb.stride + x] & 0xFFFFFF, seen = row[x] & 0xFFFFFF;
            if (held == seen) continue;
            if (differing++ < 4) {
                char text[80];
                std::snprintf(text, sizeof text, " (%d,%d) shows %06X, holds %06X;", x, y, unsigned(seen),
                              unsigned(held));
                first += text;
            }
        }
    }
    return differing ? std::to_string(differing) + " pixels differ:" + first : "";
}

// The regions the toolkit paints of a window's client area, as they come.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(HWND window) : client_(win::GetClientWidget(window)) {
        if (client_) client_->installEventFilter(this);
    }
    ~PaintWatch() override {
        if (client_) client_->removeEventFilter(this);
    }
    std::vector<QRegion> regions;
    QRegion All() const {
        QRegion all;
        for (const QRegion &r : regions) all += r;
        return all;
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent *>(e)->region());
        return false;
    }

private:
    QPointer<QWidget> client_; // the window may go first
};
