// Single-instance lock. The lock itself is flock() on "<name>.lock", which no two open files can hold at once
// (even in one process, so a test can play the second copy) and which the kernel releases when its holder
// dies. The holder also listens on a QLocalServer at "<name>"; a second copy connects with a plain socket,
// writes the key and a newline and goes. A live holder that lost its lock file (a cleaner emptied the folder)
// is still seen: whoever answers on the socket counts as a running copy.
#include "platform/instance.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr qint64 kMaxKeyBytes = 1024;
constexpr int kRequestTimeoutMs = 2000; // a request not finished by then is dropped

struct InstanceLock {
    std::string name;
    int lockFile = -1;
    QLocalServer *server = nullptr;
};

InstanceLock gLock;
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

// Reads the request on socket once a full line (or the end) is there and hands its key to the handler.
void TakeRequest(QLocalSocket *socket, bool atEnd) {
    if (socket->property("taken").toBool()) return;
    QByteArray key;
    if (socket->canReadLine()) {
        key = socket->readLine(kMaxKeyBytes + 2);
    } else if (socket->bytesAvailable() > kMaxKeyBytes) {
        socket->setProperty("taken", true);
        socket->abort();
        return;
    } else if (atEnd) {
        key = socket->readAll();
    } else {
        return;
    }
    socket->setProperty("taken", true);
    while (key.endsWith('\n') || key.endsWith('\r')) key.chop(1);
    // From the event loop, not from inside the server's signal, so the handler may even close the lock.
    auto deliver = [key] {
        if (gActivationHandler) gActivationHandler(key.constData());
    };
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, deliver, Qt::QueuedConnection);
    else
        deliver();
}

void AcceptRequests(QLocalServer *server) {
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { TakeRequest(socket, false); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket] {
            TakeRequest(socket, true);
            socket->deleteLater();
        });
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        TakeRequest(socket, socket->state() != QLocalSocket::ConnectedState);
    }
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

    auto *server = new QLocalServer;
    if (!server->listen(QString::fromUtf8(socketPath.c_str()))) {
        delete server;
        close(lockFile);
        return false;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] { AcceptRequests(server); });
    gLock.name = name;
    gLock.lockFile = lockFile;
    gLock.server = server;
    return true;
}

void CloseInstanceLock() {
    if (gLock.server) {
        gLock.server->close(); // removes the socket
        delete gLock.server;
        gLock.server = nullptr;
    }
    if (gLock.lockFile >= 0) {
        close(gLock.lockFile);
        gLock.lockFile = -1;
    }
    gLock.name.clear();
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
