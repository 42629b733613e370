// Display: depth, resolution and metrics, read from Qt's primary screen. The menu height is that of a Qt menu
// bar in the application's style, worked out once from the style's measures of a bar and its items as the
// bar itself works it out; frames and captions belong to the window manager and measure 0.
#include "platform/display.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

QScreen *PrimaryScreen() {
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return nullptr;
    return QGuiApplication::primaryScreen();
}

bool IsWidgetsApplication() { return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr; }

// A bar of one menu titled with a word: the item's text in the bar's font grown by the style, the bar's panel
// and margins around it, then grown by the style as a bar.
int MeasureMenuBarHeight() {
    QStyle *style = QApplication::style();
    QFontMetrics metrics(QApplication::font("QMenuBar"));
    const QString title = QStringLiteral("File");
    QStyleOptionMenuItem item;
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.checkType = QStyleOptionMenuItem::NotCheckable;
    item.text = title;
    item.fontMetrics = metrics;
    item.palette = QApplication::palette("QMenuBar");
    QSize size = style->sizeFromContents(QStyle::CT_MenuBarItem, &item,
                                         QSize(metrics.horizontalAdvance(title), metrics.height()), nullptr);
    int panel = style->pixelMetric(QStyle::PM_MenuBarPanelWidth);
    size += QSize(2 * panel + style->pixelMetric(QStyle::PM_MenuBarHMargin),
                  2 * panel + style->pixelMetric(QStyle::PM_MenuBarVMargin));
    QStyleOptionMenuItem bar;
    bar.menuItemType = QStyleOptionMenuItem::Normal;
    bar.checkType = QStyleOptionMenuItem::NotCheckable;
    bar.palette = item.palette;
    return style->sizeFromContents(QStyle::CT_MenuBar, &bar, size, nullptr).height();
}

// Worked out on the user-interface thread at the first call.
int MenuBarHeight() {
    static int height = 0;
    if (height == 0 && IsWidgetsApplication()) height = MeasureMenuBarHeight();
    return height > 0 ? height : 20;
}

int ScrollBarExtent() {
    if (!IsWidgetsApplication()) return 16;
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

} // namespace

int GetDisplayBitsPerPixel() {
    if (!PrimaryScreen()) return 0;
    if (const char *setting = std::getenv("QL_DISPLAY_DEPTH"); setting && *setting) {
        char *end = nullptr;
        errno = 0;
        long depth = std::strtol(setting, &end, 10);
        if (errno == 0 && *end == '\0' && depth >= INT_MIN && depth <= INT_MAX) return int(depth);
    }
    return 32;
}

int GetSystemMetrics(int index) {
    QScreen *screen = PrimaryScreen();
    switch (index) {
    case SM_CXSCREEN: return screen ? screen->geometry().width() : 0;
    case SM_CYSCREEN: return screen ? screen->geometry().height() : 0;
    case SM_CXFULLSCREEN: return screen ? screen->availableGeometry().width() : 0;
    case SM_CYFULLSCREEN: return screen ? screen->availableGeometry().height() : 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return ScrollBarExtent();
    case SM_CYCAPTION: return 0;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
    case SM_CXFRAME:
    case SM_CYFRAME: return 0;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return MenuBarHeight();
    default: return 0;
    }
}

int GetDisplayDpi() {
    if (const char *setting = std::getenv("QL_DISPLAY_DPI"); setting && *setting) {
        int dpi = std::atoi(setting);
        if (dpi >= 48 && dpi <= 480) return dpi;
    }
    QScreen *screen = PrimaryScreen();
    if (!screen) return 96;
    int dpi = qRound(screen->logicalDotsPerInch());
    return dpi > 0 ? dpi : 96;
}

uint32_t GetSysColor(int index) {
    switch (index) {
    case COLOR_WINDOW:
    case COLOR_HIGHLIGHTTEXT:
    case COLOR_BTNHIGHLIGHT: return 0xFFFFFF;
    case COLOR_HIGHLIGHT: return 0x800000; // navy
    case COLOR_BTNFACE: return 0xC0C0C0;
    case COLOR_BTNSHADOW:
    case COLOR_GRAYTEXT: return 0x808080;
    default: return 0x000000; // window frame and texts
    }
}
