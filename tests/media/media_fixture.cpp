// The media tests' fixture.
#include "tests/media/media_fixture.h"

#include <cstring>

// Gives each media test a freshly set up environment and dismantles it afterwards. SetUp prepares
// memory, file slots, strings and the virtual clock, then opens a card window whose procedure
// notes mouse messages in the fixture. Alerts are answered at once and their text kept, so a test
// can count them with AlertsWith. The static pointer links the window procedure to the running
// test and is null between tests.
MediaFixture *MediaFixture::current_ = nullptr;

namespace {
// A window procedure is a plain function without an object, so it reaches the running test through
// current_. Noted messages still go on to DefWindowProc.
LRESULT RecordingCardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (MediaFixture::current_ && (message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE))
        MediaFixture::current_->cardMessages_.push_back({message, lParam});
    return DefWindowProc(window, message, wParam, lParam);
}
} // namespace

void MediaFixture::SetUp() {
    current_ = this;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(InitMemRefs(), 1);
    ASSERT_EQ(InitFileSlots(), 1);
    InitLocalization(ProgramInstance(), "");
    UseVirtualClock(true);
    SetDialogResponder([this](const DialogRequest &r) {
        std::string name = r.templateName ? r.templateName : "";
        // A file dialog is cancelled and not counted as an alert; other requests have their text
        // noted and get the first button.
        if (name == "GetOpenFileName") return IDCANCEL;
        char text[2000] = "";
        if (r.dialog) GetDlgItemText(r.dialog, kAlertText, text, sizeof text);
        alerts_.push_back(text);
        return kAlertButton1;
    });
    // The window class outlasts a single test, so it is registered once per process; a failed
    // attempt leaves the flag false and the next test tries again.
    static bool registered = false;
    if (!registered) {
        WNDCLASS wc;
        wc.wndProc = RecordingCardProc;
        wc.className = "MediaTestCard";
        wc.backgroundColor = 0xFFFFFF;
        registered = RegisterClass(&wc) != 0;
    }
    card_ = CreateWindowEx(0, "MediaTestCard", "", WS_OVERLAPPED, 0, 0, 512, 384, nullptr, nullptr, nullptr,
                           nullptr);
    ShowWindow(card_, SW_SHOW);
}

void MediaFixture::TearDown() {
    // The manager was created over the card and goes first, while the window, slots and memory
    // references still exist.
    DestroyMediaManager();
    if (IsWindow(card_)) DestroyWindow(card_);
    ForgetSyntheticMovies();
    SetDialogResponder(nullptr);
    UseVirtualClock(false);
    FreeAlertShownList();
    DisposeFileSlots();
    DisposeAllMemRefs();
    current_ = nullptr;
}

std::string MediaFixture::DosPath(const std::string &hostPath) {
    std::string dos;
    DosPathFromHost(hostPath, dos);
    return dos;
}

std::vector<uint8_t> MediaFixture::MovieRecord(const std::string &dosPath, RECT rect, uint32_t options,
                                               uint16_t volume, uint16_t id) {
    const char *name = GetFileNamePart(dosPath.c_str());
    uint32_t refSize = FileRefSize(dosPath.c_str(), name);
    // The head is followed by the packed file reference, so FileRefSize must be given the same
    // path and name as PackFileRef below.
    std::vector<uint8_t> record(kMovieRecordHeadSize + refSize, 0);
    WriteHost16(record.data(), 89);
    WriteHost16(record.data() + kMovieRecordIdOffset, id);
    WriteHost16(record.data() + kMovieRecordRectOffset, uint16_t(rect.left));
    WriteHost16(record.data() + kMovieRecordRectOffset + 2, uint16_t(rect.top));
    WriteHost16(record.data() + kMovieRecordRectOffset + 4, uint16_t(rect.right));
    WriteHost16(record.data() + kMovieRecordRectOffset + 6, uint16_t(rect.bottom));
    WriteHost32(record.data() + 0x0C, uint32_t(record.size()));
    WriteHost32(record.data() + kMovieRecordOptionsOffset, options);
    WriteHost16(record.data() + kMovieRecordVolumeOffset, volume);
    PackFileRef(dosPath.c_str(), name, -1, 0, record.data() + kMovieRecordHeadSize, refSize);
    return record;
}

void MediaFixture::NameSyntheticMovie(const char *dosPath, const SyntheticMovie &movie) {
    RegisterSyntheticMovie(HostPathFromDos(dosPath).c_str(), movie);
    ASSERT_EQ(SetSlotPath(kMovieSlot, dosPath), 0);
}

int MediaFixture::AlertsWith(const std::string &part) const {
    int n = 0;
    // Each alert adds 0 or 1, however often the part occurs in it.
    for (const std::string &a : alerts_) n += a.find(part) != std::string::npos;
    return n;
}
