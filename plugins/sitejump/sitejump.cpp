// SiteJump: the plug-in that gives a button an action opening a web page. Configured (message 3) it asks for
// the URL in dialog 101 and hands it back as the button's data, a zero-terminated text of at most 999
// characters in a player MemRef; run (message 4) it asks a browser over DDE to show the URL, and when no
// browser answers it opens the URL through the desktop in the stack's folder. It opens only what a browser
// should open: an http, https or mailto URL, or an existing local document that is not a program; anything
// else is left alone. Every text taken from the stored data is bounded by the data's size.
#include "actions/zep.h"
#include "platform/messages.h"
#include "platform/modules/plugin_system.h"
#include "platform/window/window.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#define SITEJUMP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kUrlDialog[] = "#101"; // the URL dialog's template
constexpr int kUrlEdit = 1006;
constexpr size_t kMaxUrl = 999;
constexpr size_t kItemBufferSize = 1024;
constexpr DWORD kDdeTimeout = 10000;
constexpr int kMaxOpenUrlRepeats = 5; // the browser answering window id 0 is asked again this often
constexpr int16_t kRequestStackPath = 13, kRequestNewHandle = 15, kRequestLockHandle = 16,
                  kRequestUnlockHandle = 17;

const PluginSystem *g_system = nullptr;
HINSTANCE g_instance = nullptr;
ZepParamBlock *g_block = nullptr; // the block of the current call only
char g_url[kMaxUrl + 1];          // the current URL
uint32_t g_newData = 0;           // the MemRef the dialog made
HWND g_owner = nullptr;
uint32_t g_browserWindow = 0; // answered by the browser, reused for the next request

bool HasSystem() { return g_system && g_system->size >= sizeof(PluginSystem); }

uintptr_t CallHost(int16_t code, uintptr_t p1, uintptr_t p2, uintptr_t p3, ZepParamBlock *block) {
    block->p1 = p1;
    block->p2 = p2;
    block->p3 = p3;
    block->message = code;
    if (block->hostCallback) block->hostCallback();
    return block->p1;
}

uint32_t RequestNewHandle(uint32_t size) {
    return uint32_t(CallHost(kRequestNewHandle, size, 0, 0, g_block));
}
char *RequestLockHandle(uint32_t data) {
    return reinterpret_cast<char *>(CallHost(kRequestLockHandle, data, 0, 0, g_block));
}
void RequestUnlockHandle(uint32_t data) { CallHost(kRequestUnlockHandle, data, 0, 0, g_block); }

// The URL of the stored data: up to its first NUL, its size and kMaxUrl characters.
void TakeUrl(const char *data, uintptr_t size) {
    size_t n = 0;
    if (data)
        while (n < kMaxUrl && n < size && data[n]) n++;
    if (n) std::memcpy(g_url, data, n);
    g_url[n] = 0;
}

