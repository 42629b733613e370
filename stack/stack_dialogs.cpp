// Stack file dialogs and the start-up stack. The Open and Save dialogs read and fill file slots; the Save
// dialog's default names count up per kind; the start-up order is: the command line, then a home stack is
// looked for, then the tip-of-the-day stack is shown, else the home stack, else the Open dialog (Cancel
// leaves a new untitled stack).
#include "stack/stack_dialogs.h"

#include "core/alert.h"
#include "core/dialog_utils.h"
#include "core/files.h"
#include "core/localization.h"
#include "core/prefs.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/text.h"
#include "stack/stack_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr UINT kHomeStackNamesString = 2804;
constexpr int kMostHomeStackNames = 64;
constexpr UINT kFirstFindPrompt = 2413, kLastFindPrompt = 2418;
constexpr int kFilterSize = 264;
constexpr int kOpenTitleSize = 512;
constexpr uint16_t kStartupTransition = 3, kStartupSpeed = 8;
constexpr UINT kStackNotFoundAlert = 2695; // names a stack of the command line that cannot be opened

StackDialogHooks g_hooks;

struct HomeStackState {
    bool known = false;
    uint16_t returnCardId = 0;
};
HomeStackState g_home;

// One counter each for kinds 1, 2 and 3; MIDI sounds count with sounds.
int g_saveCounters[3] = {};

HWND OwnerOr(HWND owner) { return owner ? owner : g_hooks.cardWindow ? g_hooks.cardWindow() : nullptr; }

void CopyBounded(char *to, int size, const char *from) {
    if (size <= 0) return;
    const char *text = from ? from : "";
    size_t length = strnlen(text, size_t(size) - 1);
    std::memcpy(to, text, length);
    std::memset(to + length, 0, size_t(size) - length); // as strncpy leaves it, the end included
}

// A name put into slot 1's folder; false (slot unchanged) when the path does not fit.
bool PutNameInStackSlot(const char *name) {
    FileSlot *slot = GetFileSlot(kStackSlot);
    if (!slot) return false;
    char path[kSlotPathSize];
    CopyBounded(path, sizeof path, slot->path);
    if (!ReplaceFileName(name, path, sizeof path)) return false;
    return SetSlotPath(kStackSlot, path) == kFileOk;
}

bool StackSlotFileExists() {
    FileSlot *slot = GetFileSlot(kStackSlot);
    return slot && slot->path[0] && FileExists(slot->path);
}

// Whether slot 1's file exists, its name matched without regard to case; the slot then takes the name as
// the folder spells it.
bool FindStackSlotFileIgnoringCase() {
    if (!StackSlotFileExists()) return false;
    std::string spelled;
    if (DosPathFromHost(HostPathFromDos(GetFileSlot(kStackSlot)->path), spelled))
        SetSlotPath(kStackSlot, spelled.c_str()); // a spelling that does not fit keeps the slot as it was
    return true;
}

