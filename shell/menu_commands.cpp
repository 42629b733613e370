// Menus and command dispatch. A command runs in three stages: the pre-steps (media and animations stopped for
// the commands that change the picture, text editing ended unless the command keeps it, a zoomed view back
// to 100% before the commands that leave the card), the handler of its id, then the Extras runner. A command
// whose service is not built yet has its menu item greyed and does nothing from its key either.
#include "shell/menu_commands.h"

#include "actions/navigation.h"
#include "core/localization.h"
#include "platform/resources.h"
#include "shell/app_state.h"
#include "shell/commands.h"
#include "shell/frame_window.h"
#include "shell/text_menu.h"
#include "stack/read_stack.h"
#include "stack/record_fields.h"
#include "stack/save_stack.h"
#include "stack/stack_format.h"

#include <cstring>
#include <string>

namespace {

// Starts with no service connected. A caller here tests a pointer before using it, except
// ExecuteMenuCommand, which relies on the test IsCommandEnabled has already made.
MenuCommandHooks g_hooks;
// True only while ToggleMenuBar is inside SetMenu. The flag is shared by the whole program, so
// whoever sets it has to put the old value back.
bool g_menuBarChanging = false;

constexpr UINT kZoom100 = 355; // the zoom factors' commands run from 355 (100%)
constexpr UINT kFirstExtra = 450, kLastExtra = 499;
constexpr UINT kPrintLabel = 2025, kPrintTextLabel = 2026, kPresentationLabel = 4186;
constexpr UINT kHideObjectsLabel = 4023, kTextObjectName = 4046, kScaleRotateLabel = 4158;
constexpr UINT kCutLabel = 4014, kCopyLabel = 4015, kClearLabel = 4016, kCutNamed = 4017, kCopyNamed = 4018,
               kClearNamed = 4019, kPasteLabel = 4020, kPasteNamed = 4021;
constexpr int kMenuLabelSize = 256, kFirstLabelSize = 81; // up to 80 characters of a popup's first label

// The commands that change the picture: media, animations and sprites stop first.
bool StopsMediaFirst(UINT id) {
    switch (id) {
    case 301:
    case 303:
    case 306:
    case 307:
    case 308:
    case 311: return true;
    }
    return false;
}

bool IsStackOpen() { return GetOpenStack() != 0; }

// The buffer is emptied before the load, so a load that writes nothing leaves "". Callers test
// label[0] for that, and RelabelItem then keeps the item's old text.
void LoadLabel(UINT id, char *buffer, int size) {
    buffer[0] = 0;
    LoadResString(id, buffer, size);
}

// Relabels an item by command, keeping its state; a missing string leaves the label as it is.
void RelabelItem(HMENU menu, UINT id, const char *label) {
    if (label && *label) SetMenuItemText(menu, id, MF_BYCOMMAND, label);
}

void EnableItem(HMENU menu, UINT id, bool enabled) {
    EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// Rewrites the system menu's Maximize item as the presentation-mode label. With no label string
// the menu is left untouched, so the item never ends up blank.
void UpdateSystemMenu(HMENU menu) {
    char label[kMenuLabelSize];
    LoadLabel(kPresentationLabel, label, sizeof label);
    if (!label[0]) return;
    // ModifyMenu replaces the item's id as well as its text and state. SC_MAXIMIZE is passed again
    // as the new id so that the next line, and the next opening of the menu, still find the item
    // by command.
    ModifyMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND | MF_STRING | MF_GRAYED, SC_MAXIMIZE, label);
    CheckMenuItem(menu, SC_MAXIMIZE, MF_BYCOMMAND | MF_UNCHECKED);
}

void UpdateFileMenu(HMENU menu) {
    char label[kMenuLabelSize];
    bool textActive = g_hooks.isTextObjectActive && g_hooks.isTextObjectActive();
    LoadLabel(textActive ? kPrintTextLabel : kPrintLabel, label, sizeof label);
    RelabelItem(menu, kCmdPrint, label);
    // GetMenuState answers 0xFFFFFFFF for an id the menu does not hold, and such ids are skipped.
    // That lets one list serve a File menu lacking some of them, for instance one to which
    // LoadFrameMenu added no presentation item.
    for (UINT id : {kCmdNewStack, kCmdOpenStack, kCmdSaveStack, kCmdSaveStackAs, kCmdExportScreen,
                    kCmdPageSetup, kCmdPrint, kCmdSlideShow, kCmdExit, kCmdPresentationMode})
        if (GetMenuState(menu, id, MF_BYCOMMAND) != 0xFFFFFFFF) EnableItem(menu, id, IsCommandEnabled(id));
    // Modes 2 and 3 both count as presentation mode and tick the item; mode 0 clears the tick.
    CheckMenuItem(menu, kCmdPresentationMode, MF_BYCOMMAND | (GetScreenMode() ? MF_CHECKED : MF_UNCHECKED));
}

void UpdateEditMenu(HMENU menu) {
    // The player has no floating picture, paint selection or undo record: nothing to cut but text.
    bool pictureSelection = false;
    // Greyed directly and not through IsCommandEnabled, which answers true for Undo because its
    // key counts as handled.
    EnableItem(menu, kCmdUndo, false);
    char name[kMenuLabelSize] = "";
    bool textActive = g_hooks.isTextObjectActive && g_hooks.isTextObjectActive();
    // The name is loaded only for an active text object with a selection. An empty name is what
    // later selects the plain labels and greys Cut, Copy and Clear.
    if (textActive && g_hooks.textObjectHasSelection && g_hooks.textObjectHasSelection())
        LoadLabel(kTextObjectName, name, sizeof name);
    char label[kMenuLabelSize];
    // Each row gives a command, its plain label, its label in front of a name, and the key text.
    // The named form is joined from three parts: a label "Cut " with the name "Text" would give
    // "Cut Text", a tab and "Ctrl+X". The plain label is used exactly as loaded, so nothing is
    // appended to it.
    const struct {
        UINT id, plain, named;
        const char *key;
    } items[] = {{kCmdCut, kCutLabel, kCutNamed, "\tCtrl+X"},
                 {kCmdCopy, kCopyLabel, kCopyNamed, "\tCtrl+C"},
                 {kCmdClear, kClearLabel, kClearNamed, "\tDel"}};
    for (const auto &item : items) {
        bool named = name[0] && !pictureSelection;
        LoadLabel(named ? item.named : item.plain, label, sizeof label);
        if (named && label[0]) {
            std::string text = std::string(label) + name + item.key;
            RelabelItem(menu, item.id, text.c_str());
        } else
            RelabelItem(menu, item.id, label);
        // Without a named selection this takes pictureSelection, which is false, so the item is
        // greyed even when the clipboard service is connected.
        EnableItem(menu, item.id, named ? g_hooks.textClipboardCommand != nullptr : pictureSelection);
    }
    // Paste names what it would take: "Paste " and the clipboard's name; with nothing to take the plain
    // label.
    char pasteName[kMenuLabelSize] = "";
    // The paste service is tested before the clipboard is asked, so Paste is not offered when no
    // command could carry it out. A true answer with an empty name is valid and gives the label
    // followed directly by the key text.
    bool canPaste = g_hooks.pasteBitmap && g_hooks.canPaste && g_hooks.canPaste(pasteName, sizeof pasteName);
    LoadLabel(canPaste ? kPasteNamed : kPasteLabel, label, sizeof label);
    if (canPaste && label[0]) {
        std::string text = std::string(label) + pasteName + "\tCtrl+V";
        RelabelItem(menu, kCmdPaste, text.c_str());
    } else
        RelabelItem(menu, kCmdPaste, label);
    EnableItem(menu, kCmdPaste, canPaste);
    EnableItem(menu, 160, false);
    EnableItem(menu, 161, false);
    LoadLabel(kScaleRotateLabel, label, sizeof label);
    RelabelItem(menu, 162, label);
    EnableItem(menu, 367, pictureSelection);
}

void UpdateObjectsMenu(HMENU menu) {
    char label[kMenuLabelSize];
    LoadLabel(kHideObjectsLabel, label, sizeof label);
    RelabelItem(menu, 364, label);
    for (UINT id : {352u, 353u, 354u}) CheckMenuItem(menu, id, MF_BYCOMMAND | MF_UNCHECKED);
}

} // namespace

