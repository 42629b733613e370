// The program's entry: the host layer and the program's resources come up, then WinMain runs. With the
// setting QL_QUIT_AFTER_FIRST_PAINT (any value but 0), the program prints "painted" on standard output and
// leaves as soon as its loop first waits with a card shown and the card window painted on the screen: the
// time from the command line to the first painted frame, as the benches measure it.
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "resources/program_bundle.h"
#include "shell/app_state.h"
#include "shell/service_hooks.h"
#include "shell/startup.h"
#include "stack/model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
bool QuitsAfterFirstPaint() {
    const char *value = std::getenv("QL_QUIT_AFTER_FIRST_PAINT");
    return value && *value && std::strcmp(value, "0") != 0;
}

// The loop is about to wait: every message the card's arrival queued, its paints too, has been handled, and
// the toolkit has put the card window on the screen.
bool LeaveOnceACardIsPainted() {
    static bool left = false;
    if (left || !GetCardWindow() || !GetCurrentCard() || GetWindowScreenPaints(GetCardWindow()) == 0)
        return false;
    left = true;
    std::fputs("painted\n", stdout);
    std::fflush(stdout);
    PostQuitMessage(0);
    return true;
}
} // namespace

int main(int argc, char **argv) {
    std::string commandLine = JoinCommandLine(argc, argv);
    PlatformInit(argc, argv);
    HINSTANCE instance = RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
    InstallFirstStackServices();
    if (QuitsAfterFirstPaint()) SetIdleHandler(LeaveOnceACardIsPainted);
    int exitCode = WinMain(instance, nullptr, commandLine.c_str(), SW_SHOWNORMAL);
    PlatformShutdown();
    return exitCode;
}
