// Dialog windows and their controls. A dialog is a window of class "#32770" whose procedure offers every
// message to the dialog procedure first. Each control is a child window of a control class ("Button",
// "Static", "Edit", "ListBox", "ComboBox", "ScrollBar", "QLUserArea") that shows a Qt widget filling its
// client area; the widget's signals become WM_COMMAND (or WM_HSCROLL / WM_VSCROLL) posted to the dialog, and
// Enter, Escape and Tab typed into a widget are posted as key messages, which IsDialogMessage turns into the
// default button, Cancel and the next control. A custom-painted area has no widget: its framebuffer shows,
// and its WM_PAINT goes to the dialog procedure with wParam the area's window.
#include "platform/dialogs/dialogs.h"

#include "platform/dialogs/dialog_internal.h"

#include "platform/display.h"
#include "platform/text.h"
#include "platform/window/window_internal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

constexpr const char *kDialogClass = "#32770";
constexpr int32_t kDialogBackground = 0x00F0F0F0; // 0x00BBGGRR
constexpr int kDialogExtraBytes = 24;             // DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER

// One dialog's record, made by MakeDialog after its window exists. A modeless or child dialog
// loses it at WM_NCDESTROY, a modal one when RunModal has read the result. Dialog procedures can
// end or destroy dialogs, so code that has run one looks the record up again with FindDialog
// before using it.
struct DialogState {
    DLGPROC proc = nullptr;
    bool modal = false, ended = false;
    INT_PTR result = 0;
    // The id Enter presses when no push button has the focus; 0 for none.
    int defaultId = 0;
    HWND lastFocus = nullptr;      // given back when the dialog is activated again
    QPointer<QWidget> focusWidget; // a widget that is no control and takes the focus (dlg::SetFocusWidget)
    dlg::AnswerHandler answerHandler = nullptr;
};

// One control's record, from the end of CreateWindowEx in MakeControl to the window's WM_DESTROY.
struct ControlState {
    HWND dialog = nullptr;
    int kind = 0;
    UINT options = 0;
    QWidget *widget = nullptr; // owned by the control window's client widget
    // One value for each list or combo item, in the same order; code that adds or removes items
    // must change both.
    std::vector<LPARAM> itemData;
    int limit = 0; // many-line edits: most characters, 0 for none
};

std::map<HWND, DialogState> g_dialogs;
std::map<HWND, ControlState> g_controls;

void ForgetDialog(HWND dialog) { g_dialogs.erase(dialog); }

DialogState *FindDialog(HWND window) {
    auto it = g_dialogs.find(window);
    return it == g_dialogs.end() ? nullptr : &it->second;
}

ControlState *FindControl(HWND window) {
    auto it = g_controls.find(window);
    return it == g_controls.end() ? nullptr : &it->second;
}

QString ToQt(const char *ansi) { return QString::fromStdString(AnsiToUtf8(ansi ? ansi : "")); }
std::string FromQt(const QString &text) { return Utf8ToAnsi(text.toStdString()); }

// Static texts show "&x" as x and "&&" as "&", as the host's statics do.
QString WithoutMnemonics(const char *ansi) {
    std::string out;
    for (const char *p = ansi ? ansi : ""; *p; p++) {
        if (*p == '&') {
            // Takes the second '&' and lets the loop step past it: "&Save && Quit" gives "Save &
            // Quit". A lone '&' at the end vanishes.
            if (p[1] == '&') out += *++p;
            continue;
        }
        out += *p;
    }
    return ToQt(out.c_str());
}

// Cuts the text to fit and returns the characters copied without the NUL: "Hello" into 4 bytes
// gives "Hel" and 3.
LRESULT CopyOut(const std::string &text, WPARAM size, LPARAM buffer) {
    char *out = reinterpret_cast<char *>(buffer);
    if (!out || size == 0) return 0;
    size_t n = std::min<size_t>(text.size(), size_t(size) - 1);
    memcpy(out, text.data(), n);
    out[n] = '\0';
    return LRESULT(n);
}

void PostCommand(HWND control, UINT code) {
    ControlState *c = FindControl(control);
    if (!c) return;
    // Posted, not sent: the dialog procedure then runs from the message loop and not inside the
    // widget's signal, so it may destroy the control.
    PostMessage(c->dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), int(code)), LPARAM(control));
}

bool IsPushButton(int kind) { return kind == kControlButton || kind == kControlDefaultButton; }
bool TakesFocus(HWND window) {
    ControlState *c = FindControl(window);
    return c && c->kind != kControlStatic && c->kind != kControlGroupBox && c->kind != kControlCustom &&
           IsWindowEnabled(window) &&
           (GetWindowLongPtr(window, GWL_STYLE) & WS_VISIBLE); // the dialog may be hidden
}

// The radio buttons of control's group: the run of radio buttons around it, split where one starts a group.
std::vector<HWND> RadioGroupOf(HWND control) {
    ControlState *c = FindControl(control);
    std::vector<HWND> group;
    if (!c) return group;
    std::vector<HWND> siblings;
    EnumChildWindows(
        c->dialog,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND> *>(list)->push_back(child);
            return TRUE;
        },
        LPARAM(&siblings));
    bool inGroup = false;
    for (HWND sibling : siblings) {
        ControlState *s = FindControl(sibling);
        // EnumChildWindows also lists windows deeper down; those of a nested dialog are no part of
        // the group.
        if (!s || GetParent(sibling) != c->dialog) continue;
        bool radio = s->kind == kControlRadio;
        // With radios A (starts a group), B, C (starts a group), D: for B the run A, B is kept
        // because C breaks the loop; for D, C first clears A and B.
        if (!radio || (s->options & kControlGroup)) {
            if (inGroup) break;
            group.clear();
        }
        if (radio) group.push_back(sibling);
        if (sibling == control) inGroup = true;
    }
    return group;
}

