// The test plug-in: counts its calls in the persistent value and hands every call to the test's recorder
// (ZepTestRecorder, exported by the test program), which notes it and may answer in the block.
#include "actions/zep.h"

#include <dlfcn.h>

using Recorder = void (*)(ZepParamBlock *block);

extern "C" __attribute__((visibility("default"))) int32_t ZEPMain(ZepParamBlock *block) {
    if (!block) return 0;
    block->persistentValue += 1;
    if (auto record = reinterpret_cast<Recorder>(dlsym(RTLD_DEFAULT, "ZepTestRecorder"))) record(block);
    return 0;
}
