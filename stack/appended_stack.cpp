// Stacks appended to the program file: the trailer, the walk over each group's records with every header and
// length checked against the bytes before the trailer, extraction into a private folder made for this run
// (a new one each run, so two running copies never share one) and its removal at exit. Names are bare file
// names; any other name is refused and its record skipped.
#include "stack/appended_stack.h"

#include "core/files.h"
#include "platform/byteorder.h"
#include "platform/files/files.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// Finds the trailer at the end of a file, checks each record's bounds against it and copies the
// records of three groups into a private folder, keeping their paths so that they can be deleted
// later. FindEmbeddedStack leads through FindEmbeddedStackInFile and ExtractEmbeddedFiles to
// WalkEmbeddedGroup, whose callback WriteAndList writes one record and lists it. The result lives
// in the single g_extraction, so one extraction exists at a time. CleanupEmbeddedStack must run
// while the lists still exist, because they say which files to unload and delete.
constexpr char kEmbeddedMarker[8] = {'_', 'S', 'T', 'A', 'C', 'K', '_', 0};
constexpr uint32_t kCopyChunk = 65536;
constexpr const char *kImagingLibraryName = "vic32.dll";

// What this run extracted: the private folder (host and DOS forms), its plug-in folder, one list of 260-byte
// paths per group and the list holding the imaging library's path.
struct ExtractionState {
    // An empty hostFolder means nothing is extracted; CleanupEmbeddedStack returns at once on it.
    std::string hostFolder;
    char folder[kSlotPathSize] = "";
    char pluginFolder[kSlotPathSize] = "";
    MemRef lists[kEmbeddedGroupCount] = {};
    MemRef imagingLibrary = 0;
};
ExtractionState g_extraction;
UnloadLibraryHook g_unloadLibrary = nullptr;

bool AppendPath(MemRef list, const char *path) {
    uint32_t size = GetMemRefSize(list);
    char entry[kSlotPathSize] = {};
    // At most kSlotPathSize - 1 bytes are copied into the zeroed entry, so every stored path is
    // terminated and the list stays a plain array of fixed-size slots.
    std::memcpy(entry, path, strnlen(path, sizeof entry - 1)); // the rest stays zero
    return InsertMemRefBytes(list, entry, size, sizeof entry) == 0;
}

bool JoinDosPath(const char *folder, const char *name, char *out) {
    size_t folderLength = std::strlen(folder), nameLength = std::strlen(name);
    // Counts the separator and needs one byte more for the terminator, hence >= rather than >.
    if (folderLength + 1 + nameLength >= size_t(kSlotPathSize)) return false;
    std::memcpy(out, folder, folderLength);
    out[folderLength] = '\\';
    std::memcpy(out + folderLength + 1, name, nameLength + 1);
    return true;
}

// ---- the private folder (host calls)

// A new folder "QLSTK.XXXXXX" in the temporary folder, readable by this user only.
bool MakeExtractionFolder(ExtractionState &state) {
    char temp[kSlotPathSize];
    if (GetTempPath(sizeof temp, temp) == 0) return false;
    std::string pattern = MakePrivateFolder(HostPathFromDos(temp), "QLSTK.");
    if (pattern.empty()) return false;
    std::string dos;
    // Leaves room for a separator and a full 64-byte name field, so a record written straight into
    // this folder cannot fail for the length of its path.
    if (!DosPathFromHost(pattern, dos) || dos.size() + 1 + kEmbeddedNameSize >= size_t(kSlotPathSize)) {
        RemoveFolderTree(pattern);
        return false;
    }
    state.hostFolder = pattern;
    std::strncpy(state.folder, dos.c_str(), sizeof state.folder - 1);
    return true;
}

// The folder is made through its host path but remembered in DOS form, the form the file calls
// here take. pluginFolder stays "" when the plug-in group is empty, as this is then not called.
bool MakePluginFolder(ExtractionState &state) {
    if (!MakeFolder(state.hostFolder + "/ZEPS")) return false;
    return JoinDosPath(state.folder, "ZEPS", state.pluginFolder);
}

void RemovePrivateFolder(ExtractionState &state) {
    RemoveFolderTree(state.hostFolder);
    for (MemRef &list : state.lists) DisposeMemRefAndClear(&list);
    DisposeMemRefAndClear(&state.imagingLibrary);
    // The handles are disposed of before this reset, which would otherwise lose them; the emptied
    // hostFolder also makes a second clean-up do nothing.
    state = ExtractionState{};
}

// ---- reading the program's own file

struct OpenFileSource {
    HFILE file;
};

bool ReadOpenFileAt(void *context, uint64_t offset, void *buffer, uint32_t count) {
    HFILE file = static_cast<OpenFileSource *>(context)->file;
    // _llseek takes a signed 32-bit offset, so a larger one is refused before the cast could
    // change it. A short read counts as failure too.
    if (offset > uint64_t(INT32_MAX)) return false;
    if (_llseek(file, int32_t(offset), FILE_BEGIN) != int32_t(offset)) return false;
    return _lread(file, buffer, count) == count;
}

