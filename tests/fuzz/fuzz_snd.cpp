// Stack sound resources come from anyone: any bytes read as a Mac 'snd ' resource must be taken apart or
// refused without a stray read, and what is accepted must lie inside the bytes and build a sound movie from
// them alone.
#include "core/alert.h"
#include "core/memref.h"
#include "media/action_sounds.h"
#include "platform/media/media.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    InitMemRefs();
    std::atexit(DisposeAllMemRefs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 16)) return 0;
    SndInfo info;
    int16_t status = ParseSndResource(data, uint32_t(size), &info);
    FreeAlertShownList(); // the alert's list of strings shown once, made by the first refusal
    if (status != 0) return 0;
    if (uint64_t(info.dataOffset) + info.dataSize > size) std::abort();
    Movie movie = nullptr;
    if (NewSoundMovie(info.description, data + info.dataOffset, info.dataSize, info.sampleCount, &movie) == 0)
        DisposeMovie(movie);
    return 0;
}
