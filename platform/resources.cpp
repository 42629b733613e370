// Resource bundles: the loader, the registry of live modules and the lookups (strings, typed data, menus).
//
// A bundle is one blob, every number big-endian:
//
//   header, 16 bytes
//     0x00  4  magic "QLRB"
//     0x04  2  format version, 1
//     0x06  2  language id (1033 US English; 0 none)
//     0x08  4  entry count
//     0x0C  4  total size of the bundle in bytes (must equal the bytes handed to the loader)
//   entry table at 0x10, 20 bytes an entry
//     +0x00 4  offset of the type text
//     +0x04 2  length of the type text, 1 to 255
//     +0x06 2  length of the name text, 0 to 255; 0 means the name is a numeric id
//     +0x08 4  offset of the name text, or the numeric id (0 to 65535)
//     +0x0C 4  offset of the data
//     +0x10 4  length of the data
//   then the texts and the data, anywhere after the table (offsets count from the start of the bundle).
//
// Type and name texts are Windows-1252 bytes without NUL. Lookups fold ASCII letters only (accented letters
// are not folded): the order of every bundle made, the program's, a library's and a plug-in's, rests on that
// rule, so it is kept here rather than the Windows-1252 fold of platform/text. The table is sorted by folded
// type, then numeric names by id before text names by folded text, each key strictly greater than the one
// before: a bundle with two entries for one resource is malformed, and lookups are binary searches.
//
// Data by type:
//   STRING  numeric name; the text's Windows-1252 bytes, no NUL
//   MENU    an item list: 2 count, then each item: 2 flags (MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP,
//           MF_SEPARATOR, no other bit), 2 id, 2 text length, the text; a popup (MF_POPUP) is followed by its
//           own item list. Popups nest at most 8 deep; the list fills the data exactly.
//   DIALOG  a dialog template, read by platform/dialogs when the dialog is made (and checked there, whole):
//           2 width, 2 height (dialog units), 2 caption length, the caption, 2 control count, then each
//           control: 1 kind (1 static, 2 button, 3 default button, 4 check box, 5 radio button, 6 group
//           box, 7 edit, 8 list box, 9 combo box, 10 scroll bar, 11 custom-painted area), 1 zero, 2 id
//           (0xFFFF none), 2 x, 2 y (signed), 2 width, 2 height, 2 options (0x0001 disabled, 0x0002 hidden,
//           0x0004 centred text, 0x0008 right-aligned text, 0x0010 starts a radio group, 0x0020 password,
//           0x0040 multi-line, 0x0080 read-only, 0x0100 editable combo box, 0x0200 vertical scroll bar),
//           2 edit length limit (0 none), 2 text length, the text. The controls fill the data exactly.
//   BITMAP, ICON, CURSOR and any other type: bytes the loader does not read.
//
// A bundle is checked whole when it is loaded (every count, offset and length against the bytes there, the
// order of the table, the data of STRING and MENU entries); a bundle that fails any check is refused whole.
#include "platform/resources.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint8_t kBundleMagic[4] = {'Q', 'L', 'R', 'B'};
constexpr uint16_t kBundleVersion = 1;
constexpr uint32_t kHeaderVersionOffset = 0x04;
constexpr uint32_t kHeaderLanguageOffset = 0x06;
constexpr uint32_t kHeaderCountOffset = 0x08;
constexpr uint32_t kHeaderSizeOffset = 0x0C;
constexpr uint32_t kHeaderSize = 0x10;

constexpr uint32_t kEntryTypeOffset = 0x00;
constexpr uint32_t kEntryTypeLength = 0x04;
constexpr uint32_t kEntryNameLength = 0x06;
constexpr uint32_t kEntryNameValue = 0x08;
constexpr uint32_t kEntryDataOffset = 0x0C;
constexpr uint32_t kEntryDataLength = 0x10;
constexpr uint32_t kEntrySize = 0x14;

constexpr uint32_t kMaxTextLength = 255;
constexpr uint32_t kMaxNumericId = 0xFFFF;
constexpr int kMaxMenuDepth = 8;
constexpr UINT kKnownMenuFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR;

uint16_t ReadBE16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t ReadBE32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint8_t FoldLetter(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 'a' + 'A') : c; }

