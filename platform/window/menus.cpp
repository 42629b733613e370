// Menus: the menu model (items with flags, command ids, Windows-1252 labels and popups) and its Qt view. A
// window's menu bar is rebuilt from the model when it is attached or redrawn after the model changed (a bar
// drawn again as it is keeps its Qt menus); a popup fills its Qt menu from
// the model each time it opens, right after the window procedure has had WM_INITMENUPOPUP to update it.
// Choosing an item posts WM_COMMAND with its id; closing the menu sends WM_MENUSELECT with 0xFFFF and no
// menu.
#include "platform/window/menus.h"

#include "platform/window/window_internal.h"

#include "platform/display.h"
#include "platform/text.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace win {
namespace {

// A non-null popup is what marks an item as a submenu for searching and drawing; its id then stays
// 0. The popup is held as a token, not owned by pointer, so it has to be looked up with FindMenu
// before use.
struct MenuItem {
    UINT flags = 0;
    UINT id = 0;
    std::string text;
    HMENU popup = nullptr;
};

struct MenuRecord {
    bool popup = false;
    std::vector<MenuItem> items;
};

// Keyed by the handle's numeric value. The records sit behind unique_ptr, so a MenuRecord pointer
// survives the adding of other menus, but a MenuItem pointer does not survive an insertion or
// removal in its own menu.
std::unordered_map<uintptr_t, std::unique_ptr<MenuRecord>> g_menus;
// Moves only forward, even when menus are destroyed, so a stale handle finds nothing instead of
// somebody else's new menu.
uintptr_t g_nextMenuToken = 0x20000;
uint64_t g_menuChanges = 1; // counts the changes made to any menu: a bar built since then shows the model

// Returns TRUE so that a mutator can end with it. A change to the model that skips this call
// leaves RebuildMenuBar believing that its bar is still current.
BOOL Changed() {
    g_menuChanges++;
    return TRUE;
}

// Handles are never dereferenced, only looked up, so null, destroyed and made-up ones all give
// nullptr here.
MenuRecord *FindMenu(HMENU menu) {
    auto it = g_menus.find(uintptr_t(menu));
    return it == g_menus.end() ? nullptr : it->second.get();
}

HMENU NewMenu(bool popup) {
    HMENU handle = HMENU(g_nextMenuToken);
    g_nextMenuToken += 4;
    auto record = std::make_unique<MenuRecord>();
    record->popup = popup;
    g_menus[uintptr_t(handle)] = std::move(record);
    return handle;
}

// Finds an item by position, or by command id searching popups depth first (as the host does).
MenuItem *FindItem(HMENU menu, UINT item, UINT flags, HMENU *owner = nullptr, size_t *index = nullptr) {
    MenuRecord *m = FindMenu(menu);
    if (!m) return nullptr;
    // A position counts within this menu alone; popups are not entered.
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return nullptr;
        if (owner) *owner = menu;
        if (index) *index = item;
        return &m->items[item];
    }
    // The first match in depth-first order wins: an id inside the popup at position 0 is found
    // before the same id at position 1 of this menu. Popup items and separators never match by id.
    // owner and index are written only on success, and name the menu that really holds the item.
    for (size_t i = 0; i < m->items.size(); i++) {
        MenuItem &it = m->items[i];
        if (it.popup) {
            if (MenuItem *found = FindItem(it.popup, item, flags, owner, index)) return found;
        } else if (!(it.flags & MF_SEPARATOR) && it.id == item) {
            if (owner) *owner = menu;
            if (index) *index = i;
            return &it;
        }
    }
    return nullptr;
}

MenuItem MakeItem(UINT flags, uintptr_t idOrPopup, const char *text) {
    MenuItem item;
    // Only the bits that describe an item are kept. Callers pass one flags word for both
    // addressing and state, and MF_BYPOSITION must not end up stored in the item.
    item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
    if (flags & MF_POPUP)
        item.popup = HMENU(idOrPopup);
    else
        item.id = UINT(idOrPopup);
    // A separator drops its text, and a null text leaves the label empty.
    if (text && !(flags & MF_SEPARATOR)) item.text = text;
    return item;
}

