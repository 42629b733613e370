// The open stack's globals and the operations on the whole stack: a new stack and its header, new cards,
// disposal (which runs the stack's leave action once, however the action reacts) and the statistics taken
// before a save.
#include "stack/model.h"

#include "core/alert.h"
#include "core/localization.h"
#include "core/strings.h"
#include "platform/display.h"
#include "stack/card_operations.h"
#include "stack/record_fields.h"
#include "stack/resource_store.h"
#include "stack/save_stack.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"
#include "stack/stack_source.h"

#include <cstring>

namespace {
// Zero means that no stack is open. The code here tests this before locking the header, and
// GetStackHeaderRef hands out the variable's own address, so it can also change without
// SetStackHeader.
MemRef g_header = 0;
MemRef g_currentCard = 0;
// The current card's id is a copy taken by SetCurrentCard, so code that sets one of the pair
// directly must set the other too, as DisposeStack does.
uint16_t g_currentCardId = 0, g_lastCardId = 0;
// Zero means not chosen yet: GetStackDepth then takes the display's depth and keeps it, while
// GetWorkingDepth falls back to the stack's depth.
uint16_t g_depth = 0, g_workingDepth = 0;
int16_t g_cardWidth = 512, g_cardHeight = 384;
char g_displayName[64] = "";
bool g_fromFile = false, g_changed = false;
bool g_welcomeShown = false, g_firstStackOfRun = true, g_disposing = false;
uint16_t g_convertedFlags = 0;
StackSettings g_settings{1, 0, 0, 0, 0, 0, 0, false};

// A display depth of 24 becomes 32, the same rule as in the two setters, so 24 is not stored as a
// depth. A display that reports 0 or less also counts as 32.
uint16_t DefaultDepth() {
    int depth = GetDisplayBitsPerPixel();
    if (depth <= 0) depth = 32;
    return uint16_t(depth == 24 ? 32 : depth);
}

// Without the hook the user counts as inexperienced, so the beginners' alerts and the JPEG flag
// apply.
bool Experienced() { return GetStackHooks().isExperiencedUser && GetStackHooks().isExperiencedUser(); }

// Positions count from 1. Without a goToCard hook just the current card changes, and a position
// outside the table leaves no current card, with id 0.
void GoToCardPlainly(uint16_t position) {
    if (GetStackHooks().goToCard)
        GetStackHooks().goToCard(position, 3, 0, 8, true);
    else
        SetCurrentCard(GetCardHandle(position));
}
} // namespace

// The hooks live in a function static, built at the first call, so other files can fill them in
// whatever the order of start-up. A hook may be empty, so callers test it first.
StackHooks &GetStackHooks() {
    static StackHooks hooks;
    return hooks;
}

MemRef GetStackHeader() { return g_header; }
void SetStackHeader(MemRef header) { g_header = header; }
MemRef *GetStackHeaderRef() { return &g_header; }
MemRef GetCurrentCard() { return g_currentCard; }
uint16_t GetCurrentCardId() { return g_currentCardId; }
// GetCardId answers 0 for a null card, so passing 0 clears both values.
void SetCurrentCard(MemRef card) {
    g_currentCard = card;
    g_currentCardId = GetCardId(card);
}
uint16_t GetLastCardId() { return g_lastCardId; }
void SetLastCardId(uint16_t id) { g_lastCardId = id; }
uint16_t GetStackDepth() {
    if (!g_depth) g_depth = DefaultDepth();
    return g_depth;
}
uint16_t GetWorkingDepth() { return g_workingDepth ? g_workingDepth : GetStackDepth(); }
// Setting 0 drops the separate working depth, and GetWorkingDepth follows the stack's depth again.
void SetWorkingDepth(uint16_t depth) { g_workingDepth = depth == 24 ? 32 : depth; }
int16_t GetStackCardWidth() { return g_cardWidth; }
int16_t GetStackCardHeight() { return g_cardHeight; }
void SetStackCardSize(int16_t width, int16_t height, uint16_t depth) {
    g_cardWidth = width;
    g_cardHeight = height;
    g_depth = depth == 24 ? 32 : depth;
}
const char *GetStackDisplayName() { return g_displayName; }
void SetStackDisplayName(const char *name) {
    // strncpy writes no terminator when the name fills the space, so the last byte is set by hand:
    // a name of 70 bytes keeps its first 63.
    std::strncpy(g_displayName, name ? name : "", sizeof g_displayName - 1);
    g_displayName[sizeof g_displayName - 1] = 0;
}
bool IsStackFromFile() { return g_fromFile; }
void SetStackFromFile(bool fromFile) { g_fromFile = fromFile; }
uint16_t GetConvertedFlags() { return g_convertedFlags; }
void SetConvertedFlags(uint16_t flags) { g_convertedFlags = flags; }
bool IsStackChanged() { return g_changed; }
void SetStackChanged(bool changed) { g_changed = changed; }
StackSettings &GetStackSettings() { return g_settings; }
void SetFirstStackOfRun(bool first) { g_firstStackOfRun = first; }
void ResetWelcomeShown() { g_welcomeShown = false; }

