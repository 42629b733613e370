// The dialog layer: templates from a compiled bundle (malformed ones refused), modal dialogs answered by the
// responder through their controls, keys typed into the Qt widgets (Enter, Escape, Tab), the default button,
// radio groups, list and combo boxes, edit limits, custom areas, modeless dialogs and the Open/Save dialogs.
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/resources.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

class Dialogs : public testing::Test {
protected:
    void SetUp() override {
        module_ = LoadBundleFile(QL_DIALOG_TEST_BUNDLE);
        ASSERT_NE(module_, nullptr);
        ASSERT_TRUE(LoadDialogTemplate(module_, "NAMEDLG", template_));
        log_.clear();
    }
    void TearDown() override {
        SetDialogResponder(nullptr);
        FreeBundle(module_);
    }
    HINSTANCE module_ = nullptr;
    DialogTemplate template_;

public:
    static std::vector<std::string> log_;
};
std::vector<std::string> Dialogs::log_;

// Records what it is told; ends with the command id on OK and Cancel, reading the name first.
INT_PTR NameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemText(dialog, 10, reinterpret_cast<const char *>(lParam));
        Dialogs::log_.push_back("init");
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        if (code == EN_CHANGE || code == EN_SETFOCUS || code == EN_KILLFOCUS) return TRUE;
        Dialogs::log_.push_back("command " + std::to_string(id) + " " + std::to_string(code));
        if (id == IDOK || id == IDCANCEL) {
            char name[32];
            GetDlgItemText(dialog, 10, name, sizeof name);
            Dialogs::log_.push_back(std::string("name ") + name);
            EndDialog(dialog, id);
        }
        return TRUE;
    }
    case WM_PAINT:
        if (wParam) Dialogs::log_.push_back("paint " + std::to_string(GetDlgCtrlID(HWND(wParam))));
        return wParam != 0;
    }
    return FALSE;
}

TEST_F(Dialogs, TemplateReadsBackAsCompiled) {
    EXPECT_EQ(template_.caption, "Name the card");
    EXPECT_EQ(template_.width, 160);
    ASSERT_EQ(template_.controls.size(), 14u);
    const DialogControlTemplate &edit = template_.controls[1];
    EXPECT_EQ(edit.kind, kControlEdit);
    EXPECT_EQ(edit.id, 10);
    EXPECT_EQ(edit.limit, 8);
    EXPECT_EQ(template_.controls[0].id, -1);
    EXPECT_EQ(template_.controls[2].options, kControlPassword);
    EXPECT_EQ(template_.controls[13].options, kControlDisabled);
    EXPECT_EQ(template_.controls[13].text, "&Help");
    EXPECT_FALSE(LoadDialogTemplate(module_, "MISSING", template_));

    // Every cut of the record, and a record with a byte too many, is refused.
    const uint8_t *data;
    uint32_t size;
    ASSERT_TRUE(FindResourceData(module_, "DIALOG", "NAMEDLG", &data, &size));
    DialogTemplate parsed;
    for (uint32_t cut = 0; cut < size; cut++) EXPECT_FALSE(ParseDialogTemplate(data, cut, parsed)) << cut;
    std::vector<uint8_t> longer(data, data + size);
    longer.push_back(0);
    EXPECT_FALSE(ParseDialogTemplate(longer.data(), longer.size(), parsed));
    std::vector<uint8_t> badKind(data, data + size);
    badKind[6 + 13 + 2] = 12; // the first control's kind
    EXPECT_FALSE(ParseDialogTemplate(badKind.data(), badKind.size(), parsed));
}

TEST_F(Dialogs, ResponderWorksTheLiveDialogThroughItsControls) {
    std::string seen;
    SetDialogResponder([&](const DialogRequest &r) {
        EXPECT_STREQ(r.templateName, "NAMEDLG");
        EXPECT_STREQ(r.caption, "Name the card");
        EXPECT_FALSE(IsWindowVisible(r.dialog)); // answered without being shown
        char text[32];
        GetDlgItemText(r.dialog, 10, text, sizeof text);
        seen = text;
        SetDlgItemText(r.dialog, 10, "Intro card"); // longer than the limit of 8
        SendDlgItemMessage(r.dialog, 1, BM_CLICK, 0, 0);
        return 99; // ignored: the click ended the dialog
    });
    EXPECT_EQ(DialogBoxParam(module_, "NAMEDLG", nullptr, NameProc, LPARAM("Start")), IDOK);
    EXPECT_EQ(seen, "Start");
    EXPECT_EQ(log_, (std::vector<std::string>{"init", "command 1 0", "name Intro ca"}));

    SetDialogResponder([](const DialogRequest &) { return 7; });
    EXPECT_EQ(DialogBoxParam(module_, "NAMEDLG", nullptr, NameProc, LPARAM("")), 7);
    EXPECT_EQ(DialogBoxParam(module_, "MISSING", nullptr, NameProc, 0), -1);
}