// Blocks the button's signals, so a check set by the program reaches the dialog as no command.
void SetChecked(HWND control, bool checked) {
    ControlState *c = FindControl(control);
    if (!c || !c->widget) return;
    if (auto *button = qobject_cast<QAbstractButton *>(c->widget)) {
        QSignalBlocker quiet(button);
        button->setChecked(checked);
    }
}

// A person's (or BM_CLICK's) click on a radio button checks it and clears the rest of its group.
void CheckRadioInGroup(HWND control) {
    for (HWND other : RadioGroupOf(control)) SetChecked(other, other == control);
}

// Keys that belong to the dialog rather than the widget go through the queue as key messages.
class ControlEvents : public QObject {
public:
    // The widget is the parent, so the filter goes away with it. The control is kept as a handle
    // and looked up at each key, which finds nothing once its window is destroyed.
    ControlEvents(QObject *parent, HWND control) : QObject(parent), control_(control) {}
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::FocusIn) {
            // Qt moved the focus by itself, for instance by a mouse click; the window side is told
            // so that both agree on the focused control. Returning false lets the widget see the
            // event too.
            win::NotifyFocusFromWidget(control_);
            return false;
        }
        if (event->type() != QEvent::KeyPress) return false;
        auto *key = static_cast<QKeyEvent *>(event);
        ControlState *c = FindControl(control_);
        bool multiline = c && c->kind == kControlEdit && (c->options & kControlMultiline);
        UINT vk = 0;
        switch (key->key()) {
        case Qt::Key_Return:
        // A many-line edit keeps Enter for a new line; vk stays 0 and the widget gets the key.
        case Qt::Key_Enter: vk = multiline ? 0 : VK_RETURN; break;
        case Qt::Key_Escape: vk = VK_ESCAPE; break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: vk = VK_TAB; break;
        }
        if (!vk) return false;
        // Qt reports Shift+Tab as Key_Backtab. The shift state must be set before the key is
        // queued, because IsDialogMessage reads it to choose the direction.
        win::SetAsyncKey(VK_SHIFT, (key->modifiers() & Qt::ShiftModifier) || key->key() == Qt::Key_Backtab);
        SimulateKey(control_, vk, true);
        // Swallowed here, or the widget would act on the key as well as the dialog.
        return true;
    }

private:
    HWND control_;
};

// The parent owns the widget made. The signal handlers hold the control's handle, not its record,
// and are tied to the widget, so they end with it.
QWidget *MakeControlWidget(HWND control, const DialogControlTemplate &t, QWidget *parent) {
    switch (t.kind) {
    case kControlStatic: {
        auto *label = new QLabel(WithoutMnemonics(t.text.c_str()), parent);
        label->setWordWrap(true);
        Qt::Alignment across = (t.options & kControlCenter)  ? Qt::AlignHCenter
                               : (t.options & kControlRight) ? Qt::AlignRight
                                                             : Qt::AlignLeft;
        label->setAlignment(across | Qt::AlignTop);
        label->setFocusPolicy(Qt::NoFocus);
        return label;
    }
    case kControlButton:
    case kControlDefaultButton: {
        auto *button = new QPushButton(ToQt(t.text.c_str()), parent);
        // Otherwise Qt could make a focused button its default; here Enter is decided in
        // IsDialogMessage.
        button->setAutoDefault(false);
        button->setDefault(t.kind == kControlDefaultButton);
        QObject::connect(button, &QPushButton::clicked, button,
                         [control] { PostCommand(control, BN_CLICKED); });
        return button;
    }
    case kControlCheckBox:
    case kControlRadio: {
        QAbstractButton *button;
        if (t.kind == kControlCheckBox)
            button = new QCheckBox(ToQt(t.text.c_str()), parent);
        else
            button = new QRadioButton(ToQt(t.text.c_str()), parent);
        // Each radio button sits in a control window of its own, so Qt cannot see its siblings;
        // CheckRadioInGroup keeps one of the group checked instead.
        button->setAutoExclusive(false);
        bool radio = t.kind == kControlRadio;
        QObject::connect(button, &QAbstractButton::clicked, button, [control, radio] {
            // The group is settled before the command is posted, so the dialog procedure reads the
            // new state.
            if (radio) CheckRadioInGroup(control);
            PostCommand(control, BN_CLICKED);
        });
        return button;
    }
    case kControlGroupBox: {
        auto *box = new QGroupBox(ToQt(t.text.c_str()), parent);
        box->setFocusPolicy(Qt::NoFocus);
        return box;
    }
    case kControlEdit: {
        if (t.options & kControlMultiline) {
            auto *edit = new QPlainTextEdit(ToQt(t.text.c_str()), parent);
            edit->setReadOnly(t.options & kControlReadOnly);
            edit->setTabChangesFocus(true);
            QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [control, edit] {
                // Text past the limit is taken off again, as a one-line edit never takes it.
                ControlState *c = FindControl(control);
                QString text = edit->toPlainText();
                if (c && c->limit > 0 && text.size() > c->limit) {
                    // Setting the text again would call this handler from within itself. With
                    // limit 5, "abcdef" becomes "abcde" and one EN_CHANGE is posted.
                    QSignalBlocker quiet(edit);
                    edit->setPlainText(text.left(c->limit));
                    edit->moveCursor(QTextCursor::End);
                }
                PostCommand(control, EN_CHANGE);
            });
            return edit;
        }
        auto *edit = new QLineEdit(ToQt(t.text.c_str()), parent);
        // 0 leaves Qt's own limit of 32767.
        if (t.limit > 0) edit->setMaxLength(t.limit);
        if (t.options & kControlPassword) edit->setEchoMode(QLineEdit::Password);
        edit->setReadOnly(t.options & kControlReadOnly);
        // textChanged fires for text set by the program as well, so SetDlgItemText also brings
        // EN_CHANGE when the text differs.
        QObject::connect(edit, &QLineEdit::textChanged, edit, [control] { PostCommand(control, EN_CHANGE); });
        return edit;
    }
    case kControlListBox: {
        auto *list = new QListWidget(parent);
        QObject::connect(list, &QListWidget::currentRowChanged, list,
                         [control](int) { PostCommand(control, LBN_SELCHANGE); });
        QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                         [control](QListWidgetItem *) { PostCommand(control, LBN_DBLCLK); });
        return list;
    }
    case kControlComboBox: {
        auto *combo = new QComboBox(parent);
        combo->setEditable(t.options & kControlEditable);
        // activated comes from a person's choice, not from CB_SETCURSEL.
        QObject::connect(combo, &QComboBox::activated, combo,
                         [control](int) { PostCommand(control, CBN_SELCHANGE); });
        return combo;
    }
    case kControlScrollBar: {
        bool vertical = t.options & kControlVertical;
        auto *bar = new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal, parent);
        bar->setRange(0, 100);
        // At this signal sliderPosition is already the new place while value still has the old
        // one, hence the position sent. Actions not listed, such as a jump to the end, go out as
        // SB_THUMBPOSITION.
        QObject::connect(bar, &QScrollBar::actionTriggered, bar, [control, vertical, bar](int action) {
            UINT code = SB_THUMBPOSITION;
            switch (action) {
            case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
            case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
            case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
            case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
            case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
            }
            ControlState *c = FindControl(control);
            if (c)
                PostMessage(c->dialog, vertical ? WM_VSCROLL : WM_HSCROLL,
                            MAKEWPARAM(int(code), bar->sliderPosition()), LPARAM(control));
        });
        return bar;
    }
    }
    return nullptr; // custom areas show their framebuffer
}

