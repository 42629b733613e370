// Where the stack writer puts its bytes. Every writer of stored records hands its output, in order, to one
// sink: the stack file through the 64 KB write buffer when a stack is saved, a block in memory elsewhere.
// A sink returns 0, or the first failing status of its file calls, and the writer stops there.
#pragma once

#include <cstdint>

struct RecordSink {
    int16_t (*write)(void *context, const uint8_t *bytes, uint32_t count);
    void *context;
};

inline int16_t PutRecordBytes(RecordSink *sink, const uint8_t *bytes, uint32_t count) {
    return count == 0 ? int16_t(0) : sink->write(sink->context, bytes, count);
}