TEST_F(Dialogs, ControlsAnswerTheHostsMessages) {
    SetDialogResponder([](const DialogRequest &r) {
        HWND d = r.dialog;
        // Radio groups: 20 and 21 are one group, 22 starts another.
        SendDlgItemMessage(d, 20, BM_CLICK, 0, 0);
        SendDlgItemMessage(d, 22, BM_CLICK, 0, 0);
        SendDlgItemMessage(d, 21, BM_CLICK, 0, 0);
        EXPECT_EQ(IsDlgButtonChecked(d, 20), BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(d, 21), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(d, 22), BST_CHECKED);
        SendDlgItemMessage(d, 30, BM_CLICK, 0, 0);
        EXPECT_EQ(IsDlgButtonChecked(d, 30), BST_CHECKED);
        CheckDlgButton(d, 30, BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(d, 30), BST_UNCHECKED);
        // A disabled button cannot be clicked.
        SendDlgItemMessage(d, 3, BM_CLICK, 0, 0);
        EnableDlgItem(d, 3, TRUE);
        SendDlgItemMessage(d, 3, BM_CLICK, 0, 0);
        // List and combo boxes.
        for (UINT list : {40u, 41u}) {
            bool combo = list == 41;
            SendDlgItemMessage(d, int(list), combo ? CB_ADDSTRING : LB_ADDSTRING, 0, LPARAM("Beta"));
            SendDlgItemMessage(d, int(list), combo ? CB_INSERTSTRING : LB_INSERTSTRING, 0, LPARAM("Alpha"));
            SendDlgItemMessage(d, int(list), combo ? CB_ADDSTRING : LB_ADDSTRING, 0, LPARAM("Caf\xE9"));
            EXPECT_EQ(SendDlgItemMessage(d, int(list), combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0), 3);
            EXPECT_EQ(SendDlgItemMessage(d, int(list), combo ? CB_SETCURSEL : LB_SETCURSEL, 2, 0), 2);
            EXPECT_EQ(SendDlgItemMessage(d, int(list), combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0), 2);
            char text[16];
            EXPECT_EQ(SendDlgItemMessage(d, int(list), combo ? CB_GETLBTEXT : LB_GETTEXT, 2, LPARAM(text)),
                      4);
            EXPECT_STREQ(text, "Caf\xE9"); // Windows-1252 both ways
            EXPECT_EQ(SendDlgItemMessage(d, int(list), combo ? CB_GETLBTEXT : LB_GETTEXT, 3, LPARAM(text)),
                      LB_ERR);
            EXPECT_EQ(SendDlgItemMessage(d, int(list), combo ? CB_SETCURSEL : LB_SETCURSEL, 9, 0), LB_ERR);
            EXPECT_EQ(SendDlgItemMessage(d, int(list), combo ? CB_DELETESTRING : LB_DELETESTRING, 0, 0), 2);
        }
        EXPECT_EQ(SendDlgItemMessage(d, 40, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("beta")), 0);
        SetDlgItemText(d, 41, "typed");
        char typed[16];
        GetDlgItemText(d, 41, typed, sizeof typed);
        EXPECT_STREQ(typed, "typed");
        // Scroll bar
        SendDlgItemMessage(d, 42, SBM_SETRANGE, 0, 50);
        SendDlgItemMessage(d, 42, SBM_SETPOS, 70, 0);
        EXPECT_EQ(SendDlgItemMessage(d, 42, SBM_GETPOS, 0, 0), 50);
        // Numbers
        SetDlgItemInt(d, 10, UINT(-12), TRUE);
        BOOL ok = FALSE;
        EXPECT_EQ(int(GetDlgItemInt(d, 10, &ok, TRUE)), -12);
        EXPECT_TRUE(ok);
        SetDlgItemText(d, 10, "12x");
        GetDlgItemInt(d, 10, &ok, TRUE);
        EXPECT_FALSE(ok);
        // The default button
        EXPECT_EQ(SendMessage(d, DM_GETDEFID, 0, 0), MAKELPARAM(1, DC_HASDEFID));
        SendMessage(d, DM_SETDEFID, 2, 0);
        EXPECT_EQ(LOWORD(uintptr_t(SendMessage(d, DM_GETDEFID, 0, 0))), 2);
        EXPECT_EQ(GetControlKind(GetDlgItem(d, 43)), kControlCustom);
        return 5;
    });
    EXPECT_EQ(DialogBoxParam(module_, "NAMEDLG", nullptr, NameProc, LPARAM("")), 5);
    EXPECT_EQ(log_, (std::vector<std::string>{"init", "command 20 0", "command 22 0", "command 21 0",
                                              "command 30 0", "command 3 0"}));
}

