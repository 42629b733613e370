// Start-up and shutdown. WinMain runs its steps in order; the services of the frame start in the order of
// kFrameServices and stop in the order of kShutdownSteps. Every service has its named place in those lists
// already: one not built yet has no run, and when it arrives its call goes into its place. The exit code
// stays 31 until the message loop has run.
#include "shell/startup.h"

#include "actions/action_runner.h"
#include "actions/actions_hooks.h"
#include "actions/auto_timers.h"
#include "actions/frame_animations.h"
#include "actions/host_services.h"
#include "actions/navigation.h"
#include "actions/timer_service.h"
#include "actions/zep_manager.h"
#include "core/alert.h"
#include "core/dialog_utils.h"
#include "core/drawing_helpers.h"
#include "core/files.h"
#include "core/localization.h"
#include "core/memref.h"
#include "core/prefs.h"
#include "display/card_background.h"
#include "display/card_display.h"
#include "display/display_hooks.h"
#include "display/floating_picture.h"
#include "display/graphic_objects.h"
#include "display/palette.h"
#include "display/palette_objects.h"
#include "display/screen_bitmap.h"
#include "media/action_sounds.h"
#include "media/media_manager.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/files/files.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/text.h"
#include "quilllogo/logo_startup.h"
#include "shell/app_state.h"
#include "shell/card_window.h"
#include "shell/command_line.h"
#include "shell/font_list.h"
#include "shell/frame_window.h"
#include "shell/media_services.h"
#include "shell/message_loop.h"
#include "shell/service_hooks.h"
#include "shell/steps.h"
#include "shell/text_clipboard.h"
#include "shell/text_menu.h"
#include "shell/text_objects.h"
#include "stack/appended_stack.h"
#include "stack/resource_store.h"
#include "stack/stack_dialogs.h"
#include "stack/stack_hooks.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kInstanceLockName = "QLW95";
bool g_holdsInstanceLock = false;

// One service of the frame: the step's name and its run, whose 0 ends start-up; no run yet: not built.
struct FrameServiceStep {
    const char *name;
    int (*run)(HINSTANCE instance, HWND frame);
};

const FrameServiceStep kFrameServices[] = {
    {"ConnectStackDocument",
     [](HINSTANCE, HWND) {
         ConnectStackDocument();
         return 1;
     }},
    {"ConnectCardDisplay",
     [](HINSTANCE, HWND) {
         ConnectCardDisplay();
         return 1;
     }},
    {"clear the current stack",
     [](HINSTANCE, HWND) {
         *GetCurrentStackRef() = 0;
         return 1;
     }},
    {"CheckQuickTimeInstalled", [](HINSTANCE, HWND frame) { return CheckQuickTimeInstalled(frame); }},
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
    {"InitFontList",
     [](HINSTANCE, HWND) {
         InitFontList();
         return 1;
     }},
    {"LoadHandCursor", nullptr},
    // Without the rich-edit control text objects cannot open; start-up goes on.
    {"RegisterTextObjectClass",
     [](HINSTANCE instance, HWND) { return RegisterTextObjectClass(instance), 1; }},
    {"InitDefaultFont", [](HINSTANCE, HWND) { return InitDefaultFont(GetCardWindow()), 1; }},
    {"AllocUndo", nullptr},
    {"LoadSampleText",
     [](HINSTANCE, HWND) {
         LoadSampleText();
         return 1;
     }},
    {"UnloadZepModules",
     [](HINSTANCE, HWND) {
         UnloadZepModules(false); // the module cache starts empty
         return 1;
     }},
    {"CacheScreenDepth", nullptr},
    {"RegisterPrivateClipboardFormat", [](HINSTANCE, HWND) { return RegisterPrivateClipboardFormat(), 1; }},
    {"InitSpriteTiming", // the timer service, then the sprite engine's tick count
     [](HINSTANCE, HWND) {
         InstallTimers();
         return InitTimers();
     }},
    {"HelpCommand 28", nullptr}, // HTML Help starts
    {"load the drag cursors", nullptr},
    {"InitGraphicDrawing", nullptr},
    {"InstallMessageHook",
     [](HINSTANCE instance, HWND frame) { return InstallMessageHook(instance, frame); }},
    {"register the common-dialog messages",
     [](HINSTANCE, HWND) {
         RegisterFileNameOKMessage();
         RegisterSelChangedMessage();
         return 1;
     }},
    {"InitFindState", nullptr},
};