bool IsFolder(const char *path) {
    DWORD attributes = GetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

struct SaveKindInfo {
    int slot;
    UINT title;
    UINT filterDescription, filterPattern; // 0: no filter
    const char *extension;                 // default extension, null for none
    UINT baseName;                         // base of a counted name; 0: not counted
    int counter;                           // index into g_saveCounters, -1 for none
};
const SaveKindInfo kSaveKinds[] = {
    {kStackSlot, 2401, 4109, 4110, nullptr, 0, -1},   // stack
    {kPictureSlot, 2403, 4111, 4112, "BMP", 2520, 0}, // screen picture
    {kTextSlot, 2404, 4113, 4114, "TXT", 2519, 1},    // text file
    {kSoundSlot, 2402, 4115, 4116, "WAV", 2518, 2},   // sound
    {kMovieSlot, 2420, 4171, 4172, "AVI", 0, -1},     // movie
    {kSoundSlot, 2402, 0, 0, "MID", 2518, 2},         // MIDI sound
};

void CutAtLastDot(char *name) {
    if (char *dot = std::strrchr(name, '.')) *dot = 0;
}

// The path of the stack the command line names, made absolute unless it starts with a drive ("C:") or a
// "\".
std::string StartupPathFromCommandLine(const char *stackPath) {
    std::string path = stackPath;
    if (path.size() >= 2 && (path[1] == ':' || path[1] == '\\')) return path;
    std::string host = HostPathFromDos(path.c_str());
    if (!host.empty() && host[0] != '/') {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(host, error);
        if (error) return path;
        host = absolute.lexically_normal().string();
    }
    std::string dos;
    return DosPathFromHost(host, dos) ? dos : host; // a name Windows-1252 cannot spell stays a host path
}

int ReadTipNumber() {
    char value[kPrefValueSize];
    ReadPref("User", "TipNumber", value, sizeof value);
    char *end = nullptr;
    long number = std::strtol(value, &end, 10);
    if (end == value) return 0; // absent ("Bad") or not a number
    if (number < 0) return 0;
    return number > 0xFFFF ? 0xFFFF : int(number); // at most the card count is used anyway
}

void ArriveAt(uint16_t position, bool runArriveAction) {
    if (g_hooks.arriveAtCard) g_hooks.arriveAtCard(position, runArriveAction);
}

int16_t ReadSlotStack() { return g_hooks.readStack ? g_hooks.readStack() : int16_t(kFileFailed); }

void OpenSlotStackWithoutDialog() {
    if (g_hooks.openStackCommand) g_hooks.openStackCommand(false);
}

} // namespace

StackDialogHooks &GetStackDialogHooks() { return g_hooks; }

void InstallStackFileDialogs() {
    SetAskOpenFileHook([](OpenFileRequest *request) { return AskOpenFile(nullptr, request); });
}

void ArriveAtCardOfModel(uint16_t position, bool runArriveAction) {
    if (auto goToCard = GetStackHooks().goToCard)
        goToCard(position, kStartupTransition, 0, kStartupSpeed, runArriveAction);
    else
        SetCurrentCard(GetCardHandle(position)); // nothing to show it yet
}

void NewStartupStack() { NewStack(true); }

// ---- Open dialog

bool BuildDialogFilter(const char *description, const char *pattern, char *buffer, int size) {
    size_t d = std::strlen(description), p = std::strlen(pattern);
    if (size <= 0 || d + 1 + p + 2 > size_t(size)) return false;
    std::memcpy(buffer, description, d + 1);
    char *to = buffer + d + 1;
    for (size_t i = 0; i < p; i++) to[i] = pattern[i] == ',' ? ';' : pattern[i];
    to[p] = 0;
    to[p + 1] = 0;
    return true;
}

void DefaultExtensionOfPattern(const char *pattern, char extension[4]) {
    extension[0] = 0;
    const char *start = pattern ? std::strstr(pattern, "*.") : nullptr;
    if (!start) return;
    start += 2;
    int n = 0;
    while (n < 3 && start[n] && start[n] != ';' && start[n] != ',') {
        if (start[n] == '*' || start[n] == '?') {
            extension[0] = 0;
            return;
        }
        extension[n] = start[n];
        n++;
    }
    extension[n] = 0;
}

bool AskOpenStack(HWND owner) {
    OpenFileRequest request{2405, 4118, "*.stk", kScratchSlot, kKindStk};
    return AskOpenFile(OwnerOr(owner), &request);
}

