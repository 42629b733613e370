// File slots and file calls. Every file the program opens is named through one of 21 numbered slots, each a
// full DOS path with its file name, the filter last chosen in a file dialog and the volume and folder of the
// Mac form. A FileRef is the packed form of a slot kept inside action entries and card history records. The
// file calls mirror the Mac file manager (read, write, length, position) over open handles and never show a
// message: they return 0 on success, -1 for a file failure and 16 for any other failure, and the callers
// report through AlertForError. Also here: whole-file reading and writing, the 64 KB buffered writer of the
// stack writer, the search for a file whose stored path no longer exists, free space and the file kinds.
#pragma once

#include "core/memref.h"
#include "platform/files/files.h"
#include "platform/types.h"

#include <cstdint>

constexpr int kFileSlotCount = 21;
constexpr int kSlotPathSize = 260; // bytes of a slot's path field, its NUL included
constexpr int kSlotNameSize = 64;  // bytes of a slot's file-name field, its NUL included

// Status codes of the file calls: done, a file failure, out of memory (the generic failure), and cancelled or
// refused after telling the user (AlertForError then says nothing more).
constexpr int16_t kFileOk = 0, kFileFailed = -1, kFileGenericFailure = 16, kFileCancelled = -12;
// A path that does not fit a slot's fixed field: refused whole, never cut. AlertForError tells the user
// that the name is not allowed.
constexpr int16_t kFilePathTooLong = 2686;
// Error codes AlertForError tells: a locked file (string 62848, "Sorry, this file is locked.") and a failed
// write, whose string has no text, so the general I/O error shows.
constexpr int16_t kFileLockedError = -2688, kFileWriteError = 2694;

// The roles of the slots that have one.
enum : int {
    kScratchSlot = 0,    // scratch copy used around dialogs and saves
    kStackSlot = 1,      // the open stack's file
    kSoundSlot = 2,      // sounds
    kTextSlot = 3,       // text files
    kPictureSlot = 4,    // pictures
    kProgramSlot = 6,    // the program's folder (preferences file)
    kOtherStackSlot = 8, // the stack a button jumps to
    kProgramToRunSlot = 9,
    kPluginSlot = 12,    // plug-ins
    kHomeStackSlot = 13, // the home stack
    kMovieSlot = 14,     // movies
    kDocumentSlot = 15,  // a document to open
    kSaveAsSlot = 16,    // target of Save As
    kExtrasSlot = 17,    // the Extras folder
    kMediaLibrarySlot = 18,
};

// One slot (in memory; FileRef is its packed form).
struct FileSlot {
    uint32_t filterIndex;     // filter last chosen in a file dialog
    char path[kSlotPathSize]; // full DOS path, NUL-terminated
    uint8_t flag;             // cleared at start
    int16_t volume;           // Mac form: -1 at start
    uint32_t folderId;        // Mac form: 0 at start
    char name[kSlotNameSize]; // file name, NUL-terminated, empty at start
};

// ---- the slot table

int InitFileSlots();                 // 1, or 0 when memory fails (start-up then stops)
void DisposeFileSlots();             // at exit
void SetFileSlotTable(MemRef table); // a new table frees the old one
MemRef GetFileSlotTable();
FileSlot *GetFileSlot(int slot); // null outside 0..20 or before InitFileSlots

void CopyFileSlot(int source, int destination); // the whole record
bool SameSlotPath(int a, int b);                // paths equal ignoring case
// Clears buffer (size bytes) and copies at most min(size, 260) - 1 bytes of the path; always terminated.
// Slots outside 0..20 give an empty buffer.
void CopySlotPath(int slot, int size, char *buffer);
void GetSlotFolder(int slot, char *buffer); // buffer of kSlotPathSize bytes: the path up to its last "\"
// Puts path into the slot and its last component into the name; kFilePathTooLong leaves the slot as it was
// when either does not fit.
int16_t SetSlotPath(int slot, const char *path);

// FileRef: the path NUL-terminated, one pad byte when the path's length is even, i16 volume reference,
// u32 folder id (big-endian, as stored), the file name NUL-terminated.
MemRef NewFileRef(int slot); // 0 when memory fails
// Path and name back into a slot: -1 for a malformed record, kFilePathTooLong when they do not fit.
int16_t SetSlotFromFileRef(int slot, MemRef ref);
// The same over bytes in hand: the bytes of the packed form, and its reading with every length checked.
uint32_t FileRefSize(const char *path, const char *name);
bool PackFileRef(const char *path, const char *name, int16_t volume, uint32_t folderId, uint8_t *out,
                 uint32_t size);
bool UnpackFileRef(const uint8_t *data, uint32_t size, const char **path, const char **name, int16_t *volume,
                   uint32_t *folderId);

int16_t CheckSlotFile(int slot); // 0 when the file exists, 16 when not
bool FileExists(const char *path);

// ---- path routines ("\" and "/" both separate)

void GetFolderPart(const char *path, char *buffer, int size); // up to the last separator (exclusive)
const char *GetFileNamePart(const char *path);                // after the last separator
// path := its folder + "\" + name; false (path unchanged) when the result does not fit size bytes.
bool ReplaceFileName(const char *name, char *path, int size);