// Compares two texts with ASCII letters folded: <0, 0, >0.
int CompareFolded(const uint8_t *a, size_t aLength, const uint8_t *b, size_t bLength) {
    size_t n = std::min(aLength, bLength);
    for (size_t i = 0; i < n; i++) {
        uint8_t x = FoldLetter(a[i]), y = FoldLetter(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (aLength == bLength) return 0;
    return aLength < bLength ? -1 : 1;
}

// One table entry, read once when the bundle is checked. Every range in it lies inside the bundle.
struct Entry {
    uint32_t typeOffset, typeLength;
    uint32_t nameLength; // 0: numeric
    uint32_t nameValue;  // text offset, or the id
    uint32_t dataOffset, dataLength;
};

// What a lookup searches for; texts are not folded yet.
struct ResourceKey {
    const uint8_t *type;
    size_t typeLength;
    bool numeric;
    UINT id;
    const uint8_t *name;
    size_t nameLength;
};

int CompareEntryToKey(const uint8_t *bundle, const Entry &e, const ResourceKey &key) {
    int c = CompareFolded(bundle + e.typeOffset, e.typeLength, key.type, key.typeLength);
    if (c != 0) return c;
    bool numeric = e.nameLength == 0;
    if (numeric != key.numeric) return numeric ? -1 : 1;
    if (numeric) return e.nameValue == key.id ? 0 : (e.nameValue < key.id ? -1 : 1);
    return CompareFolded(bundle + e.nameValue, e.nameLength, key.name, key.nameLength);
}

ResourceKey KeyOfEntry(const uint8_t *bundle, const Entry &e) {
    ResourceKey key{bundle + e.typeOffset, e.typeLength, e.nameLength == 0, 0, nullptr, 0};
    if (key.numeric)
        key.id = e.nameValue;
    else {
        key.name = bundle + e.nameValue;
        key.nameLength = e.nameLength;
    }
    return key;
}

bool IsType(const uint8_t *bundle, const Entry &e, const char *type) {
    return CompareFolded(bundle + e.typeOffset, e.typeLength, reinterpret_cast<const uint8_t *>(type),
                         std::strlen(type)) == 0;
}

// Reads a menu item list from [p, end), each read checked first. Items go to out when it is not null.
bool ReadMenuItems(const uint8_t *&p, const uint8_t *end, int depth, std::vector<MenuTemplateItem> *out) {
    if (depth > kMaxMenuDepth) return false;
    if (end - p < 2) return false;
    uint16_t count = ReadBE16(p);
    p += 2;
    for (uint16_t i = 0; i < count; i++) {
        if (end - p < 6) return false;
        UINT flags = ReadBE16(p);
        UINT id = ReadBE16(p + 2);
        size_t textLength = ReadBE16(p + 4);
        p += 6;
        if ((flags & ~kKnownMenuFlags) != 0) return false;
        if (size_t(end - p) < textLength) return false;
        if (std::memchr(p, 0, textLength) != nullptr) return false;
        if ((flags & MF_SEPARATOR) && ((flags & MF_POPUP) || id != 0 || textLength != 0)) return false;
        MenuTemplateItem *item = nullptr;
        if (out) {
            out->push_back(
                MenuTemplateItem{flags, id, std::string(reinterpret_cast<const char *>(p), textLength), {}});
            item = &out->back();
        }
        p += textLength;
        if (flags & MF_POPUP) {
            if (!ReadMenuItems(p, end, depth + 1, item ? &item->children : nullptr)) return false;
        }
    }
    return true;
}

bool ReadMenu(const uint8_t *data, uint32_t length, std::vector<MenuTemplateItem> *out) {
    const uint8_t *p = data;
    const uint8_t *end = data + length;
    return ReadMenuItems(p, end, 0, out) && p == end; // the menu's own list is depth 0
}

// A text lies after the table and inside the bundle.
bool IsTextInside(uint64_t offset, uint64_t length, uint64_t tableEnd, uint64_t size) {
    return length <= kMaxTextLength && offset >= tableEnd && offset <= size && length <= size - offset;
}

// Checks a whole bundle and reads its table. False when any check fails.
bool ReadBundle(const uint8_t *data, size_t size, WORD &language, std::vector<Entry> &entries) {
    entries.clear();
    if (data == nullptr || size < kHeaderSize || size > 0xFFFFFFFFu) return false;
    if (std::memcmp(data, kBundleMagic, 4) != 0) return false;
    if (ReadBE16(data + kHeaderVersionOffset) != kBundleVersion) return false;
    if (ReadBE32(data + kHeaderSizeOffset) != size) return false;
    uint64_t count = ReadBE32(data + kHeaderCountOffset);
    if (count > (size - kHeaderSize) / kEntrySize) return false;
    uint64_t tableEnd = kHeaderSize + count * kEntrySize;
    language = ReadBE16(data + kHeaderLanguageOffset);
    entries.reserve(size_t(count));
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t *p = data + kHeaderSize + i * kEntrySize;
        Entry e{ReadBE32(p + kEntryTypeOffset), ReadBE16(p + kEntryTypeLength),
                ReadBE16(p + kEntryNameLength), ReadBE32(p + kEntryNameValue),
                ReadBE32(p + kEntryDataOffset), ReadBE32(p + kEntryDataLength)};
        if (e.typeLength == 0 || !IsTextInside(e.typeOffset, e.typeLength, tableEnd, size)) return false;
        if (std::memchr(data + e.typeOffset, 0, e.typeLength) != nullptr) return false;
        if (e.nameLength == 0) {
            if (e.nameValue > kMaxNumericId) return false;
        } else {
            if (!IsTextInside(e.nameValue, e.nameLength, tableEnd, size)) return false;
            if (std::memchr(data + e.nameValue, 0, e.nameLength) != nullptr) return false;
        }
        if (e.dataOffset < tableEnd || e.dataOffset > size || e.dataLength > size - e.dataOffset)
            return false;
        if (!entries.empty() && CompareEntryToKey(data, entries.back(), KeyOfEntry(data, e)) >= 0)
            return false;
        if (IsType(data, e, "STRING")) {
            if (e.nameLength != 0) return false;
            if (std::memchr(data + e.dataOffset, 0, e.dataLength) != nullptr) return false;
        } else if (IsType(data, e, "MENU")) {
            if (!ReadMenu(data + e.dataOffset, e.dataLength, nullptr)) return false;
        }
        entries.push_back(e);
    }
    return true;
}

// The registry of live modules. Tokens are never used twice, so a freed token stays unknown.
struct Module {
    std::vector<uint8_t> copy; // the bytes, when the module owns them
    const uint8_t *data = nullptr;
    size_t size = 0;
    WORD language = 0;
    std::vector<Entry> entries;
};

constexpr uintptr_t kProgramToken = 0x52E50000;
constexpr uintptr_t kFirstLoadedToken = kProgramToken + 0x10;

struct Registry {
    std::mutex lock;
    std::map<uintptr_t, Module> modules;
    uintptr_t nextToken = kFirstLoadedToken;
};

Registry &GetRegistry() {
    static Registry registry;
    return registry;
}

HINSTANCE TokenToModule(uintptr_t token) { return reinterpret_cast<HINSTANCE>(token); }
uintptr_t ModuleToToken(HINSTANCE module) { return reinterpret_cast<uintptr_t>(module); }

// The live module a token names, or null. The caller holds the registry lock.
const Module *FindModule(Registry &registry, HINSTANCE module) {
    auto it = registry.modules.find(ModuleToToken(module));
    return it == registry.modules.end() ? nullptr : &it->second;
}

const Entry *FindEntry(const Module &module, const ResourceKey &key) {
    auto it = std::lower_bound(
        module.entries.begin(), module.entries.end(), key,
        [&](const Entry &e, const ResourceKey &k) { return CompareEntryToKey(module.data, e, k) < 0; });
    if (it == module.entries.end() || CompareEntryToKey(module.data, *it, key) != 0) return nullptr;
    return &*it;
}

ResourceKey MakeKey(const char *type, bool numeric, UINT id, const char *name) {
    ResourceKey key{reinterpret_cast<const uint8_t *>(type), std::strlen(type), numeric, id, nullptr, 0};
    if (!numeric) {
        key.name = reinterpret_cast<const uint8_t *>(name);
        key.nameLength = std::strlen(name);
    }
    return key;
}

// "#123" names the numeric id 123 (1 to 5 digits, at most 65535); any other name is a text.
bool ParseNumericName(const char *name, UINT &id) {
    if (name[0] != '#') return false;
    size_t digits = std::strlen(name + 1);
    if (digits == 0 || digits > 5) return false;
    UINT value = 0;
    for (size_t i = 1; i <= digits; i++) {
        if (name[i] < '0' || name[i] > '9') return false;
        value = value * 10 + UINT(name[i] - '0');
    }
    if (value > kMaxNumericId) return false;
    id = value;
    return true;
}

const Entry *FindEntryByName(const Module &module, const char *type, const char *name) {
    UINT id = 0;
    bool numeric = ParseNumericName(name, id);
    return FindEntry(module, MakeKey(type, numeric, id, name));
}

HINSTANCE AddModule(Module &&module) {
    Registry &registry = GetRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    uintptr_t token = registry.nextToken++;
    registry.modules.emplace(token, std::move(module));
    return TokenToModule(token);
}

HINSTANCE LoadOwnedBundle(std::vector<uint8_t> &&bytes) {
    Module module;
    module.copy = std::move(bytes);
    module.data = module.copy.data();
    module.size = module.copy.size();
    if (!ReadBundle(module.data, module.size, module.language, module.entries)) return nullptr;
    return AddModule(std::move(module));
}

} // namespace