// Hands out the table itself, not a copy: an assignment through the reference takes effect at the
// next command or menu opening.
MenuCommandHooks &GetMenuCommandHooks() { return g_hooks; }

// Called for its effect as much as its answer: an id that is not listed, and is outside the text
// menu's range, clears the active text object at once. Asking about a command therefore already
// ends text editing, so this must not be used as a plain query.
int IsCommandKeepingText(UINT id) {
    switch (id) {
    case 104:
    case 105:
    case 108:
    case 109:
    case 150:
    case 151:
    case 152:
    case 153:
    case 154:
    case 311:
    case 359:
    case 360:
    case 400:
    case 600: return 0;
    }
    if (id >= kFirstTextMenuCommand && id <= kLastTextMenuCommand) return 0;
    if (g_hooks.clearActiveTextObject) g_hooks.clearActiveTextObject();
    return 1;
}

// With no zoom service the factor counts as 1 and nothing happens. At factor 2, command 204 is in
// the list, so setZoom gets 355, *grab becomes false and the result is 1; command 105 is not
// listed and keeps both the zoom and the grab. The grab pointer may be null.
int LeaveZoomForCommand(UINT id, bool *grab) {
    static const UINT kLeavesZoom[] = {100, 101, 104, 106, 155, 500, 501, 502, 157, 158, 159, 200,
                                       201, 202, 203, 204, 205, 206, 207, 306, 307, 308, 310, 311};
    int factor = g_hooks.zoomFactor ? g_hooks.zoomFactor() : 1;
    if (factor == 1) return 0;
    for (UINT leaving : kLeavesZoom)
        if (leaving == id) {
            if (g_hooks.setZoom) g_hooks.setZoom(kZoom100);
            if (grab) *grab = false;
            return 1;
        }
    return 0;
}

