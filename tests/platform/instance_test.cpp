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

// Writes bytes to the holder's socket as any program could, then closes the connection.
void SendRaw(const std::string &path, const std::string &bytes) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    close(fd);
}

TEST_F(InstanceLockTest, RequestsEndAtTheirLineOrTheirEndAndOverlongOnesAreDropped) {
    bool exists = true;
    ASSERT_TRUE(CreateInstanceLock("QLTEST3", &exists));
    std::string path = GetInstanceSocketPath("QLTEST3");
    std::string longest(1024, 'k'); // a key of the greatest length still counts
    struct Case {
        std::string sent;
        const char *key; // null: dropped
    } cases[] = {
        {"first\nsecond\n", "first"},
        {"no line at all", "no line at all"},
        {"windows line\r\n", "windows line"},
        {longest + "\n", longest.c_str()},
        {std::string(5000, 'x') + "\n", nullptr},
        {"", ""},
    };
    for (const Case &c : cases) {
        int before = gActivations;
        SendRaw(path, c.sent);
        if (c.key) {
            ASSERT_TRUE(WaitForActivations(before + 1)) << c.sent.substr(0, 20);
            EXPECT_EQ(gLastKey, c.key);
        } else {
            // a dropped request never reaches the handler; the next one still does
            SendRaw(path, "after\n");
            ASSERT_TRUE(WaitForActivations(before + 1));
            EXPECT_EQ(gLastKey, "after");
            for (int i = 0; i < 10; i++) QCoreApplication::processEvents();
            EXPECT_EQ(gActivations, before + 1);
        }
    }
}

TEST_F(InstanceLockTest, NamesThatLeaveTheFolderAreRefused) {
    bool exists = true;
    for (const char *name : {"", "../QLW95", "a/b", ".hidden"}) {
        EXPECT_FALSE(CreateInstanceLock(name, &exists)) << name;
        EXPECT_FALSE(RequestActivation(name, "x")) << name;
    }
}

} // namespace
