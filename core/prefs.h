// The preferences file QLPREFS.INI, kept in the user's configuration folder and seeded on first use from a
// copy in the program's folder when one exists. One pair of functions reads and writes it; a missing key
// reads "Bad".
#pragma once

#include <string>

// The file's path ("qlprefs.ini" and "QLPREFS.INI" are one file).
std::string GetPrefsFilePath();

// Copies the value into buffer (at most size - 1 characters); returns its length.
int ReadPref(const char *section, const char *key, char *buffer, int size);
bool WritePref(const char *section, const char *key, const char *value);
