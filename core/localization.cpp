// String loading. The resource module is the localisation library when one is named, else the program; every
// lookup tries it first and the program second.
#include "core/localization.h"

#include "platform/resources.h"

namespace {
HINSTANCE g_programModule = nullptr;
HINSTANCE g_resourceModule = nullptr;

HINSTANCE ProgramModule() { return g_programModule ? g_programModule : GetProgramModule(); }
HINSTANCE ResourceModule() { return g_resourceModule ? g_resourceModule : ProgramModule(); }
} // namespace

void InitLocalization(HINSTANCE instance, const char *) {
    g_programModule = instance;
    g_resourceModule = instance;
}

HINSTANCE GetLocalizationModule() { return ResourceModule(); }

int LoadResString(UINT id, char *buffer, int size) {
    int n = LoadString(ResourceModule(), id, buffer, size);
    if (n == 0 && ResourceModule() != ProgramModule()) n = LoadString(ProgramModule(), id, buffer, size);
    return n;
}

HMENU LoadMenuResource(const char *name) {
    HMENU menu = LoadMenu(ResourceModule(), name);
    if (!menu && ResourceModule() != ProgramModule()) menu = LoadMenu(ProgramModule(), name);
    return menu;
}
