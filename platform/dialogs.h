// Dialogs and message boxes of the host. A message box is a modal window that runs the program's own message
// loop while it waits, so timers and posted messages keep flowing. A responder registered by tests or by an
// unattended run answers any dialog or message box without showing it, so nothing waits for a person.
#pragma once

#include "platform/types.h"

#include <functional>

constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
               MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_TYPEMASK = 0xF, MB_ICONHAND = 0x10,
               MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONASTERISK = 0x40, MB_ICONMASK = 0xF0,
               MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFMASK = 0xF00, MB_APPLMODAL = 0x0,
               MB_TASKMODAL = 0x2000, MB_SETFOREGROUND = 0x10000;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// What a responder is asked. Message boxes have the template name "MessageBox".
struct DialogRequest {
    const char *templateName;
    const char *text;    // Windows-1252; message boxes only
    const char *caption; // Windows-1252, null for none (shown as "Error"); message boxes only
    UINT type;           // MB_* flags; message boxes only
};
// Returns the dialog's result, or a negative value to let the dialog show for real.
using DialogResponder = std::function<int(const DialogRequest &request)>;
void SetDialogResponder(DialogResponder responder);
int AskDialogResponder(const DialogRequest &request); // negative when there is no responder or it passes

// The host's message box: the result is the id of the button chosen (IDOK ...).
int MessageBox(HWND owner, const char *text, const char *caption, UINT type);
