// URL openers: the desktop's handlers through xdg-open, and the recording one for tests.
#include "platform/ui/URLOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <optional>
#include <thread>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

extern char** environ;

namespace pf {

namespace {
std::mutex gMutex;
std::shared_ptr<URLOpener> gOpener;

char** argvOf(std::vector<std::string>& args, std::vector<char*>& argv) {
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv.data();
}

// Runs a program with arguments (no shell) and returns what it printed when it exits with 0.
std::optional<std::string> programOutput(std::vector<std::string> args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    pid_t pid;
    int spawned =
        posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argvOf(args, argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[512];
        ssize_t n;
        // A handler's name is short; more is read only to let the program finish writing.
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0 && output.size() < 4096)
                output.append(buffer, size_t(n));
        }
    }
    close(fds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return output;
}
}  // namespace

bool handlerNamed(const std::string& output) {
    auto first = output.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return false;
    std::string line = output.substr(first, output.find_first_of("\r\n", first) - first);
    while (!line.empty() && std::isspace((unsigned char)line.back()))
        line.pop_back();
    return line.size() > 8 && line.ends_with(".desktop");
}

std::string urlScheme(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha((unsigned char)url[0])) {
        return "";
    }
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = (unsigned char)url[i];
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return "";
        scheme += char(std::tolower(c));
    }
    return scheme;
}

std::shared_ptr<URLOpener> URLOpener::shared() {
    std::lock_guard lock(gMutex);
    if (!gOpener)
        gOpener = std::make_shared<DesktopURLOpener>();
    return gOpener;
}

void URLOpener::install(std::shared_ptr<URLOpener> opener) {
    std::lock_guard lock(gMutex);
    gOpener = std::move(opener);
}

// The scheme cache and the worker that fills it; shared with the worker's blocks and the
// reapers, which may outlive the opener.
struct DesktopURLOpener::State {
    mutable std::mutex mutex;
    std::condition_variable answered;
    std::map<std::string, bool> handled;
    std::set<std::string> asking;  // schemes the worker or a caller is asking about now
    size_t pendingFills = 0;
    std::atomic<size_t> running{0};
    std::shared_ptr<DispatchQueue> worker = DispatchQueue::serial("url-opener.schemes");
    std::shared_ptr<NotificationObserver> activeObserver;

    static bool ask(const std::string& scheme) {
        // The query succeeds with empty output when nothing handles the scheme; only a named
        // desktop file counts.
        auto handler =
            programOutput({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme});
        return handler && handlerNamed(*handler);
    }

    // Asks for `schemes` on the worker; callers that want one of them meanwhile wait for it.
    void fill(const std::shared_ptr<State>& self, std::vector<std::string> schemes) {
        {
            std::lock_guard lock(mutex);
            ++pendingFills;
            for (const auto& scheme : schemes)
                asking.insert(scheme);
        }
        worker->async([self, schemes] {
            for (const auto& scheme : schemes) {
                bool yes = ask(scheme);
                std::lock_guard lock(self->mutex);
                self->handled[scheme] = yes;
                self->asking.erase(scheme);
                self->answered.notify_all();
            }
            std::lock_guard lock(self->mutex);
            --self->pendingFills;
            self->answered.notify_all();
        });
    }
};

std::vector<std::string> DesktopURLOpener::knownSchemes() {
    return {"http",    "https",        "mailto",  "camplus", "cameraplus-picker",
            "snippad", "googlechrome", "twitter", "dbapi-1", "dbapi-2"};
}

DesktopURLOpener::DesktopURLOpener(std::vector<std::string> schemes)
    : state_(std::make_shared<State>()) {
    state_->fill(state_, std::move(schemes));
    std::weak_ptr<State> weak = state_;
    state_->activeObserver = NotificationCenter::defaultCenter().addObserver(
        ui::kApplicationDidBecomeActiveNotification, [weak](const Notification&) {
            // Handlers may have been installed or removed while the application was away.
            if (auto state = weak.lock()) {
                std::vector<std::string> schemes;
                {
                    std::lock_guard lock(state->mutex);
                    for (const auto& [scheme, yes] : state->handled)
                        schemes.push_back(scheme);
                }
                state->fill(state, std::move(schemes));
            }
        });
}

DesktopURLOpener::~DesktopURLOpener() {
    state_->activeObserver->remove();
}

void DesktopURLOpener::refresh() {
    std::vector<std::string> schemes;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& [scheme, yes] : state_->handled)
            schemes.push_back(scheme);
    }
    state_->fill(state_, std::move(schemes));
}

bool DesktopURLOpener::isCacheFilled() const {
    std::lock_guard lock(state_->mutex);
    return state_->pendingFills == 0;
}

size_t DesktopURLOpener::runningOpeners() const {
    return state_->running.load();
}

bool DesktopURLOpener::canOpenURL(const std::string& url) {
    std::string scheme = urlScheme(url);
    if (scheme.empty())
        return false;
    std::unique_lock lock(state_->mutex);
    // A kept answer stands while it is asked again; a first answer being asked for is waited
    // for rather than asked twice.
    for (;;) {
        if (auto known = state_->handled.find(scheme); known != state_->handled.end())
            return known->second;
        if (!state_->asking.count(scheme))
            break;
        state_->answered.wait(lock);
    }
    state_->asking.insert(scheme);
    lock.unlock();
    bool yes = State::ask(scheme);
    lock.lock();
    state_->handled[scheme] = yes;
    state_->asking.erase(scheme);
    state_->answered.notify_all();
    return yes;
}

bool DesktopURLOpener::openURL(const std::string& url) {
    // A leading "-" would be read as an option by the opener.
    if (urlScheme(url).empty())
        return false;
    std::vector<std::string> args{"xdg-open", url};
    std::vector<char*> argv;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the handler it starts outlives us and never gets our terminal's signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // xdg-open repeats the address when it fails, and a "mailto:" or a tweet's address holds
    // the entry's text: neither it nor the handler it starts writes to our output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int spawned =
        posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, argvOf(args, argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return false;
    // xdg-open may wait for the handler for as long as it runs; a thread of its own waits for
    // it so that no queue's worker is held.
    ++state_->running;
    std::thread([pid, state = state_] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        --state->running;
    }).detach();
    return true;
}

bool RecordingURLOpener::canOpenURL(const std::string& url) {
    std::lock_guard lock(mutex_);
    return schemes_.count(urlScheme(url)) > 0;
}

bool RecordingURLOpener::openURL(const std::string& url) {
    std::lock_guard lock(mutex_);
    if (!schemes_.count(urlScheme(url)))
        return false;
    opened_.push_back(url);
    return true;
}

std::vector<std::string> RecordingURLOpener::openedURLs() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

void RecordingURLOpener::setOpenableSchemes(std::set<std::string> schemes) {
    std::lock_guard lock(mutex_);
    schemes_ = std::move(schemes);
}

}  // namespace pf
