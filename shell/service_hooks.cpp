// The hooks of the program's first stack.
#include "shell/service_hooks.h"

ShellHooks &GetShellHooks() {
    static ShellHooks hooks;
    return hooks;
}
