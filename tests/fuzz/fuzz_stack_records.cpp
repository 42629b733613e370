// Card records and action blocks come from any stack file: the reader's conversion, and the writer over
// whatever it left (or over any bytes taken as a record in memory), must stay inside the record. The first
// byte chooses: bit 0 an action block ('Actn') instead of a card, bit 1 the stack keeps Mac conventions,
// bit 2 the bytes are taken as a record already in memory and only written.
#include "core/memref.h"
#include "stack/action_records.h"
#include "stack/card_records.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <cstdlib>

namespace {
struct Counter {
    uint32_t bytes = 0;
    static int16_t Write(void *context, const uint8_t *, uint32_t count) {
        static_cast<Counter *>(context)->bytes += count;
        return 0;
    }
};
} // namespace

// The MemRef table lives for the whole run and is freed at exit.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (InitMemRefs() != 1) return 1;
    std::atexit(DisposeAllMemRefs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    uint8_t mode = data[0];
    bool actionBlock = mode & 1, inMemory = mode & 4;
    ResetStackFormatState();
    SetStackMacFlag(mode & 2);
    MemRef ref = NewMemRef(uint32_t(size - 1));
    if (ref == 0) return 0;
    BlockMove(data + 1, LockMemRef(ref), uint32_t(size - 1));
    UnlockMemRef(ref);
    int16_t status = 0;
    if (!inMemory) status = actionBlock ? SwapButtonIn(ref, 0) : SwapCardIn(ref);
    if (status == 0) {
        auto *record = static_cast<const uint8_t *>(LockMemRef(ref));
        uint32_t recordSize = GetMemRefSize(ref);
        Counter counter;
        RecordSink sink{&Counter::Write, &counter};
        if (actionBlock) {
            // A block written whole is exactly as long as its head says, less the two bytes each entry kept
            // as stored is held longer than it is stored.
            if (WriteButton(record, recordSize, 0, &sink) == 0 &&
                counter.bytes !=
                    ReadHost32(record + kActionTotalLengthOffset) - KeptEntryBytes(record, recordSize, 0))
                std::abort();
        } else if (WriteCard(record, recordSize, &sink) == 0 &&
                   counter.bytes != StoredCardLength(record, recordSize)) {
            std::abort(); // the card's length field must count what was written
        }
        UnlockMemRef(ref);
    }
    DisposeMemRef(ref);
    return 0;
}
