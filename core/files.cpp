// File slots and file calls: the slot table, FileRefs, the small file calls over open handles, whole-file
// reading and writing, writing checks and free space, the 64 KB buffered writer, file kinds, and the search
// for a file whose stored path is missing (near the stack, then on other drives, then by asking).
#include "core/files.h"

#include "core/alert.h"
#include "core/localization.h"
#include "platform/byteorder.h"
#include "platform/memory.h"
#include "platform/text.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Owns the block that g_slots points into. The two change together in SetFileSlotTable, and
// GetFileSlot hands out pointers into the block, so a slot pointer must not be kept once another
// table is installed.
MemRef g_slotTable = 0;
FileSlot *g_slots = nullptr; // the locked table
AskOpenFileHook g_askOpenFile = nullptr;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

const char *LastSeparator(const char *path) {
    const char *last = nullptr;
    for (const char *p = path; *p; p++)
        if (IsSeparator(*p)) last = p;
    return last;
}

bool CopyBounded(char *to, size_t size, const char *from) {
    size_t length = strlen(from);
    // The extra byte is the NUL: with a size of 260, a text of 259 characters fits and one of 260
    // is refused. On refusal the target keeps its old content, which FillSlots relies on for its
    // fallback.
    if (length + 1 > size) return false;
    memcpy(to, from, length + 1);
    return true;
}

// The folders the slots start in, beside the program, by the string that names them.
struct SlotFolder {
    int slot;
    UINT string;
};
constexpr SlotFolder kSlotFolders[] = {
    {kSoundSlot, 2651}, {kPictureSlot, 2650}, {kPluginSlot, 2653},
    {kMovieSlot, 2652}, {kExtrasSlot, 2656},  {kMediaLibrarySlot, 2657},
};

void FillSlots(FileSlot *slots) {
    char program[kSlotPathSize];
    if (!GetModuleFileName(nullptr, program, sizeof program)) program[0] = '\0';
    char folder[kSlotPathSize];
    GetFolderPart(program, folder, sizeof folder);
    for (int i = 0; i < kFileSlotCount; i++) {
        FileSlot &s = slots[i];
        memset(&s, 0, sizeof s);
        s.volume = -1;
        // Every slot first gets the program's own path, so a slot whose folder string is missing
        // or whose folder path is too long still holds something usable when the loop below skips
        // it.
        CopyBounded(s.path, sizeof s.path, program);
    }
    for (const SlotFolder &f : kSlotFolders) {
        char name[kSlotPathSize];
        if (LoadResString(f.string, name, sizeof name) == 0) continue;
        std::string path = std::string(folder) + "\\" + name;
        CopyBounded(slots[f.slot].path, sizeof slots[f.slot].path, path.c_str()); // too long: program path
    }
}

// A null or empty path is answered here as a failed open and never reaches _lopen.
HFILE OpenQuiet(const char *path, int mode) { return path && *path ? _lopen(path, mode) : HFILE_ERROR; }

} // namespace

// ---- the slot table

int InitFileSlots() {
    MemRef table = NewMemRef(sizeof(FileSlot) * kFileSlotCount);
    if (!table) return 0;
    SetFileSlotTable(table);
    // The block can exist while g_slots is null, because SetFileSlotTable locks only a block large
    // enough for the full table. Testing the pointer covers both a short block and a failed lock.
    if (!g_slots) return 0;
    FillSlots(g_slots);
    return 1;
}

void DisposeFileSlots() { SetFileSlotTable(0); }

// Takes ownership of the table: the block held before is unlocked and disposed, and passing 0 only
// frees. GetFileSlot answers null from then on until a usable table is installed.
void SetFileSlotTable(MemRef table) {
    if (g_slotTable && g_slotTable != table) {
        UnlockMemRef(g_slotTable);
        DisposeMemRef(g_slotTable);
    }
    g_slotTable = table;
    g_slots = nullptr;
    if (table && GetMemRefSize(table) >= sizeof(FileSlot) * kFileSlotCount)
        g_slots = static_cast<FileSlot *>(LockMemRef(table)); // locked for the program's life
}

MemRef GetFileSlotTable() { return g_slotTable; }

FileSlot *GetFileSlot(int slot) {
    if (!g_slots || slot < 0 || slot >= kFileSlotCount) return nullptr;
    return &g_slots[slot];
}

void CopyFileSlot(int source, int destination) {
    FileSlot *from = GetFileSlot(source), *to = GetFileSlot(destination);
    if (from && to && from != to) *to = *from;
}

