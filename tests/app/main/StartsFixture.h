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

// Far beyond what a start takes on a loaded machine: only a wait whose event never comes
// reaches it, and it should then say so in minutes, not stall the run.
constexpr auto kSafetyNet = std::chrono::seconds(300);

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls `condition` until it holds. Past the safety net it fails, naming `what` it waited for
// and what `seen` finds then.
inline ::testing::AssertionResult waitFor(const std::string& what,
                                          const std::function<bool()>& condition,
                                          const std::function<std::string()>& seen = {}) {
    auto until = std::chrono::steady_clock::now() + kSafetyNet;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return ::testing::AssertionFailure()
                   << "waited " << kSafetyNet.count() << " s for " << what << "; saw "
                   << (seen ? seen() : "nothing more");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ::testing::AssertionSuccess();
}

// One line of the kernel's table of Unix sockets.
struct UnixSocket {
    unsigned long inode = 0;
    std::string path;  // as it was bound; "" for one that is not
    bool listening = false;
};

inline std::vector<UnixSocket> unixSockets() {
    std::vector<UnixSocket> found;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, path;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path;
        if (!inode.empty()) {
            found.push_back(
                {std::stoul(inode), path, (std::stoul(flags, nullptr, 16) & 0x10000) != 0});
        }
    }
    return found;
}

// The inodes of the sockets process `pid` has open.
inline std::set<unsigned long> socketsOf(pid_t pid) {
    std::set<unsigned long> inodes;
    std::error_code ignored;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        std::string target = fs::read_symlink(fd.path(), ignored).string();
        if (target.starts_with("socket:[")) {
            inodes.insert(std::stoul(target.substr(8)));
        }
    }
    return inodes;
}

// The processes that have socket `inode` open, with their names.
inline std::string holdersOf(unsigned long inode) {
    std::string holders;
    std::error_code ignored;
    for (const auto& process : fs::directory_iterator("/proc", ignored)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") == std::string::npos &&
            socketsOf(std::stoi(pid)).count(inode)) {
            std::string name = readFile(process.path().string() + "/comm");
            holders += " " + pid + " (" + name.substr(0, name.find('\n')) + ")";
        }
    }
    return holders.empty() ? " none" : holders;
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
    // Each socket file of `folder` with what the kernel has bound at its path: whether it
    // listens, and who holds it.
    std::string describeSockets(const std::string& folder) const {
        std::string text = "the sockets of " + folder + ":";
        const std::vector<UnixSocket> table = unixSockets();
        for (const std::string& socket : sockets(folder)) {
            text += "\n  " + fs::path(socket).filename().string();
            bool bound = false;
            for (const UnixSocket& entry : table) {
                if (entry.path == socket) {
                    bound = true;
                    text += std::string("\n    inode ") + std::to_string(entry.inode) +
                            (entry.listening ? " listening" : " not listening") + ", held by" +
                            holdersOf(entry.inode);
                }
            }
            if (!bound) {
                text += " (nothing bound there)";
            }
        }
        return text.ends_with(":") ? text + " none" : text;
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
    // The socket in `folder` that this copy itself listens on: the kernel marks it accepting
    // once the copy listens, not once it is bound. "" while there is none, and once it has
    // ended: another copy's socket, or one an ended copy leaves, is never taken for it.
    std::string listeningSocket(const std::string& folder) {
        if (pid_ <= 0 || exited_) {
            return "";
        }
        const std::set<unsigned long> own = socketsOf(pid_);
        for (const UnixSocket& socket : unixSockets()) {
            if (socket.listening && own.count(socket.inode) &&
                socket.path.starts_with(folder + "/")) {
                return socket.path;
            }
        }
        return "";
    }
    // True while this copy holds a lock on `path` (never once it has ended).
    bool holds(const std::string& path) const {
        return pid_ > 0 && !exited_ && holdsLock(pid_, path);
    }
    // Its process, whether it runs or how it ended, and what it wrote to standard error.
    std::string describe() {
        std::string text = "process " + std::to_string(pid_);
        text += running() ? " running"
                : exited_ ? " ended with status " + std::to_string(status_)
                          : " not started";
        const std::string error = err();
        return text + "; its error output:" + (error.empty() ? " none" : "\n" + error);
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
    // What a wait for `copy` saw: the copy, and the sockets of the runtime folder.
    std::string seen(Vorlin& copy) const {
        return copy.describe() + "\n" + sandbox.describeSockets(sandbox.runtime);
    }
    // The demonstration folder whose lock `copy` holds; "" while there is none.
    std::string demoFolderOf(const Vorlin& copy) const {
        for (const std::string& folder : sandbox.demoFolders()) {
            if (copy.holds(folder + "/lock")) {
                return folder;
            }
        }
        return "";
    }
    // Waits until `path`, left by `copy`, which has ended, is gone.
    ::testing::AssertionResult waitGone(const std::string& path, Vorlin& copy) const {
        return waitFor(
            path + " to go with the copy that made it",
            [&] { return !fs::exists(fs::symlink_status(path)); }, [&] { return seen(copy); });
    }
    // Starts the program on `container` and waits until it listens for later copies, which it
    // does once its journal is open and just before its loop runs.
    std::unique_ptr<Vorlin> startOn(const std::string& container, const std::string& name,
                                    const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments = {"--container", container};
        arguments.insert(arguments.end(), more.begin(), more.end());
        auto copy = std::make_unique<Vorlin>(arguments, setup(), output(name));
        EXPECT_TRUE(copy->started());
        // Its own socket listening, not only bound: a copy stopped in between refuses
        // connections.
        EXPECT_TRUE(waitFor(
            "\"" + name + "\" to listen on its own socket",
            [&] { return !copy->listeningSocket(sandbox.runtime).empty() || !copy->running(); },
            [&] { return seen(*copy); }));
        EXPECT_TRUE(copy->running()) << copy->err();
        return copy;
    }
    // Ends a running copy as the desktop does.
    void end(Vorlin& copy) {
        copy.signal(SIGTERM);
        EXPECT_EQ(copy.wait(), 128 + SIGTERM) << copy.err();
    }

    Sandbox sandbox;
};

}  // namespace startstest
