// A second copy of the application hands its URL to the running one through the private
// instance socket: real sockets, the client on its own thread, the server in the main loop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/InstanceChannel.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

using namespace pf::ui;

namespace {

class InstanceChannelTest : public vltest::ui::InterfaceTest {
  protected:
    InstanceChannelTest() {
        ::chmod(folder.rootPath().c_str(), 0700);
        // The running copy answers when its loop gets to it; only that event ends a wait.
        InstanceChannel::setHandOverWaitLimit(vltest::ui::kEventSafetyNet);
    }
    ~InstanceChannelTest() override { InstanceChannel::setHandOverWaitLimit(3); }
    // Runs `handOver` as a second copy would, on its own thread, while the main loop serves.
    bool secondCopy(const std::function<bool()>& handOver) {
        std::atomic<int> result{-1};
        std::thread copy([&] { result = handOver() ? 1 : 0; });
        bool finished = bool(pumpUntilEvent([&] { return result >= 0; }));
        copy.join();
        EXPECT_TRUE(finished);
        return result == 1;
    }
    std::string socketPath() const { return folder.rootPath() + "/vorlin.sock"; }
    // Sets an environment variable for the test's length (nullptr unsets it).
    void setEnvironment(const char* name, const char* value) {
        const char* now = std::getenv(name);
        saved_.emplace_back(name, now ? std::optional<std::string>(now) : std::nullopt);
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    void TearDown() override {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1)
                       : ::unsetenv(it->first.c_str());
        }
    }

    vltest::TempContainer folder;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A peer of the channel's own making, connected and holding whatever it was given to send.
int connectedPeer(const std::string& path, const std::string& sent) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::write(fd, sent.data(), sent.size()) != ssize_t(sent.size())) {
        ADD_FAILURE() << "cannot connect to " << path << ": " << std::strerror(errno);
    }
    return fd;
}

// True once the other end has closed the connection.
bool closedByServer(int fd) {
    char byte;
    ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

// The descriptors this process has open.
size_t openDescriptors() {
    size_t count = 0;
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored)) {
        ++count;
    }
    return count;
}

// Lets this process open only `spare` more descriptors while it lives.
class DescriptorLimit {
  public:
    explicit DescriptorLimit(size_t spare) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = openDescriptors() + spare;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0) << std::strerror(errno);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

  private:
    rlimit saved_{};
};

