// Commands and menus: which commands keep the active text object and which leave a zoomed view, ids without
// a handler, Exit, Save from the menu and its key, items greyed until their service exists, and the
// presentation-mode switch of the File menu.
#include "core/files.h"
#include "core/memref.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/window/menus.h"
#include "shell/app_state.h"
#include "shell/commands.h"
#include "shell/frame_window.h"
#include "shell/menu_commands.h"
#include "shell/service_hooks.h"
#include "stack/model.h"
#include "tests/support/app_harness.h"
#include "tests/support/shell_stacks.h"
#include "tests/support/stack_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

int g_cleared = 0, g_zoom = 1;
std::vector<UINT> g_zoomSet;

class MenuCommands : public testing::Test {
protected:
    void SetUp() override {
        g_cleared = 0;
        g_zoom = 1;
        g_zoomSet.clear();
        MenuCommandHooks &hooks = GetMenuCommandHooks();
        hooks.clearActiveTextObject = [] { g_cleared++; };
        hooks.zoomFactor = [] { return g_zoom; };
        hooks.setZoom = [](UINT command) {
            g_zoomSet.push_back(command);
            g_zoom = 1;
        };
    }
    void TearDown() override { GetMenuCommandHooks() = MenuCommandHooks{}; }
};

TEST_F(MenuCommands, CommandsThatKeepTheActiveTextObject) {
    struct Case {
        UINT id;
        int endsEditing;
    } cases[] = {{104, 0}, {105, 0}, {108, 0}, {109, 0},  {150, 0},  {151, 0},  {154, 0},
                 {155, 1}, {101, 1}, {200, 1}, {207, 1},  {311, 0},  {359, 0},  {360, 0},
                 {361, 1}, {400, 0}, {600, 0}, {1099, 1}, {1100, 0}, {1381, 0}, {1382, 1}};
    for (const Case &c : cases) {
        g_cleared = 0;
        EXPECT_EQ(IsCommandKeepingText(c.id), c.endsEditing) << c.id;
        EXPECT_EQ(g_cleared, c.endsEditing) << c.id;
    }
}

TEST_F(MenuCommands, LeavingTheZoomedView) {
    for (UINT id : {100u, 101u, 104u, 106u, 155u, 157u, 200u, 203u, 206u, 207u, 306u, 311u, 500u, 502u}) {
        g_zoom = 2;
        bool grab = true;
        EXPECT_EQ(LeaveZoomForCommand(id, &grab), 1) << id;
        EXPECT_FALSE(grab) << id;
    }
    EXPECT_EQ(g_zoomSet, std::vector<UINT>(14, 355u));      // back to 100%
    for (UINT id : {105u, 108u, 102u, 150u, 309u, 1100u}) { // Export Screen and Print keep the zoom
        g_zoom = 2;
        bool grab = true;
        EXPECT_EQ(LeaveZoomForCommand(id, &grab), 0) << id;
        EXPECT_TRUE(grab) << id;
    }
    g_zoom = 1;
    EXPECT_EQ(LeaveZoomForCommand(200, nullptr), 0); // not zoomed: nothing to leave
    EXPECT_EQ(g_zoomSet.size(), 14u);
}