bool SameSlotPath(int a, int b) {
    FileSlot *x = GetFileSlot(a), *y = GetFileSlot(b);
    return x && y && EqualIgnoringCase(x->path, y->path);
}

void CopySlotPath(int slot, int size, char *buffer) {
    if (!buffer || size <= 0) return;
    memset(buffer, 0, size_t(size));
    FileSlot *s = GetFileSlot(slot);
    if (!s) return;
    // The smaller of the two sizes bounds the copy, less one byte for the NUL: a buffer of 10
    // takes at most 9 characters, and a buffer of 1000 still takes at most 259, the most a slot
    // can hold.
    size_t room = size_t(std::min(size, kSlotPathSize)) - 1;
    memcpy(buffer, s->path, strnlen(s->path, room)); // the buffer is zeroed: the name ends within it
}

void GetSlotFolder(int slot, char *buffer) {
    if (!buffer) return;
    buffer[0] = '\0';
    if (FileSlot *s = GetFileSlot(slot)) GetFolderPart(s->path, buffer, kSlotPathSize);
}

int16_t SetSlotPath(int slot, const char *path) {
    FileSlot *s = GetFileSlot(slot);
    if (!s || !path) return kFileFailed;
    const char *name = GetFileNamePart(path);
    // Both lengths are tested before either field is written, so path and name never disagree
    // after a refusal. The name has the tighter limit: 63 characters against 259 for the path.
    if (strlen(path) + 1 > sizeof s->path || strlen(name) + 1 > sizeof s->name) return kFilePathTooLong;
    CopyBounded(s->path, sizeof s->path, path);
    CopyBounded(s->name, sizeof s->name, name);
    return kFileOk;
}

// ---- FileRef

uint32_t FileRefSize(const char *path, const char *name) {
    size_t pathLength = strlen(path);
    // The pad byte puts the volume at an even offset. With a 5-character name, a path of 4 gives
    // 4+1+1+6+5+1 = 18 bytes and a path of 5 gives 5+1+0+6+5+1 = 18; in both the volume starts at
    // offset 6.
    return uint32_t(pathLength + 1 + (pathLength % 2 == 0 ? 1 : 0) + 6 + strlen(name) + 1);
}

bool PackFileRef(const char *path, const char *name, int16_t volume, uint32_t folderId, uint8_t *out,
                 uint32_t size) {
    // Everything is checked before the first byte is written, so a refusal leaves the output
    // untouched. FileRefSize must stay in step with the layout written below, as it is the only
    // bound on these copies.
    if (!path || !name || !out || FileRefSize(path, name) > size) return false;
    size_t pathLength = strlen(path);
    memcpy(out, path, pathLength + 1);
    uint8_t *p = out + pathLength + 1;
    if (pathLength % 2 == 0) *p++ = 0;
    WriteBE16(p, uint16_t(volume));
    WriteBE32(p + 2, folderId);
    memcpy(p + 6, name, strlen(name) + 1);
    return true;
}

// The path and name handed back point into data, so they last only as long as those bytes stay
// locked. The outputs are set only after every check has passed; a null output pointer is skipped.
bool UnpackFileRef(const uint8_t *data, uint32_t size, const char **path, const char **name, int16_t *volume,
                   uint32_t *folderId) {
    if (!data) return false;
    const void *end = memchr(data, 0, size);
    if (!end) return false;
    uint32_t pathLength = uint32_t(static_cast<const uint8_t *>(end) - data);
    uint32_t at = pathLength + 1 + (pathLength % 2 == 0 ? 1 : 0);
    if (at + 6 >= size) return false; // the name needs at least its NUL
    // The search for the name's NUL is limited to the bytes left after the volume and folder id,
    // so a later strlen on the name cannot run past the record.
    if (!memchr(data + at + 6, 0, size - at - 6)) return false;
    if (path) *path = reinterpret_cast<const char *>(data);
    if (volume) *volume = int16_t(ReadBE16(data + at));
    if (folderId) *folderId = ReadBE32(data + at + 2);
    if (name) *name = reinterpret_cast<const char *>(data + at + 6);
    return true;
}

MemRef NewFileRef(int slot) {
    FileSlot *s = GetFileSlot(slot);
    if (!s) return 0;
    uint32_t size = FileRefSize(s->path, s->name);
    MemRef ref = NewMemRef(size);
    if (!ref) return 0;
    auto *data = static_cast<uint8_t *>(LockMemRef(ref));
    PackFileRef(s->path, s->name, s->volume, s->folderId, data, size);
    UnlockMemRef(ref);
    return ref;
}

