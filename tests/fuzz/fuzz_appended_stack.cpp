// A program file may have anything appended to it: any bytes taken as the program's end must have their
// trailer read and every group walked without a read outside the bytes before the trailer. Each record the
// walk hands out is read whole, as extraction would copy it, and its name is checked as extraction checks it.
#include "stack/appended_stack.h"

#include <cstdlib>
#include <cstring>

namespace {

struct Memory {
    const uint8_t *data;
    size_t size;
};

bool ReadMemoryAt(void *context, uint64_t offset, void *buffer, uint32_t count) {
    auto *memory = static_cast<Memory *>(context);
    if (offset > memory->size || memory->size - offset < count) std::abort(); // the walk checks first
    std::memcpy(buffer, memory->data + offset, count);
    return true;
}

bool VisitRecord(void *, const EmbeddedSource &source, const EmbeddedRecord &record) {
    if (!IsAllowedEmbeddedName(reinterpret_cast<const uint8_t *>(record.name))) std::abort();
    if (record.dataOffset + record.length > source.size - kEmbeddedTrailerSize) std::abort();
    static uint8_t chunk[65536];
    for (uint64_t done = 0; done < record.length; done += sizeof chunk) {
        uint32_t count = uint32_t(record.length - done < sizeof chunk ? record.length - done : sizeof chunk);
        source.readAt(source.context, record.dataOffset + done, chunk, count);
    }
    return record.index % 2 == 0; // some records fail as a full disk would
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kEmbeddedTrailerSize || size > (1u << 20)) return 0;
    EmbeddedTrailer trailer;
    if (!ReadEmbeddedTrailer(data + size - kEmbeddedTrailerSize, &trailer)) return 0;
    Memory memory{data, size};
    EmbeddedSource source{&memory, size, ReadMemoryAt};
    for (int group = 0; group < kEmbeddedGroupCount; group++)
        WalkEmbeddedGroup(source, trailer.count[group], trailer.offset[group], VisitRecord, nullptr);
    return 0;
}
