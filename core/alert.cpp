// The alert box: messages to the user built from coded resource strings.
#include "core/alert.h"

#include "core/localization.h"
#include "platform/dialogs.h"

void ShowErrorBox(const char *text) {
    char caption[256];
    LoadResString(4132, caption, sizeof caption);
    MessageBox(nullptr, text, caption, MB_OK | MB_ICONHAND);
}