HINSTANCE RegisterProgramBundle(const uint8_t *data, size_t size) {
    Module module;
    module.data = data;
    module.size = size;
    if (!ReadBundle(data, size, module.language, module.entries)) return nullptr;
    Registry &registry = GetRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.modules.insert_or_assign(kProgramToken, std::move(module));
    return TokenToModule(kProgramToken);
}

HINSTANCE GetProgramModule() {
    Registry &registry = GetRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    return registry.modules.count(kProgramToken) ? TokenToModule(kProgramToken) : nullptr;
}

HINSTANCE LoadBundleFile(const char *path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    std::vector<uint8_t> bytes;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
              uint64_t(info.st_size) <= 0xFFFFFFFFu;
    if (ok) {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                ok = false;
            else
                done += size_t(n);
        }
    }
    close(fd);
    if (!ok) return nullptr;
    return LoadOwnedBundle(std::move(bytes));
}

HINSTANCE LoadBundleMemory(const uint8_t *data, size_t size) {
    if (data == nullptr || size == 0) return nullptr;
    return LoadOwnedBundle(std::vector<uint8_t>(data, data + size));
}

void FreeBundle(HINSTANCE module) {
    uintptr_t token = ModuleToToken(module);
    if (token == kProgramToken) return;
    Registry &registry = GetRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.modules.erase(token);
}

