// Application state: plain globals behind get and set functions, reset at the start of every run.
#include "shell/app_state.h"

#include "core/localization.h"
#include "shell/menu_commands.h"
#include "stack/model.h"

#include <cstring>

namespace {

// Holds the program's run-wide state in one static object that the functions below read and write
// without checks or notifications. Setters only store, so whoever changes a window, size or mode
// must apply the change itself. The Ref functions hand out pointers into this object, while the
// open stack is fetched from the stack model on every call. Pointer hiding is the one part with
// logic of its own, pairing its ShowCursor calls through a stored state.
struct AppState {
    HINSTANCE instance = nullptr;
    HWND frame = nullptr, card = nullptr, mdiClient = nullptr;
    HMENU mainMenu = nullptr;
    int16_t screenMode = 0, screenFlags = 1, backdropColor = 1;
    int runMode = 0;
    bool experiencedUser = false;
    MemRef cardTable = 0;
    // Card size and depth are read while the card window is created, so a change after that needs
    // SetCardWindowSize to show.
    int cardWidth = 512, cardHeight = 384;
    int depth = 32;
    // One slot for each DefaultName value, used directly as the index: 15 characters and a
    // terminating zero.
    char names[4][16] = {};
    int cursorHideState = 0;
    POINT hiddenAt{0, 0};
};

AppState g_app;

} // namespace

HINSTANCE GetAppInstance() { return g_app.instance; }
void SetAppInstance(HINSTANCE instance) { g_app.instance = instance; }
HWND GetFrameWindow() { return g_app.frame; }
void SetFrameWindow(HWND frame) { g_app.frame = frame; }
HWND GetCardWindow() { return g_app.card; }
void SetCardWindow(HWND card) { g_app.card = card; }
HWND GetMdiClient() { return g_app.mdiClient; }
void SetMdiClient(HWND client) { g_app.mdiClient = client; }

HMENU GetMainMenu() { return g_app.mainMenu; }

// Stores the new handle over the old one without destroying the old menu.
HMENU LoadMainMenu() {
    g_app.mainMenu = LoadFrameMenu();
    return g_app.mainMenu;
}

void DestroyMainMenu() {
    // The frame destroys the menu it shows when it goes; the handle may name nothing by now.
    if (g_app.mainMenu && IsMenu(g_app.mainMenu)) DestroyMenu(g_app.mainMenu);
    g_app.mainMenu = nullptr;
}

// The open stack is the stack model's own: one reference, so the loop sees the header of the stack that is
// open.
MemRef *GetCurrentStackRef() { return GetStackHeaderRef(); }
// Reads through the model's reference each time, so the answer follows the stack being opened or
// closed.
MemRef GetOpenStack() { return *GetCurrentStackRef(); }
int16_t GetScreenMode() { return g_app.screenMode; }
void SetScreenModeValue(int16_t mode) { g_app.screenMode = mode; }
int16_t *ScreenModeRef() { return &g_app.screenMode; }
int16_t *ScreenFlagsRef() { return &g_app.screenFlags; }
int16_t *BackdropColorRef() { return &g_app.backdropColor; }
int GetRunMode() { return g_app.runMode; }
void SetRunMode(int mode) { g_app.runMode = mode; }

bool IsExperiencedUser() { return g_app.experiencedUser; }
void SetExperiencedUser(bool on) { g_app.experiencedUser = on; }
MemRef GetCardTableRef() { return g_app.cardTable; }
void SetCardTableRef(MemRef table) { g_app.cardTable = table; }
int GetDefaultCardWidth() { return g_app.cardWidth; }
int GetDefaultCardHeight() { return g_app.cardHeight; }

void SetDefaultCardSize(int width, int height) {
    g_app.cardWidth = width;
    g_app.cardHeight = height;
}

int GetDefaultDepth() { return g_app.depth; }
void SetDefaultDepth(int depth) { g_app.depth = depth; }

const char *GetDefaultName(DefaultName which) { return g_app.names[which]; }

// A null name is stored as "". Longer names are cut: strncpy writes no terminator when it fills
// all 15 places, so the last byte is set by hand.
void SetDefaultName(DefaultName which, const char *name) {
    std::strncpy(g_app.names[which], name ? name : "", 15);
    g_app.names[which][15] = 0;
}

int GetCursorHideState() { return g_app.cursorHideState; }

// ShowCursor keeps a count rather than a switch, so a hide must be matched by exactly one show.
// Requests 1 and 2 hide, 3 reports a mouse move, and other values show the pointer again if it is
// hidden.
void SetCursorHiding(int request) {
    POINT now{0, 0};
    GetCursorPos(&now);
    int &state = g_app.cursorHideState;
    if (request == 1 || request == 2) {
        // Going from 1 to 2 or back skips this call: the count is already lowered, and only the
        // mode and the remembered position change.
        if (state == 0 || state == 3) ShowCursor(FALSE);
        g_app.hiddenAt = now;
        state = request;
    } else if (request == 3) {
        if (state == 1) {
            ShowCursor(TRUE);
            state = 0;
        } else if (state == 2) {
            // Windows can send WM_MOUSEMOVE without any movement, so the position is compared with
            // the one stored at hiding.
            if (now.x != g_app.hiddenAt.x || now.y != g_app.hiddenAt.y) {
                ShowCursor(TRUE);
                state = 0;
            }
        } else if (state == 3)
            state = 0;
    } else if (state != 0) {
        ShowCursor(TRUE);
        state = 0;
    }
}

// Assigns in place, so pointers from the Ref functions stay valid. It only forgets handles;
// DestroyMainMenu has to run earlier if the menu is to be freed.
void ResetAppState() { g_app = AppState{}; }
