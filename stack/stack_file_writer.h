// The stack writers onto the stack file: a record sink over the file calls and the 64 KB write buffer of
// core/files.h (none: the bytes go to the file directly), and the writers of whole headers, cards and button
// blocks held in MemRefs.
#pragma once

#include "core/memref.h"
#include "platform/files/files.h"
#include "stack/record_sink.h"

#include <cstdint>

struct StackFileTarget {
    HFILE file;
    HGLOBAL buffer;
};
RecordSink StackFileSink(StackFileTarget *target);
int16_t WriteStackHeader(uint8_t *header, uint16_t cardCount, uint32_t resourceAreaOffset,
                         uint32_t resourceCount, uint32_t resourceSeed, HFILE file, HGLOBAL buffer);
int16_t WriteCard(MemRef card, HFILE file, HGLOBAL buffer); // 16 when the card cannot be locked
// A button block onto the stack file; 16 when it cannot be locked.
int16_t WriteButton(MemRef block, uint32_t offset, HFILE file, HGLOBAL buffer);
