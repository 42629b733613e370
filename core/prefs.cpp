// The preferences file: its place, its seeding from the program's folder, and the read and write pair.
#include "core/prefs.h"

#include "platform/files/files.h"

#include <cstdio>

namespace {

bool FileExists(const std::string &path) {
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return true;
    }
    return false;
}

// Copies the program's own QLPREFS.INI into the configuration folder when the user has none yet.
void SeedPrefsFile(const std::string &target) {
    std::string seed;
    if (!ResolvePathIgnoringCase((GetProgramFolder() + "/QLPREFS.INI").c_str(), seed)) return;
    FILE *in = std::fopen(seed.c_str(), "rb");
    if (!in) return;
    std::string temporary = target + ".seed";
    FILE *out = std::fopen(temporary.c_str(), "wb");
    bool ok = out != nullptr;
    char buffer[8192];
    size_t n;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, out) == n;
    std::fclose(in);
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) std::remove(temporary.c_str());
}

} // namespace

std::string GetPrefsFilePath() {
    std::string path;
    ResolvePathIgnoringCase((GetUserConfigFolder() + "/QLPREFS.INI").c_str(), path);
    if (!FileExists(path)) SeedPrefsFile(path);
    return path;
}

int ReadPref(const char *section, const char *key, char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    DWORD room = DWORD(size < kPrefValueSize ? size : kPrefValueSize);
    return int(GetPrivateProfileString(section, key, "Bad", buffer, room, GetPrefsFilePath().c_str()));
}

bool WritePref(const char *section, const char *key, const char *value) {
    return WritePrivateProfileString(section, key, value, GetPrefsFilePath().c_str()) != 0;
}