// The two pre-steps are independent. Command 306 stops media and also ends text editing, while 311
// stops media but leaves the text object active. The window argument is not used.
void PrepareMenuCommand(HWND, UINT id) {
    if (StopsMediaFirst(id)) {
        if (g_hooks.closeCaptureWindow) g_hooks.closeCaptureWindow();
        if (g_hooks.stopMovies) g_hooks.stopMovies();
        if (g_hooks.stopFrameAnimations) g_hooks.stopFrameAnimations();
        if (g_hooks.disposeSpriteWorld) g_hooks.disposeSpriteWorld();
    }
    IsCommandKeepingText(id);
}

// Serves both the menus, for greying, and ExecuteMenuCommand, as the guard before a hook is
// called. A new command needs a case here as well as a handler there, because an id without one is
// refused.
bool IsCommandEnabled(UINT id) {
    switch (id) {
    case kCmdOpenStack:
    case kCmdExit: return true;
    case kCmdSaveStack:
    case kCmdSaveStackAs: return IsStackOpen();
    case kCmdPresentationMode: return IsStackOpen();
    case kCmdExportScreen: return g_hooks.exportScreen != nullptr;
    case kCmdPageSetup:
    case kCmdPrint:
    case kCmdSlideShow: return g_hooks.doPrintCommand != nullptr;
    case kCmdUndo: return true; // reported as handled, does nothing
    // Looser than the Edit menu, which also wants a selection. The key can therefore reach the
    // hook with nothing selected. Paste differs in the same way: its key does not ask canPaste.
    case kCmdCut:
    case kCmdCopy:
    case kCmdClear: return g_hooks.textClipboardCommand != nullptr;
    case kCmdPaste: return g_hooks.pasteBitmap != nullptr;
    case kCmdPreviousStack: return IsStackOpen() && IsReturnPointSet();
    case kCmdBack:
    case kCmdFirstCard:
    case kCmdPreviousCard:
    case kCmdNextCard:
    case kCmdLastCard:
    case kCmdJumpToCard: return IsStackOpen();
    case kCmdFindText: return g_hooks.findTextCommand != nullptr;
    case kCmdAbout: return g_hooks.showAbout != nullptr;
    case kCmdPreferences: return g_hooks.showPreferences != nullptr;
    case kCmdHelpTopics:
    case kCmdHelpSearch:
    case kCmdHelpIndex:
    case kCmdWebPage: return g_hooks.helpCommand != nullptr;
    }
    return false; // New Stack and every id without a handler in the player
}