// A widget fills its control's window; a combo box's window also holds the room of its drop-down list, so
// the box itself keeps its own height at the top.
void PlaceWidget(QWidget *widget, int width, int height) {
    if (qobject_cast<QComboBox *>(widget)) height = std::min(height, widget->sizeHint().height());
    widget->setGeometry(0, 0, width, height);
}

// Null for an unknown window, a control without a widget or one of another type, so callers may
// pass GetDlgItem's result unchecked.
template <class T> T *WidgetAs(HWND control) {
    ControlState *c = FindControl(control);
    return c ? qobject_cast<T *>(c->widget) : nullptr;
}

LRESULT ListMessage(HWND control, QListWidget *list, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlState *c = FindControl(control);
    // Changes the program makes must not come back as LBN_SELCHANGE.
    QSignalBlocker quiet(list);
    int count = list->count();
    switch (message) {
    case LB_ADDSTRING:
    case CB_ADDSTRING:
        list->addItem(ToQt(reinterpret_cast<const char *>(lParam)));
        c->itemData.push_back(0);
        // The count from before the addition is the new item's index: 0 for the first.
        return count;
    case LB_INSERTSTRING:
    case CB_INSERTSTRING: {
        // A negative index, or one past the end, appends: with 3 items, -1 and 7 both give 3.
        int at = int(intptr_t(wParam)) < 0 || int(wParam) > count ? count : int(wParam);
        list->insertItem(at, ToQt(reinterpret_cast<const char *>(lParam)));
        c->itemData.insert(c->itemData.begin() + at, 0);
        return at;
    }
    case LB_DELETESTRING:
    case CB_DELETESTRING:
        // wParam is unsigned, so -1 is a huge number and is refused here too.
        if (wParam >= WPARAM(count)) return LB_ERR;
        delete list->takeItem(int(wParam));
        c->itemData.erase(c->itemData.begin() + int(wParam));
        return count - 1;
    case LB_RESETCONTENT:
    case CB_RESETCONTENT:
        list->clear();
        c->itemData.clear();
        return 0;
    case LB_GETCOUNT:
    case CB_GETCOUNT: return count;
    case LB_SETCURSEL:
    case CB_SETCURSEL:
        // An index of -1 is the way to clear the choice, and LB_ERR is its normal answer.
        if (intptr_t(wParam) < 0 || wParam >= WPARAM(count)) {
            list->setCurrentRow(-1);
            return LB_ERR;
        }
        list->setCurrentRow(int(wParam));
        return LRESULT(wParam);
    case LB_GETCURSEL:
    case CB_GETCURSEL: return list->currentRow() < 0 ? LB_ERR : list->currentRow();
    case LB_GETTEXT:
    case CB_GETLBTEXT: {
        if (wParam >= WPARAM(count) || !lParam) return LB_ERR;
        std::string text = FromQt(list->item(int(wParam))->text());
        // No size comes with the message: the buffer must hold the text and its NUL, which
        // LB_GETTEXTLEN + 1 gives.
        memcpy(reinterpret_cast<char *>(lParam), text.c_str(), text.size() + 1);
        return LRESULT(text.size());
    }
    case LB_GETTEXTLEN:
    case CB_GETLBTEXTLEN:
        if (wParam >= WPARAM(count)) return LB_ERR;
        return LRESULT(FromQt(list->item(int(wParam))->text()).size());
    case LB_GETITEMDATA: return wParam < c->itemData.size() ? c->itemData[wParam] : LB_ERR;
    case LB_SETITEMDATA:
        if (wParam >= c->itemData.size()) return LB_ERR;
        c->itemData[wParam] = lParam;
        return 0;
    case LB_FINDSTRINGEXACT: {
        std::string wanted = reinterpret_cast<const char *>(lParam ? lParam : LPARAM(""));
        // First item whose whole text matches without regard to case; a null lParam looks for an
        // empty text.
        for (int i = 0; i < count; i++)
            if (EqualIgnoringCase(FromQt(list->item(i)->text()), wanted)) return i;
        return LB_ERR;
    }
    }
    return 0;
}

