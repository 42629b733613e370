// QuillLogo language strings: primitive and event names, keywords, messages, error texts, month and day
// names, font names. They are the program's own string resources, always read from the program itself (a
// localisation library is never consulted), loaded once and kept until QuillLogo stops. Each text is kept
// as a length-prefixed string followed by a 0, so it serves either form.
#pragma once

#include "platform/types.h"

#include <cstdint>

int LoadLogoStrings(HINSTANCE instance); // 1 when every string was found; 0 with no instance
void FreeLogoStrings();
bool AreLogoStringsLoaded();

const char *GetLogoString(UINT id);          // "" when the string is not loaded
const uint8_t *GetLogoPString(UINT id);      // the empty string when it is not loaded
const char *GetMatchOptionLetter(int index); // first letter of strings 8137-8140 (index 0..3); "" if none

// Loading helpers: n consecutive strings into texts of their own; false when one is missing.
bool LoadPrimitiveNames();
bool LoadEventNames();
bool LoadStringArray(UINT firstId, char **array, int n); // heap texts (FreeLogoText); missing ones null

// Backslash escapes: "\r" a carriage return, "\n" a line feed, a backslash and any other character that
// character; a backslash at the very end ends the text there.
void EscapeCStrings(char **array, int n);
void EscapePStrings(uint8_t **array, int n);

// Names of primitive rows and events (null when not loaded).
const char *GetPrimitiveNameText(int row);
const char *GetEventNameText(int index);
