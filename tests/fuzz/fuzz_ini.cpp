// Profile files come from anyone (a preferences file copied with a stack, a hand-edited one): every read and
// a write over arbitrary bytes must stay in bounds. Each input gets a file of its own, removed afterwards,
// so a run leaves nothing behind.
#include "platform/files/files.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *temp = std::getenv("TMPDIR");
    std::string path = std::string(temp && temp[0] == '/' ? temp : "/tmp") + "/fuzz_ini_XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) return 0;
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(path.c_str());
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    char buffer[300];
    GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, path.c_str());
    GetPrivateProfileString("user", nullptr, "", buffer, sizeof buffer, path.c_str());
    GetPrivateProfileString("user", "MultipleInstances", "Bad", buffer, sizeof buffer, path.c_str());
    GetPrivateProfileString("User", "TipNumber", "", buffer, 2, path.c_str());
    GetPrivateProfileInt("user", "govern", 0, path.c_str());
    WritePrivateProfileString("user", "AdvancedUser", "Yes", path.c_str());
    WritePrivateProfileString("ZEPIDs", nullptr, nullptr, path.c_str());
    GetPrivateProfileString("user", "AdvancedUser", "", buffer, sizeof buffer, path.c_str());
    unlink(path.c_str());
    return 0;
}