LRESULT ComboMessage(HWND control, QComboBox *combo, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlState *c = FindControl(control);
    QSignalBlocker quiet(combo);
    int count = combo->count();
    switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        // A new item is never chosen by itself: a box with nothing chosen keeps nothing chosen (and an
        // editable box its typed text), where Qt would choose the first item to arrive.
        bool unchosen = combo->currentIndex() < 0;
        // Saved first, because inserting into an empty box can replace the typed text.
        QString typed = combo->currentText();
        int at = message == CB_ADDSTRING || intptr_t(wParam) < 0 || int(wParam) > count ? count : int(wParam);
        combo->insertItem(at, ToQt(reinterpret_cast<const char *>(lParam)));
        c->itemData.insert(c->itemData.begin() + at, 0);
        if (unchosen) {
            combo->setCurrentIndex(-1);
            if (combo->isEditable()) combo->setEditText(typed);
        }
        return at;
    }
    case CB_DELETESTRING:
        if (wParam >= WPARAM(count)) return CB_ERR;
        combo->removeItem(int(wParam));
        c->itemData.erase(c->itemData.begin() + int(wParam));
        return count - 1;
    case CB_RESETCONTENT:
        combo->clear();
        c->itemData.clear();
        return 0;
    case CB_GETCOUNT: return count;
    case CB_SETCURSEL:
        if (intptr_t(wParam) < 0 || wParam >= WPARAM(count)) {
            combo->setCurrentIndex(-1);
            return CB_ERR;
        }
        combo->setCurrentIndex(int(wParam));
        return LRESULT(wParam);
    case CB_GETCURSEL: return combo->currentIndex() < 0 ? CB_ERR : combo->currentIndex();
    case CB_GETLBTEXT: {
        if (wParam >= WPARAM(count) || !lParam) return CB_ERR;
        std::string text = FromQt(combo->itemText(int(wParam)));
        memcpy(reinterpret_cast<char *>(lParam), text.c_str(), text.size() + 1);
        return LRESULT(text.size());
    }
    case CB_GETLBTEXTLEN:
        if (wParam >= WPARAM(count)) return CB_ERR;
        return LRESULT(FromQt(combo->itemText(int(wParam))).size());
    }
    return 0;
}

// Edits and combo boxes answer from the widget, where a person may have typed. Other kinds answer
// from the window's own text, which keeps its '&' marks, up to 4095 characters.
std::string ControlText(HWND control, ControlState *c) {
    if (auto *edit = qobject_cast<QLineEdit *>(c->widget)) return FromQt(edit->text());
    if (auto *edit = qobject_cast<QPlainTextEdit *>(c->widget)) return FromQt(edit->toPlainText());
    if (auto *combo = qobject_cast<QComboBox *>(c->widget)) return FromQt(combo->currentText());
    char buffer[4096];
    DefWindowProc(control, WM_GETTEXT, sizeof buffer, LPARAM(buffer));
    return buffer;
}

LRESULT ControlWindowProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlState *c = FindControl(control);
    // Messages sent while CreateWindowEx is still running come before MakeControl records the
    // control, so they get default handling.
    if (!c) return DefWindowProc(control, message, wParam, lParam);
    switch (message) {
    // c is gone after this; later messages of the window take the default path above.
    case WM_DESTROY: g_controls.erase(control); return 0;
    case WM_SIZE:
        if (c->widget) PlaceWidget(c->widget, LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
        return 0;
    case WM_ENABLE:
        if (c->widget) c->widget->setEnabled(wParam != 0);
        return 0;
    case WM_SETFOCUS:
        if (DialogState *d = FindDialog(c->dialog)) d->lastFocus = control;
        if (c->kind == kControlEdit) PostCommand(control, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (c->kind == kControlEdit) PostCommand(control, EN_KILLFOCUS);
        return 0;
    case WM_SETTEXT: {
        DefWindowProc(control, message, wParam, lParam);
        const char *text = lParam ? reinterpret_cast<const char *>(lParam) : "";
        if (auto *label = qobject_cast<QLabel *>(c->widget))
            label->setText(WithoutMnemonics(text));
        else if (auto *button = qobject_cast<QAbstractButton *>(c->widget))
            button->setText(ToQt(text));
        else if (auto *box = qobject_cast<QGroupBox *>(c->widget))
            box->setTitle(ToQt(text));
        else if (auto *edit = qobject_cast<QLineEdit *>(c->widget))
            edit->setText(ToQt(text));
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(c->widget))
            plain->setPlainText(ToQt(text));
        else if (auto *combo = qobject_cast<QComboBox *>(c->widget); combo && combo->isEditable())
            combo->setEditText(ToQt(text));
        return TRUE;
    }
    case WM_GETTEXT: return CopyOut(ControlText(control, c), wParam, lParam);
    case WM_GETTEXTLENGTH: return LRESULT(ControlText(control, c).size());
    case BM_GETCHECK:
        if (auto *button = qobject_cast<QAbstractButton *>(c->widget))
            return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return 0;
    case BM_SETCHECK: SetChecked(control, wParam == BST_CHECKED); return 0;
    case BM_CLICK: {
        // Acts as a person's click: a disabled control ignores it, a check box flips and a radio
        // button clears the rest of its group before the dialog hears. The command is sent, so the
        // dialog procedure has run when BM_CLICK returns; it may have destroyed the control, so c
        // is not used afterwards.
        if (!IsWindowEnabled(control)) return 0;
        if (c->kind == kControlCheckBox) SetChecked(control, SendMessage(control, BM_GETCHECK, 0, 0) == 0);
        if (c->kind == kControlRadio) CheckRadioInGroup(control);
        HWND dialog = c->dialog;
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), BN_CLICKED), LPARAM(control));
        return 0;
    }
    // 0 asks for the largest limit, 32767. For a many-line edit the limit is just recorded and
    // cuts at the next text change.
    case EM_LIMITTEXT:
        if (auto *edit = qobject_cast<QLineEdit *>(c->widget))
            edit->setMaxLength(wParam ? int(wParam) : 32767);
        else if (qobject_cast<QPlainTextEdit *>(c->widget))
            c->limit = wParam ? int(wParam) : 32767;
        return 0;
    case EM_GETLIMITTEXT:
        if (auto *edit = qobject_cast<QLineEdit *>(c->widget)) return edit->maxLength();
        if (qobject_cast<QPlainTextEdit *>(c->widget)) return c->limit ? c->limit : 32767;
        return 0;
    case EM_SETSEL:
        if (auto *edit = qobject_cast<QLineEdit *>(c->widget)) {
            int from = int(intptr_t(wParam)), to = int(lParam);
            // setSelection wants a start and a length: 2 to 5 becomes (2, 3), and 0 to -1 on seven
            // characters becomes (0, 7). A negative start clears the selection.
            if (from < 0)
                edit->deselect();
            else
                edit->setSelection(from, (to < 0 ? int(edit->text().size()) : to) - from);
        }
        return 0;
    case SBM_SETRANGE:
        if (auto *bar = qobject_cast<QScrollBar *>(c->widget)) {
            QSignalBlocker quiet(bar);
            bar->setRange(int(wParam), int(lParam));
        }
        return 0;
    case SBM_GETRANGE:
        if (auto *bar = qobject_cast<QScrollBar *>(c->widget)) {
            if (wParam) *reinterpret_cast<int *>(wParam) = bar->minimum();
            if (lParam) *reinterpret_cast<int *>(lParam) = bar->maximum();
        }
        return 0;
    case SBM_SETPOS:
        if (auto *bar = qobject_cast<QScrollBar *>(c->widget)) {
            QSignalBlocker quiet(bar);
            int old = bar->value();
            bar->setValue(int(wParam));
            return old;
        }
        return 0;
    case SBM_GETPOS:
        if (auto *bar = qobject_cast<QScrollBar *>(c->widget)) return bar->value();
        return 0;
    case WM_PAINT:
        if (c->kind == kControlCustom) {
            HWND dialog = c->dialog;
            DialogState *d = FindDialog(dialog);
            // The procedure is called with the dialog as its window and the area in wParam, so it
            // can tell several areas apart. If it did the painting, the area is validated, or
            // WM_PAINT would keep coming; otherwise the default painting runs.
            if (d && d->proc && d->proc(dialog, WM_PAINT, WPARAM(control), 0)) {
                ValidateRect(control, nullptr);
                return 0;
            }
        }
        break;
    }
    // Routing goes by number range: a list message outside it would not reach ListMessage. A
    // control of another type falls through to the default.
    if (message >= LB_ADDSTRING && message <= LB_FINDSTRINGEXACT)
        if (auto *list = qobject_cast<QListWidget *>(c->widget))
            return ListMessage(control, list, message, wParam, lParam);
    if (message >= CB_ADDSTRING && message <= CB_SETCURSEL)
        if (auto *combo = qobject_cast<QComboBox *>(c->widget))
            return ComboMessage(control, combo, message, wParam, lParam);
    return DefWindowProc(control, message, wParam, lParam);
}