bool AskOpenFile(HWND owner, OpenFileRequest *request) {
    FileSlot *slot = request ? GetFileSlot(request->slot) : nullptr;
    if (!slot) return false;
    char description[256] = "", filter[kFilterSize];
    LoadResString(request->filter, description, sizeof description);
    if (!BuildDialogFilter(description, request->pattern ? request->pattern : "", filter, sizeof filter))
        return false;
    char title[kOpenTitleSize] = "";
    LoadResString(request->prompt, title, sizeof title);
    if (request->prompt >= kFirstFindPrompt && request->prompt <= kLastFindPrompt)
        std::strncat(title, slot->name, sizeof title - std::strlen(title) - 1);
    char folder[kSlotPathSize] = "";
    if (slot->path[0]) GetSlotFolder(request->slot, folder);
    char extension[4];
    DefaultExtensionOfPattern(request->pattern, extension);
    char file[kSlotPathSize] = "", fileTitle[kOpenTitleSize] = "";

    OPENFILENAME ofn;
    ofn.owner = OwnerOr(owner);
    ofn.filter = filter;
    ofn.filterIndex = slot->filterIndex ? slot->filterIndex : 1;
    ofn.file = file;
    ofn.fileSize = sizeof file;
    ofn.fileTitle = fileTitle;
    ofn.fileTitleSize = sizeof fileTitle;
    ofn.initialDir = folder[0] ? folder : nullptr;
    ofn.title = title;
    ofn.flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLEHOOK;
    ofn.defaultExtension = extension[0] ? extension : nullptr;
    ofn.custData = LPARAM(request);
    if (request->kind == 10 || request->kind == 13 || request->kind == 26) {
        ofn.flags |= OFN_ENABLETEMPLATE;
        ofn.templateName = "OPENPREVIEWDLG";
        ofn.instance = FindDialogModule("OPENPREVIEWDLG");
        ofn.hook = OpenPreviewHook;
    } else {
        ofn.hook = CenterFileDialogHook;
    }
    ShowCursor(TRUE); // the pointer shows while the dialog is up, however the card hides it
    BOOL chosen = GetOpenFileName(&ofn);
    ShowCursor(FALSE);
    bool taken = chosen && SetSlotPath(request->slot, file) == kFileOk;
    if (taken) {
        slot->filterIndex = ofn.filterIndex;
        request->kind = FileKindFromExtension(file);
    }
    if (g_hooks.updateCardWindow) g_hooks.updateCardWindow();
    return taken;
}

// ---- Save dialog

void MakeDefaultSaveName(int kind, char *buffer) {
    buffer[0] = 0;
    if (kind < 0 || kind > kSaveMidiSound) return;
    const SaveKindInfo &info = kSaveKinds[kind];
    if (kind == kSaveStack || kind == kSaveMovie) {
        const char *name = "";
        char untitled[kSlotNameSize] = "";
        if (kind == kSaveStack && g_hooks.displayName) name = g_hooks.displayName();
        if (kind == kSaveMovie) name = LoadResString(2502, untitled, sizeof untitled) ? untitled : "";
        CopyBounded(buffer, kSlotNameSize, name);
        CutAtLastDot(buffer);
        return;
    }
    int &counter = g_saveCounters[info.counter];
    counter = counter >= 99 ? 1 : counter + 1;
    char base[32] = "";
    LoadResString(info.baseName, base, sizeof base);
    std::snprintf(buffer, kSlotNameSize, "%s%02d.%s", base, counter, info.extension);
}

void ResetSaveCounters() {
    for (int &counter : g_saveCounters) counter = 0;
}

void GetSaveStackFolder(int kind, int slot, const char *defaultName, char *buffer) {
    buffer[0] = 0;
    if (kind != kSaveStack || slot != kStackSlot || !GetFileSlot(kStackSlot)) return;
    char preference[kPrefValueSize];
    ReadPref("user", "SaveStackPath", preference, sizeof preference);
    if (std::strcmp(preference, "Bad") == 0) preference[0] = 0;
    GetSlotFolder(kStackSlot, buffer);
    if (!preference[0] || EqualIgnoringCase(buffer, preference)) return;
    std::string name = defaultName ? defaultName : "";
    if (!std::strchr(name.c_str(), '.')) name += ".stk";
    std::string inFolder = std::string(buffer) + "\\" + name;
    // The setting is read into 64 bytes: a longer folder comes back cut, and is offered only when it still
    // names a folder.
    if (!FileExists(inFolder.c_str()) && IsFolder(preference)) CopyBounded(buffer, kSlotPathSize, preference);
}

