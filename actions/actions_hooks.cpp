// The one table of the action runner's hooks.
#include "actions/actions_hooks.h"

ActionHooks &GetActionHooks() {
    static ActionHooks hooks;
    return hooks;
}
