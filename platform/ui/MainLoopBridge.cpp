// Hosting the main run loop inside Qt's event loop through socket notifiers.
#include "platform/ui/MainLoopBridge.h"

#include <poll.h>

#include <QTimer>
#include <set>

#include "platform/dispatch/RunLoop.h"

namespace pf::ui {

MainLoopBridge::MainLoopBridge() {
    sync();
    // Blocks queued before Qt started are already signalled on the eventfd; this pass is for
    // sources whose readiness came before their notifier.
    QTimer::singleShot(0, this, [this] { servePass(); });
}

MainLoopBridge::~MainLoopBridge() = default;

void MainLoopBridge::servePass() {
    pf::RunLoop::main()->runOnce(0);
    sync();
}

void MainLoopBridge::sync() {
    std::set<Key> wanted;
    for (auto [fd, events] : pf::RunLoop::main()->descriptors()) {
        if (events & (POLLIN | POLLPRI)) {
            wanted.insert({fd, QSocketNotifier::Read});
        }
        if (events & POLLOUT) {
            wanted.insert({fd, QSocketNotifier::Write});
        }
    }
    for (auto it = notifiers_.begin(); it != notifiers_.end();) {
        if (wanted.count(it->first)) {
            ++it;
        } else {
            it->second->setEnabled(false);
            // Deleted later: this may run inside the notifier's own signal.
            it->second.release()->deleteLater();
            it = notifiers_.erase(it);
        }
    }
    for (const auto& key : wanted) {
        if (notifiers_.count(key)) {
            continue;
        }
        auto notifier = std::make_unique<QSocketNotifier>(key.first, key.second);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, this,
                         [this] { servePass(); });
        notifiers_[key] = std::move(notifier);
    }
}

}  // namespace pf::ui
