// The resource area of a stack file comes from anyone: any bytes opened as a store (counts, sizes and
// offsets checked against the file), every entry looked up, and the store written back, without a stray
// read or write. Input: the file's bytes; the area starts after a 128-byte header as in a stack file.
#include "core/files.h"
#include "core/memref.h"
#include "stack/resource_store.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
int16_t Discard(void *, const uint8_t *, uint32_t) { return 0; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    if (InitMemRefs() != 1) return 0;
    static char path[] = "/tmp/qlfuzzresXXXXXX";
    static int fd = mkstemp(path);
    static int removal = fd >= 0 ? std::atexit([] { unlink(path); }) : 0;
    (void)removal;
    if (fd < 0) {
        DisposeAllMemRefs();
        return 0;
    }
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) {
        DisposeAllMemRefs();
        return 0;
    }
    FileSlot slot{};
    std::snprintf(slot.path, sizeof slot.path, "%s", path);
    uint32_t store = OpenResFile(&slot, 128);
    if (store) {
        SetStackResFile(store);
        MemRef record = FindResFileRecord(store);
        for (uint16_t i = 1; i <= 8; i++) {
            GetIndStackResource(FourCC("Actn"), i);
            GetIndStackResource(FourCC("Hlnk"), i);
            GetIndStackResource(FourCC("Snd "), i);
        }
        GetResourceAreaSize(record);
        NextUniqueResourceId(record);
        RecordSink sink{&Discard, nullptr};
        uint32_t end;
        WriteResFile(&sink, 128, store, &end);
        CloseResFile(store);
    }
    if (CountLiveMemRefs() != 0) std::abort(); // everything the store held is given back
    DisposeAllMemRefs();
    return 0;
}
