// Start-up and shutdown. WinMain runs its steps in order; the services of the frame start in the order of
// kFrameServices and stop in the order of kShutdownSteps, so a subsystem that is added later takes its place
// in those lists. The exit code stays 31 until the message loop has run.
#include "shell/startup.h"

#include "core/alert.h"
#include "core/dialog_utils.h"
#include "core/drawing_helpers.h"
#include "core/files.h"
#include "core/localization.h"
#include "core/memref.h"
#include "core/prefs.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/files/files.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "shell/app_state.h"
#include "shell/card_window.h"
#include "shell/frame_window.h"
#include "shell/message_loop.h"
#include "shell/service_hooks.h"
#include "stack/appended_stack.h"
#include "stack/resource_store.h"
#include "stack/stack_dialogs.h"
#include "stack/stack_hooks.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kInstanceLockName = "QLW95";
bool g_holdsInstanceLock = false;

bool EqualsIgnoringCase(const char *a, const char *b) {
    for (; *a && *b; a++, b++) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return *a == *b;
}

template <typename... Args> void Call(void (*hook)(Args...), Args... args) {
    if (hook) hook(args...);
}

// One service of the frame: the step's name (for the reader) and its run, whose 0 ends start-up.
struct FrameServiceStep {
    const char *name;
    int (*run)(HINSTANCE instance, HWND frame);
};

const FrameServiceStep kFrameServices[] = {
    {"clear the current stack",
     [](HINSTANCE, HWND) {
         *GetCurrentStackRef() = 0;
         return 1;
     }},
    {"CheckQuickTimeInstalled",
     [](HINSTANCE, HWND frame) {
         auto hook = GetShellHooks().checkQuickTimeInstalled;
         return hook ? hook(frame) : 1;
     }},
    {"InitFileSlots", [](HINSTANCE, HWND) { return InitFileSlots(); }},
    {"SetCursorHiding",
     [](HINSTANCE, HWND) {
         SetCursorHiding(0);
         return 1;
     }},
    {"InitAppGlobals",
     [](HINSTANCE, HWND) {
         InitAppGlobals();
         return 1;
     }},
    {"InitFontList", [](HINSTANCE, HWND) { return Call(GetShellHooks().initFontList), 1; }},
    {"LoadHandCursor", [](HINSTANCE, HWND) { return Call(GetShellHooks().loadHandCursor), 1; }},
    {"RegisterTextObjectClass",
     [](HINSTANCE, HWND) { return Call(GetShellHooks().registerTextObjectClass), 1; }},
    {"InitDefaultFont", [](HINSTANCE, HWND) { return InitDefaultFont(GetCardWindow()), 1; }},
    {"AllocUndo", [](HINSTANCE, HWND) { return Call(GetShellHooks().allocUndo), 1; }},
    {"LoadSampleText", [](HINSTANCE, HWND) { return Call(GetShellHooks().loadSampleText), 1; }},
    {"UnloadZepModules", [](HINSTANCE, HWND) { return Call(GetShellHooks().unloadZepModules, 0), 1; }},
    {"CacheScreenDepth", [](HINSTANCE, HWND) { return Call(GetShellHooks().cacheScreenDepth), 1; }},
    {"RegisterPrivateClipboardFormat",
     [](HINSTANCE, HWND) { return Call(GetShellHooks().registerPrivateClipboardFormat), 1; }},
    {"InitSpriteTiming",
     [](HINSTANCE, HWND) {
         Call(GetShellHooks().initTimers);
         Call(GetShellHooks().clearSpriteTicks);
         return 1;
     }},
    {"HelpCommand 28",
     [](HINSTANCE, HWND frame) {
         if (auto hook = GetShellHooks().helpCommand) hook(frame, 28, nullptr);
         return 1;
     }},
    {"drag cursors", [](HINSTANCE, HWND) { return Call(GetShellHooks().loadDragCursors), 1; }},
    {"InitGraphicDrawing", [](HINSTANCE, HWND) { return Call(GetShellHooks().initGraphicDrawing), 1; }},
    {"InstallMessageHook",
     [](HINSTANCE instance, HWND frame) { return InstallMessageHook(instance, frame); }},
    {"common-dialog messages",
     [](HINSTANCE, HWND) {
         RegisterFileNameOKMessage();
         Call(GetShellHooks().registerSelChangedMessage);
         return 1;
     }},
    {"InitFindState", [](HINSTANCE, HWND frame) { return Call(GetShellHooks().initFindState, frame), 1; }},
};