// Sends a key press to whatever Qt widget has the focus, as a person's typing would arrive.
void TypeKey(HWND, UINT, uintptr_t id, DWORD) {
    KillTimer(nullptr, id);
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(focus, &press);
}

void TypeEscape(HWND, UINT, uintptr_t id, DWORD) {
    KillTimer(nullptr, id);
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(focus, &press);
}

TEST_F(Dialogs, KeysTypedIntoTheWidgetsReachTheDialog) {
    // Enter in the edit field presses the default button; Escape presses Cancel.
    SetTimer(nullptr, 0, 10, TypeKey);
    EXPECT_EQ(DialogBoxParam(module_, "NAMEDLG", nullptr, NameProc, LPARAM("Typed")), IDOK);
    EXPECT_EQ(log_.back(), "name Typed");
    SetTimer(nullptr, 0, 10, TypeEscape);
    EXPECT_EQ(DialogBoxParam(module_, "NAMEDLG", nullptr, NameProc, LPARAM("")), IDCANCEL);

    // Through the queue: Enter on a focused push button presses that button; a disabled default is not
    // pressed; Tab moves on to the next control that takes the focus.
    static HWND dialog;
    dialog = CreateDialogIndirectParam(template_, nullptr, NameProc, LPARAM(""));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 10); // WM_INITDIALOG said TRUE: the first control that takes it
    auto send = [](HWND target, UINT vk) {
        MSG msg{target, WM_KEYDOWN, vk, 0, 0, {0, 0}};
        EXPECT_TRUE(IsDialogMessage(dialog, &msg));
    };
    log_.clear();
    send(GetDlgItem(dialog, 2), VK_RETURN); // Cancel: the procedure ends (hides) the modeless dialog
    ShowWindow(dialog, SW_SHOW);
    EnableDlgItem(dialog, 1, FALSE);
    send(GetDlgItem(dialog, 10), VK_RETURN);
    SetFocus(GetDlgItem(dialog, 10));
    send(GetDlgItem(dialog, 10), VK_TAB);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 11);
    EXPECT_EQ(log_, (std::vector<std::string>{"command 2 0", "name "}));
    EXPECT_TRUE(EndDialog(dialog, 0));
    EXPECT_FALSE(IsWindowVisible(dialog)); // a modeless dialog is hidden, not destroyed
    DestroyWindow(dialog);
    EXPECT_FALSE(EndDialog(dialog, 0));
}

TEST_F(Dialogs, CustomAreasArePaintedByTheDialogProcedure) {
    HWND dialog = CreateDialogIndirectParam(template_, nullptr, NameProc, LPARAM(""));
    ASSERT_NE(dialog, nullptr);
    log_.clear();
    InvalidateRect(GetDlgItem(dialog, 43), nullptr, TRUE);
    UpdateWindow(GetDlgItem(dialog, 43));
    EXPECT_EQ(log_, (std::vector<std::string>{"paint 43"}));
    RECT area;
    GetClientRect(GetDlgItem(dialog, 43), &area);
    EXPECT_EQ(area.right, DialogUnitsToPixelsX(16));
    EXPECT_EQ(area.bottom, DialogUnitsToPixelsY(16));
    DestroyWindow(dialog);
}