HMENU BuildFromTemplate(const std::vector<MenuTemplateItem> &items, bool popup) {
    HMENU menu = NewMenu(popup);
    for (const auto &t : items) {
        if (t.flags & MF_POPUP) {
            // The child menu is built first because AppendMenu refuses a popup whose handle is not
            // registered yet.
            HMENU sub = BuildFromTemplate(t.children, true);
            AppendMenu(menu, t.flags, uintptr_t(sub), t.text.c_str());
        } else {
            AppendMenu(menu, t.flags, t.id, t.text.c_str());
        }
    }
    return menu;
}

QString QtLabel(const std::string &text) { return QString::fromStdString(AnsiToUtf8(text)); }

void FillQtMenu(QMenu *qmenu, HWND window, HMENU menu);

// A Qt popup for one model popup: it asks the window procedure to update the model, then shows it.
QMenu *MakeQtPopup(QWidget *parent, HWND window, HMENU popup, int position, bool topLevel) {
    auto *qmenu = new QMenu(parent);
    QObject::connect(qmenu, &QMenu::aboutToShow, qmenu, [qmenu, window, popup, position]() {
        // The Qt menu can outlive the window or the model popup it was made for, so both are
        // checked when it opens.
        if (!IsWindow(window) || !FindMenu(popup)) return;
        SendMessage(window, WM_INITMENUPOPUP, WPARAM(popup), MAKELPARAM(position, 0));
        // The window procedure may have destroyed the window or the popup while it handled the
        // message, so both are checked again before the refill.
        if (IsWindow(window) && FindMenu(popup)) FillQtMenu(qmenu, window, popup);
    });
    // Only popups that hang directly from the bar announce the closing, so leaving a nested
    // submenu does not report the whole menu as closed. The WPARAM is 0xFFFF0000: item 0 in the
    // low word, 0xFFFF in the high word.
    if (topLevel)
        QObject::connect(qmenu, &QMenu::aboutToHide, qmenu, [window]() {
            if (IsWindow(window)) SendMessage(window, WM_MENUSELECT, WPARAM(MAKELPARAM(0, 0xFFFF)), 0);
        });
    return qmenu;
}

void AddQtAction(QWidget *target, HWND window, const MenuItem &item) {
    auto *action = new QAction(QtLabel(item.text), target);
    action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    // Must come before setChecked, since Qt ignores a check on an action that is not checkable.
    action->setCheckable((item.flags & MF_CHECKED) != 0);
    action->setChecked((item.flags & MF_CHECKED) != 0);
    action->setData(QVariant::fromValue(uint(item.id)));
    // The id is copied for the lambda because the MenuItem may be moved or erased before the user
    // clicks. The command is posted, so it is handled from the message loop and not inside Qt's
    // triggered signal.
    UINT id = item.id;
    QObject::connect(action, &QAction::triggered, action, [window, id]() {
        if (IsWindow(window)) PostMessage(window, WM_COMMAND, WPARAM(id), 0);
    });
    target->addAction(action);
}

void FillQtMenu(QMenu *qmenu, HWND window, HMENU menu) {
    // Qt returns the action list by value, so removing actions inside the loop does not disturb
    // it. Deletion is deferred with deleteLater, as this can run from the menu's own aboutToShow
    // signal.
    for (QAction *a : qmenu->actions()) {
        qmenu->removeAction(a);
        if (QMenu *sub = a->menu(); sub && sub->parent() == qmenu)
            sub->deleteLater(); // its action goes with it
        else if (a->parent() == qmenu)
            a->deleteLater();
    }
    MenuRecord *m = FindMenu(menu);
    if (!m) return;
    for (size_t i = 0; i < m->items.size(); i++) {
        const MenuItem &item = m->items[i];
        if (item.flags & MF_SEPARATOR)
            qmenu->addSeparator();
        else if (item.popup) {
            // A nested popup is left empty here and filled by its own aboutToShow handler. Its
            // position i is the model index, separators included.
            QMenu *sub = MakeQtPopup(qmenu, window, item.popup, int(i), false);
            sub->setTitle(QtLabel(item.text));
            sub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            qmenu->addMenu(sub);
        } else
            AddQtAction(qmenu, window, item);
    }
}

