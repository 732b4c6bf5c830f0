// A private X display for programs that need a real window: a virtual frame buffer server on a
// display number it picks itself, stopped with the object. Header only, so that benchmarks can
// use it without the test support library.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vltest::ui {

class XvfbDisplay {
  public:
    XvfbDisplay() = default;
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    ~XvfbDisplay() { stop(); }

    // Starts the server with one screen of `width` x `height` pixels and points DISPLAY and Qt
    // at it. False when the server is not installed or does not come up.
    bool start(int width, int height) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        pid_ = ::fork();
        if (pid_ == 0) {
            // Goes with this process, even when it aborts.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The server writes its display number on this descriptor once it accepts clients.
            ::fcntl(fds[1], F_SETFD, 0);
            std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                     "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return false;
        }
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty()) {
            stop();
            return false;
        }
        name_ = ":" + number;
        ::setenv("DISPLAY", name_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    }

    const std::string& name() const { return name_; }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace vltest::ui
