// The preferences file QLPREFS.INI, kept in the user's configuration folder and seeded on first use from a
// copy in the program's folder when one exists. One pair of functions reads and writes it; a missing key
// reads "Bad".
#pragma once

#include <string>

// The file's path ("qlprefs.ini" and "QLPREFS.INI" are one file).
std::string GetPrefsFilePath();

// Values are read into 64-byte buffers: at most 63 characters, whatever the buffer.
constexpr int kPrefValueSize = 64;

// Copies the value into buffer (at most min(size, 64) - 1 characters); returns its length. A missing file,
// section or key reads "Bad", which every reader takes as "not set". Sections and keys are matched without
// regard to case ("user" and "User" are one section).
int ReadPref(const char *section, const char *key, char *buffer, int size);
// Sets the key, keeping every other line of the file (comments included); false when it cannot be written.
bool WritePref(const char *section, const char *key, const char *value);