// Shutdown, after the loop: each step frees what its subsystem holds; no run yet: not built.
const struct {
    const char *name;
    void (*run)();
} kShutdownSteps[] = {
    {"pointer display count to 0",
     [] {
         int count = ShowCursor(TRUE);
         while (count != 0) count = ShowCursor(count < 0 ? TRUE : FALSE);
     }},
    {"destroy the drag cursors", nullptr},
    {"PauseLaserPlayer", nullptr},
    {"HelpCommand 29", nullptr}, // HTML Help closes
    {"CloseStackResources", [] { CloseStackResources(true); }},
    {"DisposeItemList", [] { DisposeItemList(); }},
    {"DisposeTimerTable",
     [] {
         DisposeTimerTable();
         StopFrameAnimations();
         ShutdownTimers();
     }},
    {"FreePrintState", nullptr},
    {"ClearFindState", nullptr},
    {"FreeTextStyle",
     [] {
         FreeTextStyle();
         ClearPrivateClipboard();
         FreeFontList();
     }},
    {"FreeUndo", nullptr},
    {"FreeAlertShownList", [] { FreeAlertShownList(); }},
    {"DisposeSpriteWorld", nullptr},
    {"DestroyMediaManager", [] { DestroyMediaManager(); }},
    {"DisposeSpriteOffscreen", nullptr},
    {"UnloadVideoForWindows", [] { SetMediaFlags(UnloadVideoForWindows(GetMediaFlags())); }},
    {"CloseCaptureWindow", nullptr},
    {"CloseLaserPlayer", nullptr},
    {"FreeLaserState", nullptr},
    {"ShutdownLogo", [] { ShutdownLogo(); }},
    {"FreePaintSelection", [] { FreeFloatingPicture(); }}, // the player's only picture selection
    {"FreeGraphicDrawObjects", nullptr},
    {"FreeToolResources", nullptr},
    {"FreeCursorCache", nullptr},
    {"FreePaletteObjects", [] { FreePaletteObjects(); }},
    {"FreeCardClipRegion", [] { FreeCardClipRegion(); }},
    {"FreeScreenObjects", [] { FreeScreenObjects(); }},
    {"close the single-instance lock", [] { GiveUpInstanceLock(); }},
    {"DisposeFileSlots", [] { DisposeFileSlots(); }},
};

// The first SIGTERM or SIGINT: the frame closes as from its close box, so the save question and every
// shutdown step run; without a frame the loop just ends.
void CloseFrameOnSignal(int) {
    if (HWND frame = GetFrameWindow(); IsWindow(frame))
        PostMessage(frame, WM_CLOSE, 0, 0);
    else
        PostQuitMessage(0);
}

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

} // namespace

void InstallFirstStackServices() {
    ShellHooks &hooks = GetShellHooks();
    hooks.findEmbeddedStack = [](HINSTANCE instance, char *path) {
        return int(FindEmbeddedStack(instance, path));
    };
    hooks.openStartupStack = OpenStartupStack;
    hooks.cleanupEmbeddedStack = CleanupEmbeddedStack;
}

void ConnectStackDocument() {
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
    stack.applyScreenMode = ApplyStackScreenMode;
    // Navigation and the action runner: leaving and arriving at cards, the Back history, the frame title, the
    // actions of a released button.
    InstallNavigation();
    InstallActionRunner();
    GetActionHooks().frameWindow = GetFrameWindow;
    GetActionHooks().cardWindow = GetCardWindow;
    ConnectMediaServices();
    // The plug-in manager and the host services plug-ins and scripts call.
    InstallZepManager();
    HostServiceHooks &host = GetHostServiceHooks();
    host.pumpOneMessage = [] { PumpOneMessage(); };
    host.setCursorHiding = SetCursorHiding;
}