bool AskSaveFile(HWND owner, int kind, char *buffer, int size) {
    if (kind < 0 || kind > kSaveMidiSound) return false;
    const SaveKindInfo &info = kSaveKinds[kind];
    FileSlot *slot = GetFileSlot(info.slot);
    if (!slot) return false;
    char title[256] = "", file[kSlotPathSize] = "", fileTitle[kSlotNameSize] = "", folder[kSlotPathSize];
    LoadResString(info.title, title, sizeof title);
    MakeDefaultSaveName(kind, file);
    GetSaveStackFolder(kind, info.slot, file, folder);
    char filter[kFilterSize];
    bool hasFilter = false;
    if (info.filterDescription) {
        char description[256] = "", pattern[256] = "";
        LoadResString(info.filterDescription, description, sizeof description);
        LoadResString(info.filterPattern, pattern, sizeof pattern);
        hasFilter = BuildDialogFilter(description, pattern, filter, sizeof filter);
    }

    OPENFILENAME ofn;
    ofn.owner = OwnerOr(owner);
    ofn.filter = hasFilter ? filter : nullptr;
    ofn.filterIndex = 1;
    ofn.file = file;
    ofn.fileSize = sizeof file;
    ofn.fileTitle = fileTitle;
    ofn.fileTitleSize = sizeof fileTitle;
    ofn.initialDir = folder[0] ? folder : nullptr;
    ofn.title = title;
    ofn.flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLEHOOK;
    ofn.defaultExtension = info.extension;
    ofn.custData = LPARAM(kind);
    ofn.hook = SaveDialogHook;
    if (!GetSaveFileName(&ofn)) return false;
    if (buffer && std::strlen(file) >= size_t(size > 0 ? size : 0)) return false; // refused whole, never cut
    if (SetSlotPath(info.slot, file) != kFileOk) return false;
    slot->filterIndex = ofn.filterIndex;
    if (buffer) std::strcpy(buffer, file);
    return true;
}

// ---- home stacks

bool GetHomeStackName(int n, char *buffer, int size) {
    if (n < 0 || n >= kMostHomeStackNames) return false;
    if (LoadResString(kHomeStackNamesString + UINT(n), buffer, size) == 0 || buffer[0] == '*') {
        if (size > 0) buffer[0] = 0;
        return false;
    }
    return true;
}

namespace {
// The home stack names of the resource module in use, loaded once for it: every stack read asks whether
// it read a home stack, and there are some sixty names to load.
const std::vector<std::string> &HomeStackNames() {
    static std::vector<std::string> names;
    static HINSTANCE loadedFor = nullptr;
    static bool loaded = false;
    HINSTANCE module = GetResourceModule();
    if (!loaded || module != loadedFor) {
        names.clear();
        char home[kSlotNameSize];
        for (int n = 0; GetHomeStackName(n, home, sizeof home); n++) names.emplace_back(home);
        loadedFor = module;
        loaded = true;
    }
    return names;
}
} // namespace

bool IsHomeStackName(const char *name) {
    if (!name || !*name) return false;
    for (const std::string &home : HomeStackNames())
        if (EqualIgnoringCase(name, home.c_str())) return true;
    return false;
}

bool FindHomeStack() {
    FileSlot *slot = GetFileSlot(kStackSlot);
    if (!slot) return false;
    FileSlot before = *slot;
    char name[kSlotNameSize];
    for (int n = 0; GetHomeStackName(n, name, sizeof name); n++) {
        if (!PutNameInStackSlot(name) || !FindStackSlotFileIgnoringCase()) continue;
        CopyFileSlot(kStackSlot, kHomeStackSlot);
        g_home.known = true;
        g_home.returnCardId = 0;
        return true;
    }
    *slot = before; // none found: slot 1 names what it named before
    return false;
}

