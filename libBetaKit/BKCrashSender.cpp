// The crash-time post over a raw socket and the start-up senders.
#include "libBetaKit/BKCrashSender.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "libBetaKit/BKAirTrafficController.h"
#include "libBetaKit/BKCrashReplyScanner.h"
#include "libBetaKit/BKCrashState.h"
#include "libBetaKit/BKFileDescriptorPack.h"
#include "libBetaKit/BKFileIO.h"
#include "libBetaKit/BKServiceAddresses.h"
#include "libBetaKit/BKTeamTokenEntry.h"
#include "platform/foundation/URL.h"
#include "platform/signalsafe/SafeIO.h"

namespace sf = pf::signalsafe;

namespace {

// What the crash-time post needs, worked out beforehand into fixed-size storage so that the
// handler neither resolves an address nor allocates for it. The address and texts hold good only
// while `ready` is true; `socket` is -1 when none is held.
struct Prepared {
    std::atomic<bool> ready{false};
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    int family = 0, type = 0, protocol = 0;
    char path[512] = {};
    char domain[256] = {};
    char fallbackHost[320] = {};
    std::atomic<int> socket{-1};
};

Prepared gPrepared;

int openSocket() {
    int s = ::socket(gPrepared.family, gPrepared.type | SOCK_CLOEXEC, gPrepared.protocol);
    if (s < 0)
        return -1;
    // Bounds each blocking call, so that a silent service cannot hold up the dying process for
    // good: five seconds for a send, one for a receive.
    struct timeval send = {5, 0}, receive = {1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    return s;
}

bool isLoopback(const addrinfo* info) {
    if (info->ai_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(info->ai_addr);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (info->ai_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(info->ai_addr);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

bool sendAll(int socket, const void* bytes, size_t length) {
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        // MSG_NOSIGNAL turns a closed connection into an error; otherwise it would raise SIGPIPE,
        // one of the signals this kit handles, in the middle of the post.
        ssize_t n = ::send(socket, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A send may take only part of the bytes; the loop goes on with the rest.
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Fills `out` completely or fails, also when the file ends early. `context` points to the
// descriptor. Reading with pread leaves the descriptor's own offset alone, so the order of reads
// does not matter.
bool readFile(const void* context, uint64_t offset, uint8_t* out, size_t length) {
    int fd = *static_cast<const int*>(context);
    while (length > 0) {
        ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The file's bytes from `from` to `to` in 512-byte blocks.
bool sendRange(int socket, int fd, uint64_t from, uint64_t to) {
    char block[512];
    while (from < to) {
        // The last block is cut to what remains: 1300 bytes go out as 512, 512 and 276.
        size_t want = to - from < sizeof block ? static_cast<size_t>(to - from) : sizeof block;
        if (!readFile(&fd, from, reinterpret_cast<uint8_t*>(block), want) ||
            !sendAll(socket, block, want))
            return false;
        from += want;
    }
    return true;
}

// The file as it stands, or with the team token's entry added to its "bundle_info".
bool sendBody(int socket, int fd, uint64_t size, const BKTokenSplice* splice) {
    if (splice == nullptr)
        return sendRange(socket, fd, 0, size);
    size_t entryLength = 0;
    const uint8_t* entry = BKTeamTokenEntry::bytes(&entryLength);
    // The file on disk is not changed. The pieces go out in file order: up to the old header, the
    // new header in its place, on to the insertion point, the entry, then the rest. This relies on
    // the header lying before the insertion point.
    return sendRange(socket, fd, 0, splice->headerAt) &&
           sendAll(socket, splice->header, splice->headerLengthAfter) &&
           sendRange(socket, fd, splice->headerAt + splice->headerLength, splice->insertAt) &&
           sendAll(socket, entry, entryLength) && sendRange(socket, fd, splice->insertAt, size);
}

bool readReply(int socket) {
    BKCrashReplyScanner scanner;
    char block[511];
    for (;;) {
        ssize_t n = ::recv(socket, block, sizeof block, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // An error, a timeout or a closed connection also ends the reading; the verdict then rests
        // on the status line received so far.
        if (n <= 0 || scanner.feed(block, static_cast<size_t>(n)))
            break;
    }
    return scanner.accepted();
}

// The host the service knows the team by, read from the cache as the handler would.
void crashHost(BKCrashLine* host) {
    // One byte more than the 50 that may be read, and zeroed, so the text stays terminated.
    char hash[51] = {};
    char path[kBKCrashPathCapacity];
    int fd = BKCrashPath(path, "team_token.mpack") ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    bool read = fd >= 0 && BKReadString(fd, hash, 50) > 0;
    if (fd >= 0)
        ::close(fd);
    if (!read) {
        // The fallback already includes the domain, so nothing is appended to it.
        host->add(gPrepared.fallbackHost);
        return;
    }
    host->add(hash).add(".").add(gPrepared.domain);
}

}  // namespace

bool BKPostFileOverSocket(int socket, int fd, const char* host, const char* path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    uint64_t size = static_cast<uint64_t>(info.st_size);
    BKByteSource source{readFile, &fd, size};
    BKTokenSplice splice;
    bool withToken = BKTeamTokenEntry::find(source, &splice);
    size_t entryLength = 0;
    BKTeamTokenEntry::bytes(&entryLength);
    // The entry adds its own length, and the replaced header may change size. With a 1000-byte
    // file, a 45-byte entry and a header growing from 1 to 3 bytes this gives 1047.
    uint64_t length =
        withToken ? size + entryLength + splice.headerLengthAfter - splice.headerLength : size;
    BKCrashLine head;
    head.add("POST ").add(path).add(" HTTP/1.1\nHost: ").add(host);
    // The two closing bytes belong to the body and are counted: 1047 is announced as 1049.
    head.add("\nContent-Length: ").decimal(length + 2).add("\n\n");
    // A head over 300 characters is refused before a byte is sent. The body must match the
    // announced length, so both take the same `splice` decision.
    if (head.length > 300 || !sendAll(socket, head.text, head.length) ||
        !sendBody(socket, fd, size, withToken ? &splice : nullptr))
        return false;
    static const char kEnd[2] = {'\n', '\0'};
    return sendAll(socket, kEnd, 2) && readReply(socket);
}

int BKSendCrashFile(int fd) {
    if (!gPrepared.ready.load())
        return -1;
    // The exchange takes the socket out of the shared state, so it has one owner, who closes it on
    // each path below. A later call finds -1 and opens a new one from the stored family, type and
    // protocol.
    int socket = gPrepared.socket.exchange(-1);
    if (socket < 0)
        socket = openSocket();
    if (socket < 0)
        return -1;
    int connected;
    do {
        connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&gPrepared.address),
                              gPrepared.addressLength);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        ::close(socket);
        return -1;
    }
    BKCrashLine host;
    crashHost(&host);
    bool accepted = BKPostFileOverSocket(socket, fd, host.text, gPrepared.path);
    ::close(socket);
    return accepted ? 0 : -1;
}

void BKMarkBacktraceSent() {
    char path[kBKCrashPathCapacity];
    if (!BKCrashPath(path, "backtrace.mpack"))
        return;
    // Without O_CREAT a missing file stays missing. Truncating first removes the crash data, so
    // that no old bytes follow the marker.
    int fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return;
    BKWriteRaw(fd, "sent", 4);
    ::close(fd);
}

bool BKCrashSocketPrepared() {
    return gPrepared.ready.load();
}

void BKForgetCrashSocket() {
    // Cleared before the socket is taken, so that a post starting from here on turns back at once.
    gPrepared.ready.store(false);
    int socket = gPrepared.socket.exchange(-1);
    if (socket >= 0)
        ::close(socket);
}

namespace {

// The loopback address of a plain-HTTP base, resolved without any name service.
bool resolveLoopback(const pf::URL& url) {
    std::string port = url.port() ? std::to_string(*url.port()) : "80";
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // Both flags make getaddrinfo parse numbers only, so a host given by name fails here instead
    // of causing a lookup. That is why "localhost" is replaced by its number below.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string host = url.host();
    if (host == "localhost")
        host = "127.0.0.1";
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return false;
    bool ok = false;
    for (addrinfo* info = found; info != nullptr && !ok; info = info->ai_next) {
        // The size check guards the copy into the fixed `address` field.
        if (!isLoopback(info) || info->ai_addrlen > sizeof gPrepared.address)
            continue;
        std::memcpy(&gPrepared.address, info->ai_addr, info->ai_addrlen);
        gPrepared.addressLength = info->ai_addrlen;
        gPrepared.family = info->ai_family;
        gPrepared.type = info->ai_socktype;
        gPrepared.protocol = info->ai_protocol;
        // openSocket reads the family, type and protocol from gPrepared, so they must be stored
        // first. The socket is only opened here; connecting is left to the crash-time post. If
        // opening fails, the next address is tried.
        int probe = openSocket();
        ok = probe >= 0;
        if (ok)
            gPrepared.socket.store(probe);
    }
    ::freeaddrinfo(found);
    return ok;
}

}  // namespace

void BKPrepareCrashSocket(const std::string& tokenHash) {
    // Comes first, so that a crash during the changes below finds nothing prepared rather than a
    // half-written address, and an earlier socket is not leaked. Each early return leaves it that
    // way.
    BKForgetCrashSocket();
    std::string domain = BKAirTrafficController::serviceDomain();
    if (!tokenHash.empty())
        BKServiceAddresses::setTeamTokenSHA1(tokenHash);
    std::string post = BKAirTrafficController::postURL();
    auto url = pf::URL::parse(post);
    // Plain HTTP leaves the machine never: anywhere else the file waits for TLS at start-up.
    if (!url || url->scheme() != "http" || !resolveLoopback(*url))
        return;
    std::string host = tokenHash.empty() ? domain : tokenHash + "." + domain;
    sf::copyText(gPrepared.domain, sizeof gPrepared.domain, domain.c_str());
    sf::copyText(gPrepared.fallbackHost, sizeof gPrepared.fallbackHost, host.c_str());
    sf::copyText(gPrepared.path, sizeof gPrepared.path, url->percentEncodedPath().c_str());
    // Set last: whoever sees true also sees the address and texts written before it.
    gPrepared.ready.store(true);
}
