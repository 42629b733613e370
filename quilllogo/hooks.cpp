// The table of hooks the QuillLogo core calls up into the rest of the interpreter.
#include "quilllogo/hooks.h"

LogoHooks &GetLogoHooks() {
    static LogoHooks hooks;
    return hooks;
}
