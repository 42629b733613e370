// The table of the host's calls that a plug-in is bound to when it loads: each entry is the platform's own
// call, so a plug-in's dialogs, windows and DDE conversations are those of the player's one loop.
#include "platform/modules/plugin_system.h"

#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/process.h"
#include "platform/window/window.h"

#include <cstring>
#include <string>

const PluginSystem &GetPluginSystem() {
    static const PluginSystem system = {
        sizeof(PluginSystem),
        [](HINSTANCE module, const char *name, HWND owner, PLUGIN_DLGPROC proc, LPARAM param) {
            return DialogBoxParam(module, name, owner, proc, param);
        },
        EndDialog,
        SetDlgItemText,
        GetDlgItemText,
        GetWindowRect,
        SetWindowPos,
        DdeInitialize,
        DdeUninitialize,
        DdeCreateStringHandle,
        DdeFreeStringHandle,
        DdeConnect,
        DdeDisconnect,
        DdeClientTransaction,
        DdeGetData,
        DdeFreeDataHandle,
        ShellExecute,
        GetProfileString,
        [](const char *dosPath, char *buffer, DWORD size) -> DWORD {
            if (!dosPath || !buffer || size == 0) return 0;
            std::string host = HostPathFromDos(dosPath);
            if (host.size() + 1 > size) return 0;
            std::memcpy(buffer, host.c_str(), host.size() + 1);
            return DWORD(host.size());
        },
    };
    return system;
}
