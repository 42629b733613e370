// Stack file dialogs and the start-up stack: the Open and Save dialogs bound to file slots (the preview pane
// for media files, the save names with their counters, the folder offered for stacks), the home stacks and
// the home-stack state of slot 13, the display name of a new stack, and the choice of the stack opened when
// the program starts: the one named on the command line, the tip-of-the-day stack, a home stack, or the
// Open dialog.
#pragma once

#include "core/files.h"
#include "platform/window/window.h"
#include "stack/model.h"
#include "stack/read_stack.h"

#include <cstdint>

// Services these dialogs need: the stack model's own by default, and the card window and the arrival at a
// card from the libraries above (through the stack hooks). Tests put their own in.
void ArriveAtCardOfModel(uint16_t position, bool runArriveAction);
void NewStartupStack();
struct StackDialogHooks {
    HWND (*cardWindow)() = nullptr;       // the owner when none is given
    void (*updateCardWindow)() = nullptr; // after the Open dialog
    int16_t (*readStack)() = ReadStack;   // the stack of slot 1 into the model: 0, else a status
    uint16_t (*cardCount)() = CountCards; // cards of the open stack
    // Makes the card at a 1-based position current and arrives at it with transition 3 at speed 8,
    // running the stack's arrive action when asked.
    void (*arriveAtCard)(uint16_t position, bool runArriveAction) = ArriveAtCardOfModel;
    int16_t (*openStackCommand)(bool ask) = OpenStackCommand; // slot 1 read and shown
    void (*newStack)() = NewStartupStack;                     // a new untitled stack
    const char *(*displayName)() = GetStackDisplayName;       // the open stack's display name
    void (*setDisplayName)(const char *name) = SetStackDisplayName;
    void (*refreshFrameTitle)() = nullptr; // empty: the stack hooks' title routine
};
StackDialogHooks &GetStackDialogHooks();
// At start-up: AskOpenFile becomes the Open dialog of the file calls that look for a missing file.
void InstallStackFileDialogs();

// ---- Open dialog

// The Open dialog for a stack into slot 0; owner the given window, else the card window.
bool AskOpenStack(HWND owner);
// The Open dialog bound to request->slot: on OK the slot gets the path, its name and the filter index, and
// request->kind becomes the kind of the chosen file's extension. False on Cancel or a path the slot cannot
// hold.
bool AskOpenFile(HWND owner, OpenFileRequest *request);

// A filter of the file dialogs: description, NUL, pattern, NUL, NUL. Patterns are separated by ";" (a ","
// is turned into one). False when it does not fit size bytes.
bool BuildDialogFilter(const char *description, const char *pattern, char *buffer, int size);
// The default extension of a pattern: up to three characters after its first "*." ("" when there are
// none, or when they hold a wildcard).
void DefaultExtensionOfPattern(const char *pattern, char extension[4]);

// ---- Save dialog

enum SaveKind : int {
    kSaveStack = 0,
    kSaveScreenPicture = 1,
    kSaveTextFile = 2,
    kSaveSound = 3,
    kSaveMovie = 4,
    kSaveMidiSound = 5,
};
// The Save dialog of a kind; on OK the kind's slot gets the path, its name and the filter index, and the path
// is copied to buffer when one is given. False on Cancel, for a kind out of range, or when the path does not
// fit the slot or buffer (nothing is changed then).
bool AskSaveFile(HWND owner, int kind, char *buffer = nullptr, int size = 0);
// The name the next Save dialog of a kind offers: kinds 1, 2, 3 and 5 raise their counter (kinds 3 and 5
// share one) from 1 to 99 and round again. buffer holds kSlotNameSize bytes.
void MakeDefaultSaveName(int kind, char *buffer);
void ResetSaveCounters(); // a new run
// The folder the Save dialog offers (kind 0 and slot 1 only; "" otherwise): slot 1's folder, or the folder
// of key SaveStackPath when the stack's name is not already in slot 1's folder. buffer: kSlotPathSize bytes.
void GetSaveStackFolder(int kind, int slot, const char *defaultName, char *buffer);

// ---- home stacks and the start-up stack

// Home stack name n (from 0) into buffer; false past the last one.
bool GetHomeStackName(int n, char *buffer, int size);
bool IsHomeStackName(const char *name); // without regard to case
bool FindHomeStack();                   // looks in slot 1's folder; true when one was found into slot 13
void RememberIfHomeStack();             // the open stack becomes the home stack when its name is one
bool IsHomeStackKnown();
uint16_t GetHomeReturnCardId(); // the home-stack card to return to, 0 for none
void SetHomeReturnCardId(uint16_t id);
void ResetHomeStackState(); // a new run

int OpenTipOfTheDay(); // 1 when the tip-of-the-day stack was opened
// The stack the command line names (the path the shell parsed from it, "" for none), else a home stack, the
// tip-of-the-day stack or the Open dialog.
void OpenStartupStack(const char *stackPath);

void SetUntitledStackName(); // "Untitled", then the frame title
