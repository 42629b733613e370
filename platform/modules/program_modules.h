// Program modules: parts of the program itself built as shared objects of their own (the movie decoders,
// the wave output, the MIDI synthesizer), so that the large libraries behind them are loaded only when the
// program first needs them, not at every start. A module is found by its file name, only in the program's
// own folders: beside the running program, in ../lib/quillion beside it when installed, and in the build
// folder when the program runs from its build tree. Never through the library search path or the working
// folder. A module loads once and stays loaded for the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The module's handle, or null when no folder holds a loadable file of that name. The answer is kept:
// asking again costs a lookup, and a module that failed is not looked for again.
void *LoadProgramModule(const char *fileName);
// The address of an export of a loaded program module; null for a missing name or a null module.
void *GetProgramModuleExport(void *module, const char *name);
// A module's table of calls: its export exportName is a function of no arguments that returns a table
// beginning with two 32-bit fields, the table's version and its size. The table, when the module loads and
// the version is the one asked for and the table is at least minimumSize bytes; null otherwise.
const void *LoadProgramModuleTable(const char *fileName, const char *exportName, uint32_t version,
                                   size_t minimumSize);
// The folders looked in, in order.
std::vector<std::string> ProgramModuleFolders();
// Tests: replaces the folders looked in (an empty list restores the program's own) and looks for every
// module again, so a missing module can be shown after a run that had it. Callers ask LoadProgramModule
// each time rather than keep its answer. Code already loaded stays in memory.
void SetProgramModuleFoldersForTests(const std::vector<std::string> &folders);
