// The Open and Save dialogs: a dialog window holding Qt's own (non-native) file dialog as a widget, with the
// hook's part beside it: a child dialog made from the caller's template (or an empty one) whose procedure is
// the hook. The hook hears CDN_INITDONE, CDN_SELCHANGE and CDN_FILEOK and may refuse the OK; the path it asks
// for with CDM_GETFILEPATH is the selection in DOS form.
#include "platform/dialogs/dialogs.h"

#include "platform/dialogs/dialog_internal.h"
#include "platform/files/files.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/window/window_internal.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The hook's part starts at this width, so RunFileDialog and WM_INITDIALOG must use the same two
// numbers: a template 100 units wide and 220 high gives an outer dialog of 380 by 220.
constexpr int kFileAreaWidth = 280, kFileAreaHeight = 200; // dialog units

struct FileSession;

// Qt's accept and reject would hide the widget by themselves; these overrides do not call the
// base, so a refused OK leaves the file dialog standing and EndDialog alone decides the end.
class FileWidget : public QFileDialog {
public:
    FileWidget(QWidget *parent, FileSession *session) : QFileDialog(parent, Qt::Widget), session_(session) {}
    void accept() override;
    void reject() override;

private:
    FileSession *session_;
};

// State of one RunFileDialog call. It reaches the dialog procedure as WM_INITDIALOG's lParam, and
// later messages find it again through SessionOf.
struct FileSession {
    OPENFILENAME *ofn = nullptr;
    bool save = false;
    HWND dialog = nullptr, hook = nullptr;
    FileWidget *widget = nullptr;
    std::string selection; // host path
    // Same order as the pairs in the caller's filter, so position + 1 is filterIndex.
    QStringList filters;
};

std::vector<FileSession *> g_sessions; // the live file dialogs (nested ones are possible)

FileSession *SessionOf(HWND dialog) {
    for (FileSession *s : g_sessions)
        if (s->dialog == dialog) return s;
    return nullptr;
}