// Another process of the user's that connects `count` times to `path` at once and sends
// nothing, until it is told to end.
class Burst {
  public:
    Burst(const std::string& path, size_t count) {
        int ready[2], end[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(end, O_CLOEXEC) != 0) {
            ADD_FAILURE() << std::strerror(errno);
            return;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls until it ends. Its end comes when the test's end of the pipe
            // closes, so it holds none of it.
            ::close(end[1]);
            ::close(ready[0]);
            unsigned char connected = 0;
            for (size_t i = 0; i < count; ++i) {
                int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (fd >= 0 &&
                    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    ++connected;
                }
            }
            char byte;
            if (::write(ready[1], &connected, 1) == 1) {
                while (::read(end[0], &byte, 1) < 0 && errno == EINTR) {
                }
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(end[0]);
        end_ = end[1];
        if (pid_ < 0 || ::read(ready[0], &connected_, 1) != 1) {
            ADD_FAILURE() << "the burst did not start";
        }
        ::close(ready[0]);
    }
    ~Burst() { end(); }
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;
    size_t connected() const { return connected_; }
    // Ends the process, closing its connections.
    void end() {
        if (end_ >= 0) {
            ::close(end_);
            end_ = -1;
        }
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    int end_ = -1;
    unsigned char connected_ = 0;
};

class OpenRecorder : public ApplicationDelegate {
  public:
    std::vector<std::string> opened;
    bool openURL(const std::string& url, const std::string&) override {
        opened.push_back(url);
        return true;
    }
};

TEST_F(InstanceChannelTest, ASecondCopysURLArrivesAsAnOpenURLEvent) {
    OpenRecorder recorder;
    Application& app = Application::shared();
    app.setDelegate(&recorder);
    app.setInstanceChannelPath(socketPath());
    ASSERT_TRUE(app.listenForOtherInstances());

    struct stat st;
    ASSERT_EQ(::stat(socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << "only the user may connect";

    EXPECT_TRUE(secondCopy([&] {
        return app.offerToRunningInstance(
                   {"vorlin", "--container", "/x", "vorlin://tags?name=a"}) ==
               pf::ui::InstanceChannel::Offer::Taken;
    }));
    EXPECT_TRUE(pumpUntilEvent([&] { return !recorder.opened.empty(); }));
    // Started without a URL: taken (the window is raised), no open-URL event.
    EXPECT_TRUE(secondCopy([&] {
        return app.offerToRunningInstance({"vorlin"}) == pf::ui::InstanceChannel::Offer::Taken;
    }));
    // Not a URL: refused, nothing delivered.
    EXPECT_FALSE(secondCopy([&] { return InstanceChannel::handOver(socketPath(), "no scheme"); }));
    pump();
    EXPECT_EQ(recorder.opened, (std::vector<std::string>{"vorlin://tags?name=a"}));

    // A third copy cannot listen while the first does.
    pf::Error error;
    InstanceChannel other;
    EXPECT_FALSE(other.listen(socketPath(), {}, &error));
    EXPECT_EQ(error.code, 2);
    app.setInstanceChannelPath("");
    EXPECT_FALSE(app.listenForOtherInstances()) << "hand-over off";
    app.setDelegate(nullptr);
}

TEST_F(InstanceChannelTest, NobodyListeningMeansTheCopyRunsItself) {
    EXPECT_FALSE(InstanceChannel::handOver(socketPath(), "vorlin://edit"));
    // A socket file left by a copy that crashed: nobody answers, the next copy takes it over.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_FALSE(InstanceChannel::handOver(socketPath(), "vorlin://edit"));

    std::vector<std::string> got;
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(socketPath(), [&](const std::string& url) { got.push_back(url); }));
    EXPECT_TRUE(secondCopy([&] { return InstanceChannel::handOver(socketPath(), "vorlin://x"); }));
    EXPECT_EQ(got, (std::vector<std::string>{"vorlin://x"}));
    channel.close();
    EXPECT_FALSE(InstanceChannel::handOver(socketPath(), "vorlin://x"));
}

// Whether a connection to `path` is taken into a listening socket's queue, as a later start's
// is before it waits for an answer.
bool reachable(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A child started a moment before the channel is let go of holds its socket until it runs its
// program: whether the channel is closed or its copy is about to _exit without closing it, no
// later start reaches that socket meanwhile.
TEST_F(InstanceChannelTest, ASocketAChildStillHoldsIsReachedByNoLaterStart) {
    struct Case {
        const char* name;
        bool closed;  // else its file is removed as a copy about to _exit does
    };
    for (const Case& c : {Case{"closed", true}, Case{"left by a copy about to _exit", false}}) {
        SCOPED_TRACE(c.name);
        InstanceChannel channel;
        ASSERT_TRUE(channel.listen(socketPath(), [](const std::string&) {}));
        ASSERT_TRUE(reachable(socketPath()));
        // A child between its fork and its program, as one started by another thread at that
        // moment is: it has a copy of every descriptor until it execs.
        int release[2];
        ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(release[1]);
            char byte;
            while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(release[0]);

        if (c.closed) {
            channel.close();
        } else {
            InstanceChannel::unlinkAllListening();
        }
        EXPECT_FALSE(reachable(socketPath())) << "a later start reached the socket the child holds";

        ::close(release[1]);
        ::waitpid(child, nullptr, 0);
    }
}

TEST_F(InstanceChannelTest, APeerThatSendsNoFullLineIsClosedAfterAFewSeconds) {
    std::vector<std::string> got;
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(socketPath(), [&](const std::string& url) { got.push_back(url); }));
    struct Case {
        const char* name;
        std::string sent;
    };
    for (const Case& c : {Case{"nothing", ""}, Case{"half a line", "vorlin://half"}}) {
        SCOPED_TRACE(c.name);
        int idle = connectedPeer(socketPath(), c.sent);
        // Peers are taken in the order they came: once a later copy has been answered, the
        // idle one has been taken too.
        EXPECT_TRUE(
            secondCopy([&] { return InstanceChannel::handOver(socketPath(), "vorlin://a"); }));
        advance(1);
        pump();
        EXPECT_FALSE(closedByServer(idle)) << "a peer gets a moment to write";
        advance(10);
        EXPECT_TRUE(pumpUntilEvent([&] { return closedByServer(idle); }));
        ::close(idle);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"vorlin://a", "vorlin://a"}));
    // The channel still serves.
    EXPECT_TRUE(secondCopy([&] { return InstanceChannel::handOver(socketPath(), "vorlin://b"); }));
}

TEST_F(InstanceChannelTest, AFolderInTmpTakenByAnotherUserGivesWayToOneInTheUsersCache) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    // A name of this run's own, so that no other program's folder in /tmp is touched.
    const std::string name = "vorlin-test-" + std::to_string(::getpid());
    const std::string taken = "/tmp/" + name + "-" + std::to_string(::geteuid());
    ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0) << taken;
    ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
    const std::string cache = folder.rootPath() + "/cache";
    setEnvironment("XDG_RUNTIME_DIR", nullptr);
    setEnvironment("XDG_CACHE_HOME", cache.c_str());

