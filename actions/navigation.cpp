// Card navigation. A move first leaves the current card (its leave action may run scripts that change the
// stack), then looks the target up again by id before arriving: a card deleted on the way, or a stack read
// in its place, is never reached through a reference taken before the move. When the target is gone the
// card that was current is shown again, else the first card.
#include "actions/navigation.h"

#include "actions/action_runner.h"
#include "actions/actions_hooks.h"
#include "actions/button_cycle.h"
#include "actions/card_history.h"
#include "core/alert.h"
#include "core/dialog_utils.h"
#include "core/files.h"
#include "core/localization.h"
#include "display/card_background.h"
#include "display/card_display.h"
#include "display/display_hooks.h"
#include "display/palette.h"
#include "display/screen_bitmap.h"
#include "platform/dialogs/dialogs.h"
#include "platform/window/message_queue.h"
#include "stack/card_operations.h"
#include "stack/model.h"
#include "stack/read_stack.h"
#include "stack/record_fields.h"
#include "stack/save_stack.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr UINT kCardNotFoundAlert = 2223, kNoMarkedCardAlert = 2242;
constexpr UINT kArriveCardLabel = 2030, kLeaveCardLabel = 2031, kArriveStackLabel = 2033;
constexpr UINT kCardNumberString = 2521, kUntitledString = 2502;
constexpr UINT kFindStackPrompt = 2413, kStackFilterString = 4070;
// Passed to LocateFile together with the "*.stk" pattern when another stack's file is looked for.
constexpr int kStackFileKind = 11;
// Tested only while the title counts cards, where a card carrying this bit gets no number.
constexpr uint16_t kCardFlagDeleted = 0x01;
constexpr uint16_t kPluginLeaveCard = 9, kPluginArriveCard = 10;
constexpr int kJumpEdit = 300;
// The edit field stops at 15 characters, so the text and its terminator fit the 17-byte buffer of
// the dialog. The 33 caps how much of a typed name is compared, whatever length the caller allows.
constexpr int kJumpTextMax = 16, kJumpEditLimit = 15, kMaxNameCompare = 33;
constexpr UINT kCommandBack = 200, kCommandReturn = 201, kCommandFirst = 202, kCommandPrevious = 203,
               kCommandNext = 204, kCommandLast = 205, kCommandJump = 206;
constexpr UINT EM_LIMITTEXT_MESSAGE = 0x00C5;

// 0 means no card is marked. The id alone is not enough to find the card: the file it belongs to
// is held in kMarkedCardSlot, and RememberMarkedCard sets both together.
uint16_t g_markedCardId = 0;
// Whether a return point exists is decided by this flag and not by the id, which is only read once
// the flag is set.
bool g_returnPointSet = false;
uint16_t g_returnCardId = 0;
// Whether the last title update had the card number switched on. UpdateFrameTitle needs it to
// rewrite the title once more after the setting is turned off.
bool g_titleShowedNumber = false;

HWND CardWindow() { return CurrentCardWindow(); }

// Reads a 16-bit header field in host order. A null card or a record shorter than the header gives
// 0, so the offset passed must lie inside the header.
uint16_t CardField(MemRef card, uint32_t offset) {
    if (!card || GetMemRefSize(card) < kCardHeaderSize) return 0;
    return ReadHost16(GetCardPtr(card) + offset);
}

// After leaving: the card of id becomes current, else the card that was current, else card 1.
void MakeCurrentAfterLeaving(uint16_t id, uint16_t previousId) {
    MemRef card = GetCardById(id);
    // An id of 0 stands for no previous card and is not looked up.
    if (!card && previousId) card = GetCardById(previousId);
    if (!card) card = GetCardHandle(1);
    SetCurrentCard(card);
}

void MoveToCardId(uint16_t id, uint16_t transition, uint16_t effect, uint16_t speed, bool push) {
    // Taken before LeaveCard, because the leave action may change which card is current and the
    // fallback must be the card the move started from.
    uint16_t previousId = GetCurrentCardId();
    LeaveCard(push);
    MakeCurrentAfterLeaving(id, previousId);
    ArriveAtCard(transition, effect, speed, false);
}

