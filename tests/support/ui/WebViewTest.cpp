// The web-view fixture: engine set-up for tests and event-driven waits.
#include "tests/support/ui/WebViewTest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>
#include <cstdlib>

// The engine's own code trips the sized-delete check; nothing of ours relies on it being off.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace vltest::ui {

WebViewTest::WebViewTest() {
    // The engine's sandbox refuses to run as root; only tests (run as root on CI) turn it off.
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
}

::testing::AssertionResult WebViewTest::waitUntil(const std::function<bool()>& condition,
                                                  const std::function<std::string()>& seen) {
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { expired = true; });
    deadline.start(int(kEventSafetyNet * 1000));
    // A condition that turns true on another thread posts nothing here: look again now and then.
    QTimer wake;
    wake.start(20);
    while (!condition()) {
        if (expired) {
            auto failure = ::testing::AssertionFailure()
                           << "the awaited event did not come in " << kEventSafetyNet << " s";
            if (seen)
                failure << "; seen: " << seen();
            return failure;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace vltest::ui
