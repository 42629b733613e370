// Files: profile files (INI) read and written with the host's rules, the user's configuration folder and the
// program's own path. Profile files may come from anyone; reading never fails (a missing file or key gives
// the default) and writing replaces the file atomically, keeping every line it does not change.
#pragma once

#include "platform/types.h"

#include <string>

// Copies the value of key in section into buffer, cut to size - 1 characters and a NUL; returns the
// characters copied. Sections and keys are matched without regard to case; blanks around keys and values are
// dropped, and a value in double (or single) quotes loses them. A missing file, section or key gives
// defaultValue (null is
// ""). With section null the buffer receives the section names, with key null the keys of the section: each
// name ends in a NUL and the list in a second NUL; a list that does not fit is cut (its last name cut short,
// two NULs at the end) and size - 2 is returned. Lines starting with ';' are comments. path may differ from
// the file's name in case.
DWORD GetPrivateProfileString(const char *section, const char *key, const char *defaultValue, char *buffer,
                              DWORD size, const char *path);
// The leading decimal number of the value (with an optional sign); defaultValue when the key is missing or
// empty.
UINT GetPrivateProfileInt(const char *section, const char *key, int defaultValue, const char *path);
// Sets key in section to value, replacing only that key's line; value null deletes the key, key null deletes
// the section with its lines. A missing section is added at the end, a missing file is made (its folder is
// not). The file is replaced through a temporary file in its folder, keeping its line endings. Returns FALSE
// when the file cannot be written, or when a name or value holds a line break (or key holds '=').
BOOL WritePrivateProfileString(const char *section, const char *key, const char *value, const char *path);

// out := path when it exists exactly; else the entry of its folder whose name equals the last component of
// path without regard to case (true), or path itself when there is none (false).
bool ResolvePathIgnoringCase(const char *path, std::string &out);

std::string
GetUserConfigFolder();          // $XDG_CONFIG_HOME/quillion, else $HOME/.config/quillion; made when missing
std::string GetProgramPath();   // the running program's file
std::string GetProgramFolder(); // the folder holding it, without a final '/'