// Positions count from 1. A position without a card is dropped before anything is left. The
// position becomes an id here, so a leave action that deletes or reorders cards cannot make the
// move land on a neighbour.
void MoveToPosition(uint16_t position, uint16_t transition, uint16_t effect, uint16_t speed) {
    MemRef card = GetCardHandle(position);
    if (!card) return;
    MoveToCardId(GetCardId(card), transition, effect, speed, true);
}

// 0 stands for no usable position: no current card, or an index past the count. GoPrevCard then
// goes to the last card and GoNextCard to the first.
uint16_t CurrentPosition() {
    MemRef card = GetCardById(GetCurrentCardId());
    uint16_t position = card ? GetCardIndex(card) : 0;
    return position > CountCards() ? 0 : position;
}

// The slot names the open stack: with a stack file open, the same file as slot 1; with none, a slot that
// holds no file.
bool SlotIsOpenStack(int slot) {
    FileSlot *s = GetFileSlot(slot);
    if (!s) return false;
    if (IsStackFromFile()) return SameStackFile(s->path, GetFileSlot(kStackSlot)->path);
    return s->flag == 0 && s->path[0] == '\0';
}

void RealizeAppPaletteInCard() {
    HWND window = CardWindow();
    HPALETTE palette = GetAppPalette();
    if (!window || !palette) return;
    if (HDC dc = GetDC(window)) {
        // FALSE asks for the palette as a foreground palette, so RealizePalette may claim system
        // palette entries for it.
        SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
        ReleaseDC(window, dc);
    }
}

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
bool IsBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

INT_PTR JumpToCardProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        // lParam is the address of the caller's uint16_t, which receives the card id on OK. It
        // must stay valid while the dialog is open.
        SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
        SendDlgItemMessage(dialog, kJumpEdit, EM_LIMITTEXT_MESSAGE, kJumpEditLimit, 0);
        CenterWindowOnScreen(dialog);
        SetFocus(GetDlgItem(dialog, kJumpEdit));
        // FALSE keeps the dialog manager from moving the focus away from the edit field set just
        // above.
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            char text[kJumpTextMax + 1] = {};
            GetDlgItemText(dialog, kJumpEdit, text, sizeof text);
            MemRef card = FindCardByNumberOrName(text, CountCards(), kJumpTextMax);
            // An empty text closes the dialog without an alert: it finds no card, and 0 is handed
            // back.
            if (!card && text[0]) AlertFor(dialog, kCardNotFoundAlert);
            if (auto *found = reinterpret_cast<uint16_t *>(GetWindowLongPtr(dialog, GWLP_USERDATA)))
                *found = card ? GetCardId(card) : 0;
            // The dialog closes even when no card was found, so the caller has to test the id as
            // well as IDOK.
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

// ---- leaving and arriving

void SaveCurrentCardChanges() {
    const ActionHooks &hooks = GetActionHooks();
    // The background is stored only when it was edited; a card merely looked at keeps its stored picture.
    if (GetCardBackgroundChanges() & kCardBackgroundEdited) SaveCurrentCardBackground();
    // Runs whether or not the background was edited, since texts are kept apart from the picture.
    if (hooks.storeEditedTexts) hooks.storeEditedTexts();
}

void ReleaseCardItems() { DisposeItemList(); }

// The order matters. History is pushed while the card being left is still current, and the leave
// action runs before movies, sprites and text editing are ended. Saving follows, so it takes in
// what the action and the text editor changed, and the card's items are released only after that.
// Afterwards the caller must arrive at a card or redraw one.
void LeaveCard(bool pushHistory) {
    const ActionHooks &hooks = GetActionHooks();
    if (pushHistory) PushCardHistory();
    if (hooks.sendZepMessage) hooks.sendZepMessage(kPluginLeaveCard);
    EndButtonCycle(kPluginLeaveCard);
    // Looked up only now, after the plug-in message and the end of the button cycle, so the action
    // is that of the card current at this point.
    if (MemRef card = GetCardById(GetCurrentCardId()))
        RunEventAction(CardField(card, kCardLeaveActionOffset), 0, true, kLeaveCardLabel);
    if (hooks.stopMovies) hooks.stopMovies();
    if (hooks.disposeSpriteWorld) hooks.disposeSpriteWorld();
    if (hooks.stopFrameAnimations) hooks.stopFrameAnimations();
    if (hooks.closeCaptureWindow) hooks.closeCaptureWindow();
    if (hooks.endTextEditing) hooks.endTextEditing();
    SaveCurrentCardChanges();
    ReleaseCardItems();
    if (hooks.dropItemCursors) hooks.dropItemCursors();
}

