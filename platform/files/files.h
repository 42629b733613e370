// Files: the path layer, the host's file calls, profile files (INI) read and written with the host's rules,
// the user's configuration folder and the program's own path.
//
// The system names files by DOS paths ("C:\Stacks\intro.stk"): a drive letter, ":" and "\" separators. Here
// every drive letter names the host's root, so C:\home\ann\a.stk is /home/ann/a.stk, and a host path shown
// to the system is given drive C. Each component is matched without regard to case when the exact name is
// missing, as a Windows file system does. The file calls below take DOS paths (a path starting with '/' is
// taken as a host path as it stands) and never show anything; failures are status values.
//
// Profile files may come from anyone; reading never fails (a missing file or key gives the default) and
// writing replaces the file atomically, keeping every line it does not change.
#pragma once

#include "platform/types.h"

#include <string>
#include <vector>

// Copies the value of key in section into buffer, cut to size - 1 characters and a NUL; returns the
// characters copied. Sections and keys are matched without regard to case; blanks around keys and values are
// dropped, and a value in double (or single) quotes loses them. A missing file, section or key gives
// defaultValue (null is
// ""). With section null the buffer receives the section names, with key null the keys of the section: each
// name ends in a NUL and the list in a second NUL; a list that does not fit is cut (its last name cut short,
// two NULs at the end) and size - 2 is returned. Lines starting with ';' are comments. path may differ from
// the file's name in case.
DWORD GetPrivateProfileString(const char *section, const char *key, const char *defaultValue, char *buffer,
                              DWORD size, const char *path);
// The leading decimal number of the value (with an optional sign); defaultValue when the key is missing or
// empty.
UINT GetPrivateProfileInt(const char *section, const char *key, int defaultValue, const char *path);
// The system profile (WIN.INI of the host): this machine keeps none, so every key reads its default, as a
// key missing there does.
DWORD GetProfileString(const char *section, const char *key, const char *defaultValue, char *buffer,
                       DWORD size);
// Sets key in section to value, replacing only that key's line; value null deletes the key, key null deletes
// the section with its lines. A missing section is added at the end, a missing file is made (its folder is
// not). The file is replaced through a temporary file in its folder, keeping its line endings. Returns FALSE
// when the file cannot be written, or when a name or value holds a line break (or key holds '=').
BOOL WritePrivateProfileString(const char *section, const char *key, const char *value, const char *path);

// ---- the path layer

constexpr int MAX_PATH = 260;

// The host path of a DOS path: separators become '/', a drive letter ("X:") or a share name ("\\server")
// names the root, Windows-1252 becomes UTF-8, and each component that does not exist as written is matched
// without regard to case. A path of neither form (relative) is taken from the current folder.
std::string HostPathFromDos(const char *dosPath);
// The DOS form of a host path: "C:", then the path in Windows-1252 with '\' separators. False (and out
// empty) when a component holds '\' or a character Windows-1252 lacks, so no name is ever misspelt.
bool DosPathFromHost(const std::string &hostPath, std::string &dosPath);

// Folders of this run's own: MakePrivateFolder makes a new folder "<prefix>XXXXXX" inside a host folder,
// readable by this user only, and answers its host path (empty on failure); the run holds a lock in it until
// RemoveFolderTree removes it. RemoveStalePrivateFolders removes this user's folders "<prefix>XXXXXX" of the
// host folder whose lock no run holds (left by a run that was killed). MakeFolder makes one folder;
// RemoveFolderTree removes a folder with everything in it (nothing when it is missing).
std::string MakePrivateFolder(const std::string &hostParent, const char *prefix);
void RemoveStalePrivateFolders(const std::string &hostParent, const char *prefix);
bool MakeFolder(const std::string &hostPath);
void RemoveFolderTree(const std::string &hostPath);

// The host's mount points, the root first: on this system they stand in for "other drives".
std::vector<std::string> ListMountPoints();

// ---- file calls over POSIX descriptors

using HFILE = int;
constexpr HFILE HFILE_ERROR = -1;
constexpr int OF_READ = 0, OF_WRITE = 1, OF_READWRITE = 2;
constexpr int FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF, FILE_ATTRIBUTE_READONLY = 0x01,
                FILE_ATTRIBUTE_DIRECTORY = 0x10, FILE_ATTRIBUTE_NORMAL = 0x80;

// Why the last file call of this thread failed, in the terms the system reports to the user.
enum class FileError { None, NotFound, AccessDenied, ReadOnlyVolume, DiskFull, NameTooLong, Exists, Other };
FileError GetLastFileError();

