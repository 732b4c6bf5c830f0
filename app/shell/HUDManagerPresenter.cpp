// The capture services' overlay calls, passed to the overlay manager.
#include "app/shell/HUDManagerPresenter.h"

// Forwards overlay calls to the shared manager, adding the host window to those that show
// something. The window is held weakly and locked for each show, so the raw pointer passed on
// stays valid during the call. Progress, title, image and hide calls need no window, as they act
// on whichever overlay is current in the manager.
HUDManagerPresenter::HUDManagerPresenter(std::shared_ptr<HUDManager> manager,
                                         const std::shared_ptr<pf::ui::Window>& window)
    : manager_(std::move(manager)), window_(window) {}

void HUDManagerPresenter::showIndeterminateHud(const std::string& title,
                                               const std::string& subtitle) {
    if (auto window = window_.lock()) {
        // Its callers block next: the overlay must be seen at once.
        manager_->showIndeterminateHudWithView(window.get(), title, subtitle, false);
    }
}

void HUDManagerPresenter::showDeterminateHud(const std::string& title,
                                             const std::string& subtitle) {
    if (auto window = window_.lock()) {
        manager_->showDeterminateHudWithView(window.get(), title, subtitle, false);
    }
}

void HUDManagerPresenter::setProgress(double progress) {
    manager_->setProgress(float(progress));
}

void HUDManagerPresenter::setTitle(const std::string& title, const std::string& subtitle) {
    manager_->setTitle(title, subtitle);
}

void HUDManagerPresenter::setImage(const std::string& imageName) {
    manager_->setImage(imageName);
}

void HUDManagerPresenter::hideHudAfterDelay(double seconds) {
    manager_->hideHudAfterDelay(seconds);
}

void HUDManagerPresenter::showThen(const std::string& title, const std::string& subtitle,
                                   std::function<void()> action) {
    // Once the window has gone this passes null: the action still runs, but no new overlay is made
    // for it.
    auto window = window_.lock();
    manager_->showThen(window.get(), title, subtitle, action);
}
