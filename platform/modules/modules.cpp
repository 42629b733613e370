// The library loader: dlopen behind the module registry. Each loaded file has one entry {dlopen handle,
// module token, host path, references}; the module token is the HINSTANCE of the library's resource bundle,
// so resource lookups on a plug-in's module work as on any other module. The exports the loader calls are
// looked up by their C names.
#include "platform/modules/modules.h"

#include "platform/files/files.h"
#include "platform/modules/plugin_system.h"
#include "platform/resources.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// One entry per real file, opened once; references counts the LoadLibrary calls not yet matched by
// FreeLibrary.
struct LoadedLibrary {
    void *handle;
    HINSTANCE module;
    std::string path; // real path of the file
    int references;
};

std::recursive_mutex g_lock; // a library's DllMain may load others
std::vector<LoadedLibrary> g_libraries;

// A bundle of no entries, for a library that exports none.
const uint8_t kEmptyBundle[16] = {'Q', 'L', 'R', 'B', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16};

// The pointer leads into g_libraries, so it holds only under the lock and until the next load or
// unload changes the list.
LoadedLibrary *FindByModule(HINSTANCE module) {
    if (!module) return nullptr;
    for (auto &library : g_libraries)
        if (library.module == module) return &library;
    return nullptr;
}

std::string RealPathOf(const std::string &path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return {};
    return resolved;
}

// Both exports are variables, so dlsym gives the address of the size, not the size itself. With
// either one absent, the empty bundle still provides a token to name the library by.
HINSTANCE LoadExportedBundle(void *handle) {
    auto *data = static_cast<const uint8_t *>(dlsym(handle, kLibraryBundleExport));
    auto *size = static_cast<const size_t *>(dlsym(handle, kLibraryBundleSizeExport));
    if (!data || !size) return LoadBundleMemory(kEmptyBundle, sizeof kEmptyBundle);
    return LoadBundleMemory(data, *size);
}

// The entry is copied and erased first: DllMain may call back into the loader and change the list,
// and must no longer find this library. It runs while the bundle and the code are still there;
// dlclose comes last because it may unmap that code.
void Unload(size_t index) {
    LoadedLibrary library = g_libraries[index];
    g_libraries.erase(g_libraries.begin() + long(index));
    if (auto main = reinterpret_cast<DllMainProc>(dlsym(library.handle, kDllMainExport)))
        main(library.module, DLL_PROCESS_DETACH, nullptr);
    FreeBundle(library.module);
    dlclose(library.handle);
}

} // namespace

HINSTANCE LoadLibrary(const char *path) {
    if (!path || !*path) return nullptr;
    std::string host = path[0] == '/' ? std::string(path) : HostPathFromDos(path);
    struct stat info;
    if (stat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    // Links are resolved so that two names of one file share an entry and its reference count.
    std::string real = RealPathOf(host);
    if (real.empty()) return nullptr;

    std::lock_guard guard(g_lock);
    for (auto &library : g_libraries)
        if (library.path == real) {
            library.references++;
            return library.module;
        }
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded later.
    void *handle = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    HINSTANCE module = LoadExportedBundle(handle);
    if (!module) {
        dlclose(handle);
        return nullptr;
    }
    // Listed before the two exports below run, so a call they make back into the loader already
    // finds the module. Binding precedes DllMain, which can then use the host's table.
    g_libraries.push_back({handle, module, real, 1});
    if (auto bind = reinterpret_cast<ZepBindSystemProc>(dlsym(handle, kBindSystemExport)))
        bind(&GetPluginSystem());
    if (auto main = reinterpret_cast<DllMainProc>(dlsym(handle, kDllMainExport)))
        main(module, DLL_PROCESS_ATTACH, nullptr);
    return module;
}

BOOL FreeLibrary(HINSTANCE module) {
    std::lock_guard guard(g_lock);
    for (size_t i = 0; i < g_libraries.size(); i++)
        if (g_libraries[i].module == module && module) {
            // After two loads, the first call goes from 2 to 1 and the second unloads. The loop
            // ends at once because Unload changes the list it walks.
            if (--g_libraries[i].references == 0) Unload(i);
            return TRUE;
        }
    return FALSE;
}

void *GetProcAddress(HINSTANCE module, const char *name) {
    if (!name) return nullptr;
    std::lock_guard guard(g_lock);
    LoadedLibrary *library = FindByModule(module);
    // On a handle, dlsym also searches the library's own dependencies. The address is good only
    // while the library stays loaded.
    return library ? dlsym(library->handle, name) : nullptr;
}

bool IsLoadedLibrary(HINSTANCE module) {
    std::lock_guard guard(g_lock);
    return FindByModule(module) != nullptr;
}

std::string GetLibraryPath(HINSTANCE module) {
    std::lock_guard guard(g_lock);
    LoadedLibrary *library = FindByModule(module);
    return library ? library->path : std::string();
}

int UnloadLibrariesFrom(const char *path) {
    if (!path || !*path) return 0;
    std::string host = path[0] == '/' ? std::string(path) : HostPathFromDos(path);
    // This is empty once the file is gone; the host path can then still match a library that was
    // loaded under that very path.
    std::string real = RealPathOf(host);
    std::lock_guard guard(g_lock);
    int count = 0;
    for (size_t i = g_libraries.size(); i-- > 0;)
        if (g_libraries[i].path == real || g_libraries[i].path == host) {
            Unload(i);
            count++;
        }
    return count;
}

int CountLoadedLibraries() {
    std::lock_guard guard(g_lock);
    return int(g_libraries.size());
}
