// Stored paths <-> path records: reading turns ":" into "\" and a Mac volume name into the open stack's
// drive; writing turns the record back in place of the same size. Every count is checked against the bytes
// the caller says are there.
#include "stack/stored_path.h"

#include "core/files.h"
#include "stack/stack_format.h"

#include <cstring>

namespace {
StackFilePathSource gStackFilePathSource = nullptr;

bool HoldsZeroByte(const uint8_t *text, uint32_t count) { return std::memchr(text, 0, count) != nullptr; }

uint32_t PadAfter(uint32_t count) { return count & 1; }

// The three characters that stand for a Mac volume: the drive of the open stack's file.
void GetStackDrive(char drive[3]) {
    const char *path = nullptr;
    if (gStackFilePathSource) {
        path = gStackFilePathSource();
    } else if (const FileSlot *stack = GetFileSlot(kStackSlot)) {
        path = stack->path;
    }
    bool hasDrive = path && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                    path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    drive[0] = hasDrive ? path[0] : 'C';
    drive[1] = ':';
    drive[2] = '\\';
}
} // namespace

void SetStackFilePathSource(StackFilePathSource source) { gStackFilePathSource = source; }

bool ParseStoredPath(const uint8_t *stored, uint32_t span, StoredPathParts *parts) {
    if (span < 1) return false;
    uint32_t pathLength = stored[0];
    uint32_t nameOffset = 1 + pathLength + PadAfter(1 + pathLength) + 6;
    if (nameOffset + 1 > span) return false;
    uint32_t nameLength = stored[nameOffset];
    if (nameOffset + 1 + nameLength > span) return false;
    if (HoldsZeroByte(stored + 1, pathLength) || HoldsZeroByte(stored + nameOffset + 1, nameLength))
        return false;
    *parts = {pathLength, nameOffset, nameLength, nameOffset + 1 + nameLength};
    return true;
}

bool ParsePathRecord(const uint8_t *record, uint32_t span, StoredPathParts *parts) {
    const void *end = std::memchr(record, 0, span);
    if (end == nullptr) return false;
    uint32_t pathLength = uint32_t(static_cast<const uint8_t *>(end) - record);
    uint32_t nameOffset = pathLength + 1 + PadAfter(pathLength + 1) + 6;
    if (nameOffset >= span) return false;
    end = std::memchr(record + nameOffset, 0, span - nameOffset);
    if (end == nullptr) return false;
    uint32_t nameLength = uint32_t(static_cast<const uint8_t *>(end) - (record + nameOffset));
    *parts = {pathLength, nameOffset, nameLength, nameOffset + nameLength + 1};
    return true;
}

bool ConvertStoredPath(const uint8_t *stored, uint32_t span, bool even, uint8_t *out, uint32_t *storedSize,
                       uint32_t *recordSize, bool *odd) {
    StoredPathParts parts;
    if (!ParseStoredPath(stored, span, &parts)) return false;
    const uint8_t *path = stored + 1;
    uint32_t length = 0, from = 0;
    if (parts.pathLength >= 3 && path[1] == ':' && path[2] == ':') {
        out[length++] = path[0];
        out[length++] = ':';
        out[length++] = '\\';
        from = 3;
    } else if (const void *colon = std::memchr(path, ':', parts.pathLength)) {
        // The first component names a Mac volume: the stack's own drive stands for it.
        char drive[3];
        GetStackDrive(drive);
        std::memcpy(out, drive, 3);
        length = 3;
        from = uint32_t(static_cast<const uint8_t *>(colon) - path) + 1;
    }
    for (uint32_t i = from; i < parts.pathLength; i++) out[length++] = path[i] == ':' ? '\\' : path[i];
    out[length++] = 0;
    if (length & 1) out[length++] = 0;
    std::memset(out + length, 0, 6);
    length += 6;
    std::memcpy(out + length, stored + parts.nameOffset + 1, parts.nameLength);
    length += parts.nameLength;
    out[length++] = 0;
    *odd = (length & 1) != 0;
    if (even && *odd) out[length++] = 0;
    *storedSize = parts.size;
    *recordSize = length;
    return true;
}

MemRef MacPathToDos(const uint8_t *stored, uint32_t span, bool *odd, bool even) {
    uint8_t record[kMaxPathRecordSize + 1];
    uint32_t storedSize, recordSize;
    if (!ConvertStoredPath(stored, span, even, record, &storedSize, &recordSize, odd)) return 0;
    MemRef ref = NewMemRef(recordSize);
    if (ref == 0) return 0;
    BlockMove(record, LockMemRef(ref), recordSize);
    UnlockMemRef(ref);
    return ref;
}

int16_t WritePathData(const uint8_t *record, uint32_t size, RecordSink *out) {
    StoredPathParts parts;
    if (!ParsePathRecord(record, size, &parts)) return kRecordDamaged;
    if (parts.pathLength > 255 || parts.nameLength > 255) return kPathTooLong;
    uint8_t stored[kMaxPathRecordSize + 1];
    if (parts.size > sizeof stored) return kPathTooLong;
    std::memset(stored, 0, parts.size);
    stored[0] = uint8_t(parts.pathLength);
    for (uint32_t i = 0; i < parts.pathLength; i++) stored[1 + i] = record[i] == '\\' ? ':' : record[i];
    // The pad and the 6 bytes stay zero. The name's count byte sits where the record's name begins: the
    // path's count takes one byte in front, the record's terminator one behind, so both forms keep one size.
    stored[parts.nameOffset] = uint8_t(parts.nameLength);
    std::memcpy(stored + parts.nameOffset + 1, record + parts.nameOffset, parts.nameLength);
    int16_t status = PutRecordBytes(out, stored, parts.size);
    if (status != 0) return status;
    return PutRecordBytes(out, record + parts.size, size - parts.size);
}