int16_t SetSlotFromFileRef(int slot, MemRef ref) {
    FileSlot *s = GetFileSlot(slot);
    auto *data = static_cast<const uint8_t *>(LockMemRef(ref));
    if (!s || !data) {
        if (data) UnlockMemRef(ref);
        return kFileFailed;
    }
    const char *path, *name;
    int16_t status = kFileFailed;
    // The volume and folder id are not asked for, so the slot keeps its own values for them; only
    // path and name come from the record.
    if (UnpackFileRef(data, GetMemRefSize(ref), &path, &name, nullptr, nullptr)) {
        if (strlen(path) + 1 > sizeof s->path || strlen(name) + 1 > sizeof s->name) {
            status = kFilePathTooLong;
        } else {
            CopyBounded(s->path, sizeof s->path, path);
            CopyBounded(s->name, sizeof s->name, name);
            status = kFileOk;
        }
    }
    // Path and name point into the locked block, so it may be unlocked only after they have been
    // copied into the slot.
    UnlockMemRef(ref);
    return status;
}

int16_t CheckSlotFile(int slot) {
    FileSlot *s = GetFileSlot(slot);
    return s && FileExists(s->path) ? kFileOk : kFileGenericFailure;
}

bool FileExists(const char *path) {
    if (!path || !*path) return false;
    DWORD attributes = GetFileAttributes(path);
    // A folder counts as not existing, so a slot that holds only a folder path fails this test.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- path routines

void GetFolderPart(const char *path, char *buffer, int size) {
    if (!buffer || size <= 0) return;
    buffer[0] = '\0';
    if (!path) return;
    const char *last = LastSeparator(path);
    // The separator itself is left out: "C:\A\b.txt" gives "C:\A" and "C:\b.txt" gives "C:".
    // Callers add their own "\" before a name. A path with no separator gives an empty folder, and
    // one too long for the buffer is cut.
    size_t length = last ? size_t(last - path) : 0;
    if (length + 1 > size_t(size)) length = size_t(size) - 1;
    memmove(buffer, path, length);
    buffer[length] = '\0';
}

const char *GetFileNamePart(const char *path) {
    if (!path) return "";
    const char *last = LastSeparator(path);
    return last ? last + 1 : path;
}

bool ReplaceFileName(const char *name, char *path, int size) {
    if (!name || !path || size <= 0) return false;
    const char *last = LastSeparator(path);
    size_t folder = last ? size_t(last - path) : 0;
    // The result is built apart from path, so name may point into path itself. The separator
    // already in use is kept: "C:/A/x.bmp" with "y.bmp" becomes "C:/A/y.bmp". A path without a
    // folder becomes the name alone.
    std::string result =
        std::string(path, folder) + (last ? std::string(1, *last) : std::string("\\")) + name;
    if (!last) result = name;
    if (result.size() + 1 > size_t(size)) return false;
    memcpy(path, result.c_str(), result.size() + 1);
    return true;
}

// ---- file kinds

namespace {
// The index of an extension is its FileKind value, so this table and the enum must keep the same
// order: "bmp" is 0, "wav" 12 and "mpeg" 25. A new kind needs an entry at the same place in both.
constexpr const char *kKindExtensions[] = {
    "bmp", "tif", "jpg", "gif", "pcx", "bif", "pic", "pct", "png", "psd", "tga", "stk", "wav",
    "mov", "txt", "exe", "vid", "cam", "tw",  "avi", "aif", "au",  "wmf", "mid", "mpg", "mpeg",
};
} // namespace

int FileKindFromExtension(const char *path) {
    const char *name = GetFileNamePart(path);
    // The dot is sought in the file name only, so "C:\my.dir\file" has no extension. The last dot
    // counts: "a.bmp.wav" is a sound. A name ending in a dot gives kKindNone.
    const char *dot = strrchr(name, '.');
    if (!dot || !dot[1]) return kKindNone;
    for (int kind = int(std::size(kKindExtensions)) - 1; kind >= 0; kind--)
        if (EqualIgnoringCase(dot + 1, kKindExtensions[kind])) return kind;
    return kKindNone;
}

// Relies on the enum's order: the kinds 0 to 10, from kKindBmp to kKindTga, are pictures. kKindWmf
// lies outside that run at 22 and needs its own test, as would a picture kind added later at the
// end.
bool IsPictureKind(int kind) { return (kind >= kKindBmp && kind <= kKindTga) || kind == kKindWmf; }
bool IsSoundKind(int kind) {
    return kind == kKindWav || kind == kKindAif || kind == kKindAu || kind == kKindMid;
}
bool IsMovieKind(int kind) {
    return kind == kKindMov || kind == kKindAvi || kind == kKindMpg || kind == kKindMpeg;
}
bool IsPictureFile(const char *path) { return IsPictureKind(FileKindFromExtension(path)); }

bool MakeTempFileName(const char *prefix, char *buffer) {
    if (!buffer) return false;
    char folder[kSlotPathSize];
    buffer[0] = '\0';
    DWORD length = GetTempPath(sizeof folder, folder);
    // GetTempPath answers the length it needs when the buffer is too small, so a value that
    // reaches the buffer size means the folder was not written.
    if (length == 0 || length >= sizeof folder) return false;
    // With 0 as the unique number, GetTempFileName also creates the empty file, so the caller has
    // a file to delete and not just a name.
    return GetTempFileName(folder, prefix ? prefix : "QL", 0, buffer) != 0;
}

bool DeleteFilePath(const char *path) { return path && DeleteFile(path); }

// ---- open files

int16_t OpenSlotFile(int slot, int mode, HFILE *handle) {
    return OpenFileSlotRecord(GetFileSlot(slot), mode, handle);
}

int16_t OpenFileSlotRecord(const FileSlot *record, int mode, HFILE *handle) {
    // The handle is set to HFILE_ERROR before anything can fail, so passing it to FileClose
    // afterwards is harmless whatever the result.
    if (handle) *handle = HFILE_ERROR;
    if (!record || !handle) return kFileFailed;
    *handle = OpenQuiet(record->path, mode);
    return *handle == HFILE_ERROR ? kFileFailed : kFileOk;
}

HFILE OpenPathQuiet(const char *path, int mode) { return OpenQuiet(path, mode); }

// The count is both request and answer. Asking for 100 bytes when 40 are left sets it to 40 and
// still returns kFileFailed, so a caller that accepts a short read must look at the count as well
// as the status.
int16_t FileRead(HFILE file, int32_t *count, void *buffer) {
    if (!count || *count < 0) return kFileFailed;
    UINT got = _lread(file, buffer, UINT(*count));
    if (got == UINT(HFILE_ERROR)) {
        *count = 0;
        return kFileFailed;
    }
    bool whole = got == UINT(*count);
    *count = int32_t(got);
    return whole ? kFileOk : kFileFailed;
}

int16_t FileWrite(HFILE file, int32_t *count, const void *buffer) {
    if (!count || *count < 0) return kFileFailed;
    // A zero count must not reach _lwrite, which on Windows takes it as an order to end the file
    // at the current position.
    if (*count == 0) return kFileOk;
    UINT wrote = _lwrite(file, buffer, UINT(*count));
    if (wrote == UINT(HFILE_ERROR)) {
        *count = 0;
        return kFileFailed;
    }
    bool whole = wrote == UINT(*count);
    *count = int32_t(wrote);
    return whole ? kFileOk : kFileFailed;
}

int32_t FileGetLength(HFILE file) { return GetOpenFileLength(file); }

int FileSetLength(HFILE file, int32_t length) { return SetOpenFileLength(file, length); }

int16_t FileGetPos(HFILE file, int32_t *position) {
    int32_t at = _llseek(file, 0, FILE_CURRENT);
    if (position) *position = at < 0 ? 0 : at;
    return at < 0 ? kFileFailed : kFileOk;
}

int16_t FileSetPos(HFILE file, int origin, int32_t offset) {
    // The landing place a seek must reach: the offset itself from the start, else from the position or
    // the end as they were.
    int64_t expected = offset;
    if (origin == FILE_CURRENT) {
        int32_t at = _llseek(file, 0, FILE_CURRENT);
        if (at < 0) return kFileFailed;
        expected = int64_t(at) + offset;
    } else if (origin == FILE_END) {
        int32_t length = GetOpenFileLength(file);
        if (length < 0) return kFileFailed;
        expected = int64_t(length) + offset;
    } else if (origin != FILE_BEGIN) {
        return kFileFailed;
    }
    // The target is worked out in 64 bits, so adding the offset cannot overflow. A target before
    // the start or beyond the 32-bit range is refused before the file position moves.
    if (expected < 0 || expected > INT32_MAX) return kFileFailed;
    // Every origin ends as a seek from the start: at position 100 with offset -30 the target is
    // 70, and any other landing place is a failure.
    return _llseek(file, int32_t(expected), FILE_BEGIN) == expected ? kFileOk : kFileFailed;
}

void FileClose(HFILE file) {
    if (file != HFILE_ERROR) _lclose(file);
}

int16_t ReadWholeFile(int slot, MemRef *out, uint32_t maximum) {
    if (!out) return kFileFailed;
    *out = 0;
    HFILE file;
    if (OpenSlotFile(slot, OF_READ, &file) != kFileOk) return kFileFailed;
    int32_t length = FileGetLength(file);
    if (length <= 0) { // empty or unreadable: a file failure, never "out of memory"
        FileClose(file);
        return kFileFailed;
    }
    uint32_t size = uint32_t(length);
    // A limit shortens the read without an error: a 5000-byte file with a maximum of 1000 gives a
    // 1000-byte block and kFileOk.
    if (maximum && size > maximum) size = maximum;
    MemRef data = NewMemRef(size);
    if (!data) {
        FileClose(file);
        // This is the only way to return kFileGenericFailure here; AskReadTextFile depends on that
        // to tell lack of memory from a file error.
        return kFileGenericFailure;
    }
    int32_t count = int32_t(size);
    int16_t status = FileRead(file, &count, LockMemRef(data));
    UnlockMemRef(data);
    FileClose(file);
    // A short read counts as a failure too, so the block is freed and the caller gets either the
    // full size asked for or 0.
    if (status != kFileOk) {
        DisposeMemRef(data);
        return kFileFailed;
    }
    *out = data;
    return kFileOk;
}

int16_t WriteWholeFile(MemRef data, uint32_t count, int slot) {
    FileSlot *s = GetFileSlot(slot);
    if (!s || count > GetMemRefSize(data) || count > uint32_t(INT32_MAX)) return kFileFailed;
    std::string path = HostPathFromDos(s->path);
    if (path.empty()) return kFileFailed;
    MemRefLock bytes(data);
    // With a count of zero no bytes are needed, so a failed lock is accepted and the file is
    // written empty.
    if (count && !bytes) return kFileFailed;
    // Written beside the old file and renamed over it: a failed write leaves the old file whole.
    return WriteFileReplacing(path, bytes.data(), count) ? kFileOk : kFileFailed;
}

int AskReadTextFile(MemRef *out) {
    if (!out) return 0;
    *out = 0;
    OpenFileRequest request{2408, 4117, "*.txt", kTextSlot, kKindTxt};
    if (!g_askOpenFile || !g_askOpenFile(&request)) return 0;
    // The slot is taken from the request, not from kTextSlot, because the hook receives the
    // request by pointer and may name another slot. On success the caller owns the block.
    int16_t status = ReadWholeFile(request.slot, out, 0);
    if (status != kFileOk) {
        // Only a block that could not be made is a lack of memory; an empty or unreadable file is a file
        // error.
        if (status == kFileGenericFailure)
            Alert(2224);
        else
            AlertForError(2680);
        return 0;
    }
    return 1;
}

// ---- writing checks

int16_t StatusForLastFileError() {
    // Reads the error left by the failed call, so ask for it before making another file call that
    // could replace it.
    switch (GetLastFileError()) {
    case FileError::DiskFull: return 2685;
    case FileError::ReadOnlyVolume: return 2687;
    case FileError::AccessDenied: return 2693;
    case FileError::NameTooLong: return 2686;
    default: return 2680;
    }
}

int16_t GetSlotFileInfo(int slot, int32_t *size, int *readOnly) {
    FileSlot *s = GetFileSlot(slot);
    if (size) *size = 0;
    if (readOnly) *readOnly = 0;
    if (!s || !FileExists(s->path)) return kFileFailed;
    HFILE file = _lopen(s->path, OF_READ);
    if (file != HFILE_ERROR) {
        if (size) *size = std::max<int32_t>(0, FileGetLength(file));
        _lclose(file);
    }
    // Read-only is found by trying: an open for reading and writing that fails for whatever reason
    // sets the flag, not just a file attribute. The handle is closed at once, as only the outcome
    // matters.
    HFILE writable = _lopen(s->path, OF_READWRITE);
    if (readOnly) *readOnly = writable == HFILE_ERROR ? 1 : 0;
    if (writable != HFILE_ERROR) _lclose(writable);
    return kFileOk;
}

bool OpenSlotForWriting(int slot, int32_t, HFILE *handle) {
    if (handle) *handle = HFILE_ERROR;
    int32_t size;
    int readOnly;
    // A missing file passes this test, because GetSlotFileInfo then fails; the open below reports
    // it through StatusForLastFileError instead.
    if (GetSlotFileInfo(slot, &size, &readOnly) == kFileOk && readOnly) {
        AlertForError(kFileLockedError);
        return false;
    }
    HFILE file;
    if (OpenSlotFile(slot, OF_READWRITE, &file) != kFileOk) {
        AlertForError(StatusForLastFileError());
        return false;
    }
    // Without a handle pointer the call is only a test of whether the file can be opened for
    // writing, and the file is closed again.
    if (handle)
        *handle = file;
    else
        FileClose(file);
    return true;
}

bool IsSlotDiskWritable(int slot) {
    FileSlot *s = GetFileSlot(slot);
    if (!s) return false; // slot 0 is left alone: a caller may be holding a path in it
    // A save writes in the folder of the file the path names through links.
    char linked[kSlotPathSize], folder[kSlotPathSize], probe[kSlotPathSize];
    ResolveFileLinks(s->path, linked, sizeof linked);
    GetFolderPart(linked, folder, sizeof folder);
    // Being able to create a file in the folder is the real test; this call leaves a probe file
    // there, which must be removed below.
    if (!GetTempFileName(folder, "QLS", 0, probe)) return false;
    HFILE file = _lopen(probe, OF_READWRITE);
    bool ok = file != HFILE_ERROR;
    if (ok) _lclose(file);
    // DeleteFile stands first so that the probe is removed even when opening it failed. Both must
    // succeed for the folder to count as writable.
    return DeleteFile(probe) && ok;
}

int16_t GetVolumeFreeSpace(const char *path, uint32_t *bytes) {
    if (bytes) *bytes = 0;
    if (!path) return kFileGenericFailure;
    uint64_t free = 0;
    if (!GetDiskFreeBytes(path, &free)) {
        // A share that cannot be reached is a failure; a volume that cannot tell has no free space.
        return IsSeparator(path[0]) && IsSeparator(path[1]) ? kFileGenericFailure : kFileOk;
    }
    // Without the clamp, 5368709120 free bytes (5 GB) would be cut to 1073741824 and look like 1
    // GB.
    if (bytes) *bytes = free > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(free);
    return kFileOk;
}

// ---- buffered writing

namespace {
constexpr uint32_t kBufferCapacityOffset = 0, kBufferHeldOffset = 4, kBufferDataOffset = 8;
}

HGLOBAL NewWriteBuffer(uint32_t size) {
    // The first 8 bytes hold the two counts, so a usable block must be larger. At least one data
    // byte is needed, as the loop in BufferedWrite could not advance with a capacity of zero.
    if (size <= kBufferDataOffset) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) {
        // When the full size cannot be had, a second try asks for what GlobalCompact reports as
        // available. The buffer may thus be smaller than requested, which is why its capacity is
        // stored in the block.
        size_t available = GlobalCompact(size);
        if (available < size) size = uint32_t(available);
        if (size <= kBufferDataOffset) return nullptr;
        block = GlobalAlloc(GMEM_MOVEABLE, size);
    }
    if (!block) return nullptr;
    auto *p = static_cast<uint8_t *>(GlobalLock(block));
    // The capacity leaves out the two counts: a block of 65536 bytes holds 65528 bytes of data.
    uint32_t capacity = size - kBufferDataOffset, held = 0;
    memcpy(p + kBufferCapacityOffset, &capacity, 4);
    memcpy(p + kBufferHeldOffset, &held, 4);
    GlobalUnlock(block);
    return block;
}