// Expects the caller to have set the current card and left the old one; without a current card it
// takes the first. The card is shown and the title set before plug-ins and actions hear of the
// arrival, so they work on the new card. With stackJustOpened the stack's arrive action runs
// before the card's.
void ArriveAtCard(uint16_t transition, uint16_t effect, uint16_t speed, bool stackJustOpened) {
    const ActionHooks &hooks = GetActionHooks();
    MemRef card = GetCardById(GetCurrentCardId());
    if (!card) card = GetCardHandle(1);
    SetCurrentCard(card);
    // Cleared before the card is shown, so edits flagged for the previous card do not make the
    // next SaveCurrentCardChanges store this card's background.
    ClearCardBackgroundChanges();
    if (card) ShowCard(card, int16_t(transition), effect, speed, 1);
    if (hooks.drawFrameBorder) hooks.drawFrameBorder();
    UpdateFrameTitle(0);
    if (hooks.sendZepMessage) hooks.sendZepMessage(kPluginArriveCard);
    if (stackJustOpened && GetStackHeader())
        RunEventAction(GetStackHeaderField(kStackArriveActionOffset), 0, false, kArriveStackLabel);
    // The stack's arrive action may itself have moved on: the card's own is the one current now.
    if (MemRef now = GetCardById(GetCurrentCardId()))
        RunEventAction(CardField(now, kCardArriveActionOffset), 0, false, kArriveCardLabel);
    RealizeAppPaletteInCard();
    ReloadFillPatterns();
}

// ---- moves within the open stack

void GoToCard(uint16_t cardId, uint16_t transition, uint16_t effect, uint16_t speed) {
    if (!GetCardById(cardId)) {
        Alert(kCardNotFoundAlert);
        // After the alert the move still takes place, with the current card as its target: that
        // card is left and arrived at again, its actions included.
        cardId = GetCurrentCardId();
    }
    MoveToCardId(cardId, transition, effect, speed, true);
}

// The same move as GoToCard without the history push. GoBack relies on this, as a push would put
// back an entry it has just popped.
void GoToCardNoHistory(uint16_t cardId, uint16_t transition, uint16_t effect, uint16_t speed) {
    if (!GetCardById(cardId)) {
        Alert(kCardNotFoundAlert);
        cardId = GetCurrentCardId();
    }
    MoveToCardId(cardId, transition, effect, speed, false);
}

void GoFirstCard(uint16_t transition, uint16_t effect, uint16_t speed) {
    MoveToPosition(1, transition, effect, speed);
}

void GoLastCard(uint16_t transition, uint16_t effect, uint16_t speed) {
    MoveToPosition(CountCards(), transition, effect, speed);
}

void GoPrevCard(uint16_t transition, uint16_t effect, uint16_t speed) {
    uint16_t position = CurrentPosition();
    // With five cards, position 3 leads to 2, and positions 1 and 0 wrap to 5.
    MoveToPosition(position <= 1 ? CountCards() : uint16_t(position - 1), transition, effect, speed);
}

void GoNextCard(uint16_t transition, uint16_t effect, uint16_t speed) {
    uint16_t position = CurrentPosition();
    // With five cards, position 3 leads to 4, 5 wraps to 1, and an unknown position 0 also gives
    // 1.
    MoveToPosition(position >= CountCards() ? 1 : uint16_t(position + 1), transition, effect, speed);
}

void GoToSpecialCard(int16_t target, uint16_t transition, uint16_t effect, uint16_t speed) {
    switch (target) {
    case kTargetMarked: GoToMarkedCard(transition, effect, speed); break;
    case kTargetBack: GoBack(transition, effect, speed); break;
    case kTargetReturnPoint: ReturnToPreviousStack(transition, effect, speed); break;
    case kTargetPrevious: GoPrevCard(transition, effect, speed); break;
    case kTargetNext: GoNextCard(transition, effect, speed); break;
    // Any value that is not a special target is a card id. The cast restores ids above 32767:
    // 40000 arrives as -25536 and becomes 40000 again.
    default: GoToCard(uint16_t(target), transition, effect, speed); break;
    }
}

