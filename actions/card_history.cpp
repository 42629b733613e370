// The Back history. The node count rises only when a node is linked in, and a node dropped at the limit goes
// with its file reference, so count and list always agree.
#include "actions/card_history.h"

#include "actions/navigation.h"
#include "core/files.h"
#include "platform/files/files.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Newest node first. The list owns each node and the file reference stored in it, so a linked node
// must leave through FreeNode.
MemRef g_head = 0;
uint16_t g_count = 0;

// The card id is the one 16-bit field; a 32-bit read at its offset would mix in half of the
// has-file flag. A node that cannot be locked reads as 0, which callers take as no file or as the
// end of the list.
uint32_t NodeField(MemRef node, uint32_t offset) {
    auto *p = static_cast<const uint8_t *>(LockMemRef(node));
    if (!p) return 0;
    uint32_t value = offset == kHistoryCardIdOffset ? ReadHost16(p + offset) : ReadHost32(p + offset);
    UnlockMemRef(node);
    return value;
}

void SetNodeNext(MemRef node, MemRef next) {
    if (auto *p = static_cast<uint8_t *>(LockMemRef(node))) {
        WriteHost32(p + kHistoryNextOffset, next);
        UnlockMemRef(node);
    }
}

// The file reference has to be read out before the node that holds it is disposed.
void FreeNode(MemRef node) {
    DisposeMemRef(MemRef(NodeField(node, kHistoryFileOffset)));
    DisposeMemRef(node);
}

// The DOS path a node's file reference holds; false when it has none.
bool NodeStackPath(MemRef node, std::string *path) {
    if (!NodeField(node, kHistoryHasFileOffset)) return false;
    MemRef file = MemRef(NodeField(node, kHistoryFileOffset));
    auto *data = static_cast<const uint8_t *>(LockMemRef(file));
    if (!data) return false;
    const char *stored = nullptr;
    bool ok = UnpackFileRef(data, GetMemRefSize(file), &stored, nullptr, nullptr, nullptr);
    // Copied before the unlock, since the unpacked path may point into the locked block.
    if (ok) *path = stored;
    UnlockMemRef(file);
    return ok;
}

const char *OpenStackPath() {
    FileSlot *slot = GetFileSlot(kStackSlot);
    return slot ? slot->path : "";
}

// The node names the open stack (with no stack file open: a node without a file).
bool NodeInOpenStack(MemRef node) {
    std::string path;
    bool hasFile = NodeStackPath(node, &path);
    // With no stack file open the path plays no part: the node matches only if it has no file
    // either.
    if (!IsStackFromFile()) return !NodeField(node, kHistoryHasFileOffset);
    return hasFile && SameStackFile(path.c_str(), OpenStackPath());
}

std::string CanonicalHostPath(const char *dosPath) {
    std::string host = HostPathFromDos(dosPath);
    char resolved[PATH_MAX];
    // realpath fails for a file that does not exist; the unresolved host path is then compared as
    // it is.
    if (realpath(host.c_str(), resolved)) return resolved;
    return host;
}

} // namespace

bool SameStackFile(const char *dosPathA, const char *dosPathB) {
    // An empty path matches nothing, not even another empty one, so OpenStackPath can answer ""
    // when there is no slot.
    if (!dosPathA || !dosPathB || !*dosPathA || !*dosPathB) return false;
    return CanonicalHostPath(dosPathA) == CanonicalHostPath(dosPathB);
}

uint16_t GetCardHistoryCount() { return g_count; }
MemRef GetCardHistoryHead() { return g_head; }

void PushCardHistory() {
    MemRef card = GetCurrentCard();
    if (!card) return;
    const uint8_t *record = GetCardPtr(card);
    // The size is checked before the flags are read. This comes before the duplicate test, so a
    // marked card is remembered even when no node is pushed for it.
    if (record && GetMemRefSize(card) >= kCardHeaderSize && (ReadHost16(record + kCardFlagsOffset) & 0x80))
        RememberMarkedCard(GetCurrentCardId());
    uint16_t id = GetCurrentCardId();
    // Only the newest node is compared: going A, B, A leaves three nodes, while pushing A twice
    // running leaves one.
    if (g_head && NodeField(g_head, kHistoryCardIdOffset) == id && NodeInOpenStack(g_head)) return;

    MemRef node = NewMemRef(kHistoryNodeSize);
    if (!node) return;
    bool hasFile = IsStackFromFile();
    MemRef file = 0;
    if (hasFile) {
        // Both blocks are obtained before anything is linked, so a failure here leaves the list
        // and the count untouched.
        file = NewFileRef(kStackSlot);
        if (!file) {
            DisposeMemRef(node);
            return;
        }
    }
    auto *p = static_cast<uint8_t *>(LockMemRef(node));
    WriteHost16(p + kHistoryCardIdOffset, id);
    WriteHost32(p + kHistoryHasFileOffset, hasFile ? 1 : 0);
    WriteHost32(p + kHistoryFileOffset, file);
    WriteHost32(p + kHistoryNextOffset, g_head);
    UnlockMemRef(node);
    g_head = node;
    // The 17th push takes the count to 17; the walk below finds the last node, cuts it off and the
    // count returns to 16.
    if (++g_count <= kCardHistoryLimit) return;
    // Over the limit: the oldest node goes.
    MemRef previous = 0, at = g_head;
    while (MemRef next = MemRef(NodeField(at, kHistoryNextOffset))) {
        previous = at;
        at = next;
    }
    // The new last node must stop pointing at the old one before that is freed, or later walks
    // would follow a dead reference.
    if (previous) SetNodeNext(previous, 0);
    FreeNode(at);
    g_count = kCardHistoryLimit;
}

int PopCardHistory(uint16_t *cardId, bool *otherStack) {
    if (cardId) *cardId = 0;
    if (otherStack) *otherStack = false;
    // Each pass either returns or drops the head and tries the next older node, so the loop ends.
    while (g_head) {
        MemRef node = g_head;
        MemRef next = MemRef(NodeField(node, kHistoryNextOffset));
        bool hasFile = NodeField(node, kHistoryHasFileOffset) != 0;
        if (!hasFile && IsStackFromFile()) {
            // The untitled stack it lay in is gone: the node leads nowhere.
            if (!next) return 0;
            g_head = next;
            g_count--;
            FreeNode(node);
            continue;
        }
        bool other = false;
        if (hasFile) {
            // The slot is filled even when the node names the open stack, because the comparison
            // below needs the path. A reference that cannot be resolved costs the node its place,
            // unless it is the last one.
            if (SetSlotFromFileRef(kBackStackSlot, MemRef(NodeField(node, kHistoryFileOffset))) != kFileOk) {
                if (!next) return 0;
                g_head = next;
                g_count--;
                FreeNode(node);
                continue;
            }
            // With no stack file open, a node with a file counts as lying in another stack.
            other = !(IsStackFromFile() && SameStackFile(GetFileSlot(kBackStackSlot)->path, OpenStackPath()));
        }
        // Read while the node still exists; it may be freed just below.
        if (cardId) *cardId = uint16_t(NodeField(node, kHistoryCardIdOffset));
        if (otherStack) *otherStack = other;
        // With cards 3, 2, 1 from newest to oldest, successive calls give 3, 2, 1, 1.
        if (next) {
            g_head = next;
            g_count--;
            FreeNode(node);
        }
        return 1;
    }
    return 0;
}

void FreeCardHistory() {
    while (g_head) {
        MemRef next = MemRef(NodeField(g_head, kHistoryNextOffset));
        FreeNode(g_head);
        g_head = next;
    }
    g_count = 0;
}
