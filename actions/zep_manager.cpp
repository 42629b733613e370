// The plug-in manager. A call runs: find the plug-in's record (the stack's 'ZEPs' resource, a transient
// record read from its file, or the file read now); note the plug-in as running; take its module from the
// 20-entry cache (messages 1 and 3 load the library for the one call); fill the block; call ZEPMain with the
// busy count raised; store the persistent value back into the record; drop the running note.
//
// What keeps it safe: a library is found only as "<base>.so" inside a ZEPS folder the player owns, whatever
// a stack stores as its name; a plug-in already inside a call is never handed a filter message (it would
// re-enter itself); a record of a running plug-in is never freed under it, the stack keeping a fresh copy.
#include "actions/zep_manager.h"

#include "actions/actions_hooks.h"
#include "actions/button_cycle.h"
#include "actions/host_services.h"
#include "core/alert.h"
#include "core/dialog_utils.h"
#include "core/files.h"
#include "core/prefs.h"
#include "display/display_hooks.h"
#include "platform/files/files.h"
#include "platform/messages.h"
#include "platform/modules/modules.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/time.h"
#include "stack/action_records.h"
#include "stack/appended_stack.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/resource_store.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kZeps = FourCC("ZEPs");
constexpr uint32_t kActn = FourCC("Actn");
constexpr uint32_t kHlnk = FourCC("Hlnk");
// EnsureZepRecord reads no entries of an action block whose flags lack this bit.
constexpr uint16_t kZepActionFlag = 0x0008;
constexpr uint32_t kZepEntryIdOffset = 0x10;
constexpr uint32_t kMaxAboutText = 31999;
// 'Hlnk' in memory: u16 at 8 nonzero when an action block follows at (u16 at 4) + (u16 at 6) + 24.
constexpr uint32_t kLinkActionFlagOffset = 8, kLinkTextOffset = 24;

// In g_cache an id of 0 marks a free place, so forgetting a module means writing {0, nullptr} over
// its entry.
struct CacheEntry {
    uint16_t id;
    HINSTANCE module;
};

// One note for each CallZep in progress; nested calls can leave several notes with the same id and
// record. While freeRecord is false the record belongs to the stack or to the transient list. Once
// it is true the notes own it, and the last one to go frees it.
struct RunningZep {
    MemRef record;
    uint16_t id;
    bool freeRecord; // the stack let the record go during the call
};

// Owns a record read from a plug-in's file for an id the stack holds no record of. It is listed
// under the id that was asked for, which nothing here compares with the id inside the record.
struct TransientZep {
    MemRef record;
    uint16_t id;
};

// The one block shared by all calls, nested ones included. A caller must read its answer (P1, P5,
// the result data) straight after CallZep, before another call or a reset overwrites it.
ZepParamBlock g_block;
CacheEntry g_cache[kZepModuleCacheSize];
std::vector<CacheEntry> g_uncached;    // loaded while the cache was full
// Raised only around ZEPMain itself, while g_running covers the whole of CallZep. Broadcasts and
// polls test this count; the message filter tests the running notes by id instead.
int g_busy = 0;                        // calls of ZEPMain in progress
std::vector<RunningZep> g_running;     // newest last
std::vector<TransientZep> g_transient; // newest first
uint32_t g_lastTimerForwarded = 0;
bool g_timerForwarded = false;
HWND CardWindow() { return CurrentCardWindow(); }
int CurrentTool() { return CurrentToolOrBrowse(); }

MemRef StackZepRecord(uint16_t id) {
    if (!GetStackResFile()) return 0;
    return GetStackResource(kZeps, id);
}

// The ids of the stack's 'ZEPs' resources that hold data, in resource order.
std::vector<uint16_t> StackZepIds() {
    // The ids are copied out before anyone walks them, because a plug-in called during the walk
    // may change the store and shift the resource indexes, which start at 1.
    std::vector<uint16_t> ids;
    if (!GetStackResFile()) return ids;
    uint16_t count = CountStackResources(kZeps);
    for (uint16_t index = 1; index <= count; index++) {
        MemRef data = GetIndStackResource(kZeps, index);
        if (data && GetMemRefSize(data) > 0) ids.push_back(GetIndStackResourceId(kZeps, index));
    }
    return ids;
}

