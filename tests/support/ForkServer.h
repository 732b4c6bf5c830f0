// Child processes forked from one started copy of the test program instead of each starting the
// program anew: a start loads and relocates every shared library under the sanitizers, which is
// most of a short child's cost. The server is a child like the others (same environment, same
// sanitizer options), started once, single-threaded when it forks; each forked child gets the
// environment its request names and its pipe on descriptor 3, then runs as a freshly started
// child would.
#pragma once

#include <dirent.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vltest {

namespace forkserver {

// Where the server's socket and, in a forked child, the child's pipe are.
constexpr int kDescriptor = 3;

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

// False at the end of the stream, on an error or for a request too long to be whole.
inline bool receive(int socket, std::string* text, int* fd = nullptr) {
    std::vector<char> buffer(1 << 16);
    iovec part{buffer.data(), buffer.size()};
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
    if (fd != nullptr) {
        *fd = -1;
        for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
            if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS)
                std::memcpy(fd, CMSG_DATA(h), sizeof *fd);
        }
    }
    if (got <= 0 || (message.msg_flags & MSG_TRUNC) != 0)
        return false;
    text->assign(buffer.data(), static_cast<size_t>(got));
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

// This program's environment without the variables named in `dropped`.
inline std::vector<std::string> inheritedEnvironment(
    std::initializer_list<std::string_view> dropped = {}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry = *e;
        bool drop = false;
        for (std::string_view name : dropped)
            drop = drop || (entry.size() > name.size() && entry.starts_with(name) &&
                            entry[name.size()] == '=');
        if (!drop)
            environment.emplace_back(entry);
    }
    return environment;
}

// For children that crash on purpose, with no container of their own yet: the crash kit's
// handlers must see the signals, and a leak report means nothing in a crash.
inline std::vector<std::string> crashingChildEnvironment() {
    std::vector<std::string> environment =
        inheritedEnvironment({"ASAN_OPTIONS", "TSAN_OPTIONS", "VORLIN_CONTAINER"});
    const std::string toTheKit =
        "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
        "allow_user_segv_handler=1:detect_leaks=0:use_sigaltstack=0";
    const char* tsan = std::getenv("TSAN_OPTIONS");
    environment.push_back("ASAN_OPTIONS=" + toTheKit);
    environment.push_back("TSAN_OPTIONS=" + std::string(tsan ? tsan : "") + ":" + toTheKit);
    return environment;
}

// The server's side, on the socket the parent gave it: answers "run" followed by lines of
// NAME=value (with the child's pipe, if any, beside it) with the child's pid, and "wait <pid>"
// with its wait status. When the parent hangs up, the server ends; only a forked child
// returns, its environment set as asked.
inline void serveForks(int socket) {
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
        if (forkserver::threadCount() != ownThreads) {
            std::fprintf(stderr, "the fork server has %d threads\n", forkserver::threadCount());
            std::_Exit(2);
        }
        std::fflush(nullptr);  // else each child writes out what the server had buffered
        pid_t pid = ::fork();
        if (pid == 0) {
            // The pipe takes the socket's place; without one, the socket just goes.
            if (pipe >= 0) {
                ::dup2(pipe, forkserver::kDescriptor);
                ::close(pipe);
            } else {
                ::close(socket);
            }
            size_t line = request.find('\n');
            while (line != std::string::npos) {
                size_t next = request.find('\n', line + 1);
                std::string entry = request.substr(line + 1, next - line - 1);
                size_t equals = entry.find('=');
                if (equals != std::string::npos)
                    ::setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
                line = next;
            }
            std::srand(static_cast<unsigned>(::getpid()));  // not every child's the same draws
            return;
        }
        if (pipe >= 0)
            ::close(pipe);
        forkserver::send(socket, std::to_string(pid));
    }
    std::_Exit(0);
}

// The parent's side: starts the server with `environment` and `arguments` (the program first),
// its socket on descriptor 3 and named by `socketVariable`, and ends it when it goes.
class ForkServer {
  public:
    ForkServer(std::vector<std::string> arguments, std::vector<std::string> environment,
               const std::string& socketVariable) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        socket_ = pair[0];
        environment.push_back(socketVariable + "=" + std::to_string(forkserver::kDescriptor));
        // Every symbol bound once in the server, not again in each child it forks.
        environment.push_back("LD_BIND_NOW=1");
        std::vector<char*> argv, envp;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], forkserver::kDescriptor);
        if (::posix_spawn(&server_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            server_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pair[1]);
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

    // The forked child's pid, or -1. `environment` holds NAME=value entries; `pipe` (if any)
    // becomes the child's descriptor 3.
    pid_t run(const std::vector<std::string>& environment, int pipe = -1) {
        std::string request = "run";
        for (const std::string& entry : environment)
            request += "\n" + entry;
        std::string reply;
        if (server_ <= 0 || !forkserver::send(socket_, request, pipe) ||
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

}  // namespace vltest