// ---- file kinds

enum FileKind : int {
    kKindNone = -1,
    kKindBmp = 0,
    kKindTif,
    kKindJpg,
    kKindGif,
    kKindPcx,
    kKindBif,
    kKindPic,
    kKindPct,
    kKindPng,
    kKindPsd,
    kKindTga,
    kKindStk,
    kKindWav,
    kKindMov,
    kKindTxt,
    kKindExe,
    kKindVid,
    kKindCam,
    kKindTw,
    kKindAvi,
    kKindAif,
    kKindAu,
    kKindWmf,
    kKindMid,
    kKindMpg,
    kKindMpeg,
};
int FileKindFromExtension(const char *path); // -1 for no extension or an unknown one
bool IsPictureKind(int kind);
bool IsSoundKind(int kind);
bool IsMovieKind(int kind);
bool IsPictureFile(const char *path);

// A new unique file in the temporary folder; its DOS path into buffer (kSlotPathSize bytes). False when none
// could be made.
bool MakeTempFileName(const char *prefix, char *buffer);
bool DeleteFilePath(const char *path);

// ---- open files (modes OF_READ 0, OF_READWRITE 2)

int16_t OpenSlotFile(int slot, int mode, HFILE *handle);
int16_t OpenFileSlotRecord(const FileSlot *record, int mode, HFILE *handle);
HFILE OpenPathQuiet(const char *path, int mode); // HFILE_ERROR when it cannot be opened

int16_t FileRead(HFILE file, int32_t *count, void *buffer);        // exactly *count bytes, else -1
int16_t FileWrite(HFILE file, int32_t *count, const void *buffer); // exactly *count bytes, else -1
int32_t FileGetLength(HFILE file);                                 // -1 on failure; position kept
int FileSetLength(HFILE file, int32_t length);                     // 0 or the system's error number
int16_t FileGetPos(HFILE file, int32_t *position);
// Seeks from origin (FILE_BEGIN, FILE_CURRENT, FILE_END); 0 when the seek landed where asked.
int16_t FileSetPos(HFILE file, int origin, int32_t offset);
void FileClose(HFILE file);

// The file's bytes (at most maximum, 0 for all) in a new MemRef; -1 for a missing, empty or unreadable file,
// 16 when the block cannot be made.
int16_t ReadWholeFile(int slot, MemRef *out, uint32_t maximum);
int16_t WriteWholeFile(MemRef data, uint32_t count, int slot); // creates the file anew; 0 or -1
// Asks for a text file (the Open dialog on slot 3) and reads it; 1 with *out set, or 0 (told when reading
// failed).
int AskReadTextFile(MemRef *out);

// ---- writing checks

// The status code AlertForError tells the user for the last failed file call of this thread: 2685 disk
// full, 2687 write-protected, 2693 no access, 2686 a name not allowed, else 2680 (an I/O error).
int16_t StatusForLastFileError();

int16_t GetSlotFileInfo(int slot, int32_t *size, int *readOnly);      // 0, or -1 when the file does not exist
bool OpenSlotForWriting(int slot, int32_t sizeNeeded, HFILE *handle); // tells the user of a failure
bool IsSlotDiskWritable(int slot);
// Free bytes on the volume holding path, clamped to 0xFFFFFFFF (a large volume never wraps to a small
// figure); 0 when the system cannot tell. 0, or 16 when a network share could not be reached.
int16_t GetVolumeFreeSpace(const char *path, uint32_t *bytes);

// ---- buffered writing: a plain system block of u32 capacity, u32 bytes held, then the bytes

constexpr uint32_t kWriteBufferSize = 65536;
HGLOBAL NewWriteBuffer(uint32_t size); // null on failure
void DisposeWriteBuffer(HGLOBAL buffer);
int16_t BufferedWrite(HFILE file, int32_t count, const void *source, HGLOBAL buffer);
// Writes what the buffer holds at *position (first setting the file's length to *position + held when asked)
// and advances *position.
int16_t FlushWriteBuffer(HGLOBAL buffer, bool setLength, HFILE file, int origin, int32_t *position);
int16_t WriteData(HFILE file, int32_t count, const void *source, HGLOBAL buffer); // buffer null: direct

// ---- finding a file whose stored path is missing

// What the Open dialog is asked (the file dialogs fill it in): prompt string, filter string and pattern,
// the slot whose path is wanted, the file kind.
struct OpenFileRequest {
    UINT prompt;
    UINT filter;
    const char *pattern;
    int slot;
    int kind;
};
// The Open dialog used by LocateFile; the stack file dialogs install theirs. Returns true on a choice.
using AskOpenFileHook = bool (*)(OpenFileRequest *request);
void SetAskOpenFileHook(AskOpenFileHook hook);

bool FindFileNearStack(const OpenFileRequest *request, int destination);
bool SearchOtherDrives(int slot, int destination);
bool LocateFile(OpenFileRequest *request, int destination, bool nearFirst);