uint16_t GetStackHeaderField(uint32_t offset) {
    // The field is two bytes, so both must lie inside the block. The 0 returned here looks the
    // same as a stored 0.
    if (!g_header || GetMemRefSize(g_header) < offset + 2) return 0;
    uint16_t value = ReadHost16(static_cast<uint8_t *>(LockMemRef(g_header)) + offset);
    UnlockMemRef(g_header);
    return value;
}

// Builds the header from the current size, depth and settings but does not install it; the caller
// stores the result in g_header. Returns 0 when memory fails.
MemRef NewStackHeader() {
    MemRef header = NewMemRef(kStackHeaderSize);
    if (!header) return 0;
    auto *h = static_cast<uint8_t *>(LockMemRef(header));
    uint16_t depth = GetStackDepth();
    WriteHost16(h + kStackVersionOffset, 5);
    WriteHost16(h + kStackNextCardIdOffset, 1);
    // Item ids start at 1 because FindItemInCard takes a stored id of 0 as a match for whatever id
    // is asked.
    WriteHost16(h + kStackNextItemIdOffset, 1);
    WriteHost16(h + kStackMadeByExperiencedOffset, Experienced() ? 1 : 0);
    WriteHost16(h + kStackDepthOffset, depth);
    WriteHost16(h + kStackCardWidthOffset, uint16_t(g_cardWidth));
    WriteHost16(h + kStackCardHeightOffset, uint16_t(g_cardHeight));
    WriteHost16(h + kStackBackdropModeOffset, g_settings.backdropMode);
    WriteHost16(h + kStackScreenFlagsOffset, g_settings.screenFlags);
    WriteHost16(h + kStackTimersAndLinksOffset, 1);
    // The setting is changed along with the header field so that the two agree.
    g_settings.timersAndLinks = 1;
    if (g_settings.showCardNumberKnown)
        WriteHost16(h + kStackShowCardNumberOffset, g_settings.showCardNumber);
    uint16_t flags = 0;
    if (g_settings.ignoreExtraClicks) flags |= kStackFlagIgnoreClicks;
    // Depths of 9 and more get the flag, so 16 and 32 do and 8 does not.
    if (depth >= 9 && !Experienced()) flags |= kStackFlagJpegBackgrounds;
    WriteHost16(h + kStackFlagsOffset, flags);
    // This must follow the showCardNumber write above, since it overrides that value for the first
    // stack. NewStack clears g_firstStackOfRun after the header is made.
    if (g_firstStackOfRun) {
        WriteHost16(h + kStackShowCardNumberOffset, 0);
        WriteHost16(h + kStackFirstStartOffset, 1);
    }
    UnlockMemRef(header);
    return header;
}

void DisposeStack() {
    // The leave action may ask for anything, a new stack included: a disposal already under way is not
    // begun again.
    if (g_disposing) return;
    g_disposing = true;
    if (g_header) {
        uint16_t leave = GetStackHeaderField(kStackLeaveActionOffset);
        // The action runs while the header, cards and table still exist, so it can use the stack
        // it is leaving.
        if (leave && GetStackHooks().runLeaveAction) GetStackHooks().runLeaveAction(leave);
        DisposeMemRef(g_header);
        g_header = 0;
    }
    // Counted after the leave action, which may have added or removed cards.
    uint16_t count = CountCards();
    for (uint16_t i = 1; i <= count; i++) DisposeCardBlock(GetCardHandle(i));
    // The table holds the handles, so it is emptied after the cards are freed. Its own block stays
    // for the next stack; ForgetCardTable frees that.
    SetMemRefSize(GetCardTable(), 0);
    // A card of the file kept elsewhere (by the undo record) is read before the file can go.
    ReadDeferredCardsNow();
    g_currentCard = 0;
    g_currentCardId = 0;
    // A change to the shown card's background goes with its card: nothing is left to store.
    ClearCardBackgroundChanges();
    if (GetStackHooks().forgetCardPictures) GetStackHooks().forgetCardPictures();
    g_disposing = false;
}

