// The program's entry: the host layer and the program's resources come up, then WinMain runs.
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/window/window.h"
#include "resources/program_bundle.h"
#include "shell/service_hooks.h"
#include "shell/startup.h"

int main(int argc, char **argv) {
    std::string commandLine = JoinCommandLine(argc, argv);
    PlatformInit(argc, argv);
    HINSTANCE instance = RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
    InstallFirstStackServices();
    int exitCode = WinMain(instance, nullptr, commandLine.c_str(), SW_SHOWNORMAL);
    PlatformShutdown();
    return exitCode;
}
