// The bare HTTP listener: one thread, one connection at a time.
#include "tests/fakes/RawHttpListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace vlfake {
namespace {

// The head's end: a blank line of bare line feeds or of CR LF pairs.
size_t headEnd(const std::string& data) {
    // The earlier of the two endings wins, so a blank line inside the body is not taken for the
    // head's end. The result is the offset of the first body byte: "GET / HTTP/1.1\n\n" gives 14 +
    // 2 = 16.
    size_t lf = data.find("\n\n"), crlf = data.find("\r\n\r\n");
    if (lf != std::string::npos && (crlf == std::string::npos || lf < crlf))
        return lf + 2;
    return crlf == std::string::npos ? std::string::npos : crlf + 4;
}

size_t contentLength(const std::string& head) {
    // 16 is the length of "Content-Length: ", matched in exactly this spelling. Without the header
    // the body counts as empty, and the request is complete at its blank line.
    size_t at = head.find("Content-Length: ");
    return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 16, nullptr, 10);
}

}  // namespace

RawHttpListener::RawHttpListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    (void)!::pipe2(stopPipe_, O_CLOEXEC);
    // Started last, because serve() uses the listening socket and the stop pipe at once.
    thread_ = std::thread([this] { serve(); });
}

// The byte in the pipe wakes the poll in serve(). The descriptors are closed only after the join,
// since the thread may still be using them.
RawHttpListener::~RawHttpListener() {
    (void)!::write(stopPipe_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

void RawHttpListener::setStatusLine(std::string line) {
    std::lock_guard lock(mutex_);
    statusLine_ = std::move(line);
}

std::vector<RawPost> RawHttpListener::posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
}

size_t RawHttpListener::connectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool RawHttpListener::waitForPosts(size_t count, double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                             [&] { return posts_.size() >= count; });
}

void RawHttpListener::serve() {
    for (;;) {
        // Waits without a timeout. The pipe is looked at before accepting, so a stop wins over a
        // connection that is already queued.
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
            return;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        {
            std::lock_guard lock(mutex_);
            ++connections_;
        }
        serveOne(connection);
        ::close(connection);
    }
}

void RawHttpListener::serveOne(int connection) {
    // Each recv waits at most 5 seconds, so a silent client cannot block the only thread for good.
    // Such a connection is counted but leaves no post.
    timeval timeout = {5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string data;
    char block[4096];
    size_t end = std::string::npos;
    // The end is searched again after each block, as the blank line may be split between two. A
    // 60-byte head announcing 10 bytes needs 70 in all.
    while (end == std::string::npos || data.size() < end + contentLength(data.substr(0, end))) {
        ssize_t n = ::recv(connection, block, sizeof block, 0);
        if (n <= 0)
            return;
        data.append(block, static_cast<size_t>(n));
        end = headEnd(data);
    }
    std::string status;
    {
        // Recorded before the answer, so a client that has its answer finds its post here.
        std::lock_guard lock(mutex_);
        status = statusLine_;
        posts_.push_back({data.substr(0, end), data.substr(end)});
        changed_.notify_all();
    }
    std::string reply = status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
}

}  // namespace vlfake
