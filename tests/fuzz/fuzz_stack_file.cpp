// A stack file comes from anyone: any bytes read as the stack of slot 1 (header checks, cards, resource
// area) are refused or loaded without a stray read or write, and a loaded stack is saved again. No string
// bundle is registered, so every alert answers at once without showing anything.
#include "core/files.h"
#include "core/memref.h"
#include "platform/files/files.h"
#include "stack/model.h"
#include "stack/read_stack.h"
#include "stack/save_stack.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
std::string g_folder;
void RemoveFolder() {
    for (const char *name : {"/in.stk", "/out.stk"}) unlink((g_folder + name).c_str());
    rmdir(g_folder.c_str());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    if (g_folder.empty()) {
        char pattern[] = "/tmp/qlfuzzstackXXXXXX";
        if (!mkdtemp(pattern)) return 0;
        g_folder = pattern;
        std::atexit(RemoveFolder);
    }
    std::string in = g_folder + "/in.stk", out = g_folder + "/out.stk", dosIn, dosOut;
    FILE *file = std::fopen(in.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    if (InitMemRefs() != 1) return 0;
    if (InitFileSlots() == 1 && DosPathFromHost(in, dosIn) && DosPathFromHost(out, dosOut) &&
        SetSlotPath(kStackSlot, dosIn.c_str()) == 0) {
        if (ReadStack() == 0 && SetSlotPath(kSaveAsSlot, dosOut.c_str()) == 0) {
            SetStackChanged(true);
            SaveStack(kSaveAsSlot);
        }
    }
    ResetStackModel();
    DisposeFileSlots();
    DisposeAllMemRefs();
    return 0;
}