void DestroyMenuTree(HMENU menu) {
    MenuRecord *m = FindMenu(menu);
    if (!m) return;
    // The items are moved out and the record erased before the recursion, because erasing frees m.
    // A popup reached a second time is then no longer found, which ends that branch.
    std::vector<MenuItem> items = std::move(m->items);
    g_menus.erase(uintptr_t(menu));
    Changed();
    for (auto &item : items)
        if (item.popup) DestroyMenuTree(item.popup);
}

} // namespace

void RebuildMenuBar(WindowRecord *record) {
    if (!record->outer) return;
    // The bar is only hidden, with its stamps kept, so attaching the same unchanged menu again
    // just shows it.
    if (!record->menu) {
        if (record->menuBar) record->menuBar->hide();
        return;
    }
    // The change counter is shared by all menus, so an edit to any menu makes each bar rebuild at
    // its next call, even one whose own menu did not change.
    if (record->menuBar && record->menuBarShows == record->menu && record->menuBarBuiltAt == g_menuChanges) {
        ApplyGeometryToWidgets(record); // the bar already shows the menu as it is
        record->menuBar->show();
        return;
    }
    if (!record->menuBar) record->menuBar = new QMenuBar(GetWindowWidget(record->handle));
    record->menuBarShows = record->menu;
    record->menuBarBuiltAt = g_menuChanges;
    QMenuBar *bar = record->menuBar;
    bar->clear();
    // clear() takes away the actions but not the QMenu children of the bar; without this loop the
    // old popups would pile up with each rebuild.
    for (QObject *child : bar->children())
        if (auto *old = qobject_cast<QMenu *>(child)) old->deleteLater();
    MenuRecord *m = FindMenu(record->menu);
    HWND window = record->handle;
    for (size_t i = 0; m && i < m->items.size(); i++) {
        const MenuItem &item = m->items[i];
        // Separators are not drawn on the bar but still count in i, so WM_INITMENUPOPUP reports
        // model positions: with File, a separator and Edit, Edit reports 2.
        if (item.flags & MF_SEPARATOR) continue;
        if (item.popup) {
            QMenu *qmenu = MakeQtPopup(bar, window, item.popup, int(i), true);
            qmenu->setTitle(QtLabel(item.text));
            qmenu->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            FillQtMenu(qmenu, window, item.popup);
            bar->addMenu(qmenu);
        } else
            AddQtAction(bar, window, item);
    }
    ApplyGeometryToWidgets(record);
    bar->show();
}

// Windows may still hold handles after this; they no longer resolve, so GetMenu gives null for
// them. The token counter is not reset, so new menus cannot take over those handles.
void DestroyAllMenus() {
    g_menus.clear();
    Changed();
}

} // namespace win