struct WriteContext {
    const char *folder;
    MemRef list;
    char *firstPath; // the first record's path goes here (group A), else null
};

bool WriteAndList(void *context, const EmbeddedSource &source, const EmbeddedRecord &record) {
    auto *write = static_cast<WriteContext *>(context);
    char path[kSlotPathSize];
    if (!WriteEmbeddedFile(write->folder, source, record, path)) return false;
    if (!AppendPath(write->list, path)) {
        // A file that cannot be listed is deleted at once, so each file reported as written is
        // also in its group's list.
        DeleteFile(path);
        return false;
    }
    // Only index 0 sets the path to open. If the first stack is refused, later ones do not take
    // its place and ExtractEmbeddedFiles fails on the empty path.
    if (record.index == 0 && write->firstPath) std::strcpy(write->firstPath, path);
    return true;
}

} // namespace

bool ReadEmbeddedTrailer(const uint8_t *last44, EmbeddedTrailer *trailer) {
    if (!last44 || std::memcmp(last44 + kEmbeddedMarkerOffset, kEmbeddedMarker, sizeof kEmbeddedMarker) != 0)
        return false;
    for (int group = 0; group < kEmbeddedGroupCount; group++) {
        // The pairs start at byte 12 and are 8 bytes apart: group 2 has its count at 28 and its
        // offset at 32, ending at 36 where the marker begins.
        trailer->count[group] = ReadLE32(last44 + 12 + 8 * group);
        trailer->offset[group] = ReadLE32(last44 + 16 + 8 * group);
    }
    return true;
}

bool IsAllowedEmbeddedName(const uint8_t *name64) {
    // The terminator must lie within the 64 bytes; the later string calls on the name rely on it.
    const uint8_t *end = static_cast<const uint8_t *>(std::memchr(name64, 0, kEmbeddedNameSize));
    if (!end || end == name64) return false;
    for (const uint8_t *p = name64; p < end; p++)
        if (*p < 0x20 || *p == 0x7F || *p == '\\' || *p == '/' || *p == ':') return false;
    const char *name = reinterpret_cast<const char *>(name64);
    return std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0; // "Wait...stk" is a name like any other
}

bool WalkEmbeddedGroup(const EmbeddedSource &source, uint32_t count, uint32_t offset,
                       bool (*visit)(void *context, const EmbeddedSource &source,
                                     const EmbeddedRecord &record),
                       void *context) {
    if (source.size < kEmbeddedTrailerSize) return false;
    const uint64_t end = source.size - kEmbeddedTrailerSize; // records never reach into the trailer
    uint64_t at = offset;
    // Holds the outcome of the latest record only: if the second of three is refused and the third
    // is written, the walk still returns true.
    bool lastWritten = true;
    for (uint32_t i = 0; i < count; i++) {
        // Testing at > end first keeps the unsigned subtraction from wrapping.
        if (at > end || end - at < kEmbeddedRecordHeaderSize) return false;
        uint8_t header[kEmbeddedRecordHeaderSize];
        if (!source.readAt(source.context, at, header, sizeof header)) return false;
        EmbeddedRecord record;
        std::memcpy(record.name, header, kEmbeddedNameSize);
        record.length = ReadLE32(header + kEmbeddedNameSize);
        record.dataOffset = at + kEmbeddedRecordHeaderSize;
        record.index = i;
        // With end at 1000 and a record at 900, the data starts at 968, so a length of 32 passes
        // and 33 ends the walk. A passing length also keeps the next position at or below end.
        if (end - record.dataOffset < record.length) return false;
        lastWritten = IsAllowedEmbeddedName(header) && visit(context, source, record);
        at = record.dataOffset + record.length;
    }
    return lastWritten;
}

bool WriteEmbeddedFile(const char *folder, const EmbeddedSource &source, const EmbeddedRecord &record,
                       char *path) {
    path[0] = 0;
    // Checked here as well as in the walk, since this can be called directly and JoinDosPath needs
    // a terminated name.
    if (!IsAllowedEmbeddedName(reinterpret_cast<const uint8_t *>(record.name))) return false;
    char target[kSlotPathSize];
    if (!JoinDosPath(folder, record.name, target)) return false;
    HFILE file = _lcreat(target, 0);
    if (file == HFILE_ERROR) return false;
    // One buffer shared by all calls, so two copies must not run at once. A record of 70000 bytes
    // goes through it as 65536 and then 4464.
    static uint8_t chunk[kCopyChunk];
    bool written = true;
    for (uint32_t done = 0; written && done < record.length;) {
        uint32_t count = std::min(kCopyChunk, record.length - done);
        written = source.readAt(source.context, record.dataOffset + done, chunk, count) &&
                  _lwrite(file, chunk, count) == count;
        done += count;
    }
    // The close comes first in the condition so that it also happens after a failed copy; a
    // failing close makes the file count as unwritten.
    written = _lclose(file) == 0 && written;
    if (!written) {
        DeleteFile(target);
        return false;
    }
    std::strcpy(path, target);
    return true;
}

