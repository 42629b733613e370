// Message boxes over Qt, shown window-modal and waited for in the program's own message loop, and the dialog
// responder that answers in place of a person (the unattended one included).
#include "platform/dialogs/dialogs.h"

#include "platform/text.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace {

DialogResponder g_responder;

// One button of a message box: the answer it gives, its label and its place in Qt's box.
struct MessageBoxButton {
    int id;
    const char *label;
    QMessageBox::ButtonRole role;
};

std::vector<MessageBoxButton> ButtonsFor(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{IDOK, "OK", QMessageBox::AcceptRole}, {IDCANCEL, "Cancel", QMessageBox::RejectRole}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, "&Abort", QMessageBox::RejectRole},
                {IDRETRY, "&Retry", QMessageBox::AcceptRole},
                {IDIGNORE, "&Ignore", QMessageBox::AcceptRole}};
    case MB_YESNOCANCEL:
        return {{IDYES, "&Yes", QMessageBox::YesRole},
                {IDNO, "&No", QMessageBox::NoRole},
                {IDCANCEL, "Cancel", QMessageBox::RejectRole}};
    case MB_YESNO: return {{IDYES, "&Yes", QMessageBox::YesRole}, {IDNO, "&No", QMessageBox::NoRole}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, "&Retry", QMessageBox::AcceptRole}, {IDCANCEL, "Cancel", QMessageBox::RejectRole}};
    }
    return {{IDOK, "OK", QMessageBox::AcceptRole}};
}

} // namespace

void SetDialogResponder(DialogResponder responder) { g_responder = std::move(responder); }

int AskDialogResponder(const DialogRequest &request) { return g_responder ? g_responder(request) : -1; }

void SetUnattendedResponder() {
    SetDialogResponder([](const DialogRequest &r) {
        if (!r.dialog) {
            std::vector<MessageBoxButton> choices = ButtonsFor(r.type);
            size_t index = (r.type & MB_DEFMASK) >> 8;
            return choices[index < choices.size() ? index : 0].id;
        }
        LRESULT def = SendMessage(r.dialog, DM_GETDEFID, 0, 0);
        return HIWORD(uintptr_t(def)) == DC_HASDEFID ? int(LOWORD(uintptr_t(def))) : IDOK;
    });
}

int MessageBox(HWND owner, const char *text, const char *caption, UINT type) {
    DialogRequest request{"MessageBox", text ? text : "", caption, type};
    int answer = AskDialogResponder(request);
    if (answer >= 0) return answer;

    win::ShowPendingWindows(); // the box goes over the windows shown before it
    QMessageBox box(win::GetWindowWidget(GetTopLevelWindow(owner)));
    box.setWindowTitle(QString::fromStdString(AnsiToUtf8(caption ? caption : "Error")));
    box.setText(QString::fromStdString(AnsiToUtf8(request.text)));
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    }
    std::vector<MessageBoxButton> choices = ButtonsFor(type);
    std::vector<QPushButton *> buttons;
    for (auto &s : choices) buttons.push_back(box.addButton(QString::fromUtf8(s.label), s.role));
    size_t defaultIndex = ((type & MB_DEFMASK) >> 8);
    if (defaultIndex < buttons.size()) box.setDefaultButton(buttons[defaultIndex]);
    int cancelId = IDCANCEL;
    for (auto &s : choices)
        if (s.id == IDCANCEL || s.id == IDNO) cancelId = s.id;
    if (choices.size() == 1) cancelId = choices[0].id;

    // An answer wakes the wait below: GetMessage returns only for a message, and without an owner nothing
    // else may ever be posted.
    int result = 0;
    QObject::connect(&box, &QMessageBox::buttonClicked, &box, [&](QAbstractButton *clicked) {
        for (size_t i = 0; i < buttons.size(); i++)
            if (buttons[i] == clicked) result = choices[i].id;
        PostMessage(nullptr, WM_NULL, 0, 0);
    });
    QObject::connect(&box, &QMessageBox::finished, &box, [&](int) {
        if (!result) result = cancelId; // closed with Escape or the close box
        PostMessage(nullptr, WM_NULL, 0, 0);
    });
    box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    box.show();
    box.raise();
    box.activateWindow(); // the keyboard goes to the box
    while (!result) {
        MSG msg;
        if (!GetMessage(&msg, nullptr, 0, 0)) {
            PostQuitMessage(int(msg.wParam)); // the main loop must see it too
            result = cancelId;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return result;
}
