// Tests of SiteJump as a player would load it, with a fake host answering requests 13, 15, 16 and 17, a
// recording program starter in place of the desktop, and a DDE browser registered when a test wants one.
#include "actions/zep.h"
#include "core/memref.h"
#include "platform/devices/dde.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/modules/modules.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The callback takes no arguments, so the test, the plug-in and the fake host all work on this one
// block.
ZepParamBlock g_block;
std::string g_stackPath; // answered by request 13 ("" for none)
// Goes up with each lock and down with each unlock made through the host, so 0 after a run means
// that they were paired.
int g_locks = 0;

// Answers in place, as the request codes demand: 15 swaps a size in p1 for a new handle, and 16
// swaps a handle for its address. Other codes leave the block alone.
intptr_t FakeHost() {
    ZepParamBlock &b = g_block;
    switch (b.message) {
    // The plug-in gets a pointer into g_stackPath itself, so the string must not change while a
    // call is running.
    case 13: b.p2 = g_stackPath.empty() ? 0 : reinterpret_cast<uintptr_t>(g_stackPath.c_str()); break;
    case 15: b.p1 = NewMemRef(uint32_t(b.p1)); break;
    case 16:
        b.p1 = reinterpret_cast<uintptr_t>(LockMemRef(MemRef(b.p1)));
        g_locks++;
        break;
    case 17:
        UnlockMemRef(MemRef(b.p1));
        g_locks--;
        break;
    default: break;
    }
    return 0;
}

class SiteJumpTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitMemRefs(), 1);
        module_ = LoadLibrary(QL_SITEJUMP_PLUGIN);
        ASSERT_NE(module_, nullptr);
        main_ = reinterpret_cast<ZepMainProc>(GetProcAddress(module_, kZepMainExport));
        ASSERT_NE(main_, nullptr);
        // Records the command line and working folder instead of starting anything, and reports
        // success so that the plug-in takes the address as opened.
        SetProgramStarter([this](const std::vector<std::string> &argv, const std::string &folder) {
            starts_.push_back(argv);
            folders_.push_back(folder);
            return true;
        });
        const char *temp = std::getenv("TMPDIR");
        // A relative TMPDIR is ignored, because the folder is later compared as a full path.
        std::string pattern = std::string(temp && temp[0] == '/' ? temp : "/tmp") + "/sitejumpXXXXXX";
        // mkdtemp replaces the X characters in the string itself, so the folder's real name is
        // read from pattern afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::string dos;
        // tour.stk is never created. Only its path is needed, since the plug-in takes the working
        // folder from it.
        ASSERT_TRUE(DosPathFromHost(folder_ + "/tour.stk", dos));
        g_stackPath = dos;
        g_locks = 0;
    }
    void TearDown() override {
        // The starter captures this test object, and dialog and DDE handlers may hold references
        // to a test's locals, so they are removed before the rest is taken down.
        SetProgramStarter(nullptr);
        SetDialogResponder(nullptr);
        RemoveDdeServers();
        FreeLibrary(module_);
        DisposeAllMemRefs();
        // With an error code the removal reports failure instead of throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    void Reset(int16_t message) {
        std::memset(&g_block, 0, sizeof g_block);
        g_block.hostCallback = FakeHost;
        g_block.version = kZepVersion;
        g_block.message = message;
    }
    // With terminated set the handle is one byte longer than the text. That byte isn't written
    // here; the tests expect it to read as NUL. Without it the text ends exactly where the handle
    // does.
    MemRef Data(const std::string &text, bool terminated = true) {
        MemRef data = NewMemRef(uint32_t(text.size() + (terminated ? 1 : 0)));
        std::memcpy(LockMemRef(data), text.data(), text.size());
        UnlockMemRef(data);
        return data;
    }
    // Sends the run message with the data handle in p1 and its size in p2, the size being the
    // plug-in's only bound on unterminated data.
    void Run(MemRef data) {
        Reset(kZepMessageRun);
        g_block.p1 = data;
        g_block.p2 = GetMemRefSize(data);
        main_(&g_block);
    }
    // Configures with the dialog answered: the URL typed and OK, or Cancel.
    void Configure(MemRef old, const char *typed) {
        // A null typed string stands for a user who presses Cancel. The -1 reports a dialog that
        // could not be created.
        SetDialogResponder([typed](const DialogRequest &r) -> int {
            if (!r.dialog) return -1;
            if (!typed) {
                SendMessage(r.dialog, WM_COMMAND, IDCANCEL, 0);
                return 0;
            }
            SetDlgItemText(r.dialog, 1006, typed);
            SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
            return 1;
        });
        Reset(kZepMessageConfigure);
        g_block.p1 = old;
        g_block.p2 = old ? GetMemRefSize(old) : 0;
        main_(&g_block);
    }
    std::string Text(MemRef data) {
        // Takes the whole handle, terminating NUL included, which is why the expected strings
        // below have '\0' appended.
        std::string text(static_cast<char *>(LockMemRef(data)), GetMemRefSize(data));
        UnlockMemRef(data);
        return text;
    }
    HINSTANCE module_ = nullptr;
    ZepMainProc main_ = nullptr;
    std::vector<std::vector<std::string>> starts_;
    std::vector<std::string> folders_;
    std::string folder_;
};