TEST_F(Dialogs, UnattendedRunsTakeEveryDefault) {
    SetUnattendedResponder();
    struct Case {
        UINT type;
        int answer;
    } boxes[] = {{MB_OK, IDOK},
                 {MB_YESNO | MB_DEFBUTTON2, IDNO},
                 {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                 {MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY}}; // no third button: the first
    for (const Case &c : boxes) EXPECT_EQ(MessageBox(nullptr, "?", nullptr, c.type), c.answer) << c.type;
    EXPECT_EQ(DialogBoxParam(module_, "NAMEDLG", nullptr, NameProc, LPARAM("")), 1);
    DialogTemplate noDefault = template_;
    noDefault.controls.pop_back();
    noDefault.controls.pop_back();
    noDefault.controls.pop_back();
    EXPECT_EQ(DialogBoxIndirectParam(noDefault, nullptr, NameProc, LPARAM("")), IDOK);
}

struct HookLog {
    std::vector<std::string> lines;
    HWND hook = nullptr;
} g_hook;

// Refuses names holding "refused"; notes what it hears.
INT_PTR VetoHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        g_hook.hook = hook;
        g_hook.lines.push_back(GetDlgItem(hook, 1000) ? "init with preview" : "init");
        return TRUE;
    }
    if (message != WM_NOTIFY) return FALSE;
    auto *note = reinterpret_cast<OFNOTIFY *>(lParam);
    char path[MAX_PATH];
    SendMessage(GetParent(hook), CDM_GETFILEPATH, sizeof path, LPARAM(path));
    std::string name = strrchr(path, '\\') ? strrchr(path, '\\') + 1 : path;
    switch (note->header.code) {
    case CDN_INITDONE: g_hook.lines.push_back("initdone"); break;
    case CDN_SELCHANGE: g_hook.lines.push_back("selchange " + name); break;
    case CDN_FILEOK: {
        bool refuse = name.find("refused") != std::string::npos;
        g_hook.lines.push_back((refuse ? "refuse " : "accept ") + name);
        SetWindowLongPtr(hook, DWLP_MSGRESULT, refuse);
        return TRUE;
    }
    }
    return FALSE;
}

// What a modal dialog looks like from its owner's side, read while it waits for a person.
struct OwnedDialogView {
    bool transientForOwner = false, modalToOwner = false, ownerDisabled = false, active = false;
    std::string focusClass, focusName; // the Qt widget that has the keyboard
};

OwnedDialogView ViewOfActiveDialog(HWND owner) {
    OwnedDialogView view;
    HWND dialog = GetActiveWindow();
    QWidget *widget = win::GetWindowWidget(dialog);
    QWidget *ownerWidget = win::GetWindowWidget(owner);
    if (!widget || !ownerWidget || dialog == owner) return view;
    view.transientForOwner = widget->windowHandle() && ownerWidget->windowHandle() &&
                             widget->windowHandle()->transientParent() == ownerWidget->windowHandle();
    view.modalToOwner = widget->windowModality() == Qt::WindowModal && QGuiApplication::modalWindow() &&
                        QGuiApplication::modalWindow() == widget->windowHandle();
    view.ownerDisabled = !IsWindowEnabled(owner);
    view.active = QApplication::activeWindow() == widget;
    if (QWidget *focus = QApplication::focusWidget()) {
        view.focusClass = focus->metaObject()->className();
        view.focusName = focus->objectName().toStdString();
    }
    return view;
}

LRESULT PlainOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

// A modal dialog is transient for its owner and modal to it (the owner's menus and windows take no input),
// is the active window and has the keyboard: in its first control, and in the Open dialog in its name box.
TEST_F(Dialogs, ModalDialogsAreOwnedAndTakeTheKeyboard) {
    WNDCLASS wc{};
    wc.wndProc = PlainOwnerProc;
    wc.className = "OwnerTest";
    RegisterClass(&wc);
    HWND owner = CreateWindowEx(0, "OwnerTest", "Owner", WS_CAPTION | WS_SYSMENU, 10, 10, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    ShowWindow(owner, SW_SHOW);

    // Looks once the window system has made the dialog active (it does so a moment after the dialog shows),
    // then cancels.
    OwnedDialogView view;
    int tries = 0;
    std::function<void()> look = [&] {
        view = ViewOfActiveDialog(owner);
        if (!view.active && ++tries < 100) {
            QTimer::singleShot(20, look);
            return;
        }
        PostMessage(GetActiveWindow(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
    auto lookThenCancel = [&] {
        tries = 0;
        QTimer::singleShot(0, look);
    };
    lookThenCancel();
    EXPECT_EQ(DialogBoxParam(module_, "NAMEDLG", owner, NameProc, LPARAM("")), IDCANCEL);
    EXPECT_TRUE(view.transientForOwner);
    EXPECT_TRUE(view.modalToOwner);
    EXPECT_TRUE(view.ownerDisabled);
    EXPECT_TRUE(view.active);
    EXPECT_EQ(view.focusClass, "QLineEdit"); // the name, the first control that takes the focus
    EXPECT_TRUE(IsWindowEnabled(owner));

    view = OwnedDialogView{};
    lookThenCancel();
    char file[MAX_PATH] = "";
    OPENFILENAME ofn;
    ofn.owner = owner;
    ofn.file = file;
    ofn.fileSize = sizeof file;
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_TRUE(view.transientForOwner);
    EXPECT_TRUE(view.modalToOwner);
    EXPECT_TRUE(view.active);
    EXPECT_EQ(view.focusName, "fileNameEdit"); // typed keys go to the name box at once
    DestroyWindow(owner);
}

// A message box without an owner (the display check at start-up, before any window) returns once its button
// is clicked, although nothing is ever posted to the queue.
TEST_F(Dialogs, MessageBoxWithoutOwnerReturnsWhenAnswered) {
    bool hung = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        hung = true;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(top)) box->done(0);
        PostMessage(nullptr, WM_NULL, 0, 0);
    });
    QTimer::singleShot(0, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible())
                box->buttons().first()->click();
        watchdog.start(10000);
    });
    EXPECT_EQ(MessageBox(nullptr, "Depth", "Quillion", MB_ICONHAND), IDOK);
    EXPECT_FALSE(hung);
}