// Inserts a card after the current one and goes to it. With group set it becomes a member of the
// current card's background group; otherwise it has its own background, which erase clears at the
// end. Returns 0 when memory fails.
MemRef NewCard(bool erase, bool group) {
    StackHooks &hooks = GetStackHooks();
    if (hooks.pauseLaserdisc) hooks.pauseLaserdisc();
    MemRef current = g_currentCard;
    if (current) {
        // The current card's background is stored before the new card is shown in its place.
        if (hooks.storeCardBackground) hooks.storeCardBackground(current);
        g_lastCardId = g_currentCardId;
    }
    MemRef card = NewCardBlock(kCardHeaderSize + 2);
    if (!card) {
        Alert(2224);
        return 0;
    }
    // GetCardIndex counts from 1 and InsertCard from 0, so the index used unchanged means "right
    // after": with card 3 of 5 current, position 3 makes the new card number 4.
    uint16_t position = current ? GetCardIndex(current) : 0; // insert after it; at the start when none
    // GetCardIndex gives count + 1 for a card that is not in the table; the new card then goes at
    // the end.
    if (position > CountCards()) position = CountCards();
    // InsertCard has already shown the alert, so what remains is to free the block that no table
    // entry holds.
    if (InsertCard(card, position) != 0) {
        DisposeCardBlock(card);
        return 0;
    }
    uint8_t *p = GetCardPtr(card);
    uint16_t id = 1;
    if (g_header) {
        auto *h = static_cast<uint8_t *>(LockMemRef(g_header));
        id = ReadHost16(h + kStackNextCardIdOffset);
        WriteHost16(h + kStackNextCardIdOffset, uint16_t(id + 1));
        UnlockMemRef(g_header);
    }
    WriteHost16(p + kCardIdOffset, id);
    WriteHost32(p + kCardLengthOffset, kEmptyCardSize);
    WriteHost16(p + kCardMenuBarOffset, 1);
    // GetGroupMasterId gives a member's master and another card's own id. If current is card 7 in
    // the group of card 2, the new card gets 2, not 7, which keeps chains short. 0xFFFF stands for
    // no card to follow.
    WriteHost16(p + kCardMasterIdOffset, current ? GetGroupMasterId(current) : 0xFFFF);
    WriteHost16(p + kCardDepthOffset, GetStackDepth());
    WriteHost16(p + kCardWidthOffset, uint16_t(g_cardWidth));
    WriteHost16(p + kCardHeightOffset, uint16_t(g_cardHeight));
    if (!current) SetCurrentCard(card);
    SetStackChanged(true);
    if (group) {
        // A member shows its master's block, so no background is stored for it. This is also the
        // last use of p, which a resize of the card would make stale.
        WriteHost16(p + kCardBackgroundKindOffset, kBackgroundGroup);
    } else {
        if (!erase && hooks.useDefaultPalette) hooks.useDefaultPalette();
        if (hooks.storeCardBackground) hooks.storeCardBackground(card);
    }
    GoToCardPlainly(GetCardIndex(card));
    if (erase && hooks.eraseCard) hooks.eraseCard(card);
    // Tested for exactly 20, so the alert comes as the stack reaches that count and not for card
    // 21.
    if (!Experienced() && CountCards() == 20) Alert(2303);
    return card;
}

void NewStackBody() {
    StackHooks &hooks = GetStackHooks();
    if (g_currentCard && hooks.freeBackHistory) hooks.freeBackHistory();
    DisposeStack();
    // The header must be in place before NewCard, which takes the card id from it and raises the
    // counter. DisposeStack has cleared the current card, so the new card goes in at the start.
    g_header = NewStackHeader();
    if (hooks.disposeMovies) hooks.disposeMovies();
    NewCard(true, false);
    g_currentCardId = 1;
    if (hooks.useDefaultPalette) hooks.useDefaultPalette();
    GoToCardPlainly(1);
}