std::string RealPath(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// "<base>.so" in one ZEPS folder (a DOS path), matched without case; the file must lie inside the folder.
bool FindInFolder(const std::string &dosFolder, const std::string &wanted, char *dosPath, int size) {
    // Both the folder and each matching entry are resolved with realpath, so links are judged by
    // where they lead. The path handed back is still the DOS folder plus the name as the directory
    // spells it, not the resolved target.
    if (dosFolder.empty()) return false;
    std::string hostFolder = HostPathFromDos(dosFolder.c_str());
    std::string realFolder = RealPath(hostFolder);
    if (realFolder.empty()) return false;
    DIR *dir = opendir(realFolder.c_str());
    if (!dir) return false;
    std::string found;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (!EqualIgnoringCase(name, wanted)) continue;
        std::string real = RealPath(realFolder + "/" + name);
        struct stat info;
        if (real.empty() || stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // The slash is part of the comparison: for the folder /a/ZEPS, a link leading to
        // /a/ZEPS2/x.so shares the first seven characters but fails on the eighth.
        if (real.compare(0, realFolder.size() + 1, realFolder + "/") != 0) continue;
        // The search starts just past the folder's own slash, so a target in a subfolder, such as
        // /a/ZEPS/old/x.so, is passed over too.
        if (real.find('/', realFolder.size() + 1) != std::string::npos) continue;
        found = name;
        break;
    }
    closedir(dir);
    if (found.empty()) return false;
    std::string ansi = Utf8ToAnsi(found);
    std::string path = dosFolder + "\\" + ansi;
    // The size counts the closing zero. A path that does not fit is refused whole, since a
    // shortened one would name another file.
    if (int(path.size()) + 1 > size) return false;
    std::memcpy(dosPath, path.c_str(), path.size() + 1);
    return true;
}

// Cuts the text to capacity - 1 bytes and closes it with a zero, so the field can be read as a C
// string. The capacity must be at least 1, or the subtraction wraps.
void WriteRecordString(uint8_t *record, uint32_t offset, uint32_t capacity, const char *text) {
    size_t n = strnlen(text, capacity - 1);
    std::memcpy(record + offset, text, n);
    record[offset + n] = 0;
}

// Searches from the newest note back, so with nested calls the innermost one answers. The pointer
// leads into the vector and is good only until a note is added or removed.
RunningZep *FindRunning(uint16_t id) {
    for (auto it = g_running.rbegin(); it != g_running.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

bool IsRunningRecord(MemRef record) {
    for (auto &node : g_running)
        if (node.record == record) return true;
    return false;
}

// The record that takes the persistent value back: the one the running note holds, while it lives.
MemRef RecordForValue(uint16_t id) {
    // During a call the stack may close or the transient list may be emptied. FindZepRecord could
    // then return a different copy of the record, so the note's own record is tried first.
    if (RunningZep *node = FindRunning(id))
        if (IsMemRefInUse(node->record)) return node->record;
    return FindZepRecord(id);
}

HINSTANCE CachedModule(uint16_t id) {
    for (auto &entry : g_cache)
        if (entry.id == id && entry.module) return entry.module;
    for (auto &entry : g_uncached)
        if (entry.id == id) return entry.module;
    return nullptr;
}

// Into the first free entry; with none free the module stays loaded beside the cache until the stack closes.
void CacheModule(uint16_t id, HINSTANCE module) {
    for (auto &entry : g_cache)
        if (entry.id == 0) {
            entry = {id, module};
            return;
        }
    g_uncached.push_back({id, module});
}

// The block is cleared before each plug-in, so a P5 left by one cannot count as the answer of the
// next, and a call that fails leaves P5 at 0, which swallows nothing. The ids must be a copy of
// the list, as a call can change the list itself.
void WalkFilter(const std::vector<uint16_t> &ids, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                bool *swallowed) {
    for (uint16_t id : ids) {
        if (*swallowed) return;
        if (IsZepRunning(id)) continue; // a plug-in inside a call is not re-entered
        ResetZepParamBlock();
        g_block.p1 = reinterpret_cast<uintptr_t>(window);
        g_block.p2 = message;
        g_block.p3 = wParam;
        g_block.p4 = uintptr_t(lParam);
        CallZep(id, kZepMessageFilter, false);
        if (g_block.p5 != 0) *swallowed = true;
    }
}

} // namespace

// ---- the block

ZepParamBlock *GetZepParamBlock() { return &g_block; }

HostCallbackProc GetHostCallback() { return &CallHostService; }

void ResetZepParamBlock() {
    std::memset(&g_block, 0, sizeof g_block);
    g_block.hostCallback = GetHostCallback();
}

// ---- finding plug-ins

bool ReduceZepFileName(const char *stored, char *bare, int size) {
    // With "C:\ZEPS\sound.zep" the last separator is the second backslash, so bare becomes
    // "sound.zep", which needs a size of at least 10. On refusal bare is left as an empty string,
    // provided there is room for one. ".." is refused anywhere in the name, even in "a..b".
    if (!bare || size <= 0) return false;
    bare[0] = 0;
    if (!stored) return false;
    const char *name = stored;
    for (const char *p = stored; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    size_t n = std::strlen(name);
    if (n == 0 || int(n) + 1 > size) return false;
    if (std::strcmp(name, ".") == 0 || std::strstr(name, "..")) return false;
    for (size_t i = 0; i < n; i++)
        if (uint8_t(name[i]) < 0x20 || name[i] == 0x7F) return false;
    std::memcpy(bare, name, n + 1);
    return true;
}

bool FindZepLibrary(const char *storedName, char *dosPath, int size) {
    char bare[kZepRecordFileNameSize];
    if (!dosPath || size <= 0 || !ReduceZepFileName(storedName, bare, sizeof bare)) return false;
    std::string base = bare;
    // Only the last extension is dropped: "sound.zep" looks for "sound.so" and "a.b.zep" for
    // "a.b.so". A dot in first place is not taken as an extension, so ".zep" looks for ".zep.so".
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    if (base.empty()) return false;
    std::string wanted = AnsiToUtf8(base + ".so");
    char programFolder[kSlotPathSize];
    GetSlotFolder(kProgramSlot, programFolder);
    // The program's own folder is searched first, so a library found there hides one of the same
    // name in the extracted folder.
    if (programFolder[0] && FindInFolder(std::string(programFolder) + "\\ZEPS", wanted, dosPath, size))
        return true;
    const char *extracted = GetEmbeddedPluginFolder();
    return extracted && *extracted && FindInFolder(extracted, wanted, dosPath, size);
}

bool GetZepFileNameForId(uint16_t id, char *name, int size) {
    if (!name || size <= 0) return false;
    name[0] = 0;
    if (LoadString(GetProgramModule(), kZepLastStringBase + id, name, std::min(size, 257)) > 0) return true;
    // Eight bytes hold the longest key, "65535", with its closing zero.
    char key[8];
    std::snprintf(key, sizeof key, "%u", unsigned(id));
    ReadPref("ZEPIDs", key, name, size);
    return name[0] && std::strcmp(name, "Bad") != 0;
}

// Reads the resources of the library whose path is already in the plug-in slot, without calling
// ZEPMain. The new record belongs to the caller, who must store or dispose of it.
MemRef ReadZepInfo() {
    FileSlot *slot = GetFileSlot(kPluginSlot);
    if (!slot || CheckSlotFile(kPluginSlot) != 0) return 0;
    HINSTANCE module = LoadLibrary(slot->path);
    if (!module) {
        Alert(kNoZepsAlert);
        return 0;
    }
    // Zeroed first, so a string the library lacks gives an empty name in the record.
    char fileName[kZepRecordFileNameSize] = {}, displayName[kZepRecordDisplayNameSize] = {};
    LoadString(module, kZepFileNameString, fileName, sizeof fileName);
    LoadString(module, kZepDisplayNameString, displayName, sizeof displayName);

    // This pointer leads into the loaded module, so the text has to be copied into the record
    // before FreeLibrary below.
    const uint8_t *about = nullptr;
    uint32_t aboutSize = 0;
    // The text ends at the first slash, at the end of the resource or at the limit, whichever
    // comes first: "Plays sounds/1.0" keeps 12 characters.
    uint32_t textLength = 0;
    if (FindResourceData(module, "TEXT", "ABOUT_STR", &about, &aboutSize) && about)
        while (textLength < aboutSize && textLength < kMaxAboutText && about[textLength] != '/') textLength++;
    // The low byte comes first, so the bytes 34 12 (hex) read as 0x1234. A resource that is
    // missing or shorter than two bytes reads as 0.
    auto readShort = [module](const char *name) -> uint16_t {
        const uint8_t *data = nullptr;
        uint32_t size = 0;
        if (!FindResourceData(module, kZepShortType, name, &data, &size) || !data || size < 2) return 0;
        return uint16_t(data[0] | data[1] << 8);
    };
    uint16_t aboutFlags = readShort("AboutFlags"), zepId = readShort("ZEPID");

    MemRef record = NewMemRef(kZepRecordMinimumSize + textLength);
    if (record) {
        auto *r = static_cast<uint8_t *>(LockMemRef(record));
        WriteHost16(r + kZepRecordAboutFlagsOffset, aboutFlags);
        WriteHost16(r + kZepRecordIdOffset, zepId);
        WriteRecordString(r, kZepRecordDisplayNameOffset, kZepRecordDisplayNameSize, displayName);
        WriteRecordString(r, kZepRecordFileNameOffset, kZepRecordFileNameSize, fileName);
        if (textLength) std::memcpy(r + kZepRecordAboutTextOffset, about, textLength);
        UnlockMemRef(record);
    }
    FreeLibrary(module);
    return record;
}

// Leaves the plug-in slot set to the library it found, because ReadZepInfo takes its path from
// there. The caller owns the result; FindZepRecord puts it on the transient list.
MemRef LoadZepRecordFromFile(uint16_t id) {
    char name[kZepRecordFileNameSize], path[kSlotPathSize];
    if (!GetZepFileNameForId(id, name, sizeof name)) return 0;
    if (!FindZepLibrary(name, path, sizeof path)) return 0;
    if (SetSlotPath(kPluginSlot, path) != kFileOk) return 0;
    return ReadZepInfo();
}

// The record returned stays the property of the stack or of the transient list, so callers must
// not dispose of it. A stack record wins over a transient one of the same id. A record read from
// file is kept, which spares the next lookup the file.
MemRef FindZepRecord(uint16_t id) {
    if (MemRef record = StackZepRecord(id)) return record;
    for (auto &node : g_transient)
        if (node.id == id) return node.record;
    MemRef record = LoadZepRecordFromFile(id);
    if (!record) return 0;
    g_transient.insert(g_transient.begin(), {record, id});
    return record;
}

bool IsZepRunning(uint16_t id) { return FindRunning(id) != nullptr; }

// ---- calls

bool CallZep(uint16_t id, int16_t message, bool reset) {
    MemRef record = FindZepRecord(id);
    // The size test comes before the fixed fields are touched, so a short record ends the call
    // here.
    if (!record || GetMemRefSize(record) < kZepRecordMinimumSize) return false;
    char stored[kZepRecordFileNameSize];
    // The file name is copied out so the record need not stay locked while the plug-in runs. The
    // last byte is then forced to zero, as a stored record may hold a name without an end.
    auto *r = static_cast<uint8_t *>(LockMemRef(record));
    std::memcpy(stored, r + kZepRecordFileNameOffset, sizeof stored);
    UnlockMemRef(record);
    stored[sizeof stored - 1] = 0;

    char path[kSlotPathSize];
    if (!FindZepLibrary(stored, path, sizeof path) || SetSlotPath(kPluginSlot, path) != kFileOk) return false;
    g_running.push_back({record, id, false});
    bool called = InvokeZep(kPluginSlot, message, id, reset);
    // Takes out the newest note of this id, which is the one pushed above, since nested calls have
    // removed theirs by now. The note is copied before the erase because its record is still
    // needed.
    for (size_t i = g_running.size(); i-- > 0;)
        if (g_running[i].id == id) {
            RunningZep node = g_running[i];
            g_running.erase(g_running.begin() + long(i));
            // If two nested calls of one plug-in share a record that was let go, the inner one
            // still finds the outer note and leaves the record alone; the outer one then frees it.
            if (node.freeRecord && !IsRunningRecord(node.record)) DisposeMemRef(node.record);
            break;
        }
    return called;
}

// Expects the plug-in's path in the slot and, from CallZep, a running note for the id. A module in
// the cache is used without loading the file again. False means that the library did not load or
// does not export ZEPMain.
bool InvokeZep(int slot, int16_t message, uint16_t id, bool reset) {
    FileSlot *file = GetFileSlot(slot);
    if (!file || CheckSlotFile(slot) != 0) return false;
    bool oneCall = message == kZepMessageData || message == kZepMessageConfigure;
    HINSTANCE module = oneCall ? nullptr : CachedModule(id);
    if (!module) {
        module = LoadLibrary(file->path);
        if (!module) return false;
        if (!oneCall) CacheModule(id, module);
    }
    // Without a reset, the parameters the caller put in the block reach the plug-in; RunZepAction
    // and WalkFilter depend on this. The fields below are set after the reset, which would
    // otherwise wipe them.
    if (reset) ResetZepParamBlock();
    g_block.cardId = GetCurrentCardId();
    g_block.card = GetCurrentCard();
    g_block.hostCallback = GetHostCallback();
    g_block.version = kZepVersion;
    g_block.message = message;
    g_block.module = reinterpret_cast<uintptr_t>(module);
    g_block.pluginId = id;
    g_block.cardWindow = reinterpret_cast<uintptr_t>(CardWindow());
    g_block.ownerWindow = 0;
    // A configure call neither receives the persistent value from the record nor stores one back.
    if (message != kZepMessageConfigure) {
        MemRef record = RecordForValue(id);
        if (record && GetMemRefSize(record) >= 8) {
            g_block.persistentValue =
                ReadHost32(static_cast<uint8_t *>(LockMemRef(record)) + kZepRecordPersistentOffset);
            UnlockMemRef(record);
        }
    }
    auto main = reinterpret_cast<ZepMainProc>(GetProcAddress(module, kZepMainExport));
    if (main) {
        // While the count is raised, an event or poll set off from inside the plug-in returns at
        // once instead of starting more calls.
        g_busy++;
        main(&g_block);
        g_busy--;
    }
    if (message != kZepMessageConfigure) {
        // Looked up again rather than kept from above, because ZEPMain may have led to the stack
        // closing or the record being replaced.
        MemRef record = RecordForValue(id);
        if (record && GetMemRefSize(record) >= 8) {
            WriteHost32(static_cast<uint8_t *>(LockMemRef(record)) + kZepRecordPersistentOffset,
                        g_block.persistentValue);
            UnlockMemRef(record);
        }
    }
    if (oneCall) FreeLibrary(module);
    return main != nullptr;
}

void RunZepAction(uint16_t id, uint16_t callerItemId, MemRef data, uint32_t size) {
    MemRef copy = data;
    // CopyMemRef puts the copy's reference in place of the original. If copying fails the plug-in
    // still runs, with P1 and P2 at 0.
    if (data && CopyMemRef(&copy) != 0) copy = 0;
    ResetZepParamBlock();
    g_block.callerItemId = callerItemId;
    g_block.p1 = copy;
    // P2 never exceeds what the copy holds: a size of 100 given with a 64-byte block is passed as
    // 64.
    g_block.p2 = copy ? std::min(size, GetMemRefSize(copy)) : 0;
    CallZep(id, kZepMessageRun, false);
    // Frees the reference kept in the local variable, so it does not matter what the plug-in left
    // in P1.
    DisposeMemRef(copy);
}

// ---- events

void BroadcastZepEvent(int16_t message) {
    if (g_busy) return;
    // Cleared once for the whole broadcast, not before each plug-in, so the parameters one plug-in
    // leaves are there for the next.
    ResetZepParamBlock();
    if (message == kZepMessageLeaveCard) EndButtonCycle(uint16_t(message));
    for (uint16_t id : StackZepIds()) {
        if (g_busy) return;
        CallZep(id, message, false);
    }
}

int FilterMessageThroughZeps(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (CurrentTool() != kBrowseTool || !IsTextEditingFocus()) return 0;
    switch (message) {
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: break;
    // A nonzero lParam means the command came from a control; only menu and accelerator commands
    // go on to the plug-ins.
    case WM_COMMAND:
        if (lParam != 0) return 0;
        break;
    case WM_TIMER: {
        uint32_t now = GetTickCount();
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x20
        // it gives 48, which is under 50, so that message is held back. The flag lets the first
        // timer message through whatever the clock says.
        if (g_timerForwarded && now - g_lastTimerForwarded < kZepTimerInterval) return 0;
        g_timerForwarded = true;
        g_lastTimerForwarded = now;
        break;
    }
    default: return 0;
    }
    ButtonCycleKey(message, wParam); // its answer is not used
    bool swallowed = false;
    WalkFilter(StackZepIds(), window, message, wParam, lParam, &swallowed);
    if (swallowed) return 1;
    // Copied because a call can add to or empty g_transient, which would break a loop over the
    // list itself. These plug-ins see the message only if none of the stack's swallowed it.
    std::vector<uint16_t> transient;
    for (auto &node : g_transient) transient.push_back(node.id);
    WalkFilter(transient, window, message, wParam, lParam, &swallowed);
    return swallowed ? 1 : 0;
}

// The first plug-in that asks to keep waiting settles the answer, and the ones after it are not
// polled in that round.
int PollZepsWhileWaiting() {
    if (g_busy) return 0;
    // The block is cleared before each poll, so an answer left by an earlier one never holds the wait.
    for (uint16_t id : StackZepIds()) {
        ResetZepParamBlock();
        CallZep(id, kZepMessageWaitPoll, false);
        if (g_block.p1 == kZepKeepWaiting) return 1;
    }
    std::vector<uint16_t> transient;
    for (auto &node : g_transient) transient.push_back(node.id);
    for (uint16_t id : transient) {
        ResetZepParamBlock();
        CallZep(id, kZepMessageWaitPoll, false);
        if (g_block.p1 == kZepKeepWaiting) return 1;
    }
    return 0;
}

void CloseStackZeps(bool quitting) {
    // Records are dealt with before any close message goes out. When quitting, the transient
    // records go, except those in use by a call, which pass to their notes. Otherwise the
    // transient list is kept, and only stack records in use are detached, so that they outlive the
    // stack's store.
    if (quitting) {
        for (auto &node : g_transient) {
            bool running = false;
            for (auto &call : g_running)
                if (call.record == node.record) {
                    call.freeRecord = true; // freed when that call ends
                    running = true;
                }
            if (!running) DisposeMemRef(node.record);
        }
        g_transient.clear();
    } else if (GetStackResFile()) {
        for (auto &call : g_running)
            if (call.record && call.record == StackZepRecord(call.id)) {
                DetachStackResource(call.record);
                call.freeRecord = true;
            }
    }
    // Only plug-ins with a record in the stack get the close message. One that is inside a call is
    // left out unless the player is quitting.
    for (uint16_t id : StackZepIds())
        if (quitting || !IsZepRunning(id)) CallZep(id, kZepMessageClose, true);
    // Has to come last, because the close messages above may load modules into the cache.
    UnloadZepModules(true);
}

void UnloadZepModules(bool free) {
    for (auto &entry : g_cache) {
        // A module whose code is still running must stay loaded, or the call would return into
        // unmapped memory. Its entry is cleared all the same, so the next call of that id loads
        // the library afresh.
        if (free && entry.module && !IsZepRunning(entry.id)) FreeLibrary(entry.module);
        entry = {0, nullptr};
    }
    for (auto &entry : g_uncached)
        if (free && !IsZepRunning(entry.id)) FreeLibrary(entry.module);
    g_uncached.clear();
}

void UnloadZepLibraryAt(const char *path) {
    if (!path) return;
    // A leading slash marks a host path; anything else is converted from DOS form. The file must
    // still exist at this point, since realpath gives nothing for a missing one and no entry would
    // match.
    std::string host = path[0] == '/' ? std::string(path) : HostPathFromDos(path);
    std::string real = RealPath(host);
    // The entries are only forgotten here, not freed; the unloading is left to
    // UnloadLibrariesFrom. A stale entry would hand out a handle to a library that is gone.
    for (auto &entry : g_cache)
        if (entry.module && GetLibraryPath(entry.module) == real) entry = {0, nullptr};
    std::erase_if(g_uncached, [&](const CacheEntry &entry) { return GetLibraryPath(entry.module) == real; });
    UnloadLibrariesFrom(host.c_str());
}

// ---- the stack's records

void EnsureZepRecord(const uint8_t *block, uint32_t size) {
    if (!block || size < kActionHeadSize) return;
    if (!(ReadHost16(block + kActionFlagsOffset) & kZepActionFlag)) return;
    // The length the block states is held to the bytes at hand: 200 stated in a block of 120 is
    // walked as 120.
    uint32_t total = std::min(ReadHost32(block + kActionTotalLengthOffset), size);
    for (uint32_t at = kActionHeadSize; total >= at + kEntryHeadSize;) {
        const uint8_t *entry = block + at;
        uint32_t length = ReadHost32(entry + kEntryLengthOffset);
        // A length below the entry head could keep the walk on the same spot for ever, and one
        // beyond the rest would lead past the block, so either ends it.
        if (length < kEntryHeadSize || length > total - at) return;
        // The id takes two bytes at 0x10, so the entry must be at least 18 bytes long. The first
        // entry that passes this test ends the walk, whether or not a record gets added.
        if (ReadHost16(entry + kEntryKindOffset) == kEntryZep && length >= kZepEntryIdOffset + 2) {
            uint16_t id = ReadHost16(entry + kZepEntryIdOffset);
            if (StackResourceExists(kZeps, id)) return;
            char name[kZepRecordFileNameSize], path[kSlotPathSize];
            if (!GetZepFileNameForId(id, name, sizeof name) || !FindZepLibrary(name, path, sizeof path))
                return;
            if (SetSlotPath(kPluginSlot, path) != kFileOk) return;
            AddZepRecordToStack();
            return;
        }
        at += length;
    }
}

// Works on the library in the plug-in slot, so SetSlotPath must come first. The resource gets the
// id and name found in the library, not the id the action asked for.
bool AddZepRecordToStack() {
    MemRef record = ReadZepInfo();
    if (!record) return false;
    auto *r = static_cast<uint8_t *>(LockMemRef(record));
    ResourceRequest request{};
    request.type = kZeps;
    request.id = ReadHost16(r + kZepRecordIdOffset);
    request.data = record;
    request.flags = kRequestCarryOut;
    size_t n =
        strnlen(reinterpret_cast<const char *>(r + kZepRecordDisplayNameOffset), kResourceNameSize - 1);
    // The name is stored with its length in front: "Sound" becomes the byte 5 and five letters,
    // with no closing zero.
    request.name[0] = uint8_t(n);
    std::memcpy(request.name + 1, r + kZepRecordDisplayNameOffset, n);
    UnlockMemRef(record);
    // Tested again although EnsureZepRecord did so, because the id in the library may differ from
    // the one looked up there.
    if (StackResourceExists(kZeps, request.id)) {
        DisposeMemRef(record); // the stack has the record of that id already
        return true;
    }
    // The store takes the record, or frees it when it cannot.
    SetResourceErrorReporting(0);
    // Error reporting is off for this one write and on again whatever the outcome, so a failure
    // shows only in the return value. The record must not be touched from here on.
    int stored = WriteStackResource(&request);
    SetResourceErrorReporting(1);
    return stored != 0;
}

void ScanStackForZeps() {
    uint16_t cards = GetCardCount();
    for (uint16_t position = 1; position <= cards; position++) {
        uint32_t at, end;
        const uint8_t *card = PeekCardItems(GetCardHandle(position), &at, &end);
        if (!card) continue;
        // Keeps the same rule as the entry walk: an item shorter than its head or longer than what
        // is left of the card ends that card, and the scan goes on with the next.
        while (at + kItemHeadSize <= end) {
            const uint8_t *item = card + at;
            uint16_t kind = ReadHost16(item + kItemKindOffset);
            uint32_t length = ReadHost32(item + kItemLengthOffset);
            if (kind == kItemKindEnd || length < kItemHeadSize || length > end - at) break;
            if (kind == kItemKindButton) {
                // Adding a record may move nothing of the card: the stack's store is apart from it.
                EnsureZepRecord(item, length);
            }
            at += length;
        }
    }
    for (uint32_t type : {kActn, kHlnk}) {
        uint16_t count = CountStackResources(type);
        for (uint16_t index = 1; index <= count; index++) {
            MemRef data = GetIndStackResource(type, index);
            uint32_t size = GetMemRefSize(data);
            if (!data || size == 0) continue;
            auto *d = static_cast<uint8_t *>(LockMemRef(data));
            if (type == kActn) {
                EnsureZepRecord(d, size);
            } else if (size >= kLinkTextOffset && ReadHost16(d + kLinkActionFlagOffset) != 0) {
                // With 10 at offset 4 and 6 at offset 6 the action block starts at 10 + 6 + 24 =
                // 40, so a resource of 100 bytes leaves 60 for it. The test below keeps that
                // subtraction from wrapping.
                uint32_t head = uint32_t(ReadHost16(d + 4)) + ReadHost16(d + 6) + kLinkTextOffset;
                if (head < size) EnsureZepRecord(d + head, size - head);
            }
            UnlockMemRef(data);
        }
    }
}

// ---- host request 67

void HostCallZep() {
    // A value too large for a 16-bit reference becomes 0 instead of being cut down to one that
    // might belong to something else. All the inputs are read before the block is cleared for the
    // inner call.
    MemRef data = MemRef(g_block.p2 <= 0xFFFF ? g_block.p2 : 0);
    if (!IsMemRefInUse(data)) data = 0;
    int16_t message = int16_t(g_block.p4 & 0xFFFF);
    uint16_t id = uint16_t(g_block.p1 & 0xFFFF);
    // With no id, P3 may point to a name with its length in front. The length byte is at most 255,
    // so the copy takes at most 256 bytes and fits the buffer.
    if (id == 0 && g_block.p3 && GetStackResFile()) {
        uint8_t name[256];
        const auto *given = reinterpret_cast<const uint8_t *>(g_block.p3);
        std::memcpy(name, given, size_t(given[0]) + 1);
        id = GetNamedStackResourceId(kZeps, name);
    }
    std::memset(&g_block, 0, sizeof g_block);
    g_block.hostCallback = GetHostCallback();
    g_block.p1 = data;
    g_block.p2 = data ? GetMemRefSize(data) : 0;
    if (id != 0) CallZep(id, message, false);

    // If no call was made, the block still holds what was set up above, so there is no result data
    // and the request ends as if the plug-in had returned nothing.
    uintptr_t answer = g_block.p1, answerData = g_block.p2;
    MemRef result = MemRef(g_block.resultData <= 0xFFFF ? g_block.resultData : 0);
    if (result && !IsMemRefInUse(result)) result = 0;
    if (message == kZepMessageConfigure) {
        // A configure answer: P1 3 with the new data in P2 (or left at 74), P1 4 when cancelled. The
        // caller's data stays the caller's.
        MemRef configured = result;
        // P2 starts out as the caller's own data, so finding that reference there again does not
        // count as a new configuration.
        if (!configured && answer == kZepConfigured && answerData <= 0xFFFF && answerData != data &&
            IsMemRefInUse(MemRef(answerData)))
            configured = MemRef(answerData);
        g_block.p1 = configured ? kZepConfigured : kZepConfigureCancelled;
        g_block.p2 = configured ? configured : data;
        return;
    }
    // Outside configuring, the caller's data is used up: a different result block replaces it and
    // the old one is freed. With no new block the same reference goes back, emptied to size 0
    // unless the plug-in named it as its result.
    if (result && result != data) {
        DisposeMemRef(data);
        g_block.p2 = result;
    } else {
        if (data) SetMemRefSize(data, 0);
        g_block.p2 = data;
    }
}

// ---- the Extras menu

void RunExtra(HWND, UINT) {}
void CloseExtras() {}

void InstallZepManager() {
    ActionHooks &actions = GetActionHooks();
    actions.callZepAction = [](uint16_t id, uint16_t objectId, MemRef data, uint32_t size) {
        RunZepAction(id, objectId, data, size);
    };
    actions.pollZeps = PollZepsWhileWaiting;
    actions.sendZepMessage = [](uint16_t message) { BroadcastZepEvent(int16_t(message)); };
    StackHooks &stack = GetStackHooks();
    stack.closeStackPlugins = [](bool quitting) { CloseStackZeps(quitting); };
    stack.ensurePluginRecords = ScanStackForZeps;
    stack.unloadExtras = CloseExtras;
    SetUnloadLibraryHook(UnloadZepLibraryAt);
}

// Call this only when no plug-in is running: the transient records are freed without a look at the
// running notes, and the busy count is set straight to 0.
void ResetZepManager() {
    UnloadZepModules(true);
    for (auto &node : g_transient) DisposeMemRef(node.record);
    g_transient.clear();
    g_running.clear();
    g_busy = 0;
    g_timerForwarded = false;
    g_lastTimerForwarded = 0;
    ResetZepParamBlock();
}
