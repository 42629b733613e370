// String loading: texts, menus and other resources of the program, looked up in the localisation library
// first and in the program second.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

// Chooses the resource module for the run; instance is the program's own module.
void InitLocalization(HINSTANCE instance, const char *commandLine);
HINSTANCE GetLocalizationModule();

// Copies string `id` into buffer (at most size - 1 characters and a terminating zero) and returns its length;
// a missing string gives "" and 0.
int LoadResString(UINT id, char *buffer, int size);

// The menu resource of that name; null when neither module has it.
HMENU LoadMenuResource(const char *name);