INT_PTR UrlDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        g_system->SetDlgItemText(dialog, kUrlEdit, g_url);
        RECT owner, own;
        if (g_owner && g_system->GetWindowRect(g_owner, &owner) && g_system->GetWindowRect(dialog, &own)) {
            int width = own.right - own.left, height = own.bottom - own.top;
            int left = owner.left + ((owner.right - owner.left) - width) / 2;
            int top = owner.top + ((owner.bottom - owner.top) - height) / 2;
            g_system->SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    if (LOWORD(wParam) == 1) {
        char text[kMaxUrl + 1] = {};
        g_system->GetDlgItemText(dialog, kUrlEdit, text, int(sizeof text));
        size_t length = strnlen(text, kMaxUrl);
        uint32_t data = RequestNewHandle(uint32_t(length + 1));
        if (data) {
            if (char *bytes = RequestLockHandle(data)) {
                std::memcpy(bytes, text, length);
                bytes[length] = 0;
                g_newData = data;
            }
            RequestUnlockHandle(data);
        }
        g_system->EndDialog(dialog, 1);
        return TRUE;
    }
    if (LOWORD(wParam) == 2) {
        g_system->EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

void SiteJumpConfigure(ZepParamBlock *block) {
    g_block = block;
    g_owner = reinterpret_cast<HWND>(block->ownerWindow);
    g_newData = 0;
    uint32_t oldData = uint32_t(block->p1);
    uintptr_t oldSize = block->p2;
    g_url[0] = 0;
    if (oldData) TakeUrl(RequestLockHandle(oldData), oldSize);
    if (HasSystem()) g_system->DialogBoxParam(g_instance, kUrlDialog, g_owner, UrlDialogProc, 0);
    // The old data is unlocked before the answer is written, so the answer is what the player reads.
    if (oldData) RequestUnlockHandle(oldData);
    block->message = kZepMessageConfigure;
    if (g_newData) {
        block->p1 = kZepConfigured;
        block->p2 = g_newData;
    } else {
        block->p1 = kZepConfigureCancelled;
        block->p2 = 0;
    }
    block->p3 = 0;
    g_block = nullptr;
}

// "scheme:" with a scheme of two letters or more ("C:" is a drive).
bool HasScheme(const char *text) {
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    size_t n = 0;
    while (isLetter(text[n]) || (n > 0 && ((text[n] >= '0' && text[n] <= '9') || text[n] == '+' ||
                                           text[n] == '-' || text[n] == '.')))
        n++;
    return n >= 2 && text[n] == ':';
}

bool StartsWithIgnoringCase(const char *text, const char *prefix) {
    for (; *prefix; text++, prefix++) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z') a = char(a + 32);
        if (a != b) return false;
    }
    return true;
}

// The folder the URL opens in: the open stack's folder, else the root.
std::string StackFolder() {
    std::string folder = "c:/";
    uintptr_t saved = g_block->p2;
    g_block->p2 = 0;
    CallHost(kRequestStackPath, 0, 0, 0, g_block);
    if (const char *path = reinterpret_cast<const char *>(g_block->p2)) {
        std::string stack(path, strnlen(path, 260));
        size_t cut = stack.find_last_of('\\');
        if (cut != std::string::npos) folder = stack.substr(0, cut + 1);
    }
    g_block->p2 = saved;
    return folder;
}

// What the desktop may be asked to open: a web or mail address as it stands, or an existing local
// document (its full path), never a program. Empty when the URL is neither.
std::string OpenableTarget(const std::string &folder) {
    if (StartsWithIgnoringCase(g_url, "http://") || StartsWithIgnoringCase(g_url, "https://") ||
        StartsWithIgnoringCase(g_url, "mailto:"))
        return g_url;
    if (HasScheme(g_url)) return {};
    std::string path = g_url;
    bool absolute = path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':');
    if (!absolute) path = folder + path;
    char mapped[4096];
    DWORD length = g_system->GetHostPath(path.c_str(), mapped, sizeof mapped);
    if (length == 0 || length >= sizeof mapped) return {};
    std::string host(mapped, length);
    struct stat info;
    if (stat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    if (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return {};
    if (host.size() >= 8 && StartsWithIgnoringCase(host.c_str() + host.size() - 8, ".desktop")) return {};
    return host;
}

void SiteJumpShellOpen() {
    std::string folder = StackFolder();
    std::string target = OpenableTarget(folder);
    if (target.empty()) return;
    if (g_system->ShellExecute(nullptr, "open", target.c_str(), nullptr, folder.c_str(), SW_RESTORE) >= 32)
        return;
    char program[260] = {};
    DWORD read = g_system->GetProfileString("Extensions", "htm", "none", program, sizeof program);
    if (read == 0 || std::strcmp(program, "none") == 0) return;
    if (char *blank = std::strchr(program, ' ')) *blank = 0;
    g_system->ShellExecute(nullptr, "open", program, target.c_str(), "c:\\", SW_SHOW);
}

// One request on a conversation; the answer's first 32-bit value when wanted and present.
bool RequestItem(DWORD instance, HCONV conversation, const char *item, uint32_t *answer) {
    HSZ itemHandle = g_system->DdeCreateStringHandle(instance, item, CP_WINANSI);
    HDDEDATA data = g_system->DdeClientTransaction(nullptr, 0, conversation, itemHandle, CF_TEXT,
                                                   XTYP_REQUEST, kDdeTimeout, nullptr);
    bool answered = data != nullptr;
    if (data && answer) {
        uint8_t bytes[4] = {};
        if (g_system->DdeGetData(data, bytes, 4, 0) == 4) std::memcpy(answer, bytes, 4);
    }
    if (data) g_system->DdeFreeDataHandle(data);
    if (itemHandle) g_system->DdeFreeStringHandle(instance, itemHandle);
    return answered;
}

// The DDE road; true when a browser took part in a conversation.
bool OpenThroughDde() {
    DWORD instance = 0;
    if (g_system->DdeInitialize(&instance, nullptr, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) return false;
    bool conversed = false;
    const char *serviceName = "NETSCAPE";
    HSZ service = g_system->DdeCreateStringHandle(instance, serviceName, CP_WINANSI);
    HSZ topic = g_system->DdeCreateStringHandle(instance, "WWW_Activate", CP_WINANSI);
    HCONV conversation = g_system->DdeConnect(instance, service, topic, nullptr);
    if (!conversation) {
        g_system->DdeFreeStringHandle(instance, service);
        serviceName = "IEXPLORE";
        service = g_system->DdeCreateStringHandle(instance, serviceName, CP_WINANSI);
        g_browserWindow = 0;
        conversation = g_system->DdeConnect(instance, service, topic, nullptr);
    }
    char item[kItemBufferSize];
    if (conversation) {
        conversed = true;
        std::snprintf(item, sizeof item, "%d,0", int(g_browserWindow));
        RequestItem(instance, conversation, item, nullptr);
        g_system->DdeDisconnect(conversation);
        g_system->DdeFreeStringHandle(instance, topic);
        topic = g_system->DdeCreateStringHandle(instance, "WWW_OpenURL", CP_WINANSI);
        conversation = g_system->DdeConnect(instance, service, topic, nullptr);
    }
    if (conversation) {
        conversed = true;
        for (int attempt = 0; attempt <= kMaxOpenUrlRepeats; attempt++) {
            std::snprintf(item, sizeof item, "\"%s\",,%d,,,,,", g_url, int(g_browserWindow));
            uint32_t window = 0;
            if (!RequestItem(instance, conversation, item, &window)) break;
            g_browserWindow = window;
            if (g_browserWindow != 0) break;
        }
        g_system->DdeDisconnect(conversation);
    }
    g_system->DdeFreeStringHandle(instance, service);
    g_system->DdeFreeStringHandle(instance, topic);
    g_system->DdeUninitialize(instance);
    return conversed;
}

void SiteJumpRun(ZepParamBlock *block) {
    g_block = block;
    uint32_t data = uint32_t(block->p1);
    uintptr_t size = block->p2;
    if (!data) return;
    TakeUrl(RequestLockHandle(data), size);
    if (std::strlen(g_url) >= 3 && HasSystem()) {
        std::string folder = StackFolder();
        // Only what a browser should open is handed on, on either road.
        if (!OpenableTarget(folder).empty() && !OpenThroughDde()) SiteJumpShellOpen();
    }
    RequestUnlockHandle(data);
    g_block = nullptr;
}

} // namespace

SITEJUMP_EXPORT void ZEPBindSystem(const PluginSystem *system) { g_system = system; }

SITEJUMP_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, void *) {
    if (reason == DLL_PROCESS_ATTACH) g_instance = instance;
    return TRUE;
}

SITEJUMP_EXPORT int32_t ZEPMain(ZepParamBlock *block) {
    if (!block) return 0;
    if (block->message == kZepMessageConfigure)
        SiteJumpConfigure(block);
    else if (block->message == kZepMessageRun)
        SiteJumpRun(block);
    return 0;
}
