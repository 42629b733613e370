// Dialogs and message boxes of the host. A dialog is made from a template of the resource bundle (its name,
// caption, size in dialog units and controls) as a window of class "#32770" whose controls are child windows
// showing Qt widgets at the template's coordinates. The dialog procedure gets WM_INITDIALOG, WM_COMMAND with
// the control id and notification code, WM_PAINT for the dialog and for each custom-painted area (wParam the
// area's window), and ends a modal dialog with EndDialog. Modal dialogs and message boxes run the program's
// own message loop while they wait, so timers and posted messages keep flowing.
//
// A responder registered by tests or by an unattended run answers any dialog or message box by its template
// name, so nothing waits for a person: a modal dialog is made hidden, gets WM_INITDIALOG, and is then handed
// to the responder (unless WM_INITDIALOG already ended it), which may read and set its controls or click them
// (through messages) and returns the result to end with. Message boxes have the template name "MessageBox",
// the Open and Save dialogs "GetOpenFileName" and "GetSaveFileName".
#pragma once

#include "platform/messages.h"
#include "platform/types.h"

#include <functional>
#include <string>
#include <vector>

using INT_PTR = intptr_t;
using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// ---- message boxes

constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
               MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_TYPEMASK = 0xF, MB_ICONHAND = 0x10,
               MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONASTERISK = 0x40, MB_ICONMASK = 0xF0,
               MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFMASK = 0xF00, MB_APPLMODAL = 0x0,
               MB_TASKMODAL = 0x2000, MB_SETFOREGROUND = 0x10000;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// What a responder is asked.
struct DialogRequest {
    const char *templateName;
    const char *text;    // Windows-1252; message boxes only
    const char *caption; // Windows-1252: a message box's (null for none, shown as "Error"), or the template's
    UINT type;           // MB_* flags; message boxes only
    HWND dialog = nullptr; // the live (hidden) dialog; null for message boxes
};
// Returns the dialog's result, or a negative value to let the dialog show for real. A responder that ended
// the dialog itself (a click it sent made the procedure call EndDialog) has its result taken as it is.
using DialogResponder = std::function<int(const DialogRequest &request)>;
void SetDialogResponder(DialogResponder responder);
int AskDialogResponder(const DialogRequest &request); // negative when there is no responder or it passes
// For runs with nobody at the screen: every message box answers with its default button, every dialog with
// its default push button (IDOK when it has none).
void SetUnattendedResponder();

// The host's message box: the result is the id of the button chosen (IDOK ...).
int MessageBox(HWND owner, const char *text, const char *caption, UINT type);

// ---- templates

enum DialogControlKind : int {
    kControlStatic = 1,
    kControlButton = 2,
    kControlDefaultButton = 3,
    kControlCheckBox = 4,
    kControlRadio = 5,
    kControlGroupBox = 6,
    kControlEdit = 7,
    kControlListBox = 8,
    kControlComboBox = 9,
    kControlScrollBar = 10,
    kControlCustom = 11,
};
constexpr UINT kControlDisabled = 0x0001, kControlHidden = 0x0002, kControlCenter = 0x0004,
               kControlRight = 0x0008, kControlGroup = 0x0010, kControlPassword = 0x0020,
               kControlMultiline = 0x0040, kControlReadOnly = 0x0080, kControlEditable = 0x0100,
               kControlVertical = 0x0200;

struct DialogControlTemplate {
    int kind;
    int id;                  // -1 for none
    int x, y, width, height; // dialog units
    UINT options;            // kControl* bits
    int limit;               // edit controls: most characters, 0 for none
    std::string text;        // Windows-1252
};
struct DialogTemplate {
    std::string name;
    std::string caption;
    int width, height; // dialog units
    std::vector<DialogControlTemplate> controls;
};
// The "DIALOG" resource of a module, checked whole; false when missing or malformed.
bool LoadDialogTemplate(HINSTANCE module, const char *name, DialogTemplate &out);
bool ParseDialogTemplate(const uint8_t *data, size_t size, DialogTemplate &out);

