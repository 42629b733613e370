// The plug-in manager: finds ZEP plug-ins by their 16-bit id, reads their resources into the ZepRecord the
// stack stores, loads and caches their modules, fills the one ZepParamBlock and calls ZEPMain. It sends the
// player's events to the stack's plug-ins (idle, leaving and arriving at cards, the stack closing), lets
// them filter input messages and hold up a waiting action list, and answers host request 67. Plug-ins load
// only from a ZEPS folder the player owns: beside the program, or the one extracted from the program file.
#pragma once

#include "actions/zep.h"
#include "core/memref.h"
#include "platform/types.h"

#include <cstdint>

constexpr int kZepModuleCacheSize = 20;
constexpr uint32_t kZepLastStringBase = 50000; // string 50000 + id names the plug-in's file
constexpr unsigned kNoZepsAlert = 2241;
constexpr uint32_t kZepTimerInterval = 50; // ms between WM_TIMER messages passed to the plug-ins

// ---- the block
ZepParamBlock *GetZepParamBlock();
void ResetZepParamBlock(); // all zeros, the host callback set
HostCallbackProc GetHostCallback();

// ---- finding plug-ins and their records
// The bare file name a stored or configured name stands for: after its last separator, neither "." nor
// holding "..", no control characters; false when nothing of it is left.
bool ReduceZepFileName(const char *stored, char *bare, int size);
// The DOS path of the library a stored file name names: "<base>.so" matched without case in the program's
// ZEPS folder (file slot 6's folder), else in the ZEPS folder extracted from the program file; the file must
// resolve inside that folder. False when there is none.
bool FindZepLibrary(const char *storedName, char *dosPath, int size);
// The file name of plug-in id: string 50000 + id of the program (never the localisation library), else the
// key of that number in section ZEPIDs of the preferences ("Bad" when missing). False when neither names one.
bool GetZepFileNameForId(uint16_t id, char *name, int size);
MemRef ReadZepInfo();                      // the library in slot 12: a new ZepRecord, or 0
MemRef LoadZepRecordFromFile(uint16_t id); // through GetZepFileNameForId and slot 12
MemRef FindZepRecord(uint16_t id);         // the stack's, a transient one, or read now; 0 when none
bool IsZepRunning(uint16_t id);

// ---- calls
// Calls plug-in id with a message; true when ZEPMain was reached.
bool CallZep(uint16_t id, int16_t message, bool reset);
bool InvokeZep(int slot, int16_t message, uint16_t id, bool reset);
// Message 4 for a button's plug-in action: P1 a temporary copy of the data, P2 its size, the caller at 0.
void RunZepAction(uint16_t id, uint16_t callerItemId, MemRef data, uint32_t size);

// ---- events
void BroadcastZepEvent(int16_t message); // 5, 9 or 10; dropped while a plug-in runs
int FilterMessageThroughZeps(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int PollZepsWhileWaiting();
void CloseStackZeps(bool quitting);
void UnloadZepModules(bool free);
// Unloads the libraries loaded from a file about to be removed (the appended stack's clean-up).
void UnloadZepLibraryAt(const char *path);

// ---- the stack's records
void ScanStackForZeps();
void EnsureZepRecord(const uint8_t *block, uint32_t size);
bool AddZepRecordToStack();

// ---- host request 67
void HostCallZep();

// ---- the Extras menu: its table is never filled in the player
void RunExtra(HWND window, UINT command);
void CloseExtras();

// Fills the hooks through which the action runner, navigation, the stack document and the appended-stack
// clean-up reach the plug-ins.
void InstallZepManager();

// Forgets every record, module and list (between tests).
void ResetZepManager();
