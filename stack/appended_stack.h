// Stacks appended to the program file. A stack can come as one program: the player's file with stacks, the
// files they need and their plug-ins appended, then a 44-byte trailer ending "_STACK_" and a zero byte. At
// start-up the files are written into a private folder made for this run (its plug-ins into the folder's
// "ZEPS" subfolder) and the first stack is opened; at exit the folder goes again.
//
// Trailer (the last 44 bytes, numbers little-endian): 12 bytes not read, then for groups A (stacks), B
// (support files) and C (plug-ins) a u32 count and the u32 file offset of the group's first record, then the
// marker. Record: a 64-byte zero-terminated file name, a u32 length (little-endian), the file's bytes; the
// records of a group follow one another.
#pragma once

#include "core/memref.h"
#include "platform/types.h"

#include <cstdint>

constexpr uint32_t kEmbeddedTrailerSize = 44;
constexpr uint32_t kEmbeddedMarkerOffset = 36;
constexpr uint32_t kEmbeddedNameSize = 64;
constexpr uint32_t kEmbeddedRecordHeaderSize = 68; // name and length
constexpr int kEmbeddedGroupCount = 3;
enum EmbeddedGroup : int { kEmbeddedStacks = 0, kEmbeddedSupportFiles = 1, kEmbeddedPlugins = 2 };

struct EmbeddedTrailer {
    uint32_t count[kEmbeddedGroupCount];
    uint32_t offset[kEmbeddedGroupCount];
};

// The trailer of the last 44 bytes; false when the marker is not "_STACK_" and a zero byte.
bool ReadEmbeddedTrailer(const uint8_t *last44, EmbeddedTrailer *trailer);

// Where the records are read from: bytes at an offset of a file of a known size.
struct EmbeddedSource {
    void *context;
    uint64_t size;
    bool (*readAt)(void *context, uint64_t offset, void *buffer, uint32_t count);
};

// One record as found: its name (Windows-1252, terminated), where its bytes start and how many.
struct EmbeddedRecord {
    char name[kEmbeddedNameSize];
    uint64_t dataOffset;
    uint32_t length;
    uint32_t index; // within its group, from 0
};

// A name a record may be written under: a bare file name, neither "." nor holding "..", without "\", "/",
// ":" or control characters, terminated within its 64 bytes.
bool IsAllowedEmbeddedName(const uint8_t *name64);

// Walks the count records of a group from offset. Every record must lie before the trailer; a record whose
// header or bytes leave that room ends the walk (false). visit writes one record and says whether it did.
// True when the group's last record was written (an empty group counts as written).
bool WalkEmbeddedGroup(const EmbeddedSource &source, uint32_t count, uint32_t offset,
                       bool (*visit)(void *context, const EmbeddedSource &source,
                                     const EmbeddedRecord &record),
                       void *context);

// Writes a record's bytes to folder + "\" + name, made anew; its DOS path into path (260 bytes). False, with
// nothing left behind, for a refused name, a path that does not fit, or a failed write.
bool WriteEmbeddedFile(const char *folder, const EmbeddedSource &source, const EmbeddedRecord &record,
                       char *path);

// Writes the three groups into a new private folder (the plug-ins into its "ZEPS" subfolder); the first
// stack's DOS path into path (260 bytes). A group is written only when the previous group's last record was.
// False (and the folder removed) when a group's last record or the first stack could not be written.
bool ExtractEmbeddedFiles(const EmbeddedSource &source, const EmbeddedTrailer &trailer, char *path);

// Removes the private folders that runs killed before their clean-up left in the temporary folder (a running
// copy's folder stays); FindEmbeddedStack does this first.
void RemoveStaleExtractionFolders();
// Looks for the trailer at the end of the program's own file and extracts; the first stack's path into path
// (260 bytes). False when there is no appended stack or it could not be written.
bool FindEmbeddedStack(HINSTANCE instance, char *path);
bool FindEmbeddedStackInFile(const char *programPath, char *path); // the same for any file

// Deletes every file of a list of 260-byte paths; with unload, a library still loaded from one of them is
// unloaded first (through the hook below, when the plug-in manager has set it).
void DeleteExtractedFiles(MemRef list, bool unload);
using UnloadLibraryHook = void (*)(const char *path);
void SetUnloadLibraryHook(UnloadLibraryHook hook);

// At exit: deletes the extracted files (plug-ins and the imaging library unloaded first), removes the private
// folder with whatever is left in it and frees the lists. Nothing happens when nothing was extracted.
void CleanupEmbeddedStack(const char *path);

// The private folder of this run and its plug-in folder, DOS paths ("" when nothing was extracted), and the
// list of paths written for a group (0 when none).
const char *GetEmbeddedFolder();
const char *GetEmbeddedPluginFolder();
MemRef GetExtractedFileList(int group);