// Shutdown, after the loop: each step frees what its subsystem holds.
const struct {
    const char *name;
    void (*run)();
} kShutdownSteps[] = {
    {"pointer display count to 0",
     [] {
         int count = ShowCursor(TRUE);
         while (count != 0) count = ShowCursor(count < 0 ? TRUE : FALSE);
     }},
    {"drag cursors", [] { Call(GetShellHooks().destroyDragCursors); }},
    {"PauseLaserPlayer", [] { Call(GetShellHooks().pauseLaserPlayer); }},
    {"HelpCommand 29",
     [] {
         if (auto hook = GetShellHooks().helpCommand) hook(nullptr, 29, nullptr);
     }},
    {"CloseStackResources", [] { CloseStackResources(true); }},
    {"DisposeItemList", [] { Call(GetShellHooks().disposeItemList); }},
    {"DisposeTimerTable", [] { Call(GetShellHooks().disposeTimerTable); }},
    {"FreePrintState", [] { Call(GetShellHooks().freePrintState); }},
    {"ClearFindState", [] { Call(GetShellHooks().clearFindState); }},
    {"FreeTextStyle", [] { Call(GetShellHooks().freeTextStyle); }},
    {"FreeUndo", [] { Call(GetShellHooks().freeUndo); }},
    {"FreeAlertShownList", [] { FreeAlertShownList(); }},
    {"DisposeSpriteWorld", [] { Call(GetShellHooks().disposeSpriteWorld); }},
    {"DestroyMediaManager", [] { Call(GetShellHooks().destroyMediaManager); }},
    {"DisposeSpriteOffscreen", [] { Call(GetShellHooks().disposeSpriteOffscreen); }},
    {"UnloadVideoForWindows", [] { Call(GetShellHooks().unloadVideoForWindows); }},
    {"CloseCaptureWindow", [] { Call(GetShellHooks().closeCaptureWindow); }},
    {"CloseLaserPlayer", [] { Call(GetShellHooks().closeLaserPlayer); }},
    {"FreeLaserState", [] { Call(GetShellHooks().freeLaserState); }},
    {"ShutdownLogo", [] { Call(GetShellHooks().shutdownLogo); }},
    {"FreePaintSelection", [] { Call(GetShellHooks().freePaintSelection); }},
    {"FreeGraphicDrawObjects", [] { Call(GetShellHooks().freeGraphicDrawObjects); }},
    {"FreeToolResources", [] { Call(GetShellHooks().freeToolResources); }},
    {"FreeCursorCache", [] { Call(GetShellHooks().freeCursorCache); }},
    {"FreePaletteObjects", [] { Call(GetShellHooks().freePaletteObjects); }},
    {"FreeCardClipRegion", [] { Call(GetShellHooks().freeCardClipRegion); }},
    {"FreeScreenObjects", [] { Call(GetShellHooks().freeScreenObjects); }},
    {"close the single-instance lock",
     [] {
         if (g_holdsInstanceLock) CloseInstanceLock();
         g_holdsInstanceLock = false;
     }},
    {"DisposeFileSlots", [] { DisposeFileSlots(); }},
};