void DisposeWriteBuffer(HGLOBAL buffer) {
    if (buffer) GlobalFree(buffer);
}

// Bytes reach the file only when the buffer fills, at the file's current position; the rest waits
// for FlushWriteBuffer. Success may therefore mean that nothing has been written yet, and
// disposing of the buffer without a flush loses what it holds.
int16_t BufferedWrite(HFILE file, int32_t count, const void *source, HGLOBAL buffer) {
    if (count < 0 || (count && !source)) return kFileFailed;
    auto *p = static_cast<uint8_t *>(GlobalLock(buffer));
    if (!p) return kFileGenericFailure;
    uint32_t capacity, held;
    memcpy(&capacity, p + kBufferCapacityOffset, 4);
    memcpy(&held, p + kBufferHeldOffset, 4);
    // The stored counts are checked against the block's real size before use, since they decide
    // where the copies below land.
    if (capacity > GlobalSize(buffer) - kBufferDataOffset || held > capacity) {
        GlobalUnlock(buffer);
        return kFileGenericFailure;
    }
    const auto *from = static_cast<const uint8_t *>(source);
    uint32_t left = uint32_t(count);
    int16_t status = kFileOk;
    while (left > 0) {
        // With a capacity of 65528 and 65000 held, a write of 1000 bytes first takes 528, which
        // fills the buffer and sends it out, then takes the remaining 472 into the emptied buffer.
        uint32_t take = std::min(left, capacity - held);
        memcpy(p + kBufferDataOffset + held, from, take);
        held += take;
        from += take;
        left -= take;
        if (held == capacity) {
            int32_t n = int32_t(held);
            status = FileWrite(file, &n, p + kBufferDataOffset);
            // The buffer is emptied even when the write failed, so those bytes are not there for a
            // second try and the caller has to act on the status.
            held = 0;
            if (status != kFileOk) break;
        }
    }
    memcpy(p + kBufferHeldOffset, &held, 4);
    GlobalUnlock(buffer);
    return status;
}

