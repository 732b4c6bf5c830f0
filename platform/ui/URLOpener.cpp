// URL openers: the desktop's handlers through xdg-open, and the recording one for tests.
#include "platform/ui/URLOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>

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

// Starts a program with arguments (no shell) and reaps it at once; false when it cannot start.
bool launchProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    pid_t pid;
    if (posix_spawnp(&pid, args[0].c_str(), nullptr, nullptr, argvOf(args, argv), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) >= 0;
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

bool DesktopURLOpener::canOpenURL(const std::string& url) {
    std::string scheme = urlScheme(url);
    if (scheme.empty())
        return false;
    // The query succeeds with empty output when nothing handles the scheme; only a named
    // desktop file counts.
    auto handler = programOutput({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme});
    return handler && handlerNamed(*handler);
}

bool DesktopURLOpener::openURL(const std::string& url) {
    // A leading "-" would be read as an option by the opener.
    if (urlScheme(url).empty())
        return false;
    return launchProgram({"xdg-open", url});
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
