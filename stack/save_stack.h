// Saving stacks: the whole stack written into a new temporary file in the target's folder ("QLTMP000.TMP",
// its digits counting up), which is then renamed over the target. The original file is never deleted or
// truncated first; a failed save leaves it as it was and the stack still marked changed. Also the Save and
// Save As commands and the question asked before a changed stack is closed.
#pragma once

#include "platform/files/files.h"

#include <cstdint>

// The alerts of saving a stack.
constexpr unsigned kAlertDiskLocked = 2689; // no file can be made in the stack's folder
constexpr unsigned kAlertDiskFull = 2264;   // less room than the stack and 2,048 bytes
constexpr unsigned kAlertSaveConvertedStack =
    2339; // a stack converted from an older version: 1 new name, 2 replace
constexpr unsigned kAlertSaveReducedColors = 2340; // the colours were reduced: 1 new name, 2 save over
constexpr unsigned kAlertSaveChanges = 2229;       // 1 save, 2 cancel, 3 don't save

int16_t SaveStack(int slot); // 0, else a status (-12 after an alert)
int SaveStackAs();           // 1 when saved under a new name
int16_t SaveStackCommand();  // 0 saved, -12 cancelled or refused, else a status
int AskSaveChanges();        // 0 when the user cancels, else 1

// Makes the temporary file of a save in a folder and puts its name into path (kSlotPathSize bytes): the first
// of QLTMP000.TMP .. QLTMP999.TMP that is free, made exclusively, so a name that exists (a link naming
// nothing too) is passed over and never written through; when all 1000 are taken, a name no other file has
// (QLTMP, six letters or digits, .TMP), so leftovers of earlier saves never block one. *file receives the
// open file; without file it is closed and left empty. False when no file could be made there.
constexpr int kTempSaveNameCount = 1000;
bool FindTempSaveName(const char *folder, char *path, HFILE *file = nullptr);

// A probe called before each write of a save and before the rename (index kSaveRenameStep); a status other
// than 0 makes that step fail as a failing disk would. Null: none.
constexpr uint32_t kSaveRenameStep = 0xFFFFFFFFu;
using SaveWriteProbe = int16_t (*)(uint32_t index);
void SetSaveWriteProbe(SaveWriteProbe probe);
