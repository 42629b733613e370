// Text links and the queue of actions started by clicks in text objects.
#include "shell/text_links.h"

#include "actions/action_runner.h"
#include "actions/host_services.h"
#include "display/display_hooks.h"
#include "display/item_list.h"
#include "display/screen_bitmap.h"
#include "platform/richtext/richtext.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/window/window.h"
#include "shell/text_objects.h"
#include "stack/card_table.h"
#include "stack/record_fields.h"
#include "stack/resource_store.h"
#include "stack/stack_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Finds the link phrase under a click in a text object and runs its actions later, outside the
// click's message. A click goes from hit test to FollowTextLink, which reads the text and position
// from the window, searches the link resources, demands a whole-word match, flashes the phrase and
// queues the link. Queued links and click actions share one list and one timer; when it fires,
// RunQueuedTextActions empties the list and runs the entries in order.
constexpr uint32_t kLinkType = FourCC("Hlnk");
bool g_linksOn = true;

// One queued entry: a nonzero linkId makes it a link, otherwise actionId and itemId describe a
// click action.
struct Pending {
    uint16_t actionId, itemId, linkId;
};
std::vector<Pending> g_pending;
uintptr_t g_timer = 0;

// Letters and digits, including the accented letters from 0xC0 up in the Windows Latin character
// set; 0xD7 and 0xF7 are left out because they are the multiplication and division signs.
bool IsWordChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

void TimerFired(HWND, UINT, uintptr_t, DWORD) { RunQueuedTextActions(); }

void Schedule() {
    // One timer serves all waiting entries, so a second one queued before it fires starts no
    // other. The timer has no window and its message comes through the message loop, after the
    // current handler has returned.
    if (!g_timer) g_timer = SetTimer(nullptr, 0, 0, TimerFired);
}

} // namespace

bool IsTextLinksOn() { return g_linksOn; }
void SetTextLinksOn(bool on) { g_linksOn = on; }

void CheckTextLinkClick(int x, int y, bool ctrlHeld) {
    if (ctrlHeld || CurrentToolOrBrowse() != kBrowseTool || !g_linksOn) return;
    HGLOBAL node = HitTestItems(x, y, 0, nullptr);
    ItemNode *n = LockItemNode(node);
    if (!n) return;
    bool text = n->kind == kTextNode;
    POINT p{x - n->left, y - n->top};
    // The node is unlocked first because FollowTextLink locks it again itself.
    UnlockItemNode(node);
    if (text) FollowTextLink(node, p);
}

// Looks for the phrase near the click, ignoring case, and returns the link id, or 0. start and end
// are written only on success.
uint16_t MatchLinkRecord(const uint8_t *record, uint32_t size, uint16_t itemId, bool readOnly,
                         const std::string &text, int32_t selStart, int32_t selEnd, int32_t *start,
                         int32_t *end) {
    if (!record || size < kLinkHeadSize || ReadHost16(record + 2) != itemId) return 0;
    uint32_t gap = ReadHost16(record + 4), n = ReadHost16(record + 6);
    bool hasActions = ReadHost16(record + 8) != 0;
    // An empty phrase, or a phrase or action block past the record, is no link.
    if (n == 0 || n > size - kLinkHeadSize) return 0;
    if (hasActions && gap > size - kLinkHeadSize - n) return 0;
    const char *phrase = reinterpret_cast<const char *>(record + kLinkHeadSize);
    int32_t p = selStart;
    if (p < 0) return 0;
    // A phrase touching the click can start at most n characters before it and end at most n after
    // it. For n = 4 and a click at 10, characters 6 to 13 are searched, with phrase starts from 6
    // to 10.
    int32_t from = std::max<int32_t>(p - int32_t(n), 0);
    int32_t to = std::min<int32_t>(p + int32_t(n), int32_t(text.size()));
    if (to <= from) return 0;
    std::string_view window(text.data() + from, size_t(to - from));
    int32_t last = std::min<int32_t>(int32_t(n), p);
    for (int32_t o = 0; o <= last && size_t(o) + n <= window.size(); ++o) {
        if (!EqualIgnoringCase(window.substr(size_t(o), n), std::string_view(phrase, n))) continue;
        int32_t m = from + o;
        // The first letter of the phrase counts as on it.
        bool under = readOnly ? (m <= p && p < m + int32_t(n)) : (selStart >= m && selEnd <= m + int32_t(n));
        if (!under) continue;
        if (!hasActions) return 0;
        if (start) *start = m;
        if (end) *end = m + int32_t(n);
        return ReadHost16(record);
    }
    return 0;
}

