// Tests of the devices a Linux desktop lacks (MCI devices, DDE servers) and of starting documents and URLs
// through the desktop: nothing answers unless a test registers it, and nothing is started through a shell.
#include "platform/devices/dde.h"
#include "platform/devices/mci.h"
#include "platform/process.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Each test installs a callback in a registry that outlives the test body, drives the
// Windows-style API against it and checks what the callback received or returned. The callbacks
// for MCI and program starts capture locals by reference, so they must be removed before those
// locals go out of scope. Removal also restores the state in which nothing answers, which the
// first checks of the MCI and DDE tests rely on.
TEST(Mci, DevicesAreNotPresentUnlessRegistered) {
    char answer[64] = "x";
    EXPECT_EQ(mciSendString("open videodisc alias ld", answer, sizeof answer, nullptr),
              MCIERR_DEVICE_NOT_INSTALLED);
    // The buffer starts as "x", so this shows that a failed command empties the reply instead of
    // leaving old text.
    EXPECT_STREQ(answer, "");
    // The failed open must not leave its alias behind, so "ld" is still unknown here.
    EXPECT_EQ(mciSendString("play ld from 1 to 2", answer, sizeof answer, nullptr),
              MCIERR_INVALID_DEVICE_NAME);
    EXPECT_TRUE(mciGetErrorString(MCIERR_DEVICE_NOT_INSTALLED, answer, sizeof answer));

    std::vector<std::string> heard;
    RegisterMciDevice("videodisc", [&heard](const std::string &command, std::string &reply) {
        heard.push_back(command);
        reply = "playing";
        return MCIERROR(0);
    });
    EXPECT_EQ(mciSendString("open videodisc alias ld", answer, sizeof answer, nullptr), 0u);
    EXPECT_EQ(mciSendString("status ld mode", answer, sizeof answer, nullptr), 0u); // the alias names it
    EXPECT_STREQ(answer, "playing");
    // The open command itself also reaches the handler, so open and status make two.
    EXPECT_EQ(heard.size(), 2u);
    RemoveMciDevices();
    // Removing the devices drops their open aliases too.
    EXPECT_EQ(mciSendString("status ld mode", answer, sizeof answer, nullptr), MCIERR_INVALID_DEVICE_NAME);
}

TEST(Dde, NoServerAnswersUnlessOneIsRegisteredAndTokensAreChecked) {
    DWORD instance = 0;
    ASSERT_EQ(DdeInitialize(&instance, nullptr, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
    HSZ service = DdeCreateStringHandle(instance, "NETSCAPE", CP_WINANSI);
    HSZ topic = DdeCreateStringHandle(instance, "WWW_OpenURL", CP_WINANSI);
    EXPECT_EQ(DdeConnect(instance, service, topic, nullptr), nullptr);
    EXPECT_EQ(DdeGetLastError(instance), DMLERR_NO_CONV_ESTABLISHED);

    // Registered in lower case while the handle holds "NETSCAPE": service names match without
    // regard to case.
    RegisterDdeServer("netscape", [](const DdeRequest &r, std::vector<uint8_t> &answer) {
        answer.assign(r.item.begin(), r.item.end());
        return true;
    });
    HCONV conversation = DdeConnect(instance, service, topic, nullptr);
    ASSERT_NE(conversation, nullptr);
    HSZ item = DdeCreateStringHandle(instance, "\"http://a\",,0,,,,,", CP_WINANSI);
    HDDEDATA data =
        DdeClientTransaction(nullptr, 0, conversation, item, CF_TEXT, XTYP_REQUEST, 10000, nullptr);
    ASSERT_NE(data, nullptr);
    // A null buffer asks only for the size. The server echoes the item's 18 characters (10 for the
    // quoted address, 8 for the commas and the zero), with no terminator added.
    EXPECT_EQ(DdeGetData(data, nullptr, 0, 0), 18u);
    EXPECT_TRUE(DdeFreeDataHandle(data));
    EXPECT_FALSE(DdeFreeDataHandle(data)); // freed once
    // A token of one kind is no token of another.
    EXPECT_EQ(DdeClientTransaction(nullptr, 0, reinterpret_cast<HCONV>(item), item, CF_TEXT, XTYP_REQUEST, 0,
                                   nullptr),
              nullptr);
    EXPECT_TRUE(DdeDisconnect(conversation));
    EXPECT_TRUE(DdeUninitialize(instance));
    EXPECT_FALSE(DdeFreeStringHandle(instance, service)); // went with its instance
    RemoveDdeServers();
}

TEST(ShellExecute, OpensThroughTheDesktopWithTheTargetAsOneArgument) {
    std::vector<std::vector<std::string>> starts;
    SetProgramStarter([&starts](const std::vector<std::string> &argv, const std::string &) {
        starts.push_back(argv);
        return true;
    });
    const char *temp = std::getenv("TMPDIR");
    std::string folder = std::string(temp && temp[0] == '/' ? temp : "/tmp") + "/shellXXXXXX";
    // mkdtemp rewrites the X's in place, so folder holds the real path from here on.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    // The temporary stream closes at the end of this statement, so the file exists before it is
    // opened below. Its leading dash would read as an option if passed on bare.
    std::ofstream(folder + "/-rf notes.txt") << "x";
    // Results above 32 mean success; error codes lie at or below it.
    EXPECT_GT(ShellExecute(nullptr, "open", "https://example.org/a b;rm", nullptr, nullptr, SW_SHOW), 32);
    EXPECT_GT(ShellExecute(nullptr, nullptr, "-rf notes.txt", nullptr, folder.c_str(), SW_SHOW), 32);
    EXPECT_EQ(ShellExecute(nullptr, "open", "missing.txt", nullptr, folder.c_str(), SW_SHOW), SE_ERR_FNF);
    EXPECT_EQ(ShellExecute(nullptr, "print", "https://example.org", nullptr, nullptr, SW_SHOW),
              SE_ERR_NOASSOC);
    // Only the two successful calls reach the starter; the missing file and the unsupported verb
    // are turned down earlier.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], (std::vector<std::string>{"xdg-open", "https://example.org/a b;rm"}));
    // The relative name is joined to the working folder, so the argument starts with a slash and
    // its space does not split it.
    EXPECT_EQ(starts[1], (std::vector<std::string>{"xdg-open", folder + "/-rf notes.txt"}));
    SetProgramStarter(nullptr);
    std::filesystem::remove_all(folder);
}

} // namespace