using namespace win;

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL DestroyMenu(HMENU menu) {
    if (!FindMenu(menu)) return FALSE;
    // The menu is detached from the windows that show it before its records go; with a null menu,
    // RebuildMenuBar hides the bar.
    for (HWND w : AllWindows()) {
        WindowRecord *r = FindWindowRecord(w);
        if (r->menu == menu) {
            r->menu = nullptr;
            RebuildMenuBar(r);
        }
    }
    DestroyMenuTree(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) { return FindMenu(menu) != nullptr; }

HMENU LoadMenu(HINSTANCE module, const char *name) {
    std::vector<MenuTemplateItem> items;
    if (!LoadMenuTemplate(module, name, items)) return nullptr;
    return BuildFromTemplate(items, false);
}

BOOL AppendMenu(HMENU menu, UINT flags, uintptr_t idOrPopup, const char *text) {
    MenuRecord *m = FindMenu(menu);
    if (!m || ((flags & MF_POPUP) && !FindMenu(HMENU(idOrPopup)))) return FALSE;
    m->items.push_back(MakeItem(flags, idOrPopup, text));
    return Changed();
}

// The new item goes before the found one, in whichever popup holds it when searched by id. flags
// serves twice: MF_BYPOSITION says how to read item, the other bits describe the new entry.
BOOL InsertMenu(HMENU menu, UINT item, UINT flags, uintptr_t idOrPopup, const char *text) {
    MenuRecord *m = FindMenu(menu);
    if (!m || ((flags & MF_POPUP) && !FindMenu(HMENU(idOrPopup)))) return FALSE;
    HMENU owner = menu;
    size_t index = m->items.size();
    // With three items and position 7 nothing is found, and the new item goes in at index 3, the
    // end.
    if (!FindItem(menu, item, flags, &owner, &index)) {
        owner = menu;
        index = m->items.size(); // the host appends when the item is missing
    }
    auto &items = FindMenu(owner)->items;
    items.insert(items.begin() + long(index), MakeItem(flags, idOrPopup, text));
    return Changed();
}

// Replaces the item as a whole, so a check or grey state that flags does not repeat is lost. A
// popup the item had is detached and stays registered.
BOOL ModifyMenu(HMENU menu, UINT item, UINT flags, uintptr_t idOrPopup, const char *text) {
    MenuItem *found = FindItem(menu, item, flags);
    if (!found || ((flags & MF_POPUP) && !FindMenu(HMENU(idOrPopup)))) return FALSE;
    *found = MakeItem(flags, idOrPopup, text);
    return Changed();
}

BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) {
    HMENU owner;
    size_t index;
    if (!FindItem(menu, item, flags, &owner, &index)) return FALSE;
    auto &items = FindMenu(owner)->items;
    items.erase(items.begin() + long(index));
    return Changed();
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) {
    HMENU owner;
    size_t index;
    MenuItem *found = FindItem(menu, item, flags, &owner, &index);
    if (!found) return FALSE;
    // Saved before the erase, since found points into the vector that is about to shift.
    HMENU popup = found->popup;
    auto &items = FindMenu(owner)->items;
    items.erase(items.begin() + long(index));
    if (popup) DestroyMenuTree(popup);
    return Changed();
}

int GetMenuItemCount(HMENU menu) {
    MenuRecord *m = FindMenu(menu);
    return m ? int(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    MenuItem *item = position < 0 ? nullptr : FindItem(menu, UINT(position), MF_BYPOSITION);
    if (!item || item->popup) return 0xFFFFFFFF;
    return item->id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    MenuItem *item = position < 0 ? nullptr : FindItem(menu, UINT(position), MF_BYPOSITION);
    return item ? item->popup : nullptr;
}

int GetMenuString(HMENU menu, UINT item, char *buffer, int size, UINT flags) {
    MenuItem *found = FindItem(menu, item, flags);
    if (!found) return 0;
    // Without a usable buffer the result is the full length, not counting the terminator, so a
    // caller can measure first. Otherwise the text is cut to fit: "&Restore" with size 5 gives
    // "&Res" and returns 4.
    if (!buffer || size <= 0) return int(found->text.size());
    int n = std::min<int>(int(found->text.size()), size - 1);
    std::memcpy(buffer, found->text.data(), size_t(n));
    buffer[n] = 0;
    return n;
}

BOOL SetMenuItemText(HMENU menu, UINT item, UINT flags, const char *text) {
    MenuItem *found = FindItem(menu, item, flags);
    if (!found || (found->flags & MF_SEPARATOR)) return FALSE;
    found->text = text ? text : "";
    return Changed();
}

int EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuItem *found = FindItem(menu, item, flags);
    if (!found) return -1;
    UINT before = found->flags;
    int previous = int(before & (MF_GRAYED | MF_DISABLED));
    // Both bits are replaced together, so passing neither (MF_ENABLED is 0) enables the item.
    found->flags = (before & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    if (found->flags != before) Changed(); // an unchanged item keeps the menu bar as it is
    return previous;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuItem *found = FindItem(menu, item, flags);
    if (!found) return DWORD(-1);
    UINT before = found->flags;
    DWORD previous = before & MF_CHECKED;
    found->flags = (before & ~MF_CHECKED) | (flags & MF_CHECKED);
    if (found->flags != before) Changed();
    return previous;
}

// For a popup, the item count sits from bit 8 upwards: three items add 0x300 to the state bits and
// MF_POPUP.
UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    MenuItem *found = FindItem(menu, item, flags);
    if (!found) return 0xFFFFFFFF;
    UINT state = found->flags & ~MF_POPUP;
    if (found->popup) state |= MF_POPUP | (UINT(GetMenuItemCount(found->popup)) << 8);
    return state;
}