LRESULT DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState *d = FindDialog(dialog);
    // The state is recorded after CreateWindowEx returns, so messages of the creation itself go to
    // the default handling and the procedure hears nothing of them.
    if (d && d->proc && message != WM_NCCREATE && message != WM_CREATE) {
        DLGPROC proc = d->proc;
        // Cleared so that a procedure which handles a message without storing a result answers 0
        // and not a former message's value.
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, 0);
        INT_PTR handled = proc(dialog, message, wParam, lParam);
        // The procedure may have destroyed its own window; nothing of it may be touched then.
        if (!IsWindow(dialog)) return 0;
        if (handled) {
            // MakeDialog reads this value as leave to set the first focus, so it bypasses
            // DWLP_MSGRESULT.
            if (message == WM_INITDIALOG) return handled;
            if (message == WM_PAINT) ValidateRect(dialog, nullptr);
            return GetWindowLongPtr(dialog, DWLP_MSGRESULT);
        }
        // The call may have removed the record, so it is looked up again.
        d = FindDialog(dialog);
    }
    switch (message) {
    case WM_NCDESTROY: {
        LRESULT result = DefWindowProc(dialog, message, wParam, lParam);
        if (d && !d->modal) ForgetDialog(dialog); // a modal dialog's result is read after it is gone
        return result;
    }
    // Low word the id, high word DC_HASDEFID; a plain 0 makes IsDialogMessage fall back to IDOK.
    case DM_GETDEFID: return d && d->defaultId ? LRESULT(MAKELPARAM(d->defaultId, DC_HASDEFID)) : 0;
    case DM_SETDEFID:
        if (d) {
            if (auto *old = WidgetAs<QPushButton>(GetDlgItem(dialog, d->defaultId))) old->setDefault(false);
            d->defaultId = int(wParam);
            if (auto *now = WidgetAs<QPushButton>(GetDlgItem(dialog, d->defaultId))) now->setDefault(true);
        }
        return TRUE;
    case WM_CLOSE:
        // Closing is turned into Cancel and destroys nothing here; the dialog procedure decides
        // what follows.
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                    LPARAM(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case WM_ACTIVATE:
    case WM_SETFOCUS:
        // The focus goes back to the control that had it, not to the dialog itself.
        if (d && (message == WM_SETFOCUS || LOWORD(wParam) != 0) && d->lastFocus &&
            IsChild(dialog, d->lastFocus)) {
            // Reached when the dialog is being activated or focused, not when it is deactivated
            // (low word 0). IsChild drops a control that has been destroyed since.
            SetFocus(d->lastFocus);
            return 0;
        }
        if (d && (message == WM_SETFOCUS || LOWORD(wParam) != 0) && d->focusWidget) {
            if (message == WM_ACTIVATE) DefWindowProc(dialog, message, wParam, lParam);
            d->focusWidget->setFocus(Qt::ActiveWindowFocusReason);
            return 0;
        }
        break;
    }
    return DefWindowProc(dialog, message, wParam, lParam);
}