BOOL ActivateFrameIfFound(HWND window, LPARAM found) {
    char className[32];
    GetClassName(window, className, sizeof className);
    if (std::strcmp(className, "QLFrame") != 0 || (!IsWindowVisible(window) && !IsIconic(window)))
        return TRUE;
    if (IsIconic(window)) SendMessage(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    SetForegroundWindow(window);
    *reinterpret_cast<bool *>(found) = true;
    return FALSE;
}

// The stack a command line names: the line without the "-l name" (or "-L name") that names the localisation
// library. Without a switch the line is the path as it stands, blanks and all.
std::string StackPathFromCommandLine(const char *line) {
    std::string library;
    if (!FindLocalizationSwitch(line, library)) return line;
    std::vector<std::string> words;
    SplitCommandLine(line, words);
    const char *switchWord = std::find(words.begin(), words.end(), "-l") != words.end() ? "-l" : "-L";
    auto at = std::find(words.begin(), words.end(), switchWord);
    words.erase(at, std::next(at) == words.end() ? std::next(at) : std::next(at, 2));
    std::string path;
    for (const std::string &word : words) path += (path.empty() ? "" : " ") + word;
    return path;
}

} // namespace

void InstallFirstStackServices() {
    ShellHooks &hooks = GetShellHooks();
    hooks.findEmbeddedStack = [](HINSTANCE instance, char *path) {
        return int(FindEmbeddedStack(instance, path));
    };
    hooks.openStartupStack = OpenStartupStack;
    hooks.cleanupEmbeddedStack = CleanupEmbeddedStack;
    StackDialogHooks &dialogs = GetStackDialogHooks();
    dialogs.cardWindow = GetCardWindow;
    dialogs.updateCardWindow = [] {
        if (HWND card = GetCardWindow()) UpdateWindow(card);
    };
    InstallStackFileDialogs();
    StackHooks &stack = GetStackHooks();
    stack.isExperiencedUser = IsExperiencedUser;
    stack.sizeCardWindow = [](int16_t width, int16_t height, uint16_t depth) {
        SetCardWindowSize(width, height, depth);
    };
    stack.recentreFrame = RecenterFrame;
}

void ActivatePreviousInstance(const char *title) { RequestActivation(kInstanceLockName, title); }

void ActivateThisInstance(const char *) {
    // The key is the title; our frame's caption names its stack, so the frame is found by its class.
    bool found = false;
    EnumWindows(ActivateFrameIfFound, LPARAM(&found));
}

int CheckStartupConditions(HINSTANCE, HINSTANCE, const char *title) {
    bool anotherCopy = false;
    if (CreateInstanceLock(kInstanceLockName, &anotherCopy) && !anotherCopy) {
        g_holdsInstanceLock = true;
        SetActivationHandler(ActivateThisInstance);
    }
    char multiple[256] = "";
    GetPrivateProfileString("user", "MultipleInstances", "", multiple, sizeof multiple,
                            GetPrefsFilePath().c_str());
    if (anotherCopy && !EqualsIgnoringCase(multiple, "Yes")) {
        ActivatePreviousInstance(title);
        return 0;
    }
    int depth = GetDisplayBitsPerPixel();
    if (depth == 0) return 0; // no display to draw on
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        char text[256];
        LoadResString(4271, text, sizeof text);
        MessageBox(nullptr, text, "Quillion", MB_ICONHAND);
        return 0;
    }
    return 1;
}

int RegisterWindowClasses(HINSTANCE instance, HINSTANCE previous) {
    if (previous) return 1;
    bool frame = RegisterFrameClass(instance, "QLFrame") != 0;
    bool card = RegisterCardClass(instance, "QLCard") != 0;
    return frame && card;
}

void InitAppGlobals() {
    char advanced[256];
    ReadPref("user", "advancedUser", advanced, sizeof advanced);
    SetExperiencedUser(!EqualsIgnoringCase(advanced, "No"));
    SetCardTableRef(NewMemRef(0));
    SetDefaultCardSize(512, 384);
    int depth = GetDisplayBitsPerPixel();
    SetDefaultDepth(depth == 24 ? 32 : depth);
    const struct {
        DefaultName which;
        UINT id;
    } names[] = {{kDefaultSoundName, 2518},
                 {kDefaultTextName, 2519},
                 {kDefaultPictName, 2520},
                 {kDefaultUntitledName, 2502}};
    for (auto &n : names) {
        char text[16];
        LoadResString(n.id, text, sizeof text);
        SetDefaultName(n.which, text);
    }
}

