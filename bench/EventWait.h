// Waiting for the interface in a benchmark: Qt's loop (which serves the main queue) turns until
// a condition holds.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace vlbench {

// Some conditions turn true on other threads without posting anything to the main loop: a timer
// wakes the loop every `wakeMs` so that it looks again. A wait that never ends stops the program
// saying where it waited and, when `seen` is given, what it saw last, instead of holding a test
// run until its timeout. The caller's file and line come from builtins: clang 14 has no
// std::source_location with libstdc++.
inline void waitFor(const std::function<bool()>& done, const std::function<std::string()>& seen,
                    int wakeMs = 20, const char* file = __builtin_FILE(),
                    unsigned line = __builtin_LINE()) {
    constexpr auto kGiveUp = std::chrono::minutes(5);
    const auto start = std::chrono::steady_clock::now();
    QTimer wake;
    wake.start(wakeMs);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (std::chrono::steady_clock::now() - start > kGiveUp) {
            std::fprintf(stderr, "gave up waiting at %s:%u%s%s\n", file, line, seen ? ": " : "",
                         seen ? seen().c_str() : "");
            std::abort();
        }
    }
}

inline void waitFor(const std::function<bool()>& done, int wakeMs = 20,
                    const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    waitFor(done, nullptr, wakeMs, file, line);
}

}  // namespace vlbench
