// Fuzz target for resource bundles: loads the bytes as a plug-in's bundle, then reads every resource the
// loader accepted through every lookup (by name, by id, as a string, as a menu) and frees the module.
#include "platform/resources.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Adds up text lengths and ids over the whole tree, so each item's fields are read at every depth;
// the total itself means nothing. An empty list gives 0, which ends the recursion.
size_t CountMenuBytes(const std::vector<MenuTemplateItem> &items) {
    size_t total = 0;
    for (const MenuTemplateItem &item : items)
        total += item.text.size() + item.id + CountMenuBytes(item.children);
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    HINSTANCE module = LoadBundleMemory(data, size);
    if (module == nullptr) return 0;
    // Volatile, so the compiler must keep the reads that feed it.
    volatile size_t sink = GetBundleLanguage(module);
    char small[4], large[512];
    std::vector<MenuTemplateItem> items;
    size_t count = CountResources(module);
    for (size_t i = 0; i < count; i++) {
        ResourceInfo info;
        if (!GetResourceInfo(module, i, info)) __builtin_trap();
        const uint8_t *bytes = nullptr;
        uint32_t length = 0;
        // A listed resource must also be found by its own type and name, with the length the
        // listing gave.
        if (!FindResourceData(module, info.type.c_str(), info.name.c_str(), &bytes, &length))
            __builtin_trap();
        if (length != info.size) __builtin_trap();
        for (uint32_t k = 0; k < length; k++) sink = sink + bytes[k];
        if (info.numeric && !FindResourceDataById(module, info.type.c_str(), info.id, &bytes, &length))
            __builtin_trap();
        if (info.numeric) {
            // Four bytes hold at most three characters and the terminator, which tries the cutting
            // of longer strings.
            sink = sink + size_t(LoadString(module, info.id, small, sizeof small));
            sink = sink + size_t(LoadString(module, info.id, large, sizeof large));
            // Needs a terminator within large even when the id names no string.
            sink = sink + std::strlen(large);
        }
        if (LoadMenuTemplate(module, info.name.c_str(), items)) sink = sink + CountMenuBytes(items);
    }
    // Asked whatever the bundle holds, even when it lists no resources.
    sink = sink + size_t(LoadString(module, 0, large, sizeof large));
    if (LoadMenuTemplate(module, "QL", items)) sink = sink + CountMenuBytes(items);
    FreeBundle(module);
    if (IsResourceModule(module)) __builtin_trap();
    (void)sink;
    return 0;
}
