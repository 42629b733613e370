// Dialog templates come from localisation libraries and plug-in bundles, which come from anyone: the reader
// must refuse any malformed record without reading past it.
#include "platform/dialogs/dialogs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    DialogTemplate parsed;
    if (ParseDialogTemplate(data, size, parsed)) {
        size_t texts = parsed.caption.size();
        for (const DialogControlTemplate &c : parsed.controls) texts += c.text.size();
        if (texts > size) __builtin_trap();
    }
    return 0;
}