bool IsResourceModule(HINSTANCE module) {
    Registry &registry = GetRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    return FindModule(registry, module) != nullptr;
}

WORD GetBundleLanguage(HINSTANCE module) {
    Registry &registry = GetRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    const Module *m = FindModule(registry, module);
    return m ? m->language : 0;
}

int LoadString(HINSTANCE module, UINT id, char *buffer, int bufferSize) {
    if (buffer == nullptr || bufferSize <= 0) return 0;
    buffer[0] = '\0';
    Registry &registry = GetRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    const Module *m = FindModule(registry, module);
    if (m == nullptr) return 0;
    const Entry *e = FindEntry(*m, MakeKey("STRING", true, id, nullptr));
    if (e == nullptr) return 0;
    size_t n = std::min<size_t>(e->dataLength, size_t(bufferSize) - 1);
    std::memcpy(buffer, m->data + e->dataOffset, n);
    buffer[n] = '\0';
    return int(n);
}

bool FindResourceData(HINSTANCE module, const char *type, const char *name, const uint8_t **data,
                      uint32_t *size) {
    if (type == nullptr || name == nullptr) return false;
    Registry &registry = GetRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    const Module *m = FindModule(registry, module);
    if (m == nullptr) return false;
    const Entry *e = FindEntryByName(*m, type, name);
    if (e == nullptr) return false;
    if (data) *data = m->data + e->dataOffset;
    if (size) *size = e->dataLength;
    return true;
}

bool FindResourceDataById(HINSTANCE module, const char *type, UINT id, const uint8_t **data, uint32_t *size) {
    if (type == nullptr) return false;
    Registry &registry = GetRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    const Module *m = FindModule(registry, module);
    if (m == nullptr) return false;
    const Entry *e = FindEntry(*m, MakeKey(type, true, id, nullptr));
    if (e == nullptr) return false;
    if (data) *data = m->data + e->dataOffset;
    if (size) *size = e->dataLength;
    return true;
}

bool LoadMenuTemplate(HINSTANCE module, const char *name, std::vector<MenuTemplateItem> &items) {
    items.clear();
    if (name == nullptr) return false;
    Registry &registry = GetRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    const Module *m = FindModule(registry, module);
    if (m == nullptr) return false;
    const Entry *e = FindEntryByName(*m, "MENU", name);
    if (e == nullptr) return false;
    if (!ReadMenu(m->data + e->dataOffset, e->dataLength, &items)) {
        items.clear();
        return false;
    }
    return true;
}

size_t CountResources(HINSTANCE module) {
    Registry &registry = GetRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    const Module *m = FindModule(registry, module);
    return m ? m->entries.size() : 0;
}

bool GetResourceInfo(HINSTANCE module, size_t index, ResourceInfo &info) {
    Registry &registry = GetRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    const Module *m = FindModule(registry, module);
    if (m == nullptr || index >= m->entries.size()) return false;
    const Entry &e = m->entries[index];
    info.type.assign(reinterpret_cast<const char *>(m->data + e.typeOffset), e.typeLength);
    info.numeric = e.nameLength == 0;
    info.id = info.numeric ? e.nameValue : 0;
    if (info.numeric)
        info.name = "#" + std::to_string(e.nameValue);
    else
        info.name.assign(reinterpret_cast<const char *>(m->data + e.nameValue), e.nameLength);
    info.size = e.dataLength;
    return true;
}
