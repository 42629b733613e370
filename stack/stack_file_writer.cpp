// The stack writers onto the stack file: a record sink over the file calls and the 64 KB write buffer, and
// the writers of whole cards and blocks held in MemRefs.
#include "stack/stack_file_writer.h"

#include "core/files.h"
#include "stack/action_records.h"
#include "stack/card_records.h"
#include "stack/stack_format.h"

namespace {
int16_t WriteToStackFile(void *context, const uint8_t *bytes, uint32_t count) {
    auto *target = static_cast<StackFileTarget *>(context);
    if (count > uint32_t(INT32_MAX)) return kFileFailed;
    return WriteData(target->file, int32_t(count), bytes, target->buffer);
}

// Runs a writer over a locked block.
template <typename Writer> int16_t WriteLockedBlock(MemRef block, HFILE file, HGLOBAL buffer, Writer write) {
    auto *data = static_cast<const uint8_t *>(LockMemRef(block));
    if (data == nullptr) return kRecordNoMemory;
    StackFileTarget target{file, buffer};
    RecordSink sink = StackFileSink(&target);
    int16_t status = write(data, GetMemRefSize(block), &sink);
    UnlockMemRef(block);
    return status;
}
} // namespace

RecordSink StackFileSink(StackFileTarget *target) { return RecordSink{&WriteToStackFile, target}; }

int16_t WriteStackHeader(uint8_t *header, uint16_t cardCount, uint32_t resourceAreaOffset,
                         uint32_t resourceCount, uint32_t resourceSeed, HFILE file, HGLOBAL buffer) {
    StackFileTarget target{file, buffer};
    RecordSink sink = StackFileSink(&target);
    return WriteStackHeader(header, cardCount, resourceAreaOffset, resourceCount, resourceSeed, &sink);
}

int16_t WriteCard(MemRef card, HFILE file, HGLOBAL buffer) {
    return WriteLockedBlock(card, file, buffer, [](const uint8_t *data, uint32_t size, RecordSink *sink) {
        return WriteCard(data, size, sink);
    });
}

int16_t WriteButton(MemRef block, uint32_t offset, HFILE file, HGLOBAL buffer) {
    return WriteLockedBlock(block, file, buffer,
                            [offset](const uint8_t *data, uint32_t size, RecordSink *sink) {
                                return WriteButton(data, size, offset, sink);
                            });
}
