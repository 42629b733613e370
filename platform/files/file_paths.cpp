// The path layer and the host's file calls: DOS paths mapped onto the host's tree with names matched without
// regard to case, open files as POSIX descriptors, temporary files, free space, and files written anew beside
// the file they replace (made exclusively, flushed, renamed over it, its folder flushed).
#include "platform/files/files.h"

#include "platform/text.h"

#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

namespace {

// The Windows-1252 form of a host name, when it has one that gives the name back exactly.
bool SpellIn1252(const char *hostName, std::string &ansi) {
    ansi = Utf8ToAnsi(hostName);
    return AnsiToUtf8(ansi) == hostName;
}

} // namespace

bool EqualFileNamesIgnoringCase(const char *a, const char *b) {
    std::string ansiA, ansiB;
    if (SpellIn1252(a, ansiA) && SpellIn1252(b, ansiB)) return EqualIgnoringCase(ansiA, ansiB);
    return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDriveLetter(const char *path) {
    char c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

bool Exists(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The entry of folder whose name equals name without regard to case; of several, the first in byte order,
// so the choice does not vary.
bool FindEntryIgnoringCase(const std::string &folder, const std::string &name, std::string &found) {
    DIR *dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) return false;
    found.clear();
    while (dirent *entry = readdir(dir)) {
        bool same = EqualFileNamesIgnoringCase(entry->d_name, name.c_str());
        if (same && (found.empty() || found > entry->d_name)) found = entry->d_name;
    }
    closedir(dir);
    return !found.empty();
}

// Components of a host path that are missing as written are matched without case, one by one from the root;
// from the first that has no match on, the rest stays as written.
std::string ResolveComponents(const std::string &path) {
    if (path.empty() || Exists(path)) return path;
    std::string out = path[0] == '/' ? "" : ".";
    size_t start = path[0] == '/' ? 1 : 0;
    bool matching = true;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        std::string next = out + "/" + name;
        if (matching && !Exists(next) && name != "." && name != "..") {
            std::string found;
            if (FindEntryIgnoringCase(out.empty() ? "/" : out, name, found))
                next = out + "/" + found;
            else
                matching = false;
        }
        out = next;
    }
    if (path[0] != '/' && out.compare(0, 2, "./") == 0) out.erase(0, 2);
    if (out.empty()) out = "/";
    return out;
}

bool IsOctalEscape(const std::string &text, size_t at) {
    if (at + 3 >= text.size()) return false;
    for (size_t k = 1; k <= 3; k++)
        if (text[at + k] < '0' || text[at + k] > '7') return false;
    return true;
}

thread_local FileError t_lastError = FileError::None;

// Notes why a call failed (errno as the call left it) and passes its result on.
template <class T> T Failed(T result) {
    switch (errno) {
    case ENOENT:
    case ENOTDIR: t_lastError = FileError::NotFound; break;
    case EACCES:
    case EPERM:
    case ETXTBSY: t_lastError = FileError::AccessDenied; break;
    case EROFS: t_lastError = FileError::ReadOnlyVolume; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: t_lastError = FileError::DiskFull; break;
    case ENAMETOOLONG: t_lastError = FileError::NameTooLong; break;
    case EEXIST: t_lastError = FileError::Exists; break;
    default: t_lastError = FileError::Other; break;
    }
    return result;
}

constexpr int kNewFileFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kNewFileMode = 0644; // less the umask
constexpr int kUniqueNameTries = 100;
constexpr int kUniqueLetters = 6;

std::string FolderOf(const std::string &hostPath) {
    size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

// A new file "<prefix>XXXXXX<suffix>" in a host folder, made exclusively; its path goes into made. -1 when
// none could be made (a name taken by anything, a dangling link too, only makes it try another).
int CreateUniqueHostFile(const std::string &folder, const char *prefix, const char *suffix,
                         std::string &made) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string base = folder + (folder.empty() || folder.back() != '/' ? "/" : "") + (prefix ? prefix : "");
    for (int attempt = 0; attempt < kUniqueNameTries; attempt++) {
        unsigned char random[kUniqueLetters];
        if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return Failed(-1);
        std::string name = base;
        for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        name += suffix ? suffix : "";
        int fd = open(name.c_str(), kNewFileFlags, kNewFileMode);
        if (fd >= 0) {
            made = name;
            return fd;
        }
        if (errno != EEXIST) break;
    }
    return Failed(-1);
}

// Gives the open file the permission bits of the file described by info, and its group where the user may
// (a group the user is not in stays the user's own). The group comes first: a change of group clears the
// set-id bits.
bool CopyModeOf(int fd, const struct stat &info) {
    if (fchown(fd, uid_t(-1), info.st_gid) != 0) {
        // not a member of that group: the file keeps the user's
    }
    return fchmod(fd, info.st_mode & 07777) == 0;
}

bool WriteAllBytes(int fd, const void *bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t wrote = write(fd, static_cast<const char *>(bytes) + done, count - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += size_t(wrote);
    }
    return true;
}

} // namespace

