// Dynamic libraries: plug-ins loaded from shared objects, each a module named by the opaque HINSTANCE of its
// resource bundle (the bundle it exports, or an empty one), from the registry of live modules that
// platform/resources keeps. Loading a library binds it to the host system's calls (ZEPBindSystem, when it
// exports one) and then tells it of its attach (DllMain, when exported); freeing it for the last time tells
// it of its detach and unloads it. A token that names no library loaded here is refused, never used.
#pragma once

#include "platform/types.h"

#include <string>

// The exports a library's bundle is found by (the resource compiler's --symbol ZEPResourceBundle makes both).
constexpr const char *kLibraryBundleExport = "ZEPResourceBundle";
constexpr const char *kLibraryBundleSizeExport = "ZEPResourceBundleSize";

// Loads the shared object at a host path (a DOS path is mapped first). The same file loaded again gives the
// same module with one more reference. Null when the file is missing, is no loadable library, or exports a
// bundle that is malformed.
HINSTANCE LoadLibrary(const char *path);
// One reference less; the last one unloads the library. Unknown tokens are ignored. FALSE for them.
BOOL FreeLibrary(HINSTANCE module);
// The address of an export of a loaded library; null for an unknown module or a missing name.
void *GetProcAddress(HINSTANCE module, const char *name);
bool IsLoadedLibrary(HINSTANCE module);
// The host path a loaded library came from ("" for an unknown module).
std::string GetLibraryPath(HINSTANCE module);
// Unloads every library loaded from a file at the host path (whatever references remain), so the file can
// be removed; returns how many were unloaded.
int UnloadLibrariesFrom(const char *path);
int CountLoadedLibraries();
