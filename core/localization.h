// Localisation and string loading. At start-up one module becomes the resource module: the localisation
// library when one is named (a resource bundle file, named by the command line's switch, which the shell
// parses, or by key filename of section Localization in the preferences), else the program. Every lookup of
// a string, menu, dialog template or raw resource tries the resource module first and the program second.
// The library's own language decides whether text runs right to left.
#pragma once

#include "platform/dialogs/dialogs.h"
#include "platform/types.h"
#include "platform/window/window.h"

#include <cstdint>
#include <string>

// Chooses and loads the resource module for the run and reads its language; instance is the program's own
// module. libraryName is the library the command line names ("" when its switch names nothing: no library
// at all); null when the command line names none, and key filename of section Localization decides. Called
// again, it first frees the library an earlier call loaded.
void InitLocalization(HINSTANCE instance, const char *libraryName);
// Frees the localisation library; the program becomes the resource module again and the language 0.
void ShutdownLocalization();

HINSTANCE GetResourceModule();
inline HINSTANCE GetLocalizationModule() { return GetResourceModule(); }
// The user-interface language: the library's language, 1033 when it names none or did not load, 0 when no
// library is named.
WORD GetUILanguage();
bool IsHebrewUI(); // the language is 1037

// Copies string id into buffer (at most size - 1 characters and a terminating zero) and returns its length;
// a string in neither module gives "" and 0.
int LoadResString(UINT id, char *buffer, int size);
// The same for a 16-bit id and size: a negative id reads as its unsigned value (-2688 is string 62848).
int16_t LoadResStringShort(int16_t id, char *buffer, int16_t size);

// The data of a typed resource ("#123" names a numeric id) and its size; null when neither module has it. The
// data stays valid while the module is loaded.
const uint8_t *LoadRawResource(const char *name, const char *type, uint32_t *size);

// The menu resource of that name; null when neither module has it.
HMENU LoadMenuResource(const char *name);

// The module whose dialog template of that name dialogs are made from: the resource module when it holds a
// well-formed template of that name, else the program.
HINSTANCE FindDialogModule(const char *templateName);

// Dialogs from the template of that name, looked for as FindDialogModule says. Modal ones return what
// EndDialog was given, or -1 when neither module has the template; modeless ones return the dialog, or null.
INT_PTR DoDialog(HWND owner, DLGPROC procedure, const char *templateName);
INT_PTR DoDialogParam(HWND owner, DLGPROC procedure, const char *templateName, LPARAM initialValue);
HWND CreateModelessDialog(HWND owner, DLGPROC procedure, const char *templateName);
HWND CreateModelessDialogParam(HWND owner, DLGPROC procedure, const char *templateName, LPARAM initialValue);
