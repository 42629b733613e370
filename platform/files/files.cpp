// Files: the profile-file reader and writer, the user's configuration folder and the program's path.
//
// A profile file is kept as its lines, each with its own ending, so a write gives back every line it does not
// touch byte for byte. A line is a section header ("[name]", up to the last ']'), an entry ("key=value"), or
// anything else (comments starting with ';', blank lines, junk), which is kept but never read. Entries before
// the first header belong to no section. The first of two sections or keys of the same name is the one used.
#include "platform/files/files.h"

#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMaxProfileBytes = size_t(16) << 20; // larger files are read in part and never rewritten

struct ProfileLine {
    std::string text;   // without its ending
    std::string ending; // "\n", "\r\n", or "" for a last line without one
};

struct ProfileSection {
    std::string name; // trimmed
    size_t header;    // index of the "[name]" line
    size_t end;       // one past its last line (the next header or the end of the file)
};

struct Profile {
    std::vector<ProfileLine> lines;
    std::vector<ProfileSection> sections;
    std::string newline = "\n"; // the ending of the file's first line
    mode_t mode = 0644;
    bool exists = false;
};

enum class LoadResult { Loaded, Missing, TooLarge, Failed };

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

enum class LineKind { Other, Section, Entry };

struct LineParts {
    LineKind kind = LineKind::Other;
    std::string_view name;
    std::string_view value;
};

LineParts SplitLine(std::string_view text) {
    LineParts parts;
    std::string_view line = Trim(text);
    if (line.empty() || line.front() == ';') return parts;
    if (line.front() == '[') {
        size_t close = line.rfind(']');
        if (close == std::string_view::npos) return parts;
        parts.kind = LineKind::Section;
        parts.name = Trim(line.substr(1, close - 1));
        return parts;
    }
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return parts;
    parts.name = Trim(line.substr(0, equals));
    if (parts.name.empty()) return parts;
    parts.kind = LineKind::Entry;
    parts.value = Trim(line.substr(equals + 1));
    return parts;
}

void SplitIntoLines(const std::string &bytes, Profile &profile) {
    size_t start = 0;
    bool styleSeen = false;
    while (start < bytes.size()) {
        size_t newline = bytes.find('\n', start);
        ProfileLine line;
        if (newline == std::string::npos) {
            line.text = bytes.substr(start);
            start = bytes.size();
        } else {
            size_t textEnd = newline;
            if (textEnd > start && bytes[textEnd - 1] == '\r') --textEnd;
            line.text = bytes.substr(start, textEnd - start);
            line.ending = bytes.substr(textEnd, newline + 1 - textEnd);
            start = newline + 1;
            if (!styleSeen) profile.newline = line.ending;
            styleSeen = true;
        }
        profile.lines.push_back(std::move(line));
    }
}

void FindSections(Profile &profile) {
    profile.sections.clear();
    for (size_t i = 0; i < profile.lines.size(); ++i) {
        LineParts parts = SplitLine(profile.lines[i].text);
        if (parts.kind != LineKind::Section) continue;
        if (!profile.sections.empty()) profile.sections.back().end = i;
        profile.sections.push_back({std::string(parts.name), i, profile.lines.size()});
    }
}

// Reads the profile at path (already resolved). Only regular files are read, so a FIFO or a device never
// blocks.
LoadResult LoadProfile(const std::string &path, Profile &profile) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? LoadResult::Missing : LoadResult::Failed;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return LoadResult::Failed;
    }
    profile.exists = true;
    profile.mode = info.st_mode & 07777;
    std::string bytes;
    bool tooLarge = false;
    char chunk[65536];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            return LoadResult::Failed;
        }
        if (got == 0) break;
        size_t room = kMaxProfileBytes - bytes.size();
        if (size_t(got) > room) {
            bytes.append(chunk, room);
            tooLarge = true;
            break;
        }
        bytes.append(chunk, size_t(got));
    }
    close(fd);
    SplitIntoLines(bytes, profile);
    FindSections(profile);
    return tooLarge ? LoadResult::TooLarge : LoadResult::Loaded;
}

// Loads the profile named by path for reading; a missing or unreadable file is an empty profile.
void LoadProfileForReading(const char *path, Profile &profile) {
    if (!path) return;
    std::string resolved;
    ResolvePathIgnoringCase(path, resolved);
    LoadProfile(resolved, profile);
}

const ProfileSection *FindSection(const Profile &profile, std::string_view name) {
    for (const ProfileSection &section : profile.sections)
        if (EqualIgnoringCase(section.name, name)) return &section;
    return nullptr;
}

