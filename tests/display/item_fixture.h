// The fixture of the screen bitmap, item list, button and icon tests: the program's bundle, memory
// references, the drawing module, a card window of the card's size, the application palette made for it and
// a screen bitmap, at the display depth the test asks for. Error boxes are answered and recorded.
#pragma once

#include "core/memref.h"
#include "display/display_hooks.h"
#include "display/palette.h"
#include "display/palette_objects.h"
#include "display/screen_bitmap.h"
#include "platform/dialogs/dialogs.h"
#include "platform/graphics/graphics.h"
#include "platform/resources.h"
#include "platform/window/window.h"
#include "resources/program_bundle.h"
#include "stack/model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

inline std::vector<std::string> &RecordedErrorBoxes() {
    static std::vector<std::string> boxes;
    return boxes;
}

inline HWND MakeCardTestWindow(int width, int height) {
    static bool registered = false;
    if (!registered) {
        WNDCLASS wc;
        wc.wndProc = DefWindowProc;
        wc.backgroundColor = 0xFFFFFF;
        wc.className = "QlItemTestCard";
        registered = RegisterClass(&wc) != 0;
    }
    return CreateWindowEx(0, "QlItemTestCard", "Card", WS_OVERLAPPED | WS_VISIBLE, 0, 0, width, height,
                          nullptr, nullptr, nullptr, nullptr);
}

class CardDisplayTest : public testing::Test {
protected:
    void StartDisplay(int depth, int width = 200, int height = 120) {
        setenv("QL_DISPLAY_DEPTH", std::to_string(depth).c_str(), 1);
        RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
        InitMemRefs();
        GraphicsInit();
        RecordedErrorBoxes().clear();
        SetDialogResponder([](const DialogRequest &r) {
            RecordedErrorBoxes().push_back(r.text ? r.text : "");
            return IDOK;
        });
        window_ = MakeCardTestWindow(width, height);
        ASSERT_NE(window_, nullptr);
        ASSERT_EQ(CreateAppPalette(window_), 1);
        ASSERT_EQ(InitDataBase(window_, width, height, depth, 1), 1);
        GetDisplayHooks() = DisplayHooks{};
        GetDisplayHooks().cardWindow = [] { return GetPaletteWindow(); };
    }
    void TearDown() override {
        DisposeItemList();
        ResetStackModel(); // the stacks the builders left open go before their memory does
        FreeScreenObjects();
        FreePaletteObjects();
        GetDisplayHooks() = DisplayHooks{};
        if (window_) DestroyWindow(window_);
        SetDialogResponder(nullptr);
        DisposeAllMemRefs();
        unsetenv("QL_DISPLAY_DEPTH");
    }
    HWND window_ = nullptr;
};

inline std::string RectText(const RECT &r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// The pixel of the screen bitmap at (x, y) as 0x00RRGGBB.
inline uint32_t ScreenPixel(int x, int y) {
    HDC dc = GetScreenDC(nullptr);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseScreenDC(dc);
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}