// Dialog units: a quarter of the dialog font's average character width across, an eighth of its height down.
constexpr int kDialogBaseUnitX = 6, kDialogBaseUnitY = 13;
BOOL MapDialogRect(HWND dialog, RECT *rect);
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

// ---- dialogs

constexpr UINT DM_GETDEFID = WM_USER + 0, DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;
constexpr int DWLP_MSGRESULT = 0, DWLP_DLGPROC = 8, DWLP_USER = 16; // window extra bytes of a dialog
constexpr UINT WM_SETFONT = 0x0030, WM_GETFONT = 0x0031, WM_NOTIFY = 0x004E, WM_NEXTDLGCTL = 0x0028;

// Modal: the owner is disabled while the dialog runs; the result is what EndDialog was given, or -1 when the
// template cannot be found or the dialog cannot be made.
INT_PTR DialogBoxParam(HINSTANCE module, const char *templateName, HWND owner, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxIndirectParam(const DialogTemplate &dialogTemplate, HWND owner, DLGPROC proc, LPARAM param);
// Modeless: shown at once and returned; the caller's loop hands its messages to IsDialogMessage.
HWND CreateDialogParam(HINSTANCE module, const char *templateName, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParam(const DialogTemplate &dialogTemplate, HWND owner, DLGPROC proc, LPARAM param);
// A dialog inside another window (the part a file dialog's hook adds): a child window without a caption.
HWND CreateChildDialog(const DialogTemplate &dialogTemplate, HWND parent, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result); // a modeless dialog is only hidden
bool IsDialog(HWND window);
// Enter gives WM_COMMAND of the default button (or of the focused push button), Escape IDCANCEL, Tab moves
// the focus; true when the message was taken.
BOOL IsDialogMessage(HWND dialog, MSG *msg);
// The dialog whose controls window belongs to (window itself when it is a dialog); null for none.
HWND GetOwningDialog(HWND window);

// ---- controls

// Button notifications and messages
constexpr UINT BN_CLICKED = 0, BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_CLICK = 0x00F5;
constexpr UINT BST_UNCHECKED = 0, BST_CHECKED = 1;
// Edit
constexpr UINT EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EM_SETSEL = 0x00B1,
               EM_LIMITTEXT = 0x00C5, EM_GETLIMITTEXT = 0x00D5;
// List box
constexpr UINT LB_ADDSTRING = 0x0180, LB_INSERTSTRING = 0x0181, LB_DELETESTRING = 0x0182,
               LB_RESETCONTENT = 0x0184, LB_SETCURSEL = 0x0186, LB_GETCURSEL = 0x0188, LB_GETTEXT = 0x0189,
               LB_GETTEXTLEN = 0x018A, LB_GETCOUNT = 0x018B, LB_GETITEMDATA = 0x0199, LB_SETITEMDATA = 0x019A,
               LB_FINDSTRINGEXACT = 0x01A2, LBN_SELCHANGE = 1, LBN_DBLCLK = 2;
constexpr LRESULT LB_ERR = -1;
// Combo box
constexpr UINT CB_ADDSTRING = 0x0143, CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147,
               CB_GETLBTEXT = 0x0148, CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A,
               CB_RESETCONTENT = 0x014B, CB_SETCURSEL = 0x014E, CBN_SELCHANGE = 1;
constexpr LRESULT CB_ERR = -1;
// Scroll bar: WM_HSCROLL / WM_VSCROLL to the dialog with (code, position) and the bar's window
constexpr UINT SBM_SETPOS = 0x00E0, SBM_GETPOS = 0x00E1, SBM_SETRANGE = 0x00E2, SBM_GETRANGE = 0x00E3;

constexpr WPARAM MAKEWPARAM(int low, int high) {
    return WPARAM(DWORD(WORD(low)) | (DWORD(WORD(high)) << 16));
}

// The kind a control was made as (a DialogControlKind), 0 for a window that is no control.
int GetControlKind(HWND control);

BOOL SetDlgItemText(HWND dialog, int id, const char *text);
UINT GetDlgItemText(HWND dialog, int id, char *buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL *translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL EnableDlgItem(HWND dialog, int id, BOOL enable);
BOOL ShowDlgItem(HWND dialog, int id, BOOL show);

// ---- Open and Save dialogs (non-native Qt file dialog inside a dialog window)

struct OPENFILENAME;
using LPOFNHOOKPROC = INT_PTR (*)(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);

constexpr DWORD OFN_READONLY = 0x00000001, OFN_OVERWRITEPROMPT = 0x00000002, OFN_HIDEREADONLY = 0x00000004,
                OFN_NOCHANGEDIR = 0x00000008, OFN_ENABLEHOOK = 0x00000020, OFN_ENABLETEMPLATE = 0x00000040,
                OFN_PATHMUSTEXIST = 0x00000800, OFN_FILEMUSTEXIST = 0x00001000, OFN_EXPLORER = 0x00080000;

struct OPENFILENAME {
    HWND owner = nullptr;
    HINSTANCE instance = nullptr; // module of the hook's template
    const char *filter =
        nullptr;           // pairs of description and pattern ("*.bmp;*.gif"), each NUL-ended, then a NUL
    DWORD filterIndex = 0; // 1-based; in: the filter offered, out: the one chosen
    char *file = nullptr;  // in: a name to offer; out: the chosen DOS path
    DWORD fileSize = 0;
    char *fileTitle = nullptr; // out: the chosen file's name
    DWORD fileTitleSize = 0;
    const char *initialDir = nullptr; // DOS path
    const char *title = nullptr;
    DWORD flags = 0;
    WORD fileOffset = 0, fileExtension = 0; // out: of the name and of the extension within file
    const char *defaultExtension = nullptr; // without the dot; added to a name typed without one
    LPARAM custData = 0;
    LPOFNHOOKPROC hook = nullptr;
    const char *templateName = nullptr; // with OFN_ENABLETEMPLATE: the dialog added beside the file list
};

struct NMHDR {
    HWND from;
    uintptr_t idFrom;
    UINT code;
};
struct OFNOTIFY {
    NMHDR header;
    OPENFILENAME *ofn;
    const char *file;
};
constexpr UINT CDN_FIRST = UINT(-601), CDN_INITDONE = CDN_FIRST, CDN_SELCHANGE = CDN_FIRST - 1,
               CDN_FOLDERCHANGE = CDN_FIRST - 2, CDN_FILEOK = CDN_FIRST - 5, CDN_TYPECHANGE = CDN_FIRST - 6;
// Sent to the file dialog (the hook's parent)
constexpr UINT CDM_GETFILEPATH = WM_USER + 101, CDM_GETFOLDERPATH = WM_USER + 102;

// The Open and Save dialogs: TRUE with ofn's fields filled on OK, FALSE on Cancel. The hook sees
// WM_INITDIALOG (lParam the OPENFILENAME), WM_NOTIFY with CDN_INITDONE, CDN_SELCHANGE and CDN_FILEOK (the
// hook returns TRUE with a nonzero DWLP_MSGRESULT to refuse the OK and keep the dialog open) and the messages
// of its template's controls. A chosen path that does not fit ofn->file is refused, never cut.
BOOL GetOpenFileName(OPENFILENAME *ofn);
BOOL GetSaveFileName(OPENFILENAME *ofn);
// For responders: puts a DOS path into a live file dialog as if the person had selected it (CDN_SELCHANGE
// follows). A responder then returns IDOK to press OK, which the hook may still refuse (the dialog then
// answers as Cancel), or IDCANCEL.
void SetFileDialogChoice(HWND fileDialog, const char *dosPath);
// The file dialog's list part as a window (its custom area), where the hook may place its controls.
HWND GetFileDialogHookWindow(HWND fileDialog);