void GoToMarkedCard(uint16_t transition, uint16_t effect, uint16_t speed) {
    if (g_markedCardId == 0) {
        Alert(kNoMarkedCardAlert);
        return;
    }
    // The marked card may belong to another stack, so its slot is compared with the open one
    // first.
    GoToCardChecked(g_markedCardId, kMarkedCardSlot, transition, effect, speed, true);
}

void GoToCardChecked(uint16_t cardId, int slot, uint16_t transition, uint16_t effect, uint16_t speed,
                     bool pushHistory) {
    // A card of the open stack is reached by a plain move, without the save question or reading
    // the file again.
    if (SlotIsOpenStack(slot)) {
        if (pushHistory)
            GoToCard(cardId, transition, effect, speed);
        else
            GoToCardNoHistory(cardId, transition, effect, speed);
        return;
    }
    GoToOtherStack(slot, cardId, transition, effect, speed, pushHistory, false);
}

void ReturnToPreviousStack(uint16_t transition, uint16_t effect, uint16_t speed) {
    if (!g_returnPointSet) return;
    // There is no check for the open stack here, so the return point's file goes through
    // GoToOtherStack even when it is the one already open.
    GoToOtherStack(kReturnPointSlot, g_returnCardId, transition, effect, speed, true, false);
}

void GoBack(uint16_t transition, uint16_t effect, uint16_t speed) {
    uint16_t id = 0;
    bool otherStack = false;
    // The popped entry says whether its card lies in another stack; that stack's file is then
    // taken from kBackStackSlot. Neither branch pushes history.
    if (!PopCardHistory(&id, &otherStack)) return;
    if (otherStack)
        GoToOtherStack(kBackStackSlot, id, transition, effect, speed, false, false);
    else
        GoToCardNoHistory(id, transition, effect, speed);
}

int GoToOtherStack(int slot, uint16_t cardId, uint16_t transition, uint16_t effect, uint16_t speed,
                   bool pushHistory, bool lookBesideFirst) {
    const ActionHooks &hooks = GetActionHooks();
    if (!GetFileSlot(slot) || !GetFileSlot(kStackSlot)) return 0;
    // Asked before the card is left, so a refusal ends the move with the card still running and
    // shown.
    if (!AskSaveChanges()) return 0;
    // Done before LeaveCard releases the card's items, while the old card can still serve as the
    // start of the effect.
    if (effect && hooks.renderTransitionSource) hooks.renderTransitionSource();
    LeaveCard(pushHistory);
    // A null rectangle validates the whole client area, so no pending paint is handled for a card
    // whose items are gone.
    if (HWND card = CardWindow()) ValidateRect(card, nullptr);

    // The slot may be slot 1's own scratch: its record is taken before slot 1 changes.
    FileSlot wanted = *GetFileSlot(slot);
    // Slot 1's record is kept for two uses: it is put back when the file is not located, and
    // ReadStackInPlace receives it for the stack being replaced.
    FileSlot openStack = *GetFileSlot(kStackSlot);
    *GetFileSlot(kScratchSlot) = wanted;
    OpenFileRequest request{kFindStackPrompt, kStackFilterString, "*.stk", kScratchSlot, kStackFileKind};
    if (!LocateFile(&request, kStackSlot, lookBesideFirst)) {
        *GetFileSlot(kStackSlot) = openStack;
        // LeaveCard has already released the items, so the old card must be built again before
        // returning.
        RedrawCurrentCard(1);
        return 0;
    }
    bool kept = false;
    if (ReadStackInPlace(openStack, &kept) != kFileOk) {
        // The card is redrawn only if the read reports the old stack as kept; otherwise there is
        // no card here to go back to.
        if (kept) RedrawCurrentCard(1);
        return 0;
    }
    // Ids belong to the newly read stack, so the lookup has to come after the read. An id it does
    // not hold leads to the first card without an alert, as kTargetFirstOfStack does.
    MemRef target = int16_t(cardId) != kTargetFirstOfStack ? GetCardById(cardId) : 0;
    SetCurrentCard(target ? target : GetCardHandle(1));
    ArriveAtCard(transition, effect, speed, true);
    return 1;
}

