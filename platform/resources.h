// Resources: string tables, menus, dialogs, pictures, icons, cursors and raw typed data, kept in resource
// bundles. The program's own bundle is linked into it; a localisation library is a bundle file; a plug-in
// exports a bundle of its own. Each loaded bundle is a module, named by an opaque HINSTANCE token from a
// registry of live modules: a token that names nothing (never given out, or freed) is refused, never read.
// Every bundle is checked whole when it is loaded; a malformed one is refused and never becomes a module.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

HINSTANCE RegisterProgramBundle(const uint8_t *data,
                                size_t size); // the bundle linked into the program (kept, not
                                              // copied); returns the program module, nullptr
                                              // when the bundle is malformed
HINSTANCE GetProgramModule();                 // nullptr before registration
HINSTANCE
LoadBundleFile(const char *path); // a bundle file (a localisation library); nullptr when missing/malformed
HINSTANCE LoadBundleMemory(const uint8_t *data, size_t size); // copies; a plug-in's exported bundle
void FreeBundle(HINSTANCE module);                            // ignores the program module and unknown tokens
bool IsResourceModule(HINSTANCE module);
WORD GetBundleLanguage(HINSTANCE module); // 0 when none or unknown module

// The host's LoadString: copies at most bufferSize - 1 bytes and a NUL; returns the bytes copied; 0 when the
// string is missing (the buffer then holds "" when bufferSize > 0). Null buffer or bufferSize <= 0: returns
// 0.
int LoadString(HINSTANCE module, UINT id, char *buffer, int bufferSize);

// Typed data by name: name is a text name, or "#123" for a numeric id; type compared without case, names too.
// The data stays valid until the module is freed. Either out pointer may be null.
bool FindResourceData(HINSTANCE module, const char *type, const char *name, const uint8_t **data,
                      uint32_t *size);
bool FindResourceDataById(HINSTANCE module, const char *type, UINT id, const uint8_t **data, uint32_t *size);

// Menus: the tree of a "MENU" resource. A separator has MF_SEPARATOR, id 0 and no text; a popup has MF_POPUP
// and its items in children.
struct MenuTemplateItem {
    UINT flags;
    UINT id;
    std::string text; // Windows-1252, "\t" before the shortcut text
    std::vector<MenuTemplateItem> children;
};
constexpr UINT MF_GRAYED = 0x0001, MF_DISABLED = 0x0002, MF_CHECKED = 0x0008, MF_POPUP = 0x0010,
               MF_SEPARATOR = 0x0800; // the host's flag values
bool LoadMenuTemplate(HINSTANCE module, const char *name, std::vector<MenuTemplateItem> &items);

// Listing a module's resources in bundle order (sorted by type, then numeric ids, then text names).
struct ResourceInfo {
    std::string type; // as stored (lookups ignore case)
    std::string name; // the text name, or "#123" for a numeric id
    bool numeric;     // the name is the numeric id in id
    UINT id;
    uint32_t size; // bytes of data
};
size_t CountResources(HINSTANCE module); // 0 for an unknown module
bool GetResourceInfo(HINSTANCE module, size_t index, ResourceInfo &info);
