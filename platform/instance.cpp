// Single-instance lock. The lock itself is flock() on "<name>.lock", which no two open files can hold at once
// (even in one process, so a test can play the second copy) and which the kernel releases when its holder
// dies. The holder also listens on a Unix socket at "<name>", watched by the event loop; a second copy
// connects, writes the key and a newline and goes. A live holder that lost its lock file (a cleaner emptied
// the folder) is still seen: whoever answers on the socket counts as a running copy.
#include "platform/instance.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

constexpr size_t kMaxKeyBytes = 1024;
constexpr int kRequestTimeoutMs = 2000; // a request not finished by then is dropped

struct InstanceLock {
    std::string name;
    std::string socketPath;
    int lockFile = -1;
    int listener = -1;
    QSocketNotifier *accepting = nullptr;
};

// One connection of a second copy, until its key is read, it ends, or its time is up.
struct Request {
    int fd = -1;
    QSocketNotifier *readable = nullptr;
    QTimer *timeout = nullptr;
    std::string bytes;
};

InstanceLock gLock;
std::set<Request *> gRequests; // connections not ended yet
void (*gActivationHandler)(const char *key) = nullptr;

bool IsAllowedLockName(const char *name) {
    if (!name || !*name || name[0] == '.' || strlen(name) > 64) return false;
    for (const char *c = name; *c; ++c) {
        bool allowed = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                       *c == '.' || *c == '_' || *c == '-';
        if (!allowed) return false;
    }
    return true;
}

// Makes folder when missing and checks that it is ours alone: a real folder (not a link), owned by this user,
// open to no one else.
bool MakePrivateFolder(const std::string &folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) return false;
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

std::string PrivateFolder() {
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string folder = std::string(runtime) + "/quillion";
        if (MakePrivateFolder(folder)) return folder;
    }
    std::string folder = "/tmp/quillion-" + std::to_string(getuid());
    return MakePrivateFolder(folder) ? folder : std::string();
}

// A connected socket to the lock's server, or -1 when no one listens there.
int ConnectToHolder(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval timeout{1, 0}; // a holder that does not take the connection within a second is not waited for
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SomeoneHoldsSocket(const std::string &path) {
    int fd = ConnectToHolder(path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// From the event loop, not from inside the socket's notification, so the handler may even close the lock.
void Deliver(std::string key) {
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    auto deliver = [key] {
        if (gActivationHandler) gActivationHandler(key.c_str());
    };
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, deliver, Qt::QueuedConnection);
    else
        deliver();
}

// The connection goes: its notifier and timer are let go by the loop (one of them may be calling now).
void EndRequest(Request *request) {
    request->readable->setEnabled(false);
    request->readable->deleteLater();
    request->timeout->stop();
    request->timeout->deleteLater();
    close(request->fd);
    gRequests.erase(request);
    delete request;
}

// Reads what the connection holds; once a full line (or the end) is there its key goes to the handler. A
// request longer than a key can be is dropped.
void TakeRequest(Request *request) {
    bool atEnd = false;
    char buffer[512];
    for (;;) {
        ssize_t got = recv(request->fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            request->bytes.append(buffer, size_t(got));
            if (request->bytes.size() > kMaxKeyBytes + 1) break;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        atEnd = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    size_t line = request->bytes.find('\n');
    if (line != std::string::npos && line <= kMaxKeyBytes) {
        Deliver(request->bytes.substr(0, line));
    } else if (request->bytes.size() > kMaxKeyBytes) {
        // too long to be a key: dropped
    } else if (atEnd) {
        Deliver(request->bytes);
    } else {
        return; // more to come
    }
    EndRequest(request);
}

void AcceptRequests(int listener) {
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        auto *request = new Request;
        gRequests.insert(request);
        request->fd = fd;
        request->readable = new QSocketNotifier(fd, QSocketNotifier::Read);
        request->timeout = new QTimer;
        request->timeout->setSingleShot(true);
        QObject::connect(request->readable, &QSocketNotifier::activated, request->readable,
                         [request] { TakeRequest(request); });
        QObject::connect(request->timeout, &QTimer::timeout, request->timeout,
                         [request] { EndRequest(request); });
        request->timeout->start(kRequestTimeoutMs);
        TakeRequest(request);
    }
}

// A socket listening at path, or -1.
int Listen(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string GetInstanceSocketPath(const char *name) {
    if (!IsAllowedLockName(name)) return "";
    std::string folder = PrivateFolder();
    if (folder.empty()) return "";
    std::string path = folder + "/" + name;
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : "";
}

bool CreateInstanceLock(const char *name, bool *alreadyExists) {
    if (alreadyExists) *alreadyExists = false;
    std::string socketPath = GetInstanceSocketPath(name);
    if (socketPath.empty()) return false;
    if (gLock.lockFile >= 0 && gLock.name != name) return false;

    int lockFile = open((socketPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFile < 0) return false;
    if (flock(lockFile, LOCK_EX | LOCK_NB) != 0) {
        bool heldByAnother = errno == EWOULDBLOCK;
        close(lockFile);
        if (heldByAnother && alreadyExists) *alreadyExists = true;
        return heldByAnother;
    }
    if (SomeoneHoldsSocket(socketPath)) {
        close(lockFile);
        if (alreadyExists) *alreadyExists = true;
        return true;
    }
    unlink(socketPath.c_str()); // left by a copy that ended without closing its lock

    int listener = Listen(socketPath);
    if (listener < 0) {
        close(lockFile);
        return false;
    }
    gLock.accepting = new QSocketNotifier(listener, QSocketNotifier::Read);
    QObject::connect(gLock.accepting, &QSocketNotifier::activated, gLock.accepting,
                     [listener] { AcceptRequests(listener); });
    gLock.name = name;
    gLock.socketPath = socketPath;
    gLock.lockFile = lockFile;
    gLock.listener = listener;
    return true;
}

void CloseInstanceLock() {
    while (!gRequests.empty()) EndRequest(*gRequests.begin());
    if (gLock.listener >= 0) {
        gLock.accepting->setEnabled(false);
        delete gLock.accepting;
        gLock.accepting = nullptr;
        close(gLock.listener);
        gLock.listener = -1;
        unlink(gLock.socketPath.c_str());
    }
    if (gLock.lockFile >= 0) {
        close(gLock.lockFile);
        gLock.lockFile = -1;
    }
    gLock.name.clear();
    gLock.socketPath.clear();
}

bool RequestActivation(const char *name, const char *key) {
    std::string socketPath = GetInstanceSocketPath(name);
    if (socketPath.empty()) return false;
    std::string request = key ? key : "";
    request = request.substr(0, request.find_first_of("\r\n")).substr(0, size_t(kMaxKeyBytes));
    request += '\n';
    int fd = ConnectToHolder(socketPath);
    if (fd < 0) return false;
    size_t sent = 0;
    while (sent < request.size()) {
        ssize_t wrote = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        sent += size_t(wrote);
    }
    close(fd);
    return sent == request.size();
}

void SetActivationHandler(void (*handler)(const char *key)) { gActivationHandler = handler; }
