// The dialog module's own links between its files (windows, file dialogs). Never included by system code.
#pragma once

#include "platform/dialogs/dialogs.h"

class QWidget;

namespace dlg {

// What a modal dialog does with a responder's answer; without one the dialog ends with the answer.
using AnswerHandler = void (*)(HWND dialog, int answer);
void SetAnswerHandler(HWND dialog, AnswerHandler handler);
// A widget of the dialog that is no control (the file dialog's name box) and takes the keyboard focus when
// the dialog is shown or activated again, unless one of its controls had it last.
void SetFocusWidget(HWND dialog, QWidget *widget);

} // namespace dlg