// Returns 1 when AskSaveChanges answers false, before this function has changed anything, and 0
// once the new stack is set up.
int NewStack(bool welcome, int16_t width, int16_t height, uint16_t depth) {
    if (!AskSaveChanges()) return 1;
    StackHooks &hooks = GetStackHooks();
    SaveLogoWorkspace();
    CloseStackResources(false);
    // All three values must be positive or none is used: 640, 480 and 0 keep the previous size and
    // depth. This comes before NewStackBody because the header and first card copy these values.
    if (width > 0 && height > 0 && depth > 0) SetStackCardSize(width, height, depth);
    SetWorkingDepth(GetStackDepth());
    NewStackBody();
    // The state is reset after NewStackBody because NewCard marks the stack as changed.
    SetStackChanged(false);
    SetStackFromFile(false);
    SetConvertedFlags(0);
    g_settings.autoSave = 0; // the new header's setting, not the last stack's
    SetStackMacFlag(false);
    ResetStackFormatState();
    if (hooks.emptyFontList) hooks.emptyFontList();
    if (g_header) {
        auto *h = static_cast<uint8_t *>(LockMemRef(g_header));
        // Bit 0 is added in the header and for the hook, while g_settings.screenFlags keeps its
        // value.
        uint16_t screenFlags = uint16_t(g_settings.screenFlags | 1);
        WriteHost16(h + kStackScreenFlagsOffset, screenFlags);
        if (g_settings.backdropMode == 2)
            WriteHost16(h + kStackBackdropColorOffset, g_settings.backdropColor);
        UnlockMemRef(g_header);
        if (hooks.applyScreenMode)
            hooks.applyScreenMode(g_settings.backdropMode, screenFlags, g_settings.backdropColor);
    }
    char untitled[64];
    if (LoadResString(2502, untitled, sizeof untitled) <= 0) std::strcpy(untitled, "Untitled");
    SetStackDisplayName(untitled);
    if (!g_welcomeShown && !Experienced() && welcome) {
        Alert(2280);
        g_welcomeShown = true;
    }
    g_firstStackOfRun = false;
    SetStackChanged(true);
    SetStackChanged(false);
    return 0;
}

uint32_t GetStackStatistics(StackStatistics *statistics) {
    StackStatistics s{};
    s.cards = CountCards();
    // cardBytes starts with the header, so two cards of 1000 and 3000 bytes give kStackHeaderSize
    // + 4000. Sizes are those of the blocks in memory.
    s.cardBytes = kStackHeaderSize;
    for (uint16_t i = 1; i <= s.cards; i++) {
        MemRef card = GetCardHandle(i);
        const uint8_t *p = GetCardPtr(card);
        uint32_t size = GetMemRefSize(card), at;
        s.cardBytes += size;
        // A card whose first item cannot be located still counts with its bytes, but adds no
        // items.
        if (!LocateFirstItem(p, size, FieldOrder::Memory, &at)) continue;
        ItemSpot spot;
        // Stops at the end mark or at the first damaged item, keeping what was counted so far.
        // Deleted flags are not looked at here, unlike in NextWalkItem.
        while (CheckItemAt(p, size, at, FieldOrder::Memory, &spot) == 1) {
            if (spot.kind == kItemKindButton) s.buttons++;
            if (spot.kind == kItemKindGraphic) s.graphics++;
            if (spot.kind == kItemKindText) s.texts++;
            at += spot.length;
        }
    }
    MemRef store = FindResFileRecord(GetStackResFile());
    if (store) s.resourceBytes = GetResourceAreaSize(store);
    if (statistics) *statistics = s;
    return s.cardBytes + s.resourceBytes;
}

void ResetStackModel() {
    // Must come first: it needs the card table to free the cards, and it reads deferred cards
    // before ReleaseStackSource lets their source go.
    DisposeStack();
    ForgetCardTable();
    ResetResourceStores();
    ReleaseStackSource();
    g_header = 0;
    g_lastCardId = 0;
    // With 0 the next GetStackDepth asks the display again. The hooks are not reset here and stay
    // registered.
    g_depth = 0;
    g_workingDepth = 0;
    g_cardWidth = 512;
    g_cardHeight = 384;
    g_displayName[0] = 0;
    g_fromFile = g_changed = false;
    g_welcomeShown = false;
    g_firstStackOfRun = true;
    g_convertedFlags = 0;
    g_settings = {1, 0, 0, 0, 0, 0, 0, false};
}
