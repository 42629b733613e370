// The in-process program harness: WinMain with an idle handler that runs the test's steps, menus chosen
// through the Qt menu bar, input posted through the queue and pixels read from framebuffers.
#include "tests/support/app_harness.h"

#include "actions/actions_hooks.h"
#include "actions/host_services.h"
#include "core/dialog_utils.h"
#include "display/display_hooks.h"
#include "media/media_hooks.h"
#include "platform/resources.h"
#include "platform/time.h"
#include "platform/window/window_internal.h"
#include "quilllogo/console.h"
#include "quilllogo/hooks.h"
#include "quilllogo/variable_inputs.h"
#include "resources/program_bundle.h"
#include "shell/menu_commands.h"
#include "shell/service_hooks.h"
#include "shell/startup.h"
#include "shell/steps.h"
#include "stack/model.h"
#include "stack/stack_dialogs.h"
#include "stack/stack_hooks.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>

HINSTANCE ProgramInstance() {
    static HINSTANCE instance = RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
    return instance;
}

// Every table of upward calls back to empty, as in a process that has not started the program: each run
// fills them again in its start-up, and none sees what an earlier run or its test put there.
void ResetHookTables() {
    GetShellHooks() = ShellHooks{};
    GetMenuCommandHooks() = MenuCommandHooks{};
    GetActionHooks() = ActionHooks{};
    GetHostServiceHooks() = HostServiceHooks{};
    GetMediaHooks() = MediaHooks{};
    GetDisplayHooks() = DisplayHooks{};
    GetStackHooks() = StackHooks{};
    GetStackDialogHooks() = StackDialogHooks{};
    GetFilePreviewHooks() = FilePreviewHooks{};
    GetLogoHooks() = LogoHooks{};
    GetLogoConsoleHooks() = LogoConsoleHooks{};
    GetVariableInputHooks() = VariableInputHooks{};
}

int RunPlayer(const PlayerRun &run) {
    HINSTANCE instance = run.instance ? run.instance : ProgramInstance();
    ProgramInstance();
    ResetHookTables();
    // The run before ended by freeing every block: the model still names them, so it starts empty too.
    ResetStackModel();
    SetStepWatcher(nullptr);
    if (run.setup) run.setup();
    UseVirtualClock(true);
    size_t next = 0;
    bool outOfSteps = false;
    SetIdleHandler([&]() {
        if (next < run.steps.size()) {
            run.steps[next++]();
            return true;
        }
        if (!outOfSteps) {
            outOfSteps = true;
            PostQuitMessage(kHarnessRanOutOfSteps);
            return true;
        }
        return false;
    });
    int exitCode = WinMain(instance, nullptr, run.commandLine.c_str(), SW_SHOWNORMAL);
    SetIdleHandler(nullptr);
    PlatformShutdown();
    ResetHookTables();
    SetStepWatcher(nullptr);
    UseVirtualClock(false);
    return exitCode;
}

void RunUntilIdle() {
    MSG msg;
    for (int guard = 0; guard < 100000 && PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE); guard++) {
        if (msg.message == WM_QUIT) return;
        if (!GetMessage(&msg, nullptr, 0, 0)) return;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

static bool TriggerIn(QMenu *menu, UINT id) {
    emit menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        if (action->menu() && TriggerIn(action->menu(), id)) return true;
        if (!action->isSeparator() && !action->menu() && action->data().toUInt() == id &&
            action->isEnabled()) {
            emit menu->aboutToHide();
            action->trigger();
            return true;
        }
    }
    emit menu->aboutToHide();
    return false;
}

bool ChooseMenuCommand(HWND window, UINT id) {
    QMenuBar *bar = win::GetWindowMenuBar(window);
    if (!bar) return false;
    for (QAction *action : bar->actions())
        if (action->menu() && TriggerIn(action->menu(), id)) return true;
    return false;
}

void PressKey(HWND window, UINT virtualKey) {
    SimulateKey(window, virtualKey, true);
    SimulateKey(window, virtualKey, false);
}

void PressKeyWith(HWND window, UINT modifier, UINT key) {
    SimulateKey(window, modifier, true);
    PressKey(window, key);
    SimulateKey(window, modifier, false);
}

void Click(HWND window, int x, int y) {
    SimulateMouse(window, WM_LBUTTONDOWN, x, y);
    SimulateMouse(window, WM_LBUTTONUP, x, y);
}

uint32_t PixelAt(HWND window, int x, int y) {
    WindowFramebuffer fb;
    if (!GetWindowFramebuffer(window, &fb) || x < 0 || y < 0 || x >= fb.width || y >= fb.height)
        return 0xFF000000;
    return fb.pixels[y * fb.stride + x];
}

std::string SaveWindowPng(HWND window, const std::string &name) {
    WindowFramebuffer fb;
    if (!GetWindowFramebuffer(window, &fb)) return "";
    QImage image(reinterpret_cast<const uchar *>(fb.pixels), fb.width, fb.height, fb.stride * 4,
                 QImage::Format_RGB32);
    std::string path = name + ".png";
    image.save(QString::fromStdString(path));
    return path;
}