// A link made for this object beats one for all objects even when it is stored later, so a general
// match is only remembered while the walk goes on.
uint16_t FindLinkInText(bool readOnly, uint16_t itemId, const std::string &text, int32_t selStart,
                        int32_t selEnd, int32_t *start, int32_t *end) {
    // One walk in store order: the first link made for this object ends it; the first made for every text
    // object is kept in case none is.
    uint16_t general = 0;
    int32_t generalStart = 0, generalEnd = 0;
    MemRef links[256];
    uint16_t got;
    // The counter is wider than the 16-bit index: after the block starting at 65281 it reaches
    // 65537 and the loop ends, where a 16-bit counter would wrap to 1.
    for (uint32_t first = 1; first <= 0xFFFF; first += got) {
        got = GetIndStackResources(kLinkType, uint16_t(first), 256, links);
        if (!got) break;
        for (uint16_t k = 0; k < got; k++) {
            MemRef ref = links[k];
            if (!ref) continue;
            MemRefLock lock(ref);
            if (!lock) continue;
            const uint8_t *r = lock.bytes();
            uint32_t size = GetMemRefSize(ref);
            if (size < kLinkHeadSize) continue;
            uint16_t item = ReadHost16(r + 2);
            if (item == itemId) {
                uint16_t found = MatchLinkRecord(r, size, item, readOnly, text, selStart, selEnd, start, end);
                if (found) return found;
            } else if (item == 0 && !general) {
                general =
                    MatchLinkRecord(r, size, 0, readOnly, text, selStart, selEnd, &generalStart, &generalEnd);
            }
        }
    }
    if (general) {
        if (start) *start = generalStart;
        if (end) *end = generalEnd;
    }
    return general;
}

uint16_t FindLinkAt(HGLOBAL, bool readOnly, uint16_t itemId, HWND window, POINT point, int32_t *start,
                    int32_t *end) {
    // Without any link resources the window's text needn't be read at all.
    if (!window || !CountStackResources(kLinkType)) return 0;
    int32_t a, b;
    if (readOnly) {
        a = b = RichCharFromPos(window, point);
    } else {
        RichGetSelection(window, &a, &b);
    }
    return FindLinkInText(readOnly, itemId, RichGetText(window), a, b, start, end);
}

// Keeps "cat" from matching inside "concatenate". The text's start and end count as word borders,
// and an underscore blocks the match only when it follows.
bool IsWholeWordMatch(const std::string &text, int32_t start, int32_t end) {
    if (start < 0 || end < start || size_t(end) > text.size()) return false;
    if (start > 0 && IsWordChar(static_cast<unsigned char>(text[size_t(start - 1)]))) return false;
    if (size_t(end) < text.size()) {
        unsigned char after = static_cast<unsigned char>(text[size_t(end)]);
        if (IsWordChar(after) || after == '_') return false;
    }
    return true;
}

// Shows, clears and shows the phrase again by selecting it, about 300 ms each, and blocks
// meanwhile. An editable object gets its selection back; a read-only one is left with the caret
// behind the phrase.
void FlashLinkText(HWND window, bool readOnly, int32_t start, int32_t end) {
    int32_t a = 0, b = 0;
    if (!readOnly) RichGetSelection(window, &a, &b);
    auto wait = [&] {
        UpdateWindow(window);
        // The window is painted before waiting because no messages are handled meanwhile.
        // Comparing the signed difference still works when the tick count wraps to 0.
        DWORD until = GetTickCount() + 300;
        while (int32_t(GetTickCount() - until) < 0) Sleep(10);
    };
    RichHideSelection(window, false);
    RichSetSelection(window, end, end);
    RichScrollCaret(window);
    RichSetSelection(window, start, end);
    wait();
    RichSetSelection(window, end, end);
    wait();
    RichSetSelection(window, start, end);
    wait();
    RichSetSelection(window, start, end);
    if (!readOnly) {
        RichSetSelection(window, a, b);
        RichScrollCaret(window);
    } else {
        RichSetSelection(window, end, end);
    }
    UpdateWindow(window);
}

