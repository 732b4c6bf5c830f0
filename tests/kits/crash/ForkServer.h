// Crash children forked from one started copy of the test program instead of each starting the
// program anew: a start loads and relocates every shared library under the sanitizers, which is
// most of a short crash child's cost. The server is a child like the others (same environment,
// same sanitizer options), started once, single-threaded when it forks; each forked child sets
// its own scenario, container and pipe, then runs as a freshly started child would.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace crashtest {

namespace forkserver {

// One request or reply: text, and at most one descriptor beside it.
inline bool send(int socket, const std::string& text, int fd = -1) {
    iovec part{const_cast<char*>(text.data()), text.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    ssize_t sent;
    do {
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(text.size());
}

// False at the end of the stream or on an error.
inline bool receive(int socket, std::string* text, int* fd = nullptr) {
    char buffer[4096];
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    text->assign(buffer, static_cast<size_t>(got));
    if (fd != nullptr) {
        *fd = -1;
        for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
            if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS)
                std::memcpy(fd, CMSG_DATA(h), sizeof *fd);
        }
    }
    return true;
}

inline int threadCount() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

}  // namespace forkserver

// The server's side: answers "run <scenario>\n<container>" (with the child's pipe, if any,
// beside it) with the child's pid, and "wait <pid>" with its wait status, until the parent
// hangs up. `runScenario` runs in the forked child; a scenario that returns ends the child with
// `exitCode()`.
[[noreturn]] inline void serveForks(int socket,
                                    const std::function<void(const std::string&)>& runScenario,
                                    const std::function<int()>& exitCode) {
    // The sanitizer's own threads (one under the thread checker) are there from the start and
    // survive a fork; any other would leave its locks held in the child.
    const int ownThreads = forkserver::threadCount();
    std::string request;
    int pipe = -1;
    while (forkserver::receive(socket, &request, &pipe)) {
        if (request.rfind("wait ", 0) == 0) {
            int status = 0;
            pid_t pid = static_cast<pid_t>(std::atoi(request.c_str() + 5));
            pid_t waited;
            while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            forkserver::send(socket, std::to_string(waited == pid ? status : -1));
            continue;
        }
        size_t lineEnd = request.find('\n');
        std::string scenario = request.substr(4, lineEnd - 4);
        std::string container = request.substr(lineEnd + 1);
        if (forkserver::threadCount() != ownThreads) {
            std::fprintf(stderr, "the fork server has %d threads\n", forkserver::threadCount());
            std::_Exit(2);
        }
        std::fflush(nullptr);  // else each child writes out what the server had buffered
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(socket);
            ::setenv("CRASHKIT_CHILD", scenario.c_str(), 1);
            ::setenv("VORLIN_CONTAINER", container.c_str(), 1);
            ::setenv("CRASHKIT_PIPE", std::to_string(pipe).c_str(), 1);
            std::srand(static_cast<unsigned>(::getpid()));  // not every child's the same draws
            runScenario(scenario);
            std::exit(exitCode());
        }
        if (pipe >= 0)
            ::close(pipe);
        forkserver::send(socket, std::to_string(pid));
    }
    std::_Exit(0);
}

// The parent's side: starts the server on first use, with `environment` and `arguments` (the
// program first), and ends it when it goes.
class ForkServer {
  public:
    ForkServer(std::vector<std::string> arguments, std::vector<std::string> environment,
               const std::string& socketVariable) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        socket_ = pair[0];
        int theirs = ::dup(pair[1]);  // without close-on-exec: the server keeps it
        ::close(pair[1]);
        environment.push_back(socketVariable + "=" + std::to_string(theirs));
        std::vector<char*> argv, envp;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&server_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            server_ = -1;
        ::close(theirs);
    }
    ~ForkServer() {
        if (socket_ >= 0)
            ::close(socket_);  // the server ends at the end of the stream
        if (server_ > 0) {
            int status = 0;
            ::waitpid(server_, &status, 0);
        }
    }
    ForkServer(const ForkServer&) = delete;
    ForkServer& operator=(const ForkServer&) = delete;

    // The forked child's pid, or -1. `pipe` (if any) becomes the child's CRASHKIT_PIPE.
    pid_t run(const std::string& scenario, const std::string& container, int pipe) {
        std::string reply;
        if (server_ <= 0 ||
            !forkserver::send(socket_, "run " + scenario + "\n" + container, pipe) ||
            !forkserver::receive(socket_, &reply))
            return -1;
        return static_cast<pid_t>(std::atoi(reply.c_str()));
    }
    // The child's wait status, as waitpid gives it; -1 when the server is gone.
    int wait(pid_t pid) {
        std::string reply;
        if (!forkserver::send(socket_, "wait " + std::to_string(pid)) ||
            !forkserver::receive(socket_, &reply))
            return -1;
        return std::atoi(reply.c_str());
    }

  private:
    int socket_ = -1;
    pid_t server_ = -1;
};

}  // namespace crashtest
