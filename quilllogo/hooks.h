// Services the QuillLogo core needs from the parts of the interpreter built on top of it: the evaluator's
// catch frames, variables, the console, the turtle and the host window. Each part fills its hooks when
// QuillLogo starts; an empty hook means the service is not there, and the caller does what QuillLogo
// without it would do.
#pragma once

#include "platform/types.h"
#include "quilllogo/nodes.h"

struct LogoHooks {
    // Evaluator: when a catch frame tagged ERROR exists, aim a throw at the innermost one and return 1.
    int (*findErrorCatch)() = nullptr;
    // Variables: the value of the variable named by word (without its ":"), none when it has none.
    LogoRef (*variableValue)(LogoRef name) = nullptr;
    // Before an error box: flag the running event handler, end offscreen drawing and a screen lock.
    void (*beforeErrorBox)() = nullptr;
    // The window that owns QuillLogo's message boxes (the frame window).
    HWND (*ownerWindow)() = nullptr;
    // Console: print a zero-terminated Mac Roman text.
    void (*putString)(const char *text) = nullptr;
    // Language strings: build the token word list at the end of every load.
    void (*buildTokenWordList)() = nullptr;
    // Primitive words: empty the stack of definition scopes and clear the evaluator's output flag.
    void (*resetDefinitionScopes)() = nullptr;
    void (*clearOutputFlag)() = nullptr;
};
LogoHooks &GetLogoHooks();
