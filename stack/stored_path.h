// Stored paths and path records. A linked item or an action entry names a file by a stored path: a PString
// path with ":" for every "\" (C:\a\b.bmp is stored C::a:b.bmp; a path made on a Macintosh starts with a
// volume name, as in Disk:a:b), a pad byte when the PString's count is odd, 6 zero bytes (the Mac volume
// and folder), then the PString file name. In memory it is a path record (the packed form of a file slot):
// the DOS path zero-terminated, a pad byte to reach an even offset, the 6 bytes, the name zero-terminated.
// Both forms of one path have the same size unless a volume name is replaced by the stack's drive.
#pragma once

#include "core/memref.h"
#include "stack/record_sink.h"

#include <cstdint>

// The largest path record a stored path can become: a volume name of one character becomes a three-
// character drive, a path of 257 characters, name of 255, their terminators, pads and the 6 bytes.
constexpr uint32_t kMaxPathRecordSize = 258 + 1 + 6 + 256 + 1;

struct StoredPathParts {
    uint32_t pathLength; // characters of the path
    uint32_t nameOffset; // of the name's PString (stored) or first character (record)
    uint32_t nameLength;
    uint32_t size; // bytes from the start through the name
};
// A stored path inside span bytes; false when its counts leave the span or a text holds a zero byte.
bool ParseStoredPath(const uint8_t *stored, uint32_t span, StoredPathParts *parts);
// A path record inside span bytes; false when a terminator is missing or the name leaves the span.
bool ParsePathRecord(const uint8_t *record, uint32_t span, StoredPathParts *parts);

// Where a path made on a Macintosh finds its drive: the open stack's file path, file slot 1 unless a source
// is set (tests set one). When that path has no drive letter, "C:\" stands in.
using StackFilePathSource = const char *(*)();
void SetStackFilePathSource(StackFilePathSource source);

// Converts the stored path at the start of span into a path record in out (kMaxPathRecordSize bytes at
// least, plus one for the even pad). *storedSize gets the stored bytes used, *recordSize the record's size
// (one more when even is asked and the record is odd), *odd whether the record itself is odd. False for a
// damaged stored path.
bool ConvertStoredPath(const uint8_t *stored, uint32_t span, bool even, uint8_t *out, uint32_t *storedSize,
                       uint32_t *recordSize, bool *odd);
// The same into a new MemRef; 0 for a damaged stored path or when memory fails.
MemRef MacPathToDos(const uint8_t *stored, uint32_t span, bool *odd, bool even);

// Writes size bytes: the path record at the start as a stored path (same size), then whatever bytes of
// size follow the record (a pad byte) as they are. -1 when the record does not fit size, kPathTooLong when
// its path or name is longer than a PString holds, else the sink's status.
int16_t WritePathData(const uint8_t *record, uint32_t size, RecordSink *out);