// Rebuilds the current card in place: edits are saved, its items released and the card shown
// again. No history is pushed, and no leave or arrive action or plug-in message is sent from here.
void RedrawCurrentCard(int flag) {
    const ActionHooks &hooks = GetActionHooks();
    MemRef card = GetCardById(GetCurrentCardId());
    if (!card) return;
    SetCurrentCard(card);
    SaveCurrentCardChanges();
    if (hooks.stopMovies) hooks.stopMovies();
    if (hooks.disposeSpriteWorld) hooks.disposeSpriteWorld();
    if (hooks.closeCaptureWindow) hooks.closeCaptureWindow();
    ReleaseCardItems();
    ShowCard(card, int16_t(kDefaultTransition), 0, kDefaultSpeed, flag);
}

// ---- cards by number or name, and the dialog

MemRef FindCardByNumberOrName(const char *text, uint16_t cardCount, int maxLength) {
    if (!text) return 0;
    size_t length = std::strlen(text);
    // Both start true, so an empty text takes the digits branch, where the number stays 0 and no
    // card is found.
    bool digits = true, blanks = true;
    for (size_t i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9') digits = false;
        if (!IsBlank(text[i])) blanks = false;
    }
    if (digits) {
        // Leading zeros are read; a number past the count (however long) finds nothing.
        uint32_t number = 0;
        for (size_t i = 0; i < length; i++) {
            number = number * 10 + uint32_t(text[i] - '0');
            // Leaving as soon as the count is passed also prevents overflow: number is at most
            // 65535 before the next multiplication. With 12 cards "007" gives card 7, while "120"
            // stops at its third digit.
            if (number > cardCount) return 0;
        }
        return number >= 1 ? GetCardHandle(uint16_t(number)) : 0;
    }
    if (blanks) return 0;
    int take = maxLength < kMaxNameCompare ? maxLength : kMaxNameCompare;
    if (take < 0) take = 0;
    // A length-prefixed string: byte 0 holds the count and the characters follow, so "Intro" is
    // stored as 5 and then its five letters. One byte plus 33 characters fill the buffer exactly.
    uint8_t name[kMaxNameCompare + 1] = {};
    size_t count = length < size_t(take) ? length : size_t(take);
    name[0] = uint8_t(count);
    std::memcpy(name + 1, text, count);
    return GetCardByName(name);
}

void JumpToCardDialog(HWND parent) {
    uint16_t found = 0;
    INT_PTR result = DoDialogParam(parent, JumpToCardProc, "JUMP_TO_CARD", LPARAM(&found));
    // The move starts only after the dialog has closed. Cancel and a failed search both leave
    // found at 0, and nothing moves.
    if (result == IDOK && found) GoToCard(found, kDefaultTransition, 0, kDefaultSpeed);
}

// ---- the frame title

void MakeFrameTitle(char *title, int size) {
    if (!title || size <= 0) return;
    const char *name = GetStackDisplayName();
    char untitled[64] = {};
    // The placeholder name is used only for a stack that has neither a file nor a name.
    if (!IsStackFromFile() && (!name || !*name)) {
        LoadResString(kUntitledString, untitled, sizeof untitled);
        name = untitled;
    }
    std::snprintf(title, size_t(size), "%s", name ? name : "");
    MemRef current = GetCardById(GetCurrentCardId());
    if (!GetStackSettings().showCardNumber || !current) return;
    uint16_t number = 0, count = CountCards();
    // Counts the cards up to and including the current one, skipping deleted ones. With card 2
    // deleted, the card at position 4 is numbered 3.
    for (uint16_t i = 1; i <= count; i++) {
        MemRef card = GetCardHandle(i);
        if (!(CardField(card, kCardFlagsOffset) & kCardFlagDeleted)) number++;
        if (card == current) break;
    }
    // Happens when the current card and all before it are deleted; the title then keeps the name
    // alone.
    if (number == 0) return;
    char label[32] = {};
    LoadResString(kCardNumberString, label, sizeof label);
    // Replaces the second character, the dash of " - Card ", which is why the label must have at
    // least two characters.
    if (IsGroupedCard(current) && label[0] && label[1]) label[1] = '*';
    size_t used = std::strlen(title);
    // The first snprintf terminated the title within size, so at least one byte remains and a long
    // name merely cuts the number short.
    std::snprintf(title + used, size_t(size) - used, "%s%u", label, unsigned(number));
}