// Index of the first entry line of key in section, or SIZE_MAX.
size_t FindEntry(const Profile &profile, const ProfileSection &section, std::string_view key) {
    for (size_t i = section.header + 1; i < section.end; ++i) {
        LineParts parts = SplitLine(profile.lines[i].text);
        if (parts.kind == LineKind::Entry && EqualIgnoringCase(parts.name, key)) return i;
    }
    return SIZE_MAX;
}

std::string_view RemoveQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool ReadProfileValue(const char *section, const char *key, const char *path, std::string &value) {
    Profile profile;
    LoadProfileForReading(path, profile);
    const ProfileSection *found = FindSection(profile, Trim(section));
    if (!found) return false;
    size_t line = FindEntry(profile, *found, Trim(key));
    if (line == SIZE_MAX) return false;
    value = std::string(RemoveQuotes(SplitLine(profile.lines[line].text).value));
    return true;
}

DWORD CopyText(std::string_view text, char *buffer, DWORD size) {
    text = text.substr(0, text.find('\0'));
    size_t count = std::min<size_t>(text.size(), size - 1);
    memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return DWORD(count);
}

// Names, each followed by a NUL, then one more NUL. When they do not all fit, the last that starts is cut
// short, the buffer ends in two NULs and size - 2 is returned.
DWORD CopyNameList(const std::vector<std::string_view> &names, char *buffer, DWORD size) {
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    size_t position = 0;
    for (std::string_view name : names) {
        if (position + name.size() + 2 > size) {
            size_t room = size - 2 - position;
            memcpy(buffer + position, name.data(), std::min(room, name.size()));
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        memcpy(buffer + position, name.data(), name.size());
        position += name.size();
        buffer[position++] = '\0';
    }
    buffer[position] = '\0';
    if (position == 0) buffer[1] = '\0';
    return DWORD(position);
}

bool HoldsLineBreak(const char *text) { return text && strpbrk(text, "\r\n") != nullptr; }

std::string JoinLines(const Profile &profile) {
    std::string bytes;
    for (const ProfileLine &line : profile.lines) bytes += line.text + line.ending;
    return bytes;
}

bool WriteAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += size_t(wrote);
    }
    return true;
}

// Writes bytes to a new file beside path and renames it over path, so the old file stays whole until the new
// one is complete; the folder is flushed after the rename, so the new name survives a power cut.
bool ReplaceFileAtomically(const std::string &path, const std::string &bytes, mode_t mode) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    if (ok) FlushFolderOf(path);
    return ok;
}

void EndLastLine(Profile &profile) {
    if (!profile.lines.empty() && profile.lines.back().ending.empty())
        profile.lines.back().ending = profile.newline;
}

void InsertLine(Profile &profile, size_t at, std::string text) {
    if (at == profile.lines.size()) EndLastLine(profile);
    profile.lines.insert(profile.lines.begin() + std::ptrdiff_t(at), {std::move(text), profile.newline});
}

// Applies one write to the profile; false when nothing changes.
bool ChangeProfile(Profile &profile, std::string_view section, const char *key, const char *value) {
    const ProfileSection *found = FindSection(profile, section);
    if (!key) {
        if (!found) return false;
        profile.lines.erase(profile.lines.begin() + std::ptrdiff_t(found->header),
                            profile.lines.begin() + std::ptrdiff_t(found->end));
        return true;
    }
    std::string_view name = Trim(key);
    size_t line = found ? FindEntry(profile, *found, name) : SIZE_MAX;
    if (!value) {
        if (line == SIZE_MAX) return false;
        profile.lines.erase(profile.lines.begin() + std::ptrdiff_t(line));
        return true;
    }
    if (line != SIZE_MAX) {
        std::string text = std::string(SplitLine(profile.lines[line].text).name) + "=" + value;
        if (text == profile.lines[line].text) return false;
        profile.lines[line].text = std::move(text);
        return true;
    }
    std::string entry = std::string(name) + "=" + value;
    if (found) {
        // After the section's last line that is not blank, so blank lines between sections stay where they
        // are.
        size_t at = found->header + 1;
        for (size_t i = found->header + 1; i < found->end; ++i)
            if (!Trim(profile.lines[i].text).empty()) at = i + 1;
        InsertLine(profile, at, std::move(entry));
        return true;
    }
    if (!profile.lines.empty() && !Trim(profile.lines.back().text).empty())
        InsertLine(profile, profile.lines.size(), "");
    InsertLine(profile, profile.lines.size(), "[" + std::string(section) + "]");
    InsertLine(profile, profile.lines.size(), std::move(entry));
    return true;
}