HFILE _lopen(const char *dosPath, int mode);        // an existing regular file; HFILE_ERROR otherwise
HFILE _lcreat(const char *dosPath, int attributes); // made anew (emptied when it exists), read and write
HFILE _lclose(HFILE file);                          // 0, or HFILE_ERROR
// Bytes read or written, or HFILE_ERROR (as UINT). A short count means the end of the file or a full disk.
UINT _lread(HFILE file, void *buffer, UINT count);
UINT _lwrite(HFILE file, const void *buffer, UINT count);
int32_t _llseek(HFILE file, int32_t offset, int origin); // the new position, or HFILE_ERROR
int32_t GetOpenFileLength(HFILE file);                   // -1 on failure; the position is kept
int SetOpenFileLength(HFILE file, int32_t length);       // 0, or the host's error number
// Exactly count bytes from offset, the file's position untouched; false on a failure or a short read.
bool ReadOpenFileAt(HFILE file, uint32_t offset, void *buffer, uint32_t count);
// The same for two buffers filled one after the other from offset, in one call where the host can.
bool ReadOpenFileAtInTwo(HFILE file, uint32_t offset, void *first, uint32_t firstCount, void *second,
                         uint32_t secondCount);
// What tells that an open file was changed since: its length and the time of its last change.
struct OpenFileStamp {
    int64_t length;
    int64_t changedNs;
};
bool GetOpenFileStamp(HFILE file, OpenFileStamp *stamp);
DWORD GetFileAttributes(const char *dosPath); // INVALID_FILE_ATTRIBUTES when missing
BOOL DeleteFile(const char *dosPath);
// Renames source over target in one step (both in one folder or file system); the old target stays whole
// until the new one is complete. The target's folder is then flushed to the disk, so the new name survives a
// power cut (a file system that cannot flush a folder does not make the replace fail: it has happened).
BOOL ReplaceFileAtomic(const char *sourceDosPath, const char *targetDosPath);

// ---- files written anew beside the file they replace
// A file that replaces another is made new and exclusively (never over a name that exists, never through a
// link planted under its name), written, given the old file's mode, flushed and closed, and only then renamed
// over the old one.

// Makes the file exclusively (O_CREAT | O_EXCL | O_NOFOLLOW), read and write, mode 0644 less the umask.
// HFILE_ERROR when it cannot be made; a name that exists (a link too, even one naming nothing) fails with
// FileError::Exists.
HFILE CreateNewFile(const char *dosPath);
// Makes a new file "<prefix>XXXXXX<suffix>" in the folder under a name no other file has (as mkstemp, with
// the mode of CreateNewFile) and puts its DOS path into buffer (MAX_PATH bytes); HFILE_ERROR when none
// could be made.
HFILE CreateUniqueFile(const char *dosFolder, const char *prefix, const char *suffix, char *buffer);
// The DOS path of the file that dosPath reaches through links (and linked folders): the file a save must
// replace. The path itself when it names no link or nothing that exists. False when the result does not
// fit size bytes or cannot be spelt in Windows-1252 (buffer then holds dosPath when it fits).
bool ResolveFileLinks(const char *dosPath, char *buffer, DWORD size);
// Gives the open file the permission bits (and, where the user may, the group) of the file at dosPath;
// FALSE when there is no such file or the change is refused.
BOOL CopyFileModeFrom(HFILE file, const char *dosPath);
// Writes what the system holds of the open file to the disk (fsync); FALSE when the disk did not take it.
BOOL FlushFileBuffers(HFILE file);
// Starts writing the file's changed pages to the disk and returns without waiting for them, so a flush that
// follows has less left to wait for. Nothing happens where the host cannot.
void StartFileWriteback(HFILE file);
// The whole of a file written anew: bytes go to a new file in the folder of the file that hostPath reaches
// through links, which takes that file's mode, is flushed, and is renamed over it. The old file stays whole
// when anything fails. False on failure (the temporary file is removed).
bool WriteFileReplacing(const std::string &hostPath, const void *bytes, size_t count);
// Flushes the folder holding hostPath to the disk (after a file was renamed into it); false when the file
// system cannot.
bool FlushFolderOf(const std::string &hostPath);
// The temporary folder in DOS form with a final '\' ($TMPDIR, else /tmp); the characters copied.
DWORD GetTempPath(DWORD size, char *buffer);
// Makes a new empty file "<prefix>XXXXXX.tmp" in folder (mkstemp) and puts its DOS path in buffer
// (MAX_PATH bytes); returns nonzero, or 0 when none could be made.
UINT GetTempFileName(const char *dosFolder, const char *prefix, UINT unique, char *buffer);
// Free bytes for an unprivileged user on the file system holding path (statvfs); false when it cannot tell.
bool GetDiskFreeBytes(const char *dosPath, uint64_t *freeBytes);
// The program's own file in DOS form; the characters copied (0 when it does not fit).
DWORD GetModuleFileName(HINSTANCE module, char *buffer, DWORD size);

// ---- profile files

// Two host file names (UTF-8) without regard to case, as a Windows file system matches them: names that
// Windows-1252 spells by its case fold, any other by Unicode's.
bool EqualFileNamesIgnoringCase(const char *a, const char *b);
// out := path when it exists exactly; else the entry of its folder whose name equals the last component of
// path without regard to case (true), or path itself when there is none (false).
bool ResolvePathIgnoringCase(const char *path, std::string &out);

std::string
GetUserConfigFolder();          // $XDG_CONFIG_HOME/quillion, else $HOME/.config/quillion; made when missing
std::string GetProgramPath();   // the running program's file
std::string GetProgramFolder(); // the folder holding it, without a final '/'
