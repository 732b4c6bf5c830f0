/*
 * Carries each signal from its handler to a watching thread as one byte through a process-wide
 * pipe. The constructor opens the pipe and starts the thread before it installs the handlers. The
 * destructor restores the default actions, stops the thread and only then closes the pipe.
 */
#include "app/main/EndSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace vlmain {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// One set of handlers per process; the pipe's ends stay valid while an EndSignals lives.
int gPipe[2] = {-1, -1};

void onSignal(int signal) {
    // The write may change errno, which the interrupted code may be about to read.
    int saved = errno;
    unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t written = ::write(gPipe[1], &number, 1);
    errno = saved;
}

}  // namespace

EndSignals::EndSignals(Handler handler) : handler_(std::move(handler)) {
    if (::pipe2(gPipe, O_CLOEXEC) != 0) {
        // Without a pipe no thread or handler is set up, and the -1 makes the destructor return
        // early.
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    thread_ = std::thread([this] { watch(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

EndSignals::~EndSignals() {
    if (gPipe[1] < 0) {
        return;
    }
    for (int signal : kSignals) {
        ::signal(signal, SIG_DFL);
    }
    // Zero is no signal: it tells the thread to stop.
    unsigned char stop = 0;
    [[maybe_unused]] ssize_t written = ::write(gPipe[1], &stop, 1);
    // The thread reads gPipe[0], so it must have ended before the ends are closed.
    thread_.join();
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void EndSignals::watch() {
    for (;;) {
        unsigned char number = 0;
        ssize_t got = ::read(gPipe[0], &number, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1 || number == 0) {
            return;
        }
        handler_(number);
    }
}

}  // namespace vlmain
