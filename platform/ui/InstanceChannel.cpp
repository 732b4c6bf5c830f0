// The single-instance socket: a private folder, a user-only socket, peers checked by uid, and a
// one-line message answered with "ok" or "no".
#include "platform/ui/InstanceChannel.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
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
// Connections waiting for the channel to take them; later ones wait in connect().
constexpr int kBacklog = 50;
// Out of descriptors: how soon the channel tries again when no peer going frees one first.
constexpr double kStarvedRetry = 1;
const char* const kDomain = "InstanceChannelErrorDomain";

// A folder that is ours and nobody else's (no symlink, no group or other bits).
bool isPrivateFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

bool peerIsThisUser(int fd) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == geteuid();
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

// A place the socket may live in: its folder, the socket's path there, and how the folder is
// had when missing.
struct Place {
    enum Kind {
        Session,  // the session's runtime folder: used as it is, never made
        Shared,   // in /tmp: made private when missing, unless another user took the name
        Home,     // in the user's cache folder, which may not exist yet
    };
    std::string folder;
    std::string path;
    Kind kind;
};

// defaultPath()'s places in its order; the runtime folder only when set.
std::vector<Place> places(const std::string& name, const std::string& key) {
    const std::string suffix = key.empty() ? "" : "-" + keyDigest(key);
    std::vector<Place> found;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        found.push_back(
            {runtime, std::string(runtime) + "/" + name + suffix + ".sock", Place::Session});
    std::string folder = "/tmp/" + name + "-" + std::to_string(geteuid());
    found.push_back({folder, folder + "/instance" + suffix + ".sock", Place::Shared});
    if (std::string cache = cacheFolder(); !cache.empty()) {
        folder = cache + "/" + name + "-instance";
        found.push_back({folder, folder + "/instance" + suffix + ".sock", Place::Home});
    }
    return found;
}

std::mutex& listeningMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// The socket files of the channels listening in this process.
std::set<std::string>& listeningPaths() {
    static auto* paths = new std::set<std::string>;
    return *paths;
}

bool readyToListen(int fd, const std::string& path, std::string& reason) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Only the user may connect, even to a socket moved out of its private folder.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0600) != 0 || ::listen(fd, kBacklog) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

InstanceChannel::InstanceChannel() = default;

InstanceChannel::~InstanceChannel() {
    close();
}

std::string InstanceChannel::defaultPath(const std::string& name, const std::string& key) {
    for (const Place& place : places(name, key)) {
        if (!fitsSocketAddress(place.path))
            continue;
        if (place.kind == Place::Session) {
            if (isPrivateFolder(place.folder))
                return place.path;
            continue;
        }
        if (place.kind == Place::Home) {
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(place.folder).parent_path(),
                                                ignored);
        }
        // Another user may have taken the name in /tmp: the user's cache folder is theirs
        // alone.
        if (privateFolder(place.folder))
            return place.path;
    }
    return "";
}

std::vector<std::string> InstanceChannel::candidatePaths(const std::string& name,
                                                         const std::string& key) {
    std::vector<std::string> found;
    for (const Place& place : places(name, key)) {
        if (fitsSocketAddress(place.path) && isPrivateFolder(place.folder))
            found.push_back(place.path);
    }
    return found;
}

bool InstanceChannel::listen(const std::string& path, Handler handler, Error* error) {
    close();
    if (path.empty())
        return setError(error, Error(kDomain, 1, "No private place for the instance socket"));
    if (!fitsSocketAddress(path))
        return setError(error,
                        Error(kDomain, 3, "Cannot listen for other copies: the path is too long"));
    {
        QLocalSocket probe;
        probe.connectToServer(QString::fromStdString(path));
        if (probe.waitForConnected(gTimeoutMs))
            return setError(error, Error(kDomain, 2, "Another copy is already running"));
    }
    // Left behind by a copy that ended without closing it.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    std::string reason = std::strerror(errno);
    if (fd < 0 || !readyToListen(fd, path, reason)) {
        if (fd >= 0)
            ::close(fd);
        return setError(error, Error(kDomain, 3, "Cannot listen for other copies: " + reason));
    }
    {
        std::lock_guard guard(listeningMutex());
        listeningPaths().insert(path);
    }
    listener_ = fd;
    path_ = path;
    handler_ = std::move(handler);
    peers_ = std::make_unique<QObject>();
    notifier_ = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Read);
    notifier_->setEnabled(true);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { takePeers(); });
    return true;
}

bool InstanceChannel::isListening() const {
    return listener_ >= 0;
}