bool ExtractEmbeddedFiles(const EmbeddedSource &source, const EmbeddedTrailer &trailer, char *path) {
    path[0] = 0;
    // Drops an earlier extraction, whose folder and lists would otherwise be lost when the state
    // is filled again.
    CleanupEmbeddedStack(nullptr); // one extraction a run
    ExtractionState &state = g_extraction;
    if (trailer.count[kEmbeddedStacks] == 0 || !MakeExtractionFolder(state)) return false;
    char library[kSlotPathSize];
    bool ok = JoinDosPath(state.folder, kImagingLibraryName, library);
    for (MemRef &list : state.lists) ok = ok && (list = NewMemRef(0)) != 0;
    // The library's path is listed whether or not a record supplies that file;
    // DeleteExtractedFiles checks that a file exists before deleting it.
    ok = ok && (state.imagingLibrary = NewMemRef(0)) != 0 && AppendPath(state.imagingLibrary, library);
    for (int group = 0; ok && group < kEmbeddedGroupCount; group++) {
        // The subfolder must exist before the context below takes its path and the walk writes
        // into it.
        if (group == kEmbeddedPlugins && trailer.count[group] && !MakePluginFolder(state)) ok = false;
        WriteContext context{group == kEmbeddedPlugins ? state.pluginFolder : state.folder,
                             state.lists[group], group == kEmbeddedStacks ? path : nullptr};
        ok = ok &&
             WalkEmbeddedGroup(source, trailer.count[group], trailer.offset[group], WriteAndList, &context);
    }
    if (!ok || !path[0]) { // the first stack must be there to be opened
        path[0] = 0;
        RemovePrivateFolder(state);
        return false;
    }
    return true;
}

bool FindEmbeddedStackInFile(const char *programPath, char *path) {
    path[0] = 0;
    OpenFileSource open{_lopen(programPath, OF_READ)};
    if (open.file == HFILE_ERROR) return false;
    int32_t length = GetOpenFileLength(open.file);
    // A failed or negative length becomes size 0, which the size test below rejects before the
    // trailer size is subtracted. The source points at open, so the file is closed only after
    // extraction.
    EmbeddedSource source{&open, length > 0 ? uint64_t(length) : 0, ReadOpenFileAt};
    uint8_t last[kEmbeddedTrailerSize];
    EmbeddedTrailer trailer;
    bool found = source.size >= kEmbeddedTrailerSize &&
                 ReadOpenFileAt(&open, source.size - kEmbeddedTrailerSize, last, sizeof last) &&
                 ReadEmbeddedTrailer(last, &trailer) && ExtractEmbeddedFiles(source, trailer, path);
    _lclose(open.file);
    return found;
}

void RemoveStaleExtractionFolders() {
    char temp[kSlotPathSize];
    if (GetTempPath(sizeof temp, temp) == 0) return;
    RemoveStalePrivateFolders(HostPathFromDos(temp), "QLSTK.");
}

bool FindEmbeddedStack(HINSTANCE instance, char *path) {
    char program[kSlotPathSize];
    path[0] = 0;
    RemoveStaleExtractionFolders(); // what a killed run left behind goes first
    if (GetModuleFileName(instance, program, sizeof program) == 0) return false;
    return FindEmbeddedStackInFile(program, path);
}

void DeleteExtractedFiles(MemRef list, bool unload) {
    uint32_t count = GetMemRefSize(list) / kSlotPathSize;
    for (uint32_t i = 0; i < count; i++) {
        char path[kSlotPathSize];
        const char *entry = static_cast<const char *>(LockMemRef(list)) + size_t(i) * kSlotPathSize;
        // The path is copied out and the list unlocked before the hook or the deletion runs, so
        // neither runs under the lock.
        std::memcpy(path, entry, sizeof path);
        UnlockMemRef(list);
        path[kSlotPathSize - 1] = 0;
        // Windows does not delete the file of a loaded library, so unloading has to come first.
        if (unload && g_unloadLibrary) g_unloadLibrary(path);
        if (GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES) DeleteFile(path);
    }
}

void SetUnloadLibraryHook(UnloadLibraryHook hook) { g_unloadLibrary = hook; }

void CleanupEmbeddedStack(const char *) {
    ExtractionState &state = g_extraction;
    if (state.hostFolder.empty()) return;
    DeleteExtractedFiles(state.lists[kEmbeddedStacks], false);
    DeleteExtractedFiles(state.lists[kEmbeddedSupportFiles], false);
    // Plug-ins are unloaded before the imaging library, and all lists are used before
    // RemovePrivateFolder frees them.
    DeleteExtractedFiles(state.lists[kEmbeddedPlugins], true);
    DeleteExtractedFiles(state.imagingLibrary, true);
    RemovePrivateFolder(state); // the ZEPS subfolder, whatever the stack left there, the folder itself
}

const char *GetEmbeddedFolder() { return g_extraction.folder; }
const char *GetEmbeddedPluginFolder() { return g_extraction.pluginFolder; }
// The list still belongs to g_extraction and is disposed of at clean-up, so a caller must not free
// it or keep the handle past that.
MemRef GetExtractedFileList(int group) {
    return group >= 0 && group < kEmbeddedGroupCount ? g_extraction.lists[group] : 0;
}
