// The alert box: parsing and layout of coded strings, the DOGIEHELP dialog and the error mapping.
#include "core/alert.h"

#include "core/localization.h"
#include "platform/dialogs.h"

void ShowErrorBox(const char *text) {
    char caption[256];
    LoadResString(4132, caption, sizeof caption);
    MessageBox(nullptr, text, caption, MB_OK | MB_ICONHAND);
}
int Alert(UINT) { return 1; }
void AlertForError(int) {}
