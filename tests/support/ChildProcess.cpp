// Child test processes started through posix_spawn, with a report pipe on descriptor 3.
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace vltest {

// When the pipe or the spawn fails, pid_ stays or becomes -1, and started() is how a test finds
// out.
ChildTest::ChildTest(const std::string& testName, const std::vector<std::string>& environment) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate lacks the close-on-exec flag pipe2 set, so descriptor 3 outlives the exec.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // The caller's entries go first: getenv takes the first match, so they win over inherited ones
    // of the same name.
    std::vector<std::string> env = environment;
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + testName;
    char* argv[] = {exe.data(), filter.data(), nullptr};
    if (::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // With the parent's write end closed, the child's exit brings end of file to readReports
    // instead of a read that blocks forever.
    reports_ = fds[0];
}

ChildTest::~ChildTest() {
    if (pid_ > 0) {
        kill();
    }
    if (reports_ >= 0) {
        ::close(reports_);
    }
}

bool ChildTest::readReports(size_t count, std::string* reports) {
    char buffer[256];
    while (count > 0) {
        // Capped at what is still owed, so later reports stay in the pipe: for 300, at most 256
        // and then the rest.
        ssize_t n = ::read(reports_, buffer, std::min(count, sizeof buffer));
        if (n <= 0) {
            return false;
        }
        if (reports) {
            reports->append(buffer, static_cast<size_t>(n));
        }
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool ChildTest::kill() {
    if (pid_ <= 0) {
        return false;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Once reaped, the pid may be reused; -1 keeps the destructor from signalling a stranger.
    pid_ = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int ChildTest::wait() {
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool reportToParent(char report) {
    return ::write(3, &report, 1) == 1;
}

}  // namespace vltest