int16_t FlushWriteBuffer(HGLOBAL buffer, bool setLength, HFILE file, int origin, int32_t *position) {
    auto *p = static_cast<uint8_t *>(GlobalLock(buffer));
    if (!p || !position) {
        if (p) GlobalUnlock(buffer);
        return kFileGenericFailure;
    }
    uint32_t capacity, held;
    memcpy(&capacity, p + kBufferCapacityOffset, 4);
    memcpy(&held, p + kBufferHeldOffset, 4);
    int16_t status = kFileOk;
    if (held > capacity || capacity > GlobalSize(buffer) - kBufferDataOffset) status = kFileGenericFailure;
    // An empty buffer succeeds without touching the file: neither its length nor its position is
    // set, even when setLength is true.
    if (status == kFileOk && held > 0) {
        // The length is counted from the file's start: a position of 1000 with 472 bytes held sets
        // it to 1472. With FILE_BEGIN as origin the bytes then fill 1000 to 1471 and the position
        // moves on to 1472.
        if (setLength && FileSetLength(file, *position + int32_t(held)) != 0) status = kFileFailed;
        if (status == kFileOk) status = FileSetPos(file, origin, *position);
        int32_t n = int32_t(held);
        if (status == kFileOk) status = FileWrite(file, &n, p + kBufferDataOffset);
        if (status == kFileOk) *position += int32_t(held);
        held = 0;
        memcpy(p + kBufferHeldOffset, &held, 4);
    }
    GlobalUnlock(buffer);
    return status;
}