INT_PTR NoHook(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Gives the hook's answer, 0 when there is no hook window. A hook that refuses CDN_FILEOK must
// store a nonzero DWLP_MSGRESULT and return TRUE, since that stored value is what SendMessage
// brings back.
LRESULT Notify(FileSession *s, UINT code, const char *file) {
    if (!s->hook || !IsWindow(s->hook)) return 0;
    OFNOTIFY note{{s->hook, 0, code}, s->ofn, file};
    return SendMessage(s->hook, WM_NOTIFY, 0, LPARAM(&note));
}

std::string DosOf(const std::string &host) {
    std::string dos;
    DosPathFromHost(host, dos);
    return dos;
}

// "Pictures" and "*.bmp;*.gif" become "Pictures (*.bmp *.gif)".
QStringList QtFilters(const char *filter) {
    QStringList list;
    if (!filter) return list;
    const char *p = filter;
    // The list is pairs of NUL-terminated strings closed by an empty description, so the caller's
    // text must end with two NULs.
    while (*p) {
        std::string description = p;
        p += description.size() + 1;
        std::string pattern = *p ? p : "*.*";
        // A last description without a pattern has p on the final NUL already; stepping further
        // would read past the list.
        if (*p) p += pattern.size() + 1;
        for (char &c : pattern)
            if (c == ';' || c == ',') c = ' ';
        list << QString::fromStdString(AnsiToUtf8(description + " (" + pattern + ")"));
    }
    return list;
}

// Presses OK: the selection (with the default extension when its name has none) must pass the flags and the
// hook; then the caller's record is filled and the dialog ends. False when the OK was refused.
bool PressOk(FileSession *s) {
    OPENFILENAME *ofn = s->ofn;
    std::string path = s->selection;
    if (path.empty()) return false;
    size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty()) return false;
    // Any dot in the name counts as an extension: with "txt", "notes" becomes "notes.txt" and
    // "notes.old" stays.
    if (ofn->defaultExtension && *ofn->defaultExtension && name.find('.') == std::string::npos) {
        path += std::string(".") + ofn->defaultExtension;
        name += std::string(".") + ofn->defaultExtension;
        // Stored back so that a hook asking with CDM_GETFILEPATH during CDN_FILEOK sees the
        // extended name.
        s->selection = path;
    }
    std::string folder = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
    if ((ofn->flags & OFN_FILEMUSTEXIST) && !(GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES))
        return false;
    DWORD folderAttributes = GetFileAttributes(folder.c_str());
    if ((ofn->flags & OFN_PATHMUSTEXIST) &&
        (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    std::string dos = DosOf(path);
    // Room for the closing NUL is needed too: a path of 20 characters takes a fileSize of 21.
    if (dos.empty() || !ofn->file || dos.size() + 1 > ofn->fileSize) { // never cut
        // A responder's answer arrives before the dialog is shown; then the refusal stays silent.
        if (IsWindowVisible(s->dialog))
            MessageBox(s->dialog, "This path is too long. Please choose a shorter name or another folder.",
                       nullptr, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The hook is asked last, once the other checks have passed, and the caller's record is filled
    // after its consent.
    if (Notify(s, CDN_FILEOK, dos.c_str()) != 0) return false;
    memcpy(ofn->file, dos.c_str(), dos.size() + 1);
    // For "C:\PICS\A.BMP" nameAt is 8 and fileExtension 10. Without a backslash, npos + 1 wraps to
    // 0, the start of the text.
    size_t nameAt = dos.rfind('\\') + 1;
    ofn->fileOffset = WORD(nameAt);
    size_t dot = dos.rfind('.');
    // A dot in a folder name or at the very start of the name is no extension; the offset then
    // points at the closing NUL.
    ofn->fileExtension = WORD(dot != std::string::npos && dot > nameAt ? dot + 1 : dos.size());
    if (ofn->fileTitle && ofn->fileTitleSize) {
        size_t n = std::min<size_t>(dos.size() - nameAt, ofn->fileTitleSize - 1);
        memcpy(ofn->fileTitle, dos.c_str() + nameAt, n);
        ofn->fileTitle[n] = '\0';
    }
    if (s->widget) {
        int index = int(s->filters.indexOf(s->widget->selectedNameFilter()));
        if (index >= 0) ofn->filterIndex = DWORD(index + 1);
    }
    EndDialog(s->dialog, IDOK);
    return true;
}

void FileWidget::accept() {
    QStringList chosen = selectedFiles();
    if (chosen.isEmpty()) return;
    std::string path = chosen.first().toStdString();
    DWORD attributes = GetFileAttributes(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        setDirectory(chosen.first()); // a folder typed or chosen is opened
        return;
    }
    session_->selection = path;
    PressOk(session_);
}

void FileWidget::reject() { EndDialog(session_->dialog, IDCANCEL); }

void AnswerFileDialog(HWND dialog, int answer) {
    FileSession *s = SessionOf(dialog);
    // Nobody is there to correct a refused OK after a responder's answer, so it ends as Cancel.
    if (!s || answer != IDOK || !PressOk(s)) EndDialog(dialog, IDCANCEL);
}

INT_PTR FileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto *s = reinterpret_cast<FileSession *>(lParam);
        // Set before the hook window is made, since the hook may send CDM_ messages from its own
        // WM_INITDIALOG.
        s->dialog = dialog;
        OPENFILENAME *ofn = s->ofn;
        // RunModal asks the responder right after this message, so the handler must be in place
        // now.
        dlg::SetAnswerHandler(dialog, AnswerFileDialog);
        QWidget *client = win::GetClientWidget(dialog);
        s->widget = new FileWidget(client, s);
        FileWidget *w = s->widget;
        w->setWindowFlags(Qt::Widget); // a dialog's widget is a window of its own until told otherwise
        w->setSizeGripEnabled(false);
        w->setOption(QFileDialog::DontUseNativeDialog);
        w->setOption(QFileDialog::DontConfirmOverwrite);
        w->setAcceptMode(s->save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        w->setFileMode(s->save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        s->filters = QtFilters(ofn->filter);
        if (!s->filters.isEmpty()) {
            w->setNameFilters(s->filters);
            // filterIndex counts from 1; 0 or a number past the list picks the first filter.
            int index = ofn->filterIndex >= 1 && ofn->filterIndex <= DWORD(s->filters.size())
                            ? int(ofn->filterIndex) - 1
                            : 0;
            w->selectNameFilter(s->filters[index]);
        }
        if (ofn->initialDir && *ofn->initialDir)
            w->setDirectory(QString::fromStdString(HostPathFromDos(ofn->initialDir)));
        if (ofn->file && *ofn->file) {
            std::string offered = AnsiToUtf8(ofn->file);
            // A backslash or colon marks a DOS path to convert; a bare name keeps the folder set
            // above.
            w->selectFile(QString::fromStdString(offered.find('\\') != std::string::npos ||
                                                         offered.find(':') != std::string::npos
                                                     ? HostPathFromDos(ofn->file)
                                                     : offered));
        }
        if (ofn->defaultExtension)
            w->setDefaultSuffix(QString::fromStdString(AnsiToUtf8(ofn->defaultExtension)));
        w->setGeometry(0, 0, DialogUnitsToPixelsX(kFileAreaWidth), DialogUnitsToPixelsY(kFileAreaHeight));
        // Connected after the first selectFile, so the offered name is not announced as a change.
        QObject::connect(w, &QFileDialog::currentChanged, w, [s](const QString &path) {
            s->selection = path.toStdString();
            Notify(s, CDN_SELCHANGE, nullptr);
        });
        w->show();
        // Typed keys go to the file-name box as soon as the dialog shows.
        auto *nameBox = w->findChild<QLineEdit *>("fileNameEdit");
        dlg::SetFocusWidget(dialog, nameBox ? static_cast<QWidget *>(nameBox) : w);

        DialogTemplate part{"", "", 1, 1, {}};
        if ((ofn->flags & OFN_ENABLETEMPLATE) && ofn->templateName) {
            HINSTANCE module = ofn->instance ? ofn->instance : GetProgramModule();
            // A failed load may leave part half filled, so the empty one is put back.
            if (!LoadDialogTemplate(module, ofn->templateName, part)) part = DialogTemplate{"", "", 1, 1, {}};
        }
        LPOFNHOOKPROC hook = (ofn->flags & OFN_ENABLEHOOK) && ofn->hook ? ofn->hook : NoHook;
        s->hook = CreateChildDialog(part, dialog, hook, LPARAM(ofn));
        if (s->hook)
            MoveWindow(s->hook, DialogUnitsToPixelsX(kFileAreaWidth), 0, DialogUnitsToPixelsX(part.width),
                       DialogUnitsToPixelsY(part.height), FALSE);
        // Sent last, when the widget and the hook window have their places and the hook may
        // rearrange them.
        Notify(s, CDN_INITDONE, nullptr);
        return TRUE;
    }
    case CDM_GETFILEPATH:
    case CDM_GETFOLDERPATH: {
        FileSession *s = SessionOf(dialog);
        if (!s) return FALSE;
        std::string host = s->selection;
        if (message == CDM_GETFOLDERPATH)
            host = s->widget ? s->widget->directory().absolutePath().toStdString() : "";
        std::string dos = DosOf(host);
        // -1 tells the caller there was no buffer. Otherwise the result is the full size with its
        // NUL, even when the copy was cut: "C:\A.BMP" in 5 bytes gives "C:\A" and 9.
        LRESULT result = -1;
        char *buffer = reinterpret_cast<char *>(lParam);
        if (buffer && wParam > 0) {
            size_t n = std::min<size_t>(dos.size(), wParam - 1);
            memcpy(buffer, dos.c_str(), n);
            buffer[n] = '\0';
            result = LRESULT(dos.size() + 1);
        }
        // The procedure's own return value just says handled; DialogWindowProc hands this word
        // back to the sender.
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, result);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

BOOL RunFileDialog(OPENFILENAME *ofn, bool save) {
    if (!ofn || !ofn->file || ofn->fileSize == 0) return FALSE;
    FileSession session;
    session.ofn = ofn;
    session.save = save;
    g_sessions.push_back(&session);
    DialogTemplate outer;
    outer.name = save ? "GetSaveFileName" : "GetOpenFileName";
    outer.caption = ofn->title ? ofn->title : save ? "Save As" : "Open";
    int partWidth = 0, partHeight = 0;
    // Loaded here for its size alone; WM_INITDIALOG loads it again to build the child. A template
    // that fails to load adds no room.
    if ((ofn->flags & OFN_ENABLETEMPLATE) && ofn->templateName) {
        DialogTemplate part;
        if (LoadDialogTemplate(ofn->instance ? ofn->instance : GetProgramModule(), ofn->templateName, part)) {
            partWidth = part.width;
            partHeight = part.height;
        }
    }
    outer.width = kFileAreaWidth + partWidth;
    outer.height = std::max(kFileAreaHeight, partHeight);
    INT_PTR result = DialogBoxIndirectParam(outer, ofn->owner, FileDialogProc, LPARAM(&session));
    // The session is a local, so its pointer must leave the list before the return.
    g_sessions.erase(std::find(g_sessions.begin(), g_sessions.end(), &session));
    return result == IDOK;
}

} // namespace

BOOL GetOpenFileName(OPENFILENAME *ofn) { return RunFileDialog(ofn, false); }
BOOL GetSaveFileName(OPENFILENAME *ofn) { return RunFileDialog(ofn, true); }

void SetFileDialogChoice(HWND fileDialog, const char *dosPath) {
    FileSession *s = SessionOf(fileDialog);
    if (!s || !dosPath) return;
    s->selection = HostPathFromDos(dosPath);
    if (s->widget) {
        // Without the blocker currentChanged could fire as well and the hook would hear
        // CDN_SELCHANGE twice.
        QSignalBlocker quiet(s->widget);
        s->widget->selectFile(QString::fromStdString(s->selection));
    }
    Notify(s, CDN_SELCHANGE, nullptr);
}

HWND GetFileDialogHookWindow(HWND fileDialog) {
    FileSession *s = SessionOf(fileDialog);
    return s ? s->hook : nullptr;
}