void InstanceChannel::close() {
    if (retry_)
        retry_->cancel();
    retry_ = nullptr;
    notifier_.reset();
    if (listener_ >= 0) {
        // The file first: a child started a moment ago holds the socket until it runs its
        // program, and no later start may reach it meanwhile.
        std::lock_guard guard(listeningMutex());
        unlink(path_.c_str());
        listeningPaths().erase(path_);
        ::close(listener_);
    }
    listener_ = -1;
    path_.clear();
    // Their going is no longer heard of: those connections went with their receiver.
    peers_.reset();
    openPeers_ = 0;
    starved_ = false;
    handler_ = nullptr;
}

void InstanceChannel::unlinkAllListening() {
    std::lock_guard guard(listeningMutex());
    for (const std::string& path : listeningPaths()) {
        unlink(path.c_str());
    }
}

void InstanceChannel::takePeers() {
    while (listener_ >= 0 && openPeers_ < kMaxPeers) {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A descriptor is taken before the queue is looked at: there are some again.
                endStarving();
                return;
            }
            // Out of descriptors or memory: the connection stays queued and the channel keeps
            // listening; it tries again once a peer has gone, or in a moment. Said once, not
            // at every try.
            if (!starved_) {
                starved_ = true;
                log("Instance socket: cannot take a peer now (%s); trying again",
                    std::strerror(errno));
            }
            if (!retry_) {
                // It takes a peer itself: with none waiting, the notifier would not wake, and
                // the channel would not learn that descriptors are back until the next peer.
                retry_ = DispatchQueue::main()->after(kStarvedRetry, [this] {
                    retry_ = nullptr;
                    resume();
                    takePeers();
                });
            }
            notifier_->setEnabled(false);
            return;
        }
        endStarving();
        if (!peerIsThisUser(fd)) {
            log("Instance socket: refused a peer of another user");
            ::close(fd);
            continue;
        }
        auto* socket = new QLocalSocket(peers_.get());
        if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState)) {
            ::close(fd);
            delete socket;
            continue;
        }
        ++openPeers_;
        QObject::connect(socket, &QObject::destroyed, peers_.get(), [this] {
            --openPeers_;
            resume();
        });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        closeWhenIdle(*socket);
        QObject::connect(socket, &QLocalSocket::readyRead, socket,
                         [this, socket] { serve(*socket); });
        // What came before the descriptor was wrapped is not announced again.
        serve(*socket);
    }
    // As many peers as it serves at once: the others wait in the queue until one has gone.
    if (notifier_)
        notifier_->setEnabled(false);
}

void InstanceChannel::endStarving() {
    if (retry_) {
        retry_->cancel();
        retry_ = nullptr;
    }
    if (starved_) {
        starved_ = false;
        log("Instance socket: taking peers again");
    }
}

void InstanceChannel::resume() {
    // Out of descriptors still, it stops again at once and waits for the next peer to go or
    // the retry.
    if (notifier_ && openPeers_ < kMaxPeers)
        notifier_->setEnabled(true);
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
    // A copy of it: the handler may close the channel.
    if (Handler handler = handler_; accepted && handler)
        handler(*url);
}

void InstanceChannel::setHandOverWaitLimit(double seconds) {
    gTimeoutMs = int(seconds * 1000);
}

double InstanceChannel::handOverWaitLimit() {
    return gTimeoutMs / 1000.0;
}

InstanceChannel::Offer InstanceChannel::offer(const std::vector<std::string>& paths,
                                              const std::string& url) {
    if (url.find_first_of("\r\n") != std::string::npos)
        return Offer::Refused;
    // One copy holds the journal: the first place where one listens is the place.
    for (const std::string& path : paths) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(path));
        if (!socket.waitForConnected(gTimeoutMs))
            continue;
        // Closed without an answer: it did not take it. Still open: the line waits in the
        // socket for a copy too busy to answer now, which takes it later.
        auto unanswered = [&socket] {
            return socket.state() == QLocalSocket::ConnectedState ? Offer::Unconfirmed
                                                                  : Offer::Refused;
        };
        socket.write(QByteArray::fromStdString(url + "\n"));
        if (!socket.waitForBytesWritten(gTimeoutMs))
            return unanswered();
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(gTimeoutMs))
                return unanswered();
        }
        return socket.readLine(16) == "ok\n" ? Offer::Taken : Offer::Refused;
    }
    return Offer::NotReached;
}

bool InstanceChannel::handOver(const std::string& path, const std::string& url) {
    return !path.empty() && offer({path}, url) == Offer::Taken;
}

}  // namespace pf::ui