int ExecuteMenuCommand(HWND window, UINT id, int fromKeyboard) {
    // A key whose command's service is not built does what its greyed item does: nothing.
    if (id != kCmdUndo && id != kCmdPreviousStack && !IsCommandEnabled(id)) return 0;
    // The hooks are called below without a null test because the guard above has let through only
    // ids whose hook is set. A case that bypasses the guard must do its own checking.
    switch (id) {
    case kCmdOpenStack: OpenStackCommand(true); return 1;
    case kCmdSaveStack: SaveStackCommand(); return 1;
    case kCmdSaveStackAs: SaveStackAs(); return 1;
    case kCmdExportScreen: g_hooks.exportScreen(window); return 1;
    case kCmdPageSetup:
    case kCmdPrint:
    case kCmdSlideShow: g_hooks.doPrintCommand(window, id); return 1;
    // Posted, not sent, so this command returns before the frame starts to close and its windows
    // are destroyed.
    case kCmdExit: PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0); return 1;
    case kCmdUndo: return 1; // the player keeps no undo: handled, nothing happens
    case kCmdCut:
    case kCmdCopy:
    case kCmdClear: g_hooks.textClipboardCommand(id); return 1;
    case kCmdPaste: g_hooks.pasteBitmap(window); return 1;
    case kCmdBack:
    case kCmdPreviousStack:
    case kCmdFirstCard:
    case kCmdPreviousCard:
    case kCmdNextCard:
    case kCmdLastCard:
    // The stack is tested again because Previous Stack passes the guard above unchecked. With a
    // stack open but no return point set, it still reaches DoNavigationCommand, which then decides
    // the result.
    case kCmdJumpToCard: return IsStackOpen() ? DoNavigationCommand(window, id) : 0;
    case kCmdFindText: g_hooks.findTextCommand(window, fromKeyboard != 0); return 1;
    case kCmdAbout: g_hooks.showAbout(window); return 1;
    case kCmdPreferences: g_hooks.showPreferences(window); return 1;
    case kCmdHelpTopics: g_hooks.helpCommand(window, 0); return 1;
    case kCmdHelpSearch: g_hooks.helpCommand(window, 3); return 1;
    case kCmdHelpIndex: g_hooks.helpCommand(window, 2); return 1;
    case kCmdWebPage: g_hooks.helpCommand(window, 656); return 1;
    case kCmdPresentationMode: OnFrameSysCommand(GetFrameWindow(), SC_MAXIMIZE, 0); return 1;
    }
    return 0;
}

int RunExtraCommand(HWND, UINT id) {
    if (id < kFirstExtra || id > kLastExtra) return 0;
    return 0; // the player's Extras table stays empty
}

// The order matters: media and text editing end first, then the zoom returns to 100%, and only
// then does the handler run, so it works on an unzoomed view. A code of 1 is the notification of
// an accelerator and is passed on as "from the keyboard".
int DoMenuCommand(HWND window, UINT id, UINT code, bool *zoomGrab) {
    PrepareMenuCommand(GetCardWindow(), id);
    LeaveZoomForCommand(id, zoomGrab);
    if (ExecuteMenuCommand(window, id, code == 1)) return 1;
    return RunExtraCommand(window, id);
}

// Blank means nothing but spaces and digits: null, "" and " 12" give 1, while "1a" gives 0.
int IsBlankMenuText(const char *text) {
    for (const char *p = text ? text : ""; *p; p++)
        if (*p != ' ' && (*p < '0' || *p > '9')) return 0;
    return 1;
}

void InitMenuPopup(HWND frame, HMENU popup, int position, int systemMenu) {
    // The tools palette and the Colors popup open over menus whose first label is empty; the player
    // reaches neither from a menu.
    char first[kFirstLabelSize] = "";
    GetMenuString(popup, 0, first, sizeof first, MF_BYPOSITION);
    if (IsBlankMenuText(first)) return;
    UpdateMenuPopup(frame, position, popup, systemMenu);
}

void OnMenuSelect(HWND frame, UINT, HMENU) { DrawFrameBorder(frame); }