    // The listener and a later copy find the same place, in the user's cache folder.
    const std::string path = InstanceChannel::defaultPath(name, "/home/u/journal");
    EXPECT_EQ(path.rfind(cache + "/", 0), 0u) << path;
    EXPECT_EQ(path, InstanceChannel::defaultPath(name, "/home/u/journal"));
    struct stat st;
    const std::string parent = path.substr(0, path.rfind('/'));
    ASSERT_EQ(::lstat(parent.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    std::vector<std::string> got;
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(path, [&](const std::string& url) { got.push_back(url); }));
    EXPECT_TRUE(secondCopy([&] { return InstanceChannel::handOver(path, "vorlin://post"); }));
    EXPECT_EQ(got, (std::vector<std::string>{"vorlin://post"}));
    channel.close();
    ::rmdir(taken.c_str());
}

TEST_F(InstanceChannelTest, TheSocketLivesOnlyInAPrivateFolder) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", folder.rootPath().c_str(), 1);
    EXPECT_EQ(InstanceChannel::defaultPath("vorlin"), folder.rootPath() + "/vorlin.sock");

    // A runtime folder others can enter is not used; the fallback is the user's own.
    ::chmod(folder.rootPath().c_str(), 0755);
    std::string fallback = InstanceChannel::defaultPath("vorlin-test");
    ASSERT_FALSE(fallback.empty());
    EXPECT_EQ(fallback.rfind("/tmp/vorlin-test-", 0), 0u) << fallback;
    struct stat st;
    std::string parent = fallback.substr(0, fallback.rfind('/'));
    ASSERT_EQ(::lstat(parent.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ::rmdir(parent.c_str());
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(InstanceChannelTest, EachJournalHasItsOwnSocketThatFitsAnAddress) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", folder.rootPath().c_str(), 1);
    const std::string a = InstanceChannel::defaultPath("vorlin", "/home/u/journal");
    const std::string b = InstanceChannel::defaultPath("vorlin", "/home/u/other journal");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, InstanceChannel::defaultPath("vorlin", "/home/u/journal")) << "not stable";
    EXPECT_EQ(a.rfind(folder.rootPath() + "/vorlin-", 0), 0u) << a;
    // However long the journal's path, the socket's is short enough to bind.
    const std::string deep = InstanceChannel::defaultPath("vorlin", std::string(300, 'x'));
    EXPECT_LT(deep.size(), sizeof(sockaddr_un{}.sun_path));

    // A runtime folder too deep for any socket name: the user's private folder in /tmp instead.
    std::string nested = folder.rootPath();
    while (nested.size() < 110) {
        nested += "/deeper";
        ASSERT_EQ(::mkdir(nested.c_str(), 0700), 0);
    }
    ::setenv("XDG_RUNTIME_DIR", nested.c_str(), 1);
    std::string fallback = InstanceChannel::defaultPath("vorlin-test", "/home/u/journal");
    EXPECT_EQ(fallback.rfind("/tmp/vorlin-test-", 0), 0u) << fallback;
    EXPECT_LT(fallback.size(), sizeof(sockaddr_un{}.sun_path));
    ::rmdir(fallback.substr(0, fallback.rfind('/')).c_str());

    // The copy listening for one journal is not reached through another's socket.
    std::vector<std::string> got;
    InstanceChannel channel;
    ::setenv("XDG_RUNTIME_DIR", folder.rootPath().c_str(), 1);
    ASSERT_TRUE(channel.listen(a, [&](const std::string& url) { got.push_back(url); }));
    EXPECT_FALSE(InstanceChannel::handOver(b, "vorlin://x"));
    EXPECT_TRUE(secondCopy([&] { return InstanceChannel::handOver(a, "vorlin://y"); }));
    EXPECT_EQ(got, (std::vector<std::string>{"vorlin://y"}));
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(InstanceChannelTest, ABurstOfConnectionsLeavesTheChannelListening) {
    struct Case {
        const char* name;
        // Descriptors the process may still open: room for the channel's peers at once, or
        // fewer than that.
        size_t spare;
        bool starves;
    };
    for (const Case& c : {Case{"room for its peers", InstanceChannel::kMaxPeers + 6, false},
                          Case{"out of descriptors", 4, true}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        InstanceChannel channel;
        ASSERT_TRUE(
            channel.listen(socketPath(), [&](const std::string& url) { got.push_back(url); }));
        pf::LogCapture logs;
        // More than the spare descriptors, few enough that they all get in line.
        Burst burst(socketPath(), 40);
        ASSERT_EQ(burst.connected(), 40u);
        std::optional<DescriptorLimit> limit(std::in_place, c.spare);
        if (c.starves) {
            // Every descriptor goes to the burst's peers; the channel says so and keeps
            // listening.
            EXPECT_TRUE(pumpUntilEvent(
                [&] { return logs.contains("cannot take a peer") || !channel.isListening(); }));
            EXPECT_TRUE(channel.isListening());
            // Some are free again; the later copy needs one too.
            limit.reset();
        }
        // The later copy's turn comes once the peers before it have gone.
        burst.end();
        EXPECT_TRUE(
            secondCopy([&] { return InstanceChannel::handOver(socketPath(), "vorlin://later"); }));
        limit.reset();
        EXPECT_EQ(got, (std::vector<std::string>{"vorlin://later"}));
        EXPECT_TRUE(channel.isListening());
        EXPECT_EQ(logs.contains("cannot take a peer"), c.starves) << "peers held at once";
        if (c.starves) {
            EXPECT_TRUE(logs.contains("taking peers again"));
        }
    }
}

// The descriptor this process listens on at `path` (-1 when none).
int listeningDescriptor(const std::string& path) {
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored)) {
        int fd = std::atoi(it->path().filename().c_str());
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_un address{};
        socklen_t length = sizeof address;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sun_family == AF_UNIX && path == address.sun_path) {
            return fd;
        }
    }
    return -1;
}