void RememberIfHomeStack() {
    if (!g_hooks.displayName || !IsHomeStackName(g_hooks.displayName())) return;
    CopyFileSlot(kStackSlot, kHomeStackSlot);
    g_home.known = true;
    g_home.returnCardId = 0;
}

bool IsHomeStackKnown() { return g_home.known; }
uint16_t GetHomeReturnCardId() { return g_home.returnCardId; }
void SetHomeReturnCardId(uint16_t id) { g_home.returnCardId = id; }
void ResetHomeStackState() { g_home = HomeStackState{}; }

// ---- the start-up stack

int OpenTipOfTheDay() {
    FileSlot *slot = GetFileSlot(kStackSlot);
    if (!slot) return 0;
    FileSlot before = *slot;
    bool found = false;
    for (UINT id : {2830u, 2831u}) {
        char name[kSlotNameSize];
        if (LoadResString(id, name, sizeof name) == 0) continue;
        std::string withExtension = std::string(name) + ".stk";
        for (const char *candidate : {(const char *)name, withExtension.c_str()}) {
            if (PutNameInStackSlot(candidate) && FindStackSlotFileIgnoringCase()) {
                found = true;
                break;
            }
        }
        if (found) break;
    }
    if (!found || ReadSlotStack() != kFileOk) {
        if (!found) *slot = before;
        return 0;
    }
    uint16_t count = g_hooks.cardCount ? g_hooks.cardCount() : 1;
    if (count == 0) count = 1;
    int number = ReadTipNumber();
    // The card after the last one shown, at most the last card: a stale number past the end shows the last
    // tip, and the last tip stores 0 so the next start begins again.
    uint16_t n = uint16_t(std::min(number + 1, int(count)));
    ArriveAt(n, false);
    char value[16];
    std::snprintf(value, sizeof value, "%d", n == count ? 0 : int(n));
    WritePref("User", "TipNumber", value);
    return 1;
}

void OpenStartupStack(const char *stackPath) {
    if (!GetFileSlot(kStackSlot)) return;
    if (stackPath && *stackPath) {
        std::string path = StartupPathFromCommandLine(stackPath);
        CopyFileSlot(kStackSlot, kScratchSlot);
        if (SetSlotPath(kStackSlot, path.c_str()) == kFileOk && StackSlotFileExists() &&
            !IsFolder(GetFileSlot(kStackSlot)->path)) {
            if (ReadSlotStack() == kFileOk) { // a stack that cannot be read says so itself
                ArriveAt(1, true);
                return;
            }
        } else {
            // Missing, a folder, or a path too long for a slot: the user is told which, then start-up goes
            // on.
            CopyFileSlot(kScratchSlot, kStackSlot);
            AlertNamingFile(kStackNotFoundAlert, stackPath);
        }
    }
    FindHomeStack();
    if (OpenTipOfTheDay()) return;
    CopyFileSlot(kHomeStackSlot, kStackSlot);
    CopyFileSlot(kStackSlot, kScratchSlot);
    if (g_home.known && StackSlotFileExists()) {
        OpenSlotStackWithoutDialog();
        return;
    }
    if (!AskOpenStack(nullptr)) {
        if (g_hooks.newStack) g_hooks.newStack();
        return;
    }
    CopyFileSlot(kScratchSlot, kStackSlot);
    OpenSlotStackWithoutDialog();
}

void SetUntitledStackName() {
    char untitled[kSlotNameSize] = "";
    LoadResString(2502, untitled, sizeof untitled);
    if (g_hooks.setDisplayName) g_hooks.setDisplayName(untitled);
    if (g_hooks.refreshFrameTitle)
        g_hooks.refreshFrameTitle();
    else if (GetStackHooks().refreshFrameTitle)
        GetStackHooks().refreshFrameTitle();
}
