// The single-instance socket: a private folder, a user-only socket, peers checked by uid, and a
// one-line message answered with "ok" or "no".
#include "platform/ui/InstanceChannel.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/URLOpener.h"

namespace pf::ui {

namespace {

constexpr qint64 kMaxMessage = 64 * 1024;
// How long a copy waits for the running one to answer.
std::atomic<int> gTimeoutMs{3000};
// A peer writes its line as soon as it is connected; one that has not within this long only
// holds a descriptor.
constexpr double kIdlePeerLimit = 5;
const char* const kDomain = "InstanceChannelErrorDomain";

// A folder that is ours and nobody else's (no symlink, no group or other bits).
bool isPrivateFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

bool peerIsThisUser(QLocalSocket& socket) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    int fd = int(socket.socketDescriptor());
    return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 &&
           cred.uid == geteuid();
}

// The message without its line end, or nullopt when it is not a single line of text.
std::optional<std::string> messageLine(const QByteArray& data) {
    if (!data.endsWith('\n'))
        return std::nullopt;
    std::string line(data.constData(), size_t(data.size() - 1));
    if (line.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
        return std::nullopt;
    return line;
}

// 64-bit FNV-1a: stable across builds and runs, which is all a socket's name needs.
std::string keyDigest(const std::string& key) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : key) {
        hash = (hash ^ c) * 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool fitsSocketAddress(const std::string& path) {
    return path.size() < sizeof(sockaddr_un{}.sun_path);
}

// `folder` made private for the user when missing; true when it is the user's private folder.
bool privateFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // Someone else may have made it first: used only when it is ours and private.
    return isPrivateFolder(folder);
}

// The user's cache folder: in their home, which no other user can take first.
std::string cacheFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return cache;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.cache";
    if (const passwd* user = getpwuid(geteuid()); user && user->pw_dir && *user->pw_dir == '/')
        return std::string(user->pw_dir) + "/.cache";
    return "";
}

}  // namespace

InstanceChannel::InstanceChannel() = default;

InstanceChannel::~InstanceChannel() {
    close();
}

std::string InstanceChannel::defaultPath(const std::string& name, const std::string& key) {
    const std::string suffix = key.empty() ? "" : "-" + keyDigest(key);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && isPrivateFolder(runtime)) {
        std::string path = std::string(runtime) + "/" + name + suffix + ".sock";
        if (fitsSocketAddress(path))
            return path;
    }
    std::string folder = "/tmp/" + name + "-" + std::to_string(geteuid());
    std::string path = folder + "/instance" + suffix + ".sock";
    if (fitsSocketAddress(path) && privateFolder(folder))
        return path;
    // Another user may have taken the name in /tmp: the user's cache folder is theirs alone.
    std::string cache = cacheFolder();
    if (cache.empty())
        return "";
    std::error_code ignored;
    std::filesystem::create_directories(cache, ignored);
    folder = cache + "/" + name + "-instance";
    path = folder + "/instance" + suffix + ".sock";
    return fitsSocketAddress(path) && privateFolder(folder) ? path : "";
}

bool InstanceChannel::listen(const std::string& path, Handler handler, Error* error) {
    close();
    if (path.empty())
        return setError(error, Error(kDomain, 1, "No private place for the instance socket"));
    QString name = QString::fromStdString(path);
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(gTimeoutMs))
            return setError(error, Error(kDomain, 2, "Another copy is already running"));
    }
    // Left behind by a copy that ended without closing it.
    QLocalServer::removeServer(name);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(8);
    if (!server_->listen(name)) {
        std::string reason = server_->errorString().toStdString();
        server_.reset();
        return setError(error, Error(kDomain, 3, "Cannot listen for other copies: " + reason));
    }
    handler_ = std::move(handler);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                     [this] { accept(); });
    return true;
}

bool InstanceChannel::isListening() const {
    return server_ && server_->isListening();
}

void InstanceChannel::close() {
    if (server_)
        server_->close();
    server_.reset();
    handler_ = nullptr;
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            log("Instance socket: refused a peer of another user");
            socket->abort();
            continue;
        }
        closeWhenIdle(*socket);
        QObject::connect(socket, &QLocalSocket::readyRead, socket,
                         [this, socket] { serve(*socket); });
        // What came before the connection was made is not announced again.
        serve(*socket);
    }
}

void InstanceChannel::closeWhenIdle(QLocalSocket& socket) {
    QPointer<QLocalSocket> peer(&socket);
    Clock::TimerRef timer = DispatchQueue::main()->after(kIdlePeerLimit, [peer] {
        // Gone already when it was served and has left.
        if (peer) {
            peer->abort();
            peer->deleteLater();
        }
    });
    QObject::connect(&socket, &QObject::destroyed, [timer] { timer->cancel(); });
}

void InstanceChannel::serve(QLocalSocket& socket) {
    if (socket.bytesAvailable() > kMaxMessage) {
        socket.abort();
        return;
    }
    if (!socket.canReadLine())
        return;
    auto url = messageLine(socket.readLine(kMaxMessage + 1));
    bool accepted = url && (url->empty() || !urlScheme(*url).empty());
    socket.write(accepted ? "ok\n" : "no\n");
    socket.disconnectFromServer();
    if (accepted && handler_)
        handler_(*url);
}

void InstanceChannel::setHandOverWaitLimit(double seconds) {
    gTimeoutMs = int(seconds * 1000);
}

double InstanceChannel::handOverWaitLimit() {
    return gTimeoutMs / 1000.0;
}

bool InstanceChannel::handOver(const std::string& path, const std::string& url) {
    if (path.empty() || url.find_first_of("\r\n") != std::string::npos)
        return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(gTimeoutMs))
        return false;
    QByteArray message = QByteArray::fromStdString(url + "\n");
    socket.write(message);
    if (!socket.waitForBytesWritten(gTimeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(gTimeoutMs))
            return false;
    }
    return socket.readLine(16) == "ok\n";
}

}  // namespace pf::ui