int16_t WriteData(HFILE file, int32_t count, const void *source, HGLOBAL buffer) {
    if (buffer) return BufferedWrite(file, count, source, buffer);
    // The count is this function's own copy, so the caller learns of a short write from the status
    // alone.
    return FileWrite(file, &count, source);
}

// ---- finding a missing file

void SetAskOpenFileHook(AskOpenFileHook hook) { g_askOpenFile = hook; }

namespace {

// Puts path (and its last component as the name) into the destination when the file exists there.
bool TakeIfExists(const std::string &path, int destination) {
    // A candidate that exists but does not fit the slot also gives false. The destination is then
    // unchanged and the search goes on to the next candidate.
    if (!FileExists(path.c_str())) return false;
    FileSlot *d = GetFileSlot(destination);
    if (!d) return false;
    return SetSlotPath(destination, path.c_str()) == kFileOk;
}

// The components of a path after its drive ("X:\") or share ("\\server\share\") part.
std::vector<std::string> PathComponents(const char *path) {
    const char *p = path;
    // Setting bit 0x20 folds a capital letter to its small form, so "C:" and "c:" are both skipped
    // as a drive.
    if (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':') p += 2;
    std::vector<std::string> parts;
    std::string part;
    for (; *p; p++) {
        if (IsSeparator(*p)) {
            // Empty parts are dropped, so leading or doubled separators add nothing:
            // "C:\Media\\a.wav" gives "Media" and "a.wav".
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += *p;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

bool TryTails(const std::string &base, const std::vector<std::string> &parts, int destination) {
    // The shortest tail is tried first: for base "D:\S" and the parts "Media" and "a.wav", first
    // "D:\S\a.wav", then "D:\S\Media\a.wav". A file directly in the base therefore wins over one
    // in a subfolder.
    for (size_t take = 1; take <= parts.size(); take++) {
        std::string candidate = base;
        for (size_t i = parts.size() - take; i < parts.size(); i++) candidate += "\\" + parts[i];
        if (TakeIfExists(candidate, destination)) return true;
    }
    return false;
}

} // namespace

bool FindFileNearStack(const OpenFileRequest *request, int destination) {
    FileSlot *wanted = request ? GetFileSlot(request->slot) : nullptr;
    FileSlot *stack = GetFileSlot(kStackSlot);
    if (!wanted || !stack || !wanted->path[0]) return false;
    std::vector<std::string> parts = PathComponents(wanted->path);
    if (parts.empty()) return false;
    char folder[kSlotPathSize];
    GetFolderPart(stack->path, folder, sizeof folder);
    if (TryTails(folder, parts, destination)) return true;
    // Then the parent folder, unless that is the drive's root.
    const char *last = LastSeparator(folder);
    if (!last) return false;
    std::string parent(folder, size_t(last - folder));
    // For a stack in "C:\A" the parent comes out as "C:" and is not searched; for one in "C:\A\B"
    // it is "C:\A" and is.
    bool root = parent.empty() || (parent.size() == 2 && parent[1] == ':');
    return !root && TryTails(parent, parts, destination);
}

bool SearchOtherDrives(int slot, int destination) {
    FileSlot *s = GetFileSlot(slot);
    if (!s || !s->path[0]) return false;
    if (FileExists(s->path)) {
        CopyFileSlot(slot, destination);
        return true;
    }
    // Every drive letter names the root here; the other drives are the mount points.
    std::vector<std::string> parts = PathComponents(s->path);
    if (parts.empty()) return false;
    std::string rest;
    for (const std::string &part : parts) rest += "\\" + part;
    for (const std::string &point : ListMountPoints()) {
        // The root mount is the place the stored path already named, and FileExists failed for it
        // above.
        if (point == "/") continue;
        std::string base;
        if (!DosPathFromHost(point, base)) continue;
        std::string candidate = base + rest;
        // The length is tested before the copy below, which has no bound of its own; a candidate
        // of 260 characters or more is passed over.
        if (candidate.size() + 1 > size_t(kSlotPathSize) || !FileExists(candidate.c_str())) continue;
        // The whole record is copied and only its path replaced, so the name, volume and filter of
        // the wanted file carry over to the destination.
        FileSlot record = *s;
        memcpy(record.path, candidate.c_str(), candidate.size() + 1);
        if (FileSlot *d = GetFileSlot(destination)) *d = record;
        return true;
    }
    return false;
}

// With nearFirst the order is the stack's folders, the stored path, then other drives; without it
// the stack's folders come after the drives. The dialog is the last resort in both cases. The
// destination receives the result, and both slots must be valid.
bool LocateFile(OpenFileRequest *request, int destination, bool nearFirst) {
    if (!request || !GetFileSlot(request->slot) || !GetFileSlot(destination)) return false;
    bool found = nearFirst && FindFileNearStack(request, destination);
    if (!found) {
        if (FileExists(GetFileSlot(request->slot)->path)) {
            CopyFileSlot(request->slot, destination);
            found = true;
        } else {
            found = SearchOtherDrives(request->slot, destination);
        }
    }
    if (!found && !nearFirst) found = FindFileNearStack(request, destination);
    if (!found && g_askOpenFile) {
        // Ask in the open stack's folder for the missing file's name.
        std::string name = GetFileSlot(request->slot)->name[0]
                               ? GetFileSlot(request->slot)->name
                               : GetFileNamePart(GetFileSlot(request->slot)->path);
        char folder[kSlotPathSize];
        GetSlotFolder(kStackSlot, folder);
        std::string path = std::string(folder) + "\\" + name;
        if (SetSlotPath(kScratchSlot, path.c_str()) == kFileOk) {
            // From here the request names the scratch slot, so the dialog's choice goes there and
            // the wanted slot keeps its missing path. The caller sees the changed slot number
            // afterwards, and whatever slot 0 held is overwritten.
            request->slot = kScratchSlot;
            if (g_askOpenFile(request)) CopyFileSlot(kScratchSlot, destination);
        }
    }
    // The answer comes from the disk, not from the flag, so a path chosen in the dialog must also
    // name an existing file.
    return FileExists(GetFileSlot(destination)->path);
}