// Ids without a handler do nothing, the Extras ids included; Undo is handled and does nothing; Exit posts
// WM_CLOSE to the frame, whose save question follows.
TEST_F(MenuCommands, UnknownIdsDoNothingAndExitPostsClose) {
    PlayerRun run;
    run.steps.push_back([] {
        HWND card = GetCardWindow();
        MSG msg;
        for (UINT id : {0u, 104u, 106u, 155u, 356u, 367u, 450u, 499u, 999u, 1200u, 60000u}) {
            EXPECT_EQ(DoMenuCommand(card, id, 0), 0) << id;
            EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_PAINT) << id;
        }
        EXPECT_EQ(DoMenuCommand(card, kCmdUndo, 1), 1);
        EXPECT_EQ(DoMenuCommand(card, kCmdExit, 0), 1);
        ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(msg.message, UINT(WM_CLOSE));
        EXPECT_EQ(msg.hwnd, GetFrameWindow());
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

bool IsGreyed(HMENU file, UINT id) { return (GetMenuState(file, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }

// Save from the File menu writes the stack, and so does Ctrl+S; an item whose service is not built is greyed
// and its key does nothing; Open Stack, Save, Save As and Exit are offered.
TEST_F(MenuCommands, SaveFromTheMenuAndItsKeyWriteTheStack) {
    static std::string path;
    path = std::string(std::getenv("TMPDIR")) + "/saved.stk";
    MakeThreeCardStack(path);
    static std::vector<std::string> dialogs;
    dialogs.clear();
    PlayerRun run;
    run.commandLine = "\"" + path + "\"";
    run.setup = [] {
        InstallFirstStackServices();
        SetDialogResponder([](const DialogRequest &r) {
            if (std::string(r.templateName) != "QL_PLAYER_SPLASH") dialogs.push_back(r.templateName);
            return IDCANCEL;
        });
    };
    run.steps.push_back([] {
        HWND frame = GetFrameWindow();
        HMENU file = GetSubMenu(GetMenu(frame), 0);
        SendMessage(frame, WM_INITMENUPOPUP, WPARAM(file), MAKELPARAM(0, 0));
        for (UINT id : {kCmdOpenStack, kCmdSaveStack, kCmdSaveStackAs, kCmdExit, kCmdPresentationMode})
            EXPECT_FALSE(IsGreyed(file, id)) << id;
        for (UINT id : {kCmdNewStack, kCmdExportScreen, kCmdPageSetup, kCmdPrint, kCmdSlideShow})
            EXPECT_TRUE(IsGreyed(file, id)) << id;
        char label[64];
        GetMenuString(file, kCmdPrint, label, sizeof label, MF_BYCOMMAND);
        EXPECT_STREQ(label, "Print...\tCtrl+P");

        fs::remove(path);
        ASSERT_TRUE(ChooseMenuCommand(frame, kCmdSaveStack));
    });
    run.steps.push_back([] {
        EXPECT_TRUE(fs::exists(path)) << "Save from the menu";
        EXPECT_GT(fs::file_size(path), 0u);
        fs::remove(path);
        SimulateKey(GetCardWindow(), VK_CONTROL, true);
        PressKey(GetCardWindow(), 'S');
    });
    run.steps.push_back([] {
        SimulateKey(GetCardWindow(), VK_CONTROL, false);
        EXPECT_TRUE(fs::exists(path)) << "Ctrl+S";
        EXPECT_FALSE(ChooseMenuCommand(GetFrameWindow(), kCmdExportScreen)); // greyed
        SimulateKey(GetCardWindow(), VK_CONTROL, true);
        PressKey(GetCardWindow(), 'E'); // its key does nothing either
        PressKey(GetCardWindow(), 'P');
    });
    run.steps.push_back([] {
        SimulateKey(GetCardWindow(), VK_CONTROL, false);
        SetStackChanged(false);
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
    SetDialogResponder(nullptr);
    EXPECT_TRUE(dialogs.empty()) << dialogs.front(); // no dialog asked for a name, nothing opened
}

// Presentation mode from the File menu's item and from F11, and back.
// Paste says what it would take, and is greyed with nothing to take.
TEST_F(MenuCommands, PasteNamesWhatTheClipboardHolds) {
    static std::string path;
    path = std::string(std::getenv("TMPDIR")) + "/paste.stk";
    MakeThreeCardStack(path);
    struct Case {
        bool something;
        const char *name, *label;
        bool enabled;
    };
    static const Case cases[] = {
        {true, "text", "Paste text\tCtrl+V", true},
        {true, "", "Paste \tCtrl+V", true}, // a picture has no name
        {false, "", "Paste\tCtrl+V", false},
    };
    static const Case *current = nullptr;
    PlayerRun run;
    run.commandLine = "\"" + path + "\"";
    run.setup = [] { InstallFirstStackServices(); };
    run.steps.push_back([] {
        GetMenuCommandHooks().canPaste = [](char *name, int size) {
            std::snprintf(name, size_t(size), "%s", current->name);
            return current->something;
        };
        // The player's own bar has no Edit menu; a localised menu gives one second.
        HMENU edit = CreatePopupMenu();
        AppendMenu(edit, MF_STRING, kCmdPaste, "&Paste");
        InsertMenu(GetMenu(GetFrameWindow()), 1, MF_BYPOSITION | MF_POPUP, uintptr_t(edit), "&Edit");
        for (const Case &c : cases) {
            current = &c;
            SendMessage(GetFrameWindow(), WM_INITMENUPOPUP, WPARAM(edit), MAKELPARAM(1, 0));
            char label[64] = "";
            GetMenuString(edit, kCmdPaste, label, sizeof label, MF_BYCOMMAND);
            EXPECT_STREQ(label, c.label);
            EXPECT_EQ(!(GetMenuState(edit, kCmdPaste, MF_BYCOMMAND) & MF_GRAYED), c.enabled) << c.label;
        }
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

TEST_F(MenuCommands, PresentationModeFromTheMenuAndF11) {
    static std::string path;
    path = std::string(std::getenv("TMPDIR")) + "/shown.stk";
    MakeThreeCardStack(path);
    static std::vector<int16_t> modes;
    modes.clear();
    PlayerRun run;
    run.commandLine = "\"" + path + "\"";
    run.setup = [] { InstallFirstStackServices(); };
    run.steps.push_back([] {
        modes.push_back(GetScreenMode());
        ASSERT_TRUE(ChooseMenuCommand(GetFrameWindow(), kCmdPresentationMode));
    });
    run.steps.push_back([] {
        modes.push_back(GetScreenMode());
        HMENU file = GetSubMenu(GetMenu(GetFrameWindow()), 0);
        SendMessage(GetFrameWindow(), WM_INITMENUPOPUP, WPARAM(file), MAKELPARAM(0, 0));
        EXPECT_TRUE(GetMenuState(file, kCmdPresentationMode, MF_BYCOMMAND) & MF_CHECKED);
        RECT frame;
        GetWindowRect(GetFrameWindow(), &frame);
        EXPECT_EQ(frame.left, 0);
        EXPECT_EQ(frame.right - frame.left, GetSystemMetrics(SM_CXSCREEN));
        PressKey(GetCardWindow(), kPresentationModeKey);
    });
    run.steps.push_back([] {
        modes.push_back(GetScreenMode());
        PressKey(GetCardWindow(), kPresentationModeKey);
    });
    run.steps.push_back([] {
        modes.push_back(GetScreenMode());
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
    EXPECT_EQ(modes, (std::vector<int16_t>{0, 2, 0, 2}));
}

} // namespace
