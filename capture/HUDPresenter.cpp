// HUDPresenter: the installed overlay.
#include "capture/HUDPresenter.h"

#include <mutex>

namespace {

// Keeps one process-wide presenter behind a mutex, both built on first use, and supplies the
// default showThen(), which shows the overlay and then runs the action in the same call.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<HUDPresenter>& sharedPresenter() {
    static std::shared_ptr<HUDPresenter> presenter;
    return presenter;
}

}  // namespace

std::shared_ptr<HUDPresenter> HUDPresenter::shared() {
    std::lock_guard lock(sharedMutex());
    // The copy keeps the presenter alive if setShared() replaces it meanwhile.
    return sharedPresenter();
}

void HUDPresenter::setShared(std::shared_ptr<HUDPresenter> presenter) {
    std::lock_guard lock(sharedMutex());
    sharedPresenter() = std::move(presenter);
}

void HUDPresenter::showThen(const std::string& title, const std::string& subtitle,
                            std::function<void()> action) {
    showIndeterminateHud(title, subtitle);
    if (action) {
        action();
    }
}