TEST_F(SiteJumpTest, CarriesItsResourcesAndDialog) {
    char text[64];
    EXPECT_GT(LoadString(module_, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "SiteJump.ZEP");
    LoadString(module_, 3, text, sizeof text);
    EXPECT_STREQ(text, "SiteJump ZEP");
    const uint8_t *data;
    uint32_t size;
    ASSERT_TRUE(FindResourceData(module_, "qlshort", "zepid", &data, &size));
    // The id is stored as two bytes, the low one first.
    EXPECT_EQ(data[0] | data[1] << 8, 4280);
    ASSERT_TRUE(FindResourceData(module_, "TEXT", "ABOUT_STR", &data, &size));
    // The text must end in its own last character, with no NUL or newline counted in the size.
    EXPECT_EQ(data[size - 1], '/');
    DialogTemplate dialog;
    ASSERT_TRUE(LoadDialogTemplate(module_, "#101", dialog));
}

TEST_F(SiteJumpTest, ConfiguringGivesTheNewDataAndCancelKeepsTheOld) {
    MemRef old = Data("http://old.example");
    Configure(old, "https://example.org/page");
    EXPECT_EQ(g_block.p1, kZepConfigured);
    // The new data comes back in p2 as a separate handle, and the old one has to keep its contents
    // in case the caller still needs it.
    MemRef made = MemRef(g_block.p2);
    ASSERT_NE(made, 0);
    EXPECT_EQ(Text(made), std::string("https://example.org/page") + '\0');
    EXPECT_EQ(Text(old), std::string("http://old.example") + '\0');

    Configure(old, nullptr);
    EXPECT_EQ(g_block.p1, kZepConfigureCancelled);
    EXPECT_EQ(g_locks, 0); // every lock was paired
    EXPECT_TRUE(starts_.empty());
}

TEST_F(SiteJumpTest, RunOpensWebAndMailAddressesThroughTheDesktopInTheStacksFolder) {
    // The scheme is matched without regard to case, but the address is passed on exactly as
    // stored, and one with a blank in it remains a single argument.
    for (const char *url : {"https://example.org/", "HTTP://example.org/a b", "mailto:ann@example.org"}) {
        starts_.clear();
        Run(Data(url));
        ASSERT_EQ(starts_.size(), 1u) << url;
        EXPECT_EQ(starts_[0], (std::vector<std::string>{"xdg-open", url}));
        EXPECT_EQ(folders_.back(), folder_);
    }
    EXPECT_EQ(g_locks, 0);
}

TEST_F(SiteJumpTest, RunOpensNothingABrowserShouldNot) {
    std::ofstream(folder_ + "/notes.html") << "<p>hi</p>";
    std::ofstream(folder_ + "/tool.sh") << "#!/bin/sh\n";
    // The execute bit makes this a program that could really run, so the refusal below can't be
    // put down to missing permission.
    chmod((folder_ + "/tool.sh").c_str(), 0755);
    // tool.sh exists but isn't a document, and missing.html would be one but doesn't exist. The
    // others have a scheme that is refused or are no usable address.
    for (const char *url : {"ab", "file:///etc/passwd", "javascript:alert(1)", "tool.sh", "missing.html",
                            "smb://server/share"}) {
        Run(Data(url));
        EXPECT_TRUE(starts_.empty()) << url;
    }
    Run(Data("notes.html")); // a local document opens as a document, by its full path
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0], (std::vector<std::string>{"xdg-open", folder_ + "/notes.html"}));
}

TEST_F(SiteJumpTest, StoredDataIsBoundedByItsSizeAndTheUrlCutAt999) {
    // The address is 19 + 1200 = 1219 characters long, so 19 + 980 of them remain after the cut at
    // 999.
    std::string longUrl = "http://example.org/" + std::string(1200, 'x');
    Run(Data(longUrl, false)); // no terminating NUL in the data
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0][1], longUrl.substr(0, 999));
}

TEST_F(SiteJumpTest, ABrowserOverDdeIsAskedAndItsWindowIdReused) {
    std::vector<DdeRequest> asked;
    RegisterDdeServer("NETSCAPE", [&asked](const DdeRequest &r, std::vector<uint8_t> &answer) {
        asked.push_back(r);
        // The answer is a window id with its low byte first: 0x34, 0x12, 0, 0 is 0x1234, or 4660
        // in decimal.
        answer = {0x34, 0x12, 0, 0};
        return true;
    });
    Run(Data("http://example.org/"));
    Run(Data("http://example.org/2"));
    EXPECT_TRUE(starts_.empty()); // the browser took it
    // Each run asks twice, first to activate a window and then to open the address. The first run
    // has no window id yet and sends 0; the second sends the 4660 it kept from the first, so the
    // plug-in must stay loaded between them.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].topic, "WWW_Activate");
    EXPECT_EQ(asked[0].item, "0,0");
    EXPECT_EQ(asked[1].topic, "WWW_OpenURL");
    EXPECT_EQ(asked[1].item, "\"http://example.org/\",,0,,,,,");
    EXPECT_EQ(asked[2].item, "4660,0");
    EXPECT_EQ(asked[3].item, "\"http://example.org/2\",,4660,,,,,");
}

} // namespace
