// The shell's table of services filled in by other subsystems.
#include "shell/service_hooks.h"

ShellHooks &GetShellHooks() {
    static ShellHooks hooks;
    return hooks;
}
