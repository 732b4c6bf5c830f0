// URL openers: the desktop's handlers through xdg-open, and the recording one for tests.
#include "platform/ui/URLOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>

extern char** environ;

namespace pf {

namespace {
std::mutex gMutex;
std::shared_ptr<URLOpener> gOpener;

// Runs a program with arguments (no shell); its exit status, or -1.
int runProgram(std::vector<std::string> args, bool wait) {
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (!wait) {
        // Reaped at once, so that the opener does not leave a zombie behind.
        return waitpid(pid, &status, 0) < 0 ? -1 : 0;
    }
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
}  // namespace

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
    if (scheme == "http" || scheme == "https" || scheme == "mailto")
        return true;
    // A handler registered for the scheme's MIME type answers with its desktop file.
    return runProgram({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme}, true) == 0;
}

bool DesktopURLOpener::openURL(const std::string& url) {
    // A leading "-" would be read as an option by the opener.
    if (urlScheme(url).empty())
        return false;
    return runProgram({"xdg-open", url}, false) == 0;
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