void ConnectCardDisplay() {
    InstallCardDisplayHooks();
    InstallTextObjects();
    GetStackHooks().loadFontList = LoadFontList;
    GetStackHooks().emptyFontList = ResetFontList;
    GetStackHooks().storeFontList = StoreFontList;
    InstallGraphicObjects();
    GetDisplayHooks().runActionById = [](uint16_t id, int value, const char *label) {
        RunActionById(id, value, false, label);
    };
    GetActionHooks().dragGraphic = [](HWND window, POINT point) {
        return DragGraphicStep(window, point.x, point.y) != 0;
    };
    GetActionHooks().dropGraphic = [](HWND window, POINT point) {
        return DropGraphic(window, point.x, point.y) != 0;
    };
    GetDisplayHooks().cardWindow = GetCardWindow;
    // Without navigation a card is still shown when it is gone to.
    StackHooks &stack = GetStackHooks();
    if (!stack.goToCard)
        stack.goToCard = [](uint16_t position, uint16_t transition, uint16_t effect, uint16_t speed, bool) {
            MemRef card = GetCardHandle(position);
            if (!card) return;
            SetCurrentCard(card);
            ShowCard(card, int16_t(transition), effect, speed, 1);
        };
}

void GiveUpInstanceLock() {
    if (g_holdsInstanceLock) CloseInstanceLock();
    g_holdsInstanceLock = false;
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
    if (anotherCopy && !EqualIgnoringCase(multiple, "Yes")) {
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
    SetExperiencedUser(!EqualIgnoringCase(advanced, "No"));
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
    for (const auto &step : kFrameServices) {
        if (!StepMayRun(step.name) || (step.run && !step.run(instance, frame))) return 0;
    }
    return 1;
}

void ShutdownApp() {
    for (const auto &step : kShutdownSteps)
        if (StepMayRun(step.name) && step.run) step.run();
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
    CommandLineArguments arguments = ParseCommandLine(line);
    ResetAppState();

    if (!InitMemRefs()) return kStartupFailedExitCode; // no MemRef table: nothing else is done
    SetAppInstance(instance);
    InitLocalization(instance, arguments.namesLibrary ? arguments.libraryName.c_str() : nullptr);
    SetRunMode(6);
    char title[256];
    bool menuLoaded = false;
    if (LoadResString(10000, title, sizeof title) == 0) goto cleanup; // the program's title
    SetProgramTitle(title);
    if (!CheckStartupConditions(instance, previous, title)) goto cleanup; // one copy, a usable display
    if (!RegisterWindowClasses(instance, previous)) goto cleanup;
    if (!LoadMainMenu()) goto cleanup;
    menuLoaded = true;
    {
        HWND frame = CreateFrameWindow(instance, GetMainMenu(), 512, 342); // for a 512 x 342 card, centred
        if (!frame) goto destroy_menu;
        SetFrameWindow(frame);
        SetTerminationHandler(CloseFrameOnSignal); // SIGTERM and SIGINT close the frame as the user would
        if (!InitFrameServices(instance, frame)) {
            // The host would take the frame away at exit; here the process may go on, so it goes now, and so
            // does what its destruction posted.
            DestroyWindow(frame);
            SetFrameWindow(nullptr);
            MSG leftover;
            while (PeekMessage(&leftover, nullptr, 0, 0, PM_REMOVE) && leftover.message != WM_QUIT) {}
            goto destroy_menu;
        }
        ShowFrameWindow(frame, showCommand); // and the card window in it
        // A stack appended to the program file opens in place of the command line's, which then becomes the
        // exit command.
        std::string stackToOpen = arguments.stackPath;
        if (auto find = GetShellHooks().findEmbeddedStack; find && find(instance, extractedStack)) {
            if (*line) std::strncpy(exitCommand, line, sizeof exitCommand - 1);
            stackToOpen = extractedStack;
        }
        if (auto open = GetShellHooks().openStartupStack) open(stackToOpen.c_str());
        if (GetScreenMode() == 0) RecenterFrame(); // windowed: the frame fits the first stack's card
        exitCode = RunMessageLoop(GetCurrentStackRef());
        ShutdownApp();
    }
destroy_menu:
    if (menuLoaded) DestroyMainMenu();
cleanup:
    if (g_holdsInstanceLock) {
        // start-up ended early: nobody else will release the lock
        CloseInstanceLock();
        g_holdsInstanceLock = false;
    }
    if (extractedStack[0])
        if (auto cleanupHook = GetShellHooks().cleanupEmbeddedStack) cleanupHook(extractedStack);
    DisposeAllMemRefs();
    // Last of all, with every block freed: the exit command, the program's path its last argument.
    if (exitCommand[0]) RunExitCommand(exitCommand, GetProgramPath().c_str());
    SetTerminationHandler(nullptr);
    return exitCode;
}