int InitFrameServices(HINSTANCE instance, HWND frame) {
    for (const auto &step : kFrameServices)
        if (!step.run(instance, frame)) return 0;
    return 1;
}

void ShutdownApp() {
    for (const auto &step : kShutdownSteps) step.run();
}

bool RunExitCommand(const char *command, const char *programPath) {
    if (!command || !*command || !programPath) return false;
    // The command, a blank and the program's path share one 260-byte buffer; a longer one is not run
    // rather than run cut short.
    if (std::strlen(command) + 1 + std::strlen(programPath) > 259) return false;
    std::vector<std::string> words;
    if (!SplitCommandLine(command, words) || words.empty()) return false;
    words.push_back(programPath); // one word, however many blanks the path holds
    return StartProgram(words);
}

int WinMain(HINSTANCE instance, HINSTANCE previous, const char *commandLine, int showCommand) {
    int exitCode = kStartupFailedExitCode;
    char extractedStack[260] = {};
    char exitCommand[260] = {};
    const char *line = commandLine ? commandLine : "";
    ResetAppState();

    if (!InitMemRefs()) return kStartupFailedExitCode; // 1
    SetAppInstance(instance);                          // 2
    InitLocalization(instance, line);                  // 3
    SetRunMode(6);                                     // 4
    char title[256];
    bool menuLoaded = false;
    if (LoadResString(10000, title, sizeof title) == 0) goto cleanup; // 5
    SetProgramTitle(title);
    if (!CheckStartupConditions(instance, previous, title)) goto cleanup; // 6
    if (!RegisterWindowClasses(instance, previous)) goto cleanup;         // 7
    if (!LoadMainMenu()) goto cleanup;                                    // 8
    menuLoaded = true;
    {
        HWND frame = CreateFrameWindow(instance, GetMainMenu(), 512, 342); // 9
        if (!frame) goto destroy_menu;
        SetFrameWindow(frame); // 10
        if (!InitFrameServices(instance, frame)) {
            // The host would take the frame away at exit; here the process may go on, so it goes now, and so
            // does what its destruction posted.
            DestroyWindow(frame);
            SetFrameWindow(nullptr);
            MSG leftover;
            while (PeekMessage(&leftover, nullptr, 0, 0, PM_REMOVE) && leftover.message != WM_QUIT) {}
            goto destroy_menu;
        }
        ShowFrameWindow(frame, showCommand);                      // 11
        std::string stackToOpen = StackPathFromCommandLine(line); // 12
        if (auto find = GetShellHooks().findEmbeddedStack; find && find(instance, extractedStack)) {
            if (*line) std::strncpy(exitCommand, line, sizeof exitCommand - 1);
            stackToOpen = extractedStack;
        }
        if (auto open = GetShellHooks().openStartupStack) open(stackToOpen.c_str()); // 13
        if (GetScreenMode() == 0) RecenterFrame();                                   // 14
        exitCode = RunMessageLoop(GetCurrentStackRef());                             // 15
        ShutdownApp();                                                               // 16
    }
destroy_menu:
    if (menuLoaded) DestroyMainMenu(); // 17
cleanup:
    if (g_holdsInstanceLock) {
        // start-up ended early: nobody else will release the lock
        CloseInstanceLock();
        g_holdsInstanceLock = false;
    }
    if (extractedStack[0])
        if (auto cleanupHook = GetShellHooks().cleanupEmbeddedStack) cleanupHook(extractedStack); // 18
    DisposeAllMemRefs();                                                                          // 19
    if (exitCommand[0]) RunExitCommand(exitCommand, GetProgramPath().c_str());                    // 20
    return exitCode;                                                                              // 21
}
