// Stack files and text object windows for the shell's tests.
#include "tests/support/shell_stacks.h"

#include "actions/actions_hooks.h"
#include "core/files.h"
#include "core/memref.h"
#include "display/display_hooks.h"
#include "platform/byteorder.h"
#include "platform/dialogs/dialogs.h"
#include "shell/app_state.h"
#include "shell/service_hooks.h"
#include "shell/text_data.h"
#include "stack/model.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Builds stack files ahead of a run and gives the steps of that run their way to its windows.
// SaveBuiltStack works on the same global model, hooks and memory as the program, so it belongs
// before RunPlayer and not inside a step. RunOnStack only describes a run, which starts when the
// test passes it to RunPlayer. FindTextWindow, ClickTextWindow and CloseFrame need the windows of
// a run in progress.
void SaveBuiltStack(const std::string &path, const StackFileShape &shape,
                    const std::function<void(StackBuilder &)> &build) {
    // The services a run of the program gave the libraries go with it, and so does its model.
    GetStackHooks() = StackHooks{};
    GetActionHooks() = ActionHooks{};
    GetDisplayHooks() = DisplayHooks{};
    ResetStackModel();
    ASSERT_EQ(InitMemRefs(), 1);
    ASSERT_EQ(InitFileSlots(), 1);
    {
        // The inner scope ends the builder before the model, slots and memory it worked on are
        // taken down.
        StackBuilder b(shape.width, shape.height, shape.depth);
        if (shape.depthInHeader) b.SetHeaderField(kStackDepthOffset, shape.depth);
        build(b);
        EXPECT_EQ(b.Save(path), 0);
    }
    ResetStackModel();
    DisposeFileSlots();
    DisposeAllMemRefs();
}

void MakeThreeCardStack(const std::string &path) {
    SaveBuiltStack(path, {}, [](StackBuilder &b) {
        for (int i = 0; i < 3; i++) b.AddCard();
    });
}

std::string MakeTextStack(const std::string &path, const BuilderText &text, const CardFiller &before,
                          const CardFiller &after, uint16_t depth) {
    SaveBuiltStack(path, {240, 160, depth, true}, [&](StackBuilder &b) {
        uint16_t card = b.AddCard("first");
        if (before) before(b, card);
        b.AddText(card, text);
        if (after) after(b, card);
    });
    return path;
}

BuilderText ThreeRunText(bool lastRunMeasured) {
    uint16_t lineHeight = lastRunMeasured ? 16 : 0, ascent = lastRunMeasured ? 13 : 0;
    const StyleRun runs[] = {{0, 16, 13, 0, 0, 16, 0, 0, 0},
                             {6, 16, 13, 0, 1, 16, 0xE0, 0, 0},
                             {10, lineHeight, ascent, 0, 2, 30, 0, 0, 0}};
    BuilderText t;
    t.rect = {20, 20, 220, 120};
    t.name = "story";
    t.text = "Plain RED big";
    // The run list is a big-endian count of 2 bytes with the runs packed behind it, so run i
    // starts at 2 + i * kStyleRunSize.
    t.runs.assign(2 + std::size(runs) * kStyleRunSize, 0);
    WriteBE16(t.runs.data(), uint16_t(std::size(runs)));
    for (size_t i = 0; i < std::size(runs); i++)
        WriteStyleRun(t.runs.data() + 2 + i * kStyleRunSize, runs[i]);
    return t;
}

HWND FindTextWindow() {
    HWND found = nullptr;
    EnumChildWindows(
        GetCardWindow(),
        [](HWND w, LPARAM p) {
            char name[16];
            GetClassName(w, name, sizeof name);
            // The enumeration goes on after a match, so a later text window replaces an earlier
            // one.
            if (std::strcmp(name, "QLText") == 0) *reinterpret_cast<HWND *>(p) = w;
            return TRUE;
        },
        LPARAM(&found));
    return found;
}

HWND ClickTextWindow() {
    HWND text = FindTextWindow();
    if (text == nullptr) return nullptr;
    Click(text, 5, 5);
    // Click only queues the mouse input; the window has not handled it until the queue is run.
    RunUntilIdle();
    return text;
}

void CloseFrame() {
    SetStackChanged(false);
    // Posted, not sent, so the calling step returns before the frame handles the close.
    PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
}

PlayerRun RunOnStack(const std::string &path, int answer, const std::string &options) {
    PlayerRun run;
    // Nothing is put between the options and the quoted path, so the options must end with their
    // own blank.
    run.commandLine = options + "\"" + path + "\"";
    // The answer is captured by value because this runs after RunOnStack has returned.
    run.setup = [answer] {
        InstallFirstStackServices();
        SetDialogResponder([answer](const DialogRequest &) { return answer; });
    };
    return run;
}