std::mutex gProfileWriteMutex; // one read-change-write at a time within the process

bool MakeFolder(const std::string &path, mode_t mode) {
    if (mkdir(path.c_str(), mode) == 0) return true;
    struct stat info;
    return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

DWORD GetProfileString(const char *, const char *, const char *defaultValue, char *buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    const char *value = defaultValue ? defaultValue : "";
    DWORD count = 0;
    while (value[count] && count + 1 < size) {
        buffer[count] = value[count];
        count++;
    }
    buffer[count] = 0;
    return count;
}

DWORD GetPrivateProfileString(const char *section, const char *key, const char *defaultValue, char *buffer,
                              DWORD size, const char *path) {
    if (!buffer || size == 0) return 0;
    if (!section || !key) {
        Profile profile;
        LoadProfileForReading(path, profile);
        std::vector<std::string_view> names;
        if (!section) {
            for (const ProfileSection &each : profile.sections) names.push_back(each.name);
        } else if (const ProfileSection *found = FindSection(profile, Trim(section))) {
            for (size_t i = found->header + 1; i < found->end; ++i) {
                LineParts parts = SplitLine(profile.lines[i].text);
                if (parts.kind == LineKind::Entry) names.push_back(parts.name);
            }
        }
        return CopyNameList(names, buffer, size);
    }
    std::string value;
    if (ReadProfileValue(section, key, path, value)) return CopyText(value, buffer, size);
    std::string_view fallback = defaultValue ? defaultValue : "";
    while (!fallback.empty() && IsBlank(fallback.back())) fallback.remove_suffix(1);
    return CopyText(fallback, buffer, size);
}

UINT GetPrivateProfileInt(const char *section, const char *key, int defaultValue, const char *path) {
    std::string value;
    if (!section || !key || !ReadProfileValue(section, key, path, value) || value.empty())
        return UINT(defaultValue);
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    UINT number = 0; // wraps on overflow, as the host's does
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        number = number * 10 + UINT(value[i] - '0');
    return negative ? 0u - number : number;
}

BOOL WritePrivateProfileString(const char *section, const char *key, const char *value, const char *path) {
    if (!section || !path || !*path) return FALSE;
    if (HoldsLineBreak(section) || HoldsLineBreak(key) || HoldsLineBreak(value)) return FALSE;
    if (key) {
        std::string line = std::string(key) + "=";
        LineParts asWritten = SplitLine(line);
        if (asWritten.kind != LineKind::Entry || asWritten.name != Trim(key)) return FALSE;
    }
    std::lock_guard<std::mutex> hold(gProfileWriteMutex);
    std::string target;
    ResolvePathIgnoringCase(path, target);
    if (char *real = realpath(target.c_str(), nullptr)) { // write through a link to the file it names
        target = real;
        free(real);
    }
    Profile profile;
    LoadResult loaded = LoadProfile(target, profile);
    if (loaded == LoadResult::Failed || loaded == LoadResult::TooLarge) return FALSE;
    if (!ChangeProfile(profile, Trim(section), key, value)) return TRUE;
    return ReplaceFileAtomically(target, JoinLines(profile), profile.mode) ? TRUE : FALSE;
}

bool ResolvePathIgnoringCase(const char *path, std::string &out) {
    out = path ? path : "";
    if (out.empty()) return false;
    struct stat info;
    if (lstat(path, &info) == 0) return true;
    size_t slash = out.rfind('/');
    std::string prefix = slash == std::string::npos ? "" : out.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? out : out.substr(slash + 1);
    if (name.empty()) return false;
    DIR *folder = opendir(prefix.empty() ? "." : prefix.c_str());
    if (!folder) return false;
    std::string match;
    while (dirent *entry = readdir(folder)) {
        if (EqualFileNamesIgnoringCase(entry->d_name, name.c_str()) &&
            (match.empty() || match > entry->d_name))
            match = entry->d_name; // of several, the first in byte order, so the choice does not vary
    }
    closedir(folder);
    if (match.empty()) return false;
    out = prefix + match;
    return true;
}

std::string GetUserConfigFolder() {
    std::string base;
    const char *config = getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char *home = getenv("HOME");
        if (!home || !*home) {
            struct passwd *user = getpwuid(getuid());
            home = user && user->pw_dir ? user->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.config";
        MakeFolder(base, 0700);
    }
    std::string folder = base + "/quillion";
    MakeFolder(folder, 0700);
    return folder;
}

std::string GetProgramPath() {
    std::string path(PATH_MAX, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) return "";
        if (size_t(length) < path.size()) {
            path.resize(size_t(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string GetProgramFolder() {
    std::string path = GetProgramPath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