struct ControlClass {
    int kind;
    const char *name;
};
constexpr ControlClass kControlClasses[] = {
    {kControlStatic, "Static"},       {kControlButton, "Button"},     {kControlDefaultButton, "Button"},
    {kControlCheckBox, "Button"},     {kControlRadio, "Button"},      {kControlGroupBox, "Button"},
    {kControlEdit, "Edit"},           {kControlListBox, "ListBox"},   {kControlComboBox, "ComboBox"},
    {kControlScrollBar, "ScrollBar"}, {kControlCustom, "QLUserArea"},
};

void RegisterDialogClasses() {
    WNDCLASS dialogClass{};
    dialogClass.wndProc = DialogWindowProc;
    dialogClass.windowExtraBytes = kDialogExtraBytes;
    dialogClass.backgroundColor = kDialogBackground;
    dialogClass.className = kDialogClass;
    RegisterClass(&dialogClass); // refused quietly when it exists
    for (const ControlClass &c : kControlClasses) {
        WNDCLASS controlClass{};
        controlClass.wndProc = ControlWindowProc;
        controlClass.backgroundColor = kDialogBackground;
        controlClass.className = c.name;
        RegisterClass(&controlClass);
    }
}

const char *ClassOfKind(int kind) {
    for (const ControlClass &c : kControlClasses)
        if (c.kind == kind) return c.name;
    return "Static";
}

HWND MakeControl(HWND dialog, const DialogControlTemplate &t) {
    DWORD style = WS_CHILD | ((t.options & kControlHidden) ? 0 : WS_VISIBLE) |
                  ((t.options & kControlDisabled) ? WS_DISABLED : 0);
    int x = DialogUnitsToPixelsX(t.x), y = DialogUnitsToPixelsY(t.y);
    int width = DialogUnitsToPixelsX(t.width), height = DialogUnitsToPixelsY(t.height);
    // An id below 0 becomes 0xFFFF, the same mark the template record uses. The window's text is
    // stored with its '&' marks.
    HWND control = CreateWindowEx(0, ClassOfKind(t.kind), t.text.c_str(), style, x, y, width, height, dialog,
                                  HMENU(uintptr_t(t.id < 0 ? 0xFFFF : t.id)), nullptr, nullptr);
    if (!control) return nullptr;
    // From here on ControlWindowProc knows the control. Its first WM_SIZE may have passed already,
    // so the widget is placed by hand below.
    ControlState &state = g_controls[control];
    state.dialog = dialog;
    state.kind = t.kind;
    state.options = t.options;
    state.limit = t.kind == kControlEdit ? std::max(t.limit, 0) : 0;
    QWidget *client = win::GetClientWidget(control);
    if (client) {
        state.widget = MakeControlWidget(control, t, client);
        if (state.widget) {
            PlaceWidget(state.widget, width, height);
            state.widget->setEnabled(!(t.options & kControlDisabled));
            state.widget->installEventFilter(new ControlEvents(state.widget, control));
            // In an editable combo box the inner line edit gets the keys and the focus, so it
            // needs a filter of its own.
            if (auto *combo = qobject_cast<QComboBox *>(state.widget); combo && combo->lineEdit())
                combo->lineEdit()->installEventFilter(new ControlEvents(combo, control));
            state.widget->show();
            client->setFocusProxy(state.widget);
        }
    }
    if (t.options & kControlDisabled) EnableWindow(control, FALSE);
    if (!(t.options & kControlHidden)) ShowWindow(control, SW_SHOWNA);
    return control;
}

// Where a new dialog goes: centred over its owner, or on the screen.
POINT CentredOrigin(HWND owner, int width, int height) {
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner) GetWindowRect(GetTopLevelWindow(owner), &area);
    // An owner from 100 to 500 and a dialog 200 wide: 100 + (400 - 200) / 2 = 200. A dialog larger
    // than the area starts left of or above it.
    return {area.left + (area.right - area.left - width) / 2,
            area.top + (area.bottom - area.top - height) / 2};
}

// Builds window, record and controls in that order, then sends WM_INITDIALOG, so the procedure
// finds its controls in place. A top-level dialog is still hidden on return; RunModal or
// CreateDialogIndirectParam shows it. Null when the window could not be made or the procedure
// destroyed it.
HWND MakeDialog(const DialogTemplate &t, HWND ownerOrParent, DLGPROC proc, LPARAM param, bool child) {
    RegisterDialogClasses();
    int width = DialogUnitsToPixelsX(t.width), height = DialogUnitsToPixelsY(t.height);
    DWORD style = child ? WS_CHILD : WS_POPUP | WS_CAPTION | WS_SYSMENU;
    POINT origin = child ? POINT{0, 0} : CentredOrigin(ownerOrParent, width, height);
    HWND dialog = CreateWindowEx(0, kDialogClass, t.caption.c_str(), style, origin.x, origin.y, width, height,
                                 ownerOrParent, nullptr, nullptr, nullptr);
    if (!dialog) return nullptr;
    DialogState &state = g_dialogs[dialog];
    state.proc = proc;
    SetWindowLongPtr(dialog, DWLP_DLGPROC, intptr_t(proc));
    HWND firstFocus = nullptr;
    for (const DialogControlTemplate &c : t.controls) {
        HWND control = MakeControl(dialog, c);
        if (!control) continue;
        if (c.kind == kControlDefaultButton && !state.defaultId) state.defaultId = c.id;
        if (!firstFocus && TakesFocus(control)) firstFocus = control;
    }
    if (child) ShowWindow(dialog, SW_SHOWNA);
    LRESULT focusDefault = SendMessage(dialog, WM_INITDIALOG, WPARAM(firstFocus), param);
    // A procedure that set the focus itself returns FALSE and keeps it.
    if (IsWindow(dialog) && focusDefault && firstFocus && IsWindow(firstFocus)) SetFocus(firstFocus);
    return IsWindow(dialog) ? dialog : nullptr;
}