int FollowTextLink(HGLOBAL node, POINT point) {
    if (!g_linksOn) return 0;
    ItemNode *n = LockItemNode(node);
    if (!n) return 0;
    bool ok = n->kind == kTextNode && n->text.window;
    HWND window = ok ? n->text.window : nullptr;
    bool readOnly = ok && (n->text.textFlags & kTextStyleReadOnly);
    uint16_t itemId = n->id;
    // What is needed has been copied out by now, so the node isn't kept locked during the search
    // and the flashing.
    UnlockItemNode(node);
    if (!ok) return 0;
    int32_t start = 0, end = 0;
    uint16_t id = FindLinkAt(node, readOnly, itemId, window, point, &start, &end);
    if (id < 1) return 0;
    // If the phrase found is only part of a longer word, the click gives no link; the search isn't
    // continued for another one.
    if (!IsWholeWordMatch(RichGetText(window), start, end)) return 0;
    FlashLinkText(window, readOnly, start, end);
    QueueTextLink(id);
    return 1;
}

// The tool is checked again here, since it may have changed between queuing and running. Returns 1
// once the actions were started, 0 otherwise.
int RunTextLink(uint16_t id, int32_t value) {
    if (CurrentToolOrBrowse() != kBrowseTool || !id) return 0;
    MemRef ref = GetStackResource(kLinkType, id);
    if (!ref) return 0;
    uint32_t size = GetMemRefSize(ref);
    char name[257] = "";
    uint32_t position = 0;
    {
        MemRefLock lock(ref);
        if (!lock || size < kLinkHeadSize) return 0;
        const uint8_t *r = lock.bytes();
        uint32_t gap = ReadHost16(r + 4), n = ReadHost16(r + 6);
        if (!ReadHost16(r + 8) || n > size - kLinkHeadSize || gap > size - kLinkHeadSize - n) return 0;
        // The name handed to the actions is cut to 256 bytes plus a terminator, while
        // SetLastLinkText gets the full phrase.
        size_t copy = std::min<size_t>(n, 256);
        std::memcpy(name, r + kLinkHeadSize, copy);
        name[copy] = 0;
        SetLastLinkText(reinterpret_cast<const char *>(r + kLinkHeadSize), n);
        // The phrase follows the head directly and the gap comes after it: with n = 5 and a gap of
        // 3, the action list starts at 24 + 3 + 5 = 32.
        position = kLinkHeadSize + gap + n;
    }
    RunActionList(CurrentCardWindow(), ref, position, id, value, true, name);
    return 1;
}

void QueueTextClickAction(uint16_t actionId, uint16_t itemId) {
    g_pending.push_back(Pending{actionId, itemId, 0});
    Schedule();
}

void QueueTextLink(uint16_t linkId) {
    g_pending.push_back(Pending{0, 0, linkId});
    Schedule();
}

void RunQueuedTextActions() {
    // The timer would repeat, so it is stopped before anything runs; clearing its id lets actions
    // that queue more work start a new one.
    if (g_timer) KillTimer(nullptr, g_timer);
    g_timer = 0;
    std::vector<Pending> work;
    // Taking the whole list first means that entries added by a running action wait for the next
    // timer and can't disturb this loop.
    work.swap(g_pending);
    for (const Pending &p : work) {
        if (p.linkId) {
            RunTextLink(p.linkId, 0);
            continue;
        }
        char label[32] = "";
        MemRef holder;
        uint32_t offset;
        // The item is looked up only now, as it may be gone since the click; the action then still
        // runs, with an empty label. The name's first byte is its length.
        if (FindItem(kItemKindText, p.itemId, &holder, &offset)) {
            const uint8_t *name = GetCardPtr(holder) + offset + kTextNameOffset;
            size_t length = std::min<size_t>(name[0], kNameFieldSize - 1);
            std::memcpy(label, name + 1, length);
            SetLastTextObjectName(name);
        }
        RunActionById(p.actionId, 1, false, label);
    }
}