TEST_F(Dialogs, FileDialogsFillTheRecordAndLetTheHookRefuse) {
    char folder[] = "/tmp/qlfiledlg-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string dosFolder;
    ASSERT_TRUE(DosPathFromHost(folder, dosFolder));
    FILE *f = fopen((std::string(folder) + "/Song.WAV").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);

    static std::string choice;
    SetDialogResponder([](const DialogRequest &r) {
        for (QWidget *top : QApplication::topLevelWidgets()) // the file list lives inside the dialog
            EXPECT_EQ(qobject_cast<QFileDialog *>(top), nullptr);
        SetFileDialogChoice(r.dialog, choice.c_str());
        return IDOK;
    });
    struct Case {
        bool save;
        const char *chosen; // under the folder
        DWORD flags;
        BOOL result;
        const char *file; // what the record holds after, under the folder ("" unchanged)
    } cases[] = {
        {false, "song.wav", OFN_FILEMUSTEXIST | OFN_ENABLEHOOK, TRUE, "Song.WAV"}, // found without case
        {false, "missing.wav", OFN_FILEMUSTEXIST, FALSE, ""},
        {true, "voice", OFN_PATHMUSTEXIST | OFN_ENABLEHOOK, TRUE, "voice.wav"}, // default extension
        {true, "refused.wav", OFN_ENABLEHOOK, FALSE, ""},
        {true, "nofolder\\x.wav", OFN_PATHMUSTEXIST, FALSE, ""},
    };
    for (const Case &c : cases) {
        g_hook = HookLog{};
        choice = dosFolder + "\\" + c.chosen;
        char file[MAX_PATH] = "", title[64] = "";
        OPENFILENAME ofn;
        ofn.filter = "Sounds (*.wav)\0*.wav\0All\0*.*\0";
        ofn.filterIndex = 1;
        ofn.file = file;
        ofn.fileSize = sizeof file;
        ofn.fileTitle = title;
        ofn.fileTitleSize = sizeof title;
        ofn.initialDir = dosFolder.c_str();
        ofn.defaultExtension = "wav";
        ofn.flags = c.flags;
        ofn.hook = VetoHook;
        EXPECT_EQ(c.save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn), c.result) << c.chosen;
        if (*c.file) {
            EXPECT_EQ(std::string(file), dosFolder + "\\" + c.file);
            EXPECT_STREQ(title, c.file);
            EXPECT_EQ(ofn.fileOffset, dosFolder.size() + 1);
            EXPECT_EQ(ofn.filterIndex, 1u);
        } else {
            EXPECT_STREQ(file, "");
        }
    }
    // The hook heard the dialog open, the selection and the OK.
    g_hook = HookLog{};
    choice = dosFolder + "\\refused.wav";
    char file[MAX_PATH] = "";
    OPENFILENAME ofn;
    ofn.file = file;
    ofn.fileSize = sizeof file;
    ofn.flags = OFN_ENABLEHOOK | OFN_ENABLETEMPLATE;
    ofn.hook = VetoHook;
    ofn.instance = module_;
    ofn.templateName = "PREVIEWPART";
    EXPECT_FALSE(GetSaveFileName(&ofn));
    EXPECT_EQ(g_hook.lines, (std::vector<std::string>{"init with preview", "initdone",
                                                      "selchange refused.wav", "refuse refused.wav"}));
    // A path that does not fit the caller's buffer is refused, not cut.
    choice = dosFolder + "\\song.wav";
    char small[8] = "";
    ofn = OPENFILENAME{};
    ofn.file = small;
    ofn.fileSize = sizeof small;
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_STREQ(small, "");
    EXPECT_EQ(system((std::string("rm -rf '") + folder + "'").c_str()), 0);
}

} // namespace