// The next (or previous) control that takes the focus, after from, wrapping around.
HWND NextFocusable(HWND dialog, HWND from, bool backwards) {
    std::vector<HWND> all;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND> *>(list)->push_back(child);
            return TRUE;
        },
        LPARAM(&all));
    std::vector<HWND> focusable;
    for (HWND h : all)
        if (GetParent(h) == dialog && TakesFocus(h)) focusable.push_back(h);
    if (focusable.empty()) return nullptr;
    auto it = std::find(focusable.begin(), focusable.end(), from);
    // An unknown or null start gives the first control, in either direction; RunModal uses this
    // for the first focus.
    if (it == focusable.end()) return focusable.front();
    size_t i = size_t(it - focusable.begin());
    size_t n = focusable.size();
    // Adding n - 1 steps back without going below 0: with 3 controls, back from 0 gives (0 + 2) %
    // 3 = 2.
    return focusable[backwards ? (i + n - 1) % n : (i + 1) % n];
}

// Asks the responder, then, if the dialog is still open, disables the owner and pumps messages
// until EndDialog, and last undoes this and destroys the dialog. A dialog ended in WM_INITDIALOG
// skips both the question and the showing.
INT_PTR RunModal(HWND dialog, const DialogTemplate &t, HWND owner) {
    DialogState *d = FindDialog(dialog);
    // Set first: it keeps the record, and with it the result, beyond WM_NCDESTROY.
    d->modal = true;
    if (!d->ended) {
        DialogRequest request{t.name.c_str(), "", t.caption.c_str(), 0, dialog};
        int answer = AskDialogResponder(request);
        d = FindDialog(dialog);
        if (d && !d->ended && answer >= 0) {
            // A file dialog's handler turns IDOK into its own OK with its checks; a plain dialog
            // ends with the answer itself.
            if (d->answerHandler)
                d->answerHandler(dialog, answer);
            else
                EndDialog(dialog, answer);
        }
    }
    HWND ownerTop = owner ? GetTopLevelWindow(owner) : nullptr;
    bool disabledOwner = false;
    if ((d = FindDialog(dialog)) && !d->ended) {
        // An owner that is already disabled, say by an outer modal dialog, is left alone and not
        // enabled at the end.
        if (ownerTop && IsWindowEnabled(ownerTop)) {
            EnableWindow(ownerTop, FALSE);
            disabledOwner = true;
        }
        // Transient for its owner and modal to it: the owner's menus and windows take no input meanwhile,
        // and the dialog takes the keyboard at once.
        win::SetWindowModalToOwner(dialog, true);
        ShowWindow(dialog, SW_SHOW);
        win::RaiseWindowWidget(dialog);
        HWND focus = GetFocus();
        // A focus widget gets the keyboard unless a window inside the dialog already has it.
        // Without one, a focus outside the dialog's controls, or on the dialog itself, moves to
        // the first control that takes it.
        if ((d = FindDialog(dialog)) && d->focusWidget && !(focus && IsChild(dialog, focus)))
            d->focusWidget->setFocus(Qt::ActiveWindowFocusReason);
        else if (!focus || GetOwningDialog(focus) != dialog || focus == dialog) {
            if (HWND first = NextFocusable(dialog, nullptr, false)) SetFocus(first);
        }
        while ((d = FindDialog(dialog)) && !d->ended) {
            MSG msg;
            if (!GetMessage(&msg, nullptr, 0, 0)) {
                PostQuitMessage(int(msg.wParam)); // the main loop must see it too
                if ((d = FindDialog(dialog))) {
                    d->ended = true;
                    d->result = IDCANCEL;
                }
                break;
            }
            // Messages for other windows, timers and repaints among them, are dispatched here, so
            // the rest of the program goes on.
            if (!IsDialogMessage(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
    }
    // Taken before the window is destroyed and the record dropped; without a record the dialog
    // counts as cancelled.
    INT_PTR result = (d = FindDialog(dialog)) ? d->result : IDCANCEL;
    // The owner is enabled before the dialog goes, or the window system would have to activate
    // some other window.
    if (disabledOwner && IsWindow(ownerTop)) EnableWindow(ownerTop, TRUE);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    ForgetDialog(dialog);
    if (ownerTop && IsWindow(ownerTop)) SetActiveWindow(ownerTop);
    return result;
}

} // namespace

// ---- public

void dlg::SetAnswerHandler(HWND dialog, AnswerHandler handler) {
    // Call it from WM_INITDIALOG: the record exists by then and RunModal has not asked the
    // responder yet. Does nothing for a window that is no dialog.
    if (DialogState *d = FindDialog(dialog)) d->answerHandler = handler;
}

void dlg::SetFocusWidget(HWND dialog, QWidget *widget) {
    if (DialogState *d = FindDialog(dialog)) d->focusWidget = widget;
}

INT_PTR DialogBoxIndirectParam(const DialogTemplate &t, HWND owner, DLGPROC proc, LPARAM param) {
    HWND dialog = MakeDialog(t, owner, proc, param, false);
    if (!dialog) return -1;
    return RunModal(dialog, t, owner);
}

INT_PTR DialogBoxParam(HINSTANCE module, const char *templateName, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!LoadDialogTemplate(module, templateName, t)) return -1;
    return DialogBoxIndirectParam(t, owner, proc, param);
}

// Returns at once; the program's own loop must pass its messages to IsDialogMessage for Tab, Enter
// and Escape to work. EndDialog just hides such a dialog, so the caller has to destroy it.
HWND CreateDialogIndirectParam(const DialogTemplate &t, HWND owner, DLGPROC proc, LPARAM param) {
    HWND dialog = MakeDialog(t, owner, proc, param, false);
    if (dialog) {
        ShowWindow(dialog, SW_SHOW);
        win::RaiseWindowWidget(dialog);
    }
    return dialog;
}

HWND CreateDialogParam(HINSTANCE module, const char *templateName, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!LoadDialogTemplate(module, templateName, t)) return nullptr;
    return CreateDialogIndirectParam(t, owner, proc, param);
}

