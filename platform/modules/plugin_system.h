// The host system's calls as a plug-in sees them. A plug-in links against nothing of the player: when it is
// loaded, the loader hands it this table (its export ZEPBindSystem), as the host's loader would resolve its
// imports, and the plug-in calls dialogs, windows, DDE and the desktop through it. The table only grows at
// its end; `size` says how much of it a plug-in may read.
#pragma once

#include "platform/devices/dde.h"
#include "platform/types.h"

#include <cstdint>

using INT_PTR = intptr_t;
using PLUGIN_DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

struct PluginSystem {
    uint32_t size; // sizeof(PluginSystem) of the host
    // dialogs and windows
    INT_PTR (*DialogBoxParam)
    (HINSTANCE module, const char *templateName, HWND owner, PLUGIN_DLGPROC proc, LPARAM param);
    BOOL (*EndDialog)(HWND dialog, INT_PTR result);
    BOOL (*SetDlgItemText)(HWND dialog, int id, const char *text);
    UINT (*GetDlgItemText)(HWND dialog, int id, char *buffer, int size);
    BOOL (*GetWindowRect)(HWND window, RECT *rect);
    BOOL (*SetWindowPos)(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
    // DDE (platform/devices/dde.h)
    UINT (*DdeInitialize)(DWORD *instance, PFNCALLBACK callback, DWORD command, DWORD reserved);
    BOOL (*DdeUninitialize)(DWORD instance);
    HSZ (*DdeCreateStringHandle)(DWORD instance, const char *text, int codePage);
    BOOL (*DdeFreeStringHandle)(DWORD instance, HSZ text);
    HCONV (*DdeConnect)(DWORD instance, HSZ service, HSZ topic, const void *context);
    BOOL (*DdeDisconnect)(HCONV conversation);
    HDDEDATA (*DdeClientTransaction)
    (const uint8_t *data, DWORD size, HCONV conversation, HSZ item, UINT format, UINT type, DWORD timeout,
     DWORD *result);
    DWORD (*DdeGetData)(HDDEDATA data, uint8_t *buffer, DWORD size, DWORD offset);
    BOOL (*DdeFreeDataHandle)(HDDEDATA data);
    // the desktop and the system profile
    intptr_t (*ShellExecute)(HWND owner, const char *verb, const char *file, const char *parameters,
                             const char *directory, int show);
    DWORD (*GetProfileString)
    (const char *section, const char *key, const char *defaultValue, char *buffer, DWORD size);
    // The host path of a DOS path (platform/files), NUL-terminated in buffer; its length, or 0 when it does
    // not fit.
    DWORD (*GetHostPath)(const char *dosPath, char *buffer, DWORD size);
};

// The loader calls these exports of a plug-in, when it has them, in this order.
using ZepBindSystemProc = void (*)(const PluginSystem *system);
using DllMainProc = BOOL (*)(HINSTANCE module, DWORD reason, void *reserved);
constexpr DWORD DLL_PROCESS_DETACH = 0, DLL_PROCESS_ATTACH = 1;
constexpr const char *kBindSystemExport = "ZEPBindSystem";
constexpr const char *kDllMainExport = "DllMain";

// The table the loader hands out (filled from the platform's own calls).
const PluginSystem &GetPluginSystem();
