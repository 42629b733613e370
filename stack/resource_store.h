// Stack resource store: the typed resources at the end of a stack file ('Actn', 'Hlnk', 'Crsr', 'Icon',
// 'ZEPs', 'Snd ', 'Midi', 'Strk', 'QTFX', 'FntL', 'WKSp'), held while the stack is open in a store that
// keeps every entry with its data loaded. In the file each entry is a 68-byte header and its data padded to
// a multiple of 4. Resources are found by type and id, by their 1-based index among the live resources of
// their type, by name, or by their data. Removed entries keep their id (so it is not given out again) until
// the next save drops them. Also the per-type conversions, the purge of unused resources before a save and
// the QuillLogo workspace resource.
#pragma once

#include "core/files.h"
#include "core/memref.h"
#include "stack/record_sink.h"

#include <cstdint>

constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// ---- ResourceHeader in the file (68 bytes, big-endian)
constexpr uint32_t kResourceHeaderSize = 68;
constexpr uint32_t kResourceTypeOffset = 0x00;
constexpr uint32_t kResourceIdOffset = 0x04;
constexpr uint32_t kResourceReservedOffset = 0x06;
constexpr uint32_t kResourceNameOffset = 0x08; // PString of at most 31 characters
constexpr uint32_t kResourceNameSize = 32;
constexpr uint32_t kResourceAttributesOffset = 0x28;
constexpr uint32_t kResourceSizeOffset = 0x2C;
constexpr uint32_t kResourceStoredLengthOffset = 0x30;
constexpr uint32_t kResourceRemoved = 0x80000000u; // attribute: the entry has no data
constexpr uint32_t kMaxResourceCount = 0x10000;

// ---- the store in memory
struct ResourceEntry {
    uint32_t type;
    uint16_t id;
    uint16_t reserved; // header offset 0x06
    uint8_t name[kResourceNameSize];
    uint32_t attributes; // bit 31 removed
    uint32_t size;
    MemRef data;         // 0 when not loaded
    uint32_t fileOffset; // of its header in the store's file
    uint32_t newOffset;  // of its header in the file being saved
    // 1 when the data could not be converted for its type: it is kept as stored, no lookup hands it out,
    // and a save writes it back byte for byte.
    uint32_t keptAsStored;
    // The index's chains (resource_store.cpp): number + 1 of the next entry of this type and id, of this
    // type and name, of this data; 0 none. typeRank: the entry's place among the entries of its type.
    uint32_t nextSameKey, nextSameName, nextSameData, typeRank;
};

struct ResourceFile {
    uint32_t refNum;
    uint32_t flags; // bit 0 scratch store: its file is deleted when closed
    uint32_t areaOffset;
    uint32_t count;
    uint16_t seed;
    uint32_t countOffset, seedOffset;
    MemRef table; // ResourceEntry records in file order
    MemRef index; // the table's index: by type and id, name, data and place in the type; the ids in use
    MemRef next;
    FileSlot path;
};
constexpr uint32_t kScratchStore = 0x01;

// What WriteStackResource is asked.
struct ResourceRequest {
    uint32_t type;
    uint16_t id;
    uint32_t attributes;
    MemRef data;
    uint32_t flags; // the request flags below
    uint8_t name[kResourceNameSize];
};
constexpr uint32_t kRequestCarryOut = 0x01, kRequestReplace = 0x02, kRequestRenameOnly = 0x04,
                   kRequestCopyData = 0x08;

enum : int { kFindById = 0, kFindByName = 1, kFindByIndex = 2, kFindByData = 3 };

// ---- stores
uint32_t OpenResFile(const FileSlot *file, uint32_t areaOffset);
uint32_t OpenResFileAt(const FileSlot *file, uint32_t areaOffset, uint32_t countOffset, uint32_t seedOffset);
uint32_t NewScratchResFile();
void CloseResFile(uint32_t refNum);
MemRef FindResFileRecord(uint32_t refNum);
uint32_t GetStackResFile(); // the open stack's store, 0 when none
void SetStackResFile(uint32_t refNum);
uint32_t GetCurrentResFile();
uint32_t GetResFileCount(uint32_t refNum);
uint16_t GetResFileSeed(uint32_t refNum);

// Writes every live entry from offset through out, the entries' new header offsets noted; drops removed
// entries from the table. 0, 16 when the store has no table, else the first failing status. *end gets the
// offset after the last entry.
int16_t WriteResFile(RecordSink *out, uint32_t offset, uint32_t refNum, uint32_t *end);
// After the file written is in place: the store reads from it (path, area offset, entry offsets).
void AdoptResFileWrite(uint32_t refNum, const FileSlot *file, uint32_t areaOffset);

// ---- lookups (the current store)
bool FindResourceEntry(MemRef store, int mode, uint32_t type, uint16_t idOrIndex, const uint8_t *name,
                       MemRef data, MemRef *table, uint32_t *entryOffset);
MemRef GetStackResource(uint32_t type, uint16_t id);
MemRef GetIndStackResource(uint32_t type, uint16_t index);
// The data of the live resources of the type from index first on, as GetIndStackResource hands each out (0
// for one it gives 0), up to count of them: how many there were. A walk of a whole type in one call.
uint16_t GetIndStackResources(uint32_t type, uint16_t first, uint16_t count, MemRef *data);
MemRef GetNamedStackResource(uint32_t type, const uint8_t *name);
void SetStackResLoad(int load);
int16_t AddStackResource(MemRef data, uint32_t attributes, uint32_t type, uint16_t *id, const uint8_t *name);
void RemoveStackResource(uint32_t type, uint16_t id);
void RenameStackResource(uint32_t type, uint16_t id, const uint8_t *name);
void DetachStackResource(MemRef data);
uint16_t CountStackResources(uint32_t type);
uint16_t GetResourceIndex(MemRef store, uint32_t type, uint16_t id);
uint32_t GetResourceSize(MemRef store, uint32_t type, uint16_t id);
uint32_t GetResourceAreaSize(MemRef store);
int16_t GetStackResourceInfo(MemRef data, uint32_t *type, uint16_t *id, uint8_t *name, uint32_t *attributes);
bool StackResourceExists(uint32_t type, uint16_t id);
uint16_t GetIndStackResourceId(uint32_t type, uint16_t index);
uint16_t GetNamedStackResourceId(uint32_t type, const uint8_t *name);
void GetStackResourceName(uint32_t type, uint16_t id, uint8_t *name); // 32 bytes
uint16_t NextUniqueResourceId(MemRef store);
int WriteStackResource(ResourceRequest *request);
void SetResourceErrorReporting(int report);

// ---- the open stack's store as a whole
void CloseStackResources(bool quitting);
void SaveLogoWorkspace();
void LoadLogoWorkspace();
void PurgeUnusedResources();
// Closes every store and puts the switches back (at exit and between tests).
void ResetResourceStores();
