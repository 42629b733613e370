// Tests of the single-instance lock: a second holder is refused, a socket left by a dead copy is taken over,
// and an activation request reaches the holder's handler through the event loop.
#include "platform/instance.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string gLastKey;
int gActivations = 0;

void RememberKey(const char *key) {
    gLastKey = key;
    ++gActivations;
}

// Runs the event loop until the handler has been called count times, for at most two seconds.
bool WaitForActivations(int count) {
    for (int i = 0; i < 200 && gActivations < count; ++i) {
        QCoreApplication::processEvents();
        if (gActivations < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return gActivations >= count;
}

struct InstanceLockTest : testing::Test {
    void SetUp() override {
        gLastKey.clear();
        gActivations = 0;
        SetActivationHandler(RememberKey);
    }
    void TearDown() override {
        CloseInstanceLock();
        SetActivationHandler(nullptr);
    }
};

TEST_F(InstanceLockTest, SecondCopyIsToldAndFirstIsActivated) {
    bool exists = true;
    ASSERT_TRUE(CreateInstanceLock("QLTEST1", &exists));
    EXPECT_FALSE(exists);
    std::string socket = GetInstanceSocketPath("QLTEST1");
    EXPECT_EQ(socket, std::string(getenv("XDG_RUNTIME_DIR")) + "/quillion/QLTEST1");
    struct stat info;
    ASSERT_EQ(stat((std::string(getenv("XDG_RUNTIME_DIR")) + "/quillion").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Playing the second copy: the lock is held, so it is not taken again.
    ASSERT_TRUE(CreateInstanceLock("QLTEST1", &exists));
    EXPECT_TRUE(exists);
    EXPECT_FALSE(CreateInstanceLock("QLOTHER", &exists)); // one lock per process

    EXPECT_TRUE(RequestActivation("QLTEST1", "Quillion Player"));
    ASSERT_TRUE(WaitForActivations(1));
    EXPECT_EQ(gLastKey, "Quillion Player");
    EXPECT_TRUE(RequestActivation("QLTEST1", "two\nlines"));
    ASSERT_TRUE(WaitForActivations(2));
    EXPECT_EQ(gLastKey, "two");

    CloseInstanceLock();
    CloseInstanceLock();
    EXPECT_FALSE(RequestActivation("QLTEST1", "anyone?"));
    ASSERT_TRUE(CreateInstanceLock("QLTEST1", &exists));
    EXPECT_FALSE(exists);
}

TEST_F(InstanceLockTest, SocketOfACrashedCopyIsTakenOver) {
    std::string path = GetInstanceSocketPath("QLTEST2");
    ASSERT_FALSE(path.empty());
    // A bound socket no one listens on: what a copy that crashed leaves behind.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(stale);
    EXPECT_FALSE(RequestActivation("QLTEST2", "x"));

    bool exists = true;
    ASSERT_TRUE(CreateInstanceLock("QLTEST2", &exists));
    EXPECT_FALSE(exists);
    EXPECT_TRUE(RequestActivation("QLTEST2", "after"));
    ASSERT_TRUE(WaitForActivations(1));
    EXPECT_EQ(gLastKey, "after");
}

TEST_F(InstanceLockTest, NamesThatLeaveTheFolderAreRefused) {
    bool exists = true;
    for (const char *name : {"", "../QLW95", "a/b", ".hidden"}) {
        EXPECT_FALSE(CreateInstanceLock(name, &exists)) << name;
        EXPECT_FALSE(RequestActivation(name, "x")) << name;
    }
}

} // namespace