HWND CreateChildDialog(const DialogTemplate &t, HWND parent, DLGPROC proc, LPARAM param) {
    if (!parent) return nullptr;
    return MakeDialog(t, parent, proc, param, true);
}

// Marks the dialog as ended and returns; the window and its record are still there until
// RunModal's loop notices. A second call before that replaces the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    DialogState *d = FindDialog(dialog);
    if (!d) return FALSE;
    d->ended = true;
    d->result = result;
    if (!d->modal) ShowWindow(dialog, SW_HIDE);
    PostMessage(dialog, WM_NULL, 0, 0); // wakes a modal loop waiting in GetMessage
    return TRUE;
}

bool IsDialog(HWND window) { return FindDialog(window) != nullptr; }

// Climbs through controls and stops at the first dialog, so a control in a nested child dialog
// yields that child. A window that is neither ends the search with null.
HWND GetOwningDialog(HWND window) {
    for (HWND w = window; w; w = GetParent(w)) {
        if (FindDialog(w)) return w;
        if (!FindControl(w)) break;
    }
    return nullptr;
}

// TRUE means the message has been dealt with, dispatching included, so the caller must not
// dispatch it again. FALSE leaves it untouched: it is for another window, say, or is Enter in a
// many-line edit.
BOOL IsDialogMessage(HWND dialog, MSG *msg) {
    if (!msg || !FindDialog(dialog) || !msg->hwnd) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    bool key = msg->message == WM_KEYDOWN || msg->message == WM_KEYUP || msg->message == WM_CHAR;
    UINT vk = UINT(msg->wParam);
    bool dialogKey = key && (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB ||
                             (msg->message == WM_CHAR && (vk == '\r' || vk == 27 || vk == '\t')));
    if (dialogKey) {
        ControlState *focused = FindControl(msg->hwnd);
        if (focused && focused->kind == kControlEdit && (focused->options & kControlMultiline) &&
            vk == VK_RETURN)
            return FALSE;
        // Key-up and character messages of these keys are swallowed, so one press acts once.
        if (msg->message != WM_KEYDOWN) return TRUE;
        if (vk == VK_RETURN) {
            int id = IDOK;
            HWND button = nullptr;
            // A focused push button is pressed itself; otherwise the default button is, and IDOK
            // stands in when there is no default.
            if (focused && IsPushButton(focused->kind)) {
                button = msg->hwnd;
                id = GetDlgCtrlID(button);
            } else {
                LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
                if (HIWORD(uintptr_t(def)) == DC_HASDEFID) id = LOWORD(uintptr_t(def));
                button = GetDlgItem(dialog, id);
            }
            // A disabled button swallows Enter. With no such button at all the command still goes
            // out, with lParam 0.
            if (button && !IsWindowEnabled(button)) return TRUE;
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button));
        } else if (vk == VK_ESCAPE) {
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                        LPARAM(GetDlgItem(dialog, IDCANCEL)));
        } else {
            // Shift counts from either source: the key state, or the asynchronous state
            // ControlEvents set for a Tab typed into a widget. A negative value means held down.
            HWND next = NextFocusable(dialog, GetFocus(),
                                      GetKeyState(VK_SHIFT) < 0 || GetAsyncKeyState(VK_SHIFT) < 0);
            if (next) SetFocus(next);
        }
        return TRUE;
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

int GetControlKind(HWND control) {
    ControlState *c = FindControl(control);
    return c ? c->kind : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, const char *text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowText(item, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, char *buffer, int size) {
    if (buffer && size > 0) buffer[0] = '\0';
    HWND item = GetDlgItem(dialog, id);
    return item ? UINT(GetWindowText(item, buffer, size)) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // 0xFFFFFFFF is written "-1" when signed and "4294967295" when not.
    std::string text = isSigned ? std::to_string(int32_t(value)) : std::to_string(value);
    return SetDlgItemText(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL *translated, BOOL isSigned) {
    char text[64];
    GetDlgItemText(dialog, id, text, sizeof text);
    const char *p = text;
    while (*p == ' ') p++;
    // For an unsigned number '-' is no digit, so "-5" fails.
    bool negative = isSigned && *p == '-';
    if (negative) p++;
    int64_t value = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; p++) {
        digits = true;
        value = value * 10 + (*p - '0');
        // Checked after each digit, so value stays far below the range of int64_t however long the
        // text; clearing digits makes the result a failure.
        if (value > 0xFFFFFFFFll) {
            digits = false;
            break;
        }
    }
    while (*p == ' ') p++;
    // The negative side reaches one further: "-2147483648" passes, "2147483648" fails when signed.
    // An empty text or "12a" fails too.
    bool ok = digits && *p == '\0' && (!isSigned || value <= (negative ? 2147483648ll : 2147483647ll));
    // 0 can be a number or a failure; translated tells which.
    if (translated) *translated = ok;
    if (!ok) return 0;
    // A negative number comes back in two's complement: -5 as 0xFFFFFFFB, for the caller to cast
    // to a signed type.
    return negative ? UINT(-value) : UINT(value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    // Goes through BM_SETCHECK, which posts no BN_CLICKED.
    SendMessage(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? UINT(SendMessage(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    // Both ends are included and ids without a control are skipped. A checkId outside the range
    // clears them all.
    for (int id = firstId; id <= lastId; id++)
        CheckDlgButton(dialog, id, id == checkId ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessage(item, message, wParam, lParam) : 0;
}

BOOL EnableDlgItem(HWND dialog, int id, BOOL enable) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    EnableWindow(item, enable);
    return TRUE;
}

BOOL ShowDlgItem(HWND dialog, int id, BOOL show) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    // SW_SHOWNA shows the control without activating it.
    ShowWindow(item, show ? SW_SHOWNA : SW_HIDE);
    return TRUE;
}