FileError GetLastFileError() { return t_lastError; }

std::string HostPathFromDos(const char *dosPath) {
    if (!dosPath || !*dosPath) return "";
    std::string path;
    const char *rest = dosPath;
    if (dosPath[0] == '/') {
        path = dosPath;
    } else {
        if (HasDriveLetter(dosPath)) {
            rest = dosPath + 2;
            path = "/";
        } else if (IsSeparator(dosPath[0]) && IsSeparator(dosPath[1])) {
            rest = dosPath + 2; // a share: its server and share names become folders under the root
            path = "/";
        }
        for (const char *p = rest; *p; p++) path += IsSeparator(*p) ? '/' : *p;
        path = AnsiToUtf8(path); // the system's names are Windows-1252, the host's UTF-8
    }
    std::string collapsed;
    for (char c : path)
        if (!(c == '/' && !collapsed.empty() && collapsed.back() == '/')) collapsed += c;
    if (collapsed.size() > 1 && collapsed.back() == '/') collapsed.pop_back();
    return ResolveComponents(collapsed);
}

bool DosPathFromHost(const std::string &hostPath, std::string &dosPath) {
    dosPath.clear();
    if (hostPath.empty() || hostPath[0] != '/' || hostPath.find('\\') != std::string::npos) return false;
    std::string ansi = Utf8ToAnsi(hostPath);
    if (AnsiToUtf8(ansi) != hostPath) return false; // a name Windows-1252 cannot spell
    std::string out = "C:";
    for (char c : ansi) out += c == '/' ? '\\' : c;
    dosPath = out;
    return true;
}