// Starved of descriptors for a while, the channel says so once, not at each try, and says once
// that it takes peers again when a try succeeds: the try after descriptors came back, whether
// peers still wait then or none does.
TEST_F(InstanceChannelTest, StarvedOfDescriptorsItSaysSoOnceAndOnceWhenItTakesPeersAgain) {
    struct Case {
        const char* name;
        // The peers in line are taken by someone else while the channel is starved.
        bool queueEmptied;
    };
    for (const Case& c : {Case{"peers waiting", false}, Case{"no peer waiting", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        InstanceChannel channel;
        ASSERT_TRUE(
            channel.listen(socketPath(), [&](const std::string& url) { got.push_back(url); }));
        pf::LogCapture logs;
        auto count = [&logs](std::string_view text) {
            std::vector<std::string> lines = logs.lines();
            return std::count_if(lines.begin(), lines.end(), [text](const std::string& line) {
                return line.find(text) != std::string::npos;
            });
        };
        Burst burst(socketPath(), 40);
        ASSERT_EQ(burst.connected(), 40u);
        std::optional<DescriptorLimit> limit(std::in_place, 4);
        EXPECT_TRUE(pumpUntilEvent(
            [&] { return count("cannot take a peer") > 0 || !channel.isListening(); }));
        // Several tries, a second apart, all starved. (Fewer than the seconds after which idle
        // peers are closed: the sanitizers' own checks need descriptors then.)
        for (int second = 0; second < 2; ++second) {
            advance(1);
        }
        EXPECT_EQ(count("cannot take a peer"), 1);
        EXPECT_EQ(count("taking peers again"), 0);
        limit.reset();
        if (c.queueEmptied) {
            // Another holder of the socket takes the peers in line, as a process that inherited
            // it could: nothing is left to wake the channel with.
            int listener = listeningDescriptor(socketPath());
            ASSERT_GE(listener, 0);
            int taken = 0;
            for (int fd; (fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                ::close(fd);
                ++taken;
            }
            EXPECT_EQ(errno, EAGAIN);
            EXPECT_GT(taken, 0);
        }
        // The next try, not a peer's going or coming, finds descriptors again.
        advance(1.1);
        EXPECT_EQ(count("taking peers again"), 1);
        advance(1);
        EXPECT_EQ(count("taking peers again"), 1);
        EXPECT_EQ(count("cannot take a peer"), 1);
        // With peers in line, a later copy's turn comes once they have gone; with none, at once,
        // beside the peers the channel holds.
        if (!c.queueEmptied)
            burst.end();
        EXPECT_TRUE(
            secondCopy([&] { return InstanceChannel::handOver(socketPath(), "vorlin://later"); }));
        EXPECT_EQ(got, (std::vector<std::string>{"vorlin://later"}));
    }
}

TEST_F(InstanceChannelTest, AStartFindsTheCopyInWhicheverPrivatePlaceItListens) {
    // A name of this run's own, so that no other program's folder in /tmp is touched.
    const std::string name = "vorlin-test-" + std::to_string(::getpid());
    const std::string shared = "/tmp/" + name + "-" + std::to_string(::geteuid());
    const std::string cache = folder.rootPath() + "/cache";
    setEnvironment("XDG_RUNTIME_DIR", nullptr);
    setEnvironment("XDG_CACHE_HOME", cache.c_str());
    // The folder in /tmp is not the user's private one when the running copy starts (another
    // user's, or open to others): it listens in the user's cache folder.
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0) << shared;
    ::chmod(shared.c_str(), 0755);
    const std::string key = "/home/u/journal";
    const std::string listening = InstanceChannel::defaultPath(name, key);
    ASSERT_EQ(listening.rfind(cache + "/", 0), 0u) << listening;
    std::vector<std::string> got;
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(listening, [&](const std::string& url) { got.push_back(url); }));
    // That folder is gone since; a later start would make it its own now.
    ASSERT_EQ(::rmdir(shared.c_str()), 0);
    EXPECT_EQ(InstanceChannel::defaultPath(name, key).rfind(shared + "/", 0), 0u);
    const std::vector<std::string> places = InstanceChannel::candidatePaths(name, key);
    EXPECT_EQ(places.size(), 2u);
    EXPECT_NE(std::find(places.begin(), places.end(), listening), places.end());

    EXPECT_TRUE(secondCopy([&] {
        return InstanceChannel::offer(places, "vorlin://post") == InstanceChannel::Offer::Taken;
    }));
    EXPECT_EQ(got, (std::vector<std::string>{"vorlin://post"}));
    channel.close();
    EXPECT_EQ(InstanceChannel::offer(places, "vorlin://post"), InstanceChannel::Offer::NotReached);
    // A folder that is not the user's private one is never looked in.
    ::chmod(shared.c_str(), 0755);
    EXPECT_EQ(InstanceChannel::candidatePaths(name, key).size(), 1u);
    ::rmdir(shared.c_str());
}

TEST_F(InstanceChannelTest, AStartWhoseURLIsNotAnsweredInTimeSaysSoAndTheBusyCopyActsOnItLater) {
    std::vector<std::string> got;
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(socketPath(), [&](const std::string& url) { got.push_back(url); }));
    // The running copy's main thread is busy for longer than the later start waits: this one
    // runs no loop until the start has given up.
    InstanceChannel::setHandOverWaitLimit(0.2);
    InstanceChannel::Offer offered = InstanceChannel::Offer::NotReached;
    std::thread([&] {
        offered = InstanceChannel::offer({socketPath()}, "vorlin://post?entry=a");
    }).join();
    EXPECT_EQ(offered, InstanceChannel::Offer::Unconfirmed);
    EXPECT_TRUE(got.empty());
    // The line was in the socket all along: the copy acts on it once it is free.
    EXPECT_TRUE(pumpUntilEvent([&] { return !got.empty(); }));
    EXPECT_EQ(got, (std::vector<std::string>{"vorlin://post?entry=a"}));
}

}  // namespace
