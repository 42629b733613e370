// The message loop. Each message taken is offered to help, to the stack's plug-ins (key-downs only) and to
// the QuillLogo event dispatcher, then turned into a menu command when it is a Ctrl key of the key table, and
// only otherwise translated and dispatched.
#include "shell/message_loop.h"

#include "actions/zep_manager.h"
#include "media/media_manager.h"
#include "platform/time.h"
#include "shell/app_state.h"
#include "shell/commands.h"
#include "shell/frame_window.h"
#include "shell/menu_commands.h"
#include "shell/steps.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "stack/stack_source.h"

#include <cstring>

namespace {

constexpr int kNoCommand = -1;
constexpr UINT kAcceleratorNotification = 1; // the notification code of a command sent by a key
// What the pump leaves queued for the loop that called it, besides input: message 0x7FFE and any message
// whose wParam is 3 or 5. Those who wait for actions look for these answers.
constexpr UINT kPumpLeftMessage = 0x7FFE;
constexpr WPARAM kPumpLeftWParamLow = 3, kPumpLeftWParamHigh = 5;

// The "lock stack" field of the open StackHeader (in memory form); 0 when no stack is open.
int StackLocked(MemRef stack) {
    if (!stack || GetMemRefSize(stack) < kStackHeaderSize) return 0;
    int locked = ReadHost16(static_cast<const uint8_t *>(LockMemRef(stack)) + kStackLockedOffset) != 0;
    UnlockMemRef(stack);
    return locked;
}

// The pump's idle work, in its order; no run yet: not built.
const struct {
    const char *name;
    void (*run)(HWND card);
} kPumpIdleSteps[] = {
    {"StepFrameAnimations", nullptr},
    {"TickTimerProc", nullptr},
    {"AnimateSpriteWorld", nullptr},
    {"MediaTaskAll", [](HWND) { MediaTaskAll(); }},
};

} // namespace

int CtrlKeyToCommand(UINT virtualKey, int stackLocked) {
    bool shift = GetAsyncKeyState(VK_SHIFT) < 0;
    bool alt = GetAsyncKeyState(VK_MENU) < 0;
    switch (virtualKey) {
    case VK_DELETE: return shift ? kNoCommand : kCmdClear;
    case 'A': return stackLocked ? kNoCommand : kCmdCtrlA;
    case 'C':
        if (!alt) return kCmdCopy;
        return stackLocked ? kNoCommand : kCmdCtrlAltC;
    case 'E': return kCmdExportScreen;
    case 'N': return stackLocked ? kNoCommand : kCmdCtrlN;
    case 'O': return kCmdOpenStack;
    case 'P': return kCmdPrint;
    case 'S': return kCmdSaveStack;
    case 'V': return kCmdPaste;
    case 'X': return kCmdCut;
    case 'Z': return kCmdUndo;
    case VK_OEM_1: return shift ? kNoCommand : kCmdPreferences;
    }
    return CtrlNavigationKeyToCommand(virtualKey, shift, stackLocked);
}

int CtrlNavigationKeyToCommand(UINT virtualKey, int shiftHeld, int stackLocked) {
    if (!HasMenuBar() && stackLocked) return kNoCommand;
    switch (virtualKey) {
    case '1': return shiftHeld ? kNoCommand : kCmdFirstCard;
    case '9': return shiftHeld ? kNoCommand : kCmdLastCard;
    case 'F': return kCmdFindText;
    case 'H': return kCmdPreviousStack;
    case 'J': return kCmdJumpToCard;
    case VK_OEM_COMMA: return kCmdPreviousCard;
    case VK_OEM_PERIOD: return kCmdNextCard;
    case VK_OEM_3: return kCmdBack;
    }
    return kNoCommand;
}

int TranslateCtrlKey(MSG msg, MemRef *currentStack) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return 0;
    UINT key = UINT(msg.wParam);
    bool control = GetAsyncKeyState(VK_CONTROL) < 0;
    if (control ? key == VK_DELETE : key != VK_DELETE) return 0;
    // The open stack's header, unless the caller names another.
    MemRef stack = currentStack && *currentStack ? *currentStack : GetStackHeader();
    int command = CtrlKeyToCommand(key, StackLocked(stack));
    if (command == kNoCommand) return 0;
    if (GetCursorHideState() == 1 || GetCursorHideState() == 2) SetCursorHiding(0);

    // Text objects and the MDI client hand their commands to the card window (so will the floating tools,
    // Colors and zoom windows, which are not built yet).
    HWND target = msg.hwnd;
    char className[32] = "";
    GetClassName(msg.hwnd, className, sizeof className);
    if (std::strcmp(className, "QLText") == 0 || std::strcmp(className, "MDIClient") == 0)
        target = GetCardWindow();
    // As a command from an accelerator
    SendMessage(target, WM_COMMAND, WPARAM(UINT(command) | (kAcceleratorNotification << 16)), 0);
    return 1;
}

int TranslateFrameKey(const MSG &msg) {
    // F11 alone switches presentation mode, as the system menu's Presentation Mode does where the system
    // draws the caption itself.
    if (msg.message != WM_KEYDOWN || UINT(msg.wParam) != kPresentationModeKey) return 0;
    if (GetAsyncKeyState(VK_CONTROL) < 0 || GetAsyncKeyState(VK_MENU) < 0 || GetAsyncKeyState(VK_SHIFT) < 0)
        return 0;
    if (!IsWindow(GetFrameWindow())) return 0;
    SendMessage(GetFrameWindow(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    return 1;
}

void ProcessLoopMessage(const MSG &msg, MemRef *currentStack) {
    // Before the key table: HTML Help's pre-translation (HelpCommand 253) and the QuillLogo event
    // dispatcher's idle tick (DispatchLogoEvent with the current tool and WM_USER + 1) come here as those
    // services are built. The stack's plug-ins see key-downs first; one that swallows the key ends it here.
    if (msg.message == WM_KEYDOWN && FilterMessageThroughZeps(msg.hwnd, msg.message, msg.wParam, msg.lParam))
        return;
    if (TranslateCtrlKey(msg, currentStack)) return;
    if (TranslateFrameKey(msg)) return;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    // A card picture or sound of the open stack that could not be read when it was first needed.
    TellUnreadableStackFile();
}

int RunMessageLoop(MemRef *currentStack) {
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) ProcessLoopMessage(msg, currentStack);
    return int(msg.wParam);
}

intptr_t PumpOneMessage() {
    MSG msg;
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) return 0;
    HWND card = GetCardWindow();
    for (const auto &step : kPumpIdleSteps)
        if (StepMayRun(step.name) && step.run) step.run(card);
    bool mouse = msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST;
    if (mouse || msg.message == kPumpLeftMessage || msg.message == WM_KEYDOWN ||
        msg.message == WM_NCLBUTTONDOWN)
        return intptr_t(msg.message);
    if (msg.wParam == kPumpLeftWParamLow || msg.wParam == kPumpLeftWParamHigh) return intptr_t(msg.wParam);
    if (!GetMessage(&msg, nullptr, 0, 0)) {
        PostQuitMessage(int(msg.wParam)); // the main loop must see it
        return WM_QUIT;
    }
    TranslateMessage(&msg);
    return DispatchMessage(&msg);
}