std::vector<std::string> ListMountPoints() {
    std::vector<std::string> points{"/"};
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, rest;
    while (mounts >> device >> point && std::getline(mounts, rest)) {
        // Octal escapes (\040 for a blank) as the kernel writes them.
        std::string decoded;
        for (size_t i = 0; i < point.size(); i++) {
            if (point[i] == '\\' && IsOctalEscape(point, i)) {
                decoded += char((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 + (point[i + 3] - '0'));
                i += 3;
            } else {
                decoded += point[i];
            }
        }
        if (decoded != "/" && decoded.rfind("/proc", 0) != 0 && decoded.rfind("/sys", 0) != 0 &&
            decoded.rfind("/dev", 0) != 0)
            points.push_back(decoded);
    }
    return points;
}

HFILE _lopen(const char *dosPath, int mode) {
    std::string path = HostPathFromDos(dosPath);
    if (path.empty()) return HFILE_ERROR;
    int flags = (mode & 3) == OF_READWRITE ? O_RDWR : (mode & 3) == OF_WRITE ? O_WRONLY : O_RDONLY;
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Failed(HFILE_ERROR);
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) { // a FIFO or a device never blocks a read
        close(fd);
        errno = EACCES;
        return Failed(HFILE_ERROR);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

HFILE _lcreat(const char *dosPath, int) {
    std::string path = HostPathFromDos(dosPath);
    if (path.empty()) return HFILE_ERROR;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd < 0 ? Failed(HFILE_ERROR) : fd;
}

HFILE _lclose(HFILE file) { return file >= 0 && close(file) == 0 ? 0 : HFILE_ERROR; }

UINT _lread(HFILE file, void *buffer, UINT count) {
    if (file < 0 || (!buffer && count)) return UINT(HFILE_ERROR);
    size_t done = 0;
    while (done < count) {
        ssize_t got = read(file, static_cast<char *>(buffer) + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Failed(UINT(HFILE_ERROR));
        if (got == 0) break;
        done += size_t(got);
    }
    return UINT(done);
}

UINT _lwrite(HFILE file, const void *buffer, UINT count) {
    if (file < 0 || (!buffer && count)) return UINT(HFILE_ERROR);
    size_t done = 0;
    while (done < count) {
        ssize_t wrote = write(file, static_cast<const char *>(buffer) + done, count - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return Failed(done ? UINT(done) : UINT(HFILE_ERROR));
        if (wrote == 0) break;
        done += size_t(wrote);
    }
    return UINT(done);
}

int32_t _llseek(HFILE file, int32_t offset, int origin) {
    int whence = origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : SEEK_SET;
    if (file < 0 || (origin != FILE_BEGIN && origin != FILE_CURRENT && origin != FILE_END))
        return HFILE_ERROR;
    off_t at = lseek(file, off_t(offset), whence);
    if (at < 0 || at > INT32_MAX) return HFILE_ERROR;
    return int32_t(at);
}

int32_t GetOpenFileLength(HFILE file) {
    struct stat info;
    if (file < 0 || fstat(file, &info) != 0 || info.st_size > INT32_MAX) return -1;
    return int32_t(info.st_size);
}

bool ReadOpenFileAt(HFILE file, uint32_t offset, void *buffer, uint32_t count) {
    if (file < 0 || (!buffer && count)) return false;
    size_t done = 0;
    while (done < count) {
        ssize_t got =
            pread(file, static_cast<char *>(buffer) + done, count - done, off_t(offset) + off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

bool ReadOpenFileAtInTwo(HFILE file, uint32_t offset, void *first, uint32_t firstCount, void *second,
                         uint32_t secondCount) {
    if (file < 0 || (!first && firstCount) || (!second && secondCount)) return false;
    struct iovec parts[2] = {{first, firstCount}, {second, secondCount}};
    ssize_t got;
    do got = preadv(file, parts, 2, off_t(offset));
    while (got < 0 && errno == EINTR);
    if (got < 0) return false;
    // A short read goes on from where it stopped.
    uint32_t done = uint32_t(got);
    if (done >= firstCount)
        return ReadOpenFileAt(file, offset + done, static_cast<char *>(second) + (done - firstCount),
                              secondCount - (done - firstCount));
    return ReadOpenFileAt(file, offset + done, static_cast<char *>(first) + done, firstCount - done) &&
           ReadOpenFileAt(file, offset + firstCount, second, secondCount);
}

bool GetOpenFileStamp(HFILE file, OpenFileStamp *stamp) {
    struct stat info;
    if (file < 0 || fstat(file, &info) != 0) return false;
    stamp->length = int64_t(info.st_size);
    stamp->changedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

int SetOpenFileLength(HFILE file, int32_t length) {
    if (file < 0 || length < 0) return EINVAL;
    return ftruncate(file, off_t(length)) == 0 ? 0 : Failed(errno);
}

DWORD GetFileAttributes(const char *dosPath) {
    std::string path = HostPathFromDos(dosPath);
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0) return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (access(path.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL DeleteFile(const char *dosPath) {
    std::string path = HostPathFromDos(dosPath);
    struct stat info;
    if (path.empty() || lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return FALSE;
    return unlink(path.c_str()) == 0 ? TRUE : Failed(FALSE);
}

namespace {
void *CloseDescriptor(void *fd) {
    close(int(intptr_t(fd)));
    return nullptr;
}

// Closes the descriptor on a small detached thread of its own, which ends when the close does; when no
// thread can be made it closes here.
void CloseLater(int fd) {
    pthread_attr_t attributes;
    bool started = false;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_attr_setstacksize(&attributes, 64 * 1024);
        pthread_t thread;
        started = pthread_create(&thread, &attributes, CloseDescriptor,
                                 reinterpret_cast<void *>(intptr_t(fd))) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) close(fd);
}
} // namespace

// The replaced file is held open across the rename and let go on a thread of its own, so the caller does not
// wait while the file system releases its pages and blocks (for a large stack, longer than writing it).
BOOL ReplaceFileAtomic(const char *sourceDosPath, const char *targetDosPath) {
    std::string source = HostPathFromDos(sourceDosPath), target = HostPathFromDos(targetDosPath);
    if (source.empty() || target.empty()) return FALSE;
    int replaced = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (replaced >= 0 && (fstat(replaced, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(replaced);
        replaced = -1;
    }
    if (rename(source.c_str(), target.c_str()) != 0) {
        int error = errno;
        if (replaced >= 0) close(replaced);
        errno = error;
        return Failed(FALSE);
    }
    FlushFolderOf(target);
    if (replaced >= 0) CloseLater(replaced);
    return TRUE;
}

HFILE CreateNewFile(const char *dosPath) {
    std::string path = HostPathFromDos(dosPath);
    if (path.empty()) return HFILE_ERROR;
    int fd = open(path.c_str(), kNewFileFlags, kNewFileMode);
    return fd < 0 ? Failed(HFILE_ERROR) : fd;
}

HFILE CreateUniqueFile(const char *dosFolder, const char *prefix, const char *suffix, char *buffer) {
    if (!buffer) return HFILE_ERROR;
    buffer[0] = '\0';
    std::string folder = HostPathFromDos(dosFolder), made, dos;
    if (folder.empty()) return HFILE_ERROR;
    int fd = CreateUniqueHostFile(folder, prefix, suffix, made);
    if (fd < 0) return HFILE_ERROR;
    if (!DosPathFromHost(made, dos) || dos.size() >= size_t(MAX_PATH)) {
        close(fd);
        unlink(made.c_str());
        errno = ENAMETOOLONG;
        return Failed(HFILE_ERROR);
    }
    memcpy(buffer, dos.c_str(), dos.size() + 1);
    return fd;
}

bool ResolveFileLinks(const char *dosPath, char *buffer, DWORD size) {
    if (!buffer || size == 0) return false;
    buffer[0] = '\0';
    if (!dosPath) return false;
    auto put = [&](const std::string &path) {
        if (path.size() + 1 > size) return false;
        memcpy(buffer, path.c_str(), path.size() + 1);
        return true;
    };
    std::string host = HostPathFromDos(dosPath);
    char *real = host.empty() ? nullptr : realpath(host.c_str(), nullptr);
    if (!real) return put(dosPath); // nothing there (or a link naming nothing): the path itself
    std::string resolved = real;
    free(real);
    std::string dos;
    if (resolved == host) return put(dosPath); // no link on the way: the caller's spelling stays
    if (DosPathFromHost(resolved, dos) && put(dos)) return true;
    put(dosPath);
    return false;
}

BOOL CopyFileModeFrom(HFILE file, const char *dosPath) {
    std::string path = HostPathFromDos(dosPath);
    struct stat info;
    if (file < 0 || path.empty() || stat(path.c_str(), &info) != 0) return FALSE;
    return CopyModeOf(file, info) ? TRUE : Failed(FALSE);
}

BOOL FlushFileBuffers(HFILE file) { return file >= 0 && fsync(file) == 0 ? TRUE : Failed(FALSE); }

void StartFileWriteback(HFILE file) {
    if (file >= 0) sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool FlushFolderOf(const std::string &hostPath) {
    int fd = open(FolderOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool flushed = fsync(fd) == 0;
    close(fd);
    return flushed;
}

bool WriteFileReplacing(const std::string &hostPath, const void *bytes, size_t count) {
    if (hostPath.empty() || (count && !bytes)) return false;
    // Through links to the file they name: the link stays, the file it names takes the new bytes.
    std::string target = hostPath;
    if (char *real = realpath(hostPath.c_str(), nullptr)) {
        target = real;
        free(real);
    }
    // A file the user may not write stays as it is, as it would for a write in place.
    if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) return Failed(false);
    std::string temporary;
    int fd = CreateUniqueHostFile(FolderOf(target), "QLTMP", ".TMP", temporary);
    if (fd < 0) return false;
    bool ok = WriteAllBytes(fd, bytes, count);
    struct stat old;
    if (ok && stat(target.c_str(), &old) == 0) ok = CopyModeOf(fd, old);
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        int error = errno;
        unlink(temporary.c_str());
        errno = error;
        return Failed(false);
    }
    FlushFolderOf(target);
    return true;
}

DWORD GetTempPath(DWORD size, char *buffer) {
    const char *folder = getenv("TMPDIR");
    std::string host = folder && folder[0] == '/' ? folder : "/tmp";
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    std::string dos;
    if (!DosPathFromHost(host, dos)) DosPathFromHost("/tmp", dos);
    if (dos.back() != '\\') dos += '\\';
    if (!buffer || dos.size() + 1 > size) return DWORD(dos.size() + 1);
    memcpy(buffer, dos.c_str(), dos.size() + 1);
    return DWORD(dos.size());
}

UINT GetTempFileName(const char *dosFolder, const char *prefix, UINT, char *buffer) {
    if (!buffer) return 0;
    buffer[0] = '\0';
    std::string folder = HostPathFromDos(dosFolder);
    if (folder.empty()) return 0;
    std::string name = folder + (folder.back() == '/' ? "" : "/") +
                       std::string(prefix ? prefix : "").substr(0, 3) + "XXXXXX.tmp";
    int fd = mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) return 0;
    close(fd);
    std::string dos;
    if (!DosPathFromHost(name, dos) || dos.size() >= size_t(MAX_PATH)) {
        unlink(name.c_str());
        return 0;
    }
    memcpy(buffer, dos.c_str(), dos.size() + 1);
    return 1;
}

bool GetDiskFreeBytes(const char *dosPath, uint64_t *freeBytes) {
    if (freeBytes) *freeBytes = 0;
    std::string path = HostPathFromDos(dosPath);
    // The nearest folder that exists: a path to a file not yet made measures its folder.
    while (!path.empty() && !Exists(path)) {
        size_t slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    struct statvfs info;
    if (path.empty() || statvfs(path.c_str(), &info) != 0) return false;
    if (freeBytes) *freeBytes = uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
    return true;
}

DWORD GetModuleFileName(HINSTANCE, char *buffer, DWORD size) {
    std::string dos;
    if (!buffer || size == 0 || !DosPathFromHost(GetProgramPath(), dos) || dos.size() + 1 > size) {
        if (buffer && size) buffer[0] = '\0';
        return 0;
    }
    memcpy(buffer, dos.c_str(), dos.size() + 1);
    return DWORD(dos.size());
}

namespace {

// Each private folder holds a lock file that its run keeps locked (flock) until it removes the folder: a
// folder whose lock nobody holds was left by a run that was killed.
constexpr const char *kPrivateFolderLock = ".owner";
std::map<std::string, int> g_privateFolderLocks; // host path -> descriptor holding the lock

bool LockIsHeld(const std::string &folder) {
    int fd = open((folder + "/" + kPrivateFolderLock).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

} // namespace

std::string MakePrivateFolder(const std::string &hostParent, const char *prefix) {
    std::string pattern = hostParent;
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += prefix ? prefix : "";
    pattern += "XXXXXX";
    if (!mkdtemp(pattern.data())) return std::string();
    int fd = open((pattern + "/" + kPrivateFolderLock).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0) close(fd);
        RemoveFolderTree(pattern);
        return std::string();
    }
    g_privateFolderLocks[pattern] = fd;
    return pattern;
}

void RemoveStalePrivateFolders(const std::string &hostParent, const char *prefix) {
    std::string start = prefix ? prefix : "";
    if (start.empty()) return; // never every folder of the parent
    DIR *dir = opendir(hostParent.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    uid_t me = getuid();
    time_t now = time(nullptr);
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        // mkdtemp's names: the prefix and six characters
        if (name.size() != start.size() + 6 || name.compare(0, start.size(), start) != 0) continue;
        std::string folder = hostParent + (hostParent.empty() || hostParent.back() != '/' ? "/" : "") + name;
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me) continue;
        if (g_privateFolderLocks.count(folder) || LockIsHeld(folder)) continue;
        // Without its lock file the folder may be a moment old: another run is just making it.
        struct stat lockStat;
        bool hasLock = lstat((folder + "/" + kPrivateFolderLock).c_str(), &lockStat) == 0;
        if (!hasLock && now - st.st_mtime < 60) continue;
        stale.push_back(folder);
    }
    closedir(dir);
    for (const std::string &folder : stale) RemoveFolderTree(folder);
}

bool MakeFolder(const std::string &hostPath) { return mkdir(hostPath.c_str(), 0700) == 0; }

void RemoveFolderTree(const std::string &hostPath) {
    if (auto held = g_privateFolderLocks.find(hostPath); held != g_privateFolderLocks.end()) {
        close(held->second);
        g_privateFolderLocks.erase(held);
    }
    std::error_code ignored;
    if (!hostPath.empty()) std::filesystem::remove_all(hostPath, ignored);
}
