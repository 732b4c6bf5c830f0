// Private to platform/ui: one cache of a kind for the interface's thread, where labels are
// measured and drawn over and over. Qt's layouts and fonts keep to the thread that made them,
// so other threads get none and work everything out afresh. The cache goes with the
// application, before Qt's fonts do.
#pragma once

#include <QCoreApplication>
#include <QThread>

namespace pf::ui {

// The cache of kind `Cache` (made with `capacity`) on the interface's thread; null elsewhere.
template <class Cache>
Cache* interfaceThreadCache(qsizetype capacity) {
    static Cache* shared = nullptr;
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return nullptr;
    if (!shared) {
        shared = new Cache(capacity);
        qAddPostRoutine([] {
            delete shared;
            shared = nullptr;
        });
    }
    return shared;
}

}  // namespace pf::ui
