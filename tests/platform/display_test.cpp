// Tests of the display: the depth setting, and metrics consistent with windows framed by the window manager.
#include "platform/display.h"

#include <QMenuBar>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Display, DepthIsThirtyTwoUnlessTheSettingSaysOtherwise) {
    struct Case {
        const char *setting;
        int depth;
    } cases[] = {
        {nullptr, 32}, {"8", 8}, {"16", 16}, {"24", 24}, {"4", 4}, {"", 32}, {"deep", 32}, {"16bits", 32},
    };
    for (const Case &c : cases) {
        if (c.setting)
            setenv("QL_DISPLAY_DEPTH", c.setting, 1);
        else
            unsetenv("QL_DISPLAY_DEPTH");
        EXPECT_EQ(GetDisplayBitsPerPixel(), c.depth) << (c.setting ? c.setting : "(unset)");
    }
    unsetenv("QL_DISPLAY_DEPTH");
}

TEST(Display, MetricsOfTheOffscreenScreen) {
    EXPECT_EQ(GetDisplayDpi(), 96);
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_GT(GetSystemMetrics(SM_CYSCREEN), 0);
    EXPECT_LE(GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXDLGFRAME), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
    int menu = GetSystemMetrics(SM_CYMENU);
    EXPECT_GT(menu, 10);
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), menu); // measured once
    EXPECT_EQ(GetSystemMetrics(9999), 0);
}

// The menu height is worked out without making a menu bar; it is the height a bar of the toolkit asks for,
// whatever its menus are called.
TEST(Display, TheMenuHeightIsTheHeightOfAToolkitMenuBar) {
    QMenuBar bar;
    for (const char *title : {"&File", "&Edit", "&Go", "&Text", "&Help"}) bar.addMenu(title);
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), bar.sizeHint().height());
}

} // namespace
