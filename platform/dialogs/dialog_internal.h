// The dialog module's own links between its files (windows, file dialogs). Never included by system code.
#pragma once

#include "platform/dialogs/dialogs.h"

namespace dlg {

// What a modal dialog does with a responder's answer; without one the dialog ends with the answer.
using AnswerHandler = void (*)(HWND dialog, int answer);
void SetAnswerHandler(HWND dialog, AnswerHandler handler);

} // namespace dlg
