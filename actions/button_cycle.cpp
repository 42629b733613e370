// Button cycling. The list is walked afresh at each step: names are numbered from 0, blanks and carriage
// returns before a name are skipped, a name runs to the next carriage return (at most 62 characters, trailing
// blanks removed). Hidden buttons are passed over; a walk that meets every name once without a visible
// button ends with nothing highlighted.
#include "actions/button_cycle.h"

#include "actions/action_runner.h"
#include "actions/actions_hooks.h"
#include "display/buttons.h"
#include "display/display_hooks.h"
#include "display/screen_bitmap.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kLeaveCardMessage = 9;
constexpr WPARAM kTabKey = 9, kEnterKey = 13;

bool g_active = false;
MemRef g_list = 0;
uint16_t g_index = kNoCycleIndex;
uint8_t g_highlighted[kCycleNameMax + 2] = {};

std::vector<std::string> ListNames() {
    std::vector<std::string> names;
    auto *data = static_cast<const char *>(LockMemRef(g_list));
    if (!data) return names;
    uint32_t size = GetMemRefSize(g_list), at = 0;
    while (at < size) {
        while (at < size && (data[at] == ' ' || data[at] == '\r' || data[at] == '\t' || data[at] == '\n'))
            at++;
        if (at >= size || data[at] == '\0') break;
        std::string name;
        while (at < size && data[at] != '\r' && data[at] != '\0') {
            if (name.size() < size_t(kCycleNameMax)) name += data[at];
            at++;
        }
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        names.push_back(name);
    }
    UnlockMemRef(g_list);
    return names;
}

// The button of that name on the current card: its id and whether it is hidden.
bool FindCycleButton(const uint8_t *name, uint16_t *id, bool *hidden) {
    MemRef holder = 0;
    uint32_t offset = 0;
    if (!name[0] || !FindNamedItemInCard(kItemKindButton, name, GetCurrentCard(), true, &holder, &offset))
        return false;
    const uint8_t *item = GetCardPtr(holder) + offset;
    if (id) *id = ReadHost16(item + kItemIdOffset);
    if (hidden) *hidden = ReadHost16(item + kItemFlagsOffset) & kItemFlagHidden;
    return true;
}

// Inverts the button's highlight on the card window; a second call restores it.
void InvertButton(uint16_t id) {
    if (HGLOBAL node = FindItemNode(kItemKindButton, id)) HighlightButton(node, CurrentCardWindow());
}

void InvertHighlighted() {
    uint16_t id = 0;
    if (FindCycleButton(g_highlighted, &id, nullptr)) InvertButton(id);
}

void SetHighlighted(const std::string &name) {
    g_highlighted[0] = uint8_t(name.size());
    std::memcpy(g_highlighted + 1, name.data(), name.size());
}

} // namespace

bool IsButtonCycleActive() { return g_active; }
uint16_t GetButtonCycleIndex() { return g_index; }
const uint8_t *GetButtonCycleHighlighted() { return g_highlighted; }

void StartButtonCycle(MemRef list) {
    g_active = true;
    if (g_index < kNoCycleIndex) InvertHighlighted();
    DisposeMemRefAndClear(&g_list);
    g_index = kNoCycleIndex;
    g_highlighted[0] = 0;
    g_list = list;
    if (CopyMemRef(&g_list) != 0) g_list = 0;
    ButtonCycleNext();
}

void ButtonCycleNext() {
    if (g_index < kNoCycleIndex)
        InvertHighlighted();
    else
        g_index = 0;
    g_highlighted[0] = 0;
    std::vector<std::string> names = ListNames();
    if (names.empty()) {
        g_index = kNoCycleIndex;
        return;
    }
    for (size_t passed = 0; passed < names.size(); passed++) {
        if (g_index >= names.size()) g_index = 0;
        uint16_t number = g_index;
        SetHighlighted(names[number]);
        uint16_t id = 0;
        bool hidden = false;
        if (!FindCycleButton(g_highlighted, &id, &hidden)) {
            g_highlighted[0] = 0;
            g_index = uint16_t(number + 1);
            return;
        }
        if (!hidden) {
            InvertButton(id);
            g_index = uint16_t(number + 1);
            return;
        }
        g_index = uint16_t(number + 1);
    }
    g_highlighted[0] = 0;
    g_index = kNoCycleIndex;
}

void ButtonCycleKey(UINT message, WPARAM key) {
    if (!g_active || message != WM_KEYDOWN) return;
    if (key == kTabKey) {
        ButtonCycleNext();
    } else if (key == kEnterKey && g_index < kNoCycleIndex && g_highlighted[0]) {
        uint16_t id = 0;
        if (FindCycleButton(g_highlighted, &id, nullptr)) { DoButtonActions(CurrentCardWindow(), id, 0); }
    }
}

void EndButtonCycle(uint16_t pluginMessage) {
    if (pluginMessage != kLeaveCardMessage) return;
    g_active = false;
    g_index = kNoCycleIndex;
    g_highlighted[0] = 0;
    DisposeMemRefAndClear(&g_list);
}

void ResetButtonCycle() {
    g_active = false;
    g_index = kNoCycleIndex;
    g_highlighted[0] = 0;
    DisposeMemRefAndClear(&g_list);
}
