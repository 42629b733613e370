// The program-module loader: dlopen of an absolute path in one of the program's folders, under one lock,
// since the wave output may ask from its own thread. Handles are kept for the run (never closed): the
// libraries behind a module start threads of their own that must not lose their code.
#include "platform/modules/program_modules.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <mutex>

#ifndef QL_MODULE_BUILD_DIR
#define QL_MODULE_BUILD_DIR ""
#endif

namespace {

std::mutex g_lock;
std::map<std::string, void *> g_loaded; // by file name; null: looked for and not loadable
std::vector<std::string> g_testFolders;
bool g_testFoldersSet = false;

std::string FolderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string RunningProgramPath() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    return path;
}

bool IsInside(const std::string &path, const std::string &folder) {
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

bool IsBareFileName(const char *name) {
    if (!name || !*name) return false;
    std::string s(name);
    return s.find('/') == std::string::npos && s != "." && s != "..";
}

std::vector<std::string> FoldersLocked() {
    if (g_testFoldersSet) return g_testFolders;
    std::vector<std::string> folders;
    std::string program = RunningProgramPath();
    std::string here = FolderOf(program);
    if (!here.empty()) {
        folders.push_back(here);
        folders.push_back(here + "/../lib/quillion");
    }
    // Tests and benches run from folders of their own inside the build tree.
    std::string build = QL_MODULE_BUILD_DIR;
    if (IsInside(program, build) && build != here) folders.push_back(build);
    return folders;
}

} // namespace

void *LoadProgramModule(const char *fileName) {
    if (!IsBareFileName(fileName)) return nullptr;
    std::lock_guard guard(g_lock);
    if (auto known = g_loaded.find(fileName); known != g_loaded.end()) return known->second;
    void *handle = nullptr;
    for (const std::string &folder : FoldersLocked()) {
        std::string path = folder + "/" + fileName;
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) break;
    }
    g_loaded[fileName] = handle;
    return handle;
}

void *GetProgramModuleExport(void *module, const char *name) {
    return module && name ? dlsym(module, name) : nullptr;
}

const void *LoadProgramModuleTable(const char *fileName, const char *exportName, uint32_t version,
                                   size_t minimumSize) {
    using TableProc = const void *(*)();
    auto get = reinterpret_cast<TableProc>(GetProgramModuleExport(LoadProgramModule(fileName), exportName));
    const auto *table = static_cast<const uint32_t *>(get ? get() : nullptr);
    if (!table || table[0] != version || table[1] < minimumSize) return nullptr;
    return table;
}

std::vector<std::string> ProgramModuleFolders() {
    std::lock_guard guard(g_lock);
    return FoldersLocked();
}

void SetProgramModuleFoldersForTests(const std::vector<std::string> &folders) {
    std::lock_guard guard(g_lock);
    g_testFolders = folders;
    g_testFoldersSet = !folders.empty();
    g_loaded.clear(); // looked for again in the new folders (what was loaded stays in memory)
}
