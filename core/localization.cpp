// Localisation and string loading. The resource module is the localisation library when one is named, else
// the program; every lookup tries it first and the program second. A library is a resource bundle file and
// is never run: its name comes from the command line or the preferences, its language from the bundle.
#include "core/localization.h"

#include "core/prefs.h"
#include "platform/files/files.h"
#include "platform/resources.h"

#include <cstring>
#include <string>

namespace {
constexpr WORD kDefaultLanguage = 1033; // US English
constexpr WORD kHebrewLanguage = 1037;
constexpr int kLibraryNameSize = 260;

HINSTANCE g_programModule = nullptr;
HINSTANCE g_library = nullptr; // loaded by us, freed by us
WORD g_language = 0;

HINSTANCE ProgramModule() { return g_programModule ? g_programModule : GetProgramModule(); }
HINSTANCE ResourceModule() { return g_library ? g_library : ProgramModule(); }

// A bare name is looked for where it stands, then in the program's folder; either without regard to case.
// A bare name is looked for beside the program first, then in the current folder, as the host loads
// libraries; a name with a folder in it is taken as given.
HINSTANCE LoadLibraryBundle(const char *name) {
    std::string path;
    if (!std::strchr(name, '/')) {
        ResolvePathIgnoringCase((GetProgramFolder() + "/" + name).c_str(), path);
        if (HINSTANCE module = LoadBundleFile(path.c_str())) return module;
    }
    ResolvePathIgnoringCase(name, path);
    return LoadBundleFile(path.c_str());
}

const uint8_t *FindInModules(const char *type, const char *name, uint32_t *size, HINSTANCE *found) {
    const uint8_t *data = nullptr;
    uint32_t n = 0;
    HINSTANCE module = ResourceModule();
    if (!FindResourceData(module, type, name, &data, &n) && module != ProgramModule()) {
        module = ProgramModule();
        if (!FindResourceData(module, type, name, &data, &n)) data = nullptr;
    }
    if (size) *size = data ? n : 0;
    if (found) *found = data ? module : nullptr;
    return data;
}
} // namespace

void InitLocalization(HINSTANCE instance, const char *libraryName) {
    ShutdownLocalization();
    g_programModule = instance;
    std::string name = libraryName ? libraryName : "";
    if (!libraryName) {
        char fromPrefs[kLibraryNameSize];
        GetPrivateProfileString("Localization", "filename", "", fromPrefs, sizeof fromPrefs,
                                GetPrefsFilePath().c_str());
        name = fromPrefs;
    }
    if (name.empty()) return; // no library: the program's own resources, no language
    g_library = LoadLibraryBundle(name.c_str());
    WORD language = g_library ? GetBundleLanguage(g_library) : 0;
    g_language = language ? language : kDefaultLanguage;
}

void ShutdownLocalization() {
    if (g_library) FreeBundle(g_library);
    g_library = nullptr;
    g_language = 0;
}

HINSTANCE GetResourceModule() { return ResourceModule(); }
WORD GetUILanguage() { return g_language; }
bool IsHebrewUI() { return g_language == kHebrewLanguage; }

int LoadResString(UINT id, char *buffer, int size) {
    int n = LoadString(ResourceModule(), id, buffer, size);
    if (n == 0 && ResourceModule() != ProgramModule()) n = LoadString(ProgramModule(), id, buffer, size);
    return n;
}

int16_t LoadResStringShort(int16_t id, char *buffer, int16_t size) {
    return int16_t(LoadResString(uint16_t(id), buffer, size));
}

const uint8_t *LoadRawResource(const char *name, const char *type, uint32_t *size) {
    if (!name || !type) {
        if (size) *size = 0;
        return nullptr;
    }
    return FindInModules(type, name, size, nullptr);
}

HMENU LoadMenuResource(const char *name) {
    HMENU menu = LoadMenu(ResourceModule(), name);
    if (!menu && ResourceModule() != ProgramModule()) menu = LoadMenu(ProgramModule(), name);
    return menu;
}

// The template is looked for before the dialog is made, so a dialog whose own result is -1 never runs twice.
HINSTANCE FindDialogModule(const char *templateName) {
    DialogTemplate unused;
    if (templateName && ResourceModule() != ProgramModule() &&
        LoadDialogTemplate(ResourceModule(), templateName, unused))
        return ResourceModule();
    return ProgramModule();
}

INT_PTR DoDialog(HWND owner, DLGPROC procedure, const char *templateName) {
    return DoDialogParam(owner, procedure, templateName, 0);
}

INT_PTR DoDialogParam(HWND owner, DLGPROC procedure, const char *templateName, LPARAM initialValue) {
    return DialogBoxParam(FindDialogModule(templateName), templateName, owner, procedure, initialValue);
}

HWND CreateModelessDialog(HWND owner, DLGPROC procedure, const char *templateName) {
    return CreateModelessDialogParam(owner, procedure, templateName, 0);
}

HWND CreateModelessDialogParam(HWND owner, DLGPROC procedure, const char *templateName, LPARAM initialValue) {
    return CreateDialogParam(FindDialogModule(templateName), templateName, owner, procedure, initialValue);
}