// The system menu is dealt with first, since position is then not an index into the menu bar.
// Otherwise position picks the updater, and popups without a case stay as they are.
void UpdateMenuPopup(HWND frame, int position, HMENU popup, int systemMenu) {
    if (systemMenu) {
        UpdateSystemMenu(popup);
        return;
    }
    HMENU bar = GetMenu(frame);
    switch (position) {
    case 0: UpdateFileMenu(popup); break;
    case 1:
        // Position alone is not enough here: the popup must really be the second one of the
        // frame's bar. With the bar switched off there is nothing to compare with, and the popup
        // is left alone.
        if (bar && GetSubMenu(bar, 1) == popup) UpdateEditMenu(popup);
        break;
    case 2: EnableItem(popup, kCmdPreviousStack, IsCommandEnabled(kCmdPreviousStack)); break;
    case 4:
        EnableItem(popup, 304, false); // the player selects no item to name
        EnableItem(popup, 305, false);
        break;
    case 7: UpdateObjectsMenu(popup); break;
    case 8: UpdateTextMenu(popup); break;
    }
}

// Gives null when the menu resource is missing, and the menu without the extra item when its label
// is. The caller owns the result until it is set on a frame; ToggleMenuBar destroys it after
// taking it off again.
HMENU LoadFrameMenu() {
    HMENU menu = LoadMenuResource("QL");
    HMENU file = menu ? GetSubMenu(menu, 0) : nullptr;
    if (!file) return menu;
    char label[kMenuLabelSize];
    LoadLabel(kPresentationLabel, label, sizeof label);
    if (!label[0]) return menu;
    std::string text = std::string(label) + "\tF11";
    // Before Exit when the menu ends with it, after a separator
    int count = GetMenuItemCount(file);
    // With nine items ending in Exit, at is 8: the new item goes to 8, the separator to 9, and
    // Exit moves to 10. Without Exit at the end, at equals the count and the item is appended with
    // no separator.
    bool endsWithExit = count > 0 && GetMenuItemID(file, count - 1) == kCmdExit;
    UINT at = endsWithExit ? UINT(count - 1) : UINT(count);
    InsertMenu(file, at, MF_BYPOSITION | MF_STRING, kCmdPresentationMode, text.c_str());
    if (endsWithExit) InsertMenu(file, at + 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    return menu;
}

// Returning the old value lets a caller restore it instead of clearing it, so nested changes do
// not end the outer one early.
bool SetMenuBarChanging(bool changing) {
    bool old = g_menuBarChanging;
    g_menuBarChanging = changing;
    return old;
}

bool IsMenuBarChanging() { return g_menuBarChanging; }

// Gives 1 when the bar was removed or a new one set, and 0 when the menu could not be loaded.
// Switching the bar on loads a fresh menu, so changes made to the earlier one are not carried
// over.
int ToggleMenuBar(HWND frame) {
    int result;
    if (HMENU menu = GetMenu(frame)) {
        bool old = SetMenuBarChanging(true);
        SetMenu(frame, nullptr);
        SetMenuBarChanging(old);
        // SetMenu does not destroy the menu it replaces, so it is freed here, and only after the
        // frame has let go of it.
        DestroyMenu(menu);
        result = 1;
    } else {
        HMENU loaded = LoadFrameMenu();
        bool old = SetMenuBarChanging(true);
        if (loaded) SetMenu(frame, loaded);
        SetMenuBarChanging(old);
        result = loaded != nullptr;
    }
    DrawMenuBar(frame);
    // The bar takes height from the frame, so a windowed frame is placed anew. In presentation
    // mode this is skipped.
    if (GetScreenMode() == 0) RecenterFrame();
    return result;
}

// Does nothing for a null stack, a block shorter than the stack header, or a locked stack. The
// size is checked before the lock field is read, and the block is unlocked before the toggle,
// which can send window messages.
void ToggleMenuBarIfAllowed(MemRef stack) {
    if (!stack || GetMemRefSize(stack) < kStackHeaderSize) return;
    bool locked = ReadHost16(static_cast<const uint8_t *>(LockMemRef(stack)) + kStackLockedOffset) != 0;
    UnlockMemRef(stack);
    if (locked) return;
    ToggleMenuBar(GetFrameWindow());
    RedrawMenuBar(GetFrameWindow());
}

void RedrawMenuBar(HWND window) {
    if (GetMenu(window)) DrawMenuBar(window);
}