BOOL SetMenu(HWND window, HMENU menu) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r || !IsTopLevel(r) || (menu && !FindMenu(menu))) return FALSE;
    // Set before the calls below, which work from the record; RebuildMenuBar reads the new menu
    // from it. The previous menu is only detached, and its owner still has to destroy it.
    r->menu = menu;
    // The window keeps its size; its client area gives up or takes back the menu bar's strip.
    int oldW = r->clientWidth, oldH = r->clientHeight;
    // The outer size is the fixed quantity: a 400 by 300 window with a bar height of 20 gets a 400
    // by 280 client area.
    int width = r->rect.right - r->rect.left, height = r->rect.bottom - r->rect.top - MenuBarHeightOf(r);
    ResizeFramebuffer(r, width, height);
    RebuildMenuBar(r);
    ApplyGeometryToWidgets(r);
    // The window hears of a new size only when the client area really changed. The record is not
    // touched after SendMessage, since the window procedure may destroy the window.
    if (oldW != r->clientWidth || oldH != r->clientHeight) {
        SendMessage(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r->clientWidth, r->clientHeight));
        InvalidateRect(window, nullptr, TRUE);
    }
    return TRUE;
}

HMENU GetMenu(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    return r && FindMenu(r->menu) ? r->menu : nullptr;
}

// Edits to the model do not reach the widget by themselves: after changing items of the bar
// itself, call this. Popups need no such call, as they refill on opening.
BOOL DrawMenuBar(HWND window) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return FALSE;
    RebuildMenuBar(r);
    return TRUE;
}

HMENU GetSystemMenu(HWND window, BOOL revert) {
    WindowRecord *r = FindWindowRecord(window);
    if (!r) return nullptr;
    // Reverting only drops the current menu and returns null; the next call without revert builds
    // the standard one. If there was none to drop, the call goes on and builds it now.
    if (revert && r->systemMenu) {
        DestroyMenuTree(r->systemMenu);
        r->systemMenu = nullptr;
        return nullptr;
    }
    // The second test catches a handle whose menu was destroyed elsewhere, as DestroyAllMenus
    // does.
    if (!r->systemMenu || !FindMenu(r->systemMenu)) {
        HMENU m = NewMenu(true);
        AppendMenu(m, 0, SC_RESTORE, "&Restore");
        AppendMenu(m, 0, SC_MOVE, "&Move");
        AppendMenu(m, 0, SC_SIZE, "&Size");
        AppendMenu(m, 0, SC_MINIMIZE, "Mi&nimize");
        AppendMenu(m, 0, SC_MAXIMIZE, "Ma&ximize");
        AppendMenu(m, MF_SEPARATOR, 0, nullptr);
        AppendMenu(m, 0, SC_CLOSE, "&Close\tAlt+F4");
        if ((r = FindWindowRecord(window))) r->systemMenu = m;
    }
    return r ? r->systemMenu : nullptr;
}
