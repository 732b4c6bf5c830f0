// What the tests of how the `vorlin` program starts share: a sandbox of folders, a run of the
// program with its output in files, a watch on what it opens, and the kernel's table of locks.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace startstest {

namespace fs = std::filesystem;

// Long enough for any loaded machine; only a wait that never ends hits it.
constexpr auto kSafetyNet = std::chrono::seconds(600);

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls `condition` until it holds; false only after the safety net.
inline bool waitFor(const std::function<bool()>& condition) {
    auto until = std::chrono::steady_clock::now() + kSafetyNet;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// True when process `pid` holds a lock on `path`, read from the kernel's table of locks so
// that looking takes no lock of its own (which would make the holder's attempt fail).
inline bool holdsLock(pid_t pid, const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    const std::string owner = " " + std::to_string(pid) + " ";
    while (std::getline(locks, line)) {
        if (line.find("FLOCK") != std::string::npos && line.find(owner) != std::string::npos &&
            (line + " ").find(inode) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A folder of the test's own: runtime folder, temporary folder and containers live in it.
class Sandbox {
  public:
    Sandbox() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorlin-starts-XXXXXX";
        root = ::mkdtemp(pattern.data()) ? pattern : "";
        runtime = root + "/rt";
        temporary = root + "/tmp";
        fs::create_directory(runtime);
        fs::create_directory(temporary);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    }
    ~Sandbox() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::vector<std::string> sockets(const std::string& folder) const {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto& item : fs::directory_iterator(folder, ignored)) {
            if (item.is_socket()) {
                found.push_back(item.path().string());
            }
        }
        return found;
    }
    // Sockets of `folder` that accept connections: the file is there once a copy has bound
    // it, and the kernel marks it accepting only once the copy listens.
    size_t listeningSockets(const std::string& folder) const {
        std::set<std::string> listening;
        std::ifstream table("/proc/net/unix");
        std::string line;
        std::getline(table, line);  // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, references, protocol, flags, type, state, inode, path;
            fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path;
            if (!path.empty() && (std::stoul(flags, nullptr, 16) & 0x10000)) {
                listening.insert(path);
            }
        }
        size_t count = 0;
        for (const std::string& socket : sockets(folder)) {
            count += listening.count(socket);
        }
        return count;
    }
    std::vector<std::string> demoFolders() const {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto& item : fs::directory_iterator(
                 temporary + "/vorlin-demos-" + std::to_string(::geteuid()), ignored)) {
            if (item.path().filename().string().starts_with("demo-")) {
                found.push_back(item.path().string());
            }
        }
        return found;
    }
    std::string root, runtime, temporary;
};

// One run of the program, its output in files.
class Vorlin {
  public:
    struct Setup {
        std::string runtime;
        std::string temporary;
        bool sandboxOff = true;
        std::string handOverWait = "600";
        // NAME=value entries that take the place of the machine's own.
        std::vector<std::string> environment = {};
    };

    Vorlin(const std::vector<std::string>& arguments, const Setup& setup, const std::string& out)
        : out_(out + ".out"), err_(out + ".err") {
        std::vector<std::string> argv = {VL_VORLIN_EXE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env = {
            "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + setup.runtime,
            "TMPDIR=" + setup.temporary, "VORLIN_HANDOVER_WAIT=" + setup.handOverWait};
        if (setup.sandboxOff) {
            env.emplace_back("QTWEBENGINE_DISABLE_SANDBOX=1");
        }
        env.insert(env.end(), setup.environment.begin(), setup.environment.end());
        auto given = [&](const std::string& name) {
            for (const std::string& entry : setup.environment) {
                if (entry.starts_with(name + "=")) {
                    return true;
                }
            }
            return false;
        };
        // Nothing of the machine's session or of the harness's own settings leaks in.
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            if (name.starts_with("QTWEBENGINE_") || name.starts_with("XDG_RUNTIME") ||
                name == "TMPDIR" || name == "QT_QPA_PLATFORM" || name == "DISPLAY" ||
                name == "WAYLAND_DISPLAY" || name == "DBUS_SESSION_BUS_ADDRESS" ||
                name == "VORLIN_CONTAINER" || name == "VORLIN_HANDOVER_WAIT" || given(name)) {
                continue;
            }
            env.push_back(entry);
        }
        std::vector<char*> args, envp;
        for (auto& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Vorlin() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Its exit status (128 + the signal when one ended it), waiting for it to end.
    int wait() {
        if (!exited_ && !reap(0)) {
            return -1;
        }
        return status_;
    }
    bool running() { return pid_ > 0 && !exited_ && !reap(WNOHANG); }
    // Waits until it stops itself; false when it ends instead.
    bool waitUntilStopped() {
        int status = 0;
        if (pid_ <= 0 || exited_ || ::waitpid(pid_, &status, WUNTRACED) != pid_) {
            return false;
        }
        if (WIFSTOPPED(status)) {
            return true;
        }
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    // Sends SIGSTOP and waits until it has stopped.
    bool stop() {
        int status = 0;
        return ::kill(pid_, SIGSTOP) == 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ &&
               WIFSTOPPED(status);
    }
    // Not once it has been reaped: its number may belong to another process by then.
    void signal(int number) {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, number);
        }
    }
    std::string out() const { return readFile(out_); }
    std::string err() const { return readFile(err_); }

  private:
    // True once it has ended, its status kept.
    bool reap(int options) {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, options) != pid_) {
            return false;
        }
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }
    std::string out_, err_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
};

// Any file opened, read or written in the watched folders (not their subfolders).
class OpenWatch {
  public:
    OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch() { ::close(fd_); }
    bool add(const std::string& folder) {
        return ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY) >= 0;
    }
    // Names of what was touched since the watches were set.
    std::vector<std::string> touched() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                names.emplace_back(event->len ? event->name : "(the folder)");
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

  private:
    int fd_;
};

class VorlinStarts : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(sandbox.root.empty()); }
    Vorlin::Setup setup() const { return {sandbox.runtime, sandbox.temporary}; }
    std::string output(const std::string& name) const { return sandbox.root + "/" + name; }
    // Starts the program on `container` and waits until it listens for later copies, which it
    // does once its journal is open and just before its loop runs.
    std::unique_ptr<Vorlin> startOn(const std::string& container, const std::string& name,
                                    const std::vector<std::string>& more = {}) {
        size_t before = sandbox.listeningSockets(sandbox.runtime);
        std::vector<std::string> arguments = {"--container", container};
        arguments.insert(arguments.end(), more.begin(), more.end());
        auto copy = std::make_unique<Vorlin>(arguments, setup(), output(name));
        EXPECT_TRUE(copy->started());
        // Listening, not only bound: a copy stopped in between refuses connections.
        EXPECT_TRUE(waitFor([&] {
            return sandbox.listeningSockets(sandbox.runtime) > before || !copy->running();
        }));
        EXPECT_TRUE(copy->running()) << copy->err();
        return copy;
    }
    // Ends a running copy as the desktop does; a copy ended before its loop ran may leave its
    // socket, which would hide the next start's on the same container: none is left.
    void end(Vorlin& copy) {
        copy.signal(SIGTERM);
        EXPECT_EQ(copy.wait(), 128 + SIGTERM) << copy.err();
        for (const std::string& socket : sandbox.sockets(sandbox.runtime)) {
            fs::remove(socket);
        }
    }

    Sandbox sandbox;
};

}  // namespace startstest