void UpdateFrameTitle(int force) {
    auto frameHook = GetActionHooks().frameWindow;
    HWND frame = frameHook ? frameHook() : nullptr;
    bool showNumber = GetStackSettings().showCardNumber != 0;
    bool wasShowing = g_titleShowedNumber;
    // Updated even when there is no frame window, so the next call compares with the latest
    // setting.
    g_titleShowedNumber = showNumber;
    if (!frame) return;
    char existing[8] = {};
    // Leaves an existing title alone when no number is or was shown and nothing forces a rewrite.
    // The small buffer only serves to learn whether the title is empty.
    if (!showNumber && !wasShowing && force == 0 && GetWindowText(frame, existing, sizeof existing) > 0)
        return;
    char title[256];
    MakeFrameTitle(title, sizeof title);
    SetWindowText(frame, title);
}

// ---- marked card and return point

uint16_t GetMarkedCardId() { return g_markedCardId; }

void RememberMarkedCard(uint16_t cardId) {
    g_markedCardId = cardId;
    FileSlot *slot = GetFileSlot(kMarkedCardSlot);
    if (!slot) return;
    if (IsStackFromFile()) {
        CopyFileSlot(kStackSlot, kMarkedCardSlot);
    } else {
        // An unsaved stack has no file to record. The cleared flag and path are what
        // SlotIsOpenStack looks for, so the marked card is still found while that stack stays open
        // without a file.
        slot->flag = 0;
        slot->path[0] = '\0';
        slot->name[0] = '\0';
    }
}

bool IsReturnPointSet() { return g_returnPointSet; }
uint16_t GetReturnPointCardId() { return g_returnCardId; }

void SetReturnPoint(uint16_t cardId) {
    g_returnCardId = cardId;
    CopyFileSlot(kStackSlot, kReturnPointSlot);
    g_returnPointSet = true;
}

// ---- commands and wiring

int DoNavigationCommand(HWND window, UINT id) {
    // A known id returns 1 even when no move follows, for instance Back with an empty history.
    switch (id) {
    case kCommandBack: GoBack(kDefaultTransition, 0, kDefaultSpeed); return 1;
    case kCommandReturn: ReturnToPreviousStack(kDefaultTransition, 0, kDefaultSpeed); return 1;
    case kCommandFirst: GoFirstCard(kDefaultTransition, 0, kDefaultSpeed); return 1;
    case kCommandPrevious: GoPrevCard(kDefaultTransition, 0, kDefaultSpeed); return 1;
    case kCommandNext: GoNextCard(kDefaultTransition, 0, kDefaultSpeed); return 1;
    case kCommandLast: GoLastCard(kDefaultTransition, 0, kDefaultSpeed); return 1;
    case kCommandJump: JumpToCardDialog(window); return 1;
    }
    return 0;
}

void InstallNavigation() {
    StackHooks &stack = GetStackHooks();
    stack.leaveCard = LeaveCard;
    stack.goToCard = [](uint16_t position, uint16_t transition, uint16_t effect, uint16_t speed,
                        bool stackJustOpened) {
        // Takes a position and not an id, and only arrives. Leaving the old card is the separate
        // leaveCard hook.
        SetCurrentCard(GetCardHandle(position));
        ArriveAtCard(transition, effect, speed, stackJustOpened);
    };
    stack.freeBackHistory = FreeCardHistory;
    stack.storeCurrentCardChanges = SaveCurrentCardChanges;
    stack.redrawCurrentCard = [] { RedrawCurrentCard(1); };
    // Forced, so the title is rewritten even when no card number is shown, as a changed stack name
    // needs.
    stack.refreshFrameTitle = [] { UpdateFrameTitle(1); };
    stack.runLeaveAction = [](uint16_t actionId) {
        char label[257] = {};
        LoadResString(2034, label, sizeof label);
        RunActionById(actionId, 0, true, label);
    };
}

// The file slots keep their contents, but the cleared id and flag stop GoToMarkedCard and
// ReturnToPreviousStack from using them.
void ResetNavigation() {
    FreeCardHistory();
    g_markedCardId = 0;
    g_returnPointSet = false;
    g_returnCardId = 0;
    g_titleShowedNumber = false;
}
